#include "engine/CRNIIPreamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <numbers>
#include <thread>
#include <vector>

#include "tests/engine/PreampSheet.h"
#include "tests/support/allocation.h"
#include "tests/support/signals.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A plucked string: a 110 Hz tone with eight decaying harmonics, peak 1 (full scale).
std::vector<double> pluck(double fs, double seconds) {
  const int n = static_cast<int>(fs * seconds);
  std::vector<double> x(n);
  double peak = 0;
  for (int i = 0; i < n; ++i) {
    const double t = i / fs;
    double v = 0;
    for (int k = 1; k <= 8; ++k) v += std::exp(-t * (3 + k)) * std::sin(2 * kPi * 110 * k * t + k) / k;
    x[i] = v;
    peak = std::max(peak, std::abs(v));
  }
  for (double& v : x) v /= peak;
  return x;
}

// The preamplifier's structure rebuilt from its definition: zero-stuffing and a direct
// convolution with the interpolation table, the chain on every oversampled sample, a direct
// convolution with the decimation table, one output per host sample.
std::vector<double> oversampledReference(const std::vector<double>& x, const double* hint,
                                         const double* hdec, int F,
                                         const std::function<double(double)>& chain) {
  std::vector<double> v(x.size() * F, 0.0);
  for (std::size_t n = 0; n < x.size(); ++n) v[n * F] = x[n];
  const std::vector<double> h(hint, hint + 32), g(hdec, hdec + 32);
  std::vector<double> u = crntest::directConvolution(v, h);
  for (double& s : u) s = (chain(s) + 1e-10) - 1e-10;
  const std::vector<double> w = crntest::directConvolution(u, g);
  std::vector<double> y(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) y[n] = w[n * F + F - 1];
  return y;
}

std::unique_ptr<CRNIIPreamp> makePreamp(double fs, int model, double gain = 1) {
  auto p = std::make_unique<CRNIIPreamp>();
  p->SetFs(fs);
  p->SetType(model);
  p->SetGain(gain);
  return p;
}

const double* const kAllTables[8] = {CRNIIPreamp::hint44100, CRNIIPreamp::hint48000,
                                     CRNIIPreamp::hint96000, CRNIIPreamp::hint192000,
                                     CRNIIPreamp::hdec44100, CRNIIPreamp::hdec48000,
                                     CRNIIPreamp::hdec96000, CRNIIPreamp::hdec192000};

}  // namespace

TEST(CRNIIPreamp, TablesAreTheSharedData) {
  EXPECT_EQ(&CRNIIPreamp::hint44100[0], &crn::hint44100[0]);
  EXPECT_EQ(&CRNIIPreamp::hdec192000[0], &crn::hdec192000[0]);
  CRNIIPreamp p;
  EXPECT_EQ(p.hint.load(), crn::hint44100);
  EXPECT_EQ(p.hdec.load(), crn::hdec44100);
}

// Sums, symmetry, the relations between the bands and the -6 dB points of the eight tables.
TEST(CRNIIPreamp, FilterTableProperties) {
  struct Case {
    const double* t;
    double sum, rate, halfGainHz;
  };
  const Case cases[8] = {
      {crn::hint44100, 2, 88200, 8020}, {crn::hint48000, 2, 96000, 8050},
      {crn::hint96000, 1, 96000, 8050}, {crn::hint192000, 1, 192000, 9973},
      {crn::hdec44100, 1, 88200, 10001}, {crn::hdec48000, 1, 96000, 10004},
      {crn::hdec96000, 1, 96000, 10004}, {crn::hdec192000, 1, 192000, 11127}};
  for (const Case& c : cases) {
    double sum = 0, even = 0, odd = 0;
    for (int k = 0; k < 32; ++k) {
      sum += c.t[k];
      (k % 2 ? odd : even) += c.t[k];
      EXPECT_NEAR(c.t[k], c.t[31 - k], 1e-17);
    }
    EXPECT_NEAR(sum, c.sum, 1e-14);
    if (c.sum == 2) {  // each polyphase branch has unity gain
      EXPECT_NEAR(even, 1, 1e-14);
      EXPECT_NEAR(odd, 1, 1e-14);
    }
    // Bisect for the frequency where the gain relative to 0 Hz is one half.
    const std::vector<double> h(c.t, c.t + 32);
    double lo = 0, hi = c.rate / 2;
    for (int i = 0; i < 60; ++i) {
      const double mid = 0.5 * (lo + hi);
      (std::abs(crntest::frequencyResponse(h, mid, c.rate)) / sum > 0.5 ? lo : hi) = mid;
    }
    EXPECT_NEAR(lo, c.halfGainHz, 2) << "table sum " << c.sum << " at " << c.rate;
  }
  for (int k = 0; k < 32; ++k) {
    EXPECT_EQ(crn::hint48000[k], 2 * crn::hint96000[k]);
    EXPECT_EQ(crn::hdec48000[k], crn::hdec96000[k]);
  }
}

