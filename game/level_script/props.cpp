// Props (group 6): six classes of level-placed models that an entity picks up onto a node of its
// model and drops. A dropped prop falls along its orientation and gravity until a ray finds
// something or it sinks below the terrain; the fuel drum (slot 3) explodes when its hit points
// run out, and the animated prop (slot 4) plays a resting, carried or falling animation.
#include <cmath>
#include <cstring>

#include "game/control_pipelines/control_pipelines.h"
#include "game/entity_base/entity_base_pending.h"
#include "game/entity_base/entity_services.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/level_script_routines.h"
#include "game/level_script/level_script_state.h"
#include "game/level_script/prop_records.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/models/anim_channel.h"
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
#include "game/render_front_end/sky.h"
#include "game/resources/byte_stream.h"
#include "game/resources/group_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/stream_readers.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_queries.h"
#include "game/scene_objects/scene_records.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

constexpr uint32_t ANIMATION_TYPE = 9;

// The reference holds only while the pool's storage stays put. After a call that may create
// objects, resolve the handle again instead of reusing the body address.
PropBody& prop(uint32_t body) { return guest_ref<PropBody>(body); }
// Gives the guest address of one member, for the math and model routines that take guest addresses
// instead of references.
template <typename T>
uint32_t at(uint32_t body, T PropBody::*member) {
  return body + static_cast<uint32_t>(reinterpret_cast<size_t>(&(static_cast<PropBody*>(nullptr)->*member)));
}
// Gives 0 for a class number outside the table and for a class whose data could not be allocated.
// data() makes no such check, so callers test class_data() first.
uint32_t class_data(uint32_t cls) { return cls < PROP_CLASS_COUNT ? level_script_state().prop_classes[cls] : 0; }
PropClassData& data(uint32_t cls) { return guest_ref<PropClassData>(class_data(cls)); }
float block_value(uint32_t block, uint32_t PropClassBlock::*pointer) {
  return guest_read<float>(guest_ref<PropClassBlock>(block).*pointer);
}

// Only records the wish: the next state and the pending bit go into the header, and the handler
// goes on running in its current state. A later request before the change is carried out replaces
// the earlier one.
void request_state(uint32_t header, int16_t next) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = next;
  h.flags |= INSTANCE_STATE_PENDING;
}

// Copies the body's pose to the scene instance. Code that writes position or rotation calls this
// afterwards, or the drawn model stays where it was.
void place(uint32_t body) {
  const PropBody& p = prop(body);
  if (p.scene) scene_instance_set_transform(p.scene, p.rotation, p.position);
}

// Copies a host string with its terminator into guest heap memory, because the loaders take guest
// addresses. The caller frees the result; 0 means there was no memory.
uint32_t name_text(const char* text) {
  const size_t n = std::strlen(text) + 1;
  const uint32_t g = crt_calloc(1, static_cast<uint32_t>(n));
  if (g) std::memcpy(g2h(g), text, n);
  return g;
}

// The class's block with its value cells, made once per class at registration.
void make_class_data(uint32_t cls) {
  uint32_t& slot = level_script_state().prop_classes[cls];
  // A block that already exists is kept and its values are written again, so a repeated
  // registration does not move the data that instances point to through class_block.
  if (!slot) slot = crt_calloc(1, sizeof(PropClassData));
  if (!slot) {
    log_line("props: no memory for the data of class %u", cls);
    return;
  }
  const uint32_t d = slot;
  PropClassData& c = guest_ref<PropClassData>(d);
  c.hit_points = PROP_HIT_POINTS[cls];
  c.reach = PROP_REACH[cls];
  c.throw_speed = PROP_THROW_SPEED[cls];
  c.damage = PROP_EXPLOSION_DAMAGE;
  c.inner_radius = PROP_EXPLOSION_INNER;
  c.outer_radius = PROP_EXPLOSION_OUTER;
  // The block holds guest pointers to floats, not the floats themselves, and these cells lie in
  // the same allocation. The pointers are therefore valid exactly as long as the allocation is.
  c.explosion = {d + static_cast<uint32_t>(offsetof(PropClassData, damage)),
                 d + static_cast<uint32_t>(offsetof(PropClassData, inner_radius)),
                 d + static_cast<uint32_t>(offsetof(PropClassData, outer_radius))};
  c.block.hit_points = d + static_cast<uint32_t>(offsetof(PropClassData, hit_points));
  c.block.reach = d + static_cast<uint32_t>(offsetof(PropClassData, reach));
  c.block.throw_speed = d + static_cast<uint32_t>(offsetof(PropClassData, throw_speed));
  // Only the fuel drum explodes; the animated prop's pointer leads to a block nothing reads.
  c.block.explosion = cls == PROP_EXPLODING_CLASS || cls == PROP_ANIMATED_CLASS
                          ? d + static_cast<uint32_t>(offsetof(PropClassData, explosion))
                          : 0;
  // Node 0 is the default. For classes 2 and 3 class_load replaces it with the node found by name.
  c.block.grab_node = cls == PROP_ANIMATED_CLASS ? -1 : 0;
}

