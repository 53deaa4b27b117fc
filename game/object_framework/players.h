// Object framework: the player object group (group 1) and the spawning of the players' entities.
// A player object (the camera subsystem's class) holds a player's views, follows the entity the
// player controls and knows the player's controller port; these are the routines through which
// the game shell, the entities and the camera modes use it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_group_ids.h"

// The creation record of a player object (the camera controller's MSG_INIT data), read from the
// level stream by camera_load_record in the order block, record_word, port. Its fields mean what
// the camera class makes of them.
struct PlayerObjectInitRecord {
  uint32_t port;       // the controller port; third in the stream
  uint8_t block[64];   // copied as it stands; first
  uint32_t record_word;  // second
};
static_assert(sizeof(PlayerObjectInitRecord) == 72 && offsetof(PlayerObjectInitRecord, block) == 4);
static_assert(offsetof(PlayerObjectInitRecord, record_word) == 68);

namespace player_field {
constexpr uint32_t TARGET = 68;
constexpr uint32_t FILTER = 72;
constexpr uint32_t PORT = 76;
constexpr uint32_t VIEW = 80;
constexpr uint32_t VIEW_MODE = 84;
constexpr uint32_t ELEMENT = 924;
constexpr uint32_t HOOK = 928;
constexpr uint32_t NEXT_LINK_CHECK = 944;
constexpr uint32_t LINK_CHECK_WORD = 948;
constexpr uint32_t ENTITY_CLASS = 1004;
constexpr uint32_t ITEM = 1008;
constexpr uint32_t ENTITY_FLOAT = 1016;
}  // namespace player_field

// Per player slot: entity class override (-1 none), family-A argument (-1 none), start mode, and
// the package loaded for the slot. (The slots' controller ports are the image words of
// player_port_word.)
struct PlayerSpawnTables {
  int32_t class_override[2];
  int32_t family_a_argument[2];
  int32_t start_mode[2];
  uint32_t package[2];
};
static_assert(sizeof(PlayerSpawnTables) == 32);
void init_player_spawn_tables(uint32_t tables);
// The tables' guest address (0 when no storage).
uint32_t player_spawn_tables();

inline uint32_t& player_object_handle(uint32_t i) { return guest_ref<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR + 4 * i); }
inline int32_t& player_count() { return guest_ref<int32_t>(PLAYER_COUNT_ADDR); }
// Player slot i's (0 or 1) controller port.
inline int32_t& player_port_word(uint32_t i) { return guest_ref<int32_t>(PLAYER_PORTS_ADDR + 4 * (i & 1)); }

void register_group1_body(uint32_t registry);
uint32_t camera_load_record(uint32_t stream, uint32_t class_slot);
uint32_t camera_set_target(uint32_t player, uint32_t entity, uint32_t port);
uint32_t camera_call_hook(uint32_t player);
void camera_draw_with_target(uint32_t player);
uint32_t camera_forward_view(uint32_t player);
void camera_send_1005(uint32_t player, uint32_t code, uint32_t filter);
void camera_check_target_link(uint32_t player);

void spawn_player_entity(uint32_t slot, uint32_t remap);
// A class below SPAWN_REMAP_CLASSES as the image's class remap gives it (a family-A class or the
// class itself); any other class unchanged.
uint32_t spawn_class_remap(uint32_t cls);
// The guest address of the package name the image gives a new player entity's class (its text may
// be empty), or 0 for a class that names none or a class of SPAWN_PACKAGE_CLASSES or more.
uint32_t spawn_class_package_name(uint32_t cls);
// Whether the image's family-A mark table marks a class, so that a new player entity of it gets
// family_a_table_dispatch (false from SPAWN_FAMILY_A_MARK_CLASSES up).
bool family_a_spawn_class(uint32_t cls);
uint32_t camera_init_modes();
void release_group1_resources();
