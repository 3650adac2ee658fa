// The crannock-au file as a host sees it: loaded with dlopen, opened through AUPlugEntry and
// driven through the Audio Unit calls.
#include "au/AUPlug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/vst/VstEvents.h"
#include "plugin/Effect.h"
#include "tests/au/AUHost.h"
#include "tests/support/allocation.h"

namespace {

using crntest::AUHost;
using crntest::EventRecorder;

std::vector<float> tone(std::size_t n, double f, double amp, double fs = 44100.0) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amp * std::sin(2 * M_PI * f * i / fs));
  return x;
}

std::string text(CFStringRef s) {
  char buffer[128];
  return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<none>";
}

class AUFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { file_ = new crntest::AUPluginFile(CRN_AU_FILE); }
  static void TearDownTestSuite() {
    delete file_;
    file_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(file_->entry(), nullptr) << file_->error();
    host_ = std::make_unique<AUHost>(file_->entry());
    ASSERT_EQ(host_->openStatus(), noErr);
    ASSERT_EQ(host_->get(kPropertyEffectInstance, effect_), noErr);
    ASSERT_NE(effect_, nullptr);
    fx_ = effect_->getAeffect();
  }
  AudioUnit unit() const { return host_->unit(); }
  float getParameter(AudioUnitParameterID id, OSStatus* status = nullptr) {
    float v = -1.0f;
    const OSStatus s = AudioUnitGetParameter(unit(), id, kAudioUnitScope_Global, 0, &v);
    if (status != nullptr) *status = s;
    return v;
  }
  OSStatus setParameter(AudioUnitParameterID id, float v) {
    return AudioUnitSetParameter(unit(), id, kAudioUnitScope_Global, 0, v, 0);
  }
  VstInt32 program() { return static_cast<VstInt32>(fx_->dispatcher(fx_, effGetProgram, 0, 0, nullptr, 0)); }

  static crntest::AUPluginFile* file_;
  std::unique_ptr<AUHost> host_;
  Effect* effect_ = nullptr;
  AEffect* fx_ = nullptr;
};

crntest::AUPluginFile* AUFileTest::file_ = nullptr;

TEST_F(AUFileTest, OpensWithTheEffectsValuesAndVersion) {
  EXPECT_EQ(CallComponentVersion(unit()), 1);
  EXPECT_EQ(fx_->user, GetComponentInstanceStorage(unit()));
  // Parameter list: exactly the Effect's 17 parameters, holding program 10's values.
  AudioUnitParameterID ids[32];
  UInt32 size = sizeof ids;
  ASSERT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, &size), noErr);
  ASSERT_EQ(size, 17 * sizeof(AudioUnitParameterID));
  for (UInt32 i = 0; i < 17; ++i) {
    EXPECT_EQ(ids[i], i);
    EXPECT_EQ(getParameter(i), effect_->programs[10].values[i].load()) << i;
  }
  EXPECT_EQ(program(), 10);
  EXPECT_FLOAT_EQ(getParameter(16), 0.0476f);
}

TEST_F(AUFileTest, SampleRateReachesTheEffect) {
  EXPECT_EQ(effect_->getSampleRate(), 44100.0f);  // its own construction rate until told
  ASSERT_EQ(host_->setFormat(kAudioUnitScope_Output, 2, 48000.0), noErr);
  EXPECT_EQ(effect_->getSampleRate(), 48000.0f);  // every format change sends its rate
  ASSERT_EQ(host_->setFormat(kAudioUnitScope_Input, 2, 96000.0), noErr);
  EXPECT_EQ(effect_->getSampleRate(), 96000.0f);
  ASSERT_EQ(host_->initialize(), noErr);
  EXPECT_EQ(effect_->getSampleRate(), 48000.0f);  // Initialize sends output 0's rate
  // Formats are fixed while initialised.
  EXPECT_EQ(host_->setFormat(kAudioUnitScope_Output, 2, 44100.0), kAudioUnitErr_PropertyNotWritable);
  EXPECT_EQ(effect_->getSampleRate(), 48000.0f);
  // The sample-rate property is a format change too.
  AudioUnitUninitialize(unit());
  const Float64 rate = 88200.0;
  ASSERT_EQ(host_->set(kAudioUnitProperty_SampleRate, rate, kAudioUnitScope_Output), noErr);
  EXPECT_EQ(effect_->getSampleRate(), 88200.0f);
  // Reset sends output 0's rate between suspend and resume.
  ASSERT_EQ(host_->setFormat(kAudioUnitScope_Input, 2, 32000.0), noErr);
  ASSERT_EQ(AudioUnitReset(unit(), kAudioUnitScope_Global, 0), noErr);
  EXPECT_EQ(effect_->getSampleRate(), 88200.0f);
}

