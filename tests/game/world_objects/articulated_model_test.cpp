// Articulated models (group 11 slots 3, 4 and 5): the model shown at the object, one node anchor
// per node standing on its node with its children, the selectors choosing the clip the model
// plays, the level reader's anchors re-bound by name, and the switch-on that copies a player's
// model, spawns the mount set of the entity's mode and removes it again at the switch-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/players.h"
#include "game/object_framework/weapons.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "game/world_objects/world_objects.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/world_objects/world_entity_fixture.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/stack_frame_guard.h"

namespace {

using model_test::translation;

constexpr uint32_t WEAPON_GROUP = 3, PLAYER_ENTITY_CLASS = 26, TEST_ENTITY_BODY_BYTES = 0x300;

class ArticulatedTest : public world_test::WorldEntityTest {
 protected:
  void SetUp() override {
    WorldEntityTest::SetUp();
    // The puppet: a hip at the origin, a neck 2 above it, a hand 1 to the side of the neck.
    puppet_ = models_.definition("puppet", {{-1, translation(0, 0, 0)}, {0, translation(0, 2, 0)}, {1, translation(1, 0, 0)}});
    name_nodes(puppet_, {"hip", "neck", "hand"});
    wave_ = models_.clip("wave", 2, 30, {0}, {});
    walk_ = models_.clip("walk", 2, 30, {0}, {});
  }
  void name_nodes(uint32_t definition, const std::vector<std::string>& names) {
    const ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(definition));
    for (size_t i = 0; i < names.size(); ++i) {
      PoseNode& n = guest_ref<PoseNode>(d.pose_nodes + static_cast<uint32_t>(i * sizeof(PoseNode)));
      std::memset(n.pose_name, 0, sizeof n.pose_name);
      std::memcpy(n.pose_name, names[i].data(), std::min(names[i].size(), sizeof n.pose_name));
    }
  }
  uint32_t make(uint32_t cls, const std::string& name, uint32_t parent = 0, Vec3 at = {}) {
    GuestStackFrame frame;
    const uint32_t p = frame.alloc(12);
    guest_write(p, at);
    const uint32_t record = world_creation_record(frame, name.c_str(), 0, parent, p, 0);
    return create_object(WORLD_GROUP, cls, record, sizeof(WorldObjectInitRecord));
  }
  WorldObjectHead& head_of(uint32_t h) { return guest_ref<WorldObjectHead>(resolve_handle(h)); }
  ArticulatedModelObject& art(uint32_t h) { return guest_ref<ArticulatedModelObject>(resolve_handle(h)); }
  NodeAnchorObject& anchor(uint32_t h) { return guest_ref<NodeAnchorObject>(resolve_handle(h)); }
  std::vector<uint32_t> children(uint32_t h) {
    std::vector<uint32_t> out;
    world_for_each_child(h, [&](uint32_t c) { out.push_back(c); });
    return out;
  }
  std::string name_of(uint32_t h) { return std::string(head_of(h).name, strnlen(head_of(h).name, 64)); }
  Vec3 position_of(uint32_t h) {
    const float* p = head_of(h).position;
    return {p[0], p[1], p[2]};
  }
  const AnimChannel& channel0(uint32_t model) { return models_.inst(model).channels[0]; }
  uint32_t flags_of(uint32_t model) { return models_.inst(model).head.flags; }
  void switch_to(uint32_t h, uint32_t value) { send_msg_11002(h, value); }
  uint32_t load(const level::Entry& entry) { return world_test::load_object_entry(entry); }
  // The mount-set classes, a player object and an owner source that owns it; the player object
  // answers the instance query with players_model_. The source's handle.
  uint32_t player_source() {
    add_registry(WEAPON_GROUP, 46, 0);
    add_class(WEAPON_GROUP, MOUNT_SET_MODE1_CLASS, sizeof(WeaponMountBody));
    add_class(WEAPON_GROUP, MOUNT_SET_MODE2_CLASS, sizeof(WeaponMountBody));
    add_registry(PLAYER_GROUP, 1, 0);
    add_class(PLAYER_GROUP, 0, 1024);
    player_ = create(PLAYER_GROUP, 0);
    g_handler_behaviour = [this](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_GET_INSTANCE && data) guest_write<uint32_t>(data, players_model_);
      if (m.id == MSG_INIT && data && handle_group(m.target) == WEAPON_GROUP)
        mount_made_with_ = guest_read<WeaponCreationRecord>(data);
      return 1;
    };
    const uint32_t source = make(ENTITY_OWNER_CLASS, "source");
    guest_ref<EntityOwnerObject>(resolve_handle(source)).owned = player_;
    return source;
  }
  // player_source() with the player object controlling an entity of the player's class 26 in
  // `mode`, showing the puppet: the source's handle.
  uint32_t source_showing_player(uint32_t mode) {
    const uint32_t source = player_source();
    add_test_class(PLAYER_ENTITY_CLASS, {.make_model = [this] { return models_.model("puppet"); }});
    const uint32_t e = spawn({}, PLAYER_ENTITY_CLASS);
    body(e).mode = mode;
    control(e);
    return source;
  }
  // The player object controls entity e: its model is the one the player shows.
  void control(uint32_t e) {
    guest_write<uint32_t>(resolve_handle(player_) + player_field::TARGET, e);
    players_model_ = body(e).model;
  }
  uint32_t puppet_ = 0, wave_ = 0, walk_ = 0, player_ = 0, players_model_ = 0;
  WeaponCreationRecord mount_made_with_{};  // the creation record of the last mount set made
};

