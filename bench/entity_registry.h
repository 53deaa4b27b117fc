// The entity group of a bench's world: a fresh object store and handle cache, and an empty
// entity class registry (78 slots) installed; its guest address.
#pragma once
#include <cstdint>
#include <cstring>

#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_memory.h"

inline uint32_t bench_entity_registry() {
  init_object_store();
  clear_handle_cache();
  const uint32_t reg = group_registry_storage(ENTITY_GROUP);
  std::memset(g2h(reg), 0, sizeof(ClassRegistry));
  guest_ref<ClassRegistry>(reg).slot_count = 78;
  guest_ref<ClassRegistry>(reg).accepted_version = 10;
  install_class_registry(ENTITY_GROUP, reg);
  return reg;
}
