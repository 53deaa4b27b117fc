// Game shell: vibration effects. Each controller port plays one effect at a time: a program of up to
// 32 steps from the game's effect table, each giving two motor strengths (fixed or random in a range)
// and a duration, or a hold, stop or loop step. The per-frame input service advances every port once
// per call; motor speeds go to the pad as an output request, one in flight per pad.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/game_shell/game_shell_constants.h"
#include "runtime/guest_memory.h"

#pragma pack(push, 1)
struct VibrationPort {
  uint32_t effect;        // 0 = none
  uint32_t scale;         // 0..255
  int32_t countdown;      // calls left plus one for a timed step; the control code (-1, -2, -3) else
  int32_t loop_count;     // repetitions left of the running loop step
  uint32_t effect_steps;  // guest address of the effect's step 0
  uint32_t step;          // 0..31
  uint32_t rumble_supported;
  uint32_t send_pending;
  // The output request handed to the USB input services (+0x20..+0x65).
  uint32_t feedback_status;  // 997 while in flight
  uint32_t feedback_event;
  uint8_t feedback_reserved[58];
  uint16_t left_motor;
  uint16_t right_motor;
  // The capability record the USB input services fill.
  uint8_t caps_subtype;
  uint16_t caps_reserved;
  uint8_t caps_input[18];
  uint16_t caps_left_motor;
  uint16_t caps_right_motor;
  uint8_t tail;
};
#pragma pack(pop)
static_assert(sizeof(VibrationPort) == 128);
static_assert(offsetof(VibrationPort, feedback_status) == 0x20 && offsetof(VibrationPort, left_motor) == 0x62);
static_assert(offsetof(VibrationPort, caps_subtype) == 0x66 && offsetof(VibrationPort, caps_left_motor) == 0x7B);
static_assert(offsetof(VibrationPort, caps_right_motor) == 0x7D);

struct VibrationStep {
  int32_t right_setting;  // loop step: the target step
  int32_t left_setting;   // loop step: the repeat count
  int32_t duration;    // >= 0 timed; -1 hold; -2 stop; -3 loop
};
static_assert(sizeof(VibrationStep) == 12);
constexpr uint32_t VIBRATION_STEPS_PER_EFFECT = 32;
constexpr int32_t VIBRATION_HOLD = -1, VIBRATION_STOP = -2, VIBRATION_LOOP = -3;

inline uint32_t vibration_port_addr(uint32_t port) { return VIBRATION_PORTS_ADDR + 128u * port; }
inline VibrationPort& vibration_port(uint32_t port) { return guest_ref<VibrationPort>(vibration_port_addr(port)); }
inline uint32_t& vibration_enabled_flag() { return guest_ref<uint32_t>(VIBRATION_ENABLED_ADDR); }

// stop_pending: one word per port, set when a stop could not be sent while a request was in flight.
struct VibrationState {
  uint32_t stop_pending[4] = {};
};
VibrationState& vibration_state();

void vibration_play(uint32_t port, uint32_t effect, int32_t scale);
void vibration_stop(uint32_t port);
void vibration_stop_all();
uint32_t set_vibration_enabled(uint32_t flag);
uint32_t vibration_enabled();
uint32_t vibration_current_effect(uint32_t port);
uint32_t vibration_is_playing(uint32_t port);
// 1 for the effect ids 1 to 11 that the marked set holds, 0 for any other id (the main animation
// stage stops a marked effect that plays on a player's port).
uint32_t vibration_effect_marked(uint32_t effect);
void reset_vibration_ports();
uint32_t vibration_port_refresh(uint32_t port);
void vibration_update_all();
void vibration_start_effect(uint32_t port, uint32_t effect, uint32_t step, int32_t scale);
void vibration_apply_step(uint32_t port, uint32_t step, uint32_t effect, int32_t scale);
void vibration_rescale(uint32_t port, int32_t scale);
