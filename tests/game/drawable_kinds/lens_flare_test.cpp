// Lens flares: the centred sprites of their textures and the references they hold, records of
// both versions, and the chain of sprites drawn over a view: the facing, viewport and occlusion
// tests, the intensity by distance from the centre, the rotation and tent rules of the chain's
// ends, and an occluder whose collision category the flare ignores.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/collision_box_type.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/drawable_kinds/drawable_scene.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/terrain/environment_fixture.h"
#include "tests/support/guest_fixture.h"

namespace flare_test {
namespace {

class LensFlareTest : public terrain_test::EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    math_test::MathTest::plant_constants();
    guest_regs().fpu_cw = math_test::CW_SINGLE;
    register_txr_type();
    register_lnf_type();
    register_type_26();
    scene_trees_rebuild(16000.0f, 6, 7);
    // The camera at the origin looking along +z over the whole screen.
    int32_t* vp = view().viewport;
    vp[0] = 0, vp[1] = 0, vp[2] = 640, vp[3] = 480;
    camera_setup_projection(view_, 1.0f, 500.0f, 65.0f);
    int32_t* screen = render_globals().viewport_rect;  // the extents sprites are kept within
    screen[0] = 0, screen[1] = 0, screen[2] = 640, screen[3] = 480;
    view_test::look_from_to(view_, {0, 0, 0}, {0, 0, 1});
    lens_flare_table() = {3, {{0, 1.0f, 2.0f, 0xFF102030u}, {1, 0.5f, 3.0f, 0x80405060u}, {2, -0.5f, 4.0f, 0x40708090u}}};
  }
  uint32_t texture(uint32_t w, uint32_t h) {
    const uint32_t t = alloc_resource_slot(TXR_TYPE);
    guest_ref<TextureResource>(resource_record(t)).width = w;
    guest_ref<TextureResource>(resource_record(t)).height = h;
    return t;
  }
  // A flare at `at` whose five sprites show 16 x 16 textures.
  uint32_t flare(const Vec3& at) {
    const uint32_t h = alloc_resource_slot(LNF_TYPE);
    of(h).position = at;
    const uint32_t t = texture(16, 16);
    for (int32_t i = 0; i < LNF_TEXTURE_COUNT; ++i) lnf_set_texture(h, t, i);
    release_resource(t);
    return h;
  }
  LensFlare& of(uint32_t h) { return guest_ref<LensFlare>(resource_record(h)); }
  int32_t refs(uint32_t h) { return guest_ref<ResourceSlot>(resource_slot(h)).ref_count; }
  // The sprite quads one draw pushes.
  size_t sprites_drawn(uint32_t h) {
    const uint32_t from = put();
    lnf_draw(h, view_);
    return draws_since(from).size();
  }
  // The screen point of a world point, and its distance from the viewport's centre.
  float centre_distance(const Vec3& p) {
    GuestStackFrame f;
    const uint32_t at = f.alloc<Vec3>(), x = f.alloc<int32_t>(), y = f.alloc<int32_t>();
    guest_write<Vec3>(at, p);
    render_view_project_point(view_, at, x, y);
    const float dx = 320.0f - static_cast<float>(guest_read<int32_t>(x)), dy = 240.0f - static_cast<float>(guest_read<int32_t>(y));
    return std::sqrt(dx * dx + dy * dy);
  }
};

