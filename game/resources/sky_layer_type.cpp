// Resource system: sky layers. The dome's vertex buffer is made and released by the render
// front end's skc_buffer_create / skc_buffer_release.
#include "game/resources/sky_layer_type.h"

#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_routines.h"
#include "game/resources/resource_types.h"
#include "game/resources/resource_upper_calls.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// The bits a sky layer sets in its material's stage-word block (word at +96 of the material).
constexpr uint32_t SKY_MATERIAL_BITS = 0x06000000u;

SkyLayer& sky(uint32_t payload) { return guest_ref<SkyLayer>(payload); }

// The setters need a live sky layer; anything else is a caller error.
uint32_t layer_of(uint32_t handle, const char* what) {
  const uint32_t payload = (handle >> 16) == SKC_TYPE ? resource_record(handle) : 0;
  if (payload == 0) log_line("[RES] %s: handle 0x%08X is no sky layer (ignored)", what, handle);
  return payload;
}

}  // namespace

uint32_t skc_create(uint32_t) {
  const uint32_t p = crt_calloc(1, sizeof(SkyLayer));
  if (p == 0) return 0;
  sky(p).int_param = 10;
  sky(p).float_param = 1.0f;
  resource_upper_calls().skc_buffer_create(p);
  return p;
}

void skc_destroy(uint32_t, uint32_t payload) {
  resource_upper_calls().skc_buffer_release(payload);
  release_resource(sky(payload).material);
  crt_free(payload);
}

uint32_t visit_payload_handle(uint32_t, uint32_t payload, uint32_t flags, uint32_t record) {
  return flags | visit_resource(guest_read<uint32_t>(payload), record);
}

uint32_t skc_memory_size(uint32_t, uint32_t, uint32_t) { return sizeof(SkyLayer); }

void skc_set_material(uint32_t handle, uint32_t material) {
  const uint32_t p = layer_of(handle, "skc_set_material");
  if (p == 0) return;
  release_resource(sky(p).material);
  sky(p).material = add_ref_resource(material);
  // Only a material's payload has the word at +96; a handle of another type (damaged data) is
  // kept but not written through.
  const uint32_t m = (material >> 16) == MTL_TYPE ? resource_record(material) : 0;
  if (m) guest_ref<MaterialResource>(m).stage_words[0] |= SKY_MATERIAL_BITS;
  resource_mark_flag0(handle);
}

void skc_set_int_param(uint32_t handle, uint32_t value) {
  if (const uint32_t p = layer_of(handle, "skc_set_int_param")) {
    sky(p).int_param = static_cast<int32_t>(value);
    resource_mark_flag0(handle);
  }
}

void skc_set_float_param(uint32_t handle, uint32_t value) {
  if (const uint32_t p = layer_of(handle, "skc_set_float_param")) {
    guest_write<uint32_t>(p + 8, value);
    resource_mark_flag0(handle);
  }
}

uint32_t skc_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload) {
  uint32_t nested = load_resource(stream);
  if (version == 0) {
    release_resource(nested);
    nested = 0;
  }
  uint32_t int_value = 0, float_value = 0x3F800000u, flags = 0;
  const bool ok = package_read_u32(stream, int_value) && (version == 0 || package_read_u32(stream, float_value)) &&
                  (version <= 1 || package_read_u32(stream, flags));
  if (ok) {
    sky(payload).flags = flags;
    skc_set_material(handle, nested);
    skc_set_int_param(handle, int_value);
    skc_set_float_param(handle, float_value);
  }
  release_resource(nested);
  return ok ? 1 : 0;
}

uint32_t skc_reload(uint32_t, uint32_t stream, uint32_t version, uint32_t payload) {
  reread_record(stream, version == 0 ? 0 : sky(payload).material);
  return 1;
}

void register_skc_type() {
  register_type_from({SKC_TYPE, SKC_FOLDER_TEXT_ADDR, "skc", 2, 0, TYPE_INSTANCED, guest_addr::skc_create,
                      guest_addr::skc_destroy, guest_addr::visit_payload_handle, guest_addr::skc_load,
                      guest_addr::skc_reload, 0, guest_addr::return_zero_callback, 0, guest_addr::skc_memory_size, 8});
}
