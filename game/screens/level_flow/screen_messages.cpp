// Screen message handling shared by the level's screens: the common prologue (screens.h's
// screen_message), then the class's routines by message; and the folder's routine rows.
#include "game/screens/level_flow/screen_messages.h"

#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"

#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/view_constants.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/screens/level_flow/level_flow.h"

// Routes a screen's messages to the routines its class supplies, after a common prologue has had
// the first chance to answer. A class passes its ScreenClassRoutines, and each routine gets the
// same ScreenCall with the decoded handle and sender. Two helpers serve screens that open others:
// one fills a child's creation record, the other runs one frame by hand.
GUEST_ROUTINE_ROWS(LEVEL_FLOW_ROUTINES)
GUEST_UNCALLED_ENTRY_ROWS(LEVEL_FLOW_UNCALLED_ENTRIES)

uint32_t screen_class_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                              uint32_t time, const ScreenClassRoutines& routines) {
  ScreenMessage m;
  // A result of 0 or more is the final answer; a negative one means that m is filled in and the
  // class has to handle the message.
  if (const int32_t answered = screen_message(header, state, message, m); answered >= 0)
    return static_cast<uint32_t>(answered);
  const ScreenCall call{header, body, m.handle, data, time, m.sender};
  switch (m.id) {
    case MSG_PAD_CONNECTION: return routines.takes_pad_connection ? 1 : 0;
    // Set-up, draw and teardown are called without a null test, so every class must supply them.
    case MSG_INIT: routines.setup(call); return 1;
    case MSG_SCREEN_SCENE_BEGIN:
      if (routines.scene_begin) routines.scene_begin(call);
      else screen_broadcast_12000(call.handle);
      return 1;
    case MSG_SCREEN_SCENE_END:
      if (routines.scene_end) routines.scene_end(call);
      else screen_broadcast_12001(call.handle);
      return 1;
    case MSG_SCREEN_DRAW: routines.draw(call); return 1;
    case MSG_SCREEN_UPDATE:
      if (!routines.update) return 0;  // a screen without input does not answer it
      routines.update(call);
      return 1;
    case MSG_DESTROY: routines.teardown(call); return 1;
    default: return 0;
  }
}

void screen_draw_update_present(uint32_t screen, uint32_t view) {
  // Draw goes before update, so the presented frame shows the state from before this update.
  send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
  send_message(MSG_SCREEN_UPDATE, 0, screen, 0, 0);
  render_view_finish(view);
  render_view_noop(view);
  render_view_present_viewport(view);
}

void child_screen_record(uint32_t record, uint32_t pad, uint32_t owner) {
  // Zeroing comes first because the rectangle lies at the start of the record; fields not set
  // below stay 0.
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  copy_rect(record, SCREEN_SAFE_RECT_ADDR);
  ScreenInitRecord& r = guest_ref<ScreenInitRecord>(record);
  r.pad = pad;
  r.owner = owner;
}
