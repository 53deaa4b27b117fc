// Gameplay services (subsystem 18): the rule layer under the entity classes. The routines of
// this folder, each a typed guest routine (cdecl, results in eax) run on the game's main thread:
//   - the global clock and the 38 timed event lists of 50 entries and 50 events (timed_lists.cpp),
//   - the module frame, the 80 event slots and the unit record glue (gameplay_module.cpp),
//   - the segment sight tests (sight_tests.cpp),
//   - the link records and target selection (link_records.cpp),
//   - the target lists, the valid-target test and the cone tests (target_lists.cpp),
//   - the unit record accessors and the side relation (unit_accessors.cpp),
//   - the unit events (unit_events.cpp).
// The records: the entity base's unit_event.h (UnitEvent, TimedEntry, EventSlot); the entity records and the unit
// records of the object framework (entity_base.h, actor_info.h).
#pragma once
#include <cstdint>

#include "game/entity_base/unit_event.h"
#include "game/gameplay_services/unit_squad.h"
#include "runtime/x87.h"

// ---------------------------------------------------------------- global clock and timed lists
uint32_t& global_clock();
uint32_t update_global_clock();
void timed_lists_init();
void timed_lists_clear_in_use();
uint32_t timed_list_add(uint32_t n);
uint32_t timed_entry_requeue(uint32_t entry);
// The 32-byte entry travels by value on the guest stack: its eight words follow the list.
uint32_t timed_list_insert(uint32_t n, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4, uint32_t w5,
                           uint32_t w6, uint32_t w7);
// timed_list_insert with an entry held in guest memory (the callers of this folder).
uint32_t timed_list_insert_entry(uint32_t n, uint32_t entry);
uint32_t timed_list_remove(int32_t n, uint32_t i);
uint32_t timed_list_remove_current(uint32_t n);
void timed_list_clear_all(uint32_t n);
void timed_list_remove_matching(uint32_t owner, uint32_t n, uint32_t kind, uint32_t code);
// Removes every entry of list n that belongs to the owner; nothing for a list outside 0..37.
void timed_list_remove_owner(uint32_t owner, uint32_t n);
void timed_list_deliver_owner(uint32_t owner, int32_t n);
void timed_entry_deliver(uint32_t entry, uint32_t owner, uint32_t index);
uint32_t timed_entry_deliver_now(uint32_t entry);
int32_t timed_list_first_used(uint32_t n);
int32_t timed_list_next_used(uint32_t n);
uint32_t timed_list_first_due(uint32_t n);
uint32_t timed_list_next_due(uint32_t n);
uint32_t timed_list_entry_at(uint32_t n, uint32_t i);
int32_t timed_list_first_free(uint32_t n);
int32_t timed_event_first_free(uint32_t n);
void timed_list_recount(uint32_t n);
void timed_event_recount(uint32_t n);
void timed_entry_copy(uint32_t destination, uint32_t source);
void timed_entry_copy_tail(uint32_t destination, uint32_t source);
void timed_entry_release_event(uint32_t entry);
// Guest addresses of list n's records.
uint32_t timed_entry_address(uint32_t n, uint32_t i);
uint32_t timed_event_address(uint32_t n, uint32_t i);
// The list whose pool holds the event at `event`, -1 for an address outside the pools.
int32_t timed_event_list_of(uint32_t event);

