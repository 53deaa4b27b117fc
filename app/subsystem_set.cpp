#include "app/subsystem_set.h"

#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/runtime_subsystem.h"

MemoryLayoutConfig standalone_memory_layout() {
  MemoryLayoutConfig c;
  c.ram_size = 16u << 20;
  c.image = {0x10000, 0x300000};
  c.nv2a_mirror = false;
  return c;
}

SubsystemSet::SubsystemSet(std::initializer_list<const Subsystem*> named, const SubsystemSetOptions& options)
    : SubsystemSet(std::span<const Subsystem* const>(named.begin(), named.size()), options) {}

SubsystemSet::SubsystemSet(std::span<const Subsystem* const> named, const SubsystemSetOptions& options)
    : named_(named.begin(), named.end()), boot_(options.boot) {
  runtime_reset();
  // The ports first: the window arms the audio port's trap and names the video-out port's title.
  provide_ports(named_, &options.fakes);
  if (options.window) {
    window_ = xbox_MemoryLayoutInit(options.layout);
    attached_ = window_ && guest_thread_attach();
    if (!attached_) {
      log_line("[TEST] subsystem set: the guest window or the calling thread's guest stack could not be built");
      return;
    }
  }
  reset_ = true;
  reset_subsystems(named_);
  const bool start = options.start && options.window;
  ok_ = !start || start_subsystems(named_, options.boot);
  started_ = start && ok_;
}

SubsystemSet::~SubsystemSet() {
  // Subsystems stop and reset while the window still exists (their threads and records use it).
  // A stop is safe without a start, and joins the worker threads a set that did not start its
  // subsystems may still have made run (a benchmark driving the stages itself).
  if (reset_) stop_subsystems(named_);
  if (reset_) reset_subsystems(named_);
  if (attached_) guest_thread_detach();
  if (window_) xbox_MemoryLayoutShutdown();
  clear_ports();
  runtime_reset();
}

void SubsystemSet::publish(const Ports& fakes) { provide_ports(named_, &fakes); }

bool SubsystemSet::reset(std::span<const Subsystem* const> only) {
  if (!reset_) return false;
  const std::span<const Subsystem* const> which = only.empty() ? std::span<const Subsystem* const>(named_) : only;
  if (started_) stop_subsystems(which);
  reset_subsystems(which);
  if (started_) started_ = ok_ = start_subsystems(which, boot_);
  return ok_;
}
