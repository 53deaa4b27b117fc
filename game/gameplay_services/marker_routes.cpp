// Marker route planning and following
//
// Units that travel by markers plan a route over the marker graph: a depth-first walk from the
// start marker that always takes the open link nearest to the goal first and backs off from
// markers whose links are all closed, then shortened wherever an earlier marker links straight
// to a later one. The route is stored in the unit record and walked one marker per call made
// while the unit's entity carries out no movement. Distances on the graph are ground-plane ones:
// the larger of the x and z differences.
#include <algorithm>
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/marker_records.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/x87.h"

namespace {

constexpr uint32_t FLAG_NO_MOVES = 0x40, MOVE_APPROACH = 0x2 | 0x4;
constexpr float NEAREST_START = 1e7f, UNSORTED_KEY = 1000000.0f;

MarkerRecord& marker(int32_t n) { return guest_ref<MarkerRecord>(marker_address(n)); }
int32_t marker_count() { return guest_read<int32_t>(MARKER_COUNT_ADDR); }
int32_t markers_in_table() { return std::min(marker_count(), static_cast<int32_t>(MARKER_TABLE_SIZE)); }
bool valid(int32_t n) { return n >= 0 && n < markers_in_table(); }
// The links in use: the stored count, held to the ten slots a record has.
int32_t links_in_use(const MarkerRecord& m) { return std::clamp(m.link_count, 0, static_cast<int32_t>(MARKER_LINKS_MAX)); }
bool is_open(int32_t n) { return valid(n) && marker(n).route_a != 0; }

RouteSearch& search(uint32_t s) { return guest_ref<RouteSearch>(s); }
ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
MarkerBlock& route(uint32_t unit) { return rec(unit).path; }

int32_t nearest(uint32_t position, bool beyond, F87 minimum) {
  F87 best = F87(NEAREST_START);
  int32_t result = -1;
  for (int32_t i = 0; i < markers_in_table(); ++i) {
    const F87 d = F87(marker_plane_distance(i, position));
    if (d < best && (!beyond || !(d < minimum))) best = d, result = i;
  }
  return result;
}

bool takes_route_steps(uint32_t unit) {
  return !(rec(unit).flags & FLAG_NO_MOVES) && !(rec(unit).status & UNIT_STATUS_MOVING);
}

// Step 3 of both walkers: head for the route's current marker (the approach bits cleared before
// every marker but the last).
void step_to_current_marker(uint32_t unit, uint32_t body) {
  const MarkerBlock& r = route(unit);
  const int32_t index = static_cast<int32_t>(r.current), length = static_cast<int32_t>(r.entry_count);
  if (!r.found || index < 0 || index >= length || length > static_cast<int32_t>(MARKER_ROUTE_MAX)) return;
  const uint32_t goal = guest_field(unit, &ActorInfoRecord::placement_point);
  if (!marker_position(static_cast<int32_t>(r.entries[index]), goal)) return;
  if (length - index > 1) locked_and32(guest_field(unit, &ActorInfoRecord::movement_flags), ~MOVE_APPROACH);
  move_owner_to(unit, body, goal, 0.8f, 3.0f);
}

}  // namespace

float marker_plane_distance(int32_t n, uint32_t position) {
  if (!valid(n)) return K_ROUTE_FAR_DISTANCE();
  const Vec3 p = guest_read<Vec3>(position), m = marker(n).position;
  const F87 dx = abs87(F87(p.x) - F87(m.x)), dz = abs87(F87(p.z) - F87(m.z));
  return (dx < dz ? dz : dx).to_float();
}

int32_t marker_nearest(uint32_t position) { return nearest(position, false, F87(0.0f)); }

int32_t marker_nearest_beyond(uint32_t position, float minimum) { return nearest(position, true, F87(minimum)); }

void route_reset_markers() {
  for (int32_t i = 0; i < markers_in_table(); ++i) {
    MarkerRecord& m = marker(i);
    m.route_a = 1, m.route_b = 0, m.route_c = 0.0f, m.route_d = 0.0f;
  }
}

void route_prepare_distances(int32_t start, int32_t goal) {
  if (!valid(start) || !valid(goal)) return;
  for (int32_t i = 0; i < markers_in_table(); ++i) {
    marker(i).route_d = marker_plane_distance(i, marker_position_address(start));
    marker(i).route_c = marker_plane_distance(i, marker_position_address(goal));
  }
}

uint32_t marker_is_dead_end(uint32_t m) {
  const MarkerRecord& r = guest_ref<MarkerRecord>(m);
  for (int32_t j = 0; j < links_in_use(r); ++j)
    if (is_open(r.links[j])) return 0;
  return 1;
}

int32_t route_link_compare(const RouteLinkEntry& a, const RouteLinkEntry& b) {
  if (a.index == -1 || b.index == -1) return a.index == b.index ? 0 : (a.index == -1 ? 1 : -1);
  if (a.closed || b.closed) return a.closed == b.closed ? 0 : (a.closed ? 1 : -1);
  const F87 ka = F87(a.key), kb = F87(b.key);
  return ka < kb ? -1 : (kb < ka ? 1 : 0);
}

