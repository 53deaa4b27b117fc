// The alternative graphics paths as a whole: the Direct3D 8-style device layer (altgfx/d3d8) and
// the NV2A register model with its register-window hook and PGRAPH translator (altgfx/nv2a).
// Start-up creates neither (the program's list does not hold this subsystem); their state lives
// until the process ends. Tests name the subsystem in their set for its reset.
#pragma once
#include "runtime/subsystem.h"

// Provides no port and starts nothing. Its reset returns every module of both paths to a fresh
// process's state; Direct3D 11 objects still held are forgotten, not released: a test releases
// the device it made first.
const Subsystem& altgfx_subsystem();
