// Fixed-function vertex transform. Reads the raw method file (matrices, lights, material and fog
// words as the methods left them), the composite matrix, and constants 57 (fog plane) and 59
// (viewport offset). Safe on the transform workers: it only reads state and keeps its log-once
// flags atomic.
#include "nv2a/vertex/nv2a_ffp.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/nv2a_methods.h"

namespace {

struct FfpConfig {
  bool fog = true;
  bool flip_normals = false;
};

constexpr uint32_t M_LIGHTING_ENABLE = nv2a_methods::SET_LIGHTING_ENABLE;
constexpr uint32_t M_COLOUR_MATERIAL = nv2a_methods::SET_COLOR_MATERIAL;
constexpr uint32_t M_FOG_GEN_MODE = nv2a_methods::SET_FOG_GEN_MODE;
constexpr uint32_t M_LIGHT_MODES = nv2a_methods::SET_LIGHT_CONTROL;
constexpr uint32_t M_MATERIAL_ALPHA = nv2a_methods::SET_MATERIAL_ALPHA;
constexpr uint32_t M_SCENE_AMBIENT = nv2a_methods::SET_SCENE_AMBIENT_COLOR;
constexpr uint32_t M_MODELVIEW = nv2a_methods::SET_MODEL_VIEW_MATRIX;  // 3 x 4, rows of four words
constexpr uint32_t M_LIGHT_BLOCK = nv2a_methods::SET_LIGHT_BLOCK;
constexpr uint32_t LIGHT_BLOCK_STRIDE = 128;
constexpr uint32_t M_TEXGEN = nv2a_methods::SET_TEXGEN_S, M_TEXTURE_MATRIX_ENABLE = nv2a_methods::SET_TEXTURE_MATRIX_ENABLE,
                   M_TEXTURE_MATRIX = nv2a_methods::SET_TEXTURE_MATRIX;
constexpr uint32_t ARRAY_POSITION = 0, ARRAY_NORMAL = 2, ARRAY_FOG = 5;
constexpr uint32_t STAGE_ARRAYS[3] = {10, 11, 12};  // texture coordinates of stages 1..3

// The arrays a vertex's transform reads. Between ffp_batch_begin and ffp_batch_end they are
// prepared once for the batch's index range (written on the push-buffer thread before the batch's
// vertices go to the transform workers, which only read them); otherwise each vertex tests its
// arrays alone.
struct FfpArrays {
  AttributeSpan position, normal, fog, colour, texcoord[4];
};
// The state words a vertex's transform reads, as floats and modes: read once for a batch (in
// ffp_batch_begin) rather than once per vertex, or for one vertex outside a batch. The values are
// the words' own bits, so every vertex is transformed as from the state itself.
struct FfpView {
  float matrix[16];  // the composite matrix, rows of four
  float eye[12];     // the 3 x 4 model-view (eye) matrix, rows of four
  float offset[3];   // the viewport offset (constant 59)
  float aa_sx, aa_sy;
  bool fog;  // the fog coordinate is written (fog enabled and not switched off)
  // Whether any stage generates a coordinate or has its texture matrix on; per stage, the
  // generation modes of S, T, R and Q, their or, whether the texture matrix applies, and it
  // (read only where it applies).
  bool transforms_texcoords;
  uint32_t texgen[4][4];
  uint32_t texgen_any[4];
  bool texture_matrix_on[4];
  float texture_matrix[4][16];
};

// The fixed-function stage's state: its switches, the fog modes logged and the batch's arrays and
// state words.
struct FfpState {
  FfpConfig cfg;
  std::atomic<bool> cfg_loaded{false};
  std::mutex cfg_mutex;
  std::atomic<bool> fog_mode_logged[8];
  FfpArrays batch_arrays;
  FfpView batch_view;
  bool batch_prepared = false;
};
FfpState g_ffp;

FfpArrays unprepared_arrays(const Nv2aState& s) {
  FfpArrays a;
  a.position = attribute_span_unprepared(s.arrays[ARRAY_POSITION]);
  a.normal = attribute_span_unprepared(s.arrays[ARRAY_NORMAL]);
  a.fog = attribute_span_unprepared(s.arrays[ARRAY_FOG]);
  a.colour = attribute_span_unprepared(s.arrays[diffuse_attribute()]);
  a.texcoord[0] = attribute_span_unprepared(s.arrays[texcoord0_attribute()]);
  for (uint32_t t = 1; t < 4; ++t) a.texcoord[t] = attribute_span_unprepared(s.arrays[STAGE_ARRAYS[t - 1]]);
  return a;
}

// The batch's prepared arrays, or `scratch` filled with unprepared ones.
const FfpArrays& vertex_arrays(const Nv2aState& s, FfpArrays& scratch) {
  if (g_ffp.batch_prepared) return g_ffp.batch_arrays;
  scratch = unprepared_arrays(s);
  return scratch;
}

const FfpConfig& cfg() {
  if (g_ffp.cfg_loaded.load(std::memory_order_acquire)) return g_ffp.cfg;
  std::lock_guard<std::mutex> lock(g_ffp.cfg_mutex);
  if (!g_ffp.cfg_loaded.load(std::memory_order_relaxed)) {
    const auto fog = env_value("VEXLIN_FFP_FOG");
    g_ffp.cfg.fog = !fog || fog->empty() || (*fog)[0] != '0';
    if (!g_ffp.cfg.fog) log_line("[QVX XF] fixed-function fog off (VEXLIN_FFP_FOG=0)");
    g_ffp.cfg.flip_normals = env_present("VEXLIN_FFP_FLIP_NORMALS");
    g_ffp.cfg_loaded.store(true, std::memory_order_release);
  }
  return g_ffp.cfg;
}

float raw_float(const Nv2aState& s, uint32_t method) {
  float f;
  std::memcpy(&f, &s.raw[(method >> 2) & 0x7FF], 4);
  return f;
}

void raw_vec3(const Nv2aState& s, uint32_t method, float out[3]) {
  for (uint32_t i = 0; i < 3; ++i) out[i] = raw_float(s, method + 4 * i);
}

uint32_t texgen_mode(const Nv2aState& s, uint32_t stage, uint32_t coordinate) {
  return s.raw[(M_TEXGEN + nv2a_methods::TEXGEN_STAGE_STRIDE * stage + 4 * coordinate) >> 2];
}

// `n` consecutive method words from `method` on (as floats, their bits unchanged).
void raw_words(const Nv2aState& s, uint32_t method, uint32_t n, void* out) {
  std::memcpy(out, &s.raw[method >> 2], 4 * n);
}

void read_view(const Nv2aState& s, FfpView& v) {
  std::memcpy(v.matrix, s.matrix, sizeof v.matrix);
  raw_words(s, M_MODELVIEW, 12, v.eye);
  std::memcpy(v.offset, vsh_constant(59), sizeof v.offset);
  v.aa_sx = s.aa_sx;
  v.aa_sy = s.aa_sy;
  v.fog = s.fog_enable && cfg().fog;
  v.transforms_texcoords = false;
  for (uint32_t t = 0; t < 4; ++t) {
    raw_words(s, M_TEXGEN + nv2a_methods::TEXGEN_STAGE_STRIDE * t, 4, v.texgen[t]);
    v.texgen_any[t] = v.texgen[t][0] | v.texgen[t][1] | v.texgen[t][2] | v.texgen[t][3];
    v.texture_matrix_on[t] = s.raw[(M_TEXTURE_MATRIX_ENABLE >> 2) + t] != 0;
    if (v.texture_matrix_on[t])
      raw_words(s, M_TEXTURE_MATRIX + nv2a_methods::TEXTURE_MATRIX_STRIDE * t, 16, v.texture_matrix[t]);
    // S or T generated, or the matrix on: a stage generating R or Q alone has them generated only
    // when another stage is transformed.
    if (v.texture_matrix_on[t] || v.texgen[t][0] || v.texgen[t][1]) v.transforms_texcoords = true;
  }
}

// The batch's state words, or `scratch` read from the state.
const FfpView& vertex_view(const Nv2aState& s, FfpView& scratch) {
  if (g_ffp.batch_prepared) return g_ffp.batch_view;
  read_view(s, scratch);
  return scratch;
}

// Row r of the 3 x 4 eye matrix dotted with (x, y, z, t): t = 1 for points, w for the fog
// coordinate's homogeneous position.
float eye_row(const FfpView& v, uint32_t r, const float p[3], float t) {
  const float* m = v.eye + 4 * r;
  return m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3] * t;
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The vertex colour from the colour array; false when there is none or it cannot be read.
bool vertex_colour(const Nv2aState& s, const FfpArrays& arrays, uint32_t vertex, float rgba[4]) {
  const VertexArray& a = *arrays.colour.array;
  if ((!s.inline_data && a.offset == 0) || a.stride == 0) return false;
  return attribute_span_fetch(arrays.colour, vertex, rgba);
}

float matrix_row(const FfpView& view, uint32_t r, const float v[4]) {
  const float* m = view.matrix + 4 * r;
  return m[0] * v[0] + m[1] * v[1] + m[2] * v[2] + m[3] * v[3];
}

int lighting(const Nv2aState& s, const FfpView& view, const FfpArrays& arrays, uint32_t vertex, float rgba[4]) {
  if (s.raw[M_LIGHTING_ENABLE >> 2] == 0) return 0;
  float p[4], n_in[4];
  if (!attribute_span_fetch(arrays.position, vertex, p)) return 0;
  if (!attribute_span_fetch(arrays.normal, vertex, n_in)) return 0;
  float eye[3], n[3];
  for (uint32_t r = 0; r < 3; ++r) {
    eye[r] = eye_row(view, r, p, 1.0f);
    n[r] = eye_row(view, r, n_in, 0.0f);
  }
  const float len = std::sqrt(dot3(n, n));
  if (len > 1e-8f)
    for (float& c : n) c /= len;
  if (cfg().flip_normals && dot3(n, eye) > 0.0f)
    for (float& c : n) c = -c;

  float vc[4];
  const bool has_vc = vertex_colour(s, arrays, vertex, vc);
  const uint32_t material = s.raw[M_COLOUR_MATERIAL >> 2];
  const bool ambient_from_vertex = has_vc && (material & 0x0C) == 4;
  const bool diffuse_from_vertex = has_vc && (material & 0x30) == 0x10;

  float colour[3];
  raw_vec3(s, M_SCENE_AMBIENT, colour);
  const uint32_t modes = s.raw[M_LIGHT_MODES >> 2];
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t mode = (modes >> (2 * i)) & 3;
    if (mode == 0) continue;
    const uint32_t block = M_LIGHT_BLOCK + LIGHT_BLOCK_STRIDE * i;
    float dir[3];
    float attenuation = 1.0f;
    if (mode == 1) {
      raw_vec3(s, block + 0x34, dir);
    } else {
      // Local light (mode 3 is lit the same way: no cone term is kept for it).
      float pos[3];
      raw_vec3(s, block + 0x5C, pos);
      for (int c = 0; c < 3; ++c) dir[c] = pos[c] - eye[c];
      const float d = std::sqrt(dot3(dir, dir));
      const float range = raw_float(s, block + 0x24);
      if (range > 0.0f && d > range) continue;
      const float a = raw_float(s, block + 0x68) + raw_float(s, block + 0x6C) * d + raw_float(s, block + 0x70) * d * d;
      attenuation = a > 1e-8f ? 1.0f / a : 1.0f;
      if (d > 1e-8f)
        for (float& c : dir) c /= d;
    }
    const float nl = std::fmax(0.0f, dot3(dir, n));
    float ambient[3], diffuse[3];
    raw_vec3(s, block + 0x00, ambient);
    raw_vec3(s, block + 0x0C, diffuse);
    for (int c = 0; c < 3; ++c) {
      if (ambient_from_vertex) ambient[c] *= vc[c];
      if (diffuse_from_vertex) diffuse[c] *= vc[c];
      colour[c] += (diffuse[c] * nl + ambient[c]) * attenuation;
    }
  }
  const float alpha = diffuse_from_vertex ? vc[3] : raw_float(s, M_MATERIAL_ALPHA);
  for (int c = 0; c < 3; ++c) rgba[c] = clamp01(colour[c]);
  rgba[3] = clamp01(alpha);
  return 1;
}