TEST_F(AUFileTest, BadStreamFormatsAreRefusedWithoutReachingTheEffect) {
  CAStreamBasicDescription f(48000.0, 2);
  auto tryFormat = [&](CAStreamBasicDescription d, UInt32 size = sizeof(AudioStreamBasicDescription)) {
    return AudioUnitSetProperty(unit(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &d, size);
  };
  CAStreamBasicDescription nan = f, zero = f, interleaved = f, ints = f, many = f;
  nan.mSampleRate = std::nan("");
  zero.mSampleRate = 0;
  interleaved.SetAUCanonical(2, true);
  ints.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
  many.mChannelsPerFrame = 1000;
  for (const auto& d : {nan, zero, interleaved, ints, many}) EXPECT_EQ(tryFormat(d), kAudioUnitErr_FormatNotSupported);
  EXPECT_EQ(tryFormat(f, 39), kAudio_ParamError);
  EXPECT_EQ(AudioUnitSetProperty(unit(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, nullptr, 40),
            kAudio_ParamError);
  EXPECT_EQ(tryFormat(f), noErr);
  EXPECT_EQ(AudioUnitSetProperty(unit(), kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &f, 40),
            kAudioUnitErr_InvalidElement);
  EXPECT_EQ(AudioUnitSetProperty(unit(), kAudioUnitProperty_StreamFormat, 7, 0, &f, 40), kAudioUnitErr_InvalidScope);
  EXPECT_EQ(effect_->getSampleRate(), 48000.0f);
}

struct ChannelCase {
  UInt32 in, out;
  OSStatus initialize;
};

class AUChannelTest : public AUFileTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(AUChannelTest, ConfigurationsAtInitialize) {
  const ChannelCase c = GetParam();
  ASSERT_EQ(host_->setChannels(c.in, c.out, 32000.0), noErr);
  EXPECT_EQ(host_->initialize(), c.initialize);
  EXPECT_EQ(effect_->getSampleRate(), 32000.0f);  // sent before the check
  AUChannelInfo info[4] = {};
  UInt32 size = sizeof info;
  ASSERT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, info, &size), noErr);
  ASSERT_EQ(size, 2 * sizeof(AUChannelInfo));
  EXPECT_EQ(info[0].inChannels, 1);
  EXPECT_EQ(info[0].outChannels, 1);
  EXPECT_EQ(info[1].inChannels, 2);
  EXPECT_EQ(info[1].outChannels, 2);
}

INSTANTIATE_TEST_SUITE_P(Pairs, AUChannelTest,
                         ::testing::Values(ChannelCase{1, 1, noErr}, ChannelCase{2, 2, noErr},
                                           ChannelCase{2, 1, kAudioUnitErr_FormatNotSupported},
                                           ChannelCase{1, 2, kAudioUnitErr_FormatNotSupported}));

// The Effect driven directly, as the unit should drive it.
std::vector<std::vector<float>> direct(float rate, const std::vector<std::vector<float>>& in, UInt32 block,
                                       UInt32 outChannels) {
  std::unique_ptr<AudioEffect> fx(createEffectInstance(nullptr));
  fx->setSampleRate(rate);
  const std::size_t n = in[0].size();
  std::vector<std::vector<float>> out(outChannels, std::vector<float>(n, 0.0f));
  for (std::size_t at = 0; at < n; at += block) {
    const auto frames = static_cast<VstInt32>(std::min<std::size_t>(block, n - at));
    float* ins[2] = {const_cast<float*>(in[0].data() + at), in.size() > 1 ? const_cast<float*>(in[1].data() + at) : nullptr};
    float* outs[2] = {out[0].data() + at, outChannels > 1 ? out[1].data() + at : nullptr};
    fx->processReplacing(ins, outs, frames);
  }
  return out;
}

class AURenderTest : public AUChannelTest {};

