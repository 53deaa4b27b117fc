// The pad layer and the per-frame input service.
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/replay.h"
#include "game/game_shell/shell_neighbours.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_constants.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/env_switches.h"
#include "runtime/game_pad_reads.h"
#include "runtime/log.h"
#include "runtime/runtime_services.h"
#include "runtime/x87.h"

namespace {

// The limits start inverted, lowest at 32767 and highest at -32768, so the first report replaces
// both: a first x of 100 makes x_min and x_max 100. Starting them at 0 would make the centre count
// as travelled before the stick had been there.
void init_stick_range(uint32_t port) {
  StickRange& r = pad_layer_state().stick_range[port];
  r = StickRange{};
  r.left_x_min = r.left_y_min = r.right_x_min = r.right_y_min = 32767;
  r.left_x_max = r.left_y_max = r.right_x_max = r.right_y_max = -32768;
}

uint32_t open_pad(uint32_t port) { return usb_input_open(GAMEPAD_DEVICE_TYPE_ADDR, port, 0, 0); }

// One stick: the dead zone follows how far the stick has travelled (tested before this frame's
// values widen the range), then values strictly inside it become 0.
void filter_stick(uint32_t& full, int16_t& x_min, int16_t& x_max, int16_t& y_min, int16_t& y_max, int16_t& x,
                  int16_t& y) {
  const int32_t zone = full ? STICK_DEAD_ZONE_NARROW : STICK_DEAD_ZONE_WIDE;
  if (!full) {
    if (x > x_max) x_max = x;
    if (x < x_min) x_min = x;
    if (y > y_max) y_max = y;
    if (y < y_min) y_min = y;
    // All four extremes must have been reached, though not in the same frame. Nothing in this
    // function clears the flag, so the narrow zone stays in force and the limits stop moving until
    // init_stick_range starts a new range.
    if (x_max == 32767 && x_min == -32768 && y_max == 32767 && y_min == -32768) full = 1;
  }
  // The bounds are strict, so a value of exactly zone or -zone survives. Each axis is judged
  // alone: a stick pushed straight up keeps y while a small sideways drift in x becomes 0.
  if (-zone < x && x < zone) x = 0;
  if (-zone < y && y < zone) y = 0;
}

// Moves the signed range up to 0..65535 and keeps the high byte: -32768 gives 0, 0 gives 128 and
// 32767 gives 255.
uint8_t stick_byte(int16_t v) { return static_cast<uint8_t>((static_cast<int32_t>(v) + 32768) >> 8); }

// A press (channel became active) with the double-press rule: the press time moves only with a
// press that is not a double press, so the window runs from the first of a series.
void note_press(PadRecord& r, uint32_t i, uint32_t now) {
  // The unsigned difference stays right when the millisecond clock wraps past zero. With a window
  // of 300, presses at 1000, 1200 and 1400 come out as single, double, single: the last is
  // measured from 1000, not from 1200, and starts a new series.
  const uint32_t elapsed = now - r.press_time_ms[i];
  if (elapsed < pad_layer_state().double_press_window_ms) {
    r.double_pressed[i] = 1;
  } else {
    r.press_time_ms[i] = now;
    r.double_pressed[i] = 0;
  }
  r.pressed[i] = 1;
}

// With VEXLIN_PAD_LOG set, each new press in a pad record is one "[PAD]" line, and each release
// another: what reached the game from a key, a host pad or a script. The stick clicks are read as
// axes and make no edge in the record: their byte rising from 0 and falling to 0 are their lines.
void log_pad_presses(uint32_t k) {
  if (!env_present("VEXLIN_PAD_LOG")) return;
  const PadRecord& r = pad_record_ref(k);
  for (uint32_t i = 0; i < PAD_CHANNELS; ++i) {
    const bool click = i == PAD_LEFT_CLICK || i == PAD_RIGHT_CLICK;
    if (click ? r.prev_raw.b[i] == 0 && r.raw.b[i] != 0 : r.pressed[i] != 0)
      log_line("[PAD] pad record %u: channel %u pressed (raw %u)", k, i, r.raw.b[i]);
    else if (click ? r.prev_raw.b[i] != 0 && r.raw.b[i] == 0 : r.released[i] != 0)
      log_line("[PAD] pad record %u: channel %u released", k, i);
  }
}

}  // namespace

