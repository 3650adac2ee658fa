// The older toolkit's single mouse entry (CRN_OLDER_TOOLKIT): a press is handed to one view,
// which tracks the drag itself by reading the pointer until the button is released.
#ifdef CRN_OLDER_TOOLKIT

#include "platform/vstgui/vstgui.h"

void CView::mouse(CPoint& where, std::int32_t buttons) {
  CPoint at = where;
  if (onMouseDown(at, buttons) != kMouseEventHandled) return;
  std::int32_t held = buttons;
  at = where;
  for (;;) {
    getMouse(at, held);
    if (!(held & kLButton)) break;
    CPoint moved = at;
    onMouseMoved(moved, held);
  }
  onMouseUp(at, held);
}

void CView::getMouse(CPoint& where, std::int32_t& buttons) const {
  CFrame* f = getFrame();
  if (f == nullptr) {
    buttons = 0;
    return;
  }
  CPoint inFrame;
  f->getMouse(inFrame, buttons);
  const CPoint o = frameOrigin();
  where = CPoint(inFrame.x - (o.x - size.left), inFrame.y - (o.y - size.top));
}

void CViewContainer::mouse(CPoint& where, std::int32_t buttons) {
  const CPoint local(where.x - size.left, where.y - size.top);
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    CView* v = *it;
    if (!v->getMouseEnabled() || !v->getViewSize().pointInside(local)) continue;
    CPoint p = local;
    v->mouse(p, buttons);
    return;
  }
}

void CFrame::queueMouse(CPoint where, std::int32_t buttons) {
  queuedMouse.emplace_back(where, buttons);
}

#endif  // CRN_OLDER_TOOLKIT
