// Instance transforms and attachment: world and parent-relative transforms, carrying a parent's
// motion down to its children, attaching, and the frame routine the sweep tests share. Then the
// two walks of the draw tree: the draw walk of a view and the light walk of a light's sphere.
#include "game/scene_objects/render_view_record.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_constants.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_math.h"
#include "game/scene_objects/scene_objects.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {

SceneInstance& head_at(uint32_t head) { return guest_ref<SceneInstance>(head); }

struct Frame {
  Mat3 r;
  Vec3 t;
};

// The frame a child hangs on: the parent's own transform, or the parent's attach point.
Frame parent_frame(uint32_t child, uint32_t parent, uint32_t parent_handle) {
  Frame a;
  if (head_at(child).attach_point == -1) {
    a.r = head_at(parent).rotation;
    a.t = head_at(parent).position;
  } else {
    attach_point_transform(parent_handle, head_at(child).attach_point, a.r, a.t);
  }
  return a;
}

// 1 when `ancestor` is `handle` or lies above it on its parent chain. The walk is bounded by the
// number of instances a tree can hold, so a chain already broken into a cycle still ends.
bool is_self_or_ancestor(uint32_t ancestor, uint32_t handle) {
  uint32_t h = handle;
  for (int32_t steps = 0; h != 0 && steps <= 2 * SCENE_TREE_ENTRIES; ++steps) {
    if (h == ancestor) return true;
    const uint32_t p = scene_instance_resolve(h);
    if (p == 0) return false;
    h = head_at(p).parent;
  }
  return false;
}

}  // namespace

void scene_instance_set_transform(uint32_t handle, const Mat3& rotation, const Vec3& position) {
  const uint32_t p = scene_instance_resolve(handle);
  if (p == 0) return;
  scene_instance_apply_transform(handle, p, rotation, position, 1);
}

void scene_instance_apply_transform(uint32_t handle, uint32_t head, const Mat3& rotation, const Vec3& position,
                                    int32_t derive_relative) {
  // Copies: the transform may be the head's own fields, which step 3 overwrites.
  Mat3 r = rotation;
  Vec3 t = position;
  const InstanceInterface* i = instance_interface(handle);
  if (i && i->transform_hook) {
    GuestStackFrame frame;
    const uint32_t gr = frame.alloc<Mat3>(), gt = frame.alloc<Vec3>();
    if (gr == 0 || gt == 0) return;  // no room to show the hook the transform (logged): nothing moves
    guest_write<Mat3>(gr, r);
    guest_write<Vec3>(gt, t);
    guest_call<uint32_t>(i->transform_hook, guest_conv_cdecl, handle, gr, gt);
    // The hook may change the transform it is given (a terrain keeps the identity placement, an
    // attached shape stays level): what it leaves is what the trees and the head take.
    r = guest_read<Mat3>(gr);
    t = guest_read<Vec3>(gt);
  }
  scene_instance_update_trees(head, r, t);
  head_at(head).rotation = r;
  head_at(head).position = t;
  if (derive_relative && head_at(head).parent) {
    if (const uint32_t parent = scene_instance_resolve(head_at(head).parent))
      scene_instance_derive_relative(head, parent, head_at(head).parent);
  }
  uint32_t child_handle = head_at(head).first_child;
  while (child_handle != 0) {
    const uint32_t child = scene_instance_resolve(child_handle);
    if (child == 0) break;
    scene_instance_derive_world(child, head, handle);
    scene_instance_apply_transform(child_handle, child, head_at(child).rotation, head_at(child).position, 0);
    child_handle = head_at(child).next_sibling;
  }
}

void scene_instance_refresh(uint32_t handle, int32_t reapply, int32_t propagate) {
  const uint32_t p = scene_instance_resolve(handle);
  if (p == 0) return;
  if (reapply) scene_instance_apply_transform(handle, p, head_at(p).rotation, head_at(p).position, 0);
  if (propagate) scene_instance_propagate_flags(handle, p);
}

