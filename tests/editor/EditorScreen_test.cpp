// The editor as a user sees it: every view of both screens with its class, tag, rectangle,
// strip, settings and order, what the rendered screens show (texts in their colours, both
// tuner lamps at their places), the lamp thresholds at their boundaries, the default values,
// and the editor's own button and switch classes told apart from the toolkit's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tests/editor/EditorTesting.h"

using crntest::EditorTest;
using crntest::Picture;

namespace {

enum Kind { kSwitch, kKnob, kMenu, kKick, kLabel, kLamp };

struct Row {
  Kind kind;
  int tag;  // -1: none
  CRect r;
  int bitmap;  // 0: none
  int images;
  int positions;
  const char* text;  // labels: the text shown after open with the tuner off
};

// The main screen in order of creation.
const Row kMainScreen[] = {
    {kSwitch, 0, {9, 10, 45, 60}, 129, 3, 3, nullptr},
    {kSwitch, 1, {93, 10, 129, 60}, 129, 3, 3, nullptr},
    {kSwitch, 2, {178, 10, 214, 60}, 130, 2, 2, nullptr},
    {kKnob, 3, {220, 11, 270, 61}, 131, 76, 0, nullptr},
    {kKnob, 4, {270, 11, 320, 61}, 131, 76, 0, nullptr},
    {kKnob, 5, {327, 11, 377, 61}, 131, 76, 0, nullptr},
    {kKnob, 6, {377, 11, 427, 61}, 131, 76, 0, nullptr},
    {kKnob, 7, {427, 11, 477, 61}, 131, 76, 0, nullptr},
    {kKnob, 8, {477, 11, 527, 61}, 131, 76, 0, nullptr},
    {kKnob, 9, {533, 11, 583, 61}, 131, 76, 0, nullptr},
    {kSwitch, 10, {254, 104, 290, 154}, 129, 3, 3, nullptr},
    {kKnob, 11, {311, 105, 361, 155}, 131, 76, 0, nullptr},
    {kKnob, 12, {361, 105, 411, 155}, 131, 76, 0, nullptr},
    {kSwitch, 13, {424, 104, 460, 154}, 129, 3, 3, nullptr},
    {kKnob, 14, {481, 105, 531, 155}, 131, 76, 0, nullptr},
    {kKnob, 15, {531, 105, 581, 155}, 131, 76, 0, nullptr},
    {kMenu, 16, {25, 133, 186, 148}, 0, 0, 0, nullptr},
    {kKick, 19, {9, 133, 23, 149}, 0, 0, 0, nullptr},
    {kKick, 18, {25, 133, 39, 149}, 0, 0, 0, nullptr},
    {kLabel, -1, {193, 132, 239, 150}, 0, 0, 0, "OFF"},
    {kLamp, 20, {197, 137, 203, 146}, 132, 2, 0, nullptr},
    {kLamp, 20, {230, 137, 236, 146}, 133, 2, 0, nullptr},
    {kKick, 20, {193, 131, 239, 151}, 0, 0, 0, nullptr},
    {kKick, 34, {525, 74, 582, 93}, 0, 0, 0, nullptr},
};

const Row kAboutScreen[] = {
    {kKick, 35, {442, 7, 512, 26}, 0, 0, 0, nullptr},
    {kLabel, -1, {530, 70, 581, 91}, 0, 0, 0, "2.3"},
};

const char* const kCabinetNames[22] = {
    "OFF",           "AUTO-MATCH",         "1x12 Tweed A",          "1x12 Tweed B",
    "1x15 Boutique", "2x12 Classic A",     "2x12 Classic B",        "2x12 Vintage A",
    "2x12 Vintage B", "2x12 Jazz",         "2x12 Boutique",         "4x12 Basketweave",
    "4x12 British Slant", "4x12 British Standard", "4x12 British Vintage", "4x12 Classic",
    "4x12 Modern A", "4x12 Modern B",      "4x12 Custom Lead",      "4x12 Custom Shred",
    "Brackenfold Combo", "Brackenfold Stack"};

const CColor kMenuGreen{0, 255, 0, 255};
const CColor kLabelRed{255, 0, 0, 255};
const CColor kVersionRed{143, 0, 0, 255};

const CRect kNoteLabel(193, 132, 239, 150);
const CRect kLampLow(197, 137, 203, 146);
const CRect kLampHigh(230, 137, 236, 146);
const CRect kMenuRect(25, 133, 186, 148);
const CRect kVersionRect(530, 70, 581, 91);
// The tuner display and a margin of a few pixels around it.
const CRect kTunerArea(189, 128, 243, 154);

bool isKind(CView* v, Kind k) {
  switch (k) {
    case kSwitch: return dynamic_cast<CMyVerticalSwitch*>(v) != nullptr;
    case kKnob: return dynamic_cast<CAnimKnob*>(v) != nullptr;
    case kMenu: return dynamic_cast<COptionMenu*>(v) != nullptr;
    case kKick: return dynamic_cast<CMyKickButton*>(v) != nullptr;
    case kLabel:
      return dynamic_cast<CTextLabel*>(v) != nullptr && dynamic_cast<COptionMenu*>(v) == nullptr;
    case kLamp: return dynamic_cast<CMovieBitmap*>(v) != nullptr;
  }
  return false;
}

int bitmapOf(CView* v) {
  return v->getBackground() != nullptr ? v->getBackground()->getResourceDescription().id : 0;
}

void checkScreen(CViewContainer* screen, const Row* rows, int n, CControlListener* editor) {
  ASSERT_EQ(screen->getNbViews(), n);
  for (int i = 0; i < n; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("view " + std::to_string(i));
    CView* v = screen->getView(i);
    ASSERT_TRUE(isKind(v, row.kind));
    EXPECT_EQ(v->getViewSize(), row.r);
    EXPECT_EQ(bitmapOf(v), row.bitmap);
    auto* c = dynamic_cast<CControl*>(v);
    ASSERT_NE(c, nullptr);
    if (row.kind == kLabel) {
      EXPECT_STREQ(static_cast<CTextLabel*>(v)->getText(), row.text);
      EXPECT_TRUE(static_cast<CTextLabel*>(v)->getTransparency());
      continue;
    }
    EXPECT_EQ(c->getTag(), row.tag);
    EXPECT_EQ(c->getListener(), editor);
    if (row.kind == kSwitch) {
      EXPECT_EQ(static_cast<CVerticalSwitch*>(v)->getNumSubPixmaps(), row.images);
      EXPECT_EQ(static_cast<CVerticalSwitch*>(v)->getMaxPositions(), row.positions);
    }
    if (row.kind == kKnob) {
      EXPECT_EQ(static_cast<CAnimKnob*>(v)->getNumSubPixmaps(), row.images);
      EXPECT_EQ(static_cast<CAnimKnob*>(v)->getHeightOfOneImage(), 50);
    }
    if (row.kind == kLamp) {
      EXPECT_EQ(static_cast<CMovieBitmap*>(v)->getNumSubPixmaps(), row.images);
      CPoint p(row.r.left + 2, row.r.top + 2);
      EXPECT_NE(v->onMouseDown(p, kLButton), kMouseEventHandled);  // no reaction to the mouse
    }
    // Every parameter control, the menu and the lamps restore 1 on a Control-click.
    if (row.kind != kKick) {
      EXPECT_EQ(c->getDefaultValue(), 1.0f);
    }
  }
}

// Checks that the pixels of r that differ from the bare background are the colour's blend
// with the background, some of them the colour itself: the text is drawn in that colour.
void expectTextColour(const std::vector<std::uint32_t>& shown,
                      const std::vector<std::uint32_t>& bare, const CColor& colour) {
  ASSERT_EQ(shown.size(), bare.size());
  int exact = 0, differing = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == bare[i]) continue;
    ++differing;
    const CColor s = crntest::colourOf(shown[i]), b = crntest::colourOf(bare[i]);
    if (s == colour) ++exact;
    const auto between = [](int v, int a, int c) {
      return v >= std::min(a, c) - 1 && v <= std::max(a, c) + 1;
    };
    EXPECT_TRUE(between(s.red, b.red, colour.red) && between(s.green, b.green, colour.green) &&
                between(s.blue, b.blue, colour.blue))
        << "pixel " << i << ": " << int(s.red) << "," << int(s.green) << "," << int(s.blue);
  }
  EXPECT_GT(differing, 10);
  EXPECT_GT(exact, 3);
}

}  // namespace

