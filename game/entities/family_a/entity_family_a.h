// The players' entity family (thirteen classes of the entity group that differ only in data): the
// class and unit rows, the block map and the shared bodies of the per-class routines.
#pragma once
#include <cstdint>

#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/entities/family_a/entity_family_a_routines.h"
#include "game/entities/family_a/family_a_class_record.h"
#include "game/math/math_x87.h"

// One class of the family: its slot, descriptor (the record lies behind it), class unit, the
// guest address of its model's name, the word its blocks' entry +0x0 gets in place of the unit
// base (0: none; the classes with one are also the full-load classes) and its sound cue table.
struct FamilyAClassRow {
  uint32_t slot;
  uint32_t descriptor;
  uint32_t unit;
  uint32_t model_name;
  uint32_t base_override;
  uint32_t cue_table;
};

// One class unit: the classes sharing one stretch of image data laid out alike.
struct FamilyAUnitRow {
  uint32_t unit;
  uint32_t base;
  int32_t count_limit;
};

// The class row of a slot, or null when the slot is not one of the family's.
const FamilyAClassRow* family_a_class_row(uint32_t slot);
const FamilyAUnitRow* family_a_unit_row(uint32_t unit);
uint32_t family_a_record_address(const FamilyAClassRow& row);

// What one of the 65 entries of a family block holds: a word of the block's data area (at `data`
// from the area's start; the two blocks of set 3 swap entries +0x80 and +0x84), or one of the
// fixed words.
enum class FamilyABlockEntry : uint8_t { data, unit_base, reference_node, set_asset, one, set_list };
struct FamilyABlockMapEntry {
  FamilyABlockEntry kind;
  uint8_t data;
};
const FamilyABlockMapEntry& family_a_block_map(uint32_t entry);
// The data offset entry `entry` points to in a block of motion set `set` (only for data entries).
uint32_t family_a_block_data_offset(uint32_t entry, uint32_t set);

// The ten blocks of a class record, in record order: the block's offset in the record, its motion
// set and where its data area lies from the unit base. `block` out of range gives block 0.
struct FamilyABlockPlace {
  uint32_t offset;
  uint32_t set;
  uint32_t area;
};
constexpr uint32_t FAMILY_A_BLOCKS = 10;
const FamilyABlockPlace& family_a_block_place(uint32_t block);

// The class block grid: the offset in the record of the block of a mode (0-2) and motion set
// (0-3); mode 2 has no blocks of sets 2 and 3 and uses the mode-0 ones. 0 for a mode or set out
// of range.
uint32_t family_a_block_offset(uint32_t mode, uint32_t set);

// The shared bodies behind the per-class entry points.
void family_a_register(uint32_t slot, uint32_t registry);
// Fills the 65 words of a family block of motion set `set` at `block`: entry +0x0 `base`, the data
// entries into the data area at `area`, the record entries into `record`.
void family_a_fill_block(uint32_t block, uint32_t base, uint32_t area, uint32_t set, uint32_t record);
void family_a_fill_block_tables(uint32_t unit, uint32_t record);
void family_a_class_load_stub(uint32_t slot);
void family_a_class_unload_stub(uint32_t slot);

// The shared handle tables (eleven variant packages and the six words before them): cleared without
// releasing at registration; one variant (0..10) or all (-1) loaded on demand, one reference per
// entry however often; every held handle released.
void family_a_clear_shared_resources();
void family_a_load_shared_resources(int32_t index);
void family_a_release_shared_resources();
// The shared class unload: gives back what the class load took, on the same path.
void family_a_class_unload(uint32_t record);

// The shared class load of every class (the reduced or the full load), and whether a record's class
// takes the reduced one under the current load mode.
void family_a_class_load(uint32_t record);
bool family_a_reduced_load(uint32_t record);
// The full load's name-set step (name set 0 or 1): the set asset records' clips, the class clips,
// the set list records and the shields of modes 1 and 2.
void family_a_bind_name_set(uint32_t record, uint32_t name_set);

