// Resource groups and music resources.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/resources/group_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "runtime/dispatch.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"

namespace res_test {
namespace {

std::vector<uint32_t>& music_calls() {
  static std::vector<uint32_t> v;
  return v;
}
uint32_t music_version_stand_in() { return 4; }
uint32_t load_music_stand_in(uint32_t handle, uint32_t, uint32_t version, uint32_t payload) {
  music_calls().push_back(handle);
  guest_write<uint32_t>(payload, version);
  // As the music module does: the loaded music becomes the current one (music_close lets go).
  sound_layer_state().current_music = payload;
  sound_layer_state().current_music_handle = handle;
  return 1;
}

class Groups : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    register_probe(0);  // instances may share their source's name
    register_vxo_type();
    music_calls().clear();
  }
  // A group "g" with probe members of the given values (0: an absent record) and words 10 + i;
  // `trim` bytes are cut off the end of its file.
  uint32_t load(const std::vector<uint32_t>& values, uint32_t version = 2, size_t trim = 0) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(VXO_TYPE, "g", version);
    std::vector<uint8_t> header(260);
    for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(i);
    w.bytes(header.data(), header.size());
    w.u32(static_cast<uint32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i]) probe_record(w, "m" + std::to_string(i), values[i]);
      else w.absent();
      w.u32(10 + static_cast<uint32_t>(i));
    }
    w.end_record(r);
    w.trailer();
    if (trim) {
      w.truncate(w.size() - trim);
      w.patch(r, static_cast<uint32_t>(w.size()));
    }
    put_package(P_FOLDER_VXO, "g", "vxo", w);
    return find_or_load_resource(VXO_TYPE, text("g"));
  }
  ResourceGroup& g(uint32_t h) { return guest_ref<ResourceGroup>(resource_payload(h)); }
  GroupMember m(uint32_t h, int i) { return guest_read<GroupMember>(g(h).members + 8 * i); }
};

TEST_F(Groups, MembersWordsSizesAndFirstMember) {
  const uint32_t h = load({1, 0, 3});
  ASSERT_NE(h, 0u);
  EXPECT_EQ(g(h).member_count, 3);
  EXPECT_EQ(g(h).group_header[259], 3);  // 259 & 0xFF
  EXPECT_EQ(probe_value(m(h, 0).member), 1u);
  EXPECT_EQ(m(h, 1).member, 0u);
  EXPECT_EQ(m(h, 1).member_word, 11u);
  EXPECT_EQ(m(h, 2).member_word, 12u);
  EXPECT_EQ(vxo_memory_size(h, resource_payload(h), 0), 292u);
  // A group has no timed update: asked to join the timed list, it stays off it.
  register_timed_resource(h, 0);
  EXPECT_EQ(guest_read<int32_t>(TIMED_LIST_COUNT_ADDR), 0);
  EXPECT_EQ(refs(h), 1);

  const uint32_t inst = instantiate_resource(h);
  EXPECT_EQ(std::memcmp(g(inst).group_header, g(h).group_header, 260), 0);
  EXPECT_NE(m(inst, 0).member, m(h, 0).member);
  EXPECT_EQ(name_of(m(inst, 0).member), "m0");
  EXPECT_EQ(m(inst, 1).member, 0u);
  EXPECT_EQ(m(inst, 2).member_word, 12u);
  release_resource(inst);

  release_resource(h);
  EXPECT_EQ(live(), 0);
  const uint32_t again = vxo_load_first_member(text("g"));
  EXPECT_EQ(probe_value(again), 1u);
  EXPECT_EQ(live(VXO_TYPE), 0);  // the group went; its first member stayed with the caller
  EXPECT_EQ(live(), 1);
  EXPECT_EQ(refs(again), 1);
  release_resource(again);
}

