// The program hash that names vertex programs, and the native routines that stand in for the
// game's known programs (selected by that hash), with their sampling check against the interpreter.
#pragma once
#include <atomic>
#include <cstdint>

#include "nv2a/nv2a_backend.h"

struct VshOutput;


using VshFastRoutine = void (*)(uint32_t vertex, VshOutput& out);

struct VshFastPath {
  uint64_t hash;
  VshFastRoutine routine;
  std::atomic<uint32_t> disabled;
  std::atomic<uint32_t> matched;
};
constexpr int VSH_FAST_ROWS = 5;
// The five rows (the last two share one routine). Tests may rebind a row's hash.
VshFastPath* vsh_fast_table();

// Slots the last hash covered (start slot through FINAL).
uint32_t vsh_program_slots();
// Row to run for the current program, or -1 (fast paths off, hash stale, unknown or disabled).
int vsh_fast_lookup();
// Compares one fast result with the interpreter on the same inputs; a disagreement turns the row
// off for the rest of the run.
void vsh_fast_check(int row, const float inputs[16][4], const VshOutput& fast);
// Runs row `row`'s routine for `vertex` and, when due, the sampling check.
void vsh_fast_run(int row, uint32_t vertex, VshOutput& out);
// Whether fast paths may run at all (VEXLIN_VSH_FAST, the interpreter-forcing switches and the
// constant-write word).
bool vsh_fast_enabled();
// Back to the start-of-process state: hash dirty, counters, rows on, switches re-read.
void vsh_fast_reset();
