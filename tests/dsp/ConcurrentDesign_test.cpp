// Two threads setting one section at the same time (a parameter thread and a rate change):
// once both have returned, the targets are those a fresh section designs from the settings
// left behind, and Filter never designs a frequency at or above half its rate. Best run under
// the tsan preset as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "dsp/dsp.h"

namespace {

constexpr int kTrials = 1500;
constexpr double kRates[] = {44100.0, 96000.0, 48000.0};

// Two threads meeting at a point: spins (yielding) until both have arrived, so that the calls
// after it overlap as closely as the scheduler allows.
class Meeting {
 public:
  void arriveAndWait() {
    const int target = (arrived_.fetch_add(1) / 2 + 1) * 2;
    while (arrived_.load() < target) std::this_thread::yield();
  }

 private:
  std::atomic<int> arrived_{0};
};

// Per trial: a new section; setA(s, i) on this thread and setB(s, i) on a second one, started
// together, three calls each; then targets(s) must equal targets of fresh(s), a new section given
// the settings s holds. Returns the number of trials that left stale targets.
template <class S, class SetA, class SetB, class Targets, class Fresh>
int staleTrials(SetA setA, SetB setB, Targets targets, Fresh fresh) {
  std::optional<S> s;
  Meeting sync;
  std::thread second([&] {
    for (int t = 0; t < kTrials; ++t) {
      sync.arriveAndWait();
      for (int i = 0; i < 3; ++i) setB(*s, t + i);
      sync.arriveAndWait();
    }
  });
  int stale = 0;
  for (int t = 0; t < kTrials; ++t) {
    s.emplace();
    sync.arriveAndWait();
    for (int i = 0; i < 3; ++i) setA(*s, t + i);
    sync.arriveAndWait();
    S f;
    fresh(f, *s);
    if (targets(*s) != targets(f)) ++stale;
  }
  second.join();
  return stale;
}

double corner(int i) { return 100.0 + 1500.0 * (i % 7); }
double rate(int i) { return kRates[i % 3]; }

template <class S>
std::vector<double> twoTargets(const S& s) {
  return {s.targetA1, s.targetB, s.g};
}
template <class S>
std::vector<double> shelfTargets(const S& s) {
  return {s.targetA1, s.targetB0, s.targetB1, s.g};
}
template <class S>
std::vector<double> biquadTargets(const S& s) {
  return {s.targetA1, s.targetA2, s.targetB0, s.g};
}
template <class S>
std::vector<double> fourTargets(const S& s) {
  return {s.targetA1, s.targetA2, s.targetB0, s.targetB1, s.g};
}
template <class S>
std::vector<double> fiveTargets(const S& s) {
  return {s.targetA1, s.targetA2, s.targetB0, s.targetB1, s.targetB2, s.g};
}

// Frequency on one thread, rate on the other.
template <class S, class Targets>
int frequencyAgainstRate(Targets targets) {
  return staleTrials<S>([](S& s, int i) { s.SetFc(corner(i)); },
                        [](S& s, int i) { s.SetFs(rate(i)); }, targets,
                        [](S& f, const S& s) {
                          f.SetFs(s.fs);
                          f.SetFc(s.fc);
                        });
}

}  // namespace