// A visit passes every present member's visit on, the first included, and adds their answers to
// the flags it was given; an absent member is passed over. (The probe members answer 1 when
// their slot's flags have one of the low three bits.)
TEST_F(Groups, AVisitAddsEveryPresentMembersAnswer) {
  const uint32_t h = load({4, 0, 6});
  ASSERT_NE(h, 0u);
  const uint32_t record = crt_calloc(1, 8 + 4 * 8);
  for (const int marked : {-1, 0, 2}) {
    SCOPED_TRACE(testing::Message() << "member " << marked << " marked");
    for (const int i : {0, 2})
      guest_ref<ResourceSlot>(resource_slot(m(h, i).member)).slot_flags = i == marked ? SLOT_MARKED : 0;
    EXPECT_EQ(vxo_visit(h, resource_payload(h), 0x40, record), marked < 0 ? 0x40u : 0x41u);
  }
  crt_free(record);
  release_resource(h);
  EXPECT_EQ(live(), 0);
}

// A group's end gives back one reference of every present member, the first and the last
// included: members the caller still holds stay, with the caller's count.
TEST_F(Groups, DestroyGivesBackEveryMembersReference) {
  const uint32_t h = load({5, 0, 7});
  ASSERT_NE(h, 0u);
  const uint32_t first = add_ref_resource(m(h, 0).member);
  const uint32_t last = add_ref_resource(m(h, 2).member);
  EXPECT_EQ(refs(first), 2);
  release_resource(h);
  EXPECT_EQ(live(VXO_TYPE), 0);
  EXPECT_EQ(refs(first), 1);
  EXPECT_EQ(refs(last), 1);
  EXPECT_EQ(probe_value(first), 5u);
  EXPECT_EQ(probe_value(last), 7u);
  release_resource(first);
  release_resource(last);
  EXPECT_EQ(live(), 0);
}

// A group's end, visit and size walk its members and nothing past them. Three members take 24
// bytes of a 32-byte block: the test plants the handle of a resource it holds in the padding where
// a fourth member would be.
TEST_F(Groups, DestroyVisitAndSizeStopAtTheLastMember) {
  put_probe_package("held", probe_package("held", 3));
  const uint32_t held = find_or_load_resource(PROBE_TYPE, text("held"));
  ASSERT_NE(held, 0u);
  const uint32_t h = load({8, 0, 9});
  ASSERT_NE(h, 0u);
  ASSERT_GE(xbox_HeapSize(g(h).members), 32u);
  guest_write<uint32_t>(g(h).members + 24, held);
  const uint32_t first = m(h, 0).member, last = m(h, 2).member;
  const uint32_t members_size = resource_memory_size(first, 1) + resource_memory_size(last, 1);
  EXPECT_EQ(vxo_memory_size(h, resource_payload(h), 1), 292u + members_size);  // 268 + 3 x 8
  const uint32_t record = crt_calloc(1, 8 + 4 * 8);
  // The probes answer 1 when their slot is marked: only the held resource is.
  guest_ref<ResourceSlot>(resource_slot(held)).slot_flags = SLOT_MARKED;
  for (const uint32_t i : {first, last}) guest_ref<ResourceSlot>(resource_slot(i)).slot_flags = 0;
  EXPECT_EQ(vxo_visit(h, resource_payload(h), 0x40, record), 0x40u);
  crt_free(record);
  release_resource(h);
  EXPECT_EQ(refs(held), 1);
  EXPECT_EQ(probe_value(held), 3u);
  release_resource(held);
  EXPECT_EQ(live(), 0);
}

// Members set from an array of entries are copied, words included, and each present member
// gains a reference for the group.
TEST_F(Groups, MembersSetFromAnArrayAreCopiedAndReferenced) {
  const uint32_t h = load({5, 0, 7});
  ASSERT_NE(h, 0u);
  const uint32_t first = m(h, 0).member, last = m(h, 2).member;
  const uint32_t target = alloc_resource_slot(VXO_TYPE);
  vxo_set_members(target, 3, g(h).members);
  ASSERT_EQ(g(target).member_count, 3);
  EXPECT_NE(g(target).members, g(h).members);
  EXPECT_EQ(m(target, 0).member, first);
  EXPECT_EQ(m(target, 1).member, 0u);
  EXPECT_EQ(m(target, 2).member, last);
  EXPECT_EQ(m(target, 2).member_word, 12u);
  EXPECT_EQ(refs(first), 2);
  EXPECT_EQ(refs(last), 2);
  release_resource(target);
  EXPECT_EQ(refs(first), 1);
  release_resource(h);
  EXPECT_EQ(live(), 0);
}

