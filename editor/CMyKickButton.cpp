#include "editor/CMyKickButton.h"

CMyKickButton::CMyKickButton(const CRect& size, CControlListener* listener, std::int32_t tag,
                             CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CKickButton(size, listener, tag, heightOfOneImage, background, offset) {}

CMyKickButton::~CMyKickButton() = default;

#ifdef CRN_OLDER_TOOLKIT
void CMyKickButton::mouse(CPoint& where, std::int32_t buttons) {
  if (!getMouseEnabled() || !(buttons & kLButton)) return;
  if (listener != nullptr && (buttons & kModifierKeys) != 0 &&
      listener->controlModifierClicked(this, buttons) != 0)
    return;
  // Only the left button alone is tracked.
  if (buttons != kLButton) return;
  const float entry = value;
  CPoint at = where;
  std::int32_t held = buttons;
  while (held == kLButton) {
    const float v = size.pointInside(at) ? (entry == 0.0f ? 1.0f : 0.0f) : entry;
    if (v != value) {
      value = v;
      invalid();
    }
    getMouse(at, held);
  }
  if (listener != nullptr) listener->valueChanged(this);
}
#else
CMouseEventResult CMyKickButton::onMouseDown(CPoint& where, const std::int32_t& buttons) {
  if (!getMouseEnabled() || !(buttons & kLButton))
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  if (listener != nullptr && (buttons & kModifierKeys) != 0 &&
      listener->controlModifierClicked(this, buttons) != 0)
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  return pressKick(where, buttons);
}

CMouseEventResult CMyKickButton::onMouseUp(CPoint&, const std::int32_t&) {
  if (!tracking) return kMouseEventHandled;
  tracking = false;
  value = 0.0f;
  if (listener != nullptr) listener->valueChanged(this);
  endEdit();
  invalid();
  return kMouseEventHandled;
}
#endif
