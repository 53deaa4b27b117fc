// bps growing-streak anchoring
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/emitter_common.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {

// Normalises in place: v x (1.0 / length) when v . v > 0, else v unchanged with length 0.
F87 normalise(Vec3& v) {
  // The negated test also sends a NaN down the unchanged path, so the division below only sees a
  // positive square.
  const F87 sq = emitter::dot(v, v);
  if (!(sq > F87(0.0f))) return F87(0.0f);
  const F87 length = F87(sqrt87(sq).to_float());
  const F87 k = F87(1.0f) / length;
  v = emitter::vec(F87(v.x) * k, F87(v.y) * k, F87(v.z) * k);
  return length;
}

}  // namespace

void bps_move_attached(uint32_t record, const Vec3& anchor, uint32_t direction) {
  const ParticleSystem& s = guest_ref<ParticleSystem>(record);
  if (s.particles == 0) return;
  for (uint32_t at = s.particles; at != 0; at = guest_ref<Particle>(at).next) {
    Particle& p = guest_ref<Particle>(at);
    if (!(p.flags & PT_GROWING)) continue;
    // The anchor is set first, so d runs from the new anchor to the old head and ld is the length
    // to keep. With no direction the head stays put and the streak stretches.
    p.position = anchor;
    if (direction == 0) continue;
    Vec3 d = emitter::vec(F87(p.head.x) - F87(p.position.x), F87(p.head.y) - F87(p.position.y),
                          F87(p.head.z) - F87(p.position.z));
    const F87 ld = normalise(d);
    Vec3 v = p.velocity;
    const F87 lv = normalise(v);
    Vec3 aim = guest_read<Vec3>(direction);
    normalise(aim);
    const F87 turn(0.05f);
    // The heading moves 5 percent of the way to the aim: d = (0, 1, 0) and aim = (1, 0, 0) give
    // (0.05, 0.95, 0), about (0.053, 0.999, 0) once normalised. The result is written back, so the
    // next growing particle blends towards it.
    aim = emitter::vec(F87(d.x) + (F87(aim.x) - F87(d.x)) * turn, F87(d.y) + (F87(aim.y) - F87(d.y)) * turn,
                       F87(d.z) + (F87(aim.z) - F87(d.z)) * turn);
    normalise(aim);
    guest_write<Vec3>(direction, aim);
    p.head = emitter::vec(F87(p.position.x) + F87(aim.x) * ld, F87(p.position.y) + F87(aim.y) * ld,
                          F87(p.position.z) + F87(aim.z) * ld);
    p.velocity = emitter::vec(F87(aim.x) * lv, F87(aim.y) * lv, F87(aim.z) * lv);
  }
}
