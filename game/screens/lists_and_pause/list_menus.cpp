// List menus
// Screen classes 26 (the game menu, six items; its third item is selectable only while two
// controllers are connected) and 11 (the main list, three items): a list box of fixed items in a
// fixed frame, the menu's draw and update passed on to it, and a confirmation flag set when A or
// Start is pressed. One implementation, one row per class.
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "runtime/guest_cpu.h"

namespace {

// Runs a menu as a thin owner around a list box, with one constant set of settings per class.
// Setup creates and fills the list box and keeps its handle; draw and update pass to it by
// message, and the handle is checked first since it stays 0 when setup stops early. A press sets
// the menu's own confirmed flag, while the list box holds which item it was; list_menu_reset
// clears both. The strip sprite belongs to the class, not the screen, and gets its texture at
// class load.
struct ListMenuClass {
  uint32_t cls;
  int32_t height;
  int32_t items;
  uint32_t item_table;
  uint32_t strip;
};
constexpr ListMenuClass GAME_MENU{26, 216, 6, GAME_MENU_ITEMS_ADDR, GAME_MENU_STRIP_ADDR};
constexpr ListMenuClass MAIN_LIST{11, 196, 3, MAIN_LIST_ITEMS_ADDR, MAIN_LIST_STRIP_ADDR};

// With the class heights the frame runs from 54, 124 to 294, 340 for the game menu and to 294, 320
// for the main list.
constexpr int32_t FRAME_LEFT = 54, FRAME_TOP = 124, FRAME_WIDTH = 240;
constexpr int32_t TEXT_SIZE = 18, ROW_EXTRA = 6;
// PLACEMENT 9 sets bits 1 and 8 of listbox_build_frame's flags, so the position is the frame's top
// left corner; style bit 2 selects row style 16.
constexpr uint32_t LIST_SCALE = 15, PLACEMENT = 9, STYLE_WRAPPED = 2;
constexpr int32_t TWO_PLAYER_ITEM = 2;
constexpr float STRIP_WIDTH = 208.0f;
constexpr uint32_t TEXTURE_TYPE = 1;
constexpr int32_t STRIP_RECT[4] = {3, 3, 226, 32};

ListMenuScreen& menu(uint32_t body) { return guest_ref<ListMenuScreen>(body); }

void setup(const ListMenuClass& c, uint32_t handle, uint32_t body, uint32_t record) {
  // The class word names the item selected at the start; listbox_select ignores it when it is out
  // of range.
  const int32_t initial = static_cast<int32_t>(guest_ref<ScreenInitRecord>(record).class_word);
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  ListMenuScreen& m = menu(body);
  const int32_t r[4] = {FRAME_LEFT, FRAME_TOP, FRAME_LEFT + FRAME_WIDTH, FRAME_TOP + c.height};
  m.confirmed = 0;
  m.strip_shown = 0;
  m.item_count = c.items;
  std::memcpy(m.frame_rect, r, sizeof r);
  // Stays 0 if a later step fails, which draw, update and destroy take as no list box.
  m.list = 0;
  GuestStackFrame frame;
  const uint32_t list_record = frame.alloc(SCREEN_RECORD_BYTES, 4), position = frame.alloc(12, 4);
  if (!list_record || !position) return;
  std::memset(g2h(list_record), 0, SCREEN_RECORD_BYTES);
  ScreenInitRecord& lr = guest_ref<ScreenInitRecord>(list_record);
  lr.scale = LIST_SCALE;
  // The list box reads this pad itself, so it must match the menu's for both to see the same
  // press.
  lr.pad = m.head.pad;
  lr.owner = handle;
  // The spare height per row plus 6 becomes the row height base. A result of 13, say, is raised to
  // 14 in listbox_setup and then to the text size, 18, in listbox_build_frame.
  lr.class_word = static_cast<uint32_t>(listbox_row_height(c.height, c.items, TEXT_SIZE) + ROW_EXTRA);
  const uint32_t list = create_object(SCREEN_GROUP, LISTBOX_CLASS, list_record, SCREEN_RECORD_BYTES);
  if (!(body = resolve_cached(handle))) return;
  menu(body).list = list;
  if (list) {
    guest_write<float>(position, static_cast<float>(FRAME_LEFT));
    guest_write<float>(position + 4, 0.0f);
    guest_write<float>(position + 8, static_cast<float>(FRAME_TOP));
    // The order counts: the frame sets visible_rows, which the layout needs to fill rows, and the
    // layout sets the count, without which the select would reject the item.
    listbox_build_frame(list, position, PLACEMENT, FRAME_WIDTH, c.height, TEXT_SIZE, 0);
    listbox_forward_864(list, 1, 1, 1, 0);
    listbox_layout(list, c.item_table, c.items, STYLE_WRAPPED, 0);
    listbox_select(list, initial);
  }
  if (c.cls == GAME_MENU.cls) guest_ref<InstanceHeader>(handle_record(handle)).tick = guest_addr::screen26_tick;
}

void draw(const ListMenuClass& c, uint32_t handle, uint32_t body) {
  if (const uint32_t list = menu(body).list) {
    send_message(MSG_SCREEN_DRAW, handle, list, 0, 0);
    if (!(body = resolve_cached(handle))) return;
    // strip_shown follows the list's rows_shown and then stays set, so the strip appears with the
    // rows, after the frame has opened.
    if (!menu(body).strip_shown) menu(body).strip_shown = static_cast<int32_t>(listbox_word_948(list));
  }
  if (menu(body).strip_shown) {
    const float k = guest_read<float>(LIST_MENU_STRIP_INSET_ADDR);
    guest_ref<SpriteRecord>(c.strip).width = STRIP_WIDTH;
    sprite_draw(c.strip, static_cast<float>(static_cast<float>(menu(body).frame_rect[0]) + k),
                static_cast<float>(static_cast<float>(menu(body).frame_rect[3]) - k));
  }
  screen_draw_elements(handle);
}

uint32_t handle_message(const ListMenuClass& c, uint32_t header, uint32_t body, uint32_t state, uint32_t message,
                        uint32_t data) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT:
      if (c.cls == GAME_MENU.cls) screen26_setup(handle, body, data);
      else screen11_setup(handle, body, data);
      return 1;
    case MSG_SCREEN_SCENE_BEGIN: screen_broadcast_12000(handle); return 1;
    case MSG_SCREEN_SCENE_END: screen_broadcast_12001(handle); return 1;
    case MSG_SCREEN_DRAW:
      if (c.cls == GAME_MENU.cls) screen26_draw(handle, body);
      else screen11_draw(handle, body);
      return 1;
    case MSG_SCREEN_UPDATE: list_menu_update(handle, body); return 1;
    case MSG_DESTROY: {
      screen_destroy_elements(handle);
      // Setup never adds the list box with screen_add_element, so it is destroyed by its own
      // handle. The body is looked up afresh after the elements have gone.
      if (const uint32_t b = resolve_cached(handle); b && menu(b).list) destroy_object(menu(b).list);
      return 1;
    }
    default: return 0;
  }
}

