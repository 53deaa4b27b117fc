// The calling thread's last-error word: set by every failing library call (Win32 semantics) and
// read back by the game.
#pragma once
#include <cstdint>

uint32_t get_last_error();
void set_last_error(uint32_t code);
// Sets the word from a kernel status (the kernel library's status-to-error mapping).
void set_last_error_from_status(uint32_t status);
