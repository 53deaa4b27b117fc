// The streamed sound: a file played through the 73,728-byte ring, refilled half by half.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/game_shell/sound_internal.h"
#include "game/system_library/file_io.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/game_shell/sound_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/resource_stand_ins.h"

namespace {

using SoundStreams = ShellSoundTest;

constexpr uint32_t HALF = 36864;
constexpr uint32_t IN_HALF_B = 40000 - 40000 % 36;
constexpr uint32_t IN_HALF_A = 1800;

std::vector<uint8_t> file_bytes(uint32_t n, uint8_t salt) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i >> 8) ^ (i * 7) ^ salt);
  return v;
}

struct StreamProbe {
  uint32_t buffer() const { return sound_layer_state().stream_buffer; }
  const StreamState& s() const { return sound_layer_state().stream; }
  uint32_t region_start() const { return guest_ref<DsBufferRecord>(buffer()).region_start; }
  uint32_t region_length() const { return guest_ref<DsBufferRecord>(buffer()).region_length; }
  uint8_t ring(uint32_t at) const { return guest_read<uint8_t>(sound_layer_state().stream_ring + at); }
};

// Puts a stream file of the ring and `extra` bytes more under `name`, opens it, completes its
// first read and starts it playing; the file's bytes.
std::vector<uint8_t> start_past_the_ring(const char* name, uint32_t extra, uint8_t salt) {
  const auto bytes = file_bytes(73728 + extra, salt);
  res_test::put_file(std::string("D:/media/streams/") + name, bytes);
  const uint32_t guest_name = crt_malloc(static_cast<uint32_t>(std::strlen(name)) + 1);
  std::memcpy(g2h(guest_name), name, std::strlen(name) + 1);
  EXPECT_EQ(guarded_sound_op_a(guest_name), 0u);
  EXPECT_EQ(sound_layer_state().stream.remaining, static_cast<int32_t>(extra));
  while (sysapi_io_pump()) {
  }
  EXPECT_EQ(guarded_sound_op_b(), 1u);
  guarded_sound_op_c();
  return bytes;
}

// A 100,000-byte file: 73,728 bytes first, looping play; the cursor in half B sends the last
// 26,272 bytes to half A with the end at 26,272; once the cursor wraps below 36,864 the buffer
// plays (0, 26,272) once, and the stream ends when the library reports it stopped.
TEST_F(SoundStreams, A100000ByteFilePlaysThroughTheRing) {
  const auto bytes = file_bytes(100000, 3);
  res_test::put_file("D:/media/streams/talk", bytes);
  StreamProbe p;
  ASSERT_TRUE(low_guest_page_kept());
  EXPECT_EQ(guarded_sound_op_a(text("talk")), 0u);
  ASSERT_NE(p.s().file, INVALID_FILE);
  EXPECT_EQ(p.s().remaining, 100000 - 73728);
  EXPECT_EQ(p.region_length(), 73728u);
  EXPECT_EQ(guarded_sound_op_b(), 0u);  // the first read is still in flight
  pump_reads();
  EXPECT_EQ(guarded_sound_op_b(), 1u);
  EXPECT_EQ(p.ring(73727), bytes[73727]);
  guarded_sound_op_c();
  EXPECT_EQ(guarded_sound_op_d(), 1u);
  EXPECT_EQ(buffer_status(p.buffer()), DSOUND_STATUS_PLAYING | DSOUND_STATUS_LOOPING);

  set_cursor(p.buffer(), HALF);  // exactly the middle: nothing yet
  service_stream_sound();
  EXPECT_EQ(p.s().remaining, 100000 - 73728);
  set_cursor(p.buffer(), IN_HALF_B);
  service_stream_sound();
  EXPECT_EQ(p.s().end, 26272);
  EXPECT_LE(p.s().remaining, 0);
  EXPECT_EQ(p.s().next_half, 0u);
  pump_reads();
  EXPECT_EQ(p.ring(0), bytes[73728]);
  EXPECT_EQ(p.ring(26271), bytes[99999]);
  EXPECT_EQ(p.ring(26272), 0u);  // zeroed past the end
  // The reads are overlapped: they name no count word, so nothing lands in the unmapped low page.
  EXPECT_TRUE(low_guest_page_kept());
  EXPECT_EQ(buffer_status(p.buffer()) & DSOUND_STATUS_LOOPING, DSOUND_STATUS_LOOPING);
  service_stream_sound();  // still in half B: no change
  EXPECT_EQ(p.s().end, 26272);

  set_cursor(p.buffer(), IN_HALF_A);
  service_stream_sound();
  EXPECT_EQ(p.s().end, -1);
  EXPECT_EQ(p.region_start(), 0u);
  EXPECT_EQ(p.region_length(), 26272u);
  EXPECT_EQ(buffer_status(p.buffer()), DSOUND_STATUS_PLAYING);
  EXPECT_EQ(guarded_sound_op_d(), 1u);
  dsound_buffer_stop(p.buffer());  // the library reaches the end
  service_stream_sound();
  EXPECT_EQ(guarded_sound_op_d(), 0u);
  EXPECT_EQ(p.s().file, INVALID_FILE);
  EXPECT_EQ(sound_layer_state().fade_counter, 15);
}

