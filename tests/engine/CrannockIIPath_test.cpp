// The engine's signal path against a reference assembled here from separately built stages: the
// model table (tone chain, output level, booster, power-curve setting), the order of the steps of
// one sample, the knob mappings and the stages' start values are written out in this file; the
// stages themselves (tone stacks, shelves, op-amp booster, distortion curve, preamplifier,
// cabinet, effects) are the blocks whose own tests hold them against their circuits.
//
// Both are driven with the same knobs and input and compared sample by sample once the
// crossfades of the first settings have ended.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "engine/CrannockII.h"

namespace {

constexpr double kFs = 44100.0;

// The normalised knobs, in parameter order.
struct Knobs {
  double style, channel, type, gain, volume, bass, mids, treble, presence, gate, mod, depth,
      speed, delay, level, time, cabinet;
  double operator[](int i) const { return (&style)[i]; }
};

// The mapping curves of the knobs.
int positionOf(double x, int n) { return static_cast<int>(std::floor((n - 1) * x + 0.5)) + 1; }
double linear(double x, double lo, double hi) { return lo + (hi - lo) * x; }
double logarithmic(double x, double lo, double hi) { return lo * std::pow(hi / lo, x); }
double decibels(double x, double lo, double hi) { return std::pow(10.0, linear(x, lo, hi) / 20.0); }

// What each amp model runs: before the preamplifier, the tone chain after it (written as in the
// model sheet, "x k" a factor), and the power curve's clipping and symmetry.
struct ModelRow {
  int model;
  const char* before;
  const char* chain;
  double clipping, symmetry;
};

const ModelRow kModels[] = {
    {1, "", "x 2, presenceShelf, x 0.06", 0.5, 0},
    {2, "", "x 2, presenceShelf, x 0.1", 0.5, 0},
    {3, "", "x 2, voxStack, midsFilter, presenceShelf, x 0.4", 0.5, 0.75},
    {4, "", "x 2, voxStack, midsFilter, presenceShelf, x 0.25", 0.5, 0.75},
    {5, "", "lowShelf, peaveyStack, presenceShelf, x 0.5", 0.9, 0},
    {6, "", "lowShelf, peaveyStack, presenceShelf, x 0.5", 0.9, 0},
    {7, "", "marshallStack, presenceShelf, x 0.2", 0.9, 0},
    {8, "", "marshallStack, presenceShelf, x 0.4", 0.9, 0},
    {9, "", "marshallStack, presenceShelf, x 0.3", 0.9, 0},
    {10, "", "marshallStack, presenceShelf, x 0.3", 0.9, 0},
    {11, "", "marshallStack, presenceShelf, x 0.3", 0.9, 0},
    {12, "", "marshallStack, presenceShelf, x 0.3", 0.9, 0},
    {13, "", "matchlessStack, presenceShelf, x 0.4", 0.5, 0.2},
    {14, "", "jmp1Controls, x 0.3", 0.5, 0},
    {15, "", "boogieStack, x 0.7", 0.9, 0},
    {16, "", "marshallStack, presenceShelf, x 0.3", 0.9, 0},
    {17, "booster", "leadMarshallStack, jmp1Controls, x 0.25", 1.0, 0},
    {18, "x 3, booster", "jmp1Controls, x 0.07", 1.0, 0},
};

// Impulses of cabinet menu positions 3..22.
const int kMenuImpulse[20] = {1, 4, 5, 0, 6, 2, 3, 13, 12, 7, 8, 9, 10, 11, 15, 14, 16, 17, 18, 19};

std::vector<std::string> steps(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const auto a = item.find_first_not_of(' ');
    if (a != std::string::npos) out.push_back(item.substr(a));
  }
  return out;
}

