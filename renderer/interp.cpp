/*
 * Finds, for the draws of a frame, the matching draw of the previous game tick, so that a caller
 * can blend between the two. Three buffers rotate: C is filled by the frame being drawn, B holds
 * the frame before it, and A the last frame of the previous tick. interp_record_and_match starts
 * the frame at its first draw, takes a changed world draw as the sign of a new tick, swaps A and
 * B, and returns the record to blend from, or null. interp_end_frame must follow the frame's last
 * draw: it confirms or undoes that tick, derives the camera corrections and turns C into B. The
 * blend factor u comes from the frame's time within the measured tick period.
 */
#include "renderer/interp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "renderer/interp_blend.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// Unset, empty and texts beginning with 0 count as off; other texts, even "no", count as on.
bool env_on(const char* name) {
  const auto v = env_value(name);
  return v && !v->empty() && (*v)[0] != '0';
}

// Mixes higher key bits into the slot number. The mask replaces a modulo, so INTERP_SLOTS has to
// be a power of two.
uint32_t home_slot(uint64_t key) { return uint32_t((key >> 29) ^ key) & (INTERP_SLOTS - 1); }

// The slot of a key in a buffer; with `claim`, a free slot is taken for a new key. -1 for none.
int32_t slot_lookup(InterpBuffer& buf, uint64_t key, bool claim) {
  uint32_t i = home_slot(key);
  for (uint32_t probes = 0; probes < INTERP_SLOTS; ++probes, i = (i + 1) & (INTERP_SLOTS - 1)) {
    // A stamp from another generation marks a free slot. Slots are not freed singly, so a key
    // cannot lie beyond the first free one and the search may end here.
    if (buf.slot_stamp[i] != buf.generation) {
      if (!claim) return -1;
      buf.slot_stamp[i] = buf.generation;
      buf.slot_key[i] = key;
      buf.slot_head[i] = buf.slot_tail[i] = -1;
      buf.slot_occurrences[i] = 0;
      return int32_t(i);
    }
    if (buf.slot_key[i] == key) return int32_t(i);
  }
  // Other keys fill the whole table; the caller still records the draw but cannot link it to a
  // chain.
  return -1;
}

// Matching compares the second 16 floats of a record's values, read as a 4x4 matrix.
const float* matrix_of(const InterpRecord& r) { return r.values + 16; }

void compute_blend_factor(InterpState& s) {
  const uint64_t f = s.clock.frequency;
  if (s.env.debug) {
    // Debug mode ignores ticks and swings u between about -2 and 4 once a second.
    s.u = float(3.0 * std::sin(double(s.frame_time) * 6.283 / double(f ? f : 1)) + 1.0);
    return;
  }
  // The floor of 1/120 s keeps a tiny measured period from driving the phase to its limit at once.
  const double period = double(std::max<uint64_t>(s.tick_period, f / 120));
  double phase = 1.0;
  // Smoothing in new_tick can put tick_start after the frame's time, so the unsigned difference is
  // read as signed and yields a negative phase. Until a start and a period are known the phase
  // stays 1.
  if (s.tick_period && s.tick_start && period > 0)
    phase = double(int64_t(s.frame_time - s.tick_start)) / period;
  s.u = float(std::min(1.3, std::max(-0.5, phase)) + double(s.env.lead));
}

// One time stamp serves the whole frame, so its draws share one u unless new_tick recomputes it.
void start_frame(InterpState& s) {
  s.frame_started = true;
  s.frame_time = s.clock.counter();
  compute_blend_factor(s);
}

