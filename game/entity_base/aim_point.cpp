// Aim point and intercept
//
// Computer-steered entities fire where a target will be: the aim point is the target's
// reference node, optionally displaced along the target's first two axes by a per-shooter
// scatter that decays towards a fixed bound, led along the target's velocity by the time a shot
// of the given speed needs to reach it. The tests follow the x87 compares of the game's code, so
// each says how a NaN falls through it.
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "runtime/guest_cpu.h"

using math87::single;

namespace {

using E = EntityBase;

struct V3 {
  F87 x, y, z;
};
V3 load(const Vec3& v) { return {F87(v.x), F87(v.y), F87(v.z)}; }
// A vector held in 32-bit float locals.
V3 store(const V3& v) { return {single(v.x), single(v.y), single(v.z)}; }

// The lead solve: the time t > EPS at which a shot of speed s from o (moving with vo) meets p
// (moving with vt); false for the fallback (no usable solution).
bool lead_time(const Vec3& p, const Vec3& vt, const Vec3& o, const Vec3& vo, float speed, F87& t, V3& u) {
  const V3 P = load(p), VT = load(vt), O = load(o), VO = load(vo);
  u = store({VT.x - VO.x, VT.y - VO.y, VT.z - VO.z});
  const V3 d = store({P.x - O.x, P.y - O.y, P.z - O.z});
  const F87 s = F87(speed);
  const F87 a = single(((u.y * u.y + u.x * u.x) + u.z * u.z) - s * s);
  const F87 w = (u.y * d.y + u.x * d.x) + u.z * d.z;
  const F87 b = single(w + w);
  const F87 c = single((d.y * d.y + d.x * d.x) + d.z * d.z);
  const F87 eps = F87(K_FLOAT_EPSILON()), z = F87(K_FLOAT_ZERO());
  if (abs87(a) < eps) {             // a NaN takes the quadratic case
    if (!(abs87(b) > eps)) return false;  // |b| <= EPS; a NaN falls back
    t = -(c / b);
  } else {
    const F87 D = single(b * b - F87(K_FLOAT_FOUR()) * (a * c));
    if (!(D >= z)) return false;  // D < Z; a NaN falls back
    const F87 k = F87(K_FLOAT_ONE()) / (a + a);
    const F87 r = sqrt87(D);
    const F87 t1 = single((r - b) * k);
    const F87 t2 = (-b - r) * k;
    const bool t1_low = !(t1 >= z), t2_low = !(t2 >= z);  // a NaN root counts as low
    if (t1_low && t2_low) return false;
    if (t1_low) t = t2;
    else if (t2_low) t = t1;
    else t = t1 < t2 ? t1 : t2;  // equal roots (or a NaN) give t2
  }
  return !(t <= eps);  // t <= EPS falls back; a NaN lead time does not
}

// A coefficient moved towards Z by STEP without crossing it (a NaN stays).
float decay(float x) {
  const F87 v = F87(x), z = F87(K_FLOAT_ZERO()), step = F87(K_FLOAT_HALF());
  if (v < z) {
    const F87 n = v + step;
    return n < v ? x : (n <= z ? n.to_float() : z.to_float());
  }
  const F87 n = v - step;
  return n < z ? z.to_float() : (n <= v ? n.to_float() : x);
}

bool moved(const Vec3& last, const Vec3& now) {
  const F87 k = F87(K_FLOAT_ONE());
  return abs87(F87(last.x) - F87(now.x)) > k || abs87(F87(last.y) - F87(now.y)) > k ||
         abs87(F87(last.z) - F87(now.z)) > k;
}

}  // namespace

uint32_t intercept_point(uint32_t origin, uint32_t origin_velocity, uint32_t target, float speed, uint32_t out) {
  const EntityBase& t = guest_ref<E>(target);
  const Vec3 p = t.reference_point;
  F87 lead;
  V3 u;
  const Vec3 vo = origin_velocity ? guest_read<Vec3>(origin_velocity) : Vec3{};  // none given: at rest
  if (!lead_time(p, t.velocity, guest_read<Vec3>(origin), vo, speed, lead, u)) {
    guest_write(out, p);
    return out;
  }
  guest_write(out, Vec3{(F87(p.x) + lead * u.x).to_float(), (F87(p.y) + lead * u.y).to_float(),
                        (F87(p.z) + lead * u.z).to_float()});
  return out;
}

uint32_t entity_compute_aim_point(uint32_t shooter, uint32_t target, float speed, uint32_t out) {
  if (!shooter) return out;
  const uint32_t rec = actor_info_by_index(ACTOR_INFO_TABLE_ADDR, static_cast<uint32_t>(guest_ref<E>(shooter).actor_info_index));
  if (!rec || (guest_ref<E>(shooter).flags & (ENTITY_FLAG_PLAYER | ENTITY_FLAG_AIM_EXCLUSION)))
    return intercept_point(guest_field(shooter, &E::position), guest_field(shooter, &E::velocity), target, speed, out);
  EntityBase& s = guest_ref<E>(shooter);
  s.aim_scatter[0] = decay(s.aim_scatter[0]);
  s.aim_scatter[1] = decay(s.aim_scatter[1]);
  const Vec3 target_point = guest_ref<E>(target).reference_point;
  const F87 step = F87(K_FLOAT_HALF());
  if (moved(s.aim_last_point, target_point) && abs87(F87(s.aim_scatter[0])) <= step &&
      abs87(F87(s.aim_scatter[1])) <= step) {
    const F87 amp = F87(guest_ref<ActorInfoRecord>(rec).preset);
    guest_ref<E>(shooter).aim_scatter[0] = (amp * random_float_d()).to_float();
    guest_ref<E>(shooter).aim_scatter[1] =
        (((amp * random_float_c()) * F87(K_AIM_SCATTER_FACTOR())) * F87(K_LERP_CORR_B())).to_float();
  }
  guest_ref<E>(shooter).aim_last_point = target_point;
  GuestStackFrame frame;
  const uint32_t p = frame.alloc(sizeof(Vec3));
  if (!p) return out;
  vec3_scale_add(p, guest_field(target, &E::reference_point), guest_field(target, &E::orientation),
                 guest_ref<E>(shooter).aim_scatter[0]);
  vec3_scale_add(p, p, guest_field(target, &E::orientation) + sizeof(Vec3), guest_ref<E>(shooter).aim_scatter[1]);
  const Vec3 point = guest_read<Vec3>(p);
  F87 lead;
  V3 u;
  if (!lead_time(point, guest_ref<E>(target).velocity, guest_ref<E>(shooter).position, guest_ref<E>(shooter).velocity,
                 speed, lead, u)) {
    guest_write(out, point);
    return out;
  }
  const uint32_t uu = frame.alloc(sizeof(Vec3));
  if (!uu) return out;
  guest_write(uu, Vec3{u.x.to_float(), u.y.to_float(), u.z.to_float()});
  vec3_scale_add(out, p, uu, lead.to_float());
  return out;
}
