// Gameplay services module, event slots and unit record glue
//
// What the game shell calls at start-up, on every gameplay update, at level set-up and at level
// end; the 80 event slots (count-up and count-down timers that level scripts start, test and
// show on the status display); the request flag of the target-list rebuild; and the routines
// through which entity code reaches a unit's record and the routines installed in it.
#include <bit>
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_upper_calls.h"
#include "game/terrain_object/terrain_object.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/gameplay_services_state.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/entity_base/entity_services.h"
#include "game/resources/scratch_string.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

GUEST_ROUTINE_ROWS(GAMEPLAY_SERVICES_ROUTINES)
GUEST_ROUTINE_ROWS(GAMEPLAY_SERVICES_TABLE_ROUTINES)
#define VEXLIN_GAMEPLAY_COPY_ROW(addr, name, fn, conv)                                  \
  static const GuestRoutineRegistration VEXLIN_CONCAT(gameplay_copy_row_, __COUNTER__)( \
      (addr), &guest_adapter<&fn, guest_conv_##conv>, #name);
GAMEPLAY_SERVICES_ROUTINE_COPIES(VEXLIN_GAMEPLAY_COPY_ROW)
GUEST_UNCALLED_ENTRY_ROWS(GAMEPLAY_SERVICES_UNCALLED_ENTRIES)

namespace {

EventSlot& slot(uint32_t n) { return guest_ref<EventSlot>(EVENT_SLOTS_ADDR + n * sizeof(EventSlot)); }
ActorInfoTable& table() { return guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR); }
uint32_t& rebuild_request() { return guest_ref<uint32_t>(TARGET_REBUILD_REQUEST_ADDR); }
uint32_t owner_of(uint32_t record) { return guest_ref<ActorInfoRecord>(record).owner; }
uint32_t owner_body(uint32_t record) { return resolve_cached(owner_of(record)); }

// Slot indexes come from level scripts (level data): one outside the table is refused.
bool slot_in_range(uint32_t n, const char* who) {
  if (n < EVENT_SLOTS) return true;
  if (rate_first_then_pow2(gameplay_services_state().logs.bad_slot, 8))
    log_line("[GAME] %s: no event slot %u (the slots are 0..%u); nothing is done", who, n, EVENT_SLOTS - 1);
  return false;
}

}  // namespace

uint32_t gameplay_services_init() {
  std::memset(g2h(EVENT_SLOTS_ADDR), 0, EVENT_SLOTS * sizeof(EventSlot));
  return 1;
}

void gameplay_services_frame() {
  update_global_clock();
  if (rebuild_request()) {
    rebuild_target_lists();
    rebuild_request() = 0;
  }
  for (uint32_t i = 0; i < ACTOR_INFO_RECORDS; ++i) {
    const uint32_t rec = actor_info_by_index(ACTOR_INFO_TABLE_ADDR, i);
    if (!rec || guest_ref<ActorInfoRecord>(rec).own_index == -1) continue;
    const uint32_t owner = owner_of(rec);
    const uint32_t body = resolve_cached(owner);
    // A record whose owner died or went away is freed; it then reads free and is passed over.
    if (!is_object_alive(owner) || !body) actor_info_free(ACTOR_INFO_TABLE_ADDR, i);
  }
}

void tick_event_slots() {
  gameplay_upper_calls().class10_child_e(0, 0);
  for (uint32_t n = 0; n < EVENT_SLOTS; ++n) event_slot_tick(n);
}

void event_slot_tick(uint32_t n) {
  if (!slot_in_range(n, "event_slot_tick")) return;
  EventSlot& s = slot(n);
  if (!s.running) return;
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  int32_t value = static_cast<int32_t>(static_cast<uint32_t>(s.value) +
                                       static_cast<uint32_t>(s.rate) * (now - s.last_update_ms));
  if (value < 0) value = 0;
  s.value = value;
  s.last_update_ms = now;
  if (!s.show) return;
  const uint32_t seconds = static_cast<uint32_t>(value) / 1000;
  clear_scratch_string();
  format_scratch_string_append(K_EVENT_SLOT_TIME_FORMAT(), {seconds / 60, seconds % 60});
  gameplay_upper_calls().class10_child_d(0, current_scratch_string(), -1, 20.0f, 1);
}

uint32_t event_slot_address(uint32_t n) { return slot_in_range(n, "event_slot_address") ? EVENT_SLOTS_ADDR + n * sizeof(EventSlot) : 0; }

int32_t event_slot_scan(uint32_t key) {
  for (uint32_t n = FIRST_DYNAMIC_EVENT_SLOT; n < EVENT_SLOTS; ++n)
    if (!slot(n).key) {
      if (key) slot(n).key = key;
      return static_cast<int32_t>(n);
    }
  return -1;
}

void event_slot_set(uint32_t n, int32_t value, int32_t rate, uint32_t show) {
  if (!slot_in_range(n, "event_slot_set")) return;
  EventSlot& s = slot(n);
  s.last_update_ms = static_cast<uint32_t>(game_clock_ms());
  s.value = value;
  s.running = 1;
  s.rate = rate;
  s.show = show;
}

void event_slot_clear(uint32_t n) {
  if (slot_in_range(n, "event_slot_clear")) slot(n).running = 0;
}

