// Single entity classes: classes of the entity group that share one layout and differ in data.
// Each class has one row (SingleClassRow); one shared body per step (registration, class load
// and unload, construction, set-up, the message handler with its death form, deploy, aim, fire)
// reads the row, and thin per-class entry points give the guest one routine per class.
//
// Per class, the statics live in one guest record (SingleClassData, made at registration): the
// class's values behind its block entries, its names, its animation and damage tables, its
// 65-word class block, its model template and single animations, its node indices.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/entity_base/entity_class_kit.h"
#include "game/math/vec3.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/resources/sound_set_type.h"
#include "game/weapon_classes/weapon_records.h"
#include "game/entities/single_classes/single_classes_constants.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_cpu.h"

// ---------------------------------------------------------------- class rows
// The steps of a class load, each run when it stands in the row's sequence (the sequence fixes
// the order in which resource slots are taken and classes acquired).
enum class LoadStep : uint8_t {
  END,
  BASE_TYPES,      // acquire_entity_base_types
  TEMPLATE,        // the class model template, out of the draw and query trees
  NODE_RECORDS,    // the node-override records of the aimable parts
  REFERENCE_NODE,  // the reference-node index block entry 13 points to
  ANIM_TABLE,      // the 36 animations of the class animation table
  SHORT_ANIMS,     // a short array of animation handles in the table's place, in the row's order
  DEPLOY_ANIM,     // the deploy animation
  DAMAGE_TABLE,    // the damage-effect entries and the death animations
  MOUNT_NODE,      // the weapon's mount node
  EFFECT_NODES,    // the nodes of the attached effects
  BARREL_NODES,    // the first weapon's two barrel nodes and the launcher's nodes
  PARAM_BLOCK,     // the launcher's parameter block
  SOUNDS,          // the death-sound list
  ACQUIRE,         // the classes the entities create (the weapons first)
  SWITCH_NODE,     // the node of the effect switched on request
  RUNNING_SOUNDS,  // the sound list of the effect switched on request
  NAMED_NODES,     // the row's further named nodes (SingleClassData::nodes)
  EXTRA_ANIMS,     // the row's further single animations (SingleClassData::extra_anims)
  SECOND_ANIMS,    // a second short array of animation handles after the first (single_second_anim)
  PIECE_SET,       // the piece set (a vxo list by the model's name), its templates out of both trees
  VXO_TEMPLATE,    // the template is the first resource of the vxo list of the model's name
  OWN,             // the class's own statics (the row's own_load and own_unload)
};
constexpr size_t LOAD_STEPS_MAX = 14;

enum class DeathForm : uint8_t {
  TWO_STATE,    // alive, dying: the dying timer damages the wreck again
  THREE_STATE,  // alive, dying, fading: the dying timer draws the wreck chance, else fades
  ALWAYS_FADE,  // three states; the dying timer always starts the fade
};

// Which routine the row installs in a callback slot or hands the descriptor.
struct SingleClassRoutines {
  uint32_t (*handler)() = nullptr;  // the per-class message handler's word
  uint32_t (*class_load)() = nullptr;
  uint32_t (*class_unload)() = nullptr;
  uint32_t (*aim)() = nullptr;   // EntityBase::flagged_routine, null = none
  uint32_t (*fire)() = nullptr;  // EntityBase::fire_routine, null = none
};

