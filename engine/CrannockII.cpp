#include "engine/CrannockII.h"

#include <cmath>
#include <limits>

namespace {

struct ModelSetting {
  double clipping;
  double symmetry;
};

// Power-curve clipping and symmetry of amp models 1..18; index 0 serves every other model.
constexpr ModelSetting kCurve[19] = {
    {0.9, 0},   {0.5, 0}, {0.5, 0}, {0.5, 0.75}, {0.5, 0.75}, {0.9, 0}, {0.9, 0}, {0.9, 0},
    {0.9, 0},   {0.9, 0}, {0.9, 0}, {0.9, 0},    {0.9, 0},    {0.5, 0.2}, {0.5, 0}, {0.9, 0},
    {0.9, 0},   {1.0, 0}, {1.0, 0}};

int modelIndex(int m) { return (m >= 1 && m <= 18) ? m : 0; }

constexpr double kLargestInput = std::numeric_limits<float>::max();

}  // namespace

const int CrannockII::cabinetMenuToImpulse[20] = {1, 4, 5, 0, 6, 2, 3, 13, 12, 7,
                                                   8, 9, 10, 11, 15, 14, 16, 17, 18, 19};

CrannockII::CrannockII()
    : styleType(1), channelType(1), type(1), ampModel(1), cabinetType(1), boosterLevel(1.0),
      outputGain(1.0), chorusBoost(false), fadeGain(0.0),
      fadeCoefficient(1.0 - std::exp(-1.0 / 441.0)), startupCounter(0), startupLength(441),
      curveModel_(1) {
  const double fs = crn::kStartRate;

  preamp.SetFs(fs);
  preamp.SetType(0.0);
  preamp.SetGain(0.5);

  voxStack.SetFs(fs);
  voxStack.SetBass(1.0);
  voxStack.SetTreble(1.0);

  midsFilter.SetFs(fs);
  midsFilter.SetF0(900.0);
  midsFilter.SetQ(1.5);
  midsFilter.SetLevel(1.0);

  presenceShelf.SetFs(fs);
  presenceShelf.SetFc(3000.0);
  presenceShelf.SetLevel(1.0);

  lowShelf.SetFs(fs);
  lowShelf.SetFc(1060.0);
  lowShelf.SetLevel(fromDb(3.0));

  peaveyStack.SetFs(fs);
  peaveyStack.SetBass(1.0);
  peaveyStack.SetMids(1.0);
  peaveyStack.SetTreble(1.0);

  marshallStack.SetFs(fs);
  marshallStack.SetBass(1.0);
  marshallStack.SetMids(1.0);
  marshallStack.SetTreble(1.0);

  boogieStack.SetFs(fs);
  boogieStack.SetBass(1.0);
  boogieStack.SetMids(1.0);
  boogieStack.SetTreble(1.0);
  boogieStack.SetPresence(1.0);

  matchlessStack.SetFs(fs);
  matchlessStack.SetTreble(1.0);
  matchlessStack.SetVolume(1.0);

  booster.SetFs(fs);
  booster.SetComponents(15000.0, 82000.0, 2.2e-8, 4.7e-10);

  leadMarshallStack.SetFs(fs);
  leadMarshallStack.SetBass(0.988);
  leadMarshallStack.SetMids(0.056);
  leadMarshallStack.SetTreble(0.5);

  jmp1Controls.SetFs(fs);
  jmp1Controls.SetBass(0.5);
  jmp1Controls.SetMids(0.5);
  jmp1Controls.SetTreble(0.5);
  jmp1Controls.SetPresence(0.5);

  powerCurve.SetBias(0.0);
  powerCurve.SetClipping(0.95);
  powerCurve.SetSymmetry(0.0);
  powerCurve.SetGain(1.0);

  cabinet.SetFs(fs);
  cabinet.SetCabinet(0);

  tremolo.SetFs(fs);
  tremolo.SetParameters(TremoloParameters{true, 0, 5.0, 1.0, 0.0});
  chorus.SetFs(fs);
  chorus.SetParameters(ChorusParameters{false, 1, 5.0, 0.3, 0.5, 0.0074});
  echo.SetFs(fs);
  echo.SetParameters(EchoParameters{false, 0, 0.375, 0.25, 0.0, -12.0, 0.7, false, false});
  reverb.SetFs(fs);
  reverb.SetParameters(ClubReverbParameters{true, 1.0});
  gate.SetFs(fs);
  gate.SetParameters(NoiseGateParameters{false, -50.0, 0.5, 0.001, 0.009});

  preamp.SetType(1);
  SetType(1);
  // The constructor runs before any audio: apply the curve now.
  const ModelSetting& c = kCurve[1];
  powerCurve.SetClipping(c.clipping);
  powerCurve.SetSymmetry(c.symmetry);
  curveChanged_.take();
}

