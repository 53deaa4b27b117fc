// The mount set: its pieces on the owner's named nodes, its launchers by level kind and owner
// flag, the entry points that show, hide, fade and drive it, the salvos split over launcher pairs,
// and the break-up into debris that falls, fades and is torn down.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/drawable_kinds/meshes.h"
#include "game/effect_classes/effect_class_records.h"
#include "game/entities/families_c_to_g/projectile_budget.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_update.h"
#include "game/resources/model_definition_type.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/weapon_classes/weapon_classes_routines.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "tests/game/weapon_classes/weapon_fixture.h"

namespace weapon_test {
namespace {

struct Salvo {
  uint32_t launcher;
  std::vector<uint32_t> targets;
  int32_t per_target, second;
};
std::vector<Salvo> g_salvos;
uint32_t g_reply = 1;

class WeaponMount : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    for (uint32_t cls : {27u, 57u}) add_effect_class(cls);
    mount_models(staggered_);
    model_ = models_.model("mount_owner");
    body(owner_).model = model_;
    body(owner_).position = {0.0f, 0.0f, 0.0f};
    level_kind(0);
    g_salvos.clear();
    g_reply = 1;
  }
  void level_kind(uint32_t kind) { guest_write<uint32_t>(LEVEL_KIND_CACHE_ADDR, kind); }
  uint32_t mount(uint32_t slot) { return spawn_group3_object(slot, owner_, model_, -1, -1, 0); }
  WeaponMountBody& m(uint32_t set) { return guest_ref<WeaponMountBody>(resolve_handle(set)); }
  int32_t acquired(uint32_t group, uint32_t slot) {
    const uint32_t d = class_descriptor_of(group, slot);
    return d ? guest_ref<ClassDescriptor>(d).acquire_count : 0;
  }
  // Recording launchers (entity class 70, whose objects note the salvo requests they get and
  // answer g_reply), set up before the set is made: installing the class empties the entity pools,
  // so the owner is made again.
  void recording_launchers() {
    init_counter_limits();  // the guided projectiles' budget has room
    add_class(ENTITY_GROUP, 70, sizeof(EntityBase));
    owner_ = spawn({});
    body(owner_).model = model_;
    g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& msg, uint32_t data) -> uint32_t {
      if (msg.id != MSG_SALVO_REQUEST) return 1;
      LimitedFireRequestRecord& r = guest_ref<LimitedFireRequestRecord>(data);
      g_salvos.push_back({guest_read<uint32_t>(record), {r.list, r.list + r.count}, r.quantity,
                          static_cast<int32_t>(r.value)});
      r.reply = g_reply;
      return 1;
    };
  }
  // Puts n recording launchers in the set's launcher words.
  void record_salvos(uint32_t set, int32_t n) {
    std::vector<uint32_t> stand_ins;
    for (int32_t k = 0; k < n; ++k) stand_ins.push_back(create_object(ENTITY_GROUP, 70, 0, 0));
    for (int32_t k = 0; k < n; ++k) m(set).launchers[k] = stand_ins[k];
  }
  int32_t launcher_of(const Salvo& s, uint32_t set) {
    for (int32_t k = 0; k < MOUNT_LAUNCHERS; ++k)
      if (m(set).launchers[k] == s.launcher) return k;
    return -1;
  }
  void tick(uint32_t ms) {
    game_clock_ms() = game_clock_ms() + static_cast<int32_t>(ms);
    update_all_objects();
  }
  Vec3 node_at(int32_t node) {
    GuestStackFrame f;
    const uint32_t r = f.alloc(sizeof(Mat3)), p = f.alloc(12);
    model_get_node_world(model_, node, r, p);
    return guest_read<Vec3>(p);
  }

  uint32_t model_ = 0;
  bool staggered_ = false;  // every piece laid out differently (see mount_models)
};

