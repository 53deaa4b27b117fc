// Crowd resource type
#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sky.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/terrain_routines.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Manages a crowd's lifetime, its resource handles and its fixed pool of items, and queues it for
// drawing. The setters fill the mesh, material and clip slots, holding a reference on each handle
// until it is replaced or the crowd is destroyed. Items move between a free and an active doubly
// linked list inside the payload, and crowd_reset_items must build the free list before the first
// allocation. After items move, crowd_update_bounds has to run, because crowd_draw_submit culls
// the whole crowd by that box.
CrowdInstance& crowd_at(uint32_t crowd) { return guest_ref<CrowdInstance>(crowd); }
CrowdItem& item_at(uint32_t item) { return guest_ref<CrowdItem>(item); }
// Items sit inline in the payload from offset 800 at 72 bytes each, so item 2 is at crowd + 944.
uint32_t item_addr(uint32_t crowd, int32_t n) {
  return crowd + static_cast<uint32_t>(offsetof(CrowdInstance, items) + n * sizeof(CrowdItem));
}

// Takes the new reference before dropping the old one, so that setting the held handle is safe.
void replace_handle(uint32_t& field, uint32_t handle) {
  // If the old reference were dropped first, setting the handle already held could release its
  // last reference before it was taken again.
  add_ref_resource(handle);
  const uint32_t old = field;
  field = handle;
  release_resource(old);
}

// The crowd's handles in the order the destroy and the flag collection take them.
template <class F>
void each_handle(CrowdInstance& c, F f) {
  for (int32_t i = 0; i < CROWD_KINDS; ++i) {
    f(c.meshes[i]);
    f(c.clips[i]);
    for (int32_t k = 0; k < CROWD_KINDS; ++k) f(c.materials[i * CROWD_KINDS + k].material);
  }
}

}  // namespace

void register_type_48() {
  register_type_from({CROWD_TYPE, 0, "", CROWD_RECORD_VERSION, 0, TYPE_INSTANCED, crowd_create_routine_word(),
                      crowd_destroy_routine_word(), crowd_forward_op60_routine_word(),
                      guest_addr::return_one_callback, 0, 0, guest_addr::return_zero_callback, 0,
                      crowd_memory_size_routine_word(), CROWD_SLOTS});
  register_interface(CROWD_TYPE, {{SLOT_DRAW_SUBMIT, crowd_draw_submit_routine_word()},
                                  {SLOT_RESOLVER, default_instance_resolver_routine_word()}});
}

uint32_t crowd_create(uint32_t handle) {
  // Zeroed memory leaves both item lists empty, so crowd_alloc_item returns 0 until
  // crowd_reset_items has run.
  const uint32_t crowd = crt_calloc(1, sizeof(CrowdInstance));
  if (crowd == 0) return 0;  // the resource system logs the failed create and keeps no slot
  scene_instance_init(handle, crowd, CROWD_SCENE_FLAGS);
  return crowd;
}

void crowd_destroy(uint32_t handle, uint32_t crowd) {
  if (crowd == 0) return;
  release_resource(crowd_at(crowd).skeleton);
  each_handle(crowd_at(crowd), [](uint32_t& h) {
    // The slot is cleared before the release, so the payload no longer shows a handle whose
    // reference is being given up.
    const uint32_t held = h;
    h = 0;
    release_resource(held);
  });
  scene_instance_release(handle, crowd);
  crt_free(crowd);
}

uint32_t crowd_forward_op60(uint32_t, uint32_t crowd, uint32_t slot_flags, uint32_t argument) {
  if (crowd == 0) return slot_flags;
  // Collects the flags of every resource the crowd holds, starting from the caller's own, so a bit
  // set by any of them survives.
  uint32_t flags = slot_flags | visit_resource(crowd_at(crowd).skeleton, argument);
  each_handle(crowd_at(crowd), [&](uint32_t& h) { flags |= visit_resource(h, argument); });
  return flags;
}

// Counts the payload with its inline items and bones, but not the meshes, materials or clips it
// refers to.
uint32_t crowd_memory_size(uint32_t, uint32_t, uint32_t) { return sizeof(CrowdInstance); }

void crowd_draw_submit(uint32_t handle, uint32_t view, uint32_t inside, uint32_t) {
  const uint32_t crowd = resource_record(handle);
  if (crowd == 0) return;
  // A non-zero inside means the caller has already found the crowd within the view, so the box
  // test is skipped.
  if (inside == 0 && frustum_test_aabb(render_view_at(view).world_planes, crowd_at(crowd).head.draw_box) == 0) return;
  const uint32_t at = render_list_append(view, RENDER_LIST_OPAQUE);
  if (at == 0) return;
  RenderListRecord& r = render_record_at(at);
  // The crowd is queued as a single record with a fixed depth; items are culled and faded one by
  // one later, in crowd_draw.
  r.depth = 0.0f;
  r.draw = crowd_draw_routine_word();
  // The record keeps the handle rather than the payload address, and crowd_draw resolves it again
  // when it runs.
  r.instance = handle;
  r.sub_index = 0;
  r.key = CROWD_RENDER_KEY;
  r.definition = crowd_at(crowd).materials[0].material;
}

void crowd_set_mesh(uint32_t handle, uint32_t mesh, int32_t index) {
  const uint32_t crowd = resource_record(handle);
  // An index outside 0 to 3 is ignored, and no reference is taken on the mesh.
  if (crowd != 0 && index >= 0 && index < CROWD_KINDS) replace_handle(crowd_at(crowd).meshes[index], mesh);
}

