// Family C message handler, states and set-up: a new slot's model copy and terrain shape, the
// set-up with three weapons and the routine slots, the aim rig's pose, the weapon modes, and the
// road from alive through dying and sinking to the unit's own destruction.
#include <cstring>

#include "game/drawable_kinds/attached_shapes.h"
#include "game/entities/families_c_to_g/entity_families_shared.h"
#include "game/entities/families_c_to_g/family_c.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_constants.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/random.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/resources/resource_types.h"
#include "game/terrain_object/terrain_object.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

namespace {

// ALIVE is requested at the end of set-up, damage leads to DYING, and the dying timer may lead to
// SINKING. No path here leads back.
enum : int16_t { ALIVE = 0, DYING = 1, SINKING = 2 };
constexpr uint32_t PRIMARY_CLASS = 27, LAUNCHER_A_CLASS = 5, LAUNCHER_B_CLASS = 6;
constexpr int32_t MUZZLE_PATTERN = 3;
constexpr int32_t MODE_STEP = 2;  // the mode request's data word that steps the weapon mode
// Modes 0 to 2 have weapons and routines of their own; the mode step wraps at this count.
constexpr int32_t MODES = 3;
constexpr float SHAPE_RANGE = 220.0f, SHAPE_DISTANCE = 67.5f;
constexpr uint32_t CLASS_ANIM_BLEND_MS = 250, CLASS_ANIM_PRIORITY = 5;
// The rig's records in the order the pose switches them.
constexpr int32_t RIG_ORDER[] = {0, 2, 1};

FamilyCBody& unit(uint32_t body) { return guest_ref<FamilyCBody>(body); }
// Needs a non-zero family block. The message handler and the set-up routines check that before
// they come here.
FamilyCClassBlock& block_of(uint32_t body) { return guest_ref<FamilyCClassBlock>(unit(body).family_block); }

// A weapon's class data (the first word of its body), 0 for a weapon that does not resolve.
uint32_t class_data_of(uint32_t weapon) {
  const uint32_t wb = resolve_handle(weapon);
  return wb ? guest_read<uint32_t>(wb) : 0;
}

// Follows two addresses: the unit's class block, then the block word, which holds the address of
// the value. Either one being zero gives 0.0. The class block is set in family_c_init, so before
// that the result is 0.0 as well.
float block_float(uint32_t body, uint32_t EntityClassBlock::*entry) {
  const uint32_t block = unit(body).head.class_block;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return at ? guest_read<float>(at) : 0.0f;
}
// Lays the default layout first and then overrides it with two muzzles at the class's nodes; the
// other way round the defaults would overwrite them. The primary weapon's handle must already be
// stored in the unit, and a weapon that does not resolve is passed over.
void set_up_muzzles(uint32_t body) {
  const uint32_t wb = resolve_handle(unit(body).primary_weapon);
  if (!wb) return;
  weapon_a_default_layout(wb);
  WeaponABody& w = guest_ref<WeaponABody>(wb);
  w.fire_pattern = MUZZLE_PATTERN;
  w.muzzle_count = 2;
  for (int32_t k = 0; k < 2; ++k) w.muzzle_nodes[k] = block_of(body).primary_muzzle_nodes[k];
}

// Against a class value of 0.25, a roll of 0.6 sinks the unit and a roll of exactly 0.25 does not,
// so a higher value makes sinking rarer.
void dying_timer(uint32_t header, uint32_t handle, uint32_t body) {
  // Strictly above the class's chance sinks the unit; otherwise it damages itself and stays.
  if (random_float() > F87(block_float(body, &EntityClassBlock::handler_chance)))
    single_class_request_state(header, SINKING);
  else
    entity_timer_damage(handle, body);
}

// Covers the unit's life before its first state request: construct copies the model, init brings
// in the weapons and asks for ALIVE. For init the data word is the set-up record.
uint32_t default_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_CONSTRUCT: family_c_construct(handle, body); return 1;
    case MSG_INIT: family_c_init(handle, body, header, data); return 1;
    case MSG_DESTROY: family_c_destroy(handle, body, header); return 1;
    default: return entity_default_case("ENTITY", handle, body, id, data);
  }
}