TEST_P(AURenderTest, RenderEqualsTheEffectDriven) {
  const ChannelCase c = GetParam();
  ASSERT_EQ(host_->setChannels(c.in, c.out, 48000.0), noErr);
  ASSERT_EQ(host_->initialize(), noErr);
  std::vector<std::vector<float>> in = {tone(6000, 196.0, 0.3, 48000.0)};
  if (c.in == 2) in.push_back(tone(6000, 330.0, 0.2, 48000.0));
  OSStatus status;
  for (bool ownBuffers : {false, true}) {
    if (ownBuffers) {
      host_->close();
      host_ = std::make_unique<AUHost>(file_->entry());
      ASSERT_EQ(host_->setChannels(c.in, c.out, 48000.0), noErr);
      ASSERT_EQ(host_->initialize(), noErr);
    }
    const auto out = host_->render(in, 480, &status, ownBuffers);
    ASSERT_EQ(status, noErr);
    const auto ref = direct(48000.0f, in, 480, c.out);
    ASSERT_EQ(out.size(), c.out);
    double energy = 0;
    for (UInt32 ch = 0; ch < c.out; ++ch)
      for (std::size_t i = 0; i < out[ch].size(); ++i) {
        ASSERT_EQ(out[ch][i], ref[ch][i]) << "channel " << ch << " sample " << i;
        energy += out[ch][i] * out[ch][i];
      }
    EXPECT_GT(energy, 1.0);  // the amp is playing, not silent
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, AURenderTest,
                         ::testing::Values(ChannelCase{1, 1, noErr}, ChannelCase{2, 2, noErr}));

TEST_F(AUFileTest, RenderRefusesBadCallsAndAllocatesNothing) {
  AudioBufferList list{};
  float buffer[4096];
  list.mNumberBuffers = 2;
  auto one = [&](UInt32 frames, UInt32 bytes, UInt32 buffers = 2) {
    AudioBuffer b = {1, bytes, buffer};
    std::byte storage[sizeof(AudioBufferList) + sizeof(AudioBuffer)];
    auto* l = reinterpret_cast<AudioBufferList*>(storage);
    l->mNumberBuffers = buffers;
    l->mBuffers[0] = b;
    l->mBuffers[1] = {1, bytes, buffer + 2048};
    return host_->renderInto(l, frames);
  };
  EXPECT_EQ(one(64, 256), kAudioUnitErr_Uninitialized);
  ASSERT_EQ(host_->initialize(), noErr);
  EXPECT_EQ(one(64, 256), kAudioUnitErr_NoConnection);
  host_->connectInput();
  EXPECT_EQ(one(64, 256), noErr);
  EXPECT_EQ(one(64, 255), kAudio_ParamError);     // buffer smaller than the frames
  EXPECT_EQ(one(64, 256, 1), kAudio_ParamError);  // one buffer for two channels
  EXPECT_EQ(one(2000, 8000), kAudioUnitErr_TooManyFramesToProcess);  // above 1156
  EXPECT_EQ(host_->renderInto(nullptr, 64), kAudio_ParamError);
  AudioUnitRenderActionFlags flags = 0;
  EXPECT_EQ(AudioUnitRender(unit(), &flags, nullptr, 0, 64, &list), kAudio_ParamError);
  EXPECT_EQ(AudioUnitRender(unit(), &flags, nullptr, 1, 64, &list), kAudioUnitErr_InvalidElement);
  EXPECT_EQ(one(0, 0), noErr);
  {
    crntest::AllocationScope scope;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(one(512, 2048), noErr);
    EXPECT_EQ(scope.count(), 0u);
  }
}

TEST_F(AUFileTest, BypassCopiesTheInput) {
  ASSERT_EQ(host_->initialize(), noErr);
  const UInt32 on = 1;
  ASSERT_EQ(host_->set(kAudioUnitProperty_BypassEffect, on), noErr);
  const std::vector<std::vector<float>> in = {tone(1000, 440.0, 0.5), tone(1000, 220.0, 0.25)};
  OSStatus status;
  const auto out = host_->render(in, 256, &status);
  ASSERT_EQ(status, noErr);
  EXPECT_EQ(out, in);
}

TEST_F(AUFileTest, ParameterInfo) {
  for (UInt32 id = 0; id < 17; ++id) {
    AudioUnitParameterInfo info;
    std::memset(&info, 0x5A, sizeof info);
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info, &size), noErr);
    char name[16] = {};
    fx_->dispatcher(fx_, effGetParamName, static_cast<VstInt32>(id), 0, name, 0);
    EXPECT_STREQ(info.name, name);
    EXPECT_EQ(text(info.cfNameString), name);
    EXPECT_EQ(info.flags, 0xE8000011u);
    EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Generic);
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 1.0f);
    EXPECT_EQ(info.defaultValue, 0.5f);
    EXPECT_EQ(CFGetRetainCount(info.cfNameString), 1);  // the host's reference
    CFRelease(info.cfNameString);
  }
  AudioUnitParameterInfo info;
  UInt32 size = sizeof info;
  EXPECT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 17, &info, &size),
            kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Input, 3, &info, &size),
            kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0xFFFFFFFFu, &info, &size),
            kAudioUnitErr_InvalidParameter);
  size = sizeof info - 1;
  EXPECT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 3, &info, &size),
            kAudio_ParamError);
  EXPECT_EQ(std::string(effect_->params[8].name, 8), "Presence");
  ASSERT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 8, &info,
                                 &(size = sizeof info)), noErr);
  EXPECT_STREQ(info.name, "Presence");
  CFRelease(info.cfNameString);
}

