// End to end: the radar of a one-player view in a level made by the level builder and run by the
// outer flow through the real frame loop. The radar's class load reads its meshes from the game's
// files: the list of the three arrows and the centre model and the six single meshes of the
// markers, the ground mark, the alert overlay and the halo, each written here as a mesh group of
// its own colour. At the hand-over the player's entity gets an entity of another side above and
// ahead of it as its linked object, a prop (of a class the level needs) to its west, a guide
// point further west and a guided projectile coming at it from the south-east. The frame (pinned
// by hash on the CPU rasteriser, and drawn by the Direct3D 11 back end within a tolerance on
// Windows) shows in the radar's corner the centre model, the arrows toward the linked object, the guide
// point and the projectile, the linked object's marker with its halo and line, and the prop's
// marker with its line.
#include <cstdlib>
#include <cstring>

#include "game/drawable_kinds/meshes.h"
#include "game/entities/family_b/family_b.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/prop_records.h"
#include "game/object_framework/game_tables.h"
#include "game/resources/group_type.h"
#include "game/terrain/lit_mesh.h"
#include "tests/game/screens/level_flow/display_level_fixture.h"
#include "tests/support/vxo_writer.h"

namespace {

using namespace display_level_test;

// The radar's meshes by index, each of its own colour (0xRRGGBB; the line colours of the markers,
// yellow and green here, are none of them).
constexpr uint32_t TARGET_ARROW_RGB = 0xFF2020, GUIDE_ARROW_RGB = 0xFF20FF, PROJECTILE_ARROW_RGB = 0xFF8000,
                   CENTRE_RGB = 0x2080FF, HOSTILE_RGB = 0x800000, ENTITY_MARKER_RGB = 0xE0E0FF, PROP_MARKER_RGB = 0x00C0C0,
                   GROUND_MARK_RGB = 0x806040, ALERT_RGB = 0x404040, HALO_RGB = 0x8000FF;
constexpr uint32_t ENTITY_LINE_RGB = 0xFFFF00, PROP_LINE_RGB = 0x00FF00;

// The radar's corner of the 640 x 480 screen.
constexpr display_level_test::Box RADAR_CORNER{340, 0, 639, 229};

using vxo_files::ColouredMesh;

// A flat arrow along +z (the direction the radar turns it to), clear of the centre model.
ColouredMesh arrow(const char* name, uint32_t rgb) {
  return {name, {{-1.0f, 0, 2.5f}, {1.0f, 0, 2.5f}, {0, 0, 4.5f}}, {0, 1, 2}, 0xFF000000u | rgb};
}
// A square of half-side `r` across the x-z plane (the centre model, the alert overlay).
ColouredMesh ground_square(const char* name, float r, uint32_t rgb) {
  return {name, {{-r, 0, -r}, {r, 0, -r}, {r, 0, r}, {-r, 0, r}}, {0, 1, 2, 0, 2, 3}, 0xFF000000u | rgb};
}
// A square of half-side `r` across the x-y plane at depth `z`: the markers, which the radar turns
// to face its eye (its +z away from the eye).
ColouredMesh facing_square(const char* name, float r, float z, uint32_t rgb) {
  return {name, {{-r, -r, z}, {r, -r, z}, {r, r, z}, {-r, r, z}}, {0, 1, 2, 0, 2, 3}, 0xFF000000u | rgb};
}

// The names the radar's class load reads at its image addresses.
constexpr const char* LIST_NAME = "radar_list";
constexpr const char* SINGLE_NAMES[6] = {"radar_hostile", "radar_entity", "radar_prop",
                                         "radar_ground", "radar_alert", "radar_halo"};

void plant_text(uint32_t at, const char* text) { std::memcpy(g2h(at), text, std::strlen(text) + 1); }

class DisplayRadarLevel : public DisplayLevel {
 protected:
  // The types of the radar's files: mesh groups, their placeable mesh instances and the lit
  // meshes the radar makes of them.
  void SetUp() override {
    DisplayLevel::SetUp();
    register_vxo_type();
    register_type_7();
    register_type_16();
  }
  // The radar's files and the game-image values it reads: its eye 12 above and 16 behind the
  // centre, a horizontal scale that puts what stands 10 away 4 from the centre (the level's range
  // is 1000), heights a quarter of the world's, clamped at 8, lines while the alert is below a
  // half, ground marks under markers more than 1 off the plane, and a halo 1.6 times the marker.
  void give_the_radar_its_meshes() {
    vxo_files::put_white_texture();
    vxo_files::put_group(LIST_NAME, {arrow("radar_to_target", TARGET_ARROW_RGB), arrow("radar_to_guide", GUIDE_ARROW_RGB),
                                     arrow("radar_to_projectile", PROJECTILE_ARROW_RGB),
                                     ground_square("radar_centre", 1.5f, CENTRE_RGB)});
    const ColouredMesh singles[6] = {facing_square("radar_hostile", 0.8f, 0, HOSTILE_RGB),
                                     facing_square("radar_entity", 0.8f, 0, ENTITY_MARKER_RGB),
                                     facing_square("radar_prop", 0.8f, 0, PROP_MARKER_RGB),
                                     facing_square("radar_ground", 0.4f, 0, GROUND_MARK_RGB),
                                     ground_square("radar_alert", 10.0f, ALERT_RGB),
                                     facing_square("radar_halo", 0.8f, 0.3f, HALO_RGB)};
    for (int k = 0; k < 6; ++k) vxo_files::put_group(SINGLE_NAMES[k], {singles[k]});
    plant_text(RADAR_LIST_NAME_ADDR, LIST_NAME);
    for (int k = 0; k < 6; ++k) plant_text(RADAR_MESH_NAME_ADDR[k], SINGLE_NAMES[k]);
    const struct {
      uint32_t at;
      float value;
    } floats[] = {{RADAR_EYE_HEIGHT_ADDR, 12.0f},  {RADAR_EYE_DEPTH_ADDR, -16.0f},  {RADAR_RANGE_ADDR, 1000.0f},
                  {RADAR_SCALE_H_ADDR, 400.0f},    {RADAR_SCALE_V_ADDR, 1.0f},      {RADAR_DIVISOR_V_ADDR, 4.0f},
                  {RADAR_HEIGHT_HIGH_ADDR, 8.0f},  {RADAR_HEIGHT_LOW_ADDR, -8.0f},  {RADAR_HALO_SCALE_ADDR, 1.6f},
                  {RADAR_HALO_RESCALE_ADDR, 0.625f}};
    for (const auto& f : floats) guest_write<float>(f.at, f.value);
    guest_write<double>(RADAR_LINE_ALERT_MAX_ADDR, 0.5);
    guest_write<double>(RADAR_GROUND_MARK_MIN_ADDR, 1.0);
  }

