#include "tools/level_content.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "game/effect_classes/effect_classes_constants.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/effect_kinds/effect_records.h"
#include "game/entities/family_b/guided_projectiles_constants.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/script_actions.h"
#include "game/resources/material_type.h"
#include "game/resources/package_type.h"
#include "game/terrain/terrain_constants.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "sdk/dsound/dsound.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/unit_data_writer.h"
#include "tests/support/vxo_writer.h"
#include "tools/front_end_texts.h"
#include "tools/level_image.h"
#include "tools/level_yard.h"
#include "tools/package_writer.h"
#include "tools/picture_canvas.h"

namespace level_content {

namespace {

constexpr uint32_t HEALTH_CONDITION = 6;    // an object's hit points against a share of its full

// A target: an entity of the players' family on the other side, whose level word marks it for the
// display's target markers. It notes the stream index it is written at in `at`, for the level
// script written after it to refer to.
level::Entry noted(const level::Entry& e, const TargetIndex& at) {
  return [e, at](LevelStreamWriter& w) {
    *at = w.next_listed();
    e(w);
  };
}
level::Entry target(const Vec3& where, const TargetIndex& at) {
  return level::held("target", where,
                     noted(level::entity({.cls = TARGET_CLASS, .position = where, .side = -1, .level_extra_a = 1}), at));
}

// The classes a level with a win script and targets needs beside the world's.
std::vector<std::pair<uint32_t, uint32_t>> script_class_rows() {
  return {{ENTITY_GROUP, TARGET_CLASS},
          {LEVELSCRIPT_GROUP, 0},
          {CONDITION_GROUP, HEALTH_CONDITION},
          {ACTION_GROUP, OBJECTIVE_ACTION},
          {ACTION_GROUP, GOAL_ACTION}};
}

// A gun of the other side: a target that the unit rules drive. Its unit record takes the first
// definition of the gameplay data and picks its target among the player's class, a hostile one.
constexpr uint32_t OPTION_HOSTILE_PICK = 0x04;
level::Entry gun(const Vec3& where, const TargetIndex& at) {
  level::UnitBlock u;
  u.definition = 0;
  u.target_class_slot = static_cast<int32_t>(PLAYER_CLASS);
  u.options = OPTION_HOSTILE_PICK;
  return level::held("gun", where,
                     noted(level::entity({.cls = GUN_CLASS, .position = where, .side = -1, .level_extra_a = 1, .unit = u}), at));
}

// The health condition "destroyed" on the object written at `at` (with `options` CONDITION_NEGATE:
// "not destroyed").
level::Entry destroyed_condition(const std::string& name, const TargetIndex& at, uint32_t options = 0) {
  return level::condition({.cls = HEALTH_CONDITION, .class_version = 1, .options = options, .name = name,
                           .fields = [at](LevelStreamWriter& w) {
                             w.u32(1);  // below 1 % of its full hit points,
                             w.u32(1);  // or destroyed
                             // An object not written before the script leaves the condition
                             // without a subject: it never holds.
                             if (*at < 0) w.absent();
                             else w.reference(*at);
                           }});
}

// The objective action that ends the level: objective 0 achieved and the level won.
level::Entry level_won() {
  return level::action({.cls = OBJECTIVE_ACTION, .class_version = 4, .name = "targets down",
                        .fields = [](LevelStreamWriter& w) {
                          w.words({0, 0, 1, 1});  // objective 0, no notice, achieved, ends the level
                          w.i32(-1);              // no text
                          w.u32(1);               // the level is won
                          w.zeros(260);           // no speech
                          w.absent();
                          w.u32(0);
                        }});
}

}  // namespace

level::Entry goal_set(uint32_t text) {
  return level::action({.cls = GOAL_ACTION, .class_version = 4, .name = "goal",
                        .fields = [text](LevelStreamWriter& w) {
                          w.u32(0);  // objective 0 (the one the win's objective action marks achieved)
                          w.u32(0);  // not announced: a notice shows only with its spoken line
                          w.u32(1);  // required: listed, and the level is won only once it is achieved
                          w.u32(text);
                          w.u32(text);   // the text the goals pages list
                          w.zeros(260);  // no speech
                          w.absent();
                        }});
}

namespace {

// The sky: a backdrop of this colour whose field of triangles the levels' sky material pictures
// (no cloud layer: a layer's material scrolls with the clock, which would make a frame depend on
// when it was drawn).
constexpr const char* SKY = SKY_MATERIAL;
constexpr uint32_t SKY_COLOUR = 0xFF5078B8u;


// ---------------------------------------------------------------- the entities' models
// A ground vehicle about the entity's position, the centre of the sphere of the class's radius
// that it moves as (title_player::RADIUS above the ground it stands on): a hull on the ground, a
// turret on it and a barrel ahead, over a root node, with a muzzle node at the barrel's end. The
// classes find the muzzle (their first weapons' node) and the turret (their reference node, the
// point shots aim at) by the names the title gives them; shots meet the hull and the turret.
void write_vehicle_model(PackageWriter& w, const std::string& name, uint32_t hull, uint32_t turret) {
  using vxo_files::box_mesh;
  constexpr float GROUND = -title_player::RADIUS;
  vxo_files::write_model_record(
      w, name,
      {{"root", -1, {0, 0, 0}},
       {title_levels::REFERENCE_NODE, 0, {0, GROUND + 0.7f, 0}},
       {title_levels::MUZZLE_NODE, 1, {0, 0.2f, 1.6f}}},
      {{box_mesh(name + title_levels::VEHICLE_PARTS[0], {-0.8f, GROUND, -1.1f}, {0.8f, GROUND + 0.7f, 1.1f}, hull), 0,
        true},
       {box_mesh(name + title_levels::VEHICLE_PARTS[1], {-0.45f, 0, -0.5f}, {0.45f, 0.4f, 0.5f}, turret), 1, true},
       {box_mesh(name + title_levels::VEHICLE_PARTS[2], {-0.08f, 0.12f, 0.4f}, {0.08f, 0.28f, 1.6f}, turret), 1}});
}

std::vector<uint8_t> vehicle_model(const std::string& name, uint32_t hull, uint32_t turret) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  write_vehicle_model(w, name, hull, turret);
  w.trailer();
  return w.data();
}

std::string model_name(uint32_t slot) {
  char name[16];
  std::snprintf(name, sizeof name, title_levels::MODEL_NAME_FORMAT, slot);
  return name;
}

// The players' class's package, which the player spawn loads before it makes the player's entity:
// a package (type 28) whose one member is the class's model (blue and grey), so that the class's
// load finds its model loaded.
std::vector<uint8_t> player_class_package(const std::string& name) {
  constexpr uint32_t PACKAGE_RECORD_VERSION = 1;
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, name, PACKAGE_RECORD_VERSION);
  w.u32(1);
  write_vehicle_model(w, model_name(PLAYER_CLASS), 0xFF3060C0u, 0xFF909090u);
  w.end_record(root);
  w.trailer();
  return w.data();
}

