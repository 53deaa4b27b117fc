// The initialised data of the game image that the program's own code reads, as sections of a
// synthetic title. A real image carries these words in its data; a title made by the project's
// tools carries these stand-ins, so that the program runs on it as it runs on the game: without
// them the USB stack finds no class driver (no pad is ever bound) and the frame loop's step limit
// is 0 (no update step ever runs).
#pragma once
#include <vector>

#include "tools/xbe_writer.h"

// The USB stack's image records at their guest addresses (one page at 0x187000): the
// class-driver table with the input driver's two records (interface classes 0x58 for the gamepad
// and 3 for boot keyboards) and the hub driver's record; the input class table with the gamepad's
// class record (type code 1, 20-byte input reports with a neutral report, 4-byte output bodies,
// open parameters that keep polling and open the OUT endpoint, the thresholded report routine);
// the gamepad, memory-unit and third input device-type records; the input class's requirements.
XbeWriterSection usb_image_records_section();
// The game shell's initialised globals (one page at 0x1B9000): the frame loop's step limit of a
// running game.
XbeWriterSection shell_image_globals_section();
// Both, in address order: what tools/vexlin_make_xbe adds to every title.
std::vector<XbeWriterSection> title_image_sections();
