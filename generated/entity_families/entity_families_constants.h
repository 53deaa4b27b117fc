// Entity families B, C, D, G: the folder's constants.
#pragma once
#include <cstdint>

// The number of guided sub-projectiles in the air past which computer-steered shooters are refused.
inline constexpr uint32_t FAMILY_B_LIVE_LIMIT = 130;

// The name of a partner-switched proxy class's part list (a vxo list) by its class slot: the game's
// names are data of its image; ours follow the other classes' pattern.
inline constexpr const char* FAMILY_D_PART_LIST_NAME = "proxy%02u";
// The proxies' fixed reference-node index, which their class block refers to.
inline constexpr int32_t FAMILY_D_REFERENCE_NODE = 0;
