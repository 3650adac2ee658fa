// Stereo echo with two 2^18-sample rings. Dual routing: left echoes in ring 1 and right in
// ring 2, each with its own feedback; ping-pong: the summed input enters ring 1 and the repeats
// bounce between the rings. Tone filters (low-pass then band-pass) sit inside each loop, so every
// repeat is filtered again. Gains and gates glide over 30 ms, the delay time over 1 s (reading
// between samples while it moves, a pitch sweep). No SoftBypass: switching on takes effect at
// once, switching off can let the tail ring out, and once off and silent nothing is computed.
#pragma once

#include <cstdint>

#include "dsp/ChangeFlag.h"
#include "dsp/Filter.h"
#include "dsp/Rates.h"

struct EchoParameters {
  bool on;
  std::int32_t mode;  // 0 dual, 1 ping-pong
  double time;        // s, 0.01..1
  double feedback;    // 0 <= feedback < 1
  double dryLevel;    // dB, level of the direct signal while on
  double echoLevel;   // dB, level of the repeats
  double tone;        // 0..1: loop filters and a repeat gain of 12 - 12 tone dB
  bool filterSwitch;  // the direct signal also passes the tone filters
  bool tail;          // repeats sound on after switching off; switching on keeps the rings
};

// Setters and SetFs may be called from any thread; process belongs to the audio thread. The
// rings live inside the object (4 MiB): hold it by value inside a heap-allocated owner. A
// switch-on that empties the rings is carried out by the audio thread at its next block, in
// constant time. Nothing allocates after construction, whatever the block length: the tone
// filters only ever run one-sample blocks.
class Echo {
 public:
  static constexpr int kRingSize = crn::kEchoRingSize;  // 2^18
  static constexpr int kRingMask = kRingSize - 1;
  // Longest delay in samples: a repeat comes back this plus one samples after its input, and
  // the reads between samples while the delay glides stay within the ring. Time x fs passes it
  // above 262142 Hz (0.683 s at 384 kHz, 0.743 s at 352.8 kHz); longer times repeat at it.
  static constexpr double kLongestDelay = kRingSize - 2;
  // Ring energy below which a switched-off echo stops: a mean square of 1e-10 per ring value.
  static constexpr double kSilence = 5.24288e-5;

  // Indices of the smoothed gains and gates.
  enum Gain {
    kSelf1, kSelf2, kCross12, kCross21, kLeftInto1, kRightInto2, kRightInto1, kTone, kDry, kEcho,
    kGains
  };
  enum Gate { kInput, kWet, kBypass, kGates };

  Echo();
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;

  // SetParameter and GetParameter indices, in EchoParameters order (kToneControl sets tone;
  // kTone names its repeat gain).
  enum Setting : int {
    kOn, kMode, kTime, kFeedback, kDryLevel, kEchoLevel, kToneControl, kFilterSwitch, kTail
  };
  // kOn, kMode (rounded, 0 or 1), kTime s 0.01..1 (the delay at most kLongestDelay samples),
  // kFeedback [0, 1), kDryLevel dB, kEchoLevel dB (levels: any value whose linear gain is
  // finite), kToneControl 0..1, kFilterSwitch, kTail (switches: >= 0.5). Unchanged,
  // out-of-range and NaN values are ignored.
  void SetParameter(int index, double value);
  double GetParameter(int index) const;
  void SetParameters(EchoParameters p);
  EchoParameters GetParameters() const;
  // Ignored unless fs is finite, above 0 and new. The rings keep their contents; the new delay
  // in samples follows once the glides have settled.
  void SetFs(double fs);
  // Targets from the settings, the delay bounded to kLongestDelay; any thread.
  void Update();
  void process(double* left, double* right, int n);
  // Mono: the right-input terms are absent; the output uses ring 1.
  void process(double* x, int n);
  // The same as n stereo process calls of one sample each, in turn (the engine's use). While the
  // tone filters are settled (each either switched off or on without ramp, fade or change
  // waiting) they run from locals instead of through their own calls; while, besides, nothing
  // glides, the rest of the call runs in passes over stretches of samples, a switched-off echo
  // still stopping at the sample it would. A change from another thread meanwhile is taken at
  // the next call. Audio thread.
  void processSamples(double* left, double* right, int n);

  double ring1[kRingSize];
  double ring2[kRingSize];
  crn::Relaxed<bool> on;
  crn::Relaxed<std::int32_t> mode;
  crn::Relaxed<double> time;
  crn::Relaxed<double> feedback;
  crn::Relaxed<double> dryLevel;
  crn::Relaxed<double> echoLevel;
  crn::Relaxed<double> tone;
  crn::Relaxed<bool> filterSwitch;
  crn::Relaxed<bool> tail;
  // 0, 1 band-pass in the ring-1 and ring-2 loops; 2, 3 low-pass in the loops; 4, 5 left and
  // right direct band-pass; 6, 7 left and right direct low-pass.
  Filter filter[8];
  std::int32_t writePosition;
  double energy;  // sum of squares of both rings; audio thread
  crn::Relaxed<double> smoothingCoefficient;  // 1 - 0.001^(1 / (0.03 fs))
  crn::Relaxed<double> delayGlideCoefficient;  // 1 - 0.001^(1 / fs)
  crn::Relaxed<double> fs;
  double gain[kGains];
  crn::Relaxed<double> targetGain[kGains];
  double gate[kGates];
  crn::Relaxed<double> targetGate[kGates];
  double delay;  // samples
  crn::Relaxed<double> targetDelay;
  std::int32_t integerDelay;
  bool running;  // audio thread; a switch-on reaches it through a flag
  bool smoothing;
  crn::ChangeFlag changed;

 private:
  void setTone(double t);
  bool begin();
  void glide();
  double read(const double* ring, std::int32_t age) const;
  void readRings(bool interpolate, double& r1, double& r2);
  void write(double a1, double a2);
  // After a sample: where the energy was summed exactly during it, is below silence and the echo
  // may stop (switched off), stops it; true where it stopped.
  bool endSample(bool mayStop);
  void end();
  template <class Tone>
  [[gnu::always_inline]] void sample(double& left, double& right, bool gliding, Tone&& tone);
  // processSamples without glide, from the tone filters' locals (sections, 8 of them); returns
  // the samples done, fewer than n only where the echo stopped.
  template <class Sections>
  int processSettled(double* left, double* right, int n, Sections& sections);
  // processSamples from a sample on whose begin has run, until a glide ends or the echo stops;
  // returns the samples done (at least one).
  template <class Tone>
  int processGliding(double* left, double* right, int n, Tone&& tone);

  crn::ChangeFlag switchedOn_;
  crn::ChangeFlag clear_;
  // The rings' energy is also summed over spans of this many slots (see write).
  static constexpr int kEnergySpan = 512;
  std::int32_t fresh_;  // ring slots written since the rings were emptied, up to kRingSize
  double spanSum_;      // squares written into the current span
  double spanEnergy_[kRingSize / kEnergySpan];  // squares held by each span of both rings
  bool exact_;          // the energy was summed from the blocks during this call
};
