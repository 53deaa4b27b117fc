// Music: transition parts, the loop read from its file and streamed through the ring, and the
// part a track resumes with.
#include <cstring>
#include <string>
#include <vector>

#include "game/game_shell/sound_internal.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_types.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/game_shell/sound_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/music_writer.h"
#include "tests/support/resource_stand_ins.h"

namespace {

constexpr uint32_t HALF = 0xFFF0;
constexpr uint32_t RING = 0x1FFE0;

using Track = MusicTrackPlan;

class SoundMusic : public ShellSoundTest {
 protected:
  void SetUp() override {
    ShellSoundTest::SetUp();
    register_mus_type();
  }
  void TearDown() override {
    if (handle) release_resource(handle);
    ShellSoundTest::TearDown();
  }
  static uint8_t loop_byte(int track, uint32_t i) { return static_cast<uint8_t>((i * 13 + (i >> 9) + track * 71) & 0xFF); }
  // Writes the header (with each track's transition data) and the loop files, then loads.
  void load(const std::string& name, const Track (&tracks)[3], bool write_loops = true) {
    const MusicFiles f = music_files(
        tracks, [](int k, uint32_t i) { return static_cast<uint8_t>(0x40 * k + i); }, write_loops ? &loop_byte : nullptr);
    for (int k = 0; k < 3 && write_loops; ++k)
      res_test::put_file("D:/media/music/" + name + "_" + std::to_string(k) + ".loop", f.loops[k]);
    res_test::put_file("D:/media/music/" + name + ".hdr", f.header);
    load_written(name);
  }
  // Loads the music of the files written as `name`.
  void load_written(const std::string& name) {
    if (handle) release_resource(handle);
    handle = alloc_resource_slot(27);
    ASSERT_NE(handle, 0u);
    set_resource_name(handle, text(name));
    payload = resource_payload(handle);
    loaded = load_music_stream(handle, 0, 4, payload);
  }
  MusicPayload& m() { return guest_ref<MusicPayload>(payload); }
  uint8_t ring(uint32_t at) { return guest_read<uint8_t>(m().ring + at); }
  uint32_t region_start(uint32_t b) { return guest_ref<DsBufferRecord>(b).region_start; }
  uint32_t region_length(uint32_t b) { return guest_ref<DsBufferRecord>(b).region_length; }
  // Runs the frames of a track entry: the loop read is asked for, completes, fills the ring.
  void enter(int track) {
    music_start(handle, track);
    update_music_stream();
    pump_reads();
    update_music_stream();
  }
  // The transition part ends: the loop starts.
  void end_transition() {
    dsound_buffer_stop(m().track_buffer[m().current_track]);
    update_music_stream();
  }

