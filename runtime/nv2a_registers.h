// The NV2A's registers that more than one side reads or writes: offsets into its register
// aperture (the mirror at NV2A_MIRROR_BASE, runtime/guest_window.h), and the user channel block
// through which the graphics runtime publishes its push-buffer position (DMA_PUT) and reads how
// far the push-buffer thread has come (DMA_GET).
#pragma once
#include <cstdint>

#include "runtime/guest_window.h"

constexpr uint32_t NV2A_REG_PFB_HANDSHAKE = 0x100410;
constexpr uint32_t NV2A_PFB_FLUSH_BIT = 0x00010000u;
constexpr uint32_t NV2A_REG_STATUS_A = 0x002400;
constexpr uint32_t NV2A_REG_STATUS_B = 0x003214;
constexpr uint32_t NV2A_REG_PCRTC_START = 0x600800;
constexpr uint32_t NV2A_REG_SEMAPHORE_LATCH = 0x400B10;
constexpr uint32_t NV2A_REG_GRAPHICS_STATUS = 0x400700;
constexpr uint32_t NV2A_REG_USER_CHANNEL = 0x800000;

// Words of the user channel block.
constexpr uint32_t NV2A_CHANNEL_PUT = 0x40;
constexpr uint32_t NV2A_CHANNEL_GET = 0x44;
constexpr uint32_t NV2A_REG_DMA_PUT = NV2A_REG_USER_CHANNEL + NV2A_CHANNEL_PUT;
constexpr uint32_t NV2A_REG_DMA_GET = NV2A_REG_USER_CHANNEL + NV2A_CHANNEL_GET;
// The channel block's guest address.
constexpr uint32_t NV2A_CHANNEL_BLOCK = NV2A_MIRROR_BASE + NV2A_REG_USER_CHANNEL;
