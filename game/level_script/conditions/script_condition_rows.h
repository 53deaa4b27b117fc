// Script conditions: the game-image places of the classes' default names.
#pragma once
#include <cstdint>

constexpr uint32_t CONDITION0_DEFAULT_NAME_ADDR = 0x001A86B8;  // 12 bytes
constexpr uint32_t CONDITION7_DEFAULT_NAME_ADDR = 0x001A8678;  // 11 bytes
constexpr uint32_t CONDITION4_DEFAULT_NAME_ADDR = 0x001A86A0;  // 8 bytes
constexpr uint32_t CONDITION14_DEFAULT_NAME_ADDR = 0x001A860C; // 16 bytes
constexpr uint32_t CONDITION2_DEFAULT_NAME_ADDR = 0x001A86A8;  // 16 bytes
constexpr uint32_t CONDITION5_DEFAULT_NAME_ADDR = 0x001A8694;  // 12 bytes
constexpr uint32_t CONDITION6_DEFAULT_NAME_ADDR = 0x001A8684;  // 14 bytes
constexpr uint32_t CONDITION8_DEFAULT_NAME_ADDR = 0x001A866C;  // 10 bytes
constexpr uint32_t CONDITION9_DEFAULT_NAME_ADDR = 0x001A8658;  // 18 bytes
constexpr uint32_t CONDITION10_DEFAULT_NAME_ADDR = 0x001A8648; // 15 bytes
constexpr uint32_t CONDITION11_DEFAULT_NAME_ADDR = 0x001A8638; // 13 bytes
constexpr uint32_t CONDITION12_DEFAULT_NAME_ADDR = 0x001A2798; // 14 bytes
constexpr uint32_t CONDITION13_DEFAULT_NAME_ADDR = 0x001A861C; // 27 bytes
constexpr uint32_t CONDITION15_DEFAULT_NAME_ADDR = 0x001A8604; // 8 bytes
constexpr uint32_t CONDITION1_DEFAULT_NAME_ADDR = 0x0018F8F0;  // 17 bytes
constexpr uint32_t CONDITION3_DEFAULT_NAME_ADDR = 0x0018F904;  // 17 bytes
// The health condition's threshold factor (full value x percent x factor), and the scale of an
// old record's absolute value over the full value.
constexpr uint32_t CONDITION_PERCENT_FACTOR_ADDR = 0x0018FE34;
// The class descriptors of the view-cone (slot 1) and region (slot 3) conditions.
constexpr uint32_t CONDITION1_DESCRIPTOR_ADDR = 0x001E6CD0;
constexpr uint32_t CONDITION3_DESCRIPTOR_ADDR = 0x001E6D18;
// Slots in the group's registry.
constexpr uint32_t CONDITION_CLASS_SLOTS = 16;
