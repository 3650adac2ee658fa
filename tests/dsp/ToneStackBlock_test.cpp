// The tone stacks', tone controls' and equaliser sections' block forms against one-sample calls:
// the same input and knob moves at the same samples, random block lengths cut at every move,
// every output sample equal to the bit. The moves start crossfades, and some arrive during one,
// so that a fade ends inside a block with the next change waiting for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dsp/BoogieToneStack.h"
#include "dsp/Filter.h"
#include "dsp/JMP1ToneControls.h"
#include "dsp/MarshallToneStack.h"
#include "dsp/VoxToneStack.h"

namespace {

constexpr int kLength = 30000;

// Decaying plucks with a noisy attack every 0.1 s, at the level the stacks see in the engine.
std::vector<double> plucks() {
  std::vector<double> x(kLength);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (int i = 0; i < kLength; ++i) {
    const double t = (i % 4410) / 44100.0, f = 110.0 * (1 + (i / 4410) % 4);
    x[i] = 0.3 * std::exp(-8.0 * t) * std::sin(2 * M_PI * f * t) +
           0.05 * std::exp(-300.0 * t) * noise(rng);
  }
  return x;
}

// A recursion of its own input only, standing for the shelves and filters run around a stack.
struct OnePole {
  double a, z = 0.0;
  double operator()(double v) {
    z = a * z + v;
    return z;
  }
};

// Knob moves (sample, value); the fade after a move lasts 1367 samples at 44.1 kHz, so the
// move at 6000 waits for the end of the one from 5000, and 6000 + 1367 falls inside a block.
const int kMoves[][2] = {{2500, 10}, {5000, 90}, {6000, 30}, {14000, 100}, {14001, 0}, {22000, 55}};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// perSample(v) runs one sample through stack a, block(p, m) runs m samples through stack b;
// knob(s, v) moves the knobs of stack s (0 for a, 1 for b) to v / 100.
void expectSame(const std::string& name, const std::function<double(double)>& perSample,
                const std::function<void(double*, int)>& block,
                const std::function<void(int, double)>& knob) {
  const std::vector<double> x = plucks();
  std::vector<double> ya(kLength), yb(x);
  std::size_t next = 0;
  for (int i = 0; i < kLength; ++i) {
    while (next < std::size(kMoves) && kMoves[next][0] == i) knob(0, kMoves[next++][1] / 100.0);
    ya[i] = perSample(x[i]);
  }
  std::mt19937 rng(17);
  std::uniform_int_distribution<int> length(1, 700);
  next = 0;
  for (int i = 0; i < kLength;) {
    while (next < std::size(kMoves) && kMoves[next][0] == i) knob(1, kMoves[next++][1] / 100.0);
    int m = std::min(length(rng), kLength - i);
    if (next < std::size(kMoves)) m = std::min(m, kMoves[next][0] - i);
    block(&yb[i], m);
    i += m;
  }
  double peak = 0.0;
  for (int i = 0; i < kLength; ++i) {
    peak = std::max(peak, std::abs(ya[i]));
    ASSERT_TRUE(sameBits(ya[i], yb[i]))
        << name << ", sample " << i << ": per sample " << ya[i] << ", block " << yb[i];
  }
  EXPECT_GT(peak, 1e-3) << name;
}

// A stack's block form with a recursion before and after it, against one-sample calls with the
// same recursions around them.
template <class Stack, class Knobs>
void expectStackSame(const std::string& name, Knobs knobs) {
  Stack a, b;
  OnePole beforeA{0.3}, beforeB{0.3}, afterA{-0.45}, afterB{-0.45};
  expectSame(
      name,
      [&](double v) {
        v = beforeA(v);
        a.process(&v, 1);
        return afterA(v);
      },
      [&](double* p, int m) {
        b.process(p, m, [&](double v) { return beforeB(v); }, [&](double v) { return afterB(v); });
      },
      [&](int which, double v) { knobs(which == 0 ? a : b, v); });
}

TEST(ToneStackBlockForms, EqualOneSampleCalls) {
  expectStackSame<MarshallToneStack>("Marshall", [](MarshallToneStack& s, double v) {
    s.SetBass(v);
    s.SetMids(1.0 - v);
    s.SetTreble(v * v);
  });
  expectStackSame<PeaveyToneStack>("Peavey", [](PeaveyToneStack& s, double v) {
    s.SetBass(1.0 - v);
    s.SetMids(v);
    s.SetTreble(0.5 * v);
  });
  expectStackSame<VoxToneStack>("Vox", [](VoxToneStack& s, double v) {
    s.SetBass(v);
    s.SetTreble(1.0 - v);
  });
  expectStackSame<MatchlessTrebleVolumeStack>("Matchless",
                                              [](MatchlessTrebleVolumeStack& s, double v) {
                                                s.SetTreble(v);
                                                s.SetVolume(0.2 + 0.8 * v);
                                              });
  expectStackSame<BoogieToneStack>("Boogie", [](BoogieToneStack& s, double v) {
    s.SetBass(v);
    s.SetMids(1.0 - v);
    s.SetTreble(v);
    s.SetPresence(1.0 - v);
  });
}

// The four bands' block form (interleaved while settled, each through its own process in a
// fade) against the bands' own one-sample process calls in order.
// Moves here come only after the last fade has ended: a band's block in which its fade ends
// still runs both banks (Filter's own block form).
TEST(ToneStackBlockForms, JMP1ControlsEqualOneSampleCalls) {
  JMP1ToneControls a, b;
  const std::vector<double> x = plucks();
  std::vector<double> ya(kLength), yb(x);
  const int moves[] = {3000, 9000, 16000, 23000};
  auto move = [](JMP1ToneControls& t, int k) {
    const double v = 0.15 + 0.23 * k;
    t.SetBass(v);
    t.SetMids(1.0 - v);
    t.SetTreble(v);
    t.SetPresence(0.5 * v);
  };
  std::size_t next = 0;
  for (int i = 0; i < kLength; ++i) {
    if (next < std::size(moves) && moves[next] == i) move(a, static_cast<int>(next++));
    ya[i] = x[i];
    for (Filter* band : {&a.bass, &a.mids, &a.treble, &a.presence}) band->process(&ya[i], 1);
  }
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> length(1, 700);
  next = 0;
  for (int i = 0; i < kLength;) {
    if (next < std::size(moves) && moves[next] == i) move(b, static_cast<int>(next++));
    int m = std::min(length(rng), kLength - i);
    if (next < std::size(moves)) m = std::min(m, moves[next] - i);
    b.process(&yb[i], m);
    i += m;
  }
  for (int i = 0; i < kLength; ++i)
    ASSERT_TRUE(sameBits(ya[i], yb[i])) << "sample " << i << ": " << ya[i] << ", " << yb[i];
}

// The way the engine runs a stage whose block form answers for itself: internal blocks of up to
// 64 samples, each whole while holds() says so and one sample at a time otherwise.
template <class Holds, class Run>
void guardedBlocks(double* p, int m, Holds&& holds, Run&& run) {
  for (int at = 0; at < m; at += 64) {
    const int k = std::min(64, m - at);
    if (holds()) {
      run(p + at, k);
    } else {
      for (int i = at; i < at + k; ++i) run(p + i, 1);
    }
  }
}

// The plain block form (no recursions around it, the engine's lead stack), which decides once per
// block whether a crossfade runs, held to one-sample calls by its banks' answer: a move during a
// fade waits for the fade's end to the sample.
TEST(ToneStackBlockForms, PlainFormEqualsOneSampleCallsWhereItsBanksSaySo) {
  MarshallToneStack a, b;
  auto knobs = [](MarshallToneStack& s, double v) {
    s.SetBass(v);
    s.SetMids(1.0 - v);
    s.SetTreble(v * v);
  };
  expectSame(
      "Marshall",
      [&](double v) {
        a.process(&v, 1);
        return v;
      },
      [&](double* p, int m) {
        guardedBlocks(p, m, [&] { return b.banks.blockFormHolds(); },
                      [&](double* q, int k) { b.process(q, k); });
      },
      [&](int which, double v) { knobs(which == 0 ? a : b, v); });
}

// The four bands with moves during their fades, each band alone too, held to one-sample calls by
// the controls' answer.
TEST(ToneStackBlockForms, JMP1ControlsEqualOneSampleCallsWhereTheySaySo) {
  using Move = std::function<void(JMP1ToneControls&, double)>;
  const std::pair<const char*, Move> moves[] = {
      {"all bands",
       [](JMP1ToneControls& t, double v) {
         t.SetBass(v);
         t.SetMids(1.0 - v);
         t.SetTreble(v);
         t.SetPresence(0.5 * v);
       }},
      {"bass", [](JMP1ToneControls& t, double v) { t.SetBass(v); }},
      {"mids", [](JMP1ToneControls& t, double v) { t.SetMids(v); }},
      {"treble", [](JMP1ToneControls& t, double v) { t.SetTreble(v); }},
      {"presence", [](JMP1ToneControls& t, double v) { t.SetPresence(v); }},
  };
  for (const auto& [name, move] : moves) {
    JMP1ToneControls a, b;
    expectSame(
        name,
        [&](double v) {
          a.process(&v, 1);
          return v;
        },
        [&](double* p, int m) {
          guardedBlocks(p, m, [&] { return b.blockFormHolds(); },
                        [&](double* q, int k) { b.process(q, k); });
        },
        [&](int which, double v) { move(which == 0 ? a : b, v); });
  }
}

// A section switched off (its ramp ends inside a block, where one-sample calls stop it) and on
// again, and changes during its fades, held to one-sample calls by its answer.
TEST(ToneStackBlockForms, FilterEqualsOneSampleCallsWhereItSaysSo) {
  Filter a, b;
  for (Filter* f : {&a, &b}) f->SetParameters({true, 10, 900.0, 1.2, 6.0});
  // The move to 100 switches it off, the one to 55 on again, the one to 0 (during the ramp)
  // does nothing, so that no fade overlaps the ramp; the others are settings.
  auto event = [](Filter& f, double v) {
    if (v == 1.0 || v == 0.55) {
      f.SetParameter(Filter::kOn, v == 1.0 ? 0.0 : 1.0);
    } else if (v != 0.0) {
      f.SetParameter(Filter::kGain, 24.0 * v - 12.0);
      f.SetParameter(Filter::kFrequency, 300.0 + 3000.0 * v);
    }
  };
  expectSame(
      "peaking section",
      [&](double v) {
        a.process(&v, 1);
        return v;
      },
      [&](double* p, int m) {
        guardedBlocks(p, m, [&] { return b.blockFormHolds(); },
                      [&](double* q, int k) { b.process(q, k); });
      },
      [&](int which, double v) { event(which == 0 ? a : b, v); });
}

}  // namespace
