// Game shell: the pad layer. Opens the gamepads on the four controller ports through the USB input
// services, follows insertions and removals once per frame, filters each pad's input into a 24-byte
// RawPadState and turns it into one of eight PadRecords (0-3 the ports, 4-7 recorded input while a
// replay plays), which is all the rest of the game reads of its controllers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/game_shell/game_shell_constants.h"
#include "runtime/guest_memory.h"

// Channel k of a PadRecord comes from byte k of the RawPadState. Channels 0-5 are axes (rest 128),
// 6-23 buttons (rest 0); bytes 11, 13, 22 and 23 are never written from a device.
enum PadChannel : uint32_t {
  PAD_LEFT_X = 0,
  PAD_RIGHT_X = 1,
  PAD_LEFT_Y = 2,
  PAD_RIGHT_Y = 3,
  PAD_LEFT_CLICK = 4,
  PAD_RIGHT_CLICK = 5,
  PAD_DPAD_UP = 6,
  PAD_DPAD_DOWN = 7,
  PAD_DPAD_LEFT = 8,
  PAD_DPAD_RIGHT = 9,
  PAD_LEFT_TRIGGER = 10,
  PAD_RIGHT_TRIGGER = 12,
  PAD_X = 14,
  PAD_A = 15,
  PAD_Y = 16,
  PAD_B = 17,
  PAD_WHITE = 18,
  PAD_BLACK = 19,
  PAD_START = 20,
  PAD_BACK = 21,
};
constexpr uint32_t PAD_CHANNELS = 24;
constexpr uint32_t PAD_AXIS_CHANNELS = 6;
constexpr uint8_t PAD_CENTRE = 128;

struct RawPadState {
  uint8_t b[PAD_CHANNELS];
};
static_assert(sizeof(RawPadState) == 24);

struct PadRecord {
  float value[PAD_CHANNELS];
  uint32_t pressed[PAD_CHANNELS];
  uint32_t released[PAD_CHANNELS];
  uint32_t double_pressed[PAD_CHANNELS];
  uint32_t press_time_ms[PAD_CHANNELS];
  RawPadState prev_raw;
  RawPadState raw;
};
static_assert(sizeof(PadRecord) == PAD_RECORD_STRIDE);
static_assert(offsetof(PadRecord, pressed) == 0x60 && offsetof(PadRecord, released) == 0xC0);
static_assert(offsetof(PadRecord, double_pressed) == 0x120 && offsetof(PadRecord, press_time_ms) == 0x180);
static_assert(offsetof(PadRecord, prev_raw) == 0x1E0 && offsetof(PadRecord, raw) == 0x1F8);

// The device input state usb_input_get_state fills for a gamepad (22 bytes).
#pragma pack(push, 1)
struct GamepadInputState {
  uint32_t packet_number;
  uint16_t buttons;
  uint8_t analog[8];  // A, B, X, Y, Black, White, left trigger, right trigger
  int16_t left_x, left_y, right_x, right_y;
};
#pragma pack(pop)
static_assert(sizeof(GamepadInputState) == 22);

// How far each stick of a port has been seen to travel; selects the stick dead zone.
struct StickRange {
  uint32_t reserved;
  uint32_t left_full_range;
  int16_t left_x_min, left_x_max, left_y_min, left_y_max;
  uint32_t right_full_range;
  int16_t right_x_min, right_x_max, right_y_min, right_y_max;
};
static_assert(sizeof(StickRange) == 28);
static_assert(offsetof(StickRange, right_full_range) == 0x10 && offsetof(StickRange, right_y_max) == 0x1A);

inline PadRecord& pad_record_ref(uint32_t k) { return guest_ref<PadRecord>(PAD_RECORDS_ADDR + PAD_RECORD_STRIDE * k); }
inline uint32_t& pad_device_table(uint32_t port) { return guest_ref<uint32_t>(PAD_DEVICE_TABLE_ADDR + 4 * port); }

// The pad layer's words that have no documented guest address.
struct PadLayerState {
  uint32_t pad_inserted_this_frame = 0;
  uint32_t pad_first_frame[8] = {};
  StickRange stick_range[4] = {};
  int32_t stick_dead_zone = 0;
  int32_t button_threshold = 0;
  uint32_t double_press_window_ms = DOUBLE_PRESS_WINDOW_MS;
};
PadLayerState& pad_layer_state();
void pad_layer_reset();  // a fresh process's state (tests)

void init_pad_records();
void refresh_pad_devices();
void poll_pad_devices();
void read_pad_states(uint32_t port, uint32_t raw);
void stick_range_filter(uint32_t port, uint32_t state);
void set_pad_thresholds(int32_t stick_dead_zone, int32_t button_threshold);
void close_pad_devices();
void shutdown_pad_devices();
uint32_t pad_device_connected(uint32_t port);
uint32_t pad_device_handle(uint32_t port);
void reset_pad_record(uint32_t k);
void clear_pad_edges(int32_t k);
uint32_t any_pad_input(uint32_t mode);
uint32_t raw_pad_has_input(uint32_t raw);
// Turns record k's raw (already filled) into values and edges at game time `now`.
void update_pad_record(uint32_t k, uint32_t now);

// The per-frame input service: pads, replay and vibration, once per pass of the calling loop.
void frame_service();
// Runs frame_service through the dispatcher, so that the runtime's pacing hook sees every call.
void run_frame_service();
