// Family B guidance
//
// The re-aim step of a group in flight: a decoy of another side that lies ahead and inside the
// lure range takes the group over (it leaves its old target's incoming table first); then the
// group aims at the point where it can meet its target, records its distance, and steers toward
// that point with a force capped at the class's steering limit, bent sideways (to a side its
// handle picks) when the aim lies far off its travel. It runs on re-aim ticks only: the decoys are
// scanned there too, so a decoy thrown between two re-aims lures on the next one.
//
// The lure range is the decoy class's squared distance, compared with the squared offset as it
// stands (squaring it again would lure from the square of that range).
#include "game/entities/family_b/family_b.h"
#include "game/entities/family_b/family_b_common.h"
#include "game/entities/family_b/guided_projectiles_constants.h"
#include "game/entities/single_classes/decoy.h"
#include "game/entity_base/entity_services.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

using namespace family_b_k;
using namespace family_b_detail;

namespace {

constexpr uint32_t DECOY_CLASS = 69;

// The nearest decoy of another side ahead of the group within the lure range, 0 for none; of
// decoys at one squared distance the lowest pool slot.
uint32_t capturing_decoy(uint32_t body) {
  F87 best = F87(slot69_float_constant());
  uint32_t chosen = 0;
  const V fwd = load(forward(group(body).head.orientation));
  const V pos = load(group(body).head.position);
  const int32_t side = group(body).side;
  const F87 zero = F87(K_FLOAT_ZERO());
  for_each_live_instance(ENTITY_GROUP, DECOY_CLASS, [&](uint32_t h) {
    const uint32_t d = resolve_cached(h);
    if (!d || entity_slot69_value(h) == side) return;
    const V off = round(sub(load(guest_ref<EntityBase>(d).position), pos));
    const F87 d2 = dot(off, off);
    if (d2 < best && dot(fwd, off) > zero) {
      best = d2;
      chosen = h;
    }
  });
  return chosen;
}

}  // namespace

Vec3 family_b_guidance(uint32_t body, uint32_t own, uint32_t) {
  const V fwd = load(forward(group(body).head.orientation));
  const V vel0 = load(group(body).head.velocity);
  const F87 speed = single(sqrt87(dot(vel0, vel0)));
  if (const uint32_t decoy = capturing_decoy(body)) {
    if (const uint32_t old = resolve_cached(group(body).target_handle)) {
      EntityBase& t = guest_ref<EntityBase>(old);
      for (uint32_t i = 0; i < 4; ++i)
        if (t.attacker_handles[i] == own) {
          t.attacker_handles[i] = 0;
          t.attacker_values[i] = 0;
          break;
        }
    }
    group(body).target_handle = decoy;
  }
  const uint32_t target = resolve_cached(group(body).target_handle);
  if (!target) {
    group(body).target_handle = 0;
    return store(scale(fwd, F87(family_b_param(body, 2))));
  }
  GuestStackFrame frame;
  const uint32_t aim_at = frame.alloc(sizeof(Vec3));
  if (!aim_at) return {0.0f, 0.0f, 0.0f};
  intercept_point(at(body, offsetof(EntityBase, position)), at(body, offsetof(EntityBase, velocity)), target,
                  (speed + F87(K_FLOAT_ONE())).to_float(), aim_at);
  const V pos = load(group(body).head.position);
  const V to_target = round(sub(load(guest_ref<EntityBase>(target).position), pos));
  group(body).target_distance = sqrt87(dot(to_target, to_target)).to_float();
  V a = round(sub(load(guest_read<Vec3>(aim_at)), pos));
  const F87 a2 = dot(a, a);
  if (a2 > F87(0.0f)) a = round(scale(a, F87(1.0f) / sqrt87(a2)));
  const V vel = load(group(body).head.velocity);
  const F87 gain = single(F87(family_b_param(body, 1)) * F87(STEER_GAIN_SCALE));
  V f = round(scale(round(sub(round(scale(a, F87(family_b_param(body, 0)))), vel)), gain));
  const F87 f2 = dot(f, f);
  F87 m = F87(0.0f);
  if (f2 > F87(0.0f)) {
    m = single(sqrt87(f2));
    f = round(scale(f, F87(1.0f) / m));
  }
  if (!(m > F87(K_FLOAT_EPSILON()))) return {0.0f, 0.0f, 0.0f};  // tiny, or not a number
  V n{F87(0.0f), F87(0.0f), F87(0.0f)};
  const F87 v2 = dot(vel, vel);
  if (v2 > F87(0.0f)) n = round(scale(vel, F87(1.0f) / sqrt87(v2)));
  const F87 cap = F87(family_b_param(body, 2));
  if (!(m < cap)) m = cap;
  const F87 c = dot(a, n);
  if (c < F87(SIDE_BIAS_COS)) {
    const F87 s = (own & 1) ? F87(-1.0f) : F87(1.0f);
    const V cross{s * n.z, F87(0.0f), -(s * n.x)};
    Vec3 bent = store(add(round(scale(f, F87(family_b_param(body, 17)))), cross));
    GuestStackFrame f2frame;
    const uint32_t tmp = f2frame.alloc(sizeof(Vec3));
    if (tmp) {
      guest_write(tmp, bent);
      vec3_normalize(tmp);
      bent = guest_read<Vec3>(tmp);
    }
    f = load(bent);
  }
  return store(scale(f, m));
}
