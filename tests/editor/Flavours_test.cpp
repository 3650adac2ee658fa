// What tells the editor's two flavours apart, built into both test binaries: editor_tests
// (crannock-au's, current toolkit) and editor_vst_tests (crannock-vst's, older toolkit).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vstgui/ProcessorClock.h"
#include "tests/editor/EditorTesting.h"

using crntest::EditorTest;
using crntest::pixels;

namespace {
const CPoint kTunerButton(210, 140);
const CRect kChannel(93, 10, 129, 60);  // a three-position switch, tag 1
}  // namespace

TEST_F(EditorTest, FlavourKickButtonWithAModifierKey) {
  open();
  for (std::int32_t key : {kShift, kControl, kAlt, kApple}) {
    SCOPED_TRACE(key);
    const bool before = fx->tunerOn;
    log->clear();
    click(kTunerButton, kLButton | key);
#ifdef CRN_OLDER_TOOLKIT
    // Tracked only while the left button alone is held: the press ends without a report.
    EXPECT_EQ(fx->tunerOn, before);
#else
    // The editor answers the modifier query with 0, so the press goes on and reports.
    EXPECT_NE(fx->tunerOn, before);
#endif
  }
  // A plain click reports in both, once.
  const bool before = fx->tunerOn;
  click(kTunerButton);
  EXPECT_NE(fx->tunerOn, before);
  click(kTunerButton, kRButton);
  EXPECT_NE(fx->tunerOn, before);
}

TEST_F(EditorTest, FlavourKickButtonValueAfterTheRelease) {
  open();
  CMyKickButton* b = editor->tunerButton;
  click(kTunerButton);
  EXPECT_TRUE(fx->tunerOn);
#ifdef CRN_OLDER_TOOLKIT
  EXPECT_EQ(b->getValue(), 1.0f);  // the value it had over the button is kept
  click(kTunerButton);             // from 1, over the button: 0
  EXPECT_FALSE(fx->tunerOn);
  EXPECT_EQ(b->getValue(), 0.0f);
#else
  EXPECT_EQ(b->getValue(), 0.0f);
  click(kTunerButton);
  EXPECT_FALSE(fx->tunerOn);
  EXPECT_EQ(b->getValue(), 0.0f);
#endif
  // Pressed inside, released outside: still one report, with the value at the press.
  drag({kTunerButton, {400, 20}, {400, 20}});
  EXPECT_TRUE(fx->tunerOn);
  EXPECT_EQ(b->getValue(), 0.0f);
}

TEST_F(EditorTest, FlavourSwitchReportsEveryChangeDuringADrag) {
  open();
  fx->setParameter(1, 1.0f);
  editor->idle();
  log->clear();
  // Top band (1), middle (0.5) twice, bottom (0), beyond the bottom, back to the top.
  const int x = (kChannel.left + kChannel.right) / 2;
  drag({{x, kChannel.top + 2}, {x, kChannel.top + 20}, {x, kChannel.top + 25},
        {x, kChannel.top + 40}, {x, kChannel.top + 300}, {x, kChannel.top + 5},
        {x, kChannel.top + 5}});
  std::vector<float> reported;
  for (const crntest::HostCall& c : calls(audioMasterAutomate)) {
    EXPECT_EQ(c.index, 1);
    reported.push_back(c.value);
  }
  EXPECT_EQ(reported, (std::vector<float>{0.5f, 0.0f, 1.0f}));
  ASSERT_EQ(calls(audioMasterBeginEdit).size(), 1u);
  ASSERT_EQ(calls(audioMasterEndEdit).size(), 1u);
  EXPECT_EQ(calls(audioMasterBeginEdit)[0].index, 1);
  // The bracket surrounds the reports.
  EXPECT_EQ(log->front().opcode, audioMasterBeginEdit);
  EXPECT_EQ(log->back().opcode, audioMasterEndEdit);
  EXPECT_EQ(fx->getParameter(1), 1.0f);
}

