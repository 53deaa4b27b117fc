// The guest window the tests build: the one every test, fuzzer and benchmark shares.
#pragma once
#include "app/subsystem_set.h"

inline MemoryLayoutConfig test_memory_layout() { return standalone_memory_layout(); }
