#include "engine/Echo.h"

#include <algorithm>
#include <cmath>

#include "dsp/Arithmetic.h"
#include "dsp/EffectSmoothing.h"
#include "dsp/StereoSample.h"

namespace {
using crn::denormal;
using crn::Pair;

bool finiteGain(double dB) { return !std::isnan(dB) && std::isfinite(std::pow(10.0, dB / 20.0)); }

void setupFilter(Filter& f, int type, double q) { f.SetParameters({true, type, 1000.0, q, 0.0}); }

// The echo's arithmetic for one sample, at the gains and gates of that sample: the new ring
// inputs from the ring reads r1, r2 and the inputs, and an output from its side's input x, x
// through the direct filters (f) and its ring's read (r). Every form of process computes through
// these, so they all keep the same order of operations.
struct Mix {
  double self1, self2, cross12, cross21, leftInto1, rightInto2, rightInto1, wet, dry;
  double in, wetGate, bypass;

  static Mix of(const double* gain, const double* gate) {
    return {gain[Echo::kSelf1],      gain[Echo::kSelf2],      gain[Echo::kCross12],
            gain[Echo::kCross21],    gain[Echo::kLeftInto1],  gain[Echo::kRightInto2],
            gain[Echo::kRightInto1], gain[Echo::kEcho] * gain[Echo::kTone],
            gain[Echo::kDry],        gate[Echo::kInput],      gate[Echo::kWet],
            gate[Echo::kBypass]};
  }
  double into1(double r1, double r2, double xl, double xr) const {
    return denormal(self1 * r1 + cross21 * r2 + in * (leftInto1 * xl + rightInto1 * xr));
  }
  double into2(double r1, double r2, double xr) const {
    return denormal(self2 * r2 + cross12 * r1 + in * rightInto2 * xr);
  }
  // The mono form's: its one input x enters ring 1 only.
  double monoInto1(double r1, double r2, double x) const {
    return denormal(self1 * r1 + cross21 * r2 + in * leftInto1 * x);
  }
  double monoInto2(double r1, double r2) const { return denormal(self2 * r2 + cross12 * r1); }
  // T: double for one side, or Pair for left and right in the two lanes.
  template <class T>
  T out(T f, T r, T x) const {
    return wetGate * (f * dry * in + wet * r) + bypass * x;
  }
};

// Filter k's process of a one-sample block on v, in place, for sample.
struct OwnFilters {
  Filter* filter;
  void operator()(int k, double& v) const { filter[k].process(&v, 1); }
};
}  // namespace

Echo::Echo()
    : ring1{},
      ring2{},
      on(false),
      mode(0),
      time(0.375),
      feedback(0.8),
      dryLevel(-6.0),
      echoLevel(-6.0),
      tone(0.9),
      filterSwitch(false),
      tail(false),
      writePosition(0),
      energy(0.0),
      smoothingCoefficient(0.0),
      delayGlideCoefficient(0.0),
      fs(0.0),
      gain{},
      gate{},
      delay(0.0),
      targetDelay(0.0),
      integerDelay(0),
      running(false),
      smoothing(false),
      fresh_(kRingSize),
      spanSum_(0.0),
      spanEnergy_{},
      exact_(false) {
  setupFilter(filter[0], 8, 1.0);
  setupFilter(filter[1], 8, 1.0);
  setupFilter(filter[2], 6, 0.7071);
  setupFilter(filter[3], 6, 0.7071);
  setupFilter(filter[4], 8, 1.0);
  setupFilter(filter[5], 8, 1.0);
  setupFilter(filter[6], 6, 0.7071);
  setupFilter(filter[7], 6, 0.7071);
  SetFs(crn::kStartRate);
  SetParameters({true, 1, 0.5, 0.5, 0.0, 0.0, 1.0, true, true});
  Update();
  for (double& g : gain) g = 0.0;
  for (double& g : gate) g = 0.0;
  delay = targetDelay;
  SetParameter(kOn, 0.0);
  SetParameter(kOn, 1.0);
  running = true;
}

