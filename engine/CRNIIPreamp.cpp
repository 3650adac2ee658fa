#include "engine/CRNIIPreamp.h"

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "dsp/PreampNetworks.h"
#include "dsp/Wavefront.h"
#include "engine/AmpModel.h"

namespace {

using crn::PreampStage;

// The member of p that stage S names.
template <PreampStage S>
[[gnu::always_inline]] inline auto& member(CRNIIPreamp& p) {
  using enum PreampStage;
  static_assert(S != kScale);
  if constexpr (S == T0) return p.T0;
  else if constexpr (S == T1) return p.T1;
  else if constexpr (S == T2) return p.T2;
  else if constexpr (S == T3) return p.T3;
  else if constexpr (S == GC) return p.GC;
  else if constexpr (S == PC1) return p.PC1;
  else if constexpr (S == GPC) return p.GPC;
  else if constexpr (S == PC2) return p.PC2;
  else if constexpr (S == FTS) return p.FTS;
  else if constexpr (S == HP1) return p.HP1;
  else if constexpr (S == HP2) return p.HP2;
  else if constexpr (S == LP) return p.LP;
  else if constexpr (S == GCB) return p.GCB;
  else if constexpr (S == GCS) return p.GCS;
  else if constexpr (S == MBM) return p.MBM;
  else if constexpr (S == GCM1) return p.GCM1;
  else if constexpr (S == GCM2) return p.GCM2;
  else if constexpr (S == HP3) return p.HP3;
  else return p.GC2;
}

// f(the member that stage s names); nothing for kScale.
template <class F>
void withMember(CRNIIPreamp& p, PreampStage s, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((s == static_cast<PreampStage>(I) ? (f(member<static_cast<PreampStage>(I)>(p)), 0) : 0), ...);
  }(std::make_index_sequence<static_cast<std::size_t>(PreampStage::kScale)>{});
}

