// Spawned effect classes (object group 4): the classes built so far, registered from their rows
// through the group's slot table, their class files, and the kinds' handlers. Handles are
// ObjectHandles or ResourceHandles; records and vectors are guest addresses.
#pragma once
#include <cstdint>

#include "game/effect_classes/effect_class_records.h"
#include "game/effect_classes/effect_classes_routines.h"

enum class EffectKind : uint8_t { A, B, C, D, E, F, G, H, SINGLE };

struct EffectClassRow {
  uint8_t slot;
  EffectKind kind;
  uint8_t voices;  // sound voices the load makes, 0 = none
  float sound_near, sound_far;
};
// The row of a built class, or null.
const EffectClassRow* effect_row(uint32_t slot);

// The shared bodies of the per-class files: the class data block (made at first use, zeroed),
// load and unload.
uint32_t spawnfx_class_data(uint32_t slot);
void spawnfx_class_load(uint32_t slot);
void spawnfx_class_unload(uint32_t slot);

// ---------------------------------------------------------------- kind A
uint32_t spawnfx_a_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now);
void spawnfx_a_bind_class_data(uint32_t header, uint32_t body);
void spawnfx_a_init(uint32_t header, uint32_t body, uint32_t record, uint32_t now);
void spawnfx_a_update(uint32_t header, uint32_t body, uint32_t now);
uint32_t spawnfx_a_callback(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);
void spawnfx_a_hide_all(uint32_t body);
void spawnfx_a_release_pieces(uint32_t body);

// ---------------------------------------------------------------- kind B
uint32_t spawnfx_b_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now);
void spawnfx_b_bind_class_data(uint32_t handle, uint32_t body);
void spawnfx_b_init(uint32_t record, uint32_t body, uint32_t header, uint32_t handle, uint32_t now);
void spawnfx_b_fade(uint32_t body, uint32_t header);

// ---------------------------------------------------------------- kind C
uint32_t spawnfx_c_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now);
void spawnfx_c_bind_class_data(uint32_t handle, uint32_t body);
void spawnfx_c_init(uint32_t header, uint32_t handle, uint32_t body, uint32_t record, uint32_t now, uint32_t sender);

// ---------------------------------------------------------------- kind D
uint32_t spawnfx_d_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now);
void spawnfx_d_bind_class_data(uint32_t handle, uint32_t body);
void spawnfx_d_init(uint32_t header, uint32_t handle, uint32_t now, uint32_t record, uint32_t body);
void spawnfx_d_hide(uint32_t body);

// The part copies the part-list kinds share: hidden and detached (the kinds' MSG_DESTROY), and
// released (their MSG_DESTRUCT).
void spawnfx_hide_parts(uint32_t* parts, int32_t count);
void spawnfx_release_parts(uint32_t* parts, int32_t count);

// ---------------------------------------------------------------- kind E
uint32_t spawnfx_e_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now);
void spawnfx_e_bind_class_data(uint32_t handle, uint32_t body);
// What the part-list classes share: the binding of a slot's class data with its copies of the
// class's parts (hidden), and the handler body over a class's own binder.
void spawnfx_bind_part_list(uint32_t slot, uint32_t body);
uint32_t spawnfx_part_list_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t now, void (*bind)(uint32_t handle, uint32_t body));
// The MSG_INIT of a part-list object: the record's head, placed on and attached to the parent's
// node when there is a parent, the parts shown, stamped and given their mode and parameters.
void spawnfx_attach_to_node(uint32_t header, uint32_t handle, uint32_t now, uint32_t record, uint32_t body);
// Mode 8 and the parameters (0, 5, value) on every part of a live part-list object; nothing for a
// handle that resolves to none.
void spawnfx_set_node_params(uint32_t object, float value);
void spawnfx_detach_nodes(uint32_t body);

// ---------------------------------------------------------------- kind H
uint32_t spawnfx_h_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now);
void spawnfx_h_bind_class_data(uint32_t header, uint32_t body);
void spawnfx_h_init(uint32_t header, uint32_t body, uint32_t record, uint32_t now);
uint32_t spawnfx_h_follow(uint32_t header, uint32_t body, uint32_t now, uint32_t elapsed, float step);

// ---------------------------------------------------------------- slot 84, the attached part set
uint32_t spawnfx84_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now);
void spawnfx84_bind_class_data(uint32_t handle, uint32_t body);

// ---------------------------------------------------------------- kind F
uint32_t spawnfx_f_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now);
void spawnfx_f_bind_class_data(uint32_t handle, uint32_t body);
void spawnfx_f_init(uint32_t header, uint32_t body, uint32_t record);

// ---------------------------------------------------------------- kind G
uint32_t spawnfx_g_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now);
void spawnfx_g_bind_class_data(uint32_t handle, uint32_t body);
// The explosion: fragments, then the blast, one sound of a list picked at random, and the object
// destroys itself.
void spawnfx_g_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t now);

// ---------------------------------------------------------------- slots 5 and 6
// Throws `count` fragments (slot 6) from `position`, each on a random upward direction at a random
// speed (four draws a fragment); a count of 0 or below throws none.
void spawnfx6_spawn_fragments(int32_t count, uint32_t position);
uint32_t spawnfx6_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now);
uint32_t spawnfx5_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                 uint32_t now);