PadLayerState& pad_layer_state() { return game_shell_state().pads; }
void pad_layer_reset() { pad_layer_state() = PadLayerState{}; }

// Clearing pad_first_frame makes the next update_pad_record take its previous bytes from the
// current ones, so a button already held at start-up is not reported as a new press.
void init_pad_records() {
  refresh_pad_devices();
  for (uint32_t k = 0; k < PAD_RECORD_COUNT; ++k) {
    std::memset(&pad_record_ref(k), 0, sizeof(PadRecord));
    pad_layer_state().pad_first_frame[k] = 0;
  }
}

void refresh_pad_devices() {
  {
    GuestStackFrame frame;
    // The list holds two pairs of device type and count, hence the 2 passed to usb_init_devices.
    // If the guest stack has no room, the initialisation is skipped, but the ports are still
    // queried and opened below.
    const uint32_t list = frame.alloc(16);
    if (list) {
      const uint32_t entries[4] = {GAMEPAD_DEVICE_TYPE_ADDR, PAD_PORTS, usb::MU_DEVICE_TYPE, 8};
      std::memcpy(g2h(list), entries, sizeof entries);
      usb_init_devices(2, list);
    }
  }
  const uint32_t connected = usb_get_devices(GAMEPAD_DEVICE_TYPE_ADDR);
  for (uint32_t port = 0; port < PAD_PORTS; ++port) {
    init_stick_range(port);
    // The entry is zeroed first because 0 is what the rest of the layer takes as "no pad on this
    // port". It stays 0 when the port is empty or the open fails.
    pad_device_table(port) = 0;
    if (connected & (1u << port)) pad_device_table(port) = open_pad(port);
  }
  set_pad_thresholds(PAD_STICK_DEAD_ZONE, PAD_BUTTON_THRESHOLD);
}

void poll_pad_devices() {
  // Cleared before anything can return early, so the flag describes this poll only and an old
  // insertion cannot count as live input again.
  pad_layer_state().pad_inserted_this_frame = 0;
  uint32_t insertions = 0, removals = 0;
  {
    GuestStackFrame frame;
    const uint32_t words = frame.alloc(8);
    if (!words) return;
    // Both words start at 0, so if the call leaves them unwritten they read as no change.
    guest_write<uint32_t>(words, 0);
    guest_write<uint32_t>(words + 4, 0);
    usb_get_device_changes(GAMEPAD_DEVICE_TYPE_ADDR, words, words + 4);
    insertions = guest_read<uint32_t>(words);
    removals = guest_read<uint32_t>(words + 4);
  }
  for (uint32_t port = 0; port < PAD_PORTS; ++port) {
    const uint32_t bit = 1u << port;
    // Removal is handled before insertion. A pad swapped between two polls sets both bits, and
    // this order closes the old handle and then opens the new one; the other order would close the
    // handle just opened.
    if (removals & bit) {
      if (const uint32_t h = pad_device_table(port)) usb_input_close(h);
      pad_device_table(port) = 0;
    }
    if (insertions & bit) {
      // The travel seen so far belonged to the earlier pad, so a newly inserted one starts again
      // with the wide dead zone.
      init_stick_range(port);
      const uint32_t h = open_pad(port);
      pad_device_table(port) = h;
      if (h) pad_layer_state().pad_inserted_this_frame = 1;
    }
    if ((insertions | removals) & bit) vibration_port_refresh(port);
  }
}

