// The flow screen's update over a child that stands in for each kind of sub-menu: the reaction of
// each kind to its child's outcome words (the kind opened next, or the front end's end), the back
// presses of the flow screen's own pad, the held pad sequence on the game menu, and the idle watch
// that plays the attract movie after a minute on the main list with no pad activity. The image's
// update table is planted as the title holds it; its open table is left empty, so an opening opens
// no real screen and shows as its log line.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_records.h"
#include "game/level/level_constants.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/group_type.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/guest_memory.h"
#include "tests/game/front_end_flow/catalogue_reset.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_bytes.h"

namespace {

constexpr uint32_t FLOW_CLASS = 1, CHILD_CLASS = 2, CHILD_BODY = 0x400;
constexpr uint32_t CODE_ENTRY_DONE = 0x344;
// The kinds of the image's update table.
enum Kind : int32_t {
  MAIN_LIST = 0, CODE_ENTRY = 2, SELECT = 3, SAVE = 4, LOAD = 5, MENU_SCREEN = 6, CREDITS = 7, GAME_MENU = 8,
  SELECT_SECOND = 9, NONE = 10, CREDITS_TOO = 13, GALLERY = 14, MATCH_OPTIONS = 15
};
// The child's outcome words, by body offset.
enum Word : uint32_t { W312 = 0x138, W320 = 0x140, W368 = 0x170, W372 = 0x174, W388 = 0x184, W392 = 0x188 };

class FlowUpdate : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    plant_image_bytes(front_end_image_bytes());
    std::memset(g2h(KIND_TABLE_ADDR), 0, 4 * FRONT_END_KINDS);
    guest_write<int32_t>(CHOOSER_KIND_ADDR, 12);  // kind 10 opens the chooser page's kind
    front_end_test::reset_catalogue();
    add_registry(SCREEN_GROUP, 4);
    add_class(SCREEN_GROUP, FLOW_CLASS, sizeof(FrontEndScreen));
    add_class(SCREEN_GROUP, CHILD_CLASS, CHILD_BODY);
    for (uint32_t k = 0; k < PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
    guest_write<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR, 0);
    guest_write<int32_t>(CREDITS_FINISHED_ADDR, 0);
    game_clock_ms() = 5000;
    flow_ = create(SCREEN_GROUP, FLOW_CLASS);
    flow().head.pad = 1;
  }
  void TearDown() override {
    for (uint32_t k = 0; k < PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
    if (base_) g_handler_behaviour = base_;
    GroupBaseTest::TearDown();
  }
  // The screen classes the open cases make, a flow screen among many of them, and a watch on the
  // class word each new child is made with (`class_word_`).
  void register_screen_classes(const std::vector<uint32_t>& classes) {
    add_registry(SCREEN_GROUP, 40);
    add_class(SCREEN_GROUP, FLOW_CLASS, sizeof(FrontEndScreen));
    for (const uint32_t cls : classes)
      if (cls != FLOW_CLASS) add_class(SCREEN_GROUP, cls, CHILD_BODY);
    flow_ = create(SCREEN_GROUP, FLOW_CLASS);
    flow().head.pad = 1;
    base_ = g_handler_behaviour;
    g_handler_behaviour = [this](uint32_t record, int32_t state, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_INIT && data && m.length >= sizeof(ScreenInitRecord))
        class_word_ = guest_read<ScreenInitRecord>(data).class_word;
      return base_(record, state, m, data);
    };
  }
  FrontEndScreen& flow() { return guest_ref<FrontEndScreen>(resolve_handle(flow_)); }
  // A new child of `kind` with these outcome words.
  uint32_t open(int32_t kind, const std::vector<std::pair<uint32_t, uint32_t>>& words = {}) {
    const uint32_t child = create(SCREEN_GROUP, CHILD_CLASS);
    for (const auto& [offset, value] : words) guest_write<uint32_t>(resolve_handle(child) + offset, value);
    flow().child = child;
    flow().kind = kind;
    flow().stamp = static_cast<uint32_t>(game_clock_ms());
    return child;
  }
  // One update; the kinds it opened, in order, as "a b". Its log lines are kept in `lines_` (a
  // capture of the caller's own would see none of them while this one is open).
  std::string update() {
    {
      LogCapture log;
      screen0_update(flow_, 0, resolve_handle(flow_), 0, 0, 0);
      lines_ = log.lines();
    }
    std::string kinds;
    const std::string mark = "the flow screen opens kind ";
    for (const std::string& line : lines_)
      if (const size_t at = line.find(mark); at != std::string::npos)
        kinds += (kinds.empty() ? "" : " ") + std::to_string(std::stoi(line.substr(at + mark.size())));
    return kinds;
  }
  bool closing() { return (flow().head.flags & SCREEN_CLOSING) != 0; }
  // The level's music stream, playing `track` (a buffer word: the start runs, the sound calls find
  // no device), as the flow screen's own music.
  MusicPayload& playing_music(int32_t track) {
    register_mus_type();
    const uint32_t music = alloc_resource_slot(MUS_TYPE);
    EXPECT_NE(music, 0u);
    MusicPayload& m = guest_ref<MusicPayload>(resource_record(music));
    m.main_buffer = 0x00123400;
    m.started = 1;
    m.current_track = track;
    level_music() = music;
    flow().music = music;
    return m;
  }
  // The last update's log lines holding `needle`.
  std::vector<std::string> lines_with(const std::string& needle) const {
    std::vector<std::string> out;
    for (const std::string& line : lines_)
      if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
  }
  std::vector<std::string> lines_;
  uint32_t flow_ = 0;
  HandlerBehaviour base_;
  uint32_t class_word_ = 0;
};

