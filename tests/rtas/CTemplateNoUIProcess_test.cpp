// The binding's process linked in: the automation path from the Effect's editor through the
// controls and back into the Effect, the host callback, and the editor embedding driven with a
// recording editor and a recording custom interface.
#include "rtas/CTemplateNoUIProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editor/EffectEditor.h"
#include "plugin/Effect.h"
#include "rtas/CTemplateCustomUI.h"
#include "rtas/CTemplateNoUIGroup.h"
#include "tests/support/allocation.h"

namespace {

long toControl(double x) { return static_cast<long>(std::floor(x * 4294967295.0 - 2147483648.0 + 0.5)); }
float fromControl(long v) {
  return static_cast<float>((static_cast<double>(v) + 2147483648.0) / 4294967295.0);
}

struct HostCall {
  std::string what;
  long control;
  long value;
  bool operator==(const HostCall&) const = default;
};

// Records the plug-in's requests; applies set values at once when `apply` is true.
class RecordingHost : public IRTASHost {
 public:
  ComponentResult SetControlValue(CEffectProcess* p, long control, long value) override {
    calls.push_back({"set", control, value});
    return apply ? p->ApplyControlValue(control, value) : noErr;
  }
  ComponentResult TouchControl(CEffectProcess*, long control) override {
    calls.push_back({"touch", control, 0});
    return noErr;
  }
  ComponentResult ReleaseControl(CEffectProcess*, long control) override {
    calls.push_back({"release", control, 0});
    return noErr;
  }
  std::vector<HostCall> calls;
  bool apply = true;
};

// The Effect's editor, recording its window calls and the resource file current during open.
// Made on an Effect, it replaces that Effect's editor.
class RecordingEditor : public EffectEditor {
 public:
  RecordingEditor(AudioEffect* e, std::vector<std::string>* log) : EffectEditor(e), log_(log) {}
  bool open(void* ptr) override {
    log_->push_back("open");
    resFileDuringOpen = CurResFile();
    bundleFileDuringOpen = BundleResFile();
    window = ptr;
    return EffectEditor::open(ptr);
  }
  void close() override {
    log_->push_back("close");
    EffectEditor::close();
  }
  void idle() override {
    log_->push_back("idle");
    EffectEditor::idle();
  }
  void draw(ERect* a) override {
    log_->push_back("editor draw " + std::to_string(a->left) + "," + std::to_string(a->top) + "," +
                    std::to_string(a->right) + "," + std::to_string(a->bottom));
    EffectEditor::draw(a);
  }
  VstInt32 mouse(VstInt32 x, VstInt32 y) override {
    log_->push_back("editor mouse " + std::to_string(x) + "," + std::to_string(y));
    return EffectEditor::mouse(x, y);
  }
  int16_t resFileDuringOpen = -100;
  int16_t bundleFileDuringOpen = -100;
  void* window = nullptr;

 private:
  std::vector<std::string>* log_;
};

// A custom interface that records the calls the views and the process forward to it.
class RecordingUI : public CTemplateCustomUI {
 public:
  RecordingUI(ITemplateProcess* p, std::vector<std::string>* log) : CTemplateCustomUI(p), log_(log) {}
  void DrawEditor(int16_t l, int16_t t, int16_t r, int16_t b) override {
    log_->push_back("draw " + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) +
                    "," + std::to_string(b));
  }
  ComponentResult EditorMouseDown(int16_t x, int16_t y) override {
    log_->push_back("mouse " + std::to_string(x) + "," + std::to_string(y));
    return noErr;
  }