void marker_sort_links(uint32_t m) {
  MarkerRecord& r = guest_ref<MarkerRecord>(m);
  const int32_t n = links_in_use(r);
  RouteLinkEntry entries[MARKER_LINKS_MAX];
  for (int32_t j = 0; j < static_cast<int32_t>(MARKER_LINKS_MAX); ++j) {
    if (j >= n) {
      entries[j] = {UNSORTED_KEY, -1, 1, j};
      continue;
    }
    // A link outside the table (damaged data) sorts as a closed marker and is never taken.
    const int32_t to = r.links[j];
    entries[j] = valid(to) ? RouteLinkEntry{marker(to).route_c, to, marker(to).route_a == 0 ? 1 : 0, j}
                           : RouteLinkEntry{UNSORTED_KEY, to, 1, j};
  }
  // Entries that compare equal keep their slot order, so every build's sort gives one route.
  std::sort(entries, entries + MARKER_LINKS_MAX, [](const RouteLinkEntry& a, const RouteLinkEntry& b) {
    const int32_t c = route_link_compare(a, b);
    return c != 0 ? c < 0 : a.slot < b.slot;
  });
  int32_t out = 0;
  for (const RouteLinkEntry& e : entries)
    if (e.index != -1) r.links[out++] = e.index;
}

uint32_t route_push(uint32_t s, int32_t m) {
  RouteSearch& r = search(s);
  const int32_t n = r.count;
  if (n >= static_cast<int32_t>(MARKER_ROUTE_MAX) || n < 0 || !valid(m)) return 0;
  r.route[n] = m;
  if (n == 0)
    r.length = marker(m).route_d;
  else
    r.length = (F87(r.length) + F87(marker_plane_distance(m, marker_position_address(r.route[n - 1])))).to_float();
  r.count = n + 1;
  return 1;
}

uint32_t route_push_best_link(uint32_t m, uint32_t s) {
  const MarkerRecord& r = guest_ref<MarkerRecord>(m);
  if (links_in_use(r) > 1) marker_sort_links(m);
  if (links_in_use(r) < 1 || !is_open(r.links[0])) return 0;
  return route_push(s, r.links[0]);
}

uint32_t route_search(uint32_t s, int32_t start, int32_t goal) {
  if (marker_count() == 0 || !valid(start) || !valid(goal)) return 0;
  if (start == goal) {
    if (!search(s).found) route_push_best_link(marker_address(start), s);
    return 1;
  }
  route_reset_markers();
  route_prepare_distances(start, goal);
  int32_t current = start;
  const uint32_t count_at = guest_field(s, &RouteSearch::count);
  for (;;) {
    // Expand the current marker: close it and push its open link nearest to the goal.
    bool any_open = false;
    for (int32_t i = 0; i < markers_in_table() && !any_open; ++i) any_open = marker(i).route_a != 0;
    if (!any_open) return 0;
    MarkerRecord& c = marker(current);
    c.route_a = 0;
    if (links_in_use(c) == 0) return 0;
    if (links_in_use(c) > 1) marker_sort_links(marker_address(current));
    if (!is_open(c.links[0]) || !route_push(s, c.links[0])) return 0;
    int32_t n = search(s).count;
    if (n <= 0 || n > marker_count()) continue;
    if (search(s).route[n - 1] == goal) {
      route_shortcut(s);
      return 1;
    }
    // Back off from markers none of whose links is open.
    for (;;) {
      current = search(s).route[n - 1];
      const uint32_t dead = marker_is_dead_end(marker_address(current));
      marker(current).route_b = static_cast<int32_t>(dead);
      if (!dead) break;
      marker(current).route_a = 0;
      search(s).route[n - 1] = 0;
      locked_dec32(count_at);
      n = search(s).count;
      if (n < 1) break;
    }
  }
}

int32_t route_find_shortcut(uint32_t s, int32_t node, int32_t limit) {
  const RouteSearch& r = search(s);
  if (limit <= 0) return -1;
  const int32_t e = std::min(limit, r.count - 1);
  for (int32_t k = 0; k < e; ++k) {
    const int32_t p = r.route[k];
    if (!valid(p)) continue;
    const MarkerRecord& m = marker(p);
    for (int32_t j = 0; j < links_in_use(m); ++j)
      if (m.links[j] == node) return p;
  }
  return -1;
}

void route_cut(uint32_t s, int32_t i, int32_t m) {
  RouteSearch& r = search(s);
  if (i <= 0) return;
  const int32_t e = std::min(i, r.count - 1);
  int32_t k = 0;
  for (int32_t j = 0; j < e; ++j)
    if (r.route[j] == m) {
      k = j;
      break;
    }
  for (int32_t removed = 0; removed < e - k - 1; ++removed) {
    std::memmove(&r.route[k + 1], &r.route[k + 2], static_cast<size_t>(r.count - k - 2) * sizeof(int32_t));
    r.route[r.count - 1] = 0;
    r.count -= 1;
  }
}

