// Articulated model object: group 11's slot 3, one animated model shown at the object's placement.
// Its slot-4 children are node anchors standing on the model's nodes, its slot-5 children animation
// selectors choosing the clip the model plays. Switched on, it can take a fresh copy of the model
// another object (its source, as a rule an owner of a player's controller object) shows, bind its
// anchors to the copy and, for a player's entity, spawn the weapon mount set of the entity's mode
// on the copy and dress it as the entity's class; switched off it hides the model and removes the
// mount set.
#include <cstring>
#include <string>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/drawable_kinds/attached_shapes.h"
#include "game/game_shell/frame_loop.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/players.h"
#include "game/object_framework/weapons.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/world_placement.h"
#include "game/terrain_object/terrain_object.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/world_objects/world_objects.h"

namespace {

ArticulatedModelObject& art_at(uint32_t body) { return guest_ref<ArticulatedModelObject>(body); }
uint32_t head_field(uint32_t body, size_t offset) { return body + static_cast<uint32_t>(offset); }

// Into both trees with the collision category every model of the class gets; out of both again.
void show_model(uint32_t model) {
  instance_modify_flags(model, 0, MODEL_SCENE_FLAGS);
  scene_instance_set_category_mask(model, COLLISION_DEFAULT_MASK);
}
void hide_model(uint32_t model) { instance_modify_flags(model, MODEL_SCENE_FLAGS, 0); }

bool is_anchor(uint32_t h) { return handle_class(h) == NODE_ANCHOR_CLASS; }

// The node name an anchor's name carries after the prefix, copied into `out` (a guest text of 64
// bytes); false when the name lacks the prefix or holds nothing after it.
bool anchor_node_name(uint32_t anchor, uint32_t out) {
  const uint32_t b = resolve_cached(anchor);
  if (!b) return false;
  char name[65] = {};
  std::memcpy(name, g2h(b), 64);
  const char* at = std::strstr(name, NODE_NAME_PREFIX);
  const size_t prefix = std::strlen(NODE_NAME_PREFIX);
  if (!at || std::strlen(name) <= prefix) return false;
  std::memset(g2h(out), 0, 64);
  std::memcpy(g2h(out), name + prefix, std::strlen(name + prefix));
  return true;
}

// Pose node i's name (up to its 60 bytes) as a host text; empty when the model has no such node.
std::string pose_node_name(uint32_t model, int32_t i) {
  const uint32_t p = model_resolve(model);
  const ModelDefinition* d = p ? model_definition_of(model_at(p)) : nullptr;
  if (!d || i < 0 || i >= d->pose_node_count || !d->pose_nodes) return {};
  const PoseNode& n = guest_ref<PoseNode>(d->pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode));
  return std::string(n.pose_name, strnlen(n.pose_name, sizeof n.pose_name));
}
int32_t pose_node_count(uint32_t model) {
  const uint32_t p = model_resolve(model);
  const ModelDefinition* d = p ? model_definition_of(model_at(p)) : nullptr;
  return d && d->pose_nodes ? d->pose_node_count : 0;
}

// Removes the mount set: its instances out of both trees, then the set itself.
void drop_mount_set(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  const uint32_t mount = body ? art_at(body).mount_set : 0;
  if (!mount) return;
  weapon_mount_set_visible(mount, 0);
  destroy_object(mount);
  if (const uint32_t b = resolve_cached(handle)) art_at(b).mount_set = 0;
}

// One anchor for each node of the model the object just made, bound to that node.
void make_anchors(uint32_t handle, uint32_t model) {
  const int32_t count = pose_node_count(model);
  for (int32_t i = 0; i < count; ++i) {
    const std::string node = pose_node_name(model, i);
    GuestStackFrame frame;
    const std::string name = std::string(NODE_NAME_PREFIX) + node;
    const uint32_t record = world_creation_record(frame, name.c_str(), 0, handle, 0, 0);
    const uint32_t text = frame.alloc(64);
    if (!record || !text) return;
    const uint32_t anchor = create_object(WORLD_GROUP, NODE_ANCHOR_CLASS, record, sizeof(WorldObjectInitRecord));
    if (!anchor) continue;
    std::memcpy(g2h(text), node.c_str(), node.size() + 1);
    int32_t n = model_find_node(model, text);
    if (n == -1) n = i;
    world3_bind_anchor(anchor, model, n);
  }
}

