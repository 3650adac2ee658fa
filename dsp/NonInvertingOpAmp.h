// Non-inverting op-amp stage, one double sample per call: H(s) = 1 + Z2/Z1 with
// Z1 = R1 + 1/(s C1) (inverting input to ground) and Z2 = R2 in parallel with C2 (feedback).
// Gain 1 at 0 Hz and toward high frequencies, a peak of (R1 C1 + R2 C1 + R2 C2)/(R1 C1 + R2 C2)
// at W = 1/sqrt(R1 R2 C1 C2). Bilinear transform prewarped at W, so the digital peak equals the
// analogue one at any rate.
//
// Setters may be called from any thread, also two at once: they design target coefficients at
// once, the last design from the last settings together (crn::DesignGate); Output (audio
// thread) glides the working coefficients toward them (10 ms time constant, snap within 1e-6).
// Ohms, farads, Hz; callers keep every value > 0. Owns no heap memory. An output below 1e-30 in
// magnitude is stored as 0, so the state decays to exactly 0 in silence.
#pragma once

#include "dsp/Arithmetic.h"
#include "dsp/ChangeFlag.h"

namespace crn {

// The booster's working coefficients and history copied out for a block while it is settled
// (NonInvertingOpAmp::settle): step is Output's recursion without the glide.
struct BoosterSection {
  double a1, a2, b0, b1, b2, x1, x2, y1, y2;
  [[gnu::always_inline]] double step(double x) {
    const double y = flushTiny((b0 * x + b1 * x1 + b2 * x2 + a2 * y2) + a1 * y1);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

}  // namespace crn

class NonInvertingOpAmp {
 public:
  NonInvertingOpAmp();
  void SetComponents(double r1, double r2, double c1, double c2);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  // Audio thread, for a block run through section(): takes a posted change as Output would at
  // the block's first sample; true when no glide runs, so that the section gives Output's
  // result for every sample of the block; keep writes its history back.
  bool settle() {
    if (changed_.take()) gliding = true;
    return !gliding;
  }
  crn::BoosterSection section() const { return {a1, a2, b0, b1, b2, x1, x2, y1, y2}; }
  void keep(const crn::BoosterSection& q) {
    x1 = q.x1;
    x2 = q.x2;
    y1 = q.y1;
    y2 = q.y2;
  }

  crn::Relaxed<double> R1, R2, C1, C2;
  crn::Relaxed<double> fs;
  // Targets; a1 and a2 already negated (y = a1 y1 + a2 y2 + b0 x + b1 x1 + b2 x2).
  crn::Relaxed<double> targetA1, targetA2, targetB0, targetB1, targetB2;
  double a1, a2, b0, b1, b2;  // working, audio thread
  crn::Relaxed<double> g;     // glide step per sample
  bool gliding;
  double x1, x2, y1, y2;

 private:
  void designTargets();  // the targets of the current settings
  crn::ChangeFlag changed_;
  crn::DesignGate gate_;
};
