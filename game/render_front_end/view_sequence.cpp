// The steps of a view's frame sequence around its render lists (viewport and clear, applying the
// view to the device, the 3-D pass, the overlay pass, present), the marker lines, rays and boxes
// of the 3-D scene, the plain black frames between the game's phases and the package pin.
#include <cstring>
#include <vector>

#include "game/render_front_end/ui_text_table.h"
#include "game/system_library/game_clock.h"
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_passes.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/view_constants.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"

namespace {
uint32_t viewport_of(uint32_t view) { return view + static_cast<uint32_t>(offsetof(RenderView, viewport)); }
}  // namespace

void render_view_set_viewport_clear(uint32_t view, uint32_t colour_flag, uint32_t colour, uint32_t depth_flag,
                                    float depth) {
  display_set_viewport(viewport_of(view));
  display_clear(viewport_of(view), colour_flag, colour, depth_flag, depth);
}

void render_view_apply(uint32_t view) {
  render_view_at(view).time_stamp = static_cast<uint32_t>(game_clock_ms());
  display_set_viewport(viewport_of(view));
  set_projection_transform(view + static_cast<uint32_t>(offsetof(RenderView, projection)));
  set_view_transform(view + static_cast<uint32_t>(offsetof(RenderView, view)));
}

void render_view_begin_draw(uint32_t view) {
  render_view_at(view).time_stamp = static_cast<uint32_t>(game_clock_ms());
  render_view_apply(view);
  render_state_resync();
}

void render_view_end_draw(uint32_t) {
  bind_draw_resource(0, 0);
  bind_texture_stages(0, 0, 0);
  render_2d_begin();
}

void render_view_finish(uint32_t) { render_2d_end(); }

void render_view_noop(uint32_t) {}

void render_view_present_viewport(uint32_t) { display_present(); }

// ---------------------------------------------------------------- lines, rays and boxes
namespace {
// World coordinates unless both a rotation and a position are given.
void place_shape(uint32_t rotation, uint32_t position) {
  if (rotation && position) set_world_transform_frame(rotation, position);
  else set_world_transform(0);
}
}  // namespace

void draw_line_3d(uint32_t, uint32_t start, uint32_t end, uint32_t colour, uint32_t rotation, uint32_t position) {
  place_shape(rotation, position);
  draw_line_vertices(start, end, colour);
}

void draw_ray_3d(uint32_t, uint32_t ray, uint32_t start_colour, uint32_t end_colour, uint32_t rotation,
                 uint32_t position) {
  place_shape(rotation, position);
  draw_ray_vertices(ray, start_colour, end_colour);
}

void draw_box_3d(uint32_t, uint32_t box, uint32_t colour, uint32_t rotation, uint32_t position) {
  place_shape(rotation, position);
  draw_box_vertices(box, colour);
}

// ---------------------------------------------------------------- plain frames and the package pin
void view_begin_frame_2d(uint32_t show_overlay) {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(16);
  bind_draw_resource(0, 0);
  screen_rect_full(r);
  for (int i = 0; i < 2; ++i) {
    display_clear(r, 1, 0xFF000000u, 1, 1.0f);
    if (show_overlay) {
      render_state_resync();
      render_2d_begin();
      frame_2d_overlay_draw();
      render_2d_end();
    }
    display_present();
  }
}

namespace {
constexpr uint32_t SPRITE_RECORD_BYTES = 60;
constexpr uint32_t CAPTION_BYTES = 64;
constexpr uint32_t OVERLAY_TEXTURE_TYPE = 1;
constexpr uint32_t OVERLAY_CAPTION_ENTRY = 835;
constexpr uint32_t SHADOW_COLOUR = 0xFF000000u, CAPTION_COLOUR = 0xFFC4CAD0u;

// One sprite cut from the overlay texture and centred on its own origin. The record starts
// empty: setting its texture releases whatever handle it held.
void overlay_sprite(uint32_t sprite, uint32_t texture, uint32_t rect, int32_t a, int32_t b) {
  std::memset(g2h(sprite), 0, SPRITE_RECORD_BYTES);
  set_rect(rect, a, a, b, b);
  sprite_set_texture_rect(sprite, texture, rect, 0, 0);
  sprite_center_origin(sprite);
}
}  // namespace

