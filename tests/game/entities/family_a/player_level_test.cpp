// The players' entity in a level: the outer flow loads a level made by the level builder whose
// root is an entity owner holding player 0's controller object; gameplay's start spawns that
// player's entity (a member of the players' family) at the owner, hands it to the controller and
// the entity's first state tells the camera its mode; the level runs through the real frame loop
// and the camera maps a scripted pad in the player's port onto the entity. On a level with a
// terrain the entity drives across the ground under the stick and fires under the pad, in each of
// its modes, and its secondary fire locks onto a target. With two players each drives its own
// entity in its own half of the screen, each view's camera following its entity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/control_pipelines/motion_frame.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/game_shell/vibration.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_constants.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "game/weapon_classes/weapon_records.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entities/family_a/lock_candidate.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "game/object_framework/object_framework_constants.h"
#include "tests/support/image_bytes.h"
#include "tests/support/level_builder.h"

namespace {

using namespace outer_flow_test;

constexpr uint32_t CLS = 28;  // the player start's default class, one of the family's

struct MathPool : math_test::MathTest {
  using MathTest::plant_constants;
};

float distance_xz(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// An entity owner holding the controller object of the player at `port`; a child owner stands at
// its parent's position plus its anchor offset.
level::Entry player_owner(const char* name, Vec3 at, uint32_t port, std::vector<level::Entry> children = {},
                          Vec3 offset = {}) {
  return level::world_object({.cls = ENTITY_OWNER_CLASS,
                              .class_version = 1,
                              .position = at,
                              .name = name,
                              .head_position = at,
                              .anchor_offset = offset,
                              .children = std::move(children),
                              .tail = [port](LevelStreamWriter& w) {
                                level::write_entry(w, level::player_object({.port = port, .spawn_class = CLS}));
                                w.absent();
                              }});
}

// Puts the package of a level named `name` whose root is `root` (holding a terrain object when
// `terrain` is set).
void put_player_level(const char* name, level::Entry root, bool terrain) {
  level::Level l;
  l.name = name;
  l.class_rows = {{PLAYER_GROUP, 0}, {WORLD_GROUP, ENTITY_OWNER_CLASS}, {ENTITY_GROUP, CLS}};
  if (terrain) l.class_rows.push_back({WORLD_GROUP, TERRAIN_OBJECT_CLASS});
  l.root = std::move(root);
  res_test::put_file(level::package_path(l.name), level::package(l));
}

// Shots credited to player 0 (the weapons credit each accepted shot to the owner's player).
uint32_t shots_credited() { return guest_read<uint32_t>(PLAYER_STATS_ADDR + offsetof(PlayerStats, pair) + 8 * 3); }

using family_a_test::lock_candidate;

uint32_t first_of(uint32_t group, uint32_t cls) {
  const uint32_t d = class_descriptor_of(group, cls);
  if (!d || !guest_ref<ClassDescriptor>(d).used_slots) return 0;
  return guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), 0));
}

class PlayerLevel : public OuterFlowTest {
 protected:
  void SetUp() override {
    OuterFlowTest::SetUp();
    MathPool::plant_constants();
    // The title's class data of the players' family and the gameplay words beside it (the servo
    // gain, the view computation table with the follow camera, the match's score limit, the
    // modes' full shields): the values the real program runs on.
    plant_image_bytes(player_class_image_bytes());
    plant_image_bytes(gameplay_image_bytes());
    guest_write(PLAYER_PORTS_ADDR, title_front_end::PLAYER_PORTS);  // the players' initial ports
    level::prepare_level_type_start_up();
    plug_scripted_pad(0);
  }
  // Runs the outer flow straight into the level `name`, leaving at the first front end after it.
  std::string run_level(const char* name) {
    g_script.front_ends_before_exit = 1;
    outer_flow_state().direct_start_enabled = 1;
    std::strcpy(outer_flow_state().direct_start_level_name, name);
    return joined(run());
  }
};

