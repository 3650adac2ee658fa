#include "dsp/Filter.h"

#include <cmath>
#include <type_traits>

#include "dsp/Arithmetic.h"
#include "dsp/BankFade.h"
#include "dsp/Rates.h"

namespace {

using crn::denormal;

using Stage = crn::FilterSection;

// Sections s[0..N-1] in series over x in place, skewed: in round t, section k works on sample
// t - k, on what section k - 1 gave in round t - 1. Within a round the sections are independent
// of each other. Each sample still meets every section in order, with the same arithmetic.
//
// Only the outputs' histories (y1, y2) and each section's newest output stay in registers: they
// carry the recursions and the hand-over to the next section. A section's older inputs are read
// back from a buffer of what the section before it gave (its last two inputs before the block in
// front), so that four sections' histories and coefficients do not crowd the 16 vector registers
// and push the recursions through spills or store-to-load forwarding.
constexpr int kWavefrontChunk = 128;

template <int N>
void wavefrontChunk(Stage* stages, double* x, int n) {
  struct Coefficients {
    double p1, p2, q0, q1, q2;
  } c[N];
  double y1[N], y2[N];
  // in[k][j + 2]: section k's input for sample j; in[k][0], in[k][1]: its inputs x2, x1 before.
  double in[N][kWavefrontChunk + 2];
  for (int k = 0; k < N; ++k) {
    const Stage& s = stages[k];
    c[k] = {s.p1, s.p2, s.q0, s.q1, s.q2};
    y1[k] = s.y1;
    y2[k] = s.y2;
    in[k][0] = s.x2;
    in[k][1] = s.x1;
  }
  for (int j = 0; j < n; ++j) in[0][j + 2] = x[j];
  double carry[N];  // carry[k]: section k's output of the last round
  auto round = [&](int t, auto guarded) {
    for (int k = N - 1; k >= 0; --k) {  // downwards: carry[k - 1] is read before it is renewed
      const int i = t - k;
      if (decltype(guarded)::value && (i < 0 || i >= n)) continue;
      const double* u = in[k] + i;  // u[1] = x1, u[0] = x2
      const double v = k == 0 ? u[2] : carry[k - 1];
      const Coefficients& a = c[k];
      const double y = crn::biquad(a.p1, a.p2, a.q0, a.q1, a.q2, v, u[1], u[0], y1[k], y2[k]);
      y2[k] = y1[k];
      y1[k] = y;
      carry[k] = y;
      if (k == N - 1)
        x[i] = y;
      else
        in[k + 1][i + 2] = y;
    }
  };
  using Guarded = std::true_type;
  using Free = std::false_type;
  int t = 0;
  for (; t < N - 1 && t < n + N - 1; ++t) round(t, Guarded{});
  for (; t < n; ++t) round(t, Free{});
  for (; t < n + N - 1; ++t) round(t, Guarded{});
  for (int k = 0; k < N; ++k) {
    Stage& s = stages[k];
    s.y1 = y1[k];
    s.y2 = y2[k];
    s.x1 = in[k][n + 1];
    s.x2 = in[k][n];
  }
}

template <int N>
void wavefront(Stage* stages, double* x, int n) {
  for (int i = 0; i < n; i += kWavefrontChunk)
    wavefrontChunk<N>(stages, x + i, n - i < kWavefrontChunk ? n - i : kWavefrontChunk);
}

// One sample of a bank's section on its left-channel (and mono) or right-channel state.
inline double left(crn::FilterBank& b, double x) {
  return crn::biquadStep(b.p1, b.p2, b.q0, b.q1, b.q2, x, b.x1, b.x2, b.y1, b.y2);
}
inline double right(crn::FilterBank& b, double x) {
  return crn::biquadStep(b.p1, b.p2, b.q0, b.q1, b.q2, x, b.rx1, b.rx2, b.ry1, b.ry2);
}

}  // namespace

Filter::Filter()
    : on(true),
      type(6),
      frequency(1000.0),
      Q(0.7071),
      gain(0.0),
      fs(0.0),
      bank{},
      fadeStep(crn::bankFadeStep(crn::kStartRate)),
      fadePosition(0.0),
      activeBank(0),
      spareBank(1),
      fading(false) {
  SetFs(crn::kStartRate);
  Update();
  activeBank = 1;
  spareBank = 0;
  Update();
}

