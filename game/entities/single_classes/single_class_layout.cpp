// Single entity class layout: the shared bodies every single class runs through its row:
// registration (descriptor, class record, 65-word class block), the class load and unload in the
// row's own step order, construction of a pool slot's model, the set-up, the message handler
// with the DEFAULT_STATE cases, the alive state and the death form of the row, deploy and
// undeploy by the row's orders, the single-weapon aim and the fire routine.
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

#include "game/entity_base/entity_services.h"
#include "game/entity_base/entity_base_routines.h"
#include "game/drawable_kinds/attached_shapes.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entity_motion/entity_motion_routines.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/sound_layer.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/random.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/group_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_state.h"
#include "game/terrain_object/terrain_object.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }

// Looks up the slot's row and logs when there is none. It still returns the null, so each caller
// must test the result before using it; registration, load, unload, construction and set-up all
// return at once in that case. The deploy and aim routines call single_class_row directly and stay
// silent.
const SingleClassRow* row_or_log(uint32_t slot, const char* what) {
  const SingleClassRow* s = single_class_row(slot);
  if (!s) log_line("[SINGLE] %s: entity class %u has no row", what, slot);
  return s;
}

// Turns a host pointer to a name inside the class data into the guest address that the resource
// and node routines take. The name's byte distance from the start of the structure is added to the
// guest base, so a name 0x40 bytes in becomes data + 0x40. The pointer must lie inside the
// structure at this same data address; any other pointer gives a meaningless address.
uint32_t name_at(uint32_t data, const char* name) {
  return data + static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(name) -
                                      reinterpret_cast<const uint8_t*>(&single_data(data)));
}

// The guest copy of the reference node's name, the same in every class.
uint32_t reference_name() {
  // The buffer is made on first use and then kept for every class. If the allocation fails the
  // field stays 0, the caller gets address 0, and the next call tries again.
  SingleClassesState& s = single_classes_state();
  if (!s.reference_name) {
    s.reference_name = crt_calloc(1, SINGLE_NAME_BYTES);
    if (s.reference_name)
      std::snprintf(reinterpret_cast<char*>(g2h(s.reference_name)), SINGLE_NAME_BYTES, "%s",
                    single_k::REFERENCE_NODE_NAME);
  }
  return s.reference_name;
}

// Builds each resource and node name from the slot number, with an index where a kind has several.
// The texts stay in the class data because the load steps pass their guest addresses on, so this
// must run before any class load. snprintf cuts a name that is too long to its array and still
// terminates it, so such a name would fail its lookup without overrunning its neighbour.
void write_names(SingleClassNames& n, uint32_t slot) {
  std::snprintf(n.model, sizeof n.model, single_k::MODEL_NAME, slot);
  for (uint32_t i = 0; i < SINGLE_AIM_PARTS_MAX; ++i)
    std::snprintf(n.aim_nodes[i], sizeof n.aim_nodes[i], single_k::AIM_NODE_NAME, slot, i);
  std::snprintf(n.mount_node, sizeof n.mount_node, single_k::MOUNT_NODE_NAME, slot);
  for (uint32_t i = 0; i < 2; ++i) {
    std::snprintf(n.barrel_nodes[i], sizeof n.barrel_nodes[i], single_k::BARREL_NODE_NAME, slot, i);
  }
  for (uint32_t i = 0; i < 3; ++i)
    std::snprintf(n.effect_nodes[i], sizeof n.effect_nodes[i], single_k::EFFECT_NODE_NAME, slot, i);
  for (uint32_t i = 0; i < 2; ++i)
    std::snprintf(n.launcher_nodes[i], sizeof n.launcher_nodes[i], single_k::LAUNCHER_NODE_NAME, slot, i);
  for (uint32_t i = 0; i < 5; ++i)
    std::snprintf(n.attach_nodes[i], sizeof n.attach_nodes[i], single_k::ATTACH_NODE_NAME, slot, i);
  std::snprintf(n.death_sound, sizeof n.death_sound, single_k::DEATH_SOUND_NAME, slot);
  std::snprintf(n.running_sound, sizeof n.running_sound, single_k::RUNNING_SOUND_NAME, slot);
  std::snprintf(n.switch_node, sizeof n.switch_node, single_k::SWITCH_NODE_NAME, slot);
  std::snprintf(n.deploy, sizeof n.deploy, single_k::DEPLOY_NAME, slot);
  for (uint32_t i = 0; i < 2; ++i) std::snprintf(n.death[i], sizeof n.death[i], single_k::DEATH_NAME, slot, i);
  for (uint32_t i = 0; i < 36; ++i) std::snprintf(n.anims[i], sizeof n.anims[i], single_k::ANIM_NAME, slot, i);
  for (uint32_t i = 0; i < SINGLE_NAMED_NODES_MAX; ++i)
    std::snprintf(n.nodes[i], sizeof n.nodes[i], single_k::NAMED_NODE_NAME, slot, i);
  for (uint32_t i = 0; i < SINGLE_EXTRA_ANIMS_MAX; ++i)
    std::snprintf(n.extra_anims[i], sizeof n.extra_anims[i], single_k::EXTRA_ANIM_NAME, slot, i);
}

}  // namespace

// ---------------------------------------------------------------- registration
uint32_t single_class_data(uint32_t slot) { return slot < 128 ? single_classes_state().class_data[slot] : 0; }

namespace {

// Entry n of the block by its member (entry n = +4n).
template <class M>
uint32_t entry_index(M EntityClassBlock::*member) {
  // The byte distance of the member from the start of a scratch block, divided by the 4-byte entry
  // size: a member at byte 12 is entry 3. The same number indexes SingleClassData::values, which
  // ties each block entry to its value.
  EntityClassBlock b{};
  return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(&(b.*member)) - reinterpret_cast<const uint8_t*>(&b)) / 4;
}

// Floats are kept as their raw bits, since the values array holds plain words for both floats and
// integers. A reader must therefore use the type the entry was written with: put_float for entries
// read as float, put_int for the millisecond entries.
void put_float(SingleClassData& d, uint32_t EntityClassBlock::*member, float v) {
  d.values[entry_index(member)] = std::bit_cast<uint32_t>(v);
}
void put_int(SingleClassData& d, uint32_t EntityClassBlock::*member, int32_t v) {
  d.values[entry_index(member)] = static_cast<uint32_t>(v);
}

// The class's values from the defaults the game's data would hold.
void default_values(SingleClassData& d) {
  // These are only starting values: single_class_register calls the row's own_values afterwards,
  // and whatever that writes wins. An entry not set by either keeps the 0 from the clearing of the
  // class data.
  put_float(d, &EntityClassBlock::hit_points_max, single_k::HIT_POINTS);
  put_float(d, &EntityClassBlock::primary_supply_max, single_k::PRIMARY_SUPPLY);
  put_float(d, &EntityClassBlock::secondary_supply_max, single_k::SECONDARY_SUPPLY);
  put_float(d, &EntityClassBlock::primary_fire_value, single_k::SCATTER);
  put_float(d, &EntityClassBlock::collision_radius, single_k::CLASS_SIZE);
  put_float(d, &EntityClassBlock::forward_speed_max, single_k::FORWARD_SPEED);
  put_float(d, &EntityClassBlock::orient_value, single_k::CONE_DEGREES);
  put_float(d, &EntityClassBlock::handler_chance, single_k::WRECK_CHANCE);
  put_int(d, &EntityClassBlock::state_timer_ms, single_k::DEATH_DELAY_MS);
  put_int(d, &EntityClassBlock::timed_mode_ms, single_k::FADE_OUT_MS);
  // The mass goes into the motion parameters and not into the values array, because fill_block
  // hands that structure's address to the block separately.
  d.motion_params[0] = single_k::MASS;
}

