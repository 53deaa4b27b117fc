// The pad layer's record update, filters and edge tables, and the per-frame input service with a
// replay file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/replay.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/resources/byte_stream.h"
#include "game/usb_stack/usb_records.h"
#include "game/usb_stack/usb_stack_constants.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/scripted_pad.h"

namespace {

// The memory units' device type as the USB stack keeps it: one plugged in since the last report.
InputDeviceType& memory_unit_type() { return guest_ref<InputDeviceType>(usb::MU_DEVICE_TYPE); }
void insert_memory_unit() {
  memory_unit_type().connected |= 1;
  memory_unit_type().changed |= 1;
}

class Pads : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    pending_routines_reset();
    plant<float>(FLOAT_MINUS_ONE_ADDR, -1.0f);
    fresh();
  }
  void fresh() {
    pad_layer_reset();
    replay_reset();
    frame_loop_reset();
    set_pad_thresholds(PAD_STICK_DEAD_ZONE, PAD_BUTTON_THRESHOLD);
    for (uint32_t k = 0; k < PAD_RECORD_COUNT; ++k) std::memset(&pad_record_ref(k), 0, sizeof(PadRecord));
    for (uint32_t p = 0; p < 4; ++p) pad_device_table(p) = 0;
    reset_vibration_ports();
    memory_unit_type() = InputDeviceType{};
  }
  void TearDown() override {
    replay_reset();
    pending_routines_reset();
    GuestTest::TearDown();
  }
  // One frame of record k with the given raw bytes (sticks default to the centre).
  void frame(uint32_t k, uint32_t now, std::vector<std::pair<uint32_t, uint8_t>> bytes) {
    PadRecord& r = pad_record_ref(k);
    r.prev_raw = r.raw;
    std::memset(r.raw.b, 0, 24);
    std::memset(r.raw.b, PAD_CENTRE, 4);
    for (auto [i, v] : bytes) r.raw.b[i] = v;
    update_pad_record(k, now);
  }
};

TEST_F(Pads, TheFirstUpdateReportsNoEdgeEvenWithButtonsHeld) {
  frame(0, 100, {{PAD_A, 200}, {PAD_LEFT_X, 255}});
  const PadRecord& r = pad_record_ref(0);
  EXPECT_EQ(r.pressed[PAD_A], 0u);
  EXPECT_EQ(r.pressed[PAD_LEFT_X], 0u);
  EXPECT_FLOAT_EQ(r.value[PAD_A], 200.0f * BUTTON_SCALE);
  EXPECT_FLOAT_EQ(r.value[PAD_LEFT_X], 127.0f * AXIS_SCALE);
}

TEST_F(Pads, ByteDeadZonesAndButtonThreshold) {
  struct Case {
    uint32_t channel;
    uint8_t byte, stored;
    bool press;
  };
  // The first button channel (the d-pad's up) has no stick dead zone around 128.
  const Case cases[] = {
      {PAD_LEFT_X, 99, 128, false},  {PAD_LEFT_X, 157, 128, false},    {PAD_LEFT_X, 98, 98, true},
      {PAD_RIGHT_Y, 158, 158, true}, {PAD_LEFT_TRIGGER, 14, 0, false}, {PAD_LEFT_TRIGGER, 15, 15, true},
      {PAD_A, 30, 30, true},         {PAD_DPAD_UP, 140, 140, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channel << " " << int(c.byte));
    fresh();
    frame(1, 0, {});
    frame(1, 33, {{c.channel, c.byte}});
    const PadRecord& r = pad_record_ref(1);
    EXPECT_EQ(r.raw.b[c.channel], c.stored);
    EXPECT_EQ(r.pressed[c.channel], c.press ? 1u : 0u);
    if (!c.press && c.channel >= PAD_AXIS_CHANNELS) {
      EXPECT_EQ(r.value[c.channel], 0.0f);
    }
  }
}

TEST_F(Pads, EdgeTableOverFrames) {
  // A press, a hold, a release, a press 100 ms after the first (double), another 300 ms after the
  // first (plain, new time), one exactly the 250 ms window after that (plain, new time), and one
  // 249 ms after that (double). Columns: pressed, released, double, press time.
  struct Row {
    uint32_t now;
    uint8_t a;
    uint32_t pressed, released, dbl, time;
  };
  const Row rows[] = {
      {0, 0, 0, 0, 0, 0},         {1000, 255, 1, 0, 0, 1000}, {1033, 255, 0, 0, 0, 1000}, {1066, 0, 0, 1, 0, 1000},
      {1100, 255, 1, 0, 1, 1000}, {1133, 0, 0, 1, 0, 1000},   {1300, 255, 1, 0, 0, 1300}, {1333, 255, 0, 0, 0, 1300},
      {1366, 0, 0, 1, 0, 1300},   {1550, 255, 1, 0, 0, 1550}, {1583, 0, 0, 1, 0, 1550},   {1799, 255, 1, 0, 1, 1550},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.now);
    frame(2, row.now, {{PAD_A, row.a}});
    const PadRecord& r = pad_record_ref(2);
    EXPECT_EQ(r.pressed[PAD_A], row.pressed);
    EXPECT_EQ(r.released[PAD_A], row.released);
    EXPECT_EQ(r.double_pressed[PAD_A], row.dbl);
    EXPECT_EQ(r.press_time_ms[PAD_A], row.time);
  }
}

