#include "engine/CabinetConvolver.h"

#include <algorithm>
#include <thread>

#include "dsp/Arithmetic.h"
#include "platform/fft4g/fft4g.h"

namespace {

using crn::loadPair;
using crn::Pair;
using crn::storePair;

constexpr int kMaxLength = 65536;
constexpr int kMaxHead = 64;
constexpr int kMaxPartitions = 31;
constexpr int kShortSlot = 256;   // 4 L doubles at L = 64
constexpr int kLongSlot = 8192;   // 4 M doubles at M = 2048
constexpr int kShortBlock = 128;  // 2 L
constexpr int kLongBlock = 4096;  // 2 M
// Distances between consecutive slots and blocks in memory: a few cache lines more than their
// sizes, so that the same bin of all partitions does not fall into one cache set (a power-of-two
// stride of 32 or 64 KB would make the per-sample bin loop miss the first-level cache).
constexpr int kShortSlotStride = kShortSlot + 8;
constexpr int kLongSlotStride = kLongSlot + 40;
constexpr int kShortBlockStride = kShortBlock + 24;
constexpr int kLongBlockStride = kLongBlock + 56;

// Hand-over states of the spare impulse set.
constexpr std::uint32_t kIdle = 0;     // owned by loading threads, nobody writing
constexpr std::uint32_t kWriting = 1;  // a loading thread is preparing it
constexpr std::uint32_t kReady = 2;    // prepared, waiting for the audio thread
constexpr std::uint32_t kStatus = 3;   // (takeImpulse in the header tests these two bits too)
constexpr std::uint32_t kActive = 4;   // set: the audio thread reads set 1, clear: set 0

}  // namespace

// A prepared impulse: what the audio thread reads while it is active.
struct CabinetConvolver::Impulse {
  int L = 1, M = 1, K1 = 0, K2 = 0;
  bool mono = true;
  alignas(64) double headL[kMaxHead];  // taps L-1 .. 0, so the head is a forward dot product
  alignas(64) double headR[kMaxHead];
  alignas(64) double headPairs[2 * kMaxHead];  // headL, each tap twice (both lanes of a vector)
  alignas(64) double shortSpectra[kMaxPartitions][kShortSlotStride];
  alignas(64) double longSpectra[kMaxPartitions][kLongSlotStride];
};

struct CabinetConvolver::Storage {
  Impulse impulse[2];
  alignas(64) double shortInput[32][kShortBlockStride];
  alignas(64) double longInput[32][kLongBlockStride];
  alignas(64) double shortAcc[kShortSlot];
  alignas(64) double longAcc[kLongSlot];
  // Head input ring, written twice (at h and h + L) so that the last L inputs lie contiguous.
  alignas(64) double ring[2 * kMaxHead];
  // Transform tables: a quarter of the largest complex plus a quarter of the largest real size.
  // Built by the constructor; afterwards both the loading thread and the audio thread only read
  // them.
  double shortW[kShortSlot / 4 + kShortBlock / 4];
  double longW[kLongSlot / 4 + kLongBlock / 4];
  int shortIp[16];
  int longIp[68];
};

