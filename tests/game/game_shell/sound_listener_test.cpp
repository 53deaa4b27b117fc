// The 3-D listener: positional registrations, the area sounds heard through the sound tree, and
// the voices they get.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "game/game_shell/sound_internal.h"
#include "game/resources/package_records.h"
#include "game/scene_objects/scene_records.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/game_shell/sound_fixture.h"
#include "tests/support/failing_allocation.h"

namespace {

class SoundListener : public ShellSoundTest {
 protected:
  ListenerState& l() { return guest_ref<ListenerState>(listener_state()); }
  bool voice_of_set_free(uint32_t h) { return voice(static_cast<int>(set(h).voice & 0xFF)).free == 1; }
  // The committed position of a 3-D buffer, as x, y, z.
  std::vector<float> last_voice_position(uint32_t b) {
    const auto p = guest_ref<DsBufferRecord>(b).position;
    return {p.x, p.y, p.z};
  }
  // A positional set of the mono sound "hum" with its far distance.
  uint32_t area(float far) {
    const uint32_t h = make_set("hum");
    set(h).near_distance = 2.0f;
    set(h).far_distance = far;
    return h;
  }
  // Two area sounds of different sounds ("hum" at (3, 0, 0), "bang" at (-4, 1, 0)), both heard by
  // a first update at 10 ms.
  void two_heard(uint32_t& a, uint32_t& b) {
    a = area(100.0f), b = make_set("bang");
    set(b).near_distance = 2.0f;
    set(b).far_distance = 100.0f;
    update_sound_set(a, vec(3, 0, 0));
    update_sound_set(b, vec(-4, 1, 0));
    set_clock(10);
    update_3d_sound();
    ASSERT_EQ(l().active_count, 2);
  }
  void SetUp() override {
    ShellSoundTest::SetUp();
    put_sound("hum", true, 3600);
    put_sound("bang", true, 3600);
  }
};

TEST_F(SoundListener, AreaSoundsAreHeardInsideTheirSphereOnly) {
  const uint32_t a = area(100.0f), b = area(50.0f);
  update_sound_set(a, vec(0, 0, 0));
  update_sound_set(b, vec(300, 0, 0));
  set_clock(10);
  update_3d_sound();
  ASSERT_EQ(l().active_count, 1);
  EXPECT_EQ(l().active[0], a);
  const SoundVoice* va = &voice(set(a).voice & 0xFF);
  EXPECT_EQ(va->held, 1u);
  EXPECT_EQ(va->sound, set(a).part);
  EXPECT_NE(buffer_status(va->buffer) & DSOUND_STATUS_LOOPING, 0u);
  // The listener on the surface of b's sphere does not hear it (strict); inside, it does.
  const uint32_t m = crt_calloc(1, sizeof(Mat3));
  guest_write(m, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  set_listener_view(m, vec(250, 0, 0), 7);  // one view: the index is ignored
  update_3d_sound();
  EXPECT_EQ(l().active_count, 0);
  EXPECT_EQ(va->free, 1u);
  set_listener_view(m, vec(251, 0, 0), 0);
  update_3d_sound();
  ASSERT_EQ(l().active_count, 1);
  EXPECT_EQ(l().active[0], b);
  release_resource(a);
  release_resource(b);
}

// Each 3-D update places the device's listener at the view: its position, its front the view's
// third column and its top the second, committed together.
TEST_F(SoundListener, TheUpdatePlacesTheDevicesListenerAtTheView) {
  const uint32_t m = crt_calloc(1, sizeof(Mat3));
  guest_write(m, Mat3{{{0.36f, 0.48f, -0.8f}, {-0.8f, 0.6f, 0.0f}, {0.48f, 0.64f, 0.6f}}});
  set_listener_view(m, vec(12, -3, 40), 0);
  update_3d_sound();
  const DsDeviceRecord& d = guest_ref<DsDeviceRecord>(sound_layer_state().device);
  const DsVec3 at = d.listener_position, front = d.listener_front, top = d.listener_top;
  EXPECT_EQ(std::vector<float>({at.x, at.y, at.z}), std::vector<float>({12.0f, -3.0f, 40.0f}));
  EXPECT_EQ(std::vector<float>({front.x, front.y, front.z}), std::vector<float>({-0.8f, 0.0f, 0.6f}));
  EXPECT_EQ(std::vector<float>({top.x, top.y, top.z}), std::vector<float>({0.48f, 0.6f, 0.64f}));
}

// A heard area sound whose part is a handle of another resource type takes no voice, and every
// voice stays free.
TEST_F(SoundListener, AnAreaSoundWhosePartIsNoSoundTakesNoVoice) {
  const uint32_t h = area(100.0f);
  const uint32_t part = set(h).part;
  set(h).part = ((SOUND_RESOURCE_TYPE + 1) << 16) | (part & 0xFFFFu);
  update_sound_set(h, vec(3, 0, 0));
  set_clock(10);
  update_3d_sound();
  ASSERT_EQ(l().active_count, 1);
  EXPECT_EQ(set(h).voice, 0u);
  for (int i = 0; i < VOICE_COUNT; ++i) EXPECT_EQ(voice(i).free, 1u) << "voice " << i;
  set(h).part = part;
  release_resource(h);
}

// An area sound takes a voice of its sound's kind when it is first heard: a mono sound one of the
// positional voices, and a set whose part was replaced by a stereo sound after it was registered
// the stereo voices from voice 0. The voice stays in use: a plain play of a stereo sound that
// follows takes the next stereo voice.
TEST_F(SoundListener, AnAreaSoundTakesAVoiceOfItsSoundsKindAndKeepsIt) {
  put_sound("wind", false, 3600);
  struct Case {
    const char* part;  // the part put in the set after its registration (null: none)
    int first;
  };
  for (const Case& c : {Case{nullptr, 16}, Case{"wind", 0}}) {
    const uint32_t h = area(100.0f);
    update_sound_set(h, vec(3, 0, 0));
    if (c.part) {
      const uint32_t part = find_or_load_resource(SOUND_PART_TYPE, text(c.part));
      sound_set_add_part(h, part);
      release_resource(part);
    }
    set_clock(10);
    update_3d_sound();
    ASSERT_EQ(l().active_count, 1) << c.first;
    ASSERT_NE(set(h).voice, 0u) << c.first;
    const int index = static_cast<int>(set(h).voice & 0xFF);
    EXPECT_EQ(index, c.first);
    EXPECT_EQ(voice(index).free, 0u) << c.first;
    EXPECT_EQ(voice(index).sound, set(h).part) << c.first;
    EXPECT_NE(buffer_status(voice(index).buffer) & DSOUND_STATUS_PLAYING, 0u) << c.first;
    if (index == 0) {
      const uint32_t plain = make_set("wind");
      sound_set_play_plain(plain);
      EXPECT_EQ(set(plain).voice & 0xFF, 1u);
      EXPECT_EQ(voice(0).sound, set(h).part);
      release_resource(plain);
    }
    release_resource(h);
    update_3d_sound();
    EXPECT_EQ(l().active_count, 0) << c.first;
  }
}

// An area sound that is still heard follows its set: a set moved without a new play has its voice
// moved by the next update, the first one of the heard list as well as the later ones.
TEST_F(SoundListener, HeardAreaSoundsFollowTheirSetsEachUpdate) {
  uint32_t a = 0, b = 0;
  ASSERT_NO_FATAL_FAILURE(two_heard(a, b));
  const std::vector<float> first_a = last_voice_position(voice(set(a).voice & 0xFF).buffer);
  sound_set_move(a, vec(7, -2, 5));
  sound_set_move(b, vec(-6, 2, -3));
  set_clock(20);
  update_3d_sound();
  ASSERT_EQ(l().active_count, 2);
  EXPECT_NE(last_voice_position(voice(set(a).voice & 0xFF).buffer), first_a);
  EXPECT_EQ(last_voice_position(voice(set(a).voice & 0xFF).buffer), (std::vector<float>{7, -2, 5}));
  EXPECT_EQ(last_voice_position(voice(set(b).voice & 0xFF).buffer), (std::vector<float>{-6, 2, -3}));
  release_resource(a);
  release_resource(b);
}

// A sound still heard plays on through later updates: its voice is neither stopped nor started
// again (its play cursor stays where the sound had got to), the first of the heard list as well
// as a later one.
TEST_F(SoundListener, AHeardAreaSoundPlaysOnThroughLaterUpdates) {
  uint32_t a = 0, b = 0;
  ASSERT_NO_FATAL_FAILURE(two_heard(a, b));
  const uint32_t voices[2] = {set(a).voice, set(b).voice};
  uint32_t cursors[2] = {1000, 2400};  // each stands at the start of its block of samples
  auto cursor = [](uint32_t buffer) {
    const uint32_t words = crt_calloc(2, 4);
    EXPECT_EQ(dsound_buffer_get_current_position(buffer, words, words + 4), DSOUND_OK);
    const uint32_t at = guest_read<uint32_t>(words);
    crt_free(words);
    return at;
  };
  for (int k = 0; k < 2; ++k) {
    const uint32_t buffer = voice(static_cast<int>(voices[k] & 0xFF)).buffer;
    set_cursor(buffer, cursors[k]);
    cursors[k] = cursor(buffer);
    ASSERT_NE(cursors[k], 0u);
  }
  for (uint32_t t : {20u, 30u}) {
    SCOPED_TRACE(t);
    set_clock(t);
    update_3d_sound();
    ASSERT_EQ(l().active_count, 2);
    EXPECT_EQ(set(a).voice, voices[0]);
    EXPECT_EQ(set(b).voice, voices[1]);
    for (int k = 0; k < 2; ++k) {
      const uint32_t buffer = voice(static_cast<int>(voices[k] & 0xFF)).buffer;
      EXPECT_EQ(cursor(buffer), cursors[k]) << k;
      EXPECT_NE(buffer_status(buffer) & DSOUND_STATUS_PLAYING, 0u) << k;
    }
  }
  release_resource(a);
  release_resource(b);
}

// An area sound registered again at another place moves in the sound tree: carried out of the
// listener's hearing it stops at that update (its voice freed), and carried back it is heard again.
TEST_F(SoundListener, AnAreaSoundRegisteredAgainElsewhereMovesInTheTree) {
  const uint32_t a = area(50.0f);
  update_sound_set(a, vec(3, 0, 4));
  set_clock(10);
  update_3d_sound();
  ASSERT_EQ(l().active_count, 1);
  const uint32_t entry = set(a).tree_entry;
  ASSERT_NE(entry, 0u);
  struct Step {
    Vec3 at;
    bool heard;
  };
  uint32_t clock = 10;
  for (const Step s : {Step{{300, 0, -40}, false}, Step{{-20, 5, 10}, true}, Step{{30, 0, 45}, false}}) {
    SCOPED_TRACE(s.at.x);
    update_sound_set(a, vec(s.at.x, s.at.y, s.at.z));
    set_clock(clock += 200);
    update_3d_sound();
    EXPECT_EQ(set(a).tree_entry, entry);  // moved, not registered anew
    ASSERT_EQ(l().active_count, s.heard ? 1 : 0);
    if (s.heard) {
      EXPECT_EQ(l().active[0], a);
    }
    EXPECT_EQ(voice_of_set_free(a), !s.heard);
  }
  release_resource(a);
}

// More area sounds than the record's 17 released places can stop being heard in one update:
// every one of them has its voice stopped, and nothing beyond the record is written.
TEST_F(SoundListener, ManyReleasedAreaSoundsAllStop) {
  std::vector<uint32_t> sets;
  for (int i = 0; i < 24; ++i) {
    sets.push_back(area(100.0f));
    set_clock(200u * static_cast<uint32_t>(i));  // one sound within 100 ms of itself is merged
    update_sound_set(sets.back(), vec(static_cast<float>(i), 0, 0));
    update_3d_sound();  // eight registrations a frame at most: one at a time
  }
  ASSERT_EQ(l().active_count, 24);
  std::vector<uint32_t> heard(l().active, l().active + 24), registered = sets;
  std::sort(heard.begin(), heard.end());
  std::sort(registered.begin(), registered.end());
  EXPECT_EQ(heard, registered);  // each heard sound once, as the tree's query listed them
  const uint32_t guard = listener_state() + sizeof(ListenerState);
  const uint32_t after = guest_read<uint32_t>(guard);
  const uint32_t m = crt_calloc(1, sizeof(Mat3));
  set_listener_view(m, vec(5000, 0, 0), 0);
  update_3d_sound();
  EXPECT_EQ(l().active_count, 0);
  for (uint32_t h : sets) EXPECT_EQ(voice_of_set_free(h), true) << h;
  EXPECT_EQ(guest_read<uint32_t>(guard), after);
  for (uint32_t h : sets) release_resource(h);
}

// The merge looks at all 32 sounds the tree holds at a point: a sound played at the clock's
// millisecond of the one the query lists last is merged into it, and one 100 ms later is not.
TEST_F(SoundListener, AMergeLooksAtAllThirtyTwoSoundsAtItsPoint) {
  std::vector<uint32_t> sets;
  for (int i = 0; i < 32; ++i) {
    sets.push_back(area(100.0f));
    set_clock(200u * static_cast<uint32_t>(i) + 300u);
    update_sound_set(sets.back(), vec(static_cast<float>(i), 0, 0));
    update_3d_sound();
  }
  ASSERT_EQ(l().active_count, 32);  // in the tree's query order
  const uint32_t last_start = set(l().active[31]).start_ms;
  for (const uint32_t after : {0u, 100u}) {
    SCOPED_TRACE(after);
    const uint32_t other = area(100.0f);
    set_clock(last_start + after);
    update_sound_set(other, vec(0.5f, 0, 0));
    EXPECT_EQ(sound_layer_state().frame_count, after ? 1u : 0u);
    sound_layer_state().frame_count = 0;
    release_resource(other);
  }
  for (uint32_t h : sets) release_resource(h);
}

// Releasing a heard area sound takes it out of the heard list, the ones after it moving up and the
// freed last place zeroed, and puts it on the released list (the listener's record mirrors the
// count); releasing a sound not heard, or no sound (0), leaves both lists as they are.
TEST_F(SoundListener, ReleasingAHeardAreaSoundTakesItOutOfTheHeardListOnly) {
  std::vector<uint32_t> sets;
  for (int i = 0; i < 3; ++i) {
    sets.push_back(area(100.0f));
    set_clock(200u * static_cast<uint32_t>(i));
    update_sound_set(sets.back(), vec(static_cast<float>(10 * i), 0, 0));
    update_3d_sound();
  }
  ASSERT_EQ(l().active_count, 3);
  const std::vector<uint32_t> heard(l().active, l().active + 3);
  const uint32_t unheard = area(100.0f);
  for (const uint32_t h : {0u, unheard}) {
    SCOPED_TRACE(h);
    release_area_sound(h);
    EXPECT_EQ(l().active_count, 3);
    EXPECT_EQ(std::vector<uint32_t>(l().active, l().active + 3), heard);
    EXPECT_EQ(sound_layer_state().released_count, 0);
  }
  release_area_sound(heard[1]);
  ASSERT_EQ(l().active_count, 2);
  EXPECT_EQ(l().active[0], heard[0]);
  EXPECT_EQ(l().active[1], heard[2]);
  EXPECT_EQ(l().active[2], 0u);
  ASSERT_EQ(sound_layer_state().released_count, 1);
  EXPECT_EQ(sound_layer_state().released[0], heard[1]);
  EXPECT_EQ(l().released_count, 1);
  release_area_sound(heard[1]);  // no longer heard
  EXPECT_EQ(l().active_count, 2);
  EXPECT_EQ(sound_layer_state().released_count, 1);
  for (uint32_t h : sets) release_resource(h);
  release_resource(unheard);
}

// The set-up reset empties the released list, the layer's and the record's mirror alike.
TEST_F(SoundListener, TheSetUpResetEmptiesTheReleasedList) {
  uint32_t a = 0, b = 0;
  ASSERT_NO_FATAL_FAILURE(two_heard(a, b));
  release_area_sound(b);
  ASSERT_EQ(sound_layer_state().released_count, 1);
  ASSERT_EQ(l().released_count, 1);
  reset_listener_views_b();
  EXPECT_EQ(sound_layer_state().released_count, 0);
  EXPECT_EQ(l().released_count, 0);
  release_resource(a);
  release_resource(b);
}

// Small area sounds gathered in each of the four quarters around the origin (enough to split the
// sound tree): a listener inside one group hears that group's sounds, whichever quarter (and so
// whichever child of a node) holds them, and no other.
TEST_F(SoundListener, AListenerHearsTheSoundsOfWhicheverQuarterItStandsIn) {
  const float quarter[4][2] = {{-40, -40}, {40, -40}, {-40, 40}, {40, 40}};
  std::vector<uint32_t> sets[4];
  uint32_t clock = 0;
  for (int i = 0; i < 8; ++i)
    for (int q = 0; q < 4; ++q) {
      sets[q].push_back(area(4.0f));
      set_clock(clock += 200);
      update_sound_set(sets[q].back(), vec(quarter[q][0] + 0.1f * static_cast<float>(i), 0, quarter[q][1]));
      update_3d_sound();
    }
  const uint32_t m = crt_calloc(1, sizeof(Mat3));
  guest_write(m, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    set_listener_view(m, vec(quarter[q][0] + 0.35f, 0, quarter[q][1]), 0);
    set_clock(clock += 200);
    update_3d_sound();
    std::vector<uint32_t> heard(l().active, l().active + std::max(l().active_count, 0));
    std::sort(heard.begin(), heard.end());
    std::vector<uint32_t> want = sets[q];
    std::sort(want.begin(), want.end());
    EXPECT_EQ(heard, want);
  }
  crt_free(m);
  for (const auto& g : sets)
    for (uint32_t h : g) release_resource(h);
}

TEST_F(SoundListener, RegistrationsAreLimitedAndMerged) {
  set_clock(500);
  std::vector<uint32_t> sets;
  for (int i = 0; i < 9; ++i) {
    sets.push_back(make_set("bang"));
    set(sets.back()).far_distance = 10.0f;
  }
  // Two one-shots of one sound whose spheres overlap: only the first is registered.
  play_sound_set(sets[0], vec(0, 0, 0));
  play_sound_set(sets[1], vec(5, 0, 0));
  EXPECT_EQ(sound_layer_state().frame_count, 1u);
  EXPECT_EQ(set(sets[1]).start_ms, 0u);
  for (int i = 1; i < 8; ++i) play_sound_set(sets[i], vec(100.0f * i, 0, 0));
  EXPECT_EQ(sound_layer_state().frame_count, 8u);
  EXPECT_EQ(set(sets[0]).end_ms, 500u + guest_ref<SoundPayload>(sound_payload_of(set(sets[0]).part)).duration_ms + 100u);
  play_sound_set(sets[8], vec(5000, 0, 0));  // the ninth: not registered, payload untouched
  EXPECT_EQ(set(sets[8]).start_ms, 0u);
  EXPECT_EQ(set(sets[8]).position[0], 0.0f);
  update_3d_sound();
  EXPECT_EQ(sound_layer_state().frame_count, 0u);
  int started = 0;
  for (int i = 16; i < 64; ++i) started += voice(i).free == 0;
  EXPECT_EQ(started, 1);  // one sound resource: the 50 ms rule keeps the others out
  for (uint32_t h : sets) release_resource(h);
}

// A set whose sound is already in the sound tree where it is played is merged into it (not
// registered) when the tree's one started at the clock's millisecond or up to 99 ms after it;
// started earlier, 100 ms ahead, or another sound, it is registered.
TEST_F(SoundListener, ASoundAlreadyInTheTreeMergesOnlyWithinItsFirstHundredthOfASecond) {
  const uint32_t heard = area(100.0f);
  set_clock(5000);
  update_sound_set(heard, vec(40, 0, 0));
  update_3d_sound();  // now in the tree, started at 5000
  ASSERT_NE(set(heard).tree_entry, 0u);
  ASSERT_EQ(set(heard).start_ms, 5000u);
  const struct {
    uint32_t clock;
    const char* sound;
    bool registered;
  } cases[] = {
      {5000, "hum", false}, {4901, "hum", false}, {4900, "hum", true}, {5001, "hum", true}, {5000, "bang", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clock << " " << c.sound);
    const uint32_t other = make_set(c.sound);
    set(other).far_distance = 5.0f;  // its own sphere far from the first one's centre
    set_clock(c.clock);
    update_sound_set(other, vec(-40, 0, 0));  // inside the first one's sphere
    EXPECT_EQ(sound_layer_state().frame_count, c.registered ? 1u : 0u);
    EXPECT_EQ(set(other).start_ms, c.registered ? c.clock : 0u);
    sound_layer_state().frame_count = 0;
    release_resource(other);
  }
  release_resource(heard);
}

// In split screen a one-shot is placed in the axes of the nearer view (view 0 on a tie).
// Both resets put the listener back at the origin, facing along the axes, with one view.
TEST_F(SoundListener, ResetsReturnTheListenerToTheOrigin) {
  auto identity = [](const Mat3& m) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) return false;
    return true;
  };
  for (void (*reset)() : {&reset_listener_views, &reset_listener_views_b}) {
    const uint32_t at = crt_calloc(1, sizeof(Mat3) + sizeof(Vec3));
    const Mat3 turned{{{0, 2, 0}, {3, 0, 0}, {0, 0, 4}}};
    guest_write(at, turned);
    guest_write(at + sizeof(Mat3), Vec3{5, 6, 7});
    set_listener_view_count(2);
    set_listener_view(at, at + sizeof(Mat3), 0);
    set_listener_view(at, at + sizeof(Mat3), 1);
    set_listener_view_count(1);
    set_listener_view(at, at + sizeof(Mat3), 0);
    reset();
    EXPECT_EQ(l().view_count, 1);
    EXPECT_TRUE(identity(l().orientation));
    EXPECT_TRUE(identity(l().view_orientation[0]));
    EXPECT_TRUE(identity(l().view_orientation[1]));
    EXPECT_EQ(l().position.x, 0.0f);
    EXPECT_EQ(l().position.y, 0.0f);
    EXPECT_EQ(l().position.z, 0.0f);
    crt_free(at);
  }
}

