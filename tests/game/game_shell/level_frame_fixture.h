// Fixture of the level frames: a level made by the level builder (a player, a terrain object over
// a small terrain that rises to the north with a ridge across it, a light, and a sky layer or the
// objects a test adds) loaded by the outer flow's own level load, whose first gameplay frame is
// drawn by the gameplay mode's render routine through the player's camera view and taken from the
// screen at its last frame (the second unless a test runs it longer), when the level ends.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/game/models/model_fixture.h"
#include "tests/game/render_front_end/render_frame_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/pushed_draws.h"

namespace level_frame_test {

constexpr uint32_t W = 640, H = 480;

class LevelFrame : public RenderFrameTest, public model_test::ModelWorld {
 protected:
  // The console's 64 MB: the render start-up's vertex streams and the terrain's patch buffer.
  MemoryLayoutConfig layout() const override {
    MemoryLayoutConfig c = RenderFrameTest::layout();
    c.ram_size = 64u << 20;
    return c;
  }
  void SetUp() override;
  void TearDown() override;
  // Runs the level; `got` is its first gameplay frame (4 bytes a pixel, W x H).
  void run_level(std::vector<uint8_t>& got);

 public:  // for the level's frame routine
  // A flat red square of 3 x 3 (both faces) hung 3 above the ground at (8, 8), with its drop shadow
  // (the crate rendered into the silhouette texture from above, projected onto the terrain under it).
  void make_crate();
  // The terrain object's terrain ("ground"), once the level is loaded.
  uint32_t terrain();

  // What a test sets before run_level:
  bool with_display = false;    // the player's in-game display over the whole screen
  // The level's players' start: gameplay's start spawns the player's entity there, which builds
  // the player's views (its display and radar among them) as the game does; the hand-over then
  // only gives the entity hit points. A second player's start goes into `objects`.
  bool with_player_start = false;
  bool with_shadow = false;     // the crate and its drop shadow, made at the hand-over
  bool with_clouds = true;      // the sky layer of cloud layers
  uint32_t sky_colour = 0;      // with a colour, the sky's backdrop clearing the view to it
  std::string sky_material{};   // and the material of that name picturing the backdrop and clouds
  level::Resource terrain_texture{};  // the terrain patches' texture record (the striped grass without)
  std::vector<level::Entry> objects;                         // further world objects of the level
  std::vector<std::pair<uint32_t, uint32_t>> class_rows;     // and the class rows they need
  std::function<void()> at_hand_over;                        // run after the player is handed over
  std::function<void()> at_frame;                            // run at the last frame, before it ends
  // The level ends at this gameplay frame (the first hands the player over); `got` is the frame
  // drawn before it. Each update step after the hand-over first calls `each_update` with its
  // number (1 on), as the game's objects move what they carry.
  int last_frame = 2;
  std::function<void(int)> each_update;
  // In place of the world level: a level of the test's own (under its own name).
  std::function<level::Level()> make_level;
  // When set, the level also ends at the first frame before the last at which it holds (`got` is
  // that frame's).
  std::function<bool()> ends_early;

  // What the run saw: the draws of the render before the last frame, and two texels of the silhouette texture (with the shadow).
  std::vector<PushedDraw> pushed;
  uint32_t silhouette_centre = 0x12345678u, silhouette_corner = 0x12345678u;
  uint32_t crate_ = 0, shadow_ = 0;
};

// The pixel at (x, y) as 0xRRGGBB.
uint32_t pixel(const std::vector<uint8_t>& frame, uint32_t x, uint32_t y);

}  // namespace level_frame_test