// ---------------------------------------------------------------- module, event slots, unit glue
uint32_t gameplay_services_init();
void gameplay_services_frame();
void tick_event_slots();
void event_slot_tick(uint32_t n);
uint32_t event_slot_address(uint32_t n);
int32_t event_slot_scan(uint32_t key);
void event_slot_set(uint32_t n, int32_t value, int32_t rate, uint32_t show);
void event_slot_clear(uint32_t n);
void request_target_rebuild();
// The level end (also: gameplay_services_level_start, the name its callers in the outer flow
// use): waiting timed entries dropped, every unit record freed, the level objects released.
void gameplay_services_level_end();
void release_level_objects_at_exit();
void gameplay_level_setup();
void gameplay_units_setup();
void actor_info_table_reset();
// A new unit record for the value (also: actor_info_snapshot; the first word is not read): its
// index, -1 when all 38 are taken; the record of an index (also: actor_info_alloc), 0 above 37.
int32_t actor_info_create(uint32_t ignored, uint32_t value);
uint32_t actor_info_at_index(uint32_t index);
uint32_t unit_line_of_sight(uint32_t record, uint32_t target);
void unit_link_on(uint32_t record);
uint32_t unit_run_setup_routine(uint32_t record);
uint32_t call_instance_callback_652(uint32_t record, uint32_t body);
uint32_t call_instance_callback(uint32_t record, uint32_t body, uint32_t data);

// ---------------------------------------------------------------- segment sight tests
uint32_t object_sight_test(uint32_t a, uint32_t b, uint32_t h1, uint32_t h2, float range, uint32_t mask);
// 1 when one scene ray from point a towards point b, over their distance, hits nothing (also:
// aim_from_offset, the line-of-sight test between two points of the unit routines).
uint32_t point_sight_test(uint32_t a, uint32_t b);

// ---------------------------------------------------------------- link records and target selection
uint32_t link_record_init(uint32_t handle, uint32_t body);
void reset_link_record(uint32_t handle, uint32_t body);
uint32_t link_active(uint32_t handle, uint32_t body);
uint32_t link_active_body(uint32_t body);
uint32_t set_link_active(uint32_t handle, uint32_t body, uint32_t value);
uint32_t link_entry(uint32_t handle, uint32_t body, uint32_t i);
uint32_t link_contains(uint32_t handle, uint32_t body, uint32_t h);
// The target linked after `ticks` update steps of 33 ms, unless the link is held or the target
// is linked already (also: link_set_target_delayed); the body, 0 for none. The hold extended by
// ms past the link time (also: link_extend_deadline).
uint32_t link_set_target(uint32_t handle, uint32_t body, uint32_t target, uint32_t ticks);
uint32_t link_extend_lock(uint32_t handle, uint32_t body, uint32_t ms);
uint32_t relink_target(uint32_t handle, uint32_t body);
uint32_t linked_object_lookup(uint32_t handle, uint32_t body);
void link_check_target_range(uint32_t link);
uint32_t select_nearest_target(uint32_t handle, uint32_t body, uint32_t ignored);
void link_retarget(uint32_t handle, uint32_t body);

// ---------------------------------------------------------------- player target locks
// `player` is the player object's body, `entity` its controlled entity's body (`pe` its handle).
// The primary lock from a stick push (left, right, up, down), sounding the switch cue with
// `sound` when it changed; the cycle to another enemy on screen; one further lock within the
// entity's budget; the upkeep of the locks; the player's or any other entity's retarget; the
// retarget of both players' entities.
void player_lock_choose_by_stick(uint32_t player, uint32_t entity, int32_t left, int32_t right, int32_t up,
                                 int32_t down, uint32_t sound);
void player_lock_cycle(uint32_t player, uint32_t entity);
void player_lock_add(uint32_t player, uint32_t entity);
void player_lock_upkeep(uint32_t player, uint32_t pe, uint32_t entity);
void target_player_check(uint32_t handle, uint32_t body);
void player_focus_update();

// ---------------------------------------------------------------- target lists and cone tests
uint32_t target_list_plus();
uint32_t target_list_minus();
int32_t target_count_plus();
int32_t target_count_minus();
void rebuild_target_lists();
// 1 when the handle is a live entity whose scene instance is not flagged 0x4 (class slot 1 skips
// that test) and whose unit record, if any, is active and targetable (also: entity_link_update).
uint32_t is_valid_target(uint32_t candidate);
uint32_t point_in_aim_cone(uint32_t handle, uint32_t body, uint32_t point);
// The facing test of a unit's entity (also: orient_to_target): 1 when the target resolves and lies
// inside the class cone around the entity's forward axis; it turns nothing.
uint32_t target_in_forward_cone(uint32_t handle, uint32_t body, uint32_t target);
uint32_t target_in_fixed_cone(uint32_t body, uint32_t target_body);

