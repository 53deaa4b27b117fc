// The weapon group's registry from its class rows, the class files' load and unload, and the
// launchers' counter block.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "game/math/random.h"
#include "game/math/random_constants.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/resources/material_type.h"
#include "game/resources/resource_types.h"
#include "game/weapon_classes/weapon_classes_constants.h"
#include "game/weapon_classes/weapon_classes_state.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "game/weapon_classes/weapon_records.h"
#include "game/weapon_classes/weapon_rows.h"
#include "runtime/dispatch.h"
#include "tests/game/weapon_classes/weapon_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace weapon_test {
namespace {

// Class loads and unloads of the effect classes, noted in order as +class and -class.
std::vector<int> g_effect_loads;
template <int N>
void effect_load() {
  g_effect_loads.push_back(N);
}
template <int N>
void effect_unload() {
  g_effect_loads.push_back(-N);
}
template <int N>
void give_load_routines(WeaponTest& t, ClassDescriptor& d) {
  (void)t;
  d.class_load = dispatch_register_synthetic(&guest_adapter<&effect_load<N>, guest_conv_cdecl>, "effect_load");
  d.class_unload = dispatch_register_synthetic(&guest_adapter<&effect_unload<N>, guest_conv_cdecl>, "effect_unload");
}

class WeaponRegistry : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    g_effect_loads.clear();
    give_load_routines<39>(*this, desc(4, 39));
    give_load_routines<41>(*this, desc(4, 41));
    give_load_routines<50>(*this, desc(4, 50));
    give_load_routines<46>(*this, desc(4, 46));
    give_load_routines<40>(*this, desc(4, 40));
    give_load_routines<44>(*this, desc(4, 44));
    give_load_routines<52>(*this, desc(4, 52));
    give_load_routines<53>(*this, desc(4, 53));
    give_load_routines<54>(*this, desc(4, 54));
    give_load_routines<56>(*this, desc(4, 56));
    give_load_routines<64>(*this, desc(4, 64));
    give_load_routines<43>(*this, desc(4, 43));
    give_load_routines<1>(*this, desc(4, 1));
  }
};

// Every class of a built kind has its descriptor with its row's body size, its kind's handler and
// class routines of its own; the empty slots and the classes of kinds not built yet have none.
TEST_F(WeaponRegistry, EveryBuiltRowRegistersItsClassAndNoOtherSlotHasOne) {
  const ClassRegistry& r = guest_ref<ClassRegistry>(group_table_entry(WEAPON_GROUP));
  EXPECT_EQ(r.slot_count, 46);
  std::vector<uint32_t> loads;
  for (uint32_t slot = 0; slot < WEAPON_SLOTS; ++slot) {
    SCOPED_TRACE(slot);
    const WeaponClassRow* row = weapon_row(slot);
    if (!row || !weapon_class_built(*row)) {
      EXPECT_EQ(class_descriptor_of(WEAPON_GROUP, slot), 0u);
      continue;
    }
    const ClassDescriptor& d = desc(WEAPON_GROUP, slot);
    EXPECT_EQ(d.body_size, row->body_size);
    // Each kind's body is its own record; the two single classes have bodies of their own sizes.
    EXPECT_EQ(row->body_size, row->kind == WeaponKind::A       ? sizeof(WeaponABody)
                              : row->kind == WeaponKind::B     ? sizeof(WeaponBBody)
                              : row->kind == WeaponKind::C     ? sizeof(WeaponCBody)
                              : row->kind == WeaponKind::D     ? sizeof(WeaponDBody)
                              : row->kind == WeaponKind::E     ? sizeof(WeaponEBody)
                              : row->kind == WeaponKind::MOUNT ? sizeof(WeaponMountBody)
                              : slot == 4                      ? 28u
                                                               : 32u);
    EXPECT_EQ(d.handler, row->kind == WeaponKind::A   ? weapon_a_handle_message_routine_word()
                         : row->kind == WeaponKind::E ? weapon_e_handle_message_routine_word()
                         : row->kind == WeaponKind::D ? weapon_d_handle_message_routine_word()
                         : row->kind == WeaponKind::B ? weapon_b_handle_message_routine_word()
                         : row->kind == WeaponKind::MOUNT ? weapon_mount_handle_message_routine_word()
                         : row->kind == WeaponKind::C ? weapon_c_handle_message_routine_word()
                         : slot == 4                  ? weapon4_handle_message_routine_word()
                                                      : weapon33_handle_message_routine_word());
    EXPECT_EQ(d.stream_load, 0u);
    EXPECT_EQ(d.data_version, 0);
    EXPECT_NE(d.class_load, d.class_unload);
    loads.push_back(d.class_load);
    EXPECT_NE(weapon_class_data(slot), 0u);
  }
  // Every class of the group: sixteen kind-A, six kind-E, eight kind-B, five kind-C and four
  // kind-D classes, the two mount sets and slots 4 and 33.
  EXPECT_EQ(loads.size(), 43u);
  std::sort(loads.begin(), loads.end());
  EXPECT_EQ(std::adjacent_find(loads.begin(), loads.end()), loads.end());
  for (uint32_t empty : {3u, 32u, 41u}) EXPECT_EQ(weapon_row(empty), nullptr);
  // A slot past the group has no row, no class data and no tuning record.
  for (uint32_t past : {WEAPON_SLOTS, WEAPON_SLOTS + 7}) {
    EXPECT_EQ(weapon_row(past), nullptr) << past;
    EXPECT_EQ(weapon_class_data(past), 0u) << past;
    EXPECT_EQ(weapon_tuning(past), 0u) << past;
  }
}

