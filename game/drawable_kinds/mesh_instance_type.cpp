// Mesh instance type
#include <atomic>
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/meshes.h"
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

MeshInstance& mesh_at(uint32_t instance) { return guest_ref<MeshInstance>(instance); }

// The slots of the instance interface that hold the light routines.
constexpr uint32_t SLOT_LIGHT_TOUCH = 4, SLOT_FIRST_LIGHT_LIST = 5, SLOT_SECOND_LIGHT_LIST = 6;

// Releases the materials of parts [0, count) and clears their handles.
void release_parts(uint32_t instance, int32_t count) {
  for (int32_t i = 0; i < count && i < MESH_PARTS; ++i) {
    const uint32_t material = mesh_at(instance).parts[i].material;
    // The handle is cleared before the release, which can run destroy routines, so nothing reached
    // from there finds a handle whose reference is already given up. The instance is looked up
    // again for each part for the same reason.
    mesh_at(instance).parts[i].material = 0;
    release_resource(material);
  }
}

// The lists are packed from the front, so the first zero ends them: {A, B, 0} releases two lights.
void release_lights(uint32_t* list) {
  for (int32_t i = 0; i < MESH_LIGHTS && list[i] != 0; ++i) {
    const uint32_t light = list[i];
    list[i] = 0;
    release_resource(light);
  }
}

// Files the instance in the scene trees again under its unchanged transform, for use after its
// boxes have changed.
void refile(uint32_t instance) {
  const Mat3 rotation = mesh_at(instance).head.rotation;
  const Vec3 position = mesh_at(instance).head.position;
  scene_instance_update_trees(instance, rotation, position);
}

}  // namespace

void register_type_7() {
  // Records are registered at version 9, while loading still accepts versions from
  // MESH_RECORD_OLDEST upward.
  register_type_from({MESH_INSTANCE_TYPE, 0, "", MESH_RECORD_VERSION, 0, TYPE_INSTANCED,
                      mesh_instance_create_routine_word(), mesh_instance_destroy_routine_word(),
                      mesh_instance_collect_flags_routine_word(), mesh_instance_load_record_routine_word(),
                      mesh_instance_reuse_record_routine_word(), 0, mesh_instance_instantiate_routine_word(), 0,
                      mesh_instance_memory_size_routine_word(), MESH_INSTANCE_SLOTS});
  register_interface(MESH_INSTANCE_TYPE, {{SLOT_DRAW_SUBMIT, mesh_instance_submit_routine_word()},
                                          {SLOT_SPHERE_TEST, mesh_instance_sphere_test_routine_word()},
                                          {SLOT_LIGHT_TOUCH, mesh_instance_add_light_routine_word()},
                                          {SLOT_FIRST_LIGHT_LIST, mesh_instance_first_light_list_routine_word()},
                                          {SLOT_SECOND_LIGHT_LIST, mesh_instance_second_light_list_routine_word()},
                                          {SLOT_RAY_TEST, mesh_instance_ray_test_routine_word()},
                                          {SLOT_RESOLVER, default_instance_resolver_routine_word()}});
}

// The zeroed block is already a valid empty instance: no mesh, no parts in use and two empty light
// lists. Later calls rely on this, since they release whatever handles they find.
uint32_t mesh_instance_create(uint32_t handle) {
  const uint32_t instance = crt_calloc(1, sizeof(MeshInstance));
  if (instance == 0) return 0;
  scene_instance_init(handle, instance, MESH_SCENE_FLAGS);
  return instance;
}

// Gives up each reference the instance holds and frees the block last. The part count is left
// standing until the materials have been released, because it tells how many there are.
void mesh_instance_destroy(uint32_t handle, uint32_t instance) {
  if (instance == 0) return;
  const uint32_t mesh = mesh_at(instance).mesh;
  mesh_at(instance).mesh = 0;
  release_resource(mesh);
  release_parts(instance, mesh_at(instance).part_count);
  scene_instance_release(handle, instance);
  release_lights(mesh_at(instance).second_lights);
  release_lights(mesh_at(instance).first_lights);
  crt_free(instance);
}

