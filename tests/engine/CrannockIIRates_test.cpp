// The engine at the ends of the rates it takes (8 kHz to 384 kHz): what its stores sized for
// 192 kHz do above it, and what the cabinet table's corners above half the rate do below 22 kHz.
#include "engine/CrannockII.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// Normalised value that selects position p of n.
double pos(int p, int n) { return static_cast<double>(p - 1) / (n - 1); }

// A plucked tone re-plucked every 0.3 s: harmonics of 110 Hz below 0.45 fs, the upper ones
// decaying faster.
double pluck(std::size_t n, double fs) {
  const double t = std::fmod(n / fs, 0.3);
  double s = 0;
  for (int k = 1; k <= 12 && 110.0 * k < 0.45 * fs; ++k)
    s += std::exp(-(2.0 + 1.5 * k) * t) * std::sin(2 * std::numbers::pi * 110.0 * k * t) / k;
  return 0.5 * s;
}

// Runs x through e in host blocks of 256; returns the left output.
std::vector<double> render(CrannockII& e, const std::vector<double>& x) {
  std::vector<double> l(x.size()), r(x.size());
  for (std::size_t at = 0; at < x.size(); at += 256) {
    const int m = static_cast<int>(std::min<std::size_t>(256, x.size() - at));
    e.process(&x[at], &l[at], &r[at], m);
  }
  return l;
}

// First index from `from` on where |y| reaches `share` of its largest value over [from, to).
std::size_t onset(const std::vector<double>& y, std::size_t from, std::size_t to, double share) {
  double peak = 0;
  for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(y[i]));
  for (std::size_t i = from; i < to; ++i)
    if (std::abs(y[i]) >= share * peak) return i;
  return to;
}

}  // namespace

// The echo at its longest Time (0.875 s). At 192 kHz its repeat comes floor(0.875 fs) + 1
// samples after the sound; above 262142 Hz the rings (2^18 samples) hold less, and the repeat
// comes at the longest they hold, 262143 samples, instead of from a wrapped read (0.193 s at
// 384 kHz, 0.132 s at 352.8 kHz). Measured as the lag between the onset of the direct sound of
// a click (an engine with the echo off) and the onset of what the echo adds to it.
TEST(CrannockIIRates, EchoAtTheLongestTimeRepeatsAtTheLongestItsRingsHold) {
  struct Case {
    double fs;
    double repeat;  // samples after the sound
  };
  const Case cases[] = {{192000.0, 168001.0}, {352800.0, 262143.0}, {384000.0, 262143.0}};
  for (const Case& c : cases) {
    // 3 s for the delay's glide from its 44.1 kHz start to settle, then the click.
    const std::size_t click = static_cast<std::size_t>(3.0 * c.fs);
    std::vector<double> x(click + static_cast<std::size_t>(0.95 * c.fs), 0.0);
    x[click] = 0.5;
    std::vector<double> y[2];
    for (int echo = 0; echo < 2; ++echo) {
      auto e = std::make_unique<CrannockII>();
      e->SetFs(static_cast<float>(c.fs));
      e->SetParameter(kParamMod, 0.5);                // no tremolo
      e->SetParameter(kParamDelay, echo ? 1.0 : 0.5);  // echo on or off, no reverb
      e->SetParameter(kParamTime, 1.0);
      e->SetParameter(kParamLevel, 1.0);
      y[echo] = render(*e, x);
      if (echo) {
        EXPECT_FALSE(e->echo.smoothing) << c.fs;
      }
    }
    std::vector<double> added(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) added[i] = y[1][i] - y[0][i];
    const double direct = onset(y[0], click, click + static_cast<std::size_t>(0.1 * c.fs), 0.01);
    const double repeat = onset(added, click, x.size(), 0.01);
    EXPECT_NEAR(repeat - direct, c.repeat, 0.0001 * c.fs) << c.fs;
  }
}

// At 8, 11.025 and 16 kHz some cabinets' filter corners lie at or above half the rate. Each
// cabinet sounds the same whichever cabinet it was chosen from: two engines fed the same input,
// one coming from the first cabinet and one from the last, agree to 1e-8 of their peak once the
// filters' 31 ms crossfade, the 1024-tap convolution's memory of the old input and the ringing
// of a corner just below half the rate (poles near the unit circle there, tens of ms) have
// passed; a corner left over from the previous cabinet differs by percents. Reverb and echo
// off, so nothing else remembers the old cabinet.
TEST(CrannockIIRates, LowRateCabinetsDependOnlyOnTheCabinetAndTheRate) {
  for (double fs : {8000.0, 11025.0, 16000.0}) {
    const std::size_t change = static_cast<std::size_t>(0.1 * fs);
    const std::size_t from = change + static_cast<std::size_t>(1.0 * fs);
    const std::size_t to = from + static_cast<std::size_t>(0.2 * fs);
    std::vector<double> x(to);
    for (std::size_t n = 0; n < to; ++n) x[n] = pluck(n, fs);
    for (int p = 3; p <= 22; ++p) {
      const int origins[2] = {p == 3 ? 4 : 3, p == 22 ? 21 : 22};
      std::vector<double> y[2];
      for (int k = 0; k < 2; ++k) {
        auto e = std::make_unique<CrannockII>();
        e->SetFs(static_cast<float>(fs));
        e->SetParameter(kParamMod, 0.5);
        e->SetParameter(kParamDelay, 0.5);
        e->SetParameter(kParamCabinet, pos(origins[k], 22));
        std::vector<double> l(to), r(to);
        e->process(x.data(), l.data(), r.data(), static_cast<int>(change));
        e->SetParameter(kParamCabinet, pos(p, 22));
        e->process(&x[change], &l[change], &r[change], static_cast<int>(to - change));
        y[k] = l;
      }
      double peak = 0, diff = 0;
      for (std::size_t i = from; i < to; ++i) {
        peak = std::max(peak, std::abs(y[0][i]));
        diff = std::max(diff, std::abs(y[0][i] - y[1][i]));
      }
      EXPECT_GT(peak, 1e-3) << fs << " Hz, position " << p;
      EXPECT_LE(diff, 1e-8 * peak) << fs << " Hz, position " << p << " from " << origins[0]
                                   << " and from " << origins[1];
    }
  }
}
