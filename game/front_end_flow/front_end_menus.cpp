// Front-end menus and catalogue chooser
// How the flow update reacts to its three menu-like children: the main list (new game, load and
// the menu screen), the game menu (save, the three catalogue choosers with their handling of the
// game flag word, the menu screen, quit) and the catalogue chooser (an entry chosen, back, its
// third result). A new game first checks the room on save device 0 and can hand the console over
// to its system image to free room.
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/object_framework/object_store.h"
#include "game/game_shell/save_devices.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_format.h"

namespace {

enum : uint32_t {
  ACTION_SAVE = 0x361AB,
  ACTION_CHOOSER_GROUP_5 = 0x36258,
  ACTION_CHOOSER_LEVELS = 0x36333,
  ACTION_CHOOSER_GROUP_7 = 0x3636A,
  ACTION_MENU_SCREEN = 0x3649C,
  ACTION_QUIT = 0x36549,
};
constexpr uint32_t BLOCK_BYTES = 16384, BLOCK_SHIFT = 14;
constexpr uint32_t ROOM_TEXT_BYTES = 128;
constexpr int32_t GAME_MENU_ACTIONS = 6;
constexpr int32_t ANSWER_CANCEL = 2;

FrontEndScreen& flow(uint32_t body) { return guest_ref<FrontEndScreen>(body); }
uint32_t& word_at(uint32_t addr) { return guest_ref<uint32_t>(addr); }
void open_kind(uint32_t handle, int32_t kind, uint32_t param) {
  if (const uint32_t body = resolve_cached(handle)) screen0_open_child(handle, body, kind, param);
}
void all_available_by_flag() { set_catalogue_all_available(game_flag_test(2) ? 1 : 0); }

// The blocks a new save needs on device 0.
uint32_t blocks_needed() {
  const uint32_t x = savelayer_device_blocks(0) + static_cast<uint32_t>(sizeof(GameProgressRecord));
  if (x < BLOCK_BYTES) return 1;
  return (x >> BLOCK_SHIFT) + ((x & (BLOCK_BYTES - 1)) ? 1 : 0);
}
uint32_t free_blocks() { return save_device_field_3708(0) >> BLOCK_SHIFT; }

// The room check of a new game: with no room on device 0 the player is told how many blocks to
// free and may leave for the console's system image to free them.
void check_room() {
  if (save_device_field_3704(0) != SAVE_DEVICE_NO_ROOM) return;
  const int32_t shown = static_cast<int32_t>(blocks_needed() - free_blocks()) + 1;
  GuestStackFrame frame;
  const uint32_t text = frame.alloc(ROOM_TEXT_BYTES), args = frame.alloc(4);
  if (!text || !args) return;
  guest_write<uint8_t>(text, 0);
  guest_write<int32_t>(args, shown);
  if (const uint32_t format = ui_text(ROOM_MESSAGE_TEXT)) crt_format_bounded(text, ROOM_TEXT_BYTES, format, args);
  if (run_message_box(0, text, 1, 0, 2, -1) == ANSWER_CANCEL) launch_system_image(blocks_needed() - free_blocks());
}

void quit_to_main_list(uint32_t handle) {
  screen0_new_game_reset();
  open_kind(handle, 0, word_at(MAIN_LIST_POSITION_ADDR));
}

int32_t ask_quit(uint32_t handle) { return run_message_box(handle, ui_text(QUIT_QUESTION_TEXT), 1, 0, 0, -1); }

}  // namespace

void front_end_main_list_reaction(uint32_t handle, uint32_t body) {
  const uint32_t child = flow(body).child;
  if (!screen_calls().screen_word_320(child)) return;
  word_at(MAIN_LIST_POSITION_ADDR) = static_cast<uint32_t>(screen_calls().listbox_word_944_of_316(child));
  switch (static_cast<int32_t>(word_at(MAIN_LIST_POSITION_ADDR))) {
    case 0:
      check_room();
      all_available_by_flag();
      screen_calls().screen2_set_word(0);
      game_flags_clear();
      word_at(GAME_MENU_POSITION_ADDR) = 1;
      open_kind(handle, 8, 1);
      break;
    case 1:
      screen_calls().screen2_set_word(3);
      all_available_by_flag();
      open_kind(handle, 5, 0);
      break;
    case 2: open_kind(handle, 6, 0); break;
    default: break;
  }
}

void front_end_game_menu_reaction(uint32_t handle, uint32_t body) {
  const uint32_t child = flow(body).child;
  if (!screen_calls().screen_word_320(child)) {
    if (!front_end_back_pressed(static_cast<int32_t>(flow(body).head.pad))) return;
    sound_requests().back = 1;
    if (ask_quit(handle) != ANSWER_CANCEL) quit_to_main_list(handle);
    return;
  }
  const bool f100 = game_flag_test(0x100), f4 = game_flag_test(4), f80 = game_flag_test(0x80);
  word_at(GAME_MENU_POSITION_ADDR) = static_cast<uint32_t>(screen_calls().listbox_word_944_of_316(child));
  const uint32_t position = word_at(GAME_MENU_POSITION_ADDR);
  if (position >= static_cast<uint32_t>(GAME_MENU_ACTIONS)) return;
  const uint32_t action = guest_read<uint32_t>(GAME_MENU_ACTIONS_ADDR + 4 * position);
  switch (action) {
    case ACTION_SAVE: open_kind(handle, 4, 0); break;
    case ACTION_CHOOSER_GROUP_5:
      word_at(CHOOSER_KIND_ADDR) = 11;
      screen_calls().screen2_set_word(1);
      set_current_catalogue_index(50);
      open_kind(handle, 11, 0);
      game_flags_save();
      game_flags_clear();
      break;
    case ACTION_CHOOSER_LEVELS:
      word_at(CHOOSER_KIND_ADDR) = 1;
      screen_calls().screen2_set_word(2);
      all_available_by_flag();
      open_kind(handle, 1, 0);
      break;
    case ACTION_CHOOSER_GROUP_7:
      word_at(CHOOSER_KIND_ADDR) = 12;
      screen_calls().screen2_set_word(4);
      all_available_by_flag();
      open_kind(handle, 12, 0);
      game_flags_save();
      game_flags_clear();
      if (f100) game_flags_set(0x100);
      if (f4) {
        game_flags_set(4);
        game_flags_set(0x2000);
      }
      if (f80) game_flags_set(0x80);
      break;
    case ACTION_MENU_SCREEN: open_kind(handle, 6, 0); break;
    case ACTION_QUIT:
      if (ask_quit(handle) == ANSWER_CANCEL) screen_calls().list_menu_reset(child);
      else quit_to_main_list(handle);
      break;
    case 0: report_empty_image_case("game menu's action", static_cast<int32_t>(position)); break;
    default: guest_call<void>(action, guest_conv_cdecl); break;
  }
}

void front_end_chooser_reaction(uint32_t handle, uint32_t body) {
  const uint32_t child = flow(body).child;
  const int32_t kind = flow(body).kind;
  if (screen_calls().screen2_word_544(child)) {
    open_kind(handle, 3, 0);
  } else if (screen_calls().screen2_word_548(child)) {
    if (kind == 11 || kind == 12) game_flags_restore();
    if (kind == 12) manager13k_reset_tables();
    open_kind(handle, 8, word_at(GAME_MENU_POSITION_ADDR));
  } else if (screen_calls().screen2_word_552(child)) {
    open_kind(handle, 14, 0);
  }
}
