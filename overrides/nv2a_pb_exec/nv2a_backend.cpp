#include "overrides/nv2a_pb_exec/nv2a_backend.h"

#include "runtime/ports.h"

namespace {
Nv2aStats g_stats;
}  // namespace

const BackendOps& nv2a_backend() { return *ports().backend; }
Nv2aStats& nv2a_stats() { return g_stats; }
