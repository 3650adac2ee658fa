// The block loop with a stand-in engine: channel sums, missing second channels, n = 0,
// bypass passthrough, accumulation, no allocation; and the capability table.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/ChangeFlag.h"
#include "plugin/EffectIdentity.h"
#include "plugin/ProcessBlock.h"
#include "tests/support/allocation.h"

namespace {

// A stand-in engine that is easy to recognise: left 2s, right -s + 0.25.
struct Engine {
  int calls = 0;
  StereoSample operator()(double s) {
    ++calls;
    return {2.0 * s, -s + 0.25};
  }
};

struct Buffers {
  explicit Buffers(int n) : in{std::vector<float>(n), std::vector<float>(n)},
                            out{std::vector<float>(n, 7.0f), std::vector<float>(n, 7.0f)} {
    for (int i = 0; i < n; ++i) {
      in[0][i] = 0.1f * (i + 1);
      in[1][i] = 1e-8f * (i + 1);  // lost in a single-precision sum with in[0]
    }
  }
  float* ins[2];
  float* outs[2];
  std::vector<float> in[2], out[2];
  float** inputs(bool second) {
    ins[0] = in[0].data();
    ins[1] = second ? in[1].data() : nullptr;
    return ins;
  }
  float** outputs(bool second) {
    outs[0] = out[0].data();
    outs[1] = second ? out[1].data() : nullptr;
    return outs;
  }
};

TEST(ProcessBlock, SumsInSinglePrecisionAndWritesBothChannels) {
  Buffers b(16);
  Engine engine;
  crn::processPerSample<false>(b.inputs(true), b.outputs(true), 16, true, engine);
  EXPECT_EQ(engine.calls, 16);
  for (int i = 0; i < 16; ++i) {
    double s = static_cast<double>(b.in[0][i] + b.in[1][i]);
    EXPECT_EQ(b.out[0][i], static_cast<float>(2.0 * s));
    EXPECT_EQ(b.out[1][i], static_cast<float>(-s + 0.25));
  }
}

TEST(ProcessBlock, MissingSecondChannelsAndEmptyBlocks) {
  Buffers b(8);
  Engine engine;
  crn::processPerSample<false>(b.inputs(false), b.outputs(false), 8, true, engine);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(b.out[0][i], static_cast<float>(2.0 * b.in[0][i]));
    EXPECT_EQ(b.out[1][i], 7.0f);  // not written
  }
  Buffers c(8);
  crn::processPerSample<false>(c.inputs(true), c.outputs(true), 0, true, engine);
  for (int ch = 0; ch < 2; ++ch)
    for (float v : c.out[ch]) EXPECT_EQ(v, 7.0f);
  EXPECT_EQ(engine.calls, 8);
}

TEST(ProcessBlock, BypassPassesTheSumWithoutRunningTheEngine) {
  Buffers b(8);
  Engine engine;
  crn::Relaxed<bool> active(false);
  crn::processPerSample<false>(b.inputs(true), b.outputs(true), 8, active, engine);
  EXPECT_EQ(engine.calls, 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(b.out[0][i], b.in[0][i] + b.in[1][i]);
    EXPECT_EQ(b.out[1][i], b.in[0][i] + b.in[1][i]);
  }
  active = true;
  crn::processPerSample<false>(b.inputs(true), b.outputs(true), 8, active, engine);
  EXPECT_EQ(engine.calls, 8);
}

TEST(ProcessBlock, AccumulatesAndAllocatesNothing) {
  Buffers b(8);
  Engine engine;
  crntest::AllocationScope scope;
  crn::processPerSample<true>(b.inputs(false), b.outputs(true), 8, true, engine);
  EXPECT_EQ(scope.count(), 0u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(b.out[0][i], 7.0f + static_cast<float>(2.0 * b.in[0][i]));
    EXPECT_EQ(b.out[1][i], 7.0f + static_cast<float>(-static_cast<double>(b.in[0][i]) + 0.25));
  }
}

