#include "tests/editor/EditorTesting.h"

#include <cmath>

#include "platform/vstgui/ProcessorClock.h"

namespace crntest {

std::vector<HostCall>* EditorTest::log = nullptr;
std::clock_t EditorTest::now = 1000000000;

VstIntPtr EditorTest::host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*,
                           float opt) {
  if (log != nullptr && opcode != audioMasterVersion) log->push_back({opcode, index, opt});
  return opcode == audioMasterVersion ? 2400 : 0;
}

void EditorTest::SetUp() {
  crn::setHeadless(true);
  crn::setClipboard(&clipboard);
  crn::setProcessorClock(&EditorTest::clock);
  log = new std::vector<HostCall>;
  fx.reset(new Effect(&EditorTest::host));
  editor = static_cast<EffectEditor*>(fx->getEditor());
  // Every test starts well past the last refresh of the shared tuner timestamp.
  advance(1000.0);
}

void EditorTest::TearDown() {
  fx.reset();
  delete log;
  log = nullptr;
  crn::setClipboard(nullptr);
  crn::setProcessorClock(nullptr);
}

void EditorTest::open() {
  ASSERT_TRUE(editor->open(&parentWindow));
  ASSERT_NE(frame(), nullptr);
  editor->idle();
  log->clear();
}

void EditorTest::click(CPoint p, std::int32_t buttons) {
  frame()->mouseDown(p, buttons);
  frame()->mouseUp(p, buttons);
}

void EditorTest::drag(const std::vector<CPoint>& path, std::int32_t buttons) {
#ifdef CRN_OLDER_TOOLKIT
  for (std::size_t i = 1; i < path.size(); ++i) frame()->queueMouse(path[i], buttons);
  frame()->queueMouse(path.back(), buttons & ~kLButton);
  frame()->mouseDown(path.front(), buttons);
#else
  frame()->mouseDown(path.front(), buttons);
  for (std::size_t i = 1; i < path.size(); ++i) frame()->mouseMoved(path[i], buttons);
  frame()->mouseUp(path.back(), buttons);
#endif
}

void EditorTest::advance(double ms) {
  now += static_cast<std::clock_t>(ms * crn::kProcessorClockTicksPerSecond / 1000.0);
}

std::vector<HostCall> EditorTest::calls(VstInt32 opcode) const {
  std::vector<HostCall> out;
  for (const HostCall& c : *log)
    if (c.opcode == opcode) out.push_back(c);
  return out;
}

void EditorTest::setTunerReading(int note, double meter) {
  Tuner& t = fx->tuner;
  for (int i = 0; i < Tuner::kNotes; ++i) {
    t.count[i] = 0;
    t.periodSum[i] = 0.0;
  }
  // meter = (cents + 25) / 50; the measured period is the note's, detuned by cents.
  const double cents = meter * 50.0 - 25.0;
  const double f = t.noteFrequency[note] * std::pow(2.0, cents / 1200.0);
  t.count[note] = 100;
  t.periodSum[note] = 100.0 / f;
}

std::vector<std::uint32_t> pixels(cairo_surface_t* image, const CRect& r) {
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  std::vector<std::uint32_t> out;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      out.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x));
  return out;
}

std::vector<std::uint32_t> expectedPixels(int stripBitmap, int index, CCoord imageHeight,
                                          const CRect& r) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 591, 182);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  CBitmap* background = new CBitmap(CResourceDescription(kBitmapBackground));
  CBitmap* strip = new CBitmap(CResourceDescription(stripBitmap));
  background->draw(cr, CRect(0, 0, 591, 182));
  strip->draw(cr, r, CPoint(0, index * imageHeight));
  background->forget();
  strip->forget();
  cairo_destroy(cr);
  std::vector<std::uint32_t> out = pixels(s, r);
  cairo_surface_destroy(s);
  return out;
}

Picture::Picture(int backgroundBitmap)
    : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 591, 182)),
      cr(cairo_create(surface)) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  CBitmap* background = new CBitmap(CResourceDescription(backgroundBitmap));
  background->draw(cr, CRect(0, 0, 591, 182));
  background->forget();
}

Picture::~Picture() {
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

Picture& Picture::strip(int bitmap, int index, CCoord imageHeight, const CRect& r) {
  CBitmap* b = new CBitmap(CResourceDescription(bitmap));
  b->draw(cr, r, CPoint(0, index * imageHeight));
  b->forget();
  return *this;
}

Picture& Picture::text(const CRect& r, const char* text, CFont font, const CColor& colour) {
  auto* label = new CTextLabel(r, text);
  label->setFont(font);
  label->setFontColor(colour);
  label->setTransparency(true);
  label->draw(cr);
  label->forget();
  return *this;
}

std::vector<std::uint32_t> Picture::pixels(const CRect& r) const {
  return crntest::pixels(surface, r);
}

CColor colourOf(std::uint32_t pixel) {
  return CColor{static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 24)};
}

}  // namespace crntest