TEST_F(EditorTest, BothScreensHoldTheirViewsInOrder) {
  const float values[] = {1.0f, 0.5f, 0.0f, 0.1f,  0.2f,  0.3f,  0.4f,  0.6f,
                          0.7f, 0.8f, 1.0f, 0.15f, 0.25f, 0.0f, 0.35f, 0.45f};
  for (int i = 0; i < 16; ++i) fx->setParameter(i, values[i]);
  fx->setParameter(kParamCabinet, 0.5f);
  open();
  checkScreen(editor->mainScreen, kMainScreen, 24, editor);
  checkScreen(editor->aboutScreen, kAboutScreen, 2, editor);
  EXPECT_EQ(editor->aboutScreen->getViewSize(), CRect(0, 0, 591, 182));
  EXPECT_EQ(bitmapOf(editor->aboutScreen), 153);
  EXPECT_EQ(bitmapOf(editor->mainScreen), 128);

  // The members name the views of the layout.
  CViewContainer* m = editor->mainScreen;
  for (int i = 0; i < 17; ++i) EXPECT_EQ(m->getView(i), editor->parameterControls[i]) << i;
  EXPECT_EQ(m->getView(17), editor->cabinetPrevButton);
  EXPECT_EQ(m->getView(18), editor->cabinetNextButton);
  EXPECT_EQ(m->getView(19), editor->noteLabel);
  EXPECT_EQ(m->getView(20), editor->tunerLampLow);
  EXPECT_EQ(m->getView(21), editor->tunerLampHigh);
  EXPECT_EQ(m->getView(22), editor->tunerButton);
  EXPECT_EQ(m->getView(23), editor->aboutButton);
  EXPECT_EQ(editor->aboutScreen->getView(0), editor->aboutBackButton);
  EXPECT_EQ(editor->aboutScreen->getView(1), editor->versionLabel);

  // Initial values: the Effect's, the menu's entry, dark lamps.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(editor->parameterControls[i]->getValue(), values[i]);
  EXPECT_EQ(editor->parameterControls[16]->getValue(), 11.0f);
  EXPECT_EQ(editor->tunerLampLow->getValue(), 0.0f);
  EXPECT_EQ(editor->tunerLampHigh->getValue(), 0.0f);

  // Fonts and colours.
  EXPECT_EQ(menu()->getFontColor(), kMenuGreen);
  EXPECT_EQ(menu()->getFont(), kSystemFont);
  EXPECT_EQ(editor->noteLabel->getFontColor(), kLabelRed);
  EXPECT_EQ(editor->noteLabel->getFont(), kSystemFont);
  EXPECT_EQ(editor->versionLabel->getFontColor(), kVersionRed);
  EXPECT_EQ(editor->versionLabel->getFont(), kNormalFontVeryBig);

  // The menu lists the 22 cabinet names in position order.
  ASSERT_EQ(menu()->getNbEntries(), 22);
  for (int e = 0; e < 22; ++e) EXPECT_STREQ(menu()->getEntry(e), kCabinetNames[e]) << e;
}

