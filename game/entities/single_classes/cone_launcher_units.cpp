// Aiming launcher and gun units (entity classes 40 and 39): they move through the shared motion
// routine with their 36 class animations and surface effects, aim three nodes at their target
// and shoot on the fire request. Class 40 carries a launcher of class 5 with its parameter block
// and launches only at a target inside its aim cone, aiming for a fixed projectile speed; class 39
// a particle gun of class 30 on its two muzzle nodes with two barrels each, aiming for its gun's
// speed. Both take damage in seven stages, and their wreck takes timer damage by its collapse
// chance or collapses. Register, loads, set-up, handler and death forms are the shared bodies.
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t WEAPON = 0x26C;
// Class 40 leads its target for this projectile speed whatever its launcher.
constexpr float LAUNCH_AIM_SPEED = 2000.0f;
constexpr int32_t LAUNCH_COST = 8;
constexpr uint32_t LAUNCH_COUNT = 4;
constexpr int32_t GUN_PATTERN = 2;
constexpr Vec3 GUN_BARRELS[3] = {{0.0f, 0.5f, 0.0f}, {0.0f, -0.5f, 0.0f}, {0.0f, 0.0f, 0.0f}};
// The aim records in the order they are written.
constexpr int32_t AIM_ORDER[] = {0, 2, 1};

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }

void aim_at(uint32_t handle, float speed_or_zero, bool weapon_speed) {
  uint32_t body, target;
  if (!single_class_aim_bodies(handle, body, target)) return;
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  if (!point) return;
  entity_compute_aim_point(body, target, weapon_speed ? entity_weapon_speed(body) : speed_or_zero, point);
  for (const int32_t k : AIM_ORDER) model_set_aim_target(entity_at(body).model, k, point);
}

}  // namespace

CONE_AIM_SLOTS(SINGLE_COMMON_ENTRIES)

void entity_slot39_setup(uint32_t handle, uint32_t body) {
  single_class_two_barrel_muzzles(handle, body, GUN_PATTERN, GUN_BARRELS);
}

void entity_slot40_aim_nodes_track(uint32_t handle) { aim_at(handle, LAUNCH_AIM_SPEED, false); }
void entity_aim_nodes_track_single(uint32_t handle) { aim_at(handle, 0.0f, true); }

void entity_slot40_fire_tick(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t list = single_class_fire_list(handle, body, frame);
  if (!list || !(entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY)) return;
  if (!target_in_forward_cone(handle, body, guest_read<uint32_t>(list))) return;
  weapon_fire_request_limited(guest_read<uint32_t>(body + WEAPON), LAUNCH_COST, LAUNCH_COUNT,
                              entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION, 1.0f, 1.0f, 1, list);
}

void entity_slot39_fire_tick(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body || !(entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY)) return;
  GuestStackFrame frame;
  const uint32_t list = single_class_fire_list(handle, body, frame);
  if (list) single_class_fire_gun(handle, body, WEAPON, &EntityClassBlock::primary_fire_value, list);
}

GUEST_ROUTINE_SYNTHETIC(entity_slot40_aim_nodes_track, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_aim_nodes_track_single, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot40_fire_tick, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot39_fire_tick, cdecl);
