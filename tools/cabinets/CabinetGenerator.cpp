// Designs the 20 cabinet impulses for the four rate banks and writes them as a C++ table, plus a
// picture of the total responses (filters and impulse together).
//
// Usage: cabinet_generator <engine/tables/CRNIICabinetHeap.cpp> <docs/cabinets.png>
//
// Every cabinet is described physically (speakers, back, speaker type, microphone) and voiced
// as the close-miked total response it should have. At each bank rate the impulse's magnitude
// is that total divided by the response of the cabinet's own four filters at that rate; the
// impulse is made minimum-phase (real cepstrum), delayed by a fraction of a millisecond so that
// its peak lies where a close-miked cone's does, cut to length with a faded tail, and refined
// until the cut impulse reproduces the wanted magnitude. One gain and one delay per cabinet
// (in seconds) serve all four rates, so a change of rate keeps the tone. Deterministic: no
// clock, no random device; the floor and cone ripples come from a fixed-seed generator.

#include <cairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dsp/Rates.h"
#include "engine/CRNIIFilterParameters.h"

namespace crncab {

using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr int kTaps = 1024;
constexpr int kShortTaps = 256;
constexpr int kGrid = 32768;  // design FFT size
constexpr std::array<double, crn::kCabinetBanks> kRates = {
    crn::kCabinetBankRates[0].rate, crn::kCabinetBankRates[1].rate,
    crn::kCabinetBankRates[2].rate, crn::kCabinetBankRates[3].rate};

// ---------------------------------------------------------------------------------------------
// FFT (radix 2, in place). sign -1: forward, +1: inverse without scaling.
void fft(std::vector<cd>& a, int sign) {
  const int n = static_cast<int>(a.size());
  thread_local std::vector<cd> table;  // exp(-2 pi i k / n), k < n/2
  thread_local int tableSize = 0;
  if (tableSize != n) {
    table.resize(n / 2);
    for (int k = 0; k < n / 2; ++k) table[k] = std::polar(1.0, -2 * kPi * k / n);
    tableSize = n;
  }
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (int len = 2; len <= n; len <<= 1) {
    const int stride = n / len;
    for (int i = 0; i < n; i += len) {
      for (int k = 0; k < len / 2; ++k) {
        cd w = table[k * stride];
        if (sign > 0) w = std::conj(w);
        const cd u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The cabinet's own filters: high-pass 62 Hz, peaking f2, low-passes f3 and f4 (RBJ biquads).
struct Biquad {
  double b0, b1, b2, a0, a1, a2;
  cd at(double f, double fs) const {
    const cd z1 = std::polar(1.0, -2 * kPi * f / fs);
    return (b0 + b1 * z1 + b2 * z1 * z1) / (a0 + a1 * z1 + a2 * z1 * z1);
  }
};

Biquad lowPass(double f, double q, double fs) {
  const double w = 2 * kPi * f / fs, cw = std::cos(w), al = std::sin(w) / (2 * q);
  return {(1 - cw) / 2, 1 - cw, (1 - cw) / 2, 1 + al, -2 * cw, 1 - al};
}
Biquad highPass(double f, double q, double fs) {
  const double w = 2 * kPi * f / fs, cw = std::cos(w), al = std::sin(w) / (2 * q);
  return {(1 + cw) / 2, -(1 + cw), (1 + cw) / 2, 1 + al, -2 * cw, 1 - al};
}
Biquad peaking(double f, double q, double db, double fs) {
  const double w = 2 * kPi * f / fs, cw = std::cos(w), al = std::sin(w) / (2 * q);
  const double A = std::pow(10.0, db / 40);
  return {1 + al * A, -2 * cw, 1 - al * A, 1 + al / A, -2 * cw, 1 - al / A};
}

double filtersMag(int cab, double f, double fs) {
  const double* p = CRNIIFilterParameters[cab];
  cd h = highPass(62, 0.7071, fs).at(f, fs);
  h *= peaking(p[0], p[1], p[2], fs).at(f, fs);
  h *= lowPass(p[3], p[4], fs).at(f, fs);
  h *= lowPass(p[5], p[6], fs).at(f, fs);
  return std::abs(h);
}
// The same filters at a rate so high that they stand for their analogue prototypes.
double filtersMagAnalogue(int cab, double f) { return filtersMag(cab, f, 4.0e6); }

// ---------------------------------------------------------------------------------------------
// Physical description and voicing.
enum class Back { open, closed };
enum class Mic { cap, offAxis, distant };

struct Bump {
  double f;    // centre, Hz
  double db;   // height (negative: a dip)
  double oct;  // width: standard deviation in octaves
};

struct Cabinet {
  const char* name;
  int speakers;
  double inches;
  Back back;
  const char* speaker;  // type, for the reader
  Mic mic;
  double micCm;     // distance of the capsule from the grille
  double fRes;      // low resonance, Hz
  double qRes;      // its strength
  double fTop;      // start of the top fall, Hz
  int topOrder;     // steepness of the fall: about 6 dB per octave per order
  double floorDb;   // level of the floor above the fall, dB re the midrange
  std::vector<Bump> bumps;  // mids, presence and breakup
  unsigned seed;            // cone modes and floor
  int modes;        // cone break-up modes between about 1 kHz and the top fall
  double modeDb;    // their typical strength, dB
  double depth;     // closed back: inside depth; open back: distance to the wall behind, m
  double reflect;   // strength of the wave from the back (box or wall) at the capsule
};

// The low end of a cone in a box: a second-order high-pass at the resonance; an open back adds
// the rear-wave cancellation below it (another second order), a closed back a first order for
// the air spring and the microphone's proximity roll-off.
double lowEndMag(const Cabinet& c, double f) {
  const cd s(0, f / c.fRes);
  double m = std::abs(s * s / (s * s + s / c.qRes + 1.0));
  if (c.back == Back::open) {
    const cd t(0, f / (0.62 * c.fRes));
    m *= std::abs(t * t / (t * t + t / 0.6 + 1.0));
  } else {
    const cd t(0, f / (0.45 * c.fRes));
    m *= std::abs(t / (t + 1.0));
  }
  return m;
}

// One path of delay tau (s) and relative strength a(f) added to the direct sound.
double echoMag(double f, double tau, double a) {
  return std::abs(1.0 + a * std::polar(1.0, -2 * kPi * f * tau));
}

// What reaches the capsule besides the cone in front of it:
// - the reflection between capsule and cone (a broad comb);
// - the neighbouring cones of a 2x12 or 4x12 (about 1 ms later, in phase, beaming away from
//   the capsule above 1-2 kHz since it sits far off their axes);
// - the back: in a closed box the wave inside reflects off the back panel and comes through
//   the cone (strong in the low mids only, the cone's mass blocks the top); behind an open back
//   the rear wave, of opposite sign, comes back from the wall;
// and, off the cone's axis or further back, a darker top.
double micMag(const Cabinet& c, double f) {
  const double mic = c.micCm / 100.0;
  const double tau = 2.0 * mic / 343.0 + 0.00012;  // capsule-cone path, s
  double r = 0.06 + 0.012 * c.micCm;
  if (c.mic == Mic::distant) r += 0.08;
  double m = echoMag(f, tau, r);
  // Centre distances of the neighbouring cones, m: one beside a 2x12's, two beside and one
  // across in a 4x12.
  std::vector<double> neighbours;
  if (c.speakers == 2) neighbours = {0.33};
  if (c.speakers == 4) neighbours = {0.355, 0.36, 0.505};
  for (double d : neighbours) {
    const double path = std::sqrt(d * d + mic * mic);
    const double beam = 1.0 / std::sqrt(1.0 + std::pow(f / 1400.0, 4.0));
    m *= echoMag(f, (path - mic) / 343.0, 0.065 / path * beam);
  }
  const double tauBack = 2.0 * c.depth / 343.0;
  if (c.back == Back::closed)
    m *= echoMag(f, tauBack, c.reflect / (1.0 + std::pow(f / 900.0, 2.0)));
  else
    m *= echoMag(f, tauBack, -c.reflect / (1.0 + std::pow(f / 1800.0, 2.0)));
  double darkDb = 0;
  if (c.mic == Mic::offAxis) darkDb = -5.0;
  if (c.mic == Mic::distant) darkDb = -4.0;
  if (darkDb != 0) {
    const double x = std::log2(f / 2500.0);
    const double w = 0.5 * (1 + std::tanh(1.5 * x));
    m *= std::pow(10.0, darkDb * w / 20);
  }
  return m;
}

// A fixed-seed generator for the cone modes and the floor.
struct Lcg {
  unsigned long long s;
  double next() {  // 0..1
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

double bumpsDb(const std::vector<Bump>& bumps, double f) {
  double db = 0;
  for (const Bump& b : bumps) {
    const double x = std::log2(f / b.f) / b.oct;
    db += b.db * std::exp(-0.5 * x * x);
  }
  return db;
}

// A cone mode: an analogue resonance (gain > 0) or anti-resonance (gain < 0) of the peaking
// form, centre f0, quality q.
struct Mode {
  double f0, q, db;
};

double modeMag(const Mode& md, double f) {
  const double A = std::pow(10.0, md.db / 40);
  const cd s(0, f / md.f0);
  return std::abs((s * s + s * (A / md.q) + 1.0) / (s * s + s / (A * md.q) + 1.0));
}

struct Ripples {
  std::vector<Mode> modes;  // cone break-up, 1 kHz .. the top fall
  std::vector<Bump> floor;  // the uneven floor above the fall
};

// The cone's break-up modes: bending modes of the paper cone start near 1 kHz for a 12-inch
// cone (lower for a 15-inch one) and crowd together towards the top of the breakup region,
// resonances alternating with the anti-resonances between them. Their bandwidths, 140-380 Hz,
// keep them inside the 10.7 ms a 1024-tap impulse lasts at 96 kHz. Off the cone's axis the
// upper resonances partly cancel across the cone: weaker peaks, the notches remain.
Ripples makeRipples(const Cabinet& c) {
  Lcg g{c.seed * 2654435761ULL + 12345};
  Ripples r;
  const double fLo = 1000.0 * std::pow(12.0 / c.inches, 0.8);
  const double fHi = 1.2 * c.fTop;
  bool peak = g.next() < 0.5;
  for (int i = 0; i < c.modes; ++i) {
    const double f = fLo * std::pow(fHi / fLo, (i + 0.15 + 0.7 * g.next()) / c.modes);
    const double bw = 140.0 + 240.0 * g.next();
    const double q = std::clamp(f / bw, 2.5, 24.0);
    double db = c.modeDb * (0.55 + 0.9 * g.next());
    if (!peak) db *= -1.25;
    if (peak && c.mic == Mic::offAxis && f > 3000) db *= 0.5;
    r.modes.push_back({f, q, db});
    peak = !peak;
  }
  for (int i = 0; i < 8; ++i) {
    const double f = c.fTop * 1.3 * std::pow(2.0, 1.9 * (i + g.next()) / 8.0);
    r.floor.push_back({f, (g.next() - 0.5) * 12.0, 0.05 + 0.07 * g.next()});
  }
  return r;
}

// The total response a close-miked listener hears (linear, 1 = the midrange), for impulses 0..17.
double targetMag(const Cabinet& c, const Ripples& rp, double f) {
  if (f <= 0) return 0;
  double m = lowEndMag(c, f);
  m *= std::pow(10.0, bumpsDb(c.bumps, f) / 20);
  for (const Mode& md : rp.modes) m *= modeMag(md, f);
  // The fall above the breakup region onto an uneven floor that itself fades above 14 kHz.
  const double fall = 1.0 / std::sqrt(1.0 + std::pow(f / c.fTop, 2.0 * c.topOrder));
  const double floorLin = std::pow(10.0, (c.floorDb + bumpsDb(rp.floor, f)) / 20) /
                          std::sqrt(1.0 + std::pow(f / 14000.0, 8.0));
  const double fallMask = 1.0 / std::sqrt(1.0 + std::pow(c.fTop / 1.3 / f, 8.0));
  m *= std::sqrt(fall * fall + floorLin * floorLin * fallMask * fallMask);
  m *= micMag(c, f);
  return m;
}

// Impulses 18 and 19: a speaker-emulation curve for the impulse itself, short and smooth, with
// a positive 0 Hz gain (the filters' 62 Hz high-pass removes it from the total).
struct Emulation {
  double dcRatio;  // 0 Hz gain relative to the midrange
  double fShelf;   // corner of the first-order low shelf, Hz
  double fTop;     // smooth top roll-off, Hz
  int topOrder;
  std::vector<Bump> bumps;  // broad low, mid and presence shaping
};

double emulationShape(const Emulation& e, double f) {
  const cd s(0, f / e.fShelf);
  double m = std::abs((s + e.dcRatio) / (s + 1.0));
  m *= 1.0 / std::sqrt(1.0 + std::pow(f / e.fTop, 2.0 * e.topOrder));
  m *= std::pow(10.0, bumpsDb(e.bumps, f) / 20);
  return m;
}

// Fields: name, speakers, inches, back, speaker, mic, mic cm, resonance Hz and strength, top
// fall Hz and order, floor dB, mids and presence, seed, modes, mode dB, depth m, reflection.
const std::vector<Cabinet>& cabinets() {
  static const std::vector<Cabinet> list = {
      {"2x12 Classic A", 2, 12, Back::open, "bright American ceramic", Mic::cap, 2.0, 100, 1.05,
       4600, 9, -44, {{500, -2.0, 0.5}, {2860, 2.0, 0.3}, {3900, 2.5, 0.25}}, 1,
       11, 5.0, 0.45, 0.22},
      {"1x12 Tweed A", 1, 12, Back::open, "vintage alnico", Mic::cap, 3.0, 120, 0.8, 4100, 7,
       -44, {{1000, 3.5, 0.6}, {2650, 1.0, 0.35}}, 2,
       12, 4.8, 0.45, 0.25},
      {"2x12 Vintage A", 2, 12, Back::open, "British alnico", Mic::cap, 2.5, 95, 0.75, 4700, 10,
       -47, {{1200, -4.5, 0.3}, {2500, 2.0, 0.4}, {4000, 5.0, 0.18}}, 3,
       12, 4.8, 0.55, 0.22},
      {"2x12 Vintage B", 2, 12, Back::open, "British alnico", Mic::offAxis, 4.0, 95, 0.75, 4300,
       8, -48, {{1200, -4.0, 0.3}, {2750, 2.5, 0.25}, {3900, 2.0, 0.2}}, 4,
       11, 4.8, 0.55, 0.22},
      {"1x12 Tweed B", 1, 12, Back::open, "vintage alnico", Mic::distant, 12.0, 130, 0.75, 3300,
       6, -50, {{800, 3.5, 0.6}, {2110, 1.0, 0.35}}, 5,
       9, 4.0, 0.4, 0.3},
      {"1x15 Boutique", 1, 15, Back::open, "high-efficiency 15\"", Mic::cap, 2.5, 75, 1.35,
       4300, 8, -46, {{3400, 2.0, 0.35}, {1800, 0.8, 0.5}}, 6,
       12, 4.4, 0.6, 0.2},
      {"2x12 Classic B", 2, 12, Back::closed, "bright American ceramic", Mic::cap, 2.0, 100, 1.2,
       5400, 12, -46, {{3500, 2.0, 0.35}, {5000, 2.0, 0.18}}, 7,
       12, 4.0, 0.3, 0.2},
      {"4x12 Basketweave", 4, 12, Back::closed, "low-power British ceramic", Mic::cap, 2.5, 100,
       1.5, 5500, 12, -47, {{2000, 4.0, 0.45}, {4000, -4.0, 0.3}, {5300, 1.5, 0.12}}, 8,
       13, 4.4, 0.36, 0.22},
      {"4x12 British Slant", 4, 12, Back::closed, "modern British ceramic", Mic::cap, 2.0, 95,
       1.4, 5000, 12, -48, {{1400, -5.0, 0.25}, {2500, 4.5, 0.28}, {3950, 1.0, 0.2}}, 9,
       12, 4.2, 0.33, 0.22},
      {"4x12 British Standard", 4, 12, Back::closed, "modern British ceramic", Mic::cap, 2.5,
       85, 1.4, 5300, 12, -50, {{1200, -5.0, 0.28}, {2500, 3.5, 0.3}, {4600, 1.5, 0.18}}, 30,
       12, 4.2, 0.36, 0.24},
      {"4x12 British Vintage", 4, 12, Back::closed, "older low-power British", Mic::cap, 3.0,
       105, 1.3, 4500, 10, -48, {{700, 3.0, 0.5}, {3530, 2.0, 0.25}}, 11,
       13, 4.8, 0.36, 0.22},
      {"4x12 Classic", 4, 12, Back::closed, "high-power ceramic", Mic::cap, 2.0, 100, 1.4, 5400,
       14, -48, {{800, -3.0, 0.4}, {3950, 2.5, 0.3}, {5000, 2.0, 0.12}}, 12,
       11, 4.0, 0.36, 0.2},
      {"2x12 Boutique", 2, 12, Back::closed, "mixed British and American", Mic::cap, 2.5, 110,
       1.2, 5600, 14, -47, {{2600, 3.5, 0.55}}, 13,
       12, 3.8, 0.3, 0.2},
      {"2x12 Jazz", 2, 12, Back::open, "clean high-power", Mic::cap, 3.5, 90, 1.0, 4600, 7, -44,
       {{3000, 1.0, 0.5}, {250, 2.5, 0.8}}, 14,
       10, 3.5, 0.6, 0.2},
      {"4x12 Modern B", 4, 12, Back::closed, "modern high-power ceramic", Mic::cap, 1.5, 90, 1.1,
       6000, 16, -46, {{800, -4.0, 0.4}, {3500, 4.0, 0.3}, {5500, 1.5, 0.15}}, 15,
       11, 4.2, 0.36, 0.2},
      {"4x12 Modern A", 4, 12, Back::closed, "modern high-power ceramic", Mic::cap, 2.0, 80, 1.1,
       5500, 13, -48, {{1200, -5.0, 0.28}, {2500, 3.5, 0.22}, {4000, 3.5, 0.2}}, 16,
       11, 4.2, 0.4, 0.24},
      {"4x12 Custom Lead", 4, 12, Back::closed, "medium-power ceramic", Mic::cap, 2.5, 110, 1.3,
       4300, 8, -48, {{1000, 4.0, 0.6}, {3200, 1.0, 0.3}}, 17,
       12, 4.5, 0.36, 0.22},
      {"4x12 Custom Shred", 4, 12, Back::closed, "modern high-power ceramic", Mic::cap, 1.5, 100,
       0.95, 5400, 12, -47, {{700, -5.0, 0.4}, {3000, 5.0, 0.3}, {4800, 1.0, 0.15}}, 18,
       11, 4.5, 0.33, 0.2},
  };
  return list;
}

// Brackenfold Combo: an open, even curve with a little presence; Brackenfold Stack: more low
// end, a scooped midrange and an earlier top.
const Emulation kEmulation[2] = {
    {0.42, 420, 6200, 3, {{2500, 2.0, 0.6}, {6000, 1.0, 0.4}}},
    {0.62, 300, 3900, 3, {{750, -2.5, 0.6}, {2800, 1.0, 0.5}}},
};
constexpr double kEmulationPeak[2] = {0.364, 0.439};
constexpr double kEmulationSum[2] = {0.62, 0.9};

// ---------------------------------------------------------------------------------------------
// Minimum-phase design.

// Impulse magnitude relative to the analogue filters: total / filters for the miked cabinets,
// the emulation curve for 18 and 19. Rate-independent.
double analogueImpulseMag(int cab, double f, double dcScale) {
  if (cab >= 18) {
    Emulation e = kEmulation[cab - 18];
    e.dcRatio *= dcScale;
    return emulationShape(e, f);
  }
  struct Shared {
    std::vector<Ripples> ripples;
    std::vector<double> midLevel;  // impulse level over 500 Hz-2 kHz
  };
  static const Shared shared = [] {
    Shared sh;
    for (int c = 0; c < 18; ++c) {
      sh.ripples.push_back(makeRipples(cabinets()[c]));
      double acc = 0;
      int n = 0;
      for (double g = 500; g <= 2000; g *= 1.05, ++n)
        acc += std::log(targetMag(cabinets()[c], sh.ripples[c], g) / filtersMagAnalogue(c, g));
      sh.midLevel.push_back(std::exp(acc / n));
    }
    return sh;
  }();
  const Cabinet& c = cabinets()[cab];
  // Below 20 Hz the quotient follows its own slope to 0.
  const double fl = std::max(f, 20.0);
  double m = targetMag(c, shared.ripples[cab], fl) / filtersMagAnalogue(cab, fl);
  if (f < 20.0) m *= (f / 20.0) * (f / 20.0);
  // The cone itself stops radiating above its breakup region: where a cabinet's filters are
  // dark, the impulse still falls there (at 36 dB per octave, onto 14 dB under its midrange; a
  // soft minimum that leaves the midrange alone). This also keeps the impulses of bright and
  // dark filter rows alike in how their energy gathers at the peak, so that the peak ranges
  // leave them similar levels. A larger cone breaks up lower.
  const double fCone = 1.15 * c.fTop * std::pow(12.0 / c.inches, 0.3);
  const double cone = std::max(2.0 / std::sqrt(1.0 + std::pow(f / fCone, 12.0)), 0.2);
  const double cap = shared.midLevel[cab] * cone;
  m = 1.0 / std::pow(std::pow(m, -8.0) + std::pow(cap, -8.0), 0.125);
  // The microphone's own limit: whatever the filters leave above 13.5 kHz is not the cabinet's.
  // It also keeps the impulse equally band-limited in every bank.
  m /= std::sqrt(1.0 + std::pow(f / 13500.0, 8.0));
  return m;
}

// Wanted impulse magnitude on the design grid (bins 0..kGrid/2) at rate fs: the analogue
// impulse magnitude times the analogue/digital ratio of the bank's own filters, which makes up
// for the bilinear transform's compression of the top octaves. That ratio is followed up to
// 13 kHz at 44.1/48 kHz (20 kHz at the double rates); above, the impulse fades.
std::vector<double> wantedImpulseMag(int cab, double fs, double dcScale) {
  std::vector<double> d(kGrid / 2 + 1);
  const double fHold = fs < 60000 ? 13000.0 : 20000.0;
  for (int k = 0; k <= kGrid / 2; ++k) {
    const double f = std::max(fs * k / kGrid, 1.0);
    const double fc = std::min(f, fHold);
    double m = analogueImpulseMag(cab, f, dcScale) * filtersMagAnalogue(cab, fc) /
               filtersMag(cab, fc, fs);
    if (f > fHold) m *= std::pow(fHold / f, 4.0);
    d[k] = m;
  }
  return d;
}

// Minimum-phase impulse of magnitude mag (bins 0..kGrid/2), delayed by delay samples.
std::vector<double> minimumPhase(const std::vector<double>& mag, double delay) {
  double peak = 0;
  for (double m : mag) peak = std::max(peak, m);
  std::vector<cd> a(kGrid);
  for (int k = 0; k < kGrid; ++k) {
    const int kk = k <= kGrid / 2 ? k : kGrid - k;
    a[k] = std::log(std::max(mag[kk], peak * 1e-6));
  }
  fft(a, +1);
  for (int n = 0; n < kGrid; ++n) a[n] /= kGrid;
  for (int n = 1; n < kGrid / 2; ++n) a[n] *= 2.0;
  for (int n = kGrid / 2 + 1; n < kGrid; ++n) a[n] = 0;
  fft(a, -1);
  for (int k = 0; k < kGrid; ++k) {
    const int ks = k <= kGrid / 2 ? k : k - kGrid;
    a[k] = std::exp(a[k]) * std::polar(1.0, -2 * kPi * ks * delay / kGrid);
  }
  // Keep the half-rate bin real so that the result is real.
  a[kGrid / 2] = a[kGrid / 2].real();
  fft(a, +1);
  std::vector<double> h(kGrid);
  for (int n = 0; n < kGrid; ++n) h[n] = a[n].real() / kGrid;
  return h;
}

// Magnitude of h (zero-padded) on the design grid.
std::vector<double> magnitudeOf(const std::vector<double>& h) {
  std::vector<cd> a(kGrid);
  for (size_t n = 0; n < h.size(); ++n) a[n] = h[n];
  fft(a, -1);
  std::vector<double> m(kGrid / 2 + 1);
  for (int k = 0; k <= kGrid / 2; ++k) m[k] = std::abs(a[k]);
  return m;
}

// Cut to len taps: flat for the first 65 %, then a raised-cosine fade to 2 % at the last tap.
std::vector<double> cut(const std::vector<double>& h, int len) {
  std::vector<double> out(len);
  const int n0 = len * 65 / 100;
  for (int n = 0; n < len; ++n) {
    double w = 1;
    if (n >= n0) {
      const double x = static_cast<double>(n - n0) / (len - 1 - n0);
      w = 0.02 + 0.98 * 0.5 * (1 + std::cos(kPi * x));
    }
    out[n] = h[n] * w;
  }
  return out;
}

// Smooths a log-magnitude correction over about 1/12 octave, so the refinement follows the
// response's shape and not the ripple that cutting adds.
std::vector<double> smoothLog(const std::vector<double>& v, double fs) {
  std::vector<double> out(v.size());
  std::vector<double> prefix(v.size() + 1, 0);
  for (size_t k = 0; k < v.size(); ++k) prefix[k + 1] = prefix[k] + v[k];
  const double df = fs / kGrid;
  for (size_t k = 0; k < v.size(); ++k) {
    const double f = std::max(k * df, 15.0);
    const int half = std::max(0, static_cast<int>(f * 0.03 / df));
    const int lo = std::max(0, static_cast<int>(k) - half);
    const int hi = std::min(static_cast<int>(v.size()) - 1, static_cast<int>(k) + half);
    out[k] = (prefix[hi + 1] - prefix[lo]) / (hi - lo + 1);
  }
  return out;
}

// One impulse at one rate, at unit gain: wanted magnitude, delay in samples, length. With
// pin > 0 the first tap is held at pin times tap 3 and the refinement makes up for it
// elsewhere (the smallest change of the spectrum that gives that first tap).
std::vector<double> designImpulse(const std::vector<double>& wanted, double delay, int len,
                                  double fs, double pin = 0) {
  std::vector<double> design = wanted;
  std::vector<double> h;
  for (int iter = 0; iter < 12; ++iter) {
    h = cut(minimumPhase(design, delay), len);
    if (pin > 0) h[0] = pin * h[3];
    if (iter == 11) break;
    const std::vector<double> got = magnitudeOf(h);
    std::vector<double> err(got.size());
    double peak = 0;
    for (double w : wanted) peak = std::max(peak, w);
    for (size_t k = 0; k < got.size(); ++k) {
      const double w = std::max(wanted[k], peak * 1e-5), g = std::max(got[k], peak * 1e-5);
      err[k] = std::clamp(std::log(w / g), -1.0, 1.0);
    }
    // Below 40 Hz the filters' high-pass decides the total; the cut impulse is left its own
    // slope there rather than chasing a corner it has no time to form.
    for (size_t k = 0; k < err.size() && k * fs / kGrid < 40.0; ++k) err[k] = 0;
    err = smoothLog(err, fs);
    for (size_t k = 0; k < design.size(); ++k) design[k] *= std::exp(0.9 * err[k]);
  }
  return h;
}

int argmaxAbs(const std::vector<double>& h) {
  int best = 0;
  for (size_t n = 1; n < h.size(); ++n)
    if (std::fabs(h[n]) > std::fabs(h[best])) best = static_cast<int>(n);
  return best;
}

double sum(const std::vector<double>& h) {
  double s = 0;
  for (double v : h) s += v;
  return s;
}

// ---------------------------------------------------------------------------------------------

struct Designed {
  std::array<std::vector<double>, 4> bank;  // per rate, final gain applied
  double delaySeconds = 0;
  double gain = 1;
};

// Peak positions a close-miked cone gives: taps 2..5 at 44.1/48 kHz, 6..12 at 88.2/96 kHz.
bool peaksInPlace(const std::array<std::vector<double>, 4>& b) {
  for (int r = 0; r < 4; ++r) {
    const int p = argmaxAbs(b[r]);
    if (r < 2 && (p < 3 || p > 5)) return false;
    if (r >= 2 && (p < 6 || p > 12)) return false;
  }
  return true;
}

std::array<std::vector<double>, 4> designAllRates(int cab, double delaySeconds, double dcScale) {
  thread_local int cachedCab = -1;
  thread_local double cachedScale = 0;
  thread_local std::array<std::vector<double>, 4> wanted;
  if (cab != cachedCab || dcScale != cachedScale) {
    for (int r = 0; r < 4; ++r) wanted[r] = wantedImpulseMag(cab, kRates[r], dcScale);
    cachedCab = cab;
    cachedScale = dcScale;
  }
  std::array<std::vector<double>, 4> b;
  const int len = cab >= 18 ? kShortTaps : kTaps;
  for (int r = 0; r < 4; ++r)
    b[r] = designImpulse(wanted[r], delaySeconds * kRates[r], len, kRates[r]);
  return b;
}

// Total response (filters and impulse) in dB at f for rate bank r.
double totalDb(int cab, const std::vector<double>& h, double f, double fs) {
  cd s = 0;
  for (size_t n = 0; n < h.size(); ++n) s += h[n] * std::polar(1.0, -2 * kPi * f * n / fs);
  return 20 * std::log10(std::abs(s) * filtersMag(cab, f, fs) + 1e-30);
}

Designed designCabinet(int cab) {
  Designed d;
  if (cab >= 18) {
    // Speaker emulation: gain for the bank-0 peak, 0 Hz gain for the wanted tap sum.
    double dcScale = 1;
    for (int it = 0; it < 4; ++it) {
      d.bank = designAllRates(cab, 0.0, dcScale);
      const double g = kEmulationPeak[cab - 18] / std::fabs(d.bank[0][argmaxAbs(d.bank[0])]);
      dcScale *= kEmulationSum[cab - 18] / (g * sum(d.bank[0]));
      d.gain = g;
    }
    d.bank = designAllRates(cab, 0.0, dcScale);
    d.gain = kEmulationPeak[cab - 18] / std::fabs(d.bank[0][argmaxAbs(d.bank[0])]);
  } else if (cab == 0) {
    // Impulse 0 at 44.1 kHz starts at 0.020381 and peaks at tap 3 with 0.18824: the first tap
    // is pinned to that share of the peak (the refinement makes up for it elsewhere); of the
    // delays (in 1 us steps) whose pinned impulse peaks clearly on tap 3 and whose other banks
    // have their peaks in place, the one that needs the smallest change of the first tap.
    const double pin = 0.020381 / 0.18824;
    const std::vector<double> wanted = wantedImpulseMag(0, kRates[0], 1);
    double best = 1e9;
    for (int step = 0; step <= 80; ++step) {
      const double delay = step * 1e-6;
      const auto free = designImpulse(wanted, delay * kRates[0], kTaps, kRates[0]);
      const double miss = std::fabs(free[0] / free[3] - pin);
      if (miss >= best) continue;
      const auto h = designImpulse(wanted, delay * kRates[0], kTaps, kRates[0], pin);
      if (argmaxAbs(h) != 3 || std::fabs(h[2]) >= 0.97 * std::fabs(h[3])) continue;
      if (!peaksInPlace(designAllRates(cab, delay, 1))) continue;
      best = miss;
      d.delaySeconds = delay;
    }
    d.bank = designAllRates(cab, d.delaySeconds, 1);
    d.bank[0] = designImpulse(wanted, d.delaySeconds * kRates[0], kTaps, kRates[0], pin);
    d.gain = 0.18824 / d.bank[0][3];
  } else {
    // The smallest delay (in 2 us steps) that puts the peaks where a close-miked cone has them.
    for (int step = 0; step <= 40; ++step) {
      d.delaySeconds = step * 2e-6;
      d.bank = designAllRates(cab, d.delaySeconds, 1);
      if (peaksInPlace(d.bank)) break;
    }
  }
  return d;
}

}  // namespace crncab

int main(int argc, char** argv) {
  using namespace crncab;
  if (argc == 3 && std::string(argv[1]) == "--only") {
    // While voicing: design one cabinet and show its peaks and tap sums, write nothing.
    const int c = std::atoi(argv[2]);
    const Designed d = designCabinet(c);
    for (int r = 0; r < 4; ++r) {
      const int p = argmaxAbs(d.bank[r]);
      std::printf("bank %d: delay %.1f us, peak tap %d, peak/first %.3f, sum/peak %+.3f\n", r,
                  d.delaySeconds * 1e6, p, d.bank[r][p] / d.bank[r][0], sum(d.bank[r]) / d.bank[r][p]);
    }
    return peaksInPlace(d.bank) ? 0 : 1;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <table.cpp> <picture.png> | --only <cabinet>\n", argv[0]);
    return 2;
  }
  // The cabinets are designed independently of each other, on up to 8 threads.
  std::vector<Designed> all(20);
  analogueImpulseMag(0, 1000.0, 1.0);  // builds the shared modes before the threads start
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&] {
      for (int c; (c = next.fetch_add(1)) < 20;) all[c] = designCabinet(c);
    });
  for (auto& t : workers) t.join();
  // Level: every miked cabinet as loud as cabinet 0 over 200 Hz..5 kHz, within the peak range.
  auto levelDb = [&](int c, double g) {
    double acc = 0;
    int n = 0;
    for (double f = 200; f <= 5000; f *= 1.05, ++n) {
      const double db = totalDb(c, all[c].bank[0], f, kRates[0]) + 20 * std::log10(g);
      acc += std::pow(10.0, db / 10);
    }
    return 10 * std::log10(acc / n);
  };
  const double ref = levelDb(0, all[0].gain);
  for (int c = 1; c < 18; ++c) {
    double g = std::pow(10.0, (ref - levelDb(c, 1.0)) / 20);
    // Within the peak ranges of every bank, with a small margin.
    double lo = 0, hi = 1e9;
    for (int r = 0; r < 4; ++r) {
      const double p = std::fabs(all[c].bank[r][argmaxAbs(all[c].bank[r])]);
      lo = std::max(lo, (r < 2 ? 0.150 : 0.0785) / p);
      hi = std::min(hi, (r < 2 ? 0.225 : 0.118) / p);
    }
    if (lo > hi) std::printf("cabinet %d: no gain fits the peak ranges\n", c);
    const double wantedGain = g;
    g = std::clamp(g, lo, std::max(lo, hi));
    std::printf("cabinet %2d: level %+.1f dB re cabinet 0 (peak range allows %+.1f..%+.1f)\n", c,
                20 * std::log10(g / wantedGain), 20 * std::log10(lo / wantedGain),
                20 * std::log10(hi / wantedGain));
    all[c].gain = g;
  }
  bool ok = true;
  for (int c = 0; c < 20; ++c) {
    for (int r = 0; r < 4; ++r)
      for (double& v : all[c].bank[r]) v *= all[c].gain;
    // Tap sums of the miked cabinets: a slightly negative or zero 0 Hz gain. A residue of the
    // cut is taken out along the faded tail, far below the audible band's level.
    if (c < 18) {
      for (int r = 0; r < 4; ++r) {
        auto& h = all[c].bank[r];
        const double s = sum(h);
        const double wantSum = std::clamp(s, -0.15, 0.0);
        if (s != wantSum) {
          double wsum = 0;
          std::vector<double> w(kTaps, 0);
          for (int n = kTaps / 4; n < kTaps; ++n) {
            w[n] = std::sin(kPi * (n - kTaps / 4) / (kTaps * 0.75));
            wsum += w[n];
          }
          for (int n = 0; n < kTaps; ++n) h[n] += (wantSum - s) * w[n] / wsum;
        }
      }
    }
    for (int r = 0; r < 4; ++r) {
      const auto& h = all[c].bank[r];
      const int p = argmaxAbs(h);
      std::printf("cab %2d bank %d: peak tap %2d value %.5f sum %+.4f last %.3g first %.6f\n", c,
                  r, p, h[p], sum(h), h.back(), h[0]);
      if (c < 18) {
        const bool lowBank = r < 2;
        if (lowBank && (p < 2 || p > 5 || h[p] < 0.144 || h[p] > 0.231)) ok = false;
        if (!lowBank && (p < 6 || p > 12 || h[p] < 0.075 || h[p] > 0.121)) ok = false;
        if (sum(h) < -0.19 || sum(h) > 0.006 || h.back() == 0) ok = false;
      } else if (sum(h) < 0.43 || sum(h) > 1.12) {
        ok = false;
      }
    }
  }
  // Rate agreement, and no two cabinets alike, on a 1/35-octave grid.
  std::vector<double> grid;
  for (double f = 100; f <= 12000; f *= 1.02) grid.push_back(f);
  std::vector<std::array<std::vector<double>, 4>> curves(20);
  for (int c = 0; c < 20; ++c)
    for (int r : {0, 3})
      for (double f : grid) curves[c][r].push_back(totalDb(c, all[c].bank[r], f, kRates[r]));
  for (int c = 0; c < 20; ++c) {
    double worst = 0, worstF = 0;
    for (size_t i = 0; i < grid.size(); ++i) {
      const double dd = curves[c][0][i] - curves[c][3][i];
      if (std::fabs(dd) > worst) { worst = std::fabs(dd); worstF = grid[i]; }
    }
    std::printf("cab %2d delay %.1f us, 44.1 vs 96 kHz worst %.2f dB at %.0f Hz\n", c,
                all[c].delaySeconds * 1e6, worst, worstF);
    if (worst > 1.3) ok = false;
  }
  // Measured as one measures a close-miked cabinet: the total response of bank 0 on an
  // 8192-point transform at 44.1 kHz, levels relative to the mean of 500 Hz-2 kHz; cone ripple
  // as the standard deviation over 1-5 kHz of the raw level minus its 1/3-octave smoothing.
  constexpr int kMeasure = 8192;
  const double df = kRates[0] / kMeasure;
  auto binRange = [&](double lo, double hi, auto&& fn) {
    for (int k = static_cast<int>(std::ceil(lo / df)); k * df <= hi; ++k) fn(k);
  };
  std::vector<std::vector<double>> rel(20), rel3(20);
  std::vector<double> midDb(20);
  for (int c = 0; c < 20; ++c) {
    std::vector<cd> a(kMeasure);
    for (size_t t = 0; t < all[c].bank[0].size(); ++t) a[t] = all[c].bank[0][t];
    fft(a, -1);
    rel[c].resize(kMeasure / 2 + 1);
    for (int k = 0; k <= kMeasure / 2; ++k)
      rel[c][k] = 20 * std::log10(std::abs(a[k]) * filtersMag(c, k * df, kRates[0]) + 1e-30);
    double mid = 0;
    int n = 0;
    binRange(500, 2000, [&](int k) { mid += rel[c][k]; ++n; });
    for (double& v : rel[c]) v -= mid / n;
    midDb[c] = mid / n;
    rel3[c].assign(kMeasure / 2 + 1, 0.0);
    binRange(100, 12000, [&](int k) {
      rel3[c][k] = totalDb(c, all[c].bank[3], k * df, kRates[3]) - mid / n;
    });
  }
  std::printf("cab  ripple  7k dB  8-12k dB  44/96 worst  closest\n");
  std::vector<double> ripples, sevens;
  double closest = 1e9;
  for (int c = 0; c < 20; ++c) {
    std::vector<double> resid;
    binRange(1000, 5000, [&](int k) {
      double acc = 0;
      int n = 0;
      binRange(k * df * std::pow(2.0, -1.0 / 6), k * df * std::pow(2.0, 1.0 / 6),
               [&](int j) { acc += rel[c][j]; ++n; });
      resid.push_back(rel[c][k] - acc / n);
    });
    double m = 0, v = 0;
    for (double x : resid) m += x;
    m /= resid.size();
    for (double x : resid) v += (x - m) * (x - m);
    const double ripple = std::sqrt(v / resid.size());
    const double seven = rel[c][static_cast<int>(std::lround(7000 / df))];
    double top = 0;
    int n = 0;
    binRange(8000, 12000, [&](int k) { top += rel[c][k]; ++n; });
    top /= n;
    double worst = 0;
    binRange(100, 12000, [&](int k) { worst = std::max(worst, std::fabs(rel[c][k] - rel3[c][k])); });
    double near = 1e9;
    int nearCab = -1;
    for (int o = 0; o < 20; ++o) {
      if (o == c) continue;
      double acc = 0;
      int cnt = 0;
      binRange(100, 8000, [&](int k) { acc += std::pow(rel[c][k] - rel[o][k], 2); ++cnt; });
      const double rms = std::sqrt(acc / cnt);
      if (rms < near) { near = rms; nearCab = o; }
    }
    closest = std::min(closest, near);
    std::printf("%2d  %6.2f  %6.1f  %8.1f  %6.2f  %6.2f (%d)  %s\n", c, ripple, seven, top, worst,
                near, nearCab,
                c < 18 ? cabinets()[c].name : (c == 18 ? "Brackenfold Combo" : "Brackenfold Stack"));
    if (worst > 2.0 || near < 1.5) ok = false;
    // The envelope the stage's own tests hold to: a falling bottom under the low resonance and
    // 10 kHz well under the presence region.
    if (c < 18) {
      auto maxOver = [&](double lo, double hi) {
        double mx = -1e9;
        binRange(lo, hi, [&](int k) { mx = std::max(mx, rel[c][k]); });
        return mx;
      };
      const double at10k = rel[c][static_cast<int>(std::lround(10000 / df))];
      const double at50 = rel[c][static_cast<int>(std::lround(50 / df))];
      if (at10k > maxOver(1500, 5000) - 37.0 || at50 > maxOver(70, 160) - 7.0) {
        std::printf("   cabinet %d misses the envelope: 10 kHz %.1f, 50 Hz %.1f\n", c, at10k, at50);
        ok = false;
      }
    }
    if (c < 18) {
      ripples.push_back(ripple);
      sevens.push_back(seven);
      if (ripple < 1.0 || seven < -50 || seven > -15 || top < -65 || top > -25) ok = false;
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
  };
  std::printf("median ripple %.2f dB, median 7 kHz %.1f dB, closest pair %.2f dB rms\n",
              median(ripples), median(sevens), closest);
  if (median(ripples) < 1.5 || median(sevens) < -40 || median(sevens) > -22) ok = false;
  if (!ok) std::printf("WARNING: some property is out of range\n");

  // The table.
  FILE* out = std::fopen(argv[1], "w");
  if (!out) { std::perror(argv[1]); return 1; }
  std::fprintf(out,
               "// Cabinet impulse banks: 4 rates (44.1, 48, 88.2, 96 kHz) x 20 impulses x 1024 taps.\n"
               "// Generated by tools/cabinets/cabinet_generator; do not edit by hand.\n"
               "#include \"engine/CRNIICabinet.h\"\n\n"
               "const double CRNIICabinet::heap[CRNIICabinet::kHeapSize] = {\n");
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 20; ++c) {
      std::fprintf(out, "// bank %d (%g Hz), impulse %d: %s\n", r, kRates[r], c,
                   c < 18 ? cabinets()[c].name : (c == 18 ? "Brackenfold Combo" : "Brackenfold Stack"));
      for (int t = 0; t < kTaps; ++t) {
        const double v = t < static_cast<int>(all[c].bank[r].size()) ? all[c].bank[r][t] : 0.0;
        std::fprintf(out, "%.17g,%s", v, (t % 8 == 7) ? "\n" : "");
      }
    }
  }
  std::fprintf(out, "};\n");
  std::fclose(out);

  // The picture: one panel per cabinet, 20 Hz .. 20 kHz, +15 .. -80 dB re the 500 Hz-2 kHz
  // mean: the 44.1 kHz bank (dark, every bin of the 8192-point measurement) over the 96 kHz one
  // (light), in front of the envelope of real close-miked cabinets (shaded; the dot marks the
  // -36 dB at 7 kHz of a close-miked 12-inch speaker, the darker box its floor over 8-12 kHz).
  struct Edge { double f, hi, lo; };
  static const Edge band[] = {
      {20, -22, -70},  {50, -2, -32},    {70, 5, -18},     {100, 8, -7},    {300, 5, -5},
      {1500, 5, -6},   {2000, 9, -5},    {5000, 9, -9},    {6000, 0, -24},  {7000, -26, -46},
      {8000, -40, -55}, {12000, -40, -55}, {16000, -46, -70}, {20000, -55, -80}};
  auto bandAt = [&](double f, bool upper) {
    int i = 0;
    while (band[i + 1].f < f) ++i;
    const double x = std::log(f / band[i].f) / std::log(band[i + 1].f / band[i].f);
    const double a0 = upper ? band[i].hi : band[i].lo, a1 = upper ? band[i + 1].hi : band[i + 1].lo;
    return a0 + x * (a1 - a0);
  };
  const int cols = 5, rows = 4, pw = 320, ph = 230, top = 26, W = cols * pw, H = rows * ph + top;
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_t* cr = cairo_create(surf);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_move_to(cr, 12, 18);
  cairo_show_text(cr,
                  "Total response (filters and impulse), dB re the 500 Hz-2 kHz mean: 44.1 kHz bank "
                  "(dark), 96 kHz bank (light); shaded: real close-miked cabinets, dot -36 dB at "
                  "7 kHz, box the floor over 8-12 kHz");
  for (int c = 0; c < 20; ++c) {
    const double x0 = (c % cols) * pw + 38, y0 = (c / cols) * ph + 24 + top;
    const double w = pw - 50, h = ph - 48;
    auto X = [&](double f) { return x0 + w * std::log10(f / 20.0) / 3.0; };
    auto Y = [&](double db) { return y0 + h * (15.0 - std::clamp(db, -80.0, 15.0)) / 95.0; };
    // The envelope of real cabinets, behind everything else.
    if (c < 18) {
      cairo_set_source_rgb(cr, 0.99, 0.90, 0.78);
      cairo_move_to(cr, X(20), Y(bandAt(20, true)));
      for (double f = 20; f <= 20000; f *= 1.01) cairo_line_to(cr, X(f), Y(bandAt(f, true)));
      for (double f = 20000; f >= 20; f /= 1.01) cairo_line_to(cr, X(f), Y(bandAt(f, false)));
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0.97, 0.78, 0.55);
      cairo_rectangle(cr, X(8000), Y(-40), X(12000) - X(8000), Y(-55) - Y(-40));
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0.85, 0.45, 0.1);
      cairo_arc(cr, X(7000), Y(-36), 3.5, 0, 2 * kPi);
      cairo_fill(cr);
    }
    cairo_set_line_width(cr, 1);
    cairo_set_source_rgb(cr, 0.82, 0.82, 0.82);
    for (double f : {50., 100., 200., 500., 1000., 2000., 5000., 10000.}) {
      cairo_move_to(cr, X(f), y0);
      cairo_line_to(cr, X(f), y0 + h);
    }
    for (double db = 10; db >= -80; db -= 10) {
      cairo_move_to(cr, x0, Y(db));
      cairo_line_to(cr, x0 + w, Y(db));
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    cairo_rectangle(cr, x0, y0, w, h);
    cairo_stroke(cr);
    cairo_set_font_size(cr, 10);
    for (double db = 0; db >= -80; db -= 20) {
      char t[16];
      std::snprintf(t, sizeof t, "%+.0f", db);
      cairo_move_to(cr, x0 - 30, Y(db) + 4);
      cairo_show_text(cr, t);
    }
    const std::pair<double, const char*> ticks[] = {{100, "100"}, {1000, "1k"}, {10000, "10k"}};
    for (const auto& [f, t] : ticks) {
      cairo_move_to(cr, X(f) - 8, y0 + h + 12);
      cairo_show_text(cr, t);
    }
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, x0, y0 - 6);
    char title[64];
    std::snprintf(title, sizeof title, "%d  %s", c,
                  c < 18 ? cabinets()[c].name : (c == 18 ? "Brackenfold Combo" : "Brackenfold Stack"));
    cairo_show_text(cr, title);
    // 96 kHz bank on a fine logarithmic grid, then every bin of the 44.1 kHz measurement.
    cairo_set_source_rgb(cr, 0.55, 0.75, 1.0);
    cairo_set_line_width(cr, 2.5);
    bool first = true;
    for (double f = 20; f <= 20000; f *= 1.002) {
      const double db = totalDb(c, all[c].bank[3], f, kRates[3]) - midDb[c];
      if (first) cairo_move_to(cr, X(f), Y(db)); else cairo_line_to(cr, X(f), Y(db));
      first = false;
    }
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.2, 0.6);
    cairo_set_line_width(cr, 1.0);
    const int k0 = static_cast<int>(std::ceil(20 / df));
    cairo_move_to(cr, X(k0 * df), Y(rel[c][k0]));
    for (int k = k0 + 1; k * df <= 20000; ++k) cairo_line_to(cr, X(k * df), Y(rel[c][k]));
    cairo_stroke(cr);
  }
  cairo_surface_write_to_png(surf, argv[2]);
  cairo_destroy(cr);
  cairo_surface_destroy(surf);
  std::printf(ok ? "all properties in range\n" : "PROPERTIES OUT OF RANGE\n");
  return ok ? 0 : 1;
}
