#include "engine/Chorus.h"

#include <cmath>

#include "dsp/EffectSmoothing.h"
#include "dsp/Rates.h"
#include "dsp/StereoSample.h"

namespace {

// Taps further back than this are read at this delay; it keeps the integer conversion defined
// for any parameter combination (the rings wrap long before).
constexpr double kMaxTap = 1073741824.0;  // 2^30

constexpr double kVoiceGains[3][5] = {
    {1.0, 0.0, 1.0, 0.0, 0.0},
    {1.0, 0.0, 0.0, 1.0, 0.0},
    {0.5, 0.5, 0.0, 0.5, 0.5},
};
}  // namespace

Chorus::Chorus()
    : on(false),
      mode(0),
      rate(0.5),
      depth(0.1),
      mix(1.0),
      delay(0.001),
      writeIndex(0),
      lineLeft{},
      lineRight{},
      theta(0.0),
      phasePi(0.0),
      phaseHalfPi(0.0),
      phaseThreeHalfPi(0.0),
      k(0.0),
      fs(0.0),
      A(0), w(0), smoothedMix(0), dryGain(1), D(0),
      c{},
      twoPi(0.0),
      smoothing(false),
      filled_(kLineSize),
      targetMode_(0),
      settledMode_(0) {
  SetFs(crn::kStartRate);
  twoPi = 2.0 * std::acos(-1.0);
  depth = 0.1;
  rate = 0.5;
  mix = 1.0;
  on = false;
  delay = 0.001;
  mode = 0;
  phasePi = 180.0 / 360.0 * twoPi;
  phaseHalfPi = 90.0 / 360.0 * twoPi;
  phaseThreeHalfPi = 270.0 / 360.0 * twoPi;
  SetParameters({true, 1, 1.0, 0.5, 0.5, 0.01});
  A = w = smoothedMix = D = 0.0;
  dryGain = 1.0;
  for (double& g : c) g = 0.0;
  smoothing = false;
}

void Chorus::SetParameter(int index, double value) {
  if (std::isnan(value)) return;
  switch (index) {
    case kOn:
      if (value >= 0.5 && !on) {
        on = true;
        clear_.post();
        bypass.SetState(1.0);
      } else if (value < 0.5 && on) {
        on = false;
        bypass.SetState(0.0);
      }
      return;
    case kMode: {
      const double m = std::floor(value + 0.5);
      if (!(m >= 0.0 && m <= 2.0) || static_cast<int>(m) == mode) return;
      mode = static_cast<int>(m);
      break;
    }
    case kRate:
      if (!(value > 0.0) || !std::isfinite(value) || value == rate) return;
      rate = value;
      break;
    case kDepth:
      if (!(value >= 0.0 && value <= 1.0) || value == depth) return;
      depth = value;
      break;
    case kMix:
      if (!(value >= 0.0 && value <= 1.0) || value == mix) return;
      mix = value;
      break;
    case kDelay:
      if (!(value >= 0.0 && value <= 0.03) || value == delay) return;
      delay = value;
      break;
    default:
      return;
  }
  Update();
  changed.post();
}

double Chorus::GetParameter(int index) const {
  switch (index) {
    case kOn: return on ? 1.0 : 0.0;
    case kMode: return mode;
    case kRate: return rate;
    case kDepth: return depth;
    case kMix: return mix;
    case kDelay: return delay;
    default: return 0.0;
  }
}

void Chorus::SetParameters(ChorusParameters p) {
  SetParameter(kOn, p.on ? 1.0 : 0.0);
  SetParameter(kMode, p.mode);
  SetParameter(kRate, p.rate);
  SetParameter(kDepth, p.depth);
  SetParameter(kMix, p.mix);
  SetParameter(kDelay, p.delay);
}

ChorusParameters Chorus::GetParameters() const { return {on, mode, rate, depth, mix, delay}; }

void Chorus::SetFs(double rate_) {
  if (!std::isfinite(rate_) || rate_ <= 0.0 || rate_ == fs) return;
  fs = rate_;
  bypass.SetFs(rate_);
  k = crn::smoothingStep(0.06, rate_);
  changed.post();
}

void Chorus::Update() {
  const double pi = std::acos(-1.0);
  const double r = rate, f = fs;
  targetW = 2.0 * pi * r / f;
  const double b = range(depth, 1.0, 1.02);
  // The delay then moves by at most A w = 0.02 depth samples per sample.
  targetA = (b - 1.0) * 0.5 / (pi * r / f);
  const int m = mode;
  for (int i = 0; i < 5; ++i) targetC[i] = kVoiceGains[m][i];
  targetMode_ = m;
  targetMix = mix;
  targetD = delay * f;
}