// The rows of the classes that load a sound list and effect classes, as the game's data has
// them: instance size, the sound's near and far distances, the four effect classes in load order,
// the muzzle and the hit effect.
TEST_F(WeaponRegistry, TheEffectClassRowsHoldTheGamesValues) {
  struct Want {
    uint32_t slot, size;
    float near, far;
    uint8_t acquired[4], muzzle, hit;
  };
  constexpr uint8_t P = 52, Q = 53;  // the two impact classes
  const Want rows[] = {
      {0, 48, 200, 1000, {P, 54, 56, 39}, 39, P},   {1, 48, 200, 1000, {P, 54, 56, 39}, 39, P},
      {2, 48, 150, 750, {P, 54, 56, 39}, 39, P},    {23, 48, 200, 1000, {Q, 54, 56, 46}, 46, Q},
      {24, 48, 200, 1000, {Q, 54, 56, 41}, 41, Q},  {34, 48, 200, 1000, {P, 54, 56, 39}, 39, P},
      {15, 168, 400, 2000, {Q, 54, 56, 41}, 41, Q}, {16, 168, 400, 2000, {Q, 54, 56, 41}, 41, Q},
      {17, 168, 400, 2000, {Q, 54, 56, 41}, 41, Q}, {18, 168, 400, 2000, {Q, 54, 56, 41}, 41, Q},
      {19, 168, 400, 2000, {Q, 54, 56, 41}, 41, Q}, {20, 168, 400, 2000, {Q, 54, 56, 41}, 41, Q},
      {21, 168, 500, 2500, {Q, 54, 56, 50}, 50, Q}, {22, 168, 400, 2000, {Q, 54, 56, 41}, 41, Q},
      {25, 168, 400, 2000, {Q, 54, 56, 41}, 41, Q}, {26, 168, 500, 2500, {Q, 54, 56, 46}, 46, Q},
      {27, 168, 400, 2000, {P, 54, 56, 40}, 40, P}, {28, 168, 400, 2000, {P, 54, 56, 40}, 40, P},
      {29, 168, 400, 2000, {P, 54, 56, 44}, 44, P}, {30, 168, 400, 2000, {P, 54, 56, 40}, 40, P},
      {31, 168, 400, 2000, {Q, 54, 56, 41}, 41, Q}, {35, 168, 400, 2000, {Q, 54, 56, 41}, 41, Q},
      {33, 32, 600, 3000, {Q, 54, 56, 43}, 43, 1},  {36, 60, 600, 3000, {Q, 54, 56, 42}, 42, Q},
      {37, 60, 400, 2000, {Q, 54, 56, 51}, 51, Q},  {38, 60, 600, 3000, {Q, 54, 56, 49}, 49, Q},
      {45, 60, 600, 3000, {Q, 54, 56, 48}, 48, Q},  {39, 44, 400, 2000, {Q, 54, 56, 47}, 47, Q},
      {40, 44, 400, 2000, {Q, 54, 56, 47}, 47, Q},  {42, 44, 400, 2000, {Q, 54, 56, 47}, 47, Q},
      {43, 44, 400, 2000, {Q, 54, 56, 47}, 47, Q},  {44, 44, 400, 2000, {Q, 54, 56, 47}, 47, Q},
  };
  for (const Want& w : rows) {
    SCOPED_TRACE(w.slot);
    const WeaponClassRow* r = weapon_row(w.slot);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->body_size, w.size);
    EXPECT_EQ(r->sound_near, w.near);
    EXPECT_EQ(r->sound_far, w.far);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r->acquired[i], w.acquired[i]) << i;
    EXPECT_EQ(r->muzzle_class, w.muzzle);
    EXPECT_EQ(r->hit_class, w.hit);
  }
}

