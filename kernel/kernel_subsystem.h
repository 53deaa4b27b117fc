// The kernel replacement as a subsystem: it provides the kernel port (the dispatcher's way to
// the import bridge); its start starts the kernel library and binds the game image's import
// slots; its stop ends the kernel's threads (timer/DPC thread, guest threads); its reset returns
// every kernel module to its initial state.
#pragma once
#include "runtime/subsystem.h"

const Subsystem& kernel_subsystem();
