// Scene effect object: group 11's slot 16, one scene resource instance and the services around
// it by mode: a water surface (mode 0) with the class's two shared surface effects and splash
// sounds, a particle field drawn after the render lists with an ambient sound at random times
// (mode 1), or a lens flare drawn by the frame routines (mode 2).
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/math_x87.h"
#include "game/math/random.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/point_set_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/world_placement.h"
#include "game/scene_objects/scene_objects.h"
#include "game/level/level.h"
#include "game/terrain/water_type.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects.h"
#include "game/effect_kinds/effect_kinds.h"

namespace {

// These values come straight from level data or the init record, so renumbering them would change
// what existing data means.
constexpr int32_t MODE_WATER = 0, MODE_FIELD = 1, MODE_FLARE = 2;
// The lens flare's collision categories that do not hide it (LensFlare: the source point, five
// texture handles and five sprites, then the ray ignore mask).
constexpr uint32_t FLARE_RAY_MASK_OFFSET = 12 + 5 * 4 + 5 * sizeof(SpriteRecord);
constexpr uint32_t LEVEL_KIND_TERRAIN = 1;

SceneEffectObject& effect_at(uint32_t body) { return guest_ref<SceneEffectObject>(body); }

// Calls f(handle, instance) for every live water surface that holds an instance.
template <class F>
void for_each_water(F f) {
  // The body is resolved for each handle, and surfaces without an instance are skipped, so f can
  // use its instance argument without a test for 0.
  for_each_live_instance(WORLD_GROUP, SCENE_EFFECT_CLASS, [&](uint32_t h) {
    const uint32_t body = resolve_cached(h);
    if (body && effect_at(body).mode == MODE_WATER && effect_at(body).instance) f(h, effect_at(body).instance);
  });
}

void set_flare_mask(uint32_t instance) {
  if (const uint32_t record = resource_record(instance)) guest_write<uint32_t>(record + FLARE_RAY_MASK_OFFSET, FLARE_WORD);
}

// Tells fields with an ambient sound from the rest by the first parameter in their record; an
// instance without a record counts as silent.
bool plays_ambience(uint32_t instance) {
  const uint32_t record = resource_record(instance);
  return record && guest_ref<LneSet>(record).param0 == SPC_KIND_AMBIENT;
}

void make_water(uint32_t instance) {
  instance_modify_flags(instance, 0, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  scene_instance_set_category_mask(instance, WATER_CATEGORY_MASK);
}

void load_sounds() {
  // The sounds belong to the class, not to one surface, so the flag makes later water surfaces
  // skip the loading. It is set after all four lists have been filled.
  if (!world_class_data() || class_data().splash_sounds_loaded) return;
  for (uint32_t i = 0; i < 3; ++i) {
    GuestStackFrame frame;
    // The three splash lists lie side by side in the class data, and i steps through them by the
    // size of one list.
    load_sound_set(class_data_field(offsetof(WorldClassData, splash_sound_lists) + i * sizeof(ResourceHandleList)), 1,
                   guest_name(frame, SPLASH_SOUND_NAMES[i]), SPLASH_NEAR, SPLASH_FAR);
  }
  GuestStackFrame frame;
  load_sound_set(class_data_field(offsetof(WorldClassData, surface_sound_list)), 2,
                 guest_name(frame, SURFACE_SOUND_NAME), SURFACE_NEAR, SURFACE_FAR);
  class_data().splash_sounds_loaded = 1;
}

// The shared effects that exist, given to one water surface.
void attach_water_effects(uint32_t handle) {
  if (!world_class_data()) return;
  // One missing effect is enough to ask for the defaults. With attach 0 the call fills empty slots
  // and keeps a full one: if a is there and b is not, just b is loaded.
  if (!class_data().water_effect_a || !class_data().water_effect_b) {
    GuestStackFrame frame;
    world16_set_water_effects(guest_name(frame, WATER_EFFECT_DEFAULT_A), guest_name(frame, WATER_EFFECT_DEFAULT_B), 0);
  }
  const uint32_t body = resolve_cached(handle);
  const uint32_t instance = body ? effect_at(body).instance : 0;
  if (!instance) return;
  // Either effect may still be 0 after a failed load; that one is then not handed over, and the
  // next water surface to come through here tries again.
  if (const uint32_t a = class_data().water_effect_a) wat_set_effect_a(instance, a);
  if (const uint32_t b = class_data().water_effect_b) wat_set_effect_b(instance, b);
}

// The init path: the record's resource word is the mode here, and the instance comes from
// resource_b.
void on_init(uint32_t handle, uint32_t body, uint32_t record) {
  group11_base_init(handle, record);
  const WorldObjectInitRecord r = record ? guest_read<WorldObjectInitRecord>(record) : WorldObjectInitRecord{};
  SceneEffectObject& e = effect_at(body);
  e.mode = r.resource;
  // A mode outside 0 to 2 takes no reference and leaves the object without an instance.
  e.instance = e.mode >= MODE_WATER && e.mode <= MODE_FLARE ? add_ref_resource(r.resource_b) : 0;
  if (e.mode == MODE_WATER) {
    make_water(e.instance);
    attach_water_effects(handle);
  }
  // Attaching the effects may have loaded resources, so the body is resolved again here instead of
  // going on with e.
  const uint32_t b = resolve_cached(handle);
  if (!b) return;
  if (effect_at(b).mode == MODE_FLARE) set_flare_mask(effect_at(b).instance);
  effect_at(b).base.head.switch_state = 1;
}

// Gives the object named by the first word of data its own copy of this object's instance. That
// handle must belong to a scene effect object, as its body is written as one; its mode stays as it
// was.
void copy_into(uint32_t handle, uint32_t data) {
  const uint32_t body = resolve_cached(handle);
  const uint32_t target = data ? guest_read<uint32_t>(data) : 0;
  if (!body || !effect_at(body).instance || !resolve_cached(target)) return;
  const uint32_t source = effect_at(body).instance;
  const uint32_t copy = instantiate_resource(source);
  if (const uint32_t name = resource_name(source)) set_resource_name(copy, name);
  // The target is looked up a second time because instantiating the copy comes in between. If it
  // has gone, the copy has no owner and is released below.
  if (const uint32_t tb = resolve_cached(target)) {
    release_resource(effect_at(tb).instance);  // the target keeps one instance, the copy
    effect_at(tb).instance = copy;
  } else {
    release_resource(copy);
  }
}

}  // namespace

// Data version 1 goes with the class_version test in world16_stream_load, where the two effect
// names are read. A change to the stream layout has to keep both in step.
void world16_register(uint32_t registry) {
  register_world_class(registry, SCENE_EFFECT_CLASS,
                       {.body_size = sizeof(SceneEffectObject), .class_unload = world16_unload_routine_word(),
                        .handler = world16_handle_message_routine_word(),
                        .stream_load = world16_stream_load_routine_word(),
                        .visit = world_link_resource_b_routine_word(), .data_version = 1});
}

uint32_t world16_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: on_init(handle, body, data); return 1;
    case MSG_DESTROY:
      group11_release_links(handle);
      // Drops the object's own instance and nothing else; the effects and sounds shared by the
      // class stay until world16_unload.
      world_release_field(handle, offsetof(SceneEffectObject, instance));
      return 1;
    case MSG_WORLD_RELAY: group11_send_11000(message_sender(message), handle, data); return 1;
    case MSG_WORLD_TRANSFORM:
      // Fields and flares take the message too, but their instances are not moved by it.
      if (effect_at(body).mode == MODE_WATER) world_place_instance(effect_at(body).instance, body);
      return 1;
    case MSG_WORLD_QUERY: answer_query(data, effect_at(body).instance); return 1;
    case MSG_WORLD_COPY_INTO: copy_into(handle, data); return 1;
    default: return 0;
  }
}

