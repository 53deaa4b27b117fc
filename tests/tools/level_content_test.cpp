// The synthetic game's first level as the program plays it: the game folder's files (the level
// package, the entity models, the weapons' materials and sounds, the ground marks) in the test's
// game folder and the title's image words planted, the outer flow loads "lev0" and runs it through
// the real frame loop with a scripted pad. The target's class loads its model and finds its nodes
// by the title's names, the target stands where it lands and the level's script watches it; the
// player's held primary fire destroys it with the first weapon's bolts and the script ends the
// level won.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "game/drawable_kinds/meshes.h"
#include "game/effect_classes/effect_class_records.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/effect_kinds/effect_kinds.h"
#include "game/effect_kinds/effect_records.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entities/family_a/family_a_class_record.h"
#include "game/entities/family_b/family_b.h"
#include "game/entities/family_b/guided_projectiles_constants.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_state.h"
#include "game/level_script/prop_records.h"
#include "game/level_script/script_records.h"
#include "game/models/model_instance.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/script_actions.h"
#include "game/player_camera/player_camera.h"
#include "game/resources/effect_param_block_type.h"
#include "game/resources/group_type.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_constants.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "game/world_objects/world_objects.h"
#include "kernel/kernel_log.h"
#include "runtime/guest_cpu.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/game_shell/level_frame_fixture.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/support/image_bytes.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/resource_type_extras.h"
#include "tests/support/texture_files.h"
#include "tests/support/vxo_writer.h"
#include "tools/front_end_content.h"
#include "tools/front_end_texts.h"
#include "tools/level_content.h"
#include "tools/level_image.h"
#include "tools/level_yard.h"

namespace {

using namespace outer_flow_test;

// Where a game file lies in the test's game folder: the stand-ins keep each type in a folder of
// its own (the title keeps them side by side).
std::string test_path(const level_content::GameFile& f) {
  if (f.tag == level::LEVEL_TAG) return level::package_path(f.name);
  const char* folder = f.tag == "pak"   ? res_test::P_FOLDER_PAK
                       : f.tag == "txr" ? res_test::P_FOLDER_TXR
                       : f.tag == "mtl" ? res_test::P_FOLDER_MTL
                       : f.tag == "vxo" ? res_test::P_FOLDER_VXO
                       : f.tag == "snd" ? SND_FOLDER_TEXT
                       : f.tag == "spt" ? SPT_FOLDER_TEXT
                                        : "";
  return res_test::package_path(folder, f.name, f.tag);
}

// The level's target: the entity whose level word marks it for the target markers.
uint32_t the_target() {
  const uint32_t d = class_descriptor_of(ENTITY_GROUP, level_content::TARGET_CLASS);
  if (!d) return 0;
  const ClassDescriptor& c = guest_ref<ClassDescriptor>(d);
  for (int32_t i = 0; i < c.used_slots; ++i) {
    const uint32_t h = guest_read<uint32_t>(instance_record(c, static_cast<uint32_t>(i)));
    if (const uint32_t b = resolve_handle(h); b && guest_ref<EntityBase>(b).level_extra_a == 1) return h;
  }
  return 0;
}

// The subject of the first condition of the level script's first event.
uint32_t watched_object() {
  const uint32_t d = class_descriptor_of(LEVELSCRIPT_GROUP, 0);
  if (!d || !guest_ref<ClassDescriptor>(d).used_slots) return 0;
  const uint32_t script = resolve_handle(guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), 0)));
  const uint32_t condition = script ? resolve_handle(guest_ref<LevelScript>(script).events[0].conditions[0]) : 0;
  return condition ? guest_ref<Condition6Body>(condition).subject : 0;
}

using level_frame_test::LevelFrame;

class LevelContent : public LevelFrame {
 protected:
  void SetUp() override {
    LevelFrame::SetUp();
    // The title's image words: the players' class data and gameplay words, then the levels' own
    // (the models' and nodes' names, the target class's data over the players', the gravity
    // switch), and the resource types the level's classes load beside the level frame's.
    plant_image_bytes(player_class_image_bytes());
    plant_image_bytes(gameplay_image_bytes());
    plant_image_bytes(unit_table_image_bytes());
    plant_image_bytes(level_content_image_bytes());
    const std::pair<uint32_t, void (*)()> types[] = {
        {VXO_TYPE, &register_vxo_type}, {EFFECT_TYPE, &register_effect_type},
        {BPS_TYPE, &register_bps_type}, {SOUND_SET_TYPE, &register_sound_set_type},
        {DCM_TYPE, &register_dcm_type}, {MESH_INSTANCE_TYPE, &register_type_7},
        {PAK_TYPE, &register_pak_type}};
    for (const auto& [type, registration] : types)
      if (!resource_type_entry(type)) registration();
    for (const level_content::GameFile& f : level_content::files()) res_test::put_file(test_path(f), f.bytes);
    with_player_start = true;
    make_level = &level_content::lev0;
  }
  // The level (make_level's, named `level`) opens every file of the game folder as it loads and
  // plays, but the other levels and the files of the classes it does not place (`not_placed`).
  void expect_every_file_opened(const std::string& level, const std::vector<std::string>& not_placed) {
    // The kernel's log of the files it opens (the level frame's start closed the one the stand-ins
    // opened).
    ASSERT_TRUE(kernel_log_open(res_test::game_files().log.string()));
    last_frame = 20;
    std::vector<uint8_t> got;
    run_level(got);
    const std::vector<std::string> opened = res_test::opened_paths();
    for (const level_content::GameFile& f : level_content::files()) {
      if (f.tag == level::LEVEL_TAG && f.name != level) continue;
      if (std::find(not_placed.begin(), not_placed.end(), f.name) != not_placed.end()) continue;
      EXPECT_NE(std::find(opened.begin(), opened.end(), test_path(f)), opened.end()) << test_path(f) << " never opened";
    }
  }
  // The level (make_level's) loads without a refused child of the world's block: every entity,
  // prop, group-5 object and level script it places is held by an entity owner of the block's chain
  // (a chain takes world objects alone); `placed` of them in all.
  void expect_every_placed_object_held(const level::Level& level, int placed) {
    LogCapture log;
    int held = 0;
    at_frame = [&] {
      for (const auto& [group, cls] : level.class_rows) {
        if (group != ENTITY_GROUP && group != PROP_GROUP && group != GROUP5 && group != LEVELSCRIPT_GROUP) continue;
        if (group == ENTITY_GROUP && cls == level_content::PLAYER_CLASS) continue;  // the start's
        for_each_live_instance(group, cls, [&](uint32_t h) {
          ++held;
          EXPECT_NE(group_slot_lookup(h), 0u) << "group " << group << " class " << cls << ": no owner holds it";
        });
      }
    };
    last_frame = 2;
    std::vector<uint8_t> got;
    run_level(got);
    EXPECT_EQ(held, placed);
    EXPECT_FALSE(log.contains("world tree:"));
  }
};

// The level's goal as the goals pages list it: objective 0 of the objective table (all zeros
// before the table is made). The level's script sets it at its first look, a few steps in.
ObjectiveEntry goal_entry() {
  const uint32_t e = group3_table_entry(0);
  return e ? guest_read<ObjectiveEntry>(e) : ObjectiveEntry{};
}
constexpr int GOAL_SET_BY = 20;  // steps: past the script's first look (250 ms)

// The goal set, required and listed with `text`, not yet achieved.
void expect_goal_open(const ObjectiveEntry& g, uint32_t text) {
  EXPECT_EQ(g.in_use, 1u);
  EXPECT_EQ(g.listed, 1u) << "the goals pages would not list it";
  EXPECT_EQ(g.text, text);
  EXPECT_EQ(g.result_set, 0u);
}

TEST_F(LevelContent, TheTargetStandsWithItsModelWhereItLandsWatchedByTheScript) {
  struct Seen {
    uint32_t target = 0, watched = 0, parts = 0;
    int32_t weapon_node = -2, reference_node = -2;
    Vec3 landed{}, last{};
    float hit_points = 0;
  } seen;
  constexpr int LANDED = 40;
  last_frame = 80;
  const auto look = [&](Vec3& at) {
    seen.target = the_target();
    const uint32_t b = resolve_handle(seen.target);
    if (!b) return;
    const EntityBase& e = guest_ref<EntityBase>(b);
    at = e.position;
    seen.hit_points = e.hit_points;
    seen.watched = watched_object();
    if (const uint32_t m = model_resolve(e.model)) seen.parts = static_cast<uint32_t>(model_at(m).part_count);
    const FamilyAClassRecord& r = guest_ref<FamilyAClassRecord>(guest_ref<FamilyABody>(b).record);
    seen.weapon_node = r.load.nodes[0];
    seen.reference_node = r.load.reference_node;
  };
  each_update = [&](int n) {
    if (n == LANDED) look(seen.landed);
  };
  at_frame = [&] { look(seen.last); };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(seen.target, 0u) << "no marked entity of the target class in the level";
  // Its model: the hull, the turret and the barrel, with the muzzle (the first weapons' node) and
  // the turret (the reference node) found among its nodes by the title's names.
  EXPECT_EQ(seen.parts, 3u);
  EXPECT_EQ(seen.weapon_node, 2);
  EXPECT_EQ(seen.reference_node, 1);
  EXPECT_EQ(seen.hit_points, title_levels::TARGET_HIT_POINTS);
  // It dropped onto the valley floor (1 high, the class's radius above it) where it was placed and
  // stays there: the class has no drive of its own.
  EXPECT_FLOAT_EQ(seen.landed.x, level_content::LEV0_TARGET_AT.x);
  EXPECT_FLOAT_EQ(seen.landed.z, level_content::LEV0_TARGET_AT.z);
  EXPECT_NEAR(seen.landed.y, 1.0f + title_player::RADIUS, 0.05f);
  EXPECT_FLOAT_EQ(seen.last.z, seen.landed.z);
  EXPECT_FLOAT_EQ(seen.last.y, seen.landed.y);
  // The level's script watches that entity (its reference names the target's place in the stream).
  EXPECT_EQ(seen.watched, seen.target);
}

// Every file the game folder holds for lev0 is one its classes open as the level loads and plays
// (the models of the player's class and the target's, the sky's picture and material, each of the
// player's weapons' material and shot sound, the bolt's picture, the ground's marks; not the guns'
// model and lev1's yard's files): a file
// written under a name no class asks for is a file the level goes without.
TEST_F(LevelContent, Lev0OpensEveryFileWrittenForIt) {
  char gun[16], launcher[16], guided[3][16];
  std::snprintf(gun, sizeof gun, title_levels::MODEL_NAME_FORMAT, level_content::GUN_CLASS);
  std::snprintf(launcher, sizeof launcher, title_levels::MODEL_NAME_FORMAT, level_content::LAUNCHER_CLASS);
  for (int k = 0; k < 3; ++k)
    std::snprintf(guided[k], sizeof guided[k], family_b_k::NAME_FORMATS[k], level_content::GUIDED_PROJECTILE_CLASS);
  std::vector<std::string> not_placed = {gun, launcher, guided[0], guided[1], guided[2]};  // nor lev1's yard
  for (const level_content::GameFile& f : level_content::yard_files()) not_placed.push_back(f.name);
  expect_every_file_opened("lev0", not_placed);
}

