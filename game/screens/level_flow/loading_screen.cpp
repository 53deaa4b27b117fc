// Loading screen
// Screen class 13: what the outer flow shows while a level's package loads. The entry's group
// backdrop, title strip and texts, a hint, two spinners and, once loading has finished, a prompt;
// then it waits for a confirm press. It is not run by the screen loop: the outer flow and the
// package loader render it frame by frame through level_view_render. Its draw is
// loading_screen_draw.cpp, its pictures loading_pictures.cpp.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/random.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/level_flow/screen_messages.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t TEXTURE_TYPE = 1;
constexpr uint32_t BOX_CLASS = 2;
constexpr uint32_t PLACED_IN_EXTENT = 15;
constexpr int32_t BOX_WIDTH = 520, BOX_HEIGHT = 250, BOX_TOP = 66;
constexpr int32_t PROMPT_AT[2] = {381, 374}, PROMPT_SIZE[2] = {80, 40};
constexpr uint32_t PROMPT_PICTURE = 6, PROMPT_TEXT = 0x341;
constexpr int32_t FIRST_TEXT_GROUP_WITHOUT_BOX = 5;
constexpr int32_t STRIP_WIDTH = 256, STRIP_HEIGHT = 28, BACKDROP_PIXELS = 256;
constexpr uint32_t CLEAR_COLOUR = 0xFF000000u;

// The five class sprites, their picture and texel rectangle, and whether their origin is centred.
struct ClassSprite {
  uint32_t sprite;
  uint32_t name;
  int32_t rect[4];
  bool centred;
};
constexpr ClassSprite CLASS_SPRITES[] = {
    {LOADING_SPRITE_BAR_ADDR, LOADING_PICTURE_A_NAME_ADDR, {0, 84, 256, 110}, true},
    {LOADING_SPRITE_SMALL_ADDR, LOADING_PICTURE_A_NAME_ADDR, {103, 108, 163, 128}, false},
    {LOADING_SPRITE_HUB_ADDR, OVERLAY_TEXTURE_NAME_ADDR, {0, 84, 44, 128}, true},
    {LOADING_SPRITE_SPIN_A_ADDR, OVERLAY_TEXTURE_NAME_ADDR, {0, 0, 77, 77}, true},
    {LOADING_SPRITE_SPIN_B_ADDR, OVERLAY_TEXTURE_NAME_ADDR, {70, 70, 128, 128}, true},
};

LoadingScreenBody& screen(uint32_t body) { return guest_ref<LoadingScreenBody>(body); }
uint32_t& loading_done() { return guest_ref<uint32_t>(LOADING_DONE_ADDR); }
uint32_t& loading_screen_handle() { return guest_ref<uint32_t>(LOADING_SCREEN_HANDLE_ADDR); }

void set_texture_rect(uint32_t sprite, uint32_t texture, int32_t l, int32_t t, int32_t r, int32_t b) {
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4);
  if (!rect) return;
  set_rect(rect, l, t, r, b);
  sprite_set_texture_rect(sprite, texture, rect, 0, 0);
}

}  // namespace

void screen13_class_load() {
  for (const ClassSprite& c : CLASS_SPRITES) {
    const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, c.name);
    guest_ref<SpriteRecord>(c.sprite).texture = texture;
    set_texture_rect(c.sprite, texture, c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    if (c.centred) sprite_center_origin(c.sprite);
  }
}

void screen13_class_unload() {
  for (uint32_t s : {LOADING_SPRITE_SMALL_ADDR, LOADING_SPRITE_BAR_ADDR, LOADING_SPRITE_HUB_ADDR,
                     LOADING_SPRITE_SPIN_A_ADDR, LOADING_SPRITE_SPIN_B_ADDR})
    release_and_clear_handle(s);
}

