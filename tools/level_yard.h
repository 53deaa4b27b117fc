// lev1's yard: the props and the destructible object that stand on the valley floor to the left
// of the player's start, away from the guns' line of fire. A crate the player's entity can pick
// up and drop (it falls to the ground), a fuel drum that explodes when the player's bolts take
// its hit points, and a stone hut behind it, on the same line from the start, that the bolts
// destroy once the drum is gone: its intact model gives way to its ruin under a blast and a
// plume of smoke. The models, effects and values are the project's own.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "game/math/vec3.h"
#include "tests/support/level_builder.h"
#include "tools/level_content.h"

namespace level_content {

// Where the yard's objects stand (on the valley floor, 1 high; the hut at the foot of the west
// bank), and the hut's hit points: two of the player's bolts.
constexpr Vec3 YARD_CRATE_AT{6.4f, 1.0f, 2.6f};
constexpr Vec3 YARD_DRUM_AT{5.0f, 1.0f, 5.5f};
constexpr Vec3 YARD_HUT_AT{3.65f, 1.0f, 7.1f};
constexpr float YARD_HUT_HIT_POINTS = 16.0f;
constexpr uint32_t YARD_HUT_BLAST_MS = 600, YARD_HUT_SMOKE_MS = 3000;
// The hut's two models (mesh groups) and its two effects.
constexpr const char* YARD_HUT = "hut";
constexpr const char* YARD_RUIN = "hut_ruin";
constexpr const char* YARD_HUT_BLAST = "hut_blast";
constexpr const char* YARD_HUT_SMOKE = "hut_smoke";
// The flat colours the frame shows them in: the hut's pale stone, the ruin's dark rubble, the
// drum's magenta and the crate's tan (none of them the display's orange, the grass's green or the
// sparks' pale yellow).
constexpr uint32_t YARD_HUT_COLOUR = 0xFFC8C0A8u, YARD_RUIN_COLOUR = 0xFF403A34u;
constexpr uint32_t YARD_DRUM_COLOUR = 0xFFC030C0u, YARD_CRATE_COLOUR = 0xFFB09060u;

// The classes the yard adds to lev1's rows, its objects (written after the level's script, so
// the script's references keep their places), and the files its classes load.
std::vector<std::pair<uint32_t, uint32_t>> yard_class_rows();
std::vector<level::Entry> yard_objects();
std::vector<GameFile> yard_files();

}  // namespace level_content
