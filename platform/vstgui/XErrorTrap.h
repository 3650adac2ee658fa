// X errors of the toolkit's own display connections, caught where they arise.
// Xlib has one error handler per process, and the host owns it. A trap puts a handler of its
// own in place only while one of our request sequences runs: errors of the trapped connection
// are counted, errors of any other connection go on to the handler it displaced, and that
// handler is back in place when the trap ends. Interface thread only; traps may nest.
#pragma once

#include <X11/Xlib.h>

namespace crn {
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* dpy);
  // Waits until the server has handled every request sent so far, so that their errors are
  // caught here, then restores the previous handler.
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits until the server has handled every request sent so far (XSync).
  void sync();
  // Errors of this trap's connection caught so far.
  int errors() const { return count; }

  // Errors caught by all traps since the process (or the plug-in file) started.
  static long caughtErrors();

 private:
  static int handle(Display* display, XErrorEvent* event);

  Display* dpy;
  int count = 0;
  XErrorTrap* outer;
};
}  // namespace crn
