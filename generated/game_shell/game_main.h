// Game shell: the game's main routine. The console system library calls it on the title's main
// thread once its own start-up is done, and ends the title when it returns.
#pragma once
#include <cstdint>

// The start-up list, the outer flow and the shut-down list; returns 0.
uint32_t game_main();
