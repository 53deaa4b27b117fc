// The batch transform and primitive assembly. A batch's index positions map onto vertex slots:
// position p's record is slot p, or the slot of an earlier position with the same index value
// (found through a 256-entry cache, so a repeated index is transformed once). Large batches are
// transformed by the worker pool; a failed vertex drops the whole batch.
#include "nv2a/vertex/nv2a_batch.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_clip.h"
#include "nv2a/vertex/nv2a_ffp.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "nv2a/vertex/nv2a_gpu_vsh.h"
#include "nv2a/vertex/nv2a_screen_space.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "nv2a/vertex/nv2a_vsh_fast.h"
#include "nv2a/vertex/nv2a_xform_pool.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/nv2a_methods.h"

namespace {

// Must agree with dedup_entry, whose shift leaves 8 bits, 0 to 255. Changing one without the other
// would index past the cache or leave part of it idle.
constexpr uint32_t DEDUP_ENTRIES = 256;
// Marks a cache entry that no position has filled yet. Index values must differ from it, because a
// match is taken as a hit on the entry's slot.
constexpr uint32_t NO_INDEX_VALUE = 0xFFFFFFFFu;
constexpr uint32_t PARALLEL_MIN = 48;
// Used for the statistics only; the choice between serial and parallel rests on PARALLEL_MIN.
constexpr uint32_t SMALL_BATCH = 48;
// Must stay a power of two, since convert_vertex_cached picks the entry by masking the slot with
// this value minus one.
constexpr uint32_t CONV_CACHE_ENTRIES = 1024;
constexpr uint32_t FFP_TRACE_BATCHES = 4;
constexpr uint32_t VTRACE_EVERY = 20000;
constexpr uint32_t IMMEDIATE_WORDS = 64;  // 16 attributes of 4 words
constexpr uint32_t IMMEDIATE_STRIDE = IMMEDIATE_WORDS * 4;
constexpr uint32_t INLINE_FAILURE_LINES = 8;

struct DedupEntry {
  uint32_t index, slot;
};

// A converted vertex, valid only while both its slot and its generation match. The entries start
// zeroed, and generation 0 is never current during assembly, so a fresh entry cannot pass for a
// hit.
struct ConvEntry {
  GpuVertex vertex;
  uint32_t slot, generation;
};

struct BatchSwitches {
  bool loaded = false;
  bool ffp_inline = true;
  bool xf_stats = false;
  bool ffp_trace = false;
  bool conv_cache = true;
  bool skip_black = true;
};

// Everything that lives longer than one batch. The large arrays are allocated at first use, and
// batch_reset drops the whole object, so the switches are read from the environment again
// afterwards.
struct BatchState {
  BatchSwitches sw;
  int64_t vtrace_budget = -1;  // -1 until read
  std::unique_ptr<uint32_t[]> slot_map;
  std::unique_ptr<uint32_t[]> unique;
  // Remembers a failed allocation so that later batches go straight to the serial path instead of
  // trying again each time.
  bool unique_failed = false;
  std::unique_ptr<ConvEntry[]> conv;
  bool conv_failed = false;
  BatchContext ctx = {{1.0f, 1.0f}, 0, 0, 0};
  XformPublish publish = {};
  BatchStats stats = {};
  uint32_t inline_failures_logged = 0;
};
BatchState* g_bm = new BatchState;

const BatchSwitches& sw() {
  BatchSwitches& s = g_bm->sw;
  if (!s.loaded) {
    s.ffp_inline = env_default_on("VEXLIN_FFP_INLINE");
    s.xf_stats = env_present("VEXLIN_XF_STATS");
    s.ffp_trace = env_present("VEXLIN_FFP_TRACE");
    s.conv_cache = env_default_on("VEXLIN_XF_CONVCACHE");
    s.skip_black = env_default_on("VEXLIN_GPU_SKIPBLACK");
    s.loaded = true;
  }
  return s;
}

// Multiplicative hash that keeps the top 8 bits of the 32-bit product, which spreads neighbouring
// indices over the cache: index 0 gives entry 0, index 1 gives 158 and index 2 gives 60.
uint32_t dedup_entry(uint32_t index) { return (index * 0x9E3779B1u) >> 24; }

// Keeps a small set in first-seen order by linear search. Once `limit` values are held, new ones
// are dropped without notice.
void note_distinct(uint32_t* list, uint32_t& count, uint32_t limit, uint32_t value) {
  for (uint32_t i = 0; i < count; ++i)
    if (list[i] == value) return;
  if (count < limit) list[count++] = value;
}

// Puts a batch in at most one class, tested in this order: a program batch of 30 positions with
// transform_word_1e98 set counts as xf_cwrite, not as xf_small. The totals are logged once every
// 65,536 batches.
void count_xf_stats(bool program, uint32_t n) {
  BatchStats& st = g_bm->stats;
  ++st.xf_batches;
  if (!program) ++st.xf_ffp;
  else if (nv2a_state().transform_word_1e98) ++st.xf_cwrite;
  else if (n < SMALL_BATCH) ++st.xf_small;
  if ((st.xf_batches & 0xFFFF) == 0)
    log_line("[XF STATS] batches %llu par %llu ser %llu (ser uniq verts %llu) ffp %llu cxt %llu small %llu",
             static_cast<unsigned long long>(st.xf_batches), static_cast<unsigned long long>(st.xf_parallel),
             static_cast<unsigned long long>(st.xf_serial), static_cast<unsigned long long>(st.xf_serial_unique),
             static_cast<unsigned long long>(st.xf_ffp), static_cast<unsigned long long>(st.xf_cwrite),
             static_cast<unsigned long long>(st.xf_small));
}

// Transforms the batch's distinct vertices into their slots and fills the slot map; false when a
// vertex fails. `parallel_ok`: the batch may go to the worker pool.
bool transform_vertices(uint32_t n, bool parallel_ok, VshOutput* slots) {
  const Nv2aState& s = nv2a_state();
  BatchState& m = *g_bm;
  uint32_t* map = m.slot_map.get();
  // Lives on the stack and is refilled for each batch, so no slot from an earlier batch can be
  // reused after the vertex data or constants have changed.
  DedupEntry cache[DEDUP_ENTRIES];
  for (DedupEntry& e : cache) e = {NO_INDEX_VALUE, 0};

  if (parallel_ok && !m.unique && !m.unique_failed) {
    m.unique.reset(new (std::nothrow) uint32_t[NV2A_MAX_INDICES]);
    m.unique_failed = !m.unique;
  }
  if (parallel_ok && m.unique) {
    uint32_t* unique = m.unique.get();
    uint32_t count = 0;
    for (uint32_t p = 0; p < n; ++p) {
      // Each index value has one possible entry. With indices 7, 8, 7 the first two use entries 83
      // and 241 and take slots 0 and 1; position 2 finds 7 again and maps to slot 0. When two
      // values share an entry the later one replaces the earlier, which costs a repeated transform
      // but still gives a correct map.
      DedupEntry& e = cache[dedup_entry(s.indices[p])];
      if (e.index == s.indices[p]) {
        map[p] = e.slot;
        continue;
      }
      // The list holds positions, not index values, because the position is also the slot the
      // result goes to. The map is complete after this loop, before any vertex has been
      // transformed.
      unique[count++] = p;
      e = {s.indices[p], p};
      map[p] = p;
    }
    m.stats.vertex_transforms += count;
    // The first distinct vertex runs on this thread, and if it fails nothing is handed to the
    // pool. Position 0 meets an empty cache and so enters the list, which makes unique[0] valid;
    // count - 1 is 0 when the whole batch repeats one index.
    if (!vsh_execute(s.indices[unique[0]], slots[unique[0]]) || !xf_transform_parallel(unique + 1, count - 1))
      return false;
    if (sw().xf_stats) ++m.stats.xf_parallel;
    return true;
  }
  // The serial path transforms each new vertex as it meets it. A failure leaves the rest of the
  // map unwritten, which is harmless only because the caller then drops the batch without reading
  // it.
  for (uint32_t p = 0; p < n; ++p) {
    DedupEntry& e = cache[dedup_entry(s.indices[p])];
    if (e.index == s.indices[p]) {
      map[p] = e.slot;
      continue;
    }
    ++m.stats.vertex_transforms;
    if (!vsh_execute(s.indices[p], slots[p])) return false;
    e = {s.indices[p], p};
    map[p] = p;
    if (sw().xf_stats) ++m.stats.xf_serial_unique;
  }
  if (sw().xf_stats) ++m.stats.xf_serial;
  return true;
}

void ffp_trace(uint32_t n, const VshOutput* slots) {
  const Nv2aState& s = nv2a_state();
  float mx[16];
  std::memcpy(mx, s.matrix, sizeof mx);
  log_line("  [FFP] batch %u prim %u n %u mode 0x%X clip %ux%u+%u+%u aa %gx%g", g_bm->stats.ffp_batches, s.primitive,
           n, s.transform_mode, s.surface_width, s.surface_height, s.surface_x, s.surface_y, s.aa_sx, s.aa_sy);
  log_line("  [FFP]   M = %g %g %g %g | %g %g %g %g | %g %g %g %g | %g %g %g %g", mx[0], mx[1], mx[2], mx[3], mx[4],
           mx[5], mx[6], mx[7], mx[8], mx[9], mx[10], mx[11], mx[12], mx[13], mx[14], mx[15]);
  for (uint32_t p = 0; p < n && p < 4; ++p) {
    float a[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    attribute_fetch(s.arrays[0], s.indices[p], a, 1.0f);
    // Goes through the slot map, since a repeated index has its record in the slot of an earlier
    // position.
    const float* o = slots[g_bm->slot_map[p]].position;
    log_line("  [FFP]   v%u (%g %g %g %g) -> (%g %g %g, w %g)", s.indices[p], a[0], a[1], a[2], a[3], o[0], o[1], o[2],
             o[3]);
  }
}

// Logs one sampled batch in detail. The budget is read from the environment at the first call, and
// each logged batch uses up one; a budget of 0 turns the trace off.
void vertex_trace(uint32_t n, const VshOutput* slots) {
  BatchState& m = *g_bm;
  if (m.vtrace_budget < 0) m.vtrace_budget = env_int("VEXLIN_VSH_TRACE", 0, 0, INT32_MAX);
  // Three positions are required because the code below reads indices and slot map entries 0 to 2
  // without further checks.
  if (m.vtrace_budget <= 0 || n < 3 || m.stats.program_batches % VTRACE_EVERY != 0) return;
  --m.vtrace_budget;
  const Nv2aState& s = nv2a_state();
  log_line("[VTRACE] prim %u n %u idx %u %u %u", s.primitive, n, s.indices[0], s.indices[1], s.indices[2]);
  for (uint32_t i = 0; i < 16; ++i) {
    const VertexArray& a = s.arrays[i];
    if (a.size == 0) continue;
    float v[4];
    vsh_fetch_attribute(i, s.indices[0], v);
    log_line("[VTRACE]   v%u off %08X type %u size %u stride %u = %g %g %g %g", i, a.offset, a.type, a.size, a.stride,
             v[0], v[1], v[2], v[3]);
  }
  static const uint32_t constants[8] = {58, 59, 96, 97, 112, 113, 114, 115};
  for (uint32_t c : constants) {
    const float* v = vsh_constant(c);
    log_line("[VTRACE]   c[%u] %g %g %g %g", c, v[0], v[1], v[2], v[3]);
  }
  for (uint32_t p = 0; p < 3; ++p) {
    const VshOutput& o = slots[m.slot_map[p]];
    log_line("[VTRACE]   out%u pos %g %g %g %g d0 %g %g %g %g d0w=%u d1 %g %g %g %g t0 %g %g %g %g", p, o.position[0],
             o.position[1], o.position[2], o.position[3], o.diffuse[0], o.diffuse[1], o.diffuse[2], o.diffuse[3],
             o.diffuse_written, o.specular[0], o.specular[1], o.specular[2], o.specular[3], o.texcoord[0][0],
             o.texcoord[0][1], o.texcoord[0][2], o.texcoord[0][3]);
  }
  log_line("[VTRACE]   attr3 size %u stride %u lit=%u scene_amb %g %g %g", s.arrays[3].size, s.arrays[3].stride,
           s.raw[nv2a_methods::SET_LIGHTING_ENABLE >> 2], method_shadow_float(nv2a_methods::SET_SCENE_AMBIENT_COLOR), method_shadow_float(nv2a_methods::SET_SCENE_AMBIENT_COLOR + 4),
           method_shadow_float(nv2a_methods::SET_SCENE_AMBIENT_COLOR + 8));
}

void record_batch_statistics() {
  const Nv2aState& s = nv2a_state();
  BatchStats& st = g_bm->stats;
  // A pair is packed with the source factor in the high half and the destination in the low half:
  // 0x302 and 0x303 become 0x03020303.
  if (s.blend_enable)
    note_distinct(st.blend_pairs, st.blend_pair_count, 16, s.blend_src << 16 | (s.blend_dst & 0xFFFF));
  for (uint32_t i = 0; i < 16; ++i) {
    const VertexArray& a = s.arrays[i];
    // Attribute number, size and type share one word: attribute 3 with size 4 and type 2 gives
    // 0x342. Arrays with a size or stride of zero supply no per-vertex data and are left out.
    if (a.size && a.stride) note_distinct(st.attribute_formats, st.attribute_format_count, 16, i << 8 | a.size << 4 | a.type);
  }
}

// Sets the factor convert_vertex applies to u and v, so it must run before the batch is assembled.
// On a swizzled texture 256 wide a coordinate of 0.5 becomes 128, while for other formats the
// coordinates pass unchanged.
void set_texture_scale() {
  const TextureStage& t = texture_stage(0);
  BatchContext& c = g_bm->ctx;
  if (format_swizzled_or_compressed(t.format)) {
    c.tex_scale[0] = static_cast<float>(t.width);
    c.tex_scale[1] = static_cast<float>(t.height);
  } else {
    c.tex_scale[0] = c.tex_scale[1] = 1.0f;
  }
}

// Adapts convert_vertex to the untyped callback of the indexed vertex list; `record` must point to
// a VshOutput.
void convert_any(const void* record, GpuVertex& out) { convert_vertex(*static_cast<const VshOutput*>(record), out); }

// Runs one in-push-buffer batch (immediate vertices or an inline array) over indices 0..count-1
// with the arrays as laid out by the caller.
void draw_inline_batch(uint32_t count) {
  // The caller must keep count within NV2A_MAX_INDICES, as the loop fills the shared index array
  // unchecked. inline_data is set around this one draw only, so that later draws are not taken for
  // inline ones.
  Nv2aState& s = nv2a_state();
  for (uint32_t i = 0; i < count; ++i) s.indices[i] = i;
  s.index_count = count;
  s.inline_data = 1;
  nv2a_draw();
  s.inline_data = 0;
}

}  // namespace

// This reference and those of the accessors below point into g_bm, which batch_reset replaces, so
// they must not be kept across a reset.
const BatchContext& batch_context() { return g_bm->ctx; }
BatchContext& batch_context_for_tests() { return g_bm->ctx; }
const XformPublish& xf_publish() { return g_bm->publish; }
BatchStats& batch_stats() { return g_bm->stats; }

// Where this is false for a batch without a vertex program, cpu_draw_batch takes the vertices as
// screen-space ones and leaves the matrix unused.
bool ffp_inline_enabled() {
  const Nv2aState& s = nv2a_state();
  return s.matrix_set == 1 && (s.transform_mode & 3) != 2 && (sw().ffp_inline || !s.inline_data);
}

// The lower bound of 1 keeps an unset scale of 0 from collapsing whatever is multiplied by it, or
// from causing a division by zero.
float aa_scale_x() { return std::max(nv2a_state().aa_sx, 1.0f); }
float aa_scale_y() { return std::max(nv2a_state().aa_sy, 1.0f); }

// Copies the bits rather than converting the integer. `method` is a byte offset: 0xA10 reads word
// 0x284, and the mask wraps larger offsets into the 2,048 words.
float method_shadow_float(uint32_t method) {
  float f;
  std::memcpy(&f, &nv2a_state().raw[(method >> 2) & 0x7FF], 4);
  return f;
}

// Tells slot records from the temporary ones clipping makes, purely by address. The result is the
// key for the conversion cache and the indexed list, so a temporary record must not get a slot
// number.
uint32_t vertex_slot_of(const VshOutput* r) {
  const VshOutput* slots = vsh_vertex_slots();
  if (!slots || r < slots || r >= slots + VSH_VERTEX_SLOTS) return GPU_NO_SLOT;
  return static_cast<uint32_t>(r - slots);
}

void for_each_triangle(uint32_t primitive, uint32_t n, PositionTriangle user_fn, const void* user_ctx) {
  // Every triangle first asks whether the kick still has time (PbDrawCheck): a draw of 65,536
  // indices stops where its kick runs out of time.
  struct Checked {
    PositionTriangle fn;
    const void* ctx;
    // Mutable because the callback receives its context as a const pointer, yet each question to
    // the check may change it.
    mutable PbDrawCheck check;
  } checked{user_fn, user_ctx, {}};
  // Captures nothing, so it converts to a plain function pointer; the caller's function and
  // context travel in `checked`. That object lives on this stack frame, so the pointer is good
  // only during the walk.
  const PositionTriangle fn = [](const void* c, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t odd) {
    const Checked& x = *static_cast<const Checked*>(c);
    return !x.check.stop() && x.fn(x.ctx, p0, p1, p2, odd);
  };
  const void* ctx = &checked;
  switch (primitive) {
    // Separate triangles. One or two leftover positions are dropped: 7 positions give (0,1,2) and
    // (3,4,5).
    case 5:
      for (uint32_t p = 2; p < n; p += 3)
        if (!fn(ctx, p - 2, p - 1, p, 0)) return;
      break;
    // In a strip each new position makes a triangle with the two before it: 5 positions give
    // (0,1,2), (1,2,3) and (2,3,4). The middle one winds the other way; its positions stay in
    // order and `odd` = 1 reports it instead.
    case 6:
      for (uint32_t p = 2; p < n; ++p)
        if (!fn(ctx, p - 2, p - 1, p, p & 1)) return;
      break;
    case 7:
    // Fans and polygons share the walk around position 0: 5 positions give (0,1,2), (0,2,3) and
    // (0,3,4).
    case 10:
      for (uint32_t p = 2; p < n; ++p)
        if (!fn(ctx, 0, p - 1, p, 0)) return;
      break;
    // Each group of four is split along the diagonal from its first to its third corner: (0,1,2)
    // and (0,2,3).
    case 8:
      for (uint32_t p = 3; p < n; p += 4)
        if (!fn(ctx, p - 3, p - 2, p - 1, 0) || !fn(ctx, p - 3, p - 1, p, 0)) return;
      break;
    // In a quad strip the two far corners arrive in crossed order, so the second triangle ends at
    // p - 1. Six positions give (0,1,3), (0,3,2), then (2,3,5), (2,5,4), all with the same
    // winding.
    case 9:
      for (uint32_t p = 3; p < n; p += 2)
        if (!fn(ctx, p - 3, p - 2, p, 0) || !fn(ctx, p - 3, p, p - 1, 0)) return;
      break;
    default:
      break;  // points, lines and unknown primitives draw nothing
  }
}

void assemble_triangles(uint32_t primitive, uint32_t n, const uint32_t* map, const VshOutput* r, TriangleEmit emit) {
  struct Ctx {
    const uint32_t* map;
    const VshOutput* r;
    TriangleEmit emit;
  } ctx{map, r, emit};
  for_each_triangle(
      primitive, n,
      [](const void* c, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t odd) {
        const Ctx& x = *static_cast<const Ctx*>(c);
        // TriangleEmit has no parity argument, so the value goes through the shared state, where
        // batch_list_triangle reads it to correct the winding. It must be set before emit runs.
        nv2a_state().strip_parity = odd;
        x.emit(&x.r[x.map[p0]], &x.r[x.map[p1]], &x.r[x.map[p2]]);
        return true;
      },
      &ctx);
  // Also reached when the walk stops early, so an odd parity cannot leak into the culling of a
  // later draw.
  nv2a_state().strip_parity = 0;
}

bool is_line_primitive(uint32_t primitive) { return primitive >= 2 && primitive <= 4; }

void assemble_lines(uint32_t primitive, uint32_t n, const uint32_t* map, const VshOutput* r, LineEmit emit) {
  if (!is_line_primitive(primitive)) return;
  PbDrawCheck check;
  // For 4 positions, separate lines give (0,1) and (2,3), and a strip gives (0,1), (1,2) and
  // (2,3). A loop walks like the strip and then adds (3,0).
  const uint32_t step = primitive == 2 ? 2 : 1;
  for (uint32_t p = 1; p < n; p += step) {
    if (check.stop()) return;
    emit(&r[map[p - 1]], &r[map[p]]);
  }
  // A loop of two is not closed, since the closing segment would draw the same line a second time.
  if (primitive == 3 && n > 2 && !check.stop()) emit(&r[map[n - 1]], &r[map[0]]);
}

void cpu_draw_batch() {
  Nv2aState& s = nv2a_state();
  BatchStats& st = g_bm->stats;
  // A line needs two vertices, a triangle three.
  if (s.index_count < (is_line_primitive(s.primitive) ? 2u : 3u)) {
    ++st.short_batches;
    return;
  }
  // From here the batch takes one of three routes: program batches go to the transform directly,
  // batches without a usable matrix to the screen-space path, and the rest have their matrix
  // offered to the back end first.
  ++st.executed;
  if (vertex_program_active()) {
    transform_batch();
    return;
  }
  if (!ffp_inline_enabled()) {
    draw_screen_space_batch();
    return;
  }
  // The interpolation recorder identifies the draw by a key that never contains the transform.
  uint32_t key[12] = {s.arrays[0].offset, s.arrays[0].stride, s.index_count, s.indices[0],
                      s.indices[s.index_count - 1], texture_stage(0).address, s.inline_data, s.primitive};
  // The first vertex's attribute 0 fills key words 8 to 11, which tells apart draws whose arrays,
  // counts and texture all agree.
  float a0[4];
  vsh_fetch_attribute(0, s.indices[0], a0);
  std::memcpy(&key[8], a0, 16);
  uint32_t saved[16];
  std::memcpy(saved, s.matrix, sizeof saved);
  const BackendOps& backend = nv2a_backend();
  float m[16];
  std::memcpy(m, s.matrix, sizeof m);
  // The back end gets a copy of the matrix and may change it. Only when it reports a replacement
  // is the copy put into the state.
  const bool replaced = backend.interp_record_cpu_draw(reinterpret_cast<const uint8_t*>(key), sizeof key, m);
  if (replaced) std::memcpy(s.matrix, m, sizeof m);
  transform_batch();
  backend.interp_end_cpu_draw();
  // The replacement holds for this draw alone. Without the restore, the next draw using the same
  // matrix would start from the replaced one.
  if (replaced) std::memcpy(s.matrix, saved, sizeof saved);
}

// Runs a batch from Nv2aState to the end of its draw: transform into slots, set the per-batch
// values, assemble primitives through the clipper, then close the draw path. The steps share the
// slot map and BatchContext, so their order matters. It returns early with nothing drawn if memory
// is short or a vertex fails.
void transform_batch() {
  Nv2aState& s = nv2a_state();
  BatchState& m = *g_bm;
  BatchStats& st = m.stats;
  const BackendOps& backend = nv2a_backend();
  // The slot map and the list of distinct positions hold NV2A_MAX_INDICES entries, so a larger
  // count is cut here.
  const uint32_t n = std::min(s.index_count, NV2A_MAX_INDICES);
  VshOutput* slots = vsh_vertex_slots();
  if (!m.slot_map) m.slot_map.reset(new (std::nothrow) uint32_t[NV2A_MAX_INDICES]);
  if (!slots || !m.slot_map) return;

  const bool program = vertex_program_active();
  if (program) {
    vsh_program_hash();
    // The path may draw the whole batch itself from the untransformed vertices; nothing below then
    // runs, including the generation step.
    if (backend.draw_path()->program_batch(n)) return;
  }

  uint64_t t0 = qpc_now();
  if (sw().xf_stats) count_xf_stats(program, n);
  // The worker start comes last in the condition, so small batches never trigger it. Program
  // batches with transform_word_1e98 set stay serial and run their vertices in position order.
  const bool parallel_ok =
      n >= PARALLEL_MIN && !(program && s.transform_word_1e98) && xf_workers_start() >= 1;
  // The fixed-function transform tests each array's bounds once for the batch's index range.
  if (!program) ffp_batch_begin(s.indices, n);
  const bool transformed = transform_vertices(n, parallel_ok, slots);
  // Comes before the failure test so that every ffp_batch_begin is matched, even when the batch is
  // dropped.
  if (!program) ffp_batch_end();
  if (!transformed) {
    ++st.transform_failures;
    st.transform_ticks += qpc_now() - t0;
    return;
  }
  st.transformed_indices += n;
  uint64_t t1 = qpc_now();
  st.transform_ticks += t1 - t0;

  // The clipper reads the z offset and the conversion reads the texture scale, so both must be
  // current before the first triangle is emitted.
  update_viewport_offset();
  set_texture_scale();
  const uint32_t tc = texcoord0_attribute();
  m.ctx.no_texcoords =
      !program && (s.arrays[tc].offset == 0 || s.arrays[tc].stride == 0) && !ffp_generates_texcoords(0);
  if (program) {
    ++st.program_batches;
    st.program_vertices += n;
  } else {
    ++st.ffp_batches;
    if (sw().ffp_trace && st.ffp_batches <= FFP_TRACE_BATCHES) ffp_trace(n, slots);
  }
  record_batch_statistics();
  vertex_trace(n, slots);
  if (texture_stage(0).valid) backend.texture_use_note();
  // The slots have new contents, so advancing the generation makes all cached conversions stale
  // without clearing them. On wrapping from 0xFFFFFFFF the value 0 is skipped, because zeroed
  // cache entries carry it and slot 0 would match one.
  if (++m.ctx.generation == 0) m.ctx.generation = 1;

  const DrawPath& path = *backend.draw_path();
  const bool lines = is_line_primitive(s.primitive);
  // Set before assembly because it selects the triangle function below and tells gpu_emit_triangle
  // which kind of vertex to list.
  m.ctx.gpu_clip = path.batch_open(lines);
  // The CPU rasteriser's queue keeps the triangles (with their own copy of the state) until
  // something reads or writes what they draw.
  backend.cpu->batch_begin();
  if (lines) assemble_lines(s.primitive, n, m.slot_map.get(), slots, &submit_line);
  else assemble_triangles(s.primitive, n, m.slot_map.get(), slots, m.ctx.gpu_clip ? &gpu_clip_triangle : &submit_triangle);
  backend.cpu->batch_end();
  const uint64_t t2 = qpc_now();
  st.assembly_ticks += t2 - t1;

  // Must run while gpu_clip still holds this batch's value, since batch_list_close derives the
  // clip mode from it.
  path.batch_close(m.ctx.no_texcoords ? 0 : 1);
  m.ctx.gpu_clip = 0;
  st.flush_ticks += qpc_now() - t2;
}

namespace {

// The batch list's transformed batch: indexed where the back end's buffers are ready, its
// triangles in clip space where the back end clips them. Lines become quads here, clipped and
// never culled, so the back end's clip path (which culls by the face state) does not take them.
uint32_t batch_list_open(bool lines) {
  // Comes before the question about indexed mode below, so the answer describes this batch rather
  // than the previous one.
  begin_indexed_batch();
  const uint32_t bpp = colour_bytes_per_pixel();
  return !lines && gpu_indexed_mode() && gpu_clip_enabled() && nv2a_backend().gpu_clip_ready() &&
         (bpp == 4 || bpp == 2);
}

// Publishes the batch list: its triangles culled already here, or clipped by the back end.
void batch_list_close(uint32_t textured) {
  BatchState& m = *g_bm;
  // These values are set only around the flush. Screen-space batches call flush_gpu_batch directly
  // and must find already_culled and clip_mode at 0.
  m.publish.already_culled = 1;
  // 0 means the triangles were clipped here; otherwise the back end clips, with 3 when near
  // clipping is on and 1 when it is off.
  m.publish.clip_mode = m.ctx.gpu_clip == 0 ? 0 : (clip_near_z_enabled() ? 3 : 1);
  m.publish.viewport_z_offset = viewport_z_offset();
  flush_gpu_batch(textured);
  m.publish.already_culled = 0;
  m.publish.clip_mode = 0;
}

// A vertex-program batch the back end's programs draw, unless it is a black one to skip.
int batch_list_program_batch(uint32_t n) { return skip_black_batch(n) || gpu_vsh_batch(n); }

// The CPU queue is drawn before the clear; the back end clears its own depth buffer.
void batch_list_clear_depth() { nv2a_backend().cpu->flush(); }

// The CPU path never takes a program batch over and never asks for clip-space triangles, so
// transform_batch does all the work and clips through submit_triangle.
int cpu_path_program_batch(uint32_t) { return 0; }
uint32_t cpu_path_open(bool) { return 0; }
void cpu_path_close(uint32_t) {}
void cpu_path_clear_depth() { nv2a_backend().cpu->clear_depth(); }

}  // namespace

const DrawPath kBatchListPath{
    .program_batch = &batch_list_program_batch,
    .batch_open = &batch_list_open,
    .batch_close = &batch_list_close,
    .triangle = &batch_list_triangle,
    .screen_space_triangle = &batch_list_screen_space_triangle,
    .screen_space_close = &flush_gpu_batch,
    .clear_depth = &batch_list_clear_depth,
};

const DrawPath kCpuDrawPath{
    .program_batch = &cpu_path_program_batch,
    .batch_open = &cpu_path_open,
    .batch_close = &cpu_path_close,
    .triangle = &cpu_path_triangle,
    .screen_space_triangle = &cpu_path_screen_space_triangle,
    .screen_space_close = &cpu_path_close,
    .clear_depth = &cpu_path_clear_depth,
};

void convert_vertex(const VshOutput& r, GpuVertex& out) {
  const BatchContext& c = g_bm->ctx;
  out.x = r.position[0];
  out.y = r.position[1];
  out.z = r.position[2];
  // Triangles that come through emit_one have w above zero, which keeps this division defined.
  out.rhw = 1.0f / r.position[3];
  out.diffuse = pack_colour(r.diffuse);
  // Only u and v carry the texture scale; texcoord0 below keeps the unscaled coordinate with all
  // four components.
  out.u = r.texcoord[0][0] * c.tex_scale[0];
  out.v = r.texcoord[0][1] * c.tex_scale[1];
  std::memcpy(out.specular, r.specular, 16);
  std::memcpy(out.texcoord0, r.texcoord[0], 16);
  std::memcpy(out.texcoord1, r.texcoord[1], 16);
  std::memcpy(out.texcoord2, r.texcoord[2], 16);
  std::memcpy(out.texcoord3, r.texcoord[3], 16);
  out.fog = fog_factor(r.fog[0]);
}

void convert_vertex_cached(const VshOutput& r, GpuVertex& out) {
  BatchState& m = *g_bm;
  const uint32_t slot = vertex_slot_of(&r);
  if (!sw().conv_cache || slot == GPU_NO_SLOT) {
    convert_vertex(r, out);
    return;
  }
  if (!m.conv && !m.conv_failed) {
    m.conv.reset(new (std::nothrow) ConvEntry[CONV_CACHE_ENTRIES]());
    m.conv_failed = !m.conv;
  }
  if (!m.conv) {
    convert_vertex(r, out);
    return;
  }
  // Slots 1,024 apart share an entry: 5 and 1029 both use entry 5, and the later one replaces the
  // earlier. The slot test below tells them apart.
  ConvEntry& e = m.conv[slot & (CONV_CACHE_ENTRIES - 1)];
  if (e.slot != slot || e.generation != m.ctx.generation) {
    convert_vertex(r, e.vertex);
    e.slot = slot;
    e.generation = m.ctx.generation;
  }
  out = e.vertex;
}

void gpu_emit_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c) {
  if (gpu_indexed_mode()) {
    // A triangle that would overflow the list is dropped whole.
    if (gpu_list_index_count() + 3 > GPU_LIST_CAPACITY) return;
    const bool clip_space = g_bm->ctx.gpu_clip != 0;
    uint32_t i[3];
    const VshOutput* v[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
      // All three indices are gathered before the append, so a failed lookup never leaves part of
      // a triangle in the index list.
      i[k] = gpu_list_index_of(vertex_slot_of(v[k]), v[k], &convert_any, clip_space);
      if (i[k] == GPU_NO_INDEX) return;
    }
    gpu_list_append_triangle(i[0], i[1], i[2]);
    return;
  }
  GpuVertex* p = gpu_list_reserve();
  if (!p) return;
  convert_vertex_cached(*a, p[0]);
  convert_vertex_cached(*b, p[1]);
  convert_vertex_cached(*c, p[2]);
  gpu_list_commit(3);
}

