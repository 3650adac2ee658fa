#include "engine/Tuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/support/allocation.h"

namespace {

struct Reading {
  int note;
  double meter;
  std::string name;
};

Reading read(const Tuner& t) {
  Reading r{};
  char name[8];
  t.GetReading(&r.note, &r.meter, name);
  r.name = name;
  return r;
}

void feed(Tuner& t, std::vector<double> x) { t.process_input(x.data(), static_cast<int>(x.size())); }

std::vector<double> sine(double f, double fs, double seconds, double amp = 0.5) {
  std::vector<double> x(static_cast<std::size_t>(seconds * fs));
  for (std::size_t n = 0; n < x.size(); ++n) x[n] = amp * std::sin(2 * std::numbers::pi * f * n / fs);
  return x;
}

// A plucked string: harmonics falling off with order, the upper ones decaying faster, a slight
// stiffness stretch, starting from a pick transient.
std::vector<double> pluck(double f, double fs, double seconds) {
  std::vector<double> x(static_cast<std::size_t>(seconds * fs), 0.0);
  for (int k = 1; k <= 12; ++k) {
    const double fk = f * k * std::sqrt(1 + 1e-4 * k * k);
    if (fk > 0.45 * fs) break;
    const double amp = 0.6 / std::pow(k, 1.6) * std::abs(std::sin(std::numbers::pi * k * 0.2));
    const double decay = 1.2 + 0.6 * k;
    for (std::size_t n = 0; n < x.size(); ++n) {
      const double t = n / fs;
      x[n] += amp * std::exp(-decay * t) * std::sin(2 * std::numbers::pi * fk * t);
    }
  }
  return x;
}

double noteHz(double semitonesFromA4) { return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0); }

}  // namespace

TEST(Tuner, FreshTunerReadsNothing) {
  auto t = std::make_unique<Tuner>();
  const Reading r = read(*t);
  EXPECT_EQ(r.name, "--");
  EXPECT_EQ(r.meter, 0.0);
}

TEST(Tuner, SteadySinesReadTheirNoteAndDeviation) {
  struct Case {
    double hz;
    const char* name;
    double meter;
  };
  const Case cases[] = {
      {440.0, "A", 0.5},
      {440.0 * std::pow(2.0, -10.0 / 1200), "A", 0.3},        // 10 cents flat
      {440.0 * std::pow(2.0, 30.0 / 1200), "A", 0.99},        // beyond +25 cents
      {440.0 * std::pow(2.0, -30.0 / 1200), "A", 0.08},       // beyond -25 cents
      {noteHz(-9), "C", 0.5},                                  // C4
      {noteHz(-44), "C# / Db", 0.5},                           // semitone 2
  };
  for (double fs : {44100.0, 48000.0, 96000.0}) {
    for (const Case& c : cases) {
      auto t = std::make_unique<Tuner>();
      t->SetFs(fs);
      feed(*t, sine(c.hz, fs, 1.6));
      const Reading r = read(*t);
      EXPECT_EQ(r.name, c.name) << c.hz << " Hz at " << fs;
      EXPECT_NEAR(r.meter, c.meter, 0.01) << c.hz << " Hz at " << fs;
    }
  }
}

TEST(Tuner, OuterSemitonesReadNothing) {
  for (double hz : {noteHz(26), noteHz(-46)}) {  // semitones 72 and 0
    auto t = std::make_unique<Tuner>();
    feed(*t, sine(hz, 44100, 2.0));
    EXPECT_EQ(read(*t).name, "--") << hz;
  }
}

TEST(Tuner, PluckedOpenStringsReadTheirNote) {
  struct Str {
    int fromA4;
    const char* name;
  };
  const Str strings[] = {{-29, "E"}, {-24, "A"}, {-19, "D"}, {-14, "G"}, {-10, "B"}, {-5, "E"}};
  for (const Str& s : strings) {
    auto t = std::make_unique<Tuner>();
    feed(*t, pluck(noteHz(s.fromA4), 44100, 1.5));
    const Reading r = read(*t);
    EXPECT_EQ(r.name, s.name) << noteHz(s.fromA4) << " Hz";
    EXPECT_NEAR(r.meter, 0.5, 0.06) << noteHz(s.fromA4) << " Hz";
  }
}

TEST(Tuner, SilenceAndNoiseReadNothing) {
  auto t = std::make_unique<Tuner>();
  feed(*t, std::vector<double>(44100, 0.0));
  EXPECT_EQ(read(*t).name, "--");
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::vector<double> noise(2 * 44100);
  for (double& v : noise) v = u(rng);
  auto t2 = std::make_unique<Tuner>();
  feed(*t2, noise);
  EXPECT_EQ(read(*t2).name, "--");
}

