/*
 * Draws are moved to a point between the reference tick and the current one by mixing old and new
 * values with the factor u. Each of the three entry points hashes what stays the same about a draw
 * into a key and what moves into a content hash, hands both to interp_record_and_match, and blends
 * from the record it gets back. Missing records and motion that looks like a jump leave the draw
 * as submitted. Vertices are blended in scratch arrays kept in InterpState, matrices and constants
 * in the caller's buffer. CPU draws open a bracket during which screen batches pass through
 * untouched, until interp_end_cpu_draw closes it.
 */
#include "renderer/interp_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "nv2a/nv2a_backend.h"
#include "renderer/renderer_hash.h"

namespace {

uint64_t hash_u32(uint64_t h, uint32_t v) { return hash_bytes(h, &v, 4); }

// Grows a scratch array to `bytes` (it never shrinks); false when the allocation fails, which
// leaves it empty so that the next draw tries again.
bool grow(void*& p, uint32_t& capacity, uint32_t needed, size_t unit) {
  // Both figures count units, not bytes: vertices for the screen scratch, single bytes for the GPU
  // scratch.
  if (capacity >= needed) return true;
  void* q = std::realloc(p, size_t(needed) * unit);
  if (!q) {
    // A failed realloc leaves the old block allocated, so it is freed here before the pointer is
    // dropped.
    std::free(p);
    p = nullptr;
    capacity = 0;
    return false;
  }
  p = q;
  capacity = needed;
  return true;
}

}  // namespace

float interp_lerp(float a, float b, float t) { return (b - a) * t + a; }

// Elements 12 to 14 are the translation row. The threshold scales with the largest entry: with a
// largest entry of 1000 the three must sum to more than 0.001. An all-zero matrix gives false.
bool matrix_has_translation(const float* m) {
  float largest = 0.0f;
  for (int i = 0; i < 16; ++i) largest = std::max(largest, std::fabs(m[i]));
  return std::fabs(m[12]) + std::fabs(m[13]) + std::fabs(m[14]) > 1e-6f * largest;
}

// Both limits must be exceeded. With relative 1.0 the change must be greater than the largest
// magnitude on either side: 10 to 0 is no jump, 10 to -1 is (11 > 10). A relative limit of 0
// leaves the absolute one to decide.
bool values_jump(const float* a, const float* b, uint32_t n, float relative, float absolute) {
  float d = 0.0f, largest = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    d = std::max(d, std::fabs(a[i] - b[i]));
    largest = std::max({largest, std::fabs(a[i]), std::fabs(b[i])});
  }
  return d > absolute && d > relative * largest;
}

// Level 2 accepts any motion. At level 1 every vertex must have moved by about the same offset as
// vertex 0, so batches that change shape are not blended. Strides are in bytes.
bool rigid_screen_motion(const InterpState& s, const float* previous, uint32_t previous_stride, const float* current,
                         uint32_t current_stride, uint32_t count) {
  if (s.level >= 2) return true;
  if (count == 0) return false;
  const auto at = [](const float* base, uint32_t stride, uint32_t i) {
    return reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(base) + size_t(i) * stride);
  };
  float x0 = current[0], x1 = current[0], y0 = current[1], y1 = current[1];
  for (uint32_t i = 1; i < count; ++i) {
    const float* c = at(current, current_stride, i);
    x0 = std::min(x0, c[0]);
    x1 = std::max(x1, c[0]);
    y0 = std::min(y0, c[1]);
    y1 = std::max(y1, c[1]);
  }
  const float dx = current[0] - previous[0], dy = current[1] - previous[1];
  if (std::fabs(dx) + std::fabs(dy) < 0.25f) return false;  // not moved: nothing to blend
  // The slack grows with the batch: a 100 by 50 box allows 100 * 0.04 + 1.5 = 5.5 units of
  // deviation per axis.
  const float tolerance = std::max(x1 - x0, y1 - y0) * 0.04f + 1.5f;
  for (uint32_t i = 1; i < count; ++i) {
    const float* c = at(current, current_stride, i);
    const float* p = at(previous, previous_stride, i);
    if (std::fabs(c[0] - p[0] - dx) > tolerance || std::fabs(c[1] - p[1] - dy) > tolerance) return false;
  }
  return true;
}

