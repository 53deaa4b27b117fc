// The sound layer's voices, sound resources and resource handle lists, levels, pause and sound
// off, over the sound library and the emulated audio processor.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/sound_internal.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound_records.h"
#include "tests/game/game_shell/sound_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"

namespace {

using SoundTypes = ShellSoundTest;
using SoundLists = ShellSoundTest;
using SoundVoices = ShellSoundTest;
using SoundLevels = ShellSoundTest;

const SoundPayload& snd_of(uint32_t handle) { return guest_ref<SoundPayload>(resource_payload(handle)); }

TEST_F(SoundTypes, RecordsOfBothVersionsLoadTheirDataAndLength) {
  put_sound("old", true, 54000, 54000, 0);
  put_sound("new", false, 4800, 24000, 1);
  const uint32_t old_h = find_or_load_resource(15, text("old"));
  const uint32_t new_h = find_or_load_resource(15, text("new"));
  ASSERT_NE(old_h, 0u);
  ASSERT_NE(new_h, 0u);
  EXPECT_EQ(snd_of(old_h).flags, 1u);
  EXPECT_EQ(snd_of(old_h).duration_ms, 1250u);
  EXPECT_EQ(snd_of(new_h).flags, 0u);
  EXPECT_EQ(snd_of(new_h).duration_ms, 450u);
  EXPECT_EQ(snd_of(new_h).data_length, 4800u);
  EXPECT_EQ(guest_read<uint8_t>(snd_of(new_h).data + 300), 300 & 0xFF);
  EXPECT_EQ(guest_read<uint16_t>(resource_payload(new_h) + 8), WAVE_FORMAT_ADPCM4);
  snd_free_data(new_h, resource_payload(new_h));
  EXPECT_EQ(snd_of(new_h).flags, 0u);
  EXPECT_EQ(snd_of(new_h).duration_ms, 450u);
  EXPECT_EQ(snd_of(new_h).data, 0u);
  EXPECT_EQ(snd_of(new_h).data_length, 0u);
  release_resource(old_h);
  release_resource(new_h);
  // The clear stops at the payload's end: here a payload with guard bytes after it.
  const uint32_t block = crt_malloc(sizeof(SoundPayload) + 16);
  ASSERT_NE(block, 0u);
  std::memset(g2h(block), 0xA5, sizeof(SoundPayload) + 16);
  guest_ref<SoundPayload>(block).data = crt_malloc(8);
  snd_free_data(0, block);
  EXPECT_EQ(guest_ref<SoundPayload>(block).flags, 0xA5A5A5A5u);
  EXPECT_EQ(guest_ref<SoundPayload>(block).data, 0u);
  EXPECT_EQ(guest_ref<SoundPayload>(block).format[0], 0u);
  const std::vector<uint8_t> after(g2h(block) + sizeof(SoundPayload), g2h(block) + sizeof(SoundPayload) + 16);
  EXPECT_EQ(after, std::vector<uint8_t>(16, 0xA5));
  crt_free(block);
}

// Records and data blocks of version 1 or older are read; a record of a later version is not
// loaded, and a later data block leaves the sound without its data.
TEST_F(SoundTypes, VersionsAfterOneAreNotRead) {
  put_sound("record2", false, 4800, 24000, 2);
  EXPECT_EQ(find_or_load_resource(15, text("record2")), 0u);
  put_sound_package("block2", false, 4800, 24000, 1, nullptr, 2);
  put_sound_package("block0", false, 4800, 24000, 1, nullptr, 0);
  const uint32_t later = find_or_load_resource(15, text("block2"));
  const uint32_t earlier = find_or_load_resource(15, text("block0"));
  ASSERT_NE(earlier, 0u);
  EXPECT_EQ(snd_of(earlier).data_length, 4800u);
  ASSERT_NE(later, 0u);
  EXPECT_EQ(snd_of(later).data, 0u);
  EXPECT_EQ(snd_of(later).data_length, 0u);
  release_resource(later);
  release_resource(earlier);
}

// A sound's timed update keeps nothing on the timed list: a sound put on it, run now, is not
// listed; put on it to run later, the next pass takes it off and gives back the hold the list had.
TEST_F(SoundTypes, TheTimedListKeepsNoSound) {
  put_sound("tick", false, 4800);
  const uint32_t h = find_or_load_resource(15, text("tick"));
  ASSERT_NE(h, 0u);
  const auto slot = [&]() -> ResourceSlot& { return guest_ref<ResourceSlot>(resource_slot(h)); };
  const int32_t held = slot().ref_count;
  register_timed_resource(h, 1);
  EXPECT_EQ(slot().slot_flags & SLOT_TIMED, 0u);
  EXPECT_EQ(slot().ref_count, held);
  register_timed_resource(h, 0);
  EXPECT_NE(slot().slot_flags & SLOT_TIMED, 0u);
  EXPECT_EQ(slot().ref_count, held + 1);
  update_timed_resources();
  EXPECT_EQ(slot().slot_flags & SLOT_TIMED, 0u);
  EXPECT_EQ(slot().ref_count, held);
  release_resource(h);
}

// A sound whose data block finds no memory (the last heap block its load asks for, counted on a
// sound of the same size) still loads, silent: no data and a length of 0, with a log line.
TEST_F(SoundTypes, ASoundWithoutMemoryForItsDataLoadsSilent) {
  put_sound("probe", false, 4800);
  put_sound("quiet", false, 4800);
  uint32_t heap_blocks = 0;
  {
    FailingGuestAllocation count(0, FailingGuestAllocation::Kind::Heap);
    const uint32_t probe = find_or_load_resource(15, text("probe"));
    ASSERT_NE(probe, 0u);
    heap_blocks = count.seen();
    release_resource(probe);
  }
  LogCapture log;
  uint32_t h = 0;
  {
    FailingGuestAllocation refuse(heap_blocks, FailingGuestAllocation::Kind::Heap);
    h = find_or_load_resource(15, text("quiet"));
  }
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(log.contains("no memory for 4800 bytes of sound data"));
  EXPECT_EQ(snd_of(h).data, 0u);
  EXPECT_EQ(snd_of(h).data_length, 0u);
  release_resource(h);
}

// A data length beyond the file fails the load with a log line; a byte rate of 0 gives the bare
// 250 ms instead of dividing by zero.
TEST_F(SoundTypes, DamagedLengthsAndAZeroRateAreHandled) {
  // A file that ends inside the data block's format and length word, and a data length far more
  // than the file holds: neither sound loads, and the log names what did not fit.
  struct Damaged {
    const char* name;
    bool with_length;
    const char* named;
  };
  LogCapture log;
  for (const Damaged& d : {Damaged{"short", false, "sound format"}, Damaged{"long", true, "sound data"}}) {
    PackageWriter w;
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(15, d.name, 1);
    w.u32(1);
    const size_t b = w.begin_block(res_test::P_BLOCK, 1);
    w.zeros(18);
    if (d.with_length) {
      w.u32(0x7FFFFFF0u);
      w.zeros(64);
    }
    w.end_block(b);
    w.end_record(r);
    if (d.with_length) w.trailer();  // the short one's file ends inside its format
    res_test::put_file(res_test::package_path(SND_FOLDER_TEXT, d.name, "snd"), w.data());
    EXPECT_EQ(find_or_load_resource(15, text(d.name)), 0u) << d.name;
    EXPECT_TRUE(log.contains(d.named)) << d.name;
  }

  put_sound("still", true, 720, 0);
  const uint32_t h = find_or_load_resource(15, text("still"));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(snd_of(h).duration_ms, 250u);
  EXPECT_TRUE(log.contains("byte rate is 0"));
  release_resource(h);
}

// A data block of only a few bytes, the last thing in its file, is whole: the sound loads with
// its data and a duration from its length (6 bytes at 600 bytes a second: 10 ms, plus 250).
TEST_F(SoundTypes, AShortDataBlockAtTheFilesEndLoads) {
  put_sound("click", false, 6, 600);
  const uint32_t h = find_or_load_resource(15, text("click"));
  ASSERT_NE(h, 0u);
  EXPECT_EQ(snd_of(h).data_length, 6u);
  ASSERT_NE(snd_of(h).data, 0u);
  EXPECT_EQ(guest_read<uint8_t>(snd_of(h).data + 5), 5u);
  EXPECT_EQ(snd_of(h).duration_ms, 260u);
  release_resource(h);
}

// A sound has no reload: the second of two records of one sound in a package is stepped over,
// and the sound keeps the data of its first record.
TEST_F(SoundTypes, ASecondRecordOfALoadedSoundIsSteppedOver) {
  register_pak_type();
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "twice", 1);
  w.u32(2);
  for (uint32_t length : {480u, 960u}) {
    const size_t r = w.begin_record(15, "voice", 1);
    w.u32(0);
    const size_t b = w.begin_block(res_test::P_BLOCK, 1);
    w.u16(WAVE_FORMAT_ADPCM4);
    w.u16(2);
    w.u32(48000);
    w.u32(24000);
    w.u16(72);
    w.u16(4);
    w.u16(2);
    w.u32(length);
    for (uint32_t i = 0; i < length; ++i) {
      const uint8_t v = static_cast<uint8_t>(length == 480u ? i : 0xA5);
      w.bytes(&v, 1);
    }
    w.end_block(b);
    w.end_record(r);
  }
  w.end_record(root);
  w.trailer();
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_PAK, "twice", "pak"), w.data());
  LogCapture log;
  const uint32_t package = find_or_load_resource(PAK_TYPE, text("twice"));
  ASSERT_NE(package, 0u);
  const Package& p = guest_ref<Package>(resource_payload(package));
  ASSERT_EQ(p.member_count, 2);
  const uint32_t h = guest_read<uint32_t>(p.members);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(guest_read<uint32_t>(p.members + 4), h);
  EXPECT_EQ(snd_of(h).data_length, 480u);
  EXPECT_EQ(snd_of(h).duration_ms, 270u);
  EXPECT_EQ(guest_read<uint8_t>(snd_of(h).data + 301), 301 & 0xFF);
  EXPECT_FALSE(log.contains("indirect call")) << "no routine runs for the second record";
  release_resource(package);
}