// The 65 words: zeroed, then each entry pointing to its value; four entries are the exceptions.
void fill_block(uint32_t data, bool anim_set) {
  // Gives the guest address of a member from its offset. The block stores addresses and not
  // values, so the class data must stay where it is for as long as entities point to its block.
  const auto at = [data](size_t offset) { return data + static_cast<uint32_t>(offset); };
  // A class without an animation set passes 0 in place of the table's address. Readers of block
  // entries, such as the action animation case in alive_state, test for 0 before they follow the
  // address.
  entity_class_point_block(single_data(data).block, data, at(offsetof(SingleClassData, motion_params)),
                           at(offsetof(SingleClassData, reference_node)),
                           anim_set ? at(offsetof(SingleClassData, anim_table)) : 0, at(offsetof(SingleClassData, damage)));
}

}  // namespace

void single_class_descriptor(uint32_t registry, uint32_t slot, uint32_t body_size, uint32_t class_load,
                             uint32_t class_unload, uint32_t handler) {
  // The class's load, unload and handler routines come from the caller, while the stream load and
  // visit routines are the same for every single class. The descriptor's storage is chosen by
  // group and slot, so each class has its own.
  ClassTraits t;
  t.body_size = body_size;
  t.class_load = class_load;
  t.class_unload = class_unload;
  t.handler = handler;
  t.stream_load = guest_addr::entity_base_load;
  t.visit = entity_visit_routine_word();
  t.data_version = 0;
  t.class_flags = 1;
  register_class(registry, slot, class_descriptor_storage(ENTITY_GROUP, slot), t);
}

void single_class_register(uint32_t registry, uint32_t slot) {
  const SingleClassRow* row = row_or_log(slot, "register");
  if (!row) return;
  single_class_descriptor(registry, slot, row->body_size, row->routines.class_load(), row->routines.class_unload(),
                          row->routines.handler());
  SingleClassesState& s = single_classes_state();
  // Registering a class again reuses the block it already has, so the address stays the same and
  // its contents are reset below. If the allocation fails, the class is already registered but
  // class_data stays 0; class load, construction and set-up then find no data and return.
  if (!s.class_data[slot]) s.class_data[slot] = crt_calloc(1, sizeof(SingleClassData));
  const uint32_t data = s.class_data[slot];
  if (!data) {
    if (rate_first(s.no_memory, 4)) log_line("[SINGLE] no memory for the class data of entity class %u", slot);
    return;
  }
  // The order matters here. The clearing wipes the template, node and resource handles along with
  // the values, so it may not run while the class is loaded. The defaults come next, then the
  // row's own values over them.
  std::memset(g2h(data), 0, sizeof(SingleClassData));
  SingleClassData& d = single_data(data);
  default_values(d);
  if (row->own_values) row->own_values(data);
  write_names(d.names, slot);
  fill_block(data, !row->no_anim_set);
}

// ---------------------------------------------------------------- class load and unload
namespace {

// Builds one aim record for each aimable part in a temporary guest array and gives the whole array
// to the template model. The template must already be loaded, since the nodes are searched in it.
// The count is held to SINGLE_AIM_PARTS_MAX, the size of the array.
void load_node_records(const SingleClassRow& row, uint32_t data) {
  SingleClassData& d = single_data(data);
  GuestStackFrame frame;
  const uint32_t records = frame.alloc(static_cast<uint32_t>(sizeof(NodeAimRecord)) * SINGLE_AIM_PARTS_MAX);
  if (!records) return;
  const uint32_t n = row.aim_parts > SINGLE_AIM_PARTS_MAX ? SINGLE_AIM_PARTS_MAX : row.aim_parts;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t node = model_find_attach_point(d.template_model, name_at(data, d.names.aim_nodes[i]));

    // The row has flags for the first three parts only; a part with index 3 or higher gets 0.
    const uint32_t flags = i == 0 ? row.override_flags_0 : (i == 1 ? row.override_flags_1 : (i == 2 ? row.override_flags_2 : 0));
    guest_write(records + i * static_cast<uint32_t>(sizeof(NodeAimRecord)),
                node_aim_record(node, flags, single_data(data).override_vectors[i][0],
                                single_data(data).override_vectors[i][1], SINGLE_OVERRIDE_RELEASE_MS));
  }
  // The model routine takes a handle that resolves: a class without its template has no records.
  if (d.template_model && n) model_set_aim_records(d.template_model, static_cast<int32_t>(n), records);
}

// Address of handle k of the 36 animations, which lie one after another from reverse_fast on: k =
// 2 is 8 bytes past it. Loading and unloading both go through here, so the fields from
// reverse_fast on must stay contiguous and in the order of the animation names.
uint32_t anim_handle_at(uint32_t data, uint32_t k) {
  return data + static_cast<uint32_t>(offsetof(SingleClassData, anim_table) + offsetof(MotionAnimSet, reverse_fast)) +
         4 * k;
}

void load_anim_table(uint32_t data) {
  SingleClassData& d = single_data(data);
  std::memset(&d.anim_table, 0, sizeof d.anim_table);
  // The four words from walk_speed_top on are filled with the addresses of anim_values 0 to 3, not
  // with the values. A later change to anim_values is therefore seen through the table without
  // loading it again.
  uint32_t* head = &d.anim_table.walk_speed_top;
  for (uint32_t k = 0; k < 4; ++k)
    head[k] = data + static_cast<uint32_t>(offsetof(SingleClassData, anim_values)) + 4 * k;
  for (uint32_t k = 0; k < 36; ++k)
    guest_write<uint32_t>(anim_handle_at(data, k),
                          find_or_load_resource(VMF_TYPE, name_at(data, single_data(data).names.anims[k])));
}

void load_damage_table(const SingleClassRow& row, uint32_t data) {
  const SingleClassNames& names = single_data(data).names;
  // The callback turns a stage's node number into a node of the template. 0 is the reference node,
  // 1 to 3 are effect nodes 0 to 2, 4 to 15 are named nodes from 0 up, and 16 and above are attach
  // nodes. So 2 gives effect node 1 and 18 gives attach node 2; 21 wraps round to attach node 0.
  // The nodes are searched by name, so the steps that store node indices need not have run, but
  // the template must exist.
  damage_table_build(single_data(data).damage, single_class_damage_stages(row), [&](uint8_t which) {
    const uint32_t node_name = which >= 16 ? name_at(data, names.attach_nodes[(which - 16) % 5])
                               : which >= 4 ? name_at(data, names.nodes[(which - 4) % SINGLE_NAMED_NODES_MAX])
                               : which != 0 ? name_at(data, names.effect_nodes[(which - 1) % 3])
                                            : reference_name();
    return model_find_node(single_data(data).template_model, node_name);
  });
  // The number of death animations is held to what the table can take, and all of them get the
  // row's one repeat value.
  for (uint32_t i = 0; i < row.death_anims && i < DEATH_ANIMS_MAX; ++i)
    damage_table_add_death(single_data(data).damage,
                           find_or_load_resource(VMF_TYPE, name_at(data, single_data(data).names.death[i])),
                           row.death_repeats);
}

}  // namespace

