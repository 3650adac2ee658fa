// Tremolo: multiplies the signal by a slow periodic gain between 1 - depth and 1, produced by a
// function generator whose shape blends from sine through triangle to a near-square trapezoid.
// Rate, depth, shape and the stereo phase offset glide (30 ms to one thousandth).
#pragma once

#include "dsp/ChangeFlag.h"
#include "dsp/SoftBypass.h"

// A periodic wave A w(t) + O. w blends sine (S = 0), triangle (S = 0.5) and square (S = 1);
// the duty cycle D is the share of the period given to the rising part (for the square, to the
// +1 half). Times in seconds. No argument checks: callers keep fs > 0, f >= 0, 0 < D < 1 and
// S <= 1. Not thread-safe: one thread uses it.
class FunctionGenerator {
 public:
  FunctionGenerator();

  void SetAmplitude(double a);
  void SetOffset(double o);
  // Hz; 0 stops the wave (the output is then the offset). A new frequency keeps the position's
  // share of the period, so the wave continues without a phase jump.
  void SetFrequency(double f);
  void SetDutyCycle(double d);
  void SetWaveShape(double s);
  // Offset of the (second) output in periods.
  void SetPhase(double p);
  void SetFs(double fs);
  // The next Output evaluates the wave at its start.
  void Reset();
  // Wave value at time x (s) within or beyond the period.
  double Function(double x) const;
  // Advances one sample; stores and returns the wave at the position plus the phase offset.
  double Output(double* out);
  // Advances one sample; out without and out2 with the phase offset.
  void Output(double* out, double* out2);
  // Recomputes the period and the segment breakpoints.
  void Update();

  double amplitude;
  double offset;
  double frequency;
  double phase;
  double dutyCycle;
  double waveShape;
  double fs;
  double position;   // t, 0 <= t < T
  double phaseTime;  // phase * T
  double timeStep;   // 1 / fs
  double period;     // 1 / f, or 1 when f is 0
  double t1, t2, t3, t4;
  double risingSlope;
  double fallingSlope;
  double fallingIntercept;
  double risingIntercept;
  double quarterTurn;  // pi / 2
  double blend;        // 2 S
  double oneMinusBlend;

 private:
  double wrap(double x) const;
  void advance();
};

struct TremoloParameters {
  bool on;
  int phaseMode;  // 0 both channels in phase, 1 the second channel half a period later
  double rate;    // Hz, > 0
  double depth;   // 0..1
  double shape;   // 0..1 (0 sine, 0.5/0.95 triangle, 1 a trapezoid with 0.1 T edges)
};

// Setters and SetFs may be called from any thread; process belongs to the audio thread and
// allocates nothing while the block length stays the same.
class Tremolo {
 public:
  Tremolo();

  // SetParameter and GetParameter indices, in TremoloParameters order.
  enum Setting : int { kOn, kPhaseMode, kRate, kDepth, kShape };
  // kOn (>= 0.5), kPhaseMode (rounded, 0 or 1), kRate Hz (finite, > 0), kDepth 0..1, kShape
  // 0..1. Unchanged, out-of-range and NaN values are ignored.
  void SetParameter(int index, double value);
  double GetParameter(int index) const;
  void SetParameters(TremoloParameters p);
  TremoloParameters GetParameters() const;
  // Ignored unless fs is finite, above 0 and new.
  void SetFs(double fs);
  // Mono block in place.
  void process(double* x, int n);
  // Stereo block in place; the right gain is offset by the smoothed phase.
  void process(double* left, double* right, int n);
  // Audio thread: whether process over the next block gives what one-sample calls would: not
  // while ramping toward off, where they stop the tremolo at the sample the ramp ends and the
  // block form at the start of the block after it.
  bool blockFormHolds() const { return !bypass.fadingOut(); }

  // Targets, laid out as TremoloParameters.
  crn::Relaxed<bool> on;
  crn::Relaxed<int> phaseMode;
  crn::Relaxed<double> rate;
  crn::Relaxed<double> depth;
  crn::Relaxed<double> shape;
  FunctionGenerator oscillator;  // audio thread
  double smoothedRate;
  double smoothedDepth;
  double smoothedShape;
  double smoothedPhase;  // periods
  crn::Relaxed<double> k;   // 1 - 0.001^(1 / (0.03 fs))
  crn::Relaxed<double> fs;  // the oscillator takes it at the next block
  bool smoothing;
  crn::ChangeFlag changed;
  SoftBypass bypass;

 private:
  bool begin();
  void glide();
  crn::ChangeFlag fsChanged_;
};
