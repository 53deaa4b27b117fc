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
// display shows its sprites and the gauges that show an empty entity (black over the black clear).
// The other elements the frame's rules show are checked for drawing nothing outside these.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "generated/entity_base/entity_base_constants.h"
#include "generated/entity_base/entity_services.h"
#include "generated/entity_family_a/entity_family_a.h"
#include "generated/entity_family_a/family_a_body.h"
#include "generated/object_framework/damage_payload.h"
#include "generated/object_framework/entities.h"
#include "generated/object_framework/entity_base.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/players.h"
#include "generated/object_framework/screens.h"
#include "generated/player_camera/player_camera.h"
#include "generated/render_front_end/camera_view_record.h"
#include "generated/render_front_end/render_view.h"
#include "generated/scene_objects/scene_instances.h"
#include "generated/scene_objects/scene_records.h"
#include "generated/screen_elements/screen_elements.h"
#include "generated/screen_elements/screen_elements_constants.h"
#include "generated/screens_1/screen_bodies.h"
#include "generated/world_objects/world_objects_constants.h"
#include "tests/generated/entity_family_a/lock_candidate.h"
#include "tests/generated/game_shell/level_frame_fixture.h"
#include "tests/generated/game_shell/outer_flow_fixture.h"
#include "tests/support/texture_files.h"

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

// A target for the player's entity at `at`: a candidate for its lock of side 2, whose marker word
// is set so that the target markers mark it. A group waiting at its launch is not drawn yet, and
// the markers leave out what is not drawn: this one is drawn (its empty class data give it
// nothing to show).
uint32_t target_at(Vec3 at, uint32_t owner) {
  const uint32_t h = family_a_test::lock_candidate(at, owner, 2);
  if (const uint32_t b = resolve_handle(h)) {
    guest_ref<EntityBase>(b).level_extra_a = 1;
    instance_modify_flags(guest_ref<EntityBase>(b).model, 0, SCENE_NOT_DRAWN);
  }
  return h;
}

uint32_t entity_of(uint32_t player) {
  const uint32_t body = resolve_handle(player_object_handle(player));
  return body ? guest_ref<CameraController>(body).entity : 0;
}

class DisplayLevel : public LevelFrame {
 protected:
  // The marker and gauge pictures the display's elements cut their sprites from, each of its own
  // tint.
  static void put_the_pictures() {
    const struct {
      const char* name;
      uint32_t tint;
    } pictures[] = {{DISPLAY_FRAME_TEXTURE, 0x2080C0}, {GAUGE_FILL_TEXTURE, 0x40C040}, {TARGET_DOT_TEXTURE, 0xE02020},
                    {TARGET_FRAME_TEXTURE, 0xE0E040}, {TARGET_BADGE_TEXTURE, 0x8040E0}, {TARGET_NEEDLE_TEXTURE, 0x20E0E0},
                    {LOCK_MARKER_TEXTURE, 0xF08000}, {STATUS_PLATE_TEXTURE, 0x606060}, {LINKED_TAG_TEXTURE, 0xFF00FF},
                    {LINKED_PIP_TEXTURE, 0x80FF00}, {LINKED_FRAME_TEXTURE, 0x00FFFF}, {LINKED_TRAVEL_TEXTURE, 0xFF8080}};
    for (const auto& p : pictures) put_texture(p.name, 256, 256, p.tint);
    for (const char* name : LINKED_TURN_TEXTURES) put_texture(name, 256, 256, 0x8080FF);
  }

