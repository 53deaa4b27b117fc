// Family D classes and handler: four copies of one stationary proxy over each class's own record.
#include <cstdio>
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/entities/families_c_to_g/entity_families_state.h"
#include "game/entities/families_c_to_g/entity_families_shared.h"
#include "game/entities/families_c_to_g/family_c.h"
#include "game/entities/families_c_to_g/family_d.h"
#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_g.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/package_records.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/terrain/collision_box_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Gives each listed slot an entity whose parts stay undrawn and which, while active, passes damage
// on to a partner entity. Registration builds a class record per slot, class load fills in its
// part list, and construction makes the parts from that list, so the steps depend on that order. A
// mode request switches an entity between idle, where queries skip its parts, and active, where
// they find them. While active, a tick routine watches the partner handle and asks for idle once
// it stops resolving. The class records live in the shared families state, which the handlers
// reach by slot.
enum : int16_t { IDLE = 0, ACTIVE = 1 };
constexpr uint32_t PART_CATEGORY = 0x1010;
constexpr uint32_t OUT_OF_DRAW = 0x4, OUT_OF_QUERY = 0x10;
constexpr int32_t MODE_IDLE = 0, MODE_ACTIVE = 1;
constexpr uint32_t DAMAGE_PARAMETER = 4;

FamilyDBody& proxy(uint32_t body) { return guest_ref<FamilyDBody>(body); }
FamilyDClassData& class_data(uint32_t data) { return guest_ref<FamilyDClassData>(data); }

// Clamps the stored count to the size of the handle array, so loops over the parts stay in bounds
// whatever the body holds: -1 reads as 0, and 5 reads as 2.
int32_t part_count(uint32_t body) {
  const int32_t n = proxy(body).part_handle_count;
  return n < 0 ? 0 : n > static_cast<int32_t>(FAMILY_D_PARTS_MAX) ? static_cast<int32_t>(FAMILY_D_PARTS_MAX) : n;
}
void modify_parts(uint32_t body, uint32_t set, uint32_t clear) {
  for (int32_t i = 0; i < part_count(body); ++i) instance_modify_flags(proxy(body).part_handles[i], set, clear);
}

void register_proxy(uint32_t registry, uint32_t slot, uint32_t load, uint32_t unload, uint32_t handler) {
  single_class_descriptor(registry, slot, sizeof(FamilyDBody), load, unload, handler);
  EntityFamiliesState& s = entity_families_state();
  // The record is allocated only on the first registration of a slot. A later one reuses the
  // memory but clears it below, which also drops the part list, so class load has to run again
  // after it.
  if (!s.family_d_data[slot]) s.family_d_data[slot] = crt_calloc(1, sizeof(FamilyDClassData));
  const uint32_t data = s.family_d_data[slot];
  if (!data) {
    log_line("[ENTITY] no memory for the class data of entity class %u", slot);
    return;
  }
  std::memset(g2h(data), 0, sizeof(FamilyDClassData));
  FamilyDClassData& d = class_data(data);
  uint32_t* words = reinterpret_cast<uint32_t*>(&d.block);
  // Each of the 64 words gets the guest address of its own 4-byte entry in values: word 3 points
  // 12 bytes into the array. A reader that follows such a word finds a zero instead of a null
  // pointer. This must come before the assignments below, which replace some of these words.
  for (uint32_t i = 0; i < 64; ++i) words[i] = data + static_cast<uint32_t>(offsetof(FamilyDClassData, values)) + 4 * i;
  d.reference_node = FAMILY_D_REFERENCE_NODE;
  // The block holds the address of the node number, not the number itself, hence the separate
  // member set just above.
  d.block.reference_node = data + static_cast<uint32_t>(offsetof(FamilyDClassData, reference_node));
  d.block.motion_anim_set = 0;  // no animation set
  d.block.actor_info_word = 1;
  d.block.damage_effects = 0;  // no damage table: the proxy never takes damage itself
  // load_proxy looks the part list up by this name; one too long for the buffer is cut to fit.
  std::snprintf(d.part_list_name, sizeof d.part_list_name, FAMILY_D_PART_LIST_NAME, slot);
}

uint32_t load_proxy(uint32_t slot) {
  const uint32_t data = family_d_class_data(slot);
  if (!data) return 0;
  const uint32_t list = find_or_load_resource(VXO_TYPE, data + static_cast<uint32_t>(offsetof(FamilyDClassData, part_list_name)));
  class_data(data).part_list = list;
  // 0x14 is OUT_OF_DRAW (0x4) plus OUT_OF_QUERY (0x10), set here on the list's own pieces.
  // construct sets the same bits again on each part it makes from them.
  for (int32_t i = 0; i < single_class_piece_count(list); ++i) scene_instance_set_flags(single_class_piece(list, i), 0x14);
  return 0;
}

