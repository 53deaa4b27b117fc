// GPU vertex-program batches and the clip-space triangle hand-off. A program batch gathers each
// distinct index's input attributes once (a 256-entry direct-mapped cache over the index values),
// builds a triangle list of vertex numbers into the GPU index list and publishes the program's
// constants beside the back end's draw. Every refusal declines, and the CPU transform draws the
// batch instead.
#include "nv2a/vertex/nv2a_gpu_vsh.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_clip.h"
#include "nv2a/vertex/nv2a_ffp.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "nv2a/vertex/nv2a_vsh_fast.h"
#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/nv2a_methods.h"

namespace {

// Draws a vertex-program batch without the CPU transform, and also takes triangles the CPU has
// already transformed and leaves their clipping to the back end. gpu_vsh_batch passes its refusals
// first, then gathers attributes, builds triangles, publishes a GpuVshBatch record and flushes.
// gpu_clip_triangle appends to the same index list but flushes nothing itself. Both work on the
// state behind g_gv. The published record points into buffers held there, so it is set just before
// the flush and cleared straight after it.
constexpr uint32_t INPUT_BUFFER_BYTES = 0x700000;
// 1,835,008 floats. Class 3 is the widest with 7 attributes of 4 floats, and 1835008 / 28 gives it
// exactly 65536 vertices.
constexpr uint32_t INPUT_FLOATS = INPUT_BUFFER_BYTES / 4;
constexpr uint32_t CACHE_ENTRIES = 256;
constexpr uint32_t NO_KEY = 0xFFFFFFFFu;
constexpr uint32_t PACE_EVERY = 64;
constexpr uint64_t GVS_LINE_EVERY = 16384;
constexpr float W_MIN = 0.001f;

// The last two hashes share class 4, so both programs use the same attribute list and the same
// tests.
const GpuVshProgram kPrograms[GPU_VSH_PROGRAMS] = {
    {0x0B25A84A2631EC80ull, 1}, {0x9CEE4A21EBB77FF1ull, 2}, {0xBA9E387C24FCECE1ull, 3},
    {0x892CED0FDB0FB299ull, 4}, {0xE0318D6247FFFA7Aull, 4},
};

// Input attributes of each class, in vertex order.
struct ClassInputs {
  uint32_t count;
  uint32_t attributes[7];
};
// Indexed by class, with an empty row for class 0. The order is also the float layout of a
// gathered vertex: in class 3, attribute 9 is the fourth entry and so sits at floats 12 to 15.
const ClassInputs kInputs[5] = {
    {0, {}}, {3, {0, 1, 2}}, {2, {0, 1}}, {7, {0, 3, 4, 9, 10, 11, 12}}, {4, {0, 2, 4, 5}},
};

struct Switch {
  bool loaded = false;
  bool on = true;
};

// Replaced as a whole by gpu_vsh_reset, so a field added here returns to its initial value without
// further code.
struct GpuVshState {
  GpuVshProgram programs[GPU_VSH_PROGRAMS];
  Switch vsh, clip, cpucull;
  bool verify_loaded = false;
  int64_t verify_every = 0;
  uint64_t verify_batches = 0;
  std::unique_ptr<float[]> inputs;
  std::unique_ptr<uint32_t[]> numbers;
  // Stays set until the reset, so a failed allocation is tried and logged once, not on each batch.
  bool buffers_failed = false;
  GpuVshBatch published = {};
  GpuVshVerifyVertex verify[GPU_VSH_VERIFY_MAX] = {};
  GpuVshStats stats = {};
  // Counts GPU and black-skipped batches of all classes together; it only paces the log line.
  uint64_t counted = 0;
  uint32_t clip_calls = 0;
  // Works on a copy of the table, so rebinding a row's hash lasts until the next reset and leaves
  // kPrograms intact.
  GpuVshState() { std::memcpy(programs, kPrograms, sizeof programs); }
};
GpuVshState* g_gv = new GpuVshState;

// Reads the environment on the first call and keeps the answer, so later changes to the variable
// need a reset to show. A null off_line turns the switch off silently.
bool read_switch(Switch& s, const char* name, const char* off_line) {
  if (!s.loaded) {
    s.on = env_default_on(name);
    s.loaded = true;
    if (!s.on && off_line) log_line("%s", off_line);
  }
  return s.on;
}

bool ensure_buffers() {
  GpuVshState& m = *g_gv;
  if (m.inputs && m.numbers) return true;
  if (m.buffers_failed) return false;
  m.inputs.reset(new (std::nothrow) float[INPUT_FLOATS]);
  m.numbers.reset(new (std::nothrow) uint32_t[NV2A_MAX_INDICES]);
  // Both buffers or neither: if one allocation fails the other is released too.
  if (!m.inputs || !m.numbers) {
    m.inputs.reset();
    m.numbers.reset();
    m.buffers_failed = true;
    log_line("[QVX XF] GPU vertex-program buffers cannot be allocated; programs run on the CPU");
    return false;
  }
  return true;
}

// Judged on the packed colour with its top byte masked off, so alpha has no say.
bool black_rgb(const float rgba[4]) { return (pack_colour(rgba) & 0x00FFFFFFu) == 0; }

bool black_constant() { return black_rgb(vsh_constant(100)); }

// The class tests on one new vertex (they start true and only turn false).
void class_tests(int32_t cls, const float* v, const ClassInputs& in, GpuVshBatch& b) {
  // Finds an attribute's four floats inside the gathered vertex, or null if the class does not
  // gather it. The cases below dereference the result unchecked, so a new test needs its attribute
  // in the class's kInputs row.
  auto attr = [&](uint32_t a) -> const float* {
    for (uint32_t i = 0; i < in.count; ++i)
      if (in.attributes[i] == a) return v + 4 * i;
    return nullptr;
  };
  switch (cls) {
    case 1: {
      if (b.t0_zero && nonzero_vec3(attr(2))) b.t0_zero = 0;
      const float* c101 = vsh_constant(101);
      const float* n = attr(1);
      // Class 1 gathers no second texture coordinate, so the tested value is worked out: minus the
      // dot product of attribute 1 and c[101], then c[102].w, then 0. A c[102].w of 0.5 is enough
      // to clear t1_zero, whatever the vertex holds.
      const float t1[3] = {-(n[0] * c101[0] + n[1] * c101[1] + n[2] * c101[2]), vsh_constant(102)[3], 0.0f};
      if (b.t1_zero && nonzero_vec3(t1)) b.t1_zero = 0;
      break;
    }
    case 3:
      if (b.t0_zero && nonzero_vec3(attr(9))) b.t0_zero = 0;
      if (b.t1_zero && nonzero_vec3(attr(10))) b.t1_zero = 0;
      if (b.black && !black_rgb(attr(3))) b.black = 0;
      break;
    case 4:
      if (b.t0_zero && nonzero_vec3(attr(5))) b.t0_zero = 0;
      if (b.black && !black_rgb(attr(4))) b.black = 0;
      break;
    // Class 2 has no per-vertex test; its flags keep the values gpu_vsh_batch gave them.
    default:
      break;
  }
}

// The triangle list of vertex numbers v[0..n) for primitive `prim`, into the GPU index list (odd
// strip triangles with their last two vertices swapped, so every triangle keeps its winding);
// stops when the list is full.
void build_triangles(uint32_t prim, const uint32_t* v, uint32_t n) {
  for_each_triangle(
      prim, n,
      [](const void* ctx, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t odd) {
        const uint32_t* v = static_cast<const uint32_t*>(ctx);
        return odd ? gpu_list_append_triangle(v[p0], v[p2], v[p1]) : gpu_list_append_triangle(v[p0], v[p1], v[p2]);
      },
      v);
}

float abs_sum3(const float v[4]) { return std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]); }