void crowd_set_material(uint32_t handle, uint32_t material, int32_t mesh_index, int32_t material_index) {
  const uint32_t crowd = resource_record(handle);
  if (crowd == 0 || mesh_index < 0 || mesh_index >= CROWD_KINDS || material_index < 0 || material_index >= CROWD_KINDS)
    return;
  // Materials belong to a mesh slot: mesh 2 with material 1 is entry 2 * 4 + 1 = 9, the same order
  // the draw uses.
  replace_handle(crowd_at(crowd).materials[mesh_index * CROWD_KINDS + material_index].material, material);
}

void crowd_set_clip(uint32_t handle, uint32_t clip, int32_t index) {
  const uint32_t crowd = resource_record(handle);
  if (crowd != 0 && index >= 0 && index < CROWD_KINDS) replace_handle(crowd_at(crowd).clips[index], clip);
}

// Puts all 128 items on the free list in pool order and empties the active list, so item addresses
// handed out earlier must no longer be used. Placement and kind indices are left as they were.
void crowd_reset_items(uint32_t handle) {
  const uint32_t crowd = resource_record(handle);
  if (crowd == 0) return;
  crowd_at(crowd).free = item_addr(crowd, 0);
  item_at(item_addr(crowd, 0)).previous = 0;
  // Each pass links item n with n + 1, so the loop stops at 126 and the last item is ended
  // separately below.
  for (int32_t n = 0; n < CROWD_MAX_ITEMS - 1; ++n) {
    item_at(item_addr(crowd, n)).next = item_addr(crowd, n + 1);
    item_at(item_addr(crowd, n + 1)).previous = item_addr(crowd, n);
    item_at(item_addr(crowd, n)).birth_ms = 0;
  }
  item_at(item_addr(crowd, CROWD_MAX_ITEMS - 1)).next = 0;
  item_at(item_addr(crowd, CROWD_MAX_ITEMS - 1)).birth_ms = 0;
  crowd_at(crowd).active = 0;
}

uint32_t crowd_alloc_item(uint32_t handle) {
  const uint32_t crowd = resource_record(handle);
  if (crowd == 0) return 0;
  CrowdInstance& c = crowd_at(crowd);
  const uint32_t item = c.free;
  if (item == 0) return 0;
  // Takes the head of the free list and pushes it on the head of the active list, so the newest
  // item is walked first. The item keeps its old rotation and position, which the caller must set.
  c.free = item_at(item).next;
  if (c.free != 0) item_at(c.free).previous = 0;
  item_at(item).previous = 0;
  item_at(item).next = c.active;
  if (c.active != 0) item_at(c.active).previous = item;
  c.active = item;
  return item;
}

// Unlinks an active item and pushes it on the free list, so it is the next one handed out. The
// item must belong to this crowd and be active.
uint32_t crowd_free_item(uint32_t handle, uint32_t item) {
  const uint32_t crowd = resource_record(handle);
  if (item == 0 || crowd == 0) return 0;
  CrowdInstance& c = crowd_at(crowd);
  CrowdItem& it = item_at(item);
  it.clip = it.mesh = it.material = 0;
  it.birth_ms = 0;
  it.user_word = 0;
  // The active head must move on while it.next still points into the active list; further down,
  // next is overwritten with the free list's head. For the same reason, a caller freeing items
  // during a walk has to read next first.
  if (c.active == item) c.active = it.next;
  if (it.previous != 0) item_at(it.previous).next = it.next;
  if (it.next != 0) item_at(it.next).previous = it.previous;
  if (c.free != 0) item_at(c.free).previous = item;
  it.next = c.free;
  c.free = item;
  it.previous = 0;
  return 1;
}

uint32_t crowd_first_item(uint32_t handle) {
  const uint32_t crowd = resource_record(handle);
  return crowd ? crowd_at(crowd).active : 0;
}

void crowd_set_fade_range(uint32_t handle, float near_depth, float far_depth) {
  const uint32_t crowd = resource_record(handle);
  if (crowd == 0) return;
  // The range is stored unchecked; near is expected to lie below far for a gradual fade, and equal
  // values give a sharp cut.
  crowd_at(crowd).fade_near = near_depth;
  crowd_at(crowd).fade_far = far_depth;
}

void crowd_update_bounds(uint32_t handle) {
  const uint32_t crowd = resource_record(handle);
  if (crowd == 0) return;
  Box box = EMPTY_BOX;
  int32_t walked = 0;
  // Only active items widen the box; with none, it stays EMPTY_BOX apart from the margin.
  for (uint32_t it = crowd_at(crowd).active; it != 0 && walked < CROWD_MAX_ITEMS; it = item_at(it).next, ++walked) {
    const float p[3] = {item_at(it).position.x, item_at(it).position.y, item_at(it).position.z};
    for (int a = 0; a < 3; ++a) {
      if (p[a] < box.min[a]) box.min[a] = p[a];
      if (p[a] > box.max[a]) box.max[a] = p[a];
    }
  }
  for (int a = 0; a < 3; ++a) {
    // Items at x 10 and 40 give a box from 5 to 45. The margin of 5 exceeds the item radius of 3
    // used for culling, so each item's sphere lies inside the box.
    box.max[a] = (F87(box.max[a]) + F87(CROWD_BOUNDS_MARGIN)).to_float();
    box.min[a] = (F87(box.min[a]) - F87(CROWD_BOUNDS_MARGIN)).to_float();
  }
  CrowdInstance& c = crowd_at(crowd);
  c.head.draw_box = box;
  const Mat3 rotation = c.head.rotation;
  const Vec3 position = c.head.position;
  // The crowd's own placement is passed back unchanged; only the box differs.
  scene_instance_update_trees(crowd, rotation, position);
}
