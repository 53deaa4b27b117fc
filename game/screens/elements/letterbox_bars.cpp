// Letterbox bars element (class 21)
// Two black bars across the whole viewport, one along its bottom from the element's bottom edge
// down and one of the same height along its top, with an alpha of their own: the letterbox of
// the scripted camera sequences. The game keeps one shared instance, which a camera point makes
// when its sequence starts and destroys when it ends; the camera view's drawing sends it the draw
// every frame. Moving the element's bottom edge up makes both bars taller.
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr int32_t OPAQUE = 255;

uint32_t bars_sprite() { return class_sprite(ClassSprite::letterbox); }
uint32_t& shared_handle() { return screen_elements_state().letterbox_element; }

void init(uint32_t body, uint32_t, uint32_t) { guest_ref<LetterboxElement>(body).bar_alpha = OPAQUE; }

void draw(uint32_t body, uint32_t) {
  const uint32_t sprite = bars_sprite();
  if (!sprite) return;
  const LetterboxElement e = guest_read<LetterboxElement>(body);
  sprite_set_color(sprite, static_cast<uint32_t>(e.bar_alpha) << 24);
  const int32_t* viewport = render_globals().viewport_rect;
  const F87 overlap = LETTERBOX_OVERLAP();
  SpriteRecord& s = guest_ref<SpriteRecord>(sprite);
  s.width = static_cast<float>(viewport[2] - viewport[0]);
  s.height = (F87(viewport[3] - e.head.rect[3]) + overlap).to_float();
  sprite_draw(sprite, static_cast<float>(viewport[0]), (F87(e.head.rect[3]) - overlap).to_float());
  sprite_draw(sprite, static_cast<float>(viewport[0]), static_cast<float>(viewport[1]));
}

}  // namespace

void register_element21(uint32_t registry) {
  register_plain_element(registry, LETTERBOX_CLASS, sizeof(LetterboxElement), element21_handle_message_routine_word());
  if (const uint32_t sprite = bars_sprite()) sprite_init(sprite, 0, 10.0f, 10.0f);
}

void element21_release() {
  if (const uint32_t sprite = bars_sprite()) release_and_clear_handle(sprite + offsetof(SpriteRecord, texture));
}

uint32_t element21_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time) {
  static constexpr PlainElementRoutines routines{&init, &draw};
  return element_message(header, body, state, message, data, time, routines);
}

void element21_create_shared() {
  if (shared_handle()) return;
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(ELEMENT_RECORD_BYTES, 4);
  if (!record) return;
  ElementInitRecord init{};
  const Rect extents = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR);
  init.rect[0] = extents.left;
  init.rect[1] = extents.top;
  init.rect[2] = extents.right;
  init.rect[3] = extents.bottom;
  guest_write(record, init);
  shared_handle() = create_object(ELEMENT_GROUP, LETTERBOX_CLASS, record, ELEMENT_RECORD_BYTES);
}

void element21_destroy_shared() {
  if (!shared_handle()) return;
  destroy_object(shared_handle());
  shared_handle() = 0;
}

void element21_send_draw() {
  if (const uint32_t h = shared_handle()) send_message(MSG_ELEMENT_DRAW, 0, h, 0, 0);
}

ELEMENT_CLASS(LETTERBOX_CLASS, &register_element21, &element21_release);