// Each kind's reaction to its child's words: which kind opens next (none: ""), or the front end
// ends (closing); a kind whose child says nothing keeps it.
TEST_F(FlowUpdate, EachKindReactsToItsChildsOutcomeWords) {
  struct Case {
    const char* what;
    int32_t kind;
    std::vector<std::pair<uint32_t, uint32_t>> words;
    std::string opened;
    bool closing = false;
    int32_t group = 0;  // the current catalogue entry's group
    uint32_t from_main = 0;
    uint32_t param = 0;  // the parameter the opened kind gets
  };
  // The game menu stands at 3, the main list at 6, the current catalogue entry is 4.
  const Case cases[] = {
      {"selection accepted, entry of group 7: the second selection", SELECT, {{W388, 1}}, "9", false, 7, 0, 1},
      {"selection accepted, another group: the level starts", SELECT, {{W388, 1}}, "", true, 3},
      {"accepted wins over backed out", SELECT, {{W388, 1}, {W392, 1}}, "9", false, 7, 0, 1},
      {"selection backed out: the chooser page at the entry", SELECT, {{W392, 1}}, "12", false, 0, 0, 4},
      {"selection undecided", SELECT, {}, ""},
      {"second selection accepted: the match options", SELECT_SECOND, {{W388, 1}}, "15", false, 0, 0, 0},
      {"second selection backed out: the selection", SELECT_SECOND, {{W392, 1}}, "3", false, 0, 0, 0},
      {"second selection undecided", SELECT_SECOND, {}, ""},
      {"match options accepted: the level starts", MATCH_OPTIONS, {{W392, 1}}, "", true},
      {"accepting wins over backing out", MATCH_OPTIONS, {{W392, 1}, {W388, 1}}, "", true},
      {"match options backed out: the second selection", MATCH_OPTIONS, {{W388, 1}}, "9", false, 0, 0, 1},
      {"save done", SAVE, {{W388, 1}}, "8", false, 0, 0, 3},
      {"save backed out", SAVE, {{W392, 1}}, "8", false, 0, 0, 3},
      {"save undecided", SAVE, {}, ""},
      {"game loaded: the game menu at its second line", LOAD, {{W368, 1}}, "8", false, 0, 0, 1},
      {"load backed out: the main list", LOAD, {{W372, 1}}, "0", false, 0, 0, 6},
      {"load undecided", LOAD, {{W388, 1}}, ""},
      {"menu screen left, opened from the game menu", MENU_SCREEN, {{W312, 1}}, "8", false, 0, 0, 3},
      {"menu screen left, opened from the main list", MENU_SCREEN, {{W312, 1}}, "0", false, 0, 1, 6},
      {"menu screen open", MENU_SCREEN, {{W388, 1}}, ""},
      {"gallery left: the catalogue chooser", GALLERY, {{W320, 1}}, "1", false, 0, 0, 0},
      {"gallery open", GALLERY, {{W312, 1}}, ""},
      {"code entered, from the game menu", CODE_ENTRY, {{CODE_ENTRY_DONE, 1}}, "8", false, 0, 0, 3},
      {"code entered, from the main list", CODE_ENTRY, {{CODE_ENTRY_DONE, 1}}, "0", false, 0, 1, 6},
      {"code entry open", CODE_ENTRY, {}, ""},
      {"the empty kind", NONE, {{W388, 1}, {W392, 1}}, ""},
  };
  // The open cases of the kinds the reactions open, so each opening makes its child.
  const std::pair<int32_t, uint32_t> open_cases[] = {{0, 0x35107}, {1, 0x351DB}, {3, 0x351CD}, {8, 0x35307},
                                                     {9, 0x3532F}, {12, 0x351DB}, {15, 0x35357}};
  register_screen_classes({11, 2, 1, 18, 19, 28});
  for (const auto& [kind, address] : open_cases)
    guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * static_cast<uint32_t>(kind), address);
  guest_write<uint32_t>(MAIN_LIST_POSITION_ADDR, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    front_end_test::catalogue_entry_ref(4).group = c.group;
    set_current_catalogue_index(4);
    flow().head.flags = 0;
    flow().from_main = c.from_main;
    guest_write<uint32_t>(GAME_MENU_POSITION_ADDR, 3);
    const uint32_t child = open(c.kind, c.words);
    g_deliveries.clear();
    class_word_ = 0xFFFFFFFFu;
    EXPECT_EQ(update(), c.opened);
    EXPECT_EQ(class_word_, c.opened.empty() ? 0xFFFFFFFFu : c.param);
    // The child was told to update first, by the flow screen, with no data.
    ASSERT_FALSE(g_deliveries.empty());
    EXPECT_EQ(g_deliveries[0].id, MSG_SCREEN_UPDATE);
    EXPECT_EQ(g_deliveries[0].handle, child);
    EXPECT_EQ(g_deliveries[0].sender, flow_);
    EXPECT_EQ(g_deliveries[0].data, 0u);
    EXPECT_EQ(g_deliveries[0].length, 0u);
    EXPECT_EQ(closing(), c.closing);
    // The child got its update; an opening replaced it.
    EXPECT_EQ(flow().child == child, c.opened.empty());
    if (c.kind == LOAD && c.opened == "8") EXPECT_EQ(guest_read<uint32_t>(GAME_MENU_POSITION_ADDR), 1u);
    else EXPECT_EQ(guest_read<uint32_t>(GAME_MENU_POSITION_ADDR), 3u);
    if (c.opened.empty()) destroy_object(child);
    else destroy_object(flow().child);
  }
}