TEST(CRNIIPreamp, RateBands) {
  struct Case {
    double fs, baseRate, rate;
    int factor;
    const double *hint, *hdec;
  };
  const Case cases[] = {
      {46049.9, 44100, 88200, 2, crn::hint44100, crn::hdec44100},
      {46050, 48000, 96000, 2, crn::hint48000, crn::hdec48000},
      {72000, 96000, 96000, 1, crn::hint96000, crn::hdec96000},
      {144000, 192000, 192000, 1, crn::hint192000, crn::hdec192000},
      {32000, 44100, 88200, 2, crn::hint44100, crn::hdec44100},
      {88200, 96000, 96000, 1, crn::hint96000, crn::hdec96000},
      {std::nan(""), 44100, 88200, 2, crn::hint44100, crn::hdec44100},
      {-1, 44100, 88200, 2, crn::hint44100, crn::hdec44100},
      {HUGE_VAL, 192000, 192000, 1, crn::hint192000, crn::hdec192000},
  };
  CRNIIPreamp p;
  for (const Case& c : cases) {
    p.SetFs(c.fs);
    EXPECT_EQ(p.baseRate, c.baseRate) << c.fs;
    EXPECT_EQ(p.rate, c.rate) << c.fs;
    EXPECT_EQ(p.factor, c.factor) << c.fs;
    EXPECT_EQ(p.hint.load(), c.hint) << c.fs;
    EXPECT_EQ(p.hdec.load(), c.hdec) << c.fs;
    // Every member is designed for the band's rate.
    for (const Tube* t : {&p.T0, &p.T1, &p.T2, &p.T3}) EXPECT_EQ(t->fs, c.rate) << c.fs;
    EXPECT_EQ(p.GC.fs, c.rate);
    EXPECT_EQ(p.GC2.fs, c.rate);
    EXPECT_EQ(p.GCM2.fs, c.rate);
    EXPECT_EQ(p.FTS.banks.fs, c.rate);
    EXPECT_EQ(p.MBM.banks.fs, c.rate);
    EXPECT_EQ(p.HP3.fs, c.rate);
    EXPECT_EQ(p.LP.fs, c.rate);
  }
}