void register_prop(uint32_t registry, uint32_t cls, uint32_t load, uint32_t unload, uint32_t handler) {
  const bool animated = cls == PROP_ANIMATED_CLASS;
  // The animated class needs the longer body for its model name, and its data version of 1 goes
  // with the extra name that prop4_stream_load reads from the stream.
  register_class(registry, cls, class_descriptor_storage(PROP_GROUP, cls),
                 {.body_size = animated ? static_cast<uint32_t>(sizeof(AnimatedPropBody)) : static_cast<uint32_t>(sizeof(PropBody)),
                  .class_load = load,
                  .class_unload = unload,
                  .handler = handler,
                  .stream_load = animated ? prop4_stream_load_routine_word() : prop_stream_load_routine_word(),
                  .visit = guest_addr::return_zero_callback,
                  .data_version = animated ? 1 : 0,
                  .class_flags = 1});
  make_class_data(cls);
}

// ---------------------------------------------------------------- class load and unload
void class_load(uint32_t cls) {
  if (!class_data(cls)) return;
  const uint32_t name = name_text(PROP_MODEL_NAMES[cls]);
  if (!name) return;
  // Classes 2, 3 and 4 are made as model instances, while 0, 1 and 5 come from the first member of
  // a VXO resource.
  const bool model = cls >= 2 && cls <= 4;
  uint32_t t = model ? model_instance_create(name) : vxo_load_first_member(name);
  crt_free(name);
  PropClassData& c = data(cls);
  // Stored even when it is 0: props of the class are then constructed without a scene, which is
  // why the routines below test p.scene before using it.
  c.block.template_instance = t;
  if (!t) {
    log_line("props: class %u: its model \"%s\" could not be made", cls, PROP_MODEL_NAMES[cls]);
    return;
  }
  instance_modify_flags(t, PROP_TEMPLATE_FLAGS, 0);
  if (cls == 2 || cls == PROP_EXPLODING_CLASS) {
    const uint32_t grip = name_text(PROP_GRAB_NODE);
    // The node number is looked up once on the template and then serves each instance made from
    // it. It is -1 when the name could not be copied.
    data(cls).block.grab_node = grip ? model_find_node(t, grip) : -1;
    if (grip) crt_free(grip);
  }
  if (cls == PROP_EXPLODING_CLASS) acquire_class(EFFECT_GROUP, PROP_EXPLOSION_EFFECT_CLASS);
  if (cls == PROP_ANIMATED_CLASS) {
    data(cls).block.grab_node = -1;
    for (uint32_t i = 0; i < PROP_ANIMATIONS; ++i) {
      const uint32_t n = name_text(PROP_ANIMATION_NAMES[i]);
      // A failed name copy leaves a 0 in this place, so the three places keep their order:
      // resting, carried, falling.
      data(cls).animations[i] = n ? find_or_load_resource(ANIMATION_TYPE, n) : 0;
      if (n) crt_free(n);
    }
  }
}

// Releases what class_load put into the class data and zeroes the handles, so that a second unload
// does not release them twice. The data block itself stays allocated for the next load.
void class_unload(uint32_t cls) {
  if (!class_data(cls)) return;
  PropClassData& c = data(cls);
  if (c.block.template_instance) release_resource(c.block.template_instance);
  c.block.template_instance = 0;
  if (cls == PROP_EXPLODING_CLASS) release_class(EFFECT_GROUP, PROP_EXPLOSION_EFFECT_CLASS);
  if (cls == PROP_ANIMATED_CLASS)
    for (uint32_t& a : data(cls).animations) {
      if (a) release_resource(a);
      a = 0;
    }
}

// ---------------------------------------------------------------- MSG_INIT routines
void start_state(uint32_t header, uint32_t body) {
  // A prop placed with a carrier starts as held. Entering that state sets PROP_CARRIED, and this
  // bit keeps prop_follow from moving it.
  request_state(header, prop(body).initial_carrier ? PROP_HELD : PROP_FREE);
}