// The CPU interpreter's result for one vertex, in the form the back end compares.
void gpu_vsh_verify_vertex(uint32_t index, GpuVshVerifyVertex& out) {
  VshOutput r{};
  // A vertex the interpreter refuses is compared as all zeros, not as a half-written result.
  if (!vsh_execute(index, r)) r = VshOutput{};
  GpuVertex g{};
  convert_vertex(r, g);
  std::memcpy(out.position, r.position, sizeof out.position);
  unpack_argb(g.diffuse, out.diffuse);
  std::memcpy(out.specular, g.specular, sizeof out.specular);
  std::memcpy(out.texcoord[0], g.texcoord0, 16);
  std::memcpy(out.texcoord[1], g.texcoord1, 16);
  std::memcpy(out.texcoord[2], g.texcoord2, 16);
  std::memcpy(out.texcoord[3], g.texcoord3, 16);
  // A first-three-component sum near zero in set 1 makes it take over set 0. With set 1 = (0, 0,
  // 0, 1) and set 0 = (0.5, 0.25, 0, 1), set 1 becomes (0.5, 0.25, 0, 1); w is copied but not part
  // of the test.
  if (abs_sum3(out.texcoord[1]) < 1e-6f && abs_sum3(out.texcoord[0]) > 1e-6f)
    std::memcpy(out.texcoord[1], out.texcoord[0], 16);
  out.fog = g.fog;
}

