// Mesh instance accessors, lights and collision tests
#include <atomic>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/lights.h"
#include "game/drawable_kinds/meshes.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/mat4.h"
#include "game/models/model_instance.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

namespace {

MeshInstance& mesh_at(uint32_t instance) { return guest_ref<MeshInstance>(instance); }

// The instance of a handle that other game code hands in: the accessors write mesh-instance
// fields, so a handle of another type (whose payload has another layout) is refused.
uint32_t instance_of(uint32_t handle) {
  return (handle >> 16) == MESH_INSTANCE_TYPE ? resource_record(handle) : 0;
}

// The instance of a handle the scene walks hand in, with its mesh; null without either.
const MeshInstance* with_mesh(uint32_t handle, const MeshResource*& mesh) {
  const uint32_t instance = resource_record(handle);
  const uint32_t mp = instance && mesh_at(instance).mesh ? resource_record(mesh_at(instance).mesh) : 0;
  mesh = mp ? &guest_ref<MeshResource>(mp) : nullptr;
  return mp ? &mesh_at(instance) : nullptr;
}

// Runs `test` (rotation, position, shape) for each collision piece of the mesh, the piece's box
// placed by its local matrix composed with the instance's placement; stops when it returns true.
template <class F>
int32_t each_piece(const MeshInstance& m, const MeshResource& mesh, F test) {
  GuestStackFrame frame;
  const uint32_t placed = frame.alloc<Mat4>(), composed = frame.alloc<Mat4>();
  const uint32_t rotation = frame.alloc<Mat3>(), position = frame.alloc<Vec3>();
  mat4_from_mat3_pos(placed, guest_addr_of(m.head.rotation), guest_addr_of(m.head.position));
  int32_t result = 0;
  for (int32_t k = 0; k < mesh.node_count && mesh.nodes != 0; ++k) {
    const uint32_t node = mesh.nodes + static_cast<uint32_t>(k) * sizeof(ModelNode);
    mat_compose(composed, node + offsetof(ModelNode, node_matrix), placed);
    mat4_to_rotation_position(guest_ref<Mat4>(composed), guest_ref<Mat3>(rotation), guest_ref<Vec3>(position));
    result = test(rotation, position, node + offsetof(ModelNode, node_bounds));
    if (result < 0) return 1;
  }
  return result;
}

}  // namespace

// ---------------------------------------------------------------- accessors

void mesh_instance_restart_part_animation(uint32_t handle, int32_t i) {
  const uint32_t instance = instance_of(handle);
  if (instance == 0 || i < 0 || i >= mesh_at(instance).part_count) return;
  MaterialRef& ref = mesh_at(instance).parts[i];
  ref.anim_start = static_cast<uint32_t>(game_clock_ms());
  ref.flags &= ~0x2u;
  ref.frame_select = 0;
}

void mesh_instance_set_anim_start(uint32_t handle, uint32_t time_ms) {
  if (const uint32_t instance = instance_of(handle)) mesh_at(instance).anim_start = time_ms;
}

void mesh_instance_set_anim_mode(uint32_t handle, uint32_t mode) {
  if (const uint32_t instance = instance_of(handle)) mesh_at(instance).anim_mode = mode;
}

void mesh_instance_set_anim_frames(uint32_t handle, int32_t a, int32_t b, float blend) {
  const uint32_t instance = instance_of(handle);
  if (instance == 0) return;
  mesh_at(instance).anim_frame_a = a;
  mesh_at(instance).anim_frame_b = b;
  mesh_at(instance).anim_blend = blend;
}

void mesh_instance_start_fade(uint32_t handle, uint32_t duration_ms) {
  const uint32_t instance = instance_of(handle);
  if (instance == 0) return;
  std::atomic_ref<uint32_t>(mesh_at(instance).flags).fetch_or(MESH_FADING);
  mesh_at(instance).fade_start = static_cast<uint32_t>(game_clock_ms());
  mesh_at(instance).fade_duration = duration_ms;
}

void mesh_instance_stop_fade(uint32_t handle) {
  if (const uint32_t instance = instance_of(handle))
    std::atomic_ref<uint32_t>(mesh_at(instance).flags).fetch_and(~MESH_FADING);
}

// ---------------------------------------------------------------- lights

uint32_t mesh_instance_first_light_list(uint32_t handle, uint32_t out) {
  const uint32_t instance = resource_record(handle);
  guest_write<uint32_t>(out, instance ? instance + offsetof(MeshInstance, first_lights) : 0);
  return instance ? MESH_LIGHTS : 0;
}

uint32_t mesh_instance_second_light_list(uint32_t handle, uint32_t out) {
  const uint32_t instance = resource_record(handle);
  guest_write<uint32_t>(out, instance ? instance + offsetof(MeshInstance, second_lights) : 0);
  return instance ? MESH_LIGHTS : 0;
}

void mesh_instance_add_light(uint32_t handle, uint32_t, uint32_t, uint32_t light) {
  const uint32_t instance = resource_record(handle);
  if (instance != 0) light_list_offer(instance, instance + offsetof(MeshInstance, second_lights), MESH_LIGHTS, light);
}

void mesh_instance_refresh_lights(uint32_t instance, uint32_t local_box, uint32_t sphere) {
  light_lists_refresh(instance, instance + offsetof(MeshInstance, first_lights),
                      instance + offsetof(MeshInstance, second_lights), MESH_LIGHTS, local_box, sphere);
}

// ---------------------------------------------------------------- collision

int32_t mesh_instance_ray_test(uint32_t handle, uint32_t ray, uint32_t flags, uint32_t hit) {
  const MeshResource* mesh = nullptr;
  const MeshInstance* found = with_mesh(handle, mesh);
  if (found == nullptr) return 0;
  const MeshInstance& m = *found;
  if (mesh->triangle_count > 0) {
    collision_triangles_raycast(mesh->triangle_count, mesh->triangles, guest_addr_of(m.head.rotation),
                                guest_addr_of(m.head.position), handle, ray, flags, hit);
    return 0;  // the walk reads the hit record
  }
  return each_piece(m, *mesh, [&](uint32_t rotation, uint32_t position, uint32_t shape) {
    const int32_t r = oriented_box_raycast(shape, rotation, position, handle, ray, hit);
    return r != 0 && (flags & RAY_FIRST_HIT) ? -1 : r;
  });
}

int32_t mesh_instance_sphere_test(uint32_t handle, uint32_t query) {
  const MeshResource* mesh = nullptr;
  const MeshInstance* found = with_mesh(handle, mesh);
  if (found == nullptr) return 0;
  const MeshInstance& m = *found;
  if (mesh->triangle_count > 0) {
    triangles_sweep_sphere(mesh->triangle_count, mesh->triangles, guest_addr_of(m.head.rotation),
                           guest_addr_of(m.head.position), handle, query, query);
    return 0;
  }
  each_piece(m, *mesh, [&](uint32_t rotation, uint32_t position, uint32_t shape) {
    oriented_box_sweep_sphere(shape, rotation, position, handle, query, query);
    return 0;
  });
  return 0;
}
