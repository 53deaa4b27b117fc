// Volume screen drawing
// After the screen's labels, each row's bar: 14 slot frames, the fills up to the row's edit step
// (the slot of the step itself with a second, brighter layer under it), and the minus and plus
// markers. The selected row is drawn brighter; the bars and markers are placed by twice the
// screen's left edge.
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "runtime/x87.h"

namespace {

uint32_t bar_colour(const VolumeBarStyle& s, int32_t alpha) {
  return (static_cast<uint32_t>(alpha) & 0xFF) << 24 | (static_cast<uint32_t>(s.red) & 0xFF) << 16 |
         (static_cast<uint32_t>(s.green) & 0xFF) << 8 | (static_cast<uint32_t>(s.blue) & 0xFF);
}

float slot_x(int32_t left, float w, int32_t i) {
  return (F87(static_cast<float>(2 * left + 194 + 5 * i)) + F87(w) * F87(i)).to_float();
}

void draw_row(int32_t left, int32_t y, int32_t step, bool selected) {
  const VolumeBarStyle style = guest_read<VolumeBarStyle>(VOLUME_BAR_STYLE_ADDR);
  const float w = guest_ref<SpriteRecord>(VOLUME_FRAME_SPRITE_ADDR).width;
  for (int32_t i = 0; i < VOLUME_STEPS; ++i) sprite_draw(VOLUME_FRAME_SPRITE_ADDR, slot_x(left, w, i), static_cast<float>(y));
  // A step above the bar (brought back from a save) fills the bar and no more.
  const int32_t fills = step > VOLUME_STEPS ? VOLUME_STEPS : step;
  if (fills >= 1) {
    sprite_set_color(VOLUME_FILL_SPRITE_ADDR, bar_colour(style, selected ? style.emphasis_alpha : style.normal_alpha));
    sprite_draw(VOLUME_FILL_SPRITE_ADDR, slot_x(left, w, fills - 1), static_cast<float>(y));
    sprite_set_color(VOLUME_FILL_SPRITE_ADDR, bar_colour(style, selected ? style.normal_alpha : style.dim_alpha));
    for (int32_t i = 0; i < fills; ++i) sprite_draw(VOLUME_FILL_SPRITE_ADDR, slot_x(left, w, i), static_cast<float>(y));
  }
  const float marker_x = static_cast<float>(2 * left + 165);
  sprite_set_color(VOLUME_MINUS_SPRITE_ADDR, bar_colour(style, style.normal_alpha));
  sprite_draw(VOLUME_MINUS_SPRITE_ADDR, marker_x, static_cast<float>(y + 13));
  const F87 a = guest_read<float>(VOLUME_PLUS_FACTOR_ADDR), b = guest_read<float>(VOLUME_PLUS_OFFSET_ADDR);
  sprite_set_color(VOLUME_PLUS_SPRITE_ADDR, bar_colour(style, style.normal_alpha));
  sprite_draw(VOLUME_PLUS_SPRITE_ADDR, (F87(marker_x) + a * F87(w) + b).to_float(), static_cast<float>(y + 4));
}

}  // namespace

void volume_screen_draw(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  screen_draw_elements(handle);  // drawing makes no objects: the body stays where it is
  const VolumeScreen v = guest_read<VolumeScreen>(body);
  draw_row(v.head.rect.left, v.head.rect.top + 60, music_level_edit(), v.selected_row == 0);
  draw_row(v.head.rect.left, v.head.rect.top + 102, sound_level_edit(), v.selected_row == 1);
}