// The catalogue chooser's outcome (kinds 1, 11 and 12): confirmed opens the selection; backed out
// the game menu, putting the saved game flags back from the two later choosers and the remembered
// roster choices to their defaults from the last; the extra choice the gallery. The selection and
// the gallery open with parameter 0, the game menu at its remembered line.
TEST_F(FlowUpdate, TheChoosersOutcomeOpensTheNextKindAndPutsBackWhatItChanged) {
  constexpr uint32_t CONFIRMED = 544, CANCELLED = 548, EXTRA = 552;
  const std::pair<int32_t, uint32_t> open_cases[] = {{3, 0x351CD}, {8, 0x35307}, {14, 0x351DB}};
  register_screen_classes({11, 2, 1, 18, 19, 28});
  for (const auto& [kind, address] : open_cases)
    guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * static_cast<uint32_t>(kind), address);
  struct Case {
    int32_t kind;
    uint32_t word;
    std::string opened;
    bool flags_back, roster_reset;
    uint32_t param;
  } const cases[] = {
      {1, CONFIRMED, "3", false, false, 0}, {1, CANCELLED, "8", false, false, 5}, {11, CANCELLED, "8", true, false, 5},
      {12, CANCELLED, "8", true, true, 5},  {12, EXTRA, "14", false, false, 0},   {11, CONFIRMED, "3", false, false, 0},
  };
  guest_write<uint32_t>(GAME_MENU_POSITION_ADDR, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " word " << c.word);
    game_flags_clear();
    game_flags_set(0x2);
    game_flags_save();
    game_flags_clear();
    game_flags_set(0x10);
    roster_choice(0) = 7;
    const uint32_t child = open(c.kind, {{c.word, 1}});
    class_word_ = 0xFFFFFFFFu;
    EXPECT_EQ(update(), c.opened);
    EXPECT_EQ(class_word_, c.param);
    EXPECT_EQ(game_flag_word(), c.flags_back ? 0x2u : 0x10u);
    EXPECT_EQ(roster_choice(0), c.roster_reset ? 1 : 7);
    if (flow().child != child) destroy_object(child);
    destroy_object(flow().child);
  }
  game_flags_clear();
}

// B or back on the flow screen's own pad (on any of the four ports when it listens to all) leaves
// the code entry and the credits; the credits also end when they have run through.
TEST_F(FlowUpdate, BackOnTheFlowsPadLeavesTheCodeEntryAndTheCredits) {
  struct Case {
    const char* what;
    int32_t kind;
    uint32_t flow_pad, port, channel;
    std::string opened;
  };
  const Case cases[] = {
      {"B on the flow's pad leaves the code entry", CODE_ENTRY, 1, 1, PAD_B, "8"},
      {"back on the flow's pad", CODE_ENTRY, 1, 1, PAD_BACK, "8"},
      {"B on another pad", CODE_ENTRY, 1, 0, PAD_B, ""},
      {"A is no back press", CODE_ENTRY, 1, 1, PAD_A, ""},
      {"a flow listening to every pad takes the last port", CODE_ENTRY, 0xFFFFFFFFu, 3, PAD_B, "8"},
      {"but not the replay record after the ports", CODE_ENTRY, 0xFFFFFFFFu, 4, PAD_B, ""},
      {"B leaves the credits for the chooser page", CREDITS, 2, 2, PAD_B, "12"},
      {"the second credits kind too", CREDITS_TOO, 2, 2, PAD_BACK, "12"},
      {"B on another pad keeps the credits", CREDITS, 2, 3, PAD_B, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flow().head.pad = c.flow_pad;
    const uint32_t child = open(c.kind);
    pad_record_ref(c.port).pressed[c.channel] = 1;
    EXPECT_EQ(update(), c.opened);
    pad_record_ref(c.port) = PadRecord{};
    if (c.opened.empty()) destroy_object(child);
  }
  guest_write<int32_t>(CREDITS_FINISHED_ADDR, 1);
  open(CREDITS);
  EXPECT_EQ(update(), "12");
}

// An entered code name sets its game flags and its message; leaving the code entry with back
// checks no name, whatever the entry holds.
TEST_F(FlowUpdate, AnEnteredCodeNameSetsItsFlagsAndBackChecksNone) {
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 1);  // the name's sound stream is not waited for
  constexpr uint32_t FIRST_CODE_NAME = 0x0018FDF0, CODE_ENTRY_TEXT = 0x14C;
  std::memcpy(g2h(FIRST_CODE_NAME), "OPENALL", 8);  // the first name sets flag 0x2, message 0x796
  for (const bool done : {false, true}) {
    SCOPED_TRACE(done ? "done" : "back");
    game_flags_clear();
    guest_write<uint32_t>(CODE_NAME_MESSAGE_ADDR, 5);
    const uint32_t child = open(CODE_ENTRY, {{CODE_ENTRY_DONE, done ? 1u : 0u}});
    std::memcpy(g2h(resolve_handle(child) + CODE_ENTRY_TEXT), "openAll", 8);
    pad_record_ref(1).pressed[PAD_B] = done ? 0 : 1;
    EXPECT_EQ(update(), "8");
    EXPECT_EQ(game_flag_word(), done ? 0x2u : 0u);
    EXPECT_EQ(guest_read<uint32_t>(CODE_NAME_MESSAGE_ADDR), done ? 0x796u : 5u);
    pad_record_ref(1) = PadRecord{};
  }
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
}

// On an active game menu both triggers held gate the pad sequence: while they are held the update
// does nothing more than the sequence's step (the menu gets no update), the sequence's last input
// opens the code entry, and letting a trigger go starts the sequence over.
TEST_F(FlowUpdate, TheHeldPadSequenceOnTheGameMenuOpensTheCodeEntry) {
  const auto hold = [](uint32_t port, float left, float right) {
    pad_record_ref(port).value[PAD_LEFT_TRIGGER] = left;
    pad_record_ref(port).value[PAD_RIGHT_TRIGGER] = right;
  };
  const auto progress = [] { return guest_read<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR); };
  // A trigger let go: the sequence starts over and the menu is updated.
  flow().head.flags = SCREEN_ACTIVE;
  uint32_t menu = open(GAME_MENU);
  const auto menu_updated = [&] {
    for (const Delivery& d : g_deliveries)
      if (d.id == MSG_SCREEN_UPDATE && d.handle == menu) return true;
    return false;
  };
  // Both held on the replay record after the four ports is no pad's hold either.
  struct Hold {
    uint32_t port;
    float left, right;
  };
  for (const Hold& h : {Hold{0, 0.0f, 0.0f}, {0, 0.5f, 0.0f}, {0, 0.0f, 0.5f}, {PAD_PORTS, 0.5f, 0.5f}}) {
    SCOPED_TRACE(testing::Message() << h.port << ": " << h.left << " " << h.right);
    hold(h.port, h.left, h.right);
    guest_write<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR, 3);
    g_deliveries.clear();
    EXPECT_EQ(update(), "");
    EXPECT_EQ(progress(), 0u);
    EXPECT_TRUE(menu_updated());
    hold(h.port, 0.0f, 0.0f);
  }
  // Both held on the first pad with no input: the sequence waits where it is and the menu rests.
  hold(0, 0.5f, 0.5f);
  guest_write<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR, 3);
  g_deliveries.clear();
  EXPECT_EQ(update(), "");
  EXPECT_EQ(progress(), 3u);
  EXPECT_FALSE(menu_updated());
  hold(0, 0.0f, 0.0f);
  guest_write<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR, 0);
  // Held on two pads: the start (the sequence's first input) is one step on.
  hold(2, 0.5f, 0.0f);
  hold(3, 0.0f, -0.25f);
  pad_record_ref(1).pressed[PAD_START] = 1;
  EXPECT_EQ(update(), "");
  EXPECT_EQ(progress(), 1u);
  pad_record_ref(1).pressed[PAD_START] = 0;
  // The last step opens the code entry, from wherever it stands.
  guest_write<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR, 6);
  pad_record_ref(0).pressed[PAD_DPAD_UP] = 1;
  EXPECT_EQ(update(), "2");
  EXPECT_EQ(progress(), 0u);
  EXPECT_EQ(flow().kind, CODE_ENTRY);
  pad_record_ref(0).pressed[PAD_DPAD_UP] = 0;
  // Neither an inactive flow screen nor another kind watches the sequence.
  for (const auto& [flags, kind] : {std::pair{0u, GAME_MENU}, {SCREEN_ACTIVE, MAIN_LIST}}) {
    flow().head.flags = flags;
    menu = open(kind);
    guest_write<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR, 6);
    pad_record_ref(0).pressed[PAD_DPAD_UP] = 1;
    EXPECT_EQ(update(), "");
    EXPECT_EQ(progress(), 6u);
    destroy_object(menu);
  }
}

