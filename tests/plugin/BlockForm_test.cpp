// processReplacing runs the engine's block form; a host's block must give the samples the
// per-sample path gives (Effect::Output, one call per sample), with settings, programs, rate
// and bypass changed between blocks. Also: nothing allocates, and changes from a second thread
// during processing are safe (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "plugin/Effect.h"
#include "tests/support/allocation.h"

namespace {

// A plucked note every 0.2 s with a noisy attack, and a quieter copy for the second input.
std::vector<float> plucks(int n, double fs, double scale) {
  std::vector<float> x(n);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int i = 0; i < n; ++i) {
    const int k = static_cast<int>(i / (0.2 * fs));
    const double t = i / fs - 0.2 * k, f = 82.4 * (1 + k % 5);
    double v = 0.0;
    for (int h = 1; h <= 5; ++h) v += std::exp(-4.0 * h * t) * std::sin(2 * M_PI * f * h * t) / h;
    x[i] = static_cast<float>(scale * (0.4 * v + 0.05 * std::exp(-300.0 * t) * noise(rng)));
  }
  return x;
}

// A host action before frame `at`.
struct Event {
  double at;  // fraction of the run
  int kind;
};
enum { kEffects, kKnobs, kModel, kProgram, kRate, kSwap, kOff, kOn, kBypass, kActive };

void apply(Effect& fx, int program, int kind, int index) {
  const float mod = program % 2 ? 1.0f : 0.0f, delay = (program / 2) % 2 ? 1.0f : 0.0f;
  switch (kind) {
    case kEffects:
    case kOn:
      fx.setParameter(kParamMod, mod);
      fx.setParameter(kParamDelay, delay);
      fx.setParameter(kParamGate, program % 3 ? 0.0f : 0.45f);
      break;
    case kKnobs:
      for (int q : {kParamGain, kParamVolume, kParamBass, kParamMids, kParamTreble,
                    kParamPresence, kParamDepth, kParamSpeed, kParamLevel, kParamTime})
        fx.setParameter(q, static_cast<float>(std::fmod(0.137 * (q + 1) * (index + program + 1), 1.0)));
      break;
    case kModel:
      fx.setParameter(kParamStyle, (program % 3) / 2.0f);
      fx.setParameter(kParamChannel, ((program + 1) % 3) / 2.0f);
      fx.setParameter(kParamCabinet, static_cast<float>((program * 5 % 22) / 21.0));
      break;
    case kProgram:
      fx.setProgram((program + 7) % kNumPrograms);
      break;
    case kRate:
      fx.setSampleRate(fx.getSampleRate() == 44100.0f ? 48000.0f : 44100.0f);
      break;
    case kSwap:
      fx.setParameter(kParamMod, 1.0f - mod);
      fx.setParameter(kParamDelay, 1.0f - delay);
      break;
    case kOff:
      fx.setParameter(kParamMod, 0.5f);
      fx.setParameter(kParamDelay, 0.5f);
      fx.setParameter(kParamGate, 0.0f);
      break;
    case kBypass:
    case kActive:
      fx.setBypass(kind == kBypass);
      break;
    default:
      break;
  }
}

constexpr Event kEvents[] = {{0.10, kEffects}, {0.20, kKnobs},  {0.30, kModel}, {0.36, kBypass},
                             {0.40, kActive},  {0.45, kProgram}, {0.52, kRate},  {0.60, kSwap},
                             {0.68, kKnobs},   {0.74, kOff},    {0.77, kOn},    {0.90, kOff}};

