// Single entity classes: the rows of the built classes and their per-class entry points.
//
// Classes 14, 17 and 16 are one design (single-weapon units): two aimable nodes and a deploy
// animation, one kind-A weapon on a mount node, the shared motion routine with its 36 class
// animations, and a wreck that always fades; they differ in slot and weapon class only.
#include <iterator>

#include "game/control_pipelines/control_pipelines_routines.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/object_framework/object_group_ids.h"

// ---------------------------------------------------------------- per-class entry points
#define SINGLE_CLASS_ENTRIES(s)                                                        \
  SINGLE_COMMON_ENTRIES(s)                                                             \
  void entity_slot##s##_aim(uint32_t handle) { single_class_mount_aim(s, handle); } \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_aim, cdecl);
SINGLE_CLASS_SLOTS(SINGLE_CLASS_ENTRIES)
#undef SINGLE_CLASS_ENTRIES

GUEST_ROUTINE_SYNTHETIC(entity_weapon_fire_callback, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot18_aim, cdecl);

namespace {

using L = LoadStep;
constexpr uint8_t NONE = SINGLE_NO_WEAPON;

#define SINGLE_ROUTINES(s)                                                                             \
  SingleClassRoutines {                                                                                \
    &entity_slot##s##_handle_message_routine_word, &entity_slot##s##_class_load_routine_word,          \
        &entity_slot##s##_class_unload_routine_word, &entity_slot##s##_aim_routine_word,               \
        &entity_weapon_fire_callback_routine_word                                                      \
  }

// A single-weapon unit of slot s mounting weapon class w, its aim adding the node offset or not.
#define SINGLE_WEAPON_UNIT(s, w, adds)                                                                                 \
  SingleClassRow {                                                                                                \
    .slot = s, .body_size = 0x270, .child_count = 1, .destroy_order = {0x26C},                                     \
    .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::ANIM_TABLE, L::DEPLOY_ANIM,  \
                   L::DAMAGE_TABLE, L::MOUNT_NODE, L::ACQUIRE},                                                    \
    .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::DEPLOY_ANIM, L::ANIM_TABLE, L::DAMAGE_TABLE, L::ACQUIRE},      \
    .damage_stages = {{-1.0f, -1, 1}}, .damage_stage_count = 1, .death_anims = 2, .death_repeats = 1,             \
    .weapon_class = w, .weapon_on_mount = true, .weapon_field = 0x26C, .second_weapon_class = NONE,              \
    .launcher_field = 0, .salvo_cost = 0, .salvo_count = 0, .launch_nodes = 0, .param_launchers = 0,               \
    .param_second = 0, .param_offsets = {}, .param_offset_count = 0, .effects = {}, .effect_count = 0,             \
    .short_anim_count = 0, .short_anim_order = {}, .acquired_effects = {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, .aim_parts = 2, .override_flags_0 = 4,         \
    .deploy_animation = true, .deploy_on = {0, 1}, .deploy_off = {1, 0}, .aim_adds_node_offset = adds,        \
    .motion_routine = guest_addr::motion_update_callback, .surface_effects = true, .camera_code = 1,               \
    .blend_1008 = 200, .death = DeathForm::ALWAYS_FADE, .death_delay = true, .death_sound = false,               \
    .ssh_size_factor = 2.0f,                                                                                       \
    .ssh_distance_a = 220.0f, .ssh_distance_b = 67.5f, .first_state = 0, .routines = SINGLE_ROUTINES(s),           \
    .tick = nullptr, .init_hook = nullptr                                                                          \
  }

// The launcher offsets of one launch node (four entries) and of two (entry 2 left at zero).
#define ONE_LAUNCHER_OFFSETS {{0, 1.0f}, {1, 0.33f}, {2, 1.0f}, {3, 0.33f}}
#define TWO_LAUNCHER_OFFSETS {{0, 1.0f}, {1, 0.33f}, {3, 0.33f}, {4, 1.0f}, {5, 0.33f}, {6, 0.33f}}

// A gun-and-launcher unit on the first control pipeline (classes 21 and 20): five attached
// effects, seven animations in the table's place, seven damage entries, one death animation, a
// two-state death; slot s, launcher class l, salvo cost and count, launch nodes, the parameter
// block's two counts and its offsets.
#define GUN_AND_LAUNCHER_UNIT(s, l, cost, count, nodes, launchers, second, offsets, offset_count)                  \
  SingleClassRow {                                                                                                \
    .slot = s, .body_size = 0x288, .child_count = 7, .destroy_order = {0x280, 0x284, 0x26C, 0x270, 0x274, 0x278, 0x27C}, \
    .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::SHORT_ANIMS, L::DEPLOY_ANIM, \
                   L::EFFECT_NODES, L::DAMAGE_TABLE, L::BARREL_NODES, L::PARAM_BLOCK, L::ACQUIRE},                 \
    .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::SHORT_ANIMS, L::DEPLOY_ANIM, L::DAMAGE_TABLE, L::ACQUIRE},     \
    .damage_stages = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 0, 1, 2}, {0.3f, 68, 1, 2}, {0.0f, 0, 2, 0},     \
                      {-0.2f, 0, 4, 0}, {-0.2f, 13, 1, 0}},                                                        \
    .damage_stage_count = 7, .death_anims = 1, .death_repeats = 1, .weapon_class = 15, .weapon_on_mount = false,  \
    .weapon_field = 0x280, .second_weapon_class = l, .launcher_field = 0x284, .salvo_cost = cost,                 \
    .salvo_count = count, .launch_nodes = nodes, .param_launchers = launchers, .param_second = second,            \
    .param_offsets = offsets, .param_offset_count = offset_count,                                                  \
    .effects = {{32, 1, 0x26C}, {32, 2, 0x270}, {31, 3, 0x274}, {31, 4, 0x278}, {26, 0, 0x27C}}, .effect_count = 5, \
    .short_anim_count = 7,            \
    .short_anim_order = {0, 1, 4, 5, 2, 3, 6}, .acquired_effects = {32, 31, 66, 68, 0, 13, 26, 86, NONE, NONE},               \
    .aim_parts = 3, .override_flags_0 = 0, .deploy_animation = true, .deploy_on = {0, 1, 2},                       \
    .deploy_off = {0, 1, 2}, .motion_routine = guest_addr::control_pipeline_1, .surface_effects = false,           \
    .camera_code = 4, .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false,  \
    .ssh_size_factor = 0.0f, .ssh_distance_a = 0.0f, .ssh_distance_b = 0.0f, .first_state = 0,                    \
    .routines = {&entity_slot##s##_handle_message_routine_word, &entity_slot##s##_class_load_routine_word,         \
                 &entity_slot##s##_class_unload_routine_word, &entity_slot18_aim_routine_word,                     \
                 &entity_slot##s##_fire_routine_word},                                                             \
    .tick = nullptr, .init_hook = &single_class_two_barrel_gun                                                     \
  }

// A walking gun-and-launcher unit with three aim nodes (classes 18 and 7): eight damage entries
// on its reference and two effect nodes, a two-barrel gun and a launcher with its parameter
// block, a death sound, and a wreck that takes further damage by its wreck chance or fades;
// slot s, launcher class l, salvo cost and count, launch nodes, the parameter block's two counts
// and its offsets.
#define THREE_NODE_UNIT(s, l, cost, count, nodes, launchers, second, offsets, offset_count)                        \
  SingleClassRow {                                                                                                \
    .slot = s, .body_size = 0x274, .child_count = 2, .destroy_order = {0x26C, 0x270},                              \
    .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::ANIM_TABLE, L::DEPLOY_ANIM,  \
                   L::DAMAGE_TABLE, L::BARREL_NODES, L::PARAM_BLOCK, L::ACQUIRE, L::SOUNDS},                       \
    .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::ANIM_TABLE, L::DEPLOY_ANIM, L::DAMAGE_TABLE, L::ACQUIRE,      \
                     L::SOUNDS},                                                                                   \
    .damage_stages = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 0, 1, 2}, {0.3f, 68, 1, 2}, {0.0f, 0, 2, 0},     \
                      {-0.2f, 0, 4, 0}, {-0.2f, 13, 1, 0}, {-0.2f, 87, 1, 0}},                                     \
    .damage_stage_count = 8, .death_anims = 2, .death_repeats = 1, .weapon_class = 15, .weapon_on_mount = false,  \
    .weapon_field = 0x26C, .second_weapon_class = l, .launcher_field = 0x270, .salvo_cost = cost,                 \
    .salvo_count = count, .launch_nodes = nodes, .param_launchers = launchers, .param_second = second,            \
    .param_offsets = offsets, .param_offset_count = offset_count, .effects = {}, .effect_count = 0,                \
    .short_anim_count = 0, .short_anim_order = {}, .acquired_effects = {66, 68, 0, 13, 86, 87, NONE, NONE, NONE, NONE}, \
    .aim_parts = 3, .override_flags_0 = 0, .deploy_animation = true, .deploy_on = {0, 1, 2},                       \
    .deploy_off = {0, 1, 2}, .motion_routine = guest_addr::motion_update_callback, .surface_effects = true,        \
    .camera_code = 1, .blend_1008 = 200, .death = DeathForm::THREE_STATE, .death_delay = true,                     \
    .death_sound = true, .ssh_size_factor = 2.0f, .ssh_distance_a = 220.0f, .ssh_distance_b = 67.5f,              \
    .sound_near = 500.0f, .sound_far = 1000.0f, .first_state = 0,                                                  \
    .routines = {&entity_slot##s##_handle_message_routine_word, &entity_slot##s##_class_load_routine_word,         \
                 &entity_slot##s##_class_unload_routine_word, &entity_slot18_aim_routine_word,                     \
                 &entity_slot##s##_fire_routine_word},                                                             \
    .tick = nullptr, .init_hook = &single_class_two_barrel_gun                                                     \
  }

