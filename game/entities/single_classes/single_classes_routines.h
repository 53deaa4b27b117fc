// Single entity classes: the routines. Every class has its own register, class-load, class-unload,
// message handler, set-up, deploy, undeploy and aim entry points, thin routines over the shared
// bodies of single_classes.h; none has a documented guest address, so each installed one gets a
// synthetic routine word and the guest sees one routine per class.
//
// The numbered prefixes name these classes: entity_slot1_ the hidden target, entity_slot2_ the
// two-weapon unit that remains as a wreck, entity_slot3_ the
// two-weapon unit with a weapon mode, entity_slot4_ the walking unit with two guns and five aim
// nodes, entity_slot5_ the unarmed walker with a switched effect, entity_slot6_ the unarmed unit
// with five attached effects, entity_slot9_ a walking unit of
// the two-gun design, entity_slot10_ the coupling launcher unit, entity_slot11_ an opening gun
// unit, entity_slot13_ the docking mobile unit, entity_slot15_ the stationary multi-piece object,
// entity_slot18_ a gun-and-launcher unit, entity_slot19_ the stationary launcher unit,
// entity_slot22_ a gun-and-launcher unit, entity_slot23_ the unarmed effect unit, entity_slot25_
// the docking armed unit, entity_slot30_ an opening gun unit, entity_slot32_ the partner-joining
// unit, entity_slot38_ the salvo launcher unit, entity_slot39_ the aiming gun unit, entity_slot40_
// the aiming launcher unit, entity_slot42_ a drive-effect unit, entity_slot43_ a drive-effect unit,
// entity_slot44_ the switched gun emplacement, entity_slot47_ the three-weapon unit, entity_slot52_
// a two-weapon walking unit, entity_slot69_ the decoy.
#pragma once
#include <cstdint>

#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"

// The built classes, in registration order.
#define SINGLE_CLASS_SLOTS(X) X(14) X(17) X(16) X(8)

// What every class of the shared handler declares, and the thin entry points that define it.
#define SINGLE_DECLARE_COMMON(s)                                                                      \
  void entity_slot##s##_register(uint32_t registry);                                                  \
  void entity_slot##s##_class_load();                                                                 \
  void entity_slot##s##_class_unload();                                                               \
  uint32_t entity_slot##s##_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, \
                                           uint32_t data, uint32_t now);                              \
  void entity_slot##s##_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header);       \
  void entity_slot##s##_deploy(uint32_t body);                                                        \
  void entity_slot##s##_undeploy(uint32_t body);                                                      \
  void entity_slot##s##_undeploy_if_deployed(uint32_t body);                                          \
  uint32_t entity_slot##s##_class_load_routine_word();                                                \
  uint32_t entity_slot##s##_class_unload_routine_word();                                              \
  uint32_t entity_slot##s##_handle_message_routine_word();
#define SINGLE_COMMON_ENTRIES(s)                                                                        \
  void entity_slot##s##_register(uint32_t registry) { single_class_register(registry, s); }           \
  void entity_slot##s##_class_load() { single_class_load(s); }                                        \
  void entity_slot##s##_class_unload() { single_class_unload(s); }                                    \
  uint32_t entity_slot##s##_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, \
                                           uint32_t data, uint32_t) {                                 \
    return single_class_handle_message(s, header, body, state, message, data);                        \
  }                                                                                                   \
  void entity_slot##s##_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header) {      \
    single_class_init(s, handle, body, record, header);                                               \
  }                                                                                                   \
  void entity_slot##s##_deploy(uint32_t body) { single_class_deploy(s, body); }                       \
  void entity_slot##s##_undeploy(uint32_t body) { single_class_undeploy(s, body); }                   \
  void entity_slot##s##_undeploy_if_deployed(uint32_t body) { single_class_undeploy_if_deployed(s, body); } \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_load, cdecl);                                        \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_unload, cdecl);                                      \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_handle_message, cdecl);

#define SINGLE_DECLARE_CLASS(s)              \
  SINGLE_DECLARE_COMMON(s)                   \
  void entity_slot##s##_aim(uint32_t handle); \
  uint32_t entity_slot##s##_aim_routine_word();