  uint32_t handle = 0, payload = 0, loaded = 0;
};

const Track TRACKS[3] = {
    {{7200, 3600, 1800, 720}, {72000, 72000, 72000, 72000}},
    {{720, 720, 720, 720}, {90000, 36000, 54000, 18000}},
    {{1440, 0, 72, 72}, {144000, 72, 72, 72}},
};

// A music that has not started cannot be suspended: it is not marked, so its first start plays.
TEST_F(SoundMusic, AMusicNotStartedIsNotSuspended) {
  load("idle", TRACKS);
  ASSERT_NE(loaded, 0u);
  music_suspend(handle);
  EXPECT_EQ(m().suspended, 0u);
  enter(1);
  EXPECT_EQ(m().suspended, 0u);
  EXPECT_NE(buffer_status(m().track_buffer[1]) & DSOUND_STATUS_PLAYING, 0u);
  music_suspend(handle);
  EXPECT_EQ(m().suspended, 1u);
  EXPECT_EQ(buffer_status(m().track_buffer[1]) & DSOUND_STATUS_PLAYING, 0u);
}

// Closing the music that plays leaves no current music (the frame's update then has nothing to
// do); closing another leaves the current one as it is.
TEST_F(SoundMusic, ClosingThePlayingMusicLeavesNoCurrentMusic) {
  load("first", TRACKS);
  ASSERT_NE(loaded, 0u);
  enter(1);
  const uint32_t first = handle;
  ASSERT_EQ(sound_layer_state().current_music, payload);
  const uint32_t other = alloc_resource_slot(27);
  ASSERT_NE(other, 0u);
  release_resource(other);
  EXPECT_EQ(sound_layer_state().current_music, payload);
  EXPECT_EQ(sound_layer_state().current_music_handle, first);
  release_resource(first);
  handle = 0;
  EXPECT_EQ(sound_layer_state().current_music, 0u);
  EXPECT_EQ(sound_layer_state().current_music_handle, 0u);
  update_music_stream();
}

// Entering track 1 plays its transition part 0, then the loop from its start; leaving a track in
// loop part 2 makes its next entry play transition part 3 and start the loop at part 3.
TEST_F(SoundMusic, TracksResumeWithTheNextPart) {
  load("song", TRACKS);
  ASSERT_EQ(loaded, 1u);
  EXPECT_EQ(m().transition_bounds[0][4], 13320u);
  EXPECT_EQ(m().loop_part_start[1][3], 180000u);
  EXPECT_EQ(m().loop_length[2], 144216u);
  enter(1);
  EXPECT_EQ(m().transition_mode, 1u);
  EXPECT_EQ(region_start(m().track_buffer[1]), 0u);
  EXPECT_EQ(region_length(m().track_buffer[1]), 720u);
  EXPECT_EQ(m().read_pending, 0u);
  EXPECT_EQ(ring(0), loop_byte(1, 0));
  EXPECT_EQ(ring(RING - 1), loop_byte(1, RING - 1));
  end_transition();
  EXPECT_EQ(m().transition_mode, 0u);
  EXPECT_EQ(buffer_status(m().main_buffer), DSOUND_STATUS_PLAYING | DSOUND_STATUS_LOOPING);
  music_start(handle, 1);  // the current track while started: nothing changes
  EXPECT_EQ(m().transition_mode, 0u);
  EXPECT_EQ(m().resume_part[1], 0u);  // not even the part its next entry resumes at
  {
    // A track outside 0..2 is refused with a log line, and nothing changes.
    LogCapture log;
    for (int outside : {-1, 3}) {
      music_start(handle, outside);
      EXPECT_EQ(m().current_track, 1) << outside;
      EXPECT_EQ(m().transition_mode, 0u) << outside;
    }
    EXPECT_EQ(log.count("outside 0..2"), 2u);
  }

  // The first fill left the refill position at 131,040, in loop part 2 (126,000 .. 180,000).
  EXPECT_EQ(m().loop_position, RING);
  EXPECT_EQ(music_current_part(payload), 2u);
  enter(0);
  EXPECT_EQ(m().resume_part[1], 3u);
  end_transition();
  // Back to track 1: transition part 3, the loop from part 3.
  enter(1);
  // Track 0 was left in loop part 1 (72,000 .. 144,000): its next entry plays part 2.
  EXPECT_EQ(m().resume_part[0], 2u);
  EXPECT_EQ(region_start(m().track_buffer[1]), 2160u);
  EXPECT_EQ(region_length(m().track_buffer[1]), 720u);
  EXPECT_EQ(ring(0), loop_byte(1, 180000));
  // The ring wraps at the loop's end (198000) within the first fill.
  EXPECT_EQ(ring(18000), loop_byte(1, 0));
  EXPECT_EQ(m().loop_position, (180000u + RING) % 198000u);
  // Leaving in part 3 makes the next entry use part 0.
  end_transition();
  m().loop_position = 190000;
  enter(2);
  EXPECT_EQ(m().resume_part[1], 0u);
}

// During a transition a music volume not below silence (-10000) but under its target is set on
// the main buffer and moves a step (166) on, and that frame does nothing else; one below silence
// (the first frame after a start) takes the target and asks for the loop's read instead.
TEST_F(SoundMusic, ATransitionUnderItsTargetVolumeSetsItAndStepsOn) {
  load("song", TRACKS);
  ASSERT_EQ(loaded, 1u);
  music_start(handle, 1);
  ASSERT_EQ(m().transition_mode, 1u);
  for (const int32_t volume : {-6000, -10000}) {
    SCOPED_TRACE(volume);
    m().target_volume = -1000;
    m().volume = volume;
    const uint32_t pending = m().read_pending;
    update_music_stream();
    EXPECT_EQ(guest_ref<DsBufferRecord>(m().main_buffer).volume, volume);
    EXPECT_EQ(m().volume, volume - 166);
    EXPECT_EQ(m().read_pending, pending);
    EXPECT_EQ(m().transition_mode, 1u);
  }
  dsound_buffer_set_volume(m().main_buffer, -3000);
  m().read_pending = 0;
  m().volume = -10001;
  update_music_stream();
  EXPECT_EQ(m().volume, -1000);
  EXPECT_EQ(m().read_pending, 1u);
  EXPECT_EQ(guest_ref<DsBufferRecord>(m().main_buffer).volume, -3000);
  EXPECT_EQ(m().transition_mode, 1u);
}

// At most one 65,520-byte copy a frame, into the half that is not playing, wrapping at the end.
TEST_F(SoundMusic, EachFrameCopiesAtMostOneHalf) {
  load("song", TRACKS);
  enter(0);
  end_transition();
  auto stamp = [&] {
    std::memset(g2h(m().ring), 0xEE, RING);
  };
  stamp();
  set_cursor(m().main_buffer, 0);  // playing the first half: the second was filled already
  update_music_stream();
  EXPECT_EQ(ring(0), 0xEE);
  EXPECT_EQ(ring(HALF), 0xEE);
  set_cursor(m().main_buffer, HALF + 720);
  update_music_stream();
  EXPECT_EQ(ring(0), loop_byte(0, RING));
  EXPECT_EQ(ring(HALF - 1), loop_byte(0, RING + HALF - 1));
  EXPECT_EQ(ring(HALF), 0xEE);
  stamp();
  update_music_stream();  // same half again: no copy
  EXPECT_EQ(ring(0), 0xEE);
  set_cursor(m().main_buffer, HALF);  // the second half's first byte: that half is playing
  update_music_stream();
  EXPECT_EQ(ring(0), 0xEE);
  EXPECT_EQ(ring(HALF), 0xEE);
  set_cursor(m().main_buffer, 720);
  update_music_stream();
  EXPECT_EQ(ring(HALF), loop_byte(0, RING + HALF));
  EXPECT_EQ(ring(0), 0xEE);
  // Suspend freezes the loop phase; resume plays the ring looping again.
  music_suspend(handle);
  EXPECT_EQ(buffer_status(m().main_buffer), 0u);
  stamp();
  set_cursor(m().main_buffer, HALF + 720);
  update_music_stream();
  EXPECT_EQ(ring(0), 0xEE);
  music_resume(handle);
  EXPECT_EQ(buffer_status(m().main_buffer), DSOUND_STATUS_PLAYING | DSOUND_STATUS_LOOPING);
  // The halves keep taking turns: the first again, then the second, each with the loop's next bytes.
  update_music_stream();
  EXPECT_EQ(ring(0), loop_byte(0, 2 * RING));
  EXPECT_EQ(ring(HALF), 0xEE);
  set_cursor(m().main_buffer, 720);
  update_music_stream();
  EXPECT_EQ(ring(HALF), loop_byte(0, (2 * RING + HALF) % 288000));  // wrapped at the loop's 4 x 72,000 bytes
}

// A frame without room on the guest stack for the words the update reads into does nothing: the
// half the cursor has left is not copied until a frame with room.
TEST_F(SoundMusic, AFrameWithoutRoomOnTheGuestStackCopiesNothing) {
  load("song", TRACKS);
  enter(0);
  end_transition();
  std::memset(g2h(m().ring), 0xEE, RING);
  set_cursor(m().main_buffer, HALF + 720);
  const uint32_t position = m().loop_position;
  for (uint32_t n = 1; n <= 2; ++n) {  // the cursor's word, the second word
    SCOPED_TRACE(n);
    FailingGuestAllocation fail(n, FailingGuestAllocation::Kind::StackFrame);
    update_music_stream();
    EXPECT_EQ(fail.failed(), 1u);
    EXPECT_EQ(ring(0), 0xEE);
    EXPECT_EQ(m().refill_first_half, 1u);
    EXPECT_EQ(m().loop_position, position);
  }
  update_music_stream();
  EXPECT_EQ(ring(0), loop_byte(0, RING));
  EXPECT_EQ(m().refill_first_half, 0u);
}

// A loop file that does not open must not leave the music stuck: the next start and a reset
// still work.
TEST_F(SoundMusic, AMissingLoopFileDoesNotStickTheMusic) {
  load("quiet", TRACKS, false);
  ASSERT_EQ(loaded, 1u);
  LogCapture log;
  music_start(handle, 0);
  update_music_stream();
  EXPECT_TRUE(log.contains("cannot be opened"));
  EXPECT_EQ(m().read_pending, 0u);
  end_transition();
  EXPECT_EQ(buffer_status(m().main_buffer), 0u);  // no loop to play
  music_start(handle, 2);
  EXPECT_EQ(m().current_track, 2);
  EXPECT_EQ(m().transition_mode, 1u);
  music_reset(handle);
  EXPECT_EQ(m().started, 0u);
  EXPECT_EQ(m().current_track, -1);
}

// A loop whose read is still in flight is waited for, frame after frame, and the ring is filled
// with the loop's bytes once the read is done; an empty loop is never read, and the next track's
// read is waited for again.
TEST_F(SoundMusic, TheLoopIsStreamedOnlyOnceItsReadIsDone) {
  Track tracks[3] = {TRACKS[0], TRACKS[1], TRACKS[2]};
  tracks[2].loop[0] = tracks[2].loop[1] = tracks[2].loop[2] = tracks[2].loop[3] = 0;
  load("song", tracks);
  LogCapture log;
  ASSERT_TRUE(low_guest_page_kept());
  music_start(handle, 1);
  update_music_stream();  // asks for the loop's read
  ASSERT_EQ(m().read_pending, 1u);
  // The read is overlapped: it names no count word, so nothing lands in the unmapped low page.
  EXPECT_TRUE(low_guest_page_kept());
  for (int frame = 0; frame < 3; ++frame) update_music_stream();
  EXPECT_EQ(m().read_pending, 1u);
  EXPECT_FALSE(log.contains("cannot be read"));
  pump_reads();
  update_music_stream();
  EXPECT_EQ(m().read_pending, 0u);
  EXPECT_EQ(ring(1), loop_byte(1, 1));
  EXPECT_EQ(ring(RING - 1), loop_byte(1, RING - 1));

  end_transition();
  music_start(handle, 2);
  update_music_stream();
  EXPECT_TRUE(log.contains("the loop of track 2 is empty"));
  EXPECT_EQ(m().read_pending, 0u);
  EXPECT_EQ(m().loop_file, 0u);

  // A track's start whose loop read is still in flight a frame later: it is waited for.
  auto read_waited_for = [&](int track) {
    music_start(handle, track);
    update_music_stream();
    ASSERT_EQ(m().read_pending, 1u);
    update_music_stream();
    EXPECT_EQ(m().read_pending, 1u);
    pump_reads();
    update_music_stream();
    EXPECT_EQ(m().read_pending, 0u);
  };
  // The loop given up on leaves nothing behind: the next track's read is waited for again.
  read_waited_for(0);
  EXPECT_EQ(ring(1), loop_byte(0, 1));

  // A reset while a loop's read is in flight cancels it; the next start's read is waited for too.
  music_start(handle, 1);
  update_music_stream();
  ASSERT_EQ(m().read_pending, 1u);
  music_reset(handle);
  EXPECT_EQ(m().read_pending, 0u);
  EXPECT_EQ(m().loop_file, 0u);
  read_waited_for(1);
}

// A loop shorter than the ring fills it by wrapping instead of reading past its data.
TEST_F(SoundMusic, AShortLoopRepeatsInTheFirstFill) {
  const Track shorts[3] = {{{72, 72, 72, 72}, {7200, 7200, 3600, 3600}}, TRACKS[1], TRACKS[2]};
  load("brief", shorts);
  enter(0);
  for (uint32_t at : {0u, 21599u, 21600u, 50000u, RING - 1})
    EXPECT_EQ(ring(at), loop_byte(0, at % 21600)) << at;
  EXPECT_LT(m().loop_position, 21600u);
}

// A copy from the loop starts at the stored position, wraps at the loop's end and stores where it
// stopped; an empty loop, or one without data, gives silence and the position 0.
TEST_F(SoundMusic, ACopyFromTheLoopWrapsAndAnEmptyLoopIsSilence) {
  const uint32_t loop = crt_calloc(1, 10), target = crt_calloc(1, 8), position = crt_calloc(1, 4);
  std::memcpy(g2h(loop), "0123456789", 10);
  auto copied = [&] { return std::string(reinterpret_cast<const char*>(g2h(target)), 8); };
  guest_write<uint32_t>(position, 7);
  copy_from_loop(10, 8, target, loop, position);
  EXPECT_EQ(copied(), "78901234");
  EXPECT_EQ(guest_read<uint32_t>(position), 5u);
  guest_write<uint32_t>(position, 23);  // past the end: taken modulo the length
  copy_from_loop(10, 8, target, loop, position);
  EXPECT_EQ(copied(), "34567890");
  EXPECT_EQ(guest_read<uint32_t>(position), 1u);
  for (const auto& [length, data] : {std::pair<uint32_t, uint32_t>{0, loop}, {10, 0}}) {
    std::memset(g2h(target), 'x', 8);
    guest_write<uint32_t>(position, 4);
    copy_from_loop(length, 8, target, data, position);
    EXPECT_EQ(copied(), std::string(8, '\0'));
    EXPECT_EQ(guest_read<uint32_t>(position), 0u);
  }
  for (const uint32_t a : {loop, target, position}) crt_free(a);
}

// Header lengths that cannot be right (sums past 32 bits, transition data the file does not
// hold) refuse the load with a log line, whichever of the three tracks holds them.
TEST_F(SoundMusic, DamagedHeadersAreRefused) {
  for (const int damaged : {0, 1, 2}) {
    SCOPED_TRACE(damaged);
    LogCapture log;
    Track bad[3] = {TRACKS[0], TRACKS[1], TRACKS[2]};
    bad[damaged].loop[0] = 0xFFFFFF00u;
    bad[damaged].loop[1] = 0x1000;
    load("bad", bad, false);
    EXPECT_EQ(loaded, 0u);
    EXPECT_TRUE(log.contains("damaged music header"));
    music_start(handle, 0);  // nothing to play: no effect
    EXPECT_EQ(m().started, 0u);
  }

  // A header file cut short of its 192 bytes (its transition lengths all there, and zero):
  // refused, never read on with bytes the file does not hold (the stream hands out 192 bytes all
  // the same, the rest from its window's earlier contents).
  load("song", TRACKS, false);
  ASSERT_EQ(loaded, 1u);
  res_test::put_file("D:/media/music/cut.hdr", std::vector<uint8_t>(100, 0));
  LogCapture cut;
  load_written("cut");
  EXPECT_EQ(loaded, 0u);
  EXPECT_EQ(cut.count("damaged music header"), 1u);
  // At the edge: a header a byte short is refused, one of exactly its 192 bytes (every length
  // zero) loads.
  for (const uint32_t size : {191u, 192u}) {
    SCOPED_TRACE(size);
    res_test::put_file("D:/media/music/edge.hdr", std::vector<uint8_t>(size, 0));
    LogCapture edge;
    load_written("edge");
    EXPECT_EQ(loaded, size == 192 ? 1u : 0u);
    EXPECT_EQ(edge.count("damaged music header"), size == 192 ? 0u : 1u);
  }
}

// Only the two length tables of the header are read: every other header byte set loads the same
// music as the plain header.
TEST_F(SoundMusic, HeaderBytesOutsideTheLengthTablesAreNotRead) {
  MusicFiles f = music_files(
      TRACKS, [](int k, uint32_t i) { return static_cast<uint8_t>(0x40 * k + i); }, &loop_byte);
  for (uint32_t i = 0; i < 192; ++i) {
    const bool table = (i >= 0x0C && i < 0x3C) || (i >= 0x6C && i < 0x9C);
    if (!table) f.header[i] = 0xFF;
  }
  for (int k = 0; k < 3; ++k) res_test::put_file("D:/media/music/noisy_" + std::to_string(k) + ".loop", f.loops[k]);
  res_test::put_file("D:/media/music/noisy.hdr", f.header);
  load_written("noisy");
  ASSERT_EQ(loaded, 1u);
  EXPECT_EQ(m().transition_bounds[0][4], 13320u);
  EXPECT_EQ(m().loop_part_start[1][3], 180000u);
  EXPECT_EQ(m().loop_length[2], 144216u);
}

// A loop whose memory cannot be had leaves its track the transition part only, with nothing read
// and no file held; the next track's loop, with memory again, is read and streamed.
TEST_F(SoundMusic, ALoopThatDoesNotFitInMemoryLeavesItsTrackTheTransitionOnly) {
  load("song", TRACKS);
  ASSERT_EQ(loaded, 1u);
  LogCapture log;
  music_start(handle, 1);
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    update_music_stream();
    EXPECT_EQ(fail.failed(), 1u);
  }
  EXPECT_EQ(log.count("the loop of track 1 does not fit in memory; the track plays its transition only"), 1u);
  EXPECT_EQ(m().read_pending, 0u);
  EXPECT_EQ(m().loop_file, 0u);
  EXPECT_EQ(m().loop_data, 0u);
  pump_reads();
  end_transition();
  EXPECT_EQ(buffer_status(m().main_buffer), 0u);  // no loop to play
  enter(2);
  EXPECT_EQ(m().read_pending, 0u);
  EXPECT_NE(m().loop_data, 0u);
  EXPECT_EQ(ring(1), loop_byte(2, 1));
  EXPECT_EQ(ring(RING - 1), loop_byte(2, (RING - 1) % 144000));
}

// A header whose path, stream or bytes cannot be placed on the guest stack is not read: the load
// is refused with its line, and the music loads again once the stack has room.
TEST_F(SoundMusic, AHeaderWithoutRoomOnTheGuestStackIsNotLoaded) {
  load("song", TRACKS, false);
  ASSERT_EQ(loaded, 1u);
  for (uint32_t n = 1; n <= 4; ++n) {  // the path's format and its values, the stream record, the header's bytes
    SCOPED_TRACE(n);
    LogCapture log;
    FailingGuestAllocation fail(n, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(load_music_stream(handle, 0, 4, payload), 0u);
    EXPECT_EQ(fail.failed(), 1u);
    EXPECT_EQ(log.count("load_music_stream: no music header for resource"), 1u);
  }
  load_written("song");
  EXPECT_EQ(loaded, 1u);
}

}  // namespace