// ---------------------------------------------------------------- the weapons' files
// The player's entity carries weapons of these classes (its primary bolts are class 0).
constexpr uint32_t PLAYER_WEAPON_CLASSES[] = {0, 1, 2, 34};
constexpr const char* BOLT_TEXTURE = "bolt";

}  // namespace

// A file name made of a class's format and slot.
std::string slot_name(const char* format, uint32_t slot) {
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
    // The block's head: the first sample, the step index (louder at the start, and well below
    // the top steps, whose random nibbles would swing the samples from one end to the other), a
    // spare byte.
    const uint8_t step = static_cast<uint8_t>(36 - 30 * b / BLOCKS);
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

// ---------------------------------------------------------------- the ground's marks
namespace {
// A square picture of `size` texels a side whose texel (x, y) is `texel`(u, v) at its middle (u
// across, v down, both 0 to 1; 0xAARRGGBB), as the game's files hold a picture: in the graphics
// chip's swizzled texel order, the one its format names (a picture in rows under that format
// reads scrambled, its shape lost).
template <class Texel>
std::vector<uint8_t> picture_package(const char* name, uint32_t size, Texel texel) {
  Canvas c(size, size);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x)
      c.set(static_cast<int>(x), static_cast<int>(y), texel((x + 0.5) / size, (y + 0.5) / size));
  return canvas_texture_package(name, c, res_test::P_SIGNATURE);
}

// A mark the terrain leaves where a shot meets it: a dark round scorch, opaque at its middle and
// fading out to its rim (32 x 32 texels of the graphics runtime's 32-bit format).
std::vector<uint8_t> mark_texture(const char* name) {
  constexpr uint32_t SIZE = 32, COLOUR = 0x201810, CORE_ALPHA = 220;
  return picture_package(name, SIZE, [](double u, double v) {
    const double r = std::hypot(u * 2 - 1, v * 2 - 1);
    return (r >= 1 ? 0u : static_cast<uint32_t>(CORE_ALPHA * (1 - r))) << 24 | COLOUR;
  });
}

// ---------------------------------------------------------------- the sky's picture
// The sky field's picture: the field's small triangles each take the lower half of it (from
// (0, 1) through (0.5, 0.5) to (1, 1)), tinted by their own pale colours. A soft pale speck about
// the middle of that half, on a clear ground, so that over the backdrop's blue (the material
// blends) each triangle shows as a faint speck of the sky and nothing else of it shows.
constexpr uint32_t SKY_PICTURE_SIZE = 32;
constexpr double SKY_SPECK_AT[2] = {0.5, 0.8}, SKY_SPECK_RADIUS = 0.14;
constexpr uint32_t SKY_SPECK_COLOUR = 0xFFFFFF, SKY_SPECK_ALPHA = 160;
constexpr uint32_t MATERIAL_BLEND = 0x01;
std::vector<uint8_t> sky_picture(const char* name) {
  return picture_package(name, SKY_PICTURE_SIZE, [](double u, double v) {
    const double r = std::hypot(u - SKY_SPECK_AT[0], v - SKY_SPECK_AT[1]) / SKY_SPECK_RADIUS;
    return (r >= 1 ? 0u : static_cast<uint32_t>(SKY_SPECK_ALPHA * (1 - r))) << 24 | SKY_SPECK_COLOUR;
  });
}

// ---------------------------------------------------------------- the shots' effects
// What a bolt shows (the values are ours): as a weapon of the players' fires, a flash at its
// barrel's end (the weapon's muzzle effect class shows its part list's meshes there for a few
// frames); where a bolt strikes an entity, a burst of hot sparks (the weapon's impact class throws
// its effect's points); where it strikes the ground, the same sparks and a puff of dark dust (the
// two terrain impact classes every shot on the ground spawns).
constexpr uint32_t MUZZLE_FLASH_CLASS = 39;   // the muzzle effect of the players' weapons
constexpr uint32_t ENTITY_IMPACT_CLASS = 52;  // their impact on anything but the ground or water
constexpr uint32_t HOT = 0xFFFFF0A0u;         // the flash's and the sparks' pale yellow
constexpr uint32_t DUST = 0xFF40301Cu;
constexpr const char* SPARK_TEXTURE = PLAIN_EFFECT_PICTURE;

// The shots' own pictures, white so that the flash's and the sparks' colours tint them: the flash
// a tongue of fire along the shot, blended over what lies behind it, brightest and widest a third
// of the way out and thinning to nothing at its tip; a spark or a mote of dust a round dot, its
// alpha falling from its middle to its edge.
constexpr const char* FLASH_TEXTURE = "shot_flash";
constexpr const char* IMPACT_TEXTURE = "shot_impact";
constexpr uint32_t SHOT_PICTURE_SIZE = 16;

// A picture of white texels whose alpha is `alpha`(u, v) at each texel's middle (u across, v
// along, both 0 to 1).
template <class Alpha>
std::vector<uint8_t> white_picture(const char* name, Alpha alpha) {
  return picture_package(name, SHOT_PICTURE_SIZE, [alpha](double u, double v) {
    return static_cast<uint32_t>(255.0 * std::clamp(alpha(u, v), 0.0, 1.0) + 0.5) << 24 | 0xFFFFFFu;
  });
}

std::vector<uint8_t> flash_picture() {
  return white_picture(FLASH_TEXTURE, [](double u, double v) {
    const double half_width = 0.5 * (v < 1.0 / 3 ? 0.4 + 1.8 * v : 1.5 * (1.0 - v));  // widest a third along
    const double across = std::abs(u - 0.5);
    return across >= half_width ? 0.0 : 1.0 - across / half_width;
  });
}

std::vector<uint8_t> impact_picture() {
  return white_picture(IMPACT_TEXTURE, [](double u, double v) { return 1.0 - 2.0 * std::hypot(u - 0.5, v - 0.5); });
}

// The explosions' picture: a round ball of fire, white-hot at its middle, through yellow and
// orange to a dull red at its rim, its alpha falling softly from the middle to nothing at the rim.
// Its material blends it over what lies behind it and writes no depth, so that a blast's many
// overlapping balls show as one burst of fire rather than as squares (the blasts' points are a
// pale warm white, which keeps the ramp's colours).
constexpr const char* BLAST_TEXTURE = BLAST_MATERIAL;
constexpr uint32_t BLAST_PICTURE_SIZE = 32;
constexpr uint32_t FIRE_CORE = 0xFFFFF0, FIRE_YELLOW = 0xFFD040, FIRE_ORANGE = 0xFF7010, FIRE_RIM = 0xA02008;
constexpr uint32_t MATERIAL_NO_DEPTH_WRITE = 0x02;

// A picture of opaque white texels only, for the materials that take their colour from what they
// draw (the plain meshes, the guided projectiles' trails).
constexpr uint32_t PLAIN_PICTURE_SIZE = 8;
std::vector<uint8_t> plain_white_picture(const char* name) {
  return picture_package(name, PLAIN_PICTURE_SIZE, [](double, double) { return 0xFFFFFFFFu; });
}

// The bolts' picture: a round hot glow, white at its core, through the bolts' own yellow to a dim
// orange at its rim, its alpha falling from the core to nothing at the rim (the bolts' material is
// opaque: the alpha test cuts the glow round). The particles draw a bolt's streak through the
// picture's middle column (their ends' caps keep u at a half along it) and a cap at each end over
// the whole picture: a white-hot line down the bolt's middle, dimmer towards its edges, rounded
// at both ends. The streak's colour tints it.
constexpr uint32_t BOLT_PICTURE_SIZE = 16;
constexpr uint32_t BOLT_CORE = 0xFFFFFF, BOLT_MIDDLE = 0xFFE060, BOLT_RIM = 0x803010;
uint32_t blend_rgb(uint32_t from, uint32_t to, double t) {
  uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const double a = from >> shift & 0xFF, b = to >> shift & 0xFF;
    out |= static_cast<uint32_t>(a + (b - a) * t + 0.5) << shift;
  }
  return out;
}
std::vector<uint8_t> bolt_picture() {
  return picture_package(BOLT_TEXTURE, BOLT_PICTURE_SIZE, [](double u, double v) {
    const double r = 2.0 * std::hypot(u - 0.5, v - 0.5);
    if (r >= 1) return 0u;
    const uint32_t rgb =
        r < 0.5 ? blend_rgb(BOLT_CORE, BOLT_MIDDLE, r / 0.5) : blend_rgb(BOLT_MIDDLE, BOLT_RIM, (r - 0.5) / 0.5);
    return static_cast<uint32_t>(255.0 * (1 - r) + 0.5) << 24 | rgb;
  });
}