TEST_F(Pads, StickClickChangesItsValueButNeverReportsEdges) {
  frame(0, 0, {});
  EXPECT_FLOAT_EQ(pad_record_ref(0).value[PAD_LEFT_CLICK], -1.0f);
  frame(0, 33, {{PAD_LEFT_CLICK, 255}});
  EXPECT_FLOAT_EQ(pad_record_ref(0).value[PAD_LEFT_CLICK], 127.0f * AXIS_SCALE);
  EXPECT_EQ(pad_record_ref(0).pressed[PAD_LEFT_CLICK], 0u);
  frame(0, 66, {});
  EXPECT_EQ(pad_record_ref(0).released[PAD_LEFT_CLICK], 0u);
  EXPECT_EQ(any_pad_input(1), 0u);
}

TEST_F(Pads, ClearEdgesAndAnyInput) {
  for (uint32_t k = 0; k < PAD_RECORD_COUNT; ++k) frame(k, 0, {});
  frame(5, 33, {{PAD_START, 255}});
  frame(1, 33, {{PAD_B, 255}, {PAD_DPAD_UP, 255}});
  EXPECT_EQ(any_pad_input(0), 0u);  // B and the d-pad do not count in mode 0
  EXPECT_EQ(any_pad_input(1), 1u);  // B counts in mode 1, and takes the record's edges
  EXPECT_EQ(pad_record_ref(1).pressed[PAD_B], 0u);
  EXPECT_EQ(pad_record_ref(1).pressed[PAD_DPAD_UP], 0u);
  EXPECT_EQ(pad_record_ref(1).released[PAD_B], 0u);
  frame(3, 66, {{PAD_DPAD_LEFT, 255}});
  EXPECT_EQ(any_pad_input(1), 0u);  // the d-pad alone
  frame(0, 99, {{PAD_A, 255}});
  clear_pad_edges(-1);
  EXPECT_EQ(pad_record_ref(0).pressed[PAD_A], 0u);
  EXPECT_EQ(pad_record_ref(3).pressed[PAD_DPAD_LEFT], 0u);
  EXPECT_EQ(pad_record_ref(5).pressed[PAD_START], 1u);  // records 4..7 keep theirs
  EXPECT_FLOAT_EQ(pad_record_ref(0).value[PAD_A], 1.0f);
}

// Mode 0 takes a press of A or START on any of the four ports (and that port's edges); a press of
// another button on one port leaves a confirm on a later port to be found.
TEST_F(Pads, AConfirmIsAOrStartOnAnyOfTheFourPorts) {
  struct Case {
    uint32_t port, button, confirm;
  };
  const Case cases[] = {{0, PAD_A, 1}, {2, PAD_START, 1}, {3, PAD_A, 1}, {1, PAD_X, 0}, {3, PAD_BACK, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " button " << c.button);
    for (uint32_t k = 0; k < PAD_RECORD_COUNT; ++k) frame(k, 0, {});
    frame(c.port, 33, {{c.button, 255}});
    EXPECT_EQ(any_pad_input(0), c.confirm);
    EXPECT_EQ(pad_record_ref(c.port).pressed[c.button], c.confirm ? 0u : 1u) << "only a confirm takes the edges";
  }
  for (uint32_t k = 0; k < PAD_RECORD_COUNT; ++k) frame(k, 0, {});
  frame(0, 33, {{PAD_Y, 255}});
  frame(2, 33, {{PAD_START, 255}});
  EXPECT_EQ(any_pad_input(0), 1u);
  EXPECT_EQ(pad_record_ref(2).pressed[PAD_START], 0u);
  EXPECT_EQ(pad_record_ref(0).pressed[PAD_Y], 1u);
}

// The edge blocks cleared for each argument: one record, or records 0..3 for a negative one, and
// none past the eight; values and releases stay.
TEST_F(Pads, ClearEdgesTakesTheNamedRecordOrTheFourPorts) {
  const struct {
    int32_t k;
    std::vector<uint32_t> cleared;
  } cases[] = {{-1, {0, 1, 2, 3}}, {-7, {0, 1, 2, 3}}, {0, {0}}, {3, {3}}, {4, {4}}, {7, {7}}, {8, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    for (uint32_t r = 0; r < PAD_RECORD_COUNT; ++r) {
      PadRecord& rec = pad_record_ref(r);
      rec.pressed[PAD_A] = rec.pressed[PAD_BACK] = 1;
      rec.double_pressed[PAD_Y] = 1;
      rec.released[PAD_X] = 1;
    }
    clear_pad_edges(c.k);
    for (uint32_t r = 0; r < PAD_RECORD_COUNT; ++r) {
      SCOPED_TRACE(testing::Message() << "record " << r);
      const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), r) != c.cleared.end();
      const PadRecord& rec = pad_record_ref(r);
      EXPECT_EQ(rec.pressed[PAD_A], cleared ? 0u : 1u);
      EXPECT_EQ(rec.pressed[PAD_BACK], cleared ? 0u : 1u);
      EXPECT_EQ(rec.double_pressed[PAD_Y], cleared ? 0u : 1u);
      EXPECT_EQ(rec.released[PAD_X], 1u);
    }
  }
}

