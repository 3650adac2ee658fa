// The whole engine per amp model, cabinet on (automatic match) and reverb on, at 44.1 and
// 96 kHz: ns per sample and the real-time factor (seconds of audio per second of processing).
// The stage benchmarks run the engine's own preamplifier, cabinet and reverb alone with the
// same settings, for each stage's share of the whole.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/CrannockII.h"

namespace {

constexpr int kBlock = 4096;

std::vector<double> guitar(double fs) {
  std::vector<double> x(kBlock);
  for (int i = 0; i < kBlock; ++i) {
    const double t = i / fs;
    x[i] = 0.5 * std::exp(-3 * t) * (std::sin(2 * M_PI * 110 * t) + 0.5 * std::sin(2 * M_PI * 220 * t) +
                                     0.25 * std::sin(2 * M_PI * 330 * t));
  }
  return x;
}

std::unique_ptr<CrannockII> engineFor(int model, double fs) {
  auto e = std::make_unique<CrannockII>();
  e->SetFs(static_cast<float>(fs));
  const int style = (model - 1) / 6 + 1, channel = ((model - 1) % 6) / 2 + 1, type = (model - 1) % 2 + 1;
  e->SetParameter(kParamStyle, (style - 1) / 2.0);
  e->SetParameter(kParamChannel, (channel - 1) / 2.0);
  e->SetParameter(kParamType, type - 1.0);
  e->SetParameter(kParamGain, 0.7);
  e->SetParameter(kParamCabinet, 1.0 / 21.0);  // automatic match
  e->SetParameter(kParamDelay, 0.0);           // reverb
  e->SetParameter(kParamMod, 0.5);             // no modulation
  for (int i = 0; i < 20000; ++i) e->Output(0.0);
  return e;
}

template <class Step>
void timed(benchmark::State& state, double fs, Step&& step) {
  const std::vector<double> x = guitar(fs);
  double acc = 0;
  for (auto _ : state)
    for (int i = 0; i < kBlock; ++i) acc += step(x[i]);
  benchmark::DoNotOptimize(acc);
  state.SetItemsProcessed(state.iterations() * kBlock);
  state.counters["rtf"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / fs, benchmark::Counter::kIsRate);
}

void BM_Engine(benchmark::State& state) {
  const int model = static_cast<int>(state.range(0));
  const double fs = static_cast<double>(state.range(1));
  auto e = engineFor(model, fs);
  timed(state, fs, [&](double x) { return e->Output(x).left; });
}

void BM_EnginePreamp(benchmark::State& state) {
  const double fs = static_cast<double>(state.range(1));
  auto e = engineFor(static_cast<int>(state.range(0)), fs);
  timed(state, fs, [&](double x) { return e->preamp.Output(x * 0.024); });
}

void BM_EngineCabinet(benchmark::State& state) {
  const double fs = static_cast<double>(state.range(1));
  auto e = engineFor(static_cast<int>(state.range(0)), fs);
  timed(state, fs, [&](double x) {
    double l, r;
    e->cabinet.process(&x, &l, &r, 1);
    return l;
  });
}

void BM_EngineReverb(benchmark::State& state) {
  const double fs = static_cast<double>(state.range(1));
  auto e = engineFor(static_cast<int>(state.range(0)), fs);
  timed(state, fs, [&](double x) {
    double l = x, r = x;
    e->reverb.process(&l, &r, 1);
    return l;
  });
}

// The engine's reverb over internal blocks of 64 (as the engine's block path drives it), stereo
// input with different channels.
void BM_EngineReverbBlock(benchmark::State& state) {
  const double fs = static_cast<double>(state.range(1));
  auto e = engineFor(static_cast<int>(state.range(0)), fs);
  const std::vector<double> x = guitar(fs);
  std::vector<double> l(kBlock), r(kBlock);
  constexpr int kInner = 64;
  for (auto _ : state) {
    for (int i = 0; i < kBlock; ++i) {
      l[i] = x[i];
      r[i] = 0.5 * x[(i * 7) % kBlock];
    }
    for (int at = 0; at < kBlock; at += kInner) e->reverb.process(&l[at], &r[at], kInner);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void models(benchmark::internal::Benchmark* b) {
  for (int fs : {44100, 96000})
    for (int m = 1; m <= 18; ++m) b->Args({m, fs});
}

}  // namespace

BENCHMARK(BM_Engine)->Apply(models);
BENCHMARK(BM_EnginePreamp)->Apply(models);
BENCHMARK(BM_EngineCabinet)->Args({1, 44100})->Args({1, 96000});
BENCHMARK(BM_EngineReverb)->Args({1, 44100})->Args({1, 96000});
BENCHMARK(BM_EngineReverbBlock)->Args({1, 48000})->Args({1, 96000});
