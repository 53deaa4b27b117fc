// The executor's graphics state as the methods write it, and the method entry point. Owned by
// the push-buffer thread; the back end reads it on the same thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_lanes.h"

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

  // Flip counters: the flip sequence's read and write words with the increments of its write,
  // and the flips shown (one per FLIP_STALL, whether or not the title counts its flips).
  uint32_t flip_read, flip_write, flip_modulo, flip_count;
  uint32_t flips_shown;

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
// Bytes one element of the array occupies for the guest-memory bounds test: 4 for types 0 and 6,
// 2 x min(size, 4) for types 1 and 5, min(size, 4) for type 4, 4 x min(size, 4) otherwise.
uint32_t attribute_element_bytes(const VertexArray& a);
// Attribute fetch of vertex v of array `a` into out[4] (missing components 0, w = w_default).
// False when nothing can be fetched.
bool attribute_fetch(const VertexArray& a, uint32_t v, float out[4], float w_default);
// Bytes of one component of an array of `type` (0 for the packed types 0 and 6, and for types
// attribute_fetch refuses).
inline uint32_t attribute_component_bytes(uint32_t type) {
  switch (type) {
    case 1: case 5: return 2;
    case 2: return 4;
    case 4: return 1;
    default: return 0;
  }
}
// Whether attribute_fetch decodes arrays of `type`: the packed types 0 and 6 and those with a
// component size.
inline bool attribute_type_known(uint32_t type) { return type == 0 || type == 6 || attribute_component_bytes(type) != 0; }
// The float element (type 2) at `e` of `size` components into out[4], as attribute_decode does.
inline void attribute_floats(const uint8_t* e, uint32_t size, float out[4], float w_default) {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = w_default;
  // Copies of a fixed length, which compile to plain moves.
  switch (size) {
    case 0: break;
    case 1: std::memcpy(out, e, 4); break;
    case 2: std::memcpy(out, e, 8); break;
    case 3: std::memcpy(out, e, 12); break;
    default: std::memcpy(out, e, 16); break;
  }
}
// Decodes the element at `e` of an array of `type` (one attribute_fetch accepts) and `size`
// into out[4], as attribute_fetch does: missing components 0, w = w_default.
inline void attribute_decode(const uint8_t* e, uint32_t type, uint32_t size, float out[4], float w_default) {
  if (type == 2) {
    attribute_floats(e, size, out, w_default);
    return;
  }
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = w_default;
  switch (type) {
    case 0: {
      // B, G, R, A bytes as R, G, B, A, each divided by 255 in its own lane (byte_unit4 gives the
      // bits of a scalar division), stored whole so that the caller's wide reads of `out` need
      // not wait.
      uint32_t w;
      std::memcpy(&w, e, 4);
      const __m128i zero = _mm_setzero_si128();
      const __m128i bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(w)), zero), zero);
      _mm_storeu_ps(out, byte_unit4(_mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2))));
      break;
    }
    case 6: {
      uint32_t w;
      std::memcpy(&w, e, 4);
      const int32_t x = static_cast<int32_t>(w << 21) >> 21;
      const int32_t y = static_cast<int32_t>((w >> 11) << 21) >> 21;
      const int32_t z = static_cast<int32_t>(w) >> 22;
      out[0] = x / 1023.0f;
      out[1] = y / 1023.0f;
      out[2] = z / 511.0f;
      break;
    }
    default: {
      const uint32_t comp_bytes = attribute_component_bytes(type);
      for (uint32_t c = 0; c < size && c < 4; ++c) {
        const uint8_t* p = e + c * comp_bytes;
        switch (type) {
          case 1: { int16_t i; std::memcpy(&i, p, 2); out[c] = i / 32767.0f; break; }
          case 5: { int16_t i; std::memcpy(&i, p, 2); out[c] = static_cast<float>(i); break; }
          case 4: out[c] = *p / 255.0f; break;
        }
      }
    }
  }
}
// One array's fetches for the vertices of a batch, whose indices lie in [first, last]. The bounds
// tests of attribute_fetch are made once for the elements of the whole range: when they pass,
// `host` points at vertex `first`'s element and a vertex of the range is decoded without tests of
// its own (the tests are of ranges, so an element inside a range that passes passes too);
// otherwise `host` is null and every vertex goes through attribute_fetch, unless the array has
// nothing to fetch for any vertex (no size, no stride or a type attribute_fetch refuses: `none`).
// Either way a vertex gets the bits (and the result) attribute_fetch gives it. Valid while the
// array, the inline words and the guest mappings stay as they are (for one batch's transform).
struct AttributeSpan {
  const VertexArray* array;
  const uint8_t* host;
  uint32_t first, last;
  uint32_t none;
};
// An AttributeSpan whose vertices are all tested one by one (prepared for no range).
inline AttributeSpan attribute_span_unprepared(const VertexArray& a) { return {&a, nullptr, 0, 0, 0}; }
AttributeSpan attribute_span_prepare(const VertexArray& a, uint32_t first, uint32_t last);
// attribute_fetch(*span.array, v, out, 1.0f), by the prepared range where it covers v.
inline bool attribute_span_fetch(const AttributeSpan& span, uint32_t v, float out[4]) {
  if (span.host && v >= span.first && v <= span.last) {
    const VertexArray& a = *span.array;
    const uint8_t* e = span.host + size_t{v - span.first} * a.stride;
    // Floats, the common case, are copied here rather than through the decode's call.
    if (a.type == 2) attribute_floats(e, a.size, out, 1.0f);
    else attribute_decode(e, a.type, a.size, out, 1.0f);
    return true;
  }
  return !span.none && attribute_fetch(*span.array, v, out, 1.0f);
}
// Fence-completion by the semaphore-release method (VEXLIN_FENCE_EXEC).
void set_fence_semaphore(uint32_t address);