// A mode's end empties the heard list with the voices: the area sounds still heard by the next
// update are new to it again, so each takes a voice and plays, the first of the old list as well.
TEST_F(SoundListener, AfterTheModeEndResetStillHeardAreaSoundsTakeVoicesAgain) {
  uint32_t a = 0, b = 0;
  ASSERT_NO_FATAL_FAILURE(two_heard(a, b));
  reset_listener_views();
  EXPECT_EQ(l().active_count, 0);
  update_sound_set(a, vec(3, 0, 0));
  update_sound_set(b, vec(-4, 1, 0));
  set_clock(20);
  update_3d_sound();
  ASSERT_EQ(l().active_count, 2);
  for (const uint32_t h : {a, b}) {
    ASSERT_NE(set(h).voice, 0u) << h;
    const SoundVoice& v = voice(static_cast<int>(set(h).voice & 0xFF));
    EXPECT_EQ(v.free, 0u) << h;
    EXPECT_NE(buffer_status(v.buffer) & DSOUND_STATUS_PLAYING, 0u) << h;
  }
  release_resource(a);
  release_resource(b);
}

// A mode's end (reset_listener_views) drops the positional sounds registered since the last
// update: the next update starts no voice for them. The set-up reset keeps them.
TEST_F(SoundListener, TheModeEndResetDropsThisFramesRegistrationsTheSetUpResetKeepsThem) {
  for (const bool mode_end : {true, false}) {
    SCOPED_TRACE(mode_end);
    set_clock(mode_end ? 700 : 900);
    const uint32_t shot = make_set("bang");
    set(shot).far_distance = 5.0f;
    play_sound_set(shot, vec(30, -4, 2));
    ASSERT_EQ(sound_layer_state().frame_count, 1u);
    if (mode_end) reset_listener_views();
    else reset_listener_views_b();
    EXPECT_EQ(sound_layer_state().frame_count, mode_end ? 0u : 1u);
    update_3d_sound();
    int started = 0;
    for (int i = 16; i < 64; ++i) started += voice(i).free == 0;
    EXPECT_EQ(started, mode_end ? 0 : 1);
    stop_all_voices();
    release_resource(shot);
  }
}

