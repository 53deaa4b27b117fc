// Backdrop resource type spc
#include <cstring>

#include "game/drawable_kinds/backdrops.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/drawable_kinds_routines.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/byte_stream.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

namespace {
// Gives backdrops their resource callbacks: creation allocates a zeroed payload and its vertex
// buffer, a record load then fills in the clear colour and material, and destruction undoes both.
// Payloads are reached by guest address, and the load routines resolve the handle again after
// anything that can load another resource.
SpcPayload& backdrop_at(uint32_t backdrop) { return guest_ref<SpcPayload>(backdrop); }
}  // namespace

void register_spc_type() {
  register_type_from({SPC_TYPE, 0, "spc", SPC_RECORD_VERSION, 0, TYPE_UNIQUE_NAMES, spc_create_routine_word(),
                      spc_destroy_routine_word(), guest_addr::return_third_arg_callback, spc_load_record_routine_word(),
                      spc_reuse_record_routine_word(), 0, guest_addr::return_zero_callback, 0,
                      spc_memory_size_routine_word(), SPC_SLOTS});
}

uint32_t spc_create(uint32_t) {
  const uint32_t backdrop = crt_calloc(1, sizeof(SpcPayload));
  if (backdrop == 0) return 0;
  spc_buffer_create(backdrop);
  // No material is held until a record load or spc_load_material stores one.
  backdrop_at(backdrop).material = 0;
  return backdrop;
}

void spc_destroy(uint32_t, uint32_t backdrop) {
  if (backdrop == 0) return;
  // The material handle and the buffer are both reached through the payload, so they go before the
  // payload is freed.
  release_resource(backdrop_at(backdrop).material);
  spc_buffer_release(backdrop);
  crt_free(backdrop);
}

uint32_t spc_load_record(uint32_t handle, uint32_t stream, uint32_t version, uint32_t backdrop) {
  // Version 0 reads nothing from the stream and still reports success.
  if (version == 0 || backdrop == 0) return 1;
  stream_read_u32(stream, backdrop + offsetof(SpcPayload, clear_colour));
  if (version >= 2) {
    const uint32_t material = load_resource(stream);
    // The passed payload address may be stale after load_resource, so the handle is resolved again
    // before the store.
    if (const uint32_t b = resource_record(handle)) backdrop_at(b).material = material;
    return 1;
  }
  // Version 1 records hold only the colour, so the material comes from a default name copied into
  // guest memory; the name and its terminator must fit in 64 bytes.
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(64);
  std::strcpy(reinterpret_cast<char*>(g2h(name)), SPC_DEFAULT_MATERIAL_NAME);
  spc_load_material(handle, name);
  return 1;
}

uint32_t spc_reuse_record(uint32_t, uint32_t stream, uint32_t version, uint32_t backdrop) {
  if (version == 0) return 1;
  // Steps over the clear colour, so the loaded one is kept and the stream stands at the material
  // reference.
  stream_skip(stream, 4);
  if (version >= 2) reread_record(stream, backdrop ? backdrop_at(backdrop).material : 0);
  return 1;
}

uint32_t spc_memory_size(uint32_t, uint32_t, uint32_t) { return sizeof(SpcPayload); }

uint32_t spc_load_material(uint32_t handle, uint32_t name) {
  // A dead handle is turned away before the lookup, so no material is loaded for it.
  if (resource_record(handle) == 0) return 0;
  const uint32_t material = find_or_load_resource(MTL_TYPE, name);
  const uint32_t backdrop = resource_record(handle);  // the load may have moved the pool
  if (backdrop != 0) backdrop_at(backdrop).material = material;
  return material;
}
