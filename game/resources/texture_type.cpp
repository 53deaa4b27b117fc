// Resource system: the texture resource type. Texture objects come from the Direct3D runtime
// inside the image (create, lock a level, release: sdk/d3d).
#include "game/math/math_x87.h"
#include "game/resources/resources_state.h"
#include "game/resources/texture_type.h"

#include <cmath>

#include "game/math/rect.h"
#include "game/resources/package_type.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/resources/scratch_string.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"

namespace {

constexpr uint32_t FLOAT_ONE_BITS = 0x3F800000u;

// The reference points straight into guest memory, so it is valid just as long as the payload is
// allocated.
TextureResource& txr(uint32_t payload) { return guest_ref<TextureResource>(payload); }
// Does no range check: callers keep i within 0..frame_count - 1, which also implies that the
// frames array exists.
uint32_t frame(uint32_t payload, int32_t i) { return guest_read<uint32_t>(txr(payload).frames + 4 * i); }

// The delta is 64 bits wide so that an unsigned byte count can be negated exactly: destroying a
// texture of 4096 data bytes passes -4096. The sum is cut back to the 32-bit total.
void add_texture_bytes(int64_t delta) {
  guest_write<int32_t>(TEXTURE_BYTES_TOTAL_ADDR,
                       static_cast<int32_t>(guest_read<int32_t>(TEXTURE_BYTES_TOTAL_ADDR) + delta));
}

void report_frame_index(uint32_t handle, int32_t index, int32_t count) {
  if (rate_first_then_pow2(resources_logs().bad_frame_index, 8))
    log_line("[RES] txr 0x%08X: frame index %d outside its %d frames (no frame)", handle, index, count);
}

}  // namespace

// The zeroed block already describes a still texture without frames or texture object. Offset 12
// is frame_rate, which starts at 1.0, written as its raw bits.
uint32_t txr_create(uint32_t) {
  const uint32_t p = crt_calloc(1, sizeof(TextureResource));
  if (p) guest_write<uint32_t>(p + 12, FLOAT_ONE_BITS);
  return p;
}

// Clearing the field after the release makes a second call do nothing, so the texture object is
// not released twice.
void txr_release_texture(uint32_t, uint32_t payload) {
  const uint32_t tex = txr(payload).texture;
  if (tex == 0) return;
  d3d_release_resource(tex);
  txr(payload).texture = 0;
}

// The order matters: the byte count and the frames are read from the payload, so it is freed last,
// and the frame handles are released before the array that holds them. For an animated texture
// data_bytes is still 0, so the total does not change.
void txr_destroy(uint32_t handle, uint32_t payload) {
  add_texture_bytes(-static_cast<int64_t>(txr(payload).data_bytes));
  txr_release_texture(handle, payload);
  release_handles(txr(payload).frames, txr(payload).frame_count);
  crt_free(txr(payload).frames);
  crt_free(payload);
}

uint32_t txr_visit(uint32_t, uint32_t payload, uint32_t flags, uint32_t record) {
  return visit_handles(txr(payload).frames, txr(payload).frame_count, flags, record);
}

// Counts the 40-byte payload and one 4-byte handle per frame, so three frames give 52. The picture
// bytes are kept apart, in data_bytes.
uint32_t txr_memory_size(uint32_t, uint32_t payload, uint32_t) {
  return 40 + 4 * static_cast<uint32_t>(txr(payload).frame_count);
}

// Replaces the whole frame array: old handles are released, not carried over. The new array is
// zeroed, so a load that stops halfway leaves 0 in the entries it did not reach. A nonzero
// frame_count goes with an allocated array.
void txr_set_frame_count(uint32_t handle, int32_t count) {
  const uint32_t payload = resource_record(handle);
  if (payload == 0) return;
  if (txr(payload).frames) {
    release_handles(txr(payload).frames, txr(payload).frame_count);
    crt_free(txr(payload).frames);
    txr(payload).frames = 0;
  }
  // A negative count is no frame at all; an array that cannot be allocated leaves no frames.
  const uint32_t frames = count > 0 ? crt_calloc(static_cast<uint32_t>(count), 4) : 0;
  txr(payload).frames = frames;
  txr(payload).frame_count = frames ? count : 0;
}

