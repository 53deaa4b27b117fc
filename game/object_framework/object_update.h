// Object framework: the per-tick update. Advances every live object by the game
// time since the previous run: object timers and MSG_TIMER, tick callbacks, state changes they
// request, the unlinking of destroyed slots, and at the end the due deferred messages.
#pragma once
#include <cstdint>

void update_all_objects();

// The step value handed to tick callbacks: elapsed milliseconds (unsigned) times the game's
// step scale, rounded as the console's x87 rounds it and stored as a float.
float tick_step_value(uint32_t elapsed);
