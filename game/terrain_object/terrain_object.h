// Terrain object and other early classes: the terrain world object (group 11, slot 11) with the
// accessors through which the game reaches the level's terrain, the line-of-sight cache between
// entities, the key-path (slot 9) and point-list (slot 14) world objects that follower, sequence
// and unit code move objects along, the screen fade element (element class 24: a plain colour
// over the whole display whose opacity ramps in, out, or in and out again) and the look-at
// rotation builder beside it. Everything runs on the game's main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/screens.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/path_type.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/terrain_object/terrain_object_routines.h"

// ---------------------------------------------------------------- records
struct TerrainObject {
  WorldObjectHead head;
  uint32_t spare;
  uint32_t terrain;  // ResourceHandle of the vhm terrain, 0 none
};
static_assert(sizeof(TerrainObject) == 212 && offsetof(TerrainObject, terrain) == 208);

struct KeyPathObject {
  WorldObjectHead head;
  uint32_t spare;
  uint32_t instance;    // the path instance (resource type 5)
  uint32_t definition;  // the path definition (resource type 4)
  int32_t look_ahead;   // time offset of the orientation sample
  int32_t range_min;
  int32_t range_max;
  int32_t start_time;
  int32_t current_time;
  int32_t step;
  int32_t direction;  // -1 reverses the direction of placed objects
  uint32_t place_flags;  // bit 0 orient along the path, bit 1 on the terrain
};
static_assert(sizeof(KeyPathObject) == 248);
static_assert(offsetof(KeyPathObject, instance) == 0xD0 && offsetof(KeyPathObject, look_ahead) == 0xD8);
static_assert(offsetof(KeyPathObject, current_time) == 0xE8 && offsetof(KeyPathObject, place_flags) == 0xF4);

// A key path's keys are the points of its definition (PathDef, PathPoint: resources/path_type.h):
// the key's first point is a point's position, its second and third the control points.

struct PointListObject {
  WorldObjectHead head;
  uint32_t spare;
  int32_t count;
  int32_t capacity;
  uint32_t points;  // capacity ListPoints (malloc), 0 none
  uint32_t orient;
  float step;
  float start;
  uint32_t on_terrain;
  float unused_ec;
  float current;
  int32_t direction;  // -1 reverses the direction of placed objects
  uint32_t made_at_ms;
  uint32_t flags;  // bit 0: the points become markers at level start; bit 1: read by unit attachment
  int32_t marker_word;
  float width;  // corridor width
  int32_t attached;
};
static_assert(sizeof(PointListObject) == 268);
static_assert(offsetof(PointListObject, count) == 0xD0 && offsetof(PointListObject, orient) == 0xDC);
static_assert(offsetof(PointListObject, current) == 0xF0 && offsetof(PointListObject, flags) == 0xFC);
static_assert(offsetof(PointListObject, width) == 0x104 && offsetof(PointListObject, attached) == 0x108);
constexpr uint32_t POINT_LIST_MARKER_SET = 0x1;

struct ListPoint {
  float position[3];
  float value_a;
  float value_b;
  uint8_t unused[12];
};
static_assert(sizeof(ListPoint) == POINT_LIST_POINT_BYTES);

// The address of an object's path block (its words from +0xD0: a point count, a word, the address
// of the points): a point list's; 0 when the handle does not resolve or names another object.
uint32_t object_word_block(uint32_t handle);

// ---------------------------------------------------------------- the terrain object
void world11_register(uint32_t registry);
uint32_t world11_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
void world11_init(uint32_t handle, uint32_t record, uint32_t body);
uint32_t world11_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// The link hook of the classes whose first class field holds a resource (slots 2, 11 and 12).
uint32_t world_link_resource(uint32_t handle, uint32_t argument);
uint32_t terrain_resource();
// The terrain height under the point (the height of no terrain when there is no terrain object).
float terrain_height_or_default(uint32_t position);
void terrain_draw_passes(uint32_t view, uint32_t mode, uint32_t third);

// ---------------------------------------------------------------- the line-of-sight cache
void line_of_sight_cache_clear();
uint32_t line_of_sight_cache_assign(uint32_t owner, uint32_t entity);
uint32_t line_of_sight_cache_release(uint32_t handle, uint32_t entity);
uint32_t line_of_sight_cached_distance(uint32_t handle_a, uint32_t a, uint32_t handle_b, uint32_t b);
uint32_t line_of_sight_ray_test(uint32_t handle_a, uint32_t a, uint32_t handle_b, uint32_t b, uint32_t distance_out);
uint32_t line_of_sight_refresh(int32_t larger, int32_t smaller, uint32_t handle_a, uint32_t a, uint32_t handle_b,
                               uint32_t b);
