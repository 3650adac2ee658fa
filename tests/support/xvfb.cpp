#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace crntest {

XvfbServer::XvfbServer(const char* screen) {
  const char* xvfb = "/usr/bin/Xvfb";
  if (access(xvfb, X_OK) != 0) return;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  // The server writes its display number to this descriptor once it accepts connections.
  const std::string fd = std::to_string(fds[1]);
  server_ = fork();
  if (server_ == 0) {
    // Only async-signal-safe calls from here to exec.
    fcntl(fds[1], F_SETFD, 0);
    // Quiet, holding no pipe of the test's, and gone with the test process however it ends.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, 1);
      dup2(quiet, 2);
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    execl(xvfb, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (server_ < 0) {
    close(fds[0]);
    return;
  }
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
    server_ = -1;
    return;
  }
  display_ = ":" + number;
  if (const char* d = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = d;
  }
  setenv("DISPLAY", display_.c_str(), 1);
}

XvfbServer::~XvfbServer() {
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
  if (display_.empty()) return;
  if (hadDisplay_)
    setenv("DISPLAY", oldDisplay_.c_str(), 1);
  else
    unsetenv("DISPLAY");
}

}  // namespace crntest
