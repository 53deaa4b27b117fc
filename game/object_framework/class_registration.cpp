// Class registration and acquisition: the thirteen group registries and the acquire/release
// protocol of classes and groups.
#include "game/object_framework/class_registration.h"

#include <cstring>

#include "game/object_framework/group_storage.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/object_group_ids.h"
#include "runtime/guest_abi.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

// Spot checks at compile time on both sides of places where the size changes. A row inserted or
// lost in the table would shift the sizes to the wrong class slots, and these fail first. Slot 85
// must stay 0, which marks it as empty.
static_assert(GROUP4_BODY_SIZES[5] == 128 && GROUP4_BODY_SIZES[7] == 3436 && GROUP4_BODY_SIZES[22] == 3436 &&
              GROUP4_BODY_SIZES[23] == 96 && GROUP4_BODY_SIZES[26] == 96 && GROUP4_BODY_SIZES[27] == 112 &&
              GROUP4_BODY_SIZES[51] == 112 && GROUP4_BODY_SIZES[52] == 92 && GROUP4_BODY_SIZES[65] == 92 &&
              GROUP4_BODY_SIZES[66] == 96 && GROUP4_BODY_SIZES[83] == 96 && GROUP4_BODY_SIZES[84] == 112 &&
              GROUP4_BODY_SIZES[85] == 0 && GROUP4_BODY_SIZES[87] == 112);
static_assert(GROUP13_SHAPES[9].body_size == 0 && GROUP13_SHAPES[36].body_size == 300 &&
              GROUP13_SHAPES[29].data_version == 1);

