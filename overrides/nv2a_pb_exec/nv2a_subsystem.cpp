#include "overrides/nv2a_pb_exec/nv2a_subsystem.h"

#include "kernel/kernel_data_page.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_timers.h"
#include "kernel/kernel_video.h"
#include "overrides/nv2a_pb_exec/nv2a_flip.h"
#include "overrides/nv2a_pb_exec/nv2a_pb_exec.h"
#include "overrides/nv2a_pb_exec/nv2a_seams.h"
#include "overrides/nv2a_pb_exec/nv2a_walker.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/poke_holder.h"
#include "runtime/ports.h"
#include "runtime/runtime_services.h"

namespace {

const GpuPort GPU_PORT{&flip_pacing_mode};

bool g_thread = false;

uint32_t vblank_count_u32() { return static_cast<uint32_t>(vblank_count()); }
bool irql_unstick_bool() { return irql_unstick() != 0; }
void av_scanout_out(uint32_t* address, uint32_t* pitch) {
  const ScanoutInfo s = av_scanout();
  if (address) *address = s.address;
  if (pitch) *pitch = s.pitch;
}

// What the executor asks of the kernel replacement and the runtime.
void connect_kernel(bool on) {
  Nv2aSeams& s = nv2a_seams();
  s.swm5_event = on ? &swm5_event : nullptr;
  s.swm5_repeat_signal = on ? &swm5_repeat_signal : nullptr;
  s.swm5_pace_ms = on ? &swm5_pace_ms : nullptr;
  s.vblank_count = on ? &vblank_count_u32 : nullptr;
  s.nv2a_vblank_irq_managed = on ? &nv2a_vblank_irq_managed : nullptr;
  s.irql_unstick = on ? &irql_unstick_bool : nullptr;
  s.irql_raised_depth = on ? &irql_raised_depth : nullptr;
  s.kernel_tick_count_address = on ? &kernel_tick_count_address : nullptr;
  s.poke_apply = on ? &poke_apply : nullptr;
  s.av_scanout = on ? &av_scanout_out : nullptr;
}

void nv2a_provide(Ports& ports) { ports.gpu = &GPU_PORT; }

bool nv2a_start(const BootInfo&, const Ports&) {
  connect_kernel(true);
  nv2a_register_hooks();
  nv2a_fence_mirror_startup();
  // The push-buffer thread needs the register mirror.
  if (nv2a_mirror_present()) {
    start_nv2a_thread();
    g_thread = true;
  }
  return true;
}

void nv2a_stop() {
  if (g_thread && !stop_nv2a_thread(1000)) log_line("[BOOT] push-buffer thread did not stop within 1000 ms");
  g_thread = false;
  connect_kernel(false);
}

}  // namespace

const Subsystem& nv2a_subsystem() {
  static const Subsystem s{"nv2a", &nv2a_provide, &nv2a_start, &nv2a_stop, &nv2a_exec_reset};
  return s;
}

// The CPU rasteriser is installed by the NV2A start (raster_install) and serves the draws while
// no back end table is set; it has nothing of its own to start.
const Subsystem& cpu_backend_subsystem() {
  static const Subsystem s{"cpu_backend", nullptr, nullptr, nullptr, nullptr};
  return s;
}
