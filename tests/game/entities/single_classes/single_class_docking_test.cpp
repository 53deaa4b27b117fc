// The single classes that join, dock or couple with another entity: the partner-joining unit,
// the docking armed and mobile units and the coupling launcher unit.
#include <gtest/gtest.h>

#include <utility>

#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/entities/single_classes/single_classes_constants.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "tests/game/entities/single_classes/single_class_fixture.h"

using namespace single_class_test;

// What the partner-joining unit's tests record: the words of the camera codes and mode requests
// the recording classes receive, and the creation records of the behaviours.
struct Heard {
  uint32_t id, target, word;
  bool operator==(const Heard&) const = default;
};
constexpr uint32_t BEHAVIOUR_GROUP_ID = 10;  // the behaviours' object group

class PartnerJoiningUnit : public SingleClasses {
 protected:
  void SetUp() override {
    SingleClasses::SetUp();
    add_class(PLAYER_GROUP, 0, 1024);
    add_class(BEHAVIOUR_GROUP, 11, 64);
    add_class(BEHAVIOUR_GROUP, 16, 64);
    // The partner class: recording, so its entities hear their requests (registered before any
    // unit is made: a class added to the registry makes its pools again).
    add_class(ENTITY_GROUP, 34, entity_test::TEST_ENTITY_BODY);
    g_handler_behaviour = [this](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      const uint32_t target = guest_read<uint32_t>(record);
      if ((m.id == MSG_LINK || m.id == MSG_MODE_REQUEST) && data)
        heard_.push_back({m.id, target, guest_read<uint32_t>(data)});
      if (m.id == MSG_INIT && handle_group(target) == BEHAVIOUR_GROUP && data) {
        if (handle_class(target) == 11) turn_ = guest_read<Behaviour11InitRecord>(data);
        else drive_ = guest_read<Behaviour16InitRecord>(data);
      }
      return 1;
    };
  }
  static constexpr uint32_t BEHAVIOUR_GROUP = BEHAVIOUR_GROUP_ID;
  // A live entity of the partner class at `at`.
  uint32_t partner_at(const Vec3& at) {
    const uint32_t p = create(ENTITY_GROUP, 34);
    guest_ref<EntityBase>(resolve_handle(p)).position = at;
    return p;
  }
  void report(uint32_t u, uint32_t kind, uint32_t outcome) {
    GuestStackFrame f;
    const uint32_t p = f.alloc<BehaviourReport>();
    guest_write(p, BehaviourReport{kind, outcome});
    send_message(MSG_BEHAVIOUR_REPORT, 0, u, p, sizeof(BehaviourReport));
  }
  JoiningUnitBody& unit_body(uint32_t u) { return guest_ref<JoiningUnitBody>(resolve_handle(u)); }
  float& own_float(uint32_t k) { return guest_ref<float>(own_address(32, k)); }
  void tick_while(uint32_t u, int16_t state, int& steps) {
    for (steps = 0; resolve_handle(u) && header(u).state == state && steps < 200; ++steps) tick(33);
  }
  std::vector<Heard> heard_;
  Behaviour11InitRecord turn_{};
  Behaviour16InitRecord drive_{};
};

