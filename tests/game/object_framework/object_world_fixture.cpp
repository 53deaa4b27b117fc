/*
 * Runs the object store inside a test and records the messages and ticks its objects receive. The
 * recording callbacks have guest routine words, so the framework can call them and their entries
 * land in global vectors that a test then reads. SetUp starts the store afresh and empties those
 * vectors, the add and create helpers fill the store, and TearDown checks the slot guards before
 * the base class's own teardown. The callbacks get no fixture pointer, which is why logs and
 * behaviour hooks are shared globals.
 */
#include "game/math/float_pool.h"
#include "tests/game/object_framework/object_world_fixture.h"

#include <cstring>

#include <gtest/gtest.h>

#include "game/object_framework/object_records.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"

std::vector<Delivery> g_deliveries;
std::vector<TickCall> g_ticks;
HandlerBehaviour g_handler_behaviour;
TickBehaviour g_tick_behaviour;
std::vector<int> g_routine_calls;

uint32_t recording_handler(uint32_t record, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                           uint32_t now) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  // The entry is logged before any behaviour runs, so it keeps the handle the record held on
  // entry, and a message sent from inside the behaviour is logged after the one that caused it.
  g_deliveries.push_back(
      {m.id, guest_read<uint32_t>(record), static_cast<int32_t>(state), m.sender, data, now, m.length, m.state_filter});
  if (g_handler_behaviour) return g_handler_behaviour(record, static_cast<int32_t>(state), m, data);
  // Null data, or a block shorter than the 4 bytes read here, leaves the body untouched. With
  // create(group, cls, 7) this step puts 7 in the body's first word.
  if ((m.id == MSG_CONSTRUCT || m.id == MSG_INIT) && data && m.length >= 4)
    guest_write<uint32_t>(body, guest_read<uint32_t>(data));
  return 1;
}
GUEST_ROUTINE_SYNTHETIC(recording_handler, cdecl);

uint32_t recording_tick(uint32_t record, uint32_t /*body*/, uint32_t now, uint32_t elapsed, float step) {
  g_ticks.push_back({guest_read<uint32_t>(record), now, elapsed, step});
  if (g_tick_behaviour) g_tick_behaviour(record);
  return 0;
}
GUEST_ROUTINE_SYNTHETIC(recording_tick, cdecl);

void count_routine_0() { g_routine_calls.push_back(0); }
void count_routine_1() { g_routine_calls.push_back(1); }
void count_routine_2() { g_routine_calls.push_back(2); }
void count_routine_3() { g_routine_calls.push_back(3); }
void count_routine_4() { g_routine_calls.push_back(4); }
GUEST_ROUTINE_SYNTHETIC(count_routine_0, cdecl);
GUEST_ROUTINE_SYNTHETIC(count_routine_1, cdecl);
GUEST_ROUTINE_SYNTHETIC(count_routine_2, cdecl);
GUEST_ROUTINE_SYNTHETIC(count_routine_3, cdecl);
GUEST_ROUTINE_SYNTHETIC(count_routine_4, cdecl);

// Numbers outside 0 to 4 also reach the default case, so 9 gives the word of routine 4.
uint32_t count_routine_word(int which) {
  switch (which) {
    case 0: return count_routine_0_routine_word();
    case 1: return count_routine_1_routine_word();
    case 2: return count_routine_2_routine_word();
    case 3: return count_routine_3_routine_word();
    default: return count_routine_4_routine_word();
  }
}

void ObjectWorldTest::SetUp() {
  GuestTest::SetUp();
  table_class_routines_reset_for_tests();
  frame_loop_reset();
  plant<float>(INVERSE_EPSILON_ADDR, 0.001f);
  clear_handle_cache();
  init_object_store();
  g_deliveries.clear();
  g_ticks.clear();
  g_routine_calls.clear();
  scratch_ = crt_calloc(256, 1);
  guards_.clear();
}

