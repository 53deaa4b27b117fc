// Live projectile budget
#include <limits>

#include "game/entities/families_c_to_g/entity_families_state.h"

ProjectileBudget& projectile_budget() { return entity_families_state().budget; }

void init_counter_limits() {
  ProjectileBudget& b = projectile_budget();
  b.live = 0;
  b.limit = FAMILY_B_LIVE_LIMIT;
}

namespace {
// The sum is taken wide: a count near the top of the range plus a large request (a negative shot
// count from damaged class data reads as one) must not wrap round to a small number that fits.
bool fits(const ProjectileBudget& b, uint32_t n) { return uint64_t{b.live} + n <= b.limit; }
}  // namespace

uint32_t counter_limit_test(uint32_t n) { return fits(projectile_budget(), n) ? 1 : 0; }

uint32_t counter_limit_try_add(uint32_t n) {
  ProjectileBudget& b = projectile_budget();
  if (!fits(b, n)) return 0;
  b.live += n;
  return 1;
}

uint32_t counter_limit_add(uint32_t n) {
  ProjectileBudget& b = projectile_budget();
  const uint64_t sum = uint64_t{b.live} + n;
  b.live = sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(sum);
  return n;
}

void counter_limit_give_back() {
  ProjectileBudget& b = projectile_budget();
  b.live = b.live <= 1 ? 0 : b.live - 1;
}
