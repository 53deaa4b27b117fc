// Screen text: the global text state, the font table, width measurement, drawing at a point,
// centred and shadowed drawing, text wrapped into a rectangle, and the glyph quads written
// straight into the push buffer (a begin/end pair around an inline array of four pre-transformed
// vertices per character, at most 64 characters a block).
#include "game/render_front_end/text.h"

#include <algorithm>
#include <cstring>

#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/scratch_string.h"
#include "game/system_library/file_io.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {

// Measures, wraps and draws text with one shared state: current font, size, width factor, shadow
// and a table of font handles. Wrapped text is split into lines, each line is aligned and
// optionally shadowed, and the resulting position goes to the glyph writer, which emits blocks of
// quads into the push buffer. Measuring and drawing use the same character widths, which is what
// keeps centring and wrapping in line with the picture. text_init and text_shutdown count users,
// so the fonts stay until the last user leaves.
constexpr uint32_t GLYPH_BATCH = 64;
constexpr uint32_t GLYPH_WORDS = 28;  // four vertices of seven words
constexpr uint32_t QUADS = 8, VERTEX_BYTES = 28;
constexpr uint32_t PRETRANSFORMED_FORMAT = 0x144;
constexpr uint32_t WRAP_BYTES = 1024;

// The character tables of the game's font: the glyph's width in texels of its 16-texel cell and
// where it starts inside the cell. Narrow punctuation, wide capitals, and a space two thirds of a
// capital's width: between two capitals (whose ink leaves a texel free at each side of its cell)
// a word gap of 10 texels, 7.5 pixels at size 12, stands clearly apart from the letters' gap of 2.
struct CharTables {
  int8_t advance[256];
  int8_t offset[256];
};
constexpr int8_t SPACE_ADVANCE = 8;
constexpr CharTables make_tables() {
  CharTables t{};
  for (int c = 0; c < 256; ++c) {
    int8_t w = 10;
    if (c == ' ') w = SPACE_ADVANCE;
    else if (c == '.' || c == ',' || c == '\'' || c == '!' || c == 'i' || c == 'l' || c == '|') w = 5;
    else if (c >= 'A' && c <= 'Z') w = 12;
    else if (c == 'm' || c == 'w' || c == 'M' || c == 'W') w = 14;
    t.advance[c] = w;
    // Centres the glyph in its 16-texel cell: a width of 12 starts at texel 2, a space of 8 at 4,
    // and a width of 5 at 5 because the half is cut off.
    t.offset[c] = static_cast<int8_t>((16 - w) / 2);
  }
  return t;
}
constexpr CharTables CHAR_TABLES = make_tables();

constexpr char FONT_NAME[] = "font";
// Font files lie at the root of the game's drive.
constexpr char FONT_PATH_FORMAT[] = "%c:\\%s";
constexpr uint32_t FONT_DRIVE = 'D';
constexpr uint32_t OPEN_EXISTING = 3, ATTRIBUTE_NORMAL = 0x80, INVALID_HANDLE = 0xFFFFFFFFu;

const char* host_string(uint32_t text) { return text ? reinterpret_cast<const char*>(g2h(text)) : nullptr; }

// Counts at most n characters and stops at the terminator, so a huge n means the whole string. The
// slot marked proportional adds up table widths; for other slots each character takes size *
// width_factor. These rules must match the advance in push_glyph_block, or aligned text would sit
// off its measured place.
float measure(const char* s, uint32_t n) {
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(n, std::strlen(s)));
  const TextState& t = render_front_end_state().text;
  if (t.current_font != t.proportional_font) return static_cast<float>(count) * t.size * t.width_factor;
  float width = static_cast<float>(TEXT_ZERO_BOUND);
  for (uint32_t i = 0; i < count; ++i) {
    const float term = static_cast<float>(GLYPH_CELL * t.size * t.width_factor *
                                          CHAR_TABLES.advance[static_cast<uint8_t>(s[i])]);
    width = width + term;
  }
  return width;
}

// Draws with the current font, size and width factor.
void draw_current(float x, float y, uint32_t colour, uint32_t text) {
  // The modulo keeps the index inside the font table, since text_set_font stores its slot
  // unchecked.
  const TextState& t = render_front_end_state().text;
  text_draw_glyph_quads(x, y, colour, text, t.font_table[t.current_font % FONT_SLOTS], t.size, t.width_factor,
                        t.current_font == t.proportional_font ? 1u : 0u);
}

