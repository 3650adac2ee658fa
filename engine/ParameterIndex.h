// The 17 normalised parameters: the same index for the engine, the plug-in, the editor's control
// tags and the bindings.
#pragma once

enum ParameterIndex {
  kParamStyle = 0,
  kParamChannel,
  kParamType,
  kParamGain,
  kParamVolume,
  kParamBass,
  kParamMids,
  kParamTreble,
  kParamPresence,
  kParamGate,
  kParamMod,
  kParamDepth,
  kParamSpeed,
  kParamDelay,
  kParamLevel,
  kParamTime,
  kParamCabinet,
  kNumParams
};

// Positions of the Mod switch (position(value, 3)), as the engine and the display read them.
enum ModMode { kModChorus = 1, kModOff, kModTremolo };
// Positions of the Delay switch (position(value, 3)); kDelayEcho displays as "Delay".
enum DelayMode { kDelayReverb = 1, kDelayOff, kDelayEcho };
