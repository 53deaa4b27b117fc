// Terrain and environment: the collision box type and the shared box tests.
#include "game/terrain/collision_box_type.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_routines.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {
constexpr uint32_t COLLISION_BOX_SLOTS = 128;
constexpr uint32_t COLLISION_BOX_RECORD_VERSION = 1;
// Position, rotation and box: 3 + 9 + 6 floats.
constexpr uint32_t COLLISION_BOX_RECORD_BYTES = 18 * 4;

uint32_t at(uint32_t head, size_t offset) { return head + static_cast<uint32_t>(offset); }
}  // namespace

// The handle's type is not checked, so a handle of another type yields that type's record; callers
// must pass one whose payload starts with a scene head.
uint32_t default_instance_resolver(uint32_t handle) {
  if (handle == 0 || (handle >> 24) != 0) return 0;
  return resource_record(handle);
}

// A zero payload must return before the read, which would otherwise use an address just above
// zero. The result is an OR, so the definition's visit can add bits to the slot flags but never
// clear them.
uint32_t definition_op60_forward(uint32_t, uint32_t payload, uint32_t slot_flags, uint32_t argument) {
  if (payload == 0) return slot_flags;
  return visit_resource(guest_read<uint32_t>(payload + sizeof(SceneInstance)), argument) | slot_flags;
}

// The memory starts zeroed, so fields the scene set-up leaves alone are 0. When allocation fails
// the payload is 0, which destroy and load both accept.
uint32_t collision_box_create(uint32_t handle) {
  const uint32_t p = crt_calloc(1, sizeof(SceneInstance));
  if (p != 0) scene_instance_init(handle, p, COLLISION_BOX_SCENE_FLAGS);
  return p;
}

// The scene head is released while its memory is still valid; freeing first would hand the release
// a dead payload.
void collision_box_destroy(uint32_t handle, uint32_t payload) {
  if (!payload) return;  // made without memory: nothing to release
  scene_instance_release(handle, payload);
  crt_free(payload);
}

// The payload is a scene head with no definition handle after it, so there is nothing to forward
// to and the flags come back unchanged.
uint32_t collision_box_visit(uint32_t, uint32_t, uint32_t slot_flags, uint32_t) { return slot_flags; }

uint32_t collision_box_footprint(uint32_t, uint32_t, uint32_t) { return sizeof(SceneInstance); }

void collision_box_draw_submit(uint32_t, uint32_t, uint32_t, uint32_t) {}

uint32_t collision_box_load(uint32_t handle, uint32_t stream, uint32_t, uint32_t payload) {
  if (!payload) return 0;  // the box found no memory when it was made (the heap logged why)
  // The record is read whole or not at all: a box cut short keeps its empty head.
  if (!package_count_fits(stream, COLLISION_BOX_RECORD_BYTES, 1, "collision box")) {
    log_line("[RES] collision box 0x%08X: the record ends early: box refused", handle);
    return 0;
  }
  // The three reads follow the record's order and must add up to COLLISION_BOX_RECORD_BYTES: 12 +
  // 36 + 24 = 72.
  stream_read_bytes(stream, at(payload, offsetof(SceneInstance, position)), 12);
  stream_read_bytes(stream, at(payload, offsetof(SceneInstance, rotation)), 36);
  stream_read_bytes(stream, at(payload, offsetof(SceneInstance, query_box)), 24);
  // The reads above only fill fields. The transform is then set through the scene's own call, with
  // the head's freshly loaded rotation and position as its arguments.
  const SceneInstance& head = guest_ref<SceneInstance>(payload);
  scene_instance_set_transform(handle, head.rotation, head.position);
  return 1;
}

// The target's payload must already exist, and 0 is returned when it does not. The raw copy
// replaces the whole head, so it has to run before scene_instance_copy: in the other order it
// would overwrite whatever that call stores in the new head.
uint32_t collision_box_instantiate(uint32_t handle, uint32_t source) {
  const uint32_t p = resource_record(handle);
  if (p == 0) return 0;
  std::memcpy(g2h(p), g2h(source), sizeof(SceneInstance));
  scene_instance_copy(handle, source);
  return p;
}

void water_sphere_test(uint32_t handle, uint32_t query, uint32_t) {
  const uint32_t head = default_instance_resolver(handle);
  if (head == 0) return;
  oriented_box_sweep_sphere(at(head, offsetof(SceneInstance, query_box)), at(head, offsetof(SceneInstance, rotation)),
                            at(head, offsetof(SceneInstance, position)), handle, query, query);
}

// Without a record the answer is 0 and the hit address is not touched. The flags argument is
// ignored.
uint32_t water_ray_test(uint32_t handle, uint32_t ray, uint32_t, uint32_t hit) {
  const uint32_t head = default_instance_resolver(handle);
  if (head == 0) return 0;
  return oriented_box_raycast(at(head, offsetof(SceneInstance, query_box)), at(head, offsetof(SceneInstance, rotation)),
                              at(head, offsetof(SceneInstance, position)), handle, ray, hit);
}

void register_type_26() {
  register_type_from({COLLISION_BOX_TYPE, 0, "", COLLISION_BOX_RECORD_VERSION, 0, TYPE_INSTANCED,
                      collision_box_create_routine_word(), collision_box_destroy_routine_word(),
                      collision_box_visit_routine_word(), collision_box_load_routine_word(), 0, 0,
                      collision_box_instantiate_routine_word(), 0, collision_box_footprint_routine_word(),
                      COLLISION_BOX_SLOTS});
  // The resolver slot uses the same routine that both box tests call directly, so all of them find
  // the head in the same way.
  register_interface(COLLISION_BOX_TYPE, {{SLOT_DRAW_SUBMIT, collision_box_draw_submit_routine_word()},
                                          {SLOT_SPHERE_TEST, water_sphere_test_routine_word()},
                                          {SLOT_RAY_TEST, water_ray_test_routine_word()},
                                          {SLOT_RESOLVER, default_instance_resolver_routine_word()}});
}

// Slots are word positions: SLOT_RAY_TEST, 7, lands at byte 28 of the interface. An index past the
// end is dropped without a message, and when an index is listed twice the later routine wins.
void register_interface(uint32_t type, std::initializer_list<InterfaceSlot> slots) {
  uint32_t words[sizeof(InstanceInterface) / 4] = {};
  for (const InterfaceSlot& s : slots)
    if (s.index < std::size(words)) words[s.index] = s.routine;
  InstanceInterface iface;
  std::memcpy(&iface, words, sizeof iface);
  register_instance_interface(static_cast<int32_t>(type), iface);
}