TEST_F(ArticulatedTest, AModelMadeByNameGetsAnAnchorOnEachNodeThatCarriesItsChildren) {
  const uint32_t a = make(ARTICULATED_CLASS, "puppet", 0, {10, 0, 0});
  ASSERT_NE(a, 0u);
  const uint32_t model = art(a).model;
  ASSERT_NE(model, 0u);
  EXPECT_EQ(flags_of(model) & 0x14, 0u) << "drawn and queried";
  EXPECT_EQ(models_.inst(model).head.category_mask, 8u);
  EXPECT_EQ(art(a).mount_set, 0u) << "no mount set before it is switched on";
  EXPECT_EQ(art(a).source, 0u);
  const std::vector<uint32_t> anchors = children(a);
  ASSERT_EQ(anchors.size(), 3u);
  const char* names[3] = {"node_hip", "node_neck", "node_hand"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(name_of(anchors[i]), names[i]);
    EXPECT_EQ(anchor(anchors[i]).model, model);
    EXPECT_EQ(anchor(anchors[i]).node, i);
    EXPECT_EQ(head_of(anchors[i]).flags & ANCHOR_FLAGS, ANCHOR_FLAGS);
  }
  // The model is placed at the object only once the object is moved; then the hand's anchor
  // stands at its node, and what hangs under it stands there too.
  const uint32_t held = make(PLACED_CLASS, "held", anchors[2]);
  GuestStackFrame frame;
  const uint32_t to = frame.alloc(12);
  guest_write(to, Vec3{10, 0, 5});
  group11_move_to_position(a, to);
  model_update_pose(model);
  {
    // The anchors' turn for their children is a cleared scratch of three floats, nothing past it.
    StackFrameGuard guard;
    group11_refresh_transform(a);
    EXPECT_TRUE(guard.check().empty()) << guard.describe();
  }
  const Vec3 hand = position_of(anchors[2]);
  EXPECT_FLOAT_EQ(hand.x, 11.0f);
  EXPECT_FLOAT_EQ(hand.y, 2.0f);
  EXPECT_FLOAT_EQ(hand.z, 5.0f);
  const Vec3 h = position_of(held);
  EXPECT_FLOAT_EQ(h.x, 11.0f);
  EXPECT_FLOAT_EQ(h.y, 2.0f);
  EXPECT_FLOAT_EQ(h.z, 5.0f);
  EXPECT_EQ(resource_ref_count(model), 4) << "the object's and each anchor's";
  destroy_object(a);
  EXPECT_FALSE(resolve_handle(anchors[0])) << "the anchors go with it";
  EXPECT_FALSE(resolve_handle(held));
  EXPECT_EQ(resource_ref_count(model), 0);
}

