// The NV2A and its CPU back end (or a GPU back end before it) as the benchmarks run them: a guest window of `ram_mb` MB (with the
// NV2A register mirror when asked), the two subsystems reset and their ports provided but not
// started, since a benchmark drives the executor's stages on its own thread. Leaving the scope
// stops them (joining any worker pools the benchmark made run) and releases the window.
#pragma once
#include <cstdint>
#include <vector>

#include "app/subsystem_set.h"
#include "nv2a/nv2a_subsystem.h"

inline SubsystemSetOptions nv2a_bench_options(uint32_t ram_mb, bool mirror) {
  SubsystemSetOptions o;
  o.layout.ram_size = ram_mb << 20;
  o.layout.nv2a_mirror = mirror;
  o.start = false;
  return o;
}

// `gpu_backend`, when given, is listed before the CPU back end and so provides the back-end
// port in its place (batches it cannot draw still fall back to the CPU path).
inline std::vector<const Subsystem*> nv2a_bench_subsystems(const Subsystem* gpu_backend) {
  std::vector<const Subsystem*> named;
  if (gpu_backend != nullptr) named.push_back(gpu_backend);
  named.push_back(&cpu_backend_subsystem());
  named.push_back(&nv2a_subsystem());
  return named;
}

struct Nv2aBenchWindow {
  explicit Nv2aBenchWindow(uint32_t ram_mb = 32, bool mirror = false, const Subsystem* gpu_backend = nullptr)
      : named(nv2a_bench_subsystems(gpu_backend)), set(named, nv2a_bench_options(ram_mb, mirror)) {}
  std::vector<const Subsystem*> named;
  SubsystemSet set;
};
