// Unit events
//
// A unit learns what happens around it through events posted into its own event list and
// handed to it through a timed entry: at once (timed_event_deliver, post_damage_event) or at a
// due time on its timed list (take_timed_event). Delivery calls the unit's event routine and
// frees the event.
#include <cstring>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/entity_base/entity_services.h"
#include "runtime/guest_cpu.h"

namespace {

// A transient entry on the guest stack (the event routine receives its address), delivered at once.
uint32_t deliver_transient(const TimedEntry& t) {
  GuestStackFrame frame;
  const uint32_t e = frame.alloc(sizeof(TimedEntry));
  if (!e) return 0;
  guest_write(e, t);
  return timed_entry_deliver_now(e);
}

Vec3 vec_at(uint32_t addr) { return addr ? guest_read<Vec3>(addr) : Vec3{}; }

}  // namespace

uint32_t clear_record12(uint32_t record) {
  if (record) std::memset(g2h(record), 0, offsetof(UnitEvent, spare));
  return record;
}

uint32_t post_timed_event(uint32_t kind, uint32_t position, uint32_t a, uint32_t b, uint32_t c, uint32_t vector,
                          uint32_t d, int32_t list) {
  if (list == -1) return 0;
  const uint32_t record = timed_list_add(static_cast<uint32_t>(list));
  if (!record) return 0;
  clear_record12(record);
  UnitEvent& ev = guest_ref<UnitEvent>(record);
  ev.kind = kind;
  ev.value_c = c;
  ev.value_b = b;
  ev.value_d = d;
  ev.value_a = a;
  ev.active = 1;
  ev.position = vec_at(position);
  ev.vector = vec_at(vector);
  return record;
}

uint32_t take_timed_event(uint32_t event, uint32_t value, uint32_t owner, uint32_t due_ms, int32_t list) {
  GuestStackFrame frame;
  const uint32_t e = frame.alloc(sizeof(TimedEntry));
  if (!e) return 0;
  TimedEntry t{};
  t.source = value;
  t.owner = owner;
  t.due_ms = due_ms;
  t.kind = 1;
  t.event = event;
  t.list = list;
  guest_write(e, t);
  return timed_entry_requeue(e);
}

uint32_t timed_event_deliver(uint32_t event, uint32_t value, uint32_t owner, uint32_t argument) {
  TimedEntry t{};
  t.source = value;
  t.owner = owner;
  t.due_ms = argument;
  t.kind = 1;
  t.event = event;
  // The entry names the list whose pool holds the event, so that the delivery gives the event
  // back to the count it was taken from (an event from no pool changes no count).
  t.list = timed_event_list_of(event);
  return deliver_transient(t);
}

void post_damage_event(uint32_t handle, uint32_t payload) {
  if (!is_object_alive(handle)) return;
  const uint32_t body = resolve_cached(handle);
  if (!body || !payload) return;
  int32_t list = guest_ref<EntityBase>(body).actor_info_index;
  if (list < 0) list = 0;
  const uint32_t attacker = guest_ref<DamagePayload>(payload).attacker;
  GuestStackFrame frame;
  const uint32_t zero = frame.alloc(sizeof(Vec3));
  if (!zero) return;
  const uint32_t event = post_timed_event(4, zero, 0, attacker, 0, zero, 0, list);
  TimedEntry t{};
  t.source = attacker;
  t.owner = handle;
  t.kind = 1;
  t.event = event;
  t.list = 0;
  deliver_transient(t);
}
