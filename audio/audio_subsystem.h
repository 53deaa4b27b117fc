// The audio emulation as one subsystem: it fills the audio port (the AC97 trap, the processor's
// start-up and its register trap, the held-back interrupt) and stops the frame thread at the end.
#pragma once
#include "runtime/subsystem.h"

const Subsystem& audio_subsystem();
