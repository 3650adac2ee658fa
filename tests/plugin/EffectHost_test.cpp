// The Effect as its host drives it (the flavour with bypass): the sample rate reaching the
// engine, the tuner and the base class; the tuner's feed under the host bypass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin/Effect.h"

namespace {

std::unique_ptr<Effect> makeEffect() { return std::unique_ptr<Effect>(new Effect(nullptr)); }

// Plays seconds of a sine of f Hz at fs through processReplacing, in blocks of 512.
void play(Effect& fx, double f, double fs, double seconds) {
  const int n = static_cast<int>(seconds * fs);
  std::vector<float> in(512), in1(512, 0.0f), out0(512), out1(512);
  float* ins[2] = {in.data(), in1.data()};
  float* outs[2] = {out0.data(), out1.data()};
  for (int at = 0; at < n; at += 512) {
    for (int i = 0; i < 512; ++i)
      in[static_cast<std::size_t>(i)] =
          static_cast<float>(0.25 * std::sin(2.0 * M_PI * f * (at + i) / fs));
    fx.processReplacing(ins, outs, 512);
  }
}

std::string reading(const Effect& fx, double* meter = nullptr) {
  int note = 0;
  double m = 0.0;
  char name[256] = {};
  fx.tuner.GetReading(&note, &m, name);
  if (meter != nullptr) *meter = m;
  return name;
}

}  // namespace

TEST(EffectHost, SampleRateReachesTheEngineTheTunerAndTheBaseClass) {
  auto fx = makeEffect();
  EXPECT_EQ(fx->getSampleRate(), 44100.0f);
  EXPECT_EQ(fx->tuner.fs, 44100.0);
  for (float fs : {96000.0f, 48000.0f}) {
    SCOPED_TRACE(fs);
    fx->setSampleRate(fs);
    EXPECT_EQ(fx->getSampleRate(), fs);
    EXPECT_EQ(fx->tuner.fs, static_cast<double>(fs));
    EXPECT_EQ(fx->amp.cabinet.fs, static_cast<double>(fs));
  }
  // At the new rate the tuner hears 440 Hz as an A in tune (at its old rate it would read
  // 44100 / 48000 of the pitch, a semitone and a half flat).
  fx->tunerOn = true;
  play(*fx, 440.0, 48000.0, 2.0);
  double meter = 0.0;
  EXPECT_EQ(reading(*fx, &meter), "A");
  EXPECT_NEAR(meter, 0.5, 0.03);
}

TEST(EffectHost, TheTunerHearsNothingWhileTheHostBypasses) {
  auto fx = makeEffect();
  fx->tunerOn = true;
  EXPECT_TRUE(fx->setBypass(true));
  play(*fx, 440.0, 44100.0, 2.0);
  EXPECT_EQ(reading(*fx), "--");
  EXPECT_TRUE(fx->setBypass(false));
  play(*fx, 440.0, 44100.0, 2.0);
  EXPECT_EQ(reading(*fx), "A");
}

TEST(EffectHost, TypedValuesAndNamesLandInTheCurrentProgram) {
  auto fx = makeEffect();
  fx->setProgram(4);
  char typed[] = "0.25";
  ASSERT_TRUE(fx->string2parameter(kParamVolume, typed));
  EXPECT_EQ(fx->getParameter(kParamVolume), 0.25f);
  EXPECT_EQ(fx->programs[4].values[kParamVolume], 0.25f);
  EXPECT_EQ(fx->programs[5].values[kParamVolume], 0.85f);  // others keep theirs
  // A name of 23 characters or more keeps 23, and every reader gives all of them.
  char name[] = "Twenty-three characters and more";
  fx->setProgramName(name);
  char byIndex[25], current[25];
  std::memset(byIndex, 'q', sizeof byIndex);
  std::memset(current, 'q', sizeof current);
  ASSERT_TRUE(fx->getProgramNameIndexed(0, 4, byIndex));
  fx->getProgramName(current);
  EXPECT_STREQ(byIndex, "Twenty-three characters");
  EXPECT_STREQ(current, "Twenty-three characters");
  EXPECT_EQ(byIndex[24], 'q');
  EXPECT_EQ(current[24], 'q');
}
