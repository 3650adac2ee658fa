/*
 * Sets up equaliser bands in series and turns knob positions into band gains. The constructors fix
 * each band's type, frequency and Q and start it at 0 dB, so a setter only replaces Filter::kGain.
 * The process calls work in place on one buffer, with each band fed by the one before it.
 */
#include "dsp/JMP1ToneControls.h"

#include "dsp/StereoSample.h"

// ---- JMP1ToneControls

JMP1ToneControls::JMP1ToneControls() {
  // Type 11 is the low shelf, 10 the peaking band, 12 the high shelf; frequency, Q and gain in dB
  // follow.
  bass.SetParameters({true, 11, 156.0, 0.692, 0.0});
  mids.SetParameters({true, 10, 778.0, 0.959, 0.0});
  treble.SetParameters({true, 12, 2321.0, 0.466, 0.0});
  presence.SetParameters({true, 12, 5000.0, 0.7071, 0.0});
}

// A knob at 0.75 gives -6 + 0.75 * 12 = 3 dB.
void JMP1ToneControls::SetBass(double x) { bass.SetParameter(Filter::kGain, limitrange(x, -6.0, 6.0)); }
void JMP1ToneControls::SetMids(double x) { mids.SetParameter(Filter::kGain, limitrange(x, -8.0, 8.0)); }
void JMP1ToneControls::SetTreble(double x) {
  treble.SetParameter(Filter::kGain, limitrange(x, -8.0, 8.0));
}
void JMP1ToneControls::SetPresence(double x) {
  presence.SetParameter(Filter::kGain, limitrange(x, -5.0, 5.0));
}

void JMP1ToneControls::SetFs(double fs) {
  bass.SetFs(fs);
  mids.SetFs(fs);
  treble.SetFs(fs);
  presence.SetFs(fs);
}

void JMP1ToneControls::process(double* x, int n) {
  // Array order is the order in the signal path.
  Filter* const bands[4] = {&bass, &mids, &treble, &presence};
  Filter::cascade(bands, 4, x, n);
}

// ---- BasicToneControls

BasicToneControls::BasicToneControls() {
  bass.SetParameters({true, 11, 250.0, 0.7071, 0.0});
  mids.SetParameters({true, 10, 950.0, 0.7071, 0.0});
  treble.SetParameters({true, 12, 2500.0, 0.7071, 0.0});
  presence.SetParameters({true, 12, 4000.0, 0.7071, 0.0});
}

void BasicToneControls::SetBass(double x) {
  bass.SetParameter(Filter::kGain, limitrange(x, -12.0, 12.0));
}
void BasicToneControls::SetMids(double x) {
  // The range is lopsided: flat is at 0.6 (-18 + 0.6 * 30 = 0), while 0.5 gives -3 dB.
  mids.SetParameter(Filter::kGain, limitrange(x, -18.0, 12.0));
}
void BasicToneControls::SetTreble(double x) {
  // Flat at 2/3 of the knob's travel.
  treble.SetParameter(Filter::kGain, limitrange(x, -12.0, 6.0));
}
void BasicToneControls::SetPresence(double x) {
  presence.SetParameter(Filter::kGain, limitrange(x, -12.0, 6.0));
}

void BasicToneControls::SetFs(double fs) {
  bass.SetFs(fs);
  mids.SetFs(fs);
  treble.SetFs(fs);
  presence.SetFs(fs);
}

void BasicToneControls::process(double* x, int n) {
  bass.process(x, n);
  treble.process(x, n);
  mids.process(x, n);
  presence.process(x, n);
}

// ---- PresenceControl

PresenceControl::PresenceControl() { presence.SetParameters({true, 4, 3000.0, 1.0, 0.0}); }

void PresenceControl::SetPresence(double x) {
  // Flat at 0.8: -12 + 0.8 * 15 = 0.
  presence.SetParameter(Filter::kGain, limitrange(x, -12.0, 3.0));
}

void PresenceControl::SetFs(double fs) { presence.SetFs(fs); }

void PresenceControl::process(double* x, int n) { presence.process(x, n); }

// ---- MidsControl

MidsControl::MidsControl() { mids.SetParameters({true, 10, 900.0, 1.5, 0.0}); }

void MidsControl::SetMids(double x) { mids.SetParameter(Filter::kGain, limitrange(x, -12.0, 3.0)); }

void MidsControl::SetFs(double fs) { mids.SetFs(fs); }

void MidsControl::process(double* x, int n) { mids.process(x, n); }
