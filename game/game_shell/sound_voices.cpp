// Game shell: the 64 sound voices. A voice is one library buffer and a small record; a sound
// resource's data is attached to the buffer while it plays, never copied. Plain plays, one-shot
// positional voices, area voices, the per-frame reclaim, and start-up and shut-down of the layer.
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/sound_layer.h"
#include "game/resources/resource_types.h"
#include "game/system_library/file_io.h"
#include "game/system_library/last_error.h"
#include "game/system_library/system_time.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound.h"
#include "sdk/dsound/dsound_records.h"

namespace {

constexpr uint32_t SERIAL_MASK = 0x00FFFFFFu;
constexpr uint32_t VOICE_RATE = 48000;
constexpr uint32_t STREAM_RATE = 44100;
constexpr uint32_t STREAM_BYTES_PER_SECOND = 24806;
constexpr uint32_t STREAM_BUFFER_FLAGS = 0x180;
constexpr float NEAR_REPLACEMENT = 5.0f;
constexpr float DEFAULT_MIN_DISTANCE = 100.0f;
constexpr float DEFAULT_MAX_DISTANCE = 500.0f;
constexpr uint32_t SAME_SOUND_WINDOW_MS = 50;

struct VoiceRange {
  int first, last;  // inclusive
};
constexpr VoiceRange STEREO_RANGE{0, 7}, MONO_RANGE{8, 15}, POSITIONAL_RANGE{16, 63};

VoiceRange range_for(uint32_t snd_payload, bool positional) {
  if ((guest_ref<SoundPayload>(snd_payload).flags & 1) == 0) return STEREO_RANGE;
  return positional ? POSITIONAL_RANGE : MONO_RANGE;
}

int find_free_voice(VoiceRange r) {
  for (int i = r.first; i <= r.last; ++i)
    if (sound_layer_state().voices[i].free) return i;
  return -1;
}

// The voice of the range started earliest before `bound`, neither held nor paused.
int steal_oldest_voice(VoiceRange r, uint32_t bound) {
  int best = -1;
  for (int i = r.first; i <= r.last; ++i) {
    const SoundVoice& v = sound_layer_state().voices[i];
    if (v.held || v.paused || v.start >= bound) continue;
    if (best < 0 || v.start < sound_layer_state().voices[best].start) best = i;
  }
  return best;
}

int pick_voice(VoiceRange r, uint32_t bound) {
  const int i = find_free_voice(r);
  return i >= 0 ? i : steal_oldest_voice(r, bound);
}

uint32_t now_ms() { return static_cast<uint32_t>(game_clock_ms()); }

uint32_t next_serial(SoundVoice& v) { return v.serial = (v.serial + 1) & SERIAL_MASK; }
uint32_t voice_id(int index) { return (sound_layer_state().voices[index].serial << 8) | static_cast<uint32_t>(index); }

// The voice an id names while that play is still the voice's current one, else null.
SoundVoice* voice_of_id(uint32_t id) {
  if (id == 0) return nullptr;
  const uint32_t index = id & 0xFF;
  if (index >= VOICE_COUNT) return nullptr;
  SoundVoice& v = sound_layer_state().voices[index];
  return v.serial == (id >> 8) ? &v : nullptr;
}

uint32_t attach(uint32_t buffer, uint32_t snd_payload) {
  const SoundPayload& s = guest_ref<SoundPayload>(snd_payload);
  return dsound_buffer_set_buffer_data(buffer, s.data, s.data_length);
}

// Sets the near and far distances of a 3-D voice in an order that never puts the minimum above
// the maximum (deferred until the next commit).
void update_distances(SoundVoice& v, float n, float f) {
  if (n == v.near_cache && f == v.far_cache) return;
  if (n > v.far_cache) {
    dsound_buffer_set_max_distance(v.buffer, f, DSOUND_APPLY_DEFERRED);
    dsound_buffer_set_min_distance(v.buffer, n, DSOUND_APPLY_DEFERRED);
  } else if (f < v.near_cache) {
    dsound_buffer_set_min_distance(v.buffer, n, DSOUND_APPLY_DEFERRED);
    dsound_buffer_set_max_distance(v.buffer, f, DSOUND_APPLY_DEFERRED);
  } else {
    dsound_buffer_set_max_distance(v.buffer, f, DSOUND_APPLY_DEFERRED);
    dsound_buffer_set_min_distance(v.buffer, n, DSOUND_APPLY_DEFERRED);
  }
  v.near_cache = n;
  v.far_cache = f;
}

uint32_t plain_play(uint32_t payload, bool looping) {
  SoundSet& set = guest_ref<SoundSet>(payload);
  const uint32_t snd = set.part;
  const uint32_t sp = sound_payload_of(snd);
  if (sp == 0) return 0;
  const uint32_t now = now_ms();
  const int index = pick_voice(range_for(sp, false), now);
  if (index < 0) return 0;
  SoundVoice& v = sound_layer_state().voices[index];
  if (v.buffer == 0) return 0;
  const bool was_in_use = v.free == 0;
  const bool had_sound = v.sound != 0;
  voice_take_over(index);
  if (had_sound && !looping) {
    v.held = 0;
    v.paused = 0;
  }
  if (attach(v.buffer, sp) != DSOUND_OK) return 0;
  if (!looping || was_in_use) dsound_buffer_set_current_position(v.buffer, 0);
  if (dsound_buffer_play(v.buffer, 0, 0, looping ? DSOUND_PLAY_LOOP : 0) != DSOUND_OK) {
    v.free = 1;
    v.sound = 0;
    v.held = 0;
    return 0;
  }
  v.free = 0;
  v.start = now;
  next_serial(v);
  v.sound = snd;
  v.held = looping ? 1 : 0;
  // Each plain play holds one reference, looping or not; whoever frees the voice gives it back.
  add_ref_resource(snd);
  sound_layer_state().owns_ref[index] = true;
  return voice_id(index);
}

}  // namespace