uint32_t line_of_sight_distance(uint32_t handle_a, uint32_t a, uint32_t handle_b, uint32_t b, uint32_t expiry_out);
uint32_t line_of_sight_cached(uint32_t handle_a, uint32_t a, uint32_t handle_b, uint32_t b, uint32_t unused,
                              uint32_t remaining_out);

// ---------------------------------------------------------------- unit facing
// Rebuilds the entity's unit facing vector (EntityBase::facing_direction) from the heading and
// pitch of its orientation; nothing for a null body (the handle is not read).
void entity_update_facing(uint32_t handle, uint32_t entity);
// The same, then the facing vector copied to `out` (out untouched for a null body).
void entity_facing_direction(uint32_t out, uint32_t handle, uint32_t entity);

// ---------------------------------------------------------------- key paths (slot 9)
void world9_register(uint32_t registry);
uint32_t world9_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t world9_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world9_link(uint32_t handle, uint32_t argument);
void world9_tick(uint32_t header, uint32_t body);
void world9_init(uint32_t handle, uint32_t record, uint32_t body, uint32_t header);
void world9_build_markers(uint32_t body, uint32_t handle);
void world9_draw_box(uint32_t body, uint32_t data_address, uint32_t header, uint32_t handle, uint32_t data,
                     uint32_t sender);
uint32_t keypath_field_d8_ptr(uint32_t handle);
void world9_reset_time(uint32_t handle);
int32_t keypath_next_time(uint32_t handle, int32_t value);
// The first class field (+208) of any object's body; 0 for a dead handle.
uint32_t handle_field_d0_b(uint32_t handle);

// ---------------------------------------------------------------- point lists (slot 14)
void world14_register(uint32_t registry);
uint32_t world14_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
uint32_t world14_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
void world14_init(uint32_t body, uint32_t handle, uint32_t record, uint32_t header, uint32_t time, uint32_t sender);
void world14_tick(uint32_t header, uint32_t body);
void world14_add_point(uint32_t handle, uint32_t point);
void world14_reset_param(uint32_t handle);
float pointlist_next_param(uint32_t handle, float value);
// The address of the first class field (+208) of any object's body; 0 for a dead handle.
uint32_t handle_field_d0_ptr(uint32_t handle);

// ---------------------------------------------------------------- sampling and placement
void pointlist_point_at(uint32_t list, uint32_t out, float u);
void pointlist_direction_at(uint32_t list, uint32_t out, float u);
void pointlist_place_object(uint32_t list, uint32_t object, float u);
void keypath_place_object(uint32_t key_path, uint32_t object, int32_t time);

// ---------------------------------------------------------------- markers and drawing
void world14_build_markers(uint32_t handle, uint32_t body);
void world14_make_marker(uint32_t list, uint32_t body, int32_t index);
void world14_name_marker(uint32_t marker, int32_t index);
void world14_point_from_marker(uint32_t list, uint32_t marker, int32_t index);
void keypath_key_from_marker(uint32_t key_path, uint32_t marker, int32_t index);
void keypath_key_point_from_marker(uint32_t key_path, uint32_t marker, int32_t index, int32_t point);
void world14_draw(uint32_t handle, uint32_t body, uint32_t sender, uint32_t header, uint32_t data, uint32_t time);

// ---------------------------------------------------------------- the screen fade element
struct FadeElement {
  ScreenElement head;
  uint32_t kind;  // 0 in, 1 out, 2 in then out
  uint32_t colour;
  uint32_t duration_ms;
  int32_t opacity;
  int32_t direction;  // 1 rising, -1 falling, 0 idle
};
static_assert(sizeof(FadeElement) == 60 && offsetof(FadeElement, kind) == 40);
constexpr uint32_t FADE_CLASS = 24;

void element24_register(uint32_t registry);
void element24_release_shared();
uint32_t element24_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
void element24_init(uint32_t handle, uint32_t record, uint32_t body, uint32_t header);
void element24_tick(uint32_t header, uint32_t body);
void element24_draw(uint32_t body);
void element24_start_fade(uint32_t element, uint32_t kind, uint32_t colour, uint32_t duration_ms);
void mat3_look_at(uint32_t out, uint32_t a, uint32_t b);

