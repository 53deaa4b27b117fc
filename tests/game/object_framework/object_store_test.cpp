// Object store: handles, serials, pool growth, destruction, unlinking, visiting, tear-down.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_framework_routines.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/failing_allocation.h"

class ObjectStore : public ObjectWorldTest {
 protected:
  // Class `slot` of a new 8-slot `group`, whose class unload counts as 2 and group unload as 4;
  // gives back the group's registry.
  uint32_t add_unload_counting_class(uint32_t group, uint32_t slot) {
    ClassTraits traits;
    traits.class_unload = count_routine_word(2);
    const uint32_t reg = add_registry(group, 8);
    guest_ref<ClassRegistry>(reg).group_unload = count_routine_word(4);
    add_class(group, slot, 4, traits);
    return reg;
  }
};

TEST_F(ObjectStore, HandlesCarryTheirFieldsAndSerialsWrapFrom255To1) {
  add_class(5, 3, 8);
  std::vector<uint32_t> handles;
  for (int i = 0; i < 257; ++i) handles.push_back(create(5, 3, static_cast<uint32_t>(i)));
  for (size_t i = 0; i < handles.size(); ++i) {
    const uint32_t h = handles[i];
    ASSERT_NE(h & HANDLE_VALID_BIT, 0u);
    EXPECT_EQ(handle_group(h), 5u);
    EXPECT_EQ(handle_class(h), 3u);
    EXPECT_EQ(handle_index(h), i);
    EXPECT_NE(handle_serial(h), 0u) << i;
  }
  EXPECT_EQ(handle_serial(handles[254]), 255u);  // the 255th object
  EXPECT_EQ(handle_serial(handles[255]), 1u);
  EXPECT_EQ(handle_serial(handles[256]), 2u);
  // Each body holds its own creation record.
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(handles[200])), 200u);
}

TEST_F(ObjectStore, SeventeenCreatesGrowThePoolTo32WithHandlesIntactAndTheCacheCleared) {
  add_class(2, 1, 16);
  std::vector<uint32_t> handles;
  for (int i = 0; i < 16; ++i) handles.push_back(create(2, 1, 100 + i));
  EXPECT_EQ(desc(2, 1).capacity, 16);
  const uint32_t old_array = desc(2, 1).instances;
  ASSERT_NE(resolve_handle(handles[3]), 0u);
  EXPECT_EQ(handle_cache_handle(), handles[3]);
  handles.push_back(create(2, 1, 116));
  EXPECT_EQ(desc(2, 1).capacity, 32);
  EXPECT_NE(desc(2, 1).instances, old_array);
  EXPECT_EQ(handle_cache_handle(), 0u);
  EXPECT_EQ(handle_cache_body(), 0u);
  EXPECT_EQ(desc(2, 1).live_count, 17);
  for (int i = 0; i < 17; ++i) {
    const uint32_t body = resolve_handle(handles[i]);
    ASSERT_NE(body, 0u);
    EXPECT_EQ(body, desc(2, 1).instances + i * (28 + 16) + 28);
    EXPECT_EQ(guest_read<uint32_t>(body), 100u + i);
  }
  // The live list runs in creation order from the head.
  int16_t slot = desc(2, 1).live_head;
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(slot, i);
    slot = guest_ref<InstanceHeader>(instance_record(desc(2, 1), slot)).next;
  }
  EXPECT_EQ(slot, 0);
}

TEST_F(ObjectStore, PoolGrowthStopsAt2048SlotsWithOneLogLine) {
  add_class(3, 0, 4);
  uint32_t victim = 0;
  for (int i = 0; i < POOL_MAX_SLOTS; ++i) {
    const uint32_t h = create(3, 0, i);
    ASSERT_NE(h, 0u) << i;
    if (i == 7) victim = h;
  }
  EXPECT_EQ(desc(3, 0).capacity, POOL_MAX_SLOTS);
  LogCapture log;
  EXPECT_EQ(create(3, 0, 1), 0u);
  EXPECT_EQ(log.count("is full"), 1u);
  EXPECT_EQ(desc(3, 0).live_count, POOL_MAX_SLOTS);
  // A slot freed by destruction and the next update serves again.
  destroy_object(victim);
  tick(33);
  const uint32_t again = create(3, 0, 9);
  EXPECT_EQ(handle_index(again), 7u);
}