CabinetConvolver::CabinetConvolver() : st_(std::make_unique<Storage>()) {
  Storage& s = *st_;
  for (int k = 0; k < 32; ++k) {
    short_.block[k] = s.shortInput[k];
    long_.block[k] = s.longInput[k];
  }
  short_.acc = s.shortAcc;
  long_.acc = s.longAcc;
  short_.ip = s.shortIp;
  short_.w = s.shortW;
  long_.ip = s.longIp;
  long_.w = s.longW;
  s.shortIp[0] = 0;
  s.longIp[0] = 0;
  // One transform of each largest size builds the tables for every size (inputs are zero).
  cdft(kShortSlot, 1, s.shortAcc, s.shortIp, s.shortW);
  rdft(kShortBlock, 1, s.shortAcc, s.shortIp, s.shortW);
  cdft(kLongSlot, 1, s.longAcc, s.longIp, s.longW);
  rdft(kLongBlock, 1, s.longAcc, s.longIp, s.longW);

  const double unit[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  SetImpulse(unit, unit, 8, true);
  takeImpulse();
}

CabinetConvolver::~CabinetConvolver() = default;

// Loading threads and the audio thread never touch the same impulse set at once:
// - the audio thread reads only the active set (bit kActive of handover_), and only it changes
//   which set is active, by one compare-exchange from "ready" to "idle, other set active";
// - a loading thread first moves the state to "writing" by compare-exchange from "idle" or
//   "ready", and then writes the set that the state it replaced did not name active. While the
//   state says "writing" the audio thread cannot swap, so that set stays the spare until the
//   loading thread publishes it with "ready". A load that finds an earlier one still "ready"
//   takes the set back in the same way and overwrites it: the audio thread had not started to
//   read it, and now will not before the newer impulse is complete.
// A second loading thread finding "writing" waits for the first (loading threads only; the audio
// thread never waits). The release/acquire pairs make the prepared set visible to the audio
// thread, and the audio thread's last reads of the old set happen before a loading thread reuses
// it.
void CabinetConvolver::SetImpulse(const double* left, const double* right, int length, bool mono) {
  std::uint32_t s = handover_.load(std::memory_order_acquire);
  for (;;) {
    if ((s & kStatus) == kWriting) {
      std::this_thread::yield();
      s = handover_.load(std::memory_order_acquire);
      continue;
    }
    if (handover_.compare_exchange_weak(s, (s & kActive) | kWriting, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
      break;
  }
  prepare(st_->impulse[(s & kActive) ? 0 : 1], left, right, length, mono);
  handover_.store((s & kActive) | kReady, std::memory_order_release);
}

void CabinetConvolver::prepare(Impulse& imp, const double* left, const double* right, int length,
                               bool mono) {
  imp.mono = mono;
  if (length > kMaxLength) length = kMaxLength;
  int row = 0;
  while (NLM[row][0] < length) ++row;
  const int L = NLM[row][1], M = NLM[row][2];
  imp.L = L;
  imp.M = M;
  imp.K1 = M / L - 1;
  imp.K2 = NLM[row][0] / M - 1;
  auto tap = [length](const double* h, int j) { return j < length ? h[j] : 0.0; };

  for (int j = 0; j < kMaxHead; ++j) {
    imp.headL[j] = j < L ? tap(left, L - 1 - j) : 0.0;
    imp.headR[j] = j < L && !mono ? tap(right, L - 1 - j) : 0.0;
    imp.headPairs[2 * j] = imp.headPairs[2 * j + 1] = imp.headL[j];
  }

  // Partition i of size P starts at tap `first` + i P. Its taps go into the second half of a
  // buffer twice its size, scaled by 2 over the transform size so that the unscaled inverse
  // transform of a product gives the convolution itself.
  auto partitions = [&](int P, int K, int first, double* spectra, int slot, int* ip, double* w) {
    for (int i = 0; i < K; ++i) {
      double* a = spectra + static_cast<std::ptrdiff_t>(i) * slot;
      const int m = first + i * P;
      if (mono) {
        const double g = 2.0 / (2 * P);
        std::fill(a, a + P, 0.0);
        for (int t = 0; t < P; ++t) a[P + t] = g * tap(left, m + t);
        rdft(2 * P, 1, a, ip, w);
        // The stretch form reads complex bins 1 .. P-1 also as separate real and imaginary
        // parts, from the half of the slot that only stereo spectra use.
        for (int c = 1; c < P; ++c) {
          a[2 * P + c] = a[2 * c];
          a[3 * P + c] = a[2 * c + 1];
        }
      } else {
        const double g = 2.0 / (4 * P);
        std::fill(a, a + 2 * P, 0.0);
        for (int t = 0; t < P; ++t) {
          a[2 * P + 2 * t] = g * tap(left, m + t);
          a[2 * P + 2 * t + 1] = g * tap(right, m + t);
        }
        cdft(4 * P, -1, a, ip, w);
      }
    }
  };
  partitions(L, imp.K1, L, &imp.shortSpectra[0][0], kShortSlotStride, st_->shortIp, st_->shortW);
  partitions(M, imp.K2, M, &imp.longSpectra[0][0], kLongSlotStride, st_->longIp, st_->longW);
}

// Audio thread: the state was seen "ready".
void CabinetConvolver::swapImpulse() {
  std::uint32_t s = handover_.load(std::memory_order_relaxed);
  if ((s & kStatus) != kReady) return;
  const std::uint32_t next = (s & kActive) ^ kActive;  // idle, the other set active
  if (!handover_.compare_exchange_strong(s, next, std::memory_order_acq_rel,
                                         std::memory_order_relaxed))
    return;  // a newer load took the set back; it will be ready at a later call
  restart(st_->impulse[(next & kActive) ? 1 : 0]);
}

// Starts the new impulse from silence. Clears only what the new row reads before writing: the
// head ring, the first half of each segment's current block (the block "before" the first one),
// and the accumulators. Older block spectra are not cleared; the `older` counts keep them out of
// the sums until they have been refilled. At most about 10700 doubles are cleared (stereo, 65536
// taps), about 560 for a 1024-tap mono impulse.
void CabinetConvolver::restart(const Impulse& imp) {
  Storage& s = *st_;
  mono_ = imp.mono;
  L_ = imp.L;
  head_ = 0;
  headL_ = imp.headL;
  headR_ = imp.headR;
  headPairs_ = imp.headPairs;
  std::fill(s.ring, s.ring + 2 * kMaxHead, 0.0);
  auto reset = [this](Segment& g, int size, int count, const double* spectra, int slot) {
    g.size = size;
    g.count = count;
    g.pos = 0;
    g.older = 0;
    g.spectra = spectra;
    g.slot = slot;
    if (count > 0) {
      std::fill(g.block[1], g.block[1] + size, 0.0);
      std::fill(g.acc, g.acc + (mono_ ? 2 : 4) * size, 0.0);
    }
  };
  reset(short_, imp.L, imp.K1, &imp.shortSpectra[0][0], kShortSlotStride);
  reset(long_, imp.M, imp.K2, &imp.longSpectra[0][0], kLongSlotStride);
}

namespace {

// Sum of n products a[j] b[j] in four interleaved partial sums.
inline double dot(const double* a, const double* b, int n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    s0 += a[j] * b[j];
    s1 += a[j + 1] * b[j + 1];
    s2 += a[j + 2] * b[j + 2];
    s3 += a[j + 3] * b[j + 3];
  }
  for (; j < n; ++j) s0 += a[j] * b[j];
  return (s0 + s1) + (s2 + s3);
}

inline void rotate(double** block, int count) {
  double* last = block[count];
  for (int j = count; j > 0; --j) block[j] = block[j - 1];
  block[0] = last;
}

}  // namespace

// One sample of a segment in mono mode; returns its output. Spectra are packed as by rdft: in a
// block spectrum X and a partition spectrum H, values 0 and 1 are the real 0 Hz and half-rate
// bins, values 2k, 2k+1 complex bin k.
inline double CabinetConvolver::segmentMono(Segment& g, double x) {
  const int P = g.size;
  int p = g.pos;
  g.block[0][p] = x;
  g.block[1][P + p] = x;
  double* acc = g.acc;
  const double y = acc[p];
  if (p & 1) {
    // Two bins of the next block's spectrum over the older partitions, after their values have
    // been read as output: for p = 1 the real 0 Hz and half-rate values and complex bin P/2,
    // otherwise complex bins (p-1)/2 and (P+p-1)/2.
    const int a = p - 1;
    const int b = P + p - 1;
    double ar = 0, ai = 0, br = 0, bi = 0;
    double* const* X = g.block + 2;
    const double* H = g.spectra + g.slot;
    const int slot = g.slot;
    if (p == 1) {
      for (int i = 0; i < g.older; ++i, H += slot) {
        const double* x = X[i];
        ar += x[0] * H[0];
        ai += x[1] * H[1];
        br += x[b] * H[b] - x[b + 1] * H[b + 1];
        bi += x[b] * H[b + 1] + x[b + 1] * H[b];
      }
      acc[a] = ar;
      acc[a + 1] = ai;
      acc[b] = br;
      acc[b + 1] = bi;
    } else {
      // (xr hr - xi hi, xr hi + xi hr) as xr (hr, hi) + xi (-hi, hr), two bins at once.
      Pair sa = {0, 0}, sb = {0, 0};
      for (int i = 0; i < g.older; ++i, H += slot) {
        const double* x = X[i];
        const Pair ha = loadPair(H + a), hb = loadPair(H + b);
        sa += ha * x[a] + Pair{-ha[1], ha[0]} * x[a + 1];
        sb += hb * x[b] + Pair{-hb[1], hb[0]} * x[b + 1];
      }
      storePair(acc + a, sa);
      storePair(acc + b, sb);
    }
  }
  if (++p == P) {
    p = 0;
    blockEndMono(g);
  }
  g.pos = p;
  return y;
}

// The end of a mono block: the block's spectrum times partition 0 completes the accumulator,
// whose inverse transform is the output of the next block.
void CabinetConvolver::blockEndMono(Segment& g) {
  const int P = g.size;
  double* acc = g.acc;
  double* X = g.block[1];
  rdft(2 * P, 1, X, g.ip, g.w);
  const double* H = g.spectra;
  acc[0] += X[0] * H[0];
  acc[1] += X[1] * H[1];
  for (int k = 2; k < 2 * P; k += 2) {
    acc[k] += X[k] * H[k] - X[k + 1] * H[k + 1];
    acc[k + 1] += X[k] * H[k + 1] + X[k + 1] * H[k];
  }
  rdft(2 * P, -1, acc, g.ip, g.w);
  rotate(g.block, g.count);
  if (g.older < g.count - 1) ++g.older;
}

// One sample of a segment in stereo mode. The partition spectra hold the negative-kernel
// transform of left + i right; the input block's positive-kernel spectrum X enters conjugated, so
// the positive-kernel inverse of the accumulator is left + i right convolved with the input.
void CabinetConvolver::segmentStereo(Segment& g, double x, double& yl, double& yr) {
  const int P = g.size;
  int p = g.pos;
  g.block[0][p] = x;
  g.block[1][P + p] = x;
  double* acc = g.acc;
  yl += acc[2 * p];
  yr += acc[2 * p + 1];
  {
    // Bins p and 2P - p (for p = 0: bins 0 and P) over the older partitions.
    const int a = 2 * p;
    const int b = p == 0 ? 2 * P : 4 * P - 2 * p;
    double ar = 0, ai = 0, br = 0, bi = 0;
    for (int i = 1; i <= g.older; ++i) {
      const double* X = g.block[i + 1];
      const double* H = g.spectra + static_cast<std::ptrdiff_t>(i) * g.slot;
      if (p == 0) {
        ar += X[0] * H[0];
        ai += X[0] * H[1];
        br += X[1] * H[b];
        bi += X[1] * H[b + 1];
      } else {
        const double xr = X[a], xi = X[a + 1];
        ar += xr * H[a] + xi * H[a + 1];
        ai += xr * H[a + 1] - xi * H[a];
        br += xr * H[b] - xi * H[b + 1];
        bi += xr * H[b + 1] + xi * H[b];
      }
    }
    acc[a] = ar;
    acc[a + 1] = ai;
    acc[b] = br;
    acc[b + 1] = bi;
  }
  if (++p == P) {
    p = 0;
    blockEndStereo(g);
  }
  g.pos = p;
}

void CabinetConvolver::blockEndStereo(Segment& g) {
  const int P = g.size;
  double* acc = g.acc;
  double* X = g.block[1];
  rdft(2 * P, 1, X, g.ip, g.w);
  const double* H = g.spectra;
  acc[0] += X[0] * H[0];
  acc[1] += X[0] * H[1];
  acc[2 * P] += X[1] * H[2 * P];
  acc[2 * P + 1] += X[1] * H[2 * P + 1];
  for (int k = 1; k < P; ++k) {
    const int a = 2 * k, b = 4 * P - 2 * k;
    const double xr = X[a], xi = X[a + 1];
    acc[a] += xr * H[a] + xi * H[a + 1];
    acc[a + 1] += xr * H[a + 1] - xi * H[a];
    acc[b] += xr * H[b] - xi * H[b + 1];
    acc[b + 1] += xr * H[b + 1] + xi * H[b];
  }
  cdft(4 * P, 1, acc, g.ip, g.w);
  rotate(g.block, g.count);
  if (g.older < g.count - 1) ++g.older;
}

inline double CabinetConvolver::monoSample(double x) {
  double* ring = st_->ring;
  const int L = L_, h = head_;
  ring[h] = x;
  ring[h + L] = x;
  // The newest input is taken from x, not re-read from the ring it was just stored in.
  double y = headL_[L - 1] * x + dot(headL_, ring + h + 1, L - 1);
  head_ = h + 1 == L ? 0 : h + 1;
  if (short_.count > 0) y += segmentMono(short_, x);
  if (long_.count > 0) y += segmentMono(long_, x);
  return y;
}

inline void CabinetConvolver::stereoSample(double x, double& yl, double& yr) {
  double* ring = st_->ring;
  const int L = L_, h = head_;
  ring[h] = x;
  ring[h + L] = x;
  yl = headL_[L - 1] * x + dot(headL_, ring + h + 1, L - 1);
  yr = headR_[L - 1] * x + dot(headR_, ring + h + 1, L - 1);
  head_ = h + 1 == L ? 0 : h + 1;
  if (short_.count > 0) segmentStereo(short_, x, yl, yr);
  if (long_.count > 0) segmentStereo(long_, x, yl, yr);
}

// ---- Stretch forms
//
// A stretch is a run of samples that ends at or before the next block end of the head and of
// both segments (the head and the short blocks share L, and every long block end is a short
// one). Within it the per-sample form's operations fall into independent groups: the head's
// dot products (one per output), the outputs' additions of the accumulators' values, and the
// bins each sample would compute over the older partitions, which read only older block
// spectra. Each group runs over the stretch with every sum in its per-sample order.

int CabinetConvolver::stretch(int n) const {
  int r = L_ - head_;
  if (short_.count > 0 && short_.size - short_.pos < r) r = short_.size - short_.pos;
  if (long_.count > 0 && long_.size - long_.pos < r) r = long_.size - long_.pos;
  return n < r ? n : r;
}

namespace {

// The dot products of the head for two outputs at once: lane 0 over r[0..n-1], lane 1 over
// r[1..n], each in dot's four partial sums.
inline Pair dot2(const double* a, const double* r, int n) {
  Pair s0 = {0, 0}, s1 = {0, 0}, s2 = {0, 0}, s3 = {0, 0};
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    s0 += a[j] * loadPair(r + j);
    s1 += a[j + 1] * loadPair(r + j + 1);
    s2 += a[j + 2] * loadPair(r + j + 2);
    s3 += a[j + 3] * loadPair(r + j + 3);
  }
  for (; j < n; ++j) s0 += a[j] * loadPair(r + j);
  return (s0 + s1) + (s2 + s3);
}

// dot2 for outputs 0, 1 (o0) and 2, 3 (o1) at once, every lane's sum as dot2 forms it. a2: the
// taps each twice, so that a tap is one aligned vector read by both pairs.
inline void dot4(const double* a2, const double* r, int n, Pair& o0, Pair& o1) {
  Pair s0 = {0, 0}, s1 = {0, 0}, s2 = {0, 0}, s3 = {0, 0};
  Pair t0 = {0, 0}, t1 = {0, 0}, t2 = {0, 0}, t3 = {0, 0};
  auto tap = [a2](int j) {
    return loadPair(static_cast<const double*>(__builtin_assume_aligned(a2 + 2 * j, 16)));
  };
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const Pair a0 = tap(j), a1 = tap(j + 1), a2v = tap(j + 2), a3 = tap(j + 3);
    s0 += a0 * loadPair(r + j);
    t0 += a0 * loadPair(r + j + 2);
    s1 += a1 * loadPair(r + j + 1);
    t1 += a1 * loadPair(r + j + 3);
    s2 += a2v * loadPair(r + j + 2);
    t2 += a2v * loadPair(r + j + 4);
    s3 += a3 * loadPair(r + j + 3);
    t3 += a3 * loadPair(r + j + 5);
  }
  for (; j < n; ++j) {
    const Pair a0 = tap(j);
    s0 += a0 * loadPair(r + j);
    t0 += a0 * loadPair(r + j + 2);
  }
  o0 = (s0 + s1) + (s2 + s3);
  o1 = (t0 + t1) + (t2 + t3);
}

}  // namespace