std::vector<uint8_t> blast_picture() {
  return picture_package(BLAST_TEXTURE, BLAST_PICTURE_SIZE, [](double u, double v) {
    const double r = 2.0 * std::hypot(u - 0.5, v - 0.5);
    if (r >= 1) return 0u;
    const uint32_t rgb = r < 0.3    ? blend_rgb(FIRE_CORE, FIRE_YELLOW, r / 0.3)
                         : r < 0.65 ? blend_rgb(FIRE_YELLOW, FIRE_ORANGE, (r - 0.3) / 0.35)
                                    : blend_rgb(FIRE_ORANGE, FIRE_RIM, (r - 0.65) / 0.35);
    return static_cast<uint32_t>(255.0 * (1 - r * r) + 0.5) << 24 | rgb;
  });
}

// The muzzle flash: one part of two crossed quads of the hot colour along the shot ahead of the
// muzzle, under the flash's picture (attached to the owner's model, it takes the model's drawn,
// queried and lit state). Several times the barrel's width and longer than it reaches past the
// turret, so that the follow camera, well behind the vehicle, shows it as a tongue of fire at the
// barrel's end. Across the shot just ahead of the muzzle stands its face, a patch of the same
// colour that a view from straight behind sees whole: a split view's follow camera, twice as far
// back at the same height, looks at the barrel nearly level and sees the crossed quads almost edge
// on, their lower halves behind the turret.
std::vector<uint8_t> muzzle_flash_parts() {
  constexpr float HALF_WIDTH = 0.3f, LENGTH = 1.2f, FACE_HALF = 0.35f, FACE_AHEAD = 0.25f;
  const std::string name = slot_name(effect_k::PART_LIST_NAME, MUZZLE_FLASH_CLASS);
  vxo_files::ColouredMesh m;
  m.name = name + "_flash";
  m.colour = HOT;
  m.texture = FLASH_TEXTURE;
  m.material_flags = MATERIAL_BLEND;
  for (const Vec3 side : {Vec3{HALF_WIDTH, 0.0f, 0.0f}, Vec3{0.0f, HALF_WIDTH, 0.0f}}) {
    const uint16_t first = static_cast<uint16_t>(m.corners.size());
    m.corners.insert(m.corners.end(), {{-side.x, -side.y, 0.0f}, {side.x, side.y, 0.0f},
                                       {side.x, side.y, LENGTH}, {-side.x, -side.y, LENGTH}});
    m.uv.insert(m.uv.end(), {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}});
    for (uint16_t k : {0, 1, 2, 0, 2, 3}) m.triangles.push_back(static_cast<uint16_t>(first + k));
  }
  // The face: the picture's widest, most opaque middle (its edges fade to about half).
  const uint16_t first = static_cast<uint16_t>(m.corners.size());
  m.corners.insert(m.corners.end(), {{-FACE_HALF, -FACE_HALF, FACE_AHEAD},
                                     {FACE_HALF, -FACE_HALF, FACE_AHEAD},
                                     {FACE_HALF, FACE_HALF, FACE_AHEAD},
                                     {-FACE_HALF, FACE_HALF, FACE_AHEAD}});
  m.uv.insert(m.uv.end(), {{0.3f, 0.15f}, {0.7f, 0.15f}, {0.7f, 0.55f}, {0.3f, 0.55f}});
  for (uint16_t k : {0, 1, 2, 0, 2, 3}) m.triangles.push_back(static_cast<uint16_t>(first + k));
  return vxo_files::group_package(name, {m});
}

}  // namespace

