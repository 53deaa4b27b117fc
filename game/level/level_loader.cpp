// Level loader: the load routine of the level type. It reads the rest of a level package record
// by its data version into the level record and applies the level to the running game: random
// streams and line-of-sight cache reset, the previous music dropped and the new one found, lights,
// fog, projection, world box and scene-tree size, the global motion factor, the root object from
// the level stream, the level's classes, its lights and terrain re-armed.
#include <cstring>

#include "game/control_pipelines/control_pipelines.h"
#include "game/drawable_kinds/drawable_kinds.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/random.h"
#include "game/math/vec3.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/stream_readers.h"
#include "game/scene_objects/scene_instances.h"
#include "game/level/level.h"
#include "game/level/level_state.h"
#include "game/terrain_object/terrain_object.h"
#include "game/resources/scratch_string.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/x87.h"

namespace {

LevelRecord& level_at(uint32_t record) { return guest_ref<LevelRecord>(record); }
uint32_t field(uint32_t record, size_t offset) { return record + static_cast<uint32_t>(offset); }

void read_words(uint32_t stream, uint32_t record, size_t offset, uint32_t count) {
  stream_read_u32_array(stream, field(record, offset), count);
}

// A name field read as 64 raw bytes: the last byte is made the terminator, so a name that fills
// the field cannot run on into the next field or past the record when it is read as text. A field
// the file ends inside (a failed read, or one that ran past the file's end) is no name: the piece
// of it the file held would name another resource.
void read_name(uint32_t stream, uint32_t record, size_t offset) {
  if (!stream_read_exact(stream, field(record, offset), LEVEL_NAME_FIELD_BYTES) || stream_overrun(stream))
    guest_write<uint8_t>(field(record, offset), 0);
  guest_write<uint8_t>(field(record, offset) + LEVEL_NAME_FIELD_BYTES - 1, 0);
}

// Class-list words name a group and a class slot of it; words that can name no class (a group
// outside 1..13, a slot beyond the group's slots) are logged and dropped, so that the level
// acquires and releases the same classes.
void check_class_list(uint32_t handle, uint32_t record) {
  for (uint32_t i = 0; i < LEVEL_CLASS_LIST_WORDS; ++i) {
    const uint32_t word = level_at(record).class_list[i];
    if (!word) continue;
    const uint32_t group = word >> 16, cls = word & 0xFFFF;
    if (group >= 1 && group <= OBJECT_GROUPS_USED && cls < static_cast<uint32_t>(GROUP_REGISTRY_SHAPES[group].slot_count))
      continue;
    if (rate_first_then_pow2(level_state().bad_class_word, 8))
      log_line("[LEVEL] level %08X: class-list word %u (%08X) names no class; dropped", handle, i, word);
    level_at(record).class_list[i] = 0;
  }
}

// The scene-tree size of a world box: the farther corner's distance from the origin within the
// two thresholds, the default for the default box or a box below the lower threshold.
float tree_size(uint32_t min, uint32_t max) {
  GuestStackFrame frame;
  const uint32_t corner = frame.alloc(12);
  if (!corner) return TREE_SIZE_DEFAULT;
  vec3_set(corner, LEVEL_DEFAULT_BOX_EXTENT, LEVEL_DEFAULT_BOX_EXTENT, LEVEL_DEFAULT_BOX_EXTENT);
  const float a = vec3_length(min), b = vec3_length(max), c = vec3_length(corner);
  if (F87(a) == F87(c) && F87(b) == F87(c)) return TREE_SIZE_DEFAULT;
  const float r = F87(b) > F87(a) ? b : a;
  if (!(F87(r) > F87(K_TREE_SIZE_LOW()))) return TREE_SIZE_DEFAULT;
  if (F87(r) > F87(K_TREE_SIZE_HIGH())) return TREE_SIZE_MAX;
  return r;
}

void find_music(uint32_t handle, uint32_t record) {
  const size_t name = guest_read<uint32_t>(ALTERNATE_MUSIC_FLAG_ADDR) ? offsetof(LevelRecord, alt_music_name)
                                                                     : offsetof(LevelRecord, music_name);
  level_music() = find_or_load_resource(MUSIC_TYPE, field(record, name));
  if (level_music()) return;
  // The level's own name, cut at the marker text.
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc(LEVEL_NAME_BUFFER_BYTES);
  if (!buffer) return;
  if (const uint32_t own = resource_name(handle)) guest_text_copy(buffer, own, LEVEL_NAME_BUFFER_BYTES);
  char* text = reinterpret_cast<char*>(g2h(buffer));
  const char* marker = reinterpret_cast<const char*>(g2h(SFB_NAME_MARKER_ADDR));
  if (*marker)
    if (char* cut = std::strstr(text, marker)) *cut = 0;
  level_music() = find_or_load_resource(MUSIC_TYPE, buffer);
}

}  // namespace

