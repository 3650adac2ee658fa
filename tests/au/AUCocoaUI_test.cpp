// The Cocoa view factory as a host uses it: class by name from the unit's view property, one
// view per request, the editor opened inside it, idled at 60 Hz and closed when it goes.
#include "au/AUCocoaUI.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "au/AUPlug.h"
#include "platform/vstgui/vstgui.h"
#include "plugin/Effect.h"
#include "tests/au/AUHost.h"

namespace {

// What the editor saw; outlives the editor, which the Effect deletes.
struct EditorLog {
  int opens = 0, closes = 0, idles = 0, idlesWhileClosed = 0;
  void* parent = nullptr;
};

class FakeEditor : public AEffEditor {
 public:
  FakeEditor(AudioEffect* e, EditorLog* log, bool hasRect) : AEffEditor(e), log_(log), hasRect_(hasRect) {}
  bool getRect(ERect** rect) override {
    *rect = hasRect_ ? &rect_ : nullptr;
    return hasRect_;
  }
  bool open(void* ptr) override {
    ++log_->opens;
    log_->parent = ptr;
    return AEffEditor::open(ptr);
  }
  void close() override {
    ++log_->closes;
    AEffEditor::close();
  }
  void idle() override {
    ++log_->idles;
    if (!isOpen()) ++log_->idlesWhileClosed;
  }

 private:
  EditorLog* log_;
  bool hasRect_;
  ERect rect_ = {10, 20, 310, 620};  // top, left, bottom, right
};

class AUCocoaUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.openStatus(), noErr);
    ASSERT_EQ(host_.get(kPropertyEffectInstance, effect_), noErr);
    NSRunLoop::currentRunLoop()->runFor(0);
  }
  void giveEditor(bool hasRect = true) { effect_->setEditor(new FakeEditor(effect_, &log_, hasRect)); }
  // The factory the host makes from the unit's view property.
  AUCocoaUIBase* factory() {
    AudioUnitCocoaViewInfo info{};
    EXPECT_EQ(host_.get(kAudioUnitProperty_CocoaUI, info), noErr);
    NSViewClassAlloc alloc = NSClassFromString(info.mCocoaAUViewClass[0]);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
    if (alloc == nullptr) return nullptr;
    factoryView_ = alloc();
    return dynamic_cast<AUCocoaUIBase*>(factoryView_);
  }
  void releaseFactory() {
    if (factoryView_ != nullptr) factoryView_->release();
    factoryView_ = nullptr;
  }
  void TearDown() override { releaseFactory(); }

  crntest::AUHost host_{reinterpret_cast<ComponentRoutine>(AUPlugEntry)};
  Effect* effect_ = nullptr;
  EditorLog log_;
  NSView* factoryView_ = nullptr;
};

TEST_F(AUCocoaUITest, FactoryNamesAndAnswers) {
  EXPECT_EQ(CFEqual(GetAUCocoaUIViewClassName(), CFSTR("BKF_CRN2_AUCocoaUI")), true);
  AUCocoaUIBase* f = factory();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->interfaceVersion(), 0u);
  EXPECT_TRUE(CFEqual(factoryView_->description(), CFSTR("Brackenfold Cocoa UI")));
  auto* ui = static_cast<BKF_CRN2_AUCocoaUI*>(factoryView_);
  EXPECT_EQ(ui->_audioUnit, nullptr);
  EXPECT_EQ(ui->_idleTimer, nullptr);
  giveEditor();
  releaseFactory();  // no unit: closes nothing
  EXPECT_EQ(log_.closes, 0);
  EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), 0u);
}

TEST_F(AUCocoaUITest, ViewOpensIdlesAndClosesTheEditor) {
  giveEditor();
  AUCocoaUIBase* f = factory();
  ASSERT_NE(f, nullptr);
  NSView* view = nullptr;
  {
    NSAutoreleasePool pool;
    view = f->uiViewForAudioUnit(host_.unit(), {1, 1});
    ASSERT_NE(view, nullptr);
    view->retain();  // the host's window keeps it
  }
  releaseFactory();
  const NSRect frame = view->frame();
  EXPECT_EQ(frame.origin.x, 20.0);
  EXPECT_EQ(frame.origin.y, 10.0);
  EXPECT_EQ(frame.size.width, 600.0);
  EXPECT_EQ(frame.size.height, 300.0);
  EXPECT_EQ(log_.opens, 1);
  EXPECT_EQ(log_.parent, view);
  auto* ui = static_cast<BKF_CRN2_AUCocoaUI*>(view);
  ASSERT_NE(ui->_idleTimer, nullptr);
  EXPECT_DOUBLE_EQ(ui->_idleTimer->timeInterval(), 1.0 / 60.0);
  EXPECT_EQ(ui->_audioUnit, host_.unit());
  // The run loop's reference and the view's own; the unit rides in the user information.
  EXPECT_EQ(ui->_idleTimer->retainCount(), 2u);
  auto* number = static_cast<NSNumber*>(ui->_idleTimer->userInfo()->objectForKey(CFSTR("AudioUnit")));
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->unsignedLongLongValue(), reinterpret_cast<std::uintptr_t>(host_.unit()));

  NSRunLoop::currentRunLoop()->runFor(1.0 + 1e-9);
  EXPECT_EQ(log_.idles, 60);
  // The host lets the view go: the timer stops first, then the editor closes once.
  view->release();
  EXPECT_EQ(log_.closes, 1);
  EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), 0u);
  NSRunLoop::currentRunLoop()->runFor(1.0);
  EXPECT_EQ(log_.idles, 60);
  EXPECT_EQ(log_.idlesWhileClosed, 0);
}

