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
#include "tools/title_image.h"

namespace math_test {

// Values planted for the game's constants (the real ones live in the player's image): the
// synthetic title's.
constexpr float P_FLOAT_ZERO = title_math::FLOAT_ZERO;
constexpr float P_FLOAT_ONE = title_math::FLOAT_ONE;
constexpr float P_FLOAT_MINUS_ONE = title_math::FLOAT_MINUS_ONE;
constexpr float P_FLOAT_HALF = title_math::FLOAT_HALF;
constexpr float P_FLOAT_EPSILON = title_math::FLOAT_EPSILON;
constexpr float P_FLOAT_NEG_EPSILON = title_math::FLOAT_NEG_EPSILON;
constexpr float P_INVERSE_EPSILON = title_math::INVERSE_EPSILON;
constexpr float P_UNSIGNED_BIAS = title_math::UNSIGNED_BIAS;
constexpr float P_DEG_TO_RAD = title_math::DEG_TO_RAD;
constexpr float P_RAD_TO_DEG = title_math::RAD_TO_DEG;
constexpr float P_BASIS_Y1_LOW = title_math::BASIS_Y1_LOW;
constexpr float P_BASIS_Y1_HIGH = title_math::BASIS_Y1_HIGH;
constexpr float P_BASIS_Y2_LOW = title_math::BASIS_Y2_LOW;
constexpr float P_BASIS_Y2_HIGH = title_math::BASIS_Y2_HIGH;
constexpr float P_SLERP_NLERP_COS = title_math::SLERP_NLERP_COS;
constexpr float P_LERP_CORR_ATTEN = title_math::LERP_CORR_ATTEN;
constexpr float P_LERP_CORR_SLOPE = title_math::LERP_CORR_SLOPE;
constexpr float P_LERP_CORR_B = title_math::LERP_CORR_B;
constexpr uint32_t P_RANDOM_A = title_math::RANDOM_A;
constexpr uint32_t P_RANDOM_B = title_math::RANDOM_B;
constexpr uint32_t P_RANDOM_K = title_math::RANDOM_K;
constexpr float P_RANDOM_SCALE = title_math::RANDOM_SCALE;
constexpr float P_RANDOM_SCALE_B = title_math::RANDOM_SCALE_B;
constexpr float P_CONE_AZIMUTH_SCALE = title_math::CONE_AZIMUTH_SCALE;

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
  // Plants the synthetic title's math constants (the values above) and its title-safe rectangle,
  // copied into the one the screens read as the start-up copies it (other suites whose code runs
  // the math library plant them too).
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