CrannockII::~CrannockII() = default;

void CrannockII::updateModel() {
  const int m = type + 6 * styleType + 2 * channelType - 8;
  ampModel = m;
  preamp.SetType(m);
  SetType(m);
}

void CrannockII::SetType(int m) {
  curveModel_ = modelIndex(m);
  curveChanged_.post();
  UpdateCabinet();
}

void CrannockII::UpdateCabinet() {
  const int c = cabinetType;
  int impulse;
  if (c <= 1) return;
  if (c == 2) {
    const int m = type + 6 * styleType + 2 * channelType - 8;
    ampModel = m;
    impulse = m - 1;
  } else {
    impulse = cabinetMenuToImpulse[c - 3];
  }
  cabinet.SetCabinet(impulse);
}

void CrannockII::SetParameter(int index, double v) {
  if (std::isnan(v)) return;
  if (v < 0.0) v = 0.0;
  if (v > 1.0) v = 1.0;
  switch (index) {
    case kParamStyle:
      styleType = position(v, 3);
      updateModel();
      break;
    case kParamChannel:
      channelType = position(v, 3);
      updateModel();
      break;
    case kParamType:
      type = position(v, 2);
      updateModel();
      break;
    case kParamGain: {
      const double g = range(v, 0.05, 1.0);
      preamp.SetGain(g);
      boosterLevel = g * g;
      break;
    }
    case kParamVolume:
      outputGain = v < 0.5 ? rangeDb(2.0 * v, -6.0, 0.0) : rangeDb(2.0 * (v - 0.5), 0.0, 15.0);
      break;
    case kParamBass:
      preamp.SetBass(v);
      voxStack.SetBass(v);
      marshallStack.SetBass(v);
      peaveyStack.SetBass(v);
      boogieStack.SetBass(v);
      jmp1Controls.SetBass(v);
      break;
    case kParamMids:
      midsFilter.SetLevel(rangeDb(v, -12.0, 3.0));
      preamp.SetMids(v);
      marshallStack.SetMids(v);
      peaveyStack.SetMids(v);
      boogieStack.SetMids(v);
      jmp1Controls.SetMids(v);
      break;
    case kParamTreble:
      preamp.SetTreble(v);
      voxStack.SetTreble(v);
      marshallStack.SetTreble(v);
      peaveyStack.SetTreble(v);
      boogieStack.SetTreble(v);
      matchlessStack.SetTreble(v);
      jmp1Controls.SetTreble(v);
      break;
    case kParamPresence:
      presenceShelf.SetLevel(rangeDb(v, -12.0, 3.0));
      boogieStack.SetPresence(v);
      jmp1Controls.SetPresence(v);
      break;
    case kParamGate:
      if (v >= 0.1) {
        gate.SetParameter(0, 1.0);
        gate.SetParameter(1, range((v - 0.1) / 0.9, -85.0, -30.0));
      } else {
        gate.SetParameter(0, 0.0);
      }
      break;
    case kParamMod: {
      const int m = position(v, 3);
      const bool trem = m == 3, cho = m == 1;
      tremolo.SetParameter(0, trem ? 1.0 : 0.0);
      chorus.SetParameter(0, cho ? 1.0 : 0.0);
      chorusBoost = cho;
      break;
    }
    case kParamDepth: {
      // Below 0.1 the knob's scale would go negative: hold it at no depth and a dry mix.
      const double b = v < 0.1 ? 0.0 : (v - 0.1) / 0.9;
      tremolo.SetParameter(3, b);
      chorus.SetParameter(4, b);
      break;
    }
    case kParamSpeed: {
      const double r = rangeLog(v, 0.5, 10.0);
      tremolo.SetParameter(2, r);
      chorus.SetParameter(2, r);
      break;
    }
    case kParamDelay: {
      const int m = position(v, 3);
      reverb.SetParameter(0, m == 1 ? 1.0 : 0.0);
      echo.SetParameter(0, m == 3 ? 1.0 : 0.0);
      break;
    }
    case kParamLevel:
      echo.SetParameter(5, range(v, -30.0, 6.0));
      reverb.SetParameter(1, range(v, -65.0, -40.0));
      break;
    case kParamTime:
      echo.SetParameter(2, rangeLog(v, 0.1, 0.875));
      echo.SetParameter(3, range(v, 0.1, 0.35));
      reverb.SetDecay(range(std::pow(v, 0.2), 0.4, 0.9));
      break;
    case kParamCabinet:
      cabinetType = position(v, 22);
      UpdateCabinet();
      break;
    default:
      break;
  }
}

