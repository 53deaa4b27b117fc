// Animation selector: group 11's slot 5, a world object holding one clip (type 9) that it hands to
// its parent when switched: under an articulated model it becomes, or stops being, the clip the
// model plays; under an entity owner it sends the clip to the owned entity. Level data loads it
// through the light object's reader (the clip is its one resource record).
#include "game/object_framework/entities.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_records.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"

namespace {

AnimSelectorObject& selector_at(uint32_t body) { return guest_ref<AnimSelectorObject>(body); }

void set_state(uint32_t handle, uint32_t data) {
  group11_set_200(handle, data);
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const AnimSelectorObject s = selector_at(body);
  const uint32_t parent = s.base.head.parent;
  const bool off = s.base.head.switch_state == 2;
  switch (handle_class(parent)) {
    case ARTICULATED_CLASS:
      // Off stops the parent's clip only while this selector is the current one.
      if (!off) world3_set_current_anim(parent, handle);
      else if (handle_field_d4(parent) == handle) world3_set_current_anim(parent, 0);
      break;
    case ENTITY_OWNER_CLASS: {
      const uint32_t e = handle_field_d0(parent);
      if (handle_group(e) == ENTITY_GROUP) send_message_word(MSG_ANIM_START, handle, e, off ? 0 : s.anim);
      break;
    }
    default: break;
  }
}

}  // namespace

void world5_register(uint32_t registry) {
  register_world_class(registry, ANIM_SELECTOR_CLASS,
                       {.body_size = sizeof(AnimSelectorObject), .handler = world5_handle_message_routine_word(),
                        .stream_load = world2_stream_load_routine_word(), .visit = guest_addr::group11_visit});
}

uint32_t world5_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      group11_base_init(handle, data);
      if (!(body = resolve_cached(handle))) return 1;
      selector_at(body).anim = 0;
      // The selector's name is its clip's.
      if (!data || !guest_read<uint8_t>(data)) return 1;
      const uint32_t anim = find_or_load_resource(ANIM_TYPE, data + offsetof(WorldObjectInitRecord, name));
      if ((body = resolve_cached(handle))) selector_at(body).anim = anim;
      return 1;
    }
    case MSG_DESTROY:
      group11_release_links(handle);
      world_release_field(handle, offsetof(AnimSelectorObject, anim));
      return 1;
    case MSG_WORLD_RELAY: group11_send_11000(message_sender(message), handle, data); return 1;
    case MSG_WORLD_SWITCH: set_state(handle, data); return 1;
    case MSG_WORLD_QUERY: answer_query(data, selector_at(body).anim); return 1;
    default: return 0;
  }
}