// The ring keeps every input at h and h + L. For output h the older L - 1 inputs lie at
// h + 1 .. h + L - 1: those from L on belong to this cycle, those below L to the last one. So
// the stretch's inputs go to their upper places first and to their lower places only after
// its outputs are computed.
void CabinetConvolver::headMono(const double* x, double* y, int n) {
  double* ring = st_->ring;
  const int L = L_, h = head_;
  const double* taps = headL_;
  const double newest = taps[L - 1];
  for (int k = 0; k < n; ++k) ring[h + L + k] = x[k];
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    Pair d0, d1;
    dot4(headPairs_, ring + h + k + 1, L - 1, d0, d1);
    storePair(y + k, newest * loadPair(x + k) + d0);
    storePair(y + k + 2, newest * loadPair(x + k + 2) + d1);
  }
  for (; k + 2 <= n; k += 2)
    storePair(y + k, newest * loadPair(x + k) + dot2(taps, ring + h + k + 1, L - 1));
  if (k < n) y[k] = newest * x[k] + dot(taps, ring + h + k + 1, L - 1);
  for (k = 0; k < n; ++k) ring[h + k] = x[k];
  head_ = h + n == L ? 0 : h + n;
}

void CabinetConvolver::headStereo(const double* x, double* yl, double* yr, int n) {
  double* ring = st_->ring;
  const int L = L_, h = head_;
  const double newestL = headL_[L - 1], newestR = headR_[L - 1];
  for (int k = 0; k < n; ++k) ring[h + L + k] = x[k];
  int k = 0;
  for (; k + 2 <= n; k += 2) {
    const Pair xk = loadPair(x + k);
    storePair(yl + k, newestL * xk + dot2(headL_, ring + h + k + 1, L - 1));
    storePair(yr + k, newestR * xk + dot2(headR_, ring + h + k + 1, L - 1));
  }
  if (k < n) {
    yl[k] = newestL * x[k] + dot(headL_, ring + h + k + 1, L - 1);
    yr[k] = newestR * x[k] + dot(headR_, ring + h + k + 1, L - 1);
  }
  for (k = 0; k < n; ++k) ring[h + k] = x[k];
  head_ = h + n == L ? 0 : h + n;
}

