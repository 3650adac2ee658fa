// Control values: the 32-bit conversion of the linear control, the switch, value texts.
#include "platform/rtas/CPluginControl.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>

#include "tests/support/locale.h"

namespace {

const DisplayPrefix kPrefixes[] = {{"m", 1e-3}, {"", 1.0}, {"k", 1e3}};

std::string text(const CPluginControl& c, long value, int max = 31) {
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  c.GetValueString(value, buf, max);
  return buf;
}

}  // namespace

TEST(CPluginControlLinear, EndpointsMiddleAndLimits) {
  const CPluginControl_Linear c(1, "x", 0.0, 1.0, 0.001, 0.25, true);
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    long value;
  } cases[] = {{0.0, INT32_MIN}, {1.0, INT32_MAX}, {0.5, 0},        {-0.3, INT32_MIN},
               {7.0, INT32_MAX}, {-inf, INT32_MIN}, {inf, INT32_MAX}, {std::nan(""), INT32_MIN}};
  for (const auto& k : cases) EXPECT_EQ(c.ConvertContinuousToControl(k.x), k.value) << k.x;
  EXPECT_DOUBLE_EQ(c.ConvertControlToContinuous(INT32_MIN), 0.0);
  EXPECT_DOUBLE_EQ(c.ConvertControlToContinuous(INT32_MAX), 1.0);
  EXPECT_EQ(c.GetNumSteps(), 1001);
  EXPECT_EQ(c.GetDefaultValue(), c.ConvertContinuousToControl(0.25));
  EXPECT_EQ(c.GetValue(), c.GetDefaultValue());
}

TEST(CPluginControlLinear, RoundTripWithinHalfAStepOfTheControlValue) {
  const CPluginControl_Linear unit(1, "x", 0.0, 1.0, 0.001, 0.0, true);
  const CPluginControl_Linear wide(2, "y", -20.0, 60.0, 0.5, 0.0, true);
  for (const CPluginControl_Linear* c : {&unit, &wide}) {
    const double span = c->GetMaximum() - c->GetMinimum();
    long long last = LLONG_MIN;  // below every control value, also where long has 32 bits
    for (int i = 0; i <= 1000; ++i) {
      const double x = c->GetMinimum() + span * i / 1000.0;
      const long v = c->ConvertContinuousToControl(x);
      EXPECT_GT(v, last);  // strictly increasing
      last = v;
      EXPECT_NEAR(c->ConvertControlToContinuous(v), x, 0.5 * span / 4294967295.0 + 1e-15 * span);
    }
  }
  // Not rounded to the 1001 steps: 0.0004 stays 0.0004.
  EXPECT_NEAR(unit.ConvertControlToContinuous(unit.ConvertContinuousToControl(0.0004)), 0.0004, 1e-9);
}

TEST(CPluginControlLinear, ControlValuesOutsideThe32BitRangeAreBounded) {
  CPluginControl_Linear c(1, "x", 0.0, 1.0, 0.001, 0.5, true);
  if constexpr (sizeof(long) > 4) {
    c.SetValue(static_cast<long>(INT32_MAX) + 5);
    EXPECT_EQ(c.GetValue(), INT32_MAX);
    c.SetValue(static_cast<long>(INT32_MIN) - 5);
    EXPECT_EQ(c.GetValue(), INT32_MIN);
    EXPECT_DOUBLE_EQ(c.ConvertControlToContinuous(LONG_MAX), 1.0);
  }
  EXPECT_THROW(CPluginControl_Linear(1, "bad", 1.0, 1.0, 0.1, 1.0, true), CDAEError);
  EXPECT_THROW(CPluginControl_Linear(1, "bad", 0.0, std::nan(""), 0.1, 0.0, true), CDAEError);
}

TEST(CPluginControlLinear, ValueTextsUseTheLargestPrefixNotAboveTheValue) {
  const CPluginControl_Linear c(1, "x", 0.0, 2000.0, 1.0, 0.0, true, &kPrefixes[0], &kPrefixes[2]);
  EXPECT_EQ(text(c, c.ConvertContinuousToControl(1500.0)), "1.5k");
  EXPECT_EQ(text(c, c.ConvertContinuousToControl(2.5)), "2.5");
  EXPECT_EQ(text(c, c.ConvertContinuousToControl(0.0)), "0m");
  EXPECT_EQ(text(c, c.ConvertContinuousToControl(1500.0), 2), "1.");  // at most 2 characters
  crntest::DecimalCommaLocale comma;
  if (comma.active()) {
    EXPECT_EQ(text(c, c.ConvertContinuousToControl(2.5)), "2.5");
  }
}

TEST(CPluginControlOnOff, AnyValueAboveZeroIsOnAndLabelsDefault) {
  CPluginControl_OnOff c(fourCC("bypa"), "Master Bypass", false, true);
  EXPECT_EQ(c.GetNumSteps(), 2);
  EXPECT_EQ(c.GetValue(), 0);
  for (long v : {1L, 2L, 1000L, static_cast<long>(INT32_MAX)}) {
    c.SetValue(v);
    EXPECT_EQ(c.GetValue(), 1);
  }
  for (long v : {0L, -1L, static_cast<long>(INT32_MIN)}) {
    c.SetValue(v);
    EXPECT_EQ(c.GetValue(), 0);
  }
  EXPECT_EQ(text(c, 0), "Off");
  EXPECT_EQ(text(c, 1), "On");
  EXPECT_EQ(c.ConvertContinuousToControl(std::nan("")), 0);
  EXPECT_EQ(c.ConvertContinuousToControl(0.7), 1);
  const CPluginControl_OnOff labelled(1, "x", true, false, "Out", "In");
  EXPECT_EQ(labelled.GetValue(), 1);
  EXPECT_EQ(text(labelled, 0), "Out");
}

TEST(CPluginControl, NameIsCutToItsField) {
  const CPluginControl_OnOff c(1, "A name far longer than thirty-one characters", false, true);
  EXPECT_EQ(std::string(c.GetName()), std::string("A name far longer than thirty-one characters").substr(0, 31));
  const CPluginControl_OnOff unnamed(1, nullptr, false, true);
  EXPECT_STREQ(unnamed.GetName(), "");
}