// A burst: `points` of a colour thrown into a cone about the surface's normal, falling, fading
// out; a pool for a few bursts at once.
EmitterData burst(uint32_t colour, uint32_t points, float size, float speed, int32_t life_ms) {
  EmitterData d;
  d.flags = EFFECT_TRACK_BOUNDS;  // one effect serves every burst of its class: its bounds follow its points
  d.acceleration[1] = -6.0f;
  d.capacity = 6 * points;
  d.rate = static_cast<float>(points);  // a burst class's point count
  d.size_base = size;
  d.size_range = size / 3;
  d.life_base_ms = life_ms;
  d.life_range_ms = static_cast<uint32_t>(life_ms / 4);
  d.fade_out_ms = static_cast<uint32_t>(life_ms / 2);
  d.speed_base = speed;
  d.speed_range = speed / 2;
  d.cone_angle = 70.0f;
  d.colour_count = 1;
  d.colours[0] = colour;
  return d;
}

std::vector<uint8_t> effect_package(const std::string& name, const EmitterData& d, const char* material) {
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(EFFECT_TYPE, name, EFFECT_RECORD_VERSION);
  write_emitter_head(w, d);
  w.external(MTL_TYPE, material);
  write_effect_tail(w, EFFECT_RECORD_VERSION, d);
  w.end_record(r);
  w.trailer();
  return w.data();
}