std::span<const DamageStage> single_class_damage_stages(const SingleClassRow& row) {
  // The count is held to the length of the row's array, so a count that is too large gives the
  // whole array and never reads past it.
  const size_t n = row.damage_stage_count;
  return std::span(row.damage_stages).first(n < std::size(row.damage_stages) ? n : std::size(row.damage_stages));
}

// A set that did not load, or a group without a member list, counts as empty. Loops over the
// pieces then simply do nothing.
int32_t single_class_piece_count(uint32_t set) {
  const uint32_t group = resource_payload(set);
  return group && guest_ref<ResourceGroup>(group).members ? guest_ref<ResourceGroup>(group).member_count : 0;
}

// Returns 0 for a missing set and for an index outside 0 to count - 1. Members are 8 bytes apart,
// so piece 3 is read from 24 bytes into the list.
uint32_t single_class_piece(uint32_t set, int32_t i) {
  const uint32_t group = resource_payload(set);
  if (!group || i < 0 || i >= single_class_piece_count(set)) return 0;
  return guest_ref<GroupMember>(guest_ref<ResourceGroup>(group).members + 8 * static_cast<uint32_t>(i)).member;
}

// The short animations borrow the first eight words of the animation table. The index is masked,
// so 9 means word 1 and nothing outside those eight words is touched. Since load_anim_table clears
// and fills the same storage, running it after SHORT_ANIMS would lose the handles.
uint32_t& single_state_anim(uint32_t data, uint32_t k) {
  return guest_ref<uint32_t>(data + static_cast<uint32_t>(offsetof(SingleClassData, anim_table)) + 4 * (k & 7));
}

uint32_t single_second_anims(uint32_t data) {
  return data + static_cast<uint32_t>(offsetof(SingleClassData, anim_table)) + 4 * 8;
}
// The second group takes the twelve words right after the first eight, that is words 8 to 19 of
// the table. The index wraps at 12, so 13 means the second of them.
uint32_t& single_second_anim(uint32_t data, uint32_t k) {
  return guest_ref<uint32_t>(single_second_anims(data) + 4 * (k % 12));
}

namespace {

uint32_t& state_anim(uint32_t data, uint32_t k) { return single_state_anim(data, k); }

// The launcher's block: the row's launch nodes and counts, the row's offsets, every direction
// straight ahead.
void fill_param_block(const SingleClassRow& row, uint32_t data) {
  // Rebuilds the block from nothing, so nothing from an earlier load remains. Launcher nodes start
  // at -1, meaning none. The node indices are copied from the class data, so BARREL_NODES, and
  // REFERENCE_NODE for a row that launches from it, must come before PARAM_BLOCK in the row's
  // steps.
  WeaponBParams& p = single_data(data).param_block;
  p = WeaponBParams{};
  for (int32_t& n : p.launcher_nodes) n = -1;
  for (Vec3& v : p.directions) v = {0.0f, 0.0f, 1.0f};
  p.launcher_count = row.param_launchers;
  p.second_count = row.param_second;
  for (uint32_t k = 0; k < row.launch_nodes && k < 2; ++k) p.launcher_nodes[k] = single_data(data).launcher_nodes[k];
  // The reference node replaces whatever launch node 0 the loop has just set.
  if (row.launch_from_reference) p.launcher_nodes[0] = single_data(data).reference_node;
  // Each row entry names the offset it fills and gives only a sideways distance; y and z are 0. An
  // entry with index 5 and x 2 makes offsets[5] equal to (2, 0, 0). Offsets not named stay at
  // zero.
  for (uint32_t k = 0; k < row.param_offset_count && k < 8; ++k)
    p.offsets[row.param_offsets[k].index & 15] = {row.param_offsets[k].x, 0.0f, 0.0f};
}

int32_t sound_copies(const SingleClassRow& row) {
  // A 0 in the row means the default number of copies. The same number serves the death sounds and
  // the running sounds.
  return row.sound_copies ? row.sound_copies : SINGLE_DEATH_SOUNDS;
}

// The group-3 classes a row without its own acquire list takes, in order (NO_ENTITY_CLASS = none).
std::array<uint8_t, 4> weapons_of(const SingleClassRow& row) {
  // Load and unload both build their list here, so what is acquired and what is released match as
  // long as the row does not change between the two.
  return {row.weapon_class, row.second_weapon_class, row.extra_weapons[0], row.extra_weapons[1]};
}

}  // namespace

