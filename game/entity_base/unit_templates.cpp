// Unit templates
//
// The level data's last block lists the level's unit types, each a name and the values of a unit
// record; they fill a table of 200 in list order, and an entity whose unit data names a template
// takes its values once its record has an owner. The list ends with its end tag, or where the
// stream ends: a cut level keeps the templates read before the cut.
#include <cstring>

#include "game/entity_base/entity_base_state.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/entity_base/unit_template.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t UNIT_FLAG_NO_VALUES_CLEARED = 0x2, UNIT_FLAG_ROUTE_STEP = 0x8;
constexpr int32_t TEMPLATE_SIDE_NONE = 2, STORED_SIDE_NONE = -1;
constexpr int32_t RANGE_UNSET = 0, RANGE_DEFAULT = 1000;
constexpr uint32_t NO_VALUES = 0xFFFFFFFF;

UnitTemplate& entry(uint32_t table, uint32_t i) { return guest_ref<UnitTemplate>(table + i * sizeof(UnitTemplate)); }

void log_records(const char* what) {
  if (rate_first_then_pow2(entity_base_state().logs.unit_records, 8)) log_line("[GAME] unit templates: %s", what);
}

// A name copied up to and including its NUL, within the field (a full field ends in a NUL).
void copy_name(char* to, const char* from) {
  const size_t n = strnlen(from, UNIT_TEMPLATE_NAME_BYTES - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

int32_t stored_side(int32_t side) { return side == TEMPLATE_SIDE_NONE ? STORED_SIDE_NONE : side; }

}  // namespace

uint32_t unit_template_table() {
  uint32_t& table = entity_base_state().unit_templates;
  if (!table) {
    table = crt_calloc(UNIT_TEMPLATES, sizeof(UnitTemplate));
    if (!table) log_records("no guest memory for the template table");
  }
  return table;
}

void unit_template_table_reset() {
  const uint32_t table = unit_template_table();
  if (!table) return;
  for (uint32_t i = 0; i < UNIT_TEMPLATES; ++i) {
    UnitTemplate& t = entry(table, i);
    actor_info_init(h2g(&t.unit));
    t.own_index = -1;
    t.name[0] = 0;
  }
}

void read_unit_records(uint32_t stream) {
  unit_template_table_reset();
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc<UnitTemplate>();
  if (!buffer) return;
  uint32_t tag = 0;
  // A tag that cannot be read (the stream has ended) ends the list as its end tag does.
  while (stream_take_u32(stream, tag) && tag != UNIT_RECORDS_END) {
    unit_template_read(buffer, 0, stream);
    if (!unit_template_store(buffer)) log_records("the table is full: a template is dropped");
  }
  if (tag != UNIT_RECORDS_END) log_records("the stream ends before the list's end tag");
}

void unit_template_read(uint32_t templ, uint32_t flag, uint32_t stream) {
  if (!templ || flag) return;
  UnitTemplate& t = guest_ref<UnitTemplate>(templ);
  ActorInfoRecord& u = t.unit;
  actor_info_init(h2g(&u));
  t.own_index = -1;
  t.name[0] = 0;
  // Fields 1 and 3..19 with their defaults; a read past the stream's end keeps the default.
  uint32_t version = 2, present = 0, values = NO_VALUES, kind_index = 0, kind = 0, rank = 0, radius = 0, word_30 = 0;
  uint32_t command_set = 1, word_a4 = 0, routine_set = 0, group_value = 0, side = 0, word_29c = 0, formation = 0;
  uint32_t range = 0, route_step = 0, word_2a0 = 0;
  char name[UNIT_TEMPLATE_NAME_BYTES] = {};
  stream_take_u32(stream, version);
  GuestStackFrame frame;
  const uint32_t text = frame.alloc(UNIT_TEMPLATE_NAME_BYTES);
  // A name the stream does not hold whole is read as far as it goes (the rest stays NUL).
  const uint32_t have = stream_remaining(stream);
  if (text) {
    stream_read_exact(stream, text, have < UNIT_TEMPLATE_NAME_BYTES ? have : UNIT_TEMPLATE_NAME_BYTES);
    std::memcpy(name, g2h(text), UNIT_TEMPLATE_NAME_BYTES);
  }
  stream_take_u32(stream, present);
  if (present) {
    for (uint32_t* field : {&values, &kind_index, &kind, &rank, &radius, &word_30, &command_set, &word_a4, &routine_set,
                            &group_value, &side, &word_29c, &formation, &range, &route_step})
      stream_take_u32(stream, *field);
    if (static_cast<int32_t>(version) > 1) stream_take_u32(stream, word_2a0);
  }
  if (values != NO_VALUES) {
    u.definition_template = static_cast<int32_t>(values);
    u.kind_index = static_cast<int32_t>(kind_index);
    u.kind = static_cast<int32_t>(kind);
    u.rank = static_cast<int32_t>(rank);
    u.radius = static_cast<int32_t>(radius);
    u.unit_word_30 = word_30;
    u.command_set = static_cast<int32_t>(command_set);
    std::memcpy(&u.margin_bound, &word_a4, 4);
    u.routine_set = static_cast<int32_t>(routine_set);
    std::memcpy(&u.group_value, &group_value, 4);
    u.side = stored_side(static_cast<int32_t>(side));
    u.template_word_29c = word_29c;
    u.formation_kind = static_cast<int32_t>(formation);
    u.range = static_cast<int32_t>(range) == RANGE_UNSET ? RANGE_DEFAULT : static_cast<int32_t>(range);
    u.template_word_2a0 = word_2a0;
    u.flags &= ~UNIT_FLAG_NO_VALUES_CLEARED;
    set_or_clear_bits(h2g(&u.flags), UNIT_FLAG_ROUTE_STEP, route_step);
    gameplay_calls().unit_behaviour_preset(h2g(&u));
  }
  copy_name(t.name, name);
}

uint32_t unit_template_store(uint32_t templ) {
  const uint32_t table = unit_template_table();
  if (!templ || !table) return 0;
  for (uint32_t i = 0; i < UNIT_TEMPLATES; ++i) {
    UnitTemplate& e = entry(table, i);
    if (e.own_index != -1) continue;
    unit_template_copy(h2g(&e), templ);
    e.own_index = static_cast<int32_t>(i);
    return 1;
  }
  return 0;
}

void unit_template_copy(uint32_t destination, uint32_t source) {
  if (!destination || !source) return;
  UnitTemplate& to = guest_ref<UnitTemplate>(destination);
  const UnitTemplate& from = guest_ref<UnitTemplate>(source);
  copy_name(to.name, from.name);
  to.own_index = from.own_index;
  actor_info_copy_template(h2g(&to.unit), h2g(&from.unit));
}

uint32_t apply_unit_template(uint32_t record, uint32_t n) {
  const uint32_t table = unit_template_table();
  if (!record || !table || n >= UNIT_TEMPLATES || entry(table, n).own_index == -1) return 0;
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(record);
  const uint32_t owner = resolve_cached(r.owner);
  if (!owner) return 0;
  const ActorInfoRecord& t = entry(table, n).unit;
  r.definition_template = t.definition_template;
  r.kind_index = t.kind_index;
  r.kind = t.kind;
  r.rank = t.rank;
  r.radius = t.radius;
  r.unit_word_30 = t.unit_word_30;
  r.template_word_29c = t.template_word_29c;
  r.template_word_2a0 = t.template_word_2a0;
  r.margin_bound = t.margin_bound;
  r.range = t.range;
  r.routine_set = t.routine_set;
  r.group_value = t.group_value;
  r.side = stored_side(t.side);
  r.formation_kind = t.formation_kind;
  guest_ref<EntityBase>(owner).side = r.side;
  r.template_index = static_cast<int32_t>(n);
  gameplay_calls().unit_behaviour_preset(record);
  return 1;
}
