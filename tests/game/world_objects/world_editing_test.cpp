// The world objects that a level's camera and its editing use: camera points (one active at a
// time, its eye where the camera takes it), the edit box with its corner proxies (pulled back to
// their corners, or resizing the box), frames, and the proxies' debug drawing. Nothing in a run sets the
// editing mode yet, so the editing and the debug pass are reached by direct calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lights.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_records.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/marker_records.h"
#include "game/models/model_instance.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/world_class.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/text.h"
#include "game/resources/mesh_type.h"
#include "game/resources/model_definition_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/screens/elements/screen_elements_state.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/sky_type.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_object_bodies.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_constants.h"
#include "game/world_objects/world_objects_state.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/player_camera/camera_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/pushed_draws.h"
#include "tests/support/stack_frame_guard.h"
#include "tools/package_writer.h"

namespace {

// The entities the owners own: each takes its position from its creation record.
uint32_t owned_entity_handler(uint32_t, uint32_t body, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  if (guest_read<uint32_t>(message) == MSG_INIT) guest_ref<EntityBase>(body).position = guest_read<EntityInitRecord>(data).position;
  return 1;
}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(owned_entity_handler, cdecl);

namespace {

using world_test::LinePoint;
using world_test::WorldDrawTest;
using world_test::WorldTest;

class WorldEditing : public WorldTest {
 protected:
  Vec3 eye() { return guest_read<Vec3>(camera_point_eye()); }
};

// ---------------------------------------------------------------- camera points (slot 8)
TEST_F(WorldEditing, OneCameraPointIsActiveAtATimeAndTheCameraTakesItsEye) {
  const uint32_t a = make(CAMERA_POINT_CLASS, "gate", {10, 20, 30});
  const uint32_t b = make(CAMERA_POINT_CLASS, "tower", {-5, 60, 7});
  EXPECT_EQ(camera_point_active(), 0u);
  // A point made afresh looks at nothing: the camera takes its own orientation as well.
  const float turn[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  std::copy(turn, turn + 9, head(a).orientation);
  send_msg_11002(a, 1);
  EXPECT_EQ(camera_point_active(), 1u);
  EXPECT_EQ(camera_point_handle(), a);
  world8_camera_update();
  EXPECT_EQ(eye().x, 10.0f);
  EXPECT_EQ(eye().z, 30.0f);
  const Mat3 taken = guest_read<Mat3>(camera_point_rotation());
  for (int i = 0; i < 9; ++i) EXPECT_EQ((&taken.m[0][0])[i], turn[i]) << i;
  // The other one switched on switches the first off.
  send_msg_11002(b, 1);
  EXPECT_EQ(camera_point_handle(), b);
  EXPECT_EQ(head(a).switch_state, 2u);
  // Switched on again while active, it stays on and active.
  send_msg_11002(b, 1);
  EXPECT_EQ(camera_point_handle(), b);
  EXPECT_EQ(camera_point_active(), 1u);
  EXPECT_EQ(head(b).switch_state, 1u);
  world8_camera_update();
  EXPECT_EQ(eye().y, 60.0f);
  // Moved while active, the eye follows at once.
  group11_move_to_position(b, vec(1, 2, 3));
  EXPECT_EQ(eye().x, 1.0f);
  EXPECT_EQ(eye().z, 3.0f);
  // Switched off, and destroyed while active: no camera point is active; one switched off has no
  // tick.
  send_msg_11002(b, 2);
  EXPECT_EQ(camera_point_active(), 0u);
  EXPECT_EQ(camera_point_handle(), 0u);
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(b)).tick, 0u);
  // Another point destroyed leaves the active one active.
  send_msg_11002(a, 1);
  destroy_object(b);
  EXPECT_EQ(camera_point_active(), 1u);
  EXPECT_EQ(camera_point_handle(), a);
  destroy_object(a);
  EXPECT_EQ(camera_point_active(), 0u);
  EXPECT_EQ(camera_point_handle(), 0u);
}

// A point that looks at a target or follows the player gives the camera only its eye when it
// moves: the camera's rotation is left to the look-at (here a planted one stays as it was).
TEST_F(WorldEditing, AMovedPointThatLooksAtSomethingLeavesTheCamerasRotation) {
  const uint32_t target = make(DATA_BLOCK_CLASS, "mark", {0, 0, 40});
  const float planted[9] = {0.3f, -1.7f, 2.5f, -3.5f, 4.5f, -5.5f, 6.5f, -7.5f, 8.5f};
  for (const bool follows : {false, true}) {
    SCOPED_TRACE(follows);
    const uint32_t p = make(CAMERA_POINT_CLASS, "watch", {3, 8, -2});
    if (follows) at<CameraPointObject>(p).follow_player = 1;
    else at<CameraPointObject>(p).look_target = target;
    send_msg_11002(p, 1);
    std::memcpy(g2h(camera_point_rotation()), planted, sizeof(planted));
    group11_move_to_position(p, vec(-6, 11, 5));
    EXPECT_EQ(eye().x, -6.0f);
    EXPECT_EQ(eye().y, 11.0f);
    EXPECT_EQ(eye().z, 5.0f);
    const Mat3 kept = guest_read<Mat3>(camera_point_rotation());
    for (int i = 0; i < 9; ++i) EXPECT_EQ((&kept.m[0][0])[i], planted[i]) << i;
    destroy_object(p);
  }
}

// Each proxy setter gives the proxy its mode and item; only the two entry setters (modes 0 and 1)
// add the part flag, the others leave the flags as they were.
TEST_F(WorldEditing, EachProxySetterGivesItsModeAndItemAndOnlyEntryModesMarkAPart) {
  const struct {
    int32_t mode;
    void (*set)(uint32_t, uint32_t);
    uint32_t added;
  } setters[] = {{0, world10_set_mode0, WORLD_FLAG_PART},
                 {1, [](uint32_t h, uint32_t i) { world10_set_mode1(h, i, 7); }, WORLD_FLAG_PART},
                 {2, world10_set_mode2, 0},
                 {3, world10_set_mode3, 0},
                 {4, world10_set_mode4, 0},
                 {5, world10_set_mode5, 0},
                 {6, world10_set_mode6, 0}};
  for (const auto& c : setters) {
    SCOPED_TRACE(c.mode);
    const uint32_t p = make(PROXY_CLASS, "item");
    const uint32_t before = head(p).flags;
    c.set(p, 5 + static_cast<uint32_t>(c.mode));
    EXPECT_EQ(world10_get_mode(p), c.mode);
    EXPECT_EQ(at<ProxyObject>(p).item_index, 5 + static_cast<uint32_t>(c.mode));
    EXPECT_EQ(head(p).flags, before | c.added);
    destroy_object(p);
  }
}

// A proxy from level data reads its three words into itself and nothing past them: the object in
// the pool slot after it keeps its header.
TEST_F(WorldEditing, AProxyFromLevelDataReadsItsThreeWordsOnly) {
  const uint32_t first = make(PROXY_CLASS, "first"), next = make(PROXY_CLASS, "next");
  ASSERT_EQ(handle_index(next), handle_index(first) + 1);
  destroy_now(first);
  const uint32_t loaded = load_object(level::proxy_object({.name = "spot"}, 7, 3, 9));
  ASSERT_EQ(handle_index(loaded), handle_index(first));
  EXPECT_EQ(world10_get_mode(loaded), 7);
  EXPECT_EQ(at<ProxyObject>(loaded).item_index, 3u);
  EXPECT_EQ(at<ProxyObject>(loaded).item_part, 9u);
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(next)).handle, next);
  EXPECT_NE(body(next), 0u);
}

// Switched on while the world-object class data cannot be made, a point takes the switch but no
// active state, and writes nothing where the class data would be (at guest 0).
TEST_F(WorldEditing, ACameraPointSwitchedOnWithoutClassDataBecomesNoActivePoint) {
  const uint32_t p = make(CAMERA_POINT_CLASS, "gate", {1, 2, 3});
  ASSERT_EQ(world_objects_state().class_data, 0u) << "made on first use, and not used yet";
  std::vector<uint8_t> low(sizeof(WorldClassData), 0xA5);
  plant_bytes(0, low.data(), low.size());
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    send_msg_11002(p, 1);
    EXPECT_EQ(fail.failed(), 1u);
  }
  EXPECT_EQ(head(p).switch_state, 1u);
  EXPECT_EQ(camera_point_active(), 0u);
  EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
}

// A point that shows the shared overlay takes it down when it is destroyed while on; a point that
// has been off since it was made leaves it to the point that shows it.
TEST_F(WorldEditing, ACameraPointDestroyedWhileOnTakesDownItsOverlay) {
  uint32_t& shared = screen_elements_state().letterbox_element;
  shared = 0;  // none from an earlier world
  auto overlays = [&shared] { return shared && resolve_handle(shared) ? 1 : 0; };
  const uint32_t on = make(CAMERA_POINT_CLASS, "gate", {1, 2, 3});
  const uint32_t off = make(CAMERA_POINT_CLASS, "tower", {4, 5, 6});
  at<CameraPointObject>(on).show_overlay = 1;
  at<CameraPointObject>(off).show_overlay = 1;
  send_msg_11002(on, 1);
  ASSERT_EQ(overlays(), 1);
  ASSERT_EQ(head(off).switch_state, 2u) << "off since it was made";
  destroy_object(off);
  EXPECT_EQ(overlays(), 1) << "an off point leaves the overlay";
  destroy_object(on);
  EXPECT_EQ(overlays(), 0);
}

// An object's name block takes a text as a copy of at most 64 bytes: up to its terminator and
// zeros after it, or all 64 with no terminator when the text is longer.
TEST_F(WorldEditing, ANameBlockTakesAtMostSixtyFourBytesZeroFilled) {
  const uint32_t a = make(CAMERA_POINT_CLASS, "a rather long first name");
  const uint32_t text = scratch_ + 200;
  plant_bytes(text, "Kiln", 5);
  group11_copy_block(a, text);
  const uint8_t* name = g2h(body(a));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name)), "Kiln");
  for (uint32_t i = 4; i < 64; ++i) EXPECT_EQ(name[i], 0) << i;
  const std::string full(70, 'q');
  plant_bytes(text, full.c_str(), 71);
  const WorldObjectHead before = head(a);
  group11_copy_block(a, text);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), 64), full.substr(0, 64));
  EXPECT_EQ(std::memcmp(name + 64, reinterpret_cast<const uint8_t*>(&before) + 64, sizeof before - 64), 0);
  group11_copy_block(a, 0);  // no text: nothing changes
  EXPECT_EQ(name[0], 'q');
}

TEST_F(WorldEditing, ACameraPointFromLevelDataLooksAtItsTarget) {
  // A data block 50 ahead along z from the point and 50 below it, read as the point's target.
  const uint32_t p = load_object(level::camera_point(
      {.name = "lookout", .head_position = {0, 50, 0}},
      {.look_offset = {0, 0, 0}, .target = level::data_block({.name = "well", .head_position = {0, 0, 50}}, {})}));
  ASSERT_NE(body(p), 0u);
  const uint32_t target = at<CameraPointObject>(p).look_target;
  ASSERT_NE(body(target), 0u);
  EXPECT_STREQ(head(target).name, "well");
  send_msg_11002(p, 1);
  world8_camera_update();
  EXPECT_EQ(eye().y, 50.0f);
  // The rotation's viewing column points from the eye to the target: forward and down at 45
  // degrees.
  const Mat3 r = guest_read<Mat3>(camera_point_rotation());
  EXPECT_NEAR(r.m[0][2], 0.0f, 1e-6f);
  EXPECT_NEAR(r.m[1][2], -0.70710678f, 1e-6f);
  EXPECT_NEAR(r.m[2][2], 0.70710678f, 1e-6f);
  // A handle replacement (old handle in the third word, new in the fourth) moves the look to the
  // new object only when the old one is its target; no record, no change.
  const uint32_t spring = make(DATA_BLOCK_CLASS, "spring");
  auto replace = [&](uint32_t old_handle) {
    const uint32_t words[4] = {0x11111111u, target, old_handle, spring};
    for (uint32_t i = 0; i < 4; ++i) guest_write<uint32_t>(scratch_ + 4 * i, words[i]);
    send_message(MSG_REPLACE_HANDLES, 0, p, scratch_, 16);
  };
  replace(spring);
  EXPECT_EQ(at<CameraPointObject>(p).look_target, target);
  send_message(MSG_REPLACE_HANDLES, 0, p, 0, 16);
  EXPECT_EQ(at<CameraPointObject>(p).look_target, target);
  replace(target);
  EXPECT_EQ(at<CameraPointObject>(p).look_target, spring);
}

