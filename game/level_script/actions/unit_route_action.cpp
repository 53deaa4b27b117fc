// Unit route action: picks one of up to five routes by weight and binds one unit, or every listed
// unit of a spawner, to it; the unit's behaviour is then offered event 6.
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/math/random.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"

namespace {
UnitRouteActionBody& route_action(uint32_t body) { return guest_ref<UnitRouteActionBody>(body); }

// The route a weighted draw picks: route 0 when its weight is exactly 100; otherwise a draw over
// the routes up to the first empty one (route 0 when there is one route or no weight at all).
int32_t pick_route(const UnitRouteActionBody& a) {
  if (a.routes[0].weight == ROUTE_SURE_WEIGHT) return 0;
  int64_t sums[UNIT_ROUTES] = {};
  int64_t total = 0;
  uint32_t n = 0;
  for (; n < UNIT_ROUTES && a.routes[n].route; ++n) sums[n] = total += a.routes[n].weight;
  if (n == 1 || total == 0) return 0;
  const uint32_t r = random_int() % static_cast<uint32_t>(total);
  for (uint32_t i = 0; i < n; ++i)
    if (sums[i] >= static_cast<int64_t>(r)) return static_cast<int32_t>(i);
  return 0;  // only negative weights from damaged data get here
}

void bind_unit(uint32_t record, const RouteChoice& c) {
  const int32_t direction = (c.route_flags & ROUTE_FLAG_BACKWARDS) ? -1 : 1;
  // Only the class bits name a route object (its group is not looked at).
  if (handle_class(c.route) == POINT_LIST_CLASS) attach_to_nearest(record, c.route, direction, c.route_flags);
  actor_def_invoke(record, ROUTE_BOUND_EVENT);
}
}  // namespace

void action2_init_fields(uint32_t body) { route_action(body).routes[0].weight = ROUTE_SURE_WEIGHT; }

void action2_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  // Each nested record may move the pool: the body is looked up again for every store.
  const auto store = [&](auto write) {
    if (const uint32_t body = resolve_handle(handle)) write(route_action(body));
  };
  if (class_version == 0) return;
  const uint32_t first_routes = class_version >= 4 ? UNIT_ROUTES : 1;
  for (uint32_t i = 0; i < first_routes; ++i) {
    const uint32_t route = load_object_record(stream);
    store([&](UnitRouteActionBody& a) { a.routes[i].route = route; });
  }
  if (class_version < 3) return;
  const uint32_t flag_words = class_version >= 4 ? UNIT_ROUTES : 1;
  for (uint32_t i = 0; i < flag_words; ++i) {
    uint32_t flags = 0;
    stream_take_u32(stream, flags);
    store([&](UnitRouteActionBody& a) { a.routes[i].route_flags = flags; });
  }
  if (class_version < 4) return;
  for (uint32_t i = 0; i < UNIT_ROUTES; ++i) {
    uint32_t weight = 0;
    stream_take_u32(stream, weight);
    store([&](UnitRouteActionBody& a) { a.routes[i].weight = static_cast<int32_t>(weight); });
  }
}

void action2_execute(uint32_t handle, uint32_t body) {
  if (!route_action(body).head.target_a) return;
  const int32_t chosen = pick_route(route_action(body));
  route_action(body).chosen = chosen;
  const UnitRouteActionBody a = route_action(body);
  const RouteChoice c = a.routes[chosen];
  if (!c.route) {
    action_set_done(handle);
    return;
  }
  const UnitWalk walk = action_walk_units(action_owned_or_self(a.head.target_a), a.head.target_a,
                                          [&](uint32_t record, uint32_t, uint32_t) { bind_unit(record, c); });
  if (walk != UnitWalk::waiting) action_set_done(handle);
}
