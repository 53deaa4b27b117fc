// The timed sequence world object loaded from level data and run by the frame loop: its items
// turn active inside their windows (a switched point list, a fade element, a script action that
// fires once per run), the sequence stops past its last item's end and resets what it switched;
// the record's versions (caption text and colour), a damaged item count, message 11002's toggle,
// and the accessors the game shell uses. The follower world object moving its parent along a
// point list or a key path, turning it, and its reset.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/subsystems.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/system_services.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/screens.h"
#include "game/object_framework/script_actions.h"
#include "game/object_framework/world_class.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/text.h"
#include "game/resources/iterator_list.h"
#include "game/screens/elements/screen_elements.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/terrain_object/terrain_object_routines.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/game/world_objects/world_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/stack_frame_guard.h"

namespace {

using world_test::WorldTest;

// A script action standing in for the action classes: it counts its executions and marks itself
// done, as an action does.
constexpr uint32_t TEST_ACTION_SLOT = 1;
int g_executed = 0;
uint32_t test_action_handler(uint32_t, uint32_t body, uint32_t state, uint32_t message, uint32_t, uint32_t) {
  switch (world_message_id(state, message)) {
    case MSG_ACTION_EXECUTE:
      ++g_executed;
      guest_ref<ScriptActionHead>(body).action_word = 1;
      return 1;
    case MSG_INIT:
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT:
    case MSG_DESTROY: return 1;
    default: return 0;
  }
}
GUEST_ROUTINE_SYNTHETIC(test_action_handler, cdecl);

level::Entry test_action() {
  return [](LevelStreamWriter& w) {
    const size_t r = w.begin_record(ACTION_GROUP, TEST_ACTION_SLOT, 0, 0);
    for (int i = 0; i < 16; ++i) w.u32(0);
    w.absent(), w.absent(), w.absent();
    w.end_record(r);
  };
}

// The loop's clock: each read is one update step later.
uint64_t g_reads = 0;
uint64_t stepping_counter() { return g_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ)); }
std::function<bool()> g_after_step;  // after each update step; true ends the run
void seq_update() {
  update_all_objects();
  if (g_after_step()) quit_requested() = 1;
}
void seq_frame() {}
void seq_render() {}
GUEST_ROUTINE_SYNTHETIC(seq_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(seq_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(seq_render, cdecl);

class SequenceTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    g_executed = 0;
    g_reads = 0;
    ClassTraits action;
    action.body_size = sizeof(ScriptActionHead);
    action.handler = test_action_handler_routine_word();
    action.stream_load = group9_base_load_routine_word();
    action.visit = action_link_routine_word();
    const uint32_t registry = group_registry_storage(ACTION_GROUP);
    register_class(registry, TEST_ACTION_SLOT, class_descriptor_storage(ACTION_GROUP, TEST_ACTION_SLOT), action);
    install_class_registry(ACTION_GROUP, registry);
  }
  SequenceObject& seq(uint32_t h) { return at<SequenceObject>(h); }
  std::vector<uint32_t> items(uint32_t h) {
    std::vector<uint32_t> out;
    for (uint32_t node = seq(h).items[0]; node; node = guest_read<ListNode>(node).next)
      out.push_back(guest_read<ListNode>(node).value);
    return out;
  }
  SequenceItem& item(uint32_t address) { return guest_ref<SequenceItem>(address); }
  void step() {
    game_clock_ms() += SEQUENCE_STEP_MS;
    update_all_objects();
  }
  // A sequence of one item of `kind` from 0 to 500 ms whose target word is `target`, started and
  // run for one update.
  uint32_t running_sequence_aimed_at(uint32_t kind, uint32_t target) {
    level::Sequence s;
    s.items = {{.kind = kind, .start_ms = 0, .end_ms = 500}};
    const uint32_t h = load_object(level::sequence_object({}, s));
    item(items(h)[0]).target = target;
    world17_start(h);
    step();
    return h;
  }
};

TEST_F(SequenceTest, ALevelSequenceRunsItsItemsThroughTheFrameLoopAndStopsPastItsEnd) {
  // A point list, off, that the switch item turns on from 66 to 132 ms; a fade in then out from
  // 33 to 99 ms; a script action from 0 ms to the end at 200 ms. The sequence starts on its first
  // step.
  level::Sequence s;
  s.flags = SEQUENCE_START_PENDING;
  s.items = {
      {.kind = SEQ_SWITCH, .start_ms = 66, .end_ms = 132,
       .first = level::point_list({.name = "rail", .switch_state = 2},
                                  {.points = {{0, 0, 0}, {10, 0, 0}}, .step = 0.125f, .start = 0.25f, .current = 0.25f})},
      {.kind = SEQ_FADE, .word20 = 2, .colour = 0x00102030, .start_ms = 33, .end_ms = 99},
      {.kind = SEQ_ACTION, .start_ms = 0, .end_ms = 200, .second = test_action()},
  };
  const uint32_t h = load_object(level::sequence_object({.name = "intro"}, s));
  ASSERT_NE(body(h), 0u);
  const std::vector<uint32_t> list = items(h);
  ASSERT_EQ(list.size(), 3u);
  const uint32_t rail = item(list[0]).target;
  ASSERT_EQ(handle_class(rail), POINT_LIST_CLASS);
  ASSERT_EQ(handle_group(item(list[2]).action), ACTION_GROUP);
  EXPECT_EQ(world17_any_active(), 1u);  // a start is pending

  struct Seen {
    int32_t t;
    uint32_t active, rail_state, fade, fade_kind;
    float rail_at;
    int executed;
  };
  std::vector<Seen> seen;
  g_after_step = [&] {
    const uint32_t b = body(h);
    const uint32_t fade = item(list[1]).payload;
    seen.push_back({seq(h).elapsed_ms, active_sequence(), head(rail).switch_state, fade ? 1u : 0u,
                    fade ? guest_ref<FadeElement>(body(fade)).kind : 99u, at<PointListObject>(rail).current,
                    g_executed});
    return b && seen.size() == 8;
  };
  frame_loop_reset();
  performance_counter_stand_in_for_tests(&stepping_counter);
  init_system_services();
  run_frame_loop(seq_update_routine_word(), seq_frame_routine_word(), seq_render_routine_word());
  performance_counter_stand_in_for_tests(nullptr);

  ASSERT_EQ(seen.size(), 8u);
  const std::vector<int32_t> times = {33, 66, 99, 132, 165, 198, 0, 0};
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].t, times[i]);
    EXPECT_EQ(seen[i].active, i < 6 ? h : 0u);  // cleared by the stop past the end (t = 231)
    EXPECT_EQ(seen[i].rail_state, (i == 1 || i == 2 || i == 3) ? 1u : 2u);
    EXPECT_EQ(seen[i].fade, i <= 2 ? 1u : 0u);  // made at 33, destroyed once 132 leaves its window
    if (i <= 2) { EXPECT_EQ(seen[i].fade_kind, 2u); }
    EXPECT_EQ(seen[i].executed, 1);  // once per run
  }
  // The rail kept still while off, moved while on, and the stop set it back to its start, where
  // it stays, off again.
  EXPECT_EQ(seen[0].rail_at, 0.25f);
  EXPECT_GT(seen[3].rail_at, 0.25f);
  EXPECT_EQ(seen[6].rail_at, 0.25f);
  EXPECT_EQ(seen[7].rail_at, 0.25f);
  EXPECT_EQ(seq(h).end_ms, 200);
  EXPECT_EQ(seq(h).running, 0u);
  EXPECT_EQ(world17_any_active(), 0u);
  for (const uint32_t a : list) EXPECT_EQ(item(a).active, 0u);
  // The stop cleared the action's done mark: a second run fires it again.
  EXPECT_EQ(guest_ref<ScriptActionHead>(body(item(list[2]).action)).action_word, 0u);
  world17_start(h);
  step();
  EXPECT_EQ(g_executed, 2);
}

