// Noise gate: a peak envelope follower with separate attack and release half-times drives a
// gain that is 1 above the threshold level T, 0 below ratio * T and linear in between. Two
// banks of detector settings; a change is faded in from the old bank's gain (1 ms hold, then a
// 30 ms linear crossfade) while the envelope carries over.
#pragma once

#include "dsp/ChangeFlag.h"
#include "dsp/SoftBypass.h"

struct NoiseGateParameters {
  bool on;
  double threshold;  // dB of sample magnitude (0 dB = 1.0): fully open above
  double ratio;      // 0 <= ratio < 1: fully closed below ratio * threshold level
  double attack;     // s for the envelope to rise half-way to a louder peak, >= 0
  double release;    // s for the envelope to fall half-way to a quieter level, >= 0
};

// Setters and SetFs may be called from any thread; process_input, process and Update belong to
// the audio thread. Call process_input and then process on the same block; both do nothing
// while the gate is fully off. Nothing allocates while the block length stays the same.
class NoiseGate {
 public:
  NoiseGate();

  // SetParameter and GetParameter indices, in NoiseGateParameters order.
  enum Setting : int { kOn, kThreshold, kRatio, kAttack, kRelease };
  // kOn (>= 0.5), kThreshold dB, kRatio [0, 1), kAttack s >= 0, kRelease s >= 0. Unchanged,
  // out-of-range and NaN values are ignored.
  void SetParameter(int index, double value);
  double GetParameter(int index) const;
  void SetParameters(NoiseGateParameters p);
  NoiseGateParameters GetParameters() const;
  // Ignored unless fs is finite, above 0 and new.
  void SetFs(double fs);
  // Detector: reads the block (left unchanged) and fills the gain buffers.
  void process_input(double* x, int n);
  // Stereo detector: follows the larger of the two magnitudes.
  void process_input(double* left, double* right, int n);
  // Applies the gains of the last process_input to the block, in place.
  void process(double* x, int n);
  void process(double* left, double* right, int n);
  // Designs the active bank from the current settings (the envelope is kept).
  void Update();
  // Audio thread: whether a block through process_input and process gives what one-sample
  // calls would. They decide once per block what those decide at every sample, so not while
  // switched on and crossfading (a change posted during the fade is taken at the first block
  // after it) or ramping toward off (the gate stops at the start of the block after the ramp).
  bool blockFormHolds() const { return !(bypass.active && (fading || bypass.fadingOut())); }

  crn::Relaxed<bool> on;
  crn::Relaxed<double> threshold;
  crn::Relaxed<double> ratio;
  crn::Relaxed<double> attack;
  crn::Relaxed<double> release;
  crn::Relaxed<double> fs;
  MonoBuffer gains;       // active bank, current block
  MonoBuffer spareGains;  // spare bank, current block, while fading
  double openLevel[2];    // T, linear
  double closeLevel[2];   // ratio T
  double slope[2];
  double offset[2];
  double envelope[2];
  double attackCoefficient[2];
  double releaseCoefficient[2];
  crn::Relaxed<double> fadeStep;  // 1 / (0.03 fs)
  double fadePosition;            // starts at 31/30: 1 ms of the old gain, then 30 ms of fade
  int activeBank;
  int spareBank;
  bool fading;
  crn::ChangeFlag changed;
  SoftBypass bypass;

 private:
  void follow(int bank, double m);
  double gainOf(int bank) const;
  void swapIfChanged();
  // Detector step for one magnitude; fills sample i of the gain buffers.
  void detect(int i, double m);
  // Gain of sample i, advancing the fade.
  double gainAt(int i);
};
