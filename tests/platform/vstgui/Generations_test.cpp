// What tells the two generations of the toolkit apart: built into vstgui_tests (the current
// toolkit) and vstgui_older_tests (CRN_OLDER_TOOLKIT, the 32-bit bundle's).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/vstgui/ProcessorClock.h"
#include "platform/vstgui/vstgui.h"
#include "tests/support/xvfb.h"

namespace {

struct Event {
  char kind;  // 'd' press, 'm' move, 'u' release
  CPoint where;
  std::int32_t buttons;
  bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os) {
  *os << e.kind << "(" << e.where.x << "," << e.where.y << " b" << e.buttons << ")";
}

// A view that takes presses and records what reaches its three mouse entries.
struct Tracker : CView {
  explicit Tracker(const CRect& r) : CView(r) {}
  CMouseEventResult onMouseDown(CPoint& where, const std::int32_t& buttons) override {
    events.push_back({'d', where, buttons});
    return kMouseEventHandled;
  }
  CMouseEventResult onMouseMoved(CPoint& where, const std::int32_t& buttons) override {
    events.push_back({'m', where, buttons});
    return kMouseEventHandled;
  }
  CMouseEventResult onMouseUp(CPoint& where, const std::int32_t& buttons) override {
    events.push_back({'u', where, buttons});
    return kMouseEventHandled;
  }
  std::vector<Event> events;
};

// A press at path[0], moves through the rest with buttons held, released at the last point:
// three kinds of call for the current toolkit, a scripted pointer for the older one.
void drag(CFrame& f, const std::vector<CPoint>& path, std::int32_t buttons) {
#ifdef CRN_OLDER_TOOLKIT
  for (std::size_t i = 1; i < path.size(); ++i) f.queueMouse(path[i], buttons);
  f.queueMouse(path.back(), buttons & ~kLButton);
  f.mouseDown(path.front(), buttons);
#else
  f.mouseDown(path.front(), buttons);
  for (std::size_t i = 1; i < path.size(); ++i) f.mouseMoved(path[i], buttons);
  f.mouseUp(path.back(), buttons);
#endif
}

class Generations : public ::testing::Test {
 protected:
  void SetUp() override {
    crn::setHeadless(true);
    frame = new CFrame(CRect(0, 0, 200, 100), nullptr, nullptr);
    // A tracker at (5, 6) inside a container at (10, 20); its size, and so the points it is
    // given, are in the container's coordinates: frame - (10, 20).
    auto* box = new CViewContainer(CRect(10, 20, 110, 90), frame);
    tracker = new Tracker(CRect(5, 6, 45, 36));
    box->addView(tracker);
    frame->addView(box);
  }
  void TearDown() override { delete frame; }
  CFrame* frame = nullptr;
  Tracker* tracker = nullptr;
};

TEST_F(Generations, ADragReachesTheViewInItsOwnCoordinatesUntilTheRelease) {
  drag(*frame, {{30, 40}, {35, 45}, {200, 5}}, kLButton | kShift);
  const std::vector<Event> pressMovesRelease = {{'d', {20, 20}, kLButton | kShift},
                                                {'m', {25, 25}, kLButton | kShift},
                                                {'m', {190, -15}, kLButton | kShift}};
  ASSERT_GE(tracker->events.size(), 4u);
  EXPECT_EQ(std::vector<Event>(tracker->events.begin(), tracker->events.begin() + 3),
            pressMovesRelease);
  EXPECT_EQ(tracker->events[3].kind, 'u');
  EXPECT_EQ(tracker->events[3].where, CPoint(190, -15));
  EXPECT_EQ(tracker->events.size(), 4u);
}

#ifdef CRN_OLDER_TOOLKIT
TEST_F(Generations, OlderPressIsOneCallAndLooseMovesAndReleasesAreUnused) {
  // Offscreen with nothing scripted the button counts as released at once, where it was.
  frame->mouseDown(CPoint(30, 40), kLButton);
  const std::vector<Event> click = {{'d', {20, 20}, kLButton}, {'u', {20, 20}, 0}};
  EXPECT_EQ(tracker->events, click);
  tracker->events.clear();
  frame->mouseMoved(CPoint(31, 41), kLButton);
  frame->mouseUp(CPoint(31, 41), kLButton);
  EXPECT_TRUE(tracker->events.empty());
  // What the press did not read is dropped with it.
  frame->queueMouse(CPoint(32, 42), kLButton);
  frame->queueMouse(CPoint(33, 43), 0);
  frame->queueMouse(CPoint(99, 99), kLButton);
  frame->mouseDown(CPoint(30, 40), kLButton);
  frame->mouseDown(CPoint(30, 40), kLButton);
  const std::vector<Event> two = {{'d', {20, 20}, kLButton}, {'m', {22, 22}, kLButton},
                                  {'u', {23, 23}, 0},        {'d', {20, 20}, kLButton},
                                  {'u', {20, 20}, 0}};
  EXPECT_EQ(tracker->events, two);
}
#else
TEST_F(Generations, CurrentPressMovesAndReleaseAreThreeCalls) {
  frame->mouseDown(CPoint(30, 40), kLButton);
  EXPECT_EQ(tracker->events.size(), 1u);  // the release has not come yet
  frame->mouseUp(CPoint(31, 41), kLButton);
  const std::vector<Event> click = {{'d', {20, 20}, kLButton}, {'u', {21, 21}, kLButton}};
  EXPECT_EQ(tracker->events, click);
}
#endif

#ifdef CRN_OLDER_TOOLKIT
// (The current toolkit's X11 window is tested in vstgui_test.cpp; one X server per process.)
TEST(GenerationsX11, FrameInTheHostsWindowAndAPressReadsItsPointer) {
  crntest::XvfbServer server;
  if (!server.running()) GTEST_SKIP() << "no Xvfb";
  Display* dpy = XOpenDisplay(server.display().c_str());
  ASSERT_NE(dpy, nullptr);
  crn::setHeadless(false);
  const Window host = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 100, 0, 0, 0);
  XMapWindow(dpy, host);
  XSync(dpy, False);
  {
    CFrame frame(CRect(0, 0, 200, 100), reinterpret_cast<void*>(static_cast<std::uintptr_t>(host)),
                 nullptr);
    ASSERT_TRUE(frame.hasWindow());
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    XQueryTree(dpy, host, &root, &parent, &children, &n);
    ASSERT_EQ(n, 1u);  // the frame's window, a child of the host's
    const Window child = children[0];
    XFree(children);
    auto* tracker = new Tracker(CRect(0, 0, 200, 100));
    frame.addView(tracker);
    // The pointer rests at (33, 44) of the frame's window, no button held.
    XWarpPointer(dpy, None, child, 0, 0, 0, 0, 33, 44);
    XSync(dpy, False);
    frame.mouseDown(CPoint(30, 40), kLButton);
    // The drag reads the live pointer: released, where the pointer is.
    const std::vector<Event> click = {{'d', {30, 40}, kLButton}, {'u', {33, 44}, 0}};
    EXPECT_EQ(tracker->events, click);
  }
  crn::setHeadless(true);
  XDestroyWindow(dpy, host);
  XCloseDisplay(dpy);
}
#endif

