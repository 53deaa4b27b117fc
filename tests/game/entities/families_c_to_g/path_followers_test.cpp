// The path followers: their class data by class, the two death forms (removed at the kill, or a
// thrown wreck that bursts), the side target lists' family test, the level record with its path
// holder and side, and, through the real frame loop, a follower walking its path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/behaviours/behaviour_records.h"
#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entities/families_c_to_g/entity_families_constants.h"
#include "game/entities/families_c_to_g/entity_families_state.h"
#include "game/entities/families_c_to_g/family_g.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/math/random.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/resource_types.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/game/behaviours/behaviour_fixture.h"
#include "tests/game/entity_motion/motion_class_block.h"
#include "tests/game/level_script/scripted_frames.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

using namespace behaviour_test;
using entity_test::g_spawned;

constexpr uint32_t SLOTS[] = {48, 37, 36, 33};
constexpr uint32_t POINT_LIST = 14;

class PathFollowers : public BehaviourTest {
 protected:
  void SetUp() override {
    BehaviourTest::SetUp();
    for (const uint32_t cls : {0u, 66u, 68u, 86u, 87u}) add_effect_class(cls);
    plant(TIMER_DAMAGE_FACTOR_ADDR, 0.25f);
    const uint32_t world = group_registry_storage(WORLD_GROUP);
    guest_ref<ClassRegistry>(world).slot_count = GROUP_REGISTRY_SHAPES[WORLD_GROUP].slot_count;
    guest_ref<ClassRegistry>(world).accepted_version = GROUP_REGISTRY_SHAPES[WORLD_GROUP].accepted_version;
    register_world_object_classes(world);
    install_class_registry(WORLD_GROUP, world);
    register_family_g(group_table_entry(ENTITY_GROUP));
    add_test_class(entity_test::TEST_CLASS, {});  // installs the registry
    for (const uint32_t slot : SLOTS) {
      const std::string name = "path" + std::to_string(slot);
      // The root, then the reference node one unit up.
      const uint32_t def = models_.definition(name, {{-1, model_test::translation(0, 0, 0)},
                                                     {0, model_test::translation(0, 1, 0)}});
      std::snprintf(guest_ref<PoseNode>(guest_ref<ModelDefinition>(resource_record(def)).pose_nodes + sizeof(PoseNode))
                        .pose_name,
                    sizeof(PoseNode::pose_name), "reference");
      death_[slot] = models_.clip(name + "_death", 31, 30.0f, {-1, -1}, {{{0, 0, 0, 1}, {0, 0, 0}}, {{0, 0, 0, 1}, {0, 1, 0}}});
    }
    g_spawned.clear();
  }
  FamilyGClassData& data(uint32_t slot) { return guest_ref<FamilyGClassData>(family_g_class_data(slot)); }
  FamilyGBody& follower(uint32_t h) { return guest_ref<FamilyGBody>(resolve_handle(h)); }
  InstanceHeader& header(uint32_t h) { return guest_ref<InstanceHeader>(resolve_handle(h) - INSTANCE_HEADER_SIZE); }
  uint32_t acquired(uint32_t group, uint32_t cls) {
    return static_cast<uint32_t>(guest_ref<ClassDescriptor>(class_descriptor_of(group, cls)).acquire_count);
  }
  std::vector<uint32_t> spawned_classes() {
    std::vector<uint32_t> out;
    for (const auto& s : g_spawned) out.push_back(s.cls);
    return out;
  }
  // One family-G record: the common part (side `common_side`), and from class version 2 the tail
  // (the path holder's entry and the side word, or the record cut before the side).
  struct Record {
    uint32_t slot = 48;
    int32_t class_version = 2;
    Vec3 at{};
    int32_t common_side = 1;
    level::Entry holder{};
    int32_t side = -1;
    bool cut_before_side = false;
  };
  level::Entry record(const Record& r) {
    return level::entity({.cls = r.slot, .position = r.at, .side = r.common_side, .class_version = r.class_version,
                          .tail = [r](LevelStreamWriter& w) {
                            if (r.class_version < 2) return;
                            level::write_entry(w, r.holder);
                            if (!r.cut_before_side) w.i32(r.side);
                          }});
  }
  std::vector<uint32_t> load(const std::vector<level::Entry>& entries) {
    LevelStreamWriter w;
    for (const auto& e : entries) level::write_entry(w, e);
    const uint32_t stream = make_memory_stream(w.bytes());
    std::vector<uint32_t> made;
    for (size_t i = 0; i < entries.size(); ++i) made.push_back(load_object_record(stream));
    free_memory_stream(stream);
    return made;
  }
  static level::Entry square_path(float width = 100) {
    return level::point_list({.name = "route"}, {.points = {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}},
                                                  .width = width});
  }
  uint32_t death_[64] = {};
};

