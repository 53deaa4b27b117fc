#include "tests/game/game_shell/sound_fixture.h"

#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "game/system_library/file_io.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/resource_type_extras.h"
#include "tools/package_writer.h"

void ShellSoundTest::SetUp() {
  DsoundTest::SetUp();
  res_test::install_resource_stand_ins(false);
  set_clock(0);
  init_resource_manager(text(res_test::P_BASE));
  res_test::install_resource_type_extras();
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  guest_write<uint32_t>(LEVEL_SFB_HANDLE_ADDR, 0);
  register_sound_set_type();
  sound_layer_init();
  // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so the
  // shutdown calls must cope with a layer that has no device.
  ASSERT_NE(sound_layer_state().device, 0u);
}

void ShellSoundTest::TearDown() {
  sound_layer_shutdown();
  sound_set_module_shutdown();
  res_test::remove_resource_stand_ins();
  DsoundTest::TearDown();
}

uint32_t ShellSoundTest::text(const std::string& s) {
  // The extra byte holds the terminator, so an empty text still takes one byte.
  const uint32_t g = crt_calloc(static_cast<uint32_t>(s.size()) + 1, 1);
  std::memcpy(g2h(g), s.c_str(), s.size() + 1);
  return g;
}

void ShellSoundTest::set_clock(uint32_t ms) { guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, ms); }

void put_sound_package(const std::string& name, bool mono, uint32_t data_length, uint32_t rate, uint32_t version,
                       const std::vector<uint8_t>* bytes, uint32_t block_version) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(15, name, version);
  if (version == 0) w.zeros(64);
  w.u32(mono ? 1 : 0);
  // The block opens inside the record, so it has to be closed first.
  const size_t b = w.begin_block(res_test::P_BLOCK, block_version);
  w.u16(WAVE_FORMAT_ADPCM4);
  w.u16(mono ? 1 : 2);
  w.u32(48000);
  w.u32(rate);
  // 36 bytes for each channel, hence 72 for stereo.
  w.u16(static_cast<uint16_t>(mono ? 36 : 72));
  w.u16(4);
  w.u16(2);
  // Written as given even when `bytes` is passed, so the caller keeps the two sizes in step.
  w.u32(data_length);
  if (bytes) {
    w.bytes(bytes->data(), bytes->size());
  } else {
    for (uint32_t i = 0; i < data_length; ++i) {
      const uint8_t v = static_cast<uint8_t>(i);
      w.bytes(&v, 1);
    }
  }
  w.end_block(b);
  w.end_record(r);
  w.trailer();
  res_test::put_file(res_test::package_path(SND_FOLDER_TEXT, name, "snd"), w.data());
}

uint32_t ShellSoundTest::make_set(const std::string& name) { return make_sound_set(text(name)); }

SoundSet& ShellSoundTest::set(uint32_t handle) { return guest_ref<SoundSet>(resource_payload(handle)); }

uint32_t ShellSoundTest::vec(float x, float y, float z) {
  const uint32_t v = crt_calloc(3, 4);
  guest_write(v, Vec3{x, y, z});
  return v;
}

int32_t ShellSoundTest::refs(uint32_t handle) { return resource_ref_count(handle); }

void ShellSoundTest::pump_reads() {
  while (sysapi_io_pump()) {
  }
}

uint32_t ShellSoundTest::buffer_status(uint32_t buffer) {
  const uint32_t out = crt_malloc(4);
  dsound_buffer_get_status(buffer, out);
  return guest_read<uint32_t>(out);
}

void ShellSoundTest::set_cursor(uint32_t buffer, uint32_t offset) {
  // ASSERT leaves only this helper; the calling test runs on unless it checks for a fatal failure.
  ASSERT_EQ(dsound_buffer_set_current_position(buffer, offset), DSOUND_OK);
}
