// Script-action frame: the registry of group 9 from one row per built class, the common record
// part every action reads, and the message protocol every action handler follows.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "game/render_front_end/ui_text_table.h"
#include "game/math/random.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/byte_stream.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"

#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/world_objects/world_objects_constants.h"
#include "game/world_objects/world_objects_routines.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {
// Rows are found by their slot, not by their position, and slots 27 and 33 have none. Function
// members left out are null and tested before use, except execute, which the handler calls
// unchecked: every row must name one. Designated initialisers must keep the member order of
// ActionClassRow. When a record layout changes, data_version and the version branches of the row's
// read_fields have to change together.
constexpr ActionClassRow ACTION_ROWS[] = {
    {.slot = 0, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION0_DEFAULT_NAME, .read_fields = &action_read_param_from_v1, .execute = &action0_execute, .retarget = true, .undo = &action0_undo, .describe = &action0_describe},
    {.slot = 1, .body_size = sizeof(ScriptActionHead), .data_version = 0, .default_name = ACTION1_DEFAULT_NAME, .execute = &action1_execute, .retarget = true},
    {.slot = 2, .body_size = sizeof(UnitRouteActionBody), .data_version = 4, .default_name = ACTION2_DEFAULT_NAME, .read_fields = &action2_read_fields, .init_fields = &action2_init_fields, .execute = &action2_execute, .retarget = true},
    {.slot = 3, .body_size = sizeof(HudMessageActionBody), .data_version = 3, .default_name = ACTION3_DEFAULT_NAME, .read_fields = &action3_read_fields, .init_fields = &action3_init_fields, .execute = &action3_execute, .release = &action3_release},
    {.slot = 4, .body_size = sizeof(SpawnAheadActionBody), .data_version = 2, .default_name = ACTION4_DEFAULT_NAME, .read_fields = &action4_read_fields, .init_fields = &action4_init_fields, .execute = &action4_execute},
    {.slot = 5, .body_size = sizeof(ParamActionBody), .data_version = 0, .default_name = ACTION5_DEFAULT_NAME, .read_fields = &action_read_param, .init_fields = &action5_init_fields, .execute = &action5_execute, .retarget = true, .describe = &action5_describe},
    {.slot = 6, .body_size = sizeof(ObjectiveSetupActionBody), .data_version = 5, .default_name = ACTION6_DEFAULT_NAME, .read_fields = &action6_read_fields, .init_fields = &action6_init_fields, .execute = &action6_execute, .release = &action6_release},
    {.slot = 7, .body_size = sizeof(ObjectiveResultActionBody), .data_version = 4, .default_name = ACTION7_DEFAULT_NAME, .read_fields = &action7_read_fields, .init_fields = &action7_init_fields, .execute = &action7_execute, .release = &action7_release, .describe = &action7_describe, .class_load = &action7_load_routine_word, .class_unload = &action7_unload_routine_word},
    {.slot = 8, .body_size = sizeof(EventSlotActionBody), .data_version = 1, .default_name = ACTION8_DEFAULT_NAME, .read_fields = &action8_read_fields, .init_fields = &action8_init_fields, .execute = &action8_execute, .release = &action8_release},
    {.slot = 9, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION9_DEFAULT_NAME, .read_fields = &action_read_param_from_v1, .init_fields = &action9_init_fields, .execute = &action9_execute, .retarget = true},
    {.slot = 10, .body_size = sizeof(LevelEndActionBody), .data_version = 0, .default_name = ACTION10_DEFAULT_NAME, .read_fields = &action10_read_fields, .execute = &action10_execute},
    {.slot = 11, .body_size = sizeof(ScriptActionHead), .data_version = 0, .default_name = ACTION11_DEFAULT_NAME, .execute = &action11_execute, .retarget = true},
    {.slot = 12, .body_size = sizeof(NavigationMarkerActionBody), .data_version = 0, .default_name = ACTION12_DEFAULT_NAME, .read_fields = &action12_read_fields, .init_fields = &action12_init_fields, .execute = &action12_execute},
    {.slot = 13, .body_size = sizeof(UnitGroupSwitchActionBody), .data_version = 1, .default_name = ACTION13_DEFAULT_NAME, .read_fields = &action13_read_fields, .init_fields = &action13_init_fields, .execute = &action13_execute, .retarget = true},
    {.slot = 14, .body_size = sizeof(ParamActionBody), .data_version = 0, .default_name = ACTION14_DEFAULT_NAME, .read_fields = &action_read_param, .execute = &action14_execute, .retarget = true},
    {.slot = 15, .body_size = sizeof(UnitOrderActionBody), .data_version = 2, .default_name = ACTION15_DEFAULT_NAME, .read_fields = &action15_read_fields, .init_fields = &action15_init_fields, .execute = &action15_execute, .retarget = true},
    {.slot = 16, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION16_DEFAULT_NAME, .read_fields = &action_read_param, .execute = &action16_execute, .retarget = true},
    {.slot = 17, .body_size = sizeof(ScriptActionHead), .data_version = 1, .default_name = ACTION17_DEFAULT_NAME, .execute = &action17_execute},
    {.slot = 18, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION18_DEFAULT_NAME, .read_fields = &action_read_param, .execute = &action18_execute, .retarget = true},
    {.slot = 19, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION19_DEFAULT_NAME, .read_fields = &action_read_param, .init_fields = &action19_init_fields, .execute = &action19_execute, .retarget = true},
    {.slot = 20, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION20_DEFAULT_NAME, .read_fields = &action_read_param, .execute = &action20_execute, .retarget = true, .undo = &action20_undo},
    {.slot = 21, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION21_DEFAULT_NAME, .read_fields = &action_read_param, .execute = &action21_execute, .retarget = true, .undo = &action21_undo},
    {.slot = 22, .body_size = sizeof(UnitCommandActionBody), .data_version = 1, .default_name = ACTION22_DEFAULT_NAME, .read_fields = &action_read_command_object, .execute = &action22_execute, .retarget = true},
    {.slot = 23, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION23_DEFAULT_NAME, .read_fields = &action_read_param, .execute = &action23_execute, .retarget = true},
    {.slot = 24, .body_size = sizeof(ScriptActionHead), .data_version = 1, .default_name = ACTION24_DEFAULT_NAME, .execute = &action24_execute},
    {.slot = 25, .body_size = sizeof(UnitCommandActionBody), .data_version = 1, .default_name = ACTION25_DEFAULT_NAME, .read_fields = &action_read_command_object, .execute = &action25_execute, .retarget = true},
    {.slot = 26, .body_size = sizeof(VariableActionBody), .data_version = 2, .default_name = ACTION26_DEFAULT_NAME, .read_fields = &action26_read_fields, .init_fields = &action26_init_fields, .execute = &action26_execute, .describe = &action26_describe},
    {.slot = 28, .body_size = sizeof(ParamActionBody), .data_version = 2, .default_name = ACTION28_DEFAULT_NAME, .read_fields = &action28_read_fields, .execute = &action28_execute},
    {.slot = 29, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION29_DEFAULT_NAME, .read_fields = &action_read_param, .execute = &action29_execute, .release = &action29_release, .undo = &action29_undo},
    {.slot = 30, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION30_DEFAULT_NAME, .read_fields = &action_read_param, .execute = &action30_execute, .retarget = true},
    {.slot = 31, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION31_DEFAULT_NAME, .read_fields = &action_read_param_from_v1, .execute = &action31_execute, .retarget = true},
    {.slot = 32, .body_size = sizeof(PlaceEntityActionBody), .data_version = 2, .default_name = ACTION32_DEFAULT_NAME, .read_fields = &action32_read_fields, .execute = &action32_execute, .retarget = true},
    {.slot = 34, .body_size = sizeof(VibrationActionBody), .data_version = 1, .default_name = ACTION34_DEFAULT_NAME, .read_fields = &action34_read_fields, .init_fields = &action34_init_fields, .execute = &action34_execute, .answers_undo = false, .describe = &action34_describe},
    {.slot = 35, .body_size = sizeof(ParamActionBody), .data_version = 1, .default_name = ACTION35_DEFAULT_NAME, .read_fields = &action_read_param, .execute = &action35_execute, .retarget = true},
    {.slot = 36, .body_size = sizeof(ParamActionBody), .data_version = 0, .default_name = ACTION36_DEFAULT_NAME, .read_fields = &action_read_param, .init_fields = &action36_init_fields, .execute = &action36_execute, .retarget = true, .describe = &action36_describe},
};

