// Counter column element
// The count the player's entity holds (its second weapon supply) as a column of small items
// stacked up from the element's bottom-left corner, 8 pixels apart, wrapping into a further column
// 21 pixels to the right when they would reach the top of the player's view; in player modes 3
// and 4 the last items (as many as the entity's links) are overdrawn with a highlight while the
// pad's channel 17 is held.
#include <cmath>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/pad_records.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr int32_t ITEM_STEP = 8, COLUMN_GAP = 3;
constexpr uint32_t HIGHLIGHT_MODES[2] = {3, 4};
constexpr uint32_t HIGHLIGHT_CHANNEL = 17;

bool highlight_asked(const CameraController& c) {
  if ((c.mode_code != HIGHLIGHT_MODES[0] && c.mode_code != HIGHLIGHT_MODES[1]) ||
      guest_read<uint32_t>(COUNTER_HIGHLIGHT_BLOCK_ADDR) || c.port >= PAD_RECORD_COUNT)
    return false;
  const PadRecord& pad = pad_record_ref(c.port);
  return pad.pressed[HIGHLIGHT_CHANNEL] != 0 || pad.value[HIGHLIGHT_CHANNEL] != 0.0f;
}

void element4_init(uint32_t body, uint32_t record, uint32_t) {
  guest_ref<CounterColumnElement>(body).player = guest_ref<ElementInitRecord>(record).class_word;
}

void element4_draw(uint32_t body, uint32_t) {
  const uint32_t controller = resolve_handle(guest_ref<CounterColumnElement>(body).player);
  if (!controller) return;
  const CameraController& c = guest_ref<CameraController>(controller);
  const uint32_t entity = resolve_handle(c.entity);
  if (!entity) return;
  const EntityBase& e = guest_ref<EntityBase>(entity);
  // A count that is no finite number counts as none.
  const float raw = e.secondary_supply;
  const int32_t count = std::isfinite(raw) ? static_cast<int32_t>(crt_truncate(raw)) : 0;
  const int32_t marked = e.link.count >= 1 ? e.link.count : 0;
  const ScreenElement& head = guest_ref<ScreenElement>(body);
  int32_t x = head.rect[0], y = head.rect[3];
  if (count <= 0) return;
  const int32_t limit = (c.view.view ? guest_ref<RenderView>(c.view.view).viewport[1] : 0) +
                        guest_read<Rect>(SCREEN_SAFE_RECT_ADDR).top;
  const int32_t right = guest_read<Rect>(SCREEN_SAFE_RECT_ADDR).right;
  const bool highlight = highlight_asked(c);
  const int32_t column_step =
      static_cast<int32_t>(crt_truncate(guest_ref<SpriteRecord>(COUNTER_HIGHLIGHT_SPRITE_ADDR).width)) + COLUMN_GAP;
  for (int32_t i = 0; i < count; ++i) {
    // Columns past the screen's right edge show nothing: a count from damaged data stops there
    // rather than stepping through every item each frame.
    if (y <= 0 || x > right) return;
    sprite_draw(COUNTER_ITEM_SPRITE_ADDR, static_cast<float>(x), static_cast<float>(y));
    if (i >= count - marked && highlight)
      sprite_draw(COUNTER_HIGHLIGHT_SPRITE_ADDR, static_cast<float>(x), static_cast<float>(y));
    y -= ITEM_STEP;
    if (!(y > limit)) {
      y = head.rect[3];
      x += column_step;
    }
  }
}

void cut(uint32_t sprite, const int32_t (&rect)[4]) {
  cut_class_sprite(sprite, reinterpret_cast<const char*>(g2h(HUD_TEXTURE_NAME_ADDR)), rect);
}

}  // namespace

void register_element4(uint32_t registry) {
  register_element(registry, 4, sizeof(CounterColumnElement), guest_addr::element4_load, guest_addr::element4_unload,
                   guest_addr::element4_handle_message);
}

void element4_load() {
  cut(COUNTER_HIGHLIGHT_SPRITE_ADDR, {9, 156, 27, 163});
  cut(COUNTER_ITEM_SPRITE_ADDR, {9, 165, 27, 173});
}

void element4_unload() {
  release_and_clear_handle(COUNTER_ITEM_SPRITE_ADDR);
  release_and_clear_handle(COUNTER_HIGHLIGHT_SPRITE_ADDR);
}

uint32_t element4_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time) {
  static constexpr PlainElementRoutines routines{&element4_init, &element4_draw};
  return element_message(header, body, state, message, data, time, routines);
}

ELEMENT_CLASS(4, &register_element4, nullptr);
