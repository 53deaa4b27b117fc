// Program hash and the native routines of the game's five known vertex programs. A routine is
// an optimisation: it computes what the interpreter computes for its program, and the sampling
// check turns a routine off for the rest of the run the first time it disagrees.
#include "nv2a/vertex/nv2a_vsh_fast.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// `dirty` starts true so that the first vsh_program_hash call computes a value. `logged` keeps up
// to 32 distinct hashes, so that each is logged once; after that, new programs are hashed without
// a log line.
struct HashState {
  bool dirty = true;
  uint64_t current = 0;
  uint32_t slots = 0;
  uint64_t logged[32] = {};
  uint32_t logged_count = 0;
};
HashState g_hash;

// check_every = N compares every Nth fast-path vertex with the interpreter; 0 or a negative value
// turns the comparison off.
struct FastConfig {
  bool on = true;     // VEXLIN_VSH_FAST and none of the interpreter-forcing switches
  int64_t check_every = 0;
};
constexpr uint32_t MATCH_REPORT_AT = 1000;
constexpr uint32_t MISMATCH_MAX_LINES = 20;

// Every field 0 except the w of the colours and texture coordinates; the routines write diffuse.
void fresh(VshOutput& out) {
  std::memset(&out, 0, sizeof out);
  out.diffuse[3] = out.specular[3] = 1.0f;
  for (auto& t : out.texcoord) t[3] = 1.0f;
  out.diffuse_written = 1;
}

// Per-component clamp to [0, 1] that keeps NaN.
void clamp01(float* dst, const float* src) {
  for (int i = 0; i < 4; ++i) dst[i] = src[i] < 0.0f ? 0.0f : (src[i] > 1.0f ? 1.0f : src[i]);
}

// A linear function of the dot product with c[110]: with a dot product of 10 and c[106] starting
// (-0.1, 1.5), the fog value is 0.5.
float fog_of(const float p[4]) {
  const float* k = vsh_constant(106);
  return vsh_dot4(p, vsh_constant(110)) * k[0] + k[1];
}

// Takes one dot product per row, c[96] to c[99]. `position` must not overlap `p`, which is still
// read after the first component is written.
void project(const float p[4], float position[4]) {
  for (uint32_t i = 0; i < 4; ++i) position[i] = vsh_dot4(p, vsh_constant(96 + i));
}

// Screen mapping of the programs that end with the viewport scale (c[58]) and offset (c[59]).
void viewport_map(float position[4]) {
  const float r = vsh_rcc(position[3]);
  const float* scale = vsh_constant(58);
  const float* offset = vsh_constant(59);
  for (int i = 0; i < 3; ++i) position[i] = position[i] * scale[i] * r + offset[i];
}

// Constant colour, fog, one texture coordinate and a light-direction term.
void fast_lit_texture(uint32_t vertex, VshOutput& out) {
  fresh(out);
  float p[4], n[4];
  vsh_fetch_attribute(0, vertex, p);
  vsh_fetch_attribute(1, vertex, n);
  project(p, out.position);
  clamp01(out.diffuse, vsh_constant(100));
  out.fog[0] = fog_of(p);
  vsh_fetch_attribute(2, vertex, out.texcoord[0]);
  const float* l = vsh_constant(101);
  const float neg_l[4] = {-l[0], -l[1], -l[2], -l[3]};
  // Only x and y of the second texture coordinate are computed; z = 0 and w = 1 remain from fresh.
  out.texcoord[1][0] = vsh_dot3(n, neg_l);
  out.texcoord[1][1] = vsh_constant(102)[3];
  viewport_map(out.position);
}

// Position displaced along the normal, no texture coordinates.
void fast_displaced(uint32_t vertex, VshOutput& out) {
  fresh(out);
  float p[4], n[4];
  vsh_fetch_attribute(0, vertex, p);
  vsh_fetch_attribute(1, vertex, n);
  const float* k = vsh_constant(101);
  // x, y and z move by the normal times k[0], but w uses k[1].
  const float q[4] = {p[0] + n[0] * k[0], p[1] + n[1] * k[0], p[2] + n[2] * k[0], p[3] + n[3] * k[1]};
  clamp01(out.diffuse, vsh_constant(100));
  // Fog is taken from the undisplaced position p, while the projection below uses the displaced q.
  out.fog[0] = fog_of(p);
  project(q, out.position);
  viewport_map(out.position);
}

// Screen-space vertices: scale and offset, two colours, four texture coordinates.
void fast_screen_space(uint32_t vertex, VshOutput& out) {
  fresh(out);
  float p[4], colour[4];
  vsh_fetch_attribute(0, vertex, p);
  // Gives +infinity for either zero, the same rule as the interpreter's RCP.
  const float q = p[3] == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / p[3];
  vsh_fetch_attribute(3, vertex, colour);
  clamp01(out.diffuse, colour);
  vsh_fetch_attribute(4, vertex, colour);
  clamp01(out.specular, colour);
  out.fog[0] = out.fog[1] = out.fog[2] = out.fog[3] = q;
  const float* s = vsh_constant(0);
  const float* o = vsh_constant(1);
  out.position[0] = p[0] * s[0] + o[0];
  out.position[1] = p[1] * s[1] + o[1];
  out.position[2] = p[2] * s[2] + o[2];
  // w is built from the reciprocal q, not from p[3]. The position is already in its final mapping
  // here, so viewport_map is not called.
  out.position[3] = q * s[3] + o[3];
  for (uint32_t t = 0; t < 4; ++t) vsh_fetch_attribute(9 + t, vertex, out.texcoord[t]);
}