void on_init(uint32_t handle, uint32_t header, uint32_t record) {
  group11_base_init(handle, record);
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  art_at(body).current_anim = 0;
  if (!record || !guest_read<uint8_t>(record)) {
    std::memset(g2h(body), 0, 64);
    std::memcpy(g2h(body), ARTICULATED_DEFAULT_NAME, std::strlen(ARTICULATED_DEFAULT_NAME));
    art_at(body).model = 0;
  } else {
    // The record's name is the model definition's.
    const uint32_t model = model_instance_create(record + static_cast<uint32_t>(offsetof(WorldObjectInitRecord, name)));
    if (!(body = resolve_cached(handle))) return;
    art_at(body).model = model;
    if (!model) return;  // no model: no further field is set and no tick runs
    show_model(model);
    make_anchors(handle, model);
    if (!(body = resolve_cached(handle))) return;
  }
  ArticulatedModelObject& a = art_at(body);
  a.source = 0;
  std::memset(a.legacy_objects, 0, sizeof a.legacy_objects);
  a.mount_set = 0;
  a.base.head.flags |= WORLD_FLAGS_PLACED;
  guest_ref<InstanceHeader>(header).tick = world3_tick_routine_word();
}

// Binds every anchor child to its node of `model` by name. With `keep_stored`, an anchor whose
// node name is not found keeps its stored index and only anchors already on `model` are taken (the
// level reader's pass); otherwise such an anchor is passed over.
void rebind_anchors(uint32_t handle, uint32_t model, bool keep_stored) {
  world_for_each_child(handle, [&](uint32_t c) {
    if (!is_anchor(c)) return;
    GuestStackFrame frame;
    const uint32_t old = frame.alloc(4), text = frame.alloc(64);
    if (!old || !text) return;
    guest_write<int32_t>(old, -1);
    const uint32_t m = world3_anchor_binding(c, old);
    if (keep_stored && m != model) return;
    if (!anchor_node_name(c, text)) return;
    int32_t n = model_find_node(model, text);
    if (n == -1) {
      if (!keep_stored) return;
      n = guest_read<int32_t>(old);
    }
    world3_bind_anchor(c, model, n);
  });
}

// The first selector child, the first switched on when `on_only`; 0 when none.
uint32_t first_selector(uint32_t handle, bool on_only) {
  uint32_t found = 0;
  world_for_each_child(handle, [&](uint32_t c) {
    if (found || handle_class(c) != ANIM_SELECTOR_CLASS) return;
    if (!on_only || group11_get_200(c) == 1) found = c;
  });
  return found;
}

bool player_class(uint32_t k) { return k == 0 || (k >= 26 && k <= 29) || (k >= 56 && k <= 63); }

// The player's entity behind the source: its mount set on the copy, its class's dressing, its
// shape effect switched off. Read only when the source's owned object is a player's controller.
void dress_for_player(uint32_t handle, uint32_t source, uint32_t model) {
  const uint32_t o = handle_field_d0(source);
  const uint32_t ob = handle_group(o) == PLAYER_GROUP ? resolve_cached(o) : 0;
  if (!ob) return;
  const uint32_t e = guest_read<uint32_t>(ob + player_field::TARGET);
  const uint32_t k = handle_class(e);
  if (!player_class(k)) return;
  if (const uint32_t eb = resolve_cached(e)) {
    const uint32_t mode = guest_ref<EntityBase>(eb).mode;
    const uint32_t cls = mode == 1 ? MOUNT_SET_MODE1_CLASS : mode == 2 ? MOUNT_SET_MODE2_CLASS : 0;
    if (cls) {
      const uint32_t mount = spawn_group3_object(cls, 0, model, -1, -1, 0);
      if (const uint32_t b = resolve_cached(handle)) art_at(b).mount_set = mount;
    }
  }
  int32_t& select = guest_ref<int32_t>(FAMILY_A_PLAYER0_VARIANT_ADDR);
  if (select == -1) select = 0;
  family_a_dispatch_table_routine(model, k, select);
  if (const uint32_t eb = resolve_cached(e)) ssh_set_flag(family_a_body(eb).ssh_instance, 0);
}