TEST_F(PlayerLevel, TheLevelsPlayerStartGetsTheFamilysEntityWhichTurnsUnderThePad) {
  put_player_level("yard", player_owner("p1", {5, 0, -4}, 0), false);

  struct Seen {
    uint32_t start = 0, player = 0, owner_of_player = 0, entity = 0, target = 0, camera_entity = 0, code = 0;
    Vec3 position{};
    float hit_points = 0;
    std::vector<float> turn;  // the entity's turn demand after each frame from the second on
    bool finite = true;       // its rates and orientation stayed numbers on every frame
  } seen;
  int frame = 0;
  constexpr int FRAMES = 40, TURN_BACK = 20;
  auto stick = [](int16_t x) {
    PadReport r;
    r.left_x = r.right_x = x;
    set_scripted_pad(0, r);
  };
  g_level_frame = [&] {
    ++frame;
    if (frame > 1) {
      if (const uint32_t b = resolve_handle(seen.entity)) {
        const EntityBase& e = guest_ref<EntityBase>(b);
        seen.turn.push_back(e.angular_demand.x);
        for (float v : {e.angular_velocity.x, e.angular_velocity.y, e.angular_velocity.z, e.velocity.x,
                        e.orientation.m[0][0], e.orientation.m[2][2]})
          seen.finite = seen.finite && std::isfinite(v);
      }
      if (frame == TURN_BACK) stick(-32767);
      return frame > FRAMES;
    }
    seen.start = find_player_start(0);
    seen.player = handle_field_d0(seen.start);
    seen.owner_of_player = group_slot_lookup(seen.player);
    seen.entity = first_of(ENTITY_GROUP, CLS);
    if (const uint32_t pb = resolve_handle(seen.player)) {
      seen.target = guest_read<uint32_t>(pb + player_field::TARGET);
      seen.camera_entity = guest_ref<CameraController>(pb).entity;
      seen.code = guest_ref<CameraController>(pb).mode_code;
    }
    if (const uint32_t b = resolve_handle(seen.entity)) {
      const EntityBase& e = guest_ref<EntityBase>(b);
      seen.position = e.position;
      seen.hit_points = e.hit_points;
    }
    stick(32767);
    return false;
  };
  EXPECT_EQ(run_level("yard"), "L56:yard A56* F10");
  ASSERT_NE(seen.entity, 0u) << "no entity of the family was spawned for player 0";
  EXPECT_NE(seen.start, 0u);
  EXPECT_EQ(handle_group(seen.player), PLAYER_GROUP);
  EXPECT_EQ(seen.owner_of_player, seen.start);
  // The controller object controls the spawned entity, placed at the owner's position, whose
  // state entry has sent the camera its mode code.
  EXPECT_EQ(seen.target, seen.entity);
  EXPECT_EQ(seen.camera_entity, seen.entity);
  EXPECT_EQ(seen.position.x, 5.0f);
  EXPECT_EQ(seen.position.z, -4.0f);
  // It starts with the class's full hit points (the title's class data): player 0 lives.
  EXPECT_EQ(seen.hit_points, title_player::HIT_POINTS);
  EXPECT_EQ(seen.code, FAMILY_A_CODE_STATE0_SECOND);
  // In that mode (a level without terrain: the family's second set) the camera maps the pad onto
  // the entity's turn: the demand grows while the stick is held one way and falls once it is
  // pushed the other way.
  ASSERT_EQ(seen.turn.size(), static_cast<size_t>(FRAMES));
  EXPECT_GT(seen.turn[0], 0.0f);
  EXPECT_GT(seen.turn[TURN_BACK - 2], seen.turn[0]);
  EXPECT_LT(seen.turn[FRAMES - 1], seen.turn[TURN_BACK - 1]);
  EXPECT_TRUE(seen.finite);
}