TEST_F(WeaponMount, SetUpFixesEachPieceOnItsOwnerNodeAndArmsTheLaunchersWithTheirBlocks) {
  const uint32_t set = mount(12);
  ASSERT_NE(resolve_handle(set), 0u);
  const WeaponMountClassData& d = guest_ref<WeaponMountClassData>(weapon_class_data(12));
  EXPECT_EQ(d.piece_count, 5);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const uint32_t piece = m(set).pieces[i];
    ASSERT_NE(piece, 0u);
    EXPECT_NE(piece, d.piece_templates[i]);  // each set owns copies
    EXPECT_EQ(d.owner_nodes[i], 16 + i);
    const SceneInstance& h = head(piece);
    const Vec3 at = node_at(d.owner_nodes[i]);
    EXPECT_FLOAT_EQ(h.position.z, at.z);
    EXPECT_FLOAT_EQ(h.position.y, at.y);
    EXPECT_EQ(h.parent, model_);
    EXPECT_EQ(h.flags & 0x14, 0u);  // drawn and queried
    EXPECT_EQ(h.user_word, owner_);
    EXPECT_EQ(h.category_mask, 0x1010u);
    EXPECT_EQ(head(d.piece_templates[i]).flags & 0x14, 0x14u);
  }
  // Launchers 5, 5, 6, 6 drawing from the owner's third float, with blocks 0-3.
  const uint32_t classes[4] = {5, 5, 6, 6};
  for (int32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const uint32_t l = m(set).launchers[k];
    ASSERT_NE(resolve_handle(l), 0u);
    EXPECT_EQ(handle_class(l), classes[k]);
    const WeaponBBody& b = guest_ref<WeaponBBody>(resolve_handle(l));
    EXPECT_EQ(b.head.energy, guest_field(resolve_handle(owner_), &EntityBase::secondary_supply));
    EXPECT_EQ(b.params.launcher_count, 2);
    EXPECT_EQ(b.params.second_count, k < 2 ? 4 : 3);
    EXPECT_EQ(b.params.random_base, 350);
    EXPECT_EQ(b.params.random_span, 100);
    EXPECT_EQ(b.params.target_stagger, 200);
    EXPECT_EQ(b.params.launcher_nodes[2], -1);
    // Blocks 0 and 2 fire from the owner's launch nodes, 1 and 3 from model copy 0's nodes 1 and 2.
    EXPECT_EQ(b.params.launcher_nodes[0], k % 2 ? 1 : 21 + (k / 2) * 2);
    EXPECT_EQ(b.params.launcher_nodes[1], k % 2 ? 2 : 22 + (k / 2) * 2);
    EXPECT_EQ(b.params.launcher_models[0], k % 2 ? m(set).pieces[0] : 0u);
    EXPECT_EQ(b.params.launcher_models[1], k % 2 ? m(set).pieces[0] : 0u);
    EXPECT_EQ(b.params.launcher_models[2], 0u);
    // The third vectors, one per offset (four a side, or three and the fourth left at 0): below
    // the owner across (and 2 behind on the narrow block), or from the copy out to both sides.
    const float below_wide[4] = {0.4f, 0.15f, -0.15f, -0.4f}, below_narrow[3] = {0.4f, 0.0f, -0.4f};
    for (int32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "vector " << i);
      Vec3 first{}, second{};
      if (k < 2 || i < 3) {
        const float x = k < 2 ? below_wide[i] : below_narrow[i], z = k < 2 ? 0.0f : -2.0f;
        first = k % 2 ? Vec3{-12.0f, 5.0f, 0.0f} : Vec3{x, -3.0f, z};
        second = k % 2 ? Vec3{12.0f, 5.0f, 0.0f} : Vec3{-x, -3.0f, z};
      }
      for (const auto& [at, want] : {std::pair{i, first}, std::pair{4 + i, second}}) {
        EXPECT_FLOAT_EQ(b.params.third_vectors[at].x, want.x) << at;
        EXPECT_FLOAT_EQ(b.params.third_vectors[at].y, want.y) << at;
        EXPECT_FLOAT_EQ(b.params.third_vectors[at].z, want.z) << at;
      }
    }
    EXPECT_FLOAT_EQ(b.params.offsets[4].x, -1.0f);
    // The two launchers' offsets across: four a side on blocks 0 and 1, three on 2 and 3.
    const float wide[8] = {1, 0.33f, -0.33f, -1, -1, -0.33f, 0.33f, 1}, narrow[8] = {1, 0, -1, 0, -1, 0, 1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(b.params.offsets[i].x, (k < 2 ? wide : narrow)[i]) << i;
  }
  EXPECT_EQ(m(set).launchers[4], 0u);
}

TEST_F(WeaponMount, SlotThirteenGivesItsLaunchersThePiecesOfTheirBlocks) {
  body(owner_).flags |= ENTITY_FLAG_PLAYER;  // the second launcher classes
  const uint32_t set = mount(13);
  const uint32_t pieces[3][4] = {{3, 4, 7, 9}, {1, 1, 8, 10}, {3, 4, 5, 6}};
  const int32_t nodes[3][4] = {{3, 4, 7, 9}, {1, 2, 8, 10}, {3, 4, 5, 6}};  // piece_nodes j at index j + 1
  const float first_x[3][4] = {{1, -1, 1, 1}, {1, -1, -1, -1}, {1, -1, 1, -1}};
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const uint32_t l = m(set).launchers[k];
    EXPECT_EQ(handle_class(l), 9u);
    const WeaponBParams& p = guest_ref<WeaponBBody>(resolve_handle(l)).params;
    EXPECT_EQ(p.launch_mode, 0);  // the set-up's owner nodes end before the blocks begin
    EXPECT_EQ(p.launcher_count, 4);
    EXPECT_EQ(p.second_count, 4);
    EXPECT_EQ(p.random_base, 0);
    EXPECT_EQ(p.random_span, 0);
    EXPECT_EQ(p.target_stagger, 200);
    for (int32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(p.launcher_models[j], m(set).pieces[pieces[k][j]]);
      EXPECT_EQ(p.launcher_nodes[j], nodes[k][j]);
      EXPECT_FLOAT_EQ(p.offsets[4 * j].x, first_x[k][j]);
      EXPECT_FLOAT_EQ(p.offsets[4 * j + 1].x, 0.33f * first_x[k][j]);
    }
  }
  EXPECT_EQ(m(set).launchers[3], 0u);
}

