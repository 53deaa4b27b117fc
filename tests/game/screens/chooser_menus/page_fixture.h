// The object world of the menu pages' tests: every table-driven class registered, the four pads
// at rest, the sound requests clear, and a page of one screen class opened for one pad and driven
// by updates with pad presses.
#pragma once
#include <array>
#include <cstring>
#include <initializer_list>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/screens/elements/screen_elements.h"
#include "tests/game/object_framework/group_base_fixture.h"

class MenuPageTest : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    sound_requests() = SoundRequests{};
    message_clock_ms() = 1000;
  }
  // A page of screen class `cls` listening to `port` (negative: any), over `rect`.
  static uint32_t open(uint32_t cls, int32_t port, Rect rect = {}) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).rect = rect;
    guest_ref<ScreenInitRecord>(record).pad = static_cast<uint32_t>(port);
    guest_ref<ScreenInitRecord>(record).owner = 0;
    return create_object(SCREEN_GROUP, cls, record, SCREEN_RECORD_BYTES);
  }
  // One update of `page`, `ms` on the message clock, with `channels` pressed on `port`.
  static void press(uint32_t page, std::initializer_list<uint32_t> channels, uint32_t port, uint32_t ms = 100) {
    message_clock_ms() += ms;
    for (uint32_t c : channels) pad_record_ref(port).pressed[c] = 1;
    send_message(MSG_SCREEN_UPDATE, 0, page, 0, 0);
    for (uint32_t c : channels) pad_record_ref(port).pressed[c] = 0;
  }
  // An element's rectangle.
  static std::array<int32_t, 4> box(uint32_t element) {
    const int32_t* r = guest_ref<ScreenElement>(resolve_handle(element)).rect;
    return {r[0], r[1], r[2], r[3]};
  }
  static bool highlighted(uint32_t element) { return element && element_is_flag1(element) != 0; }
  // A text label's text, its highlight bar kind (2 the selectable rows' bar, 1 none), its alignment
  // (1 left, 2 centred) and its text size.
  static std::array<int32_t, 4> look(uint32_t label) {
    const TextElement& t = guest_ref<TextElement>(resolve_handle(label));
    return {t.text_index, t.bar_kind, t.style, static_cast<int32_t>(t.text_size)};
  }
};
