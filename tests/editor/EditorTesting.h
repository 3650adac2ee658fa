// A fixture with an Effect (of the flavour the test binary links: editor_tests the one with
// bypass on the current toolkit, editor_vst_tests the one without on the older toolkit) whose
// host callback is recorded, its editor opened offscreen, an in-memory clipboard and a
// processor clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <ctime>
#include <memory>
#include <vector>

#include "editor/EffectEditor.h"
#include "plugin/Effect.h"
#include "platform/vstgui/Clipboard.h"

namespace crntest {

struct HostCall {
  VstInt32 opcode;
  VstInt32 index;
  float value;
};

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void open();
  CFrame* frame() const { return editor->getFrame(); }
  CControl* control(int tag) const { return editor->parameterControls[tag]; }
  COptionMenu* menu() const { return static_cast<COptionMenu*>(control(kParamCabinet)); }
  void click(CPoint p, std::int32_t buttons = kLButton);
  // A press at path[0] with buttons, moves through the rest, the release at the last point:
  // as three kinds of call on the current toolkit, as a scripted pointer on the older one.
  void drag(const std::vector<CPoint>& path, std::int32_t buttons = kLButton);
  // Moves the processor clock on by ms milliseconds.
  static void advance(double ms);
  // The recorded host calls with this opcode.
  std::vector<HostCall> calls(VstInt32 opcode) const;
  // Sets the tuner's counts so that it reads note (1..71) at the given meter (0.08..0.99).
  void setTunerReading(int note, double meter);

  std::unique_ptr<Effect> fx;
  EffectEditor* editor = nullptr;
  crn::MemoryClipboard clipboard;
  int parentWindow = 0;

  static std::vector<HostCall>* log;
  static std::clock_t now;
  static VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt);
  static std::clock_t clock() { return now; }
};

// Pixels of a rectangle of an ARGB32 image, row by row.
std::vector<std::uint32_t> pixels(cairo_surface_t* image, const CRect& r);
// What a control at r should show: the background's pixels there with image `index` of the
// strip bitmap (images imageHeight high) drawn over them.
std::vector<std::uint32_t> expectedPixels(int stripBitmap, int index, CCoord imageHeight,
                                          const CRect& r);

// A picture of what a screen should show, composed layer by layer from the toolkit's own
// pieces: a screen background, images of strips at given rectangles, texts of a given font
// and colour centred in given rectangles.
class Picture {
 public:
  explicit Picture(int backgroundBitmap);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  Picture& strip(int bitmap, int index, CCoord imageHeight, const CRect& r);
  Picture& text(const CRect& r, const char* text, CFont font, const CColor& colour);
  std::vector<std::uint32_t> pixels(const CRect& r) const;

 private:
  cairo_surface_t* surface;
  cairo_t* cr;
};

// The colour of a pixel of an ARGB32 image (opaque images only).
CColor colourOf(std::uint32_t pixel);

}  // namespace crntest
