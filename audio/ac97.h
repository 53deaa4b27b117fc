// The AC97 codec page at guest 0xFEC00000: plain memory with the codec-ready bit (set by
// start-up) and a write trap that completes every bus-master channel reset right after the write
// that requests it, so the sound library's polling loops end.
#pragma once
#include <cstdint>

constexpr uint32_t AC97_CONTROL_FIRST = 0x10B;  // control byte of channel k at 0x10B + 16 k
constexpr int AC97_CHANNELS = 8;

// Makes the page read-only and routes its write faults to the trap. Once per window; logs the result.
void ac97_arm_bus_master_trap();
// Releases the trap and makes the page writable again (the audio subsystem's stop).
void ac97_disarm();
bool ac97_armed();
