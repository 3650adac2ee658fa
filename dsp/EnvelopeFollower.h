// Envelope followers and the dynamics blocks built on the peak follower. One sample per call;
// defaults for 44100 Hz. Plain values without threads of their own: the owner calls setters and
// the per-sample operations from one thread. Setters never clear the envelope.
//
// Settings the formulas cannot use give defined results: a release or attack that is negative
// or not a number acts as 0 (instant), so a rate of 0 does too; a NoiseSuppressor threshold that
// is not positive and finite (or a gating that is not a number) leaves the gate open.
#pragma once

#include "dsp/Arithmetic.h"

// Peak follower: instant attack, the envelope halves every `release` seconds without new peaks.
class EnvelopeFollower {
 public:
  EnvelopeFollower();
  void SetRelease(double release);  // seconds, >= 0
  void SetFs(double fs);
  void Update();
  // One step on x; returns the new envelope (>= 0).
  double Output(double x) {
    envelope = crn::denormal(envelope * coefficient);
    if (x > envelope)
      envelope = x;
    else if (x < -envelope)
      envelope = -x;
    return envelope;
  }
  double Output() const { return envelope; }

  double release;
  double fs;
  double coefficient;  // 0.5^(1 / (release fs))
  double envelope;
};

// Follows |x| with linear ramps: a full-scale rise in attack fs + 1 samples, a full-scale fall in
// release fs + 1 samples; exact while |x| moves more slowly than the ramps.
class LinearEnvelope {
 public:
  LinearEnvelope();
  void SetAttack(double attack);    // seconds, >= 0
  void SetRelease(double release);  // seconds, >= 0
  void SetFs(double fs);
  void Update();
  double Output(double x);
  double Output() const { return output; }

  double attack;
  double release;
  double fs;
  double attackStep;
  double releaseStep;
  double output;
};

// Shifts the signal by its peak envelope: x - clamp envelope. With the default release of 0 the
// envelope is |x|.
class Clamp {
 public:
  Clamp();
  void SetClamp(double clamp);
  void SetRelease(double release);
  void SetFs(double fs);
  double Output(double x) {
    follower.Output(x);
    return x - clamp * follower.envelope;
  }

  double clamp;
  EnvelopeFollower follower;
};

// Downward gate on the peak envelope (12 ms release): gain 1 above the threshold, 0 below
// gating threshold, linear in between.
class NoiseSuppressor {
 public:
  NoiseSuppressor();
  void SetThreshold(double threshold);  // > 0, linear level
  void SetGating(double gating);        // < 1; exactly 1 is taken as 0.999
  void SetFs(double fs);
  void Update();
  // One follower step on x; returns the gain 0..1.
  double Gain(double x) {
    const double e = follower.Output(x);
    if (e > threshold) return 1.0;
    if (e < floor) return 0.0;
    return e * slope + intercept;
  }
  double Output(double x) { return Gain(x) * x; }

  EnvelopeFollower follower;
  double threshold;
  double gating;
  double fs;
  double floor;
  double slope;
  double intercept;
};

// Single-ended power stage: the curve F(u) = u^exponent on 0..1 (0 below, 1 above) around the
// operating point `bias`, which the envelope moves by `dynamics`. The output is normalised so
// that the larger swing of a full-scale input is 1, and is 0 for silence at rest.
class ClassAPowerStage {
 public:
  ClassAPowerStage();
  // Signed drive: a negative value sets sign -1 and stores the magnitude.
  void SetDrive(double drive);
  void SetBias(double bias);
  void SetExponent(double exponent);
  void SetDynamics(double dynamics);
  void SetRelease(double release);
  void SetFs(double fs);
  void Update();
  double Function(double u) const;
  double Output(double x);

  double drive;
  double bias;
  double exponent;
  double dynamics;
  double sign;
  double restValue;
  double scale;
  EnvelopeFollower follower;
};

// Push-pull power stage: a crossover dead zone of half-width bias + dynamics envelope, outside
// it +-(|x| - t)^exponent.
class ClassABPowerStage {
 public:
  ClassABPowerStage();
  void SetDrive(double drive);
  void SetBias(double bias);
  void SetExponent(double exponent);
  void SetDynamics(double dynamics);
  void SetRelease(double release);
  void SetFs(double fs);
  void Update();
  // The curve at the current dead-zone half-width.
  double Function(double x) const;
  double Output(double x);

  double drive;
  double bias;
  double exponent;
  double dynamics;
  double threshold;  // rewritten every sample
  double scale;
  EnvelopeFollower follower;
};
