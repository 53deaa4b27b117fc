// Object framework: level progress awards. After a completed level the game counts the play of
// the current catalogue entry and raises progress ranks by a rule of the level and rules of every
// level; each raise is listed in the award list that the results screen shows.
#pragma once
#include <cstdint>

struct AwardRecord {
  int32_t rank;
  int32_t flag;   // -1 none
  int32_t bonus;  // -1 none
};
static_assert(sizeof(AwardRecord) == 12);
constexpr int32_t AWARD_MAX = 8;
struct AwardList {
  AwardRecord awards[AWARD_MAX];
  int32_t count;
};
static_assert(sizeof(AwardList) == 100);

// The list's guest address (0 when no storage).
uint32_t award_list();
uint32_t record_progress_award(int32_t rank, int32_t flag, int32_t bonus);
void apply_mode_progress();

// The level rule (1..11) of catalogue entry k + 1 for k = 0..48 (game data chosen here).
int32_t level_award_rule(int32_t k);
