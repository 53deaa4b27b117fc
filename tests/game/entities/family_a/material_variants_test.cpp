// The players' entity family's material variants: a class unit's row (chosen through the image's
// row entry table) takes the place of a model's first six distinct materials.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/entities/family_a/entity_family_a.h"
#include "game/models/model_instance.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_cpu.h"
#include "tests/game/models/model_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stack_frame_guard.h"

namespace {

// Unit 62 (classes 62 and 28): its table routine, row entry table and name base.
constexpr uint32_t ROUTINE_62 = 0x5FB70, ROWS_62 = 0x5FFBC, NAMES_62 = 0x194C48 + 0x3F0;
// The name offsets of row 7 (entries 0, 1 and 4, 2, 3, 5).
constexpr uint32_t ROW7[] = {0x264, 0x2B4, 0x274, 0x284, 0x298};

class FamilyAVariants : public model_test::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Variant 3 selects row 7; the others name no row.
    for (uint32_t v = 0; v < 11; ++v) guest_write<uint32_t>(ROWS_62 + 4 * v, 0x1234);
    guest_write<uint32_t>(ROWS_62 + 12, ROUTINE_62 + 0x15 + 0x62 * 7);
    const char* names[] = {"e0", "e1", "e2", "e3", "e5"};
    for (int k = 0; k < 5; ++k) {
      std::memcpy(g2h(NAMES_62 + ROW7[k]), names[k], 3);
      row_[k] = material(names[k]);
    }
  }
  std::vector<uint32_t> slots(uint32_t m) {
    std::vector<uint32_t> out;
    const ModelInstance& mi = inst(m);
    for (int32_t i = 0; i < mi.part_count; ++i) {
      const InstancePart& p = guest_ref<InstancePart>(mi.parts + static_cast<uint32_t>(i) * sizeof(InstancePart));
      for (int32_t j = 0; j < p.slot_count; ++j) out.push_back(p.slots[j].material);
    }
    return out;
  }
  std::vector<model_test::NodeShape> nodes() { return {{-1, model_test::identity4()}}; }
  uint32_t row_[5] = {};  // e0, e1, e2, e3, e5
};

}  // namespace

// Five distinct materials take entries 0, 1, 2, 3 and 5 in their first order (the same material in
// several slots takes the same entry); a second application gives the same slots.
TEST_F(FamilyAVariants, RowReplacesTheFirstDistinctMaterials) {
  const uint32_t a = material("A"), b = material("B"), c = material("C"), d = material("D"), e = material("E");
  const uint32_t m1 = mesh("m1", 2, 2), m2 = mesh("m2", 2, 2), m3 = mesh("m3", 2, 2);
  definition("five", nodes(), {{m1, 0, {a, b}}, {m2, 0, {c, a}}, {m3, 0, {d, e}}});
  const uint32_t m = model("five");
  const auto [e0, e1, e2, e3, e5] = row_;
  const std::vector<uint32_t> want{e0, e1, e2, e0, e3, e5};
  {
    StackFrameGuard guard;  // the six loaded words are cleared inside their own frame
    family_a_dispatch_table_routine(m, 28, 3);
    EXPECT_TRUE(guard.check().empty()) << guard.describe();
  }
  EXPECT_EQ(slots(m), want);
  EXPECT_EQ(inst(m).material_count, 5);
  family_a_dispatch_table_routine(m, 28, 3);
  EXPECT_EQ(slots(m), want);
  // The old materials hold no reference of the model's any more; the row's one per slot.
  EXPECT_EQ(resource_ref_count(a), 1 + 2);  // creation and the definition's two slots
  EXPECT_EQ(resource_ref_count(e0), 1 + 2);
  EXPECT_EQ(resource_ref_count(e5), 1 + 1);  // entry 5 also stands in entry 4's place
}

// With each stack block of the routine refused in turn nothing is stored at guest 0, and the model
// takes the whole row or keeps its own materials: a refused block binds nothing.
TEST_F(FamilyAVariants, EachStackBlockRefusedBindsTheWholeRowOrNothing) {
  const uint32_t a = material("A"), b = material("B"), c = material("C");
  definition("three", nodes(), {{mesh("m1", 2, 2), 0, {a, b}}, {mesh("m2", 2, 2), 0, {c, a}}});
  const auto [e0, e1, e2, e3, e5] = row_;
  const std::vector<uint32_t> own{a, b, c, a}, bound{e0, e1, e2, e0};
  uint32_t blocks = 0, kept = 0;
  for (uint32_t nth = 0; nth <= blocks; ++nth) {
    SCOPED_TRACE(nth);
    const uint32_t m = model("three");
    fill_low_guest_page();
    {
      FailingGuestAllocation fail(nth, FailingGuestAllocation::Kind::StackFrame);
      family_a_dispatch_table_routine(m, 28, 3);
      if (nth == 0) blocks = fail.seen();
    }
    EXPECT_TRUE(low_guest_page_kept());
    const std::vector<uint32_t> now = slots(m);
    EXPECT_TRUE(now == bound || (nth != 0 && now == own));
    kept += now == own;
  }
  EXPECT_GT(kept, 0u) << "some refusal was of the loaded words' block";
}