TEST_F(ObjectStore, FixedPoolsNeverGrowAndCreationMessagesFollowTheSlot) {
  // A class whose pool_limit is not -1 with no array: the first create fails.
  add_class(4, 0, 8);
  desc(4, 0).pool_limit = 2;
  EXPECT_EQ(create(4, 0), 0u);
  EXPECT_EQ(desc(4, 0).instances, 0u);
  // With an array of its own it takes new slots with MSG_CONSTRUCT only, and fails when full.
  desc(4, 0).instances = crt_calloc(2, 28 + 8);
  desc(4, 0).capacity = 2;
  const uint32_t a = create(4, 0, 1);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(ids_for(a), (std::vector<uint32_t>{MSG_CONSTRUCT}));
  ASSERT_NE(create(4, 0, 2), 0u);
  EXPECT_EQ(create(4, 0, 3), 0u);
  // A fixed array larger than a handle can address serves no slot past 2047 (its handle would
  // name slot 0 again).
  add_class(4, 2, 8);
  desc(4, 2).pool_limit = 0;
  desc(4, 2).instances = crt_calloc(POOL_MAX_SLOTS + 2, 28 + 8);
  desc(4, 2).capacity = POOL_MAX_SLOTS + 2;
  desc(4, 2).used_slots = POOL_MAX_SLOTS;
  {
    LogCapture log;
    EXPECT_EQ(create(4, 2, 1), 0u);
    EXPECT_EQ(log.count("is full"), 1u);
    EXPECT_EQ(desc(4, 2).used_slots, POOL_MAX_SLOTS);
    EXPECT_EQ(desc(4, 2).live_count, 0);
  }

  // Growable class: a new slot gets MSG_CONSTRUCT then MSG_INIT, a reused slot MSG_INIT only,
  // and no data pointer means no message at all.
  add_class(4, 1, 8);
  const uint32_t b = create(4, 1, 5);
  EXPECT_EQ(ids_for(b), (std::vector<uint32_t>{MSG_CONSTRUCT, MSG_INIT}));
  destroy_object(b);
  tick(33);
  const uint32_t c = create(4, 1, 6);
  EXPECT_EQ(handle_index(c), handle_index(b));
  EXPECT_EQ(ids_for(c), (std::vector<uint32_t>{MSG_INIT}));
  const uint32_t silent = create_object(4, 1, 0, 0);
  ASSERT_NE(silent, 0u);
  EXPECT_TRUE(ids_for(silent).empty());
  EXPECT_EQ(guest_ref<InstanceHeader>(resolve_handle(silent) - 28).state, DEFAULT_STATE);
  // Creation acquired the class once per constructed slot.
  EXPECT_EQ(desc(4, 1).acquire_count, 2);
}

