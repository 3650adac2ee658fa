#include "plugin/Effect.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "editor/EffectEditor.h"
#include "plugin/EffectIdentity.h"
#include "plugin/ProcessBlock.h"

namespace {
bool validProgram(VstInt32 p) { return p >= 0 && p < kNumPrograms; }
bool validParam(VstInt32 i) { return i >= 0 && i < kNumParams; }
}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback host) { return new Effect(host); }

Effect::Effect(audioMasterCallback host)
    : AudioEffectX(host, kNumPrograms, kNumParams), tunerOn(false), vendor{}, product{},
      effectName{}, vendorVersion(crn::kEffectVendorVersion) {
  copyText(vendor, crn::kEffectVendor, 64);
  copyText(product, crn::kEffectProduct, 64);
  copyText(effectName, crn::kEffectName, 32);
  setUniqueID(crn::kEffectUniqueId);

  for (int i = 0; i < kNumParams; ++i) {
    std::memset(params[i].name, 0, sizeof params[i].name);
    std::memcpy(params[i].name, parameterNames[i],
                std::min<std::size_t>(8, std::strlen(parameterNames[i])));
    std::memset(params[i].label, 0, sizeof params[i].label);
  }
  for (int p = 0; p < kNumPrograms; ++p) {
    crn::setProgramNameText(programs[p], factoryPrograms[p].name);
    for (int i = 0; i < kNumParams; ++i)
      programs[p].values[i] = static_cast<float>(factoryPrograms[p].values[i]);
  }

  amp.SetFs(getSampleRate());

#ifdef CRN_WITH_BYPASS
  active = true;
#endif
  setNumInputs(2);
  setNumOutputs(2);
  canProcessReplacing(true);
  cEffect.flags |= crn::kEffectFlagMono;

  curProgram.store(kDefaultProgram, std::memory_order_relaxed);
  for (int i = 0; i < kNumParams; ++i) setParameter(i, programs[kDefaultProgram].values[i]);

  setEditor(new EffectEditor(this));
  AudioEffectX::resume();
}

Effect::~Effect() = default;

void Effect::resume() { AudioEffectX::resume(); }

void Effect::setSampleRate(float fs) {
  amp.SetFs(fs);
  // A rate the engine refuses (it keeps running at its previous one) is kept from the tuner too.
  if (CrannockII::usableRate(fs)) tuner.SetFs(static_cast<double>(fs));
  AudioEffectX::setSampleRate(fs);
}

StereoSample Effect::Output(double x) {
  if (tunerOn) tuner.process_input(&x, 1);
  return amp.Output(x);
}

void Effect::Output(const double* x, double* left, double* right, int n) {
  if (tunerOn) tuner.process_input(const_cast<double*>(x), n);
  amp.process(x, left, right, n);
}

void Effect::processReplacing(float** inputs, float** outputs, VstInt32 n) {
  auto output = [this](const double* x, double* l, double* r, int m) { Output(x, l, r, m); };
#ifdef CRN_WITH_BYPASS
  crn::processInBlocks<false, CrannockII::kBlock>(inputs, outputs, n, active, output);
#else
  crn::processInBlocks<false, CrannockII::kBlock>(inputs, outputs, n, true, output);
#endif
}

void Effect::process(float** inputs, float** outputs, VstInt32 n) {
  if (inputs == nullptr || outputs == nullptr || inputs[0] == nullptr || outputs[0] == nullptr ||
      n <= 0)
    return;
  auto output = [this](const double* x, double* l, double* r, int m) { Output(x, l, r, m); };
#ifdef CRN_WITH_BYPASS
  crn::processInBlocks<true, CrannockII::kBlock>(inputs, outputs, n, active, output);
#else
  crn::processInBlocks<true, CrannockII::kBlock>(inputs, outputs, n, true, output);
#endif
}

void Effect::setParameter(VstInt32 index, float value) {
  const VstInt32 current = curProgram.load(std::memory_order_relaxed);
  if (validProgram(current) && validParam(index)) programs[current].values[index] = value;
  if (validParam(index)) {
    const float stored = params[index].value;
    if (value != stored || std::isnan(value)) {
      params[index].value = value;
      amp.SetParameter(index, static_cast<double>(value));
    }
  }
  // The only editor ever installed is the EffectEditor made above; null while it is made.
  if (editor != nullptr) static_cast<EffectEditor*>(editor)->setParameter(index, value);
}

float Effect::getParameter(VstInt32 index) {
  return validParam(index) ? params[index].value.load() : 0.0f;
}

VstInt32 Effect::getProgram() { return curProgram.load(std::memory_order_relaxed); }

void Effect::setProgram(VstInt32 program) {
  if (!validProgram(program)) return;
  curProgram.store(program, std::memory_order_relaxed);
  for (int i = 0; i < kNumParams; ++i) setParameter(i, programs[program].values[i]);
}

void Effect::setProgramName(char* name) {
  const VstInt32 current = curProgram.load(std::memory_order_relaxed);
  if (validProgram(current)) crn::setProgramNameText(programs[current], name);
}

void Effect::getProgramName(char* name) {
  const VstInt32 current = curProgram.load(std::memory_order_relaxed);
  if (validProgram(current))
    copyText(name, programs[current].name, 23);
  else
    name[0] = 0;
}

void Effect::getParameterLabel(VstInt32 index, char* label) {
  if (validParam(index)) crn::copyField8(label, params[index].label);
}

void Effect::getParameterName(VstInt32 index, char* text) {
  if (validParam(index)) crn::copyField8(text, params[index].name);
}

void Effect::getParameterDisplay(VstInt32 index, char* text) {
  const float value = validParam(index) ? params[index].value.load() : 0.0f;
  crn::parameterDisplay(index, value, amp.getStyleType(), amp.getChannelType(), amp.getType(),
                        text);
}

// Text typed into a host's parameter field: stored in the parameter table and the current
// program only. It reaches neither the engine nor the editor, and because the table now holds
// the value, a later setParameter with that same value counts as unchanged and does not reach
// the engine either: the sound follows at the next setParameter with another value.
bool Effect::string2parameter(VstInt32 index, char* text) {
  if (!validParam(index)) return false;
  if (text == nullptr) return true;  // the host asks whether text entry is supported
  const float value = crn::parameterFromText(text);
  params[index].value = value;
  const VstInt32 current = curProgram.load(std::memory_order_relaxed);
  if (validProgram(current)) programs[current].values[index] = value;
  return true;
}

bool Effect::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
  if (!validProgram(index)) return false;
  copyText(text, programs[index].name, 23);
  return true;
}

#ifdef CRN_WITH_BYPASS
bool Effect::setBypass(bool bypass) {
  active = !bypass;
  return true;
}
#endif

bool Effect::getEffectName(char* name) {
  copyText(name, effectName, 32);
  return true;
}

bool Effect::getVendorString(char* text) {
  copyText(text, vendor, 64);
  return true;
}

bool Effect::getProductString(char* text) {
  copyText(text, product, 64);
  return true;
}

VstInt32 Effect::getVendorVersion() { return vendorVersion; }

VstInt32 Effect::canDo(char* text) { return crn::canDoAnswer(text); }

VstPlugCategory Effect::getPlugCategory() { return crn::kEffectCategory; }
