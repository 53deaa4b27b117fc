// Test support: synthetic levels. A level is a package file whose root record is a level record
// (resource type 32, tag "lvl"): the level's lights, fog, projection, world box, class rows
// (the classes the level needs) and music names, then one object record, the level's root
// object. The writers below put each kind of level data into a LevelStreamWriter (the package
// writer) in a line or two:
//
//     level::Level l;
//     l.name = "castle";
//     l.class_rows = {{1, 0}};
//     l.root = level::player_object({.port = 1});
//     put_file(level::package_path("castle"), level::package(l));
//
// Each record follows the byte layout its reader has (the object framework's for player objects,
// entities with their unit blocks and world objects; the level loader's, the terrain object's,
// the level script's and the gameplay data's as their descriptions give them, for the readers
// not built yet), so that later readers load what the tests write today.
//
// Records that hold resource records (the terrain object's terrain, a level's embedded resource)
// are read from files, as levels are: put the bytes with res_test::put_file and open a stream on
// the file (a memory stream reads no resource record).
//
// install_level_type() plants the game-image constants the level type reads and registers the
// level type itself (register_level_type), so that find_or_load_resource(LEVEL_TYPE, name) loads
// a package put under package_path(name) through the real level loader.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "tests/support/level_stream_writer.h"
#include "tools/title_image.h"

