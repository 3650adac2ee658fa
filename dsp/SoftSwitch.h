// Two-input mixers: SoftSwitch selects one input and moves to the other with a 30 ms
// exponential crossfade; CrossFader mixes with fixed complementary weights.
// The decaying weight becomes exactly 0 once it falls below 1e-30 (the other is then exactly 1).
#pragma once

#include "dsp/StereoSample.h"

class SoftSwitch {
 public:
  SoftSwitch();
  // 1 for x >= 0.5 or NaN, else 0 (selects the first input).
  void SetState(double x);
  void SetState(int state);
  void ToggleState();
  void SetFs(double fs);
  double Output(double a, double b);
  StereoSample Output(StereoSample a, StereoSample b);

  int state;
  double weightA;
  double weightB;
  double coefficient;  // exp(-1 / (0.03 fs))

 private:
  void advance();
};

class CrossFader {
 public:
  CrossFader();
  void SetMix(double m);  // weight of the first input; the second gets 1 - m
  double Output(double a, double b) const { return a * mixA + b * mixB; }
  StereoSample Output(StereoSample a, StereoSample b) const {
    return {a.left * mixA + b.left * mixB, a.right * mixA + b.right * mixB};
  }

  double mixA;
  double mixB;
};
