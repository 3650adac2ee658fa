#include "engine/Echo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "tests/support/allocation.h"
#include "tests/support/equaliser.h"
#include "tests/support/modules.h"
#include "tests/support/threads.h"
#include "tests/support/signals.h"

namespace {

constexpr double kFs = 44100.0;
constexpr double kPi = std::numbers::pi;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Out {
  std::vector<double> l, r;
};

// n samples, one per block; xl/xr give the input of sample i.
template <class F>
Out run(Echo& e, int n, F input) {
  Out o;
  o.l.resize(n);
  o.r.resize(n);
  for (int i = 0; i < n; ++i) {
    double l, r;
    input(i, l, r);
    e.process(&l, &r, 1);
    o.l[i] = l;
    o.r[i] = r;
  }
  return o;
}

Out silence(Echo& e, int n) {
  return run(e, n, [](int, double& l, double& r) { l = r = 0; });
}

// An echo with the given settings whose glides have all settled (the delay's takes ~2 s).
std::unique_ptr<Echo> settled(EchoParameters p) {
  auto e = std::make_unique<Echo>();
  e->SetFs(kFs);
  e->SetParameters(p);
  silence(*e, 150000);
  EXPECT_FALSE(e->smoothing);
  return e;
}

// Magnitude at f of y[from, from + n).
double magnitude(const std::vector<double>& y, int from, int n, double f) {
  return std::abs(crntest::frequencyResponse(std::vector<double>(y.begin() + from, y.begin() + from + n), f, kFs));
}

// |H| at 1 kHz of the loop's low-pass for a tone setting (its band-pass peaks there at 0 dB).
double loopLowPassAt1k(double tone) {
  const double fc = 250.0 * std::pow(18000.0 / 250.0, tone), wc = 2 * kPi * fc, q = 0.7071;
  const double K = wc / std::tan(kPi * fc / kFs);
  return std::abs(crntest::bilinearResponse({1.0}, {1.0, 1.0 / (q * wc), 1.0 / (wc * wc)}, K, 1000.0, kFs));
}

double ringEnergy(const Echo& e) {
  double s = 0;
  for (int i = 0; i < Echo::kRingSize; ++i) s += e.ring1[i] * e.ring1[i] + e.ring2[i] * e.ring2[i];
  return s;
}

const EchoParameters kDual{true, 0, 0.375, 0.5, 0.0, 0.0, 0.5, false, false};

}  // namespace

// A click returns after floor(time fs) + 1 samples on its own side only; each repeat is the
// previous one passed once more through the loop (feedback times the loop filters).
TEST(Echo, DualRepeats) {
  auto e = settled(kDual);
  const int c = static_cast<int>(std::floor(0.375 * kFs)) + 1;  // 16538
  const Out o = run(*e, 4 * c, [](int i, double& l, double& r) { l = i == 0; r = 0; });
  EXPECT_EQ(o.l[0], 1.0);
  for (int i = 1; i < c; ++i) ASSERT_EQ(o.l[i], 0.0) << i;
  EXPECT_NE(o.l[c], 0.0);
  for (double v : o.r) ASSERT_EQ(v, 0.0);
  const double h = loopLowPassAt1k(0.5);
  for (int k = 1; k < 3; ++k) {
    const double ratio = magnitude(o.l, (k + 1) * c, c, 1000.0) / magnitude(o.l, k * c, c, 1000.0);
    EXPECT_NEAR(ratio, 0.5 * h, 1e-6) << k;
  }
}