// The holding point's offset: the prop's origin from its grab node (slots 2 and 3).
void grab_offset(uint32_t body) {
  // Subtracts the grab node's world position from the prop's origin, so it needs the scene to be
  // placed already. With the origin at (5, 1, 0) and the node at (5, 1.5, 0) the offset is (0,
  // -0.5, 0). Without a scene or stack space the offset stays zero.
  PropBody& p = prop(body);
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(sizeof(Mat3)), position = frame.alloc(sizeof(Vec3));
  if (frame.refused() || !p.scene) return;
  model_get_node_world(p.scene, guest_ref<PropClassBlock>(p.class_block).grab_node, rotation, position);
  vec3_sub(at(body, &PropBody::carry_offset), at(body, &PropBody::position), position);
}

// Without a record nothing is set up: no state is requested and no tick is installed.
void init(uint32_t cls, uint32_t handle, uint32_t header, uint32_t body, uint32_t record) {
  if (!record) return;
  // Must come first, because it clears the flags, the animation set and the carry offset that the
  // lines below fill in per class, and places the scene that grab_offset measures.
  prop_place_model(handle, body, record);
  if (cls == PROP_EXPLODING_CLASS) prop(body).flags |= PROP_AREA_DAMAGE;
  start_state(header, body);
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  switch (cls) {
    case 2: grab_offset(body); break;
    case PROP_EXPLODING_CLASS:
      if (prop(body).scene) scene_instance_set_user_word(prop(body).scene, handle);
      grab_offset(body);
      break;
    case PROP_ANIMATED_CLASS: {
      AnimatedPropBody& a = guest_ref<AnimatedPropBody>(body);
      std::memset(a.model_name, 0, PROP_NAME_BYTES);
      // The array was zeroed and at most 63 characters are copied, so the last byte stays 0 and
      // the name is always terminated.
      std::strncpy(a.model_name, PROP_MODEL_NAMES[cls], PROP_NAME_BYTES - 1);
      a.base.anim_set = class_data(cls) + static_cast<uint32_t>(offsetof(PropClassData, animations));
      break;
    }
    default: break;
  }
  // The sack (slot 5) has no tick: it stays where it is placed or dropped.
  if (cls == PROP_CLASS_COUNT - 1) return;
  h.tick = cls == PROP_ANIMATED_CLASS ? prop4_tick_routine_word() : prop_tick_routine_word();
}

// The lamp (slot 1) hangs one box height below the holding point.
void hanging_link(uint32_t header, uint32_t handle, uint32_t body, uint32_t link) {
  PropBody& p = prop(body);
  Box box{};
  if (p.scene) scene_instance_get_query_box(p.scene, box);
  // The difference is minus the box height, so the lamp's origin goes below the node. A box from y
  // = -0.5 to 0.3 gives an offset of -0.8. Without a scene the box is all zeros and so is the
  // offset. It has to be set before the attach, which uses it.
  p.carry_offset = Vec3{0, box.min[1] - box.max[1], 0};
  prop_attach_to_node(handle, body, link);
  if (guest_ref<PropLinkRecord>(link).result) request_state(header, PROP_HELD);
}

