#include "dsp/SoftBypass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/allocation.h"

namespace {

// Runs n samples of an effect that outputs `wet` for input `dry`, one sample per block as the
// engine does, and returns the outputs. Mirrors the module convention: skip while inactive.
std::vector<double> run(SoftBypass& sb, int n, double dry = 1.0, double wet = 0.0) {
  std::vector<double> y;
  for (int i = 0; i < n; ++i) {
    double x = dry;
    if (sb.active) {
      sb.senddry(&x, 1);
      x = wet;
      sb.process(&x, 1);
    }
    y.push_back(x);
  }
  return y;
}

}  // namespace

TEST(SoftBypass, StartsOnWithoutFade) {
  SoftBypass sb;
  EXPECT_TRUE(sb.active);
  EXPECT_NEAR(sb.step, 1.0 / 882, 1e-18);
  const auto y = run(sb, 3);
  EXPECT_EQ(y[0], 0.0);
  EXPECT_FALSE(sb.ramping);
}

TEST(SoftBypass, StateThreshold) {
  SoftBypass sb;
  sb.SetState(0.49);
  EXPECT_EQ(sb.GetState(), 0.0);
  sb.SetState(0.5);
  EXPECT_EQ(sb.GetState(), 1.0);
  sb.SetState(0.0);
  sb.SetState(std::nan(""));
  EXPECT_EQ(sb.GetState(), 1.0);
}

TEST(SoftBypass, RampLengthsAt44k) {
  SoftBypass sb;
  run(sb, 1);
  sb.SetState(0.0);
  auto y = run(sb, 882);  // dry 1, wet 0: output is the dry weight
  EXPECT_NEAR(y[440], 441.0 / 882, 1e-9);
  EXPECT_NEAR(y[880], 881.0 / 882, 1e-9);
  // Floating-point accumulation ends the ramp on sample 882 or 883.
  y = run(sb, 2);
  EXPECT_EQ(y[1], 1.0);
  EXPECT_FALSE(sb.active);
  // Fade back in from 0 over 882 samples.
  sb.SetState(1.0);
  y = run(sb, 884);
  EXPECT_NEAR(y[0], 1.0 - 1.0 / 882, 1e-9);
  EXPECT_NEAR(y[440], 1.0 - 441.0 / 882, 1e-9);
  EXPECT_EQ(y[883], 0.0);
  EXPECT_TRUE(sb.active);
  EXPECT_FALSE(sb.ramping);
}

TEST(SoftBypass, ReversalHalfwayTakesHalfTheTime) {
  SoftBypass sb;
  run(sb, 1);
  sb.SetState(0.0);
  auto y = run(sb, 441);
  EXPECT_NEAR(sb.ramp, 0.5, 1e-9);
  sb.SetState(1.0);
  y = run(sb, 440);
  EXPECT_TRUE(sb.ramping);
  y = run(sb, 2);
  EXPECT_FALSE(sb.ramping);
  EXPECT_EQ(y[1], 0.0);  // fully wet
}

TEST(SoftBypass, StereoUsesOneRampForBothChannels) {
  SoftBypass sb;
  sb.SetState(0.0);
  double l = 1.0, r = -1.0;
  sb.senddry(&l, &r, 1);
  l = 0.0;
  r = 0.0;
  sb.process(&l, &r, 1);
  EXPECT_NEAR(l, 1.0 / 882, 1e-12);
  EXPECT_NEAR(r, -1.0 / 882, 1e-12);
}