TEST_F(SoundLists, PicksRotateReleaseClearsAndOddCountsGiveNothing) {
  const uint32_t list = crt_calloc(1, sizeof(ResourceHandleList));
  ResourceHandleList& l = guest_ref<ResourceHandleList>(list);
  put_sound("a", false, 72);
  for (int i = 0; i < 3; ++i) l.handles[i] = find_or_load_resource(15, text("a"));
  const uint32_t a = l.handles[0];
  l.handles[1] = 0x000F0101;  // distinct values show the order (not released below)
  l.handles[2] = 0x000F0102;
  l.count = 3;
  const uint32_t expect[] = {a, 0x000F0101, 0x000F0102, a, 0x000F0101};
  for (uint32_t e : expect) EXPECT_EQ(round_robin_pick(list), e);
  EXPECT_EQ(l.cursor, 5);
  l.handles[1] = l.handles[2] = 0;
  l.count = 1;
  // A list of one gives its one handle at every pick.
  EXPECT_EQ(round_robin_pick(list), a);
  EXPECT_EQ(round_robin_pick(list), a);
  l.cursor = 5;
  EXPECT_EQ(refs(a), 3);
  release_resource(a);
  release_resource(a);
  release_resource_list(list);
  EXPECT_EQ(refs(a), 0);
  for (uint32_t h : l.handles) EXPECT_EQ(h, 0u);
  EXPECT_EQ(l.count, 1);
  EXPECT_EQ(round_robin_pick(list), 0u);
  EXPECT_EQ(l.cursor, 6);
  // An unfilled list and a cursor past 2^31 picks stay inside the list.
  l.count = 0;
  EXPECT_EQ(round_robin_pick(list), 0u);
  l.count = 3;
  l.handles[0] = 11;
  l.handles[1] = 22;
  l.handles[2] = 33;
  l.cursor = INT_MAX;
  EXPECT_EQ(round_robin_pick(list), 22u);  // 2^31 - 1 = 1 mod 3
  EXPECT_EQ(round_robin_pick(list), 33u);  // 2^31 = 2 mod 3
}