// Registration and class load per class: the descriptor reads level records of class data
// version 2 with the family's reader; the damage table holds the class's four records on the
// reference node in falling order and one dying animation; only classes 48 and 36 take the path
// behaviour class. A second acquire changes nothing; after the last release the table's handle
// goes while its records stay, and the next load builds four records again, not eight.
TEST_F(PathFollowers, EachClassLoadsItsDamageTableAndTakesItsClasses) {
  struct Row {
    uint32_t slot;
    float first, last;
    int16_t first_cls, third_cls;
    bool path_class;
  };
  const Row rows[] = {{48, 0.3f, -0.1f, 66, 66, true},
                      {37, 0.25f, 0.0f, 68, 0, false},
                      {36, 0.3f, -0.1f, 66, 0, true},
                      {33, 0.3f, 0.0f, 68, 0, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slot);
    const ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(ENTITY_GROUP, r.slot));
    EXPECT_EQ(d.data_version, 2);
    EXPECT_EQ(d.stream_load, family_g_load_routine_word());
    EXPECT_EQ(d.body_size, sizeof(FamilyGBody));
    const uint32_t paths = acquired(10, 14), debris = acquired(4, 87);
    acquire_class(ENTITY_GROUP, r.slot);
    acquire_class(ENTITY_GROUP, r.slot);
    const DamageEffectList& t = data(r.slot).b.damage;
    ASSERT_EQ(t.entry_count, 4);
    const float thresholds[] = {r.first, r.first, r.last, r.last};
    const int16_t classes[] = {r.first_cls, 86, r.third_cls, 87};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(t.entries[i].threshold, thresholds[i]) << i;
      EXPECT_EQ(t.entries[i].effect_class, classes[i]) << i;
      EXPECT_EQ(t.entries[i].effect_count, 1);
      EXPECT_EQ(t.entries[i].node, 1);  // the reference node
    }
    EXPECT_EQ(data(r.slot).b.reference_node_index, 1);
    EXPECT_EQ(t.death_anim_count, 1);
    EXPECT_EQ(t.death_anims[0].animation, death_[r.slot]);
    EXPECT_EQ(acquired(4, 87), debris + 1);  // once for two acquires
    EXPECT_EQ(acquired(10, 14), paths + (r.path_class ? 1 : 0));
    release_class(ENTITY_GROUP, r.slot);
    release_class(ENTITY_GROUP, r.slot);
    EXPECT_EQ(data(r.slot).b.damage.death_anims[0].animation, 0u);
    EXPECT_EQ(data(r.slot).b.damage.entry_count, 4);
    EXPECT_EQ(data(r.slot).b.template_model, 0u);
    EXPECT_EQ(acquired(10, 14), paths);
    acquire_class(ENTITY_GROUP, r.slot);
    EXPECT_EQ(data(r.slot).b.damage.entry_count, 4);
    release_class(ENTITY_GROUP, r.slot);
  }
}

