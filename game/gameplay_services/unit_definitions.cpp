// Unit definitions
//
// Each unit record may own one live ActorDefinition (38 entries, one per record): its current,
// requested and previous kind, its order code with the rules its changes obey, a name and one
// action group per kind. The level data fills 100 templates of the same layout, which the unit's
// reset routine copies into its live entry. This file keeps both tables, loads and drops the
// level data resource, and answers the accessors the unit routines read definitions through.
#include <atomic>
#include <cstring>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_state.h"
#include "game/gameplay_services/marker_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/object_framework/actor_info.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t UNIT_FLAG_SQUAD_MEMBER = 0x80, UNIT_FLAG_PATH_MODE = 0x20000;
constexpr uint32_t PATH_FLAG_ONE_WAY = 0x02;
// The two orders that the route check in actor_def_value_12_allowed lets through to the ordinary
// rules.
constexpr uint32_t ORDER_CODE_PATH_HOLD = 6, ORDER_CODE_PATH_FREE = 13;

int32_t& used_count() { return guest_ref<int32_t>(ACTOR_DEF_USED_COUNT_ADDR); }

// The definition lookup: no record, an index of -1 or outside the table, or a free entry: none.
ActorDefinition* definition_of(uint32_t record) {
  if (!record) return nullptr;
  const int32_t index = guest_ref<ActorInfoRecord>(record).definition;
  if (index < 0 || index >= static_cast<int32_t>(ACTOR_DEFINITIONS)) return nullptr;
  ActorDefinition& d = actor_definition(static_cast<uint32_t>(index));
  return d.in_use ? &d : nullptr;
}

// Only logs, and at a limited rate; each caller returns its own neutral result.
void unresolved_case(const char* table, uint32_t index) {
  if (rate_first_then_pow2(gameplay_services_state().logs.image_case, 8))
    log_line("[GAME] %s: the case for %u names no known result; the neutral result is taken", table, index);
}

bool refused_by_rule(OrderRule rule, uint32_t current, uint32_t code) {
  switch (rule) {
    case OrderRule::A: return current == 5 || current == 2;
    case OrderRule::B: return current == 5 || current == 12;
    case OrderRule::C: return current == 6 || current == 7;
    case OrderRule::D: return current == code || current == 2 || current == 6 || current == 12 || current == 14;
    case OrderRule::E: return current == 8 || current == 11 || current == 14;
    case OrderRule::F: return current == 5 || current == 6;
    case OrderRule::G: return current != 6;
    case OrderRule::H: return true;
    case OrderRule::I: return current != 13;
    case OrderRule::J: return current != 1 && current != 13 && current != 15;
    case OrderRule::K: return false;
  }
  return false;
}

}  // namespace

// Packs two rules into each byte, even codes in the low nibble. Rule D (3) for code 5 becomes 0x30
// in byte 2. The array starts at zero, which the OR needs, and the 17th code leaves the last high
// nibble 0.
OrderRuleCases order_rule_cases(const OrderRule (&rules)[ORDER_CODES]) {
  OrderRuleCases c{};
  for (uint32_t i = 0; i < ORDER_CODES; ++i)
    c.nibbles[i / 2] |= static_cast<uint8_t>(static_cast<uint8_t>(rules[i]) << (4 * (i % 2)));
  return c;
}

// The index is not checked, here or for templates below; definition_of makes that test for a
// record's index.
ActorDefinition& actor_definition(uint32_t index) {
  return guest_ref<ActorDefinition>(ACTOR_DEFINITION_TABLE_ADDR + index * sizeof(ActorDefinition));
}
ActorDefinition& actor_def_template(uint32_t index) {
  return guest_ref<ActorDefinition>(ACTOR_DEFINITION_TEMPLATES_ADDR + index * sizeof(ActorDefinition));
}

// Works on either table, as templates and live entries have the same layout. The action groups and
// unit actions are reset along with it, since the definitions refer to groups that are being
// emptied.
void actor_def_table_init(uint32_t table, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    ActorDefinition& d = guest_ref<ActorDefinition>(table + static_cast<uint32_t>(i) * sizeof(ActorDefinition));
    d.kind = d.requested_kind = d.previous_kind = d.order_code = 0;
    d.template_index = -1;
    d.name[0] = 0;
    std::memset(d.groups, 0, sizeof d.groups);
    d.current_group = 0;
    d.in_use = 0;
  }
  reset_group_table();
  reset_unit_actions();
}

