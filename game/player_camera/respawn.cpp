// Player starts and respawn: the start object of each player, and the new entity a player gets
// some time after losing one: created at a spawn point or the player's start, lifted above the
// terrain, linked to the player object with a fresh view, marked for a few seconds, and with the
// other player's entity pushed away when it stands too close.
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/math/mat3.h"
#include "game/math/random.h"
#include "game/math/rect.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/player_camera/camera_upper_calls.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_commands.h"
#include "game/render_front_end/render_view.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {
constexpr uint32_t E_PUSH_STEPS = offsetof(EntityBase, push_ticks), E_PUSH = offsetof(EntityBase, push);
// The weapon mount set of a family-A body (the class field after the EntityBase).
constexpr uint32_t E_MOUNT = 0x2A4;
constexpr uint32_t CLASS_CLEARANCE = offsetof(EntityClassBlock, collision_radius);
constexpr uint32_t CLASS_START_HIT_POINTS = offsetof(EntityClassBlock, hit_points_max);
constexpr uint32_t SPAWN_POINT_PERCENT = 0x48;

// Calls `f` with the handle and body of every live instance of a world-object class, in slot
// order, until it returns true; the handle it stopped at, or 0.
template <class F>
uint32_t find_world_object(uint32_t cls, F f) {
  const uint32_t desc = class_descriptor_of(WORLD_GROUP, cls);
  if (!desc) return 0;
  const int32_t used = guest_read<ClassDescriptor>(desc).used_slots;
  for (int32_t i = 0; i < used; ++i) {
    const ClassDescriptor d = guest_read<ClassDescriptor>(desc);
    if (!d.instances || i >= d.used_slots) break;
    const uint32_t record = instance_record(d, static_cast<uint32_t>(i));
    const uint32_t handle = guest_read<InstanceHeader>(record).handle;
    if (!handle_serial(handle)) continue;
    if (f(handle, record + INSTANCE_HEADER_SIZE)) return handle;
  }
  return 0;
}

uint32_t player_index(uint32_t handle) { return handle && handle == player_handle(1) ? 1 : 0; }

// The float a class-block entry points at, or `fallback` without a class block.
float class_float(uint32_t entity, uint32_t entry, float fallback) {
  const uint32_t block = guest_read<uint32_t>(entity + ENTITY_CLASS);
  return block ? guest_read<float>(guest_read<uint32_t>(block + entry)) : fallback;
}

}  // namespace

uint32_t choose_spawn_point() {
  uint32_t first = 0;
  const uint32_t taken = find_world_object(SPAWN_POINT_CLASS, [&](uint32_t handle, uint32_t body) {
    if (camera_upper_calls().world10_get_mode(handle) != SPAWN_POINT_MODE) return false;
    if (!first) first = handle;
    const uint32_t r = random_int_b() % 100u;
    return static_cast<int32_t>(r) < guest_read<int32_t>(body + SPAWN_POINT_PERCENT);
  });
  return taken ? taken : first;
}

namespace {

// Refills the other player's entity when health is not shared, and pushes it away from the new
// entity's creation position when it stands closer than the push radius.
void nudge_other_player(uint32_t index, const Vec3& at) {
  const uint32_t other = controller_body(player_handle(1 - index));
  const uint32_t e = other && controller_at(other).entity ? resolve_handle(controller_at(other).entity) : 0;
  if (!e) return;
  // The refill takes the class's starting hit points; an entity without a class block keeps its
  // own rather than dropping to nothing.
  if (!camera_upper_calls().match_option_health() && guest_read<uint32_t>(e + ENTITY_CLASS))
    guest_ref<EntityBase>(e).hit_points = class_float(e, CLASS_START_HIT_POINTS, 0.0f);
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<Vec3>();
  const Vec3 p = guest_read<Vec3>(e + ENTITY_POSITION);
  guest_write(d, Vec3{p.x - at.x, p.y - at.y, p.z - at.z});
  if (!(vec3_normalize(d) < PUSH_RADIUS)) return;
  const float r1 = random_float().to_float(), r2 = random_float().to_float(), r3 = random_float().to_float();
  const float a = r1 * PUSH_SCATTER;
  const Vec3 n = guest_read<Vec3>(d);
  guest_write(d, Vec3{a - a * r2 + n.x, AIM_TUNING.full_press - a + n.y, a - a * r3 + n.z});
  vec3_scale(e + E_PUSH, d, PUSH_STRENGTH);
  guest_write<uint32_t>(e + E_PUSH_STEPS, PUSH_STEPS);
}
}  // namespace

uint32_t find_player_start(uint32_t index) {
  uint32_t seen = 0;
  return find_world_object(WORLD_START_CLASS, [&](uint32_t handle, uint32_t) {
    if (handle_group(handle_field_d0(handle)) != PLAYER_GROUP) return false;
    return seen++ == index;
  });
}

