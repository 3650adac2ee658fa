#include "dsp/StereoSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "platform/ranrotw/randomc.h"

TEST(Mapping, PositionBands) {
  struct Case {
    double x;
    int n;
    int p;
  };
  const Case cases[] = {
      {0.25, 3, 2}, {0.2499, 3, 1}, {0.75, 3, 3},   {0.7499, 3, 2}, {0.5, 2, 2},   {0.4999, 2, 1},
      {0.0, 2, 1},  {1.0, 2, 2},    {0.0, 22, 1},   {1.0, 22, 22},  {-0.3, 3, 0},  {1.3, 3, 4},
      {0.5 / 21, 22, 2}, {20.5 / 21, 22, 22}, {0.5, 18, 10},
  };
  for (const Case& c : cases) EXPECT_EQ(position(c.x, c.n), c.p) << c.x << " of " << c.n;
  for (int n = 2; n <= 30; ++n) {
    EXPECT_EQ(position(0.0, n), 1);
    EXPECT_EQ(position(1.0, n), n);
    for (int p = 1; p <= n; ++p) EXPECT_EQ(position(iposition(p, n), n), p);
  }
}

TEST(Mapping, PositionOfNanAndHugeValuesIsDefined) {
  EXPECT_EQ(position(std::numeric_limits<double>::quiet_NaN(), 3), 0);
  EXPECT_LE(position(-1e300, 22), 0);
  EXPECT_GT(position(1e300, 22), 22);
  EXPECT_LE(position(-std::numeric_limits<double>::infinity(), 3), 0);
  EXPECT_GT(position(std::numeric_limits<double>::infinity(), 3), 3);
}

TEST(Mapping, RangesAndInverses) {
  EXPECT_EQ(limitrange(-0.5, 2, 7), 2);
  EXPECT_EQ(limitrange(2, 2, 7), 7);
  EXPECT_TRUE(std::isnan(limitrange(std::nan(""), 2, 7)));
  EXPECT_DOUBLE_EQ(range(1.5, 0, 100), 150);
  EXPECT_DOUBLE_EQ(irange(range(0.3, 5, 9), 5, 9), 0.3);
  EXPECT_NEAR(rangeLog(0.5, 0.5, 10), std::sqrt(5.0), 1e-12);
  EXPECT_NEAR(rangeLog(0, 20, 20000), 20, 1e-9);
  EXPECT_NEAR(rangeLog(1, 20, 20000), 20000, 1e-9);
  EXPECT_NEAR(irangeLog(rangeLog(0.37, 20, 20000), 20, 20000), 0.37, 1e-12);
  EXPECT_NEAR(rangeDb(0.5, -12, 3), 0.5956621435, 1e-10);
  EXPECT_NEAR(fromDb(3), 1.4125375446, 1e-10);
  EXPECT_NEAR(toDb(fromDb(-7.5)), -7.5, 1e-12);
  for (double x : {0.0, 0.2, 0.5, 0.9, 1.0})
    EXPECT_NEAR(irangeDb(rangeDb(x, -40, 6), -40, 6), x, 1e-12);
}

TEST(StereoSample, Constructors) {
  const StereoSample z, m(0.5), p(0.25, -1);
  EXPECT_EQ(z.left, 0);
  EXPECT_EQ(z.right, 0);
  EXPECT_EQ(m.left, 0.5);
  EXPECT_EQ(m.right, 0.5);
  EXPECT_EQ(p.left, 0.25);
  EXPECT_EQ(p.right, -1);
}

TEST(WhiteNoise, SameSequenceEveryInstanceWithinAmplitude) {
  WhiteNoise a;
  for (int i = 0; i < 1000; ++i) a.Output();
  WhiteNoise b, c;
  double sum = 0, sq = 0;
  constexpr int kN = 200000;
  for (int i = 0; i < kN; ++i) {
    const double x = b.Output();
    ASSERT_EQ(x, c.Output());
    ASSERT_GE(x, -1.0);
    ASSERT_LT(x, 1.0);
    sum += x;
    sq += x * x;
  }
  EXPECT_NEAR(sum / kN, 0.0, 0.01);
  EXPECT_NEAR(sq / kN, 1.0 / 3.0, 0.005);  // variance of uniform on [-1, 1)
  EXPECT_EQ(b.amplitude, 1.0);
}