// A fade item makes its element with the item's kind, colour and window length: a fade in (0) or
// in then out (2) starts rising from nothing, a fade out (1) falling from opaque.
TEST_F(SequenceTest, AFadeItemStartsItsElementByItsKind) {
  level::Sequence s;
  s.items = {
      {.kind = SEQ_FADE, .word20 = 0, .colour = 0x00102030, .start_ms = 0, .end_ms = 500},
      {.kind = SEQ_FADE, .word20 = 1, .colour = 0x00405060, .start_ms = 0, .end_ms = 700},
      {.kind = SEQ_FADE, .word20 = 2, .colour = 0x00708090, .start_ms = 0, .end_ms = 900},
  };
  const uint32_t h = load_object(level::sequence_object({.name = "fades"}, s));
  ASSERT_NE(body(h), 0u);
  world17_start(h);
  step();
  const std::vector<uint32_t> list = items(h);
  ASSERT_EQ(list.size(), 3u);
  struct Want {
    uint32_t colour, duration;
    int32_t direction;
  };
  const Want wants[] = {{0x00102030, 500, 1}, {0x00405060, 700, -1}, {0x00708090, 900, 1}};
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const uint32_t element = item(list[k]).payload;
    ASSERT_NE(body(element), 0u);
    const FadeElement& f = guest_ref<FadeElement>(body(element));
    EXPECT_EQ(f.kind, k);
    EXPECT_EQ(f.colour, wants[k].colour);
    EXPECT_EQ(f.duration_ms, wants[k].duration);
    EXPECT_EQ(f.direction, wants[k].direction);
    if (wants[k].direction > 0) EXPECT_LT(f.opacity, 128);
    else EXPECT_GT(f.opacity, 128);
  }
}

// A bars item makes a letterbox element and starts no fade on it: the item's fade words (its kind
// and colour, which a bars record may still carry) leave the bars opaque.
TEST_F(SequenceTest, ABarsItemsElementIsLeftAsOpaqueBars) {
  level::Sequence s;
  s.items = {{.kind = SEQ_BARS, .word20 = 1, .colour = 0x00405060, .start_ms = 0, .end_ms = 700}};
  const uint32_t h = load_object(level::sequence_object({.name = "bars"}, s));
  ASSERT_NE(body(h), 0u);
  world17_start(h);
  step();
  const uint32_t element = item(items(h)[0]).payload;
  ASSERT_NE(body(element), 0u);
  EXPECT_EQ(guest_ref<LetterboxElement>(body(element)).bar_alpha, 255);
  // Its creation block's words after the rectangle are zero: the element takes scale mode 0.
  EXPECT_EQ(guest_ref<ScreenElement>(body(element)).scale_mode, 0u);
}

// A fade or bar item whose element cannot be made (no room in the guest stack frame for the
// element's creation block) keeps no element: its payload stays 0, not a handle.
TEST_F(SequenceTest, AnItemWhoseScreenElementCannotBeMadeKeepsNone) {
  level::Sequence s;
  s.items = {
      {.kind = SEQ_FADE, .word20 = 0, .colour = 0x00102030, .start_ms = 0, .end_ms = 500},
      {.kind = SEQ_BARS, .start_ms = 0, .end_ms = 500},
  };
  const uint32_t h = load_object(level::sequence_object({.name = "refused"}, s));
  ASSERT_NE(body(h), 0u);
  world17_start(h);
  {
    // The sequence's tick itself (the frame update before it takes stack frames of its own).
    FailingGuestAllocation refuse(1, FailingGuestAllocation::Kind::StackFrame, 2);
    game_clock_ms() += SEQUENCE_STEP_MS;
    world17_tick(body(h) - INSTANCE_HEADER_SIZE, body(h));
    EXPECT_EQ(refuse.failed(), 2u);
  }
  const std::vector<uint32_t> list = items(h);
  ASSERT_EQ(list.size(), 2u);
  for (const uint32_t i : list) EXPECT_EQ(item(i).payload, 0u);
}

// A fade element leaves a message it does not know unanswered.
TEST_F(SequenceTest, AFadeElementLeavesAMessageItDoesNotKnowUnanswered) {
  std::memset(g2h(scratch_), 0, SEQUENCE_ELEMENT_BLOCK_BYTES);
  const uint32_t e = create_object(ELEMENT_GROUP, FADE_CLASS, scratch_, SEQUENCE_ELEMENT_BLOCK_BYTES);
  ASSERT_NE(body(e), 0u);
  EXPECT_EQ(send_message(MSG_CONSTRUCT, 0, e, 0, 0), 1u);
  EXPECT_EQ(send_message(0x7A5Du, 0, e, 0, 0), 0u);
}