// Looking at a target off both axes, the point turns itself to the rotation's angles: its heading
// and its pitch (no roll), each in its own word.
TEST_F(WorldEditing, ACameraPointTurnsItselfToFaceItsTarget) {
  const uint32_t p = load_object(level::camera_point(
      {.name = "lookout", .head_position = {0, 50, 0}},
      {.look_offset = {0, 0, 0}, .target = level::data_block({.name = "well", .head_position = {50, 0, 50}}, {})}));
  ASSERT_NE(body(p), 0u);
  send_msg_11002(p, 1);
  // From its own angles of 0, and again from angles it was left at: it turns by the difference.
  for (const Vec3 from : {Vec3{0, 0, 0}, Vec3{10, -20, 5}}) {
    const float start[3] = {from.x, from.y, from.z};
    std::memcpy(head(p).angles, start, sizeof start);
    world8_camera_update();
    const float* a = head(p).angles;
    EXPECT_NEAR(a[0], 45.0f, 1e-4f) << from.x;
    EXPECT_NEAR(a[1], -35.26439f, 1e-4f) << from.x;  // asin(-1 / sqrt 3): down towards the well
    EXPECT_NEAR(a[2], 0.0f, 1e-4f) << from.x;
  }
}

// ---------------------------------------------------------------- edit boxes (slot 20)
TEST_F(WorldEditing, AnEditBoxPullsItsCornerProxiesBackOrResizesFromThem) {
  const uint32_t box = make(EDIT_BOX_CLASS, "room", {100, 7, -9});
  const EditBoxObject& e = at<EditBoxObject>(box);
  EXPECT_EQ(e.box_min[0], -25.0f);
  EXPECT_EQ(e.box_max[2], 25.0f);
  EXPECT_EQ(e.param_d, 300u);
  EXPECT_STREQ(head(e.proxy_min).name, EDIT_PROXY_NAMES[0]);
  EXPECT_STREQ(head(e.proxy_max).name, EDIT_PROXY_NAMES[1]);
  EXPECT_EQ(e.resize, 0);
  EXPECT_EQ(e.base.head.flags & 0x1004002u, 0x1004002u);
  ASSERT_NE(body(e.proxy_min), 0u);
  ASSERT_NE(body(e.proxy_max), 0u);
  EXPECT_EQ(world10_get_mode(e.proxy_max), 4);
  EXPECT_EQ(world10_target(e.proxy_max), box);
  // Moved while the box is not resizing: the proxy goes back to its corner.
  const uint32_t corner = e.proxy_max;
  group11_move_to_position(corner, vec(140, 0, 40));
  EXPECT_EQ(head(corner).position[0], 125.0f);
  EXPECT_EQ(head(corner).position[1], 32.0f);
  EXPECT_EQ(head(corner).position[2], 16.0f);
  // Resizing: the max proxy's z gives the box its new depth, kept whole and centred.
  at<EditBoxObject>(box).resize = 1;
  group11_move_to_position(corner, vec(125, 0, 31));
  EXPECT_EQ(at<EditBoxObject>(box).size_z, 65);
  EXPECT_EQ(at<EditBoxObject>(box).box_max[2], 32.0f);
  EXPECT_EQ(at<EditBoxObject>(box).box_min[2], -32.0f);
  EXPECT_EQ(at<EditBoxObject>(box).size_x, 50);
  // The min proxy moves the box's x extent.
  group11_move_to_position(e.proxy_min, vec(80, 0, 0));
  EXPECT_EQ(at<EditBoxObject>(box).size_x, 45);
  EXPECT_EQ(at<EditBoxObject>(box).box_min[0], -22.0f);
  // A second pull measures from the box's new x extent (22 either side now, the y extent still 25).
  group11_move_to_position(e.proxy_min, vec(90, 0, 0));
  EXPECT_EQ(at<EditBoxObject>(box).size_x, 32);
  EXPECT_EQ(at<EditBoxObject>(box).box_min[0], -16.0f);
  EXPECT_EQ(at<EditBoxObject>(box).size_z, 64) << "every size is measured again: the depth from its centred 32";
  // Neither proxy reaches the y extent: it keeps its size whichever corner was dragged.
  EXPECT_EQ(at<EditBoxObject>(box).size_y, 50);
  EXPECT_EQ(at<EditBoxObject>(box).box_min[1], -25.0f);
  EXPECT_EQ(at<EditBoxObject>(box).box_max[1], 25.0f);
  // A box or a proxy that is gone: nothing happens to the other one, nor at guest 0.
  const uint32_t gone = make(DATA_BLOCK_CLASS, "gone");
  destroy_now(gone);
  std::vector<uint8_t> low(256, 0xA5);
  plant_bytes(0, low.data(), low.size());
  const WorldObjectHead corner_before = head(corner);
  world20_proxy_moved(gone, corner, 1);
  EXPECT_EQ(std::memcmp(&head(corner), &corner_before, sizeof corner_before), 0);
  const EditBoxObject box_before = at<EditBoxObject>(box);
  world20_proxy_moved(box, gone, 1);
  world20_proxy_moved(box, gone, 0);
  EXPECT_EQ(std::memcmp(&at<EditBoxObject>(box), &box_before, sizeof box_before), 0);
  EXPECT_EQ(std::memcmp(g2h(0), low.data(), low.size()), 0);
}

// ---------------------------------------------------------------- frames (slot 22)
TEST_F(WorldEditing, AFrameRecordsItsPlacementAndHasAProxyOnlyInEditing) {
  const uint32_t made = make(FRAME_CLASS, "mark", {3, 4, 5}, 1);
  EXPECT_EQ(at<FrameObject>(made).frame_position[1], 4.0f);
  EXPECT_EQ(at<FrameObject>(made).cone_length, 200);
  EXPECT_EQ(at<FrameObject>(made).param_e, 0u) << "made at run time: no level word";
  EXPECT_EQ(head(made).switch_state, 1u) << "a frame starts switched on";
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(at<FrameObject>(made).frame_rotation[i], identity[i]) << i;
  EXPECT_EQ(head(made).first_child, 0u);
  // Every move puts the new placement into the frame.
  group11_move_to_position(made, vec(-1, -2, -3));
  EXPECT_EQ(at<FrameObject>(made).frame_position[0], -1.0f);
  EXPECT_EQ(at<FrameObject>(made).frame_position[2], -3.0f);
  // A creation record naming no resource (-1) sets nothing up: no frame taken, no cone length.
  const uint32_t bare = make(FRAME_CLASS, "bare", {3, 4, 5}, -1);
  EXPECT_EQ(at<FrameObject>(bare).frame_position[1], 0.0f);
  EXPECT_EQ(at<FrameObject>(bare).cone_length, 0);

  // From level data: the record's frame and words; its children are not kept. In editing a
  // frame (made or loaded) stands a mode-5 proxy at its frame.
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  const uint32_t loaded = load_object(level::frame_object(
      {.name = "gate", .children = {level::data_block({.name = "extra"}, {})}}, {7, 8, 9}, 0x44, 60));
  ASSERT_NE(body(loaded), 0u);
  const FrameObject& f = at<FrameObject>(loaded);
  EXPECT_EQ(f.frame_position[2], 9.0f);
  EXPECT_EQ(f.param_e, 0x44u);
  EXPECT_EQ(f.cone_length, 60);
  const uint32_t proxy = head(loaded).first_child;
  ASSERT_NE(body(proxy), 0u);
  EXPECT_EQ(handle_class(proxy), PROXY_CLASS);
  EXPECT_STREQ(head(proxy).name, FRAME_PROXY_NAME);
  EXPECT_EQ(world10_get_mode(proxy), 5);
  EXPECT_EQ(at<ProxyObject>(proxy).item_index, 0u);
  EXPECT_EQ(head(proxy).position[0], 7.0f);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(head(proxy).orientation[i], identity[i]) << "made unturned " << i;
  EXPECT_EQ(head(proxy).next_sibling, 0u);  // the record's own child is gone
  // A move takes the placement and leaves the level's words as they were.
  group11_move_to_position(loaded, vec(1, 2, 3));
  EXPECT_EQ(f.frame_position[0], 1.0f);
  EXPECT_EQ(f.param_e, 0x44u);
  EXPECT_EQ(f.cone_length, 60);
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
}

// ---------------------------------------------------------------- the proxies' debug pass
// What a debug draw shows: a box's twelve edges (each joins two of its corners that differ on one
// axis, every corner reached) and a ring of 24 segments round a centre, closed, in a plane that
// holds an axis (it runs through the point a radius along it). Positions in the world, to a tolerance for the
// viewport's scale.
constexpr float NEAR = 2e-3f;
Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
float distance(const Vec3& a, const Vec3& b) { return length(a - b); }
void expect_box(const std::vector<LinePoint>& v, const Vec3& lo, const Vec3& hi, uint32_t colour) {
  ASSERT_EQ(v.size(), 24u);
  std::vector<int> reached(8, 0);
  for (size_t e = 0; e < 24; e += 2) {
    int differ = 0;
    for (size_t k = 0; k < 2; ++k) {
      const LinePoint& p = v[e + k];
      EXPECT_EQ(p.colour, colour);
      int corner = 0;
      for (int a = 0; a < 3; ++a) {
        const float c = (&p.at.x)[a], l = (&lo.x)[a], h = (&hi.x)[a];
        if (std::abs(c - h) < NEAR) corner |= 1 << a;
        else EXPECT_NEAR(c, l, NEAR) << "axis " << a << " of vertex " << e + k;
      }
      reached[corner] = 1;
    }
    for (int a = 0; a < 3; ++a) differ += std::abs((&v[e].at.x)[a] - (&v[e + 1].at.x)[a]) > NEAR;
    EXPECT_EQ(differ, 1) << "edge " << e / 2;
  }
  EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), 8);
}
// `draws` from `first` on: the seven lines of a pointer marker in one colour, the first from the
// middle of a box face to the tip ahead of it.
void expect_pointer(const std::vector<std::vector<LinePoint>>& draws, size_t first, const Vec3& face, const Vec3& tip,
                    uint32_t colour) {
  ASSERT_GE(draws.size(), first + 7);
  ASSERT_EQ(draws[first].size(), 2u);
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR((&draws[first][0].at.x)[a], (&face.x)[a], NEAR);
    EXPECT_NEAR((&draws[first][1].at.x)[a], (&tip.x)[a], NEAR);
  }
  for (size_t i = first; i < first + 7; ++i)
    for (const LinePoint& v : draws[i]) EXPECT_EQ(v.colour, colour);
}
// `draws` from `first` on: one ring's 24 segments.
void expect_ring(const std::vector<std::vector<LinePoint>>& draws, size_t first, const Vec3& centre, float radius,
                 const Vec3& axis, uint32_t colour) {
  ASSERT_GE(draws.size(), first + 24);
  float along = -1.0f;
  for (size_t i = 0; i < 24; ++i) {
    const std::vector<LinePoint>& seg = draws[first + i];
    ASSERT_EQ(seg.size(), 2u);
    EXPECT_NEAR(distance(seg[1].at, draws[first + (i + 1) % 24][0].at), 0.0f, NEAR * radius) << "not closed at " << i;
    for (const LinePoint& p : seg) {
      EXPECT_EQ(p.colour, colour);
      const Vec3 d = p.at - centre;
      EXPECT_NEAR(length(d), radius, NEAR * radius);
      along = std::max(along, dot(d, axis));
    }
  }
  EXPECT_NEAR(along, radius, NEAR * radius) << "the ring does not run through its axis";
}