SINGLE_CLASS_SLOTS(SINGLE_DECLARE_CLASS)

// The opening units' states and fire, over the class in `slot` (class 30 waits for its reload
// before asking its weapon; class 11 leaves that to the weapon).
uint32_t opening_unit_handle_message(uint32_t slot, uint32_t header, uint32_t body, uint32_t state, uint32_t message,
                                     uint32_t data);
void opening_unit_fire(uint32_t handle, bool waits_for_reload);
// Class 11, the opening unit of weapon class 36.
void entity_slot11_register(uint32_t registry);
void entity_slot11_class_load();
void entity_slot11_class_unload();
uint32_t entity_slot11_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t now);
void entity_slot11_init_fields(uint32_t handle, uint32_t body);
void entity_aim_node_records(uint32_t handle);
void entity_slot11_fire(uint32_t handle);
uint32_t entity_slot11_class_load_routine_word();
uint32_t entity_slot11_class_unload_routine_word();
uint32_t entity_slot11_handle_message_routine_word();
uint32_t entity_aim_node_records_routine_word();
uint32_t entity_slot11_fire_routine_word();

// Class 30, the opening gun unit: its states, tick, aim and fire are its own.
void entity_slot30_register(uint32_t registry);
void entity_slot30_class_load();
void entity_slot30_class_unload();
uint32_t entity_slot30_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t now);
void entity_slot30_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header);
void entity_slot30_init_fields(uint32_t handle, uint32_t body);
// The tick callback of classes 30, 44 and 11: the entity's update, then the end of a busy time.
uint32_t entity_slot30_tick(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
void entity_slot30_aim(uint32_t handle);
void entity_slot30_fire(uint32_t handle);
uint32_t entity_slot30_class_load_routine_word();
uint32_t entity_slot30_class_unload_routine_word();
uint32_t entity_slot30_handle_message_routine_word();
uint32_t entity_slot30_aim_routine_word();
uint32_t entity_slot30_fire_routine_word();
uint32_t entity_slot30_tick_routine_word();

// Classes 53, 52 and 2, the two-weapon walking units: all shared bodies but their weapons' set-up,
// their aim (shared with class 2) and their fire.
#define DUAL_WEAPON_SLOTS(X) X(53) X(52) X(2)
DUAL_WEAPON_SLOTS(SINGLE_DECLARE_COMMON)
void single_class_dual_weapon_setup(uint32_t handle, uint32_t body);
// The particle gun in the row's first weapon field on the two barrel nodes by `pattern`, each
// muzzle with two barrels of the first two of three offsets.
void single_class_two_barrel_muzzles(uint32_t handle, uint32_t body, int32_t pattern, const Vec3 (&offsets)[3]);
void entity_slot52_setup(uint32_t handle, uint32_t body);
void entity_aim_nodes_track(uint32_t handle);
void entity_fire_at_target(uint32_t handle);
uint32_t entity_aim_nodes_track_routine_word();
uint32_t entity_fire_at_target_routine_word();

// Class 47, the three-weapon unit: the shared bodies with its own weapons' set-up, weapon modes,
// aim nodes by mode, aim and two fire routines.
SINGLE_DECLARE_COMMON(47)
void entity_slot47_setup(uint32_t handle, uint32_t body);
void entity_slot47_load_statics(uint32_t data);
void entity_slot47_aim_nodes_on(uint32_t body);
void entity_slot47_aim_nodes_off(uint32_t body);
void entity_slot47_set_weapon_mode(uint32_t body, uint32_t data);
uint32_t entity_slot47_alive_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data);
void entity_slot47_aim_nodes_track(uint32_t handle);
void entity_slot47_fire_tick_a(uint32_t handle);
void entity_slot47_fire_tick_b(uint32_t handle);
uint32_t entity_slot47_aim_nodes_track_routine_word();
uint32_t entity_slot47_fire_tick_a_routine_word();
uint32_t entity_slot47_fire_tick_b_routine_word();