// The update case of the open kind decides whether the idle watch runs after it: the no-reaction
// case goes on to it (the flow's pad activity restamps the flow), while the end case, an empty
// table word and a transfer into the image end the update before it. The empty word is said as
// the table's, not passed to the image.
TEST_F(FlowUpdate, OnlyTheNoReactionCaseGoesOnToTheIdleWatch) {
  constexpr uint32_t CASE_NONE = 0x37646, CASE_END = 0x379A5, IMAGE_ROUTINE = 0x00012340;
  const uint32_t slot = UPDATE_CASE_TABLE_ADDR + 4 * NONE, kept = guest_read<uint32_t>(slot);
  for (const uint32_t target : {CASE_NONE, CASE_END, 0u, IMAGE_ROUTINE}) {
    SCOPED_TRACE(testing::Message() << std::hex << target);
    guest_write<uint32_t>(slot, target);
    const uint32_t child = open(NONE);
    flow().stamp = 100;
    pad_record_ref(1).pressed[PAD_START] = 1;
    update();
    EXPECT_EQ(flow().stamp, target == CASE_NONE ? 5000u : 100u);
    EXPECT_EQ(lines_with("the flow screen's update table holds no case for 10:").size(), target == 0 ? 1u : 0u);
    EXPECT_EQ(flow().child, child);
    pad_record_ref(1) = PadRecord{};
    destroy_object(child);
  }
  guest_write<uint32_t>(slot, kept);
}

// Pad activity (a press of a click, a trigger or a button, not of a stick or the pad's directions)
// on the flow's pad keeps the idle watch's stamp at the clock; on the main list, more than a
// minute without it plays the attract movie, after which the stamp is the clock again.
TEST_F(FlowUpdate, TheIdleWatchFollowsPadActivityAndPlaysTheAttractMovieAfterAMinute) {
  open(SAVE);
  for (uint32_t channel = 0; channel < PAD_CHANNELS; ++channel) {
    const bool counts = channel == PAD_LEFT_CLICK || channel == PAD_RIGHT_CLICK || channel == PAD_LEFT_TRIGGER ||
                        channel == PAD_RIGHT_TRIGGER || (channel >= PAD_X && channel <= PAD_BACK);
    flow().stamp = 100;
    pad_record_ref(1).pressed[channel] = 1;
    pad_record_ref(2).pressed[PAD_A] = 1;  // another pad's press is not the flow's activity
    update();
    EXPECT_EQ(flow().stamp, counts ? 5000u : 100u) << "channel " << channel;
    pad_record_ref(1) = pad_record_ref(2) = PadRecord{};
  }
  // A flow on pad 0 takes only that pad's activity; one listening to every pad takes the four
  // ports', but not the replay records after them.
  struct Activity {
    uint32_t flow_pad, record;
    bool counts;
  };
  for (const Activity a : {Activity{0, 0, true}, {0, 2, false}, {0xFFFFFFFFu, 0, true}, {0xFFFFFFFFu, 3, true},
                           {0xFFFFFFFFu, 4, false}}) {
    SCOPED_TRACE(testing::Message() << "flow pad " << a.flow_pad << ", record " << a.record);
    flow().head.pad = a.flow_pad;
    flow().stamp = 100;
    pad_record_ref(a.record).pressed[PAD_START] = 1;
    update();
    EXPECT_EQ(flow().stamp, a.counts ? 5000u : 100u);
    pad_record_ref(a.record) = PadRecord{};
  }

  // A kind past the table's reacts in no way and skips the idle watch.
  flow().head.pad = 1;
  destroy_object(flow().child);
  open(static_cast<int32_t>(FRONT_END_KINDS));
  flow().stamp = 100;
  pad_record_ref(1).pressed[PAD_START] = 1;
  EXPECT_EQ(update(), "");
  EXPECT_EQ(lines_with("[FRONT]").size(), 0u);
  EXPECT_EQ(lines_with("[ICALL]").size(), 0u);
  EXPECT_EQ(flow().stamp, 100u);
  pad_record_ref(1) = PadRecord{};

  struct Case {
    int32_t kind;
    int32_t idle_ms;
    bool movie;
  };
  for (const Case c : {Case{MAIN_LIST, 60000, false}, {MAIN_LIST, 60001, true}, {GAME_MENU, 90000, false}}) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.idle_ms);
    destroy_object(flow().child);
    open(c.kind);
    flow().stamp = 7;
    game_clock_ms() = 7 + c.idle_ms;
    update();
    EXPECT_EQ(flow().stamp, c.movie ? static_cast<uint32_t>(game_clock_ms()) : 7u);
  }
}