// Runs at the first world draw that shows a tick. The previous frame's buffer becomes A; the old A
// waits in B, where interp_end_frame can still bring it back.
void new_tick(InterpState& s) {
  const uint64_t dt = s.last_tick_time ? s.frame_time - s.last_tick_time : 0;
  ++s.counters.ticks;
  // Must be saved before the timing changes below, because interp_end_frame restores these four
  // values when the tick proves false.
  s.undo = {s.a_has_records, s.tick_start, s.tick_period, s.last_tick_time};
  s.tick_seen = true;
  s.tick_flag = true;
  // Gaps of 200 ms or more do not touch the period. Shorter ones move it by an eighth of the
  // difference: period 32 and gap 40 give 33. The first usable gap is taken whole.
  if (dt > 0 && dt < s.clock.frequency / 5) s.tick_period = s.tick_period ? (7 * s.tick_period + dt) / 8 : dt;
  if (s.tick_start && s.tick_period) {
    // e is how late the tick came against its prediction. Within half a period the start follows
    // only a quarter of it, which damps frame jitter: start 1000, period 40 and a frame at 1048
    // give e = 8 and a new start of 1042. A larger error restarts the phase at this frame.
    const int64_t e = int64_t(s.frame_time - (s.tick_start + s.tick_period));
    const int64_t half = int64_t(s.tick_period / 2);
    if (e <= half && e >= -half) s.tick_start = s.tick_start + s.tick_period + uint64_t(e / 4);
    else s.tick_start = s.frame_time;
  } else {
    s.tick_start = s.frame_time;
  }
  s.last_tick_time = s.frame_time;
  std::swap(s.a, s.b);
  s.a_has_records = s.a->record_count > 0;
  // start_frame computed u from the old start and period, so it is stale by now.
  if (!s.env.debug) compute_blend_factor(s);
}

// For kind k: the median over up to 64 sampled draws of (previous-tick matrix x current^-1).
void camera_correction(InterpState& s, uint8_t k) {
  // match_index is used as an index into A, so this has to run before interp_end_frame rotates the
  // buffers.
  const InterpBuffer& c = *s.c;
  const InterpBuffer& a = *s.a;
  s.correction[k] = false;
  uint32_t eligible = 0;
  for (uint32_t i = 0; i < c.record_count; ++i) {
    const InterpRecord& r = c.records[i];
    eligible += r.kind == k && r.match_index >= 0 && r.live == 0;
  }
  if (eligible < 4) return;
  // Spreads the samples over the whole frame instead of taking the first 64: 200 eligible draws
  // give step 4 and 50 samples.
  const uint32_t step = eligible / 64 + 1;
  static float samples[64][16];
  uint32_t n = 0, ordinal = 0;
  for (uint32_t i = 0; i < c.record_count && n < 64; ++i) {
    const InterpRecord& r = c.records[i];
    if (!(r.kind == k && r.match_index >= 0 && r.live == 0)) continue;
    if (ordinal++ % step) continue;
    float inv[16];
    // Singular matrices are dropped, which is why n is checked again after the loop.
    if (!mat4_inverse(matrix_of(r), inv)) continue;
    mat4_multiply(matrix_of(a.records[r.match_index]), inv, samples[n++]);
  }
  if (n < 4) return;
  // The median is taken per element, so a minority of objects moving on their own does not pull
  // the result away from the motion shared by the rest. With an even count it is the upper of the
  // two middle values.
  for (int e = 0; e < 16; ++e) {
    float column[64];
    for (uint32_t j = 0; j < n; ++j) column[j] = samples[j][e];
    std::sort(column, column + n);
    s.correction_matrix[k][e] = column[n / 2];
  }
  s.correction[k] = true;
}

}  // namespace

