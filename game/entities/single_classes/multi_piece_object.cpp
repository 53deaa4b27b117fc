// Stationary multi-piece object (entity class 15): no model, motion, weapon or effects of its
// own; a bare scene node carries up to 40 copies of its piece set's templates, each piece in
// collision category 8 and naming the entity, so contacts on any piece reach it. It takes damage
// through the common path, and once killed waits out its dying delay, damages itself and is
// destroyed by its one damage stage. Its register, loads and set-up are the shared bodies over
// its row; its construction, release and states are its own.
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/collision_box_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t SLOT = 15;
constexpr uint32_t PIECES = 0x26C, PIECE_COUNT = 0x30C;
constexpr int32_t PIECES_MAX = 40;
constexpr uint32_t PIECE_CATEGORY = 8;
enum : int16_t { INTACT = 0, DYING = 1 };

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }
uint32_t& piece(uint32_t body, int32_t i) { return guest_ref<uint32_t>(body + PIECES + 4 * static_cast<uint32_t>(i)); }
int32_t& piece_count(uint32_t body) { return guest_ref<int32_t>(body + PIECE_COUNT); }

void construct(uint32_t handle, uint32_t body) {
  const uint32_t node = alloc_resource_slot(COLLISION_BOX_TYPE);
  entity_at(body).model = node;
  const uint32_t data = single_class_data(SLOT);
  const uint32_t set = data ? single_data(data).piece_set : 0;
  int32_t n = single_class_piece_count(set);
  if (n > PIECES_MAX) {
    // The body holds 40: the rest of a longer set is left out.
    log_line("[SINGLE] entity class 15: its piece set lists %d pieces; the first %d are made", n, PIECES_MAX);
    n = PIECES_MAX;
  }
  piece_count(body) = n;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t p = instantiate_resource(single_class_piece(set, i));
    piece(body, i) = p;
    scene_instance_set_category_mask(p, PIECE_CATEGORY);
    scene_instance_set_user_word(p, handle);
    scene_instance_attach(p, node, -1);
  }
}

void destruct(uint32_t body) {
  release_resource(entity_at(body).model);
  entity_at(body).model = 0;
  const int32_t n = piece_count(body) > PIECES_MAX ? PIECES_MAX : piece_count(body);
  for (int32_t i = 0; i < n; ++i) {
    if (!piece(body, i)) continue;
    release_resource(piece(body, i));
    piece(body, i) = 0;
  }
}

void tear_down(uint32_t header, uint32_t handle, uint32_t body) { entity_destroy_fields(header, handle, body, nullptr, 0); }

}  // namespace

void entity_slot15_register(uint32_t registry) { single_class_register(registry, SLOT); }
void entity_slot15_class_load() { single_class_load(SLOT); }
void entity_slot15_class_unload() { single_class_unload(SLOT); }

void entity_slot15_init_fields(uint32_t, uint32_t body) {
  entity_at(body).primary_supply_word = 0;
  entity_at(body).secondary_supply_word = 0;
}

uint32_t entity_slot15_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  SingleMessage msg;
  if (!single_class_message(SLOT, header, message, msg)) return 0;
  const uint32_t id = msg.id, handle = msg.handle;
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      switch (id) {
        case MSG_CONSTRUCT: construct(handle, body); return 1;
        case MSG_DESTRUCT: destruct(body); return 1;
        case MSG_DESTROY: tear_down(header, handle, body); return 1;
        default: return single_class_default_state(*msg.row, header, handle, body, id, data);
      }
    case INTACT:
      switch (id) {
        case MSG_STATE_EXIT: return 1;
        case MSG_DESTROY: tear_down(header, handle, body); return 1;
        case MSG_LINK: entity_on_1000_link(handle, msg.sender, 1); return 1;
        case MSG_UNIT_CALLBACK:
          if (const uint32_t record = actor_info_record(handle, body)) call_instance_callback(record, body, data);
          return 1;
        case MSG_DAMAGE:
          if (entity_apply_damage(handle, body, data)) single_class_request_state(header, DYING);
          return 1;
        case MSG_ACTIVATE:
        case MSG_DEACTIVATE:
        case MSG_BEHAVIOUR_REPORT: return 1;
        case MSG_ROUTE_POINT: copy_actor_info(handle, body, data); return 1;
        default: return 0;
      }
    case DYING: return single_class_wreck_case(header, handle, body, id, data);
    default: return 0;
  }
}

GUEST_ROUTINE_SYNTHETIC(entity_slot15_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot15_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot15_handle_message, cdecl);
