// The scene-object module and the instance head: routine records per resource type, the draw and
// query trees, tree membership, flags and their inheritance, light lists, and detaching.
#include <cstring>

#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_constants.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_math.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {

// Keeps each scene instance's head in step with the draw tree, the query tree, its light lists and
// its parent and child links. Handles are resolved to heads through a per-type table of guest
// routines, so a type must be registered before its handles resolve. Changes of box or transform
// refresh the tree entries, while changes of flags add or remove entries, gather or release lights
// and then pass down to the children. A head owns at most one entry in each tree, with 0 meaning
// it is not in that tree. Trees are replaced only after new ones exist and the entries have moved
// across.
SceneInstance& head_at(uint32_t head) { return guest_ref<SceneInstance>(head); }

constexpr Mat3 IDENTITY = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};

// Which of the two trees an entry refresh works on: the box, the tree and the head's entry field.
struct TreeSide {
  Box SceneInstance::*box;
  uint32_t SceneState::*tree;
  uint32_t SceneInstance::*entry;
};
// The member pointers let one refresh, one removal and one move routine serve both trees; box,
// tree and entry field must belong to the same side.
constexpr TreeSide DRAW_SIDE = {&SceneInstance::draw_box, &SceneState::draw_tree, &SceneInstance::draw_entry};
constexpr TreeSide QUERY_SIDE = {&SceneInstance::query_box, &SceneState::query_tree, &SceneInstance::query_entry};

void entry_refresh(const TreeSide& side, uint32_t head, const Mat3& rotation, const Vec3& position) {
  SceneInstance& p = head_at(head);
  // An empty box yields -1, which takes the instance out of the tree or keeps it out.
  const float radius = tree_radius(p.*side.box);
  Vec3 c;
  box_center(p.*side.box, c);
  // The tree stores world-space spheres, so the box's local centre goes through the instance's
  // transform first. The radius needs no such step, as a rotation leaves the half diagonal
  // unchanged.
  const Vec3 centre = scene87::transform_point(rotation, c, position);
  const uint32_t tree = scene_state().*side.tree;
  if (p.*side.entry != 0) {
    quadtree_update_sphere(tree, p.*side.entry, centre, radius);
    // This test must agree with the floor at which quadtree_update_sphere frees an entry;
    // otherwise the head would keep an address that may soon belong to another object.
    if (radius < TREE_MIN_RADIUS) p.*side.entry = 0;  // the tree has freed it
  } else if (radius >= TREE_MIN_RADIUS) {
    // A full tree returns 0, so the instance stays out and the next refresh tries again.
    p.*side.entry = quadtree_insert(tree, centre, radius, head);
  }
}

void remove_entry(const TreeSide& side, uint32_t head) {
  SceneInstance& p = head_at(head);
  if (p.*side.entry == 0) return;
  // The tree needs the entry's address, so the field is cleared only afterwards. Clearing it makes
  // a second call do nothing.
  quadtree_remove(scene_state().*side.tree, p.*side.entry);
  p.*side.entry = 0;
}

// Moves every entry of the old tree into the new one, centred on the instance's position.
void move_entries(const TreeSide& side, uint32_t old_tree, uint32_t new_tree, uint32_t node) {
  const QuadtreeNode n = guest_read<QuadtreeNode>(node);
  if (n.first_entry != 0) {
    uint32_t e = n.first_entry;
    do {
      // The entry is read as a copy and the old list is left intact, since the old tree is
      // destroyed whole afterwards.
      const QuadtreeEntry entry = guest_read<QuadtreeEntry>(e);
      SceneInstance& p = head_at(entry.user);
      // Overwrites the head's entry field with the new tree's entry, or with 0 if the insertion
      // fails.
      p.*side.entry = quadtree_insert(new_tree, p.position, tree_radius(p.*side.box), entry.user);
      e = entry.next;
    } while (e != n.first_entry);
  }
  // Nodes have either four children or none, so testing the first is enough.
  if (n.children[0] == 0) return;
  for (uint32_t child : n.children)
    if (guest_read<QuadtreeNode>(child).count != 0) move_entries(side, old_tree, new_tree, child);
}

// Calls a light-list slot of the handle's type: the capacity and the list's guest address.
struct LightList {
  int32_t capacity = 0;
  uint32_t list = 0;
};
LightList light_list(uint32_t slot, uint32_t handle) {
  // A type without this list gives capacity 0, which callers treat as nothing to fill or release.
  if (slot == 0) return {};
  GuestStackFrame frame;
  const uint32_t out = frame.alloc(4);
  // Without the word the slot writes its list's address into, there is no list to offer lights
  // (the allocator has logged the refusal); the slot is not called with guest 0.
  if (out == 0) return {};
  // The call fills the word at out, so the list address is read in a later statement.
  const int32_t capacity = static_cast<int32_t>(guest_call<uint32_t>(slot, guest_conv_cdecl, handle, out));
  return {capacity, guest_read<uint32_t>(out)};
}

}  // namespace

