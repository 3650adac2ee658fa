// The plug-in object: one per plug-in instance. Owns the tuner and the amp engine by value
// (a single heap object of several megabytes), carries the parameter and program tables,
// converts the host's float buffers and answers the host's identity and capability queries.
//
// Built in two flavours: with CRN_WITH_BYPASS the Effect carries out the host's bypass itself
// (`active`, `setBypass`); without it the base class's bypass applies and audio always runs
// through the engine.
//
// Threads: processReplacing runs on the host's audio thread; every other operation may come
// from any other thread, also while audio runs. processReplacing runs the host's block through
// the engine in internal blocks of CrannockII::kBlock samples, stage by stage: a parameter,
// program, cabinet or rate change made between two calls takes effect at the first sample of
// the next call, as it would sample by sample; one made during a call takes effect at the start
// of the next internal block (or call), and the bypass switch is read once per internal block.
#pragma once

#include "dsp/ChangeFlag.h"
#include "engine/CrannockII.h"
#include "engine/Tuner.h"
#include "platform/vst/vst.h"
#include "plugin/Parameter.h"

class Effect : public AudioEffectX {
 public:
  explicit Effect(audioMasterCallback host);
  ~Effect() override;

  void resume() override;
  void setSampleRate(float fs) override;
  void processReplacing(float** inputs, float** outputs, VstInt32 n) override;

  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;
  VstInt32 getProgram() override;
  void setProgram(VstInt32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(VstInt32 index, char* label) override;
  void getParameterDisplay(VstInt32 index, char* text) override;
  void getParameterName(VstInt32 index, char* text) override;
  bool string2parameter(VstInt32 index, char* text) override;
  bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
#ifdef CRN_WITH_BYPASS
  bool setBypass(bool bypass) override;
#endif
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstInt32 getVendorVersion() override;
  VstInt32 canDo(char* text) override;
  VstPlugCategory getPlugCategory() override;
  // As processReplacing, but adds each result to the sample already in the output buffer.
  virtual void process(float** inputs, float** outputs, VstInt32 n);

  // One sample: the tuner hears it while tunerOn, then the engine. Audio thread. The reference
  // for the block form below.
  StereoSample Output(double x);
  // n <= CrannockII::kBlock samples: the tuner hears them while tunerOn, then the engine's
  // block form. Audio thread.
  void Output(const double* x, double* left, double* right, int n);

  Tuner tuner;
  crn::Relaxed<bool> tunerOn;
  CrannockII amp;
  char vendor[65];
  char product[65];
  char effectName[33];
  VstInt32 vendorVersion;
  Parameter params[kNumParams];
  EffectProgram programs[kNumPrograms];
#ifdef CRN_WITH_BYPASS
  crn::Relaxed<bool> active;
#endif
};

// Creates one Effect for the given host callback; the caller owns it through the VST protocol.
AudioEffect* createEffectInstance(audioMasterCallback host);
