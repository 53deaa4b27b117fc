// Place entity action: puts the first player's entity (when the second target is the first
// player's object) or an entity owner's entity on a stored ground point, lifted by the entity's
// class height, turned to a stored heading and stopped.
#include <bit>
#include <cstring>

#include "game/level_script/actions/script_action_records.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/resources/byte_stream.h"
#include "game/scene_objects/scene_instances.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"

namespace {
// The entity the action places, 0 when there is none (or it is gone).
uint32_t placed_entity(const ScriptActionHead& a) {
  if (a.target_b && a.target_b == player_object_handle(0)) return action_controlled_entity(a.target_b);
  if (handle_class(a.target_a) != ENTITY_OWNER_CLASS) return 0;
  const uint32_t e = handle_field_d0(a.target_a);
  return handle_group(e) == ENTITY_GROUP ? e : 0;
}
}  // namespace

void action32_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  // Nine words of which the first four are the point and the heading; from version 2 the heading
  // follows the block.
  uint32_t w[10] = {};
  const uint32_t words = class_version >= 2 ? 10 : 9;
  for (uint32_t i = 0; i < words; ++i) stream_take_u32(stream, w[i]);
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  PlaceEntityActionBody& a = guest_ref<PlaceEntityActionBody>(body);
  for (uint32_t i = 0; i < 3; ++i) a.place_position[i] = std::bit_cast<float>(w[i]);
  a.place_heading = std::bit_cast<float>(class_version >= 2 ? w[9] : w[3]);
}

void action32_execute(uint32_t handle, uint32_t body) {
  const PlaceEntityActionBody a = guest_read<PlaceEntityActionBody>(body);
  const uint32_t e = placed_entity(a.head);
  if (const uint32_t z = e ? resolve_handle(e) : 0) {
    const uint32_t block = guest_ref<EntityBase>(z).class_block;
    const F87 h = block ? math87::ld(guest_ref<EntityClassBlock>(block).collision_radius) : F87(0.0f);
    const Vec3 p{a.place_position[0], (F87(a.place_position[1]) + h).to_float(), a.place_position[2]};
    GuestStackFrame frame;
    const uint32_t r = frame.alloc<Mat3>();
    mat3_rotation_b(r, a.place_heading, 0.0f);
    const Mat3 rotation = guest_read<Mat3>(r);
    scene_instance_set_transform(guest_ref<EntityBase>(z).model, rotation, p);
    if (const uint32_t zb = resolve_handle(e)) {
      EntityBase& entity = guest_ref<EntityBase>(zb);
      entity.position = p;
      entity.orientation = rotation;
      entity.velocity = Vec3{};
      // The four drive words after the velocity stop too.
      entity.drive_forward = entity.drive_lateral = entity.drive_vertical = entity.full_drive = 0.0f;
    }
  }
  action_set_done(handle);
}
