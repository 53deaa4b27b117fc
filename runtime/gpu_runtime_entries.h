// Guest addresses of the graphics runtime's kick, busy-test, write-cache flush and fence-wait
// routines. The runtime (sdk/d3d) registers its own routines there and the NV2A emulation wraps
// them with its host routines, so both sides read the numbers from here.
#pragma once
#include <cstdint>

constexpr uint32_t GUEST_KICKOFF = 0x155730;
constexpr uint32_t GUEST_D3D_IS_BUSY = 0x156840;
constexpr uint32_t GUEST_PFB_FLUSH = 0x1556F0;
constexpr uint32_t GUEST_BLOCK_ON_FENCE = 0x1558D0;
