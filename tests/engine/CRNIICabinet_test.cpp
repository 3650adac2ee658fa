// The cabinet stage: selection of impulses and banks, the filter rows, the signal path against
// an independent reference (analogue filter prototypes and a direct convolution), restarts from
// silence, and the audio path's allocations.
#include "engine/CRNIICabinet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/allocation.h"
#include "tests/support/equaliser.h"
#include "tests/support/signals.h"

namespace {

using Vec = std::vector<double>;

Vec noise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  Vec x(n);
  for (double& v : x) v = d(gen);
  return x;
}

Vec impulseTaps(const CRNIICabinet& c, int i) {
  const double* h = CRNIICabinet::heap + c.bankOffset + i * CRNIICabinet::kTaps;
  return Vec(h, h + CRNIICabinet::kTaps);
}

// Runs x through the stage one sample per call, as the engine does. Returns the left output;
// `filtered` receives the filtered input. Fails the test if left and right ever differ.
Vec run(CRNIICabinet& c, const Vec& x, Vec* filtered = nullptr) {
  Vec y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    double in = x[i], l = 0, r = 0;
    c.process(&in, &l, &r, 1);
    EXPECT_EQ(l, r);
    y[i] = l;
    if (filtered) filtered->push_back(in);
  }
  return y;
}

double maxAbsDiff(const Vec& a, const Vec& b) {
  double e = 0;
  for (std::size_t i = 0; i < a.size(); ++i) e = std::max(e, std::fabs(a[i] - b[i]));
  return e;
}

struct Row {
  double f2, q2, g2, f3, q3, f4, q4;
};

Row filterRow(const CRNIICabinet& c) {
  return {c.f2.GetParameter(2), c.f2.GetParameter(3), c.f2.GetParameter(4), c.f3.GetParameter(2),
          c.f3.GetParameter(3), c.f4.GetParameter(2), c.f4.GetParameter(3)};
}

void expectRow(const CRNIICabinet& c, int i) {
  const Row r = filterRow(c);
  const double* p = CRNIIFilterParameters[i];
  EXPECT_EQ(r.f2, p[0]);
  EXPECT_EQ(r.q2, p[1]);
  EXPECT_EQ(r.g2, p[2]);
  EXPECT_EQ(r.f3, p[3]);
  EXPECT_EQ(r.q3, p[4]);
  EXPECT_EQ(r.f4, p[5]);
  EXPECT_EQ(r.q4, p[6]);
}

TEST(CRNIICabinet, ConstructsAt44100WithImpulseOneAndItsRow) {
  auto c = std::make_unique<CRNIICabinet>();
  EXPECT_EQ(c->fs, 44100.0);
  EXPECT_EQ(c->current, 1);
  EXPECT_EQ(c->bankOffset, 0);
  expectRow(*c, 1);
  const FilterParameters f1 = c->f1.GetParameters();
  EXPECT_TRUE(f1.on);
  EXPECT_EQ(f1.type, 7);
  EXPECT_EQ(f1.frequency, 62.0);
  EXPECT_EQ(f1.Q, 0.7071);
  EXPECT_EQ(c->f2.GetParameters().type, 10);
  EXPECT_EQ(c->f3.GetParameters().type, 6);
  EXPECT_EQ(c->f4.GetParameters().type, 6);
  for (const Filter* f : {&c->f1, &c->f2, &c->f3, &c->f4}) EXPECT_TRUE(f->GetParameters().on);
}

TEST(CRNIICabinet, SelectingImpulse16SetsItsRow) {
  auto c = std::make_unique<CRNIICabinet>();
  EXPECT_EQ(c->SetCabinet(16), 1);
  EXPECT_EQ(c->current, 16);
  EXPECT_EQ(c->f4.GetParameter(2), 4350.0);
  EXPECT_EQ(c->f4.GetParameter(3), 0.6);
  EXPECT_EQ(c->f2.GetParameter(2), 218.0);
  EXPECT_EQ(c->f2.GetParameter(4), 10.6);
  expectRow(*c, 16);
}

