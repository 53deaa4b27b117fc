// libFuzzer target: arbitrary bytes as a level stream, read record after record through the object
// framework over the resource system's byte streams. The first byte picks the stream: a file of the
// game folder read through the 65,536-byte window (odd) or a stream held in its window alone
// (even). The classes of group 5 read their bodies as the body tells them: each body starts with a
// count of steps, and each step reads words, half-words, byte runs or word arrays, skips, seeks,
// takes a word, or reads a nested record, so any sequence of the byte stream's calls can follow any
// other; the next slot holds the destructible object, whose reader follows its placement part with
// phase lengths and four names, and the one after it the large object, with its model name, preset
// stages and the fields of its record version, a nested record among them. Every input must load or fail without a crash, a sanitizer report,
// a free of a guest block that is not live, an object left alive once the world is emptied, a file
// left open, or a guest stack left moved. The group bases' own loaders read records too: entities
// (group 2) with their unit parts and the entity set-up from their init records (the second
// player-controlled kind's classes 24 and 35 with their own set-up and initial mode, and the path
// followers' records with their nested path holder and side), script actions
// (group 9) with their three targets, level scripts (group 7) with their events and event-slot
// requests, script conditions (group 8) with their child conditions, the armed movers' classes
// (entity slots 55 and 41) with their first mode from the record, and world objects (group 11) with their child records, whose
// trees must never close a loop. Group 11 holds the game's own world-object classes, each with its
// own reader after the head (terrain object, lights, sky layers, scene effects, key paths, point
// lists, proxies, timed sequences with their items and captions, followers, articulated models
// with their node anchors and selectors, wander volumes, unit spawners with their spawn points
// and order and route records, ...), and the resource
// types their records hold are registered. When the first byte has bit 1 set the stream is read as
// resource records instead, so that level records (type 32) go through the level loader, which
// reads the level's values, class list and root object; every level is released again. When the
// first byte has bit 2 set the stream is read as the level's unit data instead (unit actions with
// their conditions, action groups, definition templates, unit templates), which must end every block and write
// nothing outside its tables (the live definitions and the unit records beside them stay as
// they were).
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/subsystem_set.h"
#include "fuzz/fuzz_support.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/unit_template.h"
#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_f.h"
#include "game/entities/families_c_to_g/family_g.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/float_pool.h"
#include "game/level_script/level_script.h"
#include "game/level_script/prop_records.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/script_actions.h"
#include "game/object_framework/world_objects.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/resource_type_extras.h"

namespace {

constexpr uint32_t GROUP = 5;
constexpr uint32_t CLASSES = 4;
constexpr uint32_t BODY_BYTES = 16;
constexpr uint32_t SCRATCH_BYTES = 4096;
// Class readers one input may run, over all nesting levels: a body can seek back and read its
// own records again, so without a budget one short input could fan out without end.
constexpr int READER_BUDGET = 512;
constexpr int STEPS_MAX = 16;

uint32_t g_scratch = 0;  // guest bytes the readers read into
uint32_t g_name = 0;     // the file's guest path
int g_budget = 0;

uint32_t fuzz_handler(uint32_t record, uint32_t body, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  const uint32_t handle = guest_read<uint32_t>(record);
  switch (handle_group(handle)) {
    case GROUP:
      if (m.id == MSG_CONSTRUCT && data && m.length >= BODY_BYTES) std::memmove(g2h(body), g2h(data), BODY_BYTES);
      break;
    case ENTITY_GROUP:  // as every entity class does: the shared set-up from the init record
      if (m.id != MSG_INIT) break;
      if (data && m.length >= sizeof(EntityInitRecord)) entity_init_model(handle, body, data);
      else guest_write<uint32_t>(body + offsetof(EntityBase, actor_info_index), 0xFFFFFFFFu);
      break;
    case WORLD_GROUP:  // as every world-object class does
      if (m.id == MSG_INIT) group11_base_init(handle, data);
      if (m.id == MSG_DESTROY) group11_release_links(handle);
      break;
    default: break;
  }
  return 1;
}
GUEST_ROUTINE_SYNTHETIC(fuzz_handler, cdecl);

uint32_t take_byte(uint32_t stream) {
  return stream_read(stream, g_scratch, 1) == 1 ? guest_read<uint8_t>(g_scratch) : 0;
}

uint32_t fuzz_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  if (--g_budget < 0) return 0;
  uint32_t body[BODY_BYTES / 4] = {cls, 0, 0, 0};
  const uint32_t steps = take_byte(stream) % (STEPS_MAX + 1);
  for (uint32_t i = 0; i < steps; ++i) {
    const uint32_t op = take_byte(stream);
    const uint32_t arg = take_byte(stream) | take_byte(stream) << 8;
    switch (op % 9) {
      case 0: stream_read_u32(stream, g_scratch); break;
      case 1: stream_read_u16(stream, g_scratch); break;
      case 2: stream_read_bytes(stream, g_scratch, arg % (SCRATCH_BYTES + 1)); break;
      case 3: stream_read_u32_array(stream, g_scratch, arg % (SCRATCH_BYTES / 4 + 1)); break;
      case 4: stream_read_u16_array(stream, g_scratch, arg % (SCRATCH_BYTES / 2 + 1)); break;
      case 5: stream_skip(stream, static_cast<int16_t>(arg)); break;
      case 6: stream_seek(stream, arg << (op >> 4)); break;  // up to 0x7FFF8000: far past any file
      case 7: stream_take_u32(stream, body[2]); break;
      default: body[1] = load_object_record(stream); break;
    }
  }
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(BODY_BYTES);
  if (!data) return 0;
  std::memcpy(g2h(data), body, BODY_BYTES);
  return create_loaded_object(stream, GROUP, cls, data, BODY_BYTES);
}
GUEST_ROUTINE_SYNTHETIC(fuzz_stream_load, cdecl);

