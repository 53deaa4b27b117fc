// Scatter of effect objects in a box: a number of spawned effects of one kind, each at a random
// point between two corners, with an identity orientation and zero bounds.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/math/random.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

void spawn_object_random_offset(uint32_t a, uint32_t b, int32_t count) {
  if (count <= 0) return;
  GuestStackFrame frame;
  const uint32_t rec = frame.alloc(sizeof(CreationRecord));
  if (!rec) return;
  const Vec3 lo = guest_read<Vec3>(a), hi = guest_read<Vec3>(b);
  CreationRecord r{};
  r.parent_node = -1;  // no parent node; the bounds stay zero, not the empty box
  for (int32_t i = 0; i < count; ++i) {
    // Three draws a object, in the order x, y, z.
    const F87 rx = random_float();
    const F87 ry = random_float();
    const F87 rz = random_float();
    r.position = steer::vec(F87(lo.x) + rx * (F87(hi.x) - F87(lo.x)), F87(lo.y) + ry * (F87(hi.y) - F87(lo.y)),
                            F87(lo.z) + rz * (F87(hi.z) - F87(lo.z)));
    r.orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    r.magnitude = 0;
    guest_write(rec, r);
    // An effect that cannot be had is skipped; the handle is not kept.
    create_object(EFFECT_GROUP, SCATTER_EFFECT_CLASS, rec, sizeof(CreationRecord));
  }
}
