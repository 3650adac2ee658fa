/*
 * Turns a mono input into a stereo signal by sending it through a gate, an optional booster, a
 * preamp, a tone chain, a clipping curve, a cabinet, modulation, echo and reverb. Three selectors
 * combine into one model number, whose AmpModel description picks the booster, tone chain, level
 * and curve. The chain is written twice, in Output for one sample and in runStage with toneChain
 * for a block; both advance the same stage objects, so a change to one belongs in the other.
 * Setters act on the stages directly, except for the power curve, which waits behind a flag.
 */
#include "engine/CrannockII.h"

#include <cmath>
#include <limits>

#include "engine/AmpModel.h"

namespace {

using crn::ToneChain;

// About 3.4e38. Its square, about 1.2e77, is still far below the largest double, near 1.8e308.
constexpr double kLargestInput = std::numeric_limits<float>::max();

// The start-up silence lasts 10 ms and the fade-in's one-pole time constant is 10 ms.
double fadeCoefficientAt(double fs) { return 1.0 - std::exp(-1.0 / (0.01 * fs)); }
// Rounded down to whole samples: 44100 Hz gives 441 and 96000 Hz gives 960.
std::int32_t startupLengthAt(double fs) { return static_cast<std::int32_t>(std::floor(0.01 * fs)); }

}  // namespace

// Indexed by cabinetType - 3, so the 20 entries serve positions 3 to 22: position 3 loads impulse
// 1 and position 6 loads impulse 0. Each impulse from 0 to 19 appears once.
const int CrannockII::cabinetMenuToImpulse[20] = {1, 4, 5, 0, 6, 2, 3, 13, 12, 7,
                                                   8, 9, 10, 11, 15, 14, 16, 17, 18, 19};

// cabinetType starts at 1, which means no cabinet, so the UpdateCabinet call inside SetType
// returns early and the impulse 0 loaded below stays in place until a cabinet is chosen.
CrannockII::CrannockII()
    : styleType(1), channelType(1), type(1), ampModel(1), cabinetType(1), boosterLevel(1.0),
      outputGain(1.0), chorusBoost(false), fadeGain(0.0),
      fadeCoefficient(fadeCoefficientAt(crn::kStartRate)), startupCounter(0),
      startupLength(startupLengthAt(crn::kStartRate)),
      curveModel_(1) {
  const double fs = crn::kStartRate;

  preamp.SetFs(fs);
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

  // These values are fixed, as SetParameter never touches this stack. In the kLeadJmp1 chain the
  // tone knobs act through jmp1Controls, which follows it.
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
  powerCurve.SetGain(1.0);

  cabinet.SetFs(fs);
  cabinet.SetCabinet(0);

  tremolo.SetFs(fs);
  tremolo.SetParameters(
      TremoloParameters{.on = true, .phaseMode = 0, .rate = 5.0, .depth = 1.0, .shape = 0.0});
  chorus.SetFs(fs);
  chorus.SetParameters(ChorusParameters{
      .on = false, .mode = 1, .rate = 5.0, .depth = 0.3, .mix = 0.5, .delay = 0.0074});
  echo.SetFs(fs);
  echo.SetParameters(EchoParameters{.on = false,
                                    .mode = 0,
                                    .time = 0.375,
                                    .feedback = 0.25,
                                    .dryLevel = 0.0,
                                    .echoLevel = -12.0,
                                    .tone = 0.7,
                                    .filterSwitch = false,
                                    .tail = false});
  // The reverb has already set itself to the start rate and switched itself on in its own
  // constructor, so SetFs is ignored here and only the level changes, from 0 to 1 dB. Its gain
  // still starts at 0 and glides towards 10^0.05, about 1.12.
  reverb.SetFs(fs);
  reverb.SetParameters(ClubReverbParameters{.on = true, .level = 1.0});
  gate.SetFs(fs);
  gate.SetParameters(NoiseGateParameters{
      .on = false, .threshold = -50.0, .ratio = 0.5, .attack = 0.001, .release = 0.009});

  preamp.SetType(1);
  SetType(1);
  // The constructor runs before any audio: the curve is applied now.
  applyCurve();
}

CrannockII::~CrannockII() = default;

// Reads all three selectors, so a setter must store its new value before calling this. Knob
// positions are not sent again, which is why SetParameter keeps the stacks of unselected models up
// to date too.
void CrannockII::updateModel() {
  const int m = crn::ampModelOf(styleType, channelType, type);
  ampModel = m;
  preamp.SetType(m);
  SetType(m);
}

// The model is stored before the flag is posted, so that whoever takes the flag finds the new
// number. Several changes before the next sample or block leave only the last one to be applied.
// The cabinet is refreshed because position 2 follows the amp model.
void CrannockII::SetType(int m) {
  curveModel_ = m;
  curveChanged_.post();
  UpdateCabinet();
}

