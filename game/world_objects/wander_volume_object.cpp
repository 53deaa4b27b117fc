// Wander-volume object: group 11's slot 24. A level places it with up to 16 boxes and an object to
// follow; while it is on, its update fills the boxes the target is near with items of its own
// crowd instance (resource type 48, drawn over the class model's definition) that rest or
// move inside their box. This file holds the class load and unload, the handler with its set-up,
// switching and debug drawing, the level reader and the box proxies of a paused world.
#include <cstdio>
#include <cstring>

#include "game/drawable_kinds/crowds.h"
#include "game/drawable_kinds/trails.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/players.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_objects_state.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

namespace {

// Resource type numbers passed to find_or_load_resource for the class's meshes and materials.
constexpr uint32_t MESH_TYPE = 6, MATERIAL_TYPE = 2;

WanderVolumeBody& volume_at(uint32_t body) { return guest_ref<WanderVolumeBody>(body); }
WanderClassData& wander() { return class_data().wander; }

// Bit 0x4 hides the instance: it is set to hide and cleared to show. A field of 0 is skipped,
// since an object constructed without class data has none.
void show_field(uint32_t field, bool visible) {
  if (field) instance_modify_flags(field, visible ? 0 : 0x4, visible ? 0x4 : 0);
}

// A tick of 0 stops the update without touching the object's other state. The routine has to be
// put back for the update to run again, which activate does on switching on.
void set_tick(uint32_t handle, bool on) {
  if (const uint32_t r = handle_record(handle))
    guest_ref<InstanceHeader>(r).tick = on ? world24_update_volume_routine_word() : 0;
}

// Both bounds are exclusive, so a value equal to either one does not count as near zero; neither
// does a NaN.
bool near_zero(float v) { return F87(v) > F87(NEAR_ZERO_LO()) && F87(v) < F87(NEAR_ZERO_HI()); }

// Puts the object into its run-time defaults. The crowd instance already exists, made on
// MSG_CONSTRUCT, so this only clears its items and gives it the class's meshes, materials, clips
// and definition.
void on_init(uint32_t handle, uint32_t header, uint32_t record) {
  group11_base_init(handle, record);
  const uint32_t body = resolve_cached(handle);
  if (!body || !world_class_data()) return;
  WanderVolumeBody& v = volume_at(body);
  v.base.head.flags |= 0x100;
  // State 1 is the one value that activate and debug_draw take as on, so a new object starts
  // switched on, with its tick set at the end of this function.
  v.base.head.switch_state = 1;
  v.radius = WANDER_DEFAULT_RADIUS;
  v.target = 0;
  for (WanderBox& b : v.boxes) {
    b = WanderBox{};
    for (int a = 0; a < 3; ++a) {
      // The corners start inverted, low at the largest float and high at the smallest, so the box
      // encloses nothing until real corners are written. The cleared flags also keep
      // world24_make_proxy from giving it a proxy.
      b.min[a] = 3.4028234663852886e38f;
      b.max[a] = -3.4028234663852886e38f;
    }
    b.capacity = WANDER_DEFAULT_CAPACITY;
    // The bit pattern of 1.0f, written as a word because stored holds raw words.
    b.stored[0] = 0x3F800000u;
  }
  v.last_update = v.next_spawn_check = 0;
  v.shortfall = 0;
  const uint32_t field = v.field;
  crowd_reset_items(field);
  crowd_set_fade_range(field, FIELD_PARAM_1(), FIELD_PARAM_2());
  // A copy of the class data, used for the handles below. The speed tables are written through
  // wander() instead, as a write to this copy would be lost.
  const WanderClassData w = wander();
  for (int32_t i = 0; i < 4; ++i) crowd_set_mesh(field, w.msh[i], i);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t g = 0; g < 4; ++g) crowd_set_material(field, w.mtl[i], g, i);
  for (int32_t i = 0; i < 4; ++i) crowd_set_clip(field, w.vmf[i], i);
  const uint32_t model = model_resolve(w.model);
  trail_set_definition(field, model ? model_at(model).definition : 0);
  // Every object's set-up draws the class's speed tables again, for all objects of the class.
  for (uint32_t i = 0; i < WANDER_SPEED_VARIANTS; ++i) {
    // Each entry is S * (base + U * spread * r) with a fresh random r. The two tables draw in
    // turn, so reordering the draws changes which random number each entry gets.
    const F87 r1 = random_float_c();
    wander().speed1[i] =
        (F87(SHARED_FACTOR_S()) * (F87(SPEED1_BASE()) + F87(SHARED_FACTOR_U()) * (F87(SPEED1_SPREAD()) * r1))).to_float();
    const F87 r2 = random_float_c();
    wander().speed2[i] =
        (F87(SHARED_FACTOR_S()) * (F87(SPEED2_BASE()) + F87(SHARED_FACTOR_U()) * (F87(SPEED2_SPREAD()) * r2))).to_float();
  }
  guest_ref<InstanceHeader>(header).tick = world24_update_volume_routine_word();
}

