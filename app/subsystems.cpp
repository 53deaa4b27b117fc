#include "app/subsystems.h"

#include "audio/audio_subsystem.h"
#include "generated/system_library/process_startup.h"
#include "kernel/kernel_subsystem.h"
#include "overrides/nv2a_pb_exec/nv2a_subsystem.h"
#include "present/input_subsystem.h"
#include "present/presentation_subsystem.h"
#include "runtime/dispatch.h"
#include "runtime/runtime_subsystem.h"

namespace {

// The console system library's process start-up serves the image's entry point unless a
// translation is registered there already.
bool title_start(const BootInfo& boot, const Ports&) {
  if (boot.image_entry && !guest_resolve(boot.image_entry)) register_title_entry(boot.image_entry);
  return true;
}

}  // namespace

const Subsystem& title_subsystem() {
  static const Subsystem s{"title", nullptr, &title_start, nullptr, nullptr};
  return s;
}

std::span<const Subsystem* const> program_subsystems() {
  static const Subsystem* const list[] = {&runtime_subsystem(), &kernel_subsystem(), &cpu_backend_subsystem(),
                                          &nv2a_subsystem(), &input_subsystem(), &audio_subsystem(),
                                          &presentation_subsystem(), &title_subsystem()};
  return list;
}