void class_load(const ListMenuClass& c) {
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  std::memcpy(g2h(rect), STRIP_RECT, sizeof STRIP_RECT);
  // Both classes ask for the same texture but keep it in their own strip record, so each releases
  // its own on unload.
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, LIST_MENU_STRIP_TEXTURE_ADDR);
  guest_ref<SpriteRecord>(c.strip).texture = texture;
  sprite_set_texture_rect(c.strip, texture, rect, 0, 0);
}

void class_unload(const ListMenuClass& c) { release_and_clear_handle(c.strip); }

}  // namespace

uint32_t screen26_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  return handle_message(GAME_MENU, header, body, state, message, data);
}
uint32_t screen11_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  return handle_message(MAIN_LIST, header, body, state, message, data);
}
void screen26_setup(uint32_t handle, uint32_t body, uint32_t record) { setup(GAME_MENU, handle, body, record); }
void screen11_setup(uint32_t handle, uint32_t body, uint32_t record) { setup(MAIN_LIST, handle, body, record); }
void screen26_draw(uint32_t handle, uint32_t body) { draw(GAME_MENU, handle, body); }
void screen11_draw(uint32_t handle, uint32_t body) { draw(MAIN_LIST, handle, body); }
void screen26_class_load() { class_load(GAME_MENU); }
void screen26_class_unload() { class_unload(GAME_MENU); }
void screen11_class_load() { class_load(MAIN_LIST); }
void screen11_class_unload() { class_unload(MAIN_LIST); }

// Run each tick so the third item follows controllers being plugged in or out;
// listbox_set_item_selectable returns early while nothing has changed.
void screen26_tick(uint32_t, uint32_t body) {
  // Without a list box there is nothing to switch.
  if (const uint32_t list = menu(body).list)
    listbox_set_item_selectable(list, TWO_PLAYER_ITEM, count_connected_pads() >= 2 ? 1 : 0);
}

void list_menu_update(uint32_t handle, uint32_t body) {
  empty_routine();
  if (const uint32_t list = menu(body).list) {
    // The list box goes first: on the same press it stores the selected item, so by the time the
    // menu's flag is set, listbox_word_944_of_316 can tell which one.
    send_message(MSG_SCREEN_UPDATE, handle, list, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  const int32_t port = static_cast<int32_t>(menu(body).head.pad);
  if (menu_pad_pressed(port, PAD_A) || menu_pad_pressed(port, PAD_START)) {
    menu(body).confirmed = 1;
    sound_requests().confirm = 1;
  }
}

// Both must be cleared together: with only the flag cleared, the list box would keep the old item
// and ignore the next confirmation.
void list_menu_reset(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  menu(body).confirmed = 0;
  listbox_clear_confirmed(menu(body).list);
}

// -1 covers both a menu that does not resolve and a list with no confirmed item.
int32_t listbox_word_944_of_316(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? listbox_word_944(menu(body).list) : -1;
}

namespace {
uint32_t game_menu_handler() { return guest_addr::screen26_handle_message; }
uint32_t game_menu_load() { return guest_addr::screen26_class_load; }
uint32_t game_menu_unload() { return guest_addr::screen26_class_unload; }
uint32_t main_list_handler() { return guest_addr::screen11_handle_message; }
uint32_t main_list_load() { return guest_addr::screen11_class_load; }
uint32_t main_list_unload() { return guest_addr::screen11_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, 26, &game_menu_handler, &game_menu_load, &game_menu_unload);
TABLE_CLASS(SCREEN_GROUP, 11, &main_list_handler, &main_list_load, &main_list_unload);