// Writes one block of n glyphs (advancing x); the block's word count, 0 when the push buffer has
// no room.
uint32_t push_glyph_block(uint32_t n_glyphs, float& x, float y, uint32_t colour, const uint8_t* s, float size,
                          float width_factor, bool proportional) {
  uint32_t at = push_begin(4 * n_glyphs, VERTEX_BYTES, QUADS);
  if (!at) return 0;
  for (uint32_t i = 0; i < n_glyphs; ++i) {
    const uint8_t c = s[i];
    // The low four bits select the column of the font texture and the high four the row: 'A' is
    // 0x41, column 1 and row 4.
    const double col = c & 15;
    // The two modes differ for codes from 0x80 up: 0xE1 gives row 14 when proportional and row -2
    // otherwise, exactly 16 rows apart.
    const float v_top = static_cast<float>(GLYPH_CELL * (proportional ? (c >> 4) : (static_cast<int8_t>(c) >> 4)));
    const float v_bottom = static_cast<float>(v_top + GLYPH_CELL);
    if (proportional) {
      const int advance = CHAR_TABLES.advance[c];
      // Only the inked part of the cell is mapped. For 'A', with offset 2 and width 12, that is
      // texels 18 to 30 of the row.
      const float u_left = static_cast<float>(GLYPH_TEXEL * (16.0 * col + CHAR_TABLES.offset[c]));
      const float u_right = static_cast<float>(u_left + GLYPH_TEXEL * advance);
      const float w = static_cast<float>(GLYPH_CELL * width_factor * size * advance);
      const float right = x + w;
      at = put_screen_vertex(at, x, y, colour, u_left, v_top);
      at = put_screen_vertex(at, right, y, colour, u_right, v_top);
      at = put_screen_vertex(at, right, y + size, colour, u_right, v_bottom);
      at = put_screen_vertex(at, x, y + size, colour, u_left, v_bottom);
      x = right;
    } else {
      const double u_left = GLYPH_CELL * col;
      // The inset trims the left edge only; the right edge is the end of the cell.
      const float u_in = static_cast<float>(u_left + GLYPH_INSET), u_out = static_cast<float>(u_left + GLYPH_CELL);
      at = put_screen_vertex(at, x, y, colour, u_in, v_top);
      at = put_screen_vertex(at, x + size, y, colour, u_out, v_top);
      at = put_screen_vertex(at, x + size, y + size, colour, u_out, v_bottom);
      at = put_screen_vertex(at, x, y + size, colour, u_in, v_bottom);
      // The quad is always size wide while the pen moves by size * width_factor, so a factor below
      // 1 makes neighbouring cells overlap.
      x = x + size * width_factor;
    }
  }
  push_end(at);
  return GLYPH_WORDS * n_glyphs + 5;
}

}  // namespace

void text_draw_glyph_quads(float x, float y, uint32_t colour, uint32_t text, uint32_t font, float size,
                           float width_factor, uint32_t proportional) {
  // Font handles above 0xFFFFFF are refused along with 0, before any render state is touched.
  if (!text || !font || font > 0xFFFFFFu) return;
  const uint32_t record = resource_record(font);
  if (!record) return;
  render_state_set_texture_stage(record, 0);
  set_vertex_shader_cached(PRETRANSFORMED_FORMAT);
  const uint8_t* s = g2h(text);
  size_t remaining = std::strlen(reinterpret_cast<const char*>(s));
  // A string of 150 characters goes out as blocks of 64, 64 and 22. If a block finds no room, the
  // blocks before it remain drawn.
  while (remaining) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(remaining, GLYPH_BATCH));
    if (!push_glyph_block(n, x, y, colour, s, size, width_factor, proportional != 0)) {
      log_line("[RENDER] no push-buffer room for %u glyphs; the rest of the text is not drawn", n);
      return;
    }
    s += n;
    remaining -= n;
  }
}

