// Markers: the 84-byte records, one per point of the flagged path objects, that the gameplay
// services build at level start and route units over. The routines are not written yet
// (pending.cpp): each logs once and returns 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/math/vec3.h"

struct MarkerRecord {
  uint32_t owner;  // ObjectHandle of the path object whose point this is
  int32_t point;   // the point's index in that path
  Vec3 position;
  int32_t link_range;
  int32_t links[10];
  int32_t link_count;
  int32_t route_a, route_b;
  float route_c, route_d;
};
static_assert(sizeof(MarkerRecord) == 84);
static_assert(offsetof(MarkerRecord, links) == 0x18 && offsetof(MarkerRecord, link_count) == 0x40);

// The first marker of (owner, point), 0 when none; 1 when there is one; marker n's position into
// `out` (1), or 0 for an index outside the table (nothing written).
uint32_t marker_find(uint32_t owner, int32_t point);
uint32_t marker_exists(uint32_t owner, int32_t point);
uint32_t marker_position(int32_t n, uint32_t out);