// Classes 40 and 39, the aiming launcher and gun units: all shared bodies but their aim, fire and
// class 39's gun set-up.
#define CONE_AIM_SLOTS(X) X(40) X(39)
CONE_AIM_SLOTS(SINGLE_DECLARE_COMMON)
void entity_slot39_setup(uint32_t handle, uint32_t body);
void entity_slot40_aim_nodes_track(uint32_t handle);
void entity_aim_nodes_track_single(uint32_t handle);
void entity_slot40_fire_tick(uint32_t handle);
void entity_slot39_fire_tick(uint32_t handle);
uint32_t entity_slot40_aim_nodes_track_routine_word();
uint32_t entity_aim_nodes_track_single_routine_word();
uint32_t entity_slot40_fire_tick_routine_word();
uint32_t entity_slot39_fire_tick_routine_word();

// Classes 43 and 42, the drive-effect units: the shared bodies with their own tick, fire routines
// (shared by both classes) and weapon mode.
#define DRIVE_EFFECT_SLOTS(X) X(43) X(42)
#define DRIVE_EFFECT_DECLARE(s)                                                                       \
  SINGLE_DECLARE_COMMON(s)                                                                            \
  void entity_slot##s##_set_weapon_mode(uint32_t body, uint32_t data);                                \
  uint32_t entity_slot##s##_tick(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step); \
  uint32_t entity_slot##s##_tick_routine_word();
DRIVE_EFFECT_SLOTS(DRIVE_EFFECT_DECLARE)
#undef DRIVE_EFFECT_DECLARE
void entity_slot43_fire_tick(uint32_t handle);
void entity_slot42_fire_primary_tick(uint32_t handle);
uint32_t entity_slot43_fire_tick_routine_word();
uint32_t entity_slot42_fire_primary_tick_routine_word();
void single_class_drive_values(uint32_t data);
void single_class_drive_load_statics(uint32_t data);
void single_class_drive_setup(uint32_t handle, uint32_t body);
void single_class_drive_tick(uint32_t slot, uint32_t header, uint32_t body);
void single_class_drive_fire(uint32_t handle, bool both);
// The fire routine of the units whose gun alone takes the sight test: the gun in `gun_field` on the
// primary request (its scatter weighted by `weight`; a failed sight test ends the routine), then,
// when `launch`, the launcher's salvo.
void single_class_gun_then_salvo(uint32_t handle, uint32_t gun_field, float weight, uint32_t launcher_field,
                                 bool launch);
// The launcher in `launcher_field` asked for a salvo (cost 6, count 3) on the secondary request,
// at the list's target inside the entity's fire cone.
void single_class_salvo_in_cone(uint32_t handle, uint32_t launcher_field, uint32_t list);
void single_class_drive_set_weapon_mode(uint32_t body, uint32_t data);
uint32_t single_class_drive_alive_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data);

// Class 44, the switched gun emplacement: its states, aim and fire are its own; its tick is class 30's.
void entity_slot44_register(uint32_t registry);
void entity_slot44_class_load();
void entity_slot44_class_unload();
void entity_slot44_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header);
void entity_slot44_init_fields(uint32_t handle, uint32_t body);
uint32_t entity_slot44_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t now);
void entity_slot44_switch(uint32_t header, uint32_t body, uint32_t data);
void entity_slot44_aim_nodes_track(uint32_t handle);
void entity_slot44_fire_tick(uint32_t handle);
uint32_t entity_slot44_class_load_routine_word();
uint32_t entity_slot44_class_unload_routine_word();
uint32_t entity_slot44_handle_message_routine_word();
uint32_t entity_slot44_aim_nodes_track_routine_word();
uint32_t entity_slot44_fire_tick_routine_word();