// A fade element's tick moves its opacity by the first factor over (duration x second factor),
// truncated, once per update, the duration word taken unsigned: a fade in then out rises to 255
// (a step past it cut there), reverses on reaching it, falls back to 0 (cut there too) and
// removes its tick. A step that truncates to nothing leaves the opacity where it is; an unknown
// kind keeps the opacity and direction it had.
TEST_F(SequenceTest, AFadeElementRampsByItsStepAndIsCutAtBothEnds) {
  const uint32_t block = scratch_;
  std::memset(g2h(block), 0, SEQUENCE_ELEMENT_BLOCK_BYTES);
  // The opacities after each update until the tick is removed (at most `steps` updates).
  auto run = [&](uint32_t kind, uint32_t duration, int steps) {
    const uint32_t e = create_object(ELEMENT_GROUP, FADE_CLASS, block, SEQUENCE_ELEMENT_BLOCK_BYTES);
    EXPECT_NE(body(e), 0u);
    element24_start_fade(e, kind, 0x00A0B0C0, duration);
    std::vector<int32_t> seen;
    for (int i = 0; i < steps && guest_ref<InstanceHeader>(body(e) - INSTANCE_HEADER_SIZE).tick; ++i) {
      step();
      seen.push_back(guest_ref<FadeElement>(body(e)).opacity);
    }
    destroy_now(e);
    return seen;
  };
  auto ramp = [](int32_t step) {
    std::vector<int32_t> v;
    for (int32_t o = step; o < 255; o += step) v.push_back(o);
    v.push_back(255);
    for (int32_t o = 255 - step; o > 0; o -= step) v.push_back(o);
    v.push_back(0);
    return v;
  };
  guest_write<float>(FADE_STEP_FACTOR_A_ADDR, 9250.0f);
  guest_write<float>(FADE_STEP_FACTOR_B_ADDR, 2.0f);
  EXPECT_EQ(run(2, 185, 40), ramp(25));  // 9250 / 370 = 25: 250 then cut to 255, 5 then cut to 0
  EXPECT_EQ(run(2, 90, 40), ramp(51));   // 51.4: 255 and 0 reached exactly
  EXPECT_EQ(run(0, 90, 40), (std::vector<int32_t>{51, 102, 153, 204, 255}));
  EXPECT_EQ(run(1, 90, 40), (std::vector<int32_t>{204, 153, 102, 51, 0}));
  EXPECT_EQ(run(1, 5000, 3), (std::vector<int32_t>{255, 255, 255}));  // 0.925: no step
  guest_write<float>(FADE_STEP_FACTOR_A_ADDR, 2540.0f);
  EXPECT_EQ(run(1, 10, 10), (std::vector<int32_t>{128, 1, 0}));  // a step of 127: 1 is not yet the end
  guest_write<float>(FADE_STEP_FACTOR_A_ADDR, 9250.0f);
  // The top half of the duration word is a long duration, not a negative one: 2^31 ms.
  guest_write<float>(FADE_STEP_FACTOR_A_ADDR, 10.0f * 4294967296.0f);
  EXPECT_EQ(run(0, 0x80000000u, 2), (std::vector<int32_t>{10, 20}));
  // A duration of 0 makes the quotient infinite: its 64-bit truncation is the integer indefinite,
  // whose low word (the step taken) is 0, so neither fade moves, though a factor this large steps
  // even a duration of 2^32 ms.
  EXPECT_EQ(run(0, 0, 3), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(run(1, 0, 3), (std::vector<int32_t>{255, 255, 255}));
  guest_write<float>(FADE_STEP_FACTOR_A_ADDR, 9250.0f);

  const uint32_t e = create_object(ELEMENT_GROUP, FADE_CLASS, block, SEQUENCE_ELEMENT_BLOCK_BYTES);
  ASSERT_NE(body(e), 0u);
  element24_start_fade(e, 1, 0x00102030, 90);
  step();
  element24_start_fade(e, 3, 0x00405060, 740);
  const FadeElement& f = guest_ref<FadeElement>(body(e));
  EXPECT_EQ(f.kind, 3u);
  EXPECT_EQ(f.colour, 0x00405060u);
  EXPECT_EQ(f.duration_ms, 740u);
  EXPECT_EQ(f.opacity, 204);
  EXPECT_EQ(f.direction, -1);
  step();
  EXPECT_EQ(f.opacity, 198);  // 9250 / 1480 = 6.25: 6 down
  // A fade going neither way removes its tick at the next update and leaves its opacity.
  guest_ref<FadeElement>(body(e)).direction = 0;
  step();
  EXPECT_EQ(f.opacity, 198);
  EXPECT_EQ(guest_ref<InstanceHeader>(body(e) - INSTANCE_HEADER_SIZE).tick, 0u);
}

// A fade element just made, before any fade starts, is a transparent black fade in with its tick
// installed and its timer off: drawn now, the shared sprite takes colour and alpha 0.
TEST_F(SequenceTest, AFadeElementJustMadeDrawsTransparentBlackAndWaitsToRise) {
  std::memset(g2h(scratch_), 0, SEQUENCE_ELEMENT_BLOCK_BYTES);
  guest_ref<SpriteRecord>(FADE_SPRITE_ADDR).colour_top_left = 0x7F102030u;
  const uint32_t e = create_object(ELEMENT_GROUP, FADE_CLASS, scratch_, SEQUENCE_ELEMENT_BLOCK_BYTES);
  ASSERT_NE(body(e), 0u);
  const FadeElement f = guest_read<FadeElement>(body(e));
  EXPECT_EQ(f.opacity, 0);
  EXPECT_EQ(f.direction, 1);
  EXPECT_EQ(f.kind, 0u);
  const InstanceHeader h = guest_read<InstanceHeader>(body(e) - INSTANCE_HEADER_SIZE);
  EXPECT_EQ(h.timer_ms, -1);
  EXPECT_EQ(h.tick, guest_addr::element24_tick);
  send_msg_12002(e, 0);
  EXPECT_EQ(guest_read<SpriteRecord>(FADE_SPRITE_ADDR).colour_top_left, 0u);
  destroy_now(e);
}

// A fade started again on an element that is part way down starts over from its kind: a fade in,
// and a fade in then out, from transparent going up; a fade out from opaque going down; an
// unknown kind where it was.
TEST_F(SequenceTest, AFadeStartedAgainPartWayStartsOverFromItsKind) {
  std::memset(g2h(scratch_), 0, SEQUENCE_ELEMENT_BLOCK_BYTES);
  guest_write<float>(FADE_STEP_FACTOR_A_ADDR, 9250.0f);
  guest_write<float>(FADE_STEP_FACTOR_B_ADDR, 2.0f);
  const struct {
    uint32_t kind;
    int32_t opacity, direction;
  } cases[] = {{0, 0, 1}, {2, 0, 1}, {1, 255, -1}, {3, 204, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const uint32_t e = create_object(ELEMENT_GROUP, FADE_CLASS, scratch_, SEQUENCE_ELEMENT_BLOCK_BYTES);
    ASSERT_NE(body(e), 0u);
    element24_start_fade(e, 1, 0x00102030, 90);
    step();  // 255 - 51: part way down
    ASSERT_EQ(guest_ref<FadeElement>(body(e)).opacity, 204);
    element24_start_fade(e, c.kind, 0x00405060, 90);
    const FadeElement f = guest_read<FadeElement>(body(e));
    EXPECT_EQ(f.opacity, c.opacity);
    EXPECT_EQ(f.direction, c.direction);
    destroy_now(e);
  }
}

// The fade element's draw: the shared sprite takes the element's colour with its opacity as the
// alpha byte (the colour's own top byte dropped) and is sized to the whole screen.
TEST_F(SequenceTest, AFadeElementDrawsItsColourAtItsOpacityOverTheWholeScreen) {
  const uint32_t block = scratch_;
  std::memset(g2h(block), 0, SEQUENCE_ELEMENT_BLOCK_BYTES);
  const uint32_t e = create_object(ELEMENT_GROUP, FADE_CLASS, block, SEQUENCE_ELEMENT_BLOCK_BYTES);
  ASSERT_NE(body(e), 0u);
  element24_start_fade(e, 0, 0xEEA0B0C0u, 90);
  guest_ref<FadeElement>(body(e)).opacity = 0x5B;
  RenderGlobals& g = render_globals();
  const uint32_t width = g.screen_width, height = g.screen_height;
  g.screen_width = 720;
  g.screen_height = 400;
  send_msg_12002(e, 0);
  const SpriteRecord s = guest_read<SpriteRecord>(FADE_SPRITE_ADDR);
  g.screen_width = width;
  g.screen_height = height;
  EXPECT_EQ(s.colour_top_left, 0x5BA0B0C0u);
  EXPECT_EQ(s.colour_bottom_right, 0x5BA0B0C0u);
  EXPECT_EQ(s.width, 720.0f);
  EXPECT_EQ(s.height, 400.0f);
  destroy_now(e);
}

// The look-at rotation's columns: r = up x f, u = f x r and f = a - b, each normalised, for up
// the y axis. With a - b along the y axis r and u are zero columns.
TEST_F(SequenceTest, TheLookAtRotationsColumnsAreSideUpAndForward) {
  const uint32_t a = scratch_, b = scratch_ + 12, out = scratch_ + 24;
  // In the second pair the four bytes of the forward column that start one byte into its y word
  // read as a NaN: the cross product's zero terms take the components themselves, not a misread
  // word (zero times a NaN is no zero).
  const struct { Vec3 a, b; } cases[] = {{{4, 7, -3}, {1, 2, 5}}, {{2.5f, -33, 25.75f}, {1, 3, 5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.y);
    guest_write(a, c.a);
    guest_write(b, c.b);
    guest_write(out + 36, Vec3{-11, 12, -13});  // past the matrix: left alone
    StackFrameGuard guard;                      // the three columns are worked out in stack frames
    mat3_look_at(out, a, b);
    EXPECT_TRUE(guard.check().empty()) << guard.describe();
    EXPECT_EQ(guest_read<Vec3>(out + 36).x, -11.0f);
    EXPECT_EQ(guest_read<Vec3>(out + 36).y, 12.0f);
    EXPECT_EQ(guest_read<Vec3>(out + 36).z, -13.0f);
    const double fx = c.a.x - c.b.x, fy = c.a.y - c.b.y, fz = c.a.z - c.b.z;
    const double fl = std::sqrt(fx * fx + fy * fy + fz * fz);
    const double f[3] = {fx / fl, fy / fl, fz / fl};
    const double rl = std::sqrt(f[2] * f[2] + f[0] * f[0]);
    const double r[3] = {f[2] / rl, 0, -f[0] / rl};
    double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& e : u) e /= ul;
    const Mat3 m = guest_read<Mat3>(out);
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE(row);
      EXPECT_NEAR(m.m[row][0], r[row], 1e-6);
      EXPECT_NEAR(m.m[row][1], u[row], 1e-6);
      EXPECT_NEAR(m.m[row][2], f[row], 1e-6);
    }
  }
  guest_write(a, Vec3{2, 9, 2});
  guest_write(b, Vec3{2, 1, 2});
  mat3_look_at(out, a, b);
  const Mat3 up = guest_read<Mat3>(out);
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(up.m[row][0], 0.0f);
    EXPECT_EQ(up.m[row][1], 0.0f);
    EXPECT_EQ(up.m[row][2], row == 1 ? 1.0f : 0.0f);
  }
}