TEST_F(ObjectStore, DestroyedObjectsStayLiveUntilTheUpdateAndStaleHandlesActOnNothing) {
  add_class(6, 2, 8);
  const uint32_t a = create(6, 2, 11);
  const uint32_t b = create(6, 2, 22);
  ASSERT_NE(resolve_handle(a), 0u);
  InstanceHeader& slot0 = guest_ref<InstanceHeader>(instance_record(desc(6, 2), 0));
  slot0.tick = recording_tick_routine_word();  // the object's own tick: gone with the unlink
  destroy_object(a);
  EXPECT_EQ(resolve_handle(a), 0u);
  EXPECT_NE(a, 0u);
  EXPECT_EQ(desc(6, 2).live_count, 2);  // still on the live list
  EXPECT_EQ(guest_ref<InstanceHeader>(instance_record(desc(6, 2), 0)).handle, a & HANDLE_KEEP_MASK);
  // Neither the old handle nor the serial-less one reaches the destroyed object.
  g_deliveries.clear();
  EXPECT_EQ(send_message(0x1234, 0, a, 0, 0), 0u);
  EXPECT_EQ(send_message(0x1234, 0, a & HANDLE_KEEP_MASK, 0, 0), 0u);
  EXPECT_TRUE(g_deliveries.empty());
  // Before the update the slot is not reused.
  const uint32_t c = create(6, 2, 33);
  EXPECT_EQ(handle_index(c), 2u);
  tick(33);
  EXPECT_EQ(desc(6, 2).live_count, 2);
  EXPECT_EQ(desc(6, 2).free_head, 0);
  EXPECT_EQ(slot0.tick, 0u);
  EXPECT_TRUE(g_ticks.empty());
  // The new object in the freed slot gets a fresh header, whatever the old one left there: the
  // class's handler, no tick, the default state with none pending, no flags and its timer off.
  slot0.handler = 0x5150;
  slot0.tick = recording_tick_routine_word();
  slot0.state = 5;
  slot0.next_state = 3;
  slot0.flags = INSTANCE_STATE_PENDING;
  slot0.timer_ms = 500;
  const uint32_t d = create(6, 2, 44);
  EXPECT_EQ(handle_index(d), handle_index(a));
  EXPECT_NE(d, a);
  EXPECT_EQ(slot0.handler, desc(6, 2).handler);
  EXPECT_EQ(slot0.tick, 0u);
  EXPECT_EQ(slot0.state, DEFAULT_STATE);
  EXPECT_EQ(slot0.next_state, -1);
  EXPECT_EQ(slot0.flags, 0u);
  EXPECT_EQ(slot0.timer_ms, -1);

  // The stale handle neither destroys nor messages the slot's new object.
  g_deliveries.clear();
  destroy_object(a);
  EXPECT_NE(resolve_handle(d), 0u);
  EXPECT_EQ(send_message(0x1234, 0, a, 0, 0), 0u);
  EXPECT_TRUE(g_deliveries.empty());
  EXPECT_EQ(send_message(0x1234, 0, 0, 0, 0), 0u);
  EXPECT_EQ(send_message(0x1234, 0, d, 0, 0), 1u);
  EXPECT_EQ(ids_for(d), (std::vector<uint32_t>{0x1234}));
  // Destroying twice is harmless; b is untouched throughout.
  destroy_object(d);
  destroy_object(d);
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(b)), 22u);
}

TEST_F(ObjectStore, ResolveRefusesZeroStaleForeignAndOutOfRangeHandles) {
  add_class(7, 0, 4);
  const uint32_t a = create(7, 0, 1);
  const struct {
    uint32_t handle;
    const char* why;
  } cases[] = {
      {0, "zero"},
      {a & HANDLE_KEEP_MASK, "no serial"},
      {make_handle(handle_serial(a) + 1, 7, 0, 0), "other serial"},
      {make_handle(1, 7, 5, 0), "empty class slot"},
      {make_handle(1, 9, 0, 0), "group without registry"},
      {make_handle(1, 7, 0, 1500), "index beyond the array"},
      {make_handle(1, 7, 127, 0), "class 127"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_handle(c.handle), 0u) << c.why;
  // The array's last slot has a record; the index one past it has none.
  const uint32_t capacity = static_cast<uint32_t>(desc(7, 0).capacity);
  EXPECT_NE(handle_record(make_handle(1, 7, 0, capacity - 1)), 0u);
  EXPECT_EQ(handle_record(make_handle(1, 7, 0, capacity)), 0u);
  // A class slot or group without a descriptor has no record either (its handles name nothing).
  EXPECT_EQ(handle_record(make_handle(1, 7, 5, 0)), 0u);
  EXPECT_EQ(handle_record(make_handle(1, 9, 0, 0)), 0u);
  // Class 127 lies past the registry's 127 class words: no descriptor, whatever follows them.
  EXPECT_EQ(class_descriptor_of(7, 126), 0u);
  EXPECT_EQ(class_descriptor_of(7, 127), 0u);
  EXPECT_NE(class_descriptor_of(7, 0), 0u);
  EXPECT_EQ(resolve_cached(a), resolve_handle(a));
  // Bad handles in the routines that act on them do nothing and do not crash.
  LogCapture log;
  destroy_object(make_handle(1, 9, 0, 0));
  EXPECT_EQ(send_message(1, 0, make_handle(1, 7, 0, 1500), 0, 0), 0u);
  EXPECT_EQ(create_object(9, 0, 0, 0), 0u);
  EXPECT_EQ(create_object(40, 0, 0, 0), 0u);
  EXPECT_GE(log.lines().size(), 3u);
  // A registry for group 32 or beyond is refused: the word past the table stays.
  const uint32_t past = OBJECT_GROUP_TABLE_ADDR + 4 * OBJECT_GROUP_COUNT;
  const uint32_t past_word = guest_read<uint32_t>(past);
  install_class_registry(OBJECT_GROUP_COUNT, group_table_entry(7));
  EXPECT_EQ(guest_read<uint32_t>(past), past_word);
  // Unlinking a handle of no slot (past the array, or of a class without a descriptor) leaves
  // the class's lists and counts as they were.
  const uint32_t b = create(7, 0, 2);
  const ClassDescriptor before = desc(7, 0);
  ASSERT_EQ(before.live_count, 2);
  for (const uint32_t none : {make_handle(1, 7, 0, capacity), make_handle(1, 7, 5, 0)}) {
    EXPECT_EQ(unlink_instance(none), 0) << std::hex << none;
    EXPECT_EQ(desc(7, 0).live_count, 2);
    EXPECT_EQ(desc(7, 0).live_head, before.live_head);
    EXPECT_EQ(desc(7, 0).free_head, before.free_head);
  }
  EXPECT_EQ(guest_read<uint32_t>(resolve_handle(b)), 2u);
}

TEST_F(ObjectStore, DestroyHonoursTheAllowWordExceptUnderForce) {
  add_class(8, 0, 4);
  const uint32_t a = create(8, 0);
  g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_DESTROY) guest_write<uint32_t>(data, 0);
    return 1;
  };
  destroy_object(a);
  EXPECT_NE(resolve_handle(a), 0u);
  ASSERT_EQ(g_deliveries.back().id, MSG_DESTROY);
  // Forced destruction forces DEFAULT_STATE and ignores the refusal.
  guest_ref<InstanceHeader>(resolve_handle(a) - 28).state = 4;
  g_deliveries.clear();
  destroy_instance(class_descriptor_of(8, 0), resolve_handle(a) - 28, a, 1);
  EXPECT_EQ(resolve_handle(a), 0u);
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].state, DEFAULT_STATE);
}

