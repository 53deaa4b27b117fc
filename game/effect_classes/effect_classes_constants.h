// Spawned effect classes: the values that are game data on the console and ours to choose here.
// The real game's resource and sound names are not available: each class loads resources named
// from its slot.
#pragma once
#include <cstdint>

#include "game/object_framework/object_group_ids.h"
#include "runtime/chosen_value.h"

namespace effect_k {

inline constexpr const char* EFFECT_NAME = "spawnfx%02u";
inline constexpr const char* SOUND_NAME = "spawnfx%02u_snd";
inline constexpr const char* PART_LIST_NAME = "spawnfx%02u_parts";
inline constexpr uint32_t NAME_BYTES = 32;
// The display time of a part flash: about three frames.
inline constexpr int32_t KIND_D_LIFETIME_MS = 100;
// The flag word of a part prototype: hidden, out of the query tree, no lights.
inline constexpr uint32_t PART_TEMPLATE_FLAGS = 0x16;
// The flag word of a node-attached effect's template part: as above, and bits 0x2 and 0x10000.
inline constexpr uint32_t KIND_E_TEMPLATE_FLAGS = 0x10016;
// The mode and the first two parameters every part of a node-attached effect is given.
inline constexpr uint32_t NODE_PART_MODE = 8;
inline constexpr int32_t NODE_PART_PARAM_A = 0;
inline constexpr int32_t NODE_PART_PARAM_B = 5;
inline constexpr int32_t KIND_C_VOICES = 4;
// The debris throwers: pieces an object of slots 7-9, 10-21 and 22 owns; the milliseconds-to-
// time-unit scale of the flight formulas (seconds); their states; and the default values of a
// class: after 50 ms a burst of three every 100 ms for 400 ms, pieces of 900 ms leaving at
// 12-18 units a second in a 30-degree cone, tumbling and falling, the object gone 1 s later.
inline constexpr int32_t KIND_A_COUNT_SMALL = 6, KIND_A_COUNT = 16, KIND_A_COUNT_LAST = 8;
inline constexpr float MS_TIME_SCALE = 0.001f;
inline constexpr int16_t KIND_A_EMITTING = 0, KIND_A_LINGERING = 1, KIND_A_ENDING = 2;
inline constexpr const char* PIECE_LIST_NAME = "spawnfx%02u_pieces";
struct KindATuning {
  uint32_t start_delay_ms, emit_window_ms, burst_interval_ms, linger_ms, burst_size, piece_life_ms;
  float spin_base[3], spin_span[3], accel[3];
  float speed_base, speed_span;
  uint32_t reserved;
  float cone_angle;
};
inline constexpr KindATuning KIND_A_TUNING = {50,  400, 100, 1000, 3, 900, {0, 0, 0}, {90, 90, 90}, {0, -20, 0},
                                             12.0f, 6.0f, 0, 30.0f};

// The lasting emitters: their effect definition's flags (it and its copies start hidden), the
// classes that run until destroyed, and their states.
inline constexpr uint32_t KIND_B_EFFECT_FLAGS = 0x2004;
inline constexpr uint32_t KIND_B_UNLIMITED_FIRST = 66, KIND_B_UNLIMITED_LAST = 72, KIND_B_UNLIMITED_SLOT = 82;
inline constexpr int16_t KIND_B_RUNNING = 1, KIND_B_FADING = 2, KIND_B_ENDING = 3;
// The sound emitters: ten voices a class; the anchor's box, flags (hidden, not collidable, and
// the bits its kind sets) and collision category; the class with data but no class; the attached
// part set, which is kind E's layout under a handler of its own.
inline constexpr int32_t KIND_H_VOICES = 10;
inline constexpr float KIND_H_ANCHOR_EXTENT = 1.0f;
inline constexpr uint32_t KIND_H_ANCHOR_FLAGS = 0x1F016;
inline constexpr uint32_t KIND_H_ANCHOR_CATEGORY = 8;
inline constexpr uint32_t KIND_H_DATA_ONLY_SLOT = 85;
inline constexpr uint32_t PART_SET_SLOT = 84;
// The burst class that also splashes on the water instance its creation record names.
inline constexpr uint32_t KIND_C_SPLASH_SLOT = 55;

// The fragments (slot 6) and the riser (slot 5). The console reads these from its data image at
// addresses not known here; the values chosen give a short, visible arc.
inline constexpr ChosenValue<float> FRAGMENT_SPEED_BASE{60.0f};
inline constexpr ChosenValue<float> FRAGMENT_SPEED_SPREAD{20.0f};
inline constexpr ChosenValue<float> FRAGMENT_POINT_SCALE{1.0f};
inline constexpr ChosenValue<float> FRAGMENT_POINT_BASE{1.0f};
inline constexpr ChosenValue<float> FRAGMENT_POINT_SPREAD{0.5f};
// Milliseconds into the flight formulas' time unit (seconds).
inline constexpr ChosenValue<float> FLIGHT_TIME_SCALE{0.001f};
inline constexpr float FRAGMENT_GRAVITY_Y = -7.5f;
inline constexpr int32_t FRAGMENT_STEP_MS = 50;
inline constexpr uint32_t FRAGMENT_SLOT = 6;
inline constexpr float RISER_SPEED = 150.0f;
inline constexpr int32_t RISER_STEP_MS = 20;
inline constexpr uint32_t RISER_LIFE_MS = 1000;
inline constexpr float RISER_ROLL = 15.0f;

// The trails (kind F, slots 23-26): each class's nine values (update interval, point lifetime, the
// two draw parameters, the minimum point distance, the point count and the drift), the flags its
// trail starts with (hidden, and bits 0x2, 0x2000 and 0x10000), and its states.
struct KindFTuning {
  uint32_t update_interval_ms, lifetime_ms, draw_a, draw_b;
  float min_distance;
  int32_t points;
  float drift[3];
};
inline constexpr KindFTuning KIND_F_TUNING = {33, 600, 300, 0x3F800000, 2.0f, 24, {0.0f, 1.0f, 0.0f}};
inline constexpr uint32_t KIND_F_TRAIL_FLAGS = 0x12006;
inline constexpr int16_t KIND_F_ATTACHED = 1;
inline constexpr int16_t KIND_F_FADING = 2;
inline constexpr int16_t KIND_F_DONE = 3;
inline constexpr const char* MATERIAL_NAME = "spawnfx%02u_mtl";

// The explosions (kind G, slots 0-4): the blast class and the fragment count of each slot, the
// second sound list's name, and the draw below which the first list sounds.
inline constexpr uint32_t KIND_G_BLAST[5] = {59, 60, 61, 62, 63};
inline constexpr int32_t KIND_G_FRAGMENTS[5] = {2, 4, 6, 8, 2};
inline constexpr const char* SOUND_NAME_B = "spawnfx%02u_snd2";
inline constexpr ChosenValue<float> SOUND_CHOICE{0.5f};

}  // namespace effect_k
