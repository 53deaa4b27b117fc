// Screen class 8: draw
// The entity selection screen's picture: its elements and banner, the player title in the titled
// mode, the picture sub-screen (accept row) or the stats panel with five labelled bars (the other
// rows), and a notice when the chosen roster entry cannot be accepted.
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/math/rect.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "runtime/guest_cpu.h"

namespace {

// Paints one frame from a copy of the screen's fields, in back-to-front order: elements, banner,
// title, then the part that depends on the row, and the notice last so that it lies on top. The
// picture sub-screen and the stats frame are not on the screen's element list, so they appear only
// when this code sends them a draw message. It changes none of the screen's fields; the bars'
// cross-fade is advanced by the tick.
constexpr uint32_t LABEL_COLOUR = 0xFFC4CAD0u, SHADOW_COLOUR = 0xFF000000u, BAR_COLOUR = 0xFF2CFF18u,
                   NOTICE_COLOUR = 0xFFFFFFFFu;
constexpr uint32_t TITLE_FIRST = 0x6EB, TITLE_SECOND = 0x6EC, STAT_LABELS = 0x5F6, LOCKED_NOTICE = 0x4D5;
constexpr uint32_t TITLED_MODE = 4;
constexpr int32_t NOTICE_WIDTH = 250, NOTICE_HEIGHT = 300;

}  // namespace

void manager13k_draw(uint32_t body, uint32_t handle) {
  screen_draw_elements(handle);
  // Drawing the elements runs other objects' handlers, so the body is looked up again. The fields
  // are then copied by value, which keeps them usable through the messages sent below.
  if (!(body = resolve_cached(handle))) return;
  const EntitySelectScreen s = guest_ref<EntitySelectScreen>(body);
  const EntitySelectData& data = front_end_flow_state().select;
  if (const uint32_t banner = select_banner_sprite()) sprite_draw(banner, s.banner_x, s.banner_y);
  const Rect extents = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  const F87 margin = data.panel_margin_y;
  // The title hangs from the lower of the two top edges: with the screen's top at 0 and the safe
  // area's at 16, it starts from 16 plus the margin.
  const F87 a = F87(s.head.rect.top) + margin, b = F87(extents.top) + margin;
  const F87 ty = (a > b ? a : b) + F87(data.title_offset_y);
  if (screen_calls().screen2_word() == TITLED_MODE) {
    text_set_param(20.0f);
    const uint32_t title = ui_text(s.player ? TITLE_SECOND : TITLE_FIRST);
    if (title) {
      // The shadow goes first, 3 units to the right, so that the coloured text covers it.
      text_draw_at(468.0f, (ty + F87(data.title_shadow_offset_y)).to_float(), SHADOW_COLOUR, title);
      text_draw_at(465.0f, ty.to_float(), LABEL_COLOUR, title);
    }
  }
  if (s.row == 0) {
    if (s.picture_screen) send_message(MSG_SCREEN_DRAW, handle, s.picture_screen, 0, 0);
  } else {
    if (s.stats_frame) send_message(MSG_ELEMENT_DRAW, handle, s.stats_frame, 0, 0);
    text_set_param(15.0f);
    const F87 unit = data.menu_unit;
    for (uint32_t i = 0; i < STATS; ++i) {
      // Row i has its label at 120 + 25i and its bar 5 lower: the third row (i = 2) is at 170 and
      // 175. New and previous values are scaled by the same unit, so their lengths compare
      // directly.
      if (const uint32_t label = ui_text(STAT_LABELS + i)) text_draw_at(120.0f, 120.0f + 25.0f * i, LABEL_COLOUR, label);
      manager13k_draw_stat_bar(240.0f, 125.0f + 25.0f * i, (F87(s.stats[i]) * unit).to_float(),
                               (F87(s.previous_stats[i]) * unit).to_float(), s.fade, BAR_COLOUR);
    }
  }
  if (!manager13k_roster_usable(s.roster_index)) {
    GuestStackFrame frame;
    const uint32_t r = frame.alloc(16, 4);
    if (!r) return;
    copy_rect(r, SCREEN_SAFE_RECT_ADDR);
    Rect& box = guest_ref<Rect>(r);
    // Keeps the right and bottom edges of the safe area and measures back from them: a right edge
    // of 600 and a bottom of 440 give a box from (350, 140).
    box.left = box.right - NOTICE_WIDTH;
    box.top = box.bottom - NOTICE_HEIGHT;
    if (const uint32_t notice = ui_text(LOCKED_NOTICE)) text_print_wrapped(r, NOTICE_COLOUR, notice, 3, 0.0f);
  }
}