const GpuDrawBatch* interp_screen_batch(InterpState& s, const DrawTarget& target, const GpuDrawBatch& batch,
                                        GpuDrawBatch& out) {
  const uint32_t count = batch.vertex_count;
  // Inside the CPU bracket a batch is neither recorded nor blended, so a draw already handled
  // through its matrix is not handled twice.
  if (s.level < 1 || count == 0 || !batch.vertices || s.cpu_bracket) return &batch;
  const RenderState zero{};
  const RenderState& rs = batch.state ? *batch.state : zero;
  // The hand-off carries no index list: the index count of the key is 0.
  uint64_t key = hash_u32(VSH_HASH_SEED, count);
  key = hash_u32(key, 0);
  key = hash_u32(key, batch.texture ? batch.texture->address : 0);
  key = hash_u32(key, rs.blend_src * 2 | rs.blend_enable);
  key = hash_u32(key, rs.blend_dst);
  key = hash_u32(key, rs.alpha_test_enable * 2 | rs.depth_test_enable);
  key = hash_u32(key, rs.colour_mask);
  key = hash_u32(key, target.address);
  // Positions go into the content only, so a moved batch keeps its key and still finds its earlier
  // self. They are cut to sixteenths: 10.0 and 10.03 both give 160 and count as unchanged.
  // Vertices past the first 256 do not affect the hash.
  uint64_t content = key;
  for (uint32_t i = 0, n = std::min<uint32_t>(count, 256); i < n; ++i) {
    const GpuVertex& v = batch.vertices[i];
    const int32_t w[3] = {int32_t(v.x * 16.0f), int32_t(v.y * 16.0f), int32_t(v.diffuse)};
    content = hash_bytes(content, w, sizeof w);
  }
  const InterpRecord* r =
      interp_record_and_match(s, key, content, nullptr, batch.vertices, sizeof(GpuVertex), count, INTERP_SCREEN);
  if (!r || !s.a_has_records || r->position_count != count) return &batch;
  const float* prev = interp_reference_positions(s, *r);
  if (!prev) return &batch;
  for (uint32_t i = 0; i < count; ++i) {
    const GpuVertex& v = batch.vertices[i];
    const float* p = prev + 4 * i;
    // One vertex is enough to reject the batch: a move beyond an eighth of the target (80 on a
    // width of 640), or an rhw that changes between positive and not positive.
    if (std::fabs(v.x - p[0]) > float(target.width) * 0.125f || std::fabs(v.y - p[1]) > float(target.height) * 0.125f ||
        (p[3] > 0.0f) != (v.rhw > 0.0f)) {
      ++s.counters.jumps;
      return &batch;
    }
  }
  if (!rigid_screen_motion(s, prev, 16, &batch.vertices[0].x, sizeof(GpuVertex), count)) return &batch;
  if (!grow(s.screen_scratch, s.screen_capacity, count, sizeof(GpuVertex))) return &batch;
  auto* scratch = static_cast<GpuVertex*>(s.screen_scratch);
  // The caller's vertices stay unmodified. The returned batch points into this scratch array,
  // which the next blended screen batch overwrites or reallocates.
  std::memcpy(scratch, batch.vertices, size_t(count) * sizeof(GpuVertex));
  for (uint32_t i = 0; i < count; ++i) {
    const float* p = prev + 4 * i;
    GpuVertex& v = scratch[i];
    v.x = interp_lerp(p[0], v.x, s.u);
    v.y = interp_lerp(p[1], v.y, s.u);
    v.z = interp_lerp(p[2], v.z, s.u);
    v.rhw = interp_lerp(p[3], v.rhw, s.u);
  }
  ++s.counters.blended;
  ++s.flip_blended;
  out = batch;
  out.vertices = scratch;
  return &out;
}