// Runs the row's steps in the row's order, up to END or the length of the array. The order is part
// of the row's contract: a step that looks up nodes reads template_model, so TEMPLATE or
// VXO_TEMPLATE must come before it. A failed step does not stop the ones after it; its handle or
// index just keeps the failed result.
void single_class_load(uint32_t slot) {
  const SingleClassRow* row = row_or_log(slot, "class load");
  const uint32_t data = single_class_data(slot);
  if (!row || !data) return;
  for (size_t i = 0; i < LOAD_STEPS_MAX && row->load_steps[i] != LoadStep::END; ++i) {
    SingleClassData& d = single_data(data);
    switch (row->load_steps[i]) {
      case LoadStep::BASE_TYPES: acquire_entity_base_types(); break;
      case LoadStep::TEMPLATE: {
        const uint32_t model = model_instance_create(name_at(data, d.names.model));
        single_data(data).template_model = model;
        // A class whose model cannot be made keeps handle 0 and loads on, so that its other
        // resources stay balanced with the unload.
        if (model) instance_modify_flags(model, 0x14, 0);
        else log_line("[SINGLE] entity class %u: its model could not be made", slot);
        break;
      }
      case LoadStep::NODE_RECORDS: load_node_records(*row, data); break;
      case LoadStep::REFERENCE_NODE:
        single_data(data).reference_node = model_find_node(d.template_model, reference_name());
        break;
      case LoadStep::ANIM_TABLE: load_anim_table(data); break;
      case LoadStep::SHORT_ANIMS: {
        const uint32_t n = row->short_anim_count > 8 ? 8 : row->short_anim_count;
        // All slots are cleared before any is filled because the order array may scatter the
        // handles. With the order 2, 0, 1 the first name goes to slot 2; clearing slot by slot
        // inside the filling loop would wipe it again when k reaches 2.
        for (uint32_t k = 0; k < n; ++k) state_anim(data, k) = 0;
        for (uint32_t k = 0; k < n; ++k)
          state_anim(data, row->short_anim_order[k]) =
              find_or_load_resource(VMF_TYPE, name_at(data, single_data(data).names.anims[k]));
        break;
      }
      case LoadStep::EFFECT_NODES:
        for (uint32_t k = 0; k < 5; ++k)
          single_data(data).attach_nodes[k] =
              model_find_node(single_data(data).template_model, name_at(data, single_data(data).names.attach_nodes[k]));
        break;
      case LoadStep::DEPLOY_ANIM:
        single_data(data).deploy_anim = find_or_load_resource(VMF_TYPE, name_at(data, d.names.deploy));
        break;
      case LoadStep::DAMAGE_TABLE: load_damage_table(*row, data); break;
      case LoadStep::MOUNT_NODE:
        single_data(data).mount_node = model_find_node(d.template_model, name_at(data, d.names.mount_node));
        break;
      case LoadStep::BARREL_NODES:
        for (uint32_t k = 0; k < 2; ++k)
          single_data(data).barrel_nodes[k] =
              model_find_node(d.template_model, name_at(data, single_data(data).names.barrel_nodes[k]));
        for (uint32_t k = 0; k < row->launch_nodes && k < 2; ++k)
          single_data(data).launcher_nodes[k] =
              model_find_node(single_data(data).template_model, name_at(data, single_data(data).names.launcher_nodes[k]));
        break;
      case LoadStep::PARAM_BLOCK: fill_param_block(*row, data); break;
      case LoadStep::SOUNDS:
        load_sound_set(data + static_cast<uint32_t>(offsetof(SingleClassData, death_sounds)), sound_copies(*row),
                       name_at(data, d.names.death_sound), row->sound_near, row->sound_far);
        break;
      case LoadStep::SWITCH_NODE:
        single_data(data).switch_node = model_find_node(d.template_model, name_at(data, d.names.switch_node));
        break;
      case LoadStep::RUNNING_SOUNDS:
        load_sound_set(data + static_cast<uint32_t>(offsetof(SingleClassData, running_sounds)), sound_copies(*row),
                       name_at(data, d.names.running_sound), row->running_near, row->running_far);
        break;
      case LoadStep::VXO_TEMPLATE: {
        // The template comes from the first member of a vxo list instead of a single model, but it
        // goes into the same field. The node steps and the construction therefore need not know
        // which of the two steps made it.
        const uint32_t model = vxo_load_first_member(name_at(data, d.names.model));
        single_data(data).template_model = model;
        if (model) instance_modify_flags(model, 0x14, 0);
        else log_line("[SINGLE] entity class %u: its vxo list names no template", slot);
        break;
      }
      case LoadStep::PIECE_SET: {
        const uint32_t set = find_or_load_resource(VXO_TYPE, name_at(data, d.names.model));
        single_data(data).piece_set = set;
        // The flags are set on the pieces held by the set itself. A set that failed to load has a
        // piece count of 0, so the loop is skipped. This step leaves template_model alone.
        for (int32_t i = 0; i < single_class_piece_count(set); ++i)
          scene_instance_set_flags(single_class_piece(set, i), 0x14);
        break;
      }
      case LoadStep::NAMED_NODES:
        for (uint32_t k = 0; k < row->named_nodes && k < SINGLE_NAMED_NODES_MAX; ++k)
          single_data(data).nodes[k] =
              model_find_node(single_data(data).template_model, name_at(data, single_data(data).names.nodes[k]));
        break;
      case LoadStep::EXTRA_ANIMS:
        for (uint32_t k = 0; k < row->extra_anims && k < SINGLE_EXTRA_ANIMS_MAX; ++k)
          single_data(data).extra_anims[k] =
              find_or_load_resource(VMF_TYPE, name_at(data, single_data(data).names.extra_anims[k]));
        break;
      case LoadStep::SECOND_ANIMS: {
        // Names 8 to 19 belong to this group: k = 3 loads animation name 11 into word 11 of the
        // table. More than 12 in the row are cut off, since slot 12 would wrap onto slot 0.
        const uint32_t n = row->second_anim_count > 12 ? 12 : row->second_anim_count;
        for (uint32_t k = 0; k < n; ++k) single_second_anim(data, k) = 0;
        for (uint32_t k = 0; k < n; ++k)
          single_second_anim(data, k) =
              find_or_load_resource(VMF_TYPE, name_at(data, single_data(data).names.anims[8 + k]));
        break;
      }
      case LoadStep::OWN:
        if (row->own_load) row->own_load(data);
        break;
      case LoadStep::ACQUIRE:
        // A row with its own list uses that list alone; the weapon and effect classes named
        // elsewhere in the row are then not acquired, so the list has to name them too. At most 14
        // entries are read.
        if (row->acquire_count) {
          acquire_classes(std::span(row->acquires).first(row->acquire_count < 14 ? row->acquire_count : 14));
          break;
        }
        acquire_group_classes(WEAPON_GROUP, weapons_of(*row));
        acquire_group_classes(EFFECT_GROUP, row->acquired_effects);
        break;
      case LoadStep::END: break;
    }
  }
}

// Runs the row's separate list of unload steps, which need not mirror the load order. Whatever a
// load step acquired is given back only if its step also stands in this list.
void single_class_unload(uint32_t slot) {
  const SingleClassRow* row = row_or_log(slot, "class unload");
  const uint32_t data = single_class_data(slot);
  if (!row || !data) return;
  for (size_t i = 0; i < LOAD_STEPS_MAX && row->unload_steps[i] != LoadStep::END; ++i) {
    SingleClassData& d = single_data(data);
    switch (row->unload_steps[i]) {
      case LoadStep::BASE_TYPES: release_entity_base_types(); break;
      case LoadStep::TEMPLATE:
        release_resource(d.template_model);
        single_data(data).template_model = 0;
        break;
      case LoadStep::DEPLOY_ANIM:
        release_resource(d.deploy_anim);
        single_data(data).deploy_anim = 0;
        break;
      case LoadStep::ANIM_TABLE: {
        // The handles must be released before the table is cleared below, as the table is the only
        // place this class data keeps them. The two sound lists inside it go the same way.
        for (uint32_t k = 0; k < 36; ++k) release_resource(guest_read<uint32_t>(anim_handle_at(data, k)));
        const uint32_t table = data + static_cast<uint32_t>(offsetof(SingleClassData, anim_table));
        release_resource_list(table + static_cast<uint32_t>(offsetof(MotionAnimSet, landing_sounds)));
        release_resource_list(table + static_cast<uint32_t>(offsetof(MotionAnimSet, footstep_sounds)));
        std::memset(&single_data(data).anim_table, 0, sizeof(MotionAnimSet));
        break;
      }
      case LoadStep::DAMAGE_TABLE: {
        // The handles go, the counts stay: the next class load clears the table.
        damage_table_release_deaths(single_data(data).damage);
        break;
      }
      case LoadStep::SOUNDS:
        release_resource_list(data + static_cast<uint32_t>(offsetof(SingleClassData, death_sounds)));
        break;
      case LoadStep::RUNNING_SOUNDS:
        release_resource_list(data + static_cast<uint32_t>(offsetof(SingleClassData, running_sounds)));
        break;
      case LoadStep::ACQUIRE:  // in the order of acquisition, or the row's own
        // The choice between the row's own list and the two group lists depends on release_count,
        // not on acquire_count. A row that sets one needs the other, or what is released will not
        // match what was acquired.
        if (row->release_count) {
          release_classes(std::span(row->releases).first(row->release_count < 14 ? row->release_count : 14));
          break;
        }
        release_group_classes(WEAPON_GROUP, weapons_of(*row));
        release_group_classes(EFFECT_GROUP, row->acquired_effects);
        break;
      case LoadStep::EXTRA_ANIMS:
        for (uint32_t k = 0; k < row->extra_anims && k < SINGLE_EXTRA_ANIMS_MAX; ++k) {
          release_resource(single_data(data).extra_anims[k]);
          single_data(data).extra_anims[k] = 0;
        }
        break;
      case LoadStep::PIECE_SET: release_resource(d.piece_set); break;  // the static keeps its value
      case LoadStep::SECOND_ANIMS:
        for (uint32_t k = 0; k < row->second_anim_count && k < 12; ++k) {
          release_resource(single_second_anim(data, k));
          single_second_anim(data, k) = 0;
        }
        break;
      case LoadStep::SHORT_ANIMS:
        for (uint32_t k = 0; k < row->short_anim_count && k < 8; ++k) {
          release_resource(state_anim(data, k));
          state_anim(data, k) = 0;
        }
        break;
      case LoadStep::OWN:
        if (row->own_unload) row->own_unload(data);
        break;
      default: break;  // node indices stay as they are
    }
  }
}

