// Where the engine's block path spends its time: each stage group of runInternalBlock
// (CrannockII::Stage) timed on its own, program by program at 48 kHz, on the signal and settings
// of the peer benchmark (the demo riff as float, each factory program's values as the plug-in
// applies them). bench/engine/stage-split runs it pinned to one core and prints the table.
//
// Method: after a second of warm-up through the whole chain, one second of the riff runs
// through the groups in turn, internal block by internal block, and each group's input is
// recorded. Each group is then timed alone on the same engine over its recorded inputs, one
// internal block per iteration (thread CPU time, as every Google Benchmark time here); "copy"
// times only the restoring of a block's inputs, which every group's figure includes. "engine"
// times the whole process() over the same input in host blocks of 256. A group timed alone
// finds its state and tables in the cache more often than inside the chain, so the groups' sum
// may fall a little below "engine".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/CrannockII.h"
#include "plugin/Parameter.h"
#include "tools/demo-clip/DemoRiff.h"

namespace {

constexpr double kFs = 48000.0;
constexpr int kHostBlock = 256;
constexpr int kB = CrannockII::kBlock;

// What one group reads of a StageBlock at its entry.
struct Snapshot {
  int n;
  int model;
  int cabinet;
  std::array<double, kB> a;  // in, s or left
  std::array<double, kB> b;  // right
};

const char* const kGroupNames[CrannockII::kStageCount] = {
    "input", "preamp", "tone", "power", "cabinet", "modulation", "reverb", "output"};

// The riff at 48 kHz through float, as the plug-in widens the host's samples.
const std::vector<double>& riff() {
  static const std::vector<double> r = [] {
    std::vector<double> v;
    for (double x : crn::demoRiff(kFs)) v.push_back(static_cast<double>(static_cast<float>(x)));
    return v;
  }();
  return r;
}

std::unique_ptr<CrannockII> engineFor(int program) {
  auto e = std::make_unique<CrannockII>();
  e->SetFs(static_cast<float>(kFs));
  for (int i = 0; i < kNumParams; ++i)
    e->SetParameter(i, static_cast<double>(static_cast<float>(factoryPrograms[program].values[i])));
  return e;
}

// Feeds the looped riff to e.process in host blocks; `at` is the read position.
void run(CrannockII& e, std::size_t& at, int samples) {
  const std::vector<double>& x = riff();
  double l[kHostBlock], r[kHostBlock];
  for (int done = 0; done < samples; done += kHostBlock) {
    if (at + kHostBlock > x.size()) at = 0;
    e.process(&x[at], l, r, kHostBlock);
    at += kHostBlock;
  }
}

// A warmed-up engine of one program and every group's recorded inputs over one second.
struct Recording {
  std::unique_ptr<CrannockII> engine;
  std::vector<Snapshot> at[CrannockII::kStageCount];
  std::vector<double> input;  // the second of riff the recording ran on
};

Recording& recording(int program) {
  static int current = -1;
  static Recording r;
  if (program == current) return r;
  current = program;
  r = Recording{};
  r.engine = engineFor(program);
  std::size_t at = 0;
  run(*r.engine, at, static_cast<int>(kFs));
  const std::vector<double>& x = riff();
  double left[kB], right[kB];
  for (int done = 0; done < static_cast<int>(kFs); done += kB) {
    if (at + kB > x.size()) at = 0;
    CrannockII::StageBlock b;
    b.in = &x[at];
    b.left = left;
    b.right = right;
    b.n = kB;
    b.model = r.engine->ampModel;
    b.cabinet = r.engine->cabinetType;
    r.input.insert(r.input.end(), &x[at], &x[at] + kB);
    for (int g = 0; g < CrannockII::kStageCount; ++g) {
      Snapshot s{kB, b.model, b.cabinet, {}, {}};
      const double* a = g == CrannockII::kStageInput ? b.in
                        : g < CrannockII::kStageModulation ? b.s
                                                            : b.left;
      std::copy(a, a + kB, s.a.begin());
      std::copy(b.right, b.right + kB, s.b.begin());
      r.at[g].push_back(s);
      r.engine->runStage(g, b);
    }
    at += kB;
  }
  return r;
}

void frames(benchmark::State& state, int perIteration) {
  state.counters["frame"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * perIteration,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Restores a recorded block into b for group g.
inline void restore(const Snapshot& s, int g, CrannockII::StageBlock& b, double* in) {
  b.n = s.n;
  b.model = s.model;
  b.cabinet = s.cabinet;
  if (g == CrannockII::kStageInput) {
    std::copy(s.a.begin(), s.a.end(), in);
  } else if (g < CrannockII::kStageModulation) {
    std::copy(s.a.begin(), s.a.end(), b.s);
  } else {
    std::copy(s.a.begin(), s.a.end(), b.left);
    std::copy(s.b.begin(), s.b.end(), b.right);
  }
}

// g = kStageCount times only the restoring ("copy"), of the reverb group's two channels.
void BM_StageSplit(benchmark::State& state, int program, int g) {
  Recording& r = recording(program);
  const int copyOf = g == CrannockII::kStageCount ? CrannockII::kStageReverb : g;
  const std::vector<Snapshot>& blocks = r.at[copyOf];
  double in[kB], left[kB], right[kB];
  CrannockII::StageBlock b;
  b.in = in;
  b.left = left;
  b.right = right;
  std::size_t k = 0;
  for (auto _ : state) {
    restore(blocks[k], copyOf, b, in);
    if (g != CrannockII::kStageCount) r.engine->runStage(g, b);
    benchmark::DoNotOptimize(b.s[0]);
    benchmark::DoNotOptimize(left[0]);
    if (++k == blocks.size()) k = 0;
  }
  frames(state, kB);
}

void BM_StageSplitEngine(benchmark::State& state, int program) {
  Recording& r = recording(program);
  double l[kHostBlock], rr[kHostBlock];
  std::size_t at = 0;
  for (auto _ : state) {
    if (at + kHostBlock > r.input.size()) at = 0;
    r.engine->process(&r.input[at], l, rr, kHostBlock);
    benchmark::DoNotOptimize(l[0]);
    at += kHostBlock;
  }
  frames(state, kHostBlock);
}

const bool registered = [] {
  for (int p = 0; p < kNumPrograms; ++p) {
    const std::string prefix = "StageSplit/p" + std::to_string(p) + "/";
    for (int g = 0; g <= CrannockII::kStageCount; ++g)
      benchmark::RegisterBenchmark(
          (prefix + (g < CrannockII::kStageCount ? kGroupNames[g] : "copy")).c_str(),
          BM_StageSplit, p, g);
    benchmark::RegisterBenchmark((prefix + "engine").c_str(), BM_StageSplitEngine, p);
  }
  return true;
}();

}  // namespace
