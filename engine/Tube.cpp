#include "engine/Tube.h"

#include <cmath>

#include "dsp/BankFade.h"
#include "dsp/DistortionCurve.h"
#include "dsp/Rates.h"

namespace {

// The biased transfer curve fb(z) = (z + r)/(e - z) for z < kL, (z - s)/(z + f) for z > kH,
// z + D between. The base curve is continuous with slope 1 at both knees and tends to -1 and +1;
// it is shifted so that it passes through 0 and then along z so that fb(0) = bias.
struct Curve {
  double kL, kH, r, e, s, f, D;
};

// Hardness h, asymmetry a: the shared curve in the tube stage's names.
Curve designCurve(double h, double a, double bias) {
  const crn::CurveShape c = crn::curveShape(h, a, bias);
  return {c.lowerKnee,      c.upperKnee,       c.lowerNumerator, c.lowerDenominator,
          c.upperNumerator, c.upperDenominator, c.offset};
}

double evaluate(const Curve& c, double z) {
  return crn::curveValue(z, c.kL, c.kH, c.r, c.e, c.s, c.f, c.D);
}

}  // namespace

Tube::Tube()
    : on(true),
      gain(50),
      invert(true),
      hardness(0.9),
      asymmetry(0),
      bias(0),
      feedback(true),
      level(-6),
      cutoff(1000),
      fs(0),
      fadeStep(0),
      fadePosition(0),
      activeBank(0),
      spareBank(1),
      fading(false) {
  for (int b = 0; b < 2; ++b) {
    bankInvert[b] = bankFeedback[b] = false;
    bankGain[b] = bankBias[b] = w[b] = 0;
    kL[b] = kH[b] = r[b] = e[b] = s[b] = f[b] = D[b] = 0;
    Vprev[b] = V[b] = yprev[b] = y[b] = 0;
    alpha[b] = beta[b] = lowThreshold[b] = highThreshold[b] = 0;
    lowKneeInput[b] = highKneeInput[b] = invW[b] = Gw[b] = invTwoGw[b] = 0;
  }
  SetFs(crn::kStartRate);
  Update();
  activeBank = 1;
  spareBank = 0;
  Update();
}

void Tube::SetParameter(int index, double x) {
  switch (index) {
    case kOn:
      on = (x >= 0.5 || std::isnan(x));
      bypass.SetState(on ? 1.0 : 0.0);
      return;
    case kGainDb:
      x = std::pow(10.0, x / 20);
      [[fallthrough]];
    case kGain:
      // A non-finite gain would turn every output into NaN.
      if (!std::isfinite(x) || x == gain) return;
      // A negative gain whose magnitude and inversion are already in force changes nothing,
      // so that re-selecting an amp model leaves its tubes (and their histories) alone.
      if (x < 0 && -x == gain && invert) return;
      if (x < 0) {
        invert = true;
        gain = -x;
      } else {
        gain = x;
      }
      break;
    case kInvert:
    case kFeedback: {
      const bool v = x >= 0.5;
      if (index == kInvert) {
        if (v == invert) return;
        invert = v;
      } else {
        if (v == feedback) return;
        feedback = v;
      }
      break;
    }
    case kHardness:
      if (!(x >= 0 && x <= 1) || x == hardness) return;
      hardness = x;
      break;
    case kAsymmetry:
      if (!(x >= -1 && x <= 1) || x == asymmetry) return;
      asymmetry = x;
      break;
    case kBias:
      if (!(x > -1 && x < 1) || x == bias) return;
      bias = x;
      break;
    case kLevel:
      // -inf would make the feedback weight infinite.
      if (!(x < 0) || !std::isfinite(x) || x == level) return;
      level = x;
      break;
    case kCutoff:
      if (!(x > 0 && x < 0.5 * fs) || x == cutoff) return;
      cutoff = x;
      break;
    default:
      return;
  }
  changed.post();
}

double Tube::GetParameter(int index) const {
  switch (index) {
    case kOn: return on ? 1.0 : 0.0;
    case kGain: return gain;
    case kInvert: return invert ? 1.0 : 0.0;
    case kHardness: return hardness;
    case kAsymmetry: return asymmetry;
    case kBias: return bias;
    case kFeedback: return feedback ? 1.0 : 0.0;
    case kLevel: return level;
    case kCutoff: return cutoff;
    case kGainDb: return 20 * std::log10(gain.load());
    default: return 0;
  }
}

