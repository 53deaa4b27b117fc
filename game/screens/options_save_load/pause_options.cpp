// Pause options screen
// A list of items over the screen; an item opens its page (a screen of its own, created at set-up
// with this screen as owner) inside a frame inset from the screen, and the page's accept or
// cancel brings the list back with that item highlighted. In the two-player pause (mode 1) the
// screen also plays the menu sounds, resumes (closes itself) or quits (closes itself and ends the
// level) from its last two items, and keeps vibration off while it is open.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/vibration.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(PAUSE_OPTIONS_SYNTHETIC_ROUTINES)

namespace {

constexpr uint32_t FRAME_ELEMENT_CLASS = 2;
constexpr uint32_t PAGE_CLASSES[4] = {CONTROLLER_OPTIONS_CLASS, 33, 32, 34};
constexpr int32_t RESUME_ITEM = 2, QUIT_ITEM = 3;
constexpr int32_t PAUSE_LABEL_TEXT = 0x3A2, SAME_PLAYER_TEXT = 0x6EC, OTHER_PLAYER_TEXT = 0x6EB;
constexpr float LABEL_SIZE = 18.0f;
constexpr int32_t ROW_HEIGHT = 18;
// The page classes' result words: the on/off page's cancelled word is +324.
constexpr uint32_t ONOFF_CANCELLED_WORD = 324;

PauseOptionsScreen& screen(uint32_t body) { return guest_ref<PauseOptionsScreen>(body); }

struct PageResults {
  uint32_t (*accepted)(uint32_t);
  uint32_t (*cancelled)(uint32_t);
  void (*clear)(uint32_t);
};
uint32_t onoff_cancelled(uint32_t page) {
  const uint32_t body = resolve_cached(page);
  return body ? guest_read<uint32_t>(body + ONOFF_CANCELLED_WORD) : 0;
}
constexpr PageResults PAGE_RESULTS[4] = {
    {&screen31_accepted, &screen31_cancelled, &screen31_clear_result},
    {&audio_options_accepted, &audio_options_cancelled, &audio_options_clear_result},
    {&screen_word_328, &onoff_cancelled, &screen_clear_324_328},
    {&difficulty_screen_accepted, &difficulty_screen_backed_out, &difficulty_screen_reset},
};

bool pressed(int32_t port, uint32_t a, uint32_t b) { return menu_pad_pressed(port, a) || menu_pad_pressed(port, b); }

uint32_t make_label(uint32_t handle, uint32_t record, int32_t text, int32_t style) {
  const uint32_t label = create_object(ELEMENT_GROUP, TEXT_LABEL_CLASS, record, ELEMENT_RECORD_BYTES);
  if (!label) return 0;
  screen_add_element(handle, label);
  element_set_word44(label, LABEL_SIZE);
  text_element_set_text(label, text, style);
  return label;
}

}  // namespace

uint32_t pause_options_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  ScreenMessage m;
  if (const int32_t answer = screen_message(header, state, message, m); answer >= 0) return static_cast<uint32_t>(answer);
  switch (m.id) {
    case MSG_INIT: pause_options_setup(m.handle, body, data); return 1;
    case MSG_DESTROY: pause_options_teardown(m.handle, body); return 1;
    case MSG_SCREEN_DRAW: pause_options_draw(m.handle, body); return 1;
    case MSG_SCREEN_UPDATE: pause_options_update(m.handle, body); return 1;
    default: return 0;
  }
}

