// Every entity class's damage table as its class load builds it, compared with the stages its
// row gives: the single classes and the families C, E (each of its three modes), F (each mode)
// and G, registered side by side, each loaded twice (a second load rebuilds the table the unload
// left behind rather than adding to it).
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "game/entities/families_c_to_g/family_c.h"
#include "game/entities/families_c_to_g/family_e.h"
#include "game/entities/families_c_to_g/family_f.h"
#include "game/entities/families_c_to_g/family_g.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_class_kit.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "runtime/guest_cpu.h"
#include "tests/game/weapon_classes/weapon_fixture.h"

namespace {

struct ClassTables {
  std::string family;
  uint32_t slot;
  std::vector<DamageStage> stages;
  std::vector<uint32_t> tables;  // guest addresses of the class's DamageEffectLists
};

std::vector<DamageStage> copy(std::span<const DamageStage> s) { return {s.begin(), s.end()}; }

std::vector<ClassTables> every_class() {
  std::vector<ClassTables> all;
  for (const SingleClassRow* r = single_class_rows_begin(); r != single_class_rows_end(); ++r)
    all.push_back({"single", r->slot, copy(single_class_damage_stages(*r)),
                   {single_class_data(r->slot) + static_cast<uint32_t>(offsetof(SingleClassData, damage))}});
  for (const uint32_t slot : {64u, 31u, 54u, 12u})
    all.push_back({"C", slot, copy(family_c_damage_stages()),
                   {family_c_class_data(slot) + static_cast<uint32_t>(offsetof(FamilyCClassBlock, damage))}});
  for (const uint32_t slot : {FAMILY_E_PLAYER_SLOT, FAMILY_E_SISTER_SLOT}) {
    ClassTables c{"E", slot, copy(family_e_damage_stages(slot)), {}};
    FamilyEClassRecord& r = guest_ref<FamilyEClassRecord>(family_e_class_record(slot));
    for (uint32_t mode = 0; mode < FAMILY_E_MODES; ++mode) c.tables.push_back(h2g(&family_e_mode_damage(r, mode)));
    all.push_back(c);
  }
  for (const uint32_t slot : {55u, 41u}) {
    ClassTables c{"F", slot, copy(family_f_damage_stages()), {}};
    for (uint32_t m = 0; m < FAMILY_F_MODES; ++m) c.tables.push_back(family_f_class_data(slot) + family_f_damage_offset(m));
    all.push_back(c);
  }
  for (const uint32_t slot : {48u, 37u, 36u, 33u}) {
    const auto stages = family_g_damage_stages(slot);
    all.push_back({"G", slot, {stages.begin(), stages.end()},
                   {family_g_class_data(slot) + static_cast<uint32_t>(offsetof(FamilyGClassBlock, damage))}});
  }
  return all;
}

class ClassDamageTables : public weapon_test::WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    const uint32_t registry = group_table_entry(ENTITY_GROUP);
    register_single_classes(registry);
    register_family_c(registry);
    register_family_e(registry);
    register_family_f(registry);
    register_family_g(registry);
    install_class_registry(ENTITY_GROUP, registry);
  }
};

// No class has its model here, so every node a stage names resolves to -1; the stages' values,
// their order and their count are the row's, in every table of the class, at each load.
TEST_F(ClassDamageTables, EveryClassBuildsItsRowsStagesAndRebuildsThemOnTheNextLoad) {
  const std::vector<ClassTables> all = every_class();
  ASSERT_EQ(all.size(), static_cast<size_t>(single_class_rows_end() - single_class_rows_begin()) + 4 + 2 + 2 + 4);
  size_t stages_seen = 0;
  for (const ClassTables& c : all) {
    SCOPED_TRACE(testing::Message() << "family " << c.family << ", class " << c.slot);
    ASSERT_FALSE(c.tables.empty());
    std::vector<int32_t> deaths;
    for (int load = 0; load < 2; ++load) {
      acquire_class(ENTITY_GROUP, c.slot);
      for (size_t k = 0; k < c.tables.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "load " << load << ", table " << k);
        const DamageEffectList& t = guest_ref<DamageEffectList>(c.tables[k]);
        ASSERT_EQ(t.entry_count, static_cast<int32_t>(c.stages.size()));
        for (size_t i = 0; i < c.stages.size(); ++i) {
          EXPECT_EQ(t.entries[i].threshold, c.stages[i].threshold) << i;
          EXPECT_EQ(t.entries[i].effect_class, c.stages[i].cls) << i;
          EXPECT_EQ(t.entries[i].effect_count, c.stages[i].count) << i;
          EXPECT_EQ(t.entries[i].node, -1) << i;
        }
        const int32_t d = t.death_anim_count * 4 + t.alt_death_anim_count;
        if (load == 0) deaths.push_back(d);
        else EXPECT_EQ(d, deaths[k]);
      }
      release_class(ENTITY_GROUP, c.slot);
    }
    stages_seen += c.stages.size();
  }
  EXPECT_GT(stages_seen, all.size());  // the rows are not empty
}

}  // namespace
