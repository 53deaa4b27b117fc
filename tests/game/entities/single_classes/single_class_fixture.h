// The world of the single classes' tests: the weapon tests' world with every single-class row
// registered, each class's model and animations made by its names, recording group-4 classes
// in the slots the classes and their weapons acquire (their loads and unloads logged in
// g_class_log), and target entities of a slot no single class takes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "game/behaviours/behaviour_records.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entities/family_a/entity_family_a_routines.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/object_framework/behaviours.h"
#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/entities/family_a/entity_family_a_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/system_services.h"
#include "game/object_framework/object_update.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/mat3.h"
#include "game/math/random.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/players.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/mesh_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/group_type.h"
#include "game/scene_objects/scene_records.h"
#include "game/scene_objects/scene_instances.h"
#include "game/entities/single_classes/decoy.h"
#include "game/terrain/collision_box_type.h"
#include "game/control_pipelines/control_pipelines.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_state.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "runtime/guest_cpu.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace single_class_test {

// The class loads and unloads of the recording group-4 classes, in order ("load 4/58").
extern std::vector<std::string> g_class_log;

using namespace weapon_test;
using model_test::translation;

// The unit's model: root 1 up; the two aim nodes 2 up (the second also 1 ahead); the mount node
// 1 to the side; the reference node at the root.
constexpr Vec3 AIM0_AT = {0, 3, 0}, MOUNT_AT = {1, 1, 0};

class SingleClasses : public WeaponTest {
 protected:
  void SetUp() override;

  static constexpr uint32_t TARGET_CLASS = 60;
  uint32_t spawn(const entity_test::Spawn& s = {}) { return WeaponTest::spawn(s, TARGET_CLASS); }

  static constexpr uint32_t EFFECT_GROUP_ID = 4;

