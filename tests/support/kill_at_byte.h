// Test support: kills of a process in the middle of writing a file, at chosen points. A child
// process runs the write with its file-size limit set to `limit` bytes, so the kernel ends it
// (SIGXFSZ) at the first write that would take any file past that size: it dies exactly there,
// with what it wrote so far left on disk, as a kill at that moment leaves it. POSIX only.
#pragma once
#ifndef _WIN32
#include <cstdint>
#include <functional>

enum class ChildEnd { Killed, Finished, Failed };
// Runs `write` in a forked child (standard output and error go nowhere) whose file size limit is
// `limit`; Killed when the limit ended it, Finished when the write returned (the child then
// exits with 0), Failed when the child could not be made or ended another way.
ChildEnd write_in_child_killed_at(uint64_t limit, const std::function<void()>& write);
#endif
