// The live projectile budget: one count of the guided sub-projectiles in the air, and the limit that
// computer-steered shooters are held to. Shots of entities a player controls are counted but never
// refused, so the count may stand above the limit while they fly.
#pragma once
#include <cstdint>

struct ProjectileBudget {
  uint32_t live = 0;   // counted sub-projectiles
  uint32_t limit = 0;  // FAMILY_B_LIVE_LIMIT once set up
};

// Count 0, limit 130: at class registration, and again when the world's objects are released (no
// sub-projectile outlives its object, so nothing left counted can be in the air).
void init_counter_limits();
// 1 when n more still fit under the limit, else 0; the count is left as it is.
uint32_t counter_limit_test(uint32_t n);
// Adds n when it fits and answers 1; else answers 0 and leaves the count.
uint32_t counter_limit_try_add(uint32_t n);
// Adds n whatever the limit (the count stops at the largest u32 rather than wrapping); answers n.
uint32_t counter_limit_add(uint32_t n);
// One sub-projectile gives its unit back: the count drops by one and never below 0.
void counter_limit_give_back();
// The record itself (tests, and the family's own readers).
ProjectileBudget& projectile_budget();