// The attract movie plays with the front end's music paused; after it the music starts again on
// its first track (here switching from the third, whose place is kept for its next start). The
// frames that follow the movie are plain ones, without the 2-D overlay (whose draw would leave the
// 2-D vertex format selected).
TEST_F(FlowUpdate, TheAttractMoviePausesTheMusicAndStartsItAgainOnTheFirstTrack) {
  MusicPayload& m = playing_music(2);
  open(MAIN_LIST);
  flow().stamp = 7;
  game_clock_ms() = 7 + 60001;
  render_globals().vertex_shader_cache = 0;
  update();
  EXPECT_EQ(render_globals().vertex_shader_cache, 0u) << "no overlay drawn after the movie";
  const std::vector<std::string> music_lines = lines_with("[MUSIC]");
  ASSERT_EQ(music_lines.size(), 2u);
  EXPECT_NE(music_lines[0].find("pauses on track 2"), std::string::npos) << music_lines[0];
  EXPECT_NE(music_lines[1].find("resumes track 0"), std::string::npos) << music_lines[1];
  EXPECT_EQ(m.suspended, 0u) << "the music plays again after the movie";
  EXPECT_EQ(m.current_track, 0);
  EXPECT_EQ(m.transition_mode, 1u);
  // Under the limit no movie plays and the music is left alone.
  m.suspended = 0;
  m.current_track = 2;
  flow().stamp = static_cast<uint32_t>(game_clock_ms());
  update();
  EXPECT_EQ(m.suspended, 0u);
  EXPECT_EQ(m.current_track, 2);
  level_music() = 0;
}

// The flow screen's handler answers only in the default state: a message in any other state gets
// no answer, so the dispatcher passes it again in the default state.
TEST_F(FlowUpdate, TheFlowScreensHandlerAnswersOnlyInTheDefaultState) {
  const uint32_t message = scratch_;
  guest_write(message, MessageRecord{MSG_CONSTRUCT, 0, flow_, 0, 0, -1});
  const uint32_t header = handle_record(flow_), body = resolve_handle(flow_);
  const struct {
    uint32_t state, answer;
  } cases[] = {{static_cast<uint32_t>(DEFAULT_STATE), 1}, {0, 0}, {3, 0}, {DEFAULT_STATE - 1u, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(screen0_handle_message(header, body, c.state, message, 0, 0), c.answer) << "state " << c.state;
}

// The flow screen's end destroys its child and its two prompts, sets the selection highlight
// again, and pauses its music (the stream keeps its place) before giving the resource back.
TEST_F(FlowUpdate, TheFlowScreensEndDestroysItsChildAndPromptsAndPausesItsMusic) {
  playing_music(1);
  const uint32_t child = open(SAVE);
  const uint32_t right = create(SCREEN_GROUP, CHILD_CLASS), left = create(SCREEN_GROUP, CHILD_CLASS);
  flow().right_prompt = right;
  flow().left_prompt = left;
  guest_write<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR, 0);
  {
    LogCapture log;
    screen0_destroy(resolve_handle(flow_), flow_, 0, 0, 0, 0);
    lines_ = log.lines();
  }
  for (const uint32_t h : {child, right, left}) EXPECT_EQ(resolve_handle(h), 0u) << std::hex << h;
  EXPECT_EQ(guest_read<uint32_t>(SELECTION_HIGHLIGHT_FLAG_ADDR), 1u);
  const std::vector<std::string> music_lines = lines_with("[MUSIC]");
  ASSERT_EQ(music_lines.size(), 1u);
  EXPECT_NE(music_lines[0].find("pauses on track 1"), std::string::npos) << music_lines[0];
  level_music() = 0;
}

// The flow screen's start opens its first child: the main list (kind 0, at position 0 whatever
// position was kept) when no kind is asked for, else the asked kind with its parameter, after which
// the ask is spent.
TEST_F(FlowUpdate, TheStartOpensTheMainListOrTheAskedKindOnce) {
  register_screen_classes({11, 26});
  guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * 0, 0x35107);  // the main list: class 11
  guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * 6, 0x35165);  // the menu screen: class 26
  const struct {
    int32_t asked;
    uint32_t cls, class_word;
  } cases[] = {{-1, 11, 0}, {MENU_SCREEN, 26, 0x21}};
  // The backdrop's switched object, found by its name, is switched on (value 1) at each start.
  constexpr uint32_t SWITCHED_SLOT = 25;
  add_world_class(SWITCHED_SLOT, false);
  std::memcpy(g2h(SWITCHED_OBJECT_NAME_ADDR), "switched", 9);
  const uint32_t switched = make_world_object(SWITCHED_SLOT, "switched");
  ASSERT_NE(resolve_handle(switched), 0u);
  std::vector<uint32_t> switches;
  const HandlerBehaviour inner = g_handler_behaviour;
  g_handler_behaviour = [&](uint32_t record, int32_t state, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_WORLD_SWITCH && m.target == switched && data) switches.push_back(guest_read<uint32_t>(data));
    return inner(record, state, m, data);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "asked kind " << c.asked);
    switches.clear();
    guest_write<int32_t>(FIRST_CHILD_KIND_ADDR, c.asked);
    guest_write<uint32_t>(FIRST_CHILD_PARAM_ADDR, 0x21);
    guest_write<uint32_t>(MAIN_LIST_POSITION_ADDR, 9);
    class_word_ = 0xFFFFFFFFu;
    const uint32_t screen = create(SCREEN_GROUP, FLOW_CLASS);
    std::memset(g2h(scratch_), 0, SCREEN_RECORD_BYTES);
    screen0_init(scratch_, resolve_handle(screen), screen, 0, 0, 0);
    const uint32_t child = guest_ref<FrontEndScreen>(resolve_handle(screen)).child;
    ASSERT_NE(child, 0u);
    EXPECT_EQ(handle_class(child), c.cls);
    EXPECT_EQ(class_word_, c.class_word);
    EXPECT_EQ(guest_read<int32_t>(FIRST_CHILD_KIND_ADDR), -1);
    EXPECT_EQ(switches, std::vector<uint32_t>{1});
    destroy_object(child);
    destroy_object(screen);
  }
  g_handler_behaviour = inner;
  std::memset(g2h(SWITCHED_OBJECT_NAME_ADDR), 0, 9);
}