TEST_F(SequenceTest, TheItemWindowsAreInclusiveAndAnEmptySequenceStopsOnItsFirstStep) {
  // An item from 0 to the sequence's end (66): active at 33 and 66, and at 99 the sequence stops
  // without visiting its items.
  level::Sequence s;
  s.items = {{.kind = SEQ_CAPTION, .start_ms = 0, .end_ms = 66}};
  const uint32_t h = load_object(level::sequence_object({}, s));
  const uint32_t caption = items(h)[0];
  world17_start(h);
  EXPECT_EQ(item(caption).active, 0u);  // not at the start
  for (const uint32_t expected : {1u, 1u}) {
    step();
    EXPECT_EQ(item(caption).active, expected);
  }
  step();
  EXPECT_EQ(seq(h).running, 0u);
  EXPECT_EQ(active_sequence(), 0u);

  const uint32_t empty = load_object(level::sequence_object({}, level::Sequence{}));
  world17_start(empty);
  EXPECT_EQ(active_sequence(), empty);
  step();
  EXPECT_EQ(seq(empty).running, 0u);
  EXPECT_EQ(active_sequence(), 0u);
}

TEST_F(SequenceTest, AClockRunningToAnEndAtTheTopOfTheRangeWrapsAsTheGuestsDoes) {
  // An item's end (level data) at 0x7FFFFFFF is the sequence's end: its clock, one step short
  // of it, wraps below zero and the sequence runs on with the item outside its window.
  level::Sequence s;
  s.items = {{.kind = SEQ_CAPTION, .start_ms = 0, .end_ms = INT32_MAX}};
  const uint32_t h = load_object(level::sequence_object({}, s));
  const uint32_t caption = items(h)[0];
  world17_start(h);
  ASSERT_EQ(seq(h).end_ms, INT32_MAX);
  step();
  EXPECT_EQ(item(caption).active, 1u);
  seq(h).elapsed_ms = INT32_MAX - 10;
  step();
  EXPECT_EQ(seq(h).elapsed_ms, INT32_MIN + SEQUENCE_STEP_MS - 11);
  EXPECT_EQ(seq(h).running, 1u);
  EXPECT_EQ(item(caption).active, 0u);
  EXPECT_EQ(active_sequence(), h);
}

TEST_F(SequenceTest, MessageSwitchTogglesTheSequenceAndTheShellsAccessorsReachItsWords) {
  const uint32_t h = load_object(level::sequence_object({.switch_state = 2}, level::Sequence{.items = {{.end_ms = 500}}}));
  uint32_t data = scratch_;
  guest_write<uint32_t>(data, 0);
  send_message(MSG_WORLD_SWITCH, 0, h, data, 4);  // off -> on: starts
  EXPECT_EQ(seq(h).running, 1u);
  EXPECT_EQ(active_sequence(), h);
  step();
  world17_set_flag2(h, 1);
  EXPECT_EQ(seq(h).flags, SEQUENCE_SKIP_MARK);
  world17_set_flag2(h, 0);  // the mark is taken back without a stop
  EXPECT_EQ(seq(h).flags, 0u);
  EXPECT_EQ(seq(h).running, 1u);
  world17_set_flag2(h, 1);
  const uint32_t words = world17_field_d0_ptr(h);
  EXPECT_EQ(guest_read<int32_t>(words + 0x10), 33);   // elapsed
  EXPECT_EQ(guest_read<int32_t>(words + 0x18), 500);  // end
  send_message(MSG_WORLD_SWITCH, 0, h, data, 4);  // on -> off: stops, and the skip mark goes
  EXPECT_EQ(seq(h).running, 0u);
  EXPECT_EQ(seq(h).flags, 0u);
  EXPECT_EQ(active_sequence(), 0u);
  // Handles that do not resolve change nothing.
  world17_set_flag2(h ^ 0x00800000u, 1);
  EXPECT_EQ(world17_field_d0_ptr(h ^ 0x00800000u), 0u);
  EXPECT_EQ(seq(h).flags, 0u);
}

