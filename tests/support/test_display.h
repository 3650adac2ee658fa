// An X display for a test: the one in DISPLAY, else an Xvfb server started here (and stopped
// with this object), else none (dpy stays null and the test skips).
#pragma once

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace crntest {

class TestDisplay {
 public:
  TestDisplay() {
    if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != 0) {
      dpy = XOpenDisplay(nullptr);
      if (dpy != nullptr) return;
    }
    if (access("/usr/bin/Xvfb", X_OK) != 0) return;
    // The server picks a free display number and writes it to the pipe once it is ready.
    int fds[2];
    if (pipe(fds) != 0) return;
    server = fork();
    if (server == 0) {
      close(fds[0]);
      char fd[16];
      std::snprintf(fd, sizeof fd, "%d", fds[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24",
            "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (server < 0) {
      close(fds[0]);
      return;
    }
    char number[16] = {};
    std::size_t got = 0;
    while (got < sizeof number - 1) {
      const ssize_t r = read(fds[0], number + got, sizeof number - 1 - got);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
      if (number[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got == 0) return;
    char name[20];
    std::snprintf(name, sizeof name, ":%d", std::atoi(number));
    setenv("DISPLAY", name, 1);
    setDisplay = true;
    dpy = XOpenDisplay(name);
  }
  ~TestDisplay() {
    if (dpy != nullptr) XCloseDisplay(dpy);
    if (server > 0) {
      kill(server, SIGTERM);
      waitpid(server, nullptr, 0);
    }
    if (setDisplay) unsetenv("DISPLAY");
  }
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;

  Display* dpy = nullptr;

 private:
  pid_t server = -1;
  bool setDisplay = false;
};

}  // namespace crntest
