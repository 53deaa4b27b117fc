// The spt and cmp resource types
//
// The gameplay data resource (spt, type 34): a package record whose body is the level's unit
// data in four blocks, the unit actions, the action groups, the definition templates and the unit
// templates. Loading it runs the four readers, which fill the gameplay tables; its payload is one
// word that nothing uses. The gameplay services load it once at start and release it at the end.
//
// The object resource (cmp, type 33): a package record whose body is one object entry. Loading
// it creates the object (with everything nested in it), keeps its handle in the payload word and
// sends the new object and its child tree the placed message; a link pass through the resource
// reaches the object. Releasing the resource frees the payload only: the object lives on.
#include <algorithm>
#include <cstring>

#include "game/entity_base/unit_template.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_routines.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/render_front_end/sky.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Both types' descriptor: every field not named here is 0.
void register_word_payload_type(uint32_t type, uint32_t tag, const char* folder, uint32_t folder_bytes,
                                uint32_t visit, uint32_t load, uint32_t slots) {
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<ResourceTypeDescriptor>();
  if (!d) return;
  std::memset(g2h(d), 0, sizeof(ResourceTypeDescriptor));
  ResourceTypeDescriptor& desc = guest_ref<ResourceTypeDescriptor>(d);
  std::memcpy(desc.folder, folder, std::min<size_t>(std::strlen(folder) + 1, folder_bytes));
  desc.type_index = type;
  std::memcpy(desc.tag, &tag, 4);
  desc.type_flags = SPT_TYPE_FLAGS;
  desc.create = word_payload_create_routine_word();
  desc.destroy = word_payload_destroy_routine_word();
  desc.visit = visit;
  desc.load = load;
  desc.instantiate = guest_addr::return_zero_callback;
  desc.timed_update = guest_addr::return_zero_callback;
  desc.memory_size = guest_addr::music_shared_callback;
  register_resource_type(d, slots);
}

}  // namespace

void register_spt_type() {
  static_assert(sizeof SPT_FOLDER_TEXT <= SPT_FOLDER_TEXT_BYTES &&
                SPT_FOLDER_TEXT_BYTES <= sizeof ResourceTypeDescriptor::folder);
  // Nothing to visit: the link routine gives back the slot flags.
  register_word_payload_type(SPT_TYPE, SPT_TAG, SPT_FOLDER_TEXT, SPT_FOLDER_TEXT_BYTES,
                             guest_addr::return_third_arg_callback, spt_load_record_routine_word(), SPT_TYPE_SLOTS);
}

void register_cmp_type() {
  static_assert(sizeof CMP_FOLDER_TEXT <= CMP_FOLDER_TEXT_BYTES &&
                CMP_FOLDER_TEXT_BYTES <= sizeof ResourceTypeDescriptor::folder);
  static_assert(CMP_TYPE_FLAGS == SPT_TYPE_FLAGS);
  register_word_payload_type(CMP_TYPE, CMP_TAG, CMP_FOLDER_TEXT, CMP_FOLDER_TEXT_BYTES, cmp_link_routine_word(),
                             cmp_load_record_routine_word(), CMP_TYPE_SLOTS);
}

uint32_t word_payload_create(uint32_t) { return crt_calloc(1, 4); }

void word_payload_destroy(uint32_t, uint32_t payload) {
  if (payload) crt_free(payload);
}

uint32_t spt_load_record(uint32_t, uint32_t stream, uint32_t, uint32_t) {
  load_tagged_records(stream);
  load_group_records(stream);
  read_group_records(stream);
  read_unit_records(stream);
  return 1;
}

void spt_release_definitions() { release_actor_definitions(); }

uint32_t cmp_load_record(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  const uint32_t object = load_object_record(stream);
  if (payload) guest_write<uint32_t>(payload, object);
  // A world object passes the message down its child tree; an object of another group has no
  // child links to follow.
  if (handle_group(object) == WORLD_GROUP)
    group11_refresh_transform(object);
  else if (object)
    send_message(MSG_WORLD_TRANSFORM, 0, object, 0, 0);
  return 1;
}

uint32_t cmp_link(uint32_t, uint32_t payload, uint32_t slot_flags, uint32_t argument) {
  return (payload ? visit_object(guest_read<uint32_t>(payload), argument) : 0) | slot_flags;
}
