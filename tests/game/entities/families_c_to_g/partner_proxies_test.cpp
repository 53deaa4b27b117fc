// The partner-switched proxies: their parts, the switch between idle and active by a partner's
// mode request, the hits passed on to the partner, and the fall-back once the partner is gone.
#include <gtest/gtest.h>

#include <vector>

#include "game/entities/families_c_to_g/family_d.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_types.h"
#include "game/terrain/collision_box_type.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {
using namespace entity_test;

class PartnerProxies : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_type_26();  // the proxies' bare scene nodes
    register_entity_families(group_table_entry(ENTITY_GROUP));
    for (const uint32_t cls : {25u, 13u}) add_test_class(cls, {});
    models_.definition("part", {{-1, model_test::translation(0, 1, 0)}});
  }
  // The class's part list with n parts (its resource handle).
  uint32_t part_list(uint32_t slot, int32_t n) {
    register_vxo_type();
    const uint32_t list = alloc_resource_slot(VXO_TYPE);
    set_resource_name(list, models_.text("proxy" + std::to_string(slot)));
    GuestStackFrame f;
    const uint32_t members = f.alloc(sizeof(GroupMember) * 4);
    for (int32_t i = 0; i < n; ++i)
      guest_write(members + sizeof(GroupMember) * static_cast<uint32_t>(i), GroupMember{models_.model("part"), 0});
    vxo_set_members(list, n, members);
    return list;
  }
  uint32_t from_level(uint32_t slot, uint32_t initial_state) {
    LevelStreamWriter w;
    level::write_entry(w, level::entity({.cls = slot, .position = {3, 0, 4}, .initial_state = initial_state, .side = 1}));
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t made = load_object_record(stream);
    free_memory_stream(stream);
    return made;
  }
  void tick() {
    game_clock_ms() = game_clock_ms() + 33;
    update_all_objects();
  }
  void mode(uint32_t proxy, uint32_t sender, uint32_t m) { send_message_word(MSG_MODE_REQUEST, sender, proxy, m); }
  FamilyDBody& proxy(uint32_t h) { return guest_ref<FamilyDBody>(resolve_handle(h)); }
  int16_t state(uint32_t h) { return guest_ref<InstanceHeader>(handle_record(h)).state; }
  uint32_t part_flags(uint32_t h, int32_t i) { return head(proxy(h).part_handles[i]).flags & 0x14; }
  TestEntityBody& test_body(uint32_t h) { return guest_ref<TestEntityBody>(resolve_handle(h)); }
};

// A part count word below zero names no part: switched on and off by its partner, the proxy
// leaves the part in slot 0 as it is.
TEST_F(PartnerProxies, ANegativePartCountTouchesNoPart) {
  part_list(51, 1);
  const uint32_t partner = spawn({}, 25);
  const uint32_t p = from_level(51, 0);
  ASSERT_NE(resolve_handle(p), 0u);
  tick();
  ASSERT_NE(proxy(p).part_handles[0], 0u);
  ASSERT_EQ(part_flags(p, 0), 0x14u);
  proxy(p).part_handle_count = -3;
  mode(p, partner, 1);
  tick();
  ASSERT_EQ(state(p), 1);
  EXPECT_EQ(part_flags(p, 0), 0x14u);
  head(proxy(p).part_handles[0]).flags &= ~0x14u;
  mode(p, partner, 0);
  tick();
  EXPECT_EQ(part_flags(p, 0), 0u);
}

