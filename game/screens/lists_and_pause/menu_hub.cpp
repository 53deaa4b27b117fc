// Menu hub screen
// Screen class 1: a title over a list box of four entries. Confirming an entry closes the list's
// place and opens one sub-page screen (classes 23, 28, 36, 21 or 25) there; when the sub-page
// reports it is done, or for some the player presses back, the hub shows its list again. The list
// box is made once and kept across sub-pages. Back on the list sets the backed-out word that the
// hub's creator watches. Which mode opens which sub-page, and which entry which mode, is the
// image's jump tables.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/guest_cpu.h"

// Runs a parent screen that holds one child at a time, either the kept list box or a sub-page, in
// a single page word. Setup enters list mode; the update passes the frame to the child, then reads
// its result or the pad and leaves the change of page to menu_hub_set_mode. Draw works from the
// state those two leave behind. The list handle and the last confirmed index live in fixed guest
// words outside the body, so they outlast a mode change and setup or teardown has to reset them.
// Body addresses are looked up again from the handle after calls that may create or destroy
// objects.
GUEST_ROUTINE_ROWS(LISTS_AND_PAUSE_MENU_HUB_ROUTINES)

namespace {

// An address's position in its array is the case number the code below uses: screen_table_case
// fetches the image's word for an index and finds it among these. Building and updating have
// separate tables, so reordering one array means reordering the branches that test its cases.
constexpr uint32_t MODE_CASES[6] = {0xC587E, 0xC588C, 0xC58BC, 0xC58E8, 0xC5912, 0xC5930};
constexpr uint32_t UPDATE_CASES[6] = {0xC5BE0, 0xC5C18, 0xC5CA5, 0xC5D3E, 0xC5DCA, 0xC5DF9};
constexpr uint32_t ITEM_CASES[5] = {0xC5F19, 0xC5F26, 0xC5F34, 0xC5F42, 0xC5F50};
constexpr uint32_t PAGE_CLASSES[5] = {23, 28, 36, 21, 25};  // by mode-change case
// A confirmed item passes through two tables: item to item case, this array to a mode, then mode
// to the case that indexes PAGE_CLASSES. Item case 2, for example, asks for mode 4; if the mode
// table sends 4 to case 4, a class-25 screen opens.
constexpr int32_t ITEM_MODES[5] = {1, 2, 4, 0, 3};           // by item case
constexpr int32_t PAGE_TOP = 105;                            // the class-36 page's and the list's top
constexpr int32_t LIST_ITEMS = 4, LIST_WIDTH = 240, LIST_HEIGHT = 236, LIST_TEXT_SIZE = 18, LIST_ROW_EXTRA = 8;
constexpr uint32_t LIST_PLACEMENT = 12, LIST_ANCHOR = 15, LIST_STYLE = 2;
// Left, top, right and bottom within the texture: the title piece is 248 by 45, the strip 225 by
// 29.
constexpr int32_t TITLE_RECT[4] = {6, 124, 254, 169}, BAR_RECT[4] = {2, 3, 227, 32};
constexpr float BAR_WIDTH = 209.0f;

MenuHubScreen& hub(uint32_t body) { return guest_ref<MenuHubScreen>(body); }
uint32_t& hub_list() { return guest_ref<uint32_t>(MENU_HUB_LIST_ADDR); }
int32_t& hub_list_index() { return guest_ref<int32_t>(MENU_HUB_LIST_INDEX_ADDR); }
bool back_pressed(int32_t port) { return menu_pad_pressed(port, PAD_B) || menu_pad_pressed(port, PAD_BACK); }
bool accept_pressed(int32_t port) { return menu_pad_pressed(port, PAD_A) || menu_pad_pressed(port, PAD_START); }

// The list box, made on the first entry into the list and kept; each entry clears its confirmed
// item and selects the entry confirmed last.
void open_list(uint32_t body, uint32_t handle, uint32_t record, int32_t cx) {
  // A failed creation leaves the word 0, so the next entry into the list tries again. The record
  // arrives holding the safe rectangle and is switched to the hub's own rectangle here.
  if (!hub_list()) {
    ScreenInitRecord& r = guest_ref<ScreenInitRecord>(record);
    r.class_word = static_cast<uint32_t>(listbox_row_height(LIST_HEIGHT, LIST_ITEMS, LIST_TEXT_SIZE) + LIST_ROW_EXTRA);
    r.rect = hub(body).head.rect;
    r.scale = LIST_ANCHOR;
    r.pad = hub(body).head.pad;
    r.owner = handle;
    const uint32_t list = create_object(SCREEN_GROUP, LISTBOX_CLASS, record, SCREEN_RECORD_BYTES);
    hub_list() = list;
    if (list) {
      // listbox_build_frame takes a guest address, so the three floats (cx, 0, 105) are laid out
      // in a guest stack frame.
      GuestStackFrame frame;
      if (const uint32_t position = frame.alloc(12, 4)) {
        guest_write<float>(position, static_cast<float>(cx));
        guest_write<float>(position + 4, 0.0f);
        guest_write<float>(position + 8, static_cast<float>(PAGE_TOP));
        listbox_build_frame(list, position, LIST_PLACEMENT, LIST_WIDTH, LIST_HEIGHT, LIST_TEXT_SIZE, 0);
      }
      listbox_forward_864(list, 1, 1, 1, 0);
      listbox_layout(list, MENU_HUB_ITEMS_ADDR, LIST_ITEMS, LIST_STYLE, 0);
    }
  }
  listbox_clear_confirmed(hub_list());
  listbox_select(hub_list(), hub_list_index());
  // The caller's body address may be stale after the creation above, so the handle is resolved
  // again before the list becomes the current page.
  if ((body = resolve_cached(handle))) hub(body).page = hub_list();
}

// Back to the list, with the back sound; `title` shows the title again.
void back_to_list(uint32_t body, uint32_t handle, bool title) {
  // Written before the mode change, because this body address may no longer be valid after it.
  if (title) hub(body).title_shown = 1;
  menu_hub_set_mode(body, handle, MENU_HUB_LIST_MODE);
  sound_requests().back = 1;
}

}  // namespace