namespace {

// Complex bins c .. c + 2G - 1 of a mono accumulator over the older partitions, two bins per
// vector (real parts in one, imaginary parts in the other): for each bin the sum over the
// partitions in their order of (xr hr - xi hi, xr hi + xi hr), as segmentMono forms it.
// H: the first older partition's slot; its bins' parts lie at 2P + c and 3P + c.
template <int G>
inline void monoPairs(double* acc, int c, double* const* X, const double* H, int slot, int older,
                      int P) {
  Pair re[G], im[G];
  for (int g = 0; g < G; ++g) re[g] = im[g] = Pair{0, 0};
  for (int i = 0; i < older; ++i, H += slot) {
    const double* x = X[i] + 2 * c;
    const double* hr = H + 2 * P + c;
    const double* hi = H + 3 * P + c;
    for (int g = 0; g < G; ++g) {
      const Pair x0 = loadPair(x + 4 * g), x1 = loadPair(x + 4 * g + 2);
      const Pair xr = {x0[0], x1[0]}, xi = {x0[1], x1[1]};
      const Pair r = loadPair(hr + 2 * g), q = loadPair(hi + 2 * g);
      re[g] += xr * r - xi * q;
      im[g] += xr * q + xi * r;
    }
  }
  for (int g = 0; g < G; ++g) {
    storePair(acc + 2 * c + 4 * g, Pair{re[g][0], im[g][0]});
    storePair(acc + 2 * c + 4 * g + 2, Pair{re[g][1], im[g][1]});
  }
}

// Complex bins c .. end - 1, as monoPairs (a last odd bin alone, from the interleaved spectra).
inline void monoBins(double* acc, int c, int end, double* const* X, const double* H, int slot,
                     int older, int P) {
  for (; end - c >= 8; c += 8) monoPairs<4>(acc, c, X, H, slot, older, P);
  const int pairs = (end - c) >> 1;
  switch (pairs) {
    case 3: monoPairs<3>(acc, c, X, H, slot, older, P); break;
    case 2: monoPairs<2>(acc, c, X, H, slot, older, P); break;
    case 1: monoPairs<1>(acc, c, X, H, slot, older, P); break;
    default: break;
  }
  c += 2 * pairs;
  if (c < end) {
    const int k = 2 * c;
    Pair s = {0, 0};
    for (int i = 0; i < older; ++i, H += slot) {
      const double* x = X[i];
      const Pair h = loadPair(H + k);
      s += h * x[k] + Pair{-h[1], h[0]} * x[k + 1];
    }
    storePair(acc + k, s);
  }
}

}  // namespace

