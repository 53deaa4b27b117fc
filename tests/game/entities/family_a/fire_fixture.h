// The world of the players' entity family's fire and phase tests: an entity of class 28 with
// three weapons (class 12 of group 3) it owns, a player object on port 2, a live target 8 degrees
// off its forward axis among six linked targets, the class's spreads and cone, and a message
// recorder (g_got) in place of the weapons, launchers and props.
#pragma once
#include <bit>
#include <cfloat>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/vibration.h"
#include "game/level_script/prop_records.h"
#include "game/math/float_pool.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/weapons.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_view.h"
#include "game/system_library/game_clock.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/flat_terrain.h"
#include "tests/support/guest_fixture.h"

namespace family_a_fire_test {

constexpr uint32_t TARGET_CLASS = 60;  // a plain entity class for the targets

// What an object other than the entity received: a weapon's shot (target, spread bits, factor,
// direction), a launcher's volley (count, first two targets), a word message (code).
struct Got {
  uint32_t id;
  uint32_t to;
  uint32_t target;
  uint32_t value;
  float factor;
  int32_t count;
  float dx;
};
inline std::vector<Got> g_got;
inline uint32_t g_accept = 1;  // the weapons' reply

class FamilyAFire : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    register_all_classes();
    add_class(1, 5, sizeof(CameraController));
    add_class(3, 12, 16);
    add_class(4, 1, 16);
    add_class(4, 9, 16);
    add_class(4, 29, 16);
    add_class(4, 30, 16);
    add_class(2, TARGET_CLASS, sizeof(EntityBase));
    for (uint32_t cls : {1u, 3u}) add_class(PROP_GROUP, cls, sizeof(PropBody));
    g_got.clear();
    g_accept = 1;
    g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_LINK && m.length == sizeof(FireRequestRecord)) {
        FireRequestRecord& r = guest_ref<FireRequestRecord>(data);
        g_got.push_back({m.id, m.target, r.count ? r.list[0] : 0, r.extra, r.factor_a, r.count, r.direction[0]});
        r.reply = g_accept;
      } else if (m.id == MSG_SALVO_REQUEST && m.length == sizeof(LimitedFireRequestRecord)) {
        LimitedFireRequestRecord& r = guest_ref<LimitedFireRequestRecord>(data);
        g_got.push_back({m.id, m.target, r.list[0], r.list[1], 0.0f, r.count, 0.0f});
        r.reply = g_accept;
      } else if (m.length == 4 && (m.id == MSG_LINK || m.id == MSG_SALVO_REQUEST)) {
        g_got.push_back({m.id, m.target, 0, guest_read<uint32_t>(data), 0.0f, 0, 0.0f});
      } else if (m.length == 12) {  // a pick-up: the node, answered when the prop is of class 1
        g_got.push_back({m.id, m.target, guest_read<uint32_t>(data), guest_read<uint32_t>(data + 4), 0.0f, 0, 0.0f});
        guest_write<uint32_t>(data + 8, handle_class(m.target) == 1 ? 1 : 0);
      }
      return 1;
    };
    // Mount sets of both kinds with a mount body: their node effects show their start and stop,
    // their launchers get the salvos.
    add_class(3, 12, sizeof(WeaponMountBody));
    add_class(3, 13, sizeof(WeaponMountBody));
    // The cone: half of the class's 60 degrees about the entity's forward axis (+z).
    guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
    guest_write<float>(DEG_TO_RAD_ADDR, 0.0174532925f);
    entity_ = create(2, 28);
    body_ = resolve_handle(entity_);
    ASSERT_NE(body_, 0u);
    guard_slots_after(entity_);  // a write past the entity's body fails the test
    player_ = create(1, 5);
    guest_ref<CameraController>(resolve_handle(player_)).port = 2;
    b().base.player_object = player_;
    b().base.actor_info_index = -1;
    // The weapons belong to the entity (so a volley of a player's entity is never refused).
    for (uint32_t& w : b().weapons) {
      w = create(3, 12);
      guest_write<uint32_t>(resolve_handle(w) + weapon_field::OWNER, entity_);
    }
    b().base.orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    b().base.position = {2, 0, 3};
    target_ = create(2, TARGET_CLASS);
    guest_ref<EntityBase>(resolve_handle(target_)).hit_points = 10.0f;  // alive
    place(target_, {3, 1, 13});                                         // 8 degrees off the axis
    locked_ = create(3, 12);
    // The linked targets: the current one first, then five more.
    b().base.link.active = 1;
    b().base.link.current = target_;
    b().base.link.count = 6;
    b().base.link.entries[0] = target_;
    for (int i = 1; i < 6; ++i) b().base.link.entries[i] = create(3, 12);
    // Spreads 0.25 (primary) and 0.75 (secondary), cone angle 60.
    const uint32_t values = crt_calloc(3, 4);
    guest_write<float>(values, 0.25f);
    guest_write<float>(values + 4, 0.75f);
    guest_write<float>(values + 8, 60.0f);
    block_ = crt_calloc(1, sizeof(EntityClassBlock));
    guest_ref<EntityClassBlock>(block_).primary_fire_value = values;
    guest_ref<EntityClassBlock>(block_).secondary_fire_value = values + 4;
    guest_ref<EntityClassBlock>(block_).orient_value = values + 8;
    b().base.class_block = block_;
    vibration_enabled_flag() = 1;
    vibration_port(2).effect = 0;
    g_got.clear();
  }
  void TearDown() override {
    pending_routines_reset();
    ObjectWorldTest::TearDown();
  }
  FamilyABody& b() { return guest_ref<FamilyABody>(body_); }
  void place(uint32_t entity, Vec3 at) { guest_ref<EntityBase>(resolve_handle(entity)).position = at; }
  // A mount set of class `cls` owned by the entity, with four recording launchers.
  uint32_t mount(uint32_t cls) {
    const uint32_t set = create(3, cls);
    guest_ref<WeaponMountBody>(resolve_handle(set)).head.owner = entity_;
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t l = launchers_[i] = create(3, 12);
      guest_ref<WeaponMountBody>(resolve_handle(set)).launchers[i] = l;
      guest_write<uint32_t>(resolve_handle(l) + weapon_field::OWNER, entity_);
    }
    return set;
  }
  // A recorded delivery's launcher index of the last mount made, or -1.
  int launcher(const Got& g) const {
    for (int i = 0; i < 4; ++i)
      if (g.to == launchers_[i]) return i;
    return -1;
  }
  // A prop of `cls` at `at`, with a scene word (no scene instance: it counts as shown).
  uint32_t prop_at(uint32_t cls, Vec3 at) {
    const uint32_t h = create(PROP_GROUP, cls);
    guest_ref<PropBody>(resolve_handle(h)).position = at;
    guest_ref<PropBody>(resolve_handle(h)).scene = 1;
    return h;
  }
  // The carry's set parameters: countdown 1 of 70 ms, countdown 2 of 130 ms and a reach of 40;
  // the block of the three words (in that order).
  uint32_t carry_params() {
    const uint32_t words = crt_calloc(3, 4);
    guest_write<int32_t>(words, 70);       // countdown 1
    guest_write<int32_t>(words + 4, 130);  // countdown 2
    guest_write<float>(words + 8, 40.0f);  // reach
    const uint32_t params = crt_calloc(11, 4);
    guest_write<uint32_t>(params + 0x10, words);
    guest_write<uint32_t>(params + 0x14, words + 4);
    guest_write<uint32_t>(params + 0x18, words + 8);
    b().set_params = params;
    return words;
  }
  InstanceHeader& h() { return guest_ref<InstanceHeader>(body_ - INSTANCE_HEADER_SIZE); }
  uint32_t vibration() {
    const uint32_t e = vibration_port(2).effect;
    vibration_port(2).effect = 0;
    return e;
  }
  uint32_t entity_ = 0, body_ = 0, player_ = 0, block_ = 0, target_ = 0, locked_ = 0;
  uint32_t launchers_[4] = {};
};

}  // namespace family_a_fire_test