void menu_hub_setup(uint32_t body, uint32_t record, uint32_t handle, uint32_t, uint32_t, uint32_t) {
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  MenuHubScreen& h = hub(body);
  h.bar_allowed = 1;
  h.backed_out = h.list_shown = 0;
  // This word is not part of the body; without the reset a new hub would select the entry
  // confirmed in the previous one.
  hub_list_index() = 0;
  h.title_shown = 1;
  // A pooled body keeps its last user's words: a sub-page handle left there could name another
  // screen's live object, which the mode change would destroy.
  h.page = 0;
  menu_hub_set_mode(body, handle, MENU_HUB_LIST_MODE);
}

// Swaps the child: drops the old one, builds the new one, then stores the mode. In between the
// mode is -1, which menu_hub_update rejects, so an update arriving while the page is being built
// runs no page input. Callers should not use their own body address afterwards.
void menu_hub_set_mode(uint32_t body, uint32_t handle, int32_t mode) {
  const int32_t cx = screen_centre_x(hub(body).head.rect.left, hub(body).head.rect.right);
  // The list box shares the page word with the sub-pages but has to survive the change, so it is
  // excluded here.
  if (hub(body).page && hub(body).page != hub_list()) destroy_object(hub(body).page);
  if (!(body = resolve_cached(handle))) return;
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  if (!record) return;
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  copy_rect(record, SCREEN_SAFE_RECT_ADDR);
  guest_ref<ScreenInitRecord>(record).pad = hub(body).head.pad;
  guest_ref<ScreenInitRecord>(record).owner = handle;
  hub(body).page = 0;
  hub(body).mode = -1;
  current_screen_child_flag_304(1);
  current_screen_child_flag_300(1);
  hub(body).bar_allowed = 1;
  // The unsigned compare also turns away negative modes, which matters because screen_table_case
  // reads the table without a bounds check. A rejected mode is still stored at the end, with no
  // page, and the update then ignores it.
  if (static_cast<uint32_t>(mode) <= static_cast<uint32_t>(MENU_HUB_LIST_MODE)) {
    const int32_t which = screen_table_case(MENU_HUB_MODE_CASES_ADDR, mode, MODE_CASES, 6, "menu hub mode");
    // Cases 0 to 4 index PAGE_CLASSES, so the list has to be the remaining case, 5. A result of -1
    // builds nothing.
    if (which == MENU_HUB_LIST_MODE) {
      open_list(body, handle, record, cx);
    } else if (which >= 0) {
      if (which == 2) guest_ref<ScreenInitRecord>(record).rect.top = PAGE_TOP;
      const uint32_t page = create_object(SCREEN_GROUP, PAGE_CLASSES[which], record, SCREEN_RECORD_BYTES);
      if (!(body = resolve_cached(handle))) return;
      hub(body).page = page;
      if (which != 2) hub(body).bar_allowed = 0;
      if (which == 1) current_screen_child_flag_304(1);
      // Cases 1 and 3 replace the 1 passed before the page was made with 0; cases 0 and 4 leave it
      // alone.
      if (which == 1 || which == 3) current_screen_child_flag_300(0);
      if (which == 2) current_screen_child_flag_300(1);
    }
  }
  if (!(body = resolve_cached(handle))) return;
  hub(body).page_set = 1;
  hub(body).mode = mode;
}

