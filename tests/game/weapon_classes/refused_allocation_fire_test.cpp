// The weapon classes made and fired at run time, one of each kind, with each guest allocation
// (heap blocks and stack frames) refused in turn: the weapon's creation on its owner, a fire
// request (or a launcher's salvo), and one update step of a weapon that has fired. Each run gives
// no weapon or a live one of the class, and stores nothing at guest page 0.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/scene_objects/scene_instances.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/refused_allocation_loads.h"
#include "tests/game/weapon_classes/weapon_fixture.h"

namespace {

constexpr uint32_t WEAPONS = 3;  // the object group of the weapons

class RefusedWeaponFire : public weapon_test::WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    // The entity classes the two launchers make; installing them emptied the entity pools, so the
    // owner is made again.
    add_class(ENTITY_GROUP, 69, sizeof(EntityBase));
    add_class(ENTITY_GROUP, 70, sizeof(EntityBase));
    owner_ = spawn({weapon_test::OWNER_AT});
    body(owner_).model = gun_;
    energy() = 100.0f;
    // The target ahead of the muzzles, with a box a ray hits; the request record is made here so
    // that no refusal falls on the test's own block.
    target_ = spawn({{2, 10, 25}});
    scene_instance_set_user_word(box_model({{-2, -2, -2}, {2, 2, 2}}, {2, 10, 25}), target_);
    request_ = crt_calloc(1, sizeof(FireRequestRecord));
    game_clock_ms() = 3000;
    message_clock_ms() = 3000;
  }
  // How a case fires: a fire request of three shots (message 1000) or a salvo of two per target
  // (message 1001), at the target.
  struct Case {
    const char* name;
    uint32_t cls;
    bool salvo;
  };
  uint32_t fire_at_target(const Case& c, uint32_t w) {
    std::memset(g2h(request_), 0, sizeof(FireRequestRecord));
    message_clock_ms() = static_cast<uint32_t>(game_clock_ms());
    if (c.salvo) {
      LimitedFireRequestRecord& q = guest_ref<LimitedFireRequestRecord>(request_);
      q.quantity = 2, q.count = 1, q.list[0] = target_, q.factor_b = 1.0f;
      send_message(MSG_SALVO_REQUEST, 0, w, request_, sizeof(LimitedFireRequestRecord));
    } else {
      FireRequestRecord& q = guest_ref<FireRequestRecord>(request_);
      q.mode = 1, q.quantity = 3, q.count = 1, q.list[0] = target_;
      q.position[0] = 0.5f, q.position[1] = -1.0f, q.position[2] = 2.0f;
      q.extra = std::bit_cast<uint32_t>(1.0f), q.factor_a = 1.0f, q.factor_b = 1.0f;
      send_message(MSG_LINK, 0, w, request_, sizeof(FireRequestRecord));
    }
    return w;
  }
  static bool of_class(const Case& c, uint32_t h) {
    return resolve_handle(h) && handle_group(h) == WEAPONS && handle_class(h) == c.cls;
  }
  // The weapons and what they spawned, destructed, and their classes unloaded; the owner and the
  // target stay, their energy topped up.
  void clear() {
    release_all_class_pools(WEAPONS);
    release_all_class_pools(EFFECT_GROUP);
    energy() = 100.0f;
  }
  static std::vector<Case> cases() {
    return {{"burst projectiles", 15, false},
            {"guided launcher", 5, true},
            {"entity launcher", 4, false},
            {"ray", 42, false},
            {"stream", 36, false},
            {"aimed bolts", 0, false},
            {"directed bolts", 2, false},
            {"particle gun", 33, false}};
  }
  uint32_t target_ = 0, request_ = 0;
};

// Each class's weapon made on the owner with every allocation of its creation (its class load
// among them) refused in turn: no weapon, or a live one of the class.
TEST_F(RefusedWeaponFire, EachClassIsMadeWholeOrNotAtAllWhicheverAllocationIsRefused) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const refused_loads::Tally t =
        refused_loads::each_allocation_refused({.run = [&](uint32_t) { return weapon(c.cls); },
                                                .live = [&](uint32_t h) { return of_class(c, h); },
                                                .clear = [this](uint32_t, uint32_t) { clear(); }});
    EXPECT_GT(t.allocations, 2u);
    EXPECT_GT(t.empty, 0u);
  }
}

// Each class's weapon, made whole, then fires at the target with every allocation of the request
// refused in turn; then, fired with nothing refused, takes one update step of 150 ms (its shots
// leave, fly and hit) with every allocation of the step refused in turn.
TEST_F(RefusedWeaponFire, AFireAndTheStepAfterItWithAnAllocationRefusedWriteNothingAtGuestZero) {
  struct Step {
    const char* name;
    bool fired_before;
  };
  for (const Step step : {Step{"fire", false}, Step{"step after the fire", true}})
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(step.name) + ": " + c.name);
      const refused_loads::Tally t = refused_loads::each_allocation_refused(
          {.prepare =
               [&] {
                 const uint32_t w = weapon(c.cls);
                 return step.fired_before ? fire_at_target(c, w) : w;
               },
           .run =
               [&](uint32_t w) {
                 if (!step.fired_before) return fire_at_target(c, w);
                 game_clock_ms() += 150;
                 update_all_objects();
                 return w;
               },
           .live = [&](uint32_t h) { return !resolve_handle(h) || of_class(c, h); },
           .clear = [this](uint32_t, uint32_t) { clear(); }});
      EXPECT_GT(t.allocations, 0u);
    }
}

// The mount set of slot 12 on its owner's named nodes, made with every allocation of its creation
// refused in turn; then, made whole and shown, broken up into debris by its destroy, and its first
// debris tick, each with every allocation refused in turn.
TEST_F(RefusedWeaponFire, TheMountSetMadeBrokenAndFallingWithAnAllocationRefusedWritesNothingAtGuestZero) {
  for (const uint32_t cls : {27u, 57u}) add_effect_class(cls);
  mount_models();
  const uint32_t model = models_.model("mount_owner");
  body(owner_).model = model;
  body(owner_).velocity = {0.0f, 0.0f, 30.0f};
  const Case set{"mount set", 12, false};
  const auto make = [&] { return spawn_group3_object(set.cls, owner_, model, -1, -1, 0); };
  const auto shown = [&] {
    const uint32_t h = make();
    weapon_mount_set_visible(h, 0);
    instance_modify_flags(guest_ref<WeaponMountBody>(resolve_handle(h)).pieces[0], 0, 0x4);
    return h;
  };
  const auto broken = [&] {
    const uint32_t h = shown();
    destroy_object(h);
    return h;
  };
  struct Step {
    const char* name;
    std::function<uint32_t()> prepare;
    std::function<uint32_t(uint32_t)> run;
  };
  const Step steps[] = {
      {"made", [] { return 0u; }, [&](uint32_t) { return make(); }},
      {"broken up", shown,
       [](uint32_t h) {
         destroy_object(h);
         return h;
       }},
      {"debris tick", broken,
       [](uint32_t h) {
         game_clock_ms() += 40;
         update_all_objects();
         return h;
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const refused_loads::Tally t = refused_loads::each_allocation_refused(
        {.prepare = step.prepare,
         .run = step.run,
         .live = [&](uint32_t h) { return !resolve_handle(h) || of_class(set, h); },
         .clear = [this](uint32_t, uint32_t) { clear(); }});
    EXPECT_GT(t.allocations, 0u);
  }
}

}  // namespace
