#include "dsp/RedBox.h"

#include <cmath>
#include <numbers>

#include "dsp/Arithmetic.h"
#include "dsp/LowPass.h"
#include "dsp/Rates.h"

namespace {

using crn::denormal;
constexpr double kPi = std::numbers::pi;

// The quantities every section shares. `ok` is false outside the working range, where the
// bilinear design would be non-finite or unstable.
struct Design {
  bool ok;
  double W, K, D, a1, a2, g;
};

Design design(double fc, double Q, double fs) {
  Design d{};
  d.ok = std::isfinite(fs) && std::isfinite(fc) && std::isfinite(Q) && fs > 0.0 && fc > 0.0 &&
         fc < 0.5 * fs && Q > 0.0;
  if (!d.ok) return d;
  d.W = 2.0 * kPi * fc;
  d.K = d.W / std::tan(kPi * fc / fs);
  const double K2 = d.K * d.K, W2 = d.W * d.W, WK = d.W * d.K;
  d.D = K2 + WK / Q + W2;
  d.a1 = (2.0 * K2 - 2.0 * W2) / d.D;
  d.a2 = -(K2 - WK / Q + W2) / d.D;
  d.g = crn::glideStep(fs);
  return d;
}

// LowShelf2 and HighShelf2 differ only in their design: the same start, glide and recursion.
template <class Shelf>
void startShelf(Shelf& s) {
  s.Update();
  s.a1 = s.targetA1;
  s.a2 = s.targetA2;
  s.b0 = s.targetB0;
  s.b1 = s.targetB1;
  s.b2 = s.targetB2;
}

template <class Shelf>
double shelfSample(Shelf& s, crn::ChangeFlag& changed, double x) {
  crn::glideAll(changed, s.gliding, s.g,
                {{s.a1, s.targetA1}, {s.a2, s.targetA2}, {s.b0, s.targetB0}, {s.b1, s.targetB1},
                 {s.b2, s.targetB2}});
  const double y = crn::flushTiny(s.a1 * s.y1 + s.a2 * s.y2 + s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2);
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

// The endless glide of LowPass2, BandPass and Notch: no snap, no denormal idiom.
inline void approach(double& working, double target, double g) { working = working + (target - working) * g; }

}  // namespace

// ---- LowPass2

// The history starts at rest (all zero), so a fresh section is silent for silent input.
LowPass2::LowPass2() : fc(1000.0), Q(0.7071), fs(crn::kStartRate), gliding(true), y1(0), y2(0),
    x1(0), x2(0) {
  Update();
  a1 = targetA1;
  a2 = targetA2;
  b0 = targetB0;
  b1 = targetB1;
  gliding = true;
}

void LowPass2::SetFc(double v) { fc = v; Update(); }
void LowPass2::SetQ(double v) { Q = v; Update(); }
void LowPass2::SetFs(double v) { fs = v; Update(); }

void LowPass2::SetComponents(double R1, double R2, double C1, double C2) {
  fc = 1.0 / (2.0 * kPi * std::sqrt(R1 * R2 * C1 * C2));
  Q = 1.0 / (std::sqrt(C2 * R2 / (C1 * R1)) + std::sqrt(R1 * C2 / (R2 * C1)));
  Update();
}

void LowPass2::Update() { gate_.run([this] { designTargets(); }); }

void LowPass2::designTargets() {
  const Design d = design(fc, Q, fs);
  if (!d.ok) return;
  const double W2 = d.W * d.W;
  targetA1 = denormal(d.a1);
  targetA2 = denormal(d.a2);
  targetB0 = denormal(W2 / d.D);
  targetB1 = denormal(2.0 * W2 / d.D);
  g = denormal(d.g);
}

double LowPass2::Output(double x) {
  const double step = g;
  approach(a1, targetA1, step);
  approach(a2, targetA2, step);
  approach(b0, targetB0, step);
  approach(b1, targetB1, step);
  const double y = crn::flushTiny(a1 * y1 + a2 * y2 + b0 * (x + x2) + b1 * x1);
  y2 = y1;
  y1 = y;
  x2 = x1;
  x1 = x;
  return y;
}

// ---- HighPass2

HighPass2::HighPass2() : fc(11025.0), Q(0.7071), fs(crn::kStartRate), gliding(true), y1(0), y2(0),
    x1(0), x2(0) {
  Update();
  a1 = targetA1;
  a2 = targetA2;
  b0 = targetB0;
  b1 = targetB1;
}

void HighPass2::SetFc(double v) { fc = v; Update(); }
void HighPass2::SetQ(double v) { Q = v; Update(); }
void HighPass2::SetFs(double v) { fs = v; Update(); }

void HighPass2::Update() { gate_.run([this] { designTargets(); }); }

void HighPass2::designTargets() {
  const Design d = design(fc, Q, fs);
  if (!d.ok) return;
  const double K2 = d.K * d.K;
  targetA1 = d.a1;
  targetA2 = d.a2;
  targetB0 = K2 / d.D;
  targetB1 = -2.0 * K2 / d.D;
  g = d.g;
  changed_.post();
}

double HighPass2::Output(double x) {
  crn::glideAll(changed_, gliding, g,
                {{a1, targetA1}, {a2, targetA2}, {b0, targetB0}, {b1, targetB1}});
  const double y = crn::flushTiny(a1 * y1 + a2 * y2 + b0 * (x + x2) + b1 * x1);
  y2 = y1;
  y1 = y;
  x2 = x1;
  x1 = x;
  return y;
}

// ---- LowShelf2

LowShelf2::LowShelf2()
    : level(1.0), fc(1000.0), Q(0.7071), fs(crn::kStartRate), gliding(true), x1(0), x2(0), y1(0),
      y2(0) {
  startShelf(*this);
}

void LowShelf2::SetLevel(double v) { level = v; Update(); }
void LowShelf2::SetFc(double v) { fc = v; Update(); }
void LowShelf2::SetQ(double v) { Q = v; Update(); }
void LowShelf2::SetFs(double v) { fs = v; Update(); }

void LowShelf2::Update() { gate_.run([this] { designTargets(); }); }

void LowShelf2::designTargets() {
  const double L = level;
  const double q = Q;
  const Design d = design(fc, q, fs);
  if (!d.ok || !(L > 0.0) || !std::isfinite(L)) return;
  const double K2 = d.K * d.K, W2 = d.W * d.W, KW = d.K * d.W, r = std::sqrt(L);
  targetA1 = denormal(d.a1);
  targetA2 = denormal(d.a2);
  targetB0 = denormal((K2 + r * KW / q + L * W2) / d.D);
  targetB1 = denormal((2.0 * L * W2 - 2.0 * K2) / d.D);
  targetB2 = denormal((K2 - r * KW / q + L * W2) / d.D);
  g = denormal(d.g);
  changed_.post();
}

double LowShelf2::Output(double x) { return shelfSample(*this, changed_, x); }

// ---- HighShelf2

HighShelf2::HighShelf2()
    : level(1.0), fc(1000.0), Q(0.7071), fs(crn::kStartRate), gliding(true), x1(0), x2(0), y1(0),
      y2(0) {
  startShelf(*this);
}

void HighShelf2::SetLevel(double v) { level = v; Update(); }
void HighShelf2::SetFc(double v) { fc = v; Update(); }
void HighShelf2::SetQ(double v) { Q = v; Update(); }
void HighShelf2::SetFs(double v) { fs = v; Update(); }

void HighShelf2::Update() { gate_.run([this] { designTargets(); }); }

void HighShelf2::designTargets() {
  const double L = level;
  const double q = Q;
  const Design d = design(fc, q, fs);
  if (!d.ok || !(L > 0.0) || !std::isfinite(L)) return;
  const double K2 = d.K * d.K, W2 = d.W * d.W, KW = d.K * d.W, r = std::sqrt(L);
  targetA1 = denormal(d.a1);
  targetA2 = denormal(d.a2);
  targetB0 = denormal((L * K2 + r * KW / q + W2) / d.D);
  targetB1 = denormal((2.0 * W2 - 2.0 * L * K2) / d.D);
  targetB2 = denormal((L * K2 - r * KW / q + W2) / d.D);
  g = denormal(d.g);
  changed_.post();
}

double HighShelf2::Output(double x) { return shelfSample(*this, changed_, x); }

// ---- BandPass

BandPass::BandPass() : f0(11025.0), Q(1.0), fs(crn::kStartRate), gliding(true), x1(0), x2(0),
    y1(0), y2(0) {
  Update();
  a1 = targetA1;
  a2 = targetA2;
  b0 = targetB0;
}

void BandPass::SetF0(double v) { f0 = v; Update(); }
void BandPass::SetQ(double v) { Q = v; Update(); }
void BandPass::SetFs(double v) { fs = v; Update(); }

void BandPass::Update() { gate_.run([this] { designTargets(); }); }

void BandPass::designTargets() {
  const double q = Q;
  const Design d = design(f0, q, fs);
  if (!d.ok) return;
  targetA1 = d.a1;
  targetA2 = d.a2;
  targetB0 = (d.W * d.K / q) / d.D;
  g = d.g;
}

double BandPass::Output(double x) {
  const double step = g;
  approach(a1, targetA1, step);
  approach(a2, targetA2, step);
  approach(b0, targetB0, step);
  const double y = crn::flushTiny(a1 * y1 + a2 * y2 + b0 * (x - x2));
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

// ---- Notch

Notch::Notch() : f0(11025.0), Q(1.0), fs(crn::kStartRate), gliding(true), x1(0), x2(0), y1(0),
    y2(0) {
  Update();
  a1 = targetA1;
  a2 = targetA2;
  b0 = targetB0;
}

void Notch::SetF0(double v) { f0 = v; Update(); }
void Notch::SetQ(double v) { Q = v; Update(); }
void Notch::SetFs(double v) { fs = v; Update(); }

void Notch::Update() { gate_.run([this] { designTargets(); }); }

void Notch::designTargets() {
  const Design d = design(f0, Q, fs);
  if (!d.ok) return;
  targetA1 = d.a1;
  targetA2 = d.a2;
  targetB0 = (d.K * d.K + d.W * d.W) / d.D;
  g = d.g;
}

double Notch::Output(double x) {
  const double step = g;
  approach(a1, targetA1, step);
  approach(a2, targetA2, step);
  approach(b0, targetB0, step);
  // The numerator's middle tap equals -a1.
  const double y = crn::flushTiny(a1 * (y1 - x1) + a2 * y2 + b0 * (x + x2));
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

// ---- RedBox

RedBox::RedBox() : mix(0.0), oneMinusMix(1.0) {
  // The stages glide from their default 1000 Hz design to these during the first samples.
  first.SetComponents(12000.0, 10000.0, 1e-8, 1e-9);
  branchA.SetComponents(12000.0, 10000.0, 4.7e-9, 1.2e-9);
  branchB.SetComponents(12000.0, 10000.0, 4.7e-9, 2.2e-9);
}

void RedBox::SetMix(double m) {
  mix = m;
  oneMinusMix = 1.0 - m;
}

void RedBox::SetFs(double v) {
  first.SetFs(v);
  branchA.SetFs(v);
  branchB.SetFs(v);
}

double RedBox::Output(double x) {
  const double e = first.Output(x);
  const double a = branchA.Output(e);
  const double b = branchB.Output(e);
  return oneMinusMix * a + mix * b;
}