// Resetting a record clears every value, edge and press time and leaves both raw states with the
// sticks centred and the buttons up; a record number past the table resets nothing.
TEST_F(Pads, ResettingARecordCentresItsSticksAndClearsTheRest) {
  for (uint32_t r = 0; r < PAD_RECORD_COUNT; ++r) std::memset(&pad_record_ref(r), 0xA5, sizeof(PadRecord));
  // The words where a ninth record would lie are not the table's.
  uint8_t* past = reinterpret_cast<uint8_t*>(&pad_record_ref(PAD_RECORD_COUNT));
  const std::vector<uint8_t> saved(past, past + sizeof(PadRecord));
  std::memset(past, 0x3C, sizeof(PadRecord));
  reset_pad_record(2);
  reset_pad_record(PAD_RECORD_COUNT);
  const std::vector<uint8_t> after(past, past + sizeof(PadRecord));
  std::memcpy(past, saved.data(), saved.size());
  EXPECT_EQ(after, std::vector<uint8_t>(sizeof(PadRecord), 0x3C));
  for (uint32_t r = 0; r < PAD_RECORD_COUNT; ++r) {
    SCOPED_TRACE(r);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&pad_record_ref(r));
    for (uint32_t i = 0; i < sizeof(PadRecord); ++i) {
      const bool raw = i >= offsetof(PadRecord, prev_raw);
      const uint32_t in_raw =
          raw ? (i - static_cast<uint32_t>(offsetof(PadRecord, prev_raw))) % sizeof(RawPadState) : 0;
      const uint8_t want = r != 2 ? 0xA5 : raw && in_raw < 4 ? PAD_CENTRE : 0;
      ASSERT_EQ(bytes[i], want) << "byte " << i;
    }
  }
}

TEST_F(Pads, StickRangeFilterWidensItsDeadZoneUntilTheFullRange) {
  const uint32_t state = crt_calloc(1, sizeof(GamepadInputState));
  auto filter = [&](int16_t x, int16_t y) {
    GamepadInputState& s = guest_ref<GamepadInputState>(state);
    s.left_x = x;
    s.left_y = y;
    stick_range_filter(0, state);
    return std::pair<int16_t, int16_t>(guest_ref<GamepadInputState>(state).left_x,
                                       guest_ref<GamepadInputState>(state).left_y);
  };
  pad_layer_state().stick_range[0] = StickRange{0, 0, 32767, -32768, 32767, -32768, 0, 32767, -32768, 32767, -32768};
  EXPECT_EQ(filter(9999, 0).first, 0);
  EXPECT_EQ(filter(10000, 0).first, 10000);
  EXPECT_EQ(filter(-10000, 0).first, -10000);
  filter(-32768, 0);
  filter(32767, 0);
  EXPECT_EQ(filter(9999, 0).first, 0);  // X full, Y not: still the wide zone on both axes
  filter(0, 32767);
  EXPECT_EQ(filter(9999, -32768).first, 0);  // the frame that completes the range still uses it
  EXPECT_EQ(filter(9999, 0).first, 9999);
  EXPECT_EQ(filter(0, 4095).second, 0);
  EXPECT_EQ(filter(0, 4096).second, 4096);
  crt_free(state);
}

TEST_F(Pads, RawInputTestCountsInsertionsOnceAndIgnoresSticksAndDpad) {
  RawPadState raw{};
  std::memset(raw.b, PAD_CENTRE, 4);
  raw.b[PAD_DPAD_UP] = 255;
  const uint32_t g = crt_calloc(1, sizeof raw);
  guest_write(g, raw);
  EXPECT_EQ(raw_pad_has_input(g), 0u);
  insert_memory_unit();
  EXPECT_EQ(raw_pad_has_input(g), 1u);
  EXPECT_EQ(raw_pad_has_input(g), 0u);  // the report was consumed
  // A pad inserted this frame counts as input while the frame lasts.
  pad_layer_state().pad_inserted_this_frame = 1;
  EXPECT_EQ(raw_pad_has_input(g), 1u);
  EXPECT_EQ(raw_pad_has_input(g), 1u);
  pad_layer_state().pad_inserted_this_frame = 0;
  EXPECT_EQ(raw_pad_has_input(g), 0u);
  guest_write<uint8_t>(g + PAD_BACK, 255);
  EXPECT_EQ(raw_pad_has_input(g), 1u);
  crt_free(g);
}

// Each raw byte alone: the buttons, the stick clicks and the two triggers (bytes 4, 5, 10, 12 and
// 14-21) count as input; the sticks, the d-pad and the spare bytes 11 and 13 do not.
TEST_F(Pads, RawInputCountsEachButtonByteAndNoOther) {
  const std::vector<uint32_t> counted = {4, 5, 10, 12, 14, 15, 16, 17, 18, 19, 20, 21};
  const uint32_t g = crt_calloc(1, sizeof(RawPadState));
  for (uint32_t b = 0; b < PAD_CHANNELS; ++b) {
    std::memset(g2h(g), 0, sizeof(RawPadState));
    guest_write<uint8_t>(g + b, 1);
    const bool want = std::find(counted.begin(), counted.end(), b) != counted.end();
    EXPECT_EQ(raw_pad_has_input(g), want ? 1u : 0u) << "byte " << b;
  }
  crt_free(g);
}

