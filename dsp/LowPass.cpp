#include "dsp/LowPass.h"

#include <cmath>
#include <numbers>

#include "dsp/Arithmetic.h"
#include "dsp/Rates.h"

namespace {
using crn::denormal;
constexpr double kPi = std::numbers::pi;

// The first-order shelves' start and per-sample step.
template <class Shelf>
void startShelf(Shelf& s) {
  s.Update();
  s.a1 = s.targetA1;
  s.b0 = s.targetB0;
  s.b1 = s.targetB1;
}

template <class Shelf>
double shelfSample(Shelf& s, crn::ChangeFlag& changed, double x) {
  crn::glideAll(changed, s.gliding, s.g,
                {{s.a1, s.targetA1}, {s.b0, s.targetB0}, {s.b1, s.targetB1}});
  const double y = crn::flushTiny(s.a1 * s.y1 + s.b0 * x + s.b1 * s.x1);
  s.y1 = y;
  s.x1 = x;
  return y;
}
}  // namespace

double crn::glideStep(double fs) { return 1.0 - std::exp(-1.0 / (0.01 * fs)); }

// ---- LowPass

LowPass::LowPass() : fc(11025.0), fs(crn::kStartRate), gliding(true), y1(0), x1(0) {
  Update();
  a1 = targetA1;
  b = targetB;
}

void LowPass::SetFc(double v) { fc = v; Update(); }
void LowPass::SetFs(double v) { fs = v; Update(); }

void LowPass::Update() { gate_.run([this] { designTargets(); }); }

void LowPass::designTargets() {
  const double k = 1.0 / std::tan(kPi * fc / fs);
  targetA1 = denormal((k - 1.0) / (k + 1.0));
  targetB = denormal(1.0 / (k + 1.0));
  g = denormal(crn::glideStep(fs));
  changed_.post();
}

double LowPass::Output(double x) {
  crn::glideAll(changed_, gliding, g, {{a1, targetA1}, {b, targetB}});
  return steady(x);
}

// ---- HighPass

HighPass::HighPass() : fc(11025.0), fs(crn::kStartRate), gliding(true), y1(0), x1(0) {
  Update();
  a1 = targetA1;
  b = targetB;
}

void HighPass::SetFc(double v) { fc = v; Update(); }
void HighPass::SetFs(double v) { fs = v; Update(); }

void HighPass::Update() { gate_.run([this] { designTargets(); }); }

void HighPass::designTargets() {
  const double k = 1.0 / std::tan(kPi * fc / fs);
  targetA1 = denormal((k - 1.0) / (k + 1.0));
  targetB = denormal(k / (k + 1.0));
  g = denormal(crn::glideStep(fs));
  changed_.post();
}

double HighPass::Output(double x) {
  crn::glideAll(changed_, gliding, g, {{a1, targetA1}, {b, targetB}});
  return steady(x);
}

// ---- FirstOrderShelf (LowShelf, HighShelf)

FirstOrderShelf::FirstOrderShelf(bool high)
    : level(1.0), fc(11025.0), fs(crn::kStartRate), gliding(true), y1(0), x1(0), high_(high) {
  startShelf(*this);
}

void FirstOrderShelf::SetLevel(double v) { level = v; Update(); }
void FirstOrderShelf::SetFc(double v) { fc = v; Update(); }
void FirstOrderShelf::SetFs(double v) { fs = v; Update(); }

void FirstOrderShelf::Update() { gate_.run([this] { designTargets(); }); }

void FirstOrderShelf::designTargets() {
  const double W = 2.0 * kPi * fc;
  const double K = W / std::tan(kPi * fc / fs);
  const double L = level;
  targetA1 = denormal((K - W) / (K + W));
  if (high_) {
    targetB0 = denormal((W + K * L) / (K + W));
    targetB1 = denormal((W - K * L) / (K + W));
  } else {
    targetB0 = denormal((K + W * L) / (K + W));
    targetB1 = denormal((W * L - K) / (K + W));
  }
  g = denormal(crn::glideStep(fs));
  changed_.post();
}

double FirstOrderShelf::Output(double x) { return shelfSample(*this, changed_, x); }

// ---- Parametric

Parametric::Parametric()
    : level(1.0), f0(11025.0), Q(1.0), fs(crn::kStartRate), gliding(true), x1(0), x2(0), y1(0),
      y2(0) {
  Update();
  a1 = targetA1;
  a2 = targetA2;
  b0 = targetB0;
  b2 = targetB2;
}

void Parametric::SetLevel(double v) { level = v; Update(); }
void Parametric::SetF0(double v) { f0 = v; Update(); }
void Parametric::SetQ(double v) { Q = v; Update(); }
void Parametric::SetFs(double v) { fs = v; Update(); }

void Parametric::Update() { gate_.run([this] { designTargets(); }); }

void Parametric::designTargets() {
  const double W = 2.0 * kPi * f0;
  const double K = W / std::tan(kPi * f0 / fs);
  const double L = level;
  const double q = Q;
  const double Qe = L > 1.0 ? q * L : q;
  const double K2 = K * K, W2 = W * W, WK = W * K;
  const double D = K2 + WK / Qe + W2;
  targetA1 = denormal((2.0 * K2 - 2.0 * W2) / D);
  targetA2 = denormal(-(K2 - WK / Qe + W2) / D);
  targetB0 = denormal((K2 + WK * L / Qe + W2) / D);
  targetB2 = denormal((K2 - WK * L / Qe + W2) / D);
  g = denormal(crn::glideStep(fs));
  changed_.post();
}

double Parametric::Output(double x) {
  crn::glideAll(changed_, gliding, g,
                {{a1, targetA1}, {a2, targetA2}, {b0, targetB0}, {b2, targetB2}});
  const double y = crn::flushTiny(a1 * (y1 - x1) + a2 * y2 + b0 * x + b2 * x2);
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}