  // The prop class the level needs: class 0, whose model is the group the class names.
  void give_the_level_a_prop_class() {
    class_rows.push_back({PROP_GROUP, 0});
    vxo_files::put_group(PROP_MODEL_NAMES[0], {facing_square("crate_model", 0.5f, 0, 0xA0A0A0)});
  }

  // At the hand-over: the entity's linked object, an entity of side 2 above and ahead of it; the
  // guide point to its west; a guided projectile to its south-east whose target is the entity,
  // in the entity's first slot of the projectiles coming at it.
  void give_the_entity_what_the_radar_shows() {
    then_at_hand_over = [this] {
      const uint32_t entity = entity_of(0), b = resolve_handle(entity);
      ASSERT_NE(b, 0u);
      const Vec3 at = guest_ref<EntityBase>(b).position;
      uint32_t linked = 0;
      {
        GuestStackFrame f;
        const uint32_t r = f.alloc(sizeof(EntityInitRecord));
        EntityInitRecord& e = guest_ref<EntityInitRecord>(r);
        e = {};
        e.position = {at.x + 8, at.y + 6, at.z + 12};
        e.side = 2;
        linked = create_object(ENTITY_GROUP, PLAYER_ENTITY_CLASS, r, sizeof(EntityInitRecord));
      }
      ASSERT_NE(resolve_handle(linked), 0u);
      if (const uint32_t m = guest_ref<EntityBase>(resolve_handle(linked)).model) instance_modify_flags(m, 0, SCENE_NOT_DRAWN);
      EntityLinkRecord& l = guest_ref<EntityBase>(resolve_handle(entity)).link;
      l.active = 1;
      l.count = 1;
      l.entries[0] = l.current = linked;
      GuestStackFrame f;
      const uint32_t guide = f.alloc<Vec3>();
      guest_write(guide, Vec3{at.x - 20, at.y, at.z});
      group3_table_set_a(1, guide, 0);
      {
        GuestStackFrame g;
        const uint32_t r = g.alloc(sizeof(PropInitRecord));
        guest_write(r, PropInitRecord{{at.x - 10, at.y - 4, at.z + 8}, {0, 0, 0}, 0});
        ASSERT_NE(resolve_handle(create_object(PROP_GROUP, 0, r, sizeof(PropInitRecord))), 0u);
      }
      const uint32_t projectile = family_a_test::lock_candidate({at.x + 15, at.y, at.z - 10}, entity, 2);
      ASSERT_NE(resolve_handle(projectile), 0u);
      FamilyBBody& group = guest_ref<FamilyBBody>(resolve_handle(projectile));
      group.target_handle = entity;  // homing on the entity with one live record
      if (group.live_sub_projectiles < 1) group.live_sub_projectiles = 1;
      group.subs[0].active = 1;
      guest_ref<EntityBase>(resolve_handle(entity)).attacker_handles[0] = projectile;
    };
  }
  void run_radar(std::vector<uint8_t>& frame) {
    give_the_radar_its_meshes();
    give_the_level_a_prop_class();
    give_the_entity_what_the_radar_shows();
    run(true, frame);
  }
};

// How many of the box's pixels lie within 12 of `rgb` in each channel, and where they lie on average.
struct Seen {
  size_t count = 0;
  double x = 0, y = 0;
};
Seen seen_colour(const std::vector<uint8_t>& f, uint32_t rgb, const display_level_test::Box& r = RADAR_CORNER) {
  Seen s;
  for (int32_t y = r.top; y <= r.bottom; ++y)
    for (int32_t x = r.left; x <= r.right; ++x) {
      const uint32_t p = pixel(f, uint32_t(x), uint32_t(y));
      bool near = true;
      for (int k = 0; k < 24; k += 8) near &= std::abs(int(p >> k & 0xFF) - int(rgb >> k & 0xFF)) <= 12;
      if (!near) continue;
      ++s.count;
      s.x += x;
      s.y += y;
    }
  if (s.count) s.x /= double(s.count), s.y /= double(s.count);
  return s;
}

// The radar over the world in the top-right corner (its corner keeps the world: the radar's clear
// takes the depth alone): the centre model at the middle, the arrow toward the linked object to
// its north-east, toward the guide point to its west and toward the projectile to its south-east
// (north is up the radar, away from its eye); the linked object's marker north-east of the
// centre with its halo around it, its yellow line and its ground mark; the prop's marker to the
// west with its green line. No entity is of the hostile side and no alert runs.
TEST_F(DisplayRadarLevel, TheRadarShowsItsCentreModelArrowsAndMarkers) {
  std::vector<uint8_t> got;
  run_radar(got);
  const SeenView& v = seen[0];
  ASSERT_TRUE(v.display_live);
  EXPECT_EQ(v.radar_class, 0u);
  EXPECT_NE(v.radar_shown, 0u);
  const Seen centre = seen_colour(got, CENTRE_RGB);
  ASSERT_GT(centre.count, 100u) << "the centre model";
  EXPECT_NEAR(centre.x, 490, 30);
  EXPECT_NEAR(centre.y, 115, 30);
  const Seen to_target = seen_colour(got, TARGET_ARROW_RGB), to_guide = seen_colour(got, GUIDE_ARROW_RGB),
             to_projectile = seen_colour(got, PROJECTILE_ARROW_RGB);
  EXPECT_GT(to_target.count, 15u) << "the arrow toward the linked object";
  EXPECT_GT(to_target.x, centre.x);
  EXPECT_LT(to_target.y, centre.y);
  EXPECT_GT(to_guide.count, 15u) << "the arrow toward the guide point";
  EXPECT_LT(to_guide.x, centre.x - 10);
  EXPECT_GT(to_projectile.count, 15u) << "the arrow toward the projectile";
  EXPECT_GT(to_projectile.x, centre.x);
  EXPECT_GT(to_projectile.y, centre.y);
  const Seen marker = seen_colour(got, ENTITY_MARKER_RGB), halo = seen_colour(got, HALO_RGB),
             prop_marker = seen_colour(got, PROP_MARKER_RGB);
  EXPECT_GT(marker.count, 10u) << "the linked object's marker";
  EXPECT_GT(marker.x, centre.x);
  EXPECT_LT(marker.y, to_target.y) << "beyond the arrow's tip";
  EXPECT_GT(halo.count, 10u) << "the halo around it";
  EXPECT_NEAR(halo.x, marker.x, 3);
  EXPECT_NEAR(halo.y, marker.y, 3);
  EXPECT_GT(seen_colour(got, GROUND_MARK_RGB).count, 0u) << "the ground mark under the raised marker";
  EXPECT_GT(seen_colour(got, ENTITY_LINE_RGB).count, 0u) << "the line of an entity of another side";
  EXPECT_GT(prop_marker.count, 10u) << "the prop's marker";
  EXPECT_LT(prop_marker.x, centre.x);
  EXPECT_GT(seen_colour(got, PROP_LINE_RGB).count, 0u) << "the prop's line";
  EXPECT_EQ(seen_colour(got, HOSTILE_RGB).count, 0u);
  EXPECT_EQ(seen_colour(got, ALERT_RGB).count, 0u);
  // Nothing of the radar over the valley below its corner (the display's sprites, further west,
  // have reds of their own).
  for (uint32_t rgb : {CENTRE_RGB, TARGET_ARROW_RGB, GUIDE_ARROW_RGB, PROJECTILE_ARROW_RGB, HALO_RGB})
    EXPECT_EQ(seen_colour(got, rgb, {160, 230, int32_t(W) - 1, int32_t(H) - 1}).count, 0u) << std::hex << rgb;
  EXPECT_EQ(frame_hash(got), 6377683641174002282ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(DisplayRadarLevel, TheDirect3D11BackEndDrawsTheRadarOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_radar(frame); });
}
#endif

}  // namespace