// Without guest stack room for the destroy message or for its allow word the handler is not
// asked (it could not refuse) and the object goes at once.
TEST_F(ObjectStore, DestroyWithoutStackRoomForItsMessageSkipsTheHandler) {
  add_class(8, 0, 4);
  g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_DESTROY) guest_write<uint32_t>(data, 0);  // would refuse if asked
    return 1;
  };
  for (const uint32_t nth : {1u, 2u}) {  // the message record, then the allow word
    SCOPED_TRACE(nth);
    const uint32_t a = create(8, 0, 0x51 + nth);
    g_deliveries.clear();
    {
      FailingGuestAllocation no_room(nth, FailingGuestAllocation::Kind::StackFrame);
      destroy_object(a);
      EXPECT_EQ(no_room.failed(), 1u);
    }
    EXPECT_TRUE(g_deliveries.empty());
    EXPECT_EQ(resolve_handle(a), 0u);
  }
}

// Without guest stack room for the creation messages create_object gives 0 and takes the slot
// back: no object is left live without its MSG_CONSTRUCT (a new slot) or its MSG_INIT (a reused
// one), and a slot that was never constructed counts neither as used nor as an acquisition.
TEST_F(ObjectStore, CreationWithoutStackRoomForItsMessagesTakesTheSlotBack) {
  add_class(4, 1, 8);  // growable: a new slot gets MSG_CONSTRUCT then MSG_INIT
  add_class(4, 0, 8);  // a fixed array of its own: MSG_CONSTRUCT only
  desc(4, 0).pool_limit = 3;
  desc(4, 0).instances = crt_calloc(3, 28 + 8);
  desc(4, 0).capacity = 3;
  ASSERT_NE(create(4, 1, 0x31), 0u);
  ASSERT_NE(create(4, 0, 0x32), 0u);
  struct Case {
    const char* name;
    uint32_t cls;
    bool reuse;  // a destroyed object's slot is free for the create
    std::vector<uint32_t> ids;
  };
  const Case cases[] = {{"new growable slot", 1, false, {MSG_CONSTRUCT, MSG_INIT}},
                        {"new fixed slot", 0, false, {MSG_CONSTRUCT}},
                        {"reused slot", 1, true, {MSG_INIT}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reuse) {
      destroy_object(create(4, c.cls, 0x33));
      tick(33);
    }
    const ClassDescriptor before = desc(4, c.cls);
    g_deliveries.clear();
    uint32_t h = 0;
    {
      FailingGuestAllocation no_room(1, FailingGuestAllocation::Kind::StackFrame);
      h = create(4, c.cls, 0x40);
      EXPECT_EQ(no_room.failed(), 1u);
    }
    EXPECT_EQ(h, 0u);
    EXPECT_TRUE(g_deliveries.empty());
    EXPECT_EQ(desc(4, c.cls).live_count, before.live_count);
    EXPECT_EQ(desc(4, c.cls).used_slots, before.used_slots);
    EXPECT_EQ(desc(4, c.cls).free_head, before.free_head);
    EXPECT_EQ(desc(4, c.cls).acquire_count, before.acquire_count);
    // The slot serves the next create whole.
    const uint32_t again = create(4, c.cls, 0x41);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(ids_for(again), c.ids);
    EXPECT_EQ(guest_read<uint32_t>(resolve_handle(again)), 0x41u);
  }
}