// Reads the base part, the mode, the instance and, for a water surface of version 1 or later, two
// 64-byte effect names, in that order. What follows depends on the mode.
uint32_t world16_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  uint32_t mode = 0;
  stream_take_u32(stream, mode);
  const uint32_t instance = load_resource(stream);
  if (const uint32_t body = resolve_cached(handle)) {
    effect_at(body).mode = static_cast<int32_t>(mode);
    effect_at(body).instance = instance;
  }
  if (mode == MODE_WATER && instance) {
    make_water(instance);
    if (class_version >= 1) {
      GuestStackFrame frame;
      const uint32_t a = frame.alloc(64), b = frame.alloc(64);
      if (a && b) {  // either may find no stack room, and a read into 0 would write guest 0
        // Both names are read even when the class already has its effects, since the stream must
        // move past their 128 bytes either way.
        stream_read_exact(stream, a, 64);
        stream_read_exact(stream, b, 64);
        // Forces an end on each name, so at most 63 characters count even if the data fills the
        // whole buffer.
        guest_write<uint8_t>(a + 63, 0);
        guest_write<uint8_t>(b + 63, 0);
        // The names of the first water surface to bring them win: once both effects exist, later
        // names are read but not used.
        if (world_class_data() && (!class_data().water_effect_a || !class_data().water_effect_b))
          world16_set_water_effects(a, b, 1);
      }
      // Inside the version test, so a surface from version 0 data does not load the sounds, and
      // the two play routines stay silent unless another surface has loaded them.
      load_sounds();
    }
    // Runs for every version. An effect still missing, for example because its name in the data
    // was empty, gets its default here.
    attach_water_effects(handle);
  } else if (mode == MODE_FLARE) {
    set_flare_mask(instance);
  } else if (mode == MODE_FIELD && plays_ambience(instance) && (level_kind_flags() & LEVEL_KIND_TERRAIN) &&
             world_class_data() && !class_data().ambient_sound) {
    GuestStackFrame frame;
    const uint32_t set = make_sound_set(guest_name(frame, AMBIENT_SOUND_NAME));
    sound_set_set_range(set, AMBIENT_NEAR, AMBIENT_FAR);
    class_data().ambient_sound = set;
    // The first sound is due up to 9999 ms from now: with the clock at 50000 and a random value of
    // 23456 the time becomes 53456.
    class_data().ambient_next_time = static_cast<uint32_t>(game_clock_ms()) + random_int_b() % 10000;
  }
  return handle;
}