namespace {

// The static records: 14 registries (index = group) with their name texts, then 14 x 127
// descriptors.
constexpr uint32_t NAME_BYTES = 16;
// Groups count from 1, so each area has one extra entry at index 0 and can be indexed by the group
// number directly. The three areas lie in one block in this order: registries, names, descriptors.
constexpr uint32_t REGISTRY_AREA = (OBJECT_GROUPS_USED + 1) * sizeof(ClassRegistry);
constexpr uint32_t NAME_AREA = (OBJECT_GROUPS_USED + 1) * NAME_BYTES;
constexpr uint32_t DESCRIPTOR_AREA = (OBJECT_GROUPS_USED + 1) * 127 * sizeof(ClassDescriptor);

// The class slots of groups 4, 10 and 13, one after another.
GroupClasses& registered_classes(uint32_t group) { return class_registrations().groups[group]; }
// Counts registrations per group, including repeated ones, which the stored GroupClasses alone
// cannot show.
uint32_t& registration_lines(uint32_t group) { return class_registrations().lines[group]; }
TableClass& registered_table_class(uint32_t row) { return class_registrations().table_rows[row]; }

// Lays the three table-driven groups end to end in one index: effects 0..87, behaviours 88..104,
// screens 105..141. Screen slot 2 is row 107. Registered rows and test rows share this index, and
// the limits must agree with those in table_class_shape.
int32_t table_row(uint32_t group, uint32_t slot) {
  if (group == EFFECT_GROUP && slot < 88) return static_cast<int32_t>(slot);
  if (group == BEHAVIOUR_GROUP && slot < 17) return static_cast<int32_t>(88 + slot);
  if (group == SCREEN_GROUP && slot < 37) return static_cast<int32_t>(88 + 17 + slot);
  return -1;
}

// Allocates the block on first use and returns the same address afterwards. The memory must come
// zeroed: empty slots and the ends of the names rely on it. After a failed allocation the address
// stays 0, so the next call tries again.
uint32_t storage() {
  if (!object_framework_state().registry_storage) {
    object_framework_state().registry_storage = crt_calloc(REGISTRY_AREA + NAME_AREA + DESCRIPTOR_AREA, 1);
    if (!object_framework_state().registry_storage) {
      log_line("[OBJ] no memory for the class registries");
      return 0;
    }
    // At most 15 characters of a name are copied; the sixteenth byte keeps its zero from the
    // allocation and ends the text.
    for (uint32_t g = 1; g <= OBJECT_GROUPS_USED; ++g)
      std::strncpy(
          reinterpret_cast<char*>(g2h(object_framework_state().registry_storage + REGISTRY_AREA + g * NAME_BYTES)),
          GROUP_NAMES[g], NAME_BYTES - 1);
  }
  return object_framework_state().registry_storage;
}

// Fills both addresses and returns true only if neither is 0. Callers must not use them after
// false. The complaint is rate limited because the same bad pair may be asked for over and over.
bool check_class(const char* who, uint32_t group, uint32_t cls, uint32_t& registry, uint32_t& descriptor) {
  registry = group < OBJECT_GROUP_COUNT ? group_table_entry(group) : 0;
  descriptor = class_descriptor_of(group, cls);
  if (registry && descriptor) return true;
  if (rate_first_then_pow2(object_framework_state().logs.missing_class, 8))
    log_line("[OBJ] %s: group %u has no class %u", who, group, cls);
  return false;
}

// A zero word means the class or group has no such routine, and the call is skipped.
void call_routine(uint32_t word) {
  if (word) guest_call<uint32_t>(word, guest_conv_cdecl);
}

bool table_driven(uint32_t group) { return group == EFFECT_GROUP || group == BEHAVIOUR_GROUP || group == SCREEN_GROUP; }

// The class register step of a table-driven group: one descriptor per row that has its routines.
void register_table_classes(uint32_t group, uint32_t registry) {
  const int32_t slots = guest_ref<ClassRegistry>(registry).slot_count;
  uint32_t missing = 0;
  for (uint32_t slot = 0; slot < static_cast<uint32_t>(slots); ++slot) {
    const TableClassShape shape = table_class_shape(group, slot);
    if (!shape.body_size) continue;  // the group's empty slot
    const ClassRoutineWords words = table_class_routines(group, slot);
    // A class without a handler gets no descriptor, so its registry slot keeps the 0 from
    // register_group's clearing and is only counted for the log line.
    if (!words.handler) {
      ++missing;
      continue;
    }
    ClassTraits traits;
    traits.body_size = shape.body_size;
    traits.data_version = shape.data_version;
    traits.handler = words.handler;
    // With empty_load set, the row's own load and unload words are ignored and both become the
    // empty routine.
    traits.class_load = shape.empty_load ? guest_addr::empty_routine : words.class_load;
    traits.class_unload = shape.empty_load ? guest_addr::empty_routine : words.class_unload;
    register_class(registry, slot, class_descriptor_storage(group, slot), traits);
  }
  if (missing)
    log_line("[OBJ] group %u (%s): %u of its classes are not built yet; their slots stay empty", group,
             GROUP_NAMES[group], missing);
}

// The pattern every registry routine follows.
void register_group(uint32_t group) {
  const uint32_t registry = group_registry_storage(group);
  if (!registry) return;
  // The storage is reused when a group is registered again, so old class slots and the acquire
  // count are wiped before anything is filled in.
  std::memset(g2h(registry), 0, sizeof(ClassRegistry));
  const GroupClasses* classes = group_classes(group);
  ClassRegistry& r = guest_ref<ClassRegistry>(registry);
  r.name = storage() + REGISTRY_AREA + group * NAME_BYTES;
  // This does not load the group. The host function returns the guest word of the load routine,
  // which acquire_class calls later through call_routine.
  r.group_load = classes && classes->group_load ? classes->group_load() : 0;
  r.group_unload = classes && classes->group_unload ? classes->group_unload() : 0;
  r.accepted_version = GROUP_REGISTRY_SHAPES[group].accepted_version;
  r.slot_count = GROUP_REGISTRY_SHAPES[group].slot_count;
  // A group's own register_classes takes precedence over the class tables. With neither, the
  // registry is still installed, with its slots empty.
  if (classes && classes->register_classes) classes->register_classes(registry);
  else if (table_driven(group)) register_table_classes(group, registry);
  else log_line("[OBJ] group %u (%s): its classes are not built yet; registry left empty", group, GROUP_NAMES[group]);
  // Installation comes last, so the group table receives a registry whose fields and class slots
  // are already filled.
  install_class_registry(group, registry);
}

}  // namespace

GroupClassesRegistration::GroupClassesRegistration(const GroupClasses& classes) {
  if (classes.group < 1 || classes.group > OBJECT_GROUPS_USED) {
    log_line("[OBJ] GROUP_CLASSES: no group %u; its classes are not registered", classes.group);
    return;
  }
  // A nonzero group field marks the entry as taken. The later registration replaces the earlier
  // one as a whole, while the line count goes on to 2 and so keeps the duplicate visible.
  if (registered_classes(classes.group).group)
    log_line("[OBJ] GROUP_CLASSES: group %u is registered twice; the later line is kept", classes.group);
  registered_classes(classes.group) = classes;
  ++registration_lines(classes.group);
}

uint32_t group_classes_lines(uint32_t group) {
  return group >= 1 && group <= OBJECT_GROUPS_USED ? registration_lines(group) : 0;
}

const GroupClasses* group_classes(uint32_t group) {
  if (group < 1 || group > OBJECT_GROUPS_USED) return nullptr;
  const GroupClasses& classes = registered_classes(group);
  // An entry nobody registered still has group 0 and is reported as nullptr. Otherwise the pointer
  // leads into the shared registrations, so a later registration of the same group changes what it
  // shows.
  return classes.group ? &classes : nullptr;
}