TEST_F(LensFlareTest, EachTextureGivesACentredSpriteAndIsHeldTwice) {
  const uint32_t h = alloc_resource_slot(LNF_TYPE);
  const uint32_t odd = texture(33, 20), other = texture(8, 8);
  lnf_set_texture(h, odd, 0);
  lnf_set_texture(h, odd, 3);
  lnf_set_texture(h, other, 1);
  EXPECT_EQ(refs(odd), 5) << "the creator's and two at each index";
  const SpriteRecord& s = of(h).sprites[3];
  EXPECT_EQ(s.width, 33.0f);
  EXPECT_EQ(s.origin_x, -16.0f) << "integer halving";
  EXPECT_EQ(s.origin_y, -10.0f);
  EXPECT_EQ(s.scale, 1.0f);
  EXPECT_EQ(s.colour_bottom_right, 0xFFFFFFFFu);
  EXPECT_EQ(s.texture, odd);
  EXPECT_EQ(lnf_memory_size(h, resource_record(h), 0), sizeof(LensFlare));
  EXPECT_EQ(lnf_memory_size(h, resource_record(h), 1),
            sizeof(LensFlare) + 2 * resource_memory_size(odd, 1) + resource_memory_size(other, 1));
  lnf_set_texture(h, other, 3);  // the old texture goes at that index
  EXPECT_EQ(refs(odd), 3);
  // A visit goes on to the texture of every index in order; index 2 holds none.
  EXPECT_EQ(model_test::visited(h), (std::vector<uint32_t>{odd, other, other}));
  // A handle that is no texture (another flare) is held at its index but its sprite stays empty:
  // no texture, no size, no reference of the sprite's own.
  const uint32_t not_texture = alloc_resource_slot(LNF_TYPE);
  lnf_set_texture(h, not_texture, 2);
  EXPECT_EQ(of(h).textures[2], not_texture);
  EXPECT_EQ(of(h).sprites[2].texture, 0u);
  EXPECT_EQ(of(h).sprites[2].width, 0.0f);
  EXPECT_EQ(refs(not_texture), 2) << "the creator's and the index's";
  release_resource(h);
  EXPECT_EQ(refs(not_texture), 1);
  release_resource(not_texture);
  EXPECT_EQ(refs(odd), 1);
  EXPECT_EQ(refs(other), 1);
  release_resource(odd);
  release_resource(other);
}

TEST_F(LensFlareTest, RecordsLoadThePositionAndFromVersionOneTheRayMask) {
  for (const uint32_t version : {0u, 1u}) {
    const uint32_t h = load_with_probe([&](PackageWriter& w) {
      const size_t r = w.begin_record(LNF_TYPE, "glint", version);
      w.floats({1, -2, 3});
      for (int i = 0; i < LNF_TEXTURE_COUNT; ++i) w.absent();
      if (version) w.u32(0x30);
      w.u32(0xDEAD);  // bytes after the fields are skipped
      w.end_record(r);
    });
    ASSERT_NE(h, 0u) << version;
    EXPECT_EQ(guest_read<uint32_t>(resource_payload(after_)), 0x5EEDu);
    EXPECT_EQ(of(h).position.y, -2.0f);
    EXPECT_EQ(of(h).ray_ignore_mask, version ? 0x30u : 0u);
    EXPECT_EQ(of(h).sprites[4].width, 0.0f) << "no texture: an empty sprite";
    release_resource(package_);
    package_ = 0;
  }
}

// Reading the record again into the loaded flare reads its five texture records through: the
// flare keeps its textures, and every reference the re-read took is given back.
TEST_F(LensFlareTest, RereadingTheRecordInPlaceKeepsTheTexturesAndLeavesNoReference) {
  const uint32_t glow = texture(16, 16), halo = texture(8, 8);
  set_resource_name(glow, text("glow"));
  set_resource_name(halo, text("halo"));
  const auto write = [](PackageWriter& w) {
    const size_t r = w.begin_record(LNF_TYPE, "glint", 1);
    w.floats({1, -2, 3});
    for (int i = 0; i < LNF_TEXTURE_COUNT; ++i) w.external(TXR_TYPE, i % 2 ? "halo" : "glow");
    w.u32(0x30);
    w.end_record(r);
  };
  const uint32_t h = load_with_probe(write);
  ASSERT_NE(h, 0u);
  const int32_t own = refs(h);
  EXPECT_EQ(refs(glow), 1 + 2 * 3) << "the creator's and two at each of its indices";
  EXPECT_EQ(refs(halo), 1 + 2 * 2);
  PackageWriter w;
  write(w);
  EXPECT_EQ(res_test::reread_in_place(h, w.data()), "");
  for (int i = 0; i < LNF_TEXTURE_COUNT; ++i) EXPECT_EQ(of(h).textures[i], i % 2 ? halo : glow) << i;
  EXPECT_EQ(refs(glow), 1 + 2 * 3);
  EXPECT_EQ(refs(halo), 1 + 2 * 2);
  EXPECT_EQ(refs(h), own);
  release_resource(package_);
  package_ = 0;
  EXPECT_EQ(live(LNF_TYPE), 0);
  EXPECT_EQ(refs(glow), 1);
  EXPECT_EQ(refs(halo), 1);
  release_resource(glow);
  release_resource(halo);
  EXPECT_EQ(live(TXR_TYPE), 0);
}

