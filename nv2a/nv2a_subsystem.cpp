#include "nv2a/nv2a_subsystem.h"

#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_kick.h"
#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/frontend/nv2a_report.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "nv2a/vertex/nv2a_xform_pool.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/ports.h"

namespace {

const GpuPort kGpuPort{&flip_pacing_mode};

void nv2a_provide(Ports& ports) { ports.gpu = &kGpuPort; }

bool nv2a_start(const BootInfo&, const Ports& ports) {
  if (!ports.backend) {
    log_line("[BOOT] NV2A: no renderer back end provided (the CPU back end belongs in the subsystem list)");
    return false;
  }
  nv2a_register_overrides();
  if (nv2a_mirror_present()) start_nv2a_thread();
  nv2a_fence_mirror_startup();
  return true;
}

void nv2a_stop() {
  if (!stop_nv2a_thread(1000)) log_line("[NV2A] push-buffer thread was late to stop; joined");
  xf_workers_shutdown();
  // Triangles a kick abandoned at the stop are drawn while the window is still there; then the
  // CPU path's workers are idle, since the thread that hands them work has ended.
  if (const BackendOps* backend = ports().backend) {
    backend->cpu->flush();
    backend->cpu->stop_workers();
  }
}

void nv2a_reset() {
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
}

const Subsystem kNv2a{"nv2a", &nv2a_provide, &nv2a_start, &nv2a_stop, &nv2a_reset};

}  // namespace

const Subsystem& nv2a_subsystem() { return kNv2a; }

void nv2a_fence_mirror_startup() { fence_mirror_add(D3D_DEVICE_POINTER, DEV_FENCE_COUNTER, DEV_FENCE_LOCATION); }