bool verify_due() {
  GpuVshState& m = *g_gv;
  if (!m.verify_loaded) {
    m.verify_every = env_int("VEXLIN_GPU_VSH_VERIFY", 0, 0, INT32_MAX);
    m.verify_loaded = true;
  }
  // With a setting of 100, batches 100, 200 and so on are verified. At 0 the test stops before the
  // counter moves.
  return m.verify_every > 0 && ++m.verify_batches % static_cast<uint64_t>(m.verify_every) == 0;
}

void publish_constants(GpuVshBatch& b) {
  // Packs the constants into consecutive rows: c[0], c[1], c[58] and c[59] become rows 0 to 3, and
  // c[96] to c[110] become rows 4 to 18. So c[100] is found in row 8.
  static const uint32_t rows[4] = {0, 1, 58, 59};
  for (uint32_t i = 0; i < 4; ++i) std::memcpy(b.constants[i], vsh_constant(rows[i]), 16);
  for (uint32_t i = 0; i < 15; ++i) std::memcpy(b.constants[4 + i], vsh_constant(96 + i), 16);
  const Nv2aState& s = nv2a_state();
  b.fog_mode = s.fog_mode;
  b.fog_enable = s.fog_enable;
  b.fog_param0 = s.fog_param0;
  b.fog_param1 = s.fog_param1;
  b.aa_sx = s.aa_sx;
  b.aa_sy = s.aa_sy;
}

}  // namespace

bool gpu_vsh_enabled() {
  return read_switch(g_gv->vsh, "VEXLIN_GPU_VSH", "[QVX XF] GPU vertex programs off (VEXLIN_GPU_VSH=0)");
}
bool gpu_clip_enabled() {
  return read_switch(g_gv->clip, "VEXLIN_GPU_CLIP", "[QVX XF] GPU clipping off (VEXLIN_GPU_CLIP=0)");
}

GpuVshProgram* gpu_vsh_program_table() { return g_gv->programs; }

int32_t gpu_vsh_class_of(uint64_t hash) {
  for (const GpuVshProgram& p : g_gv->programs)
    if (p.hash == hash) return p.program_class;
  return 0;
}

int32_t gpu_vsh_current_class() { return gpu_vsh_class_of(vsh_program_hash()); }

const uint32_t* gpu_vsh_class_attributes(int32_t c, uint32_t* count) {
  const bool known = c >= 1 && c <= 4;
  *count = known ? kInputs[c].count : 0;
  return known ? kInputs[c].attributes : nullptr;
}

bool nonzero_vec3(const float v[3]) { return std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) > 1e-5f; }

uint64_t qpc_now() { return plat::clock_ns(); }

const GpuVshBatch& gpu_vsh_published() { return g_gv->published; }
GpuVshStats& gpu_vsh_stats() { return g_gv->stats; }