void switch_on(uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  const uint32_t source = art_at(body).source;
  if (!source || send_f006_query(source) >> 16 != MODEL_TYPE_TAG) return;
  if (const uint32_t old = art_at(body).model) {
    // A mount set stands on the copy that goes: it goes with it.
    drop_mount_set(handle);
    release_resource(old);
    if ((body = resolve_cached(handle))) art_at(body).model = 0;
  }
  const uint32_t model = instantiate_resource(send_f006_query(source));
  if (!(body = resolve_cached(handle))) return;
  art_at(body).model = model;
  if (!model) return;
  model_aims_release_all(model);
  world_place_instance(model, body);
  show_model(model);
  rebind_anchors(handle, model, false);
  dress_for_player(handle, source, model);
  if (!(body = resolve_cached(handle))) return;
  if (!art_at(body).current_anim) world3_set_current_anim(handle, first_selector(handle, false));
}

void activate(uint32_t handle, uint32_t data) {
  group11_set_200(handle, data);
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t state = art_at(body).base.head.switch_state;
  if (state == 1) return switch_on(handle);
  if (state == 2 && art_at(body).model) {
    hide_model(art_at(body).model);
    drop_mount_set(handle);
  }
}

void debug_draw(uint32_t handle, uint32_t context) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !context) return;
  const uint32_t view = guest_read<uint32_t>(context);
  const uint32_t rotation = head_field(body, offsetof(WorldObjectHead, orientation));
  const uint32_t position = head_field(body, offsetof(WorldObjectHead, position));
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(sizeof(Box));
  if (!box) return;
  if (const uint32_t model = art_at(body).model) {
    scene_instance_get_draw_box(model, guest_ref<Box>(box));
    draw_box_3d(view, box, 0xFFFF0000u, rotation, position);
    return;
  }
  // The placeholder figure: a body, a head on it, a nose and two eyes.
  const struct {
    Box b;
    uint32_t colour;
  } parts[5] = {
      {{{-3.0f, 0.0f, -3.0f}, {3.0f, 6.0f, 3.0f}}, 0xFFFF8040u},
      {{{-1.5f, 6.0f, -1.5f}, {1.5f, PLACEHOLDER_TOP(), 1.5f}}, 0xFFFF8080u},
      {{{-0.125f, PLACEHOLDER_FRONT_LOW(), 1.5f}, {0.125f, PLACEHOLDER_FRONT_HIGH(), 2.0f}}, 0xFFFF0000u},
      {{{-1.125f, PLACEHOLDER_EYE_LOW(), 1.5f}, {-0.875f, PLACEHOLDER_EYE_HIGH(), 1.75f}}, 0xFF00FF40u},
      {{{0.875f, PLACEHOLDER_EYE_LOW(), 1.5f}, {1.125f, PLACEHOLDER_EYE_HIGH(), 1.75f}}, 0xFF00FF40u},
  };
  for (const auto& p : parts) {
    guest_ref<Box>(box) = p.b;
    draw_box_3d(view, box, p.colour, rotation, position);
  }
}

}  // namespace

void world3_register(uint32_t registry) {
  register_world_class(registry, ARTICULATED_CLASS,
                       {.body_size = sizeof(ArticulatedModelObject), .handler = world3_handle_message_routine_word(),
                        .stream_load = world3_stream_load_routine_word(), .visit = guest_addr::group11_visit,
                        .data_version = ARTICULATED_DATA_VERSION});
}

