// ns per sample of the equaliser section and the tone controls, one sample per call, and of
// four sections in series over blocks.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/support/signal.h"
#include "dsp/Filter.h"

namespace {

const crnbench::Signal kFilterSignal;

// Arguments: type 0..13; 0 settled, 1 fading (a new gain every 1024 samples, so a fade of 1368
// samples runs nearly all the time, with a bank design at each switch).
void BM_Filter(benchmark::State& state) {
  Filter f;
  f.SetParameters({true, static_cast<int>(state.range(0)), 1200.0, 0.9, 4.0});
  const bool fading = state.range(1) != 0;
  double acc = 0;
  int n = 0;
  for (auto _ : state) {
    if (fading) f.SetParameter(Filter::kGain, (++n & 1) ? -4.0 : 4.0);
    for (int i = 0; i < 1024; ++i) {
      double x = kFilterSignal.x[i];
      f.process(&x, 1);
      acc += x;
    }
  }
  benchmark::DoNotOptimize(acc);
  state.SetItemsProcessed(state.iterations() * 1024);
}

// The cabinet's four sections in series, settled, over blocks of 64 (the engine's internal
// block): each section's process in turn against Filter::cascade. Arg: 1 for the cascade.
void BM_FilterFourInSeries(benchmark::State& state) {
  Filter f[4];
  f[0].SetParameters({true, 7, 62.0, 0.7071, 0.0});
  f[1].SetParameters({true, 10, 218.0, 0.7071, 10.6});
  f[2].SetParameters({true, 6, 3730.0, 2.54, 0.0});
  f[3].SetParameters({true, 6, 4350.0, 0.6, 0.0});
  Filter* const sections[4] = {&f[0], &f[1], &f[2], &f[3]};
  const bool cascade = state.range(0) != 0;
  double x[1024], acc = 0;
  for (int i = 0; i < 1024; ++i) x[i] = kFilterSignal.x[i];
  for (int i = 0; i < 4096; i += 64) Filter::cascade(sections, 4, x + (i & 1023), 64);  // settle
  for (auto _ : state) {
    for (int i = 0; i < 1024; i += 64) {
      if (cascade) {
        Filter::cascade(sections, 4, x + i, 64);
      } else {
        for (Filter& g : f) g.process(x + i, 64);
      }
    }
    acc += x[1023];
    for (int i = 0; i < 1024; ++i) x[i] = kFilterSignal.x[i];
  }
  benchmark::DoNotOptimize(acc);
  state.SetItemsProcessed(state.iterations() * 1024);
}

}  // namespace

BENCHMARK(BM_FilterFourInSeries)->Arg(0)->Arg(1);
BENCHMARK(BM_Filter)->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {0, 1}});
