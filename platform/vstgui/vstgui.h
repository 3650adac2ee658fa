// A small bitmap-interface toolkit for plug-in editors: views in a frame, bitmaps by resource
// number, controls that report to a listener, and the VST editor base that owns the frame.
//
// Drawing is done with cairo into the frame's backing image; the frame shows that image in an
// X11 child window of the host's window when a display is available, and otherwise keeps it
// offscreen (tests, headless hosts). Mouse input reaches the frame through crn::MouseEvents,
// fed by the X11 window or called directly.
//
// Two generations of the toolkit are built from these sources. The current one hands a press,
// each move and the release to a view as three calls. The older one (CRN_OLDER_TOOLKIT, used
// by the 32-bit bundle crannock-vst) has a single mouse entry per view, CView::mouse, which
// tracks the drag itself by reading the pointer (CView::getMouse) until the button is released;
// its editor base has draw and mouse directly after idle, and its processor clock counts 100
// ticks per second (ProcessorClock.h).
//
// Ownership: every view is reference counted (CReferenceCounter). The creator holds one
// reference; a container adds none of its own but releases the creator's reference when it is
// destroyed or when a view is removed with forget. removeAll(false) hands the views back alive.
//
// Threads: everything here runs on the host's interface thread, except constructing a CBitmap,
// which may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst/AEffEditor.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class AudioEffect;
class CFrame;
class CControl;
class AEffGUIEditor;

typedef std::int32_t CCoord;

// A key event as the host passes it to the editor.
struct VstKeyCode {
  std::int32_t character = 0;
  std::uint8_t virt = 0;
  std::uint8_t modifier = 0;
};

// Mouse buttons and modifier keys, as combined in the `buttons` argument of the mouse calls.
enum CButtonState : std::int32_t {
  kLButton = 1 << 0,
  kMButton = 1 << 1,
  kRButton = 1 << 2,
  kShift = 1 << 3,
  kControl = 1 << 4,
  kAlt = 1 << 5,
  kApple = 1 << 6,
  kModifierKeys = kShift | kControl | kAlt | kApple,
};

enum CMouseEventResult {
  kMouseEventNotImplemented = 0,
  kMouseEventHandled,
  kMouseEventNotHandled,
  kMouseDownEventHandledButDontNeedMovedOrUpEvents,
};

struct CPoint {
  CCoord x = 0;
  CCoord y = 0;
  CPoint() = default;
  CPoint(CCoord x, CCoord y) : x(x), y(y) {}
  bool operator==(const CPoint&) const = default;
};

struct CRect {
  CCoord left = 0;
  CCoord top = 0;
  CCoord right = 0;
  CCoord bottom = 0;
  CRect() = default;
  CRect(CCoord left, CCoord top, CCoord right, CCoord bottom)
      : left(left), top(top), right(right), bottom(bottom) {}
  CCoord width() const { return right - left; }
  CCoord height() const { return bottom - top; }
  // Edges included.
  bool pointInside(const CPoint& p) const {
    return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
  }
  // Swaps the coordinates of a negative width or height.
  CRect& normalize();
  CRect& offset(CCoord dx, CCoord dy);
  bool operator==(const CRect&) const = default;
};

struct CColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  bool operator==(const CColor&) const = default;
};
extern const CColor kBlackCColor;
extern const CColor kWhiteCColor;
extern const CColor kRedCColor;
extern const CColor kGreenCColor;

// Fonts by kind; kSystemFont is the default of every text view.
enum CFont { kSystemFont = 0, kNormalFontVeryBig, kNormalFontBig, kNormalFont, kNormalFontSmall };
// Pixel size of a font kind.
double fontSize(CFont font);

// A resource by number; bitmaps are looked up as "bmp%05d" of type "png".
struct CResourceDescription {
  explicit CResourceDescription(std::int32_t id) : id(id) {}
  std::int32_t id;
};

class CReferenceCounter {
 public:
  CReferenceCounter() = default;
  virtual ~CReferenceCounter() = default;
  CReferenceCounter(const CReferenceCounter&) = delete;
  CReferenceCounter& operator=(const CReferenceCounter&) = delete;
  void remember() { ++nbReference; }
  // Releases one reference; the last one deletes the object.
  void forget() {
    if (--nbReference == 0) delete this;
  }
  std::int32_t getNbReference() const { return nbReference; }

