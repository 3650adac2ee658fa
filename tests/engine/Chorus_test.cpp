#include "engine/Chorus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/allocation.h"
#include "tests/support/modules.h"
#include "tests/support/threads.h"

namespace {

constexpr double kPi = std::numbers::pi;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::unique_ptr<Chorus> makeChorus(ChorusParameters p, double fs = 44100.0) {
  auto c = std::make_unique<Chorus>();
  c->SetFs(fs);
  c->SetParameters(p);
  return c;
}

// Modulation amplitude in samples for a depth and rate.
double amplitude(double depth, double rate, double fs) { return 0.01 * depth / (kPi * rate / fs); }

// Feeds the ramp x[n] = n: linear interpolation reproduces a ramp exactly, so with mix 1 each
// output is n minus the delay the voice read at. Returns the delays of samples from..to.
struct Delays {
  std::vector<double> left, right;
};
Delays rampDelays(Chorus& c, int from, int to) {
  Delays d;
  for (int n = 0; n < to; ++n) {
    double l = n, r = n;
    c.process(&l, &r, 1);
    if (n >= from) {
      d.left.push_back(n - l);
      d.right.push_back(n - r);
    }
  }
  return d;
}

}  // namespace

TEST(Chorus, MixZeroIsTheDrySignal) {
  auto c = makeChorus({true, 2, 3.0, 1.0, 0.0, 0.02});
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int n = 0; n < 10000; ++n) {
    const double xl = u(rng), xr = u(rng);
    double l = xl, r = xr;
    c->process(&l, &r, 1);
    if (n > 6000) {
      ASSERT_EQ(l, xl);
      ASSERT_EQ(r, xr);
    }
  }
}

// Depth 0: a plain delay of delay * fs samples, linearly interpolated between neighbours.
TEST(Chorus, DepthZeroIsAnInterpolatedDelay) {
  const double delay = 0.0052;
  auto c = makeChorus({true, 0, 1.0, 0.0, 1.0, delay});
  const double D = delay * 44100.0;
  const int i = static_cast<int>(std::floor(D));
  const double f = D - i;
  ASSERT_GT(f, 0.1);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x;
  for (int n = 0; n < 12000; ++n) {
    x.push_back(u(rng));
    double l = x.back(), r = -x.back();
    c->process(&l, &r, 1);
    if (n > 8000) {
      const double expected = (1 - f) * x[n - i] + f * x[n - i - 1];
      ASSERT_NEAR(l, expected, 1e-12) << n;
      ASSERT_NEAR(r, -expected, 1e-12) << n;
    }
  }
}

// Mode 0 moves both channels' delays together, mode 1 in opposite directions; each sweeps
// between D and D + 2A.
TEST(Chorus, OneVoiceModes) {
  const double fs = 44100.0, D = 0.01 * fs, A = amplitude(0.5, 1.0, fs);
  for (int mode : {0, 1}) {
    auto c = makeChorus({true, mode, 1.0, 0.5, 1.0, 0.01});
    const Delays d = rampDelays(*c, 10000, 10000 + 44100);
    double lo = 1e9, hi = -1e9;
    for (std::size_t n = 0; n < d.left.size(); ++n) {
      if (mode == 0) {
        ASSERT_NEAR(d.left[n], d.right[n], 1e-9);
      } else {
        ASSERT_NEAR(d.left[n] + d.right[n], 2 * (D + A), 1e-8);
      }
      lo = std::min(lo, d.left[n]);
      hi = std::max(hi, d.left[n]);
    }
    EXPECT_NEAR(lo, D, 1e-3) << mode;
    EXPECT_NEAR(hi, D + 2 * A, 1e-3) << mode;
  }
}

// Mode 2: two voices in quadrature per channel. On a ramp the mono form's four taps average
// to the centre delay D + A exactly; in stereo the two channels' means add up to it.
TEST(Chorus, TwoVoiceMode) {
  const double fs = 44100.0, D = 0.01 * fs, A = amplitude(0.8, 2.0, fs);
  auto mono = makeChorus({true, 2, 2.0, 0.8, 1.0, 0.01});
  for (int n = 0; n < 20000; ++n) {
    double x = n;
    mono->process(&x, 1);
    if (n > 10000) {
      ASSERT_NEAR(n - x, D + A, 1e-8) << n;
    }
  }
  auto stereo = makeChorus({true, 2, 2.0, 0.8, 1.0, 0.01});
  const Delays d = rampDelays(*stereo, 10000, 35000);
  double spread = 0;
  for (std::size_t n = 0; n < d.left.size(); ++n) {
    ASSERT_NEAR(d.left[n] + d.right[n], 2 * (D + A), 1e-8);
    spread = std::max(spread, std::fabs(d.left[n] - d.right[n]));
  }
  EXPECT_NEAR(spread, 2 * std::sqrt(0.5) * A, 1e-3);  // A (sin - cos) peaks at sqrt(2) A
}