void route_shortcut(uint32_t s) {
  int32_t i = search(s).count - 1;
  while (i >= 1) {
    const int32_t m = route_find_shortcut(s, search(s).route[i], i - 1);
    if (m != -1 && m < marker_count()) {
      route_cut(s, i, m);
      i = search(s).count - 1;
    } else {
      i -= 1;
    }
  }
}

void route_copy_to_unit(uint32_t s, uint32_t block) {
  const RouteSearch& r = search(s);
  MarkerBlock& b = guest_ref<MarkerBlock>(block);
  b.found = static_cast<uint32_t>(r.found);
  b.plane_length = r.length;
  b.current = static_cast<uint32_t>(r.current);
  b.entry_count = static_cast<uint32_t>(r.count);
  b.destination = r.destination;
  const int32_t n = std::clamp(r.count, 0, static_cast<int32_t>(MARKER_ROUTE_MAX));
  for (int32_t k = 0; k < n; ++k) b.entries[k] = static_cast<uint32_t>(r.route[k]);
}

void route_plan(uint32_t unit, uint32_t destination) {
  if (!unit) return;
  const int32_t dest = marker_nearest(destination);
  MarkerBlock& r = route(unit);
  const int32_t n = static_cast<int32_t>(r.entry_count), index = static_cast<int32_t>(r.current);
  if (n > 0 && n <= static_cast<int32_t>(MARKER_ROUTE_MAX) && static_cast<int32_t>(r.entries[n - 1]) == dest) {
    if (index < n - 1) r.current = static_cast<uint32_t>(index + 1);
    return;
  }
  int32_t start = -1;
  if (r.found && index >= 0 && index < n && n <= static_cast<int32_t>(MARKER_ROUTE_MAX)) {
    start = static_cast<int32_t>(r.entries[index]);
  } else if (const uint32_t body = resolve_handle(rec(unit).owner)) {
    start = marker_nearest(guest_field(body, &EntityBase::position));
  }
  const Vec3 to = guest_read<Vec3>(destination);
  std::memset(&r, 0, sizeof(MarkerBlock));
  GuestStackFrame frame;
  const uint32_t s = frame.alloc<RouteSearch>();
  if (!s) return;
  search(s).destination = to;
  search(s).found = static_cast<int32_t>(route_search(s, start, dest));
  route_copy_to_unit(s, guest_field(unit, &ActorInfoRecord::path));
}

uint32_t route_target_moved(uint32_t unit, uint32_t body, uint32_t destination) {
  const F87 d = F87(vec3_distance(guest_field(unit, &ActorInfoRecord::path), destination));  // its destination first
  if (body && guest_ref<EntityBase>(body).class_block && d < unit_reach(body)) return 0;
  if (d < F87(K_ROUTE_REPLAN_DISTANCE())) return 0;
  return 1;
}

void route_follow_position(uint32_t unit, uint32_t body, uint32_t destination) {
  if (!unit || !takes_route_steps(unit)) return;
  MarkerBlock& r = route(unit);
  const int32_t length = static_cast<int32_t>(r.entry_count);
  if (!route_target_moved(unit, body, destination) && static_cast<int32_t>(r.current) != length - 1) {
    const int32_t next = std::max(std::min(static_cast<int32_t>(r.current) + 1, length - 1), 0);
    r.current = static_cast<uint32_t>(next);
  } else {
    route_plan(unit, destination);
  }
  step_to_current_marker(unit, body);
}

void route_follow_target(uint32_t unit, uint32_t body, uint32_t target) {
  if (!unit || !is_object_alive(target) || !takes_route_steps(unit)) return;
  GuestStackFrame frame;
  const uint32_t p = frame.alloc<Vec3>();
  if (!p) return;
  object_get_position(target, p);
  MarkerBlock& r = route(unit);
  if (!route_target_moved(unit, body, p)) {
    r.current += 1;
    if (static_cast<int32_t>(r.current) >= static_cast<int32_t>(r.entry_count)) route_plan(unit, p);
    if (static_cast<int32_t>(r.current) < 0) r.current = 0;
  } else {
    route_plan(unit, p);
  }
  step_to_current_marker(unit, body);
}

void route_to_marker_near(uint32_t unit, float minimum, uint32_t target) {
  if (!unit || !target) return;
  GuestStackFrame frame;
  const uint32_t p = frame.alloc<Vec3>();
  if (!p || !object_get_position(target, p)) return;
  const int32_t m = marker_nearest_beyond(p, minimum);
  if (!valid(m)) return;
  const uint32_t body = resolve_handle(rec(unit).owner);
  if (!body) return;
  route_follow_position(unit, body, marker_position_address(m));
}