// ---------------------------------------------------------------- construction and set-up
void single_class_construct(uint32_t slot, uint32_t, uint32_t body) {
  const SingleClassRow* row = row_or_log(slot, "construct");
  const uint32_t data = single_class_data(slot);
  if (!row || !data) return;
  // The entity gets its own instance made from the class's template. The class must therefore be
  // loaded before any of its entities is constructed.
  const uint32_t model = instantiate_resource(single_data(data).template_model);
  entity_at(body).model = model;
  // The child fields are set to 0 so that a tear-down before the set-up finds empty handles, which
  // destroy_object ignores. A field that holds a child but is missing from destroy_order is
  // neither cleared here nor destroyed by the shared tear-down.
  for (uint32_t i = 0; i < row->child_count; ++i) guest_write<uint32_t>(body + row->destroy_order[i], 0);
  // Only a row with a positive factor gets an attached shape; written this way, the test also
  // turns away a factor that is not a number.
  if (!(row->ssh_size_factor > 0.0f)) return;
  // The radius is read from the class data directly because the entity's class_block is not set
  // until single_class_init. The values array starts the class data, so four times the entry index
  // is the whole offset.
  const F87 size = F87(guest_read<float>(data + 4 * entry_index(&EntityClassBlock::collision_radius)));
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  if (!point) return;
  const Vec3 p = entity_at(body).position;
  // The point lies one collision radius below the entity's position: with y = 10 and a radius of 2
  // it is at y = 8. The shape's size is the radius times the row's factor, so a factor of 1.5
  // gives 3.
  guest_write(point, Vec3{p.x, (F87(p.y) - size).to_float(), p.z});
  const uint32_t ssh = ssh_spawn_attached(terrain_resource(), model, (F87(row->ssh_size_factor) * size).to_float(),
                                          row->ssh_distance_a, point, SINGLE_SSH_ANGLE, row->ssh_distance_b);
  if (row->shape_off) ssh_set_flag(ssh, 0);
}

namespace {
// The row's attached effects, each on its attach node (node 0: the reference node), into its field.
void spawn_attached_effects(const SingleClassRow& row, uint32_t data, uint32_t body) {
  for (uint32_t i = 0; i < row.effect_count && i < 5; ++i) {
    const uint8_t node = row.effects[i].node;
    // Node numbers 1 to 5 mean attach nodes 0 to 4, and 6 wraps round to 0. A row that uses them
    // needs the EFFECT_NODES step in its load list, since the index is taken from the class data.
    const int32_t at = node ? single_data(data).attach_nodes[(node - 1) % 5] : single_data(data).reference_node;
    const uint32_t effect = spawn_with_params(row.effects[i].cls, entity_at(body).model, at, 0, 0, 0, 0);
    guest_write<uint32_t>(body + row.effects[i].field, effect);
  }
}
}  // namespace

