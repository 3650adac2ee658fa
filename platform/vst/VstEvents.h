// The VST 2.4 event records a host hands to effProcessEvents: the generic event header, the
// MIDI event and the event list. C layout with natural alignment, as in AEffect.h.
#pragma once

#include <cstddef>

#include "platform/vst/AEffect.h"

enum VstEventTypes {
  kVstMidiType = 1,
  kVstSysExType = 6,
};

struct VstEvent {
  VstInt32 type;
  VstInt32 byteSize;     // bytes after this field: sizeof(event) - 8
  VstInt32 deltaFrames;  // sample offset in the current block
  VstInt32 flags;
  char data[16];
};

struct VstMidiEvent {
  VstInt32 type;  // kVstMidiType
  VstInt32 byteSize;
  VstInt32 deltaFrames;
  VstInt32 flags;
  VstInt32 noteLength;
  VstInt32 noteOffset;
  char midiData[4];  // status byte with channel, data 1, data 2, 0
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);

// Variable length: numEvents pointers follow.
struct VstEvents {
  VstInt32 numEvents;
  VstIntPtr reserved;
  VstEvent* events[2];
};
static_assert(offsetof(VstEvents, events) == 2 * sizeof(VstIntPtr));
static_assert(sizeof(VstEvent) == 32 && offsetof(VstMidiEvent, midiData) == 24);
#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(VstEvents) == 32 && offsetof(VstEvents, events) == 16);
#elif INTPTR_MAX == INT32_MAX
static_assert(sizeof(VstEvents) == 16 && offsetof(VstEvents, events) == 8);
#else
#error "VST records are laid out for 32- and 64-bit targets only"
#endif
