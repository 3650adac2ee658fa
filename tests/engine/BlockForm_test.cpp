// The block forms against the per-sample forms they stand for: the same input, the same changes
// at the same samples, host-like random block lengths, and every output sample equal to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "tests/support/allocation.h"
#include "tests/support/engine_seam.h"

namespace {

constexpr double kFs = 44100.0;

// A plucked note every 0.25 s: decaying harmonics of 82..330 Hz with a noisy attack.
std::vector<double> plucks(int n, double fs) {
  std::vector<double> x(n);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const double notes[] = {82.4, 110.0, 146.8, 196.0, 246.9, 329.6};
  for (int i = 0; i < n; ++i) {
    const int k = static_cast<int>(i / (0.25 * fs));
    const double t = i / fs - 0.25 * k, f = notes[k % 6];
    double v = 0.0;
    for (int h = 1; h <= 6; ++h) v += std::exp(-3.0 * h * t) * std::sin(2 * M_PI * f * h * t) / h;
    x[i] = 0.3 * v + 0.05 * std::exp(-200.0 * t) * noise(rng);
  }
  return x;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A change applied to both engines before sample `at`.
struct Change {
  int at;
  std::function<void(CrannockII&)> apply;
};

// Runs `a` per sample and `b` in random blocks (cut at every change) and compares all samples.
void expectSameAsPerSample(CrannockII& a, CrannockII& b, const std::vector<double>& x,
                           const std::vector<Change>& changes, unsigned seed) {
  const int n = static_cast<int>(x.size());
  std::vector<double> al(n), ar(n), bl(n), br(n);
  std::size_t next = 0;
  for (int i = 0; i < n; ++i) {
    while (next < changes.size() && changes[next].at == i) changes[next++].apply(a);
    const StereoSample y = a.Output(x[i]);
    al[i] = y.left;
    ar[i] = y.right;
  }
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> length(1, 300);
  next = 0;
  for (int i = 0; i < n;) {
    while (next < changes.size() && changes[next].at == i) changes[next++].apply(b);
    int m = std::min(length(rng), n - i);
    if (next < changes.size()) m = std::min(m, changes[next].at - i);
    b.process(&x[i], &bl[i], &br[i], m);
    i += m;
  }
  for (int i = 0; i < n; ++i) {
    if (!sameBits(al[i], bl[i]) || !sameBits(ar[i], br[i])) {
      ADD_FAILURE() << "sample " << i << ": per sample (" << al[i] << ", " << ar[i]
                    << "), block (" << bl[i] << ", " << br[i] << ")";
      return;
    }
  }
}

// Amp model m's style, channel and type knobs.
void selectModel(CrannockII& e, int m) {
  e.SetParameter(kParamStyle, ((m - 1) / 6) / 2.0);
  e.SetParameter(kParamChannel, (((m - 1) % 6) / 2) / 2.0);
  e.SetParameter(kParamType, (m - 1) % 2);
}

class EngineBlockForm : public ::testing::TestWithParam<int> {};

// Every amp model with the cabinet, each modulation and delay effect and the gate on, knobs
// moving, effects switched off and back on after their fade, cabinet and model changes.
TEST_P(EngineBlockForm, EqualsPerSampleOutput) {
  const int m = GetParam();
  auto a = std::make_unique<CrannockII>(), b = std::make_unique<CrannockII>();
  const std::vector<double> x = plucks(static_cast<int>(1.6 * kFs), kFs);
  const double mod = m % 2 ? 1.0 : 0.0, delay = (m / 2) % 2 ? 1.0 : 0.0;
  for (CrannockII* e : {a.get(), b.get()}) {
    e->SetFs(static_cast<float>(kFs));
    selectModel(*e, m);
    e->SetParameter(kParamGain, 0.7);
    e->SetParameter(kParamCabinet, 1.0 / 21.0);  // matched to the model
    e->SetParameter(kParamMod, mod);
    e->SetParameter(kParamDelay, delay);
    e->SetParameter(kParamGate, m % 3 ? 0.0 : 0.4);
    e->SetParameter(kParamDepth, 0.8);
  }
  auto knobs = [](double v) {
    return [v](CrannockII& e) {
      for (int k : {kParamGain, kParamBass, kParamMids, kParamTreble, kParamPresence,
                    kParamSpeed, kParamLevel, kParamTime, kParamVolume})
        e.SetParameter(k, std::fmod(v * (k + 3), 1.0));
    };
  };
  auto effects = [](double modValue, double delayValue, double gateValue) {
    return [=](CrannockII& e) {
      e.SetParameter(kParamMod, modValue);
      e.SetParameter(kParamDelay, delayValue);
      e.SetParameter(kParamGate, gateValue);
    };
  };
  const std::vector<Change> changes = {
      {9000, knobs(0.37)},
      {20000, effects(0.5, 0.5, 0.0)},          // off: each fade ends inside a block
      {21500, effects(mod, delay, 0.4)},        // back on, 31 ms later
      {30000, [](CrannockII& e) { e.SetParameter(kParamCabinet, 9.0 / 21.0); }},
      {36001, [m](CrannockII& e) { selectModel(e, m % 18 + 1); }},
      {45000, effects(mod, 1.0 - delay, 0.0)},
      {52000, knobs(0.61)},
      {58000, [](CrannockII& e) { e.SetFs(48000.0f); }},
      {61000, effects(1.0 - mod, delay, 0.4)},  // the other modulation, after the rate change
      {64000, knobs(0.83)},
      {70000, effects(0.5, 0.5, 0.0)},
  };
  expectSameAsPerSample(*a, *b, x, changes, 100 + m);
}

INSTANTIATE_TEST_SUITE_P(Models, EngineBlockForm, ::testing::Range(1, 19));

// One stage in a transition at a time, so that each stage's own answer decides alone: a
// switch-off ramp (then on again, where the state the stage stopped with shows), a change posted
// during a crossfade or a glide (taken at the sample the fade ends). The modulation and delay
// switches are off unless a case needs them. The gate's cases play the input 40 dB down, where
// its gain moves between its thresholds.
TEST(EngineBlockForm, EachStageAnswersForItsOwnTransition) {
  using Step = std::function<void(CrannockII&)>;
  auto set = [](std::vector<std::pair<int, double>> knobs) {
    return [knobs](CrannockII& e) {
      for (const auto& [index, v] : knobs) e.SetParameter(index, v);
    };
  };
  auto tone = [](double v) {
    return [v](CrannockII& e) {
      for (int k : {kParamBass, kParamMids, kParamTreble, kParamPresence})
        e.SetParameter(k, std::fmod(v * (k - 2), 1.0));
    };
  };
  struct Case {
    const char* name;
    int model;
    Step setup;
    Step first, second;  // at samples 8000 and `later`
    int later;
    double level = 1.0;  // of the input
  };
  constexpr double kOff = 0.5, kTremolo = 1.0, kReverb = 0.0;
  const double position9 = 8.0 / 21.0, position14 = 13.0 / 21.0;
  const Case cases[] = {
      {"gate off, then on", 9, set({{kParamGate, 0.6}}), set({{kParamGate, 0.0}}),
       set({{kParamGate, 0.6}}), 9500, 0.01},
      {"gate threshold moved during its crossfade", 9, set({{kParamGate, 0.6}}),
       set({{kParamGate, 0.7}}), set({{kParamGate, 0.5}}), 8600, 0.01},
      {"tremolo off, then on", 9, set({{kParamMod, kTremolo}}), set({{kParamMod, kOff}}),
       set({{kParamMod, kTremolo}}), 9500},
      {"reverb off, then on", 9, set({{kParamDelay, kReverb}}), set({{kParamDelay, kOff}}),
       set({{kParamDelay, kReverb}}), 9500},
      {"reverb level moved during its glide", 9, set({{kParamDelay, kReverb}}),
       set({{kParamLevel, 0.2}}), set({{kParamLevel, 0.9}}), 8500},
      {"vox stack", 3, tone(0.3), tone(0.7), tone(0.45), 8600},
      {"peavey stack", 5, tone(0.3), tone(0.7), tone(0.45), 8600},
      {"marshall stack", 7, tone(0.3), tone(0.7), tone(0.45), 8600},
      {"matchless stack", 13, tone(0.3), tone(0.7), tone(0.45), 8600},
      {"jmp1 controls", 14, tone(0.3), tone(0.7), tone(0.45), 8600},
      {"boogie stack", 15, tone(0.3), tone(0.7), tone(0.45), 8600},
      {"jmp1 controls after the lead stack", 17, tone(0.3), tone(0.7), tone(0.45), 8600},
      {"jmp1 presence band alone", 18, tone(0.3), set({{kParamPresence, 0.7}}),
       set({{kParamPresence, 0.2}}), 8600},
      {"cabinet filters", 9, set({{kParamCabinet, position9}}),
       set({{kParamCabinet, position14}}), set({{kParamCabinet, position9}}), 8600},
  };
  const std::vector<double> plucked = plucks(16000, kFs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x = plucked;
    for (double& v : x) v *= c.level;
    auto a = std::make_unique<CrannockII>(), b = std::make_unique<CrannockII>();
    for (CrannockII* e : {a.get(), b.get()}) {
      selectModel(*e, c.model);
      e->SetParameter(kParamGain, 0.7);
      e->SetParameter(kParamMod, kOff);
      e->SetParameter(kParamDelay, kOff);
      c.setup(*e);
    }
    expectSameAsPerSample(*a, *b, x, {{8000, c.first}, {c.later, c.second}},
                          static_cast<unsigned>(c.later + c.model));
  }
}

// A change from another thread may land after an internal block's check and before its stages
// (the hook). The block still runs with the model and the cabinet position it was checked for,
// and the change takes effect at the next internal block: to the bit what the per-sample form
// gives with the change made there. The cases: a model change caught after its first store
// (ampModel; the rest of it, the preamplifier's and the power curve's settings, follows once the
// call returns), while the new model's tone stack fades and the old one's does not; the cabinet
// switched off; the cabinet switched back on to the impulse still loaded, its filters left
// mid-fade while it was off.
TEST(EngineBlockForm, ChangeLandingAfterTheCheckWaitsForTheNextBlock) {
  using Step = std::function<void(CrannockII&)>;
  struct Case {
    const char* name;
    Step setup;
    std::vector<Change> before;  // at multiples of kBlock, before landAt
    int landAt;                  // a multiple of kBlock
    Step land;                   // in the hook of the block from landAt
    Step complete;               // per sample: at landAt + kBlock; blocks: after the call
  };
  auto parameter = [](int index, double v) { return [=](CrannockII& e) { e.SetParameter(index, v); }; };
  constexpr double off = 0.0, position9 = 8.0 / 21.0, position14 = 13.0 / 21.0;
  const Case cases[] = {
      {"model 3 to 15 while the 15's stack fades",
       [](CrannockII& e) { selectModel(e, 3); },
       // Model 15's boogie stack is left mid-fade (a Mids move), model 3's vox stack settled.
       {{2048, parameter(kParamStyle, 1.0)},
        {8832, parameter(kParamMids, 0.9)},
        {9088, parameter(kParamStyle, 0.0)}},
       9344,
       [](CrannockII& e) {
         EXPECT_TRUE(e.boogieStack.banks.fading);
         EXPECT_FALSE(e.voxStack.banks.fading);
         e.ampModel = 15;
       },
       parameter(kParamStyle, 1.0)},
      {"cabinet off", parameter(kParamCabinet, position9), {}, 8832, parameter(kParamCabinet, off),
       parameter(kParamCabinet, off)},
      {"cabinet on again with its filters mid-fade",
       parameter(kParamCabinet, position9),
       {{8832, parameter(kParamCabinet, position14)}, {9216, parameter(kParamCabinet, off)}},
       9600,
       [](CrannockII& e) {
         EXPECT_TRUE(e.cabinet.f4.fading);
         e.SetParameter(kParamCabinet, position14);
       },
       parameter(kParamCabinet, position14)},
  };
  const int n = 16000;
  const std::vector<double> x = plucks(n, kFs);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = std::make_unique<CrannockII>(), b = std::make_unique<CrannockII>();
    for (CrannockII* e : {a.get(), b.get()}) {
      e->SetParameter(kParamGain, 0.7);
      c.setup(*e);
    }
    std::vector<Change> changes = c.before;
    changes.push_back({c.landAt + CrannockII::kBlock, c.complete});
    std::vector<double> al(n), ar(n), bl(n), br(n);
    std::size_t next = 0;
    for (int i = 0; i < n; ++i) {
      while (next < changes.size() && changes[next].at == i) changes[next++].apply(*a);
      const StereoSample y = a->Output(x[i]);
      al[i] = y.left;
      ar[i] = y.right;
    }
    // The block engine: one call from each change to the next; the last change, the rest of
    // what landed, waits for the end of the call in which it landed.
    bool landed = false;
    int from = 0;
    for (const Change& ch : changes) {
      crntest::EngineBlockSeam::process(*b, &x[from], &bl[from], &br[from], ch.at - from, [&](int at) {
        if (from + at == c.landAt) {
          c.land(*b);
          landed = true;
        }
      });
      ch.apply(*b);
      from = ch.at;
    }
    b->process(&x[from], &bl[from], &br[from], n - from);
    EXPECT_TRUE(landed);
    for (int i = 0; i < n; ++i) {
      if (!sameBits(al[i], bl[i]) || !sameBits(ar[i], br[i])) {
        ADD_FAILURE() << "sample " << i << ": per sample (" << al[i] << ", " << ar[i]
                      << "), block (" << bl[i] << ", " << br[i] << ")";
        break;
      }
    }
  }
}

// One line's block forms against its per-sample forms, over lengths that end before, at and
// after its wrap, from an emptied line (slots ahead read 0) and then a full one.
TEST(ReverbDelayBlockForm, CombAndAllPassEqualPerSampleForms) {
  const std::vector<double> x = plucks(9000, 44100.0);
  ReverbDelayBlock combA, combB, apA, apB;
  for (ReverbDelayBlock* d : {&combA, &combB}) {
    d->reserve(1200);
    d->setup_LBCF(0.84, 0.37, 1117);
  }
  for (ReverbDelayBlock* d : {&apA, &apB}) {
    d->reserve(600);
    d->setup_FBFFCF(0.5, 557);
  }
  std::vector<double> combRef(x.size()), apRef(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    combRef[i] = 0.25 + combA.process_LBCF(x[i]);  // added to what the sum held
    apRef[i] = apA.process_FBFFCF(x[i]);
  }
  std::vector<double> comb(x.size(), 0.25), ap(x);
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> length(1, 1500);
  for (int i = 0; i < static_cast<int>(x.size());) {
    const int m = std::min(length(rng), static_cast<int>(x.size()) - i);
    combB.process_LBCF(&x[i], &comb[i], m);
    apB.process_FBFFCF(&ap[i], m);
    i += m;
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_TRUE(sameBits(combRef[i], comb[i])) << "comb, sample " << i;
    ASSERT_TRUE(sameBits(apRef[i], ap[i])) << "all-pass, sample " << i;
  }
  EXPECT_TRUE(sameBits(combA.getout(), combB.getout()));
  EXPECT_TRUE(sameBits(apA.getout(), apB.getout()));
  EXPECT_TRUE(sameBits(combA.memory, combB.memory));
  EXPECT_EQ(combA.position, combB.position);
}

// Every line of two reverbs in the same state: length, position, damping memory, last output
// and the value each tap reads (0 for slots not written since the line was emptied).
void expectSameLines(Freeverb& a, Freeverb& b, const char* when) {
  auto same = [&](ReverbDelayBlock& x, ReverbDelayBlock& y, const char* group, int i) {
    SCOPED_TRACE(testing::Message() << when << ", " << group << " " << i);
    ASSERT_EQ(x.size, y.size);
    EXPECT_EQ(x.position, y.position);
    EXPECT_TRUE(sameBits(x.memory, y.memory));
    EXPECT_TRUE(sameBits(x.getout(), y.getout()));
    for (int t = 1; t <= x.size; ++t)
      if (!sameBits(x.gettap(t), y.gettap(t))) {
        ADD_FAILURE() << "tap " << t << ": " << x.gettap(t) << " against " << y.gettap(t);
        return;
      }
  };
  for (int i = 0; i < 8; ++i) same(a.combLeft[i], b.combLeft[i], "left comb", i);
  for (int i = 0; i < 8; ++i) same(a.combRight[i], b.combRight[i], "right comb", i);
  for (int i = 0; i < 4; ++i) same(a.allpassLeft[i], b.allpassLeft[i], "left all-pass", i);
  for (int i = 0; i < 4; ++i) same(a.allpassRight[i], b.allpassRight[i], "right all-pass", i);
}

// The reverb's block form against its per-sample form at a rate: a level glide, decay and
// damping changes, a switch off and back on (the lines' first round after emptying reads 0
// where stale samples lie), a change of rate, all between blocks; random block lengths from 1
// to well beyond the internal stretch, so that blocks end before, at and after the lines'
// wraps; stereo input with different channels. The lines' state is compared before every
// change.
// 1 kHz gives lines of 2 to 37 samples, several wraps within one stretch.
class ReverbBlockForm : public ::testing::TestWithParam<double> {};

TEST_P(ReverbBlockForm, EqualsPerSampleOutput) {
  const double fs = GetParam();
  auto a = std::make_unique<ClubReverb>(), b = std::make_unique<ClubReverb>();
  a->SetFs(fs);
  b->SetFs(fs);
  const std::vector<double> x = plucks(60000, 44100.0);
  std::vector<double> al(x.size()), ar(x.size()), bl(x.size()), br(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    al[i] = bl[i] = x[i];
    ar[i] = br[i] = 0.5 * x[(i * 7) % x.size()];
  }
  auto change = [fs](ClubReverb& r, int step) {
    switch (step) {
      case 0: r.SetParameter(1, -20.0); break;  // level: a gain glide
      case 1: r.SetDecay(0.5); break;
      case 2: r.SetParameter(1, -3.0); r.SetDecay(0.9); break;
      case 3: r.SetFs(fs == 48000.0 ? 44100.0 : 48000.0); break;
      case 4: r.SetParameter(0, 0.0); break;
      case 5: r.SetParameter(0, 1.0); break;
      default: r.SetDamping(0.2); break;
    }
  };
  const int at[] = {0, 5000, 12000, 12500, 20000, 33000, 36000, 45000,
                    static_cast<int>(x.size())};
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> length(1, 700);
  for (int step = 0; step + 1 < static_cast<int>(std::size(at)); ++step) {
    if (step > 0) {
      change(*a, step - 1);
      change(*b, step - 1);
    }
    for (int i = at[step]; i < at[step + 1]; ++i) a->process(&al[i], &ar[i], 1);
    for (int i = at[step]; i < at[step + 1];) {
      int m = std::min(length(rng), at[step + 1] - i);
      // As the engine drives it: sample by sample while a switch-off ramps out (the network
      // stops at the ramp's end) and while a level change waits for a glide to end.
      if (!b->blockFormHolds()) m = 1;
      b->process(&bl[i], &br[i], m);
      i += m;
    }
    for (int i = at[step]; i < at[step + 1]; ++i)
      if (!sameBits(al[i], bl[i]) || !sameBits(ar[i], br[i])) {
        ADD_FAILURE() << "sample " << i << ": per sample " << al[i] << ", " << ar[i]
                      << "; block " << bl[i] << ", " << br[i];
        break;
      }
    expectSameLines(a->freeverb, b->freeverb, ("before change " + std::to_string(step)).c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, ReverbBlockForm,
                         ::testing::Values(1000.0, 44100.0, 48000.0, 96000.0, 192000.0));

// The engine gives every comb the same feedback and damping and every all-pass the same gain;
// here each line has its own, so that a block form pairing a line with another's coefficients
// shows. Freeverb's own mix with a width below 1 brings both channels into each output.
TEST(ReverbBlockForm, EachLineKeepsItsOwnCoefficients) {
  auto a = std::make_unique<Freeverb>(), b = std::make_unique<Freeverb>();
  for (Freeverb* f : {a.get(), b.get()}) {
    f->SetFs(48000.0);
    f->setmix(0.6);
    f->setwidth(0.3);
    for (int i = 0; i < 8; ++i) {
      f->combLeft[i].setg(0.70 + 0.031 * i);
      f->combLeft[i].setd(0.05 + 0.047 * i);
      f->combRight[i].setg(0.93 - 0.027 * i);
      f->combRight[i].setd(0.41 - 0.043 * i);
    }
    for (int i = 0; i < 4; ++i) {
      f->allpassLeft[i].setg(0.35 + 0.1 * i);
      f->allpassRight[i].setg(0.65 - 0.1 * i);
    }
  }
  const std::vector<double> x = plucks(30000, 48000.0);
  std::vector<double> al(x.size()), ar(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    al[i] = x[i];
    ar[i] = 0.5 * x[(i * 7) % x.size()];
  }
  std::vector<double> bl = al, br = ar;
  for (std::size_t i = 0; i < x.size(); ++i) a->process(&al[i], &ar[i], 1);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> length(1, 300);
  for (int i = 0; i < static_cast<int>(x.size());) {
    const int m = std::min(length(rng), static_cast<int>(x.size()) - i);
    b->process(&bl[i], &br[i], m);
    i += m;
  }
  for (std::size_t i = 0; i < x.size(); ++i)
    ASSERT_TRUE(sameBits(al[i], bl[i]) && sameBits(ar[i], br[i]))
        << "sample " << i << ": per sample " << al[i] << ", " << ar[i] << "; block " << bl[i]
        << ", " << br[i];
  expectSameLines(*a, *b, "at the end");
}

// The oversampled preamplifier's block form against Output: every model (0 runs no chain) at the
// three rate bands up to 96 kHz, random block lengths around the internal stretch of 64, in
// place and into another array, with model, gain, tone and rate changes between blocks (a new
// rate band redesigns every stage: the fixed filters glide to their new coefficients). Some
// changes come while the networks', tone stacks' or tubes' fades from the change before still
// run: they wait for its end and start their own fade at that sample, inside a block. The block
// form allocates nothing.
class PreampBlockForm : public ::testing::TestWithParam<std::tuple<int, double>> {};

TEST_P(PreampBlockForm, EqualsPerSampleOutput) {
  const auto [m, fs] = GetParam();
  auto a = std::make_unique<CRNIIPreamp>(), b = std::make_unique<CRNIIPreamp>();
  for (CRNIIPreamp* p : {a.get(), b.get()}) {
    p->SetFs(fs);
    p->SetType(m);
    p->SetGain(0.7);
  }
  const int n = static_cast<int>(0.8 * fs);
  std::vector<double> x = plucks(n, fs);
  for (int i = 0; i < n; ++i) x[i] *= i < n / 2 ? 0.02 : 0.2;  // the engine's level, then hotter
  struct Step {
    int at;
    std::function<void(CRNIIPreamp&)> apply;
  };
  const int ms = static_cast<int>(fs / 1000);
  const std::vector<Step> steps = {
      {n / 8, [](CRNIIPreamp& p) { p.SetGain(0.2); p.SetTreble(0.9); }},
      {n / 8 + 4 * ms, [](CRNIIPreamp& p) { p.SetGain(0.35); p.SetMids(0.3); }},
      {n / 4 + 1, [m](CRNIIPreamp& p) { p.SetType(m % 18 + 1); }},
      {n / 4 + 1 + 9 * ms, [m](CRNIIPreamp& p) { p.SetType(m); }},  // the tubes' fades run
      {n / 3, [](CRNIIPreamp& p) { p.SetBass(0.1); p.SetMids(0.8); }},
      {n / 2 + 7, [m](CRNIIPreamp& p) { p.SetType(m); p.SetGain(1.0); }},
      {5 * n / 8, [fs](CRNIIPreamp& p) { p.SetFs(fs == 48000.0 ? 44100.0 : 48000.0); }},
      {3 * n / 4, [](CRNIIPreamp& p) { p.SetTreble(0.05); p.SetBass(0.95); }},
      {3 * n / 4 + 12 * ms, [](CRNIIPreamp& p) { p.SetBass(0.4); }},
  };
  std::vector<double> ya(n), yb(n);
  std::size_t next = 0;
  for (int i = 0; i < n; ++i) {
    while (next < steps.size() && steps[next].at == i) steps[next++].apply(*a);
    ya[i] = a->Output(x[i]);
  }
  std::mt19937 rng(static_cast<unsigned>(31 * m + fs));
  std::uniform_int_distribution<int> length(1, 200);
  next = 0;
  bool inPlace = false;
  crntest::AllocationScope scope;
  for (int i = 0; i < n;) {
    while (next < steps.size() && steps[next].at == i) steps[next++].apply(*b);
    int len = std::min(length(rng), n - i);
    if (next < steps.size()) len = std::min(len, steps[next].at - i);
    if (inPlace) {
      std::copy(&x[i], &x[i] + len, &yb[i]);
      b->process(&yb[i], &yb[i], len);
    } else {
      b->process(&x[i], &yb[i], len);
    }
    inPlace = !inPlace;
    i += len;
  }
  EXPECT_EQ(scope.count(), 0u);
  double peak = 0.0;
  for (int i = 0; i < n; ++i) {
    peak = std::max(peak, std::abs(ya[i]));
    if (!sameBits(ya[i], yb[i])) {
      ADD_FAILURE() << "sample " << i << ": Output " << ya[i] << ", block " << yb[i];
      return;
    }
  }
  EXPECT_GT(peak, 1e-3);  // the comparison saw a signal
}

INSTANTIATE_TEST_SUITE_P(ModelsAndRates, PreampBlockForm,
                         ::testing::Combine(::testing::Range(0, 19),
                                            ::testing::Values(44100.0, 48000.0, 96000.0)));

// Tubes set by hand away from their model's settings (feedback path switched, inversion
// switched, a zero feedback weight from a 0 dB level): the block form still equals Output while
// the stages run settled with those settings, at both oversampling factors.
TEST(PreampBlockForm, TubesSetByHandEqualPerSampleOutput) {
  struct Case {
    int model;
    int tube;
    int index;
    double value;
  };
  const Case cases[] = {
      {15, 0, 6, 0.0},   // first tube's feedback path off
      {15, 2, 6, 1.0},   // a plain tube's feedback path on
      {1, 1, 2, 0.0},    // inversion off
      {9, 0, 2, 1.0},    // inversion on
      {13, 1, 7, -1e-300},  // a level that rounds the feedback weight to 0
      {17, 0, 6, 1.0},
  };
  for (double fs : {48000.0, 96000.0}) {
    for (const Case& c : cases) {
      auto a = std::make_unique<CRNIIPreamp>(), b = std::make_unique<CRNIIPreamp>();
      for (CRNIIPreamp* p : {a.get(), b.get()}) {
        p->SetFs(fs);
        p->SetType(c.model);
        p->SetGain(0.7);
        Tube* tubes[] = {&p->T0, &p->T1, &p->T2, &p->T3};
        tubes[c.tube]->SetParameter(c.index, c.value);
      }
      const int n = static_cast<int>(0.25 * fs);
      std::vector<double> x = plucks(n, fs), ya(n), yb(n);
      for (double& v : x) v *= 0.1;
      for (int i = 0; i < n; ++i) ya[i] = a->Output(x[i]);
      for (int i = 0; i < n; i += 64) b->process(&x[i], &yb[i], std::min(64, n - i));
      int first = -1;
      for (int i = 0; i < n && first < 0; ++i)
        if (!sameBits(ya[i], yb[i])) first = i;
      EXPECT_EQ(first, -1) << "model " << c.model << " tube " << c.tube << " parameter "
                           << c.index << " at " << fs << " Hz";
    }
  }
}

// Once a model's settings are in force and its stages have settled, every stretch of the
// preamplifier's block form runs as the model's wavefront (the counters see the path taken),
// for every model at both oversampling factors, with the gate, the tremolo and the echo on so
// that the engine runs its internal blocks whole. A tube set by hand away from its model's
// settings runs them sample by sample instead.
TEST(PreampBlockForm, SettledModelsRunTheirWavefront) {
  for (const double fs : {44100.0, 96000.0}) {
    // The fixed filters' glides from their start values end within 0.2 s.
    const int settled = static_cast<int>(0.3 * fs), n = settled + static_cast<int>(0.1 * fs);
    const std::vector<double> x = plucks(n, fs);
    std::vector<double> l(n), r(n);
    for (int m = 1; m <= 18; ++m) {
      for (const bool byHand : {false, true}) {
        if (byHand && m == 14) continue;  // no tube in its chain
        auto e = std::make_unique<CrannockII>();
        e->SetFs(static_cast<float>(fs));
        selectModel(*e, m);
        e->SetParameter(kParamGain, 0.7);
        e->SetParameter(kParamGate, 0.4);
        e->SetParameter(kParamMod, 1.0);
        e->SetParameter(kParamDelay, 1.0);
        e->SetParameter(kParamCabinet, 1.0 / 21.0);
        if (byHand) e->preamp.T0.SetParameter(Tube::kInvert, e->preamp.T0.invert ? 0.0 : 1.0);
        e->process(x.data(), l.data(), r.data(), settled);
        e->preamp.wavefrontStretches = 0;
        e->preamp.perSampleStretches = 0;
        for (int at = settled; at < n; at += 256)
          e->process(&x[at], &l[at], &r[at], std::min(256, n - at));
        const std::uint32_t blocks = (n - settled + CrannockII::kBlock - 1) / CrannockII::kBlock;
        const CRNIIPreamp& p = e->preamp;
        SCOPED_TRACE(testing::Message() << "model " << m << " at " << fs << " Hz"
                                        << (byHand ? ", a tube set by hand" : ""));
        EXPECT_EQ(p.wavefrontStretches, byHand ? 0u : blocks);
        EXPECT_EQ(p.perSampleStretches, byHand ? blocks : 0u);
      }
    }
  }
}

// A stereo effect's processSamples over random blocks against one-sample process calls, with
// settings changed between blocks at the given samples; processSamples allocates nothing.
// `event`, when given, must hold after some sample of the one-sample calls.
template <class Effect>
void expectSamplesEqualOneSampleCalls(
    const char* name, const std::vector<std::function<void(Effect&)>>& steps,
    const std::vector<int>& at, int n, unsigned seed,
    const std::function<bool(const Effect&, int)>& event = nullptr) {
  bool seen = event == nullptr;
  auto a = std::make_unique<Effect>(), b = std::make_unique<Effect>();
  steps[0](*a);
  steps[0](*b);
  const std::vector<double> x = plucks(n, kFs);
  std::vector<double> al(n), ar(n), bl(n), br(n);
  for (int i = 0; i < n; ++i) {
    al[i] = bl[i] = x[i];
    ar[i] = br[i] = 0.7 * x[(i * 5) % n];
  }
  std::size_t next = 0;
  for (int i = 0; i < n; ++i) {
    while (next < at.size() && at[next] == i) steps[++next](*a);
    a->process(&al[i], &ar[i], 1);
    seen = seen || event(*a, i);
  }
  EXPECT_TRUE(seen) << name;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> length(1, 300);
  next = 0;
  std::size_t allocations = 0;
  for (int i = 0; i < n;) {
    while (next < at.size() && at[next] == i) steps[++next](*b);
    int m = std::min(length(rng), n - i);
    if (next < at.size()) m = std::min(m, at[next] - i);
    crntest::AllocationScope scope;
    b->processSamples(&bl[i], &br[i], m);
    allocations += scope.count();
    i += m;
  }
  EXPECT_EQ(allocations, 0u) << name;
  for (int i = 0; i < n; ++i)
    if (!sameBits(al[i], bl[i]) || !sameBits(ar[i], br[i])) {
      ADD_FAILURE() << name << ", sample " << i << ": one-sample calls (" << al[i] << ", " << ar[i]
                    << "), processSamples (" << bl[i] << ", " << br[i] << ")";
      return;
    }
}

// The echo: both modes, tone moves (the tone filters then fade), the direct filters switched in
// (they ramp), a delay glide, a switch-off with the tail, and one without, after which the rings
// decay until the echo stops inside a block; then on again.
TEST(EchoSamples, EqualOneSampleCalls) {
  using Step = std::function<void(Echo&)>;
  const std::vector<Step> steps = {
      [](Echo& e) { e.SetParameters({true, 0, 0.12, 0.6, 0.0, -3.0, 0.7, false, false}); },
      [](Echo& e) { e.SetParameter(6, 0.35); },                     // tone
      [](Echo& e) { e.SetParameter(2, 0.05); },                     // time: a 1 s glide
      [](Echo& e) { e.SetParameter(1, 1.0); },                      // ping-pong
      [](Echo& e) { e.SetParameter(7, 1.0); },                      // direct filters in
      [](Echo& e) { e.SetParameter(8, 1.0); e.SetParameter(0, 0.0); },  // off, tail rings
      [](Echo& e) { e.SetParameter(0, 1.0); },
      [](Echo& e) { e.SetParameter(8, 0.0); e.SetParameter(3, 0.1); e.SetParameter(0, 0.0); },
      [](Echo& e) { e.SetParameter(0, 1.0); e.SetParameter(6, 0.9); },
  };
  // The rings hold 2^18 samples: the echo stops once the last loud ones are overwritten.
  const std::vector<int> at = {6000, 15000, 30000, 52000, 70000, 90000, 101000, 390000};
  expectSamplesEqualOneSampleCalls<Echo>("echo", steps, at, 410000, 41, [](const Echo& e, int i) {
    return i < 390000 && !e.running;
  });
}

// The echo at 1 kHz, where its delays are a few samples to a few dozen, shorter and longer
// than a settled stretch: delay moves (a tone change during one waits for its end), one direct
// filter switched apart from its partner, the
// two low-passes of a place switched off together, a switch-off without tail and on again at
// once (the rings, still ringing, are emptied: their unwritten slots read 0), and a switch-off
// until the echo stops (the rings' 2^18 slots overwritten) and on again.
TEST(EchoSamples, ShortDelaysEqualOneSampleCalls) {
  using Step = std::function<void(Echo&)>;
  const std::vector<Step> steps = {
      [](Echo& e) {
        e.SetFs(1000.0);
        e.SetParameters({true, 1, 0.01, 0.6, -4.5, -2.0, 0.4, true, false});
      },
      [](Echo& e) { e.SetParameter(2, 0.03); },
      [](Echo& e) { e.SetParameter(6, 0.55); },  // waits for the delay's glide to end
      [](Echo& e) { e.SetParameter(2, 0.07); e.SetParameter(1, 0.0); },
      [](Echo& e) { e.filter[6].SetParameter(0, 0.0); },
      [](Echo& e) { e.filter[7].SetParameter(0, 0.0); },  // the direct band-passes alone
      [](Echo& e) {
        e.filter[6].SetParameter(0, 1.0);
        e.filter[7].SetParameter(0, 1.0);
        e.filter[2].SetParameter(0, 0.0);
        e.filter[3].SetParameter(0, 0.0);  // the loops' band-passes alone
      },
      [](Echo& e) { e.filter[2].SetParameter(0, 1.0); e.filter[3].SetParameter(0, 1.0); },
      [](Echo& e) { e.SetParameter(0, 0.0); },
      [](Echo& e) { e.SetParameter(0, 1.0); },  // the rings still ring
      [](Echo& e) { e.SetParameter(0, 0.0); },
      [](Echo& e) { e.SetParameter(0, 1.0); e.SetParameter(2, 0.5); },
  };
  const std::vector<int> at = {4000, 4100, 8000, 12000, 14000, 16000, 18000, 20000, 21000,
                               30000, 300000};
  expectSamplesEqualOneSampleCalls<Echo>("short echo", steps, at, 320000, 53,
                                         [](const Echo& e, int i) {
                                           return i > 30000 && i < 300000 && !e.running;
                                         });
}

// A switched-off echo's tail stops at an energy span boundary while its delay still glides: the
// time changes shortly before the rings' last loud slots are overwritten.
TEST(EchoSamples, StopWhileGlidingEqualsOneSampleCalls) {
  using Step = std::function<void(Echo&)>;
  const std::vector<Step> steps = {
      [](Echo& e) { e.SetParameters({true, 0, 0.12, 0.6, -2.0, -3.0, 1.0, false, true}); },
      [](Echo& e) { e.SetParameter(0, 0.0); },  // the tail rings out
      [](Echo& e) { e.SetParameter(2, 0.2); },
  };
  const std::vector<int> at = {1000, 330000};
  expectSamplesEqualOneSampleCalls<Echo>("stopping echo", steps, at, 360000, 59,
                                         [](const Echo& e, int i) {
                                           return i > 330000 && !e.running &&
                                                  std::abs(e.delay - e.targetDelay) > 1.0;
                                         });
}

// The chorus: each mode, rate and depth moves (its values glide), the mix, a switch-off ramp
// and a switch back on (which empties the rings).
TEST(ChorusSamples, EqualOneSampleCalls) {
  using Step = std::function<void(Chorus&)>;
  const std::vector<Step> steps = {
      [](Chorus& c) { c.SetParameters({true, 1, 2.0, 0.6, 0.5, 0.0074}); },
      [](Chorus& c) { c.SetParameter(1, 0.0); },
      [](Chorus& c) { c.SetParameter(2, 7.5); c.SetParameter(3, 1.0); },
      [](Chorus& c) { c.SetParameter(1, 2.0); },
      [](Chorus& c) { c.SetParameter(4, 0.9); c.SetParameter(5, 0.02); },
      [](Chorus& c) { c.SetParameter(0, 0.0); },
      [](Chorus& c) { c.SetParameter(0, 1.0); c.SetParameter(1, 1.0); },
  };
  const std::vector<int> at = {8000, 16000, 26000, 37000, 48000, 50000};
  expectSamplesEqualOneSampleCalls<Chorus>("chorus", steps, at, 70000, 43);
}

// The chorus once its rings are full (32768 samples after the constructor's clear), where a
// settled call runs in a loop per mode: each mode in turn, rate, depth, delay and mix moves, a
// rate change while another glides, a switch-off ramp and on again (the rings empty and fill
// again), and modulation amplitudes far beyond the rings, where the taps clamp and wrap.
TEST(ChorusSamples, SettledStretchesEqualOneSampleCalls) {
  using Step = std::function<void(Chorus&)>;
  const std::vector<Step> steps = {
      [](Chorus& c) { c.SetParameters({true, 1, 2.0, 0.6, 0.5, 0.0074}); },
      [](Chorus& c) { c.SetParameter(1, 0.0); },
      [](Chorus& c) { c.SetParameter(2, 7.5); },
      [](Chorus& c) { c.SetParameter(2, 3.0); },  // while the 7.5 Hz glide runs
      [](Chorus& c) { c.SetParameter(1, 2.0); c.SetParameter(3, 1.0); },
      [](Chorus& c) { c.SetParameter(4, 0.9); c.SetParameter(5, 0.02); },
      [](Chorus& c) { c.SetParameter(0, 0.0); },
      [](Chorus& c) { c.SetParameter(0, 1.0); c.SetParameter(1, 1.0); },
      [](Chorus& c) { c.SetParameter(2, 1e-3); },  // amplitude about 1.4e5 samples
      [](Chorus& c) { c.SetParameter(2, 1e-7); c.SetParameter(1, 2.0); },  // beyond 2^30
      [](Chorus& c) { c.SetParameter(2, 9.0); c.SetParameter(3, 0.0); c.SetParameter(1, 0.0); },
  };
  const std::vector<int> at = {40000, 52000, 52500, 64000, 76000, 88000, 95000,
                               135000, 145000, 175000};
  expectSamplesEqualOneSampleCalls<Chorus>("settled chorus", steps, at, 190000, 47);
}

// The block form allocates nothing, whatever the block lengths (the buffers are sized at
// construction).
TEST(EngineBlockFormAudioPath, AllocatesNothing) {
  auto e = std::make_unique<CrannockII>();
  e->SetParameter(kParamMod, 0.0);
  e->SetParameter(kParamDelay, 0.0);
  e->SetParameter(kParamGate, 0.5);
  e->SetParameter(kParamCabinet, 1.0 / 21.0);
  const std::vector<double> x = plucks(20000, 44100.0);
  std::vector<double> l(x.size()), r(x.size());
  crntest::AllocationScope scope;
  int at = 0;
  for (int m : {1, 64, 63, 300, 17, 4096, 1, 256}) {
    m = std::min<int>(m, static_cast<int>(x.size()) - at);
    e->process(&x[at], &l[at], &r[at], m);
    at += m;
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
