// RANROT-W pseudo-random generator: a lagged Fibonacci generator on pairs of 32-bit words whose
// terms are bit-rotated before they are added. Deterministic for a given seed.
#pragma once

#include <cstdint>

class TRanrotWGenerator {
 public:
  explicit TRanrotWGenerator(unsigned long seed);
  // Seeds the generator again; the sequence restarts.
  void RandomInit(unsigned long seed);
  // Uniform in [0, 1), in extended precision. Never returns 1.0, whatever the width of long double.
  long double Random();
  // The next 64 raw bits.
  std::uint64_t BRandom();
  // The next n words of raw bits, as n calls of BRandom give them.
  void BRandom(std::uint64_t* out, int n);

 private:
  enum { KK = 17, JJ = 10, R1 = 5, R2 = 3, R3 = 19, R4 = 27 };
  std::uint32_t lo_[KK];
  std::uint32_t hi_[KK];
  int p1_;  // index of the term KK steps back (also where the new term goes)
  int p2_;  // index of the term JJ steps back
};