TEST(Tuner, LongConstantInputDoesNotOverflowItsCounters) {
  auto t = std::make_unique<Tuner>();
  feed(*t, sine(440, 44100, 1.0));
  t->maxCounter = (1 << 30) - 5;  // as after hours of a constant input
  t->minCounter = (1 << 30) - 5;
  feed(*t, std::vector<double>(100, 0.3));
  EXPECT_GT(t->maxCounter, 0);
  EXPECT_GT(t->minCounter, 0);
  feed(*t, sine(440, 44100, 1.6));
  EXPECT_EQ(read(*t).name, "A");
}

TEST(Tuner, RateChangeKeepsTheSemitonesAndTheWindow) {
  auto t = std::make_unique<Tuner>();
  feed(*t, sine(440, 44100, 0.5));
  const double a = t->noteFrequency[46];
  t->SetFs(48000);
  EXPECT_EQ(t->noteFrequency[46], a);
  EXPECT_GT(t->count[46], 0);
  feed(*t, sine(440, 48000, 1.6));
  const Reading r = read(*t);
  EXPECT_EQ(r.name, "A");
  EXPECT_NEAR(r.meter, 0.5, 0.01);
  t->SetFs(0);
  t->SetFs(-1);
  EXPECT_EQ(t->fs, 48000);
  // Rates whose sample period is not finite would fill the window with infinite periods.
  t->SetFs(4.9e-324);
  t->SetFs(1e-310);
  t->SetFs(INFINITY);
  t->SetFs(NAN);
  EXPECT_EQ(t->fs, 48000);
}

TEST(Tuner, AudioPathDoesNotAllocateEvenAt192k) {
  auto t = std::make_unique<Tuner>();
  t->SetFs(192000);
  std::vector<double> x = sine(1900, 192000, 2.0);  // many short measurements
  crntest::AllocationScope scope;
  t->process_input(x.data(), static_cast<int>(x.size()));
  EXPECT_EQ(scope.count(), 0u);
}

// The window holds the newest measurements whose periods add up to no more than 1.35 s: as many
// of one period as fit in 1.35 s, whatever came before, and their sum.
TEST(Tuner, WindowHoldsTheLast135Seconds) {
  for (int samples : {150, 1000, 3000}) {
    auto t = std::make_unique<Tuner>();
    for (int k = 0; k < 300; ++k) t->RecordMeasurement(700);
    for (int k = 0; k < 2000; ++k) t->RecordMeasurement(samples);
    const int fit = static_cast<int>(std::floor(1.35 * 44100 / samples));
    int total = 0;
    for (int i = 0; i < Tuner::kNotes; ++i) total += t->count[i];
    EXPECT_EQ(total, fit) << samples;
    EXPECT_NEAR(t->windowLength, fit * samples / 44100.0, 1e-9) << samples;
  }
}

// The peak followers halve every 30 ms.
TEST(Tuner, PeakFollowersHalveEveryThirtyMilliseconds) {
  for (double fs : {44100.0, 96000.0}) {
    auto t = std::make_unique<Tuner>();
    t->SetFs(fs);
    std::vector<double> x(static_cast<std::size_t>(0.06 * fs) + 1, 0.0);
    x[0] = 0.8;
    feed(*t, x);
    EXPECT_NEAR(t->maxFollower, 0.2, 1e-6) << fs;  // two halvings in 60 ms
    x[0] = -0.4;
    feed(*t, x);
    EXPECT_NEAR(t->minFollower, -0.1, 1e-6) << fs;
  }
}

// A note is read only when it holds at least 12/73 of the window's measurements: 24 of 146
// reads it, 23 of 146 reads "--".
TEST(Tuner, LeadingNoteNeedsTwelveTimesTheMeanCount) {
  for (const int lead : {24, 23}) {
    auto t = std::make_unique<Tuner>();
    const double a = 44100.0 / 440.0;
    for (int k = 0; k < lead; ++k) t->RecordMeasurement(static_cast<int>(std::lround(a)));
    // The rest spread over 41 other semitones, three or four each.
    int others = 0;
    for (int i = 0; others < 146 - lead; i = (i + 1) % 41) {
      const int semitone = 20 + i + (20 + i >= 46 ? 1 : 0);
      t->RecordMeasurement(static_cast<int>(std::lround(44100.0 / t->noteFrequency[semitone])));
      ++others;
    }
    int total = 0;
    for (int i = 0; i < Tuner::kNotes; ++i) total += t->count[i];
    ASSERT_EQ(total, 146);
    ASSERT_EQ(t->count[46], lead);
    EXPECT_EQ(read(*t).name, lead == 24 ? "A" : "--") << lead;
  }
}
