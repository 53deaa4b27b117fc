/*
 * Builds one table of ports from a list of subsystem descriptors, then starts, stops and resets
 * those subsystems through their function pointers. The table is global: provide_ports has to run
 * before start_subsystems, which hands the published table to each start. A null function pointer
 * means the subsystem has nothing to do at that step.
 */
#include "runtime/subsystem.h"

#include <cstring>

#include "runtime/log.h"
#include "runtime/ports.h"

namespace {
struct PortsState {
  Ports published;
};
PortsState g_ports;

template <class T>
void take_missing(const T*& slot, const T* fake) {
  if (!slot) slot = fake;
}
}  // namespace

const Ports& ports() { return g_ports.published; }

// The table is built in a local and published by one assignment at the end, so ports() never shows
// it half filled. The fakes come last and take only slots still null.
void provide_ports(std::span<const Subsystem* const> subsystems, const Ports* fakes) {
  Ports fresh;
  for (const Subsystem* s : subsystems)
    if (s && s->provide) s->provide(fresh);
  if (fakes) {
    take_missing(fresh.kernel, fakes->kernel);
    take_missing(fresh.gpu, fakes->gpu);
    take_missing(fresh.backend, fakes->backend);
    take_missing(fresh.scanout, fakes->scanout);
    take_missing(fresh.movies, fakes->movies);
    take_missing(fresh.window, fakes->window);
    take_missing(fresh.present, fakes->present);
    take_missing(fresh.audio, fakes->audio);
    take_missing(fresh.input, fakes->input);
  }
  g_ports.published = fresh;
}

void clear_ports() { g_ports.published = Ports{}; }

bool start_subsystems(std::span<const Subsystem* const> subsystems, const BootInfo& boot) {
  for (size_t i = 0; i < subsystems.size(); ++i) {
    const Subsystem* s = subsystems[i];
    if (!s->start || s->start(boot, g_ports.published)) continue;
    log_line("[BOOT] subsystem %s could not start", s->name);
    // The one that failed is not stopped: if index 2 fails, 1 and then 0 are stopped.
    stop_subsystems(subsystems.first(i));
    return false;
  }
  return true;
}

void stop_subsystems(std::span<const Subsystem* const> subsystems) {
  // The test comes before the decrement, so the unsigned index ends at 0 and an empty list runs no
  // step.
  for (size_t i = subsystems.size(); i-- > 0;)
    if (subsystems[i]->stop) subsystems[i]->stop();
}

void reset_subsystems(std::span<const Subsystem* const> subsystems) {
  for (const Subsystem* s : subsystems)
    if (s->reset) s->reset();
}

bool has_subsystem(std::span<const Subsystem* const> subsystems, const char* name) {
  for (const Subsystem* s : subsystems)
    if (s && s->name && std::strcmp(s->name, name) == 0) return true;
  return false;
}