void Tube::SetParameters(const TubeParameters& p) {
  SetParameter(kOn, p.on ? 1.0 : 0.0);
  SetParameter(kGain, p.gain);
  SetParameter(kInvert, p.invert ? 1.0 : 0.0);
  SetParameter(kHardness, p.hardness);
  SetParameter(kAsymmetry, p.asymmetry);
  SetParameter(kBias, p.bias);
  SetParameter(kFeedback, p.feedback ? 1.0 : 0.0);
  SetParameter(kLevel, p.level);
  SetParameter(kCutoff, p.cutoff);
}

TubeParameters Tube::GetParameters() const {
  TubeParameters p;
  p.on = on;
  p.gain = gain;
  p.invert = invert;
  p.hardness = hardness;
  p.asymmetry = asymmetry;
  p.bias = bias;
  p.feedback = feedback;
  p.level = level;
  p.cutoff = cutoff;
  return p;
}

void Tube::SetFs(double rate) {
  // An infinite rate would stop the fade for ever.
  if (!(rate > 0) || !std::isfinite(rate) || rate == fs) return;
  fs = rate;
  if (cutoff >= 0.5 * rate) cutoff = 0.499 * rate;
  bypass.SetFs(rate);
  changed.post();
  fadeStep = crn::bankFadeStep(rate, crn::kTubeBankFadeTime);
}

void Tube::Update() {
  const int b = activeBank;
  const double G = gain;
  const double bs = bias;
  const Curve c = designCurve(hardness, asymmetry, bs);
  bankInvert[b] = invert;
  bankFeedback[b] = feedback;
  bankGain[b] = G;
  bankBias[b] = bs;
  kL[b] = c.kL;
  kH[b] = c.kH;
  r[b] = c.r;
  e[b] = c.e;
  s[b] = c.s;
  f[b] = c.f;
  D[b] = c.D;

  // In the curve's linear part the stage's gain is G above the cutoff and v G below it.
  const double v = std::pow(10.0, level / 20);
  w[b] = G == 0 ? 0.0 : (1 / v - 1) / G;
  const double B = M_PI * cutoff / fs;  // no prewarping
  alpha[b] = (1 - B) / (1 + B);
  beta[b] = B / (1 + B);
  Gw[b] = G * w[b];
  invW[b] = w[b] == 0 ? 0.0 : 1 / w[b];
  invTwoGw[b] = Gw[b] == 0 ? 0.0 : 1 / (2 * Gw[b]);
  lowKneeInput[b] = G == 0 ? 0.0 : c.kL / G;
  highKneeInput[b] = G == 0 ? 0.0 : c.kH / G;
  lowThreshold[b] = beta[b] * (c.kL + c.D - bs);
  highThreshold[b] = beta[b] * (c.kH + c.D - bs);
  Vprev[b] = V[b] = yprev[b] = y[b] = 0;
}

void Tube::process(double* x, int n) {
  if (!bypass.active.load(std::memory_order_relaxed)) return;
  bypass.senddry(x, n);
  crn::startBankFade(changed, fading, fadePosition, activeBank, spareBank,
                     crn::kTubeBankFadeStart, [this] { Update(); });
  if (fading) {
    const double step = fadeStep;
    for (int i = 0; i < n; ++i) {
      const double fresh = runBank(activeBank, x[i]);
      const double old = runBank(spareBank, x[i]);
      x[i] = crn::bankFade(fadePosition, fading, step, fresh, old);
    }
  } else {
    for (int i = 0; i < n; ++i) x[i] = runBank(activeBank, x[i]);
  }
  bypass.process(x, n);
}

bool Tube::settle() {
  if (!bypass.active.load(std::memory_order_relaxed)) return false;
  crn::startBankFade(changed, fading, fadePosition, activeBank, spareBank,
                     crn::kTubeBankFadeStart, [this] { Update(); });
  return !fading && !bypass.ramping.load(std::memory_order_relaxed) &&
         bypass.on.load(std::memory_order_relaxed);
}

double Tube::Function(double x) const {
  const double bs = bias;
  const Curve c = designCurve(hardness, asymmetry, bs);
  const double out = evaluate(c, gain * x) - bs;
  return invert ? -out : out;
}
