#include "engine/CRNIIPreamp.h"

#include <cmath>

#include "dsp/PreampNetworks.h"
#include "dsp/Wavefront.h"

namespace {

inline void run(Tube& t, double& s) { t.process(&s, 1); }

// A tube of a model's chain with the feedback path and inversion the model's settings give it,
// and its wavefront stage for those settings.
template <bool Feedback, bool Invert>
struct TubeAs {
  Tube& t;
  bool holds() const { return t.activeIs(Feedback, Invert); }
  auto known() const {
    return [&t = t](double v) CRN_STAGE_INLINE {
      return t.template runActiveAs<Feedback, Invert>(v);
    };
  }
};
using Fed = TubeAs<true, true>;              // feedback path, inverted output
using Plain = TubeAs<false, true>;           // no feedback path, inverted output
using FedUpright = TubeAs<true, false>;      // feedback path, output not inverted
using PlainUpright = TubeAs<false, false>;   // no feedback path, output not inverted

// body(stage...) with each tube's stage for its known settings, when every tube's active bank
// holds them (as it does once a model's settings are in force); false, running nothing,
// otherwise (a tube set by hand).
template <class Body, class... T>
[[gnu::always_inline]] inline bool withTubes(Body&& body, T... tubes) {
  if (!(tubes.holds() && ...)) return false;
  body(tubes.known()...);
  return true;
}

// The tube rows of the model table, each applying its settings in the order they are listed.
// feedback on; bias; gain; level (dB); cutoff (Hz)
void tubeFeedback(Tube& t, double bias, double gain, double level, double cutoff) {
  t.SetParameter(6, 1.0);
  t.SetParameter(5, bias);
  t.SetParameter(1, gain);
  t.SetParameter(7, level);
  t.SetParameter(8, cutoff);
}

// feedback on; bias; gain; invert off; level (dB); cutoff (Hz)
void tubeFeedbackUpright(Tube& t, double bias, double gain, double level, double cutoff) {
  t.SetParameter(6, 1.0);
  t.SetParameter(5, bias);
  t.SetParameter(1, gain);
  t.SetParameter(2, 0.0);
  t.SetParameter(7, level);
  t.SetParameter(8, cutoff);
}

// feedback off; bias; gain
void tubePlain(Tube& t, double bias, double gain) {
  t.SetParameter(6, 0.0);
  t.SetParameter(5, bias);
  t.SetParameter(1, gain);
}

// feedback off; bias; gain; invert off
void tubePlainUpright(Tube& t, double bias, double gain) {
  t.SetParameter(6, 0.0);
  t.SetParameter(5, bias);
  t.SetParameter(1, gain);
  t.SetParameter(2, 0.0);
}

// feedback off; bias; gain; level (dB); cutoff (Hz): the shelf is stored for a later switch-on
// but does nothing while the feedback path is off.
void tubePlainWithShelf(Tube& t, double bias, double gain, double level, double cutoff) {
  t.SetParameter(6, 0.0);
  t.SetParameter(5, bias);
  t.SetParameter(1, gain);
  t.SetParameter(7, level);
  t.SetParameter(8, cutoff);
}

// feedback off; gain; bias
void tubeGainFirst(Tube& t, double gain, double bias) {
  t.SetParameter(6, 0.0);
  t.SetParameter(1, gain);
  t.SetParameter(5, bias);
}

// feedback off; gain; invert off; bias
void tubeGainFirstUpright(Tube& t, double gain, double bias) {
  t.SetParameter(6, 0.0);
  t.SetParameter(1, gain);
  t.SetParameter(2, 0.0);
  t.SetParameter(5, bias);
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
    t->SetParameter(0, 1.0);
    t->SetParameter(3, 0.9);
    t->SetParameter(5, 0.0);
    t->SetParameter(4, 0.0);
  }
  crn::initialisePreampNetworks(*this);
}

