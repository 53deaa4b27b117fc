// Resource system: the package resource type.
#include "game/resources/package_type.h"

#include <cstring>

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/resources/scratch_string.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

namespace {

Package& pak(uint32_t payload) { return guest_ref<Package>(payload); }
// No bounds check: i must lie in 0..member_count-1, and the result may be 0 for a member that did
// not load.
uint32_t member(uint32_t payload, int32_t i) { return guest_read<uint32_t>(pak(payload).members + 4 * i); }

// Progress after every eighth member, through the level-loading screen's routine when installed.
void progress_step(int32_t& countdown, int32_t i, int32_t count) {
  // The count starts at 8, so with 20 members the routine is called at i = 7 and i = 15 and not
  // for the last four; i is passed zero-based.
  countdown -= 1;
  const uint32_t routine = guest_read<uint32_t>(PAK_PROGRESS_CALLBACK_ADDR);
  if (countdown == 0 && routine != 0) {
    guest_call<uint32_t>(routine, guest_conv_cdecl, i, count);
    countdown = 8;
  }
}

}  // namespace

GUEST_ROUTINE_ROWS(TYPE_DESCRIPTOR_ROUTINES)

uint32_t return_zero_callback() { return 0; }
uint32_t return_one_callback() { return 1; }

void register_type_from(const TypeRegistration& r) {
  // The descriptor is built in this frame's guest stack memory, which lasts only until the
  // function returns.
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<ResourceTypeDescriptor>();
  ResourceTypeDescriptor& desc = guest_ref<ResourceTypeDescriptor>(d);
  desc.type_index = r.type_index;
  if (r.folder_text) guest_text_copy(d + offsetof(ResourceTypeDescriptor, folder), r.folder_text, 32);
  std::strncpy(desc.tag, r.tag, 3);
  desc.record_version = r.record_version;
  desc.data_version = r.data_version;
  desc.type_flags = r.type_flags;
  desc.create = r.create;
  desc.destroy = r.destroy;
  desc.visit = r.visit;
  desc.load = r.load;
  desc.reload = r.reload;
  desc.read_data = r.read_data;
  desc.instantiate = r.instantiate;
  desc.timed_update = r.timed_update;
  desc.memory_size = r.memory_size;
  register_resource_type(d, r.initial_slots);
}

// Zeroed memory makes a new payload an empty list, so pak_destroy can run on it when a load fails
// before any member is read.
uint32_t pak_create(uint32_t) { return crt_calloc(1, sizeof(Package)); }

void pak_destroy(uint32_t, uint32_t payload) {
  // The references go back first, while the array is still readable; the payload goes last because
  // the array's address is read from it.
  release_handles(pak(payload).members, pak(payload).member_count);
  crt_free(pak(payload).members);
  crt_free(payload);
}

uint32_t pak_visit(uint32_t, uint32_t payload, uint32_t flags, uint32_t record) {
  return visit_handles(pak(payload).members, pak(payload).member_count, flags, record);
}

uint32_t pak_load(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  uint32_t count = 0;
  if (!package_read_u32(stream, count)) return 0;
  // A count with its top bit set turns negative and loads as an empty package: 0xFFFFFFFF becomes
  // -1, no array is allocated and the result is 1.
  const int32_t n = static_cast<int32_t>(count);
  // Every member record takes at least its present word.
  if (n > 0 && !package_count_fits(stream, count, 4, "package members")) return 0;
  const uint32_t members = n > 0 ? crt_calloc(count, 4) : 0;
  if (n > 0 && members == 0) return 0;
  // Array and count are set before the first member is read, so after a failure at member i
  // pak_destroy sees the handles so far and zeros for the rest.
  pak(payload).members = members;
  pak(payload).member_count = n > 0 ? n : 0;
  pak(payload).member_capacity = pak(payload).member_count;
  int32_t countdown = 8;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t h = load_resource(stream);
    // A 0 handle is stored too and the loop goes on unless the stream is damaged, which keeps each
    // member at its record's position for pak_reload.
    guest_write<uint32_t>(pak(payload).members + 4 * i, h);
    if (package_damaged(stream)) return 0;
    progress_step(countdown, i, n);
  }
  return 1;
}

uint32_t pak_reload(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  // Skips the stored count: the loop runs over the members already held and pairs them with
  // records by position.
  stream_skip(stream, 4);
  int32_t countdown = 8;
  for (int32_t i = 0; i < pak(payload).member_count; ++i) {
    reread_record(stream, member(payload, i));
    // load_resource ignores this result and detects the damage itself through type_data_intact.
    if (package_damaged(stream)) return 1;
    progress_step(countdown, i, pak(payload).member_count);
  }
  return 1;
}

uint32_t pak_memory_size(uint32_t, uint32_t payload, uint32_t argument) {
  // Five members give 12 + 4 * 5 = 32 bytes; the members' own sizes are added only for a nonzero
  // argument.
  const uint32_t size = 12 + 4 * static_cast<uint32_t>(pak(payload).member_count);
  return argument ? size + handles_memory_size(pak(payload).members, pak(payload).member_count, argument) : size;
}

void set_pak_progress_callback(uint32_t routine) { guest_write<uint32_t>(PAK_PROGRESS_CALLBACK_ADDR, routine); }

void register_pak_type() {
  // With no read_data routine, read_resource_data skips a data block for this type; load_resource
  // fails new records with a version above 1.
  register_type_from({PAK_TYPE, PAK_FOLDER_TEXT_ADDR, "pak", 1, 0, TYPE_UNIQUE_NAMES, guest_addr::pak_create,
                      guest_addr::pak_destroy, guest_addr::pak_visit, guest_addr::pak_load, guest_addr::pak_reload, 0,
                      guest_addr::return_zero_callback, 0, guest_addr::pak_memory_size, 16});
}
