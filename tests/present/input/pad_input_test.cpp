// The emulated gamepad's control requests and report, the host pad merge, and the grammars of
// the frame-numbered press list and the timed pad script.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "present/input/host_pad.h"
#include "present/input_subsystem.h"
#include "present/input/pad_synthesis.h"
#include "present/usb/xid_gamepad.h"
#include "runtime/env_switches.h"
#include "tests/support/guest_fixture.h"

namespace {

using PadInputTest = SubsystemsTest<&input_subsystem>;

struct RequestCase {
  const char* what;
  UsbSetup setup;
  int buffer;
  int result;
  std::vector<uint8_t> head;  // the first response bytes
};

TEST_F(PadInputTest, ControlRequestsAnswerOrStall) {
  const RequestCase cases[] = {
      {"device descriptor", {0x80, 6, 0x0100, 0, 64}, 64, 18, {0x12, 0x01, 0x10, 0x01}},
      {"configuration, first 9 bytes", {0x80, 6, 0x0200, 0, 9}, 64, 9, {0x09, 0x02, 0x20, 0x00}},
      {"configuration, whole set", {0x80, 6, 0x0200, 0, 255}, 64, 32, {0x09, 0x02}},
      {"short buffer shortens the copy", {0x80, 6, 0x0100, 0, 64}, 4, 4, {0x12, 0x01, 0x10, 0x01}},
      {"string descriptor stalls", {0x80, 6, 0x0300, 0, 64}, 64, -1, {}},
      {"XID descriptor", {0xC1, 6, 0x4200, 0, 64}, 64, 16, {0x10, 0x42, 0x00, 0x01}},
      {"vendor value 0x4100 stalls", {0xC1, 6, 0x4100, 0, 64}, 64, -1, {}},
      {"input capabilities", {0xC1, 1, 0x0100, 0, 64}, 64, 20, {0x00, 0x14, 0xFF, 0x00}},
      {"output capabilities", {0xC1, 1, 0x0200, 0, 64}, 64, 6, {0x00, 0x06, 0xFF, 0xFF}},
      {"host-to-device vendor request", {0x41, 0x77, 0, 0, 0}, 64, 0, {}},
      {"GET_STATUS", {0x80, 0, 0, 0, 2}, 64, 2, {0, 0}},
      {"GET_REPORT", {0xA1, 1, 0x0100, 0, 20}, 64, 20, {0x00, 0x14}},
      {"SET_REPORT is never performed here", {0x21, 9, 0x0200, 0, 6}, 64, -1, {}},
      {"type 3 stalls", {0xE0, 1, 0, 0, 8}, 64, -1, {}},
      {"SYNCH_FRAME stalls", {0x82, 12, 0, 0, 2}, 64, -1, {}},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t buf[64];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(pad_control_request(0, c.setup, buf, c.buffer), c.result);
    if (!c.head.empty()) {
      EXPECT_EQ(std::memcmp(buf, c.head.data(), c.head.size()), 0);
    }
    if (c.result >= 0 && c.result < 64) {
      EXPECT_EQ(buf[c.result], 0xEE);  // nothing past the answer
    }
  }
  // SET_ADDRESS keeps 7 bits; SET_CONFIGURATION configures; a device reset forgets both.
  uint8_t buf[8];
  EXPECT_EQ(pad_control_request(1, {0x00, 5, 0x85, 0, 0}, buf, 8), 0);
  EXPECT_EQ(pad_address(1), 5);
  EXPECT_FALSE(pad_configured(1));
  EXPECT_EQ(pad_control_request(1, {0x00, 9, 1, 0, 0}, buf, 8), 0);
  EXPECT_TRUE(pad_configured(1));
  EXPECT_EQ(pad_control_request(1, {0x80, 8, 0, 0, 1}, buf, 8), 1);
  EXPECT_EQ(buf[0], 1);
  pad_device_reset(1);
  EXPECT_EQ(pad_address(1), 0);
  EXPECT_FALSE(pad_configured(1));
}

bool held_read(int port, HostPadState& out) {
  out = HostPadState{};
  out.buttons = port == 0 ? 0x30 : 0x30;  // START with BACK
  out.analog[2] = 200;
  out.lx = -5;
  out.ry = 32767;
  return port < 2;
}
bool held_connected(int port) { return port < 2; }
int held_rumble(int port, RumbleRequest) { return port < 2 ? 0 : -1; }
const HostPadSource kHeld{&held_read, &held_connected, &held_rumble};

TEST_F(PadInputTest, ReportCarriesTheMergedPadAndPortZeroDropsStartWithBack) {
  host_pad_set_source(&kHeld);
  uint8_t out[24];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(pad_input_report(0, out, 19), 0);
  EXPECT_EQ(out[0], 0xEE);  // a short buffer gets nothing
  ASSERT_EQ(pad_input_report(0, out, 24), 20);
  XidInputReport r;
  std::memcpy(&r, out, sizeof r);
  EXPECT_EQ(r.report_id, 0);
  EXPECT_EQ(r.length, 20);
  EXPECT_EQ(r.buttons, 0x20);  // START with BACK reaches the game as BACK
  EXPECT_EQ(r.analog[2], 200);
  EXPECT_EQ(r.lx, -5);
  EXPECT_EQ(r.ry, 32767);
  ASSERT_EQ(pad_input_report(1, out, 20), 20);
  std::memcpy(&r, out, sizeof r);
  EXPECT_EQ(r.buttons, 0x30);  // other ports pass it through

  // No source: ports 1..3 are not connected; the report is neutral.
  host_pad_set_source(nullptr);
  HostPadState s;
  EXPECT_EQ(read_merged_pad(1, &s), PAD_NOT_CONNECTED);
  EXPECT_EQ(read_merged_pad(0, &s), PAD_NOT_CONNECTED);
  EXPECT_EQ(read_merged_pad(4, &s), PAD_NOT_CONNECTED);
  ASSERT_EQ(pad_input_report(2, out, 20), 20);
  for (int i = 2; i < 20; ++i) EXPECT_EQ(out[i], 0) << i;
  const RumbleRequest rumble{100, 200};
  EXPECT_EQ(pad_set_rumble(0, &rumble), PAD_NOT_CONNECTED);
}

TEST_F(PadInputTest, GamepadMappingInvertsYAndScalesTriggers) {
  const int16_t axes[6] = {100, 32767, -200, -32768, 32767, 127};
  HostPadState s;
  pad_state_from_gamepad((1u << 0) | (1u << 6) | (1u << 11) | (1u << 10) | (1u << 5), axes, s);
  EXPECT_EQ(s.buttons, 0x11);  // up and START; the guide button is not read
  EXPECT_EQ(s.analog[0], 255);
  EXPECT_EQ(s.analog[5], 255);  // right shoulder is White
  EXPECT_EQ(s.analog[6], 255);
  EXPECT_EQ(s.analog[7], 0);
  EXPECT_EQ(s.lx, 100);
  EXPECT_EQ(s.ly, -32768);
  EXPECT_EQ(s.ry, 32767);
}

TEST_F(PadInputTest, FramePadScriptGrammar) {
  struct Case {
    const char* text;
    bool ok;
    size_t entries;
  };
  const Case cases[] = {
      {"f10:start,f20:a:2", true, 2}, {"f0:rt:1", true, 1},          {"f10:start,", false, 0},
      {"f10:Start", false, 0},        {"f10:start:0", false, 0},     {"f10:start x", false, 0},
      {"g10:start", false, 0},        {"f2147483647:a", false, 0},   {"f2147483640:a:7", true, 1},
      {"fx:a", false, 0},             {"f1:a:", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    std::vector<FramePadEntry> script;
    EXPECT_EQ(parse_frame_pad_script(c.text, script), c.ok);
    EXPECT_EQ(script.size(), c.entries);
    EXPECT_EQ(log.count("invalid VEXLIN_QVX_FRAME_PAD script"), c.ok ? 0u : 1u);
  }
  // START on frames 10..17, A on 20..21, through port 0's read.
  std::vector<FramePadEntry> script;
  ASSERT_TRUE(parse_frame_pad_script("f10:start,f20:a:2", script));
  host_pad_set_frame_script(script);
  const struct {
    uint32_t frame;
    uint16_t buttons;
    uint8_t a;
  } frames[] = {{9, 0, 0}, {10, 0x10, 0}, {17, 0x10, 0}, {18, 0, 0}, {20, 0, 255}, {21, 0, 255}, {22, 0, 0}};
  for (const auto& f : frames) {
    host_pad_set_frame(f.frame);
    HostPadState s;
    ASSERT_EQ(read_merged_pad(0, &s), 0u);
    EXPECT_EQ(s.buttons, f.buttons) << f.frame;
    EXPECT_EQ(s.analog[0], f.a) << f.frame;
    EXPECT_EQ(s.packet_number, f.frame);
  }
}

TEST_F(PadInputTest, PadScriptGrammar) {
  struct Case {
    const char* text;
    int steps;
    const char* log;  // a line the parse must print once (null: none expected)
  };
  const Case cases[] = {
      {"1000:P2-a+lup:500", 1, nullptr},
      {"0x10:start, 020:B+X # comment: 5:up\n 30:lt", 3, nullptr},
      {"100:a+bogus:50", 1, "unknown button \"bogus\""},
      {"100:a, oops:b, 200:b", 1, "script entry without <ms>: at \"oops:b, 200:b\""},
      {"100 a", 0, "script entry without <ms>"},
      {"100:lleft=25:300, 200:rup=40+a", 2, nullptr},
      {"100:lleft=0:300, 200:b", 2, "stick share \"0\" is not 1 to 100"},
      {"100:lleft=150, 200:b", 2, "stick share \"150\" is not 1 to 100"},
      {"100:lleft=x7+a:300, 200:b", 2, "stick share \"x7\" is not 1 to 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    std::vector<PadStep> steps;
    EXPECT_EQ(parse_pad_script(c.text, steps), c.steps);
    if (c.log) EXPECT_EQ(log.count(c.log), 1u);
    else EXPECT_TRUE(log.lines().empty());
  }
  std::vector<PadStep> steps;
  ASSERT_EQ(parse_pad_script("1000:P2-a+lup:500, 0x10:start, 020:B+X, 30:rdown", steps), 4);
  EXPECT_EQ(steps[0].pad, 1);
  EXPECT_EQ(steps[0].analog, 0x01);
  EXPECT_EQ(steps[0].stick, 0x04);
  EXPECT_EQ(steps[0].hold_ms, 500u);
  EXPECT_EQ(steps[1].start_ms, 16u);  // C notation: hex
  EXPECT_EQ(steps[1].hold_ms, 150u);
  EXPECT_EQ(steps[2].start_ms, 16u);  // and octal
  EXPECT_EQ(steps[2].analog, 0x06);   // names in capitals are accepted

  // The P2 step presses A and pushes pad 1's left stick up from 1000 to 1500 ms only.
  uint8_t report[20] = {0, 20};
  apply_pad_steps(steps, 1, 999, 0, report);
  EXPECT_EQ(report[4], 0);
  apply_pad_steps(steps, 1, 1000, 0, report);
  EXPECT_EQ(report[4], 255);
  int16_t ly;
  std::memcpy(&ly, report + 14, 2);
  EXPECT_EQ(ly, 32767);
  uint8_t pad0[20] = {0, 20};
  apply_pad_steps(steps, 0, 1200, 0, pad0);
  EXPECT_EQ(pad0[4], 0);
  uint8_t late[20] = {0, 20};
  apply_pad_steps(steps, 1, 1500, 0, late);
  EXPECT_EQ(late[4], 0);
}

// A share after a stick direction pushes the step's stick directions that far, each its own way;
// a share out of range pushes them all the way, and the names after it still count.
TEST_F(PadInputTest, PadScriptStickShare) {
  struct Case {
    const char* text;
    int axis_offset;
    int16_t value;
    uint8_t analog;
  };
  const Case cases[] = {
      {"0:lleft=25:300", 12, -8191, 0},
      {"0:lright=60", 12, 19660, 0},
      {"0:a+ldown=10", 14, -3276, 0x01},
      {"0:rup=100+b", 18, 32767, 0x02},
      {"0:rleft=0+a", 16, -32767, 0x01},
      {"0:lup=x7+a", 14, 32767, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<PadStep> steps;
    ASSERT_EQ(parse_pad_script(c.text, steps), 1);
    uint8_t report[20] = {0, 20};
    apply_pad_steps(steps, 0, 10, 0, report);
    int16_t v;
    std::memcpy(&v, report + c.axis_offset, 2);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(report[4] ? 0x01 : report[5] ? 0x02 : 0, c.analog);
  }
  // One step's share serves both of its stick directions.
  std::vector<PadStep> steps;
  ASSERT_EQ(parse_pad_script("0:lleft+lup=50", steps), 1);
  uint8_t report[20] = {0, 20};
  apply_pad_steps(steps, 0, 10, 0, report);
  int16_t x, y;
  std::memcpy(&x, report + 12, 2);
  std::memcpy(&y, report + 14, 2);
  EXPECT_EQ(x, -16383);
  EXPECT_EQ(y, 16383);
}

// A hold written in steps lasts that many of the game's update steps from the first report the
// step reaches, however much time goes by; ended, it holds the time it took.
TEST_F(PadInputTest, PadScriptHoldCountedInSteps) {
  std::vector<PadStep> steps;
  ASSERT_EQ(parse_pad_script("100:lleft=60:40steps, 200:a:0steps, 300:b:40", steps), 3);
  EXPECT_EQ(steps[0].hold_steps, 40u);
  EXPECT_EQ(steps[0].hold_ms, PAD_HOLD_OPEN);
  EXPECT_EQ(steps[1].hold_steps, 1u);  // at least one step
  EXPECT_EQ(steps[2].hold_steps, 0u);  // a plain hold in milliseconds
  EXPECT_EQ(steps[2].hold_ms, 40u);
  const struct {
    uint32_t t;
    uint64_t game_steps;
    int16_t x;
  } reports[] = {{99, 3, 0}, {100, 7, -19660}, {60000, 7, -19660}, {60010, 46, -19660}, {60020, 47, 0}, {60030, 7, 0}};
  for (const auto& r : reports) {
    uint8_t report[20] = {0, 20};
    apply_pad_steps(steps, 0, r.t, r.game_steps, report);
    int16_t x;
    std::memcpy(&x, report + 12, 2);
    EXPECT_EQ(x, r.x) << r.t;
  }
  EXPECT_EQ(steps[0].hold_ms, 59920u);
}

TEST_F(PadInputTest, PeriodicMasks) {
  struct Case {
    const char* text;
    bool held;
    uint32_t period, hold;
  };
  const Case cases[] = {
      {"0x10", false, 2000, 250},      {"0x10,1000", false, 1000, 250}, {"0x10,1000,1000", false, 1000, 250},
      {"0x01,1000,1000", true, 1000, 800}, {"1", true, 1800, 900},       {"0x1FF,0,0", true, 1800, 900},
      {"0x10,2000,0", false, 2000, 500}, {"0x01,1000", true, 1000, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PeriodicMask m;
    ASSERT_TRUE(parse_periodic_mask(c.text, c.held, m));
    EXPECT_EQ(m.period_ms, c.period);
    EXPECT_EQ(m.hold_ms, c.hold);
    EXPECT_EQ(periodic_mask_at(m, c.period + c.hold - 1), m.mask);
    EXPECT_EQ(periodic_mask_at(m, c.period + c.hold), 0);
  }
  PeriodicMask m;
  EXPECT_FALSE(parse_periodic_mask("start", false, m));
  ASSERT_TRUE(parse_periodic_mask("0x1FF", true, m));
  EXPECT_EQ(m.mask, 0xFF);  // cut to 8 bits
}

}  // namespace