// Ping-pong: the click (either side, times 0.7071) is heard first on the left, then on the
// right, then on the left, each repeat times the feedback.
TEST(Echo, PingPong) {
  EchoParameters p = kDual;
  p.mode = 1;
  p.feedback = 0.3;
  const int c = static_cast<int>(std::floor(0.375 * kFs)) + 1;
  // The first repeat is measured against a click into the dual echo's left (gain 1).
  auto d = settled(kDual);
  const Out ref = run(*d, 2 * c, [](int i, double& l, double& r) { l = i == 0; r = 0; });
  for (const bool fromLeft : {false, true}) {
    auto e = settled(p);
    const Out o = run(*e, 4 * c, [&](int i, double& l, double& r) {
      l = fromLeft && i == 0;
      r = !fromLeft && i == 0;
    });
    EXPECT_EQ(fromLeft ? o.l[0] : o.r[0], 1.0);  // the direct sound
    EXPECT_EQ(fromLeft ? o.r[0] : o.l[0], 0.0);
    auto energy = [&](const std::vector<double>& y, int k) {
      double s = 0;
      for (int i = k * c; i < (k + 1) * c; ++i) s += y[i] * y[i];
      return s;
    };
    EXPECT_GT(energy(o.l, 1), 1e-4);
    EXPECT_EQ(energy(o.r, 1), 0.0);
    EXPECT_LT(energy(o.l, 2), 1e-20);
    EXPECT_GT(energy(o.r, 2), 1e-6);
    EXPECT_LT(energy(o.r, 3), 1e-20);
    EXPECT_GT(energy(o.l, 3), 1e-8);

    for (int i = c; i < c + 500; ++i)
      ASSERT_NEAR(o.l[i], 0.7071 * ref.l[i], 1e-12) << i << (fromLeft ? " from the left" : " from the right");
    const double h = loopLowPassAt1k(0.5);
    EXPECT_NEAR(magnitude(o.r, 2 * c, c, 1000.0) / magnitude(o.l, c, c, 1000.0), 0.3 * h, 1e-6);
    EXPECT_NEAR(magnitude(o.l, 3 * c, c, 1000.0) / magnitude(o.r, 2 * c, c, 1000.0), 0.3 * h, 1e-6);
  }
}

// Tail on: switching off lets the repeats ring out while the input passes; tail off: the
// repeats vanish within 30 ms. Either way, once the rings are silent the echo stops and its
// output is its input, exactly.
TEST(Echo, SwitchingOffAndTheTail) {
  const int c = static_cast<int>(std::floor(0.375 * kFs)) + 1;
  for (bool tail : {true, false}) {
    EchoParameters p = kDual;
    p.tail = tail;
    auto e = settled(p);
    const Out before = run(*e, c + 100, [](int i, double& l, double& r) { l = i == 0; r = 0; });
    e->SetParameter(0, 0.0);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    std::vector<double> xl;
    const Out after = run(*e, 2 * c, [&](int, double& l, double& r) {
      xl.push_back(u(rng));
      l = xl.back();
      r = 0;
    });
    // The second repeat, due at 2c after the click, is heard with tail on only.
    double heard = 0;
    for (int i = c - 100; i < 2 * c - 100; ++i) heard = std::max(heard, std::fabs(after.l[i] - xl[i]));
    if (tail) {
      EXPECT_GT(heard, 0.01);
    } else {
      EXPECT_EQ(heard, 0.0);
      for (int i = 1400; i < 2 * c; ++i) ASSERT_EQ(after.l[i], xl[i]) << i;
    }
    (void)before;
    int stopped = -1;
    for (int i = 0; i < 20 * c && stopped < 0; ++i) {
      silence(*e, 1);
      if (!e->running) stopped = i;
    }
    ASSERT_GE(stopped, 0) << tail;
    EXPECT_LT(e->energy, Echo::kSilence);
    const Out idle = run(*e, 1000, [&](int i, double& l, double& r) { l = std::sin(0.1 * i); r = -l; });
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(idle.l[i], std::sin(0.1 * i));
      ASSERT_EQ(idle.r[i], -std::sin(0.1 * i));
    }
  }
}

// Switched off without the tail, the plain input returns, not the direct filters' output: with
// the filter switch on too, once the gates have glided (30 ms) each output is its input exactly
// while the rings still ring down, in the stereo form one sample per call and over engine
// blocks, and in the mono form.
TEST(Echo, SwitchedOffTheUnfilteredInputReturns) {
  const int c = static_cast<int>(std::floor(0.375 * kFs)) + 1;
  enum Form { kOneSample, kEngineBlocks, kMono };
  for (Form form : {kOneSample, kEngineBlocks, kMono}) {
    auto e = settled({true, 0, 0.375, 0.5, 0.0, 0.0, 0.3, true, false});
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    // Noise into both rings, then the switch-off and more noise.
    std::vector<double> xl(3 * c), xr(3 * c), yl(3 * c), yr(3 * c);
    for (int i = 0; i < 3 * c; ++i) {
      xl[i] = u(rng);
      xr[i] = u(rng);
    }
    yl = xl;
    yr = xr;
    for (int at = 0; at < 3 * c; at += 64) {
      if (at == c - c % 64) e->SetParameter(0, 0.0);
      const int n = std::min(64, 3 * c - at);
      if (form == kEngineBlocks) {
        e->processSamples(&yl[at], &yr[at], n);
      } else {
        for (int i = at; i < at + n; ++i) {
          if (form == kMono)
            e->process(&yl[i], 1);
          else
            e->process(&yl[i], &yr[i], 1);
        }
      }
    }
    ASSERT_TRUE(e->running) << form;
    const int from = c + 1400;
    for (int i = from; i < 3 * c; ++i) {
      ASSERT_EQ(yl[i], xl[i]) << form << " " << i;
      if (form != kMono) {
        ASSERT_EQ(yr[i], xr[i]) << form << " " << i;
      }
    }
    // Before the switch-off the direct filters were heard.
    double filtered = 0;
    for (int i = c / 2; i < c - 64; ++i) filtered = std::max(filtered, std::fabs(yl[i] - xl[i]));
    EXPECT_GT(filtered, 0.05) << form;
  }
}

