// libFuzzer target: the music files the game shell streams: a music resource's header file (its
// parts' lengths and the transition data) and its three loop files, loaded, then played: tracks
// entered in an order the input gives (each loop read from its file and streamed into the ring),
// transitions ended, the ring refilled half by half, suspended and resumed, then closed.
//
// Input: a control byte (four 2-bit steps: 0-2 enter that track, 3 suspend and resume), then the
// header file and the loop files of tracks 0 and 1, each after a 16-bit little-endian length, then
// the loop file of track 2 (the rest). A file the input ends before is missing.
// Every input must load within the files' bounds or be refused, fill the ring with the loop's own
// bytes from the part it resumes at, and give back every guest block it took.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/subsystem_set.h"
#include "fuzz/fuzz_game_files.h"
#include "fuzz/fuzz_support.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/system_library/file_io.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/resource_type_extras.h"

namespace {

constexpr uint32_t HEADER_BYTES = 192;
constexpr uint32_t RING_BYTES = 0x1FFE0;
constexpr uint32_t HALF_BYTES = 0xFFF0;
constexpr uint32_t SECTOR = 512;  // loop reads are whole sectors (no-buffering reads)
const char* const NAME = "fuzzsong";

uint32_t g_name = 0;

struct Files {
  uint8_t control = 0;
  bool present[4] = {};  // header, loops 0..2
  std::vector<uint8_t> bytes[4];
};

Files split(const uint8_t* data, size_t size) {
  Files f;
  if (size == 0) return f;
  f.control = data[0];
  size_t at = 1;
  for (int i = 0; i < 4; ++i) {
    size_t n = size - at;
    if (i < 3) {
      if (size - at < 2) break;
      n = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
      at += 2;
    }
    f.present[i] = true;
    f.bytes[i].assign(data + at, data + at + n);
    at += n;
  }
  return f;
}

std::string loop_path(int track) { return std::string("D:/media/music/") + NAME + "_" + std::to_string(track) + ".loop"; }

void put_files(const Files& f) {
  const std::string header = std::string("D:/media/music/") + NAME + ".hdr";
  res_test::remove_file(header);
  for (int k = 0; k < 3; ++k) res_test::remove_file(loop_path(k));
  if (f.present[0]) res_test::put_file(header, f.bytes[0]);
  for (int k = 0; k < 3; ++k)
    if (f.present[k + 1]) res_test::put_file(loop_path(k), f.bytes[k + 1]);
}

uint32_t block_size(uint32_t block) { return block ? xbox_HeapSize(block) : 0; }

// What a load must give: parts in order, blocks large enough, the transition data read from
// where the header puts it.
void check_loaded(const MusicPayload& m, const Files& f) {
  uint32_t from = HEADER_BYTES;
  for (int k = 0; k < 3; ++k) {
    for (int p = 0; p < 4; ++p) {
      if (m.transition_bounds[k][p] > m.transition_bounds[k][p + 1]) fuzz_fail("track %d: transition parts out of order", k);
      if (p < 3 && m.loop_part_start[k][p] > m.loop_part_start[k][p + 1]) fuzz_fail("track %d: loop parts out of order", k);
    }
    if (m.loop_part_start[k][3] > m.loop_length[k]) fuzz_fail("track %d: a loop part starts past its end", k);
    const uint32_t total = m.transition_bounds[k][4];
    if (uint64_t{from} + total > f.bytes[0].size()) fuzz_fail("track %d: transition data past the header file", k);
    if (m.track_data[k]) {
      if (block_size(m.track_data[k]) < total) fuzz_fail("track %d: %u transition bytes in a smaller block", k, total);
      if (std::memcmp(g2h(m.track_data[k]), f.bytes[0].data() + from, total) != 0)
        fuzz_fail("track %d: the transition data is not the file's", k);
    }
    from += total;
  }
  if (m.ring && block_size(m.ring) < RING_BYTES) fuzz_fail("the ring's block is smaller than the ring");
}

// The loop byte at `i` as the read gave it: the file's, zero past its end (the block is zeroed).
uint8_t loop_byte(const Files& f, int track, uint32_t i) {
  const std::vector<uint8_t>& loop = f.bytes[track + 1];
  return i < loop.size() ? loop[i] : 0;
}

// The ring from `at` for `count` bytes holds the loop from `position` on, wrapping at its end.
void check_ring(const MusicPayload& m, const Files& f, uint32_t at, uint32_t count, uint32_t position, const char* when) {
  const int t = m.current_track;
  const uint32_t length = m.loop_length[t];
  const uint8_t* ring = static_cast<const uint8_t*>(g2h(m.ring));
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t want = length ? loop_byte(f, t, static_cast<uint32_t>((uint64_t{position} + i) % length)) : 0;
    if (ring[at + i] != want) fuzz_fail("%s: ring byte %u is %u, the loop's is %u", when, at + i, ring[at + i], want);
  }
}

