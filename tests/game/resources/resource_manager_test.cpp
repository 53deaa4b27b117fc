// Resource types, slots, handles, the handle cache, names, instances and visits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resources_state.h"
#include "game/resources/scratch_string.h"
#include "runtime/dispatch.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"

namespace res_test {
namespace {

using ResourceSlots = ResourceTest;

ResourceTypeEntry& entry() { return guest_ref<ResourceTypeEntry>(resource_type_entry(PROBE_TYPE)); }
uint32_t cached_handle() { return guest_read<uint32_t>(RESOURCE_CACHE_HANDLE_ADDR); }

TEST_F(ResourceSlots, PoolsGrowKeepingHandlesAndPayloadsAndEmptyTheCache) {
  register_probe(0, 0);
  const uint32_t first = alloc_resource_slot(PROBE_TYPE);
  EXPECT_EQ(entry().capacity, 4);
  std::vector<uint32_t> handles{first};
  while (handles.size() < 16) handles.push_back(alloc_resource_slot(PROBE_TYPE));
  EXPECT_EQ(entry().capacity, 16);
  std::vector<uint32_t> payloads;
  for (uint32_t h : handles) payloads.push_back(resource_record(h));
  EXPECT_EQ(cached_handle(), handles.back());
  const uint32_t seventeenth = alloc_resource_slot(PROBE_TYPE);
  EXPECT_EQ(seventeenth, (PROBE_TYPE << 16) | 16);
  EXPECT_EQ(entry().capacity, 32);
  EXPECT_EQ(cached_handle(), 0u);
  for (size_t i = 0; i < handles.size(); ++i) {
    EXPECT_EQ(handles[i], (PROBE_TYPE << 16) | i);
    EXPECT_EQ(resource_record(handles[i]), payloads[i]);
  }
  EXPECT_EQ(entry().live_count, 17);
  EXPECT_EQ(entry().peak_count, 17);
}

// A pool starts with the slots its registration asks for; one whose first slots could not be
// allocated starts empty and grows from nothing on its first resource.
TEST_F(ResourceSlots, RegistrationAllocatesTheInitialSlotsOrStartsEmpty) {
  register_probe(0, 6);
  // Each type's entry has its place in the type table.
  EXPECT_EQ(resource_type_entry(PROBE_TYPE), RESOURCE_TYPE_TABLE_ADDR + sizeof(ResourceTypeEntry) * PROBE_TYPE);
  EXPECT_EQ(entry().capacity, 6);
  EXPECT_NE(entry().slots, 0u);
  EXPECT_EQ(alloc_resource_slot(PROBE_TYPE), PROBE_TYPE << 16);
  EXPECT_EQ(entry().capacity, 6);
  {
    FailingGuestAllocation fail(2, FailingGuestAllocation::Kind::Heap);  // the descriptor's copy is the first
    register_probe(0, 6, false, PROBE_TYPE + 1);
    EXPECT_EQ(fail.failed(), 1u);
  }
  const ResourceTypeEntry& e = guest_ref<ResourceTypeEntry>(resource_type_entry(PROBE_TYPE + 1));
  EXPECT_EQ(e.capacity, 0);
  EXPECT_EQ(e.slots, 0u);
  const uint32_t first = alloc_resource_slot(PROBE_TYPE + 1);
  EXPECT_EQ(first, (PROBE_TYPE + 1) << 16);
  EXPECT_EQ(e.capacity, 4);
  EXPECT_EQ(refs(first), 1);
  // A full pool that cannot grow gives no instance.
  for (int i = 1; i < 4; ++i) alloc_resource_slot(PROBE_TYPE + 1);
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    EXPECT_EQ(instantiate_resource(first), 0u);
    EXPECT_EQ(fail.failed(), 1u);
  }
  EXPECT_EQ(e.capacity, 4);
  EXPECT_EQ(e.live_count, 4);
}

TEST_F(ResourceSlots, ReleasedSlotIsTakenAgainFreshAndTheCacheForgetsIt) {
  register_probe();
  const uint32_t a = alloc_resource_slot(PROBE_TYPE);
  const uint32_t b = alloc_resource_slot(PROBE_TYPE);
  alloc_resource_slot(PROBE_TYPE);
  set_resource_name(a, text("Alpha"));
  EXPECT_EQ(add_ref_resource(a), a);
  release_resource(a);
  EXPECT_EQ(refs(a), 1);
  EXPECT_NE(resource_record(a), 0u);
  EXPECT_EQ(cached_handle(), a);
  release_resource(a);
  EXPECT_EQ(probe_log().destroyed, std::vector<uint32_t>{a});
  EXPECT_EQ(cached_handle(), 0u);
  EXPECT_EQ(resource_record(a), 0u);  // through the tables: payload 0
  EXPECT_EQ(entry().free_hint, 0);
  // Naming does not test that the handle is live: a name given to the released handle lands in
  // the free slot, where no search finds it, and the slot's next life starts without it.
  EXPECT_EQ(set_resource_name(a, text("Ghost")), 1u);
  EXPECT_EQ(find_resource_by_name(PROBE_TYPE, text("ghost"), 0), 0u);
  EXPECT_EQ(entry().live_count, 2);
  EXPECT_EQ(alloc_resource_slot(PROBE_TYPE), a);
  const ResourceSlot& s = guest_ref<ResourceSlot>(resource_slot(a));
  EXPECT_EQ(s.slot_flags, 7u);
  EXPECT_EQ(s.ref_count, 1);
  EXPECT_EQ(s.name[0], 0);
  EXPECT_EQ(find_resource_by_name(PROBE_TYPE, text("ghost"), 0), 0u);
  (void)b;
}

TEST_F(ResourceSlots, CallerErrorsAreRefusedWithoutTouchingMemory) {
  register_probe();
  const uint32_t a = alloc_resource_slot(PROBE_TYPE);
  LogCapture log;
  release_resource(a);
  release_resource(a);  // one release too many: the count stays 0, nothing is destroyed twice
  EXPECT_EQ(refs(a), 0);
  EXPECT_EQ(probe_log().destroyed.size(), 1u);
  EXPECT_EQ(entry().live_count, 0);
  // Handles naming an unregistered type or a slot beyond the pool.
  for (uint32_t bad : {0x00070001u, (PROBE_TYPE << 16) | 500u}) {
    release_resource(bad);
    EXPECT_EQ(add_ref_resource(bad), bad);
    EXPECT_EQ(resource_record(bad), 0u);
    EXPECT_EQ(visit_resource(bad, 0), 0u);
  }
  EXPECT_EQ(alloc_resource_slot(7), 0u);
  // A type past the table has no count of its own: each of its lines says once.
  for (uint32_t type : {RESOURCE_TYPE_COUNT, RESOURCE_TYPE_COUNT + 6}) {
    for (int i = 0; i < 2; ++i) EXPECT_EQ(alloc_resource_slot(type), 0u);
    EXPECT_EQ(log.count("type " + std::to_string(type) + " is not registered (1 times)"), 2u);
  }
  // Registrations outside the table.
  ResourceTypeDescriptor d{};
  d.type_index = 64;
  const uint32_t g = crt_calloc(1, sizeof d);
  guest_write(g, d);
  register_resource_type(g, 4);
  EXPECT_GE(log.count("[RES]"), 3u);
  EXPECT_TRUE(low_guest_page_kept());
  // Object handles (bit 31 set) pass release silently and name no payload or count.
  release_resource(0x80800001u);
  EXPECT_EQ(resource_payload(0x80800001u), 0u);
  EXPECT_EQ(refs(0x80800001u), 0);
}

// A handle past the pool names no slot: its release says so under its own name and touches no
// slot, the low guest page included.
TEST_F(ResourceSlots, ReleaseOfAHandlePastThePoolNamesTheRelease) {
  register_probe();
  const uint32_t a = alloc_resource_slot(PROBE_TYPE);
  LogCapture log;
  release_resource((PROBE_TYPE << 16) | 500u);
  EXPECT_EQ(log.count("release_resource: handle 0x002801F4 names no live slot"), 1u);
  EXPECT_EQ(log.count("release of a free slot"), 0u);
  EXPECT_EQ(refs(a), 1);
  EXPECT_TRUE(low_guest_page_kept());
  release_resource(a);
}

// Callers that repeat a lookup every frame (a run without some type or without its text table)
// get one line per cause and then lines at powers of two that carry the count; each cause counts
// on its own, and a new guest window starts them afresh.
TEST_F(ResourceSlots, RepeatedComplaintsAreBoundedPerCause) {
  const uint32_t name = crt_calloc(1, 8);
  std::memcpy(g2h(name), "menu", 5);
  LogCapture log;
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(find_or_load_resource(7, name), 0u);
    EXPECT_EQ(alloc_resource_slot(9), 0u);
    EXPECT_EQ(table_resource_entry(0, 3), 0u);
  }
  EXPECT_EQ(find_or_load_resource(8, name), 0u);  // another type is another cause
  // Events 1, 2, 4, ..., 64 of each cause.
  EXPECT_EQ(log.count("find_or_load_resource: type 7 is not registered"), 7u);
  EXPECT_EQ(log.count("find_or_load_resource: type 7 is not registered (64 times)"), 1u);
  EXPECT_EQ(log.count("alloc_resource_slot: type 9 is not registered"), 7u);
  EXPECT_EQ(log.count("table_resource_entry: handle 0x00000000 is no indexed table"), 7u);
  EXPECT_EQ(log.count("find_or_load_resource: type 8 is not registered (1 times)"), 1u);
  EXPECT_EQ(find_or_load_resource(0, name), 0u);
  EXPECT_EQ(find_or_load_resource(0, name), 0u);
  EXPECT_EQ(find_or_load_resource(0, name), 0u);  // the third: no line
  EXPECT_EQ(log.count("find_or_load_resource: type 0 is not registered"), 2u);
  resources_logs_reset();  // what the window's release runs
  EXPECT_EQ(find_or_load_resource(7, name), 0u);
  EXPECT_EQ(log.count("find_or_load_resource: type 7 is not registered (1 times)"), 2u);
  EXPECT_EQ(find_or_load_resource(0, name), 0u);  // the first type's count starts afresh too
  EXPECT_EQ(log.count("find_or_load_resource: type 0 is not registered (1 times)"), 2u);
}

