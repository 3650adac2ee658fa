// The effect-module base: a self-sizing sample buffer and the click-free on/off switch that
// cross-fades between the unprocessed and the processed block along a 20 ms linear ramp.
#pragma once

#include <atomic>

// A heap array of doubles that re-sizes itself to the length it is handed. Operations with an n
// resize to n first (losing the contents when n changes); the others work on the current length.
// Room for kReserved samples is allocated up front; only a length beyond the room allocates, so
// the audio thread's blocks (at most kReserved samples) never do.
class MonoBuffer {
 public:
  static constexpr int kReserved = 256;

  MonoBuffer();
  ~MonoBuffer();
  MonoBuffer(const MonoBuffer&) = delete;
  MonoBuffer& operator=(const MonoBuffer&) = delete;

  // Zeroes the first n samples when n differs from the length (re-allocating when n exceeds the
  // room); a negative n counts as 0.
  void CheckBuffer(int n);
  void Resize(int n);
  void Clear();
  void Clear(int n);
  void Set(const double* src);
  void Set(const double* src, int n);
  void SetInverted(const double* src);
  void SetInverted(const double* src, int n);
  void Get(double* dst);
  void Get(double* dst, int n);
  void GetInverted(double* dst);
  void GetInverted(double* dst, int n);
  void Add(const double* src);
  void Add(const double* src, int n);
  void Subtract(const double* src);
  void Subtract(const double* src, int n);
  void Multiply(const double* src);
  void Multiply(const double* src, int n);
  void Scale(double k);
  void Scale(double k, int n);
  void Shift(double k);
  void Shift(double k, int n);

  double* data;  // never null
  int length;
  int capacity;  // samples allocated, at least length
};

// The click-free on/off switch of every effect module. SetState and SetFs may be called from any
// thread while the audio thread runs senddry/process.
class SoftBypass {
 public:
  SoftBypass();

  // On when x >= 0.5 or x is NaN. A changed state starts a ramp toward it.
  void SetState(double x);
  double GetState() const;
  // Ignored for a negative, NaN or unchanged rate; otherwise step = 1 / (0.02 fs).
  void SetFs(double fs);
  // Audio thread: keeps a copy of the unprocessed block. Inline while the length stays.
  void senddry(double* x, int n) {
    if (n != dry.length) return senddryResizing(x, n);
    for (int i = 0; i < n; ++i) dry.data[i] = x[i];
  }
  void senddry(double* left, double* right, int n) {
    if (n != dry.length || n != dryRight.length) return senddryResizing(left, right, n);
    for (int i = 0; i < n; ++i) dry.data[i] = left[i];
    for (int i = 0; i < n; ++i) dryRight.data[i] = right[i];
  }
  // Audio thread: mixes the processed block with the stored dry copy along the ramp. Settled
  // on, the block stays as it is (inline). A ramp that ends inside the block leaves the rest of
  // the block as the next call would: processed when on, the dry copy when off.
  void process(double* x, int n) {
    if (!ramping.load(std::memory_order_relaxed) && on.load(std::memory_order_relaxed)) return;
    mix(x, n);
  }
  void process(double* left, double* right, int n) {
    if (!ramping.load(std::memory_order_relaxed) && on.load(std::memory_order_relaxed)) return;
    mix(left, right, n);
  }

  // Fading toward off: the owner's block form runs sample by sample then, so that the effect
  // stops at the sample the fade ends, as its per-sample form does. Audio thread.
  bool fadingOut() const {
    return ramping.load(std::memory_order_relaxed) && !on.load(std::memory_order_relaxed);
  }

  // The owner runs its effect only while active.
  std::atomic<bool> active;
  std::atomic<int> on;  // requested state, 0 or 1
  std::atomic<bool> ramping;
  double fs;
  std::atomic<double> step;  // ramp increment per sample
  double ramp;               // current wet weight 0..1; audio thread
  MonoBuffer dry;
  MonoBuffer dryRight;

 private:
  // Advances the ramp by one sample and returns the wet weight.
  double advance();
  void senddryResizing(double* x, int n);
  void senddryResizing(double* left, double* right, int n);
  // process when not settled on.
  void mix(double* x, int n);
  void mix(double* left, double* right, int n);
};
