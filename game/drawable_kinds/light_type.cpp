// Light resource type and light tree
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/lights.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"

GUEST_ROUTINE_ROWS(DRAWABLE_KINDS_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(DRAWABLE_KINDS_SYNTHETIC_ROUTINES)

namespace {

Light& light_at(uint32_t record) { return guest_ref<Light>(record); }

// The light of a handle, or 0 with one log line (a caller passing something else is a fault).
uint32_t light_or_report(uint32_t handle, const char* who) {
  const uint32_t record = light_of(handle);
  if (record == 0 && rate_first_then_pow2(drawable_kinds_state().logs.bad_light, 4))
    log_line("[LIGHT] %s: handle 0x%08X names no light; ignored", who, handle);
  return record;
}

// Whether the light's tree entry is an entry of the current light tree that names this light.
// An entry made in a tree that has been destroyed since (or a damaged word) is not one: it is
// forgotten, never handed to the tree.
bool entry_is_live(const Light& l, uint32_t handle) {
  const uint32_t tree = drawable_kinds_state().light_tree;
  if (tree == 0 || l.tree_entry == 0) return false;
  const SceneQuadtree& t = guest_ref<SceneQuadtree>(tree);
  const uint32_t e = l.tree_entry;
  if (e < t.entries || e >= t.entries + t.capacity * sizeof(QuadtreeEntry) ||
      (e - t.entries) % sizeof(QuadtreeEntry) != 0)
    return false;
  return guest_ref<QuadtreeEntry>(e).user == handle;
}

// Puts the light into the tree with the sphere (centre, radius); a full tree keeps it out (one
// log line) and it stays without an entry.
void insert_entry(uint32_t handle, uint32_t record, const Vec3& centre, float radius) {
  const uint32_t tree = drawable_kinds_state().light_tree;
  const uint32_t e = tree ? quadtree_insert(tree, centre, radius, handle) : 0;
  if (e == 0 && rate_first_then_pow2(drawable_kinds_state().logs.tree_full, 4))
    log_line("[LIGHT] light 0x%08X: the light tree has no free entry (%u held); the light is not placed", handle,
             LIGHT_TREE_ENTRIES);
  light_at(record).tree_entry = e;
}

void remove_entry(uint32_t handle, uint32_t record) {
  Light& l = light_at(record);
  if (entry_is_live(l, handle)) quadtree_remove(drawable_kinds_state().light_tree, l.tree_entry);
  l.tree_entry = 0;
}

// Places the light's live entry at the sphere, or makes one.
void place_entry(uint32_t handle, uint32_t record, const Vec3& centre, float radius) {
  if (entry_is_live(light_at(record), handle))
    quadtree_update_sphere(drawable_kinds_state().light_tree, light_at(record).tree_entry, centre, radius);
  else
    insert_entry(handle, record, centre, radius);
}

}  // namespace

uint32_t light_of(uint32_t handle) { return (handle >> 16) == LIGHT_TYPE ? resource_record(handle) : 0; }

uint32_t light_tree() { return drawable_kinds_state().light_tree; }

void register_light_type() {
  register_type_from({LIGHT_TYPE, 0, "", LIGHT_RECORD_VERSION, 0, 0, light_create_routine_word(),
                      light_destroy_routine_word(), guest_addr::return_third_arg_callback,
                      light_load_routine_word(), 0, 0, light_instantiate_routine_word(), 0,
                      light_memory_size_routine_word(), LIGHT_SLOTS});
  DrawableKindsState& s = drawable_kinds_state();
  quadtree_destroy(s.light_tree);  // a second registration starts a fresh tree
  GuestStackFrame frame;
  const uint32_t square = frame.alloc<BoundSphere>();
  guest_write<BoundSphere>(square, {0.0f, 0.0f, 0.0f, LIGHT_TREE_EXTENT});
  s.light_tree = quadtree_create(LIGHT_TREE_DEPTH, square, LIGHT_TREE_ENTRIES);
}

void light_tree_destroy() {
  DrawableKindsState& s = drawable_kinds_state();
  quadtree_destroy(s.light_tree);
  s.light_tree = 0;
}

uint32_t light_create(uint32_t) {
  const uint32_t record = crt_malloc(sizeof(Light));
  if (record == 0) return 0;
  guest_write<Light>(record, {{0.5f, 0.5f, 0.5f}, {0, 0, 0}, 0.0f, 0x3F800000u, 0, LIGHT_KIND_LOCAL, 1, 0, {0, 0, 0}, 0});
  return record;
}

void light_destroy(uint32_t handle, uint32_t light) {
  if (light == 0) return;
  remove_entry(handle, light);
  crt_free(light);
}

uint32_t light_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t light) {
  if (light == 0) return 0;
  GuestStackFrame frame;
  const uint32_t colour = frame.alloc(16), dropped = frame.alloc(4);
  // Without room for the scratch words the reads would land at guest 0: the light is dropped.
  if (colour == 0 || dropped == 0) return 0;
  const uint32_t at = light;
  const bool ok =
      package_read_words(stream, colour, version < 2 ? 4 : 3) &&
      package_read_words(stream, at + offsetof(Light, position), 4) &&  // position and radius
      (version >= 3 || package_read_words(stream, dropped, 1)) &&
      package_read_words(stream, at + offsetof(Light, aux_value0), 5) &&  // aux 0, aux 1, kind, switch, flags
      (version >= 2 || package_read_words(stream, dropped, 1));
  if (!ok) return 0;  // the stream is marked damaged; the resource system drops the light
  std::memcpy(g2h(at + offsetof(Light, color)), g2h(colour), sizeof(Vec3));
  Light& l = light_at(light);
  if (l.kind == LIGHT_KIND_DIRECTIONAL) l.radius = LIGHT_UNBOUNDED_RADIUS;
  if (l.kind & LIGHT_KIND_DIRECTIONAL)
    light_set_position(handle, 0);
  else
    light_set_sphere(handle, 0, LIGHT_KEEP_RADIUS);
  return 1;
}

