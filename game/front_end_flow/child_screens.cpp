// Child screens of the front-end flow screen
// The flow screen shows one sub-menu at a time as a child screen of a given kind: opening a kind
// closes the open child, creates the kind's screen class over the screen extents with the flow
// screen as its owner, sets the two prompts and the backdrop for it and records the kind (the
// state of the flow update) and the time; the game shell's step replaces the child MSG_INIT
// opened by the one it wants.
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/rect.h"
#include "game/level_script/level_script.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/object_framework/world_objects.h"
#include "game/level/level.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"

namespace {


// How a kind's case sets up its child: the class, the display marking before or after the
// child is made, the backdrop, the prompts, the record's class word and the catalogue range.
enum class Mark : uint8_t { none, by_world, inactive_before, inactive_after };
struct KindCase {
  uint32_t address;
  uint32_t cls;
  Mark mark;
  bool hide_backdrop;  // the backdrop's children hidden (else shown, where the case sets them)
  bool sets_backdrop;
  bool right_prompt, left_prompt;
  int32_t class_word;  // -1: the kind's parameter
};
constexpr KindCase KIND_CASES[] = {
    {0x35107, 11, Mark::by_world, false, false, true, false, -1},
    {0x35165, 26, Mark::by_world, true, true, true, true, -1},
    {0x351CD, 1, Mark::inactive_after, false, true, true, true, -1},
    {0x351DB, 2, Mark::inactive_before, false, true, true, true, -1},
    {0x3526D, 29, Mark::inactive_before, false, true, false, true, -1},
    {0x3528F, 15, Mark::none, false, false, true, true, -1},
    {0x352A6, 8, Mark::none, false, true, true, true, 0},
    {0x352B3, 8, Mark::none, false, true, true, true, 1},
    {0x352D9, 35, Mark::inactive_after, false, true, true, true, -1},
    {0x35307, 18, Mark::inactive_before, false, true, true, true, -1},
    {0x3532F, 19, Mark::inactive_before, false, true, true, true, -1},
    {0x35357, 28, Mark::inactive_before, false, true, false, true, -1},
};
constexpr uint32_t CASE_NONE = 0x353A0;
constexpr uint32_t CHOOSER_CASE = 0x351DB;

FrontEndScreen& flow(uint32_t body) { return guest_ref<FrontEndScreen>(body); }
uint32_t active_display() { return guest_read<uint32_t>(ACTIVE_DISPLAY_ADDR); }

void set_prompts(uint32_t handle, bool right, bool left) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t r = flow(body).right_prompt, l = flow(body).left_prompt;
  set_instance_flag2(r, right ? 1 : 0);
  set_instance_flag2(l, left ? 1 : 0);
}

}  // namespace

void report_empty_image_case(const char* table, int32_t index) {
  RateLimit& limit = front_end_flow_state().logs.empty_case;
  if (rate_first_then_pow2(limit, 1))
    log_line("[FRONT] the %s table holds no case for %d: nothing runs (%llu times)", table, index,
             static_cast<unsigned long long>(limit.count.load(std::memory_order_relaxed)));
}

void screen0_close_child(uint32_t body, uint32_t) {
  if (const uint32_t child = flow(body).child) {
    destroy_object(child);
    flow(body).child = 0;
  }
  screen0_mark_display(active_display(), 0);
  for (uint32_t name : {BACKDROP_NAME_A_ADDR, BACKDROP_NAME_B_ADDR})
    if (const uint32_t object = group11_find_by_name(name)) world_set_child_visibility(object, 1);
}

void screen0_open_child(uint32_t handle, uint32_t body, int32_t kind, uint32_t param) {
  screen0_close_child(body, handle);
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  if (!record) return;
  screen_calls().child_screen_record(record, flow(body).head.pad, handle);
  ScreenInitRecord& r = guest_ref<ScreenInitRecord>(record);
  r.class_word = param;
  if (kind == 10) kind = guest_read<int32_t>(CHOOSER_KIND_ADDR);
  log_line("[FRONT] the flow screen opens kind %d", kind);  // each menu the player moves to
  if (static_cast<uint32_t>(kind) < FRONT_END_KINDS) {
    const uint32_t target = guest_read<uint32_t>(KIND_TABLE_ADDR + 4 * static_cast<uint32_t>(kind));
    const KindCase* c = nullptr;
    for (const KindCase& k : KIND_CASES)
      if (k.address == target) c = &k;
    if (c) {
      if (c->address == CHOOSER_CASE) set_prompts(handle, true, true);
      if (c->mark == Mark::by_world) screen0_mark_display(active_display(), level_has_world() == 0 ? 1 : 0);
      if (c->mark == Mark::inactive_before) screen0_mark_display(active_display(), 0);
      if (c->sets_backdrop && c->mark != Mark::inactive_after) screen0_set_backdrop_hidden(c->hide_backdrop ? 1 : 0);
      if (c->class_word >= 0) r.class_word = static_cast<uint32_t>(c->class_word);
      const uint32_t child = create_object(SCREEN_GROUP, c->cls, record, SCREEN_RECORD_BYTES);
      if ((body = resolve_cached(handle))) flow(body).child = child;
      set_prompts(handle, c->right_prompt, c->left_prompt);
      if (c->mark == Mark::inactive_after) {
        screen0_mark_display(active_display(), 0);
        screen0_set_backdrop_hidden(0);
      }
      if (c->address == 0x35107 && (body = resolve_cached(handle))) flow(body).from_main = 1;
      if (c->address == 0x35165 && (body = resolve_cached(handle))) flow(body).from_main = 0;
      if (c->address == CHOOSER_CASE && child) {
        if (kind == 1) screen_calls().screen2_catalogue_sync(child, 0, 4);
        else if (kind == 11) screen_calls().screen2_catalogue_sync(child, 5, 5);
        else if (kind == 12) screen_calls().screen2_catalogue_sync(child, 7, 7);
      }
    } else if (target == 0) {
      // An image without the table (a run on made-up data): no case, so no child; said once.
      report_empty_image_case("flow screen's open", kind);
    } else if (target != CASE_NONE) {
      guest_call<void>(target, guest_conv_cdecl);
    }
  }
  if (!(body = resolve_cached(handle))) return;
  flow(body).kind = kind;
  flow(body).stamp = static_cast<uint32_t>(game_clock_ms());
  screen_activate(flow(body).child, 1);
}

void game_run_screen0_step(uint32_t handle, uint32_t code) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  if (code == 0) screen0_open_child(handle, body, 0, guest_read<uint32_t>(MAIN_LIST_POSITION_ADDR));
  else if (code == 8) screen0_open_child(handle, body, 8, guest_read<uint32_t>(GAME_MENU_POSITION_ADDR));
  else screen0_open_child(handle, body, static_cast<int32_t>(code), 0);
}
