// The players' entity family's mode switching: the mount, the class block of the same motion set in
// the new mode, the shield, the regenerating value's bound, the count limit and the camera-mode
// code into and out of mode 2; and the stop at the end of a match.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/group_storage.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/weapons.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/object_framework/object_world_fixture.h"

namespace {

std::vector<uint32_t> g_codes;

class FamilyAModes : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    register_all_classes();
    add_class(1, 5, 16);
    add_class(3, 12, 16);
    add_class(3, 13, 16);
    player_ = create(1, 5);
    g_codes.clear();
    g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_LINK) g_codes.push_back(guest_read<uint32_t>(data));
      return 1;
    };
    entity_ = create(2, 28);
    body_ = resolve_handle(entity_);
    ASSERT_NE(body_, 0u);
    guard_slots_after(entity_);  // a write past the entity's body fails the test
    // The class's record and the mode-0 block of motion set 2 (as a state-1 entry would leave it).
    b().record = RECORD;
    b().base.class_block = RECORD + 0x558;
    b().base.player_object = player_;
    for (uint32_t m = 0; m < 3; ++m) guest_write<float>(0x2A7200 + 4 * m, 10.0f * static_cast<float>(m + 1));
    // The bounds of +0xB0 in the blocks of set 2 (unit 62's data: mode 0 and mode 1).
    guest_write<float>(0x194C48 + 0x208 + 0x18, 3.0f);
    guest_write<float>(0x194C48 + 0xC30 + 0x18, 7.0f);
  }
  FamilyABody& b() { return guest_ref<FamilyABody>(body_); }
  static constexpr uint32_t RECORD = 0x1FC338;
  uint32_t player_ = 0, entity_ = 0, body_ = 0;
};

}  // namespace

// Mode 1 from a fresh entity makes its mount and moves to the mode-1 block of the same set without
// a message; mode 2 replaces the mount, takes the mode-0 block of set 2 (mode 2 has none) and sends
// code 6; back to mode 0 with the second-pair flag sends code 7, sets flag 0x2 and lowers +0xB0 to
// the mode-0 bound.
TEST_F(FamilyAModes, ModeChangesSwapMountBlockShieldAndCode) {
  b().base.mode = 1;  // from the init record, before any mount exists
  family_a_set_mode(entity_, 1);
  const uint32_t mount1 = b().weapon_mount;
  EXPECT_EQ(handle_class(mount1), 12u);
  EXPECT_EQ(b().base.class_block, RECORD + 0xD88);
  EXPECT_EQ(b().base.shield, 20.0f);
  EXPECT_EQ(b().base.secondary_supply, 7.0f);
  EXPECT_TRUE(g_codes.empty());

  b().base.flags = ENTITY_FLAG_FAMILY_A_STATE;
  family_a_set_mode(entity_, 2);
  EXPECT_EQ(resolve_handle(mount1), 0u);
  EXPECT_EQ(handle_class(b().weapon_mount), 13u);
  EXPECT_EQ(b().base.secondary_count_max, 4);
  EXPECT_EQ(b().base.class_block, RECORD + 0x558);
  EXPECT_EQ(b().base.shield, 30.0f);
  EXPECT_EQ(b().base.secondary_supply, 3.0f);
  EXPECT_EQ(b().base.flags, 0u);
  EXPECT_EQ(g_codes, std::vector<uint32_t>{6});

  b().base.flags = 0x4000;
  b().base.secondary_supply = 2.0f;  // below the mode-0 bound: kept
  family_a_set_mode(entity_, 0);
  EXPECT_EQ(b().weapon_mount, 0u);
  EXPECT_EQ(b().base.secondary_count_max, 4);  // record +0xF90 of unit 62
  EXPECT_EQ(b().base.mode, 0u);
  EXPECT_EQ(b().base.shield, 10.0f);
  EXPECT_EQ(b().base.secondary_supply, 2.0f);
  EXPECT_EQ(b().base.flags, 0x4000u | ENTITY_FLAG_FAMILY_A_STATE);
  EXPECT_EQ(g_codes, (std::vector<uint32_t>{6, 7}));

  // The same mode again only refills the shield; an unknown mode is mode 0.
  b().base.shield = 1.0f;
  family_a_set_mode(entity_, 0);
  EXPECT_EQ(b().base.shield, 10.0f);
  family_a_set_mode(entity_, 1);
  family_a_set_mode(entity_, 5);
  EXPECT_EQ(b().base.mode, 0u);
  EXPECT_EQ(b().weapon_mount, 0u);
  EXPECT_EQ(b().base.class_block, RECORD + 0x558);
  EXPECT_EQ(g_codes, (std::vector<uint32_t>{6, 7}));  // modes 0 and 1 change without a message
}