TEST_F(SequenceTest, CaptionRecordsByVersionAndADamagedItemCount) {
  struct Case {
    int32_t version;
    const char* text;
    uint32_t colour;
  };
  // Versions 1 and 2 carry the string; 3 and later take it from the text table (none here: an
  // empty caption); up to 3 the colour is white. From version 4 each item carries its flags word.
  for (const Case& c : {Case{2, "Dawn over the ridge", 0xFFFFFFFFu}, Case{3, "", 0xFFFFFFFFu}, Case{4, "", 0xFF00FF00u},
                        Case{5, "", 0xFF00FF00u}}) {
    SCOPED_TRACE(c.version);
    level::Sequence s{.class_version = c.version};
    s.items = {{.kind = SEQ_CAPTION,
                .start_ms = 10,
                .end_ms = 20,
                .caption = std::string(300, 'x'),
                .left = 1,
                .right = 2,
                .top = 3,
                .bottom = 4,
                .size = 24},
               {.kind = SEQ_SWITCH, .flags = 0x30, .start_ms = 30, .end_ms = 40}};
    s.items[0].caption = c.text;
    const uint32_t h = load_object(level::sequence_object({}, s));
    const std::vector<uint32_t> list = items(h);
    ASSERT_EQ(list.size(), 2u);  // the caption's block was read whole: the next item follows
    EXPECT_EQ(item(list[1]).start_ms, 30);
    EXPECT_EQ(item(list[1]).flags, c.version >= 4 ? 0x30u : 0u);
    const SequenceItem& i = item(list[0]);
    EXPECT_EQ(i.flags & SEQ_ITEM_HAS_TEXT, SEQ_ITEM_HAS_TEXT);
    const CaptionText& t = guest_ref<CaptionText>(i.payload);
    EXPECT_STREQ(t.text, c.text);
    EXPECT_EQ(t.colour, c.colour);
    EXPECT_EQ(t.size, 24);
    EXPECT_EQ(t.rect[0], 1);  // left, right, top, bottom in the record's order
    EXPECT_EQ(t.rect[2], 2);
    EXPECT_EQ(t.rect[1], 3);
    EXPECT_EQ(t.rect[3], 4);
    destroy_now(h);
  }
  // A caption string of the full 255 bytes is still terminated within its field.
  level::Sequence full{.class_version = 1};
  full.items = {{.kind = SEQ_CAPTION, .caption = std::string(255, 'y')}};
  const uint32_t f = load_object(level::sequence_object({}, full));
  EXPECT_EQ(std::strlen(guest_ref<CaptionText>(item(items(f)[0]).payload).text), 255u);

  // A count the record cannot hold loads no items, and the sequence still runs: one past the
  // limit, and one under the limit but more than the record's bytes can carry.
  for (const uint32_t count : {0x40000000u, 1000u}) {
    SCOPED_TRACE(count);
    level::Sequence bad;
    bad.items = {{.kind = SEQ_SWITCH, .end_ms = 100}};
    bad.count = count;
    const uint32_t b = load_object(level::sequence_object({}, bad));
    ASSERT_NE(body(b), 0u);
    EXPECT_TRUE(items(b).empty());
  }
  // Items of the smallest size (32 bytes: version 1, no caption) fill the record to its end: they
  // all load.
  level::Sequence small{.class_version = 1};
  small.items.assign(64, {.kind = SEQ_SWITCH, .start_ms = 5, .end_ms = 6});
  small.items.back().end_ms = 9;
  const uint32_t m = load_object(level::sequence_object({}, small));
  const std::vector<uint32_t> loaded = items(m);
  ASSERT_EQ(loaded.size(), 64u);
  EXPECT_EQ(item(loaded.back()).end_ms, 9);
}

// A fade item's kind word is read from class version 5; an older record's fade is a fade in
// (0). Other items keep the word at every version.
TEST_F(SequenceTest, AFadeItemOfAnOldRecordFadesIn) {
  for (const int32_t version : {4, 5}) {
    SCOPED_TRACE(version);
    level::Sequence s{.class_version = version};
    s.items = {{.kind = SEQ_FADE, .word20 = 2, .colour = 0x00102030, .start_ms = 10, .end_ms = 90},
               {.kind = SEQ_SWITCH, .word20 = 3, .start_ms = 30, .end_ms = 40}};
    const uint32_t h = load_object(level::sequence_object({}, s));
    const std::vector<uint32_t> list = items(h);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(item(list[0]).word20, version >= 5 ? 2u : 0u);
    EXPECT_EQ(item(list[0]).end_ms, 90);
    EXPECT_EQ(item(list[1]).word20, 3u);
    destroy_now(h);
  }
}

// The start makes an action item's action ready to run again; an action another kind of item
// carries keeps its word (only action items run theirs).
TEST_F(SequenceTest, OnlyAnActionItemsActionIsMadeReadyAgain) {
  level::Sequence s;
  s.items = {{.kind = SEQ_SWITCH, .start_ms = 10, .end_ms = 20, .second = test_action()},
             {.kind = SEQ_ACTION, .start_ms = 10, .end_ms = 20, .second = test_action()}};
  const uint32_t h = load_object(level::sequence_object({.name = "ready"}, s));
  ASSERT_NE(body(h), 0u);
  const std::vector<uint32_t> list = items(h);
  ASSERT_EQ(list.size(), 2u);
  const auto word = [&](uint32_t i) -> uint32_t& {
    return guest_ref<ScriptActionHead>(body(item(list[i]).action)).action_word;
  };
  ASSERT_NE(body(item(list[0]).action), 0u);
  word(0) = word(1) = 1;
  world17_start(h);
  EXPECT_EQ(word(0), 1u);
  EXPECT_EQ(word(1), 0u);
}

// A running sequence keeps the pads still: its start turns vibration off, and its stop gives it
// back as the player's option has it.
TEST_F(SequenceTest, ASequenceTurnsVibrationOffWhileItRunsAndBackToTheOptionAfter) {
  level::Sequence s;
  s.items = {{.kind = SEQ_SWITCH, .start_ms = 10, .end_ms = 20}};
  const uint32_t h = load_object(level::sequence_object({.name = "quiet"}, s));
  ASSERT_NE(body(h), 0u);
  const uint32_t option = guest_read<uint32_t>(VIBRATION_OPTION_ADDR);
  for (const uint32_t choice : {1u, 0u}) {
    SCOPED_TRACE(choice);
    guest_write<uint32_t>(VIBRATION_OPTION_ADDR, choice);
    set_vibration_enabled(1);
    world17_start(h);
    EXPECT_EQ(vibration_enabled(), 0u);
    world17_stop(h);
    EXPECT_EQ(vibration_enabled(), choice);
  }
  guest_write<uint32_t>(VIBRATION_OPTION_ADDR, option);
}

// A sequence the class's pool has no room for loads as no object (0).
TEST_F(SequenceTest, ASequenceWithoutRoomLoadsAsNone) {
  level::Sequence s;
  s.items = {{.kind = SEQ_SWITCH, .start_ms = 10, .end_ms = 20}};
  const weapon_test::RefusedClasses full(WORLD_GROUP, {SEQUENCE_CLASS});
  EXPECT_EQ(load_object(level::sequence_object({}, s)), 0u);
}