uint32_t light_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t record = resource_record(handle);
  if (record == 0 || source == 0) return record;
  guest_write<Light>(record, guest_read<Light>(source));
  light_at(record).tree_entry = 0;  // the copy is in no tree until it is placed
  return record;
}

uint32_t light_memory_size(uint32_t, uint32_t, uint32_t) { return sizeof(Light); }

void light_set_position(uint32_t handle, uint32_t position) {
  const uint32_t record = light_or_report(handle, "light_set_position");
  if (record == 0 || (light_at(record).list_flags & LIGHT_FLAG_SECOND_LIST)) return;
  if (position != 0) light_at(record).position = guest_read<Vec3>(position);
  light_at(record).radius = LIGHT_UNBOUNDED_RADIUS;
  if (!entry_is_live(light_at(record), handle)) insert_entry(handle, record, {0, 0, 0}, LIGHT_UNBOUNDED_RADIUS);
  lightlist_collect(handle);
}

void light_set_sphere(uint32_t handle, uint32_t centre, float radius) {
  const uint32_t record = light_or_report(handle, "light_set_sphere");
  if (record == 0 || light_at(record).switched_on == 0) return;
  const Vec3 c = centre != 0 ? guest_read<Vec3>(centre) : light_at(record).position;
  // The comparison is false for a NaN radius, which is then taken as it is.
  const float r = F87(radius) < F87(K_ZERO()) ? light_at(record).radius : radius;
  if (!entry_is_live(light_at(record), handle)) {
    insert_entry(handle, record, c, r);
  } else {
    if (!(light_at(record).list_flags & LIGHT_FLAG_SECOND_LIST)) lightlist_collect(handle);
    quadtree_update_sphere(drawable_kinds_state().light_tree, light_at(record).tree_entry, c, r);
  }
  light_at(record).position = c;
  light_at(record).radius = r;
  lightlist_collect(handle);
}

void light_set_switch(uint32_t handle, uint32_t on) {
  const uint32_t record = light_or_report(handle, "light_set_switch");
  if (record == 0) return;
  if (on == 0) {
    remove_entry(handle, record);
    light_at(record).switched_on = 0;
    return;
  }
  const Light& l = light_at(record);
  const bool local = (l.kind & LIGHT_KIND_LOCAL) != 0;
  place_entry(handle, record, local ? l.position : Vec3{0, 0, 0}, local ? l.radius : LIGHT_UNBOUNDED_RADIUS);
  light_at(record).switched_on = on;
}

void light_announce(uint32_t handle) {
  const uint32_t record = light_or_report(handle, "light_announce");
  if (record == 0) return;
  const Light& l = light_at(record);
  if (l.switched_on == 0 || (l.list_flags & LIGHT_FLAG_SECOND_LIST)) return;
  if (!entry_is_live(l, handle)) insert_entry(handle, record, l.position, l.radius);
  lightlist_collect(handle);
}
