// Host pad state: what controller port 0..3 holds right now, merged from the host's gamepad
// source, the frame-numbered press script (port 0) and the keyboard hook (port 0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct HostPadState {
  uint32_t packet_number;  // counter of the source that produced the state
  uint16_t buttons;        // 0x01 up, 0x02 down, 0x04 left, 0x08 right, 0x10 START, 0x20 BACK,
                           // 0x40 left-stick click, 0x80 right-stick click
  uint8_t analog[8];       // A, B, X, Y, Black, White, left trigger, right trigger
  int16_t lx, ly, rx, ry;  // y positive is up
};
static_assert(sizeof(HostPadState) == 24);

constexpr int HOST_PAD_PORTS = 4;
// Result of a pad call on a port without a source.
constexpr uint32_t PAD_NOT_CONNECTED = 1167;

struct RumbleRequest {
  uint16_t left;
  uint16_t right;
};

// Where gamepad states come from (the host's gamepad library in the program, a scripted pad in
// tests). Every entry is set.
struct HostPadSource {
  bool (*read)(int port, HostPadState& out);  // false: no gamepad on the port
  bool (*connected)(int port);
  int (*rumble)(int port, RumbleRequest request);  // 0 taken, -1 no gamepad
  // A thread the source did not make, which called it, is ending: frees what the source's
  // library keeps for that thread (null: nothing kept).
  void (*thread_done)() = nullptr;
};
// Installs the gamepad source (null: none). Set before the USB frame thread runs.
void host_pad_set_source(const HostPadSource* source);
// Called by a thread that read or rumbled the pads just before it ends.
void host_pad_thread_done();

// Reads the keyboard (or another port-0 source) into `out`; false when no such source is active.
using KeyboardPadHook = bool (*)(HostPadState& out);
void host_pad_set_keyboard_hook(KeyboardPadHook hook);

// The settings layer's word of button swaps (bit 0 exchanges A and B, bit 1 X and Y) and its test
// of whether the overlay holds input (the game then sees a connected pad with nothing pressed).
using ButtonSwapHook = uint32_t (*)();
using InputHoldHook = bool (*)();
void host_pad_set_button_swap_hook(ButtonSwapHook hook);
void host_pad_set_input_hold_hook(InputHoldHook hook);

// Port n's state from the gamepad source, port 0's merged with the keyboard (the hook, or the
// fixed layout without one) and mouse-and-keyboard mode, or replaced by the frame-numbered script.
// 0 with `out` filled, PAD_NOT_CONNECTED when the port has no source (or port > 3, null out).
uint32_t read_merged_pad(int port, HostPadState* out);
// Whether a controller is plugged into the port: a gamepad of the source, or a pad the live input
// file has named (pad_synthesis_joined).
bool pad_connected(int port);
// The port's gamepad alone (no keyboard, mouse, script or input hold), with the button swaps: the
// settings overlay's own navigation. False without a gamepad.
bool read_pad_for_overlay(int port, HostPadState* out);
// Whether the last read of the port produced a state.
bool pad_port_live(int port);
// 0 when the request was taken, PAD_NOT_CONNECTED when the port has no gamepad.
uint32_t pad_set_rumble(int port, const RumbleRequest* request);

// The mapping of a gamepad's buttons and axes to a pad state. Button numbers: 0 south, 1 east,
// 2 west, 3 north, 4 back, 5 guide, 6 start, 7 left stick, 8 right stick, 9 left shoulder,
// 10 right shoulder, 11-14 d-pad up, down, left, right. Axes: 0 left x, 1 left y (down positive),
// 2 right x, 3 right y, 4 left trigger, 5 right trigger (0..32767).
void pad_state_from_gamepad(uint32_t button_bits, const int16_t axes[6], HostPadState& out);

// Frame-numbered presses for port 0: "f<first>:<name>[:<count>]" entries joined by commas.
struct FramePadEntry {
  uint32_t first;
  uint32_t count;
  uint32_t button;  // 0..7 digital bits, 8..15 analog buttons
  bool observed;
};
// Parses the list; false (and an empty list, one log line) when any entry is damaged.
bool parse_frame_pad_script(const char* text, std::vector<FramePadEntry>& out);
// Fills `out` with the presses of `frame`.
void apply_frame_pad_script(std::vector<FramePadEntry>& script, uint32_t frame, HostPadState& out);
// Installs a frame-numbered script for port 0 and the frame counter it follows (tests; the
// program loads VEXLIN_QVX_FRAME_PAD at the first read).
void host_pad_set_frame_script(const std::vector<FramePadEntry>& script);
void host_pad_set_frame(uint32_t frame);

// The text of a "[PADLOG]" line (VEXLIN_PAD_LOG starting with '1': port 0's state after each
// merge step, printed when it changes): buttons, one letter of "ABXYKWLR" per analog byte above
// 32 ('.' otherwise), and the axes in eighths of their range.
void pad_log_text(const HostPadState& s, char* out, size_t size);

// Whether the variable's value starts with '1'.
bool env_starts_with_one(const char* name);

void host_pad_reset();