// Through the empty chain a unit step comes out as a step whose 0.5 point lies exactly midway
// between the 14th and 15th outputs after the one that saw the step (odd symmetry about 14.5) at
// the oversampled rates, and midway between the 30th and 31st at the host-rate bands; it then
// settles to 1 (each interpolation branch has unity gain, the decimation tables sum to 1).
TEST(CRNIIPreamp, StepThroughEmptyChain) {
  struct Case {
    double fs;
    int before;  // last output below 0.5
    int settled1e3;
  };
  for (const Case c : {Case{44100, 14, 22}, Case{48000, 14, 22}, Case{96000, 30, 45},
                       Case{192000, 30, 45}}) {
    auto p = makePreamp(c.fs, 0);
    std::vector<double> y;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p->Output(0.0), 0.0);
    for (int i = 0; i < 200; ++i) y.push_back(p->Output(1.0));
    EXPECT_LT(y[c.before], 0.5) << c.fs;
    EXPECT_GT(y[c.before + 1], 0.5) << c.fs;
    EXPECT_NEAR(y[c.before] + y[c.before + 1], 1.0, 1e-9) << c.fs;
    // Odd symmetry of the whole transition about the 0.5 point.
    for (int k = 0; k <= c.before; ++k)
      EXPECT_NEAR(y[c.before - k] + y[c.before + 1 + k], 1.0, 1e-9) << c.fs << " " << k;
    for (int i = c.settled1e3; i < 200; ++i) EXPECT_NEAR(y[i], 1.0, 1e-3) << c.fs << " " << i;
    EXPECT_GT(std::abs(y[c.settled1e3 - 1] - 1), 1e-3) << c.fs;
    EXPECT_NEAR(y.back(), 1.0, 1e-9) << c.fs;
    // Group delay from the phase of a low sine: 15 host samples when oversampling, 31 without.
    auto q = makePreamp(c.fs, 0);
    const double f = 500;
    const auto r = crntest::sineResponse([&](double v) { return q->Output(v); }, f, c.fs, 2000, 8000);
    const double delay = -r.phase * c.fs / (2 * kPi * f);
    EXPECT_NEAR(delay, c.before == 14 ? 15.0 : 31.0, 1e-3) << c.fs;
    EXPECT_NEAR(r.gain, 1.0, 5e-3) << c.fs;  // passband droop of the two tables
  }
}