// A file a little longer than the ring: its last bytes are still sent, to half A with the end just
// past them, and the stream ends once the cursor wraps to that end or past it (without the send
// the ring would loop for ever). Each case: the bytes past the ring, and the cursor after the wrap.
TEST_F(SoundStreams, ASmallRemainderIsSentAndTheStreamEndsAtItsEnd) {
  for (const auto& [extra, wrapped] : {std::pair<uint32_t, uint32_t>{1, IN_HALF_A}, {36, 36}}) {
    SCOPED_TRACE(extra);
    const auto bytes = start_past_the_ring("tick", extra, 5);
    StreamProbe p;
    EXPECT_EQ(buffer_status(p.buffer()), DSOUND_STATUS_PLAYING | DSOUND_STATUS_LOOPING);
    set_cursor(p.buffer(), IN_HALF_B);
    service_stream_sound();
    EXPECT_EQ(p.s().end, static_cast<int32_t>(extra));
    pump_reads();
    ASSERT_NE(bytes[73728], bytes[0]);
    EXPECT_EQ(p.ring(0), bytes[73728]);
    EXPECT_EQ(p.ring(extra - 1), bytes[73728 + extra - 1]);
    EXPECT_EQ(p.ring(extra), 0u);
    // At the first byte of half B the cursor has not wrapped yet: the stream goes on.
    set_cursor(p.buffer(), HALF);
    service_stream_sound();
    EXPECT_NE(p.s().file, INVALID_FILE);
    set_cursor(p.buffer(), wrapped);
    service_stream_sound();
    EXPECT_EQ(p.s().file, INVALID_FILE);
    EXPECT_EQ(guarded_sound_op_d(), 0u);
  }
}

// A file of the ring and one whole half more (110,592 bytes): that half is its last, so it goes to
// half A with the end at the half's end; once the cursor wraps the buffer plays (0, 36,864) once
// and the stream ends when the library reports it stopped.
TEST_F(SoundStreams, ALastRemainderOfAWholeHalfEndsTheStreamAtThatHalf) {
  const auto bytes = start_past_the_ring("half", HALF, 13);
  StreamProbe p;
  set_cursor(p.buffer(), IN_HALF_B);
  service_stream_sound();
  EXPECT_EQ(p.s().end, static_cast<int32_t>(HALF));
  EXPECT_EQ(p.s().remaining, 0);
  pump_reads();
  EXPECT_EQ(p.ring(0), bytes[73728]);
  EXPECT_EQ(p.ring(HALF - 1), bytes[73728 + HALF - 1]);
  EXPECT_EQ(buffer_status(p.buffer()), DSOUND_STATUS_PLAYING | DSOUND_STATUS_LOOPING);
  set_cursor(p.buffer(), IN_HALF_A);
  service_stream_sound();
  EXPECT_EQ(p.s().end, -1);
  EXPECT_EQ(p.region_start(), 0u);
  EXPECT_EQ(p.region_length(), HALF);
  EXPECT_EQ(buffer_status(p.buffer()), DSOUND_STATUS_PLAYING);
  dsound_buffer_stop(p.buffer());
  service_stream_sound();
  EXPECT_EQ(guarded_sound_op_d(), 0u);
  EXPECT_EQ(p.s().file, INVALID_FILE);
}

