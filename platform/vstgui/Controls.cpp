#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/vstgui/vstgui.h"

namespace {
void setColour(cairo_t* cr, const CColor& c) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// text centred in r (horizontally and by its cap height).
void drawCentredText(cairo_t* cr, const CRect& r, const char* text, CFont font,
                     const CColor& colour) {
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
  cairo_clip(cr);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, fontSize(font));
  cairo_text_extents_t ext;
  cairo_text_extents(cr, text, &ext);
  cairo_font_extents_t fext;
  cairo_font_extents(cr, &fext);
  const double x = r.left + (r.width() - ext.x_advance) / 2.0;
  const double y = r.top + (r.height() + fext.ascent - fext.descent) / 2.0;
  setColour(cr, colour);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
  cairo_restore(cr);
}

// Draws image `index` of a strip of images `imageHeight` high into r.
void drawStripImage(cairo_t* cr, const CBitmap* bitmap, const CRect& r, const CPoint& offset,
                    std::int32_t index, CCoord imageHeight) {
  if (bitmap == nullptr) return;
  bitmap->draw(cr, r, CPoint(offset.x, offset.y + index * imageHeight));
}
}  // namespace

// ---- CControl ----

CControl::CControl(const CRect& size, CControlListener* listener, std::int32_t tag,
                   CBitmap* background)
    : CView(size), listener(listener), tag(tag) {
  setBackground(background);
}

void CControl::setValue(float v) { value = std::isnan(v) ? vmin : v; }

bool CControl::isDirty() const { return dirty || neverDrawn || value != oldValue; }

void CControl::setDirty(bool state) { dirty = state; }

void CControl::drawn() {
  oldValue = value;
  dirty = false;
  neverDrawn = false;
}

void CControl::beginEdit() {
  if (CFrame* f = getFrame()) f->beginEdit(tag);
  if (listener != nullptr) listener->controlBeginEdit(this);
}

void CControl::endEdit() {
  if (CFrame* f = getFrame()) f->endEdit(tag);
  if (listener != nullptr) listener->controlEndEdit(this);
}

bool CControl::checkDefaultValue(std::int32_t buttons) {
  if (buttons != (kLButton | kControl)) return false;
  const float before = value;
  value = defaultValue;
  if (value != before && listener != nullptr) listener->valueChanged(this);
  invalid();
  return true;
}

std::int32_t CControl::imageIndex(std::int32_t n) const {
  if (n <= 1) return 0;
  // In single precision, as the values are: v (n - 1) + 0.5, truncated.
  const float span = vmax - vmin;
  float v = span > 0.0f ? (value - vmin) / span : 0.0f;
  if (!(v >= 0.0f)) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return static_cast<std::int32_t>(v * static_cast<float>(n - 1) + 0.5f);
}

// ---- CAnimKnob ----

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, std::int32_t tag,
                     std::int32_t subPixmaps, CCoord heightOfOneImage, CBitmap* background,
                     const CPoint& offset)
    : CControl(size, listener, tag, background),
      subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage) {
  setOffset(offset);
}

void CAnimKnob::draw(cairo_t* cr) {
  drawStripImage(cr, background, size, offset, imageIndex(subPixmaps), heightOfOneImage);
  drawn();
}

// Angle of where around the centre, as a value: 0 at 225 degrees (lower left), 1 at -45.
double CAnimKnob::angleOf(const CPoint& where) const {
  const double cx = (size.left + size.right) / 2.0;
  const double cy = (size.top + size.bottom) / 2.0;
  double a = std::atan2(cy - where.y, where.x - cx);  // 0 to the right, counter-clockwise
  const double start = 1.25 * std::numbers::pi;
  double d = start - a;
  while (d < 0.0) d += 2.0 * std::numbers::pi;
  while (d >= 2.0 * std::numbers::pi) d -= 2.0 * std::numbers::pi;
  return std::clamp(d / (1.5 * std::numbers::pi), 0.0, 1.0);
}