namespace {

// The impact classes' effects (each with its voices' sound): the sparks where a bolt strikes an
// entity and the ground, the dust on the ground.
struct ImpactEffect {
  uint32_t slot;
  EmitterData data;
};
std::vector<ImpactEffect> impact_effects() {
  return {{ENTITY_IMPACT_CLASS, burst(HOT, 12, 0.35f, 4.0f, 700)},
          {weapon_k::TERRAIN_IMPACT_A, burst(HOT, 8, 0.3f, 3.0f, 500)},
          {weapon_k::TERRAIN_IMPACT_B, burst(DUST, 6, 0.6f, 1.5f, 800)}};
}

// ---------------------------------------------------------------- the guided projectiles
// lev1's launcher unit: a unit of the other side that the unit rules drive like the guns (the same
// definition: it takes the player's entity as its target and engages it within range), standing
// in the family's second flight state, whose fire routine sends its launcher's salvos of guided
// projectiles (of GUIDED_PROJECTILE_CLASS, the class its launcher launches) at its target.
constexpr uint32_t LAUNCHER_STATE = 1;
constexpr uint32_t MISSILE = 0xFFE0E0E0u, FLAME = 0xFFFF8020u;

// A guided class's part list (resource type 8): a pale body, shown from the ignition, and its
// motor's flame behind it, shown from the launch; each part of a group's sub-projectiles is turned
// along its flight.
std::vector<uint8_t> guided_projectile_parts(uint32_t cls) {
  const std::string name = slot_name(family_b_k::NAME_FORMATS[0], cls);
  return vxo_files::group_package(
      name, {vxo_files::box_mesh(name + "_body", {-0.12f, -0.12f, -0.4f}, {0.12f, 0.12f, 0.4f}, MISSILE),
             vxo_files::box_mesh(name + "_flame", {-0.08f, -0.08f, -0.9f}, {0.08f, 0.08f, -0.4f}, FLAME)});
}

// The guided family's effects (effect group 4): the trails behind the sub-projectiles (two
// classes, each drawn with its material over the white picture) and the explosion a group ends in
// (its two sound lists; it throws its blast's burst, with its sound, and the fragments), and the
// smoke an igniting group leaves behind it: a small grey puff for each sub-projectile, rising and
// spreading slowly (the puffs count among the bursts the burst log tells at its powers of two).
constexpr uint32_t GUIDED_TRAILS[2] = {family_b_k::FOLLOW_EFFECT, family_b_k::FOLLOW_EFFECT_ALT};
constexpr uint32_t GUIDED_BLAST = effect_k::KIND_G_BLAST[family_b_k::EXPLOSION_EFFECT];
constexpr uint32_t GUIDED_SMOKE_COLOUR = 0xFF8C8C88u;

EmitterData guided_smoke() {
  EmitterData d = burst(GUIDED_SMOKE_COLOUR, 4, 0.6f, 0.5f, 1500);
  d.acceleration[1] = 0.4f;  // rising
  return d;
}

// The launcher unit's files: its model (green and dark green); each guided class's part list and
// its ignition and launch sounds (lev1's launcher launches class 70; the players' launchers
// acquire classes 71 to 73 in every level); and the guided family's effects.
void guided_projectile_files(std::vector<GameFile>& out) {
  out.push_back({"vmo", model_name(LAUNCHER_CLASS), vehicle_model(model_name(LAUNCHER_CLASS), 0xFF40A040u, 0xFF204020u)});
  for (uint32_t cls : GUIDED_CLASSES) {
    out.push_back({"vxo", slot_name(family_b_k::NAME_FORMATS[0], cls), guided_projectile_parts(cls)});
    for (const char* format : {family_b_k::NAME_FORMATS[1], family_b_k::NAME_FORMATS[2]}) {
      const std::string sound = slot_name(format, cls);
      out.push_back({"snd", sound, shot_sound(sound)});
    }
  }
  for (uint32_t trail : GUIDED_TRAILS) {
    const std::string material = slot_name(effect_k::MATERIAL_NAME, trail);
    out.push_back({"mtl", material, vxo_files::material_package(material, SPARK_TEXTURE)});
  }
  const std::vector<std::string> sounds = {slot_name(effect_k::SOUND_NAME, family_b_k::EXPLOSION_EFFECT),
                                           slot_name(effect_k::SOUND_NAME_B, family_b_k::EXPLOSION_EFFECT),
                                           slot_name(effect_k::SOUND_NAME, GUIDED_BLAST)};
  for (const std::string& sound : sounds) out.push_back({"snd", sound, shot_sound(sound)});
  const std::string blast = slot_name(effect_k::EFFECT_NAME, GUIDED_BLAST);
  out.push_back({EFFECT_TAG, blast, effect_package(blast, burst(BLAST_COLOUR, 20, 0.5f, 5.0f, 700), BLAST_MATERIAL)});
  const std::string smoke = slot_name(effect_k::EFFECT_NAME, family_b_k::SMOKE_EFFECT);
  out.push_back({EFFECT_TAG, smoke, effect_package(smoke, guided_smoke(), PUFF_MATERIAL)});
}

}  // namespace

