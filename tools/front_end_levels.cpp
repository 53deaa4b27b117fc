// The front end's levels, made by the tests' level builder: the backdrop the menus are drawn over,
// the three stages of the training ground and the two-player arena.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "audio/apu.h"
#include "game/level/level_constants.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/script_actions.h"
#include "game/object_framework/world_objects.h"
#include "game/world_objects/world_objects_constants.h"
#include "tests/support/level_builder.h"
#include "tests/support/music_writer.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/front_end_content.h"
#include "tools/front_end_texts.h"
#include "tools/level_content.h"
#include "tools/package_writer.h"

namespace {

// A child of the world's block stands at its parent's position (the origin) plus its offset.
constexpr Vec3 EYE = front_end_content::MENU_EYE, AIM = front_end_content::MENU_AIM;
// The menus' view looks from EYE at AIM, the world's up above it. The camera point holds it twice,
// as the game reads a placed object: its rotation (the columns the view's right, up and forward
// axes), which it is placed with as it loads, and its angles (a turn about the up axis, then a
// tilt, in degrees), which the rotation is made again from whenever the point is moved. A point
// that looked at an object would take its rotation only from the players' camera, which the front
// end has not: the menus' view would have none.
struct MenuView {
  Mat3 rotation;
  Vec3 angles;
};
MenuView menu_view() {
  const double dx = AIM.x - EYE.x, dy = AIM.y - EYE.y, dz = AIM.z - EYE.z;
  const double level = std::hypot(dx, dz), length = std::hypot(level, dy), degrees = 180.0 / std::numbers::pi;
  const double forward[3] = {dx / length, dy / length, dz / length};
  const double right[3] = {dz / level, 0.0, -dx / level};  // up x forward
  const double up[3] = {forward[1] * right[2] - forward[2] * right[1], forward[2] * right[0] - forward[0] * right[2],
                        forward[0] * right[1] - forward[1] * right[0]};
  MenuView v{};
  for (int row = 0; row < 3; ++row) {
    v.rotation.m[row][0] = static_cast<float>(right[row]);
    v.rotation.m[row][1] = static_cast<float>(up[row]);
    v.rotation.m[row][2] = static_cast<float>(forward[row]);
  }
  v.angles = {static_cast<float>(std::atan2(dx, dz) * degrees), static_cast<float>(std::atan2(dy, level) * degrees),
              0.0f};
  return v;
}
// The sky: the view cleared to a pale evening blue, the sky field of the menus' backdrop, the
// training stages and the arena under the levels' sky material, a faint speck for each of its
// triangles (no cloud layer: a layer's picture scrolls with the clock, which would make a frame
// depend on when it was drawn).
constexpr uint32_t SKY_COLOUR = front_end_content::MENU_SKY_COLOUR;

constexpr uint32_t PROXIMITY_CONDITION = 13;  // two objects nearer than a distance
// The stream index of the players' start, which stands for the entity it spawns: the world block
// is the stream's entry 1 and the start its first child.
constexpr int32_t PLAYERS_START = 2;

// The training ground's beacon: an entity of the players' own side that stands where it is put.
// It notes the stream index it is written at in `at`, for the script written after it to refer to.
level::Entry beacon(const Vec3& where, const std::shared_ptr<int32_t>& at) {
  const level::Entry e = level::entity({.cls = level_content::TARGET_CLASS, .position = where, .side = 0});
  return level::held("beacon", where, [e, at](LevelStreamWriter& w) {
    *at = w.next_listed();
    e(w);
  });
}

// The script that ends a stage: once the player's entity comes within `reach` of the beacon, the
// stage's objective is achieved with a notice, and the level ends won.
level::Entry beacon_script(const std::string& name, float reach, const std::shared_ptr<int32_t>& beacon_at) {
  // The class's data version is 0: a record of a later version is not loaded.
  const auto proximity = [&](const char* what, uint32_t options) {
    return level::condition({.cls = PROXIMITY_CONDITION, .class_version = 0, .options = options, .name = what,
                             .fields = [reach, beacon_at](LevelStreamWriter& w) {
                               w.reference(PLAYERS_START);
                               w.reference(*beacon_at);
                               w.f32(reach);
                             }});
  };
  const level::Entry near = proximity("at the beacon", 0);
  // The goal is set at the script's first look, while the entity is still short of the beacon.
  const level::ScriptEvent goal{.name = "goal",
                                .conditions = {proximity("short of the beacon", CONDITION_NEGATE)},
                                .actions = {level_content::goal_set(texts::GOAL_BEACON)}};
  const level::Entry done = level::action({.cls = level_content::OBJECTIVE_ACTION, .class_version = 4, .name = "beacon reached",
                                           .fields = [](LevelStreamWriter& w) {
                                             w.words({0, 1, 1, 1});  // objective 0, a notice, achieved, the end
                                             w.i32(static_cast<int32_t>(texts::BEACON_REACHED));
                                             w.u32(1);   // the level is won
                                             // The spoken line, by its file's name in a 260-byte field.
                                             const size_t n = std::strlen(front_end_content::BEACON_SPEECH);
                                             w.bytes(front_end_content::BEACON_SPEECH, n);
                                             w.zeros(260 - n);
                                             w.absent();
                                             w.u32(0);
                                           }});
  return level::held(
      "script", {},
      level::level_script(
          {.name = name, .events = {goal, {.name = "beacon", .conditions = {near}, .actions = {done}}}}));
}

}  // namespace