uint32_t level_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t record) {
  if (!record) return 1;
  // 1. The previous level's music goes; a stream whose last reference went is destroyed now.
  if (const uint32_t music = level_music()) {
    music_suspend(music);
    release_resource(music);
    level_music() = 0;
    update_timed_resources();
  }
  guest_write<uint32_t>(LEVEL_MODE_FLAG_ADDR, 0);
  guest_write<int32_t>(PLAYER_COUNT_ADDR, 0);
  random_reset();
  line_of_sight_cache_clear();
  level_at(record).embedded_resource = version <= 3 ? 0 : load_resource(stream);
  load_level_sfb(resource_name(handle));

  // Lights, fog, projection, the two vectors and the scalar.
  read_words(stream, record, offsetof(LevelRecord, light_direction_b), 4);
  if (version >= 6) read_words(stream, record, offsetof(LevelRecord, light_direction), 4);
  if (version >= 8) read_words(stream, record, offsetof(LevelRecord, light_colour), 4);
  read_words(stream, record, offsetof(LevelRecord, fog_start), 5);
  stream_read_vec3_array(stream, field(record, offsetof(LevelRecord, aux_vector_a)), 1);
  stream_read_vec3_array(stream, field(record, offsetof(LevelRecord, aux_vector_b)), 1);
  read_words(stream, record, offsetof(LevelRecord, aux_scalar), 1);

  if (version >= 1) {
    GuestStackFrame frame;
    const uint32_t corners = frame.alloc(24);
    if (corners) {
      stream_read_vec3_array(stream, corners, 1);
      stream_read_vec3_array(stream, corners + 12, 1);
      level_apply_world_box(handle, corners, corners + 12);
      std::memcpy(g2h(LEVEL_DEFAULT_BOX_ADDR), g2h(corners), 24);
      scene_trees_rebuild(tree_size(corners, corners + 12), DRAW_TREE_DEPTH, QUERY_TREE_DEPTH);
    }
    if (version >= 2) read_words(stream, record, offsetof(LevelRecord, fog_enabled), 1);
    if (version >= 3) read_words(stream, record, offsetof(LevelRecord, motion_factor_flag), 1);
    if (version >= 5) {
      read_words(stream, record, offsetof(LevelRecord, class_list), LEVEL_CLASS_LIST_WORDS);
      check_class_list(handle, record);
    }
    if (version >= 7) read_words(stream, record, offsetof(LevelRecord, aux_value_c), 1);
  }
  level_at(record).music_track = 0;
  if (version >= 9) read_words(stream, record, offsetof(LevelRecord, music_track), 1);
  if (level_at(record).music_track < 0) level_at(record).music_track = 0;
  if (version >= 10) {
    read_words(stream, record, offsetof(LevelRecord, select_value_a), 2);
    guest_write<float>(LEVEL_DEFAULT_PAIR_ADDR + 4, level_at(record).select_value_a);
    guest_write<float>(LEVEL_DEFAULT_PAIR_ADDR, level_at(record).select_value_b);
  }
  if (version >= 12) read_words(stream, record, offsetof(LevelRecord, element_value), 1);
  level_at(record).end_stream_index = -1;
  if (version >= 15) read_words(stream, record, offsetof(LevelRecord, end_stream_index), 1);
  guest_write<int32_t>(LEVEL_STREAM_INDEX_ADDR, level_at(record).end_stream_index);
  level_at(record).music_name[0] = 0;
  level_music() = 0;
  if (version >= 11) read_name(stream, record, offsetof(LevelRecord, music_name));
  if (version >= 13) read_name(stream, record, offsetof(LevelRecord, extra_name));
  if (version < 13 || level_at(record).extra_name[0] == 0)
    std::memcpy(level_at(record).extra_name, g2h(LEVEL_EXTRA_NAME_DEFAULT_ADDR), LEVEL_EXTRA_NAME_DEFAULT_BYTES);
  if (version >= 14) read_name(stream, record, offsetof(LevelRecord, alt_music_name));
  find_music(handle, record);

  set_light_direction_b(field(record, offsetof(LevelRecord, light_direction_b)));
  set_light_direction(field(record, offsetof(LevelRecord, light_direction)));
  set_light_color(field(record, offsetof(LevelRecord, light_colour)));
  {
    const LevelRecord& l = level_at(record);
    guest_write<uint32_t>(FOG_STATE_ENABLED_ADDR, l.fog_enabled);
    guest_write<float>(FOG_STATE_START_ADDR, l.fog_start);
    guest_write<float>(FOG_STATE_END_ADDR, l.fog_end);
    guest_write<uint32_t>(FOG_STATE_COLOUR_ADDR, l.fog_colour);
    guest_write<float>(CAMERA_PROJECTION_A_ADDR, l.projection_a);
    guest_write<float>(CAMERA_PROJECTION_B_ADDR, l.projection_b);
  }

  // The root object, unless the record ended before it: a damaged level loads nothing more.
  if (stream_overrun(stream) || package_damaged(stream)) {
    if (rate_first_then_pow2(level_state().cut_short, 8))
      log_line("[LEVEL] level %08X: the level record ends early; its root object is not read", handle);
    level_at(record).root_object = 0;
  } else {
    level_at(record).root_object = load_object_record(stream);
  }
  // A world-object tree is placed with a zero offset (each object gets its placement message).
  if (const uint32_t root = level_at(record).root_object; root && handle_group(root) == WORLD_GROUP) {
    if (const uint32_t body = resolve_cached(root)) {
      GuestStackFrame frame;
      const uint32_t zero = frame.alloc(12);
      if (zero) group11_move_to(root, zero, body + static_cast<uint32_t>(offsetof(WorldObjectHead, position)));
    }
  }

  if (guest_read<uint32_t>(FOG_STATE_ENABLED_ADDR) == 0)
    shader_constant_reset();
  else
    set_fog(guest_read<float>(FOG_STATE_START_ADDR), guest_read<float>(FOG_STATE_END_ADDR),
            guest_read<uint32_t>(FOG_STATE_COLOUR_ADDR));
  set_global_factor(level_at(record).motion_factor_flag ? LEVEL_MOTION_FACTOR : 0.0f);
  level_acquire_classes(record);

  // The level's lights back into the light tree, its terrain on the timed-update list.
  for_each_live_instance(WORLD_GROUP, LIGHT_WORLD_CLASS, [](uint32_t h) {
    if (const uint32_t light = handle_field_d0_b(h)) light_announce(light);
  });
  for_each_live_instance(WORLD_GROUP, TERRAIN_WORLD_CLASS, [](uint32_t h) {
    if (const uint32_t terrain = handle_field_d0_b(h)) register_timed_resource(terrain, 1);
  });
  slot_table_clear_high();
  slot_table_set(PLAYER_MATCH_SLOT_A, 0, 0);
  slot_table_set(PLAYER_MATCH_SLOT_B, 0, 0);
  if (level_has_world() == 0)
    if (const uint32_t object = group11_find_by_name(LEVEL_WORLD_OBJECT_NAME_ADDR)) {
      group11_set_hidden(object, 0);
      group11_set_no_collide(object, 0);
    }
  return 1;
}
