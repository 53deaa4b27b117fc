// Resource system: the engine start-up and shut-down lists that the game's main routine calls
// around its outer flow.
#pragma once
#include <cstdint>

void register_all_resource_types(uint32_t base);
void shutdown_engine_services();

// The types the start-up list registers, in its order, with their initial slot counts.
struct StartupType {
  uint32_t type;
  int32_t slots;
};
inline constexpr StartupType STARTUP_TYPES[] = {
    {1, 256},  {2, 256},  {3, 16},   {4, 32},  {5, 32},  {6, 512}, {7, 1024}, {8, 256}, {9, 256},
    {10, 64},  {11, 512}, {30, 128}, {12, 256}, {13, 256}, {14, 2}, {15, 64},  {29, 512}, {16, 64},
    {17, 8},   {18, 4},   {19, 64},  {20, 128}, {21, 2},  {22, 4}, {23, 8},   {24, 8},  {27, 2},
    {28, 16},  {26, 128}, {31, 4},   {48, 8},  {49, 16},
};
