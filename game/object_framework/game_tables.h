// Object framework: game-wide state that the level script, the entities, the HUD and the screens
// share: the objective table with its focus point, the per-player statistics and the two player
// model lists.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/object_framework_constants.h"

struct ObjectiveEntry {
  uint32_t in_use;
  uint32_t message;
  uint32_t text;
  uint32_t result_set;
  uint32_t result;
  uint32_t listed;
};
static_assert(sizeof(ObjectiveEntry) == 24);
struct FocusPoint {
  uint32_t value;
  float point[3];
  uint32_t handle;
};
static_assert(sizeof(FocusPoint) == 20);
constexpr uint32_t OBJECTIVE_COUNT = 32;
struct ObjectiveTable {
  ObjectiveEntry entries[OBJECTIVE_COUNT];
  uint32_t count;
  FocusPoint focus;
};
static_assert(sizeof(ObjectiveTable) == 792 && offsetof(ObjectiveTable, focus) == 772);

struct PlayerStats {
  int32_t selected;  // -1 none
  int32_t pair[4][2];  // [pair][player]
};
static_assert(sizeof(PlayerStats) == 36 && offsetof(PlayerStats, pair[3][0]) == 28);
inline PlayerStats& player_stats() { return guest_ref<PlayerStats>(PLAYER_STATS_ADDR); }
// The two player model lists (two model-instance handles each).
inline uint32_t player_model_list(uint32_t player) { return PLAYER_MODEL_LISTS_ADDR + 8 * player; }

// The objective table's guest address (0 when no storage).
uint32_t objective_table();

uint32_t group3_table_clear();
uint32_t group3_table_entry(int32_t index);
uint32_t group3_table_set_c(int32_t index, uint32_t message, uint32_t text, uint32_t show, uint32_t listed,
                            uint32_t hud_a, uint32_t hud_b);
uint32_t group3_table_set_b(int32_t index, uint32_t value);
void group3_table_set_a(uint32_t value, uint32_t point, uint32_t handle);
uint32_t focus_point_get(uint32_t out_point, uint32_t out_handle);

void group3_counters_reset();
void group3_set_selected(int32_t index);
void group3_accumulate(int32_t player, int32_t a, int32_t b);
uint32_t player_stats_read(uint32_t out_pair3, uint32_t out_pair2, uint32_t out_pair1, uint32_t out_pair0);
// Adds to a pair entry of the player whose object is `player_object` (first or second player
// object; neither adds nothing). Atomic.
void player_stats_credit(uint32_t pair, uint32_t player_object, int32_t amount);

void clear_two_words(uint32_t list);
uint32_t group3_table_store(uint32_t list, uint32_t handle);
void model_list_remove(uint32_t list, uint32_t handle);
void set_flags_on_list(uint32_t list, uint32_t mode);