// Returning 1 makes batch_list_program_batch report the batch as drawn, so neither the back end's
// programs nor the CPU transform sees it.
int skip_black_batch(uint32_t n) {
  const Nv2aState& s = nv2a_state();
  if (!sw().skip_black || n < 3 || !s.combiner_set || s.primitive < 5 || s.primitive > 10)
    return 0;
  const int32_t cls = gpu_vsh_current_class();
  if (cls != 1 && cls != 2) return 0;
  // The mask ignores the top byte, so a constant that packs to 0xFF000000 still counts as black.
  if ((pack_colour(vsh_constant(100)) & 0x00FFFFFFu) != 0) return 0;
  // A skipped batch is still counted and its surface still noted, so the statistics and the
  // displayed surface behave as if it had been drawn.
  gpu_vsh_count(cls, true);
  ++g_bm->stats.program_batches;
  g_bm->stats.program_vertices += n;
  displayed_surface_note();
  return 1;
}

void draw_immediate_vertices() {
  Nv2aState& s = nv2a_state();
  const uint32_t k = s.immediate_count;
  if (k < 3) return;
  VertexArray saved[16];
  std::memcpy(saved, s.arrays, sizeof saved);
  // Describes the fixed immediate layout: attribute i starts at byte 16 * i of a 256-byte vertex,
  // so attribute 3 of vertex 2 lies at 2 * 256 + 48 = 560.
  for (uint32_t i = 0; i < 16; ++i) s.arrays[i] = {16 * i, 2, 4, IMMEDIATE_STRIDE};
  s.inline_count = k * IMMEDIATE_WORDS;
  draw_inline_batch(std::min(k, NV2A_MAX_INDICES));
  // The game's own array setup was only borrowed for the draw and must be back before the next
  // one.
  std::memcpy(s.arrays, saved, sizeof saved);
  s.index_count = 0;
  s.inline_count = 0;
}

