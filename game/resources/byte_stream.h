// Resource system: byte streams. A ByteStream reads a file through a 65,536-byte window and
// carries the list of handles made while its file loads. Files are reached through the console
// system library's file calls.
#pragma once
#include <cstddef>
#include <cstdint>

struct ByteStream {
  uint32_t handle;         // file handle; 0 = no file open
  uint32_t buffer;         // the 65,536-byte window (malloc); 0 = none
  uint32_t base;           // file position of the window's first byte
  uint32_t offset;         // read position within the window
  uint32_t size;           // file length, taken at open
  uint32_t reserved;       // cleared at open; the package loader sets it to 1
  uint32_t list_count;     // handles in the object list
  uint32_t list_capacity;  // entries the list array can hold
  uint32_t list;           // calloc'd array of list_capacity handles; 0 = none
};
static_assert(sizeof(ByteStream) == 36);
static_assert(offsetof(ByteStream, list_count) == 24 && offsetof(ByteStream, list) == 32);

constexpr uint32_t STREAM_WINDOW_BYTES = 65536;

uint32_t stream_open_read(uint32_t stream, uint32_t name);
uint32_t stream_open_file(uint32_t stream, uint32_t name);
uint32_t stream_init_window(uint32_t stream);
uint32_t stream_close(uint32_t stream);
uint32_t stream_read(uint32_t stream, uint32_t dest, uint32_t n);
uint32_t stream_read_exact(uint32_t stream, uint32_t dest, uint32_t n);
uint32_t stream_read_bytes(uint32_t stream, uint32_t dest, uint32_t n);
uint32_t stream_read_u16(uint32_t stream, uint32_t dest);
uint32_t stream_read_u32(uint32_t stream, uint32_t dest);
uint32_t stream_read_u16_array(uint32_t stream, uint32_t dest, uint32_t count);
uint32_t stream_read_u32_array(uint32_t stream, uint32_t dest, uint32_t count);
uint32_t stream_seek(uint32_t stream, uint32_t position);
uint32_t stream_skip(uint32_t stream, int32_t n);
uint32_t stream_tell(uint32_t stream);
uint32_t stream_append_object_handle(uint32_t stream, uint32_t handle);
void stream_free_object_list(uint32_t stream);

// Checks of the loaders (host side, no guest entry): bytes left between the position and the end
// of the file (0 at or past the end), and whether reads have run past the end.
uint32_t stream_remaining(uint32_t stream);
bool stream_overrun(uint32_t stream);
// Reads one u32 into a host value; false when the stream could not deliver it (past the end).
bool stream_take_u32(uint32_t stream, uint32_t& value);