// The start makes the two prompts, each over its fixed box 80 wide and 40 high at the bottom (left
// at x 290, right at x 381, both at y 374), anchored by the prompt's bits and owned by the screen.
TEST_F(FlowUpdate, TheStartMakesBothPromptsOverTheirFixedBoxes) {
  register_screen_classes({11});
  guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * 0, 0x35107);  // the main list: class 11
  guest_write<int32_t>(FIRST_CHILD_KIND_ADDR, -1);
  add_registry(ELEMENT_GROUP, 24);
  add_class(ELEMENT_GROUP, PROMPT_CLASS, 64);
  std::vector<ElementInitRecord> made;
  const HandlerBehaviour inner = g_handler_behaviour;
  g_handler_behaviour = [&](uint32_t record, int32_t state, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_INIT && data && handle_group(m.target) == ELEMENT_GROUP && m.length >= sizeof(ElementInitRecord))
      made.push_back(guest_read<ElementInitRecord>(data));
    return inner(record, state, m, data);
  };
  const uint32_t screen = create(SCREEN_GROUP, FLOW_CLASS);
  std::memset(g2h(scratch_), 0, SCREEN_RECORD_BYTES);
  screen0_init(scratch_, resolve_handle(screen), screen, 0, 0, 0);
  g_handler_behaviour = inner;
  const FrontEndScreen& f = guest_ref<FrontEndScreen>(resolve_handle(screen));
  EXPECT_EQ(handle_class(f.left_prompt), PROMPT_CLASS);
  EXPECT_EQ(handle_class(f.right_prompt), PROMPT_CLASS);
  ASSERT_EQ(made.size(), 2u);
  const int32_t lefts[2] = {290, 381};
  for (uint32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ((std::array<int32_t, 4>{made[k].rect[0], made[k].rect[1], made[k].rect[2], made[k].rect[3]}),
              (std::array<int32_t, 4>{lefts[k], 374, lefts[k] + 80, 414}));
    EXPECT_EQ(made[k].scale, 15u);
    EXPECT_EQ(made[k].owner, screen);
  }
  destroy_object(f.child);
  destroy_object(screen);
}

// Each case of the image's open table makes its own screen class, with the kind's parameter or the
// case's own class word; the chooser page then syncs its catalogue range by the kind that opened it
// (kind 1: groups 0-4, kind 11: group 5, kind 12 and kind 10 through the chooser's kind: group 7).
TEST_F(FlowUpdate, EachOpenCaseMakesItsScreenClassAndTheChooserSyncsItsRange) {
  struct Case {
    uint32_t address;
    int32_t kind;
    uint32_t cls, class_word;
    int32_t low, high;  // the chooser's range after the opening (-1: not synced)
  };
  constexpr uint32_t PARAM = 0x3D;
  const Case cases[] = {
      {0x35107, 0, 11, PARAM, -1, -1},  {0x35165, 6, 26, PARAM, -1, -1},  {0x351CD, 3, 1, PARAM, -1, -1},
      {0x351DB, 1, 2, PARAM, 0, 4},     {0x351DB, 11, 2, PARAM, 5, 5},    {0x351DB, 12, 2, PARAM, 7, 7},
      {0x351DB, 10, 2, PARAM, 7, 7},    {0x351DB, 4, 2, PARAM, -1, -1},   {0x3526D, 5, 29, PARAM, -1, -1},
      {0x3528F, 7, 15, PARAM, -1, -1},  {0x352A6, 13, 8, 0, -1, -1},      {0x352B3, 14, 8, 1, -1, -1},
      {0x352D9, 2, 35, PARAM, -1, -1},  {0x35307, 8, 18, PARAM, -1, -1},  {0x3532F, 9, 19, PARAM, -1, -1},
      {0x35357, 15, 28, PARAM, -1, -1},
  };
  std::vector<uint32_t> classes;
  for (const Case& c : cases) classes.push_back(c.cls);
  register_screen_classes(classes);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " case " << std::hex << c.address);
    std::memset(g2h(KIND_TABLE_ADDR), 0, 4 * FRONT_END_KINDS);
    guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * static_cast<uint32_t>(c.kind == 10 ? 12 : c.kind), c.address);
    guest_write<int32_t>(CHOOSER_GROUP_LOW_ADDR, -1);
    guest_write<int32_t>(CHOOSER_GROUP_HIGH_ADDR, -1);
    class_word_ = 0xFFFFFFFFu;
    constexpr uint32_t KEPT = 7;
    flow().from_main = KEPT;
    screen0_open_child(flow_, resolve_handle(flow_), c.kind, PARAM);
    const uint32_t child = flow().child;
    ASSERT_NE(child, 0u);
    EXPECT_EQ(handle_class(child), c.cls);
    EXPECT_EQ(class_word_, c.class_word);
    // The main list marks the flow as come from it, the menu screen as not; the others keep it.
    EXPECT_EQ(flow().from_main, c.address == 0x35107 ? 1u : c.address == 0x35165 ? 0u : KEPT);
    EXPECT_EQ(guest_read<int32_t>(CHOOSER_GROUP_LOW_ADDR), c.low);
    EXPECT_EQ(guest_read<int32_t>(CHOOSER_GROUP_HIGH_ADDR), c.high);
  }
}