TEST_F(SoundListener, SplitScreenPlacesOneShotsInTheNearerView) {
  set_listener_view_count(2);
  const uint32_t m0 = crt_calloc(1, sizeof(Mat3)), m1 = crt_calloc(1, sizeof(Mat3));
  guest_write(m0, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  guest_write(m1, Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}});
  set_listener_view(m0, vec(0, 0, 0), 0);
  set_listener_view(m1, vec(100, 0, 0), 1);
  {  // a third view is no view: the record keeps every byte, and the log says why
    const ListenerState before = guest_read<ListenerState>(listener_state());
    LogCapture log;
    set_listener_view(m1, vec(-400, 7, 9), 2);
    const ListenerState after = guest_read<ListenerState>(listener_state());
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(log.count("view 2 outside 0..1"), 1u);
  }
  const uint32_t near1 = make_set("bang");
  set(near1).far_distance = 5.0f;
  play_sound_set(near1, vec(90, 3, 0));
  update_3d_sound();
  const SoundVoice& v = voice(set(near1).voice & 0xFF);
  // rel = view 1 - sound = (10, -3, 0); in view 1's columns: (rel.c0, rel.c1, rel.c2) = (3, 10, 0).
  EXPECT_EQ(last_voice_position(v.buffer), (std::vector<float>{3, 10, 0}));
  set_clock(200);
  const uint32_t tie = make_set("hum");
  set(tie).far_distance = 5.0f;
  play_sound_set(tie, vec(50, 0, 0));
  update_3d_sound();
  EXPECT_EQ(last_voice_position(voice(set(tie).voice & 0xFF).buffer), (std::vector<float>{-50, 0, 0}));
  release_resource(near1);
  release_resource(tie);
}

