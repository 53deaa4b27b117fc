/*
 * Gathers the vertices of a draw into one list, works out which textures and combiner state they
 * need, and hands the batch to the back end in a single draw call. A plain batch reserves room for
 * a triangle, fills it and commits it; an indexed batch is begun on an empty list, turns vertex
 * slots into list positions and appends index triples. A flush ends either kind and empties the
 * list for the next. All of this shares one global state without locking, so the calls of a batch
 * must keep their order and not overlap.
 */
#include "nv2a/vertex/nv2a_gpu_stream.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "nv2a/combiner/nv2a_combiner.h"
#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t RC_DEBUG_MAX_LINES = 400;

// Identifies the combiner setup of the last debug line, so that a run of equal draws logs once.
// Two setups that alternate are logged each time, up to the line limit.
struct RcDebugKey {
  uint32_t program, inputs, flags, outputs;
  bool operator==(const RcDebugKey&) const = default;
};

// The buffers are allocated on first use and kept between batches; a flush only sets the counts
// back to zero.
struct GpuStreamState {
  std::unique_ptr<GpuVertex[]> vertices;
  uint32_t vertex_count = 0;
  std::unique_ptr<uint32_t[]> indices;
  uint32_t index_count = 0;
  // Indexed-mode de-duplication: per slot the generation that last added it and its list index.
  std::unique_ptr<uint32_t[]> slot_tags;
  std::unique_ptr<uint32_t[]> slot_index;
  uint32_t generation = 0;
  bool indexed = false;
  // Stays set after a failed allocation, so the attempt and its log line are not repeated for
  // every draw.
  bool list_failed = false;
  // The stage descriptors handed with a batch (read by the back end during its draw call).
  StageDesc texture = {};
  StageDesc stages[NV2A_TEXTURE_STAGES] = {};
  GpuDrawSideInputs side = {};
  GpuStreamStats stats = {};
  uint32_t rc_debug_lines = 0;
  RcDebugKey rc_debug_last = {};
  bool rc_debug_any = false;
};
GpuStreamState g_gs;

// Value-initialised array, or null when memory runs out: nothing is thrown, so callers test the
// result.
template <class T>
std::unique_ptr<T[]> make_zeroed(size_t n) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

bool ensure_vertex_list() {
  if (!g_gs.vertices && !g_gs.list_failed) {
    g_gs.vertices = make_zeroed<GpuVertex>(GPU_LIST_CAPACITY);
    if (!g_gs.vertices) {
      g_gs.list_failed = true;
      log_line("[GPU] the GPU vertex list (%u vertices) cannot be allocated; draws are dropped", GPU_LIST_CAPACITY);
    }
  }
  return g_gs.vertices != nullptr;
}

// Whether texture 0's colour and alpha reach the combiners' output: two evaluations with
// different texture-0 inputs and everything else fixed.
void probe_texture_use(bool& use_rgb, bool& use_a) {
  static const float diffuse[4] = {0.3f, 0.6f, 0.9f, 0.5f}, specular[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  static const float fog[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  // Only texture 0 changes between the two evaluations, and it changes in all four channels, so a
  // difference in the output can come from nothing else.
  float textures[4][4] = {{0.2f, 0.4f, 0.6f, 0.2f}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f},
                          {0.5f, 0.5f, 0.5f, 0.5f}};
  float first[4], second[4];
  nv2a_rc_eval(nv2a_combiner_block(), diffuse, specular, fog, textures, first);
  const float other[4] = {0.8f, 0.9f, 0.7f, 0.9f};
  std::memcpy(textures[0], other, sizeof other);
  nv2a_rc_eval(nv2a_combiner_block(), diffuse, specular, fog, textures, second);
  use_rgb = false;
  // The threshold lies just above one 8-bit step (1/255 is about 0.0039), so a smaller influence
  // counts as none.
  for (int k = 0; k < 3; ++k) use_rgb |= std::fabs(first[k] - second[k]) > 0.004f;
  use_a = std::fabs(first[3] - second[3]) > 0.004f;
}

void rc_debug_line(uint32_t in_textured, bool textured, bool use_rgb, bool use_a, bool combiners) {
  if (g_gs.rc_debug_lines >= RC_DEBUG_MAX_LINES || !env_present("VEXLIN_RC_DEBUG")) return;
  const uint32_t* w = nv2a_state().combiner;
  const uint32_t flags = (use_rgb ? 1u : 0u) | (use_a ? 2u : 0u) | (textured ? 4u : 0u) | (combiners ? 8u : 0u);
  const RcDebugKey key{w[RC_STAGE_PROGRAM], w[0] ^ w[8], flags, w[24] ^ w[48]};
  if (g_gs.rc_debug_any && key == g_gs.rc_debug_last) return;
  g_gs.rc_debug_any = true;
  g_gs.rc_debug_last = key;
  ++g_gs.rc_debug_lines;
  const TextureStage& t0 = texture_stage(0);
  log_line("[RCDBG] n=%u stage=%08X cicw0=%08X aicw0=%08X cocw0=%08X aocw0=%08X fin0=%08X fin1=%08X texfmt=%02X "
           "use_rgb=%d use_a=%d textured=%d in_textured=%d rc=%d valid=%d off=%08X pal=%08X",
           g_gs.vertex_count, w[53], w[0], w[8], w[16], w[24], w[48], w[49], t0.format, use_rgb ? 1 : 0,
           use_a ? 1 : 0, textured ? 1 : 0, static_cast<int>(in_textured), combiners ? 1 : 0,
           static_cast<int>(t0.valid), t0.address, t0.palette);
}

}  // namespace

