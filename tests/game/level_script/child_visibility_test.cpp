// The world child visibility switches: a world object loaded from level data with placed-instance
// children and another child in between; switching off sets the flag bit of the placed
// children's scene instances only, switching on clears it, and each switch has its own bit.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "game/level_script/level_script.h"
#include "game/object_framework/world_objects.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/world_objects/world_objects_constants.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

class ChildVisibility : public world_test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    auto placed = [](const char* name) {
      return level::resource_object(PLACED_CLASS, {.name = name},
                                    [name](LevelStreamWriter& w) { world_test::write_part_record(w, name); });
    };
    parent_ = load_object(level::label_object(
        {.name = "rack",
         .children = {placed("a"),
                      level::resource_object(EFFECT_CLASS, {.name = "fx"},
                                             [](LevelStreamWriter& w) { world_test::write_effect_record(w, "fx", 8); }),
                      placed("b"), level::resource_object(PLACED_CLASS, {.name = "bare"}, {})}},
        0));
    for (uint32_t c = head(parent_).first_child; c; c = head(c).next_sibling) children_.push_back(c);
  }
  uint32_t flags(size_t child) { return scene_instance_get_flags(send_f006_query(children_[child])); }
  uint32_t parent_ = 0;
  std::vector<uint32_t> children_;
};

TEST_F(ChildVisibility, SwitchesThePlacedChildrenOnlyEachByItsOwnBit) {
  ASSERT_EQ(children_.size(), 4u);
  ASSERT_NE(send_f006_query(children_[0]), 0u);
  ASSERT_NE(send_f006_query(children_[1]), 0u);  // the effect has an instance too
  ASSERT_EQ(send_f006_query(children_[3]), 0u);  // a placed child without one is passed over
  const uint32_t effect_flags = flags(1);
  instance_modify_flags(send_f006_query(children_[0]), 0x1, 0);  // a flag neither switch touches
  for (const auto& [fn, bit, other] : {std::tuple{&world_set_child_visibility, SCENE_NOT_DRAWN, SCENE_NOT_QUERIED},
                                       std::tuple{&world_set_child_visibility_b, SCENE_NOT_QUERIED, SCENE_NOT_DRAWN}}) {
    SCOPED_TRACE(bit);
    const uint32_t other_before = flags(0) & other;
    fn(parent_, 0);
    EXPECT_EQ(flags(0) & bit, bit);
    EXPECT_EQ(flags(2) & bit, bit);
    EXPECT_EQ(flags(0) & other, other_before);
    EXPECT_EQ(flags(0) & 0x1u, 0x1u);
    EXPECT_EQ(flags(1), effect_flags);
    fn(parent_, 1);
    EXPECT_EQ(flags(0) & bit, 0u);
    EXPECT_EQ(flags(2) & bit, 0u);
    EXPECT_EQ(flags(2) & 0x1u, 0u);  // showing sets nothing else
    EXPECT_EQ(flags(1), effect_flags);
  }
  // A handle that does not resolve changes nothing.
  world_set_child_visibility(children_[3] + 1, 0);
  EXPECT_EQ(flags(0) & SCENE_NOT_DRAWN, 0u);
}

TEST_F(ChildVisibility, AChainThatDoesNotEndStopsWithALogLine) {
  ASSERT_EQ(children_.size(), 4u);
  head(children_[3]).next_sibling = children_[0];  // damaged links: a cycle
  LogCapture log;
  world_set_child_visibility(parent_, 0);
  EXPECT_TRUE(log.contains("its child chain does not end"));
  EXPECT_EQ(flags(2) & SCENE_NOT_DRAWN, SCENE_NOT_DRAWN);
}

}  // namespace