TableClassRegistration::TableClassRegistration(const TableClass& row) {
  const int32_t index = table_row(row.group, row.slot);
  // The handler is required because its presence is what marks a row as registered, both here and
  // in table_class_routines.
  if (index < 0 || !row.handler) {
    log_line("[OBJ] TABLE_CLASS: group %u slot %u is no class slot of a table-driven group, or has no handler; "
             "not registered", row.group, row.slot);
    return;
  }
  if (registered_table_class(index).handler)
    log_line("[OBJ] TABLE_CLASS: group %u slot %u is registered twice; the later line is kept", row.group, row.slot);
  registered_table_class(index) = row;
}

ClassRoutineWords table_class_routines(uint32_t group, uint32_t slot) {
  const int32_t index = table_row(group, slot);
  if (index < 0) return {};
  const TableClass& row = registered_table_class(index);
  // Test rows count only where no real row is registered; a registered row always wins over them.
  if (!row.handler) return object_framework_state().table_class_test_rows[index];
  // The row holds host functions that return guest words, so they are called here to obtain the
  // addresses. Missing load or unload functions give 0, which call_routine skips.
  return {row.handler(), row.class_load ? row.class_load() : 0, row.class_unload ? row.class_unload() : 0};
}

ClassRoutineWords& table_class_routines_for_tests(uint32_t group, uint32_t slot) {
  const int32_t index = table_row(group, slot);
  if (index >= 0) return object_framework_state().table_class_test_rows[index];
  // A slot outside the tables gets a scratch row, cleared on each such request, so the caller can
  // write through the reference without touching a real row.
  object_framework_state().unused_row = ClassRoutineWords{};
  return object_framework_state().unused_row;
}

void table_class_routines_reset_for_tests() {
  // Only the test rows are emptied; rows registered through TableClassRegistration stay in force.
  for (auto& r : object_framework_state().table_class_test_rows) r = ClassRoutineWords{};
}

TableClassShape table_class_shape(uint32_t group, uint32_t slot) {
  if (group == EFFECT_GROUP && slot < 88) return {GROUP4_BODY_SIZES[slot], 0, false};
  if (group == BEHAVIOUR_GROUP && slot < 17) return {GROUP10_BODY_SIZES[slot], 0, false};
  if (group == SCREEN_GROUP && slot < 37)
    return {GROUP13_SHAPES[slot].body_size, GROUP13_SHAPES[slot].data_version, GROUP13_SHAPES[slot].empty_load != 0};
  // An unknown slot yields body size 0, which register_table_classes treats as an empty slot.
  return {};
}

uint32_t group_registry_storage(uint32_t group) {
  if (group > OBJECT_GROUPS_USED) return 0;
  const uint32_t base = storage();
  return base ? base + group * static_cast<uint32_t>(sizeof(ClassRegistry)) : 0;
}

uint32_t class_descriptor_storage(uint32_t group, uint32_t slot) {
  if (group > OBJECT_GROUPS_USED || slot >= 127) return 0;
  const uint32_t base = storage();
  // The address depends only on group and slot: group 2, slot 3 is descriptor 2 * 127 + 3 = 257.
  // Registering a class again therefore overwrites the same descriptor.
  return base ? base + REGISTRY_AREA + NAME_AREA + (group * 127 + slot) * static_cast<uint32_t>(sizeof(ClassDescriptor))
              : 0;
}

uint32_t register_class(uint32_t registry, uint32_t slot, uint32_t descriptor, const ClassTraits& traits) {
  if (!registry || !descriptor || slot >= 127) {
    log_line("[OBJ] register_class: bad registry %08X, slot %u or descriptor %08X", registry, slot, descriptor);
    return registry;
  }
  // The whole descriptor is replaced, including its acquire count, which starts again at 0.
  // Registering a class while it is in use would forget its acquisitions.
  ClassDescriptor d{};
  d.body_size = traits.body_size;
  d.class_load = traits.class_load;
  d.class_unload = traits.class_unload;
  d.handler = traits.handler;
  d.stream_load = traits.stream_load;
  d.pool_reset = traits.pool_reset;
  d.visit = traits.visit;
  d.data_version = traits.data_version;
  d.class_flags = traits.class_flags;
  guest_write(descriptor, d);
  guest_ref<ClassRegistry>(registry).classes[slot] = descriptor;
  return registry;
}

