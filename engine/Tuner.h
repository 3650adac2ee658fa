// Chromatic tuner: measures periods between zero crossings that follow new peaks, assigns each
// to the nearest of 73 semitones (B 30.87 Hz .. B 1975.5 Hz at A = 440), keeps the last 1.35 s
// of measurements and reports the dominant semitone with its deviation in cents.
//
// process_input runs on the audio thread and never allocates: the measurement window is a ring
// sized at construction for crn::kStorageRate (192 kHz). GetReading may run on any other thread
// at the same time.
#pragma once

#include <cstdint>

#include "dsp/ChangeFlag.h"

struct TunerNote {
  std::int32_t note;  // semitone index 0..72
  double period;      // seconds
};

class Tuner {
 public:
  static constexpr int kNotes = 73;

  Tuner();
  ~Tuner();
  Tuner(const Tuner&) = delete;
  Tuner& operator=(const Tuner&) = delete;

  // Ignored unless fs > 0, changed, finite and with a finite 1/fs; the window is kept.
  void SetFs(double fs);
  void SetConcertA(double a);
  // Audio thread.
  void process_input(double* x, int n);
  void RecordMeasurement(int samples);
  // Any thread. note: dominant semitone (0 when none dominates); meter: 0.08..0.99, 0.5 in tune,
  // +-25 cents full scale, 0 for "--"; name: at least 8 bytes, receives the note's name with its
  // terminator.
  void GetReading(int* note, double* meter, char* name) const;

  double fs;
  double samplePeriod;
  double peakDecay;  // the peak followers halve every 30 ms
  double maxFollower;
  double minFollower;
  double windowLength;  // seconds of measurements held
  bool maxArmed;
  bool maxTriggered;
  bool minArmed;
  bool minTriggered;
  std::int32_t maxCounter;
  std::int32_t minCounter;
  crn::Relaxed<std::int32_t> count[kNotes];
  crn::Relaxed<double> periodSum[kNotes];
  double noteFrequency[kNotes];

 private:
  // The window's measurements, oldest first, in a ring that holds 1.35 s at 192 kHz.
  TunerNote* ring_;
  int capacity_;
  int head_ = 0;  // oldest entry
  int size_ = 0;
  void dropOldest();
};