void draw_inline_array() {
  Nv2aState& s = nv2a_state();
  VertexArray saved[16];
  std::memcpy(saved, s.arrays, sizeof saved);
  uint32_t sum = 0;
  for (VertexArray& a : s.arrays) {
    if (a.size == 0) continue;
    // Attributes are packed in array order, each rounded up to whole words: sizes of 12, 3 and 8
    // bytes get offsets 0, 12 and 16 and make a vertex of 24 bytes.
    a.offset = sum;
    sum += (attribute_element_bytes(a) + 3) & ~3u;
  }
  if (sum != 0) {
    // The count is in words: 60 words at 24 bytes per vertex make 10 vertices, and an incomplete
    // last vertex is dropped. The 64-bit product keeps a large word count from overflowing.
    const uint64_t v = uint64_t{s.inline_count} * 4 / sum;
    if (v < 3 || v > NV2A_MAX_INDICES) {
      ++g_bm->stats.inline_failures;
      if (++g_bm->inline_failures_logged <= INLINE_FAILURE_LINES)
        log_line("[XF] inline array of %u words makes %llu vertices of %u bytes (3..65536 drawn); not drawn",
                 s.inline_count, static_cast<unsigned long long>(v), sum);
    } else {
      // The attributes are interleaved, so each one steps by the size of the whole vertex.
      for (VertexArray& a : s.arrays)
        if (a.size) a.stride = sum;
      draw_inline_batch(static_cast<uint32_t>(v));
    }
  }
  std::memcpy(s.arrays, saved, sizeof saved);
  s.index_count = 0;
}

// Must not run while a batch is in progress, since the slot map and the references handed out die
// with the old object.
void batch_reset() {
  delete g_bm;
  g_bm = new BatchState;
  gpu_vsh_reset();
}
