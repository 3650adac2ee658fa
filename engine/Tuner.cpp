#include "engine/Tuner.h"

#include <cmath>
#include <cstring>

#include "dsp/Arithmetic.h"
#include "dsp/Rates.h"
#include "dsp/StereoSample.h"

namespace {
constexpr double kWindow = 1.35;  // seconds of measurements in the window
// Counters stop here: a constant input has no crossings and must not overflow them.
constexpr std::int32_t kCounterLimit = 1 << 30;

const char* const kNames[12] = {"B", "C", "C# / Db", "D", "D# / Eb", "E",
                                "F", "F# / Gb", "G", "G# / Ab", "A", "A# / Bb"};
}  // namespace

Tuner::Tuner()
    : fs(0.0), samplePeriod(1.0 / crn::kStartRate), peakDecay(0.0), maxFollower(0.0),
      minFollower(0.0), windowLength(0.0), maxArmed(true), maxTriggered(false), minArmed(false),
      minTriggered(true), maxCounter(0), minCounter(0) {
  // Every measurement lasts at least one sample.
  capacity_ = static_cast<int>(kWindow * crn::kStorageRate) + 2;
  ring_ = new TunerNote[static_cast<unsigned>(capacity_)];
  for (int i = 0; i < kNotes; ++i) {
    count[i] = 0;
    periodSum[i] = 0.0;
  }
  SetFs(crn::kStartRate);
  SetConcertA(440.0);
}

Tuner::~Tuner() { delete[] ring_; }

void Tuner::SetFs(double rate) {
  // A rate whose sample period is not finite (a subnormal one, an infinite one) would turn
  // every measured period and the window's sums into infinities and NaNs for good.
  if (!(rate > 0.0) || rate == fs || !std::isfinite(rate) || !std::isfinite(1.0 / rate)) return;
  fs = rate;
  samplePeriod = 1.0 / rate;
  peakDecay = std::pow(0.5, samplePeriod / 0.03);
}

void Tuner::SetConcertA(double a) {
  const double r = std::pow(2.0, 1.0 / 12.0);
  noteFrequency[46] = a;
  for (int k = 45; k >= 0; --k) noteFrequency[k] = noteFrequency[k + 1] / r;
  for (int k = 47; k < kNotes; ++k) noteFrequency[k] = r * noteFrequency[k - 1];
}

void Tuner::process_input(double* x, int n) {
  for (int i = 0; i < n; ++i) {
    const double v = x[i];
    if (maxCounter < kCounterLimit) ++maxCounter;
    if (minCounter < kCounterLimit) ++minCounter;
    maxFollower = crn::denormal(maxFollower * peakDecay);
    if (v >= maxFollower) {
      maxFollower = v;
      if (maxArmed) {
        maxArmed = false;
        maxTriggered = true;
      }
    }
    minFollower = crn::denormal(minFollower * peakDecay);
    if (v <= minFollower) {
      minFollower = v;
      if (minArmed) {
        minArmed = false;
        minTriggered = true;
      }
    }
    if (maxTriggered && v <= 0.0) {
      maxTriggered = false;
      RecordMeasurement(maxCounter);
      maxCounter = 0;
      maxArmed = true;
    }
    if (minTriggered && v >= 0.0) {
      minTriggered = false;
      RecordMeasurement(minCounter);
      minCounter = 0;
      minArmed = true;
    }
  }
}

void Tuner::dropOldest() {
  const TunerNote& old = ring_[head_];
  head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
  --size_;
  windowLength -= old.period;
  const std::int32_t c = count[old.note] - 1;
  if (c <= 0) {
    count[old.note] = 0;
    periodSum[old.note] = 0.0;
  } else {
    count[old.note] = c;
    periodSum[old.note] = periodSum[old.note] - old.period;
  }
}

void Tuner::RecordMeasurement(int samples) {
  const double period = samples * samplePeriod;
  int note = 0;
  double best = std::abs(1.0 - period * noteFrequency[0]);
  for (int i = 1; i < kNotes; ++i) {
    const double d = std::abs(1.0 - period * noteFrequency[i]);
    if (d < best) {
      best = d;
      note = i;
    }
  }
  if (size_ == capacity_) dropOldest();  // only above crn::kStorageRate
  int tail = head_ + size_;
  if (tail >= capacity_) tail -= capacity_;
  ring_[tail] = {note, period};
  ++size_;
  windowLength += period;
  count[note] = count[note] + 1;
  periodSum[note] = periodSum[note] + period;
  while (windowLength > kWindow && size_ > 0) dropOldest();
  if (size_ == 0) windowLength = 0.0;
}

void Tuner::GetReading(int* note, double* meter, char* name) const {
  // Read each count once: the audio thread may change them while we look.
  std::int32_t counts[kNotes];
  std::int64_t total = 0;
  int best = 0;
  for (int i = 0; i < kNotes; ++i) {
    counts[i] = count[i];
    total += counts[i];
    if (counts[i] >= counts[best]) best = i;
  }
  if (static_cast<double>(counts[best]) < 12.0 * static_cast<double>(total) / kNotes) best = 0;

  double m = 0.0;
  if (best != 0 && best != kNotes - 1) {
    const double sum = periodSum[best];
    if (counts[best] > 0 && sum > 0.0) {
      const double cents = -1200.0 / std::log10(2.0) *
                           std::log10(noteFrequency[best] * sum / counts[best]);
      m = irange(cents, -25.0, 25.0);
      if (m > 0.99) m = 0.99;
      if (!(m >= 0.08)) m = 0.08;
    } else {
      best = 0;  // the sums changed under us: show nothing this time
    }
  }
  if (note) *note = best;
  if (best == 0 || best == kNotes - 1) {
    if (meter) *meter = 0.0;
    if (name) std::memcpy(name, "--", 3);
    return;
  }
  if (meter) *meter = m;
  if (name) {
    const char* s = kNames[best % 12];
    std::memcpy(name, s, std::strlen(s) + 1);
  }
}
