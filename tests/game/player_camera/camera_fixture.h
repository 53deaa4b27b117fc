// Shared set-up of the player camera tests.
#pragma once
#include <cstdint>
#include <cstring>

#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "runtime/guest_memory.h"

namespace camera_test {

// A class of `body_size` bytes with `handler` in class slot `slot` of the group's registry (made
// and installed on first use).
inline void add_class(uint32_t group, uint32_t slot, uint32_t body_size, uint32_t handler) {
  uint32_t reg = group_table_entry(group);
  if (!reg) {
    reg = group_registry_storage(group);
    std::memset(g2h(reg), 0, sizeof(ClassRegistry));
    guest_ref<ClassRegistry>(reg).slot_count = 127;
  }
  ClassTraits t;
  t.body_size = body_size;
  t.handler = handler;
  register_class(reg, slot, class_descriptor_storage(group, slot), t);
  install_class_registry(group, reg);
}

// Gives the player object `player` control of `entity` and a view of its own in `mode` with
// `pitch`, drawn into RenderView `view`.
inline void set_player_view(uint32_t player, uint32_t entity, uint32_t view, uint32_t mode, float pitch) {
  CameraController& c = guest_ref<CameraController>(resolve_handle(player));
  c.entity = entity;
  c.view.owner = player;
  c.view.view = view;
  c.view.mode = mode;
  c.view.pitch = pitch;
}

}  // namespace camera_test
