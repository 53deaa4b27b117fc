// Method dispatch: every data word becomes state in Nv2aState, and the action methods (clear,
// draw, flip, reports, semaphore release) run from here.
#include <cmath>
#include <cstring>
#include <memory>

#include "kernel/kernel_video.h"
#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_kick.h"
#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/frontend/nv2a_report.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_surface.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "nv2a/pixels/nv2a_texture.h"
#include "nv2a/vertex/nv2a_batch.h"
#include "nv2a/vertex/nv2a_clip.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/nv2a_methods.h"

using namespace nv2a_methods;

namespace {

// The state is large (two 256 KB vertex buffers), so it lives on the heap, made once.
std::unique_ptr<Nv2aState> g_state = std::make_unique<Nv2aState>();

// Environment switches, read together by mcfg() on its first call. nv2a_state_reset() puts back
// the defaults with loaded false, so a switch changed in between takes effect at the next method
// after a reset.
struct MethodConfig {
  bool loaded = false;
  bool flipsum = false;
  bool verbose = false;
  bool trace_methods = false;
  bool fence_log = false;
};
constexpr uint32_t SUBCHANNEL5_SEMAPHORE_LATCH = 0x310;  // a method of another class
// Bookkeeping of the dispatcher that is kept apart from Nv2aState, so the memset in
// nv2a_state_reset() does not reach it. The reset clears its members one by one and leaves the
// probes installed.
struct MethodState {
  MethodConfig cfg;
  // One counter per entry of verbose_methods in nv2a_method(); both lengths have to stay equal.
  uint32_t verbose_counts[7];
  RateLimit fence_log_rl;
  RateLimit report_rl;
  Nv2aTestProbes probes;
};
MethodState g_method;

const MethodConfig& mcfg() {
  if (!g_method.cfg.loaded) {
    g_method.cfg.flipsum = env_present("VEXLIN_PB_FLIPSUM");
    g_method.cfg.verbose = env_present("VEXLIN_PB_EXEC_VERBOSE");
    g_method.cfg.trace_methods = env_present("VEXLIN_FRAME_TRACE_METHODS");
    g_method.cfg.fence_log = env_present("VEXLIN_FENCE_LOG");
    g_method.cfg.loaded = true;
  }
  return g_method.cfg;
}

// Reinterprets the bits of a push-buffer word as a float. The memcpy avoids the aliasing violation
// a pointer cast would be; 0x3F800000 gives 1.0.
float bits_to_float(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Counts a method without effect. unhandled_map holds the table position plus one, so a zeroed map
// means "not seen yet". The key has no subchannel, so equal method numbers on different
// subchannels share one entry, which keeps its first method value and the latest param.
void record_unhandled(Nv2aState& s, uint32_t method, uint32_t param) {
  ++s.unhandled_total;
  const uint32_t key = (method >> 2) & 0x7FF;
  const uint16_t slot = s.unhandled_map[key];
  if (slot) {
    UnhandledMethod& r = s.unhandled[slot - 1];
    ++r.count;
    r.last = param;
    return;
  }
  // With the table full, a new method raises only unhandled_total; methods already in the table go
  // on counting.
  if (s.unhandled_distinct >= NV2A_UNHANDLED_MAX) return;
  s.unhandled[s.unhandled_distinct] = {method, 1, param};
  s.unhandled_map[key] = static_cast<uint16_t>(++s.unhandled_distinct);
}

// Sets the defaults that are not zero, on top of a zeroed state. It runs before nv2a_method()
// stores the incoming word in raw, so a first method that sets one of these registers overrides
// the default instead of being overwritten by it.
void first_call_init(Nv2aState& s) {
  s.initialised = true;
  s.aa_sx = s.aa_sy = 1.0f;
  s.raw[SET_STENCIL_MASK >> 2] = 0xFF;
  s.raw[SET_STENCIL_FUNC >> 2] = 0x207;
  s.raw[SET_STENCIL_FUNC_MASK >> 2] = 0xFF;
  s.raw[SET_STENCIL_OP_FAIL >> 2] = s.raw[SET_STENCIL_OP_ZFAIL >> 2] = s.raw[SET_STENCIL_OP_ZPASS >> 2] = 0x1E00;
  s.colour_mask = 0x01010101;
  // A component that no method has set reads as 0, 0, 0, 1.
  for (auto& a : s.current_attributes) a[3] = 1.0f;
  // Inverted bounds: the first position nv2a_draw() sees replaces both the minimum and the
  // maximum.
  s.first_x_min = s.first_y_min = 1e30f;
  s.first_x_max = s.first_y_max = -1e30f;
}

// Appends the current attributes as one immediate vertex (inside begin/end only).
void complete_immediate_vertex(Nv2aState& s) {
  // Outside begin/end, or with the buffer full, the vertex is dropped without a count.
  if (s.primitive == 0 || s.immediate_count >= NV2A_MAX_IMMEDIATE) return;
  // A vertex takes 64 words, 16 attributes of 4 floats, so vertex 3 starts at word 192. The buffer
  // is the one inline_array() fills, so a begin/end pair can use only one of the two forms.
  std::memcpy(&s.inline_words[s.immediate_count * 64], s.current_attributes, 64 * 4);
  ++s.immediate_count;
}

// Besides the value, notes in attribute_mask that the attribute was set by an immediate method.
// Nothing here clears the bit at begin or end, and the values also carry over from vertex to
// vertex.
void set_component(Nv2aState& s, uint32_t attr, uint32_t comp, float v) {
  s.current_attributes[attr & 15][comp & 3] = v;
  s.attribute_mask |= 1u << (attr & 15);
}

// The immediate attribute methods; false when `m` is none of them.
bool immediate_attribute(Nv2aState& s, uint32_t m, uint32_t p) {
  if (m >= SET_VERTEX3F && m < SET_VERTEX3F + 12) {
    const uint32_t c = (m - SET_VERTEX3F) / 4;
    set_component(s, 0, c, bits_to_float(p));
    if (c == 2) {
      // The three-component form carries no w, so w must be set before the vertex is copied, or a
      // w left by an earlier four-component position would go with it.
      set_component(s, 0, 3, 1.0f);
      complete_immediate_vertex(s);
    }
    return true;
  }
  if (m >= SET_VERTEX4F && m < SET_VERTEX4F + 16) {
    const uint32_t c = (m - SET_VERTEX4F) / 4;
    set_component(s, 0, c, bits_to_float(p));
    if (c == 3) complete_immediate_vertex(s);
    return true;
  }
  if (m >= SET_VERTEX_DATA2F_M && m < SET_VERTEX_DATA2F_M + 16 * 8) {
    const uint32_t a = (m - SET_VERTEX_DATA2F_M) / 8, c = ((m - SET_VERTEX_DATA2F_M) / 4) & 1;
    set_component(s, a, c, bits_to_float(p));
    if (c == 1) {
      // The two-component forms fill z and w themselves, so that nothing stays from an earlier,
      // longer write to the same attribute.
      set_component(s, a, 2, 0.0f);
      set_component(s, a, 3, 1.0f);
      if (a == 0) complete_immediate_vertex(s);
    }
    return true;
  }
  if (m >= SET_VERTEX_DATA2S && m < SET_VERTEX_DATA2S + 16 * 4) {
    const uint32_t a = (m - SET_VERTEX_DATA2S) / 4;
    // Two signed halves, low half first, converted without normalising: 0xFFFE0003 gives x = 3 and
    // y = -2.
    set_component(s, a, 0, static_cast<float>(static_cast<int16_t>(p & 0xFFFF)));
    set_component(s, a, 1, static_cast<float>(static_cast<int16_t>(p >> 16)));
    set_component(s, a, 2, 0.0f);
    set_component(s, a, 3, 1.0f);
    if (a == 0) complete_immediate_vertex(s);
    return true;
  }
  if (m >= SET_VERTEX_DATA4UB && m < SET_VERTEX_DATA4UB + 16 * 4) {
    const uint32_t a = (m - SET_VERTEX_DATA4UB) / 4;
    // Lowest byte first, scaled to 0..1: 0xFF000080 gives 128/255, 0, 0, 1.
    for (uint32_t c = 0; c < 4; ++c) set_component(s, a, c, static_cast<float>((p >> (8 * c)) & 0xFF) / 255.0f);
    if (a == 0) complete_immediate_vertex(s);
    return true;
  }
  if (m >= SET_VERTEX_DATA4S_M && m < SET_VERTEX_DATA4S_M + 16 * 8) {
    // Each attribute has two method words: the first sets components 0 and 1, the second 2 and 3.
    // Only the second can complete a vertex.
    const uint32_t a = (m - SET_VERTEX_DATA4S_M) / 8, second = ((m - SET_VERTEX_DATA4S_M) / 4) & 1;
    set_component(s, a, 2 * second, static_cast<float>(static_cast<int16_t>(p & 0xFFFF)));
    set_component(s, a, 2 * second + 1, static_cast<float>(static_cast<int16_t>(p >> 16)));
    if (a == 0 && second) complete_immediate_vertex(s);
    return true;
  }
  if (m >= SET_VERTEX_DATA4F_M && m < SET_VERTEX_DATA4F_M + 16 * 16) {
    // The component comes from the method number itself, which equals the offset within the
    // attribute only while the base is a multiple of 16.
    const uint32_t a = (m - SET_VERTEX_DATA4F_M) / 16, c = (m / 4) & 3;
    set_component(s, a, c, bits_to_float(p));
    if (a == 0 && c == 3) complete_immediate_vertex(s);
    return true;
  }
  return false;
}

// A non-zero word opens a primitive and a zero word closes and draws it. The element handlers test
// s.primitive, so whatever arrives outside the pair is ignored.
void begin_or_end(Nv2aState& s, uint32_t p) {
  if (p != 0) {
    ++s.begin_count;
    s.primitive = p;
    s.index_count = s.inline_count = s.immediate_count = 0;
    return;
  }
  // The form of the data picks the draw: immediate vertices first, then inline words, otherwise
  // indices. A pair with no data at all lands in nv2a_draw(), which counts it as skipped.
  if (s.immediate_count) {
    draw_immediate_vertices();
  } else if (s.inline_count) {
    draw_inline_array();
  } else {
    nv2a_draw();
  }
  // Cleared only after the draw, because nv2a_draw() refuses a batch whose primitive is 0.
  s.primitive = 0;
  s.inline_count = 0;
  s.immediate_count = 0;
}

// Writes a 16-byte report: a 64-bit time, the pixel count value and a zero word. Only the low 24
// bits of p form the offset; the top byte is ignored.
void report_write(Nv2aState& s, uint32_t p) {
  const uint32_t a = resolve_device_address(p & 0xFFFFFF);
  // The offset comes from the push buffer: the report is written only where a surface could be,
  // never over the title's image or the boot stack (the contiguous window aliases both).
  if (!surface_range_refused(a, 16)) {
    // The time is derived from the number of reports, not from a clock: the third report carries 2
    // * 1000 = 2000. The counter rises for a refused report too, so the time keeps advancing.
    guest_write<uint64_t>(a, uint64_t{s.report_counter} * 1000u);
    guest_write<uint32_t>(a + 8, s.report_value);
    guest_write<uint32_t>(a + 12, 0);
  } else {
    if (rate_first_then_pow2(g_method.report_rl, 4))
      log_line("  [GPU] report address 0x%08X is outside guest memory or overlaps the image or the boot stack; "
               "not written", a);
  }
  ++s.report_counter;
}

// ---------------------------------------------------------------- the method list's handlers
// Each takes the state, the method and its word; false when the method has no effect (it is then
// counted among the unhandled methods).

bool no_effect(Nv2aState&, uint32_t, uint32_t) { return false; }

// Handler for methods whose whole effect is one state field. The field is a template argument, so
// each instance is a plain function with the signature the method list expects.
template <uint32_t Nv2aState::*field>
bool store(Nv2aState& s, uint32_t, uint32_t p) {
  s.*field = p;
  return true;
}

template <float Nv2aState::*field>
bool store_float(Nv2aState& s, uint32_t, uint32_t p) {
  s.*field = bits_to_float(p);
  return true;
}

// As store, but the geometry is derived from the surface words, so it is recomputed after the new
// word is in place.
template <uint32_t Nv2aState::*field>
bool surface_word(Nv2aState& s, uint32_t, uint32_t p) {
  s.*field = p;
  update_surface_geometry();
  return true;
}

// Stores to a fixed position in the combiner array, for combiner registers that stand alone rather
// than in an eight-word block.
template <uint32_t word>
bool combiner_word(Nv2aState& s, uint32_t, uint32_t p) {
  s.combiner[word] = p;
  return true;
}

bool no_operation(Nv2aState&, uint32_t, uint32_t p) {
  // A non-zero word signals the title's pacing or flips: the work before it is drawn first.
  if (p != 0) nv2a_backend().cpu->flush();
  // The event handler sees the word first; a word it takes never reaches the flip pacer. With
  // pacing off, a word it does not take is counted as unhandled, as is a zero word.
  if (p != 0 && swm5_event(p)) return true;
  if (flip_pacing_mode() != 0) {
    if (p != 0) flip_pacer_hint(p);
    return true;
  }
  return false;
}

bool flip_read(Nv2aState& s, uint32_t, uint32_t p) {
  s.flip_read = p;
  if (frame_trace_active()) log_line("[FTRACE] P_READ %u", p);
  return true;
}

bool flip_write(Nv2aState& s, uint32_t, uint32_t p) {
  s.flip_write = p;
  if (frame_trace_active()) log_line("[FTRACE] P_WRITE %u", p);
  return true;
}

bool flip_increment_write(Nv2aState& s, uint32_t, uint32_t) {
  ++s.flip_count;
  // Wraps within the modulo: with 3, the index after 2 is 0. A modulo of 0 means none was set, and
  // the index then just grows instead of dividing by zero.
  s.flip_write = s.flip_modulo ? (s.flip_write + 1) % s.flip_modulo : s.flip_write + 1;
  frame_trace_step(s.flip_count);
  return true;
}

bool flip_stall(Nv2aState&, uint32_t, uint32_t) {
  nv2a_flip_stall();
  return true;
}

// Only the low half is the colour pitch; the full word stays available in raw.
bool surface_pitch(Nv2aState& s, uint32_t, uint32_t p) {
  s.colour_pitch = p & 0xFFFF;
  return true;
}

bool surface_colour_offset(Nv2aState& s, uint32_t, uint32_t p) {
  s.colour_offset = p;
  if (frame_trace_active()) log_line("[FTRACE] color offset -> %08X", p);
  return true;
}

// The control word sits at 52, behind the blocks. combiner_set then stays 1 until the state is
// reset.
bool combiner_control(Nv2aState& s, uint32_t, uint32_t p) {
  s.combiner[52] = p;
  s.combiner_set = 1;
  return true;
}

// Eight-word combiner blocks: alpha ICW, colour OCW, and the four from factor 0 on, which follow
// each other (factor 0, factor 1, alpha OCW, colour ICW).
bool combiner_alpha_icw(Nv2aState& s, uint32_t m, uint32_t p) {
  s.combiner[8 + (m - SET_COMBINER_ALPHA_ICW) / 4] = p;
  return true;
}

bool combiner_color_ocw(Nv2aState& s, uint32_t m, uint32_t p) {
  s.combiner[16 + (m - SET_COMBINER_COLOR_OCW) / 4] = p;
  return true;
}

// The order of the blocks in method space differs from their order in the array, so base_word
// translates it. Example: SET_COMBINER_FACTOR0 + 0x24 is block 1, word 1, and lands in 40 + 1 =
// 41. The block index stays below 4 because range_method() passes nothing beyond the colour ICW
// block.
bool combiner_blocks(Nv2aState& s, uint32_t m, uint32_t p) {
  static const uint32_t base_word[4] = {32, 40, 24, 0};
  const uint32_t block = (m - SET_COMBINER_FACTOR0) / 32;
  s.combiner[base_word[block] + ((m - SET_COMBINER_FACTOR0) % 32) / 4] = p;
  return true;
}

bool composite_matrix(Nv2aState& s, uint32_t m, uint32_t p) {
  s.matrix[(m - SET_COMPOSITE_MATRIX) / 4] = p;
  s.matrix_set = 1;
  return true;
}

// The four-word constant vectors the methods from SET_CONSTANT_C5x set directly.
struct ConstantRange {
  uint32_t first, index;
};
constexpr ConstantRange CONSTANT_RANGES[4] = {
    {SET_CONSTANT_C57, 57}, {SET_CONSTANT_C59, 59}, {SET_CONSTANT_C56, 56}, {SET_CONSTANT_C58, 58}};

// The component is taken from the low four bits of the method, so each range has to start at a
// multiple of 16. False lets range_method() try the ranges after it.
bool transform_constant_vector(Nv2aState&, uint32_t m, uint32_t p) {
  for (const ConstantRange& r : CONSTANT_RANGES) {
    if (m >= r.first && m < r.first + 16) {
      vsh_set_constant(r.index, (m & 0xF) / 4, p);
      return true;
    }
  }
  return false;
}

// The method number is ignored: any address in the range appends at the cursor. The shader module
// gets every word, while the copy in program_words stops at its end.
bool transform_program_word(Nv2aState& s, uint32_t, uint32_t p) {
  vsh_load_word(p);
  if (s.program_cursor < NV2A_PROGRAM_WORDS) s.program_words[s.program_cursor++] = p;
  s.program_changed = 1;
  return true;
}

bool transform_constant_word(Nv2aState&, uint32_t, uint32_t p) {
  vsh_constant_word(p);
  return true;
}

bool transform_cwrite(Nv2aState& s, uint32_t, uint32_t p) {
  vsh_set_cwrite(p);
  s.transform_word_1e98 = p;
  return true;
}

bool transform_program_load(Nv2aState& s, uint32_t, uint32_t p) {
  vsh_set_load_slot(p);
  // Four words per slot: slot 10 puts the cursor at word 40. A slot of 136 or more parks the
  // cursor at the end, so the words that follow are left out of the copy rather than written past
  // it.
  s.program_cursor = p < 136 ? 4 * p : NV2A_PROGRAM_WORDS;
  return true;
}

bool transform_program_start(Nv2aState& s, uint32_t, uint32_t p) {
  vsh_set_start_slot(p);
  s.transform_program_start = p;
  // The same words entered at another slot are a different program, so a new start marks a change
  // as well.
  s.program_changed = 1;
  return true;
}

bool transform_constant_load(Nv2aState&, uint32_t, uint32_t p) {
  vsh_set_constant_index(p);
  return true;
}

// The address is resolved once, here; attribute_fetch() and attribute_span_prepare() add index
// times stride to the result.
bool vertex_array_offset(Nv2aState& s, uint32_t m, uint32_t p) {
  s.arrays[(m - SET_VERTEX_DATA_ARRAY_OFFSET) / 4].offset = resolve_device_address(p);
  return true;
}

// Unpacks type, size and stride from one word: 0x0C72 gives type 2, size 7 and stride 12. Size 7
// is stored as 3, so such an element counts as three components.
bool vertex_array_format(Nv2aState& s, uint32_t m, uint32_t p) {
  VertexArray& a = s.arrays[(m - SET_VERTEX_DATA_ARRAY_FORMAT) / 4];
  a.type = p & 0xF;
  a.size = (p >> 4) & 0xF;
  if (a.size == 7) a.size = 3;
  a.stride = (p >> 8) & 0xFF;
  return true;
}

bool clear_report_value(Nv2aState& s, uint32_t, uint32_t) {
  nv2a_backend().cpu->flush();  // the queued triangles' pixels count toward the value being cleared
  s.report_value = 0;
  return true;
}

bool get_report(Nv2aState& s, uint32_t, uint32_t p) {
  nv2a_backend().cpu->flush();  // the report counts every pixel drawn before it
  report_write(s, p);
  return true;
}

bool begin_end(Nv2aState& s, uint32_t, uint32_t p) {
  begin_or_end(s, p);
  return true;
}

bool array_element16(Nv2aState& s, uint32_t, uint32_t p) {
  // One word brings two indices, low half first. If only one place is left, both are dropped.
  if (s.primitive && s.index_count + 2 <= NV2A_MAX_INDICES) {
    s.indices[s.index_count++] = p & 0xFFFF;
    s.indices[s.index_count++] = p >> 16;
  }
  return true;
}

bool array_element32(Nv2aState& s, uint32_t, uint32_t p) {
  if (s.primitive && s.index_count < NV2A_MAX_INDICES) s.indices[s.index_count++] = p;
  return true;
}

bool draw_arrays(Nv2aState& s, uint32_t, uint32_t p) {
  if (s.primitive) {
    // The top byte holds the count minus one: 0x03000010 appends the four indices 16 to 19.
    // Several of these words in one begin/end pair accumulate into a single batch.
    const uint32_t n = (p >> 24) + 1, first = p & 0xFFFFFF;
    for (uint32_t i = 0; i < n && s.index_count < NV2A_MAX_INDICES; ++i) s.indices[s.index_count++] = first + i;
  }
  return true;
}

bool inline_array(Nv2aState& s, uint32_t, uint32_t p) {
  if (s.primitive && s.inline_count < NV2A_MAX_INLINE) s.inline_words[s.inline_count++] = p;
  return true;
}

bool clear_surface_method(Nv2aState& s, uint32_t, uint32_t p) {
  if (frame_trace_active())
    log_line("[FTRACE] clear %X surf %08X %ux%u colour %08X", p, s.colour_offset, s.surface_width, s.surface_height,
             s.colour_clear_value);
  clear_surface(p);
  // Bit 0 selects depth. The active draw path is told separately, after clear_surface() has
  // handled the whole mask.
  if (p & 1) nv2a_backend().draw_path()->clear_depth();
  return true;
}

bool clear_rect_horizontal(Nv2aState& s, uint32_t, uint32_t p) {
  s.clear_rect_h = p;
  // Bit 0 notes that the horizontal word was set, bit 1 the vertical one, so a rectangle word of 0
  // can be told from one that never came.
  s.clear_rect_flags |= 1;
  return true;
}

bool clear_rect_vertical(Nv2aState& s, uint32_t, uint32_t p) {
  s.clear_rect_v = p;
  s.clear_rect_flags |= 2;
  return true;
}

// The texture-coordinate generation modes, texture matrices and the model-view matrix: kept in
// the raw state, which the fixed-function transform of each batch reads.
bool transform_state_word(Nv2aState&, uint32_t, uint32_t) { return true; }

// The handler of the range method `m` falls in (a method past the first word of its row).
bool range_method(Nv2aState& s, uint32_t m, uint32_t p) {
  if (m >= SET_TEXGEN_S && m < SET_TEXGEN_S + 4 * TEXGEN_STAGE_STRIDE) return transform_state_word(s, m, p);
  if (m >= SET_TEXTURE_MATRIX_ENABLE && m < SET_TEXTURE_MATRIX_ENABLE + 16) return transform_state_word(s, m, p);
  if (m >= SET_MODEL_VIEW_MATRIX && m < SET_MODEL_VIEW_MATRIX + MATRIX_BYTES) return transform_state_word(s, m, p);
  if (m >= SET_TEXTURE_MATRIX && m < SET_TEXTURE_MATRIX + 4 * TEXTURE_MATRIX_STRIDE) return transform_state_word(s, m, p);
  if (m >= SET_COMBINER_ALPHA_ICW && m < SET_COMBINER_ALPHA_ICW + 32) return combiner_alpha_icw(s, m, p);
  if (m >= SET_COMBINER_COLOR_OCW && m < SET_COMBINER_COLOR_OCW + 32) return combiner_color_ocw(s, m, p);
  if (m >= SET_COMBINER_FACTOR0 && m < SET_COMBINER_COLOR_ICW + 32) return combiner_blocks(s, m, p);
  if (m >= SET_COMPOSITE_MATRIX && m < SET_COMPOSITE_MATRIX + 64) return composite_matrix(s, m, p);
  if (transform_constant_vector(s, m, p)) return true;
  if (m >= SET_TRANSFORM_PROGRAM && m < SET_TRANSFORM_PROGRAM + 128) return transform_program_word(s, m, p);
  if (m >= SET_TRANSFORM_CONSTANT && m < SET_TRANSFORM_CONSTANT + 128) return transform_constant_word(s, m, p);
  if (m >= SET_VERTEX_DATA_ARRAY_OFFSET && m < SET_VERTEX_DATA_ARRAY_OFFSET + 64) return vertex_array_offset(s, m, p);
  if (m >= SET_VERTEX_DATA_ARRAY_FORMAT && m < SET_VERTEX_DATA_ARRAY_FORMAT + 64) return vertex_array_format(s, m, p);
  return immediate_attribute(s, m, p);
}

// The subchannel-0 methods with an effect; false when `m` has none.
bool method_table(Nv2aState& s, uint32_t m, uint32_t p) {
  switch (m) {
#define NV2A_METHOD_CASE(number, name, handler) \
  case name: return handler(s, m, p);
    NV2A_METHODS(NV2A_METHOD_CASE)
#undef NV2A_METHOD_CASE
    default: return range_method(s, m, p);
  }
}

}  // namespace

Nv2aState& nv2a_state() { return *g_state; }
Nv2aTestProbes& nv2a_test_probes() { return g_method.probes; }

// Zeroing the bytes also clears initialised, so the next method that gets past the semaphore
// release runs first_call_init() again. Nv2aState must therefore stay a type for which all-zero
// bytes are a valid value.
void nv2a_state_reset() {
  std::memset(static_cast<void*>(g_state.get()), 0, sizeof(Nv2aState));
  g_method.cfg = MethodConfig{};
  std::memset(g_method.verbose_counts, 0, sizeof g_method.verbose_counts);
  g_method.fence_log_rl.reset();
  g_method.report_rl.reset();
}

// A non-zero address keeps nv2a_method() from searching for the semaphore; 0 makes it search
// again.
void set_fence_semaphore(uint32_t address) { g_state->semaphore_address = address; }

void nv2a_method(uint32_t subchannel, uint32_t method, uint32_t param) {
  Nv2aState& s = *g_state;
  const MethodConfig& cfg = mcfg();
  // Drops the two low bits and everything above 0x1FFC, so that method >> 2 always fits the index
  // of raw.
  method &= 0x1FFC;
  if (cfg.flipsum) flip_summary_note(subchannel, method, param);
  if (subchannel == 0 && method == SET_SEMAPHORE_RELEASE) {
    // The title learns from the semaphore that the work before it is done, and may then read or
    // reuse what that work drew or sampled.
    nv2a_backend().cpu->flush();
    s.last_semaphore = param;
    if (fence_exec_enabled() && s.semaphore_address == 0) s.semaphore_address = find_fence_semaphore();
    if (cfg.fence_log && rate_first(g_method.fence_log_rl, 40))
      log_line("[FENCE] semaphore release param=%08X sem_va=%08X", param, s.semaphore_address);
    // A release that was written ends here and never reaches raw. Without an address, or when the
    // write fails, it goes on below like an ordinary method.
    if (s.semaphore_address && guest_word_write(s.semaphore_address, param)) {
      progress_notify(nv2a_progress());  // a fence wait looks at its fence again
      return;
    }
  }
  if (!s.initialised) first_call_init(s);
  // Only subchannel 0 feeds raw; the same numbers on other subchannels belong to other objects and
  // would overwrite its registers.
  if (subchannel == 0) s.raw[(method >> 2) & 0x7FF] = param;
  if (cfg.verbose) {
    static const uint32_t verbose_methods[7] = {SET_SURFACE_CLIP_HORIZONTAL, SET_SURFACE_CLIP_VERTICAL,
                                                SET_SURFACE_FORMAT,          SET_SURFACE_PITCH,
                                                SET_SURFACE_COLOR_OFFSET,    SET_COLOR_CLEAR_VALUE,
                                                CLEAR_SURFACE};
    for (int i = 0; i < 7; ++i)
      if (method == verbose_methods[i] && g_method.verbose_counts[i]++ < 4)
        log_line("  [GPU] subch %u method 0x%04X param 0x%08X", subchannel, method, param);
  }
  // The trace leaves out vertex data and program words.
  if (cfg.trace_methods && frame_trace_active() && !(method >= ARRAY_ELEMENT16 && method < SET_VERTEX_DATA4F_M) &&
      !(method >= SET_TRANSFORM_PROGRAM && method < SET_TRANSFORM_CONSTANT + 128))
    log_line("[FTRACE]   m %u:%04X = %08X", subchannel, method, param);
  // Texture stage methods are taken out ahead of the method table. Their words are already in raw
  // at this point.
  if (subchannel == 0 && method >= SET_TEXTURE_OFFSET && method < TEXTURE_STAGES_END) {
    if (auto* probe = g_method.probes.texture_method) probe(method, param);
    texture_method(method, param);
    return;
  }
  // The semaphore-latch method of the object on subchannel 5 sets the latch register.
  if (subchannel == 5 && method == SUBCHANNEL5_SEMAPHORE_LATCH && pb_walk_dma_mode()) {
    nv2a_backend().cpu->flush();
    uint32_t v = param;
    if (s.semaphore_address == 0) {
      const uint32_t sem = find_fence_semaphore();
      uint32_t word = 0;
      // Replaces bits 2 to 6 of the word with the low five bits of the semaphore's current value:
      // param 0 and a semaphore of 0x23 give 3 << 2 = 0x0C. If no semaphore is found or it cannot
      // be read, param goes to the register as it came.
      if (sem && guest_word_read(sem, word)) v = (param & ~0x7Cu) | ((word & 0x1F) << 2);
    }
    nv2a_reg_write(NV2A_REG_SEMAPHORE_LATCH, v);
    return;
  }
  if (subchannel != 0) {
    record_unhandled(s, method, param);
    return;
  }
  if (!method_table(s, method, param)) record_unhandled(s, method, param);
}

// Accepts a span that lies wholly in the first 64 MB or in the 64 MB from 0x80000000. The end is
// computed in 64 bits, so an address near 4 GB cannot wrap round to a small one. Four bytes at
// 0x03FFFFFC pass; eight do not.
bool guest_span_ok(uint32_t address, uint32_t size) {
  const uint64_t end = uint64_t{address} + size;
  return end <= 0x04000000u || (address >= 0x80000000u && end <= 0x84000000u);
}

// Bytes read for one element, independent of the stride. Types 0 and 6 take one 4-byte word
// whatever the size; type 1 with size 3 takes 6 bytes.
uint32_t attribute_element_bytes(const VertexArray& a) {
  const uint32_t n = a.size < 4 ? a.size : 4;
  switch (a.type) {
    case 0: case 6: return 4;
    case 1: case 5: return 2 * n;
    case 4: return n;
    default: return 4 * n;
  }
}

// Reads one attribute of vertex v into out. On false, out is left untouched, so the caller has to
// supply its own value.
bool attribute_fetch(const VertexArray& a, uint32_t v, float out[4], float w_default) {
  if (a.size == 0 || a.stride == 0) return false;
  if (!attribute_type_known(a.type)) return false;
  // Sizes above 4 (the format field has four bits) read only the four components a vertex has.
  const uint32_t bytes = attribute_element_bytes(a);
  const Nv2aState& s = *g_state;
  const uint64_t addr = uint64_t{a.offset} + uint64_t{v} * a.stride;
  const uint8_t* e;
  if (s.inline_data) {
    // Here the address is a byte offset into inline_words. The first test wants the element's
    // first four bytes to be among the words received, the second keeps the whole element inside
    // the buffer. With 10 words received, offset 36 is the last that passes.
    if (addr + 4 > uint64_t{s.inline_count} * 4 || addr + bytes > uint64_t{NV2A_MAX_INLINE} * 4) return false;
    e = reinterpret_cast<const uint8_t*>(s.inline_words) + addr;
  } else {
    if (addr == 0 || addr > 0xFFFFFFFFu || !guest_span_ok(static_cast<uint32_t>(addr), bytes) ||
        !guest_mapped(static_cast<uint32_t>(addr), bytes))
      return false;
    e = g2h(static_cast<uint32_t>(addr));
  }
  attribute_decode(e, a.type, a.size, out, w_default);
  return true;
}

// Does the checks of attribute_fetch() once for a whole index range. On success host points at the
// element of first, not of vertex 0. If a check fails, the span goes back without host or range;
// none = 1 is kept for an array that supplies no data at all.
AttributeSpan attribute_span_prepare(const VertexArray& a, uint32_t first, uint32_t last) {
  AttributeSpan span = attribute_span_unprepared(a);
  if (a.size == 0 || a.stride == 0 || !attribute_type_known(a.type)) {
    span.none = 1;
    return span;
  }
  if (first > last) return span;
  const uint32_t bytes = attribute_element_bytes(a);
  const Nv2aState& s = *g_state;
  // Element addresses grow with the vertex index, and every test below is of the form "the
  // element lies inside one range", so the elements of first and last bound those between.
  const uint64_t lo = uint64_t{a.offset} + uint64_t{first} * a.stride;
  const uint64_t hi = uint64_t{a.offset} + uint64_t{last} * a.stride;
  if (s.inline_data) {
    if (hi + 4 > uint64_t{s.inline_count} * 4 || hi + bytes > uint64_t{NV2A_MAX_INLINE} * 4) return span;
    span.host = reinterpret_cast<const uint8_t*>(s.inline_words) + lo;
  } else {
    // From the first byte of the first element to the last byte of the last. Offset 0x1000, stride
    // 16, vertices 2 to 5 and 12-byte elements give lo 0x1020, hi 0x1050 and an extent of 60.
    const uint64_t extent = hi + bytes - lo;
    if (lo == 0 || hi > 0xFFFFFFFFu || extent > 0xFFFFFFFFu ||
        !guest_span_ok(static_cast<uint32_t>(lo), static_cast<uint32_t>(extent)) ||
        !guest_mapped(static_cast<uint32_t>(lo), static_cast<uint32_t>(extent)))
      return span;
    span.host = g2h(static_cast<uint32_t>(lo));
  }
  span.first = first;
  span.last = last;
  return span;
}

// Draws the collected indices. begin_or_end() calls it while primitive and index_count still
// describe the batch.
void nv2a_draw() {
  Nv2aState& s = *g_state;
  if (s.primitive == 0 || s.index_count == 0) {
    ++s.skipped_draws;
    return;
  }
  ++s.draw_count;
  swm5_pace_step();
  if (mcfg().verbose && s.draw_count % 200 == 0) log_line("  [GPU] draw #%u", s.draw_count);
  s.index_total += s.index_count;
  float p[4];
  // Statistics only: the position of the batch's first vertex widens the bounds, and a failed
  // fetch does not stop the draw. A position of all zeros is not counted. fmin and fmax pass over
  // a NaN, so one bad coordinate does not spoil the bounds.
  if (attribute_fetch(s.arrays[0], s.indices[0], p, 1.0f)) {
    bool coords = false;
    for (int i = 0; i < 3; ++i) coords |= p[i] != 0.0f || std::isnan(p[i]);
    if (coords) {
      ++s.draws_with_coords;
      s.first_x_min = std::fmin(s.first_x_min, p[0]);
      s.first_x_max = std::fmax(s.first_x_max, p[0]);
      s.first_y_min = std::fmin(s.first_y_min, p[1]);
      s.first_y_max = std::fmax(s.first_y_max, p[1]);
    }
  }
  cpu_draw_batch();
}
