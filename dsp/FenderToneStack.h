// Passive tone stacks: the scheme all of them share, and the three-knob stack with a 38 kOhm
// source, 250 pF treble and 0.1 uF / 0.047 uF bass and mid capacitors.
//
// Every stack is a linear filter of order N whose coefficients follow its knob positions. It keeps
// two coefficient banks with their own filter history. A setter only stores the tapered value and
// marks the stack changed; at the start of the next `process` the spare bank is designed from the
// values in force and, starting from rest, takes over from the old one: the old response alone for
// 1 ms, then a linear 30 ms crossfade. A change made during a fade waits for it to end. So knob
// moves never click, and after construction coefficients are designed on the audio thread only.
//
// Threads: setters and SetFs from any thread; process and process_iphone on the audio thread only.
// Nothing allocates after construction.
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/Arithmetic.h"
#include "dsp/BankFade.h"
#include "dsp/ChangeFlag.h"
#include "dsp/Rates.h"
#include "dsp/StereoSample.h"

namespace crn {

// The 2.5-power taper of the bass and treble pots. Knob positions from a host or the editor may
// be NaN or outside 0..1; out of range they would push the stacks' poles out of the unit circle
// (or give NaN through the taper), so the setters bound them with crn::bounded first.
inline double toneStackTaper(double x) { return std::pow(x, 2.5); }

// Sample rates a stack accepts: finite and above 2 kHz. At or below 2 kHz the 1 kHz prewarping
// point lies beyond the Nyquist frequency and the bilinear constant loses its meaning.
inline bool usableToneStackRate(double fs) { return fs > 2000.0 && fs < 1e300; }

// Bilinear constant prewarped at 1 kHz: s = K (1 - z^-1) / (1 + z^-1).
double toneStackK(double fs);

// Two banks of an order-N recursion y = c1 y1 + ... + cN yN + g0 x + ... + gN xN and the
// crossfade between them.
template <int N>
class ToneStackBanks {
 public:
  struct Bank {
    double c[N];      // feedback, already negated
    double g[N + 1];  // feed-forward
    double y[N];      // past outputs, y[0] the newest
    double x[N];      // past inputs, x[0] the newest
  };

  ToneStackBanks()
      : fs(kStartRate), fadeStep(bankFadeStep(kStartRate)), fadePosition(0.0), active(0),
        spare(1), fading(false) {
    for (Bank& b : bank) b = Bank{};
    changed.post();
  }

  // Any thread. Returns false (and changes nothing) for an unchanged or unusable rate.
  bool SetFs(double rate) {
    if (rate == fs.load() || !usableToneStackRate(rate)) return false;
    fs = rate;
    fadeStep = bankFadeStep(rate);
    changed.post();
    return true;
  }

  // Any thread: stores a control's new value and marks the stack changed unless it is unchanged.
  void set(Relaxed<double>& control, double value) { storeChanged(control, value, changed); }

  // Normalises the digital polynomials A0..AN, B0..BN (A0 != 0) into the active bank, whose
  // history starts from rest.
  void store(const double* A, const double* B) {
    double c[N], g[N + 1];
    for (int k = 0; k < N; ++k) c[k] = -A[k + 1] / A[0];
    for (int k = 0; k <= N; ++k) g[k] = B[k] / A[0];
    storeNormalised(c, g);
  }

  // Flushes the recursion's coefficients c1..cN, g0..gN into the active bank, whose history
  // starts from rest.
  void storeNormalised(const double* c, const double* g) {
    Bank& b = bank[active];
    for (int k = 0; k < N; ++k) b.c[k] = denormal(c[k]);
    for (int k = 0; k <= N; ++k) b.g[k] = denormal(g[k]);
    for (int k = 0; k < N; ++k) b.y[k] = b.x[k] = 0.0;
  }

  // Designs the active bank from the analogue prototype num(s)/den(s) (ascending powers of s in
  // rad/s) by the bilinear transform prewarped at 1 kHz.
  void storeAnalogue(const double* den, const double* num);

  void swap() {
    const std::int32_t a = active;
    active = spare;
    spare = a;
  }

