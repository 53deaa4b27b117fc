// Resource system: package files, resource records and data blocks.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/resources_state.h"
#include "game/resources/scratch_string.h"
#include "game/system_library/last_error.h"
#include "game/system_library/system_library_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// Records nested in records (and external records through further packages) each nest one level
// deeper, up to RECORD_NEST_MAX.
struct NestGuard {
  bool ok;
  NestGuard() : ok(++resources_state().record_depth <= RECORD_NEST_MAX) {}
  ~NestGuard() { --resources_state().record_depth; }
};

// Whether `h` is one of the resources whose load routine is running. A record that yields one of
// them (a back reference, a reused name or an external record naming an enclosing resource) would
// make a resource hold a reference on itself or its ancestor, which nothing ever releases.
bool being_loaded(uint32_t h) {
  for (int32_t i = 0; i < resources_state().loading_count; ++i)
    if (resources_state().loading[i] == h) return true;
  return false;
}

// Whether a package file is being read. An external record that names one of them would read that
// file again inside itself; every pass nests one level deeper and each resource may hold several
// such records, so a damaged package naming itself costs work exponential in the nesting limit.
// Such a record is refused instead.
bool package_is_open(uint32_t type, const char* name) {
  for (int32_t i = 0; i < resources_state().open_package_count; ++i)
    if (resources_state().open_packages[i].type == type &&
        std::strncmp(resources_state().open_packages[i].name, name, 64) == 0)
      return true;
  return false;
}

struct OpenPackageScope {
  OpenPackageScope(uint32_t type, const char* name) {
    OpenPackage& p = resources_state().open_packages[resources_state().open_package_count++];
    p.type = type;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    p.stream = 0;
    p.path[0] = '\0';
  }
  // The stream and path of the package being read, for the damage line.
  void opened(uint32_t stream, const std::string& path) {
    OpenPackage& p = resources_state().open_packages[resources_state().open_package_count - 1];
    p.stream = stream;
    std::snprintf(p.path, sizeof p.path, "%s", path.c_str());
  }
  ~OpenPackageScope() { --resources_state().open_package_count; }
};

// A record's resulting handle: refused (0, stream damaged) when it names an enclosing resource.
bool refuse_cycle(uint32_t stream, uint32_t h) {
  if (h == 0 || !being_loaded(h)) return false;
  package_damage(stream, "record refers to resource 0x%08X that encloses it", h);
  return true;
}

struct LoadingScope {
  explicit LoadingScope(uint32_t h) { resources_state().loading[resources_state().loading_count++] = h; }
  ~LoadingScope() { --resources_state().loading_count; }
};

ResourceTypeEntry& entry_of(uint32_t entry) { return guest_ref<ResourceTypeEntry>(entry); }

void set_list_entry(uint32_t stream, uint32_t index, uint32_t value) {
  const ByteStream& s = guest_ref<ByteStream>(stream);
  if (index < s.list_count) guest_write<uint32_t>(s.list + 4 * index, value);
}

// The record header shared by load_resource and load_resource_variant: everything up to the
// 4-aligned position after the name. Returns false (stream marked damaged) on bad data.
struct RecordHeader {
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t name = 0;  // guest address of the NUL-terminated name
  uint32_t name_length = 0;
  uint32_t entry = 0;
};

bool read_record_header(uint32_t stream, uint32_t name_buffer, RecordHeader& h) {
  if (!package_read_u32(stream, h.type) || !package_read_u32(stream, h.flags)) return false;
  h.entry = resource_type_entry(h.type);
  if (h.entry == 0) {
    package_damage(stream, "record of unregistered type %u", h.type);
    return false;
  }
  GuestStackFrame frame;
  const uint32_t length_word = frame.alloc(4);
  if (!length_word) return false;  // no stack room for the name's length (the frame logged why)
  if (stream_remaining(stream) < 2 || !stream_read_u16(stream, length_word)) {
    package_damage(stream, "record header past the end");
    return false;
  }
  h.name_length = guest_read<uint16_t>(length_word);
  if (h.name_length > RECORD_NAME_MAX) {
    package_damage(stream, "name length %u above %u", h.name_length, RECORD_NAME_MAX);
    return false;
  }
  if (!package_count_fits(stream, uint64_t{h.name_length} + 16, 1, "record name")) return false;
  stream_read_bytes(stream, name_buffer, h.name_length);
  guest_write<uint8_t>(name_buffer + h.name_length, 0);  // a name without its NUL still ends here
  h.name = name_buffer;
  stream_skip(stream, 16);
  stream_seek(stream, (stream_tell(stream) + 3) & ~3u);
  if (stream_overrun(stream)) {
    package_damage(stream, "record header past the end");
    return false;
  }
  return true;
}

