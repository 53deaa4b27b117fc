// The effect classes spawned at run time, one of each kind, made through spawn_with_params with
// each guest allocation of the spawn (heap blocks and stack frames, the class load's among them)
// refused in turn, then a spawned one taking one update step with each allocation refused: the
// spawn gives nothing or a live object of the class, and stores nothing at guest page 0.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game/drawable_kinds/trails.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/resources/sound_set_type.h"
#include "game/terrain/terrain.h"
#include "runtime/guest_cpu.h"
#include "tests/game/effect_classes/part_list_fixture.h"
#include "tests/game/refused_allocation_loads.h"

namespace {

constexpr uint32_t EFFECTS = 4;  // the object group of the spawned effects
constexpr uint32_t FRAGMENT = 6;

class RefusedEffectSpawns : public effect_test::PartListTest {
 protected:
  void SetUp() override {
    PartListTest::SetUp();
    register_effect_type();
    register_sound_set_type();
    register_type_13();
    register_type_26();
    // The effects the classes load by name: a lasting emitter (75), a burst (52), the blast of
    // explosion 3 (62) and the fragment's.
    for (const uint32_t slot : {75u, 52u, 62u, FRAGMENT}) effect_named(slot);
    part_list("spawnfx07_pieces", 3);
    part_list("spawnfx41_parts", 7);
    part_list("spawnfx27_parts", 5);
    part_list("spawnfx84_parts", 2);
    lifted_ = box_model({{-1, -1, -1}, {1, 1, 1}}, {3, 1, -4});
    game_clock_ms() = 2000;
    message_clock_ms() = 2000;
  }
  void effect_named(uint32_t slot) {
    char name[32];
    std::snprintf(name, sizeof name, "spawnfx%02u", slot);
    const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
    set_resource_name(h, models_.text(name));
    effect_set_point_count(h, 12);
    EffectInstance& e = guest_ref<EffectInstance>(effect_of(h));
    e.emit_duration_ms = 600;
    e.emit_rate = 3.5f;
    e.life_base_ms = 300;
    e.speed_base = 2.0f;
  }
  // How a case is spawned: its class, the parent and node of its record, and its value.
  struct Case {
    const char* name;
    uint32_t cls;
    bool on_parent;
    int32_t node;
    float value;
  };
  uint32_t spawn(const Case& c) {
    GuestStackFrame f;
    const uint32_t at = f.alloc(12), box = f.alloc(24);
    if (!at || !box) return 0;
    guest_write(at, Vec3{-7, 3, 11});
    guest_write(box, Vec3{2, -1, 5});
    guest_write(box + 12, Vec3{6, 3, 8});
    const uint32_t parent = !c.on_parent ? 0 : c.node >= 0 ? rig_ : lifted_;
    return spawn_with_params(c.cls, parent, c.node, std::bit_cast<uint32_t>(c.value), at, 0, box);
  }
  static bool burst(const Case& c) { return c.cls >= 52 && c.cls <= 65; }
  static bool explosion(const Case& c) { return c.cls <= 4; }
  // What is left of a spawn to check: the object while it lives; for the kinds gone inside their
  // creation, what they made (an explosion's first fragment, a burst's effect holding points).
  static uint32_t left_of(const Case& c, uint32_t h) {
    if (resolve_handle(h)) return h;
    uint32_t fragment = 0;
    if (explosion(c))
      for_each_live_instance(EFFECTS, FRAGMENT, [&](uint32_t o) { fragment = fragment ? fragment : o; });
    if (fragment) return fragment;
    if (const uint32_t data = burst(c) ? spawnfx_class_data(c.cls) : 0) {
      const uint32_t effect = guest_ref<KindCClassData>(data).effect;
      const uint32_t def = effect_of(effect);
      if (def && guest_ref<EffectPoint>(guest_ref<EffectInstance>(def).points).next) return effect;
    }
    return 0;
  }
  // A kind gone inside its creation may also be left whole when the allocation its own destroy
  // needed was refused.
  static bool live(const Case& c, uint32_t h) {
    if (resolve_handle(h) && handle_group(h) == EFFECTS && handle_class(h) == c.cls) return true;
    if (burst(c)) return effect_of(h) != 0;
    return explosion(c) && resolve_handle(h) && handle_group(h) == EFFECTS && handle_class(h) == FRAGMENT;
  }
  // Every object of the group destructed and every class unloaded: the next spawn loads its class
  // afresh.
  static void clear() { release_all_class_pools(EFFECTS); }
  static std::vector<Case> cases() {
    return {{"debris thrower", 7, true, 1, 0.0f},
            {"lasting emitter", 75, true, -1, 0.0f},
            {"burst", 52, false, -1, 4.0f},
            {"part flash", 41, true, 1, 0.0f},
            {"node-attached parts", 27, true, 1, 0.0f},
            {"trail", 24, true, 1, 0.0f},
            {"explosion", 3, false, -1, 9.0f},
            {"sound emitter", 86, true, -1, 1.0f},
            {"attached part set", 84, true, 1, 0.0f},
            {"riser", 5, true, -1, 0.0f},
            {"fragment", FRAGMENT, false, -1, 10.0f}};
  }
  uint32_t lifted_ = 0;  // a free model, the parent of the cases on a parent without a node
};

// Each class spawned with every allocation of the spawn refused in turn, its class loading inside
// the spawn: some refusal leaves nothing, and none writes at guest page 0.
TEST_F(RefusedEffectSpawns, EachClassSpawnsWholeOrNotAtAllWhicheverAllocationIsRefused) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const refused_loads::Tally t =
        refused_loads::each_allocation_refused({.run = [&](uint32_t) { return left_of(c, spawn(c)); },
                                                .live = [&](uint32_t h) { return live(c, h); },
                                                .clear = [](uint32_t, uint32_t) { clear(); }});
    EXPECT_GT(t.allocations, 2u);
    EXPECT_GT(t.empty, 0u);
  }
}

// Each class that outlives its creation, spawned whole, then takes one update step with every
// allocation of the step refused in turn: a frame of 60 ms (the debris thrower's first burst), one
// of 1500 ms (the flash, the riser and the timed emitter end, pieces land), and a destroy followed
// by a frame of 33 ms (the fades and detaches). After the step the object is there or gone.
TEST_F(RefusedEffectSpawns, AnUpdateStepWithAnAllocationRefusedWritesNothingAtGuestZero) {
  struct Step {
    const char* name;
    int32_t ms;
    bool destroyed;
  };
  for (const Step step : {Step{"frame", 60, false}, Step{"long frame", 1500, false}, Step{"destroyed", 33, true}})
    for (const Case& c : cases()) {
      if (explosion(c) || burst(c)) continue;  // gone inside their creation
      SCOPED_TRACE(std::string(step.name) + ": " + c.name);
      const refused_loads::Tally t =
          refused_loads::each_allocation_refused({.prepare = [&] { return spawn(c); },
                                                  .run =
                                                      [step](uint32_t h) {
                                                        if (step.destroyed) destroy_object(h);
                                                        game_clock_ms() += step.ms;
                                                        update_all_objects();
                                                        return h;
                                                      },
                                                  .live = [&](uint32_t h) { return !resolve_handle(h) || live(c, h); },
                                                  .clear = [](uint32_t, uint32_t) { clear(); }});
      EXPECT_GT(t.allocations, 0u);
    }
}

}  // namespace
