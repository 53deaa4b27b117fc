// The count of the game's reads of its pads, which the host's keyboard follows, and of its update
// steps, by which the pad synthesis times a hold in game time.
#pragma once
#include <cstdint>

// How many reports of a pad port (0..3) the game's per-frame input service has read: a read
// counts when it gives a report the port's previous read did not (its packet number, which the
// USB stack advances with each report it takes, differs), so reads that come faster than the
// reports count once. The keyboard holds a quick press down until the game has read port 0's
// reports after it. Any thread; ports above 3 count nothing and read 0. runtime_services_reset
// sets the counts back to 0.
void note_game_pad_read(uint32_t port, uint32_t packet_number);
uint64_t game_pad_reads(uint32_t port);

// How many update steps the game's frame loop has run (fast-forwarded steps too): its clock in
// steps, which falls behind the wall clock when frames come slowly. A hold of the pad synthesis
// counted in steps (pad_synthesis.h) lasts this many of them. Any thread; runtime_services_reset
// sets it back to 0.
void note_game_step();
uint64_t game_steps_run();