// Each anchor is bound to the node its name finds, the first of that name: a model whose last two
// nodes share a name gets two anchors on the earlier one.
TEST_F(ArticulatedTest, AnAnchorIsBoundToTheFirstNodeOfItsName) {
  const uint32_t twins =
      models_.definition("twins", {{-1, translation(0, 0, 0)}, {0, translation(0, 1, 0)}, {0, translation(0, 3, 0)}});
  name_nodes(twins, {"hip", "arm", "arm"});
  const uint32_t a = make(ARTICULATED_CLASS, "twins");
  ASSERT_NE(art(a).model, 0u);
  const std::vector<uint32_t> anchors = children(a);
  ASSERT_EQ(anchors.size(), 3u);
  const int32_t bound[3] = {0, 1, 1};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(anchor(anchors[i]).node, bound[i]) << i;
}

TEST_F(ArticulatedTest, ANamelessObjectHasTheDefaultNameAndNoModelAndAnUnknownModelNoTick) {
  const uint32_t a = make(ARTICULATED_CLASS, "");
  EXPECT_EQ(name_of(a), ARTICULATED_DEFAULT_NAME);
  EXPECT_EQ(art(a).model, 0u);
  EXPECT_NE(guest_ref<InstanceHeader>(handle_record(a)).tick, 0u);
  const uint32_t b = make(ARTICULATED_CLASS, "no_such_model");
  EXPECT_EQ(art(b).model, 0u);
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(b)).tick, 0u);
  EXPECT_TRUE(children(b).empty());
}

// A selector's clip is named by the selector: one made without a name holds no clip, also in a
// slot whose last selector held one.
TEST_F(ArticulatedTest, ASelectorWithoutANameHoldsNoClip) {
  const uint32_t named = make(ANIM_SELECTOR_CLASS, "wave");
  ASSERT_EQ(guest_ref<AnimSelectorObject>(resolve_handle(named)).anim, wave_);
  destroy_object(named);
  game_clock_ms() += 1;  // the update step that frees the slot runs once the clock has moved
  update_all_objects();
  const uint32_t bare = make(ANIM_SELECTOR_CLASS, "");
  ASSERT_NE(resolve_handle(bare), 0u);
  EXPECT_EQ(guest_ref<AnimSelectorObject>(resolve_handle(bare)).anim, 0u);
}

TEST_F(ArticulatedTest, SelectorsChooseTheClipTheModelPlays) {
  const uint32_t a = make(ARTICULATED_CLASS, "puppet");
  const uint32_t model = art(a).model;
  const uint32_t wave = make(ANIM_SELECTOR_CLASS, "wave", a), walk = make(ANIM_SELECTOR_CLASS, "walk", a);
  EXPECT_EQ(guest_ref<AnimSelectorObject>(resolve_handle(wave)).anim, wave_);
  EXPECT_EQ(head_of(wave).switch_state, 2u);
  switch_to(wave, 1);
  EXPECT_EQ(art(a).current_anim, wave);
  EXPECT_EQ(models_.inst(model).channel_count, 1);
  EXPECT_EQ(channel0(model).animation, wave_);
  EXPECT_EQ(channel0(model).flags, 0x29u);
  EXPECT_EQ(channel0(model).blend_in, 300u);
  EXPECT_EQ(channel0(model).priority, 10u);
  game_clock_ms() = 1200;
  switch_to(walk, 1);
  EXPECT_EQ(art(a).current_anim, walk);
  EXPECT_EQ(head_of(wave).switch_state, 2u) << "the previous selector is switched off";
  EXPECT_EQ(channel0(model).animation, walk_);
  switch_to(wave, 2);  // not the current one: the walk goes on
  EXPECT_EQ(art(a).current_anim, walk);
  EXPECT_EQ(channel0(model).flags & CHANNEL_STOP_FLAGS, 0u);
  game_clock_ms() = 1300;
  switch_to(walk, 1);  // the current one again: its clip restarts, it stays on
  EXPECT_EQ(head_of(walk).switch_state, 1u);
  EXPECT_EQ(channel0(model).start_time, 1300u);
  game_clock_ms() = 1400;
  switch_to(walk, 0);  // toggled off while current: the clip fades out now
  EXPECT_EQ(art(a).current_anim, 0u);
  EXPECT_EQ(channel0(model).flags & CHANNEL_STOP_FLAGS, CHANNEL_STOP_FLAGS);
  EXPECT_EQ(channel0(model).blend_out, 0u);
  EXPECT_EQ(channel0(model).end_time, 1400u);
  switch_to(wave, 0);  // toggled on from off
  EXPECT_EQ(art(a).current_anim, wave);
}

