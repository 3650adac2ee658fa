// The oversampling of the preamplifiers: rate bands, a 32-tap polyphase interpolator and a 32-tap
// decimator over two 32-sample rings that the owning preamplifier keeps as its own fields.
#pragma once

#include "dsp/Denormal.h"
#include "dsp/tables/OversamplingTables.h"

namespace crn {

// One rate band: the nominal host rate its tables were designed for, the oversampling factor
// (2 or 1) and its interpolation and decimation tables (the shared arrays).
struct OversamplingBand {
  double baseRate;
  int factor;
  const double* hint;
  const double* hdec;
  double rate() const { return factor * baseRate; }
};

class Oversampler {
 public:
  static constexpr int kBands = 4;

  // Band of a host rate in Hz: 0 below 46050 (and NaN), 1 up to 72000, 2 up to 144000, 3 above.
  static int bandIndex(double fs) {
    if (fs >= 144000.0) return 3;
    if (fs >= 72000.0) return 2;
    if (fs >= 46050.0) return 1;
    return 0;
  }
  // Band 0..3: 44100 x 2, 48000 x 2, 96000 x 1, 192000 x 1.
  static const OversamplingBand& band(int index) {
    static const OversamplingBand bands[kBands] = {{44100.0, 2, hint44100, hdec44100},
                                                   {48000.0, 2, hint48000, hdec48000},
                                                   {96000.0, 1, hint96000, hdec96000},
                                                   {192000.0, 1, hint192000, hdec192000}};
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
  // every stage's own order of samples), then the stretch is decimated whole, so the
  // independent filter sums of neighbouring samples overlap instead of each waiting on the
  // last. The rings end as process would leave them.
  static constexpr int kStretch = 64;
  template <class ChainStretch>
  static void processBlock(const double* in, double* out, int n, int factor, const double* hint,
                           const double* hdec, int& inIndex, double* inRing, int& outIndex,
                           double* outRing, ChainStretch&& chainStretch) {
    constexpr int kMask = kOversamplingTaps - 1;
    constexpr int kHistory = kOversamplingTaps - 1;
    // Oldest first: kHistory earlier inputs (outputs), then the stretch's own.
    double xs[kHistory + kStretch];
    double up[2 * kStretch];
    double ys[kHistory + 2 * kStretch];
    double acc[kStretch];
    for (int at = 0; at < n; at += kStretch) {
      const int m = n - at < kStretch ? n - at : kStretch;
      const int mf = m * factor;
      for (int d = 0; d < kHistory; ++d) xs[kHistory - 1 - d] = inRing[(inIndex + d) & kMask];
      for (int i = 0; i < m; ++i) xs[kHistory + i] = in[at + i];
      for (int d = 0; d < kHistory; ++d) ys[kHistory - 1 - d] = outRing[(outIndex + d) & kMask];

      // Phase p of sample i: taps p, p + factor, ... against inputs i, i - 1, ...
      for (int p = 0; p < factor; ++p) {
        for (int i = 0; i < m; ++i) acc[i] = 0.0;
        for (int k = p, d = 0; k < kOversamplingTaps; k += factor, ++d) {
          const double h = hint[k];
          const double* x = xs + kHistory - d;
          for (int i = 0; i < m; ++i) acc[i] += h * x[i];
        }
        for (int i = 0; i < m; ++i) up[i * factor + p] = acc[i];
      }
      chainStretch(up, mf);
      for (int j = 0; j < mf; ++j) ys[kHistory + j] = denormal(up[j]);

      // Sample i's decimator ends at its last phase, kHistory + (i + 1) * factor - 1.
      for (int i = 0; i < m; ++i) acc[i] = 0.0;
      for (int k = 0; k < kOversamplingTaps; ++k) {
        const double h = hdec[k];
        const double* y = ys + kHistory + factor - 1 - k;
        for (int i = 0; i < m; ++i) acc[i] += h * y[i * factor];
      }

      for (int i = (m > kOversamplingTaps ? m - kOversamplingTaps : 0); i < m; ++i)
        inRing[(inIndex - 1 - i) & kMask] = xs[kHistory + i];
      inIndex = (inIndex - m) & kMask;
      for (int j = (mf > kOversamplingTaps ? mf - kOversamplingTaps : 0); j < mf; ++j)
        outRing[(outIndex - 1 - j) & kMask] = ys[kHistory + j];
      outIndex = (outIndex - mf) & kMask;
      for (int i = 0; i < m; ++i) out[at + i] = acc[i];
    }
  }
};

}  // namespace crn
