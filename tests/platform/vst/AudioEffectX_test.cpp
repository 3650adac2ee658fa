// Drives a probe effect through its AEffect record as a host does: record fields, opcode
// routing, null pointers, bounded texts behind canary bytes, host callbacks, the processing
// trampolines and the close opcode's deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/vst/vst.h"
#include "tests/support/allocation.h"
#include "tests/support/locale.h"

namespace {

// What the probe saw; reset by each test's fixture.
struct Seen {
  int opens = 0, closes = 0, suspends = 0, resumes = 0, destroyed = 0, editorsDeleted = 0;
  int textCalls = 0;
  float rate = 0.0f;
  VstInt32 block = 0;
  int bypass = -1;
  std::string programName, canDoText;
  bool string2parameterNull = false;
  int processed = 0;
};
Seen seen;

struct HostCall {
  VstInt32 opcode, index;
  VstIntPtr value;
  float opt;
};
std::vector<HostCall> hostCalls;

VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                        float opt) {
  hostCalls.push_back({opcode, index, value, opt});
  if (opcode == audioMasterVersion) return 2400;
  if (opcode == audioMasterGetVendorString) {
    std::strcpy(static_cast<char*>(ptr),
                "A host vendor whose name runs well past the sixty-four characters allowed");
    return 1;
  }
  return 0;
}

const std::string kLong(100, 'x');  // longer than every text limit

class ProbeEditor : public AEffEditor {
 public:
  using AEffEditor::AEffEditor;
  ~ProbeEditor() override { ++seen.editorsDeleted; }
};

// Answers every text with 100 characters, so the bounds come from the layer alone.
class ProbeEffect : public AudioEffectX {
 public:
  explicit ProbeEffect(audioMasterCallback host) : AudioEffectX(host, 4, 3) {
    setUniqueID(fourCharCode("Prob"));
    setNumInputs(2);
    setNumOutputs(2);
    canProcessReplacing();
    setEditor(new ProbeEditor(this));
  }
  ~ProbeEffect() override { ++seen.destroyed; }

  void open() override { ++seen.opens; }
  void close() override { ++seen.closes; }
  void suspend() override { ++seen.suspends; }
  void resume() override { ++seen.resumes; }
  void setSampleRate(float r) override {
    seen.rate = r;
    AudioEffectX::setSampleRate(r);
  }
  void setBlockSize(VstInt32 b) override { seen.block = b; }
  void setProgramName(char* name) override { seen.programName = name; }
  void getProgramName(char* name) override { write(name); }
  // Index 0..2 answer; others leave the text untouched.
  void getParameterName(VstInt32 i, char* t) override { if (i >= 0 && i < 3) write(t); }
  void getParameterLabel(VstInt32 i, char* t) override { if (i >= 0 && i < 3) write(t); }
  void getParameterDisplay(VstInt32 i, char* t) override { if (i >= 0 && i < 3) write(t); }
  bool getProgramNameIndexed(VstInt32, VstInt32 i, char* t) override {
    if (i < 0 || i >= 4) return false;
    write(t);
    return true;
  }
  bool getEffectName(char* t) override { return write(t); }
  bool getVendorString(char* t) override { return write(t); }
  bool getProductString(char* t) override { return write(t); }
  bool string2parameter(VstInt32 i, char* t) override {
    if (t == nullptr) seen.string2parameterNull = true;
    return i >= 0 && i < 3;
  }
  VstInt32 canDo(char* t) override {
    seen.canDoText = t;
    return std::strcmp(t, "probe") == 0 ? kCanDoYes : kCanDoNo;
  }
  bool setBypass(bool on) override {
    seen.bypass = on ? 1 : 0;
    return true;
  }
  VstPlugCategory getPlugCategory() override { return kPlugCategEffect; }
  VstInt32 getVendorVersion() override { return 1234; }
  void processReplacing(float** in, float** out, VstInt32 n) override {
    ++seen.processed;
    for (VstInt32 i = 0; i < n; ++i) out[0][i] = in[0][i];
  }

 private:
  bool write(char* t) {
    ++seen.textCalls;
    std::memcpy(t, kLong.c_str(), kLong.size() + 1);
    return true;
  }
};

}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback host) { return new ProbeEffect(host); }