// The engine rebuilt from its description.
class Reference {
 public:
  Reference() {
    preamp.SetFs(kFs);
    preamp.SetType(1);
    preamp.SetGain(0.5);
    vox.SetFs(kFs);
    vox.SetBass(1);
    vox.SetTreble(1);
    midsFilter.SetFs(kFs);
    midsFilter.SetF0(900);
    midsFilter.SetQ(1.5);
    midsFilter.SetLevel(1);
    presenceShelf.SetFs(kFs);
    presenceShelf.SetFc(3000);
    presenceShelf.SetLevel(1);
    lowShelf.SetFs(kFs);
    lowShelf.SetFc(1060);
    lowShelf.SetLevel(std::pow(10.0, 3.0 / 20));
    peavey.SetFs(kFs);
    marshall.SetFs(kFs);
    boogie.SetFs(kFs);
    matchless.SetFs(kFs);
    peavey.SetBass(1);
    peavey.SetMids(1);
    peavey.SetTreble(1);
    marshall.SetBass(1);
    marshall.SetMids(1);
    marshall.SetTreble(1);
    boogie.SetBass(1);
    boogie.SetMids(1);
    boogie.SetTreble(1);
    boogie.SetPresence(1);
    matchless.SetTreble(1);
    matchless.SetVolume(1);
    booster.SetFs(kFs);
    booster.SetComponents(15000, 82000, 2.2e-8, 4.7e-10);
    leadMarshall.SetFs(kFs);
    leadMarshall.SetBass(0.988);
    leadMarshall.SetMids(0.056);
    leadMarshall.SetTreble(0.5);
    jmp1.SetFs(kFs);
    jmp1.SetBass(0.5);
    jmp1.SetMids(0.5);
    jmp1.SetTreble(0.5);
    jmp1.SetPresence(0.5);
    curve.SetBias(0);
    curve.SetClipping(0.95);
    curve.SetSymmetry(0);
    curve.SetGain(1);
    cabinet.SetFs(kFs);
    cabinet.SetCabinet(0);
    tremolo.SetFs(kFs);
    tremolo.SetParameters(TremoloParameters{true, 0, 5.0, 1.0, 0.0});
    chorus.SetFs(kFs);
    chorus.SetParameters(ChorusParameters{false, 1, 5.0, 0.3, 0.5, 0.0074});
    echo.SetFs(kFs);
    echo.SetParameters(EchoParameters{false, 0, 0.375, 0.25, 0.0, -12.0, 0.7, false, false});
    reverb.SetFs(kFs);
    reverb.SetParameters(ClubReverbParameters{true, 1.0});
    gate.SetFs(kFs);
    gate.SetParameters(NoiseGateParameters{false, -50.0, 0.5, 0.001, 0.009});
    selectModel();
  }

  // The knobs in parameter order, each as the engine maps it.
  void set(const Knobs& k) {
    style = positionOf(k.style, 3);
    selectModel();
    channel = positionOf(k.channel, 3);
    selectModel();
    type = positionOf(k.type, 2);
    selectModel();
    const double g = linear(k.gain, 0.05, 1);
    preamp.SetGain(g);
    boosterLevel = g * g;
    outputGain = k.volume < 0.5 ? decibels(2 * k.volume, -6, 0) : decibels(2 * (k.volume - 0.5), 0, 15);
    preamp.SetBass(k.bass);
    vox.SetBass(k.bass);
    marshall.SetBass(k.bass);
    peavey.SetBass(k.bass);
    boogie.SetBass(k.bass);
    jmp1.SetBass(k.bass);
    midsFilter.SetLevel(decibels(k.mids, -12, 3));
    preamp.SetMids(k.mids);
    marshall.SetMids(k.mids);
    peavey.SetMids(k.mids);
    boogie.SetMids(k.mids);
    jmp1.SetMids(k.mids);
    preamp.SetTreble(k.treble);
    vox.SetTreble(k.treble);
    marshall.SetTreble(k.treble);
    peavey.SetTreble(k.treble);
    boogie.SetTreble(k.treble);
    matchless.SetTreble(k.treble);
    jmp1.SetTreble(k.treble);
    presenceShelf.SetLevel(decibels(k.presence, -12, 3));
    boogie.SetPresence(k.presence);
    jmp1.SetPresence(k.presence);
    if (k.gate >= 0.1) {
      gate.SetParameter(0, 1);
      gate.SetParameter(1, linear((k.gate - 0.1) / 0.9, -85, -30));
    } else {
      gate.SetParameter(0, 0);
    }
    const int mod = positionOf(k.mod, 3);
    tremolo.SetParameter(0, mod == 3);
    chorus.SetParameter(0, mod == 1);
    chorusBoost = mod == 1;
    if (k.depth >= 0.1) {
      tremolo.SetParameter(3, (k.depth - 0.1) / 0.9);
      chorus.SetParameter(4, (k.depth - 0.1) / 0.9);
    }
    tremolo.SetParameter(2, logarithmic(k.speed, 0.5, 10));
    chorus.SetParameter(2, logarithmic(k.speed, 0.5, 10));
    const int delay = positionOf(k.delay, 3);
    reverb.SetParameter(0, delay == 1);
    echo.SetParameter(0, delay == 3);
    echo.SetParameter(5, linear(k.level, -30, 6));
    reverb.SetParameter(1, linear(k.level, -65, -40));
    echo.SetParameter(2, logarithmic(k.time, 0.1, 0.875));
    echo.SetParameter(3, linear(k.time, 0.1, 0.35));
    reverb.SetDecay(linear(std::pow(k.time, 0.2), 0.4, 0.9));
    cabinetPosition = positionOf(k.cabinet, 22);
    updateCabinet();
  }