TEST_F(ArticulatedTest, AnOwnerSelectorSendsItsClipToTheOwnedEntityAndZeroWhenOff) {
  add_class(ENTITY_GROUP, 7, TEST_ENTITY_BODY_BYTES);
  const uint32_t e = create(ENTITY_GROUP, 7);
  std::vector<uint32_t> got;
  g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_ANIM_START && data) got.push_back(guest_read<uint32_t>(data));
    return 1;
  };
  const uint32_t owner = make(ENTITY_OWNER_CLASS, "owner");
  guest_ref<EntityOwnerObject>(resolve_handle(owner)).owned = e;
  const uint32_t s = make(ANIM_SELECTOR_CLASS, "wave", owner);
  switch_to(s, 1);
  switch_to(s, 2);
  EXPECT_EQ(got, (std::vector<uint32_t>{wave_, 0}));
  // An owner whose object is no entity gets nothing.
  guest_ref<EntityOwnerObject>(resolve_handle(owner)).owned = owner;
  switch_to(s, 1);
  EXPECT_EQ(got.size(), 2u);
}

// A guest stack frame refused anywhere in the level reader's pass (the re-binding's two words
// among them) writes nothing through the refused frame: the guest's first page stays as filled.
TEST_F(ArticulatedTest, AStackFrameRefusedInTheLevelPassWritesNothingAtGuestZero) {
  set_resource_name(models_.model("puppet"), models_.text("stage_puppet"));
  auto entry2 = [](LevelStreamWriter& s) { s.back_reference(2); };
  level::WorldObject o{.name = "stage"};
  o.children = {level::node_anchor({.name = "node_hand", .switch_state = 2}, 0,
                                   [](LevelStreamWriter& s) { s.external(MODEL_TYPE, "stage_puppet"); }),
                level::node_anchor({.name = "node_tail", .switch_state = 2}, 1, entry2)};
  const level::Entry entry = level::articulated_model(o, {.class_version = 1, .model = entry2});
  uint32_t runs = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    fill_low_guest_page();
    load(entry);
    EXPECT_TRUE(low_guest_page_kept()) << "stack frame allocation " << nth << " refused";
    ++runs;
  });
  EXPECT_GT(runs, 4u) << "the pass takes a frame for each anchor's two words";
}