SoundLayerState& sound_layer_state() { return game_shell_state().sound; }

uint32_t make_adpcm_buffer(uint32_t flags, uint16_t channels, uint32_t rate, uint16_t block, uint32_t avg_bytes) {
  GuestStackFrame frame;
  const uint32_t fmt = frame.alloc<DsWaveFormat>();
  const uint32_t desc = frame.alloc<DsBufferDesc>();
  const uint32_t out = frame.alloc(4);
  if (!fmt || !desc || !out) return 0;
  DsWaveFormat& f = guest_ref<DsWaveFormat>(fmt);
  f.tag = WAVE_FORMAT_ADPCM4;
  f.channels = channels;
  f.rate = rate;
  f.avg_bytes = avg_bytes;
  f.block_align = block;
  f.bits = 4;
  f.extra_size = 2;
  f.samples_per_block = 64;
  guest_write(desc, DsBufferDesc{sizeof(DsBufferDesc), flags, 0, fmt, 0, 0});
  if (!sound_layer_state().device || dsound_create_buffer(sound_layer_state().device, desc, out) != DSOUND_OK) return 0;
  return guest_read<uint32_t>(out);
}

uint32_t sound_payload_of(uint32_t handle) {
  if ((handle >> 16) != SOUND_RESOURCE_TYPE) return 0;
  return resource_record(handle);
}

uint32_t sound_off_flag() { return guest_read<uint32_t>(SOUND_OFF_FLAG_ADDR); }

// Stops the voice, detaches its data and lets go of its sound (with the reference its play
// holds). The serial stays.
void voice_take_over(int index) {
  SoundVoice& v = sound_layer_state().voices[index];
  if (v.sound == 0) return;
  dsound_buffer_stop(v.buffer);
  dsound_buffer_set_buffer_data(v.buffer, 0, 0);
  voice_drop_sound(index);
}

void voice_drop_sound(int index) {
  SoundVoice& v = sound_layer_state().voices[index];
  if (sound_layer_state().owns_ref[index]) release_resource(v.sound);
  sound_layer_state().owns_ref[index] = false;
  v.sound = 0;
}

