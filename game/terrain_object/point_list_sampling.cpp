// Point-list sampling and object placement: the point and the direction at a fraction of a point
// list's length, and the move of a world object to a point list's or a key path's place, turned
// along its direction.
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/terrain_object/terrain_object.h"
#include "game/object_framework/world_class.h"
#include "runtime/guest_cpu.h"

using math87::ld;
using math87::st;

namespace {

PointListObject& list_at(uint32_t body) { return guest_ref<PointListObject>(body); }

F87 sq(F87 v) { return v * v; }

// |b - a| as the game sums it: d = a - b, dx^2 + (dy^2 + dz^2).
F87 segment_length(const float* a, const float* b) {
  const F87 dx = F87(a[0]) - F87(b[0]), dy = F87(a[1]) - F87(b[1]), dz = F87(a[2]) - F87(b[2]);
  return sqrt87(sq(dx) + (sq(dy) + sq(dz)));
}

// Scales d (three floats) to unit length when d . d is above zero (dz^2 + (dy^2 + dx^2)).
void normalise(float* d) {
  const F87 dd = sq(F87(d[2])) + (sq(F87(d[1])) + sq(F87(d[0])));
  if (!(dd > F87(K_FLOAT_ZERO()))) return;
  const F87 k = F87(K_FLOAT_ONE()) / sqrt87(dd);
  for (int i = 0; i < 3; ++i) d[i] = (F87(d[i]) * k).to_float();
}

// The segment at fraction u of the list's length: its start point, its unit direction and the
// distance into it. False when there is none (fewer than two points, or u at or past the end).
bool find_segment(uint32_t list, float u, float start[3], float direction[3], F87& into) {
  const uint32_t body = resolve_cached(list);
  if (!body) return false;
  const PointListObject& l = list_at(body);
  const int32_t n = l.points ? (l.count < l.capacity ? l.count : l.capacity) : 0;
  auto p = [&](int32_t i) { return reinterpret_cast<const float*>(g2h(l.points + POINT_LIST_POINT_BYTES * static_cast<uint32_t>(i))); };
  F87 total = F87(K_FLOAT_ZERO());
  for (int32_t i = 0; i + 1 < n; ++i) total = total + segment_length(p(i + 1), p(i));
  const F87 target = F87(u) * total;
  F87 acc = F87(K_FLOAT_ZERO());
  for (int32_t i = 0; i + 1 < n; ++i) {
    const F87 seg = segment_length(p(i + 1), p(i));
    if (acc + seg > target) {
      for (int k = 0; k < 3; ++k) {
        start[k] = p(i)[k];
        direction[k] = (F87(p(i + 1)[k]) - F87(p(i)[k])).to_float();
      }
      normalise(direction);
      into = target - acc;
      return true;
    }
    acc = acc + seg;
  }
  return false;
}

// The three angles of the frame whose third column is d: r = d x up, s = r x d with the products
// as the game writes them (unnormalised), then mat3_to_euler.
void angles_along(uint32_t d, uint32_t angles) {
  GuestStackFrame frame;
  const uint32_t m = frame.alloc(36);
  if (!m) return;
  const F87 zero = F87(0.0f), one = F87(1.0f);
  const F87 dx = ld(d), dy = ld(d + 4), dz = ld(d + 8);
  const float r[3] = {(dy * zero - dz * one).to_float(), (dz * zero - dx * zero).to_float(),
                      (dx * one - dy * zero).to_float()};
  const float s[3] = {(F87(r[1]) * dz - F87(r[2]) * dy).to_float(), (F87(r[2]) * dx - F87(r[0]) * dz).to_float(),
                      (F87(r[0]) * dy - F87(r[1]) * dx).to_float()};
  const float dv[3] = {dx.to_float(), dy.to_float(), dz.to_float()};
  for (int row = 0; row < 3; ++row) {
    guest_write<float>(m + 12 * row, r[row]);
    guest_write<float>(m + 12 * row + 4, s[row]);
    guest_write<float>(m + 12 * row + 8, dv[row]);
  }
  mat3_to_euler(m, angles, angles + 4, angles + 8);
}

// The terrain height replaces pos.y unless it is the height of no terrain (a NaN is taken).
void onto_terrain(uint32_t pos) {
  const float h = terrain_height_or_default(pos);
  if (F87(h) == F87(K_FLOAT_MINUS_ONE())) return;
  guest_write<float>(pos + 4, h);
}

void negate(uint32_t v) {
  for (uint32_t i = 0; i < 3; ++i) st(v + 4 * i, ld(v + 4 * i) * F87(-1.0f));
}

// Moves the object to pos, its angles to `angles` (the change masked by `keep`: bits 0x10, 0x20,
// 0x40 keep the first, second and third angle).
void move_object(uint32_t object, uint32_t angles, uint32_t pos, uint32_t keep) {
  const uint32_t body = resolve_cached(object);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t delta = frame.alloc(12);
  if (!delta) return;
  for (uint32_t i = 0; i < 3; ++i)
    st(delta + 4 * i, ld(angles + 4 * i) - ld(world_body_field(body, offsetof(WorldObjectHead, angles)) + 4 * i));
  for (uint32_t i = 0; i < 3; ++i)
    if (keep & (0x10u << i)) guest_write<float>(delta + 4 * i, 0.0f);
  group11_move_to(object, delta, pos);
}

}  // namespace