// Level data: the anchors that name the parent's model are bound by node name (one whose name
// names no node keeps its stored index, one on another model keeps its binding), the first
// selector that is on becomes current, and the legacy records of a version-1 record are read.
TEST_F(ArticulatedTest, LevelDataRebindsTheAnchorsOnTheSameModelByName) {
  set_resource_name(models_.model("puppet"), models_.text("stage_puppet"));
  set_resource_name(models_.model("puppet"), models_.text("other_puppet"));
  // The stream's list: 0 the object, 1 the first anchor, 2 its model (a copy of the named one),
  // 3 and 4 the other anchors, 5 the third one's model; the rest name entry 2 again.
  auto named = [](const char* name) { return [name](LevelStreamWriter& s) { s.external(MODEL_TYPE, name); }; };
  auto clip = [](const char* name) { return [name](LevelStreamWriter& s) { s.external(ANIM_TYPE, name); }; };
  auto entry2 = [](LevelStreamWriter& s) { s.back_reference(2); };
  level::WorldObject o{.name = "stage"};
  o.children = {level::node_anchor({.name = "node_hand", .switch_state = 2}, 0, named("stage_puppet")),
                level::node_anchor({.name = "node_tail", .switch_state = 2}, 1, entry2),
                level::node_anchor({.name = "node_hip", .switch_state = 2}, 2, named("other_puppet")),
                level::anim_selector({.name = "wave", .switch_state = 2}, clip("wave")),
                level::anim_selector({.name = "walk", .switch_state = 1}, clip("walk"))};
  const uint32_t a = load(level::articulated_model(o, {.class_version = 1, .model = entry2}));
  ASSERT_NE(a, 0u);
  const uint32_t shown = art(a).model;
  ASSERT_NE(shown, 0u);
  EXPECT_EQ(flags_of(shown) & 0x14, 0u);
  const std::vector<uint32_t> c = children(a);
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(anchor(c[0]).model, shown);
  EXPECT_EQ(anchor(c[0]).node, 2) << "bound by its name";
  EXPECT_EQ(anchor(c[1]).node, 1) << "no node of that name: the stored index";
  EXPECT_NE(anchor(c[2]).model, shown);
  EXPECT_EQ(anchor(c[2]).node, 2) << "another model's anchor keeps its binding";
  // An anchor bound to no node of that other model (placed away from the object) moves with the
  // object like any child, not to the other model's placement.
  anchor(c[2]).node = -1;
  models_.inst(anchor(c[2]).model).head.position = {50, 0, 0};
  GuestStackFrame frame;
  const uint32_t to = frame.alloc(12);
  guest_write(to, Vec3{10, 0, 5});
  group11_move_to_position(a, to);
  group11_refresh_transform(a);
  const Vec3 unbound = position_of(c[2]);
  EXPECT_EQ(unbound.x, 10.0f);
  EXPECT_EQ(unbound.z, 5.0f);
  EXPECT_EQ(art(a).current_anim, c[4]) << "the selector that is on";
  EXPECT_EQ(channel0(shown).animation, walk_);
}

// The legacy records are read for class versions 1 (7) and 2 (9) only, each kept in its place: a
// record of the current version that is a child is followed by its sibling, which stays the
// parent's child.
TEST_F(ArticulatedTest, ACurrentVersionRecordReadsNoLegacyRecords) {
  set_resource_name(models_.model("puppet"), models_.text("stage_puppet"));
  auto named = [](LevelStreamWriter& s) { s.external(MODEL_TYPE, "stage_puppet"); };
  for (const auto& [version, kept] : {std::pair{1, 7u}, {2, 9u}, {ARTICULATED_DATA_VERSION, 0u}}) {
    SCOPED_TRACE(version);
    level::WorldObject o{.name = "rack"};
    std::vector<level::Entry> legacy;
    for (int i = 0; i < 9; ++i) legacy.push_back(level::data_block({.name = "old " + std::to_string(i)}, {}));
    o.children = {
        level::articulated_model({.name = "arm"}, {.class_version = version, .model = named, .legacy = legacy}),
        level::data_block({.name = "after"}, {})};
    const uint32_t parent = load(level::data_block(o, {}));
    ASSERT_NE(parent, 0u);
    const std::vector<uint32_t> c = children(parent);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(handle_class(c[0]), ARTICULATED_CLASS);
    EXPECT_NE(art(c[0]).model, 0u);
    EXPECT_EQ(name_of(c[1]), "after");
    for (uint32_t i = 0; i < 9; ++i) {
      const uint32_t h = art(c[0]).legacy_objects[i];
      if (i < kept) EXPECT_EQ(name_of(h), "old " + std::to_string(i)) << i;
      else EXPECT_EQ(h, 0u) << i;
    }
    // A read past the ninth would take the sibling's record as a tenth and keep it in the word
    // after the nine.
    EXPECT_EQ(art(c[0]).mount_set, 0u);
  }
}