// ---------------------------------------------------------------- module

void init_scene_objects() {
  SceneState& s = scene_state();
  // Clears every interface record, so types have to be registered after this runs.
  std::memset(s.table, 0, sizeof(s.table));
  GuestStackFrame frame;
  const uint32_t square = frame.alloc<BoundSphere>();
  // The square is only needed while the trees are built, so a temporary guest stack frame is
  // enough for it.
  if (square == 0) return;  // no room for the trees' square (logged): no new trees are made
  guest_write<BoundSphere>(square, {0.0f, 0.0f, 0.0f, SCENE_TREE_EXTENT});
  s.draw_tree = quadtree_create(DRAW_TREE_DEPTH, square, SCENE_TREE_ENTRIES);
  s.query_tree = quadtree_create(QUERY_TREE_DEPTH, square, SCENE_TREE_ENTRIES);
}

void shutdown_scene_objects() {
  SceneState& s = scene_state();
  // Instances still in a tree must be released before this, because removing an entry touches the
  // node and entry arrays freed here. A tree address of 0 is accepted.
  quadtree_destroy(s.draw_tree);
  quadtree_destroy(s.query_tree);
  s.draw_tree = s.query_tree = 0;
}

void register_instance_interface(int32_t type, const InstanceInterface& record) {
  if (type < 0 || type >= static_cast<int32_t>(INSTANCE_INTERFACE_TYPES)) {
    log_line("[SCENE] register_instance_interface: type %d is outside the table of %u; ignored", type,
             INSTANCE_INTERFACE_TYPES);
    return;
  }
  // The record is copied whole and replaces an earlier one for the same type.
  scene_state().table[type] = record;
}

const InstanceInterface* instance_interface(uint32_t handle) {
  // The type is the upper 16 bits of the handle: 0x00030005 has type 3. A type in range but never
  // registered returns a zeroed record, so callers must check the slot they want as well as the
  // pointer.
  const uint32_t type = handle >> 16;
  if (type < INSTANCE_INTERFACE_TYPES) return &scene_state().table[type];
  if (rate_first_then_pow2(scene_bad_type_log(), 4))
    log_line("[SCENE] handle 0x%08X names type %u, outside the table of %u; no instance", handle, type,
             INSTANCE_INTERFACE_TYPES);
  return nullptr;
}

// Returns the guest address of the instance's head, or 0 for a type out of range or without a
// resolver. The setters and getters below then do nothing or return 0.
uint32_t scene_instance_resolve(uint32_t handle) {
  const InstanceInterface* i = instance_interface(handle);
  if (!i || i->resolver == 0) return 0;
  return guest_call<uint32_t>(i->resolver, guest_conv_cdecl, handle);
}

void scene_trees_rebuild(float extent, int32_t draw_depth, int32_t query_depth) {
  SceneState& s = scene_state();
  GuestStackFrame frame;
  const uint32_t square = frame.alloc<BoundSphere>();
  if (square == 0) return;  // no room for the trees' square (logged): the old trees stay
  guest_write<BoundSphere>(square, {0.0f, 0.0f, 0.0f, extent});
  const uint32_t draw = quadtree_create(static_cast<uint32_t>(draw_depth), square, SCENE_TREE_ENTRIES);
  const uint32_t query = quadtree_create(static_cast<uint32_t>(query_depth), square, SCENE_TREE_ENTRIES);
  // Both trees are needed before either old one is given up. If just one was made, it is destroyed
  // again; destroying tree 0 does nothing.
  if (draw == 0 || query == 0) {
    // Keep the old trees: the instances stay placed in them.
    log_line("[SCENE] scene_trees_rebuild: new trees could not be made; the old ones stay");
    quadtree_destroy(draw);
    quadtree_destroy(query);
    return;
  }
  // The moves read the old nodes and entries, so both finish before the old trees are freed. The
  // new trees have the same entry capacity that init_scene_objects uses.
  if (s.draw_tree) move_entries(DRAW_SIDE, s.draw_tree, draw, guest_read<SceneQuadtree>(s.draw_tree).nodes);
  if (s.query_tree) move_entries(QUERY_SIDE, s.query_tree, query, guest_read<SceneQuadtree>(s.query_tree).nodes);
  quadtree_destroy(s.draw_tree);
  quadtree_destroy(s.query_tree);
  s.draw_tree = draw;
  s.query_tree = query;
}