// Each class accepts only its own partner class; a request from another entity activates it
// without a partner, and it falls back at its next tick. A mode 0 request sends it back at once.
TEST_F(PartnerProxies, APartnerSwitchesItsProxyOnAndReceivesItsHitsUntilItIsGone) {
  struct Row {
    uint32_t slot, partner_class, other_class;
  };
  for (const Row r : {Row{51, 25, 13}, Row{50, 13, 25}}) {
    SCOPED_TRACE(r.slot);
    part_list(r.slot, 1);
    const uint32_t partner = spawn({}, r.partner_class), other = spawn({}, r.other_class);
    const uint32_t p = from_level(r.slot, 0);
    ASSERT_NE(resolve_handle(p), 0u);
    tick();
    EXPECT_EQ(state(p), 0);
    ASSERT_EQ(proxy(p).part_handle_count, 1);
    ASSERT_NE(proxy(p).part_handles[0], 0u);
    EXPECT_EQ(proxy(p).part_handles[1], 0u);
    EXPECT_EQ(part_flags(p, 0), 0x14u);  // neither drawn nor queried
    EXPECT_EQ(head(proxy(p).part_handles[0]).user_word, p);
    EXPECT_EQ(head(proxy(p).part_handles[0]).parent, proxy(p).head.model);  // under the model itself,
    EXPECT_EQ(head(proxy(p).part_handles[0]).attach_point, -1);             // at no attach point

    // Activated by another class, it has no partner: its first watch sends it back.
    mode(p, other, 1);
    EXPECT_EQ(proxy(p).partner, 0u);
    tick();
    EXPECT_EQ(state(p), 0);
    EXPECT_EQ(part_flags(p, 0), 0x14u);

    mode(p, partner, 1);
    tick();
    ASSERT_EQ(state(p), 1);
    EXPECT_EQ(proxy(p).partner, partner);
    EXPECT_EQ(part_flags(p, 0), 0x4u);  // queried, not drawn
    const float own = proxy(p).head.hit_points;
    GuestStackFrame f;
    const uint32_t hit = f.alloc(sizeof(DamagePayload));
    guest_write(hit, DamagePayload{0, other, 2.5f, 0, {}, {}});
    send_message(MSG_DAMAGE, other, p, hit, sizeof(DamagePayload));
    EXPECT_EQ(test_body(partner).damage_messages, 1u);
    EXPECT_FLOAT_EQ(test_body(partner).last_amount, 2.5f);
    EXPECT_FLOAT_EQ(proxy(p).head.hit_points, own);
    mode(p, partner, 2);  // no such mode
    tick();
    EXPECT_EQ(state(p), 1);
    // Mode 0 sends it back at once and drops the partner (the part's other flags stay); the
    // partner's request takes it again.
    head(proxy(p).part_handles[0]).flags |= 0x1;
    mode(p, partner, 0);
    EXPECT_EQ(proxy(p).partner, 0u);
    EXPECT_EQ(state(p), 0);
    EXPECT_EQ(part_flags(p, 0), 0x14u);
    EXPECT_EQ(head(proxy(p).part_handles[0]).flags & 0x1, 0x1u);
    EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(p)).tick, 0u);
    mode(p, partner, 1);
    ASSERT_EQ(state(p), 1);
    EXPECT_EQ(proxy(p).partner, partner);

    destroy_object(partner);
    tick();
    tick();
    EXPECT_EQ(state(p), 0);
    EXPECT_EQ(part_flags(p, 0), 0x14u);
    // Idle, a hit is not taken at all.
    send_message(MSG_DAMAGE, other, p, hit, sizeof(DamagePayload));
    EXPECT_FLOAT_EQ(proxy(p).head.hit_points, own);
  }
}

// Active, a proxy takes a link's sender as its player object and answers it with code 0.
TEST_F(PartnerProxies, AnActiveProxyAnswersALinkWithCodeZero) {
  constexpr uint32_t RECORDER_CLASS = 62;
  add_class(ENTITY_GROUP, RECORDER_CLASS, 64);  // records the messages it gets (before any entity is made)
  part_list(51, 1);
  const uint32_t partner = spawn({}, 25), player = create(ENTITY_GROUP, RECORDER_CLASS);
  const uint32_t p = from_level(51, 0);
  mode(p, partner, 1);
  tick();
  EXPECT_EQ(state(p), 1);
  std::vector<uint32_t> codes;
  g_handler_behaviour = [&codes, player](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_LINK && m.target == player && data && m.length == 4) codes.push_back(guest_read<uint32_t>(data));
    return 1;
  };
  EXPECT_EQ(send_message(MSG_LINK, player, p, 0, 0), 1u);
  EXPECT_EQ(proxy(p).head.player_object, player);
  EXPECT_EQ(codes, std::vector<uint32_t>{0});
}

