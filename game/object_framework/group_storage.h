// Object framework: guest storage for the group bases' data blocks that live in the game's data
// at addresses this program does not fix (award list, objective table, spawn tables, the default
// query position, format texts). One zero-filled block on the guest heap, made at first use and
// forgotten by object_framework_reset (a new guest window).
#pragma once
#include <cstdint>

enum class GroupBlock : uint32_t {
  default_query_position,  // Vec3
  world_name_format,       // format text of group11_format_name
  award_list,              // AwardList
  objective_table,         // ObjectiveTable with its count and focus point
  entity_anim_current,     // u32
  player_spawn_tables,     // PlayerSpawnTables
  count,
};
// Guest address of a block, 0 when the heap cannot serve the storage (logged).
uint32_t group_block(GroupBlock block);
void group_storage_reset();