// An aiming unit of slot s: the shared motion routine with its 36 animations and surface effects,
// three aim records (the first flagged 4) switched in the order 0, 2, 1, seven damage entries, two
// death animations, a wreck that takes timer damage by its collapse chance or collapses; weapon w
// (a launcher from two launch nodes with its block, or a gun), acquired effects, aim, fire, hook.
#define CONE_AIM_UNIT(s, w, launch, acquired, aim, fire, hook)                                                  \
  SingleClassRow {                                                                                              \
    .slot = s, .body_size = 0x270, .child_count = 1, .destroy_order = {0x26C},                                  \
    .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::ANIM_TABLE,                \
                   L::DAMAGE_TABLE, L::BARREL_NODES, L::PARAM_BLOCK, L::ACQUIRE},                                \
    .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::ANIM_TABLE, L::DAMAGE_TABLE, L::ACQUIRE},                   \
    .damage_stages = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 68, 1, 2}, {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0},   \
                      {-0.2f, 10, 1, 0}, {-0.2f, 87, 1, 0}},                                                     \
    .damage_stage_count = 7, .death_anims = 2, .death_repeats = 1, .weapon_class = w, .weapon_on_mount = false, \
    .weapon_field = 0x26C, .second_weapon_class = NONE, .launcher_field = 0, .salvo_cost = 0, .salvo_count = 0, \
    .launch_nodes = launch, .param_launchers = 2, .param_second = 4,                                            \
    .param_offsets = {{0, 1.0f}, {2, 1.0f}, {4, -1.0f}, {6, -1.0f}}, .param_offset_count = 4, .effects = {},     \
    .effect_count = 0, .short_anim_count = 0, .short_anim_order = {}, .acquired_effects = acquired,             \
    .aim_parts = 3, .override_flags_0 = 4, .deploy_animation = false, .deploy_on = {0, 2, 1},                   \
    .deploy_off = {0, 2, 1}, .aim_adds_node_offset = false, .motion_routine = guest_addr::motion_update_callback, \
    .surface_effects = true, .camera_code = 1, .blend_1008 = 250, .death = DeathForm::THREE_STATE,              \
    .death_delay = true, .death_sound = false, .ssh_size_factor = 2.0f, .ssh_distance_a = 220.0f,               \
    .ssh_distance_b = 67.5f, .sound_near = 0.0f, .sound_far = 0.0f, .running_near = 0.0f, .running_far = 0.0f, \
    .first_state = 0,                                                                                           \
    .routines = {&entity_slot##s##_handle_message_routine_word, &entity_slot##s##_class_load_routine_word,      \
                 &entity_slot##s##_class_unload_routine_word, aim, fire},                                       \
    .tick = nullptr, .init_hook = hook                                                                          \
  }

// A two-weapon walking unit of slot s: the shared motion routine with its 36 animations, three
// aim nodes (the first two flagged 6), a particle gun and a ray gun on the mount node, nine damage
// entries on three damage nodes and the reference node, one death animation, a two-state death;
// surface effects where `surface` says, its own set-up hook.
#define DUAL_WEAPON_UNIT(s, surface, hook)                                                                      \
  SingleClassRow {                                                                                              \
    .slot = s, .body_size = 0x274, .child_count = 2, .destroy_order = {0x26C, 0x270},                           \
    .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::ANIM_TABLE,                \
                   L::DAMAGE_TABLE, L::BARREL_NODES, L::MOUNT_NODE, L::ACQUIRE},                                  \
    .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::ANIM_TABLE, L::DAMAGE_TABLE, L::ACQUIRE},                   \
    .damage_stages = {{0.75f, 66, 1, 1}, {0.75f, 86, 1, 1}, {0.5f, 66, 1, 2}, {0.5f, 86, 1, 2}, {0.25f, 68, 1, 3}, \
                      {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0}, {-0.2f, 10, 1, 0}, {-0.2f, 87, 1, 0}},                  \
    .damage_stage_count = 9, .death_anims = 1, .death_repeats = 1, .weapon_class = 31, .weapon_on_mount = false, \
    .weapon_field = 0x26C, .second_weapon_class = 43, .launcher_field = 0x270, .salvo_cost = 0,                 \
    .salvo_count = 0, .launch_nodes = 0, .param_launchers = 0, .param_second = 0, .param_offsets = {},          \
    .param_offset_count = 0, .effects = {}, .effect_count = 0, .short_anim_count = 0, .short_anim_order = {},   \
    .acquired_effects = {66, 68, 0, 10, 86, 87, NONE, NONE, NONE, NONE}, .aim_parts = 3, .override_flags_0 = 6, \
    .deploy_animation = false, .deploy_on = {2, 0, 1}, .deploy_off = {2, 0, 1}, .aim_adds_node_offset = false, \
    .motion_routine = guest_addr::motion_update_callback, .surface_effects = surface, .camera_code = 1,        \
    .blend_1008 = 200, .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false,               \
    .ssh_size_factor = 2.0f, .ssh_distance_a = 220.0f, .ssh_distance_b = 67.5f, .sound_near = 0.0f,            \
    .sound_far = 0.0f, .running_near = 0.0f, .running_far = 0.0f, .first_state = 0,                             \
    .routines = {&entity_slot##s##_handle_message_routine_word, &entity_slot##s##_class_load_routine_word,      \
                 &entity_slot##s##_class_unload_routine_word, &entity_aim_nodes_track_routine_word,             \
                 &entity_fire_at_target_routine_word},                                                          \
    .tick = nullptr, .init_hook = hook, .destroy = nullptr, .alive_case = nullptr, .own_load = nullptr,        \
    .own_unload = nullptr, .shape_off = false, .own_values = nullptr, .override_flags_1 = 6,                    \
    .second_on_mount = true                                                                                     \
  }

// A drive-effect unit of slot s: on the first control pipeline with seven animations, a weapon of
// class 34 on its mount node and a launcher of class 6 from two launch nodes, two drive effects
// on its first two attach nodes, three damage entries and one death animation, a two-state death.
#define DRIVE_EFFECT_UNIT(s)                                                                                    \
  SingleClassRow {                                                                                              \
    .slot = s, .body_size = 0x288, .child_count = 6,                                                            \
    .destroy_order = {0x27C, 0x280, 0x26C, 0x270, 0x274, 0x278},                                                \
    .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::REFERENCE_NODE, L::SHORT_ANIMS, L::DAMAGE_TABLE,               \
                   L::MOUNT_NODE, L::BARREL_NODES, L::EFFECT_NODES, L::PARAM_BLOCK, L::OWN, L::ACQUIRE},         \
    .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::ACQUIRE},                   \
    .damage_stages = {{0.0f, 0, 2, 0}, {-0.5f, 0, 4, 0}, {-0.5f, 19, 1, 0}}, .damage_stage_count = 3,          \
    .death_anims = 1, .death_repeats = 1, .weapon_class = 34, .weapon_on_mount = true, .weapon_field = 0x27C,  \
    .second_weapon_class = 6, .launcher_field = 0x280, .salvo_cost = 0, .salvo_count = 0, .launch_nodes = 2,   \
    .param_launchers = 2, .param_second = 3, .param_offsets = {{0, 1.0f}, {2, -1.0f}, {4, -1.0f}, {6, 1.0f}},  \
    .param_offset_count = 4, .effects = {{27, 1, 0x26C}, {27, 2, 0x270}}, .effect_count = 2,                    \
    .short_anim_count = 7, .short_anim_order = {0, 1, 4, 5, 2, 3, 6},                                           \
    .acquired_effects = {27, 0, 19, 24, NONE, NONE, NONE, NONE, NONE, NONE}, .aim_parts = 0,                    \
    .override_flags_0 = 0, .deploy_animation = false, .deploy_on = {}, .deploy_off = {},                        \
    .aim_adds_node_offset = false, .motion_routine = guest_addr::control_pipeline_1, .surface_effects = true,  \
    .camera_code = 4, .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true,                     \
    .death_sound = false, .ssh_size_factor = 2.0f, .ssh_distance_a = 220.0f, .ssh_distance_b = 67.5f,          \
    .sound_near = 0.0f, .sound_far = 0.0f, .running_near = 0.0f, .running_far = 0.0f, .first_state = 0,        \
    .routines = {&entity_slot##s##_handle_message_routine_word, &entity_slot##s##_class_load_routine_word,      \
                 &entity_slot##s##_class_unload_routine_word, nullptr, &entity_slot43_fire_tick_routine_word},  \
    .tick = &entity_slot##s##_tick_routine_word, .init_hook = &single_class_drive_setup, .destroy = nullptr,   \
    .alive_case = &single_class_drive_alive_case, .own_load = &single_class_drive_load_statics,                \
    .own_unload = nullptr, .shape_off = false, .own_values = &single_class_drive_values                         \
  }

