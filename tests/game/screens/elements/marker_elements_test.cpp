// The marker elements and gauges over a player's view, drawn through a camera at (0, 0, -100) looking along
// +z over a 640 x 480 viewport and read back as the quads they push: the target markers' shared
// list of marked objects in sight, their needles and dots; the lock marker's fly-in; the lead
// marker's smoothing; the aim marker's point ahead of the camera node.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "app/subsystems.h"
#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/slot_table.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/prop_records.h"
#include "game/math/rect.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/elements/screen_elements_state.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

using namespace entity_test;

constexpr uint32_t CAMERA_GROUP = 1, PLAYER_CLASS = 26;
constexpr uint32_t ICON_CLASS = 31;     // a class with icon 1
constexpr uint32_t NO_FULL_CLASS = 10;  // a class whose full hit points are 0

class MarkerElements : public EntityTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(EntityTest::subsystems(), {&title_subsystem()}); }
  void SetUp() override {
    EntityTest::SetUp();
    math_test::MathTest::plant_constants();
    guest_regs().fpu_cw = math_test::CW_SINGLE;
    reset_subsystem_set({&title_subsystem()});
    render_globals().d3d_device = make_test_device();
    const int32_t screen[4] = {0, 0, 640, 480};
    std::memcpy(render_globals().viewport_rect, screen, sizeof screen);
    screen_elements_state() = ScreenElementsState{};
    add_class(CAMERA_GROUP, 0, sizeof(CameraController));
    add_class(ENTITY_GROUP, PLAYER_CLASS, sizeof(FamilyABody));
    add_test_class(ICON_CLASS, {});
    ClassRole no_full;
    no_full.block = make_class_block({.hit_points_max = 0});
    add_test_class(NO_FULL_CLASS, no_full);
    element_class(20, sizeof(TargetMarkerElement), element20_handle_message_routine_word());
    element_class(19, sizeof(LockMarkerElement), element19_handle_message_routine_word());
    element_class(14, sizeof(AimMarkerElement), element14_handler_routine_word());
    element_class(13, sizeof(PropMarkerElement), element13_handle_message_routine_word());
    element_class(15, sizeof(LinkedMarkerElement), element15_handle_message_routine_word());
    element_class(8, sizeof(TargetStatusElement), element8_handle_message_routine_word());
    element_class(16, sizeof(CounterLabelElement), element16_handle_message_routine_word());
    element_class(9, sizeof(StatusIconElement), element9_handle_message_routine_word());
    element_class(7, sizeof(HitPointGaugeElement), guest_addr::element7_handle_message);
    element_class(6, sizeof(SmallGaugeElement), guest_addr::element6_handle_message);
    element_class(5, sizeof(SmallGaugeElement), guest_addr::element5_handle_message);
    element_class(4, sizeof(CounterColumnElement), guest_addr::element4_handle_message);
    for (uint32_t slot : {0u, PROP_EXPLODING_CLASS}) add_class(PROP_GROUP, slot, sizeof(PropBody));
    element20_class_load();
    element19_class_load();
    element14_class_load();
    element13_class_load();
    element15_class_load();
    element9_class_load();
    view_ = crt_calloc(1, sizeof(RenderView));
    int32_t* vp = guest_ref<RenderView>(view_).viewport;
    vp[0] = 0, vp[1] = 0, vp[2] = 640, vp[3] = 480;
    camera_setup_projection(view_, 1.0f, 5000.0f, 65.0f);
    look_from({0, 0, -100}, {0, 0, 0});
    own_ = create(ENTITY_GROUP, PLAYER_CLASS);
    own().base.hit_points = 100.0f;  // alive
    camera_ = create(CAMERA_GROUP, 0);
    CameraController& c = guest_ref<CameraController>(resolve_handle(camera_));
    c.entity = own_;
    c.view.view = view_;
    game_clock_ms() = 0;
  }
  void TearDown() override {
    element20_class_unload();
    element19_class_unload();
    element14_class_unload();
    element13_class_unload();
    element15_class_unload();
    element8_class_unload();
    element9_class_unload();
    screen_elements_state() = ScreenElementsState{};
    reset_subsystem_set({&title_subsystem()});
    render_globals_reset();
    EntityTest::TearDown();
  }
  // Points the view's camera from `at` toward `target`, the world's up kept up.
  void look_from(const Vec3& at, const Vec3& target) { view_test::look_from_to(view_, at, target); }
  void element_class(uint32_t slot, uint32_t size, uint32_t handler) {
    ClassTraits t;
    t.handler = handler;
    add_class(ELEMENT_GROUP, slot, size, t);
  }
  uint32_t element(uint32_t cls, const Rect& at = {0, 0, 640, 480}) {
    ElementInitRecord r{{at.left, at.top, at.right, at.bottom}, 0, 0, camera_};
    guest_write(scratch_, r);
    return create_object(ELEMENT_GROUP, cls, scratch_, sizeof r);
  }
  std::vector<Quad> draw(uint32_t e, uint32_t at_ms) {
    game_clock_ms() = at_ms;
    message_clock_ms() = at_ms;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, e, 0, 0);
    return quads_between(from, d3d_device_record()->put);
  }
  // A marked test entity at (x, 0, 200), or unmarked.
  uint32_t target(float x, bool marked = true) {
    const uint32_t h = spawn({.position = {x, 0, 200}});
    body(h).level_extra_a = marked ? 1 : 0;
    return h;
  }
  uint32_t prop_at(uint32_t slot, const Vec3& at) {
    const uint32_t h = create(PROP_GROUP, slot);
    guest_ref<PropBody>(resolve_handle(h)).position = at;
    return h;
  }
  // Links the player's entity to `entries` (the first its primary target) with room for `capacity`.
  void link_to(const std::vector<uint32_t>& entries, int32_t capacity) {
    EntityLinkRecord& l = own().base.link;
    l.active = 1;
    l.count = static_cast<int16_t>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) l.entries[i] = entries[i];
    l.current = entries.empty() ? 0 : entries[0];
    own().base.secondary_count_max = capacity;
  }
  // A weapon record whose reach is `reach`, for a supply word.
  uint32_t reach_record(float reach) {
    const uint32_t r = crt_calloc(1, 16);
    guest_write<uint32_t>(r + 8, r + 12);
    guest_write<float>(r + 12, reach);
    return r;
  }
  ScreenPoint projected(const Vec3& p) { return marker_project(view_, p); }
  FamilyABody& own() { return guest_ref<FamilyABody>(resolve_handle(own_)); }
  ScreenElementsState& st() { return screen_elements_state(); }
  uint32_t view_ = 0, own_ = 0, camera_ = 0;
};

std::vector<uint32_t> listed() {
  const auto& l = screen_elements_state().target_list;
  return {l, l + 6};
}

// ---------------------------------------------------------------- the target marker (class 20)
TEST_F(MarkerElements, TargetListHoldsTheFirstSixMarkedObjectsInSightAndIsRebuiltByTheScan) {
  std::vector<uint32_t> marked;
  for (int i = 0; i < 8; ++i) {
    const uint32_t h = target(-70.0f + 20.0f * static_cast<float>(i), i != 2);
    if (i != 2) marked.push_back(h);
  }
  const uint32_t e = element(20);
  ASSERT_NE(resolve_handle(e), 0u);
  // Built at MSG_INIT, in walk order, the unmarked one and the seventh left out.
  EXPECT_EQ(listed(), std::vector<uint32_t>(marked.begin(), marked.begin() + 6));
  EXPECT_EQ(st().target_next_refresh, 500u);
  // Full health: badge, frame and needle for each of the six.
  EXPECT_EQ(draw(e, 100).size(), 18u);
  // One more marked object in front of them joins only at the next scan.
  body(marked[0]).level_extra_a = 0;
  EXPECT_EQ(draw(e, 499).size(), 15u) << "an unmarked object is not drawn even while listed";
  EXPECT_EQ(listed()[0], marked[0]);
  draw(e, 500);
  EXPECT_EQ(listed(), std::vector<uint32_t>(marked.begin() + 1, marked.end()));
  EXPECT_EQ(st().target_next_refresh, 1000u);
  // A listed object that has died takes its slot but draws nothing.
  body(marked[1]).hit_points = 0.0f;
  const uint32_t slot1 = guest_ref<TargetMarkerElement>(resolve_handle(e)).slots[1].target;
  EXPECT_EQ(draw(e, 600).size(), 15u);
  EXPECT_EQ(guest_ref<TargetMarkerElement>(resolve_handle(e)).slots[0].target, marked[1]);
  EXPECT_EQ(guest_ref<TargetMarkerElement>(resolve_handle(e)).slots[1].target, slot1);
  // A scan that finds nothing marked empties the whole list, its first slot too.
  for (const uint32_t h : marked) body(h).level_extra_a = 0;
  draw(e, 1000);
  EXPECT_EQ(listed(), std::vector<uint32_t>(6, 0u));
  // The six needles are all there is: a needle past them is not reset (the state after them is
  // the prop markers').
  st().visible_props[0] = 0xA5A5A5A5u;
  st().target_needle[5] = 7.0f;
  element20_reset_needle(E20_MARKER_MAX);
  EXPECT_EQ(st().visible_props[0], 0xA5A5A5A5u);
  element20_reset_needle(E20_MARKER_MAX - 1);
  EXPECT_EQ(st().target_needle[5], 0.0f);
}

// The linked-target markers' eight pose slots are all there is: resetting the last one turns it
// to the far pose, and a slot past them leaves the state after them alone.
TEST_F(MarkerElements, APoseResetPastTheEightSlotsChangesNothing) {
  st().letterbox_element = 0xA5A5A5A5u;
  for (float& f : st().target_poses[7]) f = 3.0f;
  element15_reset_pose(TARGET_MARKER_SLOTS);
  EXPECT_EQ(st().letterbox_element, 0xA5A5A5A5u);
  EXPECT_EQ(st().target_poses[7][0], 3.0f);
  element15_reset_pose(TARGET_MARKER_SLOTS - 1);
  EXPECT_EQ((std::vector<float>(st().target_poses[7], st().target_poses[7] + 4)),
            (std::vector<float>{45.0f, 0.0f, -45.0f, -45.0f}));
  st().letterbox_element = 0;
}

TEST_F(MarkerElements, NeedleRisesByTheStepAndFallsAtOnceAndTheDotShowsAtLowHealth) {
  const uint32_t t = target(0.0f);
  const uint32_t e = element(20);
  ScopedChosenValue<float> step(E20_STEP, 30.0f);
  // 40 of 100 hit points: the needle aims at 270 x 0.6 - 45 = 117.
  body(t).hit_points = 40.0f;
  std::vector<float> angles;
  for (uint32_t k = 0; k < 5; ++k) {
    draw(e, 10 + k);
    angles.push_back(st().target_needle[0]);
  }
  EXPECT_EQ(angles, (std::vector<float>{30, 60, 90, 117, 117}));
  body(t).hit_points = 90.0f;  // aims at -18: falls at once
  EXPECT_EQ(draw(e, 20).size(), 3u);
  EXPECT_FLOAT_EQ(st().target_needle[0], -18.0f);
  body(t).hit_points = 100.0f;
  draw(e, 21);
  EXPECT_EQ(st().target_needle[0], -45.0f);
  // The dot at a quarter of full health, not above it.
  body(t).hit_points = 25.5f;
  EXPECT_EQ(draw(e, 22).size(), 3u);
  body(t).hit_points = 25.0f;
  const std::vector<Quad> q = draw(e, 23);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[1].colour, 0xFFFF0000u) << "the red dot after the badge";
  // The dot is placed from the marker's upper-left corner, as far right of the centre as below it.
  const ScreenPoint at = marker_project(view_, body(t).position);
  EXPECT_NEAR(q[1].x - static_cast<float>(at.x), q[1].y - static_cast<float>(at.y), 0.01f);
  EXPECT_LT(q[1].x, static_cast<float>(at.x));
  EXPECT_EQ(q[2].colour, 0xFA0000FFu);
  // Another object taking the slot starts its needle from 0.
  body(t).level_extra_a = 0;
  const uint32_t other = target(10.0f);
  body(other).hit_points = 40.0f;
  draw(e, 600);
  EXPECT_EQ(st().target_needle[0], 30.0f);
}

