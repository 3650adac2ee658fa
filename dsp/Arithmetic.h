// The arithmetic the stages' recursions share, written once: the denormal guards, the pair of
// lanes the block forms compute in, and the biquad step.
//
// denormal: the idiom of designed coefficients, smoothed values and the recursive state the
// stages name. Adding and removing 1e-10 rounds a value below about 6e-27 to zero; a slowly
// decaying state can come to rest on a small normal value above that (about 1e-25), which costs
// nothing. The Pair form applies it to each lane.
//
// flushTiny: for the signal history of the filter sections and other decaying state that is
// stored as computed. A value below 1e-30 in magnitude becomes exactly 0, every other value
// (NaN included) passes bit for bit, so a decay ends at 0 and normal signals are untouched.
//
// Pair: two doubles in one register (SSE2 in both the 64-bit and the 32-bit build). + - * / work
// lane by lane, each lane rounded exactly as the scalar operation on its two operands would be
// (the build never fuses or reassociates), and a double operand counts as the same value in both
// lanes. So two independent recursions in the two lanes give, lane by lane, the bits each gives
// alone, provided the Pair expression keeps the scalar expression's order of operations.
#pragma once

#include <cmath>

namespace crn {

typedef double Pair __attribute__((vector_size(16)));
// Lane indices for __builtin_shuffle of two Pairs (0, 1 the first operand's, 2, 3 the second's).
typedef long long PairIndex __attribute__((vector_size(16)));

// Lanes p[0], p[1]; p needs no alignment.
inline Pair loadPair(const double* p) {
  Pair v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void storePair(double* p, Pair v) { __builtin_memcpy(p, &v, sizeof v); }
inline Pair splat(double v) { return Pair{v, v}; }

inline double denormal(double v) { return (v + 1e-10) - 1e-10; }
inline Pair denormal(Pair v) { return (v + 1e-10) - 1e-10; }

inline double flushTiny(double v) {
  if (std::fabs(v) < 1e-30) [[unlikely]] {
    // Keeps this a predicted branch: a branch-free select would lengthen every recursion's
    // sample-to-sample dependency chain by its latency.
    asm volatile("");
    return 0.0;
  }
  return v;
}

// One output of a direct form I biquad with its feedback already negated, summed in this order
// and guarded: denormal(p1 y1 + p2 y2 + q0 x + q1 x1 + q2 x2). T is double, or Pair for two
// sections side by side.
template <class T>
inline T biquad(T p1, T p2, T q0, T q1, T q2, T x, T x1, T x2, T y1, T y2) {
  return denormal(p1 * y1 + p2 * y2 + q0 * x + q1 * x1 + q2 * x2);
}

// biquad, then the history moves on by one sample: y2 = y1, y1 = y, x2 = x1, x1 = x.
template <class T>
inline T biquadStep(T p1, T p2, T q0, T q1, T q2, T x, T& x1, T& x2, T& y1, T& y2) {
  const T y = biquad(p1, p2, q0, q1, q2, x, x1, x2, y1, y2);
  y2 = y1;
  y1 = y;
  x2 = x1;
  x1 = x;
  return y;
}

}  // namespace crn
