// Card element operations
// The eight operations through which a screen (the catalogue chooser) configures a card element:
// its pictures, the swap of the front card, the frame colour and the mark of each card, the
// restart of its pulse, the empty frame and the reset. A handle that no longer resolves changes
// nothing.
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/draw_records.h"
#include "game/screens/elements/screen_elements.h"

namespace {
CardElement* card_of(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  return body ? &guest_ref<CardElement>(body) : nullptr;
}
constexpr int32_t SHADE_LIMIT = 220;
}  // namespace

void element18_set_pictures(uint32_t element, uint32_t first, uint32_t second) {
  CardElement* c = card_of(element);
  if (!c) return;
  c->picture[0] = first;
  c->picture[1] = second;
  if (!second) {
    c->two_cards = 0;
    std::memset(c->offset, 0, sizeof c->offset);
  } else {
    c->two_cards = 1;
  }
  for (uint32_t picture : {first, second})
    if (picture) {
      guest_ref<SpriteRecord>(picture).width = 88.0f;
      guest_ref<SpriteRecord>(picture).height = 66.0f;
    }
  c->shade_step[0] = c->shade_step[1] = 0;
  c->empty_frame = 0;
  c->shade[0] = c->shade[1] = SHADE_LIMIT;
}

void element18_swap(uint32_t element) {
  const uint32_t body = resolve_cached(element);
  if (!body) return;
  CardElement& c = guest_ref<CardElement>(body);
  if (c.two_cards) {
    c.selected_card = c.selected_card ? 0 : 1;
    c.swap_running = 1;
  }
  element18_set_shade_steps(body);
}

void element18_reset(uint32_t element) {
  CardElement* c = card_of(element);
  if (!c) return;
  c->two_cards = 0;
  c->mark[1] = c->mark[0] = 0;
  c->selected_card = 0;
  std::memset(c->offset, 0, sizeof c->offset);
  send_msg_12004(element, element);
}

uint32_t element18_second_in_front(uint32_t element) {
  const CardElement* c = card_of(element);
  return c && c->selected_card ? 1 : 0;
}

void element18_set_frame_colour(uint32_t element, uint32_t first, uint32_t colour) {
  if (CardElement* c = card_of(element)) c->frame_colour[first ? 0 : 1] = colour;
}

void element18_set_mark(uint32_t element, uint32_t second, uint32_t value) {
  if (CardElement* c = card_of(element)) c->mark[second ? 1 : 0] = value;
}

void element18_restart_pulse(uint32_t element) {
  CardElement* c = card_of(element);
  if (!c) return;
  c->pulse_frame = 1;
  c->pulse_stamp = static_cast<uint32_t>(game_clock_ms());
}

void element18_set_empty_frame(uint32_t element, uint32_t value) {
  if (CardElement* c = card_of(element)) c->empty_frame = value;
}
