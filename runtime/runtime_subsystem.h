// The runtime core as a subsystem: its start builds the guest window for the game image, maps
// the image, installs the device trap, brings up what the audio and input ports serve, gives the
// boot thread its guest stack and starts the freeze watch (and the profiler when asked for); its
// stop undoes all of it, joining its threads.
#pragma once
#include "runtime/subsystem.h"

const Subsystem& runtime_subsystem();

// Starts the sampling profiler of the calling thread (the boot thread, during start-up) when
// VEXLIN_PROF asks for it; once per run, joined by the runtime's stop. The runtime's start calls
// it unless a back end in the list does (BootInfo::backend_profiles).
void runtime_start_profiler();

// The runtime core's state of a fresh process: the switch cache, the dispatch table (its static
// rows kept), the services' records, the trapped ranges, the poke holder and the pending-routine
// counts. Called only while the runtime is stopped.
void runtime_reset();
