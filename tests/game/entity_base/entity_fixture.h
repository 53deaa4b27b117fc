// The object world of the entity base's and the gameplay services' tests: the group bases'
// world with the shared floats planted, the entity registry, the unit record table and the timed
// lists fresh, the statistics table, one player, and the test entity class in slot TEST_CLASS
// (more slots on request). Handles of the entities made with spawn() keep their unit record -1
// until unit() gives them one.
#pragma once
#include <cstdint>

#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "tests/game/entity_base/test_entity.h"
#include "game/scene_objects/scene_instances.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/object_framework/group_base_fixture.h"

namespace entity_test {

constexpr uint32_t TEST_CLASS = 5;
constexpr uint32_t EFFECT_GROUP = 4;

class EntityTest : public GroupBaseTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The test class in another slot, with its own role (the default role's block when none given).
  void add_test_class(uint32_t slot, ClassRole role);
  uint32_t spawn(const Spawn& s = {}, uint32_t cls = TEST_CLASS) { return spawn_entity(cls, s); }
  // Gives the entity a unit record (with the test event routine) and returns its address.
  uint32_t unit(uint32_t entity);
  // A spawned-effect class of group 4 whose objects note their creation records.
  void add_effect_class(uint32_t slot);
  EntityBase& body(uint32_t handle) { return guest_ref<EntityBase>(resolve_handle(handle)); }
  ActorInfoTable& units() { return guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR); }
  // A model instance with one collision box (in its own frame) at `position`.
  uint32_t box_model(const Box& box, const Vec3& position = {});
  // The scene-instance head of a model or of another instance (an effect's copy, a trail).
  SceneInstance& head(uint32_t instance) { return models_.head(instance); }
  // Sends `target` a damage message of `amount` (kind 0, no attacker, no hit vector).
  void damage(uint32_t target, float amount);
  // The line-of-sight cache holds a blocked answer (at `distance`) for the pair until its lifetime
  // ends.
  void cache_blocked(uint32_t a, uint32_t b, uint32_t distance);

  model_test::ModelWorld models_;  // the resources, the scene with its trees and the model type

  uint32_t block_ = 0;  // the test class's block
};

// The creation records the effect classes of add_effect_class received, by class slot.
struct SpawnedEffect {
  uint32_t cls;
  uint32_t handle;
  CreationRecord record;
  int32_t weapons_live;  // the live objects of group 3 (weapons) when it was made
};
extern std::vector<SpawnedEffect> g_spawned;

}  // namespace entity_test