// A network's components, c in its SetComponents order.
void setComponents(GainControl& n, const double* c) { n.SetComponents(c[0], c[1], c[2], c[3]); }
void setComponents(GainControlPotCap& n, const double* c) {
  n.SetComponents(c[0], c[1], c[2], c[3], c[4]);
}
void setComponents(GainControlGroundedPotCap& n, const double* c) {
  n.SetComponents(c[0], c[1], c[2], c[3], c[4]);
}
void setComponents(GainControlSoldano& n, const double* c) {
  n.SetComponents(c[0], c[1], c[2], c[3], c[4], c[5]);
}
void setComponents(GainControlMarshall& n, const double* c) {
  n.SetComponents(c[0], c[1], c[2], c[3], c[4], c[5], c[6]);
}
void setComponents(GainControlBoogie& n, const double* c) {
  n.SetComponents(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

// One settings row through the stage's own setters, in the row's order.
template <class Stage>
void applyRow(Stage& stage, const crn::PreampRow& row) {
  if constexpr (std::is_same_v<Stage, Tube>) {
    for (int i = 0; i < row.count; ++i) stage.SetParameter(row.index[i], row.value[i]);
  } else if constexpr (std::is_same_v<Stage, HighPass> || std::is_same_v<Stage, LowPass>) {
    stage.SetFc(row.value[0]);
  } else if constexpr (!std::is_same_v<Stage, FenderToneStack> &&
                       !std::is_same_v<Stage, MatchlessBassMidsStack>) {
    setComponents(stage, row.value);
    if (row.hasPot) stage.SetGain(row.pot);
  }
}

// Step I of model M's chain on one oversampled sample: a tube or tone stack processes s as a
// block of one, a network or fixed filter replaces s by its Output, a factor multiplies.
template <int M, int I>
[[gnu::always_inline]] inline void runStep(CRNIIPreamp& p, double& s) {
  constexpr crn::PreampStep step = crn::kAmpModels[M].chain.item[I];
  if constexpr (step.stage == PreampStage::kScale) {
    s *= step.factor;
  } else if constexpr (crn::isTube(step.stage) || crn::isToneStack(step.stage)) {
    member<step.stage>(p).process(&s, 1);
  } else {
    s = member<step.stage>(p).Output(s);
  }
}

template <int M>
[[gnu::always_inline]] inline double chainOf(CRNIIPreamp& p, double s) {
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (runStep<M, I>(p, s), ...);
  }(std::make_integer_sequence<int, crn::kAmpModels[M].chain.count>{});
  return s;
}

// Each stage's settle takes what its next sample would take; the first one that is not settled
// leaves the others to take theirs at that first sample, as chainOf does.
template <int M>
bool settledOf(CRNIIPreamp& p) {
  return [&]<int... I>(std::integer_sequence<int, I...>) {
    return ([&] {
      constexpr PreampStage stage = crn::kAmpModels[M].chain.item[I].stage;
      if constexpr (stage == PreampStage::kScale) {
        return true;
      } else {
        return member<stage>(p).settle();
      }
    }() && ...);
  }(std::make_integer_sequence<int, crn::kAmpModels[M].chain.count>{});
}

// Every tube of model M's chain has the feedback path and inversion the model's settings give it
// in its active bank, as it does once they are in force; not a tube set by hand.
template <int M>
bool tubesHold(CRNIIPreamp& p) {
  return [&]<int... I>(std::integer_sequence<int, I...>) {
    return ([&] {
      constexpr PreampStage stage = crn::kAmpModels[M].chain.item[I].stage;
      if constexpr (crn::isTube(stage)) {
        constexpr crn::TubeTags tags = crn::tubeTags(crn::kAmpModels[M], stage);
        return member<stage>(p).activeIs(tags.feedback, tags.invert);
      } else {
        return true;
      }
    }() && ...);
  }(std::make_integer_sequence<int, crn::kAmpModels[M].chain.count>{});
}

// A chain's stages with its factors joined to them, as the wavefront runs them: a factor after
// a network, filter or tone stack scales that stage's output, any other the next stage's input
// (or, at the chain's end, the last tube's output). The products are those chainOf forms.
struct FusedStep {
  PreampStage stage = PreampStage::kScale;
  bool scalesInput = false;
  double inputFactor = 1;
  bool scalesOutput = false;
  double outputFactor = 1;
};

using FusedChain = crn::ShortList<FusedStep, crn::PreampChain::kLongest>;

constexpr FusedChain fuse(const crn::PreampChain& c) {
  FusedChain f;
  bool pending = false;
  double factor = 1;
  for (int i = 0; i < c.count; ++i) {
    const crn::PreampStep& s = c.item[i];
    if (s.stage != PreampStage::kScale) {
      f.add({s.stage, pending, pending ? factor : 1.0, false, 1.0});
      pending = false;
      continue;
    }
    FusedStep* before = f.count > 0 ? &f.item[f.count - 1] : nullptr;
    if (before != nullptr && (!crn::isTube(before->stage) || i + 1 == c.count)) {
      before->scalesOutput = true;
      before->outputFactor = s.factor;
    } else {
      pending = true;
      factor = s.factor;
    }
  }
  return f;
}

template <int M>
inline constexpr FusedChain kFused = fuse(crn::kAmpModels[M].chain);

// Stage J of model M's wavefront: a settled stage's steady form, or a tube's active bank for the
// feedback path and inversion the model gives it, with the factors joined to it.
template <int M, int J>
[[gnu::always_inline]] inline auto wavefrontStage(CRNIIPreamp& p) {
  auto& stage = member<kFused<M>.item[J].stage>(p);
  return [&stage](double v) CRN_STAGE_INLINE {
    constexpr FusedStep f = kFused<M>.item[J];
    if constexpr (f.scalesInput) v = v * f.inputFactor;
    double y;
    if constexpr (crn::isTube(f.stage)) {
      constexpr crn::TubeTags tags = crn::tubeTags(crn::kAmpModels[M], f.stage);
      y = stage.template runActiveAs<tags.feedback, tags.invert>(v);
    } else {
      y = stage.steady(v);
    }
    if constexpr (f.scalesOutput) y = y * f.outputFactor;
    return y;
  };
}

}  // namespace