void attach_point_transform(uint32_t handle, int32_t index, Mat3& rotation, Vec3& position) {
  const uint32_t p = scene_instance_resolve(handle);
  if (p == 0) return;
  const InstanceInterface* i = instance_interface(handle);
  if (index != -1 && i && i->attach_transform) {
    GuestStackFrame frame;
    const uint32_t gr = frame.alloc<Mat3>(), gt = frame.alloc<Vec3>();
    // Without room for the attach point's answer the instance's own placement stands in.
    if (gr && gt) {
      guest_call<uint32_t>(i->attach_transform, guest_conv_cdecl, handle, static_cast<uint32_t>(index), gr, gt);
      rotation = guest_read<Mat3>(gr);
      position = guest_read<Vec3>(gt);
      return;
    }
  }
  rotation = head_at(p).rotation;
  position = head_at(p).position;
}

void scene_instance_derive_relative(uint32_t child, uint32_t parent, uint32_t parent_handle) {
  const Frame a = parent_frame(child, parent, parent_handle);
  SceneInstance& c = head_at(child);
  if (!(c.flags & SCENE_OWN_ROTATION)) c.relative_rotation = scene87::mul_t(a.r, c.rotation);
  if (!(c.flags & SCENE_OWN_POSITION)) c.relative_position = scene87::rotate_t(a.r, scene87::sub(c.position, a.t));
}

void scene_instance_derive_world(uint32_t child, uint32_t parent, uint32_t parent_handle) {
  const Frame a = parent_frame(child, parent, parent_handle);
  SceneInstance& c = head_at(child);
  if (!(c.flags & SCENE_OWN_ROTATION)) c.rotation = scene87::mul(a.r, c.relative_rotation);
  if (!(c.flags & SCENE_OWN_POSITION)) c.position = scene87::transform_point(a.r, c.relative_position, a.t);
}

int32_t scene_instance_attach(uint32_t child, uint32_t parent, int32_t attach_point) {
  const uint32_t c = scene_instance_resolve(child);
  if (c == 0) return 0;
  if (parent != 0 && is_self_or_ancestor(child, parent)) {
    log_line("[SCENE] attach of 0x%08X to 0x%08X refused: the parent is the instance itself or hangs below it",
             child, parent);
    return 0;
  }
  if (const uint32_t old_parent_handle = head_at(c).parent) {
    if (const uint32_t old_parent = scene_instance_resolve(old_parent_handle))
      scene_instance_detach(old_parent, c, child);
    head_at(c).attach_point = -1;
  }
  if (parent == 0) return 1;
  const uint32_t p = scene_instance_resolve(parent);
  if (p == 0) return 0;
  head_at(c).attach_point = attach_point;
  scene_instance_link_child(parent, p, child, c);
  return 1;
}

void scene_instance_link_child(uint32_t parent_handle, uint32_t parent, uint32_t child_handle, uint32_t child) {
  scene_instance_inherit_flags(child_handle, child, head_at(parent).flags);
  scene_instance_derive_relative(child, parent, parent_handle);
  if (const uint32_t first = head_at(parent).first_child) {
    if (const uint32_t f = scene_instance_resolve(first)) head_at(f).prev_sibling = child_handle;
    head_at(child).next_sibling = first;
  }
  head_at(parent).first_child = child_handle;
  head_at(child).parent = parent_handle;
  add_ref_resource(child_handle);
}

void sphere_to_local(BoundSphere& out, const BoundSphere& sphere, const Vec3& origin, const Mat3& rotation) {
  if (sphere.radius < SPHERE_RADIUS_FLOOR) {
    out.radius = -1.0f;
    return;
  }
  const Vec3 c = scene87::rotate_t(rotation, scene87::sub({sphere.x, sphere.y, sphere.z}, origin));
  out = {c.x, c.y, c.z, sphere.radius};
}

