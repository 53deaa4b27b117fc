// The trails (kind F): an object's trail is set up from its class's values, placed in the world or
// attached to its parent (whole or at a node), and outlives the object's destruction by the
// points' lifetime, detached where it stood, before the object destroys itself.
#include <gtest/gtest.h>

#include "game/drawable_kinds/trails.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "tests/game/effect_classes/part_list_fixture.h"

namespace {

constexpr uint32_t SLOT = 24;

class EffectKindF : public effect_test::PartListTest {
 protected:
  void SetUp() override {
    PartListTest::SetUp();
    register_type_13();
    acquire_class(4, SLOT);
  }
  uint32_t spawn_on(uint32_t parent, int32_t node) {
    GuestStackFrame f;
    const uint32_t at = f.alloc(12);
    guest_write(at, Vec3{4, 5, 6});
    return spawn_with_params(SLOT, parent, node, 0, at, 0, 0);
  }
  uint32_t trail_of(uint32_t object) { return guest_ref<KindFInstance>(resolve_handle(object)).trail; }
  const TrailInstance& trail(uint32_t handle) { return guest_ref<TrailInstance>(resource_record(handle)); }
};

// The trail takes the class's nine values, each from its own place (all different here); with no
// parent it stands at the record's position, with a parent and node -1 at the parent's placement
// attached at 0, with a node at the node's placement attached at the node's parent.
TEST_F(EffectKindF, TheTrailIsSetUpAndPlacedByItsRecord) {
  const KindFClassData& data = guest_ref<KindFClassData>(spawnfx_class_data(SLOT));
  guest_write<uint32_t>(data.values[0], 40);
  guest_write<uint32_t>(data.values[1], 650);
  guest_write<uint32_t>(data.values[2], 280);
  guest_write<float>(data.values[3], 0.75f);
  guest_write<float>(data.values[4], 2.5f);
  guest_write<int32_t>(data.values[5], 20);
  guest_write<float>(data.values[6], 0.25f);
  guest_write<float>(data.values[7], 1.5f);
  guest_write<float>(data.values[8], -2.0f);
  struct Case {
    uint32_t parent;
    int32_t node;
    Vec3 at;
    int32_t attach;
  };
  for (const Case c : {Case{0, -1, {4, 5, 6}, -1}, Case{rig_, -1, {0, 0, 0}, 0}, Case{rig_, 1, {1, 10, 0}, 0}}) {
    SCOPED_TRACE(c.node);
    const uint32_t fx = spawn_on(c.parent, c.node);
    const uint32_t t = trail_of(fx);
    EXPECT_EQ(trail(t).lifetime_ms, 650u);
    EXPECT_EQ(trail(t).fade_ms, 280u);
    EXPECT_EQ(trail(t).update_interval_ms, 40u);
    EXPECT_EQ(trail(t).half_width, 0.75f);
    EXPECT_EQ(trail(t).emit_distance, 2.5f);
    EXPECT_EQ(trail(t).capacity, 20);
    EXPECT_EQ(trail(t).drift.x, 0.25f);
    EXPECT_EQ(trail(t).drift.y, 1.5f);
    EXPECT_EQ(trail(t).drift.z, -2.0f);
    const SceneInstance& s = head(t);
    EXPECT_EQ(s.flags & SCENE_NOT_DRAWN, 0u);
    EXPECT_EQ(s.parent, c.parent);
    if (c.parent) { EXPECT_EQ(s.attach_point, c.attach); }
    EXPECT_EQ(s.position.x, c.at.x);
    EXPECT_EQ(s.position.y, c.at.y);
    EXPECT_EQ(s.position.z, c.at.z);
  }
}

// Destroying an attached trail leaves the object alive with its trail detached and shown; a second
// destroy is refused too; after the points' lifetime the object is gone and the trail hidden.
TEST_F(EffectKindF, ADestroyedTrailFadesForItsPointsLifetimeBeforeItGoes) {
  const uint32_t fx = spawn_on(rig_, -1);
  tick(1);
  const uint32_t t = trail_of(fx);
  destroy_object(fx);
  ASSERT_NE(resolve_handle(fx), 0u);
  EXPECT_EQ(send_message_word(MSG_LINK, 0, fx, 1), 0u);  // fading, it leaves other messages unanswered
  EXPECT_EQ(head(t).parent, 0u);
  EXPECT_EQ(head(t).flags & SCENE_NOT_DRAWN, 0u);
  tick(300);
  destroy_object(fx);
  EXPECT_NE(resolve_handle(fx), 0u);
  tick(290);
  EXPECT_NE(resolve_handle(fx), 0u);
  for (int i = 0; i < 4 && resolve_handle(fx); ++i) tick(10);
  EXPECT_EQ(resolve_handle(fx), 0u);
  EXPECT_NE(head(t).flags & SCENE_NOT_DRAWN, 0u);
}

}  // namespace
