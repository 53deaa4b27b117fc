// Trail drawing
#include <cmath>
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/trails.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/emitter_common.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"
#include "sdk/d3d/d3d.h"

namespace {

using emitter::DiffuseTexVertex;

// Draws a trail as two textured triangle strips in crossed planes, built in camera space from a
// linked chain of points. trail_draw works out the alpha from viewer distance and point life, then
// walks from the newest point back through the previous links, adding one pair of vertices to each
// strip per point. Both strips go into a single stream allocation and are drawn one after the
// other. The view transform and cull mode are changed for the draw and set again at its end.
constexpr uint32_t TRAIL_STREAM = effect_k::PARTICLE_STREAM;
constexpr uint32_t PRIMITIVE_TRIANGLE_STRIP = 6;
// n segments give n + 1 pairs: n = 3 makes 4 pairs, or 8 vertices per strip. trail_draw limits n
// to TRAIL_MAX_POINTS, which keeps its local arrays within bounds.
constexpr int32_t STRIP_VERTICES = 2 * (TRAIL_MAX_POINTS + 1);

const TrailPoint& point_at(uint32_t record) { return guest_ref<TrailPoint>(record); }

// The camera-space point of a world point: R^T (p - eye).
Vec3 camera_point(uint32_t view, const Vec3& p, uint32_t scratch) {
  const Vec3& e = render_view_at(view).eye;
  guest_write<Vec3>(scratch, {(F87(p.x) - F87(e.x)).to_float(), (F87(p.y) - F87(e.y)).to_float(),
                              (F87(p.z) - F87(e.z)).to_float()});
  // The transposed rotation undoes the camera's orientation. Source and destination are the same
  // guest address, so scratch holds the result afterwards.
  mat3_transform_vec3_t(scratch, view + offsetof(RenderView, orientation), scratch);
  return guest_read<Vec3>(scratch);
}

// The length of a vector with each product and the sum rounded to single precision.
F87 magnitude(const Vec3& v) {
  const float x = (F87(v.x) * F87(v.x)).to_float(), y = (F87(v.y) * F87(v.y)).to_float(),
              z = (F87(v.z) * F87(v.z)).to_float();
  return F87(std::sqrt((F87((F87(x) + F87(y)).to_float()) + F87(z)).to_float()));
}

// An offset scaled to length t, unless it is no longer than TRAIL_MIN_OFFSET (or unordered).
Vec3 to_length(const Vec3& v, F87 t) {
  const F87 length = magnitude(v);
  // Two coinciding points give a zero offset, which would otherwise be divided by its own zero
  // length.
  if (!(length > F87(TRAIL_MIN_OFFSET()))) return v;
  const F87 k = t / length;
  return {(F87(v.x) * k).to_float(), (F87(v.y) * k).to_float(), (F87(v.z) * k).to_float()};
}

// The two offsets of the segment c0 -> c1, in the two crossed planes.
void offsets(const Vec3& c0, const Vec3& c1, F87 t, Vec3& a, Vec3& b) {
  a = to_length({(F87(c0.y) - F87(c1.y)).to_float(), (F87(c1.z) - F87(c0.z)).to_float(), 0.0f}, t);
  // A segment of (3, 0, 4) gives (-4, 0, 3), at right angles to it in the x-z plane and of length
  // 5 before scaling.
  b = to_length({(F87(c0.z) - F87(c1.z)).to_float(), 0.0f, (F87(c1.x) - F87(c0.x)).to_float()}, t);
}

// Blends the offsets of two neighbouring segments, so that both share one pair of vertices and the
// strip does not break at the bend.
Vec3 joint(const Vec3& p, const Vec3& q) {
  const F87 k = TRAIL_JOINT_FACTOR();
  return {(k * (F87(p.x) + F87(q.x))).to_float(), (k * (F87(p.y) + F87(q.y))).to_float(),
          (k * (F87(p.z) + F87(q.z))).to_float()};
}

// One pair of a strip: the point pushed to both sides by the offset.
void pair(DiffuseTexVertex* strip, int32_t& n, const Vec3& c, const Vec3& o, uint32_t colour, float u) {
  // The minus side carries texture v = 0 and the plus side v = 1. Keeping this order in every pair
  // stops the strip from twisting.
  strip[n++] = {(F87(c.x) - F87(o.x)).to_float(), (F87(c.y) - F87(o.y)).to_float(), (F87(c.z) - F87(o.z)).to_float(),
                colour, u, 0.0f};
  strip[n++] = {(F87(c.x) + F87(o.x)).to_float(), (F87(c.y) + F87(o.y)).to_float(), (F87(c.z) + F87(o.z)).to_float(),
                colour, u, 1.0f};
}

// The fraction is cut off before the shift into the top byte: 127.9 becomes 127, giving
// 0x7F000000.
uint32_t alpha_word(F87 a) { return static_cast<uint32_t>(math87::x87_to_int_trunc(a)) << 24; }

}  // namespace

