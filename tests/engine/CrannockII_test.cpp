#include "engine/CrannockII.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "tests/support/allocation.h"

namespace {

std::unique_ptr<CrannockII> makeEngine() { return std::make_unique<CrannockII>(); }

// A full-scale plucked guitar-like tone: harmonics with falling amplitudes, the upper ones
// decaying faster, re-plucked every half second.
double pluckSample(std::size_t n, double fs) {
  const double period = 0.5;
  const double t = std::fmod(n / fs, period);
  const int note = static_cast<int>(n / fs / period) % 4;
  const double f = 82.41 * std::pow(2.0, (5 * note) / 12.0);
  double s = 0;
  for (int k = 1; k <= 10; ++k) {
    if (f * k > 0.45 * fs) break;
    s += std::exp(-(1.5 + 0.8 * k) * t) * std::sin(2 * std::numbers::pi * f * k * t) / k;
  }
  return 0.9 * s / 1.6;
}

struct Stats {
  bool finite = true;
  bool subnormal = false;
  double peak = 0;
};

Stats run(CrannockII& e, double fs, std::size_t samples, std::size_t start = 0) {
  Stats st;
  for (std::size_t n = 0; n < samples; ++n) {
    const StereoSample y = e.Output(pluckSample(start + n, fs));
    for (double v : {y.left, y.right}) {
      if (!std::isfinite(v)) st.finite = false;
      if (v != 0.0 && std::fpclassify(v) == FP_SUBNORMAL) st.subnormal = true;
      st.peak = std::max(st.peak, std::abs(v));
    }
  }
  return st;
}

// Normalised value that selects position p of n.
double pos(int p, int n) { return static_cast<double>(p - 1) / (n - 1); }

}  // namespace

TEST(CrannockII, StartupSilenceThenTenMillisecondFade) {
  auto e = makeEngine();
  e->SetParameter(kParamCabinet, pos(3, 22));
  for (int n = 0; n < 442; ++n) {
    const StereoSample y = e->Output(0.5);
    ASSERT_EQ(y.left, 0.0) << n;
    ASSERT_EQ(y.right, 0.0) << n;
  }
  for (int n = 0; n < 440; ++n) e->Output(0.5);
  EXPECT_NEAR(e->fadeGain, 1 - std::exp(-1.0), 1e-6);
  EXPECT_NEAR(e->fadeCoefficient, 0.002265004693, 1e-12);
}

TEST(CrannockII, RateChangeAfterStartupMutesForTheDifference) {
  auto e = makeEngine();
  for (int n = 0; n < 441 + 2000; ++n) e->Output(0.1);
  const double reached = e->fadeGain;
  e->SetFs(96000.0f);
  EXPECT_EQ(e->startupLength, 960);
  for (int n = 0; n < 519; ++n) ASSERT_EQ(e->Output(0.1).left, 0.0) << n;
  e->Output(0.1);
  EXPECT_NEAR(e->fadeGain, reached + (1 - reached) * (1 - std::exp(-1.0 / 960)), 1e-12);
}

TEST(CrannockII, ModelDecoding) {
  auto e = makeEngine();
  for (int style = 1; style <= 3; ++style)
    for (int channel = 1; channel <= 3; ++channel)
      for (int type = 1; type <= 2; ++type) {
        e->SetParameter(kParamStyle, pos(style, 3));
        e->SetParameter(kParamChannel, pos(channel, 3));
        e->SetParameter(kParamType, pos(type, 2));
        EXPECT_EQ(e->ampModel, 6 * (style - 1) + 2 * (channel - 1) + type);
        EXPECT_EQ(e->preamp.type, e->ampModel);
      }
  e->SetParameter(kParamStyle, 0.0);
  e->SetParameter(kParamChannel, 0.5);
  e->SetParameter(kParamType, 1.0);
  EXPECT_EQ(e->ampModel, 4);
  e->SetParameter(kParamStyle, 1.0);
  e->SetParameter(kParamChannel, 1.0);
  EXPECT_EQ(e->ampModel, 18);
}