TEST_F(ResourceSlots, NamesAreFoundWithoutRegardToCaseAndUniqueNamesAreKept) {
  register_probe();
  const uint32_t a = alloc_resource_slot(PROBE_TYPE);
  const uint32_t b = alloc_resource_slot(PROBE_TYPE);
  EXPECT_EQ(set_resource_name(a, text("Rock01")), 1u);
  EXPECT_EQ(name_of(a), "rock01");
  EXPECT_EQ(find_resource_by_name(PROBE_TYPE, text("ROCK01"), 0), a);
  EXPECT_EQ(set_resource_name(b, text("rOCK01")), 0u);  // unique names: refused
  EXPECT_EQ(name_of(b), "");
  const std::string n63(63, 'x'), n80(80, 'y');
  EXPECT_EQ(set_resource_name(b, text(n63)), 1u);
  EXPECT_EQ(name_of(b), n63);
  const uint32_t c = alloc_resource_slot(PROBE_TYPE);
  EXPECT_EQ(set_resource_name(c, text(n80)), 1u);
  EXPECT_EQ(name_of(c), n80.substr(0, 63));  // cut, terminated inside the slot
  release_resource(a);
  EXPECT_EQ(find_resource_by_name(PROBE_TYPE, text("rock01"), 0), 0u);  // a dead slot never matches
  // A handle without a slot is refused with its line and names nothing, the low guest words too.
  std::vector<uint8_t> low(g2h(0), g2h(0) + 128);
  LogCapture log;
  EXPECT_EQ(set_resource_name(0, text("stray")), 0u);
  EXPECT_EQ(set_resource_name((PROBE_TYPE << 16) | 200, text("stray")), 0u);  // past the pool
  EXPECT_EQ(log.count("set_resource_name"), 2u);
  EXPECT_EQ(std::vector<uint8_t>(g2h(0), g2h(0) + 128), low);
  EXPECT_EQ(find_resource_by_name(PROBE_TYPE, text("stray"), 0), 0u);
  EXPECT_EQ(find_resource_by_name(7, 0, 0), 0u);  // a type never registered has no resource, by any name
}