void CRNIIPreamp::SetType(int model) {
  type = model;
  switch (model) {
    case 1:
      tubeFeedback(T0, -0.31625, -53.7, -5.2, 7.72);
      GC.SetComponents(100000, 1000000, 2e-8, 517000);
      tubeFeedback(T1, -0.3437, -53.5, -2.35, 8.82);
      break;
    case 2:
      tubeFeedback(T0, -0.31625, -53.7, -5.2, 7.72);
      PC1.SetComponents(100000, 1000000, 2e-8, 1e-10, 517000);
      tubeFeedback(T1, -0.3437, -53.5, -2.35, 8.82);
      break;
    case 3:
      tubeFeedback(T0, 0.04398, -65.2, -1.56, 4.24);
      GC.SetComponents(100000, 500000, 4.7e-8, 517000);
      tubePlain(T1, -0.31625, -29.54);
      break;
    case 4:
      tubeFeedback(T0, 0.04398, -65.2, -1.56, 4.24);
      PC1.SetComponents(100000, 500000, 5e-10, 1e-10, 517000);
      tubeFeedback(T1, -0.31625, -53.67, -5.09, 4.82);
      break;
    case 5:
      tubeFeedback(T0, -0.12154, -60.17, -4.138, 4.82);
      GPC.SetComponents(150000, 1000000, 4.7e-10, 4.7e-10, 517000);
      PC2.SetComponents(150000, 940000, 2.2e-8, 4.7e-10, 1000000);
      PC2.SetGain(0.5);
      tubeFeedback(T1, -0.1957, -54.03, -3.795, 7.23);
      break;
    case 6:
      tubeFeedback(T0, -0.12154, -60.17, -4.138, 4.82);
      GPC.SetComponents(150000, 1000000, 4.7e-10, 4.7e-10, 517000);
      tubeFeedback(T1, -0.12154, -59.74, -4.075, 226);
      PC2.SetComponents(150000, 940000, 2.2e-8, 4.7e-10, 1000000);
      PC2.SetGain(0.5);
      tubeFeedback(T2, -0.1957, -54.03, -3.795, 7.23);
      break;
    case 7:
      tubeFeedback(T0, -0.3437, -55.54, -2.333, 0.776);
      GC.SetComponents(100000, 1000000, 2.2e-8, 517000);
      break;
    case 8:
      tubeFeedback(T0, -0.19941, -60.06, -1.802, 0.588);
      PC1.SetComponents(150000, 1000000, 2.2e-8, 1e-10, 517000);
      tubePlain(T1, -0.19571, -34.914);
      break;
    case 9:
      tubeFeedbackUpright(T0, 0, 53.1, -7.8, 120);
      GCM1.SetComponents(100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
      tubePlainUpright(T1, 0, 8.2);
      GCM2.SetComponents(1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
      GCM2.SetGain(1);
      tubePlainUpright(T2, 0, 37.1);
      break;
    case 10:
      tubeFeedback(T0, -0.496, -52.78, -7.75, 86.7);
      GC.SetComponents(100000, 1000000, 2.35e-9, 517000);
      tubePlain(T1, -0.80502, -8.215);
      PC2.SetComponents(100000, 940000, 2.2e-8, 4.7e-10, 517000);
      PC2.SetGain(0.5);
      tubePlain(T2, -0.141, -37.36);
      break;
    case 11:
      HP3.SetFc(500);
      tubeFeedbackUpright(T0, 0, 53.1, -7.8, 120);
      GCM1.SetComponents(100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
      tubePlainUpright(T1, 0, 53.1);
      GCM2.SetComponents(1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
      GCM2.SetGain(1);
      tubePlainUpright(T2, 0, 37.1);
      break;
    case 12:
      tubeFeedback(T0, -0.496, -52.78, -7.75, 86.7);
      GC.SetComponents(100000, 1000000, 2.35e-9, 517000);
      tubeFeedback(T1, -0.496, -52.78, -7.75, 86.7);
      HP1.SetFc(55);
      tubePlain(T2, -0.80502, -8.215);
      PC2.SetComponents(100000, 940000, 2.2e-8, 4.7e-10, 517000);
      PC2.SetGain(0.5);
      tubePlain(T3, -0.141, -37.36);
      break;
    case 13:
      GC2.SetComponents(250000, 1000000, 2.2e-8, 1000000);
      tubePlain(T0, -0.2339, -31.34);
      tubeFeedback(T1, -0.2339, -59.96, -5.632, 4.24);
      break;
    case 14:
      GC.SetComponents(100000, 1000000, 2e-8, 517000);
      break;
    case 15:
      tubeFeedback(T0, 0.011432, -65.125, -3.75, 88.4);
      GCB.SetComponents(220000, 1000000, 2e-8, 2200000, 1e-9, 8.2e-11, 2200000, 517000);
      tubeFeedback(T1, -0.37247, -53.32, -5.888, 88.4);
      HP1.SetFc(55);
      tubePlain(T2, -0.94215, -2.381);
      HP2.SetFc(55);
      tubePlain(T3, 0.011432, -42.3);
      break;
    case 16:
      tubeFeedback(T0, 0.011432, -65.125, -3.75, 88.4);
      GCS.SetComponents(220000, 500000, 2e-8, 470000, 2e-9, 517000);
      tubeFeedback(T1, -0.37247, -53.32, -5.888, 88.4);
      HP1.SetFc(55);
      tubePlain(T2, -0.94215, -2.381);
      LP.SetFc(2800);
      HP2.SetFc(55);
      tubePlainWithShelf(T3, 0.011432, -65.125, -3.75, 88.4);
      break;
    case 17:
      tubeGainFirstUpright(T0, 11666.7, 0);
      tubeGainFirst(T1, -39.255, -0.0617);
      break;
    case 18:
      tubeGainFirstUpright(T0, 11666.7, 0);
      break;
    default:
      break;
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
  switch (model) {
    case 1:
      run(T0, s);
      FTS.process(&s, 1);
      s = GC.Output(s);
      run(T1, s);
      break;
    case 2:
      run(T0, s);
      FTS.process(&s, 1);
      s = PC1.Output(s) * 2;
      run(T1, s);
      break;
    case 3:
      run(T0, s);
      s = GC.Output(s);
      run(T1, s);
      break;
    case 4:
      s *= 2;
      run(T0, s);
      s = PC1.Output(s);
      run(T1, s);
      break;
    case 5:
      s *= 10;
      run(T0, s);
      s = GPC.Output(s);
      s = PC2.Output(s);
      run(T1, s);
      break;
    case 6:
      run(T0, s);
      s = GPC.Output(s);
      run(T1, s);
      s = PC2.Output(s);
      run(T2, s);
      break;
    case 7:
      s *= 2;
      run(T0, s);
      s = GC.Output(s) * 5;
      break;
    case 8:
      run(T0, s);
      s = PC1.Output(s) * 0.2;
      run(T1, s);
      break;
    case 9:
      run(T0, s);
      s = GCM1.Output(s);
      run(T1, s);
      s = GCM2.Output(s);
      run(T2, s);
      break;
    case 10:
      s *= 5;
      run(T0, s);
      s = GC.Output(s);
      run(T1, s);
      s = PC2.Output(s);
      run(T2, s);
      break;
    case 11:
      s = HP3.Output(s);
      run(T0, s);
      s = GCM1.Output(s);
      run(T1, s);
      s = GCM2.Output(s);
      run(T2, s);
      break;
    case 12:
      run(T0, s);
      s = GC.Output(s);
      run(T1, s);
      s = HP1.Output(s);
      run(T2, s);
      s = PC2.Output(s);
      run(T3, s);
      break;
    case 13:
      s = GC2.Output(s);
      run(T0, s);
      MBM.process(&s, 1);
      run(T1, s);
      break;
    case 14:
      s = GC.Output(s) * 60;
      break;
    case 15:
      run(T0, s);
      s = GCB.Output(s);
      run(T1, s);
      s = HP1.Output(s);
      run(T2, s);
      s = HP2.Output(s);
      run(T3, s);
      break;
    case 16:
      run(T0, s);
      s = GCS.Output(s);
      run(T1, s);
      s = HP1.Output(s);
      run(T2, s);
      s = LP.Output(s);
      s = HP2.Output(s);
      run(T3, s);
      break;
    case 17:
      run(T0, s);
      s *= 0.0168;
      run(T1, s);
      break;
    case 18:
      run(T0, s);
      break;
    default:
      break;
  }
  return s;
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

// Each stage's settle takes what its next sample would take; the first one that is not settled
// leaves the others to take theirs at that first sample, as chain does.
bool CRNIIPreamp::settled(int model) {
  switch (model) {
    case 1: return T0.settle() && FTS.settle() && GC.settle() && T1.settle();
    case 2: return T0.settle() && FTS.settle() && PC1.settle() && T1.settle();
    case 3: return T0.settle() && GC.settle() && T1.settle();
    case 4: return T0.settle() && PC1.settle() && T1.settle();
    case 5: return T0.settle() && GPC.settle() && PC2.settle() && T1.settle();
    case 6: return T0.settle() && GPC.settle() && T1.settle() && PC2.settle() && T2.settle();
    case 7: return T0.settle() && GC.settle();
    case 8: return T0.settle() && PC1.settle() && T1.settle();
    case 9:
      return T0.settle() && GCM1.settle() && T1.settle() && GCM2.settle() && T2.settle();
    case 10: return T0.settle() && GC.settle() && T1.settle() && PC2.settle() && T2.settle();
    case 11:
      return HP3.settle() && T0.settle() && GCM1.settle() && T1.settle() && GCM2.settle() &&
             T2.settle();
    case 12:
      return T0.settle() && GC.settle() && T1.settle() && HP1.settle() && T2.settle() &&
             PC2.settle() && T3.settle();
    case 13: return GC2.settle() && T0.settle() && MBM.settle() && T1.settle();
    case 14: return GC.settle();
    case 15:
      return T0.settle() && GCB.settle() && T1.settle() && HP1.settle() && T2.settle() &&
             HP2.settle() && T3.settle();
    case 16:
      return T0.settle() && GCS.settle() && T1.settle() && HP1.settle() && T2.settle() &&
             LP.settle() && HP2.settle() && T3.settle();
    case 17: return T0.settle() && T1.settle();
    case 18: return T0.settle();
    default: return true;
  }
}

void CRNIIPreamp::chainStretch(int model, double* s, int n) {
  if (!settled(model)) {
    for (int j = 0; j < n; ++j) s[j] = chain(model, s[j]);
    return;
  }
  // One stage of the wavefront each, with the chain's scalings applied where chain applies them;
  // the tubes' stages come from withTubes.
  auto stage = [](auto& st) { return [&st](double v) CRN_STAGE_INLINE { return st.steady(v); }; };
  auto scaled = [](double k, auto st) {
    return [k, st](double v) CRN_STAGE_INLINE { return st(v * k); };
  };
  auto scaledStage = [](auto& st, double k) {
    return [k, &st](double v) CRN_STAGE_INLINE { return st.steady(v) * k; };
  };
  bool ran = true;
  switch (model) {
    case 1:
      ran = withTubes([&](auto t0, auto t1) CRN_STAGE_INLINE {
        crn::wavefront(s, n, t0, stage(FTS), stage(GC), t1);
      }, Fed{T0}, Fed{T1});
      break;
    case 2:
      ran = withTubes([&](auto t0, auto t1) CRN_STAGE_INLINE {
        crn::wavefront(s, n, t0, stage(FTS), scaledStage(PC1, 2), t1);
      }, Fed{T0}, Fed{T1});
      break;
    case 3:
      ran = withTubes([&](auto t0, auto t1) CRN_STAGE_INLINE {
        crn::wavefront(s, n, t0, stage(GC), t1);
      }, Fed{T0}, Plain{T1});
      break;
    case 4:
      ran = withTubes([&](auto t0, auto t1) CRN_STAGE_INLINE {
        crn::wavefront(s, n, scaled(2, t0), stage(PC1), t1);
      }, Fed{T0}, Fed{T1});
      break;
    case 5:
      ran = withTubes([&](auto t0, auto t1) CRN_STAGE_INLINE {
        crn::wavefront(s, n, scaled(10, t0), stage(GPC), stage(PC2), t1);
      }, Fed{T0}, Fed{T1});
      break;
    case 6:
      ran = withTubes([&](auto t0, auto t1, auto t2) CRN_STAGE_INLINE {
        crn::wavefront(s, n, t0, stage(GPC), t1, stage(PC2), t2);
      }, Fed{T0}, Fed{T1}, Fed{T2});
      break;
    case 7:
      ran = withTubes([&](auto t0) CRN_STAGE_INLINE {
        crn::wavefront(s, n, scaled(2, t0), scaledStage(GC, 5));
      }, Fed{T0});
      break;
    case 8:
      ran = withTubes([&](auto t0, auto t1) CRN_STAGE_INLINE {
        crn::wavefront(s, n, t0, scaledStage(PC1, 0.2), t1);
      }, Fed{T0}, Plain{T1});
      break;
    case 9:
      ran = withTubes([&](auto t0, auto t1, auto t2) CRN_STAGE_INLINE {
        crn::wavefront(s, n, t0, stage(GCM1), t1, stage(GCM2), t2);
      }, FedUpright{T0}, PlainUpright{T1}, PlainUpright{T2});
      break;
    case 10:
      ran = withTubes([&](auto t0, auto t1, auto t2) CRN_STAGE_INLINE {
        crn::wavefront(s, n, scaled(5, t0), stage(GC), t1, stage(PC2), t2);
      }, Fed{T0}, Plain{T1}, Plain{T2});
      break;
    case 11:
      ran = withTubes([&](auto t0, auto t1, auto t2) CRN_STAGE_INLINE {
        crn::wavefront(s, n, stage(HP3), t0, stage(GCM1), t1, stage(GCM2), t2);
      }, FedUpright{T0}, PlainUpright{T1}, PlainUpright{T2});
      break;
    case 12:
      ran = withTubes([&](auto t0, auto t1, auto t2, auto t3) CRN_STAGE_INLINE {
        crn::wavefront(s, n, t0, stage(GC), t1, stage(HP1), t2, stage(PC2), t3);
      }, Fed{T0}, Fed{T1}, Plain{T2}, Plain{T3});
      break;
    case 13:
      ran = withTubes([&](auto t0, auto t1) CRN_STAGE_INLINE {
        crn::wavefront(s, n, stage(GC2), t0, stage(MBM), t1);
      }, Plain{T0}, Fed{T1});
      break;
    case 14:
      for (int j = 0; j < n; ++j) s[j] = GC.steady(s[j]) * 60;
      break;
    case 15:
      ran = withTubes([&](auto t0, auto t1, auto t2, auto t3) CRN_STAGE_INLINE {
        crn::wavefront(s, n, t0, stage(GCB), t1, stage(HP1), t2, stage(HP2), t3);
      }, Fed{T0}, Fed{T1}, Plain{T2}, Plain{T3});
      break;
    case 16:
      ran = withTubes([&](auto t0, auto t1, auto t2, auto t3) CRN_STAGE_INLINE {
        crn::wavefront(s, n, t0, stage(GCS), t1, stage(HP1), t2, stage(LP), stage(HP2), t3);
      }, Fed{T0}, Fed{T1}, Plain{T2}, Plain{T3});
      break;
    case 17:
      ran = withTubes([&](auto t0, auto t1) CRN_STAGE_INLINE {
        crn::wavefront(s, n, t0, scaled(0.0168, t1));
      }, PlainUpright{T0}, Plain{T1});
      break;
    case 18:
      ran = withTubes([&](auto t0) CRN_STAGE_INLINE {
        for (int j = 0; j < n; ++j) s[j] = t0(s[j]);
      }, PlainUpright{T0});
      break;
    default:
      break;
  }
  if (!ran)
    for (int j = 0; j < n; ++j) s[j] = chain(model, s[j]);
}