uint32_t test_visit(uint32_t handle, uint32_t argument) {
  g_routine_calls.push_back(static_cast<int>(argument));
  // Visits itself again: the visiting flag stops the cycle.
  return 10 + visit_object(handle, argument + 1);
}
GUEST_ROUTINE_SYNTHETIC(test_visit, cdecl);

TEST_F(ObjectStore, VisitStopsCyclesAndFlagsAndFreezeWork) {
  ClassTraits traits;
  traits.visit = test_visit_routine_word();
  add_class(9, 0, 4, traits);
  add_class(9, 1, 4);
  const uint32_t a = create(9, 0);
  EXPECT_EQ(visit_object(a, 5), 10u);
  EXPECT_EQ(g_routine_calls, (std::vector<int>{5}));
  EXPECT_EQ(guest_ref<InstanceHeader>(resolve_handle(a) - 28).flags & INSTANCE_VISITING, 0u);
  EXPECT_EQ(visit_object(create(9, 1), 1), 0u);  // no visit routine
  EXPECT_EQ(visit_object(0, 1), 0u);

  const uint32_t record = set_instance_flags(a, INSTANCE_NO_TICK | 0x100);
  EXPECT_EQ(guest_ref<InstanceHeader>(record).flags, INSTANCE_NO_TICK | 0x100);
  EXPECT_EQ(clear_instance_flags(a, 0x100), record);
  EXPECT_EQ(guest_ref<InstanceHeader>(record).flags, INSTANCE_NO_TICK);

  set_group_frozen(9, 1);
  EXPECT_EQ(desc(9, 0).class_flags & CLASS_FROZEN, CLASS_FROZEN);
  EXPECT_EQ(desc(9, 1).class_flags & CLASS_FROZEN, CLASS_FROZEN);
  set_group_frozen(9, 0);
  EXPECT_EQ(desc(9, 0).class_flags & CLASS_FROZEN, 0u);
  // Group 32 is past the table: the word after it is no registry, whatever it holds.
  uint32_t& past = guest_ref<uint32_t>(OBJECT_GROUP_TABLE_ADDR + 4 * OBJECT_GROUP_COUNT);
  const uint32_t kept = past;
  past = group_table_entry(9);
  set_group_frozen(OBJECT_GROUP_COUNT, 1);
  EXPECT_EQ(desc(9, 0).class_flags & CLASS_FROZEN, 0u);
  past = kept;
  // Nor is any low word read as a registry in its place: here the one at address 1 would name
  // class (9, 0) in its first slot.
  uint8_t* low = g2h(1 + offsetof(ClassRegistry, classes));
  uint8_t saved[4];
  std::memcpy(saved, low, 4);
  const uint32_t d = guest_ref<ClassRegistry>(group_table_entry(9)).classes[0];
  std::memcpy(low, &d, 4);
  set_group_frozen(OBJECT_GROUP_COUNT, 1);
  set_group_frozen(OBJECT_GROUP_COUNT + 7, 1);
  EXPECT_EQ(desc(9, 0).class_flags & CLASS_FROZEN, 0u);
  std::memcpy(low, saved, 4);
}