// ---------------------------------------------------------------- unit record accessors, sides
uint32_t relation_of(int32_t a, int32_t b);
void copy_position_8(uint32_t handle, uint32_t body, uint32_t out);
void copy_position_20(uint32_t handle, uint32_t body, uint32_t out);
void copy_orientation(uint32_t handle, uint32_t body, uint32_t out);
void set_actor_info_field_40(uint32_t table, uint32_t handle, uint32_t body, uint32_t value);
void clear_motion_words(uint32_t handle, uint32_t body);
// Message 1005 with the value from the object to itself when the handle resolves (also:
// actor_item_state, the item state a new player entity and the unit routines give).
void send_self_1005(uint32_t handle, uint32_t value);
void send_self_1009(uint32_t handle, uint32_t value);
uint32_t object_state_in_triple(uint32_t handle, uint32_t mode);
uint32_t object_flag_bits(uint32_t handle);
F87 scaled_actor_info_value(uint32_t handle, float value, float weight);
// The distance from the point `from` to the object's position as the object queries give it (in a
// guest-stack scope); false when the queries know no position for the object (a spawner without
// spawn points, a target gone), which then takes part in no choice.
bool distance_to_object(uint32_t from, uint32_t handle, F87& out);

// ---------------------------------------------------------------- unit events
uint32_t clear_record12(uint32_t record);
uint32_t post_timed_event(uint32_t kind, uint32_t position, uint32_t a, uint32_t b, uint32_t c, uint32_t vector,
                          uint32_t d, int32_t list);
uint32_t take_timed_event(uint32_t event, uint32_t value, uint32_t owner, uint32_t due_ms, int32_t list);
uint32_t timed_event_deliver(uint32_t event, uint32_t value, uint32_t owner, uint32_t argument);
void post_damage_event(uint32_t handle, uint32_t payload);