uint32_t create_voice_buffer(uint32_t channels, uint32_t rate, uint32_t positional) {
  const uint16_t ch = static_cast<uint16_t>(channels);
  const uint32_t buffer = make_adpcm_buffer(DSOUND_BUF_VOLUME | (positional ? DSOUND_BUF_3D : 0), ch, rate,
                                      static_cast<uint16_t>(36 * ch), (36 * ch * rate) >> 6);
  if (buffer == 0 || !positional) return buffer;
  GuestStackFrame frame;
  const uint32_t send = frame.alloc(36);
  if (send) {
    // Direct path only: no room contribution.
    const int32_t words[9] = {0, 0, -10000, -10000, 0, 0, 0, 0, 0};
    std::memcpy(g2h(send), words, sizeof words);
    dsound_buffer_set_i3dl2_source(buffer, send, DSOUND_APPLY_NOW);
  }
  dsound_buffer_set_min_distance(buffer, DEFAULT_MIN_DISTANCE, DSOUND_APPLY_DEFERRED);
  dsound_buffer_set_max_distance(buffer, DEFAULT_MAX_DISTANCE, DSOUND_APPLY_DEFERRED);
  return buffer;
}

uint32_t load_effects_image() {
  uint32_t file = 0xFFFFFFFFu;
  {
    GuestStackFrame frame;
    const uint32_t path = frame.alloc(64);
    if (!path || !put_guest_path(path, 64, EFFECTS_IMAGE_PATH)) return 0;
    file = sysapi_open_file(path, GENERIC_READ_ACCESS, 0, 0, OPEN_EXISTING_DISPOSITION, 0, 0);
  }
  if (file == 0xFFFFFFFFu) {
    log_line("[SOUND] effects image %s cannot be opened (error %u); the game's effects are not loaded",
             EFFECTS_IMAGE_PATH, get_last_error());
    return 0;
  }
  const uint32_t length = sysapi_set_file_pointer(file, 0, 0, 2);
  sysapi_set_file_pointer(file, 0, 0, 0);
  const uint32_t bytes = length && length != 0xFFFFFFFFu ? crt_malloc(length) : 0;
  if (bytes == 0) {
    log_line("[SOUND] effects image %s %s; the game's effects are not loaded", EFFECTS_IMAGE_PATH,
             length == 0 ? "is empty" : length == 0xFFFFFFFFu ? "has no size" : "does not fit in memory");
    sysapi_close_handle(file);
    return 0;
  }
  GuestStackFrame frame;
  const uint32_t got = frame.alloc(4);
  if (!sysapi_read_file(file, bytes, length, got, 0) || guest_read<uint32_t>(got) != length) {
    log_line("[SOUND] effects image %s: %u of its %u bytes read; the game's effects are not loaded", EFFECTS_IMAGE_PATH,
             got ? guest_read<uint32_t>(got) : 0, length);
    crt_free(bytes);
    sysapi_close_handle(file);
    return 0;
  }
  const uint32_t location = frame.alloc(8);
  guest_write<uint32_t>(location, 0xFFFFFFFFu);
  guest_write<uint32_t>(location + 4, 1);
  const uint32_t descriptor = frame.alloc(4);
  const uint32_t status =
      dsound_download_effects_image(sound_layer_state().device, bytes, length, location, descriptor);
  crt_free(bytes);
  sysapi_close_handle(file);
  if (status != DSOUND_OK)
    log_line("[SOUND] effects image %s (%u bytes) refused by the sound device (status %08X)", EFFECTS_IMAGE_PATH, length,
             status);
  return status == DSOUND_OK ? 1 : 0;
}

void sound_layer_init() {
  {
    GuestStackFrame frame;
    const uint32_t out = frame.alloc(4);
    if (!out || dsound_create(out) != DSOUND_OK) {
      log_line("[SOUND] sound_layer_init: no sound device; the game plays no sound");
      return;
    }
    sound_layer_state().device = guest_read<uint32_t>(out);
  }
  load_effects_image();
  dsound_use_full_hrtf();
  struct Group {
    VoiceRange r;
    uint32_t channels, positional;
  };
  for (const Group& g : {Group{STEREO_RANGE, 2, 0}, Group{MONO_RANGE, 1, 0}, Group{POSITIONAL_RANGE, 1, 1}}) {
    for (int i = g.r.first; i <= g.r.last; ++i) {
      sound_layer_state().voices[i] = SoundVoice{};
      sound_layer_state().owns_ref[i] = false;
      sound_layer_state().voices[i].free = 1;
      sound_layer_state().voices[i].buffer = create_voice_buffer(g.channels, VOICE_RATE, g.positional);
    }
  }
  sound_layer_state().stream_buffer =
      make_adpcm_buffer(STREAM_BUFFER_FLAGS, 1, STREAM_RATE, 36, STREAM_BYTES_PER_SECOND);
  stream_state_init();
  apply_sound_level(1.0f);
  if (sound_layer_state().stream_buffer) dsound_buffer_set_volume(sound_layer_state().stream_buffer, 0);
}

