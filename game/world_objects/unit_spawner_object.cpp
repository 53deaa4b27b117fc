// Unit spawner object: group 11's slot 15. It holds spawn points, up to three unit types and the
// values it writes into every unit record it fills; its tick runs one spawn step
// (unit_spawn_step.cpp). It passes switching, damage and two entity messages on to its units,
// answers the placement query with its nearest unit's position, draws its points in the debug
// pass and, while the world is paused, shows each point as a proxy whose moves it copies back.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/game_shell/frame_loop.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_records.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/byte_stream.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_state.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

using math87::ld;
using math87::st;

namespace {

UnitSpawner& spawner_at(uint32_t body) { return guest_ref<UnitSpawner>(body); }
uint32_t field(uint32_t body, size_t offset) { return body + static_cast<uint32_t>(offset); }

void free_points(uint32_t body) {
  UnitSpawner& s = spawner_at(body);
  if (s.points) crt_free(s.points);
  spawner_at(body).points = 0;
}

// Passes a message on to every unit entry that is not 0, in list order, with the spawner as
// sender (a unit that is gone drops it).
void pass_on(uint32_t handle, uint32_t id, uint32_t data, uint32_t length) {
  for (uint32_t i = 0; i < SPAWNER_UNIT_SLOTS; ++i) {
    const uint32_t body = resolve_cached(handle);
    if (!body) return;
    if (const uint32_t unit = spawner_at(body).units[i]) send_message(id, handle, unit, data, length);
  }
}

void debug_draw(uint32_t handle, uint32_t context, uint32_t sender) {
  group11_send_11000(sender, handle, context);
  const uint32_t body = resolve_cached(handle);
  if (!body || !context) return;
  const UnitSpawner& s = spawner_at(body);
  if (!s.points) return;
  const int32_t n = spawn_points_held(s);
  for (int32_t i = 1; i < n; ++i) {
    const uint32_t a = s.points + static_cast<uint32_t>(i - 1) * sizeof(SpawnPoint);
    draw_line_3d(guest_read<uint32_t>(context), a, a + sizeof(SpawnPoint), SPAWN_LINE_COLOUR, 0, 0);
  }
}

void activate(uint32_t handle, uint32_t data) {
  group11_set_200(handle, data);
  pass_on(handle, MSG_WORLD_SWITCH, data, 4);
}

// The placement query (0xF003): the record's position becomes that of the nearest unit (the
// first in list order among equals), the three float maxima when there is none.
void nearest_unit_position(uint32_t handle, uint32_t record) {
  if (!record) return;
  const uint32_t position = record + 36;
  const Vec3 p = guest_read<Vec3>(position);
  const float far = std::bit_cast<float>(0x7F7FFFFFu);
  F87 best = F87(far);
  Vec3 best_at{far, far, far};
  for (uint32_t i = 0; i < SPAWNER_UNIT_SLOTS; ++i) {
    const uint32_t body = resolve_cached(handle);
    if (!body) break;
    const uint32_t unit = spawner_at(body).units[i];
    if (!unit) continue;
    entity_get_placement(unit, record);
    const Vec3 u = guest_read<Vec3>(position);
    const F87 dx = F87(u.x) - F87(p.x), dy = F87(u.y) - F87(p.y), dz = F87(u.z) - F87(p.z);
    const F87 d2 = F87((dx * dx + dy * dy + dz * dz).to_float());
    if (d2 < best) {
      best = d2;
      best_at = u;
    }
  }
  guest_write(position, best_at);
}

}  // namespace

void world15_register(uint32_t registry) {
  register_world_class(registry, UNIT_SPAWNER_CLASS,
                       {.body_size = sizeof(UnitSpawner), .handler = world15_handle_message_routine_word(),
                        .stream_load = world15_stream_load_routine_word(), .visit = guest_addr::group11_visit,
                        .data_version = UNIT_SPAWNER_DATA_VERSION});
}