TEST_F(Groups, RecordNamingALiveGroupRereadsEachMemberInPlace) {
  const uint32_t h = load({1, 0, 3});
  ASSERT_NE(h, 0u);
  // A second group whose first member record names "g" again (with the same members), followed
  // by a member of its own: re-reading "g" must pass over each member's word to reach the next
  // member record, and leave the stream at the end of "g" for the outer group's next member.
  PackageWriter w;
  w.header(P_SIGNATURE);
  const size_t outer = w.begin_record(VXO_TYPE, "outer", 2);
  w.bytes(std::vector<uint8_t>(260, 0xEE).data(), 260);
  w.u32(2);
  const size_t inner = w.begin_record(VXO_TYPE, "g", 2);
  w.bytes(std::vector<uint8_t>(260, 0x77).data(), 260);
  w.u32(3);
  probe_record(w, "m0", 5);
  w.u32(0x51);
  w.absent();
  w.u32(0x52);
  probe_record(w, "m2", 6);
  w.u32(0x53);
  w.end_record(inner);
  w.u32(0x60);
  probe_record(w, "after", 77);
  w.u32(0x61);
  w.end_record(outer);
  w.trailer();
  put_package(P_FOLDER_VXO, "outer", "vxo", w);
  const uint32_t o = find_or_load_resource(VXO_TYPE, text("outer"));
  ASSERT_NE(o, 0u);

  // The live group keeps its header, members, values and words; each member was re-read once.
  EXPECT_EQ(g(h).member_count, 3);
  EXPECT_EQ(g(h).group_header[259], 3);
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(guest_ref<Probe>(resource_payload(m(h, i).member)).reloads, 1u);
    EXPECT_EQ(probe_value(m(h, i).member), i == 0 ? 1u : 3u);
    EXPECT_EQ(m(h, i).member_word, 10u + i);
  }
  EXPECT_EQ(m(h, 1).member, 0u);
  // The outer group holds "g" itself and its own member after it.
  EXPECT_EQ(g(o).member_count, 2);
  EXPECT_EQ(m(o, 0).member, h);
  EXPECT_EQ(m(o, 0).member_word, 0x60u);
  EXPECT_EQ(probe_value(m(o, 1).member), 77u);
  EXPECT_EQ(m(o, 1).member_word, 0x61u);
  EXPECT_EQ(refs(h), 2);
  release_resource(o);
  release_resource(h);
  EXPECT_EQ(live(VXO_TYPE), 0);
  EXPECT_EQ(live(), 0);
}

TEST_F(Groups, EmptyOrMissingGroupsGiveNoFirstMemberAndOldVersionsAreRefused) {
  load({});
  EXPECT_EQ(live(VXO_TYPE), 1);
  release_resource(find_resource_by_name(VXO_TYPE, text("g"), 0));
  EXPECT_EQ(vxo_load_first_member(text("g")), 0u);
  EXPECT_EQ(live(VXO_TYPE), 0);
  EXPECT_EQ(load({1}, 1), 0u);
  EXPECT_EQ(live(), 0);
  // A group of one member gives that member.
  release_resource(load({9}));
  const uint32_t only = vxo_load_first_member(text("g"));
  EXPECT_EQ(probe_value(only), 9u);
  release_resource(only);
  EXPECT_EQ(live(), 0);
  // A group with no file gives no first member either.
  EXPECT_EQ(vxo_load_first_member(text("nowhere")), 0u);
  EXPECT_EQ(live(), 0);
  // Members set on a handle that names no group go nowhere: the guest's low page keeps its bytes
  // and nothing is allocated.
  std::vector<uint8_t> low(4096);
  std::memcpy(low.data(), g2h(0), low.size());
  const uint32_t blocks = guest_heap_stats().live_blocks;
  vxo_set_members(0, 2, 0);
  vxo_set_members((VXO_TYPE << 16) | 77u, 2, 0);
  EXPECT_EQ(std::memcmp(low.data(), g2h(0), low.size()), 0);
  EXPECT_EQ(guest_heap_stats().live_blocks, blocks);
}

