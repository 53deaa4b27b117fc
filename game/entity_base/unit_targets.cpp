// Unit targets and behaviour reports
//
// A unit's target changes under its record's target rules (a fixed target, a locked target,
// restricted target classes); the behaviour objects steering an entity report the end of a
// target or move order, which the unit record keeps with its outcome (a pending route advance
// sends the unit on along its path, a completion switches its route and engage bits and ends the
// facing behaviour), and hand it the next point of its route.
#include "game/entity_base/entity_services.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/behaviours.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

constexpr uint32_t OPTION_FIXED_TARGET = 1u << 5;
constexpr uint32_t FLAG_ROUTE_STEP = 1u << 3, FLAG_ENGAGE_SWITCH = 1u << 6;
constexpr uint32_t FLAG_TARGET_LOCKED = 1u << 8, FLAG_RESTRICTED_TARGETS = 1u << 9;
constexpr uint32_t STATUS_MOVING = 1u << 2, STATUS_FACING = 1u << 18, STATUS_ROUTE_ADVANCE = 1u << 22;
constexpr uint32_t REPORT_MOVE_FAILED = 1u << 7, REPORT_MOVE_DONE = 1u << 8;
constexpr uint32_t REPORT_TARGET_FAILED = 1u << 9, REPORT_TARGET_DONE = 1u << 10;
constexpr uint32_t ANY_TARGET_CLASS = 32;
constexpr uint32_t ORDER_RELEASES_ROUTE = 6;

ActorInfoRecord& rec(uint32_t r) { return guest_ref<ActorInfoRecord>(r); }

// The entity's unit record through its slot word; 0 for a null body or a slot outside 0..37.
uint32_t record_of(uint32_t body) {
  if (!body) return 0;
  const uint32_t slot = static_cast<uint32_t>(guest_ref<EntityBase>(body).actor_info_index);
  if (slot >= ACTOR_INFO_RECORDS) return 0;
  return ACTOR_INFO_TABLE_ADDR + offsetof(ActorInfoTable, records) + slot * sizeof(ActorInfoRecord);
}

// The outcome bits: `done` set and `failed` cleared for a success, the other way round otherwise.
uint32_t with_outcome(uint32_t order, uint32_t success, uint32_t done, uint32_t failed) {
  return success ? (order | done) & ~failed : (order | failed) & ~done;
}

}  // namespace

void unit_set_target(uint32_t record, uint32_t handle) {
  if (!record) return;
  ActorInfoRecord& r = rec(record);
  if ((r.options & OPTION_FIXED_TARGET) && handle != r.fixed_target) return;
  if (r.flags & FLAG_TARGET_LOCKED) return;
  if (handle && (r.flags & FLAG_RESTRICTED_TARGETS) && handle_class(handle) != ANY_TARGET_CLASS) {
    const uint32_t body = resolve_handle(handle);
    const uint32_t block = body ? guest_ref<EntityBase>(body).class_block : 0;
    const uint32_t word = block ? guest_ref<EntityClassBlock>(block).class_value : 0;
    if (!word || !guest_read<uint32_t>(word)) return;
  }
  if (handle == r.target) return;
  locked_and32(guest_field(record, &ActorInfoRecord::status), ~STATUS_FACING);
  r.target = handle;
}

void entity_update_unit_flags(uint32_t, uint32_t body, uint32_t data) {
  const uint32_t record = record_of(body);
  if (!record) return;
  ActorInfoRecord& r = rec(record);
  const uint32_t w0 = guest_read<uint32_t>(data), w1 = guest_read<uint32_t>(data + 4);
  r.report = r.order;
  if (w0) {
    locked_and32(guest_field(record, &ActorInfoRecord::status), ~STATUS_FACING);
    r.report = with_outcome(r.order, w1, REPORT_TARGET_DONE, REPORT_TARGET_FAILED);
    return;
  }
  r.status &= ~STATUS_MOVING;
  r.report = with_outcome(r.order, w1, REPORT_MOVE_DONE, REPORT_MOVE_FAILED);
  bool advanced = false;
  if (r.status & STATUS_ROUTE_ADVANCE) {
    if (static_cast<int32_t>(r.path.current) + 1 < static_cast<int32_t>(r.path.entry_count)) {
      gameplay_calls().apply_command_flags(record, body, guest_field(record, &ActorInfoRecord::path));
      advanced = true;
    } else {
      r.status &= ~STATUS_ROUTE_ADVANCE;
    }
  }
  if (!advanced && (r.completion & 0x1)) {
    const uint32_t v = r.completion & 0x8;
    const uint32_t flags = guest_field(record, &ActorInfoRecord::flags);
    if (r.completion & 0x2) set_or_clear_bits(flags, FLAG_ENGAGE_SWITCH, !v);
    if (r.completion & 0x4) set_or_clear_bits(flags, FLAG_ROUTE_STEP, !v);
    clssys_destroy_link(r.owner, 1, 0);
  }
  if (rec(record).route && gameplay_calls().actor_def_value_12(record) == ORDER_RELEASES_ROUTE)
    gameplay_calls().release_attachment(record);
  gameplay_calls().actor_def_invoke(record, 0);
}

void copy_actor_info(uint32_t, uint32_t body, uint32_t data) {
  const uint32_t record = record_of(body);
  if (!record || !rec(record).route) return;
  const uint32_t list = handle_field_d0_ptr(rec(record).route);
  if (!list) return;
  const int32_t i = guest_read<int32_t>(data);
  if (i < 0 || i >= guest_read<int32_t>(list)) return;
  const uint32_t points = guest_read<uint32_t>(list + 8);
  if (!points) return;
  rec(record).goal = guest_read<Vec3>(points + static_cast<uint32_t>(i) * 32);
}
