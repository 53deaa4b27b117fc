// Resource system: byte streams over the console system library's file calls.
#include "game/resources/byte_stream.h"

#include <algorithm>
#include <cstring>

#include "game/resources/resource_constants.h"
#include "game/resources/scratch_string.h"
#include "game/system_library/file_io.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t INVALID_FILE = 0xFFFFFFFFu;

ByteStream& rec(uint32_t stream) { return guest_ref<ByteStream>(stream); }

uint32_t sys_open(uint32_t path, uint32_t access, uint32_t share, uint32_t disposition, uint32_t flags) {
  return sysapi_open_file(path, access, share, 0u, disposition, flags, 0u);
}

// Whether the read was made (one at the end of the file is, of no bytes).
bool sys_read(uint32_t handle, uint32_t dest, uint32_t n) {
  GuestStackFrame frame;
  const uint32_t got = frame.alloc(4);
  return sysapi_read_file(handle, dest, n, got, 0u) != 0;
}

uint32_t sys_move(uint32_t handle, int32_t distance, uint32_t method) {
  return sysapi_set_file_pointer(handle, distance, 0u, method);
}

uint32_t window_length(const ByteStream& s) { return std::min(s.size, STREAM_WINDOW_BYTES); }

// A stream whose file could not be read into its window loses the window: the block would hold
// other bytes than the file's there (what an earlier owner of that memory left), and a stream
// without a window reads nothing.
void drop_window(uint32_t stream) {
  crt_free(rec(stream).buffer);
  rec(stream).buffer = 0;
}

}  // namespace

uint32_t stream_open_read(uint32_t stream, uint32_t name) {
  const uint32_t path = format_scratch_string(STREAM_OPEN_READ_FORMAT_ADDR, {name});
  const uint32_t h = sys_open(path, 0x80000000u, 1, 3, 0x08000080u);
  ByteStream& s = rec(stream);
  if (h == INVALID_FILE) {
    s.handle = 0;
    return 0;
  }
  s.handle = h;
  s.reserved = s.list_capacity = s.list_count = s.list = 0;
  s.buffer = s.base = s.offset = s.size = 0;
  stream_init_window(stream);
  return 1;
}

uint32_t stream_open_file(uint32_t stream, uint32_t name) {
  {
    ByteStream& s = rec(stream);
    s.handle = s.reserved = s.list_capacity = s.list_count = s.list = 0;
  }
  const int32_t drive = static_cast<int8_t>(guest_read<uint8_t>(STREAM_OPEN_FILE_DRIVE_ADDR));
  const uint32_t path = format_scratch_string(STREAM_OPEN_FILE_FORMAT_ADDR, {static_cast<uint32_t>(drive), name});
  const uint32_t h = sys_open(path, 0xC0000000u, 0, 2, 0);
  rec(stream).handle = h == INVALID_FILE ? 0 : h;
  return h == INVALID_FILE ? 0 : 1;
}

uint32_t stream_init_window(uint32_t stream) {
  const uint32_t h = rec(stream).handle;
  const uint32_t size = sys_move(h, 0, 2);
  // A file whose size or start the seeks cannot find gets no window: read from wherever a failed
  // seek left the file, the block would keep the bytes an earlier stream left in that memory.
  if (size == INVALID_FILE || sys_move(h, 0, 0) == INVALID_FILE) {
    rec(stream).size = 0;
    rec(stream).buffer = 0;
    return 0;
  }
  rec(stream).size = size;
  const uint32_t buffer = crt_malloc(STREAM_WINDOW_BYTES);
  rec(stream).buffer = buffer;
  if (!buffer) return 0;
  if (!sys_read(h, buffer, std::min(size, STREAM_WINDOW_BYTES))) {
    drop_window(stream);
    return 0;
  }
  rec(stream).base = 0;
  rec(stream).offset = 0;
  return 1;
}

uint32_t stream_close(uint32_t stream) {
  if (rec(stream).handle == 0) return 1;
  if (rec(stream).buffer) drop_window(stream);
  const uint32_t ok = sysapi_close_handle(rec(stream).handle);
  if (!ok) return 0;
  rec(stream).handle = 0;
  return 1;
}

