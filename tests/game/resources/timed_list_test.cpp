// The timed-update list.
#include <gtest/gtest.h>

#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace res_test {
namespace {

class TimedList : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    register_probe(0, 8, true);
  }
  int32_t count() const { return guest_read<int32_t>(TIMED_LIST_COUNT_ADDR); }
  uint32_t entry(int i) const { return guest_read<uint32_t>(guest_read<uint32_t>(TIMED_LIST_ARRAY_ADDR) + 4 * i); }
  uint32_t flags(uint32_t h) const { return guest_ref<ResourceSlot>(resource_slot(h)).slot_flags; }
  // `n` new probes on the list, in order (the probe type with room for 64).
  std::vector<uint32_t> listed(int n) {
    register_probe(0, 64, true);
    std::vector<uint32_t> hs;
    for (int i = 0; i < n; ++i) {
      hs.push_back(alloc_resource_slot(PROBE_TYPE));
      register_timed_resource(hs.back(), 0);
    }
    return hs;
  }
};

TEST_F(TimedList, RegistersOnceWithOneReference) {
  const uint32_t a = alloc_resource_slot(PROBE_TYPE);
  register_timed_resource(a, 0);
  register_timed_resource(a, 0);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(refs(a), 2);
  EXPECT_TRUE(flags(a) & SLOT_TIMED);
  // Run now with an update that finishes at once: never listed, count unchanged.
  const uint32_t b = alloc_resource_slot(PROBE_TYPE);
  probe_log().timed_result[b] = 0;
  register_timed_resource(b, 1);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(refs(b), 1);
  EXPECT_EQ(probe_log().timed, std::vector<uint32_t>{b});
}

// A handle that names no live resource (released, beyond the pool, of no type) is not listed and
// gains no reference; the complaint says so once for each.
TEST_F(TimedList, HandlesOfNoLiveResourceAreNotListed) {
  const uint32_t gone = alloc_resource_slot(PROBE_TYPE);
  release_resource(gone);
  LogCapture log;
  for (const uint32_t h : {gone, (PROBE_TYPE << 16) | 300u, 0x00070002u}) {
    register_timed_resource(h, 0);
    register_timed_resource(h, 1);
  }
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(refs(gone), 0);
  EXPECT_EQ(probe_log().timed.size(), 0u);
  EXPECT_EQ(log.count("names no live slot"), 6u);
}

TEST_F(TimedList, PassKeepsOrderDropsFinishedAndDestroysWhenLastHolder) {
  const uint32_t a = alloc_resource_slot(PROBE_TYPE);
  const uint32_t b = alloc_resource_slot(PROBE_TYPE);
  const uint32_t c = alloc_resource_slot(PROBE_TYPE);
  const uint32_t d = alloc_resource_slot(PROBE_TYPE);
  set_resource_name(d, text("d"));
  for (uint32_t h : {a, b, c, d}) register_timed_resource(h, 0);
  probe_log().timed_result[b] = 0;
  release_resource(d);  // the list is its last holder
  resource_record(d);   // cached
  update_timed_resources();
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(entry(0), a);
  EXPECT_EQ(entry(1), c);
  EXPECT_FALSE(flags(b) & SLOT_TIMED);
  EXPECT_EQ(refs(b), 1);
  EXPECT_EQ(probe_log().destroyed, std::vector<uint32_t>{d});
  EXPECT_EQ(probe_log().timed, (std::vector<uint32_t>{a, b, c}));  // no last update for d
  EXPECT_EQ(guest_read<uint32_t>(RESOURCE_CACHE_HANDLE_ADDR), 0u);
  EXPECT_EQ(guest_read<uint32_t>(RESOURCE_CACHE_PAYLOAD_ADDR), 0u);  // the emptied cache names no payload
  EXPECT_EQ(live(), 3);
  // The destroyed resource's slot is left empty, free for the next resource: its handle names no
  // payload, no name and no holder.
  EXPECT_EQ(resource_payload(d), 0u);
  EXPECT_EQ(resource_record(d), 0u);
  EXPECT_EQ(guest_ref<ResourceSlot>(resource_slot(d)).name[0], 0);
  EXPECT_EQ(refs(d), 0);
}