CMouseEventResult CAnimKnob::onMouseDown(CPoint& where, const std::int32_t& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  beginEdit();
  if (checkDefaultValue(buttons)) {
    endEdit();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  entryValue = value;
  entryPoint = where;
  tracking = true;
  return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseMoved(CPoint& where, const std::int32_t& buttons) {
  if (!tracking || !(buttons & kLButton)) return kMouseEventHandled;
  const CFrame* f = getFrame();
  const VstInt32 mode = f != nullptr && f->getEditor() != nullptr ? f->getEditor()->getKnobMode()
                                                                  : 2;
  double v;
  if (mode == 2) {
    // Linear: 200 pixels of vertical travel cover the range, ten times that with Shift.
    const double range = (buttons & kShift) ? 2000.0 : 200.0;
    v = entryValue + (entryPoint.y - where.y) / range * (vmax - vmin);
  } else {
    v = vmin + angleOf(where) * (vmax - vmin);
  }
  v = std::clamp(v, static_cast<double>(vmin), static_cast<double>(vmax));
  if (static_cast<float>(v) != value) {
    value = static_cast<float>(v);
    if (listener != nullptr) listener->valueChanged(this);
    invalid();
  }
  return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseUp(CPoint&, const std::int32_t&) {
  if (tracking) {
    tracking = false;
    endEdit();
  }
  return kMouseEventHandled;
}

// ---- CVerticalSwitch ----

CVerticalSwitch::CVerticalSwitch(const CRect& size, CControlListener* listener, std::int32_t tag,
                                 std::int32_t subPixmaps, CCoord heightOfOneImage,
                                 std::int32_t iMaxPositions, CBitmap* background,
                                 const CPoint& offset)
    : CControl(size, listener, tag, background),
      subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage),
      iMaxPositions(iMaxPositions) {
  setOffset(offset);
}

void CVerticalSwitch::draw(cairo_t* cr) {
  drawStripImage(cr, background, size, offset, imageIndex(subPixmaps), heightOfOneImage);
  drawn();
}

CMouseEventResult CVerticalSwitch::onMouseDown(CPoint& where, const std::int32_t& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  beginEdit();
  tracking = true;
  if (checkDefaultValue(buttons)) return kMouseEventHandled;
  return onMouseMoved(where, buttons);
}

CMouseEventResult CVerticalSwitch::onMouseUp(CPoint&, const std::int32_t&) {
  if (tracking) {
    tracking = false;
    endEdit();
  }
  return kMouseEventHandled;
}

CMouseEventResult CVerticalSwitch::onMouseMoved(CPoint& where, const std::int32_t& buttons) {
  if (!(buttons & kLButton) || iMaxPositions < 2) return kMouseEventHandled;
  // Positions split the image height evenly, in strip order: the top band is the first image
  // (value 0), the bottom band the last (value 1).
  const double step = static_cast<double>(heightOfOneImage) / iMaxPositions;
  const int k = static_cast<int>((where.y - size.top) / step);
  value = std::clamp(static_cast<float>(k) / static_cast<float>(iMaxPositions - 1), 0.0f, 1.0f);
  if (isDirty()) {
    if (listener != nullptr) listener->valueChanged(this);
    invalid();
  }
  return kMouseEventHandled;
}

// ---- CKickButton ----

CKickButton::CKickButton(const CRect& size, CControlListener* listener, std::int32_t tag,
                         CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), heightOfOneImage(heightOfOneImage) {
  setOffset(offset);
}

void CKickButton::draw(cairo_t* cr) {
  if (heightOfOneImage > 0)
    drawStripImage(cr, background, size, offset, value >= 0.5f ? 1 : 0, heightOfOneImage);
  drawn();
}

CMouseEventResult CKickButton::pressKick(CPoint& where, const std::int32_t& buttons) {
  entryState = value;
  beginEdit();
  tracking = true;
  onMouseMoved(where, buttons);
  return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseDown(CPoint& where, const std::int32_t& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  return pressKick(where, buttons);
}

CMouseEventResult CKickButton::onMouseMoved(CPoint& where, const std::int32_t& buttons) {
  if (!tracking || !(buttons & kLButton)) return kMouseEventHandled;
  const float v = size.pointInside(where) ? (entryState == 0.0f ? 1.0f : 0.0f) : entryState;
  if (v != value) {
    value = v;
    invalid();
  }
  return kMouseEventHandled;
}

CMouseEventResult CKickButton::onMouseUp(CPoint&, const std::int32_t&) {
  if (!tracking) return kMouseEventHandled;
  tracking = false;
  // A release over the button reports the kicked value first; every release then reports the
  // return to 0.
  if (value != 0.0f && listener != nullptr) listener->valueChanged(this);
  value = 0.0f;
  if (listener != nullptr) listener->valueChanged(this);
  endEdit();
  invalid();
  return kMouseEventHandled;
}

// ---- CTextLabel ----

CTextLabel::CTextLabel(const CRect& size, const char* txt, CBitmap* background,
                       std::int32_t /*style*/)
    : CControl(size, nullptr, 0, background) {
  setText(txt);
}

void CTextLabel::setText(const char* txt) {
  const std::string t = txt != nullptr ? txt : "";
  if (t != text) {
    text = t;
    dirty = true;
  }
}

void CTextLabel::draw(cairo_t* cr) {
  if (!transparent) {
    setColour(cr, backColor);
    cairo_rectangle(cr, size.left, size.top, size.width(), size.height());
    cairo_fill(cr);
  }
  if (background != nullptr) background->draw(cr, size, offset);
  drawCentredText(cr, size, text.c_str(), font, fontColor);
  drawn();
}

// ---- COptionMenu and its list ----

namespace {
// The list of a COptionMenu, over the frame: entries in columns as high as the frame allows.
class MenuList : public CView {
 public:
  static constexpr CCoord kRow = 14;
  static constexpr CCoord kColumn = 150;

  MenuList(COptionMenu* menu, const CRect& frameSize)
      : CView(CRect()), menu(menu), frameSize(frameSize) {
    menu->remember();
    const std::int32_t n = menu->getNbEntries();
    rows = std::max<std::int32_t>(1, std::min<std::int32_t>(n, (frameSize.height() - 4) / kRow));
    columns = (n + rows - 1) / rows;
    const CCoord w = columns * kColumn + 4;
    const CCoord h = rows * kRow + 4;
    const CPoint o = menu->frameOrigin();
    CCoord left = std::clamp<CCoord>(o.x, 0, std::max<CCoord>(0, frameSize.width() - w));
    CCoord top = std::clamp<CCoord>(o.y, 0, std::max<CCoord>(0, frameSize.height() - h));
    size = CRect(left, top, left + w, top + h);
  }
  ~MenuList() override { menu->forget(); }

  std::int32_t entryAt(const CPoint& p) const {
    if (!size.pointInside(p)) return -1;
    const std::int32_t c = (p.x - size.left - 2) / kColumn;
    const std::int32_t r = (p.y - size.top - 2) / kRow;
    if (c < 0 || c >= columns || r < 0 || r >= rows) return -1;
    const std::int32_t i = c * rows + r;
    return i < menu->getNbEntries() ? i : -1;
  }

  void draw(cairo_t* cr) override {
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0.08, 0.08, 0.08, 0.96);
    cairo_rectangle(cr, size.left, size.top, size.width(), size.height());
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, size.left + 0.5, size.top + 0.5, size.width() - 1, size.height() - 1);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11.0);
    const std::int32_t current = menu->getCurrentIndex();
    for (std::int32_t i = 0; i < menu->getNbEntries(); ++i) {
      const CCoord x = size.left + 2 + (i / rows) * kColumn;
      const CCoord y = size.top + 2 + (i % rows) * kRow;
      if (i == current) {
        cairo_set_source_rgb(cr, 0.2, 0.35, 0.2);
        cairo_rectangle(cr, x, y, kColumn, kRow);
        cairo_fill(cr);
      }
      setColour(cr, menu->getFontColor());
      cairo_move_to(cr, x + 4, y + kRow - 3);
      cairo_show_text(cr, menu->getEntry(i));
    }
    cairo_restore(cr);
  }

  CMouseEventResult onMouseDown(CPoint& where, const std::int32_t& buttons) override {
    if (buttons & kLButton) {
      const std::int32_t i = entryAt(where);
      if (i >= 0) menu->chooseEntry(i);
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }

 private:
  COptionMenu* menu;
  CRect frameSize;
  std::int32_t rows = 1;
  std::int32_t columns = 1;
};
}  // namespace

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, std::int32_t tag,
                         CBitmap* background, CBitmap* bgWhenClick, std::int32_t style)
    : CTextLabel(size, nullptr, background, style), bgWhenClick(bgWhenClick) {
  this->listener = listener;
  this->tag = tag;
  if (bgWhenClick != nullptr) bgWhenClick->remember();
  vmax = 0.0f;
}