// Audio-thread start of a block. False while the effect is fully off. The switch state is read
// before the clear request: a switch-on seen here has its request visible too.
inline bool Chorus::begin() {
  const bool active = bypass.active;
  if (clear_.take()) filled_ = 0;
  if (!active) return false;
  crn::startSmoothing(changed, smoothing, [this] { Update(); });
  return true;
}

void Chorus::glide() {
  const double step = k;
  bool moving = crn::smoothTowards(A, targetA, step);
  moving |= crn::smoothTowards(w, targetW, step);
  if (!crn::smoothTowards(smoothedMix, targetMix, step)) dryGain = 1.0 - smoothedMix;
  else moving = true;
  for (int i = 0; i < 5; ++i) moving |= crn::smoothTowards(c[i], targetC[i], step);
  moving |= crn::smoothTowards(D, targetD, step);
  smoothing = moving;
  if (!moving) settledMode_ = targetMode_;
}

inline void Chorus::write(double l, double r) {
  writeIndex = (writeIndex + 1) & kLineMask;
  lineLeft[writeIndex] = l;
  lineRight[writeIndex] = r;
  if (filled_ < kLineSize) ++filled_;
  theta += w;
}

// The sample `age` writes back; a slot not written since the rings were emptied reads 0.
inline double Chorus::read(const double* line, int age) const {
  const int a = age & kLineMask;
  return a < filled_ ? line[(writeIndex - a) & kLineMask] : 0.0;
}

inline double Chorus::tap(const double* line, double sine) const {
  double d = D + A * (1.0 + sine);
  if (!(d > 0.0)) d = 0.0;
  else if (d > kMaxTap) d = kMaxTap;
  const double whole = std::floor(d);
  const double f = d - whole;
  const int i = static_cast<int>(whole);
  return (1.0 - f) * read(line, i) + f * read(line, i + 1);
}

// The modulation sines of the four voice phases at the current angle.
inline Chorus::Sines Chorus::sines() const {
  return {std::sin(theta), std::sin(theta + phaseHalfPi), std::sin(theta + phasePi),
          std::sin(theta + phaseThreeHalfPi)};
}

inline void Chorus::wrapTheta() {
  if (theta >= twoPi) {
    theta -= twoPi;
    if (theta >= twoPi) theta = std::fmod(theta, twoPi);
  }
}

inline void Chorus::step(double& left, double& right) {
  double wl, wr;
  if (smoothing) {
    glide();
    write(left, right);
    const Sines s = sines();
    wl = c[0] * tap(lineLeft, s.s0) + c[1] * tap(lineLeft, s.s270);
    wr = c[2] * tap(lineRight, s.s0) + c[3] * tap(lineRight, s.s180) +
         c[4] * tap(lineRight, s.s90);
    dryGain = 1.0 - smoothedMix;
  } else {
    write(left, right);
    switch (settledMode_) {
      case 0: {
        const double s0 = std::sin(theta);
        wl = tap(lineLeft, s0);
        wr = tap(lineRight, s0);
        break;
      }
      case 1:
        wl = tap(lineLeft, std::sin(theta));
        wr = tap(lineRight, std::sin(theta + phasePi));
        break;
      default: {
        const Sines s = sines();
        wl = 0.5 * (tap(lineLeft, s.s0) + tap(lineLeft, s.s270));
        wr = 0.5 * (tap(lineRight, s.s180) + tap(lineRight, s.s90));
        break;
      }
    }
  }
  left = dryGain * left + smoothedMix * wl;
  right = dryGain * right + smoothedMix * wr;
}

void Chorus::process(double* left, double* right, int n) {
  if (!begin()) return;
  bypass.senddry(left, right, n);
  for (int i = 0; i < n; ++i) step(left[i], right[i]);
  wrapTheta();
  bypass.process(left, right, n);
}

// Switched on without ramp, no glide running or waiting, every slot of the rings written: each
// sample is then a settled step, its dry copy unused, and the begin of every later sample of
// the call does nothing unless another thread acts meanwhile.
inline bool Chorus::settled() const {
  return !smoothing && filled_ == kLineSize && !bypass.ramping.load(std::memory_order_relaxed) &&
         bypass.on.load(std::memory_order_relaxed);
}

namespace {

// Chorus::tap on a full ring whose newest sample is at `newest`. The clamped d lies in
// [0, 2^30], where truncation is floor.
inline double fullTap(const double* line, int newest, double D, double A, double sine) {
  double d = D + A * (1.0 + sine);
  if (!(d > 0.0)) d = 0.0;
  else if (d > kMaxTap) d = kMaxTap;
  const int i = static_cast<int>(d);
  const double f = d - static_cast<double>(i);
  return (1.0 - f) * line[(newest - i) & Chorus::kLineMask] +
         f * line[(newest - i - 1) & Chorus::kLineMask];
}

}  // namespace

