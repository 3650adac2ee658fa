#include "dsp/LowPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/NonInvertingOpAmp.h"

#include "tests/support/signals.h"

using crntest::sineResponse;
using crntest::toDb;

namespace {
constexpr double kRates[] = {44100, 48000, 96000, 192000};
constexpr double kPi = std::numbers::pi;

template <class F>
crntest::Processor by(F& f) {
  return [&f](double x) { return f.Output(x); };
}

// Analogue prototypes, evaluated at the prewarped frequency the bilinear transform maps f onto.
std::complex<double> prewarped(double fc, double f, double fs) {
  const double K = 2 * kPi * fc / std::tan(kPi * fc / fs);
  return {0.0, K * std::tan(kPi * f / fs)};
}
}  // namespace

TEST(FirstOrderSections, ThreeDbDownAtTheCornerAtEveryRate) {
  for (double fs : kRates) {
    for (double fc : {100.0, 1000.0, 0.3 * fs}) {
      LowPass lp;
      HighPass hp;
      lp.SetFs(fs);
      lp.SetFc(fc);
      hp.SetFs(fs);
      hp.SetFc(fc);
      EXPECT_NEAR(sineResponse(by(lp), fc, fs).gainDb(), toDb(std::sqrt(0.5)), 1e-3) << fs << " " << fc;
      EXPECT_NEAR(sineResponse(by(hp), fc, fs).gainDb(), toDb(std::sqrt(0.5)), 1e-3) << fs << " " << fc;
    }
  }
}

TEST(FirstOrderSections, MatchTheirPrewarpedPrototypes) {
  const double fs = 48000, fc = 700;
  LowPass lp;
  HighPass hp;
  LowShelf ls;
  HighShelf hs;
  lp.SetFs(fs); lp.SetFc(fc);
  hp.SetFs(fs); hp.SetFc(fc);
  ls.SetFs(fs); ls.SetFc(fc); ls.SetLevel(4.0);
  hs.SetFs(fs); hs.SetFc(fc); hs.SetLevel(0.3);
  const double W = 2 * kPi * fc;
  for (double f : {50.0, 300.0, 700.0, 2000.0, 9000.0, 20000.0}) {
    const auto s = prewarped(fc, f, fs);
    const std::complex<double> want[4] = {1.0 / (1.0 + s / W), (s / W) / (1.0 + s / W),
                                          (s + W * 4.0) / (s + W), (0.3 * s + W) / (s + W)};
    crntest::SineResponse got[4] = {sineResponse(by(lp), f, fs), sineResponse(by(hp), f, fs),
                                    sineResponse(by(ls), f, fs), sineResponse(by(hs), f, fs)};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(got[i].gainDb(), toDb(std::abs(want[i])), 2e-3) << i << " at " << f;
      EXPECT_NEAR(got[i].phase, std::arg(want[i]), 2e-3) << i << " at " << f;
    }
  }
}

TEST(FirstOrderSections, ShelvesAtTheirCorner) {
  for (double fs : kRates) {
    for (double level : {0.25, 3.0}) {
      LowShelf ls;
      HighShelf hs;
      ls.SetFs(fs); ls.SetFc(1000); ls.SetLevel(level);
      hs.SetFs(fs); hs.SetFc(1000); hs.SetLevel(level);
      const double want = std::sqrt((1 + level * level) / 2);
      EXPECT_NEAR(sineResponse(by(ls), 1000, fs).gain, want, 1e-4);
      EXPECT_NEAR(sineResponse(by(hs), 1000, fs).gain, want, 1e-4);
    }
  }
}

TEST(FirstOrderSections, DefaultsAreTwoTapAverages) {
  LowPass lp;
  HighPass hp;
  EXPECT_NEAR(lp.Output(1), 0.5, 1e-15);
  EXPECT_NEAR(lp.Output(1), 1.0, 1e-15);
  EXPECT_NEAR(hp.Output(1), 0.5, 1e-15);
  EXPECT_NEAR(hp.Output(1), 0.0, 1e-15);
}

TEST(Parametric, LevelAtCentreAndPrototype) {
  for (double fs : kRates) {
    for (double level : {0.2, 1.0, 5.0}) {
      Parametric p;
      p.SetFs(fs); p.SetF0(2500); p.SetQ(0.7); p.SetLevel(level);
      EXPECT_NEAR(sineResponse(by(p), 2500, fs).gain, level, 1e-4 * level) << fs;
    }
  }
  // Against the analogue prototype with the effective Q of a boost.
  const double fs = 44100, f0 = 800, Q = 2, L = 3, W = 2 * kPi * f0, Qe = Q * L;
  Parametric p;
  p.SetF0(f0); p.SetQ(Q); p.SetLevel(L);
  for (double f : {100.0, 600.0, 1200.0, 5000.0}) {
    const auto s = prewarped(f0, f, fs);
    const auto want = (s * s + s * W * L / Qe + W * W) / (s * s + s * W / Qe + W * W);
    const auto got = sineResponse(by(p), f, fs);
    EXPECT_NEAR(got.gainDb(), toDb(std::abs(want)), 2e-3) << f;
    EXPECT_NEAR(got.phase, std::arg(want), 2e-3) << f;
  }
}