level::Entry launcher_unit(const Vec3& where) {
  level::UnitBlock u;
  u.definition = 0;
  u.target_class_slot = static_cast<int32_t>(PLAYER_CLASS);
  u.options = OPTION_HOSTILE_PICK;
  // Active, and kept out of the target lists: the player's target lock takes the guns alone. A
  // targetable launcher, hovering in view, is what the lock takes when the first gun is destroyed
  // while the second is still falling out of view, and holds it while the second gun's bolts
  // destroy the player's entity.
  u.flags = UNIT_FLAG_ACTIVE | UNIT_FLAG_UNTARGETABLE;
  u.template_word_29c = LAUNCHER_STATE;  // the state the unit asks its entity for as it starts
  return level::held("launcher", where,
                     level::entity({.cls = LAUNCHER_CLASS, .position = where, .initial_state = LAUNCHER_STATE, .side = -1,
                                    .unit = u}));
}

// The levels' ground: the world level's 17 x 17 points (2 units apart) with a level floor down
// the middle of the valley, where the players' starts, the targets and the guns stand, so that a
// shot from a barrel flies level to the entity it aims at (a gun cannot tilt its barrel); the
// banks rise to the east and west and the valley's head to the north (heights in quarter units).
VhmTerrain valley_floor() {
  constexpr uint32_t SIDE = 17, FLOOR = 4, FLOOR_WEST = 2, FLOOR_EAST = 6, HEAD = 13;
  VhmTerrain t;
  t.width = t.height = SIDE;
  t.heights.resize(SIDE * SIDE);
  for (uint32_t z = 0; z < SIDE; ++z)
    for (uint32_t x = 0; x < SIDE; ++x) {
      const uint32_t bank = x < FLOOR_WEST ? FLOOR_WEST - x : x > FLOOR_EAST ? x - FLOOR_EAST : 0;
      const uint32_t head = z > HEAD ? z - HEAD : 0;
      t.heights[z * SIDE + x] = static_cast<uint8_t>(FLOOR + 3 * bank + 6 * head);
    }
  return t;
}

