// Sound sets.
#include "game/resources/sound_set_type.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/sound_name_table.h"
#include "game/scene_objects/scene_objects.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/resource_type_extras.h"

namespace res_test {
namespace {

class SoundSets : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    install_resource_type_extras();
    register_sfb_type();
    register_sound_set_type();
    guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
    guest_write<uint32_t>(LEVEL_SFB_HANDLE_ADDR, 0);
    put_part("boom", 1, 500);   // positional
    put_part("click", 0, 120);  // plain
  }
  void TearDown() override {
    sound_set_module_shutdown();
    ResourceTest::TearDown();
  }
  // A sound part record: its flags, then a data block of `ms` milliseconds of data at 1,000
  // bytes a second.
  static void part_record(PackageWriter& w, const std::string& name, uint32_t flags, uint32_t ms) {
    const size_t r = w.begin_record(SOUND_PART_TYPE, name, 1);
    w.u32(flags);
    const size_t b = w.begin_block(P_BLOCK, 1);
    w.u16(0x69);
    w.u16(1);
    w.u32(48000);
    w.u32(1000);
    w.u16(36);
    w.u16(4);
    w.u16(2);
    w.u32(ms);
    w.zeros(ms);
    w.end_block(b);
    w.end_record(r);
  }
  void put_part(const std::string& name, uint32_t flags, uint32_t ms) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    part_record(w, name, flags, ms);
    w.trailer();
    put_package(P_FOLDER_SOUND_PART, name, "snd", w);
  }
  SoundSet& set(uint32_t h) { return guest_ref<SoundSet>(resource_payload(h)); }
  uint32_t vec(float x, float y, float z) {
    const uint32_t v = crt_calloc(3, 4);
    guest_write<float>(v, x);
    guest_write<float>(v + 4, y);
    guest_write<float>(v + 8, z);
    return v;
  }
};

TEST_F(SoundSets, RegistrationMakesTheTreeAndShutdownTakesItDown) {
  // The sound tree: five levels over the square of half size 16000, 256 entries.
  const uint32_t tree = guest_read<uint32_t>(SOUND_TREE_ADDR);
  ASSERT_NE(tree, 0u);
  const SceneQuadtree& t = guest_ref<SceneQuadtree>(tree);
  EXPECT_EQ(t.depth, 5u);
  EXPECT_EQ(t.capacity, 256u);
  EXPECT_EQ(guest_ref<QuadtreeNode>(t.nodes).bounds.radius, 16000.0f);
  // The sound part type registers first and the listener views start reset.
  const uint32_t part_type = resource_type_entry(SOUND_PART_TYPE);
  ASSERT_NE(part_type, 0u);
  EXPECT_STREQ(guest_ref<ResourceTypeEntry>(part_type).desc.tag, "snd");
  EXPECT_EQ(guest_ref<ListenerState>(listener_state()).view_count, 1);
  const ResourceTypeEntry& e = guest_ref<ResourceTypeEntry>(resource_type_entry(SOUND_SET_TYPE));
  EXPECT_EQ(e.capacity, 512);
  EXPECT_STREQ(e.desc.folder, P_FOLDER_SOUND_SET);
  EXPECT_EQ(e.desc.tag[0], 0);

  load_level_sfb(text("town"));  // no table of that name: an empty one named after the level
  const uint32_t table = guest_read<uint32_t>(LEVEL_SFB_HANDLE_ADDR);
  ASSERT_NE(table, 0u);
  const uint32_t blocks = guest_heap_stats().live_blocks;
  sound_set_module_shutdown();
  EXPECT_EQ(guest_read<uint32_t>(SOUND_TREE_ADDR), 0u);
  EXPECT_EQ(guest_read<uint32_t>(LEVEL_SFB_HANDLE_ADDR), 0u);
  EXPECT_LE(guest_heap_stats().live_blocks + 3, blocks);  // the tree's header, nodes and entries freed
  EXPECT_EQ(live(SFB_TYPE), 0);
}