TEST_F(MarkerElements, TargetMarkerSizeFollowsTheDistanceAndTheViewportEdgesAreIn) {
  const uint32_t t = target(0.0f);
  const uint32_t e = element(20);
  // At 200 from the entity: 1 - 0.001 x 180 = 0.82 of the 64-pixel frame.
  const std::vector<Quad> q = draw(e, 1);
  const SpriteRecord& frame = guest_ref<SpriteRecord>(class_sprite(ClassSprite::target_frame));
  EXPECT_FLOAT_EQ(frame.width, 0.82f * 64.0f);
  // The badge (30 pixels at full size), turned as the frame is, sits 40 x 0.82 below the frame's
  // centre: its corner is the frame's corner scaled by 30 / 64 about its own centre.
  ASSERT_EQ(q.size(), 3u);
  const ScreenPoint at = marker_project(view_, body(t).position);
  const float cx = static_cast<float>(at.x), cy = static_cast<float>(at.y);
  EXPECT_NEAR(q[0].x, cx + (q[1].x - cx) * 30.0f / 64.0f, 0.01f);
  EXPECT_NEAR(q[0].y, cy + 40.0f * 0.82f + (q[1].y - cy) * 30.0f / 64.0f, 0.01f);
  own().base.position = {0, 0, 190};  // within twice the near threshold: full size
  draw(e, 2);
  EXPECT_EQ(frame.width, 64.0f);
  own().base.position = {0, 0, -900};  // beyond the floor: half size
  draw(e, 3);
  EXPECT_EQ(frame.width, 32.0f);
  // The viewport test takes its right and bottom edges in, and nothing left of or above it.
  for (const auto& [x, y, in] : {std::tuple{640, 480, true}, {0, 0, true}, {641, 10, false}, {10, 481, false},
                                 {-1, 10, false}, {10, -1, false}})
    EXPECT_EQ(marker_on_viewport(view_, x, y), in) << x << "," << y;
  body(t).position = {0, 0, -300};  // behind the eye: projected at (-1, -1)
  EXPECT_TRUE(draw(e, 4).empty());
}

// ---------------------------------------------------------------- the lock marker (class 19)
TEST_F(MarkerElements, LockMarkerFliesInFromBelowTheViewThenFollows) {
  const uint32_t t = target(40.0f, false);
  const uint32_t e = element(19);
  ASSERT_NE(resolve_handle(e), 0u);
  LockMarkerElement& m = guest_ref<LockMarkerElement>(resolve_handle(e));
  EXPECT_TRUE(draw(e, 1).empty()) << "no linked object";
  own().locked_target = t;
  const ScreenPoint p = projected({40, 0, 200});
  const Vec3 goal{static_cast<float>(p.x), 0, static_cast<float>(p.y)};
  Vec3 expect = element_point_approach({320, 0, 490}, goal, 80.0f);
  EXPECT_EQ(draw(e, 2).size(), 1u);
  EXPECT_EQ(m.slot.state, MARKER_STATE_FLYING);
  EXPECT_FLOAT_EQ(m.slot.point.z, expect.z);
  EXPECT_FLOAT_EQ(m.slot.point.x, expect.x);
  for (uint32_t k = 0; k < 6 && (m.slot.state & MARKER_STATE_FLYING); ++k) draw(e, 3 + k);
  EXPECT_EQ(m.slot.state, 0u) << "arrived";
  // Dropping the link restarts the fly-in, for the same object too.
  own().locked_target = 0;
  EXPECT_TRUE(draw(e, 20).empty());
  EXPECT_EQ(m.slot.state, MARKER_STATE_RESTART);
  own().locked_target = t;
  draw(e, 21);
  EXPECT_EQ(m.slot.state, MARKER_STATE_FLYING);
  EXPECT_FLOAT_EQ(m.slot.point.z, expect.z);
  // Leaving the viewport ends the fly-in: back in view it is drawn where its object is.
  body(t).position = {40, 0, -300};  // behind the eye
  EXPECT_TRUE(draw(e, 22).empty());
  EXPECT_EQ(m.slot.state, 0u);
  body(t).position = {40, 0, 200};
  m.slot.point = {320, 0, 490};
  EXPECT_EQ(draw(e, 23).size(), 1u);
  EXPECT_EQ(m.slot.point.z, 490.0f) << "not flying: the point is left alone";
  // An object on any edge of the viewport (right, bottom, left, top) is still in it: the fly-in goes on.
  const auto edge_point = [&](int edge) {
    for (float d = 0.0f; d < 600.0f; d += 0.25f) {
      const Vec3 w = edge == 0   ? Vec3{d, 0, 200}
                     : edge == 1 ? Vec3{0, -d, 200}
                     : edge == 2 ? Vec3{-d, 0, 200}
                                 : Vec3{0, d, 200};
      const ScreenPoint s = projected(w);
      if ((edge % 2 ? s.y : s.x) == (edge == 0 ? 640 : edge == 1 ? 480 : 0)) return w;
    }
    ADD_FAILURE() << "no point on edge " << edge;
    return Vec3{};
  };
  for (const int edge : {0, 1, 2, 3}) {
    own().locked_target = 0;
    draw(e, 24);
    body(t).position = edge_point(edge);
    own().locked_target = t;
    EXPECT_EQ(draw(e, 25).size(), 1u) << edge;
    EXPECT_EQ(m.slot.state, MARKER_STATE_FLYING) << edge;
  }
}

TEST_F(MarkerElements, LockMarkerKeepsItselfOnlyForTheClassesOfItsTable) {
  EXPECT_NE(resolve_handle(element(19)), 0u);
  // A test entity's class (slot 5) is not in the table; a slot past 58 never is.
  const uint32_t other = spawn();
  guest_ref<CameraController>(resolve_handle(camera_)).entity = other;
  EXPECT_EQ(resolve_handle(element(19)), 0u);
  {
    ScopedChosenValue<uint64_t> keep(E19_KEEP_CLASSES, 1ull << TEST_CLASS);
    EXPECT_NE(resolve_handle(element(19)), 0u);
  }
  // With every bit of the table set, the last slot 58 keeps it and the slots past it do not.
  ScopedChosenValue<uint64_t> all(E19_KEEP_CLASSES, ~0ull);
  for (const uint32_t slot : {58u, 59u, 60u}) {
    add_class(ENTITY_GROUP, slot, sizeof(FamilyABody));
    guest_ref<CameraController>(resolve_handle(camera_)).entity = create(ENTITY_GROUP, slot);
    EXPECT_EQ(resolve_handle(element(19)) != 0, slot == 58) << slot;
  }
}

// ---------------------------------------------------------------- the lead marker (class 17)
TEST_F(MarkerElements, LeadMarkerSmoothsOverTheLastThirtyAimPoints) {
  // Stale points in every slot and in the words after the element: only the points taken count.
  const uint32_t bytes = sizeof(LeadMarkerElement) + 16;
  const uint32_t body = crt_calloc(1, bytes);
  for (uint32_t k = 0; k + 4 <= bytes; k += 4) guest_write<float>(body + k, 1000.0f);
  guest_ref<LeadMarkerElement>(body).aim_count = 0;
  Vec3 a{3, -6, 9};
  element17_smooth_aim(body, a);
  EXPECT_EQ(a.x, 3.0f) << "one point: itself";
  EXPECT_EQ(a.y, -6.0f);
  for (int i = 1; i < 30; ++i) {
    Vec3 p{3, -6, 9};
    element17_smooth_aim(body, p);
  }
  // A new target: its points replace the old ones one a draw.
  std::vector<float> xs;
  for (int i = 0; i < 30; ++i) {
    Vec3 p{63, 0, 9};
    element17_smooth_aim(body, p);
    xs.push_back(p.x);
  }
  EXPECT_FLOAT_EQ(xs[0], 5.0f);
  EXPECT_FLOAT_EQ(xs[14], 33.0f);
  EXPECT_FLOAT_EQ(xs[29], 63.0f);
  EXPECT_EQ(guest_ref<LeadMarkerElement>(body).aim_count, 30);
  crt_free(body);
}

// A damaged history count (below 0 or past the 30 entries) starts the smoothing again: the point
// taken is the only one, and nothing outside the history is read or written.
TEST_F(MarkerElements, LeadMarkerRestartsADamagedAimCount) {
  for (const int32_t damaged : {-3, 31, 500}) {
    const uint32_t bytes = sizeof(LeadMarkerElement) + 16;
    const uint32_t body = crt_calloc(1, bytes);
    for (uint32_t k = 0; k + 4 <= bytes; k += 4) guest_write<float>(body + k, 1000.0f);
    guest_ref<LeadMarkerElement>(body).aim_count = damaged;
    Vec3 a{-7, 2, 11};
    element17_smooth_aim(body, a);
    EXPECT_EQ(guest_ref<LeadMarkerElement>(body).aim_count, 1) << damaged;
    EXPECT_EQ(a.x, -7.0f) << damaged;
    EXPECT_EQ(a.z, 11.0f) << damaged;
    EXPECT_EQ(guest_read<float>(body + sizeof(LeadMarkerElement)), 1000.0f) << damaged;
    crt_free(body);
  }
}

// The lead marker's draw: at the aim point of the player's entity on its linked target (a target at
// rest: its reference point), only while the entity has a target and its first weapon supply
// names a shot speed, and only inside the viewport.
TEST_F(MarkerElements, LeadMarkerDrawsAtTheAimPointWhileThereIsATargetAndAShotSpeed) {
  screen_test::plant_sheets({{LEAD_MARKER_TEXTURE, 128, 128}});
  element_class(17, sizeof(LeadMarkerElement), element17_handle_message_routine_word());
  element17_class_load();
  const uint32_t e = element(17);
  const uint32_t t = target(-40);
  body(t).reference_point = {35, -20, 300};
  const uint32_t supply = crt_calloc(1, 32);
  guest_write<uint32_t>(supply + 0x14, supply + 0x18);
  guest_write<float>(supply + 0x18, 900.0f);
  own().base.primary_supply_word = supply;
  link_to({t}, 1);
  const ScreenPoint p = projected({35, -20, 300});
  std::vector<Quad> q = draw(e, 1);
  ASSERT_EQ(q.size(), 1u);
  // The sprite sized by the target's distance, its origin at its middle.
  const screen_test::Four size =
      screen_test::size_and_origin(guest_read<SpriteRecord>(class_sprite(ClassSprite::lead_marker)));
  EXPECT_EQ(q[0], (Quad{static_cast<float>(p.x) + size[2], static_cast<float>(p.y) + size[3], 0xFAF2FE28u}));
  {
    // The viewport's right edge is out: in a view one pixel wide, an aim point projected on column
    // 1 shows nothing, one on column 0 shows.
    int32_t* vp = guest_ref<RenderView>(view_).viewport;
    vp[2] = 1;
    float edge = 35;
    while (edge < 2000 && projected({edge, -20, 300}).x < 1) edge += 5;
    ASSERT_EQ(projected({edge, -20, 300}).x, 1);
    for (const auto& [x, quads] : {std::pair{edge, 0u}, std::pair{35.0f, 1u}}) {
      body(t).reference_point = {x, -20, 300};
      guest_ref<LeadMarkerElement>(resolve_handle(e)).aim_count = 0;  // the smoothing starts again
      EXPECT_EQ(draw(e, 1).size(), quads) << x;
    }
    vp[2] = 640;
    // So is its bottom edge: in a view one row high, row 1 shows nothing, row 0 shows.
    vp[3] = 1;
    float row0 = -20;
    while (row0 < 2000 && projected({35, row0, 300}).y >= 1) row0 += 1;
    ASSERT_EQ(projected({35, row0, 300}).y, 0);
    ASSERT_EQ(projected({35, row0 - 1, 300}).y, 1);
    for (const auto& [y, quads] : {std::pair{row0 - 1, 0u}, std::pair{row0, 1u}}) {
      body(t).reference_point = {35, y, 300};
      guest_ref<LeadMarkerElement>(resolve_handle(e)).aim_count = 0;
      EXPECT_EQ(draw(e, 1).size(), quads) << y;
    }
    vp[3] = 480;
    body(t).reference_point = {35, -20, 300};
  }
  guest_write<uint32_t>(supply + 0x14, 0);
  EXPECT_TRUE(draw(e, 2).empty()) << "no shot speed";
  guest_write<uint32_t>(supply + 0x14, supply + 0x18);
  own().base.primary_supply_word = 0;
  EXPECT_TRUE(draw(e, 3).empty()) << "no weapon supply";
  own().base.primary_supply_word = supply;
  own().base.link.current = own().base.link.entries[0] = 0;
  own().base.link.count = 0;
  // No target is no body: whatever the lowest guest bytes hold is never taken for one.
  const std::vector<uint8_t> low_bytes(g2h(0), g2h(sizeof(EntityBase) + 4));
  const EntityBase planted = body(t);
  std::memcpy(g2h(1), &planted, sizeof planted);  // an unaligned copy: guest address 1
  guest_ref<LeadMarkerElement>(resolve_handle(e)).aim_count = 0;
  EXPECT_TRUE(draw(e, 4).empty()) << "no target";
  std::memcpy(g2h(0), low_bytes.data(), low_bytes.size());
  element17_class_unload();
}

