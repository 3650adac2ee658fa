// The eighteen amp models, each described once: the engine's tone chain and its level, the
// booster, the power curve, the cabinet impulse under automatic match, and the preamplifier's
// chain with the settings its SetType gives the stages. CrannockII and CRNIIPreamp read every
// per-model value from here; the preamplifier's block form is generated from the chains at
// compile time (CRNIIPreamp.cpp).
#pragma once

#include <array>
#include <initializer_list>
#include <type_traits>

#include "engine/Tube.h"

namespace crn {

// Amp model 1..18 of the Style (1..3), Channel (1..3) and Type (1..2) selectors.
constexpr int ampModelOf(int style, int channel, int type) {
  return type + 6 * style + 2 * channel - 8;
}

// The engine's tone chains after the preamplifier, before the model's level. The tone stacks
// and jmp1Controls are the engine's members of those names.
enum class ToneChain : unsigned char {
  kNone,       // nothing: a model number outside 1..18
  kPresence,   // s x 2, presenceShelf
  kVox,        // s x 2, voxStack, midsFilter, presenceShelf
  kPeavey,     // lowShelf, peaveyStack, presenceShelf
  kMarshall,   // marshallStack, presenceShelf
  kMatchless,  // matchlessStack, presenceShelf
  kJmp1,       // jmp1Controls
  kBoogie,     // boogieStack
  kLeadJmp1,   // leadMarshallStack, jmp1Controls
};

// The preamplifier's stages, named as its members, and kScale, a factor in a chain.
enum class PreampStage : unsigned char {
  T0, T1, T2, T3, GC, PC1, GPC, PC2, FTS, HP1, HP2, LP, GCB, GCS, MBM, GCM1, GCM2, HP3, GC2,
  kScale
};

constexpr bool isTube(PreampStage s) { return s <= PreampStage::T3; }
constexpr bool isFixedFilter(PreampStage s) {
  return s == PreampStage::HP1 || s == PreampStage::HP2 || s == PreampStage::HP3 ||
         s == PreampStage::LP;
}
constexpr bool isToneStack(PreampStage s) { return s == PreampStage::FTS || s == PreampStage::MBM; }
constexpr bool isNetwork(PreampStage s) {
  return !isTube(s) && !isFixedFilter(s) && !isToneStack(s) && s != PreampStage::kScale;
}
// The number of components a network's SetComponents takes.
constexpr int componentCount(PreampStage s) {
  switch (s) {
    case PreampStage::GC:
    case PreampStage::GC2: return 4;
    case PreampStage::PC1:
    case PreampStage::PC2:
    case PreampStage::GPC: return 5;
    case PreampStage::GCS: return 6;
    case PreampStage::GCM1:
    case PreampStage::GCM2: return 7;
    case PreampStage::GCB: return 8;
    default: return 0;
  }
}

// One step of a preamplifier chain: a stage, or kScale with its factor.
struct PreampStep {
  PreampStage stage;
  double factor = 0;
};

// Up to N values, the first `count` of them in use: the table's lists, built at compile time.
template <class T, int N>
struct ShortList {
  static constexpr int kLongest = N;
  int count = 0;
  T item[N] = {};

  constexpr void add(const T& v) { item[count++] = v; }
};

using PreampChain = ShortList<PreampStep, 8>;

// One row of a model's settings, applied in order: a tube's SetParameter calls (index, value)
// in order; a network's components in SetComponents order, then its pot position when hasPot;
// a fixed filter's corner in Hz.
struct PreampRow {
  PreampStage stage = PreampStage::kScale;
  int count = 0;
  int index[8] = {};     // a tube's SetParameter index of each value
  double value[8] = {};
  bool hasPot = false;
  double pot = 0;

