// Actor info table
//
// The 38 unit records (ActorInfoRecord) of the ActorInfoTable in guest memory and the routines
// that manage them: defaults, allocation and release, iteration over the live ones, the copy of
// template fields, the binding of an entity to its record, the kind index and the timer.
#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/entity_base/entity_base_state.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/game_shell/frame_loop.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "runtime/guest_abi.h"
#include "runtime/locked_rmw.h"

// Keeps unit records in a fixed guest table where own_index marks a slot as taken and -1 marks it
// free. Allocation resets the first free record, then fills it from a template that has been
// stamped with the slot number. Release works on the slot named by the table's cursor, and the
// first/next walk uses that same cursor, so freeing a slot also moves the walk. The live count
// follows allocation and release, and each of these asks for a rebuild of the targets. Entities
// hold only a record's index and look the record up through it.
GUEST_ROUTINE_ROWS(ENTITY_BASE_ROUTINES)
GUEST_SYNTHETIC_ROUTINE_ROWS(ENTITY_BASE_ROUTINE_WORDS)

namespace {

constexpr uint32_t RECORD = sizeof(ActorInfoRecord);
ActorInfoTable& tab(uint32_t table) { return guest_ref<ActorInfoTable>(table); }
ActorInfoRecord& rec(uint32_t record) { return guest_ref<ActorInfoRecord>(record); }
// Does no bound check, so callers must have tested the slot first.
uint32_t record_at(uint32_t table, uint32_t slot) { return table + slot * RECORD; }

// Copies the words [from, to) of a record.
void copy_words(uint32_t destination, uint32_t source, uint32_t from, uint32_t to) {
  // The bounds are byte offsets within the record, and memmove allows source and destination to be
  // the same record.
  std::memmove(g2h(destination + from), g2h(source + from), to - from);
}

}  // namespace

void actor_info_table_init(uint32_t table) {
  if (!table) return;
  // Only the free marks are written; the other bytes of each record stay as they were until
  // actor_info_init clears them at allocation.
  for (uint32_t i = 0; i < ACTOR_INFO_RECORDS; ++i) tab(table).records[i].own_index = -1;
  tab(table).cursor = 0;
  tab(table).live_count = 0;
  tab(table).active_groups = 0xFFFFFFFFu;
}

void actor_info_init(uint32_t record) {
  if (!record) return;
  std::memset(g2h(record), 0, RECORD);
  ActorInfoRecord& r = rec(record);
  r.flags = 1;
  r.activity_groups = 1;
  r.kind = 3;
  r.own_index = -1;
  r.target_class_slot = -1;
  r.definition = -1;
  r.side = 2;
  r.usage_index = -1;
  r.command_row = -1;
  r.command_column = -1;
  r.template_index = -1;
  gameplay_calls().clear_marker_block(guest_field(record, &ActorInfoRecord::path));
  // Must follow the setting of kind, because the index is looked up from it.
  unit_set_kind_index(record);
  gameplay_calls().unit_behaviour_preset(record);
}

uint32_t actor_info_alloc_slot(uint32_t table, uint32_t templ) {
  if (!table || !templ || tab(table).live_count >= static_cast<int32_t>(ACTOR_INFO_RECORDS)) return 0;
  uint32_t slot = ACTOR_INFO_RECORDS;
  for (uint32_t i = 0; i < ACTOR_INFO_RECORDS; ++i)
    if (tab(table).records[i].own_index == -1) {
      slot = i;
      break;
    }
  if (slot == ACTOR_INFO_RECORDS) return 0;
  const uint32_t record = record_at(table, slot);
  actor_info_init(record);
  // The slot number goes into the caller's template, not the record, because the copy below
  // overwrites the -1 that actor_info_init left. The template therefore comes back changed.
  rec(templ).own_index = static_cast<int32_t>(slot);
  // Spreads the slots over 25 offsets: slot 3 gets 3, slot 25 gets 0 again and slot 37 gets 12.
  rec(templ).think_offset = slot % 25;
  actor_info_copy_template(record, templ);
  locked_add32(guest_field(table, &ActorInfoTable::live_count), 1);
  gameplay_calls().request_target_rebuild();
  gameplay_calls().timed_list_clear_all(slot);
  return 1;
}

void actor_info_copy_template(uint32_t destination, uint32_t source) {
  if (!destination || !source) return;
  using R = ActorInfoRecord;
  // The record is copied in pieces. The kind index is worked out afresh from the copied kind, the
  // path goes through its own copy routine, and the fields from recruit_mode up to signal_count
  // keep the destination's values.
  copy_words(destination, source, 0, offsetof(R, kind_index));
  unit_set_kind_index(destination);
  copy_words(destination, source, offsetof(R, definition_template), offsetof(R, path));
  gameplay_calls().copy_marker_block(guest_field(destination, &R::path), guest_field(source, &R::path));
  copy_words(destination, source, offsetof(R, definition), offsetof(R, recruit_mode));
  copy_words(destination, source, offsetof(R, signal_count), RECORD);
  gameplay_calls().unit_behaviour_preset(destination);
}

uint32_t actor_info_by_index(uint32_t table, uint32_t slot) {
  return table && slot < ACTOR_INFO_RECORDS ? record_at(table, slot) : 0;
}

