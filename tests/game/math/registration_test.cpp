// Every routine of the math library is in the dispatch table at its guest address.
#include <gtest/gtest.h>

#include <string>

#include "runtime/dispatch.h"
#include "tests/game/math/math_fixture.h"

namespace {

// Checks the dispatch table from two sides: a hand-written list of guest addresses and names is
// looked up row by row, then chosen address pairs are compared to see whether they lead to the
// same host function. The first test proves that each listed address has an entry under the
// expected name. The second relies on that, because two absent entries would also compare equal.
// None of the math routines is called here, so numeric results are left to the oracle tests.
struct Row {
  uint32_t addr;
  // Compared in full, suffix included, so a renamed routine must be changed here and in the table
  // together.
  const char* name;
};

// Row order has no effect on the lookups, but the groups follow the order of the terms in the
// count below. List an address once, since the count is of rows, not of distinct addresses.
const Row ROWS[] = {
    // vectors
    {0x000118F0, "vec3_dot"}, {0x00011920, "vec3_cross"}, {0x00011960, "vec3_add"}, {0x00011990, "vec3_sub"},
    {0x000119C0, "vec3_scale"}, {0x000119E8, "empty_routine_b"}, {0x000119F0, "vec3_scale_add"},
    {0x00011A30, "vec3_lerp"}, {0x00011A80, "vec3_normalize"}, {0x00011AF0, "vec3_distance"},
    {0x000123F0, "vec3_length"}, {0x00113F50, "vec3_copy"}, {0x00113F70, "vec3_set"}, {0x00113F90, "vec4_set"},
    {0x00113FB0, "vec2_copy"}, {0x00113FD0, "vec3_dot_b"}, {0x00113FF0, "vec3_cross_b"},
    {0x00114030, "vec3_add_b"}, {0x00114060, "vec3_sub_b"}, {0x00114090, "vec3_scale_b"},
    {0x001140C0, "vec3_scale_add_b"}, {0x00114100, "vec3_clamp"},
    // matrix products and transforms
    {0x00011B30, "mat3_transform_vec3"}, {0x00011B90, "mat3_transform_vec3_t"}, {0x00011BF0, "mat43_transform_point"},
    {0x00011C60, "mat3_mul"}, {0x00011D70, "mat3_mul_b"}, {0x00011E80, "mat3_mul_c"}, {0x00011F90, "mat4_mul"},
    {0x00012200, "mat_compose"}, {0x00012380, "mat43_transform_vec3"},
    // matrix set-up and copies
    {0x00114890, "mat3_identity"}, {0x001148C0, "mat4_identity"}, {0x00114900, "mat4_from_mat3_pos"},
    {0x00114970, "mat4_copy"}, {0x00114990, "mat3_transpose"},
    // render-side Mat4
    {0x00114190, "mat4_mul_b"}, {0x00114510, "mat4_mul_transposed"}, {0x001143B0, "mat4_mul_affine"},
    {0x001147D0, "mat4_transform_point"}, {0x00114730, "mat4_project_point"}, {0x00114830, "mat4_rows_dot_vec3"},
    // inverses and determinants
    {0x001149D0, "mat3_inverse"}, {0x00114C10, "mat4_inverse"}, {0x00114B80, "mat4_determinant"},
    {0x00114B00, "mat4_minor"},
    // Euler angles
    {0x00114DB0, "mat3_from_euler"}, {0x00114D30, "mat3_rotation_b"}, {0x00114ED0, "mat3_to_euler"},
    {0x00114EA0, "mat3_to_euler_b"}, {0x00114E80, "mat3_heading"},
    // directions and frames
    {0x00114F20, "dir_from_angles"}, {0x00114F60, "dir_to_angles"}, {0x00114F90, "dir_to_heading"},
    {0x00114FB0, "mat3_rotate_x"}, {0x00115030, "mat3_rotate_y"}, {0x001150B0, "mat3_rotate_z"},
    {0x00115390, "mat3_column0"}, {0x001153B0, "mat3_column1"}, {0x001153D0, "mat3_column2"},
    {0x001156E0, "dir_basis_vectors"}, {0x001157E0, "mat3_from_direction"},
    // quaternions
    {0x00115130, "quat_to_mat3"}, {0x00115210, "mat3_to_quat"}, {0x00115350, "quat_lerp_correction"},
    {0x00115960, "quat_slerp"},
    // lengths and normalisation
    {0x001154A0, "vec3_normalize_eps"}, {0x00115530, "vec3_normalized_copy"}, {0x001155D0, "vec3_distance_b"},
    {0x00115640, "vec3_distance_sq"}, {0x001156B0, "vec3_length_b"},
    // stream readers and int_log2
    {0x00115410, "stream_read_vec3_array"}, {0x00115420, "stream_read_vec2_array"},
    {0x00115430, "stream_read_vec4_array"}, {0x00115450, "stream_read_mat3"}, {0x00115470, "stream_read_mat4"},
    {0x001153F0, "int_log2"},
    // random streams
    {0x0010FDC0, "random_int"}, {0x0010FE20, "random_float"}, {0x0010FE90, "random_float_b"},
    {0x0010FF10, "random_int_b"}, {0x0010FF70, "random_float_c"}, {0x0010FFE0, "random_float_d"},
    {0x00110160, "random_reset"},
    // random values and cones
    {0x00115490, "random_in_range"}, {0x00115BD0, "random_cone_dir"},
    // rectangles
    {0x00110060, "set_rect"}, {0x00110090, "copy_rect"}, {0x001100C0, "inflate_rect"}, {0x001100F0, "offset_rect"},
    {0x00110120, "stream_read_rect"}, {0x00110180, "anchor_rect"}, {0x00110230, "init_screen_safe_rect"},
};

class MathRegistration : public math_test::MathTest {};

TEST_F(MathRegistration, EveryRoutineHasItsGuestAddress) {
  // A new routine needs a row, its group's term and the total changed together: an eighth
  // rectangle routine makes the last term 8 and the total 94.
  EXPECT_EQ(std::size(ROWS), 93u);  // 22 + 9 + 5 + 6 + 4 + 5 + 11 + 4 + 5 + 6 + 7 + 2 + 7
  for (const Row& row : ROWS) {
    EXPECT_NE(dispatch_lookup(row.addr), nullptr) << row.name;
    const char* name = dispatch_name(row.addr);
    // A fatal check, because building a std::string from a null pointer is undefined; it ends the
    // test at this row, while the other checks let the loop go on.
    ASSERT_NE(name, nullptr) << row.name;
    // Wrapped in std::string so that the characters are compared and not the two pointers.
    EXPECT_EQ(std::string(name), row.name);
  }
}

// Sharing is right only where results match bit for bit. The order of a sum is enough to part two
// routines: with products 1, 2^24 and -2^24 at single precision, vec3_dot's order gives 0, as 1 is
// lost in 2^24, while vec3_dot_b starts from the last product and gives 1.
TEST_F(MathRegistration, TrulyEqualRoutinesShareOneFunction) {
  EXPECT_EQ(dispatch_lookup(0x00011960), dispatch_lookup(0x00114030));  // vec3_add / vec3_add_b
  // Shared entries still keep a name for each address, here vec3_sub and vec3_sub_b, so a name
  // belongs to the address and not to the function.
  EXPECT_EQ(dispatch_lookup(0x00011990), dispatch_lookup(0x00114060));
  EXPECT_EQ(dispatch_lookup(0x000119C0), dispatch_lookup(0x00114090));
  EXPECT_EQ(dispatch_lookup(0x000119F0), dispatch_lookup(0x001140C0));
  // Near-duplicates whose results or overlap rules differ stay separate.
  EXPECT_NE(dispatch_lookup(0x000118F0), dispatch_lookup(0x00113FD0));  // vec3_dot / _b
  EXPECT_NE(dispatch_lookup(0x00011920), dispatch_lookup(0x00113FF0));  // vec3_cross / _b
  EXPECT_NE(dispatch_lookup(0x000123F0), dispatch_lookup(0x001156B0));  // vec3_length / _b
  // The oracle reference for vec3_distance_b rounds each difference to a float before squaring;
  // the one for vec3_distance does not.
  EXPECT_NE(dispatch_lookup(0x00011AF0), dispatch_lookup(0x001155D0));  // vec3_distance / _b
  EXPECT_NE(dispatch_lookup(0x00011F90), dispatch_lookup(0x00114190));  // mat4_mul / _b
}

}  // namespace
