// The oversampling of the preamplifiers: rate bands, a 32-tap polyphase interpolator and a 32-tap
// decimator over two 32-sample rings that the owning preamplifier keeps as its own fields.
#pragma once

#include "dsp/Arithmetic.h"
#include "dsp/Rates.h"
#include "dsp/tables/OversamplingTables.h"

namespace crn {

// One rate band (kOversamplingRates) with its interpolation and decimation tables (the shared
// arrays).
struct OversamplingBand : OversamplingRates {
  const double* hint;
  const double* hdec;
};

class Oversampler {
 public:
  static constexpr int kBands = kOversamplingBands;

  // Band of a host rate in Hz: 0 below 46050 (and NaN), 1 up to 72000, 2 up to 144000, 3 above.
  static int bandIndex(double fs) {
    for (int b = kBands - 1; b > 0; --b)
      if (fs >= kOversamplingRates[b].from) return b;
    return 0;
  }
  // Band 0..3: 44100 x 2, 48000 x 2, 96000 x 1, 192000 x 1.
  static const OversamplingBand& band(int index) {
    static const OversamplingBand bands[kBands] = {
        {kOversamplingRates[0], hint44100, hdec44100},
        {kOversamplingRates[1], hint48000, hdec48000},
        {kOversamplingRates[2], hint96000, hdec96000},
        {kOversamplingRates[3], hint192000, hdec192000}};
    return bands[index];
  }

  // Audio thread: one host-rate sample x. Pushes x into inRing, runs chain(y) on each of the
  // factor interpolated samples (phase p uses taps p, p + factor, ..., the first meeting the
  // newest input), keeps chain's denormal-guarded outputs in outRing and returns the decimator's
  // output. inIndex and outIndex are the rings' newest positions, 0..31.
  template <class Chain>
  static double process(double x, int factor, const double* hint, const double* hdec, int& inIndex,
                        double* inRing, int& outIndex, double* outRing, Chain&& chain) {
    constexpr int kMask = kOversamplingTaps - 1;
    inIndex = (inIndex - 1) & kMask;
    inRing[inIndex] = x;
    for (int p = 0; p < factor; ++p) {
      double y = 0.0;
      for (int k = p, j = inIndex; k < kOversamplingTaps; k += factor, j = (j + 1) & kMask)
        y += hint[k] * inRing[j];
      y = chain(y);
      y = denormal(y);
      outIndex = (outIndex - 1) & kMask;
      outRing[outIndex] = y;
    }
    double acc = 0.0;
    for (int k = 0; k < kOversamplingTaps; ++k) acc += hdec[k] * outRing[(outIndex + k) & kMask];
    return acc;
  }

  // Audio thread: process over n host-rate samples (in and out may be the same array), the same
  // sums in the same order for every output. Each stretch of up to kStretch samples is
  // interpolated whole, then chainStretch(s, m) runs the chain over its m oversampled samples in
  // place (each in turn through the chain as process would, in whatever order of stages keeps
  // every stage's own order of samples), then the stretch is decimated whole. The filters run
  // over groups of neighbouring outputs at once (kGroup for the interpolator, both phases,
  // 2 kGroup for the decimator), each output's sum in its own register lane and in process's
  // order, so independent sums overlap and every input is loaded once per tap and group. The
  // rings end as process would leave them.
  static constexpr int kStretch = 64;
  static constexpr int kGroup = 8;
  template <class ChainStretch>
  static void processBlock(const double* in, double* out, int n, int factor, const double* hint,
                           const double* hdec, int& inIndex, double* inRing, int& outIndex,
                           double* outRing, ChainStretch&& chainStretch) {
    if (factor == 2)
      processBlock<2>(in, out, n, hint, hdec, inIndex, inRing, outIndex, outRing, chainStretch);
    else
      processBlock<1>(in, out, n, hint, hdec, inIndex, inRing, outIndex, outRing, chainStretch);
  }

 private:
  static constexpr int kPairs = kGroup / 2;
  static constexpr int kDecimatorPairs = kGroup;

