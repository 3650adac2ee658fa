#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/vstgui/Clipboard.h"
#include "platform/vstgui/XErrorTrap.h"
#include "platform/vstgui/vstgui.h"

namespace crn {
namespace {
std::atomic<bool> headlessFrames{false};

std::int32_t buttonsFromState(unsigned int state) {
  std::int32_t b = 0;
  if (state & Button1Mask) b |= kLButton;
  if (state & Button2Mask) b |= kMButton;
  if (state & Button3Mask) b |= kRButton;
  if (state & ShiftMask) b |= kShift;
  if (state & ControlMask) b |= kControl;
  if (state & Mod1Mask) b |= kAlt;
  if (state & Mod4Mask) b |= kApple;
  return b;
}

std::int32_t buttonBit(unsigned int button) {
  switch (button) {
    case Button1: return kLButton;
    case Button2: return kMButton;
    case Button3: return kRButton;
    default: return 0;
  }
}
}  // namespace

void setHeadless(bool headless) { headlessFrames = headless; }

// A child window of the host's window on a display connection of its own, showing the frame's
// backing image and feeding its mouse events to the frame. Every request sequence on the
// connection runs in an XErrorTrap, so no error of ours reaches the host's error handler; in
// normal use there are none. The host may destroy its window (and with it ours) before the
// frame goes: the window is then no longer drawn, and what the teardown cannot avoid (cairo
// freeing its picture of the window) is caught.
class X11Window {
 public:
  static X11Window* create(void* parent, int width, int height) {
    if (headlessFrames || parent == nullptr) return nullptr;
    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) return nullptr;
    const Window parentId = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
    X11Window* w = nullptr;
    {
      XErrorTrap trap(dpy);
      // A parent that is no window of this display leaves the frame offscreen.
      XWindowAttributes attr{};
      const Status ok = XGetWindowAttributes(dpy, parentId, &attr);
      trap.sync();
      if (ok != 0 && trap.errors() == 0) {
        w = new X11Window;
        w->dpy = dpy;
        w->win = XCreateSimpleWindow(dpy, parentId, 0, 0, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, 0, 0);
        XSelectInput(dpy, w->win,
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask |
                         StructureNotifyMask);
        XMapWindow(dpy, w->win);
        w->surface = cairo_xlib_surface_create(dpy, w->win, attr.visual, width, height);
      }
    }
    if (w == nullptr) {
      XCloseDisplay(dpy);
      return nullptr;
    }
    clipboardDisplayAvailable(DisplayString(dpy));
    return w;
  }

  ~X11Window() {
    {
      XErrorTrap trap(dpy);
      // A DestroyNotify still queued tells that the host's window went with ours.
      trap.sync();
      XEvent e;
      if (XCheckTypedWindowEvent(dpy, win, DestroyNotify, &e)) gone = true;
      cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(surface));
      cairo_surface_destroy(surface);
      // Finishing the device detaches cairo's shared-memory segments, which are marked for
      // removal, so they vanish at once. A server that has not yet handled the requests
      // attaching and using them then finds them gone (BadAccess on ShmAttach, BadShmSeg on
      // ShmPutImage and ShmDetach): it must catch up first.
      trap.sync();
      cairo_device_finish(device);
      cairo_device_destroy(device);
      if (!gone) XDestroyWindow(dpy, win);
    }
    XCloseDisplay(dpy);
  }

  // Hands the pending events to frame; true when the window needs repainting.
  bool pump(CFrame& frame) {
    std::vector<XEvent> events;
    {
      XErrorTrap trap(dpy);
      while (XPending(dpy) > 0) {
        XEvent e;
        XNextEvent(dpy, &e);
        if (e.type == DestroyNotify && e.xdestroywindow.window == win)
          gone = true;
        else
          events.push_back(e);
      }
    }
    // Handed on outside the trap: what the frame does with them is no request of this sequence.
    bool expose = false;
    for (const XEvent& e : events) {
      switch (e.type) {
        case ButtonPress:
          if (buttonBit(e.xbutton.button) != 0)
            frame.mouseDown(CPoint(e.xbutton.x, e.xbutton.y),
                            buttonsFromState(e.xbutton.state) | buttonBit(e.xbutton.button));
          break;
        case ButtonRelease:
          if (buttonBit(e.xbutton.button) != 0)
            frame.mouseUp(CPoint(e.xbutton.x, e.xbutton.y),
                          buttonsFromState(e.xbutton.state) | buttonBit(e.xbutton.button));
          break;
        case MotionNotify:
          frame.mouseMoved(CPoint(e.xmotion.x, e.xmotion.y), buttonsFromState(e.xmotion.state));
          break;
        case Expose: expose = true; break;
        default: break;
      }
    }
    return expose && !gone;
  }