// ---------------------------------------------------------------- head

float tree_radius(const Box& b) {
  // A box counts as empty only when min exceeds max on all three axes, so a flat or single-point
  // box still gets a radius of 0 or more.
  if (b.min[0] > b.max[0] && b.min[1] > b.max[1] && b.min[2] > b.max[2]) return -1.0f;
  const Vec3 d = scene87::sub({b.max[0], b.max[1], b.max[2]}, {b.min[0], b.min[1], b.min[2]});
  // Half the diagonal reaches every corner from the centre. A box from (0, 0, 0) to (2, 4, 4) has
  // a diagonal of 6 and so a radius of 3.
  return (F87(TREE_RADIUS_FACTOR) * sqrt87(scene87::dot(d, d))).to_float();
}

void scene_instance_init(uint32_t handle, uint32_t head, uint32_t flags) {
  SceneInstance& p = head_at(head);
  // Zero is right for the links, tree entries and position; the fields set below are those whose
  // neutral value is something else.
  std::memset(&p, 0, sizeof(SceneInstance));
  p.rotation = p.relative_rotation = IDENTITY;
  // Empty boxes keep the instance out of both trees until a real box is set. The flags are stored
  // without running the change handler, so no entry is made here.
  p.draw_box = p.query_box = EMPTY_BOX;
  p.flags = flags;
  p.handle = handle;
  p.attach_point = -1;
}

void scene_instance_copy(uint32_t handle, uint32_t source) {
  const uint32_t head = scene_instance_resolve(handle);
  if (head == 0) return;
  SceneInstance copy = guest_read<SceneInstance>(source);
  copy.user_word = 0;
  // A tree entry belongs to one head. Sharing the source's entry would let either instance move or
  // free it under the other.
  copy.draw_entry = copy.query_entry = 0;
  copy.handle = handle;
  // The copy starts without parent, siblings or children, because no neighbour's links point at
  // it. The target must itself be unlinked and out of the trees, as the write below replaces its
  // links and entries without releasing them.
  copy.parent = copy.first_child = copy.next_sibling = copy.prev_sibling = 0;
  copy.attach_point = -1;
  guest_write<SceneInstance>(head, copy);
}

void scene_instance_release(uint32_t handle, uint32_t head) {
  // The handle must still resolve while this runs, since giving back the lights looks the head up
  // again.
  remove_entry(DRAW_SIDE, head);
  remove_entry(QUERY_SIDE, head);
  // The light lists hold a reference of each light: give them back with the instance.
  scene_instance_release_lights(handle);
  // Leaving the parent's list repairs the neighbours' links, which would otherwise still name this
  // instance.
  if (const uint32_t parent_handle = head_at(head).parent) {
    if (const uint32_t parent = scene_instance_resolve(parent_handle)) scene_instance_detach(parent, head, handle);
  }
  if (head_at(head).first_child) scene_instance_detach_children(head);
}

uint32_t scene_instance_get_flags(uint32_t handle) {
  const uint32_t p = scene_instance_resolve(handle);
  return p ? head_at(p).flags : 0;
}

void scene_instance_set_flags(uint32_t handle, uint32_t flags) {
  const uint32_t p = scene_instance_resolve(handle);
  if (p == 0) return;
  const uint32_t old = head_at(p).flags;
  if (flags == old) return;
  // The new flags are stored before the handler runs, because gathering lights and passing flags
  // to children both read them from the head.
  head_at(p).flags = flags;
  scene_instance_flags_changed(p, handle, flags, old);
}

void instance_modify_flags(uint32_t handle, uint32_t set, uint32_t clear) {
  // Clearing is applied last, so a bit in both masks ends up clear. Flags 0x5 with set 0x2 and
  // clear 0x1 give 0x6.
  scene_instance_set_flags(handle, (scene_instance_get_flags(handle) | set) & ~clear);
}

