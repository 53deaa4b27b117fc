// The NV2A 3D-class methods the executor knows, in one list: number, name and the executor's
// handler. The list gives the named constants the graphics runtime that writes them (sdk/d3d),
// the executor, the back ends and the tests use (nv2a_methods::SET_SURFACE_FORMAT), the names the
// push-buffer reports print (nv2a_method_name, nv2a/frontend/nv2a_report.h) and
// the executor's dispatch (nv2a/frontend/nv2a_method.cpp, the only place the
// handler column is read). A row that starts a range of methods names its first word; its handler takes the whole
// range, whose extent stands beside the handler. `no_effect`: the method's word is kept in the raw
// state only (and counted among the unhandled methods); texture-stage methods and the semaphore
// release are taken before the dispatch.
#pragma once
#include <cstdint>

// Holds one table of method numbers, names and handlers, and expands it wherever a column is
// needed. A user passes a three-argument macro to NV2A_METHODS and gets one expansion per row;
// here that yields a uint32_t constant for each method. The handler column is plain text until an
// expansion uses it, so this header needs no declaration of Nv2aState or of a handler. The extents
// after the expansion build on those constants and describe ranges that the rows name by their
// first word only. Numbers are byte offsets, so neighbouring words lie 4 apart, like 0x0300 and
// 0x0304.
#define NV2A_METHODS(X)                                                              \
  X(0x0000, SET_OBJECT, no_effect)                                                   \
  X(0x0100, NO_OPERATION, no_operation)                                              \
  X(0x0104, SET_WARNING_ENABLE, no_effect)                                           \
  X(0x0120, SET_FLIP_READ, flip_read)                                                \
  X(0x0124, SET_FLIP_WRITE, flip_write)                                              \
  X(0x0128, SET_FLIP_MODULO, store<&Nv2aState::flip_modulo>)                         \
  X(0x012C, FLIP_INCREMENT_WRITE, flip_increment_write)                              \
  X(0x0130, FLIP_STALL, flip_stall)                                                  \
  X(0x0200, SET_SURFACE_CLIP_HORIZONTAL, surface_word<&Nv2aState::clip_horizontal>)  \
  X(0x0204, SET_SURFACE_CLIP_VERTICAL, surface_word<&Nv2aState::clip_vertical>)      \
  X(0x0208, SET_SURFACE_FORMAT, surface_word<&Nv2aState::surface_format>)            \
  X(0x020C, SET_SURFACE_PITCH, surface_pitch)                                        \
  X(0x0210, SET_SURFACE_COLOR_OFFSET, surface_colour_offset)                         \
  X(0x0214, SET_SURFACE_ZETA_OFFSET, store<&Nv2aState::zeta_offset>)                 \
  X(0x0260, SET_COMBINER_ALPHA_ICW, combiner_alpha_icw)                              \
  X(0x0288, SET_COMBINER_SPECULAR_FOG_CW0, combiner_word<48>)                        \
  X(0x028C, SET_COMBINER_SPECULAR_FOG_CW1, combiner_word<49>)                        \
  X(0x0298, SET_COLOR_MATERIAL, no_effect)                                           \
  X(0x029C, SET_FOG_MODE, store<&Nv2aState::fog_mode>)                               \
  X(0x02A0, SET_FOG_GEN_MODE, no_effect)                                             \
  X(0x02A4, SET_FOG_ENABLE, store<&Nv2aState::fog_enable>)                           \
  X(0x02A8, SET_FOG_COLOR, store<&Nv2aState::fog_colour>)                            \
  X(0x0300, SET_ALPHA_TEST_ENABLE, store<&Nv2aState::alpha_test_enable>)             \
  X(0x0304, SET_BLEND_ENABLE, store<&Nv2aState::blend_enable>)                       \
  X(0x0308, SET_CULL_FACE_ENABLE, no_effect)                                         \
  X(0x030C, SET_DEPTH_TEST_ENABLE, store<&Nv2aState::depth_test_enable>)             \
  X(0x0310, SET_DITHER_ENABLE, no_effect)                                            \
  X(0x0314, SET_LIGHTING_ENABLE, no_effect)                                          \
  X(0x032C, SET_STENCIL_TEST_ENABLE, no_effect)                                      \
  X(0x033C, SET_ALPHA_FUNC, store<&Nv2aState::alpha_func>)                           \
  X(0x0340, SET_ALPHA_REF, store<&Nv2aState::alpha_ref>)                             \
  X(0x0344, SET_BLEND_FUNC_SFACTOR, store<&Nv2aState::blend_src>)                    \
  X(0x0348, SET_BLEND_FUNC_DFACTOR, store<&Nv2aState::blend_dst>)                    \
  X(0x034C, SET_BLEND_COLOR, store<&Nv2aState::blend_colour>)                        \
  X(0x0350, SET_BLEND_EQUATION, store<&Nv2aState::blend_equation>)                   \
  X(0x0354, SET_DEPTH_FUNC, store<&Nv2aState::depth_func>)                           \
  X(0x0358, SET_COLOR_MASK, store<&Nv2aState::colour_mask>)                          \
  X(0x035C, SET_DEPTH_MASK, store<&Nv2aState::depth_mask>)                           \
  X(0x0360, SET_STENCIL_MASK, no_effect)                                             \
  X(0x0364, SET_STENCIL_FUNC, no_effect)                                             \
  X(0x0368, SET_STENCIL_FUNC_REF, no_effect)                                         \
  X(0x036C, SET_STENCIL_FUNC_MASK, no_effect)                                        \
  X(0x0370, SET_STENCIL_OP_FAIL, no_effect)                                          \
  X(0x0374, SET_STENCIL_OP_ZFAIL, no_effect)                                         \
  X(0x0378, SET_STENCIL_OP_ZPASS, no_effect)                                         \
  X(0x0394, SET_CLIP_MIN, no_effect)                                                 \
  X(0x0398, SET_CLIP_MAX, no_effect)                                                 \
  X(0x039C, SET_CULL_FACE, no_effect)                                                \
  X(0x03A0, SET_FRONT_FACE, no_effect)                                               \
  X(0x03B4, SET_MATERIAL_ALPHA, no_effect)                                           \
  X(0x03BC, SET_LIGHT_CONTROL, no_effect)                                            \
  X(0x03C0, SET_TEXGEN_S, transform_state_word)                                      \
  X(0x0420, SET_TEXTURE_MATRIX_ENABLE, transform_state_word)                         \
  X(0x0480, SET_MODEL_VIEW_MATRIX, transform_state_word)                             \
  X(0x0680, SET_COMPOSITE_MATRIX, composite_matrix)                                  \
  X(0x06C0, SET_TEXTURE_MATRIX, transform_state_word)                                \
  X(0x09C0, SET_FOG_PARAM0, store_float<&Nv2aState::fog_param0>)                     \
  X(0x09C4, SET_FOG_PARAM1, store_float<&Nv2aState::fog_param1>)                     \
  X(0x09D0, SET_CONSTANT_C57, transform_constant_vector)                             \
  X(0x0A10, SET_SCENE_AMBIENT_COLOR, no_effect)                                      \
  X(0x0A20, SET_CONSTANT_C59, transform_constant_vector)                             \
  X(0x0A50, SET_CONSTANT_C56, transform_constant_vector)                             \
  X(0x0A60, SET_COMBINER_FACTOR0, combiner_blocks)                                   \
  X(0x0A80, SET_COMBINER_FACTOR1, combiner_blocks)                                   \
  X(0x0AA0, SET_COMBINER_ALPHA_OCW, combiner_blocks)                                 \
  X(0x0AC0, SET_COMBINER_COLOR_ICW, combiner_blocks)                                 \
  X(0x0AF0, SET_CONSTANT_C58, transform_constant_vector)                             \
  X(0x0B00, SET_TRANSFORM_PROGRAM, transform_program_word)                           \
  X(0x0B80, SET_TRANSFORM_CONSTANT, transform_constant_word)                         \
  X(0x0FD8, SET_COMBINER_GROUP, no_effect)                                           \
  X(0x1000, SET_LIGHT_BLOCK, no_effect)                                              \
  X(0x1500, SET_VERTEX3F, immediate_attribute)                                       \
  X(0x1518, SET_VERTEX4F, immediate_attribute)                                       \
  X(0x1720, SET_VERTEX_DATA_ARRAY_OFFSET, vertex_array_offset)                       \
  X(0x1760, SET_VERTEX_DATA_ARRAY_FORMAT, vertex_array_format)                       \
  X(0x17C8, CLEAR_REPORT_VALUE, clear_report_value)                                  \
  X(0x17CC, SET_ZPASS_PIXEL_COUNT_ENABLE, store<&Nv2aState::pixel_count_enable>)     \
  X(0x17D0, GET_REPORT, get_report)                                                  \
  X(0x17F8, SET_TEXGEN_VIEW_MODEL, store<&Nv2aState::clip_plane_mode>)               \
  X(0x17FC, SET_BEGIN_END, begin_end)                                                \
  X(0x1800, ARRAY_ELEMENT16, array_element16)                                        \
  X(0x1808, ARRAY_ELEMENT32, array_element32)                                        \
  X(0x1810, DRAW_ARRAYS, draw_arrays)                                                \
  X(0x1818, INLINE_ARRAY, inline_array)                                              \
  X(0x1880, SET_VERTEX_DATA2F_M, immediate_attribute)                                \
  X(0x1900, SET_VERTEX_DATA2S, immediate_attribute)                                  \
  X(0x1940, SET_VERTEX_DATA4UB, immediate_attribute)                                 \
  X(0x1980, SET_VERTEX_DATA4S_M, immediate_attribute)                                \
  X(0x1A00, SET_VERTEX_DATA4F_M, immediate_attribute)                                \
  X(0x1B00, SET_TEXTURE_OFFSET, no_effect)                                           \
  X(0x1B04, SET_TEXTURE_FORMAT, no_effect)                                           \
  X(0x1B08, SET_TEXTURE_ADDRESS, no_effect)                                          \
  X(0x1B0C, SET_TEXTURE_CONTROL0, no_effect)                                         \
  X(0x1B10, SET_TEXTURE_CONTROL1, no_effect)                                         \
  X(0x1B14, SET_TEXTURE_FILTER, no_effect)                                           \
  X(0x1B1C, SET_TEXTURE_IMAGE_RECT, no_effect)                                       \
  X(0x1B20, SET_TEXTURE_PALETTE, no_effect)                                          \
  X(0x1B24, SET_TEXTURE_BORDER_COLOR, no_effect)                                     \
  X(0x1D6C, SET_ZSTENCIL_CLEAR, no_effect)                                           \
  X(0x1D70, SET_SEMAPHORE_RELEASE, no_effect)                                        \
  X(0x1D8C, SET_CLEAR_DEPTH, store<&Nv2aState::zstencil_clear_value>)                \
  X(0x1D90, SET_COLOR_CLEAR_VALUE, store<&Nv2aState::colour_clear_value>)            \
  X(0x1D94, CLEAR_SURFACE, clear_surface_method)                                     \
  X(0x1D98, SET_CLEAR_RECT_HORIZONTAL, clear_rect_horizontal)                        \
  X(0x1D9C, SET_CLEAR_RECT_VERTICAL, clear_rect_vertical)                            \
  X(0x1E20, SET_COMBINER_SPECULAR_FOG_FACTOR0, combiner_word<50>)                    \
  X(0x1E24, SET_COMBINER_SPECULAR_FOG_FACTOR1, combiner_word<51>)                    \
  X(0x1E40, SET_COMBINER_COLOR_OCW, combiner_color_ocw)                              \
  X(0x1E60, SET_COMBINER_CONTROL, combiner_control)                                  \
  X(0x1E70, SET_SHADER_STAGE_PROGRAM, combiner_word<53>)                             \
  X(0x1E94, SET_TRANSFORM_EXECUTION_MODE, store<&Nv2aState::transform_mode>)         \
  X(0x1E98, SET_TRANSFORM_PROGRAM_CXT_WRITE_EN, transform_cwrite)                    \
  X(0x1E9C, SET_TRANSFORM_PROGRAM_LOAD, transform_program_load)                      \
  X(0x1EA0, SET_TRANSFORM_PROGRAM_START, transform_program_start)                    \
  X(0x1EA4, SET_TRANSFORM_CONSTANT_LOAD, transform_constant_load)