TEST_F(SoundSets, MadeSetsTakeThePartsPositionalBitAndRangesOnlyApplyToPositionalSets) {
  load_level_sfb(text("town_lvl2"));
  const uint32_t table = guest_read<uint32_t>(LEVEL_SFB_HANDLE_ADDR);
  EXPECT_EQ(name_of(table), "town_lvl2");  // made empty, named by the uncut name

  const uint32_t boom = make_sound_set(text("boom"));
  ASSERT_NE(boom, 0u);
  EXPECT_EQ(set(boom).flags & SOUND_SET_POSITIONAL, 1u);
  EXPECT_EQ(set(boom).near_distance, 0.0f);
  EXPECT_EQ(set(boom).far_distance, 0.0f);
  EXPECT_EQ(refs(set(boom).part), 2);  // the set and the timed-update list
  EXPECT_EQ(static_cast<int32_t>(set(boom).bank_value),
            sfb_find_name(resource_payload(table), resource_name(set(boom).part)));
  EXPECT_GE(static_cast<int32_t>(set(boom).bank_value), 0);  // the part's name is in the level's table
  sound_set_set_range(boom, 400.0f, 2000.0f);
  EXPECT_EQ(set(boom).near_distance, 400.0f);
  EXPECT_EQ(set(boom).far_distance, 2000.0f);
  EXPECT_EQ(set(boom).falloff, 1.0f / 1600.0f);
  const uint32_t out = crt_calloc(2, 4);
  sound_set_get_range(boom, out, 0);  // a null pointer is skipped
  EXPECT_EQ(guest_read<float>(out), 400.0f);
  EXPECT_EQ(guest_read<float>(out + 4), 0.0f);

  const uint32_t click = make_sound_set(text("click"));
  EXPECT_EQ(set(click).flags & SOUND_SET_POSITIONAL, 0u);
  sound_set_set_range(click, 1.0f, 2.0f);
  sound_set_get_range(click, out, out + 4);
  sound_set_move(click, vec(1, 2, 3));
  // The positional stop leaves a plain set's timing alone.
  set(click).tracked = 1;
  set(click).start_ms = 7;
  set(click).end_ms = 9;
  sound_set_stop_positional(click);
  EXPECT_EQ(set(click).tracked, 1u);
  EXPECT_EQ(set(click).start_ms, 7u);
  EXPECT_EQ(set(click).end_ms, 9u);
  update_sound_set(click, vec(1, 2, 3));
  EXPECT_EQ(set(click).far_distance, 0.0f);
  EXPECT_EQ(set(click).position[0], 0.0f);
  EXPECT_EQ(guest_read<float>(out), 400.0f);
  EXPECT_EQ(sound_layer_log().count(guest_addr::sound_set_play_positional), 0u);

  const uint32_t missing = make_sound_set(text("nothing"));
  EXPECT_EQ(set(missing).part, 0u);
  EXPECT_EQ(set(missing).flags, 0u);
  EXPECT_EQ(set(missing).bank_value, 0u);
  EXPECT_EQ(sound_set_memory_size(boom, resource_payload(boom), 1), 72u + 36u);
  EXPECT_EQ(sound_set_memory_size(boom, resource_payload(boom), 0), 72u);  // the set alone
  for (uint32_t h : {boom, click, missing}) release_resource(h);
  EXPECT_EQ(live(SOUND_SET_TYPE), 0);
}