// Switching on with tail off starts from empty rings; with tail on the repeats carry on.
TEST(Echo, SwitchingOnAndTheTail) {
  const int c = static_cast<int>(std::floor(0.375 * kFs)) + 1;
  for (bool tail : {false, true}) {
    EchoParameters p = kDual;
    p.tail = tail;
    auto e = settled(p);
    run(*e, c + 100, [](int i, double& l, double& r) { l = i == 0; r = 0; });
    e->SetParameter(0, 0.0);
    silence(*e, 100);
    e->SetParameter(0, 1.0);
    const Out o = silence(*e, 2 * c);
    double largest = 0;
    for (double v : o.l) largest = std::max(largest, std::fabs(v));
    // Without the tail only what the loop filters still held at the switch-on comes back.
    if (tail) {
      EXPECT_GT(largest, 0.01);
    } else {
      EXPECT_LT(largest, 1e-5);
    }
  }
}

// A new time glides the delay over about a second (one thousandth of the step left after 1 s)
// and is exact once settled.
TEST(Echo, TimeChangeGlides) {
  auto e = settled(kDual);
  e->SetParameter(2, 0.5);
  const double from = e->delay, to = 0.5 * kFs;
  silence(*e, 44101);
  EXPECT_NEAR((to - e->delay) / (to - from), 0.001, 1e-5);
  silence(*e, 100000);
  ASSERT_FALSE(e->smoothing);
  EXPECT_EQ(e->delay, to);
  const int c = static_cast<int>(std::floor(0.5 * kFs)) + 1;
  const Out o = run(*e, c + 1, [](int i, double& l, double& r) { l = i == 0; r = 0; });
  for (int i = 1; i < c; ++i) ASSERT_EQ(o.l[i], 0.0) << i;
  EXPECT_NE(o.l[c], 0.0);
}

// Above 262142 Hz a time's delay can pass what the rings hold (2^18 samples). It stops at the
// longest they hold: the repeat comes 262143 samples after the click, the time's own delay
// where that is shorter, never from a wrapped read. A shorter time then glides from there, as
// from any other delay.
TEST(Echo, DelayStopsAtTheLongestTheRingsHold) {
  struct Case {
    double fs, time;
    int repeat;  // samples after the click
  };
  const Case cases[] = {{192000, 1.0, 192001}, {262142, 1.0, 262143}, {352800, 0.875, 262143},
                        {384000, 0.5, 192001}, {384000, 1.0, 262143}};
  auto settleAt = [](double fs, double time) {
    auto e = std::make_unique<Echo>();
    e->SetFs(fs);
    EchoParameters p = kDual;
    p.time = time;
    e->SetParameters(p);
    for (int i = 0; i < 5 * fs && (i == 0 || e->smoothing); ++i) {
      double l = 0, r = 0;
      e->process(&l, &r, 1);
    }
    EXPECT_FALSE(e->smoothing) << fs;
    return e;
  };
  for (const Case& c : cases) {
    auto e = settleAt(c.fs, c.time);
    const Out o = run(*e, c.repeat + 1, [](int i, double& l, double& r) { l = i == 0; r = 0; });
    for (int i = 1; i < c.repeat; ++i) ASSERT_EQ(o.l[i], 0.0) << c.fs << " Hz, " << c.time << " s: " << i;
    EXPECT_NE(o.l[c.repeat], 0.0) << c.fs << " Hz, " << c.time << " s";
  }
  auto e = settleAt(384000, 1.0);
  e->SetParameter(2, 0.5);
  const double from = 262142, to = 192000;
  silence(*e, 384001);
  EXPECT_NEAR((to - e->delay) / (to - from), 0.001, 1e-5);
}