// Blend of two positions, fogged, one texture coordinate.
void fast_blend(uint32_t vertex, VshOutput& out) {
  fresh(out);
  float p[4], q[4], colour[4];
  vsh_fetch_attribute(0, vertex, p);
  vsh_fetch_attribute(2, vertex, q);
  const float* k = vsh_constant(100);
  float t[4];
  // The weights are crossed: k[1] scales attribute 0 and k[0] scales attribute 2. With k = (0.25,
  // 0.75), positions 4 and 8 blend to 0.75 * 4 + 0.25 * 8 = 5. Fog and projection both use the
  // blended position.
  for (int i = 0; i < 4; ++i) t[i] = k[1] * p[i] + k[0] * q[i];
  vsh_fetch_attribute(4, vertex, colour);
  clamp01(out.diffuse, colour);
  out.fog[0] = fog_of(t);
  vsh_fetch_attribute(5, vertex, out.texcoord[0]);
  project(t, out.position);
  viewport_map(out.position);
}

// Row i of the table pairs with entry i here, and vsh_fast_reset restores the hashes by the same
// index, so both must keep the same order.
const uint64_t kKnownHashes[VSH_FAST_ROWS] = {0x0B25A84A2631EC80ull, 0x9CEE4A21EBB77FF1ull, 0xBA9E387C24FCECE1ull,
                                              0x892CED0FDB0FB299ull, 0xE0318D6247FFFA7Aull};
struct VshFastState {
  FastConfig cfg;
  std::mutex cfg_mutex;
  std::atomic<bool> cfg_loaded{false};

  std::atomic<uint64_t> vertices{0};
  std::atomic<uint32_t> mismatches{0};
  // The five rows (the last two share one routine).
  VshFastPath table[VSH_FAST_ROWS] = {
      {kKnownHashes[0], &fast_lit_texture, {0}, {0}},
      {kKnownHashes[1], &fast_displaced, {0}, {0}},
      {kKnownHashes[2], &fast_screen_space, {0}, {0}},
      {kKnownHashes[3], &fast_blend, {0}, {0}},  // two programs, one computation
      {kKnownHashes[4], &fast_blend, {0}, {0}},
  };
};
VshFastState g_fast;

const FastConfig& fcfg() {
  if (g_fast.cfg_loaded.load(std::memory_order_acquire)) return g_fast.cfg;
  std::lock_guard<std::mutex> lock(g_fast.cfg_mutex);
  if (!g_fast.cfg_loaded.load(std::memory_order_relaxed)) {
    const auto v = env_value("VEXLIN_VSH_FAST");
    const bool fast = !v || v->empty() || (*v)[0] != '0';
    // The dump, verify and no-decode switches work only in the interpreters, so the presence of
    // any of them turns the fast paths off, even when VEXLIN_VSH_FAST asks for them.
    g_fast.cfg.on = fast && !env_present("VEXLIN_VSH_DUMP") && !env_present("VEXLIN_VSH_VERIFY") &&
                !env_present("VEXLIN_VSH_NODECODE");
    const auto n = env_value("VEXLIN_VSH_FASTCHECK");
    // atoll gives 0 for text that does not start with a number, which means no checking.
    g_fast.cfg.check_every = n ? std::atoll(n->c_str()) : 0;
    g_fast.cfg_loaded.store(true, std::memory_order_release);
  }
  return g_fast.cfg;
}

bool agree(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  // Allows a relative error plus a fixed one: near 1000 the limit is about 0.1001, and near 0 it
  // is 0.0001, so tiny values are not held to a vanishing tolerance.
  return std::fabs(a - b) <= std::fmax(std::fabs(a), std::fabs(b)) * 0.0001f + 0.0001f;
}

}  // namespace

void vsh_hash_mark_dirty() { g_hash.dirty = true; }

VshFastPath* vsh_fast_table() { return g_fast.table; }

