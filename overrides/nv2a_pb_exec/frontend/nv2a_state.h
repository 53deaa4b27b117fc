// The executor's graphics state as the methods write it, and the method entry point. Owned by
// the push-buffer thread; the back end reads it on the same thread.
#pragma once
#include <cstdint>

constexpr uint32_t NV2A_MAX_INDICES = 65536;
constexpr uint32_t NV2A_MAX_INLINE = 65536;
constexpr uint32_t NV2A_MAX_IMMEDIATE = 1024;  // 65536 words / 64 per vertex
constexpr uint32_t NV2A_PROGRAM_WORDS = 544;   // 136 instructions of 4 words
constexpr uint32_t NV2A_UNHANDLED_MAX = 2048;

struct VertexArray {
  uint32_t offset;  // guest address (translated)
  uint32_t type;
  uint32_t size;
  uint32_t stride;
};

struct UnhandledMethod {
  uint32_t method;
  uint32_t count;
  uint32_t last;
};

struct Nv2aState {
  bool initialised;
  uint32_t raw[2048];  // last parameter of every subchannel-0 method, index (method >> 2) & 0x7FF

  // Surface.
  uint32_t clip_horizontal, clip_vertical, surface_format, colour_pitch, colour_offset, zeta_offset;
  float aa_sx, aa_sy;
  uint32_t surface_x, surface_y, surface_width, surface_height;
  uint32_t displayed_offset, displayed_pitch, displayed_bpp;
  uint32_t displayed_x, displayed_y, displayed_width, displayed_height;
  bool displayed_chosen;
  uint32_t surface_dirty;

  // Clear.
  uint32_t zstencil_clear_value, colour_clear_value;
  uint32_t clear_rect_h, clear_rect_v, clear_rect_flags;
  uint32_t clear_target;
  uint32_t swizzled, swizzle_xmask, swizzle_ymask, swizzle_w, swizzle_h;
  uint32_t colour_target;  // guest address bound by bind_colour_target (0 = none)

  // Render state decoded for the draw path.
  uint32_t alpha_test_enable, blend_enable, depth_test_enable, alpha_func, alpha_ref;
  uint32_t blend_src, blend_dst, blend_colour, blend_equation, depth_func, colour_mask, depth_mask;
  uint32_t fog_mode, fog_enable, fog_colour;
  float fog_param0, fog_param1;
  uint32_t pixel_count_enable, clip_plane_mode, transform_mode, transform_word_1e98;

  uint32_t combiner[54];
  uint32_t combiner_set;
  uint32_t matrix[16];
  uint32_t matrix_set;
  VertexArray arrays[16];

  // Begin/end and vertex data.
  uint32_t primitive;
  uint32_t indices[NV2A_MAX_INDICES];
  uint32_t index_count;
  uint32_t inline_words[NV2A_MAX_INLINE];
  uint32_t inline_count;
  uint32_t immediate_count;
  float current_attributes[16][4];
  uint32_t attribute_mask;
  uint32_t inline_data;  // set while an inline/immediate batch runs: array offsets are inline-buffer offsets
  uint32_t begin_count, draw_count, skipped_draws, draws_with_coords, index_total;
  float first_x_min, first_x_max, first_y_min, first_y_max;

  // Flip counters.
  uint32_t flip_read, flip_write, flip_modulo, flip_count;

  // Reports.
  uint32_t report_value, report_counter;

  // Program words.
  uint32_t program_words[NV2A_PROGRAM_WORDS];
  uint32_t program_cursor;
  uint32_t program_changed;
  uint32_t transform_program_start;

  // Semaphore.
  uint32_t semaphore_address, last_semaphore;

  // Unhandled methods.
  uint16_t unhandled_map[2048];
  UnhandledMethod unhandled[NV2A_UNHANDLED_MAX];
  uint32_t unhandled_distinct;
  uint32_t unhandled_total;

  // Draw and clear statistics for reports.
  uint32_t clears;
  uint32_t clear_colours[8];
  uint32_t clear_colour_count;

  // Vertex pipeline (transform, assembly, clipping).
  uint32_t strip_parity;  // 1 while an odd triangle of a triangle strip is handed on
};

Nv2aState& nv2a_state();

struct VshOutput;
// What tests watch inside the executor, and the one clock they may replace. Every entry is null in
// the program. The watchers see a step and never replace it.
struct Nv2aTestProbes {
  // Each texture-stage method (0x1B00-0x1BFC) as it is delivered.
  void (*texture_method)(uint32_t method, uint32_t param) = nullptr;
  // Each triangle the clipper hands to the back end's path, after culling.
  void (*triangle)(const VshOutput* a, const VshOutput* b, const VshOutput* c) = nullptr;
  // The flip pacer's clock: host nanoseconds and the vertical-blank count (null: the host clock
  // and the kernel's count).
  uint64_t (*pacing_clock_ns)() = nullptr;
  uint32_t (*pacing_vblank_count)() = nullptr;
};
Nv2aTestProbes& nv2a_test_probes();
// Back to the state at process start (part of the NV2A's reset).
void nv2a_state_reset();

// Every method data word a walker delivers.
void nv2a_method(uint32_t subchannel, uint32_t method, uint32_t param);
// The draw step for indexed and array data.
void nv2a_draw();
// Whether [address, address + size) lies in guest RAM (below 64 MB) or the contiguous window.
bool guest_span_ok(uint32_t address, uint32_t size);
// Bytes one element of the array occupies for the guest-memory bounds test: 4 for types 0 and 6,
// 2 x min(size, 4) for types 1 and 5, min(size, 4) for type 4, 4 x min(size, 4) otherwise.
uint32_t attribute_element_bytes(const VertexArray& a);
// Attribute fetch of vertex v of array `a` into out[4] (missing components 0, w = w_default).
// False when nothing can be fetched.
bool attribute_fetch(const VertexArray& a, uint32_t v, float out[4], float w_default);
// Fence-completion by the semaphore-release method (VEXLIN_FENCE_EXEC).
void set_fence_semaphore(uint32_t address);