// Shared by the six classes, with cls choosing the differences. Messages are sorted first by the
// state the call is made for and then by id; 1 means handled and 0 means that this state has no
// answer. State changes are only requested here, through request_state.
uint32_t handle_message(uint32_t cls, uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data_record,
                        uint32_t now) {
  const MessageRecord msg = guest_read<MessageRecord>(message);
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  PropBody& p = prop(body);
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      switch (msg.id) {
        case MSG_CONSTRUCT: {
          const uint32_t t = class_data(cls) ? data(cls).block.template_instance : 0;
          const uint32_t scene = t ? instantiate_resource(t) : 0;
          prop(body).scene = scene;
          // Set at construction because MSG_INIT reads the starting hit points through this
          // pointer.
          prop(body).class_block = class_data(cls);
          return 1;
        }
        case MSG_INIT: init(cls, handle, header, body, data_record); return 1;
        case MSG_DESTRUCT:
          if (p.scene) release_resource(p.scene);
          prop(body).scene = 0;
          return 1;
        case MSG_DESTROY:
          // Destroying only changes the scene's flags. The scene is released in MSG_DESTRUCT,
          // which also zeroes the handle.
          if (p.scene) instance_modify_flags(p.scene, PROP_GONE_FLAGS, 0);
          return 1;
        case MSG_SET_PLACEMENT: prop_set_transform(handle, data_record); return 1;
        case MSG_GET_PLACEMENT: prop_get_transform(handle, data_record); return 1;
        case MSG_GET_INSTANCE:
          if (data_record) guest_write<uint32_t>(data_record, p.scene);
          return 1;
        case MSG_DAMAGE:
          if (cls != PROP_EXPLODING_CLASS) return 0;
          // prop_explode answers 1 only for the hit that takes the prop below the floor, so the
          // destroyed state is requested once and not again for later hits.
          if (prop_explode(handle, body, data_record)) request_state(header, PROP_DESTROYED);
          return 1;
        default: return 0;
      }
    case PROP_FREE:
      if (msg.id == MSG_STATE_ENTER) {
        p.flags &= ~PROP_CARRIED;
        if (p.scene) instance_modify_flags(p.scene, 0, 0x10);
        return 1;
      }
      if (msg.id == MSG_LINK) {
        if (!data_record) return 1;
        if (cls == PROP_HANGING_CLASS) {
          hanging_link(header, handle, body, data_record);
          return 1;
        }
        prop_attach_to_node(handle, body, data_record);
        // The attach reports through the link record. A refused pick-up leaves result at 0 and the
        // prop stays free.
        if (guest_ref<PropLinkRecord>(data_record).result) request_state(header, PROP_HELD);
        return 1;
      }
      return 0;
    case PROP_HELD:
      if (msg.id == MSG_STATE_ENTER) {
        p.flags |= PROP_CARRIED;
        if (p.scene) instance_modify_flags(p.scene, PROP_CARRIED_FLAGS, 0);
        return 1;
      }
      if (msg.id == MSG_SALVO_REQUEST) {  // to a carried prop: its release
        GuestStackFrame frame;
        // The release is reported through a reply word. A sender that gave no record gets a
        // temporary word on the guest stack, so the state change below can still read the answer.
        const uint32_t reply = data_record ? data_record : frame.alloc(4);
        prop_release(handle, body, reply, now);
        if (reply && guest_read<uint32_t>(reply)) request_state(header, PROP_FREE);
        return 1;
      }
      return 0;
    case PROP_DESTROYED:
      // The animated class has its own destroyed state, numbered 20, and ignores this one.
      if (cls == PROP_ANIMATED_CLASS) return 0;
      if (msg.id == MSG_STATE_ENTER) {
        // From here on prop_is_active and find_nearest_prop no longer count the prop, although the
        // object exists until its timer message arrives.
        __atomic_fetch_or(&prop(body).flags, PROP_DEAD, __ATOMIC_SEQ_CST);
        if (cls != PROP_EXPLODING_CLASS) return 1;
        log_line("[PROP] %08X (group 6 class %u) explodes at (%.1f, %.1f, %.1f)", handle, cls, p.position.x,
                 p.position.y, p.position.z);
        spawn_with_params(PROP_EXPLOSION_EFFECT_CLASS, prop(body).scene, -1, 0, at(body, &PropBody::position),
                          at(body, &PropBody::rotation), 0);
        // The object is destroyed on the timer message and not here, so the handler does not
        // destroy its own instance while it is still entering the state.
        guest_ref<InstanceHeader>(header).timer_ms = 1;
        return 1;
      }
      if (msg.id == MSG_TIMER && cls == PROP_EXPLODING_CLASS) {
        destroy_object(handle);
        return 1;
      }
      return 0;
    case PROP_ANIMATED_DESTROYED:
      if (cls != PROP_ANIMATED_CLASS) return 0;
      if (msg.id == MSG_STATE_ENTER) {
        __atomic_fetch_or(&prop(body).flags, PROP_DEAD, __ATOMIC_SEQ_CST);
        guest_ref<InstanceHeader>(header).timer_ms = 1;
        return 1;
      }
      if (msg.id == MSG_TIMER) {
        destroy_object(handle);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- the per-class files
#define PROP_CLASS_FILE(N)                                                                                      \
  void prop##N##_load() { class_load(N); }                                                                      \
  void prop##N##_unload() { class_unload(N); }                                                                  \
  uint32_t prop##N##_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message,           \
                                    uint32_t data_record, uint32_t now) {                                       \
    return handle_message(N, header, body, state, message, data_record, now);                                   \
  }                                                                                                             \
  void prop##N##_register(uint32_t registry) {                                                                  \
    register_prop(registry, N, prop##N##_load_routine_word(), prop##N##_unload_routine_word(),                 \
                  prop##N##_handle_message_routine_word());                                                     \
  }
// Each line makes the load, unload, message and register functions of one class, which pass its
// number to the shared routines. PROP_CLASS_FILE(3) makes prop3_load, which calls class_load(3).
PROP_CLASS_FILE(0)
PROP_CLASS_FILE(1)
PROP_CLASS_FILE(2)
PROP_CLASS_FILE(3)
PROP_CLASS_FILE(4)
PROP_CLASS_FILE(5)
#undef PROP_CLASS_FILE

GROUP_CLASSES(PROP_GROUP, &register_prop_body, nullptr, nullptr, nullptr);

void register_prop_body(uint32_t registry) {
  prop0_register(registry);
  prop1_register(registry);
  prop2_register(registry);
  prop3_register(registry);
  prop4_register(registry);
  prop5_register(registry);
}

// ---------------------------------------------------------------- base routines
uint32_t prop_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(PropInitRecord));
  if (!record) return 0;
  // The order of the reads is the layout of the stream: first the position, then the three angles.
  stream_read_vec3_array(stream, record + offsetof(PropInitRecord, position), 1);
  stream_read_vec3_array(stream, record + offsetof(PropInitRecord, angles), 1);
  return create_loaded_object(stream, PROP_GROUP, cls, record, sizeof(PropInitRecord));
}

