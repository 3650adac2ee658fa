#include "platform/vst/AudioEffectX.h"
#include "platform/vstgui/vstgui.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect)
    : AEffEditor(effect), rect{0, 0, 0, 0}, frame(nullptr), knobMode(0), inIdleStuff(false) {
  if (effect != nullptr) effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
  delete frame;
  frame = nullptr;
}

bool AEffGUIEditor::getRect(ERect** ppRect) {
  *ppRect = &rect;
  return true;
}

bool AEffGUIEditor::open(void* ptr) {
  AEffEditor::open(ptr);
  return true;
}

void AEffGUIEditor::close() { AEffEditor::close(); }

void AEffGUIEditor::idle() {
  if (inIdleStuff || frame == nullptr) return;
  inIdleStuff = true;
  frame->idle();
  inIdleStuff = false;
}

void AEffGUIEditor::doIdleStuff() { idle(); }

void AEffGUIEditor::setParameter(VstInt32, float) {}

void AEffGUIEditor::draw(ERect* area) {
  if (frame == nullptr) return;
  if (area == nullptr)
    frame->redraw();
  else
    frame->redrawRect(CRect(area->left, area->top, area->right, area->bottom).normalize());
}

VstInt32 AEffGUIEditor::mouse(VstInt32 x, VstInt32 y) {
  if (frame != nullptr) {
    frame->mouseDown(CPoint(x, y), kLButton);
#ifndef CRN_OLDER_TOOLKIT
    frame->mouseUp(CPoint(x, y), kLButton);
#endif
  }
  return 1;
}

bool AEffGUIEditor::onKeyDown(VstKeyCode&) { return false; }
bool AEffGUIEditor::onKeyUp(VstKeyCode&) { return false; }
bool AEffGUIEditor::onWheel(float) { return false; }

void AEffGUIEditor::beginEdit(VstInt32 index) {
  if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) fx->beginEdit(index);
}

void AEffGUIEditor::endEdit(VstInt32 index) {
  if (auto* fx = dynamic_cast<AudioEffectX*>(effect)) fx->endEdit(index);
}
