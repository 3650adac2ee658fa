// The cabinet stage, driven one sample per call and in the engine's internal blocks of 64: the
// whole stage at the bank rates, and the audio-thread cost of a change of cabinet.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "engine/CRNIICabinet.h"

namespace {

std::vector<double> benchNoise(int n) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> d(-0.5, 0.5);
  std::vector<double> x(n);
  for (double& v : x) v = d(gen);
  return x;
}

void BM_CabinetStage(benchmark::State& state) {
  auto c = std::make_unique<CRNIICabinet>();
  c->SetFs(static_cast<double>(state.range(0)));
  c->SetCabinet(8);
  const std::vector<double> x = benchNoise(4096);
  std::size_t i = 0;
  for (auto _ : state) {
    double in = x[i++ & 4095], l, r;
    c->process(&in, &l, &r, 1);
    benchmark::DoNotOptimize(l);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CabinetStage)->Arg(44100)->Arg(96000);

// The stage in the engine's internal blocks of 64 samples. Args: rate, cabinet.
void BM_CabinetStageBlock64(benchmark::State& state) {
  auto c = std::make_unique<CRNIICabinet>();
  c->SetFs(static_cast<double>(state.range(0)));
  c->SetCabinet(static_cast<int>(state.range(1)));
  const std::vector<double> x = benchNoise(4096);
  double in[64], l[64], r[64];
  std::size_t i = 0;
  for (auto _ : state) {
    std::copy(&x[i], &x[i] + 64, in);
    i = (i + 64) & 4095;
    c->process(in, l, r, 64);
    benchmark::DoNotOptimize(l);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_CabinetStageBlock64)->Args({44100, 8})->Args({96000, 8});

// The first process call after SetCabinet: the convolver takes the new impulse over and the
// filters begin their crossfade. SetCabinet itself (the calling thread's share) is untimed.
void BM_CabinetChangeAudioThread(benchmark::State& state) {
  auto c = std::make_unique<CRNIICabinet>();
  const std::vector<double> x = benchNoise(4096);
  int k = 0;
  for (auto _ : state) {
    c->SetCabinet(k++ % 18);
    double in = x[k & 4095], l, r;
    const auto t0 = std::chrono::steady_clock::now();
    c->process(&in, &l, &r, 1);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(l);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CabinetChangeAudioThread)->UseManualTime();

// The calling thread's share of a change: the 1024-tap impulse's 14 partitions transformed.
void BM_SetCabinetCallingThread(benchmark::State& state) {
  auto c = std::make_unique<CRNIICabinet>();
  int k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(c->SetCabinet(k++ % 18));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetCabinetCallingThread);

}  // namespace
