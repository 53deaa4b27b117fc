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

// The watchtower: a large object on the valley floor to the right of the start, out of the guns'
// line of fire. Its model's nodes are read as two stage groups and a wreck: the tower body
// ("tower": whole, cracked, a stump), the bolts' height, and its roof above it ("roof", one
// stage); every node holds YARD_TOWER_NODE_HIT_POINTS, and the object the four nodes' sum (eight
// of the player's bolts: two break the body, two more its cracked stage, four more bring it
// down, the stump being the last stage). Down, it collapses, shows its wreck and removes itself.
constexpr Vec3 YARD_TOWER_AT{12.0f, 1.0f, 6.8f};
constexpr float YARD_TOWER_NODE_HIT_POINTS = 16.0f;
constexpr const char* YARD_TOWER = "watchtower";
// Its node names: the stage digit third, the group's name from the fourth character; the wreck
// node by its tag.
constexpr const char* YARD_TOWER_NODES[5] = {"st0tower", "st1tower", "st2tower", "st0roof", "tower_wreck"};
// The tower's heights in its model: the body's three stages from the ground (2, 1.6 and 1.2
// high, 2.4 wide), the roof, a lookout narrower than the body, on top of the whole body (1 high),
// the wreck's heap, lower than the whole body and wider.
constexpr float YARD_TOWER_STAGE_HEIGHTS[3] = {2.0f, 1.6f, 1.2f};
constexpr float YARD_TOWER_ROOF_AT = 2.0f, YARD_TOWER_ROOF_HEIGHT = 1.0f, YARD_TOWER_WRECK_HEIGHT = 1.8f;
// Its colours, none of the level's other things': the body's teal, darker as it breaks, the roof's
// violet and the wreck's dark slate.
constexpr uint32_t YARD_TOWER_COLOURS[5] = {0xFF30B0A8u, 0xFF208078u, 0xFF105048u, 0xFF8048C0u, 0xFF2A2A50u};

// The classes the yard adds to lev1's rows, its objects (written after the level's script, so
// the script's references keep their places), and the files its classes load.
std::vector<std::pair<uint32_t, uint32_t>> yard_class_rows();
std::vector<level::Entry> yard_objects();
std::vector<GameFile> yard_files();

}  // namespace level_content