// Lets the base class handle the switch first, then reads the resulting state from the body
// instead of trusting data. Any state other than 1 both hides the crowd and stops the update.
void activate(uint32_t handle, uint32_t data) {
  group11_set_200(handle, data);
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const bool on = volume_at(body).base.head.switch_state == 1;
  show_field(volume_at(body).field, on);
  set_tick(handle, on);
}

// A vector (x, y, z) in guest memory of the frame.
uint32_t vec(GuestStackFrame& frame, float x, float y, float z) {
  const uint32_t v = frame.alloc(12);
  if (v) guest_write(v, Vec3{x, y, z});
  return v;
}

// With a target, draws two rings of the volume's radius around it, one about the y axis and one
// about z. Without one, it draws at an owner object whose linked handle is in the player group.
void debug_draw(uint32_t handle, uint32_t context) {
  uint32_t body = resolve_cached(handle);
  if (!body || !context) return;
  GuestStackFrame frame;
  const uint32_t placement = frame.alloc(48);
  if (!placement) return;
  const float radius = volume_at(body).radius;
  if (const uint32_t target = volume_at(body).target) {
    // Cleared first so that anything the placement query leaves unwritten reads as zero. The
    // position lies at byte 36, after the 36 bytes of rotation.
    std::memset(g2h(placement), 0, 48);
    entity_get_placement(target, placement);
    for (const uint32_t axis : {vec(frame, 0, 1, 0), vec(frame, 0, 0, 1)})
      group11_draw_ring_marker(handle, context, placement + 36, radius, WANDER_TARGET_COLOUR, axis);
  } else {
    // No target yet: a sweeping cone at the first owner of a player's controller object.
    uint32_t owner = 0;
    // The walk visits every live instance; the test on owner keeps the first match.
    for_each_live_instance(WORLD_GROUP, ENTITY_OWNER_CLASS, [&](uint32_t h) {
      if (!owner && handle_group(handle_field_d0(h)) == PLAYER_GROUP) owner = h;
    });
    if (const uint32_t ob = resolve_cached(owner)) {
      const uint32_t at = frame.alloc(12);
      const uint32_t v = frame.alloc(12);
      if (!at || !v) return;
      std::memcpy(g2h(at), guest_ref<WorldObjectHead>(ob).position, 12);
      const uint32_t t = wander().draw_counter % WANDER_SWEEP_PERIOD;
      // s rises in equal steps with the counter, and x is greatest where s crosses 0, so the axis
      // swings from one side to the other and jumps back when the counter passes a whole period.
      const F87 s = F87(SHARED_FACTOR_U()) * F87(static_cast<float>(t)) - F87(SWEEP_OFFSET());
      const F87 x = F87(C_ONE()) - abs87(s);
      guest_write(v, Vec3{x.to_float(), s.to_float(), 0.0f});
      // A vector of length zero has no direction, so it is left as it is.
      if (x * x + s * s > F87(0.0f)) vec3_normalize(v);
      group11_draw_ring_marker(handle, context, at, radius, WANDER_SWEEP_COLOUR, v);
      group11_draw_ring_marker(handle, context, at, radius, WANDER_SWEEP_COLOUR, vec(frame, 1, 0, 0));
    }
  }
  // The counter belongs to the class, not the object: two switched-on volumes drawn in one pass
  // move the sweep by two steps. It also advances while a target is set.
  if ((body = resolve_cached(handle)) && volume_at(body).base.head.switch_state == 1)
    locked_add32(world_class_data() + static_cast<uint32_t>(offsetof(WorldClassData, wander.draw_counter)), 1);
}

// A box's floor centre: its centre with the y of its low corner.
Vec3 floor_centre(const WanderBox& b) {
  // Copies the leading bytes of the WanderBox, so its two corners must stay first in the struct.
  // For corners (0, 2, 0) and (4, 6, 8) the centre is (2, 4, 4) and the result (2, 2, 4).
  Box box;
  std::memcpy(&box, &b, sizeof box);
  Vec3 c{};
  box_center(box, c);
  c.y = b.min[1];
  return c;
}

}  // namespace

