// The per-view record of a camera controller or player object, the entity fields and class
// entries the camera routines read, and the camera routines of the render front end: the
// camera-mode routines of a player view, steering toward the linked object, follow smoothing.
#pragma once
#include "game/drawable_kinds/lens_flares.h"
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/scene_objects/scene_instances.h"  // scene_draw_visible
#include "runtime/guest_abi.h"
#include "runtime/guest_memory.h"
#include "runtime/routine_table.h"
#include "runtime/x87.h"

constexpr uint32_t CAMERA_HISTORY_CAPACITY = 60;

struct CameraViewRecord {
  uint32_t view;     // RenderView
  uint32_t mode;     // 0..7: a camera-mode routine through the image's jump table
  uint32_t owner;    // the owning player object; its +68 holds the controlled entity
  float base[3];     // base values of the follow values A, B, C
  int32_t history_count;
  Vec3 history[CAMERA_HISTORY_CAPACITY];  // oldest first
  float follow[3];   // follow values A, B, C
  float pitch;       // degrees
  int32_t node;      // model node index
  uint8_t words_768[60];
  uint32_t transition_start;     // ms of the game clock
  uint32_t transition_duration;  // ms, 0 = none
  uint32_t linked_view_object;
  uint32_t draw_object_a;
  uint32_t draw_object_b;
};
static_assert(sizeof(CameraViewRecord) == 848);
static_assert(offsetof(CameraViewRecord, history_count) == 24 && offsetof(CameraViewRecord, history) == 28);
static_assert(offsetof(CameraViewRecord, follow) == 748 && offsetof(CameraViewRecord, pitch) == 760);
static_assert(offsetof(CameraViewRecord, node) == 764 && offsetof(CameraViewRecord, transition_start) == 828);
static_assert(offsetof(CameraViewRecord, linked_view_object) == 836 && offsetof(CameraViewRecord, draw_object_b) == 844);

inline CameraViewRecord& camera_record_at(uint32_t record) { return guest_ref<CameraViewRecord>(record); }

// Offsets the camera routines read in other records.
constexpr uint32_t OWNER_ENTITY_HANDLE = 68;  // in the owning player object
constexpr uint32_t ENTITY_CLASS = offsetof(EntityBase, class_block);
constexpr uint32_t ENTITY_POSITION = offsetof(EntityBase, position);
constexpr uint32_t ENTITY_ORIENTATION = offsetof(EntityBase, orientation);
// The node look runs only while the entity's second behaviour slot is empty.
constexpr uint32_t ENTITY_NODE_LOOK_OFF = offsetof(EntityBase, behaviour_handles[1]);
constexpr uint32_t ENTITY_MODEL = offsetof(EntityBase, model);
// Class block entries whose roles the class block leaves open: the camera's follow offsets, its
// history window and its dead zones and ramps. Each holds the guest address of its value.
constexpr uint32_t CLASS_FOLLOW_OFFSET_A = offsetof(EntityClassBlock, entry_c4);
constexpr uint32_t CLASS_FOLLOW_OFFSET_B = offsetof(EntityClassBlock, entry_cc);
constexpr uint32_t CLASS_FOLLOW_OFFSET_C = offsetof(EntityClassBlock, entry_d0);
constexpr uint32_t CLASS_HISTORY_WINDOW = offsetof(EntityClassBlock, entry_d4);
constexpr uint32_t CLASS_YAW_DEAD = offsetof(EntityClassBlock, entry_d8),
                   CLASS_YAW_RAMP = offsetof(EntityClassBlock, entry_dc);
constexpr uint32_t CLASS_PITCH_DEAD = offsetof(EntityClassBlock, entry_e0);
constexpr uint32_t CLASS_PITCH_RAMP = offsetof(EntityClassBlock, entry_e4);

// The record in eax, the vector in esi.
inline constexpr GuestConv guest_conv_eax_esi = guest_conv_regs<GuestReg::eax, GuestReg::esi>;

// ---------------------------------------------------------------- camera modes (record in a register)
void camera_mode_node_pose(uint32_t record, uint32_t orientation_out, uint32_t eye_out);   // edi
void camera_mode_node_look(uint32_t record, uint32_t orientation_out, uint32_t eye_out);   // edi
void camera_mode_facing(uint32_t record, uint32_t orientation_out, uint32_t eye_out);      // stack
void camera_blend_to_node(uint32_t record, uint32_t orientation_out, uint32_t eye_out);    // esi
void camera_blend_from_node(uint32_t record, uint32_t orientation_out, uint32_t eye_out);  // esi
// Runs the camera-mode routine that the image's jump table names for `mode`, passing the record
// the way that routine takes it; modes above 7 run none.
void camera_mode_run(uint32_t mode, uint32_t record, uint32_t orientation_out, uint32_t eye_out);

// ---------------------------------------------------------------- steering and smoothing
void camera_steer_to_linked(uint32_t record, uint32_t dir);  // record in eax
F87 aim_response_angle(float dead, float ramp, uint32_t unused_a, uint32_t unused_b, float angle);
void camera_follow_update(uint32_t record, uint32_t dir);
void camera_history_reset(uint32_t record, uint32_t v);  // record in eax, v in esi

// ---------------------------------------------------------------- drawing and destroying a view
void camera_draw_view_body(uint32_t record);  // record in esi, the view begun
void camera_destroy_view(uint32_t record);
void view_object_notify(uint32_t record);

// ---------------------------------------------------------------- services of other subsystems
// Camera: the chase camera. Gameplay services: the object linked to an entity. Entities: an
// object's position (non-zero on success).
void camera_mode_compute(uint32_t record, uint32_t orientation_out, uint32_t eye_out);
// The world objects' and terrain passes, the screens and the level-end check
// that a camera view's draw body calls (the scene walk is scene_draw_visible, scene_instances.h).
// (The sky, scene-effect and text-slot passes are the world objects', world_objects.h; the
// terrain passes and the timed sequences' captions the terrain object's, terrain_object.h; lnf_draw
// the lens flares', lens_flares.h.)
uint32_t current_screen();
void element21_send_draw();
void screen6_send_draw();

#define CAMERA_ROUTINES(X)                       \
  X(0x00020DA0, view_object_notify, cdecl)       \
  X(0x00020DF0, camera_history_reset, eax_esi)   \
  X(0x00020EB0, aim_response_angle, cdecl)       \
  X(0x00020F90, camera_mode_node_pose, edi)      \
  X(0x00021010, camera_destroy_view, cdecl)      \
  X(0x00021090, camera_draw_view_body, esi)      \
  X(0x000213A0, camera_follow_update, cdecl)     \
  X(0x00021700, camera_steer_to_linked, eax)     \
  X(0x000218F0, camera_mode_facing, cdecl)       \
  X(0x000221B0, camera_mode_node_look, edi)      \
  X(0x000223D0, camera_blend_to_node, esi)       \
  X(0x00022670, camera_blend_from_node, esi)
GUEST_ROUTINE_ADDRESSES(CAMERA_ROUTINES)