TEST_F(EditorTest, RenderedTextsShowInTheirColoursAndPlaces) {
  fx->setParameter(kParamCabinet, 0.5f);  // entry 11
  open();
  cairo_surface_t* image = frame()->getBackingImage();
  const Picture bare(kBitmapBackground);

  // The menu shows its entry in green.
  Picture menuShown(kBitmapBackground);
  menuShown.text(kMenuRect, "4x12 Basketweave", kSystemFont, kMenuGreen);
  const CRect menuArea(20, 129, 190, 152);
  EXPECT_EQ(crntest::pixels(image, menuArea), menuShown.pixels(menuArea));
  expectTextColour(crntest::pixels(image, kMenuRect), bare.pixels(kMenuRect), kMenuGreen);

  // The tuner display with the tuner off: "OFF" in red, both lamps dark.
  Picture tunerOff(kBitmapBackground);
  tunerOff.text(kNoteLabel, "OFF", kSystemFont, kLabelRed)
      .strip(kBitmapTunerLedLow, 0, 9, kLampLow)
      .strip(kBitmapTunerLedHigh, 0, 9, kLampHigh);
  EXPECT_EQ(crntest::pixels(image, kTunerArea), tunerOff.pixels(kTunerArea));
  const CRect betweenLamps(204, 132, 230, 150);
  expectTextColour(crntest::pixels(image, betweenLamps), bare.pixels(betweenLamps), kLabelRed);

  // The about screen: its own background and the version in dark red.
  click(CPoint(550, 80));
  editor->idle();
  Picture about(kBitmapAbout);
  about.text(kVersionRect, "2.3", kNormalFontVeryBig, kVersionRed);
  const CRect whole(0, 0, 591, 182);
  EXPECT_EQ(crntest::pixels(image, whole), about.pixels(whole));
  const Picture bareAbout(kBitmapAbout);
  expectTextColour(crntest::pixels(image, kVersionRect), bareAbout.pixels(kVersionRect),
                   kVersionRed);
  // And back.
  click(CPoint(470, 15));
  editor->idle();
  EXPECT_EQ(crntest::pixels(image, kTunerArea), tunerOff.pixels(kTunerArea));
}