class ProxyDrawing : public WorldDrawTest {
 protected:
  // Binds a 256-pixel font to slot 0 and prints `text` (planted in the scratch) once, so that the
  // font and vertex format are bound before a pass; the text's address.
  uint32_t bind_label_font(const char* text) {
    const uint32_t font = alloc_resource_slot(TXR_TYPE);
    EXPECT_NE(font, 0u);
    guest_ref<TextureResource>(resource_record(font)).width = 256;
    guest_ref<TextureResource>(resource_record(font)).height = 256;
    text_set_font_slot(0, font);
    const uint32_t line = scratch_ + 300;
    plant_bytes(line, text, std::strlen(text) + 1);
    text_print_aligned(0.0f, 0.0f, 0xFFFFFFFF, line, 0);
    return line;
  }
  // The methods two direct prints of `text` push at `at`'s projected place in `size`: the white
  // copy `dx` right and `dy` below, a grey shadow copy first, one further right and down.
  std::vector<std::pair<uint32_t, uint32_t>> shadowed_label(const Vec3& at, float size, uint32_t text, float dx = 4.0f,
                                                            float dy = 3.0f) {
    GuestStackFrame f;
    const uint32_t where = f.alloc<Vec3>(), sx = f.alloc(4), sy = f.alloc(4);
    guest_write(where, at);
    render_view_project_point(view_, where, sx, sy);
    const float x = static_cast<float>(guest_read<int32_t>(sx)), y = static_cast<float>(guest_read<int32_t>(sy));
    const uint32_t from = d3d_device_record()->put;
    text_set_param(size);
    text_draw_at(x + dx + 1.0f, y + dy + 1.0f, 0xFF373737, text);
    text_draw_at(x + dx, y + dy, 0xFFFFFFFF, text);
    text_set_param(-1.0f);
    return pushed_methods(from, d3d_device_record()->put);
  }
  // The draws of one debug-pass message to the proxy from that sender.
  size_t pass(uint32_t proxy, uint32_t sender) {
    mark();
    send_message(MSG_WORLD_RELAY, sender, proxy, context_, 20);
    return draws();
  }
  // An effect object at `at` over an effect of its own, loaded from a package of that name.
  uint32_t effect_object(const std::string& name, const Vec3& at, uint32_t& fx) {
    LevelStreamWriter w;
    w.header(res_test::P_SIGNATURE);
    world_test::write_effect_record(w, name, 8);
    w.trailer();
    res_test::put_file(res_test::package_path("", name, EFFECT_TAG), w.data());
    fx = find_or_load_resource(EFFECT_TYPE, text(name));
    return fx ? make(EFFECT_CLASS, name, at, static_cast<int32_t>(fx)) : 0;
  }
};

TEST_F(ProxyDrawing, AProxyDrawsItsItemByModeAndTheDirectPassDrawsTheObjectItServes) {
  const uint32_t holder = make(DATA_BLOCK_CLASS, "holder");
  const uint32_t unset = make(PROXY_CLASS, "unset", {1, 0, 0}, 0, 0, 0, holder);
  const uint32_t start = make(PROXY_CLASS, "start", {2, 0, 0}, 0, 0, 0, holder);
  at<ProxyObject>(start).mode = 7;
  // Relayed by its parent: nothing for a proxy without a mode, its markers for a start point.
  EXPECT_EQ(pass(unset, holder), 0u);
  const size_t start_draws = pass(start, holder);
  EXPECT_GT(start_draws, 0u);
  // Item proxies of modes 0, 2, 3, 4 and 5 draw their cones and number; those of modes 3 and 5
  // a pyramid besides.
  const uint32_t item = make(PROXY_CLASS, "item", {4, 0, -2}, 0, 0, 0, holder);
  size_t by_mode[6] = {};
  for (const uint32_t mode : {0u, 2u, 3u, 4u, 5u}) {
    at<ProxyObject>(item).mode = mode;
    by_mode[mode] = pass(item, holder);
  }
  EXPECT_GT(by_mode[0], 0u);
  EXPECT_EQ(by_mode[2], by_mode[0]);
  EXPECT_EQ(by_mode[4], by_mode[0]);
  EXPECT_GT(by_mode[3], by_mode[0]);
  EXPECT_EQ(by_mode[5], by_mode[3]);
  // The object a proxy serves: its parent for modes 2 to 7, none for a mode outside them.
  struct Served {
    int32_t mode;
    uint32_t want;
  };
  for (const Served& c : {Served{2, holder}, Served{7, holder}, Served{8, 0}, Served{-1, 0}}) {
    at<ProxyObject>(item).mode = c.mode;
    EXPECT_EQ(world10_target(item), c.want) << c.mode;
  }
  // A corner proxy of an edit box, sent the pass directly: it has the box draw itself (the box
  // outline and both corners' markers) besides its own cube and cones, far more than it draws
  // when the box relays the pass to it.
  const uint32_t box = make(EDIT_BOX_CLASS, "room", {0, 0, 0});
  const uint32_t corner = at<EditBoxObject>(box).proxy_max;
  const size_t relayed = pass(corner, box);
  EXPECT_GT(relayed, 0u);
  EXPECT_GT(pass(corner, 0), relayed + start_draws);
}

// Where a proxy's and a frame's markers stand: a start-point proxy relayed by its parent draws a
// blue pair of rings of 3 round its position; sent the pass itself it first outlines its frame,
// a red cube of half 0.5 x scale x 2, turned with it. A frame draws a blue pair of rings as wide as
// its cone length round its frame position.
TEST_F(ProxyDrawing, ProxyAndFrameMarkersStandWhereTheyAre) {
  guest_write<float>(context_ + 16, 1.5f);
  const uint32_t holder = make(DATA_BLOCK_CLASS, "holder");
  const Vec3 spot{-6, 4, 13};
  const uint32_t start = make(PROXY_CLASS, "start", spot, 0, 0, 0, holder);
  at<ProxyObject>(start).mode = 7;
  mark();
  send_message(MSG_WORLD_RELAY, holder, start, context_, 20);
  auto d = lines();
  ASSERT_EQ(d.size(), 48u);
  expect_ring(d, 0, spot, 3.0f, {0, 1, 0}, 0xFF0000FFu);
  expect_ring(d, 24, spot, 3.0f, {1, 0, 0}, 0xFF0000FFu);
  mark();
  send_message(MSG_WORLD_RELAY, 0, start, context_, 20);
  d = lines();
  ASSERT_FALSE(d.empty());
  expect_box(d[0], spot - Vec3{1.5f, 1.5f, 1.5f}, spot + Vec3{1.5f, 1.5f, 1.5f}, 0xFFFF0000u);
  // Proxies of modes 4 and 5, sent the pass themselves, draw a pair of rings of 5 after their
  // frame: red for mode 4, bright green for mode 5.
  for (const auto& [mode, colour] : {std::pair{4, 0xFFFF0000u}, std::pair{5, 0xFF00FF00u}}) {
    SCOPED_TRACE(mode);
    at<ProxyObject>(start).mode = mode;
    mark();
    send_message(MSG_WORLD_RELAY, 0, start, context_, 20);
    d = lines();
    ASSERT_GE(d.size(), 49u);
    expect_box(d[0], spot - Vec3{1.5f, 1.5f, 1.5f}, spot + Vec3{1.5f, 1.5f, 1.5f}, 0xFFFF0000u);
    expect_ring(d, 1, spot, 5.0f, {0, 1, 0}, colour);
    expect_ring(d, 25, spot, 5.0f, {1, 0, 0}, colour);
  }

  const uint32_t mark_h = make(FRAME_CLASS, "mark", {3, 4, 5}, 1);
  FrameObject& f = at<FrameObject>(mark_h);
  const Vec3 at_frame{7, -2, 9};
  f.frame_position[0] = at_frame.x;
  f.frame_position[1] = at_frame.y;
  f.frame_position[2] = at_frame.z;
  f.cone_length = 25;
  mark();
  send_message(MSG_WORLD_RELAY, holder, mark_h, context_, 20);
  d = lines();
  ASSERT_GE(d.size(), 48u);
  const size_t first = d.size() - 48;  // after what its children draw
  expect_ring(d, first, at_frame, 25.0f, {0, 1, 0}, 0xFF0000FFu);
  expect_ring(d, first + 24, at_frame, 25.0f, {1, 0, 0}, 0xFF0000FFu);
}

// A sky of mode 0 draws its layers round a reference point: the eye, or with a height set the eye
// pulled towards the axis by the square of its horizontal distance over the height.
TEST_F(ProxyDrawing, ASkyIsDrawnRoundTheEyePulledInByItsHeight) {
  register_msh_type();
  register_type_16();
  const uint32_t mesh = alloc_resource_slot(MSH_TYPE), layer = alloc_resource_slot(LIT_MESH_TYPE);
  ASSERT_NE(resource_record(mesh), 0u);
  ASSERT_NE(resource_record(layer), 0u);
  LitMesh& m = guest_ref<LitMesh>(resource_record(layer));
  m.mesh = mesh;  // the slot's reference
  m.material_count = 0;
  m.vertex_stream = 0;
  m.sphere_radius = 1e6f;
  const uint32_t dome = alloc_resource_slot(SKY_TYPE);
  ASSERT_NE(resource_record(dome), 0u);
  set_resource_name(dome, text("dome"));
  guest_write<uint32_t>(scratch_, layer);
  sky_set_layers(dome, 1, scratch_);
  release_resource(layer);
  const uint32_t h = make(SKY_CLASS, "dome", {}, 0);
  ASSERT_EQ(at<SkyLayerObject>(h).sky_instance, dome);
  release_resource(dome);
  render_view_at(view_).eye = {30, 7, -40};
  struct Case {
    float height;
    Vec3 want;
  };
  // Distance 50 along (0.6, 0, -0.8): pulled in by 2500 / height. The sky is drawn in the first
  // pass or in the second alike.
  for (const Case& c : {Case{-1.0f, {30, 7, -40}}, {200.0f, {22.5f, 7, -30}}, {-500.0f, {33, 7, -44}}}) {
    SCOPED_TRACE(c.height);
    at<SkyLayerObject>(h).first_pass = c.height == 200.0f ? 0 : 1;
    at<SkyLayerObject>(h).sky_height = c.height;
    d3d_device_record()->transforms[6][12] = 999.0f;
    // A word of the caller's on the guest stack, just above the draw's own: left alone.
    GuestStackFrame caller;
    const uint32_t kept = caller.alloc(4);
    ASSERT_NE(kept, 0u);
    guest_write<float>(kept, 4.25f);
    world13_draw(view_, 0);
    EXPECT_EQ(guest_read<float>(kept), 4.25f);
    const float(&world)[16] = d3d_device_record()->transforms[6];
    EXPECT_NEAR(world[12], c.want.x, 1e-4f);
    EXPECT_NEAR(world[13], c.want.y, 1e-4f);
    EXPECT_NEAR(world[14], c.want.z, 1e-4f);
  }
}

