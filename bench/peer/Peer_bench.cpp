// The plug-in file's processReplacing beside two peer amplifier plug-ins (Debian's
// guitarix-lv2 gx_amp, a mono preamp, tone stack and cabinet, and gx_amp_stereo), in one run on
// one core: thread CPU time per sample frame at 48 and 96 kHz for host blocks of 64 and 256,
// every program, a plucked-guitar signal (the demo riff) on the input.
//
// The plug-in file is loaded through its binary interface, as a host loads it: the build's
// crannock-vst.so, and with CRN_BENCH_BASELINE=FILE another build's file beside it ("before").
// bench/peer/run pins the run to one core and prints the medians as tables.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/peer/Lv2Host.h"
#include "tools/crannock-render/VstHost.h"
#include "tools/demo-clip/DemoRiff.h"

namespace {

// The riff at fs as float, looped by the benchmarks.
const std::vector<float>& riff(double fs) {
  static std::vector<float> at48, at96;
  std::vector<float>& r = fs == 48000.0 ? at48 : at96;
  if (r.empty())
    for (double v : crn::demoRiff(fs)) r.push_back(static_cast<float>(v));
  return r;
}

// Feeds the looped riff in blocks of n to process(in, n) and counts the frames.
template <class Process>
void timed(benchmark::State& state, double fs, int n, Process&& process) {
  const std::vector<float>& x = riff(fs);
  std::size_t at = 0;
  auto next = [&] {
    if (at + n > x.size()) at = 0;
    const float* p = x.data() + at;
    at += n;
    return p;
  };
  for (int k = 0; k < static_cast<int>(fs) / n; ++k) process(next(), n);  // one second first
  for (auto _ : state) process(next(), n);
  state.counters["frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * n,
                                               benchmark::Counter::kIsRate |
                                                   benchmark::Counter::kInvert);
}

void crannock(benchmark::State& state, std::string file, int program, double fs, int n) {
  crn::render::VstHost host(file);
  host.open(fs, n);
  host.setProgram(program);
  host.resume();
  std::vector<float> silent(n, 0.0f), l(n), r(n);
  float* outs[2] = {l.data(), r.data()};
  timed(state, fs, n, [&](const float* in, int m) {
    float* ins[2] = {const_cast<float*>(in), silent.data()};
    host.process(ins, outs, m);
    benchmark::DoNotOptimize(l.data());
  });
}

void peer(benchmark::State& state, std::string uri, double fs, int n) {
  crnbench::Lv2Host host(uri, fs, n);
  std::vector<float> l(n), r(n);
  float* outs[2] = {l.data(), r.data()};
  timed(state, fs, n, [&](const float* in, int m) {
    const float* ins[2] = {in, in};
    host.run(ins, outs, m);
    benchmark::DoNotOptimize(l.data());
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string ours = CRN_BENCH_PLUGIN;
  const char* baseline = std::getenv("CRN_BENCH_BASELINE");
  const struct {
    const char* name;
    const char* uri;
  } peers[] = {{"gx_amp", "http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX"},
               {"gx_amp_stereo", "http://guitarix.sourceforge.net/plugins/gx_amp_stereo#GUITARIX_ST"}};
  for (double fs : {48000.0, 96000.0})
    for (int n : {256, 64}) {
      const std::string at = "/" + std::to_string(static_cast<int>(fs)) + "/" + std::to_string(n);
      for (const auto& p : peers)
        benchmark::RegisterBenchmark((std::string(p.name) + at).c_str(), peer, std::string(p.uri), fs, n);
      for (int program = 0; program < 20; ++program) {
        const std::string prog = "/p" + std::to_string(program);
        benchmark::RegisterBenchmark(("crannock" + at + prog).c_str(), crannock, ours, program, fs, n);
        if (baseline != nullptr)
          benchmark::RegisterBenchmark(("before" + at + prog).c_str(), crannock,
                                       std::string(baseline), program, fs, n);
      }
    }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