// Switched on with a source that shows a player's model: a fresh copy of that model, the anchors
// bound to it, the mount set of the entity's mode spawned on it and the first selector current;
// switched off: the copy hidden and the mount set gone. Switched on again, the copy is replaced.
TEST_F(ArticulatedTest, SwitchingOnCopiesThePlayersModelAndSpawnsTheMountSetOfItsMode) {
  const uint32_t source = source_showing_player(2);
  const uint32_t players_model = players_model_;
  const uint32_t a = make(ARTICULATED_CLASS, "puppet");
  const uint32_t own_model = art(a).model;
  const std::vector<uint32_t> anchors = children(a);
  const uint32_t wave = make(ANIM_SELECTOR_CLASS, "wave", a);
  make(ANIM_SELECTOR_CLASS, "walk", a);
  art(a).source = source;
  guest_write<int32_t>(FAMILY_A_PLAYER0_VARIANT_ADDR, -1);

  switch_to(a, 1);
  const uint32_t copy = art(a).model;
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, own_model);
  EXPECT_NE(copy, players_model);
  EXPECT_EQ(resource_ref_count(own_model), 0) << "the object's and the anchors' references went to the copy";
  EXPECT_EQ(anchor(anchors[1]).model, copy);
  EXPECT_EQ(flags_of(copy) & 0x14, 0u);
  const uint32_t mount = art(a).mount_set;
  ASSERT_NE(mount, 0u);
  EXPECT_EQ(handle_class(mount), MOUNT_SET_MODE2_CLASS) << "mode 2";
  // Made on the copy with no owner, both values -1 and no point.
  EXPECT_EQ(mount_made_with_.owner, 0u);
  EXPECT_EQ(mount_made_with_.model, copy);
  EXPECT_EQ(mount_made_with_.value_a, -1);
  EXPECT_EQ(mount_made_with_.value_b, -1);
  EXPECT_EQ(mount_made_with_.point, 0u);
  EXPECT_EQ(guest_read<int32_t>(FAMILY_A_PLAYER0_VARIANT_ADDR), 0) << "an unset choice becomes 0";
  EXPECT_EQ(art(a).current_anim, wave) << "the first selector, even off";

  switch_to(a, 1);  // on again: a new copy, and the old copy's mount set goes with it
  const uint32_t second = art(a).model;
  EXPECT_NE(second, copy);
  EXPECT_FALSE(resolve_handle(mount));
  EXPECT_EQ(anchor(anchors[0]).model, second);
  const uint32_t mount2 = art(a).mount_set;
  EXPECT_NE(mount2, 0u);

  // A state that is neither on nor off leaves the copy shown and its mount set standing.
  switch_to(a, 3);
  EXPECT_EQ(flags_of(second) & 0x14, 0u);
  EXPECT_EQ(art(a).mount_set, mount2);

  switch_to(a, 2);
  EXPECT_EQ(flags_of(second) & 0x14, 0x14u) << "hidden";
  EXPECT_EQ(art(a).mount_set, 0u);
  EXPECT_FALSE(resolve_handle(mount2));
}

// The mount set goes with its pieces hidden and out of the queries, so that it is torn down at
// once rather than thrown off as debris: at the switch-off, and when a new copy replaces the old.
TEST_F(ArticulatedTest, TheMountSetIsHiddenBeforeItIsDestroyed) {
  const uint32_t source = source_showing_player(1);
  const uint32_t a = make(ARTICULATED_CLASS, "puppet");
  art(a).source = source;
  // The stand-in set carries one shown piece; its flags are noted as the set is destroyed.
  const uint32_t class_data = crt_calloc(1, sizeof(WeaponMountClassData));
  guest_ref<WeaponMountClassData>(class_data).piece_count = 1;
  uint32_t piece = 0, flags_at_destroy = 0;
  const auto base = g_handler_behaviour;
  g_handler_behaviour = [&](uint32_t record, int32_t state, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_DESTROY && handle_group(guest_read<uint32_t>(record)) == WEAPON_GROUP)
      flags_at_destroy = flags_of(piece);
    return base(record, state, m, data);
  };
  auto dress_mount = [&] {
    const uint32_t mount = art(a).mount_set;
    ASSERT_NE(mount, 0u);
    piece = models_.model("puppet");
    WeaponMountBody& m = guest_ref<WeaponMountBody>(resolve_handle(mount));
    m.class_data = class_data;
    m.pieces[0] = piece;
    models_.inst(piece).head.flags &= ~0x14u;  // shown and queried
  };
  switch_to(a, 1);
  dress_mount();
  switch_to(a, 1);  // a new copy: the old one's set goes
  EXPECT_EQ(flags_at_destroy & 0x14, 0x14u) << "replaced";
  dress_mount();
  flags_at_destroy = 0;
  switch_to(a, 2);
  EXPECT_EQ(flags_at_destroy & 0x14, 0x14u) << "switched off";
}

