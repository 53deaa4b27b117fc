// Unit presets and chance tests
//
// A unit's kind (1..5) turned into numbers: the preset stored in its record and moved by the
// difficulty for units of side -1, random intervals from per-kind ranges, a per-kind scale, a
// per-kind integer and two percentage tests. Each routine takes its case through the kind's case
// table; kinds outside 1..5 take the routine's default.
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_memory.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

constexpr int32_t SIDE_DIFFICULTY = -1;

// The case 0..4 of the unit's kind through `cases`, -1 for a kind outside 1..5.
int32_t kind_case(uint32_t unit, const ChosenValue<KindCases>& cases) {
  const int32_t kind = rec(unit).kind;
  if (kind < 1 || kind > 5) return -1;
  const int32_t c = cases().kind_case[kind - 1];
  return c <= 4 ? c : -1;
}

int32_t difficulty() { return guest_read<int32_t>(DIFFICULTY_LEVEL_ADDR); }

// r % span + base, from one draw of the first stream.
float draw(uint32_t span, uint32_t base) { return static_cast<float>(random_int() % span + base); }

}  // namespace

void unit_behaviour_preset(uint32_t unit) {
  if (!unit) return;
  const int32_t c = kind_case(unit, UNIT_KIND_CASES);
  F87 v = F87(guest_read<float>(UNIT_PRESETS_ADDR + 4u * static_cast<uint32_t>(c + 1)));
  if (rec(unit).side == SIDE_DIFFICULTY) {
    if (difficulty() == 0) v = v + F87(guest_read<float>(PRESET_EASY_BONUS_ADDR));
    else if (difficulty() == 2) v = v - F87(guest_read<float>(PRESET_HARD_MALUS_ADDR));
  }
  rec(unit).preset = v.to_float();
  if (F87(rec(unit).preset) < F87(K_FLOAT_ZERO())) rec(unit).preset = 0.0f;
}

float random_command_a(uint32_t unit) {
  if (!unit) return guest_read<float>(COMMAND_A_NO_UNIT_ADDR);
  static constexpr uint32_t SPAN[5] = {1200, 800, 400, 200, 100}, BASE[5] = {1500, 800, 400, 200, 50};
  const int32_t c = kind_case(unit, UNIT_KIND_CASES);
  return c < 0 ? draw(400, 400) : draw(SPAN[c], BASE[c]);
}

float random_command_b(uint32_t unit, float x) {
  if (!unit) return K_FLOAT_ZERO();
  static constexpr uint32_t SCALE[4] = {COMMAND_B_SCALE_1_ADDR, COMMAND_B_SCALE_2_ADDR, COMMAND_B_SCALE_3_ADDR,
                                        COMMAND_B_SCALE_4_ADDR};
  const int32_t c = kind_case(unit, UNIT_KIND_CASES);
  if (c < 0 || c == 4) return x;
  return (F87(x) * F87(guest_read<float>(SCALE[c]))).to_float();
}

float random_command_c(uint32_t unit) {
  if (!unit) return K_FLOAT_ZERO();
  static constexpr uint32_t SPAN[5] = {1500, 800, 800, 800, 400}, BASE[5] = {3500, 3000, 2400, 1800, 1200};
  const int32_t c = kind_case(unit, UNIT_KIND_CASES);
  return c < 0 ? K_FLOAT_ZERO() : draw(SPAN[c], BASE[c]);
}

uint32_t unit_kind_value(uint32_t unit) {
  if (!unit) return 0;
  static constexpr uint32_t VALUE[4] = {1, 4, 100000, 2};
  const int32_t c = kind_case(unit, UNIT_KIND_VALUE_CASES);
  return c < 0 || c > 3 ? 2 : VALUE[c];
}

uint32_t unit_kind_of(uint32_t unit) { return unit ? static_cast<uint32_t>(rec(unit).kind) : 0; }

uint32_t unit_chance_with_difficulty(uint32_t unit) {
  if (!unit) return 0;
  static constexpr int32_t THRESHOLD[5] = {35, 45, 75, 85, 100};
  const int32_t p = static_cast<int32_t>(random_int() % 100);
  int32_t bonus = 0;
  if (rec(unit).side == SIDE_DIFFICULTY) bonus = difficulty() == 0 ? -10 : difficulty() == 2 ? 10 : 0;
  const int32_t c = kind_case(unit, UNIT_KIND_CASES);
  return p < (c < 0 ? 25 : THRESHOLD[c]) + bonus ? 1 : 0;
}

uint32_t unit_chance_by_kind(uint32_t unit) {
  if (!unit) return 0;
  static constexpr int32_t THRESHOLD[5] = {58, 68, 78, 88, 100};
  int32_t p = static_cast<int32_t>(random_int() % 100);
  if (const uint32_t body = resolve_handle(rec(unit).owner)) {
    const float zero = K_FLOAT_ZERO();
    const EntityBase& e = guest_ref<EntityBase>(body);
    // A turning owner (any turn rate set) is easier to hit.
    for (const float v : {e.angular_velocity.x, e.angular_velocity.y, e.angular_velocity.z})
      if (v != zero) {
        p += 20;
        break;
      }
  }
  const int32_t c = kind_case(unit, UNIT_KIND_CASES);
  return p < (c < 0 ? 50 : THRESHOLD[c]) ? 1 : 0;
}
