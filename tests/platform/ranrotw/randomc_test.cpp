#include "platform/ranrotw/randomc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

TEST(TRanrotWGenerator, SameSeedSameSequenceOtherSeedOther) {
  TRanrotWGenerator a(1), b(1), c(2);
  int differ = 0;
  for (int i = 0; i < 10000; ++i) {
    const long double x = a.Random();
    ASSERT_EQ(x, b.Random());
    if (x != c.Random()) ++differ;
  }
  EXPECT_GT(differ, 9990);
  a.RandomInit(1);
  TRanrotWGenerator fresh(1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.Random(), fresh.Random());
}

TEST(TRanrotWGenerator, UniformInHalfOpenUnitInterval) {
  TRanrotWGenerator g(12345);
  constexpr int kBins = 64, kDraws = 640000;
  std::vector<int> bins(kBins, 0);
  long double sum = 0;
  for (int i = 0; i < kDraws; ++i) {
    const long double r = g.Random();
    ASSERT_GE(r, 0.0L);
    ASSERT_LT(r, 1.0L);
    sum += r;
    ++bins[static_cast<int>(r * kBins)];
  }
  EXPECT_NEAR(static_cast<double>(sum / kDraws), 0.5, 0.002);
  // Chi-square with 63 degrees of freedom: the 99.9% point is about 103.
  const double expected = static_cast<double>(kDraws) / kBins;
  double chi2 = 0;
  for (int n : bins) chi2 += (n - expected) * (n - expected) / expected;
  EXPECT_LT(chi2, 103.0);
}

TEST(TRanrotWGenerator, SuccessiveValuesAreUncorrelated) {
  TRanrotWGenerator g(7);
  double prev = static_cast<double>(g.Random()) - 0.5, acc = 0, var = 0;
  constexpr int kDraws = 200000;
  for (int i = 0; i < kDraws; ++i) {
    const double x = static_cast<double>(g.Random()) - 0.5;
    acc += x * prev;
    var += x * x;
    prev = x;
  }
  EXPECT_LT(std::abs(acc / var), 0.01);
}

// The block form gives the words one call each would, in blocks of every length around the lag
// table's 17 (the read and write positions wrap inside and across blocks), with single calls
// in between.
TEST(TRanrotWGenerator, BlocksOfWordsFollowTheSingleCalls) {
  TRanrotWGenerator a(1), b(1);
  std::vector<std::uint64_t> words(300);
  for (int n : {0, 1, 2, 9, 10, 16, 17, 18, 33, 64, 300, 5}) {
    b.BRandom(words.data(), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(words[i], a.BRandom()) << "block " << n << ", word " << i;
    ASSERT_EQ(a.BRandom(), b.BRandom()) << "after the block of " << n;
  }
}
