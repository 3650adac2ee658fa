#include "dsp/SoftSwitch.h"

#include <cmath>

#include "dsp/Arithmetic.h"
#include "dsp/Rates.h"

SoftSwitch::SoftSwitch() : state(1), weightA(0.0), weightB(1.0),
    coefficient(std::exp(-1.0 / (0.03 * crn::kStartRate))) {}

void SoftSwitch::SetState(double x) { state = (x >= 0.5 || std::isnan(x)) ? 1 : 0; }
void SoftSwitch::SetState(int s) { state = s; }
void SoftSwitch::ToggleState() { state = state == 0 ? 1 : 0; }
void SoftSwitch::SetFs(double fs) { coefficient = std::exp(-1.0 / (0.03 * fs)); }

void SoftSwitch::advance() {
  if (state != 0) {
    weightA = crn::flushTiny(weightA * coefficient);
    weightB = 1.0 - weightA;
  } else {
    weightB = crn::flushTiny(weightB * coefficient);
    weightA = 1.0 - weightB;
  }
}

double SoftSwitch::Output(double a, double b) {
  const double y = weightA * a + weightB * b;
  advance();
  return y;
}

StereoSample SoftSwitch::Output(StereoSample a, StereoSample b) {
  const StereoSample y(weightA * a.left + weightB * b.left, weightA * a.right + weightB * b.right);
  advance();
  return y;
}

CrossFader::CrossFader() : mixA(0.5), mixB(0.5) {}

void CrossFader::SetMix(double m) {
  mixA = m;
  mixB = 1.0 - m;
}