struct SingleClassRow {
  uint8_t slot = 0;
  uint16_t body_size = 0;
  // Child object fields from +0x26C (offsets within the body) in the order MSG_DESTROY destroys them.
  uint8_t child_count = 0;
  uint16_t destroy_order[8] = {};
  LoadStep load_steps[LOAD_STEPS_MAX] = {};  // ends at END
  // What the unload releases, step by step (each releases what its load step took), ends at END.
  LoadStep unload_steps[LOAD_STEPS_MAX] = {};
  // The damage-effect entries and the death animations. A stage's node: 0 the reference node, 1-3
  // the class's damage-effect nodes, 4 + k named node k, 16 + k attach node k.
  DamageStage damage_stages[DAMAGE_STAGES_MAX] = {};
  uint8_t damage_stage_count = 0;
  uint8_t death_anims = 0;  // at most 2
  int32_t death_repeats = 0;
  uint8_t weapon_class = 0;             // group 3, the first weapon, 0xFF = none
  bool weapon_on_mount = false;         // the first weapon sits on the mount node (else on none)
  uint16_t weapon_field = 0;            // the body field of the first weapon
  uint8_t second_weapon_class = 0;      // group 3, the launcher or a second gun, 0xFF = none
  uint16_t launcher_field = 0;          // the body field of the launcher
  // The launcher's salvo request (cost and count under the shared launch budget) and its
  // parameter block: launch nodes, the two counts and the offsets written (index, x).
  int32_t salvo_cost = 0;
  uint32_t salvo_count = 0;
  uint8_t launch_nodes = 0;
  int32_t param_launchers = 0, param_second = 0;
  struct ParamOffset {
    uint8_t index = 0;
    float x = 0.0f;
  } param_offsets[8] = {};
  uint8_t param_offset_count = 0;
  // The attached effects: effect class, node (0 the reference node, 1-5 the class's attach
  // nodes) and the body field that holds it.
  struct AttachedEffect {
    uint8_t cls = 0, node = 0;
    uint16_t field = 0;
  } effects[5] = {};
  uint8_t effect_count = 0;
  // The short animation array: the name of animation k goes to entry short_anim_order[k].
  uint8_t short_anim_count = 0;
  uint8_t short_anim_order[8] = {};
  uint8_t acquired_effects[10] = {};    // group-4 classes acquired after the weapons, 0xFF = none
  uint8_t aim_parts = 0;                // node-override records (aimable parts)
  uint8_t override_flags_0 = 0;         // flags of node-override record 0 (the others 0)
  bool deploy_animation = false;        // deploy plays (and undeploy fades) the deploy animation
  uint8_t deploy_on[SINGLE_AIM_PARTS_MAX] = {}, deploy_off[SINGLE_AIM_PARTS_MAX] = {};  // records switched, in order
  // The mount aim's shift of the lead point by the offset from the mount node to record 0's node:
  // added (the aim node's line runs parallel to the weapon's through the lead point) or taken off.
  bool aim_adds_node_offset = false;
  uint32_t motion_routine = 0;          // EntityBase::motion_routine (a guest address), 0 = none
  bool surface_effects = false;         // entity_surface_callback and flags 0x10400
  uint32_t camera_code = 0;             // the answer to MSG_LINK
  uint16_t blend_1008 = 0;              // blend of message 1008, 0 = not handled
  DeathForm death = DeathForm::TWO_STATE;
  bool death_delay = false;  // the dying timer adds the class's death delay
  bool death_sound = false;  // entering the dying state plays the death-sound list
  float ssh_size_factor = 0.0f;  // the ssh instance's size, times the class size (0 = no ssh instance)
  float ssh_distance_a = 0.0f, ssh_distance_b = 0.0f;
  float sound_near = 0.0f, sound_far = 0.0f;  // the death-sound list's distances
  float running_near = 0.0f, running_far = 0.0f;  // the running-sound list's distances
  int16_t first_state = 0;  // the state MSG_INIT requests; negative: the class's own set-up chooses
  SingleClassRoutines routines = {};
  uint32_t (*tick)() = nullptr;  // the instance tick callback's word, null = entity_tick_callback
  // The class's own set-up of its fields, after the common set-up (null = none).
  void (*init_hook)(uint32_t handle, uint32_t body) = nullptr;
  // The class's own MSG_DESTROY (null = the child fields in their order, then the common tear-down).
  void (*destroy)(uint32_t header, uint32_t handle, uint32_t body) = nullptr;
  // A message of the alive state the class handles itself first (non-zero when handled).
  uint32_t (*alive_case)(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) = nullptr;
  // Further named nodes and single animations the class's own routines use (counts, at most
  // SINGLE_NAMED_NODES_MAX and SINGLE_EXTRA_ANIMS_MAX).
  uint8_t named_nodes = 0;
  uint8_t extra_anims = 0;
  // Copies of the first weapon (0 or 1: one, on the mount node or none); with more, copy k sits
  // on named node k in the body field weapon_field + 4k.
  uint8_t weapon_copies = 0;
  uint8_t second_anim_count = 0;  // the second short array's handles (names anims[8 + k])
  // A class whose class load acquires (and unload releases) in an order of its own: the group
  // and class of each, in order (count 0: the weapons, then acquired_effects, both ways).
  ClassRef acquires[14] = {}, releases[14] = {};
  uint8_t acquire_count = 0, release_count = 0;
  bool launch_from_reference = false;  // the launcher's parameter block names the reference node
  bool no_anim_set = false;            // block entry 48 stays 0 (the class has no animation set)
  // The class's own statics, bound and released at the row's OWN step (the class data's address).
  void (*own_load)(uint32_t data) = nullptr;
  void (*own_unload)(uint32_t data) = nullptr;
  bool shape_off = false;  // the slot's ground shape is made switched off
  // The class's values of its own, written after the defaults at registration (null = none).
  void (*own_values)(uint32_t data) = nullptr;
  uint8_t override_flags_1 = 0;  // flags of node-override record 1
  bool second_on_mount = false;  // a second gun (not a launcher) sits on the mount node
  // The attached effects are made after the weapons and the class's own set-up (else before them).
  bool effects_after_weapons = false;
  uint8_t sound_copies = 0;      // instances of each sound list, 0 = SINGLE_DEATH_SOUNDS
  uint8_t override_flags_2 = 0;  // flags of node-override record 2
  // Further weapons the class makes itself (its set-up hook), acquired and released after the
  // second weapon in this order; 0xFF = none.
  uint8_t extra_weapons[2] = {SINGLE_NO_WEAPON, SINGLE_NO_WEAPON};
};

