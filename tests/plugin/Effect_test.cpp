// The Effect as an object (the flavour with bypass): its parameter bookkeeping, the tuner feed
// and the audio loop's allocation behaviour.
#include "plugin/Effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/support/allocation.h"

namespace {
std::unique_ptr<Effect> makeEffect() { return std::unique_ptr<Effect>(new Effect(nullptr)); }
}  // namespace

TEST(Effect, ConstructionSelectsProgramTen) {
  auto fx = makeEffect();
  EXPECT_EQ(fx->getProgram(), 10);
  for (int i = 0; i < kNumParams; ++i)
    EXPECT_EQ(fx->getParameter(i), static_cast<float>(factoryPrograms[10].values[i])) << i;
  EXPECT_EQ(fx->amp.ampModel, 9);    // British Crunch I
  EXPECT_EQ(fx->amp.cabinetType, 2);  // automatic match
  EXPECT_EQ(fx->amp.cabinet.current, 8);
  EXPECT_FALSE(fx->tunerOn);
  EXPECT_TRUE(fx->active);
}

TEST(Effect, UnchangedValuesDoNotReachTheEngine) {
  auto fx = makeEffect();
  fx->setParameter(kParamGain, 0.5f);
  const double level = fx->amp.boosterLevel;
  fx->amp.boosterLevel = 99.0;  // a marker: only the engine's Gain mapping would overwrite it
  fx->setParameter(kParamGain, 0.5f);
  EXPECT_EQ(fx->amp.boosterLevel, 99.0);
  fx->setParameter(kParamGain, 0.6f);
  EXPECT_NE(fx->amp.boosterLevel, 99.0);
  EXPECT_NE(fx->amp.boosterLevel, level);
  // The program follows every call, also those the engine does not see.
  EXPECT_EQ(fx->programs[10].values[kParamGain], 0.6f);

  // String entry stores the value without reaching the engine, so the same value set later is
  // unchanged as well.
  const double gain = fx->amp.outputGain;
  char one[] = "1";
  EXPECT_TRUE(fx->string2parameter(kParamVolume, one));
  EXPECT_EQ(fx->getParameter(kParamVolume), 1.0f);
  EXPECT_EQ(fx->amp.outputGain, gain);
  fx->setParameter(kParamVolume, 1.0f);
  EXPECT_EQ(fx->amp.outputGain, gain);

  fx->setParameter(17, 0.3f);
  fx->setParameter(-1, 0.3f);
  EXPECT_EQ(fx->getParameter(17), 0.0f);
}

TEST(Effect, SetProgramSendsOnlyChangedValues) {
  auto fx = makeEffect();
  fx->setProgram(11);  // British Crunch II: differs from program 10 in Type, Mids, Presence, Time
  EXPECT_EQ(fx->amp.ampModel, 10);
  EXPECT_EQ(fx->amp.cabinet.current, 9);
  fx->setProgram(25);
  EXPECT_EQ(fx->getProgram(), 11);
}

TEST(Effect, TunerHearsTheDryInputWhileOn) {
  auto fx = makeEffect();
  fx->tunerOn = true;
  std::vector<float> in(2 * 44100), out0(in.size()), out1(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 440.0 * i / 44100.0));
  std::vector<float> in1(in.size(), 0.0f);
  float* ins[2] = {in.data(), in1.data()};
  float* outs[2] = {out0.data(), out1.data()};
  fx->processReplacing(ins, outs, static_cast<VstInt32>(in.size()));
  int note;
  double meter;
  char name[8];
  fx->tuner.GetReading(&note, &meter, name);
  EXPECT_STREQ(name, "A");
  EXPECT_NEAR(meter, 0.5, 0.02);
}

