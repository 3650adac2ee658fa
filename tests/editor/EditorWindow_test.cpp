// The editor in a host's X11 window, driven through the plug-in file as a host drives it, on a
// private X server with MIT-SHM. Xlib's default error handler is in place: an X error reaching
// it ends the test process.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "editor/EffectEditor.h"
#include "tests/editor/EditorTesting.h"
#include "tests/support/heap.h"
#include "tests/support/plugin_host.h"
#include "tests/support/xhost.h"
#include "tests/support/xvfb.h"

namespace crn {
void registerEditorBitmaps();
}

namespace {
VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

const CRect kGain(220, 11, 270, 61);
constexpr int kEditorWidth = 591, kEditorHeight = 182;

// Entries of a /proc/self folder: open descriptors ("fd") or threads ("task").
std::size_t procEntries(const char* folder) {
  const std::filesystem::path p = std::filesystem::path("/proc/self") / folder;
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(p), std::filesystem::directory_iterator()));
}

class EditorWindow : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!server.running()) GTEST_SKIP() << "no Xvfb";
    crn::registerEditorBitmaps();  // for the expected pictures
    dpy = XOpenDisplay(server.display().c_str());
    ASSERT_NE(dpy, nullptr);
    XSetErrorHandler(nullptr);
    newHostWindow();
    rootWindows = crntest::childWindows(dpy, DefaultRootWindow(dpy)).size();
  }
  void TearDown() override {
    if (dpy != nullptr) XCloseDisplay(dpy);
  }
  void newHostWindow() {
    window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, kEditorWidth, kEditorHeight,
                                 0, 0, 0);
    XMapWindow(dpy, window);
    XSync(dpy, False);
  }
  void* parent() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)); }
  size_t rootWindowsNow() const {
    return crntest::childWindows(dpy, DefaultRootWindow(dpy)).size();
  }
  // The editor's window inside the host's, or 0.
  Window editorWindow() const {
    const std::vector<Window> c = crntest::childWindows(dpy, window);
    return c.size() == 1 ? c[0] : 0;
  }
  static void idle(crntest::PluginFile& file, AEffect* fx, int times) {
    for (int i = 0; i < times; ++i) file.dispatch(fx, effEditIdle);
  }

  crntest::XvfbServer server;
  Display* dpy = nullptr;
  Window window = 0;
  size_t rootWindows = 0;
};
}  // namespace

TEST_P(EditorWindow, ThreeHundredOpensAndAReloadLeaveNothingBehind) {
  // The about button's text for every value at 0.5 but Gain (the fourth) at 1.
  const std::string copied =
      "{0.5000, 0.5000, 0.5000, 1.0000, 0.5000, 0.5000, 0.5000, 0.5000, 0.5000, 0.5000, "
      "0.5000, 0.5000, 0.5000, 0.5000, 0.5000, 0.5000, 0.5000},";
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    {
      crntest::PluginFile file(GetParam());
      ASSERT_TRUE(file.loaded()) << file.error();
      AEffect* fx = file.instantiate(&host);
      ASSERT_NE(fx, nullptr);
      const int rounds = load == 0 ? 300 : 10;
      for (int round = 0; round < rounds; ++round) {
        ASSERT_EQ(file.dispatch(fx, effEditOpen, 0, 0, parent()), 1);
        idle(file, fx, 1);
        file.dispatch(fx, effEditClose);
      }
      EXPECT_EQ(editorWindow(), Window{0});
      EXPECT_EQ(rootWindowsNow(), rootWindows);

      // The last open still draws: the Gain knob shows the image of its value, over the
      // background, in the editor's window.
      for (int i = 0; i < kNumParams; ++i) fx->setParameter(fx, i, 0.5f);
      fx->setParameter(fx, kParamGain, 1.0f);
      ASSERT_EQ(file.dispatch(fx, effEditOpen, 0, 0, parent()), 1);
      idle(file, fx, 2);
      const Window editor = editorWindow();
      ASSERT_NE(editor, Window{0});
      std::vector<std::uint32_t> expected =
          crntest::expectedPixels(kBitmapKnob, 75, 50, kGain);
      for (std::uint32_t& p : expected) p &= 0xffffffu;
      EXPECT_EQ(crntest::shownPixels(dpy, editor, kGain.left, kGain.top, kGain.right,
                                     kGain.bottom),
                expected);

      // The about button copies the values; the text stays pasteable with the editor closed.
      crntest::sendClick(dpy, editor, 550, 80);
      const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
      for (int i = 0; i < 500 && XGetSelectionOwner(dpy, clipboard) == None; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        idle(file, fx, 1);
      }
      file.dispatch(fx, effEditClose);
      EXPECT_EQ(crntest::paste(dpy), copied);
      EXPECT_EQ(rootWindowsNow(), rootWindows + 1);  // the selection's owner

      // The host destroys its window before it closes the editor.
      ASSERT_EQ(file.dispatch(fx, effEditOpen, 0, 0, parent()), 1);
      idle(file, fx, 1);
      XDestroyWindow(dpy, window);
      XSync(dpy, False);
      idle(file, fx, 2);
      file.dispatch(fx, effEditClose);
      newHostWindow();
      EXPECT_EQ(crntest::paste(dpy), copied);
    }
    // Unloaded: nothing of the file is left on the display, and nobody owns the text.
    EXPECT_EQ(rootWindowsNow(), rootWindows);
    EXPECT_EQ(XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False)), Window{None});
    EXPECT_EQ(crntest::paste(dpy), "");
  }
}

