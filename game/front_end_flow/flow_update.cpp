// Front-end flow update
// The per-frame update of the flow screen, the state machine of the whole front end: its state is
// the kind of the open child. Each update watches for the held pad sequence on the game menu,
// plays the interface sounds the screens asked for, passes the update on to the child, reacts to
// the child's result words (opening the next child, or ending the front end so that a level
// starts) and watches the pads for idleness (the attract movie after 60 seconds on the main list).
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/movie_playback.h"
#include "game/game_shell/pad_records.h"
#include "game/level/level.h"
#include "game/math/float_pool.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/sound_set_type.h"
#include "runtime/guest_abi.h"
#include "runtime/locked_rmw.h"

namespace {

// The update-case table's cases by guest address.
enum : uint32_t {
  CASE_MAIN_LIST = 0x35DEE,
  CASE_GAME_MENU = 0x3613D,
  CASE_CHOOSER = 0x36638,
  CASE_SELECT = 0x36862,
  CASE_SELECT_SECOND = 0x36C6F,
  CASE_MATCH_OPTIONS = 0x36DEF,
  CASE_SAVE = 0x36FC8,
  CASE_LOAD = 0x37062,
  CASE_MENU_SCREEN = 0x36ECA,
  CASE_GALLERY = 0x37156,
  CASE_CODE_ENTRY = 0x37180,
  CASE_CREDITS = 0x372B3,
  CASE_NONE = 0x37646,
  CASE_END = 0x379A5,
};
constexpr int32_t GAME_MENU_KIND = 8, CODE_ENTRY_KIND = 2;
constexpr int32_t GROUP_WITH_SECOND_SELECTION = 7;
constexpr uint32_t CODE_ENTRY_DONE = 0x344, CODE_ENTRY_TEXT = 0x14C;
constexpr uint32_t ACTIVITY_CHANNELS[] = {0x70, 0x74, 0x88, 0x90, 0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4};

FrontEndScreen& flow(uint32_t body) { return guest_ref<FrontEndScreen>(body); }
uint32_t& word_at(uint32_t addr) { return guest_ref<uint32_t>(addr); }

// Any activity word of the pad (of every pad when the port is negative).
bool pad_active(int32_t port) {
  for (uint32_t k = 0; k < PAD_PORTS; ++k) {
    if (port >= 0 && static_cast<uint32_t>(port) != k) continue;
    const uint32_t record = PAD_RECORDS_ADDR + PAD_RECORD_STRIDE * k;
    for (uint32_t offset : ACTIVITY_CHANNELS)
      if (guest_read<uint32_t>(record + offset)) return true;
  }
  return false;
}
bool any_pad_differs(uint32_t channel) {
  for (uint32_t k = 0; k < PAD_PORTS; ++k)
    if (!(static_cast<double>(pad_record_ref(k).value[channel]) == static_cast<double>(K_FLOAT_ZERO()))) return true;
  return false;
}

void open_kind(uint32_t handle, int32_t kind, uint32_t param) {
  if (const uint32_t body = resolve_cached(handle)) screen0_open_child(handle, body, kind, param);
}
void end_front_end(uint32_t handle) {
  if (const uint32_t body = resolve_cached(handle))
    locked_or32(body + static_cast<uint32_t>(offsetof(ScreenObject, flags)), SCREEN_CLOSING);
}
uint32_t current_index() { return static_cast<uint32_t>(current_catalogue_index()); }

void code_entry_reaction(uint32_t handle, uint32_t body, uint32_t child) {
  const uint32_t child_body = resolve_cached(child);
  if (!child_body) return;
  if (!guest_read<uint32_t>(child_body + CODE_ENTRY_DONE) && !front_end_back_pressed(static_cast<int32_t>(flow(body).head.pad)))
    return;
  if (const uint32_t b = resolve_cached(child); b && guest_read<uint32_t>(b + CODE_ENTRY_DONE))
    screen0_check_code_name(handle, body, b + CODE_ENTRY_TEXT);
  const uint32_t fb = resolve_cached(handle);
  if (!fb) return;
  if (flow(fb).from_main == 0) open_kind(handle, GAME_MENU_KIND, word_at(GAME_MENU_POSITION_ADDR));
  else open_kind(handle, 0, word_at(MAIN_LIST_POSITION_ADDR));
}

// The reaction of the open kind; false when the update ends without the idle watch.
bool react(uint32_t handle, uint32_t body, int32_t kind) {
  const uint32_t target = guest_read<uint32_t>(UPDATE_CASE_TABLE_ADDR + 4 * static_cast<uint32_t>(kind));
  const uint32_t child = flow(body).child;
  switch (target) {
    case CASE_MAIN_LIST: front_end_main_list_reaction(handle, body); return true;
    case CASE_GAME_MENU: front_end_game_menu_reaction(handle, body); return true;
    case CASE_CHOOSER: front_end_chooser_reaction(handle, body); return true;
    case CASE_SELECT:
      if (screen_calls().screen_word_388(child)) {
        if (catalogue_entry_group(current_catalogue_index()) == GROUP_WITH_SECOND_SELECTION) open_kind(handle, 9, 1);
        else end_front_end(handle);
      } else if (screen_calls().screen_word_392(child)) {
        open_kind(handle, 10, current_index());
      }
      return true;
    case CASE_SELECT_SECOND:
      if (screen_calls().screen_word_388(child)) open_kind(handle, 15, 0);
      else if (screen_calls().screen_word_392(child)) open_kind(handle, 3, 0);
      return true;
    case CASE_MATCH_OPTIONS:
      if (screen_calls().screen_word_392(child)) end_front_end(handle);
      else if (screen_calls().screen_word_388(child)) open_kind(handle, 9, 1);
      return true;
    case CASE_SAVE:
      if (screen_calls().screen_word_388(child) || screen_calls().screen_word_392(child))
        open_kind(handle, GAME_MENU_KIND, word_at(GAME_MENU_POSITION_ADDR));
      return true;
    case CASE_LOAD:
      if (screen_calls().screen_word_368(child)) {
        word_at(GAME_MENU_POSITION_ADDR) = 1;
        open_kind(handle, GAME_MENU_KIND, 1);
      } else if (screen_calls().screen_word_372(child)) {
        open_kind(handle, 0, word_at(MAIN_LIST_POSITION_ADDR));
      }
      return true;
    case CASE_MENU_SCREEN:
      if (screen_calls().screen_word_312(child)) {
        if (flow(body).from_main == 0) open_kind(handle, GAME_MENU_KIND, word_at(GAME_MENU_POSITION_ADDR));
        else open_kind(handle, 0, word_at(MAIN_LIST_POSITION_ADDR));
      }
      return true;
    case CASE_GALLERY:
      // The entry gallery asks to go back with its word +320 (entry_gallery_back_requested).
      if (screen_calls().screen_word_320(child) != 0) open_kind(handle, 1, 0);
      return true;
    case CASE_CODE_ENTRY: code_entry_reaction(handle, body, child); return true;
    case CASE_CREDITS:
      if (front_end_back_pressed(static_cast<int32_t>(flow(body).head.pad)) || screen_calls().screen28_word())
        open_kind(handle, 10, current_index());
      return true;
    case CASE_NONE: return true;
    case CASE_END: return false;
    case 0:
      // An image without the table: no reaction, and the update ends as an unresolved case ends it.
      report_empty_image_case("flow screen's update", kind);
      return false;
    default:
      // An indirect transfer into the image: the dispatcher runs it or reports it, and the update ends.
      guest_call<void>(target, guest_conv_cdecl);
      return false;
  }
}

void idle_watch(uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  if (pad_active(static_cast<int32_t>(flow(body).head.pad))) {
    flow(body).stamp = static_cast<uint32_t>(game_clock_ms());
    return;
  }
  if (flow(body).kind != 0) return;
  if (static_cast<uint32_t>(game_clock_ms()) - flow(body).stamp <= ATTRACT_IDLE_MS) return;
  const uint32_t music = flow(body).music;
  level_music_select(music, -2);
  play_movie_loop(ATTRACT_MOVIE_NAME_ADDR, 1, 1);
  view_begin_frame_2d(0);
  if ((body = resolve_cached(handle))) flow(body).stamp = static_cast<uint32_t>(game_clock_ms());
  level_music_select(music, 0);
}

}  // namespace

