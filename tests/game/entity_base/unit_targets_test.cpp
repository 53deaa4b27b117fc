// Unit targets and behaviour reports: the target rules, the report bits of target and move
// reports, the route advance and the completion switches, the route point copy, and an entity
// without a unit record.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/object_framework/world_objects.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;


class UnitTargets : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_clssys_classes();  // the behaviour objects of the unit's moves
    e_ = spawn();
    rec_ = unit(e_);
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(rec_); }
  void report(uint32_t w0, uint32_t w1) {
    GuestStackFrame f;
    const uint32_t data = f.alloc(8);
    guest_write<uint32_t>(data, w0);
    guest_write<uint32_t>(data + 4, w1);
    entity_update_unit_flags(0, resolve_handle(e_), data);
  }
  uint32_t e_ = 0, rec_ = 0;
};

TEST_F(UnitTargets, TheTargetRules) {
  const uint32_t t = spawn(), u = spawn();
  r().status = 1u << 18;
  unit_set_target(rec_, r().target);  // the same target: the facing bit stays
  EXPECT_EQ(r().status, 1u << 18);
  unit_set_target(rec_, t);
  EXPECT_EQ(r().target, t);
  EXPECT_EQ(r().status, 0u);
  // A fixed target refuses every other handle, 0 too.
  r().options = 1u << 5;
  r().fixed_target = u;
  unit_set_target(rec_, 0);
  EXPECT_EQ(r().target, t);
  unit_set_target(rec_, u);
  EXPECT_EQ(r().target, u);
  r().options = 0;
  // A locked target changes not at all.
  r().flags |= 1u << 8;
  unit_set_target(rec_, t);
  EXPECT_EQ(r().target, u);
  // Restricted targets: only a target whose class word is set, a slot-32 handle, or none.
  r().flags = (r().flags & ~(1u << 8)) | (1u << 9);
  unit_set_target(rec_, t);  // the test class's class word is 0
  EXPECT_EQ(r().target, u);
  body(t).class_block = 0;  // nor has a target without a class block one
  unit_set_target(rec_, t);
  EXPECT_EQ(r().target, u);
  // A handle that resolves to no body is refused too, whatever the low guest words hold (here a
  // class value entry at guest address 1 would name a set word).
  const uint32_t valued_block = make_class_block({.class_value = 1});
  const uint32_t at = 1 + offsetof(EntityClassBlock, class_value);
  const uint32_t low = guest_read<uint32_t>(at);
  guest_write<uint32_t>(at, guest_ref<EntityClassBlock>(valued_block).class_value);
  unit_set_target(rec_, (7u << 11) | 0x80000u | 3u);
  guest_write<uint32_t>(at, low);
  EXPECT_EQ(r().target, u);
  // A target whose class word is set is taken.
  add_test_class(6, {.block = valued_block});
  const uint32_t valued = spawn({}, 6);
  unit_set_target(rec_, valued);
  EXPECT_EQ(r().target, valued);
  const uint32_t slot32 = (32u << 11) | 0x80000u;  // never resolved
  unit_set_target(rec_, slot32);
  EXPECT_EQ(r().target, slot32);
  unit_set_target(rec_, 0);
  EXPECT_EQ(r().target, 0u);
  unit_set_target(0, t);
}

