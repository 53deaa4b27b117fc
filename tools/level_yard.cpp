#include "tools/level_yard.h"

#include <string>

#include "game/effect_classes/effect_classes_constants.h"
#include "game/effect_kinds/effect_kinds_constants.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/prop_records.h"
#include "game/object_framework/object_group_ids.h"
#include "tests/support/vxo_writer.h"

namespace level_content {

namespace {

constexpr uint32_t CRATE_CLASS = 0;  // a prop of the plain kind: carried, dropped, falls
constexpr uint32_t FRAGMENT_CLASS = 6;
constexpr uint32_t BLAST_CLASS = effect_k::KIND_G_BLAST[PROP_EXPLOSION_EFFECT_CLASS];
constexpr uint32_t BLAST = BLAST_COLOUR, SMOKE = 0xFF504840u;

// A prop on the ground at `at`, turned by nothing.
level::Entry prop(uint32_t cls, const Vec3& at) {
  return [cls, at](LevelStreamWriter& w) {
    const size_t r = w.begin_record(PROP_GROUP, cls, 0, 0);
    w.floats({at.x, at.y, at.z, 0, 0, 0});
    w.end_record(r);
  };
}

// The hut: a destructible object with its two models and effects and its phases' lengths.
level::Entry hut() {
  return [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(GROUP5, G5_DESTRUCTIBLE_CLASS, 1, 0);
    const Vec3& at = YARD_HUT_AT;
    w.floats({at.x, at.y, at.z, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    w.f32(YARD_HUT_HIT_POINTS);
    w.u32(0);  // the second value
    w.u32(0);  // the record word
    w.u32(YARD_HUT_BLAST_MS);
    w.u32(YARD_HUT_SMOKE_MS);
    for (const char* name : {YARD_HUT, YARD_RUIN, YARD_HUT_BLAST, YARD_HUT_SMOKE}) {
      char field[DESTRUCTIBLE_NAME_BYTES] = {};
      std::string(name).copy(field, sizeof field - 1);
      w.bytes(field, sizeof field);
    }
    w.end_record(r);
  };
}

// The watchtower: a large object (class version 2: the load flags and one effect level, no turn
// node and no linked object) placed upright, none of its stages destroyed at load.
level::Entry watchtower() {
  return [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(GROUP5, G5_LARGE_CLASS, 1, 2);
    const Vec3& at = YARD_TOWER_AT;
    w.floats({at.x, at.y, at.z, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    w.f32(4 * YARD_TOWER_NODE_HIT_POINTS);  // the node set-up replaces it by the nodes' sum
    w.f32(YARD_TOWER_NODE_HIT_POINTS);
    w.u32(0);  // the record word
    char name[LARGE_OBJECT_NAME_BYTES] = {};
    std::string(YARD_TOWER).copy(name, sizeof name - 1);
    w.bytes(name, sizeof name);
    w.zeros(LARGE_OBJECT_MAX_GROUPS);  // no preset stages
    w.u32(0);                          // the load flags: whole, and taking damage
    w.u32(0);                          // the effect level: the first size of each set
    w.end_record(r);
  };
}

// The watchtower's model: one part on each node, in node order (the large object reads part i
// as node i's), the body's three stages and the wreck on the ground, the roof on top. The whole
// body and the roof are solid: the bolts meet the tower's height whichever of its stages shows.
std::vector<uint8_t> watchtower_model() {
  using vxo_files::box_mesh;
  std::vector<vxo_files::ModelPose> nodes;
  std::vector<vxo_files::ModelPiece> parts;
  const float* h = YARD_TOWER_STAGE_HEIGHTS;
  const std::pair<Vec3, Vec3> boxes[5] = {{{-1.2f, 0, -1.2f}, {1.2f, h[0], 1.2f}},
                                          {{-1.2f, 0, -1.2f}, {1.2f, h[1], 1.2f}},
                                          {{-1.2f, 0, -1.2f}, {1.2f, h[2], 1.2f}},
                                          {{-0.8f, 0, -0.8f}, {0.8f, YARD_TOWER_ROOF_HEIGHT, 0.8f}},
                                          {{-1.6f, 0, -1.6f}, {1.6f, YARD_TOWER_WRECK_HEIGHT, 1.6f}}};
  for (int32_t i = 0; i < 5; ++i) {
    const std::string node = YARD_TOWER_NODES[i];
    nodes.push_back({node, i ? 0 : -1, {0, i == 3 ? YARD_TOWER_ROOF_AT : 0.0f, 0}});
    parts.push_back({box_mesh(std::string(YARD_TOWER) + "_" + node, boxes[i].first, boxes[i].second, YARD_TOWER_COLOURS[i]),
                     i, i == 0 || i == 3});
  }
  return vxo_files::model_package(YARD_TOWER, nodes, parts);
}

// A mesh group of one box (the classes that take a group's model take its first member); a solid
// one is met by shots.
std::vector<uint8_t> box_group(const std::string& name, const Vec3& lo, const Vec3& hi, uint32_t colour,
                               bool solid = false) {
  vxo_files::ColouredMesh box = vxo_files::box_mesh(name + "_box", lo, hi, colour);
  box.solid = solid;
  return vxo_files::group_package(name, {box});
}

// The fuel drum's model: a solid drum on its root, the grip node on its top, by which a carrier
// holds it.
std::vector<uint8_t> drum_model() {
  const std::string name = PROP_MODEL_NAMES[PROP_EXPLODING_CLASS];
  return vxo_files::model_package(name, {{"root", -1, {0, 0, 0}}, {PROP_GRAB_NODE, 0, {0, 1.4f, 0}}},
                                  {{vxo_files::box_mesh(name + "_drum", {-0.45f, 0, -0.45f}, {0.45f, 1.4f, 0.45f},
                                                        YARD_DRUM_COLOUR),
                                    0, true}});
}

// ---------------------------------------------------------------- the large object's effects
// The effect classes a large object loads for its breaks and its collapse (each set of three a
// small, a middle and a large size, which the object's effect level picks): the explosions it
// scatters over itself (0 to 2), the debris thrown from a broken stage's box (7 to 9), the lasting
// emitters at its stages' contact points as they break (73 to 75: dust; 76 to 78: smoke; 79 to
// 81: falling grit), the dust at its sides as it collapses (83) and the sound its wreck settles
// with (87). Values ours.
constexpr uint32_t LARGE_DUST = 0xFFB8B0A0u, LARGE_SMOKE = 0xFF585450u, LARGE_GRIT = 0xFF2A2A50u;
constexpr uint32_t LARGE_DEBRIS = 0xFF206860u;

// A lasting emitter: `rate` points a second of a colour for `run_ms`, drifting up (a negative
// `lift` lets them fall), each living `life_ms`, in a narrow cone.
EmitterData plume(uint32_t colour, float rate, float size, float speed, float lift, int32_t life_ms, uint32_t run_ms) {
  EmitterData d = burst(colour, 1, size, speed, life_ms);
  d.acceleration[1] = lift;
  d.rate = rate;
  d.duration_ms = run_ms;
  d.capacity = static_cast<uint32_t>(rate * 1.25f * static_cast<float>(life_ms) / 1000.0f) + 4;
  d.cone_angle = 30.0f;
  return d;
}

// A debris thrower's pieces: three chunks of the broken stone of a size.
std::vector<uint8_t> debris_pieces(const std::string& name, float size) {
  using vxo_files::box_mesh;
  const float s = size, t = size * 0.6f;
  return vxo_files::group_package(name, {box_mesh(name + "_a", {-s, -t, -s}, {s, t, s}, LARGE_DEBRIS),
                                         box_mesh(name + "_b", {-t, -t, -t}, {t, t, t}, YARD_TOWER_COLOURS[1]),
                                         box_mesh(name + "_c", {-s, -t * 0.5f, -t}, {s, t * 0.5f, t}, LARGE_GRIT)});
}

void large_object_files(std::vector<GameFile>& out) {
  for (uint32_t k = 0; k < 3; ++k) {
    const float grow = 1.0f + 0.5f * static_cast<float>(k);
    const uint32_t more = k + 1;
    // The explosions (class 0 is the drum's, written below): their two sounds and their blasts'
    // bursts with their sounds; the fragments are the drum's.
    if (k != PROP_EXPLOSION_EFFECT_CLASS) {
      for (const char* format : {effect_k::SOUND_NAME, effect_k::SOUND_NAME_B}) {
        const std::string sound = slot_name(format, k);
        out.push_back({"snd", sound, shot_sound(sound)});
      }
      const std::string blast = slot_name(effect_k::EFFECT_NAME, effect_k::KIND_G_BLAST[k]);
      const std::string sound = slot_name(effect_k::SOUND_NAME, effect_k::KIND_G_BLAST[k]);
      out.push_back({EFFECT_TAG, blast,
                     effect_package(blast, burst(BLAST, 30 + 10 * k, 0.6f * grow, 6.0f, 900), BLAST_MATERIAL)});
      out.push_back({"snd", sound, shot_sound(sound)});
    }
    const std::string pieces = slot_name(effect_k::PIECE_LIST_NAME, 7 + k);
    out.push_back({"vxo", pieces, debris_pieces(pieces, 0.12f * grow)});
    const std::pair<uint32_t, EmitterData> emitters[3] = {
        {73 + k, plume(LARGE_DUST, 16.0f * more, 0.5f * grow, 1.2f, 0.6f, 900, 700)},
        {76 + k, plume(LARGE_SMOKE, 8.0f * more, 0.8f * grow, 0.8f, 0.9f, 1600, 1500)},
        {79 + k, plume(LARGE_GRIT, 12.0f * more, 0.15f * grow, 1.5f, -6.0f, 700, 500)}};
    for (const auto& [cls, data] : emitters) {
      const std::string name = slot_name(effect_k::EFFECT_NAME, cls);
      out.push_back({EFFECT_TAG, name, effect_package(name, data, PUFF_MATERIAL)});
    }
  }
  const std::string sides = slot_name(effect_k::EFFECT_NAME, LARGE_SIDE_PAIR_CLASS);
  out.push_back({EFFECT_TAG, sides,
                 effect_package(sides, plume(LARGE_DUST, 24.0f, 0.9f, 1.5f, 0.5f, 1200, 1200), PUFF_MATERIAL)});
  const std::string settles = slot_name(effect_k::SOUND_NAME, LARGE_WRECK_EFFECT_CLASS);
  out.push_back({"snd", settles, shot_sound(settles)});
}

}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> yard_class_rows() {
  return {{PROP_GROUP, CRATE_CLASS}, {PROP_GROUP, PROP_EXPLODING_CLASS}, {GROUP5, G5_DESTRUCTIBLE_CLASS},
          {GROUP5, G5_LARGE_CLASS}};
}

std::vector<level::Entry> yard_objects() {
  return {level::held("crate", YARD_CRATE_AT, prop(CRATE_CLASS, YARD_CRATE_AT)),
          level::held("drum", YARD_DRUM_AT, prop(PROP_EXPLODING_CLASS, YARD_DRUM_AT)),
          level::held("hut", YARD_HUT_AT, hut()), level::held("watchtower", YARD_TOWER_AT, watchtower())};
}

std::vector<GameFile> yard_files() {
  std::vector<GameFile> out;
  const std::string crate = PROP_MODEL_NAMES[CRATE_CLASS];
  out.push_back({"vxo", crate, box_group(crate, {-0.4f, 0, -0.4f}, {0.4f, 0.8f, 0.4f}, YARD_CRATE_COLOUR)});
  out.push_back({"vmo", PROP_MODEL_NAMES[PROP_EXPLODING_CLASS], drum_model()});
  // The hut's pale stone, sunk a little into the foot of the bank, and its lower heap of dark rubble.
  out.push_back({"vxo", YARD_HUT, box_group(YARD_HUT, {-0.9f, -0.4f, -0.9f}, {0.9f, 2.6f, 0.9f}, YARD_HUT_COLOUR, true)});
  out.push_back({"vxo", YARD_RUIN, box_group(YARD_RUIN, {-1.0f, -0.4f, -1.0f}, {1.0f, 1.6f, 1.0f}, YARD_RUIN_COLOUR, true)});
  out.push_back(
      {EFFECT_TAG, YARD_HUT_BLAST, effect_package(YARD_HUT_BLAST, burst(BLAST, 24, 0.5f, 5.0f, 600), BLAST_MATERIAL)});
  out.push_back(
      {EFFECT_TAG, YARD_HUT_SMOKE, effect_package(YARD_HUT_SMOKE, burst(SMOKE, 16, 0.9f, 1.0f, 2500), PUFF_MATERIAL)});
  out.push_back({"vmo", YARD_TOWER, watchtower_model()});
  // The sound of the tower's collapse.
  out.push_back({"snd", LARGE_COLLAPSE_SOUND, shot_sound(LARGE_COLLAPSE_SOUND)});
  // The drum's explosion (effect class 4): its two sounds, its blast's burst of the blast colour
  // with its sound, and the fragments' effect that it throws.
  for (const char* format : {effect_k::SOUND_NAME, effect_k::SOUND_NAME_B}) {
    const std::string sound = slot_name(format, PROP_EXPLOSION_EFFECT_CLASS);
    out.push_back({"snd", sound, shot_sound(sound)});
  }
  const std::string blast = slot_name(effect_k::EFFECT_NAME, BLAST_CLASS), blast_sound = slot_name(effect_k::SOUND_NAME, BLAST_CLASS);
  out.push_back({EFFECT_TAG, blast, effect_package(blast, burst(BLAST, 30, 0.6f, 6.0f, 900), BLAST_MATERIAL)});
  out.push_back({"snd", blast_sound, shot_sound(blast_sound)});
  const std::string fragment = slot_name(effect_k::EFFECT_NAME, FRAGMENT_CLASS);
  out.push_back({EFFECT_TAG, fragment, effect_package(fragment, burst(BLAST, 4, 0.3f, 2.0f, 800), BLAST_MATERIAL)});
  large_object_files(out);
  return out;
}

}  // namespace level_content