void Echo::setTone(double t) {
  const double f = rangeLog(t, 250.0, 18000.0);
  for (int i : {2, 3, 6, 7}) filter[i].SetParameter(Filter::kFrequency, f);
  const double q = range(1.0 - std::fabs(2.0 * t - 1.0), 0.001, 1.0);
  for (int i : {0, 1, 4, 5}) filter[i].SetParameter(Filter::kQ, q);
  const double g = 12.0 - 12.0 * t;
  for (int i : {4, 5}) filter[i].SetParameter(Filter::kGain, g);
}

void Echo::SetParameter(int index, double value) {
  if (std::isnan(value)) return;
  switch (index) {
    case kOn:
      if (value >= 0.5 && !on) {
        if (!tail) clear_.post();
        on = true;
        Update();
        changed.post();
        switchedOn_.post();
      } else if (value < 0.5 && on) {
        on = false;
        Update();
        changed.post();
      }
      return;
    case kMode: {
      const double m = std::floor(value + 0.5);
      if ((m != 0.0 && m != 1.0) || static_cast<std::int32_t>(m) == mode) return;
      mode = static_cast<std::int32_t>(m);
      break;
    }
    case kTime:
      if (!(value >= 0.01 && value <= 1.0) || value == time) return;
      time = value;
      break;
    case kFeedback:
      if (!(value >= 0.0 && value < 1.0) || value == feedback) return;
      feedback = value;
      break;
    case kDryLevel:
      if (value == dryLevel || !finiteGain(value)) return;
      dryLevel = value;
      break;
    case kEchoLevel:
      if (value == echoLevel || !finiteGain(value)) return;
      echoLevel = value;
      break;
    case kToneControl:
      if (!(value >= 0.0 && value <= 1.0) || value == tone) return;
      tone = value;
      setTone(value);
      changed.post();
      return;
    case kFilterSwitch: {
      const bool state = value >= 0.5;
      if (state == filterSwitch) return;
      filterSwitch = state;
      for (int i : {6, 7, 4, 5}) filter[i].SetParameter(Filter::kOn, state ? 1.0 : 0.0);
      return;
    }
    case kTail: {
      const bool state = value >= 0.5;
      if (state == tail) return;
      tail = state;
      break;
    }
    default:
      return;
  }
  Update();
  changed.post();
}

double Echo::GetParameter(int index) const {
  switch (index) {
    case kOn: return on ? 1.0 : 0.0;
    case kMode: return mode;
    case kTime: return time;
    case kFeedback: return feedback;
    case kDryLevel: return dryLevel;
    case kEchoLevel: return echoLevel;
    case kToneControl: return tone;
    case kFilterSwitch: return filterSwitch ? 1.0 : 0.0;
    case kTail: return tail ? 1.0 : 0.0;
    default: return 0.0;
  }
}

void Echo::SetParameters(EchoParameters p) {
  SetParameter(kOn, p.on ? 1.0 : 0.0);
  SetParameter(kMode, p.mode);
  SetParameter(kTime, p.time);
  SetParameter(kFeedback, p.feedback);
  SetParameter(kDryLevel, p.dryLevel);
  SetParameter(kEchoLevel, p.echoLevel);
  SetParameter(kToneControl, p.tone);
  SetParameter(kFilterSwitch, p.filterSwitch ? 1.0 : 0.0);
  SetParameter(kTail, p.tail ? 1.0 : 0.0);
}

EchoParameters Echo::GetParameters() const {
  return {on, mode, time, feedback, dryLevel, echoLevel, tone, filterSwitch, tail};
}