// The first acquisition of a weapon class acquires the muzzle flash (class 64) before the class's
// own load, which loads eight voices and the named material, stores its two effect classes and
// acquires its four effect classes in its row's order (the particle gun, slot 33, its impact class
// after them); the last release undoes all of it, the flash first.
TEST_F(WeaponRegistry, ClassLoadAndUnloadAreBalancedInTheRowsOrder) {
  for (const WeaponClassRow* row = weapon_rows_begin(); row != weapon_rows_end(); ++row) {
    const bool gun = row->slot == 33;
    if (row->kind != WeaponKind::A && row->kind != WeaponKind::E && !gun) continue;
    SCOPED_TRACE(row->slot);
    g_effect_loads.clear();
    char name[32];
    std::snprintf(name, sizeof name, "weapon%02u", row->slot);
    const uint32_t material = alloc_resource_slot(MTL_TYPE);
    set_resource_name(material, models_.text(name));
    acquire_class(WEAPON_GROUP, row->slot);
    // The material and the sound list of the two kinds, and kind A's effect classes.
    struct Loaded {
      const uint32_t& material;
      const ResourceHandleList& sounds;
    };
    const uint32_t data = weapon_class_data(row->slot);
    const Loaded d = row->kind == WeaponKind::A
                         ? Loaded{guest_ref<WeaponAClassData>(data).material, guest_ref<WeaponAClassData>(data).sounds}
                     : gun ? Loaded{guest_ref<Weapon33ClassData>(data).material, guest_ref<Weapon33ClassData>(data).sounds}
                           : Loaded{guest_ref<WeaponEClassData>(data).material, guest_ref<WeaponEClassData>(data).sounds};
    std::vector<int> held{64, row->acquired[0], row->acquired[1], row->acquired[2], row->acquired[3]};
    if (gun) held.push_back(1);
    EXPECT_EQ(g_effect_loads, held);
    // The gun's load writes only its handles: the value references at the head of its class data
    // still lead to its tuning words.
    if (gun) {
      for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(guest_ref<Weapon33ClassData>(data).common[i], weapon_tuning(33) + 4 * i) << i;
    }
    EXPECT_EQ(d.material, material);
    EXPECT_EQ(resource_ref_count(material), 2);
    EXPECT_EQ(d.sounds.count, 8);
    for (int i = 0; i < 8; ++i) EXPECT_NE(d.sounds.handles[i], 0u);
    if (row->kind == WeaponKind::A) {
      EXPECT_EQ(guest_ref<WeaponAClassData>(data).muzzle_class, row->muzzle_class);
      EXPECT_EQ(guest_ref<WeaponAClassData>(data).hit_class, row->hit_class);
    }
    // A second acquisition loads nothing more.
    acquire_class(WEAPON_GROUP, row->slot);
    release_class(WEAPON_GROUP, row->slot);
    EXPECT_EQ(g_effect_loads.size(), held.size());
    const uint32_t voice = d.sounds.handles[0];
    release_class(WEAPON_GROUP, row->slot);
    for (size_t i = 0, n = held.size(); i < n; ++i) held.push_back(-held[i]);
    EXPECT_EQ(g_effect_loads, held);
    EXPECT_EQ(d.material, 0u);
    EXPECT_EQ(resource_ref_count(material), 1);
    EXPECT_EQ(d.sounds.handles[0], 0u);
    EXPECT_EQ(resource_record(voice), 0u);  // the voices were released
    release_resource(material);
  }
}