COptionMenu::~COptionMenu() {
  if (bgWhenClick != nullptr) bgWhenClick->forget();
}

bool COptionMenu::addEntry(const char* txt, std::int32_t index, std::int32_t /*itemFlags*/) {
  if (txt == nullptr) return false;
  if (index < 0 || index >= getNbEntries())
    entries.emplace_back(txt);
  else
    entries.insert(entries.begin() + index, txt);
  vmax = static_cast<float>(getNbEntries() - 1);
  return true;
}

const char* COptionMenu::getEntry(std::int32_t index) const {
  return index >= 0 && index < getNbEntries() ? entries[static_cast<std::size_t>(index)].c_str()
                                              : nullptr;
}

std::int32_t COptionMenu::getCurrentIndex() const {
  if (entries.empty() || !(value >= 0.0f)) return 0;
  return std::min<std::int32_t>(getNbEntries() - 1, static_cast<std::int32_t>(value + 0.5f));
}


void COptionMenu::draw(cairo_t* cr) {
  if (!transparent) {
    setColour(cr, backColor);
    cairo_rectangle(cr, size.left, size.top, size.width(), size.height());
    cairo_fill(cr);
  }
  if (background != nullptr) background->draw(cr, size, offset);
  const char* t = getEntry(getCurrentIndex());
  drawCentredText(cr, size, t != nullptr ? t : "", font, fontColor);
  drawn();
}

CMouseEventResult COptionMenu::onMouseDown(CPoint&, const std::int32_t& buttons) {
  if (!(buttons & kLButton) || entries.empty()) return kMouseEventNotHandled;
  CFrame* f = getFrame();
  if (f == nullptr) return kMouseEventNotHandled;
  f->setModalView(new MenuList(this, f->getViewSize()));
  f->redraw();
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void COptionMenu::chooseEntry(std::int32_t index) {
  if (index < 0 || index >= getNbEntries()) return;
  beginEdit();
  value = static_cast<float>(index);
  if (listener != nullptr) listener->valueChanged(this);
  endEdit();
  invalid();
}

// ---- CMovieBitmap ----

CMovieBitmap::CMovieBitmap(const CRect& size, CControlListener* listener, std::int32_t tag,
                           std::int32_t subPixmaps, CCoord heightOfOneImage, CBitmap* background,
                           const CPoint& offset)
    : CControl(size, listener, tag, background),
      subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage) {
  setOffset(offset);
}

void CMovieBitmap::draw(cairo_t* cr) {
  drawStripImage(cr, background, size, offset, imageIndex(subPixmaps), heightOfOneImage);
  drawn();
}