// The layout depends on the version: below 4 is refused, 4 to 6 start with 64 bytes that are
// skipped, and from 6 on a frame rate follows the three header words. Then come the frame records,
// and last the data of a still texture.
uint32_t txr_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload) {
  if (version < 4) return 0;
  if (version < 7) stream_skip(stream, 64);
  uint32_t flags = 0, extra = 0, count = 0;
  if (!package_read_u32(stream, flags) || !package_read_u32(stream, extra) || !package_read_u32(stream, count))
    return 0;
  txr(payload).flags = flags;
  txr(payload).extra_word = extra;
  // Every frame is at least a present word.
  if (!package_count_fits(stream, count, 4, "texture frames") || count > 0x7FFFFFFFu) return 0;
  txr_set_frame_count(handle, static_cast<int32_t>(count));
  // Catches a failed array allocation, which leaves frame_count at 0 while the file announced
  // more. A still texture has 0 on both sides and goes on.
  if (txr(payload).frame_count != static_cast<int32_t>(count)) return 0;
  if (version >= 6) {
    uint32_t rate = 0;
    if (!package_read_u32(stream, rate)) return 0;
    guest_write<uint32_t>(payload + 12, rate);
  }
  for (int32_t i = 0; i < txr(payload).frame_count; ++i) {
    const uint32_t h = load_resource(stream);
    // The handle is stored before the damage test, so the array owns it even when the load stops
    // here, and txr_destroy can release it.
    guest_write<uint32_t>(txr(payload).frames + 4 * i, h);
    if (package_damaged(stream)) return 0;
  }
  // These versions carry no rate, so it is set to 1.0, and textures with frames are marked with
  // TXR_OLD_ANIMATED.
  if (version < 6) {
    guest_write<uint32_t>(payload + 12, FLOAT_ONE_BITS);
    if (txr(payload).frame_count != 0) txr(payload).flags |= TXR_OLD_ANIMATED;
  }
  if (read_resource_data(stream, handle) == 0) return 0;
  // Added only once the data read has succeeded; txr_destroy later takes the same data_bytes off
  // again.
  add_texture_bytes(txr(payload).data_bytes);
  return 1;
}

// An animated texture has no picture of its own and succeeds without reading a byte. For a still
// one, the texture object goes into the payload only after every level was read; until then each
// failure path must release it here.
uint32_t txr_read_data(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  if (txr(payload).frame_count != 0) return 1;
  uint32_t width = 0, height = 0, levels = 0, format = 0;
  if (!package_read_u32(stream, width) || !package_read_u32(stream, height) || !package_read_u32(stream, levels) ||
      !package_read_u32(stream, format))
    return 0;
  txr(payload).width = width;
  txr(payload).height = height;
  txr(payload).level_count = levels;
  // Every level carries at least its byte count.
  if (!package_count_fits(stream, levels, 4, "texture levels")) return 0;
  const uint32_t tex = d3d_create_texture(width, height, 1u, levels, 0u, format, 3u);
  if (tex == 0) return 0;
  GuestStackFrame frame;
  // Receives the lock's answer: the row pitch at +0 and the address of the level's bits at +4.
  // Both are cleared before each lock, so no level can use the answer of the one before.
  const uint32_t locked = frame.alloc(8);
  if (locked == 0) {  // no room for the lock's answer (logged): the texture has no picture
    d3d_release_resource(tex);
    return 0;
  }
  uint32_t total = 0;
  for (uint32_t level = 0; level < levels; ++level) {
    guest_write<uint32_t>(locked, 0);
    guest_write<uint32_t>(locked + 4, 0);
    const uint32_t hr = d3d_lock_texture_rect(tex, level, locked, 0u, 0u);
    uint32_t n = 0;
    if (!package_read_u32(stream, n)) break;
    const uint32_t bits = guest_read<uint32_t>(locked + 4);
    // The level's memory holds its rows at the reported pitch; more bytes than that would write
    // past the level.
    const uint64_t rows = std::max<uint32_t>(1, height >> std::min<uint32_t>(level, 31));
    // Computed in 64 bits so that the product cannot wrap. With height 256, level 3 has 32 rows;
    // at a pitch of 1024 that allows 32768 bytes.
    const uint64_t room = uint64_t{guest_read<uint32_t>(locked)} * rows;
    if (hr != 0 || bits == 0) {
      package_damage(stream, "texture level %u could not be locked", level);
      break;
    }
    if (n > room) {
      package_damage(stream, "texture level %u: %u bytes exceed its %llu", level, n, static_cast<unsigned long long>(room));
      break;
    }
    if (!package_count_fits(stream, n, 1, "texture level bytes")) break;
    stream_read_bytes(stream, bits, n);
    total += n;
  }
  // The breaks in the loop lead here, where damage to the stream decides between giving the
  // texture up and keeping it.
  if (package_damaged(stream)) {
    d3d_release_resource(tex);
    return 0;
  }
  txr(payload).data_bytes = total;
  txr(payload).texture = tex;
  return 1;
}