// Handles MSG_INIT for every class. The order matters: the body is zeroed first, then named, and
// init_fields comes after both, so a class only has to write the defaults that differ from 0 and
// its values are not wiped.
void action_init(uint32_t header, uint32_t body, const ActionClassRow& row) {
  std::memset(g2h(body), 0, row.body_size);
  // The copy stops one byte short of the field, and the zeroing above has already put a 0 in that
  // last byte, so a name that fills the field still ends.
  std::strncpy(guest_ref<ScriptActionHead>(body).name, row.default_name, sizeof(ScriptActionHead::name) - 1);
  if (row.init_fields) row.init_fields(body);
  guest_ref<InstanceHeader>(header).timer_ms = -1;
}

// The argument is a function that returns the routine's address, not the address itself. A class
// without a load or unload hook registers the empty routine instead of 0.
uint32_t routine_or_empty(uint32_t (*word)()) { return word ? word() : guest_addr::empty_routine; }
}  // namespace

GROUP_CLASSES(ACTION_GROUP, &register_group9_body, nullptr, nullptr, nullptr);

// Gives null for a slot without a row, which callers must check. The row lies in constant static
// storage, so the pointer stays valid.
const ActionClassRow* action_class_row(uint32_t slot) {
  for (const ActionClassRow& row : ACTION_ROWS)
    if (row.slot == slot) return &row;
  return nullptr;
}

