#include "tests/support/level_builder.h"

#include <cstring>

#include "generated/drawable_kinds/lights.h"
#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/object_records.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/players.h"
#include "generated/resources/byte_stream.h"
#include "generated/resources/package_records.h"
#include "generated/resources/resource_types.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/resource_stand_ins.h"

namespace level {

namespace {

void vec3(LevelStreamWriter& w, const Vec3& v) { w.floats({v.x, v.y, v.z}); }
void mat3(LevelStreamWriter& w, const Mat3& m) {
  for (const auto& row : m.m) w.floats({row[0], row[1], row[2]});
}
void floats4(LevelStreamWriter& w, const float (&v)[4]) { w.floats({v[0], v[1], v[2], v[3]}); }

}  // namespace

void write_entry(LevelStreamWriter& w, const Entry& e) {
  if (e)
    e(w);
  else
    w.absent();
}

// ---------------------------------------------------------------- object records
Entry player_object(const PlayerObject& p) {
  return [p](LevelStreamWriter& w) {
    const size_t r = w.begin_object(PLAYER_GROUP, 0, 0, p.class_version);
    for (int i = 0; i < 64; ++i) w.u8(p.block_fill);
    w.u32(p.record_word);
    w.u32(p.port);
    if (p.class_version >= 1) w.words({p.start_item, p.spawn_class});
    if (p.class_version >= 2) w.u32(p.record_word_2);
    if (p.class_version >= 3) w.f32(p.start_value);
    w.end_object(r);
  };
}

namespace {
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
  if (v == 0) w.i32(u.side);
  w.u32(0);  // read and not used
  w.u32(u.template_word_29c);
  w.i32(u.formation_kind);
  w.i32(u.template_index);
  w.words({u.recruit_mode, u.squad_id, u.flag, u.range, u.options, u.flags});
  write_entry(w, u.fixed_target);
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

Entry entity(const Entity& e) {
  return [e](LevelStreamWriter& w) {
    const int32_t v = e.version;
    const size_t r = w.begin_object(2, e.cls, v, 0);
    vec3(w, e.position);
    w.u32(0);  // read and dropped: level data gives no hit points
    w.u32(e.initial_state);
    write_entry(w, e.owner);
    if (v >= 1) w.i32(e.side);
    if (v >= 7) w.u32(e.level_extra_a);
    if (v >= 8) w.f32(e.launch_request);
    if (v >= 10) w.u32(e.level_extra_b);
    unit_block(w, v, e.unit);
    w.end_object(r);
  };
}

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
    w.u32(static_cast<uint32_t>(o.children.size()));
    for (const Entry& child : o.children) write_entry(w, child);
    if (o.tail) o.tail(w);
    w.end_object(r);
  };
}

Entry terrain_object(WorldObject head, const VhmTerrain& terrain, uint32_t vhm_version) {
  constexpr uint32_t TERRAIN_CLASS = 11, VHM_TYPE = 14;
  head.cls = TERRAIN_CLASS;
  head.children.clear();
  head.tail = [terrain, vhm_version, name = head.name](LevelStreamWriter& w) {
    const size_t r = w.begin_record(VHM_TYPE, name.empty() ? "terrain" : name, vhm_version);
    write_vhm_head(w, terrain, 0);
    w.absent();  // the one texture record
    write_vhm_maps(w, terrain);
    if (vhm_version >= 9) {
      write_vhm_feature_counts(w, 0, static_cast<uint32_t>(terrain.features.size()));
      write_vhm_features(w, terrain);
    }
    w.end_record(r);
  };
  return world_object(head);
}

Entry level_script(const LevelScript& s) {
  return [s](LevelStreamWriter& w) {
    constexpr uint32_t EVENTS = 16, PLACES = 10;
    const int32_t v = s.group_version;
    const size_t r = w.begin_object(7, 0, v, 0);
    w.name64(s.name);
    write_entry(w, s.root);
    for (uint32_t i = 0; i < EVENTS; ++i) {
      const ScriptEvent e = i < s.events.size() ? s.events[i] : ScriptEvent{0, 0, "", {}, {}};
      w.u32(e.active);
      if (v >= 1) w.u32(e.flags);
      w.name64(e.name);
      if (!e.active) continue;
      for (const std::vector<Entry>* list : {&e.conditions, &e.actions})
        for (uint32_t k = 0; k < PLACES; ++k) write_entry(w, k < list->size() ? (*list)[k] : Entry{});
    }
    if (v >= 2)
      for (uint32_t i = 0; i < EVENTS; ++i) w.i32(i < s.event_slots.size() ? s.event_slots[i] : -1);
    if (v >= 3) w.u32(s.enabled);
    w.end_object(r);
  };
}

