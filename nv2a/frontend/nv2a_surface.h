// Surface geometry, device-address translation, the surface guard and CLEAR_SURFACE.
#pragma once
#include <cstdint>

#include "nv2a/nv2a_backend.h"

void update_surface_geometry();
uint32_t colour_bytes_per_pixel();
void update_swizzled_target();
uint32_t resolve_device_address(uint32_t offset);
// Host pointer of the colour target when the CPU may write it, else null.
uint8_t* bind_colour_target();
// CLEAR_SURFACE: hands a clear of a complete colour surface to the back end.
uint32_t clear_surface(uint32_t param);
// The pixels a clear covers, x1 and y1 exclusive: the clear rectangle when both its words are
// set, else the clip box. `clipped` limits the rectangle to the clip box as well.
struct ClearBox {
  uint32_t x0, y0, x1, y1;
};
ClearBox clear_box(bool clipped);

void fill_draw_target(DrawTarget& out);
void fill_render_state(RenderState& out);


void nv2a_surface_reset();