// A variant outside 0..10 (even with the word just past the table naming a row), one whose word
// names no row, and a class of no unit leave the model as it is.
TEST_F(FamilyAVariants, NothingBoundLeavesTheModel) {
  const uint32_t a = material("A"), b = material("B");
  definition("two", nodes(), {{mesh("m1", 2, 2), 0, {a, b}}});
  const uint32_t m = model("two");
  guest_write<uint32_t>(ROWS_62 + 4 * 11, ROUTINE_62 + 0x15 + 0x62 * 7);
  for (auto [slot, variant] : {std::pair<uint32_t, int32_t>{28, -1}, {28, 11}, {28, 4}, {5, 3}, {64, 3}}) {
    SCOPED_TRACE(testing::Message() << slot << " " << variant);
    family_a_dispatch_table_routine(m, slot, variant);
    EXPECT_EQ(slots(m), (std::vector<uint32_t>{a, b}));
  }
}

// A model of six distinct materials keeps entry 4 (the row's second name again) for its fifth
// material; with fewer than six the fifth takes entry 5 in its place.
TEST_F(FamilyAVariants, SixMaterialsKeepEntryFour) {
  const uint32_t a = material("A"), b = material("B"), c = material("C"), d = material("D"), e = material("E"),
                 f = material("F");
  definition("six", nodes(),
             {{mesh("m1", 2, 2), 0, {f, a}}, {mesh("m2", 2, 2), 0, {b, c}}, {mesh("m3", 2, 2), 0, {d, e}}});
  const uint32_t m = model("six");
  ASSERT_EQ(inst(m).material_count, 6);
  const auto [e0, e1, e2, e3, e5] = row_;
  family_a_dispatch_table_routine(m, 28, 3);
  EXPECT_EQ(slots(m), (std::vector<uint32_t>{e0, e1, e2, e3, e1, e5}));
  EXPECT_EQ(resource_ref_count(e1), 1 + 2);  // creation and its two slots
  EXPECT_EQ(resource_ref_count(e5), 1 + 1);
}

// A unit's row entries lie 0x62 apart from 0x15 after its table routine, for the eleven rows
// only; a unit without tables (units 59 to 63 have them) has none.
TEST_F(FamilyAVariants, RowEntryAddressesStopAfterTheEleventhRow) {
  EXPECT_EQ(family_a_material_row_entry(62, 0), ROUTINE_62 + 0x15);
  EXPECT_EQ(family_a_material_row_entry(62, 10), ROUTINE_62 + 0x15 + 0x62 * 10);
  EXPECT_EQ(family_a_material_row_entry(62, 11), 0u);
  EXPECT_EQ(family_a_material_row_entry(58, 3), 0u);
  // The row entry table itself: the unit's own, none for a unit without tables.
  EXPECT_EQ(family_a_material_row_entries(62), ROWS_62);
  EXPECT_EQ(family_a_material_row_entries(58), 0u);
  // Each unit finds its own table routine.
  const std::pair<uint32_t, uint32_t> units[] = {{63, guest_addr::family_a_material_tables_63},
                                                 {61, guest_addr::family_a_material_tables_61},
                                                 {60, guest_addr::family_a_material_tables_60},
                                                 {59, guest_addr::family_a_material_tables_59}};
  for (const auto& [unit, routine] : units)
    EXPECT_EQ(family_a_material_row_entry(unit, 1), routine + 0x15 + 0x62) << unit;
}

// The loaded entries are released six only: a handle in the guest stack word just past their
// scratch (the caller's) keeps its reference.
TEST_F(FamilyAVariants, OnlyTheSixLoadedEntriesAreReleased) {
  const uint32_t a = material("A"), b = material("B"), bystander = material("X");
  definition("two", nodes(), {{mesh("m1", 2, 2), 0, {a, b}}});
  const uint32_t m = model("two");
  const int32_t refs = resource_ref_count(bystander);
  GuestStackFrame caller;
  const uint32_t word = caller.alloc(4);
  ASSERT_NE(word, 0u);
  guest_write<uint32_t>(word, bystander);
  family_a_dispatch_table_routine(m, 28, 3);
  EXPECT_EQ(slots(m), (std::vector<uint32_t>{row_[0], row_[1]}));
  EXPECT_EQ(resource_ref_count(bystander), refs);
}
