// The node-attached part effects (kind E): a class marks every part of its list a template, an
// object shows its slot's own copies (at most four) on its parent's node for as long as it lives,
// and its destruction detaches and hides them for the next object of the slot.
#include <gtest/gtest.h>

#include <vector>

#include "game/effect_classes/effect_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "tests/game/effect_classes/part_list_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

constexpr uint32_t SLOT = 27;

class EffectKindE : public effect_test::PartListTest {
 protected:
  std::vector<uint32_t> part_list(int32_t n) { return PartListTest::part_list("spawnfx27_parts", n); }
  uint32_t spawn_on(uint32_t parent, int32_t node) {
    GuestStackFrame f;
    const uint32_t at = f.alloc(12);
    guest_write(at, Vec3{4, 5, 6});
    return spawn_with_params(SLOT, parent, node, 0, at, 0, 0);
  }
  PartListBody& body_of(uint32_t object) { return guest_ref<PartListBody>(resolve_handle(object)); }
};

// Five listed parts: all five become templates, the object shows copies of the first four on
// node 1 (attached at its parent, node 0), its own placement the node's; destroying it completes
// at once and leaves the copies detached and hidden, and the next object of the slot shows them.
TEST_F(EffectKindE, AnObjectShowsItsSlotsCopiesOnTheNodeUntilDestroyed) {
  const std::vector<uint32_t> list = part_list(5);
  LogCapture made;
  acquire_class(4, SLOT);
  for (uint32_t t : list) EXPECT_EQ(scene_instance_get_flags(t), 0x10016u);
  const auto live_parts = [&] { return guest_ref<ResourceTypeEntry>(resource_type_entry(list[0] >> 16)).live_count; };
  const int32_t before = live_parts();
  const uint32_t fx = spawn_on(rig_, 1);
  EXPECT_EQ(live_parts() - before, 4);  // a copy of each of the first four parts, none of the fifth
  EXPECT_TRUE(made.contains("lists 5 parts; its objects show the first 4"));
  ASSERT_NE(resolve_handle(fx), 0u);
  const PartListBody b = body_of(fx);
  ASSERT_EQ(b.part_count, 4);
  EXPECT_EQ(b.head.position.x, 1.0f);  // the node's world position replaced the record's (4, 5, 6)
  EXPECT_EQ(b.head.position.y, 10.0f);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint32_t part = b.parts[i];
    ASSERT_NE(part, 0u);
    EXPECT_NE(part, list[static_cast<size_t>(i)]);  // the slot's own copy
    const SceneInstance& s = head(part);
    EXPECT_EQ(s.flags & SCENE_NOT_DRAWN, 0u);
    EXPECT_NE(s.flags & SCENE_NOT_QUERIED, 0u);
    EXPECT_EQ(s.parent, rig_);
    EXPECT_EQ(s.attach_point, 0);
    EXPECT_EQ(s.position.x, 1.0f);
    EXPECT_EQ(s.position.y, 10.0f);
  }
  destroy_object(fx);
  EXPECT_EQ(resolve_handle(fx), 0u);
  for (int i = 0; i < 4; ++i) {
    const SceneInstance& s = head(b.parts[i]);
    EXPECT_NE(s.flags & SCENE_NOT_DRAWN, 0u);
    EXPECT_EQ(s.parent, 0u);
    EXPECT_NE(resource_record(b.parts[i]), 0u);  // hidden, not released
  }
  tick(1);
  const uint32_t again = spawn_on(rig_, 1);
  EXPECT_EQ(handle_index(again), handle_index(fx));
  EXPECT_EQ(body_of(again).parts[0], b.parts[0]);
  EXPECT_EQ(head(b.parts[0]).flags & SCENE_NOT_DRAWN, 0u);
  EXPECT_EQ(head(b.parts[0]).parent, rig_);
}

// On a node the object takes the node's world orientation as well as its position: a record
// turned a quarter about z is replaced by the rig's unturned node, in the object's placement and
// in each copy's.
TEST_F(EffectKindE, OnANodeTheNodesOrientationReplacesTheRecords) {
  part_list(2);
  acquire_class(4, SLOT);
  GuestStackFrame f;
  const uint32_t at = f.alloc(12), turn = f.alloc(sizeof(Mat3));
  guest_write(at, Vec3{4, 5, 6});
  guest_write(turn, Mat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}});
  const uint32_t fx = spawn_with_params(SLOT, rig_, 1, 0, at, turn, 0);
  ASSERT_NE(resolve_handle(fx), 0u);
  const PartListBody b = body_of(fx);
  ASSERT_EQ(b.part_count, 2);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const float unit = r == c ? 1.0f : 0.0f;
      EXPECT_EQ(b.head.orientation.m[r][c], unit) << r << c;
      for (int i = 0; i < 2; ++i) EXPECT_EQ(head(b.parts[i]).rotation.m[r][c], unit) << i << r << c;
    }
}

// With no parent the object only shows its parts, where they were, keeping the record's
// placement; a class whose list did not load makes objects with no parts.
TEST_F(EffectKindE, WithoutAParentThePartsAreOnlyShownAndAMissingListMakesNone) {
  part_list(2);
  acquire_class(4, SLOT);
  const uint32_t fx = spawn_on(0, -1);
  const PartListBody b = body_of(fx);
  ASSERT_EQ(b.part_count, 2);
  EXPECT_EQ(b.head.position.x, 4.0f);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(head(b.parts[i]).flags & SCENE_NOT_DRAWN, 0u);
    EXPECT_EQ(head(b.parts[i]).parent, 0u);
  }
  // A message the object does not handle stays unanswered: its sender sees 0.
  EXPECT_EQ(send_message_word(MSG_LINK, 0, fx, 1), 0u);
  const uint32_t other = 28;
  acquire_class(4, other);  // nothing named spawnfx28_parts
  GuestStackFrame f;
  const uint32_t at = f.alloc(12);
  guest_write(at, Vec3{});
  const uint32_t none = spawn_with_params(other, rig_, 1, 0, at, 0, 0);
  EXPECT_EQ(body_of(none).part_count, 0);
  destroy_object(none);
  EXPECT_EQ(resolve_handle(none), 0u);
}

// Releasing the class's pool releases each copy its slots made, a full set of four included, and
// nothing past them; a full set is no list too long, so no line says parts were left out.
TEST_F(EffectKindE, ReleasingTheClassPoolReleasesEveryCopyOfAFullSetAndNothingElse) {
  const std::vector<uint32_t> list = part_list(4);
  LogCapture made;
  acquire_class(4, SLOT);
  const auto live_parts = [&] { return guest_ref<ResourceTypeEntry>(resource_type_entry(list[0] >> 16)).live_count; };
  const int32_t before = live_parts();
  const uint32_t fx = spawn_on(rig_, 1);
  EXPECT_FALSE(made.contains("objects show the first")) << made.lines().front();
  ASSERT_EQ(body_of(fx).part_count, 4);
  ASSERT_EQ(live_parts() - before, 4);
  destroy_object(fx);
  tick(1);
  LogCapture log;
  release_all_class_pools(4);  // each slot of the class gets its destruct
  EXPECT_EQ(live_parts(), before);
  EXPECT_FALSE(log.contains("[RES]")) << log.lines().front();
}

}  // namespace
