#include "engine/Tremolo.h"

#include <cmath>

#include "dsp/EffectSmoothing.h"
#include "dsp/Rates.h"
#include "dsp/StereoSample.h"

// ---- FunctionGenerator

FunctionGenerator::FunctionGenerator()
    : amplitude(1.0),
      offset(0.0),
      frequency(1000.0),
      phase(0.0),
      dutyCycle(0.5),
      waveShape(0.0),
      fs(crn::kStartRate),
      position(0.0),
      phaseTime(0.0),
      timeStep(0.0),
      period(0.001),
      t1(0), t2(0), t3(0), t4(0),
      risingSlope(0),
      fallingSlope(0),
      fallingIntercept(0),
      risingIntercept(0),
      quarterTurn(0),
      blend(0),
      oneMinusBlend(1) {
  Update();
  position = -timeStep;
  quarterTurn = 0.5 * std::acos(-1.0);
}

void FunctionGenerator::SetAmplitude(double a) { amplitude = a; }
void FunctionGenerator::SetOffset(double o) { offset = o; }
void FunctionGenerator::SetFrequency(double f) { frequency = f; Update(); }
void FunctionGenerator::SetDutyCycle(double d) { dutyCycle = d; Update(); }
void FunctionGenerator::SetWaveShape(double s) { waveShape = s; Update(); }
void FunctionGenerator::SetPhase(double p) { phase = p; Update(); }
void FunctionGenerator::SetFs(double rate) { fs = rate; Update(); }
void FunctionGenerator::Reset() { position = -timeStep; }

void FunctionGenerator::Update() {
  const double r = position / period;
  timeStep = 1.0 / fs;
  period = frequency != 0.0 ? 1.0 / frequency : 1.0;
  const double T = period, D = dutyCycle, S = waveShape;
  if (S < 0.5) {
    t1 = D * T / 2.0;
    t2 = (1.0 - D / 2.0) * T;
    risingSlope = 2.0 / (D * T);
    fallingSlope = -2.0 / ((1.0 - D) * T);
    fallingIntercept = 1.0 / (1.0 - D);
    risingIntercept = -2.0 / D;
    blend = 2.0 * S;
    oneMinusBlend = 1.0 - blend;
  } else {
    const double g = 2.0 - 2.0 * S, h = g * D;
    t1 = h * T / 2.0;
    t2 = D * T * (1.0 - g / 2.0);
    t3 = (g + D - 1.5 * h) * T;
    t4 = (1.0 - h / 2.0) * T;
    risingSlope = 2.0 / (h * T);
    fallingSlope = -2.0 / (g * T * (1.0 - D));
    fallingIntercept = 1.0 - (g - 2.0) * D / (g * (1.0 - D));
    risingIntercept = -2.0 / h;
  }
  position = r * T;
  phaseTime = phase * T;
}

// x reduced into [0, T). One subtraction covers every rate below fs; a rate far above it (or a
// long jump) takes fmod instead of an unbounded loop.
double FunctionGenerator::wrap(double x) const {
  if (x >= period) {
    x -= period;
    if (x >= period) x = std::fmod(x, period);
  }
  return x;
}

double FunctionGenerator::Function(double x) const {
  double w = 0.0;
  if (frequency != 0.0) {
    x = wrap(x);
    if (waveShape < 0.5) {
      double u;
      if (x < t1) u = x * risingSlope;
      else if (x < t2) u = x * fallingSlope + fallingIntercept;
      else u = x * risingSlope + risingIntercept;
      w = oneMinusBlend * std::sin(u * quarterTurn) + blend * u;
    } else {
      if (x < t1) w = x * risingSlope;
      else if (x < t2) w = 1.0;
      else if (x < t3) w = x * fallingSlope + fallingIntercept;
      else if (x < t4) w = -1.0;
      else w = x * risingSlope + risingIntercept;
    }
  }
  return amplitude * w + offset;
}

void FunctionGenerator::advance() { position = wrap(position + timeStep); }

double FunctionGenerator::Output(double* out) {
  advance();
  *out = Function(position + phaseTime);
  return *out;
}

void FunctionGenerator::Output(double* out, double* out2) {
  advance();
  *out = Function(position);
  *out2 = Function(position + phaseTime);
}

// ---- Tremolo