// Vtable slot of a virtual member function: with the Itanium C++ ABI the member pointer holds
// one plus the slot's byte offset.
template <class F>
std::ptrdiff_t slotOf(F f) {
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } raw;
  static_assert(sizeof(f) == sizeof(raw));
  std::memcpy(&raw, &f, sizeof raw);
  EXPECT_EQ(raw.ptr & 1u, 1u) << "not a virtual function";
  return static_cast<std::ptrdiff_t>((raw.ptr - 1) / sizeof(void*));
}

TEST(GenerationsEditorBase, DrawAndMouseSlots) {
  const std::ptrdiff_t idle = slotOf(&AEffGUIEditor::idle);
  const std::ptrdiff_t draw = slotOf(&AEffGUIEditor::draw);
  const std::ptrdiff_t mouse = slotOf(&AEffGUIEditor::mouse);
  EXPECT_EQ(idle, slotOf(&AEffEditor::idle));
#ifdef CRN_OLDER_TOOLKIT
  // The older layout: draw and mouse directly after idle.
  EXPECT_EQ(draw, idle + 1);
  EXPECT_EQ(mouse, idle + 2);
  EXPECT_EQ(slotOf(&AEffGUIEditor::setParameter), idle + 3);
#else
  EXPECT_EQ(slotOf(&AEffGUIEditor::setParameter), idle + 1);
  EXPECT_EQ(draw, idle + 2);
  EXPECT_EQ(mouse, idle + 3);
#endif
}

TEST(GenerationsClock, CountsTheToolkitsTicksPerSecond) {
#ifdef CRN_OLDER_TOOLKIT
  EXPECT_EQ(crn::kProcessorClockTicksPerSecond, 100);
#else
  EXPECT_EQ(crn::kProcessorClockTicksPerSecond, 1000000);
#endif
  crn::setProcessorClock(nullptr);
  // A quarter of a second of processor time, measured by both clocks.
  const std::clock_t c0 = std::clock();
  const std::clock_t p0 = crn::processorClock();
  volatile double sink = 0.0;
  while (std::clock() - c0 < CLOCKS_PER_SEC / 4) sink = sink + 1.0;
  const std::clock_t c1 = std::clock();
  const std::clock_t p1 = crn::processorClock();
  const double expected = static_cast<double>(c1 - c0) * crn::kProcessorClockTicksPerSecond /
                          static_cast<double>(CLOCKS_PER_SEC);
  EXPECT_NEAR(static_cast<double>(p1 - p0), expected, 1.0 + expected * 1e-3);
}

}  // namespace