uint32_t world15_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT:
    case MSG_WORLD_TRANSFORM: return 1;
    case MSG_INIT: world15_init(header, handle, body, data); return 1;
    case MSG_DESTROY:
      group11_release_links(handle);
      if ((body = resolve_cached(handle))) free_points(body);
      return 1;
    case MSG_WORLD_RELAY: debug_draw(handle, data, message_sender(message)); return 1;
    case MSG_WORLD_SWITCH: activate(handle, data); return 1;
    case MSG_SPAWN_REQUEST:
      spawner_at(body).base.head.switch_state = 1;
      world15_spawn_units(handle);
      if ((body = resolve_cached(handle))) spawner_at(body).base.head.switch_state = 2;
      return 1;
    case MSG_DAMAGE: pass_on(handle, MSG_DAMAGE, data, sizeof(DamagePayload)); return 1;
    case MSG_SET_WEAPON_MODE: pass_on(handle, MSG_SET_WEAPON_MODE, data, 4); return 1;
    case MSG_MODE_REQUEST: pass_on(handle, MSG_MODE_REQUEST, data, 4); return 1;
    case MSG_GET_PLACEMENT: nearest_unit_position(handle, data); return 1;
    default: return 0;
  }
}

void world15_init(uint32_t header, uint32_t handle, uint32_t body, uint32_t record) {
  group11_base_init(handle, record);
  if (!(body = resolve_cached(handle))) return;
  spawner_at(body).base.head.flags |= WORLD_FLAGS_PLACED;
  guest_ref<InstanceHeader>(header).tick = world15_tick_routine_word();
  // A spawner read from level data (its first class word -1) takes its fields from the record.
  if (!record || guest_read<int32_t>(record + offsetof(WorldObjectInitRecord, resource)) < 0) return;
  const uint32_t points = crt_calloc(3, sizeof(SpawnPoint));
  if (!(body = resolve_cached(handle))) return;
  // The run-time defaults: every class field 0 except those below; the unit list, the cap's and
  // the interval's random parts keep what the pool entry held.
  UnitSpawner& s = spawner_at(body);
  const UnitSpawner kept = s;
  std::memset(g2h(field(body, offsetof(UnitSpawner, point_count))), 0,
              sizeof(UnitSpawner) - offsetof(UnitSpawner, point_count));
  std::memcpy(s.units, kept.units, sizeof s.units);
  s.cap_random = kept.cap_random;
  s.interval_random = kept.interval_random;
  s.points = points;
  s.point_capacity = points ? 3 : 0;
  s.next_spawn_time = static_cast<uint32_t>(game_clock_ms());
  s.unit_class[1] = s.unit_class[2] = -1;
  s.unit_template = -1;
  s.current_point = -1;
  s.order_param = -1;
  s.enabled = 1;
  s.unit_word_8 = 1;
  s.unit_class[0] = 4;
  s.kind = 3;
  world15_make_point_proxies(handle, body);
}

namespace {

// The reasons a level record's spawner is refused; each logs one line and the level reads nothing
// more (the stream is left at its end).
void refuse(uint32_t stream, uint32_t handle, const char* why, int32_t a, int32_t b) {
  if (rate_first(world_objects_state().bad_spawner, 8))
    log_line("[WORLD] unit spawner %08X: %s (%d, %d); the rest of the level is not read", handle, why, a, b);
  stream_skip(stream, static_cast<int32_t>(stream_remaining(stream)));
}

// Reads count words into the body at offset.
void read_words(uint32_t stream, uint32_t body, size_t offset, uint32_t count) {
  stream_read_u32_array(stream, field(body, offset), count);
}

}  // namespace

