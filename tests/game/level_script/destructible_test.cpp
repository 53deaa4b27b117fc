// The destructible object (group 5, slot 1): loaded from level data with its two models and two
// effects, it takes damage until its hit points reach the floor, plays its first effect for the
// first phase, then shows the destroyed model with the second effect, which stops after the
// second phase; objects of one effect name share two instances of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_records.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/system_services.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_state.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/resource_type_extras.h"

namespace {

struct Destructible {
  Vec3 position{};
  float hit_points = 50;
  int32_t group_version = 1;
  uint32_t record_word = 0x5151;
  uint32_t first_ms = 500, second_ms = 2000;
  std::string intact = "crate", destroyed = "wreck", first = "flash", second = "smoke";
};

level::Entry destructible(const Destructible& d) {
  return [d](LevelStreamWriter& w) {
    const size_t r = w.begin_object(GROUP5, G5_DESTRUCTIBLE_CLASS, d.group_version, 0);
    w.floats({d.position.x, d.position.y, d.position.z, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    w.f32(d.hit_points);
    w.u32(0x77);  // second value
    if (d.group_version >= 1) w.u32(d.record_word);
    w.u32(d.first_ms);
    w.u32(d.second_ms);
    for (const std::string* name : {&d.intact, &d.destroyed, &d.first, &d.second}) {
      char field[DESTRUCTIBLE_NAME_BYTES] = {};
      name->copy(field, sizeof field);
      w.bytes(field, sizeof field);
    }
    w.end_object(r);
  };
}

// The loop's clock: each read is one update step later.
uint64_t g_reads = 0;
uint64_t stepping_counter() { return g_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ)); }
std::function<bool()> g_after_step;
void d_update() {
  update_all_objects();
  if (g_after_step()) quit_requested() = 1;
}
void d_frame() {}
GUEST_ROUTINE_SYNTHETIC(d_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(d_frame, cdecl);

class DestructibleTest : public world_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    g_reads = 0;
    for (const char* m : {"crate", "wreck"}) put_model(m);
    for (const char* e : {"flash", "smoke"}) put_effect(e);
  }
  // A vxo list holding one placed part.
  void put_model(const std::string& name) {
    LevelStreamWriter w;
    w.header(res_test::P_SIGNATURE);
    const size_t r = w.begin_record(VXO_TYPE, name, 2);
    w.zeros(260);
    w.u32(1);
    world_test::write_part_record(w, name);
    w.u32(0);
    w.end_record(r);
    w.trailer();
    res_test::put_file(res_test::package_path(res_test::P_FOLDER_VXO, name, "vxo"), w.data());
  }
  void put_effect(const std::string& name) {
    LevelStreamWriter w;
    w.header(res_test::P_SIGNATURE);
    world_test::write_effect_record(w, name, 16);
    w.trailer();
    res_test::put_file(res_test::package_path("", name, EFFECT_TAG), w.data());
  }
  DestructibleObject& d(uint32_t h) { return at<DestructibleObject>(h); }
  InstanceHeader& header(uint32_t h) { return guest_ref<InstanceHeader>(body(h) - INSTANCE_HEADER_SIZE); }
  void damage(uint32_t h, float amount) {
    DamagePayload p{};
    p.amount = amount;
    guest_write(scratch_, p);
    send_message(MSG_DAMAGE, 0, h, scratch_, sizeof p);
  }
  static SceneInstance& scene_head(uint32_t instance) {
    return guest_ref<SceneInstance>(scene_instance_resolve(instance));
  }
  static uint32_t flags(uint32_t instance) { return scene_instance_get_flags(instance); }
  static bool effect_stopped(uint32_t instance) {
    return (guest_ref<EffectInstance>(effect_of(instance)).flags & EFFECT_STOPPED) != 0;
  }
  static DestructibleEffectEntry& entry(uint32_t i) {
    return guest_ref<DestructibleEffectEntry>(level_script_state().destructible_effects +
                                              i * sizeof(DestructibleEffectEntry));
  }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      game_clock_ms() += 33;
      update_all_objects();
    }
  }
};