// Eight stereo voices playing: a ninth plain sound takes over the one started earliest; held
// voices and voices started in the same millisecond are never taken.
TEST_F(SoundVoices, TheOldestVoiceIsTakenOverUnlessHeldOrStartedNow) {
  put_sound("s", false, 7200);
  std::vector<uint32_t> sets;
  for (int i = 0; i < 10; ++i) sets.push_back(make_set("s"));
  const uint32_t part = set(sets[0]).part;
  const uint32_t starts[] = {40, 10, 30, 20, 50, 15, 60, 70};
  for (int i = 0; i < 8; ++i) {
    set_clock(starts[i]);
    sound_set_play_plain(sets[i]);
    ASSERT_NE(set(sets[i]).voice, 0u);
    EXPECT_EQ(set(sets[i]).voice & 0xFF, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(refs(part), 10 + 1 + 8);  // sets, timed list, plays
  set_clock(100);
  sound_set_play_plain(sets[8]);
  EXPECT_EQ(set(sets[8]).voice & 0xFF, 1u);  // started at 10
  EXPECT_EQ(voice(1).start, 100u);
  EXPECT_EQ(refs(part), 10 + 1 + 8);  // the old play's reference went with it
  // The old id no longer names a play: stopping through it does nothing.
  sound_rewind_stop(resource_payload(sets[1]));
  EXPECT_EQ(voice(1).free, 0u);

  // All started at 100 now or held: nothing to take.
  for (int i = 0; i < 8; ++i) voice(i).start = 100;
  voice(3).start = 5;
  voice(3).held = 1;
  sound_set_play_plain(sets[9]);
  EXPECT_EQ(set(sets[9]).voice, 0u);
  voice(3).held = 0;
  voice(3).paused = 1;
  sound_set_play_plain(sets[9]);
  EXPECT_EQ(set(sets[9]).voice, 0u);
  voice(3).paused = 0;
  sound_set_play_plain(sets[9]);
  EXPECT_EQ(set(sets[9]).voice & 0xFF, 3u);
  for (uint32_t h : sets) release_resource(h);
}

// The take-over picks the smallest start wherever it lies in the range, the lowest index on a tie.
TEST_F(SoundVoices, TheTakeOverFindsTheEarliestStartAnywhereAndTheLowestIndexOnATie) {
  put_sound("s", false, 7200);
  std::vector<uint32_t> sets;
  for (int i = 0; i < 9; ++i) sets.push_back(make_set("s"));
  for (int i = 0; i < 8; ++i) {
    set_clock(10 + i);
    sound_set_play_plain(sets[i]);
    ASSERT_EQ(set(sets[i]).voice & 0xFF, static_cast<uint32_t>(i));
  }
  struct Case {
    uint32_t starts[8];
    uint32_t taken;
  };
  const Case cases[] = {
      {{50, 40, 30, 20, 15, 25, 35, 45}, 4},
      {{5, 40, 30, 20, 15, 25, 35, 45}, 0},
      {{50, 40, 12, 20, 15, 12, 35, 45}, 2},
      {{60, 61, 62, 63, 64, 65, 66, 7}, 7},
  };
  uint32_t now = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.taken);
    for (int i = 0; i < 8; ++i) voice(i).start = c.starts[i];
    set_clock(++now);
    sound_set_play_plain(sets[8]);
    EXPECT_EQ(set(sets[8]).voice & 0xFF, c.taken);
    EXPECT_EQ(voice(static_cast<int>(c.taken)).start, now);
  }
  for (uint32_t h : sets) release_resource(h);
}

