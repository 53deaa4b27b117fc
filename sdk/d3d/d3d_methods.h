// The NV2A methods the graphics runtime writes (3-D class, subchannel 0).
#pragma once
#include <cstdint>

namespace d3d_nv {
constexpr uint32_t FLIP_STALL = 0x130;
constexpr uint32_t SURFACE_CLIP_H = 0x200;  // then 0x204 vertical, 0x208 format, 0x20C pitch,
constexpr uint32_t SURFACE_COLOR_OFFSET = 0x210;  // 0x210 colour and 0x214 zeta offsets
constexpr uint32_t FOG_ENABLE = 0x2A4;
constexpr uint32_t FOG_COLOR = 0x2A8;
constexpr uint32_t CULL_FACE_ENABLE = 0x308;
constexpr uint32_t DEPTH_TEST_ENABLE = 0x30C;
constexpr uint32_t LIGHTING_ENABLE = 0x314;
constexpr uint32_t STENCIL_TEST_ENABLE = 0x32C;
constexpr uint32_t STENCIL_OP_FAIL = 0x370;
constexpr uint32_t CULL_FACE = 0x39C;
constexpr uint32_t FRONT_FACE = 0x3A0;
constexpr uint32_t COMPOSITE_MATRIX = 0x680;
constexpr uint32_t COMBINER_ALPHA_ICW = 0x260;  // 8 stages each, like the three below
constexpr uint32_t COMBINER_FINAL0 = 0x288;     // then 0x28C final 1
constexpr uint32_t COMBINER_FACTOR0 = 0xA60;  // 8 stages
constexpr uint32_t COMBINER_FACTOR1 = 0xA80;  // 8 stages
constexpr uint32_t COMBINER_ALPHA_OCW = 0xAA0;
constexpr uint32_t COMBINER_COLOR_ICW = 0xAC0;
constexpr uint32_t COMBINER_COLOR_OCW = 0x1E40;
constexpr uint32_t COMBINER_FINAL_FACTOR0 = 0x1E20;  // then 0x1E24 final factor 1
constexpr uint32_t COMBINER_CONTROL = 0x1E60;
constexpr uint32_t SHADER_STAGE_PROGRAM = 0x1E70;
constexpr uint32_t NO_OPERATION = 0x100;
constexpr uint32_t VERTEX_ARRAY_OFFSET = 0x1720;  // 16 attributes
constexpr uint32_t VERTEX_ARRAY_FORMAT = 0x1760;  // 16 attributes
constexpr uint32_t BEGIN_END = 0x17FC;
constexpr uint32_t ARRAY_ELEMENT16 = 0x1800;
constexpr uint32_t ARRAY_ELEMENT32 = 0x1808;
constexpr uint32_t DRAW_ARRAYS = 0x1810;
constexpr uint32_t INLINE_ARRAY = 0x1818;
constexpr uint32_t TEXTURE_OFFSET = 0x1B00;  // per stage +0x40: offset, format, address,
constexpr uint32_t TEXTURE_STAGE_STRIDE = 0x40;  // control0, control1, filter (0x1B14),
constexpr uint32_t TEXTURE_IMAGE_RECT = 0x1B1C;  // image rect, palette, border colour (0x1B24)
constexpr uint32_t TRANSFORM_PROGRAM = 0xB00;
constexpr uint32_t TRANSFORM_CONSTANT = 0xB80;
constexpr uint32_t TRANSFORM_CONSTANT_LOAD = 0x1EA4;
constexpr uint32_t TRANSFORM_EXECUTION_MODE = 0x1E94;
constexpr uint32_t TRANSFORM_PROGRAM_LOAD = 0x1E9C;
constexpr uint32_t TRANSFORM_PROGRAM_START = 0x1EA0;
constexpr uint32_t ZSTENCIL_CLEAR = 0x1D8C;
constexpr uint32_t COLOR_CLEAR = 0x1D90;
constexpr uint32_t CLEAR_SURFACE = 0x1D94;
constexpr uint32_t CLEAR_RECT_H = 0x1D98;  // then 0x1D9C vertical
}  // namespace d3d_nv