void scene_instance_set_category_mask(uint32_t handle, uint32_t mask) {
  if (const uint32_t p = scene_instance_resolve(handle)) head_at(p).category_mask = mask;
}
void scene_instance_set_user_word(uint32_t handle, uint32_t value) {
  if (const uint32_t p = scene_instance_resolve(handle)) head_at(p).user_word = value;
}
uint32_t scene_instance_get_user_word(uint32_t handle) {
  const uint32_t p = scene_instance_resolve(handle);
  return p ? head_at(p).user_word : 0;
}
void scene_instance_get_draw_box(uint32_t handle, Box& out) {
  // For a handle that does not resolve, out keeps its old contents, so the caller should
  // initialise it.
  if (const uint32_t p = scene_instance_resolve(handle)) out = head_at(p).draw_box;
}
void scene_instance_set_query_box(uint32_t handle, const Box& box) {
  const uint32_t p = scene_instance_resolve(handle);
  if (p == 0) return;
  // The box is stored first because the refresh reads it from the head. With SCENE_NOT_QUERIED set
  // it is merely stored, and takes effect when that flag is cleared.
  head_at(p).query_box = box;
  const SceneInstance& h = head_at(p);
  scene_instance_update_trees(p, h.rotation, h.position);
}
void scene_instance_get_query_box(uint32_t handle, Box& out) {
  if (const uint32_t p = scene_instance_resolve(handle)) out = head_at(p).query_box;
}
void scene_instance_get_transform(uint32_t handle, Mat3& rotation, Vec3& position) {
  if (const uint32_t p = scene_instance_resolve(handle)) {
    rotation = head_at(p).rotation;
    position = head_at(p).position;
  }
}

// Places the entries by the given transform but does not store it in the head; a later refresh
// made by a flag change uses the head's own.
void scene_instance_update_trees(uint32_t head, const Mat3& rotation, const Vec3& position) {
  // Copies: the transform may be the head's own, which a refresh does not change.
  const Mat3 r = rotation;
  const Vec3 t = position;
  // An instance hidden from a tree is skipped, or the refresh would insert it again.
  if (!(head_at(head).flags & SCENE_NOT_DRAWN)) drawtree_entry_refresh(head, r, t);
  if (!(head_at(head).flags & SCENE_NOT_QUERIED)) querytree_entry_refresh(head, r, t);
}

void drawtree_entry_refresh(uint32_t head, const Mat3& rotation, const Vec3& position) {
  entry_refresh(DRAW_SIDE, head, rotation, position);
}
void querytree_entry_refresh(uint32_t head, const Mat3& rotation, const Vec3& position) {
  entry_refresh(QUERY_SIDE, head, rotation, position);
}

// Acts on transitions only, comparing each bit in the old and new flags. The head must already
// hold new_flags.
void scene_instance_flags_changed(uint32_t head, uint32_t handle, uint32_t new_flags, uint32_t old_flags) {
  const Mat3 r = head_at(head).rotation;
  const Vec3 t = head_at(head).position;
  if ((old_flags & SCENE_NOT_DRAWN) && !(new_flags & SCENE_NOT_DRAWN)) {
    // The draw entry has to exist before lights are gathered, since scene_instance_gather_lights
    // gives up without one.
    drawtree_entry_refresh(head, r, t);
    scene_instance_gather_lights(handle);
  } else if (!(old_flags & SCENE_NOT_DRAWN) && (new_flags & SCENE_NOT_DRAWN)) {
    remove_entry(DRAW_SIDE, head);
    scene_instance_release_lights(handle);
  }
  if ((old_flags & SCENE_NOT_QUERIED) && !(new_flags & SCENE_NOT_QUERIED)) querytree_entry_refresh(head, r, t);
  else if (!(old_flags & SCENE_NOT_QUERIED) && (new_flags & SCENE_NOT_QUERIED)) remove_entry(QUERY_SIDE, head);
  // Runs even if neither tree bit changed, because children may inherit other bits.
  scene_instance_propagate_flags(handle, head);
}

void scene_instance_propagate_flags(uint32_t handle, uint32_t head) {
  (void)handle;
  uint32_t child_handle = head_at(head).first_child;
  while (child_handle != 0) {
    const uint32_t child = scene_instance_resolve(child_handle);
    // The link to the next sibling is in the child's head, so a child that does not resolve ends
    // the walk.
    if (child == 0) break;
    // This leads back here through scene_instance_flags_changed for the child's own children, so
    // the whole subtree is visited depth first.
    scene_instance_inherit_flags(child_handle, child, head_at(head).flags);
    child_handle = head_at(child).next_sibling;
  }
}

