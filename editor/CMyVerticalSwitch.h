// A vertical switch whose positions split the image height evenly: the top band gives 1, the
// bottom band 0, and dragging beyond either end keeps that end's value.
#pragma once

#include "platform/vstgui/vstgui.h"

class CMyVerticalSwitch : public CVerticalSwitch {
 public:
  CMyVerticalSwitch(const CRect& size, CControlListener* listener, std::int32_t tag,
                    std::int32_t subPixmaps, CCoord heightOfOneImage, std::int32_t iMaxPositions,
                    CBitmap* background, const CPoint& offset);
  ~CMyVerticalSwitch() override;

#ifdef CRN_OLDER_TOOLKIT
  // The older toolkit's single entry: inside an edit bracket, the Control-click default or
  // else the position under the pointer on every movement until the release, each change
  // reported and drawn at once.
  void mouse(CPoint& where, std::int32_t buttons) override;
#else
  // Reports only a change of value.
  CMouseEventResult onMouseMoved(CPoint& where, const std::int32_t& buttons) override;
#endif

 private:
  // The value of the position under y (the top band 1, the bottom band 0).
  float valueAt(CCoord y) const;
};
