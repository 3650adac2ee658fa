#include "dsp/Filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/allocation.h"
#include "tests/support/equaliser.h"
#include "tests/support/signals.h"

namespace {

constexpr double kRates[] = {44100, 48000, 96000, 192000};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kThreeDb = 20.0 * std::log10(3.0);  // gain of a factor 3
const double kFiveDb = 20.0 * std::log10(5.0);

double run(Filter& f, double x) {
  f.process(&x, 1);
  return x;
}

std::vector<double> runConstant(Filter& f, int n, double x = 1.0) {
  std::vector<double> y(static_cast<std::size_t>(n));
  for (auto& v : y) v = run(f, x);
  return y;
}

// Steady-state response at f from a sine played one sample per block; the settling time also
// covers the 31 ms fade that follows the filter's construction.
std::complex<double> measure(Filter& filter, double f, double fs, std::size_t settle = 0) {
  if (settle == 0) settle = static_cast<std::size_t>(0.05 * fs);
  const auto r = crntest::sineResponse([&](double x) { return run(filter, x); }, f, fs, settle,
                                       static_cast<std::size_t>(0.02 * fs));
  return std::polar(r.gain, r.phase);
}

// Expected weight of the old bank k samples after a bank switch: 1 ms hold, then 30 ms linear.
double oldWeight(int k, double fs) { return std::clamp(31.0 / 30.0 - k / (0.03 * fs), 0.0, 1.0); }

// A gain-only section at 0 dB, settled: its output is exactly the input.
struct GainOnly : ::testing::Test {
  Filter f;
  void SetUp() override {
    f.SetParameter(1, 0);
    runConstant(f, 2000);
  }
};

struct TypeCase {
  int type;
  double Q, gainDb;
};
constexpr TypeCase kTypes[] = {
    {0, 0.7071, -6.0}, {1, 0.7071, 6.0},  {2, 0.7071, -3.5}, {3, 0.7071, 6.0},
    {4, 0.7071, -9.0}, {5, 0.7071, 2.0},  {6, 0.7071, 6.0},  {7, 2.5, -4.0},
    {8, 1.5, 6.0},     {9, 0.9, 0.0},     {10, 1.2, 9.0},    {11, 0.692, -7.0},
    {12, 0.466, 8.0},  {13, 0.6, -2.0},
    // The notch and the band-pass with a gain other than 0 dB as well.
    {9, 0.9, 6.0},     {8, 1.5, -6.0}};

void expectResponse(Filter& f, const TypeCase& c, double fc, double fs,
                    std::initializer_list<double> probes, std::size_t settle = 0) {
  for (double p : probes) {
    const auto want = crntest::equaliserResponse(c.type, fc, c.Q, c.gainDb, p, fs);
    const auto got = measure(f, p, fs, settle);
    EXPECT_LT(std::abs(got - want), 1e-7 + 1e-7 * std::abs(want))
        << "type " << c.type << " fs " << fs << " fc " << fc << " at " << p << ": got "
        << got << " want " << want;
  }
}

}  // namespace

TEST(Filter, EveryTypeMatchesItsPrototypeAtEveryRate) {
  for (double fs : kRates) {
    for (const auto& c : kTypes) {
      Filter f;
      f.SetFs(fs);
      f.SetParameters({true, c.type, 1000.0, c.Q, c.gainDb});
      expectResponse(f, c, 1000.0, fs, {150.0, 1000.0, 3500.0, 0.3 * fs, 0.47 * fs});
    }
  }
}

TEST(Filter, FrequencyMovedToJustBelowHalfTheRate) {
  for (double fs : kRates) {
    for (const auto& c : kTypes) {
      Filter f;
      f.SetFs(2.0 * fs);
      f.SetParameters({true, c.type, 0.75 * fs, c.Q, c.gainDb});
      f.SetFs(fs);
      ASSERT_EQ(f.GetParameter(2), 0.499 * fs);
      // Poles this close to z = -1 ring for about a thousand samples at any rate.
      expectResponse(f, c, 0.499 * fs, fs, {1000.0, 0.2 * fs, 0.45 * fs, 0.49 * fs}, 30000);
    }
  }
  Filter f;
  f.SetFs(96000);
  f.SetParameter(2, 30000);
  f.SetFs(44100);
  EXPECT_NEAR(f.GetParameter(2), 22005.9, 1e-9);
}

