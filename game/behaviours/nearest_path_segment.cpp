// Nearest path segment: where a path follower without a start segment joins its path, and
// whether its owner lies before that segment in the direction of travel.
#include "game/behaviours/behaviours.h"
#include "game/behaviours/steer_math.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

#include <limits>

using namespace steer;

int32_t behaviour14_find_nearest_segment(uint32_t handle, uint32_t point) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return -1;
  Behaviour14Body& b = guest_ref<Behaviour14Body>(body);
  b.behind_start = 0;
  if (!resolve_handle(b.head.owner) || !b.path) return -1;
  const FollowPathRecord path = guest_read<FollowPathRecord>(b.path);
  if (path.point_count < 1 || !path.points) return -1;
  const uint32_t ref = resolve_handle(b.reference);
  const Vec3 p = guest_read<Vec3>(point);
  const F87 zero = F87(K_FLOAT_ZERO());
  const bool closed = b.flags & B14_CLOSED_PATH;
  const int32_t segments = closed ? path.point_count : path.point_count - 1;
  F87 best = F87(std::numeric_limits<float>::max());
  int32_t best_index = -1;
  GuestStackFrame frame;
  const uint32_t moved = frame.alloc(sizeof(Vec3));
  if (!moved) return -1;
  // A point of the path in world coordinates (moved, and maybe turned, with the reference).
  auto world = [&](int32_t i) {
    const uint32_t at = path.points + sizeof(FollowPathPoint) * static_cast<uint32_t>(i);
    if (!ref) return guest_read<Vec3>(at);
    entity_offset_point(b.flags & B14_ROTATE_WITH_REFERENCE, 0, ref, at, moved);
    return guest_read<Vec3>(moved);
  };
  for (int32_t k = 0; k < segments; ++k) {
    const Vec3 a = world(k), c = world(k + 1 < path.point_count ? k + 1 : 0);
    const Vec3 ab = sub(c, a), ap = sub(p, a);
    const F87 len = F87(guest_read<FollowPathPoint>(path.points + sizeof(FollowPathPoint) * k).segment_length);
    const F87 scale_k = F87((F87(K_FLOAT_ONE()) / len).to_float());
    const F87 t = F87((dot(ab, ap) * scale_k).to_float());
    F87 d;
    uint32_t candidate = 0;
    // Ordered comparisons: an undefined t (a segment of length 0) falls through to the line
    // distance, which is undefined too and never the best.
    if (t <= zero) {
      d = length(ap);
      candidate = guest_ref<Behaviour14Body>(body).direction > 0;
    } else if (t >= len) {
      d = length(sub(p, c));
      candidate = guest_ref<Behaviour14Body>(body).direction < 0;
    } else {
      d = F87((length(cross(ab, ap)) * scale_k).to_float());
    }
    if (d < best) {
      best = d;
      best_index = k;
      guest_ref<Behaviour14Body>(body).behind_start = candidate;
    }
  }
  return best_index;
}
