// The player's target locks: the primary lock chosen by a stick push on the player's screen or,
// with no push and nothing on screen, by the nearest choice; the cycle through the enemies on
// screen (never chosen first, then the one chosen longest ago); further locks within the
// entity's budget; the upkeep that drops dead locks; the two-player and sequence gates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_state.h"
#include "game/level/level.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_commands.h"
#include "game/render_front_end/render_view.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

class PlayerLocks : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    game_clock_ms() = 10000;
    guest_write<float>(FLOAT_NEG_EPSILON_ADDR, -1e-6f);
    guest_write<float>(AIM_SCATTER_FACTOR_ADDR, 0.5f);        // the stick cone: 60 degrees each side
    guest_write<float>(FURTHER_LOCK_RANGE_SQ_ADDR, 40 * 40);  // further locks within 40
    guest_write<float>(FURTHER_LOCK_NEAR_SQ_ADDR, 100);
    add_registry(PLAYER_GROUP, 1, 0);
    add_class(PLAYER_GROUP, 0, sizeof(CameraController));
    // The entity at the origin facing +z; the player's view from the origin along +z, 640 x 480.
    pe_ = spawn({.position = {0, 0, 0}, .side = -1});
    body(pe_).reference_point = {0, 0, 0};
    player_ = create(PLAYER_GROUP, 0);
    player_object_handle(0) = player_;
    body(pe_).player_object = player_;
    view_ = create_render_view();
    render_view_at(view_).viewport[2] = 640;
    render_view_at(view_).viewport[3] = 480;
    camera_setup_projection(view_, 1.0f, 1000.0f, 65.0f);
    look(false);
    controller().entity = pe_;
    controller().view.view = view_;
  }
  void TearDown() override {
    player_object_handle(0) = 0;
    level_set_has_world(0);
    level_set_mode_word(0);
    EntityTest::TearDown();
  }
  // The view looks along +z, or back along -z.
  void look(bool back) {
    GuestStackFrame f;
    const uint32_t r = f.alloc<Mat3>(), eye = f.alloc<Vec3>();
    mat3_identity(r);
    if (back) {
      Mat3 m = guest_read<Mat3>(r);
      m.m[0][0] = m.m[2][2] = -1;
      guest_write(r, m);
    }
    guest_write(eye, Vec3{});
    camera_update(view_, r, eye);
  }
  CameraController& controller() { return guest_ref<CameraController>(resolve_handle(player_)); }
  uint32_t enemy(Vec3 at) {
    const uint32_t h = spawn({.position = at, .side = 1});
    body(h).reference_point = at;
    unit(h);
    return h;
  }
  EntityLinkRecord& locks() { return body(pe_).link; }
  uint32_t pb() { return resolve_handle(player_); }
  uint32_t eb() { return resolve_handle(pe_); }
  void stick(int32_t left, int32_t right, int32_t up, int32_t down) {
    player_lock_choose_by_stick(pb(), eb(), left, right, up, down, 1);
  }
  uint32_t player_ = 0, pe_ = 0, view_ = 0;
};

// From a primary lock on screen a push chooses, among the enemies whose screen direction from
// the lock lies within the stick's cone, the one nearest the lock on the screen, whatever their
// world distances; the choice is stamped with the time.
TEST_F(PlayerLocks, AStickPushMovesThePrimaryLockAcrossTheScreen) {
  const uint32_t left = enemy({-5, 0, 20}), right = enemy({5, 0, 20}), far_right = enemy({9, 0, 20});
  const uint32_t near_right = enemy({4, 0, 10});  // nearer in the world, farther on the screen
  const uint32_t above_left = enemy({-5, 8, 20});
  locks().entries[0] = left;
  locks().count = 1;
  stick(0, 1, 0, 0);
  EXPECT_EQ(locks().entries[0], right);
  EXPECT_EQ(locks().count, 1);
  EXPECT_EQ(body(right).targeted_time, 10000u);
  game_clock_ms() = 10500;
  stick(1, 0, 0, 0);
  EXPECT_EQ(locks().entries[0], left);  // above-left is in the cone, but farther from the lock
  EXPECT_EQ(body(left).targeted_time, 10500u);
  stick(0, 0, 1, 0);
  EXPECT_EQ(locks().entries[0], above_left);  // straight up from the lock
  // Nothing in the direction pushed: the lock stays.
  stick(0, 0, 1, 0);
  EXPECT_EQ(locks().entries[0], above_left);
  EXPECT_EQ(locks().count, 1);
  (void)far_right, (void)near_right;
}