TEST(CrannockII, ParameterMappings) {
  auto e = makeEngine();
  struct Case {
    int index;
    double value;
    double (*read)(CrannockII&);
    double want;
  };
  const Case cases[] = {
      {kParamVolume, 0.0, [](CrannockII& c) { return c.outputGain.load(); }, 0.501187},
      {kParamVolume, 0.5, [](CrannockII& c) { return c.outputGain.load(); }, 1.0},
      {kParamVolume, 1.0, [](CrannockII& c) { return c.outputGain.load(); }, 5.623413},
      {kParamGate, 0.0999, [](CrannockII& c) { return c.gate.GetParameter(0); }, 0.0},
      {kParamGate, 0.1, [](CrannockII& c) { return c.gate.GetParameter(0); }, 1.0},
      {kParamGate, 0.1, [](CrannockII& c) { return c.gate.GetParameter(1); }, -85.0},
      {kParamGate, 1.0, [](CrannockII& c) { return c.gate.GetParameter(1); }, -30.0},
      {kParamSpeed, 0.5, [](CrannockII& c) { return c.tremolo.GetParameter(2); }, 2.236068},
      {kParamSpeed, 0.5, [](CrannockII& c) { return c.chorus.GetParameter(2); }, 2.236068},
      {kParamTime, 0.5, [](CrannockII& c) { return c.echo.GetParameter(2); }, 0.295804},
      {kParamTime, 0.5, [](CrannockII& c) { return c.echo.GetParameter(3); }, 0.225},
      {kParamLevel, 0.5, [](CrannockII& c) { return c.echo.GetParameter(5); }, -12.0},
      {kParamLevel, 0.5, [](CrannockII& c) { return c.reverb.GetParameter(1); }, -52.5},
      {kParamDepth, 0.55, [](CrannockII& c) { return c.tremolo.GetParameter(3); }, 0.5},
      {kParamDepth, 0.55, [](CrannockII& c) { return c.chorus.GetParameter(4); }, 0.5},
      // Below 0.1 the depth knob means no depth and a dry chorus.
      {kParamDepth, 0.05, [](CrannockII& c) { return c.tremolo.GetParameter(3); }, 0.0},
      {kParamDepth, 0.05, [](CrannockII& c) { return c.chorus.GetParameter(4); }, 0.0},
      {kParamGain, 0.5, [](CrannockII& c) { return c.boosterLevel.load(); }, 0.525 * 0.525},
      {kParamTime, 0.5, [](CrannockII& c) { return c.reverb.freeverb.decay.load(); }, 0.835275},
  };
  for (const Case& c : cases) {
    e->SetParameter(c.index, c.value);
    EXPECT_NEAR(c.read(*e), c.want, 1e-5) << "index " << c.index << " value " << c.value;
  }
}

TEST(CrannockII, ModulationAndDelaySelectors) {
  auto e = makeEngine();
  e->SetParameter(kParamMod, 0.2);
  EXPECT_EQ(e->chorus.GetParameter(0), 1.0);
  EXPECT_EQ(e->tremolo.GetParameter(0), 0.0);
  EXPECT_TRUE(e->chorusBoost);
  e->SetParameter(kParamMod, 0.5);
  EXPECT_EQ(e->chorus.GetParameter(0), 0.0);
  EXPECT_EQ(e->tremolo.GetParameter(0), 0.0);
  EXPECT_FALSE(e->chorusBoost);
  e->SetParameter(kParamMod, 0.8);
  EXPECT_EQ(e->tremolo.GetParameter(0), 1.0);
  e->SetParameter(kParamDelay, 0.0);
  EXPECT_EQ(e->reverb.GetParameter(0), 1.0);
  EXPECT_EQ(e->echo.GetParameter(0), 0.0);
  e->SetParameter(kParamDelay, 1.0);
  EXPECT_EQ(e->reverb.GetParameter(0), 0.0);
  EXPECT_EQ(e->echo.GetParameter(0), 1.0);
  e->SetParameter(kParamDelay, 0.5);
  EXPECT_EQ(e->echo.GetParameter(0), 0.0);
}