// A texture set on a flare without a record, or at an index outside the five, is stored nowhere:
// the low page keeps its bytes and the texture gains no reference.
TEST_F(LensFlareTest, ATextureSetWithoutARecordOrOutsideTheFiveIsStoredNowhere) {
  const uint32_t t = texture(16, 16);
  const uint32_t empty = drawable_test::slot_without_record(LNF_TYPE);
  ASSERT_NE(empty, 0u);
  ASSERT_EQ(resource_record(empty), 0u);
  const uint32_t h = alloc_resource_slot(LNF_TYPE);
  for (const auto& [flare, index] :
       {std::pair{empty, 0}, std::pair{empty, 3}, std::pair{h, -1}, std::pair{h, LNF_TEXTURE_COUNT}}) {
    SCOPED_TRACE(testing::Message() << flare << " at " << index);
    fill_low_guest_page();
    lnf_set_texture(flare, t, index);
    EXPECT_TRUE(low_guest_page_kept());
    EXPECT_EQ(refs(t), 1);
  }
  for (int32_t i = 0; i < LNF_TEXTURE_COUNT; ++i) EXPECT_EQ(of(h).textures[i], 0u) << i;
  // A visit of the flare without a record visits no texture: nothing is read from the low page as
  // a texture handle (each would be reported as naming no resource).
  const uint32_t visit = crt_calloc(1, 64);
  fill_low_guest_page();
  {
    LogCapture log;
    visit_resource(empty, visit);
    EXPECT_EQ(log.count("0xC7C7C7C7"), 0u);
  }
  EXPECT_EQ(guest_ref<VisitRecord>(visit).count, 0u);
  crt_free(visit);
  release_resource(h);
  release_resource(empty);
  release_resource(t);
}

// A flare whose create found no memory has no record: a re-read into it still reads its five
// nested texture records through, each into the texture of its name, leaving the package undamaged
// and the texture's references as they were.
TEST_F(LensFlareTest, RereadingIntoAFlareWithoutARecordReadsTheTexturesByName) {
  const uint32_t glow = texture(16, 16);
  set_resource_name(glow, text("glow"));
  const uint32_t h = drawable_test::slot_without_record(LNF_TYPE);
  ASSERT_NE(h, 0u);
  ASSERT_EQ(resource_record(h), 0u);
  PackageWriter w;
  const size_t r = w.begin_record(LNF_TYPE, "glint", 1);
  w.floats({1, -2, 3});
  for (int i = 0; i < LNF_TEXTURE_COUNT; ++i) {  // each texture's record nested in full
    const size_t t = w.begin_record(TXR_TYPE, "glow", 7);
    write_txr_head(w, 7, 0, 0, 0, 1.0f);
    const size_t b = w.begin_block(res_test::P_BLOCK, 1);
    write_txr_image(w, 1, 1, 0x06, {std::vector<uint8_t>(4, 1)});
    w.end_block(b);
    w.end_record(t);
  }
  w.u32(0x30);
  w.end_record(r);
  EXPECT_EQ(res_test::reread_in_place(h, w.data()), "");
  EXPECT_EQ(refs(glow), 1);
  release_resource(h);
  release_resource(glow);
}

