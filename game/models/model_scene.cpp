// Model instances: the scene's interface routines (transform hook, sphere and ray tests, light
// announcement and lists, attach-point transform), the lazy collision matrices and the light
// refresh of the draw-submit.
#include <atomic>

#include "game/drawable_kinds/lights.h"
#include "game/math/mat4.h"
#include "game/models/model_constants.h"
#include "game/models/model_instance.h"
#include "game/models/model_services.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"

namespace {

// Calls `body(box record address, rotation, position)` for every collision box with its world
// matrix in the Mat3 form; stops when the body returns true.
template <class F>
void each_collision_box(const ModelInstance& m, F body) {
  const uint32_t dp = resource_record(m.definition);
  if (!dp || !m.collision_matrices) return;
  const ModelDefinition& d = guest_ref<ModelDefinition>(dp);
  GuestStackFrame frame;
  // One rotation slot and one position slot serve the whole loop and are rewritten for each box,
  // so the body has to use them before it returns and must not keep their addresses.
  const uint32_t rot = frame.alloc<Mat3>(), pos = frame.alloc<Vec3>();
  for (int32_t k = 0; k < d.second_node_count && k < MODEL_NODE_LIST_MAX; ++k) {
    mat4_to_rotation_position(guest_ref<Mat4>(m.collision_matrices + 64u * static_cast<uint32_t>(k)),
                              guest_ref<Mat3>(rot), guest_ref<Vec3>(pos));
    if (body(guest_addr_of(d.second_node_list[k].node_bounds), rot, pos)) return;
  }
}

}  // namespace

// Only marks the matrices as stale. The rebuild waits for the next sphere or ray test, so ten
// moves between two tests cost one rebuild.
void model_transform_changed(uint32_t model, uint32_t, uint32_t) {
  const uint32_t p = model_resolve(model);
  if (p) std::atomic_ref<uint32_t>(model_at(p).mode_flags).fetch_or(MODEL_COLLISION_STALE);
}

// Rebuilds the world matrix of each collision box if the stale bit is set, otherwise returns at
// once. Both tests call this before they read collision_matrices.
void model_update_collision_matrices(uint32_t model) {
  const uint32_t p = model_resolve(model);
  if (!p) return;
  ModelInstance& m = model_at(p);
  if (!(m.mode_flags & MODEL_COLLISION_STALE)) return;
  const uint32_t dp = resource_record(m.definition);
  if (dp && m.collision_matrices) {
    const ModelDefinition& d = guest_ref<ModelDefinition>(dp);
    // Without a pose array the node count becomes 0, which sends each box down the parentless
    // branch below and keeps pose_addr from being used.
    const int32_t nodes = m.poses ? d.pose_node_count : 0;
    GuestStackFrame frame;
    const uint32_t w = frame.alloc<Mat4>(), t = frame.alloc<Mat4>();
    model_placement_matrix(m, guest_ref<Mat4>(w));
    for (int32_t k = 0; k < d.second_node_count && k < MODEL_NODE_LIST_MAX; ++k) {
      const ModelNode& box = d.second_node_list[k];
      const uint32_t out = m.collision_matrices + 64u * static_cast<uint32_t>(k);
      if (box.parent < 0 || box.parent >= nodes) {
        mat_compose(out, guest_addr_of(box.node_matrix), w);
      } else {
        // Translations sit in the last row, so matrices apply from left to right: box to node,
        // node to model, model to world. Swapping the operands would rotate the box about the
        // wrong origin.
        mat_compose(t, pose_addr(m, box.parent), w);
        mat_compose(out, guest_addr_of(box.node_matrix), t);
      }
    }
  }
  // Clears the one bit atomically because the other bits of the word carry unrelated state that
  // must survive.
  std::atomic_ref<uint32_t>(m.mode_flags).fetch_and(~MODEL_COLLISION_STALE);
}

void model_sphere_test(uint32_t model, uint32_t query, uint32_t) {
  model_update_collision_matrices(model);
  const uint32_t p = model_resolve(model);
  if (!p) return;
  const ModelInstance& m = model_at(p);
  // A positive radius replaces the boxes altogether: the model is tested as one sphere around its
  // position.
  if (m.collision_radius > ZERO_REF()) {
    GuestStackFrame frame;
    // Sixteen bytes: three floats for the centre, then the radius at offset 12.
    const uint32_t sphere = frame.alloc(16);
    guest_ref<Vec3>(sphere) = m.head.position;
    guest_write<float>(sphere + 12, m.collision_radius);
    sphere_sweep_sphere(sphere, model, query, query);
    return;
  }
  each_collision_box(m, [&](uint32_t shape, uint32_t rot, uint32_t pos) {
    oriented_box_sweep_sphere(shape, rot, pos, model, query, query);
    // Returning false keeps the walk going, so the query is swept against each box in turn.
    return false;
  });
}

void model_ray_test(uint32_t model, uint32_t query, uint32_t ray_flags, uint32_t hit) {
  model_update_collision_matrices(model);
  const uint32_t p = model_resolve(model);
  if (!p) return;
  each_collision_box(model_at(p), [&](uint32_t shape, uint32_t rot, uint32_t pos) {
    // A hit ends the walk only under RAY_FIRST_HIT. Without that flag the remaining boxes are
    // tested too, with the same hit record.
    return oriented_box_raycast(shape, rot, pos, model, query, hit) != 0 && (ray_flags & RAY_FIRST_HIT) != 0;
  });
}

// Announced lights are offered to lights_b, while model_light_list hands out lights_a;
// model_refresh_lights is given both lists.
void model_light_touch(uint32_t model, uint32_t, uint32_t, uint32_t light) {
  const uint32_t p = model_resolve(model);
  if (p) light_list_offer(p, guest_addr_of(model_at(p).lights_b), MODEL_LIGHTS, light);
}

// The return value is the capacity of the list, not the number of lights in it. An unresolved
// handle still returns it, with 0 written as the list address.
uint32_t model_light_list(uint32_t model, uint32_t list_out) {
  const uint32_t p = model_resolve(model);
  guest_write<uint32_t>(list_out, p ? guest_addr_of(model_at(p).lights_a) : 0);
  return MODEL_LIGHTS;
}

void model_attach_transform(uint32_t model, int32_t index, uint32_t rotation_out, uint32_t position_out) {
  model_get_node_world(model, index, rotation_out, position_out);
}

void model_refresh_lights(uint32_t model, uint32_t draw_box, uint32_t sphere) {
  const uint32_t p = model_resolve(model);
  if (p) light_lists_refresh(p, guest_addr_of(model_at(p).lights_a), guest_addr_of(model_at(p).lights_b), MODEL_LIGHTS,
                             draw_box, sphere);
}
