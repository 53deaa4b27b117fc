// The NV2A and its CPU back end as the benchmarks run them: ports provided, state reset.
#pragma once
#include "overrides/nv2a_pb_exec/nv2a_subsystem.h"
#include "runtime/ports.h"

inline void nv2a_bench_reset() {
  const Subsystem* const list[] = {&nv2a_subsystem(), &cpu_backend_subsystem()};
  stop_subsystems(list);
  provide_ports(list);
  reset_subsystems(list);
}