TEST_F(LevelContent, HeldPrimaryFireDestroysTheTargetAndTheScriptWinsTheLevel) {
  constexpr int FIRE_FROM = 40;
  last_frame = 400;
  std::vector<float> hit_points;  // the target's, each time they changed
  uint32_t target = 0;
  int destroyed_at = -1, won_at = -1, step = 0;
  ObjectiveEntry goal_early{}, goal_won{};
  uint32_t goals_met = 0;
  each_update = [&](int n) {
    step = n;
    if (n == GOAL_SET_BY) goal_early = goal_entry();
    if (n == FIRE_FROM) {
      target = the_target();
      PadReport r;
      r.analog[2] = 255;  // X: the primary fire
      set_scripted_pad(0, r);
    }
    if (n < FIRE_FROM) return;
    if (const uint32_t b = resolve_handle(target)) {
      const float hp = guest_ref<EntityBase>(b).hit_points;
      if (hit_points.empty() || hp != hit_points.back()) hit_points.push_back(hp);
    } else if (destroyed_at < 0) {
      destroyed_at = n;
      set_scripted_pad(0, PadReport{});
    }
  };
  ends_early = [&] {
    if (won_at < 0 && level_result_flag()) {
      won_at = step;
      goal_won = goal_entry();
      goals_met = level_end_state().goals_met;
    }
    return won_at >= 0;
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(target, 0u);
  // The script set the level's goal at its first look, and the win marks it achieved: the level
  // ends with its goals met (an open goal would end it on the level-end screen instead).
  expect_goal_open(goal_early, texts::GOAL_LEV0);
  EXPECT_EQ(goal_won.text, texts::GOAL_LEV0);
  EXPECT_EQ(goal_won.result_set, 1u);
  EXPECT_EQ(goal_won.result, 1u);
  EXPECT_EQ(goals_met, 1u);
  // Each bolt of the first weapon takes its damage off the target's hit points until a bolt takes
  // them below nothing, and the target is gone.
  const float damage = weapon_k::KIND_E_TUNING.common.damage;
  ASSERT_GE(hit_points.size(), 2u);
  EXPECT_EQ(hit_points.front(), title_levels::TARGET_HIT_POINTS);
  for (size_t i = 1; i < hit_points.size(); ++i) EXPECT_FLOAT_EQ(hit_points[i - 1] - hit_points[i], damage) << i;
  EXPECT_GT(hit_points.back(), 0.0f);
  EXPECT_LE(hit_points.back(), damage);
  EXPECT_GT(destroyed_at, FIRE_FROM) << "the target was not destroyed";
  // Then the script's event holds and its action ends the level won.
  EXPECT_GE(won_at, destroyed_at) << "the level was not won";
}

// The display's picture panel between levels: each level's end unloads its class and the next
// level loads it again. Its four class sprites each hold a reference of the display's frame
// texture; the class unload lets them go, and the texture is freed; the next load finds the texture
// again under the handle it had, and must not drop a reference the sprites kept from the first.
// The sky over a level's valley (the frame's top, above the far banks) as the backdrop draws it:
// its clear blue and, pictured by the levels' sky material, the field's small triangles as faint
// pale specks blended over that blue; no triangle shows another picture (a gradient sheet, what a
// previous draw left bound or the menus' plain sky picture: texels whose red or green stands above
// their blue, the tinted greens and magentas of whole opaque triangles).
// `bottom` rows from the frame's top, right of x 200 and left of `right`.
void expect_pale_specks_in_the_sky(const std::vector<uint8_t>& got, uint32_t backdrop, uint32_t bottom = 120,
                                   uint32_t right = level_frame_test::W) {
  constexpr uint32_t LEFT = 200;
  ASSERT_EQ(got.size(), size_t{level_frame_test::W} * level_frame_test::H * 4);
  int specks = 0, foreign = 0;
  for (uint32_t y = 0; y < bottom; ++y)
    for (uint32_t x = LEFT; x < right; ++x) {
      const uint32_t p = level_frame_test::pixel(got, x, y);
      const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
      if (p != (backdrop & 0xFFFFFFu)) ++specks;
      if (r > b + 8 || g > b + 24) ++foreign;
    }
  EXPECT_GT(specks, 50) << "the field's triangles show";
  EXPECT_EQ(foreign, 0) << "texels of another picture in the sky";
}

TEST_F(LevelContent, TheSkyShowsItsBlueWithPaleSpecksOnly) {
  std::vector<uint8_t> got;
  run_level(got);
  expect_pale_specks_in_the_sky(got, 0x5078B8u);
}

// The folder's pictures hold their texels in the order the graphics chip reads their swizzled
// format in. Those that have a shape (the impacts' round dot, the bolts' glow, the muzzle flash's
// tongue, the sky field's speck, the ground's scorch), loaded by the game and read in that order,
// each show it whole: the same on both sides of its middle line, clear where it should be clear
// and solid at its core, and the round ones the same across their diagonal and fading (in alpha
// and colour) from the core outwards. A picture written row by row under that format reads
// scrambled (the dot's rim ragged and holed), and its quads show no shape. The plain white
// pictures are white and opaque in every texel.
// A resource of `type` by its name, loaded (one reference, the caller's to release).
uint32_t load_named(uint32_t type, const std::string& resource) {
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(32);
  std::strncpy(reinterpret_cast<char*>(g2h(name)), resource.c_str(), 31);
  return find_or_load_resource(type, name);
}

// Calls `check`(texel, size) with the loaded picture's texel reader (x, y) -> 0xAARRGGBB and its
// side (a square picture).
template <class Check>
void with_texels_of(uint32_t texture_handle, const Check& check) {
  ASSERT_NE(resource_record(texture_handle), 0u);
  const TextureResource& t = guest_ref<TextureResource>(resource_record(texture_handle));
  ASSERT_EQ(t.width, t.height);
  const uint32_t size = t.width;
  GuestStackFrame frame;
  const uint32_t locked = frame.alloc(8);
  ASSERT_EQ(d3d_lock_texture_rect(t.texture, 0, locked, 0, 0), 0u);
  const uint32_t bits = guest_read<uint32_t>(locked + 4);
  // A square swizzled picture interleaves the bits of x and y, x's first.
  check(
      [&](uint32_t x, uint32_t y) {
        uint32_t at = 0;
        for (uint32_t b = 0; (1u << b) < size; ++b) at |= ((x >> b) & 1) << (2 * b) | ((y >> b) & 1) << (2 * b + 1);
        return guest_read<uint32_t>(bits + 4 * at);
      },
      size);
}

TEST_F(LevelContent, ThePicturesHoldTheirShapesInTheChipsTexelOrder) {
  // Calls `check`(texel) with the named picture's texel reader, after checking its size.
  const auto with_texels = [](const char* picture, uint32_t size, const auto& check) {
    const uint32_t handle = load_named(TXR_TYPE, picture);
    ASSERT_NE(handle, 0u);
    with_texels_of(handle, [&](const auto& texel, uint32_t side) {
      ASSERT_EQ(side, size);
      check(texel);
    });
    release_resource(handle);
  };
  struct Picture {
    const char* name;
    uint32_t size;
    std::pair<uint32_t, uint32_t> solid, clear;  // a texel of the core, one of the clear ground
    bool round;                                  // the same across its diagonal too, fading outwards
  };
  const Picture pictures[] = {
      {"shot_impact", 16, {8, 7}, {0, 15}, true},
      {"bolt", 16, {7, 8}, {15, 0}, true},
      {level_content::BLAST_MATERIAL, 32, {16, 15}, {0, 31}, true},
      {"shot_flash", 16, {7, 4}, {7, 15}, false},
      {"sky", 32, {15, 25}, {16, 8}, false},
      {terrain_k::MARK_TEXTURE_NAMES[0], 32, {16, 15}, {31, 0}, true},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    with_texels(p.name, p.size, [&](const auto& texel) {
      const auto alpha = [&](uint32_t x, uint32_t y) { return texel(x, y) >> 24; };
      const auto green = [&](uint32_t x, uint32_t y) { return texel(x, y) >> 8 & 0xFF; };
      EXPECT_GE(alpha(p.solid.first, p.solid.second), 100u);
      EXPECT_EQ(alpha(p.clear.first, p.clear.second), 0u);
      int unmirrored = 0, unround = 0;
      for (uint32_t y = 0; y < p.size; ++y)
        for (uint32_t x = 0; x < p.size; ++x) {
          unmirrored += texel(x, y) != texel(p.size - 1 - x, y);
          if (p.round)
            unround += texel(x, y) != texel(y, x) ||
                       (x + 1 < p.size / 2 && (alpha(x, y) > alpha(x + 1, y) || green(x, y) > green(x + 1, y)));
        }
      EXPECT_EQ(unmirrored, 0) << "texels unlike their mirror across the middle";
      EXPECT_EQ(unround, 0) << "texels unlike their mirror across the diagonal, or brighter than the next one in";
    });
  }
  for (const char* plain : {vxo_files::WHITE_TEXTURE, level_content::PLAIN_EFFECT_PICTURE}) {
    SCOPED_TRACE(plain);
    with_texels(plain, 8, [](const auto& texel) {
      int other = 0;
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) other += texel(x, y) != 0xFFFFFFFFu;
      EXPECT_EQ(other, 0) << "texels other than opaque white";
    });
  }
}

// Every effect the folder writes draws its points through a round picture, clear at its corners
// and solid at its middle, so that no point shows as a square; all but the bolts' impacts (whose
// opaque dots the alpha test cuts round) blend it over the world and write no depth. The
// explosions' picture holds a fire's colours: near white at its middle, a deep orange with little
// blue towards its rim.
TEST_F(LevelContent, EveryEffectDrawsARoundPictureAndTheExplosionsAndSmokeBlendOverTheWorld) {
  constexpr uint32_t BLEND = 0x01, NO_DEPTH_WRITE = 0x02, RGB = 0xFFFFFF;
  std::set<std::string> impacts;
  for (uint32_t slot : {52u, weapon_k::TERRAIN_IMPACT_A, weapon_k::TERRAIN_IMPACT_B})
    impacts.insert(level_content::slot_name(effect_k::EFFECT_NAME, slot));
  int effects = 0, fires = 0;
  for (const level_content::GameFile& f : level_content::files()) {
    if (f.tag != EFFECT_TAG) continue;
    SCOPED_TRACE(f.name);
    ++effects;
    const uint32_t handle = load_named(EFFECT_TYPE, f.name);
    const uint32_t effect = handle ? effect_of(handle) : 0;
    ASSERT_NE(effect, 0u);
    const EffectInstance& e = guest_ref<EffectInstance>(effect);
    const uint32_t material = resource_record(e.material);
    ASSERT_NE(material, 0u);
    const MaterialResource& m = guest_ref<MaterialResource>(material);
    EXPECT_EQ(m.material_flags & (BLEND | NO_DEPTH_WRITE), impacts.count(f.name) ? 0u : BLEND | NO_DEPTH_WRITE);
    const bool fire = (e.colours[0] & RGB) == (level_content::BLAST_COLOUR & RGB);
    fires += fire;
    with_texels_of(m.stage_textures[0], [&](const auto& texel, uint32_t size) {
      EXPECT_EQ(texel(0, 0) >> 24, 0u) << "the picture's corner shows";
      const uint32_t middle = texel(size / 2, size / 2);
      EXPECT_GE(middle >> 24, 200u);
      if (!fire) return;
      const uint32_t rim = texel(size / 2, size / 10);  // four fifths of the way out
      const auto channel = [](uint32_t c, int shift) { return c >> shift & 0xFF; };
      for (int shift : {0, 8, 16}) EXPECT_GE(channel(middle, shift), 0xC0u) << "the fire's middle, channel " << shift;
      EXPECT_GT(rim >> 24, 0u);
      EXPECT_GT(channel(rim, 16), 2 * channel(rim, 8)) << "the rim's red against its green";
      EXPECT_GT(channel(rim, 8), 2 * channel(rim, 0)) << "the rim's green against its blue";
    });
    release_resource(handle);
  }
  EXPECT_GE(effects, 20);
  EXPECT_GE(fires, 6) << "the explosions' blasts and the drum's fragments";
}

