// Console system library: memory-unit drive letters and their links to a title's data folder,
// the memory-unit name query, the console's video flags, leaving the title for another image,
// and the six-hour inactivity timer.
#pragma once
#include <cstdint>
#include <string>

// The 3,072-byte block a title hands to the image it launches.
struct LaunchData {
  uint32_t words[768];
};
static_assert(sizeof(LaunchData) == 3072);

// Whether `letter` is a memory-unit letter (F..M) whose bit in MemoryUnitMountMask is clear.
bool memory_unit_letter_absent(char letter);

// Guest routines (stdcall).
uint32_t sysapi_map_drive_to_title_dir(uint32_t link_name, uint32_t device_path, uint32_t title_id_text,
                                       uint32_t create, uint32_t title_name, uint32_t reserved);
uint32_t sysapi_unmap_drive_letter(uint32_t letter);
uint32_t sysapi_get_memory_unit_name(uint32_t letter, uint32_t name_out, uint32_t capacity);
uint32_t sysapi_get_video_flags();
uint32_t sysapi_launch_image(uint32_t image_path, uint32_t launch_data);
void sysapi_rearm_idle_timer();

// The names of mounted memory units (the USB stack's mass-storage driver sets them; an unset
// name reads as empty).
void memory_unit_set_name(char letter, const std::u16string& name);

// The last launch request (path empty for the console's own system image).
struct LaunchRequest {
  bool made = false;
  std::string path;
  LaunchData data{};
};
const LaunchRequest& sysapi_last_launch();
// The guest timer the inactivity timer uses (0 until first armed).
uint32_t sysapi_idle_timer();
void sysapi_memory_units_reset();

