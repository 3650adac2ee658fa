// Keeping denormals out without a flush-to-zero mode.
//
// denormal: the idiom of designed coefficients, smoothed values and the recursive state the
// stages name. Adding and removing 1e-10 rounds a value below about 6e-27 to zero; a slowly
// decaying state can come to rest on a small normal value above that (about 1e-25), which costs
// nothing.
//
// flushTiny: for the signal history of the filter sections and other decaying state that is
// stored as computed. A value below 1e-30 in magnitude becomes exactly 0, every other value
// (NaN included) passes bit for bit, so a decay ends at 0 and normal signals are untouched.
#pragma once

#include <cmath>

namespace crn {

inline double denormal(double v) { return (v + 1e-10) - 1e-10; }

inline double flushTiny(double v) {
  if (std::fabs(v) < 1e-30) [[unlikely]] {
    // Keeps this a predicted branch: a branch-free select would lengthen every recursion's
    // sample-to-sample dependency chain by its latency.
    asm volatile("");
    return 0.0;
  }
  return v;
}

}  // namespace crn
