// What every entity class's load, unload and handler write the same way, written once: the
// damage-stage row and the damage-table builder, the class block's pointing at its values, the
// walkers over the classes a class load acquires, the first word of a message's data, and the
// DEFAULT_STATE cases that only read the entity's own head.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "game/entity_base/entity_base_constants.h"
#include "game/object_framework/entity_class_block.h"

// One damage stage of a class's row: when a hit takes the hit-point fraction from above
// `threshold`, `count` objects of effect class `cls` (group 4; negative = none) spawn at the
// node. `node` is the class's own code for the node (each family says what its codes name).
struct DamageStage {
  float threshold = 0.0f;
  int16_t cls = 0, count = 0;
  uint8_t node = 0;
};

// At most DAMAGE_STAGES_MAX stages (entity_base_constants.h: the room in the table's entries).
constexpr size_t DEATH_ANIMS_MAX = 2;  // the room in each death-animation list

// Clears the table and writes one entry per stage in row order (at most DAMAGE_STAGES_MAX), each
// at the model node `node_of(stage.node)` gives. The node of each stage is asked for in row order,
// right before its entry is written. The death-animation lists are left empty.
template <class NodeOf>
void damage_table_build(DamageEffectList& t, std::span<const DamageStage> stages, NodeOf&& node_of);

// Appends one animation to the table's death list or to its list for a death without ground
// contact; a full list (DEATH_ANIMS_MAX) takes nothing more and logs a line.
void damage_table_add_death(DamageEffectList& t, uint32_t animation, int32_t repeats);
void damage_table_add_alt_death(DamageEffectList& t, uint32_t animation, int32_t repeats);

// Releases the handles of both death lists (the plain one first) and zeroes them; the counts and
// the entries stay until the next class load clears the table.
void damage_table_release_deaths(DamageEffectList& t);

// Points a class block's 65 words at the 65 values from `values` on, then sets the entries that
// are no values: the motion parameters, the reference node, the animation set (0 for none), the
// plain 1 and the damage table.
void entity_class_point_block(EntityClassBlock& block, uint32_t values, uint32_t motion_params,
                              uint32_t reference_node, uint32_t anim_set, uint32_t damage_effects);

// The classes a class load takes are ClassRef lists (class_registration.h: acquire_classes and
// release_classes); these take one group's list of slots, where `none` marks an empty place.
constexpr uint8_t NO_ENTITY_CLASS = 0xFF;
void acquire_group_classes(uint32_t group, std::span<const uint8_t> classes);
void release_group_classes(uint32_t group, std::span<const uint8_t> classes);

// The first word of a message's data into `out`; false, with one log line that names the family's
// tag and the message, when the sender gave no data (a script's or a damaged level's message).
bool entity_data_word(const char* tag, uint32_t data, uint32_t id, uint32_t& out);

// The DEFAULT_STATE cases that read only the entity's own head: MSG_DESTRUCT (the model copy
// released and its field cleared), MSG_SET_PLACEMENT, MSG_GET_PLACEMENT and MSG_GET_INSTANCE (the
// model handle into the data word; without a data word nothing is written and a line is logged
// under `tag`). Answers 1 for these, 0 for any other message.
uint32_t entity_default_case(const char* tag, uint32_t handle, uint32_t body, uint32_t id, uint32_t data);

template <class NodeOf>
void damage_table_build(DamageEffectList& t, std::span<const DamageStage> stages, NodeOf&& node_of) {
  t = DamageEffectList{};
  constexpr size_t room = static_cast<size_t>(DAMAGE_STAGES_MAX);
  for (const DamageStage& s : stages.first(stages.size() < room ? stages.size() : room)) {
    const int16_t node = static_cast<int16_t>(node_of(s.node));
    t.entries[t.entry_count++] = {s.threshold, s.cls, s.count, node, 0};
  }
}