// The nearer view is found over all three axes: views apart only in height or only in depth.
TEST_F(SoundListener, SplitScreenFindsTheNearerViewOnEveryAxis) {
  set_listener_view_count(2);
  const uint32_t m0 = crt_calloc(1, sizeof(Mat3)), m1 = crt_calloc(1, sizeof(Mat3));
  guest_write(m0, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  guest_write(m1, Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}});
  struct Case {
    Vec3 view1, sound;
    std::vector<float> heard;  // in view 1's columns: (-rel.y, rel.x, rel.z)
  };
  const Case cases[] = {
      {{0, 100, 0}, {0, 60, 0}, {-40, 0, 0}},
      {{0, 0, 100}, {0, 0, 60}, {0, 0, 40}},
      {{0, 80, -90}, {4, 50, -50}, {-30, -4, -40}},
  };
  uint32_t clock = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound.y);
    set_listener_view(m0, vec(0, 0, 0), 0);
    set_listener_view(m1, vec(c.view1.x, c.view1.y, c.view1.z), 1);
    set_clock(clock += 200);
    const uint32_t h = make_set("bang");
    set(h).far_distance = 5.0f;
    play_sound_set(h, vec(c.sound.x, c.sound.y, c.sound.z));
    update_3d_sound();
    EXPECT_EQ(last_voice_position(voice(set(h).voice & 0xFF).buffer), c.heard);
    release_resource(h);
  }
}