// A node anchor bound to a node of a model draws that node's box from the model's definition, green,
// in its own frame; unbound (no node, or no model) it draws nothing of its own.
TEST_F(ProxyDrawing, ANodeAnchorDrawsTheBoxOfItsNode) {
  register_vmo_type();
  register_model_type();
  const uint32_t definition = alloc_resource_slot(VMO_TYPE);
  ASSERT_NE(definition, 0u);
  set_resource_name(definition, text("puppet"));
  ModelDefinition& d = guest_ref<ModelDefinition>(resource_record(definition));
  d.node_count = 2;
  d.node_list[0].node_bounds = Box{{-9, -9, -9}, {9, 9, 9}};
  d.node_list[1].node_bounds = Box{{-1, -2, -3}, {4, 5, 6}};
  const uint32_t model = model_instance_create(text("puppet"));
  ASSERT_NE(model, 0u);
  const Vec3 spot{20, -3, 8};
  const uint32_t holder = make(DATA_BLOCK_CLASS, "holder");
  const uint32_t a = make(NODE_ANCHOR_CLASS, "hand", spot, 0, 0, 0, holder);
  ASSERT_NE(body(a), 0u);
  EXPECT_EQ(pass(a, holder), 0u) << "unbound";
  at<NodeAnchorObject>(a).model = add_ref_resource(model);
  at<NodeAnchorObject>(a).node = 1;
  mark();
  send_message(MSG_WORLD_RELAY, holder, a, context_, 20);
  const auto drawn = lines();
  ASSERT_EQ(drawn.size(), 1u);
  expect_box(drawn[0], spot + Vec3{-1, -2, -3}, spot + Vec3{4, 5, 6}, 0xFF00B400u);
  // A relay without a draw context draws nothing, whatever guest 0 holds.
  const uint32_t low = guest_read<uint32_t>(0);
  guest_write<uint32_t>(0, view_);
  mark();
  send_message(MSG_WORLD_RELAY, holder, a, 0, 20);
  EXPECT_EQ(draws(), 0u) << "no context";
  guest_write<uint32_t>(0, low);
  at<NodeAnchorObject>(a).node = -1;
  EXPECT_EQ(pass(a, holder), 0u) << "no node";
  at<NodeAnchorObject>(a).node = 1;
  release_resource(at<NodeAnchorObject>(a).model);
  at<NodeAnchorObject>(a).model = 0;
  EXPECT_EQ(pass(a, holder), 0u) << "no model";
  release_resource(model);
}

// A proxy of a point list that marks its points (mode 2). Reached through the tree it warns with a
// green pair of rings of 5 at its position while no marker stands for its point, then draws its
// blue pair of 3. Sent the pass itself it draws a red pair of rings of 5 round each marker its
// point's marker links to, in link order: the links past a marker record's ten places are not read,
// and a link that names no marker is skipped.
TEST_F(ProxyDrawing, APointListProxyWarnsOfAMissingMarkerAndShowsTheLinksOfItsOwn) {
  constexpr uint32_t GREEN_LINES = 0xFF00FF00u;  // the warning's green (alpha 0), drawn opaque
  const uint32_t list = make(POINT_LIST_CLASS, "route");
  ASSERT_NE(body(list), 0u);
  at<PointListObject>(list).flags |= 1;
  const Vec3 spot{5, -2, 11};
  const uint32_t p = make(PROXY_CLASS, "point", spot, 0, 0, 0, list);
  at<ProxyObject>(p).mode = 2;
  at<ProxyObject>(p).item_index = 3;
  guest_write<int32_t>(MARKER_COUNT_ADDR, 0);
  mark();
  send_message(MSG_WORLD_RELAY, list, p, context_, 20);
  auto d = lines();
  ASSERT_GE(d.size(), 96u);
  expect_ring(d, 0, spot, 5.0f, {0, 1, 0}, GREEN_LINES);
  expect_ring(d, 24, spot, 5.0f, {1, 0, 0}, GREEN_LINES);
  expect_ring(d, 48, spot, 3.0f, {0, 1, 0}, 0xFF0000FFu);
  const size_t warned = d.size();

  // 20 markers; the one of the proxy's point (item 3 of the list) says it has 12 links, more
  // than its ten places hold, and one of its links lies past the table's end.
  constexpr int32_t MARKERS = 20;
  const int32_t links[10] = {4, 9, 1, 60, 15, 2, 19, 7, 11, 5};
  for (int32_t n = 0; n < MARKERS; ++n) {
    MarkerRecord r{};
    r.owner = n == 6 ? list : 0;
    r.point = n == 6 ? 3 : n;
    r.position = Vec3{float(n) * 2 - 7, float(n % 3) + 1, 3.0f - float(n)};
    if (n == 6) {
      std::copy(std::begin(links), std::end(links), r.links);
      r.link_count = 12;
    }
    guest_write(marker_address(n), r);
  }
  guest_write<int32_t>(MARKER_COUNT_ADDR, MARKERS);
  mark();
  send_message(MSG_WORLD_RELAY, list, p, context_, 20);
  d = lines();
  ASSERT_EQ(d.size(), warned - 48) << "no warning once its marker stands";
  expect_ring(d, 0, spot, 3.0f, {0, 1, 0}, 0xFF0000FFu);

  mark();
  send_message(MSG_WORLD_RELAY, 0, p, context_, 20);
  d = lines();
  ASSERT_GE(d.size(), 9u * 48u);
  size_t at_ring = d.size() - 9 * 48;
  for (const int32_t link : links) {
    if (link >= MARKERS) continue;
    SCOPED_TRACE(link);
    const Vec3 centre = guest_read<MarkerRecord>(marker_address(link)).position;
    expect_ring(d, at_ring, centre, 5.0f, {0, 1, 0}, 0xFFFF0000u);
    expect_ring(d, at_ring + 24, centre, 5.0f, {1, 0, 0}, 0xFFFF0000u);
    at_ring += 48;
  }
  guest_write<int32_t>(MARKER_COUNT_ADDR, 0);
}

// A box proxy of a wander volume (mode 6), relayed by the volume, outlines its box in bright green
// and, unless its direction lies inside the near-zero band on every axis, a ray from the box's
// centre along it, as long as half the box's diagonal, bright green to blue. An unused box (flags
// 0) or one past the volume's sixteen draws nothing.
TEST_F(ProxyDrawing, AWanderVolumeBoxProxyOutlinesItsBoxAndRaysItsDirection) {
  const uint32_t volume = make(WANDER_CLASS, "crowd", {40, 0, 40});
  ASSERT_NE(body(volume), 0u);
  const uint32_t p = make(PROXY_CLASS, "box", {-3, 8, 5}, 0, 0, 0, volume);
  ASSERT_NE(body(p), 0u);
  at<ProxyObject>(p).mode = 6;
  at<ProxyObject>(p).item_index = 5;
  const Vec3 lo{-4, 1, 2}, hi{6, 3, 10}, centre{1, 2, 6};
  const float half_diagonal = 0.5f * std::sqrt(10.0f * 10.0f + 2.0f * 2.0f + 8.0f * 8.0f);
  WanderBox& b = at<WanderVolumeBody>(volume).boxes[5];
  std::memcpy(b.min, &lo, 12);
  std::memcpy(b.max, &hi, 12);
  b.flags = 2;
  const float tiny = 0.00005f, edge = NEAR_ZERO_HI();
  const struct {
    Vec3 direction;
    bool ray;
  } cases[] = {{{0.6f, 0, -0.8f}, true}, {{0, 0, 0}, false}, {{tiny, -tiny, tiny}, false}, {{edge, 0, 0}, true},
               {{0, -edge, 0}, true},    {{0, 0, 1}, true},  {{-0.8f, 0.6f, 0}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.direction.x << " " << c.direction.y << " " << c.direction.z);
    std::memcpy(b.direction, &c.direction, 12);
    mark();
    send_message(MSG_WORLD_RELAY, volume, p, context_, 20);
    const auto d = lines();
    ASSERT_EQ(d.size(), c.ray ? 2u : 1u);
    expect_box(d[0], lo, hi, 0xFF00FF00u);
    if (!c.ray) continue;
    ASSERT_EQ(d[1].size(), 2u);
    const Vec3 end = centre + c.direction * half_diagonal;
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR((&d[1][0].at.x)[a], (&centre.x)[a], NEAR) << a;
      EXPECT_NEAR((&d[1][1].at.x)[a], (&end.x)[a], NEAR) << a;
    }
    EXPECT_EQ(d[1][0].colour, 0xFF00FF00u);
    EXPECT_EQ(d[1][1].colour, 0xFF0000FFu);
  }
  b.flags = 0;
  EXPECT_EQ(pass(p, volume), 0u) << "an unused box";
  b.flags = 2;
  at<ProxyObject>(p).item_index = WANDER_BOXES;
  EXPECT_EQ(pass(p, volume), 0u) << "past the last box";
}

// A handle proxy of a key path's key (mode 1, under the key's own proxy), relayed by it, draws in
// the path instance's frame a line in the entry colour from the key to the handle it stands for
// (part 0 the incoming one, part 1 the outgoing one) and a cube of half 1.5 round that handle. A
// key past the definition's last draws nothing. The key's own proxy, moved, moves the key.
TEST_F(ProxyDrawing, AKeyHandleProxyDrawsTheLineFromItsKeyToItsHandle) {
  const Vec3 placed{10, -5, 3};
  const level::Resource definition = [](LevelStreamWriter& w) {
    std::vector<SplPointData> points(3);
    for (int i = 0; i < 3; ++i) {
      SplPointData& p = points[static_cast<size_t>(i)];
      const float x = 4.0f * static_cast<float>(i) - 3;
      p.position[0] = x, p.position[1] = 1, p.position[2] = -2;
      p.control_in[0] = x - 1, p.control_in[1] = 3, p.control_in[2] = -6;
      p.control_out[0] = x + 2, p.control_out[1] = -1, p.control_out[2] = 5;
    }
    const float box[6] = {-3, 1, -2, 5, 1, -2};
    const size_t r = w.begin_record(SPL_TYPE, "keys", 1);
    write_spl_body(w, 3, 2, 0, 0, box, points);
    w.end_record(r);
  };
  const level::Resource track = [placed, definition](LevelStreamWriter& w) {
    level::PathInstanceData d;
    d.position[0] = placed.x, d.position[1] = placed.y, d.position[2] = placed.z;
    d.definition = definition;
    level::write_path_instance(w, "track", 1, d);
  };
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  const uint32_t path =
      load_object(level::key_path({.name = "marked"}, {.range_max = 10, .instance = track, .definition = definition}));
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
  ASSERT_NE(body(path), 0u);
  std::vector<uint32_t> keys;
  for (uint32_t c = head(path).first_child; c; c = head(c).next_sibling) keys.push_back(c);
  ASSERT_EQ(keys.size(), 3u);
  const uint32_t key = keys[1];
  uint32_t handles[2] = {};
  for (uint32_t c = head(key).first_child; c; c = head(c).next_sibling)
    if (at<ProxyObject>(c).item_part < 2) handles[at<ProxyObject>(c).item_part] = c;
  const Vec3 key_at = placed + Vec3{1, 1, -2};
  const Vec3 handle_at[2] = {placed + Vec3{0, 3, -6}, placed + Vec3{3, -1, 5}};
  for (uint32_t part = 0; part < 2; ++part) {
    SCOPED_TRACE(part);
    const uint32_t h = handles[part];
    ASSERT_NE(body(h), 0u);
    ASSERT_EQ(at<ProxyObject>(h).mode, 1);
    ASSERT_EQ(at<ProxyObject>(h).item_index, 1u);
    mark();
    send_message(MSG_WORLD_RELAY, key, h, context_, 20);
    const auto d = lines();
    ASSERT_EQ(d.size(), 2u);
    ASSERT_EQ(d[0].size(), 2u);
    for (int a = 0; a < 3; ++a) {
      EXPECT_NEAR((&d[0][0].at.x)[a], (&key_at.x)[a], NEAR) << a;
      EXPECT_NEAR((&d[0][1].at.x)[a], (&handle_at[part].x)[a], NEAR) << a;
    }
    EXPECT_EQ(d[0][0].colour, 0xFFC864C8u);
    expect_box(d[1], handle_at[part] - Vec3{1.5f, 1.5f, 1.5f}, handle_at[part] + Vec3{1.5f, 1.5f, 1.5f}, 0xFFC864C8u);
  }
  for (const uint32_t past : {3u, 7u}) {
    at<ProxyObject>(handles[0]).item_index = past;
    EXPECT_EQ(pass(handles[0], key), 0u) << past;
  }
  // Moved in editing, the first key's own proxy (mode 0) moves that key in the path's frame, its
  // handles keeping their offsets from it.
  ASSERT_EQ(at<ProxyObject>(keys[0]).mode, 0);
  ASSERT_EQ(at<ProxyObject>(keys[0]).item_index, 0u);
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
  group11_move_to_position(keys[0], vec(placed.x + 2, placed.y + 7, placed.z - 1));
  guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
  const PathPoint first =
      guest_read<PathPoint>(guest_ref<PathDef>(resource_record(at<KeyPathObject>(path).definition)).points);
  const float want[2][3] = {{2, 7, -1}, {1, 9, -5}};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(first.position[a], want[0][a], NEAR) << a;
    EXPECT_NEAR(first.control_in[a], want[1][a], NEAR) << a;
  }
}

