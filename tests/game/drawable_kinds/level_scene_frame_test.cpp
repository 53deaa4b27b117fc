// End to end: every drawable kind in one frame of a level made by the level builder and run by the
// outer flow, drawn by the gameplay mode's render routine through the player's camera view. The
// level holds, beside the valley's terrain and light, a backdrop (its sky layer's clear colour and
// field), a sprite and a streak particle field, two lens flares and a collidable box between the
// camera and the second flare; at the hand-over the game makes the rest as its objects would: a
// crate with its drop shadow on the terrain, two trails that it moves every frame, a near and a far
// instance of a two-level mesh and an instance of a key-frame mesh, a crowd and the two path
// instances of a package. Each kind shows in a region or a property of the frame of its own; the
// frame is pinned by hash, and on Windows the Direct3D 11 back end draws the same frame within a
// tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/drawable_kinds/backdrops.h"
#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/drawable_kinds/meshes.h"
#include "game/drawable_kinds/trails.h"
#include "game/math/random.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "game/resources/point_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/collision_box_type.h"
#include "game/world_objects/world_objects_constants.h"
#include "tests/game/drawable_kinds/drawable_scene.h"
#include "tests/game/game_shell/level_frame_fixture.h"

namespace level_scene_test {
namespace {

using namespace level_frame_test;
using namespace drawable_test;

const Mat3 IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr int FRAMES = 18;  // the trails' points of the last 500 ms
const Vec3 RING_CENTRE{-4, 8, 14}, COIL_BASE{-3, 2, 20};
// The flares, far off as the sun is: the first in sight at the upper left, the second at the upper
// right behind the box, which stands on its occlusion ray (from the eye along the flare's
// position taken as a direction).
const Vec3 SEEN_FLARE{-444.9f, -416.2f, 1342.6f}, HIDDEN_FLARE{460.9f, -416.2f, 1342.6f}, BOX_AT{23.58f, 9.93f, 27.38f};

// A particle field record: no material, the field's mode, speed, half width, scroll rate, box
// size, point count (the points come from the game's random stream) and motion.
level::Resource field_record(const std::string& name, uint32_t mode, float half_width, int32_t count) {
  return [=](LevelStreamWriter& w) {
    const size_t r = w.begin_record(LNE_TYPE, name, 0);
    w.absent();
    w.u32(mode);
    w.floats({0.4f, half_width, 0.5f, 12.0f});
    w.i32(count);
    w.floats({0.2f, -1.0f, 0.1f});
    w.end_record(r);
  };
}

// A lens flare record at `at` with a texture of its own for each sprite.
level::Resource flare_record(const std::string& name, const Vec3& at) {
  return [=](LevelStreamWriter& w) {
    const size_t r = w.begin_record(LNF_TYPE, name, 1);
    w.floats({at.x, at.y, at.z});
    for (int i = 0; i < LNF_TEXTURE_COUNT; ++i)
      level::striped_texture(w, name + std::to_string(i), 0xFFFFE0A0u, 0xFF6080FFu, 32);
    w.u32(0);  // the ray mask, which the object replaces
    w.end_record(r);
  };
}

class LevelScene : public LevelFrame {
 protected:
  void SetUp() override {
    LevelFrame::SetUp();
    register_mtl_type();
    register_spc_type();
    register_lne_type();
    register_lnf_type();
    register_pak_type();
    register_spl_type();
    register_type_5();
    register_type_7();
    register_type_13();
    register_type_48();
  }
  void run_scene(std::vector<uint8_t>& got);
  void make_the_games_objects();
  uint32_t trails_[2] = {}, meshes_[3] = {}, rails_ = 0;
  std::vector<int32_t> trail_points_;  // each trail's live points at the last frame
  Crowd crowd_;
};

void LevelScene::make_the_games_objects() {
  const uint32_t ribbon = material("ribbon", 1, 20, 0x1);
  trails_[0] = make_trail(ribbon, 0x00FF6020, 0.5f, 2.0f);
  trails_[1] = make_trail(ribbon, 0x0020C0FF, 0.3f, 1.0f);
  release_resource(ribbon);  // the trails hold it
  show_trail(trails_[0], on_circle(0, RING_CENTRE, 2.5f));
  show_trail(trails_[1], on_helix(0, COIL_BASE, 1.5f, 0.3f));
  // The two-level mesh near (its first level) and far (its second), and the key-frame mesh's
  // instance a quarter of the way from its first frame to its second, lit.
  const uint32_t square = two_level_mesh(*this, 40.0f);
  const uint32_t plain = plain_material(*this, "plain");
  const uint32_t morph = key_frame_mesh(*this);
  const uint32_t glowing = plain_material(*this, "glowing", 0.5f);
  meshes_[0] = placed_mesh(square, plain, {20, 8, 14});
  meshes_[1] = placed_mesh(square, plain, {34, 8, 40});
  meshes_[2] = placed_mesh(morph, glowing, {8, 12, 20});
  mesh_instance_set_anim_mode(meshes_[2], MESH_ANIM_FIXED);
  mesh_instance_set_anim_frames(meshes_[2], 0, 1, 0.25f);
  crowd_ = walking_crowd(*this, {{-2, 0, -5}, {-6, 0, 6}});
  put_rails({18, 1, -4}, {14, 0, -9}, 0.3f);
  rails_ = find_or_load_resource(PAK_TYPE, text("rails"));
  ASSERT_NE(rails_, 0u);
}

void LevelScene::run_scene(std::vector<uint8_t>& got) {
  trail_points_.clear();
  random_reset();  // the fields' points and the backdrop's triangles come from the game's random stream
  const uint32_t stars = material(SPC_DEFAULT_MATERIAL_NAME);
  with_shadow = true;
  with_clouds = false;
  last_frame = FRAMES;
  class_rows = {{WORLD_GROUP, SCENE_EFFECT_CLASS}, {WORLD_GROUP, COLLISION_BOX_CLASS}};
  objects = {
      level::sky_layer({.name = "night"}, {.mode = 1, .record = [](LevelStreamWriter& w) {
                                             const size_t r = w.begin_record(SPC_TYPE, "night", 1);
                                             w.u32(0xFF101830u);
                                             w.end_record(r);
                                           }, .first_pass = 1, .clear_depth = 1}),
      level::scene_effect({.name = "snow"}, 1, field_record("snow", LNE_MODE_SPRITES, 0.25f, 60)),
      level::scene_effect({.name = "rain"}, 1, field_record("rain", LNE_MODE_SCROLL, 0.04f, 16)),
      level::scene_effect({.name = "sun"}, 2, flare_record("sun", SEEN_FLARE)),
      level::scene_effect({.name = "moon"}, 2, flare_record("moon", HIDDEN_FLARE)),
      level::collision_box({.name = "wall", .anchor_offset = BOX_AT}, [](LevelStreamWriter& w) {
        const size_t r = w.begin_record(COLLISION_BOX_TYPE, "wall", 1);
        w.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, -4, -4, -4, 4, 4, 4});
        w.end_record(r);
      }, 0x2),
  };
  at_hand_over = [this] { make_the_games_objects(); };
  each_update = [this](int n) {
    scene_instance_set_transform(trails_[0], IDENTITY, on_circle(n, RING_CENTRE, 2.5f));
    scene_instance_set_transform(trails_[1], IDENTITY, on_helix(n, COIL_BASE, 1.5f, 0.3f));
  };
  at_frame = [this] {
    for (const uint32_t h : trails_) trail_points_.push_back(guest_ref<TrailInstance>(resource_record(h)).live_count);
    for (const uint32_t h : trails_) release_resource(h);
    for (const uint32_t h : meshes_) release_resource(h);
    release_resource(crowd_.crowd);
    release_resource(crowd_.source);
    release_resource(rails_);
  };
  run_level(got);
  release_resource(stars);
}

