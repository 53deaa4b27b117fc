// Unit sequence routines
//
// The two sequence tables the routine sets' step routines walk (rebuilt at every level start:
// row 0 checks the band-A limit, row 1 the band-B limit), the step routines, and the choose
// routine that picks a row from where the owner's linked object stands in the owner's two
// distance bands.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/gameplay_services_state.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

constexpr uint32_t OWNER_LIMIT_A_REACHED = 0x04, OWNER_LIMIT_B_REACHED = 0x08, OWNER_LIMIT_A_EXTRA = 0x10;
constexpr uint32_t OWNER_FLAG_80000 = 0x80000;

void table_init(uint32_t rows, uint32_t count_addr, uint32_t row0, uint32_t row1) {
  for (uint32_t i = 0; i < COMMAND_ROWS_MAX; ++i) clear_record11(rows + i * sizeof(CommandRow));
  guest_ref<CommandRow>(rows).routines[0] = row0;
  guest_ref<CommandRow>(rows).count = 1;
  guest_ref<CommandRow>(rows + sizeof(CommandRow)).routines[0] = row1;
  guest_ref<CommandRow>(rows + sizeof(CommandRow)).count = 1;
  guest_write<int32_t>(count_addr, 2);
}

// The band record's float at `offset` (a record of three float addresses); false when missing.
bool band_float(uint32_t band, uint32_t offset, float& out) {
  const uint32_t address = band ? guest_read<uint32_t>(band + offset) : 0;
  if (!address) return false;
  out = guest_read<float>(address);
  return true;
}
bool in_band(uint32_t band, float d) {
  float lo = 0, hi = 0;
  if (!band || !band_float(band, 8, hi) || !band_float(band, 4, lo)) return false;
  return d <= hi && lo <= d;
}

// Sets the owner's limit flag unless the band's limit is above zero and the owner's value below it.
bool below_limit(uint32_t band, float value) {
  float limit = 0;
  return band && band_float(band, 0, limit) && limit > K_FLOAT_ZERO() && value < limit;
}

}  // namespace

uint32_t sequence_table_a_init() {
  table_init(SEQUENCE_TABLE_A_ADDR, SEQUENCE_ROWS_A_ADDR, sequence_check_limit_a_routine_word(),
             sequence_check_limit_b_routine_word());
  return 1;
}

uint32_t sequence_table_b_init() {
  table_init(SEQUENCE_TABLE_B_ADDR, SEQUENCE_ROWS_B_ADDR, sequence_check_limit_a_routine_word(),
             sequence_check_limit_b_routine_word());
  return 1;
}

uint32_t unit_sequence_step_a(uint32_t unit) {
  return run_command_sequence_step(SEQUENCE_TABLE_A_ADDR, guest_read<uint32_t>(SEQUENCE_ROWS_A_ADDR), unit);
}

uint32_t unit_sequence_step_b(uint32_t unit) {
  return run_command_sequence_step(SEQUENCE_TABLE_B_ADDR, guest_read<uint32_t>(SEQUENCE_ROWS_B_ADDR), unit);
}

namespace {
// The unit's owner entity's body, 0 for no unit or an owner that does not resolve.
uint32_t owner_body(uint32_t unit) { return unit ? resolve_handle(rec(unit).owner) : 0; }

// That the units shoot: the first fire request a run's units give their entities, then at the
// powers of two, with the entity it is for and the one it shoots at.
void log_fire_request(uint32_t unit, uint32_t body, const char* which) {
  RateLimit& requests = gameplay_services_state().logs.fire_requests;
  if (rate_first_then_pow2(requests, 1))
    log_line("[UNIT] the unit of %08X asks it for a %s shot at %08X (%llu requests so far)", rec(unit).owner, which,
             linked_object_lookup(rec(unit).owner, body),
             static_cast<unsigned long long>(requests.count.load(std::memory_order_relaxed)));
}
}  // namespace

void sequence_check_limit_a(uint32_t unit) {
  const uint32_t body = owner_body(unit);
  if (!body) return;
  EntityBase& e = guest_ref<EntityBase>(body);
  if (below_limit(e.primary_supply_word, e.primary_supply)) return;
  e.flags |= OWNER_LIMIT_A_REACHED;
  if (e.flags & OWNER_FLAG_80000) e.flags |= OWNER_LIMIT_A_EXTRA;
  log_fire_request(unit, body, "primary");
}

void sequence_check_limit_b(uint32_t unit) {
  const uint32_t body = owner_body(unit);
  if (!body) return;
  EntityBase& e = guest_ref<EntityBase>(body);
  if (below_limit(e.secondary_supply_word, e.secondary_supply)) return;
  locked_or32(guest_field(body, &EntityBase::flags), OWNER_LIMIT_B_REACHED);
  log_fire_request(unit, body, "secondary");
}

int32_t choose_sequence_row(uint32_t unit) {
  if (!unit) return -1;
  const uint32_t owner = rec(unit).owner;
  const uint32_t body = resolve_handle(owner);
  if (!body) return -1;
  const EntityBase& e = guest_ref<EntityBase>(body);
  if (!e.primary_supply_word && !e.secondary_supply_word) return -1;
  const uint32_t linked = linked_object_lookup(owner, body);
  if (!is_object_alive(linked)) return -1;
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(sizeof(Vec3));
  if (!at || !object_get_position(linked, at)) return -1;
  const float d = vec3_distance(at, guest_field(body, &EntityBase::position));
  const bool in_b = in_band(e.secondary_supply_word, d), in_a = in_band(e.primary_supply_word, d);
  const uint32_t chance = unit_chance_by_kind(unit);
  static constexpr uint32_t FACTORS[4] = {SEQUENCE_FACTOR_1_ADDR, SEQUENCE_FACTOR_2_ADDR, SEQUENCE_FACTOR_3_ADDR,
                                          SEQUENCE_FACTOR_4_ADDR};
  const int32_t selector = rec(unit).kind_index;
  uint32_t factor = SEQUENCE_FACTOR_4_ADDR;
  if (selector >= 1 && selector <= 4) {
    const uint8_t c = SEQUENCE_FACTOR_CASES().factor_case[selector - 1];
    if (c < 4) factor = FACTORS[c];
  }
  const uint32_t block = e.class_block;
  const uint32_t class_float = block ? guest_ref<EntityClassBlock>(block).secondary_supply_max : 0;
  const F87 v = F87(class_float ? guest_read<float>(class_float) : 0.0f) * F87(guest_read<float>(factor));
  if (in_b && v < F87(e.secondary_supply) && chance) return 1;
  if (in_a) return 0;
  return in_b ? 1 : 0;
}

uint32_t unit_choose_sequence(uint32_t unit, uint32_t body) {
  if (!unit || !body || !is_object_alive(linked_object_lookup(rec(unit).owner, body))) return 0;
  const int32_t row = choose_sequence_row(unit);
  rec(unit).command_row = row;
  rec(unit).command_column = 0;
  return row >= 0 ? 1 : 0;
}