void pause_options_setup(uint32_t handle, uint32_t body, uint32_t record) {
  const uint32_t mode = guest_ref<ScreenInitRecord>(record).class_word;
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  OptionsSaveLoadState& st = options_save_load_state();
  {
    PauseOptionsScreen& p = screen(body);
    p.state = PAUSE_OPTIONS_LIST_STATE;
    p.back_requested = p.exit_requested = p.list_open = 0;
    p.standalone = mode == 1 ? 1 : 0;
    p.frame = p.pause_label = p.player_label = p.list = 0;
    std::memset(p.pages, 0, sizeof p.pages);
  }
  const bool standalone = mode == 1;
  if (standalone) set_vibration_enabled(0);
  st.pause_last_item = 0;
  const Rect r = screen(body).head.rect;
  const int32_t port = static_cast<int32_t>(screen(body).head.pad);
  const int32_t W = r.right - r.left, H = r.bottom - r.top, cx = r.left + W / 2;

  GuestStackFrame frame;
  const uint32_t element = owned_element_record(frame, handle);
  const uint32_t screen_record = frame.alloc(SCREEN_RECORD_BYTES, 4), position = frame.alloc(12, 4);
  if (!element || !screen_record || !position) return;
  const int32_t page_rect[4] = {r.left + 10, r.top + 72, r.right - 10, r.bottom - 72};
  set_rect(element, page_rect[0], page_rect[1], page_rect[2], page_rect[3]);
  const uint32_t frame_element = create_object(ELEMENT_GROUP, FRAME_ELEMENT_CLASS, element, ELEMENT_RECORD_BYTES);
  if (frame_element)
    if (const uint32_t f = resolve_cached(frame_element)) {
      FramePanelElement& e = guest_ref<FramePanelElement>(f);
      e.open_height = e.head.rect[3] - e.head.rect[1] + 1;  // fully open at once
    }

  // Two labels kept as children; the draw does not show them.
  guest_ref<ElementInitRecord>(element).class_word = 1;
  set_rect(element, r.left + 10, r.top + 102, r.right - 10, r.top + 122);
  const uint32_t pause_label = make_label(handle, element, PAUSE_LABEL_TEXT, 1);
  uint32_t player_label = 0;
  if (const uint32_t second = guest_read<uint32_t>(SECOND_PLAYER_HANDLE_ADDR); port >= 0 && second) {
    const bool same = static_cast<int32_t>(camera_get_port(second)) == port;
    player_label = make_label(handle, element, same ? SAME_PLAYER_TEXT : OTHER_PLAYER_TEXT, 4);
  }

  child_screen_record(screen_record, static_cast<uint32_t>(port), handle);
  ScreenInitRecord& sr = guest_ref<ScreenInitRecord>(screen_record);
  sr.rect = r;
  sr.class_word = static_cast<uint32_t>(listbox_row_height(H - 144, 4, ROW_HEIGHT));
  const uint32_t list = create_object(SCREEN_GROUP, LISTBOX_CLASS, screen_record, SCREEN_RECORD_BYTES);
  if (list) {
    guest_write<float>(position, static_cast<float>(cx));
    guest_write<float>(position + 4, 0.0f);
    guest_write<float>(position + 8, static_cast<float>(r.top + 72));
    listbox_build_frame(list, position, 0x0C, (W - 20) / 2,
                        mode == 2 ? H - 198 : H - 144, ROW_HEIGHT, 0);
    const uint32_t items = st.pause_items ? st.pause_items + (standalone ? 16 : 0) : 0;
    listbox_layout(list, items, mode == 2 ? 3 : 4, 2, 0);
    listbox_clear_confirmed(list);
    if (standalone) st.pause_last_item = RESUME_ITEM;
    listbox_select(list, st.pause_last_item);
  }

  uint32_t pages[4] = {};
  sr.rect = Rect{page_rect[0], page_rect[1], page_rect[2], page_rect[3]};
  sr.class_word = 0;
  sr.pad = static_cast<uint32_t>(port);
  sr.owner = handle;
  for (uint32_t n = 0; n < (standalone ? 2u : 4u); ++n)
    pages[n] = create_object(SCREEN_GROUP, PAGE_CLASSES[n], screen_record, SCREEN_RECORD_BYTES);
  if ((body = resolve_cached(handle))) {
    PauseOptionsScreen& p = screen(body);
    p.frame = frame_element;
    std::memcpy(p.page_rect, page_rect, sizeof page_rect);
    p.pause_label = pause_label;
    p.player_label = player_label;
    p.list = list;
    std::memcpy(p.pages, pages, sizeof pages);
  }
  vibration_stop_all();
}

