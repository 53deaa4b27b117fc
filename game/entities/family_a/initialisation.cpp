// The family's MSG_INIT: the entity set-up, the substitute blocks on request,
// the seven weapons every entity carries, the material variant, the tick
// callback, the first state and mode.
#include <cstddef>
#include <cstdint>

#include "game/drawable_kinds/attached_shapes.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/weapon_classes/weapon_classes.h"

namespace {

constexpr int32_t NO_NODE = -1;

// One weapon: its group-3 class (the player's class where that differs), the
// record's node index words for its nodes a and b (0: none), whether it sits on
// the model, and its pair.
struct WeaponRow {
  uint32_t cls, player_cls;
  int32_t node_a, node_b; // index into the record's node table, or -1
  bool on_model;
  bool secondary_pair;
};
constexpr WeaponRow WEAPONS[7] = {
    {0, 0, 0, 11, true, false},
    {1, 1, 0, 11, true, false},
    {2, 2, 0, NO_NODE, true, false},
    {34, 34, 0, NO_NODE, true, false},
    {5, 9, NO_NODE, NO_NODE, false, true},
    {6, 10, NO_NODE, NO_NODE, false, true},
    {4, 4, 5, NO_NODE, true, true},
};

int32_t node_of(const FamilyAClassRecord &r, int32_t index) {
  return index < 0 ? -1 : r.load.nodes[index];
}
uint32_t class_word_of(uint32_t weapon) {
  const uint32_t body = weapon ? resolve_handle(weapon) : 0;
  return body ? guest_read<uint32_t>(body)
              : 0; // a weapon that was not made gives 0
}

void make_weapons(uint32_t handle, uint32_t body, uint32_t record) {
  FamilyABody &b = family_a_body(body);
  const FamilyAClassRecord &r = guest_ref<FamilyAClassRecord>(record);
  const bool player = (b.base.flags & ENTITY_FLAG_PLAYER) != 0;
  for (uint32_t i = 0; i < 7; ++i) {
    const WeaponRow &w = WEAPONS[i];
    const uint32_t pair =
        body + static_cast<uint32_t>(
                   w.secondary_pair ? offsetof(EntityBase, secondary_supply)
                                    : offsetof(EntityBase, primary_supply));
    b.weapons[i] = spawn_group3_object(
        player ? w.player_cls : w.cls, handle, w.on_model ? b.base.model : 0,
        node_of(r, w.node_a), node_of(r, w.node_b), pair);
  }
  b.base.primary_supply_word = class_word_of(b.weapons[0]);
  b.base.secondary_supply_word = class_word_of(b.weapons[4]);
  b.sound_a = b.sound_b = b.sound_c = b.sound_c_playing = 0;
  const uint32_t params =
      record +
      static_cast<uint32_t>(offsetof(FamilyAClassRecord, load.weapon_params));
  if (b.weapons[4])
    weapon_set_param_block(b.weapons[4], params);
  if (b.weapons[5])
    weapon_set_param_block(b.weapons[5], params + sizeof(WeaponBParams));
}

// The material variant by class slot: 10 for slots 56 and 57, 3 for 58, else 1,
// or player 0's choice (passed on unchanged) for an entity on the substitute
// blocks, whose shape effect goes off.
void apply_variant(uint32_t handle, FamilyABody &b) {
  if (!resolve_handle(handle))
    return;
  const uint32_t slot = handle_class(handle);
  const bool fixed = slot == 56 || slot == 57 || slot == 58;
  const int32_t variant =
      slot == 58           ? 3
      : fixed              ? 10
      : b.substitute_block ? guest_read<int32_t>(FAMILY_A_PLAYER0_VARIANT_ADDR)
                           : 1;
  family_a_dispatch_table_routine(b.base.model, slot, variant);
  if (!fixed && b.substitute_block)
    ssh_set_flag(b.ssh_instance, 0);
}

} // namespace

void family_a_init(uint32_t handle, uint32_t body, uint32_t header,
                   uint32_t init) {
  FamilyABody &b = family_a_body(body);
  const uint32_t record = b.record;
  const FamilyAClassRecord &r = guest_ref<FamilyAClassRecord>(record);
  b.base.class_block =
      record + static_cast<uint32_t>(offsetof(FamilyAClassRecord, block_m0_s0));
  b.set_params =
      record + static_cast<uint32_t>(offsetof(FamilyAClassRecord, set_params));
  entity_init_model(handle, body, init);
  const EntityInitRecord &in = guest_ref<EntityInitRecord>(init);
  b.base.secondary_count_max = r.count_limit;
  b.substitute_block = b.stop_request = b.removal_time = b.sound_c_playing = 0;
  if (in.family_flag) {
    for (uint32_t set = 0; set < 4; ++set)
      family_a_fill_block(FAMILY_A_SUBSTITUTE_BLOCKS_ADDR[set],
                          FAMILY_A_SUBSTITUTE_BASE_ADDR,
                          FAMILY_A_SUBSTITUTE_AREAS_ADDR[set], set, record);
    b.base.class_block = FAMILY_A_SUBSTITUTE_BLOCKS_ADDR[0];
    b.base.side = 1;
    b.substitute_block = 1;
  }
  ssh_set_flag(b.ssh_instance, (b.base.flags & ENTITY_FLAG_PLAYER) ? 0 : 1);
  const bool reduced = (guest_read<uint8_t>(FAMILY_A_LOAD_MODE_ADDR) &
                        FAMILY_A_REDUCED_LOAD_BIT) != 0;
  if (r.full_load || !reduced)
    make_weapons(handle, body, record);
  for (uint32_t &e : b.effects)
    e = 0;
  apply_variant(handle, b);
  guest_ref<InstanceHeader>(header).tick = guest_addr::family_a_tick;
  if (in.initial_state <= 2)
    family_a_request_state(header, static_cast<int16_t>(in.initial_state));
  b.locked_target = 0;
  family_a_set_mode(handle, in.mode);
  b.transition_wait = 0;
  b.keep_nodes = 0;
}