// The counter block of a launcher restarts at launcher count x second count; a stale handle
// changes nothing.
TEST_F(WeaponRegistry, ResetCountersStartsAtTheLaunchersTimesTheSecondCount) {
  add_class(WEAPON_GROUP, 5, sizeof(WeaponBBody));
  const uint32_t launcher = create(WEAPON_GROUP, 5);
  GuestStackFrame f;
  const uint32_t block = f.alloc(sizeof(WeaponBParams));
  guest_ref<WeaponBParams>(block).launcher_count = 4;
  guest_ref<WeaponBParams>(block).second_count = 3;
  weapon_set_param_block(launcher, block);
  WeaponBBody& b = guest_ref<WeaponBBody>(resolve_handle(launcher));
  for (int32_t& c : b.counters) c = 7;
  weapon_reset_counters(launcher);
  EXPECT_EQ(b.counters[0], 12);
  for (int i = 1; i < WEAPON_B_COUNTERS; ++i) EXPECT_EQ(b.counters[i], 0);
  destroy_object(launcher);
  for (int32_t& c : b.counters) c = 7;
  weapon_reset_counters(launcher);
  weapon_set_param_block(launcher, 0);
  EXPECT_EQ(b.counters[0], 7);
}

// An owner whose class data names a class of another kind for its launcher slot: the block and
// the counters are refused, and the next object's record in the pool stays as it was.
TEST_F(WeaponRegistry, ParameterBlockIsRefusedForAnObjectThatIsNoLauncher) {
  add_class(WEAPON_GROUP, 6, 16);
  const uint32_t small = create(WEAPON_GROUP, 6), next = create(WEAPON_GROUP, 6);
  const uint32_t body = resolve_handle(small), next_record = resolve_handle(next) - INSTANCE_HEADER_SIZE;
  const InstanceHeader before = guest_read<InstanceHeader>(next_record);
  guest_write<uint32_t>(body, 0x5151);
  GuestStackFrame f;
  const uint32_t block = f.alloc(sizeof(WeaponBParams));
  std::memset(g2h(block), 0xAB, sizeof(WeaponBParams));
  weapon_set_param_block(small, block);
  weapon_reset_counters(small);
  EXPECT_EQ(std::memcmp(g2h(next_record), &before, sizeof before), 0);
  EXPECT_EQ(resolve_handle(next), next_record + INSTANCE_HEADER_SIZE);
  EXPECT_EQ(guest_read<uint32_t>(body), 0x5151u);
}