// A 140,000-byte file: after the first 73,728 bytes, the cursor in half B sends the next whole
// half (73,728 .. 110,592) to half A and the stream goes on looping; the cursor back in half A
// sends the last 29,408 bytes to half B, zeroed past them, and the buffer plays (0, 66,272) once.
TEST_F(SoundStreams, ALongerFileRefillsAWholeHalfBeforeItsLastOne) {
  const auto bytes = file_bytes(140000, 11);
  res_test::put_file("D:/media/streams/speech", bytes);
  StreamProbe p;
  open_stream_sound(text("speech"));
  pump_reads();
  ASSERT_EQ(stream_sound_ready(), 1u);
  start_stream_sound();
  ASSERT_EQ(p.s().next_offset, 2 * HALF);

  set_cursor(p.buffer(), IN_HALF_B);
  service_stream_sound();
  pump_reads();
  EXPECT_EQ(p.s().remaining, static_cast<int32_t>(140000 - 3 * HALF));
  EXPECT_EQ(p.s().next_offset, 3 * HALF);
  EXPECT_EQ(p.s().next_half, 0u);
  EXPECT_EQ(p.s().end, -1);
  EXPECT_EQ(p.ring(0), bytes[2 * HALF]);
  EXPECT_EQ(p.ring(HALF - 1), bytes[3 * HALF - 1]);
  EXPECT_EQ(p.ring(HALF), bytes[HALF]);  // half B untouched
  EXPECT_EQ(buffer_status(p.buffer()), DSOUND_STATUS_PLAYING | DSOUND_STATUS_LOOPING);

  set_cursor(p.buffer(), IN_HALF_A);
  service_stream_sound();
  pump_reads();
  EXPECT_LE(p.s().remaining, 0);
  EXPECT_EQ(p.s().next_half, 1u);
  EXPECT_EQ(p.ring(HALF), bytes[3 * HALF]);
  EXPECT_EQ(p.ring(HALF + 29407), bytes[139999]);
  EXPECT_EQ(p.ring(HALF + 29408), 0u);
  EXPECT_EQ(p.ring(2 * HALF - 1), 0u);
  EXPECT_EQ(p.s().end, -1);
  EXPECT_EQ(p.region_start(), 0u);
  EXPECT_EQ(p.region_length(), HALF + 29408);
  EXPECT_EQ(buffer_status(p.buffer()), DSOUND_STATUS_PLAYING);
  stop_stream_sound();
}

// A file shorter than the ring is read whole from the ring's start and plays to its own length.
TEST_F(SoundStreams, AShortFileIsReadWholeAndAStopBeforeTheStartCancels) {
  const auto bytes = file_bytes(50000, 9);
  res_test::put_file("D:/media/streams/short", bytes);
  StreamProbe p;
  open_stream_sound(text("short"));
  EXPECT_EQ(p.region_length(), 50000u);
  pump_reads();
  ASSERT_NE(bytes[0], bytes[1]);
  EXPECT_EQ(p.ring(0), bytes[0]);
  EXPECT_EQ(p.ring(49999), bytes[49999]);
  stop_stream_sound();  // before the start: no fade
  EXPECT_EQ(p.s().file, INVALID_FILE);
  EXPECT_EQ(sound_layer_state().fade_counter, -1);
  EXPECT_EQ(stream_sound_ready(), 1u);  // no stream
  open_stream_sound(text("missing"));
  EXPECT_EQ(p.s().file, INVALID_FILE);
  start_stream_sound();
  EXPECT_EQ(stream_sound_playing(), 0u);
}