namespace {

class HostDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen{};
    hostCalls.clear();
    effect = VSTPluginMain(recordingHost);
    ASSERT_NE(effect, nullptr);
  }
  void TearDown() override {
    if (effect != nullptr) dispatch(effClose);
  }
  VstIntPtr dispatch(VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) {
    return effect->dispatcher(effect, op, index, value, ptr, opt);
  }
  AudioEffectX* object() { return static_cast<AudioEffectX*>(effect->object); }

  AEffect* effect = nullptr;
};

TEST_F(HostDrive, RecordFields) {
  EXPECT_EQ(effect->magic, fourCharCode("VstP"));
  EXPECT_EQ(effect->magic, 0x56737450);
  EXPECT_EQ(effect->uniqueID, 0x50726f62);  // 'Prob'
  EXPECT_EQ(effect->numPrograms, 4);
  EXPECT_EQ(effect->numParams, 3);
  EXPECT_EQ(effect->numInputs, 2);
  EXPECT_EQ(effect->numOutputs, 2);
  EXPECT_EQ(effect->flags, effFlagsCanReplacing | effFlagsHasEditor);
  EXPECT_NE(effect->dispatcher, nullptr);
  EXPECT_NE(effect->setParameter, nullptr);
  EXPECT_NE(effect->getParameter, nullptr);
  EXPECT_NE(effect->processReplacing, nullptr);
  EXPECT_EQ(effect->user, nullptr);
  EXPECT_TRUE(hostCalls.empty());  // construction calls no host
}

TEST_F(HostDrive, OpcodesReachTheirOperations) {
  dispatch(effOpen);
  EXPECT_EQ(seen.opens, 1);
  dispatch(effMainsChanged, 0, 0);
  dispatch(effMainsChanged, 0, 1);
  EXPECT_EQ(seen.suspends, 1);
  EXPECT_EQ(seen.resumes, 1);
  dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  EXPECT_EQ(seen.rate, 96000.0f);
  EXPECT_EQ(object()->getSampleRate(), 96000.0f);
  dispatch(effSetBlockSize, 0, 256);
  EXPECT_EQ(seen.block, 256);
  dispatch(effSetProgram, 0, 3);
  EXPECT_EQ(dispatch(effGetProgram), 3);
  EXPECT_EQ(dispatch(effGetVstVersion), 2400);
  EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategEffect);
  EXPECT_EQ(dispatch(effGetVendorVersion), 1234);
  EXPECT_EQ(dispatch(effSetBypass, 0, 1), 1);
  EXPECT_EQ(seen.bypass, 1);
  dispatch(effSetBypass, 0, 0);
  EXPECT_EQ(seen.bypass, 0);
  EXPECT_EQ(dispatch(effCanBeAutomated, 2), 1);
  EXPECT_EQ(dispatch(effCanBeAutomated, 3), 0);
  char probe[] = "probe";
  EXPECT_EQ(dispatch(effCanDo, 0, 0, probe), 1);
  char other[] = "receiveVstEvents";
  EXPECT_EQ(dispatch(effCanDo, 0, 0, other), 0);
  char text[] = "0.5";
  EXPECT_EQ(dispatch(effString2Parameter, 1, 0, text), 1);
  EXPECT_EQ(dispatch(effString2Parameter, 3, 0, text), 0);
  // Unknown and unused opcodes answer 0.
  for (VstInt32 op : {9, 16, 22, 30, 53, 70, 79, 1000, -1}) EXPECT_EQ(dispatch(op), 0) << op;
}

TEST_F(HostDrive, BadRatesAndBlockSizesAreRefused) {
  dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  for (float bad : {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(),
                    std::numeric_limits<float>::infinity()}) {
    dispatch(effSetSampleRate, 0, 0, nullptr, bad);
    EXPECT_EQ(seen.rate, 48000.0f);
  }
  dispatch(effSetBlockSize, 0, 64);
  dispatch(effSetBlockSize, 0, 0);
  dispatch(effSetBlockSize, 0, -5);
  EXPECT_EQ(seen.block, 64);
  // A program number beyond 32 bits saturates instead of wrapping onto a valid one (only a
  // 64-bit host can send one).
  if constexpr (sizeof(VstIntPtr) > 4) {
    dispatch(effSetProgram, 0, static_cast<VstIntPtr>((std::int64_t{1} << 40) + 2));
    EXPECT_NE(dispatch(effGetProgram), 2);
  }
}