CRNIIPreamp::CRNIIPreamp()
    : type(1),
      baseRate(44100),
      rate(88200),
      factor(2),
      inIndex(0),
      outIndex(0),
      hint(crn::hint44100),
      hdec(crn::hdec44100) {
  SetFs(crn::kStartRate);
  for (int i = 0; i < 32; ++i) inRing[i] = outRing[i] = 0;
  inIndex = outIndex = 0;
  type = 1;
  for (Tube* t : {&T0, &T1, &T2, &T3}) {
    t->SetParameter(Tube::kOn, 1.0);
    t->SetParameter(Tube::kHardness, 0.9);
    t->SetParameter(Tube::kBias, 0.0);
    t->SetParameter(Tube::kAsymmetry, 0.0);
  }
  crn::initialisePreampNetworks(*this);
}

void CRNIIPreamp::SetType(int model) {
  type = model;
  if (model < 1 || model > 18) return;
  const crn::PreampRows& rows = crn::kAmpModels[model].settings;
  for (int r = 0; r < rows.count; ++r) {
    const crn::PreampRow& row = rows.item[r];
    withMember(*this, row.stage, [&row](auto& stage) { applyRow(stage, row); });
  }
}

void CRNIIPreamp::SetType(double x) { SetType(position(x, 6)); }

void CRNIIPreamp::SetGain(double g) { crn::setPreampGain(*this, g); }
void CRNIIPreamp::SetBass(double b) { crn::setPreampBass(*this, b); }
void CRNIIPreamp::SetMids(double m) { crn::setPreampMids(*this, m); }

void CRNIIPreamp::SetTreble(double t) {
  FTS.SetTreble(t);
}

void CRNIIPreamp::SetFs(double fs) {
  // A rate that is not a number falls into the first band.
  const crn::OversamplingBand& band = crn::Oversampler::band(crn::Oversampler::bandIndex(fs));
  hint = band.hint;
  hdec = band.hdec;
  baseRate = band.baseRate;
  factor = band.factor;
  const double r = band.rate();
  rate = r;
  T0.SetFs(r);
  T1.SetFs(r);
  T2.SetFs(r);
  T3.SetFs(r);
  crn::setPreampNetworkRate(*this, r);
}

double CRNIIPreamp::chain(int model, double s) {
  return crn::withAmpModel(model, [&](auto m) { return chainOf<m()>(*this, s); });
}

double CRNIIPreamp::Output(double x) {
  const int model = type;
  return crn::Oversampler::process(x, factor, hint, hdec, inIndex, inRing, outIndex, outRing,
                                   [this, model](double s) { return chain(model, s); });
}

void CRNIIPreamp::process(const double* in, double* out, int n) {
  const int model = type;
  crn::Oversampler::processBlock(
      in, out, n, factor, hint, hdec, inIndex, inRing, outIndex, outRing,
      [this, model](double* s, int m) { chainStretch(model, s, m); });
}

void CRNIIPreamp::chainStretch(int model, double* s, int n) {
  crn::withAmpModel(model, [&](auto m) {
    constexpr int M = m();
    if constexpr (crn::kAmpModels[M].chain.count > 0) {
      if (settledOf<M>(*this) && tubesHold<M>(*this)) {
        [&]<int... J>(std::integer_sequence<int, J...>) {
          crn::wavefront(s, n, wavefrontStage<M, J>(*this)...);
        }(std::make_integer_sequence<int, kFused<M>.count>{});
        ++wavefrontStretches;
      } else {
        for (int j = 0; j < n; ++j) s[j] = chainOf<M>(*this, s[j]);
        ++perSampleStretches;
      }
    }
  });
}