TEST_F(AUFileTest, ParametersFollowTheEffectBothWays) {
  // Host to Effect.
  ASSERT_EQ(setParameter(3, 0.25f), noErr);
  EXPECT_EQ(fx_->getParameter(fx_, 3), 0.25f);
  EXPECT_EQ(getParameter(3), 0.25f);
  // The Effect moved by someone else (editor, program change): the host reads the new value.
  fx_->setParameter(fx_, 5, 0.125f);
  EXPECT_EQ(getParameter(5), 0.125f);
  fx_->dispatcher(fx_, effSetProgram, 0, 2, nullptr, 0);
  EXPECT_EQ(getParameter(3), effect_->programs[2].values[3].load());
  // Values outside 0..1 and NaN reach the Effect as they are; it bounds them itself.
  ASSERT_EQ(setParameter(4, 1.7f), noErr);
  EXPECT_EQ(getParameter(4), 1.7f);
  ASSERT_EQ(setParameter(16, std::nanf("")), noErr);
  EXPECT_TRUE(std::isnan(getParameter(16)));
  ASSERT_EQ(setParameter(0, -3.0f), noErr);
  ASSERT_EQ(host_->initialize(), noErr);
  OSStatus status;
  const auto out = host_->render({tone(4096, 110.0, 0.5), tone(4096, 110.0, 0.5)}, 512, &status);
  ASSERT_EQ(status, noErr);
  for (const auto& ch : out)
    for (float v : ch) ASSERT_TRUE(std::isfinite(v));
  // Unknown ids and scopes change nothing.
  OSStatus s;
  EXPECT_EQ(setParameter(17, 0.5f), kAudioUnitErr_InvalidParameter);
  getParameter(99, &s);
  EXPECT_EQ(s, kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AudioUnitSetParameter(unit(), 3, kAudioUnitScope_Input, 0, 0.9f, 0), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AudioUnitSetParameter(unit(), 3, kAudioUnitScope_Global, 1, 0.9f, 0), kAudioUnitErr_InvalidElement);
  EXPECT_EQ(AudioUnitGetParameter(unit(), 3, kAudioUnitScope_Global, 0, nullptr), kAudio_ParamError);
  UInt32 size = 0;
  AudioUnitGetPropertyInfo(unit(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, nullptr);
  EXPECT_EQ(size, 17 * sizeof(AudioUnitParameterID));
}

TEST_F(AUFileTest, EditorChangesReachTheHostInsideGestures) {
  EventRecorder rec(unit(), 17);
  using E = EventRecorder::Event;
  auto seq = [&] {
    std::string s;
    for (const E& e : rec.events) {
      s += e.type == kAudioUnitEvent_BeginParameterChangeGesture ? 'B'
           : e.type == kAudioUnitEvent_EndParameterChangeGesture ? 'E'
                                                                  : 'V';
      s += std::to_string(e.id);
      s += ' ';
    }
    rec.events.clear();
    return s;
  };
  // An automation report outside a gesture: begin, set, end.
  effect_->setParameterAutomated(3, 0.75f);
  EXPECT_EQ(seq(), "B3 V3 E3 ");
  EXPECT_EQ(getParameter(3), 0.75f);
  EXPECT_EQ(fx_->getParameter(fx_, 3), 0.75f);
  // Inside the editor's own gesture only the sets.
  EXPECT_TRUE(effect_->beginEdit(6));
  effect_->setParameterAutomated(6, 0.1f);
  effect_->setParameterAutomated(6, 0.2f);
  effect_->setParameterAutomated(7, 0.3f);  // another parameter keeps its own wrapping
  EXPECT_TRUE(effect_->endEdit(6));
  EXPECT_EQ(seq(), "B6 V6 V6 B7 V7 E7 E6 ");
  EXPECT_EQ(getParameter(6), 0.2f);
  effect_->setParameterAutomated(6, 0.4f);
  EXPECT_EQ(seq(), "B6 V6 E6 ");
  // Indices outside the parameters: nothing.
  for (VstInt32 bad : {-1, 17, 1000}) {
    EXPECT_FALSE(effect_->beginEdit(bad));
    EXPECT_FALSE(effect_->endEdit(bad));
    effect_->setParameterAutomated(bad, 0.5f);
  }
  EXPECT_EQ(seq(), "");
  EXPECT_EQ(effect_->getMasterVersion(), 2);
}

TEST_F(AUFileTest, FactoryPresetsAreThePrograms) {
  CFArrayRef presets = nullptr;
  ASSERT_EQ(host_->get(kAudioUnitProperty_FactoryPresets, presets), noErr);
  ASSERT_EQ(CFArrayGetCount(presets), 20);
  for (CFIndex i = 0; i < 20; ++i) {
    const auto* p = static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, i));
    EXPECT_EQ(p->presetNumber, i);
    char name[32] = {};
    fx_->dispatcher(fx_, effGetProgramNameIndexed, static_cast<VstInt32>(i), 0, name, 0);
    EXPECT_EQ(text(p->presetName), name);
  }
  EXPECT_EQ(text(static_cast<const AUPreset*>(CFArrayGetValueAtIndex(presets, 10))->presetName), "DC / AC");
  EXPECT_EQ(CFGetRetainCount(presets), 2);  // the unit's and the host's
  CFRelease(presets);

  const AUPreset pick = {5, CFSTR("Blues")};
  ASSERT_EQ(host_->set(kAudioUnitProperty_PresentPreset, pick), noErr);
  EXPECT_EQ(program(), 5);
  for (UInt32 i = 0; i < 17; ++i) EXPECT_EQ(getParameter(i), effect_->programs[5].values[i].load());
  AUPreset present{};
  ASSERT_EQ(host_->get(kAudioUnitProperty_PresentPreset, present), noErr);
  EXPECT_EQ(present.presetNumber, 5);
  EXPECT_EQ(text(present.presetName), "Blues");
  CFRelease(present.presetName);
  for (SInt32 bad : {20, 1 << 30}) {
    const AUPreset p = {bad, CFSTR("x")};
    EXPECT_EQ(host_->set(kAudioUnitProperty_PresentPreset, p), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(program(), 5);
  }
  const UInt32 size = sizeof(AUPreset) - 1;
  EXPECT_EQ(AudioUnitSetProperty(unit(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &pick, size),
            kAudio_ParamError);
  EXPECT_EQ(AudioUnitSetProperty(unit(), kAudioUnitProperty_FactoryPresets, kAudioUnitScope_Global, 0, &presets, 8),
            kAudioUnitErr_PropertyNotWritable);
}

CFMutableDictionaryRef copyState(AUHost& host) {
  CFPropertyListRef state = nullptr;
  EXPECT_EQ(host.get(kAudioUnitProperty_ClassInfo, state), noErr);
  return static_cast<CFMutableDictionaryRef>(const_cast<void*>(state));
}

TEST_F(AUFileTest, StateSavesAndRestoresTheParameters) {
  ASSERT_EQ(setParameter(3, 0.3f), noErr);
  ASSERT_EQ(setParameter(13, 0.9f), noErr);
  CFMutableDictionaryRef state = copyState(*host_);
  ASSERT_NE(state, nullptr);
  SInt32 v = -1;
  auto num = [&](const char* key) {
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(state, __CFStringMakeConstantString(key))),
                     kCFNumberSInt32Type, &v);
    return static_cast<UInt32>(v);
  };
  EXPECT_EQ(num("version"), 0u);
  EXPECT_EQ(num("type"), fourCC("aumf"));
  EXPECT_EQ(num("subtype"), fourCC("BKF2"));
  EXPECT_EQ(num("manufacturer"), fourCC("Pmbw"));
  EXPECT_EQ(CFGetTypeID(CFDictionaryGetValue(state, CFSTR("data"))), CFDataGetTypeID());

  // Another instance takes the state.
  AUHost other(file_->entry());
  Effect* otherEffect = nullptr;
  ASSERT_EQ(other.get(kPropertyEffectInstance, otherEffect), noErr);
  CFPropertyListRef plist = state;
  ASSERT_EQ(other.set(kAudioUnitProperty_ClassInfo, plist), noErr);
  AEffect* ofx = otherEffect->getAeffect();
  EXPECT_EQ(ofx->getParameter(ofx, 3), 0.3f);
  EXPECT_EQ(ofx->getParameter(ofx, 13), 0.9f);
  for (UInt32 i = 0; i < 17; ++i) EXPECT_EQ(ofx->getParameter(ofx, i), fx_->getParameter(fx_, i)) << i;
  CFRelease(state);
}