// A registration the heap refuses either of its two blocks (the class data, then the tuning
// record) logs it and binds nothing: no block is cleared or filled through the missing one's
// address 0. The block it did get is kept for the next registration.
TEST_F(WeaponRegistry, ARegistrationWithoutEitherBlockBindsNothing) {
  WeaponClassesState& s = weapon_classes_state();
  const ClassDescriptor& d = desc(WEAPON_GROUP, 0);
  const uint32_t load = d.class_load, unload = d.class_unload;
  for (const uint32_t nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    s.class_data[0] = 0;
    s.tuning[0] = 0;
    fill_low_guest_page();
    LogCapture log;
    {
      const FailingGuestAllocation refuse(nth, FailingGuestAllocation::Kind::Heap);
      weapon_class_register(group_table_entry(WEAPON_GROUP), 0, load, unload);
      EXPECT_EQ(refuse.failed(), 1u);
    }
    const bool low_kept = low_guest_page_kept();
    fill_low_guest_page();
    EXPECT_TRUE(low_kept);
    EXPECT_EQ(log.count("no memory for the class data of weapon class 0"), 1u);
    EXPECT_EQ(s.class_data[0] != 0, nth == 2);
    EXPECT_EQ(s.tuning[0] != 0, nth == 1);
  }
  // With room again both blocks are made and bound.
  weapon_class_register(group_table_entry(WEAPON_GROUP), 0, load, unload);
  EXPECT_NE(s.class_data[0], 0u);
  EXPECT_NE(s.tuning[0], 0u);
}

// Each class's references lead to its own tuning words: kind E's to the words of its common head
// and of its own values, kind B's head with no speed, the mount sets' five words and no more.
TEST_F(WeaponRegistry, TheClassReferencesLeadToTheirTuningWords) {
  const uint32_t e = weapon_tuning(0);
  const WeaponEClassData& ed = guest_ref<WeaponEClassData>(weapon_class_data(0));
  using C = WeaponCommonTuning;
  using T = WeaponETuning;
  const auto word = [](uint32_t base, size_t offset) { return base + static_cast<uint32_t>(offset); };
  for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(ed.common[i], e + 4 * i) << i;
  const std::pair<uint32_t, size_t> kind_refs[] = {
      {ed.kind.aim_cone, offsetof(T, aim_cone)},       {ed.kind.damage, offsetof(C, damage)},
      {ed.kind.directed_factor, offsetof(T, directed_factor)}, {ed.kind.cost, offsetof(C, cost)},
      {ed.kind.value_b, offsetof(C, value_b)},         {ed.kind.value_c, offsetof(C, value_c)},
      {ed.kind.interval, offsetof(C, interval)},       {ed.kind.particle_count, offsetof(T, particle_count)},
      {ed.kind.particle_life, offsetof(T, particle_life_ms)}, {ed.kind.speed, offsetof(C, speed)},
      {ed.kind.step, offsetof(T, step)},               {ed.kind.particle_size, offsetof(T, particle_size)}};
  for (const auto& [ref, offset] : kind_refs) EXPECT_EQ(ref, word(e, offset)) << offset;
  // The unit launcher's distance band, the one the unit rules choose its row by, is set at its
  // registration (22 to 100); no other row gets it.
  for (const uint32_t slot : {5u, 6u, 14u}) {
    SCOPED_TRACE(slot);
    const C& t = guest_ref<C>(weapon_tuning(slot));
    EXPECT_EQ(t.value_b == std::bit_cast<uint32_t>(22.0f), slot == 5);
    EXPECT_EQ(t.value_c == std::bit_cast<uint32_t>(100.0f), slot == 5);
  }
  // The entity launcher, a single weapon of its own slot, takes kind B's records and binding.
  for (const uint32_t slot : {14u, weapon_k::ENTITY_LAUNCHER_SLOT}) {
    SCOPED_TRACE(slot);
    const uint32_t b = weapon_tuning(slot);
    const WeaponBClassData& bd = guest_ref<WeaponBClassData>(weapon_class_data(slot));
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(bd.common[i], i == offsetof(C, speed) / 4 ? 0u : b + 4 * i) << i;
  }
  for (const uint32_t slot : {12u, 13u}) {
    SCOPED_TRACE(slot);
    const WeaponMountClassData& md = guest_ref<WeaponMountClassData>(weapon_class_data(slot));
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(md.head[i], i < 5 ? weapon_tuning(slot) + 4 * i : 0u) << i;
  }
}