// ---------------------------------------------------------------- the aim marker (class 14)
TEST_F(MarkerElements, AimMarkerShowsThePointAheadOfTheCameraNodeOutsideModeFive) {
  // The entity's model: its camera node at (10, 5, -80), unturned (its third column along +z).
  const uint32_t def = models_.definition("marker_model", {{-1, model_test::translation(10, 5, -80)}});
  std::snprintf(guest_ref<PoseNode>(guest_ref<ModelDefinition>(resource_record(def)).pose_nodes).pose_name, 32,
                "%s", CAMERA_NODE_NAME);
  const uint32_t model = models_.model("marker_model");
  own().base.model = model;
  const uint32_t e = element(14);
  const ScreenPoint p = projected({10, 5, 1420});
  text_set_param(20.0f);
  std::vector<Quad> q = draw(e, 1);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], (Quad{static_cast<float>(p.x - 29), static_cast<float>(p.y - 13), 0xFFF2FE28u}));
  EXPECT_EQ(q[1], (Quad{static_cast<float>(p.x - 29) - 12.0f, static_cast<float>(p.y - 13) + 62.0f, 0xFFF2FE28u}));
  EXPECT_EQ(text_get_size().to_float(), 20.0f);
  guest_ref<CameraController>(resolve_handle(camera_)).mode_code = AIM_MARKER_HIDDEN_MODE;
  EXPECT_TRUE(draw(e, 2).empty());
  guest_ref<CameraController>(resolve_handle(camera_)).mode_code = 0;
  own().base.model = (model & 0xFFFFu) | (11u << 16);  // not a model
  EXPECT_TRUE(draw(e, 3).empty());
  // A camera node whose point ahead, (10, 5, -200), lies behind the eye shows no marker (the
  // sprites given their cut size, so that one drawn at the off-screen point would show).
  for (const ClassSprite s : {ClassSprite::aim_marker_a, ClassSprite::aim_marker_b}) {
    SpriteRecord& r = guest_ref<SpriteRecord>(class_sprite(s));
    r.width = r.height = 62.0f;
    r.scale = 1.0f;
  }
  const uint32_t behind = models_.definition("marker_model_b", {{-1, model_test::translation(10, 5, -1700)}});
  std::snprintf(guest_ref<PoseNode>(guest_ref<ModelDefinition>(resource_record(behind)).pose_nodes).pose_name, 32, "%s",
                CAMERA_NODE_NAME);
  own().base.model = models_.model("marker_model_b");
  EXPECT_TRUE(draw(e, 3).empty());
  // A model without a camera node shows none either.
  models_.definition("marker_model_c", {{-1, model_test::translation(10, 5, -80)}});
  own().base.model = models_.model("marker_model_c");
  EXPECT_TRUE(draw(e, 3).empty());
  own().base.model = model;
  EXPECT_EQ(draw(e, 3).size(), 2u);
  // Without guest stack room for the node's rotation there is no marker, and nothing is written
  // through the frame it lacks.
  {
    const GuestAllocRefusal before = set_guest_alloc_refusal(
        [](GuestAllocKind kind, uint32_t size) { return kind == GuestAllocKind::StackFrame && size == sizeof(Mat3); });
    fill_low_guest_page();
    EXPECT_TRUE(draw(e, 3).empty());
    EXPECT_TRUE(low_guest_page_kept());
    set_guest_alloc_refusal(before);
  }
  own().base.position = {};
  destroy_object(own_);
  EXPECT_TRUE(draw(e, 4).empty());
}

// ---------------------------------------------------------------- the prop marker (class 13)
TEST_F(MarkerElements, PropMarkersInSightAndRangeRedForTheExplodingClass) {
  const uint32_t green = prop_at(0, {-40, 0, 200});
  const uint32_t red = prop_at(PROP_EXPLODING_CLASS, {40, 0, 200});
  const uint32_t carried = prop_at(0, {0, 0, 200});
  guest_ref<PropBody>(resolve_handle(carried)).flags = PROP_CARRIED;
  prop_at(0, {0, 0, 3000});  // 3100 from the eye: out of range
  const uint32_t e = element(13);
  const std::vector<uint32_t> props(st().visible_props, st().visible_props + 5);
  EXPECT_EQ(props[0], green);
  EXPECT_EQ(props[1], carried);
  EXPECT_EQ(props[4], 0u);
  EXPECT_EQ(st().next_prop_scan, 500u);
  // The entity stands within the reach (200 of its own, 20 of the prop's) of both: each shows
  // its frame, turning part, pip and tilt, the exploding class's in red; slots in walk order.
  const std::vector<Quad> q = draw(e, 1);
  ASSERT_EQ(q.size(), 8u);
  EXPECT_EQ(q[2].colour, 0xFA00FF00u);
  EXPECT_EQ(q[3].colour, 0xFA00FF00u);
  EXPECT_EQ(q[4].colour, 0xFAFF0000u);
  EXPECT_EQ(st().turn_angle[0], -45.0f);
  (void)red;
  // One exactly at the range (3000 from the eye) still shows: beyond the entity's reach, its frame
  // and turning part alone, in the middle of the view.
  prop_at(0, {0, 0, 2900});
  st().next_prop_scan = 0;
  const std::vector<Quad> q2 = draw(e, 2);
  EXPECT_EQ(q2.size(), 10u);
  EXPECT_EQ(std::count_if(q2.begin(), q2.end(), [](const Quad& k) { return k.x == 320.0f; }), 2);
  // The range is measured from the eye wherever it stands: from (1000, 0, -100) a prop at
  // (1000, 0, 2900) is at the range and shows in the middle of the view.
  look_from({1000, 0, -100}, {1000, 0, 0});
  prop_at(0, {1000, 0, 2900});
  st().next_prop_scan = 0;
  const std::vector<Quad> q3 = draw(e, 3);
  EXPECT_EQ(std::count_if(q3.begin(), q3.end(), [](const Quad& k) { return k.x == 320.0f; }), 2);
  // The draw scans again once its time has come, at that time itself, and sets the next 500 on.
  st().next_prop_scan = 700;
  draw(e, 699);
  EXPECT_EQ(st().next_prop_scan, 700u);
  draw(e, 700);
  EXPECT_EQ(st().next_prop_scan, 1200u);
}

// Without memory for the class sprites' block a prop in sight gets no marker, and nothing is
// stored through the sprites it lacks.
TEST_F(MarkerElements, APropMarkerWithoutItsSpritesDrawsNothing) {
  prop_at(0, {-40, 0, 200});
  const uint32_t e = element(13);
  uint32_t& sprites = screen_elements_state().class_sprites;
  const uint32_t kept = sprites;
  sprites = 0;
  const GuestAllocRefusal before =
      set_guest_alloc_refusal([](GuestAllocKind kind, uint32_t) { return kind == GuestAllocKind::Heap; });
  fill_low_guest_page();
  EXPECT_TRUE(draw(e, 1).empty());
  EXPECT_TRUE(low_guest_page_kept());
  set_guest_alloc_refusal(before);
  sprites = kept;
  destroy_object(e);
}

// A player whose controller drives no entity has no markers: the marker elements draw nothing
// and store nothing.
TEST_F(MarkerElements, MarkersOfAPlayerWithoutAnEntityDrawNothing) {
  target(-40.0f);
  prop_at(0, {40, 0, 200});
  link_to({target(0.0f)}, 2);
  guest_ref<CameraController>(resolve_handle(camera_)).entity = 0;
  fill_low_guest_page();
  for (const uint32_t cls : {13u, 14u, 15u, 17u, 19u, 20u}) {
    const uint32_t e = element(cls);
    EXPECT_TRUE(draw(e, 1).empty()) << cls;
    destroy_object(e);
  }
  EXPECT_TRUE(low_guest_page_kept());
}

// The 2-D elements take their rectangle from the init record and make no 3-D view of their own.
TEST_F(MarkerElements, TwoDimensionalElementsMakeNoViewOfTheirOwn) {
  for (const uint32_t cls : {8u, 9u, 13u, 16u, 19u}) {
    const uint32_t e = element(cls, {12, 34, 300, 200});
    const ScreenElement& head = guest_ref<ScreenElement>(resolve_handle(e));
    EXPECT_EQ(head.view, 0u) << "class " << cls;
    EXPECT_EQ(head.rect[0], 12) << "class " << cls;
    EXPECT_EQ(head.rect[3], 200) << "class " << cls;
    destroy_object(e);
  }
}

// Making a prop marker starts every marker slot afresh, the first and the last: no pulse step
// due, frame 0 and the far angle, whatever an earlier marker left there.
TEST_F(MarkerElements, APropMarkerStartsEveryMarkerSlotAfresh) {
  for (const uint32_t n : {0u, PROP_MARKER_MAX - 1}) {
    st().pulse_time[n] = 900;
    st().pulse_frame[n] = 2;
    st().turn_angle[n] = 12.5f;
  }
  element(13);
  for (const uint32_t n : {0u, PROP_MARKER_MAX - 1}) {
    EXPECT_EQ(st().pulse_time[n], 0u) << n;
    EXPECT_EQ(st().pulse_frame[n], 0) << n;
    EXPECT_EQ(st().turn_angle[n], 135.0f) << n;
  }
}

TEST_F(MarkerElements, PropMarkerTurnsInByTheStepJumpsOutAndPulsesInThreeFrames) {
  prop_at(0, {0, 0, 200});
  const uint32_t e = element(13);
  std::vector<float> angles;
  for (const float z : {0.0f, -1000.0f, -500.0f, -500.0f, -3500.0f, -1000.0f}) {
    own().base.position = {0, 0, z};
    draw(e, 1);
    angles.push_back(st().turn_angle[0]);
  }
  // Within reach -45; 1200 away it rises at once to 180 x 1200 / 2780 - 45; at 700 it may fall by
  // 20 only, then reaches its goal; past the range 135; from there it falls by 20 a draw.
  const float d1 = std::sqrt(1200.0f * 1200.0f + 15.0f * 15.0f), d2 = std::sqrt(700.0f * 700.0f + 15.0f * 15.0f);
  const float far = 180.0f * (d1 / 2780.0f) - 45.0f, near = 180.0f * (d2 / 2780.0f) - 45.0f;
  ASSERT_EQ(angles.size(), 6u);
  EXPECT_EQ(angles[0], -45.0f);
  EXPECT_NEAR(angles[1], far, 1e-3);
  EXPECT_NEAR(angles[2], far - 20.0f, 1e-3);
  EXPECT_NEAR(angles[3], near, 1e-3);
  EXPECT_EQ(angles[4], 135.0f);
  EXPECT_EQ(angles[5], 115.0f);
  own().base.position = {};
  // The pulse while the entity's state change is pending: frames 1, 2, 0 330 ms apart.
  EXPECT_EQ(draw(e, 2).size(), 4u);
  guest_ref<InstanceHeader>(handle_record(own_)).flags |= INSTANCE_STATE_PENDING;
  std::vector<int32_t> frames;
  std::vector<Quad> pulses;
  for (uint32_t t : {10u, 300u, 340u, 341u, 700u}) {
    const std::vector<Quad> q = draw(e, t);
    EXPECT_EQ(q.size(), 5u);
    if (q.size() == 5u) pulses.push_back(q[4]);
    frames.push_back(st().pulse_frame[0]);
  }
  EXPECT_EQ(frames, (std::vector<int32_t>{1, 1, 1, 2, 0}));
  // The pulse stands right of the marker's corner (304, 199) by its frame's offset (20, 32 or 44)
  // and 8 down, both at the marker's scale of one half.
  const uint32_t c = pulses.empty() ? 0 : pulses[0].colour;
  EXPECT_EQ(pulses, (std::vector<Quad>{{320, 203, c}, {320, 203, c}, {320, 203, c}, {326, 203, c}, {314, 203, c}}));
}

