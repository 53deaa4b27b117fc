// Object framework: the entity group (group 2). The routines every entity class shares: the two
// effect classes they acquire, the tear-down of owned objects, the aliveness test, the replies to
// the link and placement messages, the link query, the visit routine, line of sight, the special
// animation, regeneration each tick, the start of death, and the entity records of level streams.
// The entity head (EntityBase) belongs to the entity base behaviour; these are the fields read here.
#pragma once
#include <cstddef>
#include <cstdint>

namespace entity_field {
constexpr uint32_t CLASS_BLOCK = 0x0;
constexpr uint32_t FLAGS = 0x4;  // bit 0 dead
constexpr uint32_t POSITION = 0x8;
constexpr uint32_t VELOCITY = 0x14;
constexpr uint32_t ORDERS = 0x20;  // four steering command words
constexpr uint32_t ORIENTATION = 0x30;
constexpr uint32_t PITCH_RATE = 0x54;
constexpr uint32_t HEADING_RATE = 0x58;
constexpr uint32_t TURN_ORDERS = 0x60;  // heading, pitch and a third turn command word
constexpr uint32_t MOTION_FLAGS = 0x84;
constexpr uint32_t CALLBACK_SLOTS = 0x94;  // three slots: +0x94, +0x98, +0x9C
constexpr uint32_t OWNED = 0xA0;  // two owned object handles (behaviour slots 0 and 1)
constexpr uint32_t VALUE_A = 0xA8;
constexpr uint32_t VALUE_B = 0xB0;
constexpr uint32_t PARTS = 0xD0;  // part handles, rows 16 bytes apart
constexpr uint32_t HIT_POINTS = 0x174;
constexpr uint32_t VALUE_C = 0x178;
constexpr uint32_t SIDE = 0x184;
constexpr uint32_t PLAYER_OBJECT = 0x18C;
constexpr uint32_t MODEL = 0x194;
constexpr uint32_t ACTOR_INFO = 0x198;  // index, -1 none
constexpr uint32_t LINK_ACTIVE = 0x1A0;
constexpr uint32_t LINK_COUNT = 0x1A4;  // i16
constexpr uint32_t LOADED_240 = 0x240;
constexpr uint32_t LOADED_244 = 0x244;
constexpr uint32_t LOADED_260 = 0x260;
}  // namespace entity_field
constexpr uint32_t ENTITY_GROUP = 2;
constexpr uint32_t ENTITY_DEAD = 0x1;

// The data of MSG_SET_PLACEMENT and MSG_GET_PLACEMENT.
struct EntityPlacement {
  float orientation[9];
  float position[3];
};
static_assert(sizeof(EntityPlacement) == 48 && offsetof(EntityPlacement, position) == 36);

// The entity's creation record (the entity reads it on MSG_INIT).
struct EntityInitRecord {
  float position[3];
  float angles[3];
  uint32_t words_24[7];  // +24 .. +48
  uint32_t word_52;
  uint32_t word_56;
  uint32_t player_object;  // +60
  uint32_t word_64;
  int32_t side;        // +68
  int32_t start_mode;  // +72
  uint32_t word_76;
  uint32_t words_80[3];
};
static_assert(sizeof(EntityInitRecord) == 92);
static_assert(offsetof(EntityInitRecord, word_52) == 52 && offsetof(EntityInitRecord, player_object) == 60);
static_assert(offsetof(EntityInitRecord, side) == 68 && offsetof(EntityInitRecord, word_76) == 76);

// The per-class part table (class block word +256).
struct EntityPartTable {
  int32_t rows;
  int32_t death_a_count;
  int32_t death_b_count;
  uint8_t part_rows[10][12];  // bytes 6-7 of a row: i16 part count
  struct DeathEntry {
    uint32_t animation;
    int32_t repeats;
  } death_a[2];
  DeathEntry death_b[1];  // followed by further entries
};
static_assert(offsetof(EntityPartTable, part_rows) == 12 && offsetof(EntityPartTable, death_a) == 0x84);
static_assert(offsetof(EntityPartTable, death_b) == 0x94);
constexpr uint32_t CLASS_BLOCK_PART_TABLE = 256;

// The unit records of the gameplay services.
constexpr uint32_t ACTOR_INFO_TABLE_ADDR = 0x002AEB60;
constexpr uint32_t ACTOR_INFO_RECORD_BYTES = 0x300;

// ---------------------------------------------------------------- shared routines
void acquire_entity_base_types();
void release_entity_base_types();
void entity_destroy_members(uint32_t handle, uint32_t body);
uint32_t handle_is_valid(uint32_t handle);
void entity_on_1000_link(uint32_t own, uint32_t other, uint32_t value);
void entity_set_placement(uint32_t handle, uint32_t placement);
void entity_get_placement(uint32_t handle, uint32_t placement);
uint32_t entity_linked_query(uint32_t handle, uint32_t body, int32_t maximum, uint32_t out);
uint32_t entity_visit(uint32_t handle, uint32_t arg);
uint32_t entity_line_of_sight(uint32_t handle_a, uint32_t body_a, uint32_t handle_b);
uint32_t entity_anim_start(uint32_t model, uint32_t animation, uint32_t duration);
// 1 when the entity's player object is a group-1 handle.
bool entity_player_controlled(uint32_t body);

// ---------------------------------------------------------------- regeneration and death
void entity_regenerate(uint32_t handle);
int32_t entity_on_state_enter(uint32_t handle, uint32_t body, uint32_t animation, int32_t repeats);

// ---------------------------------------------------------------- level-stream records
uint32_t entity_base_load(uint32_t stream, uint32_t class_slot, uint32_t group_version, uint32_t class_version);
uint32_t entity_load_actor_info(uint32_t stream, uint32_t handle, uint32_t group_version);
