// The players' entity family's MSG_INIT: the class block and substitute blocks,
// the seven weapons, the material variant, the tick callback and the first
// state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "game/drawable_kinds/attached_shapes.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/family_a_body.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/weapons.h"
#include "game/resources/resource_types.h"
#include "game/weapon_classes/weapon_records.h"
#include "runtime/guest_abi.h"
#include "runtime/log.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/guest_fixture.h"

namespace {

struct Made {
  uint32_t cls;
  WeaponCreationRecord rec;
};
std::vector<Made> g_made;

uint32_t g_shape = 0;  // the entity's drop shadow

// The flag word of the entity's drop shadow, as a call list entry.
std::string shape_flag() {
  return "ssh " + std::to_string(guest_ref<AttachedShape>(resource_record(g_shape)).flag);
}
// The variants the entity took (which the entity without a model shows in its log line), in order.
std::vector<std::string> calls_of(const LogCapture &log) {
  std::vector<std::string> calls;
  for (const std::string &line : log.lines()) {
    unsigned slot = 0;
    int variant = 0;
    const size_t at = line.find("family_a_dispatch_table_routine: class ");
    if (at != std::string::npos &&
        std::sscanf(line.c_str() + at, "family_a_dispatch_table_routine: class %u variant %d", &slot, &variant) == 2)
      calls.push_back("variant " + std::to_string(slot) + " " + std::to_string(variant));
  }
  return calls;
}

constexpr uint32_t WEAPON_CLASSES[] = {0, 1, 2, 34, 5, 6, 9, 10, 4};

class FamilyAInit : public ObjectWorldTest {
protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    register_all_classes();
    // Each weapon class holds a launcher-sized body: the entity copies its
    // parameter blocks into the launchers it makes.
    for (const uint32_t c : WEAPON_CLASSES)
      add_class(3, c, sizeof(WeaponBBody));
    g_made.clear();
    g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord &m, uint32_t data) -> uint32_t {
      if (m.id == MSG_INIT && data) {
        const uint32_t cls = handle_class(guest_read<InstanceHeader>(record).handle);
        g_made.push_back({cls, guest_read<WeaponCreationRecord>(data)});
        // The weapon's first word (its class data in the game), one per class.
        guest_write<uint32_t>(record + INSTANCE_HEADER_SIZE, 0xC1A50000u + cls);
      }
      return 1;
    };
    register_ssh_type();
    init_ = crt_calloc(1, sizeof(EntityInitRecord));
  }
  void TearDown() override {
    pending_routines_reset();
    ObjectWorldTest::TearDown();
  }
  // A fresh entity of `slot`, its record's node table numbered so each weapon's
  // nodes show.
  uint32_t entity(uint32_t slot) {
    handle_ = create(2, slot);
    const uint32_t body = resolve_handle(handle_);
    FamilyAClassRecord &r =
        guest_ref<FamilyAClassRecord>(family_a_body(body).record);
    for (int32_t i = 0; i < 14; ++i)
      r.load.nodes[i] = 100 + i;
    g_made.clear();
    // A shape whose flag no init has written yet.
    g_shape = alloc_resource_slot(SSH_TYPE);
    guest_ref<AttachedShape>(resource_record(g_shape)).flag = 7;
    family_a_body(body).ssh_instance = g_shape;
    return body;
  }
  EntityInitRecord &in() { return guest_ref<EntityInitRecord>(init_); }
  uint32_t init_ = 0, handle_ = 0;
};

} // namespace

// The level record's initial state is requested for states 0 to 2; any later one requests none.
TEST_F(FamilyAInit, InitialStatesUpToTwoAreRequested) {
  for (const int32_t state : {0, 2, 3}) {
    SCOPED_TRACE(state);
    const uint32_t body = entity(28);
    InstanceHeader &h = guest_ref<InstanceHeader>(body - INSTANCE_HEADER_SIZE);
    h.flags &= ~INSTANCE_STATE_PENDING;
    h.next_state = -1;
    in().initial_state = state;
    LogCapture log;
    family_a_init(handle_, body, body - INSTANCE_HEADER_SIZE, init_);
    EXPECT_EQ(h.next_state, state <= 2 ? state : -1);
  }
}