uint32_t world3_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: on_init(handle, header, data); return 1;
    case MSG_DESTROY:
      group11_release_links(handle);
      world_release_field(handle, offsetof(ArticulatedModelObject, model));
      drop_mount_set(handle);
      return 1;
    case MSG_WORLD_RELAY:
      group11_send_11000(message_sender(message), handle, data);
      debug_draw(handle, data);
      return 1;
    case MSG_WORLD_TRANSFORM: world_place_instance(art_at(body).model, body); return 1;
    case MSG_WORLD_SWITCH: activate(handle, data); return 1;
    case MSG_WORLD_QUERY:
    case MSG_GET_INSTANCE: answer_query(data, art_at(body).model); return 1;
    default: return 0;
  }
}

uint32_t world3_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  const uint32_t anim = load_object_record(stream);
  if (const uint32_t b = resolve_cached(handle)) art_at(b).current_anim = anim;
  const uint32_t model = load_resource(stream);
  if (const uint32_t b = resolve_cached(handle)) art_at(b).model = model;
  if (class_version >= 1) {
    const uint32_t source = load_object_record(stream);
    if (const uint32_t b = resolve_cached(handle)) art_at(b).source = source;
    const uint32_t legacy = class_version == 1 ? 7 : class_version == 2 ? 9 : 0;
    for (uint32_t i = 0; i < legacy; ++i) {
      const uint32_t h = load_object_record(stream);
      if (const uint32_t b = resolve_cached(handle)) art_at(b).legacy_objects[i] = h;
    }
  }
  if (model) {
    show_model(model);
    rebind_anchors(handle, model, true);
  }
  const uint32_t body = resolve_cached(handle);
  if (!body) return handle;
  const uint32_t current = art_at(body).current_anim;
  world3_set_current_anim(handle, current ? current : first_selector(handle, true));
  return handle;
}

void world3_tick(uint32_t header, uint32_t body, uint32_t, uint32_t, float) {
  const uint32_t handle = header_handle(header);
  const ArticulatedModelObject a = art_at(body);
  if (!a.model) {
    // Switched on before the source showed a model: try the copy again every step.
    if (a.base.head.switch_state == 1 && a.source) send_msg_11002(handle, 1);
    return;
  }
  model_update_pose(a.model);
  if (!a.current_anim) return;
  world_for_each_child(handle, [](uint32_t c) {
    if (is_anchor(c)) group11_refresh_transform(c);
  });
}

void world3_bind_anchor(uint32_t anchor, uint32_t model, int32_t node) {
  if (!resolve_cached(anchor)) return;
  add_ref_resource(model);
  release_resource(guest_ref<NodeAnchorObject>(resolve_cached(anchor)).model);
  const uint32_t b = resolve_cached(anchor);
  if (!b) return;
  guest_ref<NodeAnchorObject>(b).model = model;
  guest_ref<NodeAnchorObject>(b).node = node;
  group11_refresh_transform(anchor);
}

uint32_t world3_anchor_binding(uint32_t anchor, uint32_t node_out) {
  const uint32_t b = resolve_cached(anchor);
  if (!b) return 0;
  if (node_out) guest_write<int32_t>(node_out, guest_ref<NodeAnchorObject>(b).node);
  return guest_ref<NodeAnchorObject>(b).model;
}

void world3_set_current_anim(uint32_t handle, uint32_t selector) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t previous = art_at(body).current_anim;
  if (previous && previous != selector) {
    art_at(body).current_anim = 0;
    send_msg_11002(previous, 2);
    if (!(body = resolve_cached(handle))) return;
  }
  const uint32_t model = art_at(body).model;
  if (selector && model) {
    model_stop_anims_hold_pose(model);
    model_play_anim_ex(model, handle_field_d0_b(selector), 0, SELECTOR_BLEND_MS, SELECTOR_CHANNEL_FLAGS,
                       SELECTOR_PRIORITY);
    if ((body = resolve_cached(handle))) art_at(body).current_anim = selector;
    return;
  }
  if (model)
    if (const uint32_t c = model_get_base_channel(model)) {
      AnimChannel& ch = guest_ref<AnimChannel>(c);
      ch.flags |= CHANNEL_STOP_FLAGS;
      ch.blend_out = 0;
      ch.end_time = static_cast<uint32_t>(game_clock_ms());
    }
  art_at(body).current_anim = selector;
}