// At depth 1 a voice's delay changes by at most 0.02 samples per sample, at any rate and rate
// of sampling.
TEST(Chorus, PitchDeviationIsBounded) {
  for (double fs : {44100.0, 192000.0}) {
    for (double rate : {0.5, 5.0, 20.0}) {
      auto c = makeChorus({true, 0, rate, 1.0, 1.0, 0.01}, fs);
      const int settle = fs > 100000 ? 40000 : 12000;
      const Delays d = rampDelays(*c, settle, settle + 15000);
      double largest = 0;
      for (std::size_t n = 1; n < d.left.size(); ++n)
        largest = std::max(largest, std::fabs(d.left[n] - d.left[n - 1]));
      EXPECT_LE(largest, 0.02 + 1e-9) << fs << " " << rate;
      if (fs / rate <= 15000) {
        EXPECT_GT(largest, 0.019) << fs << " " << rate;
      }
    }
  }
}

// Switching on empties the rings: nothing of what was there before is heard, and the wet
// signal stays silent until the base delay has filled from the new input.
TEST(Chorus, SwitchOnStartsFromEmptyRings) {
  auto c = makeChorus({true, 0, 1.0, 0.0, 1.0, 0.0052});
  for (int n = 0; n < 10000; ++n) {
    double l = 1, r = 1;
    c->process(&l, &r, 1);
  }
  c->SetParameter(0, 0.0);
  for (int n = 0; n < 900; ++n) {
    double l = 1, r = 1;
    c->process(&l, &r, 1);
  }
  ASSERT_FALSE(c->bypass.active);
  c->SetParameter(0, 1.0);
  for (int n = 0; n < 2000; ++n) {
    double l = 0, r = 0;
    c->process(&l, &r, 1);
    ASSERT_EQ(l, 0.0) << n;
    ASSERT_EQ(r, 0.0) << n;
  }
  c->SetParameter(0, 0.0);
  for (int n = 0; n < 900; ++n) {
    double l = 1, r = 1;
    c->process(&l, &r, 1);
  }
  c->SetParameter(0, 1.0);
  const int D = static_cast<int>(0.0052 * 44100.0);  // 229
  for (int n = 0; n < D; ++n) {
    double l = 1, r = 1;
    c->process(&l, &r, 1);
    ASSERT_NEAR(l, 1.0 - (n + 1) / 882.0, 1e-9) << n;  // the ramp-in of the dry copy alone
  }
}

TEST(Chorus, RefusedValues) {
  Chorus c;
  double l = 0, r = 0;
  c.process(&l, &r, 1);
  const ChorusParameters before = c.GetParameters();
  crntest::expectRefused(c, {{5, 0.0300001}, {5, -0.001}, {5, kNaN}, {1, 3.0}, {1, -0.6}, {1, kNaN},
                             {2, 0.0}, {2, kNaN}, {2, std::numeric_limits<double>::infinity()},
                             {3, 1.1}, {4, -0.1}, {4, kNaN}, {0, kNaN}, {6, 1.0}});
  const ChorusParameters after = c.GetParameters();
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.rate, before.rate);
  EXPECT_EQ(after.depth, before.depth);
  EXPECT_EQ(after.mix, before.mix);
  EXPECT_EQ(after.delay, before.delay);
  EXPECT_EQ(after.on, before.on);
  c.SetParameter(1, 2.4);
  EXPECT_EQ(c.GetParameter(1), 2.0);
  c.SetParameter(5, 0.03);
  EXPECT_EQ(c.GetParameter(5), 0.03);
}

// A rate change that moves w by less than 0.001 applies at once.
TEST(Chorus, SmallRateChangeSnaps) {
  auto c = makeChorus({true, 0, 1.0, 0.0, 0.5, 0.01});
  rampDelays(*c, 0, 10000);
  ASSERT_FALSE(c->smoothing);
  c->SetParameter(2, 2.0);
  rampDelays(*c, 0, 1);
  EXPECT_EQ(c->w, 2 * kPi * 2.0 / 44100.0);
  EXPECT_FALSE(c->smoothing);
}

