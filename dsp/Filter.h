// The equaliser section: one biquad whose response is chosen by a type number 0..13, set by
// frequency, Q and gain in dB, switched on and off through an embedded SoftBypass.
//
// A change of settings never clicks: the section keeps two banks of coefficients and state. At
// the first block after a change the spare bank is designed from rest and becomes the active
// one; the old bank alone is heard for 1 ms, then a linear 30 ms crossfade hands over to the
// new one. Changes that arrive during a fade start the next fade right after it.
//
// Threads: the setters, SetParameters and SetFs may be called from any thread while the audio
// thread runs process; they store the settings and mark the section changed. Coefficients are
// designed on the audio thread only, into the bank that is not being heard.
#pragma once

#include <cstdint>

#include "dsp/Arithmetic.h"
#include "dsp/ChangeFlag.h"
#include "dsp/SoftBypass.h"

// Response types:
//  0 gain only                     7 high-pass
//  1 first-order low-pass          8 band-pass (peak gain = gain)
//  2 first-order high-pass         9 notch
//  3 first-order low shelf        10 peaking
//  4 first-order high shelf       11 low shelf
//  5 first-order all-pass         12 high shelf
//  6 low-pass                     13 all-pass
// Types 0, 1, 2, 5, 6, 7, 8, 9 and 13 apply the gain as an overall factor.
struct FilterParameters {
  bool on;
  std::int32_t type;  // 0..13
  double frequency;   // corner, centre or shelf frequency in Hz, 0 < frequency < fs/2
  double Q;           // > 0
  double gain;        // dB
};

namespace crn {

// One coefficient bank of Filter: its normalised coefficients (feedback already negated,
// y = p1 y1 + p2 y2 + q0 x + q1 x1 + q2 x2) and the state of both channels.
struct FilterBank {
  double x1, x2, y1, y2;      // left channel (and the mono process)
  double rx1, rx2, ry1, ry2;  // right channel of the stereo process
  double p1, p2, q0, q1, q2;
};

// A settled bank's section copied out for a loop of its own (so that its state can stay in
// registers): the coefficients and the mono history, the same step as the bank's mono process.
struct FilterSection {
  double p1, p2, q0, q1, q2;
  double x1, x2, y1, y2;

  static FilterSection of(const FilterBank& b) {
    return {b.p1, b.p2, b.q0, b.q1, b.q2, b.x1, b.x2, b.y1, b.y2};
  }
  // Writes the history back into the bank it was copied from.
  void keepIn(FilterBank& b) const {
    b.x1 = x1;
    b.x2 = x2;
    b.y1 = y1;
    b.y2 = y2;
  }
  double step(double x) { return biquadStep(p1, p2, q0, q1, q2, x, x1, x2, y1, y2); }
};

}  // namespace crn

class Filter {
 public:
  // On, low-pass (type 6), 1000 Hz, Q 0.7071, 0 dB, 44100 Hz.
  Filter();

  // SetParameter and GetParameter indices, in FilterParameters order.
  enum Setting : int { kOn, kType, kFrequency, kQ, kGain };
  // kOn: on (>= 0.5 or NaN) / off, through the SoftBypass ramp.
  // kType: rounded half up, accepted in 0..13.
  // kFrequency: Hz, accepted in 0 < f < fs/2.
  // kQ: accepted when > 0 and finite.
  // kGain: dB, accepted when finite.
  // Refused values and values equal to the current one change nothing. Any thread.
  void SetParameter(int index, double value);
  // The setting of `index` (on as 1.0 or 0.0); 0 for an unknown index.
  double GetParameter(int index) const;
  // SetParameter for indices 0..4 in order, so the same checks apply.
  void SetParameters(FilterParameters p);
  FilterParameters GetParameters() const;
  // Sample rate in Hz; ignored unless positive, finite and new. A frequency at or above the new
  // fs/2 moves to 0.499 fs. Any thread.
  void SetFs(double fs);

  // Designs the current settings into the active bank and clears that bank's state, with a
  // frequency at or above half the rate taken as 0.499 fs. Audio thread (and the constructor).
  void Update();

  // Audio thread: filters n samples in place, mono or stereo. Allocation-free while the block
  // length stays the same.
  void process(double* x, int n);
  void process(double* left, double* right, int n);

  // Audio thread: sections[0], .., sections[count - 1] (count <= 4) in series over n samples in
  // place, to the bit what calling the mono process of each in turn does. While none of them
  // fades or ramps, the settled ones run interleaved, section k on sample i - k, so that their
  // recursions overlap instead of waiting on each other.
  static void cascade(Filter* const* sections, int count, double* x, int n);

  // Audio thread: whether process over the next block gives what one-sample calls would. It
  // decides once per block what they decide at every sample, so not while switched on and
  // crossfading its banks (a change posted during the fade is taken at the first block after
  // it) or ramping toward off (the section stops at the start of the block after the ramp). A
  // switched-off section does nothing in either form, whatever state its fade was left in.
  bool blockFormHolds() const { return !(bypass.active && (fading || bypass.fadingOut())); }

  crn::Relaxed<bool> on;
  crn::Relaxed<std::int32_t> type;
  crn::Relaxed<double> frequency;
  crn::Relaxed<double> Q;
  crn::Relaxed<double> gain;
  crn::Relaxed<double> fs;
  crn::FilterBank bank[2];
  crn::Relaxed<double> fadeStep;  // 1 / (0.03 fs)
  double fadePosition;            // weight of the old bank, clamped to 1; audio thread
  std::int32_t activeBank;
  std::int32_t spareBank;
  bool fading;
  crn::ChangeFlag changed;  // posted by every accepted change of type, frequency, Q, gain or fs
  SoftBypass bypass;

 private:
  // Starts a fade to freshly designed settings when a change is pending and no fade runs.
  void beginBlock();
};