// Above 192 kHz, where the tuner's window of measurements (sized for 1.35 s at 192 kHz) could
// fill, a plucked note through the plug-in's audio loop still reads its note in tune: a played
// note makes two measurements per period, far fewer than the window holds.
TEST(Effect, TunerReadsAPluckedNoteAtTheHighestRates) {
  struct Note {
    double hz;
    const char* name;
  };
  const Note notes[] = {{82.407, "E"}, {110.0, "A"}, {329.63, "E"}};  // E2, A2, E4
  for (double fs : {352800.0, 384000.0}) {
    for (const Note& note : notes) {
      auto fx = makeEffect();
      fx->setSampleRate(static_cast<float>(fs));
      fx->tunerOn = true;
      // A plucked string: harmonics falling off with order, the upper ones decaying faster.
      std::vector<float> in(static_cast<std::size_t>(1.5 * fs)), in1(in.size(), 0.0f);
      for (std::size_t i = 0; i < in.size(); ++i) {
        const double t = i / fs;
        double v = 0;
        for (int k = 1; k <= 8; ++k)
          v += 0.5 / (k * k) * std::exp(-(1.5 + 0.7 * k) * t) * std::sin(2 * M_PI * note.hz * k * t);
        in[i] = static_cast<float>(v);
      }
      std::vector<float> out0(in.size()), out1(in.size());
      float* ins[2] = {in.data(), in1.data()};
      float* outs[2] = {out0.data(), out1.data()};
      fx->processReplacing(ins, outs, static_cast<VstInt32>(in.size()));
      int n;
      double meter;
      char name[8];
      fx->tuner.GetReading(&n, &meter, name);
      EXPECT_STREQ(name, note.name) << note.hz << " Hz at " << fs;
      EXPECT_NEAR(meter, 0.5, 0.06) << note.hz << " Hz at " << fs;
    }
  }
}

// The accumulating process follows the host bypass as processReplacing does: bypassed, it adds
// the mono sum of the dry inputs to what the outputs hold, else the engine's result. Two effects
// fed alike, one through each call, stay in step while the bypass goes on and off.
TEST(Effect, AccumulatingProcessFollowsTheHostBypass) {
  auto replacing = makeEffect(), accumulating = makeEffect();
  constexpr int n = 512;
  std::vector<float> in0(n), in1(n), prior(n), r0(n), r1(n), a0(n), a1(n);
  for (int i = 0; i < n; ++i) {
    in0[i] = static_cast<float>(0.3 * std::sin(0.05 * i));
    in1[i] = static_cast<float>(0.2 * std::cos(0.031 * i));
    prior[i] = 0.125f * static_cast<float>(i % 7) - 0.375f;
  }
  float* ins[2] = {in0.data(), in1.data()};
  float* replaced[2] = {r0.data(), r1.data()};
  float* added[2] = {a0.data(), a1.data()};
  for (int block = 0; block < 12; ++block) {
    const bool bypass = block % 4 >= 2;  // two blocks through the engine, two bypassed, ...
    replacing->setBypass(bypass);
    accumulating->setBypass(bypass);
    a0 = prior;
    a1 = prior;
    replacing->processReplacing(ins, replaced, n);
    accumulating->process(ins, added, n);
    bool engineSounds = false;
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(a0[i], prior[i] + r0[i]) << "block " << block << ", sample " << i;
      ASSERT_EQ(a1[i], prior[i] + r1[i]) << "block " << block << ", sample " << i;
      if (bypass) {
        ASSERT_EQ(r0[i], in0[i] + in1[i]) << "block " << block << ", sample " << i;
        ASSERT_EQ(r1[i], in0[i] + in1[i]) << "block " << block << ", sample " << i;
      }
      engineSounds = engineSounds || r0[i] != in0[i] + in1[i];
    }
    if (block >= 4) {
      EXPECT_EQ(engineSounds, !bypass) << "block " << block;  // past the start-up silence
    }
  }
}

TEST(Effect, AudioLoopDoesNotAllocate) {
  auto fx = makeEffect();
  fx->tunerOn = true;
  fx->setParameter(kParamMod, 0.0f);
  fx->setParameter(kParamDelay, 1.0f);
  fx->setParameter(kParamGate, 0.5f);
  std::vector<float> in(4096, 0.1f), in1(4096, 0.0f), out0(4096), out1(4096);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.5 * std::sin(0.05 * i));
  float* ins[2] = {in.data(), in1.data()};
  float* outs[2] = {out0.data(), out1.data()};
  fx->processReplacing(ins, outs, 256);
  crntest::AllocationScope scope;
  for (int k = 0; k < 16; ++k) fx->processReplacing(ins, outs, 256);
  fx->process(ins, outs, 256);
  EXPECT_EQ(scope.count(), 0u);
}