TEST_F(UnitTargets, ReportsKeepTheOutcomeAndTheRouteAdvanceSendsTheUnitOn) {
  struct Case {
    uint32_t w0, w1, order, report;
  };
  for (const Case c : {Case{1, 1, 0, 0x400}, Case{1, 0, 0x400, 0x200}, Case{0, 0, 0x100, 0x80}, Case{0, 1, 0x81, 0x101}}) {
    r().order = c.order;
    r().status = 0x4 | (1u << 18);
    report(c.w0, c.w1);
    EXPECT_EQ(r().report, c.report) << c.w0 << " " << c.w1;
    // A target report clears the facing bit and leaves the moving bit; a move report the other way.
    EXPECT_EQ(r().status, c.w0 ? 0x4u : (1u << 18)) << c.w0;
  }
  // A pending route advance with a point left sends the unit on and skips the completion.
  r().completion = 0x7;
  r().path.entry_count = 5;
  r().path.current = 3;
  r().status = 1u << 22;
  ASSERT_EQ(body(e_).behaviour_handles[0], 0u);
  report(0, 1);
  EXPECT_NE(body(e_).behaviour_handles[0], 0u);  // steered on to the next point
  EXPECT_EQ(r().flags & 0x48, 0u);
  r().path.current = 4;
  report(0, 1);
  EXPECT_EQ(r().status & (1u << 22), 0u);
  EXPECT_EQ(r().flags & 0x48, 0x48u);  // completion 0x7 sets both switches
  r().completion = 0xF;
  report(0, 1);
  EXPECT_EQ(r().flags & 0x48, 0u);
  r().flags |= 0x48;
  r().completion = 0;
  report(0, 1);
  EXPECT_EQ(r().flags & 0x48, 0x48u);
  // A unit with a route and order 6 gives the route up; the report returns its order to 0.
  r().route = 0x1234;
  report(0, 1);
  EXPECT_EQ(r().route, 0x1234u);  // no definition: order 0
  ASSERT_EQ(actor_def_alloc(rec_), 1u);
  actor_def_set_value_12(rec_, 6);
  report(0, 1);
  EXPECT_EQ(r().route, 0u);
  EXPECT_EQ(r().previous_route, 0x1234u);
  EXPECT_EQ(actor_def_value_12(rec_), 0u);
  // An entity without a unit record changes nothing: no slot (-1), or slot 38, one past the table
  // (its record would lie over the table's counters and the words after them).
  using Span = std::array<uint8_t, sizeof(ActorInfoTable) + sizeof(ActorInfoRecord)>;
  for (const int32_t slot : {-1, 38}) {
    body(e_).actor_info_index = slot;
    r().report = 0x55;
    const Span before = guest_read<Span>(ACTOR_INFO_TABLE_ADDR);
    report(1, 1);
    report(0, 0);
    EXPECT_EQ(r().report, 0x55u) << slot;
    EXPECT_TRUE(guest_read<Span>(ACTOR_INFO_TABLE_ADDR) == before) << slot;
  }
}

TEST_F(UnitTargets, ARoutePointBecomesTheGoal) {
  add_registry(WORLD_GROUP, 32);
  add_class(WORLD_GROUP, 14, 0x200);
  const uint32_t route = create_object(WORLD_GROUP, 14, 0, 0);
  const uint32_t list = resolve_handle(route) + WORLD_OBJECT_LINK_OFFSET;
  const uint32_t points = crt_calloc(5, 32);
  for (uint32_t i = 0; i < 5; ++i) guest_write<Vec3>(points + i * 32, Vec3{float(i), 10.0f * float(i), -1});
  guest_write<int32_t>(list, 5);
  guest_write<uint32_t>(list + 8, points);
  r().route = route;
  GuestStackFrame f;
  const uint32_t data = f.alloc(4);
  // Points 2, 4 and 0 in turn; the indexes outside the list change nothing.
  const struct {
    int32_t index;
    float goal_y;
  } cases[] = {{2, 20.0f}, {5, 20.0f}, {-1, 20.0f}, {4, 40.0f}, {0, 0.0f}, {5, 0.0f}};
  for (const auto& c : cases) {
    guest_write<int32_t>(data, c.index);
    copy_actor_info(0, resolve_handle(e_), data);
    EXPECT_EQ(r().goal.y, c.goal_y) << c.index;
  }
}

// An entity without a unit record (its slot word -1 or past the table, or no body at all) has no
// record to report to or to give a goal: neither routine writes anywhere.
TEST_F(UnitTargets, AnEntityWithoutAUnitRecordChangesNothing) {
  const uint32_t loner = spawn();
  GuestStackFrame f;
  const uint32_t data = f.alloc(8);
  guest_write<uint32_t>(data, 0);
  guest_write<uint32_t>(data + 4, 1);  // a move done
  std::vector<uint8_t> low(sizeof(ActorInfoRecord) + 8), table(sizeof(ActorInfoTable));
  std::memcpy(low.data(), g2h(0), low.size());
  std::memcpy(table.data(), g2h(ACTOR_INFO_TABLE_ADDR), table.size());
  const struct {
    int32_t slot;
    bool with_body;
  } cases[] = {{-1, true}, {static_cast<int32_t>(ACTOR_INFO_RECORDS), true}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slot << " " << c.with_body);
    body(loner).actor_info_index = c.slot;
    const uint32_t b = c.with_body ? resolve_handle(loner) : 0;
    entity_update_unit_flags(0, b, data);
    copy_actor_info(0, b, data);
    EXPECT_EQ(std::memcmp(low.data(), g2h(0), low.size()), 0);
    EXPECT_EQ(std::memcmp(table.data(), g2h(ACTOR_INFO_TABLE_ADDR), table.size()), 0);
  }
}

}  // namespace