// The whole path against a rebuilt one (zero-stuffing, direct convolutions) with a stand-alone
// copy of the chain's stages: model 14 (network x 60) and model 18 (one tube).
TEST(CRNIIPreamp, MatchesDirectOversampling) {
  for (const double fs : {44100.0, 96000.0}) {
    const std::vector<double> x = pluck(fs, 0.05);
    {
      auto p = makePreamp(fs, 14, 0.7);
      GainControl gc;
      gc.SetFs(p->rate);
      gc.SetComponents(100000, 1000000, 2e-8, 517000);
      gc.SetGain(std::pow(0.7, 2.5));
      const auto want = oversampledReference(x, p->hint, p->hdec, p->factor,
                                             [&](double s) { return gc.Output(s) * 60; });
      for (std::size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(p->Output(x[n]), want[n], 1e-9) << n;
    }
    {
      auto p = makePreamp(fs, 18);
      Tube t;
      t.SetFs(p->rate);
      t.SetParameter(6, 0.0);
      t.SetParameter(1, 11666.7);
      t.SetParameter(2, 0.0);
      const auto want = oversampledReference(x, p->hint, p->hdec, p->factor, [&](double s) {
        t.process(&s, 1);
        return s;
      });
      for (std::size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(p->Output(x[n]), want[n], 1e-9) << n;
    }
  }
}

// Every model at every rate band, at minimum and maximum gain, with a full-scale pluck: finite,
// never subnormal, bounded; then silence stays free of subnormals too.
TEST(CRNIIPreamp, EveryModelEveryRate) {
  for (const double fs : {32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
    const std::vector<double> x = pluck(fs, 0.12);
    for (int model = 1; model <= 18; ++model) {
      for (const double gain : {0.0, 1.0}) {
        auto p = makePreamp(fs, model, gain);
        double peak = 0;
        bool ok = true;
        for (double v : x) {
          const double y = p->Output(v);
          ok = ok && std::isfinite(y) && std::fpclassify(y) != FP_SUBNORMAL;
          peak = std::max(peak, std::abs(y));
        }
        for (int i = 0; i < 2000; ++i) {
          const double y = p->Output(0.0);
          ok = ok && std::isfinite(y) && std::fpclassify(y) != FP_SUBNORMAL;
        }
        EXPECT_TRUE(ok) << "model " << model << " fs " << fs << " gain " << gain;
        // A tube's output lies within 1 + |bias|; models 7 and 14 scale a network by 5 and 60.
        EXPECT_LT(peak, model == 14 ? 45.0 : model == 7 ? 6.0 : 2.5)
            << "model " << model << " fs " << fs << " gain " << gain;
        if (gain == 1 && model != 14) {
          EXPECT_GT(peak, 0.05) << "model " << model << " fs " << fs;
        }
      }
    }
  }
}

// A change of model while playing: the chain switches at once, the stages' new settings fade in.
// The largest sample-to-sample step around each change stays within the range of the steps the
// two models make in steady playing.
TEST(CRNIIPreamp, ModelChangeWhilePlaying) {
  const double fs = 44100;
  const std::vector<double> x = pluck(fs, 0.25);
  const int at = 3000;
  // Steady largest step of each model over the same signal.
  std::vector<double> steady(19, 0.0);
  for (int m = 1; m <= 18; ++m) {
    auto p = makePreamp(fs, m);
    std::vector<double> y;
    for (double v : x) y.push_back(p->Output(v));
    steady[m] = crntest::maxStep(std::vector<double>(y.begin() + 2000, y.end()));
  }
  const int pairs[][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 10}, {9, 11}, {10, 12},
                          {12, 13}, {13, 15}, {15, 16}, {16, 17}, {17, 18}, {18, 1}, {9, 1}};
  for (const auto& pr : pairs) {
    auto p = makePreamp(fs, pr[0]);
    std::vector<double> y;
    for (int n = 0; n < static_cast<int>(x.size()); ++n) {
      if (n == at) p->SetType(pr[1]);
      y.push_back(p->Output(x[n]));
    }
    const double around = crntest::maxStep(std::vector<double>(y.begin() + at - 50, y.begin() + at + 2000));
    EXPECT_LT(around, 1.5 * std::max(steady[pr[0]], steady[pr[1]]))
        << pr[0] << " -> " << pr[1] << " steady " << steady[pr[0]] << " " << steady[pr[1]];
  }
}

TEST(CRNIIPreamp, SettingsReachTheirStages) {
  CRNIIPreamp p;
  p.SetType(9);
  EXPECT_EQ(p.T0.GetParameter(1), 53.1);
  EXPECT_EQ(p.T0.GetParameter(2), 0.0);
  EXPECT_EQ(p.T0.GetParameter(7), -7.8);
  EXPECT_EQ(p.T0.GetParameter(8), 120);
  EXPECT_EQ(p.T2.GetParameter(1), 37.1);
  EXPECT_EQ(p.GCM1.R1, 100000);
  EXPECT_EQ(p.GCM2.gain, 1);
  p.SetType(1);
  EXPECT_EQ(p.T0.GetParameter(1), 53.7);
  EXPECT_EQ(p.T0.GetParameter(2), 1.0);
  EXPECT_EQ(p.T0.GetParameter(5), -0.31625);
  EXPECT_EQ(p.GC.R1, 100000);
  EXPECT_EQ(p.GC.C, 2e-8);

  p.SetType(3);
  EXPECT_EQ(p.T1.GetParameter(6), 0.0);
  EXPECT_EQ(p.T1.GetParameter(1), 29.54);
  p.SetType(4);
  EXPECT_EQ(p.T1.GetParameter(6), 1.0);
  EXPECT_EQ(p.T1.GetParameter(7), -5.09);
  EXPECT_EQ(p.T1.GetParameter(8), 4.82);
  EXPECT_EQ(p.PC1.C, 5e-10);

  p.SetType(17);
  EXPECT_EQ(p.T0.GetParameter(1), 11666.7);
  EXPECT_EQ(p.T0.GetParameter(2), 0.0);
  EXPECT_EQ(p.T1.GetParameter(5), -0.0617);
  p.SetType(16);
  EXPECT_EQ(p.LP.fc, 2800);
  EXPECT_EQ(p.GCS.Rs, 470000);
  EXPECT_EQ(p.T3.GetParameter(8), 88.4);

  for (const auto& [x, model] : {std::pair{0.0, 1}, {0.5, 4}, {1.0, 6}}) {
    p.SetType(x);
    EXPECT_EQ(p.type, model) << x;
  }

  p.SetGain(0.5);
  for (double g : {p.GC.gain.load(), p.PC1.gain.load(), p.GPC.gain.load(), p.GCS.gain.load(),
                   p.GCB.gain.load(), p.GCM1.gain.load(), p.GC2.gain.load()}) {
    EXPECT_DOUBLE_EQ(g, 0.1767766952966369);
  }
  EXPECT_EQ(p.PC2.gain, 0.5);
  EXPECT_EQ(p.GCM2.gain, 1);
}

// Model 14 touches only GC; a number outside 1..18 touches nothing; re-selecting a model
// changes no tube.
TEST(CRNIIPreamp, SetTypeTouchesOnlyItsStages) {
  auto p = makePreamp(44100, 0);
  // Let every stage take its construction-time change.
  for (int m = 1; m <= 18; ++m) {
    p->SetType(m);
    for (int i = 0; i < 3000; ++i) p->Output(0.0);
  }
  auto settleAll = [&] {
    for (int m = 1; m <= 18; ++m) {
      p->type = m;
      for (int i = 0; i < 3000; ++i) p->Output(0.0);
    }
  };
  settleAll();
  auto tubesPending = [&] {
    return p->T0.changed.pending() || p->T1.changed.pending() || p->T2.changed.pending() ||
           p->T3.changed.pending();
  };
  for (int bad : {0, 19, -4}) {
    p->SetType(bad);
    EXPECT_EQ(p->type, bad);
    // No stage runs: their histories stand still.
    const double v = p->T0.V[p->T0.activeBank], g = p->GC.y1[p->GC.bank.active];
    for (int i = 0; i < 100; ++i) p->Output(std::sin(0.1 * i));
    EXPECT_EQ(p->T0.V[p->T0.activeBank], v);
    EXPECT_EQ(p->GC.y1[p->GC.bank.active], g);
    EXPECT_FALSE(tubesPending());
    EXPECT_FALSE(p->GC.bank.changed.pending());
    EXPECT_FALSE(p->PC2.bank.changed.pending());
    EXPECT_FALSE(p->GCM2.bank.changed.pending());
  }
  p->SetType(14);
  EXPECT_FALSE(tubesPending());
  EXPECT_TRUE(p->GC.bank.changed.pending());
  for (const crn::GainControlSwitch* b :
       {&p->PC1.bank, &p->GPC.bank, &p->PC2.bank, &p->GCB.bank, &p->GCS.bank, &p->GCM1.bank,
        &p->GCM2.bank, &p->GC2.bank}) {
    EXPECT_FALSE(b->changed.pending());
  }
  settleAll();
  p->SetType(5);
  EXPECT_TRUE(tubesPending());
  settleAll();
  p->SetType(5);
  EXPECT_FALSE(tubesPending());
  EXPECT_TRUE(p->GPC.bank.changed.pending());
  EXPECT_TRUE(p->PC2.bank.changed.pending());
}

// Out-of-range and NaN knobs, rates and model numbers never give NaN.
TEST(CRNIIPreamp, BadInputNeverGivesNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> x = pluck(44100, 0.05);
  for (const double bad : {nan, -1.0, -1e300, 2.0, 1e300, HUGE_VAL, -HUGE_VAL}) {
    for (int model : {1, 2, 5, 9, 13, 14, 15, 16}) {
      auto p = makePreamp(44100, model);
      p->SetGain(bad);
      p->SetBass(bad);
      p->SetMids(bad);
      p->SetTreble(bad);
      p->SetFs(bad);
      bool ok = true;
      for (double v : x) ok = ok && std::isfinite(p->Output(v));
      p->SetType(bad);
      for (double v : x) ok = ok && std::isfinite(p->Output(v));
      EXPECT_TRUE(ok) << "value " << bad << " model " << model;
    }
  }
}

// Settings and rates change on another thread while audio runs (run under the tsan preset).
TEST(CRNIIPreamp, SettersWhileAudioRuns) {
  auto p = makePreamp(44100, 1);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; !stop; ++i) {
      p->SetType(1 + i % 18);
      p->SetGain((i % 11) / 10.0);
      p->SetBass((i % 7) / 6.0);
      p->SetMids((i % 5) / 4.0);
      p->SetTreble((i % 3) / 2.0);
      if (i % 50 == 0) p->SetFs(i % 100 ? 48000 : 44100);
    }
  });
  bool ok = true;
  for (int i = 0; i < 40000; ++i) ok = ok && std::isfinite(p->Output(std::sin(0.03 * i)));
  double block[37];  // and the block form, whose stages settle once per stretch
  for (int i = 0; i < 40000; i += 37) {
    for (int j = 0; j < 37; ++j) block[j] = std::sin(0.03 * (i + j));
    p->process(block, block, 37);
    for (double v : block) ok = ok && std::isfinite(v);
  }
  stop = true;
  setter.join();
  EXPECT_TRUE(ok);
}

