// The kind routines of both routine sets (a kind requested on the unit's definition becomes its
// current kind through the kind's branch) and the definition reset from its template.
#include <gtest/gtest.h>

#include <vector>

#include "game/behaviours/behaviour_records.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/marker_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/world_objects.h"
#include "runtime/chosen_value.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

class UnitKindRequests : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    register_clssys_classes();
    add_registry(WORLD_GROUP, 32);
    add_class(WORLD_GROUP, PATH_OBJECT_CLASS, 0x200);
    e_ = spawn({.side = 1});
    u_ = unit(e_);
    ASSERT_EQ(actor_def_alloc(u_), 1u);
    for (uint32_t k : {1u, 3u, 5u, 6u}) d().groups[k] = group(1);
    d().groups[2] = group(0);  // a kind whose group has no members
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  ActorDefinition& d() { return guest_ref<ActorDefinition>(actor_def_entry(u_)); }
  uint32_t b() { return resolve_handle(e_); }
  uint32_t group(int32_t members) {
    const uint32_t g = crt_calloc(1, sizeof(UnitActionGroup));
    guest_ref<UnitActionGroup>(g).member_count = members;
    return g;
  }
  uint32_t path(uint8_t flags = 0) {
    const uint32_t h = create_object(WORLD_GROUP, PATH_OBJECT_CLASS, 0, 0);
    const uint32_t list = resolve_handle(h) + WORLD_OBJECT_LINK_OFFSET;
    const uint32_t array = crt_calloc(2, PATH_POINT_BYTES);
    guest_write<Vec3>(array, {0, 0, 5});
    guest_write<int32_t>(list + PATH_POINT_COUNT_OFFSET, 1);
    guest_write<uint32_t>(list + PATH_POINT_ARRAY_OFFSET, array);
    guest_write<uint8_t>(list + PATH_FLAGS_OFFSET, flags);
    return h;
  }
  // Requests kind k with the routine's bit set, as a kind request does.
  void request(uint32_t k) {
    d().requested_kind = k;
    r().status |= UNIT_STATUS_KIND_PENDING;
  }
  uint32_t e_ = 0, u_ = 0;
};

TEST_F(UnitKindRequests, ARequestBecomesTheCurrentKindWithItsGroup) {
  d().kind = 1;
  d().current_group = d().groups[1];
  r().steps_a = 7;
  r().status |= 0x2000;
  request(5);
  EXPECT_EQ(unit_apply_kind_request(u_, b()), 0u);  // applied: the answer is 0 here too
  EXPECT_EQ(d().kind, 5u);
  EXPECT_EQ(d().previous_kind, 1u);
  EXPECT_EQ(d().requested_kind, 0u);
  EXPECT_EQ(d().current_group, d().groups[5]);
  EXPECT_EQ(r().steps_a, 0u);
  EXPECT_EQ(r().status & (0x2000u | UNIT_STATUS_KIND_PENDING), 0u);
  // The kind already current: the request is only cleared (the answer 0); then there is none to take.
  request(5);
  r().steps_a = 3;
  EXPECT_EQ(unit_apply_kind_request(u_, b()), 0u);
  EXPECT_EQ(d().requested_kind, 0u);
  EXPECT_EQ(d().previous_kind, 1u);
  EXPECT_EQ(r().steps_a, 3u);
  // A definition no longer in use: nothing is applied and the answer is 0; the routine's bit goes.
  ActorDefinition& def = d();
  request(6);
  def.in_use = 0;
  EXPECT_EQ(unit_apply_kind_request(u_, b()), 0u);
  def.in_use = 1;
  EXPECT_EQ(r().status & UNIT_STATUS_KIND_PENDING, 0u);
  EXPECT_EQ(d().kind, 5u);
  d().requested_kind = 0;
  // A kind without members, or beyond the table (a damaged template): the request waits, the
  // routine's bit goes, the kind stays, and the step count and range bit are left as they were.
  // Kind 14, the first past the table, would read the current group's word as its own.
  for (uint32_t k : {2u, 4u, 14u, 15u, 200u}) {
    request(k);
    r().steps_a = 9;
    r().status |= 0x2000;
    EXPECT_EQ(unit_apply_kind_request_b(u_, b()), 0u) << k;  // waiting: the answer is 0 as well
    EXPECT_EQ(d().requested_kind, k);
    EXPECT_EQ(d().kind, 5u);
    EXPECT_EQ(r().status & (0x2000u | UNIT_STATUS_KIND_PENDING), 0x2000u) << k;
    EXPECT_EQ(r().steps_a, 9u) << k;
  }
}

