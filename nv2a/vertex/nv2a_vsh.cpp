// Vertex-program memory: the method entry points that load programs and constants, the decoded
// copy the fast interpreter runs, and the program and constant dump.
#include "nv2a/vertex/nv2a_vsh.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "nv2a/nv2a_backend.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// Holds vertex-program memory and turns its raw words into decoded instructions. Words and
// constants arrive through auto-advancing cursors or direct setters and land in the VshMachine
// behind g_vsh. Program changes mark the hash dirty and bump a change counter, which
// vsh_decode_if_stale compares with the stamp left by the last decode. The dump functions read the
// same memory and use this progress record to limit their output.
struct DumpState {
  int enabled = -1;  // -1: not read yet
  uint32_t dumped = 0;
  uint32_t hashes[16] = {};
  uint32_t dropped_reported = 0;
  uint32_t vectors_reported = 0;
};

// The vertex-program memory (on the heap: it is large) and the dump's progress.
struct VshState {
  std::unique_ptr<VshMachine> machine = std::make_unique<VshMachine>();
  DumpState dump;
};
VshState g_vsh;

constexpr uint32_t DUMP_MAX_PROGRAMS = 16;
constexpr uint32_t DUMP_MAX_DROPPED = 8;
constexpr uint32_t DUMP_MAX_VECTORS = 96;

const char* const kMacNames[16] = {"nop", "mov", "mul", "add", "mad", "dp3", "dph", "dp4",
                                   "dst", "min", "max", "slt", "sge", "arl", "mac14", "mac15"};
const char* const kIluNames[8] = {"nop", "mov", "rcp", "rcc", "rsq", "exp", "log", "lit"};

// `count` must stay below 32 for the shift to be defined; the widest field read here has 8 bits.
uint32_t bits(uint32_t word, unsigned lo, unsigned count) { return (word >> lo) & ((1u << count) - 1); }

// The swizzle byte holds the first component in its top two bits: 0x1B is 00 01 10 11, which gives
// sel 0, 1, 2, 3, or xyzw. join_swizzle is the exact inverse.
VshOperand split_operand(uint32_t negate, uint32_t source, uint32_t temp, uint32_t swizzle) {
  VshOperand o{};
  o.negate = static_cast<uint8_t>(negate);
  o.source = static_cast<uint8_t>(source);
  o.temp = static_cast<uint8_t>(temp);
  o.sel[0] = static_cast<uint8_t>((swizzle >> 6) & 3);
  o.sel[1] = static_cast<uint8_t>((swizzle >> 4) & 3);
  o.sel[2] = static_cast<uint8_t>((swizzle >> 2) & 3);
  o.sel[3] = static_cast<uint8_t>(swizzle & 3);
  return o;
}

uint32_t join_swizzle(const VshOperand& o) {
  return (o.sel[0] & 3u) << 6 | (o.sel[1] & 3u) << 4 | (o.sel[2] & 3u) << 2 | (o.sel[3] & 3u);
}

// Operand text: "-R3.xyzw", "v0.xxxx", "c[a0.x+5].wzyx". `out` holds 40 characters.
void operand_text(const VshOperand& o, const VshInstruction& in, char (&out)[40]) {
  const char* neg = o.negate ? "-" : "";
  int n;
  if (o.source == VSH_SRC_TEMP) n = std::snprintf(out, sizeof out, "%sR%u", neg, unsigned{o.temp});
  else if (o.source == VSH_SRC_INPUT) n = std::snprintf(out, sizeof out, "%sv%u", neg, unsigned{in.input});
  else n = std::snprintf(out, sizeof out, "%sc[%s%u]", neg, in.relative ? "a0.x+" : "", unsigned{in.constant});
  static const char kXyzw[] = "xyzw";
  // The suffix needs six more characters: a dot, four letters and the terminator. With n = 34 it
  // just fits the 40.
  if (n >= 0 && n + 5 < static_cast<int>(sizeof out)) {
    char* p = out + n;
    *p++ = '.';
    for (int i = 0; i < 4; ++i) *p++ = kXyzw[o.sel[i]];
    *p = 0;
  }
}

