// Attached shape type and spawning
#include <cmath>
#include <cstring>

#include "game/drawable_kinds/attached_shapes.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/render_front_end/sky.h"
#include "game/resources/resource_routines.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/terrain_routines.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Carries a shape from its slot to its release. Creation makes a bare scene instance, set-up gives
// it terrain and range, and each call of the transform hook then refits its box from those two, so
// set-up has to come before placement. Spawning runs these steps in order, hands the shape over to
// its parent and fills in the projector that the drawing code reads. The triangle-list routine at
// the end is separate and shares no state with shapes.
AttachedShape& shape_at(uint32_t shape) { return guest_ref<AttachedShape>(shape); }

// Maps the projector's clip space to texture space: u and v in 0..1, v growing downwards.
constexpr Mat4 SHAPE_TEXTURE_BIAS = {{{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}}};

// The box is local to the shape, so its position is not added.
void set_cube_box(AttachedShape& s, float r) { s.head.draw_box = Box{{-r, -r, -r}, {r, r, r}}; }

// Copies the bit pattern instead of converting the integer's value; memcpy avoids the aliasing
// trouble of a pointer cast.
float bits_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

void register_ssh_type() {
  register_type_from({SSH_TYPE, 0, "ssh", 0, 0, TYPE_INSTANCED, ssh_create_routine_word(), ssh_destroy_routine_word(),
                      guest_addr::return_third_arg_callback, guest_addr::return_one_callback, 0, 0,
                      guest_addr::return_zero_callback, 0, ssh_memory_size_routine_word(), SSH_SLOTS});
  register_interface(SSH_TYPE, {{SLOT_TRANSFORM_HOOK, ssh_transform_hook_routine_word()},
                                {SLOT_DRAW_SUBMIT, ssh_draw_submit_routine_word()},
                                {SLOT_RESOLVER, default_instance_resolver_routine_word()}});
}

uint32_t ssh_create(uint32_t handle) {
  // Zeroed memory matters: range, parent, flag and the projector fields have no other initial
  // value here until set-up and spawning write them.
  const uint32_t shape = crt_calloc(1, sizeof(AttachedShape));
  if (shape == 0) return 0;  // the resource system logs the failed create and keeps no slot
  scene_instance_init(handle, shape, SSH_SCENE_FLAGS);
  shape_at(shape).size = 0.0f;
  shape_at(shape).terrain = 0;
  return shape;
}

void ssh_destroy(uint32_t handle, uint32_t shape) {
  if (shape == 0) return;
  // The record is freed last because both releases before it still use it.
  release_resource(shape_at(shape).terrain);
  scene_instance_release(handle, shape);
  crt_free(shape);
}

uint32_t ssh_memory_size(uint32_t, uint32_t, uint32_t) { return sizeof(AttachedShape); }

void ssh_setup(uint32_t handle, uint32_t terrain, float size, float range) {
  const uint32_t shape = resource_record(handle);
  if (shape == 0) return;
  AttachedShape& s = shape_at(shape);
  s.size = size;
  if (s.terrain) release_resource(s.terrain);
  s.terrain = terrain;
  add_ref_resource(terrain);
  s.range = range;
  // Has no height yet; the transform hook replaces it with a cube or the empty box.
  s.head.draw_box = Box{{-size, 0.0f, -size}, {size, 0.0f, size}};
  const Mat3 rotation = s.head.rotation;
  const Vec3 position = s.head.position;
  // The pose is passed back unchanged; the call is needed because the box has changed.
  scene_instance_update_trees(shape, rotation, position);
}

void ssh_transform_hook(uint32_t handle, uint32_t rotation, uint32_t position) {
  const uint32_t shape = resource_record(handle);
  if (shape == 0) return;
  const Vec3 p = guest_read<Vec3>(position);
  const float h = terrain_height_at(shape_at(shape).terrain, p);
  AttachedShape& s = shape_at(shape);
  s.height_above = (F87(p.y) - F87(h)).to_float();
  // Not greater counts as within: a NaN on either side keeps the shape level and boxed.
  if (!(s.height_above > s.range)) {
    // Overwrites the caller's matrix in place, which is how a tilted parent fails to tilt the
    // shape.
    mat3_identity(rotation);
    s.lift = (F87(s.height_above) * F87(SHAPE_LIFT_SCALE())).to_float();
    // The lift is added to the half extent. If the lift scale were 0.5, size 2 at height 3 would
    // give lift 1.5 and a cube from -3.5 to 3.5.
    set_cube_box(s, (F87(s.size) + F87(s.lift)).to_float());
  } else {
    s.head.draw_box = EMPTY_BOX;
  }
}

