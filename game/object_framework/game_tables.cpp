// The objective table, focus point, player statistics and player model lists.
#include "game/object_framework/game_tables.h"

#include <cstring>

#include "game/object_framework/group_storage.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/upper_calls.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

namespace {

// How long an objective's notice shows (ms).
constexpr int32_t STATUS_NOTICE_MS = 6000;

// Objective indices come from script data: one outside the table is refused with a log line.
uint32_t checked_entry(const char* who, int32_t index) {
  // A return of 0 has two causes: a bad index, logged below, or missing storage, for which
  // group3_table_entry returns 0.
  if (index >= 0 && index < static_cast<int32_t>(OBJECTIVE_COUNT)) return group3_table_entry(index);
  if (rate_first_then_pow2(object_framework_state().logs.game_table_index, 8))
    log_line("[OBJ] %s: no objective %d; ignored", who, index);
  return 0;
}

// Call this only after objective_table() or an entry address has proved non-zero, since the
// reference is made without a check.
ObjectiveTable& table() { return guest_ref<ObjectiveTable>(objective_table()); }

}  // namespace

// The first call through here allocates the storage, so even a plain read can trigger it.
uint32_t objective_table() { return group_block(GroupBlock::objective_table); }

uint32_t group3_table_clear() {
  // The size covers the entries, the count and the focus point, so all three go back to zero
  // together.
  if (const uint32_t t = objective_table()) std::memset(g2h(t), 0, sizeof(ObjectiveTable));
  return 1;
}

uint32_t group3_table_entry(int32_t index) {
  const uint32_t t = objective_table();
  if (!t || index < 0 || index >= static_cast<int32_t>(OBJECTIVE_COUNT)) return 0;
  // Entries are 24 bytes, so index 3 lies 72 bytes into the table.
  return t + static_cast<uint32_t>(index) * sizeof(ObjectiveEntry);
}

uint32_t group3_table_set_c(int32_t index, uint32_t message, uint32_t text, uint32_t show, uint32_t listed,
                            uint32_t hud_a, uint32_t hud_b) {
  const uint32_t e = checked_entry("group3_table_set_c", index);
  if (!e) return 0;
  ObjectiveEntry& entry = guest_ref<ObjectiveEntry>(e);
  // Must run before the assignment below sets in_use; refilling a used entry leaves the count as
  // it was.
  if (!entry.in_use) ++table().count;
  // Zeroing result_set lets group3_table_set_b record a result for this entry again.
  entry = ObjectiveEntry{1, message, text, 0, 0, listed};
  if (show) upper_calls().status_notice_post(static_cast<int32_t>(message), STATUS_NOTICE_MS, 0, hud_a, hud_b);
  return 0;
}

uint32_t group3_table_set_b(int32_t index, uint32_t value) {
  const uint32_t e = checked_entry("group3_table_set_b", index);
  if (!e) return 0;
  ObjectiveEntry& entry = guest_ref<ObjectiveEntry>(e);
  // The first result stands until the entry is set again or the table is cleared.
  if (entry.result_set) return 0;
  entry.result = value;
  entry.result_set = 1;
  return 1;
}

void group3_table_set_a(uint32_t value, uint32_t point, uint32_t handle) {
  if (!objective_table()) return;
  FocusPoint& f = table().focus;
  f.value = value;
  // A zero point address keeps the previous coordinates while value and handle still change.
  if (point) std::memcpy(f.point, g2h(point), 12);
  f.handle = handle;
}

uint32_t focus_point_get(uint32_t out_point, uint32_t out_handle) {
  if (!objective_table()) return 0;
  // Taken by copy, so a handler run by send_message below cannot change the value or handle
  // halfway through.
  const FocusPoint f = table().focus;
  // The stored point goes out first as the fallback; a live position overwrites it further down.
  if (out_point) std::memcpy(g2h(out_point), f.point, 12);
  if (out_handle) guest_write<uint32_t>(out_handle, f.handle);
  if (!f.handle) return f.value;
  // When the object is gone the result is 0, but both outputs have already been written.
  if (!resolve_cached(f.handle)) return 0;
  // A class 1 object with a linked handle reports the linked object's position instead of its own.
  if (handle_class(f.handle) == 1)
    if (const uint32_t linked = handle_field_d0(f.handle)) {
      if (!resolve_cached(linked)) return 0;
      GuestStackFrame frame;
      const uint32_t record = frame.alloc(48);
      // The position is the last 12 of the record's 48 bytes, from byte 36. If no handler accepts
      // the message, the stored point remains and the value is still returned.
      if (record && send_message(MSG_GET_PLACEMENT, 0, linked, record, 48) && out_point)
        std::memcpy(g2h(out_point), g2h(record + 36), 12);
      return f.value;
    }
  // Reached by other classes and by class 1 without a link; the position is read directly from the
  // object's body.
  if (const uint32_t body = resolve_cached(f.handle))
    if (out_point) std::memcpy(g2h(out_point), g2h(body + 0x7C), 12);
  return f.value;
}

