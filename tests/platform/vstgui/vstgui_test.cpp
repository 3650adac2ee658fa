// The toolkit layer on its own: ownership, mouse routing, redrawing, bitmaps from registered
// resources, the clipboard, the processor clock and (with a display) the X11 window.
#include "platform/vstgui/vstgui.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/vstgui/Clipboard.h"
#include "platform/vstgui/ProcessorClock.h"
#include "platform/vstgui/Resources.h"
#include "platform/vstgui/XErrorTrap.h"
#include "tests/support/xhost.h"
#include "tests/support/xvfb.h"

namespace {
// A listener that records every report.
struct Recorder : CControlListener {
  std::vector<std::pair<int, float>> changes;
  int begins = 0, ends = 0;
  void valueChanged(CControl* c) override { changes.emplace_back(c->getTag(), c->getValue()); }
  void controlBeginEdit(CControl*) override { ++begins; }
  void controlEndEdit(CControl*) override { ++ends; }
};

// A view that counts its destruction and its draws.
struct Probe : CView {
  Probe(const CRect& r, int* deaths, int* draws) : CView(r), deaths(deaths), draws(draws) {}
  ~Probe() override { ++*deaths; }
  void draw(cairo_t* cr) override {
    ++*draws;
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, size.left, size.top, size.width(), size.height());
    cairo_fill(cr);
    dirty = false;
  }
  CMouseEventResult onMouseDown(CPoint&, const std::int32_t&) override {
    ++presses;
    return kMouseEventHandled;
  }
  int* deaths;
  int* draws;
  int presses = 0;
};

// A 4 x 6 PNG with two 4 x 3 images: red on top, blue below.
std::vector<unsigned char> twoImagePng() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 6);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 4, 3);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 1);
  cairo_rectangle(cr, 0, 3, 4, 3);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::vector<unsigned char> png;
  cairo_surface_write_to_png_stream(
      s,
      [](void* c, const unsigned char* d, unsigned n) {
        auto* v = static_cast<std::vector<unsigned char>*>(c);
        v->insert(v->end(), d, d + n);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(s);
  return png;
}

std::uint32_t pixel(CFrame& f, int x, int y) {
  cairo_surface_t* s = f.getBackingImage();
  cairo_surface_flush(s);
  return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                 y * cairo_image_surface_get_stride(s) + 4 * x);
}

class Toolkit : public ::testing::Test {
 protected:
  void SetUp() override { crn::setHeadless(true); }
};
}  // namespace

TEST_F(Toolkit, ContainersOwnTheirViewsAndRemoveAllFalseHandsThemBack) {
  int deaths = 0, draws = 0;
  auto* screen = new CViewContainer(CRect(0, 0, 100, 100), nullptr);
  auto* a = new Probe(CRect(0, 0, 10, 10), &deaths, &draws);
  auto* b = new Probe(CRect(0, 0, 10, 10), &deaths, &draws);
  screen->addView(a);
  screen->addView(b);
  EXPECT_FALSE(screen->addView(a));  // already in a container
  {
    CFrame frame(CRect(0, 0, 100, 100), nullptr, nullptr);
    frame.addView(screen);
    frame.removeAll(false);  // the screen survives the frame
  }
  EXPECT_EQ(deaths, 0);
  EXPECT_EQ(screen->getNbViews(), 2);
  screen->removeView(a, true);
  EXPECT_EQ(deaths, 1);
  screen->forget();
  EXPECT_EQ(deaths, 2);
}

TEST_F(Toolkit, ABitmapOutlivesItsCreatorsReferenceInTheViewThatShowsIt) {
  static const std::vector<unsigned char> png = twoImagePng();
  crn::addResource("bmp04242", "png", png.data(), png.size());
  CBitmap* bmp = new CBitmap(CResourceDescription(4242));
  EXPECT_EQ(bmp->getWidth(), 4);
  EXPECT_EQ(bmp->getHeight(), 6);
  CFrame frame(CRect(0, 0, 8, 8), nullptr, nullptr);
  auto* lamp = new CMovieBitmap(CRect(2, 2, 6, 5), nullptr, 1, 2, 3, bmp, CPoint());
  bmp->forget();
  EXPECT_EQ(bmp->getNbReference(), 1);
  frame.addView(lamp);
  lamp->setValue(0.0f);
  frame.idle();
  EXPECT_EQ(pixel(frame, 3, 3), 0xffff0000u);  // first image
  lamp->setValue(0.6f);  // nearest of two images: the second
  frame.idle();
  EXPECT_EQ(pixel(frame, 3, 3), 0xff0000ffu);
  EXPECT_EQ(pixel(frame, 7, 7), 0xff000000u);  // outside every view
}

