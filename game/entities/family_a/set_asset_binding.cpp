// Family A set asset binding: the step of the full class load that binds the clips of one of the
// two name sets into the four set asset records and the class clips, fills the three set list
// records (damage node entries and clip lists) and copies the shields of modes 1 and 2.
#include <array>
#include <initializer_list>

#include "game/entities/family_a/entity_family_a.h"
#include "game/models/model_instance.h"
#include "game/resources/anim_clip_type.h"
#include "game/resources/package_records.h"
#include "runtime/guest_memory.h"

namespace {

// Clip names of set asset records 0 and 1, by slot: {record 0 name set 0, name set 1, record 1 name
// set 0, name set 1}; record 1 binds no clip in slots 14 and 15.
constexpr std::array<std::array<uint32_t, 4>, 36> TABLE_A{{
    {0x1902D8, 0x190D5C, 0x190778, 0x1911FC}, {0x1902F4, 0x190D78, 0x190794, 0x191218},
    {0x190310, 0x190D94, 0x1907B0, 0x191234}, {0x190330, 0x190DB4, 0x1907D0, 0x191254},
    {0x190350, 0x190DD4, 0x1907F0, 0x191274}, {0x190368, 0x190DEC, 0x190808, 0x19128C},
    {0x19037C, 0x190E00, 0x19081C, 0x1912A0}, {0x19039C, 0x190E20, 0x19083C, 0x1912C0},
    {0x1903B8, 0x190E3C, 0x190858, 0x1912DC}, {0x1903D4, 0x190E58, 0x190874, 0x1912F8},
    {0x1903F0, 0x190E74, 0x190890, 0x191314}, {0x19040C, 0x190E90, 0x1908AC, 0x191330},
    {0x190430, 0x190EB4, 0x1908D0, 0x191354}, {0x190454, 0x190ED8, 0x1908F4, 0x191378},
    {0x190478, 0x190EFC, 0, 0},               {0x190498, 0x190F1C, 0, 0},
    {0x1904B0, 0x190F34, 0x190950, 0x1913D4}, {0x1904D4, 0x190F58, 0x190974, 0x1913F8},
    {0x1904F8, 0x190F7C, 0x190998, 0x19141C}, {0x190538, 0x190FBC, 0x1909D8, 0x19145C},
    {0x190518, 0x190F9C, 0x1909B8, 0x19143C}, {0x190558, 0x190FDC, 0x1909F8, 0x19147C},
    {0x190570, 0x190FF4, 0x190A10, 0x191494}, {0x190590, 0x191014, 0x190A30, 0x1914B4},
    {0x1905D0, 0x191054, 0x190A70, 0x1914F4}, {0x1905B0, 0x191034, 0x190A50, 0x1914D4},
    {0x190640, 0x1910C4, 0x190A90, 0x191514}, {0x190654, 0x1910D8, 0x190AA4, 0x191528},
    {0x190674, 0x1910F8, 0x190AC4, 0x191548}, {0x190688, 0x19110C, 0x190AD8, 0x19155C},
    {0x1906D4, 0x191158, 0x190B08, 0x19158C}, {0x1906EC, 0x191170, 0x190B20, 0x1915A4},
    {0x190704, 0x191188, 0x190B38, 0x1915BC}, {0x190724, 0x1911A8, 0x190B58, 0x1915DC},
    {0x190748, 0x1911CC, 0x190B7C, 0x191600}, {FAMILY_A_SLOT35_CLIP_NAME_0, FAMILY_A_SLOT35_CLIP_NAME_1, 0x190B88, 0x19160C},
}};
// Slots 19 and 20, and 24 and 25, are bound in swapped order.
constexpr std::array<uint32_t, 36> TABLE_A_ORDER{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                 12, 13, 14, 15, 16, 17, 18, 20, 19, 21, 22, 23,
                                                 25, 24, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
// Set asset record 2 (12 slots) and 3 (7 slots): {name set 0, name set 1} and their binding orders.
constexpr std::array<std::array<uint32_t, 2>, 12> TABLE_B2{{{0x190B9C, 0x191620},
                                                           {0x190BB4, 0x191638},
                                                           {0x190BCC, 0x191650},
                                                           {0x190BE4, 0x191668},
                                                           {0x190BFC, 0x191680},
                                                           {0x190C14, 0x191698},
                                                           {0x190C28, 0x1916AC},
                                                           {0x190C44, 0x1916C8},
                                                           {0x190C64, 0x1916E8},
                                                           {0x190C80, 0x191704},
                                                           {0x190C9C, 0x191720},
                                                           {0x190CB4, 0x191738}}};
constexpr std::array<uint32_t, 12> TABLE_B2_ORDER{0, 1, 2, 3, 4, 5, 8, 9, 6, 7, 10, 11};
// Slots 2-5 are four tails of one string.
constexpr std::array<std::array<uint32_t, 2>, 7> TABLE_B3{{{0x190CF8, 0x19177C},
                                                          {0x190D08, 0x19178C},
                                                          {0x190D1D, 0x1917A1},
                                                          {0x190D1E, 0x1917A2},
                                                          {0x190D1F, 0x1917A3},
                                                          {0x190D20, 0x1917A4},
                                                          {0x190D3C, 0x1917C0}}};
constexpr std::array<uint32_t, 7> TABLE_B3_ORDER{0, 1, 4, 5, 2, 3, 6};

// The four constants of set asset records 0 and 1 start here, by name set.
constexpr uint32_t SET0_CONSTANTS[2] = {0x1902C8, 0x190D4C};
constexpr uint32_t SET1_CONSTANTS[2] = {0x190768, 0x1911EC};
// Class clips +0xF9C, +0xFA4, +0xFA8 (bound after set 0), +0xFA0 (after set 2) and +0xFAC (name
// set 1 only), by name set. +0xFA4 names set 0's slot 35 again.
constexpr uint32_t CLIP_F9C[2] = {0x19069C, 0x191120};
constexpr uint32_t CLIP_FA8[2] = {0x1906B8, 0x19113C};
constexpr uint32_t CLIP_FA0[2] = {0x190CCC, 0x191750};
constexpr uint32_t CLIP_FAC_SET1 = 0x191C78;
// Shields of modes 1 and 2, by name set.
constexpr uint32_t SHIELD_1[2] = {FAMILY_A_SET_SHIELDS_ADDR, FAMILY_A_SET_SHIELDS_ADDR + 8};
constexpr uint32_t SHIELD_2[2] = {FAMILY_A_SET_SHIELDS_ADDR + 4, FAMILY_A_SET_SHIELDS_ADDR + 12};

// Set list records: the clips of list 1 and list 2 by name set (0: none).
struct ListClips {
  uint32_t offset;
  uint32_t first[2][2];
  uint32_t second[2];
};
constexpr std::array<ListClips, 3> LIST_CLIPS{{
    {offsetof(FamilyAClassRecord, set_list_01), {{0x1905F0, 0x190608}, {0x191074, 0x19108C}}, {0x190620, 0x1910A4}},
    {offsetof(FamilyAClassRecord, set_list_2), {{0x190CE0, 0}, {0x191764, 0}}, {0, 0}},
    {offsetof(FamilyAClassRecord, set_list_3), {{0x190D24, 0}, {0x1917A8, 0}}, {0, 0}},
}};
// The three damage node entries: threshold by name set, effect class of group 4, effect count.
struct NodeEntry {
  float threshold[2];
  int16_t effect_class, effect_count;
};
constexpr std::array<NodeEntry, 3> NODE_ENTRIES{{{{0.0f, 0.0f}, 0, 2}, {{-0.5f, -1.5f}, 0, 4}, {{-0.5f, -1.5f}, 10, 1}}};
constexpr uint32_t NODE_ENTRY_SIZE = 12;

uint32_t bind(uint32_t name) { return find_or_load_resource(VMF_TYPE, name); }

void fill_list(uint32_t list, uint32_t model, const ListClips& clips, uint32_t set) {
  for (uint32_t w = 0; w < sizeof(FamilyASetListRecord) / 4; ++w) guest_write<uint32_t>(list + 4 * w, 0);
  for (const NodeEntry& e : NODE_ENTRIES) {
    const int32_t node = model_find_node(model, FAMILY_A_REFERENCE_NODE_NAME_ADDR);
    FamilyASetListRecord& r = guest_ref<FamilyASetListRecord>(list);
    const uint32_t at = list + static_cast<uint32_t>(offsetof(FamilyASetListRecord, first_entries)) + r.first_count * NODE_ENTRY_SIZE;
    guest_write<float>(at, e.threshold[set]);
    guest_write<int16_t>(at + 4, e.effect_class);
    guest_write<int16_t>(at + 6, e.effect_count);
    guest_write<int16_t>(at + 8, static_cast<int16_t>(node));
    r.first_count++;
  }
  for (uint32_t name : clips.first[set]) {
    if (!name) continue;
    const uint32_t h = bind(name);
    FamilyASetListRecord& r = guest_ref<FamilyASetListRecord>(list);
    r.second[r.second_count++] = {h, 1};
  }
  if (clips.second[set]) {
    const uint32_t h = bind(clips.second[set]);
    FamilyASetListRecord& r = guest_ref<FamilyASetListRecord>(list);
    r.third[r.third_count++] = {h, 1};
  }
}

void bind_set_asset(uint32_t asset, const uint32_t constants, uint32_t column) {
  for (uint32_t w = 0; w < sizeof(FamilyASetAsset) / 4; ++w) guest_write<uint32_t>(asset + 4 * w, 0);
  for (uint32_t i = 0; i < 4; ++i) guest_ref<FamilyASetAsset>(asset).constants[i] = constants + 4 * i;
  for (uint32_t slot : TABLE_A_ORDER) {
    const uint32_t name = TABLE_A[slot][column];
    if (!name) continue;
    const uint32_t h = bind(name);
    guest_ref<FamilyASetAsset>(asset).clips[slot] = h;
  }
}

template <size_t N, size_t M>
void bind_slots(uint32_t slots, const std::array<std::array<uint32_t, 2>, N>& names, const std::array<uint32_t, M>& order,
                uint32_t set) {
  for (uint32_t i = 0; i < N; ++i) guest_write<uint32_t>(slots + 4 * i, 0);
  for (uint32_t slot : order) {
    const uint32_t h = bind(names[slot][set]);
    guest_write<uint32_t>(slots + 4 * slot, h);
  }
}

void set_clip(uint32_t record, uint32_t k, uint32_t name) {
  const uint32_t h = name ? bind(name) : 0;
  guest_ref<FamilyAClassRecord>(record).load.class_clips[k] = h;
}

}  // namespace

void family_a_bind_name_set(uint32_t record, uint32_t name_set) {
  if (!record) return;
  const uint32_t set = name_set ? 1 : 0;
  bind_set_asset(record + static_cast<uint32_t>(offsetof(FamilyAClassRecord, set_asset_0)), SET0_CONSTANTS[set], set);
  set_clip(record, 0, CLIP_F9C[set]);
  set_clip(record, 2, set ? FAMILY_A_SLOT35_CLIP_NAME_1 : FAMILY_A_SLOT35_CLIP_NAME_0);
  set_clip(record, 3, CLIP_FA8[set]);
  set_clip(record, 4, set ? CLIP_FAC_SET1 : 0);
  bind_set_asset(record + static_cast<uint32_t>(offsetof(FamilyAClassRecord, set_asset_1)), SET1_CONSTANTS[set], 2 + set);
  bind_slots(record + static_cast<uint32_t>(offsetof(FamilyAClassRecord, set_asset_2)), TABLE_B2, TABLE_B2_ORDER, set);
  set_clip(record, 1, CLIP_FA0[set]);
  bind_slots(record + static_cast<uint32_t>(offsetof(FamilyAClassRecord, set_asset_3)), TABLE_B3, TABLE_B3_ORDER, set);
  const uint32_t model = guest_ref<FamilyAClassRecord>(record).class_model;
  for (const ListClips& l : LIST_CLIPS) fill_list(record + l.offset, model, l, set);
  guest_write<uint32_t>(FAMILY_A_MODE_SHIELDS_ADDR + 4, guest_read<uint32_t>(SHIELD_1[set]));
  guest_write<uint32_t>(FAMILY_A_MODE_SHIELDS_ADDR + 8, guest_read<uint32_t>(SHIELD_2[set]));
}
