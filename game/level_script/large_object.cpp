// Large object: group 5's slot 0, a level-placed model whose nodes are read as up to eight
// groups of up to four stages (plus a wreck node and a turn node). A hit destroys the current
// stage of the groups at its height and shows the next; when the hit points run out the object
// steps through its groups, collapses (drifting and spinning its stages), shows its wreck and
// removes itself. The node geometry of each model name is worked out once and kept in a
// class-wide table that every large object of that model reads.
#include <strings.h>

#include <cmath>
#include <cstring>

#include "game/control_pipelines/control_pipelines.h"
#include "game/behaviours/behaviours.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/sound_layer.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_routines.h"
#include "game/level_script/level_script_state.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/render_front_end/sky.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_type.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

using math87::single;

namespace {

// The reference points straight into the object's body. Methods that send messages, create objects
// or trigger sounds resolve the handle again before they go on using the body, because the object
// may be gone by then.
LargeObject& lo(uint32_t body) { return guest_ref<LargeObject>(body); }

uint32_t class_data() { return level_script_state().large_class; }
LargeObjectClassData& data() { return guest_ref<LargeObjectClassData>(class_data()); }
// Gives null when the class data or the table is absent, or when the object's index lies outside
// 0..31, which covers the -1 of a refused name. Callers must test the result before they read
// shapes.
LargeObjectModelEntry* model_entry(const LargeObject& o) {
  if (!class_data() || !data().model_table || o.model_entry < 0 || o.model_entry >= LARGE_OBJECT_MODEL_SLOTS) return nullptr;
  return &guest_ref<LargeObjectModelEntry>(data().model_table + static_cast<uint32_t>(o.model_entry) * sizeof(LargeObjectModelEntry));
}
// The stored count is clamped to 0..8, so a loop up to it stays inside group_stage_node and
// preset_stages. An object without a table entry has 0 groups, and its group loops do nothing.
int32_t group_count(const LargeObject& o) {
  const LargeObjectModelEntry* e = model_entry(o);
  return e ? std::min(std::max(e->group_count, 0), LARGE_OBJECT_MAX_GROUPS) : 0;
}

// The object's model instance and its definition (either may be null).
struct Model {
  ModelInstance* inst = nullptr;
  const ModelDefinition* def = nullptr;
  // Nodes the per-node tables hold: the definition's, at most LARGE_OBJECT_MAX_NODES.
  int32_t nodes() const {
    // This clamp is what keeps loops inside LargeObject::nodes and the entry's shapes. A
    // definition of 40 nodes yields 32, and a null definition yields 0.
    return def ? std::min(std::max(def->pose_node_count, 0), LARGE_OBJECT_MAX_NODES) : 0;
  }
  // Null for an index outside the instance's parts. hide and show accept that null, so callers can
  // pass the result on untested.
  InstancePart* part(int32_t i) const {
    return inst && i >= 0 && i < inst->part_count ? &part_at(*inst, i) : nullptr;
  }
  // Reads through def without a test, so callers check m.def first. The same holds for rest.
  const PoseNode& node(int32_t i) const {
    return guest_ref<PoseNode>(def->pose_nodes + static_cast<uint32_t>(i) * sizeof(PoseNode));
  }
  // The node's translation sits in elements 12 to 14 of its 4 by 4 pose matrix, and its y is what
  // the height bands are built from.
  Vec3 rest(int32_t i) const {
    const float* m = node(i).pose_matrix;
    return {m[12], m[13], m[14]};
  }
};
// Both pointers stay null when the object has no model or its handle does not resolve. The result
// is a short-lived view, so destroy_stage fetches a fresh one after its spawns.
Model model_of(const LargeObject& o) {
  Model m;
  if (!o.model) return m;
  const uint32_t payload = model_resolve(o.model);
  if (!payload) return m;
  m.inst = &model_at(payload);
  m.def = model_definition_of(*m.inst);
  if (m.def && m.def->pose_node_count > LARGE_OBJECT_MAX_NODES)
    log_line("large object: a model of %d nodes, only the first %d are used", m.def->pose_node_count,
             LARGE_OBJECT_MAX_NODES);
  return m;
}

void hide(InstancePart* p) {
  if (p) p->part_flags |= LARGE_PART_HIDDEN_BITS;
}
void show(InstancePart* p) {
  if (p) p->part_flags &= ~LARGE_PART_HIDDEN_BITS;
}
// The wreck node and the turn node belong to no group. Every loop over damageable nodes must pass
// them by, or they would add hit points and shape the height bands.
bool skipped(const LargeObject& o, int32_t i) { return i == o.wreck_node || i == o.turn_node; }

// Only records the wanted state and marks it pending; the entry code of that state does not run
// inside this call. on_damage therefore still finishes its node loop after asking for state 2.
void request_state(uint32_t header, int16_t next) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = next;
  h.flags |= INSTANCE_STATE_PENDING;
}
void set_timer(uint32_t header, int32_t ms) { guest_ref<InstanceHeader>(header).timer_ms = ms; }