// Without the owner body (the second argument) neither set looks at the request: the routine's
// bit, the request and the current kind all stay.
TEST_F(UnitKindRequests, WithoutTheSecondArgumentTheRequestIsLeftAlone) {
  d().kind = 1;
  d().current_group = d().groups[1];
  for (const auto apply : {unit_apply_kind_request, unit_apply_kind_request_b}) {
    request(5);
    EXPECT_EQ(apply(u_, 0), 0u);
    EXPECT_EQ(r().status & UNIT_STATUS_KIND_PENDING, UNIT_STATUS_KIND_PENDING);
    EXPECT_EQ(d().requested_kind, 5u);
    EXPECT_EQ(d().kind, 1u);
  }
}

TEST_F(UnitKindRequests, TheBranchesOfTheRequestedKind) {
  KindBranchCases cases{};
  for (KindBranch& k : cases.branch) k = KindBranch::none;
  cases.branch[1] = KindBranch::reattach_path;
  cases.branch[3] = KindBranch::announce_switch;
  cases.branch[6] = KindBranch::refuse;
  ScopedChosenValue<KindBranchCases> branches(KIND_REQUEST_BRANCHES, cases);
  // Refused: nothing of the application happens.
  r().steps_a = 4;
  r().status |= 0x2000;
  request(6);
  unit_apply_kind_request(u_, b());
  EXPECT_EQ(d().kind, 0u);
  EXPECT_EQ(d().requested_kind, 6u);
  EXPECT_EQ(r().steps_a, 4u);
  EXPECT_EQ(r().status & 0x2000, 0x2000u);
  // A unit without a definition (-1): the pending mark is dropped, nothing else happens, and the
  // answer is 0 as on every path.
  const auto definition = r().definition;
  r().definition = -1;
  r().status |= UNIT_STATUS_KIND_PENDING;
  EXPECT_EQ(unit_apply_kind_request(u_, b()), 0u);
  EXPECT_EQ(r().steps_a, 4u);
  EXPECT_EQ(r().status & UNIT_STATUS_KIND_PENDING, 0u);
  r().definition = definition;
  // The announcing branch marks an owner that has a linked object.
  const uint32_t t = spawn({.position = {0, 0, 30}, .side = -1});
  link_set_target(e_, b(), t, 0);
  // Switching from the idle kind (1) it also tells the owner, by itself and with no data; from
  // another kind it does not.
  for (const uint32_t from : {1u, 5u}) {
    g_action_anims.clear();
    body(e_).flags &= ~0x200u;
    d().kind = from;
    request(3);
    unit_apply_kind_request(u_, b());
    EXPECT_EQ(body(e_).flags & 0x200, 0x200u) << from;
    EXPECT_EQ(d().kind, 3u);
    ASSERT_EQ(g_action_anims.size(), from == 1 ? 1u : 0u) << from;
    if (from == 1) {
      const SeenActivation& m = g_action_anims[0];
      EXPECT_EQ(std::vector<uint32_t>({m.receiver, m.sender, m.data, m.length}), std::vector<uint32_t>({e_, e_, 0, 0}));
    }
  }
  g_action_anims.clear();
  // Re-attaching the remembered path: set B drops the current target first, set A keeps it.
  for (auto* routine : {&unit_apply_kind_request, &unit_apply_kind_request_b}) {
    release_attachment(u_);
    const uint32_t p = path();
    r().own_route = p;
    r().target = t;
    d().kind = 3;
    request(1);
    routine(u_, b());
    EXPECT_EQ(r().route, p);
    EXPECT_EQ(r().target, routine == &unit_apply_kind_request ? t : 0u);
    EXPECT_EQ(d().kind, 1u);
  }
}

// Kinds 10 to 13 (in the definition's table, past the ten branch cases) take the branch that does
// nothing and are applied, though every one of the ten cases refuses: no case past them is read.
TEST_F(UnitKindRequests, KindsPastTheBranchCasesAreApplied) {
  KindBranchCases cases{};
  for (KindBranch& k : cases.branch) k = KindBranch::refuse;
  ScopedChosenValue<KindBranchCases> branches(KIND_REQUEST_BRANCHES, cases);
  for (uint32_t k = 10; k < ACTOR_DEF_KINDS; ++k) d().groups[k] = group(1);
  for (uint32_t k = 10; k < ACTOR_DEF_KINDS; ++k) {
    SCOPED_TRACE(k);
    r().steps_a = 5;
    request(k);
    unit_apply_kind_request(u_, b());
    EXPECT_EQ(d().kind, k);
    EXPECT_EQ(d().current_group, d().groups[k]);
    EXPECT_EQ(r().steps_a, 0u);
  }
  // A kind among the ten refuses as its case says.
  request(5);
  unit_apply_kind_request(u_, b());
  EXPECT_EQ(d().kind, ACTOR_DEF_KINDS - 1);
  EXPECT_EQ(d().requested_kind, 5u);
}

