#include "dsp/StereoSample.h"

#include <cmath>
#include <limits>

#include "platform/ranrotw/randomc.h"

double limitrange(double x, double lo, double hi) {
  const double c = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
  return lo + c * (hi - lo);
}

double range(double x, double lo, double hi) { return lo + (hi - lo) * x; }

double irange(double y, double lo, double hi) { return (y - lo) / (hi - lo); }

double fromDb(double dB) { return std::pow(10.0, dB / 20.0); }

double toDb(double g) { return 20.0 * std::log10(g); }

int position(double x, int n) {
  const double f = std::floor((n - 1) * x + 0.5);
  // NaN and values beyond the int range have no defined conversion: NaN decodes as 0 (below
  // every position), huge values are held at +-2^30 positions.
  constexpr double kLimit = 1073741824.0;
  if (std::isnan(f)) return 0;
  return static_cast<int>(std::fmax(-kLimit, std::fmin(kLimit, f))) + 1;
}

double iposition(double p, int n) { return (p - 1.0) / (n - 1); }

double rangeLog(double x, double lo, double hi) {
  const double a = std::log10(lo);
  return std::pow(10.0, a + (std::log10(hi) - a) * x);
}

double rangeDb(double x, double loDb, double hiDb) {
  return std::pow(10.0, (loDb + (hiDb - loDb) * x) / 20.0);
}

double irangeLog(double y, double lo, double hi) {
  const double a = std::log10(lo);
  return (std::log10(y) - a) / (std::log10(hi) - a);
}

double irangeDb(double g, double loDb, double hiDb) {
  return (20.0 * std::log10(g) - loDb) / (hiDb - loDb);
}

WhiteNoise::WhiteNoise() : amplitude(1.0), generator(new TRanrotWGenerator(1)) {}

WhiteNoise::~WhiteNoise() { delete generator; }

// Random keeps the top `digits` bits b of the raw word and returns r = b 2^-digits exactly. Then
// r - 0.5 = (b - 2^(digits-1)) 2^-digits and 2 (r - 0.5) = d 2^-(digits-1) with the integer
// d = b - 2^(digits-1), |d| <= 2^(digits-1): all exact in extended precision, so the old
// expression rounds the real value d 2^-(digits-1) to double once, to nearest. Converting d to
// double rounds the same value to nearest once, and the power of two scales it exactly (no
// result comes near the subnormal range).
double crn::unitNoise(std::uint64_t raw) {
  constexpr int digits = std::numeric_limits<long double>::digits < 64
                             ? std::numeric_limits<long double>::digits
                             : 64;
  constexpr std::uint64_t half = std::uint64_t{1} << (digits - 1);
  constexpr double scale = 1.0 / static_cast<double>(half);
  const std::uint64_t b = raw >> (64 - digits);
  const auto d = static_cast<std::int64_t>(b - half);  // b - 2^(digits-1), two's complement
  return static_cast<double>(d) * scale;
}

double WhiteNoise::Output() {
  // The amplitude is 1 for every caller; any other value takes the extended-precision form.
  if (amplitude == 1.0) return crn::unitNoise(generator->BRandom());
  const long double r = generator->Random();
  return static_cast<double>(static_cast<long double>(amplitude) * 2.0L * (r - 0.5L));
}

void WhiteNoise::process(double* out, int n) {
  if (amplitude != 1.0) {
    for (int i = 0; i < n; ++i) out[i] = Output();
    return;
  }
  constexpr int kWords = 64;
  std::uint64_t raw[kWords];
  for (int at = 0; at < n; at += kWords) {
    const int m = n - at < kWords ? n - at : kWords;
    generator->BRandom(raw, m);
    for (int i = 0; i < m; ++i) out[at + i] = crn::unitNoise(raw[i]);
  }
}