// What editor opens and loads of the plug-in file leave behind in the heap of the process that
// loads it. The libraries the file brings in are this binary's too, so they stay loaded, and
// their caches, filled by the first rounds, are reused: every further round must give back all
// it took.
TEST_P(EditorWindow, OpensAndReloadsKeepNoMemory) {
  constexpr int kOpens = 60, kLoads = 6;
  auto openAndClose = [&](crntest::PluginFile& file, AEffect* fx, bool copy) {
    ASSERT_EQ(file.dispatch(fx, effEditOpen, 0, 0, parent()), 1);
    idle(file, fx, 1);
    if (copy) {
      // The about button: the clipboard's connection, window and thread come to life.
      crntest::sendClick(dpy, editorWindow(), 550, 80);
      const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
      for (int i = 0; i < 500 && XGetSelectionOwner(dpy, clipboard) == None; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        idle(file, fx, 1);
      }
      EXPECT_NE(XGetSelectionOwner(dpy, clipboard), Window{None});
    }
    file.dispatch(fx, effEditClose);
  };
  {
    crntest::PluginFile file(GetParam());
    ASSERT_TRUE(file.loaded()) << file.error();
    AEffect* fx = file.instantiate(&host);
    ASSERT_NE(fx, nullptr);
    for (int round = 0; round < 3; ++round) openAndClose(file, fx, false);
    const std::size_t before = crntest::heapBytesInUse();
    for (int round = 0; round < kOpens; ++round) openAndClose(file, fx, false);
    EXPECT_EQ(static_cast<long>(crntest::heapBytesInUse() - before), 0L)
        << "bytes kept by " << kOpens << " opens";
  }
  auto loadOpenAndUnload = [&] {
    crntest::PluginFile file(GetParam());
    ASSERT_TRUE(file.loaded()) << file.error();
    AEffect* fx = file.instantiate(&host);
    ASSERT_NE(fx, nullptr);
    openAndClose(file, fx, true);
  };
  for (int load = 0; load < 2; ++load) loadOpenAndUnload();
  const std::size_t descriptors = procEntries("fd"), threads = procEntries("task");
  const std::size_t before = crntest::heapBytesInUse();
  for (int load = 0; load < kLoads; ++load) loadOpenAndUnload();
  const long kept = static_cast<long>(crntest::heapBytesInUse() - before);
  // The clipboard's connection and thread, and the editors' connections, end with the file.
  EXPECT_EQ(procEntries("fd"), descriptors);
  EXPECT_EQ(procEntries("task"), threads);
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer registers an exit handler of its own, never removed, after each one
  // registered by anyone. The slots of the file's own handlers (two in crannock-vst, four in
  // crannock-au, removed at its unload) are then no longer at the end of the C library's list,
  // the only place it reuses them. The list grows by blocks of 32 slots (16 + 32 x 32 bytes):
  // whole blocks are added, up to one for every four loads.
  constexpr long kExitHandlerBlock = 16 + 32 * 32;
  EXPECT_EQ(kept % kExitHandlerBlock, 0L) << "bytes kept by " << kLoads << " loads";
  EXPECT_LE(kept, kExitHandlerBlock * ((8 * kLoads + 31) / 32))
      << "bytes kept by " << kLoads << " loads";
  EXPECT_GE(kept, 0L);
#else
  EXPECT_EQ(kept, 0L) << "bytes kept by " << kLoads << " loads";
#endif
}

// Both plug-in files: each carries its own copy of the toolkit (crannock-vst the older one).
INSTANTIATE_TEST_SUITE_P(PluginFiles, EditorWindow,
                         ::testing::Values(
#ifdef CRN_AU_FILE
                             CRN_AU_FILE,
#endif
                             CRN_VST_FILE),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).find("crannock-au") !=
                                          std::string::npos
                                      ? std::string("au")
                                      : std::string("vst");
                         });