level::Entry win_script(const std::string& name, const std::vector<TargetIndex>& targets, uint32_t goal_text) {
  std::vector<level::Entry> destroyed;
  for (const TargetIndex& at : targets) destroyed.push_back(destroyed_condition("target destroyed", at));
  // The goal is set at the script's first look, while the first target still stands.
  const level::ScriptEvent goal{
      .name = "goal",
      .conditions = {destroyed_condition("target standing", targets.front(), CONDITION_NEGATE)},
      .actions = {goal_set(goal_text)}};
  return level::held(
      "script", {},
      level::level_script(
          {.name = name,
           .events = {goal, {.name = "targets destroyed", .conditions = destroyed, .actions = {level_won()}}}}));
}

std::vector<uint8_t> unit_data() {
  using namespace title_units;
  constexpr uint32_t KIND_GUARD = 1;  // the definition's kind, whose group the guns work through
  UnitDataWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(SPT_TYPE, title_levels::UNIT_DATA_NAME, 0);
  w.action(ADOPT_ASSIGNED_TARGET, "take", 0, 0, 0, 1);
  w.commit_action();
  w.action(RUN_CHOOSE_AND_STEP, "fire", 0, 0, 0, 1);
  w.condition(ASSIGNED_WITHIN, 1, std::bit_cast<uint32_t>(GUN_FIRE_RANGE));
  w.attach_condition();
  w.condition(TIMER_A_REACHED, 1, std::bit_cast<uint32_t>(GUN_FIRE_PAUSE));
  w.attach_condition();
  w.commit_action();
  w.end_actions();
  w.begin_groups();
  w.group(1, "guard");
  w.member("take");
  w.member("fire");
  w.commit_group();
  w.end_groups();
  w.begin_definitions();
  w.definition(KIND_GUARD, 0, "gunner");
  w.kind_group(KIND_GUARD, "guard");
  w.commit_definition();
  w.end_definitions();
  w.end_templates();
  w.end_record(r);
  w.trailer();
  return w.data();
}

level::Level lev0() {
  const TargetIndex at = std::make_shared<int32_t>(-1);
  return level::world_level("lev0", {.player_start = true,
                                     .start_class = PLAYER_CLASS,
                                     .clouds = false,
                                     .sky_material = SKY,
                                     .sky_colour = SKY_COLOUR,
                                     .terrain = valley_floor(),
                                     .class_rows = script_class_rows(),
                                     .objects = {target(LEV0_TARGET_AT, at),
                                                 win_script("lev0", {at}, texts::GOAL_LEV0)}});
}

level::Level lev1() {
  const TargetIndex gun_left = std::make_shared<int32_t>(-1), gun_right = std::make_shared<int32_t>(-1);
  std::vector<std::pair<uint32_t, uint32_t>> rows = script_class_rows();
  rows.push_back({ENTITY_GROUP, GUN_CLASS});
  rows.push_back({ENTITY_GROUP, LAUNCHER_CLASS});
  std::vector<level::Entry> objects = {gun(LEV1_GUNS_AT[0], gun_left), gun(LEV1_GUNS_AT[1], gun_right),
                                       launcher_unit(LEV1_LAUNCHER_AT),
                                       win_script("lev1", {gun_left, gun_right}, texts::GOAL_LEV1)};
  // The yard to the left of the start (tools/level_yard.cpp).
  for (const auto& row : yard_class_rows()) rows.push_back(row);
  for (const level::Entry& e : yard_objects()) objects.push_back(e);
  return level::world_level("lev1", {.player_start = true,
                                     .start_class = PLAYER_CLASS,
                                     .clouds = false,
                                     .sky_material = SKY,
                                     .sky_colour = SKY_COLOUR,
                                     .terrain = valley_floor(),
                                     .class_rows = rows,
                                     .objects = objects});
}

