// The sound library over the emulated audio processor: buffers of each format played from caller
// memory, the one-shot and loop life cycle, positions, volumes and mix bins, 3-D placement with
// deferred settings, notifications, and refused arguments.
#include <functional>
#include <random>

#include "kernel/kernel_sync.h"
#include "runtime/guest_abi.h"
#include "sdk/dsound/dsound_routines.h"
#include "tests/audio/ima_reference.h"
#include "tests/sdk/dsound/dsound_fixture.h"

namespace {

constexpr int FRAMES = 16;
constexpr int N = FRAMES * 32;

// Each format played looping at volume 0: the left and right outputs follow the data.
TEST_F(DsoundTest, EachFormatPlaysItsDataOnTheLeftAndRight) {
  const auto x = tone(1000, 37, 12000);
  std::vector<uint8_t> pcm16(x.size() * 2), pcm8(x.size()), stereo(x.size() * 4);
  for (size_t i = 0; i < x.size(); ++i) {
    std::memcpy(&pcm16[2 * i], &x[i], 2);
    pcm8[i] = static_cast<uint8_t>(128 + x[i] / 256);
    const int16_t lr[2] = {x[i], static_cast<int16_t>(-x[i] / 2)};
    std::memcpy(&stereo[4 * i], lr, 4);
  }
  std::mt19937 rng(5);
  std::vector<uint8_t> ima;
  std::vector<int16_t> ima_decoded;
  for (int b = 0; b < 16; ++b) {
    std::vector<uint8_t> block(36);
    for (auto& v : block) v = static_cast<uint8_t>(rng());
    block[2] = static_cast<uint8_t>(rng() % 40);
    ima.insert(ima.end(), block.begin(), block.end());
    const auto ref = ima_reference(block, 1);
    ima_decoded.insert(ima_decoded.end(), ref.begin(), ref.begin() + 64);
  }
  const auto mono = [](std::function<double(int)> f) {
    return [f](int i) { return std::make_pair(f(i), f(i)); };
  };
  struct Case {
    const char* name;
    uint16_t tag, channels, bits;
    uint32_t rate;
    const std::vector<uint8_t>* data;
    std::function<std::pair<double, double>(int)> expect;
  };
  const Case cases[] = {
      {"pcm16 mono", WAVE_FORMAT_PCM, 1, 16, 48000, &pcm16, mono([&](int i) { return x[i % 1000] / 32768.0; })},
      {"pcm8 mono", WAVE_FORMAT_PCM, 1, 8, 48000, &pcm8, mono([&](int i) { return (pcm8[i % 1000] - 128) / 128.0; })},
      {"pcm16 stereo", WAVE_FORMAT_PCM, 2, 16, 48000, &stereo,
       [&](int i) { return std::make_pair(x[i % 1000] / 32768.0, (-x[i % 1000] / 2) / 32768.0); }},
      {"adpcm mono", WAVE_FORMAT_ADPCM4, 1, 4, 48000, &ima, mono([&](int i) { return ima_decoded[i % 1024] / 32768.0; })},
      // Half the output rate: pitch -4096, each input sample lasts two outputs (linear in between).
      {"pcm16 at 24000 Hz", WAVE_FORMAT_PCM, 1, 16, 24000, &pcm16, mono([&](int i) {
         const double a = x[(i / 2) % 1000], b = x[(i / 2 + 1) % 1000];
         return (i % 2 ? a + (b - a) * 0.5 : a) / 32768.0;
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture.samples.clear();
    const uint32_t b = buffer(DSOUND_BUF_VOLUME, format(c.tag, c.channels, c.rate, c.bits));
    ASSERT_NE(b, 0u);
    attach(b, c.data->data(), static_cast<uint32_t>(c.data->size()));
    ASSERT_EQ(dsound_buffer_play(b, 0, 0, DSOUND_PLAY_LOOP), DSOUND_OK);
    EXPECT_EQ(status(b), DSOUND_STATUS_PLAYING | DSOUND_STATUS_LOOPING);
    const auto out = run_frames(FRAMES);
    ASSERT_EQ(out.size(), 2u * N);
    int worst = 0;
    for (int i = 0; i < N; ++i) {
      const auto [l, r] = c.expect(i);
      worst = std::max({worst, std::abs(out[2 * i] - s16(l)), std::abs(out[2 * i + 1] - s16(r))});
    }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(dsound_buffer_release(b), DSOUND_OK);
  }
}

// A one-shot plays to its end, the processor stops it, the frame's work takes it out of its list
// and the stop notification fires; played again it starts from the beginning.
TEST_F(DsoundTest, OneShotEndsLeavesItsListAndPlaysAgainFromTheStart) {
  const auto x = tone(100, 20, 8000);
  const uint32_t b = buffer(0, format(WAVE_FORMAT_PCM, 1, 48000, 16));
  attach(b, x.data(), 200);
  const uint32_t handle_out = crt_malloc(4), notes = crt_malloc(8), timeout = crt_malloc(8);
  ASSERT_EQ(NtCreateEvent(handle_out, 0, 0, 0), 0u);
  const uint32_t event = guest_read<uint32_t>(handle_out);
  guest_write<uint32_t>(notes, DSOUND_NOTIFY_ON_STOP);
  guest_write<uint32_t>(notes + 4, event);
  guest_write<int64_t>(timeout, 0);
  ASSERT_EQ(dsound_buffer_set_notification_positions(b, 1, notes), DSOUND_OK);

  ASSERT_EQ(dsound_buffer_play(b, 0, 0, 0), DSOUND_OK);
  const uint32_t v = voice_of(b);
  EXPECT_EQ(list_head(1), v);
  EXPECT_EQ(status(b), DSOUND_STATUS_PLAYING);
  run_frames(8);
  EXPECT_EQ(status(b), 0u);
  EXPECT_EQ(list_head(1), v);  // still linked until the frame's work
  EXPECT_NE(NtWaitForSingleObject(event, 0, timeout), 0u);
  dsound_do_work();
  EXPECT_EQ(list_head(1), 0xFFFFu);
  EXPECT_EQ(NtWaitForSingleObject(event, 0, timeout), 0u);
  // The frame in which the processor stops a voice adds nothing of it: 3 whole frames are heard.
  const std::vector<int16_t> first(capture.samples.begin(), capture.samples.begin() + 2 * 128);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(first[2 * i], i < 96 ? s16(x[i] / 32768.0) : 0) << i;

  capture.samples.clear();
  ASSERT_EQ(dsound_buffer_play(b, 0, 0, 0), DSOUND_OK);
  run_frames(8);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(capture.samples[2 * i], first[2 * i]) << i;
}

// Stop keeps the position (the voice leaves its list, the output falls silent) and play goes on
// from there; a position set while stopped is where the next play starts.
TEST_F(DsoundTest, StopKeepsThePositionAndPlayContinuesFromIt) {
  const auto x = tone(4000, 64, 9000);
  const uint32_t b = buffer(0, format(WAVE_FORMAT_PCM, 1, 48000, 16));
  attach(b, x.data(), 8000);
  ASSERT_EQ(dsound_buffer_play(b, 0, 0, DSOUND_PLAY_LOOP), DSOUND_OK);
  run_frames(4);
  ASSERT_EQ(dsound_buffer_stop(b), DSOUND_OK);
  const uint32_t pos = crt_malloc(8);
  ASSERT_EQ(dsound_buffer_get_current_position(b, pos, pos + 4), DSOUND_OK);
  const uint32_t stopped_at = guest_read<uint32_t>(pos);
  EXPECT_GE(stopped_at, 128u * 2);
  EXPECT_LT(stopped_at, 200u * 2);
  EXPECT_EQ(list_head(1), 0xFFFFu);
  EXPECT_EQ(status(b), 0u);
  run_frames(12);  // the rest of this period, then one more
  ASSERT_EQ(capture.samples.size(), 2u * 512);
  EXPECT_NE(capture.samples[2 * 100], 0);
  EXPECT_TRUE(std::all_of(capture.samples.begin() + 2 * 128, capture.samples.end(), [](int16_t s) { return s == 0; }));

  ASSERT_EQ(dsound_buffer_play(b, 0, 0, DSOUND_PLAY_LOOP), DSOUND_OK);
  EXPECT_EQ(field(voice_of(b), 88) & 0xFFFFFF, stopped_at / 2);
  ASSERT_EQ(dsound_buffer_stop(b), DSOUND_OK);
  ASSERT_EQ(dsound_buffer_set_current_position(b, 3001 * 2 + 1), DSOUND_OK);  // aligned down to a frame
  ASSERT_EQ(dsound_buffer_play(b, 0, 0, 0), DSOUND_OK);
  EXPECT_EQ(field(voice_of(b), 88) & 0xFFFFFF, 3001u);
  // The play region: the voice plays bytes 1000..1999 only.
  ASSERT_EQ(dsound_buffer_set_play_region(b, 1000, 1000), DSOUND_OK);
  EXPECT_EQ(field(voice_of(b), 92) & 0xFFFFFF, 499u);
}

// Stopping a voice in the middle of a list joins its neighbours; the stopped voice keeps its link,
// so a frame standing on it at that moment still reaches the voices behind it.
TEST_F(DsoundTest, StoppingAVoiceJoinsItsNeighboursAndKeepsItsOwnLink) {
  const auto x = tone(1000, 50, 1000);
  uint32_t b[3], v[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = buffer(0, format(WAVE_FORMAT_PCM, 1, 48000, 16));
    attach(b[i], x.data(), 2000);
    v[i] = voice_of(b[i]);
  }
  for (int i = 2; i >= 0; --i) ASSERT_EQ(dsound_buffer_play(b[i], 0, 0, DSOUND_PLAY_LOOP), DSOUND_OK);
  ASSERT_EQ(list_head(1), v[0]);  // each start becomes the head: 0 -> 1 -> 2
  EXPECT_EQ(field(v[0], 124) & 0xFFFF, v[1]);
  ASSERT_EQ(dsound_buffer_stop(b[1]), DSOUND_OK);
  EXPECT_EQ(field(v[0], 124) & 0xFFFF, v[2]);
  EXPECT_EQ(field(v[1], 124) & 0xFFFF, v[2]);
  ASSERT_EQ(dsound_buffer_stop(b[0]), DSOUND_OK);
  EXPECT_EQ(list_head(1), v[2]);
  ASSERT_EQ(dsound_buffer_stop(b[2]), DSOUND_OK);
  EXPECT_EQ(list_head(1), 0xFFFFu);
}

// The library's register loads and stores reach the processor by its direct road: playing,
// stopping (which reads a list head) and a volume change act on the processor without one
// trapped access.
TEST_F(DsoundTest, TheLibraryReachesTheProcessorWithoutAFault) {
  const uint32_t traps = s->counters.trapped_accesses.load(), faults = mmio_trap_count();
  const auto x = tone(1000, 50, 1000);
  uint32_t b[2];
  for (uint32_t& one : b) {
    one = buffer(DSOUND_BUF_VOLUME, format(WAVE_FORMAT_PCM, 1, 48000, 16));
    attach(one, x.data(), 2000);
    ASSERT_EQ(dsound_buffer_play(one, 0, 0, DSOUND_PLAY_LOOP), DSOUND_OK);
  }
  EXPECT_EQ(list_head(1), voice_of(b[1]));
  ASSERT_EQ(dsound_buffer_stop(b[1]), DSOUND_OK);
  EXPECT_EQ(list_head(1), voice_of(b[0]));
  ASSERT_EQ(dsound_buffer_set_volume(b[0], -600), DSOUND_OK);
  EXPECT_EQ(send_att(voice_of(b[0]), 0), 384u);
  EXPECT_EQ(s->counters.trapped_accesses.load(), traps);
  EXPECT_EQ(mmio_trap_count(), faults);
}

// Volume and mix bins become the voice's send bins and 12-bit attenuations (1/64 dB).
TEST_F(DsoundTest, VolumeAndMixBinsProgramTheSends) {
  const auto x = tone(1000, 50, 16000);
  const uint32_t b = buffer(DSOUND_BUF_VOLUME, format(WAVE_FORMAT_PCM, 1, 48000, 16));
  attach(b, x.data(), 2000);
  ASSERT_EQ(dsound_buffer_play(b, 0, 0, DSOUND_PLAY_LOOP), DSOUND_OK);
  const uint32_t v = voice_of(b);
  struct Case {
    int32_t volume;
    uint32_t att;
  };
  for (const Case c : {Case{0, 0}, Case{-600, 384}, Case{-10000, 4095}, Case{-20000, 4095}, Case{500, 0}}) {
    SCOPED_TRACE(c.volume);
    ASSERT_EQ(dsound_buffer_set_volume(b, c.volume), DSOUND_OK);
    EXPECT_EQ(send_att(v, 0), c.att);
    EXPECT_EQ(send_att(v, 1), c.att);
  }
  // -6 dB plays at half amplitude (after the one-frame ramp from silence).
  ASSERT_EQ(dsound_buffer_set_volume(b, -600), DSOUND_OK);
  capture.samples.clear();
  run_frames(8);
  ASSERT_EQ(capture.samples.size(), 2u * 256);
  for (int i = 64; i < 128; ++i) EXPECT_NEAR(capture.samples[2 * i], x[i] * 0.50119, 1.5) << i;

  const uint32_t mb = crt_malloc(8), entries = crt_malloc(24);
  const uint32_t rows[6] = {4, 0, 5, static_cast<uint32_t>(-1200), 9, 0};
  plant_bytes(entries, rows, sizeof rows);
  guest_write<uint32_t>(mb, 3);
  guest_write<uint32_t>(mb + 4, entries);
  ASSERT_EQ(dsound_buffer_set_mix_bins(b, mb), DSOUND_OK);
  EXPECT_EQ(field(v, 0), 4u | 5u << 5 | 9u << 10);
  EXPECT_EQ(send_att(v, 0), 384u);
  EXPECT_EQ(send_att(v, 1), 1152u);
  EXPECT_EQ((field(v, 100) >> 4) & 0xFFF, 384u);
  EXPECT_EQ((field(v, 100) >> 20) & 0xFFF, 4095u);  // unused send 3: silent
  guest_write<uint32_t>(mb, 1);
  guest_write<int32_t>(entries + 4, -300);
  ASSERT_EQ(dsound_buffer_set_mix_bin_volumes(b, mb), DSOUND_OK);
  EXPECT_EQ(send_att(v, 0), 576u);
  EXPECT_EQ(send_att(v, 1), 1152u);
}

// 3-D buffers: the listener's right side gets the louder send, distance rolls off from the
// minimum distance, and deferred settings wait for the commit.
TEST_F(DsoundTest, PlacementFollowsTheListenerAndDeferredSettingsWaitForTheCommit) {
  const uint32_t b = buffer(DSOUND_BUF_3D | DSOUND_BUF_VOLUME, format(WAVE_FORMAT_PCM, 1, 48000, 16));
  const uint32_t v = voice_of(b);
  EXPECT_LT(v, 64u);
  ASSERT_EQ(dsound_buffer_set_position(b, 0, 0, 10, DSOUND_APPLY_NOW), DSOUND_OK);
  // Ahead at 10x the minimum distance: -20 dB, and -3 dB each side of the centre.
  EXPECT_EQ(send_att(v, 0), 1473u);
  EXPECT_EQ(send_att(v, 1), 1473u);

  ASSERT_EQ(dsound_buffer_set_position(b, 10, 0, 0, DSOUND_APPLY_DEFERRED), DSOUND_OK);
  ASSERT_EQ(dsound_buffer_set_min_distance(b, 10, DSOUND_APPLY_DEFERRED), DSOUND_OK);
  EXPECT_EQ(send_att(v, 0), 1473u);
  ASSERT_EQ(dsound_commit_deferred_settings(device), DSOUND_OK);
  EXPECT_EQ(send_att(v, 1), 0u);     // on the right, at the minimum distance
  EXPECT_EQ(send_att(v, 0), 4095u);  // nothing on the left

  // The listener turned around: the source is on its left now.
  ASSERT_EQ(dsound_set_listener_orientation(device, 0, 0, -1, 0, 1, 0, DSOUND_APPLY_DEFERRED), DSOUND_OK);
  EXPECT_EQ(send_att(v, 1), 0u);
  ASSERT_EQ(dsound_commit_deferred_settings(device), DSOUND_OK);
  EXPECT_EQ(send_att(v, 0), 0u);
  EXPECT_EQ(send_att(v, 1), 4095u);
  // Beyond the maximum distance the roll-off stays at the maximum's.
  ASSERT_EQ(dsound_buffer_set_max_distance(b, 20, DSOUND_APPLY_NOW), DSOUND_OK);
  ASSERT_EQ(dsound_set_listener_position(device, 1000, 0, 0, DSOUND_APPLY_NOW), DSOUND_OK);
  EXPECT_EQ(send_att(v, 0), 4095u);
  EXPECT_EQ(send_att(v, 1), 0u + 385u);  // -6.02 dB at twice the minimum, on the right of a listener facing -z
  // A position that is not a number silences the voice.
  ASSERT_EQ(dsound_buffer_set_position(b, std::nanf(""), 0, 0, DSOUND_APPLY_NOW), DSOUND_OK);
  EXPECT_EQ(send_att(v, 0), 4095u);
  EXPECT_EQ(send_att(v, 1), 4095u);
}

// With full head-related processing a 3-D voice plays through the HRIR entry of its direction
// as the listener sees it (0 ahead, 32 right, 64 behind, 96 left; off the horizontal plane the
// entry of the same lateral angle), and its sends keep the level difference between the ears.
TEST_F(DsoundTest, FullHrtfSelectsTheEntryOfTheDirectionTheListenerHearsFrom) {
  const auto x = tone(1000, 37, 8000);
  const uint32_t b = buffer(DSOUND_BUF_3D | DSOUND_BUF_VOLUME, format(WAVE_FORMAT_PCM, 1, 48000, 16));
  const uint32_t v = voice_of(b);
  attach(b, x.data(), 2000);
  ASSERT_EQ(dsound_buffer_set_position(b, -5, 0, 0, DSOUND_APPLY_NOW), DSOUND_OK);
  ASSERT_EQ(dsound_buffer_play(b, 0, 0, DSOUND_PLAY_LOOP), DSOUND_OK);
  EXPECT_EQ(field(v, 28) & 0xFFFF, 0xFFFFu);  // panned: no filter
  ASSERT_EQ(dsound_use_full_hrtf(), DSOUND_OK);
  EXPECT_EQ(field(v, 28) & 0xFFFF, 96u);  // placed again at once

  struct Case {
    const char* name;
    DsVec3 front, position;
    uint32_t entry;
  };
  const Case cases[] = {
      {"ahead", {0, 0, 1}, {0, 0, 5}, 0},
      {"right", {0, 0, 1}, {5, 0, 0}, 32},
      {"behind", {0, 0, 1}, {0, 0, -5}, 64},
      {"left", {0, 0, 1}, {-5, 0, 0}, 96},
      {"above, ahead and a little right", {0, 0, 1}, {1, 5, 1}, 4},    // lateral angle 11.1 degrees
      {"above, behind and a little left", {0, 0, 1}, {-1, 5, -1}, 68},  // 180 + 11.1 degrees
      {"ahead of a listener facing +x is its left", {1, 0, 0}, {0, 0, 5}, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(dsound_set_listener_orientation(device, c.front.x, c.front.y, c.front.z, 0, 1, 0, DSOUND_APPLY_DEFERRED),
              DSOUND_OK);
    ASSERT_EQ(dsound_buffer_set_position(b, c.position.x, c.position.y, c.position.z, DSOUND_APPLY_DEFERRED),
              DSOUND_OK);
    ASSERT_EQ(dsound_commit_deferred_settings(device), DSOUND_OK);
    EXPECT_EQ(field(v, 28) & 0xFFFF, c.entry);
  }
  // To the listener's left at the minimum distance: the near (left) ear at full level, the far ear
  // 10 dB down (640 in 1/64 dB).
  ASSERT_EQ(dsound_set_listener_orientation(device, 0, 0, 1, 0, 1, 0, DSOUND_APPLY_NOW), DSOUND_OK);
  ASSERT_EQ(dsound_buffer_set_min_distance(b, 5, DSOUND_APPLY_NOW), DSOUND_OK);
  ASSERT_EQ(dsound_buffer_set_position(b, -5, 0, 0, DSOUND_APPLY_NOW), DSOUND_OK);
  EXPECT_EQ(send_att(v, 0), 0u);
  EXPECT_EQ(send_att(v, 1), 640u);
}

// Notifications fire once play passes their offset, and again on the next lap.
TEST_F(DsoundTest, NotificationsFireAsPlayPassesTheirOffsets) {
  const auto x = tone(1000, 50, 1000);
  const uint32_t b = buffer(DSOUND_BUF_NOTIFY, format(WAVE_FORMAT_PCM, 1, 48000, 16));
  attach(b, x.data(), 2000);
  const uint32_t handle_out = crt_malloc(4), notes = crt_malloc(8), timeout = crt_malloc(8);
  ASSERT_EQ(NtCreateEvent(handle_out, 0, 1, 0), 0u);  // auto-reset: each wait consumes one signal
  const uint32_t event = guest_read<uint32_t>(handle_out);
  guest_write<uint32_t>(notes, 400);  // sample 200
  guest_write<uint32_t>(notes + 4, event);
  guest_write<int64_t>(timeout, 0);
  ASSERT_EQ(dsound_buffer_set_notification_positions(b, 1, notes), DSOUND_OK);
  guest_write<uint32_t>(notes, 0);  // the library keeps its own copy
  ASSERT_EQ(dsound_buffer_play(b, 0, 0, DSOUND_PLAY_LOOP), DSOUND_OK);
  const auto signalled = [&] { return NtWaitForSingleObject(event, 0, timeout) == 0; };
  run_frames(4);  // about 130 samples
  dsound_do_work();
  EXPECT_FALSE(signalled());
  run_frames(4);  // about 260
  dsound_do_work();
  EXPECT_TRUE(signalled());
  run_frames(8);
  dsound_do_work();
  EXPECT_FALSE(signalled());
  run_frames(24);  // past the loop end and sample 200 again
  dsound_do_work();
  EXPECT_TRUE(signalled());
}

// Game code reaches the library through its routine words as well as by name.
TEST_F(DsoundTest, RoutinesAreReachableThroughTheirRoutineWords) {
  const uint32_t fmt = format(WAVE_FORMAT_PCM, 2, 44100, 16);
  const DsBufferDesc d{sizeof(DsBufferDesc), 0, 0, fmt, 0, 0};
  const uint32_t desc = crt_malloc(sizeof d), out = crt_malloc(4);
  guest_write(desc, d);
  ASSERT_EQ(guest_call<uint32_t>(dsound_create_buffer_routine_word(), guest_conv_stdcall, device, desc, out), DSOUND_OK);
  const uint32_t b = guest_read<uint32_t>(out);
  ASSERT_EQ(guest_call<uint32_t>(dsound_buffer_set_frequency_routine_word(), guest_conv_stdcall, b, 0u), DSOUND_OK);
  EXPECT_EQ(guest_ref<DsBufferRecord>(b).pitch, -501);  // 4096 x log2(44100 / 48000)
  ASSERT_EQ(guest_call<uint32_t>(dsound_buffer_set_frequency_routine_word(), guest_conv_stdcall, b, 96000u), DSOUND_OK);
  EXPECT_EQ(guest_ref<DsBufferRecord>(b).pitch, 4096);
}

// Bad arguments: a log line and a defined status, nothing programmed.
TEST_F(DsoundTest, BadArgumentsAreRefused) {
  LogCapture log;
  const uint32_t good = buffer(0, format(WAVE_FORMAT_PCM, 1, 48000, 16));
  const uint32_t not_a_buffer = crt_malloc(sizeof(DsBufferRecord));
  std::memset(g2h(not_a_buffer), 0, sizeof(DsBufferRecord));
  const uint32_t mb = crt_malloc(8), entries = crt_malloc(8);
  guest_write<uint32_t>(mb, 1);
  guest_write<uint32_t>(mb + 4, entries);
  guest_write<uint32_t>(entries, 40);
  struct Case {
    const char* name;
    std::function<uint32_t()> call;
    uint32_t expect;
  };
  const Case cases[] = {
      {"no buffer", [&] { return dsound_buffer_play(0, 0, 0, 0); }, DSOUND_INVALID_PARAM},
      {"not a buffer", [&] { return dsound_buffer_stop(not_a_buffer); }, DSOUND_INVALID_PARAM},
      {"play without data", [&] { return dsound_buffer_play(good, 0, 0, 0); }, DSOUND_INVALID_PARAM},
      {"12-bit pcm", [&] {
         uint32_t st;
         buffer(0, format(WAVE_FORMAT_PCM, 1, 48000, 12), &st);
         return st;
       }, DSOUND_INVALID_PARAM},
      {"three channels", [&] {
         uint32_t st;
         buffer(0, format(WAVE_FORMAT_ADPCM4, 3, 48000, 4), &st);
         return st;
       }, DSOUND_INVALID_PARAM},
      {"mix bin 40", [&] { return dsound_buffer_set_mix_bins(good, mb); }, DSOUND_INVALID_PARAM},
      {"data outside memory", [&] { return dsound_buffer_set_buffer_data(good, 0xF0000000u, 64); }, DSOUND_INVALID_PARAM},
      {"3-D setting on a plain buffer", [&] { return dsound_buffer_set_position(good, 1, 2, 3, 0); }, DSOUND_INVALID_PARAM},
      {"another device", [&] { return dsound_commit_deferred_settings(device + 4); }, DSOUND_INVALID_PARAM},
      {"empty effects image", [&] { return dsound_download_effects_image(device, 0, 0, 0, 0); }, DSOUND_INVALID_PARAM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.expect);
  }
  EXPECT_GE(log.count("[DSOUND]"), 8u);

  // The 3-D voices run out after 64 buffers; plain voices are a separate pool.
  for (int i = 0; i < 64; ++i) ASSERT_NE(buffer(DSOUND_BUF_3D, format(WAVE_FORMAT_PCM, 1, 48000, 16)), 0u) << i;
  uint32_t st = 0;
  EXPECT_EQ(buffer(DSOUND_BUF_3D, format(WAVE_FORMAT_PCM, 1, 48000, 16), &st), 0u);
  EXPECT_EQ(st, DSOUND_NO_VOICE);
  EXPECT_NE(buffer(0, format(WAVE_FORMAT_PCM, 1, 48000, 16)), 0u);
}

}  // namespace