  // Audio thread: filters n samples in place; `update` designs the active bank. The reference
  // for the block form below.
  template <class Update>
  void process(double* buffer, int n, Update&& update) {
    startBankFade(changed, fading, fadePosition, active, spare, kBankFadeStart, update);
    if (fading) {
      const double step = fadeStep;
      Bank& fresh = bank[active];
      Bank& old = bank[spare];
      for (int i = 0; i < n; ++i) {
        const double x = buffer[i];
        const double yNew = run<true>(fresh, x);
        const double yOld = run<true>(old, x);
        buffer[i] = bankFade(fadePosition, fading, step, yNew, yOld);
      }
    } else {
      Bank& b = bank[active];
      for (int i = 0; i < n; ++i) buffer[i] = run<true>(b, buffer[i]);
    }
  }

  // Audio thread, at the start of a block run through steady: process's switch before the first
  // sample; true when no fade runs, so that steady gives process's result for every sample.
  template <class Update>
  bool settle(Update&& update) {
    startBankFade(changed, fading, fadePosition, active, spare, kBankFadeStart, update);
    return !fading;
  }
  [[gnu::always_inline]] double steady(double x) { return run<true>(bank[active], x); }
  // Audio thread: whether process over the next block gives what one-sample calls would. Not
  // while a crossfade runs: process (without before and after) runs both banks to the block's
  // end and takes a change posted meanwhile at its next call, where one-sample calls hand over
  // at the sample after the fade's end and take the change there.
  bool blockFormHolds() const { return !fading; }

  // As process, with before(x) taken as each sample's input and after(y) stored as its output:
  // the same as running before, the stack and after over the block one after the other when
  // before and after are recursions of their own input only, and the processor overlaps the
  // three recursions. A fade that ends inside the block hands over to the new bank alone at the
  // next sample, where a change waiting for the fade's end starts the next one, as one-sample
  // blocks do. Audio thread.
  template <class Update, class Before, class After>
  void process(double* buffer, int n, Update&& update, Before&& before, After&& after) {
    int i = 0;
    while (true) {
      startBankFade(changed, fading, fadePosition, active, spare, kBankFadeStart, update);
      if (!fading) break;
      const double step = fadeStep;
      Bank& fresh = bank[active];
      Bank& old = bank[spare];
      for (; i < n && fading; ++i) {
        const double x = before(buffer[i]);
        const double yNew = run<true>(fresh, x);
        const double yOld = run<true>(old, x);
        buffer[i] = after(bankFade(fadePosition, fading, step, yNew, yOld));
      }
      if (i == n) return;
    }
    runBlock(bank[active], buffer + i, n - i, before, after);
  }
  // Audio thread: as process, but a change takes effect at once, from rest, without a fade (this
  // path has neither hold nor crossfade, so it keeps its own switch).
  template <class Update>
  void processWithoutFade(double* buffer, int n, Update&& update) {
    if (changed.take()) {
      swap();
      update();
    }
    Bank& b = bank[active];
    for (int i = 0; i < n; ++i) buffer[i] = run<false>(b, buffer[i]);
  }

  template <bool flush>
  [[gnu::always_inline]] static double run(Bank& b, double x) {
    // Summed oldest first, so that only the last multiply-add waits for the newest output.
    double y = b.g[N] * b.x[N - 1];
    for (int k = N - 1; k > 0; --k) y += b.g[k] * b.x[k - 1];
    y += b.g[0] * x;
    for (int k = N - 1; k >= 0; --k) y += b.c[k] * b.y[k];
    if constexpr (flush) y = denormal(y);
    for (int k = N - 1; k > 0; --k) {
      b.y[k] = b.y[k - 1];
      b.x[k] = b.x[k - 1];
    }
    b.y[0] = y;
    b.x[0] = x;
    return y;
  }