TEST(Filter, UnityAtZeroDbAndOverallGain) {
  // Shelves, peaking and all-passes are flat at 0 dB; the band-pass peaks at exactly 1.
  const double fs = 48000;
  for (int type : {0, 3, 4, 5, 10, 11, 12, 13, 8}) {
    Filter f;
    f.SetFs(fs);
    f.SetParameters({true, type, 2000.0, 0.8, 0.0});
    const std::vector<double> probes =
        type == 8 ? std::vector<double>{2000.0} : std::vector<double>{60.0, 2000.0, 15000.0};
    for (double p : probes) {
      EXPECT_NEAR(std::abs(measure(f, p, fs)), 1.0, 1e-9) << type << " at " << p;
    }
  }
  Filter f;
  f.SetParameters({true, 0, 1000.0, 0.7071, -6.0});
  runConstant(f, 2000);
  EXPECT_NEAR(run(f, 1.0), 0.501187, 1e-6);
}

// At +6 dB the types that take the gain as an overall factor reach 10^(6/20) = 1.995 in their
// pass band or at their peak (the notch and the all-passes at DC as well), and the first-order
// shelves have it at one end and 1 at the other. Measured at DC (a constant) and at half the
// rate (an alternating sign).
TEST(Filter, SixDecibelsOfOverallGainAndFirstOrderShelfEnds) {
  const double G = std::pow(10.0, 6.0 / 20.0), fs = 48000;
  const auto dc = [](Filter& f) {
    runConstant(f, 20000);
    return run(f, 1.0);
  };
  const auto nyquist = [](Filter& f) {
    double y = 0;
    for (int i = 0; i < 20000; ++i) y = run(f, (i & 1) ? -1.0 : 1.0);
    return std::fabs(y);
  };
  const struct {
    int type;
    double atDc, atNyquist;  // NaN: not probed
  } rows[] = {
      {0, G, G},        {1, G, kNaN},     {2, kNaN, G},   {3, G, 1.0},    {4, 1.0, G},
      {5, G, G},        {6, G, kNaN},     {7, kNaN, G},   {9, G, G},      {13, G, G},
  };
  for (const auto& r : rows) {
    for (const int probe : {0, 1}) {
      const double want = probe == 0 ? r.atDc : r.atNyquist;
      if (std::isnan(want)) continue;
      Filter f;
      f.SetFs(fs);
      f.SetParameters({true, r.type, 2000.0, 0.8, 6.0});
      EXPECT_NEAR(probe == 0 ? dc(f) : nyquist(f), want, 1e-6)
          << "type " << r.type << (probe == 0 ? " at DC" : " at fs/2");
    }
  }
  Filter band;
  band.SetFs(fs);
  band.SetParameters({true, 8, 2000.0, 1.5, 6.0});
  EXPECT_NEAR(std::abs(measure(band, 2000.0, fs)), G, 1e-6);
}

TEST(Filter, ConstructionDefaults) {
  Filter f;
  const FilterParameters p = f.GetParameters();
  EXPECT_TRUE(p.on);
  EXPECT_EQ(p.type, 6);
  EXPECT_EQ(p.frequency, 1000.0);
  EXPECT_EQ(p.Q, 0.7071);
  EXPECT_EQ(p.gain, 0.0);
  EXPECT_EQ(f.fs, 44100.0);
  EXPECT_DOUBLE_EQ(f.fadeStep, 1.0 / 1323.0);
  EXPECT_EQ(f.activeBank, 1);
  EXPECT_TRUE(f.changed.pending());
  expectResponse(f, {6, 0.7071, 0.0}, 1000.0, 44100, {300.0, 1000.0, 8000.0});
}

