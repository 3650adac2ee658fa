#include "dsp/Preamp.h"

#include <cmath>

#include "dsp/PreampNetworks.h"
#include "dsp/Rates.h"
#include "dsp/StereoSample.h"

namespace {

inline double tone(FenderToneStack& s, double y) {
  s.process(&y, 1);
  return y;
}

inline double tone(MatchlessBassMidsStack& s, double y) {
  s.process(&y, 1);
  return y;
}

}  // namespace

Preamp::Preamp() : type(1), boost(0), baseRate(44100.0), rate(88200.0), factor(2), circuit_(1), phases_(2) {
  SetFs(crn::kStartRate);
  for (int i = 0; i < 32; ++i) inRing[i] = outRing[i] = 0.0;
  inIndex = outIndex = 0;
  type = 1;
  boost = 0;
  for (int i = 0; i < 7; ++i) {
    GainStage& t = stageAt(i);
    t.SetClipping(0.9);
    t.SetOffset(0.0);
    t.SetSymmetry(0.0);
  }
  crn::initialisePreampNetworks(*this);
  // Nothing runs yet: take the rate's request here, so the object works at once.
  pending_.take();
  apply();
}

GainStage& Preamp::stageAt(int i) {
  GainStage* const stages[7] = {&T0, &T1, &T2, &T3, &T4, &T5, &T6};
  return *stages[i];
}

void Preamp::SetFs(double fs) {
  const std::int32_t b = crn::Oversampler::bandIndex(fs);
  const crn::OversamplingBand& band = crn::Oversampler::band(b);
  const double r = band.rate();
  baseRate = band.baseRate;
  factor = band.factor;
  rate = r;
  band_ = b;
  // T0 .. T6 take the rate on the audio thread.
  crn::setPreampNetworkRate(*this, r);
  pending_.post();
}

void Preamp::stage(int i, double gain, double offset, double lowGain, double frequency) {
  requests_[i].gain = gain;
  requests_[i].offset = offset;
  requests_[i].lowGain = lowGain;
  requests_[i].frequency = frequency;
}

void Preamp::stageGainOffset(int i, double gain, double offset) {
  requests_[i].gain = gain;
  requests_[i].offset = offset;
}