// The row of a slot among the built classes, or null.
const SingleClassRow* single_class_row(uint32_t slot);
// The row's damage stages (its first damage_stage_count, at most DAMAGE_STAGES_MAX).
std::span<const DamageStage> single_class_damage_stages(const SingleClassRow& row);
const SingleClassRow* single_class_rows_begin();
const SingleClassRow* single_class_rows_end();

// ---------------------------------------------------------------- the class's guest record
// The class's names, each a zero-ended text of SINGLE_NAME_BYTES.
struct SingleClassNames {
  char model[SINGLE_NAME_BYTES];
  char aim_nodes[SINGLE_AIM_PARTS_MAX][SINGLE_NAME_BYTES];
  char mount_node[SINGLE_NAME_BYTES];
  char barrel_nodes[2][SINGLE_NAME_BYTES];
  char launcher_nodes[2][SINGLE_NAME_BYTES];
  char attach_nodes[5][SINGLE_NAME_BYTES];
  char effect_nodes[3][SINGLE_NAME_BYTES];  // the damage-effect nodes (DamageStage::node 1-3)
  char death_sound[SINGLE_NAME_BYTES];
  char running_sound[SINGLE_NAME_BYTES];
  char switch_node[SINGLE_NAME_BYTES];
  char deploy[SINGLE_NAME_BYTES];
  char death[2][SINGLE_NAME_BYTES];
  char anims[36][SINGLE_NAME_BYTES];
  char nodes[SINGLE_NAMED_NODES_MAX][SINGLE_NAME_BYTES];
  char extra_anims[SINGLE_EXTRA_ANIMS_MAX][SINGLE_NAME_BYTES];
};