float fog_coordinate(const Nv2aState& s, const FfpView& view, const FfpArrays& arrays, uint32_t vertex,
                     const float position[4]) {
  const uint32_t mode = s.raw[M_FOG_GEN_MODE >> 2];
  // Read before it is exchanged: the transform workers then share the flag's line unwritten.
  if (mode < 8 && !g_ffp.fog_mode_logged[mode].load(std::memory_order_relaxed) &&
      !g_ffp.fog_mode_logged[mode].exchange(true))
    log_line("[QVX XF] fixed-function fog: gen mode %u, fog mode 0x%X, params %g %g", mode, s.fog_mode,
             s.fog_param0, s.fog_param1);
  if (mode == 0) return 0.0f;
  if (mode == 6) {
    float f[4];
    if (!attribute_span_fetch(arrays.fog, vertex, f) || !(f[0] >= 0.0f)) return 0.0f;
    return f[0] < 1.0f ? f[0] : 1.0f;
  }
  float eye[3];
  for (uint32_t r = 0; r < 3; ++r) eye[r] = eye_row(view, r, position, position[3]);
  if (mode == 1) return std::sqrt(dot3(eye, eye));
  const float* plane = vsh_constant(57);
  const float d = dot3(eye, plane) + plane[3];
  return mode == 3 ? std::fabs(d) : d;
}

