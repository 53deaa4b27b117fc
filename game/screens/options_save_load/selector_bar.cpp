// Trigger selector bar
// A sub-screen its owner places, forwards its update and draw messages to and reads after each
// update: a label between two arrows over a two-part bar. A trigger press gives a request at once;
// a held trigger gives further ones, each at the first read more than the repeat delay after the
// one before. The triggers are read at most every 24 ms; the lit arrows follow the held triggers
// on every update.
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/package_records.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

// Runs a bar from its messages: screen24_handle_message sends init, destroy, draw and update to
// their routines. The class load fills one block, shared by all bars, with eight sprites and the
// click sounds, while the flags, timers and label handle live in each bar's body. An update turns
// trigger state into request and pressed words; the owner reads the requests and the next draw
// lights arrows from the pressed words. The setters may be called with a screen that no longer
// resolves and then do nothing.
GUEST_SYNTHETIC_ROUTINE_ROWS(SELECTOR_BAR_SYNTHETIC_ROUTINES)

namespace {

constexpr uint32_t TEXTURE_TYPE = 1, LABEL_STYLE = 16;
constexpr uint32_t READ_INTERVAL_MS = 24, REPEAT_DELAY_MS = 495;
constexpr float LABEL_SIZE = 16.0f, ARROW_TEXT_SIZE = 14.0f;
constexpr float BAR_LEFT_WIDTH = 162.0f, BAR_RIGHT_WIDTH = 162.15f;
constexpr float CLICK_NEAR = 500.0f, CLICK_FAR = 1000.0f;

// The class block: the sprites in the order of the sprite table, then the click sounds.
enum BarSprite : uint32_t { BAR_LEFT, BAR_RIGHT, LEFT_ARROW, RIGHT_ARROW, LEFT_LIT, RIGHT_LIT, LEFT_ICON, RIGHT_ICON };
constexpr uint32_t BAR_SPRITES = 8;
// The sound list sits straight after the sprites, at the offset click_sounds computes, so this
// size, BAR_SPRITES and the enum have to change together.
constexpr uint32_t BLOCK_BYTES = BAR_SPRITES * sizeof(SpriteRecord) + sizeof(ResourceHandleList);

SelectorBarScreen& bar(uint32_t body) { return guest_ref<SelectorBarScreen>(body); }
// Gives 0 until the class block exists, which is why the draw routine tests the block before it
// writes through a sprite address.
uint32_t sprite(uint32_t n) {
  const uint32_t block = options_save_load_state().bar_block;
  return block ? block + n * static_cast<uint32_t>(sizeof(SpriteRecord)) : 0;
}
uint32_t click_sounds() {
  const uint32_t block = options_save_load_state().bar_block;
  return block ? block + BAR_SPRITES * static_cast<uint32_t>(sizeof(SpriteRecord)) : 0;
}

// True when the trigger's value is non-zero on the port (each of the four when it is negative).
bool trigger_held(int32_t port, uint32_t channel) {
  for (uint32_t k = 0; k < PAD_PORTS; ++k) {
    // A port of PAD_PORTS or above matches no pass of the loop and so reads as not held.
    if (port >= 0 && static_cast<uint32_t>(port) != k) continue;
    if (pad_record_ref(k).value[channel] != 0.0f) return true;
  }
  return false;
}

}  // namespace

uint32_t screen24_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  ScreenMessage m;
  // An answer of zero or more from the common handler ends the message here; a negative one leaves
  // the decoded message in m for the switch.
  if (const int32_t answer = screen_message(header, state, message, m); answer >= 0) return static_cast<uint32_t>(answer);
  switch (m.id) {
    case MSG_INIT: screen24_setup(m.handle, body, data); return 1;
    case MSG_DESTROY: {
      // The common teardown runs first. The body is then resolved again instead of trusting the
      // address passed in, and the label is destroyed just when its handle still resolves, so it
      // is not destroyed twice.
      screen_destroy_elements(m.handle);
      // The label is a child too; one that outlived the common teardown goes here.
      if ((body = resolve_cached(m.handle)))
        if (const uint32_t label = bar(body).label; label && resolve_handle(label)) destroy_object(label);
      return 1;
    }
    case MSG_SCREEN_DRAW: screen24_draw(m.handle, body); return 1;
    case MSG_SCREEN_UPDATE: screen24_update(m.handle, body, time); return 1;
    default: return 0;  // the scene messages too: the bar has nothing to pass on
  }
}

