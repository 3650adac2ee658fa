// Feedback gain stages: a tube stage whose gain is lower at low frequencies. A DistortionCurve
// amplifies the input minus a first-order low-pass of the stage's own output, so that for small
// signals the transfer function is g (s + W) / (s + W/G): g G at DC, g at high frequencies
// (G = 10^(lowGain/20)); the curve sets the large-signal behaviour. The output carries a sign,
// so a negative gain inverts the stage.
//
// GainStage steps the loop by fourth-order Runge-Kutta (five curve evaluations per sample), with
// its pole at `frequency` and its zero at frequency G. TrapezoidalGainStage takes one trapezoidal
// step per sample, solved in closed form on whichever curve branch the solution lies, with its
// zero at `frequency` and its pole at frequency / G.
//
// Defaults are for 176400 Hz (four times 44100). Plain values without threads of their own: the
// owner calls setters and the per-sample operations from one thread. State is never reset by a
// setter.
//
// Values the loop cannot use are met with defined results: a gain of 0 gives a stage without
// feedback (output curve(0)); a sample rate that is not positive and finite is not used, the
// steps keep the last usable rate.
//
// GainStage's state takes the denormal idiom; TrapezoidalGainStage's becomes 0 below 1e-30, so in
// silence both stay out of denormals.
#pragma once

#include "dsp/DistortionCurve.h"

class GainStage {
 public:
  GainStage();
  // Signed stage gain: a negative value sets sign -1 and stores the magnitude.
  void SetGain(double gain);
  // lowGain in dB relative to the gain (normally below 0), frequency in Hz, fs in Hz.
  void SetLowGain(double lowGain);
  void SetFrequency(double frequency);
  void SetFs(double fs);
  // The curve's bias (-1 < offset < 1), clipping (0..1) and symmetry (-1..1).
  void SetOffset(double offset);
  void SetClipping(double clipping);
  void SetSymmetry(double symmetry);
  // Clipping 0.9, symmetry 0, then the signed gain, offset, lowGain and frequency.
  void SetParameters(double gain, double offset, double lowGain, double frequency);
  void Update();

  // The curve's output for input x and loop state v, before the sign.
  double Output(double x, double v) const { return curve.Output(gain * (x - feedback * v)); }
  // The loop's derivative per unit of loop rate.
  double dvfb(double x, double v) const { return Output(x, v) - v; }
  // The stage without its loop; the state is untouched.
  double StaticOutput(double x) const { return sign * Output(x, 0.0); }
  // One sample with the loop; advances the state.
  double DynamicOutput(double x);

  DistortionCurve curve;
  double gain;
  double lowGain;
  double frequency;
  double fs;
  double sign;
  double feedback;
  double state;
  double loopRate;
  double halfStep;
  double fullStep;
  double oneThird;

 private:
  double rate_;  // last positive, finite fs; the steps use it
};

class TrapezoidalGainStage {
 public:
  TrapezoidalGainStage();
  // Signed stage gain, as GainStage::SetGain but without the denormal idiom.
  void SetGain(double gain);
  void SetOffset(double offset);
  void SetClipping(double clipping);
  void SetSymmetry(double symmetry);
  // lowGain in dB, below 0 for a loop; at or above 0 dB the stage runs without feedback (flat
  // gain g), since the closed-form step needs a positive loop gain.
  void SetLowGain(double lowGain);
  void SetFrequency(double frequency);
  void SetFs(double fs);
  void SetParameters(double gain, double offset, double lowGain, double frequency);
  // Recomputes the curve coefficients, the feedback coefficient and the step constants.
  void Update();

  // sign (curve(g x) - offset); the state is untouched.
  double StaticOutput(double x) const { return sign * curveOutput(gain * x); }
  // One trapezoidal step of the loop; returns the signed output.
  double DynamicOutput(double x);

  double gain;
  double offset;
  double clipping;
  double symmetry;
  double lowGain;
  double frequency;
  double fs;
  double sign;
  double feedback;
  // The curve after its bias shift.
  double lowerKnee, upperKnee, lowerNumerator, lowerDenominator, upperNumerator, upperDenominator,
      curveOffset;
  double state;
  double output;  // last curve output, before the sign

 private:
  // The three-branch curve minus the bias, for curve input u.
  double curveOutput(double u) const {
    return crn::curveValue(u, lowerKnee, upperKnee, lowerNumerator, lowerDenominator,
                           upperNumerator, upperDenominator, curveOffset) -
           offset;
  }

  // Step constants: products of the step formulas that depend on no sample.
  double rate_;        // last positive, finite fs
  bool loop_;          // a g > 0: the closed-form solution applies
  double c_, r_;       // c = w / (1 + w), r = (1 - w) / (1 + w), w = pi f / fs
  double A_;           // a g
  double invA_;        // 1 / a
  double lowerTest_;   // c (L + K - b)
  double upperTest_;   // c (U + K - b)
  double lowerKneeAg_; // L / (a g)
  double upperKneeAg_; // U / (a g)
  double sM_, sX_, s0_;  // straight segment: 1/(1 + A c), g c/(1 + A c), c (K - b)/(1 + A c)
  double lowerB0_;     // Q + A c (b + 1)
  double upperB0_;     // -S + A c (b - 1)
  double cb_;          // c b
  double cg_;          // c g
  double cP_, cR_;     // c P, c R
  double fourA_;       // 4 A
  double halfInvA_;    // 1 / (2 A)
};