TEST_F(AUFileTest, RejectedStatesStillPushTheElementsIntoTheEffect) {
  CFMutableDictionaryRef state = copyState(*host_);
  ASSERT_NE(state, nullptr);
  const float element4 = getParameter(4);
  auto restoreWith = [&](CFPropertyListRef plist) {
    fx_->setParameter(fx_, 4, 0.987f);  // behind the unit's back
    EXPECT_EQ(fx_->getParameter(fx_, 4), 0.987f);
    const OSStatus s = host_->set(kAudioUnitProperty_ClassInfo, plist);
    EXPECT_EQ(fx_->getParameter(fx_, 4), element4);
    return s;
  };
  // Another maker's state.
  SInt32 other = static_cast<SInt32>(fourCC("Othr"));
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &other);
  CFDictionarySetValue(state, CFSTR("manufacturer"), n);
  CFRelease(n);
  EXPECT_EQ(restoreWith(state), kAudioUnitErr_InvalidPropertyValue);
  CFRelease(state);
  // Truncated parameter data.
  state = copyState(*host_);
  CFDataRef data = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
  CFDataRef cut = CFDataCreate(nullptr, CFDataGetBytePtr(data), CFDataGetLength(data) - 3);
  CFDictionarySetValue(state, CFSTR("data"), cut);
  CFRelease(cut);
  EXPECT_EQ(restoreWith(state), kAudioUnitErr_InvalidPropertyValue);
  CFRelease(state);
  // Not a dictionary.
  SInt32 one = 1;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &one);
  EXPECT_EQ(restoreWith(number), kAudioUnitErr_InvalidPropertyValue);
  CFRelease(number);
  // A null list.
  EXPECT_EQ(host_->set(kAudioUnitProperty_ClassInfo, CFPropertyListRef{nullptr}), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(AudioUnitSetProperty(unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &number, 4),
            kAudio_ParamError);
}