// The class block's constant words each refer to their own value in the class data, in order;
// the reference-node word refers to the node index kept beside them, the unit-record word is the
// plain 1 and the class has no animation set.
TEST_F(PartnerProxies, TheClassBlocksWordsReferToTheirOwnValues) {
  part_list(51, 1);
  ASSERT_NE(resolve_handle(from_level(51, 0)), 0u);
  const uint32_t data = family_d_class_data(51);
  ASSERT_NE(data, 0u);
  const FamilyDClassData& d = guest_ref<FamilyDClassData>(data);
  const uint32_t* words = reinterpret_cast<const uint32_t*>(&d.block);
  for (const uint32_t i : {0u, 1u, 2u, 17u, 62u})
    EXPECT_EQ(words[i], data + static_cast<uint32_t>(offsetof(FamilyDClassData, values)) + 4 * i) << i;
  EXPECT_EQ(d.block.reference_node, data + static_cast<uint32_t>(offsetof(FamilyDClassData, reference_node)));
  EXPECT_EQ(d.block.actor_info_word, 1u);
  EXPECT_EQ(d.block.motion_anim_set, 0u);
}

// The level record's initial mode: 0 enters idle and 1 active with the set-up (parts queried, not
// drawn; without a partner its first watch then sends it back); any other value leaves the proxy
// in DEFAULT_STATE, with no tick, until a mode request.
TEST_F(PartnerProxies, TheLevelRecordsInitialModeZeroOrOneIsEntered) {
  part_list(49, 1);
  struct Case {
    uint32_t initial;
    int16_t state;
  };
  for (const Case c : {Case{1, 1}, Case{0, 0}, Case{2, DEFAULT_STATE}, Case{7, DEFAULT_STATE}}) {
    SCOPED_TRACE(c.initial);
    const uint32_t p = from_level(49, c.initial);
    ASSERT_NE(resolve_handle(p), 0u);
    EXPECT_EQ(state(p), c.state);  // entered as the set-up's message returns
    if (c.state == 1) {
      EXPECT_EQ(part_flags(p, 0), 0x4u);
    } else {
      EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(p)).tick, 0u);
    }
    destroy_object(p);
    tick();
  }
}

// A further set-up (MSG_INIT, with a record naming no mode) is handled by the default state:
// directly, or after the idle state passes it on. The sender sees the answer 1 either way, as for
// the other default-state messages, and the proxy stays in its state.
TEST_F(PartnerProxies, ASetUpIsAnsweredWithOneInTheDefaultAndTheIdleState) {
  part_list(49, 1);
  for (const uint32_t initial : {5u, 0u}) {
    SCOPED_TRACE(initial);
    const uint32_t p = from_level(49, initial);
    const int16_t before = state(p);
    ASSERT_EQ(before, initial == 0 ? 0 : DEFAULT_STATE);
    GuestStackFrame f;
    const uint32_t record = f.alloc<EntityInitRecord>();
    ASSERT_NE(record, 0u);
    EntityInitRecord r{};
    r.position = {2, 0, -6};
    r.initial_state = 9;
    guest_write(record, r);
    EXPECT_EQ(send_message(MSG_INIT, 0, p, record, sizeof(EntityInitRecord)), 1u);
    EXPECT_EQ(state(p), before);
    destroy_object(p);
    tick();
  }
}

// The body holds two parts: a longer list gives two, not a write past the body, and says so in
// the log; a list of exactly two is made whole without that line.
TEST_F(PartnerProxies, ALongPartListIsCutToTheTwoPartsTheBodyHolds) {
  LogCapture log;
  part_list(51, 2);
  const uint32_t whole = from_level(51, 0);
  ASSERT_NE(resolve_handle(whole), 0u);
  EXPECT_EQ(proxy(whole).part_handle_count, 2);
  EXPECT_EQ(log.count("part list holds"), 0u);
  const uint32_t list = part_list(34, 3);
  for (int32_t i = 0; i < 3; ++i) head(single_class_piece(list, i)).flags = 0;  // drawn and queried
  const uint32_t p = from_level(34, 1);
  ASSERT_NE(resolve_handle(p), 0u);
  EXPECT_EQ(proxy(p).part_handle_count, 2);
  EXPECT_NE(proxy(p).part_handles[1], 0u);
  // The class load took every part of the list, the third too, out of drawing and queries.
  ASSERT_EQ(guest_ref<FamilyDClassData>(family_d_class_data(34)).part_list, list);
  ASSERT_EQ(single_class_piece_count(list), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(head(single_class_piece(list, i)).flags & 0x14, 0x14u) << i;
  EXPECT_EQ(log.count("entity class 34: its part list holds 3 parts"), 1u);
}
}  // namespace