// The body is resolved again after the view is created and again after the label is, and setup
// stops if it is gone. The reference b must not be used past create_object for the same reason.
void screen24_setup(uint32_t handle, uint32_t body, uint32_t record) {
  screen_object_create_view(handle, record);
  if (!(body = resolve_cached(handle))) return;
  SelectorBarScreen& b = bar(body);
  b.left_pressed = b.right_pressed = b.left_request = b.right_request = 0;
  // Zero times let the first update with a non-zero clock read the triggers at once. The repeat
  // timer counts as expired too, so a trigger already held when the bar appears gives a request on
  // that read.
  b.input_time = b.repeat_time = 0;
  b.left_arrow = b.right_arrow = b.active = 1;
  const Rect r = b.head.rect;
  b.bar_rect[0] = r.left, b.bar_rect[1] = r.top, b.bar_rect[2] = r.right, b.bar_rect[3] = r.bottom;
  b.label = 0;
  GuestStackFrame frame;
  const uint32_t element = owned_element_record(frame, handle);
  if (!element) return;
  // Insets the label between the arrows. A bar at left 100, top 50, right 500, bottom 80 gives a
  // label rectangle of 159, 52, 369, 96.
  set_rect(element, r.left + 59, r.top + 2, r.right - 131, r.bottom + 16);
  guest_ref<ElementInitRecord>(element).class_word = 1;
  const uint32_t label = create_object(ELEMENT_GROUP, TEXT_LABEL_CLASS, element, ELEMENT_RECORD_BYTES);
  if (!(body = resolve_cached(handle))) return;
  // The handle is stored even when creation failed: 0 is what label_of reports for a bar without a
  // label, and the label setters then skip it.
  bar(body).label = label;
  if (!label) return;
  element_set_word44(label, LABEL_SIZE);
  // Adding the label as an element puts it among the children that screen_draw_elements draws and
  // the common teardown destroys.
  screen_add_element(handle, label);
  send_msg_12003(handle, label);
}

// A press read at 1000 gives a request, sets the next read past 1024 and the repeat past 1495. If
// the trigger stays held, a read at 1500 gives the second request and moves the repeat time to
// 1995.
void screen24_update(uint32_t, uint32_t body, uint32_t now) {
  SelectorBarScreen& b = bar(body);
  const int32_t port = static_cast<int32_t>(b.head.pad);
  // Requests last for one update: they are cleared here even when the read interval has not
  // passed, so an owner that does not read them before the next update loses them.
  b.left_pressed = b.right_pressed = b.left_request = b.right_request = 0;
  if (b.input_time < now) {
    b.input_time = now + READ_INTERVAL_MS;
    // When both triggers are newly pressed in the same read, the left one wins and the right press
    // gives no request then.
    if (menu_pad_pressed(port, PAD_LEFT_TRIGGER)) {
      b.left_request = 1;
      b.repeat_time = now + REPEAT_DELAY_MS;
    } else if (menu_pad_pressed(port, PAD_RIGHT_TRIGGER)) {
      b.right_request = 1;
      b.repeat_time = now + REPEAT_DELAY_MS;
    }
    // The timer also runs on with no trigger held. A press restarts it above, so this test fails
    // in the same read and the first repeat keeps its full delay. Here the triggers are tested
    // separately, so holding both raises both requests.
    if (b.repeat_time < now) {
      b.repeat_time = now + REPEAT_DELAY_MS;
      if (trigger_held(port, PAD_LEFT_TRIGGER)) b.left_request = 1;
      if (trigger_held(port, PAD_RIGHT_TRIGGER)) b.right_request = 1;
    }
  }
  // The held state is read outside the interval test, so the lit arrow reacts on updates that skip
  // the press reading. A request also lights it for that update.
  b.left_pressed = trigger_held(port, PAD_LEFT_TRIGGER) || b.left_request == 1 ? 1 : 0;
  b.right_pressed = trigger_held(port, PAD_RIGHT_TRIGGER) || b.right_request == 1 ? 1 : 0;
  // The click is played at the camera's eye point, so it needs an active camera point.
  if (b.left_arrow && (b.left_request == 1 || b.right_request == 1) && camera_point_active())
    if (const uint32_t sounds = click_sounds()) play_sound_set(round_robin_pick(sounds), camera_point_eye());
}