// An effect selector's class of three (1, 2 or 3 picks base, base + 1, base + 2), or -1.
int32_t pick(int8_t level, int32_t base) { return level >= 1 && level <= 3 ? base + level - 1 : -1; }

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
// Each row of the matrix is multiplied with v as a column, so the object's own y axis in world
// space is column 1. spawn_parts reads that column directly.
Vec3 rotate(const Mat3& m, Vec3 v) {
  return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
          m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

// spawn_with_params at a point, turned towards a direction, with the values 0, -1 and 0.
void spawn_facing(int32_t cls, Vec3 point, Vec3 direction) {
  if (cls < 0) return;
  GuestStackFrame frame;
  const uint32_t p = frame.alloc(sizeof(Vec3)), d = frame.alloc(sizeof(Vec3)), o = frame.alloc(sizeof(Mat3));
  if (frame.refused()) return;
  guest_write(p, point);
  guest_write(d, direction);
  mat3_from_direction(o, d);
  spawn_with_params(static_cast<uint32_t>(cls), 0, -1, 0, p, o, 0);
}

// The box effect: a creation record with the orientation and bounds given, the rest zero.
void box_effect(int32_t cls, const Mat3& orientation, Vec3 lo_corner, Vec3 hi_corner) {
  if (cls < 0) return;
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(sizeof(CreationRecord));
  if (!r) return;
  CreationRecord c{};
  c.orientation = orientation;
  c.box_min = lo_corner;
  c.box_max = hi_corner;
  c.parent_model = 0;
  c.parent_node = -1;
  guest_write(r, c);
  create_object(EFFECT_GROUP, static_cast<uint32_t>(cls), r, sizeof(CreationRecord));
}

// Levels 1, 2 and 3 hand on 3, 6 and 9, and any other level does nothing. The two points are the
// ends of the range, so passing the same point twice, as chain_step does, gives a range without
// extent.
void scatter(Vec3 a, Vec3 b, int8_t level) {
  if (level < 1 || level > 3) return;
  GuestStackFrame frame;
  const uint32_t pa = frame.alloc(sizeof(Vec3)), pb = frame.alloc(sizeof(Vec3));
  if (frame.refused()) return;
  guest_write(pa, a);
  guest_write(pb, b);
  spawn_object_random_offset(pa, pb, 3 * level);
}

// Sends the object its own placement, taken from its model instance and raised by `raise`.
void replace_self(uint32_t handle, uint32_t model, float raise) {
  Mat3 r;
  Vec3 p;
  scene_instance_get_transform(model, r, p);
  p.y = (F87(p.y) + F87(raise)).to_float();
  GuestStackFrame frame;
  const uint32_t rec = frame.alloc(sizeof(EntityPlacement));
  if (!rec) return;
  guest_write(rec, r);
  // The record is written as orientation first and position directly behind it, which must match
  // the layout of EntityPlacement.
  guest_write(rec + sizeof(Mat3), p);
  send_message(MSG_SET_PLACEMENT, handle, handle, rec, sizeof(EntityPlacement));
}

// Every node but the wreck node hidden and out of play.
void hide_all_but_wreck(LargeObject& o, const Model& m) {
  for (int32_t i = 0; i < m.nodes(); ++i) {
    if (i == o.wreck_node) continue;
    hide(m.part(i));
    o.nodes[i].inactive = 1;
    o.nodes[i].intact = 0;
  }
}

// ---------------------------------------------------------------- handler cases
void init(uint32_t header, uint32_t body, uint32_t record, uint32_t now) {
  LargeObject& o = lo(body);
  if (record) {
    const Group5InitRecord r = guest_read<Group5InitRecord>(record);
    o.position = r.position;
    o.orientation = r.orientation;
    o.hit_points = r.hit_points;
    // The record declares its last word as an integer, but for this class it carries the bits of a
    // float, so it is copied and not converted. clone packs it the same way.
    std::memcpy(&o.node_hit_points, &r.second_value, sizeof(float));
  }
  o.created_ms = now;
  o.linked_object = o.record_word = o.wreck_shown = o.finished = 0;
  o.tick_count = 0;
  // -1 stands for no such node. Node 0 is a valid index, so zero could not say that.
  o.wreck_node = o.turn_node = -1;
  o.turn_index = -1;
  // Level 1 makes pick return the base class of each effect family, which is what an object gets
  // when its level data carries no levels.
  for (int8_t& e : o.effect_level) e = 1;
  o.link_word = 1;
  set_timer(header, -1);
}

// Stores the placement in the body and then moves the model instance to match. The lowering has to
// come before both, so that body and model receive the same height.
void set_placement(uint32_t body, uint32_t record) {
  if (!record) return;
  // The sender's record is lowered in place while the wreck is shown.
  if (lo(body).wreck_shown) {
    const uint32_t y = record + offsetof(EntityPlacement, position) + 4;
    guest_write<float>(y, (F87(guest_read<float>(y)) - F87(LARGE_WRECK_DROP)).to_float());
  }
  group5_store_placement(body, record);
  const EntityPlacement p = guest_read<EntityPlacement>(record);
  if (const uint32_t m = lo(body).model) {
    Mat3 r;
    Vec3 v;
    std::memcpy(&r, p.orientation, sizeof r);
    std::memcpy(&v, p.position, sizeof v);
    scene_instance_set_transform(m, r, v);
  }
}

// The copy gets the placement, both hit point values and the model name, and then runs the normal
// model set-up. Stages already lost are not carried over: match_nodes starts every group at stage
// 0 and adds up the hit points again.
void clone(uint32_t handle, uint32_t body, uint32_t data_record) {
  if (!data_record) return;
  const LargeObject& o = lo(body);
  Group5InitRecord r{o.position, o.orientation, o.hit_points, 0};
  std::memcpy(&r.second_value, &o.node_hit_points, sizeof(float));
  char name[LARGE_OBJECT_NAME_BYTES] = {};
  const LargeObjectModelEntry* e = model_entry(o);
  // At most 63 bytes are copied into a zeroed buffer, so the text always ends with a NUL.
  if (e) std::memcpy(name, e->model_name, sizeof name - 1);
  GuestStackFrame frame;
  const uint32_t rec = frame.alloc(sizeof r), text = frame.alloc(sizeof name);
  if (frame.refused()) return;
  guest_write(rec, r);
  const uint32_t copy = create_object(handle_group(handle), handle_class(handle), rec, sizeof r);
  // Written before the test below, so the sender reads 0 when the creation failed.
  guest_write<uint32_t>(data_record + 4, copy);
  // A copy of an object whose model name the table refused has no model to be set up with.
  if (!copy || !e) return;
  std::memcpy(g2h(text), name, sizeof name);
  g5class0_setup_model(copy, text);
}

// State 1 receives two timers, and wreck_shown tells them apart. The first, at the end of the
// collapse, shows the wreck and starts the LARGE_WRECK_MS wait; the second removes the object. The
// collapse tick stays installed between them.
void wreck_timer(uint32_t header, uint32_t handle, uint32_t body) {
  LargeObject& o = lo(body);
  if (!o.wreck_shown) {
    o.wreck_shown = 1;
    if (o.wreck_part) guest_ref<InstancePart>(o.wreck_part).part_flags &= ~PART_HIDDEN;
    log_line("[OBJECT] %08X (group 5 class %u) shows its wreck%s at (%.1f, %.1f, %.1f); it is removed in %d ms", handle,
             handle_class(handle), o.wreck_part ? "" : " (its model has no wreck node)", o.position.x, o.position.y,
             o.position.z, LARGE_WRECK_MS);
    GuestStackFrame frame;
    const uint32_t p = frame.alloc(sizeof(Vec3)), r = frame.alloc(sizeof(Mat3));
    if (!frame.refused()) {
      guest_write(p, o.position);
      mat3_identity(r);
      spawn_with_params(LARGE_WRECK_EFFECT_CLASS, 0, -1, 0, p, r, 0);
    }
    set_timer(header, LARGE_WRECK_MS);
    return;
  }
  // With finished set, on_damage ignores further hits. Clearing the tick and setting the timer to
  // -1 ends the work that spawn_parts started.
  o.finished = 1;
  destroy_object(handle);
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.tick = 0;
  h.timer_ms = -1;
}

// Entry of state 2. The count must restart at 0 because chain_step uses it as the index of the
// next group. The sound is optional, but the timer is not: without it the chain would never take
// its first step.
void enter_chain(uint32_t header, uint32_t body) {
  lo(body).tick_count = 0;
  if (class_data())
    if (const uint32_t set = round_robin_pick(class_data() + offsetof(LargeObjectClassData, collapse_sounds)))
      play_sound_set(set, body);
  set_timer(header, LARGE_CHAIN_FIRST_MS);
}

// ---------------------------------------------------------------- node matching
struct StageTable {
  uint8_t node[LARGE_OBJECT_MAX_GROUPS][LARGE_OBJECT_MAX_STAGES];
  char name[LARGE_OBJECT_MAX_GROUPS][30];
};

// Fills the pose angles and contact points of one node in the shared table. It also runs for the
// wreck node, because this is where wreck_position is taken, which collapse_tick later needs.
void node_geometry(LargeObject& o, const Model& m, LargeObjectNodeShape& s, int32_t i) {
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(sizeof(Mat3)), p = frame.alloc(sizeof(Vec3)), angles = frame.alloc(12);
  if (frame.refused()) return;
  model_get_node_matrix(o.model, i, r, p);
  mat3_to_euler(r, angles, angles + 4, angles + 8);
  std::memcpy(s.pose_angles, g2h(angles), 12);
  if (i == o.wreck_node) o.wreck_position = guest_read<Vec3>(p);
  // A part without a mesh (or one that does not resolve) takes an empty box at its origin.
  Box box{};
  if (const InstancePart* part = m.part(i))
    if (const uint32_t mesh = part->mesh ? resource_record(part->mesh) : 0) box = guest_ref<MeshResource>(mesh).bounds;
  const F87 x0 = box.min[0], z0 = box.min[2], x1 = box.max[0], z1 = box.max[2];
  const F87 dx = single(x1 - x0), dz = single(z1 - z0);
  const F87 xc = single(F87(LARGE_CENTRE) * single(x0 + x1)), zc = single(F87(LARGE_CENTRE) * single(z0 + z1));
  const F87 c1 = LARGE_INSET, c2 = LARGE_OUTSET;
  s.side_normals[0] = {-1, 0, 0};
  s.side_normals[1] = {1, 0, 0};
  s.side_normals[2] = {0, 0, -1};
  s.side_normals[3] = {0, 0, 1};
  // All contact points lie at the same fixed height, so only x and z depend on the mesh bounds.
  auto at = [&](F87 x, F87 z) { return Vec3{single(x).to_float(), LARGE_CONTACT_HEIGHT, single(z).to_float()}; };
  const F87 ix = single(c1 * dx), iz = single(c1 * dz), ox = single(c2 * dx), oz = single(c2 * dz);
  // Indices 0 to 3 lie inside the faces, 4 to 7 on them and 8 to 11 outside, each in the order of
  // side_normals. Suppose x runs from -2 to 6, so dx is 8: an inset of 0.25 would put the first
  // two points at x 0 and 4. destroy_stage picks its rings by these offsets, so the order must
  // stay.
  const Vec3 points[12] = {at(x0 + ix, zc), at(x1 - ix, zc), at(xc, z0 + iz), at(xc, z1 - iz),
                           at(x0, zc),      at(x1, zc),      at(xc, z0),      at(xc, z1),
                           at(x0 - ox, zc), at(x1 + ox, zc), at(xc, z0 - oz), at(xc, z1 + oz)};
  std::memcpy(s.contact_points, points, sizeof points);
}

}  // namespace