TEST(Parametric, CutInvertsBoostAndUnitLevelPasses) {
  Parametric boost, cut, unity;
  boost.SetF0(1000); boost.SetQ(1.5); boost.SetLevel(4);
  cut.SetF0(1000); cut.SetQ(1.5); cut.SetLevel(0.25);
  unity.SetF0(3000);
  for (double f : {60.0, 700.0, 1000.0, 1500.0, 12000.0}) {
    const auto r = sineResponse([&](double x) { return cut.Output(boost.Output(x)); }, f, 44100);
    EXPECT_NEAR(r.gain, 1.0, 1e-6) << f;
  }
  for (int i = 0; i < 100; ++i) {
    const double x = std::sin(0.1 * i);
    EXPECT_NEAR(unity.Output(x), x, 1e-12);
  }
}

TEST(CoefficientGlide, TimeConstantIsTenMilliseconds) {
  for (double fs : {44100.0, 96000.0}) {
    LowShelf ls;
    ls.SetFs(fs);
    ls.SetFc(1000);
    for (int i = 0; i < 20000; ++i) ls.Output(0);
    const double start = ls.b0, target = (ls.SetLevel(3.0), ls.targetB0.load());
    const int tau = static_cast<int>(std::lround(0.01 * fs));
    for (int i = 0; i < tau; ++i) ls.Output(0);
    EXPECT_NEAR((ls.b0 - start) / (target - start), 1 - std::exp(-1.0), 1e-3) << fs;
    // Snaps exactly once within 1e-6: after ln(distance / 1e-6) time constants (13.8 for a
    // distance of 1), and stays settled.
    int n = tau;
    while (ls.gliding && n < 30 * tau) { ls.Output(0); ++n; }
    EXPECT_EQ(ls.b0, target);
    EXPECT_NEAR(static_cast<double>(n) / tau, std::log(std::abs(target - start) / 1e-6), 0.05);
  }
}

TEST(CoefficientGlide, RateChangeGlidesAndRepeatedValueSnaps) {
  LowPass lp;
  lp.SetFc(1000);
  for (int i = 0; i < 10000; ++i) lp.Output(0.0);
  const double before = lp.a1;
  lp.SetFs(48000);
  EXPECT_NEAR(lp.g, 1 - std::exp(-1.0 / 480), 1e-15);
  lp.Output(0.0);
  EXPECT_NE(lp.a1, lp.targetA1.load());
  EXPECT_NE(lp.a1, before);
  for (int i = 0; i < 10000; ++i) lp.Output(0.0);
  EXPECT_FALSE(lp.gliding);
  lp.SetFc(1000);
  lp.Output(0.0);
  EXPECT_FALSE(lp.gliding);
}

namespace {

// Blocks of random length through settle(), then section() steps and keep() while settled and
// Output while gliding, against Output for every sample; `move` changes the setting before
// the given samples (each change starts a glide of its coefficients).
template <class Section, class Move>
void expectSettledBlocksEqualOutput(const char* name, Move move) {
  Section a, b;
  const int n = 24000;
  const int moves[] = {3000, 3300, 12000};
  std::vector<double> ya(n), yb(n);
  auto input = [](int i) { return 0.4 * std::sin(0.021 * i) + 0.1 * std::sin(0.57 * i); };
  std::size_t next = 0;
  for (int i = 0; i < n; ++i) {
    if (next < std::size(moves) && moves[next] == i) move(a, static_cast<int>(next++));
    ya[i] = a.Output(input(i));
  }
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> length(1, 200);
  next = 0;
  int settledBlocks = 0;
  for (int i = 0; i < n;) {
    if (next < std::size(moves) && moves[next] == i) move(b, static_cast<int>(next++));
    int m = std::min(length(rng), n - i);
    if (next < std::size(moves)) m = std::min(m, moves[next] - i);
    if (b.settle()) {
      ++settledBlocks;
      auto q = b.section();
      for (int k = i; k < i + m; ++k) yb[k] = q.step(input(k));
      b.keep(q);
    } else {
      for (int k = i; k < i + m; ++k) yb[k] = b.Output(input(k));
    }
    i += m;
  }
  EXPECT_GT(settledBlocks, 20) << name;
  for (int i = 0; i < n; ++i)
    ASSERT_EQ(std::memcmp(&ya[i], &yb[i], sizeof(double)), 0)
        << name << ", sample " << i << ": " << ya[i] << ", " << yb[i];
}

}  // namespace

TEST(SettledSections, BlocksEqualOutput) {
  expectSettledBlocksEqualOutput<HighShelf>("high shelf", [](HighShelf& s, int k) {
    s.SetLevel(k == 1 ? 0.3 : 1.7);
  });
  expectSettledBlocksEqualOutput<LowShelf>("low shelf", [](LowShelf& s, int k) {
    s.SetLevel(k == 1 ? 2.0 : 0.6);
    s.SetFc(k == 2 ? 300.0 : 1060.0);
  });
  expectSettledBlocksEqualOutput<Parametric>("peak", [](Parametric& s, int k) {
    s.SetLevel(k == 1 ? 1.4 : 0.25);
    s.SetQ(k == 0 ? 1.5 : 0.8);
  });
  expectSettledBlocksEqualOutput<NonInvertingOpAmp>("booster", [](NonInvertingOpAmp& s, int k) {
    s.SetComponents(15000.0 + 1000.0 * k, 82000.0, 2.2e-8, 4.7e-10);
  });
}
