// Two-weapon walking units (entity classes 53, 52 and 2, one design): they move through the shared
// motion routine with their 36 class animations, carry a particle gun that fires from two muzzles
// with two barrels each and a ray gun on their mount node, aim two nodes at the lead point of the
// first weapon and a third at that of the second, and fire each weapon on its own request (after
// one sight test for both). Their damage comes in nine stages; the wreck takes timer damage. Class
// 52 also makes surface effects and has the target lists rebuilt at its set-up; class 2 carries
// another ray gun, plays a wreck sound and its wreck collapses by its collapse chance. Their
// register, loads, handler, deploy of the three aim nodes and death forms are the shared bodies.
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t FIRST_WEAPON = 0x26C, SECOND_WEAPON = 0x270;
constexpr int32_t TWO_BARREL_PATTERN = 4;
// Each muzzle's barrels: two of three offsets in the node's frame.
constexpr int32_t BARRELS = 2;
constexpr Vec3 BARREL_OFFSETS[3] = {{0.0f, 0.0f, 0.0f}, {0.0f, 1.8f, -0.5f}, {0.0f, 0.0f, 0.0f}};

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }

}  // namespace

DUAL_WEAPON_SLOTS(SINGLE_COMMON_ENTRIES)

void single_class_two_barrel_muzzles(uint32_t handle, uint32_t body, int32_t pattern, const Vec3 (&offsets)[3]) {
  single_class_two_muzzles(handle, body, false, pattern);
  const SingleClassRow* row = single_class_row(handle_class(handle));
  const uint32_t wb = row ? resolve_handle(guest_read<uint32_t>(body + row->weapon_field)) : 0;
  if (!wb) return;
  WeaponABody& w = guest_ref<WeaponABody>(wb);
  for (uint32_t m = 0; m < 2; ++m) {
    w.barrel_counts[m] = BARRELS;
    for (uint32_t k = 0; k < 3; ++k) w.barrel_offsets[m][k] = offsets[k];
  }
}

void single_class_dual_weapon_setup(uint32_t handle, uint32_t body) {
  single_class_two_barrel_muzzles(handle, body, TWO_BARREL_PATTERN, BARREL_OFFSETS);
}

void entity_slot52_setup(uint32_t handle, uint32_t body) {
  single_class_dual_weapon_setup(handle, body);
  rebuild_target_lists();
}

void entity_aim_nodes_track(uint32_t handle) {
  uint32_t body, target;
  if (!single_class_aim_bodies(handle, body, target)) return;
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  if (!point) return;
  const uint32_t model = entity_at(body).model;
  entity_compute_aim_point(body, target, weapon_data_speed(entity_at(body).primary_supply_word), point);
  model_set_aim_target(model, 0, point);
  model_set_aim_target(model, 1, point);
  entity_compute_aim_point(body, target, weapon_data_speed(entity_at(body).secondary_supply_word), point);
  model_set_aim_target(model, 2, point);
}

void entity_fire_at_target(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t list = single_class_fire_list(handle, body, frame);
  if (!list) return;
  if (entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY)
    single_class_fire_gun(handle, body, FIRST_WEAPON, &EntityClassBlock::primary_fire_value, list);
  // The first gun's request may have moved the pool: the body is found again.
  const uint32_t b = resolve_handle(handle);
  if (b && (entity_at(b).flags & ENTITY_FLAG_FIRE_SECONDARY))
    single_class_fire_gun(handle, b, SECOND_WEAPON, &EntityClassBlock::primary_fire_value, list);
}

GUEST_ROUTINE_SYNTHETIC(entity_aim_nodes_track, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_fire_at_target, cdecl);
