// The two plug-in files, loaded through VSTPluginMain with dlopen and driven through the AEffect
// record as a host drives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst/AEffect.h"
#include "tests/support/locale.h"
#include "tests/support/plugin_host.h"

namespace {

struct Flavour {
  const char* path;
  bool bypass;  // carries out the host's bypass itself
};

void PrintTo(const Flavour& f, std::ostream* os) { *os << f.path; }

const Flavour kFlavours[] = {
#ifdef CRN_AU_FILE
    {CRN_AU_FILE, true},
#endif
    {CRN_VST_FILE, false}};

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

class PluginFileTest : public ::testing::TestWithParam<Flavour> {
 protected:
  void SetUp() override {
    file_ = std::make_unique<crntest::PluginFile>(GetParam().path);
    ASSERT_TRUE(file_->loaded()) << file_->error();
    fx_ = file_->instantiate(hostCallback);
    ASSERT_NE(fx_, nullptr);
    dispatch(effOpen);
  }
  VstIntPtr dispatch(VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) {
    return fx_->dispatcher(fx_, op, index, value, ptr, opt);
  }
  std::string text(VstInt32 op, VstInt32 index, int n) { return crntest::guardedText(fx_, op, index, n); }
  // Runs n samples of the input through processReplacing in blocks of `block`.
  std::vector<float> render(const std::vector<float>& in, int block, bool secondIn = true,
                            bool secondOut = true, std::vector<float>* right = nullptr) {
    std::vector<float> outL(in.size(), -7.0f), outR(in.size(), -7.0f), in2(in.size(), 0.0f);
    for (std::size_t at = 0; at < in.size(); at += block) {
      const int n = static_cast<int>(std::min<std::size_t>(block, in.size() - at));
      float* ins[2] = {const_cast<float*>(in.data() + at), secondIn ? in2.data() + at : nullptr};
      float* outs[2] = {outL.data() + at, secondOut ? outR.data() + at : nullptr};
      fx_->processReplacing(fx_, ins, outs, n);
    }
    if (right) *right = outR;
    return outL;
  }

  std::unique_ptr<crntest::PluginFile> file_;
  AEffect* fx_ = nullptr;
};

std::vector<float> tone(std::size_t n, double f = 220.0, double amp = 0.5) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amp * std::sin(2 * M_PI * f * i / 44100.0));
  return x;
}

}  // namespace

TEST_P(PluginFileTest, RecordFields) {
  EXPECT_EQ(fx_->magic, kEffectMagic);
  EXPECT_EQ(fx_->numParams, 17);
  EXPECT_EQ(fx_->numPrograms, 20);
  EXPECT_EQ(fx_->numInputs, 2);
  EXPECT_EQ(fx_->numOutputs, 2);
  EXPECT_EQ(fx_->uniqueID, fourCharCode("BKF2"));
  EXPECT_EQ(fx_->uniqueID, ('B' << 24) | ('K' << 16) | ('F' << 8) | '2');
  EXPECT_TRUE(fx_->flags & effFlagsCanReplacing);
  EXPECT_TRUE(fx_->flags & effFlagsCanMono);
  EXPECT_FALSE(fx_->flags & effFlagsProgramChunks);
  EXPECT_TRUE(fx_->flags & effFlagsHasEditor);
  EXPECT_NE(fx_->processReplacing, nullptr);
  EXPECT_NE(fx_->setParameter, nullptr);
  EXPECT_NE(fx_->getParameter, nullptr);
}

TEST_P(PluginFileTest, EditorOpensIdlesAndClosesThroughTheDispatcher) {
  ERect* r = nullptr;
  ASSERT_EQ(dispatch(effEditGetRect, 0, 0, &r), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->top, 0);
  EXPECT_EQ(r->left, 0);
  EXPECT_EQ(r->bottom, 182);
  EXPECT_EQ(r->right, 591);
  // A parent that is no window of any display leaves the editor offscreen.
  int parent = 0;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(dispatch(effEditOpen, 0, 0, &parent), 1);
    for (int i = 0; i < 3; ++i) dispatch(effEditIdle);
    fx_->setParameter(fx_, 3, 0.25f);
    dispatch(effEditIdle);
    dispatch(effEditClose);
    dispatch(effEditClose);
    dispatch(effEditIdle);
  }
  EXPECT_FLOAT_EQ(fx_->getParameter(fx_, 3), 0.25f);
}