Tremolo::Tremolo()
    : on(false),
      phaseMode(0),
      rate(1.0),
      depth(0.5),
      shape(0.0),
      smoothedRate(1.0),
      smoothedDepth(0.5),
      smoothedShape(0.0),
      smoothedPhase(0.5),
      k(0.0),
      fs(0.0),
      smoothing(false) {
  oscillator.SetFs(crn::kStartRate);
  oscillator.SetAmplitude(0.5);
  oscillator.SetOffset(0.5);
  oscillator.SetFrequency(1.0);
  oscillator.SetDutyCycle(0.5);
  oscillator.SetPhase(0.0);
  oscillator.SetWaveShape(0.0);
  oscillator.Reset();
  changed.post();
  SetFs(crn::kStartRate);
  on = false;
  phaseMode = -1;
  rate = -1.0;
  depth = -1.0;
  shape = -1.0;
  SetParameters({true, 1, 1.0, 0.5, 0.0});
  smoothing = false;
  smoothedRate = rate;
  smoothedDepth = depth;
  smoothedShape = shape;
  smoothedPhase = phaseMode != 0 ? 0.5 : 0.0;
}

void Tremolo::SetParameter(int index, double value) {
  if (std::isnan(value)) return;
  switch (index) {
    case kOn:
      if (value >= 0.5 && !on) {
        on = true;
        bypass.SetState(1.0);
      } else if (value < 0.5 && on) {
        on = false;
        bypass.SetState(0.0);
      }
      return;
    case kPhaseMode: {
      const double m = std::floor(value + 0.5);
      if ((m != 0.0 && m != 1.0) || static_cast<int>(m) == phaseMode) return;
      phaseMode = static_cast<int>(m);
      break;
    }
    case kRate:
      if (!(value > 0.0) || !std::isfinite(value) || value == rate) return;
      rate = value;
      break;
    case kDepth:
      if (!(value >= 0.0 && value <= 1.0) || value == depth) return;
      depth = value;
      break;
    case kShape:
      if (!(value >= 0.0 && value <= 1.0) || value == shape) return;
      shape = value;
      break;
    default:
      return;
  }
  changed.post();
}

double Tremolo::GetParameter(int index) const {
  switch (index) {
    case kOn: return on ? 1.0 : 0.0;
    case kPhaseMode: return phaseMode;
    case kRate: return rate;
    case kDepth: return depth;
    case kShape: return shape;
    default: return 0.0;
  }
}

void Tremolo::SetParameters(TremoloParameters p) {
  SetParameter(kOn, p.on ? 1.0 : 0.0);
  SetParameter(kPhaseMode, p.phaseMode);
  SetParameter(kRate, p.rate);
  SetParameter(kDepth, p.depth);
  SetParameter(kShape, p.shape);
}

TremoloParameters Tremolo::GetParameters() const { return {on, phaseMode, rate, depth, shape}; }

void Tremolo::SetFs(double rate_) {
  if (!std::isfinite(rate_) || rate_ <= 0.0 || rate_ == fs) return;
  fs = rate_;
  fsChanged_.post();
  bypass.SetFs(rate_);
  k = crn::smoothingStep(0.03, rate_);
}

// Audio-thread start of a block: takes a new rate, then the usual module steps. False while
// the effect is fully off.
bool Tremolo::begin() {
  if (fsChanged_.take()) oscillator.SetFs(fs);
  if (!bypass.active) return false;
  // Not crn::startSmoothing: the glide reads the settings themselves, so a change need not wait.
  if (changed.take()) smoothing = true;
  return true;
}

void Tremolo::glide() {
  const double step = k;
  bool moving = crn::smoothTowards(smoothedRate, rate, step);
  oscillator.SetFrequency(smoothedRate);
  moving |= crn::smoothTowards(smoothedDepth, depth, step);
  oscillator.SetAmplitude(0.5 * smoothedDepth);
  oscillator.SetOffset(1.0 - 0.5 * smoothedDepth);
  moving |= crn::smoothTowards(smoothedShape, shape, step);
  oscillator.SetWaveShape(range(smoothedShape, 0.0, 0.95));
  moving |= crn::smoothTowards(smoothedPhase, phaseMode != 0 ? 0.5 : 0.0, step);
  oscillator.SetPhase(smoothedPhase);
  smoothing = moving;
}

void Tremolo::process(double* x, int n) {
  if (!begin()) return;
  bypass.senddry(x, n);
  double g;
  for (int i = 0; i < n; ++i) {
    if (smoothing) glide();
    x[i] *= oscillator.Output(&g);
  }
  bypass.process(x, n);
}

void Tremolo::process(double* left, double* right, int n) {
  if (!begin()) return;
  bypass.senddry(left, right, n);
  double gl, gr;
  for (int i = 0; i < n; ++i) {
    if (smoothing) glide();
    oscillator.Output(&gl, &gr);
    left[i] *= gl;
    right[i] *= gr;
  }
  bypass.process(left, right, n);
}