// The first switch-on after construction glides the gains in from 0 over about 30 ms.
TEST(Echo, FirstBlockGlidesIn) {
  auto e = std::make_unique<Echo>();
  const Out o = run(*e, 3000, [](int i, double& l, double& r) { l = r = std::sin(2 * kPi * 1000 * i / kFs); });
  double early = 0, late = 0;
  for (int i = 0; i < 20; ++i) early = std::max(early, std::fabs(o.l[i]));
  for (int i = 2000; i < 3000; ++i) late = std::max(late, std::fabs(o.l[i]));
  EXPECT_LT(early, 0.01);
  EXPECT_GT(late, 0.9);
}

// The running energy may stop a switched-off echo only once the rings are truly below the
// threshold: rounding after loud input can neither hold it above nor take it below. Here a
// loud burst is followed by a quiet passage just above the threshold; the burst is overwritten
// first, while the quiet repeats still sound.
TEST(Echo, RunningEnergyStaysHonest) {
  EchoParameters p = kDual;
  p.feedback = 0.0;
  p.tail = true;
  auto e = settled(p);
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-1, 1);
  auto feed = [&](double amplitude, int n) {
    for (int i = 0; i < n; ++i) {
      double l = amplitude * u(rng), r = amplitude * u(rng);
      e->process(&l, &r, 1);
    }
  };
  feed(3e4, 300);
  feed(1e-3, 100000);
  const double quiet = ringEnergy(*e);
  ASSERT_GT(quiet, 1e9);
  e->SetParameter(0, 0.0);
  double lowest = 0;
  int stopped = -1;
  for (int i = 0; i < 2 * Echo::kRingSize && stopped < 0; ++i) {
    double l = 0, r = 0;
    e->process(&l, &r, 1);
    lowest = std::min(lowest, e->energy);
    if (!e->running) stopped = i;
    if (i == 200000) {
      const double exact = ringEnergy(*e);  // the burst is gone, the quiet passage remains
      ASSERT_GT(exact, 4 * Echo::kSilence);
      ASSERT_LT(exact, 1e-2);
    }
  }
  EXPECT_GE(lowest, 0.0);
  ASSERT_GE(stopped, 0);
  EXPECT_LT(ringEnergy(*e), Echo::kSilence);
  EXPECT_GT(ringEnergy(*e), 0.5 * Echo::kSilence);  // it stopped as soon as it could
}

TEST(Echo, RefusedValues) {
  auto e = std::make_unique<Echo>();
  silence(*e, 1);
  const EchoParameters before = e->GetParameters();
  crntest::expectRefused(*e, {{2, 0.005}, {2, 1.5}, {2, kNaN}, {3, 1.0}, {3, -0.1}, {3, kNaN},
                              {1, 2.0}, {1, -0.6}, {1, kNaN}, {4, kNaN}, {4, kInf}, {5, 7000.0},
                              {6, 1.01}, {6, kNaN}, {0, kNaN}, {7, kNaN}, {8, kNaN}, {9, 1.0}});
  const EchoParameters after = e->GetParameters();
  EXPECT_EQ(after.time, before.time);
  EXPECT_EQ(after.feedback, before.feedback);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.dryLevel, before.dryLevel);
  EXPECT_EQ(after.echoLevel, before.echoLevel);
  EXPECT_EQ(after.tone, before.tone);
  EXPECT_EQ(after.on, before.on);
  EXPECT_EQ(after.filterSwitch, before.filterSwitch);
  EXPECT_EQ(after.tail, before.tail);
  for (double fs : {0.0, -1.0, kNaN, kInf}) {
    e->SetFs(fs);
    EXPECT_EQ(e->fs, kFs);
  }
  e->SetParameter(2, 1.0);
  e->SetParameter(3, 0.0);
  e->SetParameter(4, -kInf);  // silence is a level
  EXPECT_EQ(e->GetParameter(2), 1.0);
  EXPECT_EQ(e->GetParameter(3), 0.0);
  EXPECT_EQ(e->GetParameter(4), -kInf);
}

// The mono form: the input echoes in ring 1 and the output reads it.
TEST(Echo, MonoRepeats) {
  auto e = settled(kDual);
  const int c = static_cast<int>(std::floor(0.375 * kFs)) + 1;
  std::vector<double> y(2 * c);
  for (int i = 0; i < 2 * c; ++i) {
    double x = i == 0;
    e->process(&x, 1);
    y[i] = x;
  }
  auto d = settled(kDual);
  const Out ref = run(*d, 2 * c, [](int i, double& l, double& r) { l = i == 0; r = 0; });
  for (int i = 0; i < 2 * c; ++i) ASSERT_EQ(y[i], ref.l[i]) << i;
}