void gpu_vsh_count(int32_t c, bool black) {
  if (c < 1 || c > 4) return;
  GpuVshStats& st = g_gv->stats;
  // The class indexes the arrays directly, which is why they have five elements and element 0
  // stays unused.
  ++(black ? st.black_skipped : st.gpu_batches)[c];
  if (++g_gv->counted % GVS_LINE_EVERY == 0)
    log_line("[GVS] batches GPU/black-skipped: 0B25 %llu/%llu 9CEE %llu/%llu BA9E %llu/%llu 892C %llu/%llu",
             static_cast<unsigned long long>(st.gpu_batches[1]), static_cast<unsigned long long>(st.black_skipped[1]),
             static_cast<unsigned long long>(st.gpu_batches[2]), static_cast<unsigned long long>(st.black_skipped[2]),
             static_cast<unsigned long long>(st.gpu_batches[3]), static_cast<unsigned long long>(st.black_skipped[3]),
             static_cast<unsigned long long>(st.gpu_batches[4]), static_cast<unsigned long long>(st.black_skipped[4]));
}

int gpu_vsh_batch(uint32_t n) {
  const Nv2aState& s = nv2a_state();
  const BackendOps& backend = nv2a_backend();
  if (!gpu_vsh_enabled() || n <= 2 || s.primitive < 5 || s.primitive > 10 || !s.combiner_set || !backend.gpu_vsh_ready())
    return 0;
  const int32_t cls = gpu_vsh_current_class();
  const uint32_t bpp = colour_bytes_per_pixel();
  if (cls == 0 || (bpp != 2 && bpp != 4) || !ensure_buffers()) return 0;
  // Must come before the mode test, because this call decides whether the batch is indexed.
  begin_indexed_batch();
  if (!gpu_indexed_mode()) return 0;
  if (n > NV2A_MAX_INDICES) n = NV2A_MAX_INDICES;

  GpuVshState& m = *g_gv;
  const ClassInputs& in = kInputs[cls];
  GpuVshBatch b{};
  b.program_class = cls;
  b.attribute_count = in.count;
  b.t0_zero = b.t1_zero = 1;
  // Classes 3 and 4 start as black and lose the flag at the first vertex with a colour; the others
  // are settled here by c[100] alone.
  b.black = (cls == 3 || cls == 4) ? 1 : (black_constant() ? 1 : 0);
  const uint32_t floats_per_vertex = 4 * in.count;
  const uint32_t max_vertices = INPUT_FLOATS / floats_per_vertex;

  struct Entry {
    uint32_t key, number;
  } cache[CACHE_ENTRIES];
  // Vertex numbers restart at 0 with each batch, so no entry may survive from the last one.
  for (Entry& e : cache) e = {NO_KEY, 0};
  uint32_t first_index[GPU_VSH_VERIFY_MAX];
  uint32_t count = 0;
  for (uint32_t p = 0; p < n; ++p) {
    const uint32_t index = s.indices[p];
    // The top eight bits of the product choose the entry: index 1 lands in 158, index 2 in 60. An
    // index pushed out by a collision is gathered again under a new number, so the vertex count
    // can exceed the distinct indices but not n.
    Entry& e = cache[(index * 0x9E3779B1u) >> 24];
    if (e.key == index) {
      m.numbers[p] = e.number;
      continue;
    }
    if (count >= max_vertices) return 0;  // cannot happen within 65536 indices; kept as a bound
    float* v = &m.inputs[static_cast<size_t>(count) * floats_per_vertex];
    for (uint32_t i = 0; i < in.count; ++i) vsh_fetch_attribute(in.attributes[i], index, v + 4 * i);
    class_tests(cls, v, in, b);
    // Remembers which source index each of the first vertices came from, so verification can run
    // the interpreter on the same ones.
    if (count < GPU_VSH_VERIFY_MAX) first_index[count] = index;
    e = {index, count};
    m.numbers[p] = count++;
  }
  // Uses the vertex numbers, not the batch's own indices, since the back end sees only the
  // gathered vertices.
  build_triangles(s.primitive, m.numbers.get(), n);

  b.vertices = m.inputs.get();
  b.vertex_count = count;
  publish_constants(b);
  if (verify_due()) {
    b.verify_count = count < GPU_VSH_VERIFY_MAX ? count : GPU_VSH_VERIFY_MAX;
    for (uint32_t i = 0; i < b.verify_count; ++i) gpu_vsh_verify_vertex(first_index[i], m.verify[i]);
    b.verify = m.verify;
  }

  BatchStats& bs = batch_stats();
  bs.transformed_indices += n;
  ++bs.program_batches;
  bs.program_vertices += n;
  gpu_vsh_count(cls, false);
  if (texture_stage(0).valid) backend.texture_use_note();

  b.clip_mode = clip_near_z_enabled() ? 3 : 1;
  b.clip_z = vsh_constant(59)[2];
  m.published = b;
  const uint64_t t0 = qpc_now();
  flush_gpu_program_batch(count);
  bs.flush_ticks += qpc_now() - t0;
  // Drops the pointers into the gather buffers, which the next batch overwrites.
  m.published = GpuVshBatch{};
  return 1;
}

