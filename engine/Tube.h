// One triode gain stage: input gain, a saturating transfer curve with settable hardness,
// asymmetry and operating point, removal of that operating point, optional inversion, and an
// optional low-frequency feedback path (a cathode-bypass-like shelf) solved in closed form.
#pragma once

#include <cmath>

#include "dsp/ChangeFlag.h"
#include "dsp/DistortionCurve.h"
#include "dsp/SoftBypass.h"

// The settings of a Tube, in SetParameter index order.
struct TubeParameters {
  bool on = true;           // 0: drives the SoftBypass
  double gain = 50;         // 1: input gain magnitude; a negative value sets invert
  bool invert = true;       // 2: output sign inverted
  double hardness = 0.9;    // 3: 0..1, half-width of the curve's linear part (1: hard clip)
  double asymmetry = 0;     // 4: -1..1, moves the linear part off centre
  double bias = 0;          // 5: (-1, 1), operating point on the output axis
  bool feedback = true;     // 6: low-frequency feedback path in use
  double level = -6;        // 7: < 0 dB, gain below the cutoff relative to the gain above it
  double cutoff = 1000;     // 8: (0, fs/2) Hz, corner of the feedback low-pass
};

// Setters and SetFs may be called from any thread; process, Update and Function belong to the
// audio thread. A change is designed into the unheard bank at the next block and faded in:
// the old response alone for 1 ms, then a linear 20 ms crossfade. Nothing allocates after
// construction while the block length stays 1.
class Tube {
 public:
  Tube();

  // SetParameter and GetParameter indices: TubeParameters order, then kGainDb, the gain in dB
  // (never sets invert).
  enum Setting : int {
    kOn, kGain, kInvert, kHardness, kAsymmetry, kBias, kFeedback, kLevel, kCutoff, kGainDb
  };
  // Out-of-range, unchanged and non-finite values are ignored.
  void SetParameter(int index, double x);
  double GetParameter(int index) const;
  void SetParameters(const TubeParameters& p);
  TubeParameters GetParameters() const;
  // Ignored unless fs is finite, above 0 and new. Lowers a cutoff at or above 0.5 fs to 0.499 fs.
  void SetFs(double fs);
  // Designs the active bank from the current settings, with zero history.
  void Update();
  // Mono block in place.
  void process(double* x, int n);
  // Static output for one input value with the current settings, the feedback path ignored.
  double Function(double x) const;
  // Audio thread, at the start of a block that a caller runs sample by sample through
  // runActive: does what process does before its first sample (a pending change is taken and
  // its fade starts) and tells whether process would then give runActive's output for every
  // sample of the block: switched on, no on/off ramp, no fade. When false, the caller runs
  // process instead.
  bool settle();
  // One sample of the active bank, as process gives it while settle() holds.
  [[gnu::always_inline]] double runActive(double x) { return runBank(activeBank, x); }
  // runActive for an active bank whose feedback path and inversion are known to be Feedback and
  // Invert (activeIs(Feedback, Invert) holds): the same output without testing them each sample.
  template <bool Feedback, bool Invert>
  [[gnu::always_inline]] double runActiveAs(double x) {
    return runBank<Feedback ? 1 : 0, Invert ? 1 : 0>(activeBank, x);
  }
  // Whether the active bank runs with the feedback path in use or not, as given, with a nonzero
  // weight G w where it is in use, and with the given inversion.
  bool activeIs(bool withFeedback, bool inverted) const {
    const int b = activeBank;
    return bankFeedback[b] == withFeedback && bankInvert[b] == inverted &&
           (!withFeedback || Gw[b] != 0);
  }

  // Settings, laid out as TubeParameters.
  crn::Relaxed<bool> on;
  crn::Relaxed<double> gain;
  crn::Relaxed<bool> invert;
  crn::Relaxed<double> hardness;
  crn::Relaxed<double> asymmetry;
  crn::Relaxed<double> bias;
  crn::Relaxed<bool> feedback;
  crn::Relaxed<double> level;
  crn::Relaxed<double> cutoff;

