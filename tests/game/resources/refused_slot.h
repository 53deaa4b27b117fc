// A check of how a resource type's slot allocation meets a refusing guest heap.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "game/resources/resource_types.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace res_test {

// Allocates a slot of `type` once with no heap allocation refused, then once with each of them
// refused in turn, the low guest page filled: a slot the heap refused holds no record, never a
// small address later writes would land on, and the low page is kept. `live(handle)` checks each
// slot that did get its record (inside the refusal's scope: it must not allocate); each slot is
// released after. Answers how many slots were left without a record.
template <class Live>
uint32_t slots_under_heap_refusal(uint32_t type, Live live) {
  fill_low_guest_page();
  uint32_t refused = 0;
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t h = alloc_resource_slot(type);
    if (!h) return;
    const uint32_t record = resource_record(h);
    if (record == 0) ++refused;
    EXPECT_TRUE(record == 0 || record >= LOW_PAGE_SIZE) << record;
    if (record >= LOW_PAGE_SIZE) live(h);
    release_resource(h);
  });
  EXPECT_TRUE(low_guest_page_kept());
  return refused;
}

}  // namespace res_test