// Expects `raw` prepared as frame_service does it, buttons 0 and sticks centred. Digital buttons
// are written only when down, and with no open pad or no stack room nothing is written, so stale
// bytes would show as held buttons.
void read_pad_states(uint32_t port, uint32_t raw) {
  const uint32_t h = pad_device_table(port);
  if (!h) return;
  GuestStackFrame frame;
  const uint32_t state = frame.alloc(sizeof(GamepadInputState), 4);
  if (!state) return;
  // A read that fails (the pad left between the poll and the read) leaves the state zeroed with
  // centred sticks, so the port shows an empty, centred frame.
  std::memset(g2h(state), 0, sizeof(GamepadInputState));
  usb_input_get_state(h, state);
  GamepadInputState& s = guest_ref<GamepadInputState>(state);
  // The host's keyboard holds a quick press down until the game has read the port's reports
  // after it.
  note_game_pad_read(port, s.packet_number);
  // Covers the six face buttons only. The two triggers, analog 6 and 7, pass unchanged here and
  // meet just the general button threshold in update_pad_record.
  for (uint32_t i = 0; i < 6; ++i)
    if (s.analog[i] < PAD_FACE_DEAD_ZONE) s.analog[i] = 0;
  // Must run before the sticks are narrowed to bytes, because the filter works on the full 16-bit
  // values and edits them in place.
  stick_range_filter(port, state);
  RawPadState& r = guest_ref<RawPadState>(raw);
  r.b[PAD_LEFT_X] = stick_byte(s.left_x);
  r.b[PAD_RIGHT_X] = stick_byte(s.right_x);
  r.b[PAD_LEFT_Y] = stick_byte(s.left_y);
  r.b[PAD_RIGHT_Y] = stick_byte(s.right_y);
  struct Bit {
    uint16_t mask;
    uint32_t channel;
  };
  static constexpr Bit kBits[] = {{0x0040, PAD_LEFT_CLICK}, {0x0080, PAD_RIGHT_CLICK}, {0x0001, PAD_DPAD_UP},
                                  {0x0002, PAD_DPAD_DOWN},  {0x0004, PAD_DPAD_LEFT},   {0x0008, PAD_DPAD_RIGHT},
                                  {0x0010, PAD_START},      {0x0020, PAD_BACK}};
  // A digital button that is down becomes 255, the top of the analog range, so later code can
  // treat both kinds alike. A buttons word of 0x0041 sets the left click and D-pad up.
  for (const Bit& b : kBits)
    if (s.buttons & b.mask) r.b[b.channel] = 255;
  r.b[PAD_LEFT_TRIGGER] = s.analog[6];
  r.b[PAD_RIGHT_TRIGGER] = s.analog[7];
  r.b[PAD_X] = s.analog[2];
  r.b[PAD_A] = s.analog[0];
  r.b[PAD_Y] = s.analog[3];
  r.b[PAD_B] = s.analog[1];
  r.b[PAD_WHITE] = s.analog[5];
  r.b[PAD_BLACK] = s.analog[4];
}

void stick_range_filter(uint32_t port, uint32_t state) {
  GamepadInputState& s = guest_ref<GamepadInputState>(state);
  // The mask wraps the port into 0..3, so port 5 would use entry 1. Each stick has its own limits
  // and flag: sweeping the left one fully does not narrow the zone of the right one.
  StickRange& r = pad_layer_state().stick_range[port & 3];
  filter_stick(r.left_full_range, r.left_x_min, r.left_x_max, r.left_y_min, r.left_y_max, s.left_x, s.left_y);
  filter_stick(r.right_full_range, r.right_x_min, r.right_x_max, r.right_y_min, r.right_y_max, s.right_x,
               s.right_y);
}

// These limits apply to the byte values in update_pad_record. They come on top of the 16-bit stick
// zones of filter_stick, which this call does not change.
void set_pad_thresholds(int32_t stick_dead_zone, int32_t button_threshold) {
  pad_layer_state().stick_dead_zone = stick_dead_zone;
  pad_layer_state().button_threshold = button_threshold;
}

void close_pad_devices() {
  for (uint32_t port = 0; port < PAD_PORTS; ++port)
    if (const uint32_t h = pad_device_table(port)) usb_input_close(h);
}