  std::string name(const char* format, uint32_t slot, uint32_t k = 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, slot, k);
    return buf;
  }

  // The unit's pose nodes: parent 0 for all but the root, local translation, name (by slot).
  struct PoseShape {
    Vec3 at;
    const char* name;
  };
  static constexpr PoseShape POSES[] = {
      {{0, 1, 0}, "root"},
      {{0, 2, 0}, "aim0 pose"},
      {{0, 2, 1}, "aim1 pose"},
      {{1, 0, 0}, "unit%02u_mount"},
      {{0, 0, 0}, "reference"},
      {{1, 1, 0}, "unit%02u_barrel0"},
      {{-1, 1, 0}, "unit%02u_barrel1"},
      {{0, 1, 1}, "unit%02u_launcher0"},
      {{0, 0, 1}, "unit%02u_effect0"},
      {{0, 0, -1}, "unit%02u_effect1"},
      {{0, 1, -1}, "unit%02u_launcher1"},
      {{1, 0, 1}, "unit%02u_attach0"},
      {{-1, 0, 1}, "unit%02u_attach1"},
      {{1, 0, -1}, "unit%02u_attach2"},
      {{-1, 0, -1}, "unit%02u_attach3"},
      {{0, 3, 0}, "unit%02u_attach4"},
      {{2, 1, 0}, "unit%02u_switch"},
      {{0, 1, 2}, "unit%02u_effect2"},
      // The named nodes 0-11, one unit apart along x, four up, two ahead.
      {{0, 4, 2}, "unit%02u_node0"},
      {{1, 4, 2}, "unit%02u_node1"},
      {{2, 4, 2}, "unit%02u_node2"},
      {{3, 4, 2}, "unit%02u_node3"},
      {{4, 4, 2}, "unit%02u_node4"},
      {{5, 4, 2}, "unit%02u_node5"},
      {{6, 4, 2}, "unit%02u_node6"},
      {{7, 4, 2}, "unit%02u_node7"},
      {{8, 4, 2}, "unit%02u_node8"},
      {{9, 4, 2}, "unit%02u_node9"},
      {{10, 4, 2}, "unit%02u_node10"},
      {{11, 4, 2}, "unit%02u_node11"},
  };
  // The pose index of named node k.
  static constexpr int32_t NAMED_NODE_POSE = 18;
  static constexpr int32_t POSE_COUNT = static_cast<int32_t>(std::size(POSES));

  // The class's model definition and its 36 + 3 animations, by the class's names.
  void make_class_data(const SingleClassRow& s) {
    std::vector<model_test::NodeShape> nodes;
    for (int32_t i = 0; i < POSE_COUNT; ++i)
      nodes.push_back({i ? 0 : -1, translation(POSES[i].at.x, POSES[i].at.y, POSES[i].at.z)});
    const uint32_t def = models_.definition(name("unit%02u", s.slot), nodes);
    ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(def));
    for (int32_t i = 3; i < POSE_COUNT; ++i) {
      PoseNode& n = guest_ref<PoseNode>(d.pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode));
      std::snprintf(n.pose_name, sizeof n.pose_name, POSES[i].name, s.slot);
    }
    // The joints the node-override records drive: items 1 to 5, on pose nodes 1 to 5.
    d.node_count = 6;
    std::snprintf(d.node_list[0].node_name, 32, "pad");
    for (int32_t k = 1; k <= 5; ++k) {
      std::snprintf(d.node_list[k].node_name, 32, "unit%02u_aim%d", s.slot, k - 1);
      d.node_list[k].parent = k;
    }
    for (uint32_t k = 0; k < 36; ++k) anims_[s.slot][k] = clip(name("unit%02u_anim%02u", s.slot, k), 31);
    deploy_[s.slot] = clip(name("unit%02u_deploy", s.slot), 11);
    for (uint32_t k = 0; k < 2; ++k) death_[s.slot][k] = clip(name("unit%02u_death%u", s.slot, k), 31);
    for (uint32_t k = 0; k < SINGLE_EXTRA_ANIMS_MAX; ++k)
      extra_[s.slot][k] = clip(name("unit%02u_extra%u", s.slot, k), 7 + 4 * static_cast<int32_t>(k));
  }
  uint32_t clip(const std::string& n, int32_t frames) {
    // The bind pose, held (frame-0 keys only).
    std::vector<int32_t> map(POSE_COUNT, -1);
    std::vector<model_test::Key> keys;
    for (const PoseShape& p : POSES) keys.push_back({{0, 0, 0, 1}, {p.at.x, p.at.y, p.at.z}});
    return models_.clip(n, frames, 30.0f, map, keys);
  }
  SingleClassData& data(uint32_t slot) { return single_data(single_class_data(slot)); }
  // A spawn record that gives nothing of its own but its parent: no position or amount, the
  // identity orientation and the empty box.
  static void expect_nothing_of_its_own(const CreationRecord& r) {
    EXPECT_EQ((std::vector<float>{r.position.x, r.position.y, r.position.z, r.magnitude}),
              (std::vector<float>{0, 0, 0, 0}));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(r.orientation.m[i][j], i == j ? 1.0f : 0.0f) << i << j;
    constexpr float BIG = std::numeric_limits<float>::max();
    EXPECT_EQ((std::vector<float>{r.box_min.x, r.box_min.y, r.box_min.z}), (std::vector<float>{BIG, BIG, BIG}));
    EXPECT_EQ((std::vector<float>{r.box_max.x, r.box_max.y, r.box_max.z}), (std::vector<float>{-BIG, -BIG, -BIG}));
  }
  // Makes the sound set `sound` positional, moves the unit `u` to `to` and runs a tick: the set is
  // where the unit is. The set, still positional.
  SoundSet& expect_sound_follows(uint32_t sound, uint32_t u, Vec3 to);
  // A vxo list (class 15's piece set by default) with n pieces (model instances); the pieces.
  std::vector<uint32_t> piece_set(int32_t n, const char* list_name = "unit15") {
    register_vxo_type();
    const uint32_t list = alloc_resource_slot(VXO_TYPE);
    set_resource_name(list, models_.text(list_name));
    std::vector<uint32_t> pieces;
    GuestStackFrame f;
    const uint32_t members = f.alloc(sizeof(GroupMember) * static_cast<uint32_t>(n > 0 ? n : 1));
    for (int32_t i = 0; i < n; ++i) {
      pieces.push_back(models_.model(i % 2 ? "unit14" : "unit17"));
      guest_write(members + sizeof(GroupMember) * static_cast<uint32_t>(i), GroupMember{pieces.back(), 0});
    }
    vxo_set_members(list, n, members);
    return pieces;
  }
  // The guest address of own word k of a class's data.
  static uint32_t own_address(uint32_t slot, uint32_t k) {
    return single_class_data(slot) + static_cast<uint32_t>(offsetof(SingleClassData, own_words)) + 4 * k;
  }
  uint32_t first_of(uint32_t cls) {
    const uint32_t d = class_descriptor_of(ENTITY_GROUP, cls);
    if (!d || !guest_ref<ClassDescriptor>(d).used_slots) return 0;
    return guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), 0));
  }
  // An entity of `slot` made from its level record.
  uint32_t from_level(uint32_t slot, const Vec3& at, uint32_t initial_state = 0) {
    LevelStreamWriter w;
    level::write_entry(w, level::entity({.cls = slot, .position = at, .initial_state = initial_state, .side = 1}));
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t made = load_object_record(stream);
    free_memory_stream(stream);
    return made;
  }
  InstanceHeader& header(uint32_t handle) { return guest_ref<InstanceHeader>(instance_header_of(handle)); }
  static uint32_t instance_header_of(uint32_t handle) {
    const ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(handle_group(handle), handle_class(handle)));
    return instance_record(d, handle_index(handle));
  }
  // Runs the wreck's timer out: true when it then took the timer damage (destroyed by it, or left
  // in the wreck state with no timer) rather than starting the fade.
  bool wreck_took_timer_damage(uint32_t u) {
    for (int steps = 0; resolve_handle(u) && header(u).timer_ms >= 0 && steps < 200; ++steps) tick(33);
    return !resolve_handle(u) || (header(u).state == 1 && header(u).timer_ms < 0);
  }
  ModelInstance& model_of(uint32_t handle) { return models_.inst(body(handle).model); }
  // The callback slots of an unarmed unit: its motion routine and surface routine, no aim, no fire.
  void expect_unarmed_slots(uint32_t u, uint32_t motion, uint32_t surface) {
    EXPECT_EQ(body(u).motion_routine, motion);
    EXPECT_EQ(body(u).after_motion_routine, surface);
    EXPECT_EQ(body(u).flagged_routine, 0u);
    EXPECT_EQ(body(u).fire_routine, 0u);
  }

  // The camera codes an entity answers a link from `player` with (the player's own handler sees them);
  // `handled` is what the entity's handler is to return for the link.
  std::vector<uint32_t> link_answers(uint32_t u, uint32_t player, uint32_t handled = 1) {
    std::vector<uint32_t> answers;
    g_handler_behaviour = [&](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_LINK && data) answers.push_back(guest_read<uint32_t>(data));
      return 1;
    };
    EXPECT_EQ(send_message_word(MSG_LINK, player, u, 0), handled);
    g_handler_behaviour = {};
    return answers;
  }

  // Stand-in weapons: objects of a recording entity class that note each fire request (message
  // 1000 with a fire request record) and salvo request they get and answer `reply`. The class is
  // installed before the unit is made (installing a class empties the entity pools).
  struct Request {
    uint32_t weapon, id, mode;
    int32_t quantity;
    uint32_t value;  // a salvo's value; a fire request's extra word
    std::vector<uint32_t> targets;
    std::vector<float> direction;  // a fire request's direction (empty for a salvo)
  };
  static constexpr uint32_t STAND_IN_CLASS = 79;
  void record_requests(uint32_t reply = 1) {
    add_class(ENTITY_GROUP, STAND_IN_CLASS, sizeof(EntityBase));
    requests_.clear();
    g_handler_behaviour = [this, reply](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      const uint32_t w = guest_read<uint32_t>(record);
      const auto targets = [](const uint32_t* list, int32_t count) {
        return std::vector<uint32_t>(list, list + std::clamp(count, 0, static_cast<int32_t>(FIRE_LIST_MAX)));
      };
      if (m.id == MSG_SALVO_REQUEST && m.length == sizeof(LimitedFireRequestRecord)) {
        LimitedFireRequestRecord& r = guest_ref<LimitedFireRequestRecord>(data);
        requests_.push_back({w, m.id, r.mode, r.quantity, r.value, targets(r.list, r.count), {}});
        r.reply = reply;
      } else if (m.id == MSG_LINK && m.length == sizeof(FireRequestRecord)) {
        FireRequestRecord& r = guest_ref<FireRequestRecord>(data);
        requests_.push_back({w, m.id, r.mode, r.quantity, r.extra, targets(r.list, r.count),
                             std::vector<float>(r.direction, r.direction + 3)});
        r.reply = reply;
      }
      return 1;
    };
  }
  // A stand-in put in the unit's weapon word at `field` (the weapon made there is left alone).
  uint32_t stand_in(uint32_t u, uint32_t field) {
    const uint32_t w = create_object(ENTITY_GROUP, STAND_IN_CLASS, 0, 0);
    guest_write<uint32_t>(resolve_handle(u) + field, w);
    return w;
  }
  // A salvo launcher unit (class 38) from the level at the origin, its four launchers stand-ins
  // (their handles in `launchers`), linked to `target` and activated; none of its requests kept.
  uint32_t salvo_unit_on(uint32_t target, uint32_t (&launchers)[4]) {
    const uint32_t u = from_level(38, {0, 0, 0});
    if (!u) return 0;
    for (uint32_t k = 0; k < 4; ++k) launchers[k] = stand_in(u, 0x26C + 4 * k);
    tick(33);
    link_set_target(u, resolve_handle(u), target, 0);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    tick(33);
    requests_.clear();
    return u;
  }
  std::vector<Request> requests_;

  uint32_t anims_[128][36] = {};
  uint32_t deploy_[128] = {};
  uint32_t death_[128][2] = {};
  uint32_t extra_[128][SINGLE_EXTRA_ANIMS_MAX] = {};
};

}  // namespace single_class_test