// The group bases' classes the stream may name: (group, slot, body bytes, loader, visit).
struct BaseClass {
  uint32_t group, slot, body;
  uint32_t (*load)();
  uint32_t (*visit)();
};
uint32_t entity_load_word() { return guest_addr::entity_base_load; }
uint32_t world_load_word() { return guest_addr::group11_base_load; }
uint32_t world_visit_word() { return guest_addr::group11_visit; }
const BaseClass BASE_CLASSES[] = {
    {ENTITY_GROUP, 0, 0x300, &entity_load_word, &entity_visit_routine_word},
    {ENTITY_GROUP, 38, 0x300, &entity_load_word, &entity_visit_routine_word},
    // The path followers' reader: the common record, then a nested path holder and a side.
    {ENTITY_GROUP, 48, 0x300, &family_g_load_routine_word, &entity_visit_routine_word},
    {ACTION_GROUP, 0, 84, &group9_base_load_routine_word, &action_link_routine_word},
    {WORLD_GROUP, 4, 216, &world_load_word, &world_visit_word},  // a slot whose own class is not written
};

void install_base_classes() {
  for (const uint32_t group : {ENTITY_GROUP, ACTION_GROUP, WORLD_GROUP}) {
    const uint32_t registry = group_registry_storage(group);
    guest_ref<ClassRegistry>(registry).slot_count = GROUP_REGISTRY_SHAPES[group].slot_count;
    guest_ref<ClassRegistry>(registry).accepted_version = GROUP_REGISTRY_SHAPES[group].accepted_version;
  }
  register_world_object_classes(group_registry_storage(WORLD_GROUP));
  // The script actions built so far: the common record part, then each class's own words.
  register_group9_body(group_registry_storage(ACTION_GROUP));
  for (const BaseClass& c : BASE_CLASSES) {
    ClassTraits traits;
    traits.body_size = c.body;
    traits.handler = fuzz_handler_routine_word();
    traits.stream_load = c.load();
    traits.visit = c.visit();
    traits.data_version = 15;
    register_class(group_registry_storage(c.group), c.slot, class_descriptor_storage(c.group, c.slot), traits);
  }
  // The armed movers' own classes: their set-up takes its first mode from the init record the
  // entity reader fills.
  register_family_f(group_registry_storage(ENTITY_GROUP));
  // The second player-controlled kind's two classes: their set-up reads the record's initial mode.
  register_family_e(group_registry_storage(ENTITY_GROUP));
  for (const uint32_t group : {ENTITY_GROUP, ACTION_GROUP, WORLD_GROUP})
    install_class_registry(group, group_registry_storage(group));
  // The props' own classes: their records (placement and, for the animated prop, a model name).
  const uint32_t props = group_registry_storage(PROP_GROUP);
  guest_ref<ClassRegistry>(props).slot_count = GROUP_REGISTRY_SHAPES[PROP_GROUP].slot_count;
  guest_ref<ClassRegistry>(props).accepted_version = GROUP_REGISTRY_SHAPES[PROP_GROUP].accepted_version;
  register_prop_body(props);
  install_class_registry(PROP_GROUP, props);
  // The level script: its name, root entry, event blocks with their nested condition and action
  // records, and its event-slot requests by record version.
  const uint32_t scripts = group_registry_storage(LEVELSCRIPT_GROUP);
  guest_ref<ClassRegistry>(scripts).slot_count = GROUP_REGISTRY_SHAPES[LEVELSCRIPT_GROUP].slot_count;
  guest_ref<ClassRegistry>(scripts).accepted_version = GROUP_REGISTRY_SHAPES[LEVELSCRIPT_GROUP].accepted_version;
  levelscript_register(scripts);
  install_class_registry(LEVELSCRIPT_GROUP, scripts);
  // The script conditions built so far: the common record part with its nested children, then
  // each class's own words.
  const uint32_t conditions = group_registry_storage(CONDITION_GROUP);
  guest_ref<ClassRegistry>(conditions).slot_count = GROUP_REGISTRY_SHAPES[CONDITION_GROUP].slot_count;
  guest_ref<ClassRegistry>(conditions).accepted_version = GROUP_REGISTRY_SHAPES[CONDITION_GROUP].accepted_version;
  register_family_8000_body(conditions);
  install_class_registry(CONDITION_GROUP, conditions);
}

