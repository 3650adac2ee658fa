// The Effect's per-block loop over the host's float buffers, independent of the engine: the
// inputs summed to one channel, one engine call per sample, the result written to the
// outputs. Audio thread; allocates nothing.
#pragma once

#include <cmath>

#include "dsp/StereoSample.h"
#include "platform/vst/AEffect.h"

namespace crn {

// For i in 0..n-1: s = inputs[0][i] (+ inputs[1][i] when that channel exists, summed in single
// precision), widened to double, or 0 when that sum is not finite (a NaN or an infinity from the
// host, or two finite samples whose single-precision sum overflows); (L, R) = output(s) while active reads true, else L = R = s;
// outputs[0][i] = L and, when that channel exists, outputs[1][i] = R, narrowed to float.
// With Accumulate the results are added to the samples already in the outputs.
// inputs[0] and outputs[0] must exist (the platform layer checks them); inputs[1] and
// outputs[1] are read once and may be null. active is read once per sample (a crn::Relaxed
// flag, or a plain true for the flavour without bypass).
template <bool Accumulate, class Active, class Output>
void processBlock(float** inputs, float** outputs, VstInt32 n, const Active& active,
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

// The block form of processBlock, with the same results: the inputs are summed and bounded
// as there, then handed to output(in, left, right, m) in blocks of m <= kBlock samples (in, left
// and right: kBlock doubles on the stack); active is read once per block.
template <bool Accumulate, int kBlock, class Active, class Output>
void processBlocks(float** inputs, float** outputs, VstInt32 n, const Active& active,
                   Output&& output) {
  const float* in0 = inputs[0];
  const float* in1 = inputs[1];
  float* out0 = outputs[0];
  float* out1 = outputs[1];
  double x[kBlock], left[kBlock], right[kBlock];
  for (VstInt32 at = 0; at < n; at += kBlock) {
    const int m = n - at < kBlock ? static_cast<int>(n - at) : kBlock;
    for (int i = 0; i < m; ++i) {
      float sum = in0[at + i];
      if (in1 != nullptr) sum += in1[at + i];
      x[i] = std::isfinite(sum) ? static_cast<double>(sum) : 0.0;
    }
    if (static_cast<bool>(active)) {
      output(x, left, right, m);
    } else {
      for (int i = 0; i < m; ++i) left[i] = right[i] = x[i];
    }
    for (int i = 0; i < m; ++i) {
      if constexpr (Accumulate) {
        out0[at + i] += static_cast<float>(left[i]);
        if (out1 != nullptr) out1[at + i] += static_cast<float>(right[i]);
      } else {
        out0[at + i] = static_cast<float>(left[i]);
        if (out1 != nullptr) out1[at + i] = static_cast<float>(right[i]);
      }
    }
  }
}

}  // namespace crn