TEST(Echo, AudioPathDoesNotAllocate) {
  auto e = std::make_unique<Echo>();
  silence(*e, 1);
  double l = 0, r = 0, m = 0;
  crntest::AllocationScope scope;
  e->SetParameters({true, 0, 0.2, 0.3, -3.0, -6.0, 0.4, true, false});
  e->SetFs(48000.0);
  e->SetParameter(0, 0.0);
  e->SetParameter(0, 1.0);
  for (int i = 0; i < 3000; ++i) {
    l = r = m = std::sin(0.01 * i);
    e->process(&l, &r, 1);
    e->process(&m, 1);
  }
  EXPECT_EQ(scope.count(), 0u);
}

TEST(Echo, SettersWhileProcessing) {
  auto e = std::make_unique<Echo>();
  crntest::whileSetting(
      [&](int i) {
        const int index = i % 9;
        const double v[] = {static_cast<double>((i / 9) % 2), static_cast<double>(i % 2),
                            0.01 + 0.01 * (i % 50), 0.1 * (i % 9), -6.0 * (i % 3),
                            -12.0 + i % 7, 0.1 * (i % 11), static_cast<double>(i % 2),
                            static_cast<double>((i / 3) % 2)};
        e->SetParameter(index, v[index]);
        if (i % 97 == 0) e->SetFs(i % 2 ? 48000.0 : 44100.0);
      },
      [&] {
        for (int n = 0; n < 30000; ++n) {
          double l = 0.5 * std::sin(0.01 * n), r = 0.25;
          e->process(&l, &r, 1);
          ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
          ASSERT_LT(std::fabs(l), 100.0);
        }
      });
}

// The tone knob's filters, measured: the direct sound (filter switch on) runs through the
// direct low-pass at rangeLog(t, 250, 18000) Hz with Q 0.7071 and the 1 kHz band-pass with
// Q 0.001 + 0.999 (1 - |2t - 1|) and gain 12 - 12t dB; the first repeat through the loop's
// low-pass and band-pass of the same settings at 0 dB, times the tone gain 12 - 12t dB.
TEST(Echo, ToneFiltersOfTheDirectSoundAndTheRepeats) {
  for (double t : {0.25, 0.8}) {
    auto e = settled({true, 0, 0.375, 0.5, 0.0, 0.0, t, true, false});
    const int c = static_cast<int>(std::floor(0.375 * kFs)) + 1;
    const Out o = run(*e, 2 * c, [](int i, double& l, double& r) { l = i == 0; r = 0; });
    const double fc = 250.0 * std::pow(18000.0 / 250.0, t), q = 0.001 + 0.999 * (1 - std::fabs(2 * t - 1));
    const double dB = 12 - 12 * t;
    const std::vector<double> direct(o.l.begin(), o.l.begin() + c), repeat(o.l.begin() + c, o.l.end());
    for (double f : {100.0, 400.0, 1000.0, 3000.0, 8000.0}) {
      const double lp = std::abs(crntest::equaliserResponse(6, fc, 0.7071, 0, f, kFs));
      const double bp = std::abs(crntest::equaliserResponse(8, 1000, q, 0, f, kFs));
      const double g = std::pow(10.0, dB / 20);
      EXPECT_NEAR(std::abs(crntest::frequencyResponse(direct, f, kFs)), lp * bp * g, 1e-6 * lp * bp * g)
          << "tone " << t << ", " << f << " Hz direct";
      EXPECT_NEAR(std::abs(crntest::frequencyResponse(repeat, f, kFs)), lp * bp * g, 1e-6 * lp * bp * g)
          << "tone " << t << ", " << f << " Hz repeat";
    }
  }
}

// The gains glide with a one-pole smoother that leaves one thousandth of a step after 30 ms: an
// echo-level step from 0 dB to -20 dB follows 0.1 + 0.9 (0.001^(n / (0.03 fs))).
TEST(Echo, GainsGlideWithAThirtyMillisecondSmoother) {
  auto e = settled(kDual);
  e->SetParameter(5, -20.0);
  for (int n = 1; n < 0.03 * kFs; ++n) {
    silence(*e, 1);
    const double want = 0.1 + 0.9 * std::pow(0.001, n / (0.03 * kFs));
    if (want - 0.1 <= 0.001) break;
    ASSERT_NEAR(e->gain[Echo::kEcho], want, 1e-9) << n;
  }
}
