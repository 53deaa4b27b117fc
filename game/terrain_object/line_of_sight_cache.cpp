// Line-of-sight cache: for up to 58 entities that hold a cache index, each unordered pair's answer
// (clear or blocked, and the distance) from a scene ray cast, kept for 300 ms of game time. The
// diagonal word of an index holds its owner; for a pair of indices s < l the word (s, l) holds the
// expiry time and the word (l, s) the result (bit 31 clear line, bits 0-30 the distance).
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_queries.h"
#include "game/scene_objects/scene_records.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "sdk/crt/crt_math.h"

namespace {

// Answers whether two entities see each other from a table in guest memory and casts a ray only
// when the stored answer is stale. line_of_sight_cache_assign gives an entity its index, and each
// pair lookup starts from the two stored indices. line_of_sight_cached and line_of_sight_distance
// read the pair's words and, when these are too old, go through line_of_sight_refresh, which runs
// line_of_sight_ray_test and writes both words. The table, the next free index, the counters and
// the ray's hit record sit at fixed addresses shared by these calls.
uint32_t& cache_word(int32_t row, int32_t column) { return guest_ref<uint32_t>(los_word_address(row, column)); }
int32_t& next_index() { return guest_ref<int32_t>(LOS_NEXT_INDEX_ADDR); }
int32_t index_of(uint32_t entity) { return guest_read<int32_t>(entity + offsetof(EntityBase, los_cache_index)); }
bool valid_index(int32_t i) { return i >= 0 && i < LOS_ENTRIES; }

// The pair's (larger, smaller) indices, or false when either entity holds none.
bool pair_of(uint32_t a, uint32_t b, int32_t& larger, int32_t& smaller) {
  const int32_t ia = index_of(a), ib = index_of(b);
  if (!valid_index(ia) || !valid_index(ib)) return false;
  // Ordering the indices makes (a, b) and (b, a) share one entry. The two entities must hold
  // different indices, because equal ones would select the diagonal word, where the owner is kept.
  larger = ia > ib ? ia : ib;
  smaller = ia > ib ? ib : ia;
  return true;
}

}  // namespace

void line_of_sight_cache_clear() {
  std::memset(g2h(LOS_CACHE_ADDR), 0, 4u * LOS_ENTRIES * LOS_ENTRIES);
  next_index() = 0;
  for (const uint32_t counter : {LOS_THIRD_COUNTER_ADDR, LOS_REFRESH_COUNTER_ADDR, LOS_HIT_COUNTER_ADDR})
    guest_write<uint32_t>(counter, 0);
}

uint32_t line_of_sight_cache_assign(uint32_t owner, uint32_t entity) {
  const int32_t i = next_index();
  // The next index is -1 once the table is full, so the entity gets no index until a release
  // supplies one.
  if (!valid_index(i)) return 0;
  // Words right of the diagonal are expiry times of pairs in which i is the smaller index; zero
  // makes them count as expired.
  for (int32_t c = i + 1; c < LOS_ENTRIES; ++c) cache_word(i, c) = 0;
  cache_word(i, i) = owner;
  guest_write<int32_t>(entity + offsetof(EntityBase, los_cache_index), i);
  next_index() = -1;
  // The search for the next free index starts after i and wraps: from 57 it goes on at 0. A zero
  // diagonal marks a free index, so an owner must be nonzero to hold its place.
  for (int32_t k = 1; k < LOS_ENTRIES; ++k) {
    const int32_t n = (i + k) % LOS_ENTRIES;
    if (cache_word(n, n) == 0) {
      next_index() = n;
      break;
    }
  }
  return 1;
}

uint32_t line_of_sight_cache_release(uint32_t, uint32_t entity) {
  const int32_t i = index_of(entity);
  if (!valid_index(i)) return 1;
  for (int32_t c = 0; c < LOS_ENTRIES; ++c) cache_word(i, c) = 0;
  // The freed index is handed out next, which also ends the full state (-1).
  next_index() = i;
  return 1;
}

uint32_t line_of_sight_cached_distance(uint32_t, uint32_t a, uint32_t, uint32_t b) {
  int32_t l, s;
  // This is a plain read: it casts no ray and ignores the expiry, so the distance may be old, and
  // 0 means none is stored.
  if (!pair_of(a, b, l, s)) return 0;
  return cache_word(l, s) & ~LOS_CLEAR_BIT;
}

