#include "dsp/GainStage.h"

#include <cmath>
#include <numbers>

#include "dsp/Arithmetic.h"
#include "dsp/DistortionCurve.h"

namespace {

using crn::denormal;
constexpr double kPi = std::numbers::pi;

inline bool usableRate(double fs) { return fs > 0.0 && std::isfinite(fs); }

// a = 1 / (G g) - 1 / g; 0 for a gain of 0, where the loop has no meaning.
double feedbackCoefficient(double lowGain, double gain) {
  if (gain == 0.0) return 0.0;
  const double G = std::pow(10.0, lowGain / 20.0);
  return 1.0 / (G * gain) + (-1.0 / gain);
}

}  // namespace

// ---- GainStage

GainStage::GainStage()
    : gain(50.0), lowGain(-12.0), frequency(1000.0), fs(176400.0), sign(-1.0), state(0.0), rate_(176400.0) {
  Update();
}

void GainStage::SetGain(double v) {
  if (v < 0.0) {
    sign = -1.0;
    gain = denormal(-v);
  } else {
    sign = 1.0;
    gain = denormal(v);
  }
  Update();
}

void GainStage::SetLowGain(double v) { lowGain = v; Update(); }
void GainStage::SetFrequency(double v) { frequency = v; Update(); }
void GainStage::SetFs(double v) { fs = v; Update(); }
void GainStage::SetOffset(double v) { curve.SetBias(v); }
void GainStage::SetClipping(double v) { curve.SetClipping(v); }
void GainStage::SetSymmetry(double v) { curve.SetSymmetry(v); }

void GainStage::SetParameters(double g, double offset, double low, double f) {
  curve.SetClipping(0.9);
  curve.SetSymmetry(0.0);
  SetGain(g);
  SetOffset(offset);
  SetLowGain(low);
  SetFrequency(f);
}

void GainStage::Update() {
  if (usableRate(fs)) rate_ = fs;
  feedback = denormal(feedbackCoefficient(lowGain, gain));
  // 2 pi f G: the loop's pole lands on `frequency`.
  loopRate = 2.0 * kPi * frequency / (feedback * gain + 1.0);
  halfStep = denormal(loopRate * (0.5 / rate_));
  fullStep = denormal(loopRate / rate_);
  oneThird = 1.0 / 3.0;
}

double GainStage::DynamicOutput(double x) {
  // Classic Runge-Kutta on dv/dt = loopRate (y - v), x held over the step; k1, k2 and k4 are
  // half steps, so the weights 1/6, 2/6, 2/6, 1/6 become 1/3 over k1 + 2 k2 + k3 + k4.
  const double v = state;
  const double k1 = halfStep * dvfb(x, v);
  const double k2 = halfStep * dvfb(x, v + k1);
  const double k3 = fullStep * dvfb(x, v + k2);
  const double k4 = halfStep * dvfb(x, v + k3);
  state = denormal(v + oneThird * (k4 + (k3 + (k2 + (k1 + k2)))));
  return sign * Output(x, state);
}

// ---- TrapezoidalGainStage

TrapezoidalGainStage::TrapezoidalGainStage()
    : gain(50.0),
      offset(0.0),
      clipping(1.0),
      symmetry(0.0),
      lowGain(-12.0),
      frequency(1000.0),
      fs(176400.0),
      sign(-1.0),
      rate_(176400.0) {
  Update();
  state = 0.0;
  output = 0.0;
}

void TrapezoidalGainStage::SetGain(double v) {
  if (v < 0.0) {
    sign = -1.0;
    gain = -v;
  } else {
    sign = 1.0;
    gain = v;
  }
  Update();
}

void TrapezoidalGainStage::SetOffset(double v) { offset = v; Update(); }
void TrapezoidalGainStage::SetClipping(double v) { clipping = v; Update(); }
void TrapezoidalGainStage::SetSymmetry(double v) { symmetry = v; Update(); }
void TrapezoidalGainStage::SetLowGain(double v) { lowGain = v; Update(); }
void TrapezoidalGainStage::SetFrequency(double v) { frequency = v; Update(); }
void TrapezoidalGainStage::SetFs(double v) { fs = v; Update(); }