// Reads the fixed words, the nested mesh, the counted part materials and then trailing words that
// depend on the version. Returns 1 when the instance is ready and 0 when the record is refused.
uint32_t mesh_instance_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t instance) {
  if (instance == 0 || version < MESH_RECORD_OLDEST) return 0;
  // The four reads take 3 + 9 + 1 + 1 = 14 words, the 56 bytes of MESH_RECORD_FIXED_BYTES that the
  // reuse routine skips. A change here must be made there too.
  const bool fixed = package_read_words(stream, instance + offsetof(SceneInstance, position), 3) &&
                     package_read_words(stream, instance + offsetof(SceneInstance, rotation), 9) &&
                     package_read_words(stream, instance + offsetof(MeshInstance, flags), 1) &&
                     package_read_words(stream, instance + offsetof(SceneInstance, flags), 1);
  if (!fixed) return 0;  // the stream is marked damaged; the resource system drops the instance
  const uint32_t mesh = load_resource(stream);
  // Setting the mesh takes its own reference, so the one from loading is released afterwards. It
  // also sets the part count, which the loop below needs to decide which materials to keep.
  mesh_instance_set_mesh(handle, mesh);
  release_resource(mesh);
  uint32_t n = 0;
  if (!package_read_u32(stream, n) || !package_count_fits(stream, n, 4, "mesh instance part records")) return 0;
  // Every record is read so that the stream stays in step; those beyond the parts the mesh
  // gives are released again.
  for (uint32_t i = 0; i < n && !package_damaged(stream); ++i) {
    const uint32_t material = load_resource(stream);
    const uint32_t record = resource_record(handle);  // loading may have moved the pool
    if (record != 0 && static_cast<int32_t>(i) < mesh_at(record).part_count && mesh_at(record).parts[i].material == 0) {
      // The reference from loading passes to the part here, so none is added. With two parts and
      // three records, records 0 and 1 are kept and record 2 is released.
      mesh_at(record).parts[i].material = material;
    } else {
      if (rate_first(drawable_kinds_state().logs.bad_mesh, 8))
        log_line("[MESH] instance 0x%08X: part record %u beyond its %d parts dropped", handle, i,
                 record ? mesh_at(record).part_count : 0);
      release_resource(material);
    }
  }
  if (package_damaged(stream)) return 0;
  const uint32_t record = resource_record(handle);
  if (record == 0) return 0;
  // An instance without parts has nothing to light, and this bit makes the submit routine skip the
  // light refresh. The atomic OR keeps changes made to the other bits at the same time.
  if (mesh_at(record).part_count == 0) std::atomic_ref<uint32_t>(mesh_at(record).head.flags).fetch_or(0x2);
  uint32_t ignored = 0;
  // Trailing words of some versions are read past and their values dropped. Versions 3 and 4 have
  // 1 + 4 + 1 = 6 of them, version 5 has two, versions 6 and 8 have one, and versions 7 and 9 have
  // none.
  if (version < 7) package_read_u32(stream, ignored);
  for (int k = 0; version < 5 && k < 4; ++k) package_read_u32(stream, ignored);
  if (version < 6) package_read_u32(stream, ignored);
  if (version == 8) package_read_u32(stream, ignored);
  // The transform was read straight into the fields, so it is now passed through the scene routine
  // as well. Copies are handed over because that routine works on the same instance.
  const Mat3 rotation = mesh_at(record).head.rotation;
  const Vec3 position = mesh_at(record).head.position;
  scene_instance_set_transform(handle, rotation, position);
  // The record's flag word has overwritten the one set at creation, so the scene flags are applied
  // again.
  instance_modify_flags(handle, MESH_SCENE_FLAGS, 0);
  return 1;
}

// Walks a record for an instance that already exists, handing each nested record to the resource
// now in its place. The instance's own transform, flags and handles are not changed, and the
// result is 1 even when the part count cannot be read.
uint32_t mesh_instance_reuse_record(uint32_t, uint32_t stream, uint32_t, uint32_t instance) {
  stream_skip(stream, MESH_RECORD_FIXED_BYTES);
  reread_record(stream, instance ? mesh_at(instance).mesh : 0);
  uint32_t n = 0;
  if (!package_read_u32(stream, n) || !package_count_fits(stream, n, 4, "mesh instance part records")) return 1;
  for (uint32_t i = 0; i < n && !package_damaged(stream); ++i) {
    // A record past the instance's parts has no material to apply to: it is read as a new one
    // and let go.
    const bool in_use = instance != 0 && static_cast<int32_t>(i) < mesh_at(instance).part_count;
    reread_record(stream, in_use ? mesh_at(instance).parts[i].material : 0);
  }
  return 1;
}