// FNV-1a over 32-bit words: names a program for the dump's "already dumped" test.
uint32_t dump_hash(uint32_t start) {
  // Hashing stops after the slot with the final bit, and the start slot is not mixed in, so the
  // same program loaded elsewhere counts as already dumped.
  uint32_t h = 0x811C9DC5u;
  for (uint32_t s = start; s < VSH_SLOTS; ++s) {
    for (uint32_t w : g_vsh.machine->program[s]) h = (h ^ w) * 0x01000193u;
    if (g_vsh.machine->program[s][3] & 1) break;
  }
  return h;
}

}  // namespace

VshMachine& vsh_machine() { return *g_vsh.machine; }

// Zeroing the machine also clears decoded_valid, which forces a new decode. The fresh dump state
// makes the dump switch be read again.
void vsh_reset() {
  std::memset(static_cast<void*>(g_vsh.machine.get()), 0, sizeof(VshMachine));
  g_vsh.dump = DumpState{};
  vsh_hash_mark_dirty();
}

bool vsh_dump_enabled() {
  if (g_vsh.dump.enabled < 0) g_vsh.dump.enabled = env_present("VEXLIN_VSH_DUMP") ? 1 : 0;
  return g_vsh.dump.enabled == 1;
}

// Four words fill a slot and the cursor then moves on: after starting at slot 5, the fifth word
// becomes word 0 of slot 6. Words past the last slot are discarded, but the cursor still advances.
void vsh_load_word(uint32_t word) {
  VshMachine& m = *g_vsh.machine;
  if (m.load_slot < VSH_SLOTS) m.program[m.load_slot][m.load_word] = word;
  ++m.program_changes;
  if (++m.load_word == 4) {
    m.load_word = 0;
    ++m.load_slot;
  }
  vsh_hash_mark_dirty();
}

void vsh_constant_word(uint32_t word) {
  VshMachine& m = *g_vsh.machine;
  if (m.constant_index < VSH_CONSTANTS) {
    // Copies the bits unchanged; an assignment would convert the integer's value to float.
    std::memcpy(&m.constants[m.constant_index][m.constant_component], &word, 4);
    // Waits for the fourth component so that the line shows a complete vector.
    if (m.constant_component == 3 && m.constant_index > 63 && vsh_dump_enabled() &&
        g_vsh.dump.vectors_reported < DUMP_MAX_VECTORS) {
      ++g_vsh.dump.vectors_reported;
      const float* c = m.constants[m.constant_index];
      log_line("  [VSH] c[%u] = %.6g %.6g %.6g %.6g", m.constant_index, c[0], c[1], c[2], c[3]);
    }
  } else if (vsh_dump_enabled() && g_vsh.dump.dropped_reported < DUMP_MAX_DROPPED) {
    ++g_vsh.dump.dropped_reported;
    log_line("  [VSH] constant write DROPPED (c[%u] >= %u)", m.constant_index, VSH_CONSTANTS);
  }
  // Advances for dropped writes too, which keeps later words aligned to their components.
  if (++m.constant_component == 4) {
    m.constant_component = 0;
    ++m.constant_index;
  }
}

void vsh_set_cwrite(uint32_t value) { g_vsh.machine->cwrite_enable = value; }

// Also rewinds the word position, so a partly loaded slot does not shift the next load.
void vsh_set_load_slot(uint32_t slot) {
  g_vsh.machine->load_slot = slot;
  g_vsh.machine->load_word = 0;
}

// The change counter is not needed here, because the stale test compares the start slot
// separately.
void vsh_set_start_slot(uint32_t slot) {
  g_vsh.machine->start_slot = slot;
  vsh_hash_mark_dirty();
}