std::vector<uint8_t> front_end_content::ima_adpcm_blocks(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  if (samples.empty()) return out;
  const size_t blocks = (samples.size() + SPEECH_BLOCK_SAMPLES - 1) / SPEECH_BLOCK_SAMPLES;
  auto sample = [&](size_t i) { return samples[std::min(i, samples.size() - 1)]; };
  int index = 0;
  for (size_t b = 0; b < blocks; ++b) {
    // The head: the block's first sample as it is, and the step index the codes start from.
    const size_t first = b * SPEECH_BLOCK_SAMPLES;
    int predicted = sample(first);
    for (uint8_t v : {static_cast<uint8_t>(predicted & 0xFF), static_cast<uint8_t>((predicted >> 8) & 0xFF),
                      static_cast<uint8_t>(index), uint8_t{0}})
      out.push_back(v);
    uint8_t pending = 0;
    // 64 codes: samples 1 to 63 of the block, then the next block's first (which its head repeats).
    for (uint32_t k = 1; k <= SPEECH_BLOCK_SAMPLES; ++k) {
      int diff = sample(first + k) - predicted;
      int step = IMA_ADPCM_STEPS[index];
      uint8_t code = 0;
      if (diff < 0) {
        code = 8;
        diff = -diff;
      }
      int delta = step >> 3;
      for (uint8_t bit = 4; bit; bit >>= 1, step >>= 1)
        if (diff >= step) {
          code |= bit;
          diff -= step;
          delta += step;
        }
      predicted = std::clamp(predicted + ((code & 8) ? -delta : delta), -32768, 32767);
      index = std::clamp(index + IMA_ADPCM_INDEX_CHANGE[code & 7], 0, 88);
      // Two codes a byte, the earlier in the low nibble.
      if (k % 2) pending = code;
      else out.push_back(static_cast<uint8_t>(pending | code << 4));
    }
  }
  return out;
}

// Two notes, the second a fifth above the first, each struck and fading, over the line's length.
std::vector<uint8_t> front_end_content::beacon_speech() {
  constexpr double NOTES[2] = {880.0, 1320.0}, LOUDNESS = 9000.0, FADE = 5.0;
  const size_t count = static_cast<size_t>(SPEECH_RATE * BEACON_SPEECH_SECONDS);
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / SPEECH_RATE, half = BEACON_SPEECH_SECONDS / 2;
    const int note = t < half ? 0 : 1;
    const double since = t - note * half;
    samples[i] = static_cast<int16_t>(LOUDNESS * std::exp(-FADE * since) * std::sin(2 * std::numbers::pi * NOTES[note] * since));
  }
  return ima_adpcm_blocks(samples);
}

