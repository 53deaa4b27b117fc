// Clipping and the triangle hand-off. A triangle that lies in front of w = 0.001 (and of the near
// plane z = zo when near clipping is on) goes straight on; otherwise its polygon is clipped in
// homogeneous space, divided again and fanned. Undrawable triangles are counted, never drawn.
#include "nv2a/vertex/nv2a_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/kernel_video.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/nv2a_methods.h"

namespace {

// Kept above zero so that the division by w after clipping stays defined.
constexpr float W_MIN = 0.001f;
// Each plane adds at most one vertex, so a triangle grows to 4 and then to 5; the bound leaves
// room to spare.
constexpr int POLY_MAX = 8;
constexpr uint32_t PACE_EVERY = 64;

struct ClipState {
  bool loaded = false;
  bool near_z = true;
  bool gpu_cull = true;
  bool trace = false;
  float z_offset = 0.0f;
  uint32_t traced[4] = {};
  // Needed because an offset of all zeros equals the initial `traced` and would otherwise never be
  // logged.
  bool traced_any = false;
  uint32_t emit_calls = 0;
  bool pace_started = false;
  uint32_t pace_last_ms = 0;
  ClipStats stats{};
};
ClipState g_clip;

// Only a leading 0 switches a feature off: "0" and "0x" do, while "no", an empty value or an unset
// variable leave it on.
bool starts_with_zero(const char* name) {
  const auto v = env_value(name);
  return v && !v->empty() && (*v)[0] == '0';
}

const ClipState& cfg() {
  if (!g_clip.loaded) {
    g_clip.near_z = !starts_with_zero("VEXLIN_CLIP_NEAR_Z");
    g_clip.gpu_cull = !starts_with_zero("VEXLIN_GPU_CULL");
    g_clip.trace = env_present("VEXLIN_QVX_CLEAR_TRACE");
    g_clip.loaded = true;
  }
  return g_clip;
}

bool finite(float v) { return std::isfinite(v); }

// Signed distance of a homogeneous vertex to plane 0 (w = 0.001) or plane 1 (z = zo w).
float plane_distance(const VshOutput& v, int plane, float zo) {
  return plane == 0 ? v.position[3] - W_MIN : v.position[2] - zo * v.position[3];
}

// One Sutherland-Hodgman pass; returns the output count (at most n + 1).
int clip_polygon(const VshOutput* in, int n, VshOutput* out, int plane, float zo) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const VshOutput& p = in[i];
    // The modulo closes the polygon, so the edge from the last vertex back to the first is clipped
    // too.
    const VshOutput& q = in[(i + 1) % n];
    const float di = plane_distance(p, plane, zo);
    const float dj = plane_distance(q, plane, zo);
    if (di >= 0.0f && m < POLY_MAX) out[m++] = p;
    // The signs differ, so di - dj cannot be zero. With di = 3 and dj = -1 the cut lies at t =
    // 0.75 from p. A vertex exactly on the plane counts as inside.
    if ((di >= 0.0f) != (dj >= 0.0f) && m < POLY_MAX) {
      VshOutput& v = out[m++];
      lerp_vsh_output(p, q, di / (di - dj), v);
      // Puts the new vertex exactly on the plane, since rounding in the interpolation could leave
      // it slightly outside.
      if (plane == 0) v.position[3] = W_MIN;
      else v.position[2] = zo * v.position[3];
    }
  }
  return m;
}

// Tests a vertex that is already divided by w, so z is multiplied back: w = 2, z = 0.25 and zo =
// 0.5 give 0.5 - 1 = -0.5, which is beyond. A NaN would compare as not beyond, hence the separate
// flag, which is only ever set here, never cleared.
bool beyond_plane(const VshOutput& v, int plane, float zo, bool& undefined) {
  const float w = v.position[3];
  const float d = plane == 0 ? w - W_MIN : w * v.position[2] - zo * w;
  if (!finite(d)) undefined = true;
  return d < 0.0f;
}

// Emits one triangle: faces are culled on the GPU path only when `cull` is set.
void emit_one(const VshOutput* a, const VshOutput* b, const VshOutput* c, bool cull);

}  // namespace

ClipStats& clip_stats() { return g_clip.stats; }

bool clip_near_z_enabled() { return cfg().near_z; }
bool gpu_cull_enabled() { return cfg().gpu_cull; }
float viewport_z_offset() { return g_clip.z_offset; }

void clip_reset() {
  g_clip = ClipState{};
}

// Takes the near-plane offset from the third component of constant 59. transform_batch calls it
// before assembly, and the value then holds for all the batch's triangles and lines.
void update_viewport_offset() {
  const float* c = vsh_constant(59);
  if (cfg().trace) {
    uint32_t bits[4];
    std::memcpy(bits, c, 16);
    if (!g_clip.traced_any || std::memcmp(bits, g_clip.traced, 16) != 0) {
      log_line("[QVX VIEWPORT] offset=(%g,%g,%g,%g) mode=%u", c[0], c[1], c[2], c[3],
               nv2a_state().transform_mode & 3);
      std::memcpy(g_clip.traced, bits, 16);
      g_clip.traced_any = true;
    }
  }
  g_clip.z_offset = c[2];
}