// Each debug pass of a wander volume that is on advances the shared sweep counter by one; a pass
// of one that is off leaves it.
TEST_F(ProxyDrawing, AWanderVolumeCountsItsDebugPassesWhileOn) {
  const uint32_t h = make(WANDER_CLASS, "crowd", {3, 0, -4});
  ASSERT_NE(body(h), 0u);
  ASSERT_NE(world_class_data(), 0u);
  const uint32_t counter = world_class_data() + static_cast<uint32_t>(offsetof(WorldClassData, wander.draw_counter));
  guest_write<uint32_t>(counter, 41);
  send_msg_11002(h, 2);
  pass(h, 0);
  EXPECT_EQ(guest_read<uint32_t>(counter), 41u);
  send_msg_11002(h, 1);
  pass(h, 0);
  pass(h, 0);
  EXPECT_EQ(guest_read<uint32_t>(counter), 43u);
}

// A camera point's debug pass: a green box of half 1 round its position, turned with it, and a
// green pointer of seven lines ahead of the box's +z face; at the root of the pass its frame, a red
// cube of half 0.5 x scale x 3, last. Nothing without a draw context.
TEST_F(ProxyDrawing, ACameraPointDrawsItsBoxAndPointerWhereItIs) {
  guest_write<float>(context_ + 16, 2.0f);
  const Vec3 spot{12, -5, 3};
  const uint32_t p = make(CAMERA_POINT_CLASS, "gate", spot);
  for (const uint32_t sender : {make(DATA_BLOCK_CLASS, "holder"), 0u}) {
    SCOPED_TRACE(sender);
    mark();
    send_message(MSG_WORLD_RELAY, sender, p, context_, 20);
    const auto d = lines();
    ASSERT_EQ(d.size(), sender ? 8u : 9u);
    expect_box(d[0], spot - Vec3{1, 1, 1}, spot + Vec3{1, 1, 1}, 0xFF00B400u);
    expect_pointer(d, 1, spot + Vec3{0, 0, 1}, spot + Vec3{0, 0, 3}, 0xFF00B400u);
    if (!sender) expect_box(d[8], spot - Vec3{3, 3, 3}, spot + Vec3{3, 3, 3}, 0xFFFF0000u);
  }
  mark();
  send_message(MSG_WORLD_RELAY, 0, p, 0, 20);
  EXPECT_EQ(draws(), 0u);
}

// A text slot's alignment bits centre its line as an aligned print does: bit 0 across by the
// line's width, bit 1 down by the text size.
TEST_F(ProxyDrawing, ATextSlotIsCentredByItsAlignmentBits) {
  const uint32_t slot = text_slot(7);
  ASSERT_NE(slot, 0u);
  const uint32_t line = scratch_ + 300;
  plant_bytes(line, "Kiln 42", 8);
  const uint32_t font = alloc_resource_slot(TXR_TYPE);
  ASSERT_NE(font, 0u);
  guest_ref<TextureResource>(resource_record(font)).width = 256;
  guest_ref<TextureResource>(resource_record(font)).height = 256;
  text_set_font_slot(0, font);
  text_print_aligned(0.0f, 0.0f, 0xFFFFFFFF, line, 0);  // binds the font and the vertex format once
  std::vector<std::pair<uint32_t, uint32_t>> drawn[4];
  for (uint32_t align = 0; align < 4; ++align) {
    SCOPED_TRACE(align);
    TextSlot& s = guest_ref<TextSlot>(slot);
    plant_bytes(slot + offsetof(TextSlot, text), "Kiln 42", 8);
    s.view_word = -1;
    s.colour = 0xFF20C040;
    s.x = 140.0f;
    s.y = 60.0f;
    s.size = 24.0f;
    s.align = static_cast<uint8_t>(align);
    uint32_t from = d3d_device_record()->put;
    world13_clear_text_slots(view_);
    drawn[align] = pushed_methods(from, d3d_device_record()->put);
    from = d3d_device_record()->put;
    text_set_param(24.0f);
    text_print_aligned(140.0f, 60.0f, 0xFF20C040, line, align);
    text_set_param(-1.0f);
    EXPECT_EQ(drawn[align], pushed_methods(from, d3d_device_record()->put));
  }
  ASSERT_FALSE(drawn[0].empty());
  EXPECT_NE(drawn[0], drawn[1]);
  EXPECT_NE(drawn[0], drawn[2]);
  EXPECT_NE(drawn[1], drawn[2]);
}

// A unit spawner draws one line from each of its spawn points to the next; fewer than two points
// draw none.
TEST_F(ProxyDrawing, AUnitSpawnerDrawsALineBetweenConsecutivePoints) {
  const uint32_t h = make(UNIT_SPAWNER_CLASS, "gate");
  UnitSpawner& s = at<UnitSpawner>(h);
  ASSERT_EQ(s.point_capacity, 3);
  for (uint32_t i = 0; i < 3; ++i)
    guest_write(s.points + i * sizeof(SpawnPoint), SpawnPoint{{float(i) + 3, -1, float(2 * i) - 4}, level::IDENTITY});
  size_t by_count[4] = {};
  for (int32_t n = 0; n <= 3; ++n) {
    at<UnitSpawner>(h).point_count = n;
    by_count[n] = pass(h, 0);
  }
  EXPECT_EQ(by_count[0], 0u);
  EXPECT_EQ(by_count[1], 0u);
  EXPECT_GT(by_count[2], 0u);
  EXPECT_EQ(by_count[3], 2 * by_count[2]);
  // Each line runs from a point to the next, in the spawner's line colour.
  mark();
  send_message(MSG_WORLD_RELAY, 0, h, context_, 20);
  const auto d = lines();
  ASSERT_EQ(d.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(d[i].size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      const float n = float(i + k);
      EXPECT_NEAR(d[i][k].at.x, n + 3, NEAR);
      EXPECT_NEAR(d[i][k].at.y, -1.0f, NEAR);
      EXPECT_NEAR(d[i][k].at.z, 2 * n - 4, NEAR);
      EXPECT_EQ(d[i][k].colour, 0xFF000000u | SPAWN_LINE_COLOUR);
    }
  }
  // Without a draw context nothing is drawn.
  mark();
  send_message(MSG_WORLD_RELAY, 0, h, 0, 20);
  EXPECT_EQ(draws(), 0u);
}

// ---------------------------------------------------------------- the wander volume's debug pass
// A wander volume with a target draws two rings of its radius round the target entity, one about
// the up axis (across z) and one about z, in the target colour.
TEST_F(ProxyDrawing, AWanderVolumeRingsItsTarget) {
  constexpr uint32_t WALKER = 44;
  camera_test::add_class(ENTITY_GROUP, WALKER, sizeof(EntityBase), owned_entity_handler_routine_word());
  const Vec3 spot{5, 2, -7};
  const uint32_t keeper = make(ENTITY_OWNER_CLASS, "keeper", spot, static_cast<int32_t>(ENTITY_GROUP << 16 | WALKER));
  const uint32_t walker = at<EntityOwnerObject>(keeper).owned;
  ASSERT_NE(body(walker), 0u);
  const uint32_t h = make(WANDER_CLASS, "crowd");
  ASSERT_NE(body(h), 0u);
  at<WanderVolumeBody>(h).target = walker;
  at<WanderVolumeBody>(h).radius = 12.0f;
  mark();
  send_message(MSG_WORLD_RELAY, 0, h, context_, 20);
  const auto d = lines();
  ASSERT_EQ(d.size(), 48u);
  expect_ring(d, 0, spot, 12.0f, {0, 1, 0}, WANDER_TARGET_COLOUR);
  expect_ring(d, 24, spot, 12.0f, {0, 0, 1}, WANDER_TARGET_COLOUR);
  // The ring about up stands across z: every point of it at the target's z.
  for (size_t i = 0; i < 24; ++i) EXPECT_NEAR(d[i][0].at.z, spot.z, NEAR * 12) << i;
}