// Mono: every odd position p computes two bins (see segmentMono). Over a stretch those are one
// run of complex bins in each half of the accumulator, plus the real 0 Hz and half-rate values
// when p = 1 is in it.
void CabinetConvolver::stretchMono(Segment& g, const double* x, double* y, int n) {
  const int P = g.size, p0 = g.pos;
  double* in0 = g.block[0] + p0;
  double* in1 = g.block[1] + P + p0;
  double* acc = g.acc;
  for (int k = 0; k < n; ++k) {
    in0[k] = x[k];
    in1[k] = x[k];
    y[k] += acc[p0 + k];
  }
  const int end = p0 + n;
  const int first = p0 | 1;                         // the first odd position
  const int top = ((end - 1) & 1) ? end : end - 1;  // one past the last odd position
  if (first < end) {
    double* const* X = g.block + 2;
    const double* H = g.spectra + g.slot;
    // Complex bin (p - 1) / 2 for odd p from 3, complex bin (P + p - 1) / 2 for every odd p.
    const int aLo = first == 1 ? 1 : (first - 1) / 2, aEnd = top / 2;
    if (aLo < aEnd) monoBins(acc, aLo, aEnd, X, H, g.slot, g.older, P);
    monoBins(acc, (P + first - 1) / 2, (P + top) / 2, X, H, g.slot, g.older, P);
    if (first == 1) {
      double dc0 = 0, dc1 = 0;
      for (int i = 0; i < g.older; ++i, H += g.slot) {
        dc0 += X[i][0] * H[0];
        dc1 += X[i][1] * H[1];
      }
      acc[0] = dc0;
      acc[1] = dc1;
    }
  }
  if (end == P) {
    blockEndMono(g);
    g.pos = 0;
  } else {
    g.pos = end;
  }
}

