// Level resource type: its registration with the six boundary boxes, the level record's create,
// destroy, visit and size routines, the class list acquired and released, and the two level
// words with their accessors.
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/level/level.h"
#include "game/level/level_state.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/sky.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

// Registers the level resource type by handing the resource system a descriptor of guest routine
// addresses, through which a level's record is then created, visited, sized and destroyed.
// Registration also allocates the boundary box instances, and it has to come before any create,
// because create sets a default world box and that step places those instances. The level record
// lives in guest memory and is passed around as a guest address. Create makes its level the
// current one and destroy clears that again, while the world and mode words sit at fixed guest
// addresses outside the record.
GUEST_ROUTINE_ROWS(LEVEL_ROUTINES)
GUEST_UNCALLED_ENTRY_ROWS(LEVEL_UNCALLED_ENTRIES)

namespace {

LevelRecord& level_at(uint32_t record) { return guest_ref<LevelRecord>(record); }
uint32_t field(uint32_t record, size_t offset) { return record + static_cast<uint32_t>(offset); }

void set4(float (&v)[4], float x) {
  for (float& f : v) f = x;
}

// Calls f(group, class slot) for every non-zero class-list word, then for the seven fixed pairs.
template <class F>
void for_each_level_class(uint32_t record, F f) {
  // The high half of a word is the group and the low half the slot, so 0x00020005 calls f(2, 5).
  // Empty words are skipped rather than ending the walk, so gaps in the list are allowed.
  for (uint32_t i = 0; i < LEVEL_CLASS_LIST_WORDS; ++i)
    if (const uint32_t word = level_at(record).class_list[i]) f(word >> 16, word & 0xFFFF);
  for (const auto& pair : LEVEL_FIXED_CLASSES) f(pair[0], pair[1]);
}

}  // namespace

void register_level_type() {
  GuestStackFrame frame;
  const uint32_t d = frame.alloc<ResourceTypeDescriptor>();
  // Without guest stack space neither the type nor the boundary boxes come into being.
  if (!d) return;
  std::memset(g2h(d), 0, sizeof(ResourceTypeDescriptor));
  std::memcpy(g2h(d + offsetof(ResourceTypeDescriptor, folder)), g2h(LEVEL_FOLDER_TEXT_ADDR), LEVEL_FOLDER_TEXT_BYTES);
  ResourceTypeDescriptor& desc = guest_ref<ResourceTypeDescriptor>(d);
  desc.type_index = LEVEL_TYPE;
  std::memcpy(desc.tag, &LEVEL_TAG, 4);
  desc.record_version = LEVEL_RECORD_VERSION;
  desc.type_flags = LEVEL_TYPE_FLAGS;
  desc.create = guest_addr::level_create;
  desc.destroy = guest_addr::level_destroy;
  desc.visit = guest_addr::level_visit;
  desc.load = guest_addr::level_load;
  desc.instantiate = guest_addr::return_zero_callback;  // levels cannot be instantiated
  desc.timed_update = guest_addr::return_zero_callback;
  desc.memory_size = guest_addr::level_record_size;
  register_resource_type(d, LEVEL_TYPE_SLOTS);
  for (uint32_t i = 0; i < LEVEL_BOUNDARY_BOX_COUNT; ++i)
    guest_write<uint32_t>(LEVEL_BOUNDARY_BOXES_ADDR + 4 * i, alloc_resource_slot(BOUNDARY_BOX_TYPE));
}

// Returns the new record's guest address, or 0 when the allocation fails, in which case the
// current level stays as it was.
uint32_t level_create(uint32_t handle) {
  const uint32_t record = crt_calloc(1, sizeof(LevelRecord));
  if (!record) return 0;
  LevelRecord& l = level_at(record);
  l.aux_scalar = 10.0f;
  const float ten = 10.0f;
  // Copies the float's bits, 0x41200000, into an integer field; a plain assignment would store the
  // integer 10.
  std::memcpy(&l.aux_value_c, &ten, 4);
  l.root_object = 0;
  l.motion_factor_flag = 1;
  l.projection_a = 3.0f;
  l.projection_b = 5000.0f;
  set4(l.light_direction, 1.0f);
  // Takes the guest address of the field, so the field must be filled before the call.
  set_light_direction(field(record, offsetof(LevelRecord, light_direction)));
  set4(level_at(record).light_colour, 1.0f);
  set_light_color(field(record, offsetof(LevelRecord, light_colour)));
  std::memset(level_at(record).class_list, 0, sizeof l.class_list);
  {
    GuestStackFrame frame;
    const uint32_t corners = frame.alloc(24);
    if (corners) {
      for (uint32_t i = 0; i < 3; ++i) {
        guest_write<float>(corners + 4 * i, -LEVEL_DEFAULT_BOX_EXTENT);
        guest_write<float>(corners + 12 + 4 * i, LEVEL_DEFAULT_BOX_EXTENT);
      }
      // The two corners lie back to back, three floats each, so the maximum starts at byte 12.
      level_set_world_box(record, corners, corners + 12);
    }
  }
  LevelRecord& r = level_at(record);
  r.select_value_a = 0.0f;
  r.music_track = 0;
  r.select_value_b = 500.0f;
  r.element_value = 1000.0f;
  r.end_stream_index = -1;
  current_level() = handle;
  guest_write<uint32_t>(LEVEL_MODE_FLAG_ADDR, 0);
  return record;
}

// The record is freed last because the steps before it still read the root object, class list and
// embedded resource from it. A null record leaves even the current level untouched.
void level_destroy(uint32_t, uint32_t record) {
  if (!record) return;
  if (const uint32_t root = level_at(record).root_object) destroy_object(root);
  level_release_classes(record);
  release_resource(level_at(record).embedded_resource);
  current_level() = 0;
  crt_free(record);
}

// Adds the visit results of the root object and the embedded resource to the incoming flags, so
// bits already set are kept. A null record visits handle 0 for both.
uint32_t level_visit(uint32_t, uint32_t record, uint32_t flags, uint32_t argument) {
  const uint32_t root = record ? level_at(record).root_object : 0;
  const uint32_t embedded = record ? level_at(record).embedded_resource : 0;
  return flags | visit_object(root, argument) | visit_resource(embedded, argument);
}

uint32_t level_record_size(uint32_t, uint32_t, uint32_t) { return sizeof(LevelRecord); }

int32_t level_acquire_classes(uint32_t record) {
  if (record) for_each_level_class(record, [](uint32_t g, uint32_t c) { acquire_class(g, c); });
  return -1;
}

// Walks the same list as level_acquire_classes, so the class list must not change in between, or
// acquires and releases no longer pair up. The result is -1 even for a null record.
int32_t level_release_classes(uint32_t record) {
  if (record) for_each_level_class(record, [](uint32_t g, uint32_t c) { release_class(g, c); });
  return -1;
}

uint32_t level_set_has_world(uint32_t value) {
  guest_write<uint32_t>(LEVEL_WORLD_FLAG_ADDR, value);
  return value;
}
uint32_t level_has_world() { return guest_read<uint32_t>(LEVEL_WORLD_FLAG_ADDR); }
uint32_t level_set_mode_word(uint32_t value) {
  guest_write<uint32_t>(LEVEL_MODE_FLAG_ADDR, value);
  return value;
}
uint32_t level_mode_word() { return guest_read<uint32_t>(LEVEL_MODE_FLAG_ADDR); }
