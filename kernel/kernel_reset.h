// Returns every module of the kernel replacement to its initial state (tests; the guest window
// is rebuilt between them). Stops the timer thread and waits for guest threads.
#pragma once
void kernel_reset();
