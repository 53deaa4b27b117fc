// Object framework: the world-object group (group 11). Every world-object body starts with the
// WorldObjectHead; world objects hang in a tree (parent, first child, siblings) that the base
// loader builds from nested level-stream records, that moves and hides as a whole and that the
// family messages 11000-11002 travel through. The classes themselves belong to the world-object
// subsystems; their handlers call these routines.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/object_group_ids.h"

struct WorldObjectHead {
  char name[64];
  uint32_t flags;
  uint32_t param_a;
  uint32_t param_b;
  float anchor_offset[3];
  float base_rotation[9];
  float position[3];
  float orientation[9];
  float angles[3];
  uint32_t parent;
  uint32_t first_child;
  uint32_t next_sibling;
  uint32_t prev_sibling;
  uint32_t switch_state;  // 1 on, 2 off
};
static_assert(sizeof(WorldObjectHead) == 204);
static_assert(offsetof(WorldObjectHead, flags) == 64 && offsetof(WorldObjectHead, anchor_offset) == 76);
static_assert(offsetof(WorldObjectHead, base_rotation) == 88 && offsetof(WorldObjectHead, position) == 124);
static_assert(offsetof(WorldObjectHead, orientation) == 136 && offsetof(WorldObjectHead, angles) == 172);
static_assert(offsetof(WorldObjectHead, parent) == 184 && offsetof(WorldObjectHead, switch_state) == 200);
// The head as the group's routines clear it: the first 208 bytes of every body.
constexpr uint32_t WORLD_OBJECT_HEAD_BYTES = 208;
// The word after the head that many classes use for a linked object or scene instance.
constexpr uint32_t WORLD_OBJECT_LINK_OFFSET = 208;

struct WorldObjectInitRecord {
  char name[64];
  uint32_t parent;
  float position[3];
  float orientation[9];
  int32_t resource;  // -1 or 0 = none
  uint32_t resource_b;
  uint32_t class_word;
};
static_assert(sizeof(WorldObjectInitRecord) == 128);
static_assert(offsetof(WorldObjectInitRecord, position) == 68 && offsetof(WorldObjectInitRecord, resource) == 116);

constexpr uint32_t WORLD_FLAGS_DEFAULT = 0x09008040;
constexpr uint32_t WORLD_FLAG_ANCHOR = 0x01000000;
constexpr uint32_t WORLD_FLAGS_NO_FOLLOW = 0x02001000;

// ---------------------------------------------------------------- set-up and loading
void group11_base_init(uint32_t handle, uint32_t init_record);
uint32_t group11_base_load(uint32_t stream, uint32_t class_slot);

// ---------------------------------------------------------------- the tree
// Appends child to parent's chain; 1, or 0 (logged, nothing changed) when either does not
// resolve, the child stands in another chain, or the attach would close a cycle.
uint32_t group11_attach_child(uint32_t parent, uint32_t child);
void group11_detach(uint32_t handle);
void group11_release_links(uint32_t handle);
void group11_destroy_children(uint32_t handle);
uint32_t group11_visit(uint32_t handle, uint32_t arg);
uint32_t group11_find_ancestor(uint32_t handle, uint32_t class_slot);
uint32_t group11_find_by_name(uint32_t name);

// ---------------------------------------------------------------- messages through the tree
void group11_send_11000(uint32_t sender, uint32_t handle, uint32_t record);
void group11_broadcast_transform(uint32_t sender, uint32_t handle);
void group11_refresh_transform(uint32_t handle);
uint32_t send_msg_11002(uint32_t handle, uint32_t value);

// ---------------------------------------------------------------- accessors
void group11_set_200(uint32_t handle, uint32_t value_ptr);
uint32_t group11_get_200(uint32_t handle);
uint32_t group11_change_flags(uint32_t handle, uint32_t set_bits, uint32_t clear_bits);
void group11_copy_block(uint32_t handle, uint32_t text);
uint32_t group11_format_name(uint32_t handle);
void group11_get_angles_position(uint32_t handle, uint32_t out_angles, uint32_t out_position);
void group11_copy_state(uint32_t source, uint32_t target);
uint32_t resolve_handle_tail(uint32_t handle);
// The second entry into the gameplay services' actor definition loader that start-up calls.
void load_actor_definitions_entry();

// ---------------------------------------------------------------- moves, visibility, queries
void group11_move(uint32_t propagating_from, uint32_t handle, uint32_t angle_delta, uint32_t position_delta);
void group11_move_to(uint32_t handle, uint32_t angle_delta, uint32_t target);
void group11_move_to_position(uint32_t handle, uint32_t target);
// Show (on) or hide (0) an object and its subtree: its scene instance's not-drawn and
// not-queried bits (0x14) cleared or set; the second takes it in or out of the scene queries only
// (bit 0x10).
void group11_set_hidden(uint32_t handle, uint32_t on);
void group11_set_no_collide(uint32_t handle, uint32_t on);
void group11_query_position(uint32_t handle, uint32_t out, uint32_t hint);
uint32_t send_f006_query(uint32_t handle);
// The position a query reports when no object answers (three floats in guest memory).
uint32_t default_query_position();

// The per-class actions of the hide, no-collide and position-query tables.
enum class WorldShowAction : uint8_t { none, own_child_visibility, instance, nothing, linked, model_flags, slot24_flags };
enum class WorldQueryAction : uint8_t { none, linked, hint, self, nothing };
WorldShowAction world_hide_action(uint32_t class_slot);
WorldShowAction world_no_collide_action(uint32_t class_slot);
WorldQueryAction world_query_action(uint32_t class_slot);

// ---------------------------------------------------------------- debug markers
void group11_draw_pyramid_marker(uint32_t handle, uint32_t style, uint32_t box, uint32_t colour);
void group11_draw_cube_marker(uint32_t style, uint32_t rotation, uint32_t position, float scale);
void group11_draw_ring_marker(uint32_t handle, uint32_t style, uint32_t centre, float radius, uint32_t colour,
                              uint32_t direction);