// With every piece laid out differently, each piece node is looked up on its own piece (slot 12: two
// on model copy 0; slot 13: two on copy 1, one on each of copies 3-10, 12 and 14), the effect nodes on
// copy 0, and each of slot 13's launchers fires from nodes of the very pieces it is given as models.
class WeaponMountStaggered : public WeaponMount {
 protected:
  void SetUp() override {
    staggered_ = true;
    WeaponMount::SetUp();
  }
};
TEST_F(WeaponMountStaggered, EachPieceNodeIsFoundOnItsOwnPiece) {
  ASSERT_NE(resolve_handle(mount(12)), 0u);
  const uint32_t set = mount(13);
  ASSERT_NE(resolve_handle(set), 0u);
  const WeaponMountClassData& a = guest_ref<WeaponMountClassData>(weapon_class_data(12));
  const WeaponMountClassData& b = guest_ref<WeaponMountClassData>(weapon_class_data(13));
  // Piece p's node j is node p + j + 1.
  EXPECT_EQ(a.piece_nodes[0], 1);
  EXPECT_EQ(a.piece_nodes[1], 2);
  const int32_t on_piece[MOUNT_PIECE_NODES] = {1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14};
  for (int32_t j = 0; j < MOUNT_PIECE_NODES; ++j) EXPECT_EQ(b.piece_nodes[j], on_piece[j] + j + 1) << j;
  for (const WeaponMountClassData* d : {&a, &b}) {
    EXPECT_EQ(d->effect_nodes[0], 13);
    EXPECT_EQ(d->effect_nodes[1], 14);
  }
  const int32_t pieces[3][4] = {{3, 4, 7, 9}, {1, 1, 8, 10}, {3, 4, 5, 6}};
  const int32_t nodes[3][4] = {{2, 3, 6, 8}, {0, 1, 7, 9}, {2, 3, 4, 5}};  // indices into piece_nodes
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const WeaponBParams& p = guest_ref<WeaponBBody>(resolve_handle(m(set).launchers[k])).params;
    for (int32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(p.launcher_models[j], m(set).pieces[pieces[k][j]]) << j;
      EXPECT_EQ(p.launcher_nodes[j], pieces[k][j] + nodes[k][j] + 1) << j;
    }
  }
}

// The class load builds its four launcher parameter blocks inside the class data block: the
// guest memory just past the block (the heap's next block) is as the load found it.
TEST_F(WeaponMount, TheClassLoadWritesNothingPastItsClassData) {
  for (const uint32_t slot : {12u, 13u}) {
    SCOPED_TRACE(slot);
    const uint32_t end = weapon_class_data(slot) + static_cast<uint32_t>(sizeof(WeaponMountClassData));
    std::vector<uint8_t> before(g2h(end), g2h(end) + sizeof(WeaponBParams));
    const uint32_t set = mount(slot);
    ASSERT_NE(resolve_handle(set), 0u);
    EXPECT_EQ(std::vector<uint8_t>(g2h(end), g2h(end) + sizeof(WeaponBParams)), before);
  }
}

// Level kind 8: the class load takes only the node effect and no launcher is made; kind 12 (with
// bit 0x8) takes the launcher classes, yet an owner that does not always mount them gets none. The
// unload gives back what the load took, the effect classes included.
struct KindCase {
  uint32_t kind;
  int32_t launcher_classes, burst;
};
class WeaponMountKind : public WeaponMount, public ::testing::WithParamInterface<KindCase> {};
TEST_P(WeaponMountKind, TheLevelKindDecidesWhatTheClassLoadTakesAndNoLauncherIsMade) {
  const KindCase c = GetParam();
  level_kind(c.kind);
  acquire_class(4, 57);  // another holder of the burst effect: the unload leaves its share
  const uint32_t set = mount(12);
  EXPECT_EQ(acquired(WEAPON_GROUP, 10), c.launcher_classes);
  EXPECT_EQ(acquired(WEAPON_GROUP, 6), c.launcher_classes);
  EXPECT_EQ(acquired(4, 27), 1);
  EXPECT_EQ(acquired(4, 57), c.burst + 1);
  for (uint32_t l : m(set).launchers) EXPECT_EQ(l, 0u);
  weapon_mount_set_visible(set, 0);
  destroy_object(set);
  release_class(WEAPON_GROUP, 12);  // the set's slot held its class: the class unloads
  EXPECT_EQ(acquired(WEAPON_GROUP, 12), 0);
  EXPECT_EQ(acquired(WEAPON_GROUP, 10), 0);
  EXPECT_EQ(acquired(4, 27), 0);
  EXPECT_EQ(acquired(4, 57), 1);
  release_class(4, 57);
  EXPECT_EQ(acquired(4, 57), 0);
}
INSTANTIATE_TEST_SUITE_P(Kinds, WeaponMountKind, ::testing::Values(KindCase{8, 0, 0}, KindCase{12, 1, 1}));