// A mode change (0-2: the class block row, the weapon mount, the full shield and, into or out of
// mode 2, the camera-mode code), the locked target, the front end's shared clip (index 0-2) and
// attachments (kind 1 or 2), and the stop at the end of a match.
void family_a_set_mode(uint32_t entity, uint32_t mode);
// MSG_INIT: turns a constructed body into a live entity (the entity set-up, the substitute blocks
// on request, the seven weapons, the material variant, the tick callback, the first state and
// mode). `record` is the EntityInitRecord.
void family_a_init(uint32_t handle, uint32_t body, uint32_t header, uint32_t record);
// Applies material variant `variant` (0..10) of class slot `slot` to a model: the variant's package
// is loaded, and the row of the class unit's table takes the place of the model's first six
// distinct materials. Any other variant, or a slot of no unit, leaves the model as it is.
void family_a_dispatch_table_routine(uint32_t model, uint32_t slot, int32_t variant);
// A class unit's material table: fills the six words at `out` with new references to the materials
// of the variant's row (0..10; any other variant, or a row word of the image that names no row,
// leaves them and answers false), and its per-unit copies.
bool family_a_material_tables(uint32_t unit, uint32_t out, int32_t variant);
// Where a unit's material table lies in the image: its row entry table (eleven words, one per
// variant, each a row's entry point), the entry point of row `row` (0..10) and the guest address of
// the name of entry `entry` (0..5; entries 1 and 4 share one) of that row; 0 for a unit of no
// table, or a row or entry out of range.
uint32_t family_a_material_row_entries(uint32_t unit);
uint32_t family_a_material_row_entry(uint32_t unit, uint32_t row);
uint32_t family_a_material_name(uint32_t unit, uint32_t row, uint32_t entry);
#define FAMILY_A_DECLARE_MATERIAL_TABLE(addr, fn, conv) void fn(uint32_t out, int32_t variant);
ENTITY_FAMILY_A_MATERIAL_TABLES(FAMILY_A_DECLARE_MATERIAL_TABLE)
#undef FAMILY_A_DECLARE_MATERIAL_TABLE
uint32_t family_a_get_linked(uint32_t entity);
void family_a_set_model_value(uint32_t entity, uint32_t index);
void family_a_reset_attachments(uint32_t entity, uint32_t kind);
void family_a_stop_motion(uint32_t entity);

// Sends the entity's player object a camera-mode code (MSG_LINK with one word).
void family_a_send_link(uint32_t handle, uint32_t body, uint32_t code);

// The one message handler of the family's classes.
uint32_t family_a_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t time);

// The handler's case routines written so far: a new slot's construction (the class record, the cue
// table, the slot's model and ssh instance), a destroyed object's tear-down, and the steady states'
// requests (message 1005, by request code).
void family_a_construct(uint32_t body, uint32_t handle);
void family_a_on_destroy(uint32_t header, uint32_t handle, uint32_t body);
void family_a_on_1005_state0(uint32_t header, uint32_t body, uint32_t code);
void family_a_on_1005_state1(uint32_t header, uint32_t body, uint32_t code);
void family_a_on_1005_state2(uint32_t header, uint32_t body, uint32_t code);

// The handler's case routines: the steady states' entry and exit routines, the aim-node cases, the
// transition and stop states' routines and their tick routines.
void family_a_enter_state0(uint32_t handle, uint32_t body, uint32_t header);
void family_a_enter_state1(uint32_t handle, uint32_t body, uint32_t header);
void family_a_enter_state2(uint32_t handle, uint32_t body, uint32_t header);
void family_a_enter_state3(uint32_t handle, uint32_t body, uint32_t header);
void family_a_exit_state0(uint32_t body);
void family_a_exit_state1(uint32_t body);
void family_a_exit_state2(uint32_t body);
void family_a_exit_state3(uint32_t body);
// The tick routines (the object update's tick callback: the record, the body, the clock, the
// elapsed milliseconds and the step).
#define FAMILY_A_TICK_DECLARATION(addr, fn, conv) \
  uint32_t fn(uint32_t record, uint32_t body, uint32_t now, uint32_t elapsed, float step);
ENTITY_FAMILY_A_TICKS(FAMILY_A_TICK_DECLARATION)
ENTITY_FAMILY_A_TRANSITION_TICKS(FAMILY_A_TICK_DECLARATION)
#undef FAMILY_A_TICK_DECLARATION
void family_a_exit_state16(uint32_t body);
void family_a_on_1006_a(uint32_t body);
void family_a_on_1007_a(uint32_t body);
void family_a_on_1006_b(uint32_t body);
void family_a_on_1007_b(uint32_t body);
void family_a_damage_state2(uint32_t handle, uint32_t body, uint32_t header, uint32_t sender, uint32_t payload);
void family_a_transition_enter(uint32_t body, uint32_t handle, uint32_t animation);
void family_a_enter_state10(uint32_t handle, uint32_t body);
void family_a_enter_state11(uint32_t body, uint32_t handle);
void family_a_final_view_update(uint32_t body);
void family_a_enter_state16(uint32_t header, uint32_t body, uint32_t handle);
void family_a_timer_state16(uint32_t body);

