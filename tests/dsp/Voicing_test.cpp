#include "dsp/Voicing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "tests/support/allocation.h"
#include "tests/support/signals.h"

namespace {

constexpr double kBandRates[6] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr double kHz[8] = {100, 500, 1000, 3000, 5000, 8000, 12000, 16000};
// Band 0 levels in dB, given to 0.1 dB.
constexpr double kLevels[2][8] = {{1.6, -1.5, -3.6, -4.9, -14.5, -15.0, -0.8, 2.7},
                                  {7.9, 15.5, 14.6, 1.9, -3.6, -4.4, 13.8, 10.9}};

const double* taps(int j, int b) { return Voicing::h + (6 * j + b) * 256; }

Voicing voicing(int j, double fs) {
  Voicing v;
  v.SetType(j + 1);
  v.SetFs(fs);
  return v;
}

double levelDb(Voicing& v, double f, double fs) {
  return crntest::sineResponse([&v](double x) { return v.Output(x); }, f, fs, 512, 2048).gainDb();
}

}  // namespace

// Each (response, band) pair is reached by its type and rate, and an impulse reads its 256 taps
// out in order, then zeros.
TEST(Voicing, LayoutAndIndexing) {
  for (int j = 0; j < 2; ++j) {
    for (int b = 0; b < 6; ++b) {
      Voicing v = voicing(j, kBandRates[b]);
      for (int n = 0; n < 300; ++n) {
        const double y = v.Output(n == 0 ? 1.0 : 0.0);
        ASSERT_EQ(y, n < 256 ? taps(j, b)[n] : 0.0) << j << " " << b << " " << n;
      }
    }
  }
  // A fresh filter runs response 0, band 0.
  Voicing fresh;
  EXPECT_EQ(fresh.Output(1.0), Voicing::h[0]);
  EXPECT_EQ(fresh.Output(0.0), Voicing::h[1]);
}

TEST(Voicing, BandZeroTapsAndSums) {
  EXPECT_EQ(taps(0, 0)[0], 0.6654926716407428);
  EXPECT_EQ(taps(0, 0)[1], -0.47565874879432046);
  EXPECT_EQ(taps(0, 0)[2], 0.3627167110392222);
  EXPECT_EQ(taps(1, 0)[0], 1.8198747063160547);
  EXPECT_EQ(taps(1, 0)[1], -0.8299106790245795);
  EXPECT_EQ(taps(1, 0)[2], 0.03892547244112152);
  EXPECT_NEAR(std::accumulate(taps(0, 0), taps(0, 0) + 256, 0.0), 1.20634, 5e-6);
  EXPECT_NEAR(std::accumulate(taps(1, 0), taps(1, 0) + 256, 0.0), 2.38248, 5e-6);
  for (double t : Voicing::h) ASSERT_TRUE(std::isfinite(t));
}

// Band 0's magnitude at the listed frequencies, read from sines played through the filter, to the
// 0.1 dB the levels are given in; every other band within 2 dB of the same levels at its own
// rate.
TEST(Voicing, ResponsesAtTheListedFrequencies) {
  for (int j = 0; j < 2; ++j) {
    for (int b = 0; b < 6; ++b) {
      const double fs = kBandRates[b];
      for (int i = 0; i < 8; ++i) {
        Voicing v = voicing(j, fs);
        const double got = levelDb(v, kHz[i], fs);
        EXPECT_NEAR(got, kLevels[j][i], b == 0 ? 0.05 : 2.0) << "response " << j << " band " << b << " " << kHz[i];
      }
    }
  }
}

// Between the listed frequencies every band follows band 0 within 2 dB (a third-octave grid over
// the audio band, from the taps' own spectra).
TEST(Voicing, BandsAgreeAcrossTheAudioBand) {
  for (int j = 0; j < 2; ++j) {
    const std::vector<double> h0(taps(j, 0), taps(j, 0) + 256);
    for (int b = 1; b < 6; ++b) {
      const std::vector<double> hb(taps(j, b), taps(j, b) + 256);
      for (double f = 50; f < 20000; f *= std::pow(2.0, 1.0 / 3)) {
        const double d = crntest::toDb(std::abs(crntest::frequencyResponse(hb, f, kBandRates[b]))) -
                         crntest::toDb(std::abs(crntest::frequencyResponse(h0, f, kBandRates[0])));
        EXPECT_LT(std::abs(d), 2.0) << j << " " << b << " " << f;
      }
    }
  }
}

TEST(Voicing, TypeAndBandSelection) {
  const struct {
    int type, response;
  } types[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {7, 1}};
  for (const auto& t : types) {
    Voicing v;
    v.SetType(t.type);
    EXPECT_EQ(v.type, t.response) << t.type;
  }
  const struct {
    double fs;
    int band;
  } rates[] = {{0, 0},       {44100, 0},  {46049.9, 0},  {46050, 1},  {68099, 1},
               {68100, 2},   {88200, 2},  {92099, 2},    {92100, 3},  {136199, 3},
               {136200, 4},  {184199, 4}, {184200, 5},   {192000, 5}, {std::nan(""), 5}};
  for (const auto& r : rates) {
    Voicing v;
    v.SetFs(r.fs);
    EXPECT_EQ(v.band, r.band) << r.fs;
  }
}

// A change of type or rate applies at the next sample over the history already held.
TEST(Voicing, SwitchingKeepsTheHistory) {
  Voicing v;
  std::vector<double> x(400);
  for (std::size_t n = 0; n < x.size(); ++n) x[n] = std::sin(0.07 * n) + 0.2 * std::cos(1.1 * n);
  for (std::size_t n = 0; n < 300; ++n) v.Output(x[n]);
  v.SetType(2);
  v.SetFs(96000);
  const std::vector<double> h(taps(1, 3), taps(1, 3) + 256);
  const std::vector<double> want = crntest::directConvolution(x, h);
  for (std::size_t n = 300; n < x.size(); ++n) EXPECT_NEAR(v.Output(x[n]), want[n], 1e-12) << n;
}

TEST(Voicing, AudioPathDoesNotAllocate) {
  Voicing v;
  crntest::AllocationScope scope;
  double acc = 0;
  for (int n = 0; n < 600; ++n) {
    if (n == 300) v.SetType(2);
    acc += v.Output(std::sin(0.01 * n));
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_TRUE(std::isfinite(acc));
}