// On a level with a terrain the state-0 entry takes the family's driving set, whose camera mode
// maps the stick onto the drive: under a held stick the entity drives across the terrain's
// ground, and the pad's fire button sends a shot to its first weapon, which the player feels.
TEST_F(PlayerLevel, OnATerrainTheEntityDrivesAcrossTheGroundAndFiresUnderThePad) {
  if (!resource_type_entry(VHM_TYPE)) register_terrain_type();
  const VhmTerrain t = level::flat_ground();
  put_player_level("dunes", player_owner("p1", {5, 4, -4}, 0, {level::terrain_object({.name = "ground"}, t)}), true);

  struct Seen {
    uint32_t entity = 0, code = 0, terrain = 0;
    Vec3 start{}, driven{};
    float lowest_y = 1e9f;
    bool finite = true;
    uint32_t shots_before = 0;
    float supply_before = 0, supply_last = 0;
    bool shot_felt = false;  // the shot's vibration ran on the player's pad
  } seen;
  int frame = 0;
  constexpr int FRAMES = 60, FIRE = 40;
  g_level_frame = [&] {
    ++frame;
    if (frame == 1) {
      seen.entity = first_of(ENTITY_GROUP, CLS);
      seen.terrain = terrain_object_handle();
      if (const uint32_t b = resolve_handle(seen.entity)) {
        EntityBase& e = guest_ref<EntityBase>(b);
        seen.start = e.position;
        vibration_enabled_flag() = 1;  // the options' vibration setting
      }
      if (const uint32_t pb = resolve_handle(handle_field_d0(find_player_start(0))))
        seen.code = guest_ref<CameraController>(pb).mode_code;
      PadReport r;
      r.left_y = 32767;  // full ahead
      set_scripted_pad(0, r);
      return false;
    }
    if (const uint32_t b = resolve_handle(seen.entity)) {
      const EntityBase& e = guest_ref<EntityBase>(b);
      if (frame > 10) seen.lowest_y = std::min(seen.lowest_y, e.position.y);
      if (frame == FIRE - 1) {
        seen.driven = e.position;
        seen.supply_before = e.primary_supply;
        seen.shots_before = shots_credited();
      }
      seen.supply_last = e.primary_supply;
      for (float v : {e.velocity.x, e.velocity.y, e.velocity.z, e.position.x, e.position.z})
        seen.finite = seen.finite && std::isfinite(v);
    }
    if (frame == FIRE) {
      PadReport r;
      r.left_y = 32767;
      r.analog[2] = 255;  // X: the primary fire
      set_scripted_pad(0, r);
    }
    if (frame >= FIRE && vibration_port(0).effect == FAMILY_A_SHOT_VIBRATION) seen.shot_felt = true;
    if (frame > FRAMES) {
      set_scripted_pad(0, PadReport{});  // released, or the front end after the level reads it
      return true;
    }
    return false;
  };
  EXPECT_EQ(run_level("dunes"), "L56:dunes A56* F10");
  ASSERT_NE(seen.entity, 0u);
  EXPECT_NE(seen.terrain, 0u) << "the level's record made no terrain object";
  EXPECT_EQ(seen.code, FAMILY_A_CODE_STATE0);
  EXPECT_TRUE(seen.finite);
  const float dx = seen.driven.x - seen.start.x, dz = seen.driven.z - seen.start.z;
  EXPECT_GT(std::sqrt(dx * dx + dz * dz), 5.0f) << "from " << seen.start.x << "," << seen.start.z << " to "
                                                << seen.driven.x << "," << seen.driven.z;
  // It stands on the ground (at height 2) rather than sinking through it.
  EXPECT_GT(seen.lowest_y, 2.0f);
  // Nothing fired before the button; held, it fired its first weapon: the weapon accepted shots
  // (credited to the player), each spending the entity's primary supply, and the shot's
  // vibration ran on the pad.
  EXPECT_EQ(seen.shots_before, 0u);
  EXPECT_EQ(seen.supply_before, 10.0f);
  EXPECT_GE(shots_credited(), 2u);
  EXPECT_LT(seen.supply_last, seen.supply_before);
  EXPECT_TRUE(seen.shot_felt);
}


