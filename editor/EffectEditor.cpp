#include "editor/EffectEditor.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <mutex>

#include "dsp/StereoSample.h"
#include "plugin/Effect.h"
#include "plugin/Parameter.h"
#include "platform/vstgui/Clipboard.h"
#include "platform/vstgui/ProcessorClock.h"

namespace crn {
void registerEditorBitmaps();
}

namespace {
constexpr int kCabinetEntries = 22;

#ifdef CRN_WITH_BYPASS
constexpr const char* kVersionText = "2.3";
#else
constexpr const char* kVersionText = "2.2";
#endif

Effect* owner(AudioEffect* effect) { return static_cast<Effect*>(effect); }

// Menu entry (0..21) of a Cabinet parameter value.
float cabinetEntry(float value) {
  int p = position(static_cast<double>(value), kCabinetEntries);
  if (p < 1) p = 1;
  if (p > kCabinetEntries) p = kCabinetEntries;
  return static_cast<float>(p - 1);
}

// The Cabinet parameter value of menu entry 0..21 (cabinetEntry's inverse): 21 equal steps.
float cabinetValue(float entry) { return entry / static_cast<float>(kCabinetEntries - 1); }

void ensureBitmaps() {
  static std::once_flag once;
  std::call_once(once, [] { crn::registerEditorBitmaps(); });
}
}  // namespace

bool copyToClipboard(const char* text) {
  crn::systemClipboard().setText(text != nullptr ? text : "");
  return true;
}

EffectEditor::EffectEditor(AudioEffect* effect)
    : AEffGUIEditor(effect),
      mainScreen(nullptr),
      parameterControls{},
      cabinetPrevButton(nullptr),
      cabinetNextButton(nullptr),
      noteLabel(nullptr),
      tunerLampLow(nullptr),
      tunerLampHigh(nullptr),
      tunerButton(nullptr),
      aboutButton(nullptr),
      aboutScreen(nullptr),
      aboutBackButton(nullptr),
      versionLabel(nullptr),
      clipboardText{},
      formatBuffer{},
      pendingParameters(0),
      interfaceThread(std::thread::id()) {
  ensureBitmaps();
  CBitmap* background = new CBitmap(CResourceDescription(kBitmapBackground));
  rect.top = 0;
  rect.left = 0;
  rect.bottom = static_cast<std::int16_t>(background->getHeight());
  rect.right = static_cast<std::int16_t>(background->getWidth());
  background->forget();
  setKnobMode(2);
}

EffectEditor::~EffectEditor() { close(); }