void Preamp::SetType(int k) {
  type = k;
  switch (k) {
    case 1:
      stage(0, -53.7, -0.31625, -5.2, 7.72);
      stage(1, -53.5, -0.3437, -2.35, 8.82);
      GC.SetComponents(100000, 1000000, 2e-8, 517000);
      PC1.SetComponents(100000, 1000000, 2e-8, 1e-10, 517000);
      break;
    case 2:
      stage(0, -65.2, 0.04398, -1.56, 4.24);
      stageGainOffset(1, -29.54, -0.31625);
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
      stageGainOffset(1, -15.61, -0.65868);
      stage(2, -60.06, -0.19941, -1.802, 0.588);
      stageGainOffset(3, -34.914, -0.19571);
      GC.SetComponents(100000, 1000000, 2.2e-8, 517000);
      PC1.SetComponents(150000, 1000000, 2.2e-8, 1e-10, 517000);
      break;
    case 5:
      stage(0, 53.1, 0, -7.8, 120);
      stageGainOffset(1, 8.2, 0);
      stageGainOffset(2, 37.1, 0);
      stageGainOffset(3, 53.1, 0);
      HP3.SetFc(500);
      GCM1.SetComponents(100000, 1000000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
      GCM2.SetComponents(1500, 470000, 2.2e-8, 1e-9, 4.7e-10, 470000, 517000);
      GCM2.SetGain(1);
      break;
    case 6:
      stage(0, -52.78, -0.496, -7.75, 86.7);
      stage(1, -52.78, -0.496, -7.75, 86.7);
      stageGainOffset(2, -8.215, -0.80502);
      stageGainOffset(3, -37.36, -0.141);
      GC.SetComponents(100000, 1000000, 2.35e-9, 517000);
      HP1.SetFc(55);
      PC2.SetComponents(100000, 940000, 2.2e-8, 4.7e-10, 517000);
      break;
    case 7:
      stageGainOffset(0, -31.34, -0.2339);
      stage(1, -59.96, -0.2339, -5.632, 4.24);
      GC2.SetComponents(250000, 1000000, 2.2e-8, 1000000);
      break;
    case 8:
      stageGainOffset(0, -42.3, 0.011432);
      stageGainOffset(1, -27.058, -0.37247);
      stageGainOffset(2, -2.381, -0.94215);
      stageGainOffset(3, -42.3, 0.011432);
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
      stageGainOffset(0, 11666.7, 0);
      stageGainOffset(1, -39.255, -0.0617);
      break;
    case 10:
      // The biases stay as earlier types left them.
      requests_[0].gain = 53.1;
      requests_[0].lowGain = -7.8;
      requests_[0].frequency = 120;
      requests_[1].gain = 53.1;
      requests_[1].lowGain = 0;
      requests_[1].frequency = 80;
      requests_[2].gain = 37.1;
      requests_[2].lowGain = 0;
      requests_[2].frequency = 80;
      break;
    default:
      break;
  }
  pending_.post();
}

void Preamp::SetType(double x) { SetType(position(crn::bounded(x), 6)); }

void Preamp::SetBoost(double x) { boost = x < 0.5 ? 1 : 0; }

void Preamp::SetGain(double g) { crn::setPreampGain(*this, g); }
void Preamp::SetBass(double b) { crn::setPreampBass(*this, b); }
void Preamp::SetMids(double m) { crn::setPreampMids(*this, m); }

void Preamp::SetTreble(double t) { FTS.SetTreble(t); }

void Preamp::apply() {
  const crn::OversamplingBand& band = crn::Oversampler::band(band_);
  for (int k = 0; k < 32; ++k) {
    hint[k] = band.hint[k];
    hdec[k] = band.hdec[k];
  }
  phases_ = band.factor;
  const double r = band.rate();
  for (int i = 0; i < 7; ++i) {
    GainStage& t = stageAt(i);
    const StageRequest& q = requests_[i];
    t.SetOffset(q.offset);
    t.lowGain = q.lowGain;
    t.frequency = q.frequency;
    t.fs = r;
    t.SetGain(q.gain);  // sign and magnitude, then the loop's coefficients
  }
  circuit_ = type;
}

double Preamp::circuit(double y) {
  const bool b = boost != 0;
  switch (circuit_) {
    case 1:
      if (!b) {
        y = T0.DynamicOutput(y);
        y = tone(FTS, y);
        y = GC.Output(y);
        y = T1.DynamicOutput(y);
      } else {
        y = T0.DynamicOutput(y);
        y = tone(FTS, y);
        y = PC1.Output(y) * 2;
        y = T1.DynamicOutput(y);
      }
      break;
    case 2:
      if (!b) {
        y = T0.DynamicOutput(y);
        y = GC.Output(y);
        y = T1.StaticOutput(y);
      } else {
        y = T0.DynamicOutput(y * 2);
        y = PC1.Output(y);
        y = T2.DynamicOutput(y);
      }
      break;
    case 3:
      if (!b) {
        y = T0.DynamicOutput(y);
        y = GPC.Output(y);
        y = PC2.Output(y);
        y = T2.DynamicOutput(y);
      } else {
        y = T0.DynamicOutput(y);
        y = GPC.Output(y);
        y = T1.DynamicOutput(y);
        y = PC2.Output(y);
        y = T2.DynamicOutput(y);
      }
      break;
    case 4:
      if (!b) {
        y = T0.DynamicOutput(y * 2);
        y = GC.Output(y) * 10;
      } else {
        y = T2.DynamicOutput(y * 2);
        y = PC1.Output(y);
        y = T3.StaticOutput(y);
      }
      break;
    case 5:
      if (!b) {
        y = T0.DynamicOutput(y);
        y = GCM1.Output(y);
        y = T1.StaticOutput(y);
        y = GCM2.Output(y);
        y = T2.StaticOutput(y);
      } else {
        y = HP3.Output(y);
        y = T0.DynamicOutput(y);
        y = GCM1.Output(y);
        y = T3.StaticOutput(y);
        y = GCM2.Output(y);
        y = T2.StaticOutput(y);
      }
      break;
    case 6:
      if (!b) {
        y = T0.DynamicOutput(y * 5);
        y = GC.Output(y);
        y = T2.StaticOutput(y);
        y = PC2.Output(y);
        y = T3.StaticOutput(y);
      } else {
        y = T0.DynamicOutput(y);
        y = GC.Output(y);
        y = T1.DynamicOutput(y);
        y = HP1.Output(y);
        y = T2.StaticOutput(y);
        y = PC2.Output(y);
        y = T3.StaticOutput(y);
      }
      break;
    case 7:
      y = GC2.Output(y * 4);
      y = T0.StaticOutput(y);
      y = tone(MBM, y);
      y = T1.DynamicOutput(b ? y * 5 : y);
      break;
    case 8:
      if (!b) {
        y = T0.StaticOutput(y);
        y = GCB.Output(y);
        y = T1.StaticOutput(y);
        y = HP1.Output(y);
        y = T2.StaticOutput(y);
        y = LP.Output(y);
        y = HP2.Output(y);
        y = T3.StaticOutput(y);
      } else {
        y = T4.DynamicOutput(y);
        y = GCS.Output(y);
        y = T5.DynamicOutput(y);
        y = HP1.Output(y);
        y = T2.StaticOutput(y);
        y = LP.Output(y);
        y = HP2.Output(y);
        y = T6.StaticOutput(y);
      }
      break;
    case 9:
      y = T0.StaticOutput(y) * 0.0168;
      y = T1.StaticOutput(y);
      break;
    case 10:
      y = HP3.Output(y);
      y = T0.DynamicOutput(y);
      y = GCM1.Output(y);
      y = T1.DynamicOutput(y);
      y = GCM2.Output(y);
      y = T2.DynamicOutput(y);
      break;
    default:
      break;
  }
  return y;
}

double Preamp::Output(double x) {
  if (pending_.take()) apply();
  return crn::Oversampler::process(x, phases_, hint, hdec, inIndex, inRing, outIndex, outRing,
                                   [this](double y) { return circuit(y); });
}
