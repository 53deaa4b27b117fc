// Resource system: resource groups and music resources.
#include "generated/resources/group_type.h"

#include <cstring>

#include "generated/resources/byte_stream.h"
#include "generated/resources/package_records.h"
#include "generated/resources/package_type.h"
#include "generated/resources/resource_constants.h"
#include "generated/resources/resource_types.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Keeps groups of resource handles with one extra word per member, and a small music type whose
// data is read by the package code. A group's member array is a separate allocation made by
// vxo_set_members; loading and instantiating both ask it for an empty array and then fill in the
// handles, while destruction gives back one reference per member. The type records name the
// routines by guest address, which the rows at the end connect to the functions.
ResourceGroup& grp(uint32_t group) { return guest_ref<ResourceGroup>(group); }
uint32_t entry(uint32_t group, int32_t i) { return grp(group).members + sizeof(GroupMember) * i; }
uint32_t member(uint32_t group, int32_t i) { return guest_read<uint32_t>(entry(group, i)); }

}  // namespace

uint32_t vxo_create(uint32_t) { return crt_calloc(1, sizeof(ResourceGroup)); }

void vxo_destroy(uint32_t, uint32_t group) {
  for (int32_t i = 0; grp(group).members && i < grp(group).member_count; ++i) release_resource(member(group, i));
  crt_free(grp(group).members);
  crt_free(group);
}

uint32_t vxo_visit(uint32_t, uint32_t group, uint32_t flags, uint32_t record) {
  for (int32_t i = 0; grp(group).members && i < grp(group).member_count; ++i)
    flags |= visit_resource(member(group, i), record);
  return flags;
}

// The header and member array are counted in any case; the members' own sizes are added only for a
// nonzero argument.
uint32_t vxo_memory_size(uint32_t, uint32_t group, uint32_t argument) {
  uint32_t size = sizeof(ResourceGroup) + sizeof(GroupMember) * static_cast<uint32_t>(grp(group).member_count);
  for (int32_t i = 0; argument && grp(group).members && i < grp(group).member_count; ++i)
    size += resource_memory_size(member(group, i), argument);
  return size;
}

// Installs a new array without freeing an earlier one, so the group should have none yet. With a
// source, the handles are copied and the group takes its own reference on them; with source 0 the
// entries stay zero for the caller to fill with handles it already owns.
void vxo_set_members(uint32_t handle, int32_t count, uint32_t source) {
  const uint32_t group = resource_record(handle);
  if (group == 0) return;
  // A negative count is no member; an array that cannot be allocated leaves no members.
  const uint32_t members = count > 0 ? crt_calloc(static_cast<uint32_t>(count), sizeof(GroupMember)) : 0;
  grp(group).members = members;
  grp(group).member_count = members ? count : 0;
  if (source == 0 || members == 0) return;
  std::memmove(g2h(members), g2h(source), sizeof(GroupMember) * static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) add_ref_resource(member(group, i));
}

uint32_t vxo_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t group) {
  if (version < 2) return 0;
  uint32_t count = 0;
  if (!package_count_fits(stream, 264, 1, "group header")) return 0;
  stream_read_exact(stream, group, 260);
  if (!package_read_u32(stream, count)) return 0;
  // Every member is at least its present word and its member word.
  if (!package_count_fits(stream, count, 8, "group members") || count > 0x7FFFFFFFu) return 0;
  vxo_set_members(handle, static_cast<int32_t>(count), 0);
  // This detects a failed allocation: a count of 12 would have been stored as 0. A count of 0
  // matches and loads as an empty group.
  if (grp(group).member_count != static_cast<int32_t>(count)) return 0;
  for (int32_t i = 0; i < grp(group).member_count; ++i) {
    const uint32_t h = load_resource(stream);
    // The handle is stored before its word is read, so if that read fails the group already holds
    // the handle and vxo_destroy can release it.
    guest_write<uint32_t>(entry(group, i), h);
    uint32_t word = 0;
    if (!package_read_u32(stream, word)) return 0;
    guest_write<uint32_t>(entry(group, i) + 4, word);
  }
  return 1;
}

// Steps through the stream in the layout vxo_load reads: 260 header bytes and the 4-byte count,
// then a record and a word per member. The loop is bounded by the count in memory, and the group's
// own header and words stay as they were.
uint32_t vxo_reload(uint32_t, uint32_t stream, uint32_t, uint32_t group) {
  stream_skip(stream, 264);
  for (int32_t i = 0; i < grp(group).member_count && !package_damaged(stream); ++i) {
    reread_record(stream, member(group, i));
    stream_skip(stream, 4);
  }
  return 1;
}