// Below 22.05 kHz some rows' low-pass corners lie at or above half the rate: they are set to
// 0.499 fs, as a rate change moves a corner there, whichever cabinet was loaded before; a rate
// at which the row fits gives the row's corner back.
TEST(CRNIICabinet, RowCornersAtOrAboveHalfTheRateSitJustBelowIt) {
  struct Case {
    double fs;
    int impulse;
    double f3, f4;
  };
  const Case cases[] = {
      {16000, 14, 7984, 7280},          {16000, 15, 5570, 7984},
      {11025, 17, 5501.475, 5501.475},  {11025, 6, 4350, 5501.475},
      {8000, 0, 3992, 2860},            {8000, 16, 3730, 3992},
  };
  for (const Case& k : cases) {
    for (int before : {16, 14}) {
      auto c = std::make_unique<CRNIICabinet>();
      c->SetFs(k.fs);
      c->SetCabinet(before == k.impulse ? 0 : before);
      ASSERT_EQ(c->SetCabinet(k.impulse), 1);
      EXPECT_EQ(c->f3.GetParameter(2), k.f3) << k.fs << " Hz, impulse " << k.impulse << " from " << before;
      EXPECT_EQ(c->f4.GetParameter(2), k.f4) << k.fs << " Hz, impulse " << k.impulse << " from " << before;
    }
  }
  auto c = std::make_unique<CRNIICabinet>();
  c->SetCabinet(14);
  c->SetFs(16000);
  EXPECT_EQ(c->f3.GetParameter(2), 7984.0);
  c->SetFs(44100);
  EXPECT_EQ(c->f3.GetParameter(2), 8320.0);
}

TEST(CRNIICabinet, BankFollowsTheRateMidpoints) {
  const struct {
    double fs;
    int bank;
  } cases[] = {{32000, 0},     {44100, 0},     {46049, 0},     {46050, 1},     {48000, 1},
               {68099.9, 1},   {68100, 2},     {88200, 2},     {92099.9, 2},   {92100, 3},
               {96000, 3},     {192000, 3}};
  for (const auto& k : cases) {
    auto c = std::make_unique<CRNIICabinet>();
    c->SetFs(k.fs);
    EXPECT_EQ(c->bankOffset, k.bank * CRNIICabinet::kBankSize) << k.fs;
    EXPECT_EQ(c->current, 1) << k.fs;
  }
}

// Two stages fed the same signal; `act` is applied to the first only, halfway. The outputs must
// stay identical: the call changed nothing audible.
void expectNoEffect(void (*act)(CRNIICabinet&), const char* what) {
  auto a = std::make_unique<CRNIICabinet>();
  auto b = std::make_unique<CRNIICabinet>();
  a->SetCabinet(4);
  b->SetCabinet(4);
  const Vec x = noise(6000, 7);
  const Vec first(x.begin(), x.begin() + 3000), second(x.begin() + 3000, x.end());
  EXPECT_EQ(run(*a, first), run(*b, first)) << what;
  act(*a);
  EXPECT_EQ(run(*a, second), run(*b, second)) << what;
  EXPECT_EQ(a->current, 4) << what;
  EXPECT_EQ(a->fs, 44100.0) << what;
  expectRow(*a, 4);
}

TEST(CRNIICabinet, RefusedAndRepeatedCallsChangeNothing) {
  expectNoEffect([](CRNIICabinet& c) { EXPECT_EQ(c.SetCabinet(20), 0); }, "SetCabinet(20)");
  expectNoEffect([](CRNIICabinet& c) { EXPECT_EQ(c.SetCabinet(-1), 0); }, "SetCabinet(-1)");
  expectNoEffect([](CRNIICabinet& c) { EXPECT_EQ(c.SetCabinet(INT_MIN), 0); }, "INT_MIN");
  expectNoEffect([](CRNIICabinet& c) { EXPECT_EQ(c.SetCabinet(4), 1); }, "SetCabinet(same)");
  expectNoEffect([](CRNIICabinet& c) { c.SetFs(44100); }, "SetFs(same)");
  expectNoEffect([](CRNIICabinet& c) { c.SetFs(0); }, "SetFs(0)");
  expectNoEffect([](CRNIICabinet& c) { c.SetFs(-48000); }, "SetFs(-48000)");
  expectNoEffect([](CRNIICabinet& c) { c.SetFs(std::numeric_limits<double>::quiet_NaN()); },
                 "SetFs(NaN)");
  expectNoEffect([](CRNIICabinet& c) { c.SetFs(std::numeric_limits<double>::infinity()); },
                 "SetFs(inf)");
}

