// Player HUD accessors
// The small routines through which the rest of the game drives an in-game display: the caption of
// a player's display, the target status bar's shown word, the warning line's two show flags, the
// picture panel, the subtitle strip and its query, and the display's two sounds. Each resolves
// the display (or the player object owning it) and forwards to one element or sound set.
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/player_camera/player_camera.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t WARNING_FLAGS_OFFSET = 0x68;  // the warning line's two show flags
constexpr uint32_t WARNING_FLAGS = 2;

const PlayerHudBody* display_of(uint32_t display) {
  const uint32_t body = resolve_handle(display);
  return body ? &guest_ref<PlayerHudBody>(body) : nullptr;
}

// The display of the player object in player slot `player` (0 or 1).
const PlayerHudBody* player_display(int32_t player) {
  if (player < 0 || player > 1) return nullptr;
  const uint32_t p = resolve_handle(guest_read<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR + 4 * static_cast<uint32_t>(player)));
  return p ? display_of(guest_ref<CameraController>(p).view.draw_object_b) : nullptr;
}

void play(uint32_t word) {
  if (const uint32_t set = guest_read<uint32_t>(word)) sound_set_play_plain(set);
}

}  // namespace

void class10_child_d(int32_t player, uint32_t text, int32_t a, float b, int32_t c) {
  if (const PlayerHudBody* d = player_display(player); d && d->elem_c11)
    element11_set_caption(d->elem_c11, text, a, b, c);
}

void class10_child_e(int32_t player, int32_t value) {
  if (const PlayerHudBody* d = player_display(player); d && d->elem_c11) element11_set_shown(d->elem_c11, value);
}

void element_notify_child(uint32_t display, uint32_t flag) {
  if (const PlayerHudBody* d = display_of(display)) set_instance_flag2(d->elem_c8, flag);
}

void class10_set_entry(uint32_t display, uint32_t index, uint32_t value) {
  const PlayerHudBody* d = display_of(display);
  if (!d) return;
  // Only the two flags: another index would write into the element's other words.
  if (index >= WARNING_FLAGS) {
    log_line("[SCREEN] class10_set_entry: index %u is not a warning flag (0 or 1); nothing is written", index);
    return;
  }
  if (const uint32_t e = resolve_handle(d->elem_c27)) guest_write<uint32_t>(e + WARNING_FLAGS_OFFSET + 4 * index, value);
}

void class10_set_picture(uint32_t display, uint32_t texture, int32_t duration) {
  if (const PlayerHudBody* d = display_of(display); d && d->elem_c23) element23_set_picture(d->elem_c23, texture, duration);
}

void class10_show_message(uint32_t display, int32_t text, int32_t duration) {
  // The strip's own routine takes a fourth word, the forced show; the display never forces it.
  if (const PlayerHudBody* d = display_of(display)) element25_text_update(d->elem_c25, text, duration, 0);
}

uint32_t class10_message_showing(uint32_t display) {
  const PlayerHudBody* d = display_of(display);
  return d ? element25_is_active(d->elem_c25) : 0;
}

void class10_play_sound_a() { play(HUD_SOUND_A_ADDR); }
void class10_play_sound_b() { play(HUD_SOUND_B_ADDR); }