TEST(CrannockII, CabinetSelectionAndAutomaticMatch) {
  auto e = makeEngine();
  e->SetParameter(kParamCabinet, pos(2, 22));
  EXPECT_EQ(e->cabinet.current, 0);
  for (int m = 1; m <= 18; ++m) {
    const int style = (m - 1) / 6 + 1, channel = ((m - 1) % 6) / 2 + 1, type = (m - 1) % 2 + 1;
    e->SetParameter(kParamStyle, pos(style, 3));
    e->SetParameter(kParamChannel, pos(channel, 3));
    e->SetParameter(kParamType, pos(type, 2));
    EXPECT_EQ(e->cabinet.current, m - 1) << "model " << m;
  }
  for (int p = 3; p <= 22; ++p) {
    e->SetParameter(kParamCabinet, pos(p, 22));
    EXPECT_EQ(e->cabinet.current, CrannockII::cabinetMenuToImpulse[p - 3]);
  }
  EXPECT_EQ(CrannockII::cabinetMenuToImpulse[0], 1);
  EXPECT_EQ(CrannockII::cabinetMenuToImpulse[3], 0);
  EXPECT_EQ(CrannockII::cabinetMenuToImpulse[19], 19);
}

// Selecting the impulse that is already loaded, or switching the cabinet off and on, leaves the
// convolution running: the output equals that of an engine that never saw the change.
TEST(CrannockII, ReselectingTheLoadedImpulseLeavesTheConvolverRunning) {
  auto a = makeEngine(), b = makeEngine();
  for (auto* e : {a.get(), b.get()}) e->SetParameter(kParamCabinet, pos(2, 22));  // impulse 0
  for (int n = 0; n < 3000; ++n) {
    const double x = pluckSample(n, 44100);
    if (n == 1500) a->SetParameter(kParamCabinet, pos(6, 22));  // impulse 0 again
    const StereoSample ya = a->Output(x), yb = b->Output(x);
    ASSERT_EQ(ya.left, yb.left) << n;
  }
}

TEST(CrannockII, ChannelsAreEqualUntilStereoEffects) {
  auto e = makeEngine();
  e->SetParameter(kParamDelay, 0.5);  // reverb and echo off
  e->SetParameter(kParamMod, 0.8);    // tremolo
  for (int n = 0; n < 2000; ++n) e->Output(0.0);  // let the reverb's 20 ms switch-off ramp end
  for (int cab : {1, 5}) {
    e->SetParameter(kParamCabinet, pos(cab, 22));
    for (int n = 0; n < 4000; ++n) {
      const StereoSample y = e->Output(pluckSample(n, 44100));
      ASSERT_EQ(y.left, y.right);
    }
  }
  e->SetParameter(kParamDelay, 0.0);  // reverb: the sides differ
  double diff = 0;
  for (int n = 0; n < 20000; ++n) {
    const StereoSample y = e->Output(pluckSample(n, 44100));
    diff = std::max(diff, std::abs(y.left - y.right));
  }
  EXPECT_GT(diff, 1e-6);
}

// Every model at every rate, with the cabinet positions and effect selections spread over the
// runs, fed a full-scale plucked tone: finite, never subnormal, bounded.
TEST(CrannockII, EveryModelRateCabinetAndEffectStaysFiniteAndBounded) {
  int run_ = 0;
  for (double fs : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
    for (int m = 1; m <= 18; ++m, ++run_) {
      auto e = makeEngine();
      e->SetFs(static_cast<float>(fs));
      const int style = (m - 1) / 6 + 1, channel = ((m - 1) % 6) / 2 + 1, type = (m - 1) % 2 + 1;
      e->SetParameter(kParamStyle, pos(style, 3));
      e->SetParameter(kParamChannel, pos(channel, 3));
      e->SetParameter(kParamType, pos(type, 2));
      e->SetParameter(kParamGain, (run_ % 3) / 2.0);
      e->SetParameter(kParamVolume, 1.0);
      e->SetParameter(kParamCabinet, pos(run_ % 22 + 1, 22));
      e->SetParameter(kParamMod, pos(run_ % 3 + 1, 3));
      e->SetParameter(kParamDelay, pos((run_ / 3) % 3 + 1, 3));
      e->SetParameter(kParamGate, (run_ % 2) ? 0.5 : 0.0);
      e->SetParameter(kParamDepth, 1.0);
      e->SetParameter(kParamTime, 1.0);
      e->SetParameter(kParamLevel, 1.0);
      const Stats st = run(*e, fs, static_cast<std::size_t>(0.25 * fs));
      EXPECT_TRUE(st.finite) << "model " << m << " at " << fs;
      EXPECT_FALSE(st.subnormal) << "model " << m << " at " << fs;
      EXPECT_LT(st.peak, 40.0) << "model " << m << " at " << fs;
      EXPECT_GT(st.peak, 1e-4) << "model " << m << " at " << fs;
    }
  }
}