uint32_t unload_proxy(uint32_t slot) {
  if (const uint32_t data = family_d_class_data(slot)) release_resource(class_data(data).part_list);
  return 0;
}

void construct(uint32_t slot, uint32_t handle, uint32_t body) {
  FamilyDBody& b = proxy(body);
  b.head.model = alloc_resource_slot(COLLISION_BOX_TYPE);  // an empty scene instance carrying the parts
  const uint32_t data = family_d_class_data(slot);
  const uint32_t list = data ? class_data(data).part_list : 0;
  int32_t n = single_class_piece_count(list);
  if (n > static_cast<int32_t>(FAMILY_D_PARTS_MAX)) {
    // The body holds two: the rest of a longer list is left out rather than written past it.
    if (!entity_families_state().family_d_parts_cut) {
      // One flag serves all the slots, so after the first class has logged, other over-long lists
      // are cut silently.
      entity_families_state().family_d_parts_cut = true;
      log_line("[ENTITY] entity class %u: its part list holds %d parts; the first %u are made", slot, n,
               FAMILY_D_PARTS_MAX);
    }
    n = static_cast<int32_t>(FAMILY_D_PARTS_MAX);
  }
  proxy(body).part_handle_count = n;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t part = instantiate_resource(single_class_piece(list, i));
    proxy(body).part_handles[i] = part;
    scene_instance_set_category_mask(part, PART_CATEGORY);
    // The user word carries the entity's handle, which links a part back to the proxy it belongs
    // to.
    scene_instance_set_user_word(part, handle);
    scene_instance_attach(part, proxy(body).head.model, -1);
    // Parts start hidden from queries as well; enter_active is what clears OUT_OF_QUERY.
    instance_modify_flags(part, OUT_OF_DRAW | OUT_OF_QUERY, 0);
  }
}

void init(uint32_t slot, uint32_t header, uint32_t handle, uint32_t body, uint32_t record) {
  const uint32_t data = family_d_class_data(slot);
  proxy(body).head.class_block = data;  // the block is the record's first member
  entity_init_model(handle, body, record);
  // Initialising the model may end the entity or move its body, so the body is looked up again
  // before any further write.
  if (!(body = resolve_handle(handle))) return;
  EntityBase& e = proxy(body).head;
  e.primary_supply_word = 0;
  e.secondary_supply_word = 0;
  e.motion_routine = e.flagged_routine = e.fire_routine = 0;
  guest_ref<InstanceHeader>(header).tick = 0;
  proxy(body).partner = 0;
  // With no record the mode becomes 0xFFFFFFFF, which matches neither 0 nor 1, so no state is
  // requested. Other values, such as 2, are ignored in the same way.
  const uint32_t mode = record ? guest_ref<EntityInitRecord>(record).initial_state : 0xFFFFFFFFu;
  if (mode == 0 || mode == 1) single_class_request_state(header, static_cast<int16_t>(mode));
}

void mode_request(uint32_t partner_slot, uint32_t header, uint32_t body, uint32_t sender, uint32_t data) {
  // data is the guest address of the mode word, not the mode itself. Values other than 0 and 1
  // change nothing.
  const int32_t mode = static_cast<int32_t>(guest_read<uint32_t>(data));
  if (mode == MODE_IDLE) {
    single_class_request_state(header, IDLE);
    proxy(body).partner = 0;
  } else if (mode == MODE_ACTIVE) {
    single_class_request_state(header, ACTIVE);
    // Any sender can activate the proxy, but only a live entity of the paired class becomes its
    // partner. Otherwise the field keeps its value, and if that does not resolve, the watch
    // routine asks for idle again.
    if (handle_group(sender) == ENTITY_GROUP && handle_class(sender) == partner_slot && resolve_handle(sender))
      proxy(body).partner = sender;
  }
}

void enter_idle(uint32_t header, uint32_t body) {
  modify_parts(body, OUT_OF_DRAW | OUT_OF_QUERY, 0);
  // Clearing the tick stops the partner watch, which is needed only while active.
  guest_ref<InstanceHeader>(header).tick = 0;
}

void enter_active(uint32_t header, uint32_t body) {
  modify_parts(body, OUT_OF_DRAW, OUT_OF_QUERY);  // found by queries, still not drawn
  guest_ref<InstanceHeader>(header).tick = family_d_watch_partner_routine_word();
}

void destroy(uint32_t header, uint32_t handle, uint32_t body) {
  entity_destroy_members(handle, body);
  guest_ref<InstanceHeader>(header).tick = 0;
  // The body is resolved again because destroying the members may have invalidated it. The parts
  // only leave queries here; destruct releases them.
  if ((body = resolve_handle(handle))) modify_parts(body, OUT_OF_QUERY, 0);
}