// ---------------------------------------------------------------- class routines
void g5class0_register(uint32_t registry) { g5class0_register_at(registry, G5_LARGE_CLASS); }

// The class data is created once and kept in the level script state across registrations. Without
// it the routines that need the table or the sounds return early.
void g5class0_register_at(uint32_t registry, uint32_t slot) {
  register_class(registry, slot, class_descriptor_storage(GROUP5, slot),
                 {.body_size = sizeof(LargeObject),
                  .class_load = g5class0_load_routine_word(),
                  .class_unload = g5class0_unload_routine_word(),
                  .handler = g5class0_handle_message_routine_word(),
                  .stream_load = g5class0_stream_load_routine_word(),
                  .visit = guest_addr::return_zero_callback,
                  .data_version = LARGE_DATA_VERSION,
                  .class_flags = 1});
  LevelScriptState& s = level_script_state();
  if (!s.large_class) s.large_class = crt_calloc(1, sizeof(LargeObjectClassData));
  if (!s.large_class) return;
  // The model table is taken here and zeroed; a second registration before the teardown clears
  // the one it has. A heap that cannot serve it leaves the first model set-up to try again.
  if (data().model_table) {
    std::memset(g2h(data().model_table), 0, LARGE_OBJECT_MODEL_SLOTS * sizeof(LargeObjectModelEntry));
    return;
  }
  data().model_table = crt_calloc(LARGE_OBJECT_MODEL_SLOTS, sizeof(LargeObjectModelEntry));
  if (!data().model_table) log_line("large object: no memory for the model table at registration");
}

// Zeroing the address prevents a second free and lets the next registration or find_model_entry
// allocate a new table. The class data itself is kept.
void g5class0_free_model_table() {
  if (!class_data()) return;
  if (data().model_table) crt_free(data().model_table);
  data().model_table = 0;
}

// Each effect class acquired here is released in g5class0_unload, from the same list, so the two
// loops must stay paired.
void g5class0_load() {
  for (uint32_t c : LARGE_EFFECT_CLASSES) acquire_class(EFFECT_GROUP, c);
  if (!class_data()) return;
  GuestStackFrame frame;
  // The length includes the closing NUL, because the guest copy must be a complete string.
  const size_t n = std::strlen(LARGE_COLLAPSE_SOUND) + 1;
  const uint32_t name = frame.alloc(static_cast<uint32_t>(n));
  if (!name) return;
  std::memcpy(g2h(name), LARGE_COLLAPSE_SOUND, n);
  load_sound_set(class_data() + offsetof(LargeObjectClassData, collapse_sounds), LARGE_COLLAPSE_SOUNDS, name,
                 LARGE_SOUND_NEAR, LARGE_SOUND_FAR);
}

void g5class0_unload() {
  // Resetting the count forgets all names while the table's memory stays. Later set-ups fill the
  // entries again from index 0, so an index kept from before the unload must not be used.
  if (class_data()) data().model_entry_count = 0;
  for (uint32_t c : LARGE_EFFECT_CLASSES) release_class(EFFECT_GROUP, c);
  if (class_data()) release_resource_list(class_data() + offsetof(LargeObjectClassData, collapse_sounds));
}

// Returns 1 for a message it takes and 0 for one it does not. A beaten object goes from state 2,
// the group chain, to state 1, the collapse and wreck; in both, only the state entry and the timer
// are handled here.
uint32_t g5class0_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data_record,
                                 uint32_t now) {
  const MessageRecord msg = guest_read<MessageRecord>(message);
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      switch (msg.id) {
        case MSG_CONSTRUCT:
          // These two fields are cleared here and not in MSG_INIT, so an object created without
          // level data has no preset stages and no load flags.
          std::memset(lo(body).preset_stages, 0, sizeof lo(body).preset_stages);
          lo(body).load_flags = 0;
          return 1;
        case MSG_INIT: init(header, body, data_record, now); return 1;
        case MSG_DESTRUCT:
          // The object owns its model instance. wreck_part points into that instance, so it has to
          // be cleared together with the handle.
          if (lo(body).model) release_resource(lo(body).model);
          lo(body).model = lo(body).wreck_part = 0;
          return 1;
        case MSG_DAMAGE: g5class0_on_damage(header, handle, body, data_record); return 1;
        case MSG_SET_PLACEMENT: set_placement(body, data_record); return 1;
        case MSG_DESTROY: g5class0_on_destroy(body); return 1;
        case MSG_CLONE: clone(handle, body, data_record); return 1;
        case MSG_GET_INSTANCE:
          if (data_record) guest_write<uint32_t>(data_record, lo(body).model);
          return 1;
        default: return 0;
      }
    case 1:
      if (msg.id == MSG_STATE_ENTER) g5class0_spawn_parts(header, body, now);
      else if (msg.id == MSG_TIMER) wreck_timer(header, handle, body);
      else return 0;
      return 1;
    case 2:
      if (msg.id == MSG_STATE_ENTER) enter_chain(header, body);
      else if (msg.id == MSG_TIMER) g5class0_chain_step(header, body);
      else return 0;
      return 1;
    default: return 0;
  }
}

