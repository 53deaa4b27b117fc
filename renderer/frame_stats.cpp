/*
 * Keeps two sets of flip statistics: long gaps between flips, and how often the hashed picture
 * content differs from the flip before. For the second, batches are folded into a world and an
 * other hash during the frame, and the flip compares both with the last ones, updates the counters
 * and restarts the hashes. Batches must therefore be hashed before their flip.
 */
#include "renderer/frame_stats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "nv2a/nv2a_backend.h"
#include "renderer/renderer_hash.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

void perf_note_frame_gap(FrameGapCounters& c, uint64_t delta, uint64_t frequency, uint64_t now_ms) {
  // A counter without a frequency measures nothing: the flip is counted, the gap is not.
  const uint32_t ms = frequency ? uint32_t(delta * 1000 / frequency) : 0;
  if (c.first_flip_ms == 0) c.first_flip_ms = now_ms;
  ++c.frames;
  // Shorter gaps never reach the worst values, which stay 0 until a gap of 50 ms comes. A gap of
  // exactly 100 ms counts in gaps_50 only.
  if (ms < 50) return;
  ++c.gaps_50;
  if (ms > 100) ++c.gaps_100;
  if (ms > 250) ++c.gaps_250;
  c.worst_ms = std::max(c.worst_ms, ms);
  c.worst_since_reset_ms = std::max(c.worst_since_reset_ms, ms);
}

void perf_reset_worst(FrameGapCounters& c) { c.worst_since_reset_ms = 0; }

void simrate_reset(SimRateStats& s) { s = SimRateStats{}; }

bool simrate_enabled() {
  const auto v = env_value("VEXLIN_QVX_SIMRATE");
  return v && !v->empty() && (*v)[0] != '0';
}

void simrate_hash_world(SimRateStats& s, uint32_t slot, const float* constants) {
  // The slot goes in first, so a batch without constants still changes the hash. Otherwise
  // `constants` must hold at least 76 floats.
  uint64_t h = hash_bytes(s.world_hash, &slot, 4);
  if (constants) h = hash_bytes(h, constants, 304);
  s.world_hash = h;
}

void simrate_hash_other(SimRateStats& s, const GpuDrawBatch& batch) {
  if (!batch.vertices) return;
  const uint32_t n = std::min<uint32_t>(batch.vertex_count, 256);
  uint64_t h = s.other_hash;
  for (uint32_t i = 0; i < n; ++i) {
    const GpuVertex& v = batch.vertices[i];
    // Five 32-bit words leave no padding, so the bytes hashed are the values alone.
    const int32_t w[5] = {int32_t(v.x * 16.0f), int32_t(v.y * 16.0f), int32_t(v.diffuse), int32_t(v.u * 16.0f),
                          int32_t(v.v * 16.0f)};
    h = hash_bytes(h, w, sizeof w);
  }
  s.other_hash = h;
}

void simrate_flip(SimRateStats& s, uint64_t now, uint64_t frequency, uint64_t now_ms) {
  ++s.flips;
  const bool w = s.world_hash != s.previous_world;
  const bool o = s.other_hash != s.previous_other;
  s.world += w;
  s.other += o;
  if (!w && !o) {
    ++s.repeats;
  } else {
    ++s.changes;
    // Counts the run of repeats that this change ends: three unchanged flips and then a change add
    // to histogram[3].
    ++s.histogram[std::min<uint32_t>(s.repeats, 7)];
    s.repeats = 0;
    if (s.last_change_time) {
      const uint64_t gap = now - s.last_change_time;
      // The first gap of a period is taken as it is, because gap_min starts at 0 and would win
      // every comparison.
      s.gap_min = s.gap_count ? std::min(s.gap_min, gap) : gap;
      s.gap_max = std::max(s.gap_max, gap);
      s.gap_total += gap;
      ++s.gap_count;
    }
    s.last_change_time = now;
  }
  s.previous_world = s.world_hash;
  s.previous_other = s.other_hash;
  s.world_hash = s.other_hash = VSH_HASH_SEED;

  if (!s.period_started) {
    s.period_started = true;
    s.period_start_ms = now_ms;
  }
  const uint64_t elapsed = now_ms - s.period_start_ms;
  if (elapsed < 2000) return;
  const auto us = [&](uint64_t ticks) { return frequency ? uint32_t(ticks * 1000000 / frequency) : 0u; };
  const uint32_t avg = s.gap_count && frequency ? uint32_t(s.gap_total * 1000000 / frequency / s.gap_count) : 0;
  log_line("[SIMRATE] ms=%lu flips=%u changes=%u world=%u other=%u repeats_after_change 0:%u 1:%u 2:%u 3:%u 4:%u "
           "5:%u 6:%u 7+:%u gap_us avg=%u min=%u max=%u\n",
           static_cast<unsigned long>(elapsed), s.flips, s.changes, s.world, s.other, s.histogram[0], s.histogram[1],
           s.histogram[2], s.histogram[3], s.histogram[4], s.histogram[5], s.histogram[6], s.histogram[7], avg,
           us(s.gap_min), us(s.gap_max));
  // last_change_time, repeats and the previous hashes are kept, so a gap that spans two periods is
  // counted in the later one.
  std::memset(s.histogram, 0, sizeof s.histogram);
  s.changes = s.other = s.world = s.flips = 0;
  s.gap_count = 0;
  s.gap_total = s.gap_min = s.gap_max = 0;
  s.period_start_ms = now_ms;
}
