// End to end: the in-game display of each player view in a level made by the level builder and
// run by the outer flow through the real frame loop. Gameplay's start spawns the players' entities
// at the level's players' starts, and each entity builds its player's views: the display screen
// (class 10) and the radar among them. The frame is drawn by the gameplay mode's render routine
// through the CPU rasteriser and pinned by hash, with one player and with two (split screen); on
// Windows the Direct3D 11 back end draws the same frames within a tolerance.
//
// The test image's class data are zeros: the entities carry no shield, no count, no target and
// see nothing to mark, and the radar has no meshes. What the level gives the display to draw is its
// four sprites and the two gauges that show an empty entity (the hit points, shown while the
// shield is down, and the single gauge); the other elements the frame's rules show are checked for
// drawing nothing outside the display's own rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "generated/entity_base/entity_base_constants.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/players.h"
#include "generated/object_framework/screens.h"
#include "generated/player_camera/player_camera.h"
#include "generated/render_front_end/camera_view_record.h"
#include "generated/render_front_end/render_view.h"
#include "generated/screen_elements/screen_elements.h"
#include "generated/screens_1/screen_bodies.h"
#include "generated/world_objects/world_objects_constants.h"
#include "tests/generated/game_shell/level_frame_fixture.h"
#include "tests/generated/game_shell/outer_flow_fixture.h"

namespace {

using namespace level_frame_test;

constexpr uint32_t PLAYER_ENTITY_CLASS = 28;

// A pixel box, both ends inside.
struct Box {
  int32_t left, top, right, bottom;
};

// The share of the box's pixels (x, y) for which `is` holds.
template <class Is>
double share(const Box& r, Is is) {
  size_t n = 0, all = 0;
  for (int32_t y = r.top; y <= r.bottom; ++y)
    for (int32_t x = r.left; x <= r.right; ++x, ++all) n += is(uint32_t(x), uint32_t(y));
  return all ? double(n) / double(all) : 0.0;
}
// The share of the box's pixels that differ between two frames, and that are black in one.
double changed_share(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const Box& r) {
  return share(r, [&](uint32_t x, uint32_t y) { return pixel(a, x, y) != pixel(b, x, y); });
}
double black_share(const std::vector<uint8_t>& f, const Box& r) {
  return share(r, [&](uint32_t x, uint32_t y) { return pixel(f, x, y) == 0; });
}

// What a player's view held at the last frame.
struct SeenView {
  uint32_t radar = 0, radar_class = ~0u, radar_shown = 0;
  uint32_t display = 0;
  bool display_live = false;
  PlayerHudBody hud{};
  std::vector<uint32_t> element_classes;  // of the display's live elements, in field order
  std::vector<uint32_t> shown;            // their shown words
  std::vector<Rect> rects;                // and rectangles
};

class DisplayLevel : public LevelFrame {
 protected:
  // The test image's class data give the follow camera no mode routine, so each view stays where
  // its build left it: the cameras are aimed over the valley at the hand-over, the second from
  // further east so that the two halves of a split screen differ.
  static void aim_the_cameras() {
    const Vec3 eyes[2] = {{8, 24, -18}, {14, 20, -16}};
    for (uint32_t i = 0; i < 2; ++i)
      if (const uint32_t body = resolve_handle(player_object_handle(i))) {
        GuestStackFrame f;
        const uint32_t e = f.alloc<Vec3>(), t = f.alloc<Vec3>(), up = f.alloc<Vec3>();
        guest_write<Vec3>(e, eyes[i]);
        guest_write<Vec3>(t, {8, 0, 12});
        guest_write<Vec3>(up, {0, 1, 0});
        camera_look_from_to(camera_record_at(controller_view(body)).view, e, t, up);
      }
  }

  // The second player's start beside the first: its player object on port 1, whose pad `run` plugs
  // in (or the lost-controller pause would hold the level).
  void add_a_second_player() {
    two_players = true;
    objects.push_back(level::world_object({.cls = ENTITY_OWNER_CLASS,
                                           .class_version = 1,
                                           .position = {12, 30, 2},
                                           .name = "start 2",
                                           .head_position = {12, 30, 2},
                                           .tail = [](LevelStreamWriter& w) {
                                             level::write_entry(w, level::player_object({.port = 1, .spawn_class = PLAYER_ENTITY_CLASS}));
                                             w.absent();  // no template
                                           }}));
  }

  // Runs the level to its fourth frame; without `display` the players' displays are taken away at
  // the hand-over (the world alone).
  void run(bool display, std::vector<uint8_t>& got) {
    if (two_players) outer_flow_test::plug_scripted_pad(1);
    with_player_start = true;
    last_frame = 4;
    at_hand_over = [display] {
      // The test image's match score limit is 0, which a two-player level has reached at once.
      guest_write<int32_t>(MATCH_SCORE_LIMIT_ADDR, 5);
      aim_the_cameras();
      if (display) return;
      for (uint32_t i = 0; i < 2; ++i)
        if (const uint32_t body = resolve_handle(player_object_handle(i))) {
          CameraViewRecord& v = camera_record_at(controller_view(body));
          destroy_object(v.draw_object_b);
          v.draw_object_b = 0;
        }
    };
    at_frame = [views = seen] {
      for (uint32_t i = 0; i < 2; ++i) {
        views[i] = {};
        const uint32_t body = resolve_handle(player_object_handle(i));
        if (!body) continue;
        const CameraViewRecord& v = camera_record_at(controller_view(body));
        SeenView& s = views[i];
        s.radar = v.linked_view_object;
        if (resolve_handle(s.radar)) s.radar_class = handle_class(s.radar), s.radar_shown = element_is_shown(s.radar);
        s.display = v.draw_object_b;
        const uint32_t d = resolve_handle(s.display);
        if (!d) continue;
        s.display_live = true;
        s.hud = guest_ref<PlayerHudBody>(d);
        for (uint32_t off = offsetof(PlayerHudBody, elem_c4); off <= offsetof(PlayerHudBody, elem_c2); off += 4) {
          const uint32_t el = guest_read<uint32_t>(d + off);
          if (off == offsetof(PlayerHudBody, child_screen) || !resolve_handle(el)) continue;
          s.element_classes.push_back(handle_class(el));
          s.shown.push_back(element_is_shown(el));
          s.rects.push_back(guest_read<Rect>(resolve_handle(el) + offsetof(ScreenElement, rect)));
        }
      }
    };
    run_level(got);
    ASSERT_EQ(got.size(), size_t{W} * H * 4);
  }