// Made free from its level record, the unit runs the fourth control pipeline; a join request (word 1) with no live
// partner, or with another word or no data, leaves it free with no partner; with partners it takes the nearest live one
// (the first of two equally near, a destroyed nearer one skipped), hands the turning behaviour the partner and the
// driving behaviour the point its partner height above it, and approaches; the arrival starts only when both behaviours
// have reported success, plays its transition (camera code 0) for its length and joins: no routine runs, the pose
// plays, camera code 3, the partner hears 1, the model is drawn but out of the query tree. A leave word other than 0
// changes nothing; 0 tells the partner 0, plays the leaving transition and frees the unit again (camera code 3).
TEST_F(PartnerJoiningUnit, JoinsTheNearestPartnerAfterBothReportsAndLeavesAgain) {
  const uint32_t player = create(PLAYER_GROUP, 0);
  const uint32_t u = from_level(32, {0, 0, 0});
  ASSERT_NE(u, 0u);
  body(u).player_object = player;
  EXPECT_NE(body(u).flags & ENTITY_FLAG_PIPELINE_4_CLASS, 0u);
  EXPECT_EQ(body(u).primary_supply_word, 0u);
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  expect_unarmed_slots(u, guest_addr::control_pipeline_4, 0);
  EXPECT_EQ(header(u).tick, entity_tick_callback_routine_word());

  unit_body(u).partner = 77;
  EXPECT_EQ(send_message_word(MSG_MODE_REQUEST, 0, u, 1), 1u);  // no partner yet
  EXPECT_EQ(unit_body(u).partner, 0u);
  const uint32_t far = partner_at({0, 0, 50}), gone = partner_at({1, 0, 0}), near = partner_at({3, 1, 4});
  partner_at({1, 5, 0});  // as near: the first stays
  destroy_object(gone);
  unit_body(u).partner = 77;
  send_message_word(MSG_MODE_REQUEST, 0, u, 2);
  EXPECT_EQ(unit_body(u).partner, 0u);
  unit_body(u).partner = 77;
  EXPECT_EQ(send_message(MSG_MODE_REQUEST, 0, u, 0, 0), 1u);  // a request without data
  EXPECT_EQ(unit_body(u).partner, 0u);
  tick(33);
  EXPECT_EQ(header(u).state, 0);

  own_float(JOINING_PARTNER_HEIGHT) = 2.5f;
  own_float(JOINING_APPROACH_VALUE) = 0.75f;
  send_message_word(MSG_MODE_REQUEST, 0, u, 1);
  EXPECT_EQ(unit_body(u).partner, near);
  const uint32_t turning = body(u).behaviour_handles[1], driving = body(u).behaviour_handles[0];
  EXPECT_EQ(handle_class(turning), 11u);
  EXPECT_EQ(handle_class(driving), 16u);
  EXPECT_EQ(turn_.head.owner, u);
  EXPECT_EQ(turn_.face_flags, 4u);
  EXPECT_EQ(turn_.target, near);
  EXPECT_EQ(drive_.head.owner, u);
  EXPECT_EQ(drive_.target.x, 3.0f);
  EXPECT_EQ(drive_.target.y, 3.5f);
  EXPECT_EQ(drive_.target.z, 4.0f);
  EXPECT_EQ(drive_.max_speed_factor, 0.75f);
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  EXPECT_EQ(send_message_word(MSG_MODE_REQUEST, 0, u, 0), 0u);
  EXPECT_EQ(send_message_word(MSG_LINK, player, u, 0), 0u);

  // The reports: a failure counts for nothing; one success does not start the arrival.
  heard_.clear();
  // An arrival of exactly 30 update steps: the transition ends in the step its time reaches 0.
  guest_ref<AnimClip>(resource_record(anims_[32][13])).frame_rate = std::nextafter(31000.0f / 990.0f, 0.0f);
  ASSERT_EQ(vmf_duration(anims_[32][13]), 990);
  // The steering's success (kind 1) stands for itself alone: the route's is still wanted.
  report(u, 1, 1);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  EXPECT_EQ(unit_body(u).route_done, 0);
  unit_body(u).steer_done = 0;
  report(u, 1, 0);
  report(u, 0, 1);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  report(u, 0, 1);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  report(u, 1, 1);
  EXPECT_NE(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  EXPECT_EQ(header(u).tick, entity_slot32_tick_to_joined_routine_word());
  const int32_t arrival = vmf_duration(anims_[32][13]);
  EXPECT_EQ(unit_body(u).transition_ms, arrival);
  {  // the arrival animation, blended in over its own length at priority 0
    const uint32_t ch = model_find_anim_channel(body(u).model, anims_[32][13]);
    ASSERT_NE(ch, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(ch).blend_in, static_cast<uint32_t>(arrival));
    EXPECT_EQ(guest_ref<AnimChannel>(ch).priority, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(ch).second_animation, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(ch).flags, CHANNEL_BASE | CHANNEL_BLEND_IN);  // a base channel
  }
  EXPECT_EQ(heard_, (std::vector<Heard>{{MSG_LINK, player, 0}}));
  heard_.clear();
  int steps = 0;
  tick_while(u, 2, steps);
  EXPECT_EQ(steps, 30);
  ASSERT_EQ(header(u).state, 1);
  expect_unarmed_slots(u, 0, 0);
  EXPECT_EQ(body(u).phase_routine, 0u);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  EXPECT_EQ(header(u).tick, entity_tick_callback_routine_word());
  {  // the pose alone, with no blend
    const uint32_t pose = model_find_anim_channel(body(u).model, anims_[32][12]);
    ASSERT_NE(pose, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(pose).second_animation, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(pose).blend_in, 0u);
  }
  EXPECT_EQ(heard_, (std::vector<Heard>{{MSG_LINK, player, 3}, {MSG_MODE_REQUEST, near, 1}}));
  EXPECT_EQ(model_of(u).head.flags & 0x14u, 0x10u);

  heard_.clear();
  EXPECT_EQ(send_message_word(MSG_MODE_REQUEST, 0, u, 5), 1u);
  tick(33);
  EXPECT_EQ(header(u).state, 1);
  EXPECT_TRUE(heard_.empty());
  const uint32_t held_flags = model_of(u).head.flags;
  send_message_word(MSG_MODE_REQUEST, 0, u, 0);
  // Leaving puts the model back in both trees and changes no other scene flag.
  EXPECT_EQ(model_of(u).head.flags, held_flags & ~0x14u);
  tick(33);
  ASSERT_EQ(header(u).state, 3);
  EXPECT_EQ(header(u).tick, entity_slot32_tick_to_free_routine_word());
  EXPECT_EQ(unit_body(u).transition_ms, vmf_duration(anims_[32][14]) - 33);
  tick_while(u, 3, steps);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_4);
  EXPECT_EQ(heard_, (std::vector<Heard>{{MSG_MODE_REQUEST, near, 0}, {MSG_LINK, player, 0}, {MSG_LINK, player, 3}}));
  destroy_object(far);
}

