// Guest addresses of the graphics runtime's kick, busy-test, write-cache flush and fence-wait
// routines, and of the two globals the NV2A emulation reads. The runtime (sdk/d3d) registers its
// own routines there and the NV2A emulation wraps them with its host routines, so both sides read
// the numbers from here.
#pragma once
#include <cstdint>

constexpr uint32_t GUEST_KICKOFF = 0x155730;
constexpr uint32_t GUEST_D3D_IS_BUSY = 0x156840;
constexpr uint32_t GUEST_PFB_FLUSH = 0x1556F0;
constexpr uint32_t GUEST_BLOCK_ON_FENCE = 0x1558D0;

constexpr uint32_t D3D_DEVICE_POINTER = 0x166B48;  // guest word: the device record's address (0: none)
constexpr uint32_t D3D_KICK_GATE = 0x166B4C;       // guest word: non-zero = kicks wait for GET