TEST_F(LevelContent, ThePicturePanelHoldsTheDisplaysFrameTextureOnceAtEachLevel) {
  put_texture(DISPLAY_FRAME_TEXTURE, 256, 256, 0x406080);
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(32);
  ASSERT_NE(name, 0u);
  std::strncpy(reinterpret_cast<char*>(g2h(name)), DISPLAY_FRAME_TEXTURE, 31);
  LogCapture log;
  uint32_t first = 0;
  for (int level = 0; level < 3; ++level) {
    element23_class_load();
    const uint32_t texture = find_or_load_resource(TXR_TYPE, name);
    ASSERT_NE(texture, 0u);
    if (level == 0) first = texture;
    EXPECT_EQ(texture, first) << "the texture comes back under its handle";
    EXPECT_EQ(resource_ref_count(texture), 5) << "level " << level << ": four sprites and the look-up";
    release_resource(texture);
    element23_class_unload();
    EXPECT_EQ(resource_ref_count(texture), 0) << "level " << level << ": the texture outlives the class";
  }
  EXPECT_FALSE(log.contains("release of a free slot"));
}

// lev1's guns: units of the other side that the unit rules drive.
uint32_t player_entity_of(uint32_t slot) {
  const uint32_t p = resolve_handle(player_object_handle(slot));
  return p ? guest_ref<CameraController>(p).entity : 0;
}
std::vector<uint32_t> the_guns() {
  std::vector<uint32_t> out;
  for_each_live_instance(ENTITY_GROUP, level_content::GUN_CLASS, [&](uint32_t h) { out.push_back(h); });
  return out;
}

// The guns' fire alone: lev1's launcher unit taken out of the level before it launches (its
// strikes are another test's).
void take_out_the_launcher() {
  std::vector<uint32_t> launchers;
  for_each_live_instance(ENTITY_GROUP, level_content::LAUNCHER_CLASS, [&](uint32_t h) { launchers.push_back(h); });
  for (uint32_t h : launchers) destroy_object(h);
}

class Lev1Fight : public LevelContent {
 protected:
  void SetUp() override {
    LevelContent::SetUp();
    make_level = &level_content::lev1;
  }
};

// lev1 opens the guns' and the launcher unit's models, the gameplay data and the guided
// projectiles' part list and sounds beside every file lev0 opens but the targets' model (lev1
// places no target). And the guided family and the watchtower find the files their classes look
// for: no open of the kernel's log that failed names a guided class's part list or sound, or an
// effect class of the family's (the trails, the explosion and its blast and fragments, the smoke)
// or of the large object's (its explosions and their blasts, its debris, its dust, smoke and grit,
// the dust at its sides and its wreck's sound).
TEST_F(Lev1Fight, Lev1OpensEveryFileWrittenForIt) {
  char target[16];
  std::snprintf(target, sizeof target, title_levels::MODEL_NAME_FORMAT, level_content::TARGET_CLASS);
  expect_every_file_opened("lev1", {target});
  std::vector<std::string> family = {"gproj"};
  std::vector<uint32_t> classes = {family_b_k::FOLLOW_EFFECT, family_b_k::FOLLOW_EFFECT_ALT,
                                   family_b_k::EXPLOSION_EFFECT, effect_k::KIND_G_BLAST[family_b_k::EXPLOSION_EFFECT],
                                   effect_k::FRAGMENT_SLOT, family_b_k::SMOKE_EFFECT};
  for (uint32_t cls : LARGE_EFFECT_CLASSES) {
    classes.push_back(cls);
    if (cls < std::size(effect_k::KIND_G_BLAST)) classes.push_back(effect_k::KIND_G_BLAST[cls]);
  }
  for (uint32_t cls : classes) {
    char name[16];
    std::snprintf(name, sizeof name, effect_k::EFFECT_NAME, cls);
    family.push_back(name);
  }
  std::ifstream in(res_test::game_files().log);
  int failed = 0, of_the_family = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("NtCreateFile ") == std::string::npos || line.find(" -> 0xC0000034") == std::string::npos) continue;
    ++failed;
    for (const std::string& name : family)
      if (line.find(name) != std::string::npos) ADD_FAILURE() << line, ++of_the_family;
  }
  EXPECT_GT(failed, 0) << "the kernel's log tells no failed open (of the files no level needs)";
  EXPECT_EQ(of_the_family, 0);
}

// The target and the script.
TEST_F(LevelContent, Lev0sPlacedObjectsAreHeldByOwners) { expect_every_placed_object_held(level_content::lev0(), 2); }
// The guns, the launcher unit, the script, the crate, the drum, the hut and the watchtower.
TEST_F(Lev1Fight, Lev1sPlacedObjectsAreHeldByOwners) { expect_every_placed_object_held(level_content::lev1(), 8); }

// Every vehicle of lev1 (the player's entity, the guns, the launcher unit) wears the variant its
// creation applies through its unit's material table: the image's table names a row for it, and
// the row's names are the model's own materials in their order, so each keeps its look (its three
// materials, hull, turret and barrel, in that order).
TEST_F(Lev1Fight, EachVehicleWearsItsMaterialRowOfItsOwnMaterials) {
  LogCapture log;
  int vehicles = 0;
  at_frame = [&] {
    for (uint32_t cls : title_levels::VEHICLE_CLASSES)
      for_each_live_instance(ENTITY_GROUP, cls, [&](uint32_t h) {
        ++vehicles;
        const uint32_t b = resolve_handle(h);
        const uint32_t m = b ? model_resolve(guest_ref<EntityBase>(b).model) : 0;
        ASSERT_NE(m, 0u) << "class " << cls;
        const ModelInstance& model = model_at(m);
        ASSERT_EQ(model.material_count, 3) << "class " << cls;
        for (uint32_t k = 0; k < 3; ++k) {
          const uint32_t name = resource_name(model.materials[k].material);
          char want[32];
          std::snprintf(want, sizeof want, title_levels::MODEL_NAME_FORMAT, cls);
          EXPECT_STREQ(name ? reinterpret_cast<const char*>(g2h(name)) : "(none)",
                       vxo_files::mesh_material_name(std::string(want) + title_levels::VEHICLE_PARTS[k]).c_str())
              << "class " << cls << " material " << k;
        }
      });
  };
  last_frame = 2;
  std::vector<uint8_t> got;
  run_level(got);
  EXPECT_EQ(vehicles, 4);
  EXPECT_FALSE(log.contains("names no row"));
}

// ---------------------------------------------------------------- lev1's yard
// The yard to the left of lev1's start (tools/level_yard.cpp): the crate, the fuel drum and the
// hut behind it, on one line from the start.
template <typename T>
T* yard_body(uint32_t handle) {
  const uint32_t b = resolve_handle(handle);
  return b ? &guest_ref<T>(b) : nullptr;
}
uint32_t first_live(uint32_t group, uint32_t cls) {
  uint32_t found = 0;
  for_each_live_instance(group, cls, [&](uint32_t h) {
    if (!found) found = h;
  });
  return found;
}
// The heading of an entity's forward axis on the ground, in degrees from north (+z) towards
// east (+x); of a direction, the same.
float heading_of(const Vec3& d) { return std::atan2(d.x, d.z) * 180.0f / 3.14159265f; }
float entity_heading(uint32_t handle) {
  const EntityBase* e = yard_body<EntityBase>(handle);
  return e ? heading_of({e->orientation.m[0][2], 0, e->orientation.m[2][2]}) : 0.0f;
}

// The live points of the effect of a burst class (kind C) within 3 of `at` across the ground.
int burst_points_near(uint32_t cls, const Vec3& at) {
  const uint32_t data = spawnfx_class_data(cls);
  const uint32_t effect = data ? effect_of(guest_ref<KindCClassData>(data).effect) : 0;
  if (!effect) return 0;
  const EffectInstance& e = guest_ref<EffectInstance>(effect);
  int near = 0;
  for (uint32_t p = e.points ? guest_ref<EffectPoint>(e.points).next : 0; p; p = guest_ref<EffectPoint>(p).next) {
    const Vec3 q = guest_ref<EffectPoint>(p).position;
    near += std::hypot(q.x - at.x, q.z - at.z) < 3.0f;
  }
  return near;
}

class Lev1Yard : public Lev1Fight {
 protected:
  // The pad report of the left stick turned left (negative x) and, with `fire`, the primary fire.
  static PadReport stick(int16_t x, bool fire = false) {
    PadReport r;
    r.left_x = x;
    if (fire) r.analog[2] = 255;
    return r;
  }
  // Turns the player's entity on its start with the left stick until it faces `towards`, then
  // lets the stick go (from step `from` on); true once it faces it.
  bool turn_towards(int n, int from, uint32_t player, const Vec3& towards, bool& facing) {
    if (n < from || facing) return facing;
    const EntityBase* e = yard_body<EntityBase>(player);
    if (!e) return false;
    const float want = heading_of({towards.x - e->position.x, 0, towards.z - e->position.z});
    const float off = entity_heading(player) - want;
    if (std::fabs(off) < 2.0f) {
      facing = true;
      set_scripted_pad(0, PadReport{});
    } else {
      set_scripted_pad(0, stick(off > 0 ? -20000 : 20000));
    }
    return facing;
  }
  // From step 40, turns the player's entity to face `towards`, then holds the primary fire.
  void turn_and_fire(int n, uint32_t player, const Vec3& towards, bool& facing, int& faced_at) {
    if (!facing && turn_towards(n, 40, player, towards, facing)) {
      faced_at = n;
      set_scripted_pad(0, stick(0, true));
    }
  }
  // The yard's objects and the guns, as the level placed them.
  struct Yard {
    uint32_t player = 0, drum = 0, hut = 0, tower = 0;
    std::vector<uint32_t> guns;
  };
  static Yard find_yard() {
    return {player_entity_of(0), first_live(PROP_GROUP, PROP_EXPLODING_CLASS), first_live(GROUP5, G5_DESTRUCTIBLE_CLASS),
            first_live(GROUP5, G5_LARGE_CLASS), the_guns()};
  }
};