// The cone is open at its edge: with a factor of 0, an enemy straight above the lock is not to its
// right, while one a little to the right of straight above is.
TEST_F(PlayerLocks, AnEnemyOnTheConesEdgeIsNotInIt) {
  guest_write<float>(AIM_SCATTER_FACTOR_ADDR, 0.0f);
  const uint32_t left = enemy({-5, 0, 20}), above = enemy({-5, 8, 20});
  locks().entries[0] = left;
  locks().count = 1;
  stick(0, 1, 0, 0);
  EXPECT_EQ(locks().entries[0], left);
  const uint32_t above_right = enemy({-4, 9, 20});
  stick(0, 1, 0, 0);
  EXPECT_EQ(locks().entries[0], above_right);
  (void)above;
}

// A primary lock that has left the screen is dropped by a push: with nothing else on the screen
// the entity is left with no lock and a count of none, not one empty entry.
TEST_F(PlayerLocks, APushWithTheLockOffTheScreenAndNoneOnItLeavesNoLock) {
  const uint32_t ahead = enemy({3, 0, 25});
  locks().entries[0] = ahead;
  locks().count = 1;
  look(true);
  stick(0, 1, 0, 0);
  EXPECT_EQ(locks().entries[0], 0u);
  EXPECT_EQ(locks().count, 0);
}

// No lock yet: the enemy on screen with the smallest sight separation; no push and no enemy on
// screen: the nearest choice, which may lie outside the view. A running sequence, or two players
// while the match word is set, clears the lock on every call.
TEST_F(PlayerLocks, WithoutALockTheNearestOnScreenElseTheNearestChoice) {
  const uint32_t far = enemy({2, 0, 30}), near = enemy({-3, 0, 12});
  stick(0, 0, 0, 0);
  EXPECT_EQ(locks().entries[0], near);
  EXPECT_EQ(locks().count, 1);
  look(true);  // both behind the view, in front of the entity
  locks().entries[0] = 0;
  stick(0, 0, 0, 0);
  EXPECT_EQ(locks().entries[0], near);
  struct Gate {
    const char* name;
    uint32_t sequence;
    int32_t players;
    int32_t match_off;
  };
  for (const Gate& g : {Gate{"sequence", 0x1234, 1, 0}, Gate{"two players", 0, 2, 1}}) {
    SCOPED_TRACE(g.name);
    locks().entries[0] = far;
    locks().count = 1;
    active_sequence() = g.sequence;
    player_count() = g.players;
    match_units_off() = g.match_off;
    stick(0, 0, 0, 0);
    EXPECT_EQ(locks().entries[0], 0u);
    EXPECT_EQ(locks().count, 0);
    locks().entries[0] = far;
    player_lock_cycle(pb(), eb());
    EXPECT_EQ(locks().entries[0], 0u);
  }
  active_sequence() = 0;
  match_units_off() = 0;
  // One player with the match word set: no gate.
  player_count() = 1;
  match_units_off() = 1;
  look(false);
  locks().entries[0] = 0;
  stick(0, 0, 0, 0);
  EXPECT_EQ(locks().entries[0], near);
  match_units_off() = 0;
}