TEST_F(HostDrive, NullPointersAreRefused) {
  for (VstInt32 op : {effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay,
                      effGetParamName, effEditGetRect, effEditOpen, effGetChunk, effSetChunk,
                      effProcessEvents, effGetProgramNameIndexed, effGetEffectName,
                      effGetVendorString, effGetProductString, effCanDo})
    EXPECT_EQ(dispatch(op, 0, 8, nullptr), 0) << op;
  EXPECT_EQ(seen.textCalls, 0);
  EXPECT_TRUE(seen.programName.empty());
  // A null text for string entry asks whether entry is supported and reaches the effect.
  EXPECT_EQ(dispatch(effString2Parameter, 1, 0, nullptr), 1);
  EXPECT_TRUE(seen.string2parameterNull);
  // Null record pointers in the record's own calls.
  EXPECT_EQ(effect->dispatcher(nullptr, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
  effect->setParameter(nullptr, 0, 0.5f);
  EXPECT_EQ(effect->getParameter(nullptr, 0), 0.0f);
  effect->processReplacing(nullptr, nullptr, nullptr, 16);
}

// Each text opcode writes at most n characters and a terminator into a buffer of exactly
// n + 1 bytes; canary bytes around it stay intact.
TEST_F(HostDrive, TextAnswersStayInsideTheirBuffers) {
  struct Case {
    VstInt32 op, index, n;
  };
  const Case cases[] = {{effGetProgramName, 0, 24},       {effGetParamLabel, 1, 8},
                        {effGetParamDisplay, 2, 8},       {effGetParamName, 0, 8},
                        {effGetProgramNameIndexed, 3, 24}, {effGetEffectName, 0, 32},
                        {effGetVendorString, 0, 64},      {effGetProductString, 0, 64}};
  for (const Case& c : cases) {
    std::vector<unsigned char> memory(c.n + 1 + 32, 0xcd);
    char* buffer = reinterpret_cast<char*>(memory.data() + 16);
    EXPECT_EQ(dispatch(c.op, c.index, 0, buffer), 1) << c.op;
    EXPECT_EQ(std::string(buffer), std::string(c.n, 'x')) << c.op;
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(memory[i], 0xcd) << c.op;
      EXPECT_EQ(memory[16 + c.n + 1 + i], 0xcd) << c.op;
    }
  }
}

TEST_F(HostDrive, UnansweredTextsLeaveTheBufferUntouched) {
  for (auto [op, index] : {std::pair{effGetParamName, 3}, {effGetParamLabel, -1},
                           {effGetParamDisplay, 99}, {effGetProgramNameIndexed, 4}}) {
    char buffer[32];
    std::memset(buffer, 'q', sizeof buffer);
    EXPECT_EQ(dispatch(op, index, 0, buffer), 0) << op;
    for (char ch : buffer) EXPECT_EQ(ch, 'q') << op;
  }
}

TEST_F(HostDrive, HostInputTextsAreBoundedAndTerminated) {
  std::vector<char> unterminated(1000, 'n');  // a host string without a terminator
  dispatch(effSetProgramName, 0, 0, unterminated.data());
  EXPECT_EQ(seen.programName, std::string(255, 'n'));
  dispatch(effCanDo, 0, 0, unterminated.data());
  EXPECT_EQ(seen.canDoText.size(), 255u);
}

TEST_F(HostDrive, HostCallbacks) {
  object()->setParameterAutomated(2, 0.25f);
  object()->beginEdit(1);
  object()->endEdit(1);
  EXPECT_EQ(object()->getMasterVersion(), 2400);
  ASSERT_EQ(hostCalls.size(), 4u);
  EXPECT_EQ(hostCalls[0].opcode, audioMasterAutomate);
  EXPECT_EQ(hostCalls[0].index, 2);
  EXPECT_EQ(hostCalls[0].opt, 0.25f);
  EXPECT_EQ(hostCalls[1].opcode, audioMasterBeginEdit);
  EXPECT_EQ(hostCalls[1].index, 1);
  EXPECT_EQ(hostCalls[2].opcode, audioMasterEndEdit);
  EXPECT_EQ(hostCalls[3].opcode, audioMasterVersion);
  // A host that writes past the vendor-text limit is cut to 64 characters.
  char vendor[65 + 8];
  std::memset(vendor, 'q', sizeof vendor);
  EXPECT_TRUE(object()->getHostVendorString(vendor));
  EXPECT_EQ(std::strlen(vendor), 64u);
  EXPECT_EQ(vendor[65], 'q');
}

TEST(HostlessEffect, WorksWithoutAHostCallback) {
  seen = Seen{};
  AEffect* effect = VSTPluginMain(nullptr);
  ASSERT_NE(effect, nullptr);
  auto* object = static_cast<AudioEffectX*>(effect->object);
  object->setParameterAutomated(0, 1.0f);
  EXPECT_FALSE(object->beginEdit(0));
  EXPECT_EQ(object->getMasterVersion(), 1);
  char vendor[65];
  EXPECT_FALSE(object->getHostVendorString(vendor));
  EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
  EXPECT_EQ(seen.destroyed, 1);
}

TEST_F(HostDrive, ProcessTrampolineGuardsBuffers) {
  float in[2][8], out[2][8];
  for (int i = 0; i < 8; ++i) in[0][i] = in[1][i] = 1.0f + i;
  float* ins[2] = {in[0], in[1]};
  float* outs[2] = {out[0], out[1]};
  auto fill = [&] { std::memset(out, 0x7f, sizeof out); };

  fill();
  {
    crntest::AllocationScope scope;
    effect->processReplacing(effect, ins, outs, 8);
    EXPECT_EQ(scope.count(), 0u);
  }
  EXPECT_EQ(seen.processed, 1);
  EXPECT_EQ(out[0][7], 8.0f);

  // No frames, or nowhere to write: the effect is not called.
  fill();
  effect->processReplacing(effect, ins, outs, 0);
  effect->processReplacing(effect, ins, outs, -3);
  effect->processReplacing(effect, ins, nullptr, 8);
  float* noOut[2] = {nullptr, out[1]};
  effect->processReplacing(effect, ins, noOut, 8);
  EXPECT_EQ(seen.processed, 1);
  for (int i = 0; i < 8; ++i) EXPECT_NE(out[1][i], 0.0f);

  // No input: silence on every output that exists.
  effect->processReplacing(effect, nullptr, outs, 8);
  float* noIn[2] = {nullptr, in[1]};
  fill();
  effect->processReplacing(effect, noIn, outs, 8);
  EXPECT_EQ(seen.processed, 1);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[c][i], 0.0f);
}