bool EffectEditor::open(void* ptr) {
  if (frame != nullptr) close();
  AEffGUIEditor::open(ptr);
  interfaceThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  pendingParameters.store(0, std::memory_order_relaxed);

  CBitmap* background = new CBitmap(CResourceDescription(kBitmapBackground));
  const CRect size = CRect(0, 0, background->getWidth(), background->getHeight()).normalize();
  CFrame* newFrame = new CFrame(size, ptr, this);
  const CPoint origin(0, 0);

  // About screen.
  CBitmap* aboutBitmap = new CBitmap(CResourceDescription(kBitmapAbout));
  aboutScreen = new CViewContainer(CRect(0, 0, aboutBitmap->getWidth(), aboutBitmap->getHeight()),
                                   newFrame, aboutBitmap);
  aboutBackButton =
      new CMyKickButton(CRect(442, 7, 512, 26), this, kTagAboutBack, 19, nullptr, origin);
  aboutScreen->addView(aboutBackButton);
  versionLabel = new CTextLabel(CRect(530, 70, 581, 91), kVersionText, nullptr, 0);
  versionLabel->setFont(kNormalFontVeryBig);
  versionLabel->setFontColor(CColor{143, 0, 0, 255});
  versionLabel->setTransparency(true);
  aboutScreen->addView(versionLabel);
  aboutBitmap->forget();

  // Main screen.
  mainScreen = new CViewContainer(size, newFrame, background);
  CBitmap* switch3 = new CBitmap(CResourceDescription(kBitmapSwitch3));
  CBitmap* switch2 = new CBitmap(CResourceDescription(kBitmapSwitch2));
  CBitmap* knob = new CBitmap(CResourceDescription(kBitmapKnob));
  CBitmap* ledLow = new CBitmap(CResourceDescription(kBitmapTunerLedLow));
  CBitmap* ledHigh = new CBitmap(CResourceDescription(kBitmapTunerLedHigh));

  auto addSwitch = [&](int tag, CRect r, CBitmap* bmp, int n) {
    auto* c = new CMyVerticalSwitch(r, this, tag, n, 50, n, bmp, origin);
    c->setValue(effect->getParameter(tag));
    c->setDefaultValue(1.0f);
    parameterControls[tag] = c;
    mainScreen->addView(c);
  };
  auto addKnob = [&](int tag, CRect r) {
    auto* c = new CAnimKnob(r, this, tag, 76, 50, knob, origin);
    c->setValue(effect->getParameter(tag));
    c->setDefaultValue(1.0f);
    parameterControls[tag] = c;
    mainScreen->addView(c);
  };
  addSwitch(kParamStyle, CRect(9, 10, 45, 60), switch3, 3);
  addSwitch(kParamChannel, CRect(93, 10, 129, 60), switch3, 3);
  addSwitch(kParamType, CRect(178, 10, 214, 60), switch2, 2);
  addKnob(kParamGain, CRect(220, 11, 270, 61));
  addKnob(kParamVolume, CRect(270, 11, 320, 61));
  addKnob(kParamBass, CRect(327, 11, 377, 61));
  addKnob(kParamMids, CRect(377, 11, 427, 61));
  addKnob(kParamTreble, CRect(427, 11, 477, 61));
  addKnob(kParamPresence, CRect(477, 11, 527, 61));
  addKnob(kParamGate, CRect(533, 11, 583, 61));
  addSwitch(kParamMod, CRect(254, 104, 290, 154), switch3, 3);
  addKnob(kParamDepth, CRect(311, 105, 361, 155));
  addKnob(kParamSpeed, CRect(361, 105, 411, 155));
  addSwitch(kParamDelay, CRect(424, 104, 460, 154), switch3, 3);
  addKnob(kParamLevel, CRect(481, 105, 531, 155));
  addKnob(kParamTime, CRect(531, 105, 581, 155));

  auto* menu = new COptionMenu(CRect(25, 133, 186, 148), this, kParamCabinet, nullptr, nullptr, 0);
  for (int p = 0; p < kCabinetEntries; ++p) menu->addEntry(cabinetNames[p]);
  menu->setFontColor(kGreenCColor);
  menu->setTransparency(true);
  menu->setValue(cabinetEntry(effect->getParameter(kParamCabinet)));
  menu->setDefaultValue(1.0f);
  parameterControls[kParamCabinet] = menu;
  mainScreen->addView(menu);

  cabinetPrevButton =
      new CMyKickButton(CRect(9, 133, 23, 149), this, kTagCabinetPrev, 0, nullptr, origin);
  mainScreen->addView(cabinetPrevButton);
  cabinetNextButton =
      new CMyKickButton(CRect(25, 133, 39, 149), this, kTagCabinetNext, 0, nullptr, origin);
  mainScreen->addView(cabinetNextButton);

  noteLabel = new CTextLabel(CRect(193, 132, 239, 150), "--", nullptr, 0);
  noteLabel->setFontColor(kRedCColor);
  noteLabel->setTransparency(true);
  noteLabel->setText(owner(effect)->tunerOn ? "--" : "OFF");
  mainScreen->addView(noteLabel);

  tunerLampLow =
      new CMovieBitmap(CRect(197, 137, 203, 146), this, kTagTuner, 2, 9, ledLow, origin);
  tunerLampLow->setValue(0.0f);
  tunerLampLow->setDefaultValue(1.0f);
  mainScreen->addView(tunerLampLow);
  tunerLampHigh =
      new CMovieBitmap(CRect(230, 137, 236, 146), this, kTagTuner, 2, 9, ledHigh, origin);
  tunerLampHigh->setValue(0.0f);
  tunerLampHigh->setDefaultValue(1.0f);
  mainScreen->addView(tunerLampHigh);

  tunerButton = new CMyKickButton(CRect(193, 131, 239, 151), this, kTagTuner, 0, nullptr, origin);
  mainScreen->addView(tunerButton);
  aboutButton = new CMyKickButton(CRect(525, 74, 582, 93), this, kTagAbout, 0, nullptr, origin);
  mainScreen->addView(aboutButton);

  switch3->forget();
  switch2->forget();
  knob->forget();
  ledLow->forget();
  ledHigh->forget();

  frame = newFrame;
  background->forget();
  showGui();
  return true;
}

void EffectEditor::close() {
  if (frame != nullptr) frame->removeAll(false);
  if (mainScreen != nullptr) mainScreen->forget();
  if (aboutScreen != nullptr) aboutScreen->forget();
  mainScreen = nullptr;
  aboutScreen = nullptr;
  if (frame != nullptr) {
    delete frame;
    frame = nullptr;
  }
  AEffGUIEditor::close();
}

void EffectEditor::showGui() {
  frame->removeAll(false);
  frame->addView(mainScreen);
  frame->setDirty(true);
}

void EffectEditor::showAbout() {
  frame->removeAll(false);
  frame->addView(aboutScreen);
  frame->setDirty(true);
}

void EffectEditor::showParameter(int index) {
  CControl* c = parameterControls[index];
  if (c == nullptr) return;
  const float v = effect->getParameter(index);
  c->setValue(index == kParamCabinet ? cabinetEntry(v) : v);
}

void EffectEditor::setParameter(VstInt32 index, float /*value*/) {
  if (static_cast<std::uint32_t>(index) > kParamCabinet) return;
  if (std::this_thread::get_id() != interfaceThread.load(std::memory_order_relaxed)) {
    pendingParameters.fetch_or(1u << index, std::memory_order_relaxed);
    return;
  }
  if (frame == nullptr) return;
  showParameter(index);
}

