#include "platform/vstgui/Clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace crn {
namespace {
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// Owner of the CLIPBOARD selection on an XCB connection of its own, answered by a thread of its
// own, so that a paste is served while no editor is open and the host's loop never sees our
// events. XCB hands the errors of a connection to that connection's reader: they are dropped
// here (a requestor gone before its answer), and no process-wide error handler is involved.
class X11Clipboard : public Clipboard {
 public:
  // Null when the display cannot be reached.
  static std::unique_ptr<X11Clipboard> connect(const std::string& displayName) {
    xcb_connection_t* c = xcb_connect(displayName.c_str(), nullptr);
    if (xcb_connection_has_error(c) != 0) {
      xcb_disconnect(c);
      return nullptr;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
      xcb_disconnect(c);
      return nullptr;
    }
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(c, displayName, wake));
  }

  // Stops the thread, then destroys the window and closes the connection.
  ~X11Clipboard() override {
    // A forked child that runs the exit handlers owns neither the thread nor the connection.
    if (getpid() != creator) return;
    const char stop = 1;
    (void)!write(wake[1], &stop, 1);
    server.join();
    close(wake[0]);
    close(wake[1]);
    // A server that went away shows as an error once its end of the stream is read.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) std::free(e);
    if (xcb_connection_has_error(c) == 0) {
      // Waits for the window to be gone, so no client sees it after this returns.
      xcb_destroy_window(c, owner);
      std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    xcb_disconnect(c);
  }

  bool setText(const std::string& t) override {
    {
      std::lock_guard<std::mutex> lock(m);
      contents = t;
    }
    xcb_set_selection_owner(c, owner, clipboard, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool ok = r != nullptr && r->owner == owner;
    std::free(r);
    // Reading the reply may have queued events the thread has not seen.
    const char look = 0;
    (void)!write(wake[1], &look, 1);
    return ok;
  }

  std::string text() const override {
    std::lock_guard<std::mutex> lock(m);
    return contents;
  }

  const std::string& display() const { return displayName; }

 private:
  X11Clipboard(xcb_connection_t* c, const std::string& displayName, const int pipe[2])
      : c(c), displayName(displayName), wake{pipe[0], pipe[1]} {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    clipboard = internAtom(c, "CLIPBOARD");
    utf8 = internAtom(c, "UTF8_STRING");
    targets = internAtom(c, "TARGETS");
    textAtom = internAtom(c, "TEXT");
    server = std::thread([this] { serve(); });
  }

  void serve() {
    // Signals stay with the host's threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST)
          answer(*reinterpret_cast<const xcb_selection_request_event_t*>(e));
        std::free(e);
      }
      if (xcb_connection_has_error(c) != 0) return;
      pollfd p[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if ((p[1].revents & POLLIN) != 0) {
        char b = 0;
        if (read(wake[0], &b, 1) == 1 && b != 0) return;
      }
    }
  }

  void answer(const xcb_selection_request_event_t& req) {
    xcb_selection_notify_event_t reply{};
    reply.response_type = XCB_SELECTION_NOTIFY;
    reply.time = req.time;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.property = XCB_ATOM_NONE;
    const xcb_atom_t property = req.property != XCB_ATOM_NONE ? req.property : req.target;
    if (req.selection == clipboard) {
      if (req.target == targets) {
        const xcb_atom_t offered[] = {targets, utf8, XCB_ATOM_STRING, textAtom};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32,
                            4, offered);
        reply.property = property;
      } else if (req.target == utf8 || req.target == XCB_ATOM_STRING || req.target == textAtom) {
        const std::string t = text();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property,
                            req.target == utf8 ? utf8 : xcb_atom_t{XCB_ATOM_STRING}, 8,
                            static_cast<std::uint32_t>(t.size()), t.data());
        reply.property = property;
      }
    }
    xcb_send_event(c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&reply));
    xcb_flush(c);
  }

  xcb_connection_t* c;
  const pid_t creator = getpid();
  const std::string displayName;
  int wake[2];
  xcb_window_t owner = 0;
  xcb_atom_t clipboard = 0, utf8 = 0, targets = 0, textAtom = 0;
  mutable std::mutex m;
  std::string contents;  // guarded by m
  std::thread server;
};

// The default clipboard: the X11 one once a display is known, else memory.
class SystemClipboard : public Clipboard {
 public:
  bool setText(const std::string& t) override {
    contents = t;
    if (!displayName.empty() && (x11 == nullptr || x11->display() != displayName)) {
      x11.reset();
      x11 = X11Clipboard::connect(displayName);
    }
    return x11 == nullptr || x11->setText(t);
  }
  std::string text() const override { return contents; }

  std::string displayName;

 private:
  std::string contents;
  std::unique_ptr<X11Clipboard> x11;
};

// Destroyed when the plug-in file is unloaded (or the process ends): the thread, the window
// and the connection go with it.
SystemClipboard defaultClipboard;
Clipboard* chosen = nullptr;
}  // namespace

Clipboard& systemClipboard() { return chosen != nullptr ? *chosen : defaultClipboard; }

void setClipboard(Clipboard* clipboard) { chosen = clipboard; }

void clipboardDisplayAvailable(const char* displayName) {
  if (displayName != nullptr) defaultClipboard.displayName = displayName;
}
}  // namespace crn