void shutdown_pad_devices() { close_pad_devices(); }

uint32_t pad_device_connected(uint32_t port) { return port < PAD_PORTS && pad_device_table(port) ? 1 : 0; }
uint32_t pad_device_handle(uint32_t port) { return port < PAD_PORTS ? pad_device_table(port) : 0; }

// Zeroing alone would leave the four stick bytes fully deflected, since they rest at PAD_CENTRE.
// Both the current and the previous bytes are centred so that the next comparison finds no
// movement.
void reset_pad_record(uint32_t k) {
  if (k >= PAD_RECORD_COUNT) return;
  PadRecord& r = pad_record_ref(k);
  std::memset(&r, 0, sizeof r);
  std::memset(r.prev_raw.b, PAD_CENTRE, 4);
  std::memset(r.raw.b, PAD_CENTRE, 4);
}

// A negative k clears the live ports only and leaves the playback records alone; otherwise just
// record k is cleared. Releases, values and raw bytes are kept, so a held button stays held
// without counting as a new press.
void clear_pad_edges(int32_t k) {
  const uint32_t first = k < 0 ? 0 : static_cast<uint32_t>(k);
  const uint32_t last = k < 0 ? PAD_PORTS : first + 1;
  if (last > PAD_RECORD_COUNT) return;
  for (uint32_t i = first; i < last; ++i) {
    PadRecord& r = pad_record_ref(i);
    std::memset(r.pressed, 0, sizeof r.pressed);
    std::memset(r.double_pressed, 0, sizeof r.double_pressed);
  }
}

// Mode 0 accepts only A or Start; other modes take the wider list, which has no D-pad or stick
// directions. The first matching port has its press edges cleared, so one press is answered once,
// while later ports keep theirs for the next call.
uint32_t any_pad_input(uint32_t mode) {
  static constexpr uint32_t kConfirm[] = {PAD_A, PAD_START};
  static constexpr uint32_t kAny[] = {PAD_X,           PAD_A,          PAD_Y,          PAD_B,
                                      PAD_WHITE,       PAD_BLACK,      PAD_LEFT_TRIGGER, PAD_RIGHT_TRIGGER,
                                      PAD_LEFT_CLICK,  PAD_RIGHT_CLICK, PAD_START,      PAD_BACK};
  for (uint32_t k = 0; k < PAD_PORTS; ++k) {
    const PadRecord& r = pad_record_ref(k);
    bool match = false;
    if (mode == 0) {
      for (uint32_t c : kConfirm) match = match || r.pressed[c];
    } else {
      for (uint32_t c : kAny) match = match || r.pressed[c];
    }
    if (match) {
      clear_pad_edges(static_cast<int32_t>(k));
      return 1;
    }
  }
  return 0;
}

uint32_t raw_pad_has_input(uint32_t raw) {
  if (pad_layer_state().pad_inserted_this_frame) return 1;
  if (memory_unit_inserted()) return 1;
  // Bytes 0 to 3 are left out because the sticks rest at a non-zero centre there and would count
  // as input in every frame.
  static constexpr uint32_t kBytes[] = {14, 15, 16, 17, 18, 19, 4, 5, 10, 12, 20, 21};
  const RawPadState& r = guest_ref<RawPadState>(raw);
  for (uint32_t b : kBytes)
    if (r.b[b]) return 1;
  return 0;
}

