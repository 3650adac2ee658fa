// The Effect's loop over a host block of float buffers, independent of the engine: the inputs
// summed to one channel and bounded, run through the engine, the result written to the outputs.
// Two forms with the same results: processPerSample, one engine call per sample (the reference),
// and processInBlocks, one call per internal block of doubles (what the Effect runs). Audio
// thread; allocate nothing.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/StereoSample.h"
#include "platform/vst/AEffect.h"

namespace crn {

// For i in 0..n-1: s = inputs[0][i] (+ inputs[1][i] when that channel exists, summed in single
// precision), widened to double, or 0 when that sum is not finite (a NaN or an infinity from the
// host, or two finite samples whose single-precision sum overflows); (L, R) = output(s) while
// active reads true, else L = R = s; outputs[0][i] = L and, when that channel exists,
// outputs[1][i] = R, narrowed to float.
// With Accumulate the results are added to the samples already in the outputs.
// inputs[0] and outputs[0] must exist (the platform layer checks them); inputs[1] and
// outputs[1] are read once and may be null. active is read once per sample (a crn::Relaxed
// flag, or a plain true for the flavour without bypass).
template <bool Accumulate, class Active, class Output>
void processPerSample(float** inputs, float** outputs, VstInt32 n, const Active& active,
                      Output&& output) {
  const float* in0 = inputs[0];
  const float* in1 = inputs[1];
  float* out0 = outputs[0];
  float* out1 = outputs[1];
  for (VstInt32 i = 0; i < n; ++i) {
    float sum = in0[i];
    if (in1 != nullptr) sum += in1[i];
    // One bad sample from upstream must not reach the engine's recursive state, where it
    // would stay for good.
    const double s = std::isfinite(sum) ? static_cast<double>(sum) : 0.0;
    const StereoSample y = static_cast<bool>(active) ? output(s) : StereoSample(s);
    if constexpr (Accumulate) {
      out0[i] += static_cast<float>(y.left);
      if (out1 != nullptr) out1[i] += static_cast<float>(y.right);
    } else {
      out0[i] = static_cast<float>(y.left);
      if (out1 != nullptr) out1[i] = static_cast<float>(y.right);
    }
  }
}

namespace detail {

// x = the single-precision sum a (+ b) widened, or +0 where that sum is not finite. Branch-free,
// so that the loop runs on vectors: the widening of a non-finite sum is masked off afterwards.
template <bool Two>
inline void widenSums(const float* a, const float* b, double* x, int m) {
  for (int i = 0; i < m; ++i) {
    float sum = a[i];
    if constexpr (Two) sum += b[i];
    const auto wide = std::bit_cast<std::uint64_t>(static_cast<double>(sum));
    const std::uint64_t keep =
        (std::bit_cast<std::uint32_t>(sum) & 0x7fffffffu) < 0x7f800000u ? ~std::uint64_t{0} : 0;
    x[i] = std::bit_cast<double>(wide & keep);
  }
}

template <bool Accumulate>
inline void narrow(const double* y, float* out, int m) {
  for (int i = 0; i < m; ++i) {
    if constexpr (Accumulate) {
      out[i] += static_cast<float>(y[i]);
    } else {
      out[i] = static_cast<float>(y[i]);
    }
  }
}

}  // namespace detail

// The block form of processPerSample, with the same results: the inputs are summed and bounded
// as there, then handed to output(in, left, right, m) in blocks of m <= kBlock samples (in, left
// and right: kBlock doubles on the stack); active is read once per block.
template <bool Accumulate, int kBlock, class Active, class Output>
void processInBlocks(float** inputs, float** outputs, VstInt32 n, const Active& active,
                     Output&& output) {
  const float* in0 = inputs[0];
  const float* in1 = inputs[1];
  float* out0 = outputs[0];
  float* out1 = outputs[1];
  double x[kBlock], left[kBlock], right[kBlock];
  for (VstInt32 at = 0; at < n; at += kBlock) {
    const int m = n - at < kBlock ? static_cast<int>(n - at) : kBlock;
    if (in1 != nullptr) {
      detail::widenSums<true>(in0 + at, in1 + at, x, m);
    } else {
      detail::widenSums<false>(in0 + at, nullptr, x, m);
    }
    if (static_cast<bool>(active)) {
      output(x, left, right, m);
    } else {
      for (int i = 0; i < m; ++i) left[i] = right[i] = x[i];
    }
    detail::narrow<Accumulate>(left, out0 + at, m);
    if (out1 != nullptr) detail::narrow<Accumulate>(right, out1 + at, m);
  }
}

}  // namespace crn