void trail_draw(uint32_t view, uint32_t record) {
  const uint32_t payload = resource_record(render_record_at(record).instance);
  if (payload == 0) return;
  TrailInstance& t = guest_ref<TrailInstance>(payload);
  if (t.newest == 0) return;
  F87 a0 = 255.0f;
  if (t.distance_fade != 0) {
    const Vec3& e = render_view_at(view).eye;
    const Vec3& p = point_at(t.newest).position;
    const F87 dist = magnitude({(F87(e.x) - F87(p.x)).to_float(), (F87(e.y) - F87(p.y)).to_float(),
                                (F87(e.z) - F87(p.z)).to_float()});
    // A trail nearer than fade_near is not drawn, and one beyond fade_far keeps the full 255.
    // Between them alpha rises with distance: near 10, far 30 and distance 20 give half of
    // TRAIL_FADE_ALPHA_SCALE.
    if (dist < F87(t.fade_near)) return;
    if (dist <= F87(t.fade_far))
      a0 = F87((F87(TRAIL_FADE_ALPHA_SCALE()) * (dist - F87(t.fade_near)) / (F87(t.fade_far) - F87(t.fade_near))).to_float());
  }
  const uint32_t full = alpha_word(a0);
  // Counts segments, not points: the walk follows n previous links behind the newest point, so the
  // chain must be at least that long.
  const int32_t n = std::min(t.live_count, std::min(t.capacity, TRAIL_MAX_POINTS));
  if (n < 1) return;
  const F87 fade = F87(static_cast<long double>(t.fade_ms));
  const F87 step = F87((a0 / fade).to_float());
  const F87 per_life = F87((F87(TRAIL_UNIT()) / F87(static_cast<long double>(t.lifetime_ms))).to_float());
  const F87 w0 = t.half_width;
  // Moves the newest point to the instance's present position, so the trail starts at the
  // instance. It must come before camera_point reads that point.
  guest_ref<TrailPoint>(t.newest).position = t.head.position;
  const uint32_t tint = color_average(color_pack_rgb(), t.colour);
  const auto colour_of = [&](int32_t life) {
    const uint32_t l = static_cast<uint32_t>(life);
    // A fade_ms of 0 always takes this branch, so the step that was divided by it is never used.
    if (l >= t.fade_ms) return full | tint;
    // Alpha falls as life runs out: with a0 = 255, fade_ms = 1000 and life = 250, step is 0.255
    // and 255 - 191.25 leaves 63.75, stored as 63.
    return alpha_word(F87((a0 - step * F87(static_cast<long double>(t.fade_ms - l))).to_float())) | tint;
  };

  DiffuseTexVertex strip_a[STRIP_VERTICES], strip_b[STRIP_VERTICES];
  int32_t na = 0, nb = 0;
  GuestStackFrame frame;
  const uint32_t scratch = frame.alloc<Vec3>();
  Vec3 c0 = camera_point(view, point_at(t.newest).position, scratch);
  uint32_t at = point_at(t.newest).previous;
  Vec3 c1 = camera_point(view, point_at(at).position, scratch);
  Vec3 a, b;
  offsets(c0, c1, w0, a, b);
  // A pair takes the life of the older end of its segment, so the first pair is coloured by the
  // second point.
  uint32_t colour = colour_of(point_at(at).life);
  pair(strip_a, na, c0, a, colour, 0.0f);
  pair(strip_b, nb, c0, b, colour, 0.0f);
  Vec3 a_prev = a, b_prev = b, a_joint = a, b_joint = b;
  c0 = c1;
  float u = 1.0f;
  for (int32_t k = 1; k < n; ++k) {
    at = point_at(at).previous;
    // The half width changes with remaining life: a lifetime of 1000 ms and a life of 250 subtract
    // a quarter of TRAIL_UNIT from the base. The first segment above uses the plain half width.
    const F87 f = F87(t.width_growth) * (F87(TRAIL_WIDTH_BASE()) - per_life * F87(point_at(at).life));
    c1 = camera_point(view, point_at(at).position, scratch);
    offsets(c0, c1, F87((w0 * f).to_float()), a, b);
    a_joint = joint(a_prev, a);
    b_joint = joint(b_prev, b);
    colour = colour_of(point_at(at).life);
    pair(strip_a, na, c0, a_joint, colour, u);
    pair(strip_b, nb, c0, b_joint, colour, u);
    u = (F87(u) + F87(TRAIL_UNIT())).to_float();
    // Keeps the segment's own offset, not the blended one, so that each joint depends on just its
    // two segments.
    a_prev = a, b_prev = b;
    c0 = c1;
  }
  // Closes both strips at the oldest point reached, which has no further segment to blend with and
  // so reuses the last offset and colour. With n = 1 the loop is skipped and these are the first
  // segment's values.
  pair(strip_a, na, c0, a_joint, colour, u);
  pair(strip_b, nb, c0, b_joint, colour, u);

  const uint32_t first = frame.alloc<uint32_t>();
  // A stream that cannot supply the vertices draws nothing.
  const uint32_t write = vertex_stream_alloc(TRAIL_STREAM, static_cast<uint32_t>(na + nb), first);
  if (write == 0) return;
  std::memcpy(g2h(write), strip_a, sizeof(DiffuseTexVertex) * static_cast<size_t>(na));
  std::memcpy(g2h(write + static_cast<uint32_t>(na) * sizeof(DiffuseTexVertex)), strip_b,
              sizeof(DiffuseTexVertex) * static_cast<size_t>(nb));
  const uint32_t reference = frame.alloc<MaterialRef>();
  guest_write<MaterialRef>(reference, MaterialRef{});
  const TrailInstance& again = guest_ref<TrailInstance>(payload);
  guest_ref<MaterialRef>(reference).material = again.material;
  guest_ref<MaterialRef>(reference).flags = again.material_flags;
  bind_draw_resource(reference, view);
  bind_lights(0, 0, 0);
  set_world_transform(0);
  // The vertices are already in camera space, so the camera must not be applied to them again.
  set_view_transform(0);
  select_vertex_format(TRAIL_STREAM);
  // The flat strips can be seen from either side, so neither side may be culled.
  render_state_set(effect_k::RS_CULLMODE, effect_k::CULL_NONE);
  const uint32_t start = guest_read<uint32_t>(first);
  d3d_draw_vertices(PRIMITIVE_TRIANGLE_STRIP, start, static_cast<uint32_t>(na));
  d3d_draw_vertices(PRIMITIVE_TRIANGLE_STRIP, start + static_cast<uint32_t>(na), static_cast<uint32_t>(nb));
  // Culling is set to a fixed mode rather than to a saved one, and the view's own matrix follows,
  // so that later draws do not inherit this routine's settings.
  render_state_set(effect_k::RS_CULLMODE, effect_k::CULL_CCW);
  set_view_transform(view + offsetof(RenderView, view));
}