TEST(ConcurrentDesign, SectionsEndOnTheDesignOfTheirLastSettings) {
  EXPECT_EQ(frequencyAgainstRate<LowPass>(twoTargets<LowPass>), 0) << "LowPass";
  EXPECT_EQ(frequencyAgainstRate<HighPass>(twoTargets<HighPass>), 0) << "HighPass";
  EXPECT_EQ(frequencyAgainstRate<LowShelf>(shelfTargets<LowShelf>), 0) << "LowShelf";
  EXPECT_EQ(frequencyAgainstRate<HighShelf>(shelfTargets<HighShelf>), 0) << "HighShelf";
  EXPECT_EQ(frequencyAgainstRate<LowPass2>(fourTargets<LowPass2>), 0) << "LowPass2";
  EXPECT_EQ(frequencyAgainstRate<HighPass2>(fourTargets<HighPass2>), 0) << "HighPass2";
  EXPECT_EQ(frequencyAgainstRate<LowShelf2>(fiveTargets<LowShelf2>), 0) << "LowShelf2";
  EXPECT_EQ(frequencyAgainstRate<HighShelf2>(fiveTargets<HighShelf2>), 0) << "HighShelf2";

  const auto fresh0 = [](auto& f, const auto& s) {
    f.SetFs(s.fs);
    f.SetQ(s.Q);
    f.SetF0(s.f0);
  };
  EXPECT_EQ(staleTrials<BandPass>([](BandPass& s, int i) { s.SetF0(corner(i)); },
                                  [](BandPass& s, int i) { s.SetFs(rate(i)); },
                                  biquadTargets<BandPass>, fresh0),
            0)
      << "BandPass";
  EXPECT_EQ(staleTrials<Notch>([](Notch& s, int i) { s.SetQ(0.5 + i % 4); },
                               [](Notch& s, int i) { s.SetFs(rate(i)); }, biquadTargets<Notch>,
                               fresh0),
            0)
      << "Notch";
  EXPECT_EQ(staleTrials<Parametric>(
                [](Parametric& s, int i) {
                  s.SetF0(corner(i));
                  s.SetLevel(0.5 + i % 3);
                },
                [](Parametric& s, int i) { s.SetFs(rate(i)); },
                [](const Parametric& s) {
                  return std::vector<double>{s.targetA1, s.targetA2, s.targetB0, s.targetB2, s.g};
                },
                [](Parametric& f, const Parametric& s) {
                  f.SetFs(s.fs);
                  f.SetQ(s.Q);
                  f.SetLevel(s.level);
                  f.SetF0(s.f0);
                }),
            0)
      << "Parametric";
  EXPECT_EQ(staleTrials<NonInvertingOpAmp>(
                [](NonInvertingOpAmp& s, int i) {
                  s.SetComponents(10000.0 + 1000.0 * (i % 5), 82000.0, 2.2e-8, 4.7e-10);
                },
                [](NonInvertingOpAmp& s, int i) { s.SetFs(rate(i)); },
                fiveTargets<NonInvertingOpAmp>,
                [](NonInvertingOpAmp& f, const NonInvertingOpAmp& s) {
                  f.SetFs(s.fs);
                  f.SetComponents(s.R1, s.R2, s.C1, s.C2);
                }),
            0)
      << "NonInvertingOpAmp";
}

namespace {

// The coefficients of the bank the next block uses.
std::vector<double> designed(Filter& f) {
  double x = 0.0;
  f.process(&x, 1);
  const crn::FilterBank& b = f.bank[f.activeBank];
  return {b.p1, b.p2, b.q0, b.q1, b.q2};
}

// A low-pass at `frequency` Hz designed from rest at `fs`.
std::vector<double> freshLowPass(double fs, double frequency) {
  Filter f;
  f.SetFs(fs);
  f.SetParameter(2, frequency);
  return designed(f);
}

}  // namespace

// A frequency accepted against 96 kHz that meets a rate of 44.1 kHz set at the same moment (the
// state a race of SetParameter(2, 30000) with SetFs(44100) can leave) is designed at 0.499 fs,
// as SetFs would have moved it; the section stays finite.
TEST(ConcurrentDesign, FilterDesignsBelowHalfTheRate) {
  Filter f;
  f.SetFs(44100.0);
  f.frequency = 30000.0;
  f.changed.post();
  EXPECT_EQ(designed(f), freshLowPass(44100.0, 0.499 * 44100.0));
  for (int i = 0; i < 20000; ++i) {
    double x = std::sin(0.3 * i);
    f.process(&x, 1);
    ASSERT_TRUE(std::isfinite(x)) << i;
    ASSERT_LT(std::fabs(x), 10.0) << i;
  }
}

TEST(ConcurrentDesign, FilterFrequencyAgainstRateFromTwoThreads) {
  int stale = 0;
  Meeting sync;
  std::optional<Filter> f;
  std::thread second([&] {
    for (int t = 0; t < kTrials; ++t) {
      sync.arriveAndWait();
      f->SetFs(44100.0);
      sync.arriveAndWait();
    }
  });
  for (int t = 0; t < kTrials; ++t) {
    f.emplace();
    f->SetFs(96000.0);
    f->SetParameter(2, 5000.0);
    sync.arriveAndWait();
    f->SetParameter(2, 30000.0);
    sync.arriveAndWait();
    const double fs = f->fs, frequency = f->frequency;
    ASSERT_EQ(fs, 44100.0);
    const double expected = frequency < 22050.0 ? frequency : 0.499 * 44100.0;
    if (designed(*f) != freshLowPass(44100.0, expected)) ++stale;
  }
  second.join();
  EXPECT_EQ(stale, 0);
}