// Blocks of any length give what one-sample blocks give, also where a ramp ends inside a block:
// the rest of that block is left processed (on) or dry (off), as the next call would leave it.
// The effect's output is -0 on some samples (a mix with the zero dry weight would give +0) and
// infinite on others (a mix with the zero wet weight would give NaN).
TEST(SoftBypass, BlocksEqualOneSampleCalls) {
  struct Switch {
    int at;
    double state;
  };
  const std::vector<Switch> switches = {{100, 0.0}, {1500, 1.0}, {2900, 0.0}, {3300, 1.0}, {4700, 0.0}};
  const int n = 6200;
  std::vector<double> dry(n);
  for (int i = 0; i < n; ++i) dry[i] = std::sin(0.01 * i) + 0.25;
  auto wet = [&](int i) {
    if (i % 7 == 0) return -0.0;
    if (i % 11 == 0) return HUGE_VAL;
    return -0.5 * dry[i];
  };
  for (const bool stereo : {false, true}) {
    SoftBypass a, b;
    std::vector<double> ya(dry), yb(dry), ra(n), rb(n);
    for (int i = 0; i < n; ++i) ra[i] = rb[i] = -dry[i];
    std::size_t next = 0;
    for (int i = 0; i < n; ++i) {
      while (next < switches.size() && switches[next].at == i) a.SetState(switches[next++].state);
      if (!a.active) continue;
      if (stereo) {
        a.senddry(&ya[i], &ra[i], 1);
        ya[i] = wet(i);
        ra[i] = -wet(i);
        a.process(&ya[i], &ra[i], 1);
      } else {
        a.senddry(&ya[i], 1);
        ya[i] = wet(i);
        a.process(&ya[i], 1);
      }
    }
    std::mt19937 rng(stereo ? 3 : 4);
    std::uniform_int_distribution<int> length(1, 300);
    next = 0;
    for (int i = 0; i < n;) {
      while (next < switches.size() && switches[next].at == i) b.SetState(switches[next++].state);
      int m = std::min(length(rng), n - i);
      if (next < switches.size()) m = std::min(m, switches[next].at - i);
      if (b.active) {
        if (stereo) {
          b.senddry(&yb[i], &rb[i], m);
        } else {
          b.senddry(&yb[i], m);
        }
        for (int k = i; k < i + m; ++k) {
          yb[k] = wet(k);
          rb[k] = -wet(k);
        }
        if (stereo) {
          b.process(&yb[i], &rb[i], m);
        } else {
          b.process(&yb[i], m);
        }
      }
      i += m;
    }
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(std::memcmp(&ya[i], &yb[i], sizeof(double)), 0)
          << (stereo ? "stereo" : "mono") << " sample " << i << ": " << ya[i] << " " << yb[i];
      if (stereo) {
        ASSERT_EQ(std::memcmp(&ra[i], &rb[i], sizeof(double)), 0) << "right, sample " << i;
      }
    }
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.ramp, b.ramp);
  }
}

TEST(SoftBypass, SetFsGuards) {
  SoftBypass sb;
  sb.SetFs(-1);
  sb.SetFs(std::nan(""));
  EXPECT_EQ(sb.fs, 44100);
  EXPECT_NEAR(sb.step, 1.0 / 882, 1e-18);
  sb.SetFs(48000);
  EXPECT_NEAR(sb.step, 1.0 / 960, 1e-18);
}

// Lengths within the room reserved at construction never allocate (the audio thread's blocks
// change length from call to call); only a longer one does, once.
TEST(MonoBuffer, ReallocatesOnlyBeyondItsRoom) {
  MonoBuffer b;
  EXPECT_EQ(b.length, 1);
  b.Scale(2.0);
  EXPECT_EQ(b.data[0], 0.0);
  const int room = MonoBuffer::kReserved;
  std::vector<double> x(2 * room, 1.5);
  {
    crntest::AllocationScope scope;
    b.Set(x.data(), 1);
    b.Set(x.data(), 64);
    b.Set(x.data(), 17);
    b.Set(x.data(), room);
    EXPECT_EQ(scope.count(), 0u);
    b.Set(x.data(), 2 * room);
    EXPECT_EQ(scope.count(), 1u);
    b.Set(x.data(), room);
    b.Set(x.data(), 2 * room);
    EXPECT_EQ(scope.count(), 1u);
  }
  EXPECT_EQ(b.data[2 * room - 1], 1.5);
  std::vector<double> out(64);
  b.Get(out.data(), 32);  // different length: zeros
  EXPECT_EQ(out[0], 0.0);
  b.CheckBuffer(-5);
  EXPECT_EQ(b.length, 0);
  b.Clear();
}

TEST(MonoBuffer, ElementwiseOperations) {
  MonoBuffer b;
  const double a[3] = {1, 2, 3}, c[3] = {2, 2, 2};
  double out[3];
  b.Set(a, 3);
  b.Add(c);
  b.Multiply(c);
  b.Subtract(a);
  b.Scale(0.5);
  b.Shift(1.0);
  b.Get(out);
  // ((a + 2) * 2 - a) / 2 + 1
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i], ((a[i] + 2) * 2 - a[i]) / 2 + 1);
  b.SetInverted(a);
  b.GetInverted(out);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], a[i]);
  b.Clear(2);
  EXPECT_EQ(b.length, 2);
  EXPECT_EQ(b.data[1], 0.0);
}