TEST_F(DestructibleTest, ALevelObjectIsDestroyedInTwoTimedPhasesThroughTheFrameLoop) {
  const uint32_t h = load_object(destructible({.position = {4, 0, 6}}));
  ASSERT_NE(body(h), 0u);
  EXPECT_EQ(d(h).head.record_word, 0x5151u);
  EXPECT_EQ(d(h).head.second_value, 0x77u);
  EXPECT_EQ(d(h).first_phase_ms, 500u);
  const uint32_t intact = d(h).intact_model, wreck = d(h).destroyed_model;
  ASSERT_NE(intact, 0u);
  ASSERT_NE(wreck, 0u);
  EXPECT_EQ(flags(intact) & 0x14, 0u);
  EXPECT_EQ(flags(wreck) & 0x14, 0x14u);
  EXPECT_EQ(scene_instance_get_user_word(intact), h);
  EXPECT_EQ(scene_head(intact).position.z, 6.0f);
  EXPECT_EQ(is_object_alive(h), 1u);

  damage(h, 30);
  EXPECT_EQ(d(h).head.hit_points, 20.0f);
  EXPECT_EQ(header(h).state, DEFAULT_STATE);
  damage(h, 20);  // exactly to the floor: destroyed
  EXPECT_EQ(is_object_alive(h), 0u);
  damage(h, 5);  // at the floor: ignored
  EXPECT_EQ(d(h).head.hit_points, 0.0f);

  struct Seen {
    int16_t state;
    uint32_t first, second, intact_flags, wreck_flags;
  };
  std::vector<Seen> seen;
  g_after_step = [&] {
    seen.push_back({header(h).state, d(h).first_effect, d(h).second_effect, flags(intact) & 0x14, flags(wreck) & 0x14});
    return seen.size() == 90;
  };
  frame_loop_reset();
  performance_counter_stand_in_for_tests(&stepping_counter);
  init_system_services();
  run_frame_loop(d_update_routine_word(), d_frame_routine_word(), d_frame_routine_word());
  performance_counter_stand_in_for_tests(nullptr);
  ASSERT_EQ(seen.size(), 90u);
  // State 0 from the first step, the flash playing for 500 ms (16 steps); then state 1 with the
  // wreck shown and the smoke playing for 2000 ms, stopped at the end.
  EXPECT_EQ(seen[0].state, 0);
  ASSERT_NE(seen[0].first, 0u);
  EXPECT_EQ(seen[0].intact_flags, 0u);
  int first_steps = 0, second_steps = 0;
  for (const Seen& s : seen) {
    first_steps += s.state == 0;
    second_steps += s.state == 1 && s.second != 0;
  }
  EXPECT_GE(first_steps, 15);
  EXPECT_LE(first_steps, 17);
  EXPECT_GE(second_steps, 59);
  EXPECT_LE(second_steps, 62);
  const Seen& last = seen.back();
  EXPECT_EQ(last.state, 1);
  EXPECT_EQ(last.first, 0u);
  EXPECT_EQ(last.second, 0u);
  EXPECT_EQ(last.intact_flags, 0x14u);
  EXPECT_EQ(last.wreck_flags, 0u);
  EXPECT_TRUE(effect_stopped(seen[0].first));
}

TEST_F(DestructibleTest, ObjectsOfOneEffectNameShareTwoInstances) {
  std::vector<uint32_t> objects;
  for (int i = 0; i < 3; ++i) objects.push_back(load_object(destructible({.position = {float(i), 0, 0}})));
  ASSERT_NE(entry(0).first, 0u);  // flash
  ASSERT_NE(entry(0).second, 0u);
  EXPECT_NE(entry(0).first, entry(0).second);
  EXPECT_EQ(entry(0).uses, 3);
  EXPECT_EQ(entry(1).uses, 3);  // smoke
  EXPECT_EQ(entry(2).first, 0u);
  for (uint32_t h : objects) damage(h, 100);
  step();
  EXPECT_NE(d(objects[0]).first_effect, 0u);
  EXPECT_NE(d(objects[1]).first_effect, 0u);
  EXPECT_NE(d(objects[0]).first_effect, d(objects[1]).first_effect);
  EXPECT_EQ(d(objects[2]).first_effect, 0u);  // no stopped instance was left
  // The last holder's release frees the entry and its instances.
  const uint32_t kept = add_ref_resource(entry(0).first);
  const int32_t held = refs(kept);
  destroy_object(objects[0]);
  destroy_object(objects[1]);
  EXPECT_EQ(entry(0).uses, 1);
  EXPECT_EQ(refs(kept), held);
  destroy_object(objects[2]);
  EXPECT_EQ(entry(0).first, 0u);
  EXPECT_EQ(entry(0).second, 0u);
  EXPECT_EQ(entry(0).uses, 0);
  EXPECT_EQ(refs(kept), held - 1);
}