TEST_F(EditorTest, FlavourSwitchControlClickGivesTheDefault) {
  open();
  fx->setParameter(1, 0.0f);
  editor->idle();
  log->clear();
  click({111, 55}, kLButton | kControl);  // the bottom band, but the default wins
  ASSERT_EQ(calls(audioMasterAutomate).size(), 1u);
  EXPECT_EQ(calls(audioMasterAutomate)[0].value, 1.0f);
  EXPECT_EQ(calls(audioMasterBeginEdit).size(), 1u);
  EXPECT_EQ(calls(audioMasterEndEdit).size(), 1u);
}

TEST_F(EditorTest, FlavourAboutScreenVersion) {
  open();
  click({550, 80});
  ASSERT_EQ(frame()->getView(0), editor->aboutScreen);
#ifdef CRN_WITH_BYPASS
  EXPECT_STREQ(editor->versionLabel->getText(), "2.3");
#else
  EXPECT_STREQ(editor->versionLabel->getText(), "2.2");
#endif
}

TEST_F(EditorTest, FlavourDrawAndMouseReachTheFrame) {
  open();
  cairo_surface_t* image = frame()->getBackingImage();
  const CRect area(100, 20, 160, 70), outside(300, 100, 340, 140);
  const std::vector<std::uint32_t> shown = pixels(image, area);
  const std::vector<std::uint32_t> shownOutside = pixels(image, outside);
  // Paint the backing image over; draw with an area repaints that area alone.
  cairo_t* cr = cairo_create(image);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
  cairo_paint(cr);
  cairo_destroy(cr);
  const std::vector<std::uint32_t> painted = pixels(image, outside);
  ASSERT_NE(painted, shownOutside);
  ERect r{static_cast<std::int16_t>(area.top), static_cast<std::int16_t>(area.left),
          static_cast<std::int16_t>(area.bottom), static_cast<std::int16_t>(area.right)};
  AEffGUIEditor* base = editor;
  base->draw(&r);
  EXPECT_EQ(pixels(image, area), shown);
  EXPECT_EQ(pixels(image, outside), painted);
  base->draw(nullptr);
  EXPECT_EQ(pixels(image, outside), shownOutside);
  // mouse: a press on the about button.
  EXPECT_EQ(base->mouse(550, 80), 1);
  EXPECT_EQ(frame()->getView(0), editor->aboutScreen);
}

#ifdef CRN_OLDER_TOOLKIT
TEST_F(EditorTest, FlavourMouseEntryTracksTheDragUntilTheRelease) {
  open();
  fx->setParameter(1, 1.0f);
  editor->idle();
  log->clear();
  // The press comes through the editor's mouse entry; the pointer then moves down the switch.
  frame()->queueMouse({111, 30}, kLButton);
  frame()->queueMouse({111, 55}, kLButton);
  frame()->queueMouse({111, 55}, 0);
  EXPECT_EQ(editor->mouse(111, 12), 1);
  std::vector<float> reported;
  for (const crntest::HostCall& c : calls(audioMasterAutomate)) reported.push_back(c.value);
  EXPECT_EQ(reported, (std::vector<float>{0.5f, 0.0f}));
  EXPECT_EQ(calls(audioMasterEndEdit).size(), 1u);
}
#endif

TEST_F(EditorTest, FlavourTunerRefreshFollowsTheToolkitsClock) {
#ifdef CRN_OLDER_TOOLKIT
  // 100 ticks per second; more than 4 ticks since the last refresh.
  constexpr std::clock_t kQuiet = 4;
#else
  // 1,000,000 ticks per second; more than 49,999 ticks since the last refresh.
  constexpr std::clock_t kQuiet = 49999;
#endif
  open();
  fx->tunerOn = true;
  setTunerReading(14, 0.5);
  advance(1000);
  editor->idle();
  ASSERT_STREQ(editor->noteLabel->getText(), "C#");
  setTunerReading(16, 0.5);
  now += kQuiet;
  editor->idle();
  EXPECT_STREQ(editor->noteLabel->getText(), "C#");
  now += 1;
  editor->idle();
  EXPECT_STREQ(editor->noteLabel->getText(), "D#");
}
