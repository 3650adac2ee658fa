#include "dsp/NonInvertingOpAmp.h"

#include <cmath>

#include "dsp/Arithmetic.h"
#include "dsp/LowPass.h"
#include "dsp/Rates.h"

namespace {
using crn::denormal;
}  // namespace

NonInvertingOpAmp::NonInvertingOpAmp()
    : R1(15000.0), R2(82000.0), C1(2.2e-8), C2(4.7e-10), fs(crn::kStartRate), gliding(true),
      x1(0), x2(0), y1(0), y2(0) {
  Update();
  a1 = targetA1;
  a2 = targetA2;
  b0 = targetB0;
  b1 = targetB1;
  b2 = targetB2;
}

void NonInvertingOpAmp::SetComponents(double r1, double r2, double c1, double c2) {
  R1 = r1;
  R2 = r2;
  C1 = c1;
  C2 = c2;
  Update();
}

void NonInvertingOpAmp::SetFs(double v) {
  fs = v;
  Update();
}

void NonInvertingOpAmp::Update() { gate_.run([this] { designTargets(); }); }

void NonInvertingOpAmp::designTargets() {
  const double r1 = R1, r2 = R2, c1 = C1, c2 = C2, rate = fs;
  // Analogue numerator n0 + n1 s + n2 s^2 over d0 + d1 s + d2 s^2, n0 = d0 = 1, n2 = d2.
  const double p = r1 * r2 * c1 * c2;
  const double n1 = r1 * c1 + r2 * c1 + r2 * c2;
  const double d1 = r1 * c1 + r2 * c2;
  const double W = 1.0 / std::sqrt(p);
  const double K = W / std::tan(W / (2.0 * rate));
  const double K2 = K * K;
  // s = K (1 - z^-1)/(1 + z^-1), multiplied through by (1 + z^-1)^2.
  const double B0 = 1.0 + n1 * K + p * K2, B1 = 2.0 - 2.0 * p * K2, B2 = 1.0 - n1 * K + p * K2;
  const double A0 = 1.0 + d1 * K + p * K2, A1 = 2.0 - 2.0 * p * K2, A2 = 1.0 - d1 * K + p * K2;
  targetA1 = denormal(-A1 / A0);
  targetA2 = denormal(-A2 / A0);
  targetB0 = denormal(B0 / A0);
  targetB1 = denormal(B1 / A0);
  targetB2 = denormal(B2 / A0);
  g = denormal(crn::glideStep(rate));
  changed_.post();
}

double NonInvertingOpAmp::Output(double x) {
  crn::glideAll(changed_, gliding, g,
                {{a1, targetA1}, {a2, targetA2}, {b0, targetB0}, {b1, targetB1}, {b2, targetB2}});
  // The newest output is added last: it alone is on the sample-to-sample dependency chain.
  const double y = crn::flushTiny((b0 * x + b1 * x1 + b2 * x2 + a2 * y2) + a1 * y1);
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}