InterpEnv interp_read_env() {
  InterpEnv e;
  if (const auto v = env_value("VEXLIN_QVX_INTERP"); v && !v->empty()) e.level = std::clamp(std::atoi(v->c_str()), 0, 2);
  if (const auto v = env_value("VEXLIN_QVX_INTERP_EXTRAP"); v && !v->empty()) e.lead = (*v)[0] == '0' ? 0.0f : 1.0f;
  // Read after the EXTRAP switch, so an explicit lead overrides it.
  if (const auto v = env_value("VEXLIN_QVX_INTERP_LEAD"); v && !v->empty()) e.lead = float(std::atof(v->c_str()));
  // atof accepts "nan" and "inf", and clamp would let a NaN through, hence the separate test.
  e.lead = std::isfinite(e.lead) ? std::clamp(e.lead, 0.0f, 1.0f) : 1.0f;
  e.debug = env_on("VEXLIN_QVX_INTERP_DEBUG");
  e.verbose_stats = env_present("VEXLIN_GPU_STATS") || env_on("VEXLIN_QVX_SIMRATE");
  if (const auto v = env_value("VEXLIN_QVX_INTERP_TRACE"))
    e.trace = std::sscanf(v->c_str(), "%u-%u", &e.trace_start, &e.trace_end) == 2;
  return e;
}

InterpState& interp_state() {
  static InterpState s;
  return s;
}

// Frees the buffers and resets everything except the clock callbacks. Record and position pointers
// handed out earlier are invalid afterwards.
void interp_release(InterpState& s) {
  std::free(s.a);
  std::free(s.b);
  std::free(s.c);
  std::free(s.screen_scratch);
  std::free(s.gpu_scratch);
  const InterpClock clock = s.clock;
  s = InterpState{};
  s.clock = clock;
}

// Empties the hash table in constant time: raising the generation makes every slot stamp outdated.
void interp_reset_buffer(InterpBuffer& buf) {
  ++buf.generation;
  buf.record_count = buf.matched_count = buf.world_count = buf.changed_world_count = 0;
  buf.positions_used = 0;
  // After the 32-bit counter wraps, old stamps could equal a new generation, so they are cleared
  // once and counting resumes at 1. Zero stays the mark of an unused slot.
  if (buf.generation == 0) {
    std::memset(buf.slot_stamp, 0, sizeof buf.slot_stamp);
    buf.generation = 1;
  }
}

// n counts from 0 in recording order; a key drawn twice has entries 0 and 1, and n = 2 gives -1.
// With claim false the lookup writes nothing, so the const_cast does not alter buf.
int32_t interp_find_nth(const InterpBuffer& buf, uint64_t key, uint32_t n) {
  int32_t slot = slot_lookup(const_cast<InterpBuffer&>(buf), key, false);
  if (slot < 0) return -1;
  int32_t r = buf.slot_head[slot];
  while (r >= 0 && n > 0) {
    r = buf.records[r].next;
    --n;
  }
  return r;
}

// The record has to come from A, since its position range is resolved there. Null means that no
// positions were stored or the range does not fit.
const float* interp_reference_positions(const InterpState& s, const InterpRecord& r) {
  if (!s.a || r.position_count == 0 || r.first_position + r.position_count > INTERP_POSITIONS) return nullptr;
  return s.a->positions[r.first_position];
}

void mat4_multiply(const float* a, const float* b, float* out) {
  // The local result lets out be the same array as a or b.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
  std::memcpy(out, r, sizeof r);
}

// Inverts by cofactors in double precision. The input is copied first, so out may alias m, and out
// is left untouched on failure.
bool mat4_inverse(const float* m, float* out) {
  double a[16], inv[16];
  for (int i = 0; i < 16; ++i) a[i] = m[i];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Written as a negated comparison so that a NaN determinant is rejected too.
  if (!(std::fabs(det) > 1e-30)) return false;
  for (int i = 0; i < 16; ++i) out[i] = float(inv[i] / det);
  return true;
}

// ---------------------------------------------------------------- level

void interp_init(InterpState& s, const InterpEnv& env, uint32_t settings_bit) {
  s.env = env;
  s.initialised = true;
  s.setting_bit = settings_bit;
  // Level 0 is set first so that interp_set_level sees a change only when switching on; it returns
  // silently for 0, and the line below logs the off state.
  s.level = 0;
  interp_set_level(s, env.level >= 0 ? env.level : int(settings_bit));
  if (s.level == 0) log_line("[QVX INTERP] off%s\n", env.level >= 0 ? " (VEXLIN_QVX_INTERP)" : " (Frame interpolation setting)");
}