void world24_register(uint32_t registry) {
  // Version 7 is the highest the level reader tests for. A new field in the record needs a higher
  // number here and its own version test there.
  register_world_class(registry, WANDER_CLASS,
                       {.body_size = sizeof(WanderVolumeBody), .class_load = world24_load_routine_word(),
                        .class_unload = world24_unload_routine_word(), .handler = world24_handle_message_routine_word(),
                        .stream_load = world24_stream_load_routine_word(), .visit = guest_addr::group11_visit,
                        .data_version = 7});
}

// Makes what the objects share: a master crowd instance that MSG_CONSTRUCT instantiates for each
// object, and the resources on_init hands to each copy. The order of each name list matters, as
// its index becomes the slot in the crowd.
void world24_load() {
  if (!world_class_data()) return;
  const uint32_t master = alloc_resource_slot(CROWD_TYPE);
  wander().field_master = master;
  instance_modify_flags(master, WANDER_SCENE_FLAGS, 0);
  GuestStackFrame frame;
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t h = find_or_load_resource(MESH_TYPE, guest_name(frame, WANDER_MESH_NAMES[i]));
    wander().msh[i] = h;
  }
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t h = find_or_load_resource(MATERIAL_TYPE, guest_name(frame, WANDER_MATERIAL_NAMES[i]));
    wander().mtl[i] = h;
  }
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t h = find_or_load_resource(ANIM_TYPE, guest_name(frame, WANDER_CLIP_NAMES[i]));
    wander().vmf[i] = h;
  }
  const uint32_t model = model_instance_create(guest_name(frame, WANDER_MODEL_NAME));
  wander().model = model;
  if (model) instance_modify_flags(model, WANDER_SCENE_FLAGS, 0);
}

void world24_unload() {
  if (!world_class_data()) return;
  // Clears the stored handle before releasing it, so the class data never names a resource already
  // given up.
  auto drop = [](uint32_t& h) {
    const uint32_t held = h;
    h = 0;
    release_resource(held);
  };
  drop(wander().field_master);
  drop(wander().model);
  for (uint32_t& h : wander().msh) drop(h);
  for (uint32_t& h : wander().vmf) drop(h);
  for (uint32_t& h : wander().mtl) drop(h);
}

// The crowd instance lives from MSG_CONSTRUCT to MSG_DESTRUCT, while MSG_INIT and MSG_DESTROY only
// reset and hide it. Returns 1 for a message handled here and 0 for the rest.
uint32_t world24_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
      volume_at(body).field = world_class_data() ? instantiate_resource(wander().field_master) : 0;
      return 1;
    case MSG_INIT: on_init(handle, header, data); return 1;
    case MSG_DESTRUCT: {
      const uint32_t field = volume_at(body).field;
      volume_at(body).field = 0;
      release_resource(field);
      return 1;
    }
    case MSG_DESTROY:
      group11_release_links(handle);
      if (const uint32_t b = resolve_cached(handle)) show_field(volume_at(b).field, false);
      return 1;
    case MSG_WORLD_RELAY:
      group11_send_11000(message_sender(message), handle, data);
      debug_draw(handle, data);
      return 1;
    case MSG_WORLD_TRANSFORM: return 1;
    case MSG_WORLD_SWITCH: activate(handle, data); return 1;
    default: return 0;
  }
}

