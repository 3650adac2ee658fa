// A private X server for tests that need a display: Xvfb with its default extensions (MIT-SHM
// included), on a display number the server picks itself (-displayfd), so that test processes
// running side by side never share one.
#pragma once

#include <sys/types.h>

#include <string>

namespace crntest {

class XvfbServer {
 public:
  // Starts Xvfb with one screen of the given size ("WIDTHxHEIGHTxDEPTH") and, once it accepts
  // connections, points DISPLAY at it. running() is false when Xvfb is missing or failed.
  explicit XvfbServer(const char* screen = "640x480x24");
  // Stops the server and restores DISPLAY.
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return !display_.empty(); }
  // ":N", or empty.
  const std::string& display() const { return display_; }

 private:
  pid_t server_ = -1;
  std::string display_;
  bool hadDisplay_ = false;
  std::string oldDisplay_;
};

}  // namespace crntest
