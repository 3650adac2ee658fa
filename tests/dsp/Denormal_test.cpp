// Recursive state after the input stops: no block of the library may decay into denormals
// (each costs many times its normal time per sample there). The filter sections, SoftSwitch and
// TrapezoidalGainStage end at exactly 0; the blocks that take the denormal idiom may rest on a
// small normal value instead.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

#include "dsp/dsp.h"

namespace {

bool subnormal(double v) { return v != 0.0 && std::fabs(v) < DBL_MIN; }

// An impulse and a short burst, then silence; the step returns the value watched (an output or
// a state) and that value is checked at every sample.
struct Decay {
  long firstSubnormal = -1;
  double last = 1.0;
};

Decay run(const std::function<double(double)>& step, long samples) {
  Decay d;
  for (long i = 0; i < samples; ++i) {
    const double x = i == 0 ? 1.0 : (i < 64 ? 0.3 * std::sin(0.1 * i) : 0.0);
    d.last = step(x);
    if (d.firstSubnormal < 0 && subnormal(d.last)) d.firstSubnormal = i;
  }
  return d;
}

// A block form driven one sample per call, as the engine drives it.
template <class Block>
std::function<double(double)> blockStep(Block& b) {
  return [&b](double x) {
    b.process(&x, 1);
    return x;
  };
}

constexpr long kSeconds10 = 441000;

}  // namespace

// Slow sections (100 Hz at 44100 Hz, where the decay takes longest), each read through its
// history: every state value must be exactly 0 once the input has been silent for 10 s.
TEST(DecayToSilence, SectionsAndSwitchEndAtExactlyZero) {
  LowPass lp;
  lp.SetFc(100);
  HighPass hp;
  hp.SetFc(100);
  LowShelf ls;
  ls.SetFc(100);
  ls.SetLevel(2);
  HighShelf hs;
  hs.SetFc(100);
  hs.SetLevel(0.5);
  Parametric pm;
  pm.SetF0(100);
  pm.SetLevel(2);
  pm.SetQ(4);
  LowPass2 lp2;
  lp2.SetFc(100);
  HighPass2 hp2;
  hp2.SetFc(100);
  LowShelf2 ls2;
  ls2.SetFc(100);
  ls2.SetLevel(2);
  HighShelf2 hs2;
  hs2.SetFc(100);
  hs2.SetLevel(2);
  BandPass bp;
  bp.SetF0(100);
  bp.SetQ(4);
  Notch nt;
  nt.SetF0(100);
  RedBox rb;
  rb.SetMix(0.5);
  NonInvertingOpAmp op;
  op.SetComponents(15000, 82000, 2.2e-6, 4.7e-10);  // a slow peak, near 20 Hz
  SoftSwitch toFirst;
  toFirst.SetState(0);
  SoftSwitch toSecond;
  toSecond.SetState(0);
  for (int i = 0; i < 2000; ++i) toSecond.Output(0.0, 0.0);
  toSecond.SetState(1);
  TrapezoidalGainStage tr;  // 176400 Hz
  TrapezoidalGainStage trBiased;
  trBiased.SetOffset(0.2);
  trBiased.SetLowGain(-20);
  trBiased.SetFrequency(30);

  const struct {
    const char* name;
    std::function<double(double)> step;
    std::function<std::vector<double>()> state;
  } rows[] = {
      {"LowPass", [&](double x) { return lp.Output(x); }, [&] { return std::vector{lp.y1}; }},
      {"HighPass", [&](double x) { return hp.Output(x); }, [&] { return std::vector{hp.y1}; }},
      {"LowShelf", [&](double x) { return ls.Output(x); }, [&] { return std::vector{ls.y1}; }},
      {"HighShelf", [&](double x) { return hs.Output(x); }, [&] { return std::vector{hs.y1}; }},
      {"Parametric", [&](double x) { return pm.Output(x); },
       [&] { return std::vector{pm.y1, pm.y2}; }},
      {"LowPass2", [&](double x) { return lp2.Output(x); },
       [&] { return std::vector{lp2.y1, lp2.y2}; }},
      {"HighPass2", [&](double x) { return hp2.Output(x); },
       [&] { return std::vector{hp2.y1, hp2.y2}; }},
      {"LowShelf2", [&](double x) { return ls2.Output(x); },
       [&] { return std::vector{ls2.y1, ls2.y2}; }},
      {"HighShelf2", [&](double x) { return hs2.Output(x); },
       [&] { return std::vector{hs2.y1, hs2.y2}; }},
      {"BandPass", [&](double x) { return bp.Output(x); },
       [&] { return std::vector{bp.y1, bp.y2}; }},
      {"Notch", [&](double x) { return nt.Output(x); }, [&] { return std::vector{nt.y1, nt.y2}; }},
      {"RedBox", [&](double x) { return rb.Output(x); },
       [&] {
         return std::vector{rb.first.y1, rb.first.y2, rb.branchA.y1, rb.branchA.y2,
                            rb.branchB.y1, rb.branchB.y2};
       }},
      {"NonInvertingOpAmp", [&](double x) { return op.Output(x); },
       [&] { return std::vector{op.y1, op.y2}; }},
      // The weight being left decays; the other must then be exactly 1.
      {"SoftSwitch to first", [&](double) { toFirst.Output(1.0, 0.0); return toFirst.weightB; },
       [&] { return std::vector{toFirst.weightB, 1.0 - toFirst.weightA}; }},
      {"SoftSwitch to second", [&](double) { toSecond.Output(1.0, 0.0); return toSecond.weightA; },
       [&] { return std::vector{toSecond.weightA, 1.0 - toSecond.weightB}; }},
      {"TrapezoidalGainStage", [&](double x) { tr.DynamicOutput(0.01 * x); return tr.state; },
       [&] { return std::vector{tr.state, tr.output}; }},
      {"TrapezoidalGainStage biased", [&](double x) { return trBiased.DynamicOutput(0.01 * x); },
       [&] { return std::vector{trBiased.state}; }},
  };
  for (const auto& r : rows) {
    const Decay d = run(r.step, kSeconds10);
    EXPECT_EQ(d.firstSubnormal, -1) << r.name;
    for (double v : r.state()) EXPECT_EQ(v, 0.0) << r.name;
  }
}

