// The renderer's VST 2.4 host side: loads a plug-in file, creates one effect through its
// entry point and drives it through the AEffect record. Single-threaded; failures throw
// crn::render::Error with a one-line message.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/vst/AEffect.h"

namespace crn::render {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class VstHost {
 public:
  // Loads the file and creates the effect; throws when the file does not load, has no VST
  // entry point, or does not return a VST 2.4 record able to process replacing.
  explicit VstHost(const std::string& path);
  // Suspends (if resumed) and closes the effect, then unloads the file.
  ~VstHost();
  VstHost(const VstHost&) = delete;
  VstHost& operator=(const VstHost&) = delete;

  int numInputs() const { return effect->numInputs; }
  int numOutputs() const { return effect->numOutputs; }
  int numPrograms() const { return effect->numPrograms; }
  int numParams() const { return effect->numParams; }

  std::string effectName();
  std::string programName(int index);
  std::string parameterName(int index);
  std::string parameterDisplay(int index);
  float parameter(int index) { return effect->getParameter(effect, index); }
  int program() { return static_cast<int>(dispatch(effGetProgram)); }

  // Index of a program or parameter given by number (from 0) or by name (case-insensitive);
  // throws for an unknown name or a number outside the plug-in's range.
  int findProgram(const std::string& key);
  int findParameter(const std::string& key);

  // Host set-up in the usual order: open, then sample rate and block size.
  void open(double sampleRate, int blockSize);
  void setProgram(int index);
  void setParameter(int index, float value) { effect->setParameter(effect, index, value); }
  void resume();
  void suspend();
  // The host's bypass request (effSetBypass); plug-ins that do not carry it out ignore it.
  void setBypass(bool bypass) { dispatch(effSetBypass, 0, bypass ? 1 : 0); }

  // inputs: numInputs() channels, outputs: numOutputs() channels, n <= blockSize.
  void process(float** inputs, float** outputs, int n) {
    effect->processReplacing(effect, inputs, outputs, n);
  }

 private:
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
  std::string text(VstInt32 opcode, VstInt32 index);
  void close();

  void* library = nullptr;
  AEffect* effect = nullptr;
  bool opened = false;
  bool resumed = false;
};

}  // namespace crn::render