// Makes the new instance a copy of the source with references of its own. Plain values come over
// with the block copy, while the mesh and materials are set again through the routines that count
// references.
uint32_t mesh_instance_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t record = resource_record(handle);
  if (record == 0 || source == 0) return record;
  std::memcpy(g2h(record), g2h(source), sizeof(MeshInstance));
  MeshInstance& m = mesh_at(record);
  // The copied handles carry no reference, so they are zeroed, not released. If they stayed,
  // setting the mesh would release references that belong to the source.
  m.mesh = 0;
  m.part_count = 0;
  for (MaterialRef& p : m.parts) p.material = 0;
  // Has to precede the materials: it sets the part count, and a part index at or beyond that count
  // is refused.
  mesh_instance_set_mesh(handle, mesh_at(source).mesh);
  for (int32_t i = 0; i < mesh_at(record).part_count; ++i)
    mesh_instance_set_part_material(handle, i, mesh_at(source).parts[i].material);
  scene_instance_copy(handle, source);
  // The light handles were copied without references too; the copy starts with empty lists.
  for (uint32_t& l : mesh_at(record).first_lights) l = 0;
  for (uint32_t& l : mesh_at(record).second_lights) l = 0;
  return record;
}

void mesh_instance_set_mesh(uint32_t handle, uint32_t mesh) {
  uint32_t instance = resource_record(handle);
  if (instance == 0) return;
  const uint32_t old = mesh_at(instance).mesh;
  add_ref_resource(mesh);  // first, so that setting the held one keeps it
  release_resource(old);
  instance = resource_record(handle);  // a release can run destroy routines that move pools
  if (instance == 0) return;
  // The handle is stored even when it does not resolve; the instance then has no parts and empty
  // boxes.
  mesh_at(instance).mesh = mesh;
  // Uses the old part count, so it must run before the new one is written. Going from five parts
  // to two the other way round would leave three materials held.
  release_parts(instance, mesh_at(instance).part_count);
  const uint32_t mp = mesh ? resource_record(mesh) : 0;
  MeshInstance& m = mesh_at(instance);
  if (mp == 0) {
    m.part_count = 0;
    m.head.draw_box = EMPTY_BOX;
    m.head.query_box = EMPTY_BOX;
  } else {
    const MeshResource& r = guest_ref<MeshResource>(mp);
    const int32_t per_level = static_cast<int32_t>(r.mesh_info_a);
    // Clamped to the size of the parts array: -1 gives 0, 5 stays 5 and 12 gives 8.
    m.part_count = per_level < 0 ? 0 : per_level > MESH_PARTS ? MESH_PARTS : per_level;
    m.head.draw_box = r.bounds;
    m.head.query_box = r.second_bounds;
    // A mesh with key frames replaces the instance's animation mode with its own default, so a
    // different mode has to be set after the mesh.
    if (r.mesh_flags & MSH_BUFFERS) m.anim_mode = r.buffer_word;
  }
  // Both boxes may have changed, so the trees must file the instance under the new ones.
  refile(instance);
}

// The new reference is taken before the old one is released, so setting the same material again
// cannot drop its last reference. An index out of range takes no reference.
void mesh_instance_set_part_material(uint32_t handle, int32_t i, uint32_t material) {
  const uint32_t instance = resource_record(handle);
  if (instance == 0 || i < 0 || i >= mesh_at(instance).part_count) return;
  add_ref_resource(material);
  const uint32_t old = mesh_at(instance).parts[i].material;
  mesh_at(instance).parts[i].material = material;
  release_resource(old);
}

// Visits the mesh and the materials in use and joins their flags to those passed in, so flags are
// only ever added.
uint32_t mesh_instance_collect_flags(uint32_t, uint32_t instance, uint32_t slot_flags, uint32_t argument) {
  if (instance == 0) return slot_flags;
  uint32_t flags = slot_flags | visit_resource(mesh_at(instance).mesh, argument);
  for (int32_t i = 0; i < mesh_at(instance).part_count && i < MESH_PARTS; ++i)
    flags |= visit_resource(mesh_at(instance).parts[i].material, argument);
  return flags;
}

// With a zero argument the result is the instance block alone, 540 bytes; otherwise the mesh and
// the materials in use are added. An instance whose mesh does not resolve counts as 0.
uint32_t mesh_instance_memory_size(uint32_t, uint32_t instance, uint32_t argument) {
  if (instance == 0 || mesh_at(instance).mesh == 0 || resource_record(mesh_at(instance).mesh) == 0) return 0;
  uint32_t size = sizeof(MeshInstance);
  if (argument == 0) return size;
  size += resource_memory_size(mesh_at(instance).mesh, argument);
  for (int32_t i = 0; i < mesh_at(instance).part_count && i < MESH_PARTS; ++i)
    size += resource_memory_size(mesh_at(instance).parts[i].material, argument);
  return size;
}
