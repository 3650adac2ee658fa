// The amplifier engine: one mono input sample in, one StereoSample out. Owns every stage by
// value (several megabytes: create it on the heap).
//
// Threads: Output and process run on the audio thread. SetParameter and SetFs may come from any
// other thread at any time, also from several at once (a host's and the editor's) and while
// audio runs; they store plain values and hand the rest to the stages, which pick changes up at
// their next sample (or internal block). Cabinet changes are handed to the convolver, which
// swaps at the start of its next call.
//
// Every per-model value (tone chain, level, booster, power curve, automatic cabinet, the
// preamplifier's chain and settings) comes from crn::kAmpModels (engine/AmpModel.h).
#pragma once

#include <cstdint>

#include "dsp/dsp.h"
#include "engine/CRNIICabinet.h"
#include "engine/CRNIIPreamp.h"
#include "engine/Chorus.h"
#include "engine/ClubReverb.h"
#include "engine/Echo.h"
#include "engine/NoiseGate.h"
#include "engine/ParameterIndex.h"
#include "engine/Tremolo.h"


namespace crntest {
struct EngineBlockSeam;
}

class CrannockII {
 public:
  CrannockII();
  ~CrannockII();
  CrannockII(const CrannockII&) = delete;
  CrannockII& operator=(const CrannockII&) = delete;

  // index 0..16 (ParameterIndex), value 0..1. Values outside 0..1 are held at the ends, NaN is
  // ignored; any other index is ignored. Any thread.
  void SetParameter(int index, double value);
  // Host rates the engine takes, in Hz (dsp/Rates.h holds them with every other rate limit).
  static constexpr double kLowestRate = crn::kLowestRate;
  static constexpr double kHighestRate = crn::kHighestRate;
  static bool usableRate(double fs) { return crn::usableRate(fs); }

  // Host rate in Hz; a rate outside kLowestRate..kHighestRate (or NaN) is ignored and the
  // engine keeps running at its previous rate. Any thread.
  void SetFs(float fs);
  // One sample through the whole chain; x is bounded to the float range (+-FLT_MAX, NaN as 0)
  // before any stage sees it. Audio thread. The reference for process.
  StereoSample Output(double x);
  // The block form of Output: n >= 0 samples from in into left and right, the same samples
  // Output gives for each in turn. It runs in internal blocks of at most kBlock samples, each
  // stage over the whole block (its recursions sample by sample, in the order Output runs
  // them), so settings, switches and fades are read once per internal block: a change made
  // from another thread during a call takes effect at the start of the next internal block.
  // Audio thread; allocates nothing.
  void process(const double* in, double* left, double* right, int n);
  static constexpr int kBlock = 64;

  // The block path in stage groups, in chain order; runInternalBlock runs them in turn over one
  // internal block. The per-stage benchmark runs one group at a time over inputs recorded from
  // the whole chain, for each group's share of the cost.
  enum Stage {
    kStageInput,       // bounds, noise, gate, input scaling, booster: in to s
    kStagePreamp,      // s in place
    kStageTone,        // the model's tone chain, s in place
    kStagePower,       // power curve and chorus boost, s in place
    kStageCabinet,     // s to left (and right)
    kStageModulation,  // tremolo, right = left, chorus, echo
    kStageReverb,      // left and right in place
    kStageOutput,      // output gain, start-up silence and fade-in
    kStageCount
  };
  // One internal block on its way through the stages: n <= kBlock samples.
  struct StageBlock {
    const double* in;
    double* left;
    double* right;
    int n;
    int model;    // ampModel and cabinetType, read once per internal block: the values the
    int cabinet;  // block's check of transitions saw
    double noise[kBlock];
    double s[kBlock];
  };
  // Runs one stage group over b. Audio thread.
  void runStage(int stage, StageBlock& b);
  // Power-curve setting of amp model m (1..18; any other number: clipping 0.9, symmetry 0), taken
  // by the audio thread at its next sample, then UpdateCabinet.
  void SetType(int m);
  // Loads the impulse that cabinetType and ampModel call for.
  void UpdateCabinet();

  int getStyleType() const { return styleType; }
  int getChannelType() const { return channelType; }
  int getType() const { return type; }
  int getCabinetType() const { return cabinetType; }

  // Impulse index for cabinet menu positions 3..22.
  static const int cabinetMenuToImpulse[20];

  crn::Relaxed<std::int32_t> styleType;
  crn::Relaxed<std::int32_t> channelType;
  crn::Relaxed<std::int32_t> type;
  crn::Relaxed<std::int32_t> ampModel;
  crn::Relaxed<std::int32_t> cabinetType;
  WhiteNoise noise;
  CRNIIPreamp preamp;
  VoxToneStack voxStack;
  Parametric midsFilter;
  HighShelf presenceShelf;
  LowShelf lowShelf;
  PeaveyToneStack peaveyStack;
  MarshallToneStack marshallStack;
  BoogieToneStack boogieStack;
  MatchlessTrebleVolumeStack matchlessStack;
  NonInvertingOpAmp booster;
  crn::Relaxed<double> boosterLevel;
  MarshallToneStack leadMarshallStack;
  JMP1ToneControls jmp1Controls;
  DistortionCurve powerCurve;
  CRNIICabinet cabinet;
  Tremolo tremolo;
  Chorus chorus;
  Echo echo;
  ClubReverb reverb;
  NoiseGate gate;
  crn::Relaxed<double> outputGain;
  crn::Relaxed<bool> chorusBoost;
  double fadeGain;
  crn::Relaxed<double> fadeCoefficient;
  std::int32_t startupCounter;
  crn::Relaxed<std::int32_t> startupLength;

 private:
  void updateModel();
  void applyCurve();
  // process: n samples in internal blocks of at most kBlock, with between(at) called after the
  // check of the internal block from sample `at` and before its stages run. process passes a
  // no-op; tests land a change there.
  template <class Between>
  void processInternalBlocks(const double* in, double* left, double* right, int n,
                             Between&& between);
  // One internal block of n <= kBlock samples through every stage group, for the model and
  // cabinet position its check saw.
  void runInternalBlock(const double* in, double* left, double* right, int n, int model,
                        int cabinetPosition);
  void toneChain(int model, double* s, int n);
  // Every stage of amp model `model` (with the cabinet at menu position `cabinetPosition`) whose
  // block form could time a transition differently from its per-sample form answers that it
  // holds for the next block; otherwise the engine runs that block one sample at a time.
  bool blockFormsHold(int model, int cabinetPosition) const;
  // The power curve is read per sample, so its new setting is applied on the audio thread.
  crn::Relaxed<std::int32_t> curveModel_;
  crn::ChangeFlag curveChanged_;
  friend struct crntest::EngineBlockSeam;
};

// The model and the cabinet are read once per internal block: a change from another thread
// that lands after the check runs from the next block, never in a block checked for the other.
template <class Between>
void CrannockII::processInternalBlocks(const double* in, double* left, double* right, int n,
                                       Between&& between) {
  for (int at = 0; at < n; at += kBlock) {
    const int m = n - at < kBlock ? n - at : kBlock;
    const int model = ampModel;
    const int position = cabinetType;
    const bool hold = blockFormsHold(model, position);
    between(at);
    if (hold) {
      runInternalBlock(in + at, left + at, right + at, m, model, position);
    } else {
      for (int i = at; i < at + m; ++i)
        runInternalBlock(in + i, left + i, right + i, 1, model, position);
    }
  }
}
