// End to end: the display's texts in a level made by the level builder and run by the outer flow
// through the real frame loop. The level's script starts, at its first evaluation, a countdown on
// an event slot that its player's display shows as the top caption, and posts two status notices,
// each a UI text with a spoken line streamed from its own file (the first with a picture). The
// gameplay update takes the first notice from the queue and shows it on the first player's
// display: its text on the subtitle strip, its picture in the picture panel, and its spoken line
// through the sound layer's streamed sound, played by the sound library over the emulated audio
// processor. The script's second event clears the slot once the countdown has run out, which
// takes the caption away; the stream's end takes the subtitle and the picture away, and the next
// notice then shows. A status box opened over the view lives for its lifetime and draws nothing.
//
// The audio processor runs without its frame thread: each update step renders the frames of the
// step's 33 ms, and the file requests the stream makes are served at each step, as the file
// worker would serve them, so that each run plays the same.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/level_script/script_records.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/object_framework/script_actions.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/render_front_end/text.h"
#include "game/game_shell/sound_internal.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "sdk/crt/crt_heap.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/status_notice.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/system_library/file_io.h"
#include "runtime/guest_window.h"
#include "runtime/mmio_trap.h"
#include "tests/audio/apu_fixture.h"
#include "tests/game/screens/level_flow/display_level_fixture.h"

namespace {

using namespace display_level_test;

constexpr uint32_t SLOT = 20;            // the countdown's event slot
constexpr int32_t COUNTDOWN_MS = 1500;   // shown as 0:01, then 0:00
constexpr int32_t NOTICE_MS = 3000;      // the notices' duration (their subtitles' paging)
const char* const FIRST_SPEECH = "notice_first";
const char* const SECOND_SPEECH = "notice_second";
const char* const PICTURE = "notice_picture";
// The first spoken line is longer than the stream's ring, so that the ring is fed while it plays;
// the second fits the ring.
constexpr uint32_t FIRST_SPEECH_BYTES = 80000, SECOND_SPEECH_BYTES = 12000;
// The audio processor's frames in one update step (32 samples at 48 kHz each): 33 ms a step.
constexpr int APU_FRAMES_PER_STEP = 50;

std::vector<uint8_t> speech_bytes(uint32_t n, uint8_t salt) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 13) ^ (i >> 7) ^ salt);
  return v;
}

// A script action record of class `cls` with its own fields.
level::Entry action(uint32_t cls, int32_t version, std::function<void(LevelStreamWriter&)> fields) {
  return [=](LevelStreamWriter& w) {
    const size_t t = w.begin_record(ACTION_GROUP, cls, 0, version);
    w.name64("act");
    w.absent();  // no targets
    w.absent();
    w.absent();
    fields(w);
    w.end_object(t);
  };
}

// A notice action (class 3): its UI text, its spoken line's name, its picture (external, by name)
// and its duration.
level::Entry notice_action(int32_t text, const char* speech, const char* picture) {
  return action(3, 3, [=](LevelStreamWriter& x) {
    x.i32(text);
    std::vector<char> field(260, 0);
    std::memcpy(field.data(), speech, std::strlen(speech));
    x.bytes(field.data(), field.size());
    if (picture) x.external(TXR_TYPE, picture);
    else x.absent();
    x.u32(NOTICE_MS);
  });
}

// What the display, the sound layer, the notices and the slot held at the start of an update step
// (after the step before and its frame).
struct Step {
  uint32_t caption_shown = 0;
  std::string caption;
  int32_t strip_text = 0, strip_width = 0, reveal = 0;
  uint32_t picture = 0, stream_playing = 0, stream_open = 0, notices_waiting = 0, status_box = 0;
  int32_t remaining = 0, slot_value = 0;
  uint8_t ring_first = 0;  // the stream ring's first byte
  size_t sounding = 0;      // samples of the step's output that are not silent
};