TEST(Filter, SettersAcceptAndRefuse) {
  struct Case {
    int index;
    double value;
    bool accepted;
    double stored;
  };
  const Case cases[] = {
      {1, 13.4, true, 13},  {1, 13.5, false, 0}, {1, -0.4, true, 0},   {1, -0.6, false, 0},
      {1, 2.6, true, 3},    {1, kNaN, false, 0}, {1, kInf, false, 0},  {1, -kInf, false, 0},
      {1, 1e300, false, 0}, {2, 22049, true, 22049}, {2, 22050, false, 0}, {2, 0, false, 0},
      {2, -5, false, 0},    {2, kNaN, false, 0}, {2, kInf, false, 0},  {3, 1e-3, true, 1e-3},
      {3, 0, false, 0},     {3, -1, false, 0},   {3, kNaN, false, 0},  {3, kInf, false, 0},
      {4, -120, true, -120}, {4, 40, true, 40},  {4, kNaN, false, 0},  {4, kInf, false, 0},
      {4, -kInf, false, 0}, {5, 1, false, 0},    {-1, 1, false, 0}};
  for (const auto& c : cases) {
    Filter f;
    runConstant(f, 1);  // takes the construction's pending change
    const FilterParameters before = f.GetParameters();
    f.SetParameter(c.index, c.value);
    EXPECT_EQ(f.changed.pending(), c.accepted) << c.index << " " << c.value;
    if (c.accepted) {
      EXPECT_EQ(f.GetParameter(c.index), c.stored) << c.index << " " << c.value;
    } else {
      const FilterParameters after = f.GetParameters();
      EXPECT_EQ(after.type, before.type);
      EXPECT_EQ(after.frequency, before.frequency);
      EXPECT_EQ(after.Q, before.Q);
      EXPECT_EQ(after.gain, before.gain);
    }
  }
  Filter f;
  EXPECT_EQ(f.GetParameter(5), 0.0);
  EXPECT_EQ(f.GetParameter(-1), 0.0);
  f.SetParameter(0, 0.49);
  EXPECT_EQ(f.GetParameter(0), 0.0);
  f.SetParameter(0, kNaN);
  EXPECT_EQ(f.GetParameter(0), 1.0);
}

TEST(Filter, NonFiniteInputsNeverReachTheAudio) {
  // Each bad value is tried while settled and again just before a bank switch; the output stays
  // that of a twin that never saw them.
  Filter f, twin;
  for (Filter* x : {&f, &twin}) x->SetParameters({true, 10, 1200.0, 1.0, 6.0});
  for (double bad : {kNaN, kInf, -kInf}) {
    for (int index = 1; index <= 4; ++index) f.SetParameter(index, bad);
    f.SetFs(bad);
  }
  f.SetParameter(4, 3.0);
  twin.SetParameter(4, 3.0);
  for (int i = 0; i < 5000; ++i) {
    const double x = std::sin(0.05 * i);
    const double y = run(f, x);
    ASSERT_TRUE(std::isfinite(y));
    ASSERT_EQ(y, run(twin, x)) << i;
  }
  EXPECT_EQ(f.fs, 44100.0);
}

TEST(Filter, RateChangesOnlyWhenPositiveAndNew) {
  Filter f;
  for (double bad : {0.0, -48000.0, kNaN, kInf}) {
    f.SetFs(bad);
    EXPECT_EQ(f.fs, 44100.0) << bad;
  }
  runConstant(f, 1);
  f.SetFs(44100);
  EXPECT_FALSE(f.changed.pending());
  f.SetFs(48000);
  EXPECT_TRUE(f.changed.pending());
  EXPECT_DOUBLE_EQ(f.fadeStep, 1.0 / 1440.0);
}

TEST_F(GainOnly, BankSwitchHoldsOneMillisecondAndEndsOnTheSample) {
  f.SetParameter(4, kThreeDb);
  const auto y = runConstant(f, 3000);
  for (int k = 0; k < 45; ++k) ASSERT_EQ(y[k], 1.0) << k;  // old bank alone
  EXPECT_GT(y[45], 1.0);
  for (int k = 45; k < 1368; ++k) {
    ASSERT_NEAR(y[k], 3.0 - 2.0 * oldWeight(k, 44100), 1e-9) << k;
    ASSERT_GT(y[k], y[k - 1]) << k;
  }
  EXPECT_LT(y[1367], 3.0 - 1e-4);
  for (int k = 1368; k < 3000; ++k) ASSERT_NEAR(y[k], 3.0, 1e-12) << k;
  EXPECT_FALSE(f.fading);
}