std::string package_file_name(const GameFile& f) {
  // The title's package path puts a type's folder text straight before the name ("%s%s%s%s.%s":
  // the package folder, no second folder, the type's folder text, the name, the tag); of the types
  // here the sound type has one, "snd", and the gameplay data's, "spt", with no separator after it.
  const std::string folder = f.tag == "snd" ? SND_FOLDER_TEXT : f.tag == "spt" ? SPT_FOLDER_TEXT : "";
  return folder + f.name + "." + f.tag;
}

std::vector<GameFile> files() {
  std::vector<GameFile> out;
  for (const level::Level& l : {lev0(), lev1()}) out.push_back({level::LEVEL_TAG, l.name, level::package(l)});
  // The player's entity (the roster's first entry is of class 26) in its class's package, the
  // targets in red and dark red.
  out.push_back({"pak", title_levels::player_package_name(), player_class_package(title_levels::player_package_name())});
  out.push_back({"vmo", model_name(TARGET_CLASS), vehicle_model(model_name(TARGET_CLASS), 0xFFC03020u, 0xFF601810u)});
  // The guns in orange and black.
  out.push_back({"vmo", model_name(GUN_CLASS), vehicle_model(model_name(GUN_CLASS), 0xFFE08020u, 0xFF202020u)});
  out.push_back({"spt", title_levels::UNIT_DATA_NAME, unit_data()});
  out.push_back({"txr", vxo_files::WHITE_TEXTURE, plain_white_picture(vxo_files::WHITE_TEXTURE)});
  // The sky field's picture, a soft speck, under a material that blends it over the backdrop.
  out.push_back({"txr", SKY, sky_picture(SKY)});
  out.push_back({"mtl", SKY, vxo_files::material_package(SKY, SKY, MATERIAL_BLEND)});
  out.push_back({"txr", BOLT_TEXTURE, bolt_picture()});
  for (const char* mark : terrain_k::MARK_TEXTURE_NAMES) out.push_back({"txr", mark, mark_texture(mark)});
  for (uint32_t slot : PLAYER_WEAPON_CLASSES) {
    const std::string material = slot_name(weapon_k::MATERIAL_NAME, slot), sound = slot_name(weapon_k::SOUND_NAME, slot);
    out.push_back({"mtl", material, vxo_files::material_package(material, BOLT_TEXTURE)});
    out.push_back({"snd", sound, shot_sound(sound)});
  }
  out.push_back({"vxo", slot_name(effect_k::PART_LIST_NAME, MUZZLE_FLASH_CLASS), muzzle_flash_parts()});
  out.push_back({"txr", FLASH_TEXTURE, flash_picture()});
  // The guided projectiles' trails: their colours, opaque, over a white picture (each trail class
  // has its own material of it).
  out.push_back({"txr", SPARK_TEXTURE, plain_white_picture(SPARK_TEXTURE)});
  // The explosions' balls of fire, and the puffs of smoke and dust: the impacts' round dot of
  // their colour, soft at its edge. Both blend over the world and write no depth.
  out.push_back({"txr", BLAST_TEXTURE, blast_picture()});
  out.push_back({"mtl", BLAST_MATERIAL,
                 vxo_files::material_package(BLAST_MATERIAL, BLAST_TEXTURE, MATERIAL_BLEND | MATERIAL_NO_DEPTH_WRITE)});
  out.push_back({"mtl", PUFF_MATERIAL,
                 vxo_files::material_package(PUFF_MATERIAL, IMPACT_TEXTURE, MATERIAL_BLEND | MATERIAL_NO_DEPTH_WRITE)});
  // The impacts' sparks and dust: round dots of their colours. Their material is opaque: the
  // alpha test cuts each point's quad to its dot, which keeps its colour whole over the ground
  // (blended, the dots would fade with their alpha into the ground behind them).
  out.push_back({"txr", IMPACT_TEXTURE, impact_picture()});
  out.push_back({"mtl", IMPACT_TEXTURE, vxo_files::material_package(IMPACT_TEXTURE, IMPACT_TEXTURE)});
  for (const ImpactEffect& e : impact_effects()) {
    const std::string name = slot_name(effect_k::EFFECT_NAME, e.slot);
    const std::string sound = slot_name(effect_k::SOUND_NAME, e.slot);
    out.push_back({EFFECT_TAG, name, effect_package(name, e.data, IMPACT_TEXTURE)});
    out.push_back({"snd", sound, shot_sound(sound)});
  }
  guided_projectile_files(out);
  for (GameFile& f : yard_files()) out.push_back(std::move(f));
  return out;
}

}  // namespace level_content
