// Parameter mapping from normalised 0..1 values to physical quantities and back, the engine's
// per-sample stereo result and the white-noise source. Stateless and allocation-free except
// WhiteNoise's construction.
#pragma once

#include <cstdint>

class TRanrotWGenerator;

// lo + c (hi - lo) with c = x clamped to 0..1. A NaN x gives NaN.
double limitrange(double x, double lo, double hi);
// lo + (hi - lo) x, not clamped.
double range(double x, double lo, double hi);
// Inverse of range; needs lo != hi.
double irange(double y, double lo, double hi);
// 10^(dB/20).
double fromDb(double dB);
// 20 log10(g); needs g > 0.
double toDb(double g);
// Decodes x into one of n positions 1..n: floor((n - 1) x + 0.5) + 1. Below 0 gives 0 or less,
// above 1 more than n; a NaN x gives 0. Callers that index a table with the result bound it.
int position(double x, int n);
// Centre of position p's band: (p - 1)/(n - 1); needs n >= 2.
double iposition(double p, int n);
// Logarithmic sweep lo..hi; needs lo, hi > 0.
double rangeLog(double x, double lo, double hi);
// A level swept linearly in dB from loDb to hiDb, as a linear factor.
double rangeDb(double x, double loDb, double hiDb);
// Inverse of rangeLog.
double irangeLog(double y, double lo, double hi);
// Inverse of rangeDb; g is a linear factor.
double irangeDb(double g, double loDb, double hiDb);

namespace crn {

// A value from outside (host, saved state, editor) held to 0..1: below 0 and NaN give 0, above 1
// gives 1.
inline double bounded(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

// WhiteNoise's sample at amplitude 1 from the generator's next 64 raw bits: 2 (r - 0.5) for the
// r that Random forms from them, rounded to double once, as the extended-precision expression
// rounds it. Pure integer and double arithmetic.
double unitNoise(std::uint64_t raw);

}  // namespace crn

struct StereoSample {
  double left;
  double right;

  StereoSample() : left(0.0), right(0.0) {}
  StereoSample(double x) : left(x), right(x) {}  // NOLINT: a mono value fills both sides
  StereoSample(double l, double r) : left(l), right(r) {}
};

// Uniform noise in [-amplitude, amplitude]; every instance gives the same sequence (seed 1).
// (The rounding to double takes the top 2^-55 of the generator's range to amplitude itself.)
class WhiteNoise {
 public:
  WhiteNoise();
  ~WhiteNoise();
  WhiteNoise(const WhiteNoise&) = delete;
  WhiteNoise& operator=(const WhiteNoise&) = delete;

  // One sample; audio thread, no allocation.
  double Output();
  // The next n samples, as n calls of Output give them; audio thread, no allocation.
  void process(double* out, int n);

  double amplitude;

 private:
  TRanrotWGenerator* generator;
};
