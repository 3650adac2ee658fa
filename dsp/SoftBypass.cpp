#include "dsp/SoftBypass.h"

#include <cmath>
#include <cstring>

#include "dsp/Rates.h"

// ---- MonoBuffer

MonoBuffer::MonoBuffer() : data(new double[kReserved]()), length(1), capacity(kReserved) {}

MonoBuffer::~MonoBuffer() { delete[] data; }

void MonoBuffer::CheckBuffer(int n) {
  if (n < 0) n = 0;
  if (n == length) return;
  if (n > capacity) {
    delete[] data;
    data = new double[static_cast<unsigned>(n)]();
    capacity = n;
  } else {
    for (int i = 0; i < n; ++i) data[i] = 0.0;
  }
  length = n;
}

void MonoBuffer::Resize(int n) { CheckBuffer(n); }

void MonoBuffer::Clear() {
  for (int i = 0; i < length; ++i) data[i] = 0.0;
}
void MonoBuffer::Clear(int n) { CheckBuffer(n); Clear(); }

void MonoBuffer::Set(const double* src) {
  for (int i = 0; i < length; ++i) data[i] = src[i];
}
void MonoBuffer::Set(const double* src, int n) { CheckBuffer(n); Set(src); }

void MonoBuffer::SetInverted(const double* src) {
  for (int i = 0; i < length; ++i) data[i] = -src[i];
}
void MonoBuffer::SetInverted(const double* src, int n) { CheckBuffer(n); SetInverted(src); }

void MonoBuffer::Get(double* dst) {
  for (int i = 0; i < length; ++i) dst[i] = data[i];
}
void MonoBuffer::Get(double* dst, int n) { CheckBuffer(n); Get(dst); }

void MonoBuffer::GetInverted(double* dst) {
  for (int i = 0; i < length; ++i) dst[i] = -data[i];
}
void MonoBuffer::GetInverted(double* dst, int n) { CheckBuffer(n); GetInverted(dst); }

void MonoBuffer::Add(const double* src) {
  for (int i = 0; i < length; ++i) data[i] += src[i];
}
void MonoBuffer::Add(const double* src, int n) { CheckBuffer(n); Add(src); }

void MonoBuffer::Subtract(const double* src) {
  for (int i = 0; i < length; ++i) data[i] -= src[i];
}
void MonoBuffer::Subtract(const double* src, int n) { CheckBuffer(n); Subtract(src); }

void MonoBuffer::Multiply(const double* src) {
  for (int i = 0; i < length; ++i) data[i] *= src[i];
}
void MonoBuffer::Multiply(const double* src, int n) { CheckBuffer(n); Multiply(src); }

void MonoBuffer::Scale(double k) {
  for (int i = 0; i < length; ++i) data[i] *= k;
}
void MonoBuffer::Scale(double k, int n) { CheckBuffer(n); Scale(k); }

void MonoBuffer::Shift(double k) {
  for (int i = 0; i < length; ++i) data[i] += k;
}
void MonoBuffer::Shift(double k, int n) { CheckBuffer(n); Shift(k); }

// ---- SoftBypass
//
// The flags are written by SetState on any thread and by the ramp's end on the audio thread.
// The ramp's end clears its flags first and then re-reads `on`: a SetState that raced with it is
// either seen there or lands its own flags afterwards (sequentially consistent order), so a
// switch is never lost.

SoftBypass::SoftBypass()
    : active(true), on(1), ramping(true), fs(crn::kStartRate),
      step(1.0 / (crn::kStartRate * 0.02)), ramp(1.0) {}

void SoftBypass::SetState(double x) {
  const int state = (x >= 0.5 || std::isnan(x)) ? 1 : 0;
  if (state == on.load()) return;
  on.store(state);
  ramping.store(true);
  active.store(true);
}

double SoftBypass::GetState() const { return on.load() ? 1.0 : 0.0; }

void SoftBypass::SetFs(double rate) {
  if (rate < 0.0 || std::isnan(rate) || rate == fs) return;
  fs = rate;
  step.store(1.0 / (rate * 0.02), std::memory_order_relaxed);
}

void SoftBypass::senddryResizing(double* x, int n) { dry.Set(x, n); }

void SoftBypass::senddryResizing(double* left, double* right, int n) {
  dry.Set(left, n);
  dryRight.Set(right, n);
}

double SoftBypass::advance() {
  const double s = step.load(std::memory_order_relaxed);
  if (on.load(std::memory_order_relaxed)) {
    ramp += s;
    if (ramp > 1.0) {
      ramp = 1.0;
      ramping.store(false);
      if (!on.load()) ramping.store(true);  // switched off meanwhile: keep ramping
    }
  } else {
    ramp -= s;
    if (ramp < 0.0) {
      ramp = 0.0;
      ramping.store(false);
      active.store(false);
      if (on.load()) {  // switched on meanwhile: keep going
        ramping.store(true);
        active.store(true);
      }
    }
  }
  return ramp;
}

void SoftBypass::mix(double* x, int n) {
  if (!ramping.load(std::memory_order_relaxed)) {
    dry.Resize(n);
    dry.Get(x);
    return;
  }
  dry.Resize(n);
  for (int i = 0; i < n; ++i) {
    const double r = advance();
    x[i] = r * x[i] + (1.0 - r) * dry.data[i];
    if (!ramping.load(std::memory_order_relaxed)) {
      // The ramp ended on this sample.
      if (on.load(std::memory_order_relaxed)) return;
      for (int j = i + 1; j < n; ++j) x[j] = dry.data[j];
      return;
    }
  }
}

void SoftBypass::mix(double* left, double* right, int n) {
  if (!ramping.load(std::memory_order_relaxed)) {
    dry.Resize(n);
    dryRight.Resize(n);
    dry.Get(left);
    dryRight.Get(right);
    return;
  }
  dry.Resize(n);
  dryRight.Resize(n);
  for (int i = 0; i < n; ++i) {
    const double r = advance();
    left[i] = r * left[i] + (1.0 - r) * dry.data[i];
    right[i] = r * right[i] + (1.0 - r) * dryRight.data[i];
    if (!ramping.load(std::memory_order_relaxed)) {
      if (on.load(std::memory_order_relaxed)) return;
      for (int j = i + 1; j < n; ++j) {
        left[j] = dry.data[j];
        right[j] = dryRight.data[j];
      }
      return;
    }
  }
}
