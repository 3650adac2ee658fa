// Smoothed first-order and peaking sections, one double sample per call. Each is a bilinear
// transform of its analogue prototype, prewarped at its own corner (or centre) frequency.
//
// Setters may be called from any thread, also two at once: they design target coefficients at
// once, and the last design always reads the settings of the last calls together
// (crn::DesignGate). Output (audio thread) glides every working coefficient toward its target
// with a 10 ms time constant and snaps onto it within 1e-6. Callers keep fs > 0, 0 < fc < fs/2, Q > 0 and level > 0.
//
// The signal history is stored as computed, except that an output below 1e-30 in magnitude
// becomes 0 (crn::flushTiny): after the input stops, the state reaches exactly 0 instead of
// decaying into denormals.
#pragma once

#include <cstddef>

#include "dsp/Arithmetic.h"
#include "dsp/ChangeFlag.h"

namespace crn {

// One step of the coefficient glide: moves `working` by the share g of its distance to `target`,
// snapping within 1e-6. Returns true while the coefficient has not yet snapped.
inline bool glide(double& working, double target, double g) {
  const double d = denormal(target - working);
  if (d <= 1e-6 && d >= -1e-6) {
    working = target;
    return false;
  }
  working = denormal(working + d * g);
  return true;
}

// Glide step per sample for a 10 ms time constant: 1 - exp(-1 / (0.01 fs)).
double glideStep(double fs);

// A settled section's working coefficients and history copied out for a block (see the
// sections' settle): step is Output's recursion without the glide. The owner writes the history
// back with keep.
struct ShelfSection {  // LowShelf, HighShelf
  double a1, b0, b1, y1, x1;
  [[gnu::always_inline]] double step(double x) {
    const double y = flushTiny(a1 * y1 + b0 * x + b1 * x1);
    y1 = y;
    x1 = x;
    return y;
  }
};
struct PeakSection {  // Parametric
  double a1, a2, b0, b2, x1, x2, y1, y2;
  [[gnu::always_inline]] double step(double x) {
    const double y = flushTiny(a1 * (y1 - x1) + a2 * y2 + b0 * x + b2 * x2);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// A working coefficient and the target it glides to.
struct GlidePair {
  double& working;
  const Relaxed<double>& target;
};

// Audio thread, once per sample before the recursion: a posted change starts the glide; while
// it runs every working coefficient takes one step of glide share g, and the glide ends once
// all of them have snapped onto their targets.
template <std::size_t N>
inline void glideAll(ChangeFlag& changed, bool& gliding, const Relaxed<double>& g,
                     const GlidePair (&coefficients)[N]) {
  if (changed.take()) gliding = true;
  if (!gliding) return;
  const double step = g;
  bool more = false;
#pragma GCC unroll 8
  for (const GlidePair& c : coefficients) more |= glide(c.working, c.target, step);
  gliding = more;
}

}  // namespace crn

// First-order low-pass 1 / (1 + s/W).
class LowPass {
 public:
  LowPass();
  void SetFc(double fc);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  // Audio thread, for a block run through steady: takes a posted change as Output would at the
  // block's first sample; true when no glide runs, so that steady gives Output's result for
  // every sample.
  bool settle() {
    if (changed_.take()) gliding = true;
    return !gliding;
  }
  [[gnu::always_inline]] double steady(double x);

  crn::Relaxed<double> fc, fs;
  crn::Relaxed<double> targetA1, targetB;
  double a1, b;  // working
  crn::Relaxed<double> g;
  bool gliding;
  double y1, x1;

 private:
  void designTargets();  // the targets of the current settings
  crn::ChangeFlag changed_;
  crn::DesignGate gate_;
};

// First-order high-pass (s/W) / (1 + s/W).
class HighPass {
 public:
  HighPass();
  void SetFc(double fc);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  // Audio thread, for a block run through steady: takes a posted change as Output would at the
  // block's first sample; true when no glide runs, so that steady gives Output's result for
  // every sample.
  bool settle() {
    if (changed_.take()) gliding = true;
    return !gliding;
  }
  [[gnu::always_inline]] double steady(double x);

