// The NV2A and its CPU back end as the benchmarks run them: a guest window of `ram_mb` MB (with the
// NV2A register mirror when asked), the two subsystems reset and their ports provided but not
// started, since a benchmark drives the executor's stages on its own thread. Leaving the scope
// stops them (joining any worker pools the benchmark made run) and releases the window.
#pragma once
#include <cstdint>

#include "app/subsystem_set.h"
#include "overrides/nv2a_pb_exec/nv2a_subsystem.h"

inline SubsystemSetOptions nv2a_bench_options(uint32_t ram_mb, bool mirror) {
  SubsystemSetOptions o;
  o.layout.ram_size = ram_mb << 20;
  o.layout.nv2a_mirror = mirror;
  o.start = false;
  return o;
}

struct Nv2aBenchWindow {
  explicit Nv2aBenchWindow(uint32_t ram_mb = 32, bool mirror = false)
      : set({&cpu_backend_subsystem(), &nv2a_subsystem()}, nv2a_bench_options(ram_mb, mirror)) {}
  SubsystemSet set;
};
