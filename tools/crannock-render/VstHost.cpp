#include "tools/crannock-render/VstHost.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace crn::render {

namespace {

// What the renderer tells a plug-in about itself and the session.
double hostRate = 44100.0;
int hostBlock = 512;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
  switch (opcode) {
    case audioMasterVersion:
      return kVstVersion;
    case audioMasterGetSampleRate:
      return static_cast<VstIntPtr>(hostRate);
    case audioMasterGetBlockSize:
      return hostBlock;
    case audioMasterGetVendorString:
      if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "Crannock");
      return ptr != nullptr;
    case audioMasterGetProductString:
      if (ptr != nullptr) std::strcpy(static_cast<char*>(ptr), "crannock-render");
      return ptr != nullptr;
    default:
      return 0;
  }
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Whole text is a decimal whole number: an optional minus sign and digits.
bool isWholeNumber(const std::string& key) {
  const size_t digits = !key.empty() && key[0] == '-' ? 1 : 0;
  return key.size() > digits &&
         std::all_of(key.begin() + digits, key.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The index a whole number names among count entries; throws when it names none of them.
int numberedIndex(const char* kind, const std::string& key, int count) {
  long long index = -1;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
  if (ec == std::errc() && end == key.data() + key.size() && index >= 0 && index < count)
    return static_cast<int>(index);
  throw Error(std::string(kind) + " " + key + " is out of range (the plug-in has " +
              (count > 0 ? std::string(kind) + "s 0.." + std::to_string(count - 1)
                         : std::string("no ") + kind + "s") +
              ")");
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

VstHost::VstHost(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    throw Error("plug-in '" + path + "': " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw Error("plug-in '" + path + "' is a directory");
  // A bare file name is the file in the current folder, not a library on the search path.
  std::string where = path.find('/') == std::string::npos ? "./" + path : path;
  library = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    std::string reason = why != nullptr ? why : "unknown reason";
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    throw Error("cannot load plug-in '" + path + "': " + reason);
  }
  auto entry = reinterpret_cast<VstPluginMainProc>(dlsym(library, "VSTPluginMain"));
  if (entry == nullptr) entry = reinterpret_cast<VstPluginMainProc>(dlsym(library, "main"));
  if (entry == nullptr) {
    dlclose(library);
    throw Error("'" + path + "' is not a VST 2.4 plug-in (no VSTPluginMain entry point)");
  }
  effect = entry(hostCallback);
  std::string problem;
  if (effect == nullptr)
    problem = "its entry point created no effect";
  else if (effect->magic != kEffectMagic)
    problem = "its entry point returned no VST effect record";
  else if (effect->dispatcher == nullptr || effect->processReplacing == nullptr ||
           effect->setParameter == nullptr || effect->getParameter == nullptr)
    problem = "its effect record lacks an entry";
  else if ((effect->flags & effFlagsCanReplacing) == 0)
    problem = "it does not offer replacing processing";
  else if (effect->numOutputs < 1 || effect->numOutputs > 64 || effect->numInputs < 0 ||
           effect->numInputs > 64)
    problem = "it has unusable channel counts";
  if (!problem.empty()) {
    // A record with the wrong magic may not even have a dispatcher: it is not closed.
    if (effect != nullptr && effect->magic == kEffectMagic && effect->dispatcher != nullptr)
      close();
    effect = nullptr;
    dlclose(library);
    throw Error("'" + path + "' is not a usable VST 2.4 plug-in: " + problem);
  }
}

VstHost::~VstHost() {
  close();
  if (library != nullptr) dlclose(library);
}

void VstHost::close() {
  if (effect == nullptr) return;
  if (resumed) suspend();
  dispatch(effClose);
  effect = nullptr;
}

VstIntPtr VstHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                            float opt) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// Plug-ins write at most their limit and a terminator; the generous zeroed buffer and the
// final terminator protect against those that do not.
std::string VstHost::text(VstInt32 opcode, VstInt32 index) {
  char buffer[512] = {};
  dispatch(opcode, index, 0, buffer);
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

std::string VstHost::effectName() { return text(effGetEffectName, 0); }

std::string VstHost::programName(int index) {
  char buffer[512] = {};
  if (dispatch(effGetProgramNameIndexed, index, -1, buffer) == 0) {
    // Older plug-ins name only the current program.
    int current = program();
    dispatch(effSetProgram, 0, index);
    std::memset(buffer, 0, sizeof buffer);
    dispatch(effGetProgramName, 0, 0, buffer);
    dispatch(effSetProgram, 0, current);
  }
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

std::string VstHost::parameterName(int index) { return text(effGetParamName, index); }

std::string VstHost::parameterDisplay(int index) { return text(effGetParamDisplay, index); }

int VstHost::findProgram(const std::string& key) {
  if (isWholeNumber(key)) return numberedIndex("program", key, numPrograms());
  for (int i = 0; i < numPrograms(); ++i)
    if (lower(trimmed(programName(i))) == lower(key)) return i;
  throw Error("unknown program name '" + key + "' (--list shows the programs)");
}

int VstHost::findParameter(const std::string& key) {
  if (isWholeNumber(key)) return numberedIndex("parameter", key, numParams());
  for (int i = 0; i < numParams(); ++i)
    if (lower(trimmed(parameterName(i))) == lower(key)) return i;
  throw Error("unknown parameter name '" + key + "' (--list shows the parameters)");
}

void VstHost::open(double sampleRate, int blockSize) {
  hostRate = sampleRate;
  hostBlock = blockSize;
  if (!opened) dispatch(effOpen);
  opened = true;
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
  dispatch(effSetBlockSize, 0, blockSize);
}

void VstHost::setProgram(int index) {
  dispatch(effSetProgram, 0, index);
  if (program() != index)
    throw Error("the plug-in did not accept program " + std::to_string(index));
}

void VstHost::resume() {
  dispatch(effMainsChanged, 0, 1);
  dispatch(effStartProcess);
  resumed = true;
}

void VstHost::suspend() {
  dispatch(effStopProcess);
  dispatch(effMainsChanged, 0, 0);
  resumed = false;
}

}  // namespace crn::render