// Its destroy gives back both model instances and empties the four names, so the body the slot
// serves next carries none of them.
TEST_F(DestructibleTest, ItsDestroyGivesBackBothModelsAndEmptiesEveryName) {
  const uint32_t h = load_object(destructible({}));
  const uint32_t b = body(h);
  ASSERT_NE(b, 0u);
  const DestructibleObject& o = guest_ref<DestructibleObject>(b);
  ASSERT_STREQ(o.intact_model_name, "crate");
  ASSERT_STREQ(o.destroyed_model_name, "wreck");
  ASSERT_STREQ(o.first_effect_name, "flash");
  ASSERT_STREQ(o.second_effect_name, "smoke");
  ASSERT_NE(o.intact_model, 0u);
  destroy_object(h);
  step();
  EXPECT_EQ(o.intact_model, 0u);
  EXPECT_EQ(o.destroyed_model, 0u);
  for (const char* name : {o.intact_model_name, o.destroyed_model_name, o.first_effect_name, o.second_effect_name})
    EXPECT_EQ(name[0], 0) << name;
}

TEST_F(DestructibleTest, AnOldRecordHasNoRecordWordAndPlacementAndCloneCarryTheObjectOver) {
  const uint32_t h = load_object(destructible({.group_version = 0, .first_ms = 700, .second_ms = 900}));
  ASSERT_NE(body(h), 0u);
  EXPECT_EQ(d(h).head.record_word, 0u);
  EXPECT_EQ(d(h).first_phase_ms, 700u);
  EXPECT_EQ(d(h).second_phase_ms, 900u);
  EXPECT_STREQ(d(h).second_effect_name, "smoke");
  // A placement record: orientation first, then position; both models follow, not the effects.
  EntityPlacement p{{0, 0, 1, 0, 1, 0, -1, 0, 0}, {7, 8, 9}};
  guest_write(scratch_, p);
  send_message(MSG_SET_PLACEMENT, 0, h, scratch_, sizeof p);
  EXPECT_EQ(d(h).head.position.y, 8.0f);
  EXPECT_EQ(d(h).head.orientation.m[2][0], -1.0f);
  EXPECT_EQ(scene_head(d(h).intact_model).position.x, 7.0f);
  EXPECT_EQ(scene_head(d(h).destroyed_model).position.z, 9.0f);
  damage(h, 12.5f);
  guest_write<uint32_t>(scratch_ + 4, 0);
  send_message(MSG_CLONE, 0, h, scratch_, 8);
  const uint32_t copy = guest_read<uint32_t>(scratch_ + 4);
  ASSERT_NE(body(copy), 0u);
  EXPECT_EQ(d(copy).head.hit_points, 37.5f);
  EXPECT_EQ(d(copy).head.position.x, 7.0f);
  EXPECT_STREQ(d(copy).intact_model_name, "crate");
  EXPECT_STREQ(d(copy).first_effect_name, "flash");
  EXPECT_EQ(d(copy).first_phase_ms, 700u);
  EXPECT_NE(d(copy).intact_model, 0u);
  EXPECT_NE(d(copy).intact_model, d(h).intact_model);
  EXPECT_EQ(scene_instance_get_user_word(d(copy).intact_model), copy);
  EXPECT_EQ(entry(0).uses, 2);
}

// A record cut short inside its placement (damaged level data) still makes its object: the read
// that runs past the end takes whatever the stream's buffer held, and the creation fields after it,
// which no read fills, are 0: no hit points, so the object is not alive, and no second value.
TEST_F(DestructibleTest, ARecordCutShortInItsPlacementLeavesTheUnreadFieldsZero) {
  LevelStreamWriter w;
  const size_t r = w.begin_object(GROUP5, G5_DESTRUCTIBLE_CLASS, 1, 0);
  w.floats({1, 2, 3});
  const size_t cut = w.data().size();
  w.floats({1, 0, 0, 0, 1, 0, 0, 0, 1});
  w.end_object(r);
  std::vector<uint8_t> bytes = w.data();
  bytes.resize(cut);
  const uint32_t h = world_test::load_object_bytes(bytes);
  ASSERT_NE(body(h), 0u);
  EXPECT_EQ(d(h).head.position.y, 2.0f);
  EXPECT_EQ(d(h).head.hit_points, 0.0f);
  EXPECT_EQ(d(h).head.second_value, 0u);
  EXPECT_EQ(group5_is_alive(h), 0u);
}

