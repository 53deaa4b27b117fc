/*
 * Writes level packages, music packages and gameplay data as byte streams, and registers the types
 * and classes needed to load them. An Entry or Resource is a callable that writes one record into
 * the LevelStreamWriter it is given. The object builders copy their arguments into such a
 * callable, so no byte is written until package() or write_level_record() runs the root; a parent
 * then runs its children between its own begin and end calls, and the nesting of callables becomes
 * the nesting of records. The order of the writes and their version tests are the format, so they
 * must match the loader field for field.
 */
#include "tests/support/level_builder.h"

#include <algorithm>
#include <cstring>

#include "game/drawable_kinds/backdrops.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/drawable_kinds/lights.h"
#include "game/drawable_kinds/paths.h"
#include "game/game_shell/slot_table.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/effect_param_block_type.h"
#include "game/resources/group_type.h"
#include "game/resources/material_type.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "game/resources/point_set_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/sky_layer_type.h"
#include "game/resources/sound_name_table.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/terrain/collision_box_type.h"
#include "game/terrain/sky_type.h"
#include "game/terrain/terrain.h"
#include "game/terrain/water_type.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/texel_swizzle.h"
#include "tests/support/image_bytes.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"

namespace level {

namespace {

void vec3(LevelStreamWriter& w, const Vec3& v) { w.floats({v.x, v.y, v.z}); }
void mat3(LevelStreamWriter& w, const Mat3& m) {
  for (const auto& row : m.m) w.floats({row[0], row[1], row[2]});
}
void floats4(LevelStreamWriter& w, const float (&v)[4]) { w.floats({v[0], v[1], v[2], v[3]}); }

}  // namespace

// An empty Entry stands for "no object here". The absent mark still fills the place in the stream,
// so the fields after it are read from the right offset.
void write_entry(LevelStreamWriter& w, const Entry& e) {
  if (e)
    e(w);
  else
    w.absent();
}

// ---------------------------------------------------------------- object records
Entry player_object(const PlayerObject& p) {
  // The struct is captured by value: the entry runs long after this function returns, and may run
  // more than once if a test puts it in two places.
  return [p](LevelStreamWriter& w) {
    const size_t r = w.begin_object(PLAYER_GROUP, 0, 0, p.class_version);
    for (int i = 0; i < 64; ++i) w.u8(p.block_fill);
    w.u32(p.record_word);
    w.u32(p.port);
    // Later class versions append to the record and change nothing before. Version 0 ends after
    // the port; version 2 adds start_item, spawn_class and record_word_2 but not start_value.
    if (p.class_version >= 1) w.words({p.start_item, p.spawn_class});
    if (p.class_version >= 2) w.u32(p.record_word_2);
    if (p.class_version >= 3) w.f32(p.start_value);
    w.end_object(r);
  };
}

namespace {
// Writes the unit part of an entity record. The first word tells the reader whether a unit
// follows: 0 ends the part at once, 1 opens the full block. `v` is the entity's group version, not
// its class version.
void unit_block(LevelStreamWriter& w, int32_t v, const std::optional<UnitBlock>& unit) {
  if (!unit) {
    w.u32(0);  // no unit
    return;
  }
  const UnitBlock& u = *unit;
  w.words({1, u.definition, u.kind_index, u.kind, u.rank, u.radius, u.unit_word_30, u.behaviour_enabled});
  vec3(w, u.placement_point);
  vec3(w, u.flock_vector);
  w.u32(u.command_set);
  w.f32(u.margin_bound);
  w.i32(u.routine_set);
  w.f32(u.group_value);
  // The side has one place per version: here in version 0, and in the entity's own head from
  // version 1 on, where entity() writes it even without a unit.
  if (v == 0) w.i32(u.side);
  w.u32(0);  // read and not used
  w.u32(u.template_word_29c);
  w.i32(u.formation_kind);
  w.i32(u.template_index);
  w.words({u.recruit_mode, u.squad_id, u.flag, u.range, u.options, u.flags});
  write_entry(w, u.fixed_target);
  // From here on the version decides the length. Version 3 stops after activity_groups, version 4
  // adds target_class_slot, and version 5 is laid out like version 4 because no field starts
  // there.
  if (v >= 2) {
    write_entry(w, u.route);
    w.u32(u.status);
  }
  if (v >= 3) w.u32(u.activity_groups);
  // Records below version 9 store class slots from 31 on one lower; this is the stored value.
  if (v >= 4) w.i32(u.target_class_slot);
  if (v >= 6) w.u32(u.template_word_2a0);
}
}  // namespace

// A group 2 object. The group version picks the fields of the shared head and of the unit block,
// while the class version goes into the object header alone; fields that depend on the class are
// the business of `tail`, which has to write what that class version expects.
Entry entity(const Entity& e) {
  return [e](LevelStreamWriter& w) {
    const int32_t v = e.version;
    const size_t r = w.begin_object(2, e.cls, v, e.class_version);
    vec3(w, e.position);
    w.u32(0);  // read and dropped: level data gives no hit points
    w.u32(e.initial_state);
    write_entry(w, e.owner);
    // The tests are cumulative: a version 7 entity carries side and level_extra_a, but neither
    // launch_request nor level_extra_b.
    if (v >= 1) w.i32(e.side);
    if (v >= 7) w.u32(e.level_extra_a);
    if (v >= 8) w.f32(e.launch_request);
    if (v >= 10) w.u32(e.level_extra_b);
    unit_block(w, v, e.unit);
    if (e.tail) e.tail(w);
    w.end_object(r);
  };
}

// A group 11 object. Both versions go into the object header and do not alter the head written
// here; a class adds its own fields through `tail`, after the children.
Entry world_object(const WorldObject& o) {
  return [o](LevelStreamWriter& w) {
    const size_t r = w.begin_object(11, o.cls, o.group_version, o.class_version);
    vec3(w, o.position);
    mat3(w, o.orientation);
    w.name64(o.name);
    w.words({o.flags, o.param_a, o.param_b});
    vec3(w, o.angles);
    vec3(w, o.head_position);
    vec3(w, o.anchor_offset);
    mat3(w, o.head_orientation);
    mat3(w, o.base_rotation);
    w.u32(o.switch_state);
    // The count comes first so that the reader knows how many entries follow. An empty child is
    // counted too and written as absent, which keeps the count and the entries in step.
    w.u32(static_cast<uint32_t>(o.children.size()));
    for (const Entry& child : o.children) write_entry(w, child);
    if (o.tail) o.tail(w);
    w.end_object(r);
  };
}

// Wraps an entity in an owner object, which carries it as its tail. The place is given as
// position, head position and anchor offset alike, so under a parent at the origin the object
// stands at `at` whether the offset or the position is used.
Entry held(const std::string& name, const Vec3& at, const Entry& e) {
  return world_object({.cls = ENTITY_OWNER_CLASS,
                       .position = at,
                       .name = name,
                       .head_position = at,
                       .anchor_offset = at,
                       .tail = [e](LevelStreamWriter& w) { write_entry(w, e); }});
}

void write_resource(LevelStreamWriter& w, const Resource& r) {
  if (r)
    r(w);
  else
    w.absent();
}

// The head supplies the place, the name and the other shared fields; its class, children and tail
// are replaced here, so whatever a caller put in those three is lost.
Entry terrain_object(WorldObject head, const VhmTerrain& terrain, uint32_t vhm_version,
                     const std::vector<Resource>& textures) {
  constexpr uint32_t TERRAIN_CLASS = 11, VHM_TYPE = 14;
  head.cls = TERRAIN_CLASS;
  head.children.clear();
  // The name is copied out of the head by itself, as the tail is stored in that same head and
  // names the terrain record after its object. A nameless object still gets a named record,
  // "terrain".
  head.tail = [terrain, vhm_version, textures, name = head.name](LevelStreamWriter& w) {
    const size_t r = w.begin_record(VHM_TYPE, name.empty() ? "terrain" : name, vhm_version);
    // The texture count goes into the terrain's head, ahead of the textures, so it has to equal
    // the number of records the loop writes. An empty Resource in the list counts as one, being
    // written as absent.
    write_vhm_head(w, terrain, static_cast<uint32_t>(textures.size()));
    for (const Resource& t : textures) write_resource(w, t);
    w.absent();  // the layer texture (with no patch textures: the one texture record)
    write_vhm_maps(w, terrain);
    // Versions below 9 end with the maps, and features given for them are left out. From 9 on the
    // counts come before the features they describe.
    if (vhm_version >= 9) {
      write_vhm_feature_counts(w, 0, static_cast<uint32_t>(terrain.features.size()));
      write_vhm_features(w, terrain);
    }
    w.end_record(r);
  };
  return world_object(head);
}

// ---------------------------------------------------------------- world-object classes
namespace {
// The shared last step of the class builders below. Class, class version and tail overwrite what
// the head held, so a caller's head matters for the shared fields such as place, name, children
// and group version.
Entry with_tail(uint32_t cls, int32_t class_version, WorldObject head, std::function<void(LevelStreamWriter&)> tail) {
  head.cls = cls;
  head.class_version = class_version;
  head.tail = std::move(tail);
  return world_object(head);
}
}  // namespace

Entry label_object(WorldObject head, uint32_t value) {
  return with_tail(0, 0, std::move(head), [value](LevelStreamWriter& w) { w.u32(value); });
}

Entry resource_object(uint32_t cls, WorldObject head, const Resource& record) {
  return with_tail(cls, 0, std::move(head), [record](LevelStreamWriter& w) { write_resource(w, record); });
}

// The compound is given by name and not embedded, so the record itself holds no model data.
Entry compound_object(WorldObject head, const std::string& compound, uint32_t collision_mask) {
  return with_tail(6, 2, std::move(head), [compound, collision_mask](LevelStreamWriter& w) {
    w.name64(compound);
    w.u32(collision_mask);
  });
}

Entry camera_point(WorldObject head, const CameraPoint& p) {
  return with_tail(8, 2, std::move(head), [p](LevelStreamWriter& w) {
    vec3(w, p.look_offset);
    w.words({p.follow_player, p.show_overlay});
    write_entry(w, p.target);
  });
}

// Instance and definition are two separate resource places in a fixed order. Leaving one empty
// writes an absent mark, so a definition without an instance is still read as the definition.
Entry key_path(WorldObject head, const KeyPath& k) {
  return with_tail(9, k.class_version, std::move(head), [k](LevelStreamWriter& w) {
    w.i32(k.look_ahead);
    w.i32(k.range_min);
    w.i32(k.range_max);
    w.i32(k.start_time);
    w.i32(k.current_time);
    w.i32(k.step);
    w.i32(k.direction);
    w.u32(k.place_flags);
    write_resource(w, k.instance);
    write_resource(w, k.definition);
  });
}

Entry proxy_object(WorldObject head, int32_t mode, uint32_t item_index, uint32_t item_part) {
  return with_tail(10, 0, std::move(head), [=](LevelStreamWriter& w) {
    w.i32(mode);
    w.words({item_index, item_part});
  });
}

Entry sky_layer(WorldObject head, const SkyLayerObject& s) {
  return with_tail(13, s.class_version, std::move(head), [s](LevelStreamWriter& w) {
    w.u32(s.mode);
    write_resource(w, s.record);
    // Version 0 ends after the first record, version 1 after the extra one, and version 2 adds the
    // pass and clear words and the height. Values set for a later version are dropped silently.
    if (s.class_version < 1) return;
    write_resource(w, s.extra);
    if (s.class_version < 2) return;
    w.words({s.first_pass, s.clear_depth});
    w.f32(s.height);
  });
}

Entry point_list(WorldObject head, const PointList& l) {
  return with_tail(14, 4, std::move(head), [l](LevelStreamWriter& w) {
    const uint32_t n = static_cast<uint32_t>(l.points.size());
    // A capacity of 0 means "as many as there are points": three points give 3, 3, and with a
    // capacity of 8 they give 3, 8. Only the points themselves follow, not the spare room.
    w.words({n, l.capacity ? l.capacity : n});
    for (const Vec3& p : l.points) vec3(w, p);
    w.words({l.orient, l.on_terrain});
    w.floats({l.step, l.start, 0.0f, l.current});
    w.i32(l.direction);
    w.u32(l.flags);
    w.i32(l.marker_word);
    w.f32(l.width);
    // The pairs carry no count of their own; the reader goes by the number of points, so the loop
    // does too. With three points and one pair given, the second and third get 1, 1; pairs beyond
    // the last point are left out.
    for (uint32_t i = 0; i < n; ++i) {
      const auto v = i < l.values.size() ? l.values[i] : std::pair{1.0f, 1.0f};
      w.floats({v.first, v.second});
    }
  });
}

Entry scene_effect(WorldObject head, uint32_t mode, const Resource& record, const std::string& effect_a,
                   const std::string& effect_b) {
  return with_tail(16, 1, std::move(head), [=](LevelStreamWriter& w) {
    w.u32(mode);
    write_resource(w, record);
    // Mode 0 is the water mode, the one whose record names two effects. In another mode the record
    // ends here and the names passed in are ignored.
    if (mode == 0) {
      w.name64(effect_a);
      w.name64(effect_b);
    }
  });
}

Entry sound_emitter(WorldObject head, uint32_t start_mode, uint32_t param_c, float near_distance,
                    float far_distance, const Resource& sound_set) {
  return with_tail(19, 0, std::move(head), [=](LevelStreamWriter& w) {
    w.words({start_mode, param_c});
    w.floats({near_distance, far_distance});
    write_resource(w, sound_set);
  });
}

Entry collision_box(WorldObject head, const Resource& box, uint32_t mask) {
  return with_tail(21, 3, std::move(head), [=](LevelStreamWriter& w) {
    write_resource(w, box);
    // The mask goes with the box: without one the record ends at the absent mark, and a mask
    // written there would be read as whatever comes next.
    if (box) w.u32(mask);
  });
}

Entry frame_object(WorldObject head, const Vec3& position, uint32_t param_e, int32_t cone_length,
                   const Mat3& rotation) {
  return with_tail(22, 0, std::move(head), [=](LevelStreamWriter& w) {
    vec3(w, position);
    w.u32(param_e);
    w.i32(cone_length);
    mat3(w, rotation);
  });
}

Entry data_block(WorldObject head, const std::vector<uint8_t>& bytes) {
  return with_tail(23, 0, std::move(head), [bytes](LevelStreamWriter& w) {
    // The block is 256 bytes whatever is given: shorter input is padded with zeros and longer
    // input is cut. An empty vector, as world_level passes for its root, gives 256 zeros.
    std::vector<uint8_t> block(256, 0);
    std::copy_n(bytes.begin(), bytes.size() < 256 ? bytes.size() : 256, block.begin());
    w.bytes(block.data(), block.size());
  });
}

Entry counter_watch(WorldObject head, const int32_t (&watched)[5]) {
  // `watched` refers to the caller's array, which may be gone when the entry runs, so the closure
  // keeps a copy of the five values.
  std::vector<int32_t> v(watched, watched + 5);
  return with_tail(25, 0, std::move(head), [v](LevelStreamWriter& w) {
    for (int32_t x : v) w.i32(x);
  });
}

Entry sequence_object(WorldObject head, const Sequence& s) {
  return with_tail(17, s.class_version, std::move(head), [s](LevelStreamWriter& w) {
    const int32_t v = s.class_version;
    w.i32(s.elapsed_ms);
    w.i32(s.previous_ms);
    w.i32(s.end_ms);
    w.words({s.running, s.flags});
    // A negative count means the true number of items. A count set by the test is written as it
    // stands while the items below are still written in full, so the two can be made to disagree
    // on purpose.
    w.i32(s.count < 0 ? static_cast<int32_t>(s.items.size()) : s.count);
    for (const SequenceItem& i : s.items) {
      w.u32(i.kind);
      if (v >= 4) w.u32(i.flags);
      w.words({i.payload, i.word20, i.colour, i.kept28});
      w.i32(i.start_ms);
      w.i32(i.end_ms);
      write_entry(w, i.first);
      if (v >= 2) write_entry(w, i.second);
      // Items differ in length: a caption, kind 2, goes on with its text, box and colour, while
      // other kinds end here. The reader can find the next item only by testing the kind the same
      // way.
      if (i.kind != 2) continue;
      // Before version 3 the text sits in the item as 255 bytes, padded with zeros; text of 255
      // characters or more fills them with no terminator. From version 3 on the caption is not
      // written.
      if (v < 3) {
        std::vector<uint8_t> text(255, 0);
        std::copy_n(i.caption.begin(), i.caption.size() < 255 ? i.caption.size() : 255, text.begin());
        w.bytes(text.data(), text.size());
      }
      for (int32_t x : {i.left, i.right, i.top, i.bottom}) w.i32(x);
      w.words({i.kept110, i.kept114});
      w.i32(i.size);
      w.u32(i.text_colour);
    }
  });
}

Entry follower_object(WorldObject head, const Follower& f) {
  return with_tail(18, f.class_version, std::move(head), [f](LevelStreamWriter& w) {
    write_entry(w, f.linked);
    // Each class version adds one field at the end, so a version 1 follower has the parameter but
    // neither the turn nor the saved angles.
    if (f.class_version >= 1) w.f32(f.param);
    if (f.class_version >= 2) vec3(w, f.turn);
    if (f.class_version >= 3) vec3(w, f.saved_angles);
  });
}

Entry articulated_model(WorldObject head, const Articulated& a) {
  return with_tail(3, a.class_version, std::move(head), [a](LevelStreamWriter& w) {
    write_entry(w, a.initial);
    write_resource(w, a.model);
    if (a.class_version < 1) return;
    write_entry(w, a.source);
    // The number of old-style entries depends on the version alone: seven in version 1, nine in
    // version 2, none from version 3. Places the test gave nothing for are written as absent, so
    // version 2 with two entries still writes nine.
    const int legacy = a.class_version == 1 ? 7 : a.class_version == 2 ? 9 : 0;
    for (int i = 0; i < legacy; ++i)
      write_entry(w, static_cast<size_t>(i) < a.legacy.size() ? a.legacy[static_cast<size_t>(i)] : Entry{});
  });
}

Entry node_anchor(WorldObject head, uint32_t node, const Resource& model) {
  return with_tail(4, 0, std::move(head), [node, model](LevelStreamWriter& w) {
    w.u32(node);
    write_resource(w, model);
  });
}

Entry anim_selector(WorldObject head, const Resource& clip) {
  return with_tail(5, 0, std::move(head), [clip](LevelStreamWriter& w) { write_resource(w, clip); });
}

Entry wander_volume(WorldObject head, const WanderVolume& v) {
  return with_tail(24, v.class_version, std::move(head), [v](LevelStreamWriter& w) {
    write_entry(w, v.target);
    w.f32(v.radius);
    // Versions 0 and 1 end with the radius and have no boxes.
    if (v.class_version < 2) return;
    // There is no box count in the record, so sixteen boxes are written. Places past the given
    // ones get a box with flags 0, and a seventeenth box would be dropped.
    for (size_t k = 0; k < 16; ++k) {
      const WanderBoxRecord b = k < v.boxes.size() ? v.boxes[k] : WanderBoxRecord{.flags = 0};
      vec3(w, b.min);
      vec3(w, b.max);
      w.u32(b.flags);
      vec3(w, b.direction);
      w.i32(b.capacity);
      // These fields lengthen each box and not the end of the record. A version 2 box is 11 words,
      // 44 bytes; a version 7 box is 14 words, 56 bytes, so a wrong version puts the second box
      // and those after it out of place.
      if (v.class_version >= 6) w.words({b.stored[0], b.stored[1]});
      if (v.class_version >= 7) w.u32(b.use_last_material);
    }
  });
}

Entry condition(const Condition& c) {
  return [c](LevelStreamWriter& w) {
    const size_t r = w.begin_object(8, c.cls, 0, c.class_version);
    w.u32(c.options);
    w.u32(c.aux_2);  // the record keeps the second word first
    w.u32(c.aux_1);
    w.u32(c.state);
    // At most 31 characters are copied into the zeroed 32 bytes, which leaves a terminator: a name
    // of 40 characters is cut to its first 31.
    char name[32] = {};
    std::memcpy(name, c.name.data(), std::min(c.name.size(), sizeof name - 1));
    w.bytes(name, sizeof name);
    w.u32(static_cast<uint32_t>(c.children.size()));
    for (const Entry& child : c.children) write_entry(w, child);
    // The fields of the condition's own class come after the children, the last thing in the
    // record.
    if (c.fields) c.fields(w);
    w.end_object(r);
  };
}

Entry action(const Action& a) {
  return [a](LevelStreamWriter& w) {
    constexpr size_t TARGETS = 3;
    const size_t r = w.begin_object(9, a.cls, 0, a.class_version);
    w.name64(a.name);
    // An action has three target places and no count. With one target the other two are written as
    // absent; a fourth is dropped.
    for (size_t k = 0; k < TARGETS; ++k) write_entry(w, k < a.targets.size() ? a.targets[k] : Entry{});
    if (a.fields) a.fields(w);
    w.end_object(r);
  };
}

// Writes a spawner's record, whose length grows with the class version. The part up to unit_flags
// is common to the versions; what follows is a chain of version tests in stream order. Versions 3,
// 7 and 8 start no field, so a version 3 record is laid out like version 2.
Entry unit_spawner(WorldObject head, const UnitSpawnerRecord& s) {
  return with_tail(15, s.class_version, std::move(head), [s](LevelStreamWriter& w) {
    const int32_t v = s.class_version;
    w.u32(s.first_range);
    w.u32(s.kind);
    w.f32(s.float_range);
    // The units are stored by column: the classes of all the units, then the next property of all,
    // and so on. One unit's values are thus found at the same index in four separate runs.
    for (int32_t c : s.unit_class) w.i32(c);
    for (uint32_t x : s.unit_word_11) w.u32(x);
    for (int32_t x : s.unit_count) w.i32(x);
    for (uint32_t x : s.unit_word_15) w.u32(x);
    w.words({s.spare_b, s.side, s.unit_word_12, s.kind_index, s.spare_a});
    w.i32(s.limit);
    w.i32(s.units_made);
    w.words({s.spare_c, s.spawn_mode});
    w.f32(s.cap_base);
    const int32_t n = static_cast<int32_t>(s.points.size());
    // Count and capacity follow the list unless the test sets them. The points below are written
    // in full either way, so a forced count can differ from what the stream holds.
    w.i32(s.point_count.value_or(n));
    w.i32(s.point_capacity.value_or(n));
    for (const SpawnPointRecord& p : s.points) {
      vec3(w, p.position);
      for (const auto& row : p.rotation.m)
        for (float x : row) w.f32(x);
    }
    w.words({s.interval, s.interval_random});
    w.i32(s.cap_random);
    w.u32(s.unit_word_167);
    w.i32(s.unit_template);
    w.u32(s.point_choice);
    for (uint32_t x : s.unit_word_171_173) w.u32(x);
    w.words({s.unit_word_184, s.unit_word_185, s.second_range, s.unit_flags});
    if (v >= 1) {
      w.u32(0);
      for (uint32_t x : s.order_bits) w.u32(x);
    }
    if (v >= 2) {
      write_entry(w, s.order_object);
      write_entry(w, s.route_object);
    }
    if (v >= 4) w.u32(s.route_flags);
    if (v >= 5) w.u32(s.unit_word_8);
    if (v >= 6) w.u32(s.order_bit_8);
    if (v >= 9) w.i32(s.order_param);
    // The one field here that also ends with a version: 10 to 13 have the flag. Version 14 leaves
    // it out and has entity_float_152 at the end of the record instead.
    if (v >= 10 && v <= 13) w.u32(s.entity_float_flag);
    if (v >= 11) w.u32(s.unit_word_168);
    if (v >= 12) w.u32(s.entity_word_144);
    if (v >= 13) w.u32(s.order_bit_20);
    if (v >= 14) w.f32(s.entity_float_152);
  });
}

Entry level_script(const LevelScript& s) {
  return [s](LevelStreamWriter& w) {
    constexpr uint32_t EVENTS = 16, PLACES = 10;
    const int32_t v = s.group_version;
    const size_t r = w.begin_object(7, 0, v, s.class_version);
    w.name64(s.name);
    write_entry(w, s.root);
    // The script has sixteen event places and no event count, so unused ones are filled with an
    // inactive event and those past the sixteenth are not written.
    for (uint32_t i = 0; i < EVENTS; ++i) {
      const ScriptEvent e = i < s.events.size() ? s.events[i] : ScriptEvent{0, 0, "", {}, {}};
      w.u32(e.active);
      if (v >= 1) w.u32(e.flags);
      w.name64(e.name);
      // An inactive event ends with its name. Conditions and actions given for it are not written,
      // so setting `active` to 0 shortens the event by twenty entries.
      if (!e.active) continue;
      // Ten places for conditions, then ten for actions, with absent marks in the unused ones. An
      // eleventh condition is dropped and does not run over into the actions.
      for (const std::vector<Entry>* list : {&e.conditions, &e.actions})
        for (uint32_t k = 0; k < PLACES; ++k) write_entry(w, k < list->size() ? (*list)[k] : Entry{});
    }
    // The slots form a run of their own after the sixteen events. An event for which none is given
    // gets -1.
    if (v >= 2)
      for (uint32_t i = 0; i < EVENTS; ++i) w.i32(i < s.event_slots.size() ? s.event_slots[i] : -1);
    if (v >= 3) w.u32(s.enabled);
    w.end_object(r);
  };
}

// ---------------------------------------------------------------- the level record
void write_level_record(LevelStreamWriter& w, const Level& l) {
  // The fields stand in stream order, which is not the order in which versions added them: the
  // test for 15 comes before those for 11, 13 and 14. Sorting the tests by version would break the
  // record.
  const uint32_t v = l.version;
  const size_t r = w.begin_record(LEVEL_TYPE, l.name, v);
  if (v >= 4) {
    if (l.embedded)
      l.embedded(w);
    else
      w.absent();
  }
  floats4(w, l.light_direction_b);
  if (v >= 6) floats4(w, l.light_direction);
  if (v >= 8) floats4(w, l.light_colour);
  w.floats({l.fog_start, l.fog_end});
  w.u32(l.fog_colour);
  w.floats({l.projection_a, l.projection_b});
  vec3(w, l.aux_vector_a);
  vec3(w, l.aux_vector_b);
  w.f32(l.aux_scalar);
  // The inner tests cover fields that later versions placed in the middle of this part, before the
  // music track. A version 4 record has the box and both flags, but neither the class rows nor
  // aux_value_c.
  if (v >= 1) {
    vec3(w, l.box_min);
    vec3(w, l.box_max);
    if (v >= 2) w.u32(l.fog_enabled);
    if (v >= 3) w.u32(l.motion_factor_flag);
    // The table has 32 rows, each one word with the group in the upper half and the class in the
    // lower. Group 11 with class 13 gives 11 << 16 | 13 = 0x000B000D; unused rows are 0, and rows
    // past the 32nd are not written.
    if (v >= 5)
      for (size_t i = 0; i < 32; ++i)
        w.u32(i < l.class_rows.size() ? l.class_rows[i].first << 16 | l.class_rows[i].second : 0);
    if (v >= 7) w.f32(l.aux_value_c);
  }
  if (v >= 9) w.i32(l.music_track);
  if (v >= 10) w.floats({l.select_value_a, l.select_value_b});
  if (v >= 12) w.f32(l.element_value);
  if (v >= 15) w.i32(l.end_stream_index);
  if (v >= 11) w.name64(l.music_name);
  if (v >= 13) w.name64(l.extra_name);
  if (v >= 14) w.name64(l.alt_music_name);
  // The root object closes the record, and writing it runs the whole tree of entries below it.
  write_entry(w, l.root);
  w.end_record(r);
}

std::vector<uint8_t> package(const Level& l) {
  LevelStreamWriter w;
  w.header(res_test::P_SIGNATURE);
  write_level_record(w, l);
  w.trailer();
  return w.data();
}

void write_light_record(LevelStreamWriter& w, const std::string& name, uint32_t kind, const float (&colour)[3],
                        const Vec3& vector, float range) {
  const size_t r = w.begin_record(LIGHT_TYPE, name, LIGHT_RECORD_VERSION);
  w.floats({colour[0], colour[1], colour[2], vector.x, vector.y, vector.z, range});
  w.words({0, 0, kind, 1, 0});  // the two aux words, the kind, switched on, no list flags
  w.end_record(r);
}

// A level ground of 129 points, so 128 cells, a side. The points share the stored height 8, and
// the origin's y keeps the default of VhmTerrain.
VhmTerrain flat_ground() {
  VhmTerrain t;
  constexpr uint32_t SIDE = 129;
  t.width = t.height = SIDE;
  t.origin[0] = t.origin[2] = -128.0f;
  t.heights.assign(SIDE * SIDE, 8);
  return t;
}

namespace {
// 17 x 17 points rising to the north, with a ridge along the middle column.
VhmTerrain hill() {
  VhmTerrain t;
  t.width = t.height = 17;
  t.heights.resize(17 * 17);
  // The stored height grows by 2 a row, from 0 in the first to 32 in the last, with 6 more in
  // column 8. The highest point, column 8 of row 16, holds 38, well within a byte.
  for (uint32_t z = 0; z < 17; ++z)
    for (uint32_t x = 0; x < 17; ++x) t.heights[z * 17 + x] = static_cast<uint8_t>(z * 2 + (x == 8 ? 6 : 0));
  return t;
}

// The terrain's patch texture: 8 x 8 texels in stripes.
void grass(LevelStreamWriter& w) { striped_texture(w, "grass", 0xFF60D070u, 0xFF30A040u); }

// Where the players' start stands: over the south end of the valley.
constexpr Vec3 WORLD_LEVEL_START{8, 30, 2};

// A layered sky with one layer, over the material of that name (none when empty): scrolled with
// the eye when it has one.
void clouds(LevelStreamWriter& w, const std::string& material) {
  constexpr uint32_t CLOUD_SCROLL = 10;  // the layer type's own default
  const size_t r = w.begin_record(SKC_TYPE, "clouds", 2);
  // Both branches write one material place and one scroll word, so the fields after them stay
  // where the reader looks for them. The material is referred to by type and name and has to be
  // found elsewhere when the level loads.
  if (material.empty()) {
    w.absent();  // no material
    w.u32(0);
  } else {
    w.external(MTL_TYPE, material);
    w.u32(CLOUD_SCROLL);
  }
  w.f32(1.0f);
  w.u32(0);
  w.end_record(r);
}

// A backdrop (type 21) that clears the view to `colour` and draws over the material of that name
// (none when empty).
void backdrop(LevelStreamWriter& w, uint32_t colour, const std::string& material) {
  const size_t r = w.begin_record(SPC_TYPE, "sky", SPC_RECORD_VERSION);
  w.u32(colour);
  if (material.empty())
    w.absent();
  else
    w.external(MTL_TYPE, material);
  w.end_record(r);
}
}  // namespace

// The colour depends on bit 2 of x alone: columns 0 to 3 take `even`, 4 to 7 take `odd`, and so
// on. A texture eight texels wide therefore shows two stripes of four.
void striped_texture(LevelStreamWriter& w, const std::string& name, uint32_t even, uint32_t odd, uint32_t size) {
  const size_t r = w.begin_record(TXR_TYPE, name, 7);
  write_txr_head(w, 7, 0, 0, 0, 1.0f);
  const size_t b = w.begin_block(res_test::P_BLOCK, 1);
  // In the chip's texel order, the one the swizzled format names (written in rows, the stripes
  // would read two texels wide).
  write_txr_image(w, size, size, 0x06,
                  {swizzled_texels32(size, size, [=](uint32_t x, uint32_t) { return (x & 4) ? odd : even; })});
  w.end_block(b);
  w.end_record(r);
}

// Builds a level in a fixed order: the player or the start, the ground, the sky layers, a lamp,
// then the test's own objects, held together by one root object. The options add or replace parts;
// the caller can still change the returned Level before it is packed.
Level world_level(const std::string& name, const WorldLevelOptions& options) {
  const bool player_start = options.player_start;
  Level l;
  l.name = name;
  l.light_direction[0] = 0.5f, l.light_direction[1] = -1, l.light_direction[2] = 0.25f, l.light_direction[3] = 0;
  l.light_colour[0] = 0.9f, l.light_colour[1] = 0.7f, l.light_colour[2] = 0.4f;
  l.class_rows = {{WORLD_GROUP, SKY_CLASS}};
  // The player's row goes in front of the sky's, so the player class comes first in the table for
  // a level that has a player in either form.
  if (player_start || options.player) l.class_rows.insert(l.class_rows.begin(), {PLAYER_GROUP, 0});
  std::vector<Entry> children;
  if (player_start) {
    // The start's class is not among the level's classes: the spawn acquires it as it makes the
    // player's entity, after it loaded the package the image names for the class.
    l.class_rows.push_back({WORLD_GROUP, ENTITY_OWNER_CLASS});
    const Vec3 start = options.start_at.value_or(WORLD_LEVEL_START);
    children.push_back(world_object({.cls = ENTITY_OWNER_CLASS,
                                     .class_version = 1,
                                     .position = start,
                                     .name = "start",
                                     .head_position = start,
                                     // A child of the world's block stands at its parent's position
                                     // (the origin) plus this offset.
                                     .anchor_offset = start,
                                     .tail = [cls = options.start_class](LevelStreamWriter& w) {
                                       write_entry(w, player_object({.spawn_class = cls}));
                                       w.absent();  // no template
                                     }}));
  } else if (options.player) {
    // Without a start the player record hangs directly under the root, with its default fields.
    // When both options are set the start wins and this branch does not run, so there is one
    // player record.
    children.push_back(player_object({}));
  }
  children.push_back(terrain_object({.name = "ground"}, options.terrain ? *options.terrain : hill(), 9,
                                    {options.terrain_texture ? options.terrain_texture : Resource(&grass)}));
  // One material name serves both the backdrop and the clouds; when it is empty, both are written
  // without a material.
  const std::string sky = options.sky_material;
  // A colour of 0 means no backdrop, so a test cannot ask for a backdrop that clears to 0.
  if (options.sky_colour)
    children.push_back(sky_layer({.name = "sky"}, {.mode = 1,
                                                   .record = [sky, colour = options.sky_colour](LevelStreamWriter& w) {
                                                     backdrop(w, colour, sky);
                                                   },
                                                   .first_pass = 1,
                                                   .clear_depth = 1}));
  if (options.clouds)
    children.push_back(sky_layer({.name = "clouds"}, {.mode = 2,
                                                      .record = [sky](LevelStreamWriter& w) { clouds(w, sky); },
                                                      .first_pass = 1,
                                                      .clear_depth = 1}));
  children.push_back(resource_object(LIGHT_CLASS, {.name = "lamp", .anchor_offset = {6, 8, 6}}, [](LevelStreamWriter& w) {
    write_light_record(w, "lamp", LIGHT_KIND_LOCAL, {1, 0.5f, 0.25f}, {0, 0, 0}, 12);
  }));
  // Rows and objects from the test go after the built-in ones, so they do not shift the places of
  // those.
  l.class_rows.insert(l.class_rows.end(), options.class_rows.begin(), options.class_rows.end());
  children.insert(children.end(), options.objects.begin(), options.objects.end());
  // The root is itself a world object, a data block, because the level record has room for a
  // single root. The objects above are its children.
  l.root = data_block({.name = "world", .children = children}, {});
  return l;
}

std::string package_path(const std::string& name) { return res_test::package_path(LEVEL_FOLDER, name, LEVEL_TAG); }

std::vector<uint8_t> music_package(const std::string& name) {
  LevelStreamWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(MUSIC_TYPE, name, 1);
  // The record says that it has no data block, so the package holds a named music record with no
  // sound in it.
  w.no_block(res_test::P_NO_BLOCK);
  w.end_record(r);
  w.trailer();
  return w.data();
}

std::string music_path(const std::string& name) { return res_test::package_path(res_test::P_FOLDER_MUS, name, "mus"); }

// ---------------------------------------------------------------- the gameplay data
void write_unit_templates(LevelStreamWriter& w, const std::vector<UnitTemplate>& templates) {
  for (const UnitTemplate& t : templates) {
    w.u32(1);  // a tag: one template follows
    w.u32(t.version);
    // At most 255 characters go into the zeroed 256 bytes, so the name keeps a terminator.
    std::vector<char> name(256, 0);
    std::memcpy(name.data(), t.name.data(), t.name.size() < 255 ? t.name.size() : 255);
    w.bytes(name.data(), name.size());
    w.u32(t.present);
    // A template marked as not present ends right after that word, and the next tag follows at
    // once.
    if (!t.present) continue;
    w.i32(t.definition_template);
    w.words({t.kind_index, t.kind, t.rank, t.radius, t.unit_word_30, t.command_set});
    w.f32(t.margin_bound);
    w.i32(t.routine_set);
    w.f32(t.group_value);
    w.i32(t.side);
    w.u32(t.template_word_29c);
    w.i32(t.formation_kind);
    w.words({t.range, t.route_step});
    // The version is compared as a signed number: 0xFFFFFFFF counts as -1 and the word is left
    // out, whereas an unsigned test would write it.
    if (static_cast<int32_t>(t.version) > 1) w.u32(t.template_word_2a0);
  }
  // The list has no count; this mark, in the place of the next tag, is what ends it. An empty list
  // is the mark alone.
  w.u32(UNIT_TEMPLATES_END);
}

void write_gameplay_data_record(LevelStreamWriter& w, const std::string& name, const std::vector<UnitTemplate>& t) {
  constexpr uint32_t ACTIONS_END = 65000, GROUPS_BEGIN = 300, GROUPS_END = 301, DEFINITIONS_BEGIN = 401,
                     DEFINITIONS_END = 402;
  const size_t r = w.begin_record(GAMEPLAY_DATA_TYPE, name, 0);
  // The actions, groups and definitions are written empty, with an end mark straight away, so that
  // the reader gets through them to the unit templates.
  w.words({ACTIONS_END, GROUPS_BEGIN, GROUPS_END, DEFINITIONS_BEGIN, DEFINITIONS_END});
  write_unit_templates(w, t);
  w.end_record(r);
}

// ---------------------------------------------------------------- the level type
void plant_level_constants() { plant_image_bytes(level_image_bytes(LEVEL_FOLDER)); }

// Does not register the level type, unlike install_level_type: a test that starts from here has to
// do that itself before it loads a level.
void prepare_level_type_start_up() {
  plant_level_constants();
  register_type_26();
  scene_state_reset();
  init_scene_objects();
}

void install_level_type() {
  plant_level_constants();
  register_level_type();
}

// Sets up the store, the slot table and the classes before the scene objects. It registers no
// resource types; install_world_types does that part.
void start_object_world() {
  clear_handle_cache();
  init_object_store();
  slot_table_init(128, 0);
  register_all_classes();
  scene_state_reset();
  init_scene_objects();
}

void write_path_instance(LevelStreamWriter& w, const std::string& name, int32_t version, const PathInstanceData& p) {
  const size_t r = w.begin_record(PATH_INSTANCE_TYPE, name, version);
  for (float f : p.position) w.f32(f);
  for (float f : p.rotation) w.f32(f);
  for (float f : p.colour) w.f32(f);
  w.u32(p.word);
  // The definition is embedded in the instance's record or marked absent; it is not looked up by
  // name here. The flags after it exist from version 2 on, so versions 0 and 1 have the same
  // layout.
  if (p.definition)
    p.definition(w);
  else
    w.absent();
  if (version >= 2) w.u32(p.flags);
  w.end_record(r);
}

// Registers the resource types that the levels built here draw on. The level type comes last,
// through install_level_type, which also plants its image constants, so a test needs no separate
// call for those.
void install_world_types() {
  register_pak_type();
  register_txr_type();
  register_mtl_type();
  register_vxo_type();
  register_mus_type();
  register_sfb_type();
  register_spl_type();
  register_type_5();
  register_lnf_type();
  register_spc_type();
  register_lne_type();
  register_skc_type();
  register_sky_type();
  register_dcm_type();
  register_terrain_type();
  register_water_type();
  register_type_26();
  register_sound_set_type();
  install_level_type();
}

}  // namespace level