TEST_F(AUCocoaUITest, EachRequestGivesItsOwnView) {
  giveEditor();
  AUCocoaUIBase* f = factory();
  ASSERT_NE(f, nullptr);
  NSAutoreleasePool pool;
  NSView* a = f->uiViewForAudioUnit(host_.unit(), {0, 0});
  NSView* b = f->uiViewForAudioUnit(host_.unit(), {5000, 5000});
  EXPECT_NE(a, b);
  EXPECT_EQ(a->frame().size.width, b->frame().size.width);
  EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), 2u);
}

TEST_F(AUCocoaUITest, UnitClosedWhileTheViewLives) {
  giveEditor();
  AUCocoaUIBase* f = factory();
  ASSERT_NE(f, nullptr);
  NSView* view = nullptr;
  {
    NSAutoreleasePool pool;
    view = f->uiViewForAudioUnit(host_.unit(), {0, 0});
    view->retain();
  }
  NSRunLoop::currentRunLoop()->runFor(0.1);
  const int idles = log_.idles;
  EXPECT_GT(idles, 0);
  host_.close();  // deletes the Effect and, with it, the editor
  NSRunLoop::currentRunLoop()->runFor(0.5);  // the ticks find no unit
  view->release();                           // and neither does dealloc
  EXPECT_EQ(log_.idles, idles);
  EXPECT_EQ(log_.closes, 0);
  EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), 0u);
}

TEST_F(AUCocoaUITest, EmptyViewWithoutEditorOrFrame) {
  // The Effect has no editor: the view keeps its zero frame and still idles (nothing).
  effect_->setEditor(nullptr);
  AUCocoaUIBase* f = factory();
  ASSERT_NE(f, nullptr);
  NSAutoreleasePool pool;
  NSView* view = f->uiViewForAudioUnit(host_.unit(), {100, 100});
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->frame().size.width, 0.0);
  EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), 1u);
  NSRunLoop::currentRunLoop()->runFor(0.1);
  // An editor without a rectangle is opened in a zero-sized view.
  giveEditor(false);
  NSView* bare = f->uiViewForAudioUnit(host_.unit(), {100, 100});
  EXPECT_EQ(bare->frame().size.width, 0.0);
  EXPECT_EQ(log_.opens, 1);
}

TEST_F(AUCocoaUITest, FailedInitialisationGivesNil) {
  giveEditor();
  AUCocoaUIBase* f = factory();
  ASSERT_NE(f, nullptr);
  NSAutoreleasePool pool;
  NSView::failingInits = 1;
  EXPECT_EQ(f->uiViewForAudioUnit(host_.unit(), {0, 0}), nullptr);
  EXPECT_EQ(log_.opens, 0);
  EXPECT_EQ(NSRunLoop::currentRunLoop()->timerCount(), 0u);
}

}  // namespace

namespace {

TEST_F(AUCocoaUITest, TheEffectsOwnEditorOpensInTheView) {
  crn::setHeadless(true);
  AEffEditor* editor = effect_->getEditor();
  ASSERT_NE(editor, nullptr);
  ERect* rect = nullptr;
  ASSERT_TRUE(editor->getRect(&rect));
  AUCocoaUIBase* f = factory();
  ASSERT_NE(f, nullptr);
  {
    NSAutoreleasePool pool;
    NSView* view = f->uiViewForAudioUnit(host_.unit(), {0, 0});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->frame().size.width, rect->right - rect->left);
    EXPECT_EQ(view->frame().size.height, rect->bottom - rect->top);
    EXPECT_GT(view->frame().size.width, 100.0);
    EXPECT_TRUE(editor->isOpen());
    NSRunLoop::currentRunLoop()->runFor(0.5);
  }
  EXPECT_FALSE(editor->isOpen());
  crn::setHeadless(false);
}

}  // namespace