// ---------------------------------------------------------------- the frame service with a replay

// The replay file is served from a stream window in guest memory: the whole file in the window,
// so no file call is made.
// The pads' refresh gives a port without a gamepad no handle, whatever its table slot held, and
// touches nothing past the four ports (the word after the table, the double-press window).
TEST_F(Pads, ARefreshLeavesEveryPortWithoutAGamepadEmpty) {
  for (uint32_t p = 0; p < 4; ++p) pad_device_table(p) = 0x4000u + p;
  const uint32_t after = guest_read<uint32_t>(PAD_DEVICE_TABLE_ADDR + 4 * PAD_PORTS);
  guest_write<uint32_t>(PAD_DEVICE_TABLE_ADDR + 4 * PAD_PORTS, 0x4444u);
  pad_layer_state().double_press_window_ms = 275;
  refresh_pad_devices();
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(pad_device_table(p), 0u) << p;
  EXPECT_EQ(guest_read<uint32_t>(PAD_DEVICE_TABLE_ADDR + 4 * PAD_PORTS), 0x4444u);
  EXPECT_EQ(pad_layer_state().double_press_window_ms, 275u);
  guest_write<uint32_t>(PAD_DEVICE_TABLE_ADDR + 4 * PAD_PORTS, after);
  pad_layer_state().double_press_window_ms = DOUBLE_PRESS_WINDOW_MS;
}