// Initialises on first use, with the setting that interp_apply_setting may have stored before.
int interp_level(InterpState& s) {
  if (!s.initialised) interp_init(s, interp_read_env(), s.setting_bit);
  return s.level;
}

// The bit is stored even while an environment level overrides it or initialisation is still to
// come.
void interp_apply_setting(InterpState& s, uint32_t bit) {
  s.setting_bit = bit & 1;
  if (s.initialised && s.env.level < 0) interp_set_level(s, int(s.setting_bit));
}

void interp_set_level(InterpState& s, int n) {
  if (n == s.level) return;
  if (n > 0) {
    if (!s.a) {
      // Allocated at the first switch-on and kept when switched off. Zeroed memory alone is not an
      // empty table, as generation 0 would match all stamps; the resets below make it usable.
      s.a = static_cast<InterpBuffer*>(std::calloc(1, sizeof(InterpBuffer)));
      s.b = static_cast<InterpBuffer*>(std::calloc(1, sizeof(InterpBuffer)));
      s.c = static_cast<InterpBuffer*>(std::calloc(1, sizeof(InterpBuffer)));
      if (!s.a || !s.b || !s.c) {
        std::free(s.a);
        std::free(s.b);
        std::free(s.c);
        s.a = s.b = s.c = nullptr;
        log_line("[QVX INTERP] out of memory: off\n");
        if (s.level <= 0) return;
        n = 0;
      }
    }
  }
  if (s.a) {
    interp_reset_buffer(*s.a);
    interp_reset_buffer(*s.b);
    interp_reset_buffer(*s.c);
  }
  // A change of level drops the recorded history, so matching resumes only after a later tick has
  // filled A.
  s.frame_started = s.tick_seen = s.a_has_records = false;
  s.correction[1] = s.correction[2] = false;
  s.level = n;
  const bool from_env = s.env.level >= 0;
  if (n > 0)
    log_line("[QVX INTERP] on: level %d (%s), lead %.2f (added latency ~%.0f%% of a tick)%s\n", n,
             n == 1 ? "3D world" : "3D world + screen-space draws", double(s.env.lead),
             double((1.0f - s.env.lead) * 100.0f), from_env ? ", from VEXLIN_QVX_INTERP" : "");
  else
    log_line("[QVX INTERP] off%s\n", from_env ? " (VEXLIN_QVX_INTERP)" : "");
}

// ---------------------------------------------------------------- recording and matching

