#include "engine/ClubReverb.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "dsp/Arithmetic.h"
#include "dsp/EffectSmoothing.h"
#include "dsp/Rates.h"

namespace {
using crn::denormal;
using crn::loadPair;
using crn::Pair;
using crn::splat;
using crn::storePair;

// Base lengths in samples at kBaseRate, in processing order. The constructor gives the lines
// exactly these lengths and a first SetFs with the start rate keeps them, so the two rates are one.
constexpr double kBaseRate = 44100.0;
static_assert(kBaseRate == crn::kStartRate, "the constructor's lengths are the start rate's");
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

int scaledLength(double fs, int i) { return closest_prime(fs * baseLength(i) / kBaseRate); }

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

// Within a stretch that ends at or before the wrap, each slot is read once and then written, so
// the samples are independent of each other and run two at a time.
void ReverbDelayBlock::process_FBFFCF(double* x, int n) {
  const double gain = g;
  const Pair gains = splat(gain);
  for (int s = 0; s < n;) {
    const int run = std::min(n - s, size - position);
    double* p = line + position;
    double* io = x + s;
    int k = 0;
    if (wrapped_) {
      for (; k + 2 <= run; k += 2) {
        const Pair v = loadPair(p + k), in = loadPair(io + k);
        storePair(p + k, denormal(v * gains + in));
        storePair(io + k, v - in);
      }
      for (; k < run; ++k) {
        const double v = p[k], in = io[k];
        p[k] = denormal(v * gain + in);
        io[k] = v - in;
      }
    } else {
      // Not yet come round since emptying: the slots ahead read 0.
      for (; k < run; ++k) {
        const double in = io[k];
        p[k] = denormal(0.0 * gain + in);
        io[k] = 0.0 - in;
      }
    }
    lastOutput = io[run - 1];
    s += run;
    position += run;
    if (position >= size) {
      position = 0;
      wrapped_ = true;
    }
  }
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
    : fs(crn::kStartRate), wet(1.0), dry(0.0), wet1(1.0), wet2(0.0), decay(0.0), damping(0.0) {
  for (int i = 0; i < 24; ++i) {
    block(i).reserve(scaledLength(crn::kStorageRate, i));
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
  fs = crn::kStartRate;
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
  // Above kStorageRate the lines keep their lengths at that rate: the storage holds no more.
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

namespace {
// Combs i = 0..3 of left[] and right[] (every line come round since it was emptied) over n
// samples, left and right comb i in the two lanes of one Pair: 4 independent damping
// recursions overlap, with few enough live values that the memories stay in registers (8 comb
// pairs at once spill them). Each sample's outputs are added comb 0 first, then 1, ...: the first
// group (kFirst) to 0 and keeps its partial sums in acc, the second adds to those and leaves the
// sums in l and r.
template <bool kFirst>
void combGroup(ReverbDelayBlock* left, ReverbDelayBlock* right, const double* x, Pair* acc,
               double* l, double* r, int n) {
  Pair mem[4], gain[4], damp[4], keep[4];
  for (int i = 0; i < 4; ++i) {
    mem[i] = Pair{left[i].memory, right[i].memory};
    gain[i] = Pair{left[i].g, right[i].g};
    damp[i] = Pair{left[i].d, right[i].d};
    keep[i] = Pair{left[i].oneMinusD, right[i].oneMinusD};
  }
  for (int at = 0; at < n;) {
    // Up to the nearest wrap among the group's 8 lines.
    int run = n - at;
    for (int i = 0; i < 4; ++i)
      run = std::min(run, std::min(left[i].size - left[i].position,
                                   right[i].size - right[i].position));
    double* const l0 = left[0].line + left[0].position;
    double* const l1 = left[1].line + left[1].position;
    double* const l2 = left[2].line + left[2].position;
    double* const l3 = left[3].line + left[3].position;
    double* const r0 = right[0].line + right[0].position;
    double* const r1 = right[1].line + right[1].position;
    double* const r2 = right[2].line + right[2].position;
    double* const r3 = right[3].line + right[3].position;
    // The last value each line reads, before it is overwritten.
    left[0].lastOutput = l0[run - 1];
    left[1].lastOutput = l1[run - 1];
    left[2].lastOutput = l2[run - 1];
    left[3].lastOutput = l3[run - 1];
    right[0].lastOutput = r0[run - 1];
    right[1].lastOutput = r1[run - 1];
    right[2].lastOutput = r2[run - 1];
    right[3].lastOutput = r3[run - 1];
    const double* in = x + at;
    Pair* sum = acc + at;
    double* sl = l + at;
    double* sr = r + at;
    // One comb pair: returns what the lines held, stores idiom(m d + v (1 - d)) g + x.
    auto comb = [](double* pl, double* pr, Pair& m, Pair g, Pair d, Pair keepv, Pair xs) {
      const Pair v = Pair{*pl, *pr};
      m = denormal(m * d + v * keepv);
      const Pair stored = m * g + xs;
      *pl = stored[0];
      *pr = stored[1];
      return v;
    };
    for (int k = 0; k < run; ++k) {
      const Pair xs = splat(in[k]);
      Pair s = kFirst ? Pair{0.0, 0.0} : sum[k];
      s += comb(l0 + k, r0 + k, mem[0], gain[0], damp[0], keep[0], xs);
      s += comb(l1 + k, r1 + k, mem[1], gain[1], damp[1], keep[1], xs);
      s += comb(l2 + k, r2 + k, mem[2], gain[2], damp[2], keep[2], xs);
      s += comb(l3 + k, r3 + k, mem[3], gain[3], damp[3], keep[3], xs);
      if (kFirst) {
        sum[k] = s;
      } else {
        sl[k] = s[0];
        sr[k] = s[1];
      }
    }
    for (int i = 0; i < 4; ++i) {
      for (ReverbDelayBlock* c : {&left[i], &right[i]}) {
        c->position += run;
        if (c->position >= c->size) c->position = 0;  // every line has wrapped already
      }
    }
    at += run;
  }
  for (int i = 0; i < 4; ++i) {
    left[i].memory = mem[i][0];
    right[i].memory = mem[i][1];
  }
}
}  // namespace

// The 16 combs over n samples at once in two passes of 4 comb pairs (see combGroup): the first
// keeps each sample's partial sums, the second adds its combs to them, so each sum still adds
// comb 0 first, then 1, ..., as the per-sample form does. While a line has not come round since
// it was emptied, its combs run their own block forms instead.
void Freeverb::runCombs(const double* x, double* l, double* r, int n) {
  for (int i = 0; i < 8; ++i) {
    if (!combLeft[i].wrapped_ || !combRight[i].wrapped_) {
      for (int s = 0; s < n; ++s) l[s] = r[s] = 0.0;
      for (int c = 0; c < 8; ++c) combLeft[c].process_LBCF(x, l, n);
      for (int c = 0; c < 8; ++c) combRight[c].process_LBCF(x, r, n);
      return;
    }
  }
  Pair sums[kStretch];
  combGroup<true>(combLeft, combRight, x, sums, l, r, n);
  combGroup<false>(combLeft + 4, combRight + 4, x, sums, l, r, n);
}

// The 4 sections in series over n samples in place. Up to the nearest wrap among the 4 lines
// each slot is read once and then written, so a sample passes all 4 sections without waiting on
// its neighbours: two samples at a time, each through the 4 sections in order. While a line has
// not come round since it was emptied, each section runs its own block form in turn.
void Freeverb::runAllpasses(ReverbDelayBlock (&ap)[4], double* io, int n) {
  for (int j = 0; j < 4; ++j) {
    if (!ap[j].wrapped_) {
      for (int i = 0; i < 4; ++i) ap[i].process_FBFFCF(io, n);
      return;
    }
  }
  const double g0 = ap[0].g, g1 = ap[1].g, g2 = ap[2].g, g3 = ap[3].g;
  const Pair gain0 = splat(g0), gain1 = splat(g1), gain2 = splat(g2), gain3 = splat(g3);
  for (int at = 0; at < n;) {
    int run = n - at;
    for (int j = 0; j < 4; ++j) run = std::min(run, ap[j].size - ap[j].position);
    double* p0 = ap[0].line + ap[0].position;
    double* p1 = ap[1].line + ap[1].position;
    double* p2 = ap[2].line + ap[2].position;
    double* p3 = ap[3].line + ap[3].position;
    double* x = io + at;
    // One section: stores idiom(v g + in), passes v - in on.
    auto section = [](double* p, Pair gain, Pair in) {
      const Pair v = loadPair(p);
      storePair(p, denormal(v * gain + in));
      return v - in;
    };
    int k = 0;
    for (; k + 2 < run; k += 2) {  // the last sample below, where the outputs are kept
      Pair y = loadPair(x + k);
      y = section(p0 + k, gain0, y);
      y = section(p1 + k, gain1, y);
      y = section(p2 + k, gain2, y);
      y = section(p3 + k, gain3, y);
      storePair(x + k, y);
    }
    for (; k < run; ++k) {
      double y = x[k];
      double* p[4] = {p0 + k, p1 + k, p2 + k, p3 + k};
      const double gains[4] = {g0, g1, g2, g3};
      for (int j = 0; j < 4; ++j) {
        const double v = *p[j];
        *p[j] = denormal(v * gains[j] + y);
        y = v - y;
        ap[j].lastOutput = y;
      }
      x[k] = y;
    }
    for (int j = 0; j < 4; ++j) {
      ap[j].position += run;
      if (ap[j].position >= ap[j].size) ap[j].position = 0;  // every line has wrapped already
    }
    at += run;
  }
}

void Freeverb::network(const double* left, const double* right, double* l, double* r, int n) {
  if (n == 1) {  // one sample: the per-sample forms of the lines, the reference of the block form
    const double x = 0.5 * (left[0] + right[0]);
    double sl = 0.0, sr = 0.0;
    for (int i = 0; i < 8; ++i) sl += combLeft[i].process_LBCF(x);
    for (int i = 0; i < 8; ++i) sr += combRight[i].process_LBCF(x);
    for (int i = 0; i < 4; ++i) sl = allpassLeft[i].process_FBFFCF(sl);
    for (int i = 0; i < 4; ++i) sr = allpassRight[i].process_FBFFCF(sr);
    l[0] = sl;
    r[0] = sr;
    return;
  }
  double x[kStretch];
  int s = 0;
  for (; s + 2 <= n; s += 2) storePair(x + s, 0.5 * (loadPair(left + s) + loadPair(right + s)));
  if (s < n) x[s] = 0.5 * (left[s] + right[s]);
  runCombs(x, l, r, n);
  runAllpasses(allpassLeft, l, n);
  runAllpasses(allpassRight, r, n);
}

void Freeverb::process(double* left, double* right, int n) {
  double l[kStretch], r[kStretch];
  for (int at = 0; at < n; at += kStretch) {
    const int m = std::min(kStretch, n - at);
    applyRequests();
    const double wt = wet, dr = dry, w1 = wet1, w2 = wet2;
    double* outL = left + at;
    double* outR = right + at;
    network(outL, outR, l, r, m);
    for (int s = 0; s < m; ++s) {
      outL[s] = wt * (w1 * l[s] + w2 * r[s]) + dr * outL[s];
      outR[s] = wt * (w2 * l[s] + w1 * r[s]) + dr * outR[s];
    }
  }
}

// ---- ClubReverb

ClubReverb::ClubReverb()
    : on(false), level(0.0), k(0.0), fs(0.0), gain(0.0), targetGain(0.0), smoothing(false) {
  SetFs(crn::kStartRate);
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
  if (index == kOn) {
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
  } else if (index == kLevel) {
    if (value == level || !finiteGain(value)) return;
    level = value;
    targetGain = std::pow(10.0, 0.05 * value);
    changed.post();
  }
}

double ClubReverb::GetParameter(int index) const {
  if (index == kOn) return on ? 1.0 : 0.0;
  if (index == kLevel) return level;
  return 0.0;
}

void ClubReverb::SetParameters(ClubReverbParameters p) {
  SetParameter(kOn, p.on ? 1.0 : 0.0);
  SetParameter(kLevel, p.level);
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
  // Settled on, the switch leaves the block as the reverb makes it and needs no dry copy. Read
  // once: a switch from another thread during the call starts its fade with the next call.
  const bool settled = !bypass.ramping.load(std::memory_order_relaxed) &&
                       bypass.on.load(std::memory_order_relaxed);
  if (!settled) bypass.senddry(left, right, n);
  crn::startSmoothing(changed, smoothing, [this] { Update(); });
  // The gain glide does not depend on the signal: each sample's gain first, then the network
  // over the stretch, then the network's mix and its sum with the dry input, each sample's
  // arithmetic in the order of one sample at a time.
  constexpr int kStretch = Freeverb::kStretch;
  double gains[kStretch], wl[kStretch], wr[kStretch];
  for (int at = 0; at < n; at += kStretch) {
    const int m = std::min(kStretch, n - at);
    double* l = left + at;
    double* r = right + at;
    const bool glide = smoothing;
    if (glide) {
      for (int i = 0; i < m; ++i) {
        if (smoothing) smoothing = crn::smoothTowards(gain, targetGain, k);
        gains[i] = gain;
      }
    }
    freeverb.applyRequests();
    const Pair wt = splat(freeverb.wet), dr = splat(freeverb.dry), w1 = splat(freeverb.wet1),
               w2 = splat(freeverb.wet2);
    freeverb.network(l, r, wl, wr, m);
    // While the level glides each sample has its gain in gains[], otherwise all have `gain`.
    const Pair held = splat(gain);
    auto mix = [&](auto glides) {
      int i = 0;
      for (; i + 2 <= m; i += 2) {
        const Pair a = loadPair(wl + i), b = loadPair(wr + i);
        const Pair g = decltype(glides)::value ? loadPair(gains + i) : held;
        const Pair x = loadPair(l + i), y = loadPair(r + i);
        storePair(l + i, x + g * (wt * (w1 * a + w2 * b) + dr * x));
        storePair(r + i, y + g * (wt * (w2 * a + w1 * b) + dr * y));
      }
      for (; i < m; ++i) {
        const double a = wl[i], b = wr[i];
        const double g = decltype(glides)::value ? gains[i] : held[0];
        l[i] = l[i] + g * (wt[0] * (w1[0] * a + w2[0] * b) + dr[0] * l[i]);
        r[i] = r[i] + g * (wt[0] * (w2[0] * a + w1[0] * b) + dr[0] * r[i]);
      }
    };
    if (glide)
      mix(std::true_type{});
    else
      mix(std::false_type{});
  }
  if (!settled) bypass.process(left, right, n);
}