// On a terrain the stick's sideways push turns the entity on the spot: the follow camera says so
// once at the end of each turn (never while it turns), with where the entity stands, how far it
// turned since it last faced still and the heading it faces then (degrees from +z towards +x, the
// entity's forward axis across the ground). A full push to the left turns it far to the lower
// headings; half a push to the right a little back, that turn counted from the first one's end.
TEST_F(PlayerLevel, TheFollowCameraSaysOnceAtTheEndOfEachTurnHowFarTheEntityTurnedAndWhereItFaces) {
  if (!resource_type_entry(VHM_TYPE)) register_terrain_type();
  const VhmTerrain t = level::flat_ground();
  put_player_level("dunes", player_owner("p1", {5, 4, -4}, 0, {level::terrain_object({.name = "ground"}, t)}), true);
  uint32_t entity = 0;
  float heading[3] = {};  // at the start, after the first turn and after the second
  int frame = 0;
  constexpr int LEFT_END = 20, FIRST_REST = 70, RIGHT_END = 85, SECOND_REST = 135;
  auto stick_x = [](int16_t x) {
    PadReport r;
    r.left_x = x;
    set_scripted_pad(0, r);
  };
  auto heading_now = [&] {
    const Mat3& o = guest_ref<EntityBase>(resolve_handle(entity)).orientation;
    const float deg = std::atan2(o.m[0][2], o.m[2][2]) * 180.0f / 3.14159265f;
    return deg < 0 ? deg + 360.0f : deg;
  };
  LogCapture log;
  size_t lines_while_turning = 0;
  g_level_frame = [&] {
    ++frame;
    if (frame == 1) {
      entity = first_of(ENTITY_GROUP, CLS);
      if (!resolve_handle(entity)) return true;
      heading[0] = heading_now();
      stick_x(-32767);
    }
    if (frame == LEFT_END || frame == RIGHT_END) {
      lines_while_turning += log.count("[CAMERA] player 0's entity at");
      set_scripted_pad(0, PadReport{});
    }
    if (frame == FIRST_REST) {
      heading[1] = heading_now();
      stick_x(16384);
    }
    if (frame == SECOND_REST) heading[2] = heading_now();
    return frame >= SECOND_REST;
  };
  EXPECT_EQ(run_level("dunes"), "L56:dunes A56* F10");
  ASSERT_NE(entity, 0u);
  EXPECT_EQ(lines_while_turning, 1u) << "a line while the entity turned (only the first turn's end is before the second)";
  std::vector<std::string> turns;
  for (const std::string& line : log.lines())
    if (line.find("[CAMERA] player 0's entity at") != std::string::npos) turns.push_back(line);
  ASSERT_EQ(turns.size(), 2u);
  auto change = [](float from, float to) {
    float d = std::fmod(to - from + 540.0f, 360.0f) - 180.0f;
    return d;
  };
  EXPECT_LT(change(heading[0], heading[1]), -20.0f);
  EXPECT_GT(change(heading[1], heading[2]), 1.0f);
  EXPECT_LT(change(heading[1], heading[2]), -change(heading[0], heading[1]) / 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(turns[i]);
    float x = 0, z = 0, turned = 0, faces = 0;
    ASSERT_EQ(std::sscanf(turns[i].c_str(), "[CAMERA] player 0's entity at (%f, %f) turns %f degrees and faces heading %f",
                          &x, &z, &turned, &faces), 4);
    EXPECT_NEAR(x, 5.0f, 0.2f);
    EXPECT_NEAR(z, -4.0f, 0.2f);
    EXPECT_NEAR(change(heading[i + 1], faces), 0.0f, 0.06f);
    EXPECT_NEAR(turned, change(heading[i], heading[i + 1]), 0.06f);
  }
}

