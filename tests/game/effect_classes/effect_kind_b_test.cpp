// The lasting emitters (kind B): the class load's run time, an object's copy placed free, on its
// parent or on a node, its run ending in a fade that a destroy starts and cannot cut short, and
// the copy kept by the slot for the next object.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "game/effect_classes/effect_classes.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_update.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

constexpr uint32_t TIMED = 75, LASTING = 82;

class EffectKindB : public entity_test::EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_effect_type();
    register_typelist_classes();
    for (uint32_t slot : {TIMED, LASTING, 66u, 72u, 73u}) {
      char name[32];
      std::snprintf(name, sizeof name, "spawnfx%02u", slot);
      const uint32_t h = alloc_resource_slot(EFFECT_TYPE);
      set_resource_name(h, models_.text(name));
      effect_set_point_count(h, 8);
      EffectInstance& e = fx(h);
      e.emit_duration_ms = 800;
      e.life_base_ms = 300;
      e.life_range_ms = 200;
    }
    game_clock_ms() = 1000;
    message_clock_ms() = 1000;
  }
  EffectInstance& fx(uint32_t h) { return guest_ref<EffectInstance>(effect_of(h)); }
  KindBInstance& b(uint32_t object) { return guest_ref<KindBInstance>(resolve_handle(object)); }
  int16_t state(uint32_t object) {
    return guest_read<InstanceHeader>(resolve_handle(object) - INSTANCE_HEADER_SIZE).state;
  }
  uint32_t make(uint32_t slot, uint32_t parent = 0, int32_t node = -1, Vec3 at = {}) {
    GuestStackFrame f;
    const uint32_t position = f.alloc(12);
    guest_write(position, at);
    return spawn_with_params(slot, parent, node, 0, parent ? 0 : position, 0, 0);
  }
  void tick(uint32_t ms) {
    game_clock_ms() = game_clock_ms() + static_cast<int32_t>(ms);
    update_all_objects();
  }
};

TEST_F(EffectKindB, TheClassLoadTakesTheDefinitionsRunTimeUnlessItsClassRunsUntilDestroyed) {
  const uint32_t timed = make(TIMED), lasting = make(LASTING);
  const KindBClassData& t = guest_ref<KindBClassData>(spawnfx_class_data(TIMED));
  EXPECT_EQ(t.run_time_ms, 800);
  EXPECT_EQ(guest_ref<KindBClassData>(spawnfx_class_data(LASTING)).run_time_ms, -1);
  EXPECT_EQ(scene_instance_get_flags(t.effect) & 0x2004u, 0x2004u);
  EXPECT_NE(b(timed).effect_instance, t.effect);  // each slot its own copy
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(timed) - INSTANCE_HEADER_SIZE).timer_ms, 800);
  EXPECT_EQ(guest_read<InstanceHeader>(resolve_handle(lasting) - INSTANCE_HEADER_SIZE).timer_ms, -1);
  // The classes that run until destroyed: 66 to 72 and 82; the class after them is timed.
  for (const auto& [slot, run] : {std::pair{66u, -1}, std::pair{72u, -1}, std::pair{73u, 800}}) {
    acquire_class(4, slot);
    EXPECT_EQ(guest_ref<KindBClassData>(spawnfx_class_data(slot)).run_time_ms, run) << slot;
  }
  // A message the emitter does not handle stays unanswered in every state.
  EXPECT_EQ(send_message_word(MSG_LINK, 0, timed, 1), 0u);
}

// The run time ends in the fade: the copy stops emitting and the object goes once the longest
// point life (300 + 200 ms) is over; a destroy meanwhile changes nothing. The slot's next object
// shows the same copy again.
TEST_F(EffectKindB, ARunEndsInAFadeThatOutlivesTheLongestPointAndTheSlotKeepsItsCopy) {
  const uint32_t o = make(TIMED, 0, -1, {4, 5, 6});
  const uint32_t copy = b(o).effect_instance;
  EXPECT_EQ(state(o), 1);
  // Shown: the class's hidden effect's flags but the not-drawn bit.
  const uint32_t hidden = scene_instance_get_flags(guest_ref<KindBClassData>(spawnfx_class_data(TIMED)).effect);
  EXPECT_EQ(scene_instance_get_flags(copy), hidden & ~0x4u);
  EXPECT_EQ(models_.head(copy).position.z, 6.0f);
  tick(799);
  EXPECT_EQ(state(o), 1);
  tick(1);
  ASSERT_NE(resolve_handle(o), 0u);
  EXPECT_EQ(state(o), 2);
  EXPECT_NE(fx(copy).flags & EFFECT_STOPPED, 0u);
  destroy_object(o);  // ignored while fading
  tick(499);
  ASSERT_NE(resolve_handle(o), 0u);
  tick(1);
  EXPECT_EQ(resolve_handle(o), 0u);
  EXPECT_NE(scene_instance_get_flags(copy) & 0x4u, 0u);  // hidden between objects

  tick(33);  // the freed slot is unlinked
  const uint32_t next = make(TIMED);
  EXPECT_EQ(b(next).effect_instance, copy);
  EXPECT_EQ(scene_instance_get_flags(copy) & 0x4u, 0u);
}

TEST_F(EffectKindB, ADestroyStartsTheFadeOfAnObjectWithoutEndAndItLetsGoOfItsParent) {
  models_.definition("stand", {{-1, model_test::translation(0, 1, 0)},
                               {0, model_test::translation(0, 2, 0)},
                               {1, model_test::translation(3, 0, 0)}});
  const uint32_t stand = models_.model("stand");
  const uint32_t on_node = make(LASTING, stand, 2);
  const uint32_t copy = b(on_node).effect_instance;
  const SceneInstance& h = models_.head(copy);
  EXPECT_EQ(h.parent, stand);
  EXPECT_EQ(h.attach_point, 1);  // the node's parent
  EXPECT_EQ(h.position.x, 3.0f);
  EXPECT_EQ(h.position.y, 3.0f);
  tick(5000);
  EXPECT_EQ(state(on_node), 1);  // no run time: it runs on
  destroy_object(on_node);
  ASSERT_NE(resolve_handle(on_node), 0u);
  EXPECT_EQ(state(on_node), 2);
  EXPECT_EQ(h.parent, 0u);
  EXPECT_EQ(h.position.x, 3.0f);  // left where it stood
  tick(500);
  EXPECT_EQ(resolve_handle(on_node), 0u);

  const uint32_t whole = make(LASTING, stand, -1);
  EXPECT_EQ(models_.head(b(whole).effect_instance).parent, stand);
  EXPECT_EQ(models_.head(b(whole).effect_instance).attach_point, 0);
}

// The class unload lets go of the hidden effect the load made and leaves no handle behind in the
// class data, so a later load starts from an empty word.
TEST_F(EffectKindB, TheClassUnloadLetsGoOfItsHiddenEffectAndClearsItsHandle) {
  acquire_class(4, TIMED);
  const uint32_t data = spawnfx_class_data(TIMED);
  const uint32_t effect = guest_ref<KindBClassData>(data).effect;
  ASSERT_NE(effect, 0u);
  ASSERT_NE(resource_record(effect), 0u);
  release_class(4, TIMED);
  EXPECT_EQ(guest_ref<KindBClassData>(data).effect, 0u);
  EXPECT_EQ(resource_record(effect), 0u);
}

}  // namespace