void CrannockII::SetFs(float rate) {
  const double fs = rate;
  if (!usableRate(fs)) return;
  UpdateCabinet();
  preamp.SetFs(fs);
  voxStack.SetFs(fs);
  presenceShelf.SetFs(fs);
  midsFilter.SetFs(fs);
  lowShelf.SetFs(fs);
  peaveyStack.SetFs(fs);
  marshallStack.SetFs(fs);
  boogieStack.SetFs(fs);
  matchlessStack.SetFs(fs);
  booster.SetFs(fs);
  leadMarshallStack.SetFs(fs);
  jmp1Controls.SetFs(fs);
  cabinet.SetFs(fs);
  tremolo.SetFs(fs);
  chorus.SetFs(fs);
  echo.SetFs(fs);
  reverb.SetFs(fs);
  gate.SetFs(fs);
  fadeCoefficient = 1.0 - std::exp(-1.0 / (0.01 * fs));
  startupLength = static_cast<std::int32_t>(std::floor(0.01 * fs));
}

void CrannockII::applyCurve() {
  if (curveChanged_.take()) {
    const ModelSetting& c = kCurve[curveModel_];
    powerCurve.SetClipping(c.clipping);
    powerCurve.SetSymmetry(c.symmetry);
  }
}

StereoSample CrannockII::Output(double x) {
  // Host buffers carry floats, and every stage stays finite up to their range; beyond about
  // 1e154 squares formed inside the stages overflow. Bound what a caller may pass.
  if (!(std::abs(x) <= kLargestInput)) x = std::isnan(x) ? 0.0 : std::copysign(kLargestInput, x);
  applyCurve();
  const int model = ampModel;

  const double n = noise.Output() * 1e-10;
  double s = x + n;
  gate.process_input(&s, 1);
  gate.process(&s, 1);
  s = (s + n) * 0.024;

  if (model == 18) s *= 3.0;
  if (model == 17 || model == 18) s = booster.Output(s) * boosterLevel;

  s = preamp.Output(s);

  switch (model) {
    case 1:
      s = presenceShelf.Output(s * 2.0) * 0.06;
      break;
    case 2:
      s = presenceShelf.Output(s * 2.0) * 0.1;
      break;
    case 3:
    case 4:
      s *= 2.0;
      voxStack.process(&s, 1);
      s = presenceShelf.Output(midsFilter.Output(s)) * (model == 3 ? 0.4 : 0.25);
      break;
    case 5:
    case 6:
      s = lowShelf.Output(s);
      peaveyStack.process(&s, 1);
      s = presenceShelf.Output(s) * 0.5;
      break;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 16: {
      static constexpr double kLevel[17] = {0, 0, 0, 0, 0, 0, 0, 0.2, 0.4, 0.3, 0.3, 0.3, 0.3, 0, 0, 0, 0.3};
      marshallStack.process(&s, 1);
      s = presenceShelf.Output(s) * kLevel[model];
      break;
    }
    case 13:
      matchlessStack.process(&s, 1);
      s = presenceShelf.Output(s) * 0.4;
      break;
    case 14:
      jmp1Controls.process(&s, 1);
      s *= 0.3;
      break;
    case 15:
      boogieStack.process(&s, 1);
      s *= 0.7;
      break;
    case 17:
      leadMarshallStack.process(&s, 1);
      jmp1Controls.process(&s, 1);
      s *= 0.25;
      break;
    case 18:
      jmp1Controls.process(&s, 1);
      s *= 0.07;
      break;
    default:
      break;
  }

  s = powerCurve.Output(s);
  if (chorusBoost) s *= 1.5;

  double L = s, R = 0.0;
  if (cabinetType > 1) cabinet.process(&s, &L, &R, 1);

  tremolo.process(&L, 1);
  R = L;
  chorus.process(&L, &R, 1);
  echo.process(&L, &R, 1);
  reverb.process(&L, &R, 1);

  const double gain = outputGain;
  L *= gain;
  R *= gain;

  if (startupCounter < startupLength) {
    ++startupCounter;
    return StereoSample(0.0, 0.0);
  }
  L *= fadeGain;
  R *= fadeGain;
  fadeGain += (1.0 - fadeGain) * fadeCoefficient;
  return StereoSample(L, R);
}