// Position 1 leaves the loaded impulse alone, since the processing code skips the cabinet there.
// Position 2 takes the impulse from the model given by the three selectors, not from the argument
// of SetType. From 3 on the menu table decides: position 5 reads entry 2, which is impulse 5.
void CrannockII::UpdateCabinet() {
  const int c = cabinetType;
  int impulse;
  if (c <= 1) return;
  if (c == 2) {
    const int m = crn::ampModelOf(styleType, channelType, type);
    ampModel = m;
    impulse = crn::descriptionOf(m).impulse;
  } else {
    impulse = cabinetMenuToImpulse[c - 3];
  }
  cabinet.SetCabinet(impulse);
}

void CrannockII::SetParameter(int index, double v) {
  // NaN has to be caught before the clamps: both comparisons are false for it, so it would pass
  // through them into the stages.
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
      // For models with a booster the knob acts twice, on the booster's output and in the preamp:
      // g = 0.5 scales the booster by 0.25 as well as setting the preamp gain.
      boosterLevel = g * g;
      break;
    }
    case kParamVolume:
      // Each half of the knob's travel is stretched to a full 0 to 1 over its own dB span, and the
      // two meet at 0 dB in the middle. For example, v = 0.75 enters the upper span at 0.5.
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
      // voxStack receives only bass and treble, so in the Vox chain this filter is what the mids
      // knob works on after the preamp.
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
      // The shelf serves the chains that end in presenceShelf; the Boogie and JMP1 stages have a
      // presence control of their own.
      presenceShelf.SetLevel(rangeDb(v, -12.0, 3.0));
      boogieStack.SetPresence(v);
      jmp1Controls.SetPresence(v);
      break;
    case kParamGate:
      // The lowest tenth of the travel switches the gate off and leaves its threshold as it was.
      // The rest is stretched back to 0 to 1, so v = 0.55 gives 0.5.
      if (v >= 0.1) {
        gate.SetParameter(NoiseGate::kOn, 1.0);
        gate.SetParameter(NoiseGate::kThreshold, range((v - 0.1) / 0.9, -85.0, -30.0));
      } else {
        gate.SetParameter(NoiseGate::kOn, 0.0);
      }
      break;
    case kParamMod: {
      const int m = position(v, 3);
      // At most one of the two effects is on, and any other position turns both off. chorusBoost
      // makes the power stage 1.5 times louder, about 3.5 dB, while the chorus is selected.
      const bool trem = m == kModTremolo, cho = m == kModChorus;
      tremolo.SetParameter(Tremolo::kOn, trem ? 1.0 : 0.0);
      chorus.SetParameter(Chorus::kOn, cho ? 1.0 : 0.0);
      chorusBoost = cho;
      break;
    }
    case kParamDepth: {
      // Below 0.1 the knob's scale would go negative: hold it at no depth and a dry mix.
      const double b = v < 0.1 ? 0.0 : (v - 0.1) / 0.9;
      tremolo.SetParameter(Tremolo::kDepth, b);
      chorus.SetParameter(Chorus::kMix, b);
      break;
    }
    case kParamSpeed: {
      const double r = rangeLog(v, 0.5, 10.0);
      tremolo.SetParameter(Tremolo::kRate, r);
      chorus.SetParameter(Chorus::kRate, r);
      break;
    }
    case kParamDelay: {
      const int m = position(v, 3);
      reverb.SetParameter(ClubReverb::kOn, m == kDelayReverb ? 1.0 : 0.0);
      echo.SetParameter(Echo::kOn, m == kDelayEcho ? 1.0 : 0.0);
      break;
    }
    case kParamLevel:
      echo.SetParameter(Echo::kEchoLevel, range(v, -30.0, 6.0));
      reverb.SetParameter(ClubReverb::kLevel, range(v, -65.0, -40.0));
      break;
    case kParamTime:
      echo.SetParameter(Echo::kTime, rangeLog(v, 0.1, 0.875));
      echo.SetParameter(Echo::kFeedback, range(v, 0.1, 0.35));
      // The fifth root makes the decay rise quickly at the low end: v = 0.03125 already gives 0.5.
      // The ceiling of 0.9 matters because this is the combs' feedback, and at 1 their low
      // frequencies would no longer die away.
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

// An unusable rate is refused before any stage is touched, so the stages never end up at different
// rates. startupCounter and fadeGain are not reset: going from 44100 to 96000 Hz after the start
// raises the length from 441 to 960, which mutes 519 more samples before the fade carries on from
// the gain it had.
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
  fadeCoefficient = fadeCoefficientAt(fs);
  startupLength = startupLengthAt(fs);
}

