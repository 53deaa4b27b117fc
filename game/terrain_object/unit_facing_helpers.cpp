// Unit facing: an entity's facing vector rebuilt from the heading and pitch of its orientation,
// and a copy of it for the unit and behaviour code. (The unit order helpers that use it live with
// the world objects: world_objects/unit_order_helpers.cpp.)
#include <cstring>

#include "game/math/mat3.h"
#include "game/math/rotation_constants.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"

void entity_update_facing(uint32_t, uint32_t entity) {
  if (!entity) return;
  GuestStackFrame frame;
  const uint32_t local = frame.alloc(sizeof(Mat3) + 3 * sizeof(float));
  if (!local) return;
  const uint32_t angles = local + sizeof(Mat3);
  std::memcpy(g2h(local), g2h(entity + offsetof(EntityBase, orientation)), sizeof(Mat3));
  std::memset(g2h(angles), 0, 3 * sizeof(float));
  mat3_to_euler(local, angles, angles + 4, angles + 8);
  // The direction of the first two angles is the orientation's forward column (2) whatever the
  // roll, rounding aside; the roll angle is not used.
  const uint32_t facing = entity + offsetof(EntityBase, facing_direction);
  dir_from_angles(facing, guest_read<float>(angles), guest_read<float>(angles + 4));
  vec3_normalize(facing);
}

void entity_facing_direction(uint32_t out, uint32_t handle, uint32_t entity) {
  if (!entity) return;
  entity_update_facing(handle, entity);
  std::memcpy(g2h(out), g2h(entity + offsetof(EntityBase, facing_direction)), sizeof(Vec3));
}