// The screen's first and last rows and columns are on it (0 <= x <= width, 0 <= y <= height): an
// enemy whose point lands there is chosen over a farther one in the middle; one a row or column
// further out is not.
TEST_F(PlayerLocks, TheScreensFirstAndLastRowsAndColumnsAreOnIt) {
  // A world point at depth 20 whose screen point is (x, y), found by walking along one axis.
  const auto landing_at = [&](bool along_x, int32_t x, int32_t y) {
    GuestStackFrame f;
    const uint32_t p = f.alloc<Vec3>(), out = f.alloc(8);
    for (int32_t i = -4000; i <= 4000; ++i) {
      const float w = static_cast<float>(i) * 0.005f;
      guest_write(p, along_x ? Vec3{w, 0, 20} : Vec3{0, w, 20});
      render_view_project_point(view_, p, out, out + 4);
      if (guest_read<int32_t>(out) == x && guest_read<int32_t>(out + 4) == y) return guest_read<Vec3>(p);
    }
    ADD_FAILURE() << "no point lands on " << x << ", " << y;
    return Vec3{};
  };
  GuestStackFrame f;
  const uint32_t centre = f.alloc<Vec3>(), out = f.alloc(8);
  guest_write(centre, Vec3{0, 0, 20});
  render_view_project_point(view_, centre, out, out + 4);
  const int32_t cx = guest_read<int32_t>(out), cy = guest_read<int32_t>(out + 4);
  struct Case {
    const char* name;
    bool along_x;
    int32_t x, y;
    bool chosen;
  };
  for (const Case& c :
       {Case{"last row", false, cx, 480, true}, Case{"last column", true, 640, cy, true},
        Case{"below the last row", false, cx, 481, false}, Case{"past the last column", true, 641, cy, false},
        Case{"first row", false, cx, 0, true}, Case{"first column", true, 0, cy, true},
        Case{"above the first row", false, cx, -1, false}, Case{"before the first column", true, -1, cy, false}}) {
    SCOPED_TRACE(c.name);
    const uint32_t edge = enemy(landing_at(c.along_x, c.x, c.y)), middle = enemy({0, 0, 40});
    locks().entries[0] = 0, locks().count = 0;
    stick(0, 0, 0, 0);
    EXPECT_EQ(locks().entries[0], c.chosen ? edge : middle);
    destroy_object(edge);
    destroy_object(middle);
    rebuild_target_lists();
  }
}

// The enemies are the other side's list: an entity of side 1 chooses among those of side -1, and
// passes over one of its own side standing nearer.
TEST_F(PlayerLocks, AnEntityOfSideOneLocksOntoTheMinusSide) {
  body(pe_).side = 1;
  const uint32_t own_side = spawn({.position = {1, 0, 10}, .side = 1});
  body(own_side).reference_point = {1, 0, 10};
  unit(own_side);
  const uint32_t other = spawn({.position = {-2, 0, 20}, .side = -1});
  body(other).reference_point = {-2, 0, 20};
  unit(other);
  stick(0, 0, 0, 0);
  EXPECT_EQ(locks().entries[0], other);
  EXPECT_EQ(locks().count, 1);
}

// The cycle: enemies never chosen win over ones chosen before, the nearest first; then the one
// chosen longest ago. An enemy off the screen takes no part and loses its stamp.
TEST_F(PlayerLocks, TheCycleTakesTheUnchosenNearestThenTheLongestAgo) {
  // The winner of the first turn comes first in the enemy list, the lock itself later.
  const uint32_t b = enemy({3, 0, 20}), a = enemy({0, 0, 15}), c = enemy({-4, 0, 25}), d = enemy({6, 0, 30});
  const uint32_t e = enemy({-6, 0, 35}), behind = enemy({0, 0, -10});
  body(a).targeted_time = 9000;
  body(c).targeted_time = 5000;
  body(d).targeted_time = 3000;
  body(behind).targeted_time = 1000;
  locks().entries[0] = a;
  locks().count = 1;
  std::vector<uint32_t> chosen;
  for (int i = 0; i < 4; ++i) {
    game_clock_ms() = 11000 + 100 * i;
    player_lock_cycle(pb(), eb());
    chosen.push_back(locks().entries[0]);
    EXPECT_EQ(locks().count, 1);
  }
  EXPECT_EQ(chosen, (std::vector<uint32_t>{b, e, d, c}));
  EXPECT_EQ(body(b).targeted_time, 11000u);
  EXPECT_EQ(body(behind).targeted_time, 0u);
  // A primary lock that no longer resolves is no place to cycle from: the lock is chosen afresh,
  // the enemy nearest the view's centre (a cycle would take b, chosen longest ago).
  body(a).targeted_time = 12000;
  const uint32_t gone = enemy({1, 0, 12});
  destroy_object(gone);
  update_all_objects();
  locks().entries[0] = gone;
  player_lock_cycle(pb(), eb());
  EXPECT_EQ(locks().entries[0], a);
}

