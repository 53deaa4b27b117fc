// Game shell: the sound level and its volume law, the dip of the voices while a stream plays and
// the fade after it, the pause of all sounds, the sound-off switch and the guarded stream entries.
#include <cmath>
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/math_x87.h"
#include "game/resources/scratch_string.h"
#include "game/system_library/guest_text.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/dsound/dsound.h"

namespace {

SoundLayerState& st() { return sound_layer_state(); }

// Free voices are set as well; only those without a buffer are skipped.
void set_all_voices(int32_t volume) {
  for (SoundVoice& v : st().voices)
    if (v.buffer) dsound_buffer_set_volume(v.buffer, volume);
}

}  // namespace

// Cubic law in hundredths of a decibel, counted up from -10000, which is silence in DirectSound.
// The cube of the distance from LEVEL_ONE makes the volume change fastest at low levels and
// flatten out near LEVEL_ONE.
int32_t level_to_volume(float level) {
  const F87 d = F87(LEVEL_ONE) - F87(level);
  const F87 cube = d * d * d;
  return -10000 - math87::x87_to_int_trunc(F87(VOLUME_SPAN) * (F87(LEVEL_ONE) - cube));
}

void apply_sound_level(float level) {
  // Voices play at the level times VOICE_LEVEL_SCALE, while the stream below takes the level
  // unscaled. The unscaled level is what gets stored, so set_sound_level can hand it back for a
  // later restore.
  const int32_t v = level_to_volume((F87(VOICE_LEVEL_SCALE) * F87(level)).to_float());
  // One line per change of the level (a pause mutes and restores it, the options step it).
  if (level != st().sound_level)
    log_line("[SOUND] the sound level is %.3f: voices at %d hundredths of a decibel", static_cast<double>(level), v);
  st().sound_level = level;
  set_all_voices(v);
  if (st().stream_buffer) dsound_buffer_set_volume(st().stream_buffer, level_to_volume(level));
}

float set_sound_level(float level) {
  const float before = st().sound_level;
  apply_sound_level(level);
  return before;
}

float sound_level_get() { return st().sound_level; }

void duck_voices_for_stream() {
  set_all_voices(level_to_volume((F87(st().sound_level) * F87(STREAM_DUCK_SCALE)).to_float()));
  // Ends a running fade; otherwise the next fade_step would overwrite the dip.
  st().fade_counter = -1;
}

// Runs while the counter is 0 or more. From 2, three calls use 2, 1 and 0, the last one with the
// full factor LEVEL_ONE, and leave -1, which means no fade.
void fade_step() {
  if (st().fade_counter < 0) return;
  const F87 f = F87(LEVEL_ONE) - F87(st().fade_counter) * F87(FADE_STEP_A) * F87(FADE_STEP_B);
  set_all_voices(level_to_volume((f * F87(st().sound_level) * F87(VOICE_LEVEL_SCALE)).to_float()));
  st().fade_counter -= 1;
}

void sounds_pause() {
  st().pause_flag = 1;
  for (SoundVoice& v : st().voices) {
    if (v.free || v.buffer == 0) continue;
    dsound_buffer_stop(v.buffer);
    // Marks just the voices stopped here, so sounds_resume does not start idle ones.
    v.paused = 1;
  }
  if (st().stream.file != INVALID_FILE) {
    if (st().stream_buffer) dsound_buffer_stop(st().stream_buffer);
    st().stream.hold = 1;
  }
  // Undoes a dip or a half-done fade, so the voices come back at their normal level.
  set_all_voices(level_to_volume((F87(VOICE_LEVEL_SCALE) * F87(st().sound_level)).to_float()));
  st().fade_counter = -1;
}

void sounds_resume(uint32_t discard) {
  st().pause_flag = 0;
  for (int i = 0; i < VOICE_COUNT; ++i) {
    SoundVoice& v = st().voices[i];
    if (v.paused == 1) {
      // With `discard` set, held voices still play on; the others are given up.
      if (discard == 0 || v.held) {
        dsound_buffer_play(v.buffer, 0, 0, 0);
      } else {
        // The buffer lets go of the sample data before voice_drop_sound gives back the reference
        // that may be keeping that data alive.
        dsound_buffer_set_buffer_data(v.buffer, 0, 0);
        v.free = 1;
        voice_drop_sound(i);
      }
    }
    v.paused = 0;
  }
  if (discard) {
    stop_stream_sound();
  } else if (st().stream.file != INVALID_FILE) {
    // The pause put the voices back to normal level, so the dip is applied again for the
    // continuing stream.
    duck_voices_for_stream();
    // The ring loops while data remains or an end is still set; otherwise the buffer plays through
    // once.
    const bool more = st().stream.remaining > 0 || st().stream.end > 0;
    if (st().stream_buffer) dsound_buffer_play(st().stream_buffer, 0, 0, more ? DSOUND_PLAY_LOOP : 0);
    st().stream.hold = 0;
  }
}

// Switching back on resumes with discard, so only held voices continue and the stream stays
// stopped.
void set_sound_off(uint32_t flag) {
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, flag);
  if (flag == 0) {
    sounds_resume(1);
    return;
  }
  sounds_pause();
  stop_stream_sound();
}

uint32_t guarded_sound_op_a(uint32_t name) {
  if (const uint32_t off = sound_off_flag()) return off;
  open_stream_sound(name);
  return 0;
}

// Sound off reports ready here and not playing in guarded_sound_op_d, so a caller waiting on
// either does not hang.
uint32_t guarded_sound_op_b() { return sound_off_flag() ? 1 : stream_sound_ready(); }

void guarded_sound_op_c() {
  if (!sound_off_flag()) start_stream_sound();
}

uint32_t guarded_sound_op_d() { return sound_off_flag() ? 0 : stream_sound_playing(); }

// A text longer than the 260-byte field is cut there (and still terminated).
void set_sound_path(uint32_t text) {
  char* out = st().sound_path;
  size_t n = 0;
  if (text)
    for (; n + 1 < sizeof st().sound_path; ++n)
      if ((out[n] = static_cast<char>(guest_read<uint8_t>(text + n))) == 0) break;
  // With no text this leaves an empty path. When the loop runs out, n is 259, the last byte of the
  // field.
  out[n] = 0;
}

bool put_guest_path(uint32_t at, uint32_t capacity, const std::string& text) {
  return put_guest_cstr(at, capacity, text);
}

uint32_t format_sound_path(const char* format, uint32_t text, uint32_t number) {
  GuestStackFrame frame;
  // The formatter takes guest addresses, so the host format is copied into a frame that lasts for
  // this call; one that does not fit 64 bytes gives 0.
  const uint32_t fmt = frame.alloc(64);
  if (!fmt || !put_guest_cstr(fmt, 64, format)) return 0;
  return format_scratch_string(fmt, {text, number});
}