uint32_t vxo_instantiate(uint32_t fresh, uint32_t source) {
  const uint32_t group = resource_record(fresh);
  if (group == 0) return 0;
  std::memmove(g2h(group), g2h(source), 260);
  // Source 0 keeps the originals from gaining references, since the new group is to own fresh
  // instances instead.
  vxo_set_members(fresh, grp(source).member_count, 0);
  for (int32_t i = 0; i < grp(group).member_count; ++i) {
    const uint32_t src = member(source, i);
    // An empty member stays empty: its entry, word included, keeps the zeros of the new array.
    if (src == 0) continue;
    const uint32_t inst = instantiate_resource(src);
    // The pools may have moved: the group's payload is re-read.
    const uint32_t now = resource_payload(fresh);
    guest_write<uint32_t>(entry(now, i), inst);
    guest_write<uint32_t>(entry(now, i) + 4, guest_read<uint32_t>(entry(source, i) + 4));
    if (inst) set_resource_name(inst, resource_name(src));
  }
  return resource_payload(fresh);
}

uint32_t vxo_load_first_member(uint32_t name) {
  const uint32_t h = find_or_load_resource(VXO_TYPE, name);
  if (h == 0) return 0;
  const uint32_t group = resource_payload(h);
  if (grp(group).member_count <= 0 || grp(group).members == 0) {
    release_resource(h);
    return 0;
  }
  const uint32_t m = member(group, 0);
  // The member's reference is taken before the group is let go, because that release may destroy
  // the group and drop its hold on the member. The caller ends up owning one reference.
  add_ref_resource(m);
  release_resource(h);
  return m;
}

void register_vxo_type() {
  register_type_from({VXO_TYPE, VXO_FOLDER_TEXT_ADDR, "vxo", 2, 0, TYPE_UNIQUE_NAMES, 0x00133AF0, 0x00133B00, 0x00133B50,
                      0x00133E80, 0x00133BF0, 0, 0x00133D90, 0, 0x00133BA0, 256});
}

// ---------------------------------------------------------------- music

uint32_t mus_create(uint32_t) { return crt_calloc(1, 236); }

void mus_destroy(uint32_t handle, uint32_t payload) {
  // Closing comes before the free because it is still given the payload.
  guest_call<uint32_t>(MUSIC_CLOSE_ADDR, guest_conv_cdecl, handle, payload);
  crt_free(payload);
}

uint32_t mus_load(uint32_t handle, uint32_t stream, uint32_t, uint32_t) {
  read_resource_data(stream, handle);
  return package_damaged(stream) ? 0 : 1;
}

// Must stay equal to the size mus_create allocates.
uint32_t mus_memory_size(uint32_t, uint32_t, uint32_t) { return 236; }

void register_mus_type() {
  register_type_from({MUS_TYPE, MUS_FOLDER_TEXT_ADDR, "mus", 1,
                      guest_call<uint32_t>(MUSIC_SHARED_CALLBACK_ADDR, guest_conv_cdecl), TYPE_UNIQUE_NAMES, 0x0013EC90,
                      0x0013ECA0, RETURN_THIRD_ARG_CALLBACK_ADDR, 0x0013ECD0, 0, LOAD_MUSIC_STREAM_ADDR,
                      RETURN_ZERO_CALLBACK_ADDR, RETURN_ZERO_CALLBACK_ADDR, 0x0013ECC0, 2});
}

// For the routines named in the two type records, the address here must equal the one in the
// record.
GUEST_ROUTINE(0x00133F00, register_vxo_type, cdecl);
GUEST_ROUTINE(0x00133AF0, vxo_create, cdecl);
GUEST_ROUTINE(0x00133B00, vxo_destroy, cdecl);
GUEST_ROUTINE(0x00133B50, vxo_visit, cdecl);
GUEST_ROUTINE(0x00133BA0, vxo_memory_size, cdecl);
GUEST_ROUTINE(0x00133BF0, vxo_reload, cdecl);
GUEST_ROUTINE(0x00133C50, vxo_set_members, cdecl);
GUEST_ROUTINE(0x00133CF0, vxo_load_first_member, cdecl);
GUEST_ROUTINE(0x00133D90, vxo_instantiate, cdecl);
GUEST_ROUTINE(0x00133E80, vxo_load, cdecl);
GUEST_ROUTINE(0x0013ECF0, register_mus_type, cdecl);
GUEST_ROUTINE(0x0013EC90, mus_create, cdecl);
GUEST_ROUTINE(0x0013ECA0, mus_destroy, cdecl);
GUEST_ROUTINE(0x0013ECD0, mus_load, cdecl);
GUEST_ROUTINE(0x0013ECC0, mus_memory_size, cdecl);