TEST_F(ObjectStore, DestroyAllObjectsEmptiesTheWorldAndKeepsThePools) {
  ClassTraits traits;
  traits.pool_reset = count_routine_word(0);
  add_class(2, 0, 4, traits);
  add_class(11, 4, 4);
  add_class(1, 0, 4);  // the first group's objects go too
  const uint32_t a = create(2, 0);
  const uint32_t b = create(2, 0);
  const uint32_t c = create(11, 4);
  const uint32_t p = create(1, 0);
  destroy_object(b);  // already destroyed: unlinked without a second message
  guest_ref<InstanceHeader>(resolve_handle(a) - 28).state = 3;
  g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_DESTROY) guest_write<uint32_t>(data, 0);  // refusal is ignored here
    return 1;
  };
  resolve_handle(c);
  game_clock_ms() = 990;
  message_clock_ms() = 990;
  g_deliveries.clear();
  destroy_all_objects();
  EXPECT_EQ(game_clock_ms(), 0);
  EXPECT_EQ(message_clock_ms(), 0u);
  ASSERT_EQ(g_deliveries.size(), 3u);
  EXPECT_EQ(g_deliveries[0].id, MSG_DESTROY);
  EXPECT_EQ(g_deliveries[0].handle, p);  // in group order
  EXPECT_EQ(g_deliveries[1].state, DEFAULT_STATE);
  EXPECT_EQ(handle_cache_handle(), 0u);
  for (uint32_t h : {a, b, c, p}) EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(desc(1, 0).live_count, 0);
  EXPECT_EQ(desc(2, 0).live_count, 0);
  EXPECT_EQ(desc(2, 0).live_head, -1);
  EXPECT_EQ(desc(11, 4).live_count, 0);
  EXPECT_NE(desc(2, 0).instances, 0u);  // arrays, acquisitions and serials remain
  EXPECT_EQ(desc(2, 0).acquire_count, 2);
  EXPECT_EQ(g_routine_calls, (std::vector<int>{0}));
  // The freed slots serve new objects (free list: last unlinked first).
  EXPECT_NE(create(2, 0), 0u);
  EXPECT_EQ(desc(2, 0).used_slots, 2);
}

TEST_F(ObjectStore, PoolReleaseDestructsEveryConstructedSlotAndUnloadsTheClass) {
  ClassTraits traits;
  traits.class_load = count_routine_word(1);
  traits.class_unload = count_routine_word(2);
  const uint32_t reg = add_registry(3, 8);
  guest_ref<ClassRegistry>(reg).group_load = count_routine_word(3);
  guest_ref<ClassRegistry>(reg).group_unload = count_routine_word(4);
  add_class(3, 1, 4, traits);

  const uint32_t a = create(3, 1);
  const uint32_t b = create(3, 1);
  const uint32_t c = create(3, 1);
  EXPECT_EQ(g_routine_calls, (std::vector<int>{3, 1}));  // group load, then class load, once
  destroy_object(a);
  tick(33);  // a's slot is now on the free list
  destroy_object(b);  // b destroyed but still on the live list
  ASSERT_NE(resolve_handle(c), 0u);  // the cache now names c's body in the pool about to go
  g_deliveries.clear();
  g_routine_calls.clear();
  reset_world_objects();
  // The destructed body leaves the cache: c no longer resolves, through the cache or not.
  EXPECT_EQ(handle_cache_body(), 0u);
  EXPECT_EQ(resolve_cached(c), 0u);
  size_t destructs = 0;
  for (const Delivery& d : g_deliveries) {
    EXPECT_EQ(d.id, MSG_DESTRUCT);
    EXPECT_EQ(d.state, DEFAULT_STATE);
    EXPECT_EQ(d.sender, 0u);  // the store's own message: from the system, no data, any state
    EXPECT_EQ(d.length, 0);
    EXPECT_EQ(d.state_filter, -1);
    ++destructs;
  }
  EXPECT_EQ(destructs, 3u);
  EXPECT_EQ(desc(3, 1).instances, 0u);
  EXPECT_EQ(desc(3, 1).capacity, 0);
  EXPECT_EQ(desc(3, 1).acquire_count, 0);
  EXPECT_EQ(guest_ref<ClassRegistry>(group_table_entry(3)).acquire_count, 0);
  EXPECT_EQ(desc(3, 1).next_serial, 4);  // serials keep running
  // The last release: group unload before class unload, each exactly once.
  EXPECT_EQ(g_routine_calls, (std::vector<int>{4, 2}));
  // The pool starts again from scratch.
  const uint32_t again = create(3, 1);
  EXPECT_EQ(handle_index(again), 0u);
  EXPECT_EQ(handle_serial(again), 4u);
}

