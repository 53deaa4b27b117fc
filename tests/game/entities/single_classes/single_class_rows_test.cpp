// Every single-class row: its registration, class load and unload in its own order, a unit of
// each made from a level record through deploy, aim, fire, death, fade and destruction, and the
// routines the rows share (the tear-down, part switching, the fade).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "tests/game/entities/single_classes/single_class_fixture.h"

using namespace single_class_test;

namespace {

// What each class's load logs of the classes it acquires, in order: the single-weapon units take
// the base types (58, 65) first and their kind-A weapon last (its effects 53, 54, 56, 41); the
// opening gun unit takes no base types, its kind-D weapon (53, 54, 56, 48), then 1 and 11; the
// three-node unit the base types, its gun (53, 54, 56, 41), its launcher (which takes no effect
// class) and six effect classes; the two units on the control pipeline the same with their
// launcher (7 or 8) and eight effect classes; the one-node unit its gun of class 28 (52, 54,
// 56, 40), its launcher and six effect classes; the unarmed unit nine effect classes; the
// walking unit with the switched effect the base types, then its effect classes from 82.
struct LoadExpect {
  uint32_t slot;
  std::vector<uint32_t> acquired;  // group-4 classes whose loads run, in order
  // Their unloads, in order, where two weapons share effect classes (the first weapon's release
  // leaves the shared ones to the second's); empty: those of the loads.
  std::vector<uint32_t> released = {};
};
const LoadExpect LOADS[] = {
    {14, {58, 65, 53, 54, 56, 41}},
    {17, {58, 65, 53, 54, 56, 41}},
    {16, {58, 65, 53, 54, 56, 41}},
    {30, {53, 54, 56, 48, 1, 11}},
    {18, {58, 65, 53, 54, 56, 41, 66, 68, 0, 13, 86, 87}},
    {21, {58, 65, 53, 54, 56, 41, 32, 31, 66, 68, 0, 13, 26, 86}},
    {20, {58, 65, 53, 54, 56, 41, 32, 31, 66, 68, 0, 13, 26, 86}},
    {22, {58, 65, 52, 54, 56, 40, 66, 68, 0, 16, 86, 87}},
    {23, {58, 65, 82, 32, 31, 66, 68, 0, 10, 26, 86}},
    {5, {58, 65, 82, 66, 68, 0, 10, 86, 87}},
    {8, {58, 65, 53, 54, 56, 41}},
    {6, {58, 65, 38, 66, 68, 0, 19, 26, 86}},
    {7, {58, 65, 53, 54, 56, 41, 66, 68, 0, 13, 86, 87}},
    {4, {58, 65, 53, 54, 56, 41, 66, 68, 0, 13, 86, 87}},
    {9, {58, 65, 53, 54, 56, 41, 32, 31, 66, 68, 0, 13, 26, 86}},
    // The salvo launcher's two weapon classes share two effect classes: those go with the second.
    {38,
     {58, 65, 53, 54, 56, 43, 1, 52, 44, 66, 69, 0, 6, 17, 57, 86, 87},
     {58, 65, 53, 43, 1, 52, 54, 56, 44, 66, 69, 0, 6, 17, 57, 86, 87}},
    // The docking mobile unit: the base types, then seven effect classes.
    {13, {58, 65, 17, 33, 66, 69, 1, 26, 86}},
    // The coupling launcher unit: the base types, its launcher (no effect class), five effect
    // classes.
    {10, {58, 65, 66, 68, 0, 13, 86}},
    // The opening unit of weapon class 36 (kind D: 53, 54, 56, 42), then 0 and 16.
    {11, {53, 54, 56, 42, 0, 16}},
    // The hidden object acquires nothing.
    {1, {}},
    // The multi-piece object acquires nothing.
    {15, {}},
    // The stationary launcher takes no base types; its launcher (7) takes no effect class.
    {19, {0, 16}},
    // The docking unit acquires its effect classes before its weapons, and releases 1 and 2 last.
    {25,
     {58, 65, 34, 84, 66, 70, 0, 1, 2, 3, 22, 26, 53, 54, 56, 49},
     {58, 65, 34, 84, 66, 70, 0, 3, 22, 26, 53, 54, 56, 49, 1, 2}},
    {32, {58, 65, 18, 66, 70, 1, 2, 86}},
    {44, {53, 54, 56, 51, 0, 16, 87}},
    {53, {58, 65, 53, 54, 56, 41, 47, 66, 68, 0, 10, 86, 87}, {58, 65, 41, 53, 54, 56, 47, 66, 68, 0, 10, 86, 87}},
    {52, {58, 65, 53, 54, 56, 41, 47, 66, 68, 0, 10, 86, 87}, {58, 65, 41, 53, 54, 56, 47, 66, 68, 0, 10, 86, 87}},
    {2, {58, 65, 53, 54, 56, 41, 47, 66, 68, 0, 10, 86, 87}, {58, 65, 41, 53, 54, 56, 47, 66, 68, 0, 10, 86, 87}},
    {47, {58, 65, 53, 54, 56, 41, 47, 32, 66, 71, 0, 11, 26}, {58, 65, 41, 53, 54, 56, 47, 32, 66, 71, 0, 11, 26}},
    {40, {58, 65, 66, 68, 0, 10, 45, 86, 87}},
    {39, {58, 65, 52, 54, 56, 40, 66, 68, 0, 10, 86, 87}},
    {43, {58, 65, 52, 54, 56, 39, 27, 0, 19, 24}},
    {42, {58, 65, 52, 54, 56, 39, 27, 0, 19, 24}},
    {46, {0, 13, 87}},
    {45, {0, 13, 87}},
    // The weapon-mode unit: the base types, its gun of class 21 (53, 54, 56, 50), its launcher
    // (no effect class), then six effect classes.
    {3, {58, 65, 53, 54, 56, 50, 32, 72, 67, 0, 16, 26}},
};
std::vector<std::string> log_of(const char* what, const std::vector<uint32_t>& classes) {
  std::vector<std::string> out;
  for (uint32_t c : classes) out.push_back(std::string(what) + " 4/" + std::to_string(c));
  return out;
}

// The unit record's message routine of the hand-over test: what it was called with.
struct HandOver {
  uint32_t record, body, word;
};
std::vector<HandOver> g_hand_overs;
uint32_t single_unit_callback(uint32_t record, uint32_t body, uint32_t data) {
  g_hand_overs.push_back({record, body, data ? guest_read<uint32_t>(data) : 0});
  return 1;
}

}  // namespace
GUEST_ROUTINE_SYNTHETIC(single_unit_callback, cdecl);

