// End to end: the aim, lead and prop markers of the player's in-game display, in the one-player
// level of the display's end-to-end fixture (made by the level builder, run by the outer flow
// through the real frame loop, drawn through the CPU rasteriser and pinned by hash; on Windows the
// Direct3D 11 back end draws the same frame within a tolerance). The view is one of the markers'
// own, further back and higher than the display's other frames, so that a prop on the valley's
// floor and the point above it where its marker sits are both in view.
//
// - The aim marker: the player's entity is given a model whose camera node is turned away from
//   the entity's facing; the marker's two sprites sit at the point far ahead along that node.
// - The lead marker: the player asks its entity, as the pad's request does, for the steady state
//   in which the display shows the lead marker. The entity's current link is a target moving
//   across the view, and the marker is where a shot of the entity's first weapon would meet it.
// - The prop marker: a prop of the level's data standing on the ground, whose own model is not
//   drawn (the test image's class data give it none), marked above it.
// Each marker is found by its pixels against the same frame with that marker off.
#include <cmath>
#include <cstdio>

#include "game/level_script/prop_records.h"
#include "game/math/float_pool.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/player_camera/player_commands.h"
#include "game/resources/model_definition_type.h"
#include "game/screens/elements/screen_elements_state.h"
#include "game/terrain/terrain_grid.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/level_flow/display_level_fixture.h"