// Class 32, the partner-joining unit: its statics, set-up, states, transitions and wreck are its own.
void entity_slot32_register(uint32_t registry);
void entity_slot32_class_load();
void entity_slot32_class_unload();
void entity_slot32_load_statics(uint32_t data);
void entity_slot32_unload_statics(uint32_t data);
uint32_t entity_slot32_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t now);
void entity_slot32_construct(uint32_t handle, uint32_t body);
void entity_slot32_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header);
void entity_slot32_enter_free(uint32_t header, uint32_t handle, uint32_t body);
void entity_slot32_enter_joined(uint32_t header, uint32_t handle, uint32_t body);
void entity_slot32_join_request(uint32_t header, uint32_t handle, uint32_t body, uint32_t data);
void entity_slot32_leave(uint32_t header, uint32_t handle, uint32_t body, uint32_t data);
void entity_slot32_behaviour_report(uint32_t header, uint32_t handle, uint32_t body, uint32_t data);
void entity_slot32_start_transition(uint32_t handle, uint32_t body, uint32_t animation);
uint32_t entity_slot32_tick_to_joined(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t entity_slot32_tick_to_free(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
void entity_slot32_blast(uint32_t handle, uint32_t attacker);
void entity_slot32_wreck_timer(uint32_t header, uint32_t handle, uint32_t body);
uint32_t entity_slot32_class_load_routine_word();
uint32_t entity_slot32_class_unload_routine_word();
uint32_t entity_slot32_handle_message_routine_word();
uint32_t entity_slot32_tick_to_joined_routine_word();
uint32_t entity_slot32_tick_to_free_routine_word();

// Classes 46 and 45, the turret launcher emplacements: their states, turret and fire are their own.
#define TURRET_LAUNCHER_SLOTS(X) X(46) X(45)
#define TURRET_LAUNCHER_DECLARE(s)                                                                           \
  void entity_slot##s##_register(uint32_t registry);                                                         \
  void entity_slot##s##_class_load();                                                                        \
  void entity_slot##s##_class_unload();                                                                      \
  void entity_slot##s##_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header);              \
  uint32_t entity_slot##s##_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, \
                                           uint32_t data, uint32_t now);                                     \
  void entity_slot##s##_switch(uint32_t header, uint32_t body, uint32_t data);                               \
  void entity_slot##s##_turret_track(uint32_t handle);                                                       \
  void entity_slot##s##_fire_tick(uint32_t handle);                                                          \
  uint32_t entity_slot##s##_class_load_routine_word();                                                       \
  uint32_t entity_slot##s##_class_unload_routine_word();                                                     \
  uint32_t entity_slot##s##_handle_message_routine_word();                                                   \
  uint32_t entity_slot##s##_turret_track_routine_word();                                                     \
  uint32_t entity_slot##s##_fire_tick_routine_word();
TURRET_LAUNCHER_SLOTS(TURRET_LAUNCHER_DECLARE)
#undef TURRET_LAUNCHER_DECLARE
// Their shared bodies: the turret's statics (its node, rest rotation and turn steps), the set-up
// of the turret and the switch word, message 11002, the turret's turn and the launch request.
void single_class_turret_load_statics(uint32_t data);
void single_class_turret_setup(uint32_t handle, uint32_t body);
void single_class_turret_switch(uint32_t slot, uint32_t header, uint32_t body, uint32_t data);
void single_class_turret_track(uint32_t slot, uint32_t handle);
void single_class_turret_fire(uint32_t slot, uint32_t handle);

// The gun-and-launcher units: those with three aim nodes share one aim (entity_slot18_aim); all
// share one fire body, each with its own fire entry.
#define GUN_AND_LAUNCHER_SLOTS(X) X(18) X(21) X(20) X(22) X(7)
#define GUN_AND_LAUNCHER_DECLARE(s)            \
  SINGLE_DECLARE_COMMON(s)                      \
  void entity_slot##s##_fire(uint32_t handle);  \
  uint32_t entity_slot##s##_fire_routine_word();
GUN_AND_LAUNCHER_SLOTS(GUN_AND_LAUNCHER_DECLARE)
#undef GUN_AND_LAUNCHER_DECLARE
uint32_t entity_slot18_aim_routine_word();
// Class 22's aim: its one node at the lead point.
void entity_slot22_aim(uint32_t handle);
uint32_t entity_slot22_aim_routine_word();

uint32_t entity_weapon_fire_callback_routine_word();
#undef SINGLE_DECLARE_CLASS

// Class 38, the salvo launcher unit: its salvo (fire request and tick), clusters and aim.
SINGLE_DECLARE_COMMON(38)
void entity_slot38_init_fields(uint32_t handle, uint32_t body);
void entity_slot38_aim(uint32_t handle);
void entity_slot38_fire(uint32_t handle);
uint32_t entity_slot38_tick(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t entity_slot38_aim_routine_word();
uint32_t entity_slot38_fire_routine_word();
uint32_t entity_slot38_tick_routine_word();

// Class 25, the docking armed unit: its states, aim, fire and sequence ticks are its own.
void entity_slot25_register(uint32_t registry);
void entity_slot25_class_load();
void entity_slot25_class_unload();
uint32_t entity_slot25_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t now);
void entity_slot25_init_fields(uint32_t handle, uint32_t body);
void entity_slot25_aim(uint32_t handle);
void entity_slot25_fire(uint32_t handle);
uint32_t entity_slot25_sequence_tick_to_held(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t entity_slot25_sequence_tick_to_active(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed,
                                               float step);
uint32_t entity_slot25_class_load_routine_word();
uint32_t entity_slot25_class_unload_routine_word();
uint32_t entity_slot25_handle_message_routine_word();
uint32_t entity_slot25_aim_routine_word();
uint32_t entity_slot25_fire_routine_word();
uint32_t entity_slot25_sequence_tick_to_held_routine_word();
uint32_t entity_slot25_sequence_tick_to_active_routine_word();

// Class 19, the stationary launcher unit: its postures, aim and fire are its own.
void entity_slot19_register(uint32_t registry);
void entity_slot19_class_load();
void entity_slot19_class_unload();
uint32_t entity_slot19_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t now);
void entity_slot19_init_fields(uint32_t handle, uint32_t body);
void entity_slot19_aim(uint32_t handle);
void entity_slot19_fire(uint32_t handle);
uint32_t entity_slot19_class_load_routine_word();
uint32_t entity_slot19_class_unload_routine_word();
uint32_t entity_slot19_handle_message_routine_word();
uint32_t entity_slot19_aim_routine_word();
uint32_t entity_slot19_fire_routine_word();

// Class 15, the stationary multi-piece object: its construction, release and states.
void entity_slot15_register(uint32_t registry);
void entity_slot15_class_load();
void entity_slot15_class_unload();
uint32_t entity_slot15_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t now);
void entity_slot15_init_fields(uint32_t handle, uint32_t body);
uint32_t entity_slot15_class_load_routine_word();
uint32_t entity_slot15_class_unload_routine_word();
uint32_t entity_slot15_handle_message_routine_word();

