#include "dsp/DistortionCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
DistortionCurve curve(double clipping, double symmetry, double bias = 0.0) {
  DistortionCurve c;
  c.SetClipping(clipping);
  c.SetSymmetry(symmetry);
  c.SetBias(bias);
  return c;
}
}  // namespace

TEST(DistortionCurve, EdgeTable) {
  struct Row {
    double clipping, symmetry, bias, out[7];
  };
  const Row rows[] = {
      {1, 0, 0, {-1, -1, -0.5, 0, 0.5, 1, 1}},
      {0.5, 0, 0, {-0.875, -0.75, -0.5, 0, 0.5, 0.75, 0.875}},
      {0.9, 0, 0, {-0.991667, -0.95, -0.5, 0, 0.5, 0.95, 0.991667}},
      {0.5, 0.75, 0, {-0.721591, -0.5625, -0.3875, 0, 0.5, 0.9375, 0.9875}},
      {0.5, 0.2, 0, {-0.836364, -0.7, -0.485714, 0, 0.5, 0.8, 0.911111}},
      {0, 0, 0, {-0.666667, -0.5, -0.333333, 0, 0.333333, 0.5, 0.666667}},
      {0.5, 0, 0.2, {-1.061111, -0.8875, -0.5, 0, 0.442857, 0.591667, 0.686364}},
  };
  const double xs[7] = {-2, -1, -0.5, 0, 0.5, 1, 2};
  for (const Row& r : rows) {
    const DistortionCurve c = curve(r.clipping, r.symmetry, r.bias);
    for (int i = 0; i < 7; ++i)
      EXPECT_NEAR(c.Output(xs[i]), r.out[i], 1e-6) << r.clipping << "/" << r.symmetry << "/" << r.bias << " x=" << xs[i];
  }
  const DistortionCurve c = curve(0.5, 0);
  EXPECT_EQ(c.lowerKnee, -0.5);
  EXPECT_EQ(c.upperKnee, 0.5);
  EXPECT_EQ(c.lowerNumerator, 0.25);
  EXPECT_EQ(c.lowerDenominator, 0.0);
  EXPECT_EQ(c.upperNumerator, 0.25);
  EXPECT_EQ(c.upperDenominator, 0.0);
  EXPECT_EQ(c.offset, 0.0);
}

// Every amplifier model's power-curve setting, plus one with the zero-crossing correction: the
// curve is continuous in value and in slope at both knees and passes through 0.
TEST(DistortionCurve, ContinuousInValueAndSlopeForEveryModelSetting) {
  const double settings[][2] = {{0.5, 0}, {0.5, 0.75}, {0.9, 0}, {0.5, 0.2}, {1.0, 0}, {0.2, 0.75}, {0.3, -0.9}};
  for (const auto& s : settings) {
    const DistortionCurve c = curve(s[0], s[1]);
    EXPECT_NEAR(c.Output(0.0), 0.0, 1e-12);
    const double h = 1e-7;
    for (double knee : {c.lowerKnee, c.upperKnee}) {
      const double below = c.Output(knee - h), at = c.Output(knee), above = c.Output(knee + h);
      EXPECT_NEAR(below, at, 2e-7) << s[0] << "/" << s[1];
      EXPECT_NEAR(above, at, 2e-7);
      if (s[0] < 1.0) {
        const double slopeBelow = (at - c.Output(knee - 2 * h)) / (2 * h);
        const double slopeAbove = (c.Output(knee + 2 * h) - at) / (2 * h);
        EXPECT_NEAR(slopeBelow, slopeAbove, 1e-5) << s[0] << "/" << s[1];
      }
    }
    // Monotone and bounded toward the rails.
    double prev = c.Output(-50);
    for (double x = -50; x <= 50; x += 0.01) {
      const double y = c.Output(x);
      ASSERT_GE(y, prev - 1e-12);
      ASSERT_GE(y, -1.0 - 1e-9);
      ASSERT_LE(y, 1.0 + 1e-9);
      prev = y;
    }
    EXPECT_GT(c.Output(1e6), 0.999);
    EXPECT_LT(c.Output(-1e6), -0.999);
  }
}

TEST(DistortionCurve, GainAppliesWithoutUpdate) {
  DistortionCurve a = curve(0.5, 0.2), b = curve(0.5, 0.2);
  a.SetGain(3.0);
  EXPECT_EQ(a.Output(0.5), b.Output(1.5));
}

namespace {

// The base curve h of the curve's description, with clipping c and symmetry s.
double baseCurve(double u, double c, double s) {
  const double m = (1 - c) * s, lo = m - c, hi = m + c;
  if (u < lo) return (u + lo * lo) / (1 + 2 * lo - u);
  if (u > hi) return (u - hi * hi) / (u + 1 - 2 * hi);
  return u;
}

// h^-1(b) by bisection: h rises monotonically from -1 to +1.
double inverseBaseCurve(double b, double c, double s) {
  double a = -1e6, z = 1e6;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (a + z);
    (baseCurve(mid, c, s) < b ? a : z) = mid;
  }
  return 0.5 * (a + z);
}

}  // namespace

// Output(x) = h(gain x + h^-1(bias)) - bias, with the operating point on the straight segment,
// beyond either knee, and with the zero-crossing correction in force (lo > 0 or hi < 0).
TEST(DistortionCurve, OperatingPointOnEveryBranch) {
  const struct {
    double clipping, symmetry, bias, gain;
  } rows[] = {
      {0.5, 0, 0.2, 1},    {0.5, 0, -0.7, 1},    {0.5, 0, 0.8, 2},     {0.9, 0, -0.95, 1},
      {0.5, 0.75, 0.95, 1}, {0.5, 0.75, -0.4, 3}, {0.2, 0.75, 0.1, 1},  {0.2, 0.75, 0.7, 1},
      {0.2, 0.75, -0.6, 1}, {0.3, -0.9, 0.5, 1},  {0.3, -0.9, -0.8, 1}, {0, 0, 0.5, 1},
      {0, 0, -0.3, 5},
  };
  for (const auto& r : rows) {
    const DistortionCurve c = [&] {
      DistortionCurve d = curve(r.clipping, r.symmetry, r.bias);
      d.SetGain(r.gain);
      return d;
    }();
    const double y0 = inverseBaseCurve(r.bias, r.clipping, r.symmetry);
    for (double x = -3; x <= 3; x += 0.05) {
      const double want = baseCurve(r.gain * x + y0, r.clipping, r.symmetry) - r.bias;
      ASSERT_NEAR(c.Output(x), want, 1e-9)
          << r.clipping << "/" << r.symmetry << "/" << r.bias << " gain " << r.gain << " x=" << x;
    }
    EXPECT_NEAR(c.Output(0.0), 0.0, 1e-12);
  }
}
