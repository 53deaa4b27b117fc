// The initialised data of the game image that the program's own code reads, as sections of a
// synthetic title. A real image carries these words in its data; a title made by the project's
// tools carries these stand-ins (values of our own where the game's are not known), so that the
// program runs on it as it runs on the game: without them the USB stack finds no class driver (no
// pad is ever bound), the frame loop's step limit is 0 (no update step ever runs) and no package
// path can be formed.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/xbe_writer.h"

// The USB stack's image records at their guest addresses (one page at 0x187000): the
// class-driver table with the input driver's two records (interface classes 0x58 for the gamepad
// and 3 for boot keyboards) and the hub driver's record; the input class table with the gamepad's
// class record (type code 1, 20-byte input reports with a neutral report, 4-byte output bodies,
// open parameters that keep polling and open the OUT endpoint, the thresholded report routine);
// the gamepad, memory-unit and third input device-type records; the input class's requirements.
XbeWriterSection usb_image_records_section();
// The initialised words of the page at 0x1B9000: the frame loop's step limit of a running game,
// and the resource system's package signature (TITLE_PACKAGE_SIGNATURE), the word a signature
// must differ from (0), the no-block marker (0xFFFFFFFF) and the drive letter of files opened by
// drive ('T').
XbeWriterSection shell_image_globals_section();
// The resource system's texts (page 0x1A8000): no second folder and no per-type folders, the
// package path "%s%s%s%s.%s" (so the game's "global" package is d:\media\pak\global.pak), and
// the formats of the missing-resource report and of the byte streams' opens.
XbeWriterSection resource_image_texts_section();
// The image's float constants whose values their names give: 0 and -1 (page 0x18E000), and 1,
// 1/2, the degree and radian factors and the resource system's texture time scale (0.001; page
// 0x18F000). The others (epsilons, the random streams' factors) stay 0: their values are the
// game's.
XbeWriterSection math_image_constants_low_section();
XbeWriterSection image_constants_section();

// A run of the image's initialised bytes at its guest address. The tests that need one of these
// runs in their guest window plant the same bytes (tests/support/guest_fixture.h: plant_image_bytes).
struct ImageBytes {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
};
// The front end's image tables: the flow screen's two kind tables (the case each kind opens with,
// then the case each kind updates with), the game menu's six actions (the levels' chooser at
// position 1, the two-player chooser at 2), the roster's first row (nothing needed to choose it),
// the levels' chooser's first group (catalogue entries 0..4) and the kind the chooser page opens as.
std::vector<ImageBytes> front_end_image_bytes();
// The catalogue: every entry named "lev<index>" (the name format is "%s"), with no prerequisites
// and no flags (a new game's state), so the levels' chooser offers entries 0..4 and the chosen
// entry loads the level package of that name.
std::vector<ImageBytes> catalogue_image_bytes();
// The level type's words: its folder text (`folder`: a title made by the tools keeps every
// package in one folder, so its level type's folder is ""), the extra name of a level that has
// none, the world tree's two sizes, the thickness of the world box's slabs, the world object's
// name and the three level-kind texts (values of our own: the game keeps these in its data).
std::vector<ImageBytes> level_image_bytes(const char* folder);
namespace title_level {
constexpr const char* EXTRA_NAME_DEFAULT = "common";  // a level's extra name when it has none
constexpr float TREE_SIZE_LOW = 1000.0f;              // boxes reaching no farther: the default tree
constexpr float TREE_SIZE_HIGH = 20000.0f;            // boxes reaching farther: the largest tree
constexpr float BOUNDARY_SLAB = 50.0f;                // the thickness of the slabs round the world box
constexpr const char* WORLD_OBJECT_NAME = "worldshell";  // shown only while the level has a world
constexpr const char* KIND_S1 = "_mp", *KIND_S2 = "_tut", *KIND_S3 = "_menu";  // the level-kind texts
}  // namespace title_level

// All of them, in address order: what tools/vexlin_make_xbe adds to every title.
std::vector<XbeWriterSection> title_image_sections();

// The plan of a synthetic title: one code section at 0x11000 (0x1000 bytes, each a guest `ret`)
// with the entry point at its start, then title_image_sections().
XbeImagePlan synthetic_title_plan(const std::u16string& title);
// A certificate title from text (each byte one character, at most 40).
std::u16string title_text(const char* text);

// The package signature word of a title made by these tools ("PACK"): vexlin_make_package writes
// it when given this value.
constexpr uint32_t TITLE_PACKAGE_SIGNATURE = 0x4B434150u;