// A stage: the beacon straight up the valley from the players' start, `distance` on.
level::Level front_end_content::training_stage_level(uint32_t k) {
  const std::string name = front_end_content::TRAINING_STAGES[k];
  const float distance = front_end_content::TRAINING_DISTANCES[k];
  constexpr Vec3 START{8, 30, 2};  // the world level's players' start
  const auto beacon_at = std::make_shared<int32_t>(-1);
  return level::world_level(name, {.player_start = true,
                                   .clouds = false,
                                   .sky_material = level_content::SKY_MATERIAL,
                                   .sky_colour = SKY_COLOUR,
                                   .class_rows = {{ENTITY_GROUP, level_content::TARGET_CLASS},
                                                  {LEVELSCRIPT_GROUP, 0},
                                                  {CONDITION_GROUP, PROXIMITY_CONDITION},
                                                  {ACTION_GROUP, level_content::OBJECTIVE_ACTION},
                                                  {ACTION_GROUP, level_content::GOAL_ACTION}},
                                   .objects = {beacon({START.x, START.y, START.z + distance}, beacon_at),
                                               beacon_script(name, front_end_content::TRAINING_REACH, beacon_at)}});
}

// The two-player arena (the catalogue's match entry): lev0's valley floor with the first player's
// start on it at its south end and the second player's up the floor ahead of it, both players driving the
// roster's first class; the match's score limit ends it.
level::Level front_end_content::arena_level() {
  constexpr Vec3 SECOND_START = front_end_content::ARENA_SECOND_START;
  const level::Entry second = level::world_object({.cls = ENTITY_OWNER_CLASS,
                                                   .class_version = 1,
                                                   .position = SECOND_START,
                                                   .name = "start 2",
                                                   .head_position = SECOND_START,
                                                   .anchor_offset = SECOND_START,
                                                   .tail = [](LevelStreamWriter& w) {
                                                     level::write_entry(w, level::player_object(
                                                                               {.port = 1, .spawn_class = level_content::PLAYER_CLASS}));
                                                     w.absent();  // no template
                                                   }});
  return level::world_level("arena", {.player_start = true,
                                      .start_at = front_end_content::ARENA_FIRST_START,
                                      .start_class = level_content::PLAYER_CLASS,
                                      .clouds = false,
                                      .sky_material = level_content::SKY_MATERIAL,
                                      .sky_colour = SKY_COLOUR,
                                      .terrain = level_content::valley_floor(),
                                      .class_rows = {},
                                      .objects = {second}});
}

// The backdrop: the valley under its sky, with no player, seen from a camera point south of it and
// above it, looking up the valley (on from the start: the front end switches it on again).
level::Level front_end_content::backdrop_level() {
  const MenuView view = menu_view();
  return level::world_level("frontend", {.player_start = false,
                                         .player = false,
                                         .clouds = false,
                                         .sky_material = level_content::SKY_MATERIAL,
                                         .sky_colour = SKY_COLOUR,
                                         .class_rows = {{WORLD_GROUP, CAMERA_POINT_CLASS}},
                                         .objects = {level::camera_point({.position = EYE,
                                                                          .orientation = view.rotation,
                                                                          .name = front_end_content::MENU_CAMERA_NAME,
                                                                          .angles = view.angles,
                                                                          .head_position = EYE,
                                                                          .anchor_offset = EYE,
                                                                          .head_orientation = view.rotation},
                                                                         {})}});
}

