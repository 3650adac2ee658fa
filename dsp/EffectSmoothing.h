// The effects' parameter smoothing: per sample v += (target - v) k with k = 1 - 0.001^(1/(T fs)),
// so that v covers 99.9 % of a step in T seconds, snapping onto the target within 0.001.
#pragma once

#include <cmath>

#include "dsp/Arithmetic.h"
#include "dsp/ChangeFlag.h"

namespace crn {

// k for time T in seconds at fs Hz (T fs > 0).
inline double smoothingStep(double seconds, double fs) {
  return 1.0 - std::pow(0.001, 1.0 / (seconds * fs));
}

// One step of v toward target with share k; returns true while v still moves.
inline bool smoothTowards(double& v, double target, double k) {
  const double d = denormal(target - v);
  if (std::fabs(d) > 0.001) {
    v = denormal(v + d * k);
    return true;
  }
  v = target;
  return false;
}

// Audio thread, at a block start: a change waiting while no smoothing runs is taken, update()
// sets the new targets and smoothing starts; a change during smoothing waits for its end.
template <class Update>
inline void startSmoothing(ChangeFlag& changed, bool& smoothing, Update&& update) {
  if (smoothing || !changed.take()) return;
  smoothing = true;
  update();
}

}  // namespace crn