TEST_F(ObjectStore, AGroupHoldingASingleObjectIsReleasedAtTheReset) {
  const uint32_t reg = add_unload_counting_class(3, 1);
  create(3, 1);
  ASSERT_EQ(guest_ref<ClassRegistry>(reg).acquire_count, 1);
  g_deliveries.clear();
  g_routine_calls.clear();
  game_clock_ms() = 777;
  message_clock_ms() = 555;
  reset_world_objects();
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].id, MSG_DESTRUCT);
  EXPECT_EQ(guest_ref<ClassRegistry>(reg).acquire_count, 0);
  EXPECT_EQ(g_routine_calls, (std::vector<int>{4, 2}));
  // Both clocks start again from 0.
  EXPECT_EQ(game_clock_ms(), 0);
  EXPECT_EQ(message_clock_ms(), 0u);
}

// A class acquired twice holds its group twice: releasing the group's pools gives back the class
// (its unload), then the group's last hold (its unload), each once, and no later release runs either.
TEST_F(ObjectStore, ReleasingAGroupsPoolsGivesBackEveryHoldOnTheGroup) {
  const uint32_t reg = add_unload_counting_class(6, 2);
  acquire_class(6, 2);
  acquire_class(6, 2);
  const uint32_t h = create(6, 2);
  ASSERT_NE(h, 0u);
  add_class(6, 0, 4);  // the group's first class slot is released too
  const uint32_t first = create(6, 0);
  ASSERT_NE(first, 0u);
  // A class given back to a count of 0 with an object left is not the release's: it keeps its pool.
  add_class(6, 1, 4);
  const uint32_t kept = create(6, 1);
  release_class(6, 1);
  ASSERT_EQ(desc(6, 1).acquire_count, 0);
  ASSERT_GE(guest_ref<ClassRegistry>(reg).acquire_count, 2);
  g_routine_calls.clear();
  release_all_class_pools(6);
  EXPECT_EQ(g_routine_calls, (std::vector<int>{2, 4}));
  EXPECT_EQ(guest_ref<ClassRegistry>(reg).acquire_count, 0);
  EXPECT_EQ(desc(6, 2).acquire_count, 0);
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(resolve_handle(first), 0u);
  EXPECT_EQ(desc(6, 0).instances, 0u);
  EXPECT_EQ(desc(6, 0).acquire_count, 0);
  EXPECT_EQ(desc(6, 0).live_count, 0);  // no live object is left counted
  EXPECT_EQ(desc(6, 2).live_count, 0);
  EXPECT_NE(resolve_handle(kept), 0u);
  EXPECT_NE(desc(6, 1).instances, 0u);
  release_class(6, 2);
  release_all_class_pools(6);
  EXPECT_EQ(g_routine_calls.size(), 2u);
}

// Only the class slots below the registry's slot count are the group's: a descriptor stored in
// the slot at the count is left as it is.
TEST_F(ObjectStore, ReleasingAGroupsPoolsStopsAtItsSlotCount) {
  add_registry(6, 2, 0);
  add_class(6, 1, 4);
  add_class(6, 2, 4);
  const uint32_t inside = create(6, 1);
  ASSERT_NE(inside, 0u);
  desc(6, 2).acquire_count = 3;
  desc(6, 2).live_head = 5;
  desc(6, 2).capacity = 9;
  release_all_class_pools(6);
  EXPECT_EQ(resolve_handle(inside), 0u);
  EXPECT_EQ(desc(6, 1).acquire_count, 0);
  EXPECT_EQ(desc(6, 2).acquire_count, 3);
  EXPECT_EQ(desc(6, 2).live_head, 5);
  EXPECT_EQ(desc(6, 2).capacity, 9);
}

