// Passive networks around a volume or gain potentiometer in a tube preamplifier, one double
// sample per call: source resistance R1, coupling capacitor C, the pot's track Rp with its wiper
// at `gain` (0 = grounded end, silence; 1 = signal end), the next stage's load RL, and by class
// a capacitor across part of the track or a further RC branch. u = gain Rp is the track from the
// wiper to ground, v = (1 - gain) Rp the track from the signal end to the wiper. Every network
// blocks direct current. Analogue prototypes become digital by the bilinear transform prewarped
// at 1000 Hz.
//
// Changes never jump: setters (any thread) only store settings and mark the network changed.
// At its next Output (audio thread) a settled network designs the new coefficients into its
// spare bank, with the bank's history at zero, and fades to it: the old response alone for 1 ms,
// then a linear 30 ms crossfade. A change during a fade waits for its end; several changes cost
// one switch. Nothing allocates; coefficient design runs at most once per 31 ms. Update designs
// the active bank: only the constructor and Output call it. SetComponents marks the network
// changed even with unchanged values; the other setters only when the value differs.
//
// Ohms, farads, Hz. Callers keep components > 0 and fs > 0. `gain` is bounded to 0..1 by
// SetGain (a value that is not a number counts as 0).
#pragma once

#include <cstdint>

#include "dsp/Arithmetic.h"
#include "dsp/BankFade.h"
#include "dsp/ChangeFlag.h"
#include "dsp/Rates.h"

namespace crn {

// Bank switch and crossfade of the gain-control networks, checked once per sample. Fields other
// than fadeStep and the flag belong to the audio thread.
struct GainControlSwitch {
  crn::Relaxed<double> fadeStep{bankFadeStep(kStartRate)};  // 1/(0.03 fs) per sample
  double fadePosition = 0;  // weight of the old bank; above 1 the old bank alone is heard
  std::int32_t active = 1, spare = 0;
  bool fading = false;
  crn::ChangeFlag changed;  // posted by setters after they stored their values

  // Any thread.
  void SetFs(double fs) { fadeStep = bankFadeStep(fs); }

  // Audio thread, once per sample. Runs bank(b, x) -> y of bank b; calls design() when the
  // banks have just swapped roles and the (new) active bank must be designed.
  template <class Bank, class Design>
  double output(double x, Bank&& bank, Design&& design) {
    startBankFade(changed, fading, fadePosition, active, spare, kBankFadeStart, design);
    if (!fading) return bank(active, x);
    const double yNew = bank(active, x);
    const double yOld = bank(spare, x);
    return bankFade(fadePosition, fading, fadeStep, yNew, yOld);
  }

  // Audio thread, at the start of a block that the owner runs through its active bank alone:
  // output's switch before the first sample. True when no fade runs, so that output gives the
  // active bank's result for every sample of the block.
  template <class Design>
  bool settle(Design&& design) {
    startBankFade(changed, fading, fadePosition, active, spare, kBankFadeStart, design);
    return !fading;
  }
};

// One sample of bank k of network n (order N). The newest output is added last: it is the only
// term on the sample-to-sample dependency chain, which bounds the cost per sample.
template <int N, class Net>
[[gnu::always_inline]] inline double gainControlRecursion(Net& n, int k, double x) {
  double acc = n.g0[k] * x;
  if constexpr (requires { n.g1; }) acc = acc + n.g1[k] * n.x1[k];
  if constexpr (N >= 2) acc = acc + n.g2[k] * n.x2[k];
  if constexpr (N >= 3) acc = acc + n.g3[k] * n.x3[k] + n.c3[k] * n.y3[k];
  if constexpr (N >= 2) acc = acc + n.c2[k] * n.y2[k];
  const double y = denormal(acc + n.c1[k] * n.y1[k]);
  if constexpr (N >= 3) {
    n.y3[k] = n.y2[k];
    n.x3[k] = n.x2[k];
  }
  if constexpr (N >= 2) {
    n.y2[k] = n.y1[k];
    n.x2[k] = n.x1[k];
  }
  n.y1[k] = y;
  n.x1[k] = x;
  return y;
}

}  // namespace crn

// First order: R1, C, then the pot; RL from the wiper to ground.
class GainControl {
 public:
  GainControl();
  void SetGain(double gain);
  void SetComponents(double r1, double rp, double c, double rl);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  // Audio thread, for a block run through steady: Output's switch before the block's first
  // sample; true when no fade runs, so that steady gives Output's result for every sample.
  bool settle();
  [[gnu::always_inline]] double steady(double x);

  crn::Relaxed<double> gain;
  crn::Relaxed<double> R1, C, Rp, RL;
  crn::Relaxed<double> fs;
  // Per bank [0], [1]; feedback terms already negated.
  double c1[2];
  double g0[2], g1[2];
  double y1[2];
  double x1[2];
  crn::GainControlSwitch bank;
};