TEST_F(EditorTest, TunerLampsLightAtTheirPlaces) {
  open();
  click(CPoint(210, 140));  // tuner on
  ASSERT_TRUE(fx->tunerOn);
  cairo_surface_t* image = frame()->getBackingImage();
  const struct {
    int note;
    double meter;
    const char* name;
    int low, high;
  } cases[] = {{12, 0.3, nullptr, 1, 0}, {12, 0.5, nullptr, 1, 1}, {12, 0.7, nullptr, 0, 1},
               {14, 0.5, "C#", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meter);
    setTunerReading(c.note, c.meter);
    char name[256] = {};
    int note = 0;
    double meter = 0;
    fx->tuner.GetReading(&note, &meter, name);
    advance(60);
    editor->idle();
    Picture want(kBitmapBackground);
    want.text(kNoteLabel, c.name != nullptr ? c.name : name, kSystemFont, kLabelRed)
        .strip(kBitmapTunerLedLow, c.low, 9, kLampLow)
        .strip(kBitmapTunerLedHigh, c.high, 9, kLampHigh);
    EXPECT_EQ(crntest::pixels(image, kTunerArea), want.pixels(kTunerArea));
  }
  // Lit and dark images differ, so the comparison above sees each lamp.
  for (int bitmap : {kBitmapTunerLedLow, kBitmapTunerLedHigh}) {
    const CRect r = bitmap == kBitmapTunerLedLow ? kLampLow : kLampHigh;
    EXPECT_NE(crntest::expectedPixels(bitmap, 0, 9, r), crntest::expectedPixels(bitmap, 1, 9, r));
  }
}

namespace {
// Tuner counts of one note, its summed period chosen to read a given meter. The tuner's own
// reading is run; nothing is assumed of its arithmetic.
struct Counts {
  int note = 12;
  int count = 100;
  double sum = 0.0;
};

double readMeter(Tuner& t, const Counts& c) {
  for (int i = 0; i < Tuner::kNotes; ++i) {
    t.count[i] = 0;
    t.periodSum[i] = 0.0;
  }
  t.count[c.note] = c.count;
  t.periodSum[c.note] = c.sum;
  int note = 0;
  double meter = 0.0;
  char name[256];
  t.GetReading(&note, &meter, name);
  return meter;
}

// The two neighbouring readings around a boundary: `at` reads the boundary or just above it,
// `beyond` just below it (a longer period reads flatter). The tuner's arithmetic cannot
// produce 0.45 or 0.55 exactly; these are the closest readings it gives on either side.
void readingsAround(Tuner& t, double boundary, Counts& at, Counts& beyond) {
  Counts c;
  c.sum = c.count * std::pow(2.0, (25.0 - boundary * 50.0) / 1200.0) / t.noteFrequency[c.note];
  while (readMeter(t, c) < boundary) c.sum = std::nextafter(c.sum, 0.0);
  while (readMeter(t, c) >= boundary) {
    at = c;
    c.sum = std::nextafter(c.sum, 1e9);
  }
  beyond = c;
}
}  // namespace

