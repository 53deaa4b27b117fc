// Screen text and its glyph quads. Floats come back in the x87 result register (F87).
#pragma once
#include <cstdint>

#include "runtime/x87.h"

void text_init();
void text_shutdown();
// 1 when the named file opens on the game's drive (it is closed again at once), else 0.
uint32_t font_file_exists(uint32_t name);
F87 text_set_param(float size);  // the size before the call; the sentinel restores 16
F87 text_get_size();
uint32_t text_set_font(uint32_t slot);
F87 text_set_width_factor(float factor);
void text_set_shadow(uint32_t colour);
void text_set_shadow_offset(float dx, float dy);
F87 text_width_n(uint32_t text, uint32_t n);
F87 text_width(uint32_t text);
void text_draw_at(float x, float y, uint32_t colour, uint32_t text);
// flags: 1 centre horizontally, 2 centre vertically, 4 drop shadow first.
void text_print_aligned(float x, float y, uint32_t colour, uint32_t text, uint32_t flags);
// Wraps into the rectangle {left, top, right, bottom}; the indent narrows and shifts the first
// line. Text whose wrapped form does not fit the 1024-byte wrap buffer is cut there (one log line).
void text_print_wrapped(uint32_t rect, uint32_t colour, uint32_t text, uint32_t flags, float indent);
// Wraps `s` for a width of `available` (the first line `margin` narrower) into the 1024 bytes at
// `out`, line feeds between the lines; the line count.
int32_t text_wrap(const char* s, float available, float margin, char* out);
// Draws the string as glyph quads in blocks of at most 64 characters (28n + 5 words each).
void text_draw_glyph_quads(float x, float y, uint32_t colour, uint32_t text, uint32_t font, float size,
                           float width_factor, uint32_t proportional);

// Test and start-up access to the font table and the user count.
uint32_t text_font_slot(uint32_t slot);
void text_set_font_slot(uint32_t slot, uint32_t handle);  // also makes it the proportional slot
int32_t text_user_count();
void text_state_reset();
