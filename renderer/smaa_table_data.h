// The anti-aliasing pass's lookup tables as compiled into the program: the build computes them
// with tools/make_smaa_tables.cpp (layout in renderer/smaa_tables.h).
#pragma once
#include <cstdint>

#include "renderer/smaa_tables.h"

extern const uint8_t kSmaaAreaTable[SMAA_AREA_PITCH * SMAA_AREA_HEIGHT];
extern const uint8_t kSmaaSearchTable[SMAA_SEARCH_WIDTH * SMAA_SEARCH_HEIGHT];