TEST_F(SoundSets, ListsHoldInstancesThatOwnTheirParts) {
  const uint32_t list = crt_calloc(1, sizeof(ResourceHandleList));
  for (int i = 0; i < 16; ++i) guest_write<uint32_t>(list + 4 * i, 0xDEAD);
  load_sound_set(list, 2, text("boom"), 300.0f, 1500.0f);
  const ResourceHandleList& l = guest_ref<ResourceHandleList>(list);
  EXPECT_EQ(l.count, 2);
  EXPECT_EQ(l.cursor, 0);
  for (int i = 2; i < 16; ++i) EXPECT_EQ(l.handles[i], 0u) << i;
  EXPECT_EQ(live(SOUND_SET_TYPE), 2);  // the template is gone
  ASSERT_NE(l.handles[0], l.handles[1]);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(set(l.handles[i]).far_distance, 1500.0f);
    EXPECT_EQ(set(l.handles[i]).falloff, 1.0f / 1200.0f);
  }
  const uint32_t part = set(l.handles[0]).part;
  EXPECT_EQ(set(l.handles[1]).part, part);
  EXPECT_EQ(refs(part), 3);  // two sets and the timed-update list
  release_resource(l.handles[0]);
  release_resource(l.handles[1]);
  EXPECT_EQ(refs(part), 1);

  LogCapture log;
  load_sound_set(list, 40, text("click"), 1, 2);  // beyond the list's 16 entries: clamped
  EXPECT_TRUE(log.contains("load_sound_set"));
  EXPECT_EQ(l.count, 16);
  for (int i = 0; i < 16; ++i) release_resource(l.handles[i]);
  EXPECT_EQ(live(SOUND_SET_TYPE), 0);
}

// Through the sound layer over a device: plain plays take a voice, positional ones register
// for the next 3-D update (one-shot or tracked), and the sound-off flag stops the plays it guards.
TEST_F(SoundSets, PlayAndStopRoutinesFollowTheSetKindAndTheSoundOffFlag) {
  sound_layer_reset();
  sound_layer_init();
  ASSERT_NE(sound_layer_state().device, 0u);
  const uint32_t plain = make_sound_set(text("click"));
  const uint32_t pos = make_sound_set(text("boom"));
  const uint32_t where = vec(5, 6, 7);
  enum Effect { NONE, PLAIN_VOICE, POS_VOICE, REGISTERED, TRACKED, STOPPED };
  struct Case {
    const char* what;
    void (*run)(uint32_t plain, uint32_t pos, uint32_t where);
    uint32_t off;
    Effect effect;
  } cases[] = {
      {"play plain", [](uint32_t p, uint32_t, uint32_t w) { play_sound_set(p, w); }, 0, PLAIN_VOICE},
      {"play plain, off", [](uint32_t p, uint32_t, uint32_t w) { play_sound_set(p, w); }, 1, NONE},
      {"play positional", [](uint32_t, uint32_t q, uint32_t w) { play_sound_set(q, w); }, 0, REGISTERED},
      {"play positional, off", [](uint32_t, uint32_t q, uint32_t w) { play_sound_set(q, w); }, 1, NONE},
      {"update, off", [](uint32_t, uint32_t q, uint32_t w) { update_sound_set(q, w); }, 1, TRACKED},
      {"plain on positional", [](uint32_t, uint32_t q, uint32_t) { sound_set_play_plain(q); }, 0, NONE},
      {"direct on positional", [](uint32_t, uint32_t q, uint32_t) { sound_set_play_direct(q); }, 0, POS_VOICE},
      {"direct, off", [](uint32_t p, uint32_t, uint32_t) { sound_set_play_direct(p); }, 1, NONE},
      {"loop, off", [](uint32_t p, uint32_t, uint32_t) { sound_set_play_loop(p); }, 1, PLAIN_VOICE},
      {"loop on positional", [](uint32_t, uint32_t q, uint32_t) { sound_set_play_loop(q); }, 0, NONE},
      {"stop plain", [](uint32_t p, uint32_t, uint32_t) { sound_set_stop_plain(p); }, 0, STOPPED},
      {"stop plain on positional", [](uint32_t, uint32_t q, uint32_t) { sound_set_stop_plain(q); }, 0, NONE},
  };
  uint32_t clock = 0;
  for (const Case& c : cases) {
    guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, c.off);
    guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, clock += 1000);
    sound_layer_state().frame_count = 0;
    const uint32_t plain_voice = set(plain).voice, pos_voice = set(pos).voice;
    const uint32_t plain_index = plain_voice & 0xFF;
    const uint32_t was_free = sound_layer_state().voices[plain_index].free;
    c.run(plain, pos, where);
    EXPECT_EQ(set(plain).voice != plain_voice, c.effect == PLAIN_VOICE) << c.what;
    EXPECT_EQ(set(pos).voice != pos_voice, c.effect == POS_VOICE) << c.what;
    EXPECT_EQ(sound_layer_state().frame_count, c.effect == REGISTERED || c.effect == TRACKED ? 1u : 0u) << c.what;
    if (c.effect == REGISTERED || c.effect == TRACKED) {
      EXPECT_EQ(set(pos).tracked, c.effect == TRACKED ? 1u : 0u) << c.what;
      EXPECT_EQ(set(pos).position[2], 7.0f) << c.what;
    }
    if (c.effect == PLAIN_VOICE) {
      EXPECT_EQ(sound_layer_state().voices[set(plain).voice & 0xFF].sound, set(plain).part) << c.what;
    }
    if (c.effect == STOPPED) { EXPECT_EQ(sound_layer_state().voices[plain_index].free, 1u) << c.what; }
    if (c.effect == NONE) { EXPECT_EQ(sound_layer_state().voices[plain_index].free, was_free) << c.what; }
  }
  sound_layer_shutdown();
  sound_layer_reset();
  release_resource(plain);
  release_resource(pos);
}

