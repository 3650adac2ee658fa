// The cabinets measured the way one measures a close-miked speaker cabinet: each cabinet's total
// response (its four filters, evaluated here from their textbook formulas and the cabinet's
// filter row, times its impulse) on an 8192-point transform at 44.1 kHz, in dB relative to the
// mean level over 500 Hz-2 kHz. The envelope figures come from public measurements of 1x12 and
// 4x12 cabinets miked close: several dB of cone ripple over 1-5 kHz, about -36 dB at 7 kHz and
// an uneven floor around -40..-55 dB over 8-12 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "engine/CRNIICabinet.h"

namespace {

using cd = std::complex<double>;
constexpr double kPi = std::numbers::pi;
constexpr int kTaps = 1024;
constexpr int kPoints = 8192;
constexpr double kFs = 44100;
constexpr double kBinHz = kFs / kPoints;

// Per cabinet: f2 frequency (Hz), Q, gain (dB); f3 frequency, Q; f4 frequency, Q.
constexpr double kRows[20][7] = {
    {80, 0.7071, 3, 4350, 1, 2860, 3.28},      {80, 0.7071, 3, 4350, 1, 2650, 1.52},
    {80, 0.7071, 6, 4350, 1, 3090, 1.23},      {80, 0.7071, 6, 4350, 1, 2750, 3.01},
    {80, 0.7071, 6, 4350, 1, 2110, 1.66},      {80, 0.7071, 6, 4350, 1, 3400, 1.04},
    {96, 0.7071, 6, 4350, 1, 5790, 1.73},      {96, 0.7071, 6, 4350, 1, 5790, 1.73},
    {80, 0.7071, 6, 4350, 1, 3950, 1.5},       {80, 0.7071, 6, 4350, 1, 4610, 1.97},
    {80, 0.7071, 6, 4350, 1, 3530, 2.77},      {80, 0.7071, 6, 4350, 1, 3950, 1.89},
    {114, 0.7071, 12, 4350, 1, 5790, 1.73},    {135, 0.7071, 12, 4350, 1, 4970, 1.34},
    {138, 0.7071, 3, 8320, 1.34, 7280, 1.81},  {121, 0.7071, 7, 5570, 1.4, 8010, 3.01},
    {218, 0.7071, 10.6, 3730, 2.54, 4350, 0.6}, {118, 0.7071, 7, 7420, 1.18, 5680, 1.04},
    {118, 0.7071, 3, 4590, 1.57, 6120, 0.985}, {118, 0.7071, 3, 4590, 1.57, 6120, 0.985},
};

// Audio EQ Cookbook sections (Q form) at f for rate fs.
cd section(double b0, double b1, double b2, double a0, double a1, double a2, double f, double fs) {
  const cd z1 = std::polar(1.0, -2 * kPi * f / fs);
  return (b0 + z1 * (b1 + z1 * b2)) / (a0 + z1 * (a1 + z1 * a2));
}
cd lowPass(double f0, double q, double f, double fs) {
  const double w = 2 * kPi * f0 / fs, cw = std::cos(w), al = std::sin(w) / (2 * q);
  return section((1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + al, -2 * cw, 1 - al, f, fs);
}
cd highPass(double f0, double q, double f, double fs) {
  const double w = 2 * kPi * f0 / fs, cw = std::cos(w), al = std::sin(w) / (2 * q);
  return section((1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + al, -2 * cw, 1 - al, f, fs);
}
cd peaking(double f0, double q, double db, double f, double fs) {
  const double w = 2 * kPi * f0 / fs, cw = std::cos(w), al = std::sin(w) / (2 * q);
  const double A = std::pow(10.0, db / 40);
  return section(1 + al * A, -2 * cw, 1 - al * A, 1 + al / A, -2 * cw, 1 - al / A, f, fs);
}
cd filters(int c, double f, double fs) {
  const double* r = kRows[c];
  return highPass(62, 0.7071, f, fs) * peaking(r[0], r[1], r[2], f, fs) *
         lowPass(r[3], r[4], f, fs) * lowPass(r[5], r[6], f, fs);
}

// Sum of h[t] exp(-i w t) with a rotating phasor.
cd transform(const double* h, double f, double fs) {
  const cd step = std::polar(1.0, -2 * kPi * f / fs);
  cd p = 1, acc = 0;
  for (int t = 0; t < kTaps; ++t) {
    acc += h[t] * p;
    p *= step;
  }
  return acc;
}

const double* impulse(int bank, int c) {
  return CRNIICabinet::heap + bank * CRNIICabinet::kBankSize + c * CRNIICabinet::kTaps;
}

int bin(double f) { return static_cast<int>(std::lround(f / kBinHz)); }
int firstBin(double f) { return static_cast<int>(std::ceil(f / kBinHz)); }
int lastBin(double f) { return static_cast<int>(std::floor(f / kBinHz)); }

double meanOver(const std::vector<double>& v, int lo, int hi) {
  double acc = 0;
  for (int k = lo; k <= hi; ++k) acc += v[k];
  return acc / (hi - lo + 1);
}

struct Cabinet {
  std::vector<double> rel;      // bank 0 total, dB re the 500 Hz-2 kHz mean, bins 0..4096
  std::vector<double> at44;     // bank 0 total, dB, bins up to 12 kHz
  std::vector<double> at96;     // bank 3 total at 96 kHz, dB, at the same frequencies
  double ripple = 0;            // dB
  double at7k = 0;              // dB
  double top = 0;               // mean over 8-12 kHz, dB
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double rmsApart(const Cabinet& a, const Cabinet& b) {
  double acc = 0;
  int n = 0;
  for (int k = firstBin(100); k <= lastBin(8000); ++k, ++n) acc += std::pow(a.rel[k] - b.rel[k], 2);
  return std::sqrt(acc / n);
}

const std::vector<Cabinet>& cabinets() {
  static const std::vector<Cabinet> all = [] {
    std::vector<Cabinet> v(20);
    for (int c = 0; c < 20; ++c) {
      Cabinet& m = v[c];
      m.at44.assign(lastBin(12000) + 1, 0.0);
      m.at96.assign(lastBin(12000) + 1, 0.0);
      m.rel.resize(kPoints / 2 + 1);
      for (int k = 0; k <= kPoints / 2; ++k) {
        const double f = k * kBinHz;
        m.rel[k] = 20 * std::log10(std::abs(transform(impulse(0, c), f, kFs) * filters(c, f, kFs)) + 1e-300);
        if (k <= lastBin(12000)) {
          m.at44[k] = m.rel[k];
          m.at96[k] = 20 * std::log10(std::abs(transform(impulse(3, c), f, 96000) * filters(c, f, 96000)) + 1e-300);
        }
      }
      const double mid = meanOver(m.rel, firstBin(500), lastBin(2000));
      for (double& x : m.rel) x -= mid;
      // Ripple: the raw level minus its 1/3-octave average (in dB), over 1-5 kHz.
      std::vector<double> resid;
      for (int k = firstBin(1000); k <= lastBin(5000); ++k) {
        const double f = k * kBinHz;
        resid.push_back(m.rel[k] - meanOver(m.rel, firstBin(f * std::pow(2.0, -1.0 / 6)),
                                            lastBin(f * std::pow(2.0, 1.0 / 6))));
      }
      double mean = 0, var = 0;
      for (double x : resid) mean += x;
      mean /= resid.size();
      for (double x : resid) var += (x - mean) * (x - mean);
      m.ripple = std::sqrt(var / resid.size());
      m.at7k = m.rel[bin(7000)];
      m.top = meanOver(m.rel, firstBin(8000), lastBin(12000));
    }
    std::printf("cabinet  ripple dB  7 kHz dB  8-12 kHz dB  closest (dB rms)\n");
    for (int c = 0; c < 20; ++c) {
      int near = -1;
      for (int o = 0; o < 20; ++o)
        if (o != c && (near < 0 || rmsApart(v[c], v[o]) < rmsApart(v[c], v[near]))) near = o;
      std::printf("%7d  %9.2f  %8.1f  %11.1f  %2d (%.2f)\n", c, v[c].ripple, v[c].at7k, v[c].top,
                  near, rmsApart(v[c], v[near]));
    }
    return v;
  }();
  return all;
}

TEST(CabinetMeasurement, MikedCabinetsHaveConeRipple) {
  std::vector<double> ripples;
  for (int c = 0; c < 18; ++c) {
    EXPECT_GE(cabinets()[c].ripple, 1.0) << "cabinet " << c;
    ripples.push_back(cabinets()[c].ripple);
  }
  EXPECT_GE(median(ripples), 1.5);
}

TEST(CabinetMeasurement, MikedCabinetsFallAndKeepAFloor) {
  std::vector<double> sevens;
  for (int c = 0; c < 18; ++c) {
    SCOPED_TRACE(testing::Message() << "cabinet " << c);
    EXPECT_LE(cabinets()[c].at7k, -15.0);
    EXPECT_GE(cabinets()[c].at7k, -50.0);
    EXPECT_LE(cabinets()[c].top, -25.0);
    EXPECT_GE(cabinets()[c].top, -65.0);
    sevens.push_back(cabinets()[c].at7k);
  }
  EXPECT_LE(median(sevens), -22.0);
  EXPECT_GE(median(sevens), -40.0);
}

TEST(CabinetMeasurement, EveryPairOfCabinetsSoundsApart) {
  for (int a = 0; a < 20; ++a)
    for (int b = a + 1; b < 20; ++b)
      EXPECT_GE(rmsApart(cabinets()[a], cabinets()[b]), 1.5) << "cabinets " << a << " and " << b;
}

TEST(CabinetMeasurement, RateBanksGiveTheSameTotal) {
  for (int c = 0; c < 20; ++c) {
    double worst = 0, worstHz = 0;
    for (int k = firstBin(100); k <= lastBin(12000); ++k) {
      const double d = std::fabs(cabinets()[c].at44[k] - cabinets()[c].at96[k]);
      if (d > worst) {
        worst = d;
        worstHz = k * kBinHz;
      }
    }
    EXPECT_LE(worst, 2.0) << "cabinet " << c << " at " << worstHz << " Hz";
  }
}

}  // namespace
