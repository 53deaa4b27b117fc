// Effect parameter blocks.
#include <gtest/gtest.h>

#include <iterator>

#include "game/resources/effect_param_block_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/resource_type_extras.h"

namespace res_test {
namespace {

class EffectBlocks : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    install_resource_type_extras();
    register_probe();
    register_dcm_type();
  }
  const DecalSet& block(uint32_t h) { return guest_ref<DecalSet>(resource_payload(h)); }
  const DecalKind& set(uint32_t h, int i) {
    return guest_ref<DecalKind>(block(h).kinds + 52 * static_cast<uint32_t>(i));
  }
};

TEST_F(EffectBlocks, CreationBuildsTheFixedBlockAndARecordLoadsAFreshOne) {
  PackageWriter w;
  w.header(P_SIGNATURE);
  const size_t r = w.begin_record(DCM_TYPE, "marks", 0);
  w.end_record(r);
  w.trailer();
  put_package(P_FOLDER_DCM, "marks", "dcm", w);
  const uint32_t h = find_or_load_resource(DCM_TYPE, text("marks"));
  ASSERT_NE(h, 0u);
  const DecalSet& b = block(h);
  EXPECT_EQ(b.kind_count, 8);
  EXPECT_EQ(b.triangle_capacity, 2500);
  EXPECT_EQ(b.request_capacity, 16);
  EXPECT_EQ(b.request_count, 0);
  EXPECT_EQ(b.recent_capacity, 48);
  EXPECT_EQ(b.terrain, 0u);
  ASSERT_NE(b.triangles, 0u);
  for (uint32_t i = 0; i < 2500 * 60; i += 4) ASSERT_EQ(guest_read<uint32_t>(b.triangles + i), 0u) << i;
  for (int i = 0; i < 8; ++i) {
    const DecalKind& s = set(h, i);
    EXPECT_EQ(s.lifetime, 10000);
    EXPECT_EQ(s.fade_out, 2000);
    EXPECT_EQ(s.fade_in, 250);
    EXPECT_EQ(s.colour, 0xFFFFFFu);
    EXPECT_EQ(s.half_size, 5.0f);
    EXPECT_EQ(s.ring_capacity, 100);
    EXPECT_EQ(s.visible_count, 100);
    EXPECT_NE(s.ring, 0u);
    EXPECT_NE(s.visible_list, 0u);
    EXPECT_EQ(s.texture, 0u);
  }
  EXPECT_EQ(dcm_memory_size(h, resource_payload(h), 0), 166144u);
  // Instanced: a second acquisition by name gives its own fresh block.
  const uint32_t again = find_or_load_resource(DCM_TYPE, text("marks"));
  EXPECT_NE(again, h);
  EXPECT_NE(block(again).triangles, b.triangles);
  release_resource(again);
  release_resource(h);
  EXPECT_EQ(live(DCM_TYPE), 0);
}

// A block made without memory for any one of its arrays is given up whole: a slot with no
// payload, one log line, and nothing written where a missing array would start (guest 0).
TEST_F(EffectBlocks, CreationWithoutMemoryForAnyArrayGivesNoBlockAndWritesNothingAtZero) {
  uint32_t allocations = 0;
  {
    FailingGuestAllocation count(0, FailingGuestAllocation::Kind::Heap);
    const uint32_t h = alloc_resource_slot(DCM_TYPE);
    allocations = count.seen();
    release_resource(h);
  }
  ASSERT_GT(allocations, 8u);
  constexpr uint32_t LOW_BYTES = 8 * 52;  // the kind records an array at 0 would hold
  ASSERT_TRUE(low_guest_page_kept(LOW_BYTES));
  for (uint32_t nth = 1; nth <= allocations; ++nth) {
    SCOPED_TRACE(nth);
    LogCapture log;
    uint32_t h = 0;
    {
      FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::Heap);
      h = alloc_resource_slot(DCM_TYPE);
      EXPECT_EQ(fail.failed(), 1u);
    }
    if (h) {
      EXPECT_EQ(resource_payload(h), 0u);
    }
    EXPECT_TRUE(low_guest_page_kept(LOW_BYTES));
    release_resource(h);
  }
  EXPECT_EQ(live(DCM_TYPE), 0);
}