// A set whose part is no sound resource plays nothing: each play stores the voice id 0, and a
// positional start takes no voice.
TEST_F(SoundVoices, ASetWhosePartIsNoSoundPlaysNothing) {
  put_sound("s", false, 3600);
  put_sound("m", true, 3600);
  const uint32_t plain = make_set("s"), positional = make_set("m");
  const uint32_t plain_part = set(plain).part, positional_part = set(positional).part;
  set(plain).part = set(positional).part = 0x00030001u;  // a handle of another resource type
  for (auto play : {&sound_set_play_plain, &sound_set_play_loop}) {
    set(plain).voice = 0x1234u;
    play(plain);
    EXPECT_EQ(set(plain).voice, 0u);
  }
  set(positional).voice = 0x1234u;
  start_positional_voice(0, positional, vec(1, 2, 3));
  EXPECT_EQ(set(positional).voice, 0x1234u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(voice(i).free, 1u) << i;
  // With every voice of both plain ranges playing (the mono one's sets are positional, so they
  // are played directly), such a play takes none of them over.
  put_sound("wide", false, 3600);
  put_sound("thin", true, 3600);
  std::vector<uint32_t> playing;
  for (int i = 0; i < 16; ++i) {
    playing.push_back(make_set(i < 8 ? "wide" : "thin"));
    set_clock(10 + static_cast<uint32_t>(i));
    sound_set_play_direct(playing.back());
    ASSERT_EQ(set(playing.back()).voice & 0xFF, static_cast<uint32_t>(i)) << i;
  }
  set_clock(100);
  sound_set_play_plain(plain);
  EXPECT_EQ(set(plain).voice, 0u);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(voice(i).free, 0u) << i;
    EXPECT_EQ(voice(i).start, 10u + static_cast<uint32_t>(i)) << i;
    EXPECT_EQ(voice(i).sound, set(playing[static_cast<size_t>(i)]).part) << i;
  }
  for (uint32_t h : playing) release_resource(h);
  set(plain).part = plain_part;
  set(positional).part = positional_part;
  release_resource(plain);
  release_resource(positional);
}

// A positional voice loops when bit 0 of its set's flag word is set, and only then.
TEST_F(SoundVoices, APositionalVoiceLoopsByBitZeroOfItsSetsFlags) {
  put_sound("boom", true, 3600);
  uint32_t now = 1000;
  for (const uint32_t tracked : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(tracked);
    const uint32_t h = make_set("boom");
    set(h).tracked = tracked;
    set_clock(now += 100);
    start_positional_voice(0, h, vec(4, -5, 6));
    ASSERT_NE(set(h).voice, 0u);
    const uint32_t looping = (tracked & 1) ? DSOUND_STATUS_LOOPING : 0;
    EXPECT_EQ(buffer_status(voice(set(h).voice & 0xFF).buffer), DSOUND_STATUS_PLAYING | looping);
    release_resource(h);
  }
}