// Registration, class load and class unload of every row: the descriptor and the block as the
// layout gives them; the load acquires in the class's own order; the unload releases in the
// same order, not reversed, and zeroes the death animations' handles while their counts stay.
TEST_F(SingleClasses, EveryRowRegistersLoadsAndUnloadsInItsOwnOrder) {
  ASSERT_EQ(single_class_rows_end() - single_class_rows_begin(), static_cast<std::ptrdiff_t>(std::size(LOADS)));
  int32_t motion_tables = 0;
  for (const LoadExpect& e : LOADS) {
    const SingleClassRow* s = single_class_row(e.slot);
    ASSERT_NE(s, nullptr);
    SCOPED_TRACE(testing::Message() << "class " << unsigned(s->slot));
    const ClassDescriptor& d = desc(ENTITY_GROUP, s->slot);
    EXPECT_EQ(d.body_size, s->body_size);
    EXPECT_EQ(d.handler, s->routines.handler());
    EXPECT_EQ(d.class_load, s->routines.class_load());
    EXPECT_EQ(d.stream_load, guest_addr::entity_base_load);
    EXPECT_EQ(d.visit, entity_visit_routine_word());
    EXPECT_EQ(d.data_version, 0);
    EXPECT_EQ(d.class_flags, 1u);
    const uint32_t at = single_class_data(s->slot);
    const uint32_t* block = &guest_ref<uint32_t>(at + static_cast<uint32_t>(offsetof(SingleClassData, block)));
    if (s->slot == 1) {
      // Its template is the first resource of its vxo list, out of both trees, with a reference
      // of its own; the unload releases it.
      const uint32_t first = piece_set(2, "unit01")[0];
      const int32_t refs = resource_ref_count(first);
      g_class_log.clear();
      acquire_class(ENTITY_GROUP, 1);
      EXPECT_TRUE(g_class_log.empty());
      EXPECT_EQ(data(1).template_model, first);
      EXPECT_EQ(resource_ref_count(first), refs + 1);
      EXPECT_EQ(head(first).flags & 0x14u, 0x14u);
      EXPECT_EQ(data(1).damage.entry_count, 0);
      release_class(ENTITY_GROUP, 1);
      EXPECT_EQ(data(1).template_model, 0u);
      EXPECT_EQ(resource_ref_count(first), refs);
      continue;
    }
    if (s->slot == 15) {
      // No model and no animation set: the piece set's templates leave both trees; one damage
      // stage at -1.0 with no effect and no node; the unload releases the set and keeps its handle.
      EXPECT_EQ(block[48], 0u);
      EXPECT_EQ(block[63], 1u);
      const std::vector<uint32_t> pieces = piece_set(2);
      for (uint32_t p : pieces) head(p).flags &= ~0x14u;  // the load itself takes every piece out
      g_class_log.clear();
      acquire_class(ENTITY_GROUP, 15);
      EXPECT_TRUE(g_class_log.empty());
      const SingleClassData& c = data(15);
      EXPECT_EQ(c.template_model, 0u);
      ASSERT_NE(c.piece_set, 0u);
      for (uint32_t p : pieces) EXPECT_EQ(head(p).flags & 0x14u, 0x14u);
      EXPECT_EQ(c.damage.entry_count, 1);
      EXPECT_EQ(c.damage.entries[0].threshold, -1.0f);
      EXPECT_EQ(c.damage.entries[0].effect_class, -1);
      EXPECT_EQ(c.damage.entries[0].node, -1);
      EXPECT_EQ(c.damage.death_anim_count, 0);
      const int32_t refs = resource_ref_count(c.piece_set);
      release_class(ENTITY_GROUP, 15);
      EXPECT_EQ(resource_ref_count(data(15).piece_set), refs - 1);
      continue;
    }
    EXPECT_EQ(block[0], at);
    EXPECT_EQ(block[12], at + 48);
    EXPECT_EQ(guest_read<float>(block[12]), 2.0f);  // the class size
    EXPECT_EQ(block[13], at + offsetof(SingleClassData, reference_node));
    EXPECT_EQ(block[48], at + offsetof(SingleClassData, anim_table));
    EXPECT_EQ(block[63], 1u);
    EXPECT_EQ(block[64], at + offsetof(SingleClassData, damage));

    g_class_log.clear();
    acquire_class(ENTITY_GROUP, s->slot);
    EXPECT_EQ(g_class_log, log_of("load", e.acquired));
    SingleClassData& c = data(s->slot);
    EXPECT_NE(c.template_model, 0u);
    EXPECT_EQ(models_.inst(c.template_model).head.flags & 0x14, 0x14u);
    EXPECT_EQ(c.reference_node, 4);
    if (std::find(std::begin(s->load_steps), std::end(s->load_steps), LoadStep::ANIM_TABLE) !=
        std::end(s->load_steps)) {
      // A motion animation table: its four level words address the class's four animation values,
      // and its two lists are left empty.
      ++motion_tables;
      const uint32_t* level = &c.anim_table.walk_speed_top;
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(level[k], at + offsetof(SingleClassData, anim_values) + 4 * k) << k;
      const ResourceHandleList none{};
      EXPECT_EQ(std::memcmp(&c.anim_table.landing_sounds, &none, sizeof none), 0);
    }
    const bool three_nodes = s->slot == 18 || s->slot == 21 || s->slot == 20 || s->slot == 7;
    // Only the single-weapon, one-node and opening units have a mount node.
    const bool turret = s->slot == 46 || s->slot == 45;
    const bool drive = s->slot == 43 || s->slot == 42;
    const bool unarmed = s->slot == 23 || s->slot == 5 || s->slot == 6 || s->slot == 13 || s->slot == 10 ||
                         s->slot == 32 || turret;
    const bool no_aims = unarmed || drive || s->slot == 3;  // no node-override records (3: the weapon-mode unit aims no node)
    const bool cone = s->slot == 40 || s->slot == 39;
    EXPECT_EQ(c.mount_node, three_nodes || unarmed || cone || s->slot == 4 || s->slot == 9 || s->slot == 38 ||
                                    s->slot == 25 || s->slot == 19
                                ? 0
                                : 3);
    const bool dual = s->slot == 53 || s->slot == 52 || s->slot == 2;
    const bool three_weapons = s->slot == 47;
    const int32_t aims = s->slot == 4 || s->slot == 9 ? 5
                         : s->slot == 25   ? 4
                         : s->slot == 19   ? 1
                         : (three_nodes || dual || three_weapons || cone) ? 3
                         : s->slot == 22   ? 1
                         : no_aims         ? 0
                                           : 2;
    EXPECT_EQ(models_.inst(c.template_model).aim_count, aims);
    if (!no_aims) {
      EXPECT_EQ(models_.inst(c.template_model).aims[0].node, 1);
      EXPECT_EQ(models_.inst(c.template_model).aims[0].release_time, 250u);
    }
    if (s->slot != 22 && s->slot != 19 && !no_aims) {  // the one-node unit has a single record, the unarmed none
      EXPECT_EQ(models_.inst(c.template_model).aims[1].node, 2);
      EXPECT_EQ(models_.inst(c.template_model).aims[1].flags, dual || three_weapons ? 6u : 0u);
      EXPECT_EQ(models_.inst(c.template_model).aims[1].release_time, 250u);
    }
    EXPECT_EQ(c.damage.death_anims[0].animation, s->death_anims ? death_[s->slot][0] : 0u);
    EXPECT_EQ(c.damage.death_anims[0].repeats, s->death_anims ? (s->slot == 3 ? 3 : 1) : 0);
    if (s->slot == 22) {  // the one-node unit: seven entries, every one on the reference node
      EXPECT_EQ(c.damage.entry_count, 7);
      const struct {
        float threshold;
        int16_t cls, count;
      } entries[7] = {{0.5f, 66, 1}, {0.5f, 86, 1},  {0.3f, 68, 1}, {0.0f, 0, 2},
                      {-0.2f, 0, 4}, {-0.2f, 16, 1}, {-0.2f, 87, 1}};
      for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const float threshold = c.damage.entries[i].threshold;
        const int16_t cls = c.damage.entries[i].effect_class, count = c.damage.entries[i].effect_count,
                      node = c.damage.entries[i].node;
        EXPECT_EQ(threshold, entries[i].threshold);
        EXPECT_EQ(cls, entries[i].cls);
        EXPECT_EQ(count, entries[i].count);
        EXPECT_EQ(node, 4);
      }
    }
    if (s->weapon_class != SINGLE_NO_WEAPON) {
      EXPECT_EQ(desc(WEAPON_GROUP, s->weapon_class).acquire_count, 1);
    }
    // The clip's own and the class's (class 32 binds its free death animation once more).
    EXPECT_EQ(resource_ref_count(death_[s->slot][0]), s->slot == 32 ? 3 : (s->death_anims ? 2 : 1));
    if (s->slot == 30) {
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      // Opening, closing, open, closed in the table's place; two entries at 0.0, one death animation.
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(single_state_anim(at, k), anims_[30][k]);
      EXPECT_EQ(c.damage.entry_count, 2);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.0f);
      EXPECT_EQ(c.damage.entries[0].effect_class, 1);
      EXPECT_EQ(c.damage.entries[0].effect_count, 4);
      EXPECT_EQ(c.damage.entries[1].effect_class, 11);
      EXPECT_EQ(c.damage.entries[1].effect_count, 1);
      EXPECT_EQ(c.damage.entries[1].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
    } else if (cone) {
      // Record 0 flagged 4; the 36 animations; seven damage entries and two death animations;
      // class 40's launcher block from its two launch nodes, class 39's gun nodes.
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 4u);
      EXPECT_EQ(c.anim_table.slot_30, anims_[s->slot][30]);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[1].node, 8);
      EXPECT_EQ(c.damage.entries[2].threshold, 0.3f);
      EXPECT_EQ(c.damage.entries[2].node, 9);
      EXPECT_EQ(c.damage.entries[6].effect_class, 87);
      EXPECT_EQ(c.damage.death_anim_count, 2);
      if (s->slot == 40) {
        EXPECT_EQ(c.param_block.second_count, 4);
        EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
        EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
        EXPECT_EQ(c.param_block.offsets[2].x, 1.0f);
        EXPECT_EQ(c.param_block.offsets[4].x, -1.0f);
        EXPECT_EQ(c.param_block.offsets[1].x, 0.0f);
        EXPECT_EQ(desc(WEAPON_GROUP, 5).acquire_count, 1);
      } else {
        EXPECT_EQ(c.barrel_nodes[1], 6);
        EXPECT_EQ(desc(WEAPON_GROUP, 30).acquire_count, 1);
      }
    } else if (three_weapons) {
      // Records 1 and 2 flagged 6; seven animations; six damage entries, the first three on the
      // attached effects' nodes (effect nodes 3, 1 and 2: attach nodes 2, 0 and 1, not the
      // damage-effect nodes); the launcher's nodes are the gun's muzzle nodes; its block's third
      // vectors and closing words zero.
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(models_.inst(c.template_model).aims[2].flags, 6u);
      EXPECT_EQ(single_state_anim(at, 4), anims_[47][2]);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[0].node, 13);
      EXPECT_EQ(c.damage.entries[1].effect_class, 71);
      EXPECT_EQ(c.damage.entries[1].node, 11);
      EXPECT_EQ(c.damage.entries[2].node, 12);
      EXPECT_EQ(c.damage.entries[5].effect_class, 11);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 5);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 6);
      EXPECT_EQ(c.param_block.offsets[6].x, 1.0f);
      EXPECT_EQ(c.param_block.third_vectors[0].y, 0.0f);
      EXPECT_EQ(c.param_block.random_base, 0);
      EXPECT_EQ(c.attach_nodes[3], 14);
      for (uint32_t w : {31u, 44u, 14u}) EXPECT_EQ(desc(WEAPON_GROUP, w).acquire_count, 1);
    } else if (dual) {
      // Three records (the first two flagged 6), the 36 animations, nine damage entries on the
      // three damage nodes and the reference node, the gun's two muzzles and the mount node.
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 6u);
      EXPECT_EQ(models_.inst(c.template_model).aims[2].flags, 0u);
      EXPECT_EQ(models_.inst(c.template_model).aims[2].node, 3);
      EXPECT_EQ(c.anim_table.slot_30, anims_[s->slot][30]);
      EXPECT_EQ(c.damage.entry_count, 9);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.75f);
      EXPECT_EQ(c.damage.entries[0].node, 8);
      EXPECT_EQ(c.damage.entries[1].node, s->slot == 2 ? 9 : 8);  // class 2's on the second damage node
      EXPECT_EQ(c.damage.entries[3].effect_class, 86);
      EXPECT_EQ(c.damage.entries[3].node, 9);
      EXPECT_EQ(c.damage.entries[4].threshold, 0.25f);
      EXPECT_EQ(c.damage.entries[4].node, 17);
      EXPECT_EQ(c.damage.entries[5].effect_count, 2);
      EXPECT_EQ(c.damage.entries[7].effect_class, 10);
      EXPECT_EQ(c.damage.entries[8].effect_class, 87);
      EXPECT_EQ(c.damage.entries[8].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.barrel_nodes[0], 5);
      EXPECT_EQ(c.barrel_nodes[1], 6);
      EXPECT_EQ(desc(WEAPON_GROUP, 31).acquire_count, 1);
      EXPECT_EQ(desc(WEAPON_GROUP, s->slot == 2 ? 40 : 43).acquire_count, 1);
      EXPECT_EQ(c.death_sounds.count, s->slot == 2 ? 3 : 0);
      EXPECT_EQ(c.running_sounds.count, s->slot == 2 ? 3 : 0);
    } else if (drive) {
      // Seven animations into entries 0, 1, 4, 5, 2, 3, 6; three damage entries and one death
      // animation; the launcher's block with its offsets, third vectors and closing words.
      constexpr uint32_t order[7] = {0, 1, 4, 5, 2, 3, 6};
      for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(single_state_anim(at, order[k]), anims_[s->slot][k]) << k;
      EXPECT_EQ(c.damage.entry_count, 3);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.0f);
      EXPECT_EQ(c.damage.entries[0].effect_count, 2);
      EXPECT_EQ(c.damage.entries[1].threshold, -0.5f);
      EXPECT_EQ(c.damage.entries[2].effect_class, 19);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[2], 13);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.offsets[0].x, 1.0f);
      EXPECT_EQ(c.param_block.offsets[2].x, -1.0f);
      EXPECT_EQ(c.param_block.offsets[4].x, -1.0f);
      EXPECT_EQ(c.param_block.offsets[1].x, 0.0f);
      EXPECT_EQ(c.param_block.third_vectors[0].x, 0.4f);
      EXPECT_EQ(c.param_block.third_vectors[2].x, -0.4f);
      EXPECT_EQ(c.param_block.third_vectors[4].x, -0.4f);
      EXPECT_EQ(c.param_block.third_vectors[5].y, -3.0f);
      EXPECT_EQ(c.param_block.third_vectors[6].z, -2.0f);
      EXPECT_EQ(c.param_block.third_vectors[3].y, 0.0f);
      EXPECT_EQ(c.param_block.random_base, 350);
      EXPECT_EQ(c.param_block.random_span, 100);
      EXPECT_EQ(c.param_block.target_stagger, 200);
      EXPECT_EQ(desc(WEAPON_GROUP, 34).acquire_count, 1);
      EXPECT_EQ(desc(WEAPON_GROUP, 6).acquire_count, 1);
    } else if (s->slot == 44) {
      // Four animations in the table's place, three entries at 0.0 on the reference node.
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(single_state_anim(at, k), anims_[44][k]);
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(c.damage.entry_count, 3);
      EXPECT_EQ(c.damage.entries[0].effect_count, 4);
      EXPECT_EQ(c.damage.entries[1].effect_class, 16);
      EXPECT_EQ(c.damage.entries[2].effect_class, 87);
      EXPECT_EQ(c.damage.entries[2].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 0);
      EXPECT_EQ(desc(WEAPON_GROUP, 37).acquire_count, 1);
    } else if (turret) {
      // Three entries at 0.0 on the reference node and no death animation; the launcher's block
      // with both launch nodes; the turret (the mount node), its rest rotation and turn steps.
      EXPECT_EQ(c.damage.entry_count, 3);
      const int16_t classes[] = {0, 13, 87}, counts[] = {4, 1, 1};
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(c.damage.entries[k].threshold, 0.0f);
        EXPECT_EQ(c.damage.entries[k].effect_class, classes[k]);
        EXPECT_EQ(c.damage.entries[k].effect_count, counts[k]);
        EXPECT_EQ(c.damage.entries[k].node, 4);
      }
      EXPECT_EQ(c.damage.death_anim_count, 0);
      EXPECT_EQ(c.param_block.launch_mode, 0);
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.second_count, 3);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.launcher_nodes[2], -1);
      EXPECT_EQ(c.param_block.offsets[3].x, 0.33f);
      EXPECT_EQ(c.param_block.offsets[6].x, 0.33f);
      EXPECT_EQ(c.param_block.offsets[7].x, 0.0f);
      EXPECT_EQ(c.param_block.directions[9].z, 1.0f);
      EXPECT_EQ(static_cast<int32_t>(c.own_words[TURRET_NODE]), 3);
      Mat3 rest, plus, minus, expect_plus, expect_minus;
      std::memcpy(&rest, &c.own_words[TURRET_REST], sizeof rest);
      std::memcpy(&plus, &c.own_words[TURRET_STEP_PLUS], sizeof plus);
      std::memcpy(&minus, &c.own_words[TURRET_STEP_MINUS], sizeof minus);
      GuestStackFrame f;
      const uint32_t m = f.alloc<Mat3>();
      mat3_rotation_b(m, 1.0f, 0.0f);
      expect_plus = guest_read<Mat3>(m);
      mat3_rotation_b(m, -1.0f, 0.0f);
      expect_minus = guest_read<Mat3>(m);
      EXPECT_EQ(std::memcmp(&plus, &expect_plus, sizeof plus), 0);
      EXPECT_EQ(std::memcmp(&minus, &expect_minus, sizeof minus), 0);
      EXPECT_NE(plus.m[0][2], minus.m[0][2]);
      EXPECT_EQ(rest.m[0][0], 1.0f);  // the fixture's nodes are not rotated
      EXPECT_EQ(rest.m[0][2], 0.0f);
      EXPECT_EQ(desc(WEAPON_GROUP, s->weapon_class).acquire_count, 1);
    } else if (s->slot == 32) {
      // Twelve animations in the record and nothing after them; its own five animations (three
      // named after the twelve, then the joined and the free death) and four burst nodes; six
      // damage entries, the first two on the first effect node, the third on the second.
      for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(guest_read<uint32_t>(block[48] + 4 * k), anims_[32][k]);
      EXPECT_EQ(guest_read<uint32_t>(block[48] + 48), 0u);
      const uint32_t own[] = {anims_[32][12], anims_[32][13], anims_[32][14], death_[32][1], death_[32][0]};
      for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(c.own_words[k], own[k]);
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(c.own_words[5 + k], 11 + k);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[0].node, 8);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[2].threshold, 0.35f);
      EXPECT_EQ(c.damage.entries[2].effect_class, 70);
      EXPECT_EQ(c.damage.entries[2].node, 9);
      EXPECT_EQ(c.damage.entries[3].effect_count, 2);
      EXPECT_EQ(c.damage.entries[4].threshold, -1.0f);
      EXPECT_EQ(c.damage.entries[4].effect_count, 4);
      EXPECT_EQ(c.damage.entries[5].effect_class, 18);
      EXPECT_EQ(c.damage.entries[5].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
    } else if (s->slot == 23) {
      for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(single_state_anim(at, k), anims_[23][k]);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[6].effect_class, 10);
      EXPECT_EQ(c.damage.entries[3].node, 9);
      EXPECT_EQ(c.attach_nodes[4], 15);
      EXPECT_EQ(c.death_sounds.count, 4);
    } else if (s->slot == 3) {
      // Seven animations into entries 0, 1, 4, 5, 2, 3, 6; five damage entries, the first two on
      // the first damage node; the launcher's block on two launch nodes of three points, the
      // second node's offsets mirrored.
      EXPECT_EQ(single_state_anim(at, 1), anims_[3][1]);
      EXPECT_EQ(single_state_anim(at, 5), anims_[3][3]);
      EXPECT_EQ(single_state_anim(at, 2), anims_[3][4]);
      EXPECT_EQ(c.damage.entry_count, 5);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.5f);
      EXPECT_EQ(c.damage.entries[0].effect_class, 72);
      EXPECT_EQ(c.damage.entries[0].node, 8);
      EXPECT_EQ(c.damage.entries[1].threshold, 0.0f);
      EXPECT_EQ(c.damage.entries[1].effect_class, 67);
      EXPECT_EQ(c.damage.entries[1].node, 8);
      EXPECT_EQ(c.damage.entries[2].effect_count, 2);
      EXPECT_EQ(c.damage.entries[3].threshold, -0.2f);
      EXPECT_EQ(c.damage.entries[3].effect_count, 4);
      EXPECT_EQ(c.damage.entries[4].effect_class, 16);
      EXPECT_EQ(c.damage.entries[4].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[2], 13);
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.second_count, 3);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.launcher_nodes[2], -1);
      const float xs[8] = {1.0f, 0.33f, -0.33f, 0.0f, -1.0f, -0.33f, 0.33f, 0.0f};
      for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(c.param_block.offsets[k].x, xs[k]) << k;
      EXPECT_EQ(c.param_block.directions[9].z, 1.0f);
      EXPECT_EQ(desc(WEAPON_GROUP, 21).acquire_count, 1);
      EXPECT_EQ(desc(WEAPON_GROUP, 8).acquire_count, 1);
    } else if (s->slot == 6) {
      // Seven animations into entries 0, 1, 4, 5, 2, 3, 6; six damage entries, the first two on
      // the third damage node, the third on the first.
      EXPECT_EQ(single_state_anim(at, 4), anims_[6][2]);
      EXPECT_EQ(single_state_anim(at, 3), anims_[6][5]);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.75f);
      EXPECT_EQ(c.damage.entries[0].node, 17);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[2].effect_class, 68);
      EXPECT_EQ(c.damage.entries[2].node, 8);
      EXPECT_EQ(c.damage.entries[5].effect_class, 19);
      EXPECT_EQ(c.damage.entries[5].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[0], 11);
      EXPECT_EQ(c.attach_nodes[3], 14);
    } else if (s->slot == 5) {
      // The 36 animations, eight damage entries (two per effect node, four on the reference
      // node), the switched effect's node, and its two sound lists, the running one first.
      EXPECT_EQ(c.anim_table.reverse_fast, anims_[5][0]);
      EXPECT_EQ(c.anim_table.slot_30, anims_[5][30]);
      EXPECT_EQ(c.damage.entry_count, 8);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[1].node, 8);
      EXPECT_EQ(c.damage.entries[2].node, 9);
      EXPECT_EQ(c.damage.entries[6].effect_class, 10);
      EXPECT_EQ(c.damage.entries[7].effect_class, 87);
      EXPECT_EQ(c.damage.entries[7].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 2);
      EXPECT_EQ(c.switch_node, 16);
      EXPECT_EQ(c.running_sounds.count, 4);
      EXPECT_EQ(c.death_sounds.count, 4);
      EXPECT_NE(c.running_sounds.handles[0], c.death_sounds.handles[0]);
    } else if (s->slot == 22) {
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 4u);
      EXPECT_EQ(c.anim_table.slot_30, anims_[22][30]);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[2].effect_class, 68);
      EXPECT_EQ(c.damage.entries[2].node, 4);
      EXPECT_EQ(c.damage.entries[5].effect_class, 16);
      EXPECT_EQ(c.damage.death_anim_count, 2);
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.offsets[2].x, -0.33f);
      EXPECT_EQ(c.param_block.offsets[4].x, -1.0f);
      EXPECT_EQ(c.param_block.offsets[7].x, 1.0f);
      EXPECT_EQ(desc(WEAPON_GROUP, 5).acquire_count, 1);
    } else if (s->slot == 21 || s->slot == 20) {
      // Seven animations in the table's place: names 0-6 into entries 0, 1, 4, 5, 2, 3, 6.
      EXPECT_EQ(single_state_anim(at, 0), anims_[s->slot][0]);
      EXPECT_EQ(single_state_anim(at, 4), anims_[s->slot][2]);
      EXPECT_EQ(single_state_anim(at, 2), anims_[s->slot][4]);
      EXPECT_EQ(single_state_anim(at, 6), anims_[s->slot][6]);
      EXPECT_EQ(single_state_anim(at, 7), 0u);
      EXPECT_EQ(c.deploy_anim, deploy_[s->slot]);
      // Seven damage entries: two on the first damage node, two on the second, three on the
      // reference node.
      EXPECT_EQ(c.damage.entry_count, 7);
      const struct {
        float threshold;
        int32_t cls, count, node;
      } entries[] = {{0.5f, 66, 1, 8}, {0.5f, 86, 1, 8}, {0.3f, 0, 1, 9},  {0.3f, 68, 1, 9},
                     {0.0f, 0, 2, 4},  {-0.2f, 0, 4, 4}, {-0.2f, 13, 1, 4}};
      for (size_t k = 0; k < std::size(entries); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(c.damage.entries[k].threshold, entries[k].threshold);
        EXPECT_EQ(c.damage.entries[k].effect_class, entries[k].cls);
        EXPECT_EQ(c.damage.entries[k].effect_count, entries[k].count);
        EXPECT_EQ(c.damage.entries[k].node, entries[k].node);
      }
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[0], 11);
      EXPECT_EQ(c.attach_nodes[3], 14);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      if (s->slot == 20) {
        EXPECT_EQ(c.param_block.launcher_count, 2);
        EXPECT_EQ(c.param_block.second_count, 3);
        EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
        EXPECT_EQ(c.param_block.offsets[2].x, 0.0f);  // entry 2 stays zero
        EXPECT_EQ(c.param_block.offsets[4].x, 1.0f);
        EXPECT_EQ(c.param_block.offsets[6].x, 0.33f);
        EXPECT_EQ(desc(WEAPON_GROUP, 7).acquire_count, 1);
      } else {
        EXPECT_EQ(c.param_block.launcher_count, 1);
        EXPECT_EQ(c.param_block.second_count, 4);
        EXPECT_EQ(c.param_block.launcher_nodes[1], -1);
        EXPECT_EQ(c.param_block.offsets[2].x, 1.0f);
        EXPECT_EQ(desc(WEAPON_GROUP, 8).acquire_count, 1);
      }
    } else if (s->slot == 9) {
      // Seven animations in table order, the aiming animation, seven damage entries, the attach
      // nodes, both guns' node pairs.
      EXPECT_EQ(models_.inst(c.template_model).aims[4].node, 5);
      EXPECT_EQ(single_state_anim(at, 2), anims_[9][2]);
      EXPECT_EQ(single_state_anim(at, 6), anims_[9][6]);
      EXPECT_EQ(c.deploy_anim, deploy_[9]);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[6].effect_class, 13);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[2], 13);
      EXPECT_EQ(c.barrel_nodes[1], 6);
      EXPECT_EQ(c.launcher_nodes[1], 10);
      EXPECT_EQ(desc(WEAPON_GROUP, 16).acquire_count, 1);
    } else if (s->slot == 4) {
      // Five records on items 1-5; class 18's damage table; both guns' node pairs; the second
      // gun acquired after the first.
      EXPECT_EQ(models_.inst(c.template_model).aims[3].node, 4);
      EXPECT_EQ(models_.inst(c.template_model).aims[4].node, 5);
      EXPECT_EQ(models_.inst(c.template_model).aims[4].flags, 0u);
      EXPECT_EQ(c.anim_table.slot_30, anims_[4][30]);
      EXPECT_EQ(c.deploy_anim, deploy_[4]);
      EXPECT_EQ(c.damage.entry_count, 8);
      EXPECT_EQ(c.damage.entries[7].effect_class, 87);
      EXPECT_EQ(c.barrel_nodes[0], 5);
      EXPECT_EQ(c.launcher_nodes[0], 7);
      EXPECT_EQ(c.launcher_nodes[1], 10);
      EXPECT_EQ(c.death_sounds.count, 4);
      EXPECT_EQ(desc(WEAPON_GROUP, 15).acquire_count, 1);
      EXPECT_EQ(desc(WEAPON_GROUP, 16).acquire_count, 1);
    } else if (s->slot == 7) {
      // Class 18's tables, with the launcher of class 7 on two launch nodes.
      EXPECT_EQ(models_.inst(c.template_model).aims[2].node, 3);
      EXPECT_EQ(c.anim_table.slot_30, anims_[7][30]);
      EXPECT_EQ(c.deploy_anim, deploy_[7]);
      EXPECT_EQ(c.damage.entry_count, 8);
      EXPECT_EQ(c.damage.entries[6].effect_class, 13);
      EXPECT_EQ(c.damage.entries[7].effect_class, 87);
      EXPECT_EQ(c.damage.entries[3].node, 9);
      EXPECT_EQ(c.barrel_nodes[1], 6);
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.second_count, 3);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.offsets[2].x, 0.0f);
      EXPECT_EQ(c.param_block.offsets[4].x, 1.0f);
      EXPECT_EQ(c.param_block.offsets[5].x, 0.33f);
      EXPECT_EQ(c.death_sounds.count, 4);
      EXPECT_EQ(desc(WEAPON_GROUP, 7).acquire_count, 1);
    } else if (s->slot == 10) {
      // The launcher's block on the two launch nodes with two and two points, the second node's
      // first offset to the other side; six damage entries; five engine sounds.
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.second_count, 2);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.offsets[0].x, 1.0f);
      EXPECT_EQ(c.param_block.offsets[4].x, -1.0f);
      EXPECT_EQ(c.param_block.offsets[1].x, 0.0f);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[2].effect_class, 68);
      EXPECT_EQ(c.damage.entries[2].node, 8);
      EXPECT_EQ(c.damage.entries[5].effect_class, 13);
      EXPECT_EQ(single_second_anim(at, 11), anims_[10][19]);
      EXPECT_EQ(c.extra_anims[2], extra_[10][2]);
      EXPECT_EQ(c.death_sounds.count, 5);
      EXPECT_EQ(desc(WEAPON_GROUP, 5).acquire_count, 1);
    } else if (s->slot == 11) {
      // Class 30's tables with two entries at 0.0 of classes 0 and 16.
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(single_state_anim(at, k), anims_[11][k]);
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(c.damage.entry_count, 2);
      EXPECT_EQ(c.damage.entries[0].effect_class, 0);
      EXPECT_EQ(c.damage.entries[0].effect_count, 4);
      EXPECT_EQ(c.damage.entries[1].effect_class, 16);
      EXPECT_EQ(c.damage.entries[1].node, 4);
      EXPECT_EQ(desc(WEAPON_GROUP, 36).acquire_count, 1);
    } else if (s->slot == 13) {
      // Seven and twelve animations, three single ones, six damage entries on the first two
      // damage-effect nodes and the reference node.
      EXPECT_EQ(single_state_anim(at, 6), anims_[13][6]);
      EXPECT_EQ(single_second_anim(at, 11), anims_[13][19]);
      for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(c.extra_anims[k], extra_[13][k]);
      EXPECT_EQ(c.extra_anims[3], 0u);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[1].node, 8);
      EXPECT_EQ(c.damage.entries[2].threshold, 0.35f);
      EXPECT_EQ(c.damage.entries[2].node, 9);
      EXPECT_EQ(c.damage.entries[4].effect_count, 4);
      EXPECT_EQ(c.damage.entries[5].effect_class, 17);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.attach_nodes[0], 11);
    } else if (s->slot == 19) {
      // Four posture animations; two entries at 0.0 on the reference node; the launcher's block
      // on the reference node with three points and the offsets 1, 0.33, (entry 2 zero), 0.33.
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(single_state_anim(at, k), anims_[19][k]);
      EXPECT_EQ(c.damage.entry_count, 2);
      EXPECT_EQ(c.damage.entries[0].effect_count, 4);
      EXPECT_EQ(c.damage.entries[1].effect_class, 16);
      EXPECT_EQ(c.damage.entries[1].threshold, 0.0f);
      EXPECT_EQ(c.damage.entries[1].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.param_block.launcher_count, 1);
      EXPECT_EQ(c.param_block.second_count, 3);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 4);
      EXPECT_EQ(c.param_block.launcher_nodes[1], -1);
      EXPECT_EQ(c.param_block.offsets[1].x, 0.33f);
      EXPECT_EQ(c.param_block.offsets[2].x, 0.0f);
      EXPECT_EQ(c.param_block.offsets[3].x, 0.33f);
      EXPECT_EQ(desc(WEAPON_GROUP, 7).acquire_count, 1);
    } else if (s->slot == 25) {
      // Four records; seven animations in the first array, twelve in the second (names 8-19),
      // the five single animations; six damage entries on attach nodes 0 and 1 and the
      // reference node; the launcher's block on the two launch nodes; the guns' named nodes.
      EXPECT_EQ(models_.inst(c.template_model).aims[3].node, 4);
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(single_state_anim(at, 6), anims_[25][6]);
      EXPECT_EQ(single_state_anim(at, 7), 0u);
      EXPECT_EQ(single_second_anim(at, 0), anims_[25][8]);
      EXPECT_EQ(single_second_anim(at, 11), anims_[25][19]);
      for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(c.extra_anims[k], extra_[25][k]);
      EXPECT_EQ(c.deploy_anim, 0u);
      EXPECT_EQ(c.damage.entry_count, 6);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.6f);
      EXPECT_EQ(c.damage.entries[0].node, 11);
      EXPECT_EQ(c.damage.entries[2].effect_class, 70);
      EXPECT_EQ(c.damage.entries[2].node, 12);
      EXPECT_EQ(c.damage.entries[3].effect_class, 3);
      EXPECT_EQ(c.damage.entries[4].effect_count, 4);
      EXPECT_EQ(c.damage.entries[5].effect_class, 22);
      EXPECT_EQ(c.damage.entries[5].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      EXPECT_EQ(c.param_block.launcher_count, 2);
      EXPECT_EQ(c.param_block.second_count, 1);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], 10);
      EXPECT_EQ(c.param_block.launcher_nodes[2], -1);
      EXPECT_EQ(c.nodes[0], NAMED_NODE_POSE);
      EXPECT_EQ(c.nodes[1], NAMED_NODE_POSE + 1);
      EXPECT_EQ(desc(WEAPON_GROUP, 38).acquire_count, 1);
    } else if (s->slot == 38) {
      // The 36 animations, the deploy and salvo animations, seven damage entries (pod A is named
      // node 8, pod B named node 9), the twelve named nodes.
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(c.anim_table.slot_30, anims_[38][30]);
      EXPECT_EQ(c.deploy_anim, deploy_[38]);
      EXPECT_EQ(c.extra_anims[0], extra_[38][0]);
      EXPECT_EQ(c.extra_anims[1], 0u);
      EXPECT_EQ(c.damage.entry_count, 7);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.5f);
      EXPECT_EQ(c.damage.entries[1].effect_class, 86);
      EXPECT_EQ(c.damage.entries[1].node, NAMED_NODE_POSE + 8);
      EXPECT_EQ(c.damage.entries[2].effect_class, 69);
      EXPECT_EQ(c.damage.entries[2].node, NAMED_NODE_POSE + 9);
      EXPECT_EQ(c.damage.entries[3].effect_count, 2);
      EXPECT_EQ(c.damage.entries[3].node, 4);
      EXPECT_EQ(c.damage.entries[5].effect_class, 17);
      EXPECT_EQ(c.damage.death_anim_count, 1);
      for (int32_t k = 0; k < 12; ++k) EXPECT_EQ(c.nodes[k], NAMED_NODE_POSE + k);
      EXPECT_EQ(desc(WEAPON_GROUP, 29).acquire_count, 1);
    } else if (s->slot == 18) {
      EXPECT_EQ(models_.inst(c.template_model).aims[2].node, 3);
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 0u);
      EXPECT_EQ(c.anim_table.slot_30, anims_[18][30]);
      EXPECT_EQ(c.deploy_anim, deploy_[18]);
      // Eight entries: two on the first effect node, two on the second, four on the reference node.
      EXPECT_EQ(c.damage.entry_count, 8);
      EXPECT_EQ(c.damage.entries[0].threshold, 0.5f);
      EXPECT_EQ(c.damage.entries[0].effect_class, 66);
      EXPECT_EQ(c.damage.entries[0].node, 8);
      EXPECT_EQ(c.damage.entries[3].effect_class, 68);
      EXPECT_EQ(c.damage.entries[3].node, 9);
      EXPECT_EQ(c.damage.entries[5].threshold, -0.2f);
      EXPECT_EQ(c.damage.entries[5].effect_count, 4);
      EXPECT_EQ(c.damage.entries[7].effect_class, 87);
      EXPECT_EQ(c.damage.entries[7].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 2);
      EXPECT_EQ(c.barrel_nodes[0], 5);
      EXPECT_EQ(c.barrel_nodes[1], 6);
      EXPECT_EQ(c.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_count, 1);
      EXPECT_EQ(c.param_block.second_count, 4);
      EXPECT_EQ(c.param_block.launcher_nodes[0], 7);
      EXPECT_EQ(c.param_block.launcher_nodes[1], -1);
      EXPECT_EQ(c.param_block.offsets[1].x, 0.33f);
      EXPECT_EQ(c.param_block.offsets[2].x, 1.0f);
      EXPECT_EQ(c.param_block.directions[15].z, 1.0f);
      EXPECT_EQ(c.death_sounds.count, 4);
      EXPECT_EQ(desc(WEAPON_GROUP, 8).acquire_count, 1);
    } else {
      EXPECT_EQ(models_.inst(c.template_model).aims[0].flags, 4u);
      EXPECT_EQ(c.anim_table.reverse_fast, anims_[s->slot][0]);
      EXPECT_EQ(c.anim_table.slot_30, anims_[s->slot][30]);
      EXPECT_EQ(c.anim_table.slot_35, anims_[s->slot][35]);
      EXPECT_EQ(c.deploy_anim, deploy_[s->slot]);
      EXPECT_EQ(c.damage.entry_count, 1);
      EXPECT_EQ(c.damage.entries[0].threshold, -1.0f);
      EXPECT_EQ(c.damage.entries[0].effect_class, -1);
      EXPECT_EQ(c.damage.entries[0].node, 4);
      EXPECT_EQ(c.damage.death_anim_count, 2);
      EXPECT_EQ(c.damage.death_anims[1].animation, death_[s->slot][1]);
    }

    g_class_log.clear();
    release_class(ENTITY_GROUP, s->slot);
    EXPECT_EQ(g_class_log, log_of("unload", e.released.empty() ? e.acquired : e.released));
    EXPECT_EQ(data(s->slot).template_model, 0u);
    EXPECT_EQ(single_state_anim(at, 0), 0u);
    EXPECT_EQ(data(s->slot).anim_table.slot_30, 0u);
    EXPECT_EQ(data(s->slot).damage.death_anims[0].animation, 0u);
    EXPECT_EQ(data(s->slot).damage.death_anim_count, s->death_anims);
    EXPECT_EQ(resource_ref_count(death_[s->slot][0]), 1);
    for (uint32_t k = 0; k < 36; ++k) EXPECT_EQ(resource_ref_count(anims_[s->slot][k]), 1) << "animation " << k;
    if (s->slot == 32) {
      for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(data(s->slot).own_words[k], 0u);  // its own animations
    }
    if (s->weapon_class != SINGLE_NO_WEAPON) {
      EXPECT_EQ(desc(WEAPON_GROUP, s->weapon_class).acquire_count, 0);
    }
    EXPECT_EQ(desc(WEAPON_GROUP, 8).acquire_count, 0);
    EXPECT_EQ(desc(WEAPON_GROUP, 7).acquire_count, 0);
    EXPECT_EQ(desc(WEAPON_GROUP, 5).acquire_count, 0);
    // The lists keep their counts.
    const bool sounds = s->slot == 18 || s->slot == 7 || s->slot == 4 || s->slot == 23 || s->slot == 5;
    EXPECT_EQ(data(s->slot).death_sounds.count, sounds ? 4 : (s->slot == 10 ? 5 : (s->slot == 2 ? 3 : 0)));
    EXPECT_EQ(desc(WEAPON_GROUP, 16).acquire_count, 0);
    EXPECT_EQ(desc(WEAPON_GROUP, 29).acquire_count, 0);
    EXPECT_EQ(data(s->slot).extra_anims[0], 0u);
    EXPECT_EQ(single_second_anim(at, 0), 0u);
    EXPECT_EQ(resource_ref_count(extra_[s->slot][0]), 1);
    EXPECT_EQ(data(s->slot).running_sounds.count, s->slot == 5 ? 4 : (s->slot == 2 ? 3 : 0));
  }
  EXPECT_GT(motion_tables, 0);
  // A slot past the registry's 128 has no class data (the loads have made the shared names
  // that follow the table).
  ASSERT_NE(single_classes_state().reference_name, 0u);
  for (const uint32_t past : {128u, 129u, 0xFFFFFFFFu}) EXPECT_EQ(single_class_data(past), 0u) << past;
}