// The positional sounds of a body: +0x2D8 (a, state 2), +0x2DC (b, state 1), +0x2E4 (c, the one the
// family tick plays). Stopping one zeroes its word (and for c the playing word) so that a second
// stop finds nothing.
enum class FamilyASound : uint8_t { a, b, c };
void family_a_stop_sound(uint32_t body, FamilyASound which);
// Starts a class clip on the model on a new channel of `priority`, blending in over `time` ms;
// the channel's address, or 0.
uint32_t family_a_start_clip(uint32_t model, uint32_t clip, uint32_t priority, uint32_t time);
// Fades the channel playing `clip` out over 250 ms; nothing when no channel plays it.
void family_a_fade_clip(uint32_t model, uint32_t clip);
// A player's entity (flag 0x8000) shakes its player's pad as a transition starts.
void family_a_vibrate(uint32_t body);
// Class clip k (record +0xF9C on) and node-table entry k (record +0xFB0 on) of the body's class.
uint32_t family_a_class_clip(uint32_t body, uint32_t k);
int32_t family_a_node(uint32_t body, uint32_t k);
// Stores the class block of motion set `set` (0-3) for the body's mode (the substitute block of the
// set while the substitute-block flag is set) and the set's parameter record.
void family_a_set_block(uint32_t body, uint32_t set);
// State 10's turn from `heading` to `goal`, wrapped into the image's range (a NaN stays NaN).
F87 family_a_turn_difference(F87 goal, F87 heading);
// The aim nodes: node-override records 0 and 2 (set a) or 1 (set b) with their clips.
void family_a_nodes_a_on(uint32_t body);
void family_a_nodes_a_off(uint32_t body);
void family_a_nodes_b_on(uint32_t body);
void family_a_nodes_b_off(uint32_t body);

// The after-motion slot's routines of states 0, 3 and 16; 1; 2 (the motion-flag effects, then the
// surface effects), and the aim-node routines of states 0 and 1.
void family_a_flag_effects(uint32_t handle);
void family_a_flag_effects_b(uint32_t handle);
void entity_surface_callback_mode2(uint32_t handle);
void family_a_aim_nodes(uint32_t handle);
void family_a_aim_node1(uint32_t handle);

// The fire slot's routines (states 0, 10 and 11; 1; 2; 3): this step's fire requests (flags 0x4
// and 0x8) become shot and volley requests to the entity's weapons.
void family_a_fire(uint32_t handle);
void family_a_fire_multi_a(uint32_t handle);
void family_a_fire_multi_b(uint32_t handle);
void family_a_fire_charged(uint32_t handle);
// One shot of `weapon` for the body: factors `factor`, the one target in *target_list (none for
// a list of 0), the body's velocity, a direction or 0 and the spread; non-zero when it left.
uint32_t family_a_shot(uint32_t weapon, uint32_t body, F87 factor, uint32_t target_list, uint32_t direction,
                       float spread);
// Vibration `effect` on the pad of the body's player object (only of object group 1).
void family_a_vibrate_player(uint32_t body, uint32_t effect);
// The address set parameter word `word` of the body's set holds (0 without a record), and the
// f32 it points to (0 for a word of 0).
uint32_t family_a_set_param_word(uint32_t body, uint32_t word);
float family_a_set_param(uint32_t body, uint32_t word);
// The phase slot's routines (states 0, 1, 2, 3), called with phase 0 before the motion step and
// 1 after the animation step.
void family_a_phase_mode2_exit(uint32_t handle, uint32_t phase);
void family_a_phase_carry(uint32_t handle, uint32_t phase);
void family_a_phase_fire(uint32_t handle, uint32_t phase);
void family_a_phase_request_state(uint32_t handle, uint32_t phase);
// Effect `word` of the body (+0x26C on) made of class `cls` on the node of node-table entry
// `node_entry`; with `keep` a word that already holds an effect keeps it.
void family_a_spawn_effect(uint32_t body, uint32_t word, uint32_t cls, uint32_t node_entry, bool keep);
// Stops the running positional sound (+0x2E4) and marks it not playing, keeping the set so that
// the tick can start it again.
void family_a_pause_sound_c(uint32_t body);
// Destroy the state's attached effects and release the mount's node objects (the second form at
// the end of the levelling turns).
void family_a_release_effects(uint32_t handle, uint32_t body);
void family_a_release_effects_b(uint32_t handle, uint32_t body);
// Aims node-override record 0 at the target, or straight ahead (ending state 10's turn where the
// entity faces) when the target is outside the cone or the entity is fast.
void family_a_aim_node0(uint32_t handle);
// The target lock of steady state 0: held while flag 0x8 is set and the target lives, searched
// for along the view (0) or, for a lost lock, the aiming node (1) by family_a_find_target (the
// chosen handle or 0), dropped when flag 0x8 is clear.
void family_a_update_target(uint32_t handle, uint32_t body);
// The node effects' and the mount's strength from the speed between the class's base speed and its
// scaled top, (s - B) / (F x B - B); one below the smallest ratio becomes 0. `to_effects` is false
// for an undefined ratio (the node effects keep theirs; the mount still takes it).
float family_a_effect_ratio(uint32_t body, bool& to_effects);
uint32_t family_a_find_target(uint32_t handle, uint32_t body, uint32_t use_node);
