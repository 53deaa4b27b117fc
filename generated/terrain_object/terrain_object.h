// Terrain object and other early classes: the screen fade element (element class 24), a plain
// colour over the whole display whose opacity ramps in, out, or in and out again, and the look-at
// rotation builder beside it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/object_framework/screens.h"
#include "generated/terrain_object/terrain_object_routines.h"

struct FadeElement {
  ScreenElement head;
  uint32_t kind;  // 0 in, 1 out, 2 in then out
  uint32_t colour;
  uint32_t duration_ms;
  int32_t opacity;
  int32_t direction;  // 1 rising, -1 falling, 0 idle
};
static_assert(sizeof(FadeElement) == 60 && offsetof(FadeElement, kind) == 40);
constexpr uint32_t FADE_CLASS = 24;

void element24_register(uint32_t registry);
void element24_release_shared();
uint32_t element24_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
void element24_init(uint32_t handle, uint32_t record, uint32_t body, uint32_t header);
void element24_tick(uint32_t header, uint32_t body);
void element24_draw(uint32_t body);
void element24_start_fade(uint32_t element, uint32_t kind, uint32_t colour, uint32_t duration_ms);
void mat3_look_at(uint32_t out, uint32_t a, uint32_t b);