// Every row end to end on a unit made from a level record: 1006 deploys it (the deploy animation
// at priority 10, flags 0x2A, blend 250; both aim nodes on), a second 1006 changes nothing; while
// deployed each tick points both aim nodes at the lead point shifted by the offset from the mount
// node to the first aim node; a fire request lasts one tick and costs the weapon's energy once;
// a hit that leaves hit points above 0 keeps it alive, the killing one starts the wreck, whose
// timer (the death animation's length times its repeats less 66 ms, plus the death delay) starts
// the fade; damage during the fade changes nothing; the fade's timer (fade time + 33 ms)
// destroys the unit and its weapon. A single hit past the damage table's last threshold (-1.0
// of full hit points) destroys a unit at once.
TEST_F(SingleClasses, ALevelUnitDeploysAimsFiresDiesFadesAndIsDestroyed) {
  for (uint32_t slot : {14u, 17u, 16u, 8u}) {
    const SingleClassRow* s = single_class_row(slot);
    SCOPED_TRACE(testing::Message() << "class " << unsigned(s->slot));
    const uint32_t target = spawn({{3, 4, 40}});
    body(target).reference_point = {3, 5, 40};
    const uint32_t u = from_level(s->slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    const uint32_t weapon = guest_read<uint32_t>(resolve_handle(u) + SINGLE_WEAPON_FIELD);
    ASSERT_NE(resolve_handle(weapon), 0u);
    EXPECT_EQ(handle_class(weapon), s->weapon_class);
    EXPECT_EQ(body(u).class_block, single_class_data(s->slot) + offsetof(SingleClassData, block));
    EXPECT_EQ(body(u).motion_routine, guest_addr::motion_update_callback);
    EXPECT_EQ(body(u).after_motion_routine, entity_surface_callback_routine_word());
    EXPECT_EQ(body(u).flags & 0x10400u, 0x10400u);
    EXPECT_EQ(body(u).primary_supply_word, guest_read<uint32_t>(resolve_handle(weapon)));
    tick(33);
    EXPECT_EQ(header(u).state, 0);
    link_set_target(u, resolve_handle(u), target, 0);

    // Deploy.
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    send_message(MSG_ACTIVATE, 0, u, 0, 0);
    EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
    const uint32_t deploy = data(s->slot).deploy_anim;
    const uint32_t ch = model_find_anim_channel(body(u).model, deploy);
    ASSERT_NE(ch, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(ch).priority, 10u);
    EXPECT_EQ(guest_ref<AnimChannel>(ch).flags & 0x2Au, 0x2Au);
    EXPECT_EQ(guest_ref<AnimChannel>(ch).blend_in, 250u);
    int channels = 0;
    for (int32_t i = 0; i < model_of(u).channel_count; ++i) channels += model_of(u).channels[i].animation == deploy;
    EXPECT_EQ(channels, 1);  // the second 1006 played nothing
    EXPECT_NE(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
    EXPECT_NE(model_of(u).aims[1].flags & AIM_ACTIVE, 0u);

    // Aim: the target stands still, so the lead point is its reference point.
    tick(33);
    const Vec3 ref = body(target).reference_point;
    // Class 8 adds the offset from the mount node to the first aim node, the others take it off.
    const float sign = s->slot == 8 ? 1.0f : -1.0f;
    const Vec3 expect{ref.x + sign * (AIM0_AT.x - MOUNT_AT.x), ref.y + sign * (AIM0_AT.y - MOUNT_AT.y),
                      ref.z + sign * (AIM0_AT.z - MOUNT_AT.z)};
    for (int32_t k = 0; k < 2; ++k) {
      const Vec3 t = model_of(u).aims[k].target;
      EXPECT_NEAR(t.x, expect.x, 1e-4);
      EXPECT_NEAR(t.y, expect.y, 1e-4);
      EXPECT_NEAR(t.z, expect.z, 1e-4);
    }

    // Fire: one request, one tick. Driven by a unit record (index 0 too), it fires only while it
    // sees its target.
    a_tuning(s->weapon_class).common.cost = 4.0f;
    const float supply = body(u).primary_supply;
    body(u).actor_info_index = 0;
    const int32_t sight = body(target).los_cache_index;
    body(target).los_cache_index = -1;  // no cache pair: no sight
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    EXPECT_EQ(body(u).primary_supply, supply);
    body(target).los_cache_index = sight;
    body(u).flags |= ENTITY_FLAG_FIRE_PRIMARY;
    tick(33);
    body(u).actor_info_index = -1;
    EXPECT_EQ(body(u).flags & ENTITY_FLAG_FIRE_PRIMARY, 0u);
    EXPECT_EQ(supply - body(u).primary_supply, 4.0f);
    tick(33);
    EXPECT_EQ(supply - body(u).primary_supply, 4.0f);

    // Damage: 100 hit points; 60 keeps it alive, 60 more kills it.
    damage(u, 60.0f);
    tick(33);
    EXPECT_EQ(header(u).state, 0);
    EXPECT_EQ(body(u).hit_points, 40.0f);
    const uint32_t left_at = static_cast<uint32_t>(game_clock_ms());
    damage(u, 60.0f);
    tick(33);
    ASSERT_EQ(header(u).state, 1);
    // Leaving the alive state undeployed the unit: the aim nodes are off, the deploy fades
    // (flags 0x50, 250 ms from the update that left the state).
    EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
    EXPECT_EQ(model_of(u).aims[0].flags & AIM_ACTIVE, 0u);
    EXPECT_EQ(model_of(u).aims[1].flags & AIM_ACTIVE, 0u);
    const uint32_t fading = model_find_anim_channel(body(u).model, deploy);
    ASSERT_NE(fading, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(fading).flags & 0x50u, 0x50u);
    EXPECT_EQ(guest_ref<AnimChannel>(fading).blend_out, 250u);
    EXPECT_EQ(guest_ref<AnimChannel>(fading).end_time, left_at + 250u);
    // The death animation plays at priority 50 (the entity base's death routine).
    const uint32_t death = model_find_anim_channel(body(u).model, death_[s->slot][0])
                               ? model_find_anim_channel(body(u).model, death_[s->slot][0])
                               : model_find_anim_channel(body(u).model, death_[s->slot][1]);
    ASSERT_NE(death, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(death).priority, 50u);
    const int32_t wreck_ms = vmf_duration(death_[s->slot][0]) - 66 + 500;
    int steps = 0;
    while (header(u).state == 1 && steps < 200) {
      tick(33);
      ++steps;
    }
    // The timer started in the update that entered the state and runs out in this one.
    EXPECT_EQ(steps, (wreck_ms + 32) / 33 - 1);
    ASSERT_EQ(header(u).state, 2);
    EXPECT_NE(model_of(u).mode_flags & 0x8u, 0u);       // fading
    EXPECT_NE(model_of(u).head.flags & 0x10u, 0u);      // out of the query tree
    EXPECT_EQ(header(u).timer_ms, 500 + 33);
    const float hp = body(u).hit_points;
    damage(u, 500.0f);
    EXPECT_EQ(body(u).hit_points, hp);
    steps = 0;
    while (resolve_handle(u) && steps < 100) {
      tick(33);
      ++steps;
    }
    EXPECT_EQ(steps, (533 + 32) / 33);
    EXPECT_EQ(resolve_handle(u), 0u);
    EXPECT_EQ(resolve_handle(weapon), 0u);

    // One hit from 100 to -100 or below: destroyed at once.
    const uint32_t v = from_level(s->slot, {5, 0, 0});
    ASSERT_NE(v, 0u);
    tick(33);
    damage(v, 200.0f);
    EXPECT_EQ(resolve_handle(v), 0u);
    destroy_object(target);
    tick(33);
  }
}

// The shared routines: the seven-child tear-down destroys +0x280, +0x284, then +0x26C..+0x27C
// and zeroes all seven; switching the model parts on twice and off twice switches them once
// each way (the second switch-off stamps no second return blend); the fade-out's timer is the
// fade time plus one update step, for a fade of 0 too.
TEST_F(SingleClasses, SharedTearDownPartSwitchingAndFade) {
  static_assert(entity_test::TEST_ENTITY_BODY >= 0x288);
  add_class(9, 0, 16);
  const uint32_t e = spawn();
  const uint32_t b = resolve_handle(e);
  std::vector<uint32_t> children;
  constexpr uint32_t FIELDS[] = {0x26C, 0x270, 0x274, 0x278, 0x27C, 0x280, 0x284};
  for (uint32_t f : FIELDS) {
    children.push_back(create(9, 0));
    guest_write<uint32_t>(b + f, children.back());
  }
  g_deliveries.clear();
  entity_destroy_seven_children(instance_header_of(e), e, b);
  std::vector<uint32_t> destroyed;
  for (const Delivery& d : g_deliveries)
    if (d.id == MSG_DESTROY && handle_group(d.handle) == 9) destroyed.push_back(d.handle);
  EXPECT_EQ(destroyed, (std::vector<uint32_t>{children[5], children[6], children[0], children[1], children[2],
                                              children[3], children[4]}));
  for (uint32_t f : FIELDS) EXPECT_EQ(guest_read<uint32_t>(b + f), 0u);
  EXPECT_EQ(header(e).tick, 0u);

  acquire_class(ENTITY_GROUP, 14);
  const uint32_t u = from_level(14, {0, 0, 0});
  ASSERT_NE(u, 0u);
  const uint32_t ub = resolve_handle(u);
  entity_enable_model_parts(ub);
  entity_enable_model_parts(ub);
  EXPECT_NE(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  EXPECT_NE(model_of(u).aims[1].flags & AIM_ACTIVE, 0u);
  game_clock_ms() = 1000;
  entity_disable_model_parts(ub);
  EXPECT_EQ(body(u).flags & ENTITY_FLAG_RUN_FLAGGED, 0u);
  EXPECT_NE(model_of(u).aims[0].flags & AIM_RELEASING, 0u);
  EXPECT_EQ(model_of(u).aims[0].release_start, 1000u);
  game_clock_ms() = 2000;
  entity_disable_model_parts(ub);
  EXPECT_EQ(model_of(u).aims[0].release_start, 1000u);
  EXPECT_EQ(entity_actor_info_callback(ub, 0), 0u);  // no unit record: nothing called

  for (int32_t fade : {0, 500}) {
    guest_write<int32_t>(single_class_data(14) + 4 * 62, fade);
    entity_start_model_timed_mode(instance_header_of(u), ub);
    EXPECT_EQ(header(u).timer_ms, fade + 33);
    EXPECT_EQ(model_of(u).fade_duration, static_cast<uint32_t>(fade));
  }
  EXPECT_NE(model_of(u).head.flags & 0x10u, 0u);
  // An entity without a class block fades at once, whatever low guest memory holds.
  uint8_t low[8];
  for (uint32_t i = 0; i < 8; ++i) {
    low[i] = guest_read<uint8_t>(i);
    guest_write<uint8_t>(i, static_cast<uint8_t>(0x11 * (i + 1)));
  }
  body(u).class_block = 0;
  entity_start_model_timed_mode(instance_header_of(u), ub);
  EXPECT_EQ(header(u).timer_ms, 33);
  EXPECT_EQ(model_of(u).fade_duration, 0u);
  for (uint32_t i = 0; i < 8; ++i) guest_write<uint8_t>(i, low[i]);
}

// The classes with a short animation table load their animation k into state place order[k]:
// the identity, or with the middle pairs swapped (4 and 5 before 2 and 3).
TEST_F(SingleClasses, ShortAnimationsTakeTheirClassesStatePlaces) {
  const std::vector<uint32_t> four = {0, 1, 2, 3}, seven = {0, 1, 2, 3, 4, 5, 6}, swapped = {0, 1, 4, 5, 2, 3, 6};
  const struct {
    uint32_t slot;
    const std::vector<uint32_t>& places;
  } orders[] = {{21, swapped}, {20, swapped}, {43, swapped}, {42, swapped}, {47, swapped}, {6, swapped},
                {3, swapped},  {25, seven},   {13, seven},   {23, seven},   {10, seven},   {9, seven},
                {19, four},    {44, four},    {30, four},    {11, four}};
  for (const auto& o : orders) {
    SCOPED_TRACE(testing::Message() << "class " << o.slot);
    acquire_class(ENTITY_GROUP, o.slot);
    const uint32_t at = single_class_data(o.slot);
    for (uint32_t k = 0; k < o.places.size(); ++k)
      EXPECT_EQ(single_state_anim(at, o.places[k]), anims_[o.slot][k]) << k;
    release_class(ENTITY_GROUP, o.slot);
  }
}

// A unit made from a level record carries the attached effects of its class, each of its own
// class on its attach node (node 0: the reference node) and kept in its own field.
TEST_F(SingleClasses, ALevelUnitCarriesItsClassesAttachedEffects) {
  struct Effect {
    uint32_t cls, node, field;
  };
  const std::vector<Effect> two_pairs = {
      {32, 1, 0x26C}, {32, 2, 0x270}, {31, 3, 0x274}, {31, 4, 0x278}, {26, 0, 0x27C}};
  const std::vector<Effect> drive = {{27, 1, 0x26C}, {27, 2, 0x270}};
  const struct {
    uint32_t slot;
    std::vector<Effect> effects;
  } units[] = {
      {21, two_pairs},
      {20, two_pairs},
      {9, two_pairs},
      {43, drive},
      {42, drive},
      {25, {{34, 1, 0x26C}, {34, 2, 0x270}, {84, 3, 0x274}, {84, 4, 0x278}, {26, 0, 0x27C}}},
      {13, {{33, 1, 0x26C}, {26, 0, 0x270}}},
      {23, {{32, 1, 0x26C}, {32, 2, 0x270}, {31, 3, 0x274}, {31, 4, 0x278}, {26, 0, 0x280}}},
      {47, {{32, 1, 0x278}, {32, 2, 0x27C}, {32, 3, 0x280}, {32, 4, 0x284}, {26, 0, 0x288}}},
      {6, {{38, 1, 0x26C}, {38, 2, 0x270}, {38, 3, 0x274}, {38, 4, 0x278}, {26, 0, 0x27C}}},
      {3, {{32, 1, 0x26C}, {32, 2, 0x270}, {32, 3, 0x274}, {26, 0, 0x278}}},
  };
  constexpr int32_t REFERENCE_POSE = 4, ATTACH0_POSE = 11;
  for (const auto& c : units) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    entity_test::g_spawned.clear();
    const uint32_t u = from_level(c.slot, {4, 0, -6});
    ASSERT_NE(u, 0u);
    for (const Effect& e : c.effects) {
      SCOPED_TRACE(testing::Message() << "field " << e.field);
      const uint32_t effect = guest_read<uint32_t>(resolve_handle(u) + e.field);
      ASSERT_NE(effect, 0u);
      const auto made = std::find_if(entity_test::g_spawned.begin(), entity_test::g_spawned.end(),
                                     [&](const entity_test::SpawnedEffect& s) { return s.handle == effect; });
      ASSERT_NE(made, entity_test::g_spawned.end());
      EXPECT_EQ(made->cls, e.cls);
      EXPECT_EQ(made->record.parent_model, body(u).model);
      EXPECT_EQ(made->record.parent_node, e.node ? ATTACH0_POSE + static_cast<int32_t>(e.node) - 1 : REFERENCE_POSE);
    }
    destroy_object(u);
    tick(33);
  }
}

// The launcher block of each class that fills one: its launcher and second counts, its two
// launch nodes (the launcher nodes, the barrels or the reference node; -1 for none) and the x
// offset of each of the first eight entries (the others, and every y and z, are 0).
TEST_F(SingleClasses, EachLauncherBlockTakesItsClassesOffsets) {
  using Xs = std::array<float, 8>;
  const Xs one = {1, 0.33f, 1, 0.33f, 0, 0, 0, 0}, two = {1, 0.33f, 0, 0.33f, 1, 0.33f, 0.33f, 0};
  const Xs cone = {1, 0, 1, 0, -1, 0, -1, 0}, crossed = {1, 0, -1, 0, -1, 0, 1, 0};
  const struct {
    uint32_t slot;
    Xs xs;
    int32_t launchers, second, nodes[2];
  } blocks[] = {{21, one, 1, 4, {7, -1}},
                {18, one, 1, 4, {7, -1}},
                {20, two, 2, 3, {7, 10}},
                {7, two, 2, 3, {7, 10}},
                {46, two, 2, 3, {7, 10}},
                {45, two, 2, 3, {7, 10}},
                {40, cone, 2, 4, {7, 10}},
                {39, cone, 2, 4, {-1, -1}},
                {43, crossed, 2, 3, {7, 10}},
                {42, crossed, 2, 3, {7, 10}},
                {47, crossed, 2, 3, {5, 6}},
                {19, {1, 0.33f, 0, 0.33f, 0, 0, 0, 0}, 1, 3, {4, -1}},
                {22, {1, 0.33f, -0.33f, -1, -1, -0.33f, 0.33f, 1}, 2, 4, {7, 10}},
                {10, {1, 0, 0, 0, -1, 0, 0, 0}, 2, 2, {7, 10}},
                {3, {1, 0.33f, -0.33f, 0, -1, -0.33f, 0.33f, 0}, 2, 3, {7, 10}}};
  for (const auto& b : blocks) {
    SCOPED_TRACE(testing::Message() << "class " << b.slot);
    acquire_class(ENTITY_GROUP, b.slot);
    const WeaponBParams& p = data(b.slot).param_block;
    EXPECT_EQ(p.launcher_count, b.launchers);
    EXPECT_EQ(p.second_count, b.second);
    EXPECT_EQ(p.launcher_nodes[0], b.nodes[0]);
    EXPECT_EQ(p.launcher_nodes[1], b.nodes[1]);
    for (uint32_t k = 0; k < WEAPON_B_ENTRIES; ++k) {
      EXPECT_EQ(p.offsets[k].x, k < 8 ? b.xs[k] : 0.0f) << k;
      EXPECT_EQ(p.offsets[k].y, 0.0f) << k;
      EXPECT_EQ(p.offsets[k].z, 0.0f) << k;
    }
    release_class(ENTITY_GROUP, b.slot);
  }
}

// Every class's damage table as its load builds it: each stage's threshold, effect class and
// count on its node (0 the reference node, 1-3 the effect nodes, 4-15 the named nodes, 16-20
// the attach nodes; a class without its model finds none), then its death animations.
TEST_F(SingleClasses, EveryClassLoadsItsOwnDamageTable) {
  const std::vector<DamageStage> walker = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 0, 1, 2},   {0.3f, 68, 1, 2},
                                           {0.0f, 0, 2, 0},  {-0.2f, 0, 4, 0}, {-0.2f, 13, 1, 0}, {-0.2f, 87, 1, 0}};
  const std::vector<DamageStage> gun_launcher(walker.begin(), walker.end() - 1);
  const std::vector<DamageStage> dual = {{0.75f, 66, 1, 1}, {0.75f, 86, 1, 1}, {0.5f, 66, 1, 2},
                                         {0.5f, 86, 1, 2},  {0.25f, 68, 1, 3}, {0.0f, 0, 2, 0},
                                         {-0.2f, 0, 4, 0},  {-0.2f, 10, 1, 0}, {-0.2f, 87, 1, 0}};
  const std::vector<DamageStage> cone = {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1},  {0.3f, 68, 1, 2}, {0.0f, 0, 2, 0},
                                         {-0.2f, 0, 4, 0}, {-0.2f, 10, 1, 0}, {-0.2f, 87, 1, 0}};
  const std::vector<DamageStage> one_shot = {{-1.0f, -1, 1, 0}};
  const std::vector<DamageStage> burst_16 = {{0.0f, 0, 4, 0}, {0.0f, 16, 1, 0}};
  const std::vector<DamageStage> drive = {{0.0f, 0, 2, 0}, {-0.5f, 0, 4, 0}, {-0.5f, 19, 1, 0}};
  const std::vector<DamageStage> turret = {{0.0f, 0, 4, 0}, {0.0f, 13, 1, 0}, {0.0f, 87, 1, 0}};
  const struct {
    uint32_t slot;
    std::vector<DamageStage> stages;
    int32_t deaths, repeats;
  } tables[] = {
      {18, walker, 2, 1},
      {7, walker, 2, 1},
      {4, walker, 2, 1},
      {21, gun_launcher, 1, 1},
      {20, gun_launcher, 1, 1},
      {9, gun_launcher, 1, 1},
      {53, dual, 1, 1},
      {52, dual, 1, 1},
      {2,
       {{0.75f, 66, 1, 1},
        {0.75f, 86, 1, 2},
        {0.5f, 66, 1, 2},
        {0.5f, 86, 1, 2},
        {0.25f, 68, 1, 3},
        {0.0f, 0, 2, 0},
        {-0.2f, 0, 4, 0},
        {-0.2f, 10, 1, 0},
        {-0.2f, 87, 1, 0}},
       1,
       1},
      {40, cone, 2, 1},
      {39, cone, 2, 1},
      {14, one_shot, 2, 1},
      {17, one_shot, 2, 1},
      {16, one_shot, 2, 1},
      {8, one_shot, 2, 1},
      {15, one_shot, 0, 0},
      {1, {}, 0, 0},
      {19, burst_16, 1, 1},
      {11, burst_16, 1, 1},
      {43, drive, 1, 1},
      {42, drive, 1, 1},
      {46, turret, 0, 1},
      {45, turret, 0, 1},
      {44, {{0.0f, 0, 4, 0}, {0.0f, 16, 1, 0}, {0.0f, 87, 1, 0}}, 0, 1},
      {38,
       {{0.5f, 66, 1, 12},
        {0.5f, 86, 1, 12},
        {0.3f, 69, 1, 13},
        {0.0f, 0, 2, 0},
        {-0.2f, 0, 4, 0},
        {-0.2f, 17, 1, 0},
        {-0.2f, 87, 1, 0}},
       1,
       1},
      {25,
       {{0.6f, 66, 1, 16}, {0.4f, 0, 1, 17}, {0.4f, 70, 1, 17}, {0.0f, 3, 2, 0}, {-0.2f, 3, 4, 0}, {-0.2f, 22, 1, 0}},
       1,
       1},
      {13,
       {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.35f, 69, 1, 2}, {0.0f, 1, 2, 0}, {-0.2f, 1, 4, 0}, {-0.2f, 17, 1, 0}},
       1,
       1},
      {23,
       {{0.5f, 66, 1, 1},
        {0.5f, 86, 1, 1},
        {0.3f, 0, 1, 2},
        {0.3f, 68, 1, 2},
        {0.0f, 0, 2, 0},
        {-0.2f, 0, 4, 0},
        {-0.2f, 10, 1, 0}},
       1,
       1},
      {22,
       {{0.5f, 66, 1, 0},
        {0.5f, 86, 1, 0},
        {0.3f, 68, 1, 0},
        {0.0f, 0, 2, 0},
        {-0.2f, 0, 4, 0},
        {-0.2f, 16, 1, 0},
        {-0.2f, 87, 1, 0}},
       2,
       1},
      {47,
       {{0.75f, 66, 1, 18},
        {0.5f, 71, 1, 16},
        {0.25f, 71, 1, 17},
        {0.0f, 0, 2, 0},
        {-0.2f, 0, 4, 0},
        {-0.2f, 11, 1, 0}},
       1,
       1},
      {32,
       {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.35f, 70, 1, 2}, {0.0f, 1, 2, 0}, {-1.0f, 1, 4, 0}, {-1.0f, 18, 1, 0}},
       1,
       1},
      {30, {{0.0f, 1, 4, 0}, {0.0f, 11, 1, 0}}, 1, 1},
      {10,
       {{0.5f, 66, 1, 1}, {0.5f, 86, 1, 1}, {0.3f, 68, 1, 1}, {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0}, {-0.2f, 13, 1, 0}},
       1,
       1},
      {6,
       {{0.75f, 66, 1, 3}, {0.75f, 86, 1, 3}, {0.5f, 68, 1, 1}, {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0}, {-0.2f, 19, 1, 0}},
       1,
       1},
      {5,
       {{0.5f, 66, 1, 1},
        {0.5f, 86, 1, 1},
        {0.3f, 0, 1, 2},
        {0.3f, 68, 1, 2},
        {0.0f, 0, 2, 0},
        {-0.2f, 0, 4, 0},
        {-0.2f, 10, 1, 0},
        {-0.2f, 87, 1, 0}},
       2,
       1},
      {3, {{0.5f, 72, 1, 1}, {0.0f, 67, 1, 1}, {0.0f, 0, 2, 0}, {-0.2f, 0, 4, 0}, {-0.2f, 16, 1, 0}}, 1, 3},
  };
  ASSERT_EQ(std::size(tables), static_cast<size_t>(single_class_rows_end() - single_class_rows_begin()));
  constexpr int32_t REFERENCE_POSE = 4, EFFECT_POSES[3] = {8, 9, 17}, ATTACH0_POSE = 11;
  const auto pose_of = [&](uint8_t which) {
    return which >= 16  ? ATTACH0_POSE + (which - 16)
           : which >= 4 ? NAMED_NODE_POSE + (which - 4)
           : which      ? EFFECT_POSES[which - 1]
                        : REFERENCE_POSE;
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(testing::Message() << "class " << t.slot);
    acquire_class(ENTITY_GROUP, t.slot);
    const DamageEffectList& d = data(t.slot).damage;
    ASSERT_EQ(d.entry_count, static_cast<int32_t>(t.stages.size()));
    for (size_t i = 0; i < t.stages.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "stage " << i);
      const float threshold = d.entries[i].threshold;
      const int16_t cls = d.entries[i].effect_class, count = d.entries[i].effect_count, node = d.entries[i].node;
      EXPECT_EQ(threshold, t.stages[i].threshold);
      EXPECT_EQ(cls, t.stages[i].cls);
      EXPECT_EQ(count, t.stages[i].count);
      EXPECT_EQ(node, t.slot == 15 ? -1 : pose_of(t.stages[i].node));
    }
    EXPECT_EQ(d.death_anim_count, t.deaths);
    for (int32_t i = 0; i < t.deaths; ++i) {
      EXPECT_EQ(d.death_anims[i].animation, death_[t.slot][i]) << i;
      EXPECT_EQ(d.death_anims[i].repeats, t.repeats) << i;
    }
    release_class(ENTITY_GROUP, t.slot);
  }
}