TEST_F(LensFlareTest, TheChainIsDrawnOnlyForASourceInFrontInsideTheViewportAndInSight) {
  const uint32_t h = flare({0, 0, 100});
  EXPECT_EQ(sprites_drawn(h), 3u);
  for (const Vec3& p : std::vector<Vec3>{{0, 0, -100}, {1000, 0, 100}, {0, -1000, 100}}) {
    of(h).position = p;
    EXPECT_EQ(sprites_drawn(h), 0u) << p.x << " " << p.y << " " << p.z;
  }
  // The source's direction is taken from the eye: a flare 100 ahead (along each axis) of an eye
  // 300 back from the origin is in front and drawn, though the origin is behind the flare.
  for (const Vec3& eye : std::vector<Vec3>{{-300, 0, 0}, {0, 0, -300}, {-300, -300, -300}}) {
    const Vec3 ahead{eye.x ? eye.x + 1 : 0, eye.y ? eye.y + 1 : 0, eye.z ? eye.z + 1 : 0};
    view_test::look_from_to(view_, eye, ahead);
    of(h).position = {eye.x ? eye.x + 100 : 0, eye.y ? eye.y + 100 : 0, eye.z ? eye.z + 100 : 0};
    EXPECT_EQ(sprites_drawn(h), 3u) << eye.x << " " << eye.y << " " << eye.z;
  }
  // In front is the side the view faces, every axis of the view's forward taken with its own
  // component of the direction: looking along (0.8, -0.6, 0) from off the origin, a source ahead
  // is drawn and one as far behind is not.
  const Vec3 eye{5, 7, -3};
  view_test::look_from_to(view_, eye, {eye.x + 0.8f, eye.y - 0.6f, eye.z});
  for (const auto& [along, drawn] : {std::pair{100.0f, 3u}, std::pair{-100.0f, 0u}}) {
    of(h).position = {eye.x + 0.8f * along, eye.y - 0.6f * along, eye.z};
    EXPECT_EQ(sprites_drawn(h), drawn) << along;
  }
  view_test::look_from_to(view_, {0, 0, 0}, {0, 0, 1});
  // A collidable box between the camera and the source hides it, unless the flare ignores the
  // box's collision category.
  of(h).position = {0, 0, 100};
  const uint32_t wall = alloc_resource_slot(COLLISION_BOX_TYPE);
  scene_instance_set_query_box(wall, {{-5, -5, -1}, {5, 5, 1}});
  scene_instance_set_category_mask(wall, 0x4);
  scene_instance_set_transform(wall, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 50});
  instance_modify_flags(wall, 0, 0x10);
  EXPECT_EQ(sprites_drawn(h), 0u);
  of(h).ray_ignore_mask = 0x4;
  EXPECT_EQ(sprites_drawn(h), 3u);
  release_resource(wall);
  release_resource(h);
}

// The occlusion ray leaves the eye along the flare's position taken as a direction from the world
// origin: from an eye 40 to the side, a box on that line hides the flare, and a box on the line from
// the eye to the flare does not.
TEST_F(LensFlareTest, TheOcclusionRayRunsAlongThePositionFromTheOrigin) {
  const uint32_t h = flare({40, 0, 100});
  view_test::look_from_to(view_, {40, 0, 0}, {40, 0, 1});
  ASSERT_EQ(sprites_drawn(h), 3u);
  // At z 50 the ray along (40, 0, 100) from the eye is at x 60; the line to the flare at x 40.
  for (const auto& [x, drawn] : {std::pair{60.0f, 0u}, std::pair{40.0f, 3u}}) {
    const uint32_t wall = alloc_resource_slot(COLLISION_BOX_TYPE);
    scene_instance_set_query_box(wall, {{-5, -5, -1}, {5, 5, 1}});
    scene_instance_set_category_mask(wall, 0x4);
    scene_instance_set_transform(wall, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {x, 0, 50});
    instance_modify_flags(wall, 0, 0x10);
    EXPECT_EQ(sprites_drawn(h), drawn) << x;
    release_resource(wall);
  }
  release_resource(h);
}