// Without a lock the cycle chooses as an unpushed stick does: with no enemy on the screen, the
// nearest choice, which lies outside the view.
TEST_F(PlayerLocks, TheCycleWithoutALockAndNoneOnTheScreenTakesTheNearestChoice) {
  const uint32_t far = enemy({2, 0, 30}), near = enemy({-3, 0, 12});
  look(true);
  player_lock_cycle(pb(), eb());
  EXPECT_EQ(locks().entries[0], near);
  EXPECT_EQ(locks().count, 1);
  (void)far;
}

// An enemy out of sight is passed over by the cycle and the stick's choice alike, and its time of
// choice is forgotten: chosen before or never, nearer or not.
TEST_F(PlayerLocks, AnEnemyOutOfSightIsPassedOverAndItsChoiceForgotten) {
  const uint32_t lock = enemy({0, 0, 15}), seen = enemy({5, 0, 30});
  const uint32_t hidden_old = enemy({-3, 0, 20}), hidden_new = enemy({2, 0, 18});
  body(lock).targeted_time = 9000;
  body(seen).targeted_time = 8000;
  body(hidden_old).targeted_time = 2000;  // chosen longest ago, but hidden
  for (const uint32_t h : {hidden_old, hidden_new}) cache_blocked(pe_, h, 10);
  locks().entries[0] = lock;
  locks().count = 1;
  player_lock_cycle(pb(), eb());
  EXPECT_EQ(locks().entries[0], seen);
  EXPECT_EQ(body(hidden_old).targeted_time, 0u);
  EXPECT_EQ(body(hidden_new).targeted_time, 0u);  // nearer than the one taken, never chosen
  // Without a lock the stick's choice takes the nearest in sight.
  body(hidden_new).targeted_time = 4000;
  locks().entries[0] = 0;
  locks().count = 0;
  for (const uint32_t h : {hidden_old, hidden_new}) cache_blocked(pe_, h, 10);
  stick(0, 0, 0, 0);
  EXPECT_EQ(locks().entries[0], lock);
  EXPECT_EQ(body(hidden_new).targeted_time, 0u);
}

// A full list of thirty enemies is read to its last entry and no further: the cycle takes the
// listed enemy chosen longest ago (the last one) over a 31st enemy, left out of the full list,
// whose handle stands in the word just past the list and who was chosen longer ago still.
TEST_F(PlayerLocks, TheCycleReadsAFullListToItsLastEntryOnly) {
  body(pe_).side = 1;
  std::vector<uint32_t> listed;
  for (uint32_t i = 0; i <= TARGET_LIST_CAPACITY; ++i) {
    const Vec3 at{static_cast<float>(i % 6) * 3 - 7.5f, static_cast<float>(i / 6) * 2 - 5,
                  40.0f + static_cast<float>(i)};
    const uint32_t h = spawn({.position = at, .side = -1});
    body(h).reference_point = at;
    unit(h);
    body(h).targeted_time = 9000 - 100 * i;
    listed.push_back(h);
  }
  const uint32_t left_out = listed.back();
  listed.pop_back();
  rebuild_target_lists();
  ASSERT_EQ(target_count_minus(), static_cast<int32_t>(TARGET_LIST_CAPACITY));
  ASSERT_EQ(guest_read<uint32_t>(target_list_minus() + 4 * (TARGET_LIST_CAPACITY - 1)), listed.back());
  const uint32_t past = target_list_minus() + 4 * TARGET_LIST_CAPACITY, kept = guest_read<uint32_t>(past);
  guest_write<uint32_t>(past, left_out);
  locks().entries[0] = listed[0];
  locks().count = 1;
  player_lock_cycle(pb(), eb());
  EXPECT_EQ(locks().entries[0], listed.back());
  EXPECT_EQ(body(listed.back()).targeted_time, 10000u);
  guest_write<uint32_t>(past, kept);
}

