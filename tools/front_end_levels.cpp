// The front end's levels, made by the tests' level builder: the backdrop the menus are drawn over.
#include "tests/support/level_builder.h"
#include "game/object_framework/world_objects.h"
#include "game/world_objects/world_objects_constants.h"
#include "tools/front_end_content.h"

namespace {
// A child of the world's block stands at its parent's position (the origin) plus its offset.
constexpr Vec3 EYE{8, 22, -2}, AIM{8, 4, 22};
}  // namespace

std::vector<GameFolderFile> front_end_level_files() {
  // The backdrop: the valley under its sky, with no player, seen from a camera point south of it
  // and above it, which looks at a marker up the valley.
  const level::Level backdrop = level::world_level(
      "frontend",
      {.player_start = false,
       .player = false,
       .class_rows = {{WORLD_GROUP, CAMERA_POINT_CLASS}, {WORLD_GROUP, 0}},
       .objects = {level::camera_point({.position = EYE,
                                        .name = front_end_content::MENU_CAMERA_NAME,
                                        .head_position = EYE,
                                        .anchor_offset = EYE,
                                        .switch_state = 0},
                                       {.target = level::label_object(
                                            {.position = AIM, .name = "menuview", .head_position = AIM, .anchor_offset = AIM},
                                            0)})}});
  return {{"media/pak/" + backdrop.name + "." + level::LEVEL_TAG, level::package(backdrop)}};
}