// Its death: a kill while joined blasts once in the attacker's name (never again), plays the
// joined death animation and, as a wreck, bursts effect 2 from its four nodes (lifted above
// them) at each timer, 650, 650 and 450 ms apart, until the fourth timer finishes it;
// a kill in the free state with no attacker plays the free death animation and leaves the blast
// to the first hit of the wreck from a live attacker. A level record of another first mode keeps
// the unit in DEFAULT_STATE, where a kill still makes it a wreck.
TEST_F(PartnerJoiningUnit, DiesByItsStateBlastsOnceAndBurstsUntilItsFourthTimer) {
  plant(TIMER_DAMAGE_FACTOR_ADDR, 2.0f);  // one dose of timer damage finishes a wreck
  const uint32_t attacker = spawn({.position = {0, 0, 30}, .side = -1});  // hostile: full damage
  // A unit 160 from the blast, between its inner (120) and outer (200) radii: the blast reaches it
  // by distance alone (no line of sight asked) and deals half its 1500.
  const uint32_t bystander = from_level(22, {0, 0, -160});
  const uint32_t u = from_level(32, {0, 0, 0}, 1);
  ASSERT_NE(u, 0u);
  tick(33);
  ASSERT_EQ(header(u).state, 1);
  ASSERT_NE(resolve_handle(bystander), 0u);
  body(bystander).hit_points = 1000.0f;
  GuestStackFrame f;
  const uint32_t hit = f.alloc(sizeof(DamagePayload));
  guest_write(hit, DamagePayload{0, attacker, 110.0f, 0, {}, {}});
  send_message(MSG_DAMAGE, 0, u, hit, sizeof(DamagePayload));
  EXPECT_EQ(unit_body(u).blast_done, 1);
  EXPECT_EQ(body(bystander).hit_points, 250.0f);
  EXPECT_EQ(unit_body(u).joined_kill, 1);
  tick(33);
  ASSERT_EQ(header(u).state, 4);
  EXPECT_NE(model_find_anim_channel(body(u).model, death_[32][1]), 0u);
  EXPECT_EQ(model_find_anim_channel(body(u).model, death_[32][0]), 0u);
  EXPECT_EQ(send_message_word(MSG_LINK, 0, u, 0), 0u);
  std::vector<int32_t> timers;
  entity_test::g_spawned.clear();
  for (int steps = 0; resolve_handle(u) && header(u).timer_ms >= 0 && steps < 400; ++steps) {
    const int32_t before = header(u).timer_ms;
    tick(33);
    if (resolve_handle(u) && header(u).timer_ms > before) timers.push_back(header(u).timer_ms);
  }
  EXPECT_EQ(timers, (std::vector<int32_t>{650, 650, 450}));
  EXPECT_EQ(resolve_handle(u), 0u);  // the fourth timer's damage took it past the last entry
  // The bursts: each at one of the four nodes (x and z +-1 from the unit, y its root's 1) plus the
  // lift, free-standing and with no amount.
  const auto bursts = spawned(2);
  EXPECT_FALSE(bursts.empty());
  for (const auto& b : bursts) {
    EXPECT_EQ(std::abs(b.record.position.x), 1.0f);
    EXPECT_EQ(std::abs(b.record.position.z), 1.0f);
    EXPECT_EQ(b.record.position.y, 1.0f + single_k::BURST_LIFT);
    EXPECT_EQ(b.record.parent_model, 0u);
    EXPECT_EQ(b.record.parent_node, -1);
    EXPECT_EQ(b.record.magnitude, 0u);
  }
  destroy_object(u);
  tick(33);

  const uint32_t v = from_level(32, {0, 0, 0});
  ASSERT_NE(v, 0u);
  tick(33);
  guest_write(hit, DamagePayload{0, 0, 110.0f, 0, {}, {}});
  send_message(MSG_DAMAGE, 0, v, hit, sizeof(DamagePayload));
  tick(33);
  ASSERT_EQ(header(v).state, 4);
  EXPECT_NE(model_find_anim_channel(body(v).model, death_[32][0]), 0u);
  EXPECT_EQ(unit_body(v).blast_done, 0);
  guest_write(hit, DamagePayload{0, attacker, 1.0f, 0, {}, {}});
  send_message(MSG_DAMAGE, 0, v, hit, sizeof(DamagePayload));
  EXPECT_EQ(unit_body(v).blast_done, 1);
  EXPECT_EQ(body(v).hit_points, -11.0f);
  destroy_object(v);
  tick(33);

  const uint32_t w = from_level(32, {0, 0, 0}, 7);
  ASSERT_NE(w, 0u);
  tick(33);
  EXPECT_EQ(header(w).state, DEFAULT_STATE);
  damage(w, 110.0f);
  tick(33);
  EXPECT_EQ(header(w).state, 4);
}