// The start of every record: the present word, the back reference and, for a full record, its
// header (name in a buffer of `frame`). A back reference yields its list entry in `entry`.
enum class RecordStart { none, back_reference, full };
RecordStart read_record_start(uint32_t stream, const NestGuard& nest, GuestStackFrame& frame, uint32_t& entry,
                              RecordHeader& rh) {
  if (!nest.ok) {
    package_damage(stream, "records nest deeper than %d", RECORD_NEST_MAX);
    return RecordStart::none;
  }
  uint32_t present = 0, backref = 0;
  if (!package_read_u32(stream, present) || present == 0) return RecordStart::none;
  if (!package_read_u32(stream, backref)) return RecordStart::none;
  if (static_cast<int32_t>(backref) < 0) {
    // Without stack room for the name the record is not read (the frame logged why).
    const uint32_t name = frame.alloc(RECORD_NAME_MAX + 4);
    return name && read_record_header(stream, name, rh) ? RecordStart::full : RecordStart::none;
  }
  const ByteStream& s = guest_ref<ByteStream>(stream);
  if (backref >= s.list_count) {
    package_damage(stream, "back reference %u beyond the %u handles read", backref, s.list_count);
    return RecordStart::none;
  }
  entry = guest_read<uint32_t>(s.list + 4 * backref);
  return RecordStart::back_reference;
}

// Reads the reserved word, the version and the end of a full record; the end must lie between
// the type data's start and the end of the file.
bool read_record_span(uint32_t stream, uint32_t& version, uint32_t& end) {
  uint32_t reserved = 0;
  if (!package_read_u32(stream, reserved) || !package_read_u32(stream, version) || !package_read_u32(stream, end))
    return false;
  const uint32_t start = stream_tell(stream);
  if (end < start || end > guest_ref<ByteStream>(stream).size) {
    package_damage(stream, "record end %u outside %u..%u", end, start, guest_ref<ByteStream>(stream).size);
    return false;
  }
  return true;
}

// After a type routine read a record's data: it must not have run past the record's end.
bool type_data_intact(uint32_t stream, uint32_t end) {
  if (package_damaged(stream)) return false;
  if (stream_overrun(stream) || stream_tell(stream) > end) {
    package_damage(stream, "type data runs past its end %u (position %u)", end, stream_tell(stream));
    return false;
  }
  return true;
}

}  // namespace

void package_damage(uint32_t stream, const char* fmt, ...) {
  ByteStream& s = guest_ref<ByteStream>(stream);
  if (s.reserved & STREAM_DAMAGED) return;
  s.reserved |= STREAM_DAMAGED;
  char reason[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(reason, sizeof reason, fmt, ap);
  va_end(ap);
  // The file, when the stream is a package's that find_or_load_resource opened.
  const char* file = nullptr;
  for (int32_t i = resources_state().open_package_count - 1; i >= 0 && !file; --i)
    if (resources_state().open_packages[i].stream == stream) file = resources_state().open_packages[i].path;
  if (file)
    log_line("[RES] damaged package data at offset %u in %s: %s; the load fails", stream_tell(stream), file, reason);
  else
    log_line("[RES] damaged package data at offset %u: %s; the load fails", stream_tell(stream), reason);
}

bool package_damaged(uint32_t stream) { return (guest_ref<ByteStream>(stream).reserved & STREAM_DAMAGED) != 0; }

bool package_count_fits(uint32_t stream, uint64_t count, uint64_t element_bytes, const char* what) {
  if (package_damaged(stream)) return false;
  const uint64_t bytes = count * element_bytes;
  if (count > 0xFFFFFFFFull || bytes > stream_remaining(stream)) {
    package_damage(stream, "%s: %llu x %llu bytes exceed the %u bytes left", what,
                   static_cast<unsigned long long>(count), static_cast<unsigned long long>(element_bytes),
                   stream_remaining(stream));
    return false;
  }
  return true;
}

bool package_read_u32(uint32_t stream, uint32_t& value) {
  if (package_damaged(stream)) return false;
  if (!stream_take_u32(stream, value)) {
    package_damage(stream, "read past the end of the file");
    return false;
  }
  return true;
}

bool package_read_words(uint32_t stream, uint32_t dest, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t w = 0;
    if (!package_read_u32(stream, w)) return false;
    guest_write<uint32_t>(dest + 4 * i, w);
  }
  return true;
}

