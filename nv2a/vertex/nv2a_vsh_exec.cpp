// Vertex-program execution on the CPU. Both interpreters run every instruction through one step
// routine (operand fetch, MAC and ILU units, the writes in their fixed order), so they can differ
// only in where the instruction comes from and which operands they fetch; the verification mode
// runs both and compares them.
#include "nv2a/vertex/nv2a_vsh_exec.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>

#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_clip.h"
#include "nv2a/vertex/nv2a_ffp.h"
#include "nv2a/vertex/nv2a_screen_space.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "nv2a/vertex/nv2a_vsh_fast.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// The config is filled once under config_mutex and published by config_loaded. The counters and
// report keys are atomic because transform workers run vertices at the same time.
struct VshExecState {
  std::atomic<bool> config_loaded{false};
  std::mutex config_mutex;
  VshExecConfig config;

  std::atomic<uint64_t> verify_vertices{0};
  std::atomic<uint64_t> verify_mismatches{0};

  std::unique_ptr<VshOutput[]> slots;

  // Each holds the key of the last program reported, ~0 meaning none yet. Only the latest key is
  // remembered, so two faulty programs that alternate are reported again at each change.
  std::atomic<uint64_t> reported_no_final{~0ull};
  std::atomic<uint64_t> reported_constant{~0ull};
};
VshExecState g_exec;

constexpr uint32_t VERIFY_REPORT_EVERY = 1048576;
constexpr uint64_t VERIFY_MAX_MISMATCH_LINES = 8;

// The register file of one run (kept on the running thread's stack).
struct VshRegs {
  // Points at the caller's inputs without copying them, so that array must outlive the run.
  const float (*v)[4];
  float r[12][4];
  float o[13][4];
  int32_t a0;
  uint32_t diffuse_written;
};

// The memset also clears v, so the pointer is set after it. Registers a program leaves unwritten
// then read as 0, except for w = 1 in both colours (o[3], o[4]) and the texture coordinates (o[9]
// to o[12]).
void regs_init(VshRegs& g, const float inputs[16][4]) {
  std::memset(&g, 0, sizeof g);
  g.v = inputs;
  g.o[3][3] = g.o[4][3] = 1.0f;
  for (int i = 9; i <= 12; ++i) g.o[i][3] = 1.0f;
}

// Temporary n as read by an operand: 12 is o[0], 13-15 read R0.
const float* temp_read(const VshRegs& g, uint32_t n) {
  if (n < 12) return g.r[n];
  return n == 12 ? g.o[0] : g.r[0];
}
// Temporary n as a write target: null for 13-15 (the write is dropped).
float* temp_write(VshRegs& g, uint32_t n) {
  if (n < 12) return g.r[n];
  return n == 12 ? g.o[0] : nullptr;
}

// Names the loaded program (its load count and start slot), so that a fault of one program is
// reported once, not once per vertex.
uint64_t program_key() {
  const VshMachine& m = vsh_machine();
  return uint64_t{m.program_changes} << 32 | m.start_slot;
}

// Game data reached the end of program memory without FINAL: the vertex is dropped.
void report_no_final() {
  const uint64_t key = program_key();
  // The exchange stores and compares in one step, so when several workers hit the same fault
  // together only one of them sees a different old key and logs.
  if (g_exec.reported_no_final.exchange(key) != key)
    log_line("[VSH] program at slot %u runs past slot 135 without FINAL; its vertices are dropped",
             vsh_machine().start_slot);
}

// A constant operand outside c[0..191] (an 8-bit index above 191, or a0.x moved it out): c[0] is read.
void report_bad_constant(int64_t index) {
  const uint64_t key = program_key();
  if (g_exec.reported_constant.exchange(key) != key)
    log_line("[VSH] program at slot %u reads constant %lld, outside c[0..191]; c[0] read instead",
             vsh_machine().start_slot, static_cast<long long>(index));
}

