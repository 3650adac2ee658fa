// ns per sample after a minute of silence, beside the settled cost on the test signal: a block
// whose state decayed into denormals shows up here as many times its settled cost.
#include <benchmark/benchmark.h>

#include "bench/support/signal.h"
#include "dsp/dsp.h"

namespace {

const crnbench::Signal kSignal;

// Argument 0: settled, on the test signal. Argument 1: one impulse, then 60 s of silence at the
// block's rate before timing, and silence while timed.
template <class Block, class Step>
void run(benchmark::State& state, Block& block, Step step, double fs) {
  const bool silent = state.range(0) != 0;
  if (silent) {
    step(block, 1.0);
    for (long i = 0; i < static_cast<long>(60 * fs); ++i) step(block, 0.0);
  } else {
    for (int i = 0; i < 4096; ++i) step(block, kSignal.x[i % crnbench::kSignalLength]);
  }
  double acc = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) acc += step(block, silent ? 0.0 : kSignal.x[i]);
  }
  benchmark::DoNotOptimize(acc);
  state.SetItemsProcessed(state.iterations() * 1024);
}

const auto output = [](auto& b, double x) { return b.Output(x); };

void BM_SilenceLowPass100(benchmark::State& state) {
  LowPass s;
  s.SetFc(100);
  run(state, s, output, 44100);
}

void BM_SilenceParametric100(benchmark::State& state) {
  Parametric s;
  s.SetF0(100);
  s.SetLevel(2);
  run(state, s, output, 44100);
}

void BM_SilenceHighPass2(benchmark::State& state) {
  HighPass2 s;
  s.SetFc(100);
  run(state, s, output, 44100);
}

void BM_SilenceRedBox(benchmark::State& state) {
  RedBox s;
  run(state, s, output, 44100);
}

void BM_SilenceNonInvertingOpAmp(benchmark::State& state) {
  NonInvertingOpAmp s;
  run(state, s, output, 44100);
}

// Switched to the first input before the minute, so the second input's weight decays.
void BM_SilenceSoftSwitch(benchmark::State& state) {
  SoftSwitch s;
  s.SetState(0);
  run(state, s, [](SoftSwitch& b, double x) { return b.Output(x, 0.5 * x); }, 44100);
}

void BM_SilenceTrapezoidalGainStage(benchmark::State& state) {
  TrapezoidalGainStage s;
  run(state, s, [](TrapezoidalGainStage& b, double x) { return b.DynamicOutput(0.01 * x); },
      176400);
}

}  // namespace

BENCHMARK(BM_SilenceLowPass100)->Arg(0)->Arg(1);
BENCHMARK(BM_SilenceParametric100)->Arg(0)->Arg(1);
BENCHMARK(BM_SilenceHighPass2)->Arg(0)->Arg(1);
BENCHMARK(BM_SilenceRedBox)->Arg(0)->Arg(1);
BENCHMARK(BM_SilenceNonInvertingOpAmp)->Arg(0)->Arg(1);
BENCHMARK(BM_SilenceSoftSwitch)->Arg(0)->Arg(1);
BENCHMARK(BM_SilenceTrapezoidalGainStage)->Arg(0)->Arg(1);
