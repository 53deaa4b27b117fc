// Behaviour 10 steering sum and owner control values: the weighted mean of the active terms'
// forces (a velocity change), and the owner's forward, side and up control values from its
// velocity plus that change, as fractions of its class's speed limits.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_abi.h"

using namespace steer;

void behaviour10_sum_terms(uint32_t handle, uint32_t out) {
  const uint32_t body = resolve_handle(handle);
  if (!body || !resolve_handle(guest_ref<Behaviour10Body>(body).head.owner)) return;
  F87 sx = F87(0.0f), sy = sx, sz = sx, weights = sx;
  guest_write(out, Vec3{});
  for (uint32_t i = 0; i < B10_TERMS; ++i) {
    const uint32_t term = body + offsetof(Behaviour10Body, terms) + i * sizeof(SteeringTerm);
    const SteeringTerm t = guest_read<SteeringTerm>(term);
    if (!t.active) continue;
    if (!guest_call<uint32_t>(t.routine, guest_conv_cdecl, t.handle)) continue;
    // The force is read after its routine has written it.
    const SteeringTerm done = guest_read<SteeringTerm>(term);
    const F87 w = F87(done.weight);
    sx = F87((sx + w * F87(done.force.x)).to_float());
    sy = F87((sy + w * F87(done.force.y)).to_float());
    sz = F87((sz + w * F87(done.force.z)).to_float());
    weights = F87((weights + w).to_float());
  }
  if (weights > F87(K_FLOAT_ZERO())) {
    const F87 s = F87((F87(K_FLOAT_ONE()) / weights).to_float());
    sx = sx * s;
    sy = sy * s;
    sz = sz * s;
  }
  guest_write(out, vec(sx, sy, sz));
}

void behaviour10_apply_controls(uint32_t handle, uint32_t orientation, uint32_t steer_addr) {
  const uint32_t body = resolve_handle(handle);
  const uint32_t owner = body ? resolve_handle(guest_ref<Behaviour10Body>(body).head.owner) : 0;
  if (!owner) return;
  EntityBase& e = guest_ref<EntityBase>(owner);
  const Mat3 m = guest_read<Mat3>(orientation);
  const Vec3 s = guest_read<Vec3>(steer_addr);
  const Vec3 c0 = column(m, 0), c1 = column(m, 1), c2 = column(m, 2);
  const F87 forward = dot(c2, e.velocity) + dot(c2, s);
  const F87 side = dot(c0, e.velocity) + dot(c0, s);
  const F87 up = dot(c1, e.velocity) + dot(c1, s);
  const F87 zero = F87(K_FLOAT_ZERO());
  // A limit at or below zero never divides.
  const F87 fl = class_f32(e, forward < zero ? &EntityClassBlock::reverse_speed_max : &EntityClassBlock::forward_speed_max);
  const F87 f = fl > zero ? forward / fl : zero;
  const F87 sl = class_f32(e, &EntityClassBlock::lateral_speed_max);
  const F87 sf = sl > zero ? side / sl : F87(0.0f);
  const F87 ul = class_f32(e, &EntityClassBlock::vertical_speed_max);
  const F87 uf = ul > zero ? up / ul : F87(0.0f);
  const F87 lo = F87(K_FLOAT_MINUS_ONE()), hi = F87(K_FLOAT_ONE());
  auto clamp = [&](F87 v) { return v < lo ? lo : v > hi ? hi : v; };
  e.drive_forward = clamp(f).to_float();
  e.drive_lateral = clamp(sf).to_float();
  e.drive_vertical = clamp(uf).to_float();
}
