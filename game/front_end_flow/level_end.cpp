// End-of-level sequence
// A level ends through one timed sequence: level_end_begin arms it (the players' views refreshed,
// their objects told with message 1000, the goals evaluated, object group 7 frozen), and
// level_end_update, once per drawn view, waits for the deadline and then leaves the level (the
// frame loop's quit flag) or, for a single player who failed, pauses the game with the level
// screen. The game-over test and the reset of a player's camera view belong here too.
#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/neighbour_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_view.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t CAMERA_MODE_WORD = player_field::FILTER;  // the player object's camera mode word
constexpr uint32_t ENTITY_WORD = player_field::TARGET;       // the controlled entity
constexpr uint32_t VIEW_RECORD = player_field::VIEW;
constexpr float VIEW_FOV_DEGREES = 65.0f;
// Mask for the class part of an object handle. game_over_test applies it to the handle itself, so
// it can tell the families apart without resolving a body.
constexpr uint32_t CLASS_BITS = 0x3F800;

uint32_t word(uint32_t addr) { return guest_read<uint32_t>(addr); }
// Handle 0 skips the lookup, and a handle without a body also gives 0, so callers see one value
// for "no player" and "no entity".
uint32_t player_entity(uint32_t player) {
  const uint32_t body = player ? resolve_cached(player) : 0;
  return body ? word(body + ENTITY_WORD) : 0;
}
// An inactive sequence counts as pending, so callers simply return until level_end_arm has run.
// The deadline itself is still pending: with a deadline of 5000 the first clock value that passes
// is 5001.
bool deadline_pending(const LevelEndState& s) {
  return !s.active || s.deadline >= static_cast<uint32_t>(game_clock_ms());
}

}  // namespace

// Acts only in camera modes 5, 9 and 10 and sets the mode to 0, so a second call on the same
// player returns at the first test unless the mode has been changed again.
void player_view_update(uint32_t p) {
  const uint32_t mode = word(p + CAMERA_MODE_WORD);
  if (mode != 5 && mode != 9 && mode != 10) return;
  const uint32_t v = p + VIEW_RECORD;
  // The word is cleared along with the destroy, so that a later pass does not destroy through an
  // old handle.
  if (const uint32_t overlay = camera_record_at(v).linked_view_object) {
    destroy_object(overlay);
    camera_record_at(v).linked_view_object = 0;
  }
  CameraViewRecord& r = camera_record_at(v);
  r.mode = 0;
  r.base[0] = r.base[1] = r.base[2] = 0.0f;
  r.pitch = 0.0f;
  const uint32_t view = r.view;
  camera_setup_projection(view, camera_projection_a(), camera_projection_b(), VIEW_FOV_DEGREES);
  // Scratch for nine floats of orientation and three of position. camera_mode_compute fills them,
  // then the view and the sound listener take the same pair. Without scratch the record is already
  // reset, but the view is not updated in this call.
  GuestStackFrame frame;
  const uint32_t orientation = frame.alloc(36, 4), position = frame.alloc(12, 4);
  if (!orientation || !position) return;
  camera_mode_compute(v, orientation, position);
  camera_update(view, orientation, position);
  set_listener_view(orientation, position, 0);
}

// One player: over when the controlled entity is not alive. Two players: over when a count reaches
// the limit, and only then are the ending player recorded, that player's entity stopped and the
// display word cleared.
uint32_t game_over_test() {
  if (player_count() < 2) return is_object_alive(player_entity(player_object_handle(0))) ? 0 : 1;
  const int32_t limit = guest_read<int32_t>(MATCH_SCORE_LIMIT_ADDR);
  int32_t ending = 0;
  // Player one is tested first and wins a tie. With a limit of 10, counts of 9 and 10 give ending
  // 1, while 10 and 12 give ending 0.
  if (slot_table_int_value(PLAYER_ONE_COUNT_SLOT) < limit) {
    if (slot_table_int_value(PLAYER_TWO_COUNT_SLOT) < limit) return 0;
    ending = 1;
  }
  guest_write<int32_t>(END_COUNT_PLAYER_ADDR, ending);
  const uint32_t entity = player_entity(player_object_handle(static_cast<uint32_t>(ending)));
  if ((entity & CLASS_BITS) == FAMILY_E_CLASS_BITS) family_e_stop_motion(entity);
  else family_a_stop_motion(entity);
  guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, 0);
  return 1;
}