// Stereo: every position p computes bins p and 2P - p (for p = 0 bins 0 and P; see
// segmentStereo): one run of bins rising from p0 in the first half of the accumulator and one
// falling from 2P - p0 in the second.
void CabinetConvolver::stretchStereo(Segment& g, const double* x, double* yl, double* yr, int n) {
  const int P = g.size, p0 = g.pos, end = p0 + n;
  double* in0 = g.block[0] + p0;
  double* in1 = g.block[1] + P + p0;
  double* acc = g.acc;
  for (int k = 0; k < n; ++k) {
    in0[k] = x[k];
    in1[k] = x[k];
    yl[k] += acc[2 * (p0 + k)];
    yr[k] += acc[2 * (p0 + k) + 1];
  }
  const bool dc = p0 == 0;
  const int first = dc ? 1 : p0;                 // complex bins a = 2p, b = 4P - 2p for p >= 1
  const int aLo = 2 * first, aEnd = 2 * end;     // a rising
  const int bLo = 4 * P - 2 * (end - 1), bEnd = 4 * P - 2 * first + 2;  // b over the same p
  for (int k = aLo; k < aEnd; ++k) acc[k] = 0.0;
  for (int k = bLo; k < bEnd; ++k) acc[k] = 0.0;
  double d0r = 0, d0i = 0, dPr = 0, dPi = 0;
  for (int i = 1; i <= g.older; ++i) {
    const double* X = g.block[i + 1];
    const double* H = g.spectra + static_cast<std::ptrdiff_t>(i) * g.slot;
    if (dc) {
      d0r += X[0] * H[0];
      d0i += X[0] * H[1];
      dPr += X[1] * H[2 * P];
      dPi += X[1] * H[2 * P + 1];
    }
    for (int a = aLo; a < aEnd; a += 2) {
      const int b = 4 * P - a;
      const double xr = X[a], xi = X[a + 1];
      const Pair ha = loadPair(H + a), hb = loadPair(H + b);
      storePair(acc + a, loadPair(acc + a) + (xr * ha + xi * Pair{ha[1], -ha[0]}));
      storePair(acc + b, loadPair(acc + b) + (xr * hb + xi * Pair{-hb[1], hb[0]}));
    }
  }
  if (dc) {
    acc[0] = d0r;
    acc[1] = d0i;
    acc[2 * P] = dPr;
    acc[2 * P + 1] = dPi;
  }
  if (end == P) {
    blockEndStereo(g);
    g.pos = 0;
  } else {
    g.pos = end;
  }
}