// A caption whose text block cannot be had loads without it: its record's bytes (the 255-byte
// string up to version 2, then the rectangle and the four words) are passed over whole, so the
// item after it reads from its own first byte.
TEST_F(SequenceTest, ACaptionWithoutRoomForItsTextIsPassedOverAndTheNextItemReads) {
  for (const int32_t version : {2, 3, 4}) {
    SCOPED_TRACE(version);
    level::Sequence s{.class_version = version};
    s.items = {{.kind = SEQ_CAPTION, .start_ms = 10, .end_ms = 20, .caption = "Ridge", .left = 7, .size = 24},
               {.kind = SEQ_SWITCH, .start_ms = 30, .end_ms = 41}};
    uint32_t textless = 0;
    with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
      SCOPED_TRACE(nth);
      const uint32_t h = load_object(level::sequence_object({}, s));
      if (!h || !body(h)) return;  // an allocation the loader itself needed
      const std::vector<uint32_t> list = items(h);
      if (list.size() == 2 && !(item(list[0]).flags & SEQ_ITEM_HAS_TEXT)) {
        ++textless;
        EXPECT_EQ(item(list[0]).payload, 0u);
        EXPECT_EQ(item(list[1]).kind, SEQ_SWITCH);
        EXPECT_EQ(item(list[1]).start_ms, 30);
        EXPECT_EQ(item(list[1]).end_ms, 41);
      }
      destroy_now(h);
    });
    EXPECT_EQ(textless, 1u);  // one allocation is the caption's text block
  }
}

// The caption draw: an active caption item's text, at its record's size and colour, wrapped into
// the strip of the screen's safe rectangle 60 high along its bottom; a caption not yet in its
// window draws nothing.
class CaptionDrawTest : public SequenceTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override {
    return adding(SequenceTest::subsystems(), {&title_subsystem()});
  }
};

TEST_F(CaptionDrawTest, AnActiveCaptionIsWrappedIntoTheStripAlongTheSafeRectanglesBottom) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const int32_t safe[4] = {48, 36, 592, 444};  // left, top, right, bottom: off the screen's corner
  std::memcpy(g2h(SCREEN_SAFE_RECT_ADDR), safe, sizeof safe);
  level::Sequence s{.class_version = 2};
  s.items = {{.kind = SEQ_CAPTION, .start_ms = 0, .end_ms = 200, .caption = "Dawn over the ridge", .size = 20},
             {.kind = SEQ_CAPTION, .start_ms = 150, .end_ms = 200, .caption = "Later", .size = 30}};
  const uint32_t h = load_object(level::sequence_object({}, s));
  world17_start(h);
  step();
  ASSERT_EQ(item(items(h)[0]).active, 1u);
  ASSERT_EQ(item(items(h)[1]).active, 0u);

  uint32_t from = d3d_device_record()->put;
  world17_draw_text();
  const std::vector<Quad> got = quads_between(from, d3d_device_record()->put);

  // The same text printed by hand into the strip (48, 384)-(592, 444).
  GuestStackFrame frame;
  const uint32_t strip = frame.alloc(16);
  const int32_t want_rect[4] = {48, 384, 592, 444};
  std::memcpy(g2h(strip), want_rect, sizeof want_rect);
  text_set_param(20.0f);
  from = d3d_device_record()->put;
  text_print_wrapped(strip, 0xFFFFFFFFu, item(items(h)[0]).payload, SEQUENCE_CAPTION_TEXT_FLAGS, 0.0f);
  const std::vector<Quad> want = quads_between(from, d3d_device_record()->put);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(got, want);

  // Switched off, the sequence draws no caption.
  const uint32_t data = scratch_;
  guest_write<uint32_t>(data, 0);
  send_message(MSG_WORLD_SWITCH, 0, h, data, 4);
  ASSERT_EQ(seq(h).running, 0u);
  from = d3d_device_record()->put;
  world17_draw_text();
  EXPECT_EQ(d3d_device_record()->put, from);
}

// ---------------------------------------------------------------- followers
// An active bars item's element is drawn in the captions' pass: the bars reach the device.
TEST_F(CaptionDrawTest, AnActiveBarsItemsElementIsDrawnWithTheCaptions) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  level::Sequence s;
  s.items = {{.kind = SEQ_BARS, .start_ms = 0, .end_ms = 500}};
  const uint32_t h = load_object(level::sequence_object({}, s));
  world17_start(h);
  step();
  ASSERT_EQ(item(items(h)[0]).active, 1u);
  ASSERT_NE(item(items(h)[0]).payload, 0u);
  const uint32_t from = d3d_device_record()->put;
  world17_draw_text();
  EXPECT_FALSE(quads_between(from, d3d_device_record()->put).empty());
}

class FollowerTest : public SequenceTest {
 protected:
  // A cart (a label object at `at`, turned 0.25 about y) whose child follower follows `linked`.
  uint32_t load_cart(const level::Follower& f, const Vec3& at = {}) {
    cart_ = load_object(
        level::label_object({.name = "cart",
                             .angles = {0, 0.25f, 0},
                             .head_position = at,
                             .children = {level::follower_object({.name = "follow", .switch_state = 2}, f)}},
                            0));
    const std::vector<uint32_t> followers = live_objects(FOLLOWER_CLASS);
    return followers.empty() ? 0 : followers.back();
  }
  float param(uint32_t f) { return at<FollowerObject>(f).param; }
  uint32_t cart_ = 0;
};

// A follower made from a creation record takes the record's resource word as the object it
// follows when it is above 0, and follows nothing (0) for 0, a negative word or no record.
TEST_F(FollowerTest, AFollowerMadeFromARecordFollowsItsResourceWordAboveZeroOnly) {
  const uint32_t record = crt_calloc(1, sizeof(WorldObjectInitRecord));
  for (const auto& [word, linked] : {std::pair{0, 0u}, std::pair{-3, 0u}, std::pair{0x4D2, 0x4D2u}}) {
    guest_ref<WorldObjectInitRecord>(record).resource = word;
    const uint32_t f = create_object(WORLD_GROUP, FOLLOWER_CLASS, record, sizeof(WorldObjectInitRecord));
    ASSERT_NE(body(f), 0u);
    EXPECT_EQ(at<FollowerObject>(f).linked, linked) << word;
    destroy_now(f);
  }
  // Set up again without a record, a follower that followed an object follows nothing.
  guest_ref<WorldObjectInitRecord>(record).resource = 0x4D2;
  const uint32_t f = create_object(WORLD_GROUP, FOLLOWER_CLASS, record, sizeof(WorldObjectInitRecord));
  ASSERT_EQ(at<FollowerObject>(f).linked, 0x4D2u);
  EXPECT_EQ(send_message(MSG_INIT, 0, f, 0, 0), 1u);
  EXPECT_EQ(at<FollowerObject>(f).linked, 0u);
  crt_free(record);
}

