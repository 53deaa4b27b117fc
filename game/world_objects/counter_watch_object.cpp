// Counter watch object: group 11's slot 25. It watches up to five entries of the value-slot table
// and publishes in entries 60 to 64 how far each watched entry's second value has grown since the
// object's first update step.
#include "game/game_shell/slot_table.h"
#include "game/resources/byte_stream.h"
#include "game/world_objects/world_objects.h"

namespace {

// The object turns running counts in the slot table into growth since a starting point. MSG_INIT
// clears the watches and published entries, and world25_stream_load fills in the watched numbers
// once group11_base_load has returned. The first world25_tick records the baselines, and that tick
// and later ones publish what exceeds them.
constexpr uint32_t COUNTER_FLAG = 0x100;
CounterWatchObject& watch_at(uint32_t body) { return guest_ref<CounterWatchObject>(body); }

// Watch i publishes to its own entry: i = 2 goes to entry 62.
void publish(uint32_t i, int32_t value) { slot_table_set(static_cast<int32_t>(COUNTER_PUBLISH_FIRST + i), 0, value); }

}  // namespace

void world25_register(uint32_t registry) {
  register_world_class(registry, COUNTER_WATCH_CLASS,
                       {.body_size = sizeof(CounterWatchObject), .handler = world25_handle_message_routine_word(),
                        .stream_load = world25_stream_load_routine_word(), .visit = guest_addr::group11_visit});
}

uint32_t world25_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      group11_base_init(handle, data);
      CounterWatchObject& w = watch_at(body);
      w.base.head.flags |= COUNTER_FLAG;
      w.base.head.switch_state = 1;
      for (uint32_t i = 0; i < 5; ++i) {
        w.watched[i] = -1;
        w.baseline[i] = 0;
        publish(i, 0);
      }
      w.started = 0;
      // If the pause word is set at this point, the object gets no tick routine here.
      guest_ref<InstanceHeader>(header).tick = world_pause_word() ? 0 : world25_tick_routine_word();
      return 1;
    }
    case MSG_DESTROY: group11_release_links(handle); return 1;
    default: return 0;  // 11000 to 11004 too: the debug pass stops here
  }
}

void world25_tick(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  CounterWatchObject& w = watch_at(body);
  // Baselines wait for the first tick because the watched numbers are not known at MSG_INIT.
  if (!w.started) {
    for (uint32_t i = 0; i < 5; ++i) {
      // -1 marks an unused watch; its published entry keeps the zero from MSG_INIT.
      if (w.watched[i] == -1) continue;
      if (const uint32_t e = slot_table_claim(w.watched[i])) w.baseline[i] = guest_ref<SlotEntry>(e).count;
      publish(i, 0);
    }
    w.started = 1;
  }
  for (uint32_t i = 0; i < 5; ++i) {
    if (w.watched[i] == -1) continue;
    const uint32_t e = slot_table_claim(w.watched[i]);
    if (!e) continue;
    const int32_t v = guest_ref<SlotEntry>(e).count;
    // With a baseline of 10, a count of 13 publishes 3. If the count falls back to 10 nothing is
    // written, so the 3 stays.
    if (v > w.baseline[i]) publish(i, v - w.baseline[i]);
  }
  guest_ref<InstanceHeader>(header).timer_ms = COUNTER_TIMER_MS;
}

uint32_t world25_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  // The five words go straight into the body; 0xFFFFFFFF reads as -1 and leaves that watch unused.
  if (const uint32_t body = resolve_cached(handle))
    stream_read_u32_array(stream, world_body_field(body, offsetof(CounterWatchObject, watched)), 5);
  return handle;
}