// Hashes from the start slot through FINAL, or to the end of program memory, and caches the value
// until the program is marked dirty. The start slot is mixed into the seed, so the same code at
// another slot gets another hash. All four words count, even the first, which decoding ignores; a
// change there alone also stops a routine from matching.
uint64_t vsh_program_hash() {
  if (!g_hash.dirty) return g_hash.current;
  const VshMachine& m = vsh_machine();
  uint64_t h = VSH_HASH_SEED ^ uint64_t{m.start_slot};
  uint32_t slots = 0;
  for (uint32_t s = m.start_slot; s < VSH_SLOTS; ++s) {
    for (uint32_t w : m.program[s]) h = (h ^ w) * VSH_HASH_PRIME;
    ++slots;
    if (m.program[s][3] & 1) break;
  }
  g_hash.current = h;
  g_hash.slots = slots;
  g_hash.dirty = false;
  for (uint32_t i = 0; i < g_hash.logged_count; ++i)
    if (g_hash.logged[i] == h) return h;
  if (g_hash.logged_count < 32) {
    g_hash.logged[g_hash.logged_count++] = h;
    log_line("[VSH] program %016llX start %u slots %u", static_cast<unsigned long long>(h), m.start_slot, slots);
  }
  return h;
}

// Belongs to the last computed hash, so call vsh_program_hash first after a program change.
uint32_t vsh_program_slots() { return g_hash.slots; }

// The switches are cached, but the transform word is read on each call because it is live GPU
// state.
bool vsh_fast_enabled() { return fcfg().on && nv2a_state().transform_word_1e98 == 0; }

int vsh_fast_lookup() {
  // A stale hash never selects a routine: the program changed since the batch hashed it.
  if (g_hash.dirty || !vsh_fast_enabled()) return -1;
  for (int i = 0; i < VSH_FAST_ROWS; ++i) {
    const VshFastPath& row = g_fast.table[i];
    // The relaxed load is enough because the flag guards no other data; a worker may at most run a
    // few more vertices before it sees a row turned off.
    if (row.hash == g_hash.current && row.disabled.load(std::memory_order_relaxed) == 0) return i;
  }
  return -1;
}

// `fast` must be the raw routine output, before vsh_finish_output, because vsh_run also returns
// its result without that mapping.
void vsh_fast_check(int row, const float inputs[16][4], const VshOutput& fast) {
  if (row < 0 || row >= VSH_FAST_ROWS) return;
  VshOutput ref{};
  if (!vsh_run(inputs, ref)) return;
  const float* f = vsh_output_floats(fast);
  const float* r = vsh_output_floats(ref);
  // VSH_OUTPUT_FLOATS stands for no differing float. It can still reach the log when only the
  // diffuse_written flags differ, and the value lookups there are guarded for that case.
  uint32_t bad = VSH_OUTPUT_FLOATS;
  for (uint32_t i = 0; i < VSH_OUTPUT_FLOATS; ++i)
    if (!agree(f[i], r[i])) {
      bad = i;
      break;
    }
  VshFastPath& p = g_fast.table[row];
  if (bad == VSH_OUTPUT_FLOATS && fast.diffuse_written == ref.diffuse_written) {
    // fetch_add gives each thread its own count, so exactly one of them reaches 1000 and the line
    // appears once per row.
    if (p.matched.fetch_add(1) + 1 == MATCH_REPORT_AT)
      log_line("[VSH] fast path %016llX matched the interpreter on 1000 checked vertices",
               static_cast<unsigned long long>(p.hash));
    return;
  }
  // Turns off this row only, and it stays off until vsh_fast_reset. Later vertices of the program
  // go to the interpreter; the vertex just checked keeps the routine's output.
  p.disabled.exchange(1);
  if (g_fast.mismatches.fetch_add(1) + 1 <= MISMATCH_MAX_LINES) {
    const bool floats = bad < VSH_OUTPUT_FLOATS;
    log_line("[VSH] fast path %016llX MISMATCH at float %u: fast %g interp %g (pos %g %g %g %g vs %g %g %g %g); "
             "turned off",
             static_cast<unsigned long long>(p.hash), bad, floats ? f[bad] : 0.0, floats ? r[bad] : 0.0,
             fast.position[0], fast.position[1], fast.position[2], fast.position[3], ref.position[0],
             ref.position[1], ref.position[2], ref.position[3]);
  }
}

// `row` must come from a successful vsh_fast_lookup; it is not checked before indexing the table.
// The sampling counter is shared by all rows, so with check_every = 100 the 100th, 200th and so on
// are checked whichever routine ran them.
void vsh_fast_run(int row, uint32_t vertex, VshOutput& out) {
  g_fast.table[row].routine(vertex, out);
  const int64_t every = fcfg().check_every;
  if (every <= 0) return;
  const uint64_t n = g_fast.vertices.fetch_add(1) + 1;
  if (n % static_cast<uint64_t>(every) != 0) return;
  float inputs[16][4];
  vsh_fetch_inputs(vertex, inputs);
  vsh_fast_check(row, inputs, out);
}

void vsh_fast_reset() {
  // Leaves the hash dirty, so vsh_fast_lookup returns -1 until vsh_program_hash runs again.
  g_hash = HashState{};
  g_fast.cfg = FastConfig{};
  g_fast.cfg_loaded = false;
  g_fast.vertices = 0;
  g_fast.mismatches = 0;
  for (int i = 0; i < VSH_FAST_ROWS; ++i) {
    g_fast.table[i].hash = kKnownHashes[i];
    g_fast.table[i].disabled = 0;
    g_fast.table[i].matched = 0;
  }
}