uint32_t world15_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  const int32_t version = static_cast<int32_t>(class_version);
  UnitSpawner& s = spawner_at(body);
  // The fields a record of an older version does not carry take the run-time defaults, not what
  // the pool entry's last spawner left there; before the versioned fields, no order object and no
  // route object.
  s.order_object = s.route_object = 0;
  s.order_bit_1 = s.order_bit_4 = s.order_bit_2 = s.order_bit_8 = s.order_bit_20 = 0;
  s.route_flags = 0;
  s.order_param = -1;
  s.entity_float_152 = 0.0f;
  s.unit_word_168 = 0;
  s.entity_word_144 = 0;
  read_words(stream, body, offsetof(UnitSpawner, first_range), 1);
  read_words(stream, body, offsetof(UnitSpawner, kind), 1);
  read_words(stream, body, offsetof(UnitSpawner, float_range), 1);
  read_words(stream, body, offsetof(UnitSpawner, unit_class), 3);
  read_words(stream, body, offsetof(UnitSpawner, unit_word_11), 3);
  read_words(stream, body, offsetof(UnitSpawner, unit_count), 3);
  read_words(stream, body, offsetof(UnitSpawner, unit_word_15), 3);
  read_words(stream, body, offsetof(UnitSpawner, spare_b), 1);
  read_words(stream, body, offsetof(UnitSpawner, unit_side), 1);
  read_words(stream, body, offsetof(UnitSpawner, unit_word_12), 1);
  read_words(stream, body, offsetof(UnitSpawner, kind_index), 1);
  read_words(stream, body, offsetof(UnitSpawner, spare_a), 1);
  read_words(stream, body, offsetof(UnitSpawner, unit_limit), 1);
  read_words(stream, body, offsetof(UnitSpawner, units_made), 1);
  read_words(stream, body, offsetof(UnitSpawner, spare_c), 1);
  read_words(stream, body, offsetof(UnitSpawner, spawn_mode), 1);
  read_words(stream, body, offsetof(UnitSpawner, cap_base), 1);
  read_words(stream, body, offsetof(UnitSpawner, point_count), 2);
  free_points(body);
  // The points: point_count entries in an array of point_capacity. A count the stream cannot hold
  // (or below 0) is damaged data; a capacity below the count or above the bound is taken as the
  // count (at least one entry, which an owned spawner's point needs). The spawner never adds
  // points, so room beyond the count is never used.
  const int32_t count = s.point_count, capacity = s.point_capacity;
  s.point_count = 0;
  s.point_capacity = 0;
  if (count < 0 || static_cast<uint64_t>(count) * sizeof(SpawnPoint) > stream_remaining(stream)) {
    s.enabled = 0;
    s.base.head.switch_state = 2;
    refuse(stream, handle, "spawn point count outside the record", count, capacity);
    return handle;
  }
  int32_t allocated = capacity;
  if (capacity < count || capacity > SPAWN_POINTS_MAX) {
    if (rate_first(world_objects_state().bad_spawner, 8))
      log_line("[WORLD] unit spawner %08X: %d spawn points in room for %d; room for %d kept", handle, count, capacity,
               std::max(count, 1));
    allocated = count;
  }
  allocated = std::max(allocated, 1);
  const uint32_t points = crt_calloc(static_cast<uint32_t>(allocated), sizeof(SpawnPoint));
  if (!(body = resolve_cached(handle))) return 0;
  UnitSpawner& t = spawner_at(body);
  t.points = points;
  t.point_capacity = points ? allocated : 0;
  if (points) {
    stream_read_u32_array(stream, points, static_cast<uint32_t>(count) * 12);
    t.point_count = count;
  } else {
    stream_skip(stream, count * static_cast<int32_t>(sizeof(SpawnPoint)));
  }
  read_words(stream, body, offsetof(UnitSpawner, interval), 1);
  read_words(stream, body, offsetof(UnitSpawner, interval_random), 1);
  read_words(stream, body, offsetof(UnitSpawner, cap_random), 1);
  read_words(stream, body, offsetof(UnitSpawner, unit_word_167), 1);
  read_words(stream, body, offsetof(UnitSpawner, unit_template), 1);
  read_words(stream, body, offsetof(UnitSpawner, point_choice), 1);
  read_words(stream, body, offsetof(UnitSpawner, unit_word_171), 3);
  read_words(stream, body, offsetof(UnitSpawner, unit_word_184), 1);
  read_words(stream, body, offsetof(UnitSpawner, unit_word_185), 1);
  read_words(stream, body, offsetof(UnitSpawner, second_range), 1);
  read_words(stream, body, offsetof(UnitSpawner, unit_flags), 1);
  if (version >= 1) {
    uint32_t dropped = 0;
    stream_take_u32(stream, dropped);
    read_words(stream, body, offsetof(UnitSpawner, order_bit_1), 3);
  }
  if (version >= 2) {
    const uint32_t order = load_object_record(stream);
    if ((body = resolve_cached(handle))) spawner_at(body).order_object = order;
    const uint32_t route = load_object_record(stream);
    if (!(body = resolve_cached(handle))) return 0;
    spawner_at(body).route_object = route;
  }
  if (version >= 4) read_words(stream, body, offsetof(UnitSpawner, route_flags), 1);
  if (version >= 5)
    read_words(stream, body, offsetof(UnitSpawner, unit_word_8), 1);
  else
    spawner_at(body).unit_word_8 = 1;
  if (version >= 6) read_words(stream, body, offsetof(UnitSpawner, order_bit_8), 1);
  if (version >= 9) read_words(stream, body, offsetof(UnitSpawner, order_param), 1);
  if (version >= 10 && version <= 13) {
    uint32_t flag = 0;
    stream_take_u32(stream, flag);
    spawner_at(body).entity_float_152 = flag ? 1.0f : 0.0f;
  }
  if (version >= 11) read_words(stream, body, offsetof(UnitSpawner, unit_word_168), 1);
  if (version >= 12) read_words(stream, body, offsetof(UnitSpawner, entity_word_144), 1);
  if (version >= 13) read_words(stream, body, offsetof(UnitSpawner, order_bit_20), 1);
  if (version >= 14) read_words(stream, body, offsetof(UnitSpawner, entity_float_152), 1);
  UnitSpawner& u = spawner_at(body);
  // The unit list holds 100 entries: a limit above it is cut to it, and a count of units made
  // outside 0..100 (the next unit's entry) is damaged data.
  if (u.unit_limit > static_cast<int32_t>(SPAWNER_UNIT_SLOTS)) {
    if (rate_first(world_objects_state().bad_spawner, 8))
      log_line("[WORLD] unit spawner %08X: a limit of %d units is more than its list of %u; %u kept", handle,
               u.unit_limit, SPAWNER_UNIT_SLOTS, SPAWNER_UNIT_SLOTS);
    u.unit_limit = static_cast<int32_t>(SPAWNER_UNIT_SLOTS);
  }
  if (u.units_made < 0 || u.units_made > static_cast<int32_t>(SPAWNER_UNIT_SLOTS)) {
    if (rate_first(world_objects_state().bad_spawner, 8))
      log_line("[WORLD] unit spawner %08X: %d units made is outside its list of %u; taken as %u", handle,
               u.units_made, SPAWNER_UNIT_SLOTS, u.units_made < 0 ? 0u : SPAWNER_UNIT_SLOTS);
    u.units_made = u.units_made < 0 ? 0 : static_cast<int32_t>(SPAWNER_UNIT_SLOTS);
  }
  std::memset(u.unit_listed, 0, sizeof u.unit_listed);
  u.base.head.flags |= WORLD_FLAGS_PLACED;
  u.next_spawn_time = static_cast<uint32_t>(game_clock_ms());
  u.current_point = -1;
  u.enabled = 1;
  u.live_count = 0;
  if (version < 3) group11_destroy_children(handle);
  if (!(body = resolve_cached(handle))) return handle;
  world15_make_point_proxies(handle, body);
  if (!(body = resolve_cached(handle))) return handle;
  world15_refresh_cap(body);
  return handle;
}

