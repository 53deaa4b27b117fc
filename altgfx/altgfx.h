// The alternative graphics paths as a whole: the Direct3D 8-style device layer (altgfx/d3d8) and
// the NV2A register model with its register-window hook and PGRAPH translator (altgfx/nv2a).
// Start-up creates neither; their state lives until the process ends.
#pragma once

// Every module of both paths back to a fresh process's state (tests). Direct3D 11 objects still
// held are forgotten, not released: a test releases the device it made first.
void altgfx_reset();