// Making a unit of a class and destroying it again leaves the record of another unit of the class
// beside it in the pool as it was: a unit's set-up and destruction write only its own body.
TEST_F(SingleClasses, AUnitsSetUpAndDestructionWriteOnlyItsOwnBody) {
  for (const SingleClassRow* row = single_class_rows_begin(); row != single_class_rows_end(); ++row) {
    SCOPED_TRACE(testing::Message() << "class " << unsigned(row->slot));
    const uint32_t first = from_level(row->slot, {2, 0, 3});
    ASSERT_NE(first, 0u);
    const uint32_t size = desc(ENTITY_GROUP, row->slot).body_size;
    const auto bytes = [&] {
      const uint8_t* at = static_cast<const uint8_t*>(g2h(resolve_handle(first)));
      return std::vector<uint8_t>(at, at + size);
    };
    const std::vector<uint8_t> before = bytes();
    // The first body's zero words are marked while the second is made and destroyed, so that a
    // stray zero shows too; the first gets its own bytes back before it goes.
    std::vector<uint8_t> marked = before;
    for (size_t k = 0; k + 4 <= marked.size(); k += 4)
      if (!marked[k] && !marked[k + 1] && !marked[k + 2] && !marked[k + 3]) std::memset(&marked[k], 0xA5, 4);
    std::memcpy(g2h(resolve_handle(first)), marked.data(), size);
    const uint32_t second = from_level(row->slot, {-20, 0, 3});
    ASSERT_NE(second, 0u);
    EXPECT_EQ(bytes(), marked) << "made";
    destroy_object(second);
    EXPECT_EQ(bytes(), marked) << "destroyed";
    std::memcpy(g2h(resolve_handle(first)), before.data(), size);
    destroy_object(first);
    tick(33);
  }
}

