// Resource system: resource groups and music resources.
#include "game/resources/group_type.h"

#include <cstring>

#include "game/game_shell/sound_layer.h"
#include "game/resources/package_type.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Callbacks for two resource types. A group's payload is a fixed header and an array of member
// handles, each with a word; destroying, visiting, sizing and reloading walk that array and pass
// the work on to the members. vxo_set_members makes the array; loading and instantiating call it
// without a source and then fill the slots themselves. A filled slot owns one reference, which
// vxo_destroy gives back. The music callbacks keep a flat record and leave the stream work to the
// music module.
ResourceGroup& grp(uint32_t group) { return guest_ref<ResourceGroup>(group); }
uint32_t entry(uint32_t group, int32_t i) { return grp(group).members + sizeof(GroupMember) * i; }
uint32_t member(uint32_t group, int32_t i) { return guest_read<uint32_t>(entry(group, i)); }

}  // namespace

// The zeroed payload has no array and a count of 0, so the other callbacks can run on it before
// anything is loaded.
uint32_t vxo_create(uint32_t) { return crt_calloc(1, sizeof(ResourceGroup)); }

// The members are released while the array still exists, since their handles are read from it; the
// payload that points to the array goes last.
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

// With argument 0 only the group's own blocks count: three members give 268 + 3 * 8 = 292 bytes.
// Otherwise the members' sizes are added.
uint32_t vxo_memory_size(uint32_t, uint32_t group, uint32_t argument) {
  uint32_t size = sizeof(ResourceGroup) + sizeof(GroupMember) * static_cast<uint32_t>(grp(group).member_count);
  for (int32_t i = 0; argument && grp(group).members && i < grp(group).member_count; ++i)
    size += resource_memory_size(member(group, i), argument);
  return size;
}

// With a source, the records are copied and one reference is taken per member. With source 0 the
// slots stay zero, and the caller must store handles whose references it already owns.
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
  // 264 bytes are the 260-byte header and the count word that follows it.
  if (!package_count_fits(stream, 264, 1, "group header")) return 0;
  stream_read_exact(stream, group, 260);
  if (!package_read_u32(stream, count)) return 0;
  // Every member is at least its present word and its member word.
  if (!package_count_fits(stream, count, 8, "group members") || count > 0x7FFFFFFFu) return 0;
  vxo_set_members(handle, static_cast<int32_t>(count), 0);
  // vxo_set_members reports a failed allocation only by leaving the count at 0, so the counts are
  // compared. An empty group passes.
  if (grp(group).member_count != static_cast<int32_t>(count)) return 0;
  for (int32_t i = 0; i < grp(group).member_count; ++i) {
    const uint32_t h = load_resource(stream);
    // The handle is stored before its word is read: if that read fails, the reference is already
    // in the array, where vxo_destroy finds it.
    guest_write<uint32_t>(entry(group, i), h);
    uint32_t word = 0;
    if (!package_read_u32(stream, word)) return 0;
    guest_write<uint32_t>(entry(group, i) + 4, word);
  }
  return 1;
}

uint32_t vxo_reload(uint32_t, uint32_t stream, uint32_t, uint32_t group) {
  // The header and count in the stream are passed over, so the loaded group's count drives the
  // loop. Member words are skipped too and keep their loaded values.
  stream_skip(stream, 264);
  for (int32_t i = 0; i < grp(group).member_count && !package_damaged(stream); ++i) {
    reread_record(stream, member(group, i));
    stream_skip(stream, 4);
  }
  return 1;
}

// Makes a deep copy: each member is instantiated in turn, not shared. An empty source slot leaves
// a zero slot in the copy, its word included.
uint32_t vxo_instantiate(uint32_t fresh, uint32_t source) {
  const uint32_t group = resource_record(fresh);
  if (group == 0) return 0;
  std::memmove(g2h(group), g2h(source), 260);
  vxo_set_members(fresh, grp(source).member_count, 0);
  for (int32_t i = 0; i < grp(group).member_count; ++i) {
    const uint32_t src = member(source, i);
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
  // The member gets its own reference before the group is let go, because releasing the group may
  // destroy it and drop the member with it. The caller must release the returned handle.
  add_ref_resource(m);
  release_resource(h);
  return m;
}

void register_vxo_type() {
  register_type_from({VXO_TYPE, VXO_FOLDER_TEXT_ADDR, "vxo", 2, 0, TYPE_UNIQUE_NAMES, guest_addr::vxo_create,
                      guest_addr::vxo_destroy, guest_addr::vxo_visit, guest_addr::vxo_load, guest_addr::vxo_reload, 0,
                      guest_addr::vxo_instantiate, 0, guest_addr::vxo_memory_size, 256});
}

// ---------------------------------------------------------------- music

uint32_t mus_create(uint32_t) { return crt_calloc(1, 236); }

// The module closes its playback first, as it still needs the record that is freed next.
void mus_destroy(uint32_t handle, uint32_t payload) {
  music_close(handle, payload);
  crt_free(payload);
}

uint32_t mus_load(uint32_t handle, uint32_t stream, uint32_t, uint32_t) {
  read_resource_data(stream, handle);
  return package_damaged(stream) ? 0 : 1;
}

uint32_t mus_memory_size(uint32_t, uint32_t, uint32_t) { return 236; }

void register_mus_type() {
  register_type_from({MUS_TYPE, MUS_FOLDER_TEXT_ADDR, "mus", 1, music_shared_callback(), TYPE_UNIQUE_NAMES,
                      guest_addr::mus_create, guest_addr::mus_destroy, guest_addr::return_third_arg_callback,
                      guest_addr::mus_load, 0, guest_addr::load_music_stream, guest_addr::return_zero_callback,
                      guest_addr::return_zero_callback, guest_addr::mus_memory_size, 2});
}