struct SingleClassData {
  // The class's values in the game's data: block entry n points to values[n] (entries 13, 48, 63
  // and 64 point elsewhere or hold a word themselves).
  uint32_t values[65];
  float motion_params[16];  // entry 11's record: its first float is the mass
  Vec3 override_vectors[SINGLE_AIM_PARTS_MAX][2];  // the two vectors of each node-override record
  float anim_values[4];         // the four values the animation table points to
  SingleClassNames names;
  MotionAnimSet anim_table;  // also: ClassAnimTable, ClassAnimationRecord
  DamageEffectList damage;   // also: DamageEffectTable, ClassDamageTable
  EntityClassBlock block;
  uint32_t template_model;  // the class model template (ResourceHandle), 0 = none
  uint32_t deploy_anim;
  int32_t reference_node;
  int32_t mount_node;
  int32_t barrel_nodes[2];
  int32_t launcher_nodes[2];
  int32_t attach_nodes[5];
  WeaponBParams param_block;  // the launcher's
  ResourceHandleList death_sounds;  // also the class's one sound list
  ResourceHandleList running_sounds;  // the sounds of the effect switched on request
  int32_t switch_node;
  int32_t nodes[SINGLE_NAMED_NODES_MAX];
  uint32_t extra_anims[SINGLE_EXTRA_ANIMS_MAX];
  uint32_t piece_set;  // the class's vxo list of piece templates (kept after the unload)
  uint32_t sound_playing;  // a class-wide flag: an entity's running sound was started
  uint32_t own_words[32];  // the statics of a class's own (its OWN step), laid out by the class
};
static_assert(offsetof(SingleClassData, motion_params) == 65 * 4);
static_assert(sizeof(MotionAnimSet) == 340 && sizeof(DamageEffectList) == 164);

// ---------------------------------------------------------------- class 32's body and statics
// The partner-joining unit's body: the common head and seven class words.
struct JoiningUnitBody {
  EntityBase base;
  uint32_t partner;  // the chosen entity of class 34, 0 = none
  int32_t transition_ms;  // what is left of the running transition
  int32_t steer_done;     // the turning behaviour has reported success in the approach
  int32_t route_done;     // the driving behaviour has reported success in the approach
  int32_t joined_kill;    // destroyed while joined: the joined death animation plays
  int32_t wreck_timer_count;
  int32_t blast_done;
};
static_assert(sizeof(JoiningUnitBody) == 0x288);
static_assert(offsetof(JoiningUnitBody, partner) == 0x26C && offsetof(JoiningUnitBody, transition_ms) == 0x270);
static_assert(offsetof(JoiningUnitBody, joined_kill) == 0x27C && offsetof(JoiningUnitBody, blast_done) == 0x284);

// Its own statics in SingleClassData::own_words: five animations, four burst nodes, two constants.
enum JoiningUnitStatic : uint32_t {
  JOINING_POSE_ANIM, JOINING_ARRIVAL_ANIM, JOINING_LEAVING_ANIM, JOINING_JOINED_DEATH, JOINING_FREE_DEATH,  // animation handles
  JOINING_BURST_NODE_0,                                                  // four node indices
  JOINING_PARTNER_HEIGHT = JOINING_BURST_NODE_0 + 4,                             // f32: the point above the partner
  JOINING_APPROACH_VALUE,                                                // f32: the driving behaviour's last word
};

// Class 44's body: the common head, its weapon, the end of the weapon's delay after a shot, the
// shot flag the tick clears once the delay is over, and the switch word.
struct EmplacementBody {
  EntityBase base;
  uint32_t weapon;
  uint32_t ready_time;   // game_clock_ms at which the weapon's delay after the last shot runs out
  int32_t shot_pending;  // 1 from a shot until the tick sees the time pass ready_time
  int32_t switched_on;
};
static_assert(sizeof(EmplacementBody) == 0x27C);
static_assert(offsetof(EmplacementBody, ready_time) == 0x270 && offsetof(EmplacementBody, switched_on) == 0x278);

// Classes 43 and 42's body: two drive effects, two high-speed effects (0 while slow), the weapon
// on the mount node, the launcher and the weapon mode (0 both weapons, 1 the first, else none).
struct DriveUnitBody {
  EntityBase base;
  uint32_t drive[2];
  uint32_t high_speed[2];
  uint32_t weapon_a;
  uint32_t weapon_b;
  int32_t weapon_mode;
};
static_assert(sizeof(DriveUnitBody) == 0x288);
static_assert(offsetof(DriveUnitBody, high_speed) == 0x274 && offsetof(DriveUnitBody, weapon_a) == 0x27C);
static_assert(offsetof(DriveUnitBody, weapon_mode) == 0x284);
// Their own statics: the high-speed ratio (f32) of the class.
enum DriveStatic : uint32_t { DRIVE_HIGH_SPEED_RATIO };