// The lock log names each change of the primary lock with the old target, and stays silent when
// the choice falls on the target already held.
TEST_F(PlayerLocks, TheLogReportsAChangedLockOnly) {
  const uint32_t far = enemy({2, 0, 30}), near = enemy({-3, 0, 12});
  gameplay_services_state().logs.lock_choices.reset();
  // Whether a captured line reports the lock on `now` taking over from `before`.
  const auto logged = [](const LogCapture& log, uint32_t now, uint32_t before) {
    char on[32], was[32];
    std::snprintf(on, sizeof on, "locks on %08X", now);
    std::snprintf(was, sizeof was, "before %08X", before);
    for (const std::string& l : log.lines())
      if (l.find(on) != std::string::npos && l.find(was) != std::string::npos) return true;
    return false;
  };
  {
    // The lock on the far one, no push: the nearest choice takes over.
    LogCapture log;
    locks().entries[0] = far;
    locks().count = 1;
    stick(0, 0, 0, 0);
    EXPECT_EQ(locks().entries[0], near);
    EXPECT_TRUE(logged(log, near, far));
  }
  {
    // Behind the view the lock is let go, and the nearest choice takes the same target again.
    LogCapture log;
    look(true);
    stick(0, 0, 0, 0);
    EXPECT_EQ(locks().entries[0], near);
    EXPECT_FALSE(log.contains("locks on"));
  }
}

// Further locks: one per call, the enemy within range nearest the primary lock on the screen that
// the link does not hold yet, up to the smaller of the capacity and the budget less one.
TEST_F(PlayerLocks, FurtherLocksFillUpToTheBudget) {
  const uint32_t a = enemy({0, 0, 20}), b = enemy({2, 0, 20}), c = enemy({-4, 0, 20}), d = enemy({8, 0, 20});
  const uint32_t out_of_range = enemy({1, 0, 45});
  locks().entries[0] = a;
  locks().count = 1;
  body(pe_).secondary_count_max = 3;
  body(pe_).secondary_supply = 10.0f;
  rebuild_target_lists();
  for (int i = 0; i < 4; ++i) player_lock_add(pb(), eb());
  EXPECT_EQ(locks().count, 3);
  EXPECT_EQ(locks().entries[1], b);
  EXPECT_EQ(locks().entries[2], c);
  EXPECT_EQ(locks().entries[3], 0u);
  // A budget of 2.5 allows one lock beside the primary.
  locks().count = 1;
  body(pe_).secondary_supply = 2.5f;
  player_lock_add(pb(), eb());
  player_lock_add(pb(), eb());
  EXPECT_EQ(locks().count, 2);
  // A count of none with the primary lock still set: the further lock goes into entry 0.
  locks().entries[1] = 0;
  locks().count = 0;
  player_lock_add(pb(), eb());
  EXPECT_EQ(locks().count, 1);
  EXPECT_EQ(locks().entries[0], b);
  // Without a primary lock there is no further one, though enemies are in range.
  locks().entries[0] = 0;
  locks().count = 0;
  player_lock_add(pb(), eb());
  EXPECT_EQ(locks().count, 0);
  EXPECT_EQ(locks().entries[0], 0u);
  EXPECT_EQ(locks().entries[1], 0u);
  (void)d, (void)out_of_range;
}

// Each lock held costs the definition's per-lock cost: a further lock is taken while count x cost
// is within the budget (equal to it included) and refused past it. Without a cost record it costs
// nothing and nothing is read at guest address 0 onwards.
TEST_F(PlayerLocks, FurtherLocksCostTheirDefinitionsPerLockCost) {
  const uint32_t a = enemy({0, 0, 20});
  for (const float x : {2.0f, -4.0f, 6.0f, 8.0f}) enemy({x, 0, 20});
  body(pe_).secondary_count_max = 8;
  body(pe_).secondary_supply = 10.0f;
  rebuild_target_lists();
  GuestStackFrame f;
  const uint32_t definition = f.alloc(8), cost = f.alloc(4);
  guest_write<uint32_t>(definition, cost);
  guest_write<float>(cost, 5.0f);
  body(pe_).secondary_supply_word = definition;
  locks().entries[0] = a;
  locks().count = 1;
  for (int i = 0; i < 4; ++i) player_lock_add(pb(), eb());
  EXPECT_EQ(locks().count, 3);  // 1 x 5 and 2 x 5 are within 10; 3 x 5 is not
  EXPECT_EQ(locks().entries[3], 0u);
  // No cost record: a huge cost lying at the low guest addresses is not taken.
  body(pe_).secondary_supply_word = 0;
  guest_write<float>(0, 1e9f);
  guest_write<float>(1, 1e9f);
  for (int i = 0; i < 4; ++i) player_lock_add(pb(), eb());
  EXPECT_EQ(locks().count, 5);
  fill_low_guest_page();
}