TEST_F(ResourceSlots, VisitsCollectResourcesOfUniqueNameTypes) {
  register_probe();
  const uint32_t h = alloc_resource_slot(PROBE_TYPE);
  const uint32_t rec = crt_calloc(1, 64);
  struct Case {
    uint32_t collect_all, slot_flags, result, collected;
  } cases[] = {
      // The probe's visit returns the slot flags: bit 0 of the result follows SLOT_MARKED.
      {0, 0, 0, 0},            // visit result 0: nothing collected
      {0, SLOT_MARKED, 0, 1},  // only marked, visit result 1: collected, yet 0
      {0, SLOT_NAMED, 1, 1},
      {1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    guest_ref<ResourceSlot>(resource_slot(h)).slot_flags = c.slot_flags;
    guest_write<uint32_t>(rec, c.collect_all);
    guest_write<uint32_t>(rec + 4, 0);
    EXPECT_EQ(visit_resource(h, rec), c.result);
    EXPECT_EQ(guest_read<uint32_t>(rec + 4), c.collected);
  }
  EXPECT_EQ(guest_read<uint32_t>(rec + 8), h);
}

// A type without unique names collects nothing: a visit answers 1 when the type's visit result
// has any of its three low bits (the probe's is the slot's flags) or everything is asked for.
TEST_F(ResourceSlots, VisitsOfOtherTypesAnswerByTheLowBitsAndCollectNothing) {
  register_probe(0);
  const uint32_t h = alloc_resource_slot(PROBE_TYPE);
  const uint32_t rec = crt_calloc(1, 64);
  struct Case {
    uint32_t collect_all, slot_flags, result;
  } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 1}, {0, 4, 1}, {0, 8, 0}, {0, 8 | 1, 1}, {1, 0, 1}, {1, 8, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.slot_flags << ", all " << c.collect_all);
    guest_ref<ResourceSlot>(resource_slot(h)).slot_flags = c.slot_flags;
    guest_write<uint32_t>(rec, c.collect_all);
    guest_write<uint32_t>(rec + 4, 0);
    EXPECT_EQ(visit_resource(h, rec), c.result);
    EXPECT_EQ(guest_read<uint32_t>(rec + 4), 0u);
  }
  guest_ref<ResourceSlot>(resource_slot(h)).slot_flags = 0;
  crt_free(rec);
  release_resource(h);
}

