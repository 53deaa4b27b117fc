// Register combiners to HLSL: the device layer's combiner description (the control word of
// SetPixelShader and render states 200-250) decoded into a cache key, turned into an HLSL pixel
// shader text, and the 128-entry cache of compiled shaders keyed by the whole description. The
// cache's probing and eviction and the constant buffer's contents are pure logic here; compiling
// and binding are the Windows build's.
//
// The device layer's input words hold input A in bits 0-7 (the NV2A combiner words hold it in
// bits 24-31), and its output words name the A x B destination in bits 0-3.
#pragma once
#include <cstdint>
#include <string>

#include "altgfx/d3d8/d3d8_types.h"

namespace d3d8rc {
// Render-state indices of the combiner words.
constexpr uint32_t ALPHA_IN = 200, FINAL_ABCD = 208, FINAL_EFG = 209, RGB_IN = 210, RGB_OUT = 218, ALPHA_OUT = 226;
constexpr uint32_t CONST0 = 235, CONST1 = 243;
constexpr uint32_t CACHE_ENTRIES = 128;
constexpr uint32_t TEXT_CAPACITY = 16384;
}  // namespace d3d8rc

struct CombinerInput {
  uint32_t reg;      // 0-15
  uint32_t alpha;    // 1: the register's alpha
  uint32_t mapping;  // 0-7
};
struct CombinerOutput {
  uint32_t ab_dest, cd_dest, sum_dest;
  uint32_t ab_dot, cd_dot, mux, mapping;
};
struct CombinerStage {
  CombinerInput rgb[4];    // A, B, C, D
  CombinerInput alpha[4];  // A, B, C, D
  CombinerOutput rgb_out, alpha_out;
};
// The cache key: cleared whole before it is filled, hashed and compared byte for byte.
struct CombinerState {
  uint32_t stage_count;  // 1-8
  CombinerStage stages[8];
  CombinerInput final_in[7];  // A-G
  uint32_t c0[8], c1[8];      // ARGB words
  uint32_t final_c0, final_c1;
  uint32_t texture_modes[4];  // 0 2-D, 1 volume, 2 cube, 3 none
  uint32_t flags;             // control word bits 24-31
};

struct CombinerCacheEntry {
  uint32_t in_use;
  uint32_t hash;
  CombinerState key;
  void* shader;  // owned
  uint32_t last_used;
};

// The constant buffer `CombinerCB` (336 bytes).
struct CombinerCB {
  float c0[8][4], c1[8][4];
  float fc0[4], fc1[4], fog_color[4];
  float alpha_ref;
  uint32_t alpha_func, alpha_test_enable, fog_enable;
  uint32_t alpha_only[4];
};
static_assert(sizeof(CombinerCB) == 336);

CombinerInput d3d8_combiner_decode_input(uint32_t byte);
void d3d8_combiner_decode_inputs(uint32_t word, CombinerInput out[4]);
CombinerOutput d3d8_combiner_decode_output(uint32_t word);
// The key from a control word and the 256-word render-state block.
void d3d8_combiner_build_state(uint32_t control, const uint32_t* render_states, CombinerState& out);
uint32_t d3d8_combiner_state_hash(const CombinerState& s);
bool d3d8_combiner_state_equal(const CombinerState& a, const CombinerState& b);
// The register's name in the text ("r_zero", "r_c0", ...).
const char* d3d8_combiner_register_name(uint32_t reg);
// The pixel shader's text into a buffer of `size` bytes; false when it does not fit.
bool d3d8_combiner_write_hlsl(const CombinerState& s, char* buffer, size_t size);
std::string d3d8_combiner_hlsl(const CombinerState& s);
void d3d8_argb_to_float4(uint32_t argb, float out[4]);
// CombinerCB from the state of the last rebuild and the render states; alpha_only from the
// formats of the textures bound to stages 0-3.
void d3d8_combiner_fill_constants(const CombinerState& s, const uint32_t* render_states, CombinerCB& out);

// The combiner module's state: the control word, the dirty flag, the current key, the draw
// counter, the cache and the constant buffer (opaque here).
struct CombinerModule {
  uint32_t control;
  bool dirty;
  CombinerState current;
  uint32_t draws;
  CombinerCacheEntry cache[d3d8rc::CACHE_ENTRIES];
  void* constant_buffer;
};
CombinerModule& combiner_module();
void combiner_module_reset();  // a fresh module (tests); nothing is released

// Cache lookup with the module's draw counter: `compile` makes a shader for a state (null when
// it fails) and `release` frees an evicted one. Returns the shader, or null.
using CombinerCompileFn = void* (*)(const CombinerState& s);
void* d3d8_combiner_cache_get(const CombinerState& s, CombinerCompileFn compile, void (*release)(void*));

void d3d8_combiner_set_control(uint32_t word);
void d3d8_combiner_mark_dirty();
int d3d8_combiner_is_active();
