#include "editor/CMyVerticalSwitch.h"

CMyVerticalSwitch::CMyVerticalSwitch(const CRect& size, CControlListener* listener,
                                     std::int32_t tag, std::int32_t subPixmaps,
                                     CCoord heightOfOneImage, std::int32_t iMaxPositions,
                                     CBitmap* background, const CPoint& offset)
    : CVerticalSwitch(size, listener, tag, subPixmaps, heightOfOneImage, iMaxPositions,
                      background, offset) {}

CMyVerticalSwitch::~CMyVerticalSwitch() = default;

float CMyVerticalSwitch::valueAt(CCoord y) const {
  const double step = static_cast<double>(heightOfOneImage) / iMaxPositions;
  const int k = static_cast<int>((y - size.top) / step);
  float v = static_cast<float>(k) / static_cast<float>(iMaxPositions - 1);
  if (v > 1.0f) v = 1.0f;
  if (v < 0.0f) v = 0.0f;
  return 1.0f - v;
}

#ifdef CRN_OLDER_TOOLKIT
void CMyVerticalSwitch::mouse(CPoint& where, std::int32_t buttons) {
  if (!(buttons & kLButton)) return;
  beginEdit();
  if (checkDefaultValue(buttons)) {
    endEdit();
    return;
  }
  CPoint at = where;
  std::int32_t held = buttons;
  while (held & kLButton) {
    if (iMaxPositions >= 2) {
      value = valueAt(at.y);
      if (isDirty()) {
        if (listener != nullptr) listener->valueChanged(this);
        invalid();
      }
    }
    getMouse(at, held);
  }
  endEdit();
}
#else
CMouseEventResult CMyVerticalSwitch::onMouseMoved(CPoint& where, const std::int32_t& buttons) {
  if (!(buttons & kLButton) || iMaxPositions < 2) return kMouseEventHandled;
  value = valueAt(where.y);
  if (isDirty()) {
    if (listener != nullptr) listener->valueChanged(this);
    invalid();
  }
  return kMouseEventHandled;
}
#endif