// A player's entity on its class's blocks: weapons in table order on their
// nodes and pairs (4 and 5 the player's classes, off the model, with the
// record's parameter blocks), variant 1, the tick and the first state; the
// substitute blocks stay untouched.
TEST_F(FamilyAInit, PlayersEntityGetsItsWeaponsVariantTickAndFirstState) {
  const uint32_t body = entity(28);
  FamilyABody &b = family_a_body(body);
  const uint32_t record = b.record, header = body - INSTANCE_HEADER_SIZE;
  guest_write<uint32_t>(FAMILY_A_SUBSTITUTE_BLOCKS_ADDR[0], 0x77);
  in().initial_state = 1;
  in().player_flag = 1;
  in().side = -1;
  b.effects[3] = 0x55;
  LogCapture log;
  family_a_init(handle_, body, header, init_);

  EXPECT_EQ(b.base.class_block, record + 0x4);
  EXPECT_EQ(guest_read<uint32_t>(FAMILY_A_SUBSTITUTE_BLOCKS_ADDR[0]), 0x77u);
  EXPECT_EQ(b.base.side, -1);
  EXPECT_EQ(b.base.secondary_count_max,
            guest_ref<FamilyAClassRecord>(record).count_limit);
  const uint32_t a = body + 0xA8, c = body + 0xB0;
  const struct {
    uint32_t cls;
    int32_t node_a, node_b;
    bool on_model;
    uint32_t pair;
  } want[] = {{0, 100, 111, true, a}, {1, 100, 111, true, a},
              {2, 100, -1, true, a},  {34, 100, -1, true, a},
              {9, -1, -1, false, c},  {10, -1, -1, false, c},
              {4, 105, -1, true, c}};
  ASSERT_EQ(g_made.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_made[i].cls, want[i].cls);
    EXPECT_EQ(handle_class(b.weapons[i]), want[i].cls);
    EXPECT_EQ(g_made[i].rec.owner, handle_);
    EXPECT_EQ(g_made[i].rec.model, want[i].on_model ? b.base.model : 0u);
    EXPECT_EQ(g_made[i].rec.value_a, want[i].node_a);
    EXPECT_EQ(g_made[i].rec.value_b, want[i].node_b);
    EXPECT_EQ(g_made[i].rec.point, want[i].pair);
  }
  EXPECT_EQ(b.base.primary_supply_word, 0xC1A50000u);
  // The secondary supply's word is the first launcher's (weapon 4), not the second's.
  EXPECT_EQ(b.base.secondary_supply_word, guest_read<uint32_t>(resolve_handle(b.weapons[4])));
  EXPECT_EQ(b.base.secondary_supply_word, 0xC1A50009u);
  EXPECT_EQ(b.effects[3], 0u);
  const std::vector<std::string> calls = {"variant 28 1"};
  EXPECT_EQ(calls_of(log), calls);
  EXPECT_EQ(shape_flag(), "ssh 0");  // the shape effect is off
  // The two launchers hold the record's two weapon parameter blocks, in order.
  for (const auto& [weapon, block] : {std::pair{b.weapons[4], record + 0xFEC}, std::pair{b.weapons[5], record + 0x1264}})
    EXPECT_EQ(std::memcmp(g2h(resolve_handle(weapon) + offsetof(WeaponBBody, params)), g2h(block), sizeof(WeaponBParams)), 0)
        << handle_class(weapon);
  const InstanceHeader &h = guest_ref<InstanceHeader>(header);
  EXPECT_EQ(h.tick, guest_addr::family_a_tick);
  EXPECT_EQ(h.next_state, 1);
  EXPECT_NE(h.flags & INSTANCE_STATE_PENDING, 0u);
  // The entity starts without the mark that keeps its second nodes on, so its first steady state
  // turns them off.
  EXPECT_EQ(b.keep_nodes, 0u);
}

