// Loading screen draw
// The loading screen's draw, once per rendered frame after the frame's 3-D part: the backdrop,
// the children, a heading by the entry's group, the two counter-rotating spinners (turning only
// while loading), the entry's text block for groups 0 to 4, the loading label while loading and
// the hub at the spinners' centre.

#include "game/control_pipelines/motion_stage_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_format.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t SHADOW = 0xFF000000u, TEXT_COLOUR = 0xFFC4CAD0u, WHITE = 0xFFFFFFFFu;
constexpr uint32_t HEADING_FORMAT_TEXT = 0x342, LOADING_LABEL_TEXT = 0x343, PAIR_HEADING_TEXT = 0x4a1;
constexpr int32_t LAST_NUMBERED_GROUP = 4, STRIP_ONLY_GROUP = 5, PAIR_GROUP = 7, FIRST_GROUP_WITHOUT_BLOCK = 5;
constexpr float HEADING_SIZE = 20.0f;
constexpr int32_t BLOCK_TOP = 82, BLOCK_WIDTH = 496, BLOCK_TEXT_SIZE = 16, BLOCK_GAP = 16, BLOCK_INSET = 4;
constexpr int32_t SUBTITLE_HEIGHT = 250, TITLE_HEIGHT = 95, TITLE_INDENT = 94, HINT_HEIGHT = 20, HINT_INDENT = 56;
constexpr uint32_t WRAP_BYTES = 1024;

float f(uint32_t addr) { return guest_read<float>(addr); }
float as_float(F87 v) { return static_cast<float>(v); }

}  // namespace

void screen_heading_copy(uint32_t buffer, uint32_t text) {
  guest_write<uint8_t>(buffer, 0);
  if (text)
    guest_strncpy(buffer, text, HEADING_LINE_BYTES - 1);
  guest_write<uint8_t>(buffer + HEADING_LINE_BYTES - 1, 0);
}

void screen_heading_line(uint32_t buffer, F87 xc, F87 k, F87 d, F87 shadow_y, F87 text_y) {
  text_set_param(HEADING_SIZE);
  F87 w = text_width(buffer);
  text_draw_at(as_float(xc - k * w + d), as_float(shadow_y), SHADOW, buffer);
  w = text_width(buffer);
  text_draw_at(as_float(xc - k * w), as_float(text_y), TEXT_COLOUR, buffer);
}

void screen_heading_strip(uint32_t sprite, F87 xc, F87 s, F87 shadow_y, F87 y) {
  sprite_set_color(sprite, SHADOW);
  sprite_draw(sprite, as_float(xc + s), as_float(shadow_y));
  sprite_set_color(sprite, WHITE);
  sprite_draw(sprite, as_float(xc), as_float(y));
}

int32_t screen13_box_text(uint32_t text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t size,
                          int32_t indent) {
  if (!text) return y;
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return y;
  set_rect(rect, x, y, x + width, y + height);
  text_set_param(static_cast<float>(size));
  text_print_wrapped(rect, TEXT_COLOUR, text, 0, static_cast<float>(indent));
  char wrapped[WRAP_BYTES];
  const int32_t lines = text_wrap(reinterpret_cast<const char*>(g2h(text)), static_cast<float>(width),
                                  static_cast<float>(indent), wrapped);
  return y + size * lines;
}