// Completes a constructed entity: class block, model, attached effects, weapons, routines, then
// its first state. The block is set first because the helpers that read class values go through
// it. The hook runs after the weapons are stored, so it can find them by their fields and change
// their barrel layout, and before the tick and the first state are set.
void single_class_init(uint32_t slot, uint32_t handle, uint32_t body, uint32_t record, uint32_t header) {
  const SingleClassRow* row = row_or_log(slot, "set-up");
  const uint32_t data = single_class_data(slot);
  if (!row || !data) return;
  entity_at(body).class_block = data + static_cast<uint32_t>(offsetof(SingleClassData, block));
  entity_init_model(handle, body, record);
  if (!row->effects_after_weapons) spawn_attached_effects(*row, data, body);
  if (row->weapon_class != SINGLE_NO_WEAPON) {
    // A launcher as the first weapon sits on no model and takes the class's parameter block.
    const WeaponClassRow* weapon_kind = weapon_row(row->weapon_class);
    // Weapons of kind B are launchers. The kind decides both the model passed at creation and
    // whether the parameter block is handed over, so the two uses of this flag must agree.
    const bool launcher = weapon_kind && weapon_kind->kind == WeaponKind::B;
    // Several copies share the primary supply, copy k on named node k; the class data is the
    // first copy's.
    const uint32_t copies = row->weapon_copies > 1 ? (row->weapon_copies > 4 ? 4 : row->weapon_copies) : 1;
    // The handles are stored in consecutive words from weapon_field: four copies starting at 0x26C
    // fill 0x26C, 0x270, 0x274 and 0x278, so the next field in use can be at 0x27C at the
    // earliest. With more than one copy, copy i sits on named node i and the mount setting is
    // ignored. A single weapon takes the mount node, or -1 for none.
    for (uint32_t i = 0; i < copies; ++i) {
      const int32_t node = copies > 1 ? single_data(data).nodes[i]
                                      : (row->weapon_on_mount ? single_data(data).mount_node : -1);
      const uint32_t weapon = spawn_group3_object(row->weapon_class, handle, launcher ? 0 : entity_at(body).model,
                                                  node, -1, guest_field(body, &EntityBase::primary_supply));
      guest_write<uint32_t>(body + row->weapon_field + 4 * i, weapon);
      const uint32_t wb = resolve_handle(weapon);
      // No weapon (a full pool): no class data is read, and that copy fires nothing.
      if (!wb && rate_first(single_classes_state().no_weapon, 4))
        log_line("[SINGLE] entity class %u: its weapon (class %u) could not be made", slot, row->weapon_class);
      if (i == 0) {
        // The first word of the weapon's body is kept as the entity's weapon data;
        // entity_weapon_speed later reads the projectile speed through it. Without a weapon it is
        // 0 and the speed comes out as 0. The secondary word is cleared here and set again below
        // if the row has a second weapon.
        entity_at(body).primary_supply_word = wb ? guest_read<uint32_t>(wb) : 0;
        entity_at(body).secondary_supply_word = 0;
      }
      // A particle-projectile weapon fires one barrel from its own node; other kinds (the opening
      // unit's particle stream) have no barrel layout, and their bodies no room for one.
      if (wb && weapon_kind && weapon_kind->kind == WeaponKind::A) weapon_a_default_layout(wb);
      if (wb && launcher)
        weapon_set_param_block(weapon, data + static_cast<uint32_t>(offsetof(SingleClassData, param_block)));
    }
  }
  const WeaponClassRow* second_row = weapon_row(row->second_weapon_class);
  // Only a second weapon with a known row and a kind other than B is treated as a gun. The other
  // branch takes launchers, and also a class number for which weapon_row finds nothing. Both store
  // the handle in launcher_field and draw on the secondary supply, not the primary one.
  if (row->second_weapon_class != SINGLE_NO_WEAPON && second_row && second_row->kind != WeaponKind::B) {
    // A second gun: on the entity's model (on the mount node where the row says so), a particle
    // gun in the one-barrel layout (the class's set-up may give it barrel nodes).
    const uint32_t gun = spawn_group3_object(row->second_weapon_class, handle, entity_at(body).model,
                                             row->second_on_mount ? single_data(data).mount_node : -1, -1,
                                             guest_field(body, &EntityBase::secondary_supply));
    guest_write<uint32_t>(body + row->launcher_field, gun);
    const uint32_t gb = resolve_handle(gun);
    if (!gb && rate_first(single_classes_state().no_weapon, 4))
      log_line("[SINGLE] entity class %u: its second gun (class %u) could not be made", slot, row->second_weapon_class);
    entity_at(body).secondary_supply_word = gb ? guest_read<uint32_t>(gb) : 0;
    if (gb && second_row->kind == WeaponKind::A) weapon_a_default_layout(gb);
  } else if (row->second_weapon_class != SINGLE_NO_WEAPON) {
    const uint32_t launcher = spawn_group3_object(row->second_weapon_class, handle, 0, -1, -1,
                                                  guest_field(body, &EntityBase::secondary_supply));
    guest_write<uint32_t>(body + row->launcher_field, launcher);
    const uint32_t lb = resolve_handle(launcher);
    if (!lb && rate_first(single_classes_state().no_weapon, 4))
      log_line("[SINGLE] entity class %u: its launcher (class %u) could not be made", slot, row->second_weapon_class);
    entity_at(body).secondary_supply_word = lb ? guest_read<uint32_t>(lb) : 0;
    if (lb) weapon_set_param_block(launcher, data + static_cast<uint32_t>(offsetof(SingleClassData, param_block)));
  }
  EntityBase& e = entity_at(body);
  // The routines are stored as words that the shared entity code calls later; 0 means the class
  // has no such routine. The aim routine goes into flagged_routine, beside the
  // ENTITY_FLAG_RUN_FLAGGED bit that deploying sets and undeploying clears.
  e.motion_routine = row->motion_routine;
  e.after_motion_routine = row->surface_effects ? entity_surface_callback_routine_word() : 0;
  e.flagged_routine = row->routines.aim ? row->routines.aim() : 0;
  e.fire_routine = row->routines.fire ? row->routines.fire() : 0;
  if (row->surface_effects) e.flags |= SINGLE_SURFACE_FLAGS;
  if (row->init_hook) row->init_hook(handle, body);
  if (row->effects_after_weapons) {
    // The hook may have ended the entity, so its body is looked up again before anything is
    // attached to it. If it is gone, no tick is installed and no state is requested.
    if (!(body = resolve_handle(handle))) return;
    spawn_attached_effects(*row, data, body);
  }
  guest_ref<InstanceHeader>(header).tick = row->tick ? row->tick() : entity_tick_callback_routine_word();
  // The first state may come from the creation record, but only 0 and 1 are accepted from there;
  // any other number requests nothing. A missing record counts as 0. In the other form the row
  // gives the state itself, and a negative number means no request.
  if (row->first_state == SINGLE_FIRST_STATE_FROM_RECORD) {
    const uint32_t first = record ? guest_ref<EntityInitRecord>(record).initial_state : 0;
    if (first == 0 || first == 1) single_class_request_state(header, static_cast<int16_t>(first));
  } else if (row->first_state >= 0) {
    single_class_request_state(header, row->first_state);
  }
}

// Only notes the wanted state and marks it as pending; the switch is not made here, so the
// caller's message is still handled in the old state. A second request before the switch
// overwrites the first.
void single_class_request_state(uint32_t header, int16_t state) {
  InstanceHeader& h = guest_ref<InstanceHeader>(header);
  h.next_state = state;
  h.flags |= INSTANCE_STATE_PENDING;
}

// ---------------------------------------------------------------- deploy, aim, fire
void single_class_deploy(uint32_t slot, uint32_t body) {
  const SingleClassRow* row = single_class_row(slot);
  const uint32_t data = single_class_data(slot);
  if (!row || !data) return;
  const uint32_t model = entity_at(body).model;
  if (row->deploy_animation) {
    // Without a free channel the animation is skipped, but the parts below are still made to aim.
    if (const uint32_t ch = model_play_anim(model, SINGLE_DEPLOY_PRIORITY)) {
      AnimChannel& c = guest_ref<AnimChannel>(ch);
      c.animation = single_data(data).deploy_anim;
      c.flags = SINGLE_DEPLOY_CHANNEL_FLAGS;
      c.blend_in = SINGLE_DEPLOY_BLEND_MS;
    }
  }
  for (uint32_t i = 0; i < row->aim_parts; ++i) model_set_aim_active(model, row->deploy_on[i], 1);
}

void single_class_undeploy(uint32_t slot, uint32_t body) {
  const SingleClassRow* row = single_class_row(slot);
  const uint32_t data = single_class_data(slot);
  if (!row || !data) return;
  const uint32_t model = entity_at(body).model;
  if (row->deploy_animation) {
    // The channel is found by its animation, so nothing fades if the deploy animation is no longer
    // on the model. The parts stop aiming either way.
    if (const uint32_t ch = model_find_anim_channel(model, single_data(data).deploy_anim)) {
      // The bits are added in one locked step, so the other flags of the channel are kept.
      locked_or32(ch + static_cast<uint32_t>(offsetof(AnimChannel, flags)), SINGLE_UNDEPLOY_FADE_FLAGS);
      AnimChannel& c = guest_ref<AnimChannel>(ch);
      c.blend_out = SINGLE_UNDEPLOY_FADE_MS;
      // The channel ends exactly when its blend-out does: at clock 5000 with a fade of 200 ms, the
      // end time is 5200. The two values have to use the same length.
      c.end_time = static_cast<uint32_t>(game_clock_ms()) + SINGLE_UNDEPLOY_FADE_MS;
    }
  }
  for (uint32_t i = 0; i < row->aim_parts; ++i) model_set_aim_active(model, row->deploy_off[i], 0);
}

