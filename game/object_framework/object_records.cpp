// Object records in level streams.
#include "game/object_framework/object_records.h"

#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// Records nested in records on the calling thread: each level runs a class reader that reads the
// next level, on the host stack and the guest stack, so damaged data could nest them until a stack
// runs out.
thread_local int32_t t_record_depth = 0;

struct NestGuard {
  bool ok;
  NestGuard() : ok(++t_record_depth <= OBJECT_RECORD_NEST_MAX) {}
  ~NestGuard() { --t_record_depth; }
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
};

bool damaged(uint32_t stream, const char* what, uint32_t value) {
  if (rate_first_then_pow2(object_framework_state().logs.damaged_record, 16))
    log_line("[OBJ] load_object_record: stream %08X: %s %d; record skipped", stream, what, static_cast<int32_t>(value));
  return false;
}

}  // namespace

uint32_t load_object_record(uint32_t stream) {
  NestGuard nest;
  GuestStackFrame frame;
  const uint32_t word = frame.alloc(4);
  if (!word) return 0;
  auto read = [&](uint32_t& out) {
    if (!stream_read_u32(stream, word)) return false;
    out = guest_read<uint32_t>(word);
    return true;
  };
  uint32_t present, reference;
  if (!read(present)) return damaged(stream, "short read at position", stream_tell(stream)), 0;
  if (!present) return 0;
  if (!read(reference)) return damaged(stream, "short read at position", stream_tell(stream)), 0;
  if (static_cast<int32_t>(reference) >= 0) {
    const uint32_t count = guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_COUNT_OFFSET);
    const uint32_t list = guest_read<uint32_t>(stream + BYTE_STREAM_OBJECT_LIST_OFFSET);
    if (reference >= count || !list) return damaged(stream, "reference beyond the object list:", reference), 0;
    return guest_read<uint32_t>(list + 4 * reference);
  }
  uint32_t group, cls, reserved, group_version, class_version, end;
  if (!read(group) || !read(cls) || !read(reserved))
    return damaged(stream, "short read at position", stream_tell(stream)), 0;
  const uint32_t pos = stream_tell(stream);
  if (pos & 3) stream_seek(stream, (pos + 3) & ~3u);
  if (!read(group_version) || !read(class_version) || !read(end))
    return damaged(stream, "short read at position", stream_tell(stream)), 0;
  const uint32_t body = stream_tell(stream);
  // An end before the body would make the reader go backwards: nothing of it can be trusted.
  if (end < body) return damaged(stream, "end position before the body:", end), 0;
  // The record's end lets the reader step over it, and over the records nested in it, unread.
  if (!nest.ok) {
    stream_seek(stream, end);
    return damaged(stream, "records nest deeper than", OBJECT_RECORD_NEST_MAX), 0;
  }
  const uint32_t registry = group >= 1 && group < OBJECT_GROUP_COUNT ? group_table_entry(group) : 0;
  const uint32_t descriptor = registry ? class_descriptor_of(group, cls) : 0;
  if (!registry || !descriptor) {
    stream_seek(stream, end);
    return damaged(stream, registry ? "unknown class" : "unknown group", registry ? cls : group), 0;
  }
  const ClassDescriptor& d = guest_ref<ClassDescriptor>(descriptor);
  const int32_t accepted = guest_ref<ClassRegistry>(registry).accepted_version;
  if (!d.stream_load || static_cast<int32_t>(group_version) > accepted ||
      static_cast<int32_t>(class_version) > d.data_version) {
    stream_seek(stream, end);
    // A record the class cannot read is stepped over whole; the line says why, since the level
    // then lacks the object with nothing else to show for it.
    if (rate_first_then_pow2(object_framework_state().logs.damaged_record, 16)) {
      if (!d.stream_load)
        log_line("[OBJ] load_object_record: stream %08X: group %u class %u loads no records; record skipped", stream,
                 group, cls);
      else
        log_line("[OBJ] load_object_record: stream %08X: group %u class %u record of group version %d, class version "
                 "%d; the class reads up to %d and %d; record skipped",
                 stream, group, cls, static_cast<int32_t>(group_version), static_cast<int32_t>(class_version), accepted,
                 d.data_version);
    }
    return 0;
  }
  const uint32_t result = guest_call<uint32_t>(d.stream_load, guest_conv_cdecl, stream, cls, group_version, class_version);
  stream_seek(stream, end);
  return result;
}

uint32_t create_loaded_object(uint32_t stream, uint32_t group, uint32_t cls, uint32_t data, uint32_t length) {
  const uint32_t handle = create_object(group, cls, data, length);
  if (handle) stream_append_object_handle(stream, handle);
  return handle;
}
