#include "dsp/EnvelopeFollower.h"

#include <cmath>

#include "dsp/Arithmetic.h"
#include "dsp/Rates.h"

namespace {

using crn::denormal;

// Samples a ramp or half-life lasts; 0 for a time that is negative, not a number, or at a rate
// of 0 or less.
inline double samples(double seconds, double fs) {
  const double n = seconds * fs;
  return n > 0.0 ? n : 0.0;
}

}  // namespace

// ---- EnvelopeFollower

EnvelopeFollower::EnvelopeFollower() : release(0.05), fs(crn::kStartRate) {
  Update();
  envelope = 0.0;
}

void EnvelopeFollower::SetRelease(double v) { release = v; Update(); }
void EnvelopeFollower::SetFs(double v) { fs = v; Update(); }

void EnvelopeFollower::Update() {
  // A half-life of 0 samples gives exactly 0 (0.5 to an infinite power): the envelope is |x|.
  coefficient = denormal(std::pow(0.5, 1.0 / samples(release, fs)));
}

// ---- LinearEnvelope

LinearEnvelope::LinearEnvelope() : attack(0.0001), release(0.05), fs(crn::kStartRate) {
  Update();
  output = 0.0;
}

void LinearEnvelope::SetAttack(double v) { attack = v; Update(); }
void LinearEnvelope::SetRelease(double v) { release = v; Update(); }
void LinearEnvelope::SetFs(double v) { fs = v; Update(); }

void LinearEnvelope::Update() {
  attackStep = 1.0 / (samples(attack, fs) + 1.0);
  releaseStep = 1.0 / (samples(release, fs) + 1.0);
}

double LinearEnvelope::Output(double x) {
  const double a = std::abs(x);
  const double up = output + attackStep;
  if (a > up) {
    output = up < 1.0 ? up : 1.0;
    return output;
  }
  const double down = output - releaseStep;
  if (a < down) {
    output = down > 0.0 ? down : 0.0;
    return output;
  }
  output = a;
  return output;
}

// ---- Clamp

Clamp::Clamp() : clamp(0.0) {
  follower.SetFs(crn::kStartRate);
  follower.SetRelease(0.0);
}

void Clamp::SetClamp(double v) { clamp = v; }
void Clamp::SetRelease(double v) { follower.SetRelease(v); }
void Clamp::SetFs(double v) { follower.SetFs(v); }

// ---- NoiseSuppressor

NoiseSuppressor::NoiseSuppressor() : fs(crn::kStartRate) {
  threshold = 0.0001;
  follower.envelope = 0.0;
  gating = 0.5;
  Update();
  follower.SetFs(crn::kStartRate);
  follower.SetRelease(0.012);
}

void NoiseSuppressor::SetThreshold(double v) { threshold = denormal(v); Update(); }

void NoiseSuppressor::SetGating(double v) {
  gating = v == 1.0 ? 0.999 : v;
  Update();
}

void NoiseSuppressor::SetFs(double v) {
  follower.SetFs(v);
  fs = v;
  Update();
}

void NoiseSuppressor::Update() {
  if (!(threshold > 0.0) || !std::isfinite(threshold) || std::isnan(gating)) {
    // No usable gate: open at every level.
    slope = 0.0;
    intercept = 1.0;
    floor = 0.0;
    return;
  }
  slope = denormal(1.0 / ((1.0 - gating) * threshold));
  intercept = denormal(-gating / (1.0 - gating));
  floor = denormal(gating * threshold);
}

// ---- ClassAPowerStage

ClassAPowerStage::ClassAPowerStage() {
  follower.SetFs(crn::kStartRate);
  follower.SetRelease(0.015);
  dynamics = 0.0;
  drive = 1.0;
  sign = 1.0;
  bias = 0.5;
  exponent = 1.5;
  Update();
}

void ClassAPowerStage::SetDrive(double v) {
  if (v < 0.0) {
    sign = -1.0;
    drive = -v;
  } else {
    sign = 1.0;
    drive = v;
  }
  Update();
}

void ClassAPowerStage::SetBias(double v) { bias = v; Update(); }
void ClassAPowerStage::SetExponent(double v) { exponent = v; Update(); }
void ClassAPowerStage::SetDynamics(double v) { dynamics = v; Update(); }
void ClassAPowerStage::SetRelease(double v) { follower.SetRelease(v); }
void ClassAPowerStage::SetFs(double v) { follower.SetFs(v); }

double ClassAPowerStage::Function(double u) const {
  if (u <= 0.0) return 0.0;
  if (u >= 1.0) return 1.0;
  return std::pow(u, exponent);
}

void ClassAPowerStage::Update() {
  // Swings of a full-scale input with the operating point fully moved by the envelope.
  const double lowOut = Function(bias - drive + drive * dynamics);
  const double highOut = Function(bias + drive + drive * dynamics);
  restValue = Function(bias);
  const double down = restValue - lowOut, up = highOut - restValue;
  const double range = down > up ? down : up;
  scale = range == 0.0 ? 1.0 : 1.0 / range;
}

double ClassAPowerStage::Output(double x) {
  const double xd = x * drive;
  const double e = follower.Output(xd);
  const double u = dynamics * e + bias + xd;
  return sign * scale * (Function(u) - restValue);
}

// ---- ClassABPowerStage

ClassABPowerStage::ClassABPowerStage() {
  follower.SetFs(crn::kStartRate);
  follower.SetRelease(0.015);
  bias = 0.0;
  drive = 1.0;
  exponent = 1.5;
  dynamics = 0.0;
  Update();
}

void ClassABPowerStage::SetDrive(double v) { drive = v; Update(); }
void ClassABPowerStage::SetBias(double v) { bias = v; Update(); }
void ClassABPowerStage::SetExponent(double v) { exponent = v; Update(); }
void ClassABPowerStage::SetDynamics(double v) { dynamics = v; Update(); }
void ClassABPowerStage::SetRelease(double v) { follower.SetRelease(v); }
void ClassABPowerStage::SetFs(double v) { follower.SetFs(v); }

void ClassABPowerStage::Update() {
  threshold = dynamics * drive + bias;
  // The curve is 0 at its own dead-zone edge, so there is nothing to normalise by.
  scale = 1.0;
}

double ClassABPowerStage::Function(double x) const {
  const double t = threshold;
  if (x > t) return std::pow(x - t, exponent);
  if (x < -t) return -std::pow(-x - t, exponent);
  return 0.0;
}

double ClassABPowerStage::Output(double x) {
  const double xd = x * drive;
  const double e = follower.Output(xd);
  threshold = bias + dynamics * e;
  return Function(xd) * scale;
}