void world15_refresh_cap(uint32_t body) {
  UnitSpawner& s = spawner_at(body);
  // A cap base beyond the 32-bit range from level data truncates as the processor's does.
  s.unit_cap = math87::float_to_int_trunc(s.cap_base);
  if (s.cap_random > 0) {
    const uint32_t add = random_int() % static_cast<uint32_t>(s.cap_random);
    spawner_at(body).unit_cap = static_cast<int32_t>(static_cast<uint32_t>(spawner_at(body).unit_cap) + add);
  }
}

void world15_tick(uint32_t header, uint32_t, uint32_t, uint32_t, float) { world15_spawn_units(header_handle(header)); }

void world15_make_point_proxies(uint32_t handle, uint32_t body) {
  if (!world_pause_word() || !body) return;
  for (int32_t i = 0;; ++i) {
    if (!(body = resolve_cached(handle))) return;
    const UnitSpawner& s = spawner_at(body);
    if (!s.points || i >= spawn_points_held(s)) return;
    const uint32_t point = s.points + static_cast<uint32_t>(i) * sizeof(SpawnPoint);
    char name[64];
    std::snprintf(name, sizeof name, SPAWN_PROXY_NAME_FORMAT, i + 1);
    GuestStackFrame frame;
    const uint32_t record = world_creation_record(frame, name, 0, handle, point, 0);
    const uint32_t turned = frame.alloc(36), transpose = frame.alloc(36), angles = frame.alloc(12);
    if (!record || !turned || !transpose || !angles) return;
    const uint32_t proxy = create_object(WORLD_GROUP, PROXY_CLASS, record, sizeof(WorldObjectInitRecord));
    world10_set_mode3(proxy, static_cast<uint32_t>(i));
    if (!proxy || !(body = resolve_cached(handle))) continue;
    // The proxy's angles: the point's rotation seen from the spawner's own.
    mat3_transpose(transpose, field(body, offsetof(WorldObjectHead, orientation)));
    mat3_mul(turned, spawner_at(body).points + static_cast<uint32_t>(i) * sizeof(SpawnPoint) + 12, transpose);
    mat3_to_euler(turned, angles, angles + 4, angles + 8);
    group11_move_to(proxy, angles, spawner_at(body).points + static_cast<uint32_t>(i) * sizeof(SpawnPoint));
  }
}

