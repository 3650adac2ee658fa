// ns per host sample of the oversampled preamplifier per amp model, and of one tube stage,
// one sample per call as the engine drives them.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/support/signal.h"
#include "engine/engine.h"

namespace {

const crnbench::Signal kSignal;

// One tube stage at 88200 Hz; range(0) selects the feedback path, range(1) a running fade.
void BM_Tube(benchmark::State& state) {
  Tube t;
  t.SetFs(88200);
  t.SetParameter(Tube::kFeedback, state.range(0) ? 1.0 : 0.0);
  t.SetParameter(Tube::kBias, -0.3);
  for (int i = 0; i < 4000; ++i) {
    double z = 0;
    t.process(&z, 1);
  }
  double acc = 0;
  int n = 0;
  for (auto _ : state) {
    if (state.range(1)) t.SetParameter(Tube::kGain, 50 + (++n & 1));
    for (int i = 0; i < 1024; ++i) {
      double x = 0.05 * kSignal.x[i];
      t.process(&x, 1);
      acc += x;
    }
  }
  benchmark::DoNotOptimize(acc);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_Tube)->ArgNames({"feedback", "fading"})->Args({0, 0})->Args({1, 0})->Args({1, 1});

}  // namespace

namespace {

// The preamplifier per amp model at a host rate, after its stages' fades have settled; ns per
// host sample.
void BM_CRNIIPreamp(benchmark::State& state) {
  CRNIIPreamp p;
  p.SetFs(static_cast<double>(state.range(1)));
  p.SetType(static_cast<int>(state.range(0)));
  p.SetGain(0.8);
  for (int i = 0; i < 20000; ++i) p.Output(0.0);
  double acc = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) acc += p.Output(kSignal.x[i]);
  }
  benchmark::DoNotOptimize(acc);
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_CRNIIPreamp)
    ->ArgNames({"model", "fs"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 18, 1), {44100, 96000}});

}  // namespace

namespace {

// The preamplifier's block form as the engine drives it: blocks of 64 host samples at the level
// the engine feeds it (about 0.024 of a guitar's signal); ns per host sample.
void BM_CRNIIPreampBlock(benchmark::State& state) {
  static const crnbench::Signal signal(0.02, 0.0025);
  CRNIIPreamp p;
  p.SetFs(static_cast<double>(state.range(1)));
  p.SetType(static_cast<int>(state.range(0)));
  p.SetGain(0.8);
  double y[crnbench::kSignalLength];
  for (int i = 0; i < 40; ++i) p.process(signal.x, y, crnbench::kSignalLength);
  double acc = 0;
  for (auto _ : state) {
    for (int at = 0; at < crnbench::kSignalLength; at += 64) p.process(signal.x + at, y + at, 64);
    acc += y[crnbench::kSignalLength - 1];
  }
  benchmark::DoNotOptimize(acc);
  state.SetItemsProcessed(state.iterations() * crnbench::kSignalLength);
}
BENCHMARK(BM_CRNIIPreampBlock)
    ->ArgNames({"model", "fs"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 18, 1), {48000, 96000}});

}  // namespace
