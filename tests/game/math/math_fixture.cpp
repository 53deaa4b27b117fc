/*
 * Prepares the state the guest math routines run under and carries test records between host
 * vectors and guest memory. Set-up runs the base fixture first, then sets single precision and
 * plants the constants. The put and get helpers treat records as consecutive 4-byte elements.
 */
#include "tests/game/math/math_fixture.h"

#include <cstring>

#include "game/math/rect.h"
#include "tests/support/image_bytes.h"
#include "tests/support/level_stream_writer.h"
#include "runtime/x87.h"

namespace math_test {

uint32_t make_word_stream(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes(4 * words.size());
  // An empty vector's data() may be null, which memcpy must not receive even for zero bytes.
  if (!words.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
  return make_memory_stream(bytes);
}

void MathTest::SetUp() {
  GuestTest::SetUp();
  guest_regs().fpu_cw = CW_SINGLE;
  plant_constants();
}

void MathTest::plant_constants() {
  plant_image_bytes(math_image_bytes());
  // Must follow the planting, since it copies the rectangle from the planted bytes.
  init_screen_safe_rect();
}

void put_floats(uint32_t addr, std::initializer_list<float> v) {
  for (float f : v) {
    guest_write<float>(addr, f);
    addr += 4;
  }
}

// Copies raw bytes, so NaN payloads and the sign of -0 survive.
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
  // Nine significant digits identify a finite float; the hex word also tells NaN payloads apart.
  std::snprintf(buf, sizeof buf, "%a (%.9g, 0x%08X)", static_cast<double>(f), static_cast<double>(f), bits(f));
  return buf;
}

std::string describe_all(const std::vector<float>& v) {
  std::string s;
  for (float f : v) s += describe(f) + "\n";
  return s;
}

}  // namespace math_test