// Every live world object's parent chain and child chain end within the number of live objects.
int32_t world_live(uint32_t slot) {
  const uint32_t d = class_descriptor_of(WORLD_GROUP, slot);
  return d ? guest_ref<ClassDescriptor>(d).live_count : 0;
}

void check_world_trees() {
  int32_t live = 0;
  for (uint32_t slot = 0; slot < WORLD_CLASS_SLOTS; ++slot) live += world_live(slot);
  for (uint32_t slot = 0; slot < WORLD_CLASS_SLOTS; ++slot) {
    const uint32_t d = class_descriptor_of(WORLD_GROUP, slot);
    if (!d) continue;
    for (int32_t j = 0; j < guest_ref<ClassDescriptor>(d).used_slots; ++j) {
      const uint32_t h = guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), static_cast<uint32_t>(j)));
      if (!resolve_handle(h)) continue;
      for (const bool up : {true, false}) {
        uint32_t at = h;
        for (int32_t steps = 0; at; ++steps) {
          if (steps > live) fuzz_fail("the world tree at %08X loops (%s)", h, up ? "parents" : "children");
          const uint32_t body = resolve_handle(at);
          if (!body) break;
          const WorldObjectHead& w = guest_ref<WorldObjectHead>(body);
          at = up ? w.parent : (at == h ? w.first_child : w.next_sibling);
        }
      }
    }
  }
}

uint32_t open_stream(const uint8_t* data, size_t size, bool file) {
  const std::vector<uint8_t> bytes(data, data + size);
  if (!file) return make_memory_stream(bytes);
  res_test::put_file("D:/level", bytes);
  const uint32_t stream = crt_calloc(1, sizeof(ByteStream));
  if (!stream_open_read(stream, g_name)) fuzz_fail("the level file cannot be opened");
  return stream;
}

