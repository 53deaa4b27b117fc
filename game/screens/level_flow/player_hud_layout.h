// Screens I: where the in-game display (screen class 10) places its elements. The set-up and the
// layout update share the placements: a size w x h moved to an offset from the left and the top or
// bottom of a base rectangle, or from its centre, or the base rectangle itself.
#pragma once
#include <cstdint>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/math/rect.h"
#include "game/screens/level_flow/level_flow_constants.h"

// While 0 the display draws nothing of its own (the gameplay start's display word).
constexpr uint32_t HUD_VISIBLE_ADDR = GAMEPLAY_DISPLAY_WORD_ADDR;
// Non-zero while a world object of slot 17 runs its scripted sequence: a hidden display still
// draws its picture panel and subtitle strip.
constexpr uint32_t HUD_SEQUENCE_WORD_ADDR = ACTIVE_SEQUENCE_ADDR;

struct HudPlace {
  enum From : uint8_t { left_top, left_bottom, centre, whole } from;
  int32_t w, h, dx, dy;  // w HUD_EXTENT_WIDTH: the screen extent's right edge
};
constexpr int32_t HUD_EXTENT_WIDTH = -1;
constexpr HudPlace HUD_PLACE_COUNTER{HudPlace::left_bottom, 10, 132, 42, -283};
constexpr HudPlace HUD_PLACE_GAUGE{HudPlace::left_bottom, 26, 300, 24, -414};
constexpr HudPlace HUD_PLACE_HIT_GAUGE{HudPlace::left_bottom, 32, 300, 10, -382};
constexpr HudPlace HUD_PLACE_STATUS_BAR{HudPlace::left_top, 129, 50, 0, 0};
constexpr HudPlace HUD_PLACE_TOP_LINE{HudPlace::left_top, HUD_EXTENT_WIDTH, 40, 0, 0};
constexpr HudPlace HUD_PLACE_PICTURE{HudPlace::left_bottom, 100, 131, 50, -135};
constexpr HudPlace HUD_PLACE_SUBTITLE{HudPlace::left_top, 348, 115, 150, 280};
constexpr HudPlace HUD_PLACE_COUNTER_LABEL{HudPlace::left_bottom, 31, 31, 54, -130};
constexpr HudPlace HUD_PLACE_CAPTION{HudPlace::left_top, 129, 50, 320, 40};
constexpr HudPlace HUD_PLACE_TEXT_BOX{HudPlace::centre, 250, 200, -125, -125};
constexpr HudPlace HUD_PLACE_WHOLE{HudPlace::whole, 0, 0, 0, 0};

// Writes the placement's rectangle at guest `rect`: offsets from `base` (the centre (cx, cy) for
// the text box); `whole` takes `whole_rect`.
void hud_place_rect(uint32_t rect, const HudPlace& p, const Rect& base, int32_t cx, int32_t cy, const Rect& whole_rect);