// A level unit of each class, alive: a player's link is answered with the class's camera code
// (the opening units answer none while they open, code 1 once open), and an action animation request plays the
// class's animation 30 on a partial channel over the class's blend, or is left to others by a
// class with no blend.
TEST_F(SingleClasses, ALevelUnitAnswersWithItsCameraCodeAndBlendsItsActionAnimation) {
  add_class(PLAYER_GROUP, 0, 1024);
  const uint32_t player = create(PLAYER_GROUP, 0);
  const struct {
    uint32_t slot;
    int32_t camera;  // -1: no answer
    uint32_t blend;
  } units[] = {{18, 1, 200}, {21, 4, 0},   {7, 1, 200},  {38, 1, 250}, {25, 3, 0},   {19, -1, 0},
               {15, 1, 0},   {13, 3, 0},   {1, 4, 0},    {23, 4, 0},   {22, 1, 250}, {20, 4, 0},
               {53, 1, 200}, {52, 1, 200}, {2, 1, 200},  {47, 4, 0},   {40, 1, 250}, {39, 1, 250},
               {43, 4, 0},   {42, 4, 0},   {46, 1, 0},   {45, 1, 0},   {44, 1, 0},   {32, 3, 0},
               {14, 1, 200}, {17, 1, 200}, {16, 1, 200}, {8, 1, 200},  {30, -1, 0},  {10, 3, 0},
               {11, -1, 0},  {4, 1, 200},  {9, 4, 0},    {6, 4, 0},    {5, 1, 200},  {3, 4, 0}};
  ASSERT_EQ(std::size(units), static_cast<size_t>(single_class_rows_end() - single_class_rows_begin()));
  for (const auto& c : units) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    const uint32_t u = from_level(c.slot, {2, 0, 3});
    ASSERT_NE(u, 0u);
    tick(33);
    EXPECT_EQ(link_answers(u, player, c.camera < 0 ? 0 : 1),
              c.camera < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{static_cast<uint32_t>(c.camera)});
    if (c.camera < 0) {  // open, an opening unit answers with code 1
      for (int steps = 0; header(u).state != 0 && steps < 100; ++steps) tick(33);
      ASSERT_EQ(header(u).state, 0);
      EXPECT_EQ(link_answers(u, player), std::vector<uint32_t>{1});
    }
    const uint32_t action = data(c.slot).anim_table.slot_30;
    EXPECT_EQ(send_message(MSG_PLAY_ACTION_ANIM, 0, u, 0, 0), c.blend ? 1u : 0u);
    // A message no class handles is left unhandled, in the unit's state and in the default one.
    EXPECT_EQ(send_message(4321, 0, u, 0, 0), 0u);
    if (c.blend) {
      const uint32_t ch = model_find_anim_channel(body(u).model, action);
      ASSERT_NE(ch, 0u);
      EXPECT_EQ(guest_ref<AnimChannel>(ch).blend_in, c.blend);
      EXPECT_NE(guest_ref<AnimChannel>(ch).flags & CHANNEL_PARTIAL, 0u);
    }
    destroy_object(u);
    tick(33);
  }
}

