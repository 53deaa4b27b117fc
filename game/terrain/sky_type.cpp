// Terrain and environment: the sky resource type and its drawing.
#include "game/terrain/sky_type.h"

#include <algorithm>

#include "game/math/mat3.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/terrain/lit_mesh.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_routines.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t SKY_RECORD_VERSION = 1;
constexpr uint32_t SKY_SLOTS = 8;

SkyRecord& sky(uint32_t payload) { return guest_ref<SkyRecord>(payload); }
// The type is the upper half of the handle: 0x00110003 has type 17 and is accepted, while another
// type gives 0 and the callers do nothing.
uint32_t sky_of(uint32_t handle) { return (handle >> 16) == SKY_TYPE ? resource_record(handle) : 0; }
// Loops take their limit from here and not from the stored count, so they stay inside the array: a
// count of -1 gives 0 and a count of 40 gives 30.
int32_t in_use(const SkyRecord& s) { return std::clamp(s.layer_count, 0, SKY_MAX_LAYERS); }

}  // namespace

// Zeroed memory is already a valid sky with no layers, so nothing more has to be set.
uint32_t sky_create(uint32_t) { return crt_calloc(1, sizeof(SkyRecord)); }

void sky_destroy(uint32_t, uint32_t payload) {
  // Layers are released before the free, since the list is part of the payload.
  const SkyRecord& s = sky(payload);
  for (int32_t i = 0; i < in_use(s); ++i) release_resource(s.layers[i]);
  crt_free(payload);
}

uint32_t sky_visit(uint32_t, uint32_t payload, uint32_t slot_flags, uint32_t argument) {
  const SkyRecord& s = sky(payload);
  uint32_t flags = slot_flags;
  for (int32_t i = 0; i < in_use(s); ++i) flags |= visit_resource(s.layers[i], argument);
  return flags;
}

uint32_t sky_footprint(uint32_t, uint32_t payload, uint32_t argument) {
  uint32_t bytes = sizeof(SkyRecord);
  if (argument == 0) return bytes;
  const SkyRecord& s = sky(payload);
  for (int32_t i = 0; i < in_use(s); ++i) bytes += resource_memory_size(s.layers[i], argument);
  return bytes;
}

// Takes one reference per handle given, and the caller keeps its own. Released slots are cleared
// as well, so that a list set without handles starts out with empty slots instead of old ones.
void sky_set_layers(uint32_t handle, int32_t count, uint32_t handles) {
  const uint32_t p = sky_of(handle);
  if (p == 0) return;
  SkyRecord& s = sky(p);
  for (int32_t i = 0; i < in_use(s); ++i) {
    release_resource(s.layers[i]);
    s.layers[i] = 0;
  }
  s.layer_count = std::clamp(count, 0, SKY_MAX_LAYERS);
  for (int32_t i = 0; i < s.layer_count && handles != 0; ++i) {
    const uint32_t h = guest_read<uint32_t>(handles + 4u * static_cast<uint32_t>(i));
    add_ref_resource(h);
    s.layers[i] = h;
  }
}

// Replaces a layer within the current list and cannot lengthen it: an index at or past the count
// is ignored. The list must be sized by sky_set_layers first.
void sky_set_layer(uint32_t handle, int32_t index, uint32_t layer) {
  const uint32_t p = sky_of(handle);
  if (p == 0 || index < 0 || index >= in_use(sky(p))) return;
  replace_held_handle(sky(p).layers[index], layer);
}

uint32_t sky_load(uint32_t handle, uint32_t stream, uint32_t, uint32_t payload) {
  uint32_t stored = 0, count = 0;
  if (!package_read_u32(stream, stored) || !package_read_u32(stream, count)) {
    log_line("[RES] sky 0x%08X: the record ends early", handle);
    return 0;
  }
  sky(payload).stored_word = stored;
  // Sizes the list with empty layers so that sky_set_layer accepts the indices used below. The
  // stored count is clamped here, so a count of 40 leads to 30 layer records being read.
  sky_set_layers(handle, static_cast<int32_t>(count), 0);
  for (int32_t i = 0; i < in_use(sky(payload)); ++i) {
    const uint32_t h = load_resource(stream);
    sky_set_layer(handle, i, h);
    // The layer slot holds its own reference by now, so the one from loading is given back.
    release_resource(h);
  }
  return 1;
}

uint32_t sky_reuse(uint32_t, uint32_t stream, uint32_t, uint32_t payload) {
  // Passes over the stored word and the count; the layers then follow in the order in which
  // sky_load read them.
  stream_skip(stream, 8);
  for (int32_t i = 0; i < in_use(sky(payload)); ++i) reread_record(stream, sky(payload).layers[i]);
  return 1;
}

// The source is a payload address, and its layers are shared by the copy instead of being
// duplicated.
uint32_t sky_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t p = resource_record(handle);
  if (p == 0) return 0;
  const SkyRecord src = sky(source);
  sky(p) = src;
  // The copied handles are not owned yet: the copy takes its own references.
  sky(p).layer_count = 0;
  // sky_set_layers reads its handles from a guest address, so the list is first written to the
  // guest stack. All 30 entries are copied, but no more than the layer count are read back.
  GuestStackFrame frame;
  const uint32_t layers = frame.alloc(sizeof src.layers);
  for (int32_t i = 0; i < SKY_MAX_LAYERS; ++i) guest_write<uint32_t>(layers + 4u * static_cast<uint32_t>(i), src.layers[i]);
  sky_set_layers(handle, src.layer_count, layers);
  return p;
}

void sky_draw(uint32_t handle, uint32_t view, uint32_t position, uint32_t) {
  const uint32_t p = sky_of(handle);
  if (p == 0) return;
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc<Mat3>();
  // The identity matrix: layers are drawn unrotated.
  guest_ref<Mat3>(rotation) = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // Layers are drawn in list order, all at the same position, so the order in which they are
  // stored is the order on screen.
  for (int32_t i = 0; i < in_use(sky(p)); ++i) lit_mesh_draw_pass(sky(p).layers[i], view, rotation, position);
}

void register_sky_type() {
  // Unlike the lit mesh, the sky has no timed routine, hence the 0 after the instantiate routine.
  register_type_from({SKY_TYPE, 0, "sky", SKY_RECORD_VERSION, 0, TYPE_UNIQUE_NAMES, sky_create_routine_word(),
                      sky_destroy_routine_word(), sky_visit_routine_word(), sky_load_routine_word(),
                      sky_reuse_routine_word(), 0, sky_instantiate_routine_word(), 0, sky_footprint_routine_word(),
                      SKY_SLOTS});
}