// A handle of another type names no set: the play routines start nothing and write nothing, even
// where guest address 0 holds what reads as a set with a playable part.
TEST_F(SoundSets, PlayRoutinesIgnoreHandlesOfOtherTypes) {
  sound_layer_reset();
  sound_layer_init();
  const uint32_t plain = make_sound_set(text("click"));
  const uint32_t foreign = (plain & 0xFFFFu) | ((SOUND_SET_TYPE + 1) << 16);
  const uint32_t part_at = offsetof(SoundSet, part), voice_at = offsetof(SoundSet, voice);
  const uint32_t saved_part = guest_read<uint32_t>(part_at), saved_voice = guest_read<uint32_t>(voice_at);
  plant<uint32_t>(part_at, set(plain).part);
  const auto free_voices = [] {
    uint32_t n = 0;
    for (const SoundVoice& v : sound_layer_state().voices) n += v.free;
    return n;
  };
  const uint32_t flags_at = offsetof(SoundSet, flags), near_at = offsetof(SoundSet, near_distance),
                 far_at = offsetof(SoundSet, far_distance);
  const uint32_t saved_flags = guest_read<uint32_t>(flags_at), saved_near = guest_read<uint32_t>(near_at),
                 saved_far = guest_read<uint32_t>(far_at);
  plant<uint32_t>(flags_at, 0);  // a plain set there: the plain play would take it
  for (void (*play)(uint32_t) : {&sound_set_play_plain, &sound_set_play_direct, &sound_set_play_loop}) {
    plant<uint32_t>(voice_at, 0x5A5Au);
    const uint32_t free_before = free_voices();
    play(foreign);
    EXPECT_EQ(guest_read<uint32_t>(voice_at), 0x5A5Au);
    EXPECT_EQ(free_voices(), free_before);
  }
  // Nor does the range of such a handle come from a positional set at guest 0.
  plant<uint32_t>(flags_at, SOUND_SET_POSITIONAL);
  plant<float>(near_at, 7.0f);
  plant<float>(far_at, 9.0f);
  const uint32_t out = crt_calloc(2, 4);
  sound_set_get_range(foreign, out, out + 4);
  EXPECT_EQ(guest_read<float>(out), 0.0f);
  EXPECT_EQ(guest_read<float>(out + 4), 0.0f);
  crt_free(out);
  // Nor is a positional set at guest 0 played, moved or stopped.
  {
    const uint32_t at = vec(5, 6, 7);
    std::vector<uint8_t> low(g2h(0), g2h(0) + sizeof(SoundSet));
    const size_t calls = sound_layer_log().count(guest_addr::sound_set_play_positional);
    update_sound_set(foreign, at);
    play_sound_set(foreign, at);
    sound_set_move(foreign, at);
    sound_set_stop_positional(foreign);
    EXPECT_EQ(sound_layer_log().count(guest_addr::sound_set_play_positional), calls);
    EXPECT_EQ(std::vector<uint8_t>(g2h(0), g2h(0) + sizeof(SoundSet)), low);
  }
  // Nor is a part given to a set at guest 0: the part keeps its references, the low page its words.
  const uint32_t boom = make_sound_set(text("boom"));
  const uint32_t part = set(boom).part;
  const int32_t part_refs = refs(part);
  std::vector<uint8_t> low(g2h(0), g2h(0) + sizeof(SoundSet));
  sound_set_add_part(foreign, part);
  EXPECT_EQ(refs(part), part_refs);
  EXPECT_EQ(std::vector<uint8_t>(g2h(0), g2h(0) + sizeof(SoundSet)), low);
  release_resource(boom);
  plant<uint32_t>(flags_at, saved_flags);
  plant<uint32_t>(near_at, saved_near);
  plant<uint32_t>(far_at, saved_far);
  plant<uint32_t>(part_at, saved_part);
  plant<uint32_t>(voice_at, saved_voice);
  sound_layer_shutdown();
  sound_layer_reset();
  release_resource(plain);
}