// The bytes of the class data block a row's kind is given.
uint32_t class_data_bytes(const WeaponClassRow& row) {
  if (row.kind == WeaponKind::SINGLE)
    return row.slot == weapon_k::ENTITY_LAUNCHER_SLOT ? sizeof(WeaponBClassData) : sizeof(Weapon33ClassData);
  switch (row.kind) {
    case WeaponKind::A: return sizeof(WeaponAClassData);
    case WeaponKind::B: return sizeof(WeaponBClassData);
    case WeaponKind::C: return sizeof(WeaponCClassData);
    case WeaponKind::D: return sizeof(WeaponDClassData);
    case WeaponKind::E: return sizeof(WeaponEClassData);
    case WeaponKind::MOUNT: return sizeof(WeaponMountClassData);
    default: return 0;
  }
}

// A registration again (the blocks kept) binds each class's references inside its own class data
// and writes nothing past its end. The word after a block's end belongs to whatever the heap put
// there (the heap's rounding of a block that is no multiple of 16 bytes, or the next block); a
// pattern planted there survives unless another weapon block starts there.
TEST_F(WeaponRegistry, RegisteringAgainWritesNothingPastTheClassData) {
  constexpr uint32_t SPAN = 4;  // the word just past each block
  const WeaponClassesState& s = weapon_classes_state();
  const auto a_block_starts_in = [&s](uint32_t from, uint32_t to) {
    for (uint32_t slot = 0; slot < WEAPON_SLOTS; ++slot)
      for (const uint32_t b : {s.class_data[slot], s.tuning[slot]})
        if (b >= from && b < to) return true;
    return false;
  };
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> kept;
  for (const WeaponClassRow* row = weapon_rows_begin(); row != weapon_rows_end(); ++row) {
    if (!s.class_data[row->slot]) continue;
    const uint32_t end = s.class_data[row->slot] + class_data_bytes(*row);
    if (a_block_starts_in(end, end + SPAN)) continue;
    const uint8_t* at = static_cast<const uint8_t*>(g2h(end));
    kept.emplace_back(end, std::vector<uint8_t>(at, at + SPAN));
    std::memset(g2h(end), 0x5A, SPAN);
  }
  ASSERT_GE(kept.size(), 10u);
  register_weapon_classes(group_table_entry(WEAPON_GROUP));
  for (const auto& [end, bytes] : kept) {
    const uint8_t* at = static_cast<const uint8_t*>(g2h(end));
    EXPECT_EQ(std::count(at, at + SPAN, 0x5A), static_cast<std::ptrdiff_t>(SPAN)) << std::hex << end;
    std::memcpy(g2h(end), bytes.data(), SPAN);
  }
  // The kind B head was bound anew, its speed reference still 0.
  const WeaponBClassData& bd = guest_ref<WeaponBClassData>(weapon_class_data(weapon_k::ENTITY_LAUNCHER_SLOT));
  EXPECT_EQ(bd.common[0], weapon_tuning(weapon_k::ENTITY_LAUNCHER_SLOT));
  EXPECT_EQ(bd.common[offsetof(WeaponCommonTuning, speed) / 4], 0u);
}

// A jitter of j is a whole number from -j to j, every one of them drawn in time; 0 or less none.
TEST_F(WeaponRegistry, AJitterDrawsEveryWholeNumberWithinItsSpan) {
  EXPECT_EQ(weapon_jitter(0), 0);
  EXPECT_EQ(weapon_jitter(-3), 0);
  for (const int32_t j : {1, 3}) {
    SCOPED_TRACE(j);
    std::vector<int> seen(2 * j + 1, 0);
    for (int k = 0; k < 400; ++k) {
      const int32_t v = weapon_jitter(j);
      ASSERT_GE(v, -j);
      ASSERT_LE(v, j);
      ++seen[v + j];
    }
    for (int c : seen) EXPECT_GT(c, 0);
  }
  // A jitter of 0 or less takes no draw from the stream.
  const uint32_t counter = guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR);
  weapon_jitter(0);
  weapon_jitter(-3);
  EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter);
  EXPECT_NE(weapon_jitter(1) + 2, 0);  // a jitter above 0 does draw
  EXPECT_NE(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter);
}

}  // namespace
}  // namespace weapon_test