// ---------------------------------------------------------------- unit set-up, orders and moves
// The level set-up of markers and patterns, the unit definitions, the unit orders, squads,
// markers and patterns.
void build_marker_table();
uint32_t sequence_table_b_init();
uint32_t sequence_table_a_init();
void level_setup_coordinates();
void install_unit_routines(uint32_t record, uint32_t body);
void unit_schedule_event_8(uint32_t record, uint32_t body, uint32_t delay);
// The pattern anchors: one path object per pattern kind, made by the level set-up.
struct PatternAnchor {
  uint32_t handle;
  uint32_t created;
};
static_assert(sizeof(PatternAnchor) == 8);
void release_level_objects();
uint32_t actor_def_release(uint32_t record);
uint32_t actor_def_value_0(uint32_t record);
uint32_t actor_def_kind_value(uint32_t record);
void unit_behaviour_preset(uint32_t record);
// Gives up the unit's path: the path's user count drops, its handle moves to the previous-path word.
void release_attachment(uint32_t record);
// Links a follower to its leader's movement (the unit's owner link).
void link_to_owner(uint32_t record);
// The unit orders (behaviour objects in the entity's slots; handle and body of the entity): in the
// primary slot the steering engine to a point (arrival radius: the class size x scale), the
// side-stepper facing a target, the wandering turns and the follower of a moving target at an
// offset; in the secondary slot a turn along a direction (point_b, also: face_direction), towards
// a point (point_a, also: actor_info_transfer) or towards a target (also: face_target). The
// steering order is also called actor_info_hit, the follower actor_info_update_float, the
// side-stepper engage_target and the wandering turns install_behaviour6_order.
void unit_order_behaviour10(uint32_t handle, uint32_t body, uint32_t point, uint32_t ignored, float scale, float amount);
void unit_order_behaviour5(uint32_t handle, uint32_t body, uint32_t face_target, float amount, uint32_t pattern_set);
void unit_order_behaviour6(uint32_t handle, uint32_t body);
void unit_order_point_b(uint32_t handle, uint32_t body, uint32_t direction, uint32_t flag);
void unit_order_point_a(uint32_t handle, uint32_t body, uint32_t point, uint32_t flag);
void unit_order_target(uint32_t handle, uint32_t body, uint32_t target);
void unit_order_behaviour13(uint32_t handle, uint32_t body, uint32_t target, uint32_t offset);
// The movement orders (record and its owner's body): the straight move to a position (the
// steering order with the two values, the turn towards it), the same by markers or straight per
// the unit's switches, the move to an object, the approach to a stand-off point short of it and
// the same only when the object is at least the stand-off away (1 when ordered). The unit's
// reach: the reach scale times the owner class's size.
F87 unit_reach(uint32_t body);
// The size value of the entity's class (the f32 its class block's word +0x30 points to; 0 when
// the body, the block or the entry is missing).
F87 entity_class_size(uint32_t body);
// The class's order word (the word its class block's +0xE8 points to): units of the class take
// orders only while it is not 0; 0 when the body, the block or the entry is missing.
uint32_t class_order_word(uint32_t body);
void move_owner_to(uint32_t record, uint32_t body, uint32_t position, float a, float b);
void apply_command_flags(uint32_t record, uint32_t body, uint32_t position);
void unit_go_to_object(uint32_t record, uint32_t target);
void unit_approach_to_range(uint32_t record, uint32_t target, float standoff);
uint32_t unit_approach_if_beyond(uint32_t record, float standoff, uint32_t target, float current);
// What script actions pass to the placement orders: a position, an orientation and a flag byte
// (bit 0 and bit 1 are read).
struct PlacementRecord {
  float position[3];
  float orientation[9];
  uint8_t flags;
  uint8_t unused[3];
};
static_assert(offsetof(PlacementRecord, orientation) == 0x0C && offsetof(PlacementRecord, flags) == 0x30);
// The placement orders that script actions give with a PlacementRecord (position, orientation,
// flag byte): move to the position (by markers or straight) and face along the orientation,
// recording the order state. Order B first releases the unit's path and clears its no-orders
// lock; order A does nothing while the lock is set.
void command_state_a(uint32_t record, uint32_t body, uint32_t fields);
void command_state_b(uint32_t record, uint32_t body, uint32_t fields);
// The per-tick command work of a unit for its owner entity: 1 when the unit is engaged on its
// target from where it stands, else 0 (0 for a null record).
uint32_t unit_process_commands(uint32_t record);
// The marker route to a position or to an object (marker route planning).
void route_follow_position(uint32_t record, uint32_t body, uint32_t position);
void route_follow_target(uint32_t record, uint32_t body, uint32_t target);
// Engagement: hold the linked object at the band-A maximum or minimum stand-off; keep the task
// target (record +0x70) at the scaled range, approaching on every fourth call.
void unit_hold_at_band_max(uint32_t record, uint32_t body);
void unit_hold_at_band_min(uint32_t record, uint32_t body);
void unit_keep_task_range(uint32_t record, uint32_t body, uint32_t flag);
// Go to the current path point (order code 2) or to the linked object; run the unit's commands
// and engage their target (by a sight marker when the unit travels by markers); take a marker in
// sight of the target (1 when one was taken); face the set point for 330 ticks (order code 16);
// follow the linked object while it is nearer than the follow limit (order code 15).
void unit_move_to_path_point(uint32_t record, uint32_t body);
void unit_go_to_linked(uint32_t record, uint32_t body);
void unit_command_step(uint32_t record, uint32_t body);
uint32_t unit_seek_sight_marker(uint32_t record, uint32_t target);
void unit_face_order(uint32_t record, uint32_t body);
void unit_follow_linked(uint32_t record, uint32_t body);
// Pattern slots: move a record's slot use (new kind -1 gives it up), pick the least-used slot of
// kind 0, 1 or 2, and count one more order in the slot (1 while the slot may be kept).
void pattern_slot_move(uint32_t record, int32_t new_kind, int32_t new_index, int32_t old_kind, int32_t old_index);
void pick_least_used(uint32_t record);
void pick_least_used_1(uint32_t record);
void pick_least_used_2(uint32_t record);
int32_t pattern_step_next(uint32_t record);
// Pattern moves: the world point of a slot's step (1 when written; 0 for a slot out of range or
// an anchor not made), the order towards a point with a target (turn towards it, follow the
// target to it), one pattern move of kind 0, 1, 2 and the pass through the target to a point
// beyond it (record, owner body, target); the wrappers that take the owner's linked object or
// the assigned target (record alone), and the mode routines of the unit routine tables.
int32_t pattern_point(int32_t kind, int32_t index, int32_t step, uint32_t out);
void unit_issue_move(uint32_t record, uint32_t body, uint32_t target, uint32_t point);
void pattern_move_0(uint32_t record, uint32_t body, uint32_t target);
void pattern_move_1(uint32_t record, uint32_t body, uint32_t target);
void pattern_move_2(uint32_t record, uint32_t body, uint32_t target);
void pass_beyond_target(uint32_t record, uint32_t body, uint32_t target);
void pattern_move_linked_0(uint32_t record);
void pattern_move_linked_1(uint32_t record);
void pattern_move_linked_2(uint32_t record);
void pattern_move_assigned_0(uint32_t record);
void pattern_move_assigned_1(uint32_t record);
void pattern_move_assigned_2(uint32_t record);
void offset_move_linked(uint32_t record);
void offset_move_assigned(uint32_t record);
void pass_move_linked(uint32_t record);
void pass_move_assigned(uint32_t record);
void unit_move_by_mode_assigned(uint32_t record, uint32_t body, float mode);
void unit_move_by_mode_linked(uint32_t record, uint32_t body, float mode);
// Routine-table entries (record, owner body, value): kind requests (the definition's requested
// kind, with a timer reset unless said otherwise), the order code 2 request while the unit does
// not follow its squad, the next path point (order code 6), the current target cleared while the
// entity is linking; and the side word of a script action (1, or -1 for flag bit 0x200).
void unit_request_kind_1(uint32_t record, uint32_t body, float value);
void unit_request_kind_2(uint32_t record, uint32_t body, float value);
void unit_request_kind_3(uint32_t record, uint32_t body, float value);
void unit_request_kind_4(uint32_t record, uint32_t body, float value);
void unit_request_kind_5(uint32_t record, uint32_t body, float value);
void unit_request_kind_7(uint32_t record, uint32_t body, float value);
void unit_request_kind_8(uint32_t record, uint32_t body, float value);
void unit_request_kind_9(uint32_t record, uint32_t body, float value);
void unit_request_kind_10(uint32_t record, uint32_t body, float value);
void unit_request_kind_11(uint32_t record, uint32_t body, float value);
void unit_request_kind_12(uint32_t record, uint32_t body, float value);
void unit_request_previous_kind(uint32_t record, uint32_t body, float value);
void unit_order_code_2(uint32_t record, uint32_t body, float value);
void unit_next_path_point(uint32_t record, uint32_t body, float value);
void unit_clear_target_if_linking(uint32_t record, uint32_t body, float value);
void set_side_word(uint32_t flags, uint32_t word);
// set_side_word's second entry, past its null test (which it keeps).
void set_side_word_past_test(uint32_t flags, uint32_t word);
// The choose routine when the unit has no step routine yet; then, while its linked object is a
// valid target and a step routine is set, the turn towards that object and the step routine when
// the kind's chance with the difficulty allows it.
void unit_run_choose_and_step(uint32_t record, uint32_t body, float value);
// MSG_UNIT_SIGNAL (1 on, 0 off) from the owner entity to itself while the unit has sent fewer
// signals than its kind value allows: on once until it goes off; off counts one signal, asks the
// nearest answering unit spawner for units (request_nearest_spawner) and clears the task steps.
void unit_signal_on(uint32_t record, uint32_t body, float value);
void unit_signal_off(uint32_t record, uint32_t body, float value);
// The vantage object: the frame object (group 11, class 22) nearest the linked object from which
// the line to it is clear, seen from the unit's class size above the object's point; kept when
// none is, and nothing while the unit follows its squad or a movement behaviour is installed.
void unit_pick_vantage_object(uint32_t record, uint32_t body, float value);
// The entity's candidate link (its second link entry) taken after 300..449 update steps, while it
// holds more than one link entry and no linked handle.
void unit_link_candidate_delayed(uint32_t record, uint32_t body, float value);
// The value truncated to an integer, sent to the owner entity as its item state (message 1005).
void unit_set_item_state(uint32_t record, uint32_t body, float value);
// The wander order (unit_order_behaviour6) for a unit with a body that neither follows its squad
// nor has a movement behaviour installed.
void unit_wander_when_free(uint32_t record, uint32_t body, float value);
// The path follower along the unit's attached path (order code 6) with the turn towards its
// linked object; the same only while the unit does not follow its squad.
void unit_follow_path(uint32_t record, uint32_t body, float value);
void unit_follow_path_if_active(uint32_t record, uint32_t body, float value);
void attach_to_nearest(uint32_t record, uint32_t path, int32_t direction, uint32_t mode);
// The end rule on the current point (1 usable, 0 the unit released), a new point index, and the
// re-attach walking the other way.
uint32_t path_index_check(uint32_t record, uint32_t list);
void path_set_index(uint32_t record, uint32_t list, int32_t index);
void path_reverse_direction(uint32_t record, uint32_t body);
void clear_marker_block(uint32_t block);
void copy_marker_block(uint32_t destination, uint32_t source);
void unit_update_step(uint32_t record, uint32_t body);
void unit_update_awareness(uint32_t record, uint32_t body);
void unit_state_changed(uint32_t record, uint32_t body);
void unit_refresh_awareness(uint32_t record, uint32_t body);
void set_unit_active_bit(uint32_t handle, uint32_t body, uint32_t value);
void set_group_mask(uint32_t mask, uint32_t on);
// The unit's task run of a think step, and its task run on request (the unit rules).
void unit_assign_task(uint32_t record, uint32_t body);
void unit_set_task(uint32_t record, uint32_t body);
// The rules of the unit's current behaviour kind: the task and state actions of one phase, all
// phases (4, then 1 to 3 unless a kind change is requested), one state action with its repeat
// scheduled, the conditions of one action, and the self-addressed rule-repeat event.
void unit_run_rules(uint32_t record, uint32_t body, uint32_t task_switch, uint32_t state_switch, uint32_t phase);
void unit_run_task_phases(uint32_t record, uint32_t body, uint32_t task_switch, uint32_t state_switch);
void unit_run_state_rule(uint32_t record, uint32_t body, uint32_t index);
uint32_t unit_rule_tests_hold(uint32_t record, uint32_t body, uint32_t action);
void unit_schedule_event_6(uint32_t record, uint32_t body, uint32_t b, uint32_t c, uint32_t delay);
// The unit's assigned target (record +0x70) from the entity class its data names, by the side
// relation; the adoption of the assigned target as the current one; an escort's adoption of the
// target of the entity it escorts.
void unit_pick_target(uint32_t record, uint32_t body);
void unit_adopt_assigned_target(uint32_t record, uint32_t body, uint32_t flag);
void unit_adopt_escort_target(uint32_t record, uint32_t body, uint32_t flag);
// Takes the requested behaviour kind of the unit's definition and runs the state change for it.
void unit_apply_behaviour_change(uint32_t record, uint32_t body);