void load_actor_definitions() {
  // Both tables are emptied before the resource is requested; clearing them afterwards would wipe
  // whatever level data the load had put there.
  actor_def_table_init(ACTOR_DEFINITION_TEMPLATES_ADDR, ACTOR_DEF_TEMPLATES);
  actor_def_table_init(ACTOR_DEFINITION_TABLE_ADDR, ACTOR_DEFINITIONS);
  guest_write<uint32_t>(LEVEL_DATA_RESOURCE_ADDR, find_or_load_resource(LEVEL_DATA_RESOURCE_TYPE, LEVEL_DATA_NAME_ADDR));
}

void release_actor_definitions() {
  const uint32_t handle = guest_read<uint32_t>(LEVEL_DATA_RESOURCE_ADDR);
  if (!handle) return;
  release_resource(handle);
  // Forgetting the handle makes a second call do nothing instead of releasing the resource twice.
  guest_write<uint32_t>(LEVEL_DATA_RESOURCE_ADDR, 0);
}

void load_unit_tables() {
  reset_group_table();
  reset_unit_actions();
}

// Gives the record the first free entry, or returns 0 and leaves the record as it was when all are
// taken. The record's old index is overwritten unread, so an entry it still holds must be released
// first.
uint32_t actor_def_alloc(uint32_t record) {
  if (!record) return 0;
  for (uint32_t i = 0; i < ACTOR_DEFINITIONS; ++i) {
    ActorDefinition& d = actor_definition(i);
    if (d.in_use) continue;
    guest_ref<ActorInfoRecord>(record).definition = static_cast<int32_t>(i);
    // Clears what the last user left, since release resets only the in_use flag. It also makes
    // template_index 0, not the -1 that table initialisation sets.
    std::memset(&d, 0, sizeof d);
    d.in_use = 1;
    used_count() += 1;
    return 1;
  }
  return 0;
}

// A second call finds no definition and returns 0, so the used count drops once per entry.
uint32_t actor_def_release(uint32_t record) {
  ActorDefinition* d = definition_of(record);
  if (!d) return 0;
  std::atomic_ref<int32_t>(used_count()).fetch_sub(1);
  d->in_use = 0;
  guest_ref<ActorInfoRecord>(record).definition = -1;
  return 1;
}

uint32_t actor_def_entry(uint32_t record) {
  ActorDefinition* d = definition_of(record);
  return d ? h2g(d) : 0;
}

// A result of 0 can mean kind 0 or no definition; the two accessors below share this ambiguity.
uint32_t actor_def_value_0(uint32_t record) {
  ActorDefinition* d = definition_of(record);
  return d ? d->kind : 0;
}
uint32_t actor_def_value_8(uint32_t record) {
  ActorDefinition* d = definition_of(record);
  return d ? d->previous_kind : 0;
}
uint32_t actor_def_value_12(uint32_t record) {
  ActorDefinition* d = definition_of(record);
  return d ? d->order_code : 0;
}
// Stores the code without consulting the rules; actor_def_invoke is the checked way in.
void actor_def_set_value_12(uint32_t record, uint32_t code) {
  if (ActorDefinition* d = definition_of(record)) d->order_code = code;
}

// The tests run from general to specific: a record without a definition and one whose order is 0
// accept the change, then the route can refuse it, and last the rule of the new code decides.
uint32_t actor_def_value_12_allowed(uint32_t record, uint32_t code) {
  if (!record) return 0;
  const ActorDefinition* d = definition_of(record);
  if (!d) return 1;
  const uint32_t current = d->order_code;
  if (current == 0) return 1;
  const ActorInfoRecord& r = guest_ref<ActorInfoRecord>(record);
  if (r.route) {
    const uint32_t points = handle_field_d0_ptr(r.route);
    // A unit holding order 6 on a one-way route, or with the path mode flag set, may only go to 6
    // or 13. A change from 6 to 3 is refused here, while 13 must still pass its own rule below.
    if (points && ((guest_read<uint8_t>(points + PATH_FLAGS_OFFSET) & PATH_FLAG_ONE_WAY) || (r.status & UNIT_FLAG_PATH_MODE)) &&
        code != ORDER_CODE_PATH_HOLD && code != ORDER_CODE_PATH_FREE && current == ORDER_CODE_PATH_HOLD)
      return 0;
  }
  // Keeps the table read below within its nine bytes.
  if (code >= ORDER_CODES) return 0;
  // For code 5 this reads byte 2 and takes its high nibble, so 0xAA there gives 10, which is rule
  // K.
  const uint8_t rule = (ORDER_RULE_CASES().nibbles[code / 2] >> (4 * (code % 2))) & 0xF;
  // A nibble can hold 11 to 15, which name no rule; those are logged and refused.
  if (rule > static_cast<uint8_t>(OrderRule::K)) {
    unresolved_case("actor_def_value_12_allowed", code);
    return 0;
  }
  return refused_by_rule(static_cast<OrderRule>(rule), current, code) ? 0 : 1;
}

