// The spt resource type
//
// The gameplay data resource (type 34): a package record whose body is the level's unit data in
// four blocks, the unit actions, the action groups, the definition templates and the unit
// templates. Loading it runs the four readers, which fill the gameplay tables; its payload is one
// word that nothing uses. The gameplay services load it once at start and release it at the end.
#include <cstring>

#include "generated/entity_base/unit_template.h"
#include "generated/game_shell/game_shell_routines.h"
#include "generated/gameplay_services/unit_definitions.h"
#include "generated/level_script/level_script.h"
#include "generated/level_script/level_script_constants.h"
#include "generated/level_script/level_script_routines.h"
#include "generated/render_front_end/sky.h"
#include "generated/resources/resource_routines.h"
#include "generated/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

void register_spt_type() {
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<ResourceTypeDescriptor>();
  if (!d) return;
  std::memset(g2h(d), 0, sizeof(ResourceTypeDescriptor));
  ResourceTypeDescriptor& desc = guest_ref<ResourceTypeDescriptor>(d);
  static_assert(sizeof SPT_FOLDER_TEXT <= SPT_FOLDER_TEXT_BYTES && SPT_FOLDER_TEXT_BYTES <= sizeof desc.folder);
  std::memcpy(desc.folder, SPT_FOLDER_TEXT, sizeof SPT_FOLDER_TEXT);
  desc.type_index = SPT_TYPE;
  std::memcpy(desc.tag, &SPT_TAG, 4);
  desc.type_flags = SPT_TYPE_FLAGS;
  desc.create = word_payload_create_routine_word();
  desc.destroy = word_payload_destroy_routine_word();
  desc.visit = guest_addr::return_third_arg_callback;  // nothing to visit: the slot flags
  desc.load = spt_load_record_routine_word();
  desc.instantiate = guest_addr::return_zero_callback;
  desc.timed_update = guest_addr::return_zero_callback;
  desc.memory_size = guest_addr::music_shared_callback;
  register_resource_type(d, SPT_TYPE_SLOTS);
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