 private:
  std::int32_t nbReference = 1;
};

// An image from the embedded resources. A missing resource gives a 0 x 0 bitmap.
class CBitmap : public CReferenceCounter {
 public:
  explicit CBitmap(const CResourceDescription& desc);
  ~CBitmap() override;
  CCoord getWidth() const { return width; }
  CCoord getHeight() const { return height; }
  const CResourceDescription& getResourceDescription() const { return resource; }
  // Draws the part of the image that starts at offset into rect.
  void draw(cairo_t* cr, const CRect& rect, const CPoint& offset = CPoint()) const;

 private:
  CResourceDescription resource;
  cairo_surface_t* surface;
  CCoord width;
  CCoord height;
};

class CView : public CReferenceCounter {
 public:
  explicit CView(const CRect& size);
  ~CView() override;

  virtual void draw(cairo_t* cr);
  virtual CMouseEventResult onMouseDown(CPoint& where, const std::int32_t& buttons);
  virtual CMouseEventResult onMouseUp(CPoint& where, const std::int32_t& buttons);
  virtual CMouseEventResult onMouseMoved(CPoint& where, const std::int32_t& buttons);
#ifdef CRN_OLDER_TOOLKIT
  // The older toolkit's single mouse entry: a press at where (in the coordinates of the view's
  // size) with buttons. It returns once the press is over, having tracked the drag with
  // getMouse. This default runs a view's press, move and release entries above in that loop.
  virtual void mouse(CPoint& where, std::int32_t buttons);
  // The pointer's next state during a press, in the coordinates of the view's size; buttons
  // without kLButton once the button is released. Interface thread, inside mouse only.
  void getMouse(CPoint& where, std::int32_t& buttons) const;
#endif

  virtual void setDirty(bool state = true) { dirty = state; }
  virtual bool isDirty() const { return dirty; }
  // Redraws the view into its frame now (nothing when it is in no frame).
  void invalid();

  void setMouseEnabled(bool state) { mouseEnabled = state; }
  bool getMouseEnabled() const { return mouseEnabled; }
  const CRect& getViewSize() const { return size; }
  void setViewSize(const CRect& r) { size = r; }
  // The view that contains this one, and its frame; null while in none.
  CView* getParentView() const { return parentView; }
  CFrame* getFrame() const;
  // Frame coordinates of this view's top-left corner.
  CPoint frameOrigin() const;
  virtual bool isContainer() const { return false; }

  void setBackground(CBitmap* bitmap);
  CBitmap* getBackground() const { return background; }

 protected:
  friend class CViewContainer;
  CRect size;
  CView* parentView = nullptr;
  CBitmap* background = nullptr;
  bool mouseEnabled = true;
  bool dirty = false;
};

class CViewContainer : public CView {
 public:
  CViewContainer(const CRect& size, CFrame* frame, CBitmap* background = nullptr);
  // Releases every view still held.
  ~CViewContainer() override;

  // Takes over the caller's reference to view; views added later lie on top.
  bool addView(CView* view);
  // Takes view out; withForget releases it as well.
  bool removeView(CView* view, bool withForget = true);
  void removeAll(bool withForget = true);
  bool isChild(const CView* view) const;
  std::int32_t getNbViews() const { return static_cast<std::int32_t>(views.size()); }
  CView* getView(std::int32_t index) const;
  bool isContainer() const override { return true; }

  void draw(cairo_t* cr) override;
  // Draws what of this container lies in clip (in the parent's coordinates, as cr is).
  void drawRect(cairo_t* cr, const CRect& clip);
  // The views inside that need redrawing; a marked container stands for all of its views.
  void collectDirty(std::vector<CView*>& out);
  // The topmost view under where that takes the press; it then gets the moves and release.
  CMouseEventResult onMouseDown(CPoint& where, const std::int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const std::int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const std::int32_t& buttons) override;
#ifdef CRN_OLDER_TOOLKIT
  // Hands the press to the topmost view under where that takes the mouse.
  void mouse(CPoint& where, std::int32_t buttons) override;
#endif
  // True when this view or any view inside it needs redrawing.
  bool isDirty() const override;
  void setDirty(bool state = true) override;

 protected:
  std::vector<CView*> views;
  CView* mouseDownView = nullptr;
};