#ifdef CRN_OLDER_TOOLKIT
  // The pointer now, in window coordinates, with its buttons and modifier keys; false when the
  // pointer is on another screen or the window is gone.
  bool pointer(CPoint& where, std::int32_t& buttons) {
    if (gone) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XErrorTrap trap(dpy);
    const Bool onScreen = XQueryPointer(dpy, win, &root, &child, &rootX, &rootY, &x, &y, &mask);
    trap.sync();
    if (!onScreen || trap.errors() > 0) return false;
    where = CPoint(x, y);
    buttons = buttonsFromState(mask);
    return true;
  }
#endif

  void show(cairo_surface_t* image) {
    if (gone) return;
    XErrorTrap trap(dpy);
    cairo_t* cr = cairo_create(surface);
    // A copy: the image is opaque, so compositing it over the window gives the same pixels.
    // Compositing an ARGB32 image goes through a shared-memory pixmap whose 32-byte record
    // cairo 1.16 keeps in a queue of the connection and never frees when the device finishes
    // (one per editor open); a copy uploads without it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }

 private:
  X11Window() = default;
  Display* dpy = nullptr;
  Window win = 0;
  cairo_surface_t* surface = nullptr;
  // Our window was destroyed with the host's.
  bool gone = false;
};
}  // namespace crn

CFrame::CFrame(const CRect& size, void* parent, AEffGUIEditor* editor)
    : CViewContainer(CRect(size).normalize(), nullptr, nullptr),
      editor(editor),
      backing(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, CRect(size).normalize().width(),
                                         CRect(size).normalize().height())),
      window(crn::X11Window::create(parent, CRect(size).normalize().width(),
                                    CRect(size).normalize().height())) {}

CFrame::~CFrame() {
  setModalView(nullptr);
  removeAll(true);
  delete window;
  cairo_surface_destroy(backing);
}

void CFrame::setDirty(bool state) { frameDirty = state; }

bool CFrame::isDirty() const { return frameDirty || CViewContainer::isDirty(); }

void CFrame::paint() {
  if (window != nullptr) window->show(backing);
}

void CFrame::redraw() {
  cairo_t* cr = cairo_create(backing);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_paint(cr);
  CViewContainer::drawRect(cr, size);
  if (modalView != nullptr) modalView->draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(backing);
  frameDirty = false;
  paint();
}

