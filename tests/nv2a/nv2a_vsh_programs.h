// Vertex-program builder for tests and benchmarks: instructions from readable operands, loaded
// through the program-load entry points, and microcode that computes what each native fast path
// computes (so a fast path can be compared with the interpreter running "its" program).
#pragma once
#include <cstdint>
#include <vector>

#include "nv2a/vertex/nv2a_vsh.h"
#include "sdk/d3d/d3d_program_words.h"

namespace vshp {

inline uint8_t swizzle(const char* s) {
  uint8_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = s[i];
    const uint8_t sel = c == 'x' ? 0 : c == 'y' ? 1 : c == 'z' ? 2 : 3;
    v = static_cast<uint8_t>(v | sel << (6 - 2 * i));
  }
  return v;
}

struct Src {
  uint8_t source = VSH_SRC_TEMP;
  uint8_t index = 0;
  uint8_t sw = 0x1B;
  uint8_t neg = 0;
};
inline Src R(uint8_t n, const char* s = "xyzw") { return {VSH_SRC_TEMP, n, swizzle(s), 0}; }
inline Src V(uint8_t n, const char* s = "xyzw") { return {VSH_SRC_INPUT, n, swizzle(s), 0}; }
inline Src C(uint8_t n, const char* s = "xyzw") { return {VSH_SRC_CONST, n, swizzle(s), 0}; }
inline Src Neg(Src s) {
  s.neg = 1;
  return s;
}

enum class Kind : uint8_t { Temp, Out, Const };
struct Dst {
  Kind kind;
  uint8_t index;
  uint8_t mask;
};
inline Dst RT(uint8_t n, uint8_t mask = 0xF) { return {Kind::Temp, n, mask}; }
inline Dst O(uint8_t n, uint8_t mask = 0xF) { return {Kind::Out, n, mask}; }
constexpr uint8_t X = 8, Y = 4, Z = 2, W = 1;

inline void set_operand(VshInstruction& in, VshOperand& op, const Src& s) {
  op.negate = s.neg;
  op.source = s.source;
  op.temp = s.source == VSH_SRC_TEMP ? s.index : 0;
  for (int i = 0; i < 4; ++i) op.sel[i] = static_cast<uint8_t>((s.sw >> (6 - 2 * i)) & 3);
  if (s.source == VSH_SRC_INPUT) in.input = s.index;
  if (s.source == VSH_SRC_CONST || s.source == VSH_SRC_CONST3) in.constant = s.index;
}

inline void set_dest(VshInstruction& in, const Dst& d, bool ilu) {
  if (d.kind == Kind::Temp) {
    in.temp_dest = d.index;
    (ilu ? in.ilu_mask : in.mac_mask) = d.mask;
  } else {
    in.out_register = d.kind == Kind::Out;
    in.out_address = d.index;
    in.out_mask = d.mask;
    in.out_ilu = ilu;
  }
}

inline VshInstruction mac(uint8_t op, Dst d, Src a, Src b = {}, Src c = {}) {
  VshInstruction in{};
  in.mac = op;
  set_operand(in, in.a, a);
  set_operand(in, in.b, b);
  set_operand(in, in.c, c);
  set_dest(in, d, false);
  return in;
}

inline VshInstruction ilu(uint8_t op, Dst d, Src c) {
  VshInstruction in{};
  in.ilu = op;
  set_operand(in, in.c, c);
  set_dest(in, d, true);
  return in;
}

// Loads `prog` (FINAL set on its last instruction) at `start` through the method entry points and
// makes `start` the start slot.
inline void load_program(std::vector<VshInstruction> prog, uint32_t start = 0) {
  if (!prog.empty()) prog.back().final = 1;
  vsh_set_load_slot(start);
  for (const VshInstruction& in : prog) {
    uint32_t w[4];
    vsh_encode_slot(in, w);
    for (uint32_t word : w) vsh_load_word(word);
  }
  vsh_set_start_slot(start);
}

// position = R12 mapped by the viewport scale c[58] and offset c[59] through rcc(w).
inline void append_viewport_map(std::vector<VshInstruction>& p) {
  p.push_back(ilu(VSH_ILU_RCC, RT(1, X), R(12, "wwww")));
  p.push_back(mac(VSH_MAC_MUL, RT(12, X | Y | Z), R(12), C(58)));
  p.push_back(mac(VSH_MAC_MAD, O(0, X | Y | Z), R(12), R(1, "xxxx"), C(59)));
}

inline void append_project(std::vector<VshInstruction>& p, Src pos) {
  for (uint8_t i = 0; i < 4; ++i) p.push_back(mac(VSH_MAC_DP4, RT(12, static_cast<uint8_t>(X >> i)), pos, C(96 + i)));
}

// The programs the fast paths stand in for, decoded from the words the game loads (FINAL stays on
// the last instruction; load_program sets it there anyway).
inline std::vector<VshInstruction> decoded(const ProgramWords& w) {
  std::vector<VshInstruction> p;
  for (uint32_t i = 0; i < w.count; ++i) p.push_back(vsh_decode_slot(w.slots[i]));
  return p;
}

// Row 1: constant colour, fog, one texture coordinate and a light-direction term.
inline std::vector<VshInstruction> program_lit_texture() { return decoded(program_words(LIT_TEXTURE_PROGRAM)); }

// Row 2: position displaced along the normal by c[101].x (w by c[101].y).
inline std::vector<VshInstruction> program_displaced() { return decoded(program_words(DISPLACED_PROGRAM)); }

// Row 3: screen-space vertices with two colours and four texture coordinates.
inline std::vector<VshInstruction> program_screen_space() { return decoded(program_words(SCREEN_SPACE_PROGRAM)); }

// Rows 4 and 5: blend of two positions by c[100].y and c[100].x.
inline std::vector<VshInstruction> program_blend() { return decoded(program_words(BLEND_PROGRAM)); }

}  // namespace vshp