TEST_F(HostDrive, CloseDeletesEffectAndEditor) {
  EXPECT_EQ(dispatch(effClose), 1);
  effect = nullptr;
  EXPECT_EQ(seen.closes, 1);
  EXPECT_EQ(seen.destroyed, 1);
  EXPECT_EQ(seen.editorsDeleted, 1);
}

TEST(Float2String, FitsTheFieldInAnyLocale) {
  struct Case {
    float value;
    int maxLen;
    const char* text;
  };
  const Case cases[] = {{0.0f, 8, "0.00"},         {55.5f, 8, "55.50"},
                        {100.0f, 8, "100.00"},     {-3.25f, 8, "-3.25"},
                        {12345.678f, 8, "12345.68"}, {123456.7f, 8, "123456.7"},
                        {1234567.0f, 8, "1234567"}, {123456789.0f, 8, "Huge"},
                        {99.999f, 4, "100"},       {std::nanf(""), 8, "NaN"},
                        {-INFINITY, 8, "-Inf"},    {55.5f, 2, "56"}, {555.5f, 2, "Hu"}};
  auto check = [&] {
    for (const Case& c : cases) {
      char buffer[16];
      std::memset(buffer, 'q', sizeof buffer);
      AudioEffect::float2string(c.value, buffer, c.maxLen);
      EXPECT_STREQ(buffer, c.text) << c.value;
      EXPECT_EQ(buffer[c.maxLen + 1], 'q');
    }
  };
  check();
  crntest::DecimalCommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale available";
  check();
}

TEST(CopyText, BoundsAndNulls) {
  char buffer[6];
  std::memset(buffer, 'q', sizeof buffer);
  AudioEffect::copyText(buffer, "Presence", 4);
  EXPECT_STREQ(buffer, "Pres");
  EXPECT_EQ(buffer[5], 'q');
  AudioEffect::copyText(buffer, nullptr, 4);
  EXPECT_STREQ(buffer, "");
  AudioEffect::copyText(nullptr, "x", 4);
}

}  // namespace