TEST(CRNIIPreamp, AudioPathAllocatesNothing) {
  auto p = makePreamp(44100, 1);
  crntest::AllocationScope scope;
  double acc = 0;
  for (int m = 1; m <= 19; ++m) {
    p->SetType(m);
    for (int i = 0; i < 500; ++i) acc += p->Output(std::sin(0.05 * i));
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_TRUE(std::isfinite(acc));
}

// Level of the non-harmonic (aliased) components relative to the fundamental, for full-scale
// sines at maximum gain. The output is periodic with 441 samples at 44100 Hz for both
// frequencies, so its spectrum lies on multiples of 100 Hz; the bins of a 4410-sample window at
// those frequencies hold all of it.
TEST(CRNIIPreamp, AliasingReport) {
  const double fs = 44100;
  const int N = 4410;
  for (int model : {0, 1, 9, 18}) {  // the empty chain checks the method's floor
    for (const double f : {1000.0, 5000.0}) {
      auto p = makePreamp(fs, model, 1.0);
      const double w = 2 * kPi * f / fs;
      int n = 0;
      for (; n < 44100; ++n) p->Output(std::sin(w * n));
      std::vector<double> y(N);
      for (int i = 0; i < N; ++i, ++n) y[i] = p->Output(std::sin(w * n));
      std::vector<std::complex<double>> cis(N);
      for (int i = 0; i < N; ++i) cis[i] = std::polar(1.0, -2 * kPi * i / N);
      double fundamental = 0, harmonics = 0, other = 0;
      for (int bin = 10; bin <= N / 2; bin += 10) {  // 100 Hz steps; 0 Hz excluded
        std::complex<double> X = 0;
        for (int i = 0; i < N; ++i) X += y[i] * cis[(static_cast<long>(bin) * i) % N];
        const double e = std::norm(X);
        const double hz = bin * fs / N;
        const double ratio = hz / f;
        if (std::abs(ratio - 1) < 1e-9) {
          fundamental = e;
        } else if (std::abs(ratio - std::round(ratio)) < 1e-9) {
          harmonics += e;
        } else {
          other += e;
        }
      }
      const double db = 10 * std::log10(other / fundamental);
      std::printf("aliasing: model %d, %g Hz: non-harmonic %.1f dB re fundamental "
                  "(harmonics %.1f dB)\n",
                  model, f, db, 10 * std::log10(harmonics / fundamental));
      RecordProperty("alias_model" + std::to_string(model) + "_" +
                         std::to_string(static_cast<int>(f)),
                     std::to_string(db));
      if (model == 0) {
        EXPECT_LT(db, -200);
      } else {
        EXPECT_TRUE(std::isfinite(db));
      }
      EXPECT_GT(fundamental, 0);
    }
  }
}

namespace {

std::vector<std::string> listItems(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, sep)) {
    const auto a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
    if (a != std::string::npos) out.push_back(item.substr(a, b - a + 1));
  }
  return out;
}