TEST_F(AUFileTest, OwnPropertiesAndTheViewDescription) {
  // 5000 answers the Effect already before Initialize, for any scope and element.
  Effect* e = nullptr;
  EXPECT_EQ(host_->get(kPropertyEffectInstance, e, kAudioUnitScope_Output, 9), noErr);
  EXPECT_EQ(e, effect_);
  UInt32 size = 0;
  Boolean writable = true;
  ASSERT_EQ(AudioUnitGetPropertyInfo(unit(), kPropertyEffectInstance, kAudioUnitScope_Global, 0, &size, &writable), noErr);
  EXPECT_EQ(size, 8u);
  EXPECT_FALSE(writable);
  EXPECT_EQ(host_->set(kPropertyEffectInstance, e), kAudioUnitErr_PropertyNotWritable);
  // A short buffer is refused and left untouched.
  unsigned char small[8];
  std::memset(small, 0xA5, sizeof small);
  size = 4;
  EXPECT_EQ(AudioUnitGetProperty(unit(), kPropertyEffectInstance, kAudioUnitScope_Global, 0, small, &size), kAudio_ParamError);
  for (unsigned char c : small) EXPECT_EQ(c, 0xA5);
  EXPECT_EQ(AudioUnitGetProperty(unit(), kPropertyEffectInstance, kAudioUnitScope_Global, 0, small, nullptr), kAudio_ParamError);

  // 5001 takes a pointer and cannot be read.
  int token = 0;
  ASSERT_EQ(AudioUnitGetPropertyInfo(unit(), kPropertyHostData, kAudioUnitScope_Global, 0, &size, &writable), noErr);
  EXPECT_EQ(size, 8u);
  EXPECT_TRUE(writable);
  EXPECT_EQ(AudioUnitSetProperty(unit(), kPropertyHostData, kAudioUnitScope_Input, 3, &token, 8), noErr);
  EXPECT_EQ(static_cast<AUPlug*>(GetComponentInstanceStorage(unit()))->hostData, &token);
  EXPECT_EQ(AudioUnitSetProperty(unit(), kPropertyHostData, kAudioUnitScope_Global, 0, &token, 0), kAudio_ParamError);
  void* back = nullptr;
  EXPECT_EQ(host_->get(kPropertyHostData, back), kAudioUnitErr_InvalidProperty);

  // The Cocoa view: the plug-in file's URL and the factory's class name, both for the host.
  AudioUnitCocoaViewInfo view{};
  ASSERT_EQ(AudioUnitGetPropertyInfo(unit(), kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &size, &writable), noErr);
  EXPECT_EQ(size, 16u);
  EXPECT_FALSE(writable);
  ASSERT_EQ(host_->get(kAudioUnitProperty_CocoaUI, view), noErr);
  EXPECT_EQ(text(view.mCocoaAUViewClass[0]), "BKF_CRN2_AUCocoaUI");
  CFStringRef path = CFURLCopyFileSystemPath(view.mCocoaAUViewBundleLocation, kCFURLPOSIXPathStyle);
  const std::string p = text(path);
  EXPECT_TRUE(p.ends_with("/crannock-au.so")) << p;
  CFRelease(path);
  CFRelease(view.mCocoaAUViewBundleLocation);
  CFRelease(view.mCocoaAUViewClass[0]);
  // Unknown properties.
  EXPECT_EQ(AudioUnitGetPropertyInfo(unit(), 4999, kAudioUnitScope_Global, 0, &size, &writable), kAudioUnitErr_InvalidProperty);
}

TEST_F(AUFileTest, MidiEventsChangeNothing) {
  ASSERT_EQ(host_->setChannels(2, 2, 44100.0), noErr);
  ASSERT_EQ(host_->initialize(), noErr);
  const std::vector<std::vector<float>> in = {tone(2048, 147.0, 0.4), tone(2048, 147.0, 0.4)};
  for (UInt32 status : {0x90u, 0x92u, 0x80u, 0xB0u, 0xE0u, 0xFFu, 0x1234u})
    EXPECT_EQ(MusicDeviceMIDIEvent(unit(), status, 60, 100, 17), noErr);
  OSStatus s;
  const auto out = host_->render(in, 256, &s);
  ASSERT_EQ(s, noErr);
  EXPECT_EQ(out, direct(44100.0f, in, 256, 2));
}

TEST(AUFile, OpenAndCloseManyTimes) {
  crntest::AUPluginFile file(CRN_AU_FILE);
  ASSERT_NE(file.entry(), nullptr) << file.error();
  for (int i = 0; i < 3; ++i) {
    AUHost a(file.entry()), b(file.entry());
    ASSERT_EQ(a.openStatus(), noErr);
    ASSERT_EQ(b.openStatus(), noErr);
    ASSERT_EQ(a.initialize(), noErr);
    OSStatus s;
    a.render({tone(1024, 100.0, 0.1), tone(1024, 100.0, 0.1)}, 512, &s);
    EXPECT_EQ(s, noErr);
    AudioUnit stale = a.unit();
    a.close();
    float v;
    EXPECT_EQ(AudioUnitGetParameter(stale, 0, kAudioUnitScope_Global, 0, &v), badComponentInstance);
    EXPECT_EQ(CloseComponent(stale), static_cast<OSErr>(badComponentInstance));
  }
  // A component with no entry cannot be opened.
  AUHost none(nullptr);
  EXPECT_NE(none.openStatus(), noErr);
  EXPECT_EQ(none.unit(), nullptr);
}

}  // namespace

// ---- The binding in process: what it sends to the Effect's record -------------------------

namespace {

struct DispatchLog {
  struct Call {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
  };
  std::vector<Call> calls;
  VstMidiEvent midi{};
  VstInt32 numEvents = -1;
  AEffectDispatcherProc original = nullptr;
};
DispatchLog* gLog = nullptr;

VstIntPtr spyDispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  if (gLog != nullptr) {
    gLog->calls.push_back({opcode, index, value, opt});
    if (opcode == effProcessEvents && ptr != nullptr) {
      auto* events = static_cast<VstEvents*>(ptr);
      gLog->numEvents = events->numEvents;
      std::memcpy(&gLog->midi, events->events[0], sizeof(VstMidiEvent));
    }
  }
  return gLog->original(e, opcode, index, value, ptr, opt);
}

class AUInProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.openStatus(), noErr);
    plug_ = static_cast<AUPlug*>(GetComponentInstanceStorage(host_.unit()));
    ASSERT_NE(plug_, nullptr);
    log_.original = plug_->aeffect->dispatcher;
    plug_->aeffect->dispatcher = spyDispatcher;
    gLog = &log_;
  }
  void TearDown() override {
    plug_->aeffect->dispatcher = log_.original;
    gLog = nullptr;
  }
  std::vector<VstInt32> opcodes() {
    std::vector<VstInt32> ops;
    for (const auto& c : log_.calls) ops.push_back(c.opcode);
    log_.calls.clear();
    return ops;
  }
  AUHost host_{reinterpret_cast<ComponentRoutine>(AUPlugEntry)};
  AUPlug* plug_ = nullptr;
  DispatchLog log_;
};

TEST_F(AUInProcessTest, ResetSuspendsSendsTheRateAndResumes) {
  ASSERT_EQ(host_.setFormat(kAudioUnitScope_Output, 2, 96000.0), noErr);
  log_.calls.clear();
  ASSERT_EQ(AudioUnitReset(host_.unit(), kAudioUnitScope_Global, 0), noErr);
  ASSERT_EQ(log_.calls.size(), 3u);
  EXPECT_EQ(log_.calls[0].opcode, effMainsChanged);
  EXPECT_EQ(log_.calls[0].value, 0);
  EXPECT_EQ(log_.calls[1].opcode, effSetSampleRate);
  EXPECT_EQ(log_.calls[1].opt, 96000.0f);
  EXPECT_EQ(log_.calls[2].opcode, effMainsChanged);
  EXPECT_EQ(log_.calls[2].value, 1);
}

TEST_F(AUInProcessTest, NoteOnReachesTheEffectAsOneVstMidiEvent) {
  ASSERT_EQ(MusicDeviceMIDIEvent(host_.unit(), 0x92, 60, 100, 17), noErr);
  ASSERT_EQ(opcodes(), std::vector<VstInt32>{effProcessEvents});
  EXPECT_EQ(log_.numEvents, 1);
  EXPECT_EQ(log_.midi.type, kVstMidiType);
  EXPECT_EQ(log_.midi.byteSize, 32);
  EXPECT_EQ(log_.midi.deltaFrames, 17);
  EXPECT_EQ(log_.midi.flags | log_.midi.noteLength | log_.midi.noteOffset, 0);
  EXPECT_EQ(static_cast<unsigned char>(log_.midi.midiData[0]), 0x92);
  EXPECT_EQ(log_.midi.midiData[1], 60);
  EXPECT_EQ(log_.midi.midiData[2], 100);
  EXPECT_EQ(log_.midi.midiData[3] | log_.midi.detune | log_.midi.noteOffVelocity | log_.midi.reserved1 |
                log_.midi.reserved2,
            0);
  // The base hands over status and channel apart.
  EXPECT_EQ(plug_->HandleMidiEvent(0x90, 2, 1, 2, 0), noErr);
  EXPECT_EQ(static_cast<unsigned char>(log_.midi.midiData[0]), 0x92);
}

TEST_F(AUInProcessTest, RefusedRequestsDoNotReachTheEffect) {
  AudioUnitParameterInfo info;
  EXPECT_EQ(plug_->GetParameterInfo(kAudioUnitScope_Global, 17, info), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(plug_->GetParameterInfo(kAudioUnitScope_Output, 0, info), kAudioUnitErr_InvalidParameter);
  EXPECT_EQ(plug_->NewFactoryPresetSet({-1, nullptr}), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(plug_->NewFactoryPresetSet({20, nullptr}), kAudioUnitErr_InvalidPropertyValue);
  EXPECT_TRUE(opcodes().empty());
  // The factory presets go through effSetProgram and tell no listener.
  EventRecorder rec(host_.unit(), 17);
  EXPECT_EQ(plug_->NewFactoryPresetSet({19, nullptr}), noErr);
  EXPECT_EQ(opcodes(), std::vector<VstInt32>{effSetProgram});
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(plug_->GetPresentPreset().presetNumber, 19);
  // Null out pointers are fine and retain nothing.
  const CFIndex refs = CFGetRetainCount(plug_->presetArray);
  EXPECT_EQ(plug_->GetPresets(nullptr), noErr);
  EXPECT_EQ(CFGetRetainCount(plug_->presetArray), refs);
  EXPECT_EQ(plug_->SupportedNumChannels(nullptr), 2u);
  EXPECT_EQ(plug_->RestoreState(nullptr), kAudioUnitErr_InvalidParameter);
}

TEST_F(AUInProcessTest, HostCallbackAnswers) {
  AEffect* fx = plug_->aeffect;
  EXPECT_EQ(VST_Callback(nullptr, audioMasterVersion, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(VST_Callback(fx, audioMasterVersion, 0, 0, nullptr, 0), 2);
  for (VstInt32 op : {VstInt32{audioMasterCurrentId}, VstInt32{audioMasterIdle}, VstInt32{audioMasterGetSampleRate}, VstInt32{audioMasterCanDo},
                      VstInt32{audioMasterUpdateDisplay}, VstInt32{9999}})
    EXPECT_EQ(VST_Callback(fx, op, 0, 0, nullptr, 0), 0) << op;
  EXPECT_EQ(VST_Callback(fx, audioMasterAutomate, 3, 0, nullptr, 0.5f), 0);
  EXPECT_EQ(fx->getParameter(fx, 3), 0.5f);
  EXPECT_EQ(plug_->Globals()->GetParameter(3), 0.5f);
  // A value the unit has not seen reaches the global element on the host's next read.
  fx->setParameter(fx, 9, 0.33f);
  float v = 0;
  ASSERT_EQ(AudioUnitGetParameter(host_.unit(), 9, kAudioUnitScope_Global, 0, &v), noErr);
  EXPECT_EQ(v, 0.33f);
  EXPECT_EQ(plug_->Globals()->GetParameter(9), 0.33f);
  for (VstInt32 bad : {-1, 17}) {
    EXPECT_EQ(VST_Callback(fx, audioMasterBeginEdit, bad, 0, nullptr, 0), 0);
    EXPECT_EQ(VST_Callback(fx, audioMasterEndEdit, bad, 0, nullptr, 0), 0);
  }
  for (int i = 0; i < 17; ++i) EXPECT_EQ(plug_->editing[i], 0);
  EXPECT_EQ(VST_Callback(fx, audioMasterBeginEdit, 16, 0, nullptr, 0), 1);
  EXPECT_EQ(plug_->editing[16], 1);
  EXPECT_EQ(VST_Callback(fx, audioMasterEndEdit, 16, 0, nullptr, 0), 1);
  EXPECT_EQ(plug_->editing[16], 0);
  // A record that is not the unit's yet (during the Effect's construction).
  AEffect loose{};
  loose.numParams = 17;
  EXPECT_EQ(VST_Callback(&loose, audioMasterBeginEdit, 3, 0, nullptr, 0), 0);
  EXPECT_EQ(VST_Callback(&loose, audioMasterVersion, 0, 0, nullptr, 0), 2);
}

TEST(AUPlugState, AddNumToDictionaryKeepsOneReference) {
  CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                       &kCFTypeDictionaryValueCallBacks);
  AddNumToDictionary(d, CFSTR("version"), -7);
  auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(d, CFSTR("version")));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(CFNumberGetType(n), kCFNumberSInt32Type);
  EXPECT_EQ(CFGetRetainCount(n), 1);
  SInt32 v = 0;
  EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt32Type, &v));
  EXPECT_EQ(v, -7);
  CFRelease(d);
}

}  // namespace

