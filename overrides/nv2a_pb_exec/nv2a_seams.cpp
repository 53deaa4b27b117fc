/*
 * Holds the process-wide seam tables and counters, handed out by reference, and the back-end table
 * behind an atomic pointer.
 */
#include "overrides/nv2a_pb_exec/nv2a_seams.h"

namespace {
std::atomic<const BackendOps*> g_backend{nullptr};
Nv2aStats g_stats;
Nv2aSeams g_seams;
Nv2aSeamMisses g_misses;
}  // namespace

// Pairs with the acquire load below: a reader seeing the pointer also sees entries written before
// this call.
void set_backend_ops(const BackendOps* ops) { g_backend.store(ops, std::memory_order_release); }
const BackendOps* backend_ops() { return g_backend.load(std::memory_order_acquire); }
bool backend_present() {
  // Loaded once, so a concurrent removal cannot null the pointer between the two tests.
  const BackendOps* ops = backend_ops();
  return ops && ops->draw;
}
Nv2aStats& nv2a_stats() { return g_stats; }
Nv2aSeams& nv2a_seams() { return g_seams; }
Nv2aSeamMisses& nv2a_seam_misses() { return g_misses; }