  // Settings frozen into each bank when it was designed.
  bool bankInvert[2];
  bool bankFeedback[2];
  double bankGain[2];
  double bankBias[2];
  double w[2];  // feedback weight (1/v - 1)/G

  crn::Relaxed<double> fs;

  // Per bank: the biased curve fb(z) = (z + r)/(e - z) below kL, (z - s)/(z + f) above kH,
  // z + D between.
  double kL[2], kH[2], r[2], e[2], s[2], f[2], D[2];
  // Per bank history of the feedback loop: low-passed output V and output y (before inversion).
  double Vprev[2], V[2], yprev[2], y[2];
  // Per bank caches of the feedback solution.
  double alpha[2], beta[2];
  double lowThreshold[2], highThreshold[2];  // beta (k + D - bias)
  double lowKneeInput[2], highKneeInput[2];  // k / G
  double invW[2];                            // 1 / w
  double Gw[2];                              // G w
  double invTwoGw[2];                        // 1 / (2 G w)

  crn::Relaxed<double> fadeStep;  // 1 / (0.02 fs)
  double fadePosition;
  int activeBank, spareBank;
  bool fading;
  crn::ChangeFlag changed;
  SoftBypass bypass;

 private:
  [[gnu::always_inline]] double curve(int bank, double z) const {
    return crn::curveValue(z, kL[bank], kH[bank], r[bank], e[bank], s[bank], f[bank], D[bank]);
  }
  // Feedback and Invert: 1 or 0 where the bank's setting is known to be on or off (and, with
  // the feedback path, G w nonzero), -1 where it is read from the bank.
  template <int Feedback = -1, int Invert = -1>
  [[gnu::always_inline]] double runBank(int bank, double x);
};

// Solves z = G (x - w V), y = fb(z) - bias, V = X + beta y with X = alpha V[n-1] + beta y[n-1].
// phi(V) = V - X - beta (fb(G (x - w V)) - bias) grows with V, so its sign at the two knees
// tells which branch of fb holds the root; on a rational branch the equation is a quadratic
// in V whose root in that branch is taken.
template <int Feedback, int Invert>
inline double Tube::runBank(int b, double x) {
  const double G = bankGain[b];
  const double bs = bankBias[b];
  double out;
  if (Feedback < 0 ? !bankFeedback[b] : Feedback == 0) {
    out = curve(b, G * x) - bs;
  } else {
    const double X = alpha[b] * V[b] + beta[b] * y[b];
    const double be = beta[b];
    const double gw = Gw[b];
    const double Gx = G * x;
    const bool weighted = Feedback < 0 ? gw != 0 : true;
    double Vn;
    if (weighted && X + lowThreshold[b] > (x - lowKneeInput[b]) * invW[b]) {
      const double P = e[b] - Gx - gw * X + gw * be * (bs + 1);
      const double Q = (bs * be - X) * (e[b] - Gx) - be * (Gx + r[b]);
      Vn = (std::sqrt(P * P - 4 * gw * Q) - P) * invTwoGw[b];
    } else if (weighted && X + highThreshold[b] < (x - highKneeInput[b]) * invW[b]) {
      const double P = -(Gx + f[b] + gw * X - gw * be * (bs - 1));
      const double Q = -(bs * be - X) * (Gx + f[b]) + be * Gx - be * s[b];
      Vn = -(P + std::sqrt(P * P - 4 * gw * Q)) * invTwoGw[b];
    } else {
      Vn = (X + be * Gx + be * (D[b] - bs)) / (1 + gw * be);
    }
    out = curve(b, G * (x - w[b] * Vn)) - bs;
    Vprev[b] = V[b];
    V[b] = Vn;
    yprev[b] = y[b];
    y[b] = out;
  }
  return (Invert < 0 ? bankInvert[b] : Invert == 1) ? -out : out;
}
