// Pass set-ups and debug lines: the re-send before a 3-D pass, the 2-D overlay state after it,
// the return to 3-D defaults at the end of the frame, and the marker primitives.
#pragma once
#include <cstdint>

// Sends a fixed list of shadowed states again, without comparing, and forgets the light cache.
void render_state_resync();
void render_2d_begin();
void render_2d_end();
// A line {start, end}, a ray {origin, direction, length} and a box {minimum, maximum} as line
// lists in vertex stream 2; lines and rays are drawn opaque, boxes with the colour as given.
void draw_line_vertices(uint32_t start, uint32_t end, uint32_t colour);
void draw_ray_vertices(uint32_t ray, uint32_t start_colour, uint32_t end_colour);
void draw_box_vertices(uint32_t box, uint32_t colour);