// A level unit of each class deploys on 1006 (its run flag set, the records its class names
// active) and undeploys on 1007 (every record off, the flag clear); a class with nothing to deploy
// swallows both, and so do the opening units while they open. Class 45 keeps its flag: only
// class 46's aim nodes carry the fire bit.
TEST_F(SingleClasses, ALevelUnitDeploysTheAimRecordsOfItsClass) {
  const struct {
    uint32_t slot;
    bool flagged;
    std::string active;  // the records on once deployed, by index
  } units[] = {{18, true, "012"}, {21, true, "012"},  {7, true, "012"},   {38, true, "01"},  {25, true, "0123"},
               {19, false, ""},   {15, false, ""},    {13, false, ""},    {1, false, ""},    {23, false, ""},
               {22, true, "0"},   {20, true, "012"},  {53, true, "012"},  {52, true, "012"}, {2, true, "012"},
               {47, true, "0"},   {40, true, "012"},  {39, true, "012"},  {43, false, ""},   {42, false, ""},
               {46, true, ""},    {45, true, ""},     {44, true, "01"},   {32, false, ""},   {14, true, "01"},
               {17, true, "01"},  {16, true, "01"},   {8, true, "01"},    {30, false, ""},   {10, false, ""},
               {11, false, ""},   {4, true, "01234"}, {9, true, "01234"}, {6, false, ""},    {5, false, ""},
               {3, false, ""}};
  ASSERT_EQ(std::size(units), static_cast<size_t>(single_class_rows_end() - single_class_rows_begin()));
  const auto active = [&](uint32_t u) {
    std::string on;
    if (body(u).model)
      for (int32_t i = 0; i < model_of(u).aim_count; ++i)
        if (model_of(u).aims[i].flags & AIM_ACTIVE) on += std::to_string(i);
    return on;
  };
  for (const auto& c : units) {
    SCOPED_TRACE(testing::Message() << "class " << c.slot);
    const uint32_t u = from_level(c.slot, {2, 0, 3});
    ASSERT_NE(u, 0u);
    tick(33);
    EXPECT_EQ(active(u), c.slot == 44 ? "01" : "");  // class 44's set-up turns its records on
    // Handled (or swallowed) by every class but the stationary launcher and the opening units
    // while they open, which leave both unhandled.
    const uint32_t handled = c.slot == 19 || c.slot == 30 || c.slot == 11 ? 0u : 1u;
    EXPECT_EQ(send_message(MSG_ACTIVATE, 0, u, 0, 0), handled);
    EXPECT_EQ((body(u).flags & ENTITY_FLAG_RUN_FLAGGED) != 0, c.flagged);
    EXPECT_EQ(active(u), c.active);
    EXPECT_EQ(send_message(MSG_DEACTIVATE, 0, u, 0, 0), handled);
    EXPECT_EQ((body(u).flags & ENTITY_FLAG_RUN_FLAGGED) != 0, c.slot == 45);
    EXPECT_EQ(active(u), "");
    destroy_object(u);
    tick(33);
  }
}

