#include "dsp/SoftSwitch.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(SoftSwitch, NewSwitchOutputsSecondInput) {
  SoftSwitch s;
  EXPECT_EQ(s.Output(3.0, -2.0), -2.0);
  EXPECT_NEAR(s.coefficient, 0.9992444276899072, 1e-16);
}

TEST(SoftSwitch, ExponentialCrossfadeWith30msTimeConstant) {
  SoftSwitch s;
  s.SetState(0.0);
  EXPECT_EQ(s.Output(1.0, 0.0), 0.0);
  EXPECT_NEAR(s.Output(1.0, 0.0), 0.000755572, 1e-9);
  EXPECT_NEAR(s.Output(1.0, 0.0), 0.00151057, 1e-8);
  for (int i = 3; i < 1323; ++i) s.Output(1.0, 0.0);
  EXPECT_NEAR(s.weightA, 1 - std::exp(-1.0), 1e-5);
  EXPECT_NEAR(s.Output(1.0, 0.0), 0.632121, 1e-5);
}

// The time constant is 30 ms at every rate: 1 - 1/e of the new input after 0.03 fs calls.
TEST(SoftSwitch, SetFsKeepsThe30msTimeConstant) {
  for (const double fs : {48000.0, 96000.0, 192000.0, 8000.0}) {
    SoftSwitch s;
    s.SetFs(fs);
    EXPECT_NEAR(s.coefficient, std::exp(-1.0 / (0.03 * fs)), 1e-16) << fs;
    s.SetState(0);
    const int n = static_cast<int>(0.03 * fs + 0.5);
    for (int i = 0; i < n; ++i) s.Output(1.0, 0.0);
    EXPECT_NEAR(s.weightA, 1 - std::exp(-1.0), 1e-9) << fs;
    EXPECT_EQ(s.weightA + s.weightB, 1.0) << fs;
  }
}

TEST(SoftSwitch, StatesAndToggle) {
  SoftSwitch s;
  s.SetState(0.49);
  EXPECT_EQ(s.state, 0);
  s.SetState(0.5);
  EXPECT_EQ(s.state, 1);
  s.SetState(std::nan(""));
  EXPECT_EQ(s.state, 1);
  s.ToggleState();
  s.ToggleState();
  EXPECT_EQ(s.state, 1);
}

TEST(SoftSwitch, StereoAdvancesOncePerCall) {
  SoftSwitch mono, stereo;
  mono.SetState(0);
  stereo.SetState(0);
  for (int i = 0; i < 100; ++i) {
    const double m = mono.Output(1.0, 0.0);
    const StereoSample st = stereo.Output(StereoSample(1.0, 2.0), StereoSample(0.0, 0.0));
    ASSERT_EQ(st.left, m);
    ASSERT_EQ(st.right, 2 * m);
  }
}

TEST(CrossFader, ComplementaryWeights) {
  CrossFader c;
  EXPECT_EQ(c.Output(2.0, 4.0), 3.0);
  c.SetMix(0.25);
  EXPECT_DOUBLE_EQ(c.Output(1.0, 2.0), 0.25 + 1.5);
  const StereoSample y = c.Output(StereoSample(1.0, 0.0), StereoSample(0.0, 1.0));
  EXPECT_DOUBLE_EQ(y.left, 0.25);
  EXPECT_DOUBLE_EQ(y.right, 0.75);
}
