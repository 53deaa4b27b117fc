// Animated world objects end to end: level records written by the level builder hold an
// articulated model with its node anchors and two selectors, and a wander volume under it that
// follows the first player's entity; loaded through the object framework's record reader, the real
// frame loop then ticks them. The selector that is on plays its clip, a switch (as a level script
// sends it) changes the clip and the anchors follow the new pose; the volume's box fills with
// items around the player's entity and its walking and running items move.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "game/drawable_kinds/crowds.h"
#include "game/object_framework/players.h"
#include "game/world_objects/world_objects.h"
#include "tests/game/level_script/scripted_frames.h"
#include "tests/game/world_objects/world_entity_fixture.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/level_builder.h"

namespace {

using model_test::Key;
using model_test::translation;

class WorldAnimationFrames : public world_test::WorldEntityTest {
 protected:
  void SetUp() override {
    WorldEntityTest::SetUp();
    scripted_frames_start();
    register_type_48();
    const uint32_t d =
        models_.definition("puppet", {{-1, translation(0, 0, 0)}, {0, translation(0, 2, 0)}, {1, translation(1, 0, 0)}});
    const ModelDefinition& def = guest_ref<ModelDefinition>(resource_record(d));
    const char* names[3] = {"hip", "neck", "hand"};
    for (uint32_t i = 0; i < 3; ++i)
      std::strcpy(guest_ref<PoseNode>(def.pose_nodes + i * static_cast<uint32_t>(sizeof(PoseNode))).pose_name, names[i]);
    set_resource_name(models_.model("puppet"), models_.text("stage_puppet"));
    // Standing keeps the bind pose; stretching lifts the neck (and the hand on it) to 5.
    const Key hip{{0, 0, 0, 1}, {0, 0, 0}}, hand{{0, 0, 0, 1}, {1, 0, 0}};
    models_.clip("stand", 2, 30, {-1, -1, -1}, {hip, {{0, 0, 0, 1}, {0, 2, 0}}, hand});
    models_.clip("stretch", 2, 30, {-1, -1, -1}, {hip, {{0, 0, 0, 1}, {0, 5, 0}}, hand});
    for (const char* n : WANDER_MESH_NAMES) models_.mesh(n, 1, 1);
    for (const char* n : WANDER_MATERIAL_NAMES) models_.material(n);
    for (const char* n : WANDER_CLIP_NAMES) models_.clip(n, 2, 30, {0}, {});
    models_.definition(WANDER_MODEL_NAME, {{-1, translation(0, 0, 0)}});
    // The first player's controller object and the entity it controls.
    add_registry(PLAYER_GROUP, 1, 0);
    add_class(PLAYER_GROUP, 0, 1024);
    player_entity_ = spawn({.position = {40, 0, 40}});
    player_object_handle(0) = create(PLAYER_GROUP, 0);
    guest_write<uint32_t>(resolve_handle(player_object_handle(0)) + player_field::TARGET, player_entity_);
  }
  void TearDown() override {
    scripted_frames_stop();
    WorldEntityTest::TearDown();
  }
  uint32_t player_entity_ = 0;
};

TEST_F(WorldAnimationFrames, SelectorsSwitchTheModelsClipAndAWanderVolumeFillsAroundThePlayer) {
  auto named = [](uint32_t type, const char* name) {
    return [type, name](LevelStreamWriter& s) { s.external(type, name); };
  };
  auto model = [](LevelStreamWriter& s) { s.back_reference(2); };  // the first anchor's record holds it
  level::WanderVolume crowd{.radius = 30};
  crowd.boxes.push_back({.min = {20, 0, 20}, .max = {60, 0, 60}, .flags = WANDER_BOX_STEER, .capacity = 12});
  crowd.boxes.push_back({.min = {-500, 0, -500}, .max = {-400, 0, -400}, .flags = WANDER_BOX_STEER, .capacity = 12});
  level::WorldObject o{.name = "statue"};
  o.children = {level::node_anchor({.name = "node_hip"}, 0, named(MODEL_TYPE, "stage_puppet")),
                level::node_anchor({.name = "node_neck"}, 1, model), level::node_anchor({.name = "node_hand"}, 2, model),
                level::anim_selector({.name = "stand", .switch_state = 1}, named(ANIM_TYPE, "stand")),
                level::anim_selector({.name = "stretch", .switch_state = 2}, named(ANIM_TYPE, "stretch")),
                level::wander_volume({.name = "crowd"}, crowd)};
  const uint32_t statue = world_test::load_object_entry(level::articulated_model(o, {.model = model}));
  ASSERT_NE(statue, 0u);
  std::vector<uint32_t> c;
  world_for_each_child(statue, [&](uint32_t h) { c.push_back(h); });
  ASSERT_EQ(c.size(), 6u);
  const uint32_t neck = c[1], hand = c[2], stretch = c[4], volume = c[5];
  auto y_of = [&](uint32_t h) { return guest_ref<WorldObjectHead>(resolve_handle(h)).position[1]; };
  auto volume_body = [&] { return guest_ref<WanderVolumeBody>(resolve_handle(volume)); };

  float neck_standing = 0, hand_standing = 0;
  std::map<uint32_t, Vec3> early;  // by item
  uint32_t field = 0;
  run_scripted_frames([&](int frame) {
    if (frame == 10) {
      neck_standing = y_of(neck);
      hand_standing = y_of(hand);
      field = volume_body().field;
      for (uint32_t it = crowd_first_item(field); it; it = guest_ref<CrowdItem>(it).next)
        early[it] = guest_ref<CrowdItem>(it).position;
      send_msg_11002(stretch, 1);  // as a level script's switch action does
    }
    return frame == 40;
  });
  EXPECT_FLOAT_EQ(neck_standing, 2.0f);
  EXPECT_FLOAT_EQ(hand_standing, 2.0f);
  EXPECT_EQ(guest_ref<ArticulatedModelObject>(resolve_handle(statue)).current_anim, stretch);
  EXPECT_FLOAT_EQ(y_of(neck), 5.0f) << "the anchors follow the new clip's pose";
  EXPECT_FLOAT_EQ(y_of(hand), 5.0f);

  EXPECT_EQ(volume_body().target, player_entity_) << "the first player's entity";
  EXPECT_EQ(volume_body().boxes[0].count, 12);
  EXPECT_EQ(volume_body().boxes[1].count, 0) << "far from the player";
  EXPECT_EQ(guest_ref<CrowdInstance>(resource_record(field)).head.flags & 0x4, 0u) << "the field is shown";
  ASSERT_EQ(early.size(), 12u);
  int moved = 0;
  for (const auto& [it, p] : early) {
    const Vec3 q = guest_ref<CrowdItem>(it).position;
    moved += p.x != q.x || p.z != q.z;
  }
  EXPECT_GT(moved, 0) << "its walking and running items move";
}

}  // namespace