std::vector<uint32_t>& walked() {
  static std::vector<uint32_t> handles;
  return handles;
}

uint32_t count_calls(uint32_t handle, uint32_t, uint32_t context) {
  guest_write<uint32_t>(context, guest_read<uint32_t>(context) + 1);
  walked().push_back(handle);
  return 1;
}

TEST_F(ResourceSlots, WalkInstantiateAndSize) {
  register_probe(0, 4);
  std::vector<uint32_t> hs;
  for (int i = 0; i < 4; ++i) hs.push_back(alloc_resource_slot(PROBE_TYPE));
  release_resource(hs[1]);
  const uint32_t cb = dispatch_register_synthetic(&guest_adapter<&count_calls, guest_conv_cdecl>, "count_calls");
  const uint32_t counter = crt_calloc(1, 4);
  EXPECT_EQ(for_each_resource(PROBE_TYPE, cb, 0, counter), 1u);
  EXPECT_EQ(guest_read<uint32_t>(counter), 0u);
  walked().clear();
  EXPECT_EQ(for_each_resource(PROBE_TYPE, cb, -1, counter), 1u);
  EXPECT_EQ(guest_read<uint32_t>(counter), 3u);
  EXPECT_EQ(walked(), (std::vector<uint32_t>{hs[0], hs[2], hs[3]}));  // the released slot is passed over
  EXPECT_EQ(for_each_resource(31, cb, -1, counter), 1u);              // a type not registered: nothing to walk
  EXPECT_EQ(guest_read<uint32_t>(counter), 3u);
  // Instantiating from a full pool grows it first and copies the source's payload.
  release_resource(alloc_resource_slot(PROBE_TYPE));  // leaves the pool at 4 with one free slot
  alloc_resource_slot(PROBE_TYPE);
  EXPECT_EQ(entry().capacity, 4);
  guest_ref<Probe>(resource_payload(hs[3])).value = 42;
  const uint32_t inst = instantiate_resource(hs[3]);
  EXPECT_EQ(entry().capacity, 8);
  EXPECT_EQ(probe_value(inst), 42u);
  EXPECT_EQ(refs(hs[3]), 1);
  EXPECT_EQ(resource_memory_size(inst, 0), sizeof(Probe));
  EXPECT_EQ(resource_memory_size(0, 0), 0u);
  // A handle past the type's slots names no resource: it counts as nothing.
  const uint32_t beyond = (PROBE_TYPE << 16) | static_cast<uint32_t>(entry().capacity);
  ASSERT_EQ(resource_slot(beyond), 0u);
  EXPECT_EQ(resource_memory_size(beyond, 0), 0u);
  {
    // Nor is one made from it: no slot is taken and the caller gets 0.
    const int32_t live_before = entry().live_count;
    LogCapture log;
    EXPECT_EQ(instantiate_resource(beyond), 0u);
    EXPECT_EQ(entry().live_count, live_before);
    EXPECT_EQ(log.count("instantiate_resource"), 1u);
    // No handle at all makes nothing either, and says nothing.
    EXPECT_EQ(instantiate_resource(0), 0u);
    EXPECT_EQ(entry().live_count, live_before);
    EXPECT_EQ(log.count("[RES]"), 1u);
  }
  // A type without a size routine counts its resources as nothing.
  entry().desc.memory_size = 0;
  EXPECT_EQ(resource_memory_size(inst, 0), 0u);
}