// Returns 1 for a message dealt with here and 0 for the rest. Leaving the state and destruction
// both lower the aim rig first, while the model is still there to be posed.
uint32_t alive_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t sender, uint32_t data) {
  uint32_t word = 0;
  switch (id) {
    case MSG_STATE_EXIT:
      model_demote_first_channel(unit(body).head.model);
      family_c_deactivate(body);
      return 1;
    case MSG_DESTROY:
      family_c_deactivate(body);
      family_c_destroy(handle, body, header);
      return 1;
    case MSG_LINK: entity_on_1000_link(handle, sender, 1); return 1;
    case MSG_UNIT_CALLBACK:
      if (const uint32_t record = actor_info_record(handle, body)) call_instance_callback(record, body, data);
      return 1;
    case MSG_DAMAGE:
      // Applying damage can end the unit outright, so the handle is resolved again before the
      // state is requested through its header.
      if (entity_apply_damage(handle, body, data) && resolve_handle(handle)) single_class_request_state(header, DYING);
      return 1;
    case MSG_ACTIVATE:
      // The flag remembers that the rig is up, so a repeated activation does not start the pose a
      // second time.
      if (!(unit(body).head.flags & ENTITY_FLAG_RUN_FLAGGED)) {
        unit(body).head.flags |= ENTITY_FLAG_RUN_FLAGGED;
        family_c_pose_on(body);
      }
      return 1;
    case MSG_DEACTIVATE: family_c_deactivate(body); return 1;
    case MSG_BEHAVIOUR_REPORT: entity_update_unit_flags(handle, body, data); return 1;
    case MSG_ROUTE_POINT: copy_actor_info(handle, body, data); return 1;
    case MSG_PLAY_ACTION_ANIM:
      model_play_anim_once_partial(unit(body).head.model, block_of(body).anims.slot_30, CLASS_ANIM_BLEND_MS,
                                   CLASS_ANIM_PRIORITY);
      return 1;
    case MSG_SET_WEAPON_MODE:
      // The word is passed on unchecked; family_c_set_mode deals with values outside 0 to 2. If no
      // word can be read the mode stays as it is.
      if (entity_data_word("ENTITY", data, id, word)) family_c_set_mode(body, static_cast<int32_t>(word));
      return 1;
    case MSG_MODE_REQUEST:
      // Only the word 2 steps the mode, going 0, 1, 2 and back to 0. Other requests are accepted
      // without effect.
      if (entity_data_word("ENTITY", data, id, word) && static_cast<int32_t>(word) == MODE_STEP)
        family_c_set_mode(body, (unit(body).weapon_mode + 1) % MODES);
      return 1;
    default: return 0;
  }
}

// The dying state is the single classes' wreck but for its timer, which may sink the unit.
uint32_t dying_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  if (id != MSG_TIMER) return single_class_wreck_case(header, handle, body, id, data);
  dying_timer(header, handle, body);
  return 1;
}

// The state's timer message ends the unit by destroying its object. Messages other than enter,
// damage and timer return 0.
uint32_t sinking_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id) {
  switch (id) {
    case MSG_STATE_ENTER: entity_start_model_timed_mode(header, body); return 1;
    case MSG_DAMAGE: return 1;  // the sinking unit takes no more damage
    case MSG_TIMER: destroy_object(handle); return 1;
    default: return 0;
  }
}

}  // namespace

// Gives a new slot its own copy of the class's template model and attaches a terrain shape to it.
// Without a class record the family block stays zero, which family_c_init and the message handler
// test later.
void family_c_construct(uint32_t handle, uint32_t body) {
  FamilyCBody& u = unit(body);
  const uint32_t slot = handle_class(handle);
  u.head.speech_table = 0;
  u.family_block = family_c_class_data(slot);
  if (slot == 54) u.head.speech_table = entity_slot54_cue_table();
  if (!u.family_block) return;  // no class record: nothing to copy
  const uint32_t model = instantiate_resource(block_of(body).template_model);
  unit(body).head.model = model;
  // Read straight from the class record, because the unit's class_block, which block_float
  // follows, is not set until family_c_init.
  const uint32_t height_at = block_of(body).block.collision_radius;
  const F87 height = F87(height_at ? guest_read<float>(height_at) : 0.0f);
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  if (!point) return;
  const Vec3 p = unit(body).head.position;
  // The point lies one height below the unit's position and the shape gets twice the height: with
  // a height of 3 and y at 10, the point's y is 7 and the size is 6.
  guest_write(point, Vec3{p.x, (F87(p.y) - height).to_float(), p.z});
  ssh_spawn_attached(terrain_resource(), model, (F87(2.0f) * height).to_float(), SHAPE_RANGE, point, SINGLE_SSH_ANGLE,
                     SHAPE_DISTANCE);
}