// For a record without a definition the check allows the change and the setter does nothing, so 1
// means not refused rather than stored.
uint32_t actor_def_invoke(uint32_t record, uint32_t code) {
  if (!record || !actor_def_value_12_allowed(record, code)) return 0;
  actor_def_set_value_12(record, code);
  return 1;
}

// Only records the wish; the kind itself changes in actor_def_apply_kind. Squad members are left
// out, so their requested kind stays untouched.
void actor_def_flags(uint32_t record, uint32_t kind) {
  ActorDefinition* d = definition_of(record);
  if (!d) return;
  ActorInfoRecord& r = guest_ref<ActorInfoRecord>(record);
  if (r.status & UNIT_FLAG_SQUAD_MEMBER) return;
  d->requested_kind = kind;
  // Set after the requested kind is stored, so code that sees the flag finds the kind in place.
  // The atomic OR keeps changes made to other status bits at the same time.
  std::atomic_ref<uint32_t>(r.status).fetch_or(UNIT_STATUS_KIND_PENDING);
}

// Moves the requested kind into place: kind 2 with 5 requested becomes previous 2, kind 5,
// requested 0. Call it once per request, because a further call would take the 0 as a request for
// kind 0.
void actor_def_apply_kind(uint32_t definition) {
  if (!definition) return;
  ActorDefinition& d = guest_ref<ActorDefinition>(definition);
  const uint32_t k = d.requested_kind;
  if (k >= ACTOR_DEF_KINDS) return;
  // A kind without a group of its own keeps the unit on the group it was working.
  if (d.groups[k]) d.current_group = d.groups[k];
  d.previous_kind = d.kind;
  d.kind = k;
  d.requested_kind = 0;
}

// The table byte selects one of four results, so case 1 gives 2 and case 3 gives 1. A kind outside
// 0..13 gives 1, while a missing definition gives 0.
uint32_t actor_def_kind_check(uint32_t record) {
  const ActorDefinition* d = definition_of(record);
  if (!d) return 0;
  if (d->kind >= ACTOR_DEF_KINDS) return 1;
  const uint8_t c = KIND_CHECK_CASES().result_case[d->kind];
  if (c >= 4) return unresolved_case("actor_def_kind_check", d->kind), 0;
  return KIND_CHECK_RESULTS[c];
}

uint32_t actor_def_kind_value(uint32_t record) {
  constexpr uint32_t NEUTRAL = 3;
  const ActorDefinition* d = definition_of(record);
  if (!d || d->kind == 0 || d->kind >= ACTOR_DEF_KINDS) return NEUTRAL;
  // The table starts at kind 1, hence the subtraction; kind 0 was answered above and would
  // otherwise index before the array.
  const uint8_t c = KIND_VALUE_CASES().value_case[d->kind - 1];
  if (c >= 4) return unresolved_case("actor_def_kind_value", d->kind), NEUTRAL;
  return KIND_VALUE_RESULTS[c];
}

// Copies everything except in_use, so a live entry filled from a template stays allocated whatever
// the template's flag says.
void actor_def_copy(uint32_t destination, uint32_t source) {
  if (!destination || !source) return;
  ActorDefinition& to = guest_ref<ActorDefinition>(destination);
  const ActorDefinition& from = guest_ref<ActorDefinition>(source);
  to.kind = from.kind;
  to.requested_kind = from.requested_kind;
  to.order_code = from.order_code;
  to.current_group = from.current_group;
  to.template_index = from.template_index;
  to.previous_kind = from.previous_kind;
  // The name up to and including its NUL; a name that fills its field stops at the field's end.
  const size_t n = strnlen(from.name, sizeof from.name);
  // The name "abc" copies 4 bytes, and what lay behind them in the destination stays. A name
  // filling all 100 bytes has no NUL, so readers must bound their reads by the field size.
  std::memcpy(to.name, from.name, n < sizeof from.name ? n + 1 : n);
  std::memcpy(to.groups, from.groups, sizeof to.groups);
  to.current_group = from.current_group;
}