void Echo::SetFs(double rate) {
  if (!std::isfinite(rate) || rate <= 0.0 || rate == fs) return;
  fs = rate;
  for (Filter& f : filter) f.SetFs(rate);
  smoothingCoefficient = crn::smoothingStep(0.03, rate);
  delayGlideCoefficient = crn::smoothingStep(1.0, rate);
  changed.post();
}

void Echo::Update() {
  // Both the parameter thread and the audio thread's pick-up of a change come here, so the
  // per-sample and block forms glide to the same bounded target.
  targetDelay = std::min(time * fs, kLongestDelay);
  targetGain[kDry] = std::pow(10.0, dryLevel / 20.0);
  targetGain[kEcho] = std::pow(10.0, echoLevel / 20.0);
  targetGain[kTone] = rangeDb(tone, 12.0, 0.0);
  const double fb = feedback;
  const bool pingPong = mode != 0;
  targetGain[kSelf1] = pingPong ? 0.0 : fb;
  targetGain[kSelf2] = pingPong ? 0.0 : fb;
  targetGain[kCross12] = pingPong ? fb : 0.0;
  targetGain[kCross21] = pingPong ? fb : 0.0;
  targetGain[kLeftInto1] = pingPong ? 0.7071 : 1.0;
  targetGain[kRightInto2] = pingPong ? 0.0 : 1.0;
  targetGain[kRightInto1] = pingPong ? 0.7071 : 0.0;
  if (on) {
    targetGate[kInput] = 1.0;
    targetGate[kWet] = 1.0;
    targetGate[kBypass] = 0.0;
  } else {
    targetGate[kInput] = 0.0;
    targetGate[kWet] = tail ? 1.0 : 0.0;
    targetGate[kBypass] = 1.0;
  }
}

// Audio-thread start of a block: takes a switch-on (before the clear it may have asked for)
// and a pending change. False while stopped.
inline bool Echo::begin() {
  if (switchedOn_.take()) running = true;
  if (clear_.take()) {
    fresh_ = 0;
    energy = 0.0;
    spanSum_ = 0.0;
    for (double& b : spanEnergy_) b = 0.0;
  }
  if (!running) return false;
  crn::startSmoothing(changed, smoothing, [this] { Update(); });
  return true;
}

void Echo::glide() {
  bool moving = crn::smoothTowards(delay, targetDelay, delayGlideCoefficient);
  const double k = smoothingCoefficient;
  for (int i = 0; i < kGains; ++i) moving |= crn::smoothTowards(gain[i], targetGain[i], k);
  for (int i = 0; i < kGates; ++i) moving |= crn::smoothTowards(gate[i], targetGate[i], k);
  smoothing = moving;
}

// The value written `age` samples before the last write; a slot not written since the rings
// were emptied reads 0.
inline double Echo::read(const double* ring, std::int32_t age) const {
  const std::int32_t a = age & kRingMask;
  return a < fresh_ ? ring[(writePosition - a) & kRingMask] : 0.0;
}

inline void Echo::readRings(bool interpolate, double& r1, double& r2) {
  if (interpolate) {
    // The delay glides between bounded targets; the guard keeps the conversion defined whatever
    // it holds.
    double d = delay;
    if (!(d > 0.0)) d = 0.0;
    else if (d > kLongestDelay) d = kLongestDelay;
    const double whole = std::floor(d);
    const double f = d - whole;
    integerDelay = static_cast<std::int32_t>(whole);
    r1 = (1.0 - f) * read(ring1, integerDelay) + f * read(ring1, integerDelay + 1);
    r2 = (1.0 - f) * read(ring2, integerDelay) + f * read(ring2, integerDelay + 1);
  } else {
    r1 = read(ring1, integerDelay);
    r2 = read(ring2, integerDelay);
  }
}