// Every live resource of a type gains a reference and gives one back; free slots stay free, and a
// resource whose last reference goes is destroyed.
TEST_F(ResourceSlots, ReferencesTakenAndGivenBackForAWholeType) {
  register_probe();
  std::vector<uint32_t> hs;
  for (int i = 0; i < 5; ++i) hs.push_back(alloc_resource_slot(PROBE_TYPE));
  release_resource(hs[2]);
  add_ref_resource(hs[4]);
  add_ref_all_of_type(PROBE_TYPE);
  EXPECT_EQ(refs(hs[0]), 2);
  EXPECT_EQ(refs(hs[1]), 2);
  EXPECT_EQ(refs(hs[2]), 0);
  EXPECT_EQ(refs(hs[3]), 2);
  EXPECT_EQ(refs(hs[4]), 3);
  release_ref_all_of_type(PROBE_TYPE);
  release_ref_all_of_type(PROBE_TYPE);
  for (int i : {0, 1, 2, 3}) EXPECT_EQ(refs(hs[i]), 0) << i;
  EXPECT_EQ(refs(hs[4]), 1);
  EXPECT_EQ(entry().live_count, 1);
  EXPECT_EQ(probe_log().destroyed.size(), 4u);
  release_resource(hs[4]);
  add_ref_all_of_type(7);  // an unregistered type: nothing to do
  release_ref_all_of_type(7);
}

// The base folder is kept in its 260 bytes: a longer base is cut to 259 characters and its NUL,
// and the byte after the field is never written.
TEST_F(ResourceSlots, TheBaseFolderIsCutToItsField) {
  for (const size_t length : {258u, 259u, 260u, 300u}) {
    SCOPED_TRACE(length);
    std::string base;
    for (size_t i = 0; i < length; ++i) base += static_cast<char>('a' + i % 26);
    guest_write<uint8_t>(RESOURCE_BASE_FOLDER_ADDR + 260, 0x5A);
    init_resource_manager(text(base));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(RESOURCE_BASE_FOLDER_ADDR))),
              base.substr(0, std::min<size_t>(length, 259)));
    EXPECT_EQ(guest_read<uint8_t>(RESOURCE_BASE_FOLDER_ADDR + 260), 0x5A);
  }
}

