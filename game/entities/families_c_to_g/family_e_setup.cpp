// Family E set-up and modes: the entity's set-up with its weapons and launcher, and what each of
// the three movement modes installs on entry.
#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_e_constants.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"

namespace {

// Arms the entity once at set-up, then swaps its class block and routines each time a movement
// mode is entered. Set-up creates the guns and the launcher, selects weapon set 0 and requests the
// starting mode; mode entry leaves the weapon set alone. Objects are kept as handles, while a body
// is an address that can change when the entity moves. Mode entry therefore resolves the handle
// again after its message and after each effect it spawns, and stops if the entity is gone.
EntityBase& head_of(uint32_t body) { return family_e_body(body).head; }

// Every gun made here is given the entity's one primary_supply field, so both weapon sets refer to
// the same reserve.
uint32_t make_weapon(uint32_t cls, uint32_t handle, uint32_t body, int32_t node) {
  return spawn_group3_object(cls, handle, head_of(body).model, node, -1, guest_field(body, &EntityBase::primary_supply));
}

// Reads the first word of the weapon's body, or gives 0 when the handle does not resolve.
uint32_t class_data_of(uint32_t weapon) {
  const uint32_t wb = resolve_handle(weapon);
  return wb ? guest_read<uint32_t>(wb) : 0;
}

// A two-muzzle gun of class 35: both muzzle entries cleared, then the fire pattern and the nodes.
void set_muzzles(uint32_t weapon, uint32_t pattern, int32_t first, int32_t second) {
  const uint32_t wb = resolve_handle(weapon);
  if (!wb) return;
  // The default layout has to come first: it clears the muzzle entries that are filled in below.
  weapon_a_default_layout(wb);
  WeaponABody& w = guest_ref<WeaponABody>(wb);
  w.fire_pattern = static_cast<int32_t>(pattern);
  w.muzzle_count = 2;
  w.muzzle_nodes[0] = first;
  w.muzzle_nodes[1] = second;
}

void enter_mode(uint32_t mode, uint32_t handle, uint32_t header, uint32_t body) {
  const uint32_t record = family_e_body(body).class_record;
  EntityBase& e = head_of(body);
  // Gravity acts in mode 0 alone, and the bit is written both ways because the previous mode may
  // have left it in either state.
  if (mode == 0) e.flags &= ~ENTITY_FLAG_NO_GRAVITY;
  else e.flags |= ENTITY_FLAG_NO_GRAVITY;
  e.class_block = family_e_mode_block_addr(record, mode);
  // Class 24 in mode 2 is the one case that takes the small motion callback; class 35 uses the
  // common one in all three modes.
  e.motion_routine = mode == 2 && handle_class(handle) == FAMILY_E_PLAYER_SLOT ? guest_addr::motion_update_callback_small
                                                                             : guest_addr::motion_update_callback;
  e.after_motion_routine = mode == 0   ? family_e_surface_callback_routine_word()
                           : mode == 1 ? entity_surface_callback_mode1_routine_word()
                                       : guest_addr::entity_surface_callback_mode2;
  e.flagged_routine = family_e_aim_routine_word();
  e.phase_routine = family_e_weapon_set_cycle_routine_word();
  guest_ref<InstanceHeader>(header).tick = family_e_tick_routine_word();
  e.flags &= ~(ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER);
  e.flags |= FAMILY_E_MODE_FLAGS_SET;
  e.motion_flags &= ~MOTION_FLAG_FULL_DRIVE;
  // Sent whatever the player-object word holds: without a player object it reaches nobody.
  send_message_word(MSG_LINK, handle, e.player_object, FAMILY_E_CAMERA_CODES[mode]);
  // The link message may have moved the entity: its body is found again.
  if (!(body = resolve_handle(handle))) return;
  // Leaving a mode lowers the rig, so an entity whose flagged routine is still enabled gets it
  // raised again here.
  if (head_of(body).flags & ENTITY_FLAG_RUN_FLAGGED) family_e_aim_rig_on(body);
  // Mode 0 spawns no effects, nor does an entity without a class record.
  if (mode != 0 && record) {
    const FamilyEClassRecord& r = guest_ref<FamilyEClassRecord>(record);
    const uint32_t classes[3] = {35, 35, 26};
    for (uint32_t i = 0; i < 3; ++i) {
      // These are effect classes, so 35 here is unrelated to entity class 35. The tick feeds the
      // speed level to effects 0 and 1, not to the third. The handle is stored only after the body
      // has been found again, since the spawn may have moved it.
      const uint32_t effect = spawn_with_params(classes[i], head_of(body).model, r.effect_nodes[i], 0, 0, 0, 0);
      if (!(body = resolve_handle(handle))) return;
      family_e_body(body).mode_effects[i] = effect;
    }
  }
  // The tick reads this: at 1 the behaviour gets the linked object as its target, at 0 (mode 2)
  // its target is cleared.
  family_e_body(body).track_target = mode == 2 ? 0 : 1;
}

}  // namespace

