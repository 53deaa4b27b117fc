// Model instances: the game-data constants the model code reads at their guest addresses (read at
// every use), and the few values that are ours to choose.
#pragma once
#include <cstdint>

#include "game/math/float_pool.h"
#include "runtime/guest_memory.h"

// The reference of zero and the value of one (shared with the math library's float pool).
inline float ZERO_REF() { return guest_read<float>(FLOAT_ZERO_ADDR); }
inline float ONE_REF() { return guest_read<float>(FLOAT_ONE_ADDR); }
// The small positive threshold of the samplers and its negative counterpart.
inline float SAMPLE_EPSILON() { return guest_read<float>(FLOAT_EPSILON_ADDR); }
inline float SAMPLE_EPSILON_LOW() { return guest_read<float>(FLOAT_NEG_EPSILON_ADDR); }

// Ours to choose: clip frame rates are frames per second of game time, which runs in ms.
constexpr float SECONDS_PER_MS = 0.001f;
// Ours to choose: an aim angle moves by at most its rate (either way) per pose evaluation.
constexpr float AIM_STEP_MIN = -1.0f;
constexpr float AIM_STEP_MAX = 1.0f;
// A loaded instance's boxes are widened about its origin (draw box, collision box).
constexpr float LOADED_DRAW_BOX_SCALE = 1.75f;
constexpr float LOADED_COLLISION_BOX_SCALE = 1.25f;
// The type's name text (no other type uses it).
constexpr char MODEL_TYPE_NAME[] = "models";
constexpr uint32_t MODEL_TYPE_SLOTS = 256;
constexpr uint32_t MODEL_RECORD_VERSION = 8;
constexpr uint32_t MODEL_RECORD_OLDEST = 7;
// Render-record clip information: inside every view plane, or crossing one.
constexpr uint32_t CLIP_INSIDE = 0x7F;
constexpr uint32_t CLIP_CROSSING = 0x60;
// NV2A primitive code of a triangle list.
constexpr uint32_t PRIMITIVE_TRIANGLES = 5;