void close_stream(uint32_t stream, bool file) {
  // As the package loader does: every entry of the stream's list gives back its reference (the
  // resources the records held stay only where their objects or levels took one of their own).
  for (uint32_t i = 0; i < guest_ref<ByteStream>(stream).list_count; ++i)
    release_resource(guest_read<uint32_t>(guest_ref<ByteStream>(stream).list + 4 * i));
  if (!file) return free_memory_stream(stream);
  stream_free_object_list(stream);
  stream_close(stream);
  crt_free(stream);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static SubsystemSet* window = new SubsystemSet();
  if (!window->ok()) fuzz_fail("no guest window");
  res_test::install_resource_stand_ins(false);  // a temporary game folder, deleted at exit
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(res_test::game_files().root, ec);
  });
  object_framework_reset();
  guest_write<float>(INVERSE_EPSILON_ADDR, 0.001f);
  clear_handle_cache();
  init_object_store();
  const uint32_t registry = group_registry_storage(GROUP);
  guest_ref<ClassRegistry>(registry).slot_count = 8;
  guest_ref<ClassRegistry>(registry).accepted_version = 1;
  install_class_registry(GROUP, registry);
  for (uint32_t cls = 0; cls < CLASSES; ++cls) {
    ClassTraits traits;
    traits.body_size = BODY_BYTES;
    traits.handler = fuzz_handler_routine_word();
    traits.stream_load = cls == CLASSES - 1 ? 0 : fuzz_stream_load_routine_word();  // the last one loads nothing
    traits.data_version = static_cast<int32_t>(cls);
    register_class(registry, cls, class_descriptor_storage(GROUP, cls), traits);
  }
  // The destructible object's reader after its own group-5 head, in the next slot.
  g5class1_register_at(registry, CLASSES);
  // The large object's reader (placement part, model name, presets, version fields and a nested
  // record) in the slot after it.
  g5class0_register_at(registry, CLASSES + 1);
  install_class_registry(GROUP, registry);
  // The scene trees world objects join, and the resource types their records and levels hold.
  init_scene_objects();
  res_test::install_resource_type_extras();
  level::install_world_types();
  install_base_classes();
  actor_info_table_init(ACTOR_INFO_TABLE_ADDR);
  timed_lists_init();
  g_scratch = crt_calloc(1, SCRATCH_BYTES);
  g_name = crt_calloc(1, 16);
  std::memcpy(g2h(g_name), "D:/level", 9);
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool file = data[0] & 1;
  if (!file && size - 1 > STREAM_WINDOW_BYTES) return 0;  // a stream without a file holds one window
  fuzz_remember(data, size);
  const uint32_t esp = guest_regs().esp;
  const uint32_t stream = open_stream(data + 1, size - 1, file);
  g_budget = READER_BUDGET;
  const bool resources = data[0] & 2;
  std::vector<uint32_t> loaded;
  if (data[0] & 4) {
    // The unit data's neighbours: the live definitions (after the groups) and the unit records
    // (after the templates).
    constexpr uint32_t NEIGHBOURS = ACTOR_DEFINITIONS * sizeof(ActorDefinition);
    constexpr uint32_t UNIT_RECORD_BYTES = 64;
    std::vector<uint8_t> before(g2h(ACTOR_DEFINITION_TABLE_ADDR), g2h(ACTOR_DEFINITION_TABLE_ADDR) + NEIGHBOURS);
    std::vector<uint8_t> records(g2h(ACTOR_INFO_TABLE_ADDR), g2h(ACTOR_INFO_TABLE_ADDR) + UNIT_RECORD_BYTES);
    load_tagged_records(stream);
    load_group_records(stream);
    read_group_records(stream);
    read_unit_records(stream);
    if (std::memcmp(before.data(), g2h(ACTOR_DEFINITION_TABLE_ADDR), NEIGHBOURS) != 0)
      fuzz_fail("the unit data wrote into the live definitions");
    if (std::memcmp(records.data(), g2h(ACTOR_INFO_TABLE_ADDR), UNIT_RECORD_BYTES) != 0)
      fuzz_fail("the unit data wrote into the unit records");
    load_unit_tables();
  }
  // Records one after another while the stream moves on and has bytes left.
  for (int records = 0; !(data[0] & 4) && records < 256 && stream_remaining(stream) > 0; ++records) {
    const uint32_t before = stream_tell(stream);
    if (resources) {
      if (const uint32_t r = load_resource(stream)) loaded.push_back(r);
    } else {
      load_object_record(stream);
    }
    if (stream_tell(stream) <= before) break;
  }
  close_stream(stream, file);
  // The levels and other resources go again; a level takes its root object with it.
  for (const uint32_t r : loaded) release_resource(r);
  update_timed_resources();
  check_world_trees();
  if (guest_regs().esp != esp) fuzz_fail("the guest stack moved from 0x%08X to 0x%08X", esp, guest_regs().esp);
  destroy_all_objects();
  for (uint32_t cls = 0; cls < CLASSES + 2; ++cls) {
    const int32_t live = guest_ref<ClassDescriptor>(class_descriptor_of(GROUP, cls)).live_count;
    if (live != 0) fuzz_fail("%d objects of class %u left alive", live, cls);
  }
  for (const BaseClass& c : BASE_CLASSES) {
    const int32_t live = guest_ref<ClassDescriptor>(class_descriptor_of(c.group, c.slot)).live_count;
    if (live != 0) fuzz_fail("%d objects of group %u class %u left alive", live, c.group, c.slot);
  }
  for (const uint32_t slot : {FAMILY_E_PLAYER_SLOT, FAMILY_E_SISTER_SLOT}) {
    const int32_t live = guest_ref<ClassDescriptor>(class_descriptor_of(ENTITY_GROUP, slot)).live_count;
    if (live != 0) fuzz_fail("%d entities of class %u left alive", live, slot);
  }
  for (uint32_t slot = 0; slot < WORLD_CLASS_SLOTS; ++slot)
    if (const int32_t live = world_live(slot)) fuzz_fail("%d world objects of class %u left alive", live, slot);
  if (const uint32_t open = res_test::open_files(); open != 0) fuzz_fail("%u files left open", open);
  fuzz_check_guest_frees();
  return 0;
}