const InterpRecord* interp_record_and_match(InterpState& s, uint64_t key, uint64_t h, const float* values,
                                            const void* vertices, uint32_t stride, uint32_t count, uint8_t kind) {
  // values, when given, must hold as many floats as a record does, with the matrix in the second
  // 16; each vertex must begin with 16 readable bytes of position. A null result means there is
  // nothing to blend this draw with.
  s.camera_fill_flag = false;
  if (!s.a || s.level <= 0) return nullptr;
  if (s.clock.results_cap_active && s.clock.results_cap_active()) return nullptr;
  if (!s.frame_started) start_frame(s);

  InterpBuffer& c = *s.c;
  const int32_t slot = slot_lookup(c, key, true);
  // Counts how often the key has come up in this frame; repeated draws are told apart by this
  // number.
  const uint32_t n = slot >= 0 ? c.slot_occurrences[slot]++ : 0;

  // Either way this is the previous frame: B until a tick is seen, and A once new_tick has swapped
  // them.
  InterpBuffer* src = s.tick_seen ? s.a : s.b;
  const int32_t d = interp_find_nth(*src, key, n);
  uint8_t live = 0, live_pending = 0, changed = 0;
  if (kind != INTERP_SCREEN) {
    if (d >= 0 && src->records[d].content_hash != h) {
      // Only a draw that was not already animating on its own can announce a tick; otherwise a
      // live object would start one in every frame.
      if (!s.tick_seen && src->records[d].live == 0) {
        new_tick(s);  // src (the old B) is now A
        src = s.a;
      }
      changed = 1;
      if (s.tick_seen) ++c.changed_world_count;
    }
    ++c.world_count;
    const uint8_t l = d >= 0 ? src->records[d].live : 0;
    // live is a countdown for draws that change between ticks. It drops by one per tick and is
    // refilled when the draw changes outside a tick.
    live = l == 0 ? 0 : s.tick_seen ? uint8_t(l - 1) : changed ? INTERP_LIVE_WORLD : l;
  } else if (d >= 0) {
    const uint8_t l = src->records[d].live;
    live = s.tick_seen ? (l > 0 ? uint8_t(l - 1) : 0) : l;
    if (src->records[d].content_hash != h && !s.tick_seen) {
      live = INTERP_LIVE_SCREEN;
      // A later world draw may yet reveal a tick in this frame, which would explain the change;
      // interp_end_frame then settles the value.
      live_pending = s.b->world_count != 0;
    }
  }

  InterpRecord* stored = nullptr;
  // With the buffer full the draw is not stored, but it can still be matched below.
  if (c.record_count < INTERP_RECORDS) {
    const int32_t index = int32_t(c.record_count++);
    InterpRecord& r = c.records[index];
    r.key = key;
    r.content_hash = h;
    r.next = -1;
    r.source_index = d;
    r.match_index = -1;
    r.kind = kind;
    r.live = live;
    r.live_pending = live_pending;
    r.changed = changed;
    r.first_position = r.position_count = 0;
    r.match_epoch = 0;
    if (values) std::memcpy(r.values, values, sizeof r.values);
    else std::memset(r.values, 0, sizeof r.values);
    // Positions are stored whole or not at all; a draw that does not fit keeps a count of 0.
    if (vertices && count > 0 && c.positions_used + count <= INTERP_POSITIONS) {
      const auto* p = static_cast<const uint8_t*>(vertices);
      for (uint32_t i = 0; i < count; ++i) std::memcpy(c.positions[c.positions_used + i], p + size_t(i) * stride, 16);
      r.first_position = c.positions_used;
      r.position_count = count;
      c.positions_used += count;
    }
    // Appending at the tail keeps a key's chain in draw order, which interp_find_nth relies on.
    if (slot >= 0) {
      if (c.slot_tail[slot] >= 0) c.records[c.slot_tail[slot]].next = index;
      else c.slot_head[slot] = index;
      c.slot_tail[slot] = index;
    }
    stored = &r;
  }

  if (kind != INTERP_SCREEN) ++s.counters.draws_3d;
  else ++s.counters.draws_2d;
  // A live draw changes between ticks, so it is left unblended.
  if (live) {
    ++s.counters.live;
    return nullptr;
  }
  if (!s.a_has_records) return nullptr;

  InterpBuffer& a = *s.a;
  const int32_t m = interp_find_nth(a, key, n);
  const float* q = values ? values + 16 : nullptr;
  float predicted[16];
  const float* p = q;
  const bool prediction = q && kind != INTERP_SCREEN && s.correction[kind];
  // The correction maps a current matrix to where the previous tick's camera would have put it.
  if (prediction) {
    mat4_multiply(s.correction_matrix[kind], q, predicted);
    p = predicted;
  }
  int32_t chosen = -1;
  if (m >= 0) {
    if (q) {
      float best = 0.0f;
      // Among the key's records in A, picks the unclaimed one whose matrix is nearest to the
      // current or the predicted one. Going by distance rather than by order keeps pairs right
      // when equal objects are drawn in another order.
      for (int32_t i = m >= 0 ? a.slot_head[slot_lookup(a, key, false)] : -1; i >= 0; i = a.records[i].next) {
        const InterpRecord& r = a.records[i];
        if (r.match_epoch == s.epoch) continue;
        float cq = 0.0f, cp = 0.0f;
        for (int e = 0; e < 16; ++e) {
          cq += std::fabs(r.values[16 + e] - q[e]);
          cp += std::fabs(r.values[16 + e] - p[e]);
        }
        const float cost = std::min(cq, cp);
        if (chosen < 0 || cost < best) {
          chosen = i;
          best = cost;
        }
      }
    } else {
      chosen = m;
    }
    // Claims the record for this frame, so two draws do not blend from the same one.
    if (chosen >= 0) a.records[chosen].match_epoch = s.epoch;
  }

  s.camera_fill_flag = prediction;
  const InterpRecord* result = chosen >= 0 ? &a.records[chosen] : nullptr;
  bool filled = false;
  // Without a counterpart, or with one that jumps from both matrices, the camera prediction stands
  // in: the draw's own values with the predicted matrix.
  if (prediction && (!result || (values_jump(matrix_of(*result), p, 16, 0.5f, 0.001f) &&
                                  values_jump(matrix_of(*result), q, 16, 0.5f, 0.001f)))) {
    std::memcpy(s.camera_fill.values, values, sizeof s.camera_fill.values);
    std::memcpy(s.camera_fill.values + 16, p, 16 * sizeof(float));
    s.camera_fill.kind = kind;
    s.camera_fill.key = key;
    ++s.counters.camera_fill;
    // This record is shared and overwritten by the next prediction, so the caller has to use it
    // before recording another draw.
    result = &s.camera_fill;
    filled = true;
  }
  // Predictions are stored as unmatched, which keeps them out of the samples for the next camera
  // correction.
  if (stored) stored->match_index = filled || !result ? -1 : chosen;
  // A camera prediction is not a counterpart: a frame whose draws are all predictions (a level
  // load) must still count as a cut.
  if (result && !filled) ++c.matched_count;
  if (!result) ++s.counters.no_match;
  return result;
}