// Class 47's body: its three weapons (the particle gun, the cannon, the launcher), five kept
// effects and its weapon mode (0 the cannon, 1 the particle gun).
struct ThreeWeaponBody {
  EntityBase base;
  uint32_t weapons[3];
  uint32_t effects[5];
  int32_t weapon_mode;
};
static_assert(sizeof(ThreeWeaponBody) == 0x290);
static_assert(offsetof(ThreeWeaponBody, effects) == 0x278 && offsetof(ThreeWeaponBody, weapon_mode) == 0x28C);

// The turret launchers' own statics (classes 46 and 45): the turret node, its rest rotation and
// the two turn steps (Mat3 each).
enum TurretStatic : uint32_t {
  TURRET_NODE,
  TURRET_REST,
  TURRET_STEP_PLUS = TURRET_REST + 9,
  TURRET_STEP_MINUS = TURRET_STEP_PLUS + 9,
};

// The class's guest record (made at its first registration), or 0.
uint32_t single_class_data(uint32_t slot);
inline SingleClassData& single_data(uint32_t at) { return guest_ref<SingleClassData>(at); }

// Entry k (0-7) of a class whose table is a short array of animation handles.
uint32_t& single_state_anim(uint32_t data, uint32_t k);
// The piece count of a piece set (a vxo list; 0 when it did not load) and its piece template i
// (0 outside the list).
int32_t single_class_piece_count(uint32_t set);
uint32_t single_class_piece(uint32_t set, int32_t i);
// Entry k (0-11) of the second short array, and the guest address of the array.
uint32_t& single_second_anim(uint32_t data, uint32_t k);
uint32_t single_second_anims(uint32_t data);

// ---------------------------------------------------------------- shared bodies
void single_class_register(uint32_t registry, uint32_t slot);
// The descriptor every single class registers: its body size and routines, the entity base's
// stream reader and visit routine, data version 0, class flags 1.
void single_class_descriptor(uint32_t registry, uint32_t slot, uint32_t body_size, uint32_t class_load,
                             uint32_t class_unload, uint32_t handler);
void single_class_load(uint32_t slot);
void single_class_unload(uint32_t slot);
uint32_t single_class_handle_message(uint32_t slot, uint32_t header, uint32_t body, uint32_t state, uint32_t message,
                                     uint32_t data);
void single_class_construct(uint32_t slot, uint32_t handle, uint32_t body);
void single_class_init(uint32_t slot, uint32_t handle, uint32_t body, uint32_t record, uint32_t header);
// What every single class's handler reads first: its row, the message id, the sender and its own
// handle. False (nothing handled) for a slot without a row.
struct SingleMessage {
  const SingleClassRow* row;
  uint32_t id, sender, handle;
};
bool single_class_message(uint32_t slot, uint32_t header, uint32_t message, SingleMessage& out);
// The DEFAULT_STATE cases every single class shares.
uint32_t single_class_default_state(const SingleClassRow& row, uint32_t header, uint32_t handle, uint32_t body,
                                    uint32_t id, uint32_t data);
// The dying state of the row's death form (for a class whose dying state has its own number).
uint32_t single_class_dying_state(const SingleClassRow& row, uint32_t header, uint32_t handle, uint32_t body,
                                  uint32_t id, uint32_t data);
// The fading state: the model's timed mode on entry, destroyed on its timer, damage ignored.
uint32_t single_class_fading_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id);
void single_class_request_state(uint32_t header, int16_t state);
// Deploy and undeploy by the row's parameters; undeploy_if_deployed clears the flag first.
void single_class_deploy(uint32_t slot, uint32_t body);
void single_class_undeploy(uint32_t slot, uint32_t body);
void single_class_undeploy_if_deployed(uint32_t slot, uint32_t body);
// The single-weapon aim: both aim nodes at the lead point, shifted by the offset between the
// first node-override record's node and the mount node.
void single_class_mount_aim(uint32_t slot, uint32_t handle);