TEST_F(Toolkit, TheTopmostViewUnderThePointTakesThePressEdgesIncluded) {
  int deaths = 0, draws = 0;
  CFrame frame(CRect(0, 0, 100, 100), nullptr, nullptr);
  auto* below = new Probe(CRect(10, 10, 60, 30), &deaths, &draws);
  auto* above = new Probe(CRect(10, 10, 25, 30), &deaths, &draws);
  frame.addView(below);
  frame.addView(above);
  frame.mouseDown(CPoint(25, 20), kLButton);
  frame.mouseUp(CPoint(25, 20), kLButton);
  EXPECT_EQ(above->presses, 1);
  frame.mouseDown(CPoint(26, 20), kLButton);
  EXPECT_EQ(below->presses, 1);
  above->setMouseEnabled(false);
  frame.mouseDown(CPoint(12, 12), kLButton);
  EXPECT_EQ(below->presses, 2);
}

TEST_F(Toolkit, IdleRedrawsOnlyChangedViewsAndAllOfADirtyFrame) {
  int deaths = 0, draws = 0;
  CFrame frame(CRect(0, 0, 100, 100), nullptr, nullptr);
  auto* p = new Probe(CRect(0, 0, 10, 10), &deaths, &draws);
  Recorder rec;
  auto* knob = new CAnimKnob(CRect(50, 50, 60, 60), &rec, 3, 1, 10, nullptr, CPoint());
  frame.addView(p);
  frame.addView(knob);
  frame.idle();
  EXPECT_EQ(draws, 1);
  frame.idle();
  EXPECT_EQ(draws, 1);  // nothing changed
  knob->setValue(0.25f);
  EXPECT_TRUE(knob->isDirty());
  frame.idle();
  EXPECT_FALSE(knob->isDirty());
  EXPECT_EQ(draws, 1);  // the knob's area only
  frame.setDirty(true);
  frame.idle();
  EXPECT_EQ(draws, 2);
}

TEST_F(Toolkit, KickButtonTracksThePointerAndReportsAtRelease) {
  // Released over the button: the kicked value, then the return to 0; elsewhere only the 0.
  const struct {
    CPoint release;
    std::vector<float> reports;
  } cases[] = {{CPoint(20, 20), {1.0f, 0.0f}}, {CPoint(50, 50), {0.0f}}};
  for (const auto& c : cases) {
    Recorder rec;
    CFrame frame(CRect(0, 0, 100, 100), nullptr, nullptr);
    auto* b = new CKickButton(CRect(10, 10, 20, 20), &rec, 7, 0, nullptr, CPoint());
    frame.addView(b);
    frame.mouseDown(CPoint(15, 15), kLButton);
    EXPECT_EQ(b->getValue(), 1.0f);
    frame.mouseMoved(CPoint(50, 50), kLButton);
    EXPECT_EQ(b->getValue(), 0.0f);
    frame.mouseMoved(CPoint(20, 20), kLButton);  // edges included
    EXPECT_EQ(b->getValue(), 1.0f);
    frame.mouseMoved(c.release, kLButton);
    EXPECT_TRUE(rec.changes.empty());  // nothing during the press
    frame.mouseUp(c.release, kLButton);
    ASSERT_EQ(rec.changes.size(), c.reports.size());
    for (std::size_t i = 0; i < c.reports.size(); ++i)
      EXPECT_EQ(rec.changes[i], std::make_pair(7, c.reports[i]));
    EXPECT_EQ(b->getValue(), 0.0f);
    EXPECT_EQ(rec.begins, 1);
    EXPECT_EQ(rec.ends, 1);
  }
  // Without the left button the press is not taken, so a view below may take it.
  Recorder rec;
  CKickButton b(CRect(10, 10, 20, 20), &rec, 7, 0, nullptr, CPoint());
  CPoint p(15, 15);
  EXPECT_EQ(b.onMouseDown(p, kRButton), kMouseEventNotHandled);
  EXPECT_EQ(rec.begins, 0);
}

TEST_F(Toolkit, VerticalSwitchPositionsFollowTheStripFromTheTop) {
  // Three positions over an image height of 60: bands of 20 pixels, 0 at the top.
  const struct {
    CCoord y;
    float value;
  } moves[] = {{10, 0.0f}, {29, 0.0f}, {30, 0.5f}, {49, 0.5f}, {50, 1.0f}, {69, 1.0f},
               {200, 1.0f}, {-40, 0.0f}};
  Recorder rec;
  CFrame frame(CRect(0, 0, 100, 100), nullptr, nullptr);
  auto* s = new CVerticalSwitch(CRect(10, 10, 40, 70), &rec, 4, 3, 60, 3, nullptr, CPoint());
  frame.addView(s);
  frame.idle();  // drawn at 0
  frame.mouseDown(CPoint(20, 10), kLButton);
  for (const auto& m : moves) {
    frame.mouseMoved(CPoint(20, m.y), kLButton);
    EXPECT_EQ(s->getValue(), m.value) << m.y;
  }
  frame.mouseUp(CPoint(20, 0), kLButton);
  // The press at the top keeps the 0 already shown: one report per change of value only.
  const std::vector<float> reported = {0.5f, 1.0f, 0.0f};
  ASSERT_EQ(rec.changes.size(), reported.size());
  for (std::size_t i = 0; i < reported.size(); ++i) EXPECT_EQ(rec.changes[i].second, reported[i]);
  EXPECT_EQ(rec.begins, 1);
  EXPECT_EQ(rec.ends, 1);
}

