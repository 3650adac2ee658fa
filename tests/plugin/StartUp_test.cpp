// What a fresh instance plays: silence for 10 ms, then the start-up program "DC / AC" fading
// in, sample for sample the sound of an engine given that program's values.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "plugin/Effect.h"

TEST(StartUp, SilenceThenTheStartUpProgram) {
  // "DC / AC", in parameter order: Style, Channel, Type, Gain, Volume, Bass, Mids, Treble,
  // Presence, Gate, Mod, Depth, Speed, Delay, Level, Time, Cabinet.
  const double dcAc[17] = {0.5, 0.5, 0, 0.55, 0.525, 1, 0.245, 1, 0.7,
                           0,   0.5, 0.56, 0.695, 0, 0.31, 0.64, 0.0476};
  auto fx = std::unique_ptr<Effect>(new Effect(nullptr));
  auto reference = std::make_unique<CrannockII>();
  // The shell's values are floats; parameters at 0 keep the engine's own start values.
  for (int i = 0; i < 17; ++i)
    if (dcAc[i] != 0) reference->SetParameter(i, static_cast<float>(dcAc[i]));

  const int n = 44100 / 2;
  std::vector<float> in(n), silent(n, 0.0f), outL(n), outR(n);
  for (int i = 0; i < n; ++i)
    in[i] = static_cast<float>(0.3 * std::exp(-3.0 * i / 44100) *
                               std::sin(2 * std::numbers::pi * 196.0 * i / 44100));
  for (int at = 0; at < n; at += 128) {
    float* ins[2] = {in.data() + at, silent.data() + at};
    float* outs[2] = {outL.data() + at, outR.data() + at};
    fx->processReplacing(ins, outs, std::min(128, n - at));
  }

  double peak = 0, err = 0;
  for (int i = 0; i < n; ++i) {
    const StereoSample y = reference->Output(in[i]);
    if (i <= 441) {
      ASSERT_EQ(outL[i], 0.0f) << i;  // 441 silent samples, then the first faded one at gain 0
      ASSERT_EQ(outR[i], 0.0f) << i;
      continue;
    }
    peak = std::max(peak, std::abs(y.left));
    err = std::max({err, std::abs(outL[i] - y.left), std::abs(outR[i] - y.right)});
  }
  EXPECT_GT(peak, 0.01);
  // Float output against the double reference: a few float roundings.
  EXPECT_LT(err, 1e-6 * peak);
}