// The docking units' hold cycle: the class's slot, holder class, body fields, extra animations
// (held loop, arrival, release), sequence ticks and hooks.
struct DockingClass {
  uint32_t slot, holder_class;
  uint16_t holder, sequence_ms, note_1, note_0;
  uint8_t held_anim, arrival_anim, release_anim;
  float holder_height, holder_value;  // where the arrival behaviour aims above the holder, its value
  bool dying_delay;                   // the dying timer adds the class's death delay
  uint32_t (*to_held_tick)();
  uint32_t (*to_active_tick)();
  // The aimable parts switched off before a destruction in states 0-3 and on dying (null none).
  void (*parts_off)(uint32_t body);
  // Messages of states 0-3 the class handles itself first (non-zero when handled; null none).
  uint32_t (*live_case)(uint32_t body, int16_t state, uint32_t id, uint32_t data);
  // The dying state's timer (null: the timer damage).
  void (*dying_timer)(uint32_t header, uint32_t handle, uint32_t body);
  // The tick the settled and dying states install (null: entity_tick_callback).
  uint32_t (*tick)();
  // Entering the settled states also empties the aim and fire slots.
  bool clears_aim_fire;
};
uint32_t docking_handle_message(const DockingClass& c, uint32_t header, uint32_t body, uint32_t state,
                                uint32_t message, uint32_t data);
uint32_t docking_sequence_tick(const DockingClass& c, uint32_t record, uint32_t body, bool to_held);
// The live case of the units without aimable parts: 1006 and 1007 answered in states 0 and 1,
// doing nothing.
uint32_t docking_quiet_case(uint32_t body, int16_t state, uint32_t id, uint32_t data);
// The set-up both share: the flag the unit command routines read, the first animation set.
void docking_init_fields(const DockingClass& c, uint32_t body);

// Routines shared with the other entity classes.
// Destroys the child objects in the given body fields in order (each field then 0), runs the
// common tear-down and takes the tick callback off.
void entity_destroy_fields(uint32_t header, uint32_t handle, uint32_t body, const uint16_t* offsets, size_t count);
void entity_destroy_child(uint32_t header, uint32_t handle, uint32_t body);
void entity_destroy_five_children(uint32_t header, uint32_t handle, uint32_t body);
void entity_destroy_seven_children(uint32_t header, uint32_t handle, uint32_t body);
void entity_start_model_timed_mode(uint32_t header, uint32_t body);
// The classes that switch postures (opening gun, stationary launcher): posture animation k of the
// class's short array played with a 250 ms blend (its length in ms); the cases their live states
// share (a kill requests `wreck`, destruction first switches the parts off with `parts_off`, the
// unit-record hand-over); and the wreck, whose timer deals the timer damage once.
int32_t single_class_play_posture(uint32_t slot, uint32_t body, uint32_t k);
uint32_t single_class_posture_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data,
                                   int16_t wreck, void (*parts_off)(uint32_t body));
uint32_t single_class_wreck_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data);
uint32_t entity_actor_info_callback(uint32_t body, uint32_t data);
void entity_enable_model_parts(uint32_t body);
void entity_disable_model_parts(uint32_t body);
void entity_slot18_aim(uint32_t handle);
// The aim of the classes whose first `count` aim nodes all take the lead point on the target
// (nothing changes without a target).
void single_class_lead_aim(uint32_t handle, int32_t count);
// The same at a projectile speed of the class's own (a negative speed: the first weapon's).
void single_class_lead_aim_at_speed(uint32_t handle, int32_t count, float speed);
// The aim of the classes whose first aim node follows the target and whose other nodes (the
// given records, in order) the lead point.
void single_class_target_and_lead_aim(uint32_t handle, const int32_t* lead_records, size_t count);
// What a fire routine asks first: the line of sight to the entity's target (for an entity with a
// unit record) and a one-entry target list in the frame; 0 when the routine fires nothing.
uint32_t single_class_fire_list(uint32_t handle, uint32_t body, GuestStackFrame& frame);
// One fire request to the gun in the body field, its scatter from the value behind the block
// entry, weighted by the unit's accuracy; non-zero when the gun fired.
uint32_t single_class_fire_gun(uint32_t handle, uint32_t body, uint32_t field, uint32_t EntityClassBlock::*entry,
                               uint32_t list, float weight = SINGLE_GUN_SCATTER_WEIGHT);