// Releases what the class shares and clears every slot and flag, so that a later load starts from
// nothing instead of taking old handles for live ones.
void world16_unload() {
  if (!world_class_data()) return;
  release_resource(class_data().water_effect_b);
  release_resource(class_data().water_effect_a);
  class_data().water_effect_a = class_data().water_effect_b = 0;
  // The lists are released only if load_sounds has filled them.
  if (class_data().splash_sounds_loaded) {
    for (uint32_t i = 0; i < 3; ++i)
      release_resource_list(class_data_field(offsetof(WorldClassData, splash_sound_lists) + i * sizeof(ResourceHandleList)));
    release_resource_list(class_data_field(offsetof(WorldClassData, surface_sound_list)));
  }
  class_data().splash_sounds_loaded = 0;
  release_resource(class_data().ambient_sound);
  class_data().ambient_sound = 0;
  class_data().ambient_next_time = 0;
}

// Loads the shared effects into the class data. A nonzero attach replaces both and gives them to
// every live water surface; zero just fills the empty slots and leaves the surfaces to the caller.
void world16_set_water_effects(uint32_t name_a, uint32_t name_b, uint32_t attach) {
  if (!world_class_data()) return;
  if (attach) {
    // The surfaces let go of the old effects before these are released, so none is left holding a
    // released handle.
    for_each_water([](uint32_t, uint32_t instance) {
      wat_set_effect_a(instance, 0);
      wat_set_effect_b(instance, 0);
    });
    release_resource(class_data().water_effect_a);
    release_resource(class_data().water_effect_b);
    class_data().water_effect_a = class_data().water_effect_b = 0;
  }
  for (const bool second : {true, false}) {
    const uint32_t name = second ? name_b : name_a;
    // A null or empty name leaves its slot as it is, which after an attach means 0.
    if (!name || guest_read<uint8_t>(name) == 0) continue;
    // A full slot can be met here with attach 0 alone, because attach has just cleared both.
    if (second ? class_data().water_effect_b : class_data().water_effect_a) continue;
    const uint32_t effect = find_or_load_resource(EFFECT_TYPE, name);
    (second ? class_data().water_effect_b : class_data().water_effect_a) = effect;
    if (effect) instance_modify_flags(effect, 0, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  }
  if (attach)
    for_each_water([](uint32_t, uint32_t instance) {
      // Passes on whatever the slots now hold, including 0 where a name was empty or a load
      // failed.
      wat_set_effect_a(instance, class_data().water_effect_a);
      wat_set_effect_b(instance, class_data().water_effect_b);
    });
}

// Draws the particle fields and, on the way, plays the ambient sound when it is due. The other two
// modes are skipped.
void world16_draw(uint32_t view, uint32_t) {
  for_each_live_instance(WORLD_GROUP, SCENE_EFFECT_CLASS, [&](uint32_t h) {
    const uint32_t body = resolve_cached(h);
    if (!body || effect_at(body).mode != MODE_FIELD) return;
    const uint32_t instance = effect_at(body).instance;
    // The due time is shared by the class, so with several fields the first to find it past plays
    // the sound and sets a new time, and the rest stay quiet. Nothing plays while the pause word
    // is nonzero.
    if (plays_ambience(instance) && world_class_data() && class_data().ambient_sound &&
        static_cast<uint32_t>(game_clock_ms()) > class_data().ambient_next_time && world_pause_word() == 0) {
      GuestStackFrame frame;
      const uint32_t at = frame.alloc(12);
      // Without stack room the due time is left alone, so the next field or the next pass tries
      // again.
      if (at) {
        // The spot is random in x and z at a fixed height and does not depend on where the field
        // stands.
        const float x = (random_float_d() * F87(AMBIENT_RANGE())).to_float();
        const float z = (random_float_d() * F87(AMBIENT_RANGE())).to_float();
        guest_write(at, Vec3{x, AMBIENT_HEIGHT, z});
        play_sound_set(class_data().ambient_sound, at);
        // The gap is 9500 to 29499 ms: at clock 60000 a random value of 45000 leaves 5000, so the
        // next sound is due after 74500.
        class_data().ambient_next_time = static_cast<uint32_t>(game_clock_ms()) + 9500 + random_int_b() % 20000;
      }
    }
    // Outside the sound test, so a field is drawn whether or not a sound plays.
    lne_draw_pass(instance, view);
  });
}

// Reads the word at the link offset of any world object's body, with no check of its class. An
// unresolved handle gives -1, which keeps it apart from a stored 0.
int32_t handle_field_d0_or_minus1(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? guest_read<int32_t>(body + WORLD_OBJECT_LINK_OFFSET) : -1;
}

// Reads the word after that one, but an unresolved handle gives 0 here, so the caller cannot tell
// it from a stored 0.
uint32_t handle_field_d4(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? guest_read<uint32_t>(body + WORLD_OBJECT_LINK_OFFSET + 4) : 0;
}

// Finds the water surface over or under a point. Height is ignored, and the result is the resource
// instance, not the world object's handle, or 0 when no surface matches.
uint32_t world16_transform_box(uint32_t point) {
  const float px = guest_read<float>(point), pz = guest_read<float>(point + 8);
  uint32_t found = 0;
  for_each_water([&](uint32_t, uint32_t instance) {
    // The walk has no early exit, so once a surface is found the remaining calls return at once
    // and the first match stands.
    if (found) return;
    const uint32_t head = scene_instance_resolve(instance);
    if (!head) return;
    const SceneInstance& s = guest_ref<SceneInstance>(head);
    Box world;
    // The draw box is in the instance's own frame and has to be brought into the world before the
    // point can be compared with it.
    box_transform_b(world, s.draw_box, s.rotation, s.position);
    // The edges count as inside: with x from -10 to 10, a point at exactly 10 matches.
    if (px >= world.min[0] && px <= world.max[0] && pz >= world.min[2] && pz <= world.max[2]) found = instance;
  });
  return found;
}

// Picks one of the three splash lists at random, then the next set from that list in turn. A
// random value of 7 leaves 1 and so uses the second list.
void world16_play_random_sound(uint32_t placement) {
  if (!world_class_data() || !class_data().splash_sounds_loaded) return;
  const uint32_t list = random_int_b() % 3;
  const uint32_t set = round_robin_pick(class_data_field(offsetof(WorldClassData, splash_sound_lists) +
                                                         list * sizeof(ResourceHandleList)));
  play_sound_set(set, placement);
}

// Uses the single surface list, so there is no random choice, just the next set in turn. It
// depends on the same loaded flag, which covers this list as well.
void world16_play_sound(uint32_t placement) {
  if (!world_class_data() || !class_data().splash_sounds_loaded) return;
  play_sound_set(round_robin_pick(class_data_field(offsetof(WorldClassData, surface_sound_list))), placement);
}