TEST_F(ResourceSlots, ScratchStringsAlternateAndLowerCase) {
  const uint32_t fmt = text("<%s>");
  const uint32_t a = format_scratch_string(fmt, {text("one")});
  const uint32_t b = format_scratch_string(fmt, {a});
  EXPECT_NE(a, b);
  // The two buffers lie one after the other in the image's scratch area.
  EXPECT_EQ(std::min(a, b), SCRATCH_BUFFERS_ADDR);
  EXPECT_EQ(std::max(a, b), SCRATCH_BUFFERS_ADDR + SCRATCH_BUFFER_BYTES);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(b)), "<<one>>");
  EXPECT_EQ(format_scratch_string(0, {}), a);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(a)), "");
  clear_scratch_string();
  format_scratch_string_append(text("x%d"), {5});
  EXPECT_EQ(format_scratch_string_append(text("y"), {}), a);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(a)), "x5y");
  // A text filling the buffer but its last byte keeps every character through an empty append.
  std::memset(g2h(a), 'q', SCRATCH_BUFFER_BYTES - 1);
  guest_write<uint8_t>(a + SCRATCH_BUFFER_BYTES - 1, 0);
  format_scratch_string_append(text(""), {});
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(g2h(a))), SCRATCH_BUFFER_BYTES - 1);
  // A copy from no text is empty, whatever guest address 0 holds.
  const uint8_t low = guest_read<uint8_t>(0);
  guest_write<uint8_t>(0, 'Z');
  std::memcpy(g2h(a), "abc", 4);
  guest_text_copy(a, 0, 8);
  EXPECT_EQ(guest_read<uint8_t>(a), 0);
  EXPECT_EQ(guest_read<uint8_t>(a + 1), 'b');
  guest_write<uint8_t>(0, low);
  // A copy keeps its terminating zero within the capacity: room for one byte holds just that; no
  // room at all writes nothing.
  std::memcpy(g2h(a), "abc", 4);
  guest_text_copy(a, text("xyz"), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(a)), "");
  EXPECT_EQ(guest_read<uint8_t>(a + 1), 'b');
  std::memcpy(g2h(a), "abc", 4);
  guest_text_copy(a, text("xyz"), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(a)), "abc");
  guest_text_copy(a, text("xyz"), 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(a)), "xy");
  const uint32_t t = text("AbC09\xC4");
  name_to_lower(t);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(t)), "abc09\xC4");
}

// The guest entries take the format at esp + 4 and its values after it, return the buffer in eax
// and pop only the return address (the caller drops the arguments).
TEST_F(ResourceSlots, ScratchStringGuestEntriesReadTheirArgumentsOffTheStack) {
  const uint32_t saved_esp = guest_regs().esp;
  const uint32_t stack = crt_calloc(1, 32);
  const auto call = [&](void (*entry)(), uint32_t format, std::initializer_list<uint32_t> values) {
    guest_regs().esp = stack;
    guest_write<uint32_t>(stack, 0xDEADBEEFu);  // return address
    guest_write<uint32_t>(stack + 4, format);
    uint32_t at = stack + 8;
    for (uint32_t v : values) guest_write<uint32_t>(at, v), at += 4;
    entry();
    EXPECT_EQ(guest_regs().esp, stack + 4);
    return guest_regs().eax;
  };
  const uint32_t a = call(format_scratch_string_entry, text("%d-%s-%d"), {17, text("mid"), 4});
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(a)), "17-mid-4");
  EXPECT_EQ(call(format_scratch_string_append_entry, text("+%d"), {9}), a);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(a)), "17-mid-4+9");
  guest_regs().esp = saved_esp;
  crt_free(stack);
}

// Values that cannot be laid out on the guest stack format nothing: the next buffer empty, an
// append leaving its text, and guest address 0 neither written nor read for them.
TEST_F(ResourceSlots, ScratchStringsWithoutRoomForTheirValuesFormatNothing) {
  const uint32_t fmt = text("<%s>"), one = text("one");
  const uint32_t a = format_scratch_string(fmt, {one});
  const uint32_t low[2] = {guest_read<uint32_t>(0), guest_read<uint32_t>(4)};
  plant<uint32_t>(0, one);  // what a list at 0 would be read from
  LogCapture log;
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::StackFrame);
    const uint32_t b = format_scratch_string(text("[%s %d]"), {0x1234, 7});
    EXPECT_NE(b, a);
    EXPECT_STREQ(reinterpret_cast<const char*>(g2h(b)), "");
    EXPECT_EQ(fail.failed(), 1u);
  }
  EXPECT_EQ(guest_read<uint32_t>(0), one);
  EXPECT_EQ(guest_read<uint32_t>(4), low[1]);
  format_scratch_string(fmt, {one});  // back to a's buffer: "<one>"
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(format_scratch_string_append(text("%s"), {one}), a);
  }
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(a)), "<one>");
  EXPECT_EQ(log.count("scratch string: no guest stack room for its 2 values"), 1u);
  EXPECT_EQ(log.count("scratch string: no guest stack room for its 1 values"), 1u);
  plant<uint32_t>(0, low[0]);
}

}  // namespace
}  // namespace res_test