// A vertex's values that coordinate generation reads: the camera-space position (x, y, z, 1),
// and where a stage maps by normal or reflection, the camera-space unit normal and the
// camera-space view direction reflected about it (zeros when the normal cannot be fetched).
struct TexgenInputs {
  float eye[4];
  float n[4] = {0.0f, 0.0f, 0.0f, 0.0f}, r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

void texgen_inputs(const FfpView& view, const FfpArrays& arrays, uint32_t vertex, const float v[4], bool normals,
                   TexgenInputs& in) {
  for (uint32_t c = 0; c < 3; ++c) in.eye[c] = eye_row(view, c, v, 1.0f);
  in.eye[3] = 1.0f;
  float n_in[4];
  if (!normals || !attribute_span_fetch(arrays.normal, vertex, n_in)) return;
  float* n = in.n;
  for (uint32_t c = 0; c < 3; ++c) n[c] = eye_row(view, c, n_in, 0.0f);
  const float len = std::sqrt(dot3(n, n));
  if (len > 1e-8f)
    for (uint32_t c = 0; c < 3; ++c) n[c] /= len;
  float e[3] = {in.eye[0], in.eye[1], in.eye[2]};
  const float el = std::sqrt(dot3(e, e));
  if (el > 1e-8f)
    for (float& c : e) c /= el;
  const float ne = dot3(n, e);
  for (uint32_t c = 0; c < 3; ++c) in.r[c] = e[c] - 2.0f * ne * n[c];
}

// Stage `t`'s coordinates generated from the vertex (the modes of S, T, R and Q) and taken
// through its texture matrix when that is enabled. Eye-linear coordinates are the camera-space
// position, the normal-map ones the camera-space unit normal, the reflection-map ones the
// reflected view direction; object-linear ones the position as fetched.
void generate_texcoord(const FfpView& view, const TexgenInputs& in, const float v[4], uint32_t t, float tc[4]) {
  using namespace nv2a_methods;
  if (view.texgen_any[t]) {
    for (uint32_t c = 0; c < 4; ++c) {
      switch (view.texgen[t][c]) {
        case TEXGEN_EYE_LINEAR: tc[c] = in.eye[c]; break;
        case TEXGEN_OBJECT_LINEAR: tc[c] = v[c]; break;
        case TEXGEN_NORMAL_MAP: tc[c] = in.n[c]; break;
        case TEXGEN_REFLECTION_MAP: tc[c] = in.r[c]; break;
        default: break;  // from the array (sphere maps are not generated)
      }
    }
  }
  if (!view.texture_matrix_on[t]) return;
  float out[4];
  for (uint32_t r = 0; r < 4; ++r) {
    const float* row = view.texture_matrix[t] + 4 * r;
    out[r] = row[0] * tc[0] + row[1] * tc[1] + row[2] * tc[2] + row[3] * tc[3];
  }
  std::memcpy(tc, out, 16);
}

// Every stage's coordinates generated and transformed (see generate_texcoord); the vertex's own
// inputs are taken once for all four.
void generate_texcoords(const FfpView& view, const FfpArrays& arrays, uint32_t vertex, const float v[4],
                        VshOutput& out) {
  const uint32_t any = view.texgen_any[0] | view.texgen_any[1] | view.texgen_any[2] | view.texgen_any[3];
  TexgenInputs in;
  if (any) texgen_inputs(view, arrays, vertex, v, (any & 0x8000) != 0, in);
  for (uint32_t t = 0; t < 4; ++t) generate_texcoord(view, in, v, t, out.texcoord[t]);
}

}  // namespace