void group3_counters_reset() {
  PlayerStats& s = player_stats();
  std::memset(s.pair, 0, sizeof s.pair);
  // With -1 selected, player_stats_read returns 0 whatever the scores.
  s.selected = -1;
}

void group3_set_selected(int32_t index) { player_stats().selected = index; }

void group3_accumulate(int32_t player, int32_t a, int32_t b) {
  // Each pair has one column per player, so another index would write outside its row.
  if (player != 0 && player != 1) {
    if (rate_first_then_pow2(object_framework_state().logs.game_table_index, 8))
      log_line("[OBJ] group3_accumulate: no player %d; ignored", player);
    return;
  }
  // For player 1 with a = 5 and b = 3, pair[2][1] grows by 5 and pair[0][1] by 3.
  player_stats().pair[2][player] += a;
  player_stats().pair[0][player] += b;
}

uint32_t player_stats_read(uint32_t out3, uint32_t out2, uint32_t out1, uint32_t out0) {
  // The parameters arrive highest pair first; this reorders them so that outs[i] belongs to
  // pair[i].
  const uint32_t outs[4] = {out0, out1, out2, out3};
  for (int pair = 3; pair >= 0; --pair)
    if (outs[pair]) std::memcpy(g2h(outs[pair]), player_stats().pair[pair], 8);
  const int32_t selected = player_stats().selected;
  if (selected != 0 && selected != 1) return 0;
  const int32_t v66 = upper_calls().slot_table_int_value(66);
  const int32_t v65 = upper_calls().slot_table_int_value(65);
  // A tie gives 0. With v65 = 10 and v66 = 7, the result is 1 for selected 0 and 0 for selected 1.
  return (selected == 0 && v66 < v65) || (selected == 1 && v65 < v66) ? 1 : 0;
}

void player_stats_credit(uint32_t pair, uint32_t player_object, int32_t amount) {
  for (uint32_t i = 0; i < 2; ++i)
    if (player_object && player_object == player_object_handle(i)) {
      // Pair 2 of player 1 lies at 4 + 16 + 4 = 24 bytes. A negative amount wraps in the cast and
      // so subtracts.
      locked_add32(PLAYER_STATS_ADDR + offsetof(PlayerStats, pair) + 8 * pair + 4 * i, static_cast<uint32_t>(amount));
      return;
    }
}

void clear_two_words(uint32_t list) {
  guest_write<uint32_t>(list, 0);
  guest_write<uint32_t>(list + 4, 0);
}

uint32_t group3_table_store(uint32_t list, uint32_t handle) {
  // Takes the first zero slot; a full list is left unchanged and gives 0. Duplicates are not
  // checked.
  for (uint32_t i = 0; i < 2; ++i)
    if (!guest_read<uint32_t>(list + 4 * i)) {
      guest_write<uint32_t>(list + 4 * i, handle);
      return 1;
    }
  return 0;
}

void model_list_remove(uint32_t list, uint32_t handle) {
  // The loop does not stop at a match, so a handle stored twice is cleared from both slots.
  for (uint32_t i = 0; i < 2; ++i)
    if (guest_read<uint32_t>(list + 4 * i) == handle) guest_write<uint32_t>(list + 4 * i, 0);
}

void set_flags_on_list(uint32_t list, uint32_t mode) {
  // Without this test, any mode above 1 would act like mode 1 below.
  if (mode > 1) return;
  for (uint32_t i = 0; i < 2; ++i)
    if (const uint32_t h = guest_read<uint32_t>(list + 4 * i))
      instance_modify_flags(h, mode == 0 ? 0x4 : 0, mode == 0 ? 0 : 0x4);
}
