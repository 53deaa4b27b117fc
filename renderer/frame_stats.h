// Two measurements taken at every flip: the frame-gap counters (how often the time between flips
// exceeded 50, 100 and 250 ms) and the simulation-rate statistics (how often the picture really
// changes from one flip to the next, which shows the game's own update rate).
#pragma once
#include <cstdint>

#include "renderer/renderer_hash.h"

struct GpuDrawBatch;

struct FrameGapCounters {
  uint32_t frames = 0;
  uint64_t first_flip_ms = 0;  // 0 until the first noted gap
  uint32_t gaps_50 = 0;        // gaps of at least 50 ms
  uint32_t gaps_100 = 0;       // gaps above 100 ms
  uint32_t gaps_250 = 0;       // gaps above 250 ms
  uint32_t worst_ms = 0;
  uint32_t worst_since_reset_ms = 0;
};

// Notes one flip-to-flip interval of `delta` counter ticks at `frequency` ticks per second;
// `now_ms` is the millisecond tick count, kept as the first-flip time.
void perf_note_frame_gap(FrameGapCounters& c, uint64_t delta, uint64_t frequency, uint64_t now_ms);
// Forgets the worst gap since the last reset (the run log's performance summary asks for it).
void perf_reset_worst(FrameGapCounters& c);

struct SimRateStats {
  uint64_t world_hash = VSH_HASH_SEED;  // this flip's hashes
  uint64_t other_hash = VSH_HASH_SEED;
  uint64_t previous_world = VSH_HASH_SEED;
  uint64_t previous_other = VSH_HASH_SEED;
  uint32_t flips = 0, changes = 0, world = 0, other = 0;
  uint32_t repeats = 0;  // consecutive unchanged flips
  uint32_t histogram[8] = {};  // changes by the unchanged flips before them (7 = 7 or more)
  uint64_t last_change_time = 0;  // counter ticks, 0 before the first change
  uint32_t gap_count = 0;
  uint64_t gap_total = 0, gap_min = 0, gap_max = 0;
  uint64_t period_start_ms = 0;
  bool period_started = false;
};

void simrate_reset(SimRateStats& s);
// VEXLIN_QVX_SIMRATE, read once: non-empty and not beginning with "0".
bool simrate_enabled();
// Folds a GPU vertex-program batch (its slot and the first 304 bytes of its constant block) into
// the world hash.
void simrate_hash_world(SimRateStats& s, uint32_t slot, const float* constants);
// Folds a screen-space batch (positions, colour and texture coordinate of its first 256
// vertices) into the other hash.
void simrate_hash_other(SimRateStats& s, const GpuDrawBatch& batch);
// The flip: counts what changed since the last flip at counter time `now`; every 2000 ms of
// `now_ms` prints the "[SIMRATE]" line and starts a new period.
void simrate_flip(SimRateStats& s, uint64_t now, uint64_t frequency, uint64_t now_ms);