void menu_hub_update(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  empty_routine();
  if (const uint32_t page = hub(body).page) {
    // The child runs first, so the requests tested below include those it raises in this same
    // frame.
    send_message(MSG_SCREEN_UPDATE, handle, page, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  const int32_t mode = hub(body).mode;
  if (static_cast<uint32_t>(mode) > static_cast<uint32_t>(MENU_HUB_LIST_MODE)) return;
  const int32_t port = static_cast<int32_t>(hub(body).head.pad);
  const uint32_t page = hub(body).page;
  switch (screen_table_case(MENU_HUB_UPDATE_CASES_ADDR, mode, UPDATE_CASES, 6, "menu hub update")) {
    case 0:
      // The page's own requests end it here, not the pad, and the hub does not ask for the back
      // sound.
      if (pause_options_back_requested(page) || pause_options_exit_requested(page)) menu_hub_set_mode(body, handle, MENU_HUB_LIST_MODE);
      return;
    case 1:
      if (back_pressed(port)) back_to_list(body, handle, false);
      return;
    case 2:
      if (back_pressed(port) || screen28_word()) back_to_list(body, handle, true);
      return;
    case 3:
      if (back_pressed(port)) back_to_list(body, handle, true);
      return;
    case 4:
      if (display_mode_closed(page)) back_to_list(body, handle, false);
      return;
    case 5: {
      const int32_t item = listbox_word_944(page);
      // Back is tested before accept, so it wins when both arrive in one frame, and the remembered
      // index stays as it was.
      if (back_pressed(port)) {
        hub(body).backed_out = 1;
        sound_requests().back = 1;
        return;
      }
      if (!accept_pressed(port)) return;
      sound_requests().confirm = 1;
      // Stored before the mode change because open_list reads it to restore the selection once the
      // sub-page closes.
      hub_list_index() = item;
      if (static_cast<uint32_t>(item) > 4) return;
      const int32_t which = screen_table_case(MENU_HUB_ITEM_CASES_ADDR, item, ITEM_CASES, 5, "menu hub item");
      if (which < 0) return;
      // Item case 4 hides the title until back_to_list is called with `title` true.
      if (which == 4) hub(body).title_shown = 0;
      menu_hub_set_mode(body, handle, ITEM_MODES[which]);
      return;
    }
    default: return;
  }
}

void menu_hub_draw(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  const int32_t cx = screen_centre_x(hub(body).head.rect.left, hub(body).head.rect.right);
  // The tests below read this copy while writes go to the body, so a list_shown set here takes
  // effect at the next draw.
  const MenuHubScreen h = hub(body);
  if (h.bar_allowed && h.page && h.mode == MENU_HUB_LIST_MODE) {
    // The strip waits until the list box's word 948 has been nonzero once. In this file list_shown
    // is cleared only by setup, so after a sub-page closes there is no second wait.
    if (!h.list_shown) {
      if (listbox_word_948(h.page)) hub(body).list_shown = 1;
    } else if (const uint32_t r = listbox_frame_rect(h.page)) {
      const Rect f = guest_read<Rect>(r);
      // With a frame left of 100, a bottom of 400, an inset of 10 and K_FLOAT_ONE taken as 1, the
      // strip is drawn at (109, 390).
      const F87 e(guest_read<float>(LIST_MENU_STRIP_INSET_ADDR));
      sprite_draw(MENU_HUB_BAR_SPRITE_ADDR, static_cast<float>(F87(f.left) + e - F87(K_FLOAT_ONE())),
                  static_cast<float>(F87(f.bottom) - e));
    }
  }
  if (h.page_set && h.page) {
    send_message(MSG_SCREEN_DRAW, handle, h.page, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  screen_draw_elements(handle);
  if (!(body = resolve_cached(handle)) || !hub(body).title_shown) return;
  // The title's height follows the safe rectangle, while its centre comes from the hub's own
  // rectangle.
  const float top = static_cast<float>(guest_read<Rect>(SCREEN_SAFE_RECT_ADDR).top);
  sprite_draw(MENU_HUB_TITLE_SPRITE_ADDR, static_cast<float>(cx),
              static_cast<float>(F87(top) + F87(guest_read<float>(MENU_HUB_TITLE_DROP_ADDR))));
}

void menu_hub_class_load() {
  screen_load_sprite(MENU_HUB_TITLE_SPRITE_ADDR, CHOOSER_TITLE_TEXTURE_ADDR, TITLE_RECT, 0);
  sprite_center_origin(MENU_HUB_TITLE_SPRITE_ADDR);
  screen_load_sprite(MENU_HUB_BAR_SPRITE_ADDR, LIST_MENU_STRIP_TEXTURE_ADDR, BAR_RECT, 0);
  // The texture piece is 225 wide; the strip's width is set to 209 after the load, so the load
  // cannot replace it.
  guest_ref<SpriteRecord>(MENU_HUB_BAR_SPRITE_ADDR).width = BAR_WIDTH;
}

void menu_hub_class_unload() {
  release_and_clear_handle(MENU_HUB_TITLE_SPRITE_ADDR);
  release_and_clear_handle(MENU_HUB_BAR_SPRITE_ADDR);
}

uint32_t menu_hub_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  // Positions carry the meaning: setup, draw, update, teardown, an empty slot, scene end. Setup
  // receives the init record through c.data.
  static constexpr ScreenClassRoutines routines{
      [](const ScreenCall& c) { menu_hub_setup(c.body, c.data, c.handle, c.header, c.time, c.sender); },
      [](const ScreenCall& c) { menu_hub_draw(c.body, c.handle, c.header, c.data, c.time, c.sender); },
      [](const ScreenCall& c) { menu_hub_update(c.body, c.handle, c.header, c.data, c.time, c.sender); },
      [](const ScreenCall& c) {
        screen_destroy_elements(c.handle);
        // The list word outlives this body. If it kept the destroyed handle, the next hub's
        // open_list would skip making a list and use the dead one.
        if (hub_list()) {
          destroy_object(hub_list());
          hub_list() = 0;
        }
      },
      nullptr,
      // The scene's end goes on to the sub-page once one was set.
      [](const ScreenCall& c) {
        screen_broadcast_12001(c.handle);
        if (hub(c.body).page_set && hub(c.body).page) send_message(MSG_SCREEN_SCENE_END, c.handle, hub(c.body).page, 0, 0);
      }};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
// The class row takes functions returning guest addresses, in the order message handler, load,
// unload.
uint32_t hub_handler_word() { return guest_addr::menu_hub_handle_message; }
uint32_t hub_load_word() { return guest_addr::menu_hub_class_load; }
uint32_t hub_unload_word() { return guest_addr::menu_hub_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, MENU_HUB_CLASS, &hub_handler_word, &hub_load_word, &hub_unload_word);
