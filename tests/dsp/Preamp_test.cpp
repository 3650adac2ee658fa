#include "dsp/Preamp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/Arithmetic.h"
#include "tests/support/allocation.h"
#include "tests/support/signals.h"

namespace {

std::vector<double> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::vector<double> x(n);
  for (double& v : x) v = u(rng);
  return x;
}

// The oversampling by reference: the input with factor - 1 zeros after every sample, convolved
// with the interpolation table, through `chain` sample by sample, convolved with the decimation
// table and read at the last phase of every host sample.
template <class Chain>
std::vector<double> throughTheFilters(const std::vector<double>& x, const double* hint, const double* hdec,
                                      int factor, Chain&& chain) {
  std::vector<double> stuffed(x.size() * factor, 0.0);
  for (std::size_t n = 0; n < x.size(); ++n) stuffed[n * factor] = x[n];
  std::vector<double> u = crntest::directConvolution(stuffed, std::vector<double>(hint, hint + 32));
  for (double& v : u) v = chain(v);
  const std::vector<double> c = crntest::directConvolution(u, std::vector<double>(hdec, hdec + 32));
  std::vector<double> y(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) y[n] = c[n * factor + factor - 1];
  return y;
}

}  // namespace

TEST(Preamp, WithoutACircuitTheFiltersAlonePass) {
  Preamp p;
  p.SetType(0);
  const auto h = crntest::impulseResponse([&p](double x) { return p.Output(x); }, 64);
  std::size_t peak = 0;
  for (std::size_t n = 0; n < h.size(); ++n)
    if (std::abs(h[n]) > std::abs(h[peak])) peak = n;
  EXPECT_EQ(peak, 15u);
  EXPECT_NEAR(h[15], 0.3239088, 5e-8);

  const struct {
    double fs;
    const double *hint, *hdec;
    int factor;
  } bands[] = {{44100, Preamp::hint44100, Preamp::hdec44100, 2},
               {48000, Preamp::hint48000, Preamp::hdec48000, 2},
               {96000, Preamp::hint96000, Preamp::hdec96000, 1},
               {192000, Preamp::hint192000, Preamp::hdec192000, 1}};
  for (const auto& b : bands) {
    Preamp q;
    q.SetFs(b.fs);
    q.SetType(11);
    double y = 0;
    for (int n = 0; n < 100; ++n) y = q.Output(1.0);
    EXPECT_NEAR(y, 1.0, 1e-12) << b.fs;

    Preamp r;
    r.SetFs(b.fs);
    r.SetType(0);
    const auto x = noise(300, 3);
    const auto want = throughTheFilters(x, b.hint, b.hdec, b.factor, [](double v) { return v; });
    for (std::size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(r.Output(x[n]), want[n], 1e-12) << b.fs << " " << n;
  }
}

// Type 9 has no memory but the filters': its chain is two static curves, rebuilt here from the
// stage class itself.
TEST(Preamp, StaticCircuitThroughTheFilters) {
  for (double fs : {44100.0, 96000.0}) {
    Preamp p;
    p.SetFs(fs);
    p.SetType(9);
    GainStage a, b;
    for (GainStage* s : {&a, &b}) s->SetClipping(0.9);
    a.SetGain(11666.7);
    b.SetGain(-39.255);
    b.SetOffset(-0.0617);
    const auto x = noise(400, 5);
    std::vector<double> scaled(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) scaled[n] = 1e-4 * x[n];
    const bool over = fs < 72000;
    const auto want = throughTheFilters(scaled, over ? Preamp::hint44100 : Preamp::hint96000,
                                        over ? Preamp::hdec44100 : Preamp::hdec96000, over ? 2 : 1,
                                        [&](double v) { return b.StaticOutput(a.StaticOutput(v) * 0.0168); });
    for (std::size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(p.Output(scaled[n]), want[n], 1e-12) << fs << " " << n;
  }
}

TEST(Preamp, RateBands) {
  const struct {
    double fs, base;
    int factor;
  } rows[] = {{44100, 44100, 2},  {32000, 44100, 2},   {46049.9, 44100, 2}, {46050, 48000, 2},
              {48000, 48000, 2},  {71999, 48000, 2},   {72000, 96000, 1},   {88200, 96000, 1},
              {96000, 96000, 1},  {143999, 96000, 1},  {144000, 192000, 1}, {192000, 192000, 1},
              {0, 44100, 2},      {std::nan(""), 44100, 2}};
  for (const auto& r : rows) {
    Preamp p;
    p.SetFs(r.fs);
    EXPECT_EQ(p.baseRate, r.base) << r.fs;
    EXPECT_EQ(p.factor, r.factor) << r.fs;
    EXPECT_EQ(p.rate, r.base * r.factor) << r.fs;
    p.Output(0.0);
    // Every member is told the nominal rate.
    EXPECT_EQ(p.T0.fs, r.base * r.factor) << r.fs;
    EXPECT_EQ(p.T6.fs, r.base * r.factor) << r.fs;
    EXPECT_EQ(p.GC.fs, r.base * r.factor) << r.fs;
    EXPECT_EQ(p.HP3.fs, r.base * r.factor) << r.fs;
  }
}

TEST(Preamp, TypeAndBoostSelectors) {
  const struct {
    double x;
    int type;
  } types[] = {{0.0, 1}, {0.09, 1}, {0.1, 2}, {0.5, 4}, {0.89, 5}, {1.0, 6}, {1.7, 6}, {1e300, 6}, {-2.0, 1}, {std::nan(""), 1}};
  for (const auto& t : types) {
    Preamp p;
    p.SetType(t.x);
    EXPECT_EQ(p.type, t.type) << t.x;
  }
  for (double x = -1; x <= 3; x += 0.01) {
    Preamp p;
    p.SetType(x);
    ASSERT_GE(p.type, 1);
    ASSERT_LE(p.type, 6);
  }
  const struct {
    double x;
    int boost;
  } boosts[] = {{0.4, 1}, {0.0, 1}, {-5, 1}, {0.5, 0}, {0.7, 0}, {std::nan(""), 0}};
  for (const auto& b : boosts) {
    Preamp p;
    p.SetBoost(b.x);
    EXPECT_EQ(p.boost, b.boost) << b.x;
  }
}

TEST(Preamp, TypeSettingsAccumulate) {
  Preamp p;
  p.SetType(3);
  p.SetType(10);
  p.Output(0.0);
  EXPECT_EQ(p.T0.curve.bias, -0.12154);
  EXPECT_EQ(p.T1.curve.bias, -0.12154);
  EXPECT_EQ(p.T0.gain, 53.1);
  EXPECT_EQ(p.T0.sign, 1.0);
  EXPECT_EQ(p.T0.lowGain, -7.8);
  EXPECT_EQ(p.T0.frequency, 120.0);
  EXPECT_EQ(p.T1.lowGain, 0.0);
  EXPECT_EQ(p.T2.frequency, 80.0);

  Preamp q;
  q.SetType(8);
  q.Output(0.0);
  EXPECT_EQ(q.T4.gain, 65.125);
  EXPECT_EQ(q.T4.sign, -1.0);
  EXPECT_EQ(q.T4.curve.bias, 0.011432);
  EXPECT_EQ(q.T4.lowGain, -3.75);
  EXPECT_EQ(q.T4.frequency, 88.4);
  EXPECT_EQ(q.T2.gain, 2.381);
  EXPECT_EQ(q.T2.lowGain, -12.0);  // not listed: the constructor's value
  EXPECT_EQ(q.LP.fc, 2800.0);
  for (const GainStage* s : {&q.T0, &q.T1, &q.T2, &q.T3, &q.T4, &q.T5, &q.T6}) {
    EXPECT_EQ(s->curve.clipping, 0.9);
    EXPECT_EQ(s->curve.symmetry, 0.0);
  }
}

TEST(Preamp, GainGoesToTheSevenNetworks) {
  Preamp p;
  p.SetGain(1.0);
  for (double g : {p.GC.gain.load(), p.PC1.gain.load(), p.GPC.gain.load(), p.GCS.gain.load(),
                   p.GCB.gain.load(), p.GCM1.gain.load(), p.GC2.gain.load()})
    EXPECT_EQ(g, 1.0);
  EXPECT_EQ(p.PC2.gain, 0.5);
  EXPECT_EQ(p.GCM2.gain, 1.0);
  p.SetGain(0.5);
  EXPECT_NEAR(p.GC.gain, std::pow(0.5, 2.5), 1e-15);
  // Once the networks have taken every change, the same gain again marks none of them.
  p.SetGain(1.0);
  for (int n = 0; n < 20000; ++n) {
    p.GC.Output(0.0); p.PC1.Output(0.0); p.GPC.Output(0.0); p.GCS.Output(0.0);
    p.GCB.Output(0.0); p.GCM1.Output(0.0); p.GC2.Output(0.0);
  }
  p.SetGain(1.0);
  EXPECT_FALSE(p.GC.bank.changed.pending());
  EXPECT_FALSE(p.PC1.bank.changed.pending());
  EXPECT_FALSE(p.GPC.bank.changed.pending());
  EXPECT_FALSE(p.GCS.bank.changed.pending());
  EXPECT_FALSE(p.GCB.bank.changed.pending());
  EXPECT_FALSE(p.GCM1.bank.changed.pending());
  EXPECT_FALSE(p.GC2.bank.changed.pending());
}

// Every circuit and its boost variant, at an oversampled and a plain rate: finite, bounded output
// that follows the input, with no allocation on the audio path.
TEST(Preamp, EveryCircuitRuns) {
  std::vector<Preamp> amps(40);
  int i = 0;
  for (double fs : {44100.0, 96000.0})
    for (int type = 1; type <= 10; ++type)
      for (int boost = 0; boost < 2; ++boost) {
        Preamp& p = amps[i++];
        p.SetFs(fs);
        p.SetType(type);
        p.SetBoost(boost ? 0.0 : 1.0);
        p.SetGain(0.6);
      }
  crntest::AllocationScope scope;
  i = 0;
  for (double fs : {44100.0, 96000.0}) {
    for (int type = 1; type <= 10; ++type) {
      for (int boost = 0; boost < 2; ++boost) {
        Preamp& p = amps[i++];
        double energy = 0, peak = 0;
        for (int n = 0; n < 3000; ++n) {
          const double y = p.Output(0.2 * std::sin(2 * 3.141592653589793 * 330 * n / fs));
          ASSERT_TRUE(std::isfinite(y)) << type << " " << boost;
          if (n >= 1500) energy += y * y, peak = std::max(peak, std::abs(y));
        }
        EXPECT_GT(energy, 1e-3) << fs << " " << type << " " << boost;
        EXPECT_LT(peak, 10.0) << fs << " " << type << " " << boost;
      }
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

// Setters from another thread while audio runs: the audio stays finite.
TEST(Preamp, SettersFromAnotherThread) {
  Preamp p;
  p.SetGain(0.5);
  std::atomic<bool> stop{false};
  std::thread control([&] {
    int n = 0;
    while (!stop.load()) {
      p.SetType(1 + n % 10);
      p.SetBoost((n & 1) ? 0.2 : 0.8);
      p.SetGain((n % 7) / 6.0);
      p.SetBass((n % 5) / 4.0);
      if (n % 50 == 0) p.SetFs(n % 100 ? 48000.0 : 44100.0);
      ++n;
      std::this_thread::yield();
    }
  });
  bool finite = true;
  for (int n = 0; n < 20000; ++n) finite &= std::isfinite(p.Output(0.2 * std::sin(0.05 * n)));
  stop = true;
  control.join();
  EXPECT_TRUE(finite);
}

namespace {

// The preamplifier composed in the test from its blocks, as the circuit and settings tables
// of the preamplifier's description give them (the values below are typed from there).
struct ReferencePreamp {
  GainStage T[7];
  GainControl GC;
  GainControlPotCap PC1;
  GainControlGroundedPotCap GPC;
  GainControlPotCap PC2;
  FenderToneStack FTS;
  HighPass HP1, HP2;
  LowPass LP;
  GainControlBoogie GCB;
  GainControlSoldano GCS;
  MatchlessBassMidsStack MBM;
  GainControlMarshall GCM1, GCM2;
  HighPass HP3;
  GainControl GC2;

  explicit ReferencePreamp(int type) {
    const double r = 88200;  // 44100 Hz, oversampled by 2
    for (GainStage& t : T) {
      t.SetFs(r);
      t.SetClipping(0.9);
      t.SetOffset(0);
      t.SetSymmetry(0);
    }
    GC.SetFs(r), PC1.SetFs(r), GPC.SetFs(r), PC2.SetFs(r), FTS.SetFs(r), HP1.SetFs(r);
    HP2.SetFs(r), LP.SetFs(r), GCS.SetFs(r), GCB.SetFs(r), MBM.SetFs(r), GCM1.SetFs(r);
    GCM2.SetFs(r), HP3.SetFs(r), GC2.SetFs(r);
    // Construction values: (r1, rp, c, ...) in each network's argument order.
    GC.SetComponents(1500, 1000000, 2.2e-8, 517000);
    PC1.SetComponents(1500, 1000000, 2.2e-8, 1.2e-10, 517000);
    GPC.SetComponents(1500, 1000000, 4.7e-10, 4.7e-10, 517000);
    PC2.SetComponents(1500, 940000, 2.2e-8, 4.7e-10, 1000000);
    FTS.SetBass(0.5), FTS.SetMids(0.5), FTS.SetTreble(0.5);
    HP1.SetFc(55), HP2.SetFc(55), LP.SetFc(1600);
    GCB.SetComponents(220000, 1000000, 2e-8, 2200000, 1e-9, 8.2e-11, 2200000, 517000);
    GCS.SetComponents(220000, 500000, 2e-8, 470000, 2e-9, 517000);
    MBM.SetBass(0.5), MBM.SetMids(0.5);
    GCM1.SetComponents(1500, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
    GCM2.SetComponents(1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
    GCM2.SetGain(1);
    HP3.SetFc(500);
    GC2.SetComponents(250000, 1000000, 2.2e-8, 1000000);
    settings(type);
  }

  // Gain / bias / lowGain / frequency of one stage; NaN: not written.
  void stage(int i, double gain, double bias, double lowGain = NAN, double frequency = NAN) {
    T[i].SetGain(gain);
    T[i].SetOffset(bias);
    if (!std::isnan(lowGain)) T[i].SetLowGain(lowGain);
    if (!std::isnan(frequency)) T[i].SetFrequency(frequency);
  }

  void settings(int type) {
    switch (type) {
      case 1:
        stage(0, -53.7, -0.31625, -5.2, 7.72);
        stage(1, -53.5, -0.3437, -2.35, 8.82);
        GC.SetComponents(100000, 1000000, 2e-8, 517000);
        PC1.SetComponents(100000, 1000000, 2e-8, 1e-10, 517000);
        break;
      case 2:
        stage(0, -65.2, 0.04398, -1.56, 4.24);
        stage(1, -29.54, -0.31625);
        stage(2, -53.67, -0.31625, -5.09, 4.82);
        GC.SetComponents(100000, 500000, 4.7e-8, 517000);
        PC1.SetComponents(100000, 500000, 5e-10, 1e-10, 517000);
        break;
      case 3:
        stage(0, -60.17, -0.12154, -4.138, 4.82);
        stage(1, -59.74, -0.12154, -4.075, 226);
        stage(2, -54.03, -0.1957, -3.795, 7.23);
        GPC.SetComponents(150000, 1000000, 4.7e-10, 4.7e-10, 517000);
        PC2.SetComponents(150000, 940000, 2.2e-8, 4.7e-10, 1000000);
        break;
      case 4:
        stage(0, -53.54, -0.3437, -2.333, 0.776);
        stage(1, -15.61, -0.65868);
        stage(2, -60.06, -0.19941, -1.802, 0.588);
        stage(3, -34.914, -0.19571);
        GC.SetComponents(100000, 1000000, 2.2e-8, 517000);
        PC1.SetComponents(150000, 1000000, 2.2e-8, 1e-10, 517000);
        break;
      case 5:
        stage(0, 53.1, 0, -7.8, 120);
        stage(1, 8.2, 0);
        stage(2, 37.1, 0);
        stage(3, 53.1, 0);
        HP3.SetFc(500);
        GCM1.SetComponents(100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
        GCM2.SetComponents(1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
        GCM2.SetGain(1);
        break;
      case 6:
        stage(0, -52.78, -0.496, -7.75, 86.7);
        stage(1, -52.78, -0.496, -7.75, 86.7);
        stage(2, -8.215, -0.80502);
        stage(3, -37.36, -0.141);
        GC.SetComponents(100000, 1000000, 2.35e-9, 517000);
        HP1.SetFc(55);
        PC2.SetComponents(100000, 940000, 2.2e-8, 4.7e-10, 517000);
        break;
      case 7:
        stage(0, -31.34, -0.2339);
        stage(1, -59.96, -0.2339, -5.632, 4.24);
        GC2.SetComponents(250000, 1000000, 2.2e-8, 1000000);
        break;
      case 8:
        stage(0, -42.3, 0.011432);
        stage(1, -27.058, -0.37247);
        stage(2, -2.381, -0.94215);
        stage(3, -42.3, 0.011432);
        stage(4, -65.125, 0.011432, -3.75, 88.4);
        stage(5, -53.32, -0.37247, -5.888, 88.4);
        stage(6, -65.125, 0.011432, -3.75, 88.4);
        GCB.SetComponents(220000, 1000000, 2e-8, 2200000, 1e-9, 8.2e-11, 2200000, 517000);
        HP1.SetFc(55);
        LP.SetFc(2800);
        HP2.SetFc(55);
        GCS.SetComponents(220000, 500000, 2e-8, 470000, 2e-9, 517000);
        break;
      case 9:
        stage(0, 11666.7, 0);
        stage(1, -39.255, -0.0617);
        break;
      case 10:  // the biases stay as they were
        T[0].SetGain(53.1), T[0].SetLowGain(-7.8), T[0].SetFrequency(120);
        T[1].SetGain(53.1), T[1].SetLowGain(0), T[1].SetFrequency(80);
        T[2].SetGain(37.1), T[2].SetLowGain(0), T[2].SetFrequency(80);
        break;
    }
  }

  // One step of a circuit: "D0" dynamic stage T0, "S3" static stage T3, "*2" a gain, or a
  // network, filter or tone stack by name.
  double step(const std::string& s, double y) {
    if (s[0] == 'D') return T[s[1] - '0'].DynamicOutput(y);
    if (s[0] == 'S') return T[s[1] - '0'].StaticOutput(y);
    if (s[0] == '*') return y * std::stod(s.substr(1));
    if (s == "FTS") return FTS.process(&y, 1), y;
    if (s == "MBM") return MBM.process(&y, 1), y;
    if (s == "GC") return GC.Output(y);
    if (s == "PC1") return PC1.Output(y);
    if (s == "GPC") return GPC.Output(y);
    if (s == "PC2") return PC2.Output(y);
    if (s == "GCB") return GCB.Output(y);
    if (s == "GCS") return GCS.Output(y);
    if (s == "GCM1") return GCM1.Output(y);
    if (s == "GCM2") return GCM2.Output(y);
    if (s == "GC2") return GC2.Output(y);
    if (s == "HP1") return HP1.Output(y);
    if (s == "HP2") return HP2.Output(y);
    if (s == "HP3") return HP3.Output(y);
    if (s == "LP") return LP.Output(y);
    ADD_FAILURE() << "unknown step " << s;
    return y;
  }

  double run(const std::vector<std::string>& circuit, double y) {
    for (const std::string& s : circuit) y = step(s, y);
    return y;
  }
};

// The circuit of each type, boost 0 and boost 1.
const std::vector<std::string> kCircuits[10][2] = {
    {{"D0", "FTS", "GC", "D1"}, {"D0", "FTS", "PC1", "*2", "D1"}},
    {{"D0", "GC", "S1"}, {"*2", "D0", "PC1", "D2"}},
    {{"D0", "GPC", "PC2", "D2"}, {"D0", "GPC", "D1", "PC2", "D2"}},
    {{"*2", "D0", "GC", "*10"}, {"*2", "D2", "PC1", "S3"}},
    {{"D0", "GCM1", "S1", "GCM2", "S2"}, {"HP3", "D0", "GCM1", "S3", "GCM2", "S2"}},
    {{"*5", "D0", "GC", "S2", "PC2", "S3"}, {"D0", "GC", "D1", "HP1", "S2", "PC2", "S3"}},
    {{"*4", "GC2", "S0", "MBM", "D1"}, {"*4", "GC2", "S0", "MBM", "*5", "D1"}},
    {{"S0", "GCB", "S1", "HP1", "S2", "LP", "HP2", "S3"},
     {"D4", "GCS", "D5", "HP1", "S2", "LP", "HP2", "S6"}},
    {{"S0", "*0.0168", "S1"}, {"S0", "*0.0168", "S1"}},
    {{"HP3", "D0", "GCM1", "D1", "GCM2", "D2"}, {"HP3", "D0", "GCM1", "D1", "GCM2", "D2"}},
};

}  // namespace

// Every circuit, both variants, sample for sample against the composition above, on a guitar-
// like signal at two levels (small signal, where every linear setting counts, and driven).
TEST(Preamp, EveryCircuitIsItsChainOfBlocks) {
  for (int type = 1; type <= 10; ++type) {
    for (int boost = 0; boost < 2; ++boost) {
      for (const double level : {0.002, 0.3}) {
        Preamp p;
        p.SetType(type);
        p.SetBoost(boost ? 0.0 : 1.0);
        ReferencePreamp ref(type);
        std::vector<double> x(6000);
        for (std::size_t n = 0; n < x.size(); ++n)
          x[n] = level * (std::sin(0.013 * n) + 0.5 * std::sin(0.21 * n + 1.0));
        const auto want = throughTheFilters(x, Preamp::hint44100, Preamp::hdec44100, 2, [&](double v) {
          return crn::denormal(ref.run(kCircuits[type - 1][boost], v));
        });
        double worst = 0, peak = 0;
        for (std::size_t n = 0; n < x.size(); ++n) {
          const double y = p.Output(x[n]);
          worst = std::max(worst, std::fabs(y - want[n]));
          peak = std::max(peak, std::fabs(want[n]));
        }
        EXPECT_LE(worst, 1e-9 * std::max(peak, 1.0))
            << "type " << type << " boost " << boost << " level " << level << " peak " << peak;
      }
    }
  }
}