void lerp_vsh_output(const VshOutput& p, const VshOutput& q, float t, VshOutput& out) {
  const float* a = vsh_output_floats(p);
  const float* b = vsh_output_floats(q);
  float* o = vsh_output_floats(out);
  // Interpolates every output alike, so colours, fog and texture coordinates follow the position:
  // values 10 and 20 at t = 0.75 give 17.5.
  for (uint32_t i = 0; i < VSH_OUTPUT_FLOATS; ++i) o[i] = a[i] + (b[i] - a[i]) * t;
  // The flag is no quantity to blend, so it is taken from the first vertex.
  out.diffuse_written = p.diffuse_written;
}

void submit_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c) {
  const bool near = clip_near_z_enabled();
  const float zo = g_clip.z_offset;
  bool clip = false;
  // One vertex beyond a plane is enough to require clipping, while one with an undefined distance
  // drops the triangle. The z test is scaled by w to give the sign that the homogeneous test in
  // clip_polygon will see.
  for (const VshOutput* v : {a, b, c}) {
    const float w = v->position[3];
    const float d = w - W_MIN;
    if (!finite(d)) return;
    if (d < 0.0f) clip = true;
    if (near) {
      const float e = w * v->position[2] - zo * w;
      if (!finite(e)) return;
      if (e < 0.0f) clip = true;
    }
  }
  if (!clip) emit_triangle(a, b, c);
  else clip_triangle(a, b, c, near ? 2 : 1);
}

void clip_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c, int planes) {
  VshOutput first[POLY_MAX], second[POLY_MAX];
  const VshOutput* src[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    first[i] = *src[i];
    const float w = first[i].position[3];
    // Undoes the division by w, because attributes interpolate linearly only in homogeneous space;
    // w itself is kept for dividing again later.
    for (int k = 0; k < 3; ++k) first[i].position[k] *= w;
  }
  const float zo = g_clip.z_offset;
  int n = clip_polygon(first, 3, second, 0, zo);
  // The second pass writes back into `first`, and the other branch copies there, so the code below
  // finds the result in one place.
  if (planes == 2 && n > 0) {
    n = clip_polygon(second, n, first, 1, zo);
  } else {
    for (int i = 0; i < n; ++i) first[i] = second[i];
  }
  if (n < 3) {
    ++g_clip.stats.behind_eye;
    return;
  }
  for (int i = 0; i < n; ++i) {
    const float w = first[i].position[3];
    for (int k = 0; k < 3; ++k) first[i].position[k] /= w;
  }
  // Up to 5 vertices give 3 triangles fanned around the first, with the winding kept. These
  // records live on this stack frame, so whoever receives them must copy what they need before
  // returning.
  for (int i = 2; i < n; ++i) emit_triangle(&first[0], &first[i - 1], &first[i]);
}

void submit_line(const VshOutput* a, const VshOutput* b) {
  const bool near = clip_near_z_enabled();
  const float zo = g_clip.z_offset;
  // Works on copies, because the slot records are shared with neighbouring segments and must keep
  // their positions.
  VshOutput e[2] = {*a, *b};
  bool undefined = false;
  bool clip = false;
  for (const VshOutput& v : e)
    for (int plane = 0; plane < (near ? 2 : 1); ++plane) clip |= beyond_plane(v, plane, zo, undefined);
  if (undefined) return;
  if (clip) {
    // Clip in homogeneous space, then divide again.
    for (VshOutput& v : e)
      for (int k = 0; k < 3; ++k) v.position[k] *= v.position[3];
    for (int plane = 0; plane < (near ? 2 : 1); ++plane) {
      const float d0 = plane_distance(e[0], plane, zo);
      const float d1 = plane_distance(e[1], plane, zo);
      if (d0 < 0.0f && d1 < 0.0f) {
        ++g_clip.stats.behind_eye;
        return;
      }
      if ((d0 < 0.0f) == (d1 < 0.0f)) continue;
      // Replaces only the end outside the plane. With d0 = -1 and d1 = 3 the cut is at t = 0.25,
      // measured from e[0] whichever end is replaced. The second plane then tests the shortened
      // segment.
      VshOutput& out = d0 < 0.0f ? e[0] : e[1];
      VshOutput cut;
      lerp_vsh_output(e[0], e[1], d0 / (d0 - d1), cut);
      if (plane == 0) cut.position[3] = W_MIN;
      else cut.position[2] = zo * cut.position[3];
      out = cut;
    }
    for (VshOutput& v : e)
      for (int k = 0; k < 3; ++k) v.position[k] /= v.position[3];
  }
  // The width is one pixel of the displayed image: surface pixels scale by the supersampling.
  const Nv2aState& st = nv2a_state();
  const float sx = std::max(st.aa_sx, 1.0f), sy = std::max(st.aa_sy, 1.0f);
  const float dx = (e[1].position[0] - e[0].position[0]) / sx;
  const float dy = (e[1].position[1] - e[0].position[1]) / sy;
  const float length = std::sqrt(dx * dx + dy * dy);
  // Written as a negated comparison so that a NaN length is rejected together with zero.
  if (!(length > 0.0f) || !finite(length)) {
    ++g_clip.stats.degenerate;
    return;
  }
  // Half a displayed pixel at right angles to the line, scaled back to surface pixels: a
  // horizontal line with sy = 2 gets oy = 1, so it is 2 surface rows thick.
  const float ox = -dy / length * 0.5f * sx, oy = dx / length * 0.5f * sy;
  VshOutput q[4] = {e[0], e[0], e[1], e[1]};
  for (int i = 0; i < 4; ++i) {
    const float side = (i & 1) ? -1.0f : 1.0f;
    q[i].position[0] += side * ox;
    q[i].position[1] += side * oy;
  }
  // Corners 0 and 2 lie on one side of the line, 1 and 3 on the other, so the two triangles share
  // the diagonal from 0 to 3. Culling is off because a line has no front or back.
  emit_one(&q[0], &q[1], &q[3], false);
  emit_one(&q[0], &q[3], &q[2], false);
}