bool loop_playing(const MusicPayload& m) { return m.loop_data && m.loop_length[m.current_track] && !m.transition_mode; }

void enter(uint32_t handle, uint32_t payload, int track, const Files& f) {
  MusicPayload& m = guest_ref<MusicPayload>(payload);
  // A track that plays already, or a start while a read is in flight, changes nothing.
  const bool enters = (m.current_track != track || !m.started) && !m.read_pending && m.main_buffer;
  music_start(handle, track);
  if (!enters) {
    update_music_stream();
    return;
  }
  update_music_stream();  // the loop read is asked for
  while (sysapi_io_pump()) {
  }
  const uint32_t start = m.current_track == track ? m.loop_part_start[track][m.resume_part[track] & 3] : 0;
  update_music_stream();  // the read is done: the ring is filled
  if (m.current_track != track || !m.loop_data || !m.loop_length[track]) return;
  if (block_size(m.loop_data) < std::min<uint64_t>((uint64_t{m.loop_length[track]} + SECTOR - 1) / SECTOR * SECTOR, 0xFFFFFFFFu))
    fuzz_fail("track %d: a loop of %u bytes in a smaller block", track, m.loop_length[track]);
  check_ring(m, f, 0, RING_BYTES, start % m.loop_length[track], "the first fill");
  // The transition part ends: the loop plays; the cursor passes each half in turn.
  if (m.transition_mode) dsound_buffer_stop(m.track_buffer[track]);
  update_music_stream();
  if (!loop_playing(m)) return;
  for (uint32_t cursor : {HALF_BYTES + 16, 16u}) {
    const uint32_t position = m.loop_position, first_half = m.refill_first_half;
    dsound_buffer_set_current_position(m.main_buffer, cursor);
    update_music_stream();
    if (m.refill_first_half == first_half) continue;  // the cursor did not reach the buffer's record
    check_ring(m, f, first_half ? 0 : HALF_BYTES, HALF_BYTES, position, "a refill");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_window_with_game_files();
  const std::string base = res_test::P_BASE;
  const uint32_t base_text = crt_calloc(static_cast<uint32_t>(base.size()) + 1, 1);
  std::memcpy(g2h(base_text), base.c_str(), base.size() + 1);
  init_resource_manager(base_text);
  res_test::install_resource_type_extras();
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  guest_write<uint32_t>(LEVEL_SFB_HANDLE_ADDR, 0);
  register_mus_type();
  // The sound library programs an audio processor whose registers are plain memory here: the
  // buffers keep their records, and playing ends only when the target stops a buffer.
  sound_layer_init();
  if (!sound_layer_state().device) fuzz_fail("no sound device");
  g_name = crt_calloc(16, 1);
  std::memcpy(g2h(g_name), NAME, std::strlen(NAME) + 1);
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_remember(data, size);
  const Files f = split(data, size);
  put_files(f);
  const uint32_t live_before = guest_heap_stats().live_blocks;
  const uint32_t handle = alloc_resource_slot(27);
  if (!handle) fuzz_fail("no music slot");
  set_resource_name(handle, g_name);
  const uint32_t payload = resource_payload(handle);
  const uint32_t loaded = load_music_stream(handle, 0, 4, payload);
  if (loaded) {
    check_loaded(guest_ref<MusicPayload>(payload), f);
    for (int step = 0; step < 4; ++step) {
      const int op = (f.control >> (2 * step)) & 3;
      if (op == 3) {
        music_suspend(handle);
        update_music_stream();
        music_resume(handle);
      } else {
        enter(handle, payload, op, f);
      }
    }
  }
  release_resource(handle);
  while (sysapi_io_pump()) {
  }
  if (guest_heap_stats().live_blocks != live_before)
    fuzz_fail("%d guest blocks kept after the music was released",
              static_cast<int>(guest_heap_stats().live_blocks) - static_cast<int>(live_before));
  fuzz_check_guest_frees();
  return 0;
}
