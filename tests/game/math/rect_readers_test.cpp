// Table tests of the stream readers, int_log2, the integer rectangles (with the title-safe
// anchoring) and the truncating float-to-integer conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/math/math_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/math_readers.h"
#include "game/math/math_x87.h"
#include "game/math/rect.h"
#include "game/resources/byte_stream.h"
#include "game/resources/stream_readers.h"
#include "runtime/guest_abi.h"
#include "tests/game/math/math_fixture.h"

namespace {

using namespace math_test;

constexpr uint32_t R = SCRATCH;
constexpr uint32_t R2 = SCRATCH + 0x20;
constexpr uint32_t DEST = SCRATCH + 0x100;

std::vector<int32_t> rect(uint32_t addr) {
  const auto w = get_words(addr, 4);
  return {static_cast<int32_t>(w[0]), static_cast<int32_t>(w[1]), static_cast<int32_t>(w[2]), static_cast<int32_t>(w[3])};
}
void put_rect(uint32_t addr, int32_t l, int32_t t, int32_t r, int32_t b) {
  put_words(addr, {static_cast<uint32_t>(l), static_cast<uint32_t>(t), static_cast<uint32_t>(r), static_cast<uint32_t>(b)});
}

class MathRects : public MathTest {};
class MathReaders : public MathTest {};

// ----------------------------------------------------------------
TEST_F(MathRects, SetCopyAndNullPointers) {
  EXPECT_EQ(set_rect(R, 1, 2, 3, 4), 1u);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(set_rect(0, 1, 2, 3, 4), 0u);
  EXPECT_EQ(copy_rect(R2, R), 1u);
  EXPECT_EQ(rect(R2), (std::vector<int32_t>{1, 2, 3, 4}));
  put_rect(R2, 9, 9, 9, 9);
  EXPECT_EQ(copy_rect(0, R), 0u);
  EXPECT_EQ(copy_rect(R2, 0), 0u);
  EXPECT_EQ(rect(R2), (std::vector<int32_t>{9, 9, 9, 9}));
  EXPECT_EQ(guest_call<uint32_t>(0x00110060, guest_conv_cdecl, R2, -5, -6, 7, 8), 1u);
  EXPECT_EQ(rect(R2), (std::vector<int32_t>{-5, -6, 7, 8}));
}

TEST_F(MathRects, InflateAndOffset) {
  put_rect(R, 10, 10, 20, 20);
  EXPECT_EQ(inflate_rect(R, 5, 5), 1u);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{5, 5, 25, 25}));
  put_rect(R, 10, 10, 20, 20);
  inflate_rect(R, -6, 0);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{16, 10, 14, 20}));  // inverted, without complaint
  EXPECT_EQ(offset_rect(R, 3, -4), 1u);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{19, 6, 17, 16}));
  EXPECT_EQ(inflate_rect(0, 1, 1), 0u);
  EXPECT_EQ(offset_rect(0, 1, 1), 0u);
  // Wrapping modulo 2^32.
  put_rect(R, INT32_MAX, 0, 0, 0);
  offset_rect(R, 1, 0);
  EXPECT_EQ(rect(R)[0], INT32_MIN);
}

TEST_F(MathRects, AnchorExamples) {
  put_rect(R, 10, 20, 110, 70);
  anchor_rect(R, 0);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{10, 20, 110, 70}));
  anchor_rect(R, ANCHOR_RIGHT | ANCHOR_BOTTOM);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{582, 424, 682, 474}));
  put_rect(R, 0, 0, 101, 51);
  anchor_rect(R, ANCHOR_LEFT | ANCHOR_TOP | ANCHOR_CENTRE_X | ANCHOR_CENTRE_Y);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{-2, 11, 99, 62}));
  // LEFT wins over RIGHT; bits 0x40, 0x80 and above the low byte do nothing.
  put_rect(R, 10, 20, 110, 70);
  anchor_rect(R, ANCHOR_LEFT | ANCHOR_RIGHT | 0xC0 | 0xFFFF0000u);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{58, 20, 158, 70}));
  // A negative width is kept: w = -3, w / 2 = -1, left moves right by 1.
  put_rect(R, 10, 0, 7, 0);
  anchor_rect(R, ANCHOR_CENTRE_X);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{11, 0, 8, 0}));
  // Guest entry.
  put_rect(R, 10, 20, 110, 70);
  guest_call<void>(0x00110180, guest_conv_cdecl, R, ANCHOR_TOP);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{10, 56, 110, 106}));
}

TEST_F(MathRects, AnchorMeasuresFromTheSafeRectangle) {
  put_rect(SCREEN_SAFE_RECT_ADDR, 0, 0, 0, 0);
  put_rect(SCREEN_SAFE_RECT_DEFAULT_ADDR, 48, 36, 592, 444);
  init_screen_safe_rect();
  EXPECT_EQ(rect(SCREEN_SAFE_RECT_ADDR), (std::vector<int32_t>{48, 36, 592, 444}));
  put_rect(SCREEN_SAFE_RECT_ADDR, 100, 200, 300, 400);
  put_rect(R, 5, 6, 15, 26);
  anchor_rect(R, ANCHOR_RIGHT | ANCHOR_TOP);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{295, 206, 305, 226}));
}