void screen13_setup(uint32_t body, uint32_t handle, uint32_t record) {
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  const int32_t index = guest_read<int32_t>(record + offsetof(ScreenInitRecord, class_word));
  const int32_t group = catalogue_entry_group(index);
  const EntryScreenRecord r = entry_screen_record(index);
  {
    LoadingScreenBody& s = screen(body);
    s.spin_angle_a = s.spin_angle_b = 0.0f;
    s.continue_flag = 0;
    s.load_entry_index = index;
    s.load_entry_group = group;
  }
  const uint32_t title = ui_text(static_cast<uint32_t>(r.title));
  const uint32_t subtitle = ui_text(static_cast<uint32_t>(r.subtitle));
  // A hint of -1 draws one of the 25 at random; another hint in range names its own.
  uint32_t hint = 0;
  if (r.hint == -1) {
    const uint32_t k = random_int_b() % LOADING_HINT_COUNT;
    hint = ui_text(guest_read<uint32_t>(LOADING_HINT_TEXTS_ADDR + 4 * k));
  } else if (static_cast<uint32_t>(r.hint) < LOADING_HINT_COUNT) {
    hint = ui_text(guest_read<uint32_t>(LOADING_HINT_TEXTS_ADDR + 4 * static_cast<uint32_t>(r.hint)));
  }
  const uint32_t backdrop = group_backdrop_texture(group);
  guest_ref<SpriteRecord>(LOADING_BACKDROP_ADDR).texture = backdrop;
  set_texture_rect(LOADING_BACKDROP_ADDR, backdrop, 0, 0, BACKDROP_PIXELS, BACKDROP_PIXELS);
  {
    GuestStackFrame frame;
    if (const uint32_t full = frame.alloc(16, 4)) {
      screen_rect_full(full);
      const Rect f = guest_read<Rect>(full);
      guest_ref<SpriteRecord>(LOADING_BACKDROP_ADDR).width = static_cast<float>(f.right - f.left);
      guest_ref<SpriteRecord>(LOADING_BACKDROP_ADDR).height = static_cast<float>(f.bottom - f.top);
    }
  }
  if (!(body = resolve_cached(handle))) return;
  {
    LoadingScreenBody& s = screen(body);
    s.title_text = title;
    s.subtitle_text = subtitle;
    s.hint_text = hint;
  }
  GuestStackFrame frame;
  const uint32_t element = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!element) return;
  std::memset(g2h(element), 0, ELEMENT_RECORD_BYTES);
  ElementInitRecord& e = guest_ref<ElementInitRecord>(element);
  e.scale = PLACED_IN_EXTENT;
  e.owner = handle;
  e.class_word = 1;
  if (group < FIRST_TEXT_GROUP_WITHOUT_BOX) {
    const Rect x = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
    const F87 shift = F87(K_FLOAT_HALF()) * F87(static_cast<float>(x.right - x.left)) - F87(K_LOADING(LOADING_BLOCK_SHIFT_ADDR));
    const int32_t dx = static_cast<int32_t>(crt_truncate(shift.v));
    set_rect(element, dx, BOX_TOP, dx + BOX_WIDTH, BOX_TOP + BOX_HEIGHT);
    std::memcpy(screen(body).box_rect, g2h(element), sizeof screen(body).box_rect);
    const uint32_t box = create_object(ELEMENT_GROUP, BOX_CLASS, element, ELEMENT_RECORD_BYTES);
    if (!(body = resolve_cached(handle))) return;
    screen(body).box_element = box;
    if (box) {
      screen_add_element(handle, box);
      element_set_height(box, static_cast<float>(BOX_HEIGHT));
    }
  }
  const uint32_t sheet = entry_title_sheet(index);
  guest_write<uint32_t>(LOADING_TITLE_SHEET_ADDR, sheet);
  if (!(body = resolve_cached(handle))) return;
  const int32_t top = STRIP_HEIGHT * r.row;
  set_texture_rect(body + offsetof(LoadingScreenBody, title_strip), sheet, 0, top, STRIP_WIDTH, top + STRIP_HEIGHT);
  sprite_center_origin(body + offsetof(LoadingScreenBody, title_strip));
  set_rect(element, PROMPT_AT[0], PROMPT_AT[1], PROMPT_AT[0] + PROMPT_SIZE[0], PROMPT_AT[1] + PROMPT_SIZE[1]);
  e.class_word = 0;
  const uint32_t prompt = create_object(ELEMENT_GROUP, PROMPT_CLASS, element, ELEMENT_RECORD_BYTES);
  if (!(body = resolve_cached(handle))) return;
  screen(body).prompt_element = prompt;
  if (prompt) {
    screen_add_element(handle, prompt);
    element22_set_picture(prompt, PROMPT_PICTURE);
    element_set_word52_56(prompt, PROMPT_TEXT, 0xFFFFFFFFu);
    set_instance_flag2(prompt, 0);
  }
  loading_done() = 0;
  loading_screen_handle() = handle;
  set_pak_progress_callback(guest_addr::screen13_load_progress);
}