TEST(Filter, FadeEndsAfterItsLastSampleAtEachRate) {
  const struct {
    double fs;
    int samples;
  } cases[] = {{44100, 1368}, {48000, 1488}, {88200, 2735}, {96000, 2976}, {192000, 5952}};
  for (const auto& c : cases) {
    Filter f;
    f.SetFs(c.fs);
    f.SetParameter(1, 0);
    runConstant(f, 2 * c.samples);
    f.SetParameter(4, kThreeDb);
    const auto y = runConstant(f, c.samples + 10);
    const double last = y.back();
    EXPECT_NEAR(last, 3.0, 1e-12);
    EXPECT_LT(y[c.samples - 1], last) << c.fs;
    EXPECT_EQ(y[c.samples], last) << c.fs;
  }
}

TEST(Filter, UnchangedValuesStartNoFade) {
  // If a repeated value started a fade, the real change that follows would wait for its end.
  const std::vector<std::function<void(Filter&)>> repeats = {
      [](Filter& g) { g.SetParameter(0, 1.0); }, [](Filter& g) { g.SetParameter(1, 0.2); },
      [](Filter& g) { g.SetParameter(2, 1000.0); }, [](Filter& g) { g.SetParameter(3, 0.7071); },
      [](Filter& g) { g.SetParameter(4, 0.0); }, [](Filter& g) { g.SetFs(44100.0); },
      [](Filter& g) { g.SetParameters(g.GetParameters()); }};
  for (std::size_t i = 0; i < repeats.size(); ++i) {
    Filter g;
    g.SetParameter(1, 0);
    runConstant(g, 2000);
    repeats[i](g);
    EXPECT_FALSE(g.changed.pending()) << i;
    runConstant(g, 10);
    g.SetParameter(4, kThreeDb);
    const auto y = runConstant(g, 1369);
    EXPECT_EQ(y[44], 1.0) << i;
    EXPECT_NEAR(y[1368], 3.0, 1e-12) << i;
  }
}

TEST_F(GainOnly, ChangeWhileOffFadesInAfterSwitchOn) {
  f.SetParameter(0, 0.0);
  runConstant(f, 900);
  ASSERT_FALSE(f.bypass.active);
  f.SetParameter(4, kThreeDb);
  for (double y : runConstant(f, 500, 0.7)) ASSERT_EQ(y, 0.7);  // passes unchanged
  EXPECT_TRUE(f.changed.pending());
  f.SetParameter(0, 1.0);
  const auto y = runConstant(f, 2000);
  for (int k = 0; k < 2000; ++k) {
    const double wet = std::min(1.0, (k + 1) / 882.0);
    const double filtered = 3.0 - 2.0 * oldWeight(k, 44100);
    ASSERT_NEAR(y[k], wet * filtered + (1.0 - wet), 1e-9) << k;
  }
}

TEST_F(GainOnly, SecondChangeWaitsForTheRunningFade) {
  f.SetParameter(4, kThreeDb);
  auto y = runConstant(f, 100);
  f.SetParameter(4, kFiveDb);
  const auto rest = runConstant(f, 3000);
  y.insert(y.end(), rest.begin(), rest.end());
  for (int k = 0; k < 1368; ++k) ASSERT_NEAR(y[k], 3.0 - 2.0 * oldWeight(k, 44100), 1e-9) << k;
  for (int k = 1368; k < 3100; ++k) {
    const double m = oldWeight(k - 1368, 44100);
    ASSERT_NEAR(y[k], (1.0 - m) * 5.0 + m * 3.0, 1e-9) << k;
  }
}

TEST(Filter, StereoRunsEachChannelOnTheSharedBanks) {
  Filter stereo, left, right;
  for (Filter* f : {&stereo, &left, &right}) f->SetParameters({true, 11, 300.0, 0.8, 5.0});
  double l[16], r[16], ml[16], mr[16];
  for (int block = 0; block < 400; ++block) {
    if (block == 150)
      for (Filter* f : {&stereo, &left, &right}) f->SetParameter(2, 2500.0);
    if (block == 250)
      for (Filter* f : {&stereo, &left, &right}) f->SetParameter(0, 0.0);
    for (int i = 0; i < 16; ++i) {
      const int n = block * 16 + i;
      ml[i] = l[i] = std::sin(0.02 * n);
      mr[i] = r[i] = 0.5 * std::sin(0.3 * n + 1.0);
    }
    stereo.process(l, r, 16);
    left.process(ml, 16);
    right.process(mr, 16);
    for (int i = 0; i < 16; ++i) {
      ASSERT_EQ(l[i], ml[i]) << block << " " << i;
      ASSERT_EQ(r[i], mr[i]) << block << " " << i;
    }
  }
}