TEST_F(WeaponMount, EntryPointsShowHideFadeAndCarryTheTwoNodeEffects) {
  const uint32_t set = mount(12);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(head(m(set).pieces[i]).flags & 0x14, 0u);  // set up: drawn and hit
  // Hiding and showing through the guest address the front end calls: 0 hides, any other value
  // (the front end's 1 for the display it selects) draws.
  guest_call<void>(guest_addr::weapon_mount_set_visible, guest_conv_cdecl, set, 0u);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(head(m(set).pieces[i]).flags & 0x14, 0x14u);
  guest_call<void>(guest_addr::weapon_mount_set_visible, guest_conv_cdecl, set, 1u);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(head(m(set).pieces[i]).flags & 0x14, 0x10u);  // not in the query tree
  weapon_mount_set_visible(set, 0);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(head(m(set).pieces[i]).flags & 0x14, 0x14u);

  weapon_mount_set_model_mode(set, 0, 700);
  EXPECT_EQ(models_.inst(m(set).pieces[4]).mode_flags & 0x18, 0x8u);
  weapon_mount_set_model_mode(set, 1, 700);
  EXPECT_EQ(models_.inst(m(set).pieces[4]).mode_flags & 0x18, 0x10u);

  entity_test::g_spawned.clear();
  weapon_mount_start_effects(set);
  const auto fx = spawned(27);
  ASSERT_EQ(fx.size(), 2u);
  const WeaponMountClassData& d = guest_ref<WeaponMountClassData>(weapon_class_data(12));
  EXPECT_EQ(d.effect_nodes[0], 13);
  EXPECT_EQ(d.effect_nodes[1], 14);
  for (int32_t e = 0; e < 2; ++e) {
    EXPECT_EQ(fx[e].record.parent_model, m(set).pieces[0]);
    EXPECT_EQ(fx[e].record.parent_node, d.effect_nodes[e]);
    EXPECT_EQ(m(set).effects[e], fx[e].handle);
    // Nothing else is given: no magnitude, no position, no turn, no box.
    const CreationRecord& r = fx[e].record;
    EXPECT_EQ(std::bit_cast<uint32_t>(r.magnitude), 0u);
    EXPECT_EQ(r.position.x, 0.0f);
    EXPECT_EQ(r.position.y, 0.0f);
    EXPECT_EQ(r.position.z, 0.0f);
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(r.orientation.m[i][j], i == j ? 1.0f : 0.0f);
    EXPECT_EQ(std::bit_cast<uint32_t>(r.box_min.x), 0x7F7FFFFFu);
    EXPECT_EQ(std::bit_cast<uint32_t>(r.box_max.z), 0xFF7FFFFFu);
  }
  weapon_mount_stop_effects(set);
  EXPECT_EQ(m(set).effects[0], 0u);
  EXPECT_EQ(m(set).effects[1], 0u);
  EXPECT_EQ(resolve_handle(fx[0].handle), 0u);
  EXPECT_EQ(resolve_handle(fx[1].handle), 0u);
  weapon_mount_stop_effects(set);  // none: nothing happens

  // Without its class data the set's node effects sit on the whole first piece (node -1).
  const uint32_t data = m(set).class_data;
  m(set).class_data = 0;
  entity_test::g_spawned.clear();
  weapon_mount_start_effects(set);
  m(set).class_data = data;
  ASSERT_EQ(spawned(27).size(), 2u);
  for (const auto& f : spawned(27)) EXPECT_EQ(f.record.parent_node, -1);
  weapon_mount_stop_effects(set);

  // A stale set: nothing at all.
  weapon_mount_set_visible(set, 0);
  destroy_object(set);
  weapon_mount_start_effects(set);
  EXPECT_EQ(spawned(27).size(), 2u);
}