// A follower answers the messages it acts on and 0 to any other (a timer, an activation, a
// screen's draw), so that a sender can tell it did nothing.
TEST_F(FollowerTest, AFollowerAnswersZeroToMessagesItDoesNotActOn) {
  const uint32_t f = create_object(WORLD_GROUP, FOLLOWER_CLASS, 0, 0);
  ASSERT_NE(body(f), 0u);
  for (const uint32_t id : {MSG_TIMER, MSG_ACTIVATE, MSG_SCREEN_DRAW})
    EXPECT_EQ(send_message(id, 0, f, 0, 0), 0u) << id;
  // The ones it takes without acting answer 1.
  for (const uint32_t id : {MSG_CONSTRUCT, MSG_DESTRUCT, MSG_WORLD_TRANSFORM})
    EXPECT_EQ(send_message(id, 0, f, 0, 0), 1u) << id;
  destroy_now(f);
}

// A follower switched on without a parent has no angles to save: the ones it holds stay.
TEST_F(FollowerTest, AFollowerSwitchedOnWithoutAParentKeepsItsSavedAngles) {
  const uint32_t f = create_object(WORLD_GROUP, FOLLOWER_CLASS, 0, 0);
  ASSERT_NE(body(f), 0u);
  ASSERT_EQ(head(f).parent, 0u);
  const float kept[3] = {7.5f, -8.0f, 9.25f};
  std::memcpy(at<FollowerObject>(f).saved_angles, kept, sizeof kept);
  send_msg_11002(f, 1);
  ASSERT_EQ(head(f).switch_state, 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(at<FollowerObject>(f).saved_angles[i], kept[i]) << i;
  destroy_now(f);
}

// A follower's record grows by class version: the parameter from version 1, the turn from 2,
// the saved angles from 3; what an older record lacks stays zero.
TEST_F(FollowerTest, AFollowerReadsTheFieldsOfItsRecordsClassVersion) {
  for (const int32_t version : {1, 2, 3}) {
    SCOPED_TRACE(version);
    const uint32_t f = load_cart({.class_version = version,
                                  .linked = level::label_object({.name = "sign"}, 0),
                                  .param = 0.75f,
                                  .turn = {1, -2, 3},
                                  .saved_angles = {-4, 5, 6}});
    ASSERT_NE(body(f), 0u);
    const FollowerObject& o = at<FollowerObject>(f);
    EXPECT_EQ(o.param, 0.75f);
    EXPECT_EQ(o.turn[0], version >= 2 ? 1.0f : 0.0f);
    EXPECT_EQ(o.turn[2], version >= 2 ? 3.0f : 0.0f);
    EXPECT_EQ(o.saved_angles[0], version >= 3 ? -4.0f : 0.0f);
    EXPECT_EQ(o.saved_angles[2], version >= 3 ? 6.0f : 0.0f);
    destroy_now(f);
    destroy_now(cart_);
  }
}

TEST_F(FollowerTest, AFollowerMovesItsParentAlongAPointListAndItsResetStartsItAgain) {
  const uint32_t f = load_cart({.linked = level::point_list({.name = "rail"}, {.points = {{0, 0, 0}, {0, 0, 8}}, .step = 0.25f, .start = 0.25f})});
  ASSERT_NE(body(f), 0u);
  ASSERT_EQ(handle_class(at<FollowerObject>(f).linked), POINT_LIST_CLASS);
  step();  // off: nothing moves
  EXPECT_EQ(param(f), 0.0f);
  EXPECT_EQ(head(cart_).position[2], 0.0f);
  send_msg_11002(f, 1);
  EXPECT_EQ(at<FollowerObject>(f).saved_angles[1], 0.25f);
  step();
  step();
  EXPECT_EQ(param(f), 0.5f);
  EXPECT_EQ(head(cart_).position[2], 4.0f);  // half way along the rail
  // Without a turn the reset runs one step from the rail's start.
  world18_reset(f);
  EXPECT_EQ(param(f), 0.5f);
  step();
  EXPECT_EQ(param(f), 0.75f);
  EXPECT_EQ(head(cart_).position[2], 6.0f);
}

TEST_F(FollowerTest, ATurningFollowerTurnsItsParentEachStepAndItsResetTurnsItBack) {
  // Linked to an object it cannot follow: the parameter stays, the turn goes on. The cart stands
  // off the origin: a turn moves nothing.
  const uint32_t f = load_cart(
      {.linked = level::label_object({.name = "sign"}, 0), .param = 0.5f, .turn = {0.125f, 0.5f, -0.25f}}, {6, -3, 9});
  ASSERT_NE(body(f), 0u);
  send_msg_11002(f, 1);
  step();
  step();
  EXPECT_EQ(head(cart_).angles[0], 0.25f);
  EXPECT_EQ(head(cart_).angles[1], 1.25f);
  EXPECT_EQ(head(cart_).angles[2], -0.5f);
  EXPECT_EQ(head(cart_).position[0], 6.0f);
  EXPECT_EQ(head(cart_).position[1], -3.0f);
  EXPECT_EQ(head(cart_).position[2], 9.0f);
  EXPECT_EQ(param(f), 0.5f);
  world18_reset(f);
  // The angles saved at the switch-on, on each axis; the cart stays where it stands.
  EXPECT_EQ(head(cart_).angles[0], 0.0f);
  EXPECT_EQ(head(cart_).angles[1], 0.25f);
  EXPECT_EQ(head(cart_).angles[2], 0.0f);
  EXPECT_EQ(head(cart_).position[0], 6.0f);
  EXPECT_EQ(head(cart_).position[1], -3.0f);
  EXPECT_EQ(head(cart_).position[2], 9.0f);
  EXPECT_EQ(param(f), 0.5f);  // the sign has no start to go back to
  at<FollowerObject>(f).turn[0] = at<FollowerObject>(f).turn[2] = 0;
  // A turn inside the box is none; one on its side is a turn.
  at<FollowerObject>(f).turn[1] = K_FLOAT_EPSILON() / 2;
  step();
  EXPECT_EQ(head(cart_).angles[1], 0.25f);
  at<FollowerObject>(f).turn[1] = K_FLOAT_EPSILON();
  step();
  EXPECT_EQ(head(cart_).angles[1], 0.25f + K_FLOAT_EPSILON());
  // The box's lower side as well: inside it no turn, on it a turn back.
  at<FollowerObject>(f).turn[1] = -K_FLOAT_EPSILON() / 2;
  step();
  EXPECT_EQ(head(cart_).angles[1], 0.25f + K_FLOAT_EPSILON());
  at<FollowerObject>(f).turn[1] = -K_FLOAT_EPSILON();
  step();
  EXPECT_EQ(head(cart_).angles[1], 0.25f);
}

TEST_F(FollowerTest, AKeyPathFollowerStepsThePathsTimeAndTakesTheCeilingAtTheLimit) {
  // Constants that keep the arithmetic exact: the box's sides at +-0.125, a scale of 8.
  constexpr uint32_t LIMIT_ADDR = 0x0018FE4C, SCALE_ADDR = 0x0018FE50;
  guest_write<float>(FLOAT_EPSILON_ADDR, 0.125f);
  guest_write<float>(FLOAT_NEG_EPSILON_ADDR, -0.125f);
  guest_write<float>(SCALE_ADDR, 8.0f);
  struct Case {
    float limit;
    int32_t at_load, after_step;
  };
  // A version-0 follower takes its parameter from the path's start (30 ms) and, not turning,
  // runs one step at once (its time only); a next time at the limit or beyond is the ceiling.
  for (const Case& c : {Case{500.0f, 40, 50}, Case{30.0f, 9999, 9999}}) {
    SCOPED_TRACE(c.limit);
    guest_write<float>(LIMIT_ADDR, c.limit);
    world_test::calls().clear();
    const uint32_t f = load_cart({.class_version = 0,
                                  .linked = level::key_path({.name = "path"}, {.start_time = 30, .step = 10})});
    ASSERT_NE(body(f), 0u);
    EXPECT_EQ(param(f), 0.125f * static_cast<float>(c.at_load));
    send_msg_11002(f, 1);
    step();
    // The parameter holds the time the parent was placed at, scaled down.
    EXPECT_EQ(param(f), 0.125f * static_cast<float>(c.after_step));
    destroy_now(f);
    destroy_now(cart_);
  }
}

// A follower's resource visit goes on to the children of the object it follows.
TEST_F(FollowerTest, AFollowersVisitReachesTheChildrenOfTheObjectItFollows) {
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  const uint32_t f = load_cart(
      {.linked = level::label_object(
           {.name = "sign", .children = {level::key_path({.name = "rail"}, {.range_max = 10, .instance = track})}},
           0)});
  ASSERT_NE(body(f), 0u);
  const std::vector<uint32_t> paths = live_objects(KEY_PATH_CLASS);
  ASSERT_EQ(paths.size(), 1u);
  const uint32_t instance = at<KeyPathObject>(paths[0]).instance;
  ASSERT_NE(instance, 0u);
  const uint32_t rec = crt_calloc(1, 64);
  guest_write<uint32_t>(rec, 1);  // collect all
  EXPECT_EQ(world18_link(f, rec), 1u);
  // Without the object it follows, nothing answers the visit.
  at<FollowerObject>(f).linked = 0;
  EXPECT_EQ(world18_link(f, rec), 0u);
  crt_free(rec);
}

// A follower the class's pool has no room for loads as no object (0).
TEST_F(FollowerTest, AFollowerWithoutRoomLoadsAsNone) {
  const weapon_test::RefusedClasses full(WORLD_GROUP, {FOLLOWER_CLASS});
  EXPECT_EQ(load_object(level::follower_object({.name = "follow"}, {})), 0u);
}

// A key path the sequence switched counts while on and is set back to its start time at the stop.
TEST_F(SequenceTest, ASequenceThatSwitchedAKeyPathSetsItsTimeBackWhenItStops) {
  const level::Resource track = [](LevelStreamWriter& w) { level::write_path_instance(w, "track", 1, {}); };
  const uint32_t k = load_object(level::key_path(
      {.name = "rail", .switch_state = 2},
      {.range_min = 100, .range_max = 1000, .start_time = 200, .current_time = 640, .step = 30, .instance = track}));
  ASSERT_NE(body(k), 0u);
  level::Sequence s;
  s.items = {{.kind = SEQ_SWITCH, .start_ms = 33, .end_ms = 66}, {.kind = SEQ_CAPTION, .end_ms = 99}};
  const uint32_t h = load_object(level::sequence_object({}, s));
  item(items(h)[0]).target = k;
  world17_start(h);
  step();
  step();
  EXPECT_GT(at<KeyPathObject>(k).current_time, 640);  // counted while switched on
  for (int i = 0; i < 4 && seq(h).running; ++i) step();
  EXPECT_EQ(seq(h).running, 0u);
  EXPECT_EQ(at<KeyPathObject>(k).current_time, 200);
  EXPECT_EQ(head(k).switch_state, 2u);
}

// At its stop a sequence switches each switch item's target off, whatever state other than off
// the target was left in.
TEST_F(SequenceTest, AStoppedSequenceSwitchesItsTargetsOffFromAnyState) {
  for (const uint32_t state : {0u, 1u, 3u}) {
    SCOPED_TRACE(state);
    const uint32_t rail =
        load_object(level::point_list({.name = "rail"}, {.points = {{0, 0, 0}, {0, 0, 8}}, .step = 0.25f}));
    const uint32_t h = running_sequence_aimed_at(SEQ_SWITCH, rail);
    ASSERT_EQ(seq(h).running, 1u);
    head(rail).switch_state = state;
    world17_stop(h);
    EXPECT_EQ(seq(h).running, 0u);
    EXPECT_EQ(head(rail).switch_state, 2u);
    destroy_now(h);
    destroy_now(rail);
  }
}

// Only a switch item's target is switched off and reset at the stop: a caption item whose target
// word names a switched-on point list leaves the list on, at its parameter.
TEST_F(SequenceTest, AStoppedSequenceLeavesTheTargetOfAnItemThatIsNoSwitch) {
  const uint32_t rail =
      load_object(level::point_list({.name = "rail"}, {.points = {{0, 0, 0}, {0, 0, 8}}, .step = 0.25f}));
  const uint32_t h = running_sequence_aimed_at(SEQ_CAPTION, rail);
  ASSERT_EQ(seq(h).running, 1u);
  head(rail).switch_state = 1;
  at<PointListObject>(rail).current = 0.625f;
  world17_stop(h);
  EXPECT_EQ(seq(h).running, 0u);
  EXPECT_EQ(head(rail).switch_state, 1u);
  EXPECT_EQ(at<PointListObject>(rail).current, 0.625f);
  destroy_now(h);
  destroy_now(rail);
}

TEST_F(FollowerTest, ASequenceThatSwitchedAFollowerResetsItWhenItStops) {
  // The sequence switches the turning follower on from 33 to 99 ms; at the stop (past 132 ms)
  // the follower is reset, and the cart's angles come back to those saved at the switch-on.
  const uint32_t f = load_cart({.linked = level::label_object({.name = "sign"}, 0), .turn = {0, 0.5f, 0}});
  level::Sequence s;
  s.items = {{.kind = SEQ_SWITCH, .start_ms = 33, .end_ms = 99}, {.kind = SEQ_CAPTION, .end_ms = 132}};
  const uint32_t h = load_object(level::sequence_object({}, s));
  item(items(h)[0]).target = f;
  world17_start(h);
  std::vector<float> angles;
  for (int i = 0; i < 5; ++i) {
    step();
    angles.push_back(head(cart_).angles[1]);
  }
  // On at 33 (the follower's slot ticks after the sequence's, in the same update), off at 132,
  // the stop at 165.
  EXPECT_EQ(angles, (std::vector<float>{0.75f, 1.25f, 1.75f, 1.75f, 0.25f}));
  EXPECT_EQ(head(f).switch_state, 2u);
  EXPECT_EQ(seq(h).running, 0u);
}

}  // namespace