// The cascade against each section's own process in turn, over the same random blocks: sections
// switched off from the start (so that 4, 3, 2, 1 or none run interleaved), and between blocks a
// fade, a switch-off ramp, a change while a section is off, the switch back on and a new rate.
TEST(Filter, CascadeEqualsEachSectionInTurn) {
  const FilterParameters settings[4] = {{true, 7, 62.0, 0.7071, 0.0},
                                        {true, 10, 218.0, 0.7071, 10.6},
                                        {true, 6, 3730.0, 2.54, 0.0},
                                        {true, 6, 4350.0, 0.6, -1.5}};
  const unsigned offMasks[] = {0x0, 0x2, 0x9, 0xb, 0xf};
  struct Event {
    int at;
    std::function<void(Filter*)> apply;  // on the four sections of one set
  };
  const std::vector<Event> events = {
      {3000, [](Filter* f) { f[2].SetParameter(2, 2500.0); }},
      {6000, [](Filter* f) { f[1].SetParameter(0, 0.0); }},
      {8000, [](Filter* f) { f[3].SetParameter(4, 3.0); }},
      {11000, [](Filter* f) { f[1].SetParameter(0, 1.0); }},
      {14000, [](Filter* f) { for (int k = 0; k < 4; ++k) f[k].SetFs(96000.0); }},
  };
  constexpr int kSamples = 20000;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> x(kSamples);
  for (double& v : x) v = d(gen);
  for (unsigned mask : offMasks) {
    SCOPED_TRACE(::testing::Message() << "sections off: 0x" << std::hex << mask);
    Filter ref[4], cut[4];
    Filter* const sections[4] = {&cut[0], &cut[1], &cut[2], &cut[3]};
    for (int k = 0; k < 4; ++k) {
      FilterParameters p = settings[k];
      p.on = !(mask >> k & 1);
      ref[k].SetParameters(p);
      cut[k].SetParameters(p);
    }
    std::vector<double> a = x, b = x;
    std::uniform_int_distribution<int> length(1, 200);
    std::size_t next = 0;
    for (int i = 0; i < kSamples;) {
      while (next < events.size() && events[next].at == i) {
        events[next].apply(ref);
        events[next++].apply(cut);
      }
      int n = std::min(length(gen), kSamples - i);
      if (next < events.size()) n = std::min(n, events[next].at - i);
      for (Filter& f : ref) f.process(&a[i], n);
      Filter::cascade(sections, 4, &b[i], n);
      i += n;
    }
    for (int i = 0; i < kSamples; ++i)
      ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0)
          << "sample " << i << ": in turn " << a[i] << ", cascade " << b[i];
  }
}

TEST(Filter, AudioPathDoesNotAllocate) {
  Filter f;
  double x = 0.3, l = 0.1, r = 0.2;
  f.process(&x, 1);
  f.process(&l, &r, 1);
  crntest::AllocationScope scope;
  for (int i = 0; i < 3000; ++i) {
    if (i % 700 == 0) f.SetParameter(4, i / 100.0);
    if (i == 1500) f.SetParameter(0, 0.0);
    if (i == 2500) f.SetParameter(0, 1.0);
    f.process(&x, 1);
    f.process(&l, &r, 1);
  }
  EXPECT_EQ(scope.count(), 0u);
}

TEST(Filter, SettersFromAnotherThreadWhileProcessing) {
  Filter f;
  std::atomic<bool> done{false};
  std::thread setter([&] {
    for (int i = 0; !done; ++i) {
      f.SetParameters({i % 7 != 0, i % 14, 200.0 + (i % 50) * 300.0, 0.5 + (i % 5), (i % 25) - 12.0});
      f.SetFs((i & 1) ? 48000.0 : 96000.0);
      std::this_thread::yield();
    }
  });
  double peak = 0;
  for (int i = 0; i < 100000; ++i) {
    double x = std::sin(0.01 * i);
    f.process(&x, 1);
    ASSERT_TRUE(std::isfinite(x)) << i;
    peak = std::max(peak, std::abs(x));
  }
  done = true;
  setter.join();
  EXPECT_LT(peak, 100.0);
}