TEST_F(ObjectStore, ReleaseEveryClassPoolDestructsAllAndClearsTheTable) {
  add_class(0, 1, 4);  // group 0's registry goes from the table too
  add_class(1, 0, 4);
  add_class(12, 0, 4);
  add_class(13, 2, 4);
  const uint32_t first_group = create(1, 0);
  create(12, 0);
  create(13, 2);
  const uint32_t dead = create(13, 2);
  destroy_object(dead);
  g_deliveries.clear();
  release_every_class_pool();
  EXPECT_EQ(g_deliveries.size(), 4u);
  EXPECT_EQ(ids_for(first_group), (std::vector<uint32_t>{MSG_DESTRUCT}));
  for (uint32_t g = 0; g < 32; ++g) EXPECT_EQ(group_table_entry(g), 0u);
  EXPECT_EQ(resolve_handle(make_handle(1, 12, 0, 0)), 0u);
  release_every_class_pool();  // nothing left to free twice
  // A start-up after the release finds the group table empty, group 0's word too.
  group_table_entry(0) = 0x1234;
  init_object_store();
  EXPECT_EQ(group_table_entry(0), 0u);
}

TEST_F(ObjectStore, APoolTheHeapCannotServeFailsCleanly) {
  add_class(2, 0, 0x00100000);  // 16 slots of 1 MB: more than the test window's RAM
  add_class(2, 1, 0x10000000);  // 16 slots overflow 32 bits
  LogCapture log;
  EXPECT_EQ(create(2, 0), 0u);
  EXPECT_EQ(create(2, 1), 0u);
  EXPECT_EQ(log.count("no memory"), 2u);
  for (uint32_t c : {0u, 1u}) {
    EXPECT_EQ(desc(2, c).instances, 0u);
    EXPECT_EQ(desc(2, c).capacity, 0);
    EXPECT_EQ(desc(2, c).used_slots, 0);
    EXPECT_EQ(desc(2, c).live_count, 0);
    EXPECT_EQ(desc(2, c).acquire_count, 0);
  }
}

TEST_F(ObjectStore, RoutinesAnswerAtTheirGuestAddresses) {
  add_class(2, 0, 4);
  guest_write<uint32_t>(scratch_, 77);
  const uint32_t h = guest_call<uint32_t>(guest_addr::create_object, guest_conv_cdecl, 2u, 0u, scratch_, 4u);
  ASSERT_NE(h, 0u);
  const uint32_t body = guest_call<uint32_t>(guest_addr::resolve_handle, guest_conv_cdecl, h);
  EXPECT_EQ(guest_read<uint32_t>(body), 77u);
  EXPECT_EQ(guest_call<uint32_t>(guest_addr::send_message, guest_conv_cdecl, 0x42u, 0u, h, 0u, 0u), 1u);
  guest_call<uint32_t>(guest_addr::destroy_object, guest_conv_cdecl, h);
  EXPECT_EQ(resolve_handle(h), 0u);
  guest_call<uint32_t>(guest_addr::empty_routine, guest_conv_cdecl);
  guest_call<uint32_t>(guest_addr::acquire_class, guest_conv_cdecl, 2u, 0u);
  EXPECT_EQ(desc(2, 0).acquire_count, 2);
  guest_call<uint32_t>(guest_addr::release_class, guest_conv_cdecl, 2u, 0u);
  EXPECT_EQ(desc(2, 0).acquire_count, 1);
}

// Setting up and releasing the store clears the 32 words of the group table and not the guest
// word after it.
TEST_F(ObjectStore, TheGroupTableIsClearedWithinItsThirtyTwoWords) {
  const uint32_t after = OBJECT_GROUP_TABLE_ADDR + 4 * OBJECT_GROUP_COUNT;
  const uint32_t kept = guest_read<uint32_t>(after);
  guest_write<uint32_t>(after, 0xC0DE0001u);
  init_object_store();
  EXPECT_EQ(guest_read<uint32_t>(after), 0xC0DE0001u);
  add_class(2, 0, 4);
  create(2, 0);
  release_every_class_pool();
  EXPECT_EQ(group_table_entry(2), 0u);
  EXPECT_EQ(guest_read<uint32_t>(after), 0xC0DE0001u);
  guest_write<uint32_t>(after, kept);
}