// The owner's tick hands one value to both node effects of its set: every part of each effect
// takes it as the blend of its fixed frames. Here the node effects' slot has room for a part list,
// and each effect is given one mesh part of its own.
TEST_F(WeaponMount, NodeParamsReachThePartsOfBothNodeEffects) {
  ClassTraits traits;
  traits.handler = guest_ref<ClassDescriptor>(class_descriptor_of(EFFECT_GROUP, 27)).handler;
  add_class(EFFECT_GROUP, 27, sizeof(PartListBody), traits);
  register_type_7();
  const uint32_t set = mount(12);
  weapon_mount_start_effects(set);
  uint32_t parts[2];
  for (int32_t e = 0; e < 2; ++e) {
    PartListBody& fx = guest_ref<PartListBody>(resolve_handle(m(set).effects[e]));
    parts[e] = alloc_resource_slot(MESH_INSTANCE_TYPE);
    ASSERT_NE(parts[e], 0u);
    fx.parts[0] = parts[e];
    fx.part_count = 1;
  }
  const auto blend = [](uint32_t part) { return guest_ref<MeshInstance>(resource_record(part)).anim_blend; };
  weapon_mount_set_node_params(set, 0.25f);
  EXPECT_EQ(blend(parts[0]), 0.25f);
  EXPECT_EQ(blend(parts[1]), 0.25f);
  weapon_mount_set_visible(set, 0);  // hidden, its destroy ends it at once
  destroy_object(set);
  weapon_mount_set_node_params(set, 0.75f);  // a stale set: nothing
  EXPECT_EQ(blend(parts[1]), 0.25f);
}

TEST_F(WeaponMount, SlotThirteenSalvosSplitTheOwnersTargetsOverTheTakingTurnsPair) {
  recording_launchers();
  const uint32_t set = mount(13);
  record_salvos(set, 3);
  const uint32_t t[4] = {spawn({}), spawn({}), spawn({}), spawn({})};
  // The owner's current target and three link entries; the limit asks for n of them.
  struct Case {
    int32_t limit;
    std::vector<std::vector<int32_t>> expect;  // per request: launcher, then target indices
    int32_t toggle_after;
  };
  // A single target goes to the selected launcher alone and turns the toggle, as it was taken.
  for (const Case& c : {Case{4, {{1, 0, 1}, {2, 2, 3}}, 0}, Case{3, {{1, 0, 1}, {2, 2}}, 0},
                        Case{2, {{1, 0}, {2, 1}}, 0}, Case{1, {{1, 0}}, 1}}) {
    SCOPED_TRACE(c.limit);
    g_salvos.clear();
    EntityBase& o = body(owner_);
    o.link.active = 1;
    o.link.current = t[0];
    o.link.count = 4;
    for (int32_t k = 0; k < 3; ++k) o.link.entries[k + 1] = t[k + 1];  // link entry k is word k + 1
    o.secondary_count_max = c.limit;
    o.flags |= ENTITY_FLAG_FIRE_OPTION;
    EXPECT_EQ(weapon_mount_fire_salvo(set), 1);
    ASSERT_EQ(g_salvos.size(), c.expect.size());
    for (size_t r = 0; r < c.expect.size(); ++r) {
      EXPECT_EQ(launcher_of(g_salvos[r], set), c.expect[r][0]);
      std::vector<uint32_t> want;
      for (size_t j = 1; j < c.expect[r].size(); ++j) want.push_back(t[c.expect[r][j]]);
      EXPECT_EQ(g_salvos[r].targets, want);
      EXPECT_EQ(g_salvos[r].per_target, 8);
      EXPECT_EQ(g_salvos[r].second, 4);
    }
    EXPECT_EQ(m(set).salvo_toggle, c.toggle_after);
  }
  // Ground contact: launcher 0 takes every target in one request, the toggle stays.
  g_salvos.clear();
  body(owner_).motion_flags |= MOTION_FLAG_GROUND_CONTACT;
  body(owner_).link.count = 2;
  body(owner_).link.entries[1] = t[3];
  body(owner_).secondary_count_max = 2;
  weapon_mount_fire_salvo(set);
  ASSERT_EQ(g_salvos.size(), 1u);
  EXPECT_EQ(launcher_of(g_salvos[0], set), 0);
  EXPECT_EQ(g_salvos[0].targets, (std::vector<uint32_t>{t[0], t[3]}));
  // A limit past the four-target list fires nothing; a set of the other class is refused.
  g_salvos.clear();
  body(owner_).motion_flags = 0;
  body(owner_).secondary_count_max = 5;
  EXPECT_EQ(weapon_mount_fire_salvo(set), 1);
  EXPECT_TRUE(g_salvos.empty());
  GuestStackFrame f;
  EXPECT_EQ(weapon_mount_fire_pair_a(set, 1, f.alloc(4)), 0);
  // With the owner gone, or the set itself gone, nothing is sent and the answer is 0.
  body(owner_).secondary_count_max = 2;
  destroy_object(owner_);
  ASSERT_NE(resolve_handle(set), 0u);
  EXPECT_EQ(weapon_mount_fire_salvo(set), 0);
  weapon_mount_set_visible(set, 0);
  destroy_object(set);
  EXPECT_EQ(weapon_mount_fire_salvo(set), 0);
  EXPECT_TRUE(g_salvos.empty());
}

