#include "tests/support/xhost.h"

#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace crntest {

std::vector<Window> childWindows(Display* dpy, Window w) {
  Window root, up, *list = nullptr;
  unsigned n = 0;
  XQueryTree(dpy, w, &root, &up, &list, &n);
  std::vector<Window> out(list, list + n);
  if (list != nullptr) XFree(list);
  return out;
}

std::vector<std::uint32_t> shownPixels(Display* dpy, Window w, int left, int top, int right,
                                       int bottom) {
  std::vector<std::uint32_t> out;
  XImage* image = XGetImage(dpy, w, left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  for (int y = 0; y < bottom - top; ++y)
    for (int x = 0; x < right - left; ++x)
      out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu);
  XDestroyImage(image);
  return out;
}

std::uint32_t shownPixel(Display* dpy, Window w, int x, int y) {
  const std::vector<std::uint32_t> p = shownPixels(dpy, w, x, y, x + 1, y + 1);
  return p.empty() ? 0xdeadbeefu : p[0];
}

std::string paste(Display* dpy) {
  const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  const Atom into = XInternAtom(dpy, "CRN_TEST_PASTE", False);
  const Window reader = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(dpy, clipboard, utf8, into, reader, CurrentTime);
  XFlush(dpy);
  std::string received;
  for (int i = 0; i < 400; ++i) {
    XEvent e;
    if (XCheckTypedWindowEvent(dpy, reader, SelectionNotify, &e)) {
      if (e.xselection.property != into) break;
      Atom type;
      int format;
      unsigned long n, rest;
      unsigned char* data = nullptr;
      XGetWindowProperty(dpy, reader, into, 0, 1024, True, AnyPropertyType, &type, &format, &n,
                         &rest, &data);
      if (data != nullptr) {
        if (type == utf8) received.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XDestroyWindow(dpy, reader);
  XSync(dpy, False);
  return received;
}

void sendClick(Display* dpy, Window w, int x, int y) {
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = dpy;
    e.xbutton.window = w;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = Button1;
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    XSendEvent(dpy, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XFlush(dpy);
}

}  // namespace crntest
