// Standard error and pipes on a fatal path (a crash handler's): nothing here allocates or waits
// for a lock of this program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace plat {

// Standard error, the C runtime's and the OS's, now writes into the open file `file` (the
// pipe's write side that standard error held is closed, so its reader sees the end once it has
// taken what is left).
void stderr_into_file(std::FILE* file);
// Reads what a pipe holds now, without waiting: bytes read, 0 when it is empty or at its end,
// negative on error.
long handle_read_ready(intptr_t handle, void* buf, size_t size);
// The OS handle of an open stdio file, for handle_write.
intptr_t file_handle(std::FILE* file);

}  // namespace plat
