// Marker table
//
// The graph units route over: at every level start each point of the path objects flagged as
// marker sources becomes a marker (at most 1000), and each marker links to up to ten markers
// within its link range that a clear line reaches; past ten, a nearer candidate replaces the
// farthest link. The route blocks of the unit records are cleared and copied here too.
#include <cmath>
#include <cstring>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/marker_records.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_memory.h"

namespace {

MarkerRecord& marker(uint32_t n) { return guest_ref<MarkerRecord>(MARKER_TABLE_ADDR + n * sizeof(MarkerRecord)); }
int32_t& count() { return guest_ref<int32_t>(MARKER_COUNT_ADDR); }
bool valid(int32_t n) { return n >= 0 && n < count() && n < static_cast<int32_t>(MARKER_TABLE_SIZE); }

float distance(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

MarkerRecord reset_record() {
  MarkerRecord r{};
  r.route_a = 1;
  return r;
}

}  // namespace

void marker_table_clear() {
  count() = 0;
  const MarkerRecord r = reset_record();
  for (uint32_t i = 0; i < MARKER_TABLE_SIZE; ++i) marker(i) = r;
}

namespace {
// Owner through route-search word B; words C and D of the destination stay.
void copy_record(MarkerRecord& to, const MarkerRecord& from) { std::memcpy(&to, &from, offsetof(MarkerRecord, route_c)); }
}  // namespace

void marker_copy(uint32_t destination, uint32_t source) {
  copy_record(guest_ref<MarkerRecord>(destination), guest_ref<MarkerRecord>(source));
}

void marker_add_link(int32_t from, int32_t to) {
  if (!valid(from) || !valid(to)) return;
  MarkerRecord& m = marker(static_cast<uint32_t>(from));
  if (m.link_count < static_cast<int32_t>(MARKER_LINKS_MAX)) {
    // A count below 0 (never made by the builder) would index before the links.
    if (m.link_count < 0) return;
    m.links[m.link_count++] = to;
    return;
  }
  const float d_new = vec3_distance(h2g(&m.position), h2g(&marker(static_cast<uint32_t>(to)).position));
  float best = 0.0f;
  int32_t slot = -1;
  for (int32_t s = 0; s < static_cast<int32_t>(MARKER_LINKS_MAX); ++s) {
    const int32_t linked = m.links[s];
    if (linked < 0 || linked >= static_cast<int32_t>(MARKER_TABLE_SIZE)) continue;
    const float d = vec3_distance(h2g(&m.position), h2g(&marker(static_cast<uint32_t>(linked)).position));
    if (d > best) {
      best = d;
      slot = s;
    }
  }
  if (slot >= 0 && best > d_new) m.links[slot] = to;
}

void build_marker_table() {
  marker_table_clear();
  MarkerRecord templ = reset_record();
  for_each_live_instance(WORLD_GROUP, PATH_OBJECT_CLASS, [&](uint32_t handle) {
    const uint32_t points = handle_field_d0_ptr(handle);
    if (!points || !(guest_read<uint8_t>(points + PATH_FLAGS_OFFSET) & PATH_MARKER_SOURCE)) return;
    for (int32_t i = 0; i < guest_read<int32_t>(points + PATH_POINT_COUNT_OFFSET); ++i) {
      const uint32_t array = guest_read<uint32_t>(points + PATH_POINT_ARRAY_OFFSET);
      templ.owner = handle;
      templ.point = i;
      templ.position = guest_read<Vec3>(array + static_cast<uint32_t>(i) * PATH_POINT_BYTES);
      templ.link_range = guest_read<int32_t>(points + PATH_LINK_RANGE_OFFSET);
      if (count() >= 0 && count() < static_cast<int32_t>(MARKER_TABLE_SIZE)) {
        copy_record(marker(static_cast<uint32_t>(count())), templ);
        count() += 1;
      }
    }
  });
  for (int32_t i = 0; valid(i); ++i)
    for (int32_t n = 0; valid(n); ++n) {
      if (n == i) continue;
      MarkerRecord& a = marker(static_cast<uint32_t>(i));
      MarkerRecord& b = marker(static_cast<uint32_t>(n));
      const float d = distance(a.position, b.position);
      if (std::isnan(d) || static_cast<float>(a.link_range) < d) continue;
      if (point_sight_test(h2g(&a.position), h2g(&b.position))) marker_add_link(i, n);
    }
}

uint32_t marker_position(int32_t n, uint32_t out) {
  if (!valid(n)) return 0;
  guest_write<Vec3>(out, marker(static_cast<uint32_t>(n)).position);
  return 1;
}

uint32_t marker_find(uint32_t owner, int32_t point) {
  for (int32_t i = 0; valid(i); ++i) {
    MarkerRecord& m = marker(static_cast<uint32_t>(i));
    if (m.owner == owner && m.point == point) return h2g(&m);
  }
  return 0;
}

uint32_t marker_exists(uint32_t owner, int32_t point) { return marker_find(owner, point) ? 1 : 0; }

void clear_marker_block(uint32_t block) { std::memset(g2h(block), 0, sizeof(MarkerBlock)); }

void copy_marker_block(uint32_t destination, uint32_t source) {
  std::memmove(g2h(destination), g2h(source), sizeof(MarkerBlock));
}