TEST_P(PluginFileTest, IdentityAndCapabilities) {
  EXPECT_EQ(text(effGetEffectName, 0, 32), "Crannock II");
  EXPECT_EQ(text(effGetVendorString, 0, 64), "Pemberrow");
  EXPECT_EQ(text(effGetProductString, 0, 64), "Brackenfold CRNII");
  EXPECT_EQ(dispatch(effGetVendorVersion), 1000);
  EXPECT_EQ(dispatch(effGetPlugCategory), 1);
  EXPECT_EQ(dispatch(effGetVstVersion), 2400);
  const char* yes[] = {"plugAsChannelInsert", "plugAsSend", "1in1out", "1in2out", "2in1out", "2in2out", "bypass"};
  for (const char* c : yes) EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>(c)), 1) << c;
  const char* no[] = {"receiveVstEvents", "Bypass", "bypass ", "", "2in2outX"};
  for (const char* c : no) EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>(c)), 0) << c;
  crntest::sendNullPointers(fx_);
}

TEST_P(PluginFileTest, ProgramsAndNames) {
  EXPECT_EQ(dispatch(effGetProgram), 10);
  EXPECT_EQ(text(effGetProgramName, 0, 24), "DC / AC");
  EXPECT_FLOAT_EQ(fx_->getParameter(fx_, 16), 0.0476f);
  EXPECT_EQ(text(effGetProgramNameIndexed, 0, 24), "Twin Room");
  EXPECT_EQ(text(effGetProgramNameIndexed, 15, 24), "Supercharged Lead");
  EXPECT_EQ(text(effGetProgramNameIndexed, 19, 24), "Brackenfold Stack");
  VstIntPtr r = 1;
  crntest::guardedText(fx_, effGetProgramNameIndexed, 20, 24, 0, &r);
  EXPECT_EQ(r, 0);
  dispatch(effSetProgram, 0, 3);
  EXPECT_EQ(dispatch(effGetProgram), 3);
  EXPECT_EQ(text(effGetProgramName, 0, 24), "Jazzy Chorus");
  dispatch(effSetProgram, 0, 20);
  dispatch(effSetProgram, 0, -1);
  EXPECT_EQ(dispatch(effGetProgram), 3);
  char longName[] = "A program name of thirty chars";
  dispatch(effSetProgramName, 0, 0, longName);
  EXPECT_EQ(text(effGetProgramName, 0, 24), "A program name of thirt");
  EXPECT_EQ(text(effGetParamName, 8, 8), "Presence");
  EXPECT_EQ(text(effGetParamName, 0, 8), "Style");
  EXPECT_EQ(text(effGetParamLabel, 4, 8), "");
  EXPECT_EQ(text(effGetParamName, 17, 8), "");
}

TEST_P(PluginFileTest, DisplaysAndStringEntry) {
  struct Case {
    int index;
    float value;
    const char* display;
  };
  const Case cases[] = {
      {16, 0.0476f, "AUTO-MAT"}, {16, 0.9524f, "Brackenf"}, {16, 1.0f, "Brackenf"}, {16, 0.0f, "OFF"},
      {10, 0.2f, "Chorus"},      {10, 0.5f, "Off"},         {10, 0.8f, "Tremolo"},  {13, 0.2f, "Reverb"},
      {13, 0.8f, "Delay"},       {0, 0.5f, "British"},      {1, 1.0f, "Lead"},      {2, 1.0f, "Type II"},
  };
  for (const Case& c : cases) {
    fx_->setParameter(fx_, c.index, c.value);
    EXPECT_EQ(text(effGetParamDisplay, c.index, 8), c.display) << c.index << " " << c.value;
  }
  fx_->setParameter(fx_, 3, 0.5f);
  const std::string gain = text(effGetParamDisplay, 3, 8);
  EXPECT_NEAR(std::stod(gain), 50.0, 0.01) << gain;

  struct Entry {
    int index;
    const char* text;
    VstIntPtr result;
    float stored;
  };
  const Entry entries[] = {{4, "1.7", 1, 1.0f},  {4, "abc", 1, 0.0f},  {4, "0.25", 1, 0.25f},
                           {4, "nan", 1, 0.0f},  {4, "-3", 1, 0.0f},   {4, "", 1, 0.0f},
                           {17, "0.5", 0, 0.0f}, {-1, "0.5", 0, 0.0f}};
  for (const Entry& e : entries) {
    EXPECT_EQ(dispatch(effString2Parameter, e.index, 0, const_cast<char*>(e.text)), e.result) << e.text;
    if (e.result) {
      EXPECT_EQ(fx_->getParameter(fx_, e.index), e.stored) << e.text;
    }
  }
  std::string overlong(5000, '7');
  overlong.insert(0, "0.");
  EXPECT_EQ(dispatch(effString2Parameter, 4, 0, overlong.data()), 1);
  EXPECT_NEAR(fx_->getParameter(fx_, 4), 0.7777777f, 1e-6);

  // Under a locale with decimal commas the texts and the parsing stay the same.
  crntest::DecimalCommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale";
  EXPECT_EQ(text(effGetParamDisplay, 3, 8), gain);
  EXPECT_EQ(dispatch(effString2Parameter, 5, 0, const_cast<char*>("0.5")), 1);
  EXPECT_EQ(fx_->getParameter(fx_, 5), 0.5f);
}