bool ffp_generates_texcoords(uint32_t stage) {
  const Nv2aState& s = nv2a_state();
  return stage < 4 && (texgen_mode(s, stage, 0) != 0 || texgen_mode(s, stage, 1) != 0);
}

void ffp_reset() {
  g_ffp.cfg_loaded = false;
  g_ffp.cfg = FfpConfig{};
  for (auto& f : g_ffp.fog_mode_logged) f = false;
  g_ffp.batch_prepared = false;
}

void ffp_batch_begin(const uint32_t* indices, uint32_t n) {
  g_ffp.batch_prepared = false;
  if (n == 0) return;
  uint32_t first = indices[0], last = indices[0];
  for (uint32_t i = 1; i < n; ++i) {
    first = std::min(first, indices[i]);
    last = std::max(last, indices[i]);
  }
  const Nv2aState& s = nv2a_state();
  const FfpArrays plain = unprepared_arrays(s);
  FfpArrays& a = g_ffp.batch_arrays;
  a.position = attribute_span_prepare(*plain.position.array, first, last);
  a.normal = attribute_span_prepare(*plain.normal.array, first, last);
  a.fog = attribute_span_prepare(*plain.fog.array, first, last);
  a.colour = attribute_span_prepare(*plain.colour.array, first, last);
  for (uint32_t t = 0; t < 4; ++t) a.texcoord[t] = attribute_span_prepare(*plain.texcoord[t].array, first, last);
  read_view(s, g_ffp.batch_view);
  g_ffp.batch_prepared = true;
}

