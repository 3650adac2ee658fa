// The loudspeaker-cabinet stage: four equaliser sections in series, then a zero-latency
// convolution with one of 20 cabinet impulses of 1024 taps from the bank of the sample rate.
#pragma once

#include <cstdint>

#include "dsp/ChangeFlag.h"
#include "dsp/Filter.h"
#include "dsp/Rates.h"
#include "engine/CRNIIFilterParameters.h"
#include "engine/CabinetConvolver.h"

// Signal path per sample: f1 (fixed 62 Hz high-pass), f2 (per-cabinet low peak), f3 and f4
// (per-cabinet resonant low-passes), then the cabinet impulse. A change of cabinet cross-fades
// the filters over 31 ms; the convolution switches at once and restarts from silence.
//
// Threads: SetCabinet and SetFs may be called from any thread other than the audio thread, also
// while process runs (the impulse is prepared in the calling thread and taken over by the audio
// thread at the start of its next process call). process runs on the audio thread and never
// allocates for blocks of up to MonoBuffer::kReserved samples (the engine's are at most 64).
class CRNIICabinet {
 public:
  static constexpr int kTaps = 1024;
  static constexpr int kImpulses = 20;
  static constexpr int kBankSize = kImpulses * kTaps;               // 20480
  static constexpr int kHeapSize = crn::kCabinetBanks * kBankSize;  // 81920

  // Four rate banks (44.1, 48, 88.2 and 96 kHz) of 20 impulses; tap t of impulse i in bank b at
  // b * kBankSize + i * kTaps + t. Impulses 18 and 19 are zero beyond their first 256 taps
  // and are loaded and convolved at 1024 taps like the others.
  static const double heap[kHeapSize];

  // Index of the first value of the bank serving rate fs (Hz): the thresholds lie midway
  // between the bank rates.
  static std::int32_t bankOffsetFor(double fs);

  // Filters at their construction settings, 44100 Hz, impulse 1 loaded with its filter row.
  CRNIICabinet();

  // Selects impulse i (0..19) of the current bank and its filter row (a corner at or above half
  // the rate as 0.499 fs). Returns 0 and changes nothing for i outside 0..19; returns 1 without
  // reloading when i is already loaded.
  int SetCabinet(int i);
  // Sample rate in Hz. Ignored unless positive, finite and new; otherwise the filters follow and
  // the current cabinet is reloaded from the bank of the new rate.
  void SetFs(double fs);

  // Audio thread. Filters `input` in place (it holds the filtered signal afterwards) and
  // convolves it into left and right, which receive identical samples and must be other
  // buffers than the input.
  void process(double* input, double* left, double* right, int n);
  // Audio thread: whether process over the next block gives what one-sample calls would (every
  // filter's Filter::blockFormHolds; the convolver's stretches hold for any block).
  bool blockFormHolds() const {
    return f1.blockFormHolds() && f2.blockFormHolds() && f3.blockFormHolds() &&
           f4.blockFormHolds();
  }

  crn::Relaxed<double> fs;               // Hz; 0 until the constructor's SetFs
  crn::Relaxed<std::int32_t> current;    // loaded impulse 0..19; -1 while SetFs reloads
  crn::Relaxed<std::int32_t> bankOffset; // 0, 20480, 40960 or 61440
  Filter f1;
  Filter f2;
  Filter f3;
  Filter f4;
  CabinetConvolver convolver;
};