  // Gives the display its pictures, and player 0's entity what the display reads of it and a
  // target to see (at the hand-over): its mode's full shield and its shield, a target ahead of it
  // along its player's view, linked as its current link, and the secondary fire held so that its
  // lock takes the target.
  void give_targets() {
    with_targets = true;
    class_rows.push_back({ENTITY_GROUP, FAMILY_A_LOCK_FIRST_SLOT});
  }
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
    last_frame = with_targets ? LAST_FRAME : 4;
    if (with_targets) put_the_pictures();
    at_hand_over = [this, display] {
      // The test image's match score limit is 0, which a two-player level has reached at once.
      guest_write<int32_t>(MATCH_SCORE_LIMIT_ADDR, 5);
      aim_the_cameras();
      if (with_targets) arm_the_entity();
      if (hidden_class) set_instance_flag2(display_element(hidden_class), 0);
      if (display) return;
      for (uint32_t i = 0; i < 2; ++i)
        if (const uint32_t body = resolve_handle(player_object_handle(i))) {
          CameraViewRecord& v = camera_record_at(controller_view(body));
          destroy_object(v.draw_object_b);
          v.draw_object_b = 0;
        }
    };
    each_update = [this](int n) {
      if (!with_targets) return;
      if (n == HIT_AT) hit_the_entity();
      // The secondary fire held from LOCK_AT on, as the pad's B asks it.
      if (const uint32_t b = resolve_handle(entity_of(0)); b && n >= LOCK_AT)
        guest_ref<EntityBase>(b).flags |= ENTITY_FLAG_FIRE_SECONDARY;
    };
    at_frame = [this, views = seen] {
      if (const uint32_t b = resolve_handle(entity_of(0))) {
        locked = guest_ref<FamilyABody>(b).locked_target;
        shield = guest_ref<FamilyABody>(b).base.shield;
        if (const uint32_t lock = resolve_handle(display_element(19))) lock_point = guest_ref<LockMarkerElement>(lock).slot.point;
        if (const uint32_t g = resolve_handle(display_element(26))) trail = guest_ref<ShieldGaugeElement>(g).trail_value;
        target_at_screen = marker_project(guest_ref<CameraController>(resolve_handle(player_object_handle(0))).view.view,
                                          marker_object_point(&object_get_placement, target));
      }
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

  void arm_the_entity() {
    const uint32_t entity = entity_of(0), b = resolve_handle(entity);
    ASSERT_NE(b, 0u);
    FamilyABody& f = guest_ref<FamilyABody>(b);
    guest_write<float>(FAMILY_A_MODE_SHIELDS_ADDR + 4 * f.base.mode, 80.0f);
    f.base.shield = 80.0f;
    // The lock's margin, range and cone (30 degrees) in the set's parameter record.
    const float lock[3] = {10.0f, 200.0f, 30.0f};
    for (uint32_t k = 0; k < 3; ++k)
      guest_write<float>(guest_read<uint32_t>(f.set_params + 4 * (FAMILY_A_PARAM_LOCK_MARGIN + k)), lock[k]);
    // Ahead of the entity along its player's view, which the lock's cone is around.
    const Mat3& m = guest_ref<RenderView>(camera_record_at(controller_view(resolve_handle(player_object_handle(0)))).view).orientation;
    f.base.position = {8, 24, -18};  // at its player's eye
    const Vec3 at = f.base.position;
    target = target_at({at.x + 20 * m.m[0][2], at.y + 20 * m.m[1][2], at.z + 20 * m.m[2][2]}, entity);
    ASSERT_NE(target, 0u);
    EntityLinkRecord& l = guest_ref<FamilyABody>(b).base.link;
    l.active = 1;
    l.count = 1;
    l.entries[0] = l.current = target;
    // The target markers' list of objects in sight was made when the display was built, before
    // the target was there: it is made again now rather than at the next scan.
    const uint32_t markers = resolve_handle(display_element(20));
    ASSERT_NE(markers, 0u);
    element20_refresh_targets(markers, 1, 0);
  }
  // Player 0's display element of class `cls` (0: none).
  static uint32_t display_element(uint32_t cls) {
    const uint32_t d = resolve_handle(camera_record_at(controller_view(resolve_handle(player_object_handle(0)))).draw_object_b);
    if (!d) return 0;
    for (uint32_t off = offsetof(PlayerHudBody, elem_c4); off <= offsetof(PlayerHudBody, elem_c2); off += 4) {
      const uint32_t el = guest_read<uint32_t>(d + off);
      if (off != offsetof(PlayerHudBody, child_screen) && resolve_handle(el) && handle_class(el) == cls) return el;
    }
    return 0;
  }
  // The frame with player 0's element of class `cls` taken off.
  void run_without(uint32_t cls, std::vector<uint8_t>& frame) {
    TearDown();
    SetUp();
    hidden_class = cls;
    run(true, frame);
    hidden_class = 0;
  }

  // A hit of 30 from no attacker: the shield takes it.
  void hit_the_entity() {
    const uint32_t entity = entity_of(0);
    GuestStackFrame g;
    const uint32_t p = g.alloc(sizeof(DamagePayload));
    guest_ref<DamagePayload>(p) = {};
    guest_ref<DamagePayload>(p).amount = 30.0f;
    entity_apply_damage(entity, resolve_handle(entity), p);
  }

  // The shield gauge's trail catches up with the full shield over the first draws; the hit
  // comes after that, and the lock a few draws before the frame, so that its marker is still
  // flying in.
  static constexpr int HIT_AT = 5, LOCK_AT = 9, LAST_FRAME = 12;
  bool two_players = false, with_targets = false;
  uint32_t hidden_class = 0;
  uint32_t target = 0, locked = 0;
  float shield = 0, trail = 0;
  Vec3 lock_point{};
  ScreenPoint target_at_screen{-1, -1};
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

TEST_F(DisplayLevel, OnePlayersDisplayDrawsItsMarkersGaugesAndSpritesOverTheWorld) {
  give_targets();
  std::vector<uint8_t> got, world, no_bar, no_shield, no_hit;
  run_both(got, world);
  EXPECT_EQ(frame_hash(world), 15371904867159650729ull) << "the level frame's world, seen from the same eye";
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
  EXPECT_EQ(frame_hash(got), 5598284578022794967ull) << frame_hash(got);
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
  give_targets();
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run(true, frame); });
}

TEST_F(DisplayLevel, TheDirect3D11BackEndDrawsTheSplitScreenOfTheCpuRasteriser) {
  add_a_second_player();
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run(true, frame); });
}
#endif

}  // namespace
