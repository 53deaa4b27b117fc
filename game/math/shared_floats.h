// Math library: floats of the game's data pool that routines of several folders read, each for a
// purpose of its own. The image's compiler keeps one copy of a float literal however many routines
// use it, so one address serves unrelated purposes and has no meaning of its own: each address is
// written once here, and each folder names it after its purpose in its own constants with an
// accessor of that name. Their values come from the image.
#pragma once
#include <cstdint>

constexpr uint32_t POOL_FLOAT_18F430_ADDR = 0x0018F430;
constexpr uint32_t POOL_FLOAT_18F53C_ADDR = 0x0018F53C;
constexpr uint32_t POOL_FLOAT_191D58_ADDR = 0x00191D58;
constexpr uint32_t POOL_FLOAT_191D5C_ADDR = 0x00191D5C;
constexpr uint32_t POOL_FLOAT_1A67B8_ADDR = 0x001A67B8;
constexpr uint32_t POOL_FLOAT_18FA1C_ADDR = 0x0018FA1C;
constexpr uint32_t POOL_FLOAT_18FA24_ADDR = 0x0018FA24;
constexpr uint32_t POOL_FLOAT_18F9C0_ADDR = 0x0018F9C0;
constexpr uint32_t POOL_FLOAT_18F994_ADDR = 0x0018F994;
constexpr uint32_t POOL_FLOAT_190048_ADDR = 0x00190048;
constexpr uint32_t POOL_FLOAT_18F7E4_ADDR = 0x0018F7E4;
constexpr uint32_t POOL_FLOAT_18F444_ADDR = 0x0018F444;
constexpr uint32_t POOL_FLOAT_18F448_ADDR = 0x0018F448;
constexpr uint32_t POOL_FLOAT_18FE54_ADDR = 0x0018FE54;