// A slot the list frees is taken by the next allocation, also when it lies just below where the
// pool's search for a free slot starts (the list's destroy leaves that start where it was): the
// full pool of eight does not grow.
TEST_F(TimedList, ASlotTheListFreesIsTakenByTheNextAllocation) {
  std::vector<uint32_t> hs;
  for (uint32_t i = 0; i < 8; ++i) hs.push_back(alloc_resource_slot(PROBE_TYPE));
  ASSERT_EQ(hs.back() & 0xFFFF, 7u);
  register_timed_resource(hs[6], 0);
  release_resource(hs[6]);  // the list is its last holder
  update_timed_resources();
  EXPECT_EQ(refs(hs[6]), 0);
  EXPECT_EQ(live(), 7);
  const uint32_t again = alloc_resource_slot(PROBE_TYPE);
  EXPECT_EQ(again, hs[6]);
  EXPECT_EQ(refs(again), 1);
  for (uint32_t h : hs) release_resource(h);
  EXPECT_EQ(live(), 0);
}

TEST_F(TimedList, ResourceRegisteredDuringAPassIsUpdatedInThatPass) {
  // A full list of 32 (the registration grows it), the second entry finishing (the pass closes
  // the gap), and the sixth entry's update registering a new resource.
  const std::vector<uint32_t> hs = listed(32);
  const uint32_t fresh = alloc_resource_slot(PROBE_TYPE);
  probe_log().timed_result[hs[1]] = 0;
  probe_log().registers_on_update[hs[5]] = fresh;
  update_timed_resources();
  // Every listed resource is updated once in order, the new one last in the same pass.
  std::vector<uint32_t> updated = hs;
  updated.push_back(fresh);
  EXPECT_EQ(probe_log().timed, updated);
  // The list keeps all but the finished one, in order, the new one at the end.
  std::vector<uint32_t> kept = updated;
  kept.erase(kept.begin() + 1);
  ASSERT_EQ(count(), 32);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(entry(i), kept[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(guest_read<int32_t>(TIMED_LIST_CAPACITY_ADDR), 64);
  EXPECT_EQ(refs(fresh), 2);
  EXPECT_TRUE(flags(fresh) & SLOT_TIMED);
}

// Shut-down empties the list: started again, the manager lists only what registers after it.
TEST_F(TimedList, ShutDownEmptiesTheListForTheNextStart) {
  listed(3);
  ASSERT_EQ(count(), 3);
  shutdown_resource_manager();
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(guest_read<int32_t>(TIMED_LIST_CAPACITY_ADDR), 0);
  EXPECT_EQ(guest_read<uint32_t>(TIMED_LIST_ARRAY_ADDR), 0u);
  init_resource_manager(text(P_BASE));
  register_probe(0, 8, true);
  const uint32_t a = alloc_resource_slot(PROBE_TYPE);
  register_timed_resource(a, 0);
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(entry(0), a);
}

TEST_F(TimedList, GrowsFrom32To64) {
  const std::vector<uint32_t> hs = listed(33);
  EXPECT_EQ(guest_read<int32_t>(TIMED_LIST_CAPACITY_ADDR), 64);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(entry(i), hs[i]);
}

// A growth without memory leaves the list as it was: the resource is not listed, holds no extra
// reference and is not marked; one log line says why.
TEST_F(TimedList, AGrowthWithoutMemoryLeavesTheListAsItWas) {
  const std::vector<uint32_t> hs = listed(32);
  const uint32_t array = guest_read<uint32_t>(TIMED_LIST_ARRAY_ADDR);
  const uint32_t late = alloc_resource_slot(PROBE_TYPE);
  LogCapture log;
  {
    FailingGuestAllocation no_room(1, FailingGuestAllocation::Kind::Heap);
    register_timed_resource(late, 0);
  }
  EXPECT_TRUE(log.contains("no memory for 64 entries"));
  EXPECT_EQ(count(), 32);
  EXPECT_EQ(guest_read<int32_t>(TIMED_LIST_CAPACITY_ADDR), 32);
  EXPECT_EQ(guest_read<uint32_t>(TIMED_LIST_ARRAY_ADDR), array);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(entry(i), hs[i]);
  EXPECT_EQ(refs(late), 1);
  EXPECT_FALSE(flags(late) & SLOT_TIMED);
}

}  // namespace
}  // namespace res_test