void vsh_set_constant_index(uint32_t index) {
  g_vsh.machine->constant_index = index;
  g_vsh.machine->constant_component = 0;
  if (vsh_dump_enabled()) log_line("  [VSH] constant load -> c[%u]", index);
}

// Writes directly and leaves the auto-advancing constant cursor where it was.
void vsh_set_constant(uint32_t index, uint32_t component, uint32_t bits_value) {
  if (index >= VSH_CONSTANTS || component >= 4) return;
  std::memcpy(&g_vsh.machine->constants[index][component], &bits_value, 4);
}

void vsh_set_constant_vector(uint32_t index, const float value[4]) {
  if (index >= VSH_CONSTANTS) return;
  std::memcpy(g_vsh.machine->constants[index], value, 16);
}

void vsh_set_slot(uint32_t slot, const uint32_t words[4]) {
  ++g_vsh.machine->program_changes;
  vsh_hash_mark_dirty();
  if (slot >= VSH_SLOTS) return;
  std::memcpy(g_vsh.machine->program[slot], words, 16);
}

// An index out of range reads c[0], so the result is never null.
const float* vsh_constant(uint32_t index) { return g_vsh.machine->constants[index < VSH_CONSTANTS ? index : 0]; }

VshInstruction vsh_decode_slot(const uint32_t w[4]) {
  VshInstruction in{};
  in.ilu = static_cast<uint8_t>(bits(w[1], 25, 3));
  in.mac = static_cast<uint8_t>(bits(w[1], 21, 4));
  in.constant = static_cast<uint16_t>(bits(w[1], 13, 8));
  in.input = static_cast<uint8_t>(bits(w[1], 9, 4));
  in.a = split_operand(bits(w[1], 8, 1), bits(w[2], 26, 2), bits(w[2], 28, 4), bits(w[1], 0, 8));
  in.b = split_operand(bits(w[2], 25, 1), bits(w[2], 11, 2), bits(w[2], 13, 4), bits(w[2], 17, 8));
  // Operand c's register number is split over two words, high bits first: register 13 (1101) has 3
  // in the low bits of w[2] and 1 in the top bits of w[3].
  in.c = split_operand(bits(w[2], 10, 1), bits(w[3], 28, 2), bits(w[2], 0, 2) << 2 | bits(w[3], 30, 2),
                       bits(w[2], 2, 8));
  in.mac_mask = static_cast<uint8_t>(bits(w[3], 24, 4));
  in.temp_dest = static_cast<uint8_t>(bits(w[3], 20, 4));
  in.ilu_mask = static_cast<uint8_t>(bits(w[3], 16, 4));
  in.out_mask = static_cast<uint8_t>(bits(w[3], 12, 4));
  in.out_register = static_cast<uint8_t>(bits(w[3], 11, 1));
  in.out_address = static_cast<uint16_t>(bits(w[3], 3, 8));
  in.out_ilu = static_cast<uint8_t>(bits(w[3], 2, 1));
  in.relative = static_cast<uint8_t>(bits(w[3], 1, 1));
  in.final = static_cast<uint8_t>(bits(w[3], 0, 1));
  // A bit mask of the operands read: 1 for a, 2 for b, 4 for c. An add takes a and c, not b, and
  // the ILU half takes c. So a mov paired with an rcp gives 1 | 4 = 5.
  uint8_t uses = 0;
  if (in.mac != VSH_MAC_NOP) {
    uses = 1;
    if (in.mac == VSH_MAC_ADD) uses |= 4;
    else if (in.mac == VSH_MAC_MAD) uses |= 2 | 4;
    else if (in.mac != VSH_MAC_MOV && in.mac != VSH_MAC_ARL) uses |= 2;
  }
  if (in.ilu != VSH_ILU_NOP) uses |= 4;
  in.uses = uses;
  return in;
}