// Stand-alone stages under the preamplifier's names, set up from the voicing sheet alone: the
// tubes' and filters' start values, then the model's rows, the gain knob's pot positions and
// the tone knobs; run in the order of the model's chain.
struct SheetChain {
  Tube T[4];
  GainControl GC, GC2;
  GainControlPotCap PC1, PC2;
  GainControlGroundedPotCap GPC;
  GainControlBoogie GCB;
  GainControlSoldano GCS;
  GainControlMarshall GCM1, GCM2;
  HighPass HP1, HP2, HP3;
  LowPass LP;
  FenderToneStack FTS;
  MatchlessBassMidsStack MBM;
  std::vector<std::string> chain;

  SheetChain(int model, double rate, double gain, double bass, double mids, double treble) {
    for (Tube& t : T) {
      t.SetFs(rate);
      t.SetParameter(0, 1);
      t.SetParameter(3, 0.9);
      t.SetParameter(5, 0);
      t.SetParameter(4, 0);
    }
    auto eachStage = [&](auto&& f) {
      f(GC), f(GC2), f(PC1), f(PC2), f(GPC), f(GCB), f(GCS), f(GCM1), f(GCM2);
      f(HP1), f(HP2), f(HP3), f(LP), f(FTS), f(MBM);
    };
    eachStage([&](auto& stage) { stage.SetFs(rate); });
    HP1.SetFc(55);
    HP2.SetFc(55);
    LP.SetFc(1600);
    HP3.SetFc(500);
    // The gain knob's pot positions; PC2 and GCM2 take theirs from the rows.
    const double pot = std::pow(gain, 2.5);
    GC.SetGain(pot);
    GC2.SetGain(pot);
    PC1.SetGain(pot);
    GPC.SetGain(pot);
    GCB.SetGain(pot);
    GCS.SetGain(pot);
    GCM1.SetGain(pot);
    FTS.SetBass(bass);
    FTS.SetMids(mids);
    FTS.SetTreble(treble);
    MBM.SetBass(bass);
    MBM.SetMids(mids);
    for (const crntest::SettingRow& row : crntest::kSettings)
      if (row.model == model) apply(row.stage, row.settings);
    for (const crntest::ChainRow& c : crntest::kChains)
      if (c.model == model) chain = listItems(c.chain, ',');
  }