// The settled steps of mode Mode (2 for any other value) over n samples: the angles and sines of
// a stretch first (they depend on the angle's sequence alone, so the calls overlap), then the
// ring writes, taps and mixes in sample order.
template <int Mode>
void Chorus::processSettled(double* left, double* right, int n) {
  constexpr int kStretch = 64;
  constexpr int kSines = Mode == 0 ? 1 : Mode == 1 ? 2 : 4;
  double sine[kSines][kStretch];
  const double step = w, tau = twoPi, half = phaseHalfPi, opposite = phasePi,
               threeHalves = phaseThreeHalfPi;
  const double base = D, swing = A, wetGain = smoothedMix, dry = dryGain;
  double angle = theta;
  int at = writeIndex;
  for (int start = 0; start < n; start += kStretch) {
    const int m = n - start < kStretch ? n - start : kStretch;
    for (int j = 0; j < m; ++j) {
      angle += step;
      sine[0][j] = std::sin(angle);
      if constexpr (Mode == 1) sine[1][j] = std::sin(angle + opposite);
      if constexpr (Mode >= 2) {
        sine[1][j] = std::sin(angle + half);
        sine[2][j] = std::sin(angle + opposite);
        sine[3][j] = std::sin(angle + threeHalves);
      }
      if (angle >= tau) {
        angle -= tau;
        if (angle >= tau) angle = std::fmod(angle, tau);
      }
    }
    double* l = left + start;
    double* r = right + start;
    for (int j = 0; j < m; ++j) {
      at = (at + 1) & kLineMask;
      lineLeft[at] = l[j];
      lineRight[at] = r[j];
      double wl, wr;
      if constexpr (Mode == 0) {
        wl = fullTap(lineLeft, at, base, swing, sine[0][j]);
        wr = fullTap(lineRight, at, base, swing, sine[0][j]);
      } else if constexpr (Mode == 1) {
        wl = fullTap(lineLeft, at, base, swing, sine[0][j]);
        wr = fullTap(lineRight, at, base, swing, sine[1][j]);
      } else {
        wl = 0.5 * (fullTap(lineLeft, at, base, swing, sine[0][j]) +
                    fullTap(lineLeft, at, base, swing, sine[3][j]));
        wr = 0.5 * (fullTap(lineRight, at, base, swing, sine[2][j]) +
                    fullTap(lineRight, at, base, swing, sine[1][j]));
      }
      l[j] = dry * l[j] + wetGain * wl;
      r[j] = dry * r[j] + wetGain * wr;
    }
  }
  theta = angle;
  writeIndex = at;
}

void Chorus::processSamples(double* left, double* right, int n) {
  // Switched off: nothing to do until a switch-on, which the first sample's begin takes.
  if (!begin()) return;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && !begin()) continue;
    if (settled()) {
      switch (settledMode_) {
        case 0: return processSettled<0>(left + i, right + i, n - i);
        case 1: return processSettled<1>(left + i, right + i, n - i);
        default: return processSettled<2>(left + i, right + i, n - i);
      }
    }
    bypass.senddry(&left[i], &right[i], 1);
    step(left[i], right[i]);
    wrapTheta();
    bypass.process(&left[i], &right[i], 1);
  }
}

void Chorus::process(double* x, int n) {
  if (!begin()) return;
  bypass.senddry(x, n);
  for (int i = 0; i < n; ++i) {
    double wet;
    if (smoothing) {
      glide();
      write(x[i], x[i]);
      const Sines s = sines();
      const double wl = c[0] * tap(lineLeft, s.s0) + c[1] * tap(lineLeft, s.s270);
      const double wr = c[2] * tap(lineRight, s.s0) + c[3] * tap(lineRight, s.s180) +
                        c[4] * tap(lineRight, s.s90);
      wet = 0.5 * (wl + wr);
      dryGain = 1.0 - smoothedMix;
    } else {
      write(x[i], x[i]);
      switch (settledMode_) {
        case 0:
          wet = tap(lineLeft, std::sin(theta));
          break;
        case 1:
          wet = 0.5 * (tap(lineLeft, std::sin(theta)) + tap(lineRight, std::sin(theta + phasePi)));
          break;
        default: {
          const Sines s = sines();
          wet = 0.25 * (tap(lineLeft, s.s0) + tap(lineLeft, s.s270) + tap(lineRight, s.s180) +
                        tap(lineRight, s.s90));
          break;
        }
      }
    }
    x[i] = dryGain * x[i] + smoothedMix * wet;
  }
  wrapTheta();
  bypass.process(x, n);
}