// A port's device queries read its slot of the four-slot table; a port past the four has no
// device, whatever the word after the table holds.
TEST_F(Pads, TheDeviceQueriesAnswerOnlyForTheFourPorts) {
  const uint32_t after = guest_read<uint32_t>(PAD_DEVICE_TABLE_ADDR + 4 * PAD_PORTS);
  for (uint32_t p = 0; p < PAD_PORTS; ++p) pad_device_table(p) = p == 2 ? 0 : 0x4000u + p;
  guest_write<uint32_t>(PAD_DEVICE_TABLE_ADDR + 4 * PAD_PORTS, 0x4444u);
  const struct {
    uint32_t port, handle, connected;
  } cases[] = {{0, 0x4000, 1}, {1, 0x4001, 1}, {2, 0, 0}, {3, 0x4003, 1}, {PAD_PORTS, 0, 0}, {0xFFFFFFFFu, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(pad_device_handle(c.port), c.handle) << c.port;
    EXPECT_EQ(pad_device_connected(c.port), c.connected) << c.port;
  }
  for (uint32_t p = 0; p < PAD_PORTS; ++p) pad_device_table(p) = 0;
  guest_write<uint32_t>(PAD_DEVICE_TABLE_ADDR + 4 * PAD_PORTS, after);
}

class PadsReplay : public Pads {
 protected:
  uint32_t stream_ = 0;
  void TearDown() override {
    if (stream_) guest_ref<ByteStream>(stream_).handle = 0;
    replay_state().replay_stream = 0;
    Pads::TearDown();
  }
  void open_window(const std::vector<uint8_t>& file) {
    stream_ = crt_calloc(1, sizeof(ByteStream));
    const uint32_t window = crt_calloc(1, STREAM_WINDOW_BYTES);
    std::memcpy(g2h(window), file.data(), file.size());
    ByteStream s{};
    s.handle = 0x1234;  // marks the stream open; never handed to a file call here
    s.buffer = window;
    s.size = static_cast<uint32_t>(file.size());
    guest_write(stream_, s);
    replay_state().replay_stream = stream_;
  }
  // A one-port replay of `frames` frames (and a short tail when asked) open in the window past
  // its header, its playback open and watching live input but not yet active.
  ReplayState& open_one_port_playback(int frames, bool short_tail) {
    open_window(replay_file(1, 8, frames, short_tail));
    stream_skip(stream_, 16);
    ReplayState& rs = replay_state();
    rs.playback_open = 1;
    rs.replay_port_count = 1;
    rs.watch_live_input = 1;
    return rs;
  }
  // Runs the frame service once for each of `frames` frames of a one-port playback, 33 ms apart
  // from 1000 ms: each call plays its frame into record 4 and leaves record 5 empty, the playback
  // open and no live input seen.
  void play_frames(const ReplayState& rs, int frames) {
    for (int call = 0; call < frames; ++call) {
      SCOPED_TRACE(call);
      game_clock_ms() = 1000 + 33 * call;
      frame_service();
      EXPECT_EQ(rs.playback_open, 1u);
      EXPECT_EQ(pad_record_ref(4).raw.b[PAD_A], 10 * (call + 1) + 20);
      EXPECT_EQ(pad_record_ref(4).raw.b[PAD_LEFT_X], 200 - call);
      EXPECT_EQ(pad_record_ref(5).raw.b[PAD_A], 0);  // one port: record 5 stays empty
      EXPECT_EQ(pad_record_ref(5).raw.b[PAD_LEFT_X], PAD_CENTRE);
      EXPECT_EQ(rs.last_live_input_ms, 0);
    }
  }
  // A one-frame replay open in the window, its playback words all set (open, active, watching
  // live input, three ports, the last live input at 77 ms).
  ReplayState& playback_with_every_word_set() {
    open_window(replay_file(1, 0, 1, false));
    ReplayState& rs = replay_state();
    rs.playback_open = rs.playback_active = rs.watch_live_input = 1;
    rs.replay_port_count = 3;
    rs.last_live_input_ms = 77;
    return rs;
  }
  static void put32(std::vector<uint8_t>& f, uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // Version, a header of `header` bytes, then `frames` frame records for one port: frame i holds
  // A at 10 * (i + 1) and left X at 200 - i.
  static std::vector<uint8_t> replay_file(uint32_t version, uint32_t header, int frames, bool short_tail) {
    std::vector<uint8_t> f;
    put32(f, version);
    put32(f, header);
    for (uint32_t i = 0; i < header; ++i) f.push_back(static_cast<uint8_t>('a' + i % 26));
    for (int i = 0; i < frames; ++i) {
      put32(f, 0xDEAD0000u + i);
      put32(f, 0xBEEF0000u + i);
      uint8_t raw[24] = {};
      std::memset(raw, PAD_CENTRE, 4);
      raw[PAD_A] = static_cast<uint8_t>(10 * (i + 1) + 20);
      raw[PAD_LEFT_X] = static_cast<uint8_t>(200 - i);
      f.insert(f.end(), raw, raw + 24);
    }
    if (short_tail) f.insert(f.end(), 20, 0x77);
    return f;
  }
};

TEST_F(PadsReplay, HeaderChecks) {
  struct Case {
    uint32_t version, header, capacity, result;
    size_t kept;  // the file's bytes kept (0: all of them)
  };
  const Case cases[] = {
      {1, 16, 16, 1, 0},   // exactly the caller's capacity
      {2, 16, 16, 0, 0},   // another version
      {1, 17, 16, 0, 0},   // longer than the capacity
      {1, 40, 64, 0, 28},  // a header that runs past the end of the file
      {1, 12, 64, 0, 6},   // a file that ends inside the header's length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    std::vector<uint8_t> f = replay_file(c.version, c.header, 0, false);
    if (c.kept) f.resize(c.kept);
    open_window(f);
    const uint32_t buffer = crt_calloc(1, 64), capacity = crt_calloc(1, 4);
    guest_write<uint32_t>(capacity, c.capacity);
    EXPECT_EQ(replay_read_header(stream_, buffer, capacity), c.result);
    // The capacity word becomes the header's length only for a header that was read.
    EXPECT_EQ(guest_read<uint32_t>(capacity), c.result ? c.header : c.capacity);
    if (c.result) {
      EXPECT_EQ(guest_read<uint8_t>(buffer + 15), 'a' + 15);
    }
  }
}

// A header longer than the stream's window whose read past the window fails (the file reads no
// further) is refused, and the capacity word stays as the caller gave it.
TEST_F(PadsReplay, AHeaderWhoseReadFailsPastTheWindowIsRefused) {
  constexpr uint32_t HEADER = STREAM_WINDOW_BYTES + 4000;
  std::vector<uint8_t> f = replay_file(1, 0, 0, false);
  f[4] = HEADER & 0xFF;
  f[5] = (HEADER >> 8) & 0xFF;
  f[6] = (HEADER >> 16) & 0xFF;
  open_window(f);
  guest_ref<ByteStream>(stream_).size = 8 + HEADER;  // the file holds the whole header
  const uint32_t buffer = crt_calloc(1, HEADER), capacity = crt_calloc(1, 4);
  guest_write<uint32_t>(capacity, HEADER);
  EXPECT_EQ(replay_read_header(stream_, buffer, capacity), 0u);
  EXPECT_EQ(guest_read<uint32_t>(capacity), HEADER);
}

// A playback file that cannot be opened is no replay: nothing is read.
TEST_F(PadsReplay, APlaybackFileThatDoesNotOpenIsRefused) {
  open_window(replay_file(1, 16, 0, false));
  guest_ref<ByteStream>(stream_).handle = 0;  // the stream closed: the open below is a real one
  const char missing[] = "D:\\no_such_replay.rec";
  const uint32_t name = crt_calloc(1, sizeof missing), buffer = crt_calloc(1, 64), capacity = crt_calloc(1, 4);
  std::memcpy(g2h(name), missing, sizeof missing);
  guest_write<uint32_t>(capacity, 64);
  EXPECT_EQ(replay_open_playback_file(name, buffer, capacity), 0u);
  EXPECT_EQ(guest_read<uint32_t>(capacity), 64u);
  // Started through the playback start, it leaves the playback closed and inactive (whatever the
  // words held before) and takes the port count and the watch as given.
  ReplayState& rs = replay_state();
  rs.playback_open = rs.playback_active = 1;
  rs.last_live_input_ms = 77;
  replay_start_playback(1, name, buffer, capacity, 2, 1);
  EXPECT_EQ(rs.playback_open, 0u);
  EXPECT_EQ(rs.playback_active, 0u);
  EXPECT_EQ(rs.last_live_input_ms, 0);
  EXPECT_EQ(rs.replay_port_count, 2u);
  EXPECT_EQ(rs.watch_live_input, 1u);
}

// Played only once active: the frame service before that reads nothing of it.
TEST_F(PadsReplay, AThreeFrameReplayFillsRecordFourAndEndsOnTheFourthCall) {
  ReplayState& rs = open_one_port_playback(3, true);
  const uint32_t stream1_before = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  // Open but not yet active (a level loaded, its gameplay not started): nothing is played.
  game_clock_ms() = 900;
  frame_service();
  EXPECT_EQ(pad_record_ref(4).raw.b[PAD_A], 0);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), stream1_before);
  EXPECT_EQ(rs.playback_open, 1u);
  EXPECT_EQ(replay_set_playback_active(1), 1u);  // open: the switch takes
  ASSERT_EQ(rs.playback_active, 1u);
  play_frames(rs, 3);
  EXPECT_EQ(pad_record_ref(4).pressed[PAD_A], 0u);  // first update, then held
  game_clock_ms() = 2000;
  frame_service();
  EXPECT_EQ(rs.playback_open, 0u);
  EXPECT_EQ(rs.playback_active, 0u);
  EXPECT_EQ(rs.last_live_input_ms, 2000);
  // One primary random number per played port per call: four calls, one port.
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR) - stream1_before, 4u);
  EXPECT_EQ(replay_set_playback_active(1), 0u);
}

