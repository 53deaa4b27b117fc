#include "overrides/nv2a_pb_exec/nv2a_pb_exec.h"

#include "overrides/nv2a_pb_exec/nv2a_flip.h"
#include "overrides/nv2a_pb_exec/nv2a_gpu_stream.h"
#include "overrides/nv2a_pb_exec/nv2a_kick.h"
#include "overrides/nv2a_pb_exec/nv2a_protocol.h"
#include "overrides/nv2a_pb_exec/nv2a_report.h"
#include "overrides/nv2a_pb_exec/nv2a_seams.h"
#include "overrides/nv2a_pb_exec/nv2a_state.h"
#include "overrides/nv2a_pb_exec/nv2a_surface.h"
#include "overrides/nv2a_pb_exec/nv2a_vsh_exec.h"
#include "overrides/nv2a_pb_exec/nv2a_texture.h"
#include "overrides/nv2a_pb_exec/nv2a_walker.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_timers.h"
#include "kernel/kernel_video.h"
#include "runtime/guest_window.h"
#include "runtime/runtime_main.h"
#include "runtime/runtime_services.h"

namespace {

// The kernel replacement and the runtime core are part of every build, so their services are
// connected here; the seams of the renderer, the window and the later executor stages stay
// for those subsystems to fill.
void connect_neighbours() {
  Nv2aSeams& s = nv2a_seams();
  s.swm5_event = &swm5_event;
  s.swm5_repeat_signal = &swm5_repeat_signal;
  s.swm5_pace_ms = &swm5_pace_ms;
  s.vblank_count = [] { return static_cast<uint32_t>(vblank_count()); };
  s.nv2a_vblank_irq_managed = &nv2a_vblank_irq_managed;
  s.irql_unstick = [] { return irql_unstick() != 0; };
  s.irql_raised_depth = &irql_raised_depth;
  s.kernel_tick_count_address = &kernel_tick_count_address;
  s.av_scanout = [](uint32_t* address, uint32_t* pitch) {
    const ScanoutInfo info = av_scanout();
    *address = info.address;
    *pitch = info.pitch;
  };
  // The kernel's vertical-blank code asks the executor for the flip pacing mode.
  kernel_video_hooks().flip_pacing_mode = &flip_pacing_mode;
}

// Start-up finds the executor through its hooks: the window hooks and host routines before the
// window is built, the fence mirror after it.
const bool g_startup_registered = [] {
  StartupHooks& h = startup_hooks();
  h.nv2a_register_hooks = &nv2a_register_hooks;
  h.fence_mirror_add = &fence_mirror_add;
  return true;
}();

}  // namespace

void nv2a_register_hooks() {
  MemoryLayoutHooks& h = memory_layout_hooks();
  h.start_nv2a_thread = &start_nv2a_thread;
  h.stop_nv2a_thread = &stop_nv2a_thread;
  h.ext_vma_size = &ext_vma_size;
  connect_neighbours();
  nv2a_register_overrides();
  vertex_pipeline_install();
  nv2a_seams().texture_method = &texture_method;
}

void nv2a_fence_mirror_startup() { fence_mirror_add(D3D_DEVICE_PTR, DEV_FENCE_COUNTER, DEV_FENCE_LOCATION); }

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
  nv2a_stats().reset();
  Nv2aSeamMisses& m = nv2a_seam_misses();
  m.draws = 0;
  m.texture_methods = 0;
  m.vsh_words = 0;
}
