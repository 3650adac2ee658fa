// The convolver against a direct convolution: every row kind, mono and stereo, random input fed
// in random call sizes, across impulse changes, and under a loading thread racing the audio
// thread.
#include "engine/CabinetConvolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/allocation.h"

namespace {

using Vec = std::vector<double>;

// A decaying random impulse.
Vec randomImpulse(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  Vec h(std::max(n, 0));
  for (int t = 0; t < n; ++t) h[t] = d(gen) * std::exp(-3.0 * t / std::max(n, 1));
  return h;
}

// Random input: dense for the first `dense` samples, then sparse pulses (so that the direct
// convolution of long impulses stays cheap while every partition and block phase is exercised).
Vec randomInput(int n, int dense, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::uniform_int_distribution<int> gap(1, 700);
  Vec x(n, 0.0);
  for (int i = 0; i < std::min(n, dense); ++i) x[i] = d(gen);
  for (int i = dense; i < n; i += gap(gen)) x[i] = d(gen);
  return x;
}

// Direct linear convolution, truncated to the input's length, skipping zero input samples.
Vec directConvolution(const Vec& x, const Vec& h) {
  Vec y(x.size(), 0.0);
  for (std::size_t s = 0; s < x.size(); ++s) {
    if (x[s] == 0.0) continue;
    const std::size_t tmax = std::min(h.size(), x.size() - s);
    for (std::size_t t = 0; t < tmax; ++t) y[s + t] += x[s] * h[t];
  }
  return y;
}

double maxAbsDiff(const Vec& a, const Vec& b) {
  double e = 0;
  for (std::size_t i = 0; i < a.size(); ++i) e = std::max(e, std::abs(a[i] - b[i]));
  return e;
}

// Rounding allowance for convolving inputs in [-1, 1] with h.
double tolerance(const Vec& h) {
  double s = 0;
  for (double v : h) s += std::abs(v);
  return 1e-13 * (1.0 + s);
}

// Runs x through the convolver in calls of random sizes (1..300 samples).
void run(CabinetConvolver& c, const Vec& x, Vec& left, Vec& right, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> size(1, 300);
  left.assign(x.size(), 0.0);
  right.assign(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size();) {
    const int n = static_cast<int>(std::min<std::size_t>(size(gen), x.size() - i));
    c.process(x.data() + i, left.data() + i, right.data() + i, n);
    i += n;
  }
}

class CabinetConvolverTest : public ::testing::Test {
 protected:
  std::unique_ptr<CabinetConvolver> c = std::make_unique<CabinetConvolver>();
  Vec left, right;
};

TEST_F(CabinetConvolverTest, NewConvolverPassesItsInputWithoutDelay) {
  const Vec x = randomInput(3000, 3000, 1);
  run(*c, x, left, right, 2);
  EXPECT_EQ(left, x);
  EXPECT_EQ(right, x);
}

struct Case {
  int length;
  bool mono;
};

// Lengths served by the head alone (1, 5, 8), by head and short partitions, and by all three
// segments, up to the largest row, and one above it (only its first 65536 taps count).
TEST_F(CabinetConvolverTest, OutputIsTheDirectConvolutionFromTheFirstSample) {
  const Case cases[] = {{1, true},     {1, false},    {2, true},     {5, true},      {5, false},
                        {8, true},     {8, false},    {16, true},    {32, false},    {300, true},
                        {1000, true},  {1000, false}, {1024, true},  {1024, false},  {4096, true},
                        {4096, false}, {65536, true}, {65536, false}, {70000, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "length " << k.length << (k.mono ? " mono" : " stereo"));
    const Vec hl = randomImpulse(k.length, 10 + k.length);
    const Vec hr = randomImpulse(k.length, 20 + k.length);
    c->SetImpulse(hl.data(), k.mono ? hl.data() : hr.data(), k.length, k.mono);
    const int used = std::min(k.length, 65536);
    const int n = used + 3000;
    const Vec x = randomInput(n, used > 8192 ? 600 : std::min(n, 6000), k.length);
    run(*c, x, left, right, 30 + k.length);
    const Vec l(hl.begin(), hl.begin() + used), r(hr.begin(), hr.begin() + used);
    EXPECT_LT(maxAbsDiff(left, directConvolution(x, l)), tolerance(l));
    if (k.mono)
      EXPECT_EQ(right, left);
    else
      EXPECT_LT(maxAbsDiff(right, directConvolution(x, r)), tolerance(r));
  }
}

TEST_F(CabinetConvolverTest, LengthOfZeroOrLessGivesSilence) {
  const Vec x = randomInput(500, 500, 3);
  for (int length : {0, -1, -100000}) {
    c->SetImpulse(nullptr, nullptr, length, true);
    run(*c, x, left, right, 4);
    EXPECT_EQ(left, Vec(x.size(), 0.0)) << length;
    EXPECT_EQ(right, Vec(x.size(), 0.0)) << length;
  }
}

TEST_F(CabinetConvolverTest, StereoWithEqualSidesOrASilentSide) {
  const Vec h = randomImpulse(1024, 5), zero(1024, 0.0);
  const Vec x = randomInput(4000, 4000, 6);
  c->SetImpulse(h.data(), h.data(), 1024, false);
  run(*c, x, left, right, 7);
  EXPECT_LT(maxAbsDiff(left, right), tolerance(h));
  c->SetImpulse(h.data(), zero.data(), 1024, false);
  run(*c, x, left, right, 8);
  EXPECT_LT(maxAbsDiff(right, Vec(x.size(), 0.0)), tolerance(h));
  EXPECT_LT(maxAbsDiff(left, directConvolution(x, h)), tolerance(h));
}

// Each load drops the old tail at once: after it the output is the new response to the input
// given after the load. A load replaced before the audio thread took it over is never heard.
TEST_F(CabinetConvolverTest, ImpulseChangesMidStreamRestartFromSilence) {
  struct Step {
    int length;
    bool mono;
    int samples;
  };
  const Step steps[] = {{1024, true, 3000}, {5, true, 700},    {4096, false, 9000},
                        {1000, true, 2500}, {1024, false, 2100}, {65536, true, 2000}, {8, false, 300}};
  unsigned seed = 100;
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "length " << s.length << (s.mono ? " mono" : " stereo"));
    const Vec decoy = randomImpulse(2048, seed++);
    c->SetImpulse(decoy.data(), decoy.data(), 2048, false);  // replaced before any process call
    const Vec hl = randomImpulse(s.length, seed++), hr = randomImpulse(s.length, seed++);
    c->SetImpulse(hl.data(), hr.data(), s.length, s.mono);
    const Vec x = randomInput(s.samples, s.samples, seed++);
    run(*c, x, left, right, seed++);
    EXPECT_LT(maxAbsDiff(left, directConvolution(x, hl)), tolerance(hl));
    EXPECT_LT(maxAbsDiff(right, directConvolution(x, s.mono ? hl : hr)), tolerance(hr));
  }
}