// A capacity past the record's eight entries (damaged class data) writes nothing past them.
TEST_F(PlayerLocks, ACapacityPastTheRecordAddsNothingAndSaysSo) {
  const uint32_t a = enemy({0, 0, 20});
  enemy({2, 0, 20});
  locks().entries[0] = a;
  locks().count = 8;
  for (int i = 1; i < 8; ++i) locks().entries[i] = 0x100 + i;
  const uint32_t owner = locks().owner;
  body(pe_).secondary_count_max = 20;
  body(pe_).secondary_supply = 100.0f;
  rebuild_target_lists();
  LogCapture log;
  player_lock_add(pb(), eb());
  EXPECT_TRUE(log.contains("past the link record"));
  EXPECT_EQ(locks().count, 8);
  EXPECT_EQ(locks().owner, owner);
}

// The upkeep through target_player_check: a dead further lock is replaced by the last one and
// the gap refilled; a dead primary lock is chosen again. Another entity retargets by itself.
TEST_F(PlayerLocks, TheCheckKeepsThePlayersLocksAndRetargetsOthers) {
  const uint32_t a = enemy({0, 0, 20}), b = enemy({2, 0, 20}), c = enemy({-4, 0, 20}), d = enemy({9, 0, 20});
  body(pe_).link.active = 1;
  body(pe_).secondary_count_max = 4;
  body(pe_).secondary_supply = 10.0f;
  rebuild_target_lists();
  locks().entries[0] = a, locks().entries[1] = b, locks().entries[2] = c;
  locks().count = 3;
  destroy_object(b);
  target_player_check(pe_, eb());
  EXPECT_EQ(locks().count, 3);
  EXPECT_EQ(locks().entries[1], c);
  EXPECT_EQ(locks().entries[2], d);
  body(a).flags |= ENTITY_FLAG_DEAD;
  target_player_check(pe_, eb());
  EXPECT_NE(locks().entries[0], a);
  EXPECT_NE(locks().entries[0], 0u);
  // Not a player's entity: the automatic choice of the link records (here nothing in its cone).
  const uint32_t other = spawn({.position = {0, 0, 50}, .side = -1});
  body(other).link.active = 1;
  body(other).link.count = 2;
  body(other).link.entries[0] = c;
  target_player_check(other, resolve_handle(other));
  EXPECT_EQ(body(other).link.count, 0);
  EXPECT_EQ(body(other).link.entries[0], 0u);
}

// A damaged count past the eight entries: a dead further lock has no last entry inside the record
// to take its place, so it becomes none and the count still drops by one.
TEST_F(PlayerLocks, ACountPastTheEightEntriesReplacesADeadLockWithNone) {
  const uint32_t a = enemy({0, 0, 20}), b = enemy({2, 0, 20}), c = enemy({-4, 0, 20});
  body(pe_).link.active = 1;
  rebuild_target_lists();
  for (uint32_t i = 0; i < 8; ++i) locks().entries[i] = i % 2 ? a : c;
  locks().entries[3] = b;
  locks().count = 10;
  destroy_object(b);
  target_player_check(pe_, eb());
  EXPECT_EQ(locks().entries[3], 0u);
  EXPECT_EQ(locks().entries[7], a);
  EXPECT_EQ(locks().count, 9);
}

