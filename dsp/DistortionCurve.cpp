#include "dsp/DistortionCurve.h"

#include "dsp/Arithmetic.h"

namespace {
using crn::denormal;
}  // namespace

DistortionCurve::DistortionCurve() : gain(1.0), bias(0.0), clipping(1.0), symmetry(0.0) { Update(); }

void DistortionCurve::SetGain(double v) { gain = v; }
void DistortionCurve::SetBias(double v) { bias = v; Update(); }
void DistortionCurve::SetClipping(double v) { clipping = v; Update(); }
void DistortionCurve::SetSymmetry(double v) { symmetry = v; Update(); }

crn::CurveShape crn::curveShape(double clipping, double symmetry, double bias) {
  const double c = clipping;
  const double m = (1.0 - c) * symmetry;
  const double lo = m - c;
  const double hi = m + c;

  CurveShape s;
  s.lowerKnee = lo;
  s.upperKnee = hi;
  s.lowerNumerator = lo * lo;
  s.lowerDenominator = 2.0 * lo + 1.0;
  s.upperNumerator = hi * hi;
  s.upperDenominator = 1.0 - 2.0 * hi;

  // When the straight segment misses 0, slide the curve along its input so it passes through 0.
  if (lo > 0.0) {
    const double k = lo * lo;
    s.lowerKnee += k;
    s.upperKnee += k;
    s.lowerDenominator += k;
    s.upperNumerator += k;
    s.upperDenominator -= k;
    s.lowerNumerator = 0.0;
    s.offset = -k;
  } else if (hi < 0.0) {
    const double k = hi * hi;
    s.lowerKnee -= k;
    s.upperKnee -= k;
    s.lowerDenominator -= k;
    s.lowerNumerator += k;
    s.upperDenominator += k;
    s.upperNumerator = 0.0;
    s.offset = k;
  } else {
    s.offset = 0.0;
  }

  // Input y at which the corrected curve equals the bias, so that input 0 lands on it.
  const double b = bias;
  double y;
  if (s.offset + s.lowerKnee > b)
    y = (b * s.lowerDenominator - s.lowerNumerator) / (b + 1.0);
  else if (b > s.offset + s.upperKnee)
    y = (b * s.upperDenominator + s.upperNumerator) / (1.0 - b);
  else
    y = b - s.offset;

  s.lowerKnee -= y;
  s.upperKnee -= y;
  s.lowerDenominator -= y;
  s.upperNumerator -= y;
  s.lowerNumerator += y;
  s.upperDenominator += y;
  s.offset += y;
  return s;
}

void DistortionCurve::Update() {
  const crn::CurveShape s = crn::curveShape(clipping, symmetry, bias);
  lowerKnee = denormal(s.lowerKnee);
  upperKnee = denormal(s.upperKnee);
  lowerNumerator = denormal(s.lowerNumerator);
  lowerDenominator = denormal(s.lowerDenominator);
  upperNumerator = denormal(s.upperNumerator);
  upperDenominator = denormal(s.upperDenominator);
  offset = denormal(s.offset);
  bias = denormal(bias);
}
