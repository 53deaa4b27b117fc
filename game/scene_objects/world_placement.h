// Scene objects: a world object's scene instance placed at the object's rotation and position,
// shared by the world-object classes that draw one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/object_framework/world_class.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_memory.h"

// Places a scene instance at a world object's rotation and position (nothing for handle 0).
inline void world_place_instance(uint32_t instance, uint32_t body) {
  if (!instance) return;
  scene_instance_set_transform(instance, guest_ref<Mat3>(world_body_field(body, offsetof(WorldObjectHead, orientation))),
                               guest_ref<Vec3>(world_body_field(body, offsetof(WorldObjectHead, position))));
}