// Two player slots only: a player named by the word after them is no player of the check, and its
// entity retargets by itself (nothing ahead of it here: its list empties).
TEST_F(PlayerLocks, OnlyTheTwoPlayerSlotsMakeAnEntityAPlayers) {
  const uint32_t behind = enemy({0, 0, -20});
  body(pe_).link.active = 1;
  rebuild_target_lists();
  player_object_handle(0) = 0;
  guest_write<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR + 8, player_);
  locks().entries[0] = behind;
  locks().count = 1;
  target_player_check(pe_, eb());
  EXPECT_EQ(locks().count, 0);
  EXPECT_EQ(locks().entries[0], 0u);
  guest_write<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR + 8, 0);
}

// Without a lock the check chooses one; a single valid lock off the screen's centre is kept.
TEST_F(PlayerLocks, TheCheckChoosesALockOnlyWhenThereIsNone) {
  const uint32_t a = enemy({0, 0, 20}), b = enemy({9, 0, 20});
  body(pe_).link.active = 1;
  rebuild_target_lists();
  locks().count = 0;
  target_player_check(pe_, eb());
  EXPECT_EQ(locks().count, 1);
  EXPECT_EQ(locks().entries[0], a);
  locks().entries[0] = b;
  target_player_check(pe_, eb());
  EXPECT_EQ(locks().count, 1);
  EXPECT_EQ(locks().entries[0], b);
  // A count of none with a stale word in the first entry: the check's choice takes no stick push,
  // so the stale lock is dropped and the enemy nearest the view's centre taken.
  const uint32_t far_left = enemy({-9, 0, 20});
  locks().entries[0] = far_left;
  locks().count = 0;
  target_player_check(pe_, eb());
  EXPECT_EQ(locks().count, 1);
  EXPECT_EQ(locks().entries[0], a);
}

// The focus update checks the entity of each of the two player slots: the player's dead lock is
// replaced; an entity named through the word after the two slots is no player's and keeps its links.
TEST_F(PlayerLocks, TheFocusUpdateChecksTheEntitiesOfTheTwoPlayerSlots) {
  const uint32_t a = enemy({0, 0, 20}), b = enemy({2, 0, 20}), c = enemy({-4, 0, 20});
  body(pe_).link.active = 1;
  body(pe_).secondary_count_max = 4;
  body(pe_).secondary_supply = 10.0f;
  rebuild_target_lists();
  locks().entries[0] = a;
  locks().count = 1;
  body(a).flags |= ENTITY_FLAG_DEAD;
  const uint32_t other = spawn({.position = {0, 0, 50}, .side = -1});
  body(other).link.active = 1;
  body(other).link.count = 2;
  body(other).link.entries[0] = c;
  body(other).link.entries[1] = b;
  const uint32_t stray = create(PLAYER_GROUP, 0);
  ASSERT_NE(stray, 0u);
  guest_ref<CameraController>(resolve_handle(stray)).entity = other;
  const uint32_t past = player_object_handle(2);
  player_object_handle(2) = stray;
  player_focus_update();
  player_object_handle(2) = past;
  EXPECT_NE(locks().entries[0], a);
  EXPECT_NE(locks().entries[0], 0u);
  EXPECT_EQ(body(other).link.count, 2);
  EXPECT_EQ(body(other).link.entries[0], c);
}