void screen24_draw(uint32_t handle, uint32_t body) {
  if (options_save_load_state().bar_block) {
    // The sprite records belong to the class block and not to one bar, so the widths are written
    // again before each draw.
    guest_ref<SpriteRecord>(sprite(BAR_LEFT)).width = BAR_LEFT_WIDTH;
    guest_ref<SpriteRecord>(sprite(BAR_RIGHT)).width = BAR_RIGHT_WIDTH;
    const SelectorBarScreen b = bar(body);
    const SelectorBarOffsets& o = SELECTOR_BAR_OFFSETS;
    // Positions are summed in F87 and narrowed to float just at the sprite call; doing the sums in
    // float could change the rounding of a position.
    const F87 L(b.bar_rect[0]), T(b.bar_rect[1]);
    const auto draw = [](uint32_t n, F87 x, F87 y) {
      sprite_draw(sprite(n), static_cast<float>(x.v), static_cast<float>(y.v));
    };
    draw(BAR_LEFT, L + F87(16) - F87(o.a), T);
    draw(BAR_RIGHT, L + F87(162) + F87(o.b) - F87(o.c), T);
    if (b.left_arrow) draw(LEFT_ARROW, L + F87(o.d) - F87(o.e), T);
    if (b.right_arrow) draw(RIGHT_ARROW, L + F87(o.f) - F87(o.b) + F87(o.g), T);
    text_set_param(ARROW_TEXT_SIZE);
    // Inactive bars still draw their plain arrows but lose the icons and the lit arrows. The lit
    // sprites are drawn after the plain ones so that they lie on top.
    if (b.active) {
      draw(LEFT_ICON, L + F87(o.d) - F87(o.e) + F87(o.h), T - F87(o.i));
      draw(RIGHT_ICON, L + F87(o.j) - F87(o.b) - F87(o.k), T - F87(o.i));
      if (b.left_pressed && b.left_arrow) draw(LEFT_LIT, L + F87(o.d) - F87(o.e) + F87(o.i), T);
      if (b.right_pressed && b.right_arrow) draw(RIGHT_LIT, L + F87(o.f) - F87(o.b) + F87(o.g), T);
    }
  }
  // Runs even without the class block, so the label still appears, and runs last so that it is
  // drawn over the bar.
  screen_draw_elements(handle);
}

