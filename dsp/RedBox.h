// Second-order (biquad) sections, one double sample per call, and the speaker-emulation filter
// RedBox built from three of them. Every section is the bilinear transform of its analogue
// prototype over the denominator s^2 + s W/Q + W^2, prewarped at its own corner or centre
// frequency, with the coefficient glide of the first-order sections (10 ms time constant).
//
// Threads: setters may be called from any thread (also two at once) while the audio thread runs
// Output; they design the targets at once, the last design from the last settings together
// (crn::DesignGate), and Output glides toward them. HighPass2, LowShelf2 and HighShelf2 snap onto
// their targets within 1e-6 and then stop gliding; LowPass2, BandPass and Notch glide on every
// sample for good and converge without a snap.
//
// Working range: fs > 0, 0 < fc (f0) < fs/2, Q > 0, level > 0, all finite. A design asked for
// outside it (a rate of 0, a corner at or above half the rate, a NaN, non-positive components)
// is not made: the section keeps its last design, so it stays stable and finite.
//
// As in the first-order sections, an output below 1e-30 in magnitude is stored as 0, so a decay
// ends at exactly 0 rather than in denormals.
#pragma once

#include "dsp/ChangeFlag.h"

// Low-pass W^2 / (s^2 + s W/Q + W^2), unity at DC.
class LowPass2 {
 public:
  LowPass2();
  void SetFc(double fc);
  void SetQ(double q);
  void SetFs(double fs);
  // Unity-gain Sallen-Key low-pass: R1, R2 (ohms) in series from the input, C1 (farads) from
  // their junction to the output, C2 from the op-amp input to ground.
  void SetComponents(double R1, double R2, double C1, double C2);
  void Update();
  double Output(double x);

  crn::Relaxed<double> fc, Q, fs;
  crn::Relaxed<double> targetA1, targetA2, targetB0, targetB1;
  double a1, a2, b0, b1;  // working
  crn::Relaxed<double> g;
  bool gliding;  // always set: this section glides on every sample
  double y1, y2, x1, x2;

 private:
  void designTargets();  // the targets of the current settings
  crn::DesignGate gate_;
};

// High-pass s^2 / (s^2 + s W/Q + W^2), unity toward fs/2.
class HighPass2 {
 public:
  HighPass2();
  void SetFc(double fc);
  void SetQ(double q);
  void SetFs(double fs);
  void Update();
  double Output(double x);

  crn::Relaxed<double> fc, Q, fs;
  crn::Relaxed<double> targetA1, targetA2, targetB0, targetB1;
  double a1, a2, b0, b1;
  crn::Relaxed<double> g;
  bool gliding;
  double y1, y2, x1, x2;

 private:
  void designTargets();  // the targets of the current settings
  crn::ChangeFlag changed_;
  crn::DesignGate gate_;
};

// Low shelf (s^2 + sqrt(level) s W/Q + level W^2) / (s^2 + s W/Q + W^2): gain `level` at 0 Hz,
// 1 toward fs/2.
class LowShelf2 {
 public:
  LowShelf2();
  void SetLevel(double level);
  void SetFc(double fc);
  void SetQ(double q);
  void SetFs(double fs);
  void Update();
  double Output(double x);

  crn::Relaxed<double> level, fc, Q, fs;
  crn::Relaxed<double> targetA1, targetA2, targetB0, targetB1, targetB2;
  double a1, a2, b0, b1, b2;
  crn::Relaxed<double> g;
  bool gliding;
  double x1, x2, y1, y2;

 private:
  void designTargets();  // the targets of the current settings
  crn::ChangeFlag changed_;
  crn::DesignGate gate_;
};

// High shelf (level s^2 + sqrt(level) s W/Q + W^2) / (s^2 + s W/Q + W^2): 1 at 0 Hz, `level`
// toward fs/2.
class HighShelf2 {
 public:
  HighShelf2();
  void SetLevel(double level);
  void SetFc(double fc);
  void SetQ(double q);
  void SetFs(double fs);
  void Update();
  double Output(double x);

  crn::Relaxed<double> level, fc, Q, fs;
  crn::Relaxed<double> targetA1, targetA2, targetB0, targetB1, targetB2;
  double a1, a2, b0, b1, b2;
  crn::Relaxed<double> g;
  bool gliding;
  double x1, x2, y1, y2;

 private:
  void designTargets();  // the targets of the current settings
  crn::ChangeFlag changed_;
  crn::DesignGate gate_;
};

// Band-pass (s W/Q) / (s^2 + s W/Q + W^2): unity at f0.
class BandPass {
 public:
  BandPass();
  void SetF0(double f0);
  void SetQ(double q);
  void SetFs(double fs);
  void Update();
  double Output(double x);

  crn::Relaxed<double> f0, Q, fs;
  crn::Relaxed<double> targetA1, targetA2, targetB0;
  double a1, a2, b0;
  crn::Relaxed<double> g;
  bool gliding;  // always set
  double x1, x2, y1, y2;

 private:
  void designTargets();  // the targets of the current settings
  crn::DesignGate gate_;
};

// Notch (s^2 + W^2) / (s^2 + s W/Q + W^2): zero at f0, unity at DC and toward fs/2.
class Notch {
 public:
  Notch();
  void SetF0(double f0);
  void SetQ(double q);
  void SetFs(double fs);
  void Update();
  double Output(double x);

  crn::Relaxed<double> f0, Q, fs;
  crn::Relaxed<double> targetA1, targetA2, targetB0;
  double a1, a2, b0;
  crn::Relaxed<double> g;
  bool gliding;  // always set
  double x1, x2, y1, y2;

 private:
  void designTargets();  // the targets of the current settings
  crn::DesignGate gate_;
};

// Speaker emulation: a shared Sallen-Key low-pass stage (about 4594 Hz, Q 1.575) followed by two
// alternative second stages, A (about 6118 Hz, Q 0.985) and B (about 4518 Hz, Q 0.728), both fed
// from the first stage and mixed as (1 - mix) A + mix B. Mix 0..1; it starts at 0 (branch A).
class RedBox {
 public:
  RedBox();
  // Any thread.
  void SetMix(double m);
  void SetFs(double fs);
  // Audio thread.
  double Output(double x);

  crn::Relaxed<double> mix, oneMinusMix;
  LowPass2 first, branchA, branchB;
};