TEST_F(UnitKindRequests, LeavingThePathFacesTheLinkedObject) {
  KindBranchCases cases{};
  for (KindBranch& k : cases.branch) k = KindBranch::none;
  cases.branch[3] = KindBranch::leave_path_and_face;
  ScopedChosenValue<KindBranchCases> branches(KIND_REQUEST_BRANCHES, cases);
  const uint32_t t = spawn({.position = {0, 0, 30}, .side = -1});
  link_set_target(e_, b(), t, 0);
  struct Case {
    uint8_t path_flags;
    uint32_t unit_flags;
    uint32_t hold;
    bool set_b;
    bool leaves;
  };
  // A path that forces the hold, a unit that holds, one that travels by markers (set A only).
  for (const Case c : {Case{0, 0, 0, false, true}, Case{PATH_FORCES_HOLD, 0, 0, false, false},
                       Case{0, 0, 0x20000, true, false}, Case{0, 0x08, 0, false, false}, Case{0, 0x08, 0, true, true}}) {
    release_attachment(u_);
    body(e_).behaviour_handles[1] = 0;
    const uint32_t p = path(c.path_flags);
    attach_to_nearest(u_, p, 1, 0);
    ASSERT_EQ(r().route, p);
    r().status = (r().status & ~0x20000u) | c.hold;  // the path's forced hold is its flag's case
    r().flags = (r().flags & ~0x08u) | c.unit_flags;
    r().own_route = 0;
    d().kind = 1;
    request(3);
    (c.set_b ? unit_apply_kind_request_b : unit_apply_kind_request)(u_, b());
    EXPECT_EQ(r().route == 0, c.leaves) << int(c.path_flags) << " " << c.unit_flags;
    EXPECT_EQ(r().own_route, c.leaves ? p : 0u);
    const uint32_t turn = body(e_).behaviour_handles[1];
    EXPECT_EQ(turn != 0, c.leaves);
    if (turn) { EXPECT_EQ(guest_ref<Behaviour11Body>(resolve_handle(turn)).target, t); }
    EXPECT_EQ(d().kind, 3u);
  }
}

TEST_F(UnitKindRequests, TheResetTakesTheTemplateAndRequestsTheFirstKind) {
  ActorDefinition& tpl = actor_def_template(2);
  tpl = ActorDefinition{};
  tpl.groups[1] = d().groups[1];
  tpl.groups[4] = group(2);
  tpl.order_code = 7;
  guest_write<int32_t>(ACTOR_DEF_TEMPLATE_COUNT_ADDR, 3);
  command_routines_a(u_);
  r().definition_template = 2;
  d().groups[4] = 0;
  d().kind = 4;
  d().current_group = 0x1234;
  d().order_code = 3;
  EXPECT_EQ(unit_reset_definition(u_, b()), 0u);
  // The template's groups; the order code back to 0; kind 1 requested and taken at once by the
  // kind routine of the set.
  EXPECT_EQ(d().groups[4], tpl.groups[4]);
  EXPECT_EQ(d().order_code, 0u);
  EXPECT_EQ(d().kind, 1u);
  EXPECT_EQ(d().current_group, d().groups[1]);
  EXPECT_EQ(d().requested_kind, 0u);
  // A template index beyond the count the level data gave: the definition keeps its own.
  r().definition_template = 3;
  d().groups[4] = 0;
  unit_reset_definition(u_, b());
  EXPECT_EQ(d().groups[4], 0u);
  EXPECT_EQ(d().kind, 1u);
  // A count past the table's templates (damaged level data): the index just past them names none,
  // though the words there look like one.
  guest_write<int32_t>(ACTOR_DEF_TEMPLATE_COUNT_ADDR, static_cast<int32_t>(ACTOR_DEF_TEMPLATES) + 5);
  ActorDefinition& past = actor_def_template(ACTOR_DEF_TEMPLATES);
  const ActorDefinition kept = past;
  past = tpl;
  r().definition_template = static_cast<int32_t>(ACTOR_DEF_TEMPLATES);
  unit_reset_definition(u_, b());
  past = kept;
  EXPECT_EQ(d().groups[4], 0u);
  // Without a definition (or a unit) nothing is reset, and the answer is 0 all the same.
  d().order_code = 3;
  const auto definition = r().definition;
  r().definition = -1;
  EXPECT_EQ(unit_reset_definition(u_, b()), 0u);
  EXPECT_EQ(unit_reset_definition(0, b()), 0u);
  r().definition = definition;
  EXPECT_EQ(d().order_code, 3u);
}

}  // namespace