// A unit with a unit record hands the record's message routine the record, its body and the
// message's data in its live state: the shared alive state, the multi-piece object, a settled
// docking unit and a switched emplacement while on.
TEST_F(SingleClasses, ALiveUnitHandsItsUnitRecordTheCallbackMessage) {
  register_type_26();
  for (const uint32_t slot : {14u, 15u, 25u, 13u, 44u}) {
    SCOPED_TRACE(testing::Message() << "class " << slot);
    const uint32_t u = from_level(slot, {3, 0, -2});
    ASSERT_NE(u, 0u);
    tick(33);
    ASSERT_EQ(header(u).state, 0);
    const uint32_t record = unit(u);
    ASSERT_NE(record, 0u);
    guest_ref<ActorInfoRecord>(record).message_callback = single_unit_callback_routine_word();
    g_hand_overs.clear();
    EXPECT_EQ(send_message_word(MSG_UNIT_CALLBACK, 0, u, 0x5A17), 1u);
    ASSERT_EQ(g_hand_overs.size(), 1u);
    EXPECT_EQ(g_hand_overs[0].record, record);
    EXPECT_EQ(g_hand_overs[0].body, resolve_handle(u));
    EXPECT_EQ(g_hand_overs[0].word, 0x5A17u);
    destroy_object(u);
    tick(33);
  }
}

