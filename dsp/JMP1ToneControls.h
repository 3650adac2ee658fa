// Equaliser tone controls: Filter bands in series, each knob (0..1, clamped) mapped linearly to
// one band's gain in dB. A new gain reaches the band through its 31 ms crossfade.
//
// Threads: the setters and SetFs may be called from any thread; process runs on the audio thread
// and allocates nothing while the block length stays the same.
#pragma once

#include "dsp/Filter.h"

// Four bands: bass low shelf 156 Hz (+-6 dB), mids peaking 778 Hz (+-8 dB), treble high shelf
// 2321 Hz (+-8 dB), presence high shelf 5000 Hz (+-5 dB). All knobs at 0.5 are flat.
class JMP1ToneControls {
 public:
  JMP1ToneControls();
  void SetBass(double x);
  void SetMids(double x);
  void SetTreble(double x);
  void SetPresence(double x);
  void SetFs(double fs);
  // Bass, mids, treble, presence, in place (Filter::cascade: interleaved while settled).
  void process(double* x, int n);
  // Audio thread: process over the next block gives what one-sample calls would (every band's
  // Filter::blockFormHolds).
  bool blockFormHolds() const {
    return bass.blockFormHolds() && mids.blockFormHolds() && treble.blockFormHolds() &&
           presence.blockFormHolds();
  }

  Filter bass;
  Filter mids;
  Filter treble;
  Filter presence;
};

// Four bands: bass low shelf 250 Hz (-12..+12 dB), mids peaking 950 Hz (-18..+12 dB), treble
// high shelf 2500 Hz (-12..+6 dB), presence high shelf 4000 Hz (-12..+6 dB), all Q 0.7071.
class BasicToneControls {
 public:
  BasicToneControls();
  void SetBass(double x);
  void SetMids(double x);
  void SetTreble(double x);
  void SetPresence(double x);
  void SetFs(double fs);
  // Bass, treble, mids, presence, in place.
  void process(double* x, int n);

  Filter bass;
  Filter mids;
  Filter treble;
  Filter presence;
};

// First-order high shelf at 3000 Hz, -12..+3 dB.
class PresenceControl {
 public:
  PresenceControl();
  void SetPresence(double x);
  void SetFs(double fs);
  void process(double* x, int n);

  Filter presence;
};

// Peaking band at 900 Hz, Q 1.5, -12..+3 dB.
class MidsControl {
 public:
  MidsControl();
  void SetMids(double x);
  void SetFs(double fs);
  void process(double* x, int n);

  Filter mids;
};
