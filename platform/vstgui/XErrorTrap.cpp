#include "platform/vstgui/XErrorTrap.h"

namespace crn {
namespace {
XErrorTrap* innermost = nullptr;
// The handler in place before the outermost trap: it decides on every error not ours.
XErrorHandler displaced = nullptr;
long caught = 0;
}  // namespace

XErrorTrap::XErrorTrap(Display* dpy) : dpy(dpy), outer(innermost) {
  if (outer == nullptr) displaced = XSetErrorHandler(&XErrorTrap::handle);
  innermost = this;
}

XErrorTrap::~XErrorTrap() {
  XSync(dpy, False);
  innermost = outer;
  if (outer != nullptr) return;
  // Someone who replaced the handler meanwhile keeps theirs.
  const XErrorHandler current = XSetErrorHandler(displaced);
  if (current != &XErrorTrap::handle) XSetErrorHandler(current);
}

void XErrorTrap::sync() { XSync(dpy, False); }

long XErrorTrap::caughtErrors() { return caught; }

int XErrorTrap::handle(Display* display, XErrorEvent* event) {
  for (XErrorTrap* t = innermost; t != nullptr; t = t->outer)
    if (t->dpy == display) {
      ++t->count;
      ++caught;
      return 0;
    }
  return displaced != nullptr ? displaced(display, event) : 0;
}
}  // namespace crn