uint32_t prop4_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version) {
  const uint32_t handle = prop_stream_load(stream, cls, group_version, class_version);
  // Data of class version 0 has no name, so nothing more may be read from the stream; the prop
  // keeps the model made from the class's template.
  if (!class_version) return handle;
  // The name is read even when the object was not made, so the stream stays in step.
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(PROP_NAME_BYTES + 1);
  if (!name) return handle;
  stream_read_exact(stream, name, PROP_NAME_BYTES);
  // A name that fills all 64 bytes ends there.
  guest_write<char>(name + PROP_NAME_BYTES, 0);
  if (handle && resolve_handle(handle)) prop4_set_model(handle, name);
  return handle;
}

// Replaces the prop's scene by an instance of the named model. The new model is made before the
// old one is released, so a name that cannot be loaded leaves the prop with a working scene.
void prop4_set_model(uint32_t handle, uint32_t name) {
  if (!resolve_handle(handle)) return;
  const uint32_t m = model_instance_create(name);
  // The body is looked up again after the model was made, and only this address is used from here
  // on.
  const uint32_t body = resolve_handle(handle);
  if (!m || !body) {
    if (!m) log_line("props: model \"%.64s\" could not be made; the prop keeps its own", reinterpret_cast<const char*>(g2h(name)));
    return;
  }
  AnimatedPropBody& a = guest_ref<AnimatedPropBody>(body);
  if (a.base.scene) release_resource(a.base.scene);
  a.base.scene = m;
  // At most 63 characters are kept so that the zeroed array still ends in a 0. A name of 64
  // characters loses its last one.
  const size_t n = strnlen(reinterpret_cast<const char*>(g2h(name)), PROP_NAME_BYTES - 1);
  std::memset(a.model_name, 0, PROP_NAME_BYTES);
  std::memcpy(a.model_name, g2h(name), n);
  // The new instance knows nothing of the prop. Its pose, flags, owner handle and category have to
  // be given again, since prop_place_model gave them to the scene that was just released.
  scene_instance_set_transform(m, a.base.rotation, a.base.position);
  instance_modify_flags(m, 0, PROP_TEMPLATE_FLAGS);
  scene_instance_set_user_word(m, handle);
  scene_instance_set_category_mask(m, PROP_CATEGORY);
}

// Resets the body from its creation record. It relies on MSG_CONSTRUCT having set class_block and
// scene; without a class block the hit points are 0, and without a scene only the body is filled
// in.
void prop_place_model(uint32_t, uint32_t body, uint32_t init) {
  const PropInitRecord r = guest_read<PropInitRecord>(init);
  PropBody& p = prop(body);
  p.flags = 0;
  p.hit_points = p.class_block ? block_value(p.class_block, &PropClassBlock::hit_points) : 0.0f;
  p.initial_carrier = p.carrier = r.initial_carrier;
  p.anim_set = 0;
  p.release_time = 0;
  p.carry_offset = {0, 0, 0};
  p.position = r.position;
  mat3_from_euler(at(body, &PropBody::rotation), r.angles[0], r.angles[1], r.angles[2]);
  if (!p.scene) return;
  place(body);
  // Flag 0x4 on the scene makes find_nearest_prop pass over the prop, so it is cleared here to let
  // the prop be found.
  instance_modify_flags(p.scene, 0, 0x4);
  scene_instance_set_category_mask(p.scene, PROP_CATEGORY);
}

// Moves the body and the scene together. Flags and release time are left alone, so a prop that is
// falling goes on falling from the new position.
void prop_set_transform(uint32_t handle, uint32_t placement) {
  const uint32_t body = resolve_handle(handle);
  if (!body || !placement) return;
  const EntityPlacement e = guest_read<EntityPlacement>(placement);
  std::memcpy(&prop(body).rotation, e.orientation, sizeof(Mat3));
  std::memcpy(&prop(body).position, e.position, sizeof(Vec3));
  place(body);
}

