// Vertex-program memory of the NV2A: 136 instruction slots and 192 constant vectors, filled by
// push-buffer methods; the 128-bit instruction format, its decoded form and the text dump.
// One process-wide instance. The push-buffer thread writes it (methods); the interpreters and the
// fast paths read it, also on the transform workers, while no method runs.
#pragma once
#include <cstdint>

constexpr uint32_t VSH_SLOTS = 136;
constexpr uint32_t VSH_CONSTANTS = 192;

// MAC opcodes.
enum : uint8_t {
  VSH_MAC_NOP = 0, VSH_MAC_MOV, VSH_MAC_MUL, VSH_MAC_ADD, VSH_MAC_MAD, VSH_MAC_DP3, VSH_MAC_DPH,
  VSH_MAC_DP4, VSH_MAC_DST, VSH_MAC_MIN, VSH_MAC_MAX, VSH_MAC_SLT, VSH_MAC_SGE, VSH_MAC_ARL,
  VSH_MAC_14, VSH_MAC_15
};
// ILU opcodes (all on operand C).
enum : uint8_t {
  VSH_ILU_NOP = 0, VSH_ILU_MOV, VSH_ILU_RCP, VSH_ILU_RCC, VSH_ILU_RSQ, VSH_ILU_EXP, VSH_ILU_LOG,
  VSH_ILU_LIT
};
// Operand source selects (0 and 3 both read constant memory).
enum : uint8_t { VSH_SRC_CONST = 0, VSH_SRC_TEMP = 1, VSH_SRC_INPUT = 2, VSH_SRC_CONST3 = 3 };

struct VshOperand {
  uint8_t negate;
  uint8_t source;   // VSH_SRC_*
  uint8_t temp;     // temporary index (0..15; 12 is o[0], 13-15 read R0)
  uint8_t sel[4];   // source component of x, y, z, w (0..3)
};

struct VshInstruction {
  uint8_t mac, ilu;
  uint8_t mac_mask, ilu_mask;  // bit 3 x, bit 2 y, bit 1 z, bit 0 w
  uint8_t temp_dest;
  uint8_t out_mask;
  uint8_t out_ilu;      // output source: 1 the ILU result, 0 the MAC result
  uint8_t out_register; // output kind: 1 output register, 0 constant memory
  uint8_t relative;     // constant index + a0.x
  uint8_t input;
  uint8_t final;
  uint8_t uses;         // bit 0 A, bit 1 B, bit 2 C
  uint16_t out_address;
  uint16_t constant;
  VshOperand a, b, c;
};

struct VshMachine {
  uint32_t program[VSH_SLOTS][4];
  uint32_t load_slot, load_word, start_slot;
  uint32_t program_changes;
  float constants[VSH_CONSTANTS][4];
  uint32_t constant_index, constant_component;
  uint32_t cwrite_enable;
  VshInstruction decoded[VSH_SLOTS];
  uint32_t decoded_count;
  uint32_t decoded_changes, decoded_start;
  bool decoded_valid;
};

VshMachine& vsh_machine();
// Back to the start-of-process state (program, constants, cursors, dump and hash bookkeeping).
void vsh_reset();

// Method entry points (one method word each).
void vsh_load_word(uint32_t word);
void vsh_constant_word(uint32_t word);
void vsh_set_cwrite(uint32_t value);
void vsh_set_load_slot(uint32_t slot);
void vsh_set_start_slot(uint32_t slot);
void vsh_set_constant_index(uint32_t index);
void vsh_set_constant(uint32_t index, uint32_t component, uint32_t bits);
// Whole-vector and whole-slot writes (16 bytes at once; out-of-range indices are dropped).
void vsh_set_constant_vector(uint32_t index, const float value[4]);
void vsh_set_slot(uint32_t slot, const uint32_t words[4]);

// c[index], or c[0] when index >= 192.
const float* vsh_constant(uint32_t index);

// Field split of one slot's words (w0 is not read).
VshInstruction vsh_decode_slot(const uint32_t words[4]);
// The inverse of vsh_decode_slot (w0 written as 0); program builders and tools use it.
void vsh_encode_slot(const VshInstruction& in, uint32_t words[4]);
// Rebuilds the decoded copy from start_slot (through the first FINAL, at most to slot 135).
void vsh_decode();
// Rebuilds the decoded copy when the program or the start slot changed since the last decode.
void vsh_decode_if_stale();
// Prints the program from `start` (through FINAL, at most to slot 135) to standard error.
void vsh_dump_program(uint32_t start);
// The dump check of the reference interpreter: dumps the program at the start slot when its
// 32-bit word hash is new and fewer than 16 programs have been dumped.
void vsh_dump_check();

// Whether VEXLIN_VSH_DUMP is present (cached).
bool vsh_dump_enabled();
// Program-hash bookkeeping (nv2a_vsh_fast.cpp): every program word and the start-slot method
// make the hash stale.
void vsh_hash_mark_dirty();
