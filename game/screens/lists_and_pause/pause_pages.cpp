// Pause screen pages and menu actions
// The one-player pause screen's pages: building a page (its child screen, which tabs, prompts,
// header and backdrop show), the per-frame update (the menu sounds, the child's update, then the
// page's own input) and the tab row's left and right. The pause menu's four items open the option
// list, open the options page (screen class 23), or end the level after a question (play it
// again, or go back to the front end). The page builder, the page input and the menu items are switches whose case tables
// lie in the game image.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/sound_set_type.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t FORM_CLASS = 23, OPTION_LIST_CLASS = 21;
constexpr uint32_t FORM_PAGE_WORD = 2;
constexpr int32_t PANEL_TOP = 75;
constexpr int32_t MENU_HEIGHT = 260, MENU_ITEMS = 4, MENU_TEXT_SIZE = 18, MENU_WIDTH = 330;
constexpr uint32_t MENU_PLACEMENT = 9, MENU_STYLE = 2;
constexpr uint32_t REPLAY_QUESTION = 1969, LEAVE_QUESTION = 1970;
constexpr uint32_t REPLAY_REQUEST = 0x2, LEAVE_REQUEST = 0x100000;
constexpr int32_t MENU_PAGE = 5, LOG_PAGE = 3, STATUS_PAGE = 4, OPTIONS_PAGE = 1, FORM_PAGE = 0;
constexpr int32_t TAB_PAGE[3] = {MENU_PAGE, LOG_PAGE, STATUS_PAGE};

// The case bodies of the three switches, by index; the page builder's and the page input's
// third word is the address past the switch (nothing is done).
constexpr uint32_t PAGE_CASES[6] = {0xC38BB, 0xC3916, 0xC3AB0, 0xC394C, 0xC3957, 0xC39C2};
constexpr uint32_t INPUT_CASES[6] = {0xC4622, 0xC46CD, 0xC475A, 0xC474E, 0xC475D, 0xC47DC};
constexpr uint32_t ITEM_CASES[4] = {0xC4876, 0xC488E, 0xC48A6, 0xC4911};

PauseScreen& screen(uint32_t body) { return guest_ref<PauseScreen>(body); }


bool pressed(const PauseScreen& s, uint32_t a, uint32_t b) {
  const int32_t port = static_cast<int32_t>(s.head.pad);
  return menu_pad_pressed(port, a) || menu_pad_pressed(port, b);
}

// Right (or left) on the screen's pads: the D-pad, or the left stick on the frame it left its
// centre with its value above (below) the threshold. A NaN is neither.
bool stick_or_dpad(int32_t port, uint32_t dpad, bool right) {
  const float c = K_FLOAT_ZERO();
  const uint32_t first = port < 0 ? 0 : static_cast<uint32_t>(port), last = port < 0 ? PAD_PORTS : first + 1;
  for (uint32_t k = first; k < last && k < PAD_PORTS; ++k) {
    const PadRecord& p = pad_record_ref(k);
    const float v = p.value[PAD_LEFT_X];
    if (p.pressed[dpad] || (p.pressed[PAD_LEFT_X] && (right ? v > c : v < c))) return true;
  }
  return false;
}

void request_from_entry(uint32_t flag) {
  if (const uint32_t entry = catalogue_entry(current_catalogue_index()))
    guest_write<uint32_t>(entry, guest_read<uint32_t>(entry) | flag);
}

// Items 2 and 3: the question, and on a yes the level ends with the entry's request.
void end_level_on_yes(uint32_t handle, uint32_t question, uint32_t request) {
  const int32_t answer = run_message_box(handle, table_resource_entry(text_table_handle(), question), 1, 0, 0, -1);
  if (answer != 1) {
    if (const uint32_t body = resolve_cached(handle)) listbox_clear_confirmed(screen(body).page_child);
    return;
  }
  request_from_entry(request);
  if (request == REPLAY_REQUEST) set_level_package(1);
  screen_close(handle);
  quit_requested() = 1;
}