// Class 37 goes at the hit that takes it to 0 with its 0.25 and 0.0 records' effects. Class 48
// killed (the damage service's kill: below 0) but above -0.1 becomes a wreck without its -0.1 records: the throw pushes it up by the throw force
// with random sideways pushes and spins, further hits change nothing, and the burst one to three
// seconds later stops it, spawns class 0 on its model and deals the timer damage that ends it with
// its -0.1 records. A hit from 0.5 to -0.2 takes all four records and removes it at once.
TEST_F(PathFollowers, KillsRemoveTheFollowerOrLeaveAThrownWreckThatBursts) {
  const auto made = load({record({.slot = 37, .at = {0, 0, 0}}), record({.slot = 48, .at = {10, 0, 0}}),
                          record({.slot = 48, .at = {-10, 0, 0}})});
  for (const uint32_t h : made) ASSERT_NE(resolve_handle(h), 0u);
  tick();
  const uint32_t record0 = handle_record(made[0]);
  ASSERT_NE(guest_ref<InstanceHeader>(record0).tick, 0u);
  damage(made[0], 100.0f);
  EXPECT_EQ(resolve_handle(made[0]), 0u);
  EXPECT_EQ(guest_ref<InstanceHeader>(record0).tick, 0u);  // its destruction clears its tick
  EXPECT_EQ(spawned_classes(), (std::vector<uint32_t>{68, 86, 0, 87}));

  g_spawned.clear();
  const uint32_t w = made[1];
  damage(w, 100.5f);
  ASSERT_NE(resolve_handle(w), 0u);
  EXPECT_EQ(spawned_classes(), (std::vector<uint32_t>{66, 86}));
  tick();
  ASSERT_EQ(header(w).state, 2);
  const int32_t delay = header(w).timer_ms;
  EXPECT_GE(delay, 1000 - 33);
  EXPECT_LE(delay, 2999);
  // The throw as the third pipeline's first tick left it (the push decays from there on).
  const Vec3 spin = follower(w).head.angular_velocity;
  EXPECT_GE(spin.x, 25.0f - 1.0f);
  const float hp = follower(w).head.hit_points;
  damage(w, 500.0f);
  ASSERT_NE(resolve_handle(w), 0u);
  EXPECT_EQ(follower(w).head.hit_points, hp);
  EXPECT_EQ(header(w).state, 2);
  {  // the wreck leaves the messages it does not take to the default state: the model word
    GuestStackFrame f;
    const uint32_t word = f.alloc(4);
    guest_write<uint32_t>(word, 0);
    EXPECT_EQ(send_message(MSG_GET_INSTANCE, 0, w, word, 4), 1u);
    EXPECT_EQ(guest_read<uint32_t>(word), follower(w).head.model);
  }
  bool rose = false;
  g_spawned.clear();
  for (int i = 0; i < 120 && resolve_handle(w); ++i) {
    tick();
    if (resolve_handle(w) && follower(w).head.velocity.y > 0) rose = true;
  }
  EXPECT_TRUE(rose);
  EXPECT_EQ(resolve_handle(w), 0u);  // the timer damage took it to -0.1 and below
  ASSERT_FALSE(g_spawned.empty());
  EXPECT_EQ(g_spawned[0].cls, 0u);  // the burst, then the -0.1 records
  EXPECT_EQ(spawned_classes(), (std::vector<uint32_t>{0, 66, 87}));

  g_spawned.clear();
  damage(made[2], 50.0f);
  damage(made[2], 70.0f);
  EXPECT_EQ(resolve_handle(made[2]), 0u);
  EXPECT_EQ(spawned_classes(), (std::vector<uint32_t>{66, 86, 66, 87}));
}