namespace crn {
// Mouse input of a frame, in frame coordinates; the X11 window and tests call it.
class MouseEvents {
 public:
  virtual ~MouseEvents() = default;
  virtual void mouseDown(CPoint where, std::int32_t buttons) = 0;
  virtual void mouseMoved(CPoint where, std::int32_t buttons) = 0;
  virtual void mouseUp(CPoint where, std::int32_t buttons) = 0;
};
// Forces every frame created afterwards offscreen, display or not (tests, headless hosts).
void setHeadless(bool headless);
class X11Window;
}  // namespace crn

// The root view: holds the backing image and the window that shows it. The frame itself is not
// reference counted by its owner: the editor deletes it.
class CFrame : public CViewContainer, public crn::MouseEvents {
 public:
  // parent: the host's window (an X11 window id as a pointer), or null for offscreen only.
  CFrame(const CRect& size, void* parent, AEffGUIEditor* editor);
  ~CFrame() override;

  AEffGUIEditor* getEditor() const { return editor; }
  // Redraws what changed (everything once the frame is marked dirty) and shows it.
  void idle();
  // Redraws the whole frame into the backing image now.
  void redraw();
  // The backing image (cairo ARGB32), valid while the frame lives.
  cairo_surface_t* getBackingImage() const { return backing; }
  // Writes the backing image as a PNG file; false on failure.
  bool saveImage(const char* path) const;
  // True when the frame is shown in an X11 window.
  bool hasWindow() const { return window != nullptr; }

  // In the older toolkit mouseDown runs the whole press (the view under the point tracks the
  // drag through getMouse), and moves and releases outside a press are not used.
  void mouseDown(CPoint where, std::int32_t buttons) override;
  void mouseMoved(CPoint where, std::int32_t buttons) override;
  void mouseUp(CPoint where, std::int32_t buttons) override;
#ifdef CRN_OLDER_TOOLKIT
  // Pointer states (frame coordinates) that the next press's drag reads before the live
  // pointer: how tests and hosts without a pointer of their own script a drag.
  void queueMouse(CPoint where, std::int32_t buttons);
  // The pointer's next state during a press: the queued states first, then the X11 pointer
  // (polled about every 10 ms); offscreen and with nothing queued, released where it was.
  void getMouse(CPoint& where, std::int32_t& buttons);
#endif

  // A view drawn above everything that takes every mouse event while set (menus); the frame
  // takes over the caller's reference. Null closes it.
  void setModalView(CView* view);
  CView* getModalView() const { return modalView; }

  // Edit brackets of the controls, passed on to the editor.
  void beginEdit(std::int32_t tag);
  void endEdit(std::int32_t tag);

  void setDirty(bool state = true) override;
  bool isDirty() const override;

  // Draws view (and what lies above it) into the backing image now, and shows it.
  void redrawView(CView* view);
  // Draws the area r (frame coordinates) into the backing image now, and shows it.
  void redrawRect(const CRect& r);

 private:
  void paint();
  AEffGUIEditor* editor;
  cairo_surface_t* backing;
  crn::X11Window* window;
  CView* modalView = nullptr;
  bool frameDirty = true;
#ifdef CRN_OLDER_TOOLKIT
  std::vector<std::pair<CPoint, std::int32_t>> queuedMouse;
  std::size_t nextQueuedMouse = 0;
  CPoint lastMouse;
  bool inMouse = false;
#endif
};

class CControlListener {
 public:
  virtual ~CControlListener() = default;
  virtual void valueChanged(CControl* control) = 0;
  virtual std::int32_t controlModifierClicked(CControl* /*control*/, std::int32_t /*buttons*/) {
    return 0;
  }
  virtual void controlBeginEdit(CControl* /*control*/) {}
  virtual void controlEndEdit(CControl* /*control*/) {}
};

// A view with a value (0..1 unless a control says otherwise), a tag and a listener.
class CControl : public CView {
 public:
  CControl(const CRect& size, CControlListener* listener = nullptr, std::int32_t tag = 0,
           CBitmap* background = nullptr);

  // NaN becomes the minimum.
  virtual void setValue(float v);
  virtual float getValue() const { return value; }
  void setDefaultValue(float v) { defaultValue = v; }
  float getDefaultValue() const { return defaultValue; }
  float getMin() const { return vmin; }
  float getMax() const { return vmax; }
  void setMin(float v) { vmin = v; }
  void setMax(float v) { vmax = v; }
  std::int32_t getTag() const { return tag; }
  CControlListener* getListener() const { return listener; }
  void setOffset(const CPoint& p) { offset = p; }

