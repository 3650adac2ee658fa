// Cost of the block loop itself (sum, conversion, two stores) per sample, with an engine
// stand-in that costs one multiply, at the block sizes hosts use.
#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/ChangeFlag.h"
#include "plugin/ProcessBlock.h"

namespace {

void BM_ProcessBlock(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<float> in0(n, 0.25f), in1(n, -0.125f), out0(n), out1(n);
  float* ins[2] = {in0.data(), in1.data()};
  float* outs[2] = {out0.data(), out1.data()};
  crn::Relaxed<bool> active(true);
  auto engine = [](double s) { return StereoSample(0.5 * s, -0.5 * s); };
  for (auto _ : state) {
    crn::processPerSample<false>(ins, outs, n, active, engine);
    benchmark::DoNotOptimize(out0.data());
    benchmark::DoNotOptimize(out1.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ProcessBlock)->Arg(32)->Arg(256)->Arg(1024);

}  // namespace