void update_pad_record(uint32_t k, uint32_t now) {
  PadRecord& r = pad_record_ref(k);
  if (!pad_layer_state().pad_first_frame[k]) {
    r.prev_raw = r.raw;
    pad_layer_state().pad_first_frame[k] = 1;
  }
  const int32_t zone = pad_layer_state().stick_dead_zone;
  const F87 axis_scale(AXIS_SCALE), button_scale(BUTTON_SCALE);
  for (uint32_t i = 0; i < PAD_AXIS_CHANNELS; ++i) {
    // The snapped byte is written back to the record. It becomes the next frame's prev_raw, which
    // lets the edge tests below compare for exact equality with the centre.
    if (PAD_CENTRE - zone < r.raw.b[i] && r.raw.b[i] < PAD_CENTRE + zone) r.raw.b[i] = PAD_CENTRE;
    float v = (F87(static_cast<double>(static_cast<int32_t>(r.raw.b[i]) - PAD_CENTRE)) * axis_scale).to_float();
    // The byte range is lopsided: around 128 there are 128 steps down but only 127 up. Only the
    // low end is therefore held at -1.
    if (v < K_FLOAT_MINUS_ONE()) v = -1.0f;
    r.value[i] = v;
    // A press is the step away from the centre. A stick thrown from one side straight to the other
    // in one frame makes no new press; it must be seen at the centre in between.
    if (r.prev_raw.b[i] == PAD_CENTRE && r.raw.b[i] != PAD_CENTRE) {
      note_press(r, i, now);
    } else {
      r.pressed[i] = 0;
      r.double_pressed[i] = 0;
    }
    r.released[i] = r.prev_raw.b[i] != PAD_CENTRE && r.raw.b[i] == PAD_CENTRE ? 1 : 0;
  }
  for (uint32_t j = PAD_AXIS_CHANNELS; j < PAD_CHANNELS; ++j) {
    // Buttons rest at 0, not at the centre. Readings under the threshold are stored as 0, so a
    // light touch gives neither a value nor an edge.
    if (r.raw.b[j] < pad_layer_state().button_threshold) r.raw.b[j] = 0;
    r.value[j] = (F87(static_cast<double>(r.raw.b[j])) * button_scale).to_float();
    if (r.prev_raw.b[j] == 0 && r.raw.b[j] != 0) {
      note_press(r, j, now);
    } else {
      r.pressed[j] = 0;
      r.double_pressed[j] = 0;
    }
    r.released[j] = r.prev_raw.b[j] != 0 && r.raw.b[j] == 0 ? 1 : 0;
  }
}

void frame_service() {
  // Read once, so presses on different pads in the same frame carry the same time.
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  poll_pad_devices();
  ReplayState& rs = replay_state();
  for (uint32_t k = 0; k < PAD_RECORD_COUNT; ++k) {
    const uint32_t raw = PAD_RECORDS_ADDR + PAD_RECORD_STRIDE * k + offsetof(PadRecord, raw);
    {
      PadRecord& r = pad_record_ref(k);
      // The old bytes must be saved before the clearing below. A port whose pad has gone then
      // shows empty input against the last real frame, and its held buttons come out as releases.
      r.prev_raw = r.raw;
      std::memset(r.raw.b, 0, sizeof r.raw.b);
      std::memset(r.raw.b, PAD_CENTRE, 4);
    }
    if (k < PAD_PORTS) read_pad_states(k, raw);
    if (rs.playback_open && rs.playback_active) {
      // Tested before the replay data is read. The playback records are still empty at this point,
      // so played-back buttons are not mistaken for a live player.
      if (rs.watch_live_input && raw_pad_has_input(raw)) rs.last_live_input_ms = game_clock_ms();
      // Played port n goes to record PAD_PORTS + n: with 4 ports and a replay_port_count of 2,
      // records 4 and 5 are filled. The result doubles as the open flag, so the first frame that
      // cannot be read ends the playback.
      if (k >= PAD_PORTS && k - PAD_PORTS < rs.replay_port_count) rs.playback_open = replay_read_frame(k, raw);
      if (!rs.playback_open) {
        rs.last_live_input_ms = game_clock_ms();
        rs.playback_active = 0;
      }
    } else if (rs.recording_open && rs.recording_active && k < rs.replay_port_count) {
      replay_record_frame(k, raw);
    }
    // Runs last, when live or replayed bytes are final; edges taken earlier would miss what
    // playback put in.
    update_pad_record(k, now);
    log_pad_presses(k);
  }
  vibration_update_all();
}

void run_frame_service() { guest_call<void>(guest_addr::frame_service, guest_conv_cdecl); }
