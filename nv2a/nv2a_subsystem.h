// The NV2A emulation as host subsystems: the push-buffer executor ("nv2a") and its default
// renderer, the CPU back end ("cpu_backend"). The program lists the back ends before nv2a (so
// they start before the executor draws and stop after it), and cpu_backend after every other back
// end: it provides the back-end port only when none did.
//
// The folders: frontend/ (push-buffer protocol, walkers, kick and fence, the method list and its
// dispatch, state, surfaces, flips, reports), vertex/ (vertex programs and the fixed-function
// transform, clipping, the batch transform and its worker pool, screen-space batches, the GPU
// vertex stream and GPU vertex programs), pixels/ (texture stages and texel decoding), cpu_backend/
// (the rasteriser, the flat rasteriser, the host depth buffers, the CPU back end's table and its
// subsystem), and nv2a_backend.h, the back-end port every renderer fills. The executor reaches the
// rasteriser only through the CPU path that every back end's table carries.
#pragma once
#include "runtime/subsystem.h"

// provide: the GPU port. start: the KickOff, busy-test, write-cache flush and BlockOnFence host
// routines, the push-buffer thread (when the register mirror is mapped) and the runtime device's
// fence mirror; fails without a back-end port. stop: joins the push-buffer thread, then the
// transform workers and the CPU back end's raster workers it fed. reset: every executor module
// back to its start-of-process state.
const Subsystem& nv2a_subsystem();
// provide: the back-end port, when no other back end filled it. stop: joins the raster workers.
// reset: the rasteriser's queue, statistics and switches, and the host depth buffers.
const Subsystem& cpu_backend_subsystem();

// Registers the runtime device's fence mirror (device pointer 0x166B48, counter +0x30,
// location +0x34).
void nv2a_fence_mirror_startup();