class DisplayTextLevel : public DisplayLevel, public ApuRig {
 protected:
  void SetUp() override {
    DisplayLevel::SetUp();
    ApuRig::start(threadless());
    // The processor's register pages trapped as the program's start-up traps them (the
    // push-buffer thread then leaves the processor's words alone).
    ASSERT_TRUE(mmio_claim_range(APU_TRAP_BASE, APU_TRAP_LAST, &ApuRig::apu_handler, nullptr, "display texts"));
    ASSERT_TRUE(apu_range_trap_arm());
    ASSERT_TRUE(mmio_trap_install());
    guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
    sound_layer_init();
    ASSERT_NE(sound_layer_state().device, 0u);
    // The image's countdown format, the font, the strip's and the panel's pictures, the notice's
    // picture and the two spoken lines (the UI texts come with load_the_texts).
    const char format[] = "%d:%02d";
    std::memcpy(g2h(EVENT_SLOT_TIME_FORMAT_ADDR), format, sizeof format);
    put_texture("font", 256, 256, 0xF0F0F0);
    put_texture(SUBTITLE_STRIP_TEXTURE, 64, 128, 0x2040A0);
    put_texture(DISPLAY_FRAME_TEXTURE, 256, 256, 0x2080C0);
    put_texture(PICTURE, 64, 64, 0xE04040);
    res_test::put_file(std::string("D:/media/streams/") + FIRST_SPEECH, speech_bytes(FIRST_SPEECH_BYTES, 5));
    res_test::put_file(std::string("D:/media/streams/") + SECOND_SPEECH, speech_bytes(SECOND_SPEECH_BYTES, 9));
  }
  void TearDown() override {
    sound_layer_shutdown();
    apu_range_trap_disarm();
    plat::fault_trap_remove();
    ApuRig::stop();
    DisplayLevel::TearDown();
  }

  // The UI text table with the notices' texts (index 0 is no text for the strip).
  void load_the_texts() {
    register_table_type();
    std::memcpy(g2h(TEXT_TABLE_BASE_NAME_ADDR), "uitext", 7);
    guest_write<uint32_t>(TEXT_TABLE_HANDLE_ADDR, 0);
    ASSERT_EQ(load_text_table(), 1u);
    const uint32_t table = text_table_handle();
    GuestStackFrame f;
    const auto add = [&](const char* key, const char* text) {
      const uint32_t k = f.alloc(64), t = f.alloc(128);
      std::strcpy(reinterpret_cast<char*>(g2h(k)), key);
      std::strcpy(reinterpret_cast<char*>(g2h(t)), text);
      return table_add_entry(table, k, t);
    };
    ASSERT_EQ(add("none", ""), 0);
    first_text = add("first", "Bridge ahead");
    second_text = add("second", "Hold the line");
    ASSERT_GT(first_text, 0);
    ASSERT_GT(second_text, first_text);
  }

  // The level's script: at its first evaluation (its one condition, a sure chance, held from the
  // start) the countdown and the two notices; once the countdown reads 0 or less, the slot is
  // cleared.
  void give_the_script() {
    class_rows.insert(class_rows.end(), {{LEVELSCRIPT_GROUP, 0}, {CONDITION_GROUP, 4}, {CONDITION_GROUP, 14},
                                         {ACTION_GROUP, 3}, {ACTION_GROUP, 8}});
    const level::Entry sure = level::condition({.cls = 14, .class_version = 0, .state = 1, .name = "at once",
                                                .fields = [](LevelStreamWriter& x) { x.i32(100); }});
    const level::Entry run_out = level::condition({.cls = 4, .class_version = 1, .name = "run out",
                                                   .fields = [](LevelStreamWriter& x) { x.words({SLOT, 0, 0, 0}); }});
    const level::Entry countdown =
        action(8, 1, [](LevelStreamWriter& x) { x.words({SLOT, uint32_t(COUNTDOWN_MS), uint32_t(-1), 1, 1, 0}); });
    const level::Entry clear = action(8, 1, [](LevelStreamWriter& x) { x.words({SLOT, 0, 0, 0, 0, 0}); });
    const int32_t a = first_text, b = second_text;
    objects.push_back(level::level_script(
        {.name = "texts",
         .events = {{.name = "start", .conditions = {sure}, .actions = {countdown, notice_action(a, FIRST_SPEECH, PICTURE),
                                                                         notice_action(b, SECOND_SPEECH, nullptr)}},
                    {.name = "time up", .conditions = {run_out}, .actions = {clear}}}}));
  }