// The stage's output is the direct convolution of its filtered input with the selected
// impulse, from the first sample after a change of cabinet or rate: the old tail is dropped.
TEST(CRNIICabinet, ChangesRestartTheConvolutionFromSilence) {
  auto c = std::make_unique<CRNIICabinet>();
  c->SetCabinet(0);
  run(*c, noise(2500, 1));

  // A new cabinet in mid-stream.
  ASSERT_EQ(c->SetCabinet(7), 1);
  Vec filtered;
  Vec x = noise(3000, 2);
  Vec y = run(*c, x, &filtered);
  EXPECT_LT(maxAbsDiff(y, crntest::directConvolution(filtered, impulseTaps(*c, 7))), 1e-12);

  // 44.1 -> 48 kHz: the same cabinet from bank 1, from silence.
  c->SetFs(48000);
  EXPECT_EQ(c->bankOffset, CRNIICabinet::kBankSize);
  EXPECT_EQ(c->current, 7);
  expectRow(*c, 7);
  filtered.clear();
  x = noise(3000, 3);
  y = run(*c, x, &filtered);
  const Vec h48 = impulseTaps(*c, 7);
  EXPECT_LT(maxAbsDiff(y, crntest::directConvolution(filtered, h48)), 1e-12);

  // A second 48 kHz call does nothing: the convolution runs on over the call.
  c->SetFs(48000);
  Vec more = noise(1500, 4);
  Vec all = filtered;
  Vec y2 = run(*c, more, &all);
  Vec ref = crntest::directConvolution(all, h48);
  EXPECT_LT(maxAbsDiff(y2, Vec(ref.begin() + 3000, ref.end())), 1e-12);
}

// The four filters against their analogue prototypes (bilinear, prewarped at each section's
// frequency), times the impulse's own response: the total response read from sines played
// through the stage.
TEST(CRNIICabinet, TotalResponseIsFiltersThenImpulse) {
  for (const auto& [fs, cabinet] : {std::pair{44100.0, 16}, std::pair{96000.0, 13}}) {
    auto c = std::make_unique<CRNIICabinet>();
    c->SetFs(fs);
    c->SetCabinet(cabinet);
    double x = 0, l, r;
    for (int i = 0; i < static_cast<int>(0.1 * fs); ++i) c->process(&x, &l, &r, 1);
    const double* p = CRNIIFilterParameters[cabinet];
    const Vec h = impulseTaps(*c, cabinet);
    for (double f : {70.0, 218.0, 1000.0, 3000.0, 6000.0}) {
      const std::complex<double> want =
          crntest::equaliserResponse(7, 62, 0.7071, 0, f, fs) *
          crntest::equaliserResponse(10, p[0], p[1], p[2], f, fs) *
          crntest::equaliserResponse(6, p[3], p[4], 0, f, fs) *
          crntest::equaliserResponse(6, p[5], p[6], 0, f, fs) * crntest::frequencyResponse(h, f, fs);
      const crntest::SineResponse got = crntest::sineResponse(
          [&](double in) {
            double o, o2;
            c->process(&in, &o, &o2, 1);
            return o;
          },
          f, fs, static_cast<std::size_t>(0.08 * fs), static_cast<std::size_t>(0.05 * fs));
      EXPECT_NEAR(got.gainDb(), crntest::toDb(std::abs(want)), 0.05) << fs << " Hz, " << f;
    }
  }
}

TEST(CRNIICabinet, AudioPathDoesNotAllocate) {
  auto c = std::make_unique<CRNIICabinet>();
  const Vec x = noise(4000, 5);
  std::size_t count = 0;
  {
    crntest::AllocationScope scope;
    for (int i = 0; i < 2000; ++i) {
      double in = x[i], l, r;
      c->process(&in, &l, &r, 1);
    }
    count = scope.count();
  }
  EXPECT_EQ(count, 0u);
  c->SetCabinet(9);  // calling thread
  {
    crntest::AllocationScope scope;
    for (int i = 2000; i < 4000; ++i) {  // the take-over of the new impulse runs here
      double in = x[i], l, r;
      c->process(&in, &l, &r, 1);
    }
    count = scope.count();
  }
  EXPECT_EQ(count, 0u);
}

// Cabinet changes from another thread while audio runs: every output is one of the loaded
// impulses' convolutions, so it stays finite and bounded.
TEST(CRNIICabinet, CabinetChangesWhileAudioRuns) {
  auto c = std::make_unique<CRNIICabinet>();
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int k = 0; !done.load(); ++k) c->SetCabinet(k % 20);
  });
  const Vec x = noise(40000, 6);
  double worst = 0;
  for (double v : x) {
    double in = v, l, r;
    c->process(&in, &l, &r, 1);
    ASSERT_TRUE(std::isfinite(l));
    ASSERT_EQ(l, r);
    worst = std::max(worst, std::fabs(l));
  }
  done = true;
  changer.join();
  EXPECT_LT(worst, 20.0);
}

}  // namespace

