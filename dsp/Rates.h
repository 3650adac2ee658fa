// Every sample rate the stages start at, accept, are designed for and are sized for, in Hz: the
// numbers a change of the rates the plug-in supports has to touch, in one place.
#pragma once

namespace crn {

// Every processing class is designed for this rate from its construction until its first SetFs.
inline constexpr double kStartRate = 44100.0;

// Host rates the engine takes: the lowest and highest rates hosts offer. The presence shelf's
// 3 kHz corner is prewarped at itself and needs more than 6 kHz (the booster's 1.41 kHz natural
// frequency more than 2.8 kHz) or its design turns unstable. Above kStorageRate the reverb keeps
// its lengths at that rate; the echo's rings bound its delay (kEchoRingSize).
inline constexpr double kLowestRate = 8000.0;
inline constexpr double kHighestRate = 384000.0;
// False for NaN.
constexpr bool usableRate(double fs) { return fs >= kLowestRate && fs <= kHighestRate; }

// Storage sized at construction for the largest case: the reverb's lines hold their lengths at
// this rate (and keep them above it); the tuner's window holds 1.35 s of the shortest
// measurements at it (above it, the oldest go sooner).
inline constexpr double kStorageRate = 192000.0;

// Samples in each of the echo's two rings. The longest delay is kEchoRingSize - 2 samples: the
// longest Time (1 s) up to 262142 Hz, 0.743 s at 352.8 kHz and 0.683 s at 384 kHz; a longer Time
// repeats at it.
inline constexpr int kEchoRingSize = 1 << 18;
static_assert((kEchoRingSize & (kEchoRingSize - 1)) == 0, "the rings wrap with a mask");

// The oversampled preamplifiers' rate bands, by host rate: a band serves the rates from its
// `from` up to the next band's (the first also every rate below and NaN). Its chain runs at
// factor x baseRate, every stage is designed for that rate whatever the host's rate within the
// band, and its interpolation and decimation tables were designed for baseRate.
struct OversamplingRates {
  double from;
  double baseRate;
  int factor;  // 2 or 1
  constexpr double rate() const { return factor * baseRate; }
};
inline constexpr int kOversamplingBands = 4;
inline constexpr OversamplingRates kOversamplingRates[kOversamplingBands] = {
    {0.0, 44100.0, 2}, {46050.0, 48000.0, 2}, {72000.0, 96000.0, 1}, {144000.0, 192000.0, 1}};

// The cabinet's impulse banks, each made for `rate`: a bank serves the host rates from its `from`
// (midway between its rate and the one below) up to the next bank's; the first also every rate
// below.
struct CabinetBankRates {
  double from;
  double rate;
};
inline constexpr int kCabinetBanks = 4;
inline constexpr CabinetBankRates kCabinetBankRates[kCabinetBanks] = {
    {0.0, 44100.0}, {46050.0, 48000.0}, {68100.0, 88200.0}, {92100.0, 96000.0}};
static_assert(
    [] {
      for (int b = 1; b < kCabinetBanks; ++b) {
        const CabinetBankRates &below = kCabinetBankRates[b - 1], &bank = kCabinetBankRates[b];
        if (bank.from != 0.5 * (below.rate + bank.rate)) return false;
      }
      return true;
    }(),
    "each bank starts midway between its rate and the one below");

}  // namespace crn