// A mode change keeps the motion set of the block it leaves, found by the block's place in the
// record: sets 3 and 1 from the mode-1 and mode-2 blocks.
TEST_F(FamilyAModes, ModeChangeKeepsTheMotionSetOfEachBlock) {
  struct Case {
    uint32_t from_mode, set, to_mode;
  };
  for (const Case c : {Case{1, 3, 0}, Case{2, 1, 1}, Case{1, 2, 2}, Case{0, 3, 1}}) {
    SCOPED_TRACE(testing::Message() << c.from_mode << " " << c.set << " " << c.to_mode);
    family_a_set_mode(entity_, c.from_mode);
    b().base.class_block = RECORD + family_a_block_offset(c.from_mode, c.set);
    family_a_set_mode(entity_, c.to_mode);
    EXPECT_EQ(b().base.mode, c.to_mode);
    EXPECT_EQ(b().base.class_block, RECORD + family_a_block_offset(c.to_mode, c.set));
  }
}

// A handle that no longer resolves changes nothing and says so; the stop at the end of a match
// zeroes the motion and sets the stop request.
// An attachment reset ends the node effects 0, 3 and 4 and gives the entity two new ones of its
// kind's class, 3 on the record's first effect node and 4 on its second; kind 0 gives none.
TEST_F(FamilyAModes, AttachmentResetsReplaceTheNodeEffectsByKind) {
  add_class(4, FAMILY_A_ATTACHMENT_CLASS_1, 16);
  add_class(4, FAMILY_A_ATTACHMENT_CLASS_2, 16);
  FamilyAClassRecord& r = guest_ref<FamilyAClassRecord>(RECORD);
  r.load.nodes[7] = 5;
  r.load.nodes[8] = 6;
  b().effects[0] = create(4, FAMILY_A_ATTACHMENT_CLASS_1);
  static std::vector<std::pair<uint32_t, int32_t>> nodes;  // each new effect's node
  static std::vector<CreationRecord> records;              // and its whole creation record
  nodes.clear();
  records.clear();
  g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_INIT && handle_group(m.target) == 4 && data) {
      nodes.push_back({m.target, guest_read<CreationRecord>(data).parent_node});
      records.push_back(guest_read<CreationRecord>(data));
    }
    return 1;
  };
  std::vector<uint32_t> before = {b().effects[0]};
  struct Case {
    uint32_t kind, cls;
  };
  for (const Case c : {Case{1, FAMILY_A_ATTACHMENT_CLASS_1}, Case{2, FAMILY_A_ATTACHMENT_CLASS_2}, Case{0, 0}}) {
    SCOPED_TRACE(c.kind);
    family_a_reset_attachments(entity_, c.kind);
    for (const uint32_t old : before) EXPECT_EQ(resolve_handle(old), 0u);
    EXPECT_EQ(b().effects[0], 0u);
    before.clear();
    for (const uint32_t k : {3u, 4u}) {
      const uint32_t e = b().effects[k];
      if (!c.cls) {
        EXPECT_EQ(e, 0u) << k;
        continue;
      }
      ASSERT_NE(resolve_handle(e), 0u) << k;
      EXPECT_EQ(handle_class(e), c.cls);
      EXPECT_NE(std::find(nodes.begin(), nodes.end(), std::pair{e, k == 3 ? 5 : 6}), nodes.end()) << k;
      before.push_back(e);
    }
  }
  // Each effect is made with no amount, position or box of its own and the identity orientation.
  ASSERT_EQ(records.size(), 4u);
  for (const CreationRecord& r : records) {
    EXPECT_EQ(r.magnitude, 0.0f);
    EXPECT_EQ(r.position.x, 0.0f);
    EXPECT_EQ(r.position.z, 0.0f);
    EXPECT_EQ(r.orientation.m[0][0], 1.0f);
    EXPECT_EQ(r.orientation.m[1][0], 0.0f);
    EXPECT_EQ(r.orientation.m[2][2], 1.0f);
    EXPECT_EQ(r.box_min.y, std::numeric_limits<float>::max());
    EXPECT_EQ(r.box_max.y, -std::numeric_limits<float>::max());
  }
}