void request_target_rebuild() { rebuild_request() = 1; }

void gameplay_services_level_end() {
  timed_lists_clear_in_use();
  actor_info_reset_all(ACTOR_INFO_TABLE_ADDR);
  release_level_objects();
}

void release_level_objects_at_exit() { release_level_objects(); }

// The pattern anchors the level set-up created go, kind 0 first; a pair never created keeps
// whatever handle it holds.
void release_level_objects() {
  for (uint32_t kind = 0; kind < PATTERN_KINDS; ++kind) {
    PatternAnchor& a = guest_ref<PatternAnchor>(PATTERN_ANCHORS_ADDR + kind * sizeof(PatternAnchor));
    if (!a.created) continue;
    destroy_object(a.handle);
    a.handle = 0;
    a.created = 0;
  }
}

void gameplay_level_setup() {
  build_marker_table();
  sequence_table_b_init();
  sequence_table_a_init();
  level_setup_coordinates();
  gameplay_units_setup();
}

void gameplay_units_setup() {
  rebuild_target_lists();
  for (uint32_t rec = actor_info_first(ACTOR_INFO_TABLE_ADDR); rec; rec = actor_info_next(ACTOR_INFO_TABLE_ADDR))
    install_unit_routines(rec, owner_body(rec));
  // Indices below the live count, not live records: a freed slot below it is visited, a live
  // record at or above it is not.
  const int32_t n = table().live_count;
  for (int32_t i = 0; i < n; ++i)
    if (const uint32_t rec = actor_info_by_index(ACTOR_INFO_TABLE_ADDR, static_cast<uint32_t>(i)))
      set_link_active(owner_of(rec), owner_body(rec), 1);
  for (int32_t i = 0; i < table().live_count; ++i)
    if (const uint32_t rec = actor_info_by_index(ACTOR_INFO_TABLE_ADDR, static_cast<uint32_t>(i)))
      unit_schedule_event_8(rec, owner_body(rec), 0);
  guest_ref<uint32_t>(ACTOR_INFO_FREE_HOOK_ADDR) = guest_addr::squad_release;
  rebuild_request() = 1;
  const F87 far = F87(guest_read<float>(LEVEL_FAR_CLIP_ADDR));
  guest_ref<float>(UNIT_RANGE_LIMIT_ADDR) = F87(K_UNIT_RANGE_THRESHOLD()) < far ? UNIT_RANGE_FAR : far.to_float();
}

void actor_info_table_reset() { actor_info_table_init(ACTOR_INFO_TABLE_ADDR); }

int32_t actor_info_create(uint32_t, uint32_t value) {
  GuestStackFrame frame;
  const uint32_t local = frame.alloc(sizeof(ActorInfoRecord));
  if (!local) return -1;
  actor_info_init(local);
  guest_ref<ActorInfoRecord>(local).definition_template = static_cast<int32_t>(value);
  if (actor_info_alloc_slot(ACTOR_INFO_TABLE_ADDR, local)) return guest_ref<ActorInfoRecord>(local).own_index;
  // A full table: -1 (no record), where the game's routine gives 0, which is also the index of
  // record 0 and would bind the caller's entity to another unit's record.
  if (rate_first_then_pow2(gameplay_services_state().logs.full_table, 8))
    log_line("[GAME] actor_info_create: all %u unit records are in use; the unit gets none", ACTOR_INFO_RECORDS);
  return -1;
}

uint32_t actor_info_at_index(uint32_t index) { return actor_info_by_index(ACTOR_INFO_TABLE_ADDR, index); }

uint32_t unit_line_of_sight(uint32_t record, uint32_t target) {
  if (!record) return 0;
  const uint32_t owner = owner_of(record);
  const uint32_t ob = resolve_cached(owner);
  const uint32_t tb = resolve_cached(target);
  const float range = static_cast<float>(guest_ref<ActorInfoRecord>(record).radius);
  return line_of_sight_cached(owner, ob, target, tb, std::bit_cast<uint32_t>(range), 0);
}

void unit_link_on(uint32_t record) {
  if (record) set_link_active(owner_of(record), owner_body(record), 1);
}

uint32_t unit_run_setup_routine(uint32_t record) {
  if (!record) return 0;
  const uint32_t routine = guest_ref<ActorInfoRecord>(record).command_routine;
  if (!routine) return 0;
  return guest_call<uint32_t>(routine, guest_conv_cdecl, record, owner_body(record));
}

uint32_t call_instance_callback_652(uint32_t record, uint32_t body) {
  if (!record || !body) return 0;
  const ActorInfoRecord& r = guest_ref<ActorInfoRecord>(record);
  if (!(r.status & UNIT_STATUS_KIND_PENDING) || !r.think_callback) return 0;
  return guest_call<uint32_t>(r.think_callback, guest_conv_cdecl, record, body);
}

uint32_t call_instance_callback(uint32_t record, uint32_t body, uint32_t data) {
  if (!record || !body) return 0;
  const uint32_t routine = guest_ref<ActorInfoRecord>(record).message_callback;
  if (!routine) return 0;
  return guest_call<uint32_t>(routine, guest_conv_cdecl, record, body, data);
}