void pause_options_update(uint32_t handle, uint32_t body) {
  OptionsSaveLoadState& st = options_save_load_state();
  if (screen(body).standalone) {
    service_sound_voices();
    FrontEndSoundSets sets{st.pause_sound_sets[2], st.pause_sound_sets[1], st.pause_sound_sets[0]};
    play_sound_requests(sets);
    if (!(body = resolve_cached(handle))) return;
  }
  const int32_t state = screen(body).state;
  const int32_t port = static_cast<int32_t>(screen(body).head.pad);
  if (state >= 0 && state < PAUSE_OPTIONS_LIST_STATE) {
    const uint32_t page = screen(body).pages[state];
    if (!page) return;
    send_message(MSG_SCREEN_UPDATE, handle, page, 0, 0);
    const PageResults& results = PAGE_RESULTS[state];
    if (!results.accepted(page) && !results.cancelled(page)) return;
    results.clear(page);
    if (!(body = resolve_cached(handle))) return;
    screen(body).state = PAUSE_OPTIONS_LIST_STATE;
    listbox_select(screen(body).list, st.pause_last_item);
    return;
  }
  if (state != PAUSE_OPTIONS_LIST_STATE) return;
  const uint32_t list = screen(body).list;
  if (!list) return;
  send_message(MSG_SCREEN_UPDATE, handle, list, 0, 0);
  if (!(body = resolve_cached(handle))) return;
  if (screen(body).standalone && pressed(port, PAD_A, PAD_START)) {
    sound_requests().confirm = 1;
    const int32_t chosen = listbox_word_944(list);
    if (chosen == RESUME_ITEM || chosen == QUIT_ITEM) {
      screen_close(handle);
      if (chosen == QUIT_ITEM) level_end_begin(1, 0);
      return;
    }
  }
  if (const int32_t chosen = listbox_word_944(list); chosen != -1) {
    screen(body).state = chosen;
    st.pause_last_item = chosen;
    listbox_clear_confirmed(list);
  }
  if (pressed(port, PAD_B, PAD_BACK)) {
    sound_requests().back = 1;
    if ((body = resolve_cached(handle))) screen(body).back_requested = 1;
  }
}

void pause_options_draw(uint32_t handle, uint32_t body) {
  if (!screen(body).list_open) screen(body).list_open = static_cast<int32_t>(listbox_word_948(screen(body).list));
  const int32_t state = screen(body).state;
  if (state == PAUSE_OPTIONS_LIST_STATE && screen(body).list) {
    send_message(MSG_SCREEN_DRAW, handle, screen(body).list, 0, 0);
  } else if (state != 3 && screen(body).frame) {
    send_msg_12002(screen(body).frame, handle);
  }
  if (!(body = resolve_cached(handle))) return;
  const PauseOptionsScreen p = screen(body);
  if (!p.list_open || p.state < 0 || p.state >= PAUSE_OPTIONS_LIST_STATE) return;
  if (p.standalone && p.state >= 2) return;
  if (const uint32_t page = p.pages[p.state]) send_message(MSG_SCREEN_DRAW, handle, page, 0, 0);
}

void pause_options_teardown(uint32_t handle, uint32_t body) {
  screen_destroy_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  const PauseOptionsScreen p = screen(body);
  for (const uint32_t h : {p.frame, p.pages[0], p.pages[1], p.pages[2], p.pages[3], p.list})
    if (h) destroy_object(h);
  if (p.standalone) set_vibration_enabled(static_cast<uint32_t>(vibration_option()));
}

void pause_options_class_load() {
  OptionsSaveLoadState& st = options_save_load_state();
  if (!st.pause_items) st.pause_items = crt_calloc(8, 4);
  if (st.pause_items) {
    std::memcpy(g2h(st.pause_items), PAUSE_OPTIONS_ITEMS, 16);
    std::memcpy(g2h(st.pause_items + 16), PAUSE_OPTIONS_TWO_PLAYER_ITEMS, 16);
  }
  st.pause_sound_sets[0] = make_sound_set(PAUSE_CONFIRM_SOUND_NAME_ADDR);
  st.pause_sound_sets[1] = make_sound_set(PAUSE_BACK_SOUND_NAME_ADDR);
  st.pause_sound_sets[2] = make_sound_set(PAUSE_MOVE_SOUND_NAME_ADDR);
}

void pause_options_class_unload() {
  for (uint32_t& s : options_save_load_state().pause_sound_sets) {
    release_resource(s);
    s = 0;
  }
}

TABLE_CLASS(SCREEN_GROUP, PAUSE_OPTIONS_CLASS, &pause_options_handle_message_routine_word,
            &pause_options_class_load_routine_word, &pause_options_class_unload_routine_word);