// The substitute-block request fills the four blocks from this record (set 3
// with its swap), moves the entity to the set-0 block on side 1 and takes
// player 0's variant (-1 passed on) with the shape effect off; slots 56-58 keep
// their fixed variants.
TEST_F(FamilyAInit, SubstituteBlocksAndVariants) {
  const struct {
    uint32_t slot;
    uint32_t substitute;
    std::vector<std::string> calls;
  } cases[] = {
      {28, 1, {"ssh 1", "variant 28 -1", "ssh 0"}},
      {58, 1, {"ssh 1", "variant 58 3"}},
      {56, 0, {"ssh 1", "variant 56 10"}},
      {57, 1, {"ssh 1", "variant 57 10"}},
  };
  guest_write<int32_t>(FAMILY_A_PLAYER0_VARIANT_ADDR, -1);
  for (const auto &k : cases) {
    SCOPED_TRACE(k.slot);
    const uint32_t body = entity(k.slot);
    FamilyABody &b = family_a_body(body);
    in().family_flag = k.substitute;
    in().side = -1;
    in().initial_state = 3;
    guest_ref<InstanceHeader>(body - INSTANCE_HEADER_SIZE).flags &=
        ~INSTANCE_STATE_PENDING;
    LogCapture log;
    family_a_init(handle_, body, body - INSTANCE_HEADER_SIZE, init_);
    // The variants in order, and the shape effect's last switch.
    std::vector<std::string> variants, switches;
    for (const std::string &c : k.calls) (c.rfind("ssh", 0) == 0 ? switches : variants).push_back(c);
    EXPECT_EQ(calls_of(log), variants);
    EXPECT_EQ(shape_flag(), switches.back());
    EXPECT_EQ(b.substitute_block, k.substitute);
    EXPECT_EQ(b.base.side, k.substitute ? 1 : -1);
    EXPECT_EQ(b.base.class_block, k.substitute
                                      ? FAMILY_A_SUBSTITUTE_BLOCKS_ADDR[0]
                                      : b.record + 0x4);
    EXPECT_EQ(guest_read<uint32_t>(body - INSTANCE_HEADER_SIZE +
                                   offsetof(InstanceHeader, flags)) &
                  INSTANCE_STATE_PENDING,
              0u);
  }
  // The last request filled the blocks from slot 57's record; the set-3 block
  // swaps +0x80/+0x84.
  const uint32_t record = family_a_body(resolve_handle(handle_)).record;
  constexpr uint32_t assets[] = {0x108, 0x404, 0x65C, 0x834},
                     lists[] = {0x25C, 0x25C, 0x68C, 0x850};
  for (uint32_t set = 0; set < 4; ++set) {
    const uint32_t block = FAMILY_A_SUBSTITUTE_BLOCKS_ADDR[set];
    EXPECT_EQ(guest_read<uint32_t>(block), FAMILY_A_SUBSTITUTE_BASE_ADDR);
    EXPECT_EQ(guest_read<uint32_t>(block + 0x34), record + 0xFE8);
    EXPECT_EQ(guest_read<uint32_t>(block + 0xFC), 1u);
    EXPECT_EQ(guest_read<uint32_t>(block + 0xC0), record + assets[set]);
    EXPECT_EQ(guest_read<uint32_t>(block + 0x100), record + lists[set]);
    EXPECT_EQ(guest_read<uint32_t>(block + 0x4),
              FAMILY_A_SUBSTITUTE_AREAS_ADDR[set] + 0xC);
  }
  const auto swapped = [](uint32_t set, uint32_t entry) {
    return guest_read<uint32_t>(FAMILY_A_SUBSTITUTE_BLOCKS_ADDR[set] + entry) -
           FAMILY_A_SUBSTITUTE_AREAS_ADDR[set];
  };
  EXPECT_EQ(swapped(3, 0x80), swapped(0, 0x84));
  EXPECT_EQ(swapped(3, 0x84), swapped(0, 0x80));
}

// Under the reduced load a class without the full-load flag gets no weapon (and
// keeps its supply words); with the flag it gets all seven.
TEST_F(FamilyAInit, ReducedLoadMakesWeaponsOnlyForFullLoadClasses) {
  for (const uint32_t full : {0u, 1u}) {
    SCOPED_TRACE(full);
    const uint32_t body = entity(28);
    guest_write<uint8_t>(FAMILY_A_LOAD_MODE_ADDR,
                         FAMILY_A_REDUCED_LOAD_BIT | 0x1);
    FamilyABody &b = family_a_body(body);
    guest_ref<FamilyAClassRecord>(b.record).full_load = full;
    b.base.primary_supply_word = 0x1234;
    b.sound_a = 0x99;
    for (uint32_t &w : b.weapons)
      w = 0; // as the slot's construction leaves them
    family_a_init(handle_, body, body - INSTANCE_HEADER_SIZE, init_);
    EXPECT_EQ(g_made.size(), full ? 7u : 0u);
    EXPECT_EQ(b.weapons[6] != 0, full == 1);
    if (full) {  // no player's entity: the launchers of the common classes 5 and 6
      std::vector<uint32_t> classes;
      for (const Made &m : g_made) classes.push_back(m.cls);
      EXPECT_EQ(classes, (std::vector<uint32_t>{0, 1, 2, 34, 5, 6, 4}));
    }
    EXPECT_EQ(b.sound_a, full ? 0u : 0x99u);
    if (!full) {
      EXPECT_EQ(b.base.primary_supply_word, 0x1234u);
    }
  }
}

// A weapon the entity could not make (its class's pool full and fixed) gives a supply word of 0,
// read from no body; the weapon that was made gives its class's first word.
TEST_F(FamilyAInit, AWeaponNotMadeGivesASupplyWordOfZero) {
  const uint32_t body = entity(28);
  FamilyABody &b = family_a_body(body);
  b.base.flags &= ~ENTITY_FLAG_PLAYER;
  ClassDescriptor &first = desc(3, 0);
  ASSERT_LT(first.free_head, 0);
  first.pool_limit = first.capacity = first.used_slots;
  fill_low_guest_page();
  family_a_init(handle_, body, body - INSTANCE_HEADER_SIZE, init_);
  EXPECT_EQ(b.weapons[0], 0u);
  EXPECT_EQ(b.base.primary_supply_word, 0u);
  EXPECT_EQ(b.base.secondary_supply_word, 0xC1A50005u);
  EXPECT_TRUE(low_guest_page_kept());
}