uint32_t line_of_sight_ray_test(uint32_t, uint32_t a, uint32_t handle_b, uint32_t b, uint32_t distance_out) {
  if (!a || !b) return 0;
  RayHit& q = guest_ref<RayHit>(LOS_QUERY_ADDR);
  std::memset(&q, 0, sizeof q);
  // The mask depends on bits 11 to 17 of handle_b: the value 1 there selects
  // LOS_IGNORE_MASK_OWNER.
  q.ignore_categories = (handle_b & 0x3F800) == 0x800 ? LOS_IGNORE_MASK_OWNER : LOS_IGNORE_MASK;
  // Both entities' own models are excluded, or the ray between their reference points could hit
  // its own ends.
  q.ignore_handle_a = guest_read<uint32_t>(a + offsetof(EntityBase, model));
  q.ignore_handle_b = guest_read<uint32_t>(b + offsetof(EntityBase, model));
  GuestStackFrame frame;
  const uint32_t ray = frame.alloc<RayQuery>();
  if (!ray) return 0;
  const uint32_t from = a + static_cast<uint32_t>(offsetof(EntityBase, reference_point));
  const uint32_t to = b + static_cast<uint32_t>(offsetof(EntityBase, reference_point));
  std::memcpy(g2h(ray + offsetof(RayQuery, origin)), g2h(from), 12);
  const uint32_t direction = ray + static_cast<uint32_t>(offsetof(RayQuery, direction));
  const float d = vec3_sub_normalize(direction, to, from);
  guest_write<float>(ray + offsetof(RayQuery, length), d);
  // The distance is handed out before the cast, so a blocked pair gets one too.
  if (distance_out) guest_write<float>(distance_out, d);
  return scene_raycast(ray, 0, LOS_QUERY_ADDR) == 0 ? 1 : 0;
}

uint32_t line_of_sight_refresh(int32_t larger, int32_t smaller, uint32_t handle_a, uint32_t a, uint32_t handle_b,
                               uint32_t b) {
  guest_ref<uint32_t>(LOS_REFRESH_COUNTER_ADDR) += 1;
  cache_word(smaller, larger) = game_clock_ms() + LOS_EXPIRY_MS;
  GuestStackFrame frame;
  const uint32_t d = frame.alloc(4);
  const uint32_t clear = d ? line_of_sight_ray_test(handle_a, a, handle_b, b, d) : 0;
  // The C runtime's conversion: toward zero, its low 32 bits.
  const float distance = d ? guest_read<float>(d) : 0.0f;
  const uint32_t v = static_cast<uint32_t>(crt_truncate(distance));
  // A clear line at distance 12.9 is stored as 0x8000000C, a blocked one as 0x0000000C.
  cache_word(larger, smaller) = clear ? v | LOS_CLEAR_BIT : v & ~LOS_CLEAR_BIT;
  return clear;
}

uint32_t line_of_sight_distance(uint32_t handle_a, uint32_t a, uint32_t handle_b, uint32_t b, uint32_t expiry_out) {
  int32_t l, s;
  if (!pair_of(a, b, l, s)) return 0;
  // The caller gets the expiry as it stood before any refresh below.
  if (expiry_out) guest_write<uint32_t>(expiry_out, cache_word(s, l));
  // A stored distance of 0 counts as no answer, so a pair less than one unit apart is tested again
  // on each call.
  if ((cache_word(l, s) & ~LOS_CLEAR_BIT) == 0 || static_cast<uint32_t>(game_clock_ms()) > cache_word(s, l))
    line_of_sight_refresh(l, s, handle_a, a, handle_b, b);
  return cache_word(l, s) & ~LOS_CLEAR_BIT;
}

uint32_t line_of_sight_cached(uint32_t handle_a, uint32_t a, uint32_t handle_b, uint32_t b, uint32_t,
                              uint32_t remaining_out) {
  int32_t l, s;
  if (!a || !b || !pair_of(a, b, l, s)) return 0;
  const uint32_t expiry = cache_word(s, l);
  const uint32_t now = game_clock_ms();
  if (expiry > now) {
    locked_add32(LOS_HIT_COUNTER_ADDR, 1);
    // With an expiry of 10300 and a clock of 10100 the caller gets 200. When the ray is cast anew,
    // remaining_out is left untouched.
    if (remaining_out) guest_write<uint32_t>(remaining_out, expiry - now);
    return cache_word(l, s) >> 31;
  }
  return line_of_sight_refresh(l, s, handle_a, a, handle_b, b);
}