// Called at the head of both processing paths, ahead of powerCurve, so clipping and symmetry
// change together between samples and never in the middle of a block.
void CrannockII::applyCurve() {
  if (curveChanged_.take()) {
    const crn::AmpModel& d = crn::descriptionOf(curveModel_);
    powerCurve.SetClipping(d.clipping);
    powerCurve.SetSymmetry(d.symmetry);
  }
}

StereoSample CrannockII::Output(double x) {
  // Host buffers carry floats, and every stage stays finite up to their range; beyond about
  // 1e154 squares formed inside the stages overflow. Bound what a caller may pass.
  if (!(std::abs(x) <= kLargestInput)) x = std::isnan(x) ? 0.0 : std::copysign(kLargestInput, x);
  applyCurve();
  // Read once, so the booster and the tone chain use the same model for this sample even if a
  // setter changes it meanwhile.
  const int model = ampModel;

  const double n = noise.Output() * 1e-10;
  double s = x + n;
  gate.process_input(&s, 1);
  gate.process(&s, 1);
  // The same noise value is added again behind the gate, so it reaches the later stages even when
  // the gate shuts the signal off.
  s = (s + n) * 0.024;

  const crn::AmpModel& d = crn::descriptionOf(model);
  if (d.booster) {
    if (d.boosterDrive != 1.0) s *= d.boosterDrive;
    s = booster.Output(s) * boosterLevel;
  }

  s = preamp.Output(s);

  // Every chain except kNone applies the model's level; kNone passes the preamp's output on
  // unscaled.
  const double k = d.level;
  switch (d.tone) {
    case ToneChain::kPresence:
      s = presenceShelf.Output(s * 2.0) * k;
      break;
    case ToneChain::kVox:
      s *= 2.0;
      voxStack.process(&s, 1);
      s = presenceShelf.Output(midsFilter.Output(s)) * k;
      break;
    case ToneChain::kPeavey:
      s = lowShelf.Output(s);
      peaveyStack.process(&s, 1);
      s = presenceShelf.Output(s) * k;
      break;
    case ToneChain::kMarshall:
      marshallStack.process(&s, 1);
      s = presenceShelf.Output(s) * k;
      break;
    case ToneChain::kMatchless:
      matchlessStack.process(&s, 1);
      s = presenceShelf.Output(s) * k;
      break;
    case ToneChain::kJmp1:
      jmp1Controls.process(&s, 1);
      s *= k;
      break;
    case ToneChain::kBoogie:
      boogieStack.process(&s, 1);
      s *= k;
      break;
    case ToneChain::kLeadJmp1:
      leadMarshallStack.process(&s, 1);
      jmp1Controls.process(&s, 1);
      s *= k;
      break;
    case ToneChain::kNone:
      break;
  }

  s = powerCurve.Output(s);
  if (chorusBoost) s *= 1.5;

  double L = s, R = 0.0;
  if (cabinetType > 1) cabinet.process(&s, &L, &R, 1);

  tremolo.process(&L, 1);
  // The signal is mono up to this point: whatever the cabinet wrote to R is replaced by L, and the
  // chorus is the first stage that can set the two sides apart.
  R = L;
  chorus.process(&L, &R, 1);
  echo.process(&L, &R, 1);
  reverb.process(&L, &R, 1);

  const double gain = outputGain;
  L *= gain;
  R *= gain;

  // The silent samples have already run through every stage, so the filters and delay lines
  // advance during the silence. The fade multiplies before it steps, so the first sample after the
  // silence is still 0; at 44100 Hz the gain reaches about 0.63 after 441 steps.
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

// The block forms of the stages of a tone chain hold for the next block.
bool toneStagesHold(const CrannockII& e, ToneChain t) {
  switch (t) {
    case ToneChain::kVox: return e.voxStack.banks.blockFormHolds();
    case ToneChain::kPeavey: return e.peaveyStack.banks.blockFormHolds();
    case ToneChain::kMarshall: return e.marshallStack.banks.blockFormHolds();
    case ToneChain::kMatchless: return e.matchlessStack.banks.blockFormHolds();
    case ToneChain::kJmp1: return e.jmp1Controls.blockFormHolds();
    case ToneChain::kBoogie: return e.boogieStack.banks.blockFormHolds();
    case ToneChain::kLeadJmp1:
      return e.leadMarshallStack.banks.blockFormHolds() && e.jmp1Controls.blockFormHolds();
    // Neither chain contains a stack, and the presence shelf settles by itself inside the block,
    // so nothing here can rule the block form out.
    case ToneChain::kPresence:
    case ToneChain::kNone:
      break;
  }
  return true;
}

}  // namespace

