// Vertex lighting from lights
#include <cmath>

#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lights.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

F87 dot(const Vec3& a, const Vec3& b) { return F87(a.x) * F87(b.x) + F87(a.y) * F87(b.y) + F87(a.z) * F87(b.z); }

// Below the low bound 0.0, above the high bound 1.0.
F87 clamp_unit(F87 c) {
  if (c < F87(K_ZERO())) return F87(0.0f);
  if (c > F87(BOUND_HIGH())) return F87(1.0f);
  return c;
}

// The processor's rounding conversion: to the nearest integer, ties to even; a value outside the
// 32-bit range (or a NaN) gives the integer indefinite.
uint32_t round_to_int(F87 v) {
  if (!(v.v > -2147483648.5L && v.v < 2147483647.5L)) return 0x80000000u;
  return static_cast<uint32_t>(static_cast<int32_t>(std::nearbyint(v.v)));
}

}  // namespace

uint32_t vertex_run_colors(const Vec3& position, const Vec3& normal, const Vec3& base, const Vec3& scale, float alpha,
                           const uint32_t* lights, uint32_t count) {
  F87 sum[3] = {F87(0.0f), F87(0.0f), F87(0.0f)};
  for (uint32_t i = 0; i < count; ++i) {
    if (lights[i] == 0) continue;  // a handle that did not resolve
    const Light l = guest_read<Light>(lights[i]);
    F87 intensity;
    if (l.kind & LIGHT_KIND_LOCAL) {
      Vec3 d{(F87(position.x) - F87(l.local_vector.x)).to_float(), (F87(position.y) - F87(l.local_vector.y)).to_float(),
             (F87(position.z) - F87(l.local_vector.z)).to_float()};
      const F87 q = F87(dot(d, d).to_float());
      F87 dist = q;
      if (q > F87(0.0f)) {
        dist = sqrt87(q);
        const F87 k = F87(1.0f) / dist;
        d = {(F87(d.x) * k).to_float(), (F87(d.y) * k).to_float(), (F87(d.z) * k).to_float()};
      }
      // A distance equal to the radius still lights.
      if (!(l.kind & LIGHT_KIND_NO_RANGE) && dist > F87(l.radius)) continue;
      intensity = -dot(d, normal);
    } else if (l.kind & LIGHT_KIND_DIRECTIONAL) {
      intensity = -dot(l.local_vector, normal);  // the direction is used as it is, unnormalised
    } else {
      continue;  // a light of neither kind adds nothing
    }
    if (!(intensity > F87(K_ZERO()))) continue;
    const float colour[3] = {l.color.x, l.color.y, l.color.z};
    for (int c = 0; c < 3; ++c) sum[c] = F87((sum[c] + intensity * F87(colour[c])).to_float());
  }
  if (count != 0)
    for (F87& s : sum) s = clamp_unit(s);
  const float b[3] = {base.x, base.y, base.z}, k[3] = {scale.x, scale.y, scale.z};
  uint32_t channel[3];
  for (int c = 0; c < 3; ++c)
    channel[c] = round_to_int(F87(K_ALPHA()) * clamp_unit(F87((F87(b[c]) + F87(k[c]) * sum[c]).to_float())));
  const uint32_t a = round_to_int(F87(K_ALPHA()) * F87(alpha));
  return ((a * 256 + channel[0]) * 256 + channel[1]) * 256 + channel[2];
}