// An object made without a level record takes its creation record's placement and hit points and
// starts with its four names empty, no models and both phases of 1000 ms.
TEST_F(DestructibleTest, AnObjectMadeWithoutALevelRecordStartsWithoutNames) {
  const uint32_t record = crt_calloc(1, sizeof(Group5InitRecord));
  guest_write(record, Group5InitRecord{{3, 4, 5}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 40, 9});
  const uint32_t h = create_object(GROUP5, G5_DESTRUCTIBLE_CLASS, record, sizeof(Group5InitRecord));
  crt_free(record);
  ASSERT_NE(body(h), 0u);
  const DestructibleObject& o = d(h);
  EXPECT_EQ(o.head.position.y, 4.0f);
  EXPECT_EQ(o.head.hit_points, 40.0f);
  EXPECT_EQ(o.head.second_value, 9u);
  for (const char* name : {o.intact_model_name, o.destroyed_model_name, o.first_effect_name, o.second_effect_name})
    EXPECT_STREQ(name, "");
  EXPECT_EQ(o.intact_model, 0u);
  EXPECT_EQ(o.destroyed_model, 0u);
  EXPECT_EQ(o.first_phase_ms, DESTRUCTIBLE_PHASE_MS);
  EXPECT_EQ(o.second_phase_ms, DESTRUCTIBLE_PHASE_MS);
}

// The liveness answer is 1 or 0: 1 above the floor and for hit points that are not a number
// (they compare with nothing), 0 at or below the floor and for a handle that does not resolve.
TEST_F(DestructibleTest, TheLivenessAnswerIsOneAboveTheFloorOrForNotANumber) {
  const uint32_t h = load_object(destructible({}));
  ASSERT_NE(body(h), 0u);
  for (const auto& [hp, alive] : {std::pair{GROUP5_HIT_POINT_FLOOR + 0.5f, 1u},
                                  {GROUP5_HIT_POINT_FLOOR, 0u},
                                  {GROUP5_HIT_POINT_FLOOR - 3.0f, 0u},
                                  {std::numeric_limits<float>::quiet_NaN(), 1u}}) {
    SCOPED_TRACE(hp);
    d(h).head.hit_points = hp;
    EXPECT_EQ(group5_is_alive(h), alive);
  }
  destroy_object(h);
  EXPECT_EQ(group5_is_alive(h), 0u);
}

// Names that load nothing leave the object without models and take no effect entry; naming the
// effect it already has again takes no second use; a name no entry carries has no idle instance,
// and a message the class does not know is not answered.
TEST_F(DestructibleTest, NamesThatLoadNothingOrRepeatTakeNothing) {
  const uint32_t none = load_object(destructible({.intact = "no_model", .destroyed = "", .first = "no_effect", .second = ""}));
  ASSERT_NE(body(none), 0u);
  EXPECT_EQ(d(none).intact_model, 0u);
  EXPECT_EQ(d(none).destroyed_model, 0u);
  EXPECT_EQ(entry(0).first, 0u);
  EXPECT_EQ(entry(0).uses, 0);
  const uint32_t h = load_object(destructible({.second = ""}));
  ASSERT_NE(body(h), 0u);
  EXPECT_NE(entry(0).first, 0u);  // flash, its second instance not made for one holder
  EXPECT_EQ(entry(0).second, 0u);
  EXPECT_EQ(entry(0).uses, 1);
  EXPECT_EQ(entry(1).first, 0u);  // the empty second name took none
  char name[DESTRUCTIBLE_NAME_BYTES] = "FLASH";  // the same name, in other letters
  std::memcpy(g2h(scratch_), name, sizeof name);
  g5class1_set_first_effect(h, scratch_);
  EXPECT_EQ(entry(0).uses, 1);
  EXPECT_EQ(entry(0).second, 0u);
  EXPECT_STREQ(d(h).first_effect_name, "flash");
  std::memcpy(g2h(scratch_), "smoke", 6);
  EXPECT_EQ(g5class1_effect_idle_instance(scratch_), 0u);
  std::memcpy(g2h(scratch_), "flash", 6);
  EXPECT_EQ(g5class1_effect_idle_instance(scratch_), entry(0).first);  // made stopped
  EXPECT_EQ(send_message(MSG_SALVO_REQUEST, 0, h, scratch_, 4), 0u);
  const uint32_t desc = class_descriptor_of(GROUP5, G5_DESTRUCTIBLE_CLASS);
  ASSERT_NE(desc, 0u);
  EXPECT_EQ(guest_ref<ClassDescriptor>(desc).data_version, 0);
}

