// The NV2A 3D-class methods the executor knows, in one list: number and name. The list gives the
// named constants the executor, the back ends and the tests use (nv2a_methods::SET_SURFACE_FORMAT)
// and the names the push-buffer reports print (nv2a_method_name). A row that starts a range of
// methods names its first word; the range's extent stands beside the code that takes it.
#pragma once
#include <cstdint>

// Expands to nothing by itself: the user passes a macro as X, and each row becomes one call of it
// with number and name. A row needs its trailing backslash, except the last, and a // comment
// inside the list would swallow all rows after it, because lines are joined before comments are
// removed. Numbers are byte offsets, so neighbouring method words differ by 4, as 0x1B00 and
// 0x1B04 do. Words inside a range have no row of their own: the offset method of texture stage 1,
// 0x1B40, is reached as SET_TEXTURE_OFFSET plus one stride.
#define NV2A_METHODS(X)                                  \
  X(0x0000, SET_OBJECT)                                  \
  X(0x0100, NO_OPERATION)                                \
  X(0x0104, SET_WARNING_ENABLE)                          \
  X(0x0120, SET_FLIP_READ)                               \
  X(0x0124, SET_FLIP_WRITE)                              \
  X(0x0128, SET_FLIP_MODULO)                             \
  X(0x012C, FLIP_INCREMENT_WRITE)                        \
  X(0x0130, FLIP_STALL)                                  \
  X(0x0200, SET_SURFACE_CLIP_HORIZONTAL)                 \
  X(0x0204, SET_SURFACE_CLIP_VERTICAL)                   \
  X(0x0208, SET_SURFACE_FORMAT)                          \
  X(0x020C, SET_SURFACE_PITCH)                           \
  X(0x0210, SET_SURFACE_COLOR_OFFSET)                    \
  X(0x0214, SET_SURFACE_ZETA_OFFSET)                     \
  X(0x0260, SET_COMBINER_ALPHA_ICW)                      \
  X(0x0288, SET_COMBINER_SPECULAR_FOG_CW0)               \
  X(0x028C, SET_COMBINER_SPECULAR_FOG_CW1)               \
  X(0x0298, SET_COLOR_MATERIAL)                          \
  X(0x029C, SET_FOG_MODE)                                \
  X(0x02A0, SET_FOG_GEN_MODE)                            \
  X(0x02A4, SET_FOG_ENABLE)                              \
  X(0x02A8, SET_FOG_COLOR)                               \
  X(0x0300, SET_ALPHA_TEST_ENABLE)                       \
  X(0x0304, SET_BLEND_ENABLE)                            \
  X(0x0308, SET_CULL_FACE_ENABLE)                        \
  X(0x030C, SET_DEPTH_TEST_ENABLE)                       \
  X(0x0310, SET_DITHER_ENABLE)                           \
  X(0x0314, SET_LIGHTING_ENABLE)                         \
  X(0x032C, SET_STENCIL_TEST_ENABLE)                     \
  X(0x033C, SET_ALPHA_FUNC)                              \
  X(0x0340, SET_ALPHA_REF)                               \
  X(0x0344, SET_BLEND_FUNC_SFACTOR)                      \
  X(0x0348, SET_BLEND_FUNC_DFACTOR)                      \
  X(0x034C, SET_BLEND_COLOR)                             \
  X(0x0350, SET_BLEND_EQUATION)                          \
  X(0x0354, SET_DEPTH_FUNC)                              \
  X(0x0358, SET_COLOR_MASK)                              \
  X(0x035C, SET_DEPTH_MASK)                              \
  X(0x0360, SET_STENCIL_MASK)                            \
  X(0x0364, SET_STENCIL_FUNC)                            \
  X(0x0368, SET_STENCIL_FUNC_REF)                        \
  X(0x036C, SET_STENCIL_FUNC_MASK)                       \
  X(0x0370, SET_STENCIL_OP_FAIL)                         \
  X(0x0374, SET_STENCIL_OP_ZFAIL)                        \
  X(0x0378, SET_STENCIL_OP_ZPASS)                        \
  X(0x0394, SET_CLIP_MIN)                                \
  X(0x0398, SET_CLIP_MAX)                                \
  X(0x039C, SET_CULL_FACE)                               \
  X(0x03A0, SET_FRONT_FACE)                              \
  X(0x03B4, SET_MATERIAL_ALPHA)                          \
  X(0x03BC, SET_LIGHT_CONTROL)                           \
  X(0x0480, SET_MODEL_VIEW_MATRIX)                       \
  X(0x0680, SET_COMPOSITE_MATRIX)                        \
  X(0x09C0, SET_FOG_PARAM0)                              \
  X(0x09C4, SET_FOG_PARAM1)                              \
  X(0x09D0, SET_CONSTANT_C57)                            \
  X(0x0A10, SET_SCENE_AMBIENT_COLOR)                     \
  X(0x0A20, SET_CONSTANT_C59)                            \
  X(0x0A50, SET_CONSTANT_C56)                            \
  X(0x0A60, SET_COMBINER_FACTOR0)                        \
  X(0x0A80, SET_COMBINER_FACTOR1)                        \
  X(0x0AA0, SET_COMBINER_ALPHA_OCW)                      \
  X(0x0AC0, SET_COMBINER_COLOR_ICW)                      \
  X(0x0AF0, SET_CONSTANT_C58)                            \
  X(0x0B00, SET_TRANSFORM_PROGRAM)                       \
  X(0x0B80, SET_TRANSFORM_CONSTANT)                      \
  X(0x0FD8, SET_COMBINER_GROUP)                          \
  X(0x1000, SET_LIGHT_BLOCK)                             \
  X(0x1500, SET_VERTEX3F)                                \
  X(0x1518, SET_VERTEX4F)                                \
  X(0x1720, SET_VERTEX_DATA_ARRAY_OFFSET)                \
  X(0x1760, SET_VERTEX_DATA_ARRAY_FORMAT)                \
  X(0x17C8, CLEAR_REPORT_VALUE)                          \
  X(0x17CC, SET_ZPASS_PIXEL_COUNT_ENABLE)                \
  X(0x17D0, GET_REPORT)                                  \
  X(0x17F8, SET_TEXGEN_VIEW_MODEL)                       \
  X(0x17FC, SET_BEGIN_END)                               \
  X(0x1800, ARRAY_ELEMENT16)                             \
  X(0x1808, ARRAY_ELEMENT32)                             \
  X(0x1810, DRAW_ARRAYS)                                 \
  X(0x1818, INLINE_ARRAY)                                \
  X(0x1880, SET_VERTEX_DATA2F_M)                         \
  X(0x1900, SET_VERTEX_DATA2S)                           \
  X(0x1940, SET_VERTEX_DATA4UB)                          \
  X(0x1980, SET_VERTEX_DATA4S_M)                         \
  X(0x1A00, SET_VERTEX_DATA4F_M)                         \
  X(0x1B00, SET_TEXTURE_OFFSET)                          \
  X(0x1B04, SET_TEXTURE_FORMAT)                          \
  X(0x1B08, SET_TEXTURE_ADDRESS)                         \
  X(0x1B0C, SET_TEXTURE_CONTROL0)                        \
  X(0x1B10, SET_TEXTURE_CONTROL1)                        \
  X(0x1B14, SET_TEXTURE_FILTER)                          \
  X(0x1B1C, SET_TEXTURE_IMAGE_RECT)                      \
  X(0x1B20, SET_TEXTURE_PALETTE)                         \
  X(0x1B24, SET_TEXTURE_BORDER_COLOR)                    \
  X(0x1D6C, SET_ZSTENCIL_CLEAR)                          \
  X(0x1D70, SET_SEMAPHORE_RELEASE)                       \
  X(0x1D8C, SET_CLEAR_DEPTH)                             \
  X(0x1D90, SET_COLOR_CLEAR_VALUE)                       \
  X(0x1D94, CLEAR_SURFACE)                               \
  X(0x1D98, SET_CLEAR_RECT_HORIZONTAL)                   \
  X(0x1D9C, SET_CLEAR_RECT_VERTICAL)                     \
  X(0x1E20, SET_COMBINER_SPECULAR_FOG_FACTOR0)           \
  X(0x1E24, SET_COMBINER_SPECULAR_FOG_FACTOR1)           \
  X(0x1E40, SET_COMBINER_COLOR_OCW)                      \
  X(0x1E60, SET_COMBINER_CONTROL)                        \
  X(0x1E70, SET_SHADER_STAGE_PROGRAM)                    \
  X(0x1E94, SET_TRANSFORM_EXECUTION_MODE)                \
  X(0x1E98, SET_TRANSFORM_PROGRAM_CXT_WRITE_EN)          \
  X(0x1E9C, SET_TRANSFORM_PROGRAM_LOAD)                  \
  X(0x1EA0, SET_TRANSFORM_PROGRAM_START)                 \
  X(0x1EA4, SET_TRANSFORM_CONSTANT_LOAD)