bool front_end_back_pressed(int32_t port) {
  for (uint32_t k = 0; k < PAD_PORTS; ++k) {
    if (port >= 0 && static_cast<uint32_t>(port) != k) continue;
    const PadRecord& r = pad_record_ref(k);
    if (r.pressed[PAD_B] || r.pressed[PAD_BACK]) return true;
  }
  return false;
}

void screen0_update(uint32_t handle, uint32_t, uint32_t body, uint32_t, uint32_t, uint32_t) {
  if (screen_flag2(handle) && flow(body).kind == GAME_MENU_KIND) {
    const float a = any_pad_differs(PAD_LEFT_TRIGGER) ? 1.0f : 0.0f;
    const float b = any_pad_differs(PAD_RIGHT_TRIGGER) ? 1.0f : 0.0f;
    const float v = K_FLOAT_ZERO();
    if (!(a != v && b != v)) {
      word_at(PAD_SEQUENCE_PROGRESS_ADDR) = 0;
    } else {
      if (!screen0_pad_sequence_step()) return;
      word_at(PAD_SEQUENCE_PROGRESS_ADDR) = 0;
      open_kind(handle, CODE_ENTRY_KIND, 0xFFFFFFFFu);
      return;
    }
  }
  play_sound_requests(front_end_sound_sets());
  if (!(body = resolve_cached(handle))) return;
  if (const uint32_t child = flow(body).child) {
    send_message(MSG_SCREEN_UPDATE, handle, child, 0, 0);
    if (!(body = resolve_cached(handle))) return;
    const int32_t kind = flow(body).kind;
    if (static_cast<uint32_t>(kind) >= FRONT_END_KINDS) return;
    if (!react(handle, body, kind)) return;
  }
  idle_watch(handle);
}

void play_sound_requests(const FrontEndSoundSets& sets) {
  SoundRequests& requests = sound_requests();
  if (requests.confirm) sound_set_play_plain(sets.confirm);
  if (requests.back) sound_set_play_direct(sets.back);
  if (requests.move) sound_set_play_direct(sets.move);
  requests = SoundRequests{};
}