// The flag is cleared before the work, so a second call does nothing. That lets state exit,
// destroy and a deactivate request all call this without knowing whether another of them has
// already done so.
void single_class_undeploy_if_deployed(uint32_t slot, uint32_t body) {
  if (!(entity_at(body).flags & ENTITY_FLAG_RUN_FLAGGED)) return;
  entity_at(body).flags &= ~ENTITY_FLAG_RUN_FLAGGED;
  single_class_undeploy(slot, body);
}

// The word at +0x14 of the weapon data is the address of the speed, not the speed itself, hence
// the two reads. If either the data or that address is missing, the result is 0.
float weapon_data_speed(uint32_t weapon_data) {
  const uint32_t speed_at = weapon_data ? guest_read<uint32_t>(weapon_data + 0x14) : 0;
  return speed_at ? guest_read<float>(speed_at) : 0.0f;
}

float entity_weapon_speed(uint32_t body) { return weapon_data_speed(entity_at(body).primary_supply_word); }

// Aims records 0 and 1 at one lead point, corrected for the distance between the first aim node
// and the mount node. Both node positions are read from the model as it stands now, so the
// correction follows the unit's current pose. It needs the MOUNT_NODE step to have stored the
// node.
void single_class_mount_aim(uint32_t slot, uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  const uint32_t data = single_class_data(slot);
  if (!body || !data) return;
  const uint32_t target = resolve_handle(linked_object_lookup(handle, body));
  if (!target) return;  // the node offsets keep their last values
  const uint32_t model = entity_at(body).model;
  const uint32_t mp = model_resolve(model);
  if (!mp || model_at(mp).aim_count < 1) return;
  GuestStackFrame frame;
  // rot is 36 bytes for a 3 by 3 matrix that model_get_node_world fills along with the position.
  // Both calls write to it and nothing reads it; only the two positions are used.
  const uint32_t aim = frame.alloc<Vec3>(), p = frame.alloc<Vec3>(), m = frame.alloc<Vec3>(), rot = frame.alloc(36);
  if (!aim || !p || !m || !rot) return;
  entity_compute_aim_point(body, target, entity_weapon_speed(body), aim);
  model_get_node_world(model, model_at(model_resolve(model)).aims[0].node, rot, p);
  model_get_node_world(model, single_data(data).mount_node, rot, m);
  const Vec3 a = guest_read<Vec3>(aim), pp = guest_read<Vec3>(p), mm = guest_read<Vec3>(m);
  // The target point: the lead point shifted by the offset from the mount node to record 0's
  // node, added or taken off as the row says.
  const SingleClassRow* row = single_class_row(slot);
  const bool adds = row && row->aim_adds_node_offset;
  // Works on one axis at a time. With the lead point at 10, the aim node at 3 and the mount node
  // at 1, the offset is 2: a row that adds it aims at 12, any other at 8.
  const auto shift = [adds](float av, float pv, float mv) {
    const F87 d = F87(pv) - F87(mv);
    return (adds ? F87(av) + d : F87(av) - d).to_float();
  };
  guest_write(aim, Vec3{shift(a.x, pp.x, mm.x), shift(a.y, pp.y, mm.y), shift(a.z, pp.z, mm.z)});
  model_set_aim_target(model, 0, aim);
  model_set_aim_target(model, 1, aim);
}

// Fires the first weapon once at the linked target when ENTITY_FLAG_FIRE_PRIMARY is set. A class
// that has to fire several weapons or a second gun needs its own fire routine, as
// entity_slot38_fire shows.
void entity_weapon_fire_callback(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t target = linked_object_lookup(handle, body);
  if (!(entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY)) return;
  const uint32_t block = entity_at(body).class_block;
  const uint32_t scatter_at = block ? guest_ref<EntityClassBlock>(block).primary_fire_value : 0;
  const float base = scatter_at ? guest_read<float>(scatter_at) : 0.0f;
  const float scatter = scaled_actor_info_value(handle, base, SINGLE_SCATTER_WEIGHT).to_float();
  // Only an entity with an actor info index has to see its target; one with a negative index fires
  // without the test. The scatter is worked out before this, so a blocked shot has still called
  // scaled_actor_info_value.
  if (entity_at(body).actor_info_index >= 0 && !entity_line_of_sight(handle, body, target)) return;
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>();
  if (!list) return;
  // The request takes a list of targets in guest memory, so the single handle is put in a
  // one-entry list on the frame. The list is valid only until this routine returns.
  guest_write<uint32_t>(list, target);
  // The scatter travels as the raw bits of the float because the request takes that argument as a
  // word. A plain conversion to an integer would turn 0.5 into 0.
  const uint32_t scatter_bits = std::bit_cast<uint32_t>(scatter);
  // The weapon is read from the fixed SINGLE_WEAPON_FIELD and not from the row's weapon_field, so
  // this routine suits only classes that keep their first weapon there.
  const uint32_t weapon = guest_read<uint32_t>(body + SINGLE_WEAPON_FIELD);
  weapon_fire_request(weapon, 1, entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION, 1.0f, 1.0f, 1, list,
                      guest_field(body, &EntityBase::velocity), 0, scatter_bits);
}

// ---------------------------------------------------------------- the message handler
namespace {

// A routine in the row replaces the shared tear-down completely. It then also has to do what
// entity_destroy_fields does besides the children: call entity_destroy_members and set the tick to
// 0.
void destroy_routine(const SingleClassRow& row, uint32_t header, uint32_t handle, uint32_t body) {
  if (row.destroy) return row.destroy(header, handle, body);
  entity_destroy_fields(header, handle, body, row.destroy_order, row.child_count);
}

int32_t block_int(uint32_t body, uint32_t EntityClassBlock::*entry) {
  const uint32_t block = entity_at(body).class_block;
  const uint32_t at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return at ? guest_read<int32_t>(at) : 0;
}

}  // namespace

// Handles creation, set-up and destruction, and passes everything else to the shared entity
// default. For MSG_INIT the data word is the creation record. single_class_handle_message does not
// fall back to this function when another state returns 0; it passes that 0 to its own caller.
uint32_t single_class_default_state(const SingleClassRow& row, uint32_t header, uint32_t handle, uint32_t body,
                                    uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_CONSTRUCT: single_class_construct(row.slot, handle, body); return 1;
    case MSG_INIT: single_class_init(row.slot, handle, body, data, header); return 1;
    case MSG_DESTROY: destroy_routine(row, header, handle, body); return 1;
    default: return entity_default_case("SINGLE", handle, body, id, data);
  }
}