// A prop whose lifted point projects on the viewport's first column or first row is marked; one
// a column left of it or a row above it is not. On the far side the last column (639) and row (479)
// are in, and the right and bottom edges themselves (640, 480) are out.
TEST_F(MarkerElements, PropMarkerTakesTheLeftAndTopEdgesInAndTheRightAndBottomOut) {
  constexpr float LIFT = 15.0f, Z = 200.0f;
  // The first world coordinate, walking from `from` by `step`, that projects on screen column
  // `pixel` (an x at the centre row) or on row `pixel` (a y at the centre column).
  const auto first_on = [&](bool column, int32_t pixel, float from, float step) {
    for (float v = from; std::abs(v) <= 400.0f; v += step) {
      const ScreenPoint p = projected(column ? Vec3{v, LIFT, Z} : Vec3{0, v, Z});
      if ((column ? p.x : p.y) == pixel) return v;
    }
    ADD_FAILURE() << "nothing projects on " << (column ? "column " : "row ") << pixel;
    return 0.0f;
  };
  const float edge_x = first_on(true, 0, -400.0f, 0.125f), edge_y = first_on(false, 0, 400.0f, -0.125f);
  const struct {
    const char* what;
    Vec3 at;
    bool marked;
  } cases[] = {{"the first column", {edge_x, 0, Z}, true},
               {"left of it", {edge_x - 1.0f, 0, Z}, false},
               {"the first row", {0, edge_y - LIFT, Z}, true},
               {"above it", {0, edge_y - LIFT + 1.0f, Z}, false},
               {"the last column", {first_on(true, 639, 0.0f, 0.125f), 0, Z}, true},
               {"the right edge", {first_on(true, 640, 0.0f, 0.125f), 0, Z}, false},
               {"the last row", {0, first_on(false, 479, 0.0f, -0.125f) - LIFT, Z}, true},
               {"the bottom edge", {0, first_on(false, 480, 0.0f, -0.125f) - LIFT, Z}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t h = prop_at(0, c.at);
    const uint32_t e = element(13);
    EXPECT_EQ(draw(e, 1).empty(), !c.marked);
    destroy_object(e);
    destroy_object(h);
  }
}

// ---------------------------------------------------------------- the linked-target marker (class 15)
std::vector<uint32_t> colours(const std::vector<Quad>& q) {
  std::vector<uint32_t> c;
  for (const Quad& x : q) c.push_back(x.colour);
  return c;
}
constexpr uint32_t RED = 0xFAFF0000u, YELLOW = 0xFAF2FE28u;

// The approach ends once the travel point is within 5 pixels of the primary: at 5 exactly (3 across,
// 4 down) it has arrived; a little further out it takes another step.
TEST_F(MarkerElements, TheLinkedApproachEndsAtFivePixelsFromThePrimary) {
  const uint32_t primary = target(0.0f, false);
  link_to({primary}, 1);
  own().base.position = {0, 0, -450};
  const uint32_t e = element(15);
  LinkedMarkerElement& m = guest_ref<LinkedMarkerElement>(resolve_handle(e));
  draw(e, 1);
  ASSERT_EQ(m.state, MARKER_STATE_FLYING);
  const ScreenPoint p0 = projected({0, 0, 200});
  for (const auto& [dy, flying] : std::vector<std::pair<float, bool>>{{4.5f, true}, {4.0f, false}}) {
    m.state = MARKER_STATE_FLYING;
    m.point = {static_cast<float>(p0.x) + 3.0f, 0.0f, static_cast<float>(p0.y) + dy};
    draw(e, 2);
    EXPECT_EQ((m.state & MARKER_STATE_FLYING) != 0, flying) << dy;
  }
}

TEST_F(MarkerElements, LinkedTargetsAreRevealedOneByOneByTheTravelMarker) {
  const uint32_t primary = target(0.0f, false), first = target(-60.0f, false), second = target(60.0f, false);
  link_to({primary, first, second}, 3);
  own().base.position = {0, 0, -450};  // at the outer end of the near band: no details shown
  const uint32_t e = element(15);
  const LinkedMarkerElement& m = guest_ref<LinkedMarkerElement>(resolve_handle(e));
  // The primary in red at once; the approach point is not drawn.
  EXPECT_EQ(colours(draw(e, 1)), std::vector<uint32_t>(5, RED));
  EXPECT_EQ(m.state, MARKER_STATE_FLYING);
  EXPECT_FLOAT_EQ(m.point.z, 490.0f - 80.0f);
  uint32_t t = 2;
  while (m.state & MARKER_STATE_FLYING && t < 20) draw(e, t++);
  // The approach ends: the travel marker starts from the primary toward the first entry.
  EXPECT_EQ(m.reveal_index, 1);
  const ScreenPoint p0 = projected({0, 0, 200}), p1 = projected({-60, 0, 200});
  EXPECT_EQ(m.state, MARKER_STATE_TRAVEL);
  EXPECT_EQ(m.point.x, static_cast<float>(p0.x));
  std::vector<Quad> q = draw(e, t++);
  ASSERT_EQ(q.size(), 6u);
  EXPECT_EQ(q[5].colour, YELLOW);
  EXPECT_FLOAT_EQ(m.point.x, static_cast<float>(p0.x) - 40.0f) << "40 pixels a draw";
  while (!(m.state & MARKER_STATE_ARRIVED) && t < 40) draw(e, t++);
  EXPECT_EQ(m.point.x, static_cast<float>(p1.x));
  EXPECT_EQ(m.reveal_index, 1) << "arrived: revealed at the next draw";
  q = draw(e, t++);
  EXPECT_EQ(m.reveal_index, 2);
  std::vector<uint32_t> want(5, RED);
  want.insert(want.end(), 5, YELLOW);
  want.push_back(YELLOW);  // the travel toward the second entry starts in the same draw
  EXPECT_EQ(colours(q), want);
  EXPECT_EQ(m.state, MARKER_STATE_TRAVEL);
  // A new primary keeps the reveal; losing it starts again.
  own().base.link.current = second;
  draw(e, t++);
  EXPECT_EQ(m.reveal_index, 2);
  own().base.link.active = 0;
  EXPECT_TRUE(draw(e, t++).empty());
  EXPECT_EQ(m.reveal_index, 0);
  EXPECT_EQ(m.state & MARKER_STATE_RESTART, MARKER_STATE_RESTART);
  // A capacity of 1 shows the primary alone.
  own().base.link.active = 1;
  own().base.secondary_count_max = 1;
  for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(colours(draw(e, t++)), std::vector<uint32_t>(5, RED));
}

// Two linked objects: after the approach, the travel marker sets out from the primary toward the
// one other entry.
TEST_F(MarkerElements, WithOneOtherLinkedObjectTheTravelMarkerSetsOut) {
  const uint32_t primary = target(0.0f, false), other = target(-60.0f, false);
  link_to({primary, other}, 2);
  own().base.position = {0, 0, -450};
  const uint32_t e = element(15);
  const LinkedMarkerElement& m = guest_ref<LinkedMarkerElement>(resolve_handle(e));
  uint32_t t = 1;
  while ((t == 1 || m.state & MARKER_STATE_FLYING) && t < 20) draw(e, t++);
  EXPECT_EQ(m.reveal_index, 1);
  EXPECT_EQ(m.state, MARKER_STATE_TRAVEL);
  EXPECT_EQ(colours(draw(e, t)).back(), YELLOW);
}

// A primary target whose point falls outside the viewport, on either side, gets no marker; one
// inside it gets its five sprites.
TEST_F(MarkerElements, ALinkedTargetOutsideTheViewportIsNotMarked) {
  const struct {
    float x;
    size_t sprites;
  } cases[] = {{-3000.0f, 0}, {3000.0f, 0}, {-60.0f, 5}};
  uint32_t t = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    link_to({target(c.x, false)}, 1);
    const uint32_t e = element(15);
    const ScreenPoint p = projected({c.x, 0, 200});
    EXPECT_EQ(marker_on_viewport(view_, p.x, p.y), c.sprites != 0);
    EXPECT_EQ(draw(e, t++).size(), c.sprites);
  }
}

TEST_F(MarkerElements, LinkedTargetPoseFollowsTheReachAndAddsTheDetailsOnceFullyIn) {
  const uint32_t primary = target(0.0f, false);
  link_to({primary}, 1);
  // Reach records of 300 and 250: the smaller is the reach, the first sets the near band.
  own().base.primary_supply_word = reach_record(300.0f);
  own().base.secondary_supply_word = reach_record(250.0f);
  const uint32_t e = element(15);
  own().base.position = {0, 0, -60};  // 260 away: beyond the reach, the far pose
  draw(e, 1);
  const float* pose = st().target_poses[0];
  EXPECT_EQ(std::vector<float>(pose, pose + 4), (std::vector<float>{45, 0, -45, -45}));
  own().base.position = {0, 0, -40};  // 240 away: at the band's outer end, angle 1 rises at once to 225
  draw(e, 2);
  EXPECT_EQ(std::vector<float>(pose, pose + 4), (std::vector<float>{225, 0, -45, -45}));
  own().base.position = {0, 0, 50};  // 150 away: the near pose (-45, 180, 45, -135), 20 degrees a draw
  draw(e, 3);
  EXPECT_EQ(std::vector<float>(pose, pose + 4), (std::vector<float>{205, 20, -25, -65}));
  std::vector<Quad> q;
  for (uint32_t t = 4; t < 20; ++t) q = draw(e, t);
  EXPECT_EQ(std::vector<float>(pose, pose + 4), (std::vector<float>{-45, 180, 45, -135}));
  ASSERT_EQ(q.size(), 7u) << "tag and pip once angle 1 is fully in";
  // The tag stands centred across the marker's box and 56 down, the pip 8 right and 8 down of the
  // box's corner, both at the marker's scale (the frame's size over its 64 at scale 1).
  const float s = guest_read<SpriteRecord>(class_sprite(ClassSprite::link_frame)).width / 64.0f;
  ASSERT_LT(s, 1.0f);
  const ScreenPoint at = projected({0, 0, 200});
  const float half = std::trunc(32.0f * s), left = static_cast<float>(at.x) - half,
              top = static_cast<float>(at.y) - half;
  EXPECT_FLOAT_EQ(q[5].x, left + 32.0f * s);
  EXPECT_FLOAT_EQ(q[5].y, top + 56.0f * s);
  EXPECT_FLOAT_EQ(q[6].x, left + 8.0f * s);
  EXPECT_FLOAT_EQ(q[6].y, top + 8.0f * s);
  // Another primary at the same distance starts again from the far pose.
  const uint32_t other = target(1.0f, false);
  link_to({other}, 1);
  draw(e, 30);
  EXPECT_EQ(std::vector<float>(pose, pose + 4), (std::vector<float>{25, 20, -25, -65}));
}