// The projectile speed of the entity's first weapon (the float its class data's +0x14 names), 0
// without a weapon.
float entity_weapon_speed(uint32_t body);
// The projectile speed of the weapon class whose class data is at `weapon_data` (0 for none).
float weapon_data_speed(uint32_t weapon_data);
// The fire routine of the gun-and-launcher classes (18, 21, 20): the line of sight first, then
// the gun's request and, inside the class's fire cone, the launcher's salvo under the shared
// launch budget. Without `launch` only the gun is asked.
void single_class_gun_and_salvo_fire(uint32_t slot, uint32_t handle, bool launch = true);
// The same over the body fields of the gun and the launcher and the salvo's cost and count (for
// classes without a row, as the armed units' second launcher).
struct GunAndSalvo {
  uint16_t gun_field, launcher_field;
  int32_t salvo_cost;
  uint32_t salvo_count;
};
void single_class_fire_gun_and_salvo(const GunAndSalvo& shot, uint32_t handle, bool launch = true);
// The set-up hook of the gun-and-launcher classes: the gun fires from the class's two barrel
// nodes in turn.
void single_class_two_barrel_gun(uint32_t handle, uint32_t body);
// Gives a particle gun of the unit two muzzles and a fire pattern: the weapon field's gun on the
// barrel nodes, or (`second`) the launcher field's gun on the launch nodes.
void single_class_two_muzzles(uint32_t handle, uint32_t body, bool second, int32_t pattern);
// The effect switched on request (message 1004, its data word 1 on, 0 off, anything else
// nothing): the body fields of the effect and its sound, the effect class, its node and the
// sound list the running sound is picked from.
struct SwitchedEffect {
  uint16_t effect_field, sound_field;
  uint8_t cls;
};
void single_class_switch_effect(const SwitchedEffect& e, uint32_t body, uint32_t data, int32_t node, uint32_t sounds);
// Stops and clears the switched sound (nothing while it is off).
void single_class_stop_switched_sound(const SwitchedEffect& e, uint32_t body);
// The tear-down of a class with a switched effect: the child objects in the given fields in
// order (the switched effect's among them), the switched sound, the common tear-down.
void single_class_destroy_switched(const SwitchedEffect& e, const uint16_t* fields, size_t count, uint32_t header,
                                   uint32_t handle, uint32_t body);
// The launcher of a class that makes it on no model and no node, drawing on the primary supply,
// with the class's parameter block: its handle is stored in the body field.
void single_class_model_less_launcher(uint32_t slot, uint32_t handle, uint32_t body, uint32_t cls, uint32_t field);
// Message 11002 to a class switched on in state 0 and off in state 1, its switched word at
// `switched` (1 while on): word 1 switches an unswitched unit on, any other word a switched one off.
void single_class_world_switch(uint32_t header, uint32_t switched, uint32_t data);
// DEFAULT_STATE of the classes switched by 11002 (their switched word at `switched`): the link
// with the row's camera code, the switch, then the shared DEFAULT_STATE cases.
uint32_t single_class_switched_default(const SingleClassRow& row, uint32_t header, uint32_t handle, uint32_t body,
                                       uint32_t id, uint32_t sender, uint32_t data, uint32_t switched);
// What an aim routine resolves first: the entity's body and its target's body; false (nothing to
// aim at) without either.
bool single_class_aim_bodies(uint32_t handle, uint32_t& body, uint32_t& target);
// The fire routine of the single-weapon classes: one fire request to the first weapon.
void entity_weapon_fire_callback(uint32_t handle);