void prop_get_transform(uint32_t handle, uint32_t placement) {
  const uint32_t body = resolve_handle(handle);
  if (!body || !placement || !prop(body).scene) return;
  // Read from the scene and not from the body: while the prop is carried, the body keeps the pose
  // of the moment it was picked up. Without a scene the caller's record is left unchanged.
  scene_instance_get_transform(prop(body).scene, guest_ref<Mat3>(placement + offsetof(EntityPlacement, orientation)),
                               guest_ref<Vec3>(placement + offsetof(EntityPlacement, position)));
}

void prop_attach_to_node(uint32_t handle, uint32_t body, uint32_t link) {
  PropLinkRecord& r = guest_ref<PropLinkRecord>(link);
  // Cleared first, so that each early return below reads as a refusal.
  r.result = 0;
  // initial_carrier is never cleared in this file after the set-up, so a prop placed with a
  // carrier refuses each pick-up through this routine.
  if (prop(body).initial_carrier) return;
  // A carrier that is gone, or has no model, is a refused pick-up.
  const uint32_t carrier = resolve_handle(r.carrier);
  const uint32_t model = carrier ? guest_ref<EntityBase>(carrier).model : 0;
  if (!model) return;
  prop(body).carrier = r.carrier;
  GuestStackFrame frame;
  const uint32_t node_position = frame.alloc(sizeof(Vec3));
  if (!node_position) return;
  // The node's rotation goes straight into the body, because the next call turns the carry offset
  // by it and adds the node's position. For an unturned node at height 2 and an offset of -0.8 the
  // origin ends at 1.2.
  model_get_node_world(model, r.node, at(body, &PropBody::rotation), node_position);
  mat43_transform_point(at(body, &PropBody::position), at(body, &PropBody::rotation), at(body, &PropBody::carry_offset),
                        node_position);
  place(body);
  if (prop(body).scene) scene_instance_attach(prop(body).scene, model, model_get_node_parent(model, r.node));
  guest_ref<PropLinkRecord>(link).result = 1;
  log_line("[PROP] %08X (group 6 class %u) is picked up by %08X", handle, handle_class(handle),
           guest_ref<PropLinkRecord>(link).carrier);
}

// Detaches the prop and starts its fall. It requests no state itself; the held state's handler
// does so when it reads the 1 from the reply.
void prop_release(uint32_t, uint32_t body, uint32_t reply, uint32_t now) {
  if (reply) guest_write<uint32_t>(reply, 1);
  PropBody& p = prop(body);
  if (p.scene) {
    scene_instance_attach(p.scene, 0, -1);
    // Brings the carried pose back into the body after the detach. Without this the fall would
    // start where the prop was picked up.
    scene_instance_get_transform(p.scene, p.rotation, p.position);
  }
  // A release time other than 0 marks a fall under way; prop_follow measures the time from it and
  // clears it on landing.
  p.release_time = now;
}

uint32_t prop_explode(uint32_t, uint32_t body, uint32_t damage) {
  PropBody& p = prop(body);
  // Hit points already below the floor mean that the prop has exploded. The new value is stored
  // before the area damage goes out, so damage that comes back to this prop during that call ends
  // here instead of exploding it again.
  if (!damage || F87(p.hit_points) < F87(PROP_HIT_POINT_FLOOR)) return 0;
  p.hit_points = (F87(p.hit_points) - F87(guest_ref<DamagePayload>(damage).amount)).to_float();
  // Hit points exactly at the floor do not count as used up; the prop survives until a hit takes
  // it below.
  if (!(F87(p.hit_points) < F87(PROP_HIT_POINT_FLOOR))) return 0;
  const uint32_t explosion = p.class_block ? guest_ref<PropClassBlock>(p.class_block).explosion : 0;
  if ((p.flags & PROP_AREA_DAMAGE) && explosion) {
    const PropExplosionParams e = guest_read<PropExplosionParams>(explosion);
    GuestStackFrame frame;
    const uint32_t exclusions = frame.alloc(8);
    damage_entities_in_radius(0, 0, at(body, &PropBody::position), guest_read<float>(e.damage),
                              guest_read<float>(e.inner_radius), guest_read<float>(e.outer_radius), exclusions, 0, 0);
  }
  return 1;
}

// Gives 0 for a handle that no longer resolves as well as for a dead prop. The group is not
// checked, so the handle must be a prop's.
uint32_t prop_is_active(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body && !(prop(body).flags & PROP_DEAD) ? 1 : 0;
}