// The yard's objects load with their models where the level places them: the crate and the drum
// free on the ground with their class's hit points, the drum's scene instance naming it (so the
// bolts that meet it damage it), the hut's intact model shown and its ruin hidden.
TEST_F(Lev1Yard, TheYardsPropsAndHutStandWhereTheLevelPlacesThem) {
  last_frame = 10;
  uint32_t crate = 0, drum = 0, hut = 0;
  PropBody crate_body{}, drum_body{};
  DestructibleObject hut_body{};
  uint32_t drum_owner = 0, intact_flags = 0, ruin_flags = 0;
  each_update = [&](int n) {
    if (n != 5) return;
    crate = first_live(PROP_GROUP, 0);
    drum = first_live(PROP_GROUP, PROP_EXPLODING_CLASS);
    hut = first_live(GROUP5, G5_DESTRUCTIBLE_CLASS);
    if (const PropBody* b = yard_body<PropBody>(crate)) crate_body = *b;
    if (const PropBody* b = yard_body<PropBody>(drum)) drum_body = *b, drum_owner = scene_instance_get_user_word(b->scene);
    if (const DestructibleObject* b = yard_body<DestructibleObject>(hut)) {
      hut_body = *b;
      intact_flags = scene_instance_get_flags(b->intact_model) & DESTRUCTIBLE_HIDDEN_FLAGS;
      ruin_flags = scene_instance_get_flags(b->destroyed_model) & DESTRUCTIBLE_HIDDEN_FLAGS;
    }
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(crate, 0u);
  ASSERT_NE(drum, 0u);
  ASSERT_NE(hut, 0u);
  for (const auto& [b, at, cls] : {std::tuple{crate_body, level_content::YARD_CRATE_AT, 0u},
                                   std::tuple{drum_body, level_content::YARD_DRUM_AT, PROP_EXPLODING_CLASS}}) {
    EXPECT_NE(b.scene, 0u) << cls;
    EXPECT_EQ(b.position.x, at.x) << cls;
    EXPECT_EQ(b.position.z, at.z) << cls;
    EXPECT_EQ(b.hit_points, PROP_HIT_POINTS[cls]) << cls;
    EXPECT_EQ(b.flags & (PROP_DEAD | PROP_CARRIED | PROP_MOVING), 0u) << cls;
  }
  EXPECT_EQ(drum_owner, drum);
  EXPECT_NE(drum_body.flags & PROP_AREA_DAMAGE, 0u);
  EXPECT_EQ(hut_body.head.hit_points, level_content::YARD_HUT_HIT_POINTS);
  EXPECT_EQ(hut_body.head.position.x, level_content::YARD_HUT_AT.x);
  ASSERT_NE(hut_body.intact_model, 0u);
  ASSERT_NE(hut_body.destroyed_model, 0u);
  EXPECT_EQ(intact_flags, 0u);
  EXPECT_EQ(ruin_flags, DESTRUCTIBLE_HIDDEN_FLAGS);
}

// Turned on its start to face the drum and firing, the player's entity sends its bolts into the
// drum, each taking the weapon's damage off its hit points, until the drum explodes: it is dead,
// throws its explosion's blast, hurts the player's entity near it (the blast's area damage, no
// bolt's share), and is gone a step later. The bolts then fly on to the hut behind it, whose hit
// points they take down until it is destroyed by the player's entity: the blast's phase, then
// the ruin shown where the hut stood and the intact model hidden. The guns, out of the line, are
// untouched by it all.
TEST_F(Lev1Yard, TheBoltsExplodeTheDrumAndThenDestroyTheHutBehindIt) {
  last_frame = 400;
  uint32_t player = 0, drum = 0, hut = 0;
  bool facing = false;
  int faced_at = -1, exploded_at = -1, drum_gone_at = -1, ruin_at = -1, step = 0;
  std::vector<float> drum_hp, hut_hp;
  float player_hp_before = 0, player_hp_after = 0;
  int blast_points = 0;
  float gun_hp_least = 1e9f;
  uint32_t intact_flags = 0, ruin_flags = ~0u;
  Vec3 ruin_at_pos{};
  std::vector<uint32_t> guns;
  LogCapture log;
  each_update = [&](int n) {
    step = n;
    if (n == 1) {
      const Yard y = find_yard();
      player = y.player, drum = y.drum, hut = y.hut, guns = y.guns;
    }
    turn_and_fire(n, player, level_content::YARD_DRUM_AT, facing, faced_at);
    if (const PropBody* d = yard_body<PropBody>(drum)) {
      if (drum_hp.empty() || d->hit_points != drum_hp.back()) drum_hp.push_back(d->hit_points);
      if ((d->flags & PROP_DEAD) && exploded_at < 0) {
        exploded_at = n;
        player_hp_after = yard_body<EntityBase>(player) ? yard_body<EntityBase>(player)->hit_points : 0;
      }
      if (exploded_at < 0 && yard_body<EntityBase>(player)) player_hp_before = yard_body<EntityBase>(player)->hit_points;
    } else if (drum_gone_at < 0) {
      drum_gone_at = n;
    }
    for (uint32_t g : guns) {
      const EntityBase* b = yard_body<EntityBase>(g);
      gun_hp_least = std::min(gun_hp_least, b ? b->hit_points : 0.0f);
    }
    if (exploded_at > 0 && n <= exploded_at + 3) blast_points = std::max(blast_points, burst_points_near(63, level_content::YARD_DRUM_AT));
    if (const DestructibleObject* h = yard_body<DestructibleObject>(hut)) {
      if (hut_hp.empty() || h->head.hit_points != hut_hp.back()) hut_hp.push_back(h->head.hit_points);
      if (ruin_at < 0 && guest_ref<InstanceHeader>(resolve_handle(hut) - INSTANCE_HEADER_SIZE).state == 1) {
        ruin_at = n;
        intact_flags = scene_instance_get_flags(h->intact_model) & DESTRUCTIBLE_HIDDEN_FLAGS;
        ruin_flags = scene_instance_get_flags(h->destroyed_model) & DESTRUCTIBLE_HIDDEN_FLAGS;
        ruin_at_pos = guest_ref<SceneInstance>(scene_instance_resolve(h->destroyed_model)).position;
        set_scripted_pad(0, PadReport{});
      }
    }
  };
  ends_early = [&] { return ruin_at >= 0 && step >= ruin_at + 5; };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(player, 0u);
  ASSERT_NE(drum, 0u);
  ASSERT_NE(hut, 0u);
  ASSERT_GT(faced_at, 40) << "the player's entity never faced the drum";
  const float damage = weapon_k::KIND_E_TUNING.common.damage;
  // The drum: 20, 12, 4, then below nothing: it explodes and is gone at the next step.
  ASSERT_GE(drum_hp.size(), 2u) << "no bolt met the drum";
  EXPECT_EQ(drum_hp.front(), PROP_HIT_POINTS[PROP_EXPLODING_CLASS]);
  for (size_t i = 1; i < drum_hp.size(); ++i) EXPECT_FLOAT_EQ(drum_hp[i - 1] - drum_hp[i], damage) << i;
  EXPECT_LT(drum_hp.back(), 0.0f);
  ASSERT_GT(exploded_at, faced_at) << "the drum did not explode";
  EXPECT_GT(drum_gone_at, exploded_at);
  EXPECT_LE(drum_gone_at, exploded_at + 2);
  EXPECT_EQ(log.count("(group 6 class 3) explodes at (5.0, 1.0, 5.5)"), 1u);
  EXPECT_GE(blast_points, 20) << "the explosion's blast threw no points about the drum";
  // The blast hurt the player's entity (4.6 from it, inside its outer radius) by something other
  // than a bolt's share.
  EXPECT_LT(player_hp_after, player_hp_before);
  EXPECT_GT(player_hp_after, 0.0f);
  // The hut: 16, 8, then to nothing: destroyed by the player's entity, then the ruin shows.
  ASSERT_GE(hut_hp.size(), 2u) << "no bolt met the hut";
  EXPECT_EQ(hut_hp.front(), level_content::YARD_HUT_HIT_POINTS);
  for (size_t i = 1; i < hut_hp.size(); ++i) EXPECT_FLOAT_EQ(hut_hp[i - 1] - hut_hp[i], damage) << i;
  EXPECT_LE(hut_hp.back(), 0.0f);
  char by[96];
  std::snprintf(by, sizeof by, "%08X (group 5 class 1) is destroyed by %08X (group 2 class 26)", hut, player);
  EXPECT_EQ(log.count(by), 1u) << by;
  ASSERT_GT(ruin_at, exploded_at) << "the hut's ruin never showed";
  EXPECT_EQ(intact_flags, DESTRUCTIBLE_HIDDEN_FLAGS);
  EXPECT_EQ(ruin_flags, 0u);
  EXPECT_FLOAT_EQ(ruin_at_pos.x, level_content::YARD_HUT_AT.x);
  EXPECT_FLOAT_EQ(ruin_at_pos.z, level_content::YARD_HUT_AT.z);
  // The guns were out of the line and out of the blast.
  ASSERT_EQ(guns.size(), 2u);
  EXPECT_EQ(gun_hp_least, title_levels::GUN_HIT_POINTS);
}

// The watchtower to the right of the start, a large object of two stage groups and a wreck, as the
// level loads it: placed upright where the level puts it, its four stage nodes' hit points summed,
// the body's and the roof's first stages shown and every later stage and the wreck hidden.
struct TowerLook {
  LargeObject body{};
  int32_t groups = 0;
  uint32_t hidden[5] = {};
  Vec3 placed{};
};
// The hiding bits of the model's five parts.
void hidden_parts(uint32_t model, uint32_t (&hidden)[5]) {
  if (const uint32_t m = model_resolve(model))
    for (int32_t i = 0; i < 5 && i < model_at(m).part_count; ++i)
      hidden[i] = part_at(model_at(m), i).part_flags & LARGE_PART_HIDDEN_BITS;
}
TowerLook look_at_tower(uint32_t tower) {
  TowerLook t;
  const LargeObject* o = yard_body<LargeObject>(tower);
  if (!o) return t;
  t.body = *o;
  const LargeObjectClassData& c = guest_ref<LargeObjectClassData>(level_script_state().large_class);
  if (o->model_entry >= 0)
    t.groups = guest_ref<LargeObjectModelEntry>(c.model_table + static_cast<uint32_t>(o->model_entry) * sizeof(LargeObjectModelEntry)).group_count;
  hidden_parts(o->model, t.hidden);
  Mat3 r;
  scene_instance_get_transform(o->model, r, t.placed);
  return t;
}
constexpr int32_t BODY = 0, CRACKED = 1, STUMP = 2, ROOF = 3, WRECK = 4;

TEST_F(Lev1Yard, TheWatchtowerStandsWholeWithItsFirstStagesShown) {
  last_frame = 10;
  TowerLook t;
  uint32_t tower = 0;
  each_update = [&](int n) {
    if (n != 5) return;
    tower = first_live(GROUP5, G5_LARGE_CLASS);
    t = look_at_tower(tower);
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(tower, 0u);
  EXPECT_EQ(t.body.position.x, level_content::YARD_TOWER_AT.x);
  EXPECT_EQ(t.body.position.z, level_content::YARD_TOWER_AT.z);
  EXPECT_EQ(t.placed.y, level_content::YARD_TOWER_AT.y);
  EXPECT_EQ(t.groups, 2);
  EXPECT_EQ(t.body.wreck_node, WRECK);
  EXPECT_EQ(t.body.damageable_nodes, 4);
  EXPECT_EQ(t.body.hit_points, 4 * level_content::YARD_TOWER_NODE_HIT_POINTS);
  EXPECT_EQ(t.body.group_stage_node[0], BODY);
  EXPECT_EQ(t.body.group_stage_node[1], ROOF);
  EXPECT_EQ(t.body.nodes[BODY].next_stage, CRACKED);
  EXPECT_EQ(t.body.nodes[CRACKED].next_stage, STUMP);
  EXPECT_EQ(t.body.nodes[ROOF].next_stage, LARGE_OBJECT_NO_STAGE);
  const uint32_t hidden[5] = {0, LARGE_PART_HIDDEN_BITS, LARGE_PART_HIDDEN_BITS, 0, LARGE_PART_HIDDEN_BITS};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(t.hidden[i], hidden[i]) << "node " << i;
  EXPECT_EQ(t.body.finished, 0u);
}

// Turned on its start to face the watchtower and firing, the player's entity sends its bolts into
// the tower's body (they fly at its height, below the roof): each takes the weapon's damage off the
// tower's hit points and off its body's current stage. Two bolts break the whole body (the cracked
// stage shows in its place), two more the cracked one (the stump shows, the group's last stage, which
// takes no more), and four more bring the tower down, by the player's entity. It then steps through
// its two groups and collapses: the model falls away from its place while the groups' current
// stages (the stump and the roof) spin about their nodes and the wreck node is held against the
// fall; the wreck shows where the tower stood, and the object removes itself, every stage but the
// wreck hidden. The guns, the drum and the hut, out of the line, are untouched.
TEST_F(Lev1Yard, TheBoltsBreakTheWatchtowerStageByStageThenItCollapsesAndLeavesItsWreck) {
  last_frame = 700;
  uint32_t player = 0, tower = 0, drum = 0, hut = 0;
  bool facing = false;
  int faced_at = -1, step = 0, down_at = -1, collapse_at = -1, wreck_at = -1, gone_at = -1;
  std::vector<float> hp;
  struct Break {
    int at;
    int32_t current;
    uint32_t hidden[5];
  };
  std::vector<Break> breaks;
  std::vector<uint32_t> guns;
  float least_other_hp = 1e9f;
  // In the collapse: the lowest the model fell, the most the stump and the roof turned, the wreck
  // node's greatest miss of its world place.
  float fell = 0, stump_turn = 0, roof_turn = 0, wreck_miss = 0;
  int collapse_looks = 0;
  TowerLook shown, removed;
  uint32_t model = 0;
  Vec3 faced_from{};
  // The breaks' and the collapse's effects as they show: the most points at once of the lasting
  // emitters of each class (dust, smoke, grit at the breaks, the dust at the sides in the
  // collapse) and the most debris pieces the throwers hold.
  std::map<uint32_t, int32_t> most_points;
  int32_t most_pieces = 0;
  LogCapture log;
  each_update = [&](int n) {
    step = n;
    for (uint32_t cls : {73u, 76u, 79u, static_cast<uint32_t>(LARGE_SIDE_PAIR_CLASS)}) {
      int32_t points = 0;
      for_each_live_instance(EFFECT_GROUP, cls, [&](uint32_t h) {
        const KindBInstance* b = yard_body<KindBInstance>(h);
        if (const uint32_t e = b ? effect_of(b->effect_instance) : 0) points += guest_ref<EffectInstance>(e).live_count;
      });
      most_points[cls] = std::max(most_points[cls], points);
    }
    for_each_live_instance(EFFECT_GROUP, 7, [&](uint32_t h) {
      if (const KindABody* a = yard_body<KindABody>(h))
        most_pieces = std::max(most_pieces, static_cast<int32_t>(std::count_if(
                                                std::begin(a->pieces), std::end(a->pieces),
                                                [](const KindAPiece& p) { return p.instance != 0; })));
    });
    if (n == 1) {
      const Yard y = find_yard();
      player = y.player, tower = y.tower, drum = y.drum, hut = y.hut, guns = y.guns;
    }
    turn_and_fire(n, player, level_content::YARD_TOWER_AT, facing, faced_at);
    if (faced_at == n) faced_from = yard_body<EntityBase>(player)->position;
    for (uint32_t g : guns) least_other_hp = std::min(least_other_hp, yard_body<EntityBase>(g) ? yard_body<EntityBase>(g)->hit_points : 0.0f);
    if (const PropBody* d = yard_body<PropBody>(drum)) least_other_hp = std::min(least_other_hp, d->hit_points);
    if (const DestructibleObject* h = yard_body<DestructibleObject>(hut)) least_other_hp = std::min(least_other_hp, h->head.hit_points);
    const LargeObject* o = yard_body<LargeObject>(tower);
    if (!o) {
      if (wreck_at >= 0 && gone_at < 0) {
        gone_at = n;
        hidden_parts(model, removed.hidden);
      }
      return;
    }
    model = o->model;
    if (hp.empty() || o->hit_points != hp.back()) hp.push_back(o->hit_points);
    const TowerLook t = look_at_tower(tower);
    if (breaks.empty() || t.body.group_stage_node[0] != breaks.back().current) {
      breaks.push_back({n, t.body.group_stage_node[0], {}});
      std::copy(std::begin(t.hidden), std::end(t.hidden), breaks.back().hidden);
    }
    const int16_t state = guest_ref<InstanceHeader>(resolve_handle(tower) - INSTANCE_HEADER_SIZE).state;
    if (down_at < 0 && o->hit_points <= 0) {
      down_at = n;
      set_scripted_pad(0, PadReport{});
    }
    if (collapse_at < 0 && state == 1) collapse_at = n;
    if (state == 1 && !o->wreck_shown) {
      ++collapse_looks;
      fell = std::max(fell, level_content::YARD_TOWER_AT.y - t.placed.y);
      GuestStackFrame frame;
      const uint32_t r = frame.alloc<Mat3>(), p = frame.alloc<Vec3>();
      for (const auto& [node, turn] : {std::pair{STUMP, &stump_turn}, std::pair{ROOF, &roof_turn}}) {
        model_get_node_matrix(o->model, node, r, p);
        const Mat3 m = guest_read<Mat3>(r);
        *turn = std::max(*turn, std::fabs(1.0f - m.m[1][1]) + std::fabs(m.m[0][1]) + std::fabs(m.m[2][1]));
      }
      model_get_node_matrix(o->model, WRECK, r, p);
      const Vec3 w = guest_read<Vec3>(p);
      wreck_miss = std::max(wreck_miss, std::fabs(t.placed.y + w.y - level_content::YARD_TOWER_AT.y));
    }
    if (wreck_at < 0 && o->wreck_shown) {
      wreck_at = n;
      shown = t;
    }
  };
  ends_early = [&] { return gone_at >= 0 && step >= gone_at + 3; };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(player, 0u);
  ASSERT_NE(tower, 0u);
  ASSERT_GT(faced_at, 40) << "the player's entity never faced the tower";
  // The follow camera told the turn once it ended: the tower's heading from the start (within the
  // turn's stop of 2 degrees), turned right from the start's 0.
  const Vec3 to = level_content::YARD_TOWER_AT;
  const float tower_heading = heading_of({to.x - faced_from.x, 0, to.z - faced_from.z});
  std::vector<float> turns;
  for (const std::string& l : log.lines()) {
    float x = 0, z = 0, heading = 0, turned = 0;
    if (std::sscanf(l.c_str(), "[CAMERA] player 0's entity at (%f, %f) turns %f degrees and faces heading %f", &x, &z,
                    &turned, &heading) == 4)
      turns.push_back(heading), turns.push_back(turned);
  }
  ASSERT_EQ(turns.size(), 2u) << "one turn line";
  EXPECT_NEAR(turns[0], tower_heading, 3.0f);
  EXPECT_NEAR(turns[1], tower_heading, 3.0f);
  // Its hit points: 64 down by a bolt's damage a hit to nothing.
  const float damage = weapon_k::KIND_E_TUNING.common.damage;
  ASSERT_GE(hp.size(), 2u) << "no bolt met the tower";
  EXPECT_EQ(hp.front(), 4 * level_content::YARD_TOWER_NODE_HIT_POINTS);
  for (size_t i = 1; i < hp.size(); ++i) EXPECT_FLOAT_EQ(hp[i - 1] - hp[i], damage) << i;
  EXPECT_EQ(hp.back(), 0.0f);
  // The body's stages: whole, then cracked after two bolts, then the stump after two more, each
  // shown as the one before it is hidden; the roof stays shown, the wreck hidden.
  ASSERT_EQ(breaks.size(), 3u);
  const int32_t order[3] = {BODY, CRACKED, STUMP};
  for (size_t b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(breaks[b].current, order[b]);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(breaks[b].hidden[i], i == order[b] ? 0u : LARGE_PART_HIDDEN_BITS) << i;
    EXPECT_EQ(breaks[b].hidden[ROOF], 0u);
    EXPECT_EQ(breaks[b].hidden[WRECK], LARGE_PART_HIDDEN_BITS);
  }
  char line[160];
  std::snprintf(line, sizeof line, "%08X (group 5 class 0) loses stage node 0 of group 0 to %08X (group 2 class 26); node 1 shows", tower, player);
  EXPECT_EQ(log.count(line), 1u) << line;
  std::snprintf(line, sizeof line, "%08X (group 5 class 0) loses stage node 1 of group 0 to %08X (group 2 class 26); node 2 shows, the group's last stage", tower, player);
  EXPECT_EQ(log.count(line), 1u) << line;
  std::snprintf(line, sizeof line, "%08X (group 5 class 0) is brought down by %08X (group 2 class 26)", tower, player);
  EXPECT_EQ(log.count(line), 1u) << line;
  // Down: the two groups' chain, then the collapse, then the wreck, then the object is gone.
  ASSERT_GT(down_at, breaks[2].at);
  ASSERT_GT(collapse_at, down_at) << "the tower never collapsed";
  ASSERT_GT(wreck_at, collapse_at) << "the wreck never showed";
  ASSERT_GT(gone_at, wreck_at) << "the tower never removed itself";
  EXPECT_GT(collapse_looks, 3);
  EXPECT_GT(fell, 0.1f) << "the model did not fall in the collapse";
  EXPECT_GT(stump_turn, 0.01f) << "the stump did not spin";
  EXPECT_GT(roof_turn, 0.01f) << "the roof did not spin";
  EXPECT_LT(wreck_miss, 0.01f) << "the wreck node was not held at its place against the fall";
  std::snprintf(line, sizeof line, "%08X (group 5 class 0) shows its wreck at (%.1f, %.1f, %.1f)", tower, to.x, to.y, to.z);
  EXPECT_EQ(log.count(line), 1u) << line;
  // The wreck drawn from then on (its part's drawing bit cleared), the stump and the roof still.
  EXPECT_EQ(shown.hidden[WRECK] & PART_HIDDEN, 0u);
  EXPECT_EQ(shown.hidden[STUMP] & PART_HIDDEN, 0u);
  EXPECT_EQ(shown.hidden[ROOF] & PART_HIDDEN, 0u);
  // Removed: every stage hidden but the wreck, which its model still draws.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(removed.hidden[i], LARGE_PART_HIDDEN_BITS) << i;
  EXPECT_EQ(removed.hidden[WRECK] & PART_HIDDEN, 0u);
  ASSERT_NE(model, 0u);
  // The breaks threw their dust, smoke and grit and their debris, the collapse its side dust.
  for (const auto& [cls, points] : most_points) EXPECT_GT(points, 3) << "effect class " << cls;
  EXPECT_GT(most_pieces, 0) << "the debris thrower holds no pieces";
  // The guns, the drum and the hut were out of the line.
  ASSERT_EQ(guns.size(), 2u);
  EXPECT_EQ(least_other_hp, std::min({title_levels::GUN_HIT_POINTS, PROP_HIT_POINTS[PROP_EXPLODING_CLASS],
                                      level_content::YARD_HUT_HIT_POINTS}));
}

// The crate as the players' entities carry props: the nearest prop to the entity's holding node
// (the turret's) within its reach is the crate, not the drum; the pick-up fastens it to the node,
// it rides along as the entity drives ahead, and the drop lets it fall from there, along its
// forward axis and down, faster each step, until it lands on the valley floor.
TEST_F(Lev1Yard, TheCrateIsPickedUpCarriedAlongAndFallsToTheGroundWhenDropped) {
  constexpr int PICK_AT = 40, DRIVE_UNTIL = 70, DROP_AT = 75;  // once the entity stands on its start
  constexpr int32_t HOLD_NODE = 1;  // the turret
  last_frame = 200;
  uint32_t player = 0, crate = 0, found = 0, link_result = 0, release_reply = 0;
  Vec3 held_at{}, hold_node_at{}, dropped_at{};
  uint32_t carried_flags = 0;
  std::vector<Vec3> fall;
  int landed_at = -1;
  LogCapture log;
  each_update = [&](int n) {
    if (n == 1) {
      player = player_entity_of(0);
      crate = first_live(PROP_GROUP, 0);
    }
    const EntityBase* e = yard_body<EntityBase>(player);
    if (!e) return;
    GuestStackFrame frame;
    const uint32_t rotation = frame.alloc<Mat3>(), point = frame.alloc<Vec3>();
    if (n == PICK_AT) {
      model_get_node_world(e->model, HOLD_NODE, rotation, point);
      found = find_nearest_prop(point, 1.0f);

      const uint32_t link = frame.alloc<PropLinkRecord>();
      guest_write(link, PropLinkRecord{player, HOLD_NODE, 0});
      send_message(MSG_LINK, player, crate, link, sizeof(PropLinkRecord));
      link_result = guest_ref<PropLinkRecord>(link).result;
      set_scripted_pad(0, [] {
        PadReport r;
        r.left_y = 20000;  // ahead
        return r;
      }());
    }
    if (n == DRIVE_UNTIL) set_scripted_pad(0, PadReport{});
    if (n == DROP_AT) {
      const PropBody* c = yard_body<PropBody>(crate);
      if (c) carried_flags = scene_instance_get_flags(c->scene) & PROP_CARRIED_FLAGS;
      model_get_node_world(e->model, HOLD_NODE, rotation, point);
      hold_node_at = guest_read<Vec3>(point);
      if (c) held_at = guest_ref<SceneInstance>(scene_instance_resolve(c->scene)).position;
      const uint32_t reply = frame.alloc<uint32_t>();
      guest_write<uint32_t>(reply, 0);
      send_message(MSG_SALVO_REQUEST, player, crate, reply, 4);
      release_reply = guest_read<uint32_t>(reply);
      if (const PropBody* after = yard_body<PropBody>(crate)) dropped_at = after->position;
    }
    if (n > DROP_AT && landed_at < 0) {
      const PropBody* c = yard_body<PropBody>(crate);
      if (!c) return;
      fall.push_back(c->position);
      if (!c->release_time) landed_at = n;
    }
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(crate, 0u);
  EXPECT_EQ(found, crate) << "the nearest prop within reach of the holding node";
  EXPECT_EQ(link_result, 1u);
  char picked[64];
  std::snprintf(picked, sizeof picked, "%08X (group 6 class 0) is picked up by %08X", crate, player);
  EXPECT_TRUE(log.contains(picked)) << picked;
  // Carried: out of the query tree, at the holding node, which the entity drove ahead.
  EXPECT_EQ(carried_flags, PROP_CARRIED_FLAGS);
  EXPECT_NEAR(held_at.x, hold_node_at.x, 0.01f);
  EXPECT_NEAR(held_at.y, hold_node_at.y, 0.01f);
  EXPECT_NEAR(held_at.z, hold_node_at.z, 0.01f);
  EXPECT_GT(held_at.z, level_content::YARD_CRATE_AT.z + 1.0f) << "the crate did not ride along";
  EXPECT_EQ(release_reply, 1u);
  EXPECT_NEAR(dropped_at.y, hold_node_at.y, 0.01f);
  // The fall: each step lower than the one before, by more each time, moving ahead (+z, the
  // holding node's forward axis) at the class's throw speed; then on the floor (1 high).
  ASSERT_GT(landed_at, DROP_AT) << "the crate never landed";
  ASSERT_GE(fall.size(), 4u);
  for (size_t i = 1; i + 1 < fall.size(); ++i) {
    EXPECT_LT(fall[i].y, i == 1 ? dropped_at.y : fall[i - 1].y) << i;
    if (i >= 2) {
      EXPECT_GT(fall[i - 1].y - fall[i].y, fall[i - 2].y - fall[i - 1].y) << "not faster at " << i;
    }
  }
  EXPECT_NEAR(fall.back().y, 1.0f, 0.05f);
  EXPECT_GT(fall.back().z, dropped_at.z);
  char lands[64];
  std::snprintf(lands, sizeof lands, "%08X (group 6 class 0) lands at", crate);
  EXPECT_EQ(log.count(lands), 1u);
}

// The carry as a player asks for it with the pad: the d-pad's down asks the entity for its
// carrying mode (motion set 2), then Y on its start takes the crate beside it (the nearest prop
// within the class's reach of the carrying node, the turret) at the action's moment, and Y again
// lets it go, and it falls to the floor. Each action ends after its length: the entity's phase
// flags are clear again, so the second Y is taken. With the carry's moment, length or reach at 0
// no prop is ever taken and the first action never ends.
TEST_F(Lev1Yard, DownThenYPicksUpTheCrateAndYAgainDropsIt) {
  constexpr uint16_t DPAD_DOWN = 0x0002;
  constexpr int DOWN_AT = 40, PICK_AT = 70, DROP_AT = 120, PRESS_STEPS = 4;
  last_frame = 220;
  uint32_t player = 0, crate = 0, carried_flags = 0, held_by = 0, after_pick_flags = ~0u, after_drop_flags = ~0u;
  LogCapture log;
  const auto press = [](uint16_t buttons, uint8_t y) {
    PadReport r;
    r.buttons = buttons;
    r.analog[3] = y;
    set_scripted_pad(0, r);
  };
  each_update = [&](int n) {
    if (n == 1) {
      player = player_entity_of(0);
      crate = first_live(PROP_GROUP, 0);
    }
    const uint32_t body = player ? resolve_handle(player) : 0;
    if (!body) return;
    if (n == DOWN_AT) press(DPAD_DOWN, 0);
    if (n == PICK_AT || n == DROP_AT) press(0, 255);
    if (n == DOWN_AT + PRESS_STEPS || n == PICK_AT + PRESS_STEPS || n == DROP_AT + PRESS_STEPS) set_scripted_pad(0, PadReport{});
    if (n == DROP_AT - 1) {
      after_pick_flags = family_a_body(body).base.flags & (ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER);
      held_by = family_a_body(body).base.notify_target;
      if (const PropBody* c = yard_body<PropBody>(crate)) carried_flags = scene_instance_get_flags(c->scene) & PROP_CARRIED_FLAGS;
    }
    if (n == last_frame - 1)
      after_drop_flags = family_a_body(body).base.flags & (ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER);
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(crate, 0u);
  char picked[64], lands[64];
  std::snprintf(picked, sizeof picked, "%08X (group 6 class 0) is picked up by %08X", crate, player);
  std::snprintf(lands, sizeof lands, "%08X (group 6 class 0) lands at", crate);
  EXPECT_EQ(log.count(picked), 1u) << picked;
  EXPECT_EQ(held_by, crate) << "the entity does not hold the crate";
  EXPECT_EQ(carried_flags, PROP_CARRIED_FLAGS);
  EXPECT_EQ(after_pick_flags, 0u) << "the pick-up never ended";
  EXPECT_EQ(log.count(lands), 1u) << lands;
  EXPECT_EQ(after_drop_flags, 0u) << "the drop never ended";
  // The drum stayed where it stood: the crate, the nearer, was the one taken.
  EXPECT_EQ(log.count("(group 6 class 3) is picked up"), 0u);
}

// Standing still under the guns' fire (the launcher unit taken out): each gun takes the player's
// entity as its target, turns to it and shoots; each bolt takes the weapon's damage off its hit points until it is destroyed, and
// the game's game-over test then ends the level lost.
// The guns' fire as the program meets it: through the front end, the one-player chooser's mode and
// the progress's difficulty (0, the first) scale the damage a player's entity takes by the easy
// difficulty's factor, a word of the title image. A factor left out of the image is 0, and every
// bolt that hits the player's entity then takes nothing off it.
class Lev1FightThroughTheChooser : public Lev1Fight {
 protected:
  void SetUp() override {
    Lev1Fight::SetUp();
    at_hand_over = [] {
      guest_write<uint32_t>(CHOOSER_MODE_ADDR, ONE_PLAYER_CHOOSER_MODE);
      guest_write<uint32_t>(DIFFICULTY_LEVEL_ADDR, 0);
    };
  }
  static constexpr uint32_t ONE_PLAYER_CHOOSER_MODE = 2;
};

TEST_F(Lev1FightThroughTheChooser, EachBoltTakesTheEasyShareOfItsDamageOffThePlayersEntity) {
  last_frame = 300;
  std::vector<float> hit_points;  // the player's entity's, each time they changed
  uint32_t player = 0;
  each_update = [&](int n) {
    if (n == 1) player = player_entity_of(0), take_out_the_launcher();
    if (const uint32_t b = resolve_handle(player)) {
      const float hp = guest_ref<EntityBase>(b).hit_points;
      if (hit_points.empty() || hp != hit_points.back()) hit_points.push_back(hp);
    }
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(player, 0u);
  ASSERT_GE(hit_points.size(), 3u) << "no bolt took anything off the player's entity";
  const float share = weapon_k::KIND_E_TUNING.common.damage * title_gameplay::EASY_DAMAGE_FACTOR;
  for (size_t i = 1; i < hit_points.size(); ++i) {
    const float taken = hit_points[i - 1] - hit_points[i];
    EXPECT_TRUE(taken == share || taken == 2 * share) << i << ": " << taken;
  }
}

TEST_F(Lev1Fight, TheGunsShootThePlayersEntityUntilItIsDestroyedAndTheLevelIsLost) {
  last_frame = 900;
  std::vector<float> hit_points;  // the player's entity's, each time they changed
  std::vector<int> hit_at;
  uint32_t player = 0;
  std::vector<uint32_t> guns;
  std::set<uint32_t> targets;
  int destroyed_at = -1, ended_at = -1, step = 0;
  ObjectiveEntry goal_early{}, goal_ended{};
  each_update = [&](int n) {
    step = n;
    if (n == 1) {
      player = player_entity_of(0);
      guns = the_guns();
      take_out_the_launcher();
    }
    if (n == GOAL_SET_BY) goal_early = goal_entry();
    for (uint32_t g : guns)
      if (const uint32_t b = resolve_handle(g))
        if (const uint32_t r = actor_info_record(g, b)) targets.insert(guest_ref<ActorInfoRecord>(r).target);
    const uint32_t b = resolve_handle(player);
    const float hp = b ? guest_ref<EntityBase>(b).hit_points : 0.0f;
    if (b && hp > 0) {
      if (hit_points.empty() || hp != hit_points.back()) hit_points.push_back(hp), hit_at.push_back(n);
    } else if (destroyed_at < 0) {
      destroyed_at = n;
    }
  };
  uint32_t result = 0x12345678;  // the level's result as its end begins
  ends_early = [&] {
    if (ended_at < 0 && level_end_active()) ended_at = step, result = level_result_flag(), goal_ended = goal_entry();
    return ended_at >= 0;
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(player, 0u);
  ASSERT_EQ(guns.size(), 2u);
  // Both guns took the player's entity as their target, and no other.
  EXPECT_EQ(targets, (std::set<uint32_t>{player}));
  // Their bolts took 8 a hit off the full hit points (16 where both guns hit in one step), the
  // first not before the player could act.
  ASSERT_GE(hit_points.size(), 3u);
  EXPECT_EQ(hit_points.front(), title_player::HIT_POINTS);
  EXPECT_GT(hit_at[1], 30) << "hit within a second of the start";
  const float damage = weapon_k::KIND_E_TUNING.common.damage;
  for (size_t i = 1; i < hit_points.size(); ++i) {
    const float taken = hit_points[i - 1] - hit_points[i];
    EXPECT_TRUE(taken == damage || taken == 2 * damage) << i << ": " << taken;
  }
  EXPECT_LE(hit_points.back(), 2 * damage);
  ASSERT_GT(destroyed_at, 0) << "the player's entity was not destroyed";
  // The level ends, lost.
  EXPECT_GE(ended_at, destroyed_at) << "the level did not end";
  EXPECT_LE(ended_at, destroyed_at + 15) << "the level ended late";
  EXPECT_EQ(result, 0u) << "the level's end marks it won";
  // Its goal, set at the script's first look, is still open at the end: the level-end screen's
  // goals page lists it.
  expect_goal_open(goal_early, texts::GOAL_LEV1);
  expect_goal_open(goal_ended, texts::GOAL_LEV1);
}


// Held primary fire wins lev1: the bolts destroy the gun straight ahead, the target lock then takes
// the second gun, whose aimed bolts destroy it too, each bolt taking the weapon's damage off the gun
// it hits; the level's script ends the level won once both are destroyed, not before, and the
// player's entity lives to see it. Fired from the level's second step, the first gun is destroyed
// while both guns still fall from their start high over the valley, the second out of view: the
// lock must still take it, not the launcher unit hovering in view (whose lock it would hold while
// the second gun's bolts destroy the player's entity).
class Lev1HeldFire : public Lev1Fight {
 protected:
  void held_fire_wins(int fire_from);
};

TEST_F(Lev1HeldFire, FromTheGunsLandingItDestroysBothGunsAndTheScriptWinsTheLevel) { held_fire_wins(40); }
TEST_F(Lev1HeldFire, FromTheStartItDestroysTheFirstGunInTheAirAndStillWinsTheLevel) { held_fire_wins(2); }

void Lev1HeldFire::held_fire_wins(int fire_from) {
  const int FIRE_FROM = fire_from;
  last_frame = 600;
  uint32_t player = 0;
  std::vector<uint32_t> guns;
  std::vector<std::vector<float>> hit_points;  // each gun's, each time they changed
  std::vector<int> destroyed_at;
  std::vector<float> last_height;  // each gun's, at its last step alive
  int step = 0, won_at = -1;
  float player_hp = 0;  // the player's entity's at the last step
  LogCapture log;
  each_update = [&](int n) {
    step = n;
    if (n == 1) {
      player = player_entity_of(0);
      guns = the_guns();
      hit_points.assign(guns.size(), {});
      destroyed_at.assign(guns.size(), -1);
      last_height.assign(guns.size(), 0.0f);
    }
    if (n == FIRE_FROM) {
      PadReport r;
      r.analog[2] = 255;  // X: the primary fire
      set_scripted_pad(0, r);
    }
    const uint32_t p = resolve_handle(player);
    player_hp = p ? guest_ref<EntityBase>(p).hit_points : 0.0f;
    for (size_t i = 0; i < guns.size(); ++i) {
      if (const uint32_t b = resolve_handle(guns[i])) {
        const float hp = guest_ref<EntityBase>(b).hit_points;
        last_height[i] = guest_ref<EntityBase>(b).position.y;
        if (hit_points[i].empty() || hp != hit_points[i].back()) hit_points[i].push_back(hp);
      } else if (destroyed_at[i] < 0) {
        destroyed_at[i] = n;
      }
    }
  };
  // Ends once won, or once the player's entity is destroyed (the level-end screen would then wait
  // for a choice).
  ends_early = [&] {
    if (won_at < 0 && level_result_flag()) won_at = step;
    return won_at >= 0 || (step > 1 && player_hp <= 0);
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_EQ(guns.size(), 2u);
  const float damage = weapon_k::KIND_E_TUNING.common.damage;
  for (size_t i = 0; i < guns.size(); ++i) {
    ASSERT_GE(hit_points[i].size(), 2u) << "gun " << i << " was never hit";
    EXPECT_EQ(hit_points[i].front(), title_levels::GUN_HIT_POINTS) << i;
    for (size_t k = 1; k < hit_points[i].size(); ++k) EXPECT_FLOAT_EQ(hit_points[i][k - 1] - hit_points[i][k], damage);
    EXPECT_GT(destroyed_at[i], FIRE_FROM) << "gun " << i << " was not destroyed";
  }
  // The first gun, straight ahead, goes first; fired at from the start, in the air, far above where
  // the second, landed, is destroyed.
  EXPECT_LT(destroyed_at[0], destroyed_at[1]);
  if (FIRE_FROM < 10) {
    EXPECT_GT(last_height[0], last_height[1] + 10.0f) << "the first gun had landed";
  }
  EXPECT_GE(won_at, destroyed_at[1]) << "the level was not won once both guns were gone";
  EXPECT_NE(player, 0u);
  EXPECT_GT(player_hp, 0.0f);
  // The log tells the target lock's choices: the gun ahead from none, then the second gun once
  // the first is gone, then none once both are (the launcher unit is never chosen).
  std::vector<std::string> locks;
  for (const std::string& line : log.lines())
    if (line.find("[LOCK] ") != std::string::npos) locks.push_back(line);
  ASSERT_EQ(locks.size(), 3u);
  char want[3][2][96];
  for (size_t i = 0; i < 2; ++i) {
    std::snprintf(want[i][0], sizeof want[i][0], "%08X (group 2 class 26) locks on %08X (group 2 class 29) at (", player,
                  guns[i]);
    std::snprintf(want[i][1], sizeof want[i][1], "), before %08X", i ? guns[0] : 0u);
  }
  std::snprintf(want[2][0], sizeof want[2][0], "%08X (group 2 class 26) drops its lock on %08X: no other target",
                player, guns[1]);
  want[2][1][0] = 0;
  for (size_t i = 0; i < 3; ++i)
    for (const char* part : want[i]) EXPECT_NE(locks[i].find(part), std::string::npos) << locks[i] << " lacks " << part;
}

// lev1's launcher unit is no target: with the guns' unit records marked untargetable at the level's
// start (the guns stay, so the level goes on), the player's target lock never takes the launcher
// (neither on screen nor by the nearest-target fallback, which reaches beyond the view), while the
// launcher lives, its unit record active, and launches its salvos at the player's entity.
TEST_F(Lev1Fight, WithTheGunsNoTargetTheTargetLockNeverTakesTheLauncherUnit) {
  last_frame = 200;
  uint32_t player = 0, launcher = 0;
  int valid_steps = 0, alive_steps = 0, active_steps = 0;
  LogCapture log;
  each_update = [&](int n) {
    if (n == 1) {
      player = player_entity_of(0);
      for (uint32_t g : the_guns())
        if (const uint32_t r = actor_info_record(g, resolve_handle(g))) guest_ref<ActorInfoRecord>(r).flags |= UNIT_FLAG_UNTARGETABLE;
      for_each_live_instance(ENTITY_GROUP, level_content::LAUNCHER_CLASS, [&](uint32_t h) { launcher = h; });
    }
    if (const uint32_t b = launcher ? resolve_handle(launcher) : 0) {
      ++alive_steps;
      valid_steps += is_valid_target(launcher) ? 1 : 0;
      if (const uint32_t r = actor_info_record(launcher, b))
        active_steps += guest_ref<ActorInfoRecord>(r).flags & UNIT_FLAG_ACTIVE ? 1 : 0;
    }
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(player, 0u);
  ASSERT_NE(launcher, 0u);
  EXPECT_GT(alive_steps, 150);
  EXPECT_EQ(active_steps, alive_steps);
  EXPECT_EQ(valid_steps, 0);
  char locks_launcher[32], salvo[64];
  std::snprintf(locks_launcher, sizeof locks_launcher, " locks on %08X ", launcher);
  std::snprintf(salvo, sizeof salvo, " guided sub-projectiles of %08X at %08X (", launcher, player);
  EXPECT_EQ(log.count(locks_launcher), 0u) << "the target lock took the launcher unit";
  EXPECT_GE(log.count(salvo), 1u) << "the launcher launched no salvo at the player's entity";
}

// Held primary fire shows the shots' effects: each shot's muzzle flash shows its part where the
// shot leaves the barrel for a few frames and then hides it (the player's entity stands still; the
// part of a flash rides on its owner's model, so a gun's as the gun drives), and the bolts' hits on the gun ahead
// throw the impact class's sparks about the gun, inside the draw bounds of the effect they live in
// (one effect serves every burst of the class, so its bounds follow its points).
TEST_F(Lev1Fight, TheShotsShowTheirMuzzleFlashesAndTheirHitsSparks) {
  constexpr int FIRE_FROM = 40;
  constexpr uint32_t MUZZLE_FLASH = 39, IMPACT = 52;
  last_frame = 110;
  std::vector<uint32_t> guns;
  Vec3 gun_ahead{}, player_at{};
  std::set<uint32_t> flashes_seen;
  int parts_shown = 0, parts_away = 0, sparks_near = 0, sparks_unbounded = 0;
  each_update = [&](int n) {
    if (n == 1) {
      guns = the_guns();
      if (const uint32_t b = guns.empty() ? 0 : resolve_handle(guns[0])) gun_ahead = guest_ref<EntityBase>(b).position;
    }
    if (n == FIRE_FROM)
      if (const uint32_t b = resolve_handle(player_entity_of(0))) player_at = guest_ref<EntityBase>(b).position;
    if (n == FIRE_FROM) {
      PadReport r;
      r.analog[2] = 255;  // X: the primary fire
      set_scripted_pad(0, r);
    }
    for_each_live_instance(EFFECT_GROUP, MUZZLE_FLASH, [&](uint32_t h) {
      const KindDInstance& f = guest_ref<KindDInstance>(resolve_handle(h));
      // The player's flashes, at its barrel's end (about 2 ahead of its position).
      if (n < FIRE_FROM || std::hypot(f.head.position.x - player_at.x, f.head.position.z - player_at.z) > 3.0f) return;
      flashes_seen.insert(h);
      const uint32_t part = scene_instance_resolve(f.parts[0]);
      if (!part || (guest_ref<SceneInstance>(part).flags & SCENE_NOT_DRAWN)) return;
      ++parts_shown;
      const Vec3 at = guest_ref<SceneInstance>(part).position;
      if (std::hypot(at.x - f.head.position.x, at.y - f.head.position.y, at.z - f.head.position.z) > 0.1f) ++parts_away;
    });
    const uint32_t data = spawnfx_class_data(IMPACT);
    const uint32_t effect = data ? effect_of(guest_ref<KindCClassData>(data).effect) : 0;
    if (!effect) return;
    const EffectInstance& e = guest_ref<EffectInstance>(effect);
    const SceneInstance& head = guest_ref<SceneInstance>(effect);
    for (uint32_t p = e.points ? guest_ref<EffectPoint>(e.points).next : 0; p; p = guest_ref<EffectPoint>(p).next) {
      const EffectPoint& point = guest_ref<EffectPoint>(p);
      const Vec3 at = point.position;
      const float dx = at.x - gun_ahead.x, dz = at.z - gun_ahead.z;
      if (std::hypot(dx, dz) < 3.0f) ++sparks_near;
      // The effect stands at the origin unturned: its own frame is the world's. A point thrown in
      // this step comes into the bounds at the effect's next update, before the next draw.
      if (point.remaining_ms == point.lifetime_ms) continue;
      const Box& b = head.draw_box;
      const float v[3] = {at.x - head.position.x, at.y - head.position.y, at.z - head.position.z};
      for (int a = 0; a < 3; ++a)
        if (v[a] < b.min[a] || v[a] > b.max[a]) {
          ++sparks_unbounded;
          break;
        }
    }
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_EQ(guns.size(), 2u);
  // Two seconds of fire, bursts of shots with rests between: a flash for each shot, each shown for
  // some steps.
  EXPECT_GE(flashes_seen.size(), 5u);
  EXPECT_GE(parts_shown, static_cast<int>(flashes_seen.size()));
  EXPECT_EQ(parts_away, 0) << "a flash's part stands away from where its shot left the barrel";
  EXPECT_GE(sparks_near, 24) << "no hit's sparks about the gun ahead";
  EXPECT_EQ(sparks_unbounded, 0) << "sparks outside their effect's draw bounds are never drawn";
}

// lev1's launcher unit alone in lev1's valley, launching guided projectiles at the player's entity
// standing at its start (nothing else there shoots or takes damage). The launcher's salvos are
// groups of its class that fly out along the launcher's forward axis, away from the player's
// entity behind it, turn about under their guidance and home on it: each group ends nearer the
// player's entity than it launched, all its sub-projectiles show both parts of the class's part
// list where they fly, and they strike the player's entity, each taking the projectile's damage off
// its hit points.
level::Level lone_launcher() {
  return level::world_level("lev1", {.player_start = true,
                                     .start_class = level_content::PLAYER_CLASS,
                                     .clouds = false,
                                     .terrain = level_content::valley_floor(),
                                     .class_rows = {{ENTITY_GROUP, level_content::LAUNCHER_CLASS}},
                                     .objects = {level_content::launcher_unit(level_content::LEV1_LAUNCHER_AT)}});
}

TEST_F(Lev1Fight, TheLaunchersGuidedProjectilesTurnAboutHomeOnThePlayersEntityAndStrikeIt) {
  make_level = &lone_launcher;
  last_frame = 240;
  uint32_t player = 0;
  struct Flight {
    uint32_t target = 0;
    bool turned_about = false;  // flew away from the player's entity, then towards it
    float launched = -1, nearest = 1e9f, last = 0;  // distances to the player's entity
    Vec3 launch_direction{};
  };
  std::map<uint32_t, Flight> flights;
  std::vector<float> hit_points;
  int parts_checked = 0, parts_hidden = 0, parts_away = 0, part_lists = 0;
  each_update = [&](int n) {
    if (n == 1) player = player_entity_of(0);
    const uint32_t p = resolve_handle(player);
    if (!p) return;
    const Vec3 at = guest_ref<EntityBase>(p).reference_point;
    const float hp = guest_ref<EntityBase>(p).hit_points;
    if (hit_points.empty() || hp != hit_points.back()) hit_points.push_back(hp);
    for_each_live_instance(ENTITY_GROUP, level_content::GUIDED_PROJECTILE_CLASS, [&](uint32_t h) {
      const FamilyBBody& g = guest_ref<FamilyBBody>(resolve_handle(h));
      if (guest_ref<InstanceHeader>(handle_record(h)).state != 2) return;  // not yet in flight
      Flight& f = flights[h];
      f.target = g.target_handle;
      const Vec3 d{at.x - g.head.position.x, at.y - g.head.position.y, at.z - g.head.position.z};
      const float dist = std::hypot(d.x, d.y, d.z);
      if (f.launched < 0) {
        f.launched = dist;
        f.launch_direction = g.head.velocity;
      }
      const Vec3& v = g.head.velocity;
      const float towards = v.x * d.x + v.y * d.y + v.z * d.z;
      const Vec3& l = f.launch_direction;
      if (l.x * d.x + l.y * d.y + l.z * d.z < 0 && towards > 0) f.turned_about = true;
      f.nearest = std::min(f.nearest, dist);
      f.last = dist;
      part_lists = std::max(part_lists, g.part_count);
      for (uint32_t k = 0; k < FAMILY_B_SUBS; ++k) {
        const SubProjectile& sp = g.subs[k];
        if (!sp.active) continue;
        for (int32_t j = 0; j < g.part_count; ++j) {
          const uint32_t part = scene_instance_resolve(sp.parts[j]);
          ++parts_checked;
          if (!part || (guest_ref<SceneInstance>(part).flags & SCENE_NOT_DRAWN)) {
            ++parts_hidden;
            continue;
          }
          const Vec3 pa = guest_ref<SceneInstance>(part).position;
          if (std::hypot(pa.x - sp.shown_position.x, pa.y - sp.shown_position.y, pa.z - sp.shown_position.z) > 0.01f)
            ++parts_away;
        }
      }
    });
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(player, 0u);
  ASSERT_GE(flights.size(), 2u) << "no salvo of guided projectiles flew";
  int turned = 0, closed_in = 0;
  for (const auto& [h, f] : flights) {
    EXPECT_EQ(f.target, player) << std::hex << h;
    turned += f.turned_about;
    if (f.nearest < 3.0f && f.nearest < f.launched / 4) ++closed_in;
  }
  EXPECT_EQ(turned, static_cast<int>(flights.size())) << "a group that never turned to the player's entity";
  EXPECT_GE(closed_in, 2) << "no group homed on the player's entity";
  // Both parts of every live sub-projectile in flight are drawn where it flies.
  EXPECT_EQ(part_lists, 2);
  EXPECT_GT(parts_checked, 0);
  EXPECT_EQ(parts_hidden, 0);
  EXPECT_EQ(parts_away, 0);
  // Each strike takes the projectile's damage off the player's entity (a group's sub-projectiles
  // often strike in one step; the blasts of those that meet the ground about it take shares of it).
  const float damage = family_b_k::PARAM_FLOATS[4];
  int strikes = 0;
  for (size_t i = 1; i < hit_points.size(); ++i) {
    const float taken = hit_points[i - 1] - hit_points[i];
    EXPECT_GT(taken, 0.0f) << i;
    const float whole = std::round(taken / damage);
    if (whole >= 1 && std::fabs(taken - whole * damage) < 1e-3f) strikes += static_cast<int>(whole);
  }
  EXPECT_EQ(hit_points.front(), title_player::HIT_POINTS);
  EXPECT_GE(strikes, 3) << "too few strikes on the player's entity";
  EXPECT_GT(hit_points.back(), 0.0f) << "two salvos destroyed the player's entity";
}

}  // namespace


// The training ground's first stage as the player drives it: the stick held ahead from the start
// takes the player's entity up the valley towards the beacon, and once it is within the stage's
// reach of it the script's proximity condition holds and its action ends the stage won. The
// condition stands the players' start for the entity it spawns, and the entity is only there once
// gameplay has handed the player over.
class TrainingStage : public LevelContent {
 protected:
  void drive_to_the_beacon(uint32_t k);
};

void TrainingStage::drive_to_the_beacon(uint32_t k) {
  make_level = [k] { return front_end_content::training_stage_level(k); };
  last_frame = 400;
  uint32_t player = 0;
  float nearest = 1e9f;  // the entity's least distance from the beacon
  int won_at = -1, step = 0;
  ObjectiveEntry goal_early{}, goal_won{};
  const Vec3 beacon{8, 30, 2 + front_end_content::TRAINING_DISTANCES[k]};
  each_update = [&](int n) {
    step = n;
    if (n == GOAL_SET_BY) goal_early = goal_entry();
    if (n == 1) {
      player = player_entity_of(0);
      PadReport r;
      r.left_y = 20000;  // ahead
      set_scripted_pad(0, r);
    }
    if (const uint32_t b = resolve_handle(player)) {
      const Vec3 at = guest_ref<EntityBase>(b).position;
      nearest = std::min(nearest, std::hypot(at.x - beacon.x, at.z - beacon.z));
    }
  };
  // At the end the stick is let go, or it would work the results screen.
  ends_early = [&] {
    if (won_at < 0 && level_result_flag()) won_at = step, goal_won = goal_entry();
    const bool ends = won_at >= 0 || step >= 300;
    if (ends) set_scripted_pad(0, PadReport{});
    return ends;
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_NE(player, 0u);
  EXPECT_LT(nearest, front_end_content::TRAINING_REACH) << "the entity never came within reach of the beacon";
  EXPECT_GT(won_at, 1) << "the stage was not won";
  // The stage's goal, set while the entity was still short of the beacon, achieved by the win.
  expect_goal_open(goal_early, texts::GOAL_BEACON);
  EXPECT_EQ(goal_won.result_set, 1u);
  EXPECT_EQ(goal_won.result, 1u);
}

TEST_F(TrainingStage, DrivingUpToTheBeaconWinsTheFirstStage) { drive_to_the_beacon(0); }
TEST_F(TrainingStage, DrivingUpToTheFartherBeaconWinsTheThirdStage) { drive_to_the_beacon(2); }

// The training stages' and the arena's sky, over the menus' blue, as lev0's over its own: the
// levels' sky material pictures the field's triangles.
TEST_F(TrainingStage, TheFirstStagesSkyShowsPaleSpecksOnly) {
  make_level = [] { return front_end_content::training_stage_level(0); };
  std::vector<uint8_t> got;
  run_level(got);
  expect_pale_specks_in_the_sky(got, front_end_content::MENU_SKY_COLOUR);
}
// The arena's two players' entities stand on the valley floor from their first step (each where
// its start stands, at the floor's height), so that neither half of a match's view opens on a
// vehicle dropping through the sky: a second later both stand as they stood.
TEST_F(TrainingStage, TheArenasPlayersStartOnTheFloor) {
  constexpr float FLOOR_Y = 2.0f;  // where an entity comes to rest on the valley floor
  make_level = &front_end_content::arena_level;
  last_frame = 40;
  Vec3 first[2]{}, last[2]{};
  int seen = 0;
  each_update = [&](int n) {
    for (uint32_t slot = 0; slot < 2; ++slot)
      if (const uint32_t b = resolve_handle(player_entity_of(slot))) {
        (n == 1 ? first : last)[slot] = guest_ref<EntityBase>(b).position;
        seen |= 1 << slot;
      }
  };
  std::vector<uint8_t> got;
  run_level(got);
  ASSERT_EQ(seen, 3) << "both players' entities";
  const Vec3 starts[2] = {front_end_content::ARENA_FIRST_START, front_end_content::ARENA_SECOND_START};
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_NEAR(first[slot].z, starts[slot].z, 0.1f);
    EXPECT_NEAR(first[slot].y, FLOOR_Y, 0.25f) << "the entity does not start on the floor";
    EXPECT_NEAR(last[slot].y, first[slot].y, 0.25f) << "the entity dropped after its start";
  }
}

TEST_F(TrainingStage, TheArenasSkyShowsPaleSpecksOnly) {
  make_level = &front_end_content::arena_level;
  std::vector<uint8_t> got;
  run_level(got);
  // The top half's sky: its vehicle stands on the floor, and the valley's east bank rises into
  // the half's top right corner.
  expect_pale_specks_in_the_sky(got, front_end_content::MENU_SKY_COLOUR, 30, 600);
}