// The registration's descriptor: an instanced type of record version 0 whose load reads nothing,
// whose instances keep the fresh block their creation made, and with no reload or data reader
// (a data block in its records is skipped); four slots to start with.
TEST_F(EffectBlocks, TheRegistrationDescribesAnInstancedTypeWithNoDataReader) {
  const ResourceTypeEntry& e = guest_ref<ResourceTypeEntry>(resource_type_entry(DCM_TYPE));
  const ResourceTypeDescriptor& d = e.desc;
  EXPECT_EQ(d.type_index, DCM_TYPE);
  EXPECT_STREQ(d.tag, "dcm");
  EXPECT_EQ(d.record_version, 0u);
  EXPECT_EQ(d.data_version, 0u);
  EXPECT_EQ(d.type_flags, TYPE_INSTANCED);
  const uint32_t routines[] = {d.create,    d.destroy,     d.visit,        d.load,       d.reload,
                               d.read_data, d.instantiate, d.timed_update, d.memory_size};
  const uint32_t want[] = {guest_addr::dcm_create,
                           guest_addr::dcm_destroy,
                           guest_addr::dcm_visit,
                           guest_addr::return_one_callback,
                           0,
                           0,
                           guest_addr::return_zero_callback,
                           guest_addr::return_one_callback,
                           guest_addr::dcm_memory_size};
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(routines[i], want[i]) << "routine " << i;
  EXPECT_EQ(e.capacity, 4);
}

TEST_F(EffectBlocks, SetResourcesAreHeldVisitedAndCountedButTheOwnerIsNot) {
  const uint32_t h = alloc_resource_slot(DCM_TYPE);
  const uint32_t payload = resource_payload(h);
  const uint32_t rec = crt_calloc(1, 64);
  EXPECT_EQ(dcm_visit(h, payload, 0x30, rec), 0x30u);  // nothing held: the slot flags alone

  const uint32_t first = alloc_resource_slot(PROBE_TYPE), texture = alloc_resource_slot(PROBE_TYPE);
  const uint32_t owner = alloc_resource_slot(PROBE_TYPE);
  guest_ref<DecalKind>(block(h).kinds).texture = add_ref_resource(first);         // set 0
  guest_ref<DecalKind>(block(h).kinds + 52).texture = add_ref_resource(texture);  // set 1
  guest_ref<DecalSet>(payload).terrain = owner;
  release_resource(first);  // the block keeps the only references
  release_resource(texture);
  EXPECT_EQ(refs(first), 1);
  EXPECT_EQ(refs(texture), 1);
  guest_write<uint32_t>(rec, 1);  // collect all
  EXPECT_EQ(dcm_visit(h, payload, 0, rec), 1u);
  EXPECT_EQ(guest_read<uint32_t>(rec + 4), 3u);  // owner and the sets' resources
  EXPECT_EQ(dcm_memory_size(h, payload, 1),
            166144u + resource_memory_size(first, 1) + resource_memory_size(texture, 1));

  release_resource(h);
  EXPECT_EQ(live(DCM_TYPE), 0);
  EXPECT_EQ(refs(owner), 1);  // not released by the block
  release_resource(owner);
  EXPECT_EQ(live(), 0);
}

// The end, visit and size of a block walk its eight kinds and nothing past them. The fixture's
// premise: the triangle array follows the kinds' array at once, so a triangle whose first word
// reads as a live handle lies where a ninth kind's texture would be.
TEST_F(EffectBlocks, TheWalksStopAtTheLastKind) {
  const uint32_t h = alloc_resource_slot(DCM_TYPE);
  const uint32_t payload = resource_payload(h);
  ASSERT_EQ(block(h).triangles, block(h).kinds + 52 * 8);
  const uint32_t held = alloc_resource_slot(PROBE_TYPE);
  guest_write<uint32_t>(block(h).triangles, held);
  const uint32_t rec = crt_calloc(1, 64);
  guest_write<uint32_t>(rec, 1);  // collect all
  EXPECT_EQ(dcm_visit(h, payload, 0x30, rec), 0x30u);
  EXPECT_EQ(guest_read<uint32_t>(rec + 4), 0u);
  crt_free(rec);
  EXPECT_EQ(dcm_memory_size(h, payload, 1), 166144u);
  release_resource(h);
  EXPECT_EQ(live(DCM_TYPE), 0);
  EXPECT_EQ(refs(held), 1);
  release_resource(held);
  EXPECT_EQ(live(), 0);
}

}  // namespace
}  // namespace res_test