  // A status box over the middle of the screen for `lifetime` ms, as a caller opens one.
  static uint32_t open_a_status_box(int32_t lifetime) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).rect = {200, 150, 440, 250};
    guest_ref<ScreenInitRecord>(record).class_word = static_cast<uint32_t>(lifetime);
    return create_object(SCREEN_GROUP, STATUS_BOX_CLASS, record, SCREEN_RECORD_BYTES);
  }

  // Runs the one-player level to frame `frames`; with `script` the level holds the script, and
  // `off_class` names an element of player 0's display hidden from the start.
  void run_texts(bool script, int frames, std::vector<uint8_t>& got, uint32_t off_class = 0) {
    if (script) give_the_script();
    with_player_start = true;
    last_frame = frames;
    steps.clear();
    if (two_players) outer_flow_test::plug_scripted_pad(1);
    at_hand_over = [this, off_class] {
      // The test image's match score limit is 0, which a two-player level has reached at once.
      if (two_players) guest_write<int32_t>(MATCH_SCORE_LIMIT_ADDR, 5);
      aim_the_cameras();
      // The player's saved option: subtitles shown.
      guest_write<uint32_t>(TEXT_BOX_OPTION_ADDR, 1);
      text_set_font_slot(0, find_or_load_resource(TXR_TYPE, guest_text("font")));
      if (off_class) set_instance_flag2(display_element(off_class), 0);
      if (with_box) box = open_a_status_box(BOX_LIFETIME_MS);
    };
    each_update = [this](int) {
      // The step's file requests are served, and the sound of the step before is rendered.
      while (sysapi_io_pump()) {
      }
      const size_t before = capture.samples.size();
      run_frames(APU_FRAMES_PER_STEP);
      Step s;
      for (size_t i = before; i < capture.samples.size(); ++i) s.sounding += capture.samples[i] != 0;
      if (const uint32_t c = resolve_handle(display_element(11))) {
        s.caption_shown = guest_ref<CaptionElement>(c).shown;
        s.caption = guest_ref<CaptionElement>(c).text;
      }
      if (const uint32_t t = resolve_handle(display_element(25))) {
        s.strip_text = guest_ref<SubtitleStripElement>(t).text_index;
        s.strip_width = guest_ref<SubtitleStripElement>(t).strip_width;
      }
      if (const uint32_t p = resolve_handle(display_element(23))) {
        s.picture = guest_ref<PicturePanelElement>(p).picture.texture;
        s.reveal = guest_ref<PicturePanelElement>(p).reveal;
      }
      const StreamState& st = sound_layer_state().stream;
      s.stream_playing = st.playing;
      s.stream_open = st.file != INVALID_FILE;
      s.remaining = st.remaining;
      s.ring_first = guest_read<uint8_t>(sound_layer_state().stream_ring);
      if (const uint32_t slot = event_slot_address(SLOT); slot && guest_ref<EventSlot>(slot).running)
        s.slot_value = guest_ref<EventSlot>(slot).value;
      for (uint32_t i = 0; i < STATUS_NOTICE_COUNT; ++i)
        s.notices_waiting += guest_ref<StatusNotice>(STATUS_NOTICES_ADDR + i * sizeof(StatusNotice)).text != 0;
      s.status_box = guest_read<uint32_t>(STATUS_SCREEN_HANDLE_ADDR);
      steps.push_back(s);
    };
    at_frame = [this] {
      // The second player's display: what its strip and panel hold.
      if (const uint32_t p = resolve_handle(player_object_handle(1)))
        if (const uint32_t d = resolve_handle(guest_ref<CameraController>(p).view.draw_object_b)) {
          const PlayerHudBody& h = guest_ref<PlayerHudBody>(d);
          if (const uint32_t t = resolve_handle(h.elem_c25)) second_strip_text = guest_ref<SubtitleStripElement>(t).text_index;
          if (const uint32_t q = resolve_handle(h.elem_c23)) second_picture = guest_ref<PicturePanelElement>(q).picture.texture;
        }
      if (const uint32_t b = resolve_handle(box)) box_panel_class = handle_class(guest_ref<ScreenObject>(b).children[0]);
      for (uint32_t cls : {11u, 23u, 25u})
        if (const uint32_t e = resolve_handle(display_element(cls))) rects[cls] = guest_read<Rect>(e + offsetof(ScreenElement, rect));
    };
    run_level(got);
    ASSERT_EQ(got.size(), size_t{W} * H * 4);
  }

  uint32_t guest_text(const char* s) {
    const uint32_t at = crt_calloc(1, static_cast<uint32_t>(std::strlen(s)) + 1);
    std::strcpy(reinterpret_cast<char*>(g2h(at)), s);
    return at;
  }

  static constexpr int32_t BOX_LIFETIME_MS = 400;
  int32_t first_text = 0, second_text = 0;
  bool with_box = true;
  uint32_t box = 0, box_panel_class = ~0u;
  int32_t second_strip_text = -1;
  uint32_t second_picture = ~0u;
  std::vector<Step> steps;
  std::map<uint32_t, Rect> rects;
};

