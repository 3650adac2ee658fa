#include "engine/ClubReverb.h"

#include <algorithm>
#include <cmath>

#include "dsp/Denormal.h"
#include "dsp/EffectSmoothing.h"

namespace {
using crn::denormal;

// Base lengths in samples at 44100 Hz, in processing order.
constexpr int kCombLeft[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kCombRight[8] = {1129, 1213, 1301, 1381, 1447, 1511, 1579, 1637};
constexpr int kAllpassLeft[4] = {556, 441, 341, 225};
constexpr int kAllpassRight[4] = {577, 463, 367, 251};

// Base length of block i in the order combs left, combs right, all-passes left, right.
int baseLength(int i) {
  if (i < 8) return kCombLeft[i];
  if (i < 16) return kCombRight[i - 8];
  if (i < 20) return kAllpassLeft[i - 16];
  return kAllpassRight[i - 20];
}

int scaledLength(double fs, int i) { return closest_prime(fs * baseLength(i) / 44100.0); }

// A level whose linear gain is a finite number; +inf dB (or beyond about 6160 dB) is refused.
bool finiteGain(double dB) { return !std::isnan(dB) && std::isfinite(std::pow(10.0, 0.05 * dB)); }
}  // namespace

// ---- prime functions

int closest_prime_index(double x) {
  double best = std::fabs(x - prime[0]);
  int index = 0;
  for (int i = 1; i < 10000; ++i) {
    const double e = std::fabs(x - prime[i]);
    if (best > e) {
      best = e;
      index = i;
    }
  }
  return index;
}

int closest_prime(double x) { return prime[closest_prime_index(x)]; }
int closest_prime(int x) { return closest_prime(static_cast<double>(x)); }

int next_prime(double x) {
  const int i = closest_prime_index(x);
  if (i == 9999) return prime[9999];
  return prime[i] >= x ? prime[i] : prime[i + 1];
}
int next_prime(int x) { return next_prime(static_cast<double>(x)); }

int previous_prime(double x) {
  const int i = closest_prime_index(x);
  if (i == 0) return prime[0];
  return x >= prime[i] ? prime[i] : prime[i - 1];
}
int previous_prime(int x) { return previous_prime(static_cast<double>(x)); }

// ---- ReverbDelayBlock

ReverbDelayBlock::ReverbDelayBlock()
    : line(new double[1]{0.0}),
      capacity(1),
      size(1),
      position(0),
      g(0.0),
      d(0.0),
      oneMinusD(1.0),
      memory(0.0),
      lastOutput(0.0),
      wrapped_(true) {}

ReverbDelayBlock::~ReverbDelayBlock() { delete[] line; }

void ReverbDelayBlock::reserve(int n) {
  n = std::max(n, 1);
  delete[] line;
  line = new double[static_cast<unsigned>(n)]();
  capacity = n;
  size = std::min(size, capacity);
  position = 0;
  wrapped_ = false;
}

void ReverbDelayBlock::resize(int n) {
  n = std::max(n, 1);
  if (n > capacity) reserve(n);
  size = n;
  position = 0;
  wrapped_ = false;
}

void ReverbDelayBlock::clear_buffer() {
  position = 0;
  wrapped_ = false;
  memory = 0.0;
  lastOutput = 0.0;
}

void ReverbDelayBlock::setg(double v) { g = v; }
void ReverbDelayBlock::setd(double v) {
  d = v;
  oneMinusD = 1.0 - v;
}

void ReverbDelayBlock::setup_DLY(int n) { resize(n); }
void ReverbDelayBlock::setup_AP(double v, int n) { setg(v); resize(n); }
void ReverbDelayBlock::setup_FFCF(double v, int n) { setg(v); resize(n); }
void ReverbDelayBlock::setup_FBCF(double v, int n) { setg(v); resize(n); }
void ReverbDelayBlock::setup_FBCF2(double v, int n) { setg(v); resize(n); }
void ReverbDelayBlock::setup_FBFFCF(double v, int n) { setg(v); resize(n); }
void ReverbDelayBlock::setup_LBCF(double v, double damp, int n) {
  setg(v);
  setd(damp);
  resize(n);
}
void ReverbDelayBlock::setup_OPLP(double damp) { setd(damp); }

// Until the position has come round once after emptying, the slot ahead holds stale data.
double ReverbDelayBlock::oldest() const { return wrapped_ ? line[position] : 0.0; }

double ReverbDelayBlock::store(double s, double out) {
  line[position] = s;
  if (++position >= size) {
    position = 0;
    wrapped_ = true;
  }
  lastOutput = out;
  return out;
}

double ReverbDelayBlock::process_DLY(double x) { return store(x, oldest()); }

double ReverbDelayBlock::process_FFCF(double x) { return store(x, x * g + oldest()); }

double ReverbDelayBlock::process_FBCF(double x) {
  const double s = denormal(g * oldest() + x);
  return store(s, s);
}

double ReverbDelayBlock::process_FBCF2(double x) {
  const double v = oldest();
  return store(denormal(v * g + x), v);
}

double ReverbDelayBlock::process_AP(double x) {
  const double v = oldest();
  const double gain = g;
  const double s = denormal(v * gain + x);
  return store(s, v - s * gain);
}

double ReverbDelayBlock::process_LBCF(double x) {
  const double v = oldest();
  memory = denormal(memory * d + v * oneMinusD);
  return store(memory * g + x, v);
}

double ReverbDelayBlock::process_FBFFCF(double x) {
  const double v = oldest();
  return store(denormal(v * g + x), v - x);
}

double ReverbDelayBlock::process_OPLP(double x) {
  memory = denormal(memory * d + x * oneMinusD);
  lastOutput = memory;
  return memory;
}

void ReverbDelayBlock::process_LBCF(const double* x, double* acc, int n) {
  const double gain = g, damp = d, keep = oneMinusD;
  double m = memory, out = lastOutput;
  for (int s = 0; s < n;) {
    const int run = std::min(n - s, size - position);
    double* p = line + position;
    const double* in = x + s;
    double* sum = acc + s;
    if (wrapped_) {
      for (int k = 0; k < run; ++k) {
        const double v = p[k];
        m = denormal(m * damp + v * keep);
        p[k] = m * gain + in[k];
        sum[k] += v;
        out = v;
      }
    } else {
      // Not yet come round since emptying: the slots ahead read 0.
      for (int k = 0; k < run; ++k) {
        m = denormal(m * damp + 0.0 * keep);
        p[k] = m * gain + in[k];
        sum[k] += 0.0;
        out = 0.0;
      }
    }
    s += run;
    position += run;
    if (position >= size) {
      position = 0;
      wrapped_ = true;
    }
  }
  memory = m;
  lastOutput = out;
}

void ReverbDelayBlock::process_FBFFCF(double* x, int n) {
  const double gain = g;
  double out = lastOutput;
  for (int s = 0; s < n;) {
    const int run = std::min(n - s, size - position);
    double* p = line + position;
    double* io = x + s;
    for (int k = 0; k < run; ++k) {
      const double v = wrapped_ ? p[k] : 0.0;
      const double in = io[k];
      p[k] = denormal(v * gain + in);
      out = v - in;
      io[k] = out;
    }
    s += run;
    position += run;
    if (position >= size) {
      position = 0;
      wrapped_ = true;
    }
  }
  lastOutput = out;
}

double ReverbDelayBlock::gettap(int n) const {
  long long i = (static_cast<long long>(position) - n) % size;
  if (i < 0) i += size;
  if (!wrapped_ && i >= position) return 0.0;
  return line[i];
}

double ReverbDelayBlock::getout() const { return lastOutput; }
double ReverbDelayBlock::getsize() const { return size; }

// ---- Freeverb

Freeverb::Freeverb()
    : fs(44100.0), wet(1.0), dry(0.0), wet1(1.0), wet2(0.0), decay(0.0), damping(0.0) {
  for (int i = 0; i < 24; ++i) {
    block(i).reserve(scaledLength(kLargestRate, i));
    pendingSize_[i] = baseLength(i);
  }
  for (int i = 0; i < 8; ++i) {
    combLeft[i].setup_LBCF(0.0, 0.0, kCombLeft[i]);
    combRight[i].setup_LBCF(0.0, 0.0, kCombRight[i]);
  }
  setdecay(0.5);
  setdamping(0.5);
  for (int i = 0; i < 4; ++i) {
    allpassLeft[i].setup_FBFFCF(0.5, kAllpassLeft[i]);
    allpassRight[i].setup_FBFFCF(0.5, kAllpassRight[i]);
  }
  wet = 1.0;
  wet1 = 1.0;
  dry = 0.0;
  wet2 = 0.0;
  fs = 44100.0;
}

ReverbDelayBlock& Freeverb::block(int i) {
  if (i < 8) return combLeft[i];
  if (i < 16) return combRight[i - 8];
  if (i < 20) return allpassLeft[i - 16];
  return allpassRight[i - 20];
}

void Freeverb::setmix(double m) {
  wet = m;
  dry = 1.0 - m;
}

void Freeverb::setreverbleveldb(double dB) {
  dry = 1.0;
  wet = std::pow(10.0, dB / 20.0);
}

void Freeverb::setwidth(double w) {
  wet1 = 0.5 * w + 0.5;
  wet2 = 1.0 - wet1;
}

void Freeverb::setdecay(double x) {
  decay = x;
  for (int i = 0; i < 8; ++i) {
    combLeft[i].setg(x);
    combRight[i].setg(x);
  }
}

void Freeverb::setdamping(double x) {
  damping = 0.4 * x;
  for (int i = 0; i < 8; ++i) {
    combLeft[i].setd(damping);
    combRight[i].setd(damping);
  }
}

void Freeverb::SetFs(double rate) {
  if (!std::isfinite(rate) || rate <= 0.0 || rate == fs) return;
  fs = rate;
  // Above 192 kHz the lines keep their 192 kHz lengths: the storage holds no more.
  for (int i = 0; i < 24; ++i) pendingSize_[i] = std::min(scaledLength(rate, i), block(i).capacity);
  resize_.post();
  // The combs keep their feedback and damping; the all-passes keep g = 0.5.
  setdecay(decay);
}

void Freeverb::clear_buffers() { clear_.post(); }

void Freeverb::applyRequests() {
  if (resize_.take())
    for (int i = 0; i < 24; ++i) block(i).resize(pendingSize_[i]);
  if (clear_.take())
    for (int i = 0; i < 24; ++i) block(i).clear_buffer();
}

void Freeverb::process(double* left, double* right, int n) {
  applyRequests();
  const double wt = wet, dr = dry, w1 = wet1, w2 = wet2;
  if (n == 1) {  // one sample: the per-sample forms of the lines, the reference of the block form
    const double x = 0.5 * (left[0] + right[0]);
    double l = 0.0, r = 0.0;
    for (int i = 0; i < 8; ++i) l += combLeft[i].process_LBCF(x);
    for (int i = 0; i < 8; ++i) r += combRight[i].process_LBCF(x);
    for (int i = 0; i < 4; ++i) l = allpassLeft[i].process_FBFFCF(l);
    for (int i = 0; i < 4; ++i) r = allpassRight[i].process_FBFFCF(r);
    left[0] = wt * (w1 * l + w2 * r) + dr * left[0];
    right[0] = wt * (w2 * l + w1 * r) + dr * right[0];
    return;
  }
  // Each line runs over a stretch of samples; the lines are independent, and each sample's comb
  // outputs are summed in comb order, as one sample at a time would sum them.
  constexpr int kStretch = 64;
  double x[kStretch], l[kStretch], r[kStretch];
  for (int at = 0; at < n; at += kStretch) {
    const int m = std::min(kStretch, n - at);
    double* outL = left + at;
    double* outR = right + at;
    for (int s = 0; s < m; ++s) {
      x[s] = 0.5 * (outL[s] + outR[s]);
      l[s] = 0.0;
      r[s] = 0.0;
    }
    for (int i = 0; i < 8; ++i) combLeft[i].process_LBCF(x, l, m);
    for (int i = 0; i < 8; ++i) combRight[i].process_LBCF(x, r, m);
    for (int i = 0; i < 4; ++i) allpassLeft[i].process_FBFFCF(l, m);
    for (int i = 0; i < 4; ++i) allpassRight[i].process_FBFFCF(r, m);
    for (int s = 0; s < m; ++s) {
      outL[s] = wt * (w1 * l[s] + w2 * r[s]) + dr * outL[s];
      outR[s] = wt * (w2 * l[s] + w1 * r[s]) + dr * outR[s];
    }
  }
}

// ---- ClubReverb

ClubReverb::ClubReverb()
    : on(false), level(0.0), k(0.0), fs(0.0), gain(0.0), targetGain(0.0), smoothing(false) {
  SetFs(44100.0);
  freeverb.setmix(1.0);
  freeverb.setwidth(1.0);
  freeverb.setdecay(0.79);
  freeverb.setdamping(0.93);
  on = false;
  level = -1.0;
  SetParameters({true, 0.0});
  gain = 0.0;
  targetGain = std::pow(10.0, 0.05 * level);
}

void ClubReverb::SetParameter(int index, double value) {
  if (std::isnan(value)) return;
  if (index == 0) {
    if (value >= 0.5 && !on) {
      freeverb.clear_buffers();
      on = true;
      changed.post();
      bypass.SetState(1.0);
    } else if (value < 0.5 && on) {
      on = false;
      changed.post();
      bypass.SetState(0.0);
    }
  } else if (index == 1) {
    if (value == level || !finiteGain(value)) return;
    level = value;
    targetGain = std::pow(10.0, 0.05 * value);
    changed.post();
  }
}

double ClubReverb::GetParameter(int index) const {
  if (index == 0) return on ? 1.0 : 0.0;
  if (index == 1) return level;
  return 0.0;
}

void ClubReverb::SetParameters(ClubReverbParameters p) {
  SetParameter(0, p.on ? 1.0 : 0.0);
  SetParameter(1, p.level);
}

ClubReverbParameters ClubReverb::GetParameters() const { return {on, level}; }

void ClubReverb::SetDecay(double x) { freeverb.setdecay(x); }
void ClubReverb::SetDamping(double x) { freeverb.setdamping(x); }
void ClubReverb::Update() { targetGain = std::pow(10.0, 0.05 * level); }

void ClubReverb::SetFs(double rate) {
  if (!std::isfinite(rate) || rate <= 0.0 || rate == fs) return;
  fs = rate;
  freeverb.SetFs(rate);
  bypass.SetFs(rate);
  k = crn::smoothingStep(0.03, rate);
  changed.post();
}

void ClubReverb::process(double* left, double* right, int n) {
  if (!bypass.active) return;
  bypass.senddry(left, right, n);
  crn::startSmoothing(changed, smoothing, [this] { Update(); });
  // The gain glide does not depend on the signal: each sample's gain first, then the network
  // over the stretch, then the sum of dry and gained wet, sample by sample as before.
  constexpr int kStretch = 64;
  double gains[kStretch], wl[kStretch], wr[kStretch];
  for (int at = 0; at < n; at += kStretch) {
    const int m = std::min(kStretch, n - at);
    double* l = left + at;
    double* r = right + at;
    for (int i = 0; i < m; ++i) {
      if (smoothing) smoothing = crn::smoothTowards(gain, targetGain, k);
      gains[i] = gain;
      wl[i] = l[i];
      wr[i] = r[i];
    }
    freeverb.process(wl, wr, m);
    for (int i = 0; i < m; ++i) {
      l[i] = l[i] + gains[i] * wl[i];
      r[i] = r[i] + gains[i] * wr[i];
    }
  }
  bypass.process(left, right, n);
}