TEST_F(Toolkit, OptionMenuValueIsTheEntryIndex) {
  Recorder rec;
  CFrame frame(CRect(0, 0, 200, 100), nullptr, nullptr);
  auto* m = new COptionMenu(CRect(10, 10, 100, 25), &rec, 16);
  for (const char* e : {"one", "two", "three"}) m->addEntry(e);
  EXPECT_FALSE(m->addEntry(nullptr));
  frame.addView(m);
  m->setValue(2.0f);
  EXPECT_STREQ(m->getEntry(m->getCurrentIndex()), "three");
  m->chooseEntry(3);  // no such entry
  EXPECT_TRUE(rec.changes.empty());
  frame.mouseDown(CPoint(20, 15), kLButton);
  ASSERT_NE(frame.getModalView(), nullptr);
  // The list opens at the menu; its first entry is the top row.
  frame.mouseDown(CPoint(20, 16), kLButton);
  EXPECT_EQ(frame.getModalView(), nullptr);
  ASSERT_EQ(rec.changes.size(), 1u);
  EXPECT_EQ(rec.changes[0].second, 0.0f);
}

TEST(ToolkitServices, MemoryClipboardAndInjectedClock) {
  crn::MemoryClipboard mine;
  crn::setClipboard(&mine);
  EXPECT_TRUE(crn::systemClipboard().setText("abc"));
  EXPECT_EQ(mine.text(), "abc");
  crn::setClipboard(nullptr);
  EXPECT_NE(&crn::systemClipboard(), &mine);

  crn::setProcessorClock([]() -> std::clock_t { return 4242; });
  EXPECT_EQ(crn::processorClock(), 4242);
  crn::setProcessorClock(nullptr);
  EXPECT_GE(crn::processorClock(), 0);
}

namespace {
// A host with its window on a private X server. Xlib's default error handler is in place, so an
// X error reaching it ends the test process.
class ToolkitX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.running()) GTEST_SKIP() << "no Xvfb";
    dpy = XOpenDisplay(server.display().c_str());
    ASSERT_NE(dpy, nullptr);
    XSetErrorHandler(nullptr);
    host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(dpy, host);
    XSync(dpy, False);
    crn::setHeadless(false);
  }
  void TearDown() override {
    crn::setHeadless(true);
    if (dpy != nullptr) XCloseDisplay(dpy);
  }
  void* parent() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(host)); }

  std::vector<Window> children(Window w) const { return crntest::childWindows(dpy, w); }

  crntest::XvfbServer server;
  Display* dpy = nullptr;
  Window host = 0;
};

int hostErrors = 0;
int countHostError(Display*, XErrorEvent*) {
  ++hostErrors;
  return 0;
}
}  // namespace

TEST_F(ToolkitX11, FrameShowsInAChildOfTheHostWindow) {
  const long caught = crn::XErrorTrap::caughtErrors();
  {
    CFrame frame(CRect(0, 0, 200, 100), parent(), nullptr);
    EXPECT_TRUE(frame.hasWindow());
    frame.idle();
    const std::vector<Window> mine = children(host);
    ASSERT_EQ(mine.size(), 1u);
    const Window child = mine[0];
    // A click sent to the window reaches the button under it through the frame's idle.
    Recorder rec;
    frame.addView(new CKickButton(CRect(10, 10, 20, 20), &rec, 5, 0, nullptr, CPoint()));
    crntest::sendClick(dpy, child, 15, 15);
    for (int i = 0; i < 100 && rec.changes.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      frame.idle();
    }
    // The base kick button reports a click released over it twice: 1, then 0.
    EXPECT_EQ(rec.changes.size(), 2u);
    // The clipboard now offers its text on the frame's display: another client reads it.
    EXPECT_TRUE(crn::systemClipboard().setText("{0.5000},"));
    EXPECT_EQ(crntest::paste(dpy), "{0.5000},");
  }
  // No frame is left to idle: the text is still served.
  EXPECT_EQ(crntest::paste(dpy), "{0.5000},");
  EXPECT_TRUE(children(host).empty());
  // A parent that is no window leaves the frame offscreen.
  CFrame offscreen(CRect(0, 0, 10, 10), reinterpret_cast<void*>(std::uintptr_t{0x7fffff0}),
                   nullptr);
  EXPECT_FALSE(offscreen.hasWindow());
  EXPECT_GT(crn::XErrorTrap::caughtErrors(), caught);  // the probe of the bad parent
}