// The docking armed unit: set up with its five effects, two guns on its named nodes and the
// launcher on its launch nodes; 1006 turns its four parts on once and they take the lead point;
// a primary request fires both guns from the one supply, each noting when it is ready again;
// message 1004 cross-fades its two loops. Message 1005 with 1 takes the nearest live class-51
// entity as holder (of two at one distance, the earlier slot) and travels there on the fourth
// pipeline with the second animation set; both arrival notes (in any order, each with a non-zero
// second word) start the arrival sequence, whose end holds it (no motion, out of the query tree,
// 1005 sent to the holder); 1005 with 0 releases it through the release sequence back to the
// first pipeline and set. A first-state value of 1 starts it held, any value but 0 and 1 leaves
// it in DEFAULT_STATE. The kill starts the dying state, whose timer bursts effects and damages it
// until the damage table destroys it with its children; a hit from full to -0.3 spawns every
// entry's effects and destroys it at once.
TEST_F(SingleClasses, DockingUnitSeeksItsHolderIsHeldAndReleasedAndDiesByItsOwnBursts) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);
  guest_ref<WeaponDTuning>(weapon_tuning(38)).burst_ms = 300;
  guest_ref<WeaponDTuning>(weapon_tuning(38)).common.cost = 2.0f;
  add_class(ENTITY_GROUP, 51, 0x270);
  add_class(BEHAVIOUR_GROUP_ID, 11, 64);  // the facing and driving behaviours of the holder search
  add_class(BEHAVIOUR_GROUP_ID, 16, 64);
  const auto holder_at = [&](const Vec3& p) {
    const uint32_t h = create(ENTITY_GROUP, 51);
    guest_ref<EntityBase>(resolve_handle(h)).position = p;
    return h;
  };
  const uint32_t target = spawn({{0, 0, 40}});
  body(target).reference_point = {2, 3, 40};
  entity_test::g_spawned.clear();
  const uint32_t u = from_level(25, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  const uint32_t set_a = single_class_data(25) + offsetof(SingleClassData, anim_table);
  const uint32_t block = body(u).class_block;
  EXPECT_EQ(guest_ref<EntityClassBlock>(block).motion_anim_set, set_a);
  EXPECT_NE(body(u).flags & 0x20000u, 0u);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);
  EXPECT_EQ(spawned(34).size(), 2u);
  EXPECT_EQ(spawned(84).size(), 2u);
  EXPECT_EQ(spawned(26).size(), 1u);
  EXPECT_EQ(spawned(84)[1].record.parent_node, 14);  // attach node 3
  for (uint32_t k = 0; k < 2; ++k) {
    const uint32_t g = guest_read<uint32_t>(b + 0x280 + 4 * k);
    EXPECT_EQ(handle_class(g), 38u);
    EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(g)).muzzle_node, NAMED_NODE_POSE + static_cast<int32_t>(k));
  }
  const uint32_t launcher = guest_read<uint32_t>(b + 0x288);
  EXPECT_EQ(handle_class(launcher), 8u);
  for (const uint32_t at : {0x28Cu, 0x2B4u, 0x2B8u}) EXPECT_EQ(guest_read<uint32_t>(b + at), 0u) << at;  // cleared
  EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(launcher)).params.launcher_nodes[1], 10);
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  link_set_target(u, resolve_handle(u), target, 0);

  // Tracking and aim.
  send_message(MSG_ACTIVATE, 0, u, 0, 0);
  send_message(MSG_ACTIVATE, 0, u, 0, 0);
  for (int32_t k = 0; k < 4; ++k) EXPECT_NE(model_of(u).aims[k].flags & AIM_ACTIVE, 0u);
  tick(33);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(model_of(u).aims[k].target.x, 2.0f);

  // Both guns from the one supply.
  const float supply = body(u).primary_supply;
  body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
  tick(33);
  EXPECT_EQ(supply - body(u).primary_supply, 4.0f);
  for (uint32_t k = 0; k < 2; ++k)
    EXPECT_EQ(guest_read<uint32_t>(b + 0x2AC + 4 * k), static_cast<uint32_t>(game_clock_ms()) + 300);
  send_message(MSG_DEACTIVATE, 0, u, 0, 0);
  EXPECT_EQ(model_of(u).aims[2].flags & AIM_ACTIVE, 0u);

  // The loops: 1 starts the first, 0 fades it and starts the second.
  const uint32_t loop_a = extra_[25][3], loop_b = extra_[25][4];
  send_message_word(MSG_UNIT_SIGNAL, 0, u, 1);
  const uint32_t ca = model_find_anim_channel(body(u).model, loop_a);
  ASSERT_NE(ca, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(ca).priority, 10u);
  EXPECT_EQ(guest_ref<AnimChannel>(ca).flags, 10u);
  EXPECT_EQ(guest_ref<AnimChannel>(ca).blend_in, 100u);
  send_message_word(MSG_UNIT_SIGNAL, 0, u, 0);
  const uint32_t faded = model_find_anim_channel(body(u).model, loop_a);
  ASSERT_NE(faded, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(faded).flags & 0x50u, 0x50u);
  EXPECT_EQ(guest_ref<AnimChannel>(faded).blend_out, 100u);
  EXPECT_EQ(guest_ref<AnimChannel>(faded).end_time, static_cast<uint32_t>(game_clock_ms()) + 100u);
  const uint32_t cb = model_find_anim_channel(body(u).model, loop_b);
  ASSERT_NE(cb, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(cb).flags, 10u);
  // A word above 1 names no loop: nothing fades and nothing starts.
  const int32_t channels = model_of(u).channel_count;
  send_message_word(MSG_UNIT_SIGNAL, 0, u, 2);
  EXPECT_EQ(model_of(u).channel_count, channels);
  EXPECT_EQ(guest_ref<AnimChannel>(model_find_anim_channel(body(u).model, loop_b)).flags, 10u);
  // 1 again fades the second loop and starts the first.
  send_message_word(MSG_UNIT_SIGNAL, 0, u, 1);
  EXPECT_EQ(guest_ref<AnimChannel>(model_find_anim_channel(body(u).model, loop_b)).flags & 0x50u, 0x50u);

  // The holder search: the nearer of two, the earlier of two at one distance.
  const uint32_t far = holder_at({0, 0, 30}), near_a = holder_at({0, 0, -10}), near_b = holder_at({0, 0, 10});
  send_message_word(MSG_MODE_REQUEST, 0, u, 2);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x290), 0u);
  Vec3 arrive_at{};  // the point and value of the class-16 behaviour's creation record
  float arrive_value = 0.0f;
  std::vector<uint32_t> face;  // the words of the class-11 behaviour's creation record
  g_handler_behaviour = [&](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_INIT && data && handle_class(guest_read<uint32_t>(record)) == 16) {
      arrive_at = guest_read<Vec3>(data + 12);
      arrive_value = guest_read<float>(data + 24);
    }
    if (m.id == MSG_INIT && data && handle_class(guest_read<uint32_t>(record)) == 11)
      for (uint32_t k = 0; k < 11; ++k) face.push_back(guest_read<uint32_t>(data + 4 * k));
    return 1;
  };
  send_message_word(MSG_MODE_REQUEST, 0, u, 1);
  g_handler_behaviour = nullptr;
  EXPECT_EQ(guest_read<uint32_t>(b + 0x290), near_a);
  // It faces the holder with a behaviour 11 (its own handle, face mode 4, the holder) and drives
  // with a behaviour 16 to the point the holder height (2) above the holder.
  EXPECT_EQ(face, (std::vector<uint32_t>{u, 0, 4, 0, near_a, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(handle_class(body(u).behaviour_handles[0]), 16u);
  EXPECT_EQ(arrive_at.x, 0.0f);
  EXPECT_EQ(arrive_at.y, 2.0f);
  EXPECT_EQ(arrive_at.z, -10.0f);
  EXPECT_EQ(arrive_value, docking_k::HOLDER_VALUE);
  EXPECT_EQ(handle_class(body(u).behaviour_handles[1]), 11u);
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_4);
  EXPECT_EQ(guest_ref<EntityClassBlock>(block).motion_anim_set, single_second_anims(single_class_data(25)));
  EXPECT_EQ(send_message_word(MSG_MODE_REQUEST, 0, u, 0), 0u);  // while seeking, not a release
  const auto report = [&](uint32_t w0, uint32_t w1) {
    GuestStackFrame f;
    const uint32_t d = f.alloc(8);
    guest_write<uint32_t>(d, w0);
    guest_write<uint32_t>(d + 4, w1);
    send_message(MSG_BEHAVIOUR_REPORT, 0, u, d, 8);
  };
  report(1, 0);
  report(0, 5);
  EXPECT_EQ(header(u).tick, entity_tick_callback_routine_word());  // one note only
  report(1, 7);
  EXPECT_EQ(header(u).tick, entity_slot25_sequence_tick_to_held_routine_word());
  EXPECT_NE(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  const int32_t arrival = vmf_duration(extra_[25][1]);
  EXPECT_EQ(guest_read<int32_t>(b + 0x294), arrival);
  int steps = 0;
  while (header(u).state == 2 && steps < 100) {
    tick(33);
    ++steps;
  }
  EXPECT_EQ(steps, (arrival + 32) / 33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_ANIM_HOLD, 0u);
  EXPECT_EQ(body(u).motion_routine, 0u);
  // Held it runs no after-motion or phase routine; this class keeps its aim and fire routines.
  EXPECT_EQ(body(u).after_motion_routine, 0u);
  EXPECT_EQ(body(u).phase_routine, 0u);
  EXPECT_NE(body(u).fire_routine, 0u);
  EXPECT_NE(body(u).flagged_routine, 0u);
  EXPECT_NE(model_find_anim_channel(body(u).model, extra_[25][0]), 0u);  // the held loop
  EXPECT_EQ(head(body(u).model).flags & 0x14u, 0x10u);
  const auto count = [&](uint32_t h, uint32_t id) {
    const std::vector<uint32_t> ids = ids_for(h);
    return std::count(ids.begin(), ids.end(), id);
  };
  EXPECT_EQ(count(near_a, MSG_MODE_REQUEST), 1);
  EXPECT_EQ(count(near_b, MSG_MODE_REQUEST) + count(far, MSG_MODE_REQUEST), 0);

  // The release.
  send_message_word(MSG_MODE_REQUEST, 0, u, 1);  // not a release
  tick(33);
  EXPECT_EQ(header(u).state, 1);
  send_message_word(MSG_MODE_REQUEST, 0, u, 0);
  EXPECT_EQ(count(near_a, MSG_MODE_REQUEST), 2);
  EXPECT_EQ(head(body(u).model).flags & 0x14u, 0u);
  tick(33);
  ASSERT_EQ(header(u).state, 3);
  EXPECT_EQ(header(u).tick, entity_slot25_sequence_tick_to_active_routine_word());
  // A sequence with two update steps left to the millisecond ends in the second.
  guest_write<int32_t>(resolve_handle(u) + 0x294, 66);
  for (steps = 0; header(u).state == 3 && steps < 100; ++steps) tick(33);
  EXPECT_EQ(steps, 2);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);
  EXPECT_EQ(guest_ref<EntityClassBlock>(block).motion_anim_set, set_a);

  // First-state values from the record.
  const uint32_t held = from_level(25, {20, 0, 0}, 1), idle = from_level(25, {-20, 0, 0}, 2);
  tick(33);
  EXPECT_EQ(header(held).state, 1);
  EXPECT_EQ(header(idle).state, DEFAULT_STATE);
  const float hp = body(idle).hit_points;
  damage(idle, 10.0f);
  EXPECT_EQ(body(idle).hit_points, hp);  // DEFAULT_STATE takes no damage

  // Death: the dying timer's bursts and self-damage (a hundredth of the full hit points) end
  // it, its children with it.
  guest_write<float>(TIMER_DAMAGE_FACTOR_ADDR, 0.01f);
  entity_test::g_spawned.clear();
  const uint32_t gun = guest_read<uint32_t>(b + 0x280);
  damage(u, 105.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 4);
  EXPECT_EQ(spawned(66).size(), 1u);
  EXPECT_EQ(spawned(70).size(), 1u);
  EXPECT_EQ(spawned(3).size(), 2u);
  EXPECT_EQ(spawned(22).size(), 0u);
  damage(u, 5.0f);
  tick(33);
  EXPECT_EQ(header(u).state, 4);  // damage in the dying state requests nothing
  // The damage's threshold itself: with the draw's constants planted so that the next draw is
  // exactly `draw` (a zero cubic term leaves the quotient K / 1 of counter 0), 192 damages the
  // unit and 191 does not.
  {
    const uint32_t a = guest_read<uint32_t>(RANDOM_A_ADDR), b3 = guest_read<uint32_t>(RANDOM_B_ADDR),
                   k = guest_read<uint32_t>(RANDOM_K_ADDR), counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    guest_write<uint32_t>(RANDOM_A_ADDR, 0);
    guest_write<uint32_t>(RANDOM_B_ADDR, 0);
    for (const auto& [draw, hurts] : {std::pair{191u, false}, std::pair{192u, true}}) {
      guest_write<uint32_t>(RANDOM_K_ADDR, draw);
      guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, 0);
      const float before = body(u).hit_points;
      send_message(MSG_TIMER, 0, u, 0, 0);
      ASSERT_NE(resolve_handle(u), 0u);
      EXPECT_EQ(body(u).hit_points < before, hurts) << "draw " << draw;
    }
    guest_write<uint32_t>(RANDOM_A_ADDR, a);
    guest_write<uint32_t>(RANDOM_B_ADDR, b3);
    guest_write<uint32_t>(RANDOM_K_ADDR, k);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
  }
  // Each timer: bit k of its draw places an effect at node k (class 2 at the first, class 1 at
  // the others); a draw of 192 or more as a signed number damages it.
  bool damaged = false;
  for (steps = 0; resolve_handle(u) && steps < 200; ++steps) {
    const uint32_t r = random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR));
    const size_t ones = spawned(1).size(), twos = spawned(2).size();
    const float before = body(u).hit_points;
    Vec3 at[8];
    {
      const SingleClassData& c = guest_ref<SingleClassData>(single_class_data(25));
      const int32_t nodes[8] = {c.attach_nodes[0],   c.attach_nodes[1],   c.attach_nodes[2], c.attach_nodes[3],
                                c.launcher_nodes[0], c.launcher_nodes[1], c.nodes[0],        c.nodes[1]};
      GuestStackFrame f;
      const uint32_t rot = f.alloc(36), p = f.alloc(12);
      for (int32_t k = 0; k < 8; ++k) {
        model_get_node_world(body(u).model, nodes[k], rot, p);
        at[k] = guest_read<Vec3>(p);
      }
    }
    send_message(MSG_TIMER, 0, u, 0, 0);
    EXPECT_EQ(spawned(2).size() - twos, r & 1u);
    EXPECT_EQ(spawned(1).size() - ones, static_cast<size_t>(__builtin_popcount(r & 0xFEu)));
    {  // each at its own node: the four attach nodes, the two launcher nodes, the two named nodes
      std::vector<Vec3> expected, made;
      for (int32_t k = 0; k < 8; ++k)
        if (r & (1u << k)) expected.push_back(at[k]);
      if (spawned(2).size() > twos) made.push_back(spawned(2).back().record.position);
      for (size_t i = ones; i < spawned(1).size(); ++i) made.push_back(spawned(1)[i].record.position);
      ASSERT_EQ(made.size(), expected.size());
      for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].x, expected[i].x) << i;
        EXPECT_EQ(made[i].y, expected[i].y) << i;
        EXPECT_EQ(made[i].z, expected[i].z) << i;
      }
    }
    const bool hurts = static_cast<int32_t>(r) >= 192;
    damaged |= hurts;
    if (resolve_handle(u)) {
      EXPECT_EQ(body(u).hit_points < before, hurts);
      EXPECT_GE(header(u).timer_ms, 0);
      EXPECT_LT(header(u).timer_ms, 400);
    }
  }
  EXPECT_TRUE(damaged);
  // The bursts stand free (no parent model or node) and carry no amount.
  for (const uint32_t cls : {1u, 2u})
    for (const auto& e : spawned(cls)) {
      EXPECT_EQ(e.record.parent_model, 0u) << cls;
      EXPECT_EQ(e.record.parent_node, -1) << cls;
      EXPECT_EQ(e.record.magnitude, 0u) << cls;
    }
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(gun), 0u);
  EXPECT_EQ(spawned(3).size(), 6u);
  EXPECT_EQ(spawned(22).size(), 1u);

  // One hit from full to -0.3: every entry at once, then destroyed.
  entity_test::g_spawned.clear();
  const uint32_t v = from_level(25, {0, 0, 5});
  tick(33);
  damage(v, 130.0f);
  EXPECT_EQ(resolve_handle(v), 0u);
  EXPECT_EQ(spawned(66).size(), 1u);
  EXPECT_EQ(spawned(0).size(), 1u);
  EXPECT_EQ(spawned(70).size(), 1u);
  EXPECT_EQ(spawned(3).size(), 6u);
  EXPECT_EQ(spawned(22).size(), 1u);
}