namespace {

// Stages whose block form decides once per block what the per-sample form decides at every
// sample: a crossfade of coefficient banks (a change posted during it is taken at the first
// block after it, and the block in which it ends still runs both banks), a switch-off ramp (the
// stage stops at the start of the block after it), a glide with a change waiting.
// A switched-off stage does nothing in either form, whatever state its fade was left in.
bool inTransition(const Filter& f) {
  return f.bypass.active && (f.fading || f.bypass.fadingOut());
}
template <int N>
bool inTransition(const crn::ToneStackBanks<N>& b) { return b.fading; }
bool inTransition(const JMP1ToneControls& t) {
  return inTransition(t.bass) || inTransition(t.mids) || inTransition(t.treble) ||
         inTransition(t.presence);
}

}  // namespace

bool CrannockII::blockFormsHold(int model, int cabinetPosition) const {
  if (gate.bypass.active && (gate.fading || gate.bypass.fadingOut())) return false;
  switch (model) {
    case 3:
    case 4:
      if (inTransition(voxStack.banks)) return false;
      break;
    case 5:
    case 6:
      if (inTransition(peaveyStack.banks)) return false;
      break;
    case 13:
      if (inTransition(matchlessStack.banks)) return false;
      break;
    case 15:
      if (inTransition(boogieStack.banks)) return false;
      break;
    case 17:
      if (inTransition(leadMarshallStack.banks) || inTransition(jmp1Controls)) return false;
      break;
    case 14:
    case 18:
      if (inTransition(jmp1Controls)) return false;
      break;
    default:
      if (inTransition(marshallStack.banks)) return false;
      break;
  }
  if (cabinetPosition > 1 && (inTransition(cabinet.f1) || inTransition(cabinet.f2) ||
                              inTransition(cabinet.f3) || inTransition(cabinet.f4)))
    return false;
  if (tremolo.bypass.fadingOut() || reverb.bypass.fadingOut()) return false;
  if (reverb.smoothing && reverb.changed.pending()) return false;
  return true;
}

void CrannockII::process(const double* in, double* left, double* right, int n) {
  processBlocks(in, left, right, n, [](int) {});
}

// Output's chain, one stage at a time over n <= kBlock samples. Every stage is a recursion of
// its own input only, so running it over the block keeps each sample's arithmetic as it is.
void CrannockII::processBlock(const double* in, double* L, double* R, int n, int model,
                              int cabinetPosition) {
  StageBlock b;
  b.in = in;
  b.left = L;
  b.right = R;
  b.n = n;
  b.model = model;
  b.cabinet = cabinetPosition;
  runStage(kStageInput, b);
  runStage(kStagePreamp, b);
  runStage(kStageTone, b);
  runStage(kStagePower, b);
  runStage(kStageCabinet, b);
  runStage(kStageModulation, b);
  runStage(kStageReverb, b);
  runStage(kStageOutput, b);
}

void CrannockII::runStage(int stage, StageBlock& b) {
  const int n = b.n;
  double* s = b.s;
  double* L = b.left;
  double* R = b.right;
  auto scale = [&](double k) {
    for (int i = 0; i < n; ++i) s[i] *= k;
  };
  switch (stage) {
    case kStageInput: {
      applyCurve();
      const int model = b.model;
      double* nz = b.noise;
      noise.process(nz, n);
      for (int i = 0; i < n; ++i) {
        double x = b.in[i];
        if (!(std::abs(x) <= kLargestInput)) x = std::isnan(x) ? 0.0 : std::copysign(kLargestInput, x);
        nz[i] *= 1e-10;
        s[i] = x + nz[i];
      }
      gate.process_input(s, n);
      gate.process(s, n);
      for (int i = 0; i < n; ++i) s[i] = (s[i] + nz[i]) * 0.024;
      if (model == 18) scale(3.0);
      if (model == 17 || model == 18) {
        const double level = boosterLevel;
        if (booster.settle()) {
          crn::BoosterSection q = booster.section();
          for (int i = 0; i < n; ++i) s[i] = q.step(s[i]) * level;
          booster.keep(q);
        } else {
          for (int i = 0; i < n; ++i) s[i] = booster.Output(s[i]) * level;
        }
      }
      break;
    }
    case kStagePreamp:
      preamp.process(s, s, n);
      break;
    case kStageTone:
      toneChain(b.model, s, n);
      break;
    case kStagePower:
      for (int i = 0; i < n; ++i) s[i] = powerCurve.Output(s[i]);
      if (chorusBoost) scale(1.5);
      break;
    case kStageCabinet:
      if (b.cabinet > 1) {
        cabinet.process(s, L, R, n);
      } else {
        for (int i = 0; i < n; ++i) L[i] = s[i];
      }
      break;
    case kStageModulation:
      tremolo.process(L, n);
      for (int i = 0; i < n; ++i) R[i] = L[i];
      // The chorus wraps its angle once per call and the echo may stop only at the end of a
      // call: both take the block as that many one-sample calls.
      chorus.processSamples(L, R, n);
      echo.processSamples(L, R, n);
      break;
    case kStageReverb:
      reverb.process(L, R, n);
      break;
    case kStageOutput: {
      const double gain = outputGain;
      const std::int32_t length = startupLength;
      const double coefficient = fadeCoefficient;
      int i = 0;
      for (; i < n && startupCounter < length; ++i) {
        ++startupCounter;
        L[i] = 0.0;
        R[i] = 0.0;
      }
      // Once a step of the fade leaves fadeGain as it is, every later step does too: the rest
      // of the block is a plain product.
      const double settled = fadeGain;
      if (settled + (1.0 - settled) * coefficient == settled) {
        for (; i < n; ++i) {
          L[i] = L[i] * gain * settled;
          R[i] = R[i] * gain * settled;
        }
      }
      for (; i < n; ++i) {
        L[i] = L[i] * gain * fadeGain;
        R[i] = R[i] * gain * fadeGain;
        fadeGain += (1.0 - fadeGain) * coefficient;
      }
      break;
    }
    default:
      break;
  }
}