// Writes the new ring inputs and keeps the energy. The per-sample update (old squares out, new
// ones in) cancels: after loud input its rounding residue can exceed the silence threshold or
// fall below zero. So the rings are also summed in spans of kEnergySpan slots, each sum built
// from additions only as the write position passes; at every span boundary the energy is set to
// the sum of the span sums, and only there may a switched-off echo stop.
inline void Echo::write(double a1, double a2) {
  writePosition = (writePosition + 1) & kRingMask;
  const double added = a1 * a1 + a2 * a2;
  double removed = 0.0;
  if (fresh_ == kRingSize) {
    const double o1 = ring1[writePosition], o2 = ring2[writePosition];
    removed = o1 * o1 + o2 * o2;
  } else {
    ++fresh_;
  }
  ring1[writePosition] = a1;
  ring2[writePosition] = a2;
  energy = energy - removed + added;
  if (energy < 0.0) energy = 0.0;
  spanSum_ += added;
  if ((writePosition & (kEnergySpan - 1)) == kEnergySpan - 1) {
    spanEnergy_[writePosition / kEnergySpan] = spanSum_;
    spanSum_ = 0.0;
    double total = 0.0;
    for (double b : spanEnergy_) total += b;
    energy = total;
    exact_ = true;
  }
}

inline bool Echo::endSample(bool mayStop) {
  const bool stop = exact_ && mayStop && energy < kSilence;
  if (stop) {
    running = false;
    smoothing = false;
    changed.post();
  }
  exact_ = false;
  return stop;
}

inline void Echo::end() { endSample(!on); }

// One sample of the stereo process between begin and end, gliding or settled, tone(k, v)
// standing for filter k's process of a one-sample block on v in place.
template <class Tone>
inline void Echo::sample(double& left, double& right, bool gliding, Tone&& tone) {
  if (gliding) glide();
  double r1, r2;
  readRings(gliding, r1, r2);
  const double xl = left, xr = right;
  const Mix loop = Mix::of(gain, gate);
  double a1 = loop.into1(r1, r2, xl, xr), a2 = loop.into2(r1, r2, xr);
  tone(2, a1);
  tone(0, a1);
  tone(3, a2);
  tone(1, a2);
  write(a1, a2);
  double fl = xl, fr = xr;
  tone(6, fl);
  tone(4, fl);
  tone(7, fr);
  tone(5, fr);
  // Read again after the filters rather than held across their calls.
  const Mix mix = Mix::of(gain, gate);
  left = mix.out(fl, r1, xl);
  right = mix.out(fr, r2, xr);
}

void Echo::process(double* left, double* right, int n) {
  if (!begin()) return;
  const bool gliding = smoothing;
  for (int i = 0; i < n; ++i) sample(left[i], right[i], gliding, OwnFilters{filter});
  end();
}

void Echo::process(double* x, int n) {
  if (!begin()) return;
  const bool gliding = smoothing;
  const OwnFilters tone{filter};
  for (int i = 0; i < n; ++i) {
    if (gliding) glide();
    double r1, r2;
    readRings(gliding, r1, r2);
    const double xi = x[i];
    const Mix loop = Mix::of(gain, gate);
    double a1 = loop.monoInto1(r1, r2, xi), a2 = loop.monoInto2(r1, r2);
    tone(2, a1);
    tone(0, a1);
    tone(3, a2);
    tone(1, a2);
    write(a1, a2);
    double f = xi;
    tone(6, f);
    tone(4, f);
    x[i] = Mix::of(gain, gate).out(f, r1, xi);
  }
  end();
}

namespace {

// One tone filter for processSamples: a settled section's coefficients and mono history, or a
// switched-off filter, which passes its sample.
struct ToneSection {
  bool on;
  crn::FilterSection section;

  // As Filter's process of a one-sample block.
  double operator()(double x) { return on ? section.step(x) : x; }
};

// False when f would do more in its process than run its active section or nothing.
bool settledFilter(const Filter& f) {
  const SoftBypass& b = f.bypass;
  if (!b.active.load(std::memory_order_relaxed)) return true;
  return !b.ramping.load(std::memory_order_relaxed) && b.on.load(std::memory_order_relaxed) &&
         !f.fading && !f.changed.pending();
}

// Two filter sections side by side, one in each lane: each lane's arithmetic is its section's
// step.
struct SectionPair {
  Pair p1, p2, q0, q1, q2;
  Pair x1, x2, y1, y2;