// The docking mobile unit: set up with its two effects on the first pipeline; 1006 and 1007
// are answered and do nothing; 1005 with 1 takes the nearer live class-50 entity as holder
// (none of class 51) and travels there on the fourth pipeline; both arrival notes start the
// arrival sequence, whose end holds it out of the query tree and tells the holder; 1005 with 0
// releases it back to the first pipeline. Killed, its dying timer is its death animation's time
// less 66 ms with no delay added; a hit from full to -0.3 spawns every stage's effects and
// destroys it with its effects.
TEST_F(SingleClasses, DockingMobileUnitIsHeldAndReleasedAndDiesByItsDeathAnimation) {
  add_class(ENTITY_GROUP, 50, 0x270);
  add_class(ENTITY_GROUP, 51, 0x270);
  const auto holder_at = [&](uint32_t cls, const Vec3& p) {
    const uint32_t h = create(ENTITY_GROUP, cls);
    guest_ref<EntityBase>(resolve_handle(h)).position = p;
    return h;
  };
  // The arrival sequence lasts 100 ms: three steps leave 1 ms, and the fourth ends it.
  guest_ref<AnimClip>(resource_record(extra_[13][1])).frame_rate = 110.0f;
  ASSERT_EQ(vmf_duration(extra_[13][1]), 100);
  entity_test::g_spawned.clear();
  const uint32_t u = from_level(13, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  EXPECT_EQ(spawned(33).size(), 1u);
  EXPECT_EQ(spawned(33)[0].record.parent_node, 11);
  EXPECT_EQ(spawned(26).size(), 1u);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);
  EXPECT_NE(body(u).flags & 0x20000u, 0u);
  EXPECT_EQ(body(u).primary_supply_word, 0u);  // unarmed: no supply words
  EXPECT_EQ(body(u).secondary_supply_word, 0u);
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), 1u);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);

  const uint32_t nearer_other = holder_at(51, {0, 0, 2}), far = holder_at(50, {0, 0, 20}),
                 near = holder_at(50, {0, 0, -5});
  send_message_word(MSG_MODE_REQUEST, 0, u, 1);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x274), near);
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_4);
  const auto report = [&](uint32_t w0, uint32_t w1) {
    GuestStackFrame f;
    const uint32_t d = f.alloc(8);
    guest_write<uint32_t>(d, w0);
    guest_write<uint32_t>(d + 4, w1);
    send_message(MSG_BEHAVIOUR_REPORT, 0, u, d, 8);
  };
  report(0, 1);
  report(1, 1);
  EXPECT_EQ(header(u).tick, entity_slot13_sequence_tick_to_held_routine_word());
  int arrival_steps = 0;
  for (; header(u).state == 2 && arrival_steps < 100; ++arrival_steps) tick(33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_EQ(arrival_steps, 4);
  EXPECT_EQ(body(u).motion_routine, 0u);
  EXPECT_EQ(body(u).after_motion_routine, 0u);
  EXPECT_EQ(body(u).phase_routine, 0u);
  EXPECT_EQ(head(body(u).model).flags & 0x14u, 0x10u);
  const auto count = [&](uint32_t h) {
    const std::vector<uint32_t> ids = ids_for(h);
    return std::count(ids.begin(), ids.end(), MSG_MODE_REQUEST);
  };
  EXPECT_EQ(count(near), 1);
  EXPECT_EQ(count(far) + count(nearer_other), 0);
  EXPECT_NE(model_find_anim_channel(body(u).model, extra_[13][0]), 0u);  // the held loop
  send_message_word(MSG_MODE_REQUEST, 0, u, 0);
  EXPECT_EQ(count(near), 2);
  tick(33);
  ASSERT_EQ(header(u).state, 3);
  EXPECT_NE(model_find_anim_channel(body(u).model, extra_[13][2]), 0u);  // the release sequence
  for (int steps = 0; header(u).state != 0 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(body(u).motion_routine, guest_addr::control_pipeline_1);

  // The kill: the death animation's time less 66 ms, no delay.
  damage(u, 110.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 4);
  EXPECT_EQ(header(u).timer_ms, vmf_duration(death_[13][0]) - 66 - 33);
  const uint32_t effect = guest_read<uint32_t>(b + 0x26C);
  entity_test::g_spawned.clear();
  damage(u, 20.0f);  // to -0.3
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(effect), 0u);
  EXPECT_EQ(spawned(1).size(), 4u);
  EXPECT_EQ(spawned(17).size(), 1u);

  // From full to -0.3 in one hit. The new unit does not take a holder left in its slot's memory.
  const ClassDescriptor& pool = desc(ENTITY_GROUP, 13);
  const uint32_t next = instance_record(pool, static_cast<uint32_t>(pool.used_slots)) + INSTANCE_HEADER_SIZE;
  guest_write<uint32_t>(next + 0x274, near);
  const uint32_t v = from_level(13, {5, 0, 0});
  ASSERT_EQ(resolve_handle(v), next);
  EXPECT_EQ(guest_read<uint32_t>(next + 0x274), 0u);
  tick(33);
  entity_test::g_spawned.clear();
  damage(v, 130.0f);
  EXPECT_EQ(resolve_handle(v), 0u);
  EXPECT_EQ(spawned(66).size(), 1u);
  EXPECT_EQ(spawned(86).size(), 1u);
  EXPECT_EQ(spawned(69).size(), 1u);
  EXPECT_EQ(spawned(1).size(), 6u);
  EXPECT_EQ(spawned(17).size(), 1u);
}