// All classes register the same handler, loader and visit routine; only size, hooks and version
// come from the row. The shared routines find the row again from the class number, so a new action
// needs a row here and no handler of its own.
void register_group9_body(uint32_t registry) {
  for (const ActionClassRow& row : ACTION_ROWS)
    register_class(registry, row.slot, class_descriptor_storage(ACTION_GROUP, row.slot),
                   {.body_size = row.body_size,
                    .class_load = routine_or_empty(row.class_load),
                    .class_unload = routine_or_empty(row.class_unload),
                    .handler = action_class_handle_message_routine_word(),
                    .stream_load = action_class_stream_load_routine_word(),
                    .visit = action_link_routine_word(),
                    .data_version = row.data_version,
                    .class_flags = 0});
}

// The common part comes first in the record and creates the handle; the class's own fields follow
// it. A class without read_fields, such as slot 1, has only the common part. With handle 0 the
// class fields are not read, and the 0 is passed back.
uint32_t action_class_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group9_base_load(stream, cls);
  const ActionClassRow* row = action_class_row(cls);
  if (handle && row && row->read_fields) row->read_fields(stream, handle, class_version);
  return handle;
}

// One handler serves every action class: it finds the row by the class in the instance's handle
// and calls the row's functions. It returns 1 for a message it has answered and 0 for one the
// class does not take.
uint32_t action_class_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  // Only the low sixteen bits of the state count: 0x00050002 is compared as 2.
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  const ActionClassRow* row = action_class_row(handle_class(handle));
  if (!row) return 0;
  switch (guest_read<MessageRecord>(message).id) {
    // Answered without any work: fields are set up at MSG_INIT and resources given back at
    // MSG_DESTROY.
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: action_init(header, body, *row); return 1;
    // The handler tests the done word but does not set it; each execute decides that through
    // action_set_done. One that leaves it 0, such as action3_execute, runs again on every such
    // message. The answer is 1 whether or not execute ran.
    case MSG_ACTION_EXECUTE:
      // An action that has done its work waits to be re-armed.
      if (!guest_ref<ScriptActionHead>(body).action_word) row->execute(handle, body);
      return 1;
    case MSG_ACTION_UNDO:
      // Slot 34 refuses the message here, while a row that merely lacks an undo function still
      // answers 1. Clearing the done word is up to the undo function: action0_undo does so,
      // action29_undo leaves it set.
      if (!row->answers_undo) return 0;
      // An undo acts only on an action that has done its work.
      if (row->undo && guest_ref<ScriptActionHead>(body).action_word) row->undo(handle, body);
      return 1;
    case MSG_ACTION_DESCRIBE:
      // Here data is the guest address of the buffer that receives the line; without it there is
      // nowhere to write.
      if (!row->describe || !data) return 0;
      row->describe(handle, body, data);
      return 1;
    case MSG_DESTROY:
      // The last chance to give back what the body holds, so a class that loads a resource in
      // read_fields needs a release function in its row.
      if (row->release) row->release(handle, body);
      return 1;
    case MSG_REPLACE_HANDLES:
      // Classes that do not set retarget keep their targets as they are and answer 0.
      if (!row->retarget) return 0;
      group9_copy_fields(handle, data);
      return 1;
    default: return 0;
  }
}

// The word is taken before the handle is checked, so the stream moves on even if the instance is
// gone. The version is ignored; the parameter is there to fit the read_fields signature.
void action_read_param(uint32_t stream, uint32_t handle, uint32_t) {
  uint32_t v = 0;
  stream_take_u32(stream, v);
  if (const uint32_t body = resolve_handle(handle)) param_action(body).param = v;
}

// Version 0 records have no word to read, and param keeps the value it had. For slot 0 that is the
// 0 left by action_init, which action0_execute takes as switching over.
void action_read_param_from_v1(uint32_t stream, uint32_t handle, uint32_t class_version) {
  if (class_version >= 1) action_read_param(stream, handle, class_version);
}