TEST_F(WeaponMount, SlotTwelvePairsSplitAListAndASingleTargetTogglesOnlyWhenTaken) {
  recording_launchers();
  const uint32_t set = mount(12);
  record_salvos(set, 4);
  GuestStackFrame f;
  const uint32_t list = f.alloc(20);
  for (uint32_t i = 0; i < 5; ++i) guest_write<uint32_t>(list + 4 * i, 0x100 + i);
  struct Case {
    bool pair_b;
    int32_t count;
    std::vector<int32_t> launchers, shares;
    int32_t toggle_after;
  };
  for (const Case& c : {Case{false, 5, {0, 1}, {3, 2}, 1}, Case{false, 3, {1, 0}, {2, 1}, 0},
                        Case{true, 4, {2, 3}, {2, 2}, 0}, Case{true, 2, {2, 3}, {1, 1}, 0}}) {
    SCOPED_TRACE(c.count);
    g_salvos.clear();
    const int32_t r = c.pair_b ? weapon_mount_fire_pair_b(set, c.count, list) : weapon_mount_fire_pair_a(set, c.count, list);
    EXPECT_EQ(r, 1);
    ASSERT_EQ(g_salvos.size(), 2u);
    for (int32_t q = 0; q < 2; ++q) {
      EXPECT_EQ(launcher_of(g_salvos[q], set), c.launchers[q]);
      EXPECT_EQ(static_cast<int32_t>(g_salvos[q].targets.size()), c.shares[q]);
      EXPECT_EQ(g_salvos[q].targets[0], 0x100u + (q ? c.shares[0] : 0));
      EXPECT_EQ(g_salvos[q].per_target, 6);
      EXPECT_EQ(g_salvos[q].second, 2);
    }
    EXPECT_EQ(m(set).salvo_toggle, c.toggle_after);
  }
  // One target refused: the same launcher is asked again. Taken (the salvo request hands back the
  // launcher's reply): the other launcher of the pair takes the next one.
  for (uint32_t reply : {0u, 1u}) {
    SCOPED_TRACE(reply);
    g_reply = reply;
    g_salvos.clear();
    weapon_mount_fire_pair_a(set, 1, list);
    weapon_mount_fire_pair_a(set, 1, list);
    ASSERT_EQ(g_salvos.size(), 2u);
    EXPECT_EQ(launcher_of(g_salvos[0], set), 0);
    EXPECT_EQ(launcher_of(g_salvos[1], set), reply ? 1 : 0);
  }
  g_salvos.clear();
  EXPECT_EQ(weapon_mount_fire_pair_a(set, 6, list), 1);  // outside 1-5: nothing
  EXPECT_TRUE(g_salvos.empty());
}

TEST_F(WeaponMount, DestroyingAHiddenSetTearsItDownAtOnce) {
  const uint32_t set = mount(12);
  weapon_mount_start_effects(set);  // its two node effects go with it
  const WeaponMountBody b = m(set);
  ASSERT_NE(resolve_handle(b.effects[0]), 0u);
  ASSERT_NE(resolve_handle(b.effects[1]), 0u);
  weapon_mount_set_visible(set, 0);
  entity_test::g_spawned.clear();
  destroy_object(set);
  EXPECT_EQ(resolve_handle(set), 0u);
  EXPECT_TRUE(spawned(57).empty());
  EXPECT_EQ(resolve_handle(b.effects[0]), 0u);
  EXPECT_EQ(resolve_handle(b.effects[1]), 0u);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(resolve_handle(b.launchers[k]), 0u);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(head(b.pieces[i]).parent, 0u);
    EXPECT_EQ(head(b.pieces[i]).user_word, 0u);
    EXPECT_EQ(head(b.pieces[i]).flags & 0x14, 0x14u);
  }
}

