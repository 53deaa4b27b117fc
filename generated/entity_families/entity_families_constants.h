// Entity families B, C, D, G: the folder's constants.
#pragma once
#include <cstdint>

// The number of guided sub-projectiles in the air past which computer-steered shooters are refused.
inline constexpr uint32_t FAMILY_B_LIVE_LIMIT = 130;