void text_init() {
  TextState& t = render_front_end_state().text;
  // Only the first user loads the font; later calls just raise the count.
  if (++t.users > 1) return;
  for (uint32_t i = 0; i < FONT_SLOTS; ++i) {
    // Occupied slots are kept and the font goes into the first free one, which becomes both the
    // current and the proportional slot. If none is free, slot 0 is selected and nothing is
    // loaded.
    if (t.font_table[i]) continue;
    GuestStackFrame frame;
    const uint32_t name = frame.alloc(sizeof FONT_NAME);
    std::memcpy(g2h(name), FONT_NAME, sizeof FONT_NAME);
    t.font_table[i] = find_or_load_resource(1, name);
    t.proportional_font = t.current_font = i;
    return;
  }
  t.proportional_font = t.current_font = 0;
}

void text_shutdown() {
  TextState& t = render_front_end_state().text;
  // Must pair with text_init. The last user releases every handle in the table, including those
  // placed by text_set_font_slot.
  if (--t.users != 0) return;
  for (uint32_t& f : t.font_table) {
    if (f) release_resource(f);
    f = 0;
  }
}

uint32_t font_file_exists(uint32_t name) {
  if (!name) return 0;
  GuestStackFrame frame;
  const uint32_t format = frame.alloc(sizeof FONT_PATH_FORMAT);
  std::memcpy(g2h(format), FONT_PATH_FORMAT, sizeof FONT_PATH_FORMAT);
  // For the name "font" this gives D:\font.
  const uint32_t path = format_scratch_string(format, {FONT_DRIVE, name});
  const uint32_t file = sysapi_open_file(path, 0, 0, 0, OPEN_EXISTING, ATTRIBUTE_NORMAL, 0);
  // Both values count as failure; any other handle proves that the file exists and is closed again
  // at once.
  if (file == INVALID_HANDLE || file == 0) return 0;
  sysapi_close_handle(file);
  return 1;
}

// Hands back the previous size so that a caller can restore it. TEXT_SIZE_SENTINEL selects the
// default size instead of being stored.
F87 text_set_param(float size) {
  const float previous = render_front_end_state().text.size;
  render_front_end_state().text.size = size == TEXT_SIZE_SENTINEL ? TEXT_DEFAULT_SIZE : size;
  return F87(previous);
}
F87 text_get_size() { return F87(render_front_end_state().text.size); }
uint32_t text_set_font(uint32_t slot) {
  const uint32_t previous = render_front_end_state().text.current_font;
  render_front_end_state().text.current_font = slot;
  return previous;
}
F87 text_set_width_factor(float factor) {
  const float previous = render_front_end_state().text.width_factor;
  render_front_end_state().text.width_factor = factor;
  return F87(previous);
}
void text_set_shadow(uint32_t colour) { render_front_end_state().text.shadow_colour = colour; }
void text_set_shadow_offset(float dx, float dy) {
  render_front_end_state().text.shadow_dx = dx;
  render_front_end_state().text.shadow_dy = dy;
}

// The null test is needed here because measure takes the string's length without one.
F87 text_width_n(uint32_t text, uint32_t n) { return text ? F87(measure(host_string(text), n)) : F87(0.0f); }
F87 text_width(uint32_t text) { return text_width_n(text, 0xFFFFFFFFu); }

void text_draw_at(float x, float y, uint32_t colour, uint32_t text) { draw_current(x, y, colour, text); }

void text_print_aligned(float x, float y, uint32_t colour, uint32_t text, uint32_t flags) {
  if (!text) return;
  const uint8_t f = static_cast<uint8_t>(flags);
  // Alignment changes x and y before the shadow is placed, so shadow and text move together.
  if (f & 1) x = static_cast<float>(x - CENTRE_FACTOR * text_width(text).to_float());
  if (f & 2) y = static_cast<float>(y - CENTRE_FACTOR * render_front_end_state().text.size);
  // The shadow is pushed first, so that the text lands on top of it.
  if (f & 4)
    draw_current(x + render_front_end_state().text.shadow_dx, y + render_front_end_state().text.shadow_dy,
                 render_front_end_state().text.shadow_colour, text);
  draw_current(x, y, colour, text);
}