  crn::Relaxed<double> fc, fs;
  crn::Relaxed<double> targetA1, targetB;
  double a1, b;
  crn::Relaxed<double> g;
  bool gliding;
  double y1, x1;

 private:
  void designTargets();  // the targets of the current settings
  crn::ChangeFlag changed_;
  crn::DesignGate gate_;
};

// First-order shelf, low (s + W level) / (s + W) or high (level s + W) / (s + W): the two share
// their glide, recursion and block hand-over and differ only in their design.
class FirstOrderShelf {
 public:
  void SetLevel(double level);
  void SetFc(double fc);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  // Audio thread, for a block run through section(): takes a posted change as Output would at
  // the block's first sample; true when no glide runs, so that the section gives Output's
  // result for every sample of the block.
  bool settle() {
    if (changed_.take()) gliding = true;
    return !gliding;
  }
  crn::ShelfSection section() const { return {a1, b0, b1, y1, x1}; }
  void keep(const crn::ShelfSection& q) {
    y1 = q.y1;
    x1 = q.x1;
  }

  crn::Relaxed<double> level, fc, fs;
  crn::Relaxed<double> targetA1, targetB0, targetB1;
  double a1, b0, b1;
  crn::Relaxed<double> g;
  bool gliding;
  double y1, x1;

 protected:
  explicit FirstOrderShelf(bool high);

 private:
  void designTargets();  // the targets of the current settings
  bool high_;
  crn::ChangeFlag changed_;
  crn::DesignGate gate_;
};

// First-order low shelf (s + W level) / (s + W): gain `level` at 0 Hz, 1 at high frequencies.
class LowShelf : public FirstOrderShelf {
 public:
  LowShelf() : FirstOrderShelf(false) {}
};

// First-order high shelf (level s + W) / (s + W): 1 at 0 Hz, `level` toward fs/2.
class HighShelf : public FirstOrderShelf {
 public:
  HighShelf() : FirstOrderShelf(true) {}
};

// Second-order peaking section (s^2 + s W level/Qe + W^2) / (s^2 + s W/Qe + W^2), gain exactly
// `level` at f0; a boost narrows the poles by the level (Qe = Q level), so a cut by 1/level is
// the exact inverse of a boost by level.
class Parametric {
 public:
  Parametric();
  void SetLevel(double level);
  void SetF0(double f0);
  void SetQ(double q);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  // Audio thread, for a block run through section(): takes a posted change as Output would at
  // the block's first sample; true when no glide runs, so that the section gives Output's
  // result for every sample of the block.
  bool settle() {
    if (changed_.take()) gliding = true;
    return !gliding;
  }
  crn::PeakSection section() const { return {a1, a2, b0, b2, x1, x2, y1, y2}; }
  void keep(const crn::PeakSection& q) {
    x1 = q.x1;
    x2 = q.x2;
    y1 = q.y1;
    y2 = q.y2;
  }

  crn::Relaxed<double> level, f0, Q, fs;
  crn::Relaxed<double> targetA1, targetA2, targetB0, targetB2;  // b1 = -a1
  double a1, a2, b0, b2;
  crn::Relaxed<double> g;
  bool gliding;
  double x1, x2, y1, y2;

 private:
  void designTargets();  // the targets of the current settings
  crn::ChangeFlag changed_;
  crn::DesignGate gate_;
};

inline double LowPass::steady(double x) {
  const double y = crn::flushTiny(a1 * y1 + b * (x + x1));
  y1 = y;
  x1 = x;
  return y;
}

inline double HighPass::steady(double x) {
  const double y = crn::flushTiny(a1 * y1 + b * (x - x1));
  y1 = y;
  x1 = x;
  return y;
}