// A full effect table takes no further name: the name is not loaded, and nothing is written past
// the table's last entry; its entries keep their effects.
TEST_F(DestructibleTest, AFullEffectTableTakesNoFurtherName) {
  std::vector<uint32_t> names;
  for (uint32_t i = 0; i <= DESTRUCTIBLE_EFFECT_ENTRIES; ++i) {
    const std::string name = "fx" + std::to_string(i);
    put_effect(name);
    const uint32_t t = crt_calloc(1, 8);
    std::memcpy(g2h(t), name.c_str(), name.size() + 1);
    names.push_back(t);
  }
  for (uint32_t i = 0; i < DESTRUCTIBLE_EFFECT_ENTRIES; ++i) g5class1_effect_acquire(names[i]);
  for (uint32_t i = 0; i < DESTRUCTIBLE_EFFECT_ENTRIES; ++i) ASSERT_NE(entry(i).first, 0u) << i;
  // The words after the table, cleared for the check as a free entry would be.
  const uint32_t past = level_script_state().destructible_effects +
                        DESTRUCTIBLE_EFFECT_ENTRIES * static_cast<uint32_t>(sizeof(DestructibleEffectEntry));
  std::vector<uint8_t> after(g2h(past), g2h(past) + sizeof(DestructibleEffectEntry));
  std::memset(g2h(past), 0, after.size());
  const auto effects = [] { return guest_ref<ResourceTypeEntry>(resource_type_entry(EFFECT_TYPE)).live_count; };
  const int32_t before = effects();
  g5class1_effect_acquire(names.back());
  EXPECT_EQ(effects(), before);
  EXPECT_EQ(std::vector<uint8_t>(g2h(past), g2h(past) + after.size()), std::vector<uint8_t>(after.size(), 0));
  std::memcpy(g2h(past), after.data(), after.size());
  for (uint32_t i = 0; i < DESTRUCTIBLE_EFFECT_ENTRIES; ++i) EXPECT_EQ(entry(i).uses, 1) << i;
  for (uint32_t i = 0; i < DESTRUCTIBLE_EFFECT_ENTRIES; ++i) g5class1_effect_release(names[i]);
  EXPECT_EQ(entry(0).first, 0u);
  for (uint32_t t : names) crt_free(t);
}

// Without the class's effect table (before the class is loaded) the shared effects are left
// alone: nothing is taken, nothing is idle, and no memory is written in the table's stead.
TEST_F(DestructibleTest, WithoutTheEffectTableTheSharedEffectsAreLeftAlone) {
  uint32_t& table = level_script_state().destructible_effects;
  const uint32_t kept = table;
  table = 0;
  std::vector<uint8_t> low(256);
  std::memcpy(low.data(), g2h(0), low.size());
  std::memcpy(g2h(scratch_), "flash", 6);
  g5class1_effect_acquire(scratch_);
  EXPECT_EQ(g5class1_effect_idle_instance(scratch_), 0u);
  g5class1_effect_release(scratch_);
  EXPECT_EQ(std::memcmp(low.data(), g2h(0), low.size()), 0);
  table = kept;
  EXPECT_EQ(entry(0).first, 0u);
}

// A release counts down only the table's own entries: words after the last entry that look like
// an entry holding the same effect keep their use count.
TEST_F(DestructibleTest, AReleaseCountsDownNothingPastTheTable) {
  put_effect("spark");
  std::memcpy(g2h(scratch_), "spark", 6);
  g5class1_effect_acquire(scratch_);
  const uint32_t held = entry(0).first;
  ASSERT_NE(held, 0u);
  DestructibleEffectEntry& past = entry(DESTRUCTIBLE_EFFECT_ENTRIES);
  const DestructibleEffectEntry kept = past;
  past = {.first = 0, .second = held, .uses = 3};
  g5class1_effect_release(scratch_);
  EXPECT_EQ(past.uses, 3);
  EXPECT_EQ(entry(0).first, 0u);
  past = kept;
}