// A negative delay picks the default for the player count. A delay of 0 is kept and runs out as
// soon as the clock moves on.
void level_end_arm(uint32_t code, int32_t delay) {
  if (delay < 0) delay = player_count() < 2 ? LEVEL_END_DELAY_ONE_PLAYER_MS : LEVEL_END_DELAY_TWO_PLAYERS_MS;
  LevelEndState& s = level_end_state();
  s.started = 1;
  s.deadline = static_cast<uint32_t>(game_clock_ms()) + static_cast<uint32_t>(delay);
  s.code = code;
  s.active = 1;
}

// The deadline, code and outcome keep their old values. They have no effect on the wait, because
// an inactive state always reads as pending.
void level_end_reset() {
  LevelEndState& s = level_end_state();
  s.started = 0;
  s.active = 0;
  s.screen_shown = 0;
}

// One living player is enough for any_alive, while a single listed goal without a result clears
// goals_met; a table with no listed goals counts as met. The outcome is only ever cleared here, so
// a success keeps whatever was stored through level_result_flag.
void level_end_evaluate() {
  LevelEndState& s = level_end_state();
  s.any_alive = 0;
  for (uint32_t i = 0; i < 2; ++i)
    if (const uint32_t player = player_object_handle(i); player && is_object_alive(player)) s.any_alive = 1;
  s.goals_met = 1;
  for (uint32_t i = 0; i < GOAL_TABLE_ENTRIES; ++i) {
    const uint32_t entry = group3_table_entry(static_cast<int32_t>(i));
    if (!entry) continue;
    const ObjectiveEntry& e = guest_ref<ObjectiveEntry>(entry);
    if (e.listed && !e.result) level_end_state().goals_met = 0;
  }
  if (!level_end_state().any_alive || !level_end_state().goals_met) level_end_state().outcome = 0;
}

// The started word makes repeated calls do nothing until level_end_reset or level_end_update
// clears it, so the first caller's code and delay stand.
void level_end_begin(uint32_t code, int32_t delay) {
  if (level_end_state().started) return;
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t player = player_object_handle(i);
    if (i == 1 && !player) continue;
    uint32_t body = resolve_cached(player);
    if (!body) continue;
    player_view_update(body);
    GuestStackFrame frame;
    const uint32_t zero = frame.alloc(4);
    if (!zero) continue;
    guest_write<uint32_t>(zero, 0);
    send_message(MSG_LINK, player_entity(player), player, zero, 4);
  }
  level_end_evaluate();
  level_end_arm(code, delay);
  set_group_frozen(LEVELSCRIPT_GROUP, 1);
}

void level_end_update(uint32_t record) {
  LevelEndState& s = level_end_state();
  // Clearing started while nothing is armed lets a later level_end_begin take effect. The calls
  // below still return, through deadline_pending.
  if (!s.active) {
    s.started = 0;
    s.screen_shown = 0;
  }
  if (player_count() < 2) {
    if (const uint32_t body = resolve_cached(player_object_handle(0))) player_view_update(body);
    LevelEndState& t = level_end_state();
    if (deadline_pending(t)) return;
    // A nonzero code asks for the level screen on failure. screen_shown keeps it from opening
    // twice: later calls fall through to the pause test, wait there, and leave the level once the
    // game is resumed.
    if (t.code && !t.screen_shown && (!is_object_alive(player_object_handle(0)) || !t.goals_met)) {
      t.screen_shown = 1;
      set_group_frozen(LEVELSCRIPT_GROUP, 0);
      set_game_paused(1, static_cast<uint32_t>(player_port(0)), 1);
      return;
    }
    if (is_game_paused()) return;
    LevelEndState& u = level_end_state();
    u.started = 0;
    quit_requested() = 1;
    set_group_frozen(LEVELSCRIPT_GROUP, 0);
    u.screen_shown = 0;
    u.active = 0;
    return;
  }
  if (deadline_pending(s)) return;
  const uint32_t second = player_object_handle(1);
  // This runs once per drawn view, so with two players only the second player's view ends the
  // level; the other view's call returns with the state untouched.
  if (second && camera_record_at(record).owner != second) return;
  s.started = 0;
  quit_requested() = 1;
  set_group_frozen(LEVELSCRIPT_GROUP, 0);
  s.active = 0;
}

uint32_t level_end_active() { return level_end_state().active; }

uint32_t& level_result_flag() { return level_end_state().outcome; }