void Filter::SetParameter(int index, double value) {
  switch (index) {
    case kOn: {
      const bool state = value >= 0.5 || std::isnan(value);
      on = state;
      bypass.SetState(state ? 1.0 : 0.0);
      return;
    }
    case kType: {
      // The range test comes before the integer conversion; it also refuses NaN and infinities.
      const double t = std::floor(value + 0.5);
      if (!(t >= 0.0 && t <= 13.0)) return;
      const auto v = static_cast<std::int32_t>(t);
      if (v == type) return;
      type = v;
      break;
    }
    case kFrequency:
      if (!(value > 0.0 && value < 0.5 * fs) || value == frequency) return;
      frequency = value;
      break;
    case kQ:
      if (!(value > 0.0) || !std::isfinite(value) || value == Q) return;
      Q = value;
      break;
    case kGain:
      if (!std::isfinite(value) || value == gain) return;
      gain = value;
      break;
    default:
      return;
  }
  changed.post();
}

double Filter::GetParameter(int index) const {
  switch (index) {
    case kOn: return on ? 1.0 : 0.0;
    case kType: return type;
    case kFrequency: return frequency;
    case kQ: return Q;
    case kGain: return gain;
    default: return 0.0;
  }
}

void Filter::SetParameters(FilterParameters p) {
  SetParameter(kOn, p.on ? 1.0 : 0.0);
  SetParameter(kType, p.type);
  SetParameter(kFrequency, p.frequency);
  SetParameter(kQ, p.Q);
  SetParameter(kGain, p.gain);
}

FilterParameters Filter::GetParameters() const { return {on, type, frequency, Q, gain}; }

void Filter::SetFs(double rate) {
  // A NaN or infinite rate would leave NaN coefficients and a fade that never ends.
  if (!(rate > 0.0) || !std::isfinite(rate) || rate == fs) return;
  fs = rate;
  if (frequency >= 0.5 * rate) frequency = 0.499 * rate;
  bypass.SetFs(rate);
  fadeStep = crn::bankFadeStep(rate);
  changed.post();
}

void Filter::Update() {
  const double pi = std::acos(-1.0);
  // One reading of the pair: a frequency accepted against one rate can meet another rate set
  // at the same time on a second thread, so the design itself keeps it below half the rate, as
  // SetFs does.
  const double rate = fs;
  double f = frequency;
  if (!(f < 0.5 * rate)) f = 0.499 * rate;
  const double w = 2.0 * pi * f / rate;
  const double cw = std::cos(w);
  const double sw = std::sin(w);
  const double alpha = sw / (2.0 * Q);
  const double g = gain;
  const double G = std::pow(10.0, g / 20.0);
  const double A = std::pow(10.0, g / 40.0);

  // Types 1..5: bilinear transforms of first-order sections in s' = s/wc, K = 1/tan(w/2).
  // Types 6..13: the Audio EQ Cookbook biquads in their Q form.
  double b0 = G, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
  const std::int32_t t = type;
  if (t >= 1 && t <= 5) {
    const double T = std::tan(0.5 * w);
    const double K = 1.0 / T;
    a0 = 1.0 + K;
    a1 = 1.0 - K;
    switch (t) {
      case 1: b0 = G; b1 = G; break;
      case 2: b0 = G; b1 = -G; a0 = 1.0 + T; a1 = T - 1.0; break;
      case 3: b0 = G + K; b1 = G - K; break;
      case 4: b0 = 1.0 + K * G; b1 = 1.0 - K * G; break;
      default: b0 = G * (1.0 - K); b1 = G * (1.0 + K); break;
    }
  } else if (t >= 6) {
    a0 = 1.0 + alpha;
    a1 = -2.0 * cw;
    a2 = 1.0 - alpha;
    const double S = 2.0 * std::sqrt(A) * alpha;
    switch (t) {
      case 6: b0 = G * (1.0 - cw) / 2.0; b1 = G * (1.0 - cw); b2 = b0; break;
      case 7: b0 = G * (1.0 + cw) / 2.0; b1 = -G * (1.0 + cw); b2 = b0; break;
      case 8: b0 = G * alpha; b1 = 0.0; b2 = -G * alpha; break;
      case 9: b0 = G; b1 = -2.0 * G * cw; b2 = G; break;
      case 10:
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cw;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a2 = 1.0 - alpha / A;
        break;
      case 11:
        b0 = A * ((A + 1.0) - (A - 1.0) * cw + S);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
        b2 = A * ((A + 1.0) - (A - 1.0) * cw - S);
        a0 = (A + 1.0) + (A - 1.0) * cw + S;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
        a2 = (A + 1.0) + (A - 1.0) * cw - S;
        break;
      case 12:
        b0 = A * ((A + 1.0) + (A - 1.0) * cw + S);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
        b2 = A * ((A + 1.0) + (A - 1.0) * cw - S);
        a0 = (A + 1.0) - (A - 1.0) * cw + S;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
        a2 = (A + 1.0) - (A - 1.0) * cw - S;
        break;
      default:
        b0 = G * (1.0 - alpha);
        b1 = -2.0 * G * cw;
        b2 = G * (1.0 + alpha);
        break;
    }
  }

  crn::FilterBank& b = bank[activeBank];
  b.p1 = denormal(-a1 / a0);
  b.p2 = denormal(-a2 / a0);
  b.q0 = denormal(b0 / a0);
  b.q1 = denormal(b1 / a0);
  b.q2 = denormal(b2 / a0);
  b.x1 = b.x2 = b.y1 = b.y2 = 0.0;
  b.rx1 = b.rx2 = b.ry1 = b.ry2 = 0.0;
}