// Only the player's own entity classes (0, 26 to 29, 56 to 63) are dressed at the switch-on: the
// mount set of the entity's mode is spawned for them and for no class about their edges.
TEST_F(ArticulatedTest, OnlyThePlayersEntityClassesAreDressed) {
  const uint32_t source = player_source();
  const uint32_t a = make(ARTICULATED_CLASS, "puppet");
  art(a).source = source;
  struct Case {
    uint32_t cls;
    bool dressed;
  };
  for (const Case& c : {Case{0, true}, Case{1, false}, Case{25, false}, Case{26, true}, Case{29, true}, Case{30, false},
                        Case{55, false}, Case{56, true}, Case{63, true}, Case{64, false}}) {
    add_test_class(c.cls, {.make_model = [this] { return models_.model("puppet"); }});
    const uint32_t e = spawn({}, c.cls);
    body(e).mode = 1;
    control(e);
    switch_to(a, 1);
    ASSERT_NE(art(a).model, 0u) << c.cls;
    EXPECT_EQ(art(a).mount_set != 0, c.dressed) << c.cls;
    switch_to(a, 2);
    destroy_object(e);
  }
}

// The entity's mode chooses the mount set: 1 and 2 their own classes, any other mode none, even
// where the weapon group could make every class.
TEST_F(ArticulatedTest, OnlyModesOneAndTwoGetAMountSet) {
  const uint32_t source = player_source();
  for (uint32_t cls = 0; cls < 46; ++cls)
    if (cls != MOUNT_SET_MODE1_CLASS && cls != MOUNT_SET_MODE2_CLASS) add_class(WEAPON_GROUP, cls, 64);
  add_test_class(PLAYER_ENTITY_CLASS, {.make_model = [this] { return models_.model("puppet"); }});
  const uint32_t e = spawn({}, PLAYER_ENTITY_CLASS);
  control(e);
  const uint32_t a = make(ARTICULATED_CLASS, "puppet");
  art(a).source = source;
  struct Case {
    uint32_t mode;
    int32_t mount_class;  // -1: no mount set
  };
  for (const Case& c : {Case{2, MOUNT_SET_MODE2_CLASS}, Case{0, -1}, Case{1, MOUNT_SET_MODE1_CLASS}, Case{3, -1}}) {
    SCOPED_TRACE(c.mode);
    body(e).mode = c.mode;
    switch_to(a, 1);
    ASSERT_NE(art(a).model, 0u);
    const uint32_t mount = art(a).mount_set;
    if (c.mount_class < 0) EXPECT_EQ(mount, 0u);
    else EXPECT_EQ(mount ? static_cast<int32_t>(handle_class(mount)) : -1, c.mount_class);
    switch_to(a, 2);
  }
}

// A source that shows no model yet: the switch-on does nothing more, and the tick tries again
// every step until it does.
TEST_F(ArticulatedTest, ASwitchedOnObjectWithoutAModelRetriesTheCopyEachStep) {
  uint32_t shown = 0;
  const uint32_t placed = make(PLACED_CLASS, "shows");
  const uint32_t a = make(ARTICULATED_CLASS, "");
  art(a).source = placed;
  switch_to(a, 1);
  EXPECT_EQ(art(a).model, 0u);
  tick(33);
  EXPECT_EQ(art(a).model, 0u);
  shown = models_.model("puppet");
  guest_ref<PlacedInstanceObject>(resolve_handle(placed)).instance = shown;
  tick(33);
  EXPECT_NE(art(a).model, 0u);
  EXPECT_NE(art(a).model, shown);
}

}  // namespace