uint32_t actor_info_record(uint32_t, uint32_t body) {
  if (!body) return 0;
  // An unbound entity holds -1, which becomes 0xFFFFFFFF as unsigned, fails the range test and
  // gives 0.
  return actor_info_by_index(ACTOR_INFO_TABLE_ADDR, static_cast<uint32_t>(guest_ref<EntityBase>(body).actor_info_index));
}

uint32_t actor_info_first(uint32_t table) {
  if (!table) return 0;
  tab(table).cursor = 0;
  for (uint32_t i = 0; i < ACTOR_INFO_RECORDS; ++i)
    if (tab(table).records[i].own_index != -1) {
      tab(table).cursor = static_cast<int32_t>(i);
      return record_at(table, i);
    }
  return 0;
}

uint32_t actor_info_next(uint32_t table) {
  if (!table) return 0;
  // The walk resumes one past the cursor, so releasing the current record does not disturb it. A
  // negative cursor starts at slot 0, and after the end the cursor stays past the last slot, so
  // further calls return 0 until the cursor is set again.
  const int32_t from = tab(table).cursor + 1;
  for (int32_t i = from < 0 ? 0 : from; i < static_cast<int32_t>(ACTOR_INFO_RECORDS); ++i)
    if (tab(table).records[i].own_index == i) {
      tab(table).cursor = i;
      return record_at(table, static_cast<uint32_t>(i));
    }
  tab(table).cursor = static_cast<int32_t>(ACTOR_INFO_RECORDS);
  return 0;
}

uint32_t actor_info_free(uint32_t table, uint32_t slot) {
  if (!table || slot >= ACTOR_INFO_RECORDS) return 0;
  // The release takes its slot from the cursor, so a walk in progress continues after the freed
  // slot.
  tab(table).cursor = static_cast<int32_t>(slot);
  return actor_info_release_current(table);
}

uint32_t actor_info_release_current(uint32_t table) {
  if (!table) return 0;
  const uint32_t slot = static_cast<uint32_t>(tab(table).cursor);
  if (slot >= ACTOR_INFO_RECORDS) return 0;
  const uint32_t record = record_at(table, slot);
  // Read before own_index is cleared below, since afterwards a live record could not be told from
  // a free one.
  const bool live = rec(record).own_index == static_cast<int32_t>(slot);
  if (rec(record).definition >= 0) gameplay_calls().actor_def_release(record);
  // The hook runs only for a record with a group and only when a hook address is set; it sees the
  // record with its slot number still in place.
  if (rec(record).group)
    if (const uint32_t hook = guest_read<uint32_t>(ACTOR_INFO_FREE_HOOK_ADDR))
      guest_call<uint32_t>(hook, guest_conv_cdecl, record);
  gameplay_calls().pattern_slot_move(record, -1, 0, rec(record).usage_set, rec(record).usage_index);
  if (!entity_base_state().actor_info_reset_guard) gameplay_calls().attach_to_nearest(record, 0, 1, 0);
  rec(record).own_index = -1;
  // The live count counts live records: releasing a record that was already free (a second
  // release of one slot) gives back what it holds but leaves the count alone.
  if (live) locked_sub32(guest_field(table, &ActorInfoTable::live_count), 1);
  gameplay_calls().request_target_rebuild();
  return 1;
}

void actor_info_reset_all(uint32_t table) {
  if (!table) return;
  // While the guard is set, releases skip attach_to_nearest, so units are not attached to others
  // that are about to be released too.
  entity_base_state().actor_info_reset_guard = 1;
  for (uint32_t slot = 0; slot < ACTOR_INFO_RECORDS; ++slot) {
    tab(table).cursor = static_cast<int32_t>(slot);
    actor_info_release_current(table);
  }
  entity_base_state().actor_info_reset_guard = 0;
  tab(table).active_groups = 0xFFFFFFFFu;
  tab(table).cursor = 0;
  tab(table).live_count = 0;
}

void entity_bind_actor_info(uint32_t, uint32_t body, uint32_t record) {
  if (!body) return;
  EntityBase& e = guest_ref<EntityBase>(body);
  // A null record unbinds the entity, with index -1 and side 0. The side is a copy taken at
  // binding; a later change in the record needs another bind to reach the entity.
  e.actor_info_index = record ? rec(record).own_index : -1;
  e.side = record ? rec(record).side : 0;
}

void reset_object_timer(uint32_t record) {
  if (!record) return;
  rec(record).steps_a = 0;
  rec(record).steps_b = 0;
  // Clears bit 1 of the status and leaves the other bits alone.
  locked_and32(guest_field(record, &ActorInfoRecord::status), ~0x2u);
  rec(record).stamp_ms = static_cast<uint32_t>(game_clock_ms());
}

void unit_set_kind_index(uint32_t record) {
  const int32_t kind = rec(record).kind;
  // A kind outside 0 to 5 leaves the previous index in place.
  if (kind < 0 || kind > 5) return;
  rec(record).kind_index = KIND_INDEX_CASES().index[kind];
}

uint32_t set_or_clear_bits(uint32_t word, uint32_t mask, uint32_t set) {
  // The first argument is the guest address of the word, and that address is returned. With 1010
  // in the word and mask 0110, setting gives 1110 and clearing gives 1000.
  if (!word) return 0;
  if (set) guest_ref<uint32_t>(word) |= mask;
  else guest_ref<uint32_t>(word) &= ~mask;
  return word;
}
