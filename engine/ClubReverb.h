// Reverb: a network of 8 low-pass-damped feedback combs per channel (mutually detuned) and 4
// diffusing sections in series per channel, fed with the mono sum of the input; its delay
// lengths follow the sample rate, rounded to the nearest prime.
#pragma once

#include <array>
#include <cstdint>

#include "dsp/ChangeFlag.h"
#include "dsp/SoftBypass.h"

// The first 10000 primes, ascending: 2, 3, 5, ..., 104729.
extern const std::array<std::int32_t, 10000> prime;

// Index in `prime` of the entry nearest to x; on a tie the smaller prime.
int closest_prime_index(double x);
int closest_prime(double x);
int closest_prime(int x);
// Smallest entry not below x (the last entry beyond the table).
int next_prime(double x);
int next_prime(int x);
// Largest entry not above x (2 for anything below 2).
int previous_prime(double x);
int previous_prime(int x);

// A circular delay line with processing variants; each takes and returns one sample. v is the
// value stored size samples ago. Storage is reserved up front; resize and clear_buffer within
// it are constant-time (slots not written since read as 0) and never allocate. One thread
// processes; g and d may be set from any thread.
class ReverbDelayBlock {
 public:
  ReverbDelayBlock();
  ~ReverbDelayBlock();
  ReverbDelayBlock(const ReverbDelayBlock&) = delete;
  ReverbDelayBlock& operator=(const ReverbDelayBlock&) = delete;

  // Allocates room for n samples (n >= 1) and empties the line; not for the audio thread.
  void reserve(int n);
  // n samples (at least 1), all 0, position 0; memory and last output stay. Allocates only
  // beyond the reserved room.
  void resize(int n);
  // Empties the line; position, memory and last output 0.
  void clear_buffer();
  void setg(double g);
  void setd(double d);
  void setup_DLY(int n);
  void setup_AP(double g, int n);
  void setup_FFCF(double g, int n);
  void setup_FBCF(double g, int n);
  void setup_FBCF2(double g, int n);
  void setup_FBFFCF(double g, int n);
  void setup_LBCF(double g, double d, int n);
  void setup_OPLP(double d);

  double process_DLY(double x);     // delay: v
  double process_FFCF(double x);    // feed-forward comb: x g + v
  double process_FBCF(double x);    // feedback comb: stores and returns g v + x
  double process_FBCF2(double x);   // feedback comb: stores g v + x, returns v
  double process_AP(double x);      // all-pass: stores s = g v + x, returns v - g s
  double process_LBCF(double x);    // comb with a one-pole low-pass (coefficient d) in its loop
  double process_FBFFCF(double x);  // stores g v + x, returns v - x
  double process_OPLP(double x);    // one-pole low-pass, no line
  // Block forms of process_LBCF (each output added to acc[s]) and process_FBFFCF (in place):
  // the same recursion sample by sample, run over each stretch up to the line's next wrap.
  void process_LBCF(const double* x, double* acc, int n);
  void process_FBFFCF(double* x, int n);

  // The value n positions before the current one: 1 is the last stored.
  double gettap(int n) const;
  double getout() const;
  double getsize() const;

  double* line;
  int capacity;
  int size;
  int position;  // holds the oldest value, overwritten next
  crn::Relaxed<double> g;
  crn::Relaxed<double> d;
  crn::Relaxed<double> oneMinusD;
  double memory;
  double lastOutput;

 private:
  friend class Freeverb;
  double oldest() const;
  double store(double s, double out);
  bool wrapped_;  // every slot written since the line was emptied
};

// Setters may be called from any thread. SetFs and clear_buffers are carried out by the audio
// thread at the start of its next process (constant time): the lines are reserved at
// construction for crn::kStorageRate (192 kHz) and a rate change only changes their lengths.
class Freeverb {
 public:
  // Samples the block form runs at once; longer blocks run in stretches of this length.
  static constexpr int kStretch = 64;

  Freeverb();

  void setmix(double m);             // wet = m, dry = 1 - m
  void setreverbleveldb(double dB);  // dry = 1, wet = 10^(dB/20)
  void setwidth(double w);           // wet1 = 0.5 w + 0.5, wet2 = 1 - wet1
  void setdecay(double x);           // comb feedback
  void setdamping(double x);         // comb damping coefficient 0.4 x
  // Ignored unless fs is finite, above 0 and new. Lengths: the nearest prime to
  // fs * base / 44100, at most the length at crn::kStorageRate; every line is emptied.
  void SetFs(double fs);
  // Empties every line (and the comb memories) at the next process.
  void clear_buffers();
  // Stereo block in place; audio thread.
  void process(double* left, double* right, int n);

  crn::Relaxed<double> fs;
  crn::Relaxed<double> wet;
  crn::Relaxed<double> dry;
  crn::Relaxed<double> wet1;
  crn::Relaxed<double> wet2;
  crn::Relaxed<double> decay;
  crn::Relaxed<double> damping;  // 0.4 times the damping given
  ReverbDelayBlock combLeft[8];
  ReverbDelayBlock combRight[8];
  ReverbDelayBlock allpassLeft[4];
  ReverbDelayBlock allpassRight[4];

 private:
  friend class ClubReverb;
  ReverbDelayBlock& block(int i);
  void applyRequests();
  // The combs' sums and the all-pass chains for n <= kStretch samples of input: the network's
  // outputs before the mix, left and right.
  void network(const double* left, const double* right, double* l, double* r, int n);
  void runCombs(const double* x, double* l, double* r, int n);
  void runAllpasses(ReverbDelayBlock (&ap)[4], double* io, int n);
  crn::Relaxed<int> pendingSize_[24];
  crn::ChangeFlag resize_;
  crn::ChangeFlag clear_;
};

struct ClubReverbParameters {
  bool on;
  double level;  // dB of the reverberation added to the dry signal
};

// Setters, SetDecay, SetDamping and SetFs may be called from any thread; process belongs to the
// audio thread and allocates nothing while the block length stays the same.
class ClubReverb {
 public:
  ClubReverb();

  // SetParameter and GetParameter indices, in ClubReverbParameters order.
  enum Setting : int { kOn, kLevel };
  // kOn (>= 0.5; switching on empties the lines), kLevel dB (any value whose linear gain is
  // finite). Unchanged and NaN values are ignored.
  void SetParameter(int index, double value);
  double GetParameter(int index) const;
  void SetParameters(ClubReverbParameters p);
  ClubReverbParameters GetParameters() const;
  void SetDecay(double x);
  void SetDamping(double x);
  // Target gain from the level.
  void Update();
  // Ignored unless fs is finite, above 0 and new.
  void SetFs(double fs);
  void process(double* left, double* right, int n);
  // Audio thread: whether process over the next block gives what one-sample calls would. Not
  // while ramping toward off (they stop the network at the sample the ramp ends, the block form
  // at the start of the block after it), nor while the level glides with a change waiting
  // (they take it at the sample the glide ends, the block form at its next call).
  bool blockFormHolds() const {
    return !bypass.fadingOut() && !(smoothing && changed.pending());
  }

  crn::Relaxed<bool> on;
  crn::Relaxed<double> level;
  Freeverb freeverb;
  SoftBypass bypass;
  crn::Relaxed<double> k;  // 1 - 0.001^(1 / (0.03 fs))
  crn::Relaxed<double> fs;
  double gain;  // smoothed, linear
  crn::Relaxed<double> targetGain;
  bool smoothing;
  crn::ChangeFlag changed;
};
