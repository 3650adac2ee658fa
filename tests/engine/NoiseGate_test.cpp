#include "engine/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/allocation.h"
#include "tests/support/modules.h"
#include "tests/support/threads.h"

namespace {

constexpr double kFs = 44100.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One sample through the gate as the engine drives it.
double step(NoiseGate& g, double x) {
  g.process_input(&x, 1);
  g.process(&x, 1);
  return x;
}

std::vector<double> run(NoiseGate& g, double x, int n) {
  std::vector<double> y(n);
  for (int i = 0; i < n; ++i) y[i] = step(g, x);
  return y;
}

// A gate whose settings have faded in: 2000 samples (45 ms) of silence.
void settle(NoiseGate& g) { run(g, 0.0, 2000); }

}  // namespace

// The gain for a steady input whose envelope equals its magnitude (attack and release 0).
TEST(NoiseGate, GainCurve) {
  struct Case {
    double thresholdDb, ratio, level, gain;
  };
  const Case cases[] = {
      {-60, 0.5, 0.0011, 1.0},  {-60, 0.5, 0.001, 1.0},   {-60, 0.5, 0.00075, 0.5},
      {-60, 0.5, 0.0009, 0.8},  {-60, 0.5, 0.0005, 0.0},  {-60, 0.5, 0.00049, 0.0}, {-60, 0.5, 0.0004, 0.0},
      {-20, 0.0, 0.05, 0.5},    {-20, 0.0, 0.01, 0.1},    {-20, 0.0, 1e-6, 1e-5},
      {-20, 0.9, 0.095, 0.5},   {0, 0.5, 2.0, 1.0},
  };
  for (const Case& c : cases) {
    NoiseGate g;
    g.SetParameters({true, c.thresholdDb, c.ratio, 0.0, 0.0});
    settle(g);
    const auto y = run(g, c.level, 10);
    EXPECT_NEAR(y.back() / c.level, c.gain, 1e-9)
        << c.thresholdDb << " dB, ratio " << c.ratio << ", level " << c.level;
  }
}

// With threshold 0 dB and ratio 0 the gain equals the envelope, so the output of a unit step
// is the envelope itself: it covers half the distance in attack * fs samples.
TEST(NoiseGate, AttackAndReleaseHalfTimes) {
  NoiseGate g;
  g.SetParameters({true, 0.0, 0.0, 0.001, 0.01});
  settle(g);
  auto y = run(g, 1.0, 400);
  for (int n = 0; n < 400; ++n)
    ASSERT_NEAR(y[n], 1.0 - std::pow(0.5, (n + 1) / 44.1), 1e-9) << n;
  EXPECT_LT(y[43], 0.5);
  EXPECT_GT(y[44], 0.5);

  run(g, 1.0, 3000);  // envelope at 1
  const double q = 1e-3;
  y = run(g, q, 2000);
  for (int n = 0; n < 2000; n += 37) {
    const double e = q + (1.0 - q) * std::pow(0.5, (n + 1) / 441.0);
    ASSERT_NEAR(y[n] / q, e, 1e-9) << n;
  }
}

TEST(NoiseGate, ZeroTimesFollowAtOnce) {
  NoiseGate g;
  g.SetParameters({true, 0.0, 0.0, 0.0, 0.0});
  settle(g);
  EXPECT_DOUBLE_EQ(step(g, 0.5), 0.25);   // envelope jumps to 0.5
  EXPECT_DOUBLE_EQ(step(g, 0.1), 0.01);   // and drops to 0.1
}

// A change holds the old gain for 1 ms and then crossfades linearly over 30 ms; a change made
// during the fade starts its own fade once that one has ended.
TEST(NoiseGate, BankFade) {
  NoiseGate g;
  g.SetParameters({true, -60.0, 0.5, 0.0, 0.0});
  const double x = 0.01;
  run(g, x, 2000);
  ASSERT_DOUBLE_EQ(step(g, x), x);

  g.SetParameter(1, -20.0);  // closes the gate for this level
  const double stepPerSample = 1.0 / (0.03 * kFs);
  std::vector<double> y = run(g, x, 300);
  g.SetParameter(1, -60.0);  // opens it again, queued behind the running fade
  const auto rest = run(g, x, 3000);
  y.insert(y.end(), rest.begin(), rest.end());

  for (int n = 0; n < 1360; ++n) {
    const double m = std::max(std::min(31.0 / 30.0 - n * stepPerSample, 1.0), 0.0);
    ASSERT_NEAR(y[n] / x, m, 1e-9) << n;
  }
  EXPECT_DOUBLE_EQ(y[44] / x, 1.0);          // 1 ms hold
  EXPECT_NEAR(y[44 + 662] / x, 0.5, 2e-3);   // half-way through the crossfade
  // The fade ends near sample 1367; the queued change then fades the gate open again.
  int reopened = -1;
  for (int n = 1360; n < static_cast<int>(y.size()); ++n)
    if (y[n] / x > 0.999) { reopened = n; break; }
  EXPECT_GT(reopened, 1367 + 1300);
  EXPECT_LT(reopened, 1367 + 1420);
}