namespace {

using namespace display_level_test;

// Looking down steeply enough that the sky layer's far edge stays above the view (the Direct3D back
// end rounds that edge by its own rules, along a whole row).
constexpr Vec3 EYE{8, 50, -40}, LOOK_AT{8, 0, 12};
// On the valley's floor, which rises by 1 in 4 to the north: the ground there is 1 high.
constexpr Vec3 PROP_AT{4, 1, 4};
constexpr Vec3 TARGET_AT{15, 10, 6}, TARGET_VELOCITY{0, 0, 40};
// The model's camera node, turned from the entity's facing (along +z) to the right and down.
constexpr double DEGREE = 3.14159265358979323846 / 180;
constexpr double AIM_YAW = 14 * DEGREE, AIM_PITCH = 30 * DEGREE;
constexpr float AIM_AHEAD = 1500;
// The steady state the display shows the lead marker in, and the request that leads there from
// the entity's first state.
constexpr int16_t LEAD_STATE = 2;
constexpr uint32_t LEAD_STATE_REQUEST = 2;

Vec3 along(const Vec3& from, const Vec3& d, double k) {
  return {float(from.x + k * d.x), float(from.y + k * d.y), float(from.z + k * d.z)};
}
double dot(const Vec3& a, const Vec3& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Where a shot of `speed` from `from` (moving with `from_velocity`) meets a target at `at` moving
// with `velocity`: the earliest time t > 0 at which |at - from + t (velocity - from_velocity)| = speed t.
Vec3 meeting_point(const Vec3& at, const Vec3& velocity, const Vec3& from, const Vec3& from_velocity, double speed) {
  const Vec3 d = minus(at, from), u = minus(velocity, from_velocity);
  const double a = dot(u, u) - speed * speed, b = 2 * dot(u, d), c = dot(d, d);
  const double r = std::sqrt(b * b - 4 * a * c);
  double t = (-b - r) / (2 * a);
  if (t <= 0) t = (-b + r) / (2 * a);
  return along(at, u, t);
}

class DisplayMarkers : public DisplayLevel {
 protected:
  // The level's prop, the target's class, the markers' pictures and the work at the hand-over.
  void give_the_markers() {
    class_rows.push_back({ENTITY_GROUP, FAMILY_A_LOCK_FIRST_SLOT});
    class_rows.push_back({PROP_GROUP, 0});
    objects.push_back([](LevelStreamWriter& w) {
      const size_t r = w.begin_record(PROP_GROUP, 0, 0, 0);
      w.floats({PROP_AT.x, PROP_AT.y, PROP_AT.z, 0, 0, 0});  // its position and angles
      w.end_record(r);
    });
    then_before_the_level = [] {
      put_texture(AIM_MARKER_TEXTURE, 256, 256, 0xF0F0F0);
      put_texture(LEAD_MARKER_TEXTURE, 256, 256, 0xFFFFFF);
      for (const char* name : {PROP_PIP_TEXTURE, PROP_TILT_TEXTURE, PROP_FRAME_TEXTURE, PROP_TURN_TEXTURE, PROP_PULSE_TEXTURE})
        put_texture(name, 256, 256, 0x40FF40);
    };
    then_at_hand_over = [this] {
      look_from_the_markers_eye();
      give_the_entity_its_model();
      link_a_moving_target();
      // The lead's solve of the shot's time takes the game's 4.0 for its discriminant, which the
      // test image leaves out.
      guest_write<float>(FLOAT_FOUR_ADDR, 4.0f);
      if (ask_for_the_lead_state) camera_send_request(player_object_handle(0), LEAD_STATE_REQUEST);
    };
    then_at_frame = [this] { see_the_markers(); };
  }

  static uint32_t view_of_player_0() {
    return camera_record_at(controller_view(resolve_handle(player_object_handle(0)))).view;
  }
  static void look_from_the_markers_eye() { view_test::look_from_to(view_of_player_0(), EYE, LOOK_AT); }

  // The camera node's forward in the model: turned from the model's own by the aim's yaw and pitch.
  static Vec3 node_turn() {
    return {float(std::sin(AIM_YAW) * std::cos(AIM_PITCH)), float(-std::sin(AIM_PITCH)),
            float(std::cos(AIM_YAW) * std::cos(AIM_PITCH))};
  }
  // And in the world, turned by the entity's orientation at the frame.
  Vec3 aim_direction() const {
    const Vec3 d = node_turn();
    const auto row = [&](int i) { return facing.m[i][0] * d.x + facing.m[i][1] * d.y + facing.m[i][2] * d.z; };
    return {row(0), row(1), row(2)};
  }
  // A model of one node, the camera node, turned by the aim's yaw and pitch (the pose's rows are
  // its axes). The entity stands at its player's eye facing along the view, so that the node
  // view its player's camera takes in the lead's state looks where the player looked; the
  // entity's transition into that state levels it.
  void give_the_entity_its_model() {
    const Vec3 f = node_turn(), r{float(std::cos(AIM_YAW)), 0, float(-std::sin(AIM_YAW))};
    const Vec3 u{f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x};
    Mat4 node = model_test::identity4();
    const Vec3 columns[3] = {r, u, f};
    for (int c = 0; c < 3; ++c) node.m[c][0] = columns[c].x, node.m[c][1] = columns[c].y, node.m[c][2] = columns[c].z;
    const uint32_t def = definition("aim_model", {{-1, node}});
    ASSERT_NE(def, 0u);
    PoseNode& n = guest_ref<PoseNode>(guest_ref<ModelDefinition>(resource_record(def)).pose_nodes);
    std::snprintf(n.pose_name, sizeof n.pose_name, "%s", CAMERA_NODE_NAME);
    const uint32_t entity = entity_of(0);
    guest_ref<EntityBase>(resolve_handle(entity)).model = model("aim_model");
    GuestStackFrame g;
    const uint32_t p = g.alloc<EntityPlacement>();
    EntityPlacement& at = guest_ref<EntityPlacement>(p);
    const Mat3& view = guest_ref<RenderView>(view_of_player_0()).orientation;
    std::memcpy(at.orientation, &view, sizeof at.orientation);
    at.position[0] = EYE.x, at.position[1] = EYE.y, at.position[2] = EYE.z;
    entity_set_placement(entity, p);
  }

  // A target of another side for the lead, unmarked (the target markers leave it alone), linked
  // as the entity's current link. It waits at its launch, so it keeps its place and its velocity;
  // with no model, its reference point (which the lead aims at) is its position.
  void link_a_moving_target() {
    const uint32_t entity = entity_of(0);
    target = family_a_test::lock_candidate(TARGET_AT, entity, 2);
    ASSERT_NE(resolve_handle(target), 0u);
    EntityBase& t = guest_ref<EntityBase>(resolve_handle(target));
    t.reference_point = t.position;
    t.velocity = TARGET_VELOCITY;
    EntityLinkRecord& l = guest_ref<EntityBase>(resolve_handle(entity)).link;
    l.active = 1;
    l.count = 1;
    l.entries[0] = l.current = target;
  }

  // What the frame's checks need, read at the last frame.
  void see_the_markers() {
    const uint32_t view = view_of_player_0(), entity = entity_of(0), b = resolve_handle(entity);
    if (!b) return;
    const EntityBase& e = guest_ref<EntityBase>(b);
    state = guest_ref<InstanceHeader>(handle_record(entity)).state;
    facing = e.orientation;
    GuestStackFrame f;
    const uint32_t rotation = f.alloc<Mat3>(), position = f.alloc<Vec3>();
    model_get_node_world(e.model, model_node_named(e.model, CAMERA_NODE_NAME), rotation, position);
    const Mat3 r = guest_read<Mat3>(rotation);
    node_forward = {r.m[0][2], r.m[1][2], r.m[2][2]};
    aim_at = marker_project(view, along(guest_read<Vec3>(position), aim_direction(), AIM_AHEAD));
    const uint32_t t = resolve_handle(target);
    const uint32_t speed_at = guest_read<uint32_t>(e.primary_supply_word + 0x14);
    shot_speed = speed_at ? guest_read<float>(speed_at) : 0.0f;
    if (t) {
      const EntityBase& tb = guest_ref<EntityBase>(t);
      target_at = marker_project(view, tb.position);
      lead_at = marker_project(view, meeting_point(tb.reference_point, tb.velocity, e.position, e.velocity, shot_speed));
    }
    prop_at = marker_project(view, PROP_AT);
    prop_marker_at = marker_project(view, {PROP_AT.x, PROP_AT.y + E13_LIFT(), PROP_AT.z});
    ground = terrain_height_at(terrain(), PROP_AT);
    prop_listed = screen_elements_state().visible_props[0] != 0;
  }

  // The frame with the entity left in its first state, which keeps the lead marker off.
  void run_without_the_lead_state(std::vector<uint8_t>& frame) {
    TearDown();
    SetUp();
    ask_for_the_lead_state = false;
    run(true, frame);
    ask_for_the_lead_state = true;
  }

  bool ask_for_the_lead_state = true;
  int16_t state = -1;
  float shot_speed = 0, ground = -1;
  bool prop_listed = false;
  Vec3 node_forward{};
  Mat3 facing{};
  ScreenPoint aim_at{-1, -1}, target_at{-1, -1}, lead_at{-1, -1}, prop_at{-1, -1}, prop_marker_at{-1, -1};
};

bool inside_the_view(const ScreenPoint& p, int32_t margin) {
  return p.x >= margin && p.x < int32_t(W) - margin && p.y >= margin && p.y < int32_t(H) - margin;
}

TEST_F(DisplayMarkers, OnePlayersDisplayDrawsTheAimLeadAndPropMarkers) {
  give_the_markers();
  std::vector<uint8_t> got, world, no_aim, no_lead, no_prop;
  run_both(got, world);
  ASSERT_TRUE(seen[0].display_live);
  // The request led the entity through its transition into the lead's state, where the display
  // shows the lead marker; the aim and prop markers show by the one-player rules.
  EXPECT_EQ(state, LEAD_STATE);
  for (uint32_t cls : {13u, 14u, 17u}) EXPECT_TRUE(shown(seen[0], cls)) << cls;
  // The model's camera node points where it was turned; the entity's first weapon gives the lead
  // its shot speed; the prop stands on the ground and is in sight.
  EXPECT_NEAR(node_forward.x, aim_direction().x, 1e-5);
  EXPECT_NEAR(node_forward.y, aim_direction().y, 1e-5);
  EXPECT_NEAR(node_forward.z, aim_direction().z, 1e-5);
  EXPECT_GT(shot_speed, 0.0f);
  EXPECT_EQ(ground, PROP_AT.y);
  EXPECT_TRUE(prop_listed);
  // All of it in view, the prop and the point its marker is lifted to included, and the lead
  // ahead of the target, apart from it.
  for (const ScreenPoint& p : {aim_at, target_at, lead_at, prop_at, prop_marker_at})
    ASSERT_TRUE(inside_the_view(p, 90)) << p.x << ", " << p.y;
  EXPECT_GT(std::abs(lead_at.x - target_at.x) + std::abs(lead_at.y - target_at.y), 12);

  // The aim marker's two sprites: the first around the aim point (29 left and 13 up of it, 62
  // square), the second under it.
  run_without(14, no_aim);
  const int32_t ax = aim_at.x - 29, ay = aim_at.y - 13;
  EXPECT_GT(changed_share(got, no_aim, {ax + 2, ay + 2, ax + 59, ay + 59}), 0.9) << "the aim marker's first sprite";
  EXPECT_GT(changed_share(got, no_aim, {ax - 10, ay + 64, ax + 72, ay + 84}), 0.9) << "the aim marker's second sprite";
  // The lead marker, centred where the shot meets the moving target; the target's own place is
  // left as it is.
  run_without_the_lead_state(no_lead);
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(shown(seen[0], 17));
  const display_level_test::Box lead{lead_at.x - 6, lead_at.y - 6, lead_at.x + 6, lead_at.y + 6};
  EXPECT_GT(changed_share(got, no_lead, lead), 0.9) << "the lead marker";
  const ScreenPoint t = target_at;
  EXPECT_EQ(changed_share(got, no_lead, {t.x - 4, t.y - 4, t.x + 4, t.y + 4}), 0.0) << "the target's place";
  // The prop marker: its frame and turning sprite centred on the lifted point; nothing on the
  // prop itself, whose model is not drawn.
  run_without(13, no_prop);
  const ScreenPoint m = prop_marker_at;
  EXPECT_GT(changed_share(got, no_prop, {m.x - 10, m.y - 10, m.x + 10, m.y + 10}), 0.9) << "the prop marker";
  EXPECT_EQ(changed_share(got, world, {prop_at.x - 10, prop_at.y - 10, prop_at.x + 10, prop_at.y + 10}), 0.0);
  EXPECT_EQ(frame_hash(got), 540990329066792227ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(DisplayMarkers, TheDirect3D11BackEndDrawsTheMarkersOfTheCpuRasteriser) {
  give_the_markers();
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run(true, frame); });
}
#endif

}  // namespace