// ---------------------------------------------------------------- end of frame

void interp_end_frame(InterpState& s) {
  if (!s.frame_started || !s.a) return;
  InterpBuffer& c = *s.c;
  if (s.tick_seen) {
    // A tick needs at least a tenth of the world draws to have changed: of 100 draws, 9 make it
    // false and 10 confirm it.
    if (c.changed_world_count * 10 < c.world_count) {
      // Too few world draws changed for a game tick: those that did animate on their own.
      for (uint32_t i = 0; i < c.record_count; ++i)
        if (c.records[i].kind != INTERP_SCREEN && c.records[i].changed) c.records[i].live = INTERP_LIVE_WORLD;
      // Reverses the swap in new_tick, so A is the previous tick again and B the previous frame.
      std::swap(s.a, s.b);
      --s.counters.ticks;
      ++s.counters.false_ticks;
      s.a_has_records = s.undo.a_has_records;
      s.tick_start = s.undo.tick_start;
      s.tick_period = s.undo.tick_period;
      s.last_tick_time = s.undo.last_tick_time;
    } else {
      for (uint32_t i = 0; i < c.record_count; ++i) {
        InterpRecord& r = c.records[i];
        // The tick explains the change of these screen draws, so their refilled countdown is
        // replaced by the normal one-step decrease.
        if (!r.live_pending) continue;
        const int32_t src = r.source_index;
        const uint8_t l = src >= 0 && uint32_t(src) < s.a->record_count ? s.a->records[src].live : 0;
        r.live = l ? uint8_t(l - 1) : 0;
        r.live_pending = 0;
      }
      // Fewer than half the draws matched means a new scene: 9 of 20 is a cut, 10 is not. Clearing
      // a_has_records stops matching until the next tick; frames below 8 records are too small to
      // judge.
      if (c.record_count >= 8 && c.matched_count * 2 < c.record_count) {
        ++s.counters.cuts;
        s.a_has_records = false;
        s.correction[1] = s.correction[2] = false;
      } else {
        camera_correction(s, INTERP_PROGRAM);
        camera_correction(s, INTERP_CPU);
      }
    }
  }
  // The finished frame becomes B. The buffer recycled as C is the old B, or after a confirmed tick
  // the old A.
  std::swap(s.b, s.c);
  interp_reset_buffer(*s.c);
  // A new epoch releases all claims without visiting the records. Zero is skipped because it marks
  // an unclaimed record.
  if (++s.epoch == 0) s.epoch = 1;
  s.tick_seen = false;
  s.frame_started = false;

  const uint32_t now = s.clock.tick_ms ? s.clock.tick_ms() : 0;
  if (!s.period_started) {
    s.period_started = true;
    s.period_start_ms = now;
  }
  // Unsigned subtraction stays correct when the millisecond counter wraps.
  if (now - s.period_start_ms < 2000) return;
  const InterpCounters& k = s.counters;
  // Without verbose statistics only every fifth period is logged, yet the counters restart each
  // time, so a line covers just its own period.
  if (s.env.verbose_stats || s.period_number % 5 == 0)
    log_line("[QVX INTERP] ticks=%u false_ticks=%u tick_ms=%.1f draws_3d=%u draws_2d=%u blended=%u live=%u "
             "no_match=%u jumps=%u cuts=%u camera_fill=%u\n",
             k.ticks, k.false_ticks,
             s.tick_period && s.clock.frequency ? double(s.tick_period) * 1000.0 / double(s.clock.frequency) : 0.0,
             k.draws_3d, k.draws_2d, k.blended, k.live, k.no_match, k.jumps, k.cuts, k.camera_fill);
  ++s.period_number;
  s.counters = {};
  s.period_start_ms = now;
}