// Without a second reach record the first one alone is the reach: 260 away, within a reach of 300
// (beyond the 250 a second record would make it), angle 1 rises at once to 225 from the far pose.
TEST_F(MarkerElements, LinkedTargetPoseTakesTheFirstReachAloneWithoutASecondRecord) {
  link_to({target(0.0f, false)}, 1);
  own().base.primary_supply_word = reach_record(300.0f);
  own().base.secondary_supply_word = 0;
  const uint32_t e = element(15);
  own().base.position = {0, 0, -60};
  draw(e, 1);
  const float* pose = st().target_poses[0];
  EXPECT_EQ(std::vector<float>(pose, pose + 4), (std::vector<float>{225, 0, -45, -45}));
}

// ---------------------------------------------------------------- the target status bar (class 8)
TEST_F(MarkerElements, TargetStatusBarShowsTheLinkedObjectsHitPointsAndItsClassIcon) {
  // The bar and gauge sheets as 256-texel textures, so that the sprites take their cut sizes.
  const uint32_t sheet = crt_calloc(1, sizeof(TextureResource));
  guest_ref<TextureResource>(sheet).width = guest_ref<TextureResource>(sheet).height = 256;
  view_test::plant_resource_type(1, {{1, DISPLAY_FRAME_TEXTURE, sheet}, {1, GAUGE_FILL_TEXTURE, sheet}});
  element8_class_load();
  // Entity classes either side of the icon classes' ends; the player is made again after them.
  for (const uint32_t cls : {29u, 30u, 56u, 57u, 58u, 59u}) add_class(ENTITY_GROUP, cls, sizeof(FamilyABody));
  own_ = create(ENTITY_GROUP, PLAYER_CLASS);
  own().base.hit_points = 100.0f;
  guest_ref<CameraController>(resolve_handle(camera_)).entity = own_;
  const uint32_t plain = spawn(), iconic = spawn({}, ICON_CLASS);
  link_to({plain}, 1);
  const uint32_t e = element(8);
  const int32_t at[4] = {100, 50, 229, 100};
  std::memcpy(guest_ref<ScreenElement>(resolve_handle(e)).rect, at, sizeof at);
  const SpriteRecord& fill = guest_ref<SpriteRecord>(class_sprite(ClassSprite::status_fill));
  const SpriteRecord& extra = guest_ref<SpriteRecord>(class_sprite(ClassSprite::status_fill_extra));
  const struct {
    float hit_points;
    float fill_height, extra_height;
  } cases[] = {
      {100, 44, 45},    // full: the bar is the head's 44 and 45; the segment full, the rest all
      {20, 17, 0},      // 17.8 of the bar: the fill cut to 17 rows, no extra
      {60, 44, 9.4f},   // 53.4: the segment grows back to full, 9.4 beyond it
      {0.5f, 0, 0},     // 0.445: no rows (a dead one would be dropped by the link)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hit_points);
    body(plain).hit_points = c.hit_points;
    const std::vector<Quad> q = draw(e, 1);
    ASSERT_EQ(q.size(), 5u) << "no icon for the class: head, body, end and the two fills";
    // The body starts the head's 44 past 107 in; the end lies the body's 45 on from there, less
    // a segment of 44 and the trim of 3, half a texel back; both on the head's row.
    EXPECT_EQ(q[1].x, 100.0f + 107.0f + 44.0f);
    EXPECT_EQ(q[2].x, q[1].x + 45.0f - 44.0f - 3.0f + 0.5f);
    EXPECT_EQ(q[1].y, q[0].y);
    EXPECT_EQ(q[2].y, q[0].y);
    // The fill a row below the head's; the extra, turned the other way, a row below the far side
    // of its width and 2.5 left of where the fill starts (3 trimmed, half a texel back).
    EXPECT_EQ(q[3].y, q[0].y + 1.0f);
    EXPECT_EQ(q[4].y, q[3].y + extra.width + 1.0f);
    EXPECT_EQ(q[4].x, q[3].x - 2.5f);
    EXPECT_FLOAT_EQ(guest_ref<TargetStatusElement>(resolve_handle(e)).bar_length, 89.0f);
    EXPECT_FLOAT_EQ(fill.height, c.fill_height);
    EXPECT_FLOAT_EQ(extra.height, c.extra_height);
    // The fill keeps its column of the sheet, cut to its bottom rows.
    EXPECT_EQ(screen_test::texels(fill, 256, 256), (screen_test::Four{13, 198 - c.fill_height, 29, 198}));
  }
  link_to({iconic}, 1);
  const std::vector<Quad> q = draw(e, 2);
  ASSERT_EQ(q.size(), 8u);
  EXPECT_EQ(q[0].x, 120.0f) << "the plate 20 in";
  EXPECT_EQ(q[0].y, 60.0f);
  // The icon's frame 6 in and the icon 7 in (8, less its trim of 1), both 6 below the top.
  EXPECT_EQ(std::make_pair(q[1].x, q[1].y), std::make_pair(106.0f, 56.0f));
  EXPECT_EQ(std::make_pair(q[2].x, q[2].y), std::make_pair(107.0f, 56.0f));
  EXPECT_EQ(q[3].x, 100.0f + 64.0f - 5.0f) << "then the head";
  EXPECT_EQ(entity_class_icon(camera_), -1);
  // Classes 30 to 56 carry the icons 0 to 26 (the first one's plate shows too); the classes
  // either side of that run have none.
  for (const auto& [cls, icon] :
       std::vector<std::pair<uint32_t, int32_t>>{{29, -1}, {30, 0}, {31, 1}, {56, 26}, {57, -1}, {58, -1}, {59, -1}}) {
    const uint32_t h = spawn({}, cls);
    body(h).hit_points = 50.0f;
    EXPECT_EQ(entity_class_icon(h), icon) << cls;
    link_to({h}, 1);
    EXPECT_EQ(draw(e, 100 + cls).size(), icon >= 0 ? 8u : 5u) << cls;
  }
  // A class without full hit points shows an empty bar (not a quotient by zero).
  const uint32_t odd = spawn({}, NO_FULL_CLASS);
  body(odd).hit_points = 50.0f;
  link_to({odd}, 1);
  EXPECT_EQ(draw(e, 3).size(), 5u);
  EXPECT_EQ(fill.height, 0.0f);
  EXPECT_EQ(extra.height, 0.0f);
  own().base.link.active = 0;
  EXPECT_TRUE(draw(e, 4).empty());
}

// ---------------------------------------------------------------- the fading arrow's sizes
TEST_F(MarkerElements, ArrowSpriteSizesAreTheFadingArrowsSprite) {
  SpriteRecord& arrow = guest_ref<SpriteRecord>(ARROW_SPRITE_ADDR);
  arrow.width = 10.0f;
  arrow.height = 12.0f;
  EXPECT_EQ(arrow_sprite_width(), 10.0f);
  EXPECT_EQ(arrow_sprite_height(), 12.0f);
}

// ---------------------------------------------------------------- the fading arrow (class 3)
// Arrows share their class's four sprites: each draw colours its direction's sprite with its own
// alpha first, so two arrows of different alpha each show their own; directions 2 and 3 draw the
// sprite turned (elsewhere than the plain one), and a direction outside 0-3 draws nothing.
TEST_F(MarkerElements, FadingArrowsDrawTheirOwnAlphaInTheirDirection) {
  element_class(FADING_ARROW_CLASS, sizeof(FadingArrowElement), guest_addr::element3_handle_message);
  for (const uint32_t s : {ARROW_SPRITE_ADDR, ARROW_SPRITE_MIRRORED_ADDR, ARROW_SPRITE_UP_ADDR, ARROW_SPRITE_DOWN_ADDR})
    sprite_init(s, 0, 10.0f, 12.0f);
  const uint32_t a = element(FADING_ARROW_CLASS), b = element(FADING_ARROW_CLASS);
  auto arrow = [](uint32_t h) -> FadingArrowElement& { return guest_ref<FadingArrowElement>(resolve_handle(h)); };
  arrow(a).head.rect[0] = 100;
  arrow(a).head.rect[1] = 50;
  arrow(a).alpha = 200;
  arrow(b).alpha = 0x140;  // only the low byte counts
  arrow(b).direction = 1;
  const std::vector<Quad> first = draw(a, 0), other = draw(b, 0), again = draw(a, 0);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(first[0].colour, 0xC8C4CAD0u);
  EXPECT_EQ(first[0].x, 100.0f);
  EXPECT_EQ(first[0].y, 50.0f);
  EXPECT_EQ(other[0].colour, 0x40C4CAD0u);
  EXPECT_EQ(again, first);
  // The quad's second corner: the sprite's top edge runs along +x unturned, down (+y) turned +90
  // degrees and up turned -90.
  auto second_corner = [&](uint32_t direction) {
    arrow(a).direction = direction;
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_ELEMENT_DRAW, 0, a, 0, 0);
    for (uint32_t at = from; at + 28 < d3d_device_record()->put; at += 4)
      if (guest_read<uint32_t>(at) == 0x000417FCu && (guest_read<uint32_t>(at + 8) & 0xE003FFFFu) == 0x40001818u) {
        const uint32_t stride = (guest_read<uint32_t>(at + 8) >> 18 & 0x7FF);  // bytes a vertex: a quarter of the words
        return std::pair{guest_read<float>(at + 12 + stride), guest_read<float>(at + 16 + stride)};
      }
    return std::pair{-1.0f, -1.0f};
  };
  const struct {
    uint32_t direction;
    float x, y;
  } corners[] = {{0, 110, 50}, {2, 100, 60}, {3, 100, 40}};
  for (const auto& c : corners) {
    const auto [x, y] = second_corner(c.direction);
    EXPECT_NEAR(x, c.x, 1e-4f) << c.direction;
    EXPECT_NEAR(y, c.y, 1e-4f) << c.direction;
  }
  arrow(a).direction = 4;
  EXPECT_TRUE(draw(a, 0).empty());
  // A select reaches the fading states' handler past the default one: the arrow turns active; a
  // deselect turns it back.
  EXPECT_EQ(send_message(MSG_ELEMENT_SELECT, 0, a, 0, 0), 1u);
  EXPECT_EQ(arrow(a).head.flags & ELEMENT_ACTIVE, ELEMENT_ACTIVE);
  EXPECT_EQ(send_message(MSG_ELEMENT_DESELECT, 0, a, 0, 0), 1u);
  EXPECT_EQ(arrow(a).head.flags & ELEMENT_ACTIVE, 0u);
  EXPECT_EQ(send_message(MSG_SCREEN_ELEMENT_ACTIVE, 0, a, 0, 0), 0u) << "no state answers another message";
}

// A new arrow enters its fading state lit (alpha 255) and loses 6 of alpha every 25 ms until it
// reaches 64, where it turns steady and its timer stops; a select lights it again.
TEST_F(MarkerElements, AFadingArrowFadesFromLitToSteadyBySixEveryPeriod) {
  element_class(FADING_ARROW_CLASS, sizeof(FadingArrowElement), guest_addr::element3_handle_message);
  const uint32_t a = element(FADING_ARROW_CLASS);
  const InstanceHeader& h = guest_ref<InstanceHeader>(handle_record(a));
  auto alpha = [&] { return guest_ref<FadingArrowElement>(resolve_handle(a)).alpha; };
  game_clock_ms() = message_clock_ms() = 1000;
  update_all_objects();
  EXPECT_EQ(h.state, 0);
  EXPECT_EQ(alpha(), 255);
  EXPECT_EQ(h.timer_ms, 25);
  EXPECT_EQ(guest_ref<FadingArrowElement>(resolve_handle(a)).direction, 0u) << "set-up draws it as drawn";
  std::vector<int32_t> seen;
  for (int32_t k = 1; k <= 33; ++k) {
    game_clock_ms() = 1000 + 25u * static_cast<uint32_t>(k);
    update_all_objects();
    seen.push_back(alpha());
    EXPECT_EQ(h.state, k < 32 ? 0 : 1) << k;
  }
  EXPECT_EQ(seen[0], 249);
  EXPECT_EQ(seen[30], 255 - 6 * 31);
  EXPECT_EQ(seen[31], 64) << "63 is held at the steady alpha";
  EXPECT_EQ(seen[32], 64);
  EXPECT_EQ(h.timer_ms, -1);
  send_message(MSG_ELEMENT_SELECT, 0, a, 0, 0);
  update_all_objects();
  EXPECT_EQ(h.state, 0);
  EXPECT_EQ(alpha(), 255);
  EXPECT_EQ(h.timer_ms, 25);
}

