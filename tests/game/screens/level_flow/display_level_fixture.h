// The end-to-end fixture of the in-game display: a level made by the level builder, run by the
// outer flow through the real frame loop with the players' starts, each player view's display
// (class 10) and radar drawn by the gameplay mode's render routine through the CPU rasteriser. The
// test runs the frame with and without the displays (the world alone) and reads back what each view
// held at the last frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_view.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/world_objects/world_objects_constants.h"
#include "tests/game/entities/family_a/lock_candidate.h"
#include "tests/game/game_shell/level_frame_fixture.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/support/texture_files.h"
#include "tools/display_pictures.h"

namespace display_level_test {


using namespace level_frame_test;

constexpr uint32_t PLAYER_ENTITY_CLASS = 28;

// A pixel box, both ends inside.
struct Box {
  int32_t left, top, right, bottom;
};

// The share of the box's pixels (x, y) for which `is` holds.
template <class Is>
inline double share(const Box& r, Is is) {
  size_t n = 0, all = 0;
  for (int32_t y = r.top; y <= r.bottom; ++y)
    for (int32_t x = r.left; x <= r.right; ++x, ++all) n += is(uint32_t(x), uint32_t(y));
  return all ? double(n) / double(all) : 0.0;
}
// The share of the box's pixels that differ between two frames, and that are black in one.
inline double changed_share(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const Box& r) {
  return share(r, [&](uint32_t x, uint32_t y) { return pixel(a, x, y) != pixel(b, x, y); });
}
inline double black_share(const std::vector<uint8_t>& f, const Box& r) {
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
inline uint32_t target_at(Vec3 at, uint32_t owner) {
  const uint32_t h = family_a_test::lock_candidate(at, owner, 2);
  if (const uint32_t b = resolve_handle(h)) {
    guest_ref<EntityBase>(b).level_extra_a = 1;
    instance_modify_flags(guest_ref<EntityBase>(b).model, 0, SCENE_NOT_DRAWN);
  }
  return h;
}

inline uint32_t entity_of(uint32_t player) {
  const uint32_t body = resolve_handle(player_object_handle(player));
  return body ? guest_ref<CameraController>(body).entity : 0;
}

class DisplayLevel : public LevelFrame {
 protected:
  // The marker and gauge pictures the display's elements cut their sprites from, each of its own
  // tint.
  static void put_the_pictures() {
    for (const DisplayPicture& p : DISPLAY_PICTURES) put_texture(p.name, DISPLAY_PICTURE_SIZE, DISPLAY_PICTURE_SIZE, p.tint);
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
      if (const uint32_t body = resolve_handle(player_object_handle(i)))
        view_test::look_from_to(camera_record_at(controller_view(body)).view, eyes[i], {8, 0, 12});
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
    if (then_before_the_level) then_before_the_level();
    at_hand_over = [this, display] {
      // The test image's match score limit is 0, which a two-player level has reached at once.
      guest_write<int32_t>(MATCH_SCORE_LIMIT_ADDR, 5);
      aim_the_cameras();
      if (with_targets) arm_the_entity();
      if (hidden_class) set_instance_flag2(display_element(hidden_class), 0);
      if (then_at_hand_over) then_at_hand_over();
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
      if (then_at_frame) then_at_frame();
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
  // A test's own work before the level is made (each run starts from a fresh file system), after
  // the hand-over's (the cameras aimed, the entity armed; before the world-alone run takes the
  // displays away), and at the last frame before the views are read.
  std::function<void()> then_before_the_level, then_at_hand_over, then_at_frame;
  bool two_players = false, with_targets = false;
  uint32_t hidden_class = 0;
  uint32_t target = 0, locked = 0;
  float shield = 0, trail = 0;
  Vec3 lock_point{};
  ScreenPoint target_at_screen{-1, -1};
  SeenView seen[2];
};

// Where an element of class `cls` of the view sits, and whether it is shown.
inline const Rect& rect_of(const SeenView& s, uint32_t cls) {
  for (size_t k = 0; k < s.element_classes.size(); ++k)
    if (s.element_classes[k] == cls) return s.rects[k];
  static const Rect none{};
  ADD_FAILURE() << "no element of class " << cls;
  return none;
}
inline bool shown(const SeenView& s, uint32_t cls) {
  for (size_t k = 0; k < s.element_classes.size(); ++k)
    if (s.element_classes[k] == cls) return s.shown[k] != 0;
  ADD_FAILURE() << "no element of class " << cls;
  return false;
}

}  // namespace display_level_test
