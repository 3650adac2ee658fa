#include "engine/NoiseGate.h"

#include <algorithm>
#include <cmath>

#include "dsp/Arithmetic.h"
#include "dsp/BankFade.h"
#include "dsp/Rates.h"

namespace {
using crn::denormal;
}  // namespace

NoiseGate::NoiseGate()
    : on(true),
      threshold(-60.0),
      ratio(0.5),
      attack(0.001),
      release(0.05),
      fs(0.0),
      envelope{0.0, 0.0},
      fadeStep(0.0),
      fadePosition(0.0),
      activeBank(0),
      spareBank(1),
      fading(false) {
  SetFs(crn::kStartRate);
  Update();
  activeBank = 1;
  spareBank = 0;
  Update();
}

void NoiseGate::SetParameter(int index, double value) {
  if (std::isnan(value)) return;
  switch (index) {
    case kOn:
      if (value >= 0.5 && !on) {
        on = true;
        bypass.SetState(1.0);
      } else if (value < 0.5 && on) {
        on = false;
        bypass.SetState(0.0);
      }
      return;
    case kThreshold:
      if (value == threshold) return;
      threshold = value;
      break;
    case kRatio:
      if (!(value >= 0.0 && value < 1.0) || value == ratio) return;
      ratio = value;
      break;
    case kAttack:
      if (!(value >= 0.0) || value == attack) return;
      attack = value;
      break;
    case kRelease:
      if (!(value >= 0.0) || value == release) return;
      release = value;
      break;
    default:
      return;
  }
  changed.post();
}

double NoiseGate::GetParameter(int index) const {
  switch (index) {
    case kOn: return on ? 1.0 : 0.0;
    case kThreshold: return threshold;
    case kRatio: return ratio;
    case kAttack: return attack;
    case kRelease: return release;
    default: return 0.0;
  }
}

void NoiseGate::SetParameters(NoiseGateParameters p) {
  SetParameter(kOn, p.on ? 1.0 : 0.0);
  SetParameter(kThreshold, p.threshold);
  SetParameter(kRatio, p.ratio);
  SetParameter(kAttack, p.attack);
  SetParameter(kRelease, p.release);
}

NoiseGateParameters NoiseGate::GetParameters() const {
  return {on, threshold, ratio, attack, release};
}

void NoiseGate::SetFs(double rate) {
  if (!std::isfinite(rate) || rate <= 0.0 || rate == fs) return;
  fs = rate;
  bypass.SetFs(rate);
  fadeStep = crn::bankFadeStep(rate);
  changed.post();
}

void NoiseGate::Update() {
  const double rate = fs, a = attack, r = release, q = ratio;
  const int b = activeBank;
  attackCoefficient[b] = denormal(a > 0.0 ? 1.0 - std::pow(0.5, 1.0 / (a * rate)) : 1.0);
  releaseCoefficient[b] = denormal(r > 0.0 ? 1.0 - std::pow(0.5, 1.0 / (r * rate)) : 1.0);
  const double t = std::pow(10.0, threshold / 20.0);
  openLevel[b] = t;
  closeLevel[b] = q * t;
  slope[b] = 1.0 / ((1.0 - q) * t);
  offset[b] = -q / (1.0 - q);
  // A threshold so low that (1 - ratio) T underflows leaves no room for a ramp: the gate is
  // then open for any envelope above zero, where e * slope would otherwise give NaN.
  if (!std::isfinite(slope[b])) {
    slope[b] = 0.0;
    offset[b] = 0.0;
  }
}

void NoiseGate::follow(int bank, double m) {
  double& e = envelope[bank];
  const double d = denormal(m - e);
  e += d * (m > e ? attackCoefficient[bank] : releaseCoefficient[bank]);
  e = denormal(e);
}

double NoiseGate::gainOf(int bank) const {
  const double e = envelope[bank];
  if (e > openLevel[bank]) return 1.0;
  if (e < closeLevel[bank]) return 0.0;
  return e * slope[bank] + offset[bank];
}

void NoiseGate::swapIfChanged() {
  crn::startBankFade(changed, fading, fadePosition, activeBank, spareBank, crn::kBankFadeStart,
                     [this] { Update(); });
}

void NoiseGate::detect(int i, double m) {
  follow(activeBank, m);
  if (fading) {
    follow(spareBank, m);
    spareGains.data[i] = gainOf(spareBank);
  } else {
    envelope[spareBank] = envelope[activeBank];
  }
  gains.data[i] = gainOf(activeBank);
}

void NoiseGate::process_input(double* x, int n) {
  if (!bypass.active) return;
  gains.CheckBuffer(n);
  swapIfChanged();
  if (fading) spareGains.CheckBuffer(n);
  for (int i = 0; i < n; ++i) detect(i, std::fabs(x[i]));
}

void NoiseGate::process_input(double* left, double* right, int n) {
  if (!bypass.active) return;
  gains.CheckBuffer(n);
  swapIfChanged();
  if (fading) spareGains.CheckBuffer(n);
  for (int i = 0; i < n; ++i) detect(i, std::max(std::fabs(left[i]), std::fabs(right[i])));
}

double NoiseGate::gainAt(int i) {
  // A block longer than the last detector block reuses its last gains rather than reading
  // past the buffers.
  const int a = std::min(i, gains.length - 1);
  if (a < 0) return 1.0;
  if (!fading) return gains.data[a];
  const int s = std::min(i, spareGains.length - 1);
  return crn::bankFade(fadePosition, fading, fadeStep, gains.data[a],
                       s < 0 ? 1.0 : spareGains.data[s]);
}

void NoiseGate::process(double* x, int n) {
  if (!bypass.active) return;
  bypass.senddry(x, n);
  for (int i = 0; i < n; ++i) x[i] *= gainAt(i);
  bypass.process(x, n);
}

void NoiseGate::process(double* left, double* right, int n) {
  if (!bypass.active) return;
  bypass.senddry(left, right, n);
  for (int i = 0; i < n; ++i) {
    const double g = gainAt(i);
    left[i] *= g;
    right[i] *= g;
  }
  bypass.process(left, right, n);
}