// In split screen the area-sound query is made at the origin: an area sound near the origin that
// the one view far off did not hear is heard once there are two views, wherever they are.
TEST_F(SoundListener, InSplitScreenAreaSoundsAreHeardFromTheOrigin) {
  const uint32_t m = crt_calloc(1, sizeof(Mat3));
  guest_write(m, Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
  set_listener_view(m, vec(60, 0, 0), 0);
  // 2 from the origin inside a sphere of 2.5; a listener 1 off the origin along +z would be 3 away.
  const uint32_t a = area(2.5f);
  set_clock(10);
  update_sound_set(a, vec(0, 0, -2));
  update_3d_sound();
  ASSERT_NE(set(a).tree_entry, 0u);
  EXPECT_EQ(l().active_count, 0);
  set_listener_view_count(2);
  set_listener_view(m, vec(60, 0, 0), 0);
  set_listener_view(m, vec(-60, 0, 0), 1);
  update_3d_sound();
  EXPECT_EQ(l().position.x, 0.0f);
  EXPECT_EQ(l().position.y, 0.0f);
  EXPECT_EQ(l().position.z, 0.0f);
  ASSERT_EQ(l().active_count, 1);
  EXPECT_EQ(l().active[0], a);
  release_resource(a);
  crt_free(m);
}

// While the listener record's memory cannot be had, every listener routine logs it and stores
// nothing (guest memory at address 0 stays as it was), and an update hears nothing: no voice,
// no tree entry, this frame's registrations dropped. Once memory is there the record is made.
TEST_F(SoundListener, WithoutMemoryForItsRecordTheListenerStoresAndHearsNothing) {
  // The sound-set type's set-up made the record (its listener reset): the layer starts again
  // without one, as before that first use.
  crt_free(sound_layer_state().listener);
  sound_layer_state().listener = 0;
  set_clock(40);
  const uint32_t hum = area(100.0f), bang = make_set("bang");
  update_sound_set(hum, vec(0, 0, 0));
  play_sound_set(bang, vec(3, 0, 0));
  ASSERT_EQ(sound_layer_state().frame_count, 2u);
  const uint32_t view = crt_calloc(1, sizeof(Mat3) + sizeof(Vec3));
  guest_write(view, Mat3{{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}});
  guest_write(view + sizeof(Mat3), Vec3{9, 8, 7});
  std::vector<uint8_t> low(sizeof(ListenerState));
  for (size_t i = 0; i < low.size(); ++i) low[i] = static_cast<uint8_t>(0x5A + i);
  std::vector<uint8_t> kept(low.size());
  std::memcpy(kept.data(), g2h(0), kept.size());
  plant_bytes(0, low.data(), low.size());
  struct Call {
    const char* name;
    std::function<void()> run;
  };
  const Call calls[] = {
      {"view count", [] { EXPECT_EQ(set_listener_view_count(2), 2); }},
      {"view", [&] { set_listener_view(view, view + sizeof(Mat3), 1); }},
      {"release", [&] { release_area_sound(hum); }},
      {"reset", [] { reset_listener_views_b(); }},
      {"update", [] { update_3d_sound(); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    c.run();
    EXPECT_EQ(fail.failed(), 1u);
    EXPECT_EQ(log.count("listener_state: no memory for the listener record"), 1u);
    EXPECT_EQ(sound_layer_state().listener, 0u);
    EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
  }
  EXPECT_EQ(sound_layer_state().frame_count, 0u);
  EXPECT_EQ(set(hum).tree_entry, 0u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(voice(i).free, 1u) << "voice " << i;
  plant_bytes(0, kept.data(), kept.size());
  EXPECT_EQ(set_listener_view_count(2), 2);
  ASSERT_NE(sound_layer_state().listener, 0u);
  EXPECT_EQ(l().view_count, 2);
  crt_free(view);
  release_resource(hum);
  release_resource(bang);
}

// A sound-set type set up without room for its tree's bounds has no tree: nothing is written at
// guest address 0, and an area sound is never heard while the listener stands inside it.
TEST_F(SoundListener, WithoutRoomForTheTreesBoundsThereIsNoTreeAndNoAreaSoundIsHeard) {
  sound_set_module_shutdown();
  const uint32_t guard[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  uint32_t kept[4];
  std::memcpy(kept, g2h(0), sizeof kept);
  plant_bytes(0, guard, sizeof guard);
  {
    // The sound type's registration takes two frames first; the third holds the bounds.
    FailingGuestAllocation fail(3, FailingGuestAllocation::Kind::StackFrame);
    register_sound_set_type();
    EXPECT_EQ(fail.failed(), 1u);
  }
  EXPECT_EQ(guest_read<uint32_t>(SOUND_TREE_ADDR), 0u);
  EXPECT_EQ(std::memcmp(g2h(0), guard, sizeof guard), 0);
  const uint32_t hum = area(100.0f);
  update_sound_set(hum, vec(0, 0, 0));
  update_3d_sound();
  EXPECT_EQ(l().active_count, 0);
  EXPECT_EQ(set(hum).tree_entry, 0u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(voice(i).free, 1u) << "voice " << i;
  release_resource(hum);
  plant_bytes(0, kept, sizeof kept);
}

}  // namespace