 private:
  std::vector<std::string>* log_;
};

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    group_.reset(NewTemplateGroup());
    ASSERT_EQ(group_->Initialize(), noErr);
    make(&host_);
  }
  void make(IRTASHost* host) {
    process_ = dynamic_cast<CTemplateNoUIProcess*>(group_->CreateProcess(0, host));
    ASSERT_NE(process_, nullptr);
    tp_ = process_->GetTemplateProcess();
    effect_ = tp_->effect;
    ASSERT_NE(effect_, nullptr);
  }
  // Gives the Effect a recording editor; the custom interface picks it up when it is made.
  RecordingEditor* installEditor() { return new RecordingEditor(effect_, &log_); }
  long value(long control) {
    long v = 0;
    EXPECT_EQ(process_->GetControlValue(control, &v), noErr);
    return v;
  }

  std::unique_ptr<CEffectGroup> group_;
  RecordingHost host_;
  CTemplateNoUIProcess* process_ = nullptr;
  ITemplateProcess* tp_ = nullptr;
  Effect* effect_ = nullptr;
  std::vector<std::string> log_;
};

}  // namespace

TEST_F(BindingTest, EditorAutomationSetsTheControlAndReturnsConverted) {
  // A value whose 32-bit round trip is visible in float.
  const float x = 1e-6f;
  const long cv = toControl(x);
  ASSERT_NE(fromControl(cv), x);
  effect_->beginEdit(4);
  effect_->setParameterAutomated(4, x);
  effect_->endEdit(4);
  EXPECT_EQ(host_.calls, (std::vector<HostCall>{{"touch", 5, 0}, {"set", 5, cv}, {"release", 5, 0}}));
  EXPECT_EQ(value(5), cv);
  // The host applied the value: it came back through setParameter, converted.
  EXPECT_EQ(effect_->getParameter(4), fromControl(cv));
}

TEST_F(BindingTest, WithoutAHostTheValueReentersAtOnce) {
  make(nullptr);
  effect_->setParameterAutomated(6, 1e-6f);
  EXPECT_EQ(value(7), toControl(1e-6f));
  EXPECT_EQ(effect_->getParameter(6), fromControl(toControl(1e-6f)));
}

TEST_F(BindingTest, HostAppliedValueWaitsForTheHost) {
  host_.apply = false;
  effect_->setParameterAutomated(4, 0.7f);
  EXPECT_EQ(effect_->getParameter(4), 0.7f);  // the Effect's own setParameter
  EXPECT_NE(value(5), toControl(0.7f));       // the control moves when the host applies it
  ASSERT_EQ(process_->ApplyControlValue(5, toControl(0.2)), noErr);
  EXPECT_EQ(effect_->getParameter(4), fromControl(toControl(0.2)));
}

TEST_F(BindingTest, HostCallbackAnswersZeroAndIgnoresWhatIsNoControl) {
  AEffect* fx = effect_->getAeffect();
  EXPECT_EQ(fx->user, static_cast<void*>(process_));
  const struct {
    VstInt32 opcode, index;
  } cases[] = {{audioMasterVersion, 0}, {audioMasterAutomate, -1}, {audioMasterAutomate, 17},
               {audioMasterAutomate, 1000}, {audioMasterBeginEdit, 17}, {audioMasterEndEdit, -5},
               {audioMasterIdle, 3}, {audioMasterGetSampleRate, 0}, {audioMasterCanDo, 0}};
  for (const auto& k : cases) EXPECT_EQ(TemplateHostCallback(fx, k.opcode, k.index, 0, nullptr, 1.0f), 0);
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_EQ(value(18), 0);  // index 17 is no parameter: the master bypass stays off
  EXPECT_EQ(TemplateHostCallback(fx, audioMasterAutomate, 3, 0, nullptr, 0.5f), 0);
  EXPECT_EQ(host_.calls.size(), 1u);
  EXPECT_EQ(TemplateHostCallback(nullptr, audioMasterAutomate, 3, 0, nullptr, 0.5f), 0);
  AEffect orphan{};
  EXPECT_EQ(TemplateHostCallback(&orphan, audioMasterAutomate, 3, 0, nullptr, 0.5f), 0);
  // A NaN from the editor becomes the control's minimum.
  EXPECT_EQ(TemplateHostCallback(fx, audioMasterAutomate, 3, 0, nullptr, std::nanf("")), 0);
  EXPECT_EQ(host_.calls.back(), (HostCall{"set", 4, INT32_MIN}));
}