void frame_2d_overlay_draw() {
  GuestStackFrame frame;
  const uint32_t a = frame.alloc(SPRITE_RECORD_BYTES), b = frame.alloc(SPRITE_RECORD_BYTES);
  const uint32_t rect = frame.alloc(16), caption = frame.alloc(CAPTION_BYTES);
  const int32_t* area = reinterpret_cast<const int32_t*>(g2h(SCREEN_SAFE_RECT_ADDR));
  const F87 half = F87(K_FLOAT_HALF());
  const F87 cx = half * F87(area[2] - area[0]) + F87(area[0]);
  const F87 cy = F87(area[1]) + F87(guest_read<float>(K_OVERLAY_DROP_ADDR));
  // One reference for both sprites: the texture stays loaded while the overlay is drawn, and the
  // reference is returned afterwards, so that repeated overlays do not pile up references.
  const uint32_t texture = find_or_load_resource(OVERLAY_TEXTURE_TYPE, OVERLAY_TEXTURE_NAME_ADDR);
  overlay_sprite(a, texture, rect, 0, 77);
  overlay_sprite(b, texture, rect, 70, 128);
  sprite_draw(a, cx.to_float(), cy.to_float());
  sprite_draw(b, cx.to_float(), cy.to_float());
  const uint32_t text = table_resource_entry(text_table_handle(), OVERLAY_CAPTION_ENTRY);
  if (text) {
    // Through a local copy: the two guest strings may overlap.
    char copy[CAPTION_BYTES - 1] = {};
    const char* source = reinterpret_cast<const char*>(g2h(text));
    for (size_t i = 0; i < sizeof copy && source[i]; ++i) copy[i] = source[i];
    std::memcpy(g2h(caption), copy, sizeof copy);
  }
  text_set_param(20.0f);
  const F87 s = text_get_size();
  const F87 shadow = F87(K_LERP_CORR_B());
  const F87 y = cy - half * s;
  const F87 w = text_width(caption);
  const F87 x = cx - half * w;
  text_draw_at((shadow + x).to_float(), (shadow + y).to_float(), SHADOW_COLOUR, caption);
  text_draw_at(x.to_float(), y.to_float(), CAPTION_COLOUR, caption);
  // Each sprite holds a reference of its own on the texture.
  release_and_clear_handle(a);
  release_and_clear_handle(b);
  if (texture) release_resource(texture);
}

void set_level_package(uint32_t pin) {
  uint32_t& word = guest_ref<uint32_t>(PACKAGE_PIN_ADDR);
  std::vector<uint32_t>& pinned = render_globals().pinned_packages;
  if (pin) {
    // The pin takes one reference on each package loaded now and remembers which: a second pin
    // while one is held takes none, and the unpin returns exactly those references (a package
    // loaded while the pin is held never lost one).
    if (word == 0) {
      pinned.clear();
      if (const uint32_t entry = resource_type_entry(PACKAGE_RESOURCE_TYPE)) {
        const ResourceTypeEntry& e = guest_ref<ResourceTypeEntry>(entry);
        for (int32_t i = 0; i < e.capacity; ++i)
          if (guest_ref<ResourceSlot>(e.slots + sizeof(ResourceSlot) * static_cast<uint32_t>(i)).ref_count > 0)
            pinned.push_back((PACKAGE_RESOURCE_TYPE << 16) | static_cast<uint32_t>(i));
      }
      for (const uint32_t handle : pinned) add_ref_resource(handle);
    }
    word = pin;
    return;
  }
  if (word != 0)
    for (const uint32_t handle : pinned) release_resource(handle);
  pinned.clear();
  word = 0;
}