void CabinetConvolver::blockMono(const double* input, double* output, int n) {
  if (n < 4) {  // too short to gain from the stretches
    for (int i = 0; i < n; ++i) output[i] = monoSample(input[i]);
    return;
  }
  for (int i = 0; i < n;) {
    const int r = stretch(n - i);
    headMono(input + i, output + i, r);
    if (short_.count > 0) stretchMono(short_, input + i, output + i, r);
    if (long_.count > 0) stretchMono(long_, input + i, output + i, r);
    i += r;
  }
}

void CabinetConvolver::blockStereo(const double* input, double* left, double* right, int n) {
  if (n < 4) {
    for (int i = 0; i < n; ++i) stereoSample(input[i], left[i], right[i]);
    return;
  }
  for (int i = 0; i < n;) {
    const int r = stretch(n - i);
    headStereo(input + i, left + i, right + i, r);
    if (short_.count > 0) stretchStereo(short_, input + i, left + i, right + i, r);
    if (long_.count > 0) stretchStereo(long_, input + i, left + i, right + i, r);
    i += r;
  }
}

void CabinetConvolver::process(const double* input, double* left, double* right, int n) {
  takeImpulse();
  if (mono_) {
    blockMono(input, left, n);
    if (right != left)
      for (int i = 0; i < n; ++i) right[i] = left[i];
  } else {
    blockStereo(input, left, right, n);
  }
}

void CabinetConvolver::process_mono(const double* input, double* output, int n) {
  takeImpulse();
  blockMono(input, output, n);
}

void CabinetConvolver::process_stereo(const double* input, double* left, double* right, int n) {
  takeImpulse();
  blockStereo(input, left, right, n);
}

void CabinetConvolver::process_iphone(double* buffer, int n) {
  takeImpulse();
  for (int i = 0; i < n; ++i) buffer[i] = monoSample(buffer[i]);
}

void CabinetConvolver::processBySample(const double* input, double* left, double* right, int n) {
  takeImpulse();
  if (mono_) {
    for (int i = 0; i < n; ++i) left[i] = monoSample(input[i]);
    if (right != left)
      for (int i = 0; i < n; ++i) right[i] = left[i];
  } else {
    for (int i = 0; i < n; ++i) stereoSample(input[i], left[i], right[i]);
  }
}