// A looping plain play holds a reference like a one-shot play and gives it back when its voice
// is taken by the next sound.
TEST_F(SoundVoices, LoopingPlainPlaysGiveTheirReferenceBack) {
  put_sound("hum", false, 7200);
  put_sound("tick", false, 720);
  const uint32_t hum = make_set("hum"), tick = make_set("tick");
  const uint32_t hum_part = set(hum).part;
  const int32_t base = refs(hum_part);
  for (int i = 0; i < 8; ++i) {
    sound_set_play_loop(hum);
    EXPECT_EQ(buffer_status(voice(0).buffer), DSOUND_STATUS_PLAYING | DSOUND_STATUS_LOOPING);
    EXPECT_EQ(voice(0).held, 1u);
    EXPECT_EQ(refs(hum_part), base + 1);
    sound_set_stop_plain(hum);
    EXPECT_EQ(voice(0).free, 1u);
  }
  sound_set_play_plain(tick);
  EXPECT_EQ(set(tick).voice & 0xFF, 0u);
  EXPECT_EQ(refs(hum_part), base);
  // The reclaim of a finished one-shot gives its reference back too.
  const uint32_t tick_part = set(tick).part;
  const int32_t with_play = refs(tick_part);
  dsound_buffer_stop(voice(0).buffer);
  service_sound_voices();
  EXPECT_EQ(voice(0).free, 1u);
  EXPECT_EQ(voice(0).sound, 0u);
  EXPECT_EQ(refs(tick_part), with_play - 1);
  release_resource(hum);
  release_resource(tick);
}

// A voice stopped under a pause keeps its pause mark until a one-shot takes it over: that play is
// not paused (the reclaim sees it end) and the resume that discards paused voices leaves it playing.
TEST_F(SoundVoices, AOneShotOnAVoiceStoppedUnderThePauseIsNotPaused) {
  put_sound("hum", false, 7200);
  put_sound("tick", false, 720);
  const uint32_t hum = make_set("hum"), tick = make_set("tick");
  sound_set_play_plain(hum);
  ASSERT_EQ(set(hum).voice & 0xFF, 0u);
  sounds_pause();
  EXPECT_EQ(voice(0).paused, 1u);
  sound_rewind_stop(resource_payload(hum));
  EXPECT_EQ(voice(0).free, 1u);
  sound_set_play_plain(tick);
  ASSERT_EQ(set(tick).voice & 0xFF, 0u);
  EXPECT_EQ(voice(0).paused, 0u);
  sounds_resume(1);
  EXPECT_EQ(voice(0).free, 0u);
  EXPECT_EQ(voice(0).sound, set(tick).part);
  EXPECT_EQ(buffer_status(voice(0).buffer), DSOUND_STATUS_PLAYING);
  release_resource(hum);
  release_resource(tick);
}

// A one-shot whose data the buffer cannot take gives no voice and keeps no reference.
TEST_F(SoundVoices, APlayWhoseDataCannotBeAttachedGivesNoVoice) {
  put_sound("tick", false, 720);
  const uint32_t tick = make_set("tick");
  const uint32_t part = set(tick).part;
  const int32_t base = refs(part);
  SoundPayload& data = guest_ref<SoundPayload>(resource_payload(part));
  const uint32_t kept = data.data;
  data.data = 0x40000000u;  // outside guest memory
  sound_set_play_plain(tick);
  EXPECT_EQ(set(tick).voice, 0u);
  EXPECT_EQ(refs(part), base);
  data.data = kept;
  sound_set_play_plain(tick);
  EXPECT_NE(set(tick).voice, 0u);
  release_resource(tick);

  // A sound without data: its buffer takes the empty data but refuses to play it. The voice it
  // took is given back, free, and the set gets no id.
  put_sound("mute", false, 0);
  const uint32_t mute = make_set("mute");
  const int32_t mute_base = refs(set(mute).part);
  std::vector<uint32_t> free_before;
  for (int i = 0; i < 8; ++i) free_before.push_back(voice(i).free);
  ASSERT_NE(std::count(free_before.begin(), free_before.end(), 1u), 0);
  sound_set_play_plain(mute);
  EXPECT_EQ(set(mute).voice, 0u);
  EXPECT_EQ(refs(set(mute).part), mute_base);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(voice(i).free, free_before[static_cast<size_t>(i)]) << i;
  release_resource(mute);
}

// The same positional sound is started once within 50 ms, again from 50 ms on, and twice while
// the pause flag is set; a near distance below the threshold becomes 5.0.
// The 3-D voices' buffers send the direct path only: no room contribution (room and room
// high-frequency levels at -10000, every other word of the source 0); plain voices set no source.
TEST_F(SoundVoices, PositionalVoicesSendTheDirectPathOnly) {
  const uint32_t room_off = static_cast<uint32_t>(-10000);
  const std::vector<uint32_t> direct_only = {0, 0, room_off, room_off, 0, 0, 0, 0, 0}, none(9, 0);
  for (const int i : {0, 8, 15, 16, 63}) {
    SCOPED_TRACE(i);
    const uint32_t buffer = voice(i).buffer;
    ASSERT_NE(buffer, 0u);
    const DsBufferRecord r = guest_read<DsBufferRecord>(buffer);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(r.i3dl2), std::end(r.i3dl2)), i >= 16 ? direct_only : none);
  }
}

