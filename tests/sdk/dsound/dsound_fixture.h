// Test support for the sound library: the audio processor behind its register trap, with its
// direct road for the library's own accesses as the program routes them, a device made by the
// library, and helpers that build formats, buffers and sample data in guest memory.
#pragma once
#include <cmath>
#include <vector>

#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound.h"
#include "sdk/dsound/dsound_records.h"
#include "tests/audio/apu_fixture.h"

class DsoundTest : public ApuTrapTest {
 protected:
  void SetUp() override {
    ApuTrapTest::SetUp();
    if (make_device_at_set_up()) make_device();
  }
  virtual bool make_device_at_set_up() const { return true; }
  void make_device() {
    const uint32_t out = crt_malloc(4);
    ASSERT_EQ(dsound_create(out), DSOUND_OK);
    device = guest_read<uint32_t>(out);
  }
  void TearDown() override {
    ApuTrapTest::TearDown();
  }

  uint32_t format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    DsWaveFormat f{};
    f.tag = tag;
    f.channels = channels;
    f.rate = rate;
    f.bits = bits;
    f.block_align = static_cast<uint16_t>(tag == WAVE_FORMAT_ADPCM4 ? 36 * channels : channels * bits / 8);
    f.extra_size = tag == WAVE_FORMAT_ADPCM4 ? 2 : 0;
    f.samples_per_block = tag == WAVE_FORMAT_ADPCM4 ? 64 : 0;
    const uint32_t at = crt_malloc(sizeof f);
    guest_write(at, f);
    return at;
  }
  // A buffer of that format, or 0 with the status in `status`.
  uint32_t buffer(uint32_t flags, uint32_t fmt, uint32_t* status = nullptr) {
    const DsBufferDesc d{sizeof(DsBufferDesc), flags, 0, fmt, 0, 0};
    const uint32_t desc = crt_malloc(sizeof d), out = crt_malloc(4);
    guest_write(desc, d);
    guest_write<uint32_t>(out, 0);
    const uint32_t st = dsound_create_buffer(device, desc, out);
    if (status) *status = st;
    return guest_read<uint32_t>(out);
  }
  // Copies bytes into fresh guest memory and attaches them to the buffer.
  uint32_t attach(uint32_t buf, const void* bytes, uint32_t length) {
    const uint32_t data = crt_malloc(length);
    plant_bytes(data, bytes, length);
    EXPECT_EQ(dsound_buffer_set_buffer_data(buf, data, length), DSOUND_OK);
    return data;
  }
  uint32_t status(uint32_t buf) {
    const uint32_t out = crt_malloc(4);
    EXPECT_EQ(dsound_buffer_get_status(buf, out), DSOUND_OK);
    return guest_read<uint32_t>(out);
  }
  uint32_t voice_of(uint32_t buf) { return guest_ref<DsBufferRecord>(buf).voice; }
  uint32_t list_head(uint32_t list) { return read(apureg::LIST0HEAD + apureg::LIST_STRIDE * list); }
  // The 12-bit attenuation of send 0 and send 1 of a voice.
  uint32_t send_att(uint32_t v, int send) { return (field(v, 96) >> (send ? 20 : 4)) & 0xFFF; }

  static std::vector<int16_t> tone(int n, double period, double amplitude) {
    std::vector<int16_t> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      x[static_cast<size_t>(i)] = static_cast<int16_t>(std::round(amplitude * std::sin(6.283185307179586 * i / period)));
    return x;
  }
  // The s16 output of a full-scale-1.0 value, as the processor's fold-down writes it.
  static int s16(double v) {
    v = v > 1.0 ? 1.0 : v < -1.0 ? -1.0 : v;
    return static_cast<int>(v * 32767.0);
  }

  uint32_t device = 0;
};
