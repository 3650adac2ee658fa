// A cascade of recursive stages over a block, run as a skewed wavefront: in step t stage k works
// on sample t - k, so the loop body holds one sample of every stage and the stages' independent
// recursions overlap in the processor instead of each sample waiting for the whole cascade.
// Every stage still sees its own input samples in order and computes each one as it would alone:
// the block's output is the same as running the stages one after another (or the whole cascade
// sample by sample).
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

// On a callable handed to wavefront: the loop body must hold every stage's code, not calls.
#define CRN_STAGE_INLINE __attribute__((always_inline))

namespace crn {

namespace wavefront_detail {

template <class Stages, std::size_t... k>
[[gnu::always_inline]] inline void fullStep(double* x, int t, Stages& stages,
                                            std::index_sequence<k...>) {
  ((x[t - static_cast<int>(k)] = std::get<k>(stages)(x[t - static_cast<int>(k)])), ...);
}

template <class Stages, std::size_t... k>
[[gnu::always_inline]] inline void edgeStep(double* x, int t, int n, Stages& stages,
                                            std::index_sequence<k...>) {
  (((t - static_cast<int>(k) >= 0 && t - static_cast<int>(k) < n)
        ? void(x[t - static_cast<int>(k)] = std::get<k>(stages)(x[t - static_cast<int>(k)]))
        : void()),
   ...);
}

}  // namespace wavefront_detail

// The stages (callables double -> double, applied in the order given) over x[0..n) in place.
template <class... Stage>
[[gnu::always_inline]] inline void wavefront(double* x, int n, Stage&&... stage) {
  constexpr int K = static_cast<int>(sizeof...(Stage));
  std::tuple<Stage&...> stages(stage...);
  constexpr auto all = std::index_sequence_for<Stage...>{};
  const int steps = n + K - 1;
  int t = 0;
  for (; t < K - 1 && t < steps; ++t) wavefront_detail::edgeStep(x, t, n, stages, all);
  for (; t < n; ++t) wavefront_detail::fullStep(x, t, stages, all);
  for (; t < steps; ++t) wavefront_detail::edgeStep(x, t, n, stages, all);
}

}  // namespace crn