void destruct(uint32_t body) {
  release_resource(proxy(body).head.model);
  proxy(body).head.model = 0;
  for (int32_t i = 0; i < part_count(body); ++i) {
    // Empty handles are skipped and released ones set to 0, so no part is released twice.
    if (!proxy(body).part_handles[i]) continue;
    release_resource(proxy(body).part_handles[i]);
    proxy(body).part_handles[i] = 0;
  }
}

// Dispatches on state first, then on message, and answers 1 for a message it handled. Idle has no
// damage case, so hits are forwarded only while active. What the default state does not handle
// itself goes to the common entity handler.
uint32_t handle_message(uint32_t slot, uint32_t partner_slot, uint32_t header, uint32_t body, uint32_t state,
                        uint32_t message, uint32_t data) {
  const MessageRecord& m = guest_ref<MessageRecord>(message);
  const uint32_t id = m.id, sender = m.sender;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  // Only the low 16 bits of the state word count: 0x00010001 would select ACTIVE.
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      switch (id) {
        case MSG_CONSTRUCT: construct(slot, handle, body); return 1;
        case MSG_INIT: init(slot, header, handle, body, data); return 1;
        case MSG_DESTROY: destroy(header, handle, body); return 1;
        case MSG_DESTRUCT: destruct(body); return 1;
        default: return entity_default_case("ENTITY", handle, body, id, data);
      }
    case IDLE:
      switch (id) {
        case MSG_STATE_ENTER: enter_idle(header, body); return 1;
        case MSG_MODE_REQUEST: mode_request(partner_slot, header, body, sender, data); return 1;
        default: return 0;
      }
    case ACTIVE:
      switch (id) {
        case MSG_STATE_ENTER: enter_active(header, body); return 1;
        // Nothing to undo on leaving: enter_idle resets both the part flags and the tick.
        case MSG_STATE_EXIT: return 1;
        case MSG_DESTROY: destroy(header, handle, body); return 1;
        case MSG_LINK: entity_on_1000_link(handle, sender, 0); return 1;
        case MSG_UNIT_CALLBACK:
          if (const uint32_t record = actor_info_record(handle, body)) call_instance_callback(record, body, data);
          return 1;
        case MSG_DAMAGE:
          // The hit goes on to the partner with the attacker as its sender; a stale partner gets nothing.
          send_message(MSG_DAMAGE, sender, proxy(body).partner, data, DAMAGE_PARAMETER);
          return 1;
        case MSG_ACTIVATE:
        case MSG_DEACTIVATE:
        case MSG_BEHAVIOUR_REPORT:
        // These four messages are accepted without effect; answering 1 marks them as handled.
        case MSG_ROUTE_POINT: return 1;
        case MSG_MODE_REQUEST: mode_request(partner_slot, header, body, sender, data); return 1;
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace

// Answers 0 both for a slot of 64 or more and for one without a record, so callers need a single
// test.
uint32_t family_d_class_data(uint32_t slot) { return slot < 64 ? entity_families_state().family_d_data[slot] : 0; }

// Tick routine installed by enter_active. It leaves the partner field alone and only requests the
// state change; enter_idle then takes the parts out of queries and clears the tick.
uint32_t family_d_watch_partner(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  if (!resolve_handle(proxy(body).partner)) single_class_request_state(header, IDLE);
  return 0;
}
GUEST_ROUTINE_SYNTHETIC(family_d_watch_partner, cdecl);

// Makes the load, unload, message and register functions for slot s with partner slot p. s is
// pasted into the function names, so it must be a bare number and not an expression; p is the
// class mode_request accepts as partner.
#define FAMILY_D_DEFINE(s, p)                                                                                   \
  uint32_t entity_slot##s##_class_load() { return load_proxy(s); }                                            \
  uint32_t entity_slot##s##_class_unload() { return unload_proxy(s); }                                        \
  uint32_t entity_slot##s##_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message,    \
                                           uint32_t data, uint32_t) {                                         \
    return handle_message(s, p, header, body, state, message, data);                                          \
  }                                                                                                           \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_load, cdecl);                                                \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_class_unload, cdecl);                                              \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_handle_message, cdecl);                                            \
  void entity_slot##s##_register(uint32_t registry) {                                                         \
    register_proxy(registry, s, entity_slot##s##_class_load_routine_word(),                                   \
                   entity_slot##s##_class_unload_routine_word(), entity_slot##s##_handle_message_routine_word()); \
  }
FAMILY_D_CLASSES(FAMILY_D_DEFINE)
#undef FAMILY_D_DEFINE

void register_entity_families(uint32_t registry) {
// Uses the same list as the definitions above, so a pair added there is both defined and
// registered.
#define FAMILY_D_REGISTER(s, p) entity_slot##s##_register(registry);
  FAMILY_D_CLASSES(FAMILY_D_REGISTER)
#undef FAMILY_D_REGISTER
  register_family_e(registry);
  register_family_g(registry);
  register_family_c(registry);
}