// The box around the pixels at or below row `from` that differ between two frames (left > right
// when none).
display_level_test::Box differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t from = 0) {
  display_level_test::Box r{int32_t(W), int32_t(H), -1, -1};
  for (uint32_t y = from; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      if (pixel(a, x, y) != pixel(b, x, y)) {
        r.left = std::min(r.left, int32_t(x));
        r.top = std::min(r.top, int32_t(y));
        r.right = std::max(r.right, int32_t(x));
        r.bottom = std::max(r.bottom, int32_t(y));
      }
  return r;
}
void expect_inside(const display_level_test::Box& b, const display_level_test::Box& area, const char* what) {
  EXPECT_LE(b.left, b.right) << what << ": nothing drawn";
  EXPECT_GE(b.left, area.left) << what;
  EXPECT_GE(b.top, area.top) << what;
  EXPECT_LE(b.right, area.right) << what;
  EXPECT_LE(b.bottom, area.bottom) << what;
}

// The first step (counted from 1) at or after `from` for which `is` holds; 0 when none.
template <class Is>
size_t first_step(const std::vector<Step>& steps, size_t from, Is is) {
  for (size_t i = from ? from - 1 : 0; i < steps.size(); ++i)
    if (is(steps[i])) return i + 1;
  return 0;
}

constexpr int SHOWING_FRAME = 28, ENDED_FRAME = 150;

// The frame at which the caption counts down, the first notice's subtitle runs on the open strip
// and its picture is open in the panel while its spoken line plays, the second notice waiting.
// Each is seen against the same frame with its element switched off: it draws in its own place
// and nowhere else below the caption's line (a few of the caption's own pixels come out one step
// different when the strip has not drawn its text before it, so that line is left out there).
TEST_F(DisplayTextLevel, OnePlayersDisplayShowsTheCountdownCaptionAndTheNoticesSubtitleAndPicture) {
  load_the_texts();
  std::vector<uint8_t> got, no_caption, no_panel, no_strip;
  run_texts(true, SHOWING_FRAME, got);
  ASSERT_FALSE(steps.empty());
  const Step& s = steps.back();
  EXPECT_EQ(s.caption_shown, 1u);
  EXPECT_EQ(s.caption, "0:00") << "the countdown of 1.5 s, 0.5 s after it started";
  EXPECT_EQ(s.strip_text, first_text);
  EXPECT_EQ(s.strip_width, 330) << "the strip is open";
  EXPECT_NE(s.picture, 0u);
  EXPECT_EQ(s.reveal, 113) << "the picture is revealed whole";
  EXPECT_EQ(s.stream_playing, 1u) << "the first notice's spoken line plays";
  EXPECT_EQ(s.notices_waiting, 1u) << "the second notice waits";
  const std::map<uint32_t, Rect> at = rects;

  const auto without = [&](uint32_t cls, std::vector<uint8_t>& frame) {
    TearDown();
    SetUp();
    load_the_texts();
    run_texts(true, SHOWING_FRAME, frame, cls);
  };
  without(11, no_caption);
  without(23, no_panel);
  without(25, no_strip);
  // The caption: one line centred at 320 on row 40, whatever its element's rectangle.
  EXPECT_GT(changed_share(got, no_caption, {300, 41, 340, 59}), 0.9) << "the caption";
  expect_inside(differing(got, no_caption), {200, 38, 440, 62}, "the caption");
  // The strip: drawn 25 to the right of its rectangle, its ends and its middle opened to 330.
  const Rect st = at.at(25);
  EXPECT_GT(changed_share(got, no_strip, {st.left + 27, st.top + 2, st.left + 25 + 373, st.top + 115}), 0.8)
      << "the subtitle strip";
  expect_inside(differing(got, no_strip, 100), {st.left + 25, st.top, st.left + 25 + 375, st.top + 118},
                "the subtitle strip");
  // The panel: its picture over its rectangle, its frame from its lower left up.
  const Rect pn = at.at(23);
  EXPECT_GT(changed_share(got, no_panel, {pn.left + 2, pn.top + 2, pn.right - 2, int32_t(H) - 3}), 0.9) << "the picture";
  expect_inside(differing(got, no_panel, 100), {pn.left, pn.top - 100, pn.left + 130, int32_t(H) - 1}, "the picture panel");
  EXPECT_EQ(frame_hash(got), 14461002952215586624ull) << frame_hash(got);
}

// Run on: the spoken line is fed through the stream's ring while it plays and ends when the sound
// library has played it, at the time its length gives; its end takes the subtitle and the picture
// away and lets the second notice show, whose line ends it in turn. The countdown's run-out makes
// the script clear the slot, which takes the caption away; the status box ends with its lifetime.
// At the end the frame is that of the level without the script.
TEST_F(DisplayTextLevel, WhatEndsThemEndsThem) {
  load_the_texts();
  std::vector<uint8_t> got, plain;
  run_texts(true, ENDED_FRAME, got);
  ASSERT_EQ(steps.size(), size_t{ENDED_FRAME - 1});
  const auto bytes = speech_bytes(FIRST_SPEECH_BYTES, 5);
  // The first notice shows, and its line starts once its first read is in.
  const size_t shown = first_step(steps, 1, [&](const Step& s) { return s.strip_text == first_text; });
  const size_t started = first_step(steps, 1, [](const Step& s) { return s.stream_playing != 0; });
  ASSERT_NE(shown, 0u);
  EXPECT_EQ(started, shown + 1);
  EXPECT_EQ(steps[started - 1].ring_first, bytes[0]);
  // The processor's output is silent until the line plays, and sounds while it plays.
  for (size_t i = 1; i < started; ++i) EXPECT_EQ(steps[i - 1].sounding, 0u) << "step " << i;
  EXPECT_GT(steps[started + 1].sounding, 0u);
  // Fed: past the ring's middle the rest of the file comes into its first half.
  const size_t fed = first_step(steps, started, [](const Step& s) { return s.remaining < 0; });
  ASSERT_NE(fed, 0u);
  EXPECT_EQ(steps[fed - 1].ring_first, bytes[73728]);
  EXPECT_EQ(steps[fed - 1].stream_playing, 1u);
  // 80,000 bytes at 24,806 a second: about 98 steps of 33 ms.
  const size_t ended = first_step(steps, started, [](const Step& s) { return !s.stream_open; });
  ASSERT_NE(ended, 0u);
  EXPECT_GE(ended - started, 96u);
  EXPECT_LE(ended - started, 100u);
  for (size_t i = shown; i < ended; ++i) EXPECT_EQ(steps[i - 1].strip_text, first_text) << "step " << i;
  // The next step the strip takes the second notice, and the panel drops the picture and closes.
  const Step& next = steps[ended];
  EXPECT_EQ(next.strip_text, second_text);
  EXPECT_EQ(next.notices_waiting, 0u);
  EXPECT_EQ(next.stream_open, 1u) << "the second line loads";
  const size_t dropped = first_step(steps, ended, [](const Step& s) { return s.picture == 0; });
  EXPECT_LE(dropped, ended + 2);
  const size_t closed = first_step(steps, dropped, [](const Step& s) { return s.reveal == 0; });
  EXPECT_EQ(closed, dropped + 5) << "113 down by 20 a step";
  // The second line (12,000 bytes, about 15 steps) ends the second subtitle; the strip closes.
  const size_t second_end = first_step(steps, ended + 2, [](const Step& s) { return !s.stream_open; });
  ASSERT_NE(second_end, 0u);
  EXPECT_GE(second_end - ended, 14u);
  EXPECT_LE(second_end - ended, 19u);
  const size_t strip_done = first_step(steps, ended + 1, [](const Step& s) { return s.strip_text == 0; });
  EXPECT_EQ(strip_done, second_end + 1);
  EXPECT_EQ(steps.back().strip_width, 0);
  // The caption shows the countdown while the slot runs, and goes within two of the script's
  // evaluations (250 ms apart) after the slot reads 0.
  const size_t counting = first_step(steps, 1, [](const Step& s) { return s.caption_shown != 0; });
  ASSERT_NE(counting, 0u);
  EXPECT_EQ(steps[counting - 1].caption, "0:01");
  EXPECT_GT(steps[counting - 1].slot_value, 0);
  const size_t zero = first_step(steps, counting, [](const Step& s) { return s.slot_value == 0; });
  const size_t hidden = first_step(steps, counting, [](const Step& s) { return !s.caption_shown; });
  ASSERT_NE(zero, 0u);
  EXPECT_GT(hidden, zero);
  EXPECT_LE(hidden, zero + 16);
  EXPECT_EQ(steps.back().caption_shown, 0u);
  // The status box: tracked from its opening for its 400 ms, then gone.
  ASSERT_NE(box, 0u);
  EXPECT_EQ(steps.front().status_box, box);
  const size_t box_gone = first_step(steps, 1, [](const Step& s) { return s.status_box == 0; });
  EXPECT_EQ(box_gone, 14u) << "400 ms of 33 ms steps, seen at the start of the next";
  EXPECT_EQ(resolve_handle(box), 0u);

  TearDown();
  SetUp();
  with_box = false;
  run_texts(false, ENDED_FRAME, plain);
  EXPECT_EQ(frame_hash(got), frame_hash(plain)) << "all of them ended";
}

// A status box, as any caller opens one, takes the camera view's draw and draws nothing: the frame
// with it is the frame without it. It owns a framed panel over its rectangle.
TEST_F(DisplayTextLevel, TheStatusBoxOverTheViewDrawsNothing) {
  std::vector<uint8_t> got, without;
  run_texts(false, 8, got);
  ASSERT_NE(box, 0u);
  EXPECT_EQ(steps.back().status_box, box);
  EXPECT_EQ(box_panel_class, 2u) << "the box is live at the frame, with its panel";
  TearDown();
  SetUp();
  with_box = false;
  run_texts(false, 8, without);
  EXPECT_EQ(frame_hash(got), frame_hash(without));
}

// Split screen: the notices show on the first player's display alone, its strip and panel placed
// from its view's rectangle (the top half), the caption on the top line of the screen as ever.
TEST_F(DisplayTextLevel, WithTwoPlayersTheNoticesShowOnTheFirstPlayersDisplay) {
  add_a_second_player();
  load_the_texts();
  std::vector<uint8_t> got, no_caption, no_panel, no_strip;
  run_texts(true, SHOWING_FRAME, got);
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.back().caption_shown, 1u);
  EXPECT_EQ(steps.back().strip_text, first_text);
  EXPECT_NE(steps.back().picture, 0u);
  EXPECT_EQ(second_strip_text, 0) << "the second display shows no notice";
  EXPECT_EQ(second_picture, 0u);
  const std::map<uint32_t, Rect> at = rects;
  const auto without = [&](uint32_t cls, std::vector<uint8_t>& frame) {
    TearDown();
    SetUp();
    add_a_second_player();
    load_the_texts();
    run_texts(true, SHOWING_FRAME, frame, cls);
  };
  without(11, no_caption);
  without(23, no_panel);
  without(25, no_strip);
  const display_level_test::Box c = differing(got, no_caption), p = differing(got, no_panel, 100),
                                t = differing(got, no_strip, 100);
  const Rect st = at.at(25), pn = at.at(23);
  expect_inside(c, {200, 38, 440, 62}, "the caption");
  // The panel follows the first view's layout into the top half and is held to it, above the
  // divider.
  EXPECT_LT(pn.bottom, 320);
  EXPECT_GT(changed_share(got, no_panel, {pn.left + 2, pn.top + 2, pn.right - 2, 232}), 0.9) << "the picture";
  expect_inside(p, {pn.left, pn.top - 10, pn.left + 130, 234}, "the picture panel");
  // The strip keeps the rectangle its set-up gave it, 280 below the view's top: in the second
  // player's half, outside the first view, so nothing of it shows.
  EXPECT_GE(st.top, 240);
  EXPECT_GT(t.left, t.right) << "the strip draws nothing in the split screen";
  EXPECT_EQ(frame_hash(got), 17684879685696214800ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(DisplayTextLevel, TheDirect3D11BackEndDrawsTheTextsOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) {
    load_the_texts();
    run_texts(true, SHOWING_FRAME, frame);
  });
}

TEST_F(DisplayTextLevel, TheDirect3D11BackEndDrawsTheSplitScreensTextsOfTheCpuRasteriser) {
  add_a_second_player();
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) {
    load_the_texts();
    run_texts(true, SHOWING_FRAME, frame);
  });
}
#endif

}  // namespace