// The pixels of the frame inside [x0, x1) x [y0, y1) whose colour passes `test`.
struct Region {
  const char* what;
  uint32_t x0, y0, x1, y1;
  bool (*test)(uint32_t r, uint32_t g, uint32_t b);
  uint32_t at_least, at_most;
};
uint32_t pixels_in(const std::vector<uint8_t>& frame, const Region& a) {
  uint32_t n = 0;
  for (uint32_t y = a.y0; y < a.y1; ++y)
    for (uint32_t x = a.x0; x < a.x1; ++x) {
      const uint32_t c = pixel(frame, x, y);
      n += a.test(c >> 16, (c >> 8) & 0xFF, c & 0xFF);
    }
  return n;
}
bool backdrop_clear(uint32_t r, uint32_t g, uint32_t b) { return r == 0x10 && g == 0x18 && b == 0x30; }

TEST_F(LevelScene, EveryDrawableKindShowsInOneFrameOfALevel) {
  std::vector<uint8_t> got;
  run_scene(got);
  ASSERT_EQ(got.size(), size_t{W} * H * 4);
  constexpr uint32_t ANY = ~0u;
  const Region regions[] = {
      {"the backdrop's clear colour", 0, 0, W, H, &backdrop_clear, 100000, ANY},
      {"the backdrop's field of coloured triangles", 0, 0, 100, 100,
       [](uint32_t r, uint32_t g, uint32_t b) {
         return !backdrop_clear(r, g, b) && std::max({r, g, b}) > 0x20 && std::max({r, g, b}) - std::min({r, g, b}) > 0x10;
       }, 80, ANY},
      {"a sprite of the sprite field, light grey", 0, 200, 60, 340,
       [](uint32_t r, uint32_t g, uint32_t b) { return std::min({r, g, b}) > 0x80 && std::max({r, g, b}) - std::min({r, g, b}) < 0x20; },
       2000, ANY},
      {"the streak field's black streaks", 0, 0, W, H, [](uint32_t r, uint32_t g, uint32_t b) { return std::max({r, g, b}) < 8; },
       5000, ANY},
      {"the flare in sight, its first sprites", 120, 40, 160, 80,
       [](uint32_t r, uint32_t g, uint32_t b) { return b > 0x60 && std::max({r, g, b}) - std::min({r, g, b}) >= 0x20; }, 200, ANY},
      {"the flare behind the box, nothing", 470, 20, 520, 70,
       [](uint32_t r, uint32_t g, uint32_t b) { return b > 0x60 && std::max({r, g, b}) - std::min({r, g, b}) >= 0x20; }, 0, 100},
      {"the orange trail", 100, 105, 210, 170, [](uint32_t r, uint32_t, uint32_t b) { return r > b + 60; }, 500, ANY},
      {"the cyan trail", 100, 105, 210, 170, [](uint32_t r, uint32_t g, uint32_t b) { return g > r + 0x20 && b > r + 0x20; }, 60, ANY},
      {"the near mesh instance, its first level red", 455, 100, 515, 160,
       [](uint32_t r, uint32_t, uint32_t b) { return r > 150 && b < 80; }, 1500, ANY},
      {"the far mesh instance, its second level blue", 545, 0, 580, 45,
       [](uint32_t r, uint32_t, uint32_t b) { return b > 150 && r < 80; }, 600, ANY},
      {"the key-frame mesh, lit by the ambient light and its emissive colour", 295, 20, 345, 70,
       [](uint32_t r, uint32_t g, uint32_t b) { return g >= 185 && g <= 197 && r + 4 > g && g + 4 > r && b + 4 > g && g + 4 > b; },
       1000, ANY},
      {"the near crowd item, opaque", 61, 380, 165, 465, [](uint32_t, uint32_t g, uint32_t) { return g > 240; }, 2000, ANY},
      {"the far crowd item, faded", 61, 255, 165, 310,
       [](uint32_t r, uint32_t g, uint32_t) { return g > 150 && g < 235 && r + 16 > g && g + 16 > r; }, 1500, ANY},
      {"the orange path loop", 440, 355, 585, H, [](uint32_t r, uint32_t, uint32_t b) { return r > b + 100; }, 150, ANY},
      {"the cyan path zigzag", 430, 440, 470, H, [](uint32_t r, uint32_t, uint32_t b) { return b > r + 100; }, 14, ANY},
      {"the crate, red", 300, 205, 340, 230, [](uint32_t r, uint32_t g, uint32_t) { return r > 0xC0 && g < 0x40; }, 600, ANY},
      {"the crate's shadow, darkened grass", 295, 235, 335, 262,
       [](uint32_t r, uint32_t g, uint32_t b) { return g < 0x50 && g > r && g > b; }, 600, ANY},
  };
  for (const Region& a : regions) {
    const uint32_t n = pixels_in(got, a);
    EXPECT_GE(n, a.at_least) << a.what;
    EXPECT_LE(n, a.at_most) << a.what;
  }
  // The silhouette texture holds the crate seen from above inside a border left cleared.
  EXPECT_EQ(silhouette_centre, 0xFF000000u);
  EXPECT_EQ(silhouette_corner, 0u);
  // Each trail holds its points of the last half second; the paths draw as two line strips.
  EXPECT_EQ(trail_points_, (std::vector<int32_t>{15, 15}));
  std::vector<uint32_t> strips;
  for (const PushedDraw& d : pushed)
    if (d.primitive == 4)
      for (const auto& run : d.runs) strips.push_back(run.second);
  std::sort(strips.begin(), strips.end());
  EXPECT_EQ(strips, (std::vector<uint32_t>{5, 37}));
  EXPECT_EQ(frame_hash(got), 5526541774062193420ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(LevelScene, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_scene(frame); });
}
#endif

}  // namespace
}  // namespace level_scene_test
