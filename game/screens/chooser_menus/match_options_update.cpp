// Match options screen update
// Each update: accept writes the edited choices into the match globals, back only says so (both
// read on every update, both can happen in one); behind the menus' input gate the directions go
// to the current row's step, through the image's row switch.
#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/screens.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/level_flow_constants.h"

namespace {

constexpr float FOG_ON = 500.0f, FOG_OFF = -1.0f;
// The row switch's cases, in the order of the steps below, and the case the game's table holds
// for each row.
constexpr uint32_t ROW_CASES[6] = {0xAFDAA, 0xAFDC2, 0xAFDDA, 0xAFD88, 0xAFE14, 0xAFDFC};
using RowStep = void (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
constexpr RowStep ROW_STEPS[6] = {&match_options_row0_step, &match_options_row1_step, &match_options_row2_step,
                                  &match_options_row3_step, &match_options_row4_step, &match_options_row5_step};

}  // namespace

void match_options_update(uint32_t, uint32_t handle, uint32_t body, uint32_t, uint32_t time, uint32_t) {
  empty_routine();
  MatchOptionsScreen& s = guest_ref<MatchOptionsScreen>(body);
  const int32_t port = static_cast<int32_t>(s.head.pad);
  if (menu_pad_pressed(port, PAD_A) || menu_pad_pressed(port, PAD_START)) {
    const bool fog = s.row4.second && element_is_flag1(s.row4.second);
    guest_write<float>(SPLIT_FOG_END_ADDR, fog ? FOG_ON : FOG_OFF);
    match_units_off() = static_cast<int32_t>(element_is_flag1(s.row3.first));
    match_option_weapon() = static_cast<int32_t>(element_is_flag1(s.row5.second));
    guest_write<int32_t>(MATCH_SCORE_LIMIT_ADDR, s.score_limit);
    match_option_health() = static_cast<int32_t>(element_is_flag1(s.row1.second));
    guest_write<int32_t>(MATCH_OPTION_DAMAGE_ADDR, static_cast<int32_t>(element_is_flag1(s.row2.second)));
    s.accepted = 1;
    sound_requests().confirm = 1;
  }
  if (menu_pad_pressed(port, PAD_B) || menu_pad_pressed(port, PAD_BACK)) {
    s.backed_out = 1;
    sound_requests().back = 1;
  }
  const MenuDirections d =
      read_menu_directions(port, time, {body + static_cast<uint32_t>(offsetof(MatchOptionsScreen, next_input_time)),
                                        body + static_cast<uint32_t>(offsetof(MatchOptionsScreen, repeat_time))});
  if (d.any()) sound_requests().move = 1;
  const uint32_t row = static_cast<uint32_t>(s.row);
  if (row > 5) return;
  const int32_t c = image_case(MATCH_ROW_CASES_ADDR, row, ROW_CASES, 6, static_cast<int32_t>(row));
  if (c >= 0) ROW_STEPS[c](d.up, body, handle, d.down, d.right, d.left);
}
