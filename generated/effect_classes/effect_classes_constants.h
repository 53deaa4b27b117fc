// Spawned effect classes: the values that are game data on the console and ours to choose here.
// The real game's resource and sound names are not available: each class loads resources named
// from its slot.
#pragma once
#include <cstdint>

namespace effect_k {

inline constexpr const char* EFFECT_NAME = "spawnfx%02u";
inline constexpr const char* SOUND_NAME = "spawnfx%02u_snd";
inline constexpr const char* PART_LIST_NAME = "spawnfx%02u_parts";
inline constexpr uint32_t NAME_BYTES = 32;
// The display time of a part flash: about three frames.
inline constexpr int32_t KIND_D_LIFETIME_MS = 100;
// The flag word of a part prototype: hidden, out of the query tree, no lights.
inline constexpr uint32_t PART_TEMPLATE_FLAGS = 0x16;
inline constexpr int32_t KIND_C_VOICES = 4;
// The burst class that also splashes on the water instance its creation record names.
inline constexpr uint32_t KIND_C_SPLASH_SLOT = 55;

}  // namespace effect_k
