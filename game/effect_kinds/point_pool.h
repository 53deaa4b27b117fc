// Effect kinds: the point pool that both effect kinds keep (EffectPoint of the effect type,
// Particle of the bps type). One allocation of capacity + 1 records: record 0 heads the live list
// and never holds a point (its remaining life is -1), the others are on the live list (newest
// first, behind record 0) or on the free list. Taking and freeing move a record between the two
// lists in constant time; nothing is allocated while an instance runs.
#pragma once
#include <cstdint>

#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

template <class Point>
inline Point& pool_point(uint32_t record) {
  return guest_ref<Point>(record);
}

// Record i of the pool at `pool`.
template <class Point>
inline uint32_t pool_record(uint32_t pool, int32_t i) {
  return pool + static_cast<uint32_t>(i) * static_cast<uint32_t>(sizeof(Point));
}

// Sizes the pool for `count` points: the allocation of the same count is kept (made when there is
// none yet), any other count frees it and makes a fresh zero-filled one. Every point is then free,
// chained in array order, and the live count is 0. A count below 1 has no record to free: it is
// raised to 1 (the callers log it). Returns false, leaving no pool, when the allocation failed.
template <class Point>
bool pool_resize(uint32_t& pool, int32_t& capacity, uint32_t& free_list, int32_t& live_count, int32_t count) {
  if (count < 1) count = 1;
  if (count != capacity || pool == 0) {
    if (count != capacity) {
      crt_free(pool);
      pool = 0;
    }
    pool = crt_calloc(static_cast<uint32_t>(count) + 1, sizeof(Point));
    capacity = count;
  }
  free_list = 0;
  live_count = 0;
  if (pool == 0) return false;
  Point& head = pool_point<Point>(pool);
  head.next = 0;
  head.remaining_ms = -1;
  free_list = pool_record<Point>(pool, 1);
  for (int32_t i = 1; i <= count; ++i)
    pool_point<Point>(pool_record<Point>(pool, i)).next = i < count ? pool_record<Point>(pool, i + 1) : 0;
  return true;
}

// Takes the first free point and links it behind the head: the new point, or 0 when the pool is
// exhausted (nothing changes then).
template <class Point>
uint32_t pool_take(uint32_t pool, uint32_t& free_list, int32_t& live_count) {
  const uint32_t p = free_list;
  if (p == 0 || pool == 0) return 0;
  live_count += 1;
  free_list = pool_point<Point>(p).next;
  pool_point<Point>(p).next = pool_point<Point>(pool).next;
  pool_point<Point>(pool).next = p;
  return p;
}

// Unlinks `p` from behind `prev` onto the front of the free list; the point that follows `prev`
// afterwards.
template <class Point>
uint32_t pool_release_after(uint32_t prev, uint32_t p, uint32_t& free_list, int32_t& live_count) {
  pool_point<Point>(prev).next = pool_point<Point>(p).next;
  pool_point<Point>(p).next = free_list;
  free_list = p;
  live_count -= 1;
  return pool_point<Point>(prev).next;
}