  void apply(const std::string& stage, const std::string& settings) {
    for (const std::string& piece : listItems(settings, ';')) {
      std::istringstream in(piece);
      std::string word, text;
      in >> word;
      if (stage[0] == 'T') {
        Tube& t = T[stage[1] - '0'];
        if (word == "feedback" || word == "invert") {
          in >> text;
          t.SetParameter(word == "feedback" ? 6 : 2, text == "on" ? 1.0 : 0.0);
        } else {
          double v;
          in >> v;
          t.SetParameter(word == "bias" ? 5 : word == "gain" ? 1 : word == "level" ? 7 : 8, v);
        }
      } else if (word == "corner") {
        double hz;
        in >> hz;
        if (stage == "LP") LP.SetFc(hz);
        if (stage == "HP1") HP1.SetFc(hz);
        if (stage == "HP2") HP2.SetFc(hz);
        if (stage == "HP3") HP3.SetFc(hz);
      } else if (word == "pot") {
        double v;
        in >> text >> v;
        if (stage == "PC2") PC2.SetGain(v);
        if (stage == "GCM2") GCM2.SetGain(v);
      } else {
        std::vector<double> c;  // the components in the order written: the setter's order
        for (const std::string& part : listItems(piece, ',')) {
          std::istringstream p(part);
          double v;
          p >> text >> v;
          c.push_back(v);
        }
        if (stage == "GC") GC.SetComponents(c[0], c[1], c[2], c[3]);
        if (stage == "GC2") GC2.SetComponents(c[0], c[1], c[2], c[3]);
        if (stage == "PC1") PC1.SetComponents(c[0], c[1], c[2], c[3], c[4]);
        if (stage == "PC2") PC2.SetComponents(c[0], c[1], c[2], c[3], c[4]);
        if (stage == "GPC") GPC.SetComponents(c[0], c[1], c[2], c[3], c[4]);
        if (stage == "GCS") GCS.SetComponents(c[0], c[1], c[2], c[3], c[4], c[5]);
        if (stage == "GCB") GCB.SetComponents(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        if (stage == "GCM1") GCM1.SetComponents(c[0], c[1], c[2], c[3], c[4], c[5], c[6]);
        if (stage == "GCM2") GCM2.SetComponents(c[0], c[1], c[2], c[3], c[4], c[5], c[6]);
      }
    }
  }

  double operator()(double s) {
    for (const std::string& step : chain) {
      if (step[0] == 'x') s *= std::stod(step.substr(1));
      else if (step[0] == 'T' && step.size() == 2) T[step[1] - '0'].process(&s, 1);
      else if (step == "FTS") FTS.process(&s, 1);
      else if (step == "MBM") MBM.process(&s, 1);
      else if (step == "GC") s = GC.Output(s);
      else if (step == "GC2") s = GC2.Output(s);
      else if (step == "PC1") s = PC1.Output(s);
      else if (step == "PC2") s = PC2.Output(s);
      else if (step == "GPC") s = GPC.Output(s);
      else if (step == "GCB") s = GCB.Output(s);
      else if (step == "GCS") s = GCS.Output(s);
      else if (step == "GCM1") s = GCM1.Output(s);
      else if (step == "GCM2") s = GCM2.Output(s);
      else if (step == "HP1") s = HP1.Output(s);
      else if (step == "HP2") s = HP2.Output(s);
      else if (step == "HP3") s = HP3.Output(s);
      else if (step == "LP") s = LP.Output(s);
      else ADD_FAILURE() << "unknown stage " << step;
    }
    return s;
  }
};

}  // namespace