void screen13_draw(uint32_t handle, uint32_t body) {
  const Rect e = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  const F87 k(K_FLOAT_HALF()), w(static_cast<float>(e.right - e.left));
  const F87 xc = F87(static_cast<float>(e.left)) + k * w, t(static_cast<float>(e.top));
  const F87 s(K_FLOAT_ONE()), d(K_LERP_CORR_B());
  const F87 xb = xc - F87(f(LOADING_BLOCK_SHIFT_ADDR)), ys = t + F87(f(K_OVERLAY_DROP_ADDR));

  sprite_draw(LOADING_BACKDROP_ADDR, 0.0f, 0.0f);
  screen_draw_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  GuestStackFrame frame;
  const uint32_t line = frame.alloc(HEADING_LINE_BYTES, 4), args = frame.alloc(4, 4);
  if (!line || !args) return;
  const uint32_t strip_sprite = body + offsetof(LoadingScreenBody, title_strip);
  const int32_t g = guest_ref<LoadingScreenBody>(body).load_entry_group;
  if (g <= LAST_NUMBERED_GROUP) {
    guest_write<int32_t>(args, g + 1);
    guest_write<uint8_t>(line, 0);
    if (const uint32_t format = ui_text(HEADING_FORMAT_TEXT))
      crt_format_bounded(line, HEADING_LINE_BYTES, format, args);
    screen_heading_line(line, xc, k, d, t + F87(f(HEADING_SHADOW_Y_ADDR)), t + F87(f(HEADING_TEXT_Y_ADDR)));
    screen_heading_strip(strip_sprite, xc, s, t + F87(f(STRIP_SHADOW_Y_ADDR)), t + F87(f(STRIP_Y_ADDR)));
  } else if (g == PAIR_GROUP || g == STRIP_ONLY_GROUP) {
    if (g == PAIR_GROUP) {
      screen_heading_copy(line, current_table_entry(PAIR_HEADING_TEXT));
      screen_heading_line(line, xc, k, d, t + F87(f(PAIR_HEADING_SHADOW_Y_ADDR)), t + F87(f(PAIR_HEADING_TEXT_Y_ADDR)));
    }
    screen_heading_strip(strip_sprite, xc, s, t + F87(f(LONE_STRIP_SHADOW_Y_ADDR)), t + F87(K_HALF_TURN()));
  }

  const bool loading = guest_read<uint32_t>(LOADING_DONE_ADDR) == 0;
  LoadingScreenBody& b = guest_ref<LoadingScreenBody>(body);
  if (loading) b.spin_angle_a = as_float(F87(b.spin_angle_a) + F87(f(LOADING_SPIN_STEP_ADDR)));
  sprite_draw_rotated(LOADING_SPRITE_SPIN_A_ADDR, as_float(xc), as_float(ys), b.spin_angle_a);
  if (loading) b.spin_angle_b = as_float(F87(b.spin_angle_b) - F87(f(AIM_SCATTER_FACTOR_ADDR)));
  sprite_draw_rotated(LOADING_SPRITE_SPIN_B_ADDR, as_float(xc), as_float(ys), b.spin_angle_b);

  if (g < FIRST_GROUP_WITHOUT_BLOCK) {
    const LoadingScreenBody texts = guest_ref<LoadingScreenBody>(body);
    const int32_t xt = static_cast<int32_t>(crt_truncate((xb + F87(f(LIST_MENU_STRIP_INSET_ADDR))).v));
    const F87 xr = xb + F87(f(LOADING_BLOCK_X_ADDR));
    // Without a second line the block starts on the row the second line would have taken.
    int32_t y = static_cast<int32_t>(crt_truncate(t.v)) + BLOCK_TOP;
    if (texts.subtitle_text)
      y = screen13_box_text(texts.subtitle_text, xt, y, BLOCK_WIDTH, SUBTITLE_HEIGHT, BLOCK_TEXT_SIZE, 0);
    y += BLOCK_GAP;
    sprite_draw(LOADING_SPRITE_BAR_ADDR, as_float(xr), as_float(F87(static_cast<float>(y)) + F87(f(LOADING_BAR_Y_ADDR))));
    if (texts.title_text) {
      y += BLOCK_INSET;
      y = screen13_box_text(texts.title_text, xt, y, BLOCK_WIDTH, TITLE_HEIGHT, BLOCK_TEXT_SIZE, TITLE_INDENT);
    }
    y += BLOCK_GAP;
    sprite_draw(LOADING_SPRITE_SMALL_ADDR, as_float(xr - F87(f(STRIP_SHADOW_Y_ADDR))), static_cast<float>(y));
    if (texts.hint_text) {
      y += BLOCK_INSET;
      screen13_box_text(texts.hint_text, xt, y, BLOCK_WIDTH, HINT_HEIGHT, BLOCK_TEXT_SIZE, HINT_INDENT);
    }
  }

  if (loading) {
    screen_heading_copy(line, ui_text(LOADING_LABEL_TEXT));
    text_set_param(HEADING_SIZE);
    const F87 h = text_get_size(), lw = text_width(line);
    text_draw_at(as_float(xc - k * lw + d), as_float(ys - k * h + d), SHADOW, line);
    text_draw_at(as_float(xc - k * lw), as_float(ys - k * h), TEXT_COLOUR, line);
  }
  sprite_draw(LOADING_SPRITE_HUB_ADDR, as_float(xc), as_float(ys));
}
