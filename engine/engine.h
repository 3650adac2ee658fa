// Every public header of the amplifier engine.
#pragma once

#include "engine/AmpModel.h"
#include "engine/CRNIICabinet.h"
#include "engine/CRNIIPreamp.h"
#include "engine/CrannockII.h"
#include "engine/CabinetConvolver.h"
#include "engine/Chorus.h"
#include "engine/ClubReverb.h"
#include "engine/Echo.h"
#include "engine/NoiseGate.h"
#include "engine/ParameterIndex.h"
#include "engine/Tremolo.h"
#include "engine/Tube.h"
#include "engine/Tuner.h"