void fill_stage_desc(uint32_t stage, uint32_t use, StageDesc& out) {
  const TextureStage& t = texture_stage(stage);
  out.address = t.address;
  out.width = t.width;
  out.height = t.height;
  out.pitch = t.pitch;
  out.format = t.format;
  out.address_u = t.address_u;
  out.address_v = t.address_v;
  // A texture with a pitch is described with a single level, whatever level count the stage holds.
  out.levels = t.pitch ? 1u : t.levels;
  out.filter = t.filter;
  out.palette = t.palette;
  out.use = use;
}

// Returns the place for the next three vertices without claiming it: until a commit, another call
// returns the same place. Null means no memory or no room for a whole triangle.
GpuVertex* gpu_list_reserve() {
  if (!ensure_vertex_list() || g_gs.vertex_count + 3 > GPU_LIST_CAPACITY) return nullptr;
  return &g_gs.vertices[g_gs.vertex_count];
}

// A count that would pass the capacity is ignored whole, leaving the list as it was.
void gpu_list_commit(uint32_t n) {
  if (g_gs.vertices && g_gs.vertex_count + n <= GPU_LIST_CAPACITY) g_gs.vertex_count += n;
}

// Indexed mode starts only on an empty vertex list. Whenever a condition or an allocation fails,
// the batch simply stays non-indexed, which callers learn from gpu_indexed_mode.
void begin_indexed_batch() {
  g_gs.indexed = false;
  g_gs.index_count = 0;
  if (!env_default_on("VEXLIN_GPU_INDEXED") || g_gs.vertex_count != 0 ||
      !nv2a_backend().dynamic_buffers_ready())
    return;
  if (!ensure_vertex_list()) return;
  if (!g_gs.indices) g_gs.indices = make_zeroed<uint32_t>(GPU_LIST_CAPACITY);
  if (!g_gs.slot_tags) g_gs.slot_tags = make_zeroed<uint32_t>(GPU_VERTEX_SLOTS);
  if (!g_gs.slot_index) g_gs.slot_index = make_zeroed<uint32_t>(GPU_VERTEX_SLOTS);
  if (!g_gs.indices || !g_gs.slot_tags || !g_gs.slot_index) {
    g_gs.slot_tags.reset();
    g_gs.slot_index.reset();
    return;
  }
  // Raising the generation invalidates every slot at once without clearing the tags. When the
  // counter wraps to 0 it would match zeroed tags, so they are cleared and counting resumes at 1.
  if (++g_gs.generation == 0) {
    std::memset(g_gs.slot_tags.get(), 0, GPU_VERTEX_SLOTS * sizeof(uint32_t));
    g_gs.generation = 1;
  }
  g_gs.indexed = true;
}

bool gpu_indexed_mode() { return g_gs.indexed; }

// Returns the list position of a slot's vertex, converting it only on first use in the batch. With
// 12 vertices listed, a new slot 7 is converted to position 12, and later requests for slot 7
// return 12. A slot beyond the table is appended anew each time.
uint32_t gpu_list_index_of(uint32_t slot, const void* record, GpuVertexConvert convert, bool clip_space) {
  const bool in_slots = slot < GPU_VERTEX_SLOTS && g_gs.slot_tags;
  if (in_slots && g_gs.slot_tags[slot] == g_gs.generation) return g_gs.slot_index[slot];
  if (!ensure_vertex_list() || g_gs.vertex_count >= GPU_LIST_CAPACITY) return GPU_NO_INDEX;
  GpuVertex& v = g_gs.vertices[g_gs.vertex_count];
  convert(record, v);
  if (clip_space) {
    // A rejected vertex is neither counted nor tagged, so the next conversion overwrites it. An
    // infinite rhw is kept as a huge finite value of the same sign.
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || std::isnan(v.rhw)) return GPU_NO_INDEX;
    if (std::isinf(v.rhw)) v.rhw = std::copysign(1e30f, v.rhw);
  }
  if (in_slots) {
    g_gs.slot_tags[slot] = g_gs.generation;
    g_gs.slot_index[slot] = g_gs.vertex_count;
  }
  return g_gs.vertex_count++;
}