// Two players on a terrain: the level's root owner holds player 0's controller and a second
// owner player 1's. Each gets its own entity of the family and the screen is split between their
// views (player 0's the upper half, player 1's the lower). Each entity drives under its own pad
// alone: player 0's from the start, player 1's only from half way on, and each player's camera
// (the follow view the driving set's mode enters) keeps its eye behind its own entity.
TEST_F(PlayerLevel, TwoPlayersEachDriveTheirOwnEntityWithTheirOwnHalfOfTheScreenFollowingIt) {
  plug_scripted_pad(1);
  if (!resource_type_entry(VHM_TYPE)) register_terrain_type();
  put_player_level("pair",
                   player_owner("p1", {5, 4, -4}, 0,
                                {player_owner("p2", {-30, 4, 20}, 1, {}, {-35, 0, 24}),
                                 level::terrain_object({.name = "ground"}, level::flat_ground())}),
                   true);

  struct PlayerSeen {
    uint32_t player = 0, entity = 0, code = 0;
    Rect viewport{};
    Vec3 start{}, half{}, end{};              // the entity's position at those frames
    Vec3 eye_start{}, eye_half{}, eye_end{};  // its view's eye
    float nearest = 1e9f, farthest = 0;       // the eye's horizontal distance from its entity
    float lowest_lift = 1e9f;                 // the eye's least height above it
  } seen[2];
  uint32_t players = 0;
  Rect screen{};
  int frame = 0;
  constexpr int FRAMES = 50, HALF = 25, REST = 40;
  // The follow view's back distance, eye height and anchor height (the title's class data).
  constexpr float FOLLOW[3] = {title_player::FOLLOW_BACK, title_player::FOLLOW_EYE_HEIGHT,
                               title_player::FOLLOW_ANCHOR_HEIGHT};
  auto eye_of = [](const PlayerSeen& p) {
    const uint32_t pb = resolve_handle(p.player);
    const uint32_t view = pb ? guest_ref<CameraController>(pb).view.view : 0;
    return view ? guest_ref<RenderView>(view).eye : Vec3{};
  };
  auto position_of = [](const PlayerSeen& p) {
    const uint32_t b = resolve_handle(p.entity);
    return b ? guest_ref<EntityBase>(b).position : Vec3{};
  };
  auto ahead = [](uint32_t port) {
    PadReport r;
    r.left_y = 32767;
    set_scripted_pad(port, r);
  };
  g_level_frame = [&] {
    ++frame;
    if (frame == 1) {
      players = guest_read<uint32_t>(PLAYER_COUNT_ADDR);
      GuestStackFrame f;
      const uint32_t r = f.alloc<Rect>();
      screen_rect_full(r);
      screen = guest_read<Rect>(r);
      for (uint32_t i = 0; i < 2; ++i) {
        PlayerSeen& p = seen[i];
        p.player = player_object_handle(i);
        if (const uint32_t pb = resolve_handle(p.player)) {
          const CameraController& c = guest_ref<CameraController>(pb);
          p.entity = c.entity;
          p.code = c.mode_code;
          if (c.view.view) p.viewport = guest_read<Rect>(c.view.view + offsetof(RenderView, viewport));
        }
      }
      ahead(0);  // player 0 drives; player 1 leaves the stick until half way
      return false;
    }
    for (PlayerSeen& p : seen) {
      const Vec3 at = position_of(p), eye = eye_of(p);
      p.nearest = std::min(p.nearest, distance_xz(eye, at));
      p.farthest = std::max(p.farthest, distance_xz(eye, at));
      p.lowest_lift = std::min(p.lowest_lift, eye.y - at.y);
      if (frame == 2) p.start = at, p.eye_start = eye;
      if (frame == HALF) p.half = at, p.eye_half = eye;
      p.end = at, p.eye_end = eye;
    }
    if (frame == HALF) ahead(1);
    if (frame == FRAMES) {  // both released: the entities brake to a stop
      set_scripted_pad(0, PadReport{});
      set_scripted_pad(1, PadReport{});
    }
    return frame > FRAMES + REST;
  };
  render_globals().screen_width = 640;  // the outer flow's test start-up sets no display mode
  render_globals().screen_height = 480;
  LogCapture log;
  EXPECT_EQ(run_level("pair"), "L56:pair A56* F10");
  unplug_scripted_pad(1);
  EXPECT_EQ(players, 2u);
  ASSERT_NE(seen[0].entity, 0u);
  ASSERT_NE(seen[1].entity, 0u);
  EXPECT_NE(seen[0].entity, seen[1].entity);
  EXPECT_EQ(handle_class(seen[0].entity), CLS);
  EXPECT_EQ(handle_class(seen[1].entity), CLS);
  // The split: player 0's view ends half way down the screen, player 1's starts there.
  EXPECT_EQ(screen.bottom, 480);
  EXPECT_EQ(seen[0].viewport.top, screen.top);
  EXPECT_EQ(seen[0].viewport.bottom, screen.bottom / 2);
  EXPECT_EQ(seen[1].viewport.top, screen.top + screen.bottom / 2);
  EXPECT_EQ(seen[1].viewport.bottom, screen.bottom);
  // Both controllers are in the driving set's mode, each entity driving under its own pad alone.
  EXPECT_EQ(seen[0].code, FAMILY_A_CODE_STATE0);
  EXPECT_EQ(seen[1].code, FAMILY_A_CODE_STATE0);
  EXPECT_GT(distance_xz(seen[0].start, seen[0].half), 3.0f);
  EXPECT_LT(distance_xz(seen[1].start, seen[1].half), 0.1f) << "player 1's entity moved under player 0's pad";
  EXPECT_GT(distance_xz(seen[1].half, seen[1].end), 3.0f) << "player 1's pad did not drive its entity";
  // Each view's eye moved with its own entity, above it (the eye height plus the anchor's) and
  // behind it, trailing it in the direction it drove: from the class's back distance it eases out
  // to twice that, a split view's (player 1's eye does so while its entity still stands).
  const float split_back = 2 * FOLLOW[0];
  EXPECT_NEAR(distance_xz(seen[1].eye_half, seen[1].half), split_back, 0.1f);
  // The follow camera said so once for each: each entity set off from its start, and came to rest
  // with its view's eye the split view's back distance behind it.
  EXPECT_EQ(log.count("[CAMERA] player 0's entity sets off from (5.0, -4.0); its view follows"), 1u);
  EXPECT_EQ(log.count("[CAMERA] player 1's entity sets off from (-30.0, 20.0); its view follows"), 1u);
  for (const char* player : {"player 0's", "player 1's"}) {
    SCOPED_TRACE(player);
    EXPECT_EQ(log.count(std::string("[CAMERA] ") + player + " entity comes to rest at"), 1u);
  }
  char behind[32];
  std::snprintf(behind, sizeof behind, "%.1f behind it", split_back);
  EXPECT_EQ(log.count(behind), 2u);
  for (const PlayerSeen& p : seen) {
    EXPECT_LT(distance_xz(p.eye_start, p.start), FOLLOW[0] + 3.0f);  // a few steps out from the class's
    EXPECT_NEAR(distance_xz(p.eye_end, p.end), split_back, 0.1f);
    EXPECT_GT(p.nearest, FOLLOW[0] - 0.5f);
    EXPECT_LT(p.farthest, split_back + 0.5f);
    EXPECT_GT(p.lowest_lift, FOLLOW[1] + FOLLOW[2] - 0.5f);
    const float mx = p.end.x - p.start.x, mz = p.end.z - p.start.z, moved = std::hypot(mx, mz);
    if (moved > 0) {
      EXPECT_GT(((p.end.x - p.eye_end.x) * mx + (p.end.z - p.eye_end.z) * mz) / moved, split_back - 0.5f);
    }
  }
}

