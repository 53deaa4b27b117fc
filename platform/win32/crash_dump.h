// The Windows dump writer's parts under write_crash_dump, for the tests: how long the call waits
// for its writer thread and which function that thread runs can be chosen, so that a writer that
// outlasts the wait can be made without a slow dump.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace plat {

// What a writer thread is given: the open dump file (a HANDLE), the thread the dump is made for
// and the fault's EXCEPTION_POINTERS (null: a dump of the process as it is).
struct DumpTarget {
  void* file;
  uint32_t thread_id;
  void* exception_pointers;
};
// Writes the dump into target.file (which it must not close); true when it wrote one.
using DumpWriterFn = bool (*)(const DumpTarget& target);

// How long write_crash_dump waits for its writer.
constexpr uint32_t kDumpWaitMs = 60000;

// write_crash_dump with a chosen wait and writer. The writer runs on a thread of its own, one dump
// at a time, into "<path>.part" (renamed to `path` once the writer succeeded, deleted when it
// failed), with copies of the fault's record and context. When it has not finished within
// `wait_ms` the call returns false and leaves the file to it: the thread finishes the file when
// the writer returns. Until then every further call returns false at once (and says why on
// standard error).
bool write_crash_dump_with(const char* path, const CrashInfo* info, uint32_t wait_ms, DumpWriterFn writer);

// Whether the writer of a dump whose call has returned is still running.
bool crash_dump_writer_running();

}  // namespace plat
