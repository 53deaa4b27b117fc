// Effect kind E
// The node-attached part effects (slots 27-38): each object shows its slot's own copies of its
// class's parts on a node of its parent model for as long as it lives (no timer, no tick), and
// detaches and hides them when destroyed; the copies are made once per instance slot.
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/effect_classes/effect_classes.h"
#include "game/effect_classes/effect_classes_constants.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/log.h"

namespace {
// Objects show up to PART_LIST_PARTS copies of their class's part list on a parent node.
// Construction fills the body with hidden copies, init moves them to the node and shows them,
// destroy detaches and hides them, and destruct releases them. The dispatch takes the bind routine
// as an argument, so slot 84 runs the same path with its own slot check. The hide and release
// helpers work on a plain array and count, and kind D uses them too.
PartListBody& body_at(uint32_t body) { return guest_ref<PartListBody>(body); }
int32_t part_count(uint32_t body) {
  // The count is held to the range from 0 to PART_LIST_PARTS, so a stored 6 would still walk four
  // entries.
  const int32_t n = body_at(body).part_count;
  return n < 0 ? 0 : (n > PART_LIST_PARTS ? PART_LIST_PARTS : n);
}
}  // namespace

// Parent 0 with node -1 detaches a part. The entries stay in the array, so a later init can show
// the same copies again; zero entries are skipped.
void spawnfx_hide_parts(uint32_t* parts, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!parts[i]) continue;
    scene_instance_attach(parts[i], 0, -1);
    instance_modify_flags(parts[i], SCENE_NOT_DRAWN, 0);
  }
}

// Each entry is zeroed after its release, so no stale handle stays in the body.
void spawnfx_release_parts(uint32_t* parts, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    release_resource(parts[i]);
    parts[i] = 0;
  }
}

void spawnfx_bind_part_list(uint32_t slot, uint32_t body) {
  const EffectClassRow* row = effect_row(slot);
  if (!row || row->kind != EffectKind::E) return;
  const uint32_t data = spawnfx_class_data(row->slot);
  body_at(body).class_data = data;
  // The count is cleared before the list is looked up, so an early return leaves an object with no
  // parts instead of an old count.
  body_at(body).part_count = 0;
  // A class whose list did not load makes no parts; a list of more than four makes the first four.
  const uint32_t list = data ? resource_record(guest_ref<KindEClassData>(data).part_list) : 0;
  if (!list) return;
  const ResourceGroup g = guest_read<ResourceGroup>(list);
  int32_t n = g.member_count < 0 ? 0 : g.member_count;
  if (n > PART_LIST_PARTS) {
    log_line("[SPAWNFX] effect class %u lists %d parts; its objects show the first %d", row->slot, n, PART_LIST_PARTS);
    n = PART_LIST_PARTS;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Group members are 8 bytes apart: the fourth entry, i = 3, is read at members + 24.
    const uint32_t copy = instantiate_resource(guest_read<GroupMember>(g.members + 8 * static_cast<uint32_t>(i)).member);
    body_at(body).parts[i] = copy;  // instantiating makes no objects: the body stays put
    // A new copy stays hidden until init has placed it.
    instance_modify_flags(copy, SCENE_NOT_DRAWN, 0);
  }
  // The count is stored last, when all the entries it covers have been filled.
  body_at(body).part_count = n;
}

void spawnfx_e_bind_class_data(uint32_t handle, uint32_t body) {
  // The part set's row is also of kind E, so spawnfx_bind_part_list would accept it here; this
  // test leaves that slot to spawnfx84_bind_class_data.
  if (handle_class(handle) != effect_k::PART_SET_SLOT) spawnfx_bind_part_list(handle_class(handle), body);
}

void spawnfx_attach_to_node(uint32_t, uint32_t handle, uint32_t now, uint32_t record, uint32_t body) {
  if (record) {
    const CreationRecord r = guest_read<CreationRecord>(record);
    // The copied head brings the record's position and orientation, which the node's placement
    // replaces below when there is a parent.
    std::memcpy(g2h(body), g2h(record), offsetof(CreationRecord, parent_model));  // the record's head
    EffectHead& h = body_at(body).head;
    h.created_ms = now;
    h.parent = r.parent_model;
    h.node = r.parent_node;
  }
  // The node routine writes its results to guest addresses, so the head's own fields serve as the
  // output.
  const uint32_t head = body + static_cast<uint32_t>(offsetof(PartListBody, head));
  if (const EffectHead h = body_at(body).head; h.parent) {
    model_get_node_world(h.parent, h.node, head + static_cast<uint32_t>(offsetof(EffectHead, orientation)),
                         head + static_cast<uint32_t>(offsetof(EffectHead, position)));
    // The head is read again because h was taken before the node's world placement was written
    // into it.
    const EffectHead placed = body_at(body).head;
    for (int32_t i = 0; i < part_count(body); ++i) {
      scene_instance_set_transform(body_at(body).parts[i], placed.orientation, placed.position);
      scene_instance_attach(body_at(body).parts[i], h.parent, model_get_node_parent(h.parent, h.node));
    }
  }
  // This loop is outside the parent test: parts without a parent are shown too, with the transform
  // they already have.
  for (int32_t i = 0; i < part_count(body); ++i) {
    instance_modify_flags(body_at(body).parts[i], 0, SCENE_NOT_DRAWN);
    mesh_instance_set_anim_start(body_at(body).parts[i], body_at(body).head.created_ms);
  }
  spawnfx_set_node_params(handle, 0.0f);
}

// The object is named by its handle, and one that no longer resolves is ignored. Init passes 0 as
// the value, which goes to every part as the last frame argument.
void spawnfx_set_node_params(uint32_t object, float value) {
  const uint32_t body = resolve_cached(object);
  if (!body) return;
  for (int32_t i = 0; i < part_count(body); ++i) {
    mesh_instance_set_anim_mode(body_at(body).parts[i], effect_k::NODE_PART_MODE);
    mesh_instance_set_anim_frames(body_at(body).parts[i], effect_k::NODE_PART_PARAM_A, effect_k::NODE_PART_PARAM_B, value);
  }
}

void spawnfx_detach_nodes(uint32_t body) { spawnfx_hide_parts(body_at(body).parts, part_count(body)); }

// Returns 1 for a message it handled and 0 for others or for any state but the default. There is
// no timer case, so these objects do not end by themselves here.
uint32_t spawnfx_part_list_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t now, void (*bind)(uint32_t handle, uint32_t body)) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_read<uint32_t>(header);
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT: bind(handle, body); return 1;
    case MSG_INIT: spawnfx_attach_to_node(header, handle, now, data, body); return 1;
    case MSG_DESTROY: spawnfx_detach_nodes(body); return 1;
    case MSG_DESTRUCT: spawnfx_release_parts(body_at(body).parts, part_count(body)); return 1;
    default: return 0;
  }
}

uint32_t spawnfx_e_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t now) {
  return spawnfx_part_list_message(header, body, state, message, data, now, &spawnfx_e_bind_class_data);
}