void screen13_teardown(uint32_t body, uint32_t handle) {
  const LoadingScreenBody s = screen(body);
  screen_destroy_elements(handle);
  set_scene_overlay_callback(0, 0);
  release_and_clear_handle(LOADING_BACKDROP_ADDR);
  if ((body = resolve_cached(handle))) release_and_clear_handle(body + offsetof(LoadingScreenBody, title_strip));
  release_resource(guest_read<uint32_t>(LOADING_TITLE_SHEET_ADDR));
  guest_write<uint32_t>(LOADING_TITLE_SHEET_ADDR, 0);
  if (s.box_element) destroy_object(s.box_element);
  if (s.prompt_element) destroy_object(s.prompt_element);
  loading_screen_handle() = 0;
  set_pak_progress_callback(0);
}

void screen13_update(uint32_t body, uint32_t) {
  empty_routine();
  if (!loading_done()) return;
  const int32_t pad = static_cast<int32_t>(screen(body).head.pad);
  if (menu_pad_pressed(pad, PAD_A) || menu_pad_pressed(pad, PAD_START)) screen(body).continue_flag = 1;
}

uint32_t level_view_render(uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  const uint32_t view = screen(body).head.view;
  render_view_begin(view);
  scene_draw_visible(view);
  render_view_sort_lists(view);
  render_view_set_viewport_clear(view, 1, CLEAR_COLOUR, 1, 1.0f);
  render_view_begin_draw(view);
  send_message(MSG_SCREEN_SCENE_BEGIN, 0, handle, 0, 0);
  send_message(MSG_SCREEN_SCENE_END, 0, handle, 0, 0);
  render_view_apply(view);
  render_view_end_draw(view);
  screen_draw_update_present(handle, view);
  set_scene_overlay_callback(guest_addr::screen13_backdrop_draw, handle);
  return 1;
}

void screen13_load_progress(int32_t index, int32_t count) {
  if (count > 0) {
    const F87 share = F87(index) / F87(count);
    // An unordered comparison counts as below the threshold.
    if (share >= F87(K_LOADING(LOADING_DONE_SHARE_ADDR))) {
      if (const uint32_t body = resolve_cached(loading_screen_handle())) set_instance_flag2(screen(body).prompt_element, 1);
      loading_done() = 1;
    }
  }
  level_view_render(loading_screen_handle());
}

void screen13_backdrop_draw(uint32_t handle) { send_message(MSG_SCREEN_DRAW, 0, handle, 0, 0); }

uint32_t screen13_word_404(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? screen(body).continue_flag : 0;
}

void screen13_sync(uint32_t flag) {
  loading_done() = flag;
  if (const uint32_t body = resolve_cached(loading_screen_handle())) set_instance_flag2(screen(body).prompt_element, flag);
}

uint32_t screen13_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  static constexpr ScreenClassRoutines routines{
      [](const ScreenCall& c) { screen13_setup(c.body, c.handle, c.data); },
      [](const ScreenCall& c) { screen13_draw(c.handle, c.body); },
      [](const ScreenCall& c) { screen13_update(c.body, c.handle); },
      [](const ScreenCall& c) { screen13_teardown(c.body, c.handle); },
      nullptr, nullptr, true};
  return screen_class_message(header, body, state, message, data, time, routines);
}

namespace {
uint32_t screen13_handler_word() { return guest_addr::screen13_handle_message; }
uint32_t screen13_load_word() { return guest_addr::screen13_class_load; }
uint32_t screen13_unload_word() { return guest_addr::screen13_class_unload; }
}  // namespace
TABLE_CLASS(SCREEN_GROUP, 13, &screen13_handler_word, &screen13_load_word, &screen13_unload_word);