void Filter::beginBlock() {
  crn::startBankFade(changed, fading, fadePosition, activeBank, spareBank, crn::kBankFadeStart,
                     [this] { Update(); });
}

void Filter::process(double* x, int n) {
  if (!bypass.active) return;
  bypass.senddry(x, n);
  beginBlock();
  crn::FilterBank& a = bank[activeBank];
  if (fading) {
    crn::FilterBank& s = bank[spareBank];
    const double step = fadeStep;
    for (int i = 0; i < n; ++i) {
      const double now = left(a, x[i]);
      const double old = left(s, x[i]);
      x[i] = crn::bankFade(fadePosition, fading, step, now, old);
    }
  } else {
    for (int i = 0; i < n; ++i) x[i] = left(a, x[i]);
  }
  bypass.process(x, n);
}

void Filter::process(double* l, double* r, int n) {
  if (!bypass.active) return;
  bypass.senddry(l, r, n);
  beginBlock();
  crn::FilterBank& a = bank[activeBank];
  if (fading) {
    crn::FilterBank& s = bank[spareBank];
    const double step = fadeStep;
    for (int i = 0; i < n; ++i) {
      const double nowL = left(a, l[i]);
      const double oldL = left(s, l[i]);
      const double nowR = right(a, r[i]);
      const double oldR = right(s, r[i]);
      const double m = crn::bankFadeWeight(fadePosition, fading, step);
      l[i] = (1.0 - m) * nowL + m * oldL;
      r[i] = (1.0 - m) * nowR + m * oldR;
    }
  } else {
    for (int i = 0; i < n; ++i) {
      l[i] = left(a, l[i]);
      r[i] = right(a, r[i]);
    }
  }
  bypass.process(l, r, n);
}

void Filter::cascade(Filter* const* sections, int count, double* x, int n) {
  // Only a section that is on and at rest in its ramp and its banks runs interleaved; a fade or
  // ramp anywhere sends the block through each section's own process, as before.
  Filter* on[4];
  int settled = 0;
  bool interleave = count <= 4 && n >= 8;  // a short block gains less than the set-up costs
  for (int k = 0; k < count && interleave; ++k) {
    Filter& f = *sections[k];
    if (!f.bypass.active) continue;  // a switched-off section passes the block untouched
    f.beginBlock();
    if (f.fading || f.bypass.ramping.load(std::memory_order_relaxed) ||
        !f.bypass.on.load(std::memory_order_relaxed))
      interleave = false;
    on[settled++] = &f;
  }
  if (!interleave) {
    for (int k = 0; k < count; ++k) sections[k]->process(x, n);
    return;
  }
  Stage s[4];
  for (int k = 0; k < settled; ++k) {
    s[k] = Stage::of(on[k]->bank[on[k]->activeBank]);
  }
  switch (settled) {
    case 4: wavefront<4>(s, x, n); break;
    case 3: wavefront<3>(s, x, n); break;
    case 2: wavefront<2>(s, x, n); break;
    case 1: wavefront<1>(s, x, n); break;
    default: return;
  }
  for (int k = 0; k < settled; ++k) s[k].keepIn(on[k]->bank[on[k]->activeBank]);
}
