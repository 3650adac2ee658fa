// What a host or another client sees on an X display, for tests of the editor's window.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace crntest {

// The children of window w, bottom to top.
std::vector<Window> childWindows(Display* dpy, Window w);
// The pixel window w shows at (x, y), as 0xRRGGBB (a TrueColor visual of depth 24 or 32).
std::uint32_t shownPixel(Display* dpy, Window w, int x, int y);
// The pixels of the rectangle (left, top) .. (right, bottom) that w shows, row by row.
std::vector<std::uint32_t> shownPixels(Display* dpy, Window w, int left, int top, int right,
                                       int bottom);
// Reads the CLIPBOARD selection as UTF8_STRING, as a pasting client does; empty when there is
// no owner or it does not answer within two seconds.
std::string paste(Display* dpy);
// Sends a left click at (x, y) to window w (press, then release).
void sendClick(Display* dpy, Window w, int x, int y);

}  // namespace crntest