// Second order: as GainControl with Cp across the track from the signal end to the wiper.
class GainControlPotCap {
 public:
  GainControlPotCap();
  void SetGain(double gain);
  void SetComponents(double r1, double rp, double c, double cp, double rl);
  void SetC(double c);
  void SetCp(double cp);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  bool settle();  // as GainControl's
  [[gnu::always_inline]] double steady(double x);

  crn::Relaxed<double> gain;
  crn::Relaxed<double> R1, C, Cp, Rp, RL;
  crn::Relaxed<double> fs;
  double c1[2], c2[2];
  double g0[2], g1[2], g2[2];
  double y1[2], y2[2];
  double x1[2], x2[2];
  crn::GainControlSwitch bank;
};

// Second order: as GainControl with Cp across the track from the wiper to ground.
class GainControlGroundedPotCap {
 public:
  GainControlGroundedPotCap();
  void SetGain(double gain);
  void SetComponents(double r1, double rp, double c, double cp, double rl);
  void SetC(double c);
  void SetCp(double cp);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  bool settle();  // as GainControl's
  [[gnu::always_inline]] double steady(double x);

  crn::Relaxed<double> gain;
  crn::Relaxed<double> R1, C, Cp, Rp, RL;
  crn::Relaxed<double> fs;
  double c1[2], c2[2];
  double g0[2], g2[2];  // the x1 term is always 0
  double y1[2], y2[2];
  double x1[2], x2[2];
  crn::GainControlSwitch bank;
};

// Second order: as GainControl with Rs in parallel with Cs in series between C and the pot.
class GainControlSoldano {
 public:
  GainControlSoldano();
  void SetGain(double gain);
  void SetComponents(double r1, double rp, double c, double rs, double cs, double rl);
  void SetCs(double cs);
  void SetRs(double rs);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  bool settle();  // as GainControl's
  [[gnu::always_inline]] double steady(double x);

  crn::Relaxed<double> gain;
  crn::Relaxed<double> R1, C, Cs, Rs, Rp, RL;
  crn::Relaxed<double> fs;
  double c1[2], c2[2];
  double g0[2], g1[2], g2[2];
  double y1[2], y2[2];
  double x1[2], x2[2];
  crn::GainControlSwitch bank;
};

// Third order: R1 and C into a node shunted to ground by R2; from there Rs in parallel with Cs
// to the pot, C2 across the track from the signal end to the wiper, RL from the wiper to ground.
class GainControlBoogie {
 public:
  GainControlBoogie();
  void SetGain(double gain);
  void SetComponents(double r1, double rp, double c, double r2, double c2, double cs, double rs,
                     double rl);
  void SetCs(double cs);
  void SetRs(double rs);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  bool settle();  // as GainControl's
  [[gnu::always_inline]] double steady(double x);

  crn::Relaxed<double> gain;
  crn::Relaxed<double> R1, C, R2, C2, Rp, Cs, Rs, RL;
  crn::Relaxed<double> fs;
  double c1[2], c2[2], c3[2];
  double g0[2], g1[2], g2[2], g3[2];
  double y1[2], y2[2], y3[2];
  double x1[2], x2[2], x3[2];
  crn::GainControlSwitch bank;
};

// Third order: R1, C and the pot with Cp across the track from the signal end to the wiper; from
// the wiper R2 in parallel with C2 to the output, loaded by RL to ground.
class GainControlMarshall {
 public:
  GainControlMarshall();
  void SetGain(double gain);
  void SetComponents(double r1, double rp, double c, double cp, double c2, double r2, double rl);
  void SetC(double c);
  void SetCp(double cp);
  void SetFs(double fs);
  void Update();
  double Output(double x);
  bool settle();  // as GainControl's
  [[gnu::always_inline]] double steady(double x);

  crn::Relaxed<double> gain;
  crn::Relaxed<double> R1, C, Cp, Rp, C2, R2, RL;
  crn::Relaxed<double> fs;
  double c1[2], c2[2], c3[2];
  double g0[2], g1[2], g2[2], g3[2];
  double y1[2], y2[2], y3[2];
  double x1[2], x2[2], x3[2];
  crn::GainControlSwitch bank;
};

// ---- the active bank alone

inline double GainControl::steady(double x) {
  return crn::gainControlRecursion<1>(*this, bank.active, x);
}
inline double GainControlPotCap::steady(double x) {
  return crn::gainControlRecursion<2>(*this, bank.active, x);
}
inline double GainControlGroundedPotCap::steady(double x) {
  return crn::gainControlRecursion<2>(*this, bank.active, x);
}
inline double GainControlSoldano::steady(double x) {
  return crn::gainControlRecursion<2>(*this, bank.active, x);
}
inline double GainControlBoogie::steady(double x) {
  return crn::gainControlRecursion<3>(*this, bank.active, x);
}
inline double GainControlMarshall::steady(double x) {
  return crn::gainControlRecursion<3>(*this, bank.active, x);
}