// A sum that is not finite enters as 0, also in bypass; every finite sum passes bit for bit.
TEST(ProcessBlock, NonFiniteSumsEnterAsZero) {
  const float inf = INFINITY, nan = NAN, big = FLT_MAX, tiny = 1e-45f;
  struct Case {
    float left, right;
    bool finite;
  };
  const Case cases[] = {{nan, 0.0f, false}, {0.5f, nan, false}, {inf, 0.0f, false},
                        {0.0f, -inf, false}, {inf, -inf, false}, {big, big, false},
                        {-big, -big, false}, {big, 0.0f, true},   {big, -big, true},
                        {-0.0f, -0.0f, true}, {tiny, 0.0f, true},  {0.25f, 1e-8f, true}};
  for (bool bypassed : {false, true}) {
    for (const Case& c : cases) {
      float l = c.left, r = c.right, outL = 7.0f, outR = 7.0f;
      float* ins[2] = {&l, &r};
      float* outs[2] = {&outL, &outR};
      double seen = -1.0;
      const auto engine = [&](double s) { seen = s; return StereoSample(s, s); };
      crn::processPerSample<false>(ins, outs, 1, !bypassed, engine);
      const float expected = c.finite ? c.left + c.right : 0.0f;
      const double entered = expected;  // bit for bit, the sign of a zero too
      if (!bypassed) {
        EXPECT_EQ(std::memcmp(&seen, &entered, sizeof seen), 0) << c.left << " + " << c.right;
      }
      EXPECT_EQ(std::memcmp(&outL, &expected, sizeof outL), 0) << c.left << " + " << c.right << (bypassed ? " bypassed" : "");
      EXPECT_EQ(std::memcmp(&outR, &expected, sizeof outR), 0) << c.left << " + " << c.right;
    }
  }
}

// The block loop against the per-sample loop with the same stand-in engine: either second
// channel missing or present, replacing and accumulating, bypassed and active, lengths around
// the internal block, inputs with NaN, infinities, overflowing and exactly cancelling sums and
// signed zeros among ordinary samples: every output float equal to the bit.
TEST(ProcessBlocks, EqualsThePerSampleLoop) {
  static constexpr int kBlock = 64;
  const float specials[] = {NAN, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, -0.0f, 1e-45f, 0.0f};
  auto input = [&](int ch, int i) {
    if (i % 13 == 5) return specials[(i / 13 + ch) % 8];
    return static_cast<float>(std::sin(0.1 * i + ch)) * (ch ? 1e-3f : 0.5f);
  };
  const Engine perSample;
  for (const int n : {0, 1, 63, 64, 65, 200}) {
    for (const bool second : {false, true}) {
      for (const bool accumulate : {false, true}) {
        for (const bool bypassed : {false, true}) {
          std::vector<float> in[2] = {std::vector<float>(n), std::vector<float>(n)};
          for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i) in[ch][i] = input(ch, i);
          std::vector<float> a[2] = {std::vector<float>(n, 3.0f), std::vector<float>(n, -3.0f)};
          std::vector<float> b[2] = {a[0], a[1]};
          float* ins[2] = {in[0].data(), second ? in[1].data() : nullptr};
          float* outsA[2] = {a[0].data(), second ? a[1].data() : nullptr};
          float* outsB[2] = {b[0].data(), second ? b[1].data() : nullptr};
          Engine e = perSample;
          auto block = [](const double* x, double* l, double* r, int m) {
            ASSERT_LE(m, kBlock);
            for (int i = 0; i < m; ++i) {
              l[i] = 2.0 * x[i];
              r[i] = -x[i] + 0.25;
            }
          };
          const bool active = !bypassed;
          if (accumulate) {
            crn::processPerSample<true>(ins, outsA, n, active, e);
            crn::processInBlocks<true, kBlock>(ins, outsB, n, active, block);
          } else {
            crn::processPerSample<false>(ins, outsA, n, active, e);
            crn::processInBlocks<false, kBlock>(ins, outsB, n, active, block);
          }
          for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
              ASSERT_EQ(std::memcmp(&a[ch][i], &b[ch][i], sizeof(float)), 0)
                  << "n " << n << (second ? ", two channels" : ", one channel")
                  << (accumulate ? ", accumulating" : "") << (bypassed ? ", bypassed" : "")
                  << ", output " << ch << ", sample " << i;
        }
      }
    }
  }
}

TEST(EffectIdentity, CanDoTable) {
  for (const char* yes : {"plugAsChannelInsert", "plugAsSend", "1in1out", "1in2out", "2in1out",
                          "2in2out", "bypass"})
    EXPECT_EQ(crn::canDoAnswer(yes), 1) << yes;
  for (const char* no : {"receiveVstEvents", "Bypass", "bypass ", "", "2in2", "sendVstMidiEvent"})
    EXPECT_EQ(crn::canDoAnswer(no), 0) << no;
  EXPECT_EQ(crn::canDoAnswer(nullptr), 0);
  EXPECT_EQ(crn::kEffectUniqueId, 0x424b4632);  // 'BKF2'
  EXPECT_LE(std::strlen(crn::kEffectName), 32u);
}

}  // namespace