namespace {

// A host thread moves parameters, presets and the bypass while the render thread runs.
TEST(AUConcurrency, HostCallsWhileRendering) {
  AUHost host(reinterpret_cast<ComponentRoutine>(AUPlugEntry));
  ASSERT_EQ(host.openStatus(), noErr);
  ASSERT_EQ(host.initialize(), noErr);
  std::atomic<bool> done{false};
  std::thread other([&] {
    for (int i = 0; !done.load(); ++i) {
      AudioUnitSetParameter(host.unit(), static_cast<AudioUnitParameterID>(i % 17), kAudioUnitScope_Global, 0,
                            static_cast<float>(i % 100) / 100.0f, 0);
      float v;
      AudioUnitGetParameter(host.unit(), static_cast<AudioUnitParameterID>((i + 5) % 17), kAudioUnitScope_Global, 0, &v);
      const UInt32 bypass = (i / 50) % 2;
      AudioUnitSetProperty(host.unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass, 4);
    }
  });
  OSStatus s;
  const auto out = host.render({tone(44100, 220.0, 0.4), tone(44100, 220.0, 0.4)}, 256, &s);
  done = true;
  other.join();
  EXPECT_EQ(s, noErr);
  for (const auto& ch : out)
    for (float v : ch) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace

namespace {

// The property numbers as hosts and the view know them, and the unit's answers to them.
TEST_F(AUFileTest, PropertiesByTheirPublishedNumbers) {
  const struct {
    AudioUnitPropertyID id;
    UInt32 size;
    bool writable;
  } properties[] = {{5000, 8, false}, {5001, 8, true}, {31, 16, false}};
  for (const auto& p : properties) {
    UInt32 size = 0;
    Boolean writable = !p.writable;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit(), p.id, kAudioUnitScope_Global, 0, &size, &writable), noErr) << p.id;
    EXPECT_EQ(size, p.size) << p.id;
    EXPECT_EQ(static_cast<bool>(writable), p.writable) << p.id;
  }
  Effect* e = nullptr;
  UInt32 size = sizeof e;
  ASSERT_EQ(AudioUnitGetProperty(unit(), 5000, kAudioUnitScope_Global, 0, &e, &size), noErr);
  EXPECT_EQ(e, effect_);
  // The base hands the binding separate input and output buffers.
  UInt32 inPlace = 1;
  size = sizeof inPlace;
  ASSERT_EQ(AudioUnitGetProperty(unit(), kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, 0,
                                 &inPlace, &size),
            noErr);
  EXPECT_EQ(inPlace, 0u);
}

// Only the global scope's parameters are the Effect's.
TEST_F(AUFileTest, OtherScopesParametersDoNotReachTheEffect) {
  const float before = fx_->getParameter(fx_, 3);
  for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
    AudioUnitSetParameter(unit(), 3, scope, 0, 0.9f, 0);
    EXPECT_EQ(fx_->getParameter(fx_, 3), before) << scope;
  }
  ASSERT_EQ(setParameter(3, 0.9f), noErr);
  EXPECT_EQ(fx_->getParameter(fx_, 3), 0.9f);
}

}  // namespace