  // Dirty when the value differs from the one last drawn, or when marked.
  bool isDirty() const override;
  void setDirty(bool state = true) override;
  // Records the value as drawn; called by draw.
  void drawn();
  float getOldValue() const { return oldValue; }

  // Edit bracket, passed through the frame to the editor and to the listener.
  void beginEdit();
  void endEdit();
  // With exactly the left button and Control: the default value, reported when it changes.
  bool checkDefaultValue(std::int32_t buttons);

 protected:
  // Index of the image of a strip of n images that the value selects: the nearest.
  std::int32_t imageIndex(std::int32_t n) const;
  CControlListener* listener;
  std::int32_t tag;
  float value = 0.0f;
  float oldValue = 0.0f;
  bool neverDrawn = true;
  float defaultValue = 0.5f;
  float vmin = 0.0f;
  float vmax = 1.0f;
  CPoint offset;
};

// A knob drawn from a strip of subPixmaps images; vertical dragging (knob mode 2) or circular
// movement around its centre.
class CAnimKnob : public CControl {
 public:
  CAnimKnob(const CRect& size, CControlListener* listener, std::int32_t tag,
            std::int32_t subPixmaps, CCoord heightOfOneImage, CBitmap* background,
            const CPoint& offset);
  void draw(cairo_t* cr) override;
  CMouseEventResult onMouseDown(CPoint& where, const std::int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const std::int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const std::int32_t& buttons) override;
  std::int32_t getNumSubPixmaps() const { return subPixmaps; }
  CCoord getHeightOfOneImage() const { return heightOfOneImage; }

 protected:
  double angleOf(const CPoint& where) const;
  std::int32_t subPixmaps;
  CCoord heightOfOneImage;
  float entryValue = 0.0f;
  CPoint entryPoint;
  bool tracking = false;
};

class CVerticalSwitch : public CControl {
 public:
  CVerticalSwitch(const CRect& size, CControlListener* listener, std::int32_t tag,
                  std::int32_t subPixmaps, CCoord heightOfOneImage, std::int32_t iMaxPositions,
                  CBitmap* background, const CPoint& offset);
  void draw(cairo_t* cr) override;
  CMouseEventResult onMouseDown(CPoint& where, const std::int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const std::int32_t& buttons) override;
  // Picks the position under where.y in strip order: the top band gives 0, the bottom band 1;
  // reports only a change of value.
  CMouseEventResult onMouseMoved(CPoint& where, const std::int32_t& buttons) override;
  std::int32_t getNumSubPixmaps() const { return subPixmaps; }
  std::int32_t getMaxPositions() const { return iMaxPositions; }

 protected:
  std::int32_t subPixmaps;
  CCoord heightOfOneImage;
  std::int32_t iMaxPositions;
  bool tracking = false;
};

// A momentary button. While pressed it shows 1 over its rectangle (0 when it was pressed at
// 1) and its value at the press elsewhere, telling the listener nothing. The release reports
// that value when it is not 0, then returns to 0 and reports again: a click released over the
// button reports twice (1, then 0), one released elsewhere once (0).
class CKickButton : public CControl {
 public:
  CKickButton(const CRect& size, CControlListener* listener, std::int32_t tag,
              CCoord heightOfOneImage, CBitmap* background, const CPoint& offset);
  void draw(cairo_t* cr) override;
  CMouseEventResult onMouseDown(CPoint& where, const std::int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const std::int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const std::int32_t& buttons) override;

 protected:
  // The press itself, once the checks are passed: records the value, begins an edit and
  // starts tracking the pointer.
  CMouseEventResult pressKick(CPoint& where, const std::int32_t& buttons);
  CCoord heightOfOneImage;
  float entryState = 0.0f;
  bool tracking = false;
};

// A text of a fixed font and colour, centred in its rectangle.
class CTextLabel : public CControl {
 public:
  CTextLabel(const CRect& size, const char* txt = nullptr, CBitmap* background = nullptr,
             std::int32_t style = 0);
  void setText(const char* txt);
  const char* getText() const { return text.c_str(); }
  void setFont(CFont f) { font = f; }
  CFont getFont() const { return font; }
  void setFontColor(const CColor& c) { fontColor = c; }
  const CColor& getFontColor() const { return fontColor; }
  void setBackColor(const CColor& c) { backColor = c; }
  void setTransparency(bool state) { transparent = state; }
  bool getTransparency() const { return transparent; }
  void draw(cairo_t* cr) override;