// ---------------------------------------------------------------- the level record
void write_level_record(LevelStreamWriter& w, const Level& l) {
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
  if (v >= 1) {
    vec3(w, l.box_min);
    vec3(w, l.box_max);
    if (v >= 2) w.u32(l.fog_enabled);
    if (v >= 3) w.u32(l.motion_factor_flag);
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

std::string package_path(const std::string& name) { return res_test::package_path(LEVEL_FOLDER, name, LEVEL_TAG); }

// ---------------------------------------------------------------- the gameplay data
void write_unit_templates(LevelStreamWriter& w, const std::vector<UnitTemplate>& templates) {
  for (const UnitTemplate& t : templates) {
    w.u32(1);  // a tag: one template follows
    w.u32(t.version);
    std::vector<char> name(256, 0);
    std::memcpy(name.data(), t.name.data(), t.name.size() < 255 ? t.name.size() : 255);
    w.bytes(name.data(), name.size());
    w.u32(t.present);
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
    if (static_cast<int32_t>(t.version) > 1) w.u32(t.template_word_2a0);
  }
  w.u32(UNIT_TEMPLATES_END);
}

void write_gameplay_data_record(LevelStreamWriter& w, const std::string& name, const std::vector<UnitTemplate>& t) {
  constexpr uint32_t ACTIONS_END = 65000, GROUPS_BEGIN = 300, GROUPS_END = 301, DEFINITIONS_BEGIN = 401,
                     DEFINITIONS_END = 402;
  const size_t r = w.begin_record(GAMEPLAY_DATA_TYPE, name, 0);
  w.words({ACTIONS_END, GROUPS_BEGIN, GROUPS_END, DEFINITIONS_BEGIN, DEFINITIONS_END});
  write_unit_templates(w, t);
  w.end_record(r);
}

// ---------------------------------------------------------------- the level type, for tests
namespace {

uint32_t stand_in_create(uint32_t) { return crt_calloc(1, sizeof(LoadedLevel)); }

void for_each_class_row(const LoadedLevel& l, void (*f)(uint32_t group, uint32_t cls)) {
  for (uint32_t row : l.class_list)
    if (row) f(row >> 16, row & 0xFFFF);
}

void stand_in_destroy(uint32_t, uint32_t payload) {
  if (!payload) return;
  if (const uint32_t root = guest_ref<LoadedLevel>(payload).root_object) destroy_object(root);
  for_each_class_row(guest_ref<LoadedLevel>(payload), &release_class);
  crt_free(payload);
}

uint32_t stand_in_visit(uint32_t, uint32_t payload, uint32_t flags, uint32_t argument) {
  return flags | (payload ? visit_object(guest_ref<LoadedLevel>(payload).root_object, argument) : 0);
}

uint32_t stand_in_load(uint32_t, uint32_t stream, uint32_t version, uint32_t payload) {
  GuestStackFrame frame;
  const uint32_t scratch = frame.alloc(64 * 4);
  if (!scratch || !payload) return 0;
  auto skip_words = [&](uint32_t n) { stream_read_u32_array(stream, scratch, n); };
  player_count() = 0;
  if (version >= 4)
    if (const uint32_t embedded = load_resource(stream)) release_resource(embedded);
  // The lights, as the level loader hands them to the light code.
  const uint32_t light = scratch + 4 * 60;  // four words past the names' scratch
  stream_read_u32_array(stream, light, 4);
  set_light_direction_b(light);
  if (version >= 6) {
    stream_read_u32_array(stream, light, 4);
    set_light_direction(light);
  }
  if (version >= 8) {
    stream_read_u32_array(stream, light, 4);
    set_light_color(light);
  }
  skip_words(5 + 3 + 3 + 1);        // fog, projection, the two vectors and the scalar
  if (version >= 1) {
    stream_read_u32_array(stream, payload + offsetof(LoadedLevel, box_min), 3);
    stream_read_u32_array(stream, payload + offsetof(LoadedLevel, box_max), 3);
    if (version >= 2) skip_words(1);  // fog on
    if (version >= 3) skip_words(1);  // motion factor flag
    if (version >= 5) stream_read_u32_array(stream, payload + offsetof(LoadedLevel, class_list), 32);
    if (version >= 7) skip_words(1);
  }
  if (version >= 9) skip_words(1);   // music track
  if (version >= 10) skip_words(2);  // select values
  if (version >= 12) skip_words(1);  // element value
  if (version >= 15) skip_words(1);  // end stream index
  for (uint32_t v : {11u, 13u, 14u})
    if (version >= v) stream_read_exact(stream, scratch, 64);  // the three names
  const uint32_t root = load_object_record(stream);
  guest_ref<LoadedLevel>(payload).root_object = root;
  for_each_class_row(guest_ref<LoadedLevel>(payload), &acquire_class);
  return 1;
}

uint32_t stand_in_size(uint32_t, uint32_t, uint32_t) { return sizeof(LoadedLevel); }

template <auto Fn>
uint32_t synthetic(const char* name) {
  return dispatch_register_synthetic(&guest_adapter<Fn, guest_conv_cdecl>, name);
}

}  // namespace

void register_level_type_stand_in() {
  ResourceTypeDescriptor d{};
  d.type_index = LEVEL_TYPE;
  std::strcpy(d.folder, LEVEL_FOLDER);
  std::memcpy(d.tag, LEVEL_TAG, 3);
  d.record_version = 15;
  d.type_flags = TYPE_UNIQUE_NAMES | TYPE_NO_MISS_REPORT;
  d.create = synthetic<&stand_in_create>("level_stand_in_create");
  d.destroy = synthetic<&stand_in_destroy>("level_stand_in_destroy");
  d.visit = synthetic<&stand_in_visit>("level_stand_in_visit");
  d.load = synthetic<&stand_in_load>("level_stand_in_load");
  d.memory_size = synthetic<&stand_in_size>("level_stand_in_size");
  const uint32_t g = crt_calloc(1, sizeof d);
  guest_write(g, d);
  register_resource_type(g, 4);
  crt_free(g);
}

const LoadedLevel* loaded_level(uint32_t level_handle) {
  const uint32_t payload = level_handle ? resource_payload(level_handle) : 0;
  return payload ? &guest_ref<LoadedLevel>(payload) : nullptr;
}

}  // namespace level