TEST_F(FamilyAModes, StaleHandleAndStop) {
  b().base.velocity = {1, 2, 3};
  b().base.angular_velocity = {-4, 5, 6};
  b().base.push_ticks = 5;
  family_a_stop_motion(entity_);
  for (const Vec3& v : {b().base.velocity, b().base.angular_velocity}) {
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
  }
  EXPECT_EQ(b().base.push_ticks, 0u);
  EXPECT_EQ(b().stop_request, 1u);
  destroy_object(entity_);
  LogCapture log;
  family_a_set_mode(entity_, 2);
  EXPECT_TRUE(log.contains("does not resolve; nothing changed"));
  family_a_stop_motion(entity_);  // nothing, and no write into a freed body
}

namespace {

// The mode fixture's entity on a model of its own, so clips it starts take a channel.
class FamilyAModesOnAModel : public FamilyAModes, public model_test::ModelWorld {
 protected:
  void SetUp() override {
    FamilyAModes::SetUp();
    start();
    definition("rig", {{-1, model_test::translation(0, 0, 0)}});
    b().base.model = model("rig");
  }
  void TearDown() override {
    stop();
    FamilyAModes::TearDown();
  }
};

}  // namespace

// The model value starts the shared clip its index names for the mount's class: mount class 12
// clips 0, 1, 4; class 13 clips 3, 1, 2; no mount clips 0, 1, 2. An index past 2 starts nothing.
TEST_F(FamilyAModesOnAModel, ModelValueStartsTheSharedClipOfTheMountsColumn) {
  for (uint32_t k = 0; k < 5; ++k) guest_write<uint32_t>(0x1EB410 + 4 * k, 0x7100 + k);
  const uint32_t current = group_block(GroupBlock::entity_anim_current);
  ASSERT_NE(current, 0u);
  const struct {
    uint32_t mount_class;
    uint32_t clips[3];
  } cases[] = {{12, {0, 1, 4}}, {13, {3, 1, 2}}, {0, {0, 1, 2}}};
  for (const auto& c : cases) {
    b().weapon_mount = c.mount_class ? create(3, c.mount_class) : 0;
    for (uint32_t index = 0; index < 3; ++index) {
      SCOPED_TRACE(testing::Message() << c.mount_class << " " << index);
      family_a_set_model_value(entity_, index);
      EXPECT_EQ(guest_read<uint32_t>(current), 0x7100 + c.clips[index]);
    }
  }
  guest_write<uint32_t>(current, 0x55);
  family_a_set_model_value(entity_, 3);
  EXPECT_EQ(guest_read<uint32_t>(current), 0x55u);
}

// Each mode's mount is made on the entity's model with no nodes (-1 and -1) and no point.
TEST_F(FamilyAModes, MountsAreMadeWithoutNodes) {
  std::vector<WeaponCreationRecord> made;
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_INIT && handle_group(m.target) == 3 && m.length == sizeof(WeaponCreationRecord))
      made.push_back(guest_read<WeaponCreationRecord>(data));
    return 1;
  };
  b().base.model = 0x00C0FFEE;  // passed on, never resolved
  family_a_set_mode(entity_, 1);
  family_a_set_mode(entity_, 2);
  ASSERT_EQ(made.size(), 2u);
  for (const WeaponCreationRecord& r : made) {
    EXPECT_EQ(r.owner, entity_);
    EXPECT_EQ(r.model, 0x00C0FFEEu);
    EXPECT_EQ(r.value_a, -1);
    EXPECT_EQ(r.value_b, -1);
    EXPECT_EQ(r.point, 0u);
  }
}

// A block outside the record's grid (a substitute block) counts as motion set 0.
TEST_F(FamilyAModes, ASubstituteBlockCountsAsSetZero) {
  b().base.class_block = 0x00ABC000;
  family_a_set_mode(entity_, 1);
  EXPECT_EQ(b().base.class_block, RECORD + family_a_block_offset(1, 0));
}
