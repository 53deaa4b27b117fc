// The entity world (models, entities, one player slot) with the real world-object classes of
// group 11 registered and the math constants planted (the random streams' among them): the
// fixture of the world objects that stand on models and follow entities.
#pragma once
#include "game/world_objects/world_objects.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/math/math_fixture.h"

namespace world_test {

class WorldEntityTest : public entity_test::EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    math_test::MathTest::plant_constants();
    const uint32_t reg = add_registry(WORLD_GROUP, 26, 0);
    register_world_object_classes(reg);
    install_class_registry(WORLD_GROUP, reg);
    game_clock_ms() = 1000;
  }
};

}  // namespace world_test
