// Level progress awards.
#include "game/object_framework/progress_awards.h"

#include "game/object_framework/group_storage.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/upper_calls.h"
#include "runtime/guest_memory.h"

namespace {

// Level rules L1..L11 by catalogue entry: the story levels in order raise the level word (L1,
// L3, L4, L5, L8) with their side awards between them; the rest take the play-count and bonus
// rules, and the last entries none.
constexpr int8_t LEVEL_RULES[49] = {1,  2,  11, 3,  7,  11, 4,  6,  11, 5,  9,  11, 8,  10, 11, 2,  6,
                                    7,  9,  10, 11, 11, 6,  10, 7,  9,  2,  11, 11, 6,  10, 11, 7,  9,
                                    11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11};

// The address is taken afresh at each call and not tested for 0 here; apply_mode_progress makes
// that test before it runs the rules.
AwardList& list() { return guest_ref<AwardList>(award_list()); }
bool full() { return list().count >= AWARD_MAX; }

// The list step without the rank raise; only when the list has room.
bool append(int32_t rank, int32_t flag, int32_t bonus) {
  if (full()) return false;
  list().awards[list().count++] = AwardRecord{rank, flag, bonus};
  return true;
}

int32_t rank(int32_t n) { return static_cast<int32_t>(progress_rank_get(n)); }

// A flag this award sets, or -1 when it was already set.
int32_t claim_flag(int32_t flag) {
  // The same -1 stands for no flag and for a flag set earlier, so a flag shows in the list only
  // with the award that first set it.
  if (flag == -1 || progress_flag_get(flag)) return -1;
  progress_flag_set(flag);
  return flag;
}
int32_t claim_bonus(int32_t bonus) {
  if (bonus == -1 || catalogue_bonus_unlocked(bonus)) return -1;
  catalogue_bonus_mark(bonus);
  return bonus;
}

void award_when_raised(int32_t level, int32_t rank_n, int32_t flag, int32_t bonus) {
  // A raise of the level word is listed as rank 18. The second award does not depend on it: rule 8
  // tries level 5, then rank 15 with flag 9 even if the level was already that high.
  if (progress_max_level_raise(level)) record_progress_award(18, -1, -1);
  if (rank_n >= 0) record_progress_award(rank_n, flag, bonus);
}

void level_rule(int32_t rule, int32_t plays) {
  switch (rule) {
    case 1: award_when_raised(1, -1, -1, -1); break;
    case 2: record_progress_award(0, 3, -1); break;
    case 3: award_when_raised(2, 5, -1, -1); break;
    case 4:
      // The raise to 3 comes first and holds even when entry 30 is not available; only the listing
      // as rank 18 is then left out.
      if (progress_max_level_raise(3) && catalogue_entry_available(30)) record_progress_award(18, -1, -1);
      record_progress_award(1, 4, -1);
      break;
    case 5: award_when_raised(4, -1, -1, -1); break;
    case 6: {
      const int32_t r = rank(12);
      // r is the rank before the raise, so the steps from 0, 1 and 2 need 3, 6 and 9 plays. The
      // step from 2 also brings rank 13 with flag 7 and bonus 73.
      if (plays >= (r + 1) * 3 && record_progress_award(12, -1, -1) && r == 2) record_progress_award(13, 7, 73);
      break;
    }
    case 7: record_progress_award(11, -1, 67); break;
    case 8: award_when_raised(5, 15, 9, -1); break;
    case 9:
      if (manager13k_table_value(0) == 1) record_progress_award(10, 6, 65);
      break;
    case 10: {
      const int32_t c = static_cast<int32_t>(progress_item_count(current_catalogue_index()));
      if (c >= (rank(17) + 1) * 3) record_progress_award(17, 10, 63);
      break;
    }
    default: break;
  }
}

void rules_for_every_level() {
  // R1
  int32_t r = rank(2);
  if (upper_calls().slot_table_int_value(13) >= (r + 1) * 100 && progress_rank_raise(2) && append(2, -1, -1) && r == 2)
    record_progress_award(3, 5, 71);
  // R2
  r = rank(4);
  // Room is tested before append because claim_bonus runs first, as its argument: with a full list
  // the bonus would be marked but never shown. Ranks 0, 1 and 2 need minimum counts of 2, 4 and 6.
  if (static_cast<int32_t>(progress_item_min_count()) >= 2 * r + 2 && progress_rank_raise(4) && !full())
    append(4, -1, claim_bonus(61));
  // R3
  int32_t a = 6, m = 50, base = 0;
  // Ranks 6, 7 and 8 form one ladder, each taken up once the one before stands at 3. With rank 6
  // at 3 and rank 7 at 1 the value needed is (1 + 1) * 75 + 150 = 300.
  r = rank(6);
  if (r == 3) {
    a = 7, m = 75, base = 150;
    r = rank(7);
    if (r == 3) {
      a = 8, m = 100, base = 300;
      r = rank(8);
    }
  }
  if (upper_calls().slot_table_int_value(14) >= (r + 1) * m + base && progress_rank_raise(a)) append(a, -1, -1);
  // R4
  if (rank(6) == 3 && rank(7) == 3 && rank(8) == 3 && rank(9) == 0) record_progress_award(9, -1, 69);
  // R5
  r = rank(14);
  if (upper_calls().slot_table_int_value(44) >= (r + 1) * 50 && progress_rank_raise(14) && !full())
    append(14, claim_flag(8), -1);
  // R6
  r = rank(16);
  if (upper_calls().slot_table_int_value(15) >= (r + 1) * 50 && progress_rank_raise(16)) append(16, -1, -1);
}

}  // namespace

uint32_t award_list() { return group_block(GroupBlock::award_list); }

int32_t level_award_rule(int32_t k) { return k >= 0 && k < 49 ? LEVEL_RULES[k] : 0; }

// The rank is raised before room is checked, so with a full list the raise holds, but no flag or
// bonus is claimed and the answer is 0.
uint32_t record_progress_award(int32_t rank_n, int32_t flag, int32_t bonus) {
  if (!progress_rank_raise(rank_n) || full()) return 0;
  const int32_t f = claim_flag(flag);
  append(rank_n, f, claim_bonus(bonus));
  return 1;
}

void apply_mode_progress() {
  if (!award_list()) return;
  // The list is emptied before the result flag is tested, so a level without a result leaves no
  // awards of an earlier one.
  list().count = 0;
  if (!level_result_flag()) return;
  const int32_t plays = static_cast<int32_t>(progress_item_increment(current_catalogue_index()) & 0xFFFF);
  progress_select_item(manager13k_table_value(0));
  // Catalogue entries count from 1, the rule table from 0: entry 13 reads index 12, which is rule
  // 8. The level's own rule runs first and so has first claim on the 8 places.
  level_rule(level_award_rule(current_catalogue_index() - 1), plays);
  rules_for_every_level();
}