// A visible set survives its destroy: each piece leaves with one burst along its flight, flies,
// falls and spins a tick at a time, fades from 500 ms on and is torn down and freed at 2000 ms.
TEST_F(WeaponMount, DestroyingAVisibleSetThrowsItsPiecesOffAsDebris) {
  const uint32_t set = mount(12);
  weapon_mount_set_visible(set, 0);
  instance_modify_flags(m(set).pieces[0], 0, 0x4);  // only model copy 0 visible decides
  body(owner_).velocity = {0.0f, 0.0f, 30.0f};
  guest_write<float>(GLOBAL_MOTION_FACTOR_ADDR, 2.0f);
  game_clock_ms() = 5000;
  message_clock_ms() = 5000;
  entity_test::g_spawned.clear();
  // Piece 1 leans (heading 30, pitch 10, roll 20) and piece 3 stands upright: the debris takes a
  // piece's angles as (pitch, heading, roll), an upright piece's as (0, 90, 0).
  {
    GuestStackFrame f;
    const uint32_t r = f.alloc(sizeof(Mat3));
    Mat3 unused;
    Vec3 at;
    mat3_from_euler(r, 30.0f, 10.0f, 20.0f);
    scene_instance_get_transform(m(set).pieces[1], unused, at);
    scene_instance_set_transform(m(set).pieces[1], guest_read<Mat3>(r), at);
    mat3_from_euler(r, 0.0f, 90.0f, 0.0f);
    scene_instance_get_transform(m(set).pieces[3], unused, at);
    scene_instance_set_transform(m(set).pieces[3], guest_read<Mat3>(r), at);
  }
  // The owner's own position is moved back (its model stays): outwards is taken from it.
  body(owner_).position.z = -20.0f;
  destroy_object(set);
  ASSERT_NE(resolve_handle(set), 0u);
  EXPECT_NEAR(m(set).piece_angles[1].x, 10.0f, 1e-3f);
  EXPECT_NEAR(m(set).piece_angles[1].y, 30.0f, 1e-3f);
  EXPECT_NEAR(m(set).piece_angles[1].z, 20.0f, 1e-3f);
  EXPECT_EQ(m(set).piece_angles[3].x, 0.0f);
  EXPECT_EQ(m(set).piece_angles[3].y, 90.0f);
  EXPECT_EQ(m(set).piece_angles[3].z, 0.0f);
  const auto bursts = spawned(57);
  ASSERT_EQ(bursts.size(), 5u);
  const WeaponMountBody b = m(set);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(head(b.pieces[i]).parent, 0u);
    EXPECT_EQ(head(b.pieces[i]).flags & 0x10, 0u);  // queried again
    // Piece i sits at (0, 4, i + 21) from the owner's position: outwards is up and forward,
    // mostly forward.
    const Vec3 v = b.piece_velocity[i];
    EXPECT_GT(v.y, 0.0f);
    EXPECT_GT(v.z, 0.033f * 30.0f);
    EXPECT_GT(v.z, v.y);
    if (i != 1) { EXPECT_NEAR(v.x, 0.0f, 1e-5f); }  // the leaning piece's axis points across too
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    EXPECT_FLOAT_EQ(bursts[i].record.magnitude, 0.4f * (0.5f * speed));
    EXPECT_FLOAT_EQ(bursts[i].record.position.z, head(b.pieces[i]).position.z);
    EXPECT_EQ(bursts[i].record.parent_model, 0u);  // a burst stands free where its piece was
    EXPECT_EQ(bursts[i].record.parent_node, -1);
  }
  // The state change is taken as the destroy returns: fade time and timer start at 5000.
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(set) - INSTANCE_HEADER_SIZE).state, MOUNT_STATE_DEBRIS);

  // Every piece, the first and the last among them, moves by its velocity on a tick.
  Vec3 before[5];
  for (int32_t i = 0; i < 5; ++i) before[i] = head(b.pieces[i]).position;
  tick(33);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Vec3 after = head(b.pieces[i]).position;
    EXPECT_FLOAT_EQ(after.z, before[i].z + b.piece_velocity[i].z);
    EXPECT_FLOAT_EQ(after.y, before[i].y + b.piece_velocity[i].y);
  }
  EXPECT_NEAR(m(set).piece_velocity[2].y, b.piece_velocity[2].y + 2.0f * -0.3f, 1e-5f);  // one tick of fall
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(models_.inst(b.pieces[i]).mode_flags & 0x8, 0u) << i;
  tick(466);  // 1 ms before the fade
  EXPECT_EQ(m(set).fade_started, 0);
  tick(1);  // 500 ms after the state began: the fade starts, on every piece (the first and the last too)
  EXPECT_EQ(m(set).fade_started, 1);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(models_.inst(b.pieces[i]).mode_flags & 0x8, 0x8u) << i;
  EXPECT_NE(resolve_handle(b.launchers[0]), 0u);  // launchers live until the teardown
  tick(1499);
  EXPECT_NE(resolve_handle(b.launchers[0]), 0u);
  tick(1);  // the 2000-ms timer: torn down and freed, nobody holding its handle any more
  EXPECT_EQ(resolve_handle(b.launchers[0]), 0u);
  EXPECT_EQ(resolve_handle(set), 0u);
  destroy_object(set);  // a late destroy of the stale handle does nothing
}