void pointlist_point_at(uint32_t list, uint32_t out, float u) {
  float start[3], direction[3];
  F87 into;
  if (!find_segment(list, u, start, direction, into)) return;
  for (uint32_t k = 0; k < 3; ++k) st(out + 4 * k, F87(start[k]) + into * F87(direction[k]));
}

void pointlist_direction_at(uint32_t list, uint32_t out, float u) {
  float start[3], direction[3];
  F87 into;
  if (!find_segment(list, u, start, direction, into)) return;
  std::memcpy(g2h(out), direction, 12);
}

void pointlist_place_object(uint32_t list, uint32_t object, float u) {
  const uint32_t lb = resolve_cached(list);
  if (!lb || !resolve_cached(object)) return;
  if (list_at(lb).head.switch_state == 2 && world_pause_word() == 0) return;
  GuestStackFrame frame;
  const uint32_t pos = frame.alloc(12), d = frame.alloc(12), angles = frame.alloc(12);
  if (!angles) return;
  float start[3], direction[3];
  F87 into;
  // Without a segment at u the object stays where it is.
  if (!find_segment(list, u, start, direction, into)) return;
  for (uint32_t k = 0; k < 3; ++k) st(pos + 4 * k, F87(start[k]) + into * F87(direction[k]));
  const uint32_t l2 = resolve_cached(list);
  if (!l2) return;
  const PointListObject& l = list_at(l2);
  const uint32_t orient = l.orient, direction_word = static_cast<uint32_t>(l.direction);
  if (l.on_terrain) onto_terrain(pos);
  if (orient) {
    std::memcpy(g2h(d), direction, 12);
    if (static_cast<int32_t>(direction_word) == -1) negate(d);
    angles_along(d, angles);
  }
  move_object(object, angles, pos, 0);
}

void keypath_place_object(uint32_t key_path, uint32_t object, int32_t time) {
  const uint32_t kb = resolve_cached(key_path);
  const uint32_t ob = resolve_cached(object);
  if (!kb || !ob) return;  // a dead key path leaves the object where it is
  GuestStackFrame frame;
  const uint32_t pos = frame.alloc(12), d = frame.alloc(12), angles = frame.alloc(12);
  if (!angles) return;
  std::memcpy(g2h(pos), g2h(world_body_field(ob, offsetof(WorldObjectHead, position))), 12);
  const KeyPathObject k = guest_read<KeyPathObject>(kb);
  const F87 factor = F87(K_FLOAT_EPSILON());
  path_point_at(k.instance, pos, (factor * F87(time)).to_float(), 1);
  if (k.place_flags & 0x2) onto_terrain(pos);
  if (k.place_flags & 0x1) {
    int32_t k2 = k.look_ahead + time;
    if (k2 > KEY_PATH_COPY_RANGE_END || k2 < 0) k2 = time;
    path_direction_at(k.instance, d, (factor * F87(k2)).to_float());
    if (k.direction == -1) negate(d);
    angles_along(d, angles);
  }
  move_object(object, angles, pos, k.head.flags & 0x70);
}