// A stream stopped while its end was pending must not cut the next short stream short.
TEST_F(SoundStreams, AStaleEndDoesNotStopTheNextStream) {
  res_test::put_file("D:/media/streams/long", file_bytes(100000, 1));
  res_test::put_file("D:/media/streams/short", file_bytes(50000, 2));
  StreamProbe p;
  open_stream_sound(text("long"));
  pump_reads();
  ASSERT_EQ(stream_sound_ready(), 1u);
  start_stream_sound();
  set_cursor(p.buffer(), IN_HALF_B);
  service_stream_sound();
  ASSERT_EQ(p.s().end, 26272);
  stop_stream_sound();
  pump_reads();

  open_stream_sound(text("short"));
  pump_reads();
  ASSERT_EQ(stream_sound_ready(), 1u);
  start_stream_sound();
  set_cursor(p.buffer(), 30000 - 30000 % 36);  // past the old end, short of this file's
  service_stream_sound();
  EXPECT_EQ(stream_sound_playing(), 1u);
  EXPECT_EQ(buffer_status(p.buffer()), DSOUND_STATUS_PLAYING);
}

// While a stream plays the voices are ducked; a pause holds the stream and the resume plays it
// looping again while data remains.
TEST_F(SoundStreams, PauseHoldsTheStreamAndResumeDucksAgain) {
  res_test::put_file("D:/media/streams/talk", file_bytes(100000, 5));
  StreamProbe p;
  open_stream_sound(text("talk"));
  pump_reads();
  stream_sound_ready();
  start_stream_sound();
  const int32_t ducked = level_to_volume(0.5f);
  EXPECT_EQ(guest_ref<DsBufferRecord>(voice(0).buffer).volume, ducked);
  sounds_pause();
  EXPECT_EQ(p.s().hold, 1u);
  EXPECT_EQ(buffer_status(p.buffer()), 0u);
  EXPECT_EQ(guest_ref<DsBufferRecord>(voice(0).buffer).volume, 0);
  service_stream_sound();  // held: nothing, even with the buffer stopped
  EXPECT_EQ(stream_sound_playing(), 1u);
  sounds_resume(0);
  EXPECT_EQ(p.s().hold, 0u);
  EXPECT_EQ(buffer_status(p.buffer()), DSOUND_STATUS_PLAYING | DSOUND_STATUS_LOOPING);
  EXPECT_EQ(guest_ref<DsBufferRecord>(voice(0).buffer).volume, ducked);
  stop_stream_sound();
  // The fade: 16 steps back to the full level, a sixteenth of it more at each.
  for (int i = 0; i < 16; ++i) {
    service_sound_voices();
    EXPECT_EQ(guest_ref<DsBufferRecord>(voice(0).buffer).volume,
              level_to_volume(static_cast<float>(i + 1) / 16.0f * sound_level_get()))
        << "step " << i;
  }
  EXPECT_EQ(sound_layer_state().fade_counter, -1);
  EXPECT_EQ(guest_ref<DsBufferRecord>(voice(0).buffer).volume, 0);
}

// The resume plays the held stream on, looping while any of its file is still to come or its end
// is still ahead in the ring, once when neither is (the last of it is in the ring before its end).
TEST_F(SoundStreams, TheResumeLoopsTheStreamOnlyWhileMoreOfItIsToCome) {
  res_test::put_file("D:/media/streams/talk", file_bytes(100000, 9));
  StreamProbe p;
  open_stream_sound(text("talk"));
  pump_reads();
  stream_sound_ready();
  start_stream_sound();
  const struct {
    int32_t remaining, end;
    bool looping;
  } cases[] = {{1, -1, true}, {0, 1, true}, {26272, 0, true}, {0, 0, false}, {0, -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "remaining " << c.remaining << ", end " << c.end);
    sounds_pause();
    sound_layer_state().stream.remaining = c.remaining;
    sound_layer_state().stream.end = c.end;
    sounds_resume(0);
    EXPECT_EQ(buffer_status(p.buffer()), DSOUND_STATUS_PLAYING | (c.looping ? DSOUND_STATUS_LOOPING : 0u));
  }
  stop_stream_sound();
}

}  // namespace
