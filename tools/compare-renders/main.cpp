// crn-compare-renders: renders a fixed set of sessions through two VST 2.4 plug-in files and
// compares their float output byte for byte. Speed work must leave every byte as it was; this
// is the check it is run against (scripts/compare-renders builds the two files).
//
// A session: one plug-in file, one program, one sample rate, one host block size, the demo
// riff synthesised at that rate (and a quieter, delayed copy on the second input), then
// silence for the tails. Between blocks it turns effects on and off, moves the knobs, changes
// cabinet and amp model, changes program, and in some sessions changes the sample rate or
// toggles the host bypass; effects are also switched back on just after their fade-out ended. Each session is rendered in a fresh instance.
//
// Usage: crn-compare-renders [--shard K/N] [--quick] [--render-only] PLUGIN_A PLUGIN_B
//   --shard K/N     only sessions i with i % N == K (the script runs shards in parallel)
//   --quick         a small subset (a few programs, short input), for a self-check
//   --render-only   render both but report only whether each output is finite and not silent
// Exit status 0 when every session's output is identical, 1 when one differs, 2 on errors.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/crannock-render/VstHost.h"
#include "tools/demo-clip/DemoRiff.h"

namespace crn::compare {
namespace {

using render::VstHost;

// Normalised parameter numbers of the plug-in (its parameter table).
enum {
  kStyle = 0, kChannel, kType, kGain, kVolume, kBass, kMids, kTreble, kPresence, kGate, kMod,
  kDepth, kSpeed, kDelay, kLevel, kTime, kCabinet, kParams
};

struct Session {
  int program;
  double rate;
  int block;
  bool bypassFlavour;  // the plug-in file that carries out the host's bypass
  std::string name() const {
    char text[96];
    std::snprintf(text, sizeof text, "%s program %2d at %6.0f Hz, block %4d",
                  bypassFlavour ? "au " : "vst", program, rate, block);
    return text;
  }
};

// A deterministic knob value in 0..1 for (session, event, parameter).
float knob(int program, int event, int param) {
  std::uint32_t h = 2166136261u;
  for (int v : {program, event, param}) h = (h ^ static_cast<std::uint32_t>(v + 1)) * 16777619u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<float>(h % 1001) / 1000.0f;
}

// One event before the block that starts at or after `at` (a fraction of the session).
struct Event {
  double at;
  int kind;
};

enum EventKind {
  kEffectsOn,    // modulation (chorus or tremolo), delay (reverb or echo), gate
  kKnobs,        // gain, volume, tone, effect depth, speed, level, time
  kModelCabinet, // style, channel, type and cabinet
  kBypassOn,     // host bypass (bypass flavour only)
  kBypassOff,
  kProgram,      // another program
  kRate,         // suspend, another sample rate, resume (some sessions)
  kEffectsSwap,  // the other modulation and delay
  kEffectsOff,
};

constexpr Event kEvents[] = {{0.15, kEffectsOn},  {0.30, kKnobs},     {0.42, kModelCabinet},
                             {0.48, kBypassOn},   {0.52, kBypassOff}, {0.58, kProgram},
                             {0.66, kRate},       {0.74, kEffectsSwap}, {0.80, kKnobs},
                             {0.84, kEffectsOff},  {0.86, kEffectsOn},  {0.95, kEffectsOff}};

void apply(VstHost& host, const Session& s, int eventIndex, int kind, double& rate) {
  const int p = s.program;
  // Mod: 0 chorus, 0.5 none, 1 tremolo. Delay: 0 reverb, 0.5 none, 1 echo.
  const float mod = (p % 2 == 0) ? 0.0f : 1.0f;
  const float delay = ((p / 2) % 2 == 0) ? 0.0f : 1.0f;
  switch (kind) {
    case kEffectsOn:
      host.setParameter(kMod, mod);
      host.setParameter(kDelay, delay);
      if (p % 3 == 0) host.setParameter(kGate, 0.45f);
      break;
    case kKnobs:
      for (int q : {kGain, kVolume, kBass, kMids, kTreble, kPresence, kDepth, kSpeed, kLevel,
                    kTime})
        host.setParameter(q, knob(p, eventIndex, q));
      break;
    case kModelCabinet:
      for (int q : {kStyle, kChannel, kType, kCabinet}) host.setParameter(q, knob(p, eventIndex, q));
      break;
    case kBypassOn:
    case kBypassOff:
      if (s.bypassFlavour) host.setBypass(kind == kBypassOn);
      break;
    case kProgram:
      host.setProgram((p + 7) % 20);
      break;
    case kRate:
      if (p % 5 == 0) {
        rate = rate == 96000.0 ? 44100.0 : (rate == 44100.0 ? 48000.0 : 96000.0);
        host.suspend();
        host.open(rate, s.block);
        host.resume();
      }
      break;
    case kEffectsSwap:
      host.setParameter(kMod, 1.0f - mod);
      host.setParameter(kDelay, 1.0f - delay);
      break;
    case kEffectsOff:
      host.setParameter(kMod, 0.5f);
      host.setParameter(kDelay, 0.5f);
      host.setParameter(kGate, 0.0f);
      break;
    default:
      break;
  }
}

// The session's interleaved stereo output.
std::vector<float> render(const std::string& plugin, const Session& s, bool quick) {
  VstHost host(plugin);
  if (host.numInputs() < 1 || host.numOutputs() < 1) throw render::Error("no audio channels");
  double rate = s.rate;
  host.open(rate, s.block);
  host.setProgram(s.program);
  host.resume();

  const std::vector<double> riff = demoRiff(s.rate);
  const std::size_t played = std::min<std::size_t>(
      riff.size(), static_cast<std::size_t>((quick ? 0.3 : 1.2) * s.rate));
  const std::size_t total = played + static_cast<std::size_t>((quick ? 0.1 : 0.5) * s.rate);
  std::vector<float> in0(total, 0.0f), in1(total, 0.0f);
  for (std::size_t i = 0; i < played; ++i) in0[i] = static_cast<float>(riff[i]);
  for (std::size_t i = 37; i < played; ++i) in1[i] = static_cast<float>(0.3 * riff[i - 37]);

  const int nin = std::min(host.numInputs(), 2), nout = std::min(host.numOutputs(), 2);
  std::vector<float> out0(s.block), out1(s.block);
  std::vector<float> result;
  result.reserve(2 * total);
  std::vector<float> scratchIn(s.block, 0.0f);
  std::vector<std::vector<float>> extraOut(host.numOutputs() > 2 ? host.numOutputs() - 2 : 0,
                                           std::vector<float>(s.block));
  std::size_t next = 0;
  for (std::size_t at = 0; at < total; at += s.block) {
    while (next < std::size(kEvents) && at >= kEvents[next].at * static_cast<double>(total)) {
      apply(host, s, static_cast<int>(next), kEvents[next].kind, rate);
      ++next;
    }
    const int n = static_cast<int>(std::min<std::size_t>(s.block, total - at));
    std::vector<float*> ins(std::max(host.numInputs(), 2), scratchIn.data());
    ins[0] = in0.data() + at;
    if (nin > 1) ins[1] = in1.data() + at;
    std::vector<float*> outs;
    outs.push_back(out0.data());
    outs.push_back(out1.data());
    for (auto& e : extraOut) outs.push_back(e.data());
    host.process(ins.data(), outs.data(), n);
    for (int i = 0; i < n; ++i) {
      result.push_back(out0[i]);
      result.push_back(nout > 1 ? out1[i] : 0.0f);
    }
  }
  return result;
}

int run(int argc, char** argv) {
  int shard = 0, shards = 1;
  bool quick = false, renderOnly = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      quick = true;
    } else if (a == "--render-only") {
      renderOnly = true;
    } else if (a == "--shard" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%d/%d", &shard, &shards) != 2 || shards < 1 || shard < 0 ||
          shard >= shards) {
        std::fprintf(stderr, "crn-compare-renders: bad --shard '%s'\n", argv[i]);
        return 2;
      }
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr,
                 "usage: crn-compare-renders [--shard K/N] [--quick] [--render-only] "
                 "PLUGIN_A PLUGIN_B\n");
    return 2;
  }

  std::vector<Session> sessions;
  const std::vector<int> programs =
      quick ? std::vector<int>{0, 5, 13} : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
                                                            11, 12, 13, 14, 15, 16, 17, 18, 19};
  const std::vector<double> rates = quick ? std::vector<double>{48000.0}
                                          : std::vector<double>{44100.0, 48000.0, 96000.0};
  const std::vector<int> blocks = quick ? std::vector<int>{1, 256} : std::vector<int>{1, 64, 256, 4096};
  for (int p : programs)
    for (double r : rates)
      for (int b : blocks) sessions.push_back({p, r, b, false});
  auto flavour = [](const std::string& file, bool bypass) {
    if (!bypass) return file;
    std::string other = file;
    const auto at = other.rfind("crannock-vst");
    if (at != std::string::npos) other.replace(at, 12, "crannock-au");
    return other;
  };
  // The bypass flavour: the same file name with -au in place of -vst, when it is there (a
  // 32-bit build has no crannock-au).
  if (std::filesystem::exists(flavour(files[0], true)) &&
      std::filesystem::exists(flavour(files[1], true)))
    for (int p : programs) sessions.push_back({p, 48000.0, quick ? 64 : 256, true});

  int differing = 0, compared = 0;
  for (std::size_t k = 0; k < sessions.size(); ++k) {
    if (static_cast<int>(k % shards) != shard) continue;
    const Session& s = sessions[k];
    const std::vector<float> a = render(flavour(files[0], s.bypassFlavour), s, quick);
    const std::vector<float> b = render(flavour(files[1], s.bypassFlavour), s, quick);
    ++compared;
    if (renderOnly) {
      double peak = 0.0;
      bool finite = true;
      for (float v : b) {
        finite = finite && std::isfinite(v);
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
      }
      if (!finite || peak == 0.0 || a.size() != b.size()) {
        std::printf("BAD   %s: %s\n", s.name().c_str(), finite ? "silent" : "not finite");
        ++differing;
      }
      continue;
    }
    if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0)
      continue;
    ++differing;
    std::size_t first = 0;
    double largest = 0.0;
    std::size_t count = 0;
    const std::size_t n = std::min(a.size(), b.size());
    bool found = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (std::memcmp(&a[i], &b[i], sizeof(float)) == 0) continue;
      if (!found) first = i;
      found = true;
      ++count;
      largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - b[i]));
    }
    std::printf("DIFF  %s: %zu of %zu samples differ, first at frame %zu (%s), largest %.3g%s\n",
                s.name().c_str(), count, n, first / 2, first % 2 ? "right" : "left", largest,
                a.size() != b.size() ? ", lengths differ" : "");
  }
  std::printf("shard %d/%d: %d sessions, %d %s\n", shard, shards, compared, differing,
              renderOnly ? "bad" : "differ");
  return differing == 0 ? 0 : 1;
}

}  // namespace
}  // namespace crn::compare

int main(int argc, char** argv) {
  try {
    return crn::compare::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crn-compare-renders: %s\n", e.what());
    return 2;
  }
}