namespace {
// A destroy request takes an active proxy's parts out of the query tree and ends its watch. The
// slot keeps its scene node and parts for its next proxy; the pool's release frees them, for an
// idle proxy still live as for a destroyed one's slot (the parts go with the node they hang on).
TEST_F(PartnerProxies, ADestroyRequestLeavesTheQueriesAndThePoolsReleaseFreesTheParts) {
  part_list(51, 2);
  const uint32_t partner = spawn({}, 25);
  const uint32_t idle = from_level(51, 0), active = from_level(51, 0);
  tick();
  mode(active, partner, 1);
  tick();
  ASSERT_EQ(state(idle), 0);
  ASSERT_EQ(state(active), 1);
  // Idle, a message outside the idle state's list goes to the common cases: a placement moves it.
  {
    GuestStackFrame f;
    const uint32_t at = f.alloc(sizeof(EntityPlacement));
    guest_write(at, EntityPlacement{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {7, 1, -2}});
    EXPECT_EQ(send_message(MSG_SET_PLACEMENT, 0, idle, at, sizeof(EntityPlacement)), 1u);
    EXPECT_EQ(proxy(idle).head.position.x, 7.0f);
    EXPECT_EQ(proxy(idle).head.position.z, -2.0f);
  }
  std::vector<uint32_t> nodes, parts;
  for (const uint32_t p : {idle, active}) {
    nodes.push_back(proxy(p).head.model);
    parts.insert(parts.end(), {proxy(p).part_handles[0], proxy(p).part_handles[1]});
  }
  ASSERT_EQ(part_flags(active, 1), 0x4u);
  // Bit 0x1, which no routine here sets, marks the node and its parts: the destroy request sets
  // the query bit on the parts and clears nothing, so the mark the parts take from their node stays.
  head(proxy(active).head.model).flags |= 0x1;
  for (int32_t i = 0; i < 2; ++i) head(proxy(active).part_handles[i]).flags |= 0x1;
  send_message(MSG_DESTROY, 0, active, 0, 0);
  ASSERT_NE(resolve_handle(active), 0u);
  EXPECT_EQ(part_flags(active, 0), 0x14u);
  EXPECT_EQ(part_flags(active, 1), 0x14u);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(head(proxy(active).part_handles[i]).flags & 0x1, 0x1u) << i;
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(active)).tick, 0u);
  destroy_object(active);
  EXPECT_EQ(resolve_handle(active), 0u);
  for (const uint32_t r : nodes) EXPECT_EQ(resource_ref_count(r), 1) << r;
  for (const uint32_t r : parts) EXPECT_GT(resource_ref_count(r), 0) << r;
  release_all_class_pools(ENTITY_GROUP);
  for (const uint32_t r : nodes) EXPECT_EQ(resource_ref_count(r), 0) << r;
  for (const uint32_t r : parts) EXPECT_EQ(resource_ref_count(r), 0) << r;
}

// MSG_DESTRUCT lets go of the node (and with it the parts that hang on it) and of each part, and
// clears their words, so the pool's own release of the slot after it gives nothing back again.
TEST_F(PartnerProxies, TheDestructReleasesTheNodeAndPartsAndClearsTheirWords) {
  part_list(50, 2);
  const uint32_t p = from_level(50, 0);
  tick();
  const uint32_t node = proxy(p).head.model;
  const uint32_t parts[2] = {proxy(p).part_handles[0], proxy(p).part_handles[1]};
  ASSERT_NE(parts[1], 0u);
  for (const uint32_t r : parts) ASSERT_EQ(resource_ref_count(r), 2) << r;  // the node's and the proxy's
  const int32_t node_refs = resource_ref_count(node);
  EXPECT_EQ(send_message(MSG_DESTRUCT, 0, p, 0, 0), 1u);
  EXPECT_EQ(proxy(p).head.model, 0u);
  EXPECT_EQ(resource_ref_count(node), node_refs - 1);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(proxy(p).part_handles[i], 0u) << i;
    EXPECT_EQ(resource_ref_count(parts[i]), 0) << i;
  }
  destroy_object(p);
  release_all_class_pools(ENTITY_GROUP);
  EXPECT_EQ(resource_ref_count(node), node_refs - 1);
}
}  // namespace
