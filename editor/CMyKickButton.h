// A kick button that ignores presses while its mouse handling is off or without the left
// button, and offers a press with a modifier key to the listener first.
#pragma once

#include "platform/vstgui/vstgui.h"

class CMyKickButton : public CKickButton {
 public:
  CMyKickButton(const CRect& size, CControlListener* listener, std::int32_t tag,
                CCoord heightOfOneImage, CBitmap* background, const CPoint& offset);
  ~CMyKickButton() override;

#ifdef CRN_OLDER_TOOLKIT
  // The older toolkit's single entry: tracks the pointer while the left button alone is held
  // (a press with another button or a modifier key does nothing), then reports once with the
  // value it has at the release, and keeps that value.
  void mouse(CPoint& where, std::int32_t buttons) override;
#else
  CMouseEventResult onMouseDown(CPoint& where, const std::int32_t& buttons) override;
  // Reports the click once, wherever the pointer is released.
  CMouseEventResult onMouseUp(CPoint& where, const std::int32_t& buttons) override;
#endif
};