// ---------------------------------------------------------------- unit condition routines
// The condition routines of unit actions (unit record, entity body, value x): 1 when the test
// holds, else 0; 0 for a null unit or body where the test reads it.
// The distance tests: the entities of the body's own side (target list B for side -1, else list
// A) within the radius of its position (the handle is not used); no entity of the unit's side
// within its radius; more of its target's side about the target than of its own about it; the
// current point of its path nearer the nearest live link than the entity; the assigned target
// within x, or within the unit's reach (its range, or its band-A maximum when nearer); the goal
// within x; the linked object, less the margin for a class, within the radius (an unordered
// comparison passes); the margin (the linked object's distance from the path point, or for a
// class the margin base less the margin for its size) below the margin bound.
int32_t count_side_near(uint32_t handle, uint32_t body, int32_t radius);
uint32_t unit_test_side_clear(uint32_t record, uint32_t body, float x);
uint32_t unit_test_target_side_larger(uint32_t record, uint32_t body, float x);
uint32_t unit_test_link_nearer_path(uint32_t record, uint32_t body, float x);
uint32_t unit_test_assigned_within(uint32_t record, uint32_t body, float x);
uint32_t unit_test_assigned_within_reach(uint32_t record, uint32_t body, float x);
uint32_t unit_test_goal_within(uint32_t record, uint32_t body, float x);
uint32_t unit_test_linked_within_radius(uint32_t record, uint32_t body, float x);
uint32_t unit_test_linked_margin(uint32_t record, uint32_t body, float x);
// The record and entity tests: the assigned target alive; activation word 3; a path attached; the
// definition's kind class not 2; flag bit 0x02; the linked object alive and in sight, or alive in
// object state set 0, 1 or 2; the two timers (their counters at +0x98 and +0x9C); the reach with
// band A's maximum (the nearer or the farther of it and the range) or band B's (the nearer) at
// least the link distance; the value +0x54 at most x; the order code equal to x; the owner in
// state set x; the current target alive; the two margins; the hit points above x (an unordered
// comparison passes).
uint32_t unit_test_assigned_alive(uint32_t record, uint32_t body, float x);
uint32_t unit_test_mode3(uint32_t record, uint32_t body, float x);
uint32_t unit_test_attached(uint32_t record, uint32_t body, float x);
uint32_t unit_test_kind_class_not2(uint32_t record, uint32_t body, float x);
uint32_t unit_test_flag1(uint32_t record, uint32_t body, float x);
uint32_t unit_test_linked_visible(uint32_t record, uint32_t body, float x);
uint32_t unit_test_linked_state0(uint32_t record, uint32_t body, float x);
uint32_t unit_test_linked_state1(uint32_t record, uint32_t body, float x);
uint32_t unit_test_linked_state2(uint32_t record, uint32_t body, float x);
uint32_t unit_timer_a_reached(uint32_t record, uint32_t body, float x);
uint32_t unit_timer_b_reached(uint32_t record, uint32_t body, float x);
uint32_t unit_test_reach_a_min(uint32_t record, uint32_t body, float x);
uint32_t unit_test_reach_a_max(uint32_t record, uint32_t body, float x);
uint32_t unit_test_reach_b_min(uint32_t record, uint32_t body, float x);
uint32_t unit_test_value54_at_most(uint32_t record, uint32_t body, float x);
uint32_t unit_test_order_code(uint32_t record, uint32_t body, float x);
uint32_t unit_test_owner_state(uint32_t record, uint32_t body, float x);
uint32_t unit_test_target_alive(uint32_t record, uint32_t body, float x);
uint32_t unit_test_margin_a(uint32_t record, uint32_t body, float x);
uint32_t unit_test_margin_b(uint32_t record, uint32_t body, float x);
uint32_t unit_test_hit_points_above(uint32_t record, uint32_t body, float x);
// The unit's reach with one of its entity's bands: its range as a float, or the band's maximum
// where it differs from zero and is the nearer (or the farther) of the two.
enum class UnitBand { a, b };
enum class UnitReach { nearer, farther };
F87 unit_band_reach(uint32_t record, uint32_t body, UnitBand band, UnitReach reach);