void family_e_init(uint32_t header, uint32_t handle, uint32_t body, uint32_t record) {
  const uint32_t class_record = family_e_body(body).class_record;
  // Mode 0's block is put in place before the model set-up runs, whichever mode is requested
  // later.
  head_of(body).class_block = family_e_mode_block_addr(class_record, 0);
  entity_init_model(handle, body, record);
  if (!(body = resolve_handle(handle))) return;
  family_e_body(body).stop_requested = 0;
  const int32_t* nodes = class_record ? guest_ref<FamilyEClassRecord>(class_record).weapon_nodes : nullptr;
  // Without a class record each weapon node becomes -1.
  const auto node = [nodes](int i) { return nodes ? nodes[i] : -1; };
  if (handle_class(handle) == FAMILY_E_SISTER_SLOT) {
    // Class 35 has one gun per set with two muzzles, so the guns are spawned with node -1 and
    // their nodes given afterwards: 0 and 1 to set 0, 2 and 3 to set 1.
    const uint32_t set0 = make_weapon(26, handle, body, -1);
    family_e_body(body).set0_weapon = set0;
    const uint32_t set1 = make_weapon(25, handle, body, -1);
    family_e_body(body).set1_weapon = set1;
    head_of(body).primary_supply_word = class_data_of(set0);
    set_muzzles(set0, FAMILY_E_MUZZLE_PATTERN_SET0, node(0), node(1));
    set_muzzles(set1, FAMILY_E_MUZZLE_PATTERN_SET1, node(2), node(3));
  } else {
    const uint8_t classes[4] = {23, 23, 24, 24};
    for (int i = 0; i < 4; ++i) {
      // Class 24 has four single guns, one per node. Indices 0 and 1 fill the first pair; index 2
      // goes to slot 2 - 2 = 0 of the second.
      const uint32_t w = make_weapon(classes[i], handle, body, node(i));
      (i < 2 ? family_e_body(body).set0_weapon_pair[i] : family_e_body(body).set1_weapon_pair[i - 2]) = w;
    }
    head_of(body).primary_supply_word = class_data_of(family_e_body(body).set0_weapon_pair[0]);
  }
  // Unlike the guns, the launcher is given no model or node, and it refers to the secondary
  // reserve.
  const uint32_t launcher = spawn_group3_object(11, handle, 0, -1, -1, guest_field(body, &EntityBase::secondary_supply));
  family_e_body(body).launcher = launcher;
  head_of(body).secondary_supply_word = class_data_of(launcher);
  family_e_body(body).weapon_set = 0;
  if (class_record)
    weapon_set_param_block(launcher, class_record + static_cast<uint32_t>(offsetof(FamilyEClassRecord, launcher_params)));
  EntityBase& e = head_of(body);
  e.flags &= ~ENTITY_FLAG_NO_GRAVITY;
  e.motion_routine = guest_addr::motion_update_callback;
  e.flagged_routine = family_e_aim_routine_word();
  // Matches the weapon_set of 0 chosen above; the two must agree.
  e.fire_routine = family_e_fire_set0_routine_word();
  family_e_body(body).track_target = 0;
  guest_ref<InstanceHeader>(header).tick = family_e_tick_routine_word();
  // The initial mode comes from the level record: 0, 1 and 2 are modes, anything else none.
  const uint32_t mode = record ? guest_ref<EntityInitRecord>(record).initial_state : 0xFFFFFFFFu;
  // The value is unsigned, so a missing record (0xFFFFFFFF) fails this test just as 3 would, and
  // the entity stays without a mode.
  if (mode <= 2) single_class_request_state(header, static_cast<int16_t>(mode));
  // With no aim object held, the first tick chooses one, trying the recorded attackers before
  // searching.
  family_e_body(body).aim_object = 0;
}

void family_e_enter_mode0(uint32_t handle, uint32_t header, uint32_t body) { enter_mode(0, handle, header, body); }
void family_e_enter_mode1(uint32_t handle, uint32_t header, uint32_t body) { enter_mode(1, handle, header, body); }
void family_e_enter_mode2(uint32_t handle, uint32_t header, uint32_t body) { enter_mode(2, handle, header, body); }
