// Game shell: the sound resource type (15, "snd"): one block of sample data per resource, ready
// to be attached to a voice; and the resource handle lists that classes keep variants in.
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/sound_layer.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t RECORD_NAME_BYTES = 64;
constexpr uint32_t FORMAT_BYTES = 18;
constexpr uint32_t DURATION_PAD_MS = 250;
constexpr uint32_t AVG_BYTES_OFFSET = 8;  // in the format record

SoundPayload& pay(uint32_t payload) { return guest_ref<SoundPayload>(payload); }

}  // namespace

uint32_t snd_create(uint32_t) { return crt_calloc(1, sizeof(SoundPayload)); }

void snd_free_data(uint32_t handle, uint32_t payload) {
  (void)handle;
  crt_free(pay(payload).data);
  std::memset(g2h(payload + offsetof(SoundPayload, format)), 0,
              sizeof(SoundPayload) - offsetof(SoundPayload, format));
}

void snd_destroy(uint32_t handle, uint32_t payload) {
  snd_free_data(handle, payload);
  crt_free(payload);
}

uint32_t snd_payload_size(uint32_t, uint32_t, uint32_t) { return sizeof(SoundPayload); }
uint32_t snd_timed_update(uint32_t, uint32_t, uint32_t) { return 0; }

uint32_t snd_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload) {
  if (version == 0) stream_skip(stream, RECORD_NAME_BYTES);
  uint32_t flags = 0;
  if (!package_read_u32(stream, flags)) return 0;
  pay(payload).flags = flags;
  read_resource_data(stream, handle);
  return package_damaged(stream) ? 0 : 1;
}

// The data block's length comes from the file: one longer than what is left of the file is
// damage (logged, the stream marked), and a sound whose block cannot be allocated stays silent.
uint32_t snd_load_data(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  SoundPayload& s = pay(payload);
  if (!package_count_fits(stream, FORMAT_BYTES + 4, 1, "sound format")) return 0;
  stream_read_exact(stream, payload + offsetof(SoundPayload, format), FORMAT_BYTES);
  uint32_t length = 0;
  stream_read_u32(stream, payload + offsetof(SoundPayload, data_length));
  length = s.data_length;
  crt_free(s.data);
  s.data = 0;
  if (!package_count_fits(stream, length, 1, "sound data")) {
    s.data_length = 0;
    return 0;
  }
  const uint32_t data = length ? crt_malloc(length) : 0;
  if (length && !data) {
    log_line("[SOUND] snd_load_data: no memory for %u bytes of sound data; the sound stays silent", length);
    stream_skip(stream, static_cast<int32_t>(length));
    s.data_length = 0;
    return 1;
  }
  pay(payload).data = data;
  if (length) stream_read_exact(stream, data, length);
  const uint32_t rate = guest_read<uint32_t>(payload + offsetof(SoundPayload, format) + AVG_BYTES_OFFSET);
  if (rate == 0) {
    log_line("[SOUND] snd_load_data: the sound's byte rate is 0; its length counts as 0 ms");
    pay(payload).duration_ms = DURATION_PAD_MS;
  } else {
    pay(payload).duration_ms =
        static_cast<uint32_t>(static_cast<uint64_t>(length) * 1000u / rate) + DURATION_PAD_MS;
  }
  return 1;
}

void register_sound_type() {
  GuestStackFrame frame;
  const uint32_t folder = frame.alloc(8);
  if (!folder || !put_guest_path(folder, 8, SND_FOLDER_TEXT)) return;
  register_type_from({SOUND_RESOURCE_TYPE, folder, "snd", 1, 1, TYPE_UNIQUE_NAMES, snd_create_routine_word(),
                      snd_destroy_routine_word(), guest_addr::return_third_arg_callback,
                      snd_load_record_routine_word(), 0, snd_load_data_routine_word(),
                      guest_addr::return_zero_callback, snd_timed_update_routine_word(),
                      snd_payload_size_routine_word(), 64});
}

// ---------------------------------------------------------------- resource handle lists

void release_resource_list(uint32_t list) {
  if (!list) return;
  ResourceHandleList& l = guest_ref<ResourceHandleList>(list);
  const int32_t n = l.count < RESOURCE_LIST_CAPACITY ? l.count : RESOURCE_LIST_CAPACITY;
  for (int32_t i = 0; i < n; ++i) release_resource(l.handles[i]);
  std::memset(l.handles, 0, sizeof l.handles);
}

// An unfilled list (count 0) or a damaged count gives 0; the rotation is taken on the unsigned
// cursor, so it never indexes below the list however many picks were made.
uint32_t round_robin_pick(uint32_t list) {
  if (!list) return 0;
  ResourceHandleList& l = guest_ref<ResourceHandleList>(list);
  const uint32_t cursor = static_cast<uint32_t>(l.cursor);
  l.cursor = static_cast<int32_t>(cursor + 1);
  if (l.count <= 0 || l.count > RESOURCE_LIST_CAPACITY) return 0;
  return l.handles[cursor % static_cast<uint32_t>(l.count)];
}
