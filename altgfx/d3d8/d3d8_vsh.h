// Vertex programs to HLSL: the device layer's vertex programs (raw 128-bit instruction words in
// 128 numbered slots), their decoding, their translation into an HLSL vertex shader, the cache
// of compiled shaders keyed by a hash of the program's words, the input layouts of the
// attributes a program reads, and the 192 program constants. What needs Direct3D 11 (compiling,
// binding, the constant buffer) is the Windows build's; the rest is pure logic.
//
// The instruction format here is the device layer's own (its bit positions below), not the
// NV2A program format the push-buffer executor decodes.
#pragma once
#include <cstdint>
#include <string>

#include "altgfx/d3d8/d3d8_types.h"

namespace d3d8vsh {

constexpr uint32_t SLOTS = 128;
constexpr uint32_t MAX_INSTRUCTIONS = 136;
constexpr uint32_t CONSTANTS = 192;
constexpr uint32_t CACHE_ENTRIES = 64;
constexpr uint32_t LAYOUTS_PER_ENTRY = 16;
constexpr uint32_t HANDLE_BASE = 0x10000;
constexpr uint32_t TEXT_CAPACITY = 16384;

struct VshProgramSlot {
  uint32_t words[MAX_INSTRUCTIONS][4];
  uint32_t count;
  uint32_t in_use;
};

struct VshOperand {
  uint32_t kind;  // 0 temporary register, 1 input register, 2 constant register
  uint32_t index;
  uint32_t negate;
  uint8_t swizzle[4];  // selectors of x, y, z, w (0-3)
  uint32_t relative;
};

struct VshDestination {
  int32_t temp;      // -1: none
  uint32_t output;   // 255: none
  uint8_t mask;      // bit 3 x, bit 2 y, bit 1 z, bit 0 w
};

struct VshInstruction {
  uint32_t mac;
  VshOperand a, b, c;
  VshDestination mac_dest;
  uint32_t ilu;
  VshOperand ilu_operand;  // a copy of c
  VshDestination ilu_dest;
  uint32_t constant;
  uint32_t input;
  uint32_t final;
};

struct VshProgram {
  VshInstruction code[MAX_INSTRUCTIONS];
  uint32_t count;
  uint16_t input_mask;  // bit n: input register n is read
};

// The field of `count` bits (1-32) from bit `first` of a word array (bit n is bit n mod 32 of
// word n / 32), crossing a word boundary when needed.
uint32_t d3d8_bits_extract(const uint32_t* words, uint32_t first, uint32_t count);
// 32-bit FNV-1a over bytes (offset basis 0x811C9DC5, prime 16777619).
uint32_t fnv1a(const void* data, size_t size);

// Decodes min(count, 136) instructions, stopping after the first final one.
void d3d8_vsh_decode_program(const uint32_t (*words)[4], uint32_t count, VshProgram& out);
// The output register name of a code ("oPos" for 0, ...), null for a code without one.
const char* d3d8_vsh_output_name(uint32_t code);

// A text buffer whose appends stop at its capacity (the text is cut there).
struct TextBuffer {
  char* data;
  int32_t position;
  int32_t capacity;
};
void d3d8_text_buffer_init(TextBuffer& b, char* data, int32_t capacity);
void d3d8_text_append(TextBuffer& b, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The program's HLSL text into `b`; its length is b.position.
void d3d8_vsh_write_hlsl(const VshProgram& program, TextBuffer& b);
// The same as a string (through a 16384-byte buffer, so a text cut there is cut here).
std::string d3d8_vsh_hlsl(const VshProgram& program);

// One element of a program's input layout: semantic "ATTR" with index `input`.
struct VshLayoutElement {
  uint32_t input;
  uint32_t format;  // DXGI format
  uint32_t offset;
};
// The elements of an input mask under a vertex format word (texture coordinate set n - 8 of
// inputs 8-11 takes its size from bits 16 + 2k of the word); the count.
uint32_t d3d8_vsh_layout_elements(uint16_t input_mask, uint32_t fvf, VshLayoutElement out[16]);
// The key of a layout: the format word with its low 16 bits cleared, OR the input mask.
inline uint32_t d3d8_vsh_layout_key(uint32_t fvf, uint16_t input_mask) { return (fvf & 0xFFFF0000u) | input_mask; }

// Slots, constants and the compiled-shader cache (the shaders and layouts are opaque here; the
// Windows build makes and releases them).
struct VshCacheEntry {
  uint32_t hash;
  uint32_t in_use;
  void* shader;
  void* bytecode;
  void* layouts[LAYOUTS_PER_ENTRY];
  uint32_t layout_keys[LAYOUTS_PER_ENTRY];
  uint32_t layout_count;
  uint16_t input_mask;
};
struct VshState {
  VshProgramSlot slots[SLOTS];
  uint32_t live;
  VshCacheEntry cache[CACHE_ENTRIES];
  float constants[CONSTANTS][4];
  bool constants_dirty;
  void* constant_buffer;
  void (*release)(void* object);           // releases a shader or a layout of the cache
  void (*release_bytecode)(void* object);  // frees a compiled program kept for layouts
};
VshState& vsh_state();
void vsh_state_reset();  // a fresh state (tests); nothing is released

inline bool d3d8_vsh_is_program_handle(uint32_t value) { return value > 0xFFFF; }
// The slot of a live program handle, else null.
const VshProgramSlot* d3d8_vsh_live_slot(uint32_t handle);

// Clears the slots, cache and constants (nothing released) and sets the constants' dirty flag.
void d3d8_vsh_clear();
D3d8Result d3d8_vsh_create_shader(const uint32_t* words, int32_t count, uint32_t* out_handle);
D3d8Result d3d8_vsh_delete_shader(uint32_t handle);
void d3d8_vsh_set_constants(int32_t first, const float* registers, int32_t count);
// The cache entry of a hash (probing from its home slot to the first unused), null on a miss.
VshCacheEntry* d3d8_vsh_cache_find(uint32_t hash);
// A cache entry for a hash: the first unused along the probe, else the home slot emptied.
VshCacheEntry* d3d8_vsh_cache_insert(uint32_t hash);
// Releases everything an entry holds and marks it unused.
void d3d8_vsh_cache_empty(VshCacheEntry& e);

}  // namespace d3d8vsh