void sound_layer_shutdown() {
  for (int i = 0; i < VOICE_COUNT; ++i) {
    SoundVoice& v = sound_layer_state().voices[i];
    if (v.buffer) {
      dsound_buffer_set_buffer_data(v.buffer, 0, 0);
      dsound_buffer_release(v.buffer);
    }
    v = SoundVoice{};
    sound_layer_state().owns_ref[i] = false;
  }
  if (sound_layer_state().stream_buffer) {
    dsound_buffer_set_buffer_data(sound_layer_state().stream_buffer, 0, 0);
    dsound_buffer_release(sound_layer_state().stream_buffer);
    sound_layer_state().stream_buffer = 0;
  }
  // The device reference sound_layer_init took: the last release takes the device down, so a
  // later init in this window makes a fresh one instead of counting on this one.
  if (sound_layer_state().device) {
    dsound_release(sound_layer_state().device);
    sound_layer_state().device = 0;
  }
}

uint32_t sound_play_resource(uint32_t, uint32_t payload) { return plain_play(payload, false); }
uint32_t sound_play_resource_b(uint32_t set, uint32_t payload) { return sound_play_resource(set, payload); }
uint32_t sound_play_resource_c(uint32_t, uint32_t payload) { return plain_play(payload, true); }

void sound_rewind_stop(uint32_t payload) {
  SoundVoice* v = voice_of_id(guest_ref<SoundSet>(payload).voice);
  if (!v) return;
  dsound_buffer_stop(v->buffer);
  dsound_buffer_set_current_position(v->buffer, 0);
  v->free = 1;
}

void service_sound_voices() {
  fade_step();
  GuestStackFrame frame;
  const uint32_t status = frame.alloc(4);
  for (int i = 0; i < VOICE_COUNT; ++i) {
    SoundVoice& v = sound_layer_state().voices[i];
    if (v.free || v.paused || v.buffer == 0) continue;
    if (dsound_buffer_get_status(v.buffer, status) != DSOUND_OK) continue;
    if (guest_read<uint32_t>(status) & (DSOUND_STATUS_PLAYING | DSOUND_STATUS_LOOPING)) continue;
    dsound_buffer_set_buffer_data(v.buffer, 0, 0);
    v.free = 1;
    voice_drop_sound(i);
    v.held = 0;
  }
}

void start_positional_voice(uint32_t, uint32_t set, uint32_t position) {
  const uint32_t payload = sound_set_payload_of(set);
  if (payload == 0) return;
  SoundSet& p = guest_ref<SoundSet>(payload);
  const uint32_t snd = p.part;
  const uint32_t sp = sound_payload_of(snd);
  if (sp == 0) return;
  const uint32_t now = now_ms();
  for (int i = POSITIONAL_RANGE.first; i <= POSITIONAL_RANGE.last; ++i) {
    const SoundVoice& v = sound_layer_state().voices[i];
    if (v.sound == snd && now - v.start < SAME_SOUND_WINDOW_MS && !sound_layer_state().pause_flag) return;
  }
  const int index = pick_voice(range_for(sp, true), now);
  if (index < 0) return;
  SoundVoice& v = sound_layer_state().voices[index];
  if (v.buffer == 0) return;
  voice_take_over(index);
  if (attach(v.buffer, sp) != DSOUND_OK) return;
  if (p.near_distance < POSITIONAL_MIN_NEAR) p.near_distance = NEAR_REPLACEMENT;
  update_distances(v, p.near_distance, p.far_distance);
  const Vec3 at = guest_read<Vec3>(position);
  dsound_buffer_set_position(v.buffer, at.x, at.y, at.z, DSOUND_APPLY_DEFERRED);
  dsound_buffer_play(v.buffer, 0, 0, p.tracked & 1);
  v.free = 0;
  v.sound = snd;
  next_serial(v);
  v.start = now;
  v.held = 0;
  add_ref_resource(snd);
  sound_layer_state().owns_ref[index] = true;
  p.voice = voice_id(index);
}