// The class load cuts all four direction sprites from one rectangle of the list menus' strip sheet
// (texels of a 256 by 128 sheet); only the mirrored direction has its left and right swapped.
TEST_F(MarkerElements, FadingArrowClassLoadCutsItsFourSpritesFromTheStripSheet) {
  screen_test::plant_sheets({{"strip_sheet", 256, 128, LIST_MENU_STRIP_TEXTURE_ADDR}});
  element3_load();
  const uint32_t sprites[4] = {ARROW_SPRITE_ADDR, ARROW_SPRITE_MIRRORED_ADDR, ARROW_SPRITE_UP_ADDR,
                               ARROW_SPRITE_DOWN_ADDR};
  for (uint32_t d = 0; d < 4; ++d) {
    const SpriteRecord r = guest_read<SpriteRecord>(sprites[d]);
    EXPECT_NE(r.texture, 0u) << d;
    const screen_test::Four plain{181, 84, 191, 96}, mirrored{191, 84, 181, 96};
    EXPECT_EQ(screen_test::texels(r, 256, 128), d == 1 ? mirrored : plain) << d;
    EXPECT_EQ(r.width, 10.0f) << d;
    EXPECT_EQ(r.height, 12.0f) << d;
  }
}

// ---------------------------------------------------------------- the counter label (class 16)
TEST_F(MarkerElements, CounterLabelShowsThePlayersEntryWithItsShadowAndKeepsTheTextSize) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  slot_table_set('A', 0, -12);
  slot_table_set('B', 0, 7);
  player_object_handle(0) = camera_;
  const uint32_t first = element(16, {37, 81, 300, 200});
  text_set_param(20.0f);
  uint32_t from = d3d_device_record()->put;
  draw(first, 1);
  auto b = glyph_blocks(from, d3d_device_record()->put);
  ASSERT_EQ(b.size(), 2u);
  const uint32_t digits = crt_calloc(1, 4);
  std::strcpy(reinterpret_cast<char*>(g2h(digits)), "-12");
  text_set_param(16.0f);
  const float w = text_width(digits).to_float();
  text_set_param(20.0f);
  EXPECT_FLOAT_EQ(std::get<0>(b[1]), 37.0f + 131.0f - 0.5f * w) << "centred across the label (37 to 300)";
  EXPECT_EQ(std::get<2>(b[0]), 0xFF000000u);
  EXPECT_EQ(std::get<2>(b[1]), 0xFFFF0000u);
  EXPECT_EQ(std::get<3>(b[1]), 3u) << "-12: three characters";
  EXPECT_EQ(std::get<0>(b[0]) - std::get<0>(b[1]), 2.0f) << "the shadow 2 right";
  EXPECT_EQ(std::get<1>(b[0]) - std::get<1>(b[1]), 2.0f) << "and 2 down";
  EXPECT_EQ(text_get_size().to_float(), 20.0f);
  player_object_handle(0) = create(CAMERA_GROUP, 0);  // the label's is now another player object: entry B
  from = d3d_device_record()->put;
  draw(first, 2);
  b = glyph_blocks(from, d3d_device_record()->put);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(std::get<3>(b[1]), 1u) << "7: one character";
}

// With no stack room for the label's rectangle (its text still fits) the label prints nothing.
TEST_F(MarkerElements, CounterLabelPrintsNothingWithoutRoomForItsRectangle) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  slot_table_set('A', 0, -12);
  player_object_handle(0) = camera_;
  const uint32_t e = element(16);
  const GuestAllocRefusal before = set_guest_alloc_refusal(
      [](GuestAllocKind kind, uint32_t size) { return kind == GuestAllocKind::StackFrame && size == 16; });
  uint32_t from = d3d_device_record()->put;
  draw(e, 1);
  set_guest_alloc_refusal(before);
  EXPECT_TRUE(glyph_blocks(from, d3d_device_record()->put).empty());
  from = d3d_device_record()->put;
  draw(e, 2);
  EXPECT_EQ(glyph_blocks(from, d3d_device_record()->put).size(), 2u) << "with room: the shadow and the text";
}

// ---------------------------------------------------------------- the status indicator (class 9)
TEST_F(MarkerElements, StatusIconShowsWhileTheEntitysStatusWordIsSet) {
  const uint32_t e = element(9, {37, 81, 300, 200});
  EXPECT_TRUE(draw(e, 1).empty());
  own().base.notify_target = 1;
  const std::vector<Quad> q = draw(e, 2);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].x, 37.0f) << "at the element's corner";
  EXPECT_EQ(q[0].y, 81.0f);
  destroy_object(own_);
  EXPECT_TRUE(draw(e, 3).empty()) << "no entity, no icon";
}

// The marker classes' loads cut each class sprite from its texture's rectangle (texels of 128 by
// 128 textures), as large as the rectangle, the centred ones with their origin half their size back.
TEST_F(MarkerElements, TheMarkerClassLoadsCutTheirSpritesFromTheirRectangles) {
  using S = ClassSprite;
  const struct {
    S sprite;
    uint32_t piece;
    const char* texture;
    std::array<int32_t, 4> rect;
    bool centred;
  } cases[] = {
      {S::target_dot, 0, TARGET_DOT_TEXTURE, {1, 1, 13, 13}, true},
      {S::target_frame, 0, TARGET_FRAME_TEXTURE, {1, 1, 128, 128}, false},
      {S::target_badge, 0, TARGET_BADGE_TEXTURE, {1, 1, 61, 61}, true},
      {S::target_needle, 0, TARGET_NEEDLE_TEXTURE, {1, 1, 128, 128}, true},
      {S::lock_marker, 0, LOCK_MARKER_TEXTURE, {1, 1, 64, 64}, false},
      {S::lead_marker, 0, LEAD_MARKER_TEXTURE, {1, 1, 64, 64}, true},
      {S::aim_marker_a, 0, AIM_MARKER_TEXTURE, {65, 1, 127, 63}, false},
      {S::aim_marker_b, 0, AIM_MARKER_TEXTURE, {41, 103, 127, 127}, false},
      {S::prop_pip, 0, PROP_PIP_TEXTURE, {1, 1, 16, 16}, true},
      {S::prop_tilt, 0, PROP_TILT_TEXTURE, {1, 1, 32, 32}, true},
      {S::prop_frame, 0, PROP_FRAME_TEXTURE, {1, 1, 128, 128}, false},
      {S::prop_turn, 0, PROP_TURN_TEXTURE, {1, 1, 128, 128}, true},
      {S::prop_pulse, 0, PROP_PULSE_TEXTURE, {1, 1, 32, 32}, true},
      {S::link_tag, 0, LINKED_TAG_TEXTURE, {1, 1, 13, 13}, true},
      {S::link_pip, 0, LINKED_PIP_TEXTURE, {1, 1, 16, 16}, true},
      {S::link_frame, 0, LINKED_FRAME_TEXTURE, {1, 1, 128, 128}, false},
      {S::link_turn, 0, LINKED_TURN_TEXTURES[0], {1, 1, 128, 128}, true},
      {S::link_turn, 1, LINKED_TURN_TEXTURES[1], {1, 1, 128, 128}, true},
      {S::link_turn, 2, LINKED_TURN_TEXTURES[2], {1, 1, 128, 128}, false},
      {S::link_turn, 3, LINKED_TURN_TEXTURES[3], {1, 1, 128, 128}, false},
      {S::link_travel, 0, LINKED_TRAVEL_TEXTURE, {1, 1, 64, 64}, true},
      {S::status_indicator, 0, STATUS_INDICATOR_TEXTURE, {0, 0, 31, 31}, false},
      {S::status_head, 0, DISPLAY_FRAME_TEXTURE, {139, 125, 183, 143}, false},
      {S::status_body, 0, DISPLAY_FRAME_TEXTURE, {8, 16, 22, 24}, false},
      {S::status_end, 0, DISPLAY_FRAME_TEXTURE, {8, 4, 22, 7}, false},
      {S::status_fill, 0, GAUGE_FILL_TEXTURE, {13, 154, 29, 198}, false},
      {S::status_fill_extra, 0, GAUGE_FILL_TEXTURE, {13, 16, 24, 147}, false},
      {S::status_plate, 0, STATUS_PLATE_TEXTURE, {157, 145, 254, 193}, false},
      {S::status_icon_frame, 0, STATUS_PLATE_TEXTURE, {207, 196, 253, 254}, false},
      {S::status_icons, 0, "hud_icon00", {0, 0, 63, 63}, false},
      {S::status_icons, 1, "hud_icon01", {0, 0, 63, 63}, false},
      {S::status_icons, STATUS_ICONS - 1, "hud_icon26", {0, 0, 63, 63}, false},
  };
  std::vector<screen_test::Sheet> sheets;
  for (const auto& c : cases) sheets.push_back({c.texture, 128, 128});
  screen_test::plant_sheets(sheets);
  for (auto load : {&element20_class_load, &element19_class_load, &element17_class_load, &element14_class_load,
                    &element13_class_load, &element15_class_load, &element9_class_load, &element8_class_load})
    load();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texture);
    const SpriteRecord r = guest_read<SpriteRecord>(class_sprite(c.sprite, c.piece));
    EXPECT_NE(r.texture, 0u);
    EXPECT_EQ(screen_test::texels(r, 128, 128),
              (screen_test::Four{float(c.rect[0]), float(c.rect[1]), float(c.rect[2]), float(c.rect[3])}));
    const float w = float(c.rect[2] - c.rect[0]), h = float(c.rect[3] - c.rect[1]);
    EXPECT_EQ(screen_test::size_and_origin(r),
              (screen_test::Four{w, h, c.centred ? -w / 2 : 0.0f, c.centred ? -h / 2 : 0.0f}));
  }
  // The bar's three pieces take the bar colour and the two fills the fill colour, all opaque; the
  // plate and the icon frame keep the white their cut gave them.
  const uint32_t bar = 0xFF000000u | E8_BAR_RGB(), fill = 0xFF000000u | E8_FILL_RGB();
  const struct {
    S sprite;
    uint32_t colour;
  } colours[] = {{S::status_head, bar},
                 {S::status_body, bar},
                 {S::status_end, bar},
                 {S::status_fill, fill},
                 {S::status_fill_extra, fill},
                 {S::status_plate, 0xFFFFFFFFu},
                 {S::status_icon_frame, 0xFFFFFFFFu}};
  for (const auto& c : colours) {
    const SpriteRecord r = guest_read<SpriteRecord>(class_sprite(c.sprite));
    EXPECT_EQ((std::array{r.colour_top_left, r.colour_top_right, r.colour_bottom_left, r.colour_bottom_right}),
              (std::array{c.colour, c.colour, c.colour, c.colour}))
        << static_cast<int>(c.sprite);
  }
  // The unloads give back each reference the loads took: every sheet holds its planted one again.
  for (auto unload :
       {&element20_class_unload, &element19_class_unload, &element17_class_unload, &element14_class_unload,
        &element13_class_unload, &element15_class_unload, &element9_class_unload, &element8_class_unload})
    unload();
  for (uint32_t i = 0; i < sheets.size(); ++i) EXPECT_EQ(view_test::refs_of(1, i), 1) << sheets[i].name;
}

