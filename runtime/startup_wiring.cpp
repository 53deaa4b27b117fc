#include "runtime/startup_wiring.h"

#include <functional>
#include <vector>

#include "generated/object_framework/object_records.h"
#include "generated/resources/byte_stream.h"
#include "generated/system_library/process_startup.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_timers.h"
#include "kernel/kernel_video.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_flip.h"
#include "overrides/nv2a_pb_exec/frontend/nv2a_kick.h"
#include "overrides/nv2a_pb_exec/nv2a_subsystem.h"
#include "runtime/poke_holder.h"
#include "runtime/runtime_main.h"
#include "runtime/runtime_services.h"

namespace {
// Entries this wiring filled, so that start-up can take them out again when it ends.
std::vector<std::function<void()>>& undo_list() {
  static std::vector<std::function<void()>> undo;
  return undo;
}

template <class F>
void fill(F& slot, F value) {
  if (slot) return;
  slot = value;
  F* where = &slot;
  undo_list().push_back([where, value] {
    if (*where == value) *where = nullptr;
  });
}

}  // namespace

void startup_wire_subsystems() {
  // Start-up steps of the NV2A executor (before the window; after the USB controllers).
  StartupHooks& boot = startup_hooks();
  fill(boot.nv2a_register_hooks, &nv2a_register_hooks);
  fill(boot.fence_mirror_add, &fence_mirror_add);
  // The console system library's process start-up at the image's entry point.
  fill(boot.register_title_entry, &register_title_entry);

  // The object framework reads level records through the resource system's byte streams.
  ObjectStreamSeam& streams = object_stream_seam();
  fill(streams.stream_read_u32, &stream_read_u32);
  fill(streams.stream_tell, &stream_tell);
  fill(streams.stream_seek, +[](uint32_t stream, uint32_t position) { stream_seek(stream, position); });
  fill(streams.stream_append_object_handle,
       +[](uint32_t stream, uint32_t handle) { stream_append_object_handle(stream, handle); });

  // What the kernel asks of the executor and the runtime.
  KernelVideoHooks& video = kernel_video_hooks();
  fill(video.av_set_scanout, &av_set_scanout);
  fill(video.flip_pacing_mode, &flip_pacing_mode);
  fill(video.process_exit, &runtime_exit_process);
}

void startup_unwire_subsystems() {
  for (auto& undo : undo_list()) undo();
  undo_list().clear();
}