// Keeps the value in the object and copies it to the linked entity. The link must already be
// stored, which is why the stream load calls this after it has read the nested object.
void g5class0_set_link_word(uint32_t handle, uint32_t value) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  lo(body).link_word = value;
  const uint32_t linked = lo(body).linked_object;
  // Only an entity carries the word; another kind of object is left alone.
  if (!linked || handle_group(linked) != ENTITY_GROUP) return;
  if (const uint32_t e = resolve_handle(linked)) guest_ref<EntityBase>(e).level_extra_b = value;
}

// The common part is read first, then the class's own fields in stream order. The model is set up
// only after the turn index has been read, because match_nodes applies it, and the stages are
// restored last, because that needs the matched nodes. Once the object exists its handle is
// returned even if a later step fails.
uint32_t g5class0_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version) {
  const uint32_t handle = group5_stream_create(stream, cls, group_version, class_version);
  if (!handle) return 0;
  const int32_t version = static_cast<int32_t>(class_version);
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(LARGE_OBJECT_NAME_BYTES + 4), word = frame.alloc(16);
  if (frame.refused()) return handle;
  // The buffer is 4 bytes longer than the field and zeroed, so a name that fills all 64 bytes
  // still ends with a NUL.
  std::memset(g2h(name), 0, LARGE_OBJECT_NAME_BYTES + 4);
  stream_read_exact(stream, name, LARGE_OBJECT_NAME_BYTES);
  uint32_t body = resolve_handle(handle);
  if (!body) return handle;
  stream_read_bytes(stream, body + offsetof(LargeObject, preset_stages), LARGE_OBJECT_MAX_GROUPS);
  // In version 0 data, 0xFF as the first preset stage marks the wrecked form. From version 1 on
  // the flags word read next is stored in the same place.
  if (static_cast<uint8_t>(lo(body).preset_stages[0]) == 0xFF) lo(body).load_flags = LARGE_LOAD_WRECKED;
  if (version >= 1) stream_read_u32(stream, body + offsetof(LargeObject, load_flags));
  // Versions 2 to 4 carry a single word for all four effects, counted from 0: a stored 0 becomes
  // level 1 and a 2 becomes level 3. A stored 0xFFFFFFFF wraps to level 0, which pick turns into
  // no effect.
  if (version >= 2 && version <= 4) {
    guest_write<uint32_t>(word, 0);
    stream_read_u32(stream, word);
    const int8_t level = static_cast<int8_t>(static_cast<uint8_t>(guest_read<uint32_t>(word) + 1));
    for (int8_t& e : lo(body).effect_level) e = level;
  }
  if (version >= 3) {
    if (version >= 4) stream_read_u32(stream, body + offsetof(LargeObject, turn_index));
    // Loading the nested object can run other object code, so the body is resolved again before
    // the link is stored.
    const uint32_t linked = load_object_record(stream);
    if (!(body = resolve_handle(handle))) return handle;
    lo(body).linked_object = linked;
  }
  if (version >= 5) {
    std::memset(g2h(word), 0, 16);
    stream_read_u32_array(stream, word, 4);
    // From version 5 on each effect has its own word and the value is taken as it stands, without
    // the added 1. Only the first byte of each word is used.
    for (uint32_t k = 0; k < 4; ++k) lo(body).effect_level[k] = static_cast<int8_t>(guest_read<uint8_t>(word + 4 * k));
  }
  // Data older than version 6 has no link word and passes on 1, the value init also sets.
  uint32_t link = 1;
  if (version >= 6) {
    guest_write<uint32_t>(word, 1);
    stream_read_u32(stream, word);
    link = guest_read<uint32_t>(word);
  }
  g5class0_set_link_word(handle, link);
  // The name field is 64 bytes: the text ends at the 64th byte even when the level data has no NUL.
  g5class0_setup_model(handle, name);
  g5class0_restore_stages(handle);
  return handle;
}

// ---------------------------------------------------------------- model set-up
int32_t g5class0_find_model_entry(uint32_t name) {
  if (!class_data()) return -1;
  if (!data().model_table) {
    data().model_table = crt_calloc(LARGE_OBJECT_MODEL_SLOTS, sizeof(LargeObjectModelEntry));
    if (!data().model_table) {
      log_line("large object: no memory for the model table");
      return -1;
    }
  }
  const char* text = reinterpret_cast<const char*>(g2h(name));
  LargeObjectClassData& c = data();
  auto entry = [&](int32_t i) -> LargeObjectModelEntry& {
    return guest_ref<LargeObjectModelEntry>(c.model_table + static_cast<uint32_t>(i) * sizeof(LargeObjectModelEntry));
  };
  for (int32_t i = 0; i < c.model_entry_count; ++i)
    if (std::strncmp(entry(i).model_name, text, LARGE_OBJECT_NAME_BYTES) == 0) return i;
  // New names are taken while the count is below 31, so the entries in use run from index 0 to 30.
  // Names already present are still found when the table is full.
  if (c.model_entry_count >= LARGE_OBJECT_MODEL_SLOTS - 1) return -1;
  const int32_t i = c.model_entry_count++;
  const size_t n = strnlen(text, LARGE_OBJECT_NAME_BYTES - 1);
  std::memset(entry(i).model_name, 0, LARGE_OBJECT_NAME_BYTES);
  std::memcpy(entry(i).model_name, text, n);
  return i;
}

// The new instance is created before the old one is released, so a failed creation leaves the
// present model in place.
uint32_t g5class0_setup_model(uint32_t handle, uint32_t name) {
  uint32_t body = resolve_handle(handle);
  if (!body) return 1;
  const uint32_t m = model_instance_create(name);
  if (!m) return 1;
  // The object may have gone while the instance was created. Nothing would then own the new
  // instance, so it is released here.
  if (!(body = resolve_handle(handle))) {
    release_resource(m);
    return 1;
  }
  if (lo(body).model) release_resource(lo(body).model);
  lo(body).model = m;
  // The wreck part named a part of the model just released (a reused slot keeps the last
  // object's words): only the new model's own wreck node may set it again.
  lo(body).wreck_part = 0;
  lo(body).model_entry = g5class0_find_model_entry(name);
  if (lo(body).model_entry < 0) return 0;
  scene_instance_set_transform(m, lo(body).orientation, lo(body).position);
  instance_modify_flags(m, 0, LARGE_PART_HIDDEN_BITS);
  scene_instance_set_category_mask(m, LARGE_CATEGORY);
  // Ties the instance back to its object by storing the object's handle in it.
  scene_instance_set_user_word(m, handle);
  if (strncasecmp(reinterpret_cast<const char*>(g2h(name)), LARGE_HIDDEN_MODEL, LARGE_OBJECT_NAME_BYTES) == 0)
    instance_modify_flags(m, LARGE_PART_HIDDEN_BITS, 0);
  // Needs the model and the table index set above. It also computes the object's hit points,
  // replacing those from the creation record.
  g5class0_match_nodes(handle, body);
  if ((body = resolve_handle(handle))) lo(body).tick_count = 0;
  return 1;
}

