// Status notices
// Short notices to the player (a UI text, a picture, a spoken line streamed from its own file),
// shown one at a time on the first player's display. Notices posted while one shows wait in a
// queue of 24; an immediate notice is shown at once. The service runs once per gameplay update
// step; the reset empties the queue when gameplay starts.
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/resources/resource_types.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/status_notice.h"
#include "runtime/guest_cpu.h"

namespace {

StatusNotice& notice(uint32_t i) { return guest_ref<StatusNotice>(STATUS_NOTICES_ADDR + sizeof(StatusNotice) * i); }
uint32_t& stream_pending() { return guest_ref<uint32_t>(STATUS_STREAM_PENDING_ADDR); }
uint32_t first_player() { return guest_read<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR); }

// The first player's display, 0 when the player object does not resolve.
uint32_t first_display() {
  const uint32_t p = resolve_handle(first_player());
  return p ? guest_ref<CameraController>(p).view.draw_object_b : 0;
}

void show(int32_t text, int32_t duration, uint32_t picture) {
  const uint32_t display = first_display();
  class10_show_message(display, text, duration);
  if (picture) class10_set_picture(display, picture, duration);
}

void start_stream(uint32_t name) {
  guarded_sound_op_a(name);
  stream_pending() = 1;
}

}  // namespace

void status_notice_post(int32_t text, int32_t duration, uint32_t kind, uint32_t picture, uint32_t name) {
  if (level_has_world()) return;
  message_log_add(text);
  if (guest_read<uint32_t>(GAMEPLAY_HOLD_WORD_ADDR)) return;
  if (!name || !guest_read<char>(name)) return;
  if (kind >= STATUS_NOTICE_IMMEDIATE) {
    if (const uint32_t box = guest_read<uint32_t>(STATUS_SCREEN_HANDLE_ADDR)) destroy_object(box);
    if (!first_player()) return;
    show(text, duration, picture);
    start_stream(name);
    return;
  }
  for (uint32_t i = 0; i < STATUS_NOTICE_COUNT; ++i) {
    if (notice(i).text) continue;
    StatusNotice& n = notice(i);
    n.posted = guest_read<uint32_t>(GAME_CLOCK_MS_ADDR);
    n.duration = duration;
    n.prefer = kind;
    n.text = text;
    // A name longer than the field is cut to its 259 characters, not written past the entry.
    const char* from = reinterpret_cast<const char*>(g2h(name));
    const size_t length = strnlen(from, STATUS_NOTICE_NAME_BYTES - 1);
    std::memcpy(n.sound, from, length);
    n.sound[length] = 0;
    const uint32_t held = add_ref_resource(picture);
    notice(i).picture = held;
    return;
  }
}

void status_notice_service() {
  if (stream_pending() == 1 && guarded_sound_op_b()) {
    stream_pending() = 0;
    guarded_sound_op_c();
  }
  // Without a player object there is no display to be busy.
  if (class10_message_showing(first_display())) return;
  uint32_t best = STATUS_NOTICE_NO_TIME;
  int32_t chosen = -1;
  for (uint32_t i = 0; i < STATUS_NOTICE_COUNT; ++i) {
    StatusNotice& n = notice(i);
    if (!n.text || !(n.posted < best || n.prefer)) continue;
    best = n.posted;
    n.prefer = 0;
    chosen = static_cast<int32_t>(i);
  }
  if (chosen < 0) return;
  sound_cue_stop();
  const StatusNotice n = notice(static_cast<uint32_t>(chosen));
  const uint32_t entry = STATUS_NOTICES_ADDR + sizeof(StatusNotice) * static_cast<uint32_t>(chosen);
  if (first_player()) {
    show(n.text, n.duration, n.picture);
    if (n.sound[0]) start_stream(entry + offsetof(StatusNotice, sound));
  }
  notice(static_cast<uint32_t>(chosen)).text = 0;
  notice(static_cast<uint32_t>(chosen)).sound[0] = 0;
  release_resource(n.picture);
}

void status_notices_reset() {
  for (uint32_t i = 0; i < STATUS_NOTICE_COUNT; ++i) notice(i).text = 0;
}

uint32_t stream_ready_forward() { return guarded_sound_op_b(); }
uint32_t stream_playing_forward() { return guarded_sound_op_d(); }