TEST_F(EditorTest, LampThresholdsAtTheirBoundaries) {
  open();
  fx->tunerOn = true;
  Tuner& t = fx->tuner;
  Counts at45, below45, at55, above55;
  readingsAround(t, 0.45, at45, below45);
  // For 0.55 the reading at or above it is the one beyond, the one below is inside.
  readingsAround(t, std::nextafter(0.55, 1.0), above55, at55);
  EXPECT_LT(readMeter(t, at45) - 0.45, 1e-13);
  EXPECT_LT(0.45 - readMeter(t, below45), 1e-13);
  EXPECT_LT(0.55 - readMeter(t, at55), 1e-13);
  EXPECT_LT(readMeter(t, above55) - 0.55, 1e-13);

  const struct {
    const Counts* counts;
    const char* what;
    float low, high;
  } cases[] = {{&at45, "at 0.45", 1, 1},
               {&below45, "just below 0.45", 1, 0},
               {&at55, "at 0.55", 1, 1},
               {&above55, "just above 0.55", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    readMeter(t, *c.counts);
    advance(60);
    editor->idle();
    EXPECT_EQ(editor->tunerLampLow->getValue(), c.low);
    EXPECT_EQ(editor->tunerLampHigh->getValue(), c.high);
  }
}

TEST_F(EditorTest, ControlClickRestoresOneOnEveryParameterControl) {
  for (int i = 0; i < 16; ++i) fx->setParameter(i, 0.0f);
  open();
  cairo_surface_t* image = frame()->getBackingImage();
  for (int i = 0; i < 16; ++i) {
    const Row& row = kMainScreen[i];
    SCOPED_TRACE(i);
    log->clear();
    click(CPoint((row.r.left + row.r.right) / 2, (row.r.top + row.r.bottom) / 2),
          kLButton | kControl);
    EXPECT_EQ(fx->getParameter(i), 1.0f);
    const auto automated = calls(audioMasterAutomate);
    ASSERT_EQ(automated.size(), 1u);
    EXPECT_EQ(automated[0].index, i);
    editor->idle();
    EXPECT_EQ(crntest::pixels(image, row.r),
              crntest::expectedPixels(row.bitmap, row.images - 1, 50, row.r));
  }
  // Only the Control key: with Shift as well the click is an ordinary press, no default.
  fx->setParameter(kParamGain, 0.0f);
  click(CPoint(245, 36), kLButton | kControl | kShift);
  EXPECT_EQ(fx->getParameter(kParamGain), 0.0f);
  fx->setParameter(kParamStyle, 0.5f);
  click(CPoint(27, 35), kLButton | kControl | kShift);  // the middle band: 0.5, not 1
  EXPECT_EQ(fx->getParameter(kParamStyle), 0.5f);
}

TEST_F(EditorTest, TheNoteLabelStartsFromTheTunerSwitch) {
  // Read before any idle could refresh the tuner display.
  for (bool on : {false, true}) {
    fx->tunerOn = on;
    ASSERT_TRUE(editor->open(&parentWindow));
    EXPECT_STREQ(editor->noteLabel->getText(), on ? "--" : "OFF");
    editor->close();
  }
}

namespace {
struct Listener : CControlListener {
  std::vector<float> reports;
  std::int32_t modifierAnswer = 0;
  int modifierQuestions = 0, begins = 0, ends = 0;
  void valueChanged(CControl* c) override { reports.push_back(c->getValue()); }
  std::int32_t controlModifierClicked(CControl*, std::int32_t) override {
    ++modifierQuestions;
    return modifierAnswer;
  }
  void controlBeginEdit(CControl*) override { ++begins; }
  void controlEndEdit(CControl*) override { ++ends; }
};
}  // namespace

// The editor's kick button, beside the toolkit's: once per click wherever released, and a
// modifier-key press offered to the listener first.
TEST(EditorControls, KickButtonReportsEachClickOnceAtRelease) {
  crn::setHeadless(true);
  const CRect r(10, 10, 30, 20);
  const struct {
    CPoint release;
    std::vector<float> mine, toolkit;
  } releases[] = {{CPoint(20, 15), {0.0f}, {1.0f, 0.0f}}, {CPoint(80, 80), {0.0f}, {0.0f}}};
  for (const auto& c : releases) {
    for (bool mine : {true, false}) {
      SCOPED_TRACE(mine ? "CMyKickButton" : "CKickButton");
      Listener l;
      CFrame frame(CRect(0, 0, 100, 100), nullptr, nullptr);
      CKickButton* b = mine ? new CMyKickButton(r, &l, 20, 0, nullptr, CPoint())
                            : new CKickButton(r, &l, 20, 0, nullptr, CPoint());
      frame.addView(b);
      frame.mouseDown(CPoint(15, 15), kLButton);
      EXPECT_EQ(b->getValue(), 1.0f);
      EXPECT_TRUE(l.reports.empty());
      frame.mouseMoved(c.release, kLButton);
      frame.mouseUp(c.release, kLButton);
      EXPECT_EQ(l.reports, mine ? c.mine : c.toolkit);
      EXPECT_EQ(b->getValue(), 0.0f);
      EXPECT_EQ(l.begins, 1);
      EXPECT_EQ(l.ends, 1);
    }
  }

  // A press with a modifier key: the editor's button asks the listener, whose non-zero answer
  // ends the press; the toolkit's does not ask.
  for (std::int32_t modifier : {kShift, kControl, kAlt, kApple}) {
    for (std::int32_t answer : {0, 1}) {
      Listener l;
      l.modifierAnswer = answer;
      CMyKickButton b(r, &l, 20, 0, nullptr, CPoint());
      CPoint p(15, 15);
      const CMouseEventResult res = b.onMouseDown(p, kLButton | modifier);
      EXPECT_EQ(l.modifierQuestions, 1) << modifier;
      EXPECT_EQ(res, answer ? kMouseDownEventHandledButDontNeedMovedOrUpEvents : kMouseEventHandled)
          << modifier;
      EXPECT_EQ(l.begins, answer ? 0 : 1) << modifier;
      Listener t;
      t.modifierAnswer = answer;
      CKickButton base(r, &t, 20, 0, nullptr, CPoint());
      EXPECT_EQ(base.onMouseDown(p, kLButton | modifier), kMouseEventHandled);
      EXPECT_EQ(t.modifierQuestions, 0);
    }
  }
  // Without a modifier nobody is asked. A press it ignores (mouse handling off, or not the
  // left button) is answered as handled, with no moves or release wanted; the toolkit's
  // button leaves a press without the left button to the views below.
  {
    Listener l;
    CMyKickButton b(r, &l, 20, 0, nullptr, CPoint());
    CPoint p(15, 15);
    EXPECT_EQ(b.onMouseDown(p, kRButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    b.setMouseEnabled(false);
    EXPECT_EQ(b.onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    b.setMouseEnabled(true);
    EXPECT_EQ(b.onMouseDown(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(l.modifierQuestions, 0);
    EXPECT_EQ(l.begins, 1);
    CKickButton base(r, &l, 20, 0, nullptr, CPoint());
    EXPECT_EQ(base.onMouseDown(p, kRButton), kMouseEventNotHandled);
  }
}

// The editor's switch, beside the toolkit's: its top band gives 1 and its bottom band 0;
// the toolkit's follows the strip from 0 at the top.
TEST(EditorControls, VerticalSwitchTopGivesOne) {
  crn::setHeadless(true);
  // Image height 60 over a 90-pixel rectangle: the bands follow the image height, not the
  // rectangle, and the pixels below them keep the bottom value. Three positions: 20-pixel
  // bands; two positions: 30-pixel bands.
  const struct {
    int positions;
    CCoord dy;
    float mine, toolkit;
  } moves[] = {{3, 0, 1.0f, 0.0f},    {3, 19, 1.0f, 0.0f},  {3, 20, 0.5f, 0.5f},
               {3, 39, 0.5f, 0.5f},   {3, 40, 0.0f, 1.0f},  {3, 59, 0.0f, 1.0f},
               {3, 75, 0.0f, 1.0f},   {2, 0, 1.0f, 0.0f},   {2, 29, 1.0f, 0.0f},
               {2, 30, 0.0f, 1.0f},   {2, 59, 0.0f, 1.0f}};
  for (const auto& m : moves) {
    for (bool mine : {true, false}) {
      SCOPED_TRACE(std::string(mine ? "CMyVerticalSwitch " : "CVerticalSwitch ") +
                   std::to_string(m.positions) + " " + std::to_string(m.dy));
      Listener l;
      CFrame frame(CRect(0, 0, 100, 400), nullptr, nullptr);
      const CRect r(10, 50, 40, 140);
      CVerticalSwitch* s =
          mine ? new CMyVerticalSwitch(r, &l, 1, m.positions, 60, m.positions, nullptr, CPoint())
               : new CVerticalSwitch(r, &l, 1, m.positions, 60, m.positions, nullptr, CPoint());
      frame.addView(s);
      s->setValue(0.25f);  // no position's value: every press reports
      frame.idle();
      frame.mouseDown(CPoint(20, 50 + m.dy), kLButton);
      EXPECT_EQ(s->getValue(), mine ? m.mine : m.toolkit);
      EXPECT_EQ(l.reports.size(), 1u);
      // Moving within the band reports nothing more.
      frame.mouseMoved(CPoint(25, 50 + m.dy), kLButton);
      EXPECT_EQ(l.reports.size(), 1u);
      frame.mouseUp(CPoint(25, 50 + m.dy), kLButton);
      EXPECT_EQ(l.begins, 1);
      EXPECT_EQ(l.ends, 1);
    }
  }
}
