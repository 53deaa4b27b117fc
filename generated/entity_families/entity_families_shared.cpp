// The DEFAULT_STATE cases the entity families' handlers share.
#include "generated/entity_families/entity_families_shared.h"

#include "generated/object_framework/entities.h"
#include "generated/object_framework/entity_base.h"
#include "generated/object_framework/message_ids.h"
#include "generated/resources/resource_types.h"
#include "runtime/guest_cpu.h"

// Handles the messages that several entity handlers answer alike, returning 1 when the id was
// dealt with and 0 when the caller must still decide.
uint32_t entity_family_default_case(uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  EntityBase& e = guest_ref<EntityBase>(body);
  switch (id) {
    case MSG_DESTRUCT:
      release_resource(e.model);
      // Clearing the handle keeps a later MSG_GET_INSTANCE from handing out the released model.
      guest_ref<EntityBase>(body).model = 0;
      return 1;
    case MSG_SET_PLACEMENT: entity_set_placement(handle, data); return 1;
    case MSG_GET_PLACEMENT: entity_get_placement(handle, data); return 1;
    case MSG_GET_INSTANCE:
      if (data) guest_write<uint32_t>(data, e.model);
      return 1;
    default: return 0;
  }
}