// Sorts the model's nodes into groups and stages by name, links each stage to the next, adds up
// the hit points and works out the height bands. The shapes and group count go into the entry
// shared by all objects of this model name, while the node states belong to this object alone.
void g5class0_match_nodes(uint32_t handle, uint32_t body) {
  LargeObject& o = lo(body);
  LargeObjectModelEntry* e = model_entry(o);
  const Model m = model_of(o);
  if (!e || !m.def) return;
  const int32_t n = m.nodes();
  // The entry may already be filled by an earlier object of the same model. Counting from 0 again
  // keeps the groups from being added twice.
  e->group_count = 0;
  StageTable t;
  std::memset(t.node, LARGE_OBJECT_NO_STAGE, sizeof t.node);
  std::memset(t.name, 0, sizeof t.name);
  std::memset(o.group_stage_node, 0, sizeof o.group_stage_node);
  // The place of each node in the stage table (group, stage), or none.
  int8_t place_group[LARGE_OBJECT_MAX_NODES], place_stage[LARGE_OBJECT_MAX_NODES];
  std::memset(place_group, -1, sizeof place_group);
  std::memset(place_stage, -1, sizeof place_stage);
  for (int32_t i = 0; i < n; ++i) {
    // One byte longer than the stored name and zeroed, so a name that fills its field still ends
    // with a NUL.
    char name[sizeof(PoseNode::pose_name) + 1] = {};
    std::memcpy(name, m.node(i).pose_name, sizeof(PoseNode::pose_name));
    // The tag may stand anywhere in the name. It is tested before the stage digit, so a tagged
    // node never enters a group.
    if (std::strstr(name, LARGE_WRECK_TAG)) {
      o.wreck_node = static_cast<int8_t>(i);
      InstancePart* p = m.part(i);
      o.wreck_part = p ? h2g(p) : 0;
      hide(p);
      continue;
    }
    if (std::strstr(name, LARGE_TURN_TAG)) {
      o.turn_node = static_cast<int8_t>(i);
      // Uses the index read from the level data. With init's value of -1 this hides the node.
      g5class0_apply_turn(handle, static_cast<uint32_t>(o.turn_index));
      continue;
    }
    // Names the table cannot hold (too short, a stage outside 0..3, a ninth group) stay hidden
    // out of every group.
    const size_t len = std::strlen(name);
    // The third character is the stage digit and the text after it names the group. A node
    // "ab1gate" is stage 1 of group "gate", and "ab0gate" is the stage shown first.
    const int32_t d = len >= 3 ? name[2] - '0' : -1;
    char group[30] = {};
    if (len > 3) std::memcpy(group, name + 3, std::min<size_t>(len - 3, sizeof group - 1));
    int32_t g = -1;
    // A row with the same name is looked for first, and only then the first free row. Rows
    // therefore fill from 0 without gaps, and the used ones are exactly 0 to group_count - 1. A
    // ninth name finds neither, so g stays -1.
    for (int32_t r = 0; r < LARGE_OBJECT_MAX_GROUPS && g < 0; ++r)
      if (t.name[r][0] && std::strcmp(t.name[r], group) == 0) g = r;
    for (int32_t r = 0; r < LARGE_OBJECT_MAX_GROUPS && g < 0; ++r)
      if (!t.name[r][0]) g = r;
    if (d < 0 || d >= LARGE_OBJECT_MAX_STAGES || !group[0] || g < 0) {
      log_line("large object: node \"%s\" names no stage of a group and is left out", name);
      hide(m.part(i));
      // Marked inactive so that neither on_damage nor the search in restore_stages takes the node
      // for a stage of group 0, whose number it carries.
      o.nodes[i] = {LARGE_OBJECT_NO_STAGE, 0, 1, 0, 0, {}, {}};
      continue;
    }
    // The row is claimed only after the name has passed the test above, so a rejected node uses up
    // no group.
    if (!t.name[g][0]) {
      ++e->group_count;
      std::memcpy(t.name[g], group, sizeof group);
    }
    t.node[g][d] = static_cast<uint8_t>(i);
    // Only stage 0 is shown at the start, and it becomes the group's current stage. Higher stages
    // wait hidden until the one before them is destroyed.
    if (d == 0) {
      o.nodes[i].inactive = 0;
      show(m.part(i));
      o.group_stage_node[g] = static_cast<int8_t>(i);
    } else {
      o.nodes[i].inactive = 1;
      hide(m.part(i));
    }
    o.nodes[i].group = static_cast<uint8_t>(g);
  }
  // The last place of each node in the table gives its next stage.
  for (int32_t r = 0; r < LARGE_OBJECT_MAX_GROUPS; ++r)
    for (int32_t d = 0; d < LARGE_OBJECT_MAX_STAGES; ++d)
      if (t.node[r][d] != LARGE_OBJECT_NO_STAGE) {
        place_group[t.node[r][d]] = static_cast<int8_t>(r);
        place_stage[t.node[r][d]] = static_cast<int8_t>(d);
      }
  // The sum replaces any earlier value. Every node other than the wreck and turn nodes adds its
  // share, hidden later stages included: three groups of two stages at 50 points each give 300.
  o.hit_points = 0;
  o.damageable_nodes = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (skipped(o, i)) continue;
    const int32_t g = place_group[i], d = place_stage[i];
    // Stage 3 has no successor, and a gap ends the chain: with stages 0 and 2 but no 1, stage 0 is
    // already the last.
    o.nodes[i].next_stage = g >= 0 && d + 1 < LARGE_OBJECT_MAX_STAGES ? t.node[g][d + 1] : LARGE_OBJECT_NO_STAGE;
    o.nodes[i].node_hp = o.node_hit_points;
    o.nodes[i].intact = 1;
    o.hit_points = (F87(o.hit_points) + F87(o.node_hit_points)).to_float();
    ++o.damageable_nodes;
  }
  for (int32_t i = 0; i < n; ++i)
    if (!skipped(o, i)) e->shapes[i].base_height = m.rest(i).y;
  // All stages of a chain take the base height of stage 0. A group then keeps its height band when
  // its stage changes, even if the replacement node has another origin.
  for (int32_t g = 0; g < e->group_count; ++g) {
    if (t.node[g][0] == LARGE_OBJECT_NO_STAGE) continue;
    const float b = e->shapes[t.node[g][0]].base_height;
    for (int32_t c = 0; c < LARGE_OBJECT_MAX_STAGES; ++c) {
      const uint8_t k = t.node[g][c];
      if (k == LARGE_OBJECT_NO_STAGE) break;
      e->shapes[k].base_height = b;
      if (o.nodes[k].next_stage == LARGE_OBJECT_NO_STAGE) break;
    }
  }
  // A node's band ends at the lowest base that is strictly higher than its own. Bases of 0, 0, 4
  // and 9 give tops of 4, 4, 9 and LARGE_NO_TOP. Equal bases share a band, so one hit can reach
  // several groups. This must follow the loop above, since it compares the adjusted bases.
  for (int32_t i = 0; i < n; ++i) {
    if (skipped(o, i)) continue;
    float top = LARGE_NO_TOP;
    for (int32_t j = 0; j < n; ++j)
      if (!skipped(o, j) && e->shapes[j].base_height > e->shapes[i].base_height && e->shapes[j].base_height < top)
        top = e->shapes[j].base_height;
    e->shapes[i].top_height = top;
  }
  // Runs for every node, the wreck and turn nodes included, and so comes after the wreck node is
  // known.
  for (int32_t i = 0; i < n; ++i) node_geometry(o, m, e->shapes[i], i);
}

