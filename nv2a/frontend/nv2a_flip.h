// FLIP_STALL: the displayed surface, the flip sequence, and the optional pacing of flips to
// the vertical blank (the push-buffer thread is held until the release count).
#pragma once
#include <cstdint>

struct FlipPacer {
  uint32_t edge;
  uint32_t hint_pending, hint_interval, hint_immediate;
  uint32_t primed, last_flip_vblank;
  uint32_t holding, release_vblank, hold_vblank;
  uint64_t hold_start;
  uint32_t holds, hold_timeouts, clock_stops, nonop;
  uint32_t intervals[4];
  uint64_t held_total;
  // Clock check.
  uint32_t seen_count;
  uint64_t seen_change_ns;
  bool seen_any;
  // Vertical-blank count sampled when a walk starts.
  uint32_t walk_snapshot;
};
FlipPacer& flip_pacer();

// VEXLIN_FLIP_PACING: 0 off, 1 on, 2 edge (cached).
int flip_pacing_mode();
uint32_t flip_hold_check(uint64_t now_ns, bool& clock_running);
uint32_t flip_pacing_poll();
void flip_pacer_hint(uint32_t param);
void flip_pacer_arm(uint32_t v, uint64_t now_ns, bool ok);
uint32_t flip_pacer_check(uint32_t v, uint64_t now_ns, bool ok);
// Samples the vertical-blank count for the pacer at the start of a walk.
void flip_pacer_walk_snapshot();

void displayed_surface_note();
void frame_counter_tick();
// Method 0x130.
void nv2a_flip_stall();

// Counter mirrors: each thread pass copies device word +src to +dst when they differ.
int nv2a_counter_mirror_add(uint32_t device_ptr_addr, uint32_t src_off, uint32_t dst_off);
void nv2a_counter_mirror_step();
// Frame-counter watches (none at start-up).
int nv2a_frame_counter_add(uint32_t device_ptr_addr, uint32_t counter_off);
void nv2a_frame_counter_thread_step(uint32_t now_ms);
// Frame-counter watches whose counter the title currently advances by itself.
uint32_t nv2a_frame_counters_owned();

void nv2a_flip_reset();