TEST(NoiseGate, RefusedValues) {
  NoiseGate g;
  settle(g);
  const NoiseGateParameters before = g.GetParameters();
  crntest::expectRefused(g, {{2, 1.0}, {2, -0.1}, {2, kNaN}, {3, -0.001}, {3, kNaN}, {4, -1.0},
                             {4, kNaN}, {1, kNaN}, {1, -60.0}, {7, 1.0}});
  const NoiseGateParameters after = g.GetParameters();
  EXPECT_EQ(after.threshold, before.threshold);
  EXPECT_EQ(after.ratio, before.ratio);
  EXPECT_EQ(after.attack, before.attack);
  EXPECT_EQ(after.release, before.release);
  EXPECT_EQ(g.GetParameter(9), 0.0);

  g.SetParameter(2, 0.0);
  g.SetParameter(3, 0.0);
  EXPECT_EQ(g.GetParameter(2), 0.0);
  EXPECT_EQ(g.GetParameter(3), 0.0);
  EXPECT_TRUE(g.changed.pending());
}

// Thresholds whose level over- or underflows still give a gain in 0..1.
TEST(NoiseGate, ExtremeThresholdsStayFinite) {
  for (double t : {-7000.0, -kInf, kInf, 7000.0}) {
    for (double ratio : {0.0, 0.5}) {
      NoiseGate g;
      g.SetParameters({true, t, ratio, 0.0, 0.0});
      for (double x : {0.0, 0.0, 1e-20, 0.5, 0.0}) {
        const double y = step(g, x);
        ASSERT_TRUE(std::isfinite(y)) << t << " " << ratio << " " << x;
        ASSERT_LE(std::fabs(y), std::fabs(x));
      }
    }
  }
}

TEST(NoiseGate, OffPassesAndFreezesTheDetector) {
  NoiseGate g;
  g.SetParameters({true, 0.0, 0.0, 0.0, 0.01});
  run(g, 0.5, 3000);
  g.SetParameter(0, 0.7);  // already on: no new ramp
  EXPECT_FALSE(g.bypass.ramping);

  g.SetParameter(0, 0.0);
  run(g, 0.5, 900);  // the 20 ms ramp ends
  ASSERT_FALSE(g.bypass.active);
  const double e = g.envelope[g.activeBank];
  for (double x : {0.9, -0.3, 0.0, 1e-4}) EXPECT_EQ(step(g, x), x);
  EXPECT_EQ(g.envelope[g.activeBank], e);

  g.SetParameter(0, 1.0);  // resumes from the frozen envelope while the ramp runs
  double x = 0.5;
  g.process_input(&x, 1);
  EXPECT_NEAR(g.envelope[g.activeBank], e, 0.01);
}

TEST(NoiseGate, StereoFollowsTheLargerChannel) {
  NoiseGate g;
  g.SetParameters({true, -60.0, 0.5, 0.0, 0.0});
  for (int i = 0; i < 2000; ++i) {
    double l = 0.0, r = 0.0;
    g.process_input(&l, &r, 1);
    g.process(&l, &r, 1);
  }
  double l = 0.0004, r = -0.002;  // the right channel opens the gate for both
  g.process_input(&l, &r, 1);
  g.process(&l, &r, 1);
  EXPECT_EQ(l, 0.0004);
  EXPECT_EQ(r, -0.002);
  l = 0.0004, r = 0.0001;  // both below the close level
  g.process_input(&l, &r, 1);
  g.process(&l, &r, 1);
  EXPECT_EQ(l, 0.0);
  EXPECT_EQ(r, 0.0);
}

TEST(NoiseGate, AudioPathDoesNotAllocate) {
  NoiseGate g;
  step(g, 0.1);
  crntest::AllocationScope scope;
  g.SetParameter(1, -40.0);
  g.SetFs(48000.0);
  for (int i = 0; i < 3000; ++i) step(g, 0.01 * std::sin(0.01 * i));
  double l = 0.1, r = 0.2;
  g.process_input(&l, &r, 1);
  g.process(&l, &r, 1);
  EXPECT_EQ(scope.count(), 0u);
}

TEST(NoiseGate, SettersWhileProcessing) {
  NoiseGate g;
  crntest::whileSetting(
      [&](int i) {
        g.SetParameter(i % 5, (i % 5 == 1) ? -40.0 - (i % 30) : (i % 7) * 0.1);
        if (i % 97 == 0) g.SetFs(i % 2 ? 48000.0 : 44100.0);
      },
      [&] {
        for (int n = 0; n < 30000; ++n) {
          const double x = 0.1 * std::sin(0.01 * n);
          const double y = step(g, x);
          ASSERT_LE(std::fabs(y), std::fabs(x) + 1e-12);
        }
      });
}