void gpu_clip_triangle(const VshOutput* a, const VshOutput* b, const VshOutput* c) {
  GpuVshState& m = *g_gv;
  if (++m.clip_calls % PACE_EVERY == 0) swm5_pace_step();
  // Tested before the vertices are added, so a full index list does not gain vertices that no
  // triangle uses.
  if (gpu_list_index_count() + 3 > GPU_LIST_CAPACITY) return;
  const Nv2aState& s = nv2a_state();
  const bool odd = s.strip_parity == 1;
  // The CPU culls only when all three w values exceed 0.001, where the sign of the area can be
  // relied on. Other triangles go to the back end unculled.
  if (a->position[3] > W_MIN && b->position[3] > W_MIN && c->position[3] > W_MIN &&
      read_switch(m.cpucull, "VEXLIN_GPU_CLIP_CPUCULL", nullptr) && s.raw[nv2a_methods::SET_CULL_FACE_ENABLE >> 2] != 0 && gpu_cull_enabled()) {
    const float x0 = a->position[0], y0 = a->position[1];
    // Twice the signed area. For a = (0, 0), b = (10, 0), c = (0, 10) it is 100, which is a back
    // face when the front-face register holds 0x901 and a front face otherwise.
    float area = (c->position[1] - y0) * (b->position[0] - x0) - (b->position[1] - y0) * (c->position[0] - x0);
    if (area == 0.0f) {
      ++m.stats.clip_culled;
      return;
    }
    // Undoes the alternating winding of a strip; the append below swaps the last two vertices for
    // the same reason.
    if (odd) area = -area;
    // A NaN area compares false both ways: a back face.
    const bool front = s.raw[nv2a_methods::SET_FRONT_FACE >> 2] == 0x901 ? area <= 0.0f : area >= 0.0f;
    const uint32_t face = s.raw[nv2a_methods::SET_CULL_FACE >> 2];
    if ((face == 0x405 && !front) || (face == 0x404 && front) || face == 0x408) {
      ++m.stats.clip_culled;
      return;
    }
  }
  const auto convert = [](const void* r, GpuVertex& out) { convert_vertex(*static_cast<const VshOutput*>(r), out); };
  const VshOutput* v[3] = {a, b, c};
  uint32_t i[3];
  for (int k = 0; k < 3; ++k) {
    // Looking up by slot lets neighbouring triangles share a converted vertex. If one vertex is
    // refused, the whole triangle is dropped.
    i[k] = gpu_list_index_of(vertex_slot_of(v[k]), v[k], convert, true);
    if (i[k] == GPU_NO_INDEX) return;
  }
  const bool appended = odd ? gpu_list_append_triangle(i[0], i[2], i[1]) : gpu_list_append_triangle(i[0], i[1], i[2]);
  if (appended) ++m.stats.clip_triangles;
}

// References and pointers obtained earlier from the stats, published-batch and program-table
// functions end with the old state and must be fetched again.
void gpu_vsh_reset() {
  delete g_gv;
  g_gv = new GpuVshState;
}
