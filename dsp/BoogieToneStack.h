// Four-knob stack, fourth order: the 1.3 kOhm / 220 kOhm-style network with a 680 pF treble
// capacitor, 47 kOhm slope resistor, 20 nF bass and mid capacitors, 250 kOhm treble pot, and a
// presence branch (3 nF, presence pot 25 kOhm and 22 kOhm in series) from the output to ground that
// shunts high frequencies; more presence adds resistance and cuts less treble. Passes signal with
// every knob at 0. Dual-bank scheme of FenderToneStack.h: setters and SetFs from any thread,
// process on the audio thread.
#pragma once

#include "dsp/FenderToneStack.h"

class BoogieToneStack {
 public:
  BoogieToneStack();
  // Knob positions 0..1 (bounded here); any thread.
  void SetBass(double knob);
  void SetMids(double knob);
  void SetTreble(double knob);
  void SetPresence(double knob);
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

  // Stored values: bass knob^2.5; mids, treble and presence the knob.
  crn::Relaxed<double> bass, mids, treble, presence;
  crn::ToneStackBanks<4> banks;
};