// A file that ends with a whole record (no short tail) plays that last record too, and the
// call after it ends the playback.
TEST_F(PadsReplay, AFileEndingWithAWholeRecordPlaysItsLastRecord) {
  ReplayState& rs = open_one_port_playback(2, false);
  ASSERT_EQ(replay_set_playback_active(1), 1u);
  play_frames(rs, 2);
  game_clock_ms() = 1066;
  frame_service();
  EXPECT_EQ(rs.playback_open, 0u);
}

// A playback whose stream is not open ends at the frame service's first call, after drawing its
// port's random number as a played frame does; the record it would fill keeps the prepared state.
TEST_F(PadsReplay, APlaybackWithoutAnOpenStreamEndsAtTheFirstCall) {
  open_window(replay_file(1, 8, 3, true));
  guest_ref<ByteStream>(stream_).handle = 0;  // the stream closed
  ReplayState& rs = replay_state();
  rs.playback_open = rs.playback_active = 1;
  rs.replay_port_count = 1;
  const uint32_t stream1_before = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  game_clock_ms() = 1500;
  frame_service();
  EXPECT_EQ(rs.playback_open, 0u);
  EXPECT_EQ(rs.playback_active, 0u);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR) - stream1_before, 1u);
  EXPECT_EQ(pad_record_ref(4).raw.b[PAD_A], 0);
  EXPECT_EQ(pad_record_ref(4).raw.b[PAD_LEFT_X], PAD_CENTRE);
}

TEST_F(PadsReplay, WatchedPlaybackTakesAnInsertionAsLiveInputAndRecordingDrawsPerPort) {
  open_window(replay_file(1, 0, 5, false));
  stream_skip(stream_, 8);
  ReplayState& rs = replay_state();
  rs.playback_open = rs.playback_active = 1;
  rs.replay_port_count = 1;
  rs.watch_live_input = 0;
  insert_memory_unit();
  game_clock_ms() = 500;
  frame_service();
  EXPECT_EQ(rs.last_live_input_ms, 0);  // not watched
  rs.watch_live_input = 1;
  insert_memory_unit();
  game_clock_ms() = 533;
  frame_service();
  EXPECT_EQ(rs.last_live_input_ms, 533);
  EXPECT_EQ(rs.playback_open, 1u);

  // Recording (playback off): one draw for each of the two recorded ports per call.
  rs.playback_open = rs.playback_active = 0;
  rs.recording_open = rs.recording_active = 1;
  rs.replay_port_count = 2;
  const uint32_t before = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  frame_service();
  frame_service();
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR) - before, 4u);

  // Stopping the recording closes it (the window's stand-in handle is refused by the close, which
  // changes nothing here): the ports are no longer drawn for and it cannot be made
  // active again until a new one opens.
  replay_stop_recording();
  EXPECT_EQ(rs.recording_open, 0u);
  EXPECT_EQ(rs.replay_port_count, 0u);
  EXPECT_EQ(replay_set_recording_active(1), 0u);
  const uint32_t stopped = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  frame_service();
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), stopped);
}

// A recording starts inactive, whatever the word held: the game switches it on when gameplay
// starts, so the frames before that (the level's loading) record nothing.
TEST_F(PadsReplay, ARecordingStartsInactive) {
  ReplayState& rs = replay_state();
  rs.recording_active = 1;
  replay_start_recording(0, 0, 0, 3);
  EXPECT_EQ(rs.recording_active, 0u);
  EXPECT_EQ(rs.replay_port_count, 3u);
  const uint32_t before = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  frame_service();
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), before);
  replay_stop_recording();
}