TEST_F(CabinetConvolverTest, ModeEntryPointsAgreeWithProcess) {
  const Vec h = randomImpulse(1024, 9), g = randomImpulse(1024, 10);
  const Vec x = randomInput(3000, 3000, 11);
  auto other = std::make_unique<CabinetConvolver>();

  c->SetImpulse(h.data(), h.data(), 1024, true);
  other->SetImpulse(h.data(), h.data(), 1024, true);
  run(*c, x, left, right, 12);
  Vec inPlace = x, mono(x.size());
  for (std::size_t i = 0; i < x.size(); i += 100) other->process_iphone(inPlace.data() + i, 100);
  EXPECT_EQ(inPlace, left);
  other->SetImpulse(h.data(), h.data(), 1024, true);
  other->process_mono(x.data(), mono.data(), static_cast<int>(x.size()));
  EXPECT_EQ(mono, left);

  c->SetImpulse(h.data(), g.data(), 1024, false);
  other->SetImpulse(h.data(), g.data(), 1024, false);
  run(*c, x, left, right, 13);
  Vec l(x.size()), r(x.size());
  other->process_stereo(x.data(), l.data(), r.data(), static_cast<int>(x.size()));
  EXPECT_EQ(l, left);
  EXPECT_EQ(r, right);
}