// The blocks that keep their state with the denormal idiom: after an impulse and 10 s of
// silence no output has been a denormal (without the idiom each of them reaches one).
TEST(DecayToSilence, IdiomKeepsEveryOtherBlockOutOfDenormals) {
  GainStage rk;
  rk.SetFrequency(300);
  EnvelopeFollower env;
  env.SetRelease(0.005);
  Clamp clamp;
  clamp.SetClamp(0.5);
  clamp.SetRelease(0.005);
  ClassAPowerStage classA;
  classA.SetRelease(0.005);
  ClassABPowerStage classAB;
  classAB.SetRelease(0.005);
  GainControl gc;
  GainControlPotCap gpc;
  GainControlGroundedPotCap ggpc;
  GainControlSoldano gcs;
  GainControlBoogie gcb;
  GainControlMarshall gcm;
  Filter lowPass;
  lowPass.SetParameters({true, 6, 100.0, 4.0, 0.0});
  Filter peak;
  peak.SetParameters({true, 10, 100.0, 8.0, 12.0});
  Filter shelf;
  shelf.SetParameters({true, 3, 50.0, 1.0, 6.0});
  FenderToneStack fender;
  MarshallToneStack marshall;
  PeaveyToneStack peavey;
  BoogieToneStack boogie;
  VoxToneStack vox;
  MatchlessBassMidsStack mbm;
  MatchlessTrebleVolumeStack mtv;
  JMP1ToneControls jmp1;
  BasicToneControls basic;
  PresenceControl presence;
  MidsControl mids;

  const struct {
    const char* name;
    std::function<double(double)> step;
  } rows[] = {
      {"GainStage state", [&](double x) { rk.DynamicOutput(0.01 * x); return rk.state; }},
      {"EnvelopeFollower", [&](double x) { return env.Output(x); }},
      {"Clamp", [&](double x) { clamp.Output(x); return clamp.follower.envelope; }},
      {"ClassAPowerStage", [&](double x) { classA.Output(x); return classA.follower.envelope; }},
      {"ClassABPowerStage", [&](double x) { classAB.Output(x); return classAB.follower.envelope; }},
      {"GainControl", [&](double x) { return gc.Output(x); }},
      {"GainControlPotCap", [&](double x) { return gpc.Output(x); }},
      {"GainControlGroundedPotCap", [&](double x) { return ggpc.Output(x); }},
      {"GainControlSoldano", [&](double x) { return gcs.Output(x); }},
      {"GainControlBoogie", [&](double x) { return gcb.Output(x); }},
      {"GainControlMarshall", [&](double x) { return gcm.Output(x); }},
      {"Filter low-pass", blockStep(lowPass)},
      {"Filter peaking", blockStep(peak)},
      {"Filter low shelf", blockStep(shelf)},
      {"FenderToneStack", blockStep(fender)},
      {"MarshallToneStack", blockStep(marshall)},
      {"PeaveyToneStack", blockStep(peavey)},
      {"BoogieToneStack", blockStep(boogie)},
      {"VoxToneStack", blockStep(vox)},
      {"MatchlessBassMidsStack", blockStep(mbm)},
      {"MatchlessTrebleVolumeStack", blockStep(mtv)},
      {"JMP1ToneControls", blockStep(jmp1)},
      {"BasicToneControls", blockStep(basic)},
      {"PresenceControl", blockStep(presence)},
      {"MidsControl", blockStep(mids)},
  };
  for (const auto& r : rows) EXPECT_EQ(run(r.step, kSeconds10).firstSubnormal, -1) << r.name;
}

// The preamplifier's circuits, each after an impulse and 5 s of silence: no subnormal output.
TEST(DecayToSilence, PreampCircuitsStayOutOfDenormals) {
  for (int type = 0; type < 10; ++type) {
    Preamp p;
    p.SetType(type);
    EXPECT_EQ(run([&](double x) { return p.Output(x); }, 5 * 44100).firstSubnormal, -1) << type;
  }
}