// Without a target a wander volume sweeps round the first owner of a player's controller object:
// two rings of its radius round that owner, the first about an axis that swings with the shared
// pass counter (s = counter mod 200 hundredths less 1, the axis (1 - |s|, s, 0) made unit), the
// second about x, both in the sweep colour. An owner of anything else is passed over.
TEST_F(ProxyDrawing, AWanderVolumeWithoutATargetSweepsRoundThePlayersOwner) {
  const uint32_t crate = make(ENTITY_OWNER_CLASS, "crate", {30, -8, 25});
  const Vec3 spot{-6, 4, 9};
  const uint32_t keeper = make(ENTITY_OWNER_CLASS, "keeper", spot);
  // Handles of the other owned objects' groups: only the group bits are read.
  at<EntityOwnerObject>(crate).owned = ENTITY_GROUP << 18 | 3;
  at<EntityOwnerObject>(keeper).owned = PLAYER_GROUP << 18 | 2;
  const uint32_t h = make(WANDER_CLASS, "crowd", {40, 0, 40});
  ASSERT_NE(body(h), 0u);
  at<WanderVolumeBody>(h).radius = 7.0f;
  send_msg_11002(h, 2);  // off: the counter stays where it is set
  const uint32_t counter = world_class_data() + static_cast<uint32_t>(offsetof(WorldClassData, wander.draw_counter));
  const struct {
    uint32_t count;
    Vec3 axis;
  } cases[] = {{230, {0.3f, -0.7f, 0}}, {150, {0.5f, 0.5f, 0}}, {385, {0.15f, 0.85f, 0}}, {100, {1, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    guest_write<uint32_t>(counter, c.count);
    mark();
    send_message(MSG_WORLD_RELAY, 0, h, context_, 20);
    const auto d = lines();
    ASSERT_EQ(d.size(), 48u);
    expect_ring(d, 0, spot, 7.0f, c.axis * (1.0f / length(c.axis)), WANDER_SWEEP_COLOUR);
    expect_ring(d, 24, spot, 7.0f, {1, 0, 0}, WANDER_SWEEP_COLOUR);
  }
  // With no player's owner there is nothing to sweep round.
  at<EntityOwnerObject>(keeper).owned = 0;
  at<EntityOwnerObject>(crate).owned = 0;
  EXPECT_EQ(pass(h, 0), 0u);
}

// ---------------------------------------------------------------- the entity owner's debug pass
// What an owner draws follows what it owns: without an object its marker figure of four boxes (and
// its frame, one more box, at the root of the pass); round an entity of a large class a box with
// its lines and the name; for another entity the three ranges of its unit record as pairs of cones,
// and nothing for one without a unit record.
TEST_F(ProxyDrawing, AnEntityOwnerDrawsTheFigureOfWhatItOwns) {
  constexpr uint32_t LARGE = 34, OTHER = 44;
  for (const uint32_t cls : {LARGE, OTHER})
    camera_test::add_class(ENTITY_GROUP, cls, sizeof(EntityBase), owned_entity_handler_routine_word());
  actor_info_table_reset();
  const uint32_t holder = make(DATA_BLOCK_CLASS, "holder");
  // One box and one cone, drawn as the owner draws them.
  mark();
  guest_write(scratch_, Box{{-1, -1, -1}, {1, 1, 1}});
  draw_box_3d(view_, scratch_, 0xFFFFFFFF, body(holder) + offsetof(WorldObjectHead, orientation),
              body(holder) + offsetof(WorldObjectHead, position));
  const size_t one_box = draws();
  mark();
  guest_write(scratch_, Vec3{0, 1, 0});
  group11_draw_ring_marker(holder, context_, body(holder) + offsetof(WorldObjectHead, position), 50.0f, 0xFFFFFFFF,
                           scratch_);
  const size_t one_cone = draws();
  ASSERT_GT(one_box, 0u);
  ASSERT_GT(one_cone, 0u);

  const uint32_t empty = make(ENTITY_OWNER_CLASS, "empty", {1, 0, 1}, 0, 0, 0, holder);
  EXPECT_EQ(pass(empty, holder), 4 * one_box);
  EXPECT_EQ(pass(empty, 0), 5 * one_box);

  const uint32_t large = make(ENTITY_OWNER_CLASS, "large", {5, 0, 5}, static_cast<int32_t>(ENTITY_GROUP << 16 | LARGE),
                              0, 0, holder);
  ASSERT_NE(at<EntityOwnerObject>(large).owned, 0u);
  EXPECT_GT(pass(large, holder), one_box);

  const uint32_t unit = make(ENTITY_OWNER_CLASS, "unit", {9, 0, 9}, static_cast<int32_t>(ENTITY_GROUP << 16 | OTHER),
                             0, 0, holder);
  const uint32_t entity = at<EntityOwnerObject>(unit).owned;
  ASSERT_NE(entity, 0u);
  at<EntityBase>(entity).actor_info_index = -1;
  EXPECT_EQ(pass(unit, holder), 0u) << "no unit record yet";
  owner_bind_unit(entity);
  ASSERT_GE(at<EntityBase>(entity).actor_info_index, 0);
  EXPECT_EQ(pass(unit, holder), 6 * one_cone);
  // An owned handle that no longer resolves has no unit record to draw.
  destroy_object(entity);
  ASSERT_EQ(body(entity), 0u);
  ASSERT_EQ(at<EntityOwnerObject>(unit).owned, entity);
  EXPECT_EQ(pass(unit, holder), 0u);
}

// Where and in what colour an owner's figures stand, off the origin and at a context scale of 1.5:
// the four marker boxes in their colours round its position (its frame, at the root of the pass,
// a red cube of half 0.5 x scale x 2 drawn first); round a large entity its class's green box and
// a dark blue pointer of seven lines ahead of the box's +z face; round a unit its record's radius
// (blue), margin (bright green) and range (red), each across up and across the side.
TEST_F(ProxyDrawing, AnEntityOwnersFiguresStandWhereItIs) {
  // The large classes, each with its own box.
  const struct {
    uint32_t cls;
    Vec3 lo, hi;
  } large_classes[] = {{34, {-80, 0, -80}, {80, 50, 80}},
                       {49, {-15, 0, -10}, {15, 10, 25}},
                       {50, {-20, 0, -50}, {20, 35, 50}},
                       {51, {-65, 0, -120}, {65, 325, 95}}};
  constexpr uint32_t OTHER = 44;
  for (const auto& c : large_classes)
    camera_test::add_class(ENTITY_GROUP, c.cls, sizeof(EntityBase), owned_entity_handler_routine_word());
  camera_test::add_class(ENTITY_GROUP, OTHER, sizeof(EntityBase), owned_entity_handler_routine_word());
  actor_info_table_reset();
  guest_write<float>(context_ + 16, 1.5f);
  const uint32_t holder = make(DATA_BLOCK_CLASS, "holder");
  const Vec3 spot{4, -3, 7};
  const uint32_t empty = make(ENTITY_OWNER_CLASS, "empty", spot, 0, 0, 0, holder);
  const struct {
    Vec3 lo, hi;
    uint32_t colour;
  } marker[] = {{{-3, 0, -3}, {3, 6, 3}, 0xFFFF8040},
                {{-1.5f, 6, -1.5f}, {1.5f, 9, 1.5f}, 0xFFFF8080},
                {{-1, 2, 3}, {1, 4, 5}, 0xFFFF0000},
                {{-0.5f, 9, -0.5f}, {0.5f, 12, 0.5f}, 0xFF00FF40}};
  for (const uint32_t sender : {holder, 0u}) {
    SCOPED_TRACE(sender);
    mark();
    send_message(MSG_WORLD_RELAY, sender, empty, context_, 20);
    const auto d = lines();
    const size_t first = sender ? 0 : 1;
    ASSERT_EQ(d.size(), first + 4);
    if (!sender) expect_box(d[0], spot - Vec3{1.5f, 1.5f, 1.5f}, spot + Vec3{1.5f, 1.5f, 1.5f}, 0xFFFF0000u);
    for (size_t i = 0; i < 4; ++i) expect_box(d[first + i], spot + marker[i].lo, spot + marker[i].hi, marker[i].colour);
  }

  const Vec3 large_at{-20, 5, 11};
  for (const auto& c : large_classes) {
    SCOPED_TRACE(c.cls);
    const uint32_t large =
        make(ENTITY_OWNER_CLASS, "large", large_at, static_cast<int32_t>(ENTITY_GROUP << 16 | c.cls), 0, 0, holder);
    mark();
    send_message(MSG_WORLD_RELAY, holder, large, context_, 20);
    const auto d = lines();
    ASSERT_GE(d.size(), 8u);
    expect_box(d[0], large_at + c.lo, large_at + c.hi, 0xFF00B400u);
    // The pointer's first line runs from the middle of the +z face to a point as far again ahead.
    const float mid = (c.lo.y + c.hi.y) / 2, depth = c.hi.z - c.lo.z;
    expect_pointer(d, 1, large_at + Vec3{0, mid, c.hi.z}, large_at + Vec3{0, mid, c.hi.z + depth}, 0xFF0000B4u);
  }

  const Vec3 unit_at{9, 2, -6};
  const uint32_t unit =
      make(ENTITY_OWNER_CLASS, "unit", unit_at, static_cast<int32_t>(ENTITY_GROUP << 16 | OTHER), 0, 0, holder);
  const uint32_t entity = at<EntityOwnerObject>(unit).owned;
  ASSERT_NE(entity, 0u);
  owner_bind_unit(entity);
  const uint32_t record = actor_info_record(entity, body(entity));
  ASSERT_NE(record, 0u);
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(record);
  r.radius = 14;
  r.margin_bound = 33.0f;
  r.range = 52;
  mark();
  send_message(MSG_WORLD_RELAY, holder, unit, context_, 20);
  const auto d = lines();
  ASSERT_EQ(d.size(), 6u * 24);
  const struct {
    float range;
    uint32_t colour;
  } rings[] = {{14, 0xFF0000FF}, {33, 0xFF00FF00}, {52, 0xFFFF0000}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    expect_ring(d, 48 * i, unit_at, rings[i].range, {0, 1, 0}, rings[i].colour);
    expect_ring(d, 48 * i + 24, unit_at, rings[i].range, {1, 0, 0}, rings[i].colour);
  }
}

// An effect object's figure, round its position: the effect's draw box in red and its emission
// box (the effect's extent, from half of it below to half above) in green.
TEST_F(ProxyDrawing, AnEffectObjectDrawsItsDrawAndEmissionBoxesWhereItIs) {
  const Vec3 spot{-7, 3, 12};
  uint32_t fx = 0;
  const uint32_t h = effect_object("sparks", spot, fx);
  ASSERT_NE(body(h), 0u);
  guest_ref<EffectInstance>(effect_of(fx)).emit_box_extent = {4, 6, 10};
  guest_ref<SceneInstance>(scene_instance_resolve(fx)).draw_box = Box{{-1, -2, -3}, {5, 7, 2}};
  mark();
  send_message(MSG_WORLD_RELAY, 0, h, context_, 20);
  const auto d = lines();
  ASSERT_GE(d.size(), 2u);
  expect_box(d[0], spot + Vec3{-1, -2, -3}, spot + Vec3{5, 7, 2}, 0xFFFF0000u);
  expect_box(d[1], spot - Vec3{2, 3, 5}, spot + Vec3{2, 3, 5}, 0xFF00B400u);
}

// Whichever stack block of an effect object's debug pass finds no room, the pass writes nothing at
// guest 0; with nothing refused it draws both its boxes.
TEST_F(ProxyDrawing, AnEffectObjectsPassWithAStackBlockRefusedWritesNothingAtGuestZero) {
  uint32_t fx = 0;
  const uint32_t h = effect_object("sparks", {4, -2, 9}, fx);
  ASSERT_NE(body(h), 0u);
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    fill_low_guest_page();
    mark();
    send_message(MSG_WORLD_RELAY, 0, h, context_, 20);
    EXPECT_TRUE(low_guest_page_kept()) << "refused " << nth;
    if (nth == 0) {
      EXPECT_GE(lines().size(), 2u);
    }
  });
}

// A debug pass without a draw context draws nothing, whatever lies at guest 0 (here a draw
// context's first word, the render view): a class that read its view from the missing context
// would draw into it.
// Whichever guest allocation of an edit box's debug pass finds no room, the pass writes nothing at
// guest 0.
TEST_F(ProxyDrawing, AnEditBoxsPassWithoutRoomWritesNothingAtGuestZero) {
  const uint32_t box = make(EDIT_BOX_CLASS, "room", {100, 7, -9});
  uint32_t allocations = 0;
  {
    FailingGuestAllocation count(0);
    send_message(MSG_WORLD_RELAY, 0, box, context_, 20);
    allocations = count.seen();
  }
  ASSERT_GT(allocations, 0u);
  for (uint32_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    fill_low_guest_page();
    {
      FailingGuestAllocation fail(nth);
      send_message(MSG_WORLD_RELAY, 0, box, context_, 20);
    }
    EXPECT_TRUE(low_guest_page_kept());
  }
}

TEST_F(ProxyDrawing, APassWithoutAContextDrawsNothing) {
  const uint32_t holder = make(DATA_BLOCK_CLASS, "holder");
  std::vector<uint32_t> drawn;
  for (const uint32_t cls :
       {ARTICULATED_CLASS, CAMERA_POINT_CLASS, FRAME_CLASS, LABEL_CLASS, ENTITY_OWNER_CLASS, EDIT_BOX_CLASS})
    drawn.push_back(make(cls, "drawn", {3, 1, -2}, 0, 0, 0, holder));
  uint32_t fx = 0;  // an effect object draws only with an effect of its own
  drawn.push_back(effect_object("sparks", {3, 1, -2}, fx));
  for (const uint32_t h : drawn) {
    SCOPED_TRACE(handle_class(h));
    ASSERT_NE(body(h), 0u);
    EXPECT_GT(pass(h, holder), 0u) << "with a context the class draws";
    const uint32_t kept = guest_read<uint32_t>(0);
    guest_write<uint32_t>(0, view_);
    mark();
    send_message(MSG_WORLD_RELAY, holder, h, 0, 20);
    EXPECT_EQ(draws(), 0u);
    guest_write<uint32_t>(0, kept);
  }
}

// Only an owner of a player's controller object (group 1, class 0) draws the player's green box
// round itself; an owner of another group-1 class or of a class-0 entity does not.
TEST_F(ProxyDrawing, OnlyAPlayersControllerObjectsOwnerDrawsThePlayersBox) {
  bind_label_font("x");
  const uint32_t holder = make(DATA_BLOCK_CLASS, "holder");
  const Vec3 spot{-4, 2, 9};
  const uint32_t h = make(ENTITY_OWNER_CLASS, "p1", spot, 0, 0, 0, holder);
  // Handles without serial bits: only their group and class bits are read, and nothing answers
  // for an instance.
  at<EntityOwnerObject>(h).owned = PLAYER_GROUP << 18 | 2;
  mark();
  send_message(MSG_WORLD_RELAY, holder, h, context_, 20);
  const auto d = lines();
  ASSERT_GE(d.size(), 1u);
  expect_box(d[0], spot + Vec3{-2.5f, 0, -2.5f}, spot + Vec3{2.5f, 12, 2.5f}, 0xFF00B400u);
  for (const uint32_t other : {PLAYER_GROUP << 18 | 1u << 11 | 2, ENTITY_GROUP << 18 | 2}) {
    SCOPED_TRACE(other);
    at<EntityOwnerObject>(h).owned = other;
    EXPECT_EQ(pass(h, holder), 0u);
  }
}

