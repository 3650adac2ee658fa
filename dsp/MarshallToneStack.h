// Two three-knob stacks on one network: 1.3 kOhm source, treble capacitor to a 220 kOhm treble pot,
// slope resistor to 22 nF bass and mid capacitors, a 1 MOhm bass pot in series with a 25 kOhm mid
// pot whose wiper takes the mid capacitor, 517 kOhm load. They differ in the treble capacitor and
// slope resistor (470 pF / 33 kOhm, 270 pF / 68 kOhm). Both pass signal with every knob at 0.
// Dual-bank scheme of FenderToneStack.h: setters and SetFs from any thread, process on the audio
// thread.
#pragma once

#include "dsp/FenderToneStack.h"

class MarshallToneStack {
 public:
  MarshallToneStack();
  // Knob positions 0..1 (bounded here); any thread.
  void SetBass(double knob);
  void SetMids(double knob);
  void SetTreble(double knob);
  // Hz; any thread. Ignores an unchanged rate and rates not above 2 kHz.
  void SetFs(double fs);
  // Audio thread: filters n samples in place.
  void process(double* buffer, int n);
  // process with before(x) as each sample's input and after(y) as its output
  // (crn::ToneStackBanks::process).
  template <class Before, class After>
  void process(double* buffer, int n, Before&& before, After&& after) {
    banks.process(buffer, n, [this] { Update(); }, before, after);
  }
  // Audio thread: as process, but a change applies at once without a crossfade (it clicks).
  void process_iphone(double* buffer, int n);
  void Update();

  // Stored values: bass knob^2.5, mids knob, treble knob.
  crn::Relaxed<double> bass, mids, treble;
  crn::ToneStackBanks<3> banks;
};

class PeaveyToneStack {
 public:
  PeaveyToneStack();
  // Knob positions 0..1 (bounded here); any thread.
  void SetBass(double knob);
  void SetMids(double knob);
  void SetTreble(double knob);
  // Hz; any thread. Ignores an unchanged rate and rates not above 2 kHz.
  void SetFs(double fs);
  // Audio thread: filters n samples in place.
  void process(double* buffer, int n);
  // process with before(x) as each sample's input and after(y) as its output
  // (crn::ToneStackBanks::process).
  template <class Before, class After>
  void process(double* buffer, int n, Before&& before, After&& after) {
    banks.process(buffer, n, [this] { Update(); }, before, after);
  }
  void Update();

  // Stored values: bass knob^2.5, mids knob, treble knob.
  crn::Relaxed<double> bass, mids, treble;
  crn::ToneStackBanks<3> banks;
};
