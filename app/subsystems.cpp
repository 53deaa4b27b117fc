#include "app/subsystems.h"

#include "generated/object_framework/object_records.h"
#include "generated/resources/byte_stream.h"
#include "generated/system_library/process_startup.h"
#include "kernel/kernel_subsystem.h"
#include "overrides/nv2a_pb_exec/nv2a_subsystem.h"
#include "runtime/dispatch.h"
#include "runtime/runtime_subsystem.h"

namespace {

// The object framework reads level records through the resource system's byte streams. Entries
// set before the title starts (a test's stand-ins) are kept; its stop takes out what it filled.
using StreamU32 = uint32_t (*)(uint32_t, uint32_t);
using StreamTell = uint32_t (*)(uint32_t);
using StreamVoid = void (*)(uint32_t, uint32_t);
struct FilledStreams {
  StreamU32 read_u32 = nullptr;
  StreamTell tell = nullptr;
  StreamVoid seek = nullptr;
  StreamVoid append = nullptr;
} g_filled;

template <class F>
void fill(F& slot, F value, F& filled) {
  if (slot) return;
  slot = filled = value;
}
template <class F>
void unfill(F& slot, F& filled) {
  if (filled && slot == filled) slot = nullptr;
  filled = nullptr;
}

void connect_level_streams() {
  ObjectStreamSeam& s = object_stream_seam();
  fill<StreamU32>(s.stream_read_u32, &stream_read_u32, g_filled.read_u32);
  fill<StreamTell>(s.stream_tell, &stream_tell, g_filled.tell);
  fill<StreamVoid>(s.stream_seek, +[](uint32_t stream, uint32_t position) { stream_seek(stream, position); },
                   g_filled.seek);
  fill<StreamVoid>(s.stream_append_object_handle,
                   +[](uint32_t stream, uint32_t handle) { stream_append_object_handle(stream, handle); },
                   g_filled.append);
}

void disconnect_level_streams() {
  ObjectStreamSeam& s = object_stream_seam();
  unfill(s.stream_read_u32, g_filled.read_u32);
  unfill(s.stream_tell, g_filled.tell);
  unfill(s.stream_seek, g_filled.seek);
  unfill(s.stream_append_object_handle, g_filled.append);
}

bool title_start(const BootInfo& boot, const Ports&) {
  connect_level_streams();
  if (boot.image_entry && !guest_resolve(boot.image_entry)) register_title_entry(boot.image_entry);
  return true;
}

void title_stop() { disconnect_level_streams(); }

}  // namespace

const Subsystem& title_subsystem() {
  static const Subsystem s{"title", nullptr, &title_start, &title_stop, nullptr};
  return s;
}

std::span<const Subsystem* const> program_subsystems() {
  static const Subsystem* const list[] = {&runtime_subsystem(), &kernel_subsystem(), &nv2a_subsystem(),
                                          &cpu_backend_subsystem(), &title_subsystem()};
  return list;
}
