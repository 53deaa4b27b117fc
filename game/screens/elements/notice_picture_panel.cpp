// Picture panel element (class 23)
// A small animated panel at the lower left of a player's display: when game code hands it a
// picture it waits for the streamed sound that goes with it, opens (a slider and an arm move out
// while the picture is revealed from its left edge), blinks its lamp three times and keeps it lit,
// stays open while the sound plays, then drops the picture and closes. At rest its frame pieces
// stand in place. While the level's text display shows its text only the picture is drawn, at a
// fixed place at the bottom of the screen.
#include <algorithm>
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/sprites.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "game/screens/level_flow/level_flow.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr float PICTURE_W = 100.0f, PICTURE_H = 131.0f;
constexpr int32_t REVEAL_MAX = 113, SLIDER_MAX = 85, ARM_DX_MAX = 52, ARM_DY_MAX = 85, STEP = 20;
constexpr int32_t REVEAL_COLUMNS = 15, REVEAL_WIDTH = 13, PICTURE_ROWS = 128, PICTURE_TEXELS = 64;
constexpr uint32_t OPEN_DELAY_MS = 99, BLINK_MS = 165;
constexpr int32_t BLINKS = 3;
constexpr int32_t PIECES_RAISE = 135, LAMP_RAISE = 131, SLIDER_X = 20, ARM_X = 13, LAMP_X = 31, FIXED_HEIGHT = 60;

PicturePanelElement& panel(uint32_t body) { return guest_ref<PicturePanelElement>(body); }
uint32_t picture_of(uint32_t body) { return body + offsetof(PicturePanelElement, picture); }
uint32_t sprite(ClassSprite s) { return class_sprite(s); }

// A class sprite's size in whole pixels (0 without the class sprites' block).
void size_of(ClassSprite s, int32_t& w, int32_t& h) {
  w = h = 0;
  if (const uint32_t at = sprite(s)) {
    w = static_cast<int32_t>(crt_truncate(guest_ref<SpriteRecord>(at).width));
    h = static_cast<int32_t>(crt_truncate(guest_ref<SpriteRecord>(at).height));
  }
}
void place(int32_t (&rect)[4], ClassSprite size, int32_t x, int32_t y) {
  int32_t w, h;
  size_of(size, w, h);
  rect[0] = x, rect[1] = y, rect[2] = x + w, rect[3] = y + h;
}

void layout(uint32_t body) {
  PicturePanelElement& p = panel(body);
  const int32_t l = p.head.rect[0], b = p.head.rect[3];
  place(p.base_rect, ClassSprite::panel_base, l, b - PIECES_RAISE);
  place(p.slider_rect, ClassSprite::panel_slider, l + SLIDER_X, b - PIECES_RAISE);
  place(p.arm_rect, ClassSprite::panel_slider, l + ARM_X, b - PIECES_RAISE);  // the slider's size
  place(p.lamp_rect, ClassSprite::panel_lamp, l + LAMP_X, b - LAMP_RAISE);
}

void cut_picture(uint32_t picture, uint32_t texture, int32_t right, int32_t bottom) {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(16, 4);
  if (!r) return;
  const int32_t rect[4] = {0, 0, right, bottom};
  std::memcpy(g2h(r), rect, 16);
  sprite_set_texture_rect(picture, texture, r, 0, 0);
}

void element23_init(uint32_t body, uint32_t record, uint32_t) {
  PicturePanelElement& p = panel(body);
  p.init_value = guest_ref<ElementInitRecord>(record).class_word;
  p.picture_end = p.open_time = p.fixed_layout = 0;
  sprite_init(picture_of(body), 0, PICTURE_W, PICTURE_H);
  p.lamp_on = 0;
  p.reveal = p.slider_offset = p.arm_dx = p.arm_dy = p.blink_count = 0;
  p.panel_open = p.next_blink = p.stream_ready = 0;
  layout(body);
}

void draw_piece(ClassSprite s, int32_t x, int32_t y) {
  if (const uint32_t at = sprite(s)) sprite_draw(at, static_cast<float>(x), static_cast<float>(y));
}

void element23_draw(uint32_t body) {
  PicturePanelElement& p = panel(body);
  const uint32_t picture = picture_of(body);
  // The drawn width is reveal - 13: until the picture is wider than that nothing of it shows
  // (a negative width would draw it mirrored to the left of the panel).
  if (p.picture.texture && p.panel_open && p.reveal > REVEAL_WIDTH) {
    cut_picture(picture, p.picture.texture, p.reveal + REVEAL_COLUMNS, PICTURE_ROWS);
    panel(body).picture.width = static_cast<float>(p.reveal - REVEAL_WIDTH);
    panel(body).picture.height = PICTURE_H;
    F87 x, y;
    if (p.fixed_layout) {
      const Rect e = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
      x = static_cast<float>(e.left);
      y = F87(static_cast<float>(e.bottom - FIXED_HEIGHT)) - F87(PANEL_PICTURE_FIXED_Y());
    } else {
      x = F87(static_cast<float>(p.head.rect[0])) + F87(PANEL_PICTURE_X());
      y = F87(static_cast<float>(p.head.rect[1])) - F87(PANEL_PICTURE_Y());
    }
    sprite_draw(picture, x.to_float(), y.to_float());
  }
  if (active_text_display()) return;
  const bool moved = !p.fixed_layout;
  const int32_t slide = moved ? p.slider_offset : 0;
  draw_piece(ClassSprite::panel_base, p.base_rect[0], p.base_rect[1]);
  draw_piece(ClassSprite::panel_arm, p.arm_rect[0] + (moved ? p.arm_dx : 0), p.arm_rect[1] - (moved ? p.arm_dy : 0));
  draw_piece(ClassSprite::panel_slider, p.slider_rect[0] + slide, p.slider_rect[1]);
  if (p.lamp_on) draw_piece(ClassSprite::panel_lamp, p.lamp_rect[0] + slide, p.lamp_rect[1]);
}