// An owner of an object that is neither a player nor an entity draws the box of the instance
// that object answers with: red, the instance's draw box through its rotation at its position.
TEST_F(ProxyDrawing, AnOwnerDrawsTheInstanceBoxOfTheObjectItOwns) {
  const uint32_t holder = make(DATA_BLOCK_CLASS, "holder");
  const uint32_t placed = load_object(level::resource_object(
      PLACED_CLASS, {.name = "crate"}, [](LevelStreamWriter& w) { world_test::write_part_record(w, "crate"); }));
  const uint32_t instance = at<PlacedInstanceObject>(placed).instance;
  ASSERT_NE(instance, 0u);
  const uint32_t owner = make(ENTITY_OWNER_CLASS, "keeper", {-6, 1, 2}, 0, 0, 0, holder);
  at<EntityOwnerObject>(owner).owned = placed;
  SceneInstance& s = guest_ref<SceneInstance>(resource_record(instance));
  s.rotation = Mat3{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};  // a quarter turn about y
  s.position = {10, 0, -5};
  s.draw_box = {{1, 2, 3}, {4, 6, 9}};
  mark();
  send_message(MSG_WORLD_RELAY, holder, owner, context_, 20);
  const auto d = lines();
  ASSERT_EQ(d.size(), 1u);
  // Turned, the box's x extent 1..4 lies along z and its z extent 3..9 along -x, about the position.
  expect_box(d[0], Vec3{1, 2, -4}, Vec3{7, 6, -1}, 0xFFFF0000u);
}

// A placed instance's debug pass draws its instance's draw box, an articulated model's its model's,
// a collision box's its box's query box: red, through the object's orientation at its position.
// The placed instance and the articulated model pass the pass on to their children first; the
// collision box keeps it from them. A placed object without an instance draws nothing of its own.
TEST_F(ProxyDrawing, PlacedInstancesAndCollisionBoxesDrawTheirInstanceBoxesWhereTheyAre) {
  const float turn[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // a quarter turn about y: (x, y, z) -> (-z, y, x)
  const uint32_t placed = load_object(level::resource_object(
      PLACED_CLASS, {.name = "crate"}, [](LevelStreamWriter& w) { world_test::write_part_record(w, "crate"); }));
  const uint32_t instance = at<PlacedInstanceObject>(placed).instance;
  ASSERT_NE(instance, 0u);
  guest_ref<SceneInstance>(resource_record(instance)).draw_box = {{-2, 1, 2}, {3, 5, 6}};
  const uint32_t wall = make(COLLISION_BOX_CLASS, "wall");
  ASSERT_NE(at<CollisionBoxObject>(wall).box_instance, 0u);
  scene_instance_set_query_box(at<CollisionBoxObject>(wall).box_instance, Box{{-1, -2, -3}, {4, 5, 7}});
  // An articulated model with a model draws that model's draw box the same way (the placed
  // instance's, shared).
  const uint32_t puppet = make(ARTICULATED_CLASS, "puppet");
  at<ArticulatedModelObject>(puppet).model = add_ref_resource(instance);
  const struct {
    uint32_t h;
    Vec3 position, lo, hi;
    size_t children;
  } cases[] = {{placed, {4, -1, 7}, {-2, 0, 5}, {2, 4, 10}, 8},
               {wall, {6, 3, -2}, {-1, 1, -3}, {9, 8, 2}, 0},
               {puppet, {-5, 2, 1}, {-11, 3, -1}, {-7, 7, 4}, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(handle_class(c.h));
    std::copy(turn, turn + 9, head(c.h).orientation);
    std::memcpy(head(c.h).position, &c.position, sizeof(Vec3));
    make(CAMERA_POINT_CLASS, "child", {20, 20, 20}, 0, 0, 0, c.h);  // draws 8 lines when relayed
    mark();
    send_message(MSG_WORLD_RELAY, 0, c.h, context_, 20);
    const auto d = lines();
    ASSERT_EQ(d.size(), c.children + 1);
    expect_box(d.back(), c.lo, c.hi, 0xFFFF0000u);
    mark();
    send_message(MSG_WORLD_RELAY, 0, c.h, 0, 20);
    EXPECT_EQ(draws(), 0u);
  }
  const uint32_t empty = make(PLACED_CLASS, "empty");
  const uint32_t child = make(CAMERA_POINT_CLASS, "child", {20, 20, 20}, 0, 0, 0, empty);
  EXPECT_EQ(pass(empty, 0), pass(child, empty));
}

// A sound emitter's debug pass: its box always; for a positional set, a pair of ring markers for
// each of its two ranges that is above nothing. A light's pass: four ring markers round a point
// light, a line and a cube for a directional one. The counts are tied to each other, so a ring
// lost or added, or the wrong range tested, shows.
TEST_F(ProxyDrawing, SoundEmittersAndLightsDrawTheirRangesAsRings) {
  const uint32_t plain = alloc_resource_slot(SOUND_SET_RESOURCE_TYPE), placed = alloc_resource_slot(SOUND_SET_RESOURCE_TYPE);
  ASSERT_NE(placed, 0u);
  guest_ref<SoundSet>(resource_record(placed)).flags = SOUND_SET_POSITIONAL;
  guest_ref<SoundSet>(resource_record(plain)).near_distance = 30.0f;
  guest_ref<SoundSet>(resource_record(plain)).far_distance = 90.0f;
  const uint32_t hum = make(SOUND_EMITTER_CLASS, "hum", {5, -2, 9}, static_cast<int32_t>(placed));
  const uint32_t bell = make(SOUND_EMITTER_CLASS, "bell", {-4, 1, 3}, static_cast<int32_t>(plain));
  const uint32_t none = make(SOUND_EMITTER_CLASS, "none", {1, 1, 1});
  SoundSet& s = guest_ref<SoundSet>(resource_record(placed));
  // {near, far} -> the rings drawn beside the box, in pairs.
  const struct { float near_distance, far_distance; size_t pairs; } cases[] = {
      {0, 0, 0}, {40, 0, 1}, {0, 400, 1}, {40, 400, 2}, {-5, 60, 1}};
  const size_t box = pass(none, 0);
  EXPECT_GT(box, 0u);
  EXPECT_EQ(pass(bell, 0), box);  // not positional: the box only, whatever its ranges
  s.near_distance = 40.0f;
  s.far_distance = 0.0f;
  const size_t pair = pass(hum, 0) - box;
  EXPECT_GT(pair, 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pairs);
    s.near_distance = c.near_distance;
    s.far_distance = c.far_distance;
    EXPECT_EQ(pass(hum, 0), box + c.pairs * pair);
  }
  // A point light: four rings (each a half of the pair above); a directional light: a line and a
  // cube, the cube drawn as the emitter's box is.
  const uint32_t lamp = make(LIGHT_CLASS, "lamp", {2, 7, -3});
  EXPECT_EQ(pass(lamp, 0), 2 * pair);
  guest_ref<Light>(resource_record(at<LightObject>(lamp).light)).kind = LIGHT_KIND_DIRECTIONAL;
  const size_t directional = pass(lamp, 0);
  EXPECT_GT(directional, box);
  EXPECT_LT(directional, 2 * pair);
  // No draw context: nothing drawn.
  mark();
  send_message(MSG_WORLD_RELAY, 0, lamp, 0, 20);
  send_message(MSG_WORLD_RELAY, 0, hum, 0, 20);
  EXPECT_EQ(draws(), 0u);
}

// The geometry and colours of those passes: the emitter's red box of six units round its
// position, turned with it, and its rings of each range across up and forward; the lamp's rings
// of its radius in its colour, turned about up; the directional light's line from 2 to 10 scaled
// steps along its direction from the context's position, with a cube of one scaled step at the
// line's start.
TEST_F(ProxyDrawing, SoundEmittersAndLightsDrawTheirShapesWhereTheyAre) {
  const uint32_t set = alloc_resource_slot(SOUND_SET_RESOURCE_TYPE);
  ASSERT_NE(set, 0u);
  SoundSet& s = guest_ref<SoundSet>(resource_record(set));
  s.flags = SOUND_SET_POSITIONAL;
  s.near_distance = 40.0f;
  s.far_distance = 70.0f;
  const Vec3 hum_at{5, -2, 9};
  const uint32_t hum = make(SOUND_EMITTER_CLASS, "hum", hum_at, static_cast<int32_t>(set));
  // A quarter turn about y: x goes to -z and z to x, so the box stays a box of the same extent.
  float* o = head(hum).orientation;
  const float turn[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  std::copy(turn, turn + 9, o);
  mark();
  send_message(MSG_WORLD_RELAY, 0, hum, context_, 20);
  auto d = lines();
  ASSERT_EQ(d.size(), 1u + 4 * 24);
  expect_box(d[0], hum_at - Vec3{3, 3, 3}, hum_at + Vec3{3, 3, 3}, 0xFFFF0000u);
  expect_ring(d, 1, hum_at, 40.0f, {0, 1, 0}, 0xFFFF0000u);
  expect_ring(d, 25, hum_at, 40.0f, {0, 0, 1}, 0xFFFF0000u);
  expect_ring(d, 49, hum_at, 70.0f, {0, 1, 0}, 0xFFFF0000u);
  expect_ring(d, 73, hum_at, 70.0f, {0, 0, 1}, 0xFFFF0000u);

  const Vec3 lamp_at{2, 7, -3};
  const uint32_t lamp = make(LIGHT_CLASS, "lamp", lamp_at);
  Light& l = guest_ref<Light>(resource_record(at<LightObject>(lamp).light));
  l.color = {0.25f, 0.5f, 1.0f};
  l.radius = 12.0f;
  mark();
  send_message(MSG_WORLD_RELAY, 0, lamp, context_, 20);
  d = lines();
  ASSERT_EQ(d.size(), 4u * 24);
  // Each ring's axis: up turned about y by a step; its segments lie across it, at the radius.
  for (size_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    for (size_t i = 0; i < 24; ++i)
      for (const LinePoint& p : d[24 * r + i]) {
        EXPECT_EQ(p.colour, 0xFF3F7FFFu);
        EXPECT_NEAR(length(p.at - lamp_at), 12.0f, NEAR * 12);
      }
  }

  l.kind = LIGHT_KIND_DIRECTIONAL;
  const Vec3 dir{0.6f, 0.0f, -0.8f}, from{10, 20, 30};
  l.position = dir;
  guest_write(context_ + 4, from);
  guest_write<float>(context_ + 16, 2.0f);
  mark();
  send_message(MSG_WORLD_RELAY, 0, lamp, context_, 20);
  d = lines();
  ASSERT_EQ(d.size(), 2u);
  ASSERT_EQ(d[0].size(), 2u);
  const Vec3 start = from + dir * 4.0f, end = from + dir * 20.0f;
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR((&d[0][0].at.x)[a], (&start.x)[a], NEAR);
    EXPECT_NEAR((&d[0][1].at.x)[a], (&end.x)[a], NEAR);
  }
  EXPECT_EQ(d[0][0].colour, 0xFF3F7FFFu);
  expect_box(d[1], start - Vec3{2, 2, 2}, start + Vec3{2, 2, 2}, 0xFF3F7FFFu);
}

// An articulated object with no model draws the placeholder figure at its place: a body 6 wide
// and 6 high, a head on it up to the figure's top, a thin nose box and two eyes, five boxes.
TEST_F(ProxyDrawing, AnArticulatedObjectWithoutAModelDrawsThePlaceholderFigure) {
  const Vec3 spot{-8, 3, 14};
  const uint32_t h = make(ARTICULATED_CLASS, "", spot);
  ASSERT_EQ(at<ArticulatedModelObject>(h).model, 0u);
  mark();
  send_message(MSG_WORLD_RELAY, 0, h, context_, 20);
  const auto d = lines();
  ASSERT_EQ(d.size(), 5u);
  const float top = PLACEHOLDER_TOP(), eye_low = PLACEHOLDER_EYE_LOW(), eye_high = PLACEHOLDER_EYE_HIGH();
  expect_box(d[0], spot + Vec3{-3, 0, -3}, spot + Vec3{3, 6, 3}, 0xFFFF8040u);
  expect_box(d[1], spot + Vec3{-1.5f, 6, -1.5f}, spot + Vec3{1.5f, top, 1.5f}, 0xFFFF8080u);
  expect_box(d[2], spot + Vec3{-0.125f, PLACEHOLDER_FRONT_LOW(), 1.5f},
             spot + Vec3{0.125f, PLACEHOLDER_FRONT_HIGH(), 2}, 0xFFFF0000u);
  expect_box(d[3], spot + Vec3{-1.125f, eye_low, 1.5f}, spot + Vec3{-0.875f, eye_high, 1.75f}, 0xFF00FF40u);
  expect_box(d[4], spot + Vec3{0.875f, eye_low, 1.5f}, spot + Vec3{1.125f, eye_high, 1.75f}, 0xFF00FF40u);
}

// A label's debug pass: a backing sprite as wide as its name (six units a letter and a margin)
// and the name over it; nothing without a draw context.
// A point projected without room on the guest stack to work in is given as one not in view
// (-1, -1), as a point behind the eye is, whichever of the two scratch vectors was refused.
TEST_F(ProxyDrawing, APointProjectedWithoutStackRoomIsNotInView) {
  GuestStackFrame f;
  const uint32_t at = f.alloc<Vec3>(), sx = f.alloc(4), sy = f.alloc(4);
  guest_write(at, Vec3{3, -1, 6});
  render_view_project_point(view_, at, sx, sy);
  ASSERT_GE(guest_read<int32_t>(sx), 0);  // in view with room
  for (const uint32_t nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    guest_write<int32_t>(sx, 5);
    guest_write<int32_t>(sy, 5);
    {
      const FailingGuestAllocation no_room(nth, FailingGuestAllocation::Kind::StackFrame);
      render_view_project_point(view_, at, sx, sy);
    }
    EXPECT_EQ(guest_read<int32_t>(sx), -1);
    EXPECT_EQ(guest_read<int32_t>(sy), -1);
  }
}

TEST_F(ProxyDrawing, ALabelDrawsItsNameOnASpriteSizedToIt) {
  const uint32_t sprite = world_class_data() + offsetof(WorldClassData, label_sprite);
  const struct { const char* name; float width; } cases[] = {{"Kiln", 25.0f}, {"ab", 13.0f}, {"gatehouse7", 61.0f}};
  size_t last = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t h = make(LABEL_CLASS, c.name, {3, -1, 6});
    const size_t drawn = pass(h, 0);
    EXPECT_GT(drawn, 0u);
    {
      // The backing sprite's corner stands 4 left of and 8 above the label's projected place.
      GuestStackFrame f;
      const uint32_t at = f.alloc<Vec3>(), sx = f.alloc(4), sy = f.alloc(4);
      guest_write(at, Vec3{3, -1, 6});
      render_view_project_point(view_, at, sx, sy);
      const std::vector<Quad> q = quads_between(from_, d3d_device_record()->put);
      ASSERT_FALSE(q.empty());
      EXPECT_EQ(q[0].x, static_cast<float>(guest_read<int32_t>(sx) - 4));
      EXPECT_EQ(q[0].y, static_cast<float>(guest_read<int32_t>(sy) - 8));
      EXPECT_EQ(q[0].colour, 0x80282850u);
    }
    EXPECT_EQ(guest_ref<SpriteRecord>(sprite).width, c.width);
    EXPECT_EQ(guest_ref<SpriteRecord>(sprite).height, 11.0f);
    last = drawn;
    guest_ref<SpriteRecord>(sprite).width = 0.0f;
    mark();
    send_message(MSG_WORLD_RELAY, 0, h, 0, 20);
    EXPECT_EQ(draws(), 0u);
    EXPECT_EQ(guest_ref<SpriteRecord>(sprite).width, 0.0f);
  }
  EXPECT_GT(last, 0u);
  // The class's load made the sprite untextured and of the label's colour.
  const SpriteRecord& r = guest_ref<SpriteRecord>(sprite);
  EXPECT_EQ(r.texture, 0u);
  EXPECT_EQ(r.colour_top_left, 0x80282850u);
  EXPECT_EQ(r.colour_bottom_right, 0x80282850u);
}

