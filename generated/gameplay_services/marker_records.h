// Markers: the 84-byte records, one per point of the flagged path objects, that the gameplay
// services build at level start and route units over.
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

constexpr uint32_t MARKER_TABLE_ADDR = 0x00259A40;  // 1000 records
constexpr uint32_t MARKER_COUNT_ADDR = 0x0026E260;  // valid records, right behind the table
constexpr uint32_t MARKER_TABLE_SIZE = 1000, MARKER_LINKS_MAX = 10;
// The path objects' points record (their body at +0xD0): the point count, the array of 32-byte
// points (position first), the flags byte (bit 0: its points are markers) and the link range.
constexpr uint32_t PATH_OBJECT_CLASS = 14;
constexpr uint32_t PATH_POINT_COUNT_OFFSET = 0x00, PATH_POINT_ARRAY_OFFSET = 0x08;
constexpr uint32_t PATH_FLAGS_OFFSET = 0x2C, PATH_LINK_RANGE_OFFSET = 0x30;
constexpr uint32_t PATH_USERS_OFFSET = 0x38;  // unit records attached to the path
constexpr uint32_t PATH_POINT_BYTES = 32;
constexpr uint8_t PATH_MARKER_SOURCE = 0x01;
constexpr uint8_t PATH_FORCES_HOLD = 0x02;  // every attach sets the unit's hold bit 0x20000

void build_marker_table();
void marker_table_clear();
void marker_copy(uint32_t destination, uint32_t source);
void marker_add_link(int32_t from, int32_t to);