// A record whose object cannot be made (its class's pool full and not allowed to grow) loads
// as no object; once the pool may grow again the same record loads.
TEST_F(DestructibleTest, ARecordWhoseObjectCannotBeMadeLoadsNoObject) {
  const uint32_t descriptor = class_descriptor_of(GROUP5, G5_DESTRUCTIBLE_CLASS);
  ASSERT_NE(descriptor, 0u);
  ClassDescriptor& d = guest_ref<ClassDescriptor>(descriptor);
  ASSERT_EQ(d.used_slots, 0);
  ASSERT_EQ(d.capacity, 0);
  d.pool_limit = 0;
  EXPECT_EQ(load_object(destructible({})), 0u);
  guest_ref<ClassDescriptor>(descriptor).pool_limit = -1;
  EXPECT_NE(body(load_object(destructible({}))), 0u);
}

// A name that fills the field but its last byte is kept whole; a longer one loses what does not
// fit, the field ending in 0.
TEST_F(DestructibleTest, ANameKeepsAllButTheFieldsLastByte) {
  const uint32_t h = load_object(destructible({.second = ""}));
  ASSERT_NE(body(h), 0u);
  for (const size_t length : {DESTRUCTIBLE_NAME_BYTES - 1, DESTRUCTIBLE_NAME_BYTES}) {
    SCOPED_TRACE(length);
    std::vector<char> name(DESTRUCTIBLE_NAME_BYTES + 1, 0);
    for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>('a' + i % 26);
    std::memcpy(g2h(scratch_), name.data(), name.size());
    g5class1_set_second_effect(h, scratch_);
    EXPECT_EQ(std::strlen(d(h).second_effect_name), DESTRUCTIBLE_NAME_BYTES - 1);
    EXPECT_EQ(std::memcmp(d(h).second_effect_name, name.data(), DESTRUCTIBLE_NAME_BYTES - 1), 0);
  }
}

// A model name set again replaces the model: the instance made for the old name goes and the new
// name's instance takes its place, shown or hidden as its field asks; an empty name leaves none.
TEST_F(DestructibleTest, ASecondModelNameReplacesTheInstanceAndAnEmptyOneLeavesNone) {
  const uint32_t h = load_object(destructible({.position = {-3, 0, 5}}));
  ASSERT_NE(body(h), 0u);
  ASSERT_NE(d(h).intact_model, 0u);
  ASSERT_NE(d(h).destroyed_model, 0u);
  const auto name = [&](const char* text) {
    char field[DESTRUCTIBLE_NAME_BYTES] = {};
    std::strncpy(field, text, sizeof field - 1);
    std::memcpy(g2h(scratch_), field, sizeof field);
    return scratch_;
  };
  g5class1_set_intact_model(h, name("wreck"));
  EXPECT_STREQ(d(h).intact_model_name, "wreck");
  const uint32_t shown = d(h).intact_model;
  ASSERT_NE(shown, 0u);
  EXPECT_EQ(flags(shown), 0u);  // shown, and no other bit
  EXPECT_EQ(scene_instance_get_user_word(shown), h);
  EXPECT_EQ(scene_head(shown).position.x, -3.0f);
  EXPECT_EQ(scene_head(shown).position.z, 5.0f);
  g5class1_set_destroyed_model(h, name("crate"));
  const uint32_t hidden = d(h).destroyed_model;
  ASSERT_NE(hidden, 0u);
  EXPECT_EQ(flags(hidden), 0x14u);  // hidden, and no other bit
  // The same name in other letters changes nothing: the instance and its flags stay.
  instance_modify_flags(shown, 0x1, 0);
  g5class1_set_intact_model(h, name("WRECK"));
  EXPECT_EQ(d(h).intact_model, shown);
  EXPECT_EQ(flags(shown), 0x1u);
  EXPECT_STREQ(d(h).intact_model_name, "wreck");
  g5class1_set_intact_model(h, name(""));
  EXPECT_EQ(d(h).intact_model, 0u);
  g5class1_set_destroyed_model(h, name(""));
  EXPECT_EQ(d(h).destroyed_model, 0u);
}

}  // namespace