TEST_F(MathRects, StreamReadRectReadsLeftRightTopBottom) {
  const uint32_t stream = make_word_stream({1, 2, 3, 4, 5});
  EXPECT_EQ(stream_read_rect(stream, R), 1u);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{1, 3, 2, 4}));  // left 1, right 2, top 3, bottom 4
  EXPECT_EQ(stream_tell(stream), 16u);                     // all four words, nothing more
  // A stream already past its end reads nothing: the result is 0 and the rectangle stays.
  put_rect(R, 0, 0, 0, 0);
  stream_seek(stream, 24);
  EXPECT_EQ(stream_read_rect(stream, R), 0u);
  EXPECT_EQ(rect(R), (std::vector<int32_t>{0, 0, 0, 0}));
}

// ----------------------------------------------------------------
TEST_F(MathReaders, WordCounts) {
  const uint32_t stream = make_word_stream(std::vector<uint32_t>(64, 0x3F800000));
  // Words read by each reader: 15, 6, 8, 9 and 16.
  const struct {
    uint32_t (*read)(uint32_t stream, uint32_t dest);
    uint32_t words;
  } cases[] = {
      {[](uint32_t s, uint32_t d) { return stream_read_vec3_array(s, d, 5); }, 15},
      {[](uint32_t s, uint32_t d) { return stream_read_vec2_array(s, d, 3); }, 6},
      {[](uint32_t s, uint32_t d) { return stream_read_vec4_array(s, d, 2); }, 8},
      {&stream_read_mat3, 9},
      {&stream_read_mat4, 16},
      {[](uint32_t s, uint32_t d) { return stream_read_vec3_array(s, d, 0); }, 0},  // reads nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const uint32_t before = stream_tell(stream);
    EXPECT_EQ(c.read(stream, DEST), 1u);
    EXPECT_EQ(stream_tell(stream) - before, 4 * c.words);
  }
}

TEST_F(MathReaders, IdentityMat3FromAFile) {
  const uint32_t stream = make_word_stream({0x3F800000, 0, 0, 0, 0x3F800000, 0, 0, 0, 0x3F800000});
  EXPECT_EQ(stream_read_mat3(stream, DEST), 1u);
  EXPECT_EQ(get_floats(DEST, 9), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST_F(MathReaders, PastTheEndReturnsZeroAndLeavesDest) {
  put_words(DEST, {5, 5, 5, 5, 5, 5, 5, 5, 5});
  const uint32_t stream = make_word_stream({1});
  stream_seek(stream, 8);
  EXPECT_EQ(stream_read_mat3(stream, DEST), 0u);
  EXPECT_EQ(get_words(DEST, 9), std::vector<uint32_t>(9, 5));
  EXPECT_EQ(guest_call<uint32_t>(0x00115410, guest_conv_cdecl, stream, DEST, 1u), 0u);
}

TEST_F(MathReaders, IntLog2) {
  LogCapture quiet;
  EXPECT_EQ(int_log2(0), 0);
  EXPECT_EQ(int_log2(1), 0);
  EXPECT_EQ(quiet.count("int_log2"), 0u);  // 0 and 1 are no negative arguments
  EXPECT_EQ(int_log2(2), 1);
  EXPECT_EQ(int_log2(3), 1);
  EXPECT_EQ(int_log2(256), 8);
  EXPECT_EQ(int_log2(257), 8);
  EXPECT_EQ(int_log2(0x7FFFFFFF), 30);
  // Negative values return the defined result instead of looping, and say so.
  LogCapture log;
  EXPECT_EQ(int_log2(-1), INT_LOG2_NEGATIVE_RESULT());
  EXPECT_EQ(int_log2(INT32_MIN), INT_LOG2_NEGATIVE_RESULT());
  EXPECT_EQ(log.count("int_log2: negative argument"), 2u);
  EXPECT_EQ(guest_call<int32_t>(0x001153F0, guest_conv_cdecl, 64), 6);
}

// ----------------------------------------------------------------
// Toward zero; outside the 32-bit range, infinities and NaN give the integer indefinite. The x87
// form keeps its operand's full width: a value that a float would round up to an integer (or to
// 2^31) still truncates down.
TEST(MathTruncation, TowardZeroAndTheIntegerIndefinite) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float v;
    int32_t want;
  } floats[] = {
      {2.9f, 2},
      {-2.9f, -2},
      {-0.75f, 0},
      {2147483520.0f, 2147483520},  // the largest float below 2^31
      {-2147483520.0f, -2147483520},
      {2147483648.0f, INT32_MIN},
      {-2147483648.0f, INT32_MIN},
      {-2147483904.0f, INT32_MIN},
      {3e9f, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
      {nan, INT32_MIN},
  };
  for (const auto& c : floats) EXPECT_EQ(math87::float_to_int_trunc(c.v), c.want) << c.v;
  const struct {
    long double v;
    int32_t want;
  } wide[] = {
      {16777217.5L, 16777217},  // as a float: 16777218
      {-16777217.5L, -16777217},
      {2147483647.75L, INT32_MAX},  // as a float: 2^31, outside the range
      {-2147483648.75L, INT32_MIN},
      {2147483648.0L, INT32_MIN},
      {-2147483649.0L, INT32_MIN},
      {1e300L, INT32_MIN},
      {-0.5L, 0},
      {static_cast<long double>(nan), INT32_MIN},
  };
  for (const auto& c : wide) EXPECT_EQ(math87::x87_to_int_trunc(F87(c.v)), c.want) << static_cast<double>(c.v);
}

}  // namespace