// process (over stretches) against processBySample, to the bit: one impulse for every row of
// the partition table and two lengths between rows, mono and stereo, each loaded in the middle of
// the stream, random call sizes of 1..300 (across head, short and long block ends), long enough
// for every partition to take part.
TEST(CabinetConvolverStretches, EqualPerSampleFormToTheBit) {
  auto bySample = std::make_unique<CabinetConvolver>(), stretches = std::make_unique<CabinetConvolver>();
  std::vector<int> lengths = {5, 1000};
  for (int n = 1; n <= 65536; n *= 2) lengths.push_back(n);
  std::mt19937 gen(41);
  std::uniform_int_distribution<int> size(1, 300);
  unsigned seed = 200;
  for (int length : lengths) {
    for (bool mono : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "length " << length << (mono ? " mono" : " stereo"));
      const Vec hl = randomImpulse(length, seed++), hr = randomImpulse(length, seed++);
      bySample->SetImpulse(hl.data(), hr.data(), length, mono);
      stretches->SetImpulse(hl.data(), hr.data(), length, mono);
      int M = 1;
      for (const auto& row : CabinetConvolver::NLM)
        if (row[0] >= length) {
          M = row[2];
          break;
        }
      const int n = length + 2 * M + 300;
      const Vec x = randomInput(n, n, seed++);
      Vec al(n), ar(n), bl(n), br(n);
      for (int i = 0; i < n;) {
        const int m = std::min(size(gen), n - i);
        bySample->processBySample(&x[i], &al[i], &ar[i], m);
        stretches->process(&x[i], &bl[i], &br[i], m);
        i += m;
      }
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(std::memcmp(&al[i], &bl[i], sizeof(double)), 0) << "left, sample " << i;
        ASSERT_EQ(std::memcmp(&ar[i], &br[i], sizeof(double)), 0) << "right, sample " << i;
      }
    }
  }
}

TEST_F(CabinetConvolverTest, LoadingAndProcessingDoNotAllocate) {
  const Vec h = randomImpulse(65536, 14);
  const Vec x = randomInput(5000, 5000, 15);
  Vec l(x.size()), r(x.size());
  crntest::AllocationScope scope;
  c->SetImpulse(h.data(), h.data(), 65536, false);
  c->process(x.data(), l.data(), r.data(), 2500);
  c->SetImpulse(h.data(), h.data(), 1024, true);
  c->process(x.data() + 2500, l.data() + 2500, r.data() + 2500, 2500);
  EXPECT_EQ(scope.count(), 0u);
}

// A loading thread changes impulses while the audio thread runs. The impulses are single taps
// (gain g at delay d) and the input is constant, so after each take-over the output is 0 until d
// samples have passed and g from then on. Any mix of two impulses' spectra (a set read while it
// is written) shows up as another value. Run under ThreadSanitizer too.
TEST(CabinetConvolverThreads, LoadsRacingTheAudioThreadNeverMixImpulses) {
  auto c = std::make_unique<CabinetConvolver>();
  constexpr int kLength = 1024;
  const int delays[] = {0, 3, 40, 200, 700, 1023};
  std::vector<Vec> impulses;
  std::vector<double> gains = {1.0};  // the new convolver's unit impulse
  for (int k = 0; k < 6; ++k) {
    Vec h(kLength, 0.0);
    h[delays[k]] = 0.25 + 0.125 * k;
    impulses.push_back(h);
    gains.push_back(h[delays[k]]);
  }
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int n = 0; n < 400; ++n) {
      const Vec& h = impulses[n % impulses.size()];
      c->SetImpulse(h.data(), h.data(), kLength, true);
      if (n % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done = true;
  });
  const Vec x(64, 1.0);
  Vec l(64), r(64);
  int bad = 0;
  bool more = true;
  while (more) {
    more = !done.load();
    c->process(x.data(), l.data(), r.data(), 64);
    for (double y : l) {
      const bool known = std::abs(y) < 1e-12 || std::any_of(gains.begin(), gains.end(), [y](double g) {
                           return std::abs(y - g) < 1e-12;
                         });
      if (!known) ++bad;
    }
  }
  loader.join();
  EXPECT_EQ(bad, 0);
  // The last load is the one heard.
  c->process(x.data(), l.data(), r.data(), 64);
  const Vec steady(64, 1.0);
  Vec tail(2048);
  for (int i = 0; i < 32; ++i) c->process(steady.data(), tail.data() + 64 * i, r.data(), 64);
  EXPECT_NEAR(tail.back(), impulses[399 % impulses.size()][delays[399 % impulses.size()]], 1e-12);
}

}  // namespace