TEST_F(ToolkitX11, ThreeHundredFramesComeAndGoWithoutAnXError) {
  const size_t rootWindows = children(DefaultRootWindow(dpy)).size();
  const long caught = crn::XErrorTrap::caughtErrors();
  int deaths = 0, draws = 0;
  for (int round = 0; round < 300; ++round) {
    CFrame frame(CRect(0, 0, 200, 100), parent(), nullptr);
    ASSERT_TRUE(frame.hasWindow());
    frame.addView(new Probe(CRect(20, 30, 60, 50), &deaths, &draws));
    frame.idle();  // draws and shows; the frame goes right after, as with a host's quick close
    if (round == 299) {
      // The last window still shows what the frame drew: red on black.
      const std::vector<Window> mine = children(host);
      ASSERT_EQ(mine.size(), 1u);
      EXPECT_EQ(crntest::shownPixel(dpy, mine[0], 21, 31), 0xff0000u);
      EXPECT_EQ(crntest::shownPixel(dpy, mine[0], 59, 49), 0xff0000u);
      EXPECT_EQ(crntest::shownPixel(dpy, mine[0], 60, 50), 0x000000u);
      EXPECT_EQ(crntest::shownPixel(dpy, mine[0], 5, 90), 0x000000u);
    }
  }
  EXPECT_EQ(deaths, 300);
  // Not even an error that was caught; and nothing left on the server.
  EXPECT_EQ(crn::XErrorTrap::caughtErrors(), caught);
  EXPECT_TRUE(children(host).empty());
  EXPECT_EQ(children(DefaultRootWindow(dpy)).size(), rootWindows);
}

TEST_F(ToolkitX11, AHostWindowDestroyedUnderTheFrameCostsTheHostNoError) {
  const size_t rootWindows = children(DefaultRootWindow(dpy)).size();
  XSetErrorHandler(&countHostError);
  hostErrors = 0;
  const long caught = crn::XErrorTrap::caughtErrors();
  int deaths = 0, draws = 0;
  for (bool idleAfter : {false, true}) {
    auto* frame = new CFrame(CRect(0, 0, 200, 100), parent(), nullptr);
    frame->addView(new Probe(CRect(20, 30, 60, 50), &deaths, &draws));
    frame->idle();
    XDestroyWindow(dpy, host);
    XSync(dpy, False);
    if (idleAfter) {
      frame->setDirty(true);
      frame->idle();
    }
    delete frame;
    host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 100, 0, 0, 0);
    XMapWindow(dpy, host);
    XSync(dpy, False);
  }
  EXPECT_EQ(hostErrors, 0);
  // Caught, the one request that cannot be left out: cairo freeing its picture of the window.
  // Our vanished window is neither drawn into nor destroyed again.
  EXPECT_LE(crn::XErrorTrap::caughtErrors() - caught, 2);
  // The host's handler is back in place and still gets the host's own errors.
  EXPECT_EQ(XSetErrorHandler(&countHostError), &countHostError);
  XMapWindow(dpy, 0x7fffff0);
  XSync(dpy, False);
  EXPECT_EQ(hostErrors, 1);
  XSetErrorHandler(nullptr);
  EXPECT_EQ(children(DefaultRootWindow(dpy)).size(), rootWindows);
}

TEST_F(ToolkitX11, AnErrorTrapCatchesItsOwnConnectionsErrorsOnly) {
  Display* ours = XOpenDisplay(server.display().c_str());
  ASSERT_NE(ours, nullptr);
  XSetErrorHandler(&countHostError);
  hostErrors = 0;
  {
    crn::XErrorTrap outer(ours);
    XMapWindow(ours, 0x7fffff0);
    outer.sync();
    EXPECT_EQ(outer.errors(), 1);
    {
      crn::XErrorTrap inner(ours);
      XMapWindow(ours, 0x7fffff1);
      // The host's error, read while our trap is in place, goes to the host's handler.
      XMapWindow(dpy, 0x7fffff2);
      XSync(dpy, False);
      EXPECT_EQ(hostErrors, 1);
      inner.sync();
      EXPECT_EQ(inner.errors(), 1);
    }
    EXPECT_EQ(outer.errors(), 1);
  }
  EXPECT_EQ(hostErrors, 1);
  EXPECT_EQ(XSetErrorHandler(nullptr), &countHostError);
  XCloseDisplay(ours);
}