  constexpr PreampRow withPot(double position) const {
    PreampRow r = *this;
    r.hasPot = true;
    r.pot = position;
    return r;
  }
};

using PreampRows = ShortList<PreampRow, 8>;

struct AmpModel {
  ToneChain tone = ToneChain::kNone;
  double level = 1;             // factor at the tone chain's end
  bool booster = false;         // the op-amp booster before the preamplifier
  double boosterDrive = 1;      // factor before the booster
  double clipping = 0.9;        // power curve
  double symmetry = 0;
  int impulse = -1;             // cabinet impulse 0..19 under automatic match; -1 none
  PreampChain chain;            // what the preamplifier runs on each oversampled sample
  PreampRows settings;          // what its SetType gives the stages, in order
};

// The table's builders: settings rows of each kind, chains and the factors in them.
namespace amp_model_detail {

struct TubeSetting {
  int index;
  double value;
};

constexpr PreampRow tubeRow(PreampStage t, std::initializer_list<TubeSetting> settings) {
  PreampRow r;
  r.stage = t;
  for (const TubeSetting& x : settings) {
    r.index[r.count] = x.index;
    r.value[r.count++] = x.value;
  }
  return r;
}

// The tube rows, each applying its settings in the order named.
// feedback on (1) or off (0); bias; gain; level (dB); cutoff (Hz)
constexpr PreampRow shelved(PreampStage t, double feedback, double bias, double gain,
                            double level, double cutoff) {
  return tubeRow(t, {{Tube::kFeedback, feedback},
                     {Tube::kBias, bias},
                     {Tube::kGain, gain},
                     {Tube::kLevel, level},
                     {Tube::kCutoff, cutoff}});
}
// feedback on; bias; gain; level (dB); cutoff (Hz)
constexpr PreampRow fed(PreampStage t, double bias, double gain, double level, double cutoff) {
  return shelved(t, 1.0, bias, gain, level, cutoff);
}
// feedback off; bias; gain; level (dB); cutoff (Hz): the shelf is stored for a later switch-on
// but does nothing while the feedback path is off.
constexpr PreampRow plainWithShelf(PreampStage t, double bias, double gain, double level,
                                   double cutoff) {
  return shelved(t, 0.0, bias, gain, level, cutoff);
}
// feedback on; bias; gain; invert off; level (dB); cutoff (Hz)
constexpr PreampRow fedUpright(PreampStage t, double bias, double gain, double level,
                               double cutoff) {
  return tubeRow(t, {{Tube::kFeedback, 1.0},
                     {Tube::kBias, bias},
                     {Tube::kGain, gain},
                     {Tube::kInvert, 0.0},
                     {Tube::kLevel, level},
                     {Tube::kCutoff, cutoff}});
}
// feedback off; bias; gain
constexpr PreampRow plain(PreampStage t, double bias, double gain) {
  return tubeRow(t, {{Tube::kFeedback, 0.0}, {Tube::kBias, bias}, {Tube::kGain, gain}});
}
// feedback off; bias; gain; invert off
constexpr PreampRow plainUpright(PreampStage t, double bias, double gain) {
  return tubeRow(t, {{Tube::kFeedback, 0.0},
                     {Tube::kBias, bias},
                     {Tube::kGain, gain},
                     {Tube::kInvert, 0.0}});
}
// feedback off; gain; bias
constexpr PreampRow gainFirst(PreampStage t, double gain, double bias) {
  return tubeRow(t, {{Tube::kFeedback, 0.0}, {Tube::kGain, gain}, {Tube::kBias, bias}});
}
// feedback off; gain; invert off; bias
constexpr PreampRow gainFirstUpright(PreampStage t, double gain, double bias) {
  return tubeRow(t, {{Tube::kFeedback, 0.0},
                     {Tube::kGain, gain},
                     {Tube::kInvert, 0.0},
                     {Tube::kBias, bias}});
}
// A network's components in its SetComponents order (ohm, farad).
constexpr PreampRow network(PreampStage n, std::initializer_list<double> components) {
  PreampRow r;
  r.stage = n;
  for (double c : components) r.value[r.count++] = c;
  return r;
}
// A fixed filter's corner in Hz.
constexpr PreampRow corner(PreampStage f, double hz) {
  PreampRow r;
  r.stage = f;
  r.count = 1;
  r.value[0] = hz;
  return r;
}

constexpr PreampStep scale(double k) { return {PreampStage::kScale, k}; }

template <class... Step>
constexpr PreampChain chain(Step... step) {
  static_assert(sizeof...(Step) <= PreampChain::kLongest);
  PreampChain c;
  (c.add(PreampStep{step}), ...);
  return c;
}

template <class... Row>
constexpr PreampRows rows(Row... row) {
  static_assert(sizeof...(Row) <= PreampRows::kLongest);
  PreampRows r;
  (r.add(row), ...);
  return r;
}

}  // namespace amp_model_detail

// Index 0 serves every model number outside 1..18: no tone chain, no preamplifier chain,
// clipping 0.9, symmetry 0.
inline constexpr std::array<AmpModel, 19> kAmpModels = [] {
  using namespace amp_model_detail;
  using enum PreampStage;
  using enum ToneChain;
  std::array<AmpModel, 19> m{};
  m[1] = {.tone = kPresence, .level = 0.06, .clipping = 0.5, .symmetry = 0, .impulse = 0,
          .chain = chain(T0, FTS, GC, T1),
          .settings = rows(fed(T0, -0.31625, -53.7, -5.2, 7.72),
                           network(GC, {100000, 1000000, 2e-8, 517000}),
                           fed(T1, -0.3437, -53.5, -2.35, 8.82))};
  m[2] = {.tone = kPresence, .level = 0.1, .clipping = 0.5, .symmetry = 0, .impulse = 1,
          .chain = chain(T0, FTS, PC1, scale(2), T1),
          .settings = rows(fed(T0, -0.31625, -53.7, -5.2, 7.72),
                           network(PC1, {100000, 1000000, 2e-8, 1e-10, 517000}),
                           fed(T1, -0.3437, -53.5, -2.35, 8.82))};
  m[3] = {.tone = kVox, .level = 0.4, .clipping = 0.5, .symmetry = 0.75, .impulse = 2,
          .chain = chain(T0, GC, T1),
          .settings = rows(fed(T0, 0.04398, -65.2, -1.56, 4.24),
                           network(GC, {100000, 500000, 4.7e-8, 517000}),
                           plain(T1, -0.31625, -29.54))};
  m[4] = {.tone = kVox, .level = 0.25, .clipping = 0.5, .symmetry = 0.75, .impulse = 3,
          .chain = chain(scale(2), T0, PC1, T1),
          .settings = rows(fed(T0, 0.04398, -65.2, -1.56, 4.24),
                           network(PC1, {100000, 500000, 5e-10, 1e-10, 517000}),
                           fed(T1, -0.31625, -53.67, -5.09, 4.82))};
  m[5] = {.tone = kPeavey, .level = 0.5, .clipping = 0.9, .symmetry = 0, .impulse = 4,
          .chain = chain(scale(10), T0, GPC, PC2, T1),
          .settings = rows(fed(T0, -0.12154, -60.17, -4.138, 4.82),
                           network(GPC, {150000, 1000000, 4.7e-10, 4.7e-10, 517000}),
                           network(PC2, {150000, 940000, 2.2e-8, 4.7e-10, 1000000}).withPot(0.5),
                           fed(T1, -0.1957, -54.03, -3.795, 7.23))};
  m[6] = {.tone = kPeavey, .level = 0.5, .clipping = 0.9, .symmetry = 0, .impulse = 5,
          .chain = chain(T0, GPC, T1, PC2, T2),
          .settings = rows(fed(T0, -0.12154, -60.17, -4.138, 4.82),
                           network(GPC, {150000, 1000000, 4.7e-10, 4.7e-10, 517000}),
                           fed(T1, -0.12154, -59.74, -4.075, 226),
                           network(PC2, {150000, 940000, 2.2e-8, 4.7e-10, 1000000}).withPot(0.5),
                           fed(T2, -0.1957, -54.03, -3.795, 7.23))};
  m[7] = {.tone = kMarshall, .level = 0.2, .clipping = 0.9, .symmetry = 0, .impulse = 6,
          .chain = chain(scale(2), T0, GC, scale(5)),
          .settings = rows(fed(T0, -0.3437, -55.54, -2.333, 0.776),
                           network(GC, {100000, 1000000, 2.2e-8, 517000}))};
  m[8] = {.tone = kMarshall, .level = 0.4, .clipping = 0.9, .symmetry = 0, .impulse = 7,
          .chain = chain(T0, PC1, scale(0.2), T1),
          .settings = rows(fed(T0, -0.19941, -60.06, -1.802, 0.588),
                           network(PC1, {150000, 1000000, 2.2e-8, 1e-10, 517000}),
                           plain(T1, -0.19571, -34.914))};
  m[9] = {.tone = kMarshall, .level = 0.3, .clipping = 0.9, .symmetry = 0, .impulse = 8,
          .chain = chain(T0, GCM1, T1, GCM2, T2),
          .settings = rows(
              fedUpright(T0, 0, 53.1, -7.8, 120),
              network(GCM1, {100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000}),
              plainUpright(T1, 0, 8.2),
              network(GCM2, {1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000}).withPot(1),
              plainUpright(T2, 0, 37.1))};
  m[10] = {.tone = kMarshall, .level = 0.3, .clipping = 0.9, .symmetry = 0, .impulse = 9,
           .chain = chain(scale(5), T0, GC, T1, PC2, T2),
           .settings = rows(fed(T0, -0.496, -52.78, -7.75, 86.7),
                            network(GC, {100000, 1000000, 2.35e-9, 517000}),
                            plain(T1, -0.80502, -8.215),
                            network(PC2, {100000, 940000, 2.2e-8, 4.7e-10, 517000}).withPot(0.5),
                            plain(T2, -0.141, -37.36))};
  m[11] = {.tone = kMarshall, .level = 0.3, .clipping = 0.9, .symmetry = 0, .impulse = 10,
           .chain = chain(HP3, T0, GCM1, T1, GCM2, T2),
           .settings = rows(
               corner(HP3, 500),
               fedUpright(T0, 0, 53.1, -7.8, 120),
               network(GCM1, {100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000}),
               plainUpright(T1, 0, 53.1),
               network(GCM2, {1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000}).withPot(1),
               plainUpright(T2, 0, 37.1))};
  m[12] = {.tone = kMarshall, .level = 0.3, .clipping = 0.9, .symmetry = 0, .impulse = 11,
           .chain = chain(T0, GC, T1, HP1, T2, PC2, T3),
           .settings = rows(fed(T0, -0.496, -52.78, -7.75, 86.7),
                            network(GC, {100000, 1000000, 2.35e-9, 517000}),
                            fed(T1, -0.496, -52.78, -7.75, 86.7),
                            corner(HP1, 55),
                            plain(T2, -0.80502, -8.215),
                            network(PC2, {100000, 940000, 2.2e-8, 4.7e-10, 517000}).withPot(0.5),
                            plain(T3, -0.141, -37.36))};
  m[13] = {.tone = kMatchless, .level = 0.4, .clipping = 0.5, .symmetry = 0.2, .impulse = 12,
           .chain = chain(GC2, T0, MBM, T1),
           .settings = rows(network(GC2, {250000, 1000000, 2.2e-8, 1000000}),
                            plain(T0, -0.2339, -31.34),
                            fed(T1, -0.2339, -59.96, -5.632, 4.24))};
  m[14] = {.tone = kJmp1, .level = 0.3, .clipping = 0.5, .symmetry = 0, .impulse = 13,
           .chain = chain(GC, scale(60)),
           .settings = rows(network(GC, {100000, 1000000, 2e-8, 517000}))};
  m[15] = {.tone = kBoogie, .level = 0.7, .clipping = 0.9, .symmetry = 0, .impulse = 14,
           .chain = chain(T0, GCB, T1, HP1, T2, HP2, T3),
           .settings = rows(
               fed(T0, 0.011432, -65.125, -3.75, 88.4),
               network(GCB, {220000, 1000000, 2e-8, 2200000, 1e-9, 8.2e-11, 2200000, 517000}),
               fed(T1, -0.37247, -53.32, -5.888, 88.4),
               corner(HP1, 55),
               plain(T2, -0.94215, -2.381),
               corner(HP2, 55),
               plain(T3, 0.011432, -42.3))};
  m[16] = {.tone = kMarshall, .level = 0.3, .clipping = 0.9, .symmetry = 0, .impulse = 15,
           .chain = chain(T0, GCS, T1, HP1, T2, LP, HP2, T3),
           .settings = rows(fed(T0, 0.011432, -65.125, -3.75, 88.4),
                            network(GCS, {220000, 500000, 2e-8, 470000, 2e-9, 517000}),
                            fed(T1, -0.37247, -53.32, -5.888, 88.4),
                            corner(HP1, 55),
                            plain(T2, -0.94215, -2.381),
                            corner(LP, 2800),
                            corner(HP2, 55),
                            plainWithShelf(T3, 0.011432, -65.125, -3.75, 88.4))};
  m[17] = {.tone = kLeadJmp1, .level = 0.25, .booster = true, .clipping = 1.0, .symmetry = 0,
           .impulse = 16,
           .chain = chain(T0, scale(0.0168), T1),
           .settings = rows(gainFirstUpright(T0, 11666.7, 0), gainFirst(T1, -39.255, -0.0617))};
  m[18] = {.tone = kJmp1, .level = 0.07, .booster = true, .boosterDrive = 3.0, .clipping = 1.0,
           .symmetry = 0, .impulse = 17,
           .chain = chain(T0),
           .settings = rows(gainFirstUpright(T0, 11666.7, 0))};
  return m;
}();

// The description of amp model m; index 0's for a number outside 1..18.
constexpr const AmpModel& descriptionOf(int model) {
  return kAmpModels[model >= 1 && model <= 18 ? model : 0];
}

// f(std::integral_constant<int, M>{}) with M = model for 1..18, M = 0 for any other number: for
// code that kAmpModels[M] shapes at compile time.
template <class F>
decltype(auto) withAmpModel(int model, F&& f) {
  switch (model) {
    case 1: return f(std::integral_constant<int, 1>{});
    case 2: return f(std::integral_constant<int, 2>{});
    case 3: return f(std::integral_constant<int, 3>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 5: return f(std::integral_constant<int, 5>{});
    case 6: return f(std::integral_constant<int, 6>{});
    case 7: return f(std::integral_constant<int, 7>{});
    case 8: return f(std::integral_constant<int, 8>{});
    case 9: return f(std::integral_constant<int, 9>{});
    case 10: return f(std::integral_constant<int, 10>{});
    case 11: return f(std::integral_constant<int, 11>{});
    case 12: return f(std::integral_constant<int, 12>{});
    case 13: return f(std::integral_constant<int, 13>{});
    case 14: return f(std::integral_constant<int, 14>{});
    case 15: return f(std::integral_constant<int, 15>{});
    case 16: return f(std::integral_constant<int, 16>{});
    case 17: return f(std::integral_constant<int, 17>{});
    case 18: return f(std::integral_constant<int, 18>{});
    default: return f(std::integral_constant<int, 0>{});
  }
}

// The feedback path and inversion a model's settings leave a tube in: the last setting of each
// in its row (a negative gain sets inversion, a positive one leaves it). `known` is false when
// the model's rows do not fix both (no row for the tube, or a positive gain without an invert).
struct TubeTags {
  bool known;
  bool feedback;
  bool invert;
};

constexpr TubeTags tubeTags(const AmpModel& m, PreampStage tube) {
  bool feedbackKnown = false, invertKnown = false, feedback = false, invert = false;
  for (int r = 0; r < m.settings.count; ++r) {
    const PreampRow& row = m.settings.item[r];
    if (row.stage != tube) continue;
    for (int i = 0; i < row.count; ++i) {
      const double v = row.value[i];
      if (row.index[i] == Tube::kFeedback) {
        feedbackKnown = true;
        feedback = v >= 0.5;
      } else if (row.index[i] == Tube::kInvert) {
        invertKnown = true;
        invert = v >= 0.5;
      } else if (row.index[i] == Tube::kGain && v < 0) {
        invertKnown = true;
        invert = true;
      }
    }
  }
  return {feedbackKnown && invertKnown, feedback, invert};
}

// Every model's chain and rows fit together: each tube of a chain has its feedback path and
// inversion fixed by the model's rows, a network row holds as many components as its network
// takes, a filter row one corner, a chain holds no two factors in a row.
constexpr bool wellFormed(const AmpModel& m) {
  for (int i = 0; i < m.chain.count; ++i) {
    const PreampStep& s = m.chain.item[i];
    if (isTube(s.stage) && !tubeTags(m, s.stage).known) return false;
    if (s.stage == PreampStage::kScale && i > 0 &&
        m.chain.item[i - 1].stage == PreampStage::kScale)
      return false;
  }
  for (int r = 0; r < m.settings.count; ++r) {
    const PreampRow& row = m.settings.item[r];
    if (isNetwork(row.stage) && row.count != componentCount(row.stage)) return false;
    if (isFixedFilter(row.stage) && row.count != 1) return false;
    if (row.stage == PreampStage::kScale || isToneStack(row.stage)) return false;
  }
  return true;
}

constexpr bool allWellFormed() {
  for (const AmpModel& m : kAmpModels)
    if (!wellFormed(m)) return false;
  return true;
}
static_assert(allWellFormed(), "an amp model's chain and settings do not fit together");

}  // namespace crn