// The stages that decide once per block what their per-sample forms decide at every sample, each
// for itself. The others (the preamplifier, the booster, the shelves and the mid filter, the
// chorus and the echo) settle or fall back to their per-sample forms inside the block.
bool CrannockII::blockFormsHold(int model, int cabinetPosition) const {
  // The answer is valid only for the model and cabinet position passed in, so the block has to run
  // with these two values and not with a fresh read of the members.
  return gate.blockFormHolds() && toneStagesHold(*this, crn::descriptionOf(model).tone) &&
         (cabinetPosition <= 1 || cabinet.blockFormHolds()) && tremolo.blockFormHolds() &&
         reverb.blockFormHolds();
}

void CrannockII::process(const double* in, double* left, double* right, int n) {
  processInternalBlocks(in, left, right, n, [](int) {});
}

// Output's chain, one stage at a time over n <= kBlock samples. Every stage is a recursion of
// its own input only, so running it over the block keeps each sample's arithmetic as it is.
void CrannockII::runInternalBlock(const double* in, double* L, double* R, int n, int model,
                                  int cabinetPosition) {
  // Carries the signal from stage to stage: s up to the power curve, then left and right from the
  // cabinet on. The calls below must therefore keep this order.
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
      const crn::AmpModel& d = crn::descriptionOf(b.model);
      double* nz = b.noise;
      // The noise is kept in its own array because each sample needs the same value twice, before
      // and after the gate.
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
      if (d.booster) {
        if (d.boosterDrive != 1.0) scale(d.boosterDrive);
        const double level = boosterLevel;
        // When settled, the loop works on a local copy of the section, and keep writes the
        // advanced state back; without it the next block would start from old filter memory.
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
        // R can stay unset here, as the modulation stage fills it from L.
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
      // The fade may stop just short of 1, so the test compares a step with its own result and not
      // with 1. At 44100 Hz the coefficient is about 0.00227, and steps round away once the gain
      // is within about 2.5e-14 of 1, roughly 0.3 s into the fade.
      if (settled + (1.0 - settled) * coefficient == settled) {
        for (; i < n; ++i) {
          L[i] = L[i] * gain * settled;
          R[i] = R[i] * gain * settled;
        }
      }
      // Runs only while the fade still moves, since the loop above otherwise uses up i. The
      // factors are multiplied in the same order as in Output, so the rounding agrees.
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
  // The stacks' process takes two per-sample functions, one applied before the stack and one after
  // it; this one stands in where a chain has nothing to do on that side.
  auto same = [](double v) { return v; };
  auto times = [](double k) {
    return [k](double v) { return v * k; };
  };
  // Runs body(after) with after(v) = presenceShelf(v) * k, from a copy while it is settled.
  auto withPresence = [this](double k, auto&& body) {
    // body is called once in either branch. It receives a different lambda type each time, so the
    // choice is made per block and not per sample. The lambda holds p by reference, so keep stores
    // the state after the last sample.
    if (presenceShelf.settle()) {
      crn::ShelfSection p = presenceShelf.section();
      body([&p, k](double v) { return p.step(v) * k; });
      presenceShelf.keep(p);
    } else {
      body([this, k](double v) { return presenceShelf.Output(v) * k; });
    }
  };
  const crn::AmpModel& d = crn::descriptionOf(model);
  const double k = d.level;
  switch (d.tone) {
    case ToneChain::kPresence:
      withPresence(k, [&](auto&& presence) {
        for (int i = 0; i < n; ++i) s[i] = presence(s[i] * 2.0);
      });
      break;
    case ToneChain::kVox:
      // The copies are used only if both filters are settled; if one still glides, both run their
      // per-sample forms.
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
    case ToneChain::kPeavey:
      withPresence(k, [&](auto&& presence) {
        // The low shelf settles independently of the presence shelf, so either may run from a copy
        // while the other still glides.
        if (lowShelf.settle()) {
          crn::ShelfSection q = lowShelf.section();
          peaveyStack.process(s, n, [&q](double v) { return q.step(v); }, presence);
          lowShelf.keep(q);
        } else {
          peaveyStack.process(s, n, [this](double v) { return lowShelf.Output(v); }, presence);
        }
      });
      break;
    case ToneChain::kMarshall:
      withPresence(k, [&](auto&& presence) { marshallStack.process(s, n, same, presence); });
      break;
    case ToneChain::kMatchless:
      withPresence(k, [&](auto&& presence) { matchlessStack.process(s, n, same, presence); });
      break;
    case ToneChain::kJmp1:
      jmp1Controls.process(s, n);
      for (int i = 0; i < n; ++i) s[i] *= k;
      break;
    case ToneChain::kBoogie:
      boogieStack.process(s, n, same, times(k));
      break;
    case ToneChain::kLeadJmp1:
      leadMarshallStack.process(s, n);
      jmp1Controls.process(s, n);
      for (int i = 0; i < n; ++i) s[i] *= k;
      break;
    case ToneChain::kNone:
      break;
  }
}