  template <int F, class ChainStretch>
  static void processBlock(const double* in, double* out, int n, const double* hint,
                           const double* hdec, int& inIndex, double* inRing, int& outIndex,
                           double* outRing, ChainStretch& chainStretch) {
    constexpr int kMask = kOversamplingTaps - 1;
    constexpr int kHistory = kOversamplingTaps - 1;
    constexpr int kPhaseTaps = kOversamplingTaps / F;
    constexpr int kEnd = 2 * kGroup;
    // The taps in both lanes of a pair.
    Pair hi[kOversamplingTaps], hd[kOversamplingTaps];
    for (int k = 0; k < kOversamplingTaps; ++k) {
      hi[k] = splat(hint[k]);
      hd[k] = splat(hdec[k]);
    }
    // Oldest first: kHistory earlier inputs, then the stretch's own, then zeros up to the last
    // decimator group's end (its unused outputs compute on zeros).
    double xs[kHistory + kStretch];
    double up[F * kStretch];
    // The chain's outputs oldest first, kHistory earlier ones, then the stretch's own, then
    // zeros up to the last group's end; split by phase: position t is phase[t % F][t / F], so
    // that the decimator's taps meet consecutive outputs at consecutive addresses.
    constexpr int kPositions = kHistory + F * kStretch + F;
    double phase[F][kPositions / F + 1];
    double acc[kStretch];
    for (int at = 0; at < n; at += kStretch) {
      const int m = n - at < kStretch ? n - at : kStretch;
      const int mf = m * F;
      const int padded = (m + kEnd - 1) / kEnd * kEnd;
      for (int d = 0; d < kHistory; ++d) xs[kHistory - 1 - d] = inRing[(inIndex + d) & kMask];
      for (int i = 0; i < m; ++i) xs[kHistory + i] = in[at + i];
      for (int i = m; i < padded; ++i) xs[kHistory + i] = 0.0;

      // Phase p of sample i: taps p, p + F, ... against inputs i, i - 1, ...
      for (int g = 0; g < padded; g += kGroup) {
        Pair a[F][kPairs] = {};
        for (int d = 0; d < kPhaseTaps; ++d) {
          Pair x[kPairs];
          for (int r = 0; r < kPairs; ++r) x[r] = loadPair(xs + kHistory - d + g + 2 * r);
          for (int p = 0; p < F; ++p) {
            const Pair h = hi[p + F * d];
            for (int r = 0; r < kPairs; ++r) a[p][r] += h * x[r];
          }
        }
        for (int r = 0; r < kPairs; ++r) {
          double* u = up + F * (g + 2 * r);
          if constexpr (F == 2) {
            storePair(u, __builtin_shuffle(a[0][r], a[1][r], PairIndex{0, 2}));
            storePair(u + 2, __builtin_shuffle(a[0][r], a[1][r], PairIndex{1, 3}));
          } else {
            storePair(u, a[0][r]);
          }
        }
      }
      chainStretch(up, mf);

      for (int d = 0; d < kHistory; ++d) {
        const int t = kHistory - 1 - d;
        phase[t % F][t / F] = outRing[(outIndex + d) & kMask];
      }
      if constexpr (F == 2) {
        // Output j is position kHistory + j: odd j in row 0, even j in row 1.
        static_assert(kHistory % 2 == 1);
        constexpr int c = kHistory / 2;
        for (int q = 0; q < m; ++q) {
          const Pair v = denormal(loadPair(up + 2 * q));
          storePair(up + 2 * q, v);
          phase[1][c + q] = v[0];
          phase[0][c + 1 + q] = v[1];
        }
        for (int q = m; q < padded + 1; ++q) phase[1][c + q] = phase[0][c + 1 + q] = 0.0;
      } else {
        for (int j = 0; j < mf; ++j) phase[0][kHistory + j] = up[j] = denormal(up[j]);
        for (int t = kHistory + mf; t < kHistory + padded; ++t) phase[0][t] = 0.0;
      }

      // Sample i's decimator ends at its last phase, position kHistory + (i + 1) F - 1; tap k
      // meets position kHistory + F - 1 - k + i F.
      for (int g = 0; g < padded; g += 2 * kGroup) {
        Pair a[kDecimatorPairs] = {};
        for (int k = 0; k < kOversamplingTaps; k += F) {
          for (int p = 0; p < F; ++p) {
            const int t = kHistory + F - 1 - (k + p) + F * g;
            const double* y = &phase[t % F][t / F];
            const Pair h = hd[k + p];
            for (int r = 0; r < kDecimatorPairs; ++r) a[r] += h * loadPair(y + 2 * r);
          }
        }
        for (int r = 0; r < kDecimatorPairs; ++r) storePair(acc + g + 2 * r, a[r]);
      }

      for (int i = (m > kOversamplingTaps ? m - kOversamplingTaps : 0); i < m; ++i)
        inRing[(inIndex - 1 - i) & kMask] = xs[kHistory + i];
      inIndex = (inIndex - m) & kMask;
      for (int j = (mf > kOversamplingTaps ? mf - kOversamplingTaps : 0); j < mf; ++j)
        outRing[(outIndex - 1 - j) & kMask] = up[j];
      outIndex = (outIndex - mf) & kMask;
      for (int i = 0; i < m; ++i) out[at + i] = acc[i];
    }
  }
};

}  // namespace crn