void element23_destroy(uint32_t body) {
  if (panel(body).picture.texture) release_and_clear_handle(picture_of(body));
}

void lamp_step(PicturePanelElement& p, uint32_t now) {
  if (!p.picture.texture) return;
  if (p.blink_count >= BLINKS) {
    p.lamp_on = 1;
    return;
  }
  if (p.next_blink && now < p.next_blink) return;
  p.next_blink = now + BLINK_MS;
  p.lamp_on = 1 - p.lamp_on;
  if (p.lamp_on) ++p.blink_count;
}

}  // namespace

void register_element23(uint32_t registry) {
  register_element(registry, 23, sizeof(PicturePanelElement), element23_class_load_routine_word(),
                   element23_class_unload_routine_word(), element23_handle_message_routine_word());
}

void element23_class_load() {
  cut_class_sprite(sprite(ClassSprite::panel_base), DISPLAY_FRAME_TEXTURE, {117, 199, 149, 242});
  cut_class_sprite(sprite(ClassSprite::panel_slider), DISPLAY_FRAME_TEXTURE, {172, 199, 191, 243});
  cut_class_sprite(sprite(ClassSprite::panel_arm), DISPLAY_FRAME_TEXTURE, {11, 179, 23, 185});
  cut_class_sprite(sprite(ClassSprite::panel_lamp), DISPLAY_FRAME_TEXTURE, {127, 123, 132, 128});
}

// Each class sprite's texture handle is cleared with its reference: a later class load sets the
// sprite's texture anew, which lets go of the handle the sprite held, and a handle kept here
// would drop a reference of the texture that load has just found again under the same handle.
void element23_class_unload() {
  for (ClassSprite s : {ClassSprite::panel_base, ClassSprite::panel_slider, ClassSprite::panel_arm, ClassSprite::panel_lamp})
    if (const uint32_t at = sprite(s)) release_and_clear_handle(at + static_cast<uint32_t>(offsetof(SpriteRecord, texture)));
}

uint32_t element23_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&element23_init, [](uint32_t b, uint32_t) { element23_draw(b); },
                                                 &element23_tick_routine_word, &element23_destroy};
  return element_message(header, body, state, message, data, time, routines);
}

void element23_tick(uint32_t, uint32_t body, uint32_t now, uint32_t) {
  PicturePanelElement& p = panel(body);
  if (active_text_display()) p.fixed_layout = 1;
  if (p.picture.texture) {
    if (!p.picture_end) {
      release_and_clear_handle(picture_of(body));
      p.stream_ready = p.picture_end = p.lamp_on = 0;
      p.blink_count = 0;
      p.next_blink = 0;
    } else if (!p.stream_ready) {
      p.stream_ready = stream_ready_forward();
      p.open_time = now + OPEN_DELAY_MS;
    }
  }
  if (!p.panel_open) {
    if (!p.picture.texture) return;
    if (p.open_time < now) p.panel_open = 1;
    lamp_step(p, now);
    return;
  }
  if (p.picture.texture && p.reveal < REVEAL_MAX) {
    p.reveal = std::min(p.reveal + STEP, REVEAL_MAX);
    p.slider_offset = std::min(p.slider_offset + STEP, SLIDER_MAX);
    p.arm_dx = std::min(p.arm_dx + STEP, ARM_DX_MAX);
    p.arm_dy = std::min(p.arm_dy + STEP, ARM_DY_MAX);
  } else if (!p.picture.texture && p.reveal > 0) {
    p.reveal = std::max(p.reveal - STEP, 0);
    if (p.reveal == 0) p.panel_open = 0;
    p.slider_offset = std::max(p.slider_offset - STEP, 0);
    p.arm_dx = std::max(p.arm_dx - STEP, 0);
    p.arm_dy = std::max(p.arm_dy - STEP, 0);
  }
  if (!(p.open_time > now) && !stream_playing_forward()) p.picture_end = 0;
  lamp_step(p, now);
}

// A stale handle changes nothing.
void element23_set_picture(uint32_t element, uint32_t texture, int32_t duration) {
  const uint32_t body = resolve_cached(element);
  if (!body) return;
  PicturePanelElement& p = panel(body);
  const uint32_t picture = picture_of(body);
  if (!texture) {
    sprite_init(picture, 0, PICTURE_W, PICTURE_H);
  } else {
    cut_picture(picture, texture, PICTURE_TEXELS, PICTURE_TEXELS);
    panel(body).picture.width = PICTURE_W;
    panel(body).picture.height = PICTURE_H;
  }
  p.picture_end = p.open_time = static_cast<uint32_t>(game_clock_ms()) + static_cast<uint32_t>(duration);
  p.stream_ready = 0;
  p.fixed_layout = active_text_display() ? 1 : 0;
}

void element23_layout(uint32_t element) {
  if (const uint32_t body = resolve_cached(element)) layout(body);
}

ELEMENT_CLASS(23, &register_element23, nullptr);