// A voice buffer whose format, description or result word finds no room on the guest stack is not
// made (no sound-library buffer is asked for); one whose 3-D source alone finds none is made with
// no source set.
TEST_F(SoundVoices, AVoiceBufferWithoutStackRoomIsNotMade) {
  // Voice 40's buffer is given back, so the library has one voice free for the buffers made here.
  ASSERT_EQ(dsound_buffer_release(voice(40).buffer), 0u);
  voice(40).buffer = 0;
  std::vector<uint32_t> made;
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t buffer = create_voice_buffer(1, 48000, 1);
    made.push_back(buffer);
    if (buffer) {
      const DsBufferRecord r = guest_read<DsBufferRecord>(buffer);
      EXPECT_EQ(r.i3dl2[2], nth == 4 ? 0u : static_cast<uint32_t>(-10000));
      EXPECT_EQ(r.rate, 48000u);
      dsound_buffer_release(buffer);
    }
  });
  ASSERT_EQ(made.size(), 5u);
  EXPECT_NE(made[0], 0u);
  EXPECT_EQ(made[1], 0u);
  EXPECT_EQ(made[2], 0u);
  EXPECT_EQ(made[3], 0u);
  EXPECT_NE(made[4], 0u);
  voice(40).buffer = create_voice_buffer(1, 48000, 1);
  EXPECT_NE(voice(40).buffer, 0u);
}

// A voice that plays again with another near distance and the same far one (or the reverse) takes
// the new distances. A near distance of exactly 1 is not below the least one allowed: it is kept.
TEST_F(SoundVoices, AReusedPositionalVoiceTakesEachNewDistance) {
  put_sound("boom", true, 3600);
  struct Case {
    float near_distance, far_distance;
  };
  uint32_t now = 1000;
  for (const Case& c : {Case{6, 80}, Case{10, 80}, Case{10, 120}, Case{7, 120}, Case{1, 120}}) {
    SCOPED_TRACE(c.near_distance * 1000 + c.far_distance);
    const uint32_t h = make_set("boom");
    set(h).near_distance = c.near_distance;
    set(h).far_distance = c.far_distance;
    set_clock(now += 100);
    start_positional_voice(0, h, vec(1, 2, 3));
    ASSERT_EQ(set(h).voice & 0xFF, 16u);
    EXPECT_EQ(set(h).near_distance, c.near_distance);
    EXPECT_EQ(voice(16).near_cache, c.near_distance);
    EXPECT_EQ(voice(16).far_cache, c.far_distance);
    dsound_buffer_stop(voice(16).buffer);
    service_sound_voices();
    ASSERT_EQ(voice(16).free, 1u);
    release_resource(h);
  }
}

TEST_F(SoundVoices, PositionalStartsOfOneSoundWithin50MsAreMerged) {
  put_sound("boom", true, 3600);
  const uint32_t a = make_set("boom"), b = make_set("boom"), c = make_set("boom");
  set(a).near_distance = 0.5f;
  set(a).far_distance = 80.0f;
  const uint32_t where = vec(1, 2, 3);
  auto in_use = [&] {
    int n = 0;
    for (int i = 16; i < 64; ++i) n += voice(i).free == 0;
    return n;
  };
  set_clock(1000);
  start_positional_voice(0, a, where);
  EXPECT_EQ(in_use(), 1);
  EXPECT_EQ(set(a).near_distance, 5.0f);
  EXPECT_EQ(voice(16).near_cache, 5.0f);
  EXPECT_EQ(voice(16).far_cache, 80.0f);
  EXPECT_EQ(set(a).voice & 0xFF, 16u);
  set_clock(1049);
  start_positional_voice(0, b, where);
  EXPECT_EQ(in_use(), 1);
  EXPECT_EQ(set(b).voice, 0u);
  set_clock(1050);
  start_positional_voice(0, b, where);
  EXPECT_EQ(in_use(), 2);
  sound_layer_state().pause_flag = 1;
  start_positional_voice(0, c, where);
  EXPECT_EQ(in_use(), 3);
  sound_layer_state().pause_flag = 0;
  for (uint32_t h : {a, b, c}) release_resource(h);
}