uint32_t acquire_named_resource(uint32_t type, uint32_t name) {
  const uint32_t entry = resource_type_entry(type);
  if (entry == 0) return 0;
  const uint32_t h = find_resource_by_name(type, name, 0);
  if (h == 0) {
    if (guest_read<uint32_t>(RESOURCE_LOG_ON_ADDR) != 0 && !(entry_of(entry).desc.type_flags & TYPE_NO_MISS_REPORT))
      format_scratch_string(MISSING_REPORT_FORMAT_ADDR, {entry + 4, name, entry + 36});
    return 0;
  }
  if (entry_of(entry).desc.type_flags & TYPE_INSTANCED) {
    const uint32_t n = instantiate_resource(h);
    if (n) set_resource_name(n, resource_name(h));
    return n;
  }
  return add_ref_resource(h);
}

// One line for a package that is there but cannot be loaded: which file, and what is wrong with
// it (a missing package says nothing: lookups probe for packages that need not exist). Per type,
// the first and then at powers of two, since callers may ask again every frame.
void log_unusable_package(uint32_t type, const std::string& path, const char* fmt, ...) {
  uint64_t n = 0;
  if (!resource_type_log_due(resources_logs().unusable_package, type, n)) return;
  char why[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(why, sizeof why, fmt, ap);
  va_end(ap);
  if (n > 1)
    log_line("[RES] package %s (type %u) %s; not loaded (%llu times)", path.c_str(), type, why,
             static_cast<unsigned long long>(n));
  else
    log_line("[RES] package %s (type %u) %s; not loaded", path.c_str(), type, why);
}

// Why a package could not be opened, from the system library's error; null for a missing one.
const char* unopened_reason(uint32_t error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return nullptr;
    case ERROR_ACCESS_DENIED: return "cannot be opened: it is a folder or may not be read";
    case ERROR_CANT_RESOLVE_FILENAME: return "cannot be opened: it is a link that does not resolve (a loop)";
    default: return "cannot be opened";
  }
}

uint32_t find_or_load_resource(uint32_t type, uint32_t name) {
  if (name == 0 || guest_read<uint8_t>(name) == 0) return 0;
  if (const uint32_t h = acquire_named_resource(type, name)) return h;
  const uint32_t entry = resource_type_entry(type);
  if (entry == 0) {
    uint64_t n = 0;
    if (resource_type_log_due(resources_logs().unregistered_lookup, type, n))
      log_line("[RES] find_or_load_resource: type %u is not registered (%llu times)", type,
               static_cast<unsigned long long>(n));
    return 0;
  }
  GuestStackFrame frame;
  const uint32_t lower = frame.alloc(64);
  const uint32_t stream = frame.alloc(sizeof(ByteStream));
  const uint32_t word = frame.alloc(4);
  if (!lower || !stream || !word) {
    log_line("[RES] find_or_load_resource: no guest stack room to open a package of type %u; nothing loaded", type);
    return 0;
  }
  guest_text_copy(lower, name, 64);
  name_to_lower(lower);
  char host_name[64];
  std::snprintf(host_name, sizeof host_name, "%.63s", reinterpret_cast<const char*>(g2h(lower)));
  if (package_is_open(type, host_name) || resources_state().open_package_count >= RECORD_NEST_MAX + 1) {
    log_line("[RES] find_or_load_resource: package \"%s\" (type %u) is named inside its own records; refused",
             host_name, type);
    return 0;
  }
  OpenPackageScope open(type, host_name);
  format_scratch_string(PACKAGE_PATH_FORMAT_ADDR, {RESOURCE_BASE_FOLDER_ADDR, RESOURCE_SUB_FOLDER_ADDR, entry + 4, lower,
                                                   entry + 36});
  const uint32_t path_text = current_scratch_string();
  const std::string path = path_text ? reinterpret_cast<const char*>(g2h(path_text)) : "";
  if (!stream_open_read(stream, path_text)) {
    const uint32_t error = get_last_error();
    if (const char* why = unopened_reason(error)) log_unusable_package(type, path, "%s (error %u)", why, error);
    return 0;
  }

  open.opened(stream, path);
  uint32_t result = 0;
  const uint32_t size = guest_ref<ByteStream>(stream).size;
  const uint32_t signature = stream_read_u32(stream, word) ? guest_read<uint32_t>(word) : ~K_PACKAGE_SIGNATURE();
  if (signature == K_PACKAGE_SIGNATURE() && signature != K_PACKAGE_SIGNATURE_NOT()) {
    stream_read_u32(stream, word);
    guest_ref<ByteStream>(stream).reserved |= 1;
    result = load_resource(stream);
    if (result != 0 && !package_damaged(stream)) {
      uint32_t trailer = 0;
      package_read_u32(stream, trailer);
    }
    if (result != 0 && package_damaged(stream)) {
      release_resource(result);  // the caller's reference: the package as a whole failed
      result = 0;
    }
    // (A damaged one has said so, naming its file.)
    if (result == 0 && !package_damaged(stream))
      log_unusable_package(type, path, "holds no resource it can load (%u bytes)", size);
  } else if (size == 0) {
    log_unusable_package(type, path, "is empty");
  } else {
    log_unusable_package(type, path, "does not start with a package's signature (%u bytes, first word %08X)", size,
                         size >= 4 ? signature : 0);
  }
  // Every list entry gives back its reference (the count is re-read: releases may not append).
  for (uint32_t i = 0; i < guest_ref<ByteStream>(stream).list_count; ++i)
    release_resource(guest_read<uint32_t>(guest_ref<ByteStream>(stream).list + 4 * i));
  stream_free_object_list(stream);
  stream_close(stream);
  return result;
}