// ---------------------------------------------------------------- damage and wrecked forms
void g5class0_on_damage(uint32_t header, uint32_t handle, uint32_t body, uint32_t payload) {
  LargeObject& o = lo(body);
  if (o.finished || !payload) return;
  // Down once the hit points are at the floor or below: a hit that leaves them exactly at the
  // floor brings the object down, and the next one must not bring it down again (counting a
  // second kill and starting its chain over).
  const bool was_down = F87(o.hit_points) <= F87(GROUP5_HIT_POINT_FLOOR);
  const Model m = model_of(o);
  if (!m.inst) return;
  const DamagePayload hit = guest_read<DamagePayload>(payload);
  o.hit_points = (F87(o.hit_points) - F87(hit.amount)).to_float();
  if (F87(o.hit_points) <= F87(GROUP5_HIT_POINT_FLOOR) && !was_down) {
    request_state(header, 2);
    // Told once for each object: its hit points cross the floor once.
    log_line("[OBJECT] %08X (group 5 class %u) is brought down by %08X (group %u class %u)", handle, handle_class(handle),
             hit.attacker, handle_group(hit.attacker), handle_class(hit.attacker));
    // The statistic is added only when the attacker is the object that player 0's TARGET field
    // names.
    const uint32_t player = resolve_cached(player_object_handle(0));
    if (player && guest_read<uint32_t>(player + player_field::TARGET) == hit.attacker)
      slot_table_add(LARGE_KILL_STAT, 0.0f, 1);
    sound_cue_trigger_random(hit.attacker, resolve_handle(hit.attacker), LARGE_CUE_DOWN);
  }
  // The sound cue and the request above come between, so the body is looked up again before the
  // nodes are changed.
  if (!(body = resolve_handle(handle))) return;
  LargeObject& ob = lo(body);
  const LargeObjectModelEntry* e = model_entry(ob);
  if (!m.def || !e) return;
  const F87 h = hit.hit_point.y;
  for (int32_t i = 0; i < m.nodes(); ++i) {
    if (skipped(ob, i)) continue;
    const LargeObjectNodeShape& s = e->shapes[i];
    LargeObjectNodeState& ns = ob.nodes[i];
    // The band is tested in world height, with the base included and the top excluded. With the
    // object at y 10 and a band of 4 to 8, a hit at y 15 counts and one at 18 belongs to the next
    // band. A NaN height fails the test and damages no node.
    if (!(single(F87(ob.position.y) + F87(s.base_height)) <= h)) continue;
    if (!(h < single(F87(ob.position.y) + F87(s.top_height)))) continue;
    if (ns.inactive || !ns.intact) continue;
    ns.node_hp = (F87(ns.node_hp) - F87(hit.amount)).to_float();
    if (F87(ns.node_hp) <= F87(GROUP5_HIT_POINT_FLOOR)) {
      g5class0_destroy_stage(handle, i, hit.attacker, was_down);
      // One hit destroys at most one stage. Nodes earlier in the loop have already lost their
      // points, and those after this one are not touched.
      return;
    }
  }
}

// Plays the break effects at the old stage and then puts the next one in its place. The effects
// come first and work from copies, because they create objects; the body is resolved again before
// the swap.
void g5class0_destroy_stage(uint32_t handle, int32_t i, uint32_t attacker, bool was_down) {
  uint32_t body = resolve_handle(handle);
  if (!body) return;
  LargeObjectNodeState& n = lo(body).nodes[i];
  n.intact = 0;
  // A group's only stage has no successor. It takes no more damage but stays visible, and no
  // effects are played.
  if (n.next_stage == LARGE_OBJECT_NO_STAGE) return;
  const int32_t next = n.next_stage;
  const Model m = model_of(lo(body));
  if (!m.def || next >= m.nodes()) return;
  Mat3 r;
  Vec3 p;
  scene_instance_get_transform(lo(body).model, r, p);
  // The node's rest position is added to the instance's position, and the box corners are moved by
  // that sum.
  const Vec3 w = add(p, m.rest(i));
  const float* bind = m.node(i).pose_matrix;
  // The upper three rows and columns of the node's matrix give the box effect its orientation; the
  // translation in the last row is left out.
  Mat3 bind3;
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t c = 0; c < 3; ++c) bind3.m[row][c] = bind[4 * row + c];
  const Box& box = reinterpret_cast<const Box&>(m.inst->head.draw_box);
  // The spawns below read placement, effect levels and geometry from this copy and from the copied
  // shape, so they do not depend on the body while other objects are created.
  const LargeObject copy = lo(body);
  const LargeObjectModelEntry* e = model_entry(copy);
  if (!e) return;
  box_effect(pick(copy.effect_level[0], 7), bind3, add({box.min[0], box.min[1], box.min[2]}, w),
             add({box.max[0], box.max[1], box.max[2]}, w));
  const LargeObjectNodeShape s = e->shapes[i];
  // A contact point through the node's bind matrix (rows), then the object's placement.
  auto stage_point = [&](Vec3 c) {
    const Vec3 q{c.x * bind[0] + c.y * bind[4] + c.z * bind[8] + bind[12],
                 c.x * bind[1] + c.y * bind[5] + c.z * bind[9] + bind[13],
                 c.x * bind[2] + c.y * bind[6] + c.z * bind[10] + bind[14]};
    return add(rotate(copy.orientation, q), copy.position);
  };
  // The live count of the three classes is taken anew before each side, so the loop can stop
  // halfway round once the budget is exceeded. Only this ring is limited; the ones below are
  // played in any case.
  for (int32_t j = 0; j < 4; ++j) {
    int32_t live = 0;
    for (uint32_t c : {76u, 77u, 78u})
      if (const uint32_t d = class_descriptor_of(EFFECT_GROUP, c)) live += guest_ref<ClassDescriptor>(d).live_count;
    if (live > LARGE_BREAK_EFFECT_BUDGET) break;
    spawn_facing(pick(copy.effect_level[2], 76), stage_point(s.contact_points[4 + j]), rotate(copy.orientation, s.side_normals[j]));
  }
  for (int32_t k = 0; k < 4; ++k)
    spawn_facing(pick(copy.effect_level[3], 79), stage_point(s.contact_points[8 + k]), rotate(copy.orientation, s.side_normals[k]));
  // The ring at the inset points is left out for an object that was already down before this hit.
  if (!was_down)
    for (int32_t k = 0; k < 4; ++k)
      spawn_facing(pick(copy.effect_level[1], 73), stage_point(s.contact_points[k]), rotate(copy.orientation, s.side_normals[k]));
  if (!(body = resolve_handle(handle))) return;
  LargeObject& o = lo(body);
  const Model now = model_of(o);
  // Parts, flags and group_stage_node must change together: on_damage goes by the flags, while the
  // chain and the collapse go by group_stage_node.
  hide(now.part(i));
  show(now.part(next));
  o.nodes[i].inactive = 1;
  o.nodes[next].intact = 1;
  o.nodes[next].inactive = 0;
  if (o.nodes[i].group < LARGE_OBJECT_MAX_GROUPS) o.group_stage_node[o.nodes[i].group] = static_cast<int8_t>(next);
  // The last stage is what remains of the group, so it is shown but cannot be damaged. A group of
  // three stages can therefore lose two.
  if (o.nodes[next].next_stage == LARGE_OBJECT_NO_STAGE) o.nodes[next].intact = 0;
  // Told for each stage destroyed (a model holds at most 24 that can be).
  log_line("[OBJECT] %08X (group 5 class %u) loses stage node %d of group %u to %08X (group %u class %u); node %d shows%s",
           handle, handle_class(handle), i, o.nodes[i].group, attacker, handle_group(attacker), handle_class(attacker), next,
           o.nodes[next].intact ? "" : ", the group's last stage");
  sound_cue_trigger_random(attacker, resolve_handle(attacker), LARGE_CUE_STAGE);
}

