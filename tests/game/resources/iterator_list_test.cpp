// Iterator lists.
#include <gtest/gtest.h>

#include "game/resources/iterator_list.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace {

class IteratorLists : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    list = crt_calloc(1, sizeof(IteratorList));
    list_init(list);
  }
  std::vector<uint32_t> walk() {
    std::vector<uint32_t> v;
    for (uint32_t x = list_first(list); x; x = list_next(list)) v.push_back(x);
    return v;
  }
  uint32_t cursor_value() { return guest_read<uint32_t>(hdr().cursor); }
  IteratorList& hdr() { return guest_ref<IteratorList>(list); }
  uint32_t list = 0;
};

TEST_F(IteratorLists, AppendWalkAndRemoveUnderTheCursor) {
  EXPECT_EQ(list_first(list), 0u);
  EXPECT_EQ(list_next(list), 0u);
  for (uint32_t v : {0xA, 0xB, 0xC}) list_append(list, v);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{0xA, 0xB, 0xC}));
  EXPECT_EQ(hdr().count, 3);
  list_first(list);
  list_next(list);  // on B
  list_remove_current(list);
  EXPECT_EQ(cursor_value(), 0xCu);
  list_remove_current(list);  // the tail: cursor to the previous node
  EXPECT_EQ(cursor_value(), 0xAu);
  EXPECT_EQ(walk(), std::vector<uint32_t>{0xA});
  list_remove_current(list);  // the walk ended with the cursor at 0: nothing happens
  EXPECT_EQ(hdr().count, 1);
  list_first(list);
  list_remove_current(list);
  EXPECT_EQ(hdr().head, 0u);
  EXPECT_EQ(hdr().tail, 0u);
  EXPECT_EQ(hdr().cursor, 0u);
  EXPECT_EQ(hdr().count, 0);
}

TEST_F(IteratorLists, ClearFreesEveryNodeAndTheListIsUsableAgain) {
  for (uint32_t v : {1u, 2u, 3u}) list_append(list, v);
  list_clear(list);
  EXPECT_EQ(hdr().count, 0);
  EXPECT_EQ(hdr().head, 0u);
  list_append(list, 9);
  EXPECT_EQ(walk(), std::vector<uint32_t>{9});
  list_clear(list);
}

// Without memory for a node the value is not kept: the list and its cursor stay as they were and
// nothing is written through a null node.
TEST_F(IteratorLists, AnAppendWithoutMemoryKeepsTheListAsItWas) {
  list_append(list, 0xA);
  const uint32_t first = hdr().head;
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    list_append(list, 0xB);
    EXPECT_EQ(fail.failed(), 1u);
  }
  EXPECT_TRUE(low_guest_page_kept());
  EXPECT_EQ(hdr().count, 1);
  EXPECT_EQ(hdr().head, first);
  EXPECT_EQ(hdr().tail, first);
  EXPECT_EQ(hdr().cursor, first);
  list_append(list, 0xC);
  EXPECT_EQ(walk(), (std::vector<uint32_t>{0xA, 0xC}));
}

}  // namespace