// Every model's chain, against the sheet's chain of stand-alone stages set up from the sheet,
// oversampled by zero-stuffing and direct convolution: at a guitar's level after the engine's
// input scaling and driven ten times harder, with the tone knobs away from their middles. The
// first 40 ms (the crossfades from the stages' start values) are not compared.
TEST(CRNIIPreamp, EveryModelRunsItsSheetChain) {
  for (const double fs : {44100.0, 96000.0}) {
    const std::vector<double> x = pluck(fs, 0.15);
    for (int m = 1; m <= 18; ++m) {
      for (const double level : {0.03, 0.3}) {
        auto p = makePreamp(fs, m, 0.6);
        p->SetBass(0.3);
        p->SetMids(0.8);
        p->SetTreble(0.4);
        SheetChain sheet(m, p->rate, 0.6, 0.3, 0.8, 0.4);
        std::vector<double> in(x.size());
        for (std::size_t n = 0; n < x.size(); ++n) in[n] = level * x[n];
        const auto want = oversampledReference(in, p->hint, p->hdec, p->factor, std::ref(sheet));
        double err = 0, peak = 0;
        for (std::size_t n = 0; n < in.size(); ++n) {
          const double y = p->Output(in[n]);
          if (n < 0.04 * fs) continue;
          err = std::max(err, std::abs(y - want[n]));
          peak = std::max(peak, std::abs(want[n]));
        }
        EXPECT_GT(peak, 1e-3) << "model " << m << " at " << fs << ", level " << level;
        EXPECT_LT(err, 1e-9 * peak) << "model " << m << " at " << fs << ", level " << level;
      }
    }
  }
}