void sync_area_voices(uint32_t listener, int32_t released_count, uint32_t released, int32_t new_count,
                      uint32_t fresh) {
  const uint32_t now = now_ms();
  const ListenerState& l = guest_ref<ListenerState>(listener);
  const Mat3& m = l.orientation;
  dsound_set_listener_position(sound_layer_state().device, l.position.x, l.position.y, l.position.z,
                               DSOUND_APPLY_DEFERRED);
  dsound_set_listener_orientation(sound_layer_state().device, m.m[0][2], m.m[1][2], m.m[2][2], m.m[0][1], m.m[1][1],
                                  m.m[2][1], DSOUND_APPLY_DEFERRED);
  dsound_commit_deferred_settings(sound_layer_state().device);
  for (int32_t k = 0; k < released_count; ++k) {
    const uint32_t payload = sound_set_payload_of(guest_read<uint32_t>(released + 4 * k));
    if (payload == 0) continue;
    SoundVoice* v = voice_of_id(guest_ref<SoundSet>(payload).voice);
    if (!v) continue;
    const int index = static_cast<int>(v - sound_layer_state().voices);
    if (v->buffer) {
      dsound_buffer_stop(v->buffer);
      dsound_buffer_set_buffer_data(v->buffer, 0, 0);
      voice_drop_sound(index);
    }
    v->free = 1;
    v->held = 0;
    v->paused = 0;
  }
  for (int32_t k = 0; k < new_count; ++k) {
    const uint32_t payload = sound_set_payload_of(guest_read<uint32_t>(fresh + 4 * k));
    if (payload == 0) continue;
    SoundSet& p = guest_ref<SoundSet>(payload);
    const uint32_t sp = sound_payload_of(p.part);
    if (sp == 0) continue;
    const VoiceRange r = (guest_ref<SoundPayload>(sp).flags & 1) ? POSITIONAL_RANGE : STEREO_RANGE;
    const int index = pick_voice(r, now);
    if (index < 0) break;  // the later new sounds stay silent this update
    SoundVoice& v = sound_layer_state().voices[index];
    if (v.buffer == 0) continue;
    voice_take_over(index);
    if (attach(v.buffer, sp) != DSOUND_OK) continue;
    if (!(p.near_distance > AREA_MIN_NEAR)) p.near_distance = NEAR_REPLACEMENT;
    update_distances(v, p.near_distance, p.far_distance);
    dsound_buffer_set_position(v.buffer, p.position[0], p.position[1], p.position[2], DSOUND_APPLY_DEFERRED);
    dsound_buffer_play(v.buffer, 0, 0, p.tracked & 1);
    next_serial(v);
    v.free = 0;
    v.start = now;
    v.sound = p.part;
    v.held = p.tracked & 1;
    sound_layer_state().owns_ref[index] = false;  // area voices hold no reference
    p.voice = voice_id(index);
  }
  for (int32_t k = 0; k < l.active_count && k < AREA_CAPACITY; ++k) {
    const uint32_t payload = sound_set_payload_of(l.active[k]);
    if (payload == 0) continue;
    const SoundSet& p = guest_ref<SoundSet>(payload);
    if (SoundVoice* v = voice_of_id(p.voice))
      dsound_buffer_set_position(v->buffer, p.position[0], p.position[1], p.position[2], DSOUND_APPLY_DEFERRED);
  }
  dsound_commit_deferred_settings(sound_layer_state().device);
}

void stop_all_voices() {
  if (sound_layer_state().pause_flag) sounds_resume(1);
  for (int i = 0; i < VOICE_COUNT; ++i) {
    SoundVoice& v = sound_layer_state().voices[i];
    v.paused = 0;
    if (v.free || v.buffer == 0) continue;
    v.start = 0;
    dsound_buffer_stop(v.buffer);
    dsound_buffer_set_buffer_data(v.buffer, 0, 0);
    if (v.held) {
      voice_drop_sound(i);
      v.free = 1;
    }
  }
}

void sound_layer_reset() {
  sound_layer_state() = SoundLayerState{};
  stream_state_reset();
}