// The burst at the wreck's timer stops it: a wreck whose hit points outlast the timer's damage is
// left still, neither moving nor turning.
TEST_F(PathFollowers, TheWrecksBurstStopsItsMotionAndSpin) {
  const uint32_t w = load({record({.slot = 48, .at = {6, 0, -4}})})[0];
  tick();
  damage(w, 100.5f);
  tick();
  ASSERT_EQ(header(w).state, 2);
  ASSERT_NE(follower(w).head.angular_velocity.x, 0.0f);
  follower(w).head.hit_points = 1000.0f;
  // A weak vertical brake, no drag and no turning: a vertical speed the burst left would outlast
  // the motion step that follows it in the same tick.
  motion_test::MotionValues v;
  v.vertical_brake = 1;
  v.drag_vertical = 0;
  v.yaw_drive = v.yaw_drive_air = v.roll_drive = 0;
  motion_test::write_motion_values(family_g_class_data(48) + offsetof(FamilyGClassBlock, block), v);
  g_spawned.clear();
  for (int i = 0; i < 120 && g_spawned.empty(); ++i) tick();
  ASSERT_FALSE(g_spawned.empty());
  EXPECT_EQ(g_spawned[0].cls, 0u);
  ASSERT_NE(resolve_handle(w), 0u);
  const EntityBase& e = follower(w).head;
  // The burst follows the wreck's model with no node, at its position and turned as the wreck,
  // with the value word 0 and no bounds.
  const CreationRecord& burst = g_spawned[0].record;
  EXPECT_EQ(burst.magnitude, 0.0f);
  EXPECT_EQ(burst.parent_model, e.model);
  EXPECT_EQ(burst.parent_node, -1);
  EXPECT_EQ(burst.position.x, e.position.x);
  EXPECT_EQ(burst.position.z, e.position.z);
  EXPECT_EQ(std::memcmp(&burst.orientation, &e.orientation, sizeof(Mat3)), 0);
  EXPECT_EQ(burst.box_min.x, FLT_MAX);
  EXPECT_EQ(burst.box_max.z, -FLT_MAX);
  EXPECT_EQ(e.angular_velocity.x, 0.0f);
  EXPECT_EQ(e.angular_velocity.y, 0.0f);
  EXPECT_EQ(e.angular_velocity.z, 0.0f);
  EXPECT_EQ(e.velocity.x, 0.0f);
  EXPECT_EQ(e.velocity.y, 0.0f);
  EXPECT_EQ(e.velocity.z, 0.0f);
}

// The wreck's five draws: pushes (r mod 100) less the centre on x and z and the throw force on y,
// turn rates (r mod 150) plus the base, r mod 100, r mod 100; the sixth draw sets the timer.
TEST_F(PathFollowers, TheThrowTakesItsDrawsInOrder) {
  const auto made = load({record({.slot = 36})});
  tick();
  damage(made[0], 100.5f);
  tick();
  ASSERT_EQ(header(made[0]).state, 2);
  random_reset();
  uint32_t r[6];
  for (uint32_t& d : r) d = random_int();
  random_reset();
  send_message(MSG_STATE_ENTER, 0, made[0], 0, 0);  // the wreck's entry again, read before any motion
  const FamilyGBody& b = follower(made[0]);
  EXPECT_EQ(b.head.push.x, static_cast<float>(r[0] % 100) - FAMILY_G_THROW_CENTRE);
  EXPECT_EQ(b.head.push.y, FAMILY_G_THROW_FORCE);
  EXPECT_EQ(b.head.push.z, static_cast<float>(r[1] % 100) - FAMILY_G_THROW_CENTRE);
  EXPECT_EQ(b.head.angular_velocity.x, static_cast<float>(r[2] % 150) + FAMILY_G_SPIN_BASE);
  EXPECT_EQ(b.head.angular_velocity.y, static_cast<float>(r[3] % 100));
  EXPECT_EQ(b.head.angular_velocity.z, static_cast<float>(r[4] % 100));
  EXPECT_EQ(header(made[0]).timer_ms, static_cast<int32_t>(1000 + r[5] % 2000));
}