  StereoSample Output(double x) {
    const double n = noise.Output() * 1e-10;
    double s = x + n;
    gate.process_input(&s, 1);
    gate.process(&s, 1);
    s = (s + n) * 0.024;
    for (const std::string& step : steps(row().before)) s = apply(step, s);
    s = preamp.Output(s);
    for (const std::string& step : steps(row().chain)) s = apply(step, s);
    s = curve.Output(s);
    if (chorusBoost) s *= 1.5;
    double L = s, R = 0;
    if (cabinetPosition > 1) cabinet.process(&s, &L, &R, 1);
    tremolo.process(&L, 1);
    R = L;
    chorus.process(&L, &R, 1);
    echo.process(&L, &R, 1);
    reverb.process(&L, &R, 1);
    L *= outputGain;
    R *= outputGain;
    if (silent < silence) {
      ++silent;
      return StereoSample(0, 0);
    }
    L *= fade;
    R *= fade;
    fade += (1 - fade) * fadeStep;
    return StereoSample(L, R);
  }

  // The host's rate: every stage, then the start-up constants.
  void SetFs(double fs) {
    updateCabinet();
    preamp.SetFs(fs);
    vox.SetFs(fs);
    presenceShelf.SetFs(fs);
    midsFilter.SetFs(fs);
    lowShelf.SetFs(fs);
    peavey.SetFs(fs);
    marshall.SetFs(fs);
    boogie.SetFs(fs);
    matchless.SetFs(fs);
    booster.SetFs(fs);
    leadMarshall.SetFs(fs);
    jmp1.SetFs(fs);
    cabinet.SetFs(fs);
    tremolo.SetFs(fs);
    chorus.SetFs(fs);
    echo.SetFs(fs);
    reverb.SetFs(fs);
    gate.SetFs(fs);
    fadeStep = 1 - std::exp(-1 / (0.01 * fs));
    silence = static_cast<int>(std::floor(0.01 * fs));
  }

  int model() const { return 6 * (style - 1) + 2 * (channel - 1) + type; }
  const DistortionCurve& powerCurve() const { return curve; }

 private:
  const ModelRow& row() const { return kModels[model() - 1]; }

  void selectModel() {
    preamp.SetType(model());
    curve.SetClipping(row().clipping);
    curve.SetSymmetry(row().symmetry);
    updateCabinet();
  }

  void updateCabinet() {
    if (cabinetPosition <= 1) return;
    cabinet.SetCabinet(cabinetPosition == 2 ? model() - 1 : kMenuImpulse[cabinetPosition - 3]);
  }