TEST_F(BindingTest, ControlsReachTheEffectButTheBypassDoesNot) {
  float before[17];
  for (int i = 0; i < 17; ++i) before[i] = effect_->getParameter(i);
  ASSERT_EQ(process_->ApplyControlValue(18, 1), noErr);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(effect_->getParameter(i), before[i]) << i;
  process_->PushControlToEffect(0);
  process_->PushControlToEffect(19);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(effect_->getParameter(i), before[i]) << i;
  ASSERT_EQ(process_->ApplyControlValue(17, toControl(1.0)), noErr);
  EXPECT_EQ(effect_->getParameter(16), 1.0f);
}

TEST_F(BindingTest, MonoRenderPassesNullSecondChannelsAndAllocatesNothing) {
  Effect* direct = static_cast<Effect*>(createEffectInstance(nullptr));
  std::vector<float> in(2048), a(2048), b(2048), right(2048, 5.0f);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(0.3 * std::sin(0.05 * i));
  crntest::AllocationScope scope;
  for (std::size_t at = 0; at < in.size(); at += 128) {
    float* ins[2] = {in.data() + at, right.data() + at};  // a second channel the mono process must not use
    float* outs[2] = {a.data() + at, right.data() + at};
    ASSERT_EQ(process_->RenderAudio(ins, outs, 128), noErr);
  }
  EXPECT_EQ(scope.count(), 0u);
  for (std::size_t at = 0; at < in.size(); at += 128) {
    float* ins[2] = {in.data() + at, nullptr};
    float* outs[2] = {b.data() + at, nullptr};
    direct->processReplacing(ins, outs, 128);
  }
  EXPECT_EQ(a, b);
  EXPECT_EQ(right, std::vector<float>(2048, 5.0f));
  delete direct;
}

TEST_F(BindingTest, ViewRectIsTheEditorsSizeBeforeAnyView) {
  Rect r{9, 9, 9, 9};
  process_->GetEditorRect(&r);
  EXPECT_EQ((std::vector<int>{r.top, r.left, r.bottom, r.right}), (std::vector<int>{0, 0, 182, 591}));
  EXPECT_NE(tp_->customUI, nullptr);
  EXPECT_EQ(tp_->editorView, nullptr);
  EXPECT_EQ(tp_->editorRect.right, 591);
}

TEST_F(BindingTest, AttachOpensInThePortsWindowWithTheBundleResourcesCurrent) {
  RecordingEditor* editor = installEditor();
  alignas(8) unsigned char windowStorage[16] = {};
  auto* window = reinterpret_cast<WindowRef>(windowStorage);
  GrafPort port{window};

  // Before the custom interface exists, neither detach nor attach reaches the editor.
  process_->AttachWindowPort(nullptr);
  process_->AttachWindowPort(&port);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(tp_->windowPort, &port);

  CCustomView* root = process_->CreateView();
  ASSERT_NE(root, nullptr);
  ASSERT_NE(tp_->editorView, nullptr);
  EXPECT_EQ(root->GetChild(0), tp_->editorView);
  process_->AttachWindowPort(nullptr);  // no editor open yet: close is harmless
  log_.clear();

  UseResFile(3);
  process_->AttachWindowPort(&port);
  EXPECT_EQ(log_, (std::vector<std::string>{"open", "editor draw 0,0,591,182"}));
  EXPECT_EQ(editor->window, static_cast<void*>(window));
  EXPECT_NE(editor->bundleFileDuringOpen, -1);  // the bundle's map was open
  EXPECT_EQ(editor->resFileDuringOpen, editor->bundleFileDuringOpen);
  EXPECT_EQ(CurResFile(), 3);
  EXPECT_EQ(BundleResFileUseCount(), 0);
  EXPECT_TRUE(tp_->editorView->IsVisible());

  process_->DoIdle();
  process_->RunIdle();
  process_->AttachWindowPort(nullptr);
  EXPECT_FALSE(tp_->editorView->IsVisible());
  process_->AttachWindowPort(&port);
  EXPECT_EQ(log_, (std::vector<std::string>{"open", "editor draw 0,0,591,182", "idle", "idle", "close",
                                            "open", "editor draw 0,0,591,182"}));
  EXPECT_TRUE(editor->isOpen());
  UseResFile(0);
}