TEST_F(SoundLevels, TheLawPauseResumeAndSoundOff) {
  EXPECT_EQ(level_to_volume(1.0f), 0);
  EXPECT_EQ(level_to_volume(0.0f), -10000);
  EXPECT_EQ(level_to_volume(0.5f), -1250);  // 10000 x 0.5^3
  EXPECT_EQ(level_to_volume(NAN), -10000 - INT32_MIN);  // a NaN level: the integer indefinite
  put_sound("loop", false, 7200);
  put_sound("once", false, 7200);
  const uint32_t loop = make_set("loop"), once = make_set("once");
  sound_set_play_loop(loop);
  set_clock(5);
  sound_set_play_plain(once);
  const uint32_t once_part = set(once).part;
  const int32_t with_play = refs(once_part);
  sounds_pause();
  EXPECT_EQ(voice(0).paused + voice(1).paused, 2u);
  EXPECT_EQ(buffer_status(voice(0).buffer), 0u);
  for (int i = 2; i < 64; ++i) {  // the free voices, each with its buffer, are not paused
    ASSERT_EQ(voice(i).free, 1u) << i;
    ASSERT_NE(voice(i).buffer, 0u) << i;
    EXPECT_EQ(voice(i).paused, 0u) << i;
  }
  service_sound_voices();  // paused voices are not reclaimed
  EXPECT_EQ(voice(1).free, 0u);
  sounds_resume(0);
  EXPECT_NE(buffer_status(voice(0).buffer) & DSOUND_STATUS_PLAYING, 0u);
  EXPECT_NE(buffer_status(voice(1).buffer) & DSOUND_STATUS_PLAYING, 0u);
  EXPECT_EQ(buffer_status(voice(0).buffer) & DSOUND_STATUS_LOOPING, 0u);  // played again with flags 0
  // No voice stays marked paused, so a service pass may reclaim them again.
  EXPECT_EQ(voice(0).paused + voice(1).paused, 0u);

  set_sound_off(1);
  EXPECT_EQ(guest_read<uint32_t>(SOUND_OFF_FLAG_ADDR), 1u);
  EXPECT_EQ(guarded_sound_op_b(), 1u);
  EXPECT_EQ(guarded_sound_op_d(), 0u);
  EXPECT_NE(guarded_sound_op_a(text("x")), 0u);
  set_sound_off(0);
  EXPECT_EQ(voice(0).free, 0u);  // the loop plays on
  EXPECT_NE(buffer_status(voice(0).buffer) & DSOUND_STATUS_PLAYING, 0u);
  EXPECT_EQ(voice(1).free, 1u);  // the one-shot is dropped with its reference
  EXPECT_EQ(refs(once_part), with_play - 1);
  release_resource(loop);
  release_resource(once);
}

// Stopping every voice (the listener reset) frees the held voices at once and leaves the others,
// stopped, to the next service pass, which gives their references back.
// The sound path is the text copied whole, replacing the one before; a text past the 260-byte
// field is cut to 259 characters and its terminator, and no text leaves the path empty.
TEST_F(SoundLevels, TheSoundPathIsCopiedWholeAndCutToItsField) {
  const std::string longer(300, 'p');
  struct Case {
    std::string given;  // "" with null: no text
    bool null;
    std::string kept;
  };
  const Case cases[] = {
      {"D:\\media\\sound\\", false, "D:\\media\\sound\\"},
      {"Xy", false, "Xy"},
      {longer, false, longer.substr(0, 259)},
      {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept.size());
    set_sound_path(c.null ? 0 : text(c.given));
    EXPECT_EQ(std::string(sound_layer_state().sound_path, strnlen(sound_layer_state().sound_path, 260)), c.kept);
  }
  // A path formatted without room on the guest stack for its format is no path.
  FailingGuestAllocation no_stack(1, FailingGuestAllocation::Kind::StackFrame);
  EXPECT_EQ(format_sound_path("%s%s.snd", text("hum")), 0u);
  EXPECT_EQ(no_stack.failed(), 1u);
}

TEST_F(SoundVoices, StopAllFreesHeldVoicesAtOnceAndTheRestOnTheNextPass) {
  put_sound("loop", false, 7200);
  put_sound("once", false, 7200);
  const uint32_t loop = make_set("loop"), once = make_set("once");
  const uint32_t loop_part = set(loop).part, once_part = set(once).part;
  const int32_t loop_refs = refs(loop_part), once_refs = refs(once_part);
  set_clock(7);
  sound_set_play_loop(loop);
  sound_set_play_plain(once);
  reset_listener_views();
  EXPECT_EQ(voice(0).free, 1u);
  EXPECT_EQ(voice(0).sound, 0u);
  EXPECT_EQ(refs(loop_part), loop_refs);
  EXPECT_EQ(voice(1).free, 0u);
  EXPECT_EQ(voice(1).start, 0u);
  EXPECT_EQ(buffer_status(voice(1).buffer), 0u);
  EXPECT_EQ(refs(once_part), once_refs + 1);
  service_sound_voices();
  EXPECT_EQ(voice(1).free, 1u);
  EXPECT_EQ(refs(once_part), once_refs);
  // Under a pause the reset first resumes, discarding: the paused one-shot goes at once.
  set_clock(20);
  sound_set_play_plain(once);
  sounds_pause();
  reset_listener_views();
  EXPECT_EQ(sound_layer_state().pause_flag, 0u);
  EXPECT_EQ(voice(0).free, 1u);
  EXPECT_EQ(refs(once_part), once_refs);
  release_resource(loop);
  release_resource(once);
}