// Packs the fields back where vsh_decode_slot finds them. `uses` is not stored, since decoding
// derives it, and w[0] carries nothing.
void vsh_encode_slot(const VshInstruction& in, uint32_t w[4]) {
  w[0] = 0;
  w[1] = (in.ilu & 7u) << 25 | (in.mac & 15u) << 21 | (in.constant & 0xFFu) << 13 | (in.input & 15u) << 9 |
         (in.a.negate & 1u) << 8 | join_swizzle(in.a);
  w[2] = (in.a.temp & 15u) << 28 | (in.a.source & 3u) << 26 | (in.b.negate & 1u) << 25 | join_swizzle(in.b) << 17 |
         (in.b.temp & 15u) << 13 | (in.b.source & 3u) << 11 | (in.c.negate & 1u) << 10 | join_swizzle(in.c) << 2 |
         ((in.c.temp >> 2) & 3u);
  w[3] = (in.c.temp & 3u) << 30 | (in.c.source & 3u) << 28 | (in.mac_mask & 15u) << 24 | (in.temp_dest & 15u) << 20 |
         (in.ilu_mask & 15u) << 16 | (in.out_mask & 15u) << 12 | (in.out_register & 1u) << 11 |
         (in.out_address & 0xFFu) << 3 | (in.out_ilu & 1u) << 2 | (in.relative & 1u) << 1 | (in.final & 1u);
}

void vsh_decode() {
  VshMachine& m = *g_vsh.machine;
  m.decoded_count = 0;
  for (uint32_t s = m.start_slot; s < VSH_SLOTS; ++s) {
    // Packed from element 0 whatever the start slot is: a program in slots 10 to 12 fills
    // decoded[0] to decoded[2].
    m.decoded[m.decoded_count++] = vsh_decode_slot(m.program[s]);
    if (m.program[s][3] & 1) break;
  }
  // These stamps are what vsh_decode_if_stale compares, so they must be taken from the same state
  // that was just decoded.
  m.decoded_changes = m.program_changes;
  m.decoded_start = m.start_slot;
  m.decoded_valid = true;
}

void vsh_decode_if_stale() {
  const VshMachine& m = *g_vsh.machine;
  if (!m.decoded_valid || m.decoded_changes != m.program_changes || m.decoded_start != m.start_slot) vsh_decode();
}

// Decodes straight from program memory, so it neither needs nor disturbs the decoded copy.
void vsh_dump_program(uint32_t start) {
  log_line("  [VSH] program at slot %u:", start);
  for (uint32_t s = start; s < VSH_SLOTS; ++s) {
    const VshInstruction in = vsh_decode_slot(g_vsh.machine->program[s]);
    char a[40], b[40], c[40];
    operand_text(in.a, in, a);
    operand_text(in.b, in, b);
    operand_text(in.c, in, c);
    log_line("  [VSH] %3u %-4s %-4s A=%s B=%s C=%s  R%u mac%X ilu%X out%s%u m%X%s%s", s, kMacNames[in.mac],
             kIluNames[in.ilu], a, b, c, unsigned{in.temp_dest}, unsigned{in.mac_mask}, unsigned{in.ilu_mask},
             in.out_register ? "o" : "c", unsigned{in.out_address}, unsigned{in.out_mask},
             in.out_ilu ? " ilu" : " mac", in.final ? " FINAL" : "");
    if (in.final) break;
  }
  std::fflush(stderr);
}

void vsh_dump_check() {
  // The limit of 16 is also the size of `hashes`, so this test keeps the store below in bounds.
  if (g_vsh.dump.dumped >= DUMP_MAX_PROGRAMS) return;
  const uint32_t start = g_vsh.machine->start_slot;
  const uint32_t h = dump_hash(start);
  for (uint32_t i = 0; i < g_vsh.dump.dumped; ++i)
    if (g_vsh.dump.hashes[i] == h) return;
  g_vsh.dump.hashes[g_vsh.dump.dumped++] = h;
  vsh_dump_program(start);
}
