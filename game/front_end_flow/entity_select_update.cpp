// Screen class 8: per-frame update
// The entity selection screen's whole input handling: the players' pads isolated, the focus moved
// between the accept row, the roster row and the appearance row, the roster entry and the
// appearance stepped (the showcase following), the choice recorded in the per-player tables, and
// the call ended with nothing decided or with the accepted or cancelled word set.
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "runtime/guest_cpu.h"

namespace {

// In a catalogue group with this number the screen stays on its accept row, and the roster and
// appearance choices are not recorded.
constexpr int32_t GROUP_FIRST_ROSTER_ONLY = 5;
constexpr uint32_t SPECIAL_APPEARANCE_TEXT = 0x752;
// Pressing down runs through the rows as a ring, 0 to 1 to 2 and back to 0; pressing up runs the
// other way.
constexpr int32_t ROW_ACCEPT = 0, ROW_ROSTER = 1, ROW_APPEARANCE = 2;

// The reference points into guest memory at body, so callers resolve the handle again after calls
// that can disturb the object and stop when it no longer resolves.
EntitySelectScreen& sel(uint32_t body) { return guest_ref<EntitySelectScreen>(body); }
const EntitySelectData& data() { return front_end_flow_state().select; }
float neutral() { return K_FLOAT_ZERO(); }

// A test on the screen's pads: its controlling port, or ports 0 to 3 in order when it is -1.
template <class Test>
bool on_pads(int32_t pad, Test test) {
  // A pad of 2 tests port 2 alone, while a negative pad tests the ports until one passes. A pad
  // number at or beyond PAD_PORTS matches no port and gives false.
  for (uint32_t k = 0; k < PAD_PORTS; ++k) {
    if (pad >= 0 && static_cast<uint32_t>(pad) != k) continue;
    if (test(pad_record_ref(k))) return true;
  }
  return false;
}
bool accept_pressed(const PadRecord& r) { return r.pressed[PAD_A] || r.pressed[PAD_START]; }
bool back_pressed(const PadRecord& r) { return r.pressed[PAD_B] || r.pressed[PAD_BACK]; }
// One stick channel reports both directions, so the press event has to be paired with the sign of
// the value: above neutral is up, below it is down.
bool up(const PadRecord& r) { return r.pressed[PAD_DPAD_UP] || (r.pressed[PAD_LEFT_Y] && r.value[PAD_LEFT_Y] > neutral()); }
bool down(const PadRecord& r) {
  return r.pressed[PAD_DPAD_DOWN] || (r.pressed[PAD_LEFT_Y] && r.value[PAD_LEFT_Y] < neutral());
}
bool left(const PadRecord& r) {
  return r.pressed[PAD_DPAD_LEFT] || (r.pressed[PAD_LEFT_X] && r.value[PAD_LEFT_X] < neutral());
}
bool right(const PadRecord& r) {
  return r.pressed[PAD_DPAD_RIGHT] || (r.pressed[PAD_LEFT_X] && r.value[PAD_LEFT_X] > neutral());
}
// The held tests read the button's level and the stick's value instead of press events, so an
// arrow stays highlighted for as long as the direction is kept.
bool left_held(const PadRecord& r) { return r.prev_raw.b[PAD_DPAD_LEFT] || r.value[PAD_LEFT_X] < neutral(); }
bool right_held(const PadRecord& r) { return r.prev_raw.b[PAD_DPAD_RIGHT] || r.value[PAD_LEFT_X] > neutral(); }
bool jump(const PadRecord& r) { return r.pressed[PAD_X] != 0; }

void select(uint32_t handle, uint32_t element) { send_msg_12003(handle, element); }
void deselect(uint32_t handle, uint32_t element) { send_msg_12004(handle, element); }

// The showcase follows the roster entry; the appearance goes to its entity unless the entry is
// the special one.
void show_roster(uint32_t handle, int32_t roster, int32_t appearance) {
  // The display is switched before screen0_display_entity is asked, so the appearance is sent to
  // the entity reported after the switch.
  const RosterEntry e = roster_entry(static_cast<uint32_t>(roster));
  screen0_select_display(static_cast<uint32_t>(e.showcase), e.requirement_b);
  (void)handle;
  if (roster != ROSTER_SPECIAL) entity_class_of_handle(screen0_display_entity(), static_cast<uint32_t>(appearance));
}

// One step of the roster entry forwards or backwards, repeated until a selectable entry; a full
// cycle without one leaves the entry as it was.
int32_t step_roster(int32_t start, int32_t roster_row, bool forwards) {
  // Going forwards from 3 gives 4. If 4 is not selectable, right_moves[0] decides: next gives 5,
  // while a row move with roster_row 0 goes back to 0. The row stays fixed during the whole
  // search, even when r passes into another row.
  int32_t r = start;
  for (uint32_t pass = 0; pass < ROSTER_ENTRIES + 1; ++pass) {
    if (forwards) {
      if (r >= 0 && r <= 3) {
        r += 1;
      } else if (r >= 4 && r <= 15) {
        // Entries 0 to 3 simply advance, so the table begins at entry 4 and is indexed by r - 4.
        switch (data().right_moves[r - 4]) {
          case RosterMove::to_special: r = ROSTER_SPECIAL; break;
          case RosterMove::to_row_start:
          case RosterMove::to_row_end:
            // Both row moves mean the same here: forwards they land on the row's first entry, so
            // row 2 gives 10. A row outside 0 to 2 leaves r unchanged.
            if (roster_row >= 0 && roster_row <= 2) r = 5 * roster_row;
            break;
          case RosterMove::next: r += 1; break;
        }
      }
      if (r >= static_cast<int32_t>(ROSTER_ENTRIES)) r = 0;
    } else {
      if (r >= 0 && r <= 15) {
        switch (data().left_moves[r]) {
          case RosterMove::to_special: r = ROSTER_SPECIAL; break;
          case RosterMove::to_row_end:
          case RosterMove::to_row_start:
            // Backwards, a row move lands on the row's last entry, so row 1 gives 9. From the
            // special entry this leads back to the row the player last stood on.
            if (roster_row >= 0 && roster_row <= 2) r = 5 * roster_row + 4;
            break;
          case RosterMove::next: r -= 1; break;
        }
      } else {
        r -= 1;
      }
      if (r < 0) r = ROSTER_SPECIAL;
    }
    // The test comes after the move, so the entry the search starts from is not accepted before at
    // least one step was made.
    if (manager13k_roster_selectable(r)) return r;
  }
  return start;
}

// Expects the new roster_index to be stored already and the handle to resolve, since the first
// lookup is used unchecked; the caller sees to both just before.
void apply_roster(uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  const int32_t roster = sel(body).roster_index, appearance = sel(body).appearance_index;
  manager13k_load_stats(body, roster);
  screen_calls().text_element_set_text(sel(body).roster_name_text, roster_entry(static_cast<uint32_t>(roster)).name, 2);
  if (!(body = resolve_cached(handle))) return;
  // The special entry shows one fixed text in place of an appearance name. The stored
  // appearance_index is left alone, so it applies again once another entry is chosen.
  screen_calls().text_element_set_text(sel(body).appearance_name_text,
                        roster == ROSTER_SPECIAL ? static_cast<int32_t>(SPECIAL_APPEARANCE_TEXT)
                                                 : data().appearance_text[static_cast<uint32_t>(appearance) % APPEARANCES],
                        2);
  show_roster(handle, roster, appearance);
  // This only raises a flag. The flow screen plays the requested sounds at the start of its update
  // and then clears them, so several requests in one frame give one sound.
  sound_requests().move = 1;
}

// Moves by whole rows of five, keeping the column: from 7 it tries 12, then 17 wraps to 2. Entry
// 15 is tried too, because only values above 15 wrap. Nothing changes when no entry is selectable.
void jump_rows(uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  const int32_t start = sel(body).roster_index;
  int32_t r = start;
  bool found = false;
  for (uint32_t pass = 0; pass < ROSTER_ENTRIES && !found; ++pass) {
    r += 5;
    if (r > 15) r %= 5;
    found = manager13k_roster_selectable(r) != 0;
  }
  if (!found) return;
  sel(body).roster_index = r;
  // The special entry belongs to no row, so the last real row is kept for the next sideways step.
  if (r != ROSTER_SPECIAL) sel(body).roster_row = r / 5;
  screen_calls().text_element_set_text(sel(body).roster_name_text, roster_entry(static_cast<uint32_t>(r)).name, 2);
  if (!(body = resolve_cached(handle))) return;
  manager13k_load_stats(body, r);
  show_roster(handle, r, sel(body).appearance_index);
  sound_requests().move = 1;
}

// Sends a select or deselect for both arrows on every call, without remembering the previous
// state. Both can be lit at once when several pads are read.
void arrow_highlights(uint32_t handle, int32_t pad, uint32_t left_arrow, uint32_t right_arrow) {
  if (on_pads(pad, right_held)) select(handle, right_arrow);
  else deselect(handle, right_arrow);
  if (on_pads(pad, left_held)) select(handle, left_arrow);
  else deselect(handle, left_arrow);
}

}  // namespace