// ---------------------------------------------------------------- the vertical gauges (classes 7, 6, 5)
class Gauges : public MarkerElements {
 protected:
  void SetUp() override {
    MarkerElements::SetUp();
    // The sheets, named in guest memory as the game holds them, and the image's floats.
    std::strcpy(reinterpret_cast<char*>(g2h(HUD_TEXTURE_NAME_ADDR)), "frame_sheet");
    std::strcpy(reinterpret_cast<char*>(g2h(GAUGE_FILL_SHEET_NAME_ADDR)), "fill_sheet");
    const uint32_t sheet = crt_calloc(1, sizeof(TextureResource));
    guest_ref<TextureResource>(sheet).width = guest_ref<TextureResource>(sheet).height = 256;
    view_test::plant_resource_type(
        1, {{1, "frame_sheet", sheet}, {1, "fill_sheet", sheet}, {1, "hud_frame", sheet}, {1, "hud_gauge", sheet}});
    const std::pair<uint32_t, float> floats[] = {
        {GAUGE7_SEGMENT_ADDR, 95},          {GAUGE7_LENGTH_UNIT_ADDR, 130},     {GAUGE7_LENGTH_SCALE_ADDR, 0.01f},
        {GAUGE7_LENGTH_MIN_ADDR, 100},      {GAUGE_DRAIN_STEP_ADDR, 3},         {GAUGE_SMALL_SEGMENT_ADDR, 65},
        {GAUGE_SMALL_FILL_X_ADDR, 2},       {GAUGE_SMALL_LENGTH_SCALE_ADDR, 0.02f}, {GAUGE_SMALL_LENGTH_MIN_ADDR, 50}};
    for (const auto& [at, v] : floats) guest_write<float>(at, v);
    guest_write<uint32_t>(GAUGE7_CURRENT_COLOUR.red, 0x12);
    guest_write<uint32_t>(GAUGE7_DISPLAYED_COLOUR.blue, 0x34);
    guest_write<uint32_t>(GAUGE7_DISPLAYED_ALPHA_ADDR, 0x80);
    for (auto load : {&element7_load, &element6_load, &element5_load, &element4_load}) load();
    own().base.class_block = make_class_block({.hit_points_max = 100, .primary_supply_max = 40});
    own().base.hit_points = 100;
  }
  void TearDown() override {
    for (auto unload : {&element7_unload, &element6_unload, &element5_unload, &element4_unload}) unload();
    MarkerElements::TearDown();
  }
  float height(const uint32_t* sprites, uint32_t i) { return guest_ref<SpriteRecord>(sprites[i]).height; }
};

// The class loads cut each sprite from its sheet's rectangle (texels of the 256-texel sheets):
// the frame's three pieces and the fills' two segments; class 7's trail copies its current value's
// sprites and class 6's second fill takes the first fill's rectangles.
TEST_F(Gauges, TheClassLoadsCutEverySpriteFromItsRectangle) {
  using Texels = screen_test::Four;
  const Texels frame7[3] = {{8, 40, 26, 135}, {8, 16, 22, 24}, {8, 4, 22, 7}};
  const Texels frame65[3] = {{30, 40, 46, 105}, {24, 16, 40, 24}, {24, 4, 40, 7}};
  const Texels fill7[2] = {{13, 154, 29, 249}, {13, 16, 24, 147}};
  const Texels fill65[2] = {{38, 150, 50, 215}, {38, 16, 50, 147}};
  struct Case {
    const char* what;
    const uint32_t* sprites;
    uint32_t count;
    const Texels *frame, *fill;
  } const cases[] = {
      {"class 7", GAUGE7_SPRITES_ADDR, 7, frame7, fill7},
      {"class 6", GAUGE6_SPRITES_ADDR, 7, frame65, fill65},
      {"class 5", GAUGE5_SPRITES_ADDR, 5, frame65, fill65},
  };
  const auto texels = [](uint32_t sprite) { return screen_test::texels(guest_read<SpriteRecord>(sprite), 256, 256); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(texels(c.sprites[i]), c.frame[i]) << "frame piece " << i;
    for (uint32_t i = 0; i + 3 < c.count; ++i) EXPECT_EQ(texels(c.sprites[3 + i]), c.fill[i % 2]) << "fill " << i;
  }
  // The shield gauge (class 26) cuts class 7's frame and fill rectangles into its own sprites;
  // its trail copies the fill.
  element26_class_load();
  using S = ClassSprite;
  const std::pair<S, Texels> shield[] = {
      {S::gauge_lower, frame7[0]}, {S::gauge_mid, frame7[1]},  {S::gauge_cap, frame7[2]}, {S::fill_lower, fill7[0]},
      {S::fill_upper, fill7[1]},   {S::trail_lower, fill7[0]}, {S::trail_upper, fill7[1]}};
  for (const auto& [sprite, rect] : shield) {
    ASSERT_NE(class_sprite(sprite), 0u);
    EXPECT_EQ(texels(class_sprite(sprite)), rect) << "sprite " << static_cast<int>(sprite);
  }
  element26_class_unload();
  // The counter column (class 4) cuts its highlight and its item from the frame sheet.
  EXPECT_EQ(texels(COUNTER_HIGHLIGHT_SPRITE_ADDR), (Texels{9, 156, 27, 163}));
  EXPECT_EQ(texels(COUNTER_ITEM_SPRITE_ADDR), (Texels{9, 165, 27, 173}));
}

TEST_F(Gauges, HitPointsWithATrailThatDrainsAfterTheDelay) {
  const uint32_t e = element(7);
  HitPointGaugeElement& g = guest_ref<HitPointGaugeElement>(resolve_handle(e));
  EXPECT_EQ(g.length, 95.0f + 130.0f) << "a full value not above the minimum: the base length";
  // Full: the current value fills the lower 95 rows and the 130 above; the trail starts at 0.
  std::vector<Quad> q = draw(e, 1000);
  ASSERT_EQ(q.size(), 7u);
  EXPECT_EQ(q[0], (Quad{0, 480 - 95, q[0].colour})) << "the frame's bottom piece on the bottom edge";
  EXPECT_EQ(q[5].colour, 0xFF120000u) << "the current value's colour";
  EXPECT_EQ(q[3].colour, 0x80000034u) << "the trail's, with its own alpha";
  EXPECT_EQ(height(GAUGE7_SPRITES_ADDR, 4), 130.0f);
  EXPECT_EQ(g.drain_time, 1099u);
  draw(e, 1099);
  EXPECT_EQ(g.displayed, 100.0f) << "rising: the trail jumps up after the delay";
  EXPECT_EQ(g.drain_time, 0u);
  // Damage: the value drops at once (cut to its 90 rows), the trail 99 ms later 3 a draw.
  own().base.hit_points = 40;
  draw(e, 2000);
  EXPECT_EQ(height(GAUGE7_SPRITES_ADDR, 3), 90.0f);
  EXPECT_EQ(height(GAUGE7_SPRITES_ADDR, 4), 0.0f);
  std::vector<float> trail;
  for (uint32_t t : {2050u, 2099u, 2100u, 2101u}) {
    draw(e, t);
    trail.push_back(g.displayed);
  }
  EXPECT_EQ(trail, (std::vector<float>{100, 97, 94, 91}));
  // A step that lands on the value ends the drain: the next fall waits the delay again.
  own().base.hit_points = 88;
  draw(e, 2102);
  EXPECT_EQ(g.displayed, 88.0f);
  EXPECT_EQ(g.drain_time, 0u);
  own().base.hit_points = 80;
  draw(e, 2150);
  EXPECT_EQ(g.displayed, 88.0f) << "the next fall waits the delay";
  EXPECT_EQ(g.drain_time, 2249u);
  // While the shield is up nothing is drawn and the trail waits.
  own().base.shield = 5;
  EXPECT_TRUE(draw(e, 2249).empty());
  EXPECT_EQ(g.displayed, 88.0f);
  own().base.shield = 0;
  // Negative hit points draw an empty value; a second player keeps the base length.
  own().base.hit_points = -5;
  g.length = 400;
  player_object_handle(1) = camera_;
  draw(e, 2300);
  player_object_handle(1) = 0;
  EXPECT_EQ(g.length, 225.0f);
  EXPECT_EQ(height(GAUGE7_SPRITES_ADDR, 3), 0.0f);
}

// A one-player shield gauge is longer than its base only for a mode whose full shield passes the
// threshold (50 here): a full shield of 50 keeps the base length, 60 gives 130 x 0.6 above the
// lower part.
TEST_F(Gauges, TheShieldGaugeGrowsOnlyPastTheModeThreshold) {
  const ScopedChosenValue<float> threshold(GAUGE_MODE_THRESHOLD, 50.0f);
  element_class(26, sizeof(ShieldGaugeElement), element26_handle_message_routine_word());
  element26_class_load();
  own().base.mode = 0;
  const float lower = guest_ref<SpriteRecord>(class_sprite(ClassSprite::gauge_lower)).height;
  for (const auto& [full, length] : {std::pair{50.0f, lower + 130.0f}, std::pair{60.0f, lower + 130.0f * 0.6f}}) {
    guest_write<float>(FAMILY_A_MODE_SHIELDS_ADDR, full);
    const uint32_t e = element(26);
    EXPECT_FLOAT_EQ(guest_ref<ShieldGaugeElement>(resolve_handle(e)).gauge_length, length) << full;
    destroy_object(e);
  }
  // Mode 3 is past the three modes' table: the word after it is never read as a full shield, and the
  // gauge keeps its base length.
  guest_write<float>(FAMILY_A_MODE_SHIELDS_ADDR + 12, 60.0f);
  own().base.mode = 3;
  const uint32_t e = element(26);
  EXPECT_FLOAT_EQ(guest_ref<ShieldGaugeElement>(resolve_handle(e)).gauge_length, lower + 130.0f);
  destroy_object(e);
  element26_class_unload();
}

// The shield gauge's frame stands on its rectangle's bottom edge at its left edge: the lower piece
// its 95 rows up, the stretched middle above it and the cap 3 pixels over the middle.
TEST_F(Gauges, TheShieldGaugesFrameStandsOnItsBottomEdge) {
  element_class(26, sizeof(ShieldGaugeElement), element26_handle_message_routine_word());
  element26_class_load();
  guest_write<float>(FAMILY_A_MODE_SHIELDS_ADDR, 100.0f);
  own().base.mode = 0;
  own().base.shield = 100.0f;
  const uint32_t e = element(26, {30, 100, 60, 400});
  const float mid = guest_ref<ShieldGaugeElement>(resolve_handle(e)).gauge_length - 95.0f;
  const std::vector<Quad> q = draw(e, 1);
  ASSERT_GE(q.size(), 3u);
  EXPECT_EQ((std::vector<std::pair<float, float>>{{q[0].x, q[0].y}, {q[1].x, q[1].y}, {q[2].x, q[2].y}}),
            (std::vector<std::pair<float, float>>{{30.0f, 305.0f}, {30.0f, 305.0f - mid}, {30.0f, 302.0f - mid}}));
  destroy_object(e);
  element26_class_unload();
}

// Over the frame the trail and then the current value stand on the rectangle's bottom edge, the fill
// inset in from its left: each lower part its rows up and each stretched upper part above it, so
// that only the trail above the value shows. Both above their lower part here: a full gauge's
// 0.8 or 0.9 of trail over 0.5 or 0.6 of shield.
TEST_F(Gauges, TheShieldGaugesTrailAndValueStandOnItsBottomEdge) {
  element_class(26, sizeof(ShieldGaugeElement), element26_handle_message_routine_word());
  element26_class_load();
  guest_write<float>(FAMILY_A_MODE_SHIELDS_ADDR, 100.0f);
  own().base.mode = 0;
  const struct {
    Rect at;
    float trail, shield;
  } cases[] = {{{30, 100, 60, 400}, 80.0f, 50.0f}, {{200, 50, 230, 450}, 90.0f, 60.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trail);
    own().base.shield = c.shield;
    const uint32_t e = element(26, c.at);
    ShieldGaugeElement& g = guest_ref<ShieldGaugeElement>(resolve_handle(e));
    g.trail_value = c.trail;  // the trail waits its delay in this draw
    const float length = g.gauge_length, span = length - 95.0f;
    const auto upper = [&](float value) { return span * ((length * value / 100.0f - 95.0f) / span); };
    const float x = static_cast<float>(c.at.left) + 1.0f, bottom = static_cast<float>(c.at.bottom);
    const std::vector<Quad> q = draw(e, 1);
    ASSERT_EQ(q.size(), 7u);
    const float want[4][2] = {{x, bottom - 95.0f},
                              {x, bottom - 95.0f - upper(c.trail)},
                              {x, bottom - 95.0f},
                              {x, bottom - 95.0f - upper(c.shield)}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(q[3 + i].x, want[i][0], 0.01f) << i;
      EXPECT_NEAR(q[3 + i].y, want[i][1], 0.01f) << i;
    }
    destroy_object(e);
  }
  element26_class_unload();
}