// A turret launcher emplacement of slot s: body size, child fields (the launcher first), launcher
// class l.
#define TURRET_LAUNCHER_UNIT(s, size, children, l)                                                              \
  SingleClassRow {                                                                                              \
    .slot = s, .body_size = size, .child_count = children, .destroy_order = {0x26C, 0x270},                     \
    .load_steps = {L::TEMPLATE, L::REFERENCE_NODE, L::DAMAGE_TABLE, L::BARREL_NODES, L::PARAM_BLOCK, L::OWN,   \
                   L::ACQUIRE},                                                                                 \
    .unload_steps = {L::TEMPLATE, L::DAMAGE_TABLE, L::ACQUIRE},                                                 \
    .damage_stages = {{0.0f, 0, 4, 0}, {0.0f, 13, 1, 0}, {0.0f, 87, 1, 0}}, .damage_stage_count = 3,           \
    .death_anims = 0, .death_repeats = 1, .weapon_class = l, .weapon_on_mount = false, .weapon_field = 0x26C,  \
    .second_weapon_class = NONE, .launcher_field = 0, .salvo_cost = 0, .salvo_count = 0, .launch_nodes = 2,     \
    .param_launchers = 2, .param_second = 3, .param_offsets = TWO_LAUNCHER_OFFSETS, .param_offset_count = 6,   \
    .effects = {}, .effect_count = 0, .short_anim_count = 0, .short_anim_order = {},                            \
    .acquired_effects = {0, 13, 87, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, .aim_parts = 0,                 \
    .override_flags_0 = 0, .deploy_animation = false, .deploy_on = {}, .deploy_off = {},                        \
    .aim_adds_node_offset = false, .motion_routine = 0, .surface_effects = false, .camera_code = 1,             \
    .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false,                 \
    .ssh_size_factor = 2.0f, .ssh_distance_a = 150.0f, .ssh_distance_b = 67.5f, .sound_near = 0.0f,            \
    .sound_far = 0.0f, .running_near = 0.0f, .running_far = 0.0f, .first_state = 0,                             \
    .routines = {&entity_slot##s##_handle_message_routine_word, &entity_slot##s##_class_load_routine_word,      \
                 &entity_slot##s##_class_unload_routine_word, &entity_slot##s##_turret_track_routine_word,      \
                 &entity_slot##s##_fire_tick_routine_word},                                                     \
    .tick = nullptr, .init_hook = &single_class_turret_setup, .destroy = nullptr, .alive_case = nullptr,        \
    .own_load = &single_class_turret_load_statics                                                               \
  }

#define ACQUIRED_40 {66, 68, 0, 10, 45, 86, 87, NONE, NONE, NONE}
#define ACQUIRED_39 {66, 68, 0, 10, 86, 87, NONE, NONE, NONE, NONE}

const SingleClassRow ROWS[] = {
    THREE_NODE_UNIT(18, 8, 4, 2, 1, 1, 4, ONE_LAUNCHER_OFFSETS, 4),
    GUN_AND_LAUNCHER_UNIT(21, 8, 4, 2, 1, 1, 4, ONE_LAUNCHER_OFFSETS, 4),
    // Class 18's design with the launcher of class 7 from two launch nodes, a salvo of four for 8.
    THREE_NODE_UNIT(7, 7, 8, 4, 2, 2, 3, TWO_LAUNCHER_OFFSETS, 6),

    // The salvo launcher unit: two aim nodes and a deploy animation, four launchers of class 33
    // on named nodes 0-3 and a secondary gun of class 29, the salvo animation, seven damage
    // entries (the first two on pod A, the third on pod B), one death animation, a wreck that
    // takes timer damage by its wreck chance or fades.
    SingleClassRow{
        .slot = 38, .body_size = 0x288, .child_count = 5, .destroy_order = {0x26C, 0x270, 0x274, 0x278, 0x27C},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::ANIM_TABLE, L::DEPLOY_ANIM,
                       L::EXTRA_ANIMS, L::DAMAGE_TABLE, L::NAMED_NODES, L::ACQUIRE},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::ANIM_TABLE, L::DEPLOY_ANIM, L::EXTRA_ANIMS, L::DAMAGE_TABLE,
                         L::ACQUIRE},
        .damage_stages = {{0.5f, 66, 1, 12}, {0.5f, 86, 1, 12}, {0.3f, 69, 1, 13}, {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0},
                          {-0.2f, 17, 1, 0}, {-0.2f, 87, 1, 0}},
        .damage_stage_count = 7, .death_anims = 1, .death_repeats = 1, .weapon_class = 33, .weapon_on_mount = false,
        .weapon_field = 0x26C, .second_weapon_class = 29, .launcher_field = 0x27C,
        .acquired_effects = {66, 69, 0, 6, 17, 57, 86, 87, NONE, NONE}, .aim_parts = 2, .override_flags_0 = 0,
        .deploy_animation = true, .deploy_on = {0, 1}, .deploy_off = {0, 1},
        .motion_routine = guest_addr::motion_update_callback, .surface_effects = true, .camera_code = 1,
        .blend_1008 = 250, .death = DeathForm::THREE_STATE, .death_delay = true, .death_sound = false,
        .ssh_size_factor = 2.0f, .ssh_distance_a = 220.0f, .ssh_distance_b = 150.0f, .first_state = 0,
        .routines = {&entity_slot38_handle_message_routine_word, &entity_slot38_class_load_routine_word,
                     &entity_slot38_class_unload_routine_word, &entity_slot38_aim_routine_word,
                     &entity_slot38_fire_routine_word},
        .tick = &entity_slot38_tick_routine_word, .init_hook = &entity_slot38_init_fields,
        .named_nodes = 12, .extra_anims = 1, .weapon_copies = 4},
    // The docking armed unit: four aimable parts (tracking without an animation), five effects on
    // attach nodes 0-3 and the reference node, two guns of class 38 on named nodes 0 and 1, a
    // launcher of class 8 from its two launch nodes, seven animations for the first control
    // pipeline and twelve for the fourth, five single animations, six damage entries; its
    // classes acquired effects first and released in an order of their own.
    SingleClassRow{
        .slot = 25, .body_size = 0x2BC, .child_count = 8,
        .destroy_order = {0x26C, 0x270, 0x274, 0x278, 0x27C, 0x280, 0x284, 0x288},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::EFFECT_NODES,
                       L::NAMED_NODES, L::BARREL_NODES, L::PARAM_BLOCK, L::SHORT_ANIMS, L::SECOND_ANIMS,
                       L::EXTRA_ANIMS, L::DAMAGE_TABLE, L::ACQUIRE},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::SHORT_ANIMS, L::SECOND_ANIMS, L::EXTRA_ANIMS,
                         L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.6f, 66, 1, 16}, {0.4f, 0, 1, 17}, {0.4f, 70, 1, 17}, {0.0f, 3, 2, 0}, {-0.2f, 3, 4, 0},
                          {-0.2f, 22, 1, 0}},
        .damage_stage_count = 6, .death_anims = 1, .death_repeats = 1, .weapon_class = 38, .weapon_on_mount = false,
        .weapon_field = 0x280, .second_weapon_class = 8, .launcher_field = 0x288, .launch_nodes = 2,
        .param_launchers = 2, .param_second = 1,
        .effects = {{34, 1, 0x26C}, {34, 2, 0x270}, {84, 3, 0x274}, {84, 4, 0x278}, {26, 0, 0x27C}},
        .effect_count = 5, .short_anim_count = 7, .short_anim_order = {0, 1, 2, 3, 4, 5, 6},
        .acquired_effects = {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, .aim_parts = 4,
        .override_flags_0 = 0, .deploy_animation = false, .deploy_on = {0, 2, 1, 3}, .deploy_off = {0, 2, 1, 3},
        .motion_routine = guest_addr::control_pipeline_1, .surface_effects = false, .camera_code = 3,
        .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false,
        .ssh_size_factor = 2.0f, .ssh_distance_a = 1000.0f, .ssh_distance_b = 700.0f,
        .first_state = SINGLE_FIRST_STATE_FROM_RECORD,
        .routines = {&entity_slot25_handle_message_routine_word, &entity_slot25_class_load_routine_word,
                     &entity_slot25_class_unload_routine_word, &entity_slot25_aim_routine_word,
                     &entity_slot25_fire_routine_word},
        .tick = nullptr, .init_hook = &entity_slot25_init_fields, .named_nodes = 2, .extra_anims = 5,
        .weapon_copies = 2, .second_anim_count = 12,
        .acquires = {{EFFECT_GROUP, 34}, {EFFECT_GROUP, 84}, {EFFECT_GROUP, 66}, {EFFECT_GROUP, 70}, {EFFECT_GROUP, 0},
                     {EFFECT_GROUP, 1}, {EFFECT_GROUP, 2}, {EFFECT_GROUP, 3}, {EFFECT_GROUP, 22}, {EFFECT_GROUP, 26},
                     {WEAPON_GROUP, 8}, {WEAPON_GROUP, 38}},
        .releases = {{EFFECT_GROUP, 34}, {EFFECT_GROUP, 84}, {EFFECT_GROUP, 66}, {EFFECT_GROUP, 70}, {EFFECT_GROUP, 0},
                     {EFFECT_GROUP, 3}, {EFFECT_GROUP, 22}, {EFFECT_GROUP, 26}, {WEAPON_GROUP, 8}, {WEAPON_GROUP, 38},
                     {EFFECT_GROUP, 1}, {EFFECT_GROUP, 2}},
        .acquire_count = 12, .release_count = 12},
    // The stationary launcher unit: no base types, one aim node, four posture animations in the
    // table's place, two damage entries at 0.0 on the reference node (so the killing hit destroys
    // it), one death animation; its launcher of class 7 (made by its set-up) launches three
    // points from the reference node.
    SingleClassRow{
        .slot = 19, .body_size = 0x274, .child_count = 1, .destroy_order = {0x26C},
        .load_steps = {L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::SHORT_ANIMS, L::DAMAGE_TABLE,
                       L::PARAM_BLOCK, L::ACQUIRE},
        .unload_steps = {L::TEMPLATE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.0f, 0, 4, 0}, {0.0f, 16, 1, 0}}, .damage_stage_count = 2, .death_anims = 1,
        .death_repeats = 1, .weapon_class = NONE, .second_weapon_class = NONE, .launch_nodes = 0,
        .param_launchers = 1, .param_second = 3, .param_offsets = {{0, 1.0f}, {1, 0.33f}, {3, 0.33f}},
        .param_offset_count = 3, .short_anim_count = 4, .short_anim_order = {0, 1, 2, 3},
        .acquired_effects = {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, .aim_parts = 1,
        .override_flags_0 = 0, .deploy_animation = false, .deploy_on = {0}, .deploy_off = {0}, .motion_routine = 0,
        .surface_effects = false, .camera_code = 1, .blend_1008 = 0, .death = DeathForm::TWO_STATE,
        .death_delay = true, .death_sound = false, .ssh_size_factor = 0.0f, .first_state = 2,
        .routines = {&entity_slot19_handle_message_routine_word, &entity_slot19_class_load_routine_word,
                     &entity_slot19_class_unload_routine_word, &entity_slot19_aim_routine_word,
                     &entity_slot19_fire_routine_word},
        .tick = nullptr, .init_hook = &entity_slot19_init_fields,
        .acquires = {{WEAPON_GROUP, 7}, {EFFECT_GROUP, 0}, {EFFECT_GROUP, 16}},
        .releases = {{WEAPON_GROUP, 7}, {EFFECT_GROUP, 0}, {EFFECT_GROUP, 16}}, .acquire_count = 3,
        .release_count = 3, .launch_from_reference = true},
    // The stationary multi-piece object: its piece set in place of a model, no animation set, one
    // damage stage at -1.0 with no effect and no node, no death animation, nothing acquired.
    SingleClassRow{
        .slot = 15, .body_size = 0x310, .child_count = 0, .destroy_order = {},
        .load_steps = {L::PIECE_SET, L::DAMAGE_TABLE}, .unload_steps = {L::PIECE_SET, L::DAMAGE_TABLE},
        .damage_stages = {{-1.0f, -1, 1, 0}}, .damage_stage_count = 1, .death_anims = 0, .death_repeats = 0,
        .weapon_class = NONE, .second_weapon_class = NONE,
        .acquired_effects = {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, .aim_parts = 0,
        .motion_routine = 0, .surface_effects = true, .camera_code = 1, .blend_1008 = 0,
        .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false, .ssh_size_factor = 0.0f,
        .first_state = 0,
        .routines = {&entity_slot15_handle_message_routine_word, &entity_slot15_class_load_routine_word,
                     &entity_slot15_class_unload_routine_word, nullptr, nullptr},
        .tick = nullptr, .init_hook = &entity_slot15_init_fields, .no_anim_set = true},
    // The docking mobile unit: unarmed, an effect of class 33 on attach node 0 and one of class
    // 26 on the reference node, seven animations for the first control pipeline and twelve for
    // the fourth, its held, arrival and release animations, six damage entries on its first two
    // damage-effect nodes and the reference node, one death animation (no delay added).
    SingleClassRow{
        .slot = 13, .body_size = 0x290, .child_count = 2, .destroy_order = {0x26C, 0x270},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::REFERENCE_NODE, L::SHORT_ANIMS, L::SECOND_ANIMS, L::EXTRA_ANIMS,
                       L::EFFECT_NODES, L::DAMAGE_TABLE, L::ACQUIRE},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::SHORT_ANIMS, L::SECOND_ANIMS, L::EXTRA_ANIMS,
                         L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.35f, 69, 1, 2}, {0.0f, 1, 2, 0}, {-0.2f, 1, 4, 0},
                          {-0.2f, 17, 1, 0}},
        .damage_stage_count = 6, .death_anims = 1, .death_repeats = 1, .weapon_class = NONE,
        .second_weapon_class = NONE, .effects = {{33, 1, 0x26C}, {26, 0, 0x270}}, .effect_count = 2,
        .short_anim_count = 7, .short_anim_order = {0, 1, 2, 3, 4, 5, 6},
        .acquired_effects = {17, 33, 66, 69, 1, 26, 86, NONE, NONE, NONE}, .aim_parts = 0,
        .motion_routine = guest_addr::control_pipeline_1, .surface_effects = false, .camera_code = 3,
        .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = false, .death_sound = false,
        .ssh_size_factor = 2.0f, .ssh_distance_a = 300.0f, .ssh_distance_b = 150.0f,
        .first_state = SINGLE_FIRST_STATE_FROM_RECORD,
        .routines = {&entity_slot13_handle_message_routine_word, &entity_slot13_class_load_routine_word,
                     &entity_slot13_class_unload_routine_word, nullptr, nullptr},
        .tick = nullptr, .init_hook = &entity_slot13_init_fields, .extra_anims = 3, .second_anim_count = 12,
        .shape_off = true},
    // The hidden stationary object: its template from a vxo list, nothing else loaded or
    // acquired, no damage effects, an empty tick.
    SingleClassRow{
        .slot = 1, .body_size = 0x26C, .child_count = 0, .destroy_order = {},
        .load_steps = {L::VXO_TEMPLATE}, .unload_steps = {L::TEMPLATE}, .damage_stages = {},
        .damage_stage_count = 0, .death_anims = 0, .death_repeats = 0, .weapon_class = NONE,
        .second_weapon_class = NONE, .acquired_effects = {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE},
        .aim_parts = 0, .motion_routine = 0, .surface_effects = false, .camera_code = 4, .blend_1008 = 0,
        .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false, .ssh_size_factor = 0.0f,
        .first_state = 0,
        .routines = {&entity_slot1_handle_message_routine_word, &entity_slot1_class_load_routine_word,
                     &entity_slot1_class_unload_routine_word, nullptr, nullptr},
        .tick = &entity_slot1_tick_word, .init_hook = &entity_slot1_init_fields},
    // The unarmed effect unit: five effects on its nodes, seven animations in table order, seven
    // damage entries, one death animation, a sound list, a two-state death; its effect switch
    // and tear-down are its own.
    SingleClassRow{
        .slot = 23, .body_size = 0x288, .child_count = 7,
        .destroy_order = {0x26C, 0x270, 0x274, 0x278, 0x27C, 0x280, 0x284},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::REFERENCE_NODE, L::SHORT_ANIMS, L::EFFECT_NODES,
                       L::DAMAGE_TABLE, L::ACQUIRE, L::SOUNDS},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::ACQUIRE, L::SOUNDS},
        .damage_stages = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 0, 1, 2}, {0.3f, 68, 1, 2}, {0.0f, 0, 2, 0},
                          {-0.2f, 0, 4, 0}, {-0.2f, 10, 1, 0}},
        .damage_stage_count = 7, .death_anims = 1, .death_repeats = 1, .weapon_class = NONE,
        .second_weapon_class = NONE,
        .effects = {{32, 1, 0x26C}, {32, 2, 0x270}, {31, 3, 0x274}, {31, 4, 0x278}, {26, 0, 0x280}},
        .effect_count = 5, .short_anim_count = 7, .short_anim_order = {0, 1, 2, 3, 4, 5, 6},
        .acquired_effects = {82, 32, 31, 66, 68, 0, 10, 26, 86, NONE}, .aim_parts = 0,
        .motion_routine = guest_addr::control_pipeline_1, .surface_effects = false, .camera_code = 4,
        .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false,
        .sound_near = 500.0f, .sound_far = 2500.0f, .first_state = 0,
        .routines = {&entity_slot23_handle_message_routine_word, &entity_slot23_class_load_routine_word,
                     &entity_slot23_class_unload_routine_word, nullptr, nullptr},
        .destroy = &entity_slot23_destroy, .alive_case = &entity_slot23_alive_case},
    // The gun-and-launcher unit with one aim node: a plain gun on its mount node, a launcher
    // from two launch nodes with four points each, seven damage entries on the reference node.
    SingleClassRow{
        .slot = 22, .body_size = 0x274, .child_count = 2, .destroy_order = {0x26C, 0x270},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::ANIM_TABLE, L::DEPLOY_ANIM,
                       L::DAMAGE_TABLE, L::MOUNT_NODE, L::BARREL_NODES, L::PARAM_BLOCK, L::ACQUIRE},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::ANIM_TABLE, L::DEPLOY_ANIM, L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.5f, 66, 1, 0}, {0.5f, 86, 1, 0}, {0.3f, 68, 1, 0}, {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0},
                          {-0.2f, 16, 1, 0}, {-0.2f, 87, 1, 0}},
        .damage_stage_count = 7, .death_anims = 2, .death_repeats = 1, .weapon_class = 28, .weapon_on_mount = true,
        .weapon_field = 0x26C, .second_weapon_class = 5, .launcher_field = 0x270, .salvo_cost = 8, .salvo_count = 4,
        .launch_nodes = 2, .param_launchers = 2, .param_second = 4,
        .param_offsets = {{0, 1.0f}, {1, 0.33f}, {2, -0.33f}, {3, -1.0f}, {4, -1.0f}, {5, -0.33f}, {6, 0.33f},
                          {7, 1.0f}},
        .param_offset_count = 8, .effects = {}, .effect_count = 0, .short_anim_count = 0, .short_anim_order = {},
        .acquired_effects = {66, 68, 0, 16, 86, 87, NONE, NONE, NONE, NONE}, .aim_parts = 1, .override_flags_0 = 4,
        .deploy_animation = true, .deploy_on = {0}, .deploy_off = {0},
        .motion_routine = guest_addr::motion_update_callback, .surface_effects = true, .camera_code = 1,
        .blend_1008 = 250, .death = DeathForm::THREE_STATE, .death_delay = true, .death_sound = false,
        .ssh_size_factor = 2.0f, .ssh_distance_a = 220.0f, .ssh_distance_b = 67.5f, .first_state = 0,
        .routines = {&entity_slot22_handle_message_routine_word, &entity_slot22_class_load_routine_word,
                     &entity_slot22_class_unload_routine_word, &entity_slot22_aim_routine_word,
                     &entity_slot22_fire_routine_word},
        .tick = nullptr, .init_hook = nullptr},
    GUN_AND_LAUNCHER_UNIT(20, 7, 8, 4, 2, 2, 3, TWO_LAUNCHER_OFFSETS, 6),
    DUAL_WEAPON_UNIT(53, false, &single_class_dual_weapon_setup),
    DUAL_WEAPON_UNIT(52, true, &entity_slot52_setup),
    // The third member of the two-weapon walkers' design: a ray gun of class 40, its second damage
    // entry on the second damage node, a wreck sound and a second sound list (three instances
    // each), surface effects, and a wreck that takes timer damage by its collapse chance or fades.
    SingleClassRow{
        .slot = 2, .body_size = 0x274, .child_count = 2, .destroy_order = {0x26C, 0x270},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::ANIM_TABLE, L::DAMAGE_TABLE,
                       L::BARREL_NODES, L::MOUNT_NODE, L::SOUNDS, L::RUNNING_SOUNDS, L::ACQUIRE},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::ANIM_TABLE, L::DAMAGE_TABLE, L::SOUNDS, L::RUNNING_SOUNDS,
                         L::ACQUIRE},
        .damage_stages = {{0.75f, 66, 1, 1}, {0.75f, 86, 1, 2}, {0.5f, 66, 1, 2}, {0.5f, 86, 1, 2}, {0.25f, 68, 1, 3},
                          {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0}, {-0.2f, 10, 1, 0}, {-0.2f, 87, 1, 0}},
        .damage_stage_count = 9, .death_anims = 1, .death_repeats = 1, .weapon_class = 31, .weapon_on_mount = false,
        .weapon_field = 0x26C, .second_weapon_class = 40, .launcher_field = 0x270,
        .acquired_effects = {66, 68, 0, 10, 86, 87, NONE, NONE, NONE, NONE}, .aim_parts = 3, .override_flags_0 = 6,
        .deploy_animation = false, .deploy_on = {2, 0, 1}, .deploy_off = {2, 0, 1},
        .motion_routine = guest_addr::motion_update_callback, .surface_effects = true, .camera_code = 1,
        .blend_1008 = 200, .death = DeathForm::THREE_STATE, .death_delay = true, .death_sound = true,
        .ssh_size_factor = 2.0f, .ssh_distance_a = 220.0f, .ssh_distance_b = 67.5f, .sound_near = 500.0f,
        .sound_far = 1000.0f, .running_near = 500.0f, .running_far = 1000.0f, .first_state = 0,
        .routines = {&entity_slot2_handle_message_routine_word, &entity_slot2_class_load_routine_word,
                     &entity_slot2_class_unload_routine_word, &entity_aim_nodes_track_routine_word,
                     &entity_fire_at_target_routine_word},
        .init_hook = &single_class_dual_weapon_setup, .override_flags_1 = 6, .second_on_mount = true,
        .sound_copies = 3},
    // The three-weapon unit: the drive-effect units' pipeline, animations and launcher block (its
    // third vectors and closing words zero), a particle gun, a cannon on the mount node and a
    // launcher from the gun's two muzzle nodes, then five effects for its whole life (made after
    // the weapons), six damage entries on the attached effects' nodes (effect nodes 3, 1 and 2)
    // and the reference node, three aim records switched by its weapon mode.
    SingleClassRow{
        .slot = 47, .body_size = 0x290, .child_count = 8,
        .destroy_order = {0x26C, 0x270, 0x274, 0x278, 0x27C, 0x280, 0x284, 0x288},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::SHORT_ANIMS, L::DAMAGE_TABLE,
                       L::EFFECT_NODES, L::BARREL_NODES, L::MOUNT_NODE, L::PARAM_BLOCK, L::OWN, L::ACQUIRE},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.75f, 66, 1, 16 + 2}, {0.5f, 71, 1, 16 + 0}, {0.25f, 71, 1, 16 + 1}, {0.0f, 0, 2, 0},
                          {-0.2f, 0, 4, 0}, {-0.2f, 11, 1, 0}},
        .damage_stage_count = 6, .death_anims = 1, .death_repeats = 1, .weapon_class = 31, .weapon_on_mount = false,
        .weapon_field = 0x26C, .second_weapon_class = NONE, .launcher_field = 0, .launch_nodes = 0,
        .param_launchers = 2, .param_second = 3, .param_offsets = {{0, 1.0f}, {2, -1.0f}, {4, -1.0f}, {6, 1.0f}},
        .param_offset_count = 4,
        .effects = {{32, 1, 0x278}, {32, 2, 0x27C}, {32, 3, 0x280}, {32, 4, 0x284}, {26, 0, 0x288}}, .effect_count = 5,
        .short_anim_count = 7, .short_anim_order = {0, 1, 4, 5, 2, 3, 6},
        .acquired_effects = {32, 66, 71, 0, 11, 26, NONE, NONE, NONE, NONE}, .aim_parts = 3, .override_flags_0 = 0,
        .deploy_animation = false, .deploy_on = {0, 1, 2}, .deploy_off = {0, 1, 2},
        .motion_routine = guest_addr::control_pipeline_1, .surface_effects = true, .camera_code = 4, .blend_1008 = 0,
        .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false, .ssh_size_factor = 2.0f,
        .ssh_distance_a = 220.0f, .ssh_distance_b = 67.5f, .first_state = 0,
        .routines = {&entity_slot47_handle_message_routine_word, &entity_slot47_class_load_routine_word,
                     &entity_slot47_class_unload_routine_word, &entity_slot47_aim_nodes_track_routine_word,
                     &entity_slot47_fire_tick_a_routine_word},
        .init_hook = &entity_slot47_setup, .alive_case = &entity_slot47_alive_case,
        .own_load = &entity_slot47_load_statics, .override_flags_1 = 6, .effects_after_weapons = true,
        .override_flags_2 = 6, .extra_weapons = {44, 14}},
    CONE_AIM_UNIT(40, 5, 2, ACQUIRED_40, &entity_slot40_aim_nodes_track_routine_word,
                  &entity_slot40_fire_tick_routine_word, nullptr),
    CONE_AIM_UNIT(39, 30, 0, ACQUIRED_39, &entity_aim_nodes_track_single_routine_word,
                  &entity_slot39_fire_tick_routine_word, &entity_slot39_setup),
    DRIVE_EFFECT_UNIT(43),
    DRIVE_EFFECT_UNIT(42),
    // The turret launcher emplacements: no motion, a launcher of class 8 or 7 on no model with the
    // two-launch-node parameter block, three damage entries at 0.0 on the reference node and no
    // death animation; their states, turret and fire are their own.
    TURRET_LAUNCHER_UNIT(46, 0x274, 1, 8),
    TURRET_LAUNCHER_UNIT(45, 0x278, 2, 7),
    // The switched gun emplacement: class 30's loads with three damage entries at 0.0 and no death
    // animation, a particle stream of class 37 on its mount node, a ground shape, class 30's tick;
    // its states, aim and fire are its own.
    SingleClassRow{
        .slot = 44, .body_size = 0x27C, .child_count = 1, .destroy_order = {0x26C},
        .load_steps = {L::TEMPLATE, L::NODE_RECORDS, L::SHORT_ANIMS, L::REFERENCE_NODE, L::DAMAGE_TABLE, L::MOUNT_NODE,
                       L::ACQUIRE},
        .unload_steps = {L::TEMPLATE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.0f, 0, 4, 0}, {0.0f, 16, 1, 0}, {0.0f, 87, 1, 0}}, .damage_stage_count = 3,
        .death_anims = 0, .death_repeats = 1, .weapon_class = 37, .weapon_on_mount = true, .weapon_field = 0x26C,
        .second_weapon_class = NONE, .short_anim_count = 4, .short_anim_order = {0, 1, 2, 3},
        .acquired_effects = {0, 16, 87, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, .aim_parts = 2,
        .override_flags_0 = 0, .deploy_animation = false, .deploy_on = {0, 1}, .deploy_off = {0, 1},
        .motion_routine = 0, .surface_effects = false, .camera_code = 1, .blend_1008 = 0,
        .death = DeathForm::TWO_STATE, .death_delay = false, .death_sound = false, .ssh_size_factor = 2.0f,
        .ssh_distance_a = 150.0f, .ssh_distance_b = 67.5f, .first_state = 0,
        .routines = {&entity_slot44_handle_message_routine_word, &entity_slot44_class_load_routine_word,
                     &entity_slot44_class_unload_routine_word, &entity_slot44_aim_nodes_track_routine_word,
                     &entity_slot44_fire_tick_routine_word},
        .tick = &entity_slot30_tick_routine_word, .init_hook = &entity_slot44_init_fields},
    // The partner-joining unit: unarmed on the fourth control pipeline, twelve animations in its
    // record, six damage entries (two on its first effect node, one on its second), the free
    // death animation in the table, a ground shape made switched off; its statics, set-up and
    // states are its own.
    SingleClassRow{
        .slot = 32, .body_size = 0x288, .child_count = 0, .destroy_order = {},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::REFERENCE_NODE, L::OWN, L::DAMAGE_TABLE, L::ACQUIRE},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::OWN, L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.35f, 70, 1, 2}, {0.0f, 1, 2, 0}, {-1.0f, 1, 4, 0},
                          {-1.0f, 18, 1, 0}},
        .damage_stage_count = 6, .death_anims = 1, .death_repeats = 1, .weapon_class = NONE,
        .second_weapon_class = NONE, .acquired_effects = {18, 66, 70, 1, 2, 86, NONE, NONE, NONE, NONE},
        .aim_parts = 0, .motion_routine = guest_addr::control_pipeline_4, .surface_effects = false,
        .camera_code = 3, .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true,
        .death_sound = false, .ssh_size_factor = 2.0f, .ssh_distance_a = 500.0f, .ssh_distance_b = 500.0f,
        .first_state = -1,
        .routines = {&entity_slot32_handle_message_routine_word, &entity_slot32_class_load_routine_word,
                     &entity_slot32_class_unload_routine_word, nullptr, nullptr},
        .own_load = &entity_slot32_load_statics, .own_unload = &entity_slot32_unload_statics, .shape_off = true},
    SINGLE_WEAPON_UNIT(14, 20, false),
    SINGLE_WEAPON_UNIT(17, 18, false),
    SINGLE_WEAPON_UNIT(16, 17, false),
    // The walking unit with one weapon: the design of the three above (its aiming animation in
    // the deploy animation's place), its aim adding the offset to the lead point.
    SINGLE_WEAPON_UNIT(8, 19, true),
    // The opening gun unit: stationary, no base types, four state animations, two damage entries
    // at 0.0 (effect classes 1 and 11), one death animation, its own states, tick, aim and fire.
    SingleClassRow{
        .slot = 30, .body_size = 0x280, .child_count = 1, .destroy_order = {0x26C},
        .load_steps = {L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::MOUNT_NODE,
                       L::ACQUIRE},
        .unload_steps = {L::TEMPLATE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.0f, 1, 4}, {0.0f, 11, 1}}, .damage_stage_count = 2, .death_anims = 1, .death_repeats = 1,
        .weapon_class = 45, .weapon_on_mount = true, .weapon_field = 0x26C, .second_weapon_class = NONE,
        .launcher_field = 0, .salvo_cost = 0, .salvo_count = 0, .launch_nodes = 0, .param_launchers = 0,
        .param_second = 0, .param_offsets = {}, .param_offset_count = 0, .effects = {}, .effect_count = 0,
        .short_anim_count = 4, .short_anim_order = {0, 1, 2, 3}, .acquired_effects = {1, 11, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, .aim_parts = 2, .override_flags_0 = 0,
        .deploy_animation = false, .deploy_on = {0, 1}, .deploy_off = {0, 1}, .motion_routine = 0,
        .surface_effects = false, .camera_code = 1, .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true,
        .death_sound = false,
        .ssh_size_factor = 0.0f, .ssh_distance_a = 0.0f, .ssh_distance_b = 0.0f, .first_state = 2,
        .routines = {&entity_slot30_handle_message_routine_word, &entity_slot30_class_load_routine_word,
                     &entity_slot30_class_unload_routine_word, &entity_slot30_aim_routine_word,
                     &entity_slot30_fire_routine_word},
        .tick = &entity_slot30_tick_routine_word, .init_hook = &entity_slot30_init_fields},
    // The coupling launcher unit: a launcher of class 5 (made by its set-up, on no model) from its
    // two launch nodes, seven and twelve animations, three single ones, six damage entries on its
    // first damage-effect node and the reference node, an engine sound list of five.
    SingleClassRow{
        .slot = 10, .body_size = 0x284, .child_count = 1, .destroy_order = {0x26C},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::REFERENCE_NODE, L::SHORT_ANIMS, L::SECOND_ANIMS, L::EXTRA_ANIMS,
                       L::DAMAGE_TABLE, L::BARREL_NODES, L::PARAM_BLOCK, L::ACQUIRE, L::SOUNDS},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::SHORT_ANIMS, L::SECOND_ANIMS, L::EXTRA_ANIMS,
                         L::DAMAGE_TABLE, L::ACQUIRE, L::SOUNDS},
        .damage_stages = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 68, 1, 1}, {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0},
                          {-0.2f, 13, 1, 0}},
        .damage_stage_count = 6, .death_anims = 1, .death_repeats = 1, .weapon_class = NONE,
        .second_weapon_class = NONE, .launch_nodes = 2, .param_launchers = 2, .param_second = 2,
        .param_offsets = {{0, 1.0f}, {4, -1.0f}}, .param_offset_count = 2, .short_anim_count = 7,
        .short_anim_order = {0, 1, 2, 3, 4, 5, 6},
        .acquired_effects = {NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, .aim_parts = 0,
        .motion_routine = guest_addr::control_pipeline_1, .surface_effects = false, .camera_code = 3,
        .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false,
        .ssh_size_factor = 2.0f, .ssh_distance_a = 200.0f, .ssh_distance_b = 150.0f, .sound_near = 400.0f,
        .sound_far = 2000.0f, .first_state = SINGLE_FIRST_STATE_FROM_RECORD,
        .routines = {&entity_slot10_handle_message_routine_word, &entity_slot10_class_load_routine_word,
                     &entity_slot10_class_unload_routine_word, nullptr, &entity_slot10_fire_routine_word},
        .tick = &entity_slot10_tick_routine_word, .init_hook = &entity_slot10_init_fields,
        .destroy = &entity_slot10_destroy, .extra_anims = 3, .second_anim_count = 12,
        .acquires = {{WEAPON_GROUP, 5}, {EFFECT_GROUP, 66}, {EFFECT_GROUP, 68}, {EFFECT_GROUP, 0}, {EFFECT_GROUP, 13},
                     {EFFECT_GROUP, 86}},
        .releases = {{WEAPON_GROUP, 5}, {EFFECT_GROUP, 66}, {EFFECT_GROUP, 68}, {EFFECT_GROUP, 0}, {EFFECT_GROUP, 13},
                     {EFFECT_GROUP, 86}}, .acquire_count = 6, .release_count = 6,
        .sound_copies = 5},
    // The opening unit of weapon class 36: class 30's design on its mount node, its body without
    // the weapon index.
    SingleClassRow{
        .slot = 11, .body_size = 0x27C, .child_count = 1, .destroy_order = {0x26C},
        .load_steps = {L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::MOUNT_NODE,
                       L::ACQUIRE},
        .unload_steps = {L::TEMPLATE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.0f, 0, 4}, {0.0f, 16, 1}}, .damage_stage_count = 2, .death_anims = 1, .death_repeats = 1,
        .weapon_class = 36, .weapon_on_mount = true, .weapon_field = 0x26C, .second_weapon_class = NONE,
        .short_anim_count = 4, .short_anim_order = {0, 1, 2, 3},
        .acquired_effects = {0, 16, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE}, .aim_parts = 2,
        .override_flags_0 = 0, .deploy_animation = false, .deploy_on = {0, 1}, .deploy_off = {0, 1}, .motion_routine = 0,
        .surface_effects = false, .camera_code = 1, .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true,
        .death_sound = false, .ssh_size_factor = 0.0f, .first_state = 2,
        .routines = {&entity_slot11_handle_message_routine_word, &entity_slot11_class_load_routine_word,
                     &entity_slot11_class_unload_routine_word, &entity_aim_node_records_routine_word,
                     &entity_slot11_fire_routine_word},
        .tick = &entity_slot30_tick_routine_word, .init_hook = &entity_slot11_init_fields},
    // The walking unit with two guns and five aim nodes: class 18's tables and death, the second
    // gun in the launcher's place.
    SingleClassRow{
        .slot = 4, .body_size = 0x274, .child_count = 2, .destroy_order = {0x26C, 0x270},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::ANIM_TABLE, L::DEPLOY_ANIM,
                       L::DAMAGE_TABLE, L::BARREL_NODES, L::ACQUIRE, L::SOUNDS},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::ANIM_TABLE, L::DEPLOY_ANIM, L::DAMAGE_TABLE, L::ACQUIRE,
                         L::SOUNDS},
        .damage_stages = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 0, 1, 2}, {0.3f, 68, 1, 2}, {0.0f, 0, 2, 0},
                          {-0.2f, 0, 4, 0}, {-0.2f, 13, 1, 0}, {-0.2f, 87, 1, 0}},
        .damage_stage_count = 8, .death_anims = 2, .death_repeats = 1, .weapon_class = 15, .weapon_on_mount = false,
        .weapon_field = 0x26C, .second_weapon_class = 16, .launcher_field = 0x270, .launch_nodes = 2,
        .acquired_effects = {66, 68, 0, 13, 86, 87, NONE, NONE, NONE, NONE}, .aim_parts = 5, .override_flags_0 = 0,
        .deploy_animation = true, .deploy_on = {0, 1, 2, 4, 3}, .deploy_off = {0, 1, 2, 4, 3},
        .motion_routine = guest_addr::motion_update_callback, .surface_effects = true, .camera_code = 1,
        .blend_1008 = 200, .death = DeathForm::THREE_STATE, .death_delay = true, .death_sound = true,
        .ssh_size_factor = 2.0f, .ssh_distance_a = 220.0f, .ssh_distance_b = 67.5f, .sound_near = 500.0f,
        .sound_far = 1000.0f, .first_state = 0,
        .routines = {&entity_slot4_handle_message_routine_word, &entity_slot4_class_load_routine_word,
                     &entity_slot4_class_unload_routine_word, &entity_slot4_aim_callback_routine_word,
                     &entity_slot4_fire_callback_routine_word},
        .tick = nullptr, .init_hook = &single_class_two_guns},
    // Class 4's guns and aim on the first control pipeline: five effects on its attach nodes and
    // reference node, seven animations, seven damage entries, one death animation, a two-state
    // death.
    SingleClassRow{
        .slot = 9, .body_size = 0x288, .child_count = 7,
        .destroy_order = {0x280, 0x284, 0x26C, 0x270, 0x274, 0x278, 0x27C},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::NODE_RECORDS, L::REFERENCE_NODE, L::SHORT_ANIMS, L::DEPLOY_ANIM,
                       L::EFFECT_NODES, L::DAMAGE_TABLE, L::BARREL_NODES, L::ACQUIRE},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::SHORT_ANIMS, L::DEPLOY_ANIM, L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 0, 1, 2}, {0.3f, 68, 1, 2}, {0.0f, 0, 2, 0},
                          {-0.2f, 0, 4, 0}, {-0.2f, 13, 1, 0}},
        .damage_stage_count = 7, .death_anims = 1, .death_repeats = 1, .weapon_class = 15, .weapon_on_mount = false,
        .weapon_field = 0x280, .second_weapon_class = 16, .launcher_field = 0x284, .launch_nodes = 2,
        .effects = {{32, 1, 0x26C}, {32, 2, 0x270}, {31, 3, 0x274}, {31, 4, 0x278}, {26, 0, 0x27C}},
        .effect_count = 5, .short_anim_count = 7, .short_anim_order = {0, 1, 2, 3, 4, 5, 6},
        .acquired_effects = {32, 31, 66, 68, 0, 13, 26, 86, NONE, NONE}, .aim_parts = 5, .override_flags_0 = 0,
        .deploy_animation = true, .deploy_on = {0, 1, 2, 4, 3}, .deploy_off = {0, 1, 2, 4, 3},
        .motion_routine = guest_addr::control_pipeline_1, .surface_effects = false, .camera_code = 4,
        .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false,
        .ssh_size_factor = 0.0f, .first_state = 0,
        .routines = {&entity_slot9_handle_message_routine_word, &entity_slot9_class_load_routine_word,
                     &entity_slot9_class_unload_routine_word, &entity_slot4_aim_callback_routine_word,
                     &entity_slot9_fire_callback_routine_word},
        .tick = nullptr, .init_hook = &single_class_two_guns},
    // The unarmed unit on the first control pipeline with four effects of class 38 on its attach
    // nodes and one of class 26 on its reference node for its whole life, seven animations in
    // the pipeline's order, six damage entries, a ground shape of its own and a two-state death.
    SingleClassRow{
        .slot = 6, .body_size = 0x280, .child_count = 5, .destroy_order = {0x26C, 0x270, 0x274, 0x278, 0x27C},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::REFERENCE_NODE, L::SHORT_ANIMS, L::DAMAGE_TABLE,
                       L::EFFECT_NODES, L::ACQUIRE},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.75f, 66, 1, 3}, {0.75f, 86, 1, 3}, {0.5f, 68, 1, 1}, {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0},
                          {-0.2f, 19, 1, 0}},
        .damage_stage_count = 6, .death_anims = 1, .death_repeats = 1, .weapon_class = NONE,
        .second_weapon_class = NONE,
        .effects = {{38, 1, 0x26C}, {38, 2, 0x270}, {38, 3, 0x274}, {38, 4, 0x278}, {26, 0, 0x27C}},
        .effect_count = 5, .short_anim_count = 7, .short_anim_order = {0, 1, 4, 5, 2, 3, 6},
        .acquired_effects = {38, 66, 68, 0, 19, 26, 86, NONE, NONE, NONE}, .aim_parts = 0,
        .motion_routine = guest_addr::control_pipeline_1, .surface_effects = false, .camera_code = 4,
        .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false,
        .ssh_size_factor = 2.0f, .ssh_distance_a = 150.0f, .ssh_distance_b = 67.5f, .first_state = 0,
        .routines = {&entity_slot6_handle_message_routine_word, &entity_slot6_class_load_routine_word,
                     &entity_slot6_class_unload_routine_word, nullptr, nullptr}},
    // The unarmed walking unit with a switched effect: the shared motion routine and its 36
    // animations, eight damage entries, two death animations, a switched effect on its own node
    // with a running sound, a death sound, and a wreck that takes timer damage by its wreck
    // chance or fades.
    SingleClassRow{
        .slot = 5, .body_size = 0x274, .child_count = 2, .destroy_order = {0x26C, 0x270},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::REFERENCE_NODE, L::ANIM_TABLE, L::DAMAGE_TABLE, L::SWITCH_NODE,
                       L::ACQUIRE, L::RUNNING_SOUNDS, L::SOUNDS},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::ANIM_TABLE, L::DAMAGE_TABLE, L::ACQUIRE, L::RUNNING_SOUNDS,
                         L::SOUNDS},
        .damage_stages = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 0, 1, 2}, {0.3f, 68, 1, 2}, {0.0f, 0, 2, 0},
                          {-0.2f, 0, 4, 0}, {-0.2f, 10, 1, 0}, {-0.2f, 87, 1, 0}},
        .damage_stage_count = 8, .death_anims = 2, .death_repeats = 1, .weapon_class = NONE,
        .second_weapon_class = NONE, .acquired_effects = {82, 66, 68, 0, 10, 86, 87, NONE, NONE, NONE},
        .aim_parts = 0, .deploy_animation = false, .motion_routine = guest_addr::motion_update_callback,
        .surface_effects = true, .camera_code = 1, .blend_1008 = 200, .death = DeathForm::THREE_STATE,
        .death_delay = true, .death_sound = true, .ssh_size_factor = 2.0f, .ssh_distance_a = 220.0f,
        .ssh_distance_b = 67.5f, .sound_near = 500.0f, .sound_far = 1000.0f, .running_near = 500.0f,
        .running_far = 2500.0f, .first_state = 0,
        .routines = {&entity_slot5_handle_message_routine_word, &entity_slot5_class_load_routine_word,
                     &entity_slot5_class_unload_routine_word, nullptr, nullptr},
        .tick = &entity_slot5_tick_routine_word, .init_hook = &entity_slot5_init_fields,
        .destroy = &entity_slot5_destroy, .alive_case = &entity_slot5_alive_case},
    // The two-weapon unit with a weapon mode: three effects of class 32 on its effect nodes and
    // one of class 26 on its reference node, a gun of class 21 on its mount node and a launcher
    // of class 8 (on no model) from two launch nodes of three points, seven animations in the
    // first pipeline's order, five damage entries (the first two on its first damage-effect
    // node), one death animation played three times, a two-state death; its weapon mode, fire
    // routines and surface routine are its own.
    SingleClassRow{
        .slot = 3, .body_size = 0x288, .child_count = 6, .destroy_order = {0x27C, 0x280, 0x26C, 0x270, 0x274, 0x278},
        .load_steps = {L::BASE_TYPES, L::TEMPLATE, L::REFERENCE_NODE, L::SHORT_ANIMS, L::DAMAGE_TABLE,
                       L::EFFECT_NODES, L::MOUNT_NODE, L::BARREL_NODES, L::PARAM_BLOCK, L::ACQUIRE},
        .unload_steps = {L::BASE_TYPES, L::TEMPLATE, L::SHORT_ANIMS, L::DAMAGE_TABLE, L::ACQUIRE},
        .damage_stages = {{0.5f, 72, 1, 1}, {0.0f, 67, 1, 1}, {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0}, {-0.2f, 16, 1, 0}},
        .damage_stage_count = 5, .death_anims = 1, .death_repeats = 3, .weapon_class = 21, .weapon_on_mount = true,
        .weapon_field = 0x27C, .second_weapon_class = 8, .launcher_field = 0x280, .salvo_cost = 6, .salvo_count = 2,
        .launch_nodes = 2, .param_launchers = 2, .param_second = 3,
        .param_offsets = {{0, 1.0f}, {1, 0.33f}, {2, -0.33f}, {4, -1.0f}, {5, -0.33f}, {6, 0.33f}},
        .param_offset_count = 6,
        .effects = {{32, 1, 0x26C}, {32, 2, 0x270}, {32, 3, 0x274}, {26, 0, 0x278}}, .effect_count = 4,
        .short_anim_count = 7, .short_anim_order = {0, 1, 4, 5, 2, 3, 6},
        .acquired_effects = {32, 72, 67, 0, 16, 26, NONE, NONE, NONE, NONE}, .aim_parts = 0,
        .deploy_animation = false, .motion_routine = guest_addr::control_pipeline_1, .surface_effects = false,
        .camera_code = 4, .blend_1008 = 0, .death = DeathForm::TWO_STATE, .death_delay = true, .death_sound = false,
        .ssh_size_factor = 2.0f, .ssh_distance_a = 220.0f, .ssh_distance_b = 67.5f, .first_state = 0,
        .routines = {&entity_slot3_handle_message_routine_word, &entity_slot3_class_load_routine_word,
                     &entity_slot3_class_unload_routine_word, nullptr, &entity_slot3_fire_both_routine_word},
        .tick = nullptr, .init_hook = &entity_slot3_init_fields, .alive_case = &entity_slot3_alive_case},
};

}  // namespace

