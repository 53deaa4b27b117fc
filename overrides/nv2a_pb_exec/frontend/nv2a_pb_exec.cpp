/*
 * Wires the executor's modules into the runtime at start-up and returns them to their initial
 * state between tests. Registration only stores function pointers and calls the modules'
 * installers; the thread starts later, through the hook.
 */
#include "overrides/nv2a_pb_exec/frontend/nv2a_pb_exec.h"

#include "overrides/nv2a_pb_exec/frontend/nv2a_flip.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_gpu_stream.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_kick.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_protocol.h"
#include "overrides/nv2a_pb_exec/cpu_backend/nv2a_raster.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_report.h"
#include "overrides/nv2a_pb_exec/nv2a_seams.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_state.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_surface.h"
#include "overrides/nv2a_pb_exec/vertex/nv2a_vsh_exec.h"
#include "overrides/nv2a_pb_exec/pixels/nv2a_texture.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_walker.h"
#include "runtime/guest_window.h"

// The texture_method seam is filled here, so texture methods reach the texture module only after
// this has run.
void nv2a_register_hooks() {
  MemoryLayoutHooks& h = memory_layout_hooks();
  h.start_nv2a_thread = &start_nv2a_thread;
  h.stop_nv2a_thread = &stop_nv2a_thread;
  h.ext_vma_size = &ext_vma_size;
  nv2a_register_overrides();
  vertex_pipeline_install();
  raster_install();
  nv2a_seams().texture_method = &texture_method;
}

void nv2a_fence_mirror_startup() { fence_mirror_add(D3D_DEVICE_PTR, DEV_FENCE_COUNTER, DEV_FENCE_LOCATION); }

// Does not repeat the registrations above. The seam-miss counters are cleared one by one, so a new
// counter needs its own line here.
void nv2a_exec_reset() {
  pb_walker_reset();
  nv2a_state_reset();
  nv2a_flip_reset();
  nv2a_kick_reset();
  nv2a_surface_reset();
  nv2a_report_reset();
  vertex_pipeline_reset();
  nv2a_texture_reset();
  nv2a_gpu_stream_reset();
  nv2a_raster_reset();
  nv2a_stats().reset();
  Nv2aSeamMisses& m = nv2a_seam_misses();
  m.draws = 0;
  m.texture_methods = 0;
  m.vsh_words = 0;
}