// A set's entry in the sound tree: taken out when the set's time is over, moved with the set (the
// far distance its radius) and taken out when the set stops.
TEST_F(SoundSets, TreeEntriesMoveStopAndExpire) {
  const uint32_t h = make_sound_set(text("boom"));
  const uint32_t payload = resource_payload(h);
  SoundSet& s = set(h);
  const uint32_t tree = guest_read<uint32_t>(SOUND_TREE_ADDR);
  // Entries the tree takes back go to the head of its free list; one held there is in no node.
  const auto in_tree = [&](uint32_t entry) {
    const QuadtreeNode& root = guest_ref<QuadtreeNode>(guest_ref<SceneQuadtree>(tree).nodes);
    return entry != guest_ref<SceneQuadtree>(tree).free_head && root.count > 0;
  };
  struct Case {
    uint32_t flags, end_ms;
    bool entry;
    uint32_t now, keep;
    bool removed;
  } cases[] = {
      {0, 0, true, 10, 0, false},       // plain set: dropped
      {1, 1000, true, 1000, 1, false},  // not over yet
      {1, 0xFFFFFFFF, true, 5000, 1, false},
      {1, 1000, false, 5000, 1, false},  // no tree entry: kept until its owner lets go
      {1, 1000, true, 1001, 0, true},
  };
  for (const Case& c : cases) {
    s.flags = c.flags;
    s.end_ms = c.end_ms;
    s.tree_entry = c.entry ? quadtree_insert(tree, Vec3{0, 0, 0}, 10.0f, payload) : 0;
    const uint32_t entry = s.tree_entry;
    EXPECT_EQ(sound_set_timed_update(h, payload, c.now), c.keep);
    if (c.entry) {
      EXPECT_EQ(in_tree(entry), !c.removed);
      if (!c.removed) quadtree_remove(tree, entry);
    }
    if (c.removed) {
      EXPECT_EQ(s.tree_entry, 0u);
    }
  }
  s.flags = 1;
  s.tree_entry = quadtree_insert(tree, Vec3{0, 0, 0}, 10.0f, payload);
  const uint32_t entry = s.tree_entry;
  s.start_ms = 5;
  s.end_ms = 9;
  s.tracked = 1;
  sound_set_set_range(h, 10.0f, 20.0f);
  sound_set_move(h, vec(1, 2, 3));
  const QuadtreeEntry& e = guest_ref<QuadtreeEntry>(entry);
  EXPECT_EQ(e.sphere.x, 1.0f);
  EXPECT_EQ(e.sphere.z, 3.0f);
  EXPECT_EQ(e.sphere.radius, 20.0f);
  EXPECT_EQ(s.position[2], 3.0f);
  sound_set_stop_positional(h);
  EXPECT_FALSE(in_tree(entry));
  EXPECT_EQ(s.tree_entry, 0u);
  EXPECT_EQ(s.tracked + s.start_ms + s.end_ms, 0u);
  release_resource(h);
}