TEST_F(LensFlareTest, ElementsTakeTheirScaleAndAnAlphaScaledByTheDistanceFromTheCentre) {
  // At the centre the intensity is 1 and the element before last takes the top of the tent.
  const uint32_t h = flare({0, 0, 100});
  EXPECT_EQ(sprites_drawn(h), 3u);
  EXPECT_EQ(of(h).sprites[0].scale, 2.0f);
  EXPECT_EQ(of(h).sprites[0].colour_top_left, 0xFF102030u);
  EXPECT_EQ(of(h).sprites[1].scale, 1.5f) << "0.5 + 1 x 320 / 320";
  EXPECT_EQ(of(h).sprites[1].colour_top_left, 0x80405060u);
  EXPECT_EQ(of(h).sprites[2].scale, 4.0f);
  // Off the centre by L of the viewport's half-diagonal 400: intensity 1 - L / 400.
  const Vec3 p{20, 10, 100};
  of(h).position = p;
  const float l = centre_distance(p);
  ASSERT_GT(l, 50.0f);
  EXPECT_EQ(sprites_drawn(h), 3u);
  const float i = 1.0f - l / 400.0f;
  EXPECT_EQ(of(h).sprites[0].colour_top_left >> 24, static_cast<uint32_t>(i * 255.0f));
  EXPECT_EQ(of(h).sprites[2].colour_top_left, (static_cast<uint32_t>(i * 64.0f) << 24) | 0x708090u);
  // The tent element now lies right of the centre, beyond the screen point's half way: smaller.
  EXPECT_LT(of(h).sprites[1].scale, 1.5f);
  EXPECT_GT(of(h).sprites[1].scale, 0.5f);
  // An element naming no sprite is passed by (the game's table is data).
  lens_flare_table().elements[1].sprite = 7;
  EXPECT_EQ(sprites_drawn(h), 2u);
  release_resource(h);
}

// The viewport's edges lie outside it: a source whose screen point falls on any of its four edges
// draws nothing, and one a pixel inside draws its chain.
TEST_F(LensFlareTest, ASourceOnAViewportEdgeIsNotDrawn) {
  const uint32_t h = flare({0, 0, 100});
  const auto screen = [&](const Vec3& p) {
    GuestStackFrame f;
    const uint32_t at = f.alloc<Vec3>(), x = f.alloc<int32_t>(), y = f.alloc<int32_t>();
    guest_write<Vec3>(at, p);
    render_view_project_point(view_, at, x, y);
    return std::pair{guest_read<int32_t>(x), guest_read<int32_t>(y)};
  };
  struct Edge {
    const char* name;
    Vec3 step;            // the world direction that walks the screen point to the edge
    bool vertical;        // the edge is reached by the screen y (top, bottom) rather than x
    int32_t at, step_in;  // the edge's screen coordinate, and the way back inside
  };
  for (const Edge& e : {Edge{"top", {0, 1, 0}, true, 0, 1}, Edge{"left", {-1, 0, 0}, false, 0, 1},
                        Edge{"bottom", {0, -1, 0}, true, 480, -1}, Edge{"right", {1, 0, 0}, false, 640, -1}}) {
    SCOPED_TRACE(e.name);
    // Walk the source from off the centre until its screen point reaches the edge; the step
    // before it lies a pixel inside.
    const Vec3 from{e.vertical ? 3.0f : 0.0f, e.vertical ? 0.0f : 5.0f, 100};
    Vec3 inside = from, edge = from;
    for (float t = 0.0f; t < 200.0f; t += 0.01f) {
      const Vec3 p{from.x + t * e.step.x, from.y + t * e.step.y, 100};
      const auto [x, y] = screen(p);
      if ((e.vertical ? y : x) == e.at) {
        edge = p;
        break;
      }
      inside = p;
    }
    const auto [ix, iy] = screen(inside);
    ASSERT_EQ(e.vertical ? iy : ix, e.at + e.step_in);
    ASSERT_EQ(e.vertical ? screen(edge).second : screen(edge).first, e.at);
    of(h).position = inside;
    EXPECT_EQ(sprites_drawn(h), 3u);
    of(h).position = edge;
    EXPECT_EQ(sprites_drawn(h), 0u);
  }
  release_resource(h);
}