namespace level {

// Writes one object entry (a record, a back-reference or an absent entry) into the stream.
using Entry = std::function<void(LevelStreamWriter&)>;
// The entry an empty Entry stands for.
void write_entry(LevelStreamWriter& w, const Entry& e);
inline Entry absent() {
  return [](LevelStreamWriter& w) { w.absent(); };
}
inline Entry reference(int32_t index) {
  return [index](LevelStreamWriter& w) { w.reference(index); };
}

constexpr Mat3 IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// ---------------------------------------------------------------- object records
// A player (camera controller) object, group 1: the creation record in its stream order (the
// 64-byte block, the record word, the port), then the camera class's own fields by class version.
struct PlayerObject {
  uint32_t port = 0;
  uint8_t block_fill = 0;  // every byte of the 64-byte block
  uint32_t record_word = 0;
  int32_t class_version = 3;
  uint32_t start_item = 0;     // class version 1 and later
  uint32_t spawn_class = 28;   // class version 1 and later
  uint32_t record_word_2 = 0;  // class version 2 and later
  float start_value = 0;       // class version 3 and later
};
Entry player_object(const PlayerObject& p);

// The unit block of an entity record, as the entity group base reads it after the entity exists.
struct UnitBlock {
  uint32_t definition = 0;
  uint32_t kind_index = 0, kind = 3, rank = 0, radius = 0, unit_word_30 = 0, behaviour_enabled = 0;
  Vec3 placement_point{}, flock_vector{};
  uint32_t command_set = 0;
  float margin_bound = 0;
  int32_t routine_set = 0;
  float group_value = 0;
  int32_t side = 0;  // group record version 0 only (later versions take the entity's side)
  uint32_t template_word_29c = 0;
  int32_t formation_kind = 0;
  int32_t template_index = -1;  // -1: no unit template
  uint32_t recruit_mode = 0, squad_id = 0;
  uint32_t flag = 0;  // non-zero sets bit 2 of the record's flags
  uint32_t range = 0, options = 0, flags = 1;
  Entry fixed_target{};            // an object entry (absent when empty)
  Entry route{};                   // version 2 and later
  uint32_t status = 0;             // version 2 and later
  uint32_t activity_groups = 1;    // version 3 and later
  int32_t target_class_slot = -1;  // version 4 and later
  uint32_t template_word_2a0 = 0;  // version 6 and later
};

// An entity, group 2 (its MSG_INIT data is the EntityInitRecord the loader builds from these).
struct Entity {
  uint32_t cls = 0;
  int32_t version = 10;  // the group record version
  Vec3 position{};
  uint32_t initial_state = 0;
  Entry owner{};  // the nested object record (absent when empty)
  int32_t side = 0;
  uint32_t level_extra_a = 0;  // version 7 and later
  float launch_request = 0;    // version 8 and later
  uint32_t level_extra_b = 0;  // version 10 and later
  std::optional<UnitBlock> unit{};
  int32_t class_version = 0;  // the class data version
  std::function<void(LevelStreamWriter&)> tail{};  // what the class's own reader reads after the record
};
Entry entity(const Entity& e);

// A world object, group 11: the head the group base reads, its children and what the class's
// own reader reads after them.
struct WorldObject {
  uint32_t cls = 0;
  int32_t group_version = 0, class_version = 0;
  Vec3 position{};
  Mat3 orientation = IDENTITY;
  std::string name{};
  uint32_t flags = 0x09008040, param_a = 0, param_b = 0;
  Vec3 angles{}, head_position{}, anchor_offset{};
  Mat3 head_orientation = IDENTITY, base_rotation = IDENTITY;
  uint32_t switch_state = 1;
  std::vector<Entry> children{};
  std::function<void(LevelStreamWriter&)> tail{};
};
Entry world_object(const WorldObject& o);
// An object of another group (an entity, a level script, a prop, a group-5 object) placed in a
// world object's chain: a chain holds world objects alone, so an entity owner (world class 1,
// class version 0: the owned object's record, no template) named `name` holds it, standing at `at`
// as a child of the world's block (at the block's origin plus that offset). With no child and no
// template the owner stops ticking at once: it only holds the object and passes messages on.
Entry held(const std::string& name, const Vec3& at, const Entry& e);
// A resource record inside an object record (a light, a sky, a texture, ...), written by the
// caller; an empty Resource writes an absent record.
using Resource = std::function<void(LevelStreamWriter&)>;
void write_resource(LevelStreamWriter& w, const Resource& r);
// The terrain object (world class 11): the head with no children, then the terrain's vhm record
// (resource type 14) with its patch textures (none: one absent record) and no layer texture.
Entry terrain_object(WorldObject head, const VhmTerrain& terrain, uint32_t vhm_version = 9,
                     const std::vector<Resource>& textures = {});
// A flat terrain of 129 x 129 points, 256 units a side centred on the origin, level at height 2
// (8 height units): ground for entities that drive and units that walk.
VhmTerrain flat_ground();

// ---------------------------------------------------------------- world-object classes (group 11)
// Each sets the head's class and writes the class's own fields after the head, in the order and
// for the class version its loader reads (the head's class_version is set to it).
Entry label_object(WorldObject head, uint32_t value);  // class 0
// Classes 2 (light), 7 (placed instance) and 12 (effect): one resource record.
Entry resource_object(uint32_t cls, WorldObject head, const Resource& record);
Entry compound_object(WorldObject head, const std::string& compound, uint32_t collision_mask);  // class 6
struct CameraPoint {
  Vec3 look_offset{};
  uint32_t follow_player = 0, show_overlay = 0;
  Entry target{};  // the object looked at (absent when empty)
};
Entry camera_point(WorldObject head, const CameraPoint& p);  // class 8
struct KeyPath {
  int32_t look_ahead = 0, range_min = 0, range_max = 1000, start_time = 0, current_time = 0, step = 10,
          direction = 1;
  uint32_t place_flags = 0;
  Resource instance{}, definition{};  // a path instance (type 5) and its definition (type 4)
  int32_t class_version = 2;          // versions 0 and 1 count in tenths; 0 also drops the children
};
Entry key_path(WorldObject head, const KeyPath& k);  // class 9
Entry proxy_object(WorldObject head, int32_t mode, uint32_t item_index, uint32_t item_part = 0);  // class 10
struct SkyLayerObject {
  uint32_t mode = 0;  // 0 sky (type 17), 1 sky field (type 21), 2 layers (type 23)
  int32_t class_version = 2;  // the extra resource from version 1, the three words from 2
  Resource record{}, extra{};
  uint32_t first_pass = 1, clear_depth = 0;
  float height = 0;
};
Entry sky_layer(WorldObject head, const SkyLayerObject& s);  // class 13
struct PointList {
  std::vector<Vec3> points;
  uint32_t capacity = 0;  // 0: as many as the points
  uint32_t orient = 0, on_terrain = 0;
  float step = 1, start = 0, current = 0;
  int32_t direction = 1;
  uint32_t flags = 0;
  int32_t marker_word = 0;
  float width = 100;
  std::vector<std::pair<float, float>> values{};  // per point (1, 1 when not given)
};
Entry point_list(WorldObject head, const PointList& l);  // class 14
// Class 16: mode 0 water (with the two water effects' names), 1 particle field, 2 lens flare.
Entry scene_effect(WorldObject head, uint32_t mode, const Resource& record, const std::string& effect_a = "",
                   const std::string& effect_b = "");
Entry sound_emitter(WorldObject head, uint32_t start_mode, uint32_t param_c, float near_distance,
                    float far_distance, const Resource& sound_set);  // class 19
Entry collision_box(WorldObject head, const Resource& box, uint32_t mask);  // class 21
Entry frame_object(WorldObject head, const Vec3& position, uint32_t param_e, int32_t cone_length,
                   const Mat3& rotation = IDENTITY);  // class 22
Entry data_block(WorldObject head, const std::vector<uint8_t>& bytes);  // class 23, 256 bytes (zero-filled)
Entry counter_watch(WorldObject head, const int32_t (&watched)[5]);  // class 25
// A timed sequence's item: kind (1 switch, 2 caption, 3 fade, 4 script action, 5 bars), its
// words, its window and its one or two object entries; a caption item's block follows them.
struct SequenceItem {
  uint32_t kind = 1;
  uint32_t flags = 0;  // class version 4 and later
  uint32_t payload = 0, word20 = 0, colour = 0, kept28 = 0;
  int32_t start_ms = 0, end_ms = 0;
  Entry first{}, second{};  // the second from class version 2 on
  std::string caption{};    // class versions 1 and 2: 255 bytes
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  uint32_t kept110 = 0, kept114 = 0;
  int32_t size = 16;
  uint32_t text_colour = 0xFF00FF00;
};
struct Sequence {
  int32_t class_version = 5;
  int32_t elapsed_ms = 0, previous_ms = -1, end_ms = 0;
  uint32_t running = 0, flags = 0;
  std::vector<SequenceItem> items{};
  int32_t count = -1;  // the item count written (-1: the items' number)
};
Entry sequence_object(WorldObject head, const Sequence& s);  // class 17
struct Follower {
  int32_t class_version = 3;
  Entry linked{};                  // a key path or point list
  float param = 0;                 // class version 1 and later
  Vec3 turn{}, saved_angles{};     // class versions 2 and 3 and later
};
Entry follower_object(WorldObject head, const Follower& f);  // class 18
// An articulated model (class 3): its initial selector, its model record, from class version 1
// its source and the legacy records of versions 1 (7) and 2 (9), absent.
struct Articulated {
  int32_t class_version = 4;
  Entry initial{};
  Resource model{};
  Entry source{};
  std::vector<Entry> legacy{};  // the first of the legacy records versions 1 (7) and 2 (9) hold; the rest absent
};
Entry articulated_model(WorldObject head, const Articulated& a);  // class 3
Entry node_anchor(WorldObject head, uint32_t node, const Resource& model);  // class 4
Entry anim_selector(WorldObject head, const Resource& clip);              // class 5
// A wander volume (class 24): target, radius and, from class version 2, 16 boxes (those not
// given unused); version 6 adds the two stored words, version 7 the last-material word.
struct WanderBoxRecord {
  Vec3 min{}, max{};
  uint32_t flags = 1;
  Vec3 direction{};
  int32_t capacity = 0;
  uint32_t stored[2] = {0x3F800000, 0};
  uint32_t use_last_material = 0;
};
struct WanderVolume {
  int32_t class_version = 7;
  Entry target{};
  float radius = 250.0f;
  std::vector<WanderBoxRecord> boxes{};
};
Entry wander_volume(WorldObject head, const WanderVolume& v);  // class 24

// A script condition, group 8: the common part (options, the two kept words, the state word, a
// 32-byte name, the child conditions), then the class's own fields, written by `fields` in the
// order and for the class version its reader reads.
struct Condition {
  uint32_t cls = 0;
  int32_t class_version = 1;
  uint32_t options = 0, aux_1 = 0, aux_2 = 0, state = 0;
  std::string name{};
  std::vector<Entry> children{};
  std::function<void(LevelStreamWriter&)> fields{};
};
Entry condition(const Condition& c);

// A script action, group 9: the common part (a 64-byte name, three target objects, absent where
// not given), then the class's own fields, written by `fields` for the class version its reader
// reads.
struct Action {
  uint32_t cls = 0;
  int32_t class_version = 1;
  std::string name{};
  std::vector<Entry> targets{};  // up to three
  std::function<void(LevelStreamWriter&)> fields{};
};
Entry action(const Action& a);

// A unit spawner (class 15), its fields in the order its loader reads them for the class version:
// the unit types, the bookkeeping the record starts with, the spawn points (point_count points
// are written; a different count or capacity can be given to write damaged data), the unit-record
// values and, by version, the order bits and objects, the route and the entity words.
struct SpawnPointRecord {
  Vec3 position{};
  Mat3 rotation = IDENTITY;
};
struct UnitSpawnerRecord {
  int32_t class_version = 14;
  uint32_t first_range = 0, kind = 3;
  float float_range = 0;
  int32_t unit_class[3] = {0, -1, -1};
  uint32_t unit_word_11[3] = {};
  int32_t unit_count[3] = {1, 0, 0};
  uint32_t unit_word_15[3] = {};
  uint32_t spare_b = 0, side = 0, unit_word_12 = 0, kind_index = 0, spare_a = 0;
  int32_t limit = 1, units_made = 0;
  uint32_t spare_c = 0, spawn_mode = 1;
  float cap_base = 0;
  std::vector<SpawnPointRecord> points{};
  std::optional<int32_t> point_count{}, point_capacity{};  // when not given: the points' number
  uint32_t interval = 0, interval_random = 0;
  int32_t cap_random = 0;
  uint32_t unit_word_167 = 0;
  int32_t unit_template = -1;
  uint32_t point_choice = 1;
  uint32_t unit_word_171_173[3] = {}, unit_word_184 = 0, unit_word_185 = 0, second_range = 0, unit_flags = 0;
  uint32_t order_bits[3] = {};        // version 1 and later (after one ignored word)
  Entry order_object{}, route_object{};  // version 2 and later (absent when empty)
  uint32_t route_flags = 0;            // version 4 and later
  uint32_t unit_word_8 = 1;            // version 5 and later
  uint32_t order_bit_8 = 0;            // version 6 and later
  int32_t order_param = -1;            // version 9 and later
  uint32_t entity_float_flag = 0;      // versions 10 to 13
  uint32_t unit_word_168 = 0;          // version 11 and later
  uint32_t entity_word_144 = 0;        // version 12 and later
  uint32_t order_bit_20 = 0;           // version 13 and later
  float entity_float_152 = 0;          // version 14 and later
};
Entry unit_spawner(WorldObject head, const UnitSpawnerRecord& s);  // class 15

// A level script, group 7: the script's name, its root object, 16 events (those not given are
// empty), the event-slot requests and the enabled word, by group record version.
struct ScriptEvent {
  uint32_t active = 1;
  uint32_t flags = 0;  // group version 1 and later
  std::string name{};
  std::vector<Entry> conditions{}, actions{};  // up to ten each; the rest absent
};
struct LevelScript {
  int32_t group_version = 3;
  int32_t class_version = 0;  // the record header's class data version
  std::string name{};
  Entry root{};
  std::vector<ScriptEvent> events{};   // up to 16
  std::vector<int32_t> event_slots{};  // group version 2 and later: -1 = none, the rest -1
  uint32_t enabled = 1;                // group version 3 and later
};
Entry level_script(const LevelScript& s);

// ---------------------------------------------------------------- the level record
struct Level {
  std::string name = "level";
  uint32_t version = 15;
  std::function<void(LevelStreamWriter&)> embedded{};  // version 4 and later: a resource record (absent when empty)
  float light_direction_b[4] = {0, -1, 0, 0};
  float light_direction[4] = {1, 1, 1, 1};  // version 6 and later
  float light_colour[4] = {1, 1, 1, 1};     // version 8 and later
  float fog_start = 0, fog_end = 0;
  uint32_t fog_colour = 0;
  float projection_a = 3.0f, projection_b = 5000.0f;
  Vec3 aux_vector_a{}, aux_vector_b{};
  float aux_scalar = 10.0f;
  Vec3 box_min{-100000, -100000, -100000}, box_max{100000, 100000, 100000};  // version 1 and later
  uint32_t fog_enabled = 0;                                                  // version 2 and later
  uint32_t motion_factor_flag = 1;                                           // version 3 and later
  // The class rows: the classes the level needs, as (group, class slot); at most 32.
  std::vector<std::pair<uint32_t, uint32_t>> class_rows{};  // version 5 and later
  float aux_value_c = 10.0f;                                // version 7 and later
  int32_t music_track = 0;                                  // version 9 and later
  float select_value_a = 0, select_value_b = 500.0f;        // version 10 and later
  float element_value = 1000.0f;                            // version 12 and later
  int32_t end_stream_index = -1;                            // version 15 and later
  std::string music_name{};                                 // version 11 and later
  std::string extra_name{};                                 // version 13 and later
  std::string alt_music_name{};                             // version 14 and later
  Entry root{};                                             // the root object record
};
// A light record (resource type 3, the light type's current version): colour, position, radius,
// kind, switched on.
void write_light_record(LevelStreamWriter& w, const std::string& name, uint32_t kind, const float (&colour)[3],
                        const Vec3& vector, float range);
// A level with a world: a player object on port 0, a terrain of 17 x 17 points that rises to the
// north with a ridge across it (an 8 x 8 striped grass texture on its patches), a layered sky
// (drawn first, clearing depth) and a local lamp over the near slope, under a warm sun from the
// south-east. With `player_start` the player object is held by an entity owner (world class 1),
// the players' start, over the south of the valley, so that gameplay's start spawns the player's
// entity (of `start_class`) there and gives the player its views; without, the player object stands alone
// and a test hands the player its view itself. The whole-program test's game files (with a start)
// and the level-frame tests (without) load it; those add their own objects and class rows, and may
// leave the sky out.
struct WorldLevelOptions {
  bool player_start = false;
  // Where the players' start stands: over the south end of the valley (8, 30, 2) unless given.
  std::optional<Vec3> start_at{};
  uint32_t start_class = 28;  // the class of the players' family the start spawns
  bool player = true;  // without: no player object at all (a backdrop, as the front end's level)
  bool clouds = true;
  // With a sky colour, the world's sky starts with a backdrop that clears the view to that colour
  // (a one-player view clears only its depth: its sky is meant to cover it; without, nothing in the
  // world clears the view's colour). A sky material (a material file of that name) pictures the
  // backdrop and the cloud layer, which have none without it.
  std::string sky_material{};
  uint32_t sky_colour = 0;
  // The terrain's heights in place of the rising valley's, and its patches' texture record in place
  // of the striped grass.
  std::optional<VhmTerrain> terrain{};
  Resource terrain_texture{};
  std::vector<std::pair<uint32_t, uint32_t>> class_rows;  // after the world's own
  std::vector<Entry> objects;                             // after the world's own
};
Level world_level(const std::string& name, const WorldLevelOptions& options = {});
// A texture record (type "txr", version 7) of size x size texels of the graphics runtime's 32-bit
// swizzled format in stripes of `even` and `odd` down the picture, four texels wide, its texels in
// the chip's order.
void striped_texture(LevelStreamWriter& w, const std::string& name, uint32_t even, uint32_t odd, uint32_t size = 8);
constexpr uint32_t LEVEL_TYPE = 32;
constexpr const char* LEVEL_FOLDER = "levels";
constexpr const char* LEVEL_TAG = "lvl";
void write_level_record(LevelStreamWriter& w, const Level& l);
// A whole level package: the header with the test signature, the level record, the trailer.
std::vector<uint8_t> package(const Level& l);
// The guest path under which the level type's find_or_load_resource looks for a level.
std::string package_path(const std::string& name);
// A music package (type 27) of that name with no stream data, and the guest path under which the
// level loader's find_or_load_resource looks for it.
std::vector<uint8_t> music_package(const std::string& name);
std::string music_path(const std::string& name);

// ---------------------------------------------------------------- the gameplay data (type 34)
// One unit template of the gameplay data's template block.
struct UnitTemplate {
  uint32_t version = 2;
  std::string name{};
  uint32_t present = 1;             // 0: the record ends after the name
  int32_t definition_template = 0;  // -1: the template carries no values
  uint32_t kind_index = 0, kind = 3, rank = 0, radius = 0, unit_word_30 = 0, command_set = 1;
  float margin_bound = 0;
  int32_t routine_set = 0;
  float group_value = 0;
  int32_t side = 0;  // 2 is stored as -1
  uint32_t template_word_29c = 0;
  int32_t formation_kind = 0;
  uint32_t range = 0;  // 0 is stored as 1000
  uint32_t route_step = 0;
  uint32_t template_word_2a0 = 0;  // version 2 and later
};
constexpr uint32_t UNIT_TEMPLATES_END = 0x63DD;
// The template block: each template behind a tag, then the end tag.
void write_unit_templates(LevelStreamWriter& w, const std::vector<UnitTemplate>& templates);
// A gameplay data record (type 34, "spt"): an empty unit action block, empty action group and
// definition blocks (their end marks) and the template block.
constexpr uint32_t GAMEPLAY_DATA_TYPE = 34;
void write_gameplay_data_record(LevelStreamWriter& w, const std::string& name, const std::vector<UnitTemplate>& t);

// ---------------------------------------------------------------- the level type
// Values planted for the level type's image constants: the synthetic title's.
constexpr const char* P_EXTRA_NAME_DEFAULT = title_level::EXTRA_NAME_DEFAULT;
constexpr float P_TREE_SIZE_LOW = title_level::TREE_SIZE_LOW;
constexpr float P_TREE_SIZE_HIGH = title_level::TREE_SIZE_HIGH;
constexpr float P_BOUNDARY_SLAB = title_level::BOUNDARY_SLAB;
constexpr const char* P_WORLD_OBJECT_NAME = title_level::WORLD_OBJECT_NAME;
constexpr const char* P_KIND_S1 = title_level::KIND_S1, *P_KIND_S2 = title_level::KIND_S2,
                      *P_KIND_S3 = title_level::KIND_S3;
// Plants the level type's constants (LEVEL_FOLDER as its folder text) and registers the type
// (call after the resource manager is started and the collision-box type is registered: the
// type takes its six boundary boxes at registration).
void plant_level_constants();
// What the real level type needs when the start-up's late types register it (register_late_types_a):
// its constants planted, the collision-box type it takes six boxes of, and fresh scene trees for
// the level's objects to join.
void prepare_level_type_start_up();
void install_level_type();
// The resource types that world-object records and levels hold (packages, textures, materials,
// groups, music, sound banks and sets, paths and path instances, lens flares, backdrops, point sets, skies, sky layers,
// terrain with its parameter blocks, water and collision boxes), then the level type
// (install_level_type).
void install_world_types();

// A path instance record (resource type 5): placement, colour, word, the nested definition record
// that `definition` writes (none when empty) and, from version 2, the head's flag word.
struct PathInstanceData {
  float position[3] = {0, 0, 0};
  float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float colour[4] = {1, 1, 1, 1};
  uint32_t word = 0;
  uint32_t flags = 0x16;
  Resource definition;
};
void write_path_instance(LevelStreamWriter& w, const std::string& name, int32_t version, const PathInstanceData& p);
// What the level's objects live in, as the start-up makes it: an empty object store and handle
// cache, the slot table of game values (128 entries), every object class registered and fresh
// scene trees.
void start_object_world();

}  // namespace level
