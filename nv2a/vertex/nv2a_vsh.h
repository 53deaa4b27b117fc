// Vertex-program memory of the NV2A: 136 instruction slots and 192 constant vectors, filled by
// push-buffer methods; the 128-bit instruction format, its decoded form and the text dump.
// One process-wide instance. The push-buffer thread writes it (methods); the interpreters and the
// fast paths read it, also on the transform workers, while no method runs.
#pragma once
#include <cstdint>

#include "nv2a/nv2a_backend.h"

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
