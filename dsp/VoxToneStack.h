// The two-knob tone stacks: a bass/treble stack with fixed digital coefficients (the same at every
// sample rate), and the two halves of a split stack, bass/mids and treble/volume, each an analogue
// network discretised at the running rate. All three are third order and follow the dual-bank
// scheme of FenderToneStack.h: setters and SetFs from any thread, process on the audio thread.
#pragma once

#include "dsp/FenderToneStack.h"

class VoxToneStack {
 public:
  VoxToneStack();
  // Knob positions 0..1 (bounded here); any thread.
  void SetBass(double knob);
  void SetTreble(double knob);
  // Hz; any thread. The response does not depend on it: a new rate only sets the fade length
  // and fades between two identical responses.
  void SetFs(double fs);
  // Audio thread: filters n samples in place.
  void process(double* buffer, int n);
  // process with before(x) as each sample's input and after(y) as its output
  // (crn::ToneStackBanks::process).
  template <class Before, class After>
  void process(double* buffer, int n, Before&& before, After&& after) {
    banks.process(buffer, n, [this] { Update(); }, before, after);
  }
  // Designs the active bank from the stored values.
  void Update();

  // Stored values: bass (0.98 knob)^2.5, treble knob^2.5.
  crn::Relaxed<double> bass, treble;
  crn::ToneStackBanks<3> banks;
};

// Bass and mids half: passes direct current, with gain 0.142175 / (0.6049 + 3.672625 bass).
class MatchlessBassMidsStack {
 public:
  MatchlessBassMidsStack();
  // Knob positions 0..1 (bounded here); any thread.
  void SetBass(double knob);
  void SetMids(double knob);
  // Hz; any thread. Ignores an unchanged rate and rates not above 2 kHz.
  void SetFs(double fs);
  // Audio thread: filters n samples in place.
  void process(double* buffer, int n);
  // Audio thread: the banks' settle and steady (a block run sample by sample).
  bool settle() { return banks.settle([this] { Update(); }); }
  [[gnu::always_inline]] double steady(double x) { return banks.steady(x); }
  void Update();

  // Stored values: bass 0.25 (1 - knob), mids knob. The constructor's bass of 0.5 lies outside
  // what the setter produces; owners set the bass before audio runs.
  crn::Relaxed<double> bass, mids;
  crn::ToneStackBanks<3> banks;
};

// Treble-cut and volume half: 100 kOhm source; 4.7 nF treble capacitor to ground through a 1 MOhm
// pot (knob 0 leaves the capacitor alone, the darkest setting); 22 nF coupling to a 250 kOhm volume
// pot bridged by 100 pF; 517 kOhm load. Volume 0 is silent.
class MatchlessTrebleVolumeStack {
 public:
  MatchlessTrebleVolumeStack();
  // Knob positions 0..1 (bounded here); any thread.
  void SetTreble(double knob);
  void SetVolume(double knob);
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

  // Stored values: treble 1 - knob (the resistive share of the pot), volume knob.
  crn::Relaxed<double> treble, volume;
  crn::ToneStackBanks<3> banks;
};
