// Group-5 registry and shared routines: the registry of the large and destructible objects,
// their common creation from a level record's placement part, the placement they take over, and
// the liveness test of the group.
#include <cmath>
#include <cstring>

#include "game/level_script/group5_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_routines.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "game/resources/stream_readers.h"
#include "runtime/guest_cpu.h"

// Registers both classes of group 5 and holds the steps they share. A level load enters through
// group5_stream_create, which reads the common record, creates the object from it and then stores
// the optional last word in the body. Later placements go through group5_store_placement. These
// routines reach either class through the leading Group5Head fields, so both bodies must keep that
// layout.
GUEST_SYNTHETIC_ROUTINE_ROWS(LEVEL_SCRIPT_STORED_ROUTINES)
GROUP_CLASSES(GROUP5, &register_group5_body, &unregister_group5_classes, nullptr, nullptr);

void register_group5_body(uint32_t registry) {
  g5class0_register(registry);
  g5class1_register(registry);
}

void unregister_group5_classes() { g5class0_free_model_table(); }

// The reads follow the order of the fields in the stream, so they cannot be rearranged. Hit points
// are taken as a raw word, which keeps the float's bits. A group version of 0 or below carries no
// last word, so nothing more is read.
uint32_t group5_stream_create(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(Group5InitRecord));
  if (!record) return 0;
  std::memset(g2h(record), 0, sizeof(Group5InitRecord));
  stream_read_vec3_array(stream, record + offsetof(Group5InitRecord, position), 1);
  stream_read_mat3(stream, record + offsetof(Group5InitRecord, orientation));
  stream_read_u32(stream, record + offsetof(Group5InitRecord, hit_points));
  stream_read_u32(stream, record + offsetof(Group5InitRecord, second_value));
  const uint32_t handle = create_loaded_object(stream, GROUP5, cls, record, sizeof(Group5InitRecord));
  if (!handle) return 0;
  // After MSG_INIT, over whatever it wrote there.
  if (const uint32_t body = resolve_handle(handle)) {
    const uint32_t word = body + offsetof(Group5Head, record_word);
    if (static_cast<int32_t>(group_version) > 0) stream_read_u32(stream, word);
    else guest_write<uint32_t>(word, 0);
  }
  return handle;
}

void group5_store_placement(uint32_t body, uint32_t placement) {
  const EntityPlacement p = guest_read<EntityPlacement>(placement);
  Group5Head& h = guest_ref<Group5Head>(body);
  std::memcpy(&h.position, p.position, sizeof(Vec3));
  std::memcpy(&h.orientation, p.orientation, sizeof(Mat3));
}

// A stale handle counts as dead and hit points equal to the floor do too, but a NaN on either side
// counts as alive.
uint32_t group5_is_alive(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return 0;
  const float hp = guest_ref<Group5Head>(body).hit_points, floor = GROUP5_HIT_POINT_FLOOR;
  if (std::isnan(hp) || std::isnan(floor)) return 1;
  return hp > floor ? 1 : 0;
}
