// Segment sight tests
//
// Whether the straight segment between two objects, or two points, is free of scene geometry:
// one ray through the scene's ray query with the sight tests' fixed collision categories.
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/entity_base/entity_services.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_queries.h"
#include "runtime/guest_cpu.h"

using math87::ld;
using math87::st;

namespace {

// The ray query record of the sight tests: the ray and, behind it, the hit record.
struct SightRay {
  RayQuery ray;
  RayHit hit;
};
static_assert(sizeof(SightRay) == 72 && offsetof(SightRay, hit) == 28);

// Fills the ray from a to b (direction normalised) with its length, the instance to ignore and
// the categories, casts it and returns the hit instance (0: nothing hit).
uint32_t cast(uint32_t a, uint32_t b, bool object_range, float range, uint32_t ignore, uint32_t mask, bool& hit) {
  GuestStackFrame frame;
  const uint32_t q = frame.alloc(sizeof(SightRay));
  if (!q) {
    hit = false;
    return 0;
  }
  const uint32_t dir = guest_field(q, &SightRay::ray) + offsetof(RayQuery, direction);
  guest_ref<SightRay>(q).ray.origin = guest_read<Vec3>(a);
  vec3_sub(dir, b, a);
  const F87 dx = ld(dir), dy = ld(dir + 4), dz = ld(dir + 8);
  const F87 len = sqrt87(dx * dx + dy * dy + dz * dz);
  F87 length = len;
  if (object_range && !(F87(range) <= F87(K_FLOAT_ZERO())) && F87(range) < len) length = F87(range);
  vec3_normalize(dir);
  st(q + offsetof(RayQuery, length), length);
  SightRay& s = guest_ref<SightRay>(q);
  s.hit.ignore_handle_a = ignore;
  s.hit.ignore_categories = mask | SIGHT_RAY_MASK;
  hit = scene_raycast(q, 1, guest_field(q, &SightRay::hit)) != 0;
  return hit ? guest_ref<SightRay>(q).hit.hit_handle : 0;
}

}  // namespace

uint32_t object_sight_test(uint32_t a, uint32_t b, uint32_t h1, uint32_t h2, float range, uint32_t mask) {
  bool hit = false;
  const uint32_t instance = cast(a, b, true, range, object_get_scene_instance(h1), mask, hit);
  if (!hit) return 1;
  const uint32_t owner = scene_instance_get_user_word(instance);
  return owner == h1 || owner == h2 ? 1 : 0;
}

uint32_t point_sight_test(uint32_t a, uint32_t b) {
  bool hit = false;
  cast(a, b, false, 0.0f, 0, 0, hit);
  return hit ? 0 : 1;
}
