// The catalogue as a test starts from: every entry open to choose (no flags, no prerequisites),
// the all-available word and the game flags clear.
#pragma once
#include "game/front_end_flow/front_end_flow.h"
#include "runtime/guest_abi.h"

namespace front_end_test {

inline CatalogueEntry& catalogue_entry_ref(int32_t n) { return guest_ref<CatalogueEntry>(catalogue_entry_addr(n)); }

inline void reset_catalogue() {
  CatalogueEntry open{};
  open.prerequisite_a = open.prerequisite_b = -1;
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) catalogue_entry_ref(i) = open;
  set_catalogue_all_available(0);
  game_flags_clear();
}

}  // namespace front_end_test