namespace nv2a_methods {
// Turns a row into one constant: X(0x0100, NO_OPERATION) becomes constexpr uint32_t NO_OPERATION =
// 0x0100; in this namespace. The semicolon belongs to this macro because the rows carry no
// separator. A namespace-scope constexpr has internal linkage, so many source files can include
// the header without clashing definitions, and the values can serve as case labels and in static
// assertions.
#define NV2A_METHOD_CONSTANT(number, name) constexpr uint32_t name = number;
// Declares the constants for the whole list at once, inside the namespace so that names as general
// as NO_OPERATION stay out of the global scope. Two rows with the same name fail to compile here
// as a redefinition. Two rows with the same number pass here, and clash only where both are used
// as case labels of one switch. The helper macro is undefined straight afterwards so it does not
// reach the including files, while NV2A_METHODS stays defined for other expansions of the same
// rows.
NV2A_METHODS(NV2A_METHOD_CONSTANT)
#undef NV2A_METHOD_CONSTANT

// The extents of the ranges the list names by their first word.
constexpr uint32_t TEXTURE_STAGE_STRIDE = 0x40;  // bytes of methods per texture stage
// First method past the four texture stages: 0x1B00 + 4 * 0x40 = 0x1C00. The bound is exclusive,
// so the last word inside is 0x1BFC and a range test needs a strict less-than. Within the range,
// the distance from SET_TEXTURE_OFFSET divided by the stride gives the stage and the remainder
// gives the method: 0x1B94 is 0x94 in, which is stage 2 with remainder 0x14, the same place as
// SET_TEXTURE_FILTER at 0x1B14. It must follow the list's expansion, which declares
// SET_TEXTURE_OFFSET.
constexpr uint32_t TEXTURE_STAGES_END = SET_TEXTURE_OFFSET + 4 * TEXTURE_STAGE_STRIDE;
}  // namespace nv2a_methods

// The name of a method (as the reports print it); "" for one not in the list.
const char* nv2a_method_name(uint32_t method);
