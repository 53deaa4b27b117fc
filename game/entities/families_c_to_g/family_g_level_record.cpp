// Family G level record and path set-up: the common entity record, the path holder and the side,
// then the path behaviour over the holder's path block and the turning behaviour.
#include "game/behaviours/behaviour_records.h"
#include "game/behaviours/behaviours.h"
#include "game/entities/families_c_to_g/entity_families_constants.h"
#include "game/entities/families_c_to_g/family_g.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t TAIL_VERSION = 2;  // the class data version from which the record has its tail
constexpr uint32_t PATH_FLAGS = 0x2400;
constexpr uint32_t TURN_FLAGS = 17;

FamilyGBody& follower(uint32_t body) { return guest_ref<FamilyGBody>(body); }

float model_height(uint32_t body) {
  const uint32_t block = follower(body).head.class_block;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).collision_radius : 0;
  return at ? guest_read<float>(at) : 0.0f;
}

void attach_behaviours(uint32_t handle, uint32_t body, uint32_t path) {
  GuestStackFrame frame;
  const uint32_t walk = frame.alloc<Behaviour14InitRecord>(), turn = frame.alloc<Behaviour11InitRecord>();
  if (!walk || !turn) return;
  Behaviour14InitRecord w{};
  w.head = {handle, 0};
  w.seek_weight = 1.0f;
  w.avoid_weight = 10.0f;
  w.flags = PATH_FLAGS;
  w.path = path;
  w.start_index = -1;
  w.steps = -1;
  w.direction = 1;
  w.arrival_radius = (F87(model_height(body)) * F87(FAMILY_G_PATH_HEIGHT_FACTOR)).to_float();
  w.max_speed = 1.0f;
  guest_write(walk, w);
  const uint32_t walker = behaviour14_attach(follower(body).head.behaviour_handles[0], walk);
  if (!(body = resolve_handle(handle))) return;
  follower(body).head.behaviour_handles[0] = walker;
  Behaviour11InitRecord t{};
  t.head = {handle, 0};
  t.face_flags = TURN_FLAGS;
  guest_write(turn, t);
  const uint32_t turner = behaviour11_attach(follower(body).head.behaviour_handles[1], turn);
  if ((body = resolve_handle(handle))) follower(body).head.behaviour_handles[1] = turner;
}

}  // namespace

uint32_t family_g_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version) {
  const uint32_t handle = entity_base_load(stream, cls, group_version, class_version);
  if (!handle) return 0;
  uint32_t body = resolve_handle(handle);
  if (!body) return handle;
  if (class_version >= TAIL_VERSION) {
    const uint32_t holder = load_object_record(stream);
    if (!(body = resolve_handle(handle))) return handle;
    follower(body).path_holder = holder;
    uint32_t side = 0;
    if (stream_take_u32(stream, side)) {
      follower(body).level_side = static_cast<int32_t>(side);
      follower(body).head.side = static_cast<int32_t>(side);
    } else {
      // A record cut before its side: the entity keeps the side its common record gave it.
      log_line("[ENTITY] entity class %u: its level record ends before its side", cls);
      follower(body).level_side = follower(body).head.side;
    }
  } else {
    // Older records carry no side of their own: the one the common record gave stands, rather
    // than whatever the pool slot's last occupant left behind.
    follower(body).path_holder = 0;
    follower(body).level_side = follower(body).head.side;
  }
  const uint32_t path = object_word_block(follower(body).path_holder);
  if (!path) return handle;
  attach_behaviours(handle, body, path);
  return handle;
}
GUEST_ROUTINE_SYNTHETIC(family_g_load, cdecl);
