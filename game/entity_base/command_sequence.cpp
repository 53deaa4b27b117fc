// Unit command sequence
//
// A unit's orders run as rows of small routines: each step runs at most one routine of the
// unit's current row and advances its column; when the row is used up or invalid, the unit's
// row-done routine chooses the next row.
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_memory.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
const CommandRow& row(uint32_t rows, int32_t r) {
  return guest_ref<CommandRow>(rows + static_cast<uint32_t>(r) * sizeof(CommandRow));
}
bool row_valid(const ActorInfoRecord& u, uint32_t count) {
  return u.command_row >= 0 && u.command_row < static_cast<int32_t>(count) &&
         u.command_row < static_cast<int32_t>(COMMAND_ROWS_MAX);
}
// The slot at the unit's row and column; 0 outside the row table or past the ten slots (a full
// row then ends like a shorter one, and a routine that moved the unit off the table reads nothing).
uint32_t slot_at(uint32_t rows, uint32_t count, const ActorInfoRecord& u) {
  if (!row_valid(u, count) || u.command_column < 0 || u.command_column >= static_cast<int32_t>(COMMAND_ROW_SLOTS))
    return 0;
  return row(rows, u.command_row).routines[u.command_column];
}

}  // namespace

void clear_record11(uint32_t row_address) {
  if (row_address) std::memset(g2h(row_address), 0, sizeof(CommandRow));
}

uint32_t run_command_sequence_step(uint32_t rows, uint32_t count, uint32_t unit) {
  if (!unit || !count || !rows) return 0;
  const uint32_t body = resolve_handle(rec(unit).owner);
  if (!body) return 0;
  ActorInfoRecord& u = rec(unit);
  if (!row_valid(u, count)) {
    if (!u.row_done_routine) return 0;
    guest_call<uint32_t>(u.row_done_routine, guest_conv_cdecl, unit, body);
    if (!row_valid(rec(unit), count)) return 0;
  }
  const CommandRow& r = row(rows, u.command_row);
  if (u.command_column < 0 || u.command_column >= static_cast<int32_t>(r.count) ||
      u.command_column >= static_cast<int32_t>(COMMAND_ROW_SLOTS))
    return 0;
  if (const uint32_t routine = r.routines[u.command_column]) {
    u.command_column += 1;
    guest_call<uint32_t>(routine, guest_conv_cdecl, unit);
  }
  if (!slot_at(rows, count, rec(unit)) && rec(unit).row_done_routine)
    guest_call<uint32_t>(rec(unit).row_done_routine, guest_conv_cdecl, unit, body);
  return 1;
}
