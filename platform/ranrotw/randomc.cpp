#include "platform/ranrotw/randomc.h"

#include <cmath>
#include <limits>

namespace {
inline std::uint32_t rotl(std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
}  // namespace

TRanrotWGenerator::TRanrotWGenerator(unsigned long seed) { RandomInit(seed); }

void TRanrotWGenerator::RandomInit(unsigned long seed) {
  // Fill the lag table from the seed with a simple multiplicative sequence, then let the
  // generator run a few cycles so that the table no longer resembles the seeding.
  std::uint32_t s = static_cast<std::uint32_t>(seed);
  for (int i = 0; i < KK; ++i) {
    s = s * 2891336453u + 1u;
    lo_[i] = s;
    s = s * 2891336453u + 1u;
    hi_[i] = ~s;
  }
  p1_ = 0;
  p2_ = JJ;
  for (int i = 0; i < 9 * KK; ++i) BRandom();
}

std::uint64_t TRanrotWGenerator::BRandom() {
  // y_n = rotl(z_{n-j}, R3) + rotl(y_{n-k}, R1); z_n = rotl(y_{n-j}, R4) + rotl(z_{n-k}, R2)
  const std::uint32_t y = rotl(hi_[p2_], R3) + rotl(lo_[p1_], R1);
  const std::uint32_t z = rotl(lo_[p2_], R4) + rotl(hi_[p1_], R2);
  lo_[p1_] = y;
  hi_[p1_] = z;
  if (--p1_ < 0) p1_ = KK - 1;
  if (--p2_ < 0) p2_ = KK - 1;
  return (static_cast<std::uint64_t>(z) << 32) | y;
}

void TRanrotWGenerator::BRandom(std::uint64_t* out, int n) {
  int p1 = p1_, p2 = p2_;
  for (int i = 0; i < n; ++i) {
    const std::uint32_t y = rotl(hi_[p2], R3) + rotl(lo_[p1], R1);
    const std::uint32_t z = rotl(lo_[p2], R4) + rotl(hi_[p1], R2);
    lo_[p1] = y;
    hi_[p1] = z;
    if (--p1 < 0) p1 = KK - 1;
    if (--p2 < 0) p2 = KK - 1;
    out[i] = (static_cast<std::uint64_t>(z) << 32) | y;
  }
  p1_ = p1;
  p2_ = p2;
}

long double TRanrotWGenerator::Random() {
  // Keep only as many bits as long double's mantissa holds, so the conversion is exact and the
  // largest value is 1 - 2^-digits.
  constexpr int digits = std::numeric_limits<long double>::digits < 64
                             ? std::numeric_limits<long double>::digits
                             : 64;
  constexpr long double scale = 1.0L / static_cast<long double>(std::uint64_t{1} << (digits - 1)) / 2.0L;
  const std::uint64_t bits = BRandom() >> (64 - digits);
  return static_cast<long double>(bits) * scale;  // exact: a power of two
}