// Sets up the model, then the weapons, then the routines, and requests ALIVE near the end. The
// body is resolved again after the calls that may have ended the unit, and set-up stops if it is
// gone.
void family_c_init(uint32_t handle, uint32_t body, uint32_t header, uint32_t record) {
  if (!unit(body).family_block) return;
  // Points into the shared class record, so units of one class read the same block. It is set
  // ahead of the model set-up and the routines that work from it.
  unit(body).head.class_block = unit(body).family_block + static_cast<uint32_t>(offsetof(FamilyCClassBlock, block));
  entity_init_model(handle, body, record);
  if (!(body = resolve_handle(handle))) return;
  const uint32_t model = unit(body).head.model;
  // The weapon gets the address of the unit's primary reserve, not a copy of the amount.
  const uint32_t primary = spawn_group3_object(PRIMARY_CLASS, handle, model, -1, -1, guest_field(body, &EntityBase::primary_supply));
  if (!(body = resolve_handle(handle))) return;
  unit(body).primary_weapon = primary;
  // Both launchers draw on the second reserve.
  const uint32_t reserve_b = guest_field(body, &EntityBase::secondary_supply);
  const uint32_t a = spawn_group3_object(LAUNCHER_A_CLASS, handle, 0, -1, -1, reserve_b);
  const uint32_t b = spawn_group3_object(LAUNCHER_B_CLASS, handle, 0, -1, -1, reserve_b);
  if (!(body = resolve_handle(handle))) return;
  FamilyCBody& u = unit(body);
  u.launcher_a = a;
  u.launcher_b = b;
  // A weapon that could not be made (a full pool) gives no class data and fires nothing.
  if (!resolve_handle(primary) || !resolve_handle(a) || !resolve_handle(b))
    log_line("[ENTITY] entity class %u: a weapon could not be made", handle_class(handle));
  // The supply words start with the primary weapon and the first launcher, the pair that belongs
  // to mode 0.
  u.head.primary_supply_word = class_data_of(primary);
  u.head.secondary_supply_word = class_data_of(a);
  // Mode 0 is set up by hand here and in the fire routine below. family_c_set_mode returns early
  // when the mode is unchanged, so calling it with 0 would set neither.
  u.weapon_mode = 0;
  set_up_muzzles(body);
  const uint32_t params = unit(body).family_block;
  // The parameter blocks lie in the class record, and the launchers are given their addresses
  // there.
  if (resolve_handle(a)) weapon_set_param_block(a, params + static_cast<uint32_t>(offsetof(FamilyCClassBlock, launcher_a_params)));
  if (resolve_handle(b)) weapon_set_param_block(b, params + static_cast<uint32_t>(offsetof(FamilyCClassBlock, launcher_b_params)));
  EntityBase& e = unit(body).head;
  e.motion_routine = guest_addr::motion_update_callback;
  e.after_motion_routine = entity_surface_callback_routine_word();
  e.flagged_routine = entity_aim_nodes_track_single_routine_word();
  e.fire_routine = family_c_fire_routine(0);
  e.flags |= SINGLE_SURFACE_FLAGS;
  single_class_request_state(header, ALIVE);
  // The tick goes in last, once the weapons and routine slots it depends on are filled;
  // family_c_destroy clears it again.
  guest_ref<InstanceHeader>(header).tick = entity_tick_callback_routine_word();
}

// Destroys the weapons one by one, clearing each handle so it cannot be used again. The unit is
// resolved after each, and the work ends if it has gone in the meantime. The base members follow
// the weapons, and clearing the tick stops further updates.
void family_c_destroy(uint32_t handle, uint32_t body, uint32_t header) {
  for (const size_t at : {offsetof(FamilyCBody, primary_weapon), offsetof(FamilyCBody, launcher_a),
                          offsetof(FamilyCBody, launcher_b)}) {
    const uint32_t weapon = guest_read<uint32_t>(body + static_cast<uint32_t>(at));
    destroy_object(weapon);
    if (!(body = resolve_handle(handle))) return;
    guest_write<uint32_t>(body + static_cast<uint32_t>(at), 0);
  }
  entity_destroy_members(handle, body);
  guest_ref<InstanceHeader>(header).tick = 0;
}