// `used`: the instruction's opcodes read this operand (the reference interpreter fetches all three,
// and only a used one is worth a report).
void fetch_operand(const VshRegs& g, const VshInstruction& in, const VshOperand& op, float out[4], bool used) {
  const float* src;
  if (op.source == VSH_SRC_TEMP) {
    src = temp_read(g, op.temp);
  } else if (op.source == VSH_SRC_INPUT) {
    src = g.v[in.input];
  } else {
    // The sum is formed in 64 bits because a0 may be saturated: 2147483647 + 191 would overflow an
    // int32, while here it becomes 2147483838 and fails the range test.
    const int64_t index = int64_t{in.constant} + (in.relative ? int64_t{g.a0} : 0);
    const bool inside = index >= 0 && index < VSH_CONSTANTS;
    if (!inside && used) report_bad_constant(index);
    src = vsh_constant(inside ? static_cast<uint32_t>(index) : 0);
  }
  // The selector picks the source component first, then the sign is applied: sel {3, 3, 0, 1} with
  // negate turns (1, 2, 3, 4) into (-4, -4, -1, -2).
  for (int i = 0; i < 4; ++i) out[i] = op.negate ? -src[op.sel[i]] : src[op.sel[i]];
}

void splat(float out[4], float v) { out[0] = out[1] = out[2] = out[3] = v; }

