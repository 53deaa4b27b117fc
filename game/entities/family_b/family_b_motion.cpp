// Family B motion steps
//
// While it ignites a group falls under the global motion factor with its orientation kept; in
// flight the steering force changes its velocity, the speed is held at or below the class's
// flight speed (a tiny speed does not move it at all), the path point advances, the group jumps
// to it and turns along the stretch it covered. Both steps place the group's scene instance and
// its reference point.
#include "game/control_pipelines/control_pipelines.h"
#include "game/entities/family_b/family_b.h"
#include "game/entities/family_b/family_b_common.h"
#include "game/entities/family_b/guided_projectiles_constants.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"

using namespace family_b_k;
using namespace family_b_detail;

namespace {

F87 force_factor(uint32_t body) { return single(F87(FORCE_SCALE) / F87(family_b_param(body, 1))); }

void place(uint32_t body) {
  FamilyBBody& b = group(body);
  scene_instance_set_transform(b.head.model, b.head.orientation, b.head.position);
  group(body).head.reference_point = group(body).head.position;
}

}  // namespace

void family_b_ignition_motion(uint32_t body) {
  const F87 g = F87(get_global_factor());
  const F87 k = force_factor(body);
  FamilyBBody& b = group(body);
  b.head.velocity.y = (F87(b.head.velocity.y) + single(g * F87(GRAVITY_ACCEL)) * k).to_float();
  b.head.position = store(round(add(load(b.head.position), scale(load(b.head.velocity), F87(STEP_SECONDS)))));
  b.path_position = b.head.position;
  place(body);
}

Vec3 family_b_flight_motion(uint32_t body, const Vec3& force) {
  const F87 k = force_factor(body);
  FamilyBBody& b = group(body);
  b.head.velocity = store(round(add(load(b.head.velocity), scale(load(force), k))));
  const V v = load(b.head.velocity);
  const F87 s = single(sqrt87(dot(v, v)));
  if (!(s > F87(K_FLOAT_EPSILON()))) return {0.0f, 0.0f, 0.0f};  // too slow (or not a number): no move
  const V dir = round(scale(v, single(F87(K_FLOAT_ONE()) / s)));
  const F87 top = F87(family_b_param(body, 0));
  if (s > top) b.head.velocity = store(scale(dir, top));
  b.path_position = store(round(add(load(b.path_position), scale(load(b.head.velocity), F87(STEP_SECONDS)))));
  GuestStackFrame frame;
  const uint32_t d = frame.alloc(sizeof(Vec3));
  if (d) {
    guest_write(d, store(sub(load(group(body).path_position), load(group(body).head.position))));
    vec3_normalize(d);
    group(body).head.position = group(body).path_position;
    mat3_from_direction(at(body, offsetof(EntityBase, orientation)), d);
  }
  place(body);
  return store(dir);
}