// For modes 0 to 2 the supply words and the fire routine change together; mode 2 has no second
// supply. Another number, say 7 after mode 1, is stored but leaves mode 1's weapons firing.
void family_c_set_mode(uint32_t body, int32_t mode) {
  FamilyCBody& u = unit(body);
  if (mode == u.weapon_mode) return;
  if (mode >= 0 && mode < MODES) {
    u.head.primary_supply_word = class_data_of(u.primary_weapon);
    u.head.secondary_supply_word = mode == 0 ? class_data_of(u.launcher_a) : mode == 1 ? class_data_of(u.launcher_b) : 0;
    u.head.fire_routine = family_c_fire_routine(mode);
  }
  unit(body).weapon_mode = mode;
  // A raised rig is lowered and raised again, which restarts the aim pose for the new mode.
  if (unit(body).head.flags & ENTITY_FLAG_RUN_FLAGGED) {
    family_c_pose_off(body);
    family_c_pose_on(body);
  }
}

// Starts the aim pose on a channel and switches the three aim records on. If no channel is to be
// had the pose is missing, but the rig still aims.
void family_c_pose_on(uint32_t body) {
  const uint32_t model = unit(body).head.model;
  if (const uint32_t ch = model_play_anim(model, SINGLE_DEPLOY_PRIORITY)) {
    AnimChannel& c = guest_ref<AnimChannel>(ch);
    c.animation = block_of(body).aim_pose_anim;
    c.flags = SINGLE_DEPLOY_CHANNEL_FLAGS;
    c.blend_in = SINGLE_DEPLOY_BLEND_MS;
  }
  for (const int32_t k : RIG_ORDER) model_set_aim_active(model, k, 1);
}

// Fades the pose out instead of cutting it and stops the aim records at once. The channel is found
// by its clip, so nothing has to be remembered from family_c_pose_on.
void family_c_pose_off(uint32_t body) {
  const uint32_t model = unit(body).head.model;
  if (const uint32_t ch = model_find_anim_channel(model, block_of(body).aim_pose_anim)) {
    // The atomic OR adds the fade bits without losing other flags of the channel changed at the
    // same moment.
    locked_or32(ch + static_cast<uint32_t>(offsetof(AnimChannel, flags)), SINGLE_UNDEPLOY_FADE_FLAGS);
    AnimChannel& c = guest_ref<AnimChannel>(ch);
    c.blend_out = SINGLE_UNDEPLOY_FADE_MS;
    // The end time is one fade length from now, so the channel ends just as its blend-out is
    // complete.
    c.end_time = static_cast<uint32_t>(game_clock_ms()) + SINGLE_UNDEPLOY_FADE_MS;
  }
  for (const int32_t k : RIG_ORDER) model_set_aim_active(model, k, 0);
}

// Does nothing when the rig is already down, so leaving the alive state, destruction and the
// deactivate message can each call it, in any order and more than once.
void family_c_deactivate(uint32_t body) {
  if (!(unit(body).head.flags & ENTITY_FLAG_RUN_FLAGGED)) return;
  unit(body).head.flags &= ~ENTITY_FLAG_RUN_FLAGGED;
  family_c_pose_off(body);
}

// The single entry for messages of all four classes. It reads the id and sender from the record,
// takes the unit's handle from the header and passes the message to the routine of the current
// state; an unknown state gives 0.
uint32_t family_c_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t) {
  const MessageRecord& m = guest_ref<MessageRecord>(message);
  const uint32_t id = m.id, sender = m.sender;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  // A unit whose class has no record (its registration found no memory) has nothing to run on.
  if (!unit(body).family_block && id != MSG_CONSTRUCT && static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  // Only the low 16 bits of the state word count, read as signed: 0x10001 selects DYING just as 1
  // does.
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE: return default_state(header, handle, body, id, data);
    case ALIVE: return alive_state(header, handle, body, id, sender, data);
    case DYING: return dying_state(header, handle, body, id, data);
    case SINKING: return sinking_state(header, handle, body, id);
    default: return 0;
  }
}
// register_one places this handler's routine word in the descriptor of each family C class.
GUEST_ROUTINE_SYNTHETIC(family_c_handle_message, cdecl);