// Frames of program p from a fresh Effect: per sample through Output (blockLength 0) or through
// processReplacing in blocks of random length up to blockLength, both with the same events.
std::vector<float> render(int program, int blockLength, unsigned seed) {
  const int frames = 40000;
  const std::vector<float> in0 = plucks(frames, 44100.0, 1.0), in1 = plucks(frames, 44100.0, 0.3);
  auto fx = std::make_unique<Effect>(nullptr);
  fx->setSampleRate(44100.0f);
  fx->setProgram(program);
  std::vector<float> out(2 * frames);
  std::vector<float> l(frames), r(frames);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> length(1, std::max(blockLength, 1));
  std::size_t next = 0;
  for (int at = 0; at < frames;) {
    while (next < std::size(kEvents) && at >= kEvents[next].at * frames) {
      apply(*fx, program, kEvents[next].kind, static_cast<int>(next));
      ++next;
    }
    int m = blockLength == 0 ? 1 : std::min(length(rng), frames - at);
    if (next < std::size(kEvents))
      m = std::min(m, std::max(1, static_cast<int>(std::ceil(kEvents[next].at * frames)) - at));
    if (blockLength == 0) {
      const float sum = in0[at] + in1[at];
      const StereoSample y = fx->active ? fx->Output(static_cast<double>(sum)) : StereoSample(sum);
      l[at] = static_cast<float>(y.left);
      r[at] = static_cast<float>(y.right);
    } else {
      float* ins[2] = {const_cast<float*>(&in0[at]), const_cast<float*>(&in1[at])};
      float* outs[2] = {&l[at], &r[at]};
      fx->processReplacing(ins, outs, m);
    }
    at += m;
  }
  for (int i = 0; i < frames; ++i) {
    out[2 * i] = l[i];
    out[2 * i + 1] = r[i];
  }
  return out;
}

class EffectBlockForm : public ::testing::TestWithParam<int> {};

TEST_P(EffectBlockForm, HostBlocksGiveThePerSampleOutput) {
  const int program = GetParam();
  const std::vector<float> reference = render(program, 0, 0);
  for (int longest : {300, 5000}) {
    const std::vector<float> blocks = render(program, longest, 11 + program);
    ASSERT_EQ(reference.size(), blocks.size());
    for (std::size_t i = 0; i < reference.size(); ++i)
      if (std::memcmp(&reference[i], &blocks[i], sizeof(float)) != 0) {
        ADD_FAILURE() << "blocks up to " << longest << ": frame " << i / 2
                      << (i % 2 ? " right: " : " left: ") << reference[i] << " per sample, "
                      << blocks[i] << " in blocks";
        break;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, EffectBlockForm, ::testing::Range(0, kNumPrograms));

TEST(EffectBlockFormAudioPath, ProcessReplacingAllocatesNothing) {
  auto fx = std::make_unique<Effect>(nullptr);
  fx->setProgram(3);
  fx->setParameter(kParamMod, 0.0f);
  fx->setParameter(kParamDelay, 1.0f);
  fx->setParameter(kParamGate, 0.5f);
  const std::vector<float> x = plucks(30000, 44100.0, 1.0);
  std::vector<float> l(x.size()), r(x.size());
  crntest::AllocationScope scope;
  int at = 0;
  for (int m : {1, 64, 63, 65, 300, 17, 4096, 1, 256, 8192}) {
    float* ins[2] = {const_cast<float*>(&x[at]), const_cast<float*>(&x[at])};
    float* outs[2] = {&l[at], &r[at]};
    fx->processReplacing(ins, outs, m);
    at += m;
  }
  EXPECT_EQ(scope.count(), 0u);
}

// Settings, programs, cabinets and the rate change from a second thread while the audio thread
// runs blocks: the output stays finite (and ThreadSanitizer sees no race).
TEST(EffectBlockFormThreads, ChangesFromAnotherThreadDuringProcessing) {
  auto fx = std::make_unique<Effect>(nullptr);
  const std::vector<float> x = plucks(4096, 44100.0, 1.0);
  std::vector<float> l(4096), r(4096);
  std::atomic<bool> done{false};
  std::thread other([&] {
    for (int k = 0; !done.load(); ++k) {
      fx->setParameter(k % kNumParams, static_cast<float>((k * 37 % 101) / 100.0));
      if (k % 50 == 0) fx->setProgram(k / 50 % kNumPrograms);
      if (k % 200 == 0) fx->setSampleRate(k % 400 ? 48000.0f : 44100.0f);
      if (k % 30 == 0) fx->setBypass(k % 60 == 0);
      std::this_thread::yield();
    }
  });
  bool finite = true;
  for (int k = 0; k < 150; ++k) {
    const int m = 1 + (k * 97) % 1024;
    float* ins[2] = {const_cast<float*>(x.data()), const_cast<float*>(x.data())};
    float* outs[2] = {l.data(), r.data()};
    fx->processReplacing(ins, outs, m);
    for (int i = 0; i < m; ++i) finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
  }
  done = true;
  other.join();
  EXPECT_TRUE(finite);
}

}  // namespace
