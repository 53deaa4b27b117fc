// Guest storage of the group bases' data blocks.
#include "game/object_framework/group_storage.h"

#include <cstring>

#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/players.h"
#include "game/object_framework/progress_awards.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t NAME_FORMAT_BYTES = 16;
// Indexed by GroupBlock, so sizes must stay in the enum's order.
constexpr uint32_t BLOCK_BYTES[static_cast<uint32_t>(GroupBlock::count)] = {
    12, NAME_FORMAT_BYTES, sizeof(AwardList), sizeof(ObjectiveTable), 4, sizeof(PlayerSpawnTables)};

uint32_t offset_of(GroupBlock block) {
  uint32_t offset = 0;
  // Each size is rounded up to 16, so the 12-byte first block puts the second at 16 and the third
  // at 32. Passing GroupBlock::count yields the total size.
  for (uint32_t i = 0; i < static_cast<uint32_t>(block); ++i) offset += (BLOCK_BYTES[i] + 15) & ~15u;
  return offset;
}

}  // namespace

uint32_t group_block(GroupBlock block) {
  if (!object_framework_state().group_storage) {
    object_framework_state().group_storage = crt_calloc(1, offset_of(GroupBlock::count));
    // After a failure the field stays 0, so the next call tries the allocation again.
    if (!object_framework_state().group_storage) {
      log_line("[OBJ] no memory for the group bases' data");
      return 0;
    }
    // Six bytes are the five characters and the terminating zero.
    std::memcpy(g2h(object_framework_state().group_storage + offset_of(GroupBlock::world_name_format)), "%s#%u", 6);
    init_player_spawn_tables(object_framework_state().group_storage + offset_of(GroupBlock::player_spawn_tables));
  }
  return object_framework_state().group_storage + offset_of(block);
}

// Addresses handed out earlier must not be used after this; the next group_block call allocates
// anew.
void group_storage_reset() { object_framework_state().group_storage = 0; }