TEST_F(PathFollowers, OnlyTheFourClassSlotsAreFamilyMembersWhateverTheGroup) {
  const auto handle = [](uint32_t group, uint32_t cls) { return group << 18 | cls << 11 | 5; };
  for (const uint32_t slot : SLOTS) {
    EXPECT_EQ(is_family_g_entity(handle(2, slot)), 1u) << slot;
    EXPECT_EQ(is_family_g_entity(handle(7, slot)), 1u) << slot;
  }
  for (const uint32_t slot : {34u, 49u, 32u, 0u}) EXPECT_EQ(is_family_g_entity(handle(2, slot)), 0u) << slot;
}

// The class data table has 128 slots: a slot past it has no data, whatever the state's next
// table holds.
TEST_F(PathFollowers, ASlotPastTheClassDataTableHasNoData) {
  uint32_t& next = entity_families_state().family_c_data[0];
  const uint32_t kept = next;
  next = 0x00123450;
  for (const uint32_t slot : {128u, 129u, 0xFFFFu}) EXPECT_EQ(family_g_class_data(slot), 0u) << slot;
  next = kept;
  EXPECT_NE(family_g_class_data(48), 0u);
}

// Class data version 2: a path holder made in the same stream serves two followers (the second
// refers back to it); each gets the path behaviour over the holder's block (arrival radius from
// its model height) and the turning behaviour, and the tail's side. Without a holder, or with
// its record cut before the side, no behaviours; the cut record keeps the common record's side. A
// holder that is not a path (an entity) gives none either.
// A link makes the sender the moving follower's player object and is answered with code 1.
TEST_F(PathFollowers, ALinkIsAnsweredWithCodeOne) {
  constexpr uint32_t LISTENER = 62;
  add_class(ENTITY_GROUP, LISTENER, 64);  // before any entity is made: the install empties the pools
  std::vector<uint32_t> codes;
  g_handler_behaviour = [&codes](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_LINK && data && m.length == 4) codes.push_back(guest_read<uint32_t>(data));
    return 1;
  };
  const uint32_t player = create(ENTITY_GROUP, LISTENER);
  const uint32_t w = load({record({.slot = 48, .at = {6, 0, -4}})})[0];
  tick();
  EXPECT_EQ(send_message(MSG_LINK, player, w, 0, 0), 1u);
  EXPECT_EQ(follower(w).head.player_object, player);
  EXPECT_EQ(codes, std::vector<uint32_t>{1});
  g_handler_behaviour = {};
}