// Each piece flies off at 20 to 30 units a second along its axis, at 10 plus twice a random draw
// along the unit direction outwards from the owner's position, and with the owner's velocity. A
// piece that sits on that position has no outward direction, never one divided by zero. The draws
// (two speeds and three spins a piece) are made again from the same stream position.
TEST_F(WeaponMount, DebrisFliesOutwardsAlongAUnitDirection) {
  for (const float behind : {0.0f, 2.0f}) {  // the owner below piece 0, then on piece 2
    SCOPED_TRACE(behind);
    const uint32_t set = mount(12);
    weapon_mount_set_visible(set, 0);
    instance_modify_flags(m(set).pieces[0], 0, 0x4);
    const Vec3 ov = {1.0f, 0.0f, 6.0f};
    body(owner_).velocity = ov;
    Vec3 at0;
    {
      Mat3 r;
      scene_instance_get_transform(m(set).pieces[0], r, at0);
    }
    // The pieces sit 1 apart along z.
    const Vec3 owner = {at0.x, at0.y - (behind == 0.0f ? 4.0f : 0.0f), at0.z + behind};
    body(owner_).position = owner;
    const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
    destroy_object(set);
    ASSERT_NE(resolve_handle(set), 0u);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter);
    for (int32_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      Mat3 r;
      Vec3 p;
      scene_instance_get_transform(m(set).pieces[i], r, p);
      const float s1 = (F87(20.0f) + F87(10.0f) * random_float_b()).to_float();
      const float s2 = (F87(10.0f) + F87(2.0f) * random_float_b()).to_float();
      for (int32_t k = 0; k < 3; ++k) random_float_b();  // the piece's three spins
      const float o[3] = {p.x - owner.x, p.y - owner.y, p.z - owner.z};
      const float len = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
      const float ax[3] = {r.m[0][2], r.m[1][2], r.m[2][2]}, own[3] = {ov.x, ov.y, ov.z};
      const float v[3] = {m(set).piece_velocity[i].x, m(set).piece_velocity[i].y, m(set).piece_velocity[i].z};
      for (int32_t c = 0; c < 3; ++c) {
        const float out = len > 0.0f ? o[c] / len : 0.0f;
        EXPECT_NEAR(v[c], 0.033f * (s2 * out + s1 * ax[c] + own[c]), 1e-4f) << c;
      }
    }
    destroy_object(owner_);
    tick(33);  // the set, its owner gone, is torn down
    owner_ = spawn({});
    body(owner_).model = model_;
  }
}

// The break-up takes a piece as upright from the moment the height of its forward axis reaches
// the limit (0.999, either way up): such a piece gets (0, 90, 0) however it leans; a piece one
// step short of the limit gets the angles of its own rotation.
TEST_F(WeaponMount, APieceTiltedToTheUprightLimitTakesTheUprightAngles) {
  const uint32_t set = mount(12);
  weapon_mount_set_visible(set, 0);
  instance_modify_flags(m(set).pieces[0], 0, 0x4);
  const float heights[3] = {0.999f, -0.999f, std::nextafter(0.999f, 0.0f)};
  for (int32_t i = 0; i < 3; ++i) {
    const float s = heights[i], c = std::sqrt(1.0f - s * s);
    Mat3 r, unused;
    r.m[0][0] = 1.0f, r.m[0][1] = 0.0f, r.m[0][2] = 0.0f;
    r.m[1][0] = 0.0f, r.m[1][1] = c, r.m[1][2] = s;
    r.m[2][0] = 0.0f, r.m[2][1] = -s, r.m[2][2] = c;
    Vec3 at;
    scene_instance_get_transform(m(set).pieces[i], unused, at);
    scene_instance_set_transform(m(set).pieces[i], r, at);
  }
  destroy_object(set);
  ASSERT_NE(resolve_handle(set), 0u);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m(set).piece_angles[i].x, 0.0f);
    EXPECT_EQ(m(set).piece_angles[i].y, 90.0f);
    EXPECT_EQ(m(set).piece_angles[i].z, 0.0f);
  }
  const Vec3 short_of = m(set).piece_angles[2];
  EXPECT_FALSE(short_of.x == 0.0f && short_of.y == 90.0f && short_of.z == 0.0f);
}

// A visible set whose owner is gone breaks up without launching a piece, still enters the debris
// state, and its first debris tick destroys it: launchers gone, pieces hidden and detached.
TEST_F(WeaponMount, AVisibleSetWhoseOwnerIsGoneIsDestroyedOnItsFirstDebrisTick) {
  const uint32_t set = mount(12);
  const WeaponMountBody b = m(set);
  destroy_object(owner_);
  entity_test::g_spawned.clear();
  destroy_object(set);
  ASSERT_NE(resolve_handle(set), 0u);
  EXPECT_TRUE(spawned(57).empty());
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(set) - INSTANCE_HEADER_SIZE).state, MOUNT_STATE_DEBRIS);
  EXPECT_NE(resolve_handle(b.launchers[0]), 0u);
  tick(33);
  EXPECT_EQ(resolve_handle(set), 0u);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(resolve_handle(b.launchers[k]), 0u);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(head(b.pieces[i]).parent, 0u);
    EXPECT_EQ(head(b.pieces[i]).flags & 0x14, 0x14u);
  }
}

}  // namespace
}  // namespace weapon_test