namespace {

// Appends a record's handle to the stream's list, which gives the reference back when the package
// closes. Without memory for a longer list the handle is not kept: that reference is given back
// at once and the package is marked damaged, since the back references of the records after it
// would name the wrong entries.
bool keep_listed(uint32_t stream, uint32_t handle) {
  const uint32_t count = guest_ref<ByteStream>(stream).list_count;
  stream_append_object_handle(stream, handle);
  if (guest_ref<ByteStream>(stream).list_count != count) return true;
  release_resource(handle);
  package_damage(stream, "no memory for entry %u of the handle list", count);
  return false;
}

}  // namespace

// References, per path (the stream's handle list gives back one reference per entry when the
// package closes; the caller of load_resource keeps one):
//   back reference  the listed entry already carries the list's; one more for the caller.
//   external        find_or_load_resource's reference goes to the list entry; one more for the caller.
//   found (re-use)  the entry gets one of its own; one more for the caller.
//   new (alloc)     the slot's first reference goes to the list entry; one more for the caller.
//   failures        0 and no reference for the caller; a failed new resource's list entry is
//                   cleared and its only reference released, which destroys it. Records naming an
//                   enclosing resource are refused so that nothing else holds one whose load fails.
uint32_t load_resource(uint32_t stream) {
  NestGuard nest;
  GuestStackFrame frame;
  RecordHeader rh;
  uint32_t h = 0;
  switch (read_record_start(stream, nest, frame, h, rh)) {
    case RecordStart::none: return 0;
    case RecordStart::back_reference: return (h && !refuse_cycle(stream, h)) ? add_ref_resource(h) : 0;
    case RecordStart::full: break;
  }
  if (rh.flags & RECORD_EXTERNAL) {
    h = find_or_load_resource(rh.type, rh.name);
    if (!keep_listed(stream, h)) return 0;  // the list gives back the reference it carries
    if (refuse_cycle(stream, h)) return 0;
  } else {
    uint32_t version = 0, end = 0;
    const uint32_t found = find_resource_by_name(rh.type, rh.name, 0);
    const ResourceTypeDescriptor& d = entry_of(rh.entry).desc;
    if (found != 0 && !(d.type_flags & TYPE_INSTANCED)) {
      h = found;
      if (refuse_cycle(stream, h)) return 0;
      // The entry's reference is taken with it: the list gives it back even when the record fails.
      if (!keep_listed(stream, add_ref_resource(h))) return 0;
      if (!read_record_span(stream, version, end)) return 0;
      if (d.reload) call_type_routine(d.reload, h, stream, version, resource_payload(h));
      if (!type_data_intact(stream, end)) return 0;
      stream_seek(stream, end);
    } else {
      h = alloc_resource_slot(rh.type);
      if (h == 0) return 0;
      if (!keep_listed(stream, h)) return 0;
      const uint32_t index = guest_ref<ByteStream>(stream).list_count - 1;
      // The slot keeps at most 63 name bytes and always its NUL.
      guest_text_copy(resource_name(h), rh.name, 64);
      const bool span_ok = read_record_span(stream, version, end);
      const uint32_t record_version = entry_of(rh.entry).desc.record_version;
      LoadingScope loading(h);
      // A slot whose create found no memory has no payload: no type's load runs without one (it
      // would write its record from guest address 0).
      const bool loaded =
          span_ok && version <= record_version && resource_payload(h) != 0 &&
          call_type_routine(entry_of(rh.entry).desc.load, h, stream, version, resource_payload(h)) != 0 &&
          type_data_intact(stream, end);
      if (!loaded) {
        set_list_entry(stream, index, 0);
        release_resource(h);
        if (span_ok && !package_damaged(stream)) stream_seek(stream, end);
        return 0;
      }
      guest_ref<ResourceSlot>(resource_slot(h)).slot_flags &= ~(SLOT_MARKED | SLOT_NAMED | SLOT_CREATED);
      stream_seek(stream, end);
    }
  }
  return h ? add_ref_resource(h) : 0;
}