// The coupling launcher unit: its launcher of class 5 on no model with the class's block; its
// engine sound plays while its model is drawn and stops once it is hidden (one flag for the
// class); it couples to the nearest live class-49 entity through the approach sequence, and
// while coupled its aim and fire slots are empty; released, it leaves and is free again. Killed,
// its timer is its death animation's time less 66 ms plus the dying time; its destruction takes
// the launcher along.
TEST_F(SingleClasses, CouplingLauncherUnitCouplesPlaysItsEngineSoundAndTakesItsLauncherAlong) {
  add_class(ENTITY_GROUP, 49, 0x270);
  const uint32_t u = from_level(10, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t b = resolve_handle(u);
  const uint32_t launcher = guest_read<uint32_t>(b + 0x26C);
  EXPECT_EQ(handle_class(launcher), 5u);
  EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(launcher)).model, 0u);
  EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(launcher)).muzzle_node, -1);  // on no node either
  EXPECT_EQ(guest_ref<WeaponHead>(resolve_handle(launcher)).flash_node, -1);
  EXPECT_EQ(guest_ref<WeaponBBody>(resolve_handle(launcher)).params.launcher_nodes[1], 10);
  EXPECT_NE(guest_read<uint32_t>(b + 0x280), 0u);  // the engine sound
  EXPECT_EQ(header(u).tick, entity_slot10_tick_routine_word());
  // The fire slot of the set-up serves only an entity left in DEFAULT_STATE; entering the free
  // state empties it.
  const uint32_t idle = from_level(10, {30, 0, 0}, 2);
  EXPECT_EQ(body(idle).fire_routine, entity_slot10_fire_routine_word());
  const uint32_t& playing = data(10).sound_playing;
  tick(33);
  ASSERT_EQ(header(u).state, 0);
  EXPECT_EQ(header(idle).state, DEFAULT_STATE);
  EXPECT_EQ(body(u).fire_routine, 0u);
  destroy_object(idle);  // the playing flag is the class's: one entity is watched
  tick(33);
  EXPECT_EQ(playing, 1u);
  {  // a positional engine sound goes along with the drawn unit and is stopped once it is hidden
    const uint32_t engine = guest_read<uint32_t>(b + 0x280);
    ASSERT_NE(resource_record(engine), 0u);
    SoundSet& set = expect_sound_follows(engine, u, {-4, 1.5f, 9});
    set.tracked = 1, set.start_ms = 100, set.end_ms = 900;
    instance_modify_flags(body(u).model, 0x4, 0);
    tick(33);
    EXPECT_EQ(playing, 0u);
    EXPECT_EQ(set.tracked, 0u);
    EXPECT_EQ(set.end_ms, 0u);
    tick(33);  // hidden, it stays silent
    EXPECT_EQ(playing, 0u);
    EXPECT_EQ(set.tracked, 0u);
    set.flags &= ~SOUND_SET_POSITIONAL;
  }
  instance_modify_flags(body(u).model, 0, 0x4);
  tick(33);
  EXPECT_EQ(playing, 1u);

  // A link is answered with camera code 3 while the unit is free or held, not during a sequence.
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t player = create(PLAYER_GROUP, 0);
  EXPECT_EQ(link_answers(u, player), std::vector<uint32_t>{3});
  const uint32_t partner = create(ENTITY_GROUP, 49);
  guest_ref<EntityBase>(resolve_handle(partner)).position = {0, 0, 6};
  send_message_word(MSG_MODE_REQUEST, 0, u, 1);
  EXPECT_EQ(guest_read<uint32_t>(b + 0x270), partner);
  tick(33);
  ASSERT_EQ(header(u).state, 2);
  EXPECT_TRUE(link_answers(u, player, 0).empty());  // not answered during the approach
  // The arrival waits for both reports.
  for (uint32_t w0 : {1u, 0u}) {
    EXPECT_NE(header(u).tick, entity_slot10_approach_tick_routine_word()) << w0;
    GuestStackFrame f;
    const uint32_t d = f.alloc(8);
    guest_write<uint32_t>(d, w0);
    guest_write<uint32_t>(d + 4, 1);
    send_message(MSG_BEHAVIOUR_REPORT, 0, u, d, 8);
  }
  EXPECT_EQ(header(u).tick, entity_slot10_approach_tick_routine_word());
  EXPECT_NE(model_find_anim_channel(body(u).model, extra_[10][1]), 0u);  // the arrival sequence, for its length
  if (const uint32_t arrival = model_find_anim_channel(body(u).model, extra_[10][1])) {
    // a base channel blended in over its whole length, at priority 0
    EXPECT_EQ(guest_ref<AnimChannel>(arrival).blend_in, static_cast<uint32_t>(vmf_duration(extra_[10][1])));
    EXPECT_EQ(guest_ref<AnimChannel>(arrival).priority, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(arrival).flags & ~CHANNEL_BLEND_IN, CHANNEL_BASE);
  }
  EXPECT_EQ(guest_read<int32_t>(resolve_handle(u) + 0x274), vmf_duration(extra_[10][1]));
  for (int steps = 0; header(u).state == 2 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 1);
  EXPECT_NE(model_find_anim_channel(body(u).model, extra_[10][0]), 0u);  // the held loop
  EXPECT_EQ(link_answers(u, player), std::vector<uint32_t>{3});
  EXPECT_EQ(body(u).fire_routine, 0u);
  EXPECT_EQ(header(u).tick, entity_slot10_tick_routine_word());
  send_message_word(MSG_MODE_REQUEST, 0, u, 0);
  tick(33);
  ASSERT_EQ(header(u).state, 3);
  EXPECT_NE(model_find_anim_channel(body(u).model, extra_[10][2]), 0u);  // the release sequence
  EXPECT_EQ(header(u).tick, entity_slot10_leave_tick_routine_word());
  for (int steps = 0; header(u).state != 0 && steps < 100; ++steps) tick(33);
  ASSERT_EQ(header(u).state, 0);

  damage(u, 110.0f);
  tick(33);
  ASSERT_EQ(header(u).state, 4);
  EXPECT_EQ(header(u).timer_ms, vmf_duration(death_[10][0]) - 66 + 500 - 33);
  // Its engine sound, a positional one here with a playing voice, is stopped by the destruction.
  const uint32_t engine = guest_read<uint32_t>(resolve_handle(u) + 0x280);
  ASSERT_NE(resource_record(engine), 0u);
  SoundSet& voice = guest_ref<SoundSet>(resource_record(engine));
  voice.flags |= SOUND_SET_POSITIONAL;
  voice.tracked = 1, voice.start_ms = 100, voice.end_ms = 900;
  destroy_object(u);
  tick(33);
  EXPECT_EQ(resolve_handle(u), 0u);
  EXPECT_EQ(resolve_handle(launcher), 0u);
  EXPECT_EQ(voice.tracked, 0u);
  EXPECT_EQ(voice.end_ms, 0u);
  // A tick for an entity that is gone touches neither the sound nor the class's flag.
  data(10).sound_playing = 0;
  GuestStackFrame f;
  const uint32_t stale = f.alloc(4);
  guest_write<uint32_t>(stale, u);
  entity_slot10_tick(stale, 0, 0, 0, 0.0f);
  EXPECT_EQ(data(10).sound_playing, 0u);
}

