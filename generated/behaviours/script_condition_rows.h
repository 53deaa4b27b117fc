// Script conditions: the game-image places of the classes' default names.
#pragma once
#include <cstdint>

constexpr uint32_t CONDITION0_DEFAULT_NAME_ADDR = 0x001A86B8;  // 12 bytes
constexpr uint32_t CONDITION7_DEFAULT_NAME_ADDR = 0x001A8678;  // 11 bytes
constexpr uint32_t CONDITION4_DEFAULT_NAME_ADDR = 0x001A86A0;  // 8 bytes
constexpr uint32_t CONDITION14_DEFAULT_NAME_ADDR = 0x001A860C; // 16 bytes
// Slots in the group's registry.
constexpr uint32_t CONDITION_CLASS_SLOTS = 16;