  static SectionPair of(const crn::FilterSection& a, const crn::FilterSection& b) {
    return {Pair{a.p1, b.p1}, Pair{a.p2, b.p2}, Pair{a.q0, b.q0}, Pair{a.q1, b.q1},
            Pair{a.q2, b.q2}, Pair{a.x1, b.x1}, Pair{a.x2, b.x2}, Pair{a.y1, b.y1},
            Pair{a.y2, b.y2}};
  }
  void keepIn(crn::FilterSection& a, crn::FilterSection& b) const {
    a.x1 = x1[0];
    a.x2 = x2[0];
    a.y1 = y1[0];
    a.y2 = y2[0];
    b.x1 = x1[1];
    b.x2 = x2[1];
    b.y1 = y1[1];
    b.y2 = y2[1];
  }
  Pair step(Pair x) { return crn::biquadStep(p1, p2, q0, q1, q2, x, x1, x2, y1, y2); }
};

// v[0..m) through `count` (0..2) pairs in turn, in place.
void runPairs(SectionPair* s, int count, Pair* v, int m) {
  if (count == 2) {
    SectionPair a = s[0], b = s[1];
    for (int j = 0; j < m; ++j) v[j] = b.step(a.step(v[j]));
    s[0] = a;
    s[1] = b;
  } else if (count == 1) {
    SectionPair a = s[0];
    for (int j = 0; j < m; ++j) v[j] = a.step(v[j]);
    s[0] = a;
  }
}

}  // namespace

// Nothing glides, so the gains and the delay stay; the tone filters on run in pairs, ring 1's
// and ring 2's (left and right) in the two lanes. Each stretch runs in passes: the ring reads and
// loop inputs; the loop filters, each sample's result written at once (the writes' bookkeeping,
// in sample order, overlaps the filters' recursions); the direct filters; the output mix. A
// stretch reads none of its own writes (it is at most the delay plus one long) and, while the
// echo is switched off, ends at the next energy span boundary, the only samples where it may
// stop.
template <class Sections>
int Echo::processSettled(double* left, double* right, int n, Sections& t) {
  constexpr int kStretch = 64;
  SectionPair loopPairs[2], directPairs[2];
  int loopCount = 0, directCount = 0;
  if (t[2].on) loopPairs[loopCount++] = SectionPair::of(t[2].section, t[3].section);
  if (t[0].on) loopPairs[loopCount++] = SectionPair::of(t[0].section, t[1].section);
  if (t[6].on) directPairs[directCount++] = SectionPair::of(t[6].section, t[7].section);
  if (t[4].on) directPairs[directCount++] = SectionPair::of(t[4].section, t[5].section);
  const Mix mix = Mix::of(gain, gate);
  const bool mayStop = !on;
  const std::int32_t age = integerDelay & kRingMask;
  const int longest = age + 1 < kStretch ? age + 1 : kStretch;
  int done = 0;
  while (done < n) {
    int m = n - done < longest ? n - done : longest;
    if (mayStop) {
      const int toBoundary = ((kEnergySpan - 2) - writePosition) & (kEnergySpan - 1);
      if (toBoundary + 1 < m) m = toBoundary + 1;
    }
    double* l = left + done;
    double* r = right + done;
    Pair rings[kStretch], loop[kStretch], direct[kStretch];
    const std::int32_t start = writePosition, fresh = fresh_;
    for (int j = 0; j < m; ++j) {
      double r1 = 0.0, r2 = 0.0;
      if (age < fresh + j) {
        const std::int32_t slot = (start + j - age) & kRingMask;
        r1 = ring1[slot];
        r2 = ring2[slot];
      }
      rings[j] = Pair{r1, r2};
      const double xl = l[j], xr = r[j];
      loop[j] = Pair{mix.into1(r1, r2, xl, xr), mix.into2(r1, r2, xr)};
      direct[j] = Pair{xl, xr};
    }
    auto filterAndWrite = [&](auto chain) {
      for (int j = 0; j < m; ++j) {
        const Pair v = chain(loop[j]);
        write(v[0], v[1]);
      }
    };
    if (loopCount == 2) {
      SectionPair a = loopPairs[0], b = loopPairs[1];
      filterAndWrite([&a, &b](Pair v) { return b.step(a.step(v)); });
      loopPairs[0] = a;
      loopPairs[1] = b;
    } else if (loopCount == 1) {
      SectionPair a = loopPairs[0];
      filterAndWrite([&a](Pair v) { return a.step(v); });
      loopPairs[0] = a;
    } else {
      filterAndWrite([](Pair v) { return v; });
    }
    runPairs(directPairs, directCount, direct, m);
    for (int j = 0; j < m; ++j) {
      const Pair y = mix.out(direct[j], rings[j], Pair{l[j], r[j]});
      l[j] = y[0];
      r[j] = y[1];
    }
    done += m;
    if (endSample(mayStop)) break;
  }
  if (t[2].on) loopPairs[0].keepIn(t[2].section, t[3].section);
  if (t[0].on) loopPairs[loopCount - 1].keepIn(t[0].section, t[1].section);
  if (t[6].on) directPairs[0].keepIn(t[6].section, t[7].section);
  if (t[4].on) directPairs[directCount - 1].keepIn(t[4].section, t[5].section);
  return done;
}