// Reads the target, the radius and then the boxes, in the order the record stores them; moving a
// read would shift every later field. Returns 0 only if the object could not be made or is gone
// before its boxes are read.
uint32_t world24_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  const uint32_t target = load_object_record(stream);
  // Resolved only after the target's record is loaded, so no body address is held across that
  // nested load.
  uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  volume_at(body).target = target;
  auto field = [&](size_t offset) { return body + static_cast<uint32_t>(offset); };
  stream_read_u32(stream, field(offsetof(WanderVolumeBody, radius)));
  for (uint32_t k = 0; k < WANDER_BOXES; ++k) {
    const size_t box = offsetof(WanderVolumeBody, boxes) + k * sizeof(WanderBox);
    // Records of version 0 or 1 carry no box data, so their boxes keep what they held before the
    // read.
    if (class_version >= 2) {
      // Six words fill min and then max, which relies on max directly following min in WanderBox.
      stream_read_u32_array(stream, field(box + offsetof(WanderBox, min)), 6);
      stream_read_u32(stream, field(box + offsetof(WanderBox, flags)));
      stream_read_u32_array(stream, field(box + offsetof(WanderBox, direction)), 3);
      stream_read_u32(stream, field(box + offsetof(WanderBox, capacity)));
      if (class_version >= 6) stream_read_u32_array(stream, field(box + offsetof(WanderBox, stored)), 2);
      if (class_version >= 7) stream_read_u32(stream, field(box + offsetof(WanderBox, use_last_material)));
    }
    WanderBox& b = volume_at(body).boxes[k];
    if (b.capacity == 0) b.capacity = WANDER_DEFAULT_CAPACITY;
    // The field holds 128 items: a box asking for more is damaged data, and would have each
    // spawn pass try (and fail) billions of times.
    if (b.capacity > CROWD_MAX_ITEMS) {
      if (rate_first(world_objects_state().bad_mode, 8))
        log_line("[WORLD] wander volume %08X: box %u capacity %d is more than the field's %d items; %d kept", handle, k,
                 b.capacity, CROWD_MAX_ITEMS, CROWD_MAX_ITEMS);
      b.capacity = CROWD_MAX_ITEMS;
    }
  }
  // Sent once the boxes are read, so whatever reacts to the state finds them filled.
  send_msg_11002(handle, volume_at(body).base.head.switch_state);
  for (uint32_t k = 0; k < WANDER_BOXES; ++k) {
    // Resolved again for every box, because the proxy made at the end of each pass is a newly
    // created object.
    if (!(body = resolve_cached(handle))) return handle;
    WanderBox& b = volume_at(body).boxes[k];
    // A box without a direction gets one along its longer horizontal side, turned round on a
    // random draw. Corners (0, 0, 0) and (10, 3, 4) give x, since 10 > 4; equal sides, as in an
    // untouched inverted box, give z.
    if (near_zero(b.direction[0]) && near_zero(b.direction[1]) && near_zero(b.direction[2])) {
      const bool wide = F87(b.max[0]) - F87(b.min[0]) > F87(b.max[2]) - F87(b.min[2]);
      b.direction[0] = wide ? 1.0f : 0.0f;
      b.direction[1] = 0.0f;
      b.direction[2] = wide ? 0.0f : 1.0f;
      if (random_float_c() < F87(C_HALF()))
        for (float& d : b.direction) d = (-F87(d)).to_float();
    }
    world24_make_proxy(handle, k);
  }
  return handle;
}

// Changes visibility alone: the switch state and tick stay as they are, and the next switch
// message sets the visibility anew.
void world24_set_flags(uint32_t handle, uint32_t visible) {
  if (const uint32_t body = resolve_cached(handle)) show_field(volume_at(body).field, visible != 0);
}

// Does nothing unless the world is paused and the box's flags are not 0. Names count from 1, so
// box 0 gets number 1, while the index passed on still counts from 0.
void world24_make_proxy(uint32_t handle, uint32_t k) {
  const uint32_t body = resolve_cached(handle);
  if (!body || k >= WANDER_BOXES || !world_pause_word() || !volume_at(body).boxes[k].flags) return;
  GuestStackFrame frame;
  char name[64];
  std::snprintf(name, sizeof name, WANDER_PROXY_NAME_FORMAT, k + 1);
  const Vec3 centre = floor_centre(volume_at(body).boxes[k]);
  const uint32_t at = vec(frame, centre.x, centre.y, centre.z), no_turn = vec(frame, 0, 0, 0);
  const uint32_t record = at && no_turn ? world_creation_record(frame, name, 0, handle, at, 0) : 0;
  const uint32_t proxy = record ? create_object(WORLD_GROUP, PROXY_CLASS, record, sizeof(WorldObjectInitRecord)) : 0;
  world10_set_mode6(proxy, k);
  // The proxy is placed unturned at the floor centre, the same point world24_proxy_moved measures
  // from, so a proxy that has not been moved gives a shift of zero.
  if (proxy) group11_move_to(proxy, no_turn, at);
}

// Moves the box by the proxy's distance from its floor centre, keeping its size and ignoring the
// proxy's rotation. With corners (0, 2, 0) and (4, 6, 8), a proxy at (5, 3, 4) is (3, 1, 0) away,
// giving (3, 3, 0) and (7, 7, 8).
void world24_proxy_moved(uint32_t volume, uint32_t proxy, uint32_t k) {
  if (!world_pause_word() || k >= WANDER_BOXES) return;
  const uint32_t pb = resolve_cached(proxy);
  if (!pb) return;
  const WorldObjectHead p = guest_read<WorldObjectHead>(pb);
  const uint32_t body = resolve_cached(volume);
  if (!body) return;
  WanderBox& b = volume_at(body).boxes[k];
  const Vec3 c = floor_centre(b);
  const float at[3] = {c.x, c.y, c.z};
  for (int a = 0; a < 3; ++a) {
    const F87 d = F87(p.position[a]) - F87(at[a]);
    b.min[a] = (F87(b.min[a]) + d).to_float();
    b.max[a] = (F87(b.max[a]) + d).to_float();
  }
}