  double apply(const std::string& step, double s) {
    if (step[0] == 'x') return s * std::stod(step.substr(1));
    if (step == "booster") return booster.Output(s) * boosterLevel;
    if (step == "presenceShelf") return presenceShelf.Output(s);
    if (step == "midsFilter") return midsFilter.Output(s);
    if (step == "lowShelf") return lowShelf.Output(s);
    if (step == "voxStack") vox.process(&s, 1);
    else if (step == "peaveyStack") peavey.process(&s, 1);
    else if (step == "marshallStack") marshall.process(&s, 1);
    else if (step == "boogieStack") boogie.process(&s, 1);
    else if (step == "matchlessStack") matchless.process(&s, 1);
    else if (step == "leadMarshallStack") leadMarshall.process(&s, 1);
    else if (step == "jmp1Controls") jmp1.process(&s, 1);
    else ADD_FAILURE() << "unknown step " << step;
    return s;
  }

  int style = 1, channel = 1, type = 1, cabinetPosition = 1;
  double boosterLevel = 1, outputGain = 1, fade = 0;
  bool chorusBoost = false;
  int silent = 0, silence = 441;
  double fadeStep = 1 - std::exp(-1.0 / 441);
  WhiteNoise noise;
  CRNIIPreamp preamp;
  VoxToneStack vox;
  Parametric midsFilter;
  HighShelf presenceShelf;
  LowShelf lowShelf;
  PeaveyToneStack peavey;
  MarshallToneStack marshall;
  BoogieToneStack boogie;
  MatchlessTrebleVolumeStack matchless;
  NonInvertingOpAmp booster;
  MarshallToneStack leadMarshall;
  JMP1ToneControls jmp1;
  DistortionCurve curve;
  CRNIICabinet cabinet;
  Tremolo tremolo;
  Chorus chorus;
  Echo echo;
  ClubReverb reverb;
  NoiseGate gate;
};

// A decaying chord of five partials from the low E string to the top of the guitar's range:
// from a loud attack down into the gate's range.
double partials(double t, double amplitude, double decay) {
  double s = 0;
  for (double f : {82.4, 330.0, 1100.0, 3300.0, 7500.0}) s += std::sin(2 * std::numbers::pi * f * t);
  return amplitude * std::exp(-decay * t) * s;
}
double chord(double t) { return partials(t, 0.12, 4); }
// Peaks near full scale: drives the power curve beyond its knees.
double loudChord(double t) { return partials(t, 0.3, 4); }
// Falls below 0.01 after about 0.35 s: the gate closes on it.
double shortChord(double t) { return partials(t, 0.12, 10); }

// Largest difference between engine and reference over `seconds`, skipping the first 0.1 s
// (start-up silence, fade-in and the crossfades of the first settings), relative to the
// reference's peak.
// The power curve is also compared on its own over inputs the chain seldom reaches (its knees
// lie at 0.5 to 1).
struct Comparison {
  double relativeError, peak, curveError;
};

// At a rate other than 44100 Hz the rate arrives after the knobs, as a host sends it.
Comparison compare(const Knobs& k, double seconds, double (*input)(double) = chord,
                   double fs = kFs) {
  auto engine = std::make_unique<CrannockII>();
  auto reference = std::make_unique<Reference>();
  for (int i = 0; i < kNumParams; ++i) engine->SetParameter(i, k[i]);
  reference->set(k);
  if (fs != kFs) {
    engine->SetFs(static_cast<float>(fs));
    reference->SetFs(fs);
  }
  double err = 0, peak = 0;
  const int total = static_cast<int>(seconds * fs);
  for (int n = 0; n < total; ++n) {
    const double x = input(n / fs);
    const StereoSample a = engine->Output(x), b = reference->Output(x);
    if (n < fs / 10) continue;
    err = std::max({err, std::abs(a.left - b.left), std::abs(a.right - b.right)});
    peak = std::max({peak, std::abs(b.left), std::abs(b.right)});
  }
  double curveError = 0;
  for (double u = -2.0; u <= 2.0; u += 0.05)
    curveError = std::max(curveError, std::abs(engine->powerCurve.Output(u) -
                                               reference->powerCurve().Output(u)));
  return {peak > 0 ? err / peak : INFINITY, peak, curveError};
}