void screen24_class_load() {
  OptionsSaveLoadState& st = options_save_load_state();
  // Unloading releases what the block holds but keeps the block, so a later load finds it here and
  // fills it again.
  if (!st.bar_block) st.bar_block = crt_calloc(1, BLOCK_BYTES);
  if (!st.bar_block) return;
  // Cells are left, top, right, bottom in texture pixels: the bar cell spans 61 to 255, 194 wide,
  // and 1 to 41, 40 high. The bar and arrow cells serve both sides through mirroring; the icons
  // have a cell for each side.
  static constexpr int32_t BAR_CELL[4] = {61, 1, 255, 41}, ARROW_CELL[4] = {1, 100, 80, 126};
  static constexpr int32_t LIT_CELL[4] = {82, 100, 160, 126};
  static constexpr int32_t LEFT_ICON_CELL[4] = {0, 0, 20, 26}, RIGHT_ICON_CELL[4] = {22, 0, 42, 26};
  screen_cut_sprites(sprite(BAR_LEFT), sprite(BAR_RIGHT), SELECTOR_BAR_TEXTURE, BAR_CELL);
  screen_cut_sprites(sprite(LEFT_ARROW), sprite(RIGHT_ARROW), SELECTOR_BAR_TEXTURE, ARROW_CELL);
  screen_cut_sprites(sprite(LEFT_LIT), sprite(RIGHT_LIT), SELECTOR_BAR_TEXTURE, LIT_CELL);
  screen_cut_sprites(sprite(LEFT_ICON), 0, SELECTOR_ICON_TEXTURE, LEFT_ICON_CELL);
  screen_cut_sprites(sprite(RIGHT_ICON), 0, SELECTOR_ICON_TEXTURE, RIGHT_ICON_CELL);
  GuestStackFrame frame;
  if (const uint32_t name = frame.alloc(64, 4)) {
    std::strncpy(reinterpret_cast<char*>(g2h(name)), SELECTOR_CLICK_SOUND, 63);
    load_sound_set(click_sounds(), 2, name, CLICK_NEAR, CLICK_FAR);
  }
}

void screen24_class_unload() {
  if (!options_save_load_state().bar_block) return;
  for (uint32_t n = 0; n < BAR_SPRITES; ++n) release_and_clear_handle(sprite(n));
  release_resource_list(click_sounds());
}

namespace {
// The bar's label, 0 for a bar that does not resolve or has none.
uint32_t label_of(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  return body ? bar(body).label : 0;
}
}  // namespace

void screen24_set_label(uint32_t screen, int32_t text, int32_t restart) {
  if (const uint32_t label = label_of(screen)) {
    text_element_set_text(label, text, LABEL_STYLE);
    text_element_set_shown_length(label, restart);
  }
}

void screen24_set_label_string(uint32_t screen, uint32_t text, int32_t restart) {
  if (const uint32_t label = label_of(screen)) {
    text_element_set_literal(label, text, LABEL_STYLE);
    text_element_set_shown_length(label, restart);
  }
}

void screen24_set_active(uint32_t screen, int32_t value) {
  if (const uint32_t body = resolve_cached(screen)) bar(body).active = value;
}

// A zero takes that arrow and its lit form off the bar. screen24_update still raises the request
// for the trigger, so the owner decides whether to act on it.
void screen24_set_arrows(uint32_t screen, int32_t left, int32_t right) {
  if (const uint32_t body = resolve_cached(screen)) {
    bar(body).left_arrow = left;
    bar(body).right_arrow = right;
  }
}

// Passing 0 for mirrored sets just the one sprite.
void screen_cut_sprites(uint32_t sprite, uint32_t mirrored, const char* name, const int32_t cell[4]) {
  GuestStackFrame frame;
  const uint32_t text = frame.alloc(64, 4), rect = frame.alloc(16, 4);
  if (!text || !rect) return;
  std::strncpy(reinterpret_cast<char*>(g2h(text)), name, 63);
  set_rect(rect, cell[0], cell[1], cell[2], cell[3]);
  const uint32_t texture = find_or_load_resource(TEXTURE_TYPE, text);
  sprite_set_texture_rect(sprite, texture, rect, 0, 0);
  if (mirrored) sprite_set_texture_rect(mirrored, texture, rect, 1, 0);
  // Gives back the reference taken by the lookup, after the sprites have been given the texture;
  // the sprites' own handles are released in screen24_class_unload.
  release_resource(texture);
}

TABLE_CLASS(SCREEN_GROUP, SELECTOR_BAR_CLASS, &screen24_handle_message_routine_word, &screen24_class_load_routine_word,
            &screen24_class_unload_routine_word);