  // run<true> over a block, the history held in locals (the stores to buffer cannot alias it).
  template <class Before, class After>
  static void runBlock(Bank& b, double* buffer, int n, Before&& before, After&& after) {
    double c[N], g[N + 1], y[N], x[N];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
      c[k] = b.c[k];
      y[k] = b.y[k];
      x[k] = b.x[k];
    }
#pragma GCC unroll 8
    for (int k = 0; k <= N; ++k) g[k] = b.g[k];
    for (int i = 0; i < n; ++i) {
      const double in = before(buffer[i]);
      double out = g[N] * x[N - 1];
#pragma GCC unroll 8
      for (int k = N - 1; k > 0; --k) out += g[k] * x[k - 1];
      out += g[0] * in;
#pragma GCC unroll 8
      for (int k = N - 1; k >= 0; --k) out += c[k] * y[k];
      out = denormal(out);
#pragma GCC unroll 8
      for (int k = N - 1; k > 0; --k) {
        y[k] = y[k - 1];
        x[k] = x[k - 1];
      }
      y[0] = out;
      x[0] = in;
      buffer[i] = after(out);
    }
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
      b.y[k] = y[k];
      b.x[k] = x[k];
    }
  }

  Relaxed<double> fs;  // Hz
  Bank bank[2];
  Relaxed<double> fadeStep;  // 1 / (0.03 fs)
  double fadePosition;       // weight of the old bank, clamped to 1; starts at 31/30
  std::int32_t active, spare;
  bool fading;
  ChangeFlag changed;  // a control or the rate changed since the active bank was designed
};

}  // namespace crn

// Three-knob stack: bass pot (2.5 taper) in series with a 10 kOhm mid pot (linear) to ground,
// 250 kOhm treble pot (2.5 taper) as the output divider, 1 MOhm load. Third order; silent with all
// three knobs at 0.
class FenderToneStack {
 public:
  FenderToneStack();
  // Knob positions 0..1 (bounded here); any thread.
  void SetBass(double knob);
  void SetMids(double knob);
  void SetTreble(double knob);
  // Hz; any thread. Ignores an unchanged rate and rates not above 2 kHz.
  void SetFs(double fs);
  // Audio thread: filters n samples in place.
  void process(double* buffer, int n);
  // Audio thread: as process, but a change applies at once without a crossfade (it clicks).
  void process_iphone(double* buffer, int n);
  // Audio thread: the banks' settle and steady (a block run sample by sample).
  bool settle() { return banks.settle([this] { Update(); }); }
  [[gnu::always_inline]] double steady(double x) { return banks.steady(x); }
  // Designs the active bank from the stored values; audio thread (or the constructor).
  void Update();

  // Stored values: bass knob^2.5, mids knob, treble knob^2.5.
  crn::Relaxed<double> bass, mids, treble;
  crn::ToneStackBanks<3> banks;
};

// ---- shared implementation

template <int N>
void crn::ToneStackBanks<N>::storeAnalogue(const double* den, const double* num) {
  static_assert(N == 3 || N == 4);
  const double K = toneStackK(fs);
  const double K2 = K * K, K3 = K2 * K;
  double A[N + 1], B[N + 1];
  // Multiplying through by (1 + z^-1)^N, power i of s contributes
  // K^i (1 - z^-1)^i (1 + z^-1)^(N - i).
  if constexpr (N == 3) {
    const double* p[2] = {den, num};
    double* q[2] = {A, B};
    for (int j = 0; j < 2; ++j) {
      const double d0 = p[j][0], d1 = p[j][1] * K, d2 = p[j][2] * K2, d3 = p[j][3] * K3;
      q[j][0] = d0 + d1 + d2 + d3;
      q[j][1] = 3 * d0 + d1 - d2 - 3 * d3;
      q[j][2] = 3 * d0 - d1 - d2 + 3 * d3;
      q[j][3] = d0 - d1 + d2 - d3;
    }
  } else {
    const double K4 = K3 * K;
    const double* p[2] = {den, num};
    double* q[2] = {A, B};
    for (int j = 0; j < 2; ++j) {
      const double d0 = p[j][0], d1 = p[j][1] * K, d2 = p[j][2] * K2, d3 = p[j][3] * K3,
                   d4 = p[j][4] * K4;
      q[j][0] = d0 + d1 + d2 + d3 + d4;
      q[j][1] = 4 * d0 + 2 * d1 - 2 * d3 - 4 * d4;
      q[j][2] = 6 * d0 - 2 * d2 + 6 * d4;
      q[j][3] = 4 * d0 - 2 * d1 + 2 * d3 - 4 * d4;
      q[j][4] = d0 - d1 + d2 - d3 + d4;
    }
  }
  store(A, B);
}