void world15_point_moved(uint32_t spawner, uint32_t proxy, uint32_t index) {
  if (!world_pause_word()) return;
  const uint32_t pb = resolve_cached(proxy);
  if (!pb) return;
  const WorldObjectHead p = guest_read<WorldObjectHead>(pb);
  const uint32_t body = resolve_cached(spawner);
  if (!body) return;
  const UnitSpawner& s = spawner_at(body);
  if (!s.points || index >= static_cast<uint32_t>(spawn_points_held(s))) return;
  SpawnPoint& point = guest_ref<SpawnPoint>(s.points + index * sizeof(SpawnPoint));
  std::memcpy(&point.position, p.position, 12);
  std::memcpy(&point.rotation, p.orientation, 36);
}

void world15_move_with_points(uint32_t handle, uint32_t list, uint32_t position) {
  if (!list || !handle || !position) return;
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const Vec3 to = guest_read<Vec3>(position);
  const WorldObjectHead& h = guest_ref<WorldObjectHead>(body);
  const F87 d[3] = {F87(to.x) - F87(h.position[0]), F87(to.y) - F87(h.position[1]), F87(to.z) - F87(h.position[2])};
  const int32_t count = guest_read<int32_t>(list), capacity = guest_read<int32_t>(list + 4);
  const uint32_t points = guest_read<uint32_t>(list + 8);
  for (int32_t i = 0; points && i < std::min(count, capacity); ++i) {
    const uint32_t p = points + static_cast<uint32_t>(i) * sizeof(SpawnPoint);
    for (uint32_t a = 0; a < 3; ++a) st(p + 4 * a, ld(p + 4 * a) + d[a]);
  }
  group11_move_to_position(handle, position);
}
