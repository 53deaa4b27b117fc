// Markers: the 84-byte records, one per point of the flagged path objects, that the gameplay
// services build at level start and route units over.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"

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
// The guest address of marker n's record and of its position (n is not checked).
inline uint32_t marker_address(int32_t n) { return MARKER_TABLE_ADDR + static_cast<uint32_t>(n) * sizeof(MarkerRecord); }
inline uint32_t marker_position_address(int32_t n) { return marker_address(n) + offsetof(MarkerRecord, position); }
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

// ---------------------------------------------------------------- routes over the markers
// The working record of one route search (in the planner's stack frame): the destination, the
// route as a stack of marker indices (pushes stop at MARKER_ROUTE_MAX), its length in markers,
// the current index, its length in plane distance and whether the goal was reached.
constexpr uint32_t MARKER_ROUTE_MAX = 100;
struct RouteSearch {
  Vec3 destination;
  int32_t route[MARKER_TABLE_SIZE];
  int32_t count;
  int32_t current;
  float length;
  int32_t found;
};
static_assert(sizeof(RouteSearch) == 4028 && offsetof(RouteSearch, count) == 0xFAC);
static_assert(offsetof(RouteSearch, found) == 0xFB8);

// One link of a marker while its links are sorted: the linked marker's distance to the goal, its
// index (-1 for an unused slot), whether it is closed, and the slot it came from.
struct RouteLinkEntry {
  float key;
  int32_t index;
  int32_t closed;
  int32_t slot;
};

// Plane distance (the larger of the x and z differences) from marker n to a position, the far
// distance for an index outside the table; the marker nearest to a position (-1 when none), the
// same counting only markers at least `minimum` away.
float marker_plane_distance(int32_t n, uint32_t position);
int32_t marker_nearest(uint32_t position);
int32_t marker_nearest_beyond(uint32_t position, float minimum);
// The search: every marker open with its distances cleared, then each one's distances to the
// start and the goal; 1 when a marker (its address) has no open link; the order of two links
// (unused slots last, then closed ones, then open ones nearest the goal first); a marker's
// links in that order; push a marker (0 when the route is full); push a marker's best open link.
void route_reset_markers();
void route_prepare_distances(int32_t start, int32_t goal);
uint32_t marker_is_dead_end(uint32_t marker);
int32_t route_link_compare(const RouteLinkEntry& a, const RouteLinkEntry& b);
void marker_sort_links(uint32_t marker);
uint32_t route_push(uint32_t search, int32_t marker);
uint32_t route_push_best_link(uint32_t marker, uint32_t search);
// 1 when a route from start to goal was found (shortened then).
uint32_t route_search(uint32_t search, int32_t start, int32_t goal);
// Shortening: the earliest route marker before `limit` that links to `node` (-1 when none);
// drop the entries strictly between marker m and route position i; apply every shortcut.
int32_t route_find_shortcut(uint32_t search, int32_t node, int32_t limit);
void route_cut(uint32_t search, int32_t i, int32_t m);
void route_shortcut(uint32_t search);
void route_copy_to_unit(uint32_t search, uint32_t block);
// A unit's route: advance it or plan it anew towards a destination; 1 when the destination moved
// away from the planned one; one step towards the marker nearest a target but `minimum` away.
void route_plan(uint32_t unit, uint32_t destination);
uint32_t route_target_moved(uint32_t unit, uint32_t body, uint32_t destination);
void route_to_marker_near(uint32_t unit, float minimum, uint32_t target);