// Copies s into out, which must hold WRAP_BYTES, putting line feeds where lines overflow, and
// returns the number of lines. The margin narrows the first line only: with 100 available and a
// margin of 20, line one breaks beyond 80 and later ones beyond 100.
int32_t text_wrap(const char* s, float available, float margin, char* out) {
  // Zeroing is more than tidiness: the unfinished line is measured as a string after each
  // character, and the zeros terminate it.
  std::memset(out, 0, WRAP_BYTES);
  uint32_t end = 0, line_start = 0;
  int32_t last_space = -1, lines = 1;
  for (; *s; ++s) {
    const char ch = *s;
    // Room for this character, a line feed after it and the terminating zero.
    if (end + 3 > WRAP_BYTES) {
      if (rate_first(render_front_end_state().logs.wrap_overflow, 4))
        log_line("[RENDER] wrapped text longer than %u bytes; the rest is not drawn", WRAP_BYTES);
      break;
    }
    // Remembers the position in out, not in s; the two differ once a carriage return is dropped or
    // a line feed inserted.
    if (ch == ' ') last_space = static_cast<int32_t>(end);
    if (ch != '\r') out[end++] = ch;
    const float width = measure(out + line_start, WRAP_BYTES);
    if (available - margin < width || ch == '\n') {
      // The last space turns into the line feed, so no byte is added: if "AB CD" overflows at the
      // D, out becomes "AB\nCD". Without a space the feed goes after the character that did not
      // fit, which stays on the old line.
      if (last_space >= 0 && ch != '\n') {
        out[last_space] = '\n';
        line_start = static_cast<uint32_t>(last_space);
      } else {
        if (ch != '\n') out[end++] = '\n';
        line_start = end;
      }
      ++lines;
      margin = 0.0f;
      // Spaces before the break belong to a finished line and must not be used again.
      last_space = -1;
    }
  }
  return lines;
}

void text_print_wrapped(uint32_t rect, uint32_t colour, uint32_t text, uint32_t flags, float indent) {
  if (!text) return;
  char wrapped[WRAP_BYTES];
  const int32_t left = guest_read<int32_t>(rect), top = guest_read<int32_t>(rect + 4);
  const int32_t right = guest_read<int32_t>(rect + 8), bottom = guest_read<int32_t>(rect + 12);
  const int32_t lines = text_wrap(host_string(text), static_cast<float>(right - left), indent, wrapped);
  const uint8_t f = static_cast<uint8_t>(flags);
  const float x = static_cast<float>((f & 1) ? ((right - left) >> 1) + left : left);
  float y = static_cast<float>(top);
  if (f & 2) {
    const int32_t mid = ((bottom - top) >> 1) + top;
    // Moves the first line up by one CENTRE_FACTOR * size for each further line. The line's own
    // half height is left out because text_print_aligned subtracts it under the same flag.
    y = static_cast<float>(mid - CENTRE_FACTOR * render_front_end_state().text.size * (lines - 1));
  }
  GuestStackFrame frame;
  // The draw calls take guest addresses, so each line is copied out of the host buffer before it
  // is printed.
  const uint32_t guest_line = frame.alloc(WRAP_BYTES);
  const char* p = wrapped;
  for (int32_t i = 0; i < lines; ++i) {
    size_t n = 0;
    while (p[n] && p[n] != '\n') ++n;
    std::memcpy(g2h(guest_line), p, n);
    guest_write<uint8_t>(guest_line + static_cast<uint32_t>(n), 0);
    p += n;
    // Skipping the feed lets two feeds in a row give an empty line, which still moves y down.
    if (*p == '\n') ++p;
    // The indent applies to the first line only, matching the margin text_wrap used for it.
    text_print_aligned(i == 0 ? x + indent : x, y, colour, guest_line, flags);
    y += render_front_end_state().text.size;
  }
}

uint32_t text_font_slot(uint32_t slot) { return render_front_end_state().text.font_table[slot % FONT_SLOTS]; }
// No reference is added, yet text_shutdown releases the handle, so the caller's reference passes
// to the table. The handle being replaced is not released. The slot becomes the proportional one,
// but the current font stays as it was.
void text_set_font_slot(uint32_t slot, uint32_t handle) {
  render_front_end_state().text.font_table[slot % FONT_SLOTS] = handle;
  render_front_end_state().text.proportional_font = slot % FONT_SLOTS;
}
int32_t text_user_count() { return render_front_end_state().text.users; }
// Also sets the user count back to its initial value and forgets the font handles without
// releasing them.
void text_state_reset() {
  render_front_end_state().text = TextState{};
  render_front_end_state().logs.wrap_overflow.reset();
}