// A source behind the eye draws nothing, wherever the view looks: the facing test takes every axis
// of the view's forward direction, each with its own axis. For a view looking mostly along each
// axis in turn, and one looking up and back (its forward's y and z of opposite signs), a source
// straight ahead draws its chain and one straight behind (which the projection would put at the
// centre) draws nothing.
TEST_F(LensFlareTest, ASourceBehindTheEyeIsNotDrawnWhicheverWayTheViewLooks) {
  const uint32_t h = flare({0, 0, 100});
  const Vec3 eye{5, -3, 8};
  for (const Vec3& f :
       {Vec3{0.9f, 0.3f, 0.316f}, Vec3{0.3f, 0.9f, 0.316f}, Vec3{-0.3f, 0.316f, -0.9f}, Vec3{0.1f, 0.9f, -0.42f}}) {
    SCOPED_TRACE(testing::Message() << f.x << " " << f.y << " " << f.z);
    view_test::look_from_to(view_, eye, {eye.x + f.x, eye.y + f.y, eye.z + f.z});
    of(h).position = {eye.x + 100 * f.x, eye.y + 100 * f.y, eye.z + 100 * f.z};
    EXPECT_EQ(sprites_drawn(h), 3u);
    of(h).position = {eye.x - 100 * f.x, eye.y - 100 * f.y, eye.z - 100 * f.z};
    EXPECT_EQ(sprites_drawn(h), 0u);
  }
  release_resource(h);
}

// The intensity falls with the distance from the viewport's centre over its half-diagonal, for a
// viewport inset from the screen's corner too.
TEST_F(LensFlareTest, TheIntensityReachIsTheHalfDiagonalOfAnInsetViewport) {
  int32_t* vp = view().viewport;
  vp[0] = 100, vp[1] = 60, vp[2] = 540, vp[3] = 420;  // centred as before: 440 x 360
  camera_setup_projection(view_, 1.0f, 500.0f, 65.0f);
  const Vec3 p{20, 10, 100};
  const uint32_t h = flare(p);
  const float l = centre_distance(p);
  ASSERT_GT(l, 20.0f);
  EXPECT_EQ(sprites_drawn(h), 3u);
  const float i = 1.0f - l / std::sqrt(220.0f * 220.0f + 180.0f * 180.0f);
  EXPECT_NEAR(static_cast<float>(of(h).sprites[0].colour_top_left >> 24), i * 255.0f, 1.0f);
  release_resource(h);
}

// The tent of the element before last takes the absolute screen x over the viewport's half-width:
// in the right half of the screen (x 320 to 640, half-width 160) a source at the viewport's centre
// puts every element at x 480, beyond h, so the tent falls to the peak less (480 - 160) / 160.
TEST_F(LensFlareTest, TheTentOfARightHalfViewportTakesTheAbsoluteXOverItsHalfWidth) {
  int32_t* vp = view().viewport;
  vp[0] = 320, vp[1] = 0, vp[2] = 640, vp[3] = 480;
  camera_setup_projection(view_, 1.0f, 500.0f, 65.0f);
  const uint32_t h = flare({0, 0, 100});
  EXPECT_EQ(sprites_drawn(h), 3u);
  EXPECT_FLOAT_EQ(of(h).sprites[1].scale, LNF_SIZE_BASE() + LNF_SIZE_SPAN() * (LNF_PEAK() - 2.0f));
  EXPECT_EQ(of(h).sprites[0].scale, 2.0f) << "the other elements keep their own size";
  release_resource(h);
}

}  // namespace
}  // namespace flare_test
