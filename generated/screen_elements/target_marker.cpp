// Target marker element (class 20)
// The marker elements' shared step of a tracked point toward the point it follows. The element
// class itself is not written yet.
#include "generated/math/vec3.h"
#include "generated/screen_elements/screen_elements.h"

Vec3 element_point_approach(const Vec3& from, const Vec3& to, float max_step) {
  float d[3] = {to.x - from.x, to.y - from.y, to.z - from.z};
  const float length = vec3_normalize_host(d);  // the zero vector stays as it is
  const float step = length < max_step ? length : max_step;
  return {from.x + d[0] * step, from.y + d[1] * step, from.z + d[2] * step};
}
