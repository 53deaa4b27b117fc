// The class assets of the second player-controlled kind in a test's model world: the class model
// (by the class's model name) with its rig joints, weapon, launcher, effect, reference and damage
// nodes, and its 36 + 12 + 2 + 4 animations, each a bind pose held for its frame count.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_e_constants.h"
#include "game/resources/mesh_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_memory.h"
#include "tests/game/models/model_fixture.h"

namespace family_e_test {

struct Pose {
  Vec3 at;
  const char* name;  // empty for the rig joints (named through the item list)
};
// Pose nodes 1-3 are the rig joints the node-override records turn: the aim joint and two guns.
inline constexpr Pose POSES[] = {
    {{0, 1, 0}, "root"},  {{0, 3, 0}, ""},         {{1, 3, 0}, ""},        {{-1, 3, 0}, ""},
    {{1, 2, 1}, "gun0"},  {{-1, 2, 1}, "gun1"},    {{2, 2, 0}, "gun2"},    {{-2, 2, 0}, "gun3"},
    {{1, 4, 0}, "launch0"}, {{-1, 4, 0}, "launch1"}, {{2, 4, 0}, "launch2"}, {{-2, 4, 0}, "launch3"},
    {{0, 0, 2}, "fx0"},   {{0, 0, -2}, "fx1"},     {{0, 1, 0}, "ref"},     {{1, 1, 1}, "hurt_a"},
    {{-1, 1, 1}, "hurt_b"},
};
inline constexpr int32_t POSE_COUNT = static_cast<int32_t>(sizeof(POSES) / sizeof(POSES[0]));
inline constexpr int32_t AIM_JOINT = 1;

inline std::string name(const char* format, uint32_t slot, uint32_t k = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, slot, k);
  return buf;
}

inline uint32_t clip(model_test::ModelWorld& w, const std::string& n, int32_t frames) {
  std::vector<int32_t> map(POSE_COUNT, -1);
  std::vector<model_test::Key> keys;
  for (const Pose& p : POSES) keys.push_back({{0, 0, 0, 1}, {p.at.x, p.at.y, p.at.z}});
  return w.clip(n, frames, 30.0f, map, keys);
}

struct ClassAssets {
  uint32_t anims[36] = {}, small[FAMILY_E_SMALL_ANIMS] = {}, aim = 0, halt = 0, dying[4] = {};
};

// Makes the class's model and animations; the dying animations last 31, 41, 51 and 61 frames.
inline ClassAssets make_class_assets(model_test::ModelWorld& w, uint32_t slot) {
  std::vector<model_test::NodeShape> nodes;
  for (int32_t i = 0; i < POSE_COUNT; ++i)
    nodes.push_back({i ? 0 : -1, model_test::translation(POSES[i].at.x, POSES[i].at.y, POSES[i].at.z)});
  const uint32_t def = w.definition(name(FAMILY_E_MODEL_NAME, slot), nodes);
  ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(def));
  for (int32_t i = 0; i < POSE_COUNT; ++i) {
    PoseNode& n = guest_ref<PoseNode>(d.pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode));
    std::snprintf(n.pose_name, sizeof n.pose_name, "%s", POSES[i].name);
  }
  // Items 1-3 name the rig joints, on pose nodes 1-3.
  d.node_count = 4;
  std::snprintf(d.node_list[0].node_name, 32, "pad");
  for (int32_t k = 1; k <= 3; ++k) {
    std::snprintf(d.node_list[k].node_name, 32, "%s", FAMILY_E_RIG_ITEMS[k - 1]);
    d.node_list[k].parent = k;
  }
  ClassAssets a;
  for (uint32_t k = 0; k < 36; ++k) a.anims[k] = clip(w, name(FAMILY_E_ANIM_NAME, slot, k), 31);
  for (uint32_t k = 0; k < FAMILY_E_SMALL_ANIMS; ++k) a.small[k] = clip(w, name(FAMILY_E_SMALL_ANIM_NAME, slot, k), 21);
  a.aim = clip(w, name(FAMILY_E_AIM_ANIM_NAME, slot), 11);
  a.halt = clip(w, name(FAMILY_E_HALT_ANIM_NAME, slot), 16);
  for (uint32_t k = 0; k < 4; ++k) a.dying[k] = clip(w, name(FAMILY_E_DYING_NAME, slot, k), 31 + 10 * static_cast<int32_t>(k));
  return a;
}

}  // namespace family_e_test