// The entity's three modes on a terrain level: it starts in the mode its player chose (the spawn
// tables' start mode), whose mount, block row and shield it takes and whose camera-mode code it
// sends; it drives under the held stick in that mode; a hit that empties the shield without
// killing drops it to mode 0 (the mount flies apart, the block is mode 0's row of the same motion
// set, and from mode 2 the camera gets the driving code back), and it drives on.
TEST_F(PlayerLevel, TheEntityDrivesInEachModeAndAModeChangeSwapsItsBlockMountShieldAndCameraMode) {
  if (!resource_type_entry(VHM_TYPE)) register_terrain_type();
  // Mode 0 has none; the title's words give modes 1 and 2 theirs.
  const float (&SHIELD)[3] = title_gameplay::MODE_SHIELDS;
  const struct {
    uint32_t mode, mount_class, code;
  } cases[] = {{1, FAMILY_A_MODE1_MOUNT_CLASS, FAMILY_A_CODE_STATE0}, {2, FAMILY_A_MODE2_MOUNT_CLASS, FAMILY_A_CODE_MODE2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    reset_run();
    put_player_level("modes", player_owner("p1", {5, 4, -4}, 0, {level::terrain_object({.name = "ground"}, level::flat_ground())}),
                     true);
    guest_ref<PlayerSpawnTables>(player_spawn_tables()).start_mode[0] = static_cast<int32_t>(c.mode);

    struct ModeSeen {
      uint32_t mode = 0, mount = 0, mount_class = 0, block = 0, code = 0;
      float shield = 0;
      Vec3 at{};
    };
    ModeSeen first, driven, dropped, last;
    int16_t first_mount_state = DEFAULT_STATE;
    uint32_t entity = 0, record = 0, set_block0 = 0, set_block = 0;
    int frame = 0;
    constexpr int FRAMES = 50, HIT = 25;
    auto look = [&](ModeSeen& m) {
      const uint32_t b = resolve_handle(entity);
      if (!b) return;
      const FamilyABody& f = guest_ref<FamilyABody>(b);
      m.mode = f.base.mode;
      m.mount = f.weapon_mount;
      m.mount_class = f.weapon_mount ? handle_class(f.weapon_mount) : 0;
      m.block = f.base.class_block;
      m.shield = f.base.shield;
      m.at = f.base.position;
      if (const uint32_t pb = resolve_handle(handle_field_d0(find_player_start(0))))
        m.code = guest_ref<CameraController>(pb).mode_code;
    };
    g_level_frame = [&] {
      ++frame;
      if (frame == 1) {
        entity = first_of(ENTITY_GROUP, CLS);
        if (const uint32_t b = resolve_handle(entity)) {
          FamilyABody& f = guest_ref<FamilyABody>(b);
          record = f.record;
          look(first);
          for (uint32_t st = 0; st < 4; ++st)
            if (record && f.base.class_block == record + family_a_block_offset(c.mode, st)) {
              set_block0 = record + family_a_block_offset(0, st);
              set_block = f.base.class_block;
            }
        }
        PadReport r;
        r.left_y = 32767;
        set_scripted_pad(0, r);
        return false;
      }
      if (frame == HIT - 1) look(driven);
      if (frame == HIT) {
        // More than the shield, less than the shield and the hit points together.
        GuestStackFrame f;
        const uint32_t payload = f.alloc<DamagePayload>();
        guest_write(payload, DamagePayload{0, 0, SHIELD[c.mode] + 10.0f, 0, {}, {}});
        send_message(MSG_DAMAGE, 0, entity, payload, sizeof(DamagePayload));
        look(dropped);
      }
      // The dropped mount flies apart as debris (its own state) from the next frame on.
      if (frame == HIT + 1 && first.mount && resolve_handle(first.mount))
        first_mount_state = guest_ref<InstanceHeader>(handle_record(first.mount)).state;
      if (frame > FRAMES) {
        look(last);
        set_scripted_pad(0, PadReport{});
        return true;
      }
      return false;
    };
    EXPECT_EQ(run_level("modes"), "L56:modes A56* F10");
    ASSERT_NE(entity, 0u);
    ASSERT_NE(record, 0u);
    // Spawned in the chosen mode: its mount, its row of the block grid, its shield, its code.
    EXPECT_EQ(first.mode, c.mode);
    EXPECT_EQ(first.mount_class, c.mount_class);
    EXPECT_NE(set_block, 0u) << "the block is no row of mode " << c.mode;
    EXPECT_EQ(first.shield, SHIELD[c.mode]);
    EXPECT_EQ(first.code, c.code);
    EXPECT_GT(distance_xz(first.at, driven.at), 3.0f) << "no drive in mode " << c.mode;
    EXPECT_EQ(driven.mode, c.mode);
    // The hit took the shield: mode 0, no mount, mode 0's block of the same set, the driving code.
    EXPECT_EQ(dropped.mode, 0u);
    EXPECT_EQ(dropped.mount, 0u);
    EXPECT_EQ(first_mount_state, MOUNT_STATE_DEBRIS) << "mode " << c.mode << "'s mount was left on";
    EXPECT_EQ(dropped.block, set_block0);
    EXPECT_NE(dropped.block, set_block);
    EXPECT_EQ(dropped.code, FAMILY_A_CODE_STATE0);
    EXPECT_EQ(last.mode, 0u);
    EXPECT_GT(distance_xz(dropped.at, last.at), 3.0f) << "no drive in mode 0";
  }
}

// The secondary fire's lock: on a terrain level with guided projectile groups (the lock's class
// slots) waiting around the entity, holding the secondary fire locks the entity onto the one of
// another side inside the cone around the player's view (not a nearer one of its own side straight
// ahead, nor a nearer one of another side outside the cone), and the shot goes to its second
// weapon, which the player feels on the pad; released, the lock goes.
TEST_F(PlayerLevel, TheSecondaryFireLocksOntoATargetInTheAimingConeAndFires) {
  if (!resource_type_entry(VHM_TYPE)) register_terrain_type();
  put_player_level("range", player_owner("p1", {5, 4, -4}, 0, {level::terrain_object({.name = "ground"}, level::flat_ground())}),
                   true);
  uint32_t entity = 0, target = 0, own_side = 0, outside = 0;
  uint32_t locked_before = 0, locked_held = 0, locked_after = 0, shots_before = 0, shots_held = 0;
  int frame = 0, waiting_held = 0;
  constexpr int HOLD = 10, RELEASE = 20, FRAMES = 25;
  bool felt_before = false, felt = false;
  g_level_frame = [&] {
    ++frame;
    const uint32_t b = resolve_handle(entity);
    if (frame == 1) {
      entity = first_of(ENTITY_GROUP, CLS);
      const uint32_t eb = resolve_handle(entity);
      if (!eb) return true;
      FamilyABody& f = guest_ref<FamilyABody>(eb);
      vibration_enabled_flag() = 1;
      // The lock's margin, range and cone (30 degrees) in the set's parameter record.
      const float lock[3] = {10.0f, 200.0f, 30.0f};
      for (uint32_t k = 0; k < 3; ++k)
        guest_write<float>(guest_read<uint32_t>(f.set_params + 4 * (FAMILY_A_PARAM_LOCK_MARGIN + k)), lock[k]);
      // The entity and its view face +z; the search walks the candidates in this order.
      const Vec3 at = f.base.position;
      outside = lock_candidate({at.x + 40, at.y, at.z + 5}, entity, 2);
      own_side = lock_candidate({at.x, at.y + 1, at.z + 30}, entity, f.base.side);
      target = lock_candidate({at.x + 8, at.y + 2, at.z + 60}, entity, 2);
      return false;
    }
    if (b) {
      const uint32_t locked = guest_ref<FamilyABody>(b).locked_target;
      if (frame < HOLD && locked) locked_before = locked;
      if (frame == RELEASE - 1) {
        locked_held = locked, shots_held = shots_credited();
        for (uint32_t h : {target, own_side, outside})
          waiting_held += resolve_handle(h) && handle_class(h) == FAMILY_A_LOCK_FIRST_SLOT &&
                          guest_ref<InstanceHeader>(handle_record(h)).state == 0;
      }
      if (frame == FRAMES) locked_after = locked;
    }
    const bool vibrating = vibration_port(0).effect == FAMILY_A_SECONDARY_VIBRATION;
    if (frame < HOLD) felt_before = felt_before || vibrating, shots_before = shots_credited();
    else if (frame < RELEASE) felt = felt || vibrating;
    if (frame == HOLD || frame == RELEASE) {
      PadReport r;
      if (frame == HOLD) r.analog[1] = 255;  // B: the secondary fire
      set_scripted_pad(0, r);
    }
    return frame > FRAMES;
  };
  EXPECT_EQ(run_level("range"), "L56:range A56* F10");
  ASSERT_NE(entity, 0u);
  EXPECT_NE(target, 0u);
  EXPECT_NE(own_side, 0u);
  EXPECT_NE(outside, 0u);
  // The candidates were guided projectile groups still waiting at their launch while the lock held.
  EXPECT_EQ(waiting_held, 3);
  EXPECT_EQ(locked_before, 0u);
  EXPECT_EQ(locked_held, target);
  EXPECT_EQ(locked_after, 0u);
  // The second weapon accepted the shots (credited to the player) and the pad ran its vibration.
  EXPECT_FALSE(felt_before);
  EXPECT_EQ(shots_before, 0u);
  EXPECT_GE(shots_held, 1u);
  EXPECT_TRUE(felt);
}

}  // namespace