// The shield gauge's trail jumps up to a rising shield after the delay and steps down to a falling
// one; a step that lands on the shield ends the drain, so the next fall waits the delay again.
TEST_F(Gauges, TheShieldTrailEndsItsDrainWhereItMeetsTheShield) {
  element_class(26, sizeof(ShieldGaugeElement), element26_handle_message_routine_word());
  element26_class_load();
  guest_write<float>(FAMILY_A_MODE_SHIELDS_ADDR, 100.0f);  // mode 0's full shield
  own().base.mode = 0;
  own().base.shield = 100.0f;
  const uint32_t e = element(26);
  const ShieldGaugeElement& g = guest_ref<ShieldGaugeElement>(resolve_handle(e));
  draw(e, 1000);
  EXPECT_EQ(g.drain_time, 1099u);
  draw(e, 1099);
  EXPECT_EQ(g.trail_value, 100.0f);
  EXPECT_EQ(g.drain_time, 0u);
  own().base.shield = 98.0f;  // two steps of 1
  std::vector<float> trail;
  for (const uint32_t t : {2000u, 2099u, 2100u}) {
    draw(e, t);
    trail.push_back(g.trail_value);
  }
  EXPECT_EQ(trail, (std::vector<float>{100.0f, 99.0f, 98.0f}));
  EXPECT_EQ(g.drain_time, 0u);
  own().base.shield = 95.0f;
  draw(e, 3000);
  EXPECT_EQ(g.trail_value, 98.0f) << "the next fall waits the delay";
  EXPECT_EQ(g.drain_time, 3099u);
  // A value below the lower part's length cuts the lower fill to its bottom rows, unmirrored.
  own().base.shield = 10.0f;
  draw(e, 4000);
  const float rows = guest_ref<SpriteRecord>(class_sprite(ClassSprite::fill_lower)).height;
  EXPECT_GT(rows, 0.0f);
  EXPECT_LT(rows, 95.0f);
  EXPECT_EQ(screen_test::texels(guest_read<SpriteRecord>(class_sprite(ClassSprite::fill_lower)), 256, 256),
            (screen_test::Four{13, 249 - rows, 29, 249}));
  element26_class_unload();
}

TEST_F(Gauges, LengthFromTheFullValueAndTheSmallGaugesValues) {
  own().base.class_block = make_class_block({.hit_points_max = 200, .primary_supply_max = 80});
  EXPECT_EQ(guest_ref<HitPointGaugeElement>(resolve_handle(element(7))).length, 95.0f + 2.0f * 130.0f);
  // The small gauges' full value is block entry 2 (80): 65 + 80 x 0.02 x 65.
  const uint32_t two = element(6), one = element(5);
  EXPECT_FLOAT_EQ(guest_ref<SmallGaugeElement>(resolve_handle(two)).length, 65.0f + 1.6f * 65.0f);
  own().base.primary_supply = 40;  // half: 84.5 of 169, the lower 65 and 19.5 above
  own().base.charge = -8;          // not above 0: the second value shows nothing
  std::vector<Quad> q = draw(two, 1);
  ASSERT_EQ(q.size(), 7u);
  EXPECT_EQ(q[3].x, 2.0f) << "the fills two pixels in";
  EXPECT_FLOAT_EQ(height(GAUGE6_SPRITES_ADDR, 4), 19.5f);
  EXPECT_EQ(height(GAUGE6_SPRITES_ADDR, 5), 0.0f);
  EXPECT_EQ(height(GAUGE6_SPRITES_ADDR, 6), 0.0f);
  own().base.charge = 8;  // a tenth: 16.9 rows of the lower segment
  draw(two, 2);
  EXPECT_EQ(height(GAUGE6_SPRITES_ADDR, 5), 16.0f);
  EXPECT_EQ(draw(one, 3).size(), 5u);
  // A full value of 0 shows an empty fill instead of rows of a quotient by zero.
  own().base.class_block = make_class_block({.primary_supply_max = 0});
  draw(one, 4);
  EXPECT_EQ(height(GAUGE5_SPRITES_ADDR, 3), 0.0f);
  // An entity without a class block has no full value, whatever the lowest guest words hold: the
  // gauge keeps its base length (65 + 65) and an empty fill.
  own().base.class_block = 0;
  const uint32_t kept = guest_read<uint32_t>(0), kept4 = guest_read<uint32_t>(4);
  guest_write<float>(1, 50.0f);
  EXPECT_FLOAT_EQ(guest_ref<SmallGaugeElement>(resolve_handle(element(6))).length, 65.0f + 65.0f);
  draw(one, 5);
  EXPECT_EQ(height(GAUGE5_SPRITES_ADDR, 3), 0.0f);
  guest_write<uint32_t>(0, kept);
  guest_write<uint32_t>(4, kept4);
}

// ---------------------------------------------------------------- the counter column (class 4)
TEST_F(Gauges, CounterColumnStacksItsItemsAndHighlightsTheLastWhileThePadAsks) {
  const uint32_t e = element(4);
  const int32_t at[4] = {40, 0, 60, 100};  // the bottom at 100: thirteen items a column above the view's top
  std::memcpy(guest_ref<ScreenElement>(resolve_handle(e)).rect, at, sizeof at);
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{0, 0, 640, 480});
  // A count that is no finite number, or below one, shows no items; one shows one.
  for (const float none :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.9f, -3.0f}) {
    own().base.secondary_supply = none;
    EXPECT_TRUE(draw(e, 1).empty()) << none;
  }
  own().base.secondary_supply = 1.5f;
  EXPECT_EQ(draw(e, 1), (std::vector<Quad>{{40, 100, 0xFFFFFFFFu}}));
  own().base.secondary_supply = 14.9f;  // 14 items
  std::vector<Quad> q = draw(e, 1);
  ASSERT_EQ(q.size(), 14u);
  EXPECT_EQ(q[0], (Quad{40, 100, 0xFFFFFFFFu}));
  EXPECT_EQ(q[1].y, 92.0f) << "8 pixels up";
  EXPECT_EQ(q[12].y, 4.0f);
  EXPECT_EQ(q[13], (Quad{40 + 21, 100, 0xFFFFFFFFu})) << "the next column 21 to the right";
  // A column at the safe rectangle's right edge still shows; one past it does not.
  for (const auto& [right, items] : {std::pair{61, 14u}, std::pair{60, 13u}}) {
    guest_write(SCREEN_SAFE_RECT_ADDR, Rect{0, 0, right, 480});
    EXPECT_EQ(draw(e, 1).size(), items) << "right edge " << right;
  }
  // No item stands on the top limit, the view's top plus the safe rectangle's (3 + 1 here): a
  // column from 100 then holds 12, down to 12.
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{0, 1, 640, 480});
  guest_ref<RenderView>(view_).viewport[1] = 3;
  q = draw(e, 1);
  guest_ref<RenderView>(view_).viewport[1] = 0;
  ASSERT_EQ(q.size(), 14u);
  EXPECT_EQ(q[11].y, 12.0f);
  EXPECT_EQ(q[12], (Quad{40 + 21, 100, 0xFFFFFFFFu}));
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{0, 0, 640, 480});
  // A bottom on row 1 shows one item a column; one on row 0 none.
  for (const auto& [bottom, items] : {std::pair{1, 14u}, std::pair{0, 0u}}) {
    guest_ref<ScreenElement>(resolve_handle(e)).rect[3] = bottom;
    EXPECT_EQ(draw(e, 1).size(), items) << "bottom " << bottom;
  }
  guest_ref<ScreenElement>(resolve_handle(e)).rect[3] = 100;
  // Mode 3 with channel 17 held: the last items, one per link of the entity, highlighted.
  CameraController& c = guest_ref<CameraController>(resolve_handle(camera_));
  c.mode_code = 3;
  c.port = 1;
  pad_record_ref(1).value[17] = 0.5f;
  // No links (or a negative count) highlights none.
  for (const auto& [links, quads] : {std::pair{1, 15u}, std::pair{2, 16u}, std::pair{0, 14u}, std::pair{-3, 14u}}) {
    own().base.link.count = links;
    EXPECT_EQ(draw(e, 2).size(), quads) << links << " links";
  }
  c.mode_code = 2;
  EXPECT_EQ(draw(e, 3).size(), 14u) << "another mode: no highlight";
  c.mode_code = 4;
  guest_write<uint32_t>(COUNTER_HIGHLIGHT_BLOCK_ADDR, 1);
  EXPECT_EQ(draw(e, 4).size(), 14u) << "blocked";
  guest_write<uint32_t>(COUNTER_HIGHLIGHT_BLOCK_ADDR, 0);
  own().base.link.count = 20;
  EXPECT_EQ(draw(e, 5).size(), 28u) << "more links than items: all highlighted";
  // The pad asks by channel 17 pressed or held off zero; a port past the pad records never asks.
  own().base.link.count = 1;
  const struct {
    uint32_t port, pressed;
    float value;
    uint32_t quads;
  } pads[] = {{1, 1, 0.0f, 15}, {1, 0, -0.25f, 15}, {1, 0, 0.0f, 14}, {PAD_RECORD_COUNT, 1, 1.0f, 14}};
  for (const auto& k : pads) {
    c.port = k.port;
    pad_record_ref(1).pressed[17] = k.pressed;
    pad_record_ref(1).value[17] = k.value;
    if (k.port < PAD_RECORD_COUNT) pad_record_ref(k.port) = pad_record_ref(1);
    EXPECT_EQ(draw(e, 6).size(), k.quads) << k.port << " " << k.pressed << " " << k.value;
  }
}

// The scan takes the level's large objects after the entities, and of those only the ones whose
// level record gave them a marker word.
TEST_F(MarkerElements, TargetListTakesTheMarkedLargeObjectsAfterTheEntities) {
  add_class(GROUP5, 0, sizeof(Group5Head));
  const auto large = [&](float x, uint32_t word) {
    const uint32_t h = create(GROUP5, 0);
    Group5Head& g = guest_ref<Group5Head>(resolve_handle(h));
    g.position = {x, 0, 200};
    g.hit_points = 100.0f;
    g.record_word = word;
    return h;
  };
  const uint32_t plain = large(-30.0f, 0), marked = large(0.0f, 7);
  const uint32_t t = target(30.0f);
  const uint32_t e = element(20);
  ASSERT_NE(resolve_handle(e), 0u);
  EXPECT_EQ(listed(), (std::vector<uint32_t>{t, marked, 0, 0, 0, 0})) << "unmarked large object " << plain;
  // The draw marks them in that order: the entity's slot first, the large object's after it.
  draw(e, 1);
  const TargetMarkerElement& m = guest_ref<TargetMarkerElement>(resolve_handle(e));
  EXPECT_EQ(m.slots[0].target, t);
  EXPECT_EQ(m.slots[1].target, marked);
  EXPECT_EQ(m.slots[2].target, 0u);
  // An entity whose model is hidden is passed over: the large object takes the first slot.
  models_.definition("target_model", {{-1, model_test::translation(30, 0, 200)}});
  const uint32_t model = models_.model("target_model");
  scene_instance_set_flags(model, 0x4);
  body(t).model = model;
  draw(e, 2);
  EXPECT_EQ(m.slots[0].target, marked);
  scene_instance_set_flags(model, 0x3);
  draw(e, 3);
  EXPECT_EQ(m.slots[0].target, t) << "other flags hide nothing";
  body(t).model = 0;
}

}  // namespace