void scene_instance_inherit_flags(uint32_t child_handle, uint32_t child, uint32_t parent_flags) {
  const uint32_t old = head_at(child).flags;
  // Bits outside SCENE_OWN_MASK come from the parent, and those inside it stay the child's.
  uint32_t next = (parent_flags & ~SCENE_OWN_MASK) | (old & SCENE_OWN_MASK);
  const auto keep = [&](uint32_t own, uint32_t bit) {
    // An own bit pins the matching state bit to the child's old value. A child with
    // SCENE_OWN_DRAWN that is being drawn stays drawn when its parent gains SCENE_NOT_DRAWN.
    if (old & own) next = (next & ~bit) | (old & bit);
  };
  keep(SCENE_OWN_QUERIED, SCENE_NOT_QUERIED);
  keep(SCENE_OWN_DRAWN, SCENE_NOT_DRAWN);
  keep(SCENE_OWN_LIGHTS, SCENE_NO_LIGHTS);
  head_at(child).flags = next;
  // Called even when nothing changed, unlike in scene_instance_set_flags, so deeper levels are
  // still brought up to date.
  scene_instance_flags_changed(child, child_handle, next, old);
}

void scene_instance_gather_lights(uint32_t handle) {
  const uint32_t p = scene_instance_resolve(handle);
  if (p == 0 || (head_at(p).flags & SCENE_NO_LIGHTS)) return;
  // Not null here: the handle resolved above, which needs a record for its type.
  const InstanceInterface* i = instance_interface(handle);
  const LightList a = light_list(i->light_list_a, handle);
  const LightList b = light_list(i->light_list_b, handle);
  if (a.capacity == 0 && b.capacity == 0) return;
  const uint32_t entry = head_at(p).draw_entry;
  if (entry == 0) return;
  // The count returned is the number of lights that stay, taken as filling the front of the list.
  const int32_t kept_a = light_filter_list(a.capacity, a.list, entry);
  const int32_t kept_b = light_filter_list(b.capacity, b.list, entry);
  GuestStackFrame frame;
  const uint32_t outs = frame.alloc(8);
  // The query gets only the room after the kept lights. With capacity 4 and one kept, it is
  // offered 3 places starting 4 bytes into the list, along with the kept ones and their count.
  light_query_box(p + offsetof(SceneInstance, rotation), p + offsetof(SceneInstance, position),
                  p + offsetof(SceneInstance, draw_box), entry, a.capacity - kept_a, a.list + 4u * kept_a,
                  b.capacity - kept_b, b.list + 4u * kept_b, kept_a, a.list, kept_b, b.list, 1, outs,
                  outs ? outs + 4 : 0);
}

void scene_instance_release_lights(uint32_t handle) {
  const uint32_t p = scene_instance_resolve(handle);
  if (p == 0 || (head_at(p).flags & SCENE_NO_LIGHTS)) return;
  const InstanceInterface* i = instance_interface(handle);
  for (uint32_t slot : {i->light_list_a, i->light_list_b}) {
    const LightList l = light_list(slot, handle);
    for (int32_t k = 0; k < l.capacity; ++k) {
      const uint32_t place = l.list + 4u * static_cast<uint32_t>(k);
      const uint32_t light = guest_read<uint32_t>(place);
      if (light) release_resource(light);
      // Emptying the place after the release means a second call cannot give the same reference
      // back twice.
      guest_write<uint32_t>(place, 0);
    }
  }
}

void scene_instance_detach(uint32_t parent, uint32_t child, uint32_t child_handle) {
  SceneInstance& c = head_at(child);
  // The child must really be in this parent's list. If it is the first, the list now starts at its
  // next sibling, which may be 0.
  if (head_at(parent).first_child == child_handle) head_at(parent).first_child = c.next_sibling;
  if (c.next_sibling) {
    if (const uint32_t n = scene_instance_resolve(c.next_sibling)) head_at(n).prev_sibling = c.prev_sibling;
  }
  if (c.prev_sibling) {
    if (const uint32_t pv = scene_instance_resolve(c.prev_sibling)) head_at(pv).next_sibling = c.next_sibling;
  }
  // The child's own links are cleared only after both neighbours have been joined using them.
  c.next_sibling = c.prev_sibling = c.parent = 0;
  c.attach_point = -1;
  // Gives back one reference of the child, after the last access to its head.
  release_resource(child_handle);
}

void scene_instance_detach_children(uint32_t head) {
  uint32_t child_handle = head_at(head).first_child;
  while (child_handle != 0) {
    const uint32_t child = scene_instance_resolve(child_handle);
    if (child == 0) break;
    // The next link is saved first, as it is cleared and the child released before the loop moves
    // on.
    const uint32_t next = head_at(child).next_sibling;
    SceneInstance& c = head_at(child);
    // Siblings need no relinking because the whole list is being taken apart. The children keep
    // the flags they inherited.
    c.parent = c.next_sibling = c.prev_sibling = 0;
    c.attach_point = -1;
    release_resource(child_handle);
    child_handle = next;
  }
  head_at(head).first_child = 0;
}