uint32_t ssh_spawn_attached(uint32_t terrain, uint32_t parent, float size, float range, uint32_t position, float angle,
                            float distance) {
  if (terrain == 0) return 0;
  const uint32_t h = alloc_resource_slot(SSH_TYPE);
  if (h == 0) return 0;
  // Must precede the placement below, since the transform hook reads the terrain and range stored
  // here.
  ssh_setup(h, terrain, size, range);
  scene_instance_set_transform(h, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, guest_read<Vec3>(position));
  scene_instance_attach(h, parent, -1);
  // Drops the reference from the allocation, after attaching so that the parent's link can keep
  // the shape alive. The handle returned at the end therefore carries no reference for the caller
  // to release.
  release_resource(h);
  const uint32_t shape = resource_record(h);
  if (shape == 0) return 0;  // the parent did not take the shape: its last reference went
  AttachedShape& s = shape_at(shape);
  s.parent = parent;
  s.flag = 1;
  // The scaled angle is half the field angle, in radians. At 45 degrees the tangent is 1 and f is
  // 1; a tangent of 0.5 gives f 2, a narrower field.
  const float t = static_cast<float>(std::tan(static_cast<double>((F87(angle) * F87(SHAPE_ANGLE_SCALE())).to_float())));
  const float f = (F87(SHAPE_UNIT()) / F87(t)).to_float();
  // The two patterns differ in the sign bit alone, so depth after the divide is near_a x (z - 1) /
  // z, which is 0 at z = 1.
  const float near_a = bits_float(0x3F800347u), near_b = bits_float(0xBF800347u);
  s.projection = Mat4{{{f, 0, 0, 0}, {0, f, 0, 0}, {0, 0, near_a, 1}, {0, 0, near_b, 0}}};
  GuestStackFrame frame;
  const uint32_t bias = frame.alloc<Mat4>(), dir = frame.alloc<Vec3>(), axes = frame.alloc<Mat3>();
  guest_write(bias, SHAPE_TEXTURE_BIAS);
  // Vectors are rows, so the right-hand bias applies after the projection. Its offsets are
  // multiplied by w and survive the divide: x/w of -1 gives u 0, and y/w of 1 gives v 0.
  mat4_mul(shape + offsetof(AttachedShape, texture_projection), shape + offsetof(AttachedShape, projection), bias);
  guest_write(dir, Vec3{0.0f, -1.0f, 0.0f});
  vec3_normalize(dir);
  mat3_from_direction(axes, dir);
  AttachedShape& after = shape_at(shape);
  after.projector_axes = guest_read<Mat3>(axes);
  const Vec3 d = guest_read<Vec3>(dir);
  // Points down from the projector to the shape, and drawing subtracts it from the position:
  // distance 5 stores y -5 and puts the eye 5 above.
  after.projector_offset = {(F87(d.x) * F87(distance)).to_float(), (F87(d.y) * F87(distance)).to_float(),
                            (F87(d.z) * F87(distance)).to_float()};
  return h;
}

void ssh_set_flag(uint32_t handle, uint32_t value) {
  if (handle == 0) return;
  if (const uint32_t shape = resource_record(handle)) shape_at(shape).flag = value;
}

void triangle_list_rebuild_bounds(uint32_t handle) {
  const uint32_t list = resource_record(handle);
  if (list == 0) return;
  // The record: count, three words, box minimum, box maximum, the triangle records.
  constexpr uint32_t BOX_AT = 16, RECORDS_AT = 40, STRIDE = 44;
  // Written back as it is when there are no records, so an old box does not linger.
  Box box = EMPTY_BOX;
  const int32_t count = guest_read<int32_t>(list);
  const uint32_t records = guest_read<uint32_t>(list + RECORDS_AT);
  if (records)
    for (uint32_t corner = 0; corner < 3; ++corner) box_add_points(box, count, records + 12u * corner, STRIDE);
  guest_write(list + BOX_AT, box);
}