// A class whose data could not be had at its registration (its slot's data word left 0): its
// load reads and writes nothing (no model is asked for, guest memory from address 0 is left as it
// was), and the units made of it are bare: no model, no class block, no weapon or effect, and the
// switch signal makes nothing.
TEST_F(SingleClasses, AClassWithoutItsDataLoadsNothingAndMakesBareUnits) {
  from_level(23, {5, 0, 0});  // a class with its data: the switched effect's class is loaded
  for (const uint32_t slot : {5u, 23u, 10u}) {
    SCOPED_TRACE(testing::Message() << "class " << slot);
    uint32_t& data_word = single_classes_state().class_data[slot];
    const uint32_t saved = data_word;
    data_word = 0;
    entity_test::g_spawned.clear();
    std::vector<uint8_t> low(sizeof(SingleClassData));
    std::memcpy(low.data(), g2h(0), low.size());
    LogCapture log;
    const uint32_t u = from_level(slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    EXPECT_EQ(log.count("could not be made"), 0u);
    EXPECT_EQ(std::memcmp(low.data(), g2h(0), low.size()), 0);
    EXPECT_EQ(body(u).model, 0u);
    EXPECT_EQ(body(u).class_block, 0u);
    tick(33);
    send_message_word(MSG_UNIT_SIGNAL, 0, u, 1);
    const uint32_t b = resolve_handle(u);
    for (const uint32_t field : {0x26Cu, 0x270u, 0x27Cu, 0x280u})
      EXPECT_EQ(guest_read<uint32_t>(b + field), 0u) << field;
    EXPECT_TRUE(entity_test::g_spawned.empty());
    destroy_object(u);
    tick(33);
    data_word = saved;
  }
}

// Every row's children: no more than its destroy order holds, each a distinct aligned word of
// the class's own part of the body (past the common entity head), so that the set-up's clearing
// and the tear-down's destruction touch only the child handles.
TEST_F(SingleClasses, EachRowsChildrenAreDistinctWordsOfItsOwnBody) {
  for (const SingleClassRow* row = single_class_rows_begin(); row != single_class_rows_end(); ++row) {
    SCOPED_TRACE(testing::Message() << "class " << static_cast<uint32_t>(row->slot));
    ASSERT_LE(row->child_count, std::size(row->destroy_order));
    std::vector<uint32_t> fields(row->destroy_order, row->destroy_order + row->child_count);
    for (const uint32_t f : fields) {
      EXPECT_GE(f, sizeof(EntityBase)) << f;
      EXPECT_LE(f + 4, row->body_size) << f;
      EXPECT_EQ(f % 4, 0u) << f;
    }
    std::sort(fields.begin(), fields.end());
    EXPECT_EQ(std::adjacent_find(fields.begin(), fields.end()), fields.end());
  }
}

// Deploying a unit of any row with aim parts switches on its first aim records, as many as it has
// parts and no other, whatever order its row switches them in; undeploying switches them all off.
TEST_F(SingleClasses, DeployingSwitchesOnTheUnitsOwnAimRecordsAndUndeployingOff) {
  int32_t rows = 0;
  for (const SingleClassRow* s = single_class_rows_begin(); s != single_class_rows_end(); ++s) {
    if (s->aim_parts == 0) continue;
    SCOPED_TRACE(testing::Message() << "class " << unsigned(s->slot));
    const uint32_t u = from_level(s->slot, {0, 0, 0});
    ASSERT_NE(u, 0u);
    ModelInstance& m = model_of(u);
    ASSERT_GE(m.aim_count, static_cast<int32_t>(s->aim_parts));
    for (int32_t k = 0; k < m.aim_count; ++k) m.aims[k].flags &= ~AIM_ACTIVE;
    single_class_deploy(s->slot, resolve_handle(u));
    for (int32_t k = 0; k < m.aim_count; ++k)
      EXPECT_EQ((model_of(u).aims[k].flags & AIM_ACTIVE) != 0, k < static_cast<int32_t>(s->aim_parts)) << k;
    single_class_undeploy(s->slot, resolve_handle(u));
    for (int32_t k = 0; k < m.aim_count; ++k) EXPECT_EQ(model_of(u).aims[k].flags & AIM_ACTIVE, 0u) << k;
    destroy_object(u);
    tick(33);
    ++rows;
  }
  EXPECT_GT(rows, 10);
}