// The salvo launches from the fire slots of the coupling launcher unit (class 10: the primary fire
// flag, cost 4) and of the docking armed unit (class 25: the secondary fire flag, its launcher of
// class 8, cost 8): only with the flag up and the linked target inside the forward cone; neither
// alone launches.
TEST_F(SingleClasses, LauncherUnitsLaunchOnlyWithTheirFireFlagAtATargetAhead) {
  plant(DEG_TO_RAD_ADDR, math_test::P_DEG_TO_RAD);
  plant(UNSIGNED_BIAS_ADDR, math_test::P_UNSIGNED_BIAS);
  add_class(PLAYER_GROUP, 0, 1024);
  add_class(ENTITY_GROUP, 49, 0x270);
  add_class(ENTITY_GROUP, 51, 0x270);
  add_test_class(70, {});  // the launchers' projectiles
  add_test_class(75, {});
  guest_ref<WeaponCommonTuning>(weapon_tuning(5)).interval = 0;
  guest_ref<WeaponCommonTuning>(weapon_tuning(8)).interval = 0;
  const uint32_t ahead = spawn({{0, 0, 40}}), behind = spawn({{0, 0, -40}});
  body(ahead).reference_point = {0, 1, 40};
  const uint32_t coupling = from_level(10, {0, 0, 0}, 2);  // left in DEFAULT_STATE: its fire slot serves
  const uint32_t docking = from_level(25, {0, 0, 0});
  ASSERT_NE(coupling, 0u);
  ASSERT_NE(docking, 0u);
  tick(33);
  ASSERT_EQ(body(coupling).fire_routine, entity_slot10_fire_routine_word());
  const struct {
    uint32_t unit;
    void (*fire)(uint32_t);
    uint32_t flag, cost;
  } units[] = {{coupling, &entity_slot10_fire, ENTITY_FLAG_FIRE_PRIMARY, 4},
               {docking, &entity_slot25_fire, ENTITY_FLAG_FIRE_SECONDARY, 8}};
  const struct { bool fire_flag, target_ahead; } cases[] = {{true, false}, {false, true}, {false, false}, {true, true}};
  for (const auto& w : units) {
    const uint32_t u = w.unit;
    body(u).player_object = create(PLAYER_GROUP, 0);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "class " << handle_class(u) << ", fire flag " << c.fire_flag
                                      << ", target ahead " << c.target_ahead);
      link_set_target(u, resolve_handle(u), c.target_ahead ? ahead : behind, 0);
      body(u).flags =
          (body(u).flags & ~(ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY)) | (c.fire_flag ? w.flag : 0u);
      const uint32_t budget = projectile_budget().live;
      w.fire(u);
      EXPECT_EQ(projectile_budget().live - budget, c.fire_flag && c.target_ahead ? w.cost : 0u);
    }
  }
}
