// The command input every pad-mapping mode routine shares: request buttons, command bits, the
// action button, automatic target updates, stick target stepping, pause and the locked-control
// sound. The request latch and the awareness timer are kept per player, so one player's buttons
// never serve the other's latch.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/entity_base.h"
#include "game/object_framework/neighbour_routines.h"
#include "runtime/guest_memory.h"

// PadRecord offsets read by the command input.
namespace pad {
constexpr uint32_t STICK_X = 0x04, STICK_Y = 0x0C, AUTO_C = 0x14, CMD_A = 0x38, LOCKED_9 = 0x3C, CMD_B = 0x44;
constexpr uint32_t AUTO_A = 0x48, AUTO_B = 0x4C, REQ_1_ON = 0x78, REQ_1_OFF = 0x7C, REQ_0 = 0x80, REQ_2 = 0x84;
constexpr uint32_t ACTION = 0xA0, PAUSE = 0xB0;
}  // namespace pad

constexpr uint32_t CONTROL_LOCK_WORDS = 12;
constexpr uint32_t ENTITY_FLAGS = offsetof(EntityBase, flags);
// The entity's first linked unit (also the contact the hold check watches).
constexpr uint32_t ENTITY_FIRST_LINK = offsetof(EntityBase, link.entries[0]);

// One player's pad record with the control lock words (0 = none locked).
struct PadInputs {
  uint32_t pad;
  uint32_t locks;
  float f(uint32_t offset) const { return guest_read<float>(pad + offset); }
  bool button(uint32_t offset) const { return guest_read<uint32_t>(pad + offset) != 0; }
  bool locked(uint32_t word) const;
  // Either target-stick axis past the dead zone.
  bool deflected() const;
};

// Comparisons with the image's rest value (0.0); false for a NaN.
float neutral();
bool above(float v);
bool below(float v);
// A value times its absolute value (keeps the sign).
float signed_square(float v);
// The fall check of the mode routines: the fall request goes to the entity under `mode_filter`
// while it is at or below the level box's floor plus the fall margin.
void fall_request_check(uint32_t handle, uint32_t entity, uint32_t mode_filter);
// Atomic OR into the entity's flag word.
void or_bits(uint32_t entity, uint32_t bits);

// The automatic target update of the three auto-target inputs, at most every 200 ms per stamp.
void awareness_input(uint32_t& last_ms, const PadInputs& in, uint32_t camera, uint32_t entity, uint32_t now);
// Target stepping with the stick: a first step while linked, then one every repeat interval.
void stick_target_input(const PadInputs& in, uint32_t camera, uint32_t entity, uint32_t now);

struct PendingRequest {
  uint32_t armed;
  uint32_t deadline_ms;
  uint32_t value;
};
struct StepRepeatState {
  uint32_t active;
  uint32_t last_step_ms;
};
struct PlayerCommandState {
  PendingRequest request;
  uint32_t awareness_last_ms;
  uint32_t aim_awareness_last_ms;  // the aiming mode's own stamp
};
// The state of player 0 or 1; a controller that is neither player uses player 0's.
PlayerCommandState& player_command_state(uint32_t controller_handle);
// The stepped drive mode's two buttons: one pair for the whole program, shared by every
// controller that runs the mode (both players' presses and releases act on it).
struct SteppedDriveState {
  StepRepeatState step_up, step_down;
};
SteppedDriveState& stepped_drive_state();
void player_commands_reset();

uint32_t pad_record(uint32_t pad_index);
void camera_send_request(uint32_t controller_handle, uint32_t value);
void camera_player_commands(uint32_t camera, uint32_t camera_handle, uint32_t entity);

// ---------------------------------------------------------------- command helpers
// The ground test of the action button (1 when the entity may act), and the player's 22 button
// words published in slot-table entries 70..91.
uint32_t camera_target_ground_test(uint32_t entity);
// The index of the model's node called `name` (model_find_node with the name in guest memory), -1
// when it has none.
int32_t model_node_named(uint32_t model, const char* name);
void publish_pad_words(uint32_t port);
// The camera class's sounds: one of the locked-control list (round robin), the refused action.
uint32_t locked_control_sound_pick();
uint32_t action_refused_sound();

// ---------------------------------------------------------------- services of other subsystems
// Level scripts: the twelve control lock words. Gameplay services: links and targeting. Front-end
// flow: pause.
// (The water under a point is world16_transform_box, world_objects.h.)
