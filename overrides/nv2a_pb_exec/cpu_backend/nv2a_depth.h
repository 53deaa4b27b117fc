// The CPU back end's host depth buffers: 4 slots of 1280 x 1024 floats keyed by the raw zeta
// offset, which the rasteriser tests against and CLEAR_SURFACE clears.
#pragma once
#include <cstdint>

constexpr uint32_t DEPTH_BUFFER_WIDTH = 1280;
constexpr uint32_t DEPTH_BUFFER_HEIGHT = 1024;
constexpr uint32_t DEPTH_FAR_BITS = 0x7F7FC99Eu;
float* depth_buffer_for_zeta(bool create);
void clear_depth_buffer();
float zeta_clear_depth();

// Frees the buffers (the CPU back end's reset).
void depth_buffers_reset();