// floor(x + 0.001) as the address register's integer; NaN and values beyond the int32 range
// saturate (an address that large reads c[0] anyway).
int32_t arl_value(float x) {
  // The small bias lifts values just under an integer onto it: 2.9995 becomes 3.0005 and gives 3,
  // while 2.5 still gives 2 and -0.5 gives -1.
  const float f = std::floor(x + 0.001f);
  if (std::isnan(f)) return 0;
  // As a float this literal is 2147483648, the first value an int32 cannot hold. Together with the
  // NaN and lower tests it keeps the cast below defined.
  if (f >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(f);
}

// Computes the MAC result into `out` and leaves the register writes to run_step; a0 is the
// exception and changes here. The operands are already fetched by then, so a new a0 first affects
// the next instruction's constant index. Note that ADD takes its second term from c, not b.
void mac_unit(uint8_t op, const float a[4], const float b[4], const float c[4], float out[4], int32_t& a0) {
  switch (op) {
    case VSH_MAC_MOV: case VSH_MAC_14: case VSH_MAC_15: std::memcpy(out, a, 16); break;
    case VSH_MAC_MUL: for (int i = 0; i < 4; ++i) out[i] = a[i] * b[i]; break;
    case VSH_MAC_ADD: for (int i = 0; i < 4; ++i) out[i] = a[i] + c[i]; break;
    case VSH_MAC_MAD: for (int i = 0; i < 4; ++i) out[i] = a[i] * b[i] + c[i]; break;
    case VSH_MAC_DP3: splat(out, vsh_dot3(a, b)); break;
    case VSH_MAC_DPH: splat(out, vsh_dot3(a, b) + b[3]); break;
    case VSH_MAC_DP4: splat(out, vsh_dot4(a, b)); break;
    case VSH_MAC_DST:
      out[0] = 1.0f;
      out[1] = a[1] * b[1];
      out[2] = a[2];
      out[3] = b[3];
      break;
    // MIN and MAX fall to b when either side is NaN, since the comparison is false. SLT and SGE
    // both give 0 in that case.
    case VSH_MAC_MIN: for (int i = 0; i < 4; ++i) out[i] = a[i] < b[i] ? a[i] : b[i]; break;
    case VSH_MAC_MAX: for (int i = 0; i < 4; ++i) out[i] = a[i] > b[i] ? a[i] : b[i]; break;
    case VSH_MAC_SLT: for (int i = 0; i < 4; ++i) out[i] = a[i] < b[i] ? 1.0f : 0.0f; break;
    case VSH_MAC_SGE: for (int i = 0; i < 4; ++i) out[i] = a[i] >= b[i] ? 1.0f : 0.0f; break;
    case VSH_MAC_ARL:
      a0 = arl_value(a[0]);
      std::memcpy(out, a, 16);
      break;
    default: splat(out, 0.0f); break;
  }
}

// max(v, 0) where NaN gives 0.
float max0(float v) { return v > 0.0f ? v : 0.0f; }

// This unit reads operand c alone. RCP, RCC, RSQ, EXP and LOG work on its first selected
// component; MOV copies all four, and LIT uses x, y and w.
void ilu_unit(uint8_t op, const float c[4], float out[4]) {
  const float x = c[0];
  switch (op) {
    case VSH_ILU_MOV: std::memcpy(out, c, 16); break;
    // Both zeros give +infinity; a plain division would give -infinity for -0.
    case VSH_ILU_RCP: splat(out, x == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / x); break;
    case VSH_ILU_RCC: splat(out, vsh_rcc(x)); break;
    case VSH_ILU_RSQ: splat(out, 1.0f / std::sqrt(std::fabs(x))); break;
    // For x = 2.5 the result is (4, 0.5, about 5.657, 1): the power of the floor, the fraction,
    // the full power and 1.
    case VSH_ILU_EXP: {
      const float f = std::floor(x);
      out[0] = std::exp2(f);
      out[1] = x - f;
      out[2] = std::exp2(x);
      out[3] = 1.0f;
      break;
    }
    case VSH_ILU_LOG: {
      const float ax = std::fabs(x);
      // Zero is handled apart because the general path would compute 0 / exp2(-infinity), which is
      // 0 / 0, and put NaN into y.
      if (ax == 0.0f) {
        out[0] = out[2] = -std::numeric_limits<float>::infinity();
        out[1] = out[3] = 1.0f;
        break;
      }
      // For |x| = 12 the logarithm is about 3.585, so the result is (3, 12 / 8 = 1.5, 3.585, 1).
      const float e = std::log2(ax);
      const float fe = std::floor(e);
      out[0] = fe;
      out[1] = ax / std::exp2(fe);
      out[2] = e;
      out[3] = 1.0f;
      break;
    }
    case VSH_ILU_LIT: {
      constexpr float kPowerBound = 127.9961f;
      // The exponent comes from w and is bounded on both sides. With x = 0.5, y = 0.5 and w = 2
      // the result is (1, 0.5, 0.25, 1); with x at or below 0, both y and z are 0.
      float p = c[3];
      if (p < -kPowerBound) p = -kPowerBound;
      if (p > kPowerBound) p = kPowerBound;
      out[0] = 1.0f;
      out[1] = max0(x);
      out[2] = x > 0.0f ? std::pow(max0(c[1]), p) : 0.0f;
      out[3] = 1.0f;
      break;
    }
    default: splat(out, 0.0f); break;
  }
}

// The mask runs from x in bit 3 to w in bit 0, so mask 10 (binary 1010) writes x and z and leaves
// y and w as they were.
void masked_write(float* dst, const float v[4], uint32_t mask) {
  for (int i = 0; i < 4; ++i)
    if (mask & (8u >> i)) dst[i] = v[i];
}

// Written with v > 0 as the first test so that NaN fails it and becomes 0.
float clamp01_nan0(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Called at FINAL only. The colours are clamped on the way out; position, fog and texture
// coordinates are copied unchanged.
void fill_output(const VshRegs& g, VshOutput& out) {
  std::memcpy(out.position, g.o[0], 16);
  for (int i = 0; i < 4; ++i) {
    out.diffuse[i] = clamp01_nan0(g.o[3][i]);
    out.specular[i] = clamp01_nan0(g.o[4][i]);
  }
  std::memcpy(out.fog, g.o[5], 16);
  for (int t = 0; t < 4; ++t) std::memcpy(out.texcoord[t], g.o[9 + t], 16);
  out.diffuse_written = g.diffuse_written;
}

// One instruction: operands, units, then the temporary, ILU and output writes in that order.
// kAllOperands: the reference interpreter fetches all three; the decoded one only those named by
// the operand-use bits. Returns true at FINAL (with `out` filled).
template <bool kAllOperands>
bool run_step(VshRegs& g, const VshInstruction& in, VshOutput& out) {
  // Zeroed because the decoded interpreter skips operands outside in.uses, yet the units still
  // receive all three arrays.
  float a[4] = {}, b[4] = {}, c[4] = {};
  if (kAllOperands || (in.uses & 1)) fetch_operand(g, in, in.a, a, in.uses & 1);
  if (kAllOperands || (in.uses & 2)) fetch_operand(g, in, in.b, b, in.uses & 2);
  if (kAllOperands || (in.uses & 4)) fetch_operand(g, in, in.c, c, in.uses & 4);
  float mac[4] = {}, ilu[4] = {};
  // Both units finish before any register write, so a paired MAC and ILU instruction sees the
  // register values from before it, even when one half overwrites a source of the other.
  if (in.mac != VSH_MAC_NOP) mac_unit(in.mac, a, b, c, mac, g.a0);
  if (in.ilu != VSH_ILU_NOP) ilu_unit(in.ilu, c, ilu);
  // An ARL result goes to a0 and never to a temporary, though the output write below can still
  // take it from `mac`.
  if (in.mac != VSH_MAC_NOP && in.mac != VSH_MAC_ARL && in.mac_mask)
    if (float* d = temp_write(g, in.temp_dest)) masked_write(d, mac, in.mac_mask);
  // When paired with a MAC operation the ILU writes R1, whatever temp_dest says; alone it uses
  // temp_dest. If both halves target R1, the ILU value wins in the components they share because
  // it is written second.
  if (in.ilu != VSH_ILU_NOP && in.ilu_mask)
    if (float* d = temp_write(g, in.mac != VSH_MAC_NOP ? 1u : in.temp_dest)) masked_write(d, ilu, in.ilu_mask);
  // This write comes last, so it overrides a temporary write through register 12, which is the
  // same storage as o[0].
  if (in.out_mask) {
    const float* v = in.out_ilu ? ilu : mac;
    if (in.out_register) {
      if (in.out_address <= 12) {
        masked_write(g.o[in.out_address], v, in.out_mask);
        if (in.out_address == 3 && (in.out_mask & 7)) g.diffuse_written = 1;
      }
    } else if (vsh_machine().cwrite_enable && in.out_address < VSH_CONSTANTS) {
      // Writes the shared constant memory rather than this run's registers, so later instructions
      // and later vertices see the new value.
      masked_write(vsh_machine().constants[in.out_address], v, in.out_mask);
    }
  }
  if (!in.final) return false;
  fill_output(g, out);
  return true;
}

// Double-checked loading: the acquire load pairs with the release store, so a thread that sees the
// flag also sees the complete config. The second test, under the lock, stops a waiting thread from
// loading it again.
const VshExecConfig& config() {
  if (g_exec.config_loaded.load(std::memory_order_acquire)) return g_exec.config;
  std::lock_guard<std::mutex> lock(g_exec.config_mutex);
  if (!g_exec.config_loaded.load(std::memory_order_relaxed)) {
    VshExecConfig c{};
    // The order sets the priority: with both switches present, the reference mode wins over
    // verification.
    if (env_present("VEXLIN_VSH_NODECODE")) c.mode = VshMode::Reference;
    else if (env_present("VEXLIN_VSH_VERIFY")) c.mode = VshMode::Verify;
    else c.mode = VshMode::Normal;
    c.dump = env_present("VEXLIN_VSH_DUMP");
    const auto dd = env_value("VEXLIN_VSH_DEFAULT_DIFFUSE");
    c.default_diffuse = !dd || dd->empty() || (*dd)[0] != '0';
    c.no_vsh = env_present("VEXLIN_NO_VSH");
    g_exec.config = c;
    g_exec.config_loaded.store(true, std::memory_order_release);
  }
  return g_exec.config;
}

// Compares bits, so the interpreters must agree exactly: +0 and -0 count as different, and NaNs
// match only with equal bits. The record is 33 four-byte fields without padding, so no stray bytes
// enter the comparison.
bool same_output(const VshOutput& x, const VshOutput& y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// Runs both interpreters on the same inputs and hands back the reference result, so a mismatch is
// counted and logged but does not reach the caller's vertex. The outputs are compared only when
// both runs reached FINAL, because without it they are not filled.
int run_verify(const float inputs[16][4], VshOutput& out) {
  VshOutput ref{};
  const int dec_ret = vsh_run_decoded(inputs, out);
  const int ref_ret = vsh_run_reference(inputs, ref);
  const uint64_t n = g_exec.verify_vertices.fetch_add(1) + 1;
  if (dec_ret != ref_ret || (dec_ret == 1 && !same_output(out, ref))) {
    const uint64_t m = g_exec.verify_mismatches.fetch_add(1) + 1;
    if (m <= VERIFY_MAX_MISMATCH_LINES)
      log_line("  [VSH] verify MISMATCH #%llu: dec ret %d pos %g %g %g %g | ref ret %d pos %g %g %g %g",
               static_cast<unsigned long long>(m), dec_ret, out.position[0], out.position[1], out.position[2],
               out.position[3], ref_ret, ref.position[0], ref.position[1], ref.position[2], ref.position[3]);
  }
  if (n % VERIFY_REPORT_EVERY == 0)
    log_line("  [VSH] verify: %llu vertices, %llu mismatches", static_cast<unsigned long long>(n),
             static_cast<unsigned long long>(g_exec.verify_mismatches.load()));
  out = ref;
  return ref_ret;
}

// Truncates instead of rounding: 0.5 gives 127.5 and then 127. The negated test sends NaN to 0
// together with zero and negative values.
uint32_t pack_channel(float v) {
  const float s = v * 255.0f;
  if (!(s > 0.0f)) return 0;
  return s >= 255.0f ? 255u : static_cast<uint32_t>(s);
}

}  // namespace

float vsh_rcc(float x) {
  constexpr float kLow = 5.421009893e-20f, kHigh = 1.884467053e19f;
  float r = 1.0f / x;
  if (std::isnan(r)) return r;
  const float m = std::fabs(r);
  // copysign keeps the sign even when r is a zero: x = -infinity gives r = -0, which becomes
  // -kLow.
  if (m < kLow) r = std::copysign(kLow, r);
  if (m > kHigh) r = std::copysign(kHigh, r);
  return r;
}

const VshExecConfig& vsh_exec_config() { return config(); }

// The next config() call reads the switches again and overwrites the same object that earlier
// callers hold by reference, so this must not run while vertices are being transformed. The vertex
// slots stay allocated.
void vsh_exec_reset() {
  g_exec.config_loaded.store(false);
  g_exec.verify_vertices = 0;
  g_exec.verify_mismatches = 0;
  g_exec.reported_no_final = ~0ull;
  g_exec.reported_constant = ~0ull;
}

VshVerifyStats vsh_verify_stats() { return {g_exec.verify_vertices.load(), g_exec.verify_mismatches.load()}; }

// Decodes each slot from the program words again for every vertex, so it does not depend on the
// decoded copy being current. Without FINAL, `out` keeps its old contents apart from the cleared
// flag.
int vsh_run_reference(const float inputs[16][4], VshOutput& out) {
  if (config().dump) vsh_dump_check();
  VshRegs g;
  regs_init(g, inputs);
  const VshMachine& m = vsh_machine();
  for (uint32_t s = m.start_slot; s < VSH_SLOTS; ++s) {
    const VshInstruction in = vsh_decode_slot(m.program[s]);
    if (run_step<true>(g, in, out)) return 1;
  }
  out.diffuse_written = 0;
  report_no_final();
  return 0;
}

int vsh_run_decoded(const float inputs[16][4], VshOutput& out) {
  // Must come before the loop, which trusts decoded_count and the decoded slots to match the
  // loaded program.
  vsh_decode_if_stale();
  VshRegs g;
  regs_init(g, inputs);
  const VshMachine& m = vsh_machine();
  for (uint32_t i = 0; i < m.decoded_count; ++i)
    if (run_step<false>(g, m.decoded[i], out)) return 1;
  out.diffuse_written = 0;
  report_no_final();
  return 0;
}

int vsh_run(const float inputs[16][4], VshOutput& out) {
  const VshExecConfig& c = config();
  switch (c.mode) {
    case VshMode::Reference: return vsh_run_reference(inputs, out);
    case VshMode::Verify:
      // A program that may write constants is not verified: the second run would read constants
      // the first had already changed.
      if (vsh_machine().cwrite_enable) return vsh_run_reference(inputs, out);
      return run_verify(inputs, out);
    case VshMode::Normal:
    default:
      // The dump check is made only in the reference interpreter, so dumping needs that path too.
      if (vsh_machine().cwrite_enable || c.dump) return vsh_run_reference(inputs, out);
      return vsh_run_decoded(inputs, out);
  }
}

// Call once per vertex: x and y are scaled in place, and a second call would scale them again.
void vsh_finish_output(VshOutput& out) {
  uint32_t wbits;
  // Testing the bits singles out +0; a w of -0 compares equal to 0 as a float but is left alone
  // here.
  std::memcpy(&wbits, &out.position[3], 4);
  if (wbits == 0) out.position[3] = 1.0f;
  if (config().default_diffuse && !out.diffuse_written) {
    out.diffuse[0] = out.diffuse[1] = out.diffuse[2] = 1.0f;
    if (out.diffuse[3] == 0.0f) out.diffuse[3] = 1.0f;
  }
  const Nv2aState& s = nv2a_state();
  out.position[0] *= s.aa_sx;
  out.position[1] *= s.aa_sy;
}

bool vertex_program_active() { return (nv2a_state().transform_mode & 3) == 2 && !config().no_vsh; }

// Fixed-function vertices return directly and do not pass through vsh_finish_output. Fast-path and
// interpreted vertices share it, which is why neither applies the mapping itself.
int vsh_execute(uint32_t vertex, VshOutput& out) {
  if (!vertex_program_active()) return ffp_vertex(vertex, out);
  const int row = vsh_fast_lookup();
  if (row >= 0) {
    vsh_fast_run(row, vertex, out);
  } else {
    float inputs[16][4];
    vsh_fetch_inputs(vertex, inputs);
    if (!vsh_run(inputs, out)) return 0;
  }
  vsh_finish_output(out);
  return 1;
}

void vsh_fetch_attribute(uint32_t attribute, uint32_t vertex, float out[4]) {
  const Nv2aState& s = nv2a_state();
  const uint32_t i = attribute & 15;
  const VertexArray& a = s.arrays[i];
  if (a.size == 0) {
    std::memcpy(out, s.current_attributes[i], 16);
    return;
  }
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  // An offset of 0 counts as unset unless the vertices are inline data; then the default (0, 0, 0,
  // 1) stands.
  if (a.stride == 0 || (!s.inline_data && a.offset == 0)) return;
  float v[4];
  // Fetched into a local first, so a failed read cannot leave `out` half overwritten.
  if (attribute_fetch(a, vertex, v, 1.0f)) std::memcpy(out, v, 16);
}

void vsh_fetch_inputs(uint32_t vertex, float inputs[16][4]) {
  for (uint32_t i = 0; i < 16; ++i) vsh_fetch_attribute(i, vertex, inputs[i]);
}

uint32_t vsh_fetch_colour(uint32_t vertex) {
  const Nv2aState& s = nv2a_state();
  const VertexArray& a = s.arrays[diffuse_attribute()];
  if (a.size == 0 || a.stride == 0 || a.type == 3 || a.type > 6) return 0xFFFFFFFFu;
  if (!s.inline_data && a.offset == 0) return 0xFFFFFFFFu;
  float v[4];
  if (!attribute_fetch(a, vertex, v, 1.0f)) return 0xFFFFFFFFu;
  // Moves w to the top byte, followed by x, y and z: (1, 0.5, 0, 1) packs to 0xFFFF7F00.
  return pack_channel(v[3]) << 24 | pack_channel(v[0]) << 16 | pack_channel(v[1]) << 8 | pack_channel(v[2]);
}

namespace {
// The preferred array is taken on offset and stride alone, without checking its type or size.
// Otherwise the lowest matching index wins. The result is always a valid index, but the array
// behind it may still be unset.
uint32_t pick_array(uint32_t preferred, uint32_t type, uint32_t size) {
  const Nv2aState& s = nv2a_state();
  const VertexArray& p = s.arrays[preferred];
  if (p.offset && p.stride) return preferred;
  for (uint32_t i = 0; i < 16; ++i) {
    const VertexArray& a = s.arrays[i];
    if (a.type == type && a.size == size && a.offset && a.stride) return i;
  }
  return preferred;
}
}  // namespace

uint32_t diffuse_attribute() { return pick_array(3, 0, 4); }
uint32_t texcoord0_attribute() { return pick_array(9, 2, 2); }

// g_exec owns the array, so callers must not free it. A failed allocation returns null and is
// tried again on the next call. Creation takes no lock, so the first call has to finish before
// another thread calls.
VshOutput* vsh_vertex_slots() {
  if (!g_exec.slots) g_exec.slots.reset(new (std::nothrow) VshOutput[VSH_VERTEX_SLOTS]());
  return g_exec.slots.get();
}

void vertex_pipeline_reset() {
  vsh_reset();
  vsh_exec_reset();
  vsh_fast_reset();
  ffp_reset();
  clip_reset();
  batch_reset();
  screen_space_reset();
}
