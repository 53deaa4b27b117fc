// World objects: the class data the group-11 classes keep for the whole class (the scene
// effect's sounds and water effects, the active camera point, the label sprite) and the screen
// text slots. It lives in one guest block, made on first use and forgotten with the guest window.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/render_front_end/draw_records.h"
#include "game/resources/sound_set_type.h"
#include "game/world_objects/world_objects_constants.h"

// One line of screen text, drawn once and emptied by the frame's text pass.
struct TextSlot {
  char text[256];  // first byte 0: empty
  float x, y;
  int32_t view_word;  // drawn only when -1
  uint32_t unused_a;
  uint8_t align;  // bit 0 centre horizontally, bit 1 centre vertically
  uint8_t unused_b[3];
  uint32_t unused_c;
  float size;
  uint32_t colour;
};
static_assert(sizeof(TextSlot) == 288);
static_assert(offsetof(TextSlot, view_word) == 264 && offsetof(TextSlot, align) == 272 && offsetof(TextSlot, size) == 280);

// The wander volume's class resources (made by its class load) and its speed tables, which every
// MSG_INIT of the class draws again for all its objects.
struct WanderClassData {
  uint32_t field_master;  // crowd (type 48) never shown; each object's field is a copy
  uint32_t msh[4], mtl[4], vmf[4];
  uint32_t model;  // only its definition is used
  float speed1[WANDER_SPEED_VARIANTS], speed2[WANDER_SPEED_VARIANTS];
  uint32_t draw_counter;
};

struct WorldClassData {
  ResourceHandleList splash_sound_lists[3];
  ResourceHandleList surface_sound_list;
  uint32_t splash_sounds_loaded;
  uint32_t water_effect_a, water_effect_b;
  uint32_t ambient_sound;
  uint32_t ambient_next_time;
  uint32_t camera_point_handle;  // the active camera point, 0 none
  SpriteRecord label_sprite;
  TextSlot text_slots[TEXT_SLOTS];
  WanderClassData wander;
  uint32_t objective_sound;  // the objective result action's sound set (its class load makes it)
};

// The class data's guest address (made on first use; 0 when the heap cannot serve it).
uint32_t world_class_data();
inline WorldClassData& class_data() { return guest_ref<WorldClassData>(world_class_data()); }
inline uint32_t class_data_field(size_t offset) { return world_class_data() + static_cast<uint32_t>(offset); }