TEST_F(SoundSets, RecordsLoadPlainAndPositionalSetsAndShortOnesFail) {
  struct Case {
    const char* name;
    uint32_t flags;
    size_t words;  // of position, near, far, falloff
    bool loads;
  } cases[] = {{"plain", 0, 0, true}, {"placed", 1, 6, true}, {"cut", 1, 4, false}};
  for (const Case& c : cases) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(SOUND_SET_TYPE, c.name, 0);
    part_record(w, std::string(c.name) + "_part", 0, 50);
    w.u32(c.flags);
    const float values[6] = {1, 2, 3, 100, 900, 0.125f};
    for (size_t i = 0; i < c.words; ++i) w.f32(values[i]);
    w.end_record(r);
    w.trailer();
    put_package(P_FOLDER_SOUND_SET, c.name, "", w);
    LogCapture log;
    const uint32_t h = find_or_load_resource(SOUND_SET_TYPE, text(c.name));
    EXPECT_EQ(h != 0, c.loads) << c.name;
    if (h == 0) {
      EXPECT_TRUE(log.contains("sound set position")) << c.name;
      continue;
    }
    EXPECT_EQ(set(h).flags, c.flags) << c.name;  // the record's flags replace the part's bit
    EXPECT_NE(set(h).part, 0u);
    if (c.flags) {
      EXPECT_EQ(set(h).position[1], 2.0f);
      EXPECT_EQ(set(h).far_distance, 900.0f);
      EXPECT_EQ(set(h).falloff, 0.125f);  // taken as stored
    }
    release_resource(h);
  }
  EXPECT_EQ(live(SOUND_SET_TYPE), 0);
}

// A record naming a live sound set gives that set, read no further (no routine re-reads it): it
// keeps its part and its flags, and the record's own data is passed over.
TEST_F(SoundSets, ARecordNamingALiveSetGivesItUnchanged) {
  const auto put_set = [&](const std::string& file, const std::string& part, uint32_t flags) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(SOUND_SET_TYPE, "plain", 0);
    part_record(w, part, 0, 50);
    w.u32(flags);
    w.end_record(r);
    w.trailer();
    put_package(P_FOLDER_SOUND_SET, file, "", w);
  };
  put_set("plain", "first_part", 0);
  put_set("again", "second_part", 0x40);
  const uint32_t h = find_or_load_resource(SOUND_SET_TYPE, text("plain"));
  ASSERT_NE(h, 0u);
  const uint32_t part = set(h).part;
  LogCapture log;
  EXPECT_EQ(find_or_load_resource(SOUND_SET_TYPE, text("again")), h);
  EXPECT_FALSE(log.contains("[ICALL]"));  // the type has no re-read routine to call
  EXPECT_EQ(refs(h), 2);
  EXPECT_EQ(set(h).part, part);
  EXPECT_EQ(set(h).flags, 0u);
  EXPECT_EQ(name_of(part), "first_part");
  release_resource(h);
  release_resource(h);
  EXPECT_EQ(live(SOUND_SET_TYPE), 0);
}

TEST_F(SoundSets, LevelTablesAreFoundByTheNameBeforeTheMarker) {
  put_two_name_sfb("harbour");
  load_level_sfb(text("harbour_lvl_night"));
  const uint32_t table = guest_read<uint32_t>(LEVEL_SFB_HANDLE_ADDR);
  ASSERT_NE(table, 0u);
  EXPECT_EQ(name_of(table), "harbour");
  load_level_sfb(text(""));  // an empty name only lets go of the old table
  EXPECT_EQ(guest_read<uint32_t>(LEVEL_SFB_HANDLE_ADDR), 0u);
  EXPECT_EQ(live(SFB_TYPE), 0);
}

}  // namespace
}  // namespace res_test