// Goes through the handle instead of the body address that execute was given, because the messages
// an action sends may have destroyed the action itself; then nothing is written.
void action_set_done(uint32_t handle) {
  if (const uint32_t body = resolve_handle(handle)) guest_ref<ScriptActionHead>(body).action_word = 1;
}

// Returns 0 when the player is gone, so a caller such as placed_entity can treat that like having
// no entity.
uint32_t action_controlled_entity(uint32_t player) {
  const uint32_t p = resolve_handle(player);
  return p ? guest_read<uint32_t>(p + player_field::TARGET) : 0;
}

// Formats in host memory first and then copies to the guest buffer, which must have room for
// ACTION_DESCRIBE_BYTES. A longer line is cut to that size, including its end byte.
void action_describe_line(uint32_t buffer, const char* format, ...) {
  char line[ACTION_DESCRIBE_BYTES];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // Only the text and its end byte are copied: "Off" writes four bytes and leaves the rest of the
  // buffer alone.
  std::memcpy(g2h(buffer), line, std::strlen(line) + 1);
}

// The result is not null, even without a target or a name, so it can go straight into a %s.
const char* action_target_text(uint32_t target) {
  const uint32_t text = target ? group11_format_name(target) : 0;
  return text ? reinterpret_cast<const char*>(g2h(text)) : ACTION_NO_TARGET_TEXT;
}

// Turns a literal text of an old record into an index of the UI text table, adding the text when
// the table lacks it. True means index was set. On false it is untouched, so the caller's default
// stands. Either way the field's n bytes are consumed.
bool legacy_text_reference(uint32_t stream, uint32_t n, int32_t& index) {
  GuestStackFrame frame;
  const uint32_t text = frame.alloc(n + 1);  // one byte more: a text that fills its field still ends
  const uint32_t key = frame.alloc(TABLE_KEY_BYTES);
  if (!text || !key) {
    // Without scratch memory the field is still passed over, or the next one would be read from
    // the wrong place.
    stream_skip(stream, static_cast<int32_t>(n));
    return false;
  }
  stream_read_bytes(stream, text, n);
  // An empty field means no text and adds no entry; action6_read_fields then keeps the -1 from its
  // defaults.
  if (!guest_read<uint8_t>(text)) return false;
  const uint32_t table = text_table_handle();
  // Looking up the text first lets records with the same text share one entry.
  index = table_find_text(table, text);
  if (index != -1) return true;
  // Draws keys until one is free. The limit on tries ends the loop even if all 100000 numbers are
  // taken, and the last key drawn is then used. A free key leaves the loop before the limit is
  // tested, so finding one on the last try logs nothing.
  for (uint32_t tries = 1;; ++tries) {
    // The remainder keeps the number between 0 and 99999, so it adds at most five digits to the
    // key.
    std::snprintf(reinterpret_cast<char*>(g2h(key)), TABLE_KEY_BYTES, ACTION_TEXT_KEY_FORMAT, random_int() % 100000u);
    if (table_find_key(table, key) == -1) break;
    if (tries >= ACTION_TEXT_KEY_TRIES) {
      log_line("[ACT] legacy text: %u keys drawn, all taken; \"%s\" used again", tries,
               reinterpret_cast<const char*>(g2h(key)));
      break;
    }
  }
  index = table_add_entry(table, key, text);
  return true;
}

// Loads first and looks up the body afterwards, since the resource must be read from the stream in
// any case and loading may affect the instance. The field is overwritten without releasing its old
// value, so call this on a body whose field is still empty.
void action_read_resource(uint32_t stream, uint32_t handle, size_t field_offset) {
  const uint32_t resource = load_resource(stream);
  if (const uint32_t body = resolve_handle(handle)) {
    uint32_t& field = guest_ref<uint32_t>(body + static_cast<uint32_t>(field_offset));
    // From here the body owns the resource, until action_release_resource gives it back.
    field = resource;
  } else {
    // With no body left to hold it, the resource is given back at once; otherwise nothing would
    // release it.
    release_resource(resource);
  }
}

// Counterpart of action_read_resource, called from the release functions with the same field
// offset.
void action_release_resource(uint32_t body, size_t field_offset) {
  uint32_t& field = guest_ref<uint32_t>(body + static_cast<uint32_t>(field_offset));
  const uint32_t resource = field;
  // Cleared before the release, so the body no longer names the resource while release_resource
  // runs, and a second call would not release it twice.
  field = 0;
  release_resource(resource);
}