// While a glide runs, a sample's begin does nothing unless another thread acts: the samples
// follow one another without it, with the switch read once, until the glide ends (the next
// sample's begin then takes a change that waited for the end) or the echo stops.
template <class Tone>
int Echo::processGliding(double* left, double* right, int n, Tone&& tone) {
  const bool mayStop = !on;
  int done = 0;
  while (done < n) {
    sample(left[done], right[done], smoothing, tone);
    ++done;
    if (endSample(mayStop)) break;
    if (!smoothing) break;
  }
  return done;
}

void Echo::processSamples(double* left, double* right, int n) {
  // Stopped: nothing to do until a switch-on, which the first sample's begin takes.
  if (!begin()) return;
  bool settled = true;
  for (const Filter& f : filter) settled = settled && settledFilter(f);
  if (!settled) {
    for (int i = 0; i < n; ++i) {
      if (i > 0 && !begin()) continue;
      sample(left[i], right[i], smoothing, OwnFilters{filter});
      end();
    }
    return;
  }
  ToneSection t[8];
  for (int k = 0; k < 8; ++k) {
    const Filter& f = filter[k];
    t[k] = {f.bypass.active.load(std::memory_order_relaxed),
            crn::FilterSection::of(f.bank[f.activeBank])};
  }
  // The two filters of each place (the loops' low-passes 2 and 3, their band-passes 0 and 1,
  // the direct low-passes 6 and 7, band-passes 4 and 5) switched alike: they can run as pairs.
  const bool paired =
      t[2].on == t[3].on && t[0].on == t[1].on && t[6].on == t[7].on && t[4].on == t[5].on;
  auto local = [&t](int k, double& v) { v = t[k](v); };
  for (int i = 0; i < n; ++i) {
    if (i > 0 && !begin()) continue;
    if (paired && !smoothing) {
      i += processSettled(left + i, right + i, n - i, t) - 1;
      continue;
    }
    i += processGliding(left + i, right + i, n - i, local) - 1;
  }
  for (int k = 0; k < 8; ++k) {
    if (t[k].on) t[k].section.keepIn(filter[k].bank[filter[k].activeBank]);
  }
}
