// Stereo chorus: each channel is written into its own 32768-sample ring and read back through
// up to four taps whose delays swing sinusoidally between D and D + 2A samples around the base
// delay D, linearly interpolated. Three modes: one voice per channel in phase, one voice per
// channel in opposite phase, two voices per channel in quadrature. Every derived value glides
// (60 ms to one thousandth).
#pragma once

#include "dsp/ChangeFlag.h"
#include "dsp/SoftBypass.h"

struct ChorusParameters {
  bool on;
  int mode;      // 0 in phase, 1 opposite phase, 2 two voices per channel in quadrature
  double rate;   // modulation frequency in Hz, > 0
  double depth;  // 0..1: the voices' pitch deviates by up to 2 % times depth
  double mix;    // 0..1, wet share of the output
  double delay;  // base delay in s, 0..0.03
};

// Setters and SetFs may be called from any thread; process belongs to the audio thread. The
// rings live inside the object (512 KiB): hold it by value, never on a small stack. Switching on
// asks the audio thread to empty the rings at its next block (constant time); nothing allocates
// while the block length stays the same.
class Chorus {
 public:
  static constexpr int kLineSize = 32768;
  static constexpr int kLineMask = kLineSize - 1;

  Chorus();
  Chorus(const Chorus&) = delete;
  Chorus& operator=(const Chorus&) = delete;

  // SetParameter and GetParameter indices, in ChorusParameters order.
  enum Setting : int { kOn, kMode, kRate, kDepth, kMix, kDelay };
  // kOn (>= 0.5), kMode (rounded, 0..2), kRate Hz (finite, > 0), kDepth 0..1, kMix 0..1, kDelay
  // s 0..0.03. Unchanged, out-of-range and NaN values are ignored.
  void SetParameter(int index, double value);
  double GetParameter(int index) const;
  void SetParameters(ChorusParameters p);
  ChorusParameters GetParameters() const;
  // Ignored unless fs is finite, above 0 and new. The targets follow at the next block.
  void SetFs(double fs);
  // Targets from the parameters and the rate; any thread.
  void Update();
  void process(double* left, double* right, int n);
  // Mono: the input feeds both rings; the output takes the mean of the two channels' wet values.
  void process(double* x, int n);
  // The same as n stereo process calls of one sample each, in turn (the engine's use: the angle
  // wraps after every sample). While the switch is settled on, nothing glides and the rings are
  // full, the rest of the call runs in one loop per mode, the block's sines first; a change from
  // another thread meanwhile is taken at the next call. Audio thread.
  void processSamples(double* left, double* right, int n);

  crn::Relaxed<bool> on;
  crn::Relaxed<int> mode;
  crn::Relaxed<double> rate;
  crn::Relaxed<double> depth;
  crn::Relaxed<double> mix;
  crn::Relaxed<double> delay;
  SoftBypass bypass;
  int writeIndex;  // 0..32767, shared by both rings
  double lineLeft[kLineSize];
  double lineRight[kLineSize];
  double theta;  // modulation angle, radians, 0..2 pi between blocks
  double phasePi, phaseHalfPi, phaseThreeHalfPi;
  crn::Relaxed<double> k;  // 1 - 0.001^(1 / (0.06 fs))
  crn::Relaxed<double> fs;
  // Smoothed values: modulation amplitude (samples), phase increment (radians per sample), mix,
  // dry gain, base delay (samples).
  double A, w, smoothedMix, dryGain, D;
  crn::Relaxed<double> targetA, targetW, targetMix, targetD;
  double c[5];  // voice gains: left at theta, left at theta + 3pi/2, right at theta, + pi, + pi/2
  crn::Relaxed<double> targetC[5];
  double twoPi;
  crn::ChangeFlag changed;
  bool smoothing;

 private:
  bool begin();
  void glide();
  // One sample of the stereo process, between senddry and the bypass mix.
  void step(double& left, double& right);
  void write(double l, double r);
  double read(const double* line, int age) const;
  struct Sines {
    double s0, s90, s180, s270;
  };
  Sines sines() const;
  // Interpolated read at the delay D + A (1 + sine).
  double tap(const double* line, double sine) const;
  void wrapTheta();
  // After begin: the rest of a processSamples call may run settled.
  bool settled() const;
  template <int Mode>
  void processSettled(double* left, double* right, int n);

  crn::ChangeFlag clear_;         // posted by a switch-on
  int filled_;                    // samples written since the rings were emptied, up to 32768
  crn::Relaxed<int> targetMode_;  // the mode the target voice gains belong to
  int settledMode_;
};