const SingleClassRow* single_class_row(uint32_t slot) {
  for (const SingleClassRow& r : ROWS)
    if (r.slot == slot) return &r;
  return nullptr;
}
const SingleClassRow* single_class_rows_begin() { return std::begin(ROWS); }
const SingleClassRow* single_class_rows_end() { return std::end(ROWS); }

void register_single_classes(uint32_t registry) {
#define SINGLE_REGISTER(s) entity_slot##s##_register(registry);
  SINGLE_CLASS_SLOTS(SINGLE_REGISTER)
#undef SINGLE_REGISTER
#define GUN_AND_LAUNCHER_REGISTER(s) entity_slot##s##_register(registry);
  GUN_AND_LAUNCHER_SLOTS(GUN_AND_LAUNCHER_REGISTER)
#undef GUN_AND_LAUNCHER_REGISTER
  entity_slot38_register(registry);
  entity_slot25_register(registry);
  entity_slot69_register(registry);
  entity_slot19_register(registry);
  entity_slot15_register(registry);
  entity_slot13_register(registry);
  entity_slot1_register(registry);
  entity_slot11_register(registry);
  entity_slot10_register(registry);
  entity_slot23_register(registry);
  entity_slot30_register(registry);
  entity_slot32_register(registry);
  entity_slot44_register(registry);
  entity_slot47_register(registry);
#define CONE_AIM_REGISTER(s) entity_slot##s##_register(registry);
  CONE_AIM_SLOTS(CONE_AIM_REGISTER)
#undef CONE_AIM_REGISTER
#define DUAL_WEAPON_REGISTER(s) entity_slot##s##_register(registry);
  DUAL_WEAPON_SLOTS(DUAL_WEAPON_REGISTER)
#undef DUAL_WEAPON_REGISTER
#define DRIVE_EFFECT_REGISTER(s) entity_slot##s##_register(registry);
  DRIVE_EFFECT_SLOTS(DRIVE_EFFECT_REGISTER)
#undef DRIVE_EFFECT_REGISTER
#define TURRET_LAUNCHER_REGISTER(s) entity_slot##s##_register(registry);
  TURRET_LAUNCHER_SLOTS(TURRET_LAUNCHER_REGISTER)
#undef TURRET_LAUNCHER_REGISTER
  entity_slot6_register(registry);
  entity_slot4_register(registry);
  entity_slot9_register(registry);
  entity_slot5_register(registry);
  entity_slot3_register(registry);
}