// Runs once per update in a fixed order: foreign pads are cleared, the hint is hidden, back is
// handled, and then the focused row takes the input. Body is looked up again through handle after
// calls, and a zero result ends the update.
void manager13k_process_pads(uint32_t body, uint32_t handle) {
  const int32_t cat = current_catalogue_index();
  const bool first_roster_only = catalogue_entry_group(cat) == GROUP_FIRST_ROSTER_ONLY;
  const uint32_t player = sel(body).player == 1 ? 1 : 0;
  const int32_t player_one_port = player_port(0);
  // The clearing must precede the pad tests, because a screen with pad -1 reads all ports. For
  // player two only player one's port is cleared; for player one the other ports are, so with port
  // 0 the ports 1 to 3 fall silent.
  if (player == 1) {
    reset_pad_record(static_cast<uint32_t>(player_one_port));
  } else {
    for (uint32_t k = 0; k < PAD_PORTS; ++k)
      if (static_cast<int32_t>(k) != player_one_port) reset_pad_record(k);
  }
  if (!(body = resolve_cached(handle))) return;
  // The hint is hidden first on each pass and shown again only by the roster row, so it vanishes
  // by itself when the focus leaves that row.
  set_instance_flag2(sel(body).hint_element, 0);
  if (!(body = resolve_cached(handle))) return;
  // Entry 7 gives row 1. The special entry keeps the earlier row, which step_roster needs to find
  // its way back.
  if (sel(body).roster_index != ROSTER_SPECIAL) sel(body).roster_row = sel(body).roster_index / 5;
  const int32_t pad = static_cast<int32_t>(sel(body).head.pad);
  PlayerSpawnTables* tables = select_spawn_tables();

  // Back is tested before the rows and returns, so it wins over an accept pressed in the same
  // frame. The current choices are still remembered, and the second player is marked as not
  // joined.
  if (on_pads(pad, back_pressed)) {
    if (!first_roster_only) {
      appearance_choice(player) = sel(body).appearance_index;
      roster_choice(player) = sel(body).roster_index;
      player_joined(1) = 0;
    }
    sel(body).cancelled = 1;
    sound_requests().back = 1;
    return;
  }

  // A copy of the state at this point: the switch and the element handles stay valid while
  // messages are sent, and a row written below takes effect only in the next update.
  const EntitySelectScreen s = sel(body);
  switch (s.row) {
    case ROW_ACCEPT:
      if (on_pads(pad, accept_pressed)) {
        sound_requests().confirm = 1;
        // An unusable entry still gives the confirm sound but does not set the accepted word.
        if (manager13k_roster_usable(s.roster_index)) {
          GuestStackFrame frame;
          const uint32_t port = frame.alloc(4);
          // The call writes the port of the button event into the guest stack word. Only player
          // two takes it over, which ties that player to the pad that accepted.
          if (port && any_pad_button_event(port) && player == 1) {
            set_player_port(1, guest_read<int32_t>(port));
            player_joined(1) = 1;
          }
          if ((body = resolve_cached(handle))) sel(body).accepted = 1;
          if (!first_roster_only) {
            if (tables) {
              tables->family_a_argument[player] = s.appearance_index;
              tables->class_override[player] = data().entity_class[s.roster_index];
            }
            appearance_choice(player) = s.appearance_index;
            roster_choice(player) = s.roster_index;
          }
          // Written for every catalogue group, unlike the class and appearance above, which the
          // roster-only group leaves untouched.
          if (tables) tables->start_mode[player] = roster_row_code(s.roster_index);
        }
      }
      if (first_roster_only) return;
      if (on_pads(pad, up)) {
        deselect(handle, s.accept_frame);
        deselect(handle, s.accept_text);
        select(handle, s.appearance_name_text);
        if ((body = resolve_cached(handle))) sel(body).row = ROW_APPEARANCE;
        sound_requests().move = 1;
      } else if (on_pads(pad, down)) {
        deselect(handle, s.accept_frame);
        deselect(handle, s.accept_text);
        select(handle, s.roster_name_text);
        if ((body = resolve_cached(handle))) sel(body).row = ROW_ROSTER;
        sound_requests().move = 1;
      }
      return;

    case ROW_ROSTER:
      // Accepting here commits the class and returns the focus to the accept row; the screen
      // itself is accepted only from there. The rest of the case still runs in the same frame.
      if (on_pads(pad, accept_pressed)) {
        if (tables) tables->class_override[player] = data().entity_class[s.roster_index];
        roster_choice(player) = s.roster_index;
        select(handle, s.accept_frame);
        if ((body = resolve_cached(handle))) sel(body).row = ROW_ACCEPT;
        deselect(handle, s.roster_name_text);
        sound_requests().confirm = 1;
      }
      if (on_pads(pad, up)) {
        deselect(handle, s.roster_name_text);
        select(handle, s.accept_frame);
        select(handle, s.accept_text);
        if ((body = resolve_cached(handle))) sel(body).row = ROW_ACCEPT;
        sound_requests().move = 1;
      } else if (on_pads(pad, down)) {
        deselect(handle, s.roster_name_text);
        select(handle, s.appearance_name_text);
        if ((body = resolve_cached(handle))) sel(body).row = ROW_APPEARANCE;
        sound_requests().move = 1;
      }
      if (on_pads(pad, left) || on_pads(pad, right)) {
        // Left wins when both directions are pressed in the same frame.
        const bool forwards = !on_pads(pad, left);
        if (!(body = resolve_cached(handle))) return;
        // The new index has to be stored before apply_roster, which reads it back from the object.
        sel(body).roster_index = step_roster(sel(body).roster_index, sel(body).roster_row, forwards);
        apply_roster(handle);
      }
      if (!(body = resolve_cached(handle))) return;
      // The hint depends on entry 10, the first of the third row, while the jump below also works
      // when only entry 5 is selectable.
      if (sel(body).roster_index != ROSTER_SPECIAL && manager13k_roster_selectable(10))
        set_instance_flag2(sel(body).hint_element, 1);
      if (!(body = resolve_cached(handle))) return;
      if (on_pads(pad, jump) && (manager13k_roster_selectable(10) || manager13k_roster_selectable(5)) &&
          sel(body).roster_index != ROSTER_SPECIAL)
        jump_rows(handle);
      arrow_highlights(handle, pad, s.roster_arrow_left, s.roster_arrow_right);
      return;

    case ROW_APPEARANCE:
      if (on_pads(pad, accept_pressed)) {
        if (tables) tables->family_a_argument[player] = s.appearance_index;
        appearance_choice(player) = s.appearance_index;
        select(handle, s.accept_frame);
        deselect(handle, s.appearance_name_text);
        if ((body = resolve_cached(handle))) sel(body).row = ROW_ACCEPT;
        sound_requests().confirm = 1;
      }
      if (on_pads(pad, up)) {
        deselect(handle, s.appearance_name_text);
        select(handle, s.roster_name_text);
        if ((body = resolve_cached(handle))) sel(body).row = ROW_ROSTER;
        sound_requests().move = 1;
      } else if (on_pads(pad, down)) {
        deselect(handle, s.appearance_name_text);
        select(handle, s.accept_frame);
        select(handle, s.accept_text);
        if ((body = resolve_cached(handle))) sel(body).row = ROW_ACCEPT;
        sound_requests().move = 1;
      }
      // The special entry has no appearance to step, so the sideways input and the arrows are
      // skipped; moving up or down was handled before.
      if (s.roster_index == ROSTER_SPECIAL) return;
      if (on_pads(pad, left) || on_pads(pad, right)) {
        const int32_t step = on_pads(pad, left) ? -1 : 1;
        int32_t a = s.appearance_index;
        // Stepping left from 0 wraps to APPEARANCES - 1. The number of passes equals one full
        // cycle, and if no appearance is available the old one is kept.
        for (uint32_t pass = 0; pass < APPEARANCES; ++pass) {
          a += step;
          if (a >= static_cast<int32_t>(APPEARANCES)) a = 0;
          if (a < 0) a = static_cast<int32_t>(APPEARANCES) - 1;
          if (manager13k_appearance_available(a)) break;
        }
        if (!manager13k_appearance_available(a)) a = s.appearance_index;
        if ((body = resolve_cached(handle))) sel(body).appearance_index = a;
        screen_calls().text_element_set_text(s.appearance_name_text,
                                             data().appearance_text[static_cast<uint32_t>(a)], 2);
        // The roster entry has not changed, so only the entity's appearance is sent and the
        // display is not switched.
        entity_class_of_handle(screen0_display_entity(), static_cast<uint32_t>(a));
        sound_requests().move = 1;
      }
      arrow_highlights(handle, pad, s.appearance_arrow_left, s.appearance_arrow_right);
      return;

    default: return;
  }
}