// A group whose file ends inside its 260-byte header is refused, with a line naming the header,
// and leaves no group behind.
TEST_F(Groups, AGroupCutShortInItsHeaderIsRefused) {
  LogCapture log;
  EXPECT_EQ(load({}, 2, 100), 0u);
  EXPECT_TRUE(log.contains("group header"));
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(live(VXO_TYPE), 0);
}

TEST_F(Groups, MusicHandsItsBlockToTheMusicModule) {
  dispatch_register(guest_addr::music_shared_callback, &guest_adapter<&music_version_stand_in, guest_conv_cdecl>,
                    "music_shared_callback (test)");
  dispatch_register(guest_addr::load_music_stream, &guest_adapter<&load_music_stand_in, guest_conv_cdecl>,
                    "load_music_stream (test)");
  register_mus_type();
  for (const uint32_t version : {4u, 5u}) {
    SCOPED_TRACE(version);
    music_calls().clear();
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(MUS_TYPE, "theme", 1);
    const size_t b = w.begin_block(P_BLOCK, version);
    w.u32(0);
    w.end_block(b);
    w.end_record(r);
    w.trailer();
    put_package(P_FOLDER_MUS, "theme", "mus", w);
    const uint32_t h = find_or_load_resource(MUS_TYPE, text("theme"));
    ASSERT_NE(h, 0u);  // a refused block still loads
    EXPECT_EQ(guest_read<uint32_t>(resource_payload(h)), version == 4 ? 4u : 0u);
    EXPECT_EQ(resource_memory_size(h, 1), 236u);
    EXPECT_EQ(sound_layer_state().current_music != 0, version == 4);
    release_resource(h);  // the destroy routine closes the music
    EXPECT_EQ(sound_layer_state().current_music, 0u);
    EXPECT_EQ(music_calls(), version == 4 ? std::vector<uint32_t>{h} : std::vector<uint32_t>{});
  }
}

}  // namespace
// A group whose member array finds no memory is refused, not loaded empty with the members'
// bytes left unread: whichever heap allocation is refused, the load either fails leaving nothing
// live, or gives the whole group.
TEST_F(Groups, AGroupWithoutMemoryForItsMembersIsRefused) {
  release_resource(load({3, 4}));  // the package file, and a name made outside the refusals
  const uint32_t name = text("g");
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t h = find_or_load_resource(VXO_TYPE, name);
    EXPECT_TRUE(low_guest_page_kept());
    if (h == 0) {
      EXPECT_NE(nth, 0u);
      EXPECT_EQ(live(VXO_TYPE), 0);
      return;
    }
    ASSERT_EQ(g(h).member_count, 2);
    EXPECT_EQ(m(h, 1).member_word, 11u);
    release_resource(h);
  });
  EXPECT_EQ(live(), 0);
}

// An instance whose own group found no memory is no group: nothing is copied through a null
// payload, and the source keeps its members.
TEST_F(Groups, AnInstanceWithoutMemoryWritesNothingAndLeavesTheSource) {
  const uint32_t h = load({1, 2});
  ASSERT_NE(h, 0u);
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t inst = instantiate_resource(h);
    EXPECT_TRUE(low_guest_page_kept());
    EXPECT_TRUE(nth != 0 || inst != 0);
    release_resource(inst);
    EXPECT_EQ(live(VXO_TYPE), 1);
  });
  EXPECT_EQ(probe_value(m(h, 1).member), 2u);
  release_resource(h);
  EXPECT_EQ(live(), 0);
}

}  // namespace res_test