// Puts the object straight into its final form, without the chain, the collapse or any effect. The
// caller must send a placement afterwards, because setting wreck_shown changes how set_placement
// treats the height.
void g5class0_apply_wrecked_form(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  LargeObject& o = lo(body);
  const Model m = model_of(o);
  if (m.inst && m.def) hide_all_but_wreck(o, m);
  o.wreck_shown = 1;
  if (o.wreck_node >= 0 && o.model) {
    GuestStackFrame frame;
    const uint32_t r = frame.alloc(sizeof(Mat3)), p = frame.alloc(sizeof(Vec3));
    if (!frame.refused()) {
      model_get_node_matrix(o.model, o.wreck_node, r, p);
      // The wreck node is raised inside the model by the same LARGE_WRECK_DROP that set_placement
      // takes off the whole object, so that for an upright object the two cancel.
      guest_write<float>(p + 4, (F87(guest_read<float>(p + 4)) + F87(LARGE_WRECK_DROP)).to_float());
      model_set_node_matrix(o.model, o.wreck_node, r, p);
    }
  }
  if (o.wreck_part) guest_ref<InstancePart>(o.wreck_part).part_flags &= ~LARGE_PART_HIDDEN_BITS;
  if (o.model) model_compute_bounds(o.model);
  o.finished = 1;
  o.hit_points = -1.0f;
}

// Takes the current stage of each group out of play and sets finished, at which on_damage returns
// before it subtracts anything. The object keeps its looks and its hit points.
void g5class0_lock_damage(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  LargeObject& o = lo(body);
  for (int32_t c = 0; c < group_count(o); ++c) {
    const int32_t n = o.group_stage_node[c];
    if (n >= 0 && n < LARGE_OBJECT_MAX_NODES) o.nodes[n].intact = 0;
  }
  o.finished = 1;
}

void g5class0_on_destroy(uint32_t body) {
  LargeObject& o = lo(body);
  const Model m = model_of(o);
  if (m.inst && m.def) hide_all_but_wreck(o, m);
  if (const uint32_t linked = o.linked_object) {
    // The link is cleared before the call, so a second destroy message arriving meanwhile finds
    // nothing left to destroy.
    o.linked_object = 0;
    destroy_object(linked);
  }
}

// ---------------------------------------------------------------- collapse
void g5class0_apply_turn(uint32_t handle, uint32_t value) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  LargeObject& o = lo(body);
  // Values below -1 name no quarter turn: they hide the node as -1 does.
  const int32_t v = std::min(static_cast<int32_t>(value), 3);
  o.turn_index = v;
  if (o.turn_node < 0) return;
  const Model m = model_of(o);
  if (!m.inst) return;
  InstancePart* part = m.part(o.turn_node);
  if (v < 0) {
    if (part) part->part_flags |= PART_HIDDEN;
    return;
  }
  if (part) part->part_flags &= ~PART_HIDDEN;
  static constexpr float QUARTER_TURN_ANGLES[4] = {0.0f, 90.0f, 180.0f, 270.0f};
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(sizeof(Mat3)), old = frame.alloc(sizeof(Mat3)), p = frame.alloc(sizeof(Vec3));
  if (frame.refused()) return;
  mat3_from_euler(r, QUARTER_TURN_ANGLES[v], 0.0f, 0.0f);
  // Read only for the position. The turn replaces the node's rotation and must write the same
  // position back.
  model_get_node_matrix(o.model, o.turn_node, old, p);
  model_set_node_matrix(o.model, o.turn_node, r, p);
}

// Moves the whole model along a path that grows with the square of the time, turns each group's
// current stage and holds the wreck node back. The body's own position is never changed, so each
// tick starts from the same place and the drift does not build up errors.
void g5class0_collapse_tick(uint32_t, uint32_t body, uint32_t now, uint32_t, float) {
  LargeObject& o = lo(body);
  const LargeObjectModelEntry* e = model_entry(o);
  // The subtraction is unsigned, so the elapsed time stays right when the millisecond counter
  // wraps round.
  const F87 t = single(F87(static_cast<double>(now - o.collapse_start_ms)) * F87(LARGE_MS_TO_S));
  // A t of 2 moves the object by four times LARGE_DRIFT and a t of 3 by nine times.
  const F87 t2 = single(t * t);
  const Vec3 drift{single(t2 * F87(LARGE_DRIFT[0])).to_float(), single(t2 * F87(LARGE_DRIFT[1])).to_float(),
                   single(t2 * F87(LARGE_DRIFT[2])).to_float()};
  if (get_global_factor() != LARGE_MOTION_STILL && o.model)
    scene_instance_set_transform(o.model, o.orientation, add(o.position, drift));
  GuestStackFrame frame;
  const uint32_t a = frame.alloc(sizeof(Mat3)), b = frame.alloc(sizeof(Mat3)), r = frame.alloc(sizeof(Mat3));
  const uint32_t old = frame.alloc(sizeof(Mat3)), p = frame.alloc(sizeof(Vec3));
  if (frame.refused()) return;
  for (int32_t g = 0; g < group_count(o) && e && o.model; ++g) {
    const int32_t n = o.group_stage_node[g];
    if (n < 0 || n >= LARGE_OBJECT_MAX_NODES) continue;
    LargeObjectNodeState& s = o.nodes[n];
    mat3_from_euler(a, s.spin_angles[0], s.spin_angles[1], s.spin_angles[2]);
    const float* pose = e->shapes[g].pose_angles;
    mat3_from_euler(b, pose[0], pose[1], pose[2]);
    mat3_mul(r, b, a);
    // Fetched for the position alone; the rotation just built replaces the old one.
    model_get_node_matrix(o.model, n, old, p);
    model_set_node_matrix(o.model, n, r, p);
    // Advanced after use, so the first tick still applies the zero angles set by spawn_parts.
    for (int32_t k = 0; k < 3; ++k) s.spin_angles[k] = (F87(s.spin_angles[k]) + t * F87(s.spin_rates[k])).to_float();
  }
  if (get_global_factor() != LARGE_MOTION_STILL && o.wreck_node >= 0 && o.model) {
    model_get_node_matrix(o.model, o.wreck_node, old, p);
    // The wreck node is shifted against the drift, starting from its stored rest position, to make
    // up for the movement of the model around it. Its rotation is kept.
    guest_write(p, Vec3{o.wreck_position.x - drift.x, o.wreck_position.y - drift.y, o.wreck_position.z - drift.z});
    model_set_node_matrix(o.model, o.wreck_node, old, p);
  }
  // The nodes have moved within the model, so its bounds are computed again, as in
  // apply_wrecked_form.
  if (o.model) model_compute_bounds(o.model);
}