void emit_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c) { emit_one(a, b, c, true); }

namespace {

void emit_one(const VshOutput* a, const VshOutput* b, const VshOutput* c, bool cull) {
  // Counted before any rejection, so pacing goes on even through long runs of triangles that are
  // not drawn.
  if (++g_clip.emit_calls % PACE_EVERY == 0) swm5_pace_step();
  const uint32_t bpp = colour_bytes_per_pixel();
  if (bpp != 4 && bpp != 2) return;
  if (a->position[3] <= 0.0f || b->position[3] <= 0.0f || c->position[3] <= 0.0f) {
    ++g_clip.stats.behind_eye;
    return;
  }
  const float x0 = a->position[0], y0 = a->position[1];
  // Twice the signed area; the sign gives the winding. (0,0), (4,0), (0,3) gives 4 * 3 - 0 = 12.
  float s = (b->position[0] - x0) * (c->position[1] - y0) - (b->position[1] - y0) * (c->position[0] - x0);
  if (s == 0.0f || std::isnan(s)) {
    ++g_clip.stats.degenerate;
    return;
  }
  nv2a_backend().draw_path()->triangle(a, b, c, s, cull);
}

void probe_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c) {
  if (auto* probe = nv2a_test_probes().triangle) probe(a, b, c);
}

}  // namespace

// The batch list's triangle: face culling here (the CPU rasteriser culls its own), then the list.
void batch_list_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c, float area, bool cull) {
  const Nv2aState& st = nv2a_state();
  if (cull && st.raw[nv2a_methods::SET_CULL_FACE_ENABLE >> 2] != 0 && gpu_cull_enabled()) {
    // Odd strip triangles wind the other way, so the sign is flipped before faces are judged. With
    // front face 0x901 and cull face 0x405, an area of 12 is culled, but in an odd triangle it
    // becomes -12 and is kept.
    if (st.strip_parity == 1) area = -area;
    const bool front = st.raw[nv2a_methods::SET_FRONT_FACE >> 2] == 0x901 ? area < 0.0f : area > 0.0f;
    const uint32_t face = st.raw[nv2a_methods::SET_CULL_FACE >> 2];
    if ((face == 0x405 && !front) || (face == 0x404 && front) || face == 0x408) {
      ++g_clip.stats.culled;
      return;
    }
  }
  // Placed after the culling, so on this path a test's probe sees only the triangles that reach
  // the list.
  probe_triangle(a, b, c);
  gpu_emit_triangle(a, b, c);
}

void cpu_path_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c, float, bool) {
  probe_triangle(a, b, c);
  nv2a_backend().cpu->triangle(a, b, c);
}

// Repeats a signal at most once per pace interval while triangles are being emitted. The first
// call only starts the clock, and a pace of zero or less turns it off.
void swm5_pace_step() {
  const int32_t pace = swm5_pace_ms();
  if (pace <= 0) return;
  const uint32_t now = nv2a_tick_ms();
  if (!g_clip.pace_started) {
    g_clip.pace_started = true;
    g_clip.pace_last_ms = now;
    return;
  }
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms.
  if (now - g_clip.pace_last_ms < static_cast<uint32_t>(pace)) return;
  // The next interval counts from now, so a long gap leads to one signal rather than a burst to
  // catch up.
  g_clip.pace_last_ms = now;
  swm5_repeat_signal();
}
