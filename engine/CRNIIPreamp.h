// The amplifier's oversampled preamplifier: a 32-tap polyphase interpolator, the selected amp
// model's chain of tube stages, gain networks, fixed filters and tone stacks at twice the host
// rate (below 72 kHz) or at the host rate, and a 32-tap decimator back to the host rate.
#pragma once

#include <cstdint>

#include "dsp/ChangeFlag.h"
#include "dsp/dsp.h"
#include "dsp/Oversampler.h"
#include "engine/Tube.h"

// SetType, SetGain, SetBass, SetMids, SetTreble and SetFs may be called from any thread while the
// audio thread runs Output; the stages take new settings through their own crossfades. Output
// never allocates or locks.
class CRNIIPreamp {
 public:
  CRNIIPreamp();

  // Amp model 1..18: stores it and gives its stages the model's settings (crn::kAmpModels, in
  // the order listed there); any other number is stored and runs no chain (the signal passes
  // through the interpolation and decimation filters only).
  void SetType(int model);
  // x in 0..1 selects models 1..6.
  void SetType(double x);
  // Gain knob 0..1 (outside values are held at the ends, NaN counts as 0): pot position g^2.5 of
  // the seven gain networks.
  void SetGain(double g);
  // Tone knobs 0..1 of the models' own tone stacks.
  void SetBass(double b);
  void SetMids(double m);
  void SetTreble(double t);
  // Host rate in Hz: selects the rate band, its tables and the rate every member is designed for.
  // Every call reloads and redesigns; the rings keep their contents. A call racing Output may
  // pair one sample's tables with the previous factor (the members are being redesigned then).
  void SetFs(double fs);
  // Audio thread: one host-rate sample in, one out.
  double Output(double x);
  // Audio thread: Output over n samples (in and out may be the same array), to the bit; the model,
  // factor and tables are read once for the block.
  void process(const double* in, double* out, int n);

  // The filter tables of the four rate bands: the shared data, not copies.
  static constexpr const double (&hint44100)[crn::kOversamplingTaps] = crn::hint44100;
  static constexpr const double (&hint48000)[crn::kOversamplingTaps] = crn::hint48000;
  static constexpr const double (&hint96000)[crn::kOversamplingTaps] = crn::hint96000;
  static constexpr const double (&hint192000)[crn::kOversamplingTaps] = crn::hint192000;
  static constexpr const double (&hdec44100)[crn::kOversamplingTaps] = crn::hdec44100;
  static constexpr const double (&hdec48000)[crn::kOversamplingTaps] = crn::hdec48000;
  static constexpr const double (&hdec96000)[crn::kOversamplingTaps] = crn::hdec96000;
  static constexpr const double (&hdec192000)[crn::kOversamplingTaps] = crn::hdec192000;

  crn::Relaxed<int> type;
  crn::Relaxed<double> baseRate;  // 44100, 48000, 96000 or 192000
  crn::Relaxed<double> rate;      // factor x baseRate: the rate every member is designed for
  crn::Relaxed<int> factor;       // oversampling factor, 2 or 1
  int inIndex, outIndex;          // newest positions of the rings
  double inRing[32];              // the last 32 host-rate inputs
  double outRing[32];             // the last 32 chain outputs
  // The current band's tables (pointers into the shared tables, switched by SetFs).
  crn::Relaxed<const double*> hint;
  crn::Relaxed<const double*> hdec;

  Tube T0, T1, T2, T3;
  GainControl GC;
  GainControlPotCap PC1;
  GainControlGroundedPotCap GPC;
  GainControlPotCap PC2;
  FenderToneStack FTS;
  HighPass HP1, HP2;
  LowPass LP;
  GainControlBoogie GCB;
  GainControlSoldano GCS;
  MatchlessBassMidsStack MBM;
  GainControlMarshall GCM1;
  GainControlMarshall GCM2;
  HighPass HP3;
  GainControl GC2;

  // Stretches (up to 64 host samples each) that process ran as a wavefront of the model's stages
  // and sample by sample through chain; a stretch of a model outside 1..18 counts in neither.
  // Audio thread; for tests and benchmarks.
  std::uint32_t wavefrontStretches = 0;
  std::uint32_t perSampleStretches = 0;

 private:
  // The model's chain (crn::kAmpModels) on one oversampled sample.
  double chain(int model, double s);
  // The model's chain over n oversampled samples in place, the same samples chain gives for each
  // in turn: as a wavefront of its stages while every stage is settled (no fade, glide or ramp;
  // a pending change is taken first) and every tube's active bank holds the feedback path and
  // inversion the model's settings give it, sample by sample through chain otherwise. The
  // wavefront of each model is generated from its description at compile time.
  void chainStretch(int model, double* s, int n);
};