TEST_F(BindingTest, ViewsForwardDrawAndClicksToTheCustomInterface) {
  tp_->SetCustomUI(new RecordingUI(tp_, &log_));  // owned by the process from here on
  Rect r{};
  ASSERT_EQ(process_->GetViewRect(&r), noErr);
  CCustomView* root = process_->CreateView();
  ASSERT_NE(root, nullptr);
  GrafPort port{reinterpret_cast<WindowRef>(&port)};
  process_->AttachWindowPort(&port);
  EXPECT_EQ(log_, std::vector<std::string>{"draw 0,0,591,182"});  // the first full draw
  log_.clear();
  root->DoDraw(Rect{10, 20, 40, 60});  // top, left, bottom, right
  EventRecord e{};
  e.where.h = 123;
  e.where.v = 45;
  root->DoMouseDown(&e);
  EXPECT_EQ(log_, (std::vector<std::string>{"draw 20,10,60,40", "mouse 123,45"}));
  long control = 7;
  EXPECT_EQ(process_->FindControlAtPoint(Point{45, 123}, &control), noErr);
  EXPECT_EQ(control, 0);
  EXPECT_EQ(process_->HighlightControl(3, 1, 2), noErr);
  EXPECT_EQ(process_->NotifyControlsChanged(), noErr);
  EXPECT_EQ(process_->CreateSecondaryView(), nullptr);
  EXPECT_EQ(tp_->GetSpareValue(), 0);
}

TEST_F(BindingTest, AFailedViewCreationLeavesNoCustomInterface) {
  // Made outside a group, the process finds no view class "NoUIView": the library call fails.
  std::unique_ptr<CEffectProcess> lone(NewTemplateProcessRTAS());
  auto* p = dynamic_cast<CTemplateNoUIProcess*>(lone.get());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(lone->Initialize(nullptr), noErr);
  EXPECT_EQ(lone->CreateView(), nullptr);
  EXPECT_EQ(p->GetTemplateProcess()->customUI, nullptr);
  EXPECT_EQ(p->GetTemplateProcess()->editorView, nullptr);
  Rect r{};
  EXPECT_EQ(lone->GetViewRect(&r), noErr);
  EXPECT_NE(p->GetTemplateProcess()->customUI, nullptr);
  EXPECT_EQ(r.right, 591);
  GrafPort port{reinterpret_cast<WindowRef>(&port)};
  p->AttachWindowPort(&port);  // no view: only the editor opens and draws
  p->AttachWindowPort(nullptr);
}

TEST_F(BindingTest, AViewDeletedUnderAnAttachedPortIsNotTouchedAgain) {
  installEditor();
  ASSERT_NE(process_->CreateView(), nullptr);
  GrafPort port{reinterpret_cast<WindowRef>(&port)};
  process_->AttachWindowPort(&port);
  process_->DeleteView();  // the layer detaches the port first, which closes the editor
  EXPECT_EQ(log_, (std::vector<std::string>{"open", "editor draw 0,0,591,182", "close"}));
  log_.clear();
  process_->AttachWindowPort(&port);  // the stale child view is left alone (ASan checks)
  process_->AttachWindowPort(nullptr);
  EXPECT_EQ(log_, (std::vector<std::string>{"open", "editor draw 0,0,591,182", "close"}));
}

TEST_F(BindingTest, AWindowlessPortOpensNoEditor) {
  RecordingEditor* editor = installEditor();
  ASSERT_NE(process_->CreateView(), nullptr);
  GrafPort port{nullptr};
  process_->AttachWindowPort(&port);
  EXPECT_EQ(log_, std::vector<std::string>{"editor draw 0,0,591,182"});  // to a closed editor: nothing
  EXPECT_FALSE(editor->isOpen());
}

