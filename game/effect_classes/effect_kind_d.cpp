// Effect kind D
// The brief part flashes: each object shows its own copies of its class's parts at the creation
// placement, attached to the parent model at the parent of the record's node, for the class's
// display time, then hides and detaches them and destroys itself.
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_state.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"

namespace {
// A message handler drives the whole life of a flash. Construction stores the class data and makes
// hidden-or-shown copies of its prototypes in the body; init places the copies, attaches and shows
// them and sets the object's timer. The timer message destroys the object, the destroy message
// hides the copies but keeps them in the body, and the destruct message releases them. Every loop
// over the copies takes its bound from the class data, so that address must be in the body first.
KindDInstance& body_at(uint32_t body) { return guest_ref<KindDInstance>(body); }
int32_t part_count(uint32_t body) {
  // No class data gives 0, so the loops over the parts do nothing. A negative count also gives 0,
  // and a count above KIND_D_PARTS is cut to it, which keeps the index inside the fixed arrays.
  const uint32_t data = body_at(body).class_data;
  const int32_t n = data ? guest_ref<KindDClassData>(data).part_count : 0;
  return n < 0 ? 0 : (n > KIND_D_PARTS ? KIND_D_PARTS : n);
}
}  // namespace

void spawnfx_d_bind_class_data(uint32_t handle, uint32_t body) {
  const EffectClassRow* row = effect_row(handle_class(handle));
  if (!row || row->kind != EffectKind::D) return;
  const uint32_t data = spawnfx_class_data(row->slot);
  // This store must come before the loop, because part_count reads the class data through the
  // body.
  body_at(body).class_data = data;
  for (int32_t i = 0; i < part_count(body); ++i) {
    const uint32_t proto = guest_ref<KindDClassData>(data).parts[i];
    const uint32_t copy = proto ? instantiate_resource(proto) : 0;
    body_at(body).parts[i] = copy;  // the body stays put: instantiating makes no objects
  }
}

void spawnfx_d_init(uint32_t header, uint32_t, uint32_t now, uint32_t record, uint32_t body) {
  if (record) {
    const CreationRecord r = guest_read<CreationRecord>(record);
    // The copy stops before the record's parent fields; the parent and node are stored separately
    // below, with the creation time. Without a record the head stays as it was.
    std::memcpy(g2h(body), g2h(record), offsetof(CreationRecord, parent_model));  // the first nineteen words
    EffectHead& h = body_at(body).head;
    h.created_ms = now;
    h.parent = r.parent_model;
    h.node = r.parent_node;
  }
  const EffectHead h = body_at(body).head;
  int32_t shown = 0;
  for (int32_t i = 0; i < part_count(body); ++i) {
    const uint32_t part = body_at(body).parts[i];
    if (!part) continue;
    scene_instance_set_transform(part, h.orientation, h.position);
    // The part hangs from the parent of the record's node, not from the node itself.
    scene_instance_attach(part, h.parent, model_get_node_parent(h.parent, h.node));
    mesh_instance_set_anim_start(part, h.created_ms);
    mesh_instance_restart_part_animation(part, 0);
    // The second argument sets flags and the third clears them, so this shows the part and
    // spawnfx_hide_parts swaps the two to hide it.
    instance_modify_flags(part, 0, SCENE_NOT_DRAWN);
    ++shown;
  }
  RateLimit& told = effect_classes_state().flashes;
  // The test on shown comes first, so a flash without parts is not counted.
  if (shown && rate_first_then_pow2(told, 1))
    log_line("[SPAWNFX] a flash of effect class %u shows %d parts at (%.1f, %.1f, %.1f) (%llu so far)",
             handle_class(guest_read<uint32_t>(header)), shown, h.position.x, h.position.y, h.position.z,
             static_cast<unsigned long long>(told.count.load(std::memory_order_relaxed)));
  const uint32_t data = body_at(body).class_data;
  const uint32_t lifetime = data ? guest_ref<KindDClassData>(data).lifetime : 0;
  // The class data holds the address of the display time, hence the second read; a zero address
  // gives a timer value of 0.
  guest_ref<InstanceHeader>(header).timer_ms = lifetime ? guest_read<int32_t>(lifetime) : 0;
}

void spawnfx_d_hide(uint32_t body) { spawnfx_hide_parts(body_at(body).parts, part_count(body)); }

uint32_t spawnfx_d_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT: spawnfx_d_bind_class_data(handle, body); return 1;
    case MSG_INIT: spawnfx_d_init(header, handle, now, data, body); return 1;
    // The count comes from the class data, which is still in the body here.
    case MSG_DESTRUCT: spawnfx_release_parts(body_at(body).parts, part_count(body)); return 1;
    case MSG_DESTROY: spawnfx_d_hide(body); return 1;
    case MSG_TIMER: destroy_object(handle); return 1;
    default: return 0;
  }
}