// The layer holds one reference on the sound device from its init to its shutdown: a shutdown
// gives it back, so a second init in the same window counts one again, not two.
TEST_F(SoundVoices, ShutdownGivesBackTheDeviceReferenceOfInit) {
  const uint32_t device = sound_layer_state().device;
  ASSERT_NE(device, 0u);
  const uint32_t out = crt_malloc(4);
  ASSERT_EQ(dsound_create(out), DSOUND_OK);  // another holder keeps the device alive
  ASSERT_EQ(guest_read<uint32_t>(out), device);
  ASSERT_EQ(guest_ref<DsDeviceRecord>(device).refs, 2u);

  sound_layer_shutdown();
  EXPECT_EQ(sound_layer_state().device, 0u);
  EXPECT_EQ(guest_ref<DsDeviceRecord>(device).refs, 1u);

  sound_layer_init();
  EXPECT_EQ(sound_layer_state().device, device);
  EXPECT_EQ(guest_ref<DsDeviceRecord>(device).refs, 2u);
  EXPECT_EQ(dsound_release(device), DSOUND_OK);
  EXPECT_EQ(guest_ref<DsDeviceRecord>(device).refs, 1u);
}

// The layer's start makes the 64 voice buffers in their three ranges, every one of 4-bit ADPCM at
// 48,000 samples a second: eight stereo, eight mono and 48 positional mono voices; and the
// streamed sound's mono buffer at 44,100 with its own flags.
TEST_F(SoundVoices, TheStartMakesEachRangesVoiceBuffersAndTheStreamsBuffer) {
  struct Range {
    int first, last;
    uint32_t channels, flags;
  } const ranges[] = {
      {0, 7, 2, DSOUND_BUF_VOLUME}, {8, 15, 1, DSOUND_BUF_VOLUME}, {16, 63, 1, DSOUND_BUF_VOLUME | DSOUND_BUF_3D}};
  for (const Range& r : ranges)
    for (int i = r.first; i <= r.last; ++i) {
      SCOPED_TRACE(i);
      ASSERT_NE(voice(i).buffer, 0u);
      EXPECT_EQ(voice(i).free, 1u);
      const DsBufferRecord& b = guest_ref<DsBufferRecord>(voice(i).buffer);
      EXPECT_EQ(b.tag, 0x69u);
      EXPECT_EQ(b.channels, r.channels);
      EXPECT_EQ(b.rate, 48000u);
      EXPECT_EQ(b.block_align, 36 * r.channels);
      EXPECT_EQ(b.flags, r.flags);
    }
  ASSERT_NE(sound_layer_state().stream_buffer, 0u);
  const DsBufferRecord& s = guest_ref<DsBufferRecord>(sound_layer_state().stream_buffer);
  EXPECT_EQ(s.channels, 1u);
  EXPECT_EQ(s.rate, 44100u);
  EXPECT_EQ(s.block_align, 36u);
  EXPECT_EQ(s.flags, 0x180u);
}

// The effects image the layer's init loads: a file that is not there, empty or a folder is
// skipped with a line that names it and says what is wrong.
TEST_F(SoundVoices, AnUnusableEffectsImageIsNamedWithWhatIsWrongWithIt) {
  namespace fs = std::filesystem;
  const std::string path = EFFECTS_IMAGE_PATH;
  const struct {
    const char* what;
    std::function<void()> make;
    const char* says;
  } cases[] = {
      {"missing", [] {}, "cannot be opened (error "},
      {"empty", [&] { res_test::put_file(path, {}); }, "is empty"},
      {"a folder", [&] { fs::create_directories(res_test::host_path(path)); }, "cannot be opened (error 5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sound_layer_shutdown();
    std::error_code ec;
    fs::remove_all(res_test::host_path(path), ec);
    c.make();
    LogCapture log;
    sound_layer_init();
    EXPECT_EQ(log.count("[SOUND] effects image D:\\media\\effects.bin "), 1u);
    EXPECT_TRUE(log.contains(c.says));
  }
  // A whole image goes to the sound device, every byte of it, without a line.
  sound_layer_shutdown();
  std::error_code ec;
  fs::remove_all(res_test::host_path(path), ec);
  std::vector<uint8_t> image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  res_test::put_file(path, image);
  LogCapture log;
  sound_layer_init();
  EXPECT_EQ(log.count("[SOUND] effects image"), 0u);
  const DsDeviceRecord& d = guest_ref<DsDeviceRecord>(sound_layer_state().device);
  EXPECT_EQ(d.effects_loaded, 1u);
  EXPECT_EQ(d.effects_descriptor[0], 300u);
}

}  // namespace