 protected:
  std::string text;
  CFont font = kSystemFont;
  CColor fontColor = kWhiteCColor;
  CColor backColor = kBlackCColor;
  bool transparent = false;
};

// A pop-up menu of text entries; its value is the chosen entry's index. A click opens the list
// over the frame; a click on an entry chooses it, anywhere else closes the list.
class COptionMenu : public CTextLabel {
 public:
  COptionMenu(const CRect& size, CControlListener* listener, std::int32_t tag,
              CBitmap* background = nullptr, CBitmap* bgWhenClick = nullptr,
              std::int32_t style = 0);
  ~COptionMenu() override;
  // Appends an entry; index -1 appends, others insert there. Answers false for a null text.
  bool addEntry(const char* txt, std::int32_t index = -1, std::int32_t itemFlags = 0);
  std::int32_t getNbEntries() const { return static_cast<std::int32_t>(entries.size()); }
  // The text of entry index, or null.
  const char* getEntry(std::int32_t index) const;
  std::int32_t getCurrentIndex() const;
  void draw(cairo_t* cr) override;
  CMouseEventResult onMouseDown(CPoint& where, const std::int32_t& buttons) override;
  // Chooses entry index as a click on it does: value, one report, inside an edit bracket.
  void chooseEntry(std::int32_t index);

 private:
  std::vector<std::string> entries;
  CBitmap* bgWhenClick;
};

// A lamp or other picture from a strip; it takes no mouse input.
class CMovieBitmap : public CControl {
 public:
  CMovieBitmap(const CRect& size, CControlListener* listener, std::int32_t tag,
               std::int32_t subPixmaps, CCoord heightOfOneImage, CBitmap* background,
               const CPoint& offset);
  void draw(cairo_t* cr) override;
  std::int32_t getNumSubPixmaps() const { return subPixmaps; }

 protected:
  std::int32_t subPixmaps;
  CCoord heightOfOneImage;
};

// The VST editor base: owns the frame while open and runs the frame's idle.
class AEffGUIEditor : public AEffEditor {
 public:
  // Registers itself as effect's editor.
  explicit AEffGUIEditor(AudioEffect* effect);
  ~AEffGUIEditor() override;

  bool getRect(ERect** ppRect) override;
  bool open(void* ptr) override;
  void close() override;
  bool isOpen() override { return frame != nullptr; }
  // Lets the frame redraw what changed, unless already inside the frame's idle.
  void idle() override;
#ifdef CRN_OLDER_TOOLKIT
  // The older toolkit's editor entries, in the slots directly after idle (the RTAS embedding
  // calls them). Redraws area of the frame, or all of it for null; nothing while closed.
  virtual void draw(ERect* area);
  // A left-button press at (x, y), in editor coordinates, tracked by the view under it until
  // the release (CFrame::getMouse); answers 1.
  virtual VstInt32 mouse(VstInt32 x, VstInt32 y);
#endif

  // Host parameter changes, for the derived editor to show; nothing here.
  virtual void setParameter(VstInt32 index, float value);
#ifndef CRN_OLDER_TOOLKIT
  // Redraws area of the frame, or all of it for null; nothing while closed.
  virtual void draw(ERect* area);
  // A left-button press and release at (x, y), in editor coordinates; answers 1.
  virtual VstInt32 mouse(VstInt32 x, VstInt32 y);
#endif
  virtual bool onKeyDown(VstKeyCode& keyCode);
  virtual bool onKeyUp(VstKeyCode& keyCode);
  virtual bool onWheel(float distance);
  virtual void setKnobMode(VstInt32 mode) { knobMode = mode; }
  virtual VstInt32 getKnobMode() const { return knobMode; }
  virtual void doIdleStuff();
  // Edit brackets, reported to the host through the effect.
  virtual void beginEdit(VstInt32 index);
  virtual void endEdit(VstInt32 index);

  CFrame* getFrame() const { return frame; }

 protected:
  ERect rect;
  CFrame* frame;
  VstInt32 knobMode;
  bool inIdleStuff;
};
