// The shared arithmetic of the recursions: the denormal idiom, and the biquad step against closed
// forms, in both its scalar and its lane-pair form. The block forms that run two sections side
// by side are byte-identical to the per-sample forms only if every lane gives the scalar bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "dsp/dsp.h"

namespace {

using crn::Pair;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// Adding and removing 1e-10 rounds magnitudes below about 6e-27 (half a unit in the last place
// of 1e-10) to zero and leaves larger ones within that unit; every other value keeps its sign.
TEST(Denormal, IdiomRoundsOnlyTinyValuesToZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    bool zero;  // the idiom gives exactly 0
  } cases[] = {{5e-324, true},  {-5e-324, true}, {1e-310, true}, {1e-27, true}, {-5e-27, true},
               {1e-25, false},  {-1e-24, false}, {1e-12, false}, {0.3, false}, {-2.5e8, false},
               {1e300, false},  {0.0, true}};
  for (const auto& c : cases) {
    const double d = crn::denormal(c.v);
    if (c.zero) {
      EXPECT_EQ(d, 0.0) << c.v;
    } else {
      EXPECT_NE(d, 0.0) << c.v;
      EXPECT_EQ(std::signbit(d), std::signbit(c.v)) << c.v;
      EXPECT_LE(std::fabs(d - c.v), 2e-26 + 1e-16 * std::fabs(c.v)) << c.v;
    }
  }
  EXPECT_EQ(crn::denormal(inf), inf);
  EXPECT_TRUE(std::isnan(crn::denormal(std::nan(""))));
}

// Each lane of the pair form gives the scalar form's bits, whatever the other lane holds.
TEST(Denormal, PairLanesGiveTheScalarBits) {
  const double values[] = {5e-324, -1e-310, 1e-27,  -5.9e-27, 6.1e-27, 1e-25,
                           -0.0,   0.0,     1.0,    -1e300,   1e-10,   -3.3e-11,
                           std::numeric_limits<double>::infinity(), std::nan("")};
  for (double a : values) {
    for (double b : values) {
      const Pair d = crn::denormal(Pair{a, b});
      EXPECT_TRUE(sameBits(d[0], crn::denormal(a))) << a << " beside " << b;
      EXPECT_TRUE(sameBits(d[1], crn::denormal(b))) << b << " beside " << a;
    }
  }
}

// A two-pole resonator (p1 = 2 r cos t, p2 = -r^2, q0 = 1) answers an impulse with
// r^n sin((n + 1) t) / sin t; a section without feedback answers with q0, q1, q2, then 0. The
// pair form runs the two sections in its two lanes at once.
TEST(Biquad, ImpulseResponsesMatchTheirClosedForms) {
  const double r = 0.995, t = 0.07;
  const double resonator[5] = {2.0 * r * std::cos(t), -r * r, 1.0, 0.0, 0.0};
  const double fir[5] = {0.0, 0.0, 0.25, -0.5, 0.125};
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;  // scalar resonator
  double f1 = 0, f2 = 0, g1 = 0, g2 = 0;  // scalar section without feedback
  Pair px1 = {0, 0}, px2 = {0, 0}, py1 = {0, 0}, py2 = {0, 0};
  auto lanes = [&](int k) { return Pair{resonator[k], fir[k]}; };
  for (int n = 0; n < 2000; ++n) {
    const double x = n == 0 ? 1.0 : 0.0;
    const double y = crn::biquadStep(resonator[0], resonator[1], resonator[2], resonator[3],
                                     resonator[4], x, x1, x2, y1, y2);
    const double f =
        crn::biquadStep(fir[0], fir[1], fir[2], fir[3], fir[4], x, f1, f2, g1, g2);
    const Pair p =
        crn::biquadStep(lanes(0), lanes(1), lanes(2), lanes(3), lanes(4), Pair{x, x}, px1, px2,
                        py1, py2);
    const double expected = std::pow(r, n) * std::sin((n + 1) * t) / std::sin(t);
    ASSERT_NEAR(y, expected, 1e-11) << n;
    ASSERT_NEAR(f, n == 0 ? 0.25 : n == 1 ? -0.5 : n == 2 ? 0.125 : 0.0, 1e-15) << n;
    ASSERT_TRUE(sameBits(p[0], y)) << n;
    ASSERT_TRUE(sameBits(p[1], f)) << n;
  }
}

// Random sections and signals, two different ones in the two lanes: the pair form's outputs and
// history are the scalar form's, bit for bit, and biquad is biquadStep's output.
TEST(Biquad, PairLanesGiveTheScalarBits) {
  std::mt19937_64 rng(25);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 20; ++trial) {
    double c[2][5];
    for (auto& lane : c) {
      // A stable pair of poles (radius below 1) and any zeros.
      const double radius = 0.5 + 0.49 * std::fabs(u(rng)), angle = 3.1 * std::fabs(u(rng));
      lane[0] = 2.0 * radius * std::cos(angle);
      lane[1] = -radius * radius;
      for (int k = 2; k < 5; ++k) lane[k] = 2.0 * u(rng);
    }
    double s[2][4] = {};  // x1, x2, y1, y2 of each scalar section
    Pair x1 = {0, 0}, x2 = {0, 0}, y1 = {0, 0}, y2 = {0, 0};
    for (int n = 0; n < 500; ++n) {
      // Loud samples, then silence into which both decay.
      const double in[2] = {n < 200 ? u(rng) * 1e3 : 0.0, n < 100 ? u(rng) : 0.0};
      double out[2];
      for (int l = 0; l < 2; ++l) {
        const double direct = crn::biquad(c[l][0], c[l][1], c[l][2], c[l][3], c[l][4], in[l],
                                          s[l][0], s[l][1], s[l][2], s[l][3]);
        out[l] = crn::biquadStep(c[l][0], c[l][1], c[l][2], c[l][3], c[l][4], in[l], s[l][0],
                                 s[l][1], s[l][2], s[l][3]);
        ASSERT_TRUE(sameBits(direct, out[l]));
      }
      const Pair y = crn::biquadStep(Pair{c[0][0], c[1][0]}, Pair{c[0][1], c[1][1]},
                                     Pair{c[0][2], c[1][2]}, Pair{c[0][3], c[1][3]},
                                     Pair{c[0][4], c[1][4]}, Pair{in[0], in[1]}, x1, x2, y1, y2);
      for (int l = 0; l < 2; ++l) {
        ASSERT_TRUE(sameBits(y[l], out[l])) << trial << " " << n << " lane " << l;
        ASSERT_TRUE(sameBits(x1[l], s[l][0]) && sameBits(x2[l], s[l][1]) &&
                    sameBits(y1[l], s[l][2]) && sameBits(y2[l], s[l][3]));
      }
    }
  }
}
