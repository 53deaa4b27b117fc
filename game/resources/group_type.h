// Resource system: the resource group type (type 8, "vxo"): a 260-byte header and a list of
// member resources, each with a word of its own; the group holds one reference per member.
#pragma once
#include <cstdint>

struct GroupMember {
  uint32_t member;
  uint32_t member_word;
};
struct ResourceGroup {
  uint8_t group_header[260];
  int32_t member_count;
  uint32_t members;  // member_count GroupMember records
};
static_assert(sizeof(ResourceGroup) == 268 && sizeof(GroupMember) == 8);

constexpr uint32_t VXO_TYPE = 8;

void register_vxo_type();
uint32_t vxo_create(uint32_t handle);
void vxo_destroy(uint32_t handle, uint32_t group);
uint32_t vxo_visit(uint32_t handle, uint32_t group, uint32_t flags, uint32_t record);
uint32_t vxo_memory_size(uint32_t handle, uint32_t group, uint32_t argument);
uint32_t vxo_reload(uint32_t handle, uint32_t stream, uint32_t version, uint32_t group);
void vxo_set_members(uint32_t handle, int32_t count, uint32_t source);
uint32_t vxo_load_first_member(uint32_t name);
uint32_t vxo_instantiate(uint32_t fresh, uint32_t source);
uint32_t vxo_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t group);

// ---------------------------------------------------------------- music (type 27, "mus")
// The payload is the music module's 236-byte playback record; loading hands the data block to
// the module's load_music_stream, destroying calls its music_close.
constexpr uint32_t MUS_TYPE = 27;
void register_mus_type();
uint32_t mus_create(uint32_t handle);
void mus_destroy(uint32_t handle, uint32_t payload);
uint32_t mus_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t mus_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