// A label's name: a grey shadow copy one right of and one below the white copy, which stands on
// the backing sprite's corner (4 left of and 8 above the label's projected place).
TEST_F(ProxyDrawing, ALabelsNameIsDrawnWithItsShadowOffsetFromIt) {
  const uint32_t line = bind_label_font("Kiln");
  const uint32_t h = make(LABEL_CLASS, "Kiln", {3, -1, 6});
  mark();
  send_message(MSG_WORLD_RELAY, 0, h, context_, 20);
  const auto drawn = pushed_methods(from_, d3d_device_record()->put);
  text_set_width_factor(1.0f);
  const auto want = shadowed_label({3, -1, 6}, 9.0f, line, -4.0f, -8.0f);
  ASSERT_FALSE(want.empty());
  EXPECT_NE(std::search(drawn.begin(), drawn.end(), want.begin(), want.end()), drawn.end())
      << "the pass does not draw the two copies of the name where they belong";
}

// An item proxy's number label: the item number drawn twice in the label size, a shadow copy at
// 5 right of and 4 below the proxy's projected place and the white copy over it at 4 right and 3
// below, exactly as two direct prints there draw them.
TEST_F(ProxyDrawing, AnItemProxysNumberIsDrawnWithItsShadowOffsetFromIt) {
  const uint32_t line = bind_label_font("13");
  const uint32_t holder = make(DATA_BLOCK_CLASS, "holder");
  const uint32_t item = make(PROXY_CLASS, "item", {4, 0, -2}, 0, 0, 0, holder);
  at<ProxyObject>(item).mode = 0;
  at<ProxyObject>(item).item_index = 12;
  mark();
  send_message(MSG_WORLD_RELAY, holder, item, context_, 20);
  const auto pass = pushed_methods(from_, d3d_device_record()->put);
  const auto want = shadowed_label({4, 0, -2}, 16.0f, line);
  ASSERT_FALSE(want.empty());
  EXPECT_NE(std::search(pass.begin(), pass.end(), want.begin(), want.end()), pass.end())
      << "the pass does not draw the two copies of the number where they belong";
}

// A large entity's owner names itself by its box: the name drawn twice in the name size, a shadow
// copy 5 right of and 4 below the owner's projected place and the white copy at 4 right and 3
// below, exactly as two direct prints there draw them.
TEST_F(ProxyDrawing, AnOwnersNameIsDrawnWithItsShadowOffsetFromIt) {
  constexpr uint32_t LARGE = 34;
  camera_test::add_class(ENTITY_GROUP, LARGE, sizeof(EntityBase), owned_entity_handler_routine_word());
  bind_label_font("x");
  const uint32_t holder = make(DATA_BLOCK_CLASS, "holder");
  const uint32_t owner =
      make(ENTITY_OWNER_CLASS, "large", {6, 1, -3}, static_cast<int32_t>(ENTITY_GROUP << 16 | LARGE), 0, 0, holder);
  ASSERT_NE(at<EntityOwnerObject>(owner).owned, 0u);
  mark();
  send_message(MSG_WORLD_RELAY, holder, owner, context_, 20);
  const auto drawn = pushed_methods(from_, d3d_device_record()->put);
  const auto want = shadowed_label({6, 1, -3}, 10.0f, body(owner) + offsetof(WorldObjectHead, name));
  ASSERT_FALSE(want.empty());
  EXPECT_NE(std::search(drawn.begin(), drawn.end(), want.begin(), want.end()), drawn.end())
      << "the pass does not draw the two copies of the name where they belong";
}

// Each class of the family answers 1 to the common world messages it knows (the debug pass, a
// move, a switch, a query) and 0 to those it does not, as it does to its construct and destruct
// messages.
class WorldAnswers : public ProxyDrawing {};

TEST_F(WorldAnswers, EachClassAnswersOneToTheCommonMessagesItKnows) {
  enum : uint8_t { RELAY = 1, MOVED = 2, SWITCH = 4, QUERY = 8 };
  struct Row {
    uint32_t cls;
    uint8_t known;
  };
  const Row rows[] = {{LABEL_CLASS, RELAY | SWITCH},
                      {ENTITY_OWNER_CLASS, RELAY | MOVED | SWITCH},
                      {LIGHT_CLASS, RELAY | MOVED | SWITCH | QUERY},
                      {ARTICULATED_CLASS, RELAY | MOVED | SWITCH | QUERY},
                      {NODE_ANCHOR_CLASS, RELAY | MOVED | SWITCH},
                      {ANIM_SELECTOR_CLASS, RELAY | SWITCH | QUERY},
                      {COMPOUND_CLASS, RELAY | MOVED | SWITCH | QUERY},
                      {PLACED_CLASS, RELAY | MOVED | SWITCH | QUERY},
                      {CAMERA_POINT_CLASS, RELAY | MOVED | SWITCH},
                      {PROXY_CLASS, RELAY | MOVED | SWITCH},
                      {EFFECT_CLASS, RELAY | MOVED | SWITCH | QUERY},
                      {SKY_CLASS, RELAY | QUERY},
                      {UNIT_SPAWNER_CLASS, RELAY | MOVED | SWITCH},
                      {SCENE_EFFECT_CLASS, RELAY | MOVED | QUERY},
                      {SOUND_EMITTER_CLASS, RELAY | MOVED | SWITCH | QUERY},
                      {EDIT_BOX_CLASS, RELAY | MOVED},
                      {COLLISION_BOX_CLASS, RELAY | MOVED},
                      {FRAME_CLASS, RELAY | MOVED | SWITCH},
                      {DATA_BLOCK_CLASS, SWITCH | QUERY},
                      {WANDER_CLASS, RELAY | MOVED | SWITCH},
                      {COUNTER_WATCH_CLASS, 0}};
  bind_label_font("x");
  const uint32_t value = scratch_ + 900;
  // The handlers' scratch words on the guest stack are watched: none writes past its own.
  StackFrameGuard guard;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls);
    const uint32_t h = make(r.cls, "x", {2, -1, 4});
    ASSERT_NE(body(h), 0u);
    EXPECT_EQ(send_message(MSG_CONSTRUCT, 0, h, scratch_, 4), 1u);
    EXPECT_EQ(send_message(MSG_DESTRUCT, 0, h, scratch_, 4), 1u);
    EXPECT_EQ(send_message(MSG_WORLD_RELAY, 0, h, context_, 20), (r.known & RELAY) ? 1u : 0u);
    EXPECT_EQ(send_message(MSG_WORLD_TRANSFORM, 0, h, 0, 0), (r.known & MOVED) ? 1u : 0u);
    EXPECT_EQ(send_message_word(MSG_WORLD_SWITCH, 0, h, 2), (r.known & SWITCH) ? 1u : 0u);
    EXPECT_EQ(send_message(MSG_WORLD_QUERY, 0, h, value, 4), (r.known & QUERY) ? 1u : 0u);
    destroy_object(h);
    EXPECT_TRUE(guard.check().empty()) << guard.describe();
  }
}

}  // namespace
