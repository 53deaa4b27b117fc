#include "tools/level_content.h"

#include <cstdio>

#include "game/game_shell/game_shell_constants.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/script_actions.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "sdk/dsound/dsound.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/texture_files.h"
#include "tests/support/vxo_writer.h"
#include "tools/level_image.h"
#include "tools/package_writer.h"

namespace level_content {

namespace {

constexpr uint32_t HEALTH_CONDITION = 6;    // an object's hit points against a share of its full
constexpr uint32_t OBJECTIVE_ACTION = 7;    // an objective's result, and the level's end
constexpr uint32_t PLAYER_CLASS = 26;  // the class of the roster's first entry, which the player drives

// A target: an entity of the players' family on the other side, whose level word marks it for the
// display's target markers.
level::Entry target(const Vec3& at) {
  return level::entity({.cls = TARGET_CLASS, .position = at, .side = -1, .level_extra_a = 1});
}

// The classes a level with a win script and targets needs beside the world's.
std::vector<std::pair<uint32_t, uint32_t>> script_class_rows() {
  return {{ENTITY_GROUP, TARGET_CLASS},
          {LEVELSCRIPT_GROUP, 0},
          {CONDITION_GROUP, HEALTH_CONDITION},
          {ACTION_GROUP, OBJECTIVE_ACTION}};
}

// The stream index of the first object a world level adds: the world block, the players' start and
// the player object it holds, the terrain, the sky's backdrop and the lamp come before it.
constexpr int32_t FIRST_ADDED_OBJECT = 6;

// The sky: a backdrop of this colour over the material "sky" (no cloud layer: a layer's material
// scrolls with the clock, which would make a frame depend on when it was drawn).
constexpr const char* SKY = "sky";
constexpr uint32_t SKY_COLOUR = 0xFF5078B8u;

// ---------------------------------------------------------------- the entities' models
// A ground vehicle: a hull, a turret on it and a barrel ahead, over a root node, with a muzzle
// node at the barrel's end.
std::vector<uint8_t> vehicle_model(const std::string& name, uint32_t hull, uint32_t turret) {
  using vxo_files::box_mesh;
  return vxo_files::model_package(
      name, {{"root", -1, {0, 0, 0}}, {"turret", 0, {0, 0.9f, 0}}, {"muzzle", 1, {0, 0.2f, 1.6f}}},
      {{box_mesh(name + "_hull", {-0.8f, 0, -1.1f}, {0.8f, 0.7f, 1.1f}, hull), 0},
       {box_mesh(name + "_turret", {-0.45f, 0, -0.5f}, {0.45f, 0.4f, 0.5f}, turret), 1},
       {box_mesh(name + "_barrel", {-0.08f, 0.12f, 0.4f}, {0.08f, 0.28f, 1.6f}, turret), 1}});
}

std::string model_name(uint32_t slot) {
  char name[16];
  std::snprintf(name, sizeof name, title_levels::MODEL_NAME_FORMAT, slot);
  return name;
}

// ---------------------------------------------------------------- the weapons' files
// The player's entity carries weapons of these classes (its primary bolts are class 0).
constexpr uint32_t PLAYER_WEAPON_CLASSES[] = {0, 1, 2, 34};
constexpr const char* BOLT_TEXTURE = "bolt";

std::string weapon_name(const char* format, uint32_t slot) {
  char name[32];
  std::snprintf(name, sizeof name, format, slot);
  return name;
}

// A shot's sound: a fifth of a second of noise that fades out, in the sound library's 4-bit
// ADPCM (36-byte blocks of 64 mono samples at 48 kHz), made from a fixed seed.
std::vector<uint8_t> shot_sound(const std::string& name) {
  constexpr uint32_t RATE = 48000, BLOCK_BYTES = 36, BLOCK_SAMPLES = 64, BLOCKS = RATE / 5 / BLOCK_SAMPLES;
  std::vector<uint8_t> data;
  uint32_t seed = 0x2468ACE1u;
  for (uint32_t b = 0; b < BLOCKS; ++b) {
    // The block's head: the first sample, the step index (louder at the start), a spare byte.
    const uint8_t step = static_cast<uint8_t>(60 - 50 * b / BLOCKS);
    for (uint8_t v : {uint8_t{0}, uint8_t{0}, step, uint8_t{0}}) data.push_back(v);
    for (uint32_t i = 4; i < BLOCK_BYTES; ++i) {
      seed = seed * 1103515245u + 12345u;
      data.push_back(static_cast<uint8_t>(seed >> 16));
    }
  }
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(15, name, 1);
  w.u32(1);  // mono
  const size_t b = w.begin_block(res_test::P_BLOCK, 1);
  w.u16(WAVE_FORMAT_ADPCM4);
  w.u16(1);
  w.u32(RATE);
  w.u32(RATE / BLOCK_SAMPLES * BLOCK_BYTES);  // bytes a second
  w.u16(static_cast<uint16_t>(BLOCK_BYTES));
  w.u16(4);
  w.u16(2);
  w.u32(static_cast<uint32_t>(data.size()));
  w.bytes(data.data(), data.size());
  w.end_block(b);
  w.end_record(r);
  w.trailer();
  return w.data();
}

}  // namespace

level::Entry win_script(const std::string& name, const std::vector<int32_t>& target_indexes) {
  std::vector<level::Entry> destroyed;
  for (int32_t index : target_indexes)
    destroyed.push_back(level::condition({.cls = HEALTH_CONDITION, .class_version = 1, .name = "target destroyed",
                                          .fields = [index](LevelStreamWriter& w) {
                                            w.u32(1);  // below 1 % of its full hit points,
                                            w.u32(1);  // or destroyed
                                            w.reference(index);
                                          }}));
  const level::Entry won = level::action({.cls = OBJECTIVE_ACTION, .class_version = 4, .name = "targets down",
                                          .fields = [](LevelStreamWriter& w) {
                                            w.words({0, 0, 1, 1});  // objective 0, no notice, achieved, ends the level
                                            w.i32(-1);              // no text
                                            w.u32(1);               // the level is won
                                            w.zeros(260);           // no speech
                                            w.absent();
                                            w.u32(0);
                                          }});
  return level::level_script({.name = name, .events = {{.name = "targets destroyed", .conditions = destroyed, .actions = {won}}}});
}

level::Level lev0() {
  return level::world_level("lev0", {.player_start = true,
                                     .clouds = false,
                                     .sky_material = SKY,
                                     .sky_colour = SKY_COLOUR,
                                     .class_rows = script_class_rows(),
                                     .objects = {target(LEV0_TARGET_AT), win_script("lev0", {FIRST_ADDED_OBJECT})}});
}

level::Level lev1() {
  return level::world_level(
      "lev1", {.player_start = true,
               .clouds = false,
               .sky_material = SKY,
               .sky_colour = SKY_COLOUR,
               .class_rows = script_class_rows(),
               .objects = {target(LEV1_TARGETS_AT[0]), target(LEV1_TARGETS_AT[1]),
                           win_script("lev1", {FIRST_ADDED_OBJECT, FIRST_ADDED_OBJECT + 1})}});
}

std::vector<GameFile> files() {
  std::vector<GameFile> out;
  for (const level::Level& l : {lev0(), lev1()}) out.push_back({l.name + "." + level::LEVEL_TAG, level::package(l)});
  // The player's entity (the roster's first entry is of class 26) in blue and grey, the targets in
  // red and dark red.
  out.push_back({model_name(PLAYER_CLASS) + ".vmo", vehicle_model(model_name(PLAYER_CLASS), 0xFF3060C0u, 0xFF909090u)});
  out.push_back({model_name(TARGET_CLASS) + ".vmo", vehicle_model(model_name(TARGET_CLASS), 0xFFC03020u, 0xFF601810u)});
  {
    LevelStreamWriter w;
    w.header(res_test::P_SIGNATURE);
    level::striped_texture(w, vxo_files::WHITE_TEXTURE, 0xFFFFFFFFu, 0xFFFFFFFFu);
    w.trailer();
    out.push_back({std::string(vxo_files::WHITE_TEXTURE) + ".txr", w.data()});
  }
  // The sky's picture: a pale band over a deeper blue.
  out.push_back({std::string(SKY) + ".txr", texture_package(SKY, 64, 64, 0x5078B8)});
  out.push_back({std::string(SKY) + ".mtl", vxo_files::material_package(SKY, SKY)});
  out.push_back({std::string(BOLT_TEXTURE) + ".txr", texture_package(BOLT_TEXTURE, 16, 16, 0xFFE060)});
  for (uint32_t slot : PLAYER_WEAPON_CLASSES) {
    const std::string material = weapon_name(weapon_k::MATERIAL_NAME, slot), sound = weapon_name(weapon_k::SOUND_NAME, slot);
    out.push_back({material + ".mtl", vxo_files::material_package(material, BOLT_TEXTURE)});
    out.push_back({std::string(SND_FOLDER_TEXT) + "/" + sound + ".snd", shot_sound(sound)});
  }
  return out;
}

}  // namespace level_content