void run_item(uint32_t handle, int32_t item) {
  SoundRequests& sounds = sound_requests();
  switch (screen_table_case(PAUSE_ITEM_CASES_ADDR, item, ITEM_CASES, 4, "pause menu item")) {
    case 0:
      sounds.confirm = 1;
      pause_screen_set_page(handle, OPTIONS_PAGE);
      break;
    case 1:
      sounds.confirm = 1;
      pause_screen_set_page(handle, FORM_PAGE);
      break;
    case 2: end_level_on_yes(handle, REPLAY_QUESTION, REPLAY_REQUEST); break;
    case 3: end_level_on_yes(handle, LEAVE_QUESTION, LEAVE_REQUEST); break;
    default: break;
  }
}

}  // namespace

// The case the image's table word selects, or -1 after the indirect path has run (a word that is
// none of the routine's cases) or nothing has (a word of 0: an image without the table).
int32_t screen_table_case(uint32_t table, int32_t index, const uint32_t* cases, int32_t count, const char* name) {
  if (guest_read<uint32_t>(table + 4 * static_cast<uint32_t>(index)) == 0) {
    report_empty_image_case(name, index);
    return -1;
  }
  return image_case(table, static_cast<uint32_t>(index), cases, static_cast<uint32_t>(count), -1);
}

void pause_screen_set_page(uint32_t handle, int32_t page) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  const Rect r = screen(body).head.rect;
  const int32_t cx = screen_centre_x(r.left, r.right);
  if (const uint32_t child = screen(body).page_child; child && child != pause_list_box()) {
    destroy_object(child);
    if (!(body = resolve_cached(handle))) return;
  }
  screen(body).page_child = 0;
  screen(body).page = -1;
  set_vibration_enabled(static_cast<uint32_t>(vibration_option()));
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4), position = frame.alloc(12, 4);
  if (!record || !position) return;
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  copy_rect(record, SCREEN_SAFE_RECT_ADDR);
  ScreenInitRecord& rec = guest_ref<ScreenInitRecord>(record);
  rec.pad = screen(body).head.pad;
  rec.owner = handle;
  for (uint32_t e : screen(body).prompts)
    if (e) set_instance_flag2(e, 0);
  pause_screen_show_tabs(body, 1);
  if (!(body = resolve_cached(handle))) return;
  screen(body).show_banner = screen(body).show_header = 1;
  screen(body).show_backdrop = 0;
  const int32_t which = page >= 0 && page <= 5 ? screen_table_case(PAUSE_PAGE_CASES_ADDR, page, PAGE_CASES, 6, "pause page") : -1;
  uint32_t child = 0;
  switch (which) {
    case 0:
      rec.class_word = FORM_PAGE_WORD;
      child = create_object(SCREEN_GROUP, FORM_CLASS, record, SCREEN_RECORD_BYTES);
      if (!(body = resolve_cached(handle))) return;
      screen(body).page_child = child;
      screen(body).show_header = 0;
      pause_screen_show_tabs(body, 0);
      for (uint32_t e : screen(body).prompts)
        if (e) set_instance_flag2(e, 1);
      screen(body).show_backdrop = 1;
      break;
    case 1:
      child = create_object(SCREEN_GROUP, OPTION_LIST_CLASS, record, SCREEN_RECORD_BYTES);
      if (!(body = resolve_cached(handle))) return;
      screen(body).page_child = child;
      legend_set_backdrop(child, 1);
      if (const uint32_t e = screen(body).prompts[1]) set_instance_flag2(e, 1);
      pause_screen_show_tabs(body, 0);
      screen(body).show_header = 0;
      break;
    case 3: screen(body).show_header = 0; break;
    case 4: {
      child = status_list_open(record, body + offsetof(PauseScreen, panel_rect));
      if (!(body = resolve_cached(handle))) return;
      screen(body).page_child = child;
      screen(body).show_header = 0;
      break;
    }
    case 5:
      if (!pause_list_box()) {
        rec.class_word = static_cast<uint32_t>(listbox_row_height(MENU_HEIGHT, MENU_ITEMS, MENU_TEXT_SIZE));
        copy_rect(record, body + offsetof(PauseScreen, panel_rect));
        const uint32_t list = create_object(SCREEN_GROUP, LISTBOX_CLASS, record, SCREEN_RECORD_BYTES);
        pause_list_box() = list;
        if (list) {
          guest_write<float>(position, static_cast<float>(F87(cx) - F87(guest_read<float>(PAUSE_LIST_SHIFT_ADDR))));
          guest_write<float>(position + 4, 0.0f);
          guest_write<float>(position + 8, static_cast<float>(r.top + PANEL_TOP));
          listbox_build_frame(list, position, MENU_PLACEMENT, MENU_WIDTH, MENU_HEIGHT, MENU_TEXT_SIZE, 0);
          listbox_forward_864(list, 1, 0, 1, 1);
          listbox_layout(list, PAUSE_MENU_ITEMS_ADDR, MENU_ITEMS, MENU_STYLE, 0);
          listbox_frame_set_word84(list, 1);
        }
        if (!(body = resolve_cached(handle))) return;
      }
      // Without a list box the page shows no menu; its input still changes tabs.
      if (pause_list_box()) listbox_clear_confirmed(pause_list_box());
      screen(body).page_child = pause_list_box();
      break;
    default: break;  // page 2, an unknown page, or a case word that is none of these
  }
  screen(body).page = page;
  screen(body).page_shown = 1;
}