void player_respawn(uint32_t body, uint32_t handle) {
  if (!body || !handle) return;
  const uint32_t index = player_index(handle);
  const uint32_t start = find_player_start(index);
  if (!start || !resolve_handle(start) || !player_spawn_tables()) return;
  const PlayerSpawnTables& tables = guest_ref<PlayerSpawnTables>(player_spawn_tables());
  GuestStackFrame frame;
  const uint32_t cls_out = frame.alloc(4), item_out = frame.alloc(4);
  camera_get_spawn_params(handle, cls_out, item_out);
  uint32_t cls = guest_read<uint32_t>(cls_out), item = guest_read<uint32_t>(item_out);
  if (tables.class_override[index] != -1) cls = static_cast<uint32_t>(tables.class_override[index]);
  if (camera_upper_calls().level_has_world() || camera_upper_calls().level_mode_word()) cls = DEFAULT_SPAWN_CLASS;
  if (tables.start_mode[index] == 2) item = 0;

  uint32_t place = choose_spawn_point();
  uint32_t place_body = place ? resolve_handle(place) : 0;
  if (!place_body) place_body = resolve_handle(start);
  const uint32_t angles = place_body + offsetof(WorldObjectHead, angles);
  mat3_to_euler(place_body + offsetof(WorldObjectHead, orientation), angles, angles + 4, angles + 8);
  EntityInitRecord r{};
  std::memcpy(&r.position, g2h(place_body + offsetof(WorldObjectHead, position)), 12);
  std::memcpy(r.angles, g2h(angles), 12);
  r.owner = handle;
  r.side = index == 0 ? 1 : -1;
  r.mode = static_cast<uint32_t>(tables.start_mode[index]);
  r.player_flag = 1;
  // One line per respawn: whose, and where (the spawn point's or the player's start's place).
  log_line("[CAMERA] player %u's entity respawns at (%.1f, %.1f, %.1f)", index, static_cast<double>(r.position.x),
           static_cast<double>(r.position.y), static_cast<double>(r.position.z));
  if (cls != NO_MOUNT_MARK_CLASS) cls = spawn_class_remap(cls);
  const uint32_t record = frame.alloc<EntityInitRecord>();
  guest_write(record, r);
  const uint32_t entity_handle = create_object(ENTITY_GROUP, cls & 0x7F, record, sizeof(EntityInitRecord));
  uint32_t entity = entity_handle ? resolve_handle(entity_handle) : 0;
  if (!entity) return;

  const float h = camera_upper_calls().terrain_height_or_default(entity + ENTITY_POSITION);
  if ((entity = resolve_handle(entity_handle)) && h != AIM_TUNING.combo_factor) {
    const float clearance = class_float(entity, CLASS_CLEARANCE, neutral());
    float& y = guest_ref<EntityBase>(entity).position.y;
    if (y - clearance < h) y = h + clearance;
  }
  camera_set_target(handle, entity_handle, static_cast<uint32_t>(player_port_word(index)));
  if (static_cast<int32_t>(item) > 0) send_self_1005(entity_handle, item);
  if (tables.family_a_argument[index] != -1 && family_a_spawn_class(handle_class(entity_handle)))
    family_a_table_dispatch(entity_handle, static_cast<uint32_t>(tables.family_a_argument[index]));
  if ((entity = resolve_handle(entity_handle))) set_link_active(entity_handle, entity, 1);
  send_message(MSG_ACTIVATE, handle, entity_handle, 0, 0);  // the entity deploys for its player
  rebuild_target_lists();

  camera_object_create_views(handle, 0);
  if (const uint32_t b = controller_body(handle)) {
    camera_view_setup(controller_view(b), 0);
    const uint32_t status = controller_at(controller_body(handle)).view.draw_object_b;
    const uint32_t rv = controller_at(controller_body(handle)).view.view;
    if (rv) {
      const Rect vp = guest_read<Rect>(rv + static_cast<uint32_t>(offsetof(RenderView, viewport)));
      class10_display_update(status, vp.left, vp.top, vp.right, vp.bottom);
    }
    element_notify_child(status, 0);
  }

  if (!(entity = resolve_handle(entity_handle))) return;
  const uint32_t model = guest_read<uint32_t>(entity + ENTITY_MODEL);
  instance_modify_flags(model, SPAWN_MARK_FLAG, 0);
  model_fade_in(model, SPAWN_MARK_MS);
  if ((entity = resolve_handle(entity_handle)) && cls != NO_MOUNT_MARK_CLASS)
    if (const uint32_t mount = guest_read<uint32_t>(entity + E_MOUNT))
      camera_upper_calls().weapon_mount_set_model_mode(mount, 1, SPAWN_MARK_MS);
  if (const uint32_t b = controller_body(handle))
    controller_at(b).spawn_mark_end = static_cast<uint32_t>(game_clock_ms()) + SPAWN_MARK_TICK_MS;
  nudge_other_player(index, r.position);
}
