// Front-end flow and screen services: the folder's host-side state. The front end's own words live
// in guest memory at their addresses (front_end_flow_constants.h); what is kept here is the game
// data of the entity selection screen whose guest addresses are not known (chosen, one row), and
// the limits of the folder's log lines.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/screen_calls.h"
#include "runtime/log.h"

// The moves of a roster step that the game keeps in two tables (entries 4..15 stepping right,
// entries 0..15 stepping left).
enum class RosterMove : uint8_t { next, to_special, to_row_start, to_row_end };

// The entity selection screen's game data (its tables and layout values), chosen here: the game
// image holds them at addresses this program does not know. Tests change them per case.
struct EntitySelectData {
  // The class slot of the player's entity for each roster entry: the five family-A classes that
  // the front end's showcase treats (0 and 26-29) in turn, entry 1 being the class the player
  // spawns with when nothing was chosen (28).
  int32_t entity_class[ROSTER_ENTRIES] = {26, 28, 27, 29, 0, 26, 28, 27, 29, 0, 26, 28, 27, 29, 0, 28};
  // Five stat values per roster entry, in bar pixels: the bars start at x 240 and are at most
  // 110 wide, so that a full bar ends 20 pixels inside the stats panel's right edge (x 370), as
  // the labels start 20 inside its left edge.
  float stats[STATS][ROSTER_ENTRIES] = {{38, 54, 70, 86, 102, 46, 62, 78, 94, 110, 54, 70, 86, 102, 110, 110},
                                        {110, 94, 78, 62, 46, 102, 86, 70, 54, 38, 94, 78, 62, 46, 30, 110},
                                        {62, 62, 78, 78, 94, 70, 70, 86, 86, 102, 78, 78, 94, 94, 110, 110},
                                        {86, 70, 54, 78, 62, 94, 78, 62, 86, 70, 102, 86, 70, 94, 78, 110},
                                        {54, 78, 102, 54, 78, 62, 86, 110, 62, 86, 70, 94, 110, 70, 94, 110}};
  // The text-table index of each appearance's name.
  int32_t appearance_text[APPEARANCES] = {0x360, 0x361, 0x362, 0x363, 0x364, 0x365, 0x366, 0x367, 0x368, 0x369, 0x36C};
  // Stepping right from the end of a row offers the special entry first; from the special entry
  // it goes back to the start of the row last shown. Stepping left mirrors it.
  RosterMove right_moves[12] = {RosterMove::to_special, RosterMove::next,       RosterMove::next,
                                RosterMove::next,       RosterMove::next,       RosterMove::to_special,
                                RosterMove::next,       RosterMove::next,       RosterMove::next,
                                RosterMove::next,       RosterMove::to_special, RosterMove::to_row_start};
  RosterMove left_moves[ROSTER_ENTRIES] = {
      RosterMove::to_special, RosterMove::next,       RosterMove::next, RosterMove::next,
      RosterMove::next,       RosterMove::to_special, RosterMove::next, RosterMove::next,
      RosterMove::next,       RosterMove::next,       RosterMove::to_special, RosterMove::next,
      RosterMove::next,       RosterMove::next,       RosterMove::next, RosterMove::to_row_end};
  // Layout: the panel's margins from the screen rectangle (the choices' panel stands right of the
  // stats panel, which the screen puts at (100, 100)-(370, 258)), the gap below the banner, the
  // banner's drop, the bars' pixels per stat unit, the name box's centre in the 190-wide panel, the
  // text the name box is measured by, and the title's drop and shadow offset. The level's picture
  // (its 113-high frame and 44-high description) stands at the column's top, 5 pixels below the
  // banner at the screen's top; the gap below it puts the choices' panel (whose frame starts 16
  // below the gap) 7 pixels under the picture, so that the accept button ends 10 above the
  // prompts of a 640 x 480 screen at y 415.
  float panel_margin_x = 380.0f, panel_margin_y = 5.0f, panel_gap_y = 148.0f, banner_offset_y = 0.0f;
  float menu_unit = 1.0f, name_box_centre_x = 95.0f;
  float title_offset_y = 4.0f, title_shadow_offset_y = 3.0f;
  char name_measure_text[16] = "MMMMMMMM";
  char texture_name[16] = "select";
};

struct FrontEndFlowLogs {
  RateLimit bad_catalogue_index, bad_save_device, bad_slot, bad_progress_index, no_stack, no_table, empty_case;
  void reset() {
    for (RateLimit* r :
         {&bad_catalogue_index, &bad_save_device, &bad_slot, &bad_progress_index, &no_stack, &no_table, &empty_case})
      r->reset();
  }
};

struct FrontEndFlowState {
  EntitySelectData select;
  uint32_t select_sprites = 0;  // the entity selection screen's two class sprites (guest memory)
  FrontEndFlowLogs logs;
  // The screens' routines, registered once at start-up; the guest window's release keeps them,
  // as it keeps the dispatch rows.
  ScreenCalls screen_calls;
};
FrontEndFlowState& front_end_flow_state();