namespace nv2a_methods {
// Uses the number and name and drops the handler, so X(0x0208, SET_SURFACE_FORMAT, ...) becomes a
// constexpr uint32_t SET_SURFACE_FORMAT equal to 0x0208. The semicolon belongs to the macro
// because the rows follow each other with nothing between them. Every expansion of the list must
// take exactly three arguments. Angle brackets do not shield a comma from the preprocessor, so a
// handler written with two template arguments would arrive as four arguments and break the build;
// rows keep to handlers without a bare comma.
#define NV2A_METHOD_CONSTANT(number, name, handler) constexpr uint32_t name = number;
// Has to come before the extents below, which refer to these constants. Two rows with the same
// name would define one constant twice and stop the build, but two rows with the same number
// compile here, so this expansion does not catch a repeated number. Words inside a range get no
// constant of their own and are reached by adding a byte offset to the first one: word 3 of
// SET_TRANSFORM_CONSTANT is 0x0B80 + 3 * 4 = 0x0B8C. Adding the plain index 3 would give 0x0B83,
// which is not the start of a word.
NV2A_METHODS(NV2A_METHOD_CONSTANT)
#undef NV2A_METHOD_CONSTANT

// The extents of the ranges the list names by their first word.
constexpr uint32_t TEXTURE_STAGE_STRIDE = 0x40;  // bytes of methods per texture stage
// An exclusive end: 0x1B00 + 4 * 0x40 = 0x1C00, so the last word of the four stages is 0x1BFC and
// a range test needs a strict less-than. The texture rows in the list give the numbers for stage
// 0; another stage adds its index times the stride. Going back, 0x1B8C lies 0x8C past the start,
// and 0x8C divided by 0x40 gives stage 2 with remainder 0x0C, which is SET_TEXTURE_CONTROL0 of
// that stage. SET_ZSTENCIL_CLEAR at 0x1D6C and the rows after it lie beyond this end.
constexpr uint32_t TEXTURE_STAGES_END = SET_TEXTURE_OFFSET + 4 * TEXTURE_STAGE_STRIDE;
// Texture-coordinate generation: four words a stage (S, T, R, Q) from SET_TEXGEN_S, one enable
// word a stage from SET_TEXTURE_MATRIX_ENABLE, one 4 x 4 matrix a stage (a row of four words for
// each output coordinate) from SET_TEXTURE_MATRIX; the model-view matrix is 4 x 4 in the same order.
constexpr uint32_t TEXGEN_STAGE_STRIDE = 0x10;
// The distance from one stage's matrix to the next: the four start at 0x06C0, 0x0700, 0x0740 and
// 0x0780, and the last ends before 0x07C0. A row takes 0x10 bytes and a word 4, so stage 1, row 2,
// column 3, counted from 0, is 0x06C0 + 0x40 + 0x20 + 0x0C = 0x072C. It equals
// TEXTURE_STAGE_STRIDE in value only; that one steps through the texture registers from
// SET_TEXTURE_OFFSET, so the two should not be swapped for each other.
constexpr uint32_t TEXTURE_MATRIX_STRIDE = 0x40;
// The size of one matrix, 16 words of 4 bytes, whereas the stride above is a spacing between
// stages. From SET_MODEL_VIEW_MATRIX it covers 0x0480 to 0x04BF, and row 1, column 2, counted from
// 0, is 0x0480 + 0x10 + 0x08 = 0x0498. As an end it is exclusive: SET_COMPOSITE_MATRIX plus this
// size is 0x06C0, which is already SET_TEXTURE_MATRIX, so a test that included the end would take
// the first word of the stage 0 texture matrix for part of the composite matrix.
constexpr uint32_t MATRIX_BYTES = 0x40;
// The generation modes of one coordinate (0: taken from the stage's coordinate array).
constexpr uint32_t TEXGEN_DISABLE = 0, TEXGEN_EYE_LINEAR = 0x2400, TEXGEN_OBJECT_LINEAR = 0x2401,
                   TEXGEN_SPHERE_MAP = 0x2402, TEXGEN_NORMAL_MAP = 0x8511, TEXGEN_REFLECTION_MAP = 0x8512;
}  // namespace nv2a_methods