// Outputs are written only when the draw is blended: constants for program draws, the vertex
// pointer for slot 3. On every other path the caller's values stand.
void interp_gpu_batch(InterpState& s, uint32_t slot, uint32_t count, uint32_t texel_address,
                      const InterpProgramState& state, uint32_t index_count, float* constants, const void** vertices) {
  if (s.level < 1 || !state.constants) return;
  const uint8_t kind = slot == 3 ? INTERP_SCREEN : INTERP_PROGRAM;
  const uint32_t stride = state.attribute_count * 16;
  const float* block = state.constants;
  if (kind == INTERP_PROGRAM && !matrix_has_translation(block + 16)) return;
  const auto* in = static_cast<const uint8_t*>(state.vertices);
  if (kind == INTERP_SCREEN && (!in || stride < 16)) return;
  uint64_t key = hash_u32(VSH_HASH_SEED, slot);
  key = hash_u32(key, count);
  key = hash_u32(key, index_count);
  key = hash_u32(key, texel_address);
  if (count > 0 && in && stride) {
    // Slot-3 keys leave the positions (the first 16 bytes) out: they are what moves.
    const uint32_t from = kind == INTERP_SCREEN ? 16 : 0;
    // Only the first and last vertices are hashed, which keeps the key cheap for large batches.
    key = hash_bytes(key, in + from, stride - from);
    key = hash_bytes(key, in + size_t(count - 1) * stride + from, stride - from);
  }
  // 304 bytes are floats 0 to 75, ending where the blended range below ends.
  uint64_t content = hash_bytes(key, block, 304);
  if (kind == INTERP_SCREEN)
    for (uint32_t i = 0, n = std::min<uint32_t>(count, 64); i < n; ++i) content = hash_bytes(content, in + size_t(i) * stride, 16);
  const InterpRecord* r = kind == INTERP_SCREEN
                              ? interp_record_and_match(s, key, content, block, in, stride, count, kind)
                              : interp_record_and_match(s, key, content, block, nullptr, stride, 0, kind);
  if (!r || !s.a_has_records) return;
  if (kind == INTERP_PROGRAM) {
    if (!s.camera_fill_flag && values_jump(r->values + 16, block + 16, 16, 1.0f, 0.001f)) {
      ++s.counters.jumps;
      return;
    }
    // Floats 16 to 75 are blended, though only the transform in 16 to 31 was tested for a jump.
    for (int i = 0; i < 60; ++i) constants[16 + i] = interp_lerp(r->values[16 + i], block[16 + i], s.u);
    ++s.counters.blended;
    ++s.flip_blended;
    return;
  }
  if (r->position_count != count || count == 0) return;
  const float* prev = interp_reference_positions(s, *r);
  if (!prev) return;
  if (!rigid_screen_motion(s, prev, 16, reinterpret_cast<const float*>(in), stride, count)) return;
  void* scratch = s.gpu_scratch;
  if (!grow(scratch, s.gpu_capacity, count * stride, 1)) {
    // grow has already freed the block through the local copy, so the member must be cleared or it
    // would dangle.
    s.gpu_scratch = nullptr;
    return;
  }
  s.gpu_scratch = static_cast<uint8_t*>(scratch);
  std::memcpy(s.gpu_scratch, in, size_t(count) * stride);
  for (uint32_t i = 0; i < count; ++i) {
    const float* c = reinterpret_cast<const float*>(s.gpu_scratch + size_t(i) * stride);
    // Only x and y are tested, against a plain limit of 160. All vertices are checked before any
    // is blended.
    if (values_jump(prev + 4 * i, c, 2, 0.0f, 160.0f)) {
      ++s.counters.jumps;
      return;
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    float* c = reinterpret_cast<float*>(s.gpu_scratch + size_t(i) * stride);
    // Only the leading position is blended; the other attributes keep their current values from
    // the copy.
    for (int k = 0; k < 4; ++k) c[k] = interp_lerp(prev[4 * i + k], c[k], s.u);
  }
  ++s.counters.blended;
  ++s.flip_blended;
  *vertices = s.gpu_scratch;
}

// Returns true only when m was overwritten with the blended matrix. The bracket opens before any
// test, so interp_end_cpu_draw must follow whatever the result.
bool interp_record_cpu_draw(InterpState& s, const uint8_t* identity, uint32_t length, float* m) {
  s.cpu_bracket = true;
  if (s.level < 1 || !m || !matrix_has_translation(m)) return false;
  uint64_t key = hash_bytes(VSH_HASH_SEED, "ffp", 3);
  if (identity) key = hash_bytes(key, identity, length);
  const uint64_t content = hash_bytes(key, m, 64);
  float values[INTERP_VALUES] = {};
  std::memcpy(values + 16, m, 64);
  ++s.flip_ffp;
  const InterpRecord* r = interp_record_and_match(s, key, content, values, nullptr, 0, 0, INTERP_CPU);
  if (!r || !s.a_has_records) return false;
  const float* from = r->values + 16;
  // A record that is already the camera fill is left out of this correction.
  if (s.correction[INTERP_CPU] && r != &s.camera_fill) {
    float predicted[16];
    mat4_multiply(s.correction_matrix[INTERP_CPU], m, predicted);
    const bool near_prediction = !values_jump(from, predicted, 16, 0.05f, 0.001f);
    const bool near_current = !values_jump(from, m, 16, 0.05f, 0.001f);
    // Only a draw that is near its old matrix but not near the prediction, such as one that stays
    // fixed to the view, blends from its own record.
    if (near_prediction || !near_current) {
      // Blend from where the camera alone would have put the draw: the draw itself moved with
      // the camera, or it jumped (a teleport) and its old place means nothing.
      std::memcpy(s.camera_fill.values, values, sizeof values);
      std::memcpy(s.camera_fill.values + 16, predicted, 64);
      from = s.camera_fill.values + 16;
    }
  }
  if (!s.camera_fill_flag && values_jump(from, m, 16, 1.0f, 0.001f)) {
    ++s.counters.jumps;
    return false;
  }
  for (int i = 0; i < 16; ++i) m[i] = interp_lerp(from[i], m[i], s.u);
  ++s.counters.blended;
  ++s.flip_blended;
  return true;
}

// From here on screen batches are recorded and blended again.
void interp_end_cpu_draw(InterpState& s) { s.cpu_bracket = false; }
