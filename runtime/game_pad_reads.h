// The count of the game's reads of its pads, which the host's keyboard follows.
#pragma once
#include <cstdint>

// How many times the game's per-frame input service has read the state of a pad port (0..3): the
// keyboard holds a quick press down until the game has read port 0 after it. Any thread; ports
// above 3 count nothing and read 0. runtime_services_reset sets the counts back to 0.
void note_game_pad_read(uint32_t port);
uint64_t game_pad_reads(uint32_t port);
