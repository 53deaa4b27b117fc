// Screen elements: the routines other game code calls on the screen elements of object group 12
// that are not written yet. Each is a pending routine (pending.cpp): it logs once and does nothing.
#pragma once
#include <cstdint>

// The shared screen element that an active camera point shows: made and destroyed.
void element22_create_shared();
void element22_destroy_shared();
