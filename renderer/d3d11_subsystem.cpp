/*
 * Fills a subsystem record whose hooks offer the back end's table to the ports and forward start,
 * stop and reset to Windows-only functions. Elsewhere those calls compile away and the table is
 * null.
 */
#include "renderer/d3d11_subsystem.h"

#include "renderer/texture_pack.h"
#include "runtime/env_switches.h"
#include "runtime/ports.h"
#include "runtime/subsystem.h"

#ifdef _WIN32
void d3d11_backend_reset();
void d3d11_watchdog_start();
void d3d11_watchdog_stop();
#endif

namespace {

void d3d11_provide(Ports& ports) {
  // A back end already in the port is kept, so an earlier provider wins; off Windows this stores
  // null again.
  if (ports.backend == nullptr && env_default_on("VEXLIN_D3D11")) ports.backend = d3d11_backend_ops();
}

// The device comes with the first clear or draw; the watchdog (VEXLIN_GPU_WATCHDOG) starts here.
bool d3d11_start(const BootInfo&, const Ports&) {
#ifdef _WIN32
  d3d11_watchdog_start();
#endif
  return true;
}

void d3d11_stop() {
#ifdef _WIN32
  d3d11_watchdog_stop();
#endif
}

void d3d11_reset() {
#ifdef _WIN32
  d3d11_backend_reset();
#endif
  texture_pack_forget();
}

const Subsystem kD3d11{D3D11_BACKEND_SUBSYSTEM, &d3d11_provide, &d3d11_start, &d3d11_stop, &d3d11_reset};

}  // namespace

const Subsystem& d3d11_backend_subsystem() { return kD3d11; }

#ifndef _WIN32
const BackendOps* d3d11_backend_ops() { return nullptr; }
bool d3d11_backend_kills_pixels() { return false; }
#endif