TEST_F(PadsReplay, StartPlaybackWithEnableZeroClearsTheWordsButLeavesTheStreamOpen) {
  ReplayState& rs = playback_with_every_word_set();
  replay_start_playback(0, 0, 0, 0, 2, 1);
  EXPECT_EQ(rs.playback_open | rs.playback_active | rs.watch_live_input | rs.replay_port_count, 0u);
  EXPECT_EQ(rs.last_live_input_ms, 0);
  EXPECT_NE(guest_ref<ByteStream>(stream_).handle, 0u);
}

// Stopping the playback clears every word of it, the time of the last live input among them (a
// word left non-zero would end the level at the next gameplay frame).
TEST_F(PadsReplay, StopPlaybackClearsEveryWordOfIt) {
  ReplayState& rs = playback_with_every_word_set();
  replay_stop_playback();
  EXPECT_EQ(rs.playback_open | rs.playback_active | rs.watch_live_input | rs.replay_port_count, 0u);
  EXPECT_EQ(replay_last_live_input(), 0);
}

// Opening for recording or playback without a name fails and leaves an open stream as it is.
TEST_F(PadsReplay, OpeningWithoutANameFailsAndLeavesTheOpenStream) {
  open_window(replay_file(1, 0, 1, false));
  const uint32_t buffer = crt_calloc(1, 64), capacity = crt_calloc(1, 4);
  guest_write<uint32_t>(capacity, 64);
  EXPECT_EQ(replay_open_record_file(0, 0, 0), 0u);
  EXPECT_EQ(guest_ref<ByteStream>(stream_).handle, 0x1234u);
  EXPECT_EQ(replay_open_playback_file(0, buffer, capacity), 0u);
  EXPECT_EQ(guest_ref<ByteStream>(stream_).handle, 0x1234u);
}

// Without a name, playback (as recording) opens the default file name, its guest copy made again
// after a reset has dropped the old one.
TEST_F(PadsReplay, WithoutANameTheDefaultNameIsUsedAgainAfterAReset) {
  const uint32_t buffer = crt_calloc(1, 64), capacity = crt_calloc(1, 4);
  guest_write<uint32_t>(capacity, 64);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    replay_reset();
    replay_start_playback(1, 0, buffer, capacity, 1, 0);
    const uint32_t name = game_shell_state().replay_default_name;
    ASSERT_NE(name, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(g2h(name)), DEFAULT_REPLAY_NAME);
  }
}

// A given name is the file opened (the default name is not made for it); an empty name, like
// none, opens the default file.
TEST_F(PadsReplay, AGivenNameIsOpenedAndAnEmptyOneGivesTheDefaultName) {
  const uint32_t buffer = crt_calloc(1, 64), capacity = crt_calloc(1, 4);
  guest_write<uint32_t>(capacity, 64);
  const char missing[] = "D:\\no_such_replay.rec";
  const uint32_t name = crt_calloc(1, sizeof missing), empty = crt_calloc(1, 4);
  std::memcpy(g2h(name), missing, sizeof missing);
  replay_reset();
  replay_start_playback(1, name, buffer, capacity, 1, 0);
  EXPECT_EQ(replay_state().playback_open, 0u);
  EXPECT_EQ(game_shell_state().replay_default_name, 0u);
  replay_start_playback(1, empty, buffer, capacity, 1, 0);
  const uint32_t made = game_shell_state().replay_default_name;
  ASSERT_NE(made, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(made)), DEFAULT_REPLAY_NAME);
}

// The pads' device type words as the USB stack keeps them.
struct PadDeviceType {
  uint32_t connected, changed, last_reported;
};

TEST_F(Pads, OneHotPlugReportPerPoll) {
  // Port 1 inserted (its open fails: no pad class in this window), port 3 removed: one report,
  // and the next poll sees no change.
  plant(GAMEPAD_DEVICE_TYPE_ADDR, PadDeviceType{0x2, 0xA, 0x8});
  pad_device_table(3) = 0;
  vibration_port(1).rumble_supported = 1;
  poll_pad_devices();
  EXPECT_EQ(pad_device_table(1), 0u);
  EXPECT_EQ(pad_layer_state().pad_inserted_this_frame, 0u);
  EXPECT_EQ(guest_read<uint32_t>(GAMEPAD_DEVICE_TYPE_ADDR + 4), 0u);  // the report was taken
  EXPECT_EQ(guest_read<uint32_t>(GAMEPAD_DEVICE_TYPE_ADDR + 8), 0x2u);
  // The stick range of the inserted port was initialised.
  EXPECT_EQ(pad_layer_state().stick_range[1].left_x_min, 32767);
  EXPECT_EQ(pad_layer_state().stick_range[0].left_x_min, 0);
  pad_layer_state().stick_range[1].left_x_min = 5;
  poll_pad_devices();
  EXPECT_EQ(pad_layer_state().stick_range[1].left_x_min, 5);
}

// Arrivals at bits of no port (past the four) open nothing: the word after the four ports' device
// table keeps what it held, and no pad is said inserted.
TEST_F(Pads, ArrivalsAtBitsOfNoPortOpenNothing) {
  const uint32_t after_table = PAD_DEVICE_TABLE_ADDR + 4 * PAD_PORTS;
  const uint32_t kept = guest_read<uint32_t>(after_table);
  guest_write<uint32_t>(after_table, 0x5EB7A11Eu);
  plant(GAMEPAD_DEVICE_TYPE_ADDR, PadDeviceType{0x30, 0x30, 0});
  poll_pad_devices();
  EXPECT_EQ(guest_read<uint32_t>(after_table), 0x5EB7A11Eu);
  EXPECT_EQ(pad_layer_state().pad_inserted_this_frame, 0u);
  guest_write<uint32_t>(after_table, kept);
}