// Entry of state 1. Gives each group's current stage random spin rates, notes the start time,
// plays the collapse effects and then hands over to collapse_tick until the timer runs out.
void g5class0_spawn_parts(uint32_t header, uint32_t body, uint32_t now) {
  LargeObject& o = lo(body);
  const LargeObjectModelEntry* e = model_entry(o);
  const int32_t groups = group_count(o);
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t n = o.group_stage_node[g];
    if (n < 0 || n >= LARGE_OBJECT_MAX_NODES) continue;
    LargeObjectNodeState& s = o.nodes[n];
    const float r1 = random_float_b().to_float(), r2 = random_float_b().to_float(), r3 = random_float_b().to_float();
    s.spin_rates[0] = (F87(LARGE_SPIN_SCALE_A) * F87(r1)).to_float();
    s.spin_rates[1] = (F87(LARGE_SPIN_SCALE_B) * F87(r2)).to_float();
    s.spin_rates[2] = (F87(LARGE_SPIN_SCALE_A) * F87(r3)).to_float();
    s.spin_angles[0] = s.spin_angles[1] = s.spin_angles[2] = 0.0f;
  }
  o.collapse_start_ms = now;
  // Keeps the wreck out of sight during the collapse; wreck_timer shows it at the end.
  if (o.wreck_part) guest_ref<InstancePart>(o.wreck_part).part_flags |= LARGE_PART_HIDDEN_BITS;
  const LargeObject copy = o;
  const Model m = model_of(copy);
  if (m.inst && m.def) {
    const Box& box = reinterpret_cast<const Box&>(m.inst->head.draw_box);
    const Vec3 mn = add(copy.position, {box.min[0], box.min[1], box.min[2]});
    const Vec3 mx = add(copy.position, {box.max[0], box.max[1], box.max[2]});
    GuestStackFrame frame;
    const uint32_t up = frame.alloc(sizeof(Vec3)), dir = frame.alloc(sizeof(Mat3));
    if (!frame.refused()) {
      // Column 1 of the orientation is the object's own up direction, so the box effect leans with
      // a tilted object.
      guest_write(up, Vec3{copy.orientation.m[0][1], copy.orientation.m[1][1], copy.orientation.m[2][1]});
      mat3_from_direction(dir, up);
      box_effect(pick(copy.effect_level[0], 7), guest_read<Mat3>(dir), mn, mx);
    }
    scatter(mn, mx, copy.effect_level[3]);
  }
  if (e) {
    const LargeObjectNodeShape& s = e->shapes[0];
    for (int32_t k = 0; k < 4; ++k) {
      const Vec3 p = add(copy.position, rotate(copy.orientation, s.contact_points[k]));
      const Vec3 d = rotate(copy.orientation, s.side_normals[k]);
      // A level outside 1..3 leaves out both effects of the side, the paired one included, because
      // the loop moves on before either is spawned.
      const int32_t cls = pick(copy.effect_level[1], 73);
      if (cls < 0) continue;
      spawn_facing(cls, p, d);
      spawn_facing(LARGE_SIDE_PAIR_CLASS, p, d);
    }
  }
  // The length of the collapse grows with the number of groups: three groups last three times
  // LARGE_COLLAPSE_MS_PER_GROUP. When it ends, wreck_timer gets its first call.
  set_timer(header, groups * LARGE_COLLAPSE_MS_PER_GROUP);
  // The tick relies on the start time and the spin values, which are all set by this point.
  guest_ref<InstanceHeader>(header).tick = g5class0_collapse_tick_routine_word();
}

// Handles one group for each timer, in index order, and sets the timer again. With three groups
// the first three calls play groups 0, 1 and 2 and the fourth asks for state 1. An object without
// groups asks for it at once.
void g5class0_chain_step(uint32_t header, uint32_t body) {
  LargeObject& o = lo(body);
  if (o.tick_count >= group_count(o)) {
    request_state(header, 1);
    return;
  }
  const int32_t g = o.tick_count++;
  const int32_t n = o.group_stage_node[g];
  const Model m = model_of(o);
  // A missing node only skips the effect. The step still counts and the timer is still set, so the
  // chain cannot stall.
  if (m.def && n >= 0 && n < m.nodes()) {
    const Vec3 p = add(o.position, m.rest(n));
    scatter(p, p, o.effect_level[3]);
  }
  set_timer(header, LARGE_CHAIN_STEP_MS);
}

// ---------------------------------------------------------------- load-time restore
void g5class0_restore_stages(uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  if (!model_of(lo(body)).inst) return;
  if (lo(body).load_flags & LARGE_LOAD_WRECKED) {
    g5class0_apply_wrecked_form(handle);
    // Sent with no raise of its own. As wreck_shown is now set, set_placement lowers the object,
    // which the raised wreck node makes up for.
    if ((body = resolve_handle(handle))) replace_self(handle, lo(body).model, 0.0f);
    return;
  }
  if (lo(body).wreck_shown) {
    // Cleared before the placement is sent. Otherwise set_placement would take LARGE_WRECK_DROP
    // off again and undo the raise.
    lo(body).wreck_shown = 0;
    replace_self(handle, lo(body).model, LARGE_WRECK_DROP);
  }
  if (!(body = resolve_handle(handle))) return;
  LargeObject& o = lo(body);
  const Model m = model_of(o);
  if (m.def && model_entry(o)) {
    for (int32_t g = 0; g < group_count(o); ++g) {
      int32_t cur = -1;
      for (int32_t i = 0; i < m.nodes() && cur < 0; ++i)
        if (!skipped(o, i) && o.nodes[i].group == g && !o.nodes[i].inactive && o.nodes[i].intact) cur = i;
      if (cur < 0) continue;
      // The preset is the number of stages already lost. A count of 2 in a group of four leads
      // from stage 0 over 1 to 2 and takes two node shares off the hit points. Zero and negative
      // counts leave the group as it is.
      const int32_t count = std::min<int32_t>(o.preset_stages[g], LARGE_OBJECT_MAX_STAGES);
      for (int32_t k = 0; k < count; ++k) {
        o.nodes[cur].node_hp = -1.0f;
        o.nodes[cur].intact = 0;
        o.hit_points = (F87(o.hit_points) - F87(o.node_hit_points)).to_float();
        const int32_t nxt = o.nodes[cur].next_stage;
        // With no next stage the node stays visible, while every remaining count still takes its
        // share off the hit points.
        if (nxt == LARGE_OBJECT_NO_STAGE || nxt >= m.nodes()) continue;
        o.nodes[cur].inactive = 1;
        o.nodes[nxt].intact = 1;
        o.nodes[nxt].inactive = 0;
        hide(m.part(cur));
        show(m.part(nxt));
        // Keeps the group's record in step with the parts, as destroy_stage does; the lock below
        // and the collapse read it.
        o.group_stage_node[g] = static_cast<int8_t>(nxt);
        if (o.nodes[nxt].next_stage == LARGE_OBJECT_NO_STAGE) o.nodes[nxt].intact = 0;
        cur = nxt;
      }
    }
  }
  // Has to come last: the loop above looks for an intact stage and marks new ones intact, which
  // would undo the lock.
  if (o.load_flags & LARGE_LOAD_LOCKED) g5class0_lock_damage(handle);
}