// The tone chain of amp model `model` over n samples in place. The shelves, the mid filter and
// the scalings run inside the stacks' loops (each a recursion of its own input only, so each
// sample's arithmetic stays as in Output), where the processor overlaps their recursions; while
// their coefficients do not glide, from copies of their state.
void CrannockII::toneChain(int model, double* s, int n) {
  auto same = [](double v) { return v; };
  auto times = [](double k) {
    return [k](double v) { return v * k; };
  };
  // Runs body(after) with after(v) = presenceShelf(v) * k, from a copy while it is settled.
  auto withPresence = [this](double k, auto&& body) {
    if (presenceShelf.settle()) {
      crn::ShelfSection p = presenceShelf.section();
      body([&p, k](double v) { return p.step(v) * k; });
      presenceShelf.keep(p);
    } else {
      body([this, k](double v) { return presenceShelf.Output(v) * k; });
    }
  };
  switch (model) {
    case 1:
    case 2: {
      const double k = model == 1 ? 0.06 : 0.1;
      withPresence(k, [&](auto&& presence) {
        for (int i = 0; i < n; ++i) s[i] = presence(s[i] * 2.0);
      });
      break;
    }
    case 3:
    case 4: {
      const double k = model == 3 ? 0.4 : 0.25;
      if (midsFilter.settle() && presenceShelf.settle()) {
        crn::PeakSection m = midsFilter.section();
        crn::ShelfSection p = presenceShelf.section();
        voxStack.process(s, n, times(2.0), [&m, &p, k](double v) { return p.step(m.step(v)) * k; });
        midsFilter.keep(m);
        presenceShelf.keep(p);
      } else {
        voxStack.process(s, n, times(2.0), [this, k](double v) {
          return presenceShelf.Output(midsFilter.Output(v)) * k;
        });
      }
      break;
    }
    case 5:
    case 6:
      withPresence(0.5, [&](auto&& presence) {
        if (lowShelf.settle()) {
          crn::ShelfSection q = lowShelf.section();
          peaveyStack.process(s, n, [&q](double v) { return q.step(v); }, presence);
          lowShelf.keep(q);
        } else {
          peaveyStack.process(s, n, [this](double v) { return lowShelf.Output(v); }, presence);
        }
      });
      break;
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 16: {
      static constexpr double kLevel[17] = {0, 0, 0, 0, 0, 0, 0, 0.2, 0.4, 0.3, 0.3, 0.3, 0.3, 0, 0, 0, 0.3};
      withPresence(kLevel[model], [&](auto&& presence) { marshallStack.process(s, n, same, presence); });
      break;
    }
    case 13:
      withPresence(0.4, [&](auto&& presence) { matchlessStack.process(s, n, same, presence); });
      break;
    case 14:
      jmp1Controls.process(s, n);
      for (int i = 0; i < n; ++i) s[i] *= 0.3;
      break;
    case 15:
      boogieStack.process(s, n, same, times(0.7));
      break;
    case 17:
      leadMarshallStack.process(s, n);
      jmp1Controls.process(s, n);
      for (int i = 0; i < n; ++i) s[i] *= 0.25;
      break;
    case 18:
      jmp1Controls.process(s, n);
      for (int i = 0; i < n; ++i) s[i] *= 0.07;
      break;
    default:
      break;
  }
}