void EffectEditor::buildClipboardText() {
  const std::size_t capacity = sizeof clipboardText - 1;
  std::size_t length = 0;
  clipboardText[length++] = '{';
  for (int i = 0; i < kNumParams; ++i) {
    const double v = static_cast<double>(effect->getParameter(i));
    // Fixed notation with four decimals in any locale; a float needs at most 46 characters.
    const char* suffix = i < kNumParams - 1 ? ", " : "},";
    char* end = formatBuffer + sizeof formatBuffer - 3;
    std::to_chars_result r = std::to_chars(formatBuffer, end, v, std::chars_format::fixed, 4);
    if (r.ec != std::errc()) r = std::to_chars(formatBuffer, end, v, std::chars_format::scientific, 4);
    char* p = r.ec == std::errc() ? r.ptr : formatBuffer;
    for (const char* s = suffix; *s != 0; ++s) *p++ = *s;
    *p = 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(p - formatBuffer),
                                                capacity - length);
    std::memcpy(clipboardText + length, formatBuffer, n);
    length += n;
  }
  clipboardText[length] = 0;
}

void EffectEditor::refreshTuner() {
  Effect* fx = owner(effect);
  if (!fx->tunerOn) return;
  int note = 0;
  double meter = 0.5;
  char name[256] = {};
  fx->tuner.GetReading(&note, &meter, name);
  if (std::strcmp(name, "--") == 0) {
    tunerLampLow->setValue(0.0f);
    tunerLampHigh->setValue(0.0f);
    noteLabel->setText("--");
  } else {
    const char* shown = name;
    switch (((note % 12) + 12) % 12) {
      case 2: shown = "C#"; break;
      case 4: shown = "D#"; break;
      case 7: shown = "F#"; break;
      case 9: shown = "G#"; break;
      case 11: shown = "A#"; break;
      default: break;
    }
    noteLabel->setText(shown);
    const bool flat = meter < 0.45;
    const bool sharp = meter > 0.55;
    tunerLampLow->setValue(sharp ? 0.0f : 1.0f);
    tunerLampHigh->setValue(flat ? 0.0f : 1.0f);
  }
  noteLabel->setDirty(true);
  tunerLampLow->setDirty(true);
  tunerLampHigh->setDirty(true);
}

void EffectEditor::idle() {
  if (frame == nullptr) return;
  for (std::uint32_t bits = pendingParameters.exchange(0, std::memory_order_relaxed); bits != 0;
       bits &= bits - 1)
    showParameter(__builtin_ctz(bits));

  // Process-wide: the first editor to idle after each 50 ms of processor time refreshes.
  static std::atomic<std::clock_t> throttle{0};
  const std::clock_t t = crn::processorClock();
  const std::clock_t last = throttle.load(std::memory_order_relaxed);
  // More than 49,999 ticks of the current toolkit's clock, or 4 of the older one's.
  constexpr unsigned long kThrottleTicks = crn::kProcessorClockTicksPerSecond / 20 - 1;
  if (static_cast<unsigned long>(t - last) > kThrottleTicks) {
    throttle.store(t, std::memory_order_relaxed);
    refreshTuner();
  }
  AEffGUIEditor::idle();
}

void EffectEditor::valueChanged(CControl* control) {
  Effect* fx = owner(effect);
  const std::int32_t tag = control->getTag();
  if (tag >= 0 && tag < kParamCabinet) {
    effect->setParameterAutomated(tag, control->getValue());
    control->setDirty(true);
    if (frame != nullptr) frame->setDirty(true);
    return;
  }
  switch (tag) {
    case kParamCabinet:
      effect->setParameterAutomated(kParamCabinet, cabinetValue(control->getValue()));
      control->setDirty(true);
      if (frame != nullptr) frame->setDirty(true);
      break;
    case kTagCabinetNext:
    case kTagCabinetPrev: {
      const int c = fx->amp.getCabinetType();
      int n;
      if (tag == kTagCabinetNext) {
        n = c < kCabinetEntries ? c : c - 1;
      } else {
        n = c - 2;
        if (n < 0) n = 0;
      }
      effect->setParameterAutomated(kParamCabinet, cabinetValue(static_cast<float>(n)));
      break;
    }
    case kTagTuner: {
      const bool wasOn = fx->tunerOn;
      fx->tunerOn = !wasOn;
      if (wasOn && frame != nullptr) {
        if (noteLabel != nullptr) noteLabel->setText("OFF");
        if (tunerLampLow != nullptr) tunerLampLow->setValue(0.0f);
        if (tunerLampHigh != nullptr) tunerLampHigh->setValue(0.0f);
      }
      control->setDirty(true);
      if (frame != nullptr) frame->setDirty(true);
      break;
    }
    case kTagAbout:
      buildClipboardText();
      copyToClipboard(clipboardText);
      if (frame != nullptr) showAbout();
      break;
    case kTagAboutBack:
      if (frame != nullptr) showGui();
      break;
    default: break;
  }
}
