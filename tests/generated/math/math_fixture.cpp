/*
 * Prepares guest memory for the math tests and moves floats and words between it and host vectors.
 * The set-up runs the base fixture first, then puts the guest control word at single precision and
 * plants the constants at their guest addresses. The put and get helpers work on consecutive
 * 4-byte elements from a guest address, and the describe helpers turn floats into text for failure
 * messages.
 */
#include "tests/generated/math/math_fixture.h"

#include <cstring>

#include "generated/math/math_constants.h"
#include "tests/support/level_stream_writer.h"
#include "runtime/x87.h"

namespace math_test {

uint32_t make_word_stream(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(4 * words.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
  return make_memory_stream(bytes);
}

void MathTest::SetUp() {
  GuestTest::SetUp();
  guest_regs().fpu_cw = CW_SINGLE;
  plant_constants();
}

void MathTest::plant_constants() {
  plant(FLOAT_ZERO_ADDR, P_FLOAT_ZERO);
  plant(FLOAT_ONE_ADDR, P_FLOAT_ONE);
  plant(FLOAT_MINUS_ONE_ADDR, P_FLOAT_MINUS_ONE);
  plant(FLOAT_HALF_ADDR, P_FLOAT_HALF);
  plant(FLOAT_EPSILON_ADDR, P_FLOAT_EPSILON);
  plant(FLOAT_NEG_EPSILON_ADDR, P_FLOAT_NEG_EPSILON);
  plant(INVERSE_EPSILON_ADDR, P_INVERSE_EPSILON);
  plant(UNSIGNED_BIAS_ADDR, P_UNSIGNED_BIAS);
  plant(DEG_TO_RAD_ADDR, P_DEG_TO_RAD);
  plant(RAD_TO_DEG_ADDR, P_RAD_TO_DEG);
  plant(BASIS_Y1_LOW_ADDR, P_BASIS_Y1_LOW);
  plant(BASIS_Y1_HIGH_ADDR, P_BASIS_Y1_HIGH);
  plant(BASIS_Y2_LOW_ADDR, P_BASIS_Y2_LOW);
  plant(BASIS_Y2_HIGH_ADDR, P_BASIS_Y2_HIGH);
  plant(SLERP_NLERP_COS_ADDR, P_SLERP_NLERP_COS);
  plant(LERP_CORR_ATTEN_ADDR, P_LERP_CORR_ATTEN);
  plant(LERP_CORR_SLOPE_ADDR, P_LERP_CORR_SLOPE);
  plant(LERP_CORR_B_ADDR, P_LERP_CORR_B);
  // Successor table of the axes: 0 leads to 1, 1 to 2 and 2 back to 0.
  plant<int32_t>(QUAT_NEXT_AXIS_ADDR, 1);
  plant<int32_t>(QUAT_NEXT_AXIS_ADDR + 4, 2);
  plant<int32_t>(QUAT_NEXT_AXIS_ADDR + 8, 0);
  plant(RANDOM_A_ADDR, P_RANDOM_A);
  plant(RANDOM_B_ADDR, P_RANDOM_B);
  plant(RANDOM_K_ADDR, P_RANDOM_K);
  plant(RANDOM_SCALE_ADDR, P_RANDOM_SCALE);
  plant(RANDOM_SCALE_B_ADDR, P_RANDOM_SCALE_B);
  plant(CONE_AZIMUTH_SCALE_ADDR, P_CONE_AZIMUTH_SCALE);
  // The display start-up's title-safe rectangle, in both records.
  for (uint32_t base : {SCREEN_SAFE_RECT_DEFAULT_ADDR, SCREEN_SAFE_RECT_ADDR}) {
    // Left, top, right, bottom: margins of 48 and 36 inside 640x480, so the centre is (320, 240).
    plant<int32_t>(base + 0, 48);
    plant<int32_t>(base + 4, 36);
    plant<int32_t>(base + 8, 592);
    plant<int32_t>(base + 12, 444);
  }
}

void put_floats(uint32_t addr, std::initializer_list<float> v) {
  for (float f : v) {
    guest_write<float>(addr, f);
    addr += 4;
  }
}

// n counts floats, not bytes; only the first address is translated, so the whole run must be
// contiguous in host memory.
void put_floats(uint32_t addr, const float* v, size_t n) { std::memcpy(g2h(addr), v, 4 * n); }

std::vector<float> get_floats(uint32_t addr, size_t n) {
  std::vector<float> v(n);
  std::memcpy(v.data(), g2h(addr), 4 * n);
  return v;
}

float get_float(uint32_t addr) { return guest_read<float>(addr); }

void put_words(uint32_t addr, std::initializer_list<uint32_t> v) {
  for (uint32_t w : v) {
    guest_write<uint32_t>(addr, w);
    addr += 4;
  }
}

std::vector<uint32_t> get_words(uint32_t addr, size_t n) {
  std::vector<uint32_t> v(n);
  std::memcpy(v.data(), g2h(addr), 4 * n);
  return v;
}

std::string describe(float f) {
  char buf[64];
  // Nine significant digits tell any two finite floats apart; the raw bits also distinguish NaN
  // payloads.
  std::snprintf(buf, sizeof buf, "%a (%.9g, 0x%08X)", static_cast<double>(f), static_cast<double>(f), bits(f));
  return buf;
}

std::string describe_all(const std::vector<float>& v) {
  std::string s;
  for (float f : v) s += describe(f) + "\n";
  return s;
}

}  // namespace math_test