// Goes through the slots of the six classes and gives the handle of the nearest prop within reach,
// or 0. At equal distances the one found first stays.
uint32_t find_nearest_prop(uint32_t point, float reach) {
  float best = 3.4028235e38f;
  uint32_t result = 0;
  const Vec3 at_point = guest_read<Vec3>(point);
  for (uint32_t cls = 0; cls < PROP_CLASS_COUNT; ++cls) {
    const uint32_t d = class_descriptor_of(PROP_GROUP, cls);
    if (!d) continue;
    const int32_t used = guest_ref<ClassDescriptor>(d).used_slots;
    for (int32_t i = 0; i < used; ++i) {
      const ClassDescriptor& desc = guest_ref<ClassDescriptor>(class_descriptor_of(PROP_GROUP, cls));
      const uint32_t record = instance_record(desc, static_cast<uint32_t>(i));
      const uint32_t handle = guest_ref<InstanceHeader>(record).handle;
      // A handle without serial bits marks a slot that holds no object.
      if (!(handle & HANDLE_SERIAL_MASK)) continue;
      const uint32_t body = resolve_handle(handle);
      if (!body) continue;
      const PropBody& p = prop(body);
      if ((p.flags & PROP_DEAD) || !p.scene || (scene_instance_get_flags(p.scene) & 0x4)) continue;
      const float dx = p.position.x - at_point.x, dy = p.position.y - at_point.y, dz = p.position.z - at_point.z;
      const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
      const float class_reach = p.class_block ? block_value(p.class_block, &PropClassBlock::reach) : 0.0f;
      // The class's reach widens only the limit and does not affect the ranking. If props at 1.8
      // and 2.0 are both within their limits, the one at 1.8 wins, however large the other's class
      // reach is.
      if (dist < best && dist - reach - class_reach < PROP_HIT_POINT_FLOOR) {
        best = dist;
        result = handle;
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------- fall, landing and animation
namespace {
// The end of a fall, once for each drop.
void landing_line(uint32_t handle, const Vec3& at) {
  log_line("[PROP] %08X (group 6 class %u) lands at (%.1f, %.1f, %.1f)", handle, handle_class(handle), at.x, at.y, at.z);
}
}  // namespace

// Moves a dropped prop by one step per tick: it works out the step's end, casts a ray along the
// step, and takes either the end or the point that was hit. A prop already below the terrain is
// lifted onto it instead.
void prop_follow(uint32_t handle, uint32_t body, uint32_t now) {
  PropBody& p = prop(body);
  const uint32_t carrier_body = resolve_handle(p.carrier);
  const uint32_t carrier_model = carrier_body ? guest_ref<EntityBase>(carrier_body).model : 0;
  // Worked out anew in each tick. The returns below leave it cleared, so prop_play_anim shows the
  // falling animation only for a prop that really moved on.
  p.flags &= ~PROP_MOVING;
  // A prop at rest on the terrain has neither a release time nor PROP_ON_OBJECT and stops here.
  // One that rests on an object goes on and is tested again each tick.
  if (!p.release_time && !(p.flags & PROP_ON_OBJECT)) return;
  if (p.flags & (PROP_DEAD | PROP_CARRIED)) return;
  const float h = terrain_height_or_default(at(body, &PropBody::position));
  if (h == K_FLOAT_MINUS_ONE() || !p.scene) return;
  GuestStackFrame frame;
  const uint32_t m = frame.alloc(sizeof(Mat3)), dir = frame.alloc(sizeof(Vec3)), v = frame.alloc(sizeof(Vec3));
  const uint32_t to = frame.alloc(sizeof(Vec3)), ray = frame.alloc(sizeof(RayQuery)), hit = frame.alloc(sizeof(RayHit));
  if (frame.refused()) return;
  vec3_set(dir, 1, 0, 0);
  // m is the orientation the prop gets at the end of the step or on landing. It is built before
  // dir is used again for the ray's direction.
  mat3_from_direction(m, dir);
  if (!(p.position.y < h)) {
    p.flags |= PROP_MOVING;
    const Mat3& r = p.rotation;
    // Takes the third column of the rotation as the direction of the throw. It has to be read
    // before the end of the step, where m replaces the rotation.
    vec3_set(v, r.m[0][2], r.m[1][2], r.m[2][2]);
    vec3_scale(v, v, block_value(p.class_block, &PropClassBlock::throw_speed));
    // The time runs from the release, not from the last tick, while the step starts at the current
    // position. At speed 2, ticks at t = 0.1 and t = 0.2 move the prop by 0.2 and then by 0.4
    // more.
    const float t = static_cast<float>(now - p.release_time) * PROP_TIME_FACTOR;
    vec3_scale_add(to, at(body, &PropBody::position), v, t);
    if (get_global_factor() != PROP_HIT_POINT_FLOOR) guest_ref<Vec3>(to).y += t * t * PROP_GRAVITY;
    vec3_sub_normalize(dir, to, at(body, &PropBody::position));
    RayQuery& q = guest_ref<RayQuery>(ray);
    q.origin = prop(body).position;
    q.direction = guest_read<Vec3>(dir);
    // The ray is as long as the step, so only things between the old and the new position can stop
    // the prop.
    q.length = vec3_distance(to, at(body, &PropBody::position));
    if (handle_class(handle) == PROP_HANGING_CLASS) q.origin.y += PROP_RAY_LIFT;
    RayHit& result = guest_ref<RayHit>(hit);
    // The ray starts at the prop itself, so its own scene must be left out or the prop could land
    // on itself.
    result.ignore_handle_a = prop(body).scene;
    result.ignore_handle_b = 0;
    result.ignore_categories = PROP_RAY_CATEGORIES;
    if (carrier_model) instance_modify_flags(carrier_model, 0x10, 0);
    // Read before the landing clears the release time, so the log line appears for a real fall and
    // not for the repeated tests of a prop at rest on an object.
    const bool falling = prop(body).release_time != 0;
    if (scene_raycast(ray, 0, hit)) {
      Vec3& landed = guest_ref<Vec3>(to);
      landed = guest_ref<RayHit>(hit).point;
      // Tells terrain from an object. A hit lower than the terrain height plus the tolerance
      // counts as terrain and is set to exactly h; a higher one is an object, and the prop stays
      // at the point that was hit. h was taken at the start of the step.
      if (h + PROP_LANDING_TOLERANCE > landed.y) {
        prop(body).flags &= ~PROP_ON_OBJECT;
        landed.y = h;
      } else {
        prop(body).flags |= PROP_ON_OBJECT;
      }
      prop(body).flags &= ~PROP_MOVING;
      prop(body).release_time = 0;
      if (falling) landing_line(handle, landed);
    }
    // Undoes the flag set before the ray, whether or not something was hit, so both lines must
    // stay a pair around the cast.
    if (carrier_model) instance_modify_flags(carrier_model, 0, 0x10);
    PropBody& q2 = prop(body);
    // to now holds either the free end of the step or the landing point, so both cases share these
    // lines.
    q2.position = guest_read<Vec3>(to);
    q2.rotation = guest_read<Mat3>(m);
    place(body);
    return;
  }
  const bool falling = p.release_time != 0;
  p.position.y = h;
  p.rotation = guest_read<Mat3>(m);
  // Ends the fall. With PROP_ON_OBJECT cleared below as well, the next tick returns at the first
  // test.
  p.release_time = 0;
  if (falling) landing_line(handle, p.position);
  place(body);
  p.flags &= ~PROP_ON_OBJECT;
}

void prop_play_anim(uint32_t, uint32_t body) {
  const PropBody& p = prop(body);
  // anim_set is filled in by init for the animated class only; for a prop without it there is
  // nothing to play.
  if (!p.scene || !p.anim_set) return;
  const uint32_t* anims = reinterpret_cast<const uint32_t*>(g2h(p.anim_set));
  uint32_t ch = model_get_base_channel(p.scene);
  if (!ch) {
    ch = model_play_anim(p.scene, 0);
    if (!ch) return;
    AnimChannel& c = guest_ref<AnimChannel>(ch);
    c.animation = c.second_animation = anims[0];
    c.flags = PROP_ANIM_FLAGS;
    c.weight_scale = 1.0f;
  }
  // Carried comes before moving, and a prop that is neither rests.
  const uint32_t wanted = (p.flags & PROP_CARRIED) ? anims[1] : (p.flags & PROP_MOVING) ? anims[2] : anims[0];
  // A new blend is started only when the animation changes; otherwise it would begin again on each
  // tick.
  if (guest_ref<AnimChannel>(ch).animation != wanted) {
    ch = model_play_anim_ex(p.scene, wanted, wanted, PROP_ANIM_BLEND_MS, PROP_ANIM_FLAGS, 0);
    if (!ch) return;
  }
  guest_ref<AnimChannel>(ch).weight = 1.0f;
  guest_ref<AnimChannel>(ch).position = 0;
  model_update_pose(p.scene);
}

void prop_tick(uint32_t header, uint32_t body, uint32_t now) {
  prop_follow(guest_ref<InstanceHeader>(header).handle, body, now);
}

void prop4_tick(uint32_t header, uint32_t body, uint32_t now) {
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  // Must run before the animation is chosen, because it decides whether PROP_MOVING is set for
  // this tick.
  prop_follow(handle, body, now);
  prop_play_anim(handle, body);
}