double pos(int p, int n) { return static_cast<double>(p - 1) / (n - 1); }

// Knobs away from their middles and from one another, so that a knob reaching the wrong stage
// or a stage left out shows. The cabinet and the effects are off.
Knobs modelKnobs(int m) {
  const int style = (m - 1) / 6 + 1, channel = ((m - 1) % 6) / 2 + 1, type = (m - 1) % 2 + 1;
  return Knobs{pos(style, 3), pos(channel, 3), pos(type, 2), 0.3, 0.6, 0.7, 0.35, 0.6, 0.8,
               0.0,           0.5,             0.55,         0.5, 0.5, 0.5, 0.5, 0.0};
}

constexpr double kTolerance = 1e-9;

}  // namespace

// Every model's chain with the cabinet and the effects off, at a moderate level and driven hard
// at full gain.
TEST(CrannockIIPath, EveryModelMatchesItsChain) {
  for (int m = 1; m <= 18; ++m) {
    const Comparison c = compare(modelKnobs(m), 0.35);
    EXPECT_LT(c.relativeError, kTolerance) << "model " << m;
    EXPECT_GT(c.peak, 1e-3) << "model " << m;
    EXPECT_LT(c.curveError, 1e-12) << "model " << m;
    Knobs loud = modelKnobs(m);
    loud.gain = 1.0;
    const Comparison d = compare(loud, 0.25, loudChord);
    EXPECT_LT(d.relativeError, kTolerance) << "model " << m << " at full gain";
  }
}

