// A level's ambush for the end-to-end tests of the spawner's actions: a level-builder stream of
// two unit spawners (a guard, whose one unit is watched, and the ambush) and a level script whose
// one event holds once the player's entity is within 5 of a marker and the guard's unit has taken
// three hits of one kind. Its actions show a HUD message, set event slot 12 to 77, spawn the
// ambush 300 ahead of the player and record the objective that ends and wins the level.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace ambush {

constexpr uint32_t UNIT = 5;  // the entity class of the player's entity, the marker and the units
constexpr uint32_t SLOT = 12;
constexpr int32_t NOTICE_TEXT = 905;
// The classes the stream's objects need, as a level's class rows (group, class slot).
std::vector<std::pair<uint32_t, uint32_t>> class_rows();

struct Run {
  uint32_t player = 0, unit = 0, guard = 0, spawner = 0, script = 0;
  bool after_hits_outside = true, after_two_hits = true;
  int32_t units_before = -1;
  int end_frame = 0;
};
// Clears what the script's actions change, makes the player's entity and the marker (test
// entities of class UNIT), hands the player's entity to the first player's object, loads the
// spawners and the script and lets the guard make its unit. False when something is missing.
bool load(Run& run);
// What happens at a frame: three hits while the player is outside; the player walks in and the
// unit takes two hits of the kind (and one of another); the third hit.
void step(Run& run, int frame);
// What the event did, once the level has ended (its HUD message aside).
void expect_sprung(const Run& run);
// The HUD message taken from the status notices' queue by gameplay and shown, its speech started.
void expect_notice_shown();

}  // namespace ambush
