/*
 * Gives the resource tests a started resource manager and a fake resource type whose routines are
 * host functions called through synthetic dispatch addresses. SetUp clears the shared probe log
 * and starts the manager; a test then registers the probe type, stores package files built with
 * PackageWriter and loads them. The manager's calls land in the probe routines, which keep their
 * data in a guest Probe payload and note handles in the log for the test to compare. Registration
 * must come before any probe slot is allocated.
 */
#include "game/game_shell/game_shell_constants.h"
#include "tests/game/resources/resource_fixture.h"

#include <cstring>
#include <utility>

#include <gtest/gtest.h>

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/sound_name_table.h"
#include "runtime/dispatch.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/failing_allocation.h"

namespace res_test {

void expect_type_descriptor(const TypeDescriptorCase& c) {
  // The assertion leaves this function before an unregistered type's entry, address 0, is
  // dereferenced.
  ASSERT_NE(resource_type_entry(c.type), 0u);
  const ResourceTypeEntry& e = guest_ref<ResourceTypeEntry>(resource_type_entry(c.type));
  EXPECT_EQ(e.desc.type_index, c.type);
  // A four-character tag may fill the field without a NUL, so the length is bounded at 4.
  EXPECT_EQ(std::string(e.desc.tag, strnlen(e.desc.tag, 4)), c.tag);
  EXPECT_EQ(e.desc.record_version, c.record_version);
  EXPECT_EQ(e.desc.data_version, c.data_version);
  EXPECT_EQ(e.desc.type_flags, c.flags);
  EXPECT_EQ(e.capacity, c.slots);
  // Checked both ways: with absent "RD", reload and read_data must be 0 and timed_update must not
  // be, so a routine missing from either side fails.
  for (const auto& [letter, routine] :
       {std::pair{'R', e.desc.reload}, std::pair{'D', e.desc.read_data}, std::pair{'T', e.desc.timed_update}})
    EXPECT_EQ(routine == 0, c.absent.find(letter) != std::string::npos) << letter;
  for (const uint32_t routine :
       {e.desc.create, e.desc.destroy, e.desc.visit, e.desc.load, e.desc.instantiate, e.desc.memory_size})
    EXPECT_NE(routine, 0u);
}

namespace {

// The handle is logged even when the allocation fails and 0 is returned as the payload.
uint32_t probe_create(uint32_t handle) {
  probe_log().created.push_back(handle);
  return crt_calloc(1, sizeof(Probe));
}
void probe_destroy(uint32_t handle, uint32_t payload) {
  probe_log().destroyed.push_back(handle);
  crt_free(payload);
}
uint32_t probe_visit(uint32_t, uint32_t, uint32_t flags, uint32_t) { return flags; }
// A stream too short for the word fails with the payload untouched. PROBE_FAIL_VALUE fails only
// after it has been stored.
uint32_t probe_load(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  uint32_t v = 0;
  if (!package_read_u32(stream, v)) return 0;
  guest_ref<Probe>(payload).value = v;
  return v != PROBE_FAIL_VALUE;
}
// Steps over the value word unread, so the live probe keeps its old value and the stream stands
// where the enclosing record continues.
void probe_reload(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  guest_ref<Probe>(payload).reloads += 1;
  stream_skip(stream, 4);
}
// The two arguments differ in kind: fresh is a handle, while source is already a payload address.
void probe_instantiate(uint32_t fresh, uint32_t source) {
  probe_log().instantiated.push_back(fresh);
  // A fresh probe whose create found no memory has no payload to copy into (as the game's types).
  if (resource_payload(fresh) == 0) return;
  guest_ref<Probe>(resource_payload(fresh)).value = guest_ref<Probe>(source).value;
}
uint32_t probe_timed(uint32_t handle, uint32_t, uint32_t) {
  probe_log().timed.push_back(handle);
  // Registering here, in the middle of an update pass, lets a test grow the timed list while it is
  // being processed.
  auto reg = probe_log().registers_on_update.find(handle);
  if (reg != probe_log().registers_on_update.end()) register_timed_resource(reg->second, 0);
  auto it = probe_log().timed_result.find(handle);
  return it == probe_log().timed_result.end() ? 1 : it->second;
}
uint32_t probe_size(uint32_t, uint32_t, uint32_t) { return sizeof(Probe); }

// Each Fn instantiates its own adapter, so the routines get separate guest entry points.
template <auto Fn>
uint32_t synthetic(const char* name) {
  return dispatch_register_synthetic(&guest_adapter<Fn, guest_conv_cdecl>, name);
}

}  // namespace

ProbeLog& probe_log() {
  static ProbeLog log;
  return log;
}

// The guest window must exist before anything is written to it, and the log is emptied so that
// handles from an earlier test cannot match.
void ResourceTest::SetUp() {
  GuestTest::SetUp();
  install_resource_stand_ins();
  probe_log() = ProbeLog{};
  guest_write<uint32_t>(GAME_CLOCK_MS_ADDR, 0);
  init_resource_manager(text(P_BASE));
}

void ResourceTest::TearDown() {
  remove_resource_stand_ins();
  GuestTest::TearDown();
}

void ResourceTest::register_probe(uint32_t type_flags, int32_t slots, bool timed, uint32_t type) {
  ResourceTypeDescriptor d{};
  d.type_index = type;
  std::strcpy(d.folder, PROBE_FOLDER);
  std::strcpy(d.tag, PROBE_TAG);
  d.record_version = 3;
  d.data_version = 1;
  d.type_flags = type_flags;
  d.create = synthetic<&probe_create>("probe_create");
  d.destroy = synthetic<&probe_destroy>("probe_destroy");
  d.visit = synthetic<&probe_visit>("probe_visit");
  d.load = synthetic<&probe_load>("probe_load");
  d.reload = synthetic<&probe_reload>("probe_reload");
  d.instantiate = synthetic<&probe_instantiate>("probe_instantiate");
  d.timed_update = timed ? synthetic<&probe_timed>("probe_timed") : 0;
  d.memory_size = synthetic<&probe_size>("probe_size");
  // This temporary is the first heap allocation of a registration, so a test that refuses the
  // second one hits the pool's initial slots.
  const uint32_t g = crt_calloc(1, sizeof d);
  guest_write(g, d);
  register_resource_type(g, slots);
  crt_free(g);
}

void ResourceTest::put_two_name_sfb(const std::string& name) {
  PackageWriter w;
  w.header(P_SIGNATURE);
  const size_t r = w.begin_record(SFB_TYPE, name, 1);
  w.words({2, 8, 8, 0, 4});
  // The length is explicit because the text holds NULs; the names start at bytes 0 and 4, matching
  // the last two words above.
  w.bytes("abc\0def\0", 8);
  const size_t b = w.begin_block(P_BLOCK, 1);
  w.end_block(b);
  w.end_record(r);
  w.trailer();
  put_package(P_FOLDER_SFB, name, "sfb", w);
}

uint32_t ResourceTest::text(const std::string& s) {
  const uint32_t g = crt_calloc(static_cast<uint32_t>(s.size()) + 1, 1);
  std::memcpy(g2h(g), s.c_str(), s.size() + 1);
  return g;
}

void ResourceTest::put_package(const std::string& folder, const std::string& name, const std::string& tag,
                               const PackageWriter& w) {
  put_file(package_path(folder, name, tag), w.data());
}

// The count is written as given and not checked against what members writes, so the caller must
// keep them equal.
void ResourceTest::put_pak(const std::string& name, uint32_t count,
                           const std::function<void(PackageWriter&)>& members) {
  PackageWriter w;
  w.header(P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, name, 1);
  w.u32(count);
  members(w);
  w.end_record(root);
  w.trailer();
  put_package(P_FOLDER_PAK, name, "pak", w);
}

void ResourceTest::probe_record(PackageWriter& w, const std::string& name, uint32_t value, uint32_t version) {
  const size_t r = w.begin_record(PROBE_TYPE, name, version);
  w.u32(value);
  w.end_record(r);
}

PackageWriter ResourceTest::probe_package(const std::string& name, uint32_t value) {
  PackageWriter w;
  w.header(P_SIGNATURE);
  probe_record(w, name, value);
  w.trailer();
  return w;
}

// The pool needs a free slot beforehand; in a full one the refused allocation would be the pool's
// growth and no handle would come back.
uint32_t ResourceTest::slot_without_payload(uint32_t type) {
  uint32_t h = 0;
  {
    FailingGuestAllocation fail(1, FailingGuestAllocation::Kind::Heap);
    h = alloc_resource_slot(type);
    EXPECT_EQ(fail.failed(), 1u);
  }
  EXPECT_NE(h, 0u);
  EXPECT_EQ(resource_payload(h), 0u);
  return h;
}

// An unregistered type gives -1, which keeps it apart from a registered type with 0 live
// resources.
int32_t ResourceTest::live(uint32_t type) const {
  const uint32_t e = resource_type_entry(type);
  return e ? guest_ref<ResourceTypeEntry>(e).live_count : -1;
}

// The handle must have a payload, as none is checked for here.
uint32_t ResourceTest::probe_value(uint32_t handle) const { return guest_ref<Probe>(resource_payload(handle)).value; }

std::string ResourceTest::name_of(uint32_t handle) const {
  return reinterpret_cast<const char*>(g2h(resource_name(handle)));
}

}  // namespace res_test
