#include "engine/CRNIICabinet.h"

#include <cmath>

#include "dsp/Rates.h"

namespace {
// A filter row's corner in Hz for f. One at or above half the rate (the table's low-passes reach
// 8320 Hz) is taken as 0.499 fs, as Filter's SetFs moves a corner that a lower rate leaves there;
// passed on as it is, Filter would refuse it and keep the previous cabinet's corner.
double corner(const Filter& f, double hz) {
  const double rate = f.fs;
  return hz < 0.5 * rate ? hz : 0.499 * rate;
}
}  // namespace

std::int32_t CRNIICabinet::bankOffsetFor(double fs) {
  for (int b = 1; b < crn::kCabinetBanks; ++b)
    if (fs < crn::kCabinetBankRates[b].from) return (b - 1) * kBankSize;
  return (crn::kCabinetBanks - 1) * kBankSize;
}

CRNIICabinet::CRNIICabinet() : fs(0.0), current(1), bankOffset(0) {
  f1.SetParameters({true, 7, 62.0, 0.7071, 0.0});
  f2.SetParameters({true, 10, 80.0, 0.7071, 0.0});
  f3.SetParameters({true, 6, 4350.0, 1.0, 0.0});
  f4.SetParameters({true, 6, 3950.0, 1.89, 0.0});
  // The engine's per-sample calls find the dry copies of the on/off ramps sized for them.
  for (Filter* f : {&f1, &f2, &f3, &f4}) f->bypass.dry.CheckBuffer(1);
  fs = 0.0;
  current = 1;
  SetFs(crn::kStartRate);
}

int CRNIICabinet::SetCabinet(int i) {
  if (static_cast<unsigned>(i) >= static_cast<unsigned>(kImpulses)) return 0;
  if (i == current) return 1;
  current = i;
  const double* taps = heap + bankOffset + i * kTaps;
  convolver.SetImpulse(taps, taps, kTaps, true);
  const double* row = CRNIIFilterParameters[i];
  f2.SetParameter(Filter::kFrequency, corner(f2, row[0]));
  f2.SetParameter(Filter::kQ, row[1]);
  f2.SetParameter(Filter::kGain, row[2]);
  f3.SetParameter(Filter::kFrequency, corner(f3, row[3]));
  f3.SetParameter(Filter::kQ, row[4]);
  f4.SetParameter(Filter::kFrequency, corner(f4, row[5]));
  f4.SetParameter(Filter::kQ, row[6]);
  return 1;
}

void CRNIICabinet::SetFs(double newFs) {
  // A NaN or infinite rate is refused like one of 0 or less (the filters refuse it too).
  if (!(newFs > 0.0) || !std::isfinite(newFs) || newFs == fs) return;
  fs = newFs;
  bankOffset = bankOffsetFor(newFs);
  f1.SetFs(newFs);
  f2.SetFs(newFs);
  f3.SetFs(newFs);
  f4.SetFs(newFs);
  const int saved = current;
  current = -1;
  SetCabinet(saved);
}

void CRNIICabinet::process(double* input, double* left, double* right, int n) {
  Filter* const filters[4] = {&f1, &f2, &f3, &f4};
  Filter::cascade(filters, 4, input, n);
  convolver.process(input, left, right, n);
}