// The group's count sums the acquisitions of all its classes. Acquiring classes A and B runs
// group_load once, then each class_load once, and leaves the group at 2. Each count is raised
// after its load routine returns, so that routine still sees 0.
void acquire_class(uint32_t group, uint32_t cls) {
  uint32_t registry, descriptor;
  if (!check_class("acquire_class", group, cls, registry, descriptor)) return;
  if (guest_ref<ClassRegistry>(registry).acquire_count == 0) call_routine(guest_ref<ClassRegistry>(registry).group_load);
  guest_ref<ClassRegistry>(registry).acquire_count++;
  if (guest_ref<ClassDescriptor>(descriptor).acquire_count == 0)
    call_routine(guest_ref<ClassDescriptor>(descriptor).class_load);
  guest_ref<ClassDescriptor>(descriptor).acquire_count++;
}

void release_class(uint32_t group, uint32_t cls) {
  uint32_t registry, descriptor;
  if (!check_class("release_class", group, cls, registry, descriptor)) return;
  ClassRegistry& r = guest_ref<ClassRegistry>(registry);
  // On the last release the group's unload runs before the class's own. A count already at 0 stays
  // there and calls nothing, which keeps it from wrapping or going negative.
  if (r.acquire_count > 0 && --r.acquire_count == 0) call_routine(r.group_unload);
  ClassDescriptor& d = guest_ref<ClassDescriptor>(descriptor);
  if (d.acquire_count != 0 && --d.acquire_count == 0) call_routine(d.class_unload);
}

void acquire_classes(std::span<const ClassRef> classes) {
  // A class listed twice is acquired twice, so the list given to release_classes must repeat it as
  // often for the counts to return to 0.
  for (const ClassRef& c : classes) acquire_class(c.group, c.cls);
}

void release_classes(std::span<const ClassRef> classes) {
  for (const ClassRef& c : classes) release_class(c.group, c.cls);
}

void empty_routine() {}

// These wrappers differ only in the group they pass on. Some names do not follow the group
// constants: typelist stands for EFFECT_GROUP, family_8000 for CONDITION_GROUP and clssys for
// BEHAVIOUR_GROUP.
void register_group1_classes() { register_group(PLAYER_GROUP); }
void register_entity_classes() { register_group(ENTITY_GROUP); }
void register_group3_classes() { register_group(WEAPON_GROUP); }
void register_typelist_classes() { register_group(EFFECT_GROUP); }
void register_group5_classes() { register_group(GROUP5); }
void register_prop_classes() { register_group(PROP_GROUP); }
void register_levelscript_classes() { register_group(LEVELSCRIPT_GROUP); }
void register_family_8000() { register_group(CONDITION_GROUP); }
void register_group9_classes() { register_group(ACTION_GROUP); }
void register_clssys_classes() { register_group(BEHAVIOUR_GROUP); }
void register_group11_classes() { register_group(WORLD_GROUP); }
void register_screen_element_classes() { register_group(ELEMENT_GROUP); }
void register_group13_classes() { register_group(SCREEN_GROUP); }

void register_all_classes() {
  // The object store is initialised before the first registry is installed into the group table.
  init_object_store();
  register_group1_classes();
  register_entity_classes();
  register_group3_classes();
  register_typelist_classes();
  register_group5_classes();
  register_prop_classes();
  register_levelscript_classes();
  register_family_8000();
  register_group9_classes();
  register_clssys_classes();
  register_group11_classes();
  register_screen_element_classes();
  register_group13_classes();
  // One line on what was registered: the classes in the installed registries' slots.
  uint32_t groups = 0, classes = 0;
  // The totals are read back from the group table, so a group whose storage could not be allocated
  // adds nothing through this run. Only slots below slot_count are looked at.
  for (uint32_t g = 1; g <= OBJECT_GROUPS_USED; ++g) {
    const uint32_t registry = group_table_entry(g);
    if (!registry) continue;
    ++groups;
    const ClassRegistry& r = guest_ref<ClassRegistry>(registry);
    for (int32_t slot = 0; slot < r.slot_count; ++slot) classes += r.classes[slot] ? 1 : 0;
  }
  log_line("[OBJ] class registries built: %u classes in %u groups", classes, groups);
}

void unregister_all_classes() {
  // The teardowns of groups 1 and 7 do nothing, and those of groups 4, 8, 10 and 13 run only
  // empty steps; the others belong to their groups' subsystems.
  for (uint32_t g = 1; g <= OBJECT_GROUPS_USED; ++g)
    if (const GroupClasses* classes = group_classes(g); classes && classes->teardown) classes->teardown();
  // The class pools are released after the last teardown has run. The registry block is not freed
  // here, and storage() hands out the same block as long as its address is kept.
  release_every_class_pool();
}
