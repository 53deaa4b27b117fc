// Family A class unload and shared resource tables: the last release of a class gives back what
// its class load took (the reduced or the full set, chosen as the load chose), and the variant
// package table and the six words before it are cleared, loaded on demand and released.
#include <array>

#include "game/entities/family_a/entity_family_a.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entities.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {


// Names of the eleven variant packages, by variant.
constexpr std::array<uint32_t, FAMILY_A_VARIANT_PACKAGE_COUNT> VARIANT_NAMES{
    0x191D48, 0x191D38, 0x191D2C, 0x191D20, 0x191D14, 0x191D08, 0x191CFC, 0x191CEC, 0x191CDC, 0x191CD0, 0x191CC4};

// Releases a handle word when it holds one and clears it.
void release_word(uint32_t addr) {
  if (const uint32_t h = guest_read<uint32_t>(addr)) {
    release_resource(h);
    guest_write<uint32_t>(addr, 0);
  }
}

void release_words(uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) release_word(first + 4 * i);
}

void clear_words(uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) guest_write<uint32_t>(first + 4 * i, 0);
}

// Releases the first `count` entries of a two-entry clip list; a count outside 0..2 (the record
// damaged) releases only the entries the list has room for.
void release_entries(FamilyASetListEntry* entries, uint32_t count_word, uint32_t list) {
  const int32_t count = static_cast<int32_t>(count_word);
  if (count > 2) log_line("[FAMILY_A] set list %08X: clip count %d past its two entries; two released", list, count);
  const int32_t n = count > 2 ? 2 : count;
  for (int32_t j = 0; j < n; ++j) {
    release_resource(entries[j].handle);
    entries[j].handle = 0;
  }
}

constexpr uint32_t at(uint32_t record, size_t offset) { return record + static_cast<uint32_t>(offset); }

void full_unload(uint32_t record) {
  release_entity_base_types();
  FamilyAClassRecord& r = guest_ref<FamilyAClassRecord>(record);
  release_words(at(record, offsetof(FamilyAClassRecord, set_asset_0.clips)), 36);
  release_resource_list(at(record, offsetof(FamilyAClassRecord, set_asset_0.sounds_a)));
  release_resource_list(at(record, offsetof(FamilyAClassRecord, set_asset_0.sounds_b)));
  clear_words(at(record, offsetof(FamilyAClassRecord, set_asset_0)), sizeof(FamilyASetAsset) / 4);
  const uint32_t clips = at(record, offsetof(FamilyAClassRecord, load.class_clips));
  for (uint32_t k : {0u, 2u, 3u, 4u}) release_word(clips + 4 * k);
  const uint32_t set1 = at(record, offsetof(FamilyAClassRecord, set_asset_1.clips));
  release_words(set1, 14);
  release_words(set1 + 16 * 4, 20);
  clear_words(at(record, offsetof(FamilyAClassRecord, set_asset_1)), sizeof(FamilyASetAsset) / 4);
  for (uint32_t& h : r.set_asset_2) release_resource(h);
  clear_words(at(record, offsetof(FamilyAClassRecord, set_asset_2)), 12);
  release_word(clips + 4);
  for (uint32_t& h : r.set_asset_3) release_resource(h);
  clear_words(at(record, offsetof(FamilyAClassRecord, set_asset_3)), 7);
  for (FamilyASetListRecord* l : {&r.set_list_01, &r.set_list_2, &r.set_list_3}) {
    const uint32_t list = h2g(l);
    release_entries(l->second, l->second_count, list);
    release_entries(l->third, l->third_count, list);
  }
  family_a_release_shared_resources();
  for (uint32_t k = 0; k < 9; ++k)
    release_resource_list(at(record, offsetof(FamilyAClassRecord, load.sound_lists) + k * sizeof(ResourceHandleList)));
  release_classes(FAMILY_A_FULL_CLASSES);
}

}  // namespace

void family_a_class_unload(uint32_t record) {
  if (!record) return;
  if (family_a_reduced_load(record)) {
    release_words(FAMILY_A_SHARED_CLIPS_ADDR, FAMILY_A_SHARED_CLIP_COUNT);
    release_classes(FAMILY_A_REDUCED_CLASSES);
    return;
  }
  full_unload(record);
}

void family_a_clear_shared_resources() {
  clear_words(FAMILY_A_VARIANT_PACKAGES_ADDR, FAMILY_A_VARIANT_PACKAGE_COUNT);
  clear_words(FAMILY_A_SECOND_SHARED_TABLE_ADDR, FAMILY_A_SECOND_SHARED_COUNT);
}

void family_a_load_shared_resources(int32_t index) {
  if (index < -1 || index >= static_cast<int32_t>(FAMILY_A_VARIANT_PACKAGE_COUNT)) {
    log_line("[FAMILY_A] family_a_load_shared_resources: no variant %d; nothing loaded", index);
    return;
  }
  for (uint32_t i = 0; i < FAMILY_A_VARIANT_PACKAGE_COUNT; ++i) {
    if (index != -1 && static_cast<uint32_t>(index) != i) continue;
    const uint32_t word = FAMILY_A_VARIANT_PACKAGES_ADDR + 4 * i;
    if (!guest_read<uint32_t>(word)) guest_write<uint32_t>(word, find_or_load_resource(PAK_TYPE, VARIANT_NAMES[i]));
  }
}

void family_a_release_shared_resources() {
  release_words(FAMILY_A_VARIANT_PACKAGES_ADDR, FAMILY_A_VARIANT_PACKAGE_COUNT);
  release_words(FAMILY_A_SECOND_SHARED_TABLE_ADDR, FAMILY_A_SECOND_SHARED_COUNT);
}
