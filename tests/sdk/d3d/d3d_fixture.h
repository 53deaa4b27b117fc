// Fixture of the graphics runtime's suites: a guest window without the GPU channel (nothing
// reads the push buffer, kicks and fences return at once) and a 640x480 device with two back
// buffers and depth, made the way the display start-up makes it; words_since reads what the
// runtime wrote to the push buffer.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "app/subsystems.h"
#include "game/render_front_end/render_globals.h"
#include "runtime/guest_cpu.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/support/guest_fixture.h"

// The bits of a float, as a state word carries them.
inline uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A device from a presentation block (640x480, X8R8G8B8, two back buffers, depth); 0 when it
// was not made.
inline uint32_t make_test_device() {
  GuestStackFrame frame;
  const uint32_t params = frame.alloc(68), out = frame.alloc(4);
  const uint32_t words[17] = {640, 480, 7, 2, 0x1121, 1, 0, 0, 1, 0x2A, 0x100, 0, 1, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 17; ++i) guest_write<uint32_t>(params + 4 * i, words[i]);
  if (d3d_create_device(d3d_create(0), 0, 1, 0, 0x10, params, out) != 0) return 0;
  return guest_read<uint32_t>(out);
}

class D3dTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(GuestTest::subsystems(), {&title_subsystem()}); }
  void SetUp() override {
    GuestTest::SetUp();
    reset_subsystem_set({&title_subsystem()});
    render_globals_reset();
    dev_ = make_test_device();
    ASSERT_NE(dev_, 0u);
  }
  void TearDown() override {
    reset_subsystem_set({&title_subsystem()});
    render_globals_reset();
    GuestTest::TearDown();
  }
  D3dDevice& dev() { return *d3d_device_record(); }
  uint32_t put() { return dev().put; }
  // The words written from `from` to the write position (no wrap in between).
  std::vector<uint32_t> words_since(uint32_t from) {
    std::vector<uint32_t> w;
    for (uint32_t a = from; a < put(); a += 4) w.push_back(guest_read<uint32_t>(a));
    return w;
  }
  // The (method, value) pairs of push-buffer words (method headers and their data).
  static std::vector<std::pair<uint32_t, uint32_t>> method_writes(const std::vector<uint32_t>& words) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (size_t i = 0; i < words.size();) {
      const uint32_t h = words[i++], count = (h >> 18) & 0x7FF, method = h & 0x1FFC;
      const bool same = (h & 0x40000000u) != 0;
      for (uint32_t k = 0; k < count && i < words.size(); ++k) out.emplace_back(method + (same ? 0 : 4 * k), words[i++]);
    }
    return out;
  }
  uint32_t dev_ = 0;
};