// Class 1, the hidden stationary object: its states and empty tick.
void entity_slot1_register(uint32_t registry);
void entity_slot1_class_load();
void entity_slot1_class_unload();
uint32_t entity_slot1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                     uint32_t now);
void entity_slot1_init_fields(uint32_t handle, uint32_t body);
uint32_t entity_slot1_tick_word();
uint32_t entity_slot1_class_load_routine_word();
uint32_t entity_slot1_class_unload_routine_word();
uint32_t entity_slot1_handle_message_routine_word();

// Class 69, the decoy: its own layout, states and ticks.
void entity_slot69_register(uint32_t registry);
void entity_slot69_class_load();
void entity_slot69_class_unload();
uint32_t entity_slot69_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t now);
void entity_slot69_ignite(uint32_t header, uint32_t body);
uint32_t entity_slot69_flight_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t entity_slot69_drift_tick(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t entity_slot69_class_load_routine_word();
uint32_t entity_slot69_class_unload_routine_word();
uint32_t entity_slot69_handle_message_routine_word();
uint32_t entity_slot69_flight_tick_routine_word();
uint32_t entity_slot69_drift_tick_routine_word();

// Class 10, the coupling launcher unit: the docking units' hold cycle, its launcher and engine
// sound.
void entity_slot10_register(uint32_t registry);
void entity_slot10_class_load();
void entity_slot10_class_unload();
uint32_t entity_slot10_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t now);
void entity_slot10_init_fields(uint32_t handle, uint32_t body);
void entity_slot10_destroy(uint32_t header, uint32_t handle, uint32_t body);
void entity_slot10_fire(uint32_t handle);
uint32_t entity_slot10_tick(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t entity_slot10_approach_tick(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t entity_slot10_leave_tick(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t entity_slot10_class_load_routine_word();
uint32_t entity_slot10_class_unload_routine_word();
uint32_t entity_slot10_handle_message_routine_word();
uint32_t entity_slot10_fire_routine_word();
uint32_t entity_slot10_tick_routine_word();
uint32_t entity_slot10_approach_tick_routine_word();
uint32_t entity_slot10_leave_tick_routine_word();

// Class 13, the docking mobile unit: the docking units' hold cycle.
void entity_slot13_register(uint32_t registry);
void entity_slot13_class_load();
void entity_slot13_class_unload();
uint32_t entity_slot13_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t now);
void entity_slot13_init_fields(uint32_t handle, uint32_t body);
uint32_t entity_slot13_sequence_tick_to_held(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t entity_slot13_sequence_tick_to_active(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed,
                                               float step);
uint32_t entity_slot13_class_load_routine_word();
uint32_t entity_slot13_class_unload_routine_word();
uint32_t entity_slot13_handle_message_routine_word();
uint32_t entity_slot13_sequence_tick_to_held_routine_word();
uint32_t entity_slot13_sequence_tick_to_active_routine_word();

// Class 23, the unarmed effect unit: its effect switch (message 1004) and its tear-down.
SINGLE_DECLARE_COMMON(23)
void entity_slot23_switch_effect(uint32_t body, uint32_t data);
void entity_slot23_destroy(uint32_t header, uint32_t handle, uint32_t body);
uint32_t entity_slot23_alive_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data);

// The entity registry's step for the single classes: every built class registers.
void register_single_classes(uint32_t registry);

// Class 6, the unarmed unit with four effects on the first control pipeline: all shared bodies.
SINGLE_DECLARE_COMMON(6)

// Class 5, the unarmed walking unit with a switched effect: its switch (message 1004), its
// tick (which keeps the running sound at the unit), its set-up of the sound field and tear-down.
SINGLE_DECLARE_COMMON(5)
void entity_slot5_init_fields(uint32_t handle, uint32_t body);
void entity_slot5_switch_effect(uint32_t body, uint32_t data);
void entity_slot5_destroy(uint32_t header, uint32_t handle, uint32_t body);
uint32_t entity_slot5_alive_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data);
uint32_t entity_slot5_tick(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
uint32_t entity_slot5_tick_routine_word();

// Class 4, the walking unit with two guns and five aim nodes, and class 9, the same guns and
// aim on the first control pipeline with five effects: their aim (class 4's), guns and fire.
SINGLE_DECLARE_COMMON(4)
SINGLE_DECLARE_COMMON(9)
void single_class_two_guns(uint32_t handle, uint32_t body);
void single_class_two_gun_fire(uint32_t slot, uint32_t handle);
void entity_slot4_aim_callback(uint32_t handle);
void entity_slot4_fire_callback(uint32_t handle);
void entity_slot9_fire_callback(uint32_t handle);
uint32_t entity_slot4_aim_callback_routine_word();
uint32_t entity_slot4_fire_callback_routine_word();
uint32_t entity_slot9_fire_callback_routine_word();

// Class 3, the two-weapon unit with a weapon mode (message 1009): its set-up of the mode and
// surface routine, the mode switch and its two fire routines (both weapons, the gun alone).
SINGLE_DECLARE_COMMON(3)
void entity_slot3_init_fields(uint32_t handle, uint32_t body);
void entity_slot3_set_weapon_mode(uint32_t body, uint32_t mode);
uint32_t entity_slot3_alive_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data);
void entity_slot3_fire_both(uint32_t handle);
void entity_slot3_fire_first(uint32_t handle);
uint32_t entity_slot3_fire_both_routine_word();
uint32_t entity_slot3_fire_first_routine_word();