// References go as in load_resource: every list entry carries one of its own, and the result
// carries one for the caller, on every path (back reference, external, found or target). The
// re-use routines do not keep the result and give it back at once (reread_record); the list's
// reference keeps the resource alive until the package closes either way.
uint32_t load_resource_variant(uint32_t stream, uint32_t target) {
  NestGuard nest;
  GuestStackFrame frame;
  RecordHeader rh;
  uint32_t h = 0;
  switch (read_record_start(stream, nest, frame, h, rh)) {
    case RecordStart::none: return 0;
    case RecordStart::back_reference: return add_ref_resource(h);
    case RecordStart::full: break;
  }
  if (rh.flags & RECORD_EXTERNAL) {
    h = find_or_load_resource(rh.type, rh.name);
    if (!keep_listed(stream, h)) return 0;  // the list gives back find_or_load_resource's reference
    if (refuse_cycle(stream, h)) return 0;
  } else {
    if (target != 0 && (target >> 16) != rh.type) {
      // Re-reading a record of one type into a resource of another would misread its payload.
      package_damage(stream, "record of type %u re-read into a resource of type %u", rh.type, target >> 16);
      return 0;
    }
    h = target ? target : find_resource_by_name(rh.type, rh.name, 0);
    if (refuse_cycle(stream, h)) return 0;
    if (!keep_listed(stream, add_ref_resource(h))) return 0;  // the list's own reference
    uint32_t version = 0, end = 0;
    if (!read_record_span(stream, version, end)) return 0;
    const uint32_t reload = entry_of(rh.entry).desc.reload;
    if (h != 0 && reload) call_type_routine(reload, h, stream, version, resource_payload(h));
    if (!type_data_intact(stream, end)) return 0;
    stream_seek(stream, end);
  }
  return h ? add_ref_resource(h) : 0;
}

void reread_record(uint32_t stream, uint32_t target) { release_resource(load_resource_variant(stream, target)); }

uint32_t read_resource_data(uint32_t stream, uint32_t handle) {
  uint32_t marker = 0, version = 0, end = 0;
  if (!package_read_u32(stream, marker) || marker == K_DATA_BLOCK_NONE()) return 0;
  if (!package_read_u32(stream, version) || !package_read_u32(stream, end)) return 0;
  const uint32_t start = stream_tell(stream);
  if (end < start || end > guest_ref<ByteStream>(stream).size) {
    package_damage(stream, "data block end %u outside %u..%u", end, start, guest_ref<ByteStream>(stream).size);
    return 0;
  }
  if (resource_slot(handle) == 0) {
    stream_seek(stream, end);
    return 0;
  }
  const ResourceTypeDescriptor& d = entry_of(resource_type_entry(handle >> 16)).desc;
  if (version > d.data_version || d.read_data == 0) {
    stream_seek(stream, end);
    return 0;
  }
  const uint32_t ok = call_type_routine(d.read_data, handle, stream, version, resource_payload(handle));
  if (!type_data_intact(stream, end)) return 0;
  stream_seek(stream, end);
  return ok ? 1 : 0;
}
