// ns per sample of the effects, one sample per call as the engine drives them, switched on and
// switched off; and the audio-thread cost of the work a switch-on or a rate change asks for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "bench/support/signal.h"
#include "engine/engine.h"

namespace {

constexpr int kBlock = crnbench::kSignalLength;

const crnbench::Signal kSignal(0.3, 0.05);

// Drives `step(x)` once per sample over the test signal.
template <class Step>
void perSample(benchmark::State& state, Step step) {
  double acc = 0;
  for (auto _ : state)
    for (int i = 0; i < kBlock; ++i) acc += step(kSignal.x[i]);
  benchmark::DoNotOptimize(acc);
  state.SetItemsProcessed(state.iterations() * kBlock);
}

// Runs a switched-off effect past its 20 ms ramp (or its tail) before measuring.
template <class Step>
void settle(Step step, int n) {
  for (int i = 0; i < n; ++i) step(0.0);
}

void BM_NoiseGate(benchmark::State& state) {
  auto g = std::make_unique<NoiseGate>();
  g->SetParameters({true, -50.0, 0.5, 0.001, 0.009});
  auto step = [&](double x) {
    g->process_input(&x, 1);
    g->process(&x, 1);
    return x;
  };
  if (!state.range(0)) g->SetParameter(NoiseGate::kOn, 0.0);
  settle(step, 4000);
  perSample(state, step);
}
BENCHMARK(BM_NoiseGate)->ArgName("on")->Arg(1)->Arg(0);

void BM_Tremolo(benchmark::State& state) {
  auto t = std::make_unique<Tremolo>();
  t->SetParameters({true, 0, 5.0, 1.0, state.range(1) / 2.0});
  auto step = [&](double x) {
    t->process(&x, 1);
    return x;
  };
  if (!state.range(0)) t->SetParameter(Tremolo::kOn, 0.0);
  settle(step, 20000);
  perSample(state, step);
}
BENCHMARK(BM_Tremolo)->ArgNames({"on", "shape2"})->Args({1, 0})->Args({1, 1})->Args({0, 0});

void BM_Chorus(benchmark::State& state) {
  auto c = std::make_unique<Chorus>();
  c->SetParameters({true, static_cast<int>(state.range(1)), 5.0, 0.3, 0.5, 0.0074});
  double r = 0;
  auto step = [&](double x) {
    r = -x;
    c->process(&x, &r, 1);
    return x + r;
  };
  if (!state.range(0)) c->SetParameter(Chorus::kOn, 0.0);
  settle(step, 20000);
  perSample(state, step);
}
BENCHMARK(BM_Chorus)->ArgNames({"on", "mode"})->Args({1, 0})->Args({1, 1})->Args({1, 2})->Args({0, 1});

void BM_Echo(benchmark::State& state) {
  auto e = std::make_unique<Echo>();
  e->SetParameters({true, 0, 0.375, 0.25, 0.0, -12.0, 0.7, state.range(1) != 0, false});
  double r = 0;
  auto step = [&](double x) {
    r = x;
    e->process(&x, &r, 1);
    return x + r;
  };
  settle(step, 150000);
  if (!state.range(0)) {
    e->SetParameter(Echo::kOn, 0.0);
    // Silence until the rings have decayed and the echo stops.
    for (int i = 0; i < 3000000 && e->running; ++i) {
      double l = 0, rr = 0;
      e->process(&l, &rr, 1);
    }
  }
  perSample(state, step);
}
BENCHMARK(BM_Echo)->ArgNames({"on", "filters"})->Args({1, 0})->Args({1, 1})->Args({0, 0});

// The echo while its delay glides (interpolated reads and 13 glides per sample).
void BM_EchoGliding(benchmark::State& state) {
  auto e = std::make_unique<Echo>();
  e->SetParameters({true, 0, 0.375, 0.25, 0.0, -12.0, 0.7, false, false});
  double r = 0;
  int n = 0;
  auto step = [&](double x) {
    if ((++n & 16383) == 0) e->SetParameter(Echo::kTime, (n & 16384) ? 0.5 : 0.375);
    r = x;
    e->process(&x, &r, 1);
    return x + r;
  };
  perSample(state, step);
}
BENCHMARK(BM_EchoGliding);

// processSamples over blocks of 64, as the engine's block path drives the modulation stage;
// `prepare` runs first (the glides settle and the rings fill). Left is the signal, right its
// negation.
template <class Effect>
void engineBlocks(benchmark::State& state, Effect& e, int prepare) {
  constexpr int kEngineBlock = 64;
  static_assert(kBlock % kEngineBlock == 0);
  double l[kBlock], r[kBlock];
  for (int i = 0; i < prepare; i += kBlock) {
    for (int k = 0; k < kBlock; ++k) r[k] = -(l[k] = kSignal.x[k]);
    for (int k = 0; k < kBlock; k += kEngineBlock) e.processSamples(l + k, r + k, kEngineBlock);
  }
  for (auto _ : state) {
    for (int k = 0; k < kBlock; ++k) r[k] = -(l[k] = kSignal.x[k]);
    for (int k = 0; k < kBlock; k += kEngineBlock) e.processSamples(l + k, r + k, kEngineBlock);
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_ChorusBlocks(benchmark::State& state) {
  auto c = std::make_unique<Chorus>();
  c->SetParameters({true, static_cast<int>(state.range(0)), 5.0, 0.3, 0.5, 0.0074});
  engineBlocks(state, *c, 40000);
}
BENCHMARK(BM_ChorusBlocks)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2);

void BM_EchoBlocks(benchmark::State& state) {
  auto e = std::make_unique<Echo>();
  e->SetParameters({true, 0, 0.375, 0.25, 0.0, -12.0, 0.7, state.range(0) != 0, false});
  engineBlocks(state, *e, 150000);
}
BENCHMARK(BM_EchoBlocks)->ArgName("filters")->Arg(0)->Arg(1);

// The same while the delay glides (a new time every 16384 samples).
void BM_EchoGlidingBlocks(benchmark::State& state) {
  auto e = std::make_unique<Echo>();
  e->SetParameters({true, 0, 0.375, 0.25, 0.0, -12.0, 0.7, false, false});
  constexpr int kEngineBlock = 64;
  double l[kBlock], r[kBlock];
  int n = 0;
  for (auto _ : state) {
    for (int k = 0; k < kBlock; ++k) r[k] = -(l[k] = kSignal.x[k]);
    for (int k = 0; k < kBlock; k += kEngineBlock) {
      if (((n += kEngineBlock) & 16383) == 0)
        e->SetParameter(Echo::kTime, (n & 16384) ? 0.5 : 0.375);
      e->processSamples(l + k, r + k, kEngineBlock);
    }
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_EchoGlidingBlocks);

void BM_ClubReverb(benchmark::State& state) {
  auto c = std::make_unique<ClubReverb>();
  c->SetParameters({true, -50.0});
  double r = 0;
  auto step = [&](double x) {
    r = x;
    c->process(&x, &r, 1);
    return x + r;
  };
  if (!state.range(0)) c->SetParameter(ClubReverb::kOn, 0.0);
  settle(step, 5000);
  perSample(state, step);
}
BENCHMARK(BM_ClubReverb)->ArgName("on")->Arg(1)->Arg(0);

// The first sample after a request from the calling thread: the audio thread empties the lines
// or applies the new lengths. Only that sample is timed, the request itself is not.
template <class Request, class Sample>
void requestThenSample(benchmark::State& state, Request request, Sample sample) {
  for (auto _ : state) {
    request();
    const auto t0 = std::chrono::steady_clock::now();
    sample();
    const auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

// The first stereo sample after the effect is switched off and on again.
template <class Effect>
void switchOnSample(benchmark::State& state, Effect& e) {
  requestThenSample(
      state,
      [&] {
        e.SetParameter(Effect::kOn, 0.0);
        e.SetParameter(Effect::kOn, 1.0);
      },
      [&] {
        double l = 0.1, r = 0.1;
        e.process(&l, &r, 1);
        benchmark::DoNotOptimize(l);
      });
}

void BM_ChorusSwitchOnSample(benchmark::State& state) {
  auto c = std::make_unique<Chorus>();
  switchOnSample(state, *c);
}
BENCHMARK(BM_ChorusSwitchOnSample)->UseManualTime();

void BM_EchoSwitchOnSample(benchmark::State& state) {
  auto e = std::make_unique<Echo>();
  e->SetParameters({true, 0, 0.375, 0.25, 0.0, -12.0, 0.7, false, false});
  switchOnSample(state, *e);
}
BENCHMARK(BM_EchoSwitchOnSample)->UseManualTime();

void BM_ReverbSwitchOnSample(benchmark::State& state) {
  auto c = std::make_unique<ClubReverb>();
  switchOnSample(state, *c);
}
BENCHMARK(BM_ReverbSwitchOnSample)->UseManualTime();

void BM_ReverbRateChangeSample(benchmark::State& state) {
  auto c = std::make_unique<ClubReverb>();
  bool high = false;
  requestThenSample(
      state, [&] { c->SetFs((high = !high) ? 192000.0 : 44100.0); },
      [&] {
        double l = 0.1, r = 0.1;
        c->process(&l, &r, 1);
        benchmark::DoNotOptimize(l);
      });
}
BENCHMARK(BM_ReverbRateChangeSample)->UseManualTime();

}  // namespace
