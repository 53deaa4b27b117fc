// End to end: the in-game display of each player view in a level made by the level builder and
// run by the outer flow through the real frame loop. Gameplay's start spawns the players' entities
// at the level's players' starts, and each entity builds its player's views: the display screen
// (class 10) and the radar among them. The frame is drawn by the gameplay mode's render routine
// through the CPU rasteriser and pinned by hash, with one player and with two (split screen); on
// Windows the Direct3D 11 back end draws the same frames within a tolerance.
//
// The test image's class data are zeros: the entities carry no shield, no count and no target,
// and the radar has no meshes. With one player the test gives the level what the display reads:
// the pictures its markers and gauges are cut from, the entity's shield and its mode's full shield,
// and a target of another side ahead of the entity, which the entity links and, holding its
// secondary fire, locks; a hit then drains the shield. The frame shows the display's four sprites,
// its single gauge and shield gauge with its trail, the target status bar, and the target, lock
// and linked-target markers on the target. With two players the entities are left empty: each
// display shows its sprites and the gauges that show an empty entity (their frames without fills).
// The other elements the frame's rules show are checked for drawing nothing outside these.
#include "tests/game/screens/level_flow/display_level_fixture.h"

namespace {

using namespace display_level_test;

TEST_F(DisplayLevel, OnePlayersDisplayDrawsItsMarkersGaugesAndSpritesOverTheWorld) {
  give_targets();
  std::vector<uint8_t> got, world, no_bar, no_shield, no_hit;
  run_both(got, world);
  EXPECT_EQ(frame_hash(world), 5734982984810619318ull) << "the level frame's world, seen from the same eye";
  const SeenView& v = seen[0];
  ASSERT_TRUE(v.display_live) << "the entity built its player's display";
  EXPECT_EQ(seen[1].display, 0u);
  // The frame's rules for one player: the status bar and the gauges show, the double gauge, the
  // counter label, the guided-projectile line and the lead marker do not.
  for (uint32_t cls : {4u, 5u, 7u, 8u, 9u, 11u, 13u, 14u, 15u, 19u, 20u, 23u, 25u, 26u, 27u}) EXPECT_TRUE(shown(v, cls)) << cls;
  for (uint32_t cls : {2u, 6u, 10u, 16u, 17u}) EXPECT_FALSE(shown(v, cls)) << cls;
  // The radar of a one-player view takes its draw (its class data give it nothing to draw here).
  EXPECT_EQ(v.radar_class, 0u);
  EXPECT_NE(v.radar_shown, 0u);
  // The held secondary fire locked the entity onto the target ahead; the hit took 30 of its shield
  // of 80, and the shield gauge's trail has not yet drained down to what is left.
  EXPECT_EQ(locked, target);
  EXPECT_FLOAT_EQ(shield, 50.0f);
  EXPECT_GT(trail, shield);
  EXPECT_LE(trail, 80.0f);

  // Over the valley: the target marker (its frame in the marker's blue) on the target, the
  // linked-target marker's frame around it, and the lock marker still flying in from below.
  const ScreenPoint t = target_at_screen;
  ASSERT_TRUE(t.x > 64 && t.x < int32_t(W) - 64 && t.y > 64 && t.y < int32_t(H) - 64) << t.x << ", " << t.y;
  EXPECT_GT(share({t.x - 12, t.y - 12, t.x + 12, t.y + 12},
                  [&](uint32_t x, uint32_t y) {
                    const uint32_t p = pixel(got, x, y);
                    return (p & 0xFF) > 0xC0 && (p >> 8 & 0xFF) < 0x40 && (p >> 16) < 0x40;
                  }),
            0.9)
      << "the target marker";
  EXPECT_GT(changed_share(got, world, {t.x - 30, t.y - 30, t.x - 24, t.y - 24}), 0.9) << "the linked-target marker";
  const int32_t lx = int32_t(lock_point.x), ly = int32_t(lock_point.z);
  EXPECT_EQ(lx, t.x);
  EXPECT_GT(ly, t.y + 40) << "the lock marker is on its way up";
  EXPECT_GT(changed_share(got, world, {lx - 10, ly - 10, lx + 10, ly + 10}), 0.9) << "the lock marker";
  // Over the sky, which draws with the texture of the draw before it, the status bar and the
  // shield gauge are seen against the same frame without them; the hit gauge, which gives way to
  // the shield gauge while the shield is up, draws nothing.
  run_without(8, no_bar);
  run_without(26, no_shield);
  run_without(7, no_hit);
  const Rect bar = rect_of(v, 8), gauge = rect_of(v, 26), single = rect_of(v, 5), sprite = v.hud.sprite_rect[0];
  EXPECT_GT(changed_share(got, no_bar, {bar.left + 64, bar.top + 20, bar.right - 30, bar.top + 28}), 0.9) << "the status bar";
  EXPECT_GT(changed_share(got, no_shield, {gauge.left + 2, gauge.top + 80, gauge.left + 12, gauge.bottom - 120}), 0.5)
      << "the shield gauge";
  EXPECT_EQ(frame_hash(no_hit), frame_hash(got)) << "the hit gauge";
  EXPECT_GT(changed_share(got, world, {single.left + 4, 336, single.right - 12, 372}), 0.5) << "the single gauge";
  EXPECT_GT(changed_share(got, world, {single.right + 4, sprite.top + 4, sprite.right - 4, sprite.bottom - 4}), 0.9)
      << "the sprites";
  // Nothing else draws over the valley: the markers stay around the target and below it.
  std::vector<Rect> drawn(std::begin(v.hud.sprite_rect), std::end(v.hud.sprite_rect));
  for (const Rect& g : {gauge, single}) drawn.push_back({g.left, g.top, g.right, int32_t(H)});
  drawn.push_back({t.x - 45, t.y - 45, t.x + 45, t.y + 61});
  drawn.push_back({lx - 16, ly - 16, lx + 16, ly + 16});
  drawn.push_back(bar);
  expect_the_world_outside(got, world, drawn);
  EXPECT_EQ(frame_hash(got), 1949109744063259191ull) << frame_hash(got);
}

// Split screen: the first player's view over the top half, the second's over the bottom, each
// with its own display placed in its half and the black divider between them. Each view's draws
// stay in its half: the second view's sky layer leaves the first display's sprites alone, and
// neither view's terrain reaches over the divider.
TEST_F(DisplayLevel, TwoPlayersSeeTheirOwnHalvesWithTheirOwnDisplays) {
  add_a_second_player();
  std::vector<uint8_t> got, world;
  run_both(got, world);
  ASSERT_TRUE(seen[0].display_live);
  ASSERT_TRUE(seen[1].display_live);
  // The world alone: each half shows the valley's grass, from its own player's eye.
  for (uint32_t y : {120u, 360u}) {
    const uint32_t grass = pixel(world, 320, y);
    EXPECT_GT((grass >> 8) & 0xFF, (grass >> 16) & 0xFF) << "grass at y " << y;
    EXPECT_GT((grass >> 8) & 0xFF, grass & 0xFF) << "grass at y " << y;
  }
  size_t same = 0;
  for (uint32_t y = 0; y < H / 2; ++y)
    for (uint32_t x = 0; x < W; ++x) same += pixel(world, x, y) == pixel(world, x, y + H / 2);
  EXPECT_LT(same, size_t{W} * H / 4) << "the halves differ";

  // Two players' rules: neither display shows the status bar; both show the counter label and
  // their gauges (an empty entity's: frames without fills).
  for (const SeenView& v : seen) {
    EXPECT_FALSE(shown(v, 8));
    EXPECT_FALSE(shown(v, 10));
    for (uint32_t cls : {4u, 5u, 7u, 16u}) EXPECT_TRUE(shown(v, cls)) << cls;
    EXPECT_EQ(v.radar_class, 0u) << "each view has its radar";
  }
  // Each display's elements sit in its own half: the first's moved up from the bottom edge of
  // the top half, the second's in the bottom half as in a one-player view.
  EXPECT_LT(rect_of(seen[0], 9).bottom, int32_t(H / 2));
  EXPECT_GT(rect_of(seen[1], 9).top, int32_t(H / 2));
  for (const SeenView& v : seen) {
    const Rect& sprite = v.hud.sprite_rect[0];
    const Rect& single = rect_of(v, 5);
    EXPECT_GT(changed_share(got, world, {single.right + 4, sprite.top + 4, sprite.right - 4, sprite.bottom - 4}), 0.9)
        << "the sprites at y " << sprite.top;
  }
  // The two displays' sprites are the same pictures, each in its own half: none of them lies
  // under the other view's sky.
  for (uint32_t k = 0; k < 4; ++k) {
    const Rect &a = seen[0].hud.sprite_rect[k], &b = seen[1].hud.sprite_rect[k];
    ASSERT_EQ(b.left - a.left, 0) << "sprite " << k;
    const int32_t dy = b.top - a.top;
    const double same_share =
        share({a.left + 1, a.top + 1, a.right - 2, a.bottom - 2},
              [&](uint32_t x, uint32_t y) { return pixel(got, x, y) == pixel(got, x, uint32_t(int32_t(y) + dy)); });
    EXPECT_GT(same_share, 0.9) << "sprite " << k << " of the first display";
  }
  // The dividers: the first display's along its bottom edge, the second's along its top, with
  // neither view's world over them.
  EXPECT_LT(black_share(world, {0, 235, int32_t(W) - 1, 244}), 0.5);
  EXPECT_EQ(black_share(got, {0, 235, int32_t(W) - 1, 244}), 1.0);
  // Nothing else draws: the radars take no draw with a second player.
  std::vector<Rect> drawn = {{0, 235, int32_t(W), 245}};
  for (const SeenView& v : seen) drawn.insert(drawn.end(), std::begin(v.hud.sprite_rect), std::end(v.hud.sprite_rect));
  expect_the_world_outside(got, world, drawn);
  EXPECT_EQ(frame_hash(got), 13771032312625143822ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(DisplayLevel, TheDirect3D11BackEndDrawsOnePlayersDisplayOfTheCpuRasteriser) {
  give_targets();
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run(true, frame); });
}

TEST_F(DisplayLevel, TheDirect3D11BackEndDrawsTheSplitScreenOfTheCpuRasteriser) {
  add_a_second_player();
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run(true, frame); });
}
#endif

}  // namespace