TEST_P(PluginFileTest, StartupSilenceThenProgramTenFadesIn) {
  const std::vector<float> in = tone(44100);
  std::vector<float> right;
  const std::vector<float> out = render(in, 256, true, true, &right);
  for (int i = 0; i < 441; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  double energy = 0;
  for (std::size_t i = 4410; i < out.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out[i]));
    energy += out[i] * out[i];
  }
  EXPECT_GT(energy / (out.size() - 4410), 1e-6);
}

TEST_P(PluginFileTest, MissingSecondChannelsAndEmptyBlocks) {
  const std::vector<float> in = tone(2048);
  std::vector<float> right;
  render(in, 64, false, false, &right);
  for (float v : right) ASSERT_EQ(v, -7.0f);  // never written
  float sample = 0.25f, outL = -7.0f;
  float* ins[2] = {&sample, nullptr};
  float* outs[2] = {&outL, nullptr};
  fx_->processReplacing(fx_, ins, outs, 0);
  EXPECT_EQ(outL, -7.0f);
  fx_->processReplacing(fx_, ins, outs, -5);
  EXPECT_EQ(outL, -7.0f);
}

TEST_P(PluginFileTest, HostBypass) {
  const std::vector<float> in = tone(4096, 330.0, 0.3);
  render(in, 128);  // past the start-up silence
  EXPECT_EQ(dispatch(effSetBypass, 0, 1), GetParam().bypass ? 1 : 0);
  std::vector<float> right;
  const std::vector<float> out = render(in, 128, true, true, &right);
  if (GetParam().bypass) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(out[i], in[i]);  // the second input is silent: the sum is the input itself
      ASSERT_EQ(right[i], in[i]);
    }
  } else {
    bool differs = false;
    for (std::size_t i = 0; i < in.size(); ++i) differs = differs || out[i] != in[i];
    EXPECT_TRUE(differs);  // this flavour always runs the engine
  }
  dispatch(effSetBypass, 0, 0);
  const std::vector<float> after = render(in, 128);
  bool differs = false;
  for (std::size_t i = 0; i < in.size(); ++i) differs = differs || after[i] != in[i];
  EXPECT_TRUE(differs);
}

TEST_P(PluginFileTest, BadValuesFromTheHost) {
  const float bad[] = {NAN, INFINITY, -INFINITY, -1.0f, 2.0f, 1e30f};
  for (float v : bad)
    for (int i = -2; i < 20; ++i) fx_->setParameter(fx_, i, v);
  for (int i = 0; i < 17; ++i) text(effGetParamDisplay, i, 8);
  for (VstIntPtr p : {VstIntPtr(-1), VstIntPtr(20), VstIntPtr(1) << 40, -(VstIntPtr(1) << 40)}) dispatch(effSetProgram, 0, p);
  dispatch(effSetSampleRate, 0, 0, nullptr, NAN);
  dispatch(effSetSampleRate, 0, 0, nullptr, -48000.0f);
  dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  const std::vector<float> out = render(tone(20000), 512);
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
}

TEST_P(PluginFileTest, SampleRateAndResumeAsAHostSendsThem) {
  dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  dispatch(effSetBlockSize, 0, 512);
  dispatch(effMainsChanged, 0, 0);
  dispatch(effMainsChanged, 0, 1);
  const std::vector<float> out = render(tone(48000), 512);
  for (int i = 0; i < 480; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  double energy = 0;
  for (std::size_t i = 4800; i < out.size(); ++i) energy += out[i] * out[i];
  EXPECT_GT(energy, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(BothFlavours, PluginFileTest, ::testing::ValuesIn(kFlavours),
                         [](const ::testing::TestParamInfo<Flavour>& info) {
                           return std::string(info.param.bypass ? "WithBypass" : "WithoutBypass");
                         });