TEST_F(BindingTest, TheOpenEditorDrawsClicksAndAutomatesThroughTheBinding) {
  RecordingEditor* editor = installEditor();
  CCustomView* root = process_->CreateView();
  ASSERT_NE(root, nullptr);
  alignas(8) unsigned char windowStorage[16] = {};
  GrafPort port{reinterpret_cast<WindowRef>(windowStorage)};
  process_->AttachWindowPort(&port);
  ASSERT_TRUE(editor->isOpen());
  log_.clear();
  root->DoDraw(Rect{5, 10, 50, 100});
  EventRecord e{};
  e.where.h = 300;
  e.where.v = 170;
  root->DoMouseDown(&e);
  EXPECT_EQ(log_, (std::vector<std::string>{"editor draw 10,5,100,50", "editor mouse 300,170"}));

  // A knob turned in the editor: the control follows, and the Effect gets the converted value.
  host_.calls.clear();
  CControl* volume = editor->parameterControls[kParamVolume];
  ASSERT_NE(volume, nullptr);
  volume->setValue(0.3f);
  editor->valueChanged(volume);
  ASSERT_FALSE(host_.calls.empty());
  EXPECT_EQ(host_.calls.back(), (HostCall{"set", 5, toControl(0.3f)}));
  EXPECT_EQ(value(5), toControl(0.3f));
  EXPECT_EQ(effect_->getParameter(kParamVolume), fromControl(toControl(0.3f)));
  // And a host change moves the editor's control.
  ASSERT_EQ(process_->ApplyControlValue(5, toControl(0.75)), noErr);
  process_->DoIdle();
  EXPECT_NEAR(volume->getValue(), 0.75f, 1e-6f);
  process_->AttachWindowPort(nullptr);
  EXPECT_FALSE(editor->isOpen());
}

// The display-prefix table the linear controls are given, as the binding publishes it.
TEST(BindingData, DisplayPrefixTable) {
  const struct {
    const char* symbol;
    double factor;
  } prefixes[12] = {{"f", 1e-15}, {"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6}, {"m", 1e-3}, {"", 1.0},
                    {"k", 1e3},   {"M", 1e6},   {"G", 1e9},  {"T", 1e12}, {"P", 1e15}, {"E", 1e18}};
  for (int i = 0; i < 12; ++i) {
    EXPECT_STREQ(crn::kDisplayPrefixes[i].symbol, prefixes[i].symbol) << i;
    EXPECT_EQ(crn::kDisplayPrefixes[i].factor, prefixes[i].factor) << i;
  }
}

TEST_F(BindingTest, AClickInTheHostsViewReachesTheEditorsControlUnderIt) {
  CCustomView* root = process_->CreateView();
  ASSERT_NE(root, nullptr);
  alignas(8) unsigned char windowStorage[16] = {};
  GrafPort port{reinterpret_cast<WindowRef>(windowStorage)};
  process_->AttachWindowPort(&port);
  auto* editor = static_cast<EffectEditor*>(effect_->getEditor());
  ASSERT_TRUE(editor->isOpen());
  // The tuner button (193..239, 131..151): each click through the view toggles the tuner.
  EventRecord e{};
  e.where.h = 210;
  e.where.v = 140;
  ASSERT_FALSE(effect_->tunerOn);
  root->DoMouseDown(&e);
  EXPECT_TRUE(effect_->tunerOn);
  root->DoMouseDown(&e);
  EXPECT_FALSE(effect_->tunerOn);
  // The about button: the about screen, with the 32-bit bundle's version.
  e.where.h = 550;
  e.where.v = 80;
  root->DoMouseDown(&e);
  EXPECT_EQ(editor->getFrame()->getView(0), editor->aboutScreen);
  EXPECT_STREQ(editor->versionLabel->getText(), "2.2");
  process_->AttachWindowPort(nullptr);
}
