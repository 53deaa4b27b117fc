// Zero-terminated guest texts: bounded reads and writes of 8-bit and 16-bit strings.
#pragma once
#include <cstdint>
#include <string>

// Reads the text at `addr` up to its terminator; false when the address is 0, unmapped, or
// no terminator comes within `max` characters.
bool guest_cstr(uint32_t addr, uint32_t max, std::string& out);
bool guest_wstr(uint32_t addr, uint32_t max, std::u16string& out);
// Writes `text` and a terminator into `capacity` characters at `addr`; false (nothing written)
// when it does not fit or the destination is unmapped.
bool put_guest_cstr(uint32_t addr, uint32_t capacity, const std::string& text);
bool put_guest_wstr(uint32_t addr, uint32_t capacity, const std::u16string& text);
