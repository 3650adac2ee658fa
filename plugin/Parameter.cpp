#include "plugin/Parameter.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "dsp/StereoSample.h"
#include "platform/vst/AudioEffect.h"

Parameter::Parameter() : value(0.0f) {
  std::memcpy(name, "Default ", 8);
  std::memcpy(label, "Default ", 8);
}

EffectProgram::EffectProgram() {
  AudioEffect::copyText(name, "Default Program", 23);
  for (auto& v : values) v = 0.5f;
}

namespace crn {

namespace {

constexpr const char* kStyles[] = {"Classic", "British", "Modern"};
constexpr const char* kChannels[] = {"Clean", "Crunch", "Lead"};
constexpr const char* kTypes[] = {"Type I", "Type II"};

void selector(char* text, const char* const* names, int count, int p) {
  if (p >= 1 && p <= count) AudioEffect::copyText(text, names[p - 1], 8);
}

bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void parameterDisplay(int index, float value, int style, int channel, int type, char* text) {
  if (text == nullptr) return;
  std::memset(text, 0, 8);
  switch (index) {
    case kParamStyle:
      return selector(text, kStyles, 3, style);
    case kParamChannel:
      return selector(text, kChannels, 3, channel);
    case kParamType:
      return selector(text, kTypes, 2, type);
    case kParamMod: {
      const int p = position(value, 3);
      return AudioEffect::copyText(
          text, p == kModChorus ? "Chorus" : p == kModOff ? "Off" : "Tremolo", 8);
    }
    case kParamDelay: {
      const int p = position(value, 3);
      return AudioEffect::copyText(
          text, p == kDelayReverb ? "Reverb" : p == kDelayOff ? "Off" : "Delay", 8);
    }
    case kParamCabinet: {
      int p = position(value, kNumCabinetNames);
      if (p >= 1 && p <= kNumCabinetNames) AudioEffect::copyText(text, cabinetNames[p - 1], 8);
      return;
    }
    case kParamGain:
    case kParamVolume:
    case kParamBass:
    case kParamMids:
    case kParamTreble:
    case kParamPresence:
    case kParamGate:
    case kParamDepth:
    case kParamSpeed:
    case kParamLevel:
    case kParamTime:
      return AudioEffect::float2string(static_cast<float>(range(value, 0.0, 100.0)), text, 8);
    default:
      return;
  }
}

float parameterFromText(const char* text) {
  if (text == nullptr) return 0.0f;
  const char* p = text;
  while (isCSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p == '+' || *p == '-') return 0.0f;
  const char* end = p + std::strlen(p);
  bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  double v = 0.0;
  std::from_chars_result r{};
  if (hex) {
    r = std::from_chars(p + 2, end, v, std::chars_format::hex);
    if (r.ec == std::errc::invalid_argument) return 0.0f;  // "0x" alone reads as 0
  } else {
    r = std::from_chars(p, end, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return 0.0f;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Too large reads as infinity, too small as 0: the exponent's sign tells which, or, with
    // no exponent, whether the integer part has a non-zero digit.
    bool large = false;
    const char* e = p;
    while (e < r.ptr && *e != (hex ? 'p' : 'e') && *e != (hex ? 'P' : 'E')) ++e;
    if (e < r.ptr) {
      large = e + 1 < r.ptr && e[1] != '-';
    } else {
      for (const char* d = hex ? p + 2 : p; d < r.ptr && *d != '.'; ++d) large = large || *d != '0';
    }
    v = large ? INFINITY : 0.0;
  }
  if (negative) v = -v;
  if (!(v > 0.0)) return 0.0f;  // also NaN and -0
  return v >= 1.0 ? 1.0f : static_cast<float>(v);
}

void setProgramNameText(EffectProgram& program, const char* name) {
  if (name != nullptr) AudioEffect::copyText(program.name, name, 23);
}

void copyField8(char* text, const char (&field)[8]) {
  if (text == nullptr) return;
  int n = 0;
  while (n < 8 && field[n] != 0) ++n;
  std::memcpy(text, field, static_cast<size_t>(n));
  text[n] = 0;
}

}  // namespace crn