// Adds all three indices or none. They are stored as given, so GPU_NO_INDEX must be filtered out
// beforehand.
bool gpu_list_append_triangle(uint32_t i0, uint32_t i1, uint32_t i2) {
  if (!g_gs.indices || g_gs.index_count + 3 > GPU_LIST_CAPACITY) return false;
  g_gs.indices[g_gs.index_count++] = i0;
  g_gs.indices[g_gs.index_count++] = i1;
  g_gs.indices[g_gs.index_count++] = i2;
  return true;
}

uint32_t gpu_list_vertex_count() { return g_gs.vertex_count; }
uint32_t gpu_list_index_count() { return g_gs.index_count; }
const GpuVertex* gpu_list_vertices() { return g_gs.vertices.get(); }

namespace {

// One back-end draw of the gathered batch. `program_vertices` is non-zero for a batch whose
// vertex program runs on the GPU: the back end then reads that many untransformed input vertices
// (published beside the draw) through the index list, and the GPU vertex list is not used.
void flush_batch(uint32_t textured_in, uint32_t program_vertices) {
  const bool was_indexed = g_gs.indexed;
  // Cleared before the early return too, so that an empty batch does not leave the next one in
  // indexed mode.
  g_gs.indexed = false;
  const uint32_t vertex_count = program_vertices ? program_vertices : g_gs.vertex_count;
  if (vertex_count == 0 || (was_indexed && g_gs.index_count == 0)) {
    ++g_gs.stats.empty_flushes;
    g_gs.vertex_count = g_gs.index_count = 0;
    return;
  }
  const Nv2aState& s = nv2a_state();
  TargetAndState ts{};
  fill_draw_target(ts.target);
  fill_render_state(ts.state);

  GpuDrawBatch batch{};
  batch.vertices = program_vertices ? nullptr : g_gs.vertices.get();
  batch.vertex_count = vertex_count;
  batch.state = &ts.state;
  // With combiners handed over, the back end gets every stage described for both colour and alpha,
  // with validity as one bit per stage, and the texture 0 probing below is skipped.
  if (s.combiner_set &&
      (vertex_program_active() || ffp_inline_enabled())) {
    batch.combiners = &nv2a_combiner_block();
    for (uint32_t i = 0; i < NV2A_TEXTURE_STAGES; ++i) {
      fill_stage_desc(i, 3, g_gs.stages[i]);
      if (texture_stage(i).valid) batch.stage_valid |= 1u << i;
    }
    batch.stages = g_gs.stages;
    unpack_fog_colour(s.fog_colour, batch.fog_colour);
  }

  bool textured = textured_in != 0, use_rgb = true, use_a = true;
  // Without them only texture 0 can be passed, so it is dropped when its stage mode is zero or the
  // probe finds no influence on the output.
  if (!batch.combiners && textured && s.combiner_set) {
    use_rgb = use_a = false;
    if ((s.combiner[RC_STAGE_PROGRAM] & 0x1F) == 0) {
      textured = false;
    } else {
      probe_texture_use(use_rgb, use_a);
      if (!use_rgb && !use_a) textured = false;
    }
  }
  rc_debug_line(textured_in, textured, use_rgb, use_a, batch.combiners != nullptr);

  if (textured && texture_stage(0).valid) {
    // Bit 0 stands for colour and bit 1 for alpha, so a texture that affects alpha alone is passed
    // with use 2.
    fill_stage_desc(0, (use_rgb ? 1u : 0u) | (use_a ? 2u : 0u), g_gs.texture);
    batch.texture = &g_gs.texture;
  } else if (textured && texture_stage_out_of_range(0)) {
    texture_report_out_of_range(0);
  }
  // Must be published before the draw, because the back end fetches it through
  // gpu_draw_side_inputs; it is withdrawn right afterwards.
  if (was_indexed) g_gs.side = {g_gs.indices.get(), g_gs.index_count};

  nv2a_backend().draw(&ts, &batch);

  g_gs.side = {};
  // Indexed batches count by indices: 6 indices over 4 shared vertices make 2 triangles.
  g_gs.stats.triangles += (was_indexed ? g_gs.index_count : g_gs.vertex_count) / 3;
  displayed_surface_note();
  g_gs.vertex_count = g_gs.index_count = 0;
}

}  // namespace

void flush_gpu_batch(uint32_t textured) { flush_batch(textured, 0); }
void flush_gpu_program_batch(uint32_t input_vertices) { flush_batch(1, input_vertices); }

const GpuDrawSideInputs& gpu_draw_side_inputs() { return g_gs.side; }
// The lowest byte goes to out[0]: 0xFF804020 gives about 0.125, 0.251, 0.502 and 1.0.
void unpack_fog_colour(uint32_t c, float out[4]) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<float>((c >> (8 * k)) & 0xFF) / 255.0f;
}

GpuStreamStats& gpu_stream_stats() { return g_gs.stats; }

// Frees the buffers, so pointers obtained from the list become invalid, and lets a failed
// allocation be tried again.
void nv2a_gpu_stream_reset() { g_gs = GpuStreamState{}; }