// A pad on port 2 as the USB stack holds it: an open handle whose report the frame service reads
// into record 2. Each case's buttons, face analogs and sticks must land on their own channels,
// with face values under the dead zone dropped and the other records left at rest.
TEST_F(Pads, TheFrameServiceMapsAPadsReportOntoItsChannels) {
  const uint32_t handle = scripted_pad::make_handle();
  ASSERT_NE(handle, 0u);
  pad_device_table(2) = handle;

  struct Case {
    uint16_t buttons;
    uint8_t analog[8];  // A, B, X, Y, Black, White, left trigger, right trigger
    int16_t lx, ly, rx, ry;
    std::vector<uint32_t> held;  // the button channels at 255
  };
  const Case cases[] = {
      {0x0041, {200, 29, 30, 90, 120, 150, 170, 250}, 20000, -30000, -25000, 31000, {PAD_LEFT_CLICK, PAD_DPAD_UP}},
      {0x0092,
       {0, 31, 250, 29, 60, 70, 12, 45},
       -20000,
       25000,
       30000,
       -31000,
       {PAD_RIGHT_CLICK, PAD_DPAD_DOWN, PAD_START}},
      {0x002C, {55, 66, 77, 88, 99, 111, 222, 33}, 0, 0, 0, 0, {PAD_DPAD_LEFT, PAD_DPAD_RIGHT, PAD_BACK}},
  };
  // Every stick value is outside the dead zone or 0, which is the centre byte.
  auto stick = [](int16_t v) { return static_cast<uint8_t>((static_cast<int32_t>(v) + 32768) >> 8); };
  auto face = [](uint8_t v) { return static_cast<uint8_t>(v < 30 ? 0 : v); };
  for (const Case& c : cases) {
    scripted_pad::PadReport report;
    report.buttons = c.buttons;
    std::memcpy(report.analog, c.analog, 8);
    report.left_x = c.lx, report.left_y = c.ly, report.right_x = c.rx, report.right_y = c.ry;
    scripted_pad::write_report(handle, report);
    frame_service();
    uint8_t want[24] = {};
    want[PAD_LEFT_X] = stick(c.lx);
    want[PAD_LEFT_Y] = stick(c.ly);
    want[PAD_RIGHT_X] = stick(c.rx);
    want[PAD_RIGHT_Y] = stick(c.ry);
    for (uint32_t ch : c.held) want[ch] = 255;
    const uint32_t face_channel[8] = {
        PAD_A, PAD_B, PAD_X, PAD_Y, PAD_BLACK, PAD_WHITE, PAD_LEFT_TRIGGER, PAD_RIGHT_TRIGGER};
    for (uint32_t i = 0; i < 8; ++i) want[face_channel[i]] = face(c.analog[i]);
    const RawPadState& got = pad_record_ref(2).raw;
    for (uint32_t ch = 0; ch < 24; ++ch) EXPECT_EQ(got.b[ch], want[ch]) << "buttons " << c.buttons << " channel " << ch;
    for (uint32_t k : {0u, 1u, 3u}) {
      EXPECT_EQ(pad_record_ref(k).raw.b[PAD_LEFT_X], PAD_CENTRE);
      EXPECT_EQ(pad_record_ref(k).raw.b[PAD_A], 0u);
    }
  }
  pad_device_table(2) = 0;
}

// With the pad log on, a press and a release of a button are one line each, a held button none;
// a stick click, which makes no edge, logs its byte rising from 0 and falling back to 0.
TEST_F(Pads, ThePadLogNamesEachPressAndRelease) {
  ScopedEnv log_on("VEXLIN_PAD_LOG", "1");
  const uint32_t handle = scripted_pad::make_handle();
  ASSERT_NE(handle, 0u);
  pad_device_table(2) = handle;
  auto report = [&](uint16_t buttons, uint8_t a) {
    scripted_pad::PadReport r;
    r.buttons = buttons;
    r.analog[0] = a;
    scripted_pad::write_report(handle, r);
    frame_service();
  };
  report(0, 0);
  LogCapture log;
  report(0x0040, 200);  // the left click and A
  EXPECT_EQ(log.count("[PAD] pad record 2: channel 15 pressed (raw 200)"), 1u);
  EXPECT_EQ(log.count("[PAD] pad record 2: channel 4 pressed (raw 255)"), 1u);
  report(0x0040, 210);
  EXPECT_EQ(log.count("pad record 2: channel"), 2u) << "a held button logs nothing";
  report(0, 0);
  EXPECT_EQ(log.count("[PAD] pad record 2: channel 15 released"), 1u);
  EXPECT_EQ(log.count("[PAD] pad record 2: channel 4 released"), 1u);
  EXPECT_EQ(log.count("[PAD]"), 4u);
  pad_device_table(2) = 0;
}

}  // namespace