// In a level with a world (or with the mode word set) nothing is projected: the primary lock is
// let go on every choice and the enemy with the smallest sight separation inside the fixed cone
// around the entity's forward axis taken, whatever the push; the cycle finds every enemy off the
// screen and so falls back to that choice; a further lock is the last enemy in list order inside
// the cone, not the one nearest the lock. An enemy outside the cone loses its stamp.
TEST_F(PlayerLocks, WithoutProjectionTheFixedConeChoosesInListOrder) {
  guest_write<double>(FIXED_CONE_ANGLE_ADDR, 0.2);  // about 11 degrees each side
  // All on screen; `wide` is the nearest, but 18 degrees off the forward axis.
  const uint32_t near_lock = enemy({1.5f, 0, 25}), lock = enemy({1, 0, 20}), wide = enemy({-4, 0, 12});
  const uint32_t far_left = enemy({-3, 0, 30});
  body(wide).targeted_time = 7000;
  body(far_left).targeted_time = 3000;
  body(pe_).secondary_count_max = 3;
  body(pe_).secondary_supply = 10.0f;
  struct Words {
    const char* name;
    uint32_t has_world, mode;
  };
  for (const Words& w : {Words{"world", 1, 0}, Words{"mode word", 0, 2}}) {
    SCOPED_TRACE(w.name);
    level_set_has_world(w.has_world);
    level_set_mode_word(w.mode);
    locks().entries[0] = lock;
    locks().count = 1;
    stick(1, 0, 0, 0);  // on the screen this would move to far_left
    EXPECT_EQ(locks().entries[0], lock);
    EXPECT_EQ(body(wide).targeted_time, 0u);
    body(far_left).targeted_time = 3000;
    player_lock_cycle(pb(), eb());  // on the screen the cycle would leave the lock
    EXPECT_EQ(locks().entries[0], lock);
    EXPECT_EQ(body(far_left).targeted_time, 0u);
    player_lock_add(pb(), eb());
    EXPECT_EQ(locks().count, 2);
    EXPECT_EQ(locks().entries[1], far_left);  // near_lock is nearer the lock on the screen
    locks().entries[1] = 0;
  }
  level_set_has_world(0);
  level_set_mode_word(0);
  // With projection the same push and further lock go by the screen.
  locks().entries[0] = lock;
  locks().count = 1;
  stick(1, 0, 0, 0);
  EXPECT_EQ(locks().entries[0], far_left);
  locks().entries[0] = lock;
  player_lock_add(pb(), eb());
  EXPECT_EQ(locks().entries[1], near_lock);
}

// A sight separation of 0 (an enemy within a unit of the entity) is the smallest there is: a
// farther enemy later in the list does not take its place, with or without projection.
TEST_F(PlayerLocks, AnEnemyAtSeparationNoneStaysTheNearest) {
  guest_write<double>(FIXED_CONE_ANGLE_ADDR, 0.2);
  const uint32_t touching = enemy({0, 0, 0.4f});
  enemy({0.5f, 0, 20});
  enemy({-0.5f, 0, 9});
  for (const uint32_t has_world : {1u, 0u}) {
    SCOPED_TRACE(has_world);
    level_set_has_world(has_world);
    locks().entries[0] = 0;
    locks().count = 0;
    stick(0, 0, 0, 0);
    EXPECT_EQ(locks().entries[0], touching);
  }
  level_set_has_world(0);
}

// Through the player's commands: the stick pushed right, up or down steps the primary lock to the
// enemy that way from it on the screen; lock word 4 keeps the step but takes its direction away
// (every axis), so the primary is dropped and the enemy nearest the entity is chosen instead.
TEST_F(PlayerLocks, LockWordFourTakesTheDirectionFromTheStickStep) {
  const uint32_t left = enemy({-5, 0, 20}), right = enemy({5, 0, 20}), near_left = enemy({-6, 0, 10});
  const uint32_t above = enemy({-5, 8, 20}), below = enemy({-5, -8, 20});
  locks().active = 1;
  const uint32_t pad = pad_record(0), lock_words = player_control_block();
  const struct {
    float x, y;
    int word;  // the lock word set, -1 none
    uint32_t chosen;
  } cases[] = {{0.9f, 0, -1, right},    {0.9f, 0, 4, near_left}, {0, 0.9f, -1, above},
               {0, 0.9f, 4, near_left}, {0, -0.9f, -1, below},   {0, -0.9f, 4, near_left}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " word " << c.word);
    std::memset(g2h(pad), 0, PAD_RECORD_STRIDE);
    guest_write<float>(pad + pad::STICK_X, c.x);
    guest_write<float>(pad + pad::STICK_Y, c.y);
    std::memset(g2h(lock_words), 0, 48);
    if (c.word >= 0) guest_write<uint32_t>(lock_words + 4 * static_cast<uint32_t>(c.word), 1);
    locks().entries[0] = left;
    locks().count = 1;
    controller().stick_repeat_active = 0;
    camera_player_commands(pb(), player_, eb());
    EXPECT_EQ(locks().entries[0], c.chosen);
  }
  std::memset(g2h(lock_words), 0, 48);
  std::memset(g2h(pad), 0, PAD_RECORD_STRIDE);
}

}  // namespace