// The main list's confirmed line opens its page: a new game the game menu at its second line (the
// flags cleared), loading the load page and the menu screen, each as the second-screen word
// asks; a line past them opens nothing. The list's position is remembered.
TEST_F(FlowUpdate, TheMainListsLinesOpenTheirPages) {
  struct Case {
    uint32_t line;
    std::string opened;
    uint32_t param;
  } const cases[] = {{0, "8", 1}, {1, "5", 0}, {2, "6", 0}, {3, "", 0}};
  const std::pair<int32_t, uint32_t> open_cases[] = {{8, 0x35307}, {5, 0x3526D}, {6, 0x35165}};
  register_screen_classes({CHILD_CLASS, 18, 29, 26});
  for (const auto& [kind, address] : open_cases)
    guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * static_cast<uint32_t>(kind), address);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line);
    game_flags_clear();
    game_flags_set(0x40);
    guest_write<uint32_t>(GAME_MENU_POSITION_ADDR, 4);
    const uint32_t list = create(SCREEN_GROUP, CHILD_CLASS);
    guest_write<uint32_t>(resolve_handle(list) + 944, c.line);
    const uint32_t main_list = open(MAIN_LIST, {{316, list}, {W320, 1}});
    class_word_ = 0xFFFFFFFFu;
    EXPECT_EQ(update(), c.opened);
    EXPECT_EQ(class_word_, c.opened.empty() ? 0xFFFFFFFFu : c.param);
    EXPECT_EQ(guest_read<uint32_t>(MAIN_LIST_POSITION_ADDR), c.line);
    EXPECT_EQ(game_flag_word(), c.line == 0 ? 0u : 0x40u) << "a new game clears the flags";
    EXPECT_EQ(guest_read<uint32_t>(GAME_MENU_POSITION_ADDR), c.line == 0 ? 1u : 4u);
    destroy_object(list);
    if (flow().child != main_list) destroy_object(flow().child);
    destroy_object(main_list);
  }
  game_flags_clear();
}

// The game menu's confirmed line runs the action the image's table holds for it: the save, the
// three catalogue choosers (each with its chooser kind and mode, the last two saving the game flags
// and keeping only their own: none for group 5, which also makes entry 50 current, and bits 0x100,
// 4 (with 0x2000) and 0x80 for group 7) and the menu screen, which then returns to the game menu.
TEST_F(FlowUpdate, TheGameMenusLinesRunTheirActions) {
  constexpr uint32_t FLAGS = 0x100 | 0x80 | 0x40 | 0x4 | 0x2, UNSET = 0xEE;
  struct Case {
    uint32_t line;
    std::string opened;
    uint32_t chooser_kind, chooser_mode;
    uint32_t flags, saved;
    int32_t low, high;  // the chooser's synced range (-1: none)
    int32_t entry;      // the current catalogue entry after it
  } const cases[] = {
      {0, "4", UNSET, UNSET, FLAGS, 0, -1, -1, 9},
      {1, "1", 1, 2, FLAGS, 0, 0, 4, 9},
      {2, "11", 11, 1, 0, FLAGS, 5, 5, 50},
      {3, "12", 12, 4, 0x100 | 0x2000 | 0x80 | 0x4, FLAGS, 7, 7, 9},
      {4, "6", UNSET, UNSET, FLAGS, 0, -1, -1, 9},
      {6, "", UNSET, UNSET, FLAGS, 0, -1, -1, 9},  // past the six lines: nothing, whatever follows the table
  };
  // (The save's kind 4 is given a case of another page here, so that its opening makes a child.)
  const std::pair<int32_t, uint32_t> open_cases[] = {
      {1, 0x351DB}, {11, 0x351DB}, {12, 0x351DB}, {6, 0x35165}, {4, 0x351DB}};
  register_screen_classes({2, 26});
  const uint32_t after_table = GAME_MENU_ACTIONS_ADDR + 4 * 6, kept = guest_read<uint32_t>(after_table);
  guest_write<uint32_t>(after_table, 0x3649C);  // the menu screen's action
  for (const auto& [kind, address] : open_cases)
    guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * static_cast<uint32_t>(kind), address);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line);
    set_current_catalogue_index(9);
    game_flags_clear();
    game_flags_save();
    game_flags_set(FLAGS);
    guest_write<uint32_t>(CHOOSER_KIND_ADDR, UNSET);
    guest_write<uint32_t>(CHOOSER_MODE_ADDR, UNSET);
    guest_write<int32_t>(CHOOSER_GROUP_LOW_ADDR, -1);
    guest_write<int32_t>(CHOOSER_GROUP_HIGH_ADDR, -1);
    flow().from_main = 1;
    const uint32_t list = create(SCREEN_GROUP, CHILD_CLASS);
    guest_write<uint32_t>(resolve_handle(list) + 944, c.line);
    const uint32_t menu = open(GAME_MENU, {{316, list}, {W320, 1}});
    class_word_ = 0xFFFFFFFFu;
    EXPECT_EQ(update(), c.opened);
    // Each opens its page with parameter 0.
    EXPECT_EQ(class_word_, c.opened.empty() ? 0xFFFFFFFFu : 0u);
    EXPECT_EQ(guest_read<uint32_t>(GAME_MENU_POSITION_ADDR), c.line);
    EXPECT_EQ(guest_read<uint32_t>(CHOOSER_KIND_ADDR), c.chooser_kind);
    EXPECT_EQ(guest_read<uint32_t>(CHOOSER_MODE_ADDR), c.chooser_mode);
    EXPECT_EQ(guest_read<int32_t>(CHOOSER_GROUP_LOW_ADDR), c.low);
    EXPECT_EQ(guest_read<int32_t>(CHOOSER_GROUP_HIGH_ADDR), c.high);
    EXPECT_EQ(current_catalogue_index(), c.entry);
    EXPECT_EQ(game_flag_word(), c.flags);
    EXPECT_EQ(game_flags_restore(), c.saved);
    if (c.line == 4) {
      // The menu screen was opened from the game menu: leaving it goes back there.
      EXPECT_EQ(flow().from_main, 0u);
      const uint32_t menu_screen = flow().child;
      const uint32_t left = open(MENU_SCREEN, {{W312, 1}});
      EXPECT_EQ(update(), "8");
      destroy_object(left);
      destroy_object(menu_screen);
    }
    destroy_object(list);
    if (flow().child != menu) destroy_object(flow().child);
    destroy_object(menu);
  }
  guest_write<uint32_t>(after_table, kept);
  game_flags_clear();
}

}  // namespace