// Version 1 has no tail: the side is the common record's, also on a pool slot whose last
// occupant stood on the other side.
TEST_F(PathFollowers, TheLevelRecordNamesThePathHolderAndTheSide) {
  float height = 3.0f;
  std::memcpy(&data(48).values[12], &height, 4);
  const auto made = load({record({.slot = 48, .holder = square_path(), .side = -1}),
                          // The stream's objects: the first follower, then the path.
                          record({.slot = 48, .common_side = 1, .holder = level::reference(1), .side = 1}),
                          record({.slot = 37, .holder = level::absent(), .side = 7}),
                          // A holder that is no path (the first follower) gives no path to walk.
                          record({.slot = 36, .holder = level::reference(0), .side = 1}),
                          // The stream's last record, cut before its side.
                          record({.slot = 33, .common_side = -1, .holder = level::absent(), .cut_before_side = true})});
  for (const uint32_t h : made) ASSERT_NE(resolve_handle(h), 0u);
  const uint32_t holder = follower(made[0]).path_holder;
  ASSERT_NE(resolve_handle(holder), 0u);
  EXPECT_EQ(handle_class(holder), POINT_LIST);
  EXPECT_EQ(follower(made[1]).path_holder, holder);
  const int32_t sides[] = {-1, 1, 7, 1, -1};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(follower(made[i]).head.side, sides[i]) << i;
    EXPECT_EQ(follower(made[i]).level_side, sides[i]) << i;
  }
  for (size_t i = 0; i < 2; ++i) {
    const uint32_t walk = follower(made[i]).head.behaviour_handles[0], turn = follower(made[i]).head.behaviour_handles[1];
    ASSERT_NE(resolve_handle(walk), 0u) << i;
    EXPECT_EQ(handle_class(walk), 14u);
    const Behaviour14Body& wb = guest_ref<Behaviour14Body>(resolve_handle(walk));
    EXPECT_EQ(wb.head.owner, made[i]);
    EXPECT_EQ(wb.head.report_to, 0u);  // the follower itself hears the reports
    EXPECT_EQ(wb.path, object_word_block(holder));
    EXPECT_FLOAT_EQ(wb.arrival_radius, 3.0f * FAMILY_G_PATH_HEIGHT_FACTOR);
    EXPECT_EQ(wb.steps_left, -1);  // no end point: the round has no end
    EXPECT_EQ(wb.direction, 1);
    ASSERT_NE(resolve_handle(turn), 0u) << i;
    EXPECT_EQ(handle_class(turn), 11u);
    const Behaviour11Body& tb = guest_ref<Behaviour11Body>(resolve_handle(turn));
    EXPECT_EQ(tb.head.owner, made[i]);
    EXPECT_EQ(tb.head.report_to, 0u);
    EXPECT_EQ(tb.face_flags, 17u);
  }
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(follower(made[i]).path_holder, i == 3 ? made[0] : 0u) << i;
    EXPECT_EQ(follower(made[i]).head.behaviour_handles[0], 0u);
    EXPECT_EQ(follower(made[i]).head.behaviour_handles[1], 0u);
  }

  // The pool slot of the side -1 follower taken again by a version-1 record of side 1.
  destroy_object(made[0]);
  tick();
  const auto old = load({record({.slot = 48, .class_version = 1, .common_side = 1})});
  ASSERT_NE(resolve_handle(old[0]), 0u);
  EXPECT_EQ(handle_index(old[0]), handle_index(made[0]));
  EXPECT_EQ(follower(old[0]).head.side, 1);
  EXPECT_EQ(follower(old[0]).level_side, 1);
  EXPECT_EQ(follower(old[0]).path_holder, 0u);
  EXPECT_EQ(follower(old[0]).head.behaviour_handles[0], 0u);
}

// A follower of a class whose data is missing (its class load found no room) has no class block:
// its height is 0, so the walk's arrival radius is 0, and nothing is read from low guest memory.
TEST_F(PathFollowers, AFollowerWithoutClassDataWalksWithAnArrivalRadiusOfZero) {
  uint32_t& slot_data = entity_families_state().family_g_data[48];
  const uint32_t kept = slot_data;
  slot_data = 0;
  fill_low_guest_page();
  const auto made = load({record({.slot = 48, .holder = square_path(), .side = 1})});
  slot_data = kept;
  ASSERT_NE(resolve_handle(made[0]), 0u);
  EXPECT_EQ(follower(made[0]).head.class_block, 0u);
  const uint32_t walk = follower(made[0]).head.behaviour_handles[0];
  ASSERT_NE(resolve_handle(walk), 0u);
  EXPECT_EQ(guest_ref<Behaviour14Body>(resolve_handle(walk)).arrival_radius, 0.0f);
}

// A follower loaded while the frame memory for its walk or its turn record is refused writes
// neither record at guest address 0: the low guest page is kept, whichever frame was refused.
TEST_F(PathFollowers, WithoutFrameMemoryForItsBehaviourRecordsAFollowerWritesNoLowMemory) {
  const level::Entry follower_record = record({.slot = 48, .holder = square_path(), .side = 1});
  fill_low_guest_page();
  uint32_t walking = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    const auto made = load({follower_record});
    if (nth == 0) walking = resolve_handle(follower(made[0]).head.behaviour_handles[1]);
  });
  EXPECT_NE(walking, 0u);  // with no frame refused it walks and turns
  EXPECT_TRUE(low_guest_page_kept());
}

