// Zero-latency partitioned convolution with impulse responses of up to 65536 taps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// Convolves a stream of real samples with one impulse (mono mode, one output) or two impulses
// applied to the same input (stereo mode, left and right outputs). The output is the plain
// linear convolution from the first sample after a load, with no latency: a head of L taps is
// convolved directly, the rest in short partitions of L taps and long partitions of M taps by
// FFT, each partition's output arriving exactly when its taps are due.
//
// Audio path: never allocates, locks, waits or calls out. Its cost is constant per sample apart
// from the transforms at block ends (every L and every M samples) and the take-over of a new
// impulse at the start of a call (a few kilobytes cleared at most).
//
// All storage (about 5.3 MB) is allocated once by the constructor, for the largest impulse.
class CabinetConvolver {
 public:
  // {N, L, M}: N the longest impulse the row serves, L the head length and short-partition size,
  // M the long-partition size. An impulse uses the first row whose N is at least its length.
  static constexpr std::int32_t NLM[17][3] = {
      {1, 1, 1},          {2, 2, 2},          {4, 4, 4},          {8, 8, 8},
      {16, 16, 16},       {32, 8, 32},        {64, 16, 64},       {128, 16, 128},
      {256, 16, 64},      {512, 16, 64},      {1024, 16, 128},    {2048, 32, 256},
      {4096, 32, 512},    {8192, 32, 512},    {16384, 64, 1024},  {32768, 64, 1024},
      {65536, 64, 2048}};

  // Builds the transform tables and loads the 8-tap mono impulse (1, 0, ..., 0): a new convolver
  // passes its input unchanged.
  CabinetConvolver();
  ~CabinetConvolver();
  CabinetConvolver(const CabinetConvolver&) = delete;
  CabinetConvolver& operator=(const CabinetConvolver&) = delete;

  // Loads an impulse of `length` taps (capped at 65536; 0 or less gives silence). In mono mode
  // only `left` is read. Any thread but the audio thread, also while process runs: the spectra
  // are prepared here, and the audio thread takes them over at the start of its next call, where
  // the convolution restarts from silence. The taps are copied; the caller may free them on
  // return. A load made before an earlier one was taken over replaces it. Two threads loading at
  // once are served one after the other.
  void SetImpulse(const double* left, const double* right, int length, bool mono);

  // Audio thread. Convolves n input samples into left and right; in mono mode right receives a
  // copy of left. The outputs must not overlap the input. Runs over the stretches between block
  // ends: the head's dot products two outputs at a time, each partition bin's sum in its order.
  void process(const double* input, double* left, double* right, int n);
  // Audio thread, mono mode only.
  void process_mono(const double* input, double* output, int n);
  // Audio thread, stereo mode only.
  void process_stereo(const double* input, double* left, double* right, int n);
  // Audio thread, mono mode only: in place, each sample read before its result is written.
  void process_iphone(double* buffer, int n);
  // Audio thread: process computed one sample at a time, the form the stretches of process stand
  // for (to the bit).
  void processBySample(const double* input, double* left, double* right, int n);

 private:
  struct Impulse;
  struct Storage;

  // One partitioned segment (short or long), audio-thread state.
  struct Segment {
    int size = 0;           // block length L or M in samples
    int count = 0;          // partitions K1 or K2; 0 when the segment is unused
    int pos = 0;            // input position in the block, 0..size-1
    int older = 0;          // older partitions whose input spectra exist since the load, 0..count-1
    const double* spectra = nullptr;  // partition spectra of the loaded impulse
    int slot = 0;           // doubles from one partition's spectrum to the next
    double* acc = nullptr;  // accumulator: output of the last block, spectrum of the next
    int* ip = nullptr;      // transform work areas shared with the loading thread (read only)
    double* w = nullptr;
    double* block[32] = {};  // rotating block table
  };

  void prepare(Impulse& dst, const double* left, const double* right, int length, bool mono);
  // Audio thread, at the start of every call: takes over a prepared impulse if one is ready.
  void takeImpulse() {
    if ((handover_.load(std::memory_order_relaxed) & 3u) == 2u) swapImpulse();
  }
  void swapImpulse();
  void restart(const Impulse& imp);
  double monoSample(double x);
  void stereoSample(double x, double& yl, double& yr);
  static double segmentMono(Segment& s, double x);
  static void segmentStereo(Segment& s, double x, double& yl, double& yr);
  // The stretch forms: n samples that reach no block end before their last one.
  int stretch(int n) const;
  void headMono(const double* x, double* y, int n);
  void headStereo(const double* x, double* yl, double* yr, int n);
  static void stretchMono(Segment& s, const double* x, double* y, int n);
  static void stretchStereo(Segment& s, const double* x, double* yl, double* yr, int n);
  static void blockEndMono(Segment& s);
  static void blockEndStereo(Segment& s);
  void blockMono(const double* input, double* output, int n);
  void blockStereo(const double* input, double* left, double* right, int n);

  std::unique_ptr<Storage> st_;
  Segment short_;
  Segment long_;
  const double* headL_ = nullptr;  // head taps of the loaded impulse, reversed
  const double* headR_ = nullptr;
  const double* headPairs_ = nullptr;  // headL_'s taps, each twice
  int L_ = 1;
  int head_ = 0;  // head position, 0..L-1
  bool mono_ = true;

  // Hand-over of a prepared impulse: bit 2 names the impulse set the audio thread reads, bits 0-1
  // the state of the other set (idle, being written by a loading thread, ready to take over).
  std::atomic<std::uint32_t> handover_{0};
};