namespace {

// Track k's tone, `seconds` long, as stereo blocks: each channel's mono block (a 4-byte head and
// 32 bytes of samples) in the interleaved layout, both heads first, then their sample bytes four
// at a time by turns.
std::vector<uint8_t> music_tone(int k, double low_note, double seconds) {
  constexpr double LOUDNESS = 2500.0;
  const size_t count = static_cast<size_t>(front_end_content::SPEECH_RATE * seconds);
  std::vector<int16_t> channel[2];
  for (int c = 0; c < 2; ++c) {
    const double note = low_note * (1.0 + 0.25 * k) * (c ? 1.5 : 1.0);
    for (size_t i = 0; i < count; ++i)
      channel[c].push_back(static_cast<int16_t>(
          LOUDNESS * std::sin(2 * std::numbers::pi * note * static_cast<double>(i) / front_end_content::SPEECH_RATE)));
  }
  const std::vector<uint8_t> left = front_end_content::ima_adpcm_blocks(channel[0]);
  const std::vector<uint8_t> right = front_end_content::ima_adpcm_blocks(channel[1]);
  constexpr size_t MONO = front_end_content::SPEECH_BLOCK_BYTES;
  std::vector<uint8_t> out;
  for (size_t b = 0; b + MONO <= left.size(); b += MONO) {
    out.insert(out.end(), left.begin() + b, left.begin() + b + 4);
    out.insert(out.end(), right.begin() + b, right.begin() + b + 4);
    for (size_t at = 4; at < MONO; at += 4) {
      out.insert(out.end(), left.begin() + b + at, left.begin() + b + at + 4);
      out.insert(out.end(), right.begin() + b + at, right.begin() + b + at + 4);
    }
  }
  return out;
}

// The music's package: its one record holds an empty data block, whose read loads the header
// file named after the record (the stream's data is in the music folder, not in the package).
std::vector<uint8_t> music_package(const std::string& name) {
  constexpr uint32_t MUSIC_RECORD_VERSION = 1, MUSIC_DATA_VERSION = 1;
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(MUSIC_TYPE, name, MUSIC_RECORD_VERSION);
  w.end_block(w.begin_block(res_test::P_BLOCK, MUSIC_DATA_VERSION));
  w.end_record(r);
  w.trailer();
  return w.data();
}

// The transition parts and the loop's parts of each track, by their lengths in stereo blocks.
constexpr uint32_t TRANSITION_PART_BLOCKS = 120, LOOP_PART_BLOCKS = 240;
std::vector<uint8_t> music_transitions[3], music_loops[3];

}  // namespace

std::vector<GameFolderFile> front_end_content::backdrop_music_files() {
  constexpr uint32_t STEREO = 2 * SPEECH_BLOCK_BYTES;
  constexpr double BLOCK_SECONDS = static_cast<double>(SPEECH_BLOCK_SAMPLES) / SPEECH_RATE;
  MusicTrackPlan plan[3];
  for (int k = 0; k < 3; ++k) {
    music_transitions[k] = music_tone(k, 440.0, 4 * TRANSITION_PART_BLOCKS * BLOCK_SECONDS);
    music_loops[k] = music_tone(k, 220.0, 4 * LOOP_PART_BLOCKS * BLOCK_SECONDS);
    for (int p = 0; p < 4; ++p) {
      plan[k].transition[p] = TRANSITION_PART_BLOCKS * STEREO;
      plan[k].loop[p] = LOOP_PART_BLOCKS * STEREO;
    }
  }
  const MusicFiles f = music_files(
      plan, [](int k, uint32_t i) { return music_transitions[k][i % music_transitions[k].size()]; },
      [](int k, uint32_t i) { return music_loops[k][i % music_loops[k].size()]; });
  const std::string name = backdrop_level().name;
  std::vector<GameFolderFile> out{{"media/pak/" + name + ".mus", music_package(name)},
                                  {"media/music/" + name + ".hdr", f.header}};
  for (int k = 0; k < 3; ++k) out.push_back({"media/music/" + name + "_" + std::to_string(k) + ".loop", f.loops[k]});
  return out;
}

std::vector<GameFolderFile> front_end_level_files() {
  const level::Level backdrop = front_end_content::backdrop_level();
  std::vector<GameFolderFile> out{{"media/pak/" + backdrop.name + "." + level::LEVEL_TAG, level::package(backdrop)}};
  for (GameFolderFile& f : front_end_content::backdrop_music_files()) out.push_back(std::move(f));
  out.push_back({std::string("media/streams/") + front_end_content::BEACON_SPEECH, front_end_content::beacon_speech()});
  for (uint32_t k = 0; k < 3; ++k) {
    const level::Level stage = front_end_content::training_stage_level(k);
    out.push_back({"media/pak/" + stage.name + "." + level::LEVEL_TAG, level::package(stage)});
  }
  const level::Level match = front_end_content::arena_level();
  out.push_back({"media/pak/" + match.name + "." + level::LEVEL_TAG, level::package(match)});
  return out;
}