uint32_t stream_read(uint32_t stream, uint32_t dest, uint32_t n) {
  ByteStream s = rec(stream);
  const uint32_t position = s.base + s.offset;
  // A stream without a window (its buffer could not be allocated) reads nothing.
  if (position > s.size || s.size == 0 || s.buffer == 0) return 0;
  const uint32_t length = window_length(s);
  const uint32_t available = length - std::min(s.offset, length);
  if (n <= available) {
    std::memmove(g2h(dest), g2h(s.buffer + s.offset), n);
    rec(stream).offset = s.offset + n;
    return n;
  }
  std::memmove(g2h(dest), g2h(s.buffer + s.offset), available);
  rec(stream).offset = length;
  dest += available;
  uint32_t remaining = n - available;
  while (remaining != 0) {
    const uint32_t chunk = std::min(remaining, STREAM_WINDOW_BYTES);
    rec(stream).base += STREAM_WINDOW_BYTES;
    rec(stream).offset = 0;
    if (!sys_read(s.handle, chunk == STREAM_WINDOW_BYTES ? dest : s.buffer, STREAM_WINDOW_BYTES)) {
      drop_window(stream);
      return n - remaining;  // what was read before: a short read
    }
    if (chunk != STREAM_WINDOW_BYTES) std::memmove(g2h(dest), g2h(s.buffer), chunk);
    rec(stream).offset += chunk;
    remaining -= chunk;
    dest += chunk;
  }
  return n;
}

uint32_t stream_read_exact(uint32_t stream, uint32_t dest, uint32_t n) {
  return stream_read(stream, dest, n) == n ? 1 : 0;
}

uint32_t stream_read_bytes(uint32_t stream, uint32_t dest, uint32_t n) {
  if (rec(stream).handle == 0) return 0;
  return stream_read_exact(stream, dest, n);
}

uint32_t stream_read_u16(uint32_t stream, uint32_t dest) { return stream_read(stream, dest, 2) == 2 ? 1 : 0; }
uint32_t stream_read_u32(uint32_t stream, uint32_t dest) { return stream_read(stream, dest, 4) == 4 ? 1 : 0; }
uint32_t stream_read_u16_array(uint32_t stream, uint32_t dest, uint32_t count) {
  return stream_read(stream, dest, 2 * count) == 2 * count ? 1 : 0;
}
uint32_t stream_read_u32_array(uint32_t stream, uint32_t dest, uint32_t count) {
  return stream_read(stream, dest, 4 * count) == 4 * count ? 1 : 0;
}

uint32_t stream_seek(uint32_t stream, uint32_t position) {
  const int32_t d = static_cast<int32_t>(position - rec(stream).base);
  if (d >= 0 && d <= 65535) {
    rec(stream).offset = static_cast<uint32_t>(d);
    return 1;
  }
  const bool moved = sys_move(rec(stream).handle, static_cast<int32_t>(position), 0) != INVALID_FILE;
  rec(stream).base = position;
  rec(stream).offset = 0;
  if (rec(stream).buffer == 0) return moved ? 1 : 0;
  // A window the file could not be positioned for or read into is let go: it would still hold the
  // bytes of another place in the file (or of an earlier owner of that memory), read as these.
  if (!moved || !sys_read(rec(stream).handle, rec(stream).buffer, STREAM_WINDOW_BYTES)) {
    drop_window(stream);
    return 0;
  }
  return 1;
}

uint32_t stream_skip(uint32_t stream, int32_t n) {
  return stream_seek(stream, rec(stream).base + rec(stream).offset + static_cast<uint32_t>(n));
}

uint32_t stream_tell(uint32_t stream) { return rec(stream).base + rec(stream).offset; }

uint32_t stream_append_object_handle(uint32_t stream, uint32_t handle) {
  ByteStream s = rec(stream);
  if (s.list_count >= s.list_capacity) {
    const uint32_t capacity = s.list_capacity == 0 ? 32 : 2 * s.list_capacity;
    const uint32_t array = crt_calloc(capacity, 4);
    if (array == 0) return s.list_count;  // no memory: the handle is not kept
    if (s.list) std::memcpy(g2h(array), g2h(s.list), 4 * std::size_t{s.list_capacity});
    crt_free(s.list);
    rec(stream).list = array;
    rec(stream).list_capacity = capacity;
  }
  const uint32_t index = rec(stream).list_count;
  guest_write<uint32_t>(rec(stream).list + 4 * index, handle);
  rec(stream).list_count = index + 1;
  return index;
}

void stream_free_object_list(uint32_t stream) {
  if (rec(stream).list == 0) return;
  crt_free(rec(stream).list);
  rec(stream).list = rec(stream).list_capacity = rec(stream).list_count = 0;
}

uint32_t stream_remaining(uint32_t stream) {
  const uint32_t position = stream_tell(stream);
  return position < rec(stream).size ? rec(stream).size - position : 0;
}

bool stream_overrun(uint32_t stream) { return stream_tell(stream) > rec(stream).size; }

bool stream_take_u32(uint32_t stream, uint32_t& value) {
  GuestStackFrame frame;
  const uint32_t out = frame.alloc(4);
  // Without stack room for the word nothing is read (the frame logged why), as for a short stream.
  if (!out || stream_remaining(stream) < 4 || !stream_read_u32(stream, out)) return false;
  value = guest_read<uint32_t>(out);
  return true;
}