void ObjectWorldTest::guard_slots_after(uint32_t handle) {
  const uint32_t d = class_descriptor_of(handle_group(handle), handle_class(handle));
  // A failed ASSERT returns from this method only; the calling test goes on, without a guard.
  ASSERT_NE(d, 0u) << "no class for handle " << handle;
  const ClassDescriptor& cd = guest_ref<ClassDescriptor>(d);
  ASSERT_LT(cd.used_slots, cd.capacity) << "the pool has no free slot to guard";
  const uint32_t first = instance_record(cd, static_cast<uint32_t>(cd.used_slots));
  const uint32_t end = instance_record(cd, static_cast<uint32_t>(cd.capacity));
  // The fill ends just past the last slot: with used_slots 3 and capacity 8 it covers slots 3 to
  // 7.
  std::memset(g2h(first), GUARD_BYTE, end - first);
  guards_.push_back({handle, cd.instances, cd.used_slots, cd.capacity});
}

void ObjectWorldTest::check_slot_guards() {
  for (const SlotGuard& g : guards_) {
    const uint32_t d = class_descriptor_of(handle_group(g.handle), handle_class(g.handle));
    if (!d) continue;  // the class was unregistered: its pool is gone
    const ClassDescriptor& cd = guest_ref<ClassDescriptor>(d);
    if (!cd.instances) continue;  // the pool was released with its last object
    if (cd.instances != g.instances) {
      ADD_FAILURE() << "the guarded pool of handle " << std::hex << g.handle << " was moved";
      continue;
    }
    // New objects overwrite the pattern rightfully, so this is settled before the bytes are read;
    // otherwise their contents would be reported as an overrun.
    if (cd.used_slots > g.from) {
      ADD_FAILURE() << "objects of a guarded class were made after its guard was laid";
      continue;
    }
    // The bounds come from the guard's own numbers, so exactly the slots that were filled are read
    // back.
    const uint32_t first = instance_record(cd, static_cast<uint32_t>(g.from));
    const uint32_t end = instance_record(cd, static_cast<uint32_t>(g.capacity));
    const uint8_t* bytes = static_cast<const uint8_t*>(g2h(first));
    for (uint32_t i = 0; i < end - first; ++i)
      if (bytes[i] != GUARD_BYTE) {
        ADD_FAILURE() << "a write past a body of the class of handle " << std::hex << g.handle << ": byte " << std::dec
                      << i << " past the last used slot holds " << int(bytes[i]);
        break;
      }
  }
  guards_.clear();
}

void ObjectWorldTest::TearDown() {
  check_slot_guards();
  // The hooks are globals that outlive the fixture and may capture locals of the finished test, so
  // both are emptied here; SetUp leaves them alone.
  g_handler_behaviour = {};
  g_tick_behaviour = {};
  table_class_routines_reset_for_tests();
  GuestTest::TearDown();
}

uint32_t ObjectWorldTest::add_registry(uint32_t group, int32_t slot_count, int32_t accepted_version) {
  const uint32_t reg = group_registry_storage(group);
  // The wipe comes before the two fields are set, since the other order would zero them again.
  std::memset(g2h(reg), 0, sizeof(ClassRegistry));
  guest_ref<ClassRegistry>(reg).slot_count = slot_count;
  guest_ref<ClassRegistry>(reg).accepted_version = accepted_version;
  install_class_registry(group, reg);
  return reg;
}

uint32_t ObjectWorldTest::add_class(uint32_t group, uint32_t slot, uint32_t body_size, ClassTraits traits) {
  uint32_t reg = group_table_entry(group);
  // A group without a registry gets one with the defaults, 8 slots and version 0; an existing one
  // is reused, so several classes can share a group.
  if (!reg) reg = add_registry(group);
  traits.body_size = body_size;
  if (!traits.handler) traits.handler = recording_handler_routine_word();
  const uint32_t d = class_descriptor_storage(group, slot);
  register_class(reg, slot, d, traits);
  install_class_registry(group, reg);
  return d;
}

uint32_t ObjectWorldTest::create(uint32_t group, uint32_t cls, uint32_t value) {
  guest_write<uint32_t>(scratch_, value);
  return create_object(group, cls, scratch_, 4);
}

// Ids come back in delivery order; a handle with no deliveries gives an empty vector.
std::vector<uint32_t> ObjectWorldTest::ids_for(uint32_t handle) const {
  std::vector<uint32_t> ids;
  for (const Delivery& d : g_deliveries)
    if (d.handle == handle) ids.push_back(d.id);
  return ids;
}