// Every cabinet's filter row, as the voicing sheet gives it, on the stage: read back from the
// filters and measured on the filtered input (the impulse response of the four sections after
// the change has faded in) against the sections' analogue prototypes with the sheet's values.
TEST(CRNIICabinet, EveryCabinetsFilterRow) {
  struct SheetRow {
    int impulse;
    double f2, q2, g2, f3, q3, f4, q4;
  };
  const SheetRow sheet[] = {
      {0, 80, 0.7071, 3, 4350, 1, 2860, 3.28},      {1, 80, 0.7071, 3, 4350, 1, 2650, 1.52},
      {2, 80, 0.7071, 6, 4350, 1, 3090, 1.23},      {3, 80, 0.7071, 6, 4350, 1, 2750, 3.01},
      {4, 80, 0.7071, 6, 4350, 1, 2110, 1.66},      {5, 80, 0.7071, 6, 4350, 1, 3400, 1.04},
      {6, 96, 0.7071, 6, 4350, 1, 5790, 1.73},      {7, 96, 0.7071, 6, 4350, 1, 5790, 1.73},
      {8, 80, 0.7071, 6, 4350, 1, 3950, 1.5},       {9, 80, 0.7071, 6, 4350, 1, 4610, 1.97},
      {10, 80, 0.7071, 6, 4350, 1, 3530, 2.77},     {11, 80, 0.7071, 6, 4350, 1, 3950, 1.89},
      {12, 114, 0.7071, 12, 4350, 1, 5790, 1.73},   {13, 135, 0.7071, 12, 4350, 1, 4970, 1.34},
      {14, 138, 0.7071, 3, 8320, 1.34, 7280, 1.81}, {15, 121, 0.7071, 7, 5570, 1.4, 8010, 3.01},
      {16, 218, 0.7071, 10.6, 3730, 2.54, 4350, 0.6}, {17, 118, 0.7071, 7, 7420, 1.18, 5680, 1.04},
      {18, 118, 0.7071, 3, 4590, 1.57, 6120, 0.985}, {19, 118, 0.7071, 3, 4590, 1.57, 6120, 0.985},
  };
  for (double fs : {44100.0, 96000.0}) {
    auto c = std::make_unique<CRNIICabinet>();
    c->SetFs(fs);
    for (const SheetRow& s : sheet) {
      // Come from another cabinet each time, so that every value has to be set.
      c->SetCabinet(s.impulse == 16 ? 0 : 16);
      run(*c, Vec(static_cast<std::size_t>(0.05 * fs), 0.0));
      ASSERT_EQ(c->SetCabinet(s.impulse), 1);
      EXPECT_EQ(c->current, s.impulse);
      const Row r = filterRow(*c);
      EXPECT_EQ(r.f2, s.f2) << s.impulse;
      EXPECT_EQ(r.q2, s.q2) << s.impulse;
      EXPECT_EQ(r.g2, s.g2) << s.impulse;
      EXPECT_EQ(r.f3, s.f3) << s.impulse;
      EXPECT_EQ(r.q3, s.q3) << s.impulse;
      EXPECT_EQ(r.f4, s.f4) << s.impulse;
      EXPECT_EQ(r.q4, s.q4) << s.impulse;

      run(*c, Vec(static_cast<std::size_t>(0.05 * fs), 0.0));  // the 31 ms fade
      Vec x(8192, 0.0), filtered;
      x[0] = 1;
      run(*c, x, &filtered);
      for (double f : {40.0, 62.0, s.f2, 1000.0, s.f4, s.f3, 10000.0}) {
        const std::complex<double> want =
            crntest::equaliserResponse(7, 62, 0.7071, 0, f, fs) *
            crntest::equaliserResponse(10, s.f2, s.q2, s.g2, f, fs) *
            crntest::equaliserResponse(6, s.f3, s.q3, 0, f, fs) *
            crntest::equaliserResponse(6, s.f4, s.q4, 0, f, fs);
        const std::complex<double> got = crntest::frequencyResponse(filtered, f, fs);
        EXPECT_LT(std::abs(got - want), 1e-6 * std::abs(want))
            << "impulse " << s.impulse << " at " << fs << " Hz, " << f << " Hz";
      }
    }
  }
}