// ---------------------------------------------------------------- draw and light walks

void scene_draw_visible(uint32_t view) {
  const uint32_t tree = scene_state().draw_tree;
  if (tree == 0) return;
  const PlaneSet planes = guest_read<RenderView>(view).world_planes;
  drawtree_walk_submit(guest_read<SceneQuadtree>(tree).nodes, view, planes, 0x40);
}

void drawtree_walk_submit(uint32_t node, uint32_t view, const PlaneSet& planes, int32_t mask) {
  const QuadtreeNode n = guest_read<QuadtreeNode>(node);
  if (mask != 0x7F) {
    mask = drawtree_node_clip(planes, n.bounds, mask);
    if (mask == 0) return;
  }
  if (n.first_entry != 0) {
    uint32_t e = n.first_entry;
    do {
      const QuadtreeEntry entry = guest_read<QuadtreeEntry>(e);
      const int32_t entry_mask = mask == 0x7F ? mask : drawtree_node_clip(planes, entry.sphere, mask);
      if (entry_mask != 0) {
        const uint32_t handle = head_at(entry.user).handle;
        const InstanceInterface* i = instance_interface(handle);
        if (i && i->draw_submit)
          guest_call<uint32_t>(i->draw_submit, guest_conv_cdecl, handle, view, entry_mask == 0x7F ? 1u : 0u, e);
      }
      e = entry.next;
    } while (e != n.first_entry);
  }
  if (n.children[0] == 0) return;
  for (uint32_t child : n.children)
    if (guest_read<QuadtreeNode>(child).count != 0) drawtree_walk_submit(child, view, planes, mask);
}

void lightlist_collect(uint32_t light) {
  const uint32_t tree = scene_state().draw_tree;
  const uint32_t record = light_of(light);
  if (tree == 0 || record == 0) return;
  // The light's position and radius are its sphere; a light without the local bit reaches every
  // drawn instance, untested.
  const BoundSphere sphere = guest_read<BoundSphere>(record + offsetof(Light, position));
  const int32_t inside = (guest_ref<Light>(record).kind & LIGHT_KIND_LOCAL) ? 0 : 1;
  drawtree_sphere_walk(guest_read<SceneQuadtree>(tree).nodes, sphere, light, inside);
}

void drawtree_sphere_walk(uint32_t node, const BoundSphere& sphere, uint32_t light, int32_t inside) {
  const QuadtreeNode n = guest_read<QuadtreeNode>(node);
  if (!inside) {
    const int32_t r = spheres_overlap(sphere, n.bounds);
    if (r == 0) return;
    if (r == 2) inside = 1;
  }
  if (n.first_entry != 0) {
    GuestStackFrame frame;
    const uint32_t guest_sphere = frame.alloc<BoundSphere>();
    // Without room for the sphere the handlers cannot be told it: the walk stops here (the frame
    // allocation says why) rather than write it at guest 0.
    if (guest_sphere == 0) return;
    guest_write<BoundSphere>(guest_sphere, sphere);
    uint32_t e = n.first_entry;
    do {
      const QuadtreeEntry entry = guest_read<QuadtreeEntry>(e);
      const SceneInstance& p = head_at(entry.user);
      const InstanceInterface* i = instance_interface(p.handle);
      if (!(p.flags & SCENE_NO_LIGHTS) && i && i->light_touch) {
        const int32_t r = inside ? 2 : spheres_overlap(sphere, entry.sphere);
        if (r != 0)
          guest_call<uint32_t>(i->light_touch, guest_conv_cdecl, p.handle, r == 2 ? 1u : 0u, guest_sphere, light);
      }
      e = entry.next;
    } while (e != n.first_entry);
  }
  if (n.children[0] == 0) return;
  for (uint32_t child : n.children)
    if (guest_read<QuadtreeNode>(child).count != 0) drawtree_sphere_walk(child, sphere, light, inside);
}