uint32_t txr_reload(uint32_t, uint32_t stream, uint32_t version, uint32_t payload) {
  // Skips the header that txr_load reads: 76 bytes for version 5, 80 for version 6 and 16 for
  // version 7. The frames already held are then reread in place, keeping their handles.
  stream_skip(stream, (version < 7 ? 64 : 0) + 12 + (version > 5 ? 4 : 0));
  for (int32_t i = 0; i < txr(payload).frame_count; ++i) {
    reread_record(stream, frame(payload, i));
    if (package_damaged(stream)) break;
  }
  return 1;
}

uint32_t txr_select_frame(uint32_t handle, uint32_t time, int32_t index, uint32_t select) {
  const uint32_t payload = resource_record(handle);
  if (payload == 0) return handle;
  const int32_t count = txr(payload).frame_count;
  // A still texture is its own frame, so callers need not tell the two kinds apart.
  if (count <= 0) return handle;
  int32_t i = index;
  if (!(select & TXR_SELECT_BY_INDEX)) {
    F87 t(static_cast<double>(time));
    t = t * F87(txr(payload).frame_rate);
    t = t * F87(K_TXR_TIME_SCALE());
    const int32_t f = math87::x87_to_int_trunc(t);
    if (txr(payload).flags & TXR_PING_PONG && count > 1) {
      // One cycle runs up and back without repeating the end frames. With 4 frames p is 6, and
      // steps 0 to 6 give frames 0, 1, 2, 3, 2, 1, 0.
      const int32_t p = 2 * (count - 1);
      int32_t r = static_cast<int32_t>(static_cast<int64_t>(f) % p);
      if (r < 0) r += p;  // a negative rate runs the cycle backwards
      i = r > count - 1 ? p - r : r;
    } else {
      i = static_cast<int32_t>(static_cast<int64_t>(f) % count);
      // A negative remainder is moved into range: step -1 of 4 frames gives frame 3.
      if (i < 0) i += count;
    }
  }
  // The time paths always end in range, so this catches an index given by the caller.
  if (i < 0 || i >= count) {
    report_frame_index(handle, i, count);
    return 0;
  }
  return frame(payload, i);
}

uint32_t txr_lookup(uint32_t handle, uint32_t time, int32_t index, uint32_t select) {
  const uint32_t h = txr_select_frame(handle, time, index, select);
  return resource_handle_in_range(h) ? resource_record(h) : 0;
}

// Width, height and level count are the texture's own and stay 0 for an animated one, whose sizes
// are those of its frames.
uint32_t txr_width(uint32_t handle) {
  const uint32_t p = resource_record(handle);
  return p ? txr(p).width : 0;
}
uint32_t txr_height(uint32_t handle) {
  const uint32_t p = resource_record(handle);
  return p ? txr(p).height : 0;
}
uint32_t txr_level_count(uint32_t handle) {
  const uint32_t p = resource_record(handle);
  return p ? txr(p).level_count : 0;
}

uint32_t txr_get_rect(uint32_t handle, uint32_t rect) {
  const uint32_t p = resource_record(handle);
  return set_rect(rect, 0, 0, p ? static_cast<int32_t>(txr(p).width) : 0, p ? static_cast<int32_t>(txr(p).height) : 0);
}

void set_base_path(uint32_t text) { guest_text_copy(BASE_PATH_ADDR, text, 260); }

void register_txr_type() {
  register_type_from({TXR_TYPE, TXR_FOLDER_TEXT_ADDR, "txr", 7, return_one_callback(), TYPE_UNIQUE_NAMES,
                      guest_addr::txr_create, guest_addr::txr_destroy, guest_addr::txr_visit, guest_addr::txr_load,
                      guest_addr::txr_reload, guest_addr::txr_read_data, guest_addr::return_zero_callback, 0,
                      guest_addr::txr_memory_size, 256});
}