// The stages after the power curve, on a few models: cabinet, tremolo, chorus (with its boost of
// the power stage), echo and reverb in their order, with the gate working on the input.
TEST(CrannockIIPath, CabinetEffectsAndGateInTheirPlaces) {
  struct Case {
    const char* what;
    int model;
    double gate, mod, delay, cabinet;
  };
  const Case cases[] = {
      {"automatic cabinet, chorus and echo", 8, 0.0, 0.0, 1.0, pos(2, 22)},
      {"cabinet 19, tremolo and reverb", 17, 0.0, 1.0, 0.0, pos(19, 22)},
      {"cabinet 4, gate, chorus and reverb", 3, 0.8, 0.0, 0.0, pos(4, 22)},
      {"no cabinet, gate, tremolo and echo", 12, 0.9, 1.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    Knobs k = modelKnobs(c.model);
    k.gate = c.gate;
    k.mod = c.mod;
    k.delay = c.delay;
    k.cabinet = c.cabinet;
    k.depth = 0.8;
    k.speed = 0.7;
    k.level = 0.9;
    k.time = 0.2;
    const Comparison r = compare(k, 0.6, c.gate > 0 ? shortChord : chord);
    EXPECT_LT(r.relativeError, kTolerance) << c.what;
    EXPECT_GT(r.peak, 1e-3) << c.what;
  }
}

// The settings the stages start from, before any parameter arrives: what a knob the shell never
// sends leaves in force.
TEST(CrannockIIPath, StartValues) {
  auto e = std::make_unique<CrannockII>();
  e->Output(0.0);  // the power curve takes its setting on the audio thread
  struct Module {
    const char* name;
    double (*get)(const CrannockII&, int);
    std::vector<double> want;  // by parameter index
  };
  const Module modules[] = {
      {"tremolo", [](const CrannockII& c, int i) { return c.tremolo.GetParameter(i); }, {1, 0, 5, 1, 0}},
      {"chorus", [](const CrannockII& c, int i) { return c.chorus.GetParameter(i); },
       {0, 1, 5, 0.3, 0.5, 0.0074}},
      {"echo", [](const CrannockII& c, int i) { return c.echo.GetParameter(i); },
       {0, 0, 0.375, 0.25, 0, -12, 0.7, 0, 0}},
      {"reverb", [](const CrannockII& c, int i) { return c.reverb.GetParameter(i); }, {1, 1.0}},
      {"gate", [](const CrannockII& c, int i) { return c.gate.GetParameter(i); },
       {0, -50, 0.5, 0.001, 0.009}},
  };
  for (const Module& m : modules)
    for (std::size_t i = 0; i < m.want.size(); ++i)
      EXPECT_EQ(m.get(*e, static_cast<int>(i)), m.want[i]) << m.name << " parameter " << i;

  struct Value {
    const char* name;
    double got, want;
  };
  const Value values[] = {
      {"mids f0", e->midsFilter.f0, 900},
      {"mids Q", e->midsFilter.Q, 1.5},
      {"mids level", e->midsFilter.level, 1},
      {"presence fc", e->presenceShelf.fc, 3000},
      {"presence level", e->presenceShelf.level, 1},
      {"low shelf fc", e->lowShelf.fc, 1060},
      {"low shelf level", e->lowShelf.level, std::pow(10.0, 3.0 / 20)},
      {"booster R1", e->booster.R1, 15000},
      {"booster R2", e->booster.R2, 82000},
      {"booster C1", e->booster.C1, 2.2e-8},
      {"booster C2", e->booster.C2, 4.7e-10},
      {"booster level", e->boosterLevel, 1},
      {"lead stack bass", e->leadMarshallStack.bass, std::pow(0.988, 2.5)},  // the pot's taper
      {"lead stack mids", e->leadMarshallStack.mids, 0.056},
      {"lead stack treble", e->leadMarshallStack.treble, 0.5},
      {"curve bias", e->powerCurve.bias, 0},
      {"curve gain", e->powerCurve.gain, 1},
      {"curve clipping", e->powerCurve.clipping, 0.5},
      {"curve symmetry", e->powerCurve.symmetry, 0},
      {"output gain", e->outputGain, 1},
      {"chorus boost", e->chorusBoost ? 1.0 : 0.0, 0},
      {"amp model", static_cast<double>(e->ampModel), 1},
      {"preamp model", static_cast<double>(e->preamp.type), 1},
      {"cabinet position", static_cast<double>(e->cabinetType), 1},
      {"loaded impulse", static_cast<double>(e->cabinet.current), 0},
  };
  for (const Value& v : values) EXPECT_NEAR(v.got, v.want, 1e-12 * std::abs(v.want)) << v.name;
}

// The cabinet menu: positions 3..22 load their impulses in menu order (coming from automatic
// match with model 18 each time, so that every position has to load its own).
TEST(CrannockIIPath, CabinetMenuOrder) {
  auto e = std::make_unique<CrannockII>();
  for (int p = 3; p <= 22; ++p) {
    e->SetParameter(kParamStyle, 1.0);
    e->SetParameter(kParamChannel, 1.0);
    e->SetParameter(kParamType, 1.0);
    e->SetParameter(kParamCabinet, pos(2, 22));
    ASSERT_EQ(e->cabinet.current, 17);
    e->SetParameter(kParamCabinet, pos(p, 22));
    EXPECT_EQ(e->cabinet.current, kMenuImpulse[p - 3]) << "position " << p;
  }
}

// The same at the other rates a host may run: every stage takes the rate, and the start-up
// constants follow it.
TEST(CrannockIIPath, OtherRates) {
  for (double fs : {48000.0, 96000.0}) {
    for (int m = 1; m <= 18; ++m) {
      const Comparison c = compare(modelKnobs(m), 0.2, chord, fs);
      EXPECT_LT(c.relativeError, kTolerance) << "model " << m << " at " << fs;
    }
    Knobs k = modelKnobs(8);
    k.gate = 0.8;
    k.mod = 0.0;
    k.delay = 1.0;
    k.cabinet = pos(2, 22);
    EXPECT_LT(compare(k, 0.45, shortChord, fs).relativeError, kTolerance) << "gate, chorus, echo at " << fs;
    k = modelKnobs(17);
    k.mod = 1.0;
    k.delay = 0.0;
    k.cabinet = pos(19, 22);
    EXPECT_LT(compare(k, 0.3, chord, fs).relativeError, kTolerance) << "tremolo, reverb at " << fs;
  }
}
