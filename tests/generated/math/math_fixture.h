// Fixture of the math library's tests: a guest window with the game's float constants planted at
// their guest addresses, the guest control word at single precision, byte streams over words,
// and helpers to put and get records in guest memory.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/guest_cpu.h"
#include "tests/support/guest_fixture.h"

namespace math_test {

// Values planted for the game's constants (the real ones live in the player's image).
constexpr float P_FLOAT_ZERO = 0.0f;
constexpr float P_FLOAT_ONE = 1.0f;
constexpr float P_FLOAT_MINUS_ONE = -1.0f;
constexpr float P_FLOAT_HALF = 0.5f;
constexpr float P_FLOAT_EPSILON = 1e-6f;
constexpr float P_FLOAT_NEG_EPSILON = -1e-6f;
constexpr float P_INVERSE_EPSILON = 1e-5f;
constexpr float P_UNSIGNED_BIAS = 4294967296.0f;
constexpr float P_DEG_TO_RAD = 0.017453292f;
constexpr float P_RAD_TO_DEG = 57.29578f;
constexpr float P_BASIS_Y1_LOW = 0.999f;
constexpr float P_BASIS_Y1_HIGH = 1.001f;
constexpr float P_BASIS_Y2_LOW = -1.001f;
constexpr float P_BASIS_Y2_HIGH = -0.999f;
constexpr float P_SLERP_NLERP_COS = 0.9f;
constexpr float P_LERP_CORR_ATTEN = 0.7878088f;
constexpr float P_LERP_CORR_SLOPE = 0.5069269f;
constexpr float P_LERP_CORR_B = 3.0f;
constexpr uint32_t P_RANDOM_A = 15731;
constexpr uint32_t P_RANDOM_B = 789221;
constexpr uint32_t P_RANDOM_K = 1376312589;
constexpr float P_RANDOM_SCALE = 0x1p-32f;
constexpr float P_RANDOM_SCALE_B = 0x1p-31f;
constexpr float P_CONE_AZIMUTH_SCALE = 360.0f;

// Guest control words: precision field 0 (single) and 2 (double).
constexpr uint16_t CW_SINGLE = 0x007F;
constexpr uint16_t CW_DOUBLE = 0x027F;

// Free guest RAM for the tests' records (below the heap, above the image and the globals).
constexpr uint32_t SCRATCH = 0x00400000;

// A byte stream (the resource system's, its window holding the words) over `words`; the test's
// guest window frees it.
uint32_t make_word_stream(const std::vector<uint32_t>& words);

class MathTest : public GuestTest {
 public:
  // Plants every constant with the values above and the title-safe rectangles.
  static void plant_constants();

 protected:
  void SetUp() override;
};

// ---------------------------------------------------------------- guest records
void put_floats(uint32_t addr, std::initializer_list<float> v);
void put_floats(uint32_t addr, const float* v, size_t n);
std::vector<float> get_floats(uint32_t addr, size_t n);
float get_float(uint32_t addr);
void put_words(uint32_t addr, std::initializer_list<uint32_t> v);
std::vector<uint32_t> get_words(uint32_t addr, size_t n);

inline uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
inline float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// Equal bits, or both NaN.
inline bool same_float(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return bits(a) == bits(b);
}
std::string describe(float f);
std::string describe_all(const std::vector<float>& v);

}  // namespace math_test
