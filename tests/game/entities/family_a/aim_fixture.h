// The world of the players' entity family's aim-node tests: an entity of class 28 on a model
// with one node, facing +z at the origin with cone limits 30 (records 0 and 2) and 20 (record 1),
// linked to a live target, and a second live entity to lock on.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/models/model_instance.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/guest_fixture.h"

class FamilyAAim : public ObjectWorldTest, public model_test::ModelWorld {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    start();
    register_all_classes();
    definition("rig", {{-1, model_test::translation(0, 0, 0)}});
    guest_write<float>(0x18F440, 57.29578f);  // radians to degrees
    guest_write<float>(0x18F43C, 0.01745329f);
    guest_write<float>(0x18F548, 180.0f);  // the half turn
    guest_write<float>(0x191D58, 5.0f);    // the speed limit of the bend
    entity_ = create(2, 28);
    body_ = resolve_handle(entity_);
    ASSERT_NE(body_, 0u);
    b().base.model = model("rig");
    b().base.flags = ENTITY_FLAG_PLAYER;  // a player's aim has no scatter
    b().base.actor_info_index = -1;
    b().base.orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    b().base.position = {0, 0, 0};
    b().base.primary_supply_word = 0;  // no lead
    // Cone limits: 30 for records 0 and 2, 20 for record 1.
    const uint32_t limits = crt_calloc(2, 4);
    guest_write<float>(limits, 30.0f);
    guest_write<float>(limits + 4, 20.0f);
    const uint32_t params = crt_calloc(11, 4);
    guest_write<uint32_t>(params + 4, limits);
    guest_write<uint32_t>(params + 0xC, limits + 4);
    b().set_params = params;
    target_ = create(2, 28);
    locked_ = create(2, 28);
    guard_slots_after(locked_);  // a write past a body of the class fails the test
    for (uint32_t t : {target_, locked_}) guest_ref<EntityBase>(resolve_handle(t)).hit_points = 10.0f;  // alive
    b().base.link.active = 1;
    b().base.link.current = target_;
  }
  void TearDown() override {
    stop();
    ObjectWorldTest::TearDown();
  }
  FamilyABody& b() { return guest_ref<FamilyABody>(body_); }
  void place(uint32_t handle, Vec3 at) { guest_ref<EntityBase>(resolve_handle(handle)).reference_point = at; }
  Vec3 aim(int i) { return inst(b().base.model).aims[i].target; }
  uint32_t entity_ = 0, body_ = 0, target_ = 0, locked_ = 0;
};