void pause_screen_update(uint32_t body, uint32_t handle) {
  service_sound_voices();
  play_sound_requests(pause_sounds());
  SoundRequests& sounds = sound_requests();
  if (!(body = resolve_cached(handle))) return;
  if (const uint32_t child = screen(body).page_child) {
    send_message(MSG_SCREEN_UPDATE, handle, child, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  const int32_t page = screen(body).page;
  if (page < 0 || page > 5) return;
  const PauseScreen s = screen(body);
  switch (screen_table_case(PAUSE_INPUT_CASES_ADDR, page, INPUT_CASES, 6, "pause page input")) {
    case 0:
      if (pressed(s, PAD_B, PAD_BACK)) sounds.back = 1;
      // A form that could not be made counts as finished: the page goes back to the menu.
      if (!s.page_child || pause_options_back_requested(s.page_child) || pause_options_exit_requested(s.page_child))
        pause_screen_set_page(handle, MENU_PAGE);
      break;
    case 1:
      if (pressed(s, PAD_B, PAD_BACK)) {
        pause_screen_set_page(handle, MENU_PAGE);
        sounds.back = 1;
      }
      break;
    case 3:
      message_log_send_update();
      if ((body = resolve_cached(handle))) pause_screen_tab_input(body, handle);
      break;
    case 4:
      if (pressed(s, PAD_A, PAD_START)) {
        sounds.confirm = 1;
        screen_close(handle);
      } else {
        pause_screen_tab_input(body, handle);
      }
      break;
    case 5: {
      const int32_t item = s.page_child ? listbox_word_944(s.page_child) : -1;
      screen(body).last_item = item;
      if (pressed(s, PAD_A, PAD_START) && static_cast<uint32_t>(item) <= 3) run_item(handle, item);
      else pause_screen_tab_input(body, handle);
      break;
    }
    default: break;
  }
}

void pause_screen_tab_input(uint32_t body, uint32_t handle) {
  const int32_t old = screen(body).tab;
  const int32_t port = static_cast<int32_t>(screen(body).head.pad);
  const bool right = stick_or_dpad(port, PAD_DPAD_RIGHT, true);
  const bool left = !right && stick_or_dpad(port, PAD_DPAD_LEFT, false);
  int32_t tab = old;
  if (right) tab = old + 1 == 3 ? 0 : old + 1;
  else if (left) tab = old - 1 == -1 ? 2 : old - 1;
  screen(body).tab = tab;
  // A tab outside 0..2 (a damaged body) has no elements to signal and no page.
  const auto valid = [](int32_t t) { return t >= 0 && t <= 2; };
  if (tab != old) {
    const PauseScreen s = screen(body);
    if (valid(old)) {
      send_msg_12004(handle, s.tab_frames[old]);
      send_msg_12004(handle, s.tab_labels[old]);
    }
    if (valid(tab)) {
      send_msg_12003(handle, s.tab_frames[tab]);
      send_msg_12003(handle, s.tab_labels[tab]);
    }
  }
  if ((right || left) && valid(tab)) pause_screen_set_page(handle, TAB_PAGE[tab]);
}