// The flow screen hears that a child closed: its own child's closing forgets the child; another
// screen's closing leaves it.
TEST_F(FlowUpdate, OnlyItsOwnChildsClosingForgetsTheChild) {
  const uint32_t child = open(GAME_MENU), other = create(SCREEN_GROUP, CHILD_CLASS);
  const uint32_t message = scratch_;  // the message record
  for (const uint32_t sender : {other, 0u, child}) {
    SCOPED_TRACE(sender);
    MessageRecord m{};
    m.id = MSG_SCREEN_CHILD_CLOSED;
    m.sender = sender;
    m.target = flow_;
    guest_write(message, m);
    EXPECT_EQ(screen0_handle_message(handle_record(flow_), resolve_handle(flow_), static_cast<uint16_t>(DEFAULT_STATE),
                                     message, 0, 0),
              1u);
    EXPECT_EQ(flow().child, sender == child ? 0u : child);
  }
  destroy_object(child);
  destroy_object(other);
}

// The shell's step into the flow screen opens the page it names; the main list (code 0) carries the
// main list's remembered position as its class word, the game menu (code 8) the game menu's, and
// every other page none.
TEST_F(FlowUpdate, TheShellsStepOpensItsPageWithThatPagesRememberedPosition) {
  register_screen_classes({11, 18, 19, 1});
  guest_write<uint32_t>(MAIN_LIST_POSITION_ADDR, 0x21);
  guest_write<uint32_t>(GAME_MENU_POSITION_ADDR, 0x46);
  const struct {
    uint32_t code, address, cls, class_word;
  } cases[] = {{0, 0x35107, 11, 0x21}, {8, 0x35307, 18, 0x46}, {9, 0x3532F, 19, 0}, {3, 0x351CD, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    std::memset(g2h(KIND_TABLE_ADDR), 0, 4 * FRONT_END_KINDS);
    guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * c.code, c.address);
    class_word_ = 0xFFFFFFFFu;
    game_run_screen0_step(flow_, c.code);
    ASSERT_NE(flow().child, 0u);
    EXPECT_EQ(handle_class(flow().child), c.cls);
    EXPECT_EQ(class_word_, c.class_word);
    EXPECT_EQ(flow().kind, static_cast<int32_t>(c.code));
  }
}

// The flow screen's class load takes one reference to each class its sub-menus make (the five
// screen classes and the three element classes) and none to a neighbouring class; its unload gives
// each back.
TEST_F(FlowUpdate, TheClassLoadTakesTheSubMenusClassesAndTheUnloadGivesThemBack) {
  const std::vector<std::pair<uint32_t, uint32_t>> taken = {{SCREEN_GROUP, 2},  {SCREEN_GROUP, 8},  {SCREEN_GROUP, 11},
                                                            {SCREEN_GROUP, 26}, {SCREEN_GROUP, 15}, {ELEMENT_GROUP, 2},
                                                            {ELEMENT_GROUP, 1}, {ELEMENT_GROUP, 3}};
  const std::vector<std::pair<uint32_t, uint32_t>> left = {
      {SCREEN_GROUP, 3}, {SCREEN_GROUP, 27}, {SCREEN_GROUP, 16}, {SCREEN_GROUP, 12}, {ELEMENT_GROUP, 4}};
  add_registry(SCREEN_GROUP, 40);
  add_registry(ELEMENT_GROUP, 8);
  for (const auto& list : {taken, left})
    for (const auto& [group, cls] : list) add_class(group, cls, 16);
  screen0_class_load();
  for (const auto& [group, cls] : taken) EXPECT_EQ(desc(group, cls).acquire_count, 1) << group << "/" << cls;
  for (const auto& [group, cls] : left) EXPECT_EQ(desc(group, cls).acquire_count, 0) << group << "/" << cls;
  screen0_class_unload();
  for (const auto& [group, cls] : taken) EXPECT_EQ(desc(group, cls).acquire_count, 0) << group << "/" << cls;
}

// The class load also loads all eleven shared variant packages of the players' family (each under
// its own image name, one reference each), and the unload gives every one back.
TEST_F(FlowUpdate, TheClassLoadLoadsEverySharedVariantPackage) {
  constexpr uint32_t NAMES[] = {0x191D48, 0x191D38, 0x191D2C, 0x191D20, 0x191D14, 0x191D08,
                                0x191CFC, 0x191CEC, 0x191CDC, 0x191CD0, 0x191CC4};
  register_pak_type();
  family_a_clear_shared_resources();
  std::vector<uint32_t> packages;
  for (const uint32_t name : NAMES) {
    const std::string text = "variant_" + std::to_string(packages.size() * 7 + 3);
    std::memcpy(g2h(name), text.c_str(), text.size() + 1);
    packages.push_back(alloc_resource_slot(PAK_TYPE));
    set_resource_name(packages.back(), name);
  }
  screen0_class_load();
  for (size_t i = 0; i < packages.size(); ++i) {
    EXPECT_EQ(guest_read<uint32_t>(FAMILY_A_VARIANT_PACKAGES_ADDR + 4 * i), packages[i]) << i;
    EXPECT_EQ(resource_ref_count(packages[i]), 2) << i;
  }
  screen0_class_unload();
  for (size_t i = 0; i < packages.size(); ++i) EXPECT_EQ(resource_ref_count(packages[i]), 1) << i;
}

// Back (B or BACK) counts on the flow screen's own pad, or on any pad when the screen has none
// (-1); A is no back, and a press on another pad is not the screen's.
TEST_F(FlowUpdate, BackCountsOnTheScreensOwnPadOrOnAnyWhenItHasNone) {
  const struct {
    int32_t port;
    uint32_t pad, channel;
    bool back;
  } cases[] = {{0, 0, PAD_B, true},     {0, 1, PAD_B, false}, {2, 2, PAD_BACK, true}, {2, 0, PAD_B, false},
               {-1, 3, PAD_BACK, true}, {-1, 0, PAD_B, true}, {1, 1, PAD_A, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << ", pad " << c.pad << ", channel " << c.channel);
    pad_record_ref(c.pad).pressed[c.channel] = 1;
    EXPECT_EQ(front_end_back_pressed(c.port), c.back);
    pad_record_ref(c.pad) = PadRecord{};
  }
}