// ---------------------------------------------------------------- the timed sequence (slot 17)
// A level-placed timeline: items with a window of milliseconds each, turned active and inactive
// as the sequence's clock (33 ms a step) passes through their windows.
struct SequenceObject {
  WorldObjectHead head;
  uint32_t spare;
  uint32_t items[4];  // IteratorList of SequenceItem addresses
  int32_t elapsed_ms;
  int32_t previous_ms;  // -1 after init
  int32_t end_ms;       // the largest item end, computed at start
  uint32_t running;
  uint32_t cleared_f0;
  uint32_t flags;  // SEQUENCE_START_PENDING, SEQUENCE_SKIP_MARK
};
static_assert(sizeof(SequenceObject) == 248);
static_assert(offsetof(SequenceObject, items) == 0xD0 && offsetof(SequenceObject, elapsed_ms) == 0xE0);
static_assert(offsetof(SequenceObject, running) == 0xEC && offsetof(SequenceObject, flags) == 0xF4);
constexpr uint32_t SEQUENCE_START_PENDING = 0x1, SEQUENCE_SKIP_MARK = 0x2;

enum SequenceItemKind : uint32_t { SEQ_SWITCH = 1, SEQ_CAPTION = 2, SEQ_FADE = 3, SEQ_ACTION = 4, SEQ_BARS = 5 };
struct SequenceItem {
  uint32_t kind;
  uint32_t flags;    // bit 0 on every caption item
  uint32_t target;   // the world object a switch item turns on and off
  uint32_t action;   // the script action an action item executes
  uint32_t payload;  // caption: its CaptionText; fade and bars: the element while active
  uint32_t word20;   // caption: text id; fade: its kind
  uint32_t colour;   // fade colour
  uint32_t kept28;
  int32_t start_ms;
  int32_t end_ms;
  uint32_t active;
  uint32_t unused[4];
};
static_assert(sizeof(SequenceItem) == 60 && offsetof(SequenceItem, start_ms) == 32 && offsetof(SequenceItem, active) == 40);
constexpr uint32_t SEQ_ITEM_HAS_TEXT = 0x1;

struct CaptionText {
  char text[256];
  int32_t rect[4];  // left, top, right, bottom (kept, not drawn with)
  uint32_t kept110, kept114;
  int32_t size;
  uint32_t colour;
};
static_assert(sizeof(CaptionText) == 288 && offsetof(CaptionText, size) == 0x118 && offsetof(CaptionText, colour) == 0x11C);

void world17_register(uint32_t registry);
uint32_t world17_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world17_link(uint32_t handle, uint32_t argument);
uint32_t world17_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
void world17_start(uint32_t handle);
void world17_stop(uint32_t handle);
void world17_destroy(uint32_t handle, uint32_t header, uint32_t body, uint32_t data, uint32_t time, uint32_t sender);
void world17_init(uint32_t handle, uint32_t record, uint32_t body, uint32_t header, uint32_t time, uint32_t sender);
void world17_tick(uint32_t header, uint32_t body);
void world17_draw_text();
uint32_t world17_any_active();
void world17_set_flag2(uint32_t handle, uint32_t on);
uint32_t world17_field_d0_ptr(uint32_t handle);

// ---------------------------------------------------------------- the follower (slot 18)
// Moves its parent along a linked key path (slot 9) or point list (slot 14) while it is on,
// turning the parent by a fixed increment each step.
struct FollowerObject {
  WorldObjectHead head;
  uint32_t spare;
  uint32_t linked;  // the key path or point list followed
  float param;      // a point list's fraction, or a key path's time scaled by FOLLOW_BOX_HIGH
  float saved_angles[3];  // the parent's angles when switched on
  float turn[3];          // added to the parent's angles each step (inside the box: no turn)
};
static_assert(sizeof(FollowerObject) == 240 && offsetof(FollowerObject, linked) == 0xD0);
static_assert(offsetof(FollowerObject, saved_angles) == 0xD8 && offsetof(FollowerObject, turn) == 0xE4);

void world18_register(uint32_t registry);
uint32_t world18_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time);
uint32_t world18_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
uint32_t world18_link(uint32_t handle, uint32_t argument);
void world18_tick(uint32_t header, uint32_t body);
void world18_step(uint32_t body, uint32_t handle);
void world18_reset(uint32_t handle);
void world18_switch(uint32_t handle, uint32_t data, uint32_t body);
void world18_init(uint32_t handle, uint32_t record, uint32_t body, uint32_t header);