namespace {

uint32_t alive_state(const SingleClassRow& row, uint32_t header, uint32_t handle, uint32_t body, uint32_t id,
                     uint32_t sender, uint32_t data) {
  // The row's own case sees each message first and can take it by returning nonzero. If it takes
  // MSG_STATE_EXIT or MSG_DESTROY, the undeploying and the tear-down below are skipped, so it must
  // do them itself.
  if (row.alive_case && row.alive_case(header, handle, body, id, data)) return 1;
  // A class with nothing to deploy swallows the deploy requests.
  const bool deploys = row.aim_parts > 0 || row.deploy_animation;
  if (!deploys && (id == MSG_ACTIVATE || id == MSG_DEACTIVATE)) return 1;
  switch (id) {
    // Leaving the alive state also stops the aiming, so the dying unit no longer turns its parts
    // towards a target.
    case MSG_STATE_EXIT:
      model_demote_first_channel(entity_at(body).model);
      single_class_undeploy_if_deployed(row.slot, body);
      return 1;
    case MSG_DESTROY:
      // Undeploying works on the entity's model and channels, so it comes before the tear-down.
      single_class_undeploy_if_deployed(row.slot, body);
      destroy_routine(row, header, handle, body);
      return 1;
    case MSG_LINK: entity_on_1000_link(handle, sender, row.camera_code); return 1;
    case MSG_UNIT_CALLBACK:
      if (const uint32_t record = actor_info_record(handle, body)) call_instance_callback(record, body, data);
      return 1;
    case MSG_DAMAGE:
      // A nonzero result from entity_apply_damage is what sends the unit into its dying state. In
      // that state the result is ignored, so further hits do not restart the death or its timer.
      if (entity_apply_damage(handle, body, data)) single_class_request_state(header, SINGLE_DYING_STATE);
      return 1;
    case MSG_ACTIVATE:
      // The flag is tested and set here so that a second activate request while deployed changes
      // nothing.
      if (!(entity_at(body).flags & ENTITY_FLAG_RUN_FLAGGED)) {
        entity_at(body).flags |= ENTITY_FLAG_RUN_FLAGGED;
        single_class_deploy(row.slot, body);
      }
      return 1;
    case MSG_DEACTIVATE: single_class_undeploy_if_deployed(row.slot, body); return 1;
    case MSG_PLAY_ACTION_ANIM: {
      // A row without a blend time leaves the message unhandled and returns 0. With a blend time
      // the message counts as handled even when the class has no animation set and nothing plays.
      if (!row.blend_1008) return 0;
      const uint32_t table = entity_at(body).class_block ? guest_ref<EntityClassBlock>(entity_at(body).class_block).motion_anim_set : 0;
      if (table) model_play_anim_once_partial(entity_at(body).model, guest_ref<MotionAnimSet>(table).slot_30, row.blend_1008,
                                      SINGLE_1008_PRIORITY);
      return 1;
    }
    case MSG_BEHAVIOUR_REPORT: entity_update_unit_flags(handle, body, data); return 1;
    case MSG_ROUTE_POINT: copy_actor_info(handle, body, data); return 1;
    default: return 0;
  }
}

uint32_t dying_state(const SingleClassRow& row, uint32_t header, uint32_t handle, uint32_t body, uint32_t id,
                     uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER: {
      const int32_t t = entity_on_state_enter(handle, body, 0, 0);
      const int32_t delay = row.death_delay ? block_int(body, &EntityClassBlock::state_timer_ms) : 0;
      // The dying time is what the state entry routine returns plus the class's delay, when the
      // row asks for one: 1200 and 800 give 2000 ms. MSG_TIMER then decides how the death ends.
      guest_ref<InstanceHeader>(header).timer_ms = t + delay;
      if (row.death_sound) {
        const uint32_t data = single_class_data(row.slot);
        if (data)
          play_sound_set(round_robin_pick(data + static_cast<uint32_t>(offsetof(SingleClassData, death_sounds))),
                         guest_field(body, &EntityBase::position));
      }
      return 1;
    }
    case MSG_DAMAGE: entity_apply_damage(handle, body, data); return 1;
    case MSG_TIMER:
      // The row's form decides what follows the dying time. TWO_STATE ends in entity_timer_damage,
      // ALWAYS_FADE goes on to the fading state, and THREE_STATE draws between these two.
      switch (row.death) {
        case DeathForm::TWO_STATE: entity_timer_damage(handle, body); break;
        case DeathForm::ALWAYS_FADE: single_class_request_state(header, SINGLE_FADING_STATE); break;
        case DeathForm::THREE_STATE: {
          const uint32_t block = entity_at(body).class_block;
          const uint32_t chance_at = block ? guest_ref<EntityClassBlock>(block).handler_chance : 0;
          const F87 chance = F87(chance_at ? guest_read<float>(chance_at) : 0.0f);
          // With a chance of 0.25, a draw of 0.2 leads to the timer damage and a draw of 0.6 to
          // the fade. A missing class value counts as a chance of 0, so nearly every draw then
          // fades.
          if (random_float() <= chance) entity_timer_damage(handle, body);
          else single_class_request_state(header, SINGLE_FADING_STATE);
          break;
        }
      }
      return 1;
    default: return 0;
  }
}

}  // namespace

// On entry the fade starts and the timer is set just past its end; when the timer runs out the
// object is destroyed by its handle. Damage is answered with 1 so that it counts as handled and
// goes no further. The function takes no row, so a class with its own handler can use it as it is.
uint32_t single_class_fading_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id) {
  switch (id) {
    case MSG_STATE_ENTER: entity_start_model_timed_mode(header, body); return 1;
    case MSG_TIMER: destroy_object(handle); return 1;
    case MSG_DAMAGE: return 1;  // the fading entity takes no more damage
    default: return 0;
  }
}

uint32_t single_class_dying_state(const SingleClassRow& row, uint32_t header, uint32_t handle, uint32_t body,
                                  uint32_t id, uint32_t data) {
  return dying_state(row, header, handle, body, id, data);
}

// Unpacks what the handlers need from the message record and the instance header. When it returns
// false only out.row has been written, as null; the other fields must not be read.
bool single_class_message(uint32_t slot, uint32_t header, uint32_t message, SingleMessage& out) {
  out.row = single_class_row(slot);
  if (!out.row) return false;
  const MessageRecord& m = guest_ref<MessageRecord>(message);
  out.id = m.id;
  out.sender = m.sender;
  out.handle = guest_ref<InstanceHeader>(header).handle;
  return true;
}

uint32_t single_class_handle_message(uint32_t slot, uint32_t header, uint32_t body, uint32_t state, uint32_t message,
                                     uint32_t data) {
  SingleMessage msg;
  if (!single_class_message(slot, header, message, msg)) return 0;
  const SingleClassRow* row = msg.row;
  const uint32_t id = msg.id, sender = msg.sender, handle = msg.handle;
  // Only the low 16 bits of the state count, read as a signed number, so 0xFFFF means -1. A state
  // not listed here returns 0.
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE: return single_class_default_state(*row, header, handle, body, id, data);
    case SINGLE_ALIVE_STATE: return alive_state(*row, header, handle, body, id, sender, data);
    case SINGLE_DYING_STATE: return dying_state(*row, header, handle, body, id, data);
    case SINGLE_FADING_STATE:
      // A class whose death has two states never requests the fading state from dying_state, so
      // its messages there are reported as unhandled.
      return row->death == DeathForm::TWO_STATE ? 0 : single_class_fading_state(header, handle, body, id);
    default: return 0;
  }
}
