// Path evaluation
#include <cmath>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/paths.h"
#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "runtime/x87.h"

namespace {

// Answers points and directions along a path instance for a parameter that runs over the whole
// path. segment_at checks the definition through path_usable_definition, turns the parameter into
// a segment and a position within it, and finds the two end points. path_point_at and
// path_direction_at then evaluate that segment as a line or a cubic and take the result through
// the instance's transform. The sums are carried in F87 and rounded to float when stored.
const PathPoint& point_at(uint32_t address) { return guest_ref<PathPoint>(address); }
uint32_t point_address(const PathDef& d, int32_t i) { return d.points + static_cast<uint32_t>(i) * sizeof(PathPoint); }

// The segment and its own parameter at a path parameter: i = floor(t x segments), s = the rest.
// A parameter before the start (or a NaN) names the start of the first segment, one at or past
// the end the end of the last.
struct Located {
  int32_t i;
  F87 s;
};
Located locate(const PathDef& d, float t) {
  const int32_t segments = static_cast<int32_t>(d.segment_count);
  // With 4 segments, t = 0.625 gives x = 2.5, so segment 2 with s = 0.5.
  const F87 x = F87(t) * F87(static_cast<float>(segments));
  // Written as a negated comparison so that a NaN fails it too and never reaches the integer cast.
  if (!(x >= F87(0.0f))) return {0, F87(0.0f)};
  const long double whole = std::floor(x.v);
  // Tested before the cast, so a huge t cannot overflow int32_t. With 4 segments, t = 1 gives
  // segment 3 at its end rather than a segment 4 that does not exist.
  if (whole >= static_cast<long double>(segments)) return {segments - 1, F87(PATH_UNIT())};
  const int32_t i = static_cast<int32_t>(whole);
  return {i, x - F87(static_cast<float>(i))};
}

// The segment of a path instance at t: its instance, start and end points and own parameter; no
// instance when the handle or its definition cannot be walked.
struct Segment {
  uint32_t instance = 0;
  uint32_t from = 0, to = 0;  // PathPoint addresses
  F87 s = 0.0f;
};
Segment segment_at(uint32_t handle, float t) {
  const uint32_t instance = resource_record(handle);
  const uint32_t d = path_usable_definition(instance);
  // The default Segment has instance 0, which both callers test before writing anything to their
  // output.
  if (d == 0) return {};
  const PathDef& def = guest_ref<PathDef>(d);
  const Located at = locate(def, t);
  return {instance, point_address(def, at.i), path_segment_end(def, at.i), at.s};
}

Vec3 weighted(const float* a, F87 wa, const float* b, F87 wb, const float* c, F87 wc, const float* e, F87 we) {
  Vec3 out;
  float* o = &out.x;
  for (int k = 0; k < 3; ++k)
    o[k] = (F87(a[k]) * wa + F87(b[k]) * wb + F87(c[k]) * wc + F87(e[k]) * we).to_float();
  return out;
}

}  // namespace

uint32_t path_usable_definition(uint32_t instance) {
  if (instance == 0) return 0;
  const uint32_t d = resource_record(guest_ref<PathInstance>(instance).definition);
  if (d == 0) return 0;
  const PathDef& def = guest_ref<PathDef>(d);
  // A count above INT32_MAX turns negative here and is refused by the next test.
  const int32_t segments = static_cast<int32_t>(def.segment_count);
  if (def.point_count < 1 || segments < 1) return 0;
  // Four points join into four segments when closed and three when open. Fewer segments than that
  // are accepted; more would index past the point array.
  const int32_t joined = def.closed ? def.point_count : def.point_count - 1;
  if (def.points == 0 || segments > joined) {
    if (rate_first_then_pow2(drawable_kinds_state().logs.bad_path, 4))
      log_line("[PATH] path definition 0x%08X: %d segments over %d points (%s); the path is left alone",
               guest_ref<PathInstance>(instance).definition, segments, def.point_count, def.closed ? "closed" : "open");
    return 0;
  }
  return d;
}

uint32_t path_segment_end(const PathDef& d, int32_t j) {
  // The last segment wraps by its own index, not by the point count: a closed path of 5 points and
  // 3 segments ends segment 2 at point 0.
  const bool wraps = d.closed != 0 && j == static_cast<int32_t>(d.segment_count) - 1;
  return point_address(d, wraps ? 0 : j + 1);
}

Vec3 path_cubic_point(const PathPoint& p, const PathPoint& n, float s_in) {
  const F87 s = s_in, u = F87(PATH_UNIT()) - s, w = PATH_CURVE_WEIGHT();
  // A segment uses the outgoing control of its start and the incoming control of its end. At s = 0
  // only p has a weight, and at s = PATH_UNIT only n has, so neighbouring segments meet exactly.
  return weighted(p.position, u * u * u, p.control_out, w * s * u * u, n.control_in, w * s * s * u, n.position,
                  s * s * s);
}

void path_point_at(uint32_t handle, uint32_t out, float t, uint32_t to_world) {
  const Segment at = segment_at(handle, t);
  if (at.instance == 0) return;
  const PathPoint &p = point_at(at.from), &n = point_at(at.to);
  Vec3 point;
  if (p.segment_kind == PATH_KIND_CUBIC) {
    point = path_cubic_point(p, n, at.s.to_float());
  } else {
    float* o = &point.x;
    for (int k = 0; k < 3; ++k) o[k] = (F87(p.position[k]) + at.s * (F87(n.position[k]) - F87(p.position[k]))).to_float();
  }
  if (to_world == 0) {
    guest_write<Vec3>(out, point);
    return;
  }
  // The transform works on guest addresses, so the host-side point is first copied into a
  // temporary guest frame.
  GuestStackFrame frame;
  const uint32_t local = frame.alloc<Vec3>();
  guest_write<Vec3>(local, point);
  mat43_transform_point(out, at.instance + offsetof(SceneInstance, rotation), local,
                        at.instance + offsetof(SceneInstance, position));
}

void path_direction_at(uint32_t handle, uint32_t out, float t) {
  const Segment at = segment_at(handle, t);
  if (at.instance == 0) return;
  const PathPoint &p = point_at(at.from), &n = point_at(at.to);
  Vec3 dir;
  if (p.segment_kind == PATH_KIND_CUBIC) {
    const F87 s = at.s, U = PATH_UNIT(), W = PATH_CURVE_WEIGHT(), V = PATH_CURVE_SLOPE();
    const F87 two_s = F87(2.0f) * s, ss = s * s;
    // These weights have the form of the derivatives by s of those in path_cubic_point, expanded
    // in powers of s. At s = 0 they reduce to -W * U for p and W * U for its outgoing control, so
    // the curve leaves p towards that control.
    dir = weighted(p.position, W * (two_s - U - ss), p.control_out, W * (U - V * s + W * ss), n.control_in,
                   W * (two_s - W * ss), n.position, W * ss);
  } else {
    float* o = &dir.x;
    // A straight segment has one direction along its whole length, so its parameter is not used.
    for (int k = 0; k < 3; ++k) o[k] = (F87(n.position[k]) - F87(p.position[k])).to_float();
  }
  GuestStackFrame frame;
  const uint32_t v = frame.alloc<Vec3>();
  guest_write<Vec3>(v, dir);
  vec3_normalize(v);
  // Only the rotation is applied: a direction must not be shifted by the instance's position.
  mat3_transform_vec3(out, at.instance + offsetof(SceneInstance, rotation), v);
}