// A record whose entity cannot be made (its class's pool full, and not to grow) loads as no
// object, and the stream's next record still loads.
TEST_F(PathFollowers, ARecordWithoutRoomForItsEntityLoadsAsNoObject) {
  ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(ENTITY_GROUP, 37));
  ASSERT_EQ(d.free_head, -1);
  const int32_t capacity = d.capacity;
  d.capacity = d.used_slots;
  d.pool_limit = d.used_slots;
  const auto made = load({record({.slot = 37, .holder = level::absent(), .side = 7}),
                          record({.slot = 48, .holder = level::absent(), .side = 5})});
  d.capacity = capacity;
  d.pool_limit = -1;
  EXPECT_EQ(made[0], 0u);
  ASSERT_NE(resolve_handle(made[1]), 0u);
  EXPECT_EQ(handle_class(made[1]), 48u);
  EXPECT_EQ(follower(made[1]).level_side, 5);
}

class PathFollowerLevel : public PathFollowers {
 protected:
  void SetUp() override {
    PathFollowers::SetUp();
    scripted_frames_start();
  }
  void TearDown() override {
    scripted_frames_stop();
    PathFollowers::TearDown();
  }
};

// A level stream from the level builder: a closed square path and a class-48 follower on it.
// Through the real frame loop the follower is moved by the third pipeline and walks the path's
// corners in order, keeping its side for the target lists.
TEST_F(PathFollowerLevel, AFollowerWalksItsPathThroughTheFrameLoop) {
  motion_test::MotionValues v;
  v.forward_max = v.lateral_max = v.vertical_max = v.reverse_max = 8;
  v.forward_drive = v.forward_brake = v.lateral_drive = v.lateral_brake = v.vertical_drive = v.vertical_brake = 200;
  v.speed_limit_forward = v.speed_limit_lateral = v.speed_limit_vertical = 100;
  v.push_limit = FAMILY_G_PUSH_LIMIT;
  motion_test::write_motion_values(family_g_class_data(48) + offsetof(FamilyGClassBlock, block), v);
  plant(STEER_C_HORIZONTAL_SCALE_ADDR, 1.0f);  // full steering off the ground (there is no ground)
  plant(TURN_FLOOR_C_ADDR, 0.5f);
  const std::vector<Vec3> corners{{0, 0, 0}, {20, 0, 0}, {20, 0, 20}, {0, 0, 20}};
  const auto made = load({record({.slot = 48, .at = {0, 0, -2}, .holder = square_path(1), .side = -1})});
  const uint32_t f = made[0];
  ASSERT_NE(resolve_handle(f), 0u);
  ASSERT_NE(follower(f).head.behaviour_handles[0], 0u);
  std::vector<int> visits;
  run_scripted_frames([&](int frame) {
    if (resolve_handle(f)) {
      const Vec3 p = follower(f).head.position;
      for (int i = 0; i < 4; ++i)
        if (std::hypot(p.x - corners[i].x, p.z - corners[i].z) < 3.0f && (visits.empty() || visits.back() != i))
          visits.push_back(i);
    }
    return frame == 900 || visits.size() >= 6;
  });
  ASSERT_TRUE(resolve_handle(f));
  // The set-up's routine slots: the third pipeline moves it, no aim and no fire routine.
  EXPECT_EQ(follower(f).head.motion_routine, guest_addr::control_pipeline_3);
  EXPECT_EQ(follower(f).head.flagged_routine, 0u);
  EXPECT_EQ(follower(f).head.fire_routine, 0u);
  ASSERT_GE(visits.size(), 5u);
  // Round the square in order from wherever it joined the path.
  for (size_t i = 1; i < visits.size(); ++i) EXPECT_EQ(visits[i], (visits[i - 1] + 1) % 4) << i;
  EXPECT_EQ(follower(f).head.side, -1);
}

}  // namespace
