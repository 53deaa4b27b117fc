// Math library: its routines by guest address, the second routines of the image that one of
// its functions serves, and those not written yet.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// X(guest address, routine, convention), by address.
#define MATH_ROUTINES(X)                       \
  X(0x000118F0, vec3_dot, cdecl)               \
  X(0x00011920, vec3_cross, cdecl)             \
  X(0x00011960, vec3_add, cdecl)               \
  X(0x00011990, vec3_sub, cdecl)               \
  X(0x000119C0, vec3_scale, cdecl)             \
  X(0x000119E8, empty_routine_b, cdecl)        \
  X(0x000119F0, vec3_scale_add, cdecl)         \
  X(0x00011A30, vec3_lerp, cdecl)              \
  X(0x00011A80, vec3_normalize, cdecl)         \
  X(0x00011AF0, vec3_distance, cdecl)          \
  X(0x00011B30, mat3_transform_vec3, cdecl)    \
  X(0x00011B90, mat3_transform_vec3_t, cdecl)  \
  X(0x00011BF0, mat43_transform_point, cdecl)  \
  X(0x00011C60, mat3_mul, cdecl)               \
  X(0x00011D70, mat3_mul_b, cdecl)             \
  X(0x00011E80, mat3_mul_c, cdecl)             \
  X(0x00011F90, mat4_mul, cdecl)               \
  X(0x00012200, mat_compose, cdecl)            \
  X(0x00012380, mat43_transform_vec3, cdecl)   \
  X(0x000123F0, vec3_length, cdecl)            \
  X(0x0010FDC0, random_int, cdecl)             \
  X(0x0010FE20, random_float, cdecl)           \
  X(0x0010FE90, random_float_b, cdecl)         \
  X(0x0010FF10, random_int_b, cdecl)           \
  X(0x0010FF70, random_float_c, cdecl)         \
  X(0x0010FFE0, random_float_d, cdecl)         \
  X(0x00110060, set_rect, cdecl)               \
  X(0x00110090, copy_rect, cdecl)              \
  X(0x001100C0, inflate_rect, cdecl)           \
  X(0x001100F0, offset_rect, cdecl)            \
  X(0x00110160, random_reset, cdecl)           \
  X(0x00110180, anchor_rect, cdecl)            \
  X(0x00110230, init_screen_safe_rect, cdecl)  \
  X(0x00113F50, vec3_copy, cdecl)              \
  X(0x00113F70, vec3_set, cdecl)               \
  X(0x00113F90, vec4_set, cdecl)               \
  X(0x00113FB0, vec2_copy, cdecl)              \
  X(0x00113FD0, vec3_dot_b, cdecl)             \
  X(0x00113FF0, vec3_cross_b, cdecl)           \
  X(0x00114100, vec3_clamp, cdecl)             \
  X(0x00114190, mat4_mul_b, cdecl)             \
  X(0x001143B0, mat4_mul_affine, cdecl)        \
  X(0x00114510, mat4_mul_transposed, cdecl)    \
  X(0x00114730, mat4_project_point, cdecl)     \
  X(0x001147D0, mat4_transform_point, cdecl)   \
  X(0x00114830, mat4_rows_dot_vec3, cdecl)     \
  X(0x00114890, mat3_identity, cdecl)          \
  X(0x001148C0, mat4_identity, cdecl)          \
  X(0x00114900, mat4_from_mat3_pos, cdecl)     \
  X(0x00114970, mat4_copy, cdecl)              \
  X(0x00114990, mat3_transpose, cdecl)         \
  X(0x001149D0, mat3_inverse, cdecl)           \
  X(0x00114B00, mat4_minor, cdecl)             \
  X(0x00114B80, mat4_determinant, cdecl)       \
  X(0x00114C10, mat4_inverse, cdecl)           \
  X(0x00114D30, mat3_rotation_b, cdecl)        \
  X(0x00114DB0, mat3_from_euler, cdecl)        \
  X(0x00114E80, mat3_heading, cdecl)           \
  X(0x00114EA0, mat3_to_euler_b, cdecl)        \
  X(0x00114ED0, mat3_to_euler, cdecl)          \
  X(0x00114F20, dir_from_angles, cdecl)        \
  X(0x00114F60, dir_to_angles, cdecl)          \
  X(0x00114F90, dir_to_heading, cdecl)         \
  X(0x00114FB0, mat3_rotate_x, cdecl)          \
  X(0x00115030, mat3_rotate_y, cdecl)          \
  X(0x001150B0, mat3_rotate_z, cdecl)          \
  X(0x00115130, quat_to_mat3, cdecl)           \
  X(0x00115210, mat3_to_quat, cdecl)           \
  X(0x00115350, quat_lerp_correction, cdecl)   \
  X(0x00115390, mat3_column0, cdecl)           \
  X(0x001153B0, mat3_column1, cdecl)           \
  X(0x001153D0, mat3_column2, cdecl)           \
  X(0x001153F0, int_log2, cdecl)               \
  X(0x00115490, random_in_range, cdecl)        \
  X(0x001154A0, vec3_normalize_eps, cdecl)     \
  X(0x001155D0, vec3_distance_b, cdecl)        \
  X(0x00115640, vec3_distance_sq, cdecl)       \
  X(0x001156B0, vec3_length_b, cdecl)          \
  X(0x001156E0, dir_basis_vectors, cdecl)      \
  X(0x001157E0, mat3_from_direction, cdecl)    \
  X(0x00115960, quat_slerp, cdecl)             \
  X(0x00115BD0, random_cone_dir, cdecl)

// The list goes in by name and the macro supplies the X its rows are expanded with.
// math_routines.cpp hands the same list to GUEST_ROUTINE_ROWS, so one edit of a row reaches both
// expansions. A row has a single name for the routine and no separate function column, so a second
// address of a function already listed belongs in the copies below: vec3_add stands here at
// 0x00011960, and its copy at 0x00114030 goes there as vec3_add_b. Each row but the last must end
// in a backslash, or the macro stops early and the remaining rows are parsed as code.
GUEST_ROUTINE_ADDRESSES(MATH_ROUTINES)

// Second routines of the image that one function serves (the same body, or a second entry of
// it): X(guest address, routine name, function, convention).
#define MATH_ROUTINE_COPIES(X)                           \
  X(0x00114030, vec3_add_b, vec3_add, cdecl)             \
  X(0x00114060, vec3_sub_b, vec3_sub, cdecl)             \
  X(0x00114090, vec3_scale_b, vec3_scale, cdecl)         \
  X(0x001140C0, vec3_scale_add_b, vec3_scale_add, cdecl) \
  X(0x00115530, vec3_normalized_copy, vec3_normalized_copy_entry, cdecl)

#define VEXLIN_MATH_COPY_ADDRESS(addr, name, fn, conv) inline constexpr uint32_t name = (addr);
namespace guest_addr {
// Turns each copy into an address constant: the first row becomes guest_addr::vec3_add_b =
// 0x00114030. The constant takes the copy's own name, so that name must be unique in guest_addr.
// The function and convention columns are dropped in this expansion, so the header needs no
// declaration of the functions; math_routines.cpp does use them, to form &fn and guest_conv_cdecl,
// and must include the headers that declare them. Being inline constexpr, the constants may be
// defined in every file that includes this header. The semicolon is part of the row macro, so none
// follows the call. In the last row the function too has a name of its own,
// vec3_normalized_copy_entry.
MATH_ROUTINE_COPIES(VEXLIN_MATH_COPY_ADDRESS)
}