// Each sample is amplitude x 2 x (r - 0.5) of the next value r of a generator seeded with 1,
// formed in the generator's precision and rounded once.
TEST(WhiteNoise, SpansTwiceTheAmplitudeAroundZero) {
  for (const double amplitude : {1.0, 1e-10, 0.25}) {
    WhiteNoise w;
    w.amplitude = amplitude;
    TRanrotWGenerator g(1);
    for (int i = 0; i < 10000; ++i) {
      const long double r = g.Random();
      ASSERT_EQ(w.Output(), static_cast<double>(static_cast<long double>(amplitude) * 2.0L * (r - 0.5L)))
          << amplitude << " sample " << i;
    }
  }
}

// The block form gives the samples of single calls, over block lengths below, at and beyond its
// inner batch of 64, at amplitude 1 and at another amplitude.
TEST(WhiteNoise, BlocksFollowTheSingleCalls) {
  for (const double amplitude : {1.0, 0.25}) {
    WhiteNoise a, b;
    a.amplitude = b.amplitude = amplitude;
    std::vector<double> y(500);
    for (int n : {0, 1, 63, 64, 65, 17, 500, 128, 3}) {
      b.process(y.data(), n);
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(y[i], a.Output()) << amplitude << ", block " << n << ", sample " << i;
    }
    EXPECT_EQ(a.Output(), b.Output());
  }
}

// The extended-precision sample for raw generator bits, as Random and the sample's formula
// read them: r keeps the top bits that long double holds (at most 64) as a fraction of 1.
double extendedNoise(std::uint64_t raw) {
  constexpr int digits = std::min(std::numeric_limits<long double>::digits, 64);
  const long double r =
      std::ldexp(static_cast<long double>(raw >> (64 - digits)), -digits);
  return static_cast<double>(1.0L * 2.0L * (r - 0.5L));
}

// The double-only form of the amplitude-1 sample equals the extended-precision one for every
// kind of raw word: the generator's own sequence, random words, and words at the rounding
// boundaries of the conversion (the bits below double's 53 at, just below and just above half
// a unit, with either last kept bit) across the whole range, both signs and zero.
TEST(WhiteNoise, UnitNoiseEqualsTheExtendedPrecisionSample) {
  TRanrotWGenerator g(1);
  for (int i = 0; i < 4000000; ++i) {
    const std::uint64_t raw = g.BRandom();
    ASSERT_EQ(crn::unitNoise(raw), extendedNoise(raw)) << "generator word " << i;
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 4000000; ++i) {
    const std::uint64_t raw = rng();
    ASSERT_EQ(crn::unitNoise(raw), extendedNoise(raw)) << std::hex << raw;
  }
  // d = raw - 2^63 with its leading one at bit p; from p = 53 on the conversion rounds at bit
  // p - 53: the kept last bit, the half bit and the bits below it (none, the lowest, all) set
  // in every combination, with a fixed pattern between.
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  for (int p = 0; p < 63; ++p)
    for (int kept = 0; kept < 2; ++kept)
      for (int half = 0; half < 2; ++half)
        for (int sticky = 0; sticky < 3; ++sticky) {
          std::uint64_t d = std::uint64_t{1} << p;
          if (p >= 53) {
            const int r = p - 53;
            d |= 0x5555555555555555u & ~((std::uint64_t{4} << r) - 1) & (d - 1);
            d |= static_cast<std::uint64_t>(kept) << (r + 1) | static_cast<std::uint64_t>(half) << r;
            if (r > 0) d |= sticky == 1 ? 1 : sticky == 2 ? (std::uint64_t{1} << r) - 1 : 0;
          }
          for (const std::uint64_t raw : {kHalf + d, kHalf - d})
            ASSERT_EQ(crn::unitNoise(raw), extendedNoise(raw))
                << std::hex << raw << std::dec << " p " << p << " kept " << kept << " half "
                << half << " sticky " << sticky;
        }
  EXPECT_EQ(crn::unitNoise(0x8000000000000000u), 0.0);
  EXPECT_FALSE(std::signbit(crn::unitNoise(0x8000000000000000u)));
  EXPECT_EQ(crn::unitNoise(0), -1.0);
  // 1 - 2^-63 is nearer to 1 than to the double below it: the top 2^9 words give exactly 1.
  EXPECT_EQ(crn::unitNoise(~std::uint64_t{0}), 1.0);
  EXPECT_LT(crn::unitNoise(~std::uint64_t{0} - 1023), 1.0);
}
