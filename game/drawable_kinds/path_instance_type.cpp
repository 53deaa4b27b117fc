// Path instance type
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/drawable_kinds/paths.h"
#include "game/math/math_readers.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/terrain_routines.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Defines how path instances live in the resource system: registration, creation, loading, copying
// and destruction. Each instance owns one reference to its definition, and creation, copying,
// replacement and destruction keep that count balanced. Setting a definition also copies its
// bounds into the instance's draw box and files the instance again in the scene trees. Calls that
// can load or release resources may move the pool, so addresses are resolved from the handle again
// after them.
PathInstance& path_at(uint32_t instance) { return guest_ref<PathInstance>(instance); }

// Passes the instance's present placement back to the trees, for use after its box has changed
// while its transform has not.
void refile(uint32_t instance) {
  const Mat3 rotation = path_at(instance).head.rotation;
  const Vec3 position = path_at(instance).head.position;
  scene_instance_update_trees(instance, rotation, position);
}

}  // namespace

void register_type_5() {
  register_type_from({PATH_INSTANCE_TYPE, 0, "", PATH_RECORD_VERSION, 0, TYPE_INSTANCED, path_create_routine_word(),
                      path_destroy_routine_word(), definition_op60_forward_routine_word(),
                      path_load_record_routine_word(), path_reuse_record_routine_word(), 0,
                      path_instantiate_routine_word(), 0, path_memory_size_routine_word(), PATH_INSTANCE_SLOTS});
  // Only the submit routine is registered for drawing; path_draw is reached through the draw word
  // stored in each render record.
  register_interface(PATH_INSTANCE_TYPE, {{SLOT_DRAW_SUBMIT, path_draw_submit_routine_word()},
                                          {SLOT_RESOLVER, default_instance_resolver_routine_word()}});
}

uint32_t path_create(uint32_t handle) {
  // Zeroed memory means the definition starts as 0, so a new instance holds no reference.
  const uint32_t instance = crt_calloc(1, sizeof(PathInstance));
  if (instance == 0) return 0;
  for (float& c : path_at(instance).colour) c = 1.0f;
  scene_instance_init(handle, instance, PATH_SCENE_FLAGS);
  return instance;
}

void path_destroy(uint32_t handle, uint32_t instance) {
  if (instance == 0) return;
  release_resource(path_at(instance).definition);
  scene_instance_release(handle, instance);
  // Freed last, because both releases above still use the instance.
  crt_free(instance);
}

uint32_t path_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t instance) {
  if (instance == 0) return 0;
  // Position, rotation, then the colour and the word that follow each other in the record.
  const bool fixed = package_read_words(stream, instance + offsetof(SceneInstance, position), 3) &&
                     package_read_words(stream, instance + offsetof(SceneInstance, rotation), 9) &&
                     package_read_words(stream, instance + offsetof(PathInstance, colour), 5);
  if (!fixed) return 0;  // the stream is marked damaged; the resource system drops the instance
  const uint32_t definition = load_resource(stream);
  path_set_definition(handle, definition);
  // path_set_definition has taken the instance's own reference, so the one from loading is dropped
  // here and exactly one remains.
  release_resource(definition);
  const uint32_t record = resource_record(handle);  // loading the definition may have moved the pool
  if (record == 0) return 0;
  // Records of version 1 have no flag word and leave the instance's flags as they were.
  if (version > 1 && !package_read_words(stream, record + offsetof(SceneInstance, flags), 1)) return 0;
  const Mat3 rotation = path_at(record).head.rotation;
  const Vec3 position = path_at(record).head.position;
  // The placement was read straight into the fields, so it is passed once more through the setter,
  // after the flags are in place.
  scene_instance_set_transform(handle, rotation, position);
  return 1;
}

uint32_t path_reuse_record(uint32_t, uint32_t stream, uint32_t, uint32_t instance) {
  // The live instance keeps its own placement and colour; these bytes are passed over only to
  // bring the stream to the nested definition record.
  stream_skip(stream, PATH_RECORD_FIXED_BYTES);
  reread_record(stream, instance ? path_at(instance).definition : 0);
  return 1;
}

uint32_t path_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t record = resource_record(handle);
  if (record == 0 || source == 0) return record;
  // Overwrites the whole target, including its definition word, without a release. The target must
  // therefore hold no definition yet, as path_create leaves it.
  std::memcpy(g2h(record), g2h(source), sizeof(PathInstance));
  // The copied handle is a second holder of the same definition, so it needs its own reference.
  add_ref_resource(path_at(record).definition);
  scene_instance_copy(handle, source);
  return record;
}

uint32_t path_memory_size(uint32_t, uint32_t instance, uint32_t deep) {
  uint32_t size = sizeof(PathInstance);
  if (deep != 0 && instance != 0 && path_at(instance).definition != 0)
    size += resource_memory_size(path_at(instance).definition, deep);
  return size;
}

void path_set_definition(uint32_t handle, uint32_t definition) {
  uint32_t instance = resource_record(handle);
  if (instance == 0) return;
  const uint32_t old = path_at(instance).definition;
  if (definition != 0) add_ref_resource(definition);  // first, so that setting the held one keeps it
  release_resource(old);
  instance = resource_record(handle);  // a release can run destroy routines that move pools
  if (instance == 0) return;
  path_at(instance).definition = definition;
  const uint32_t d = definition ? resource_record(definition) : 0;
  if (d != 0) {
    const PathDef& def = guest_ref<PathDef>(d);
    Box& box = path_at(instance).head.draw_box;
    std::memcpy(box.min, def.box_min, sizeof box.min);
    std::memcpy(box.max, def.box_max, sizeof box.max);
  } else {
    // A definition that is 0 or does not resolve leaves an empty box, so no bounds of the former
    // one remain. The handle is stored either way.
    path_at(instance).head.draw_box = EMPTY_BOX;
  }
  refile(instance);
}

// Returns the handle without adding a reference; a caller that keeps it must take its own.
uint32_t path_get_definition(uint32_t handle) {
  const uint32_t instance = resource_record(handle);
  return instance ? path_at(instance).definition : 0;
}
