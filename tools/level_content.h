// The levels of the synthetic game and the files their classes load: the level packages of the
// catalogue's first two entries ("lev0", "lev1", made by the tests' level builder), the models of
// the entity classes they place (under the names level_image.h gives them), and the pictures,
// materials and sounds of the player's weapons. vexlin_make_game_files writes them into the game
// folder's media/pak; the tests load the same levels through the real level loader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "game/math/vec3.h"
#include "tests/support/level_builder.h"

namespace level_content {

// A file of the game folder: its name in media/pak and its bytes.
struct GameFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The players' family's class the levels' targets are of, and where lev0's target stands: up the
// valley ahead of the player's start.
constexpr uint32_t TARGET_CLASS = 28;
constexpr Vec3 LEV0_TARGET_AT{8, 30, 24};
// lev1's two targets, left and right of the valley's head.
constexpr Vec3 LEV1_TARGETS_AT[2] = {{3, 30, 26}, {13, 30, 26}};

// The script that ends a level: one event whose conditions hold once every target (objects of the
// level stream at `target_indexes`) is destroyed, and whose action marks the level's objective
// achieved and ends the level won.
level::Entry win_script(const std::string& name, const std::vector<int32_t>& target_indexes);

level::Level lev0();
level::Level lev1();

// Every file of the levels: the two level packages, the entity models and the weapons' files.
std::vector<GameFile> files();

}  // namespace level_content