void TrapezoidalGainStage::SetParameters(double g, double b, double low, double f) {
  clipping = 0.9;
  Update();
  symmetry = 0.0;
  Update();
  SetGain(g);
  SetOffset(b);
  SetLowGain(low);
  SetFrequency(f);
}

void TrapezoidalGainStage::Update() {
  // The curve, moved to pass through 0 at 0 and then onto its operating point (the bias), as
  // DistortionCurve derives it, without the denormal step.
  const double b = offset;
  const crn::CurveShape s = crn::curveShape(clipping, symmetry, b);
  lowerKnee = s.lowerKnee;
  upperKnee = s.upperKnee;
  lowerDenominator = s.lowerDenominator;
  upperNumerator = s.upperNumerator;
  lowerNumerator = s.lowerNumerator;
  upperDenominator = s.upperDenominator;
  curveOffset = s.offset;

  if (usableRate(fs)) rate_ = fs;
  const double g = gain;
  const double a = feedbackCoefficient(lowGain, g);
  // The closed form needs a positive loop gain: at lowGain 0 dB or above (and at gain 0) the
  // stage runs without feedback.
  loop_ = a * g > 0.0;
  feedback = loop_ ? a : 0.0;
  const double A = feedback * g;
  const double w = (1.0 / rate_) / ((1.0 / (2.0 * kPi * frequency)) * 2.0);
  const double c = w / (1.0 + w);
  c_ = c;
  r_ = (1.0 - w) / (1.0 + w);
  A_ = A;

  const double Lk = lowerKnee, Uk = upperKnee, Kc = curveOffset;
  lowerTest_ = c * (Lk + Kc - b);
  upperTest_ = c * (Uk + Kc - b);
  const double d = 1.0 + A * c;
  sM_ = 1.0 / d;
  sX_ = g * c / d;
  s0_ = c * (Kc - b) / d;
  cb_ = c * b;
  cg_ = c * g;
  cP_ = c * lowerNumerator;
  cR_ = c * upperNumerator;
  lowerB0_ = lowerDenominator + A * c * (b + 1.0);
  upperB0_ = -upperDenominator + A * c * (b - 1.0);
  if (loop_) {
    invA_ = 1.0 / feedback;
    lowerKneeAg_ = Lk / A;
    upperKneeAg_ = Uk / A;
    fourA_ = 4.0 * A;
    halfInvA_ = 1.0 / (2.0 * A);
  } else {
    invA_ = lowerKneeAg_ = upperKneeAg_ = fourA_ = halfInvA_ = 0.0;
  }
}

double TrapezoidalGainStage::DynamicOutput(double x) {
  // v[n+1] = m + c y[n+1], y[n+1] = curve(g (x - a v[n+1])) - b.
  const double m = r_ * state + c_ * output;
  const double gx = gain * x;
  double v;
  if (!loop_) {
    v = m + c_ * curveOutput(gx);
  } else {
    const double xa = x * invA_;
    if (m + lowerTest_ > xa - lowerKneeAg_) {
      const double B = lowerB0_ - gx - A_ * m;
      const double C = (cb_ - m) * (lowerDenominator - gx) - cg_ * x - cP_;
      // Rounding can leave the discriminant a hair below 0 where the root is double; the root
      // is then -B / (2A).
      const double disc = B * B - fourA_ * C;
      v = (-B + std::sqrt(disc > 0.0 ? disc : 0.0)) * halfInvA_;
    } else if (m + upperTest_ < xa - upperKneeAg_) {
      const double B = upperB0_ - gx - A_ * m;
      const double C = (m - cb_) * (gx + upperDenominator) + cg_ * x - cR_;
      const double disc = B * B - fourA_ * C;
      v = (-B - std::sqrt(disc > 0.0 ? disc : 0.0)) * halfInvA_;
    } else {
      v = m * sM_ + x * sX_ + s0_;
    }
  }
  state = crn::flushTiny(v);
  output = curveOutput(gain * (x - feedback * state));
  return sign * output;
}
