// The system clipboard as plain text. Once a frame has shown on an X11 display, the text is
// offered there as the CLIPBOARD selection (UTF8_STRING, STRING and TEXT) until another client
// takes the selection or the plug-in file is unloaded; otherwise it is kept in memory,
// readable through text(). Interface thread only.
#pragma once

#include <string>

namespace crn {
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's contents with text; false when the clipboard refused it.
  virtual bool setText(const std::string& text) = 0;
  // The text last set through this clipboard.
  virtual std::string text() const = 0;
};

class MemoryClipboard : public Clipboard {
 public:
  bool setText(const std::string& t) override {
    contents = t;
    return true;
  }
  std::string text() const override { return contents; }

 private:
  std::string contents;
};

// The clipboard in use: the system's (unless setClipboard chose another). Its display
// connection, window and serving thread are made at the first text set after a display became
// known, and end when the plug-in file is unloaded.
Clipboard& systemClipboard();
// Installs clipboard as the system clipboard (tests); null restores the default choice.
void setClipboard(Clipboard* clipboard);
// Called by a frame shown on an X11 display, so the clipboard can offer its text there.
void clipboardDisplayAvailable(const char* displayName);
}  // namespace crn