  // The frame with the displays and the world alone.
  void run_both(std::vector<uint8_t>& with, std::vector<uint8_t>& world) {
    run(false, world);
    TearDown();
    SetUp();
    run(true, with);
  }

  // Outside the rectangles, the frame is the world alone. The level's sky layer has no material
  // of its own: it draws with the texture the draw before it left, which in a split screen is the
  // other view's display's, so the sky's pixels (white in the world alone) are left out here.
  static void expect_the_world_outside(const std::vector<uint8_t>& with, const std::vector<uint8_t>& world,
                                       const std::vector<Rect>& drawn) {
    size_t off = 0;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        if (pixel(with, x, y) == pixel(world, x, y) || pixel(world, x, y) == 0xFFFFFFu) continue;
        bool inside = false;
        for (const Rect& r : drawn)
          inside |= int32_t(x) >= r.left && int32_t(x) < r.right && int32_t(y) >= r.top && int32_t(y) < r.bottom;
        off += !inside;
      }
    EXPECT_EQ(off, 0u) << "pixels drawn outside the display's gauges and sprites";
  }

  bool two_players = false;
  SeenView seen[2];
};

// Where an element of class `cls` of the view sits, and whether it is shown.
const Rect& rect_of(const SeenView& s, uint32_t cls) {
  for (size_t k = 0; k < s.element_classes.size(); ++k)
    if (s.element_classes[k] == cls) return s.rects[k];
  static const Rect none{};
  ADD_FAILURE() << "no element of class " << cls;
  return none;
}
bool shown(const SeenView& s, uint32_t cls) {
  for (size_t k = 0; k < s.element_classes.size(); ++k)
    if (s.element_classes[k] == cls) return s.shown[k] != 0;
  ADD_FAILURE() << "no element of class " << cls;
  return false;
}

TEST_F(DisplayLevel, OnePlayersDisplayDrawsItsGaugesAndSpritesOverTheWorld) {
  std::vector<uint8_t> got, world;
  run_both(got, world);
  EXPECT_EQ(frame_hash(world), 15371904867159650729ull) << "the level frame's world, seen from the same eye";
  const SeenView& v = seen[0];
  ASSERT_TRUE(v.display_live) << "the entity built its player's display";
  EXPECT_EQ(seen[1].display, 0u);
  // The frame's rules for one player with an empty entity: the status bar and the hit gauge show,
  // the double gauge, the counter label, the guided-projectile line and the lead marker do not.
  for (uint32_t cls : {4u, 5u, 7u, 8u, 9u, 11u, 23u, 25u, 26u, 27u}) EXPECT_TRUE(shown(v, cls)) << cls;
  for (uint32_t cls : {2u, 6u, 10u, 16u, 17u}) EXPECT_FALSE(shown(v, cls)) << cls;
  // The radar of a one-player view takes its draw (its class data give it nothing to draw here).
  EXPECT_EQ(v.radar_class, 0u);
  EXPECT_NE(v.radar_shown, 0u);

  // Each element that draws covers its own part of the lower left: the hit gauge's column below
  // the sprites, the single gauge's above them, and the first sprite right of both gauges.
  const Rect hit = rect_of(v, 7), single = rect_of(v, 5), sprite = v.hud.sprite_rect[0];
  EXPECT_GT(changed_share(got, world, {hit.left + 2, 443, single.left - 2, H - 1}), 0.5) << "the hit gauge";
  EXPECT_GT(changed_share(got, world, {single.left + 4, 336, single.right - 12, 372}), 0.5) << "the single gauge";
  EXPECT_GT(changed_share(got, world, {single.right + 4, sprite.top + 4, sprite.right - 4, sprite.bottom - 4}), 0.9)
      << "the sprites";
  // Nothing else draws: not the elements that show with nothing to show (their rectangles spread
  // over the view), nor the radar. The gauges' fill sprites hang below their elements' rectangles,
  // down to the view's bottom edge.
  std::vector<Rect> drawn(std::begin(v.hud.sprite_rect), std::end(v.hud.sprite_rect));
  for (const Rect& g : {hit, single}) drawn.push_back({g.left, g.top, g.right, int32_t(H)});
  expect_the_world_outside(got, world, drawn);
  EXPECT_EQ(frame_hash(got), 14445781925877927524ull) << frame_hash(got);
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
  // their gauges (black over the black clear, so seen only by their rules).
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
  EXPECT_EQ(frame_hash(got), 4849494692430998269ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(DisplayLevel, TheDirect3D11BackEndDrawsOnePlayersDisplayOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run(true, frame); });
}

TEST_F(DisplayLevel, TheDirect3D11BackEndDrawsTheSplitScreenOfTheCpuRasteriser) {
  add_a_second_player();
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run(true, frame); });
}
#endif

}  // namespace