void ffp_batch_end() { g_ffp.batch_prepared = false; }

int ffp_lighting(uint32_t vertex, float rgba[4]) {
  const Nv2aState& s = nv2a_state();
  FfpArrays scratch;
  FfpView view_scratch;
  return lighting(s, vertex_view(s, view_scratch), vertex_arrays(s, scratch), vertex, rgba);
}

float ffp_fog_coordinate(uint32_t vertex, const float position[4]) {
  const Nv2aState& s = nv2a_state();
  FfpArrays scratch;
  FfpView view_scratch;
  return fog_coordinate(s, vertex_view(s, view_scratch), vertex_arrays(s, scratch), vertex, position);
}

float fog_factor(float x) {
  const Nv2aState& s = nv2a_state();
  if (!s.fog_enable) return 1.0f;
  const float p0 = s.fog_param0, p1 = s.fog_param1;
  const uint32_t mode = s.fog_mode;
  float f;
  if (mode == 0x800 || mode == 0x802) {
    f = std::exp2(p1 * x * 16.0f) + p0 - 1.5f;
  } else if (mode == 0x801 || mode == 0x803) {
    const float t = x * p1;
    f = std::exp2(-(t * t) * 32.0f) + p0 - 1.5f;
  } else {
    f = p1 * x + p0 - 1.0f;
  }
  if (mode == 0x802 || mode == 0x803 || mode == 0x804) f = std::fabs(f);
  if (std::isnan(f)) return 1.0f;
  return clamp01(f);
}

int ffp_vertex(uint32_t vertex, VshOutput& out) {
  const Nv2aState& s = nv2a_state();
  FfpArrays scratch;
  const FfpArrays& arrays = vertex_arrays(s, scratch);
  FfpView view_scratch;
  const FfpView& view = vertex_view(s, view_scratch);
  float v[4];
  if (!attribute_span_fetch(arrays.position, vertex, v)) return 0;
  float w = matrix_row(view, 3, v);
  if (std::isnan(w)) return 0;
  if (std::fabs(w) <= 1e-6f) w = std::copysign(1e-6f, w);
  // Position, colour and texture coordinates are written whole below; the other fields start at
  // zero (fixed-length stores: a memset of the whole record is a string store per vertex).
  std::memset(out.specular, 0, sizeof out.specular);
  std::memset(out.fog, 0, sizeof out.fog);
  out.diffuse_written = 0;
  const float* offset = view.offset;
  out.position[0] = (matrix_row(view, 0, v) / w + offset[0]) * view.aa_sx;
  out.position[1] = (matrix_row(view, 1, v) / w + offset[1]) * view.aa_sy;
  out.position[2] = matrix_row(view, 2, v) / w + offset[2];
  out.position[3] = w;
  if (view.fog) {
    const float f = fog_coordinate(s, view, arrays, vertex, v);
    out.fog[0] = out.fog[1] = out.fog[2] = out.fog[3] = f;
  }
  float colour[4];
  if (!lighting(s, view, arrays, vertex, colour) && !vertex_colour(s, arrays, vertex, colour))
    colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
  for (int c = 0; c < 4; ++c) out.diffuse[c] = clamp01(colour[c]);
  for (uint32_t t = 0; t < 4; ++t) {
    float* tc = out.texcoord[t];
    tc[0] = tc[1] = tc[2] = 0.0f;
    tc[3] = 1.0f;
    float f[4];
    if (attribute_span_fetch(arrays.texcoord[t], vertex, f)) std::memcpy(tc, f, 16);
  }
  if (view.transforms_texcoords) generate_texcoords(view, arrays, vertex, v, out);
  return 1;
}

uint32_t modulate_colour(uint32_t argb, const float rgba[4]) {
  const float m[4] = {((argb >> 16) & 0xFF) / 255.0f * rgba[0], ((argb >> 8) & 0xFF) / 255.0f * rgba[1],
                      (argb & 0xFF) / 255.0f * rgba[2], (argb >> 24) / 255.0f * rgba[3]};
  return pack_colour(m);
}
