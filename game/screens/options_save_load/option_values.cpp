// Option values carried by the progress record
// The music and sound-effects steps, the controller options screen's committed vibration choice
// and the audio options page's result accessors. The progress record's capture reads the steps
// through the getters and its apply sets them through the setters, which apply them at once.
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/vibration.h"
#include "game/object_framework/object_store.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/log.h"
#include "runtime/x87.h"

namespace {
constexpr uint32_t CANCELLED_WORD = 320, ACCEPTED_WORD = 324;
constexpr int32_t TOP_STEP = 14;

// The steps come from saved games: one outside 0..14 would be applied louder than the top step
// and drawn past the volume bar, so it is kept to the range, with a line.
int32_t within_steps(int32_t level, const char* which) {
  if (level >= 0 && level <= TOP_STEP) return level;
  const int32_t kept = level < 0 ? 0 : TOP_STEP;
  log_line("[FRONT] the %s level step %d is outside 0..%d; step %d is used", which, level, TOP_STEP, kept);
  return kept;
}
}

float option_level_fraction(int32_t level) {
  return (F87(level < 0 ? 0 : level) * F87(guest_read<float>(LEVEL_SCALE_ADDR))).to_float();
}

int32_t music_level_get() { return guest_read<int32_t>(MUSIC_LEVEL_ADDR); }
int32_t sound_effects_level_get() { return guest_read<int32_t>(SOUND_LEVEL_ADDR); }

void music_level_set(int32_t level) {
  level = within_steps(level, "music");
  guest_write<int32_t>(MUSIC_LEVEL_ADDR, level);
  level_music_set_level(option_level_fraction(level));
}

void sound_effects_level_set(int32_t level) {
  level = within_steps(level, "sound-effects");
  guest_write<int32_t>(SOUND_LEVEL_ADDR, level);
  set_sound_level(option_level_fraction(level));
}

void screen31_store_vibration_option(int32_t value) {
  vibration_choice() = value;
  set_vibration_enabled(static_cast<uint32_t>(vibration_option()));
}

uint32_t audio_options_accepted(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  return body ? guest_read<uint32_t>(body + ACCEPTED_WORD) : 0;
}

uint32_t audio_options_cancelled(uint32_t screen) {
  const uint32_t body = resolve_cached(screen);
  return body ? guest_read<uint32_t>(body + CANCELLED_WORD) : 0;
}

void audio_options_clear_result(uint32_t screen) {
  if (const uint32_t body = resolve_cached(screen)) {
    guest_write<uint32_t>(body + CANCELLED_WORD, 0);
    guest_write<uint32_t>(body + ACCEPTED_WORD, 0);
  }
}
