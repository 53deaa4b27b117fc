// The runtime core as a subsystem: its start builds the guest window for the game image, maps
// the image, installs the device trap, brings up what the audio and input ports serve, gives the
// boot thread its guest stack and starts the freeze watch; its stop undoes all of it, joining its
// threads.
#pragma once
#include "runtime/subsystem.h"

const Subsystem& runtime_subsystem();

// The runtime core's state of a fresh process: the switch cache, the dispatch table (its static
// rows kept), the services' records, the trapped ranges, the poke holder and the pending-routine
// counts. Called only while the runtime is stopped.
void runtime_reset();