// Counts draws per flip by kind and keeps the last colour address of each.
void interp_note_draw(InterpState& s, bool program, uint32_t colour_address) {
  if (program) {
    ++s.flip_program_draws;
    s.flip_program_rt = colour_address;
  } else {
    ++s.flip_other_draws;
    s.flip_other_rt = colour_address;
  }
}

void interp_trace_flip(InterpState& s, bool published, uint32_t frame, uint32_t flip_address) {
  const uint32_t now = s.clock.tick_ms ? s.clock.tick_ms() : 0;
  if (!s.trace_started) {
    s.trace_started = true;
    s.trace_origin = now;
  }
  const uint32_t ms = uint32_t(now - s.trace_origin);
  // The range is in whole seconds since the first flip seen here, with the end excluded: "5-8"
  // logs seconds 5, 6 and 7.
  if (s.env.trace && ms / 1000 >= s.env.trace_start && ms / 1000 < s.env.trace_end && s.trace_lines < 20000) {
    ++s.trace_lines;
    log_line("[IPTR] ms=%lu f=%u flip_va=%08X draws_3d=%u (rt %08X) draws_other=%u (rt %08X) ffp=%u tick=%u u=%.2f "
             "blended=%u published=%d\n",
             static_cast<unsigned long>(ms), frame, flip_address, s.flip_program_draws, s.flip_program_rt,
             s.flip_other_draws, s.flip_other_rt, s.flip_ffp, s.tick_flag ? 1u : 0u, double(s.u), s.flip_blended,
             published ? 1 : 0);
  }
  // Cleared whether or not a line was written, so the figures belong to one flip. tick_flag is
  // cleared here and not at the frame's end, so that the line above can still report it.
  s.flip_program_draws = s.flip_program_rt = s.flip_other_draws = s.flip_other_rt = 0;
  s.flip_ffp = s.flip_blended = 0;
  s.tick_flag = false;
}
