// The world of the save and load screens' tests: the menu pages' object world, device 0's record
// filled by the test, the UI texts the screens' boxes show, the image's save-result cases chosen
// per test, and modal boxes answered from a script at their first frame (their texts and styles
// recorded).
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/resources/resource_constants.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "runtime/dispatch.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"

struct SeenBox {
  std::string text;
  int32_t style;
  int32_t slot = -1;  // the registration word the box took (0 plain, 2 on top)
  uint32_t timeout_ms = 0;  // the box's time limit, 0 for none
};
struct BoxScript {
  std::vector<SeenBox> boxes;    // the modal boxes, in order
  std::vector<int32_t> answers;  // the answer to each (2 past the end)
  std::vector<std::string> notices = {};  // the working notices seen (style 4), once each, in order
  std::vector<uint32_t> notice_owners = {};  // each of those notices' owner, 0 for none
  uint32_t last_notice = 0;
};
inline BoxScript& box_script() {
  static BoxScript script;
  return script;
}
// The frame service of the modal loops: the press that opened a box is over by its first frame,
// and the open box is answered (a working notice has no answer).
inline void answer_open_box() {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  const uint32_t box = current_message_box();
  const uint32_t body = resolve_handle(box);
  if (!body) return;
  MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
  BoxScript& s = box_script();
  if (b.kind == 4 && box != s.last_notice) {
    s.notices.push_back(b.text ? reinterpret_cast<const char*>(g2h(b.text)) : "");
    s.notice_owners.push_back(b.screen.owner);
    s.last_notice = box;
  }
  if (b.kind == 4 || b.answer) return;
  s.boxes.push_back({b.text ? reinterpret_cast<const char*>(g2h(b.text)) : "", b.kind, b.slot, b.timeout_ms});
  const size_t n = s.boxes.size() - 1;
  message_box_set_answer(box, n < s.answers.size() ? s.answers[n] : 2);
}

// The image's case tables: every save-layer answer is taken as `target`.
constexpr uint32_t CASE_IDLE = 0x2EE13, CASE_DEVICE_EMPTIED = 0x2ECF9, CASE_COMPLETE_9 = 0x2EDA5,
                   CASE_COMPLETE_12 = 0x2ED82;
inline void every_save_answer_is(uint32_t target) {
  for (uint32_t code = 0; code < SAVE_RESULT_CODES; ++code) guest_write<uint32_t>(SAVE_RESULT_CASES_ADDR + 4 * code, target);
}

class SaveListTest : public MenuPageTest {
 protected:
  void SetUp() override {
    box_script() = BoxScript{};
    MenuPageTest::SetUp();
    host_override_register(guest_addr::frame_service, &guest_adapter<&answer_open_box, guest_conv_cdecl>, "answer_open_box");
    view_test::serve_ui_texts({{DEVICE_KIND_TEXT, "Console"}, {NEW_SAVE_TEXT, "New save"},
                               {1205, "The %s was lost (%s)"}, {1862, "try again"},
                               {1213, "Delete %s?"},      {899, "Overwrite?"},
                               {2032, "Damaged"},         {1235, "No device"},
                               {1760, "Full"},            {1230, "Unusable"},
                               {1753, "Full device"},     {2024, "No saves"},
                               {1208, "Damaged save"},    {894, "Cannot load"},
                               {896, "Load?"}});
    std::memcpy(g2h(TABLE_KEY_FORMAT_ADDR), "%u", 3);
    options_save_load_state().notice_min_seconds = 0.0;
    save_module().table = crt_calloc(1, sizeof(SaveDeviceRecord));
    save_module().count = 1;
  }
  void TearDown() override {
    runtime_forget_exit_request();
    dispatch_reset();
    MenuPageTest::TearDown();
  }
  static uint32_t text(const char* s) {
    const uint32_t t = 0x00330000;
    std::memcpy(g2h(t), s, std::strlen(s) + 1);
    return t;
  }
  static std::string text_of(uint32_t index) {
    const uint32_t t = ui_text(index);
    return t ? reinterpret_cast<const char*>(g2h(t)) : "";
  }
  SaveDeviceRecord& device() { return guest_ref<SaveDeviceRecord>(save_module().table); }
  // `n` usable listed saves named S0.. (their other bytes distinct per save), save `damaged`
  // carrying the damaged mark, the others picture m.
  void put_saves(int32_t n, int32_t damaged = -1) {
    for (int32_t m = 0; m < n; ++m) {
      GameProgressRecord& slot = device().slots[m];
      std::memset(&slot, 0xA0 + m, sizeof slot);
      std::snprintf(slot.save_name, sizeof slot.save_name, "S%d", m);
      slot.last_entry = m == damaged ? -1 : m;
    }
    device().status = SAVE_DEVICE_USABLE;
    device().listed = n;
  }
};