// Rates and delays outside what the rings can hold read wrapped samples, never outside the
// rings, and the output stays finite.
TEST(Chorus, ExtremeRatesStayInside) {
  for (double rate : {1e-310, 1e-9, 1e9}) {
    auto c = makeChorus({true, 2, rate, 1.0, 1.0, 0.03});
    for (int n = 0; n < 4000; ++n) {
      double l = std::sin(0.01 * n), r = 0.5;
      c->process(&l, &r, 1);
      ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << rate << " " << n;
    }
  }
}

TEST(Chorus, AudioPathDoesNotAllocate) {
  auto c = makeChorus({true, 2, 1.0, 0.5, 0.5, 0.01});
  double l = 0, r = 0, m = 0;
  c->process(&l, &r, 1);
  crntest::AllocationScope scope;
  c->SetParameter(0, 0.0);
  c->SetParameter(0, 1.0);
  c->SetFs(48000.0);
  for (int n = 0; n < 5000; ++n) {
    l = r = m = std::sin(0.01 * n);
    c->process(&l, &r, 1);
    c->process(&m, 1);
  }
  EXPECT_EQ(scope.count(), 0u);
}

TEST(Chorus, SettersWhileProcessing) {
  auto c = makeChorus({true, 1, 1.0, 0.5, 0.5, 0.01});
  crntest::whileSetting(
      [&](int i) {
        const int index = i % 6;
        const double v[] = {static_cast<double>(i % 2), static_cast<double>(i % 3), 0.5 + i % 7,
                            (i % 5) * 0.25, (i % 3) * 0.5, (i % 4) * 0.01};
        c->SetParameter(index, v[index]);
        if (i % 97 == 0) c->SetFs(i % 2 ? 48000.0 : 44100.0);
      },
      [&] {
        for (int n = 0; n < 30000; ++n) {
          double l = std::sin(0.01 * n), r = -l;
          c->process(&l, &r, 1);
          ASSERT_LE(std::fabs(l), 1.0 + 1e-9);
          ASSERT_LE(std::fabs(r), 1.0 + 1e-9);
        }
      });
}

// Every derived value glides with a one-pole smoother that leaves one thousandth of a step after
// 60 ms: a mix step from 0.2 to 0.9 follows 0.9 - 0.7 (0.001^(n / (0.06 fs))) sample by sample
// until it lies within 0.001 of its target, where it snaps.
TEST(Chorus, MixGlidesWithASixtyMillisecondSmoother) {
  for (double fs : {44100.0, 96000.0}) {
    auto c = makeChorus({true, 0, 1.0, 0.5, 0.2, 0.01}, fs);
    double l = 0, r = 0;
    for (int n = 0; n < fs; ++n) c->process(&l, &r, 1);
    ASSERT_EQ(c->smoothedMix, 0.2);
    c->SetParameter(4, 0.9);
    int n = 0;
    for (; n < static_cast<int>(0.1 * fs); ++n) {
      c->process(&l, &r, 1);
      const double want = 0.9 - 0.7 * std::pow(0.001, (n + 1) / (0.06 * fs));
      if (0.9 - want <= 0.001) break;
      ASSERT_NEAR(c->smoothedMix, want, 1e-9) << fs << " Hz, sample " << n;
      ASSERT_NEAR(c->dryGain, 1 - want, 1e-9) << fs << " Hz, sample " << n;
    }
    // It snaps one sample before the share left falls to 0.001 / 0.7.
    EXPECT_NEAR(n, 0.06 * fs * std::log(0.001 / 0.7) / std::log(0.001), 2) << fs;
    c->process(&l, &r, 1);
    EXPECT_EQ(c->smoothedMix, 0.9);
  }
}

// The voice gains each mode glides to (they weigh the taps while the values glide; once settled
// the modes run the same taps without them).
TEST(Chorus, VoiceGainsOfTheModes) {
  const double want[3][5] = {{1, 0, 1, 0, 0}, {1, 0, 0, 1, 0}, {0.5, 0.5, 0, 0.5, 0.5}};
  for (int mode : {2, 0, 1}) {
    auto c = makeChorus({true, mode == 0 ? 1 : 0, 1.0, 0.5, 0.5, 0.01});
    double l = 0, r = 0;
    for (int n = 0; n < 20000; ++n) c->process(&l, &r, 1);
    c->SetParameter(1, mode);
    for (int n = 0; n < 20000; ++n) c->process(&l, &r, 1);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(c->targetC[i], want[mode][i]) << "mode " << mode << " c" << i;
      EXPECT_EQ(c->c[i], want[mode][i]) << "mode " << mode << " c" << i;
    }
  }
}