TEST(CrannockII, OutOfRangeAndNanParametersAreBounded) {
  auto e = makeEngine();
  const double bad[] = {std::nan(""), INFINITY, -INFINITY, -0.5, 1.5, 1e300, -1e300};
  for (double v : bad) {
    for (int i = -3; i < kNumParams + 3; ++i) e->SetParameter(i, v);
    EXPECT_GE(e->styleType, 1);
    EXPECT_LE(e->styleType, 3);
    EXPECT_GE(e->cabinetType, 1);
    EXPECT_LE(e->cabinetType, 22);
    EXPECT_GE(e->ampModel, 1);
    EXPECT_LE(e->ampModel, 18);
    const Stats st = run(*e, 44100, 2000);
    EXPECT_TRUE(st.finite) << v;
  }
  e->SetFs(0.0f);
  e->SetFs(-44100.0f);
  e->SetFs(NAN);
  e->SetFs(INFINITY);
  EXPECT_EQ(e->startupLength, 441);
  EXPECT_TRUE(run(*e, 44100, 2000).finite);
}

TEST(CrannockII, OutputDoesNotAllocate) {
  auto e = makeEngine();
  e->SetParameter(kParamCabinet, pos(9, 22));
  e->SetParameter(kParamMod, 0.0);
  e->SetParameter(kParamDelay, 1.0);
  e->SetParameter(kParamGate, 0.5);
  run(*e, 44100, 100);
  crntest::AllocationScope scope;
  run(*e, 44100, 20000);
  EXPECT_EQ(scope.count(), 0u);
}

// Cabinet, model, effect and rate changes from a second thread while audio runs. Run under the
// sanitizers, this shows that no change races the audio thread.
TEST(CrannockII, ChangesFromAnotherThreadWhileAudioRuns) {
  auto e = makeEngine();
  std::atomic<bool> done{false};
  std::thread control([&] {
    const float rates[] = {48000.0f, 44100.0f, 96000.0f, 88200.0f};
    for (int k = 0; k < 120; ++k) {
      e->SetParameter(kParamCabinet, pos(k % 22 + 1, 22));
      e->SetParameter(kParamStyle, pos(k % 3 + 1, 3));
      e->SetParameter(kParamChannel, pos((k / 3) % 3 + 1, 3));
      e->SetParameter(kParamMod, pos(k % 3 + 1, 3));
      e->SetParameter(kParamDelay, pos((k / 2) % 3 + 1, 3));
      e->SetParameter(kParamGain, (k % 10) / 9.0);
      if (k % 30 == 29) e->SetFs(rates[(k / 30) % 4]);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    done = true;
  });
  bool finite = true;
  std::size_t n = 0;
  while (!done) {
    const StereoSample y = e->Output(pluckSample(n++, 44100));
    finite = finite && std::isfinite(y.left) && std::isfinite(y.right);
  }
  control.join();
  EXPECT_TRUE(finite);
  EXPECT_GT(n, 1000u);
}

// The rates the engine takes and holds, and inputs beyond the float range a host can send.
TEST(CrannockII, RefusedRatesAreHeldAndHugeInputsAreBounded) {
  struct RateCase {
    float fs;
    std::int32_t startupLength;  // floor(0.01 fs) when taken, else the 441 of 44100 Hz
  };
  const RateCase rates[] = {{1e-30f, 441}, {0.0f, 441}, {-8000.0f, 441}, {NAN, 441},
                            {INFINITY, 441}, {4000.0f, 441}, {7999.0f, 441}, {8000.0f, 80},
                            {384000.0f, 3840}, {384100.0f, 441}, {1e7f, 441}};
  for (const RateCase& r : rates) {
    auto e = makeEngine();
    e->SetFs(r.fs);
    EXPECT_EQ(e->startupLength, r.startupLength) << r.fs;
  }
  auto e = makeEngine();
  e->SetParameter(kParamCabinet, pos(2, 22));
  e->SetParameter(kParamGate, 0.5);
  for (double x : {1e155, -1e300, DBL_MAX, double(INFINITY), -double(INFINITY), double(NAN)}) {
    for (int i = 0; i < 64; ++i) {
      const StereoSample y = e->Output(i % 2 ? -x : x);
      ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << x;
    }
  }
  EXPECT_TRUE(run(*e, 44100, 44100).finite);
}