void CFrame::redrawRect(const CRect& r) {
  cairo_t* cr = cairo_create(backing);
  cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
  cairo_clip(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_paint(cr);
  CViewContainer::drawRect(cr, r);
  if (modalView != nullptr) modalView->draw(cr);
  cairo_destroy(cr);
  cairo_surface_flush(backing);
  paint();
}

namespace {
void leafRects(const CViewContainer* c, std::vector<CRect>& out) {
  for (std::int32_t i = 0; i < c->getNbViews(); ++i) {
    const CView* v = c->getView(i);
    if (v->isContainer()) {
      leafRects(static_cast<const CViewContainer*>(v), out);
      continue;
    }
    const CPoint o = v->frameOrigin();
    CRect r = v->getViewSize();
    r.offset(o.x - r.left, o.y - r.top);
    out.push_back(r);
  }
}
bool overlaps(const CRect& a, const CRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
}  // namespace

void CFrame::redrawView(CView* view) {
  if (view == this) {
    redraw();
    return;
  }
  const CPoint o = view->frameOrigin();
  CRect r = view->getViewSize();
  r.offset(o.x - r.left, o.y - r.top);
  // Grown until it covers every view it touches, so that each view drawn is drawn whole.
  std::vector<CRect> leaves;
  leafRects(this, leaves);
  for (bool grown = true; grown;) {
    grown = false;
    for (const CRect& l : leaves) {
      if (!overlaps(l, r)) continue;
      const CRect u(std::min(l.left, r.left), std::min(l.top, r.top), std::max(l.right, r.right),
                    std::max(l.bottom, r.bottom));
      if (!(u == r)) {
        r = u;
        grown = true;
      }
    }
  }
  redrawRect(r);
}

void CFrame::idle() {
  const bool expose = window != nullptr && window->pump(*this);
  if (frameDirty) {
    redraw();
    return;
  }
  std::vector<CView*> changed;
  collectDirty(changed);
  for (CView* v : changed)
    if (v->isDirty()) redrawView(v);
  if (expose && changed.empty()) paint();
}

bool CFrame::saveImage(const char* path) const {
  return cairo_surface_write_to_png(backing, path) == CAIRO_STATUS_SUCCESS;
}

void CFrame::setModalView(CView* view) {
  if (modalView == view) return;
  if (modalView != nullptr) modalView->forget();
  modalView = view;
  frameDirty = true;
}

void CFrame::mouseDown(CPoint where, std::int32_t buttons) {
  if (modalView != nullptr) {
    // A modal view takes one press and then closes.
    modalView->remember();
    CView* modal = modalView;
    modal->onMouseDown(where, buttons);
    if (modalView == modal) setModalView(nullptr);
    modal->forget();
#ifdef CRN_OLDER_TOOLKIT
    queuedMouse.clear();
    nextQueuedMouse = 0;
#endif
    return;
  }
#ifdef CRN_OLDER_TOOLKIT
  // The whole press, drag and release happen inside this call.
  if (inMouse) return;
  inMouse = true;
  lastMouse = where;
  CViewContainer::mouse(where, buttons);
  inMouse = false;
  queuedMouse.clear();
  nextQueuedMouse = 0;
#else
  CViewContainer::onMouseDown(where, buttons);
#endif
}

#ifdef CRN_OLDER_TOOLKIT
void CFrame::mouseMoved(CPoint, std::int32_t) {}

void CFrame::mouseUp(CPoint, std::int32_t) {}

void CFrame::getMouse(CPoint& where, std::int32_t& buttons) {
  if (nextQueuedMouse < queuedMouse.size()) {
    where = queuedMouse[nextQueuedMouse].first;
    buttons = queuedMouse[nextQueuedMouse].second;
    ++nextQueuedMouse;
  } else if (window != nullptr) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!window->pointer(where, buttons)) {
      where = lastMouse;
      buttons = 0;
    }
  } else {
    where = lastMouse;
    buttons = 0;
  }
  lastMouse = where;
}
#else
void CFrame::mouseMoved(CPoint where, std::int32_t buttons) {
  CViewContainer::onMouseMoved(where, buttons);
}

void CFrame::mouseUp(CPoint where, std::int32_t buttons) {
  CViewContainer::onMouseUp(where, buttons);
}
#endif

void CFrame::beginEdit(std::int32_t tag) {
  if (editor != nullptr) editor->beginEdit(tag);
}

void CFrame::endEdit(std::int32_t tag) {
  if (editor != nullptr) editor->endEdit(tag);
}
