// The kernel's meeting points with the video side: the display-mode call, guest movies played
// from host twins, the software-method-5 event and its pacing, and the firmware return.
#pragma once
#include <cstdint>
#include <string>

// What the kernel asks of the presentation goes through its ports (runtime/ports.h): host movies
// through the movie port, the scan-out and the window through the scan-out port; without a port that part is left out (the kernel work
// is done either way).

// Hides a guest movie whose host twin plays instead: 1 when `host_path` was newly hidden.
int hide_guest_xmv(const std::string& host_path);
// Whether a host twin path is hidden (compared case-insensitively).
bool xmv_host_path_hidden(const std::string& host_path);

uint32_t swm5_event(uint32_t parameter);
void swm5_repeat_signal();
int32_t swm5_pace_ms();
uint64_t swm5_count(uint32_t id);  // NOP parameters counted by their low 5 bits

// Bridge routines named by other subsystems.
uint32_t AvSetDisplayMode(uint32_t register_base, uint32_t step, uint32_t mode, uint32_t format, uint32_t pitch,
                          uint32_t framebuffer);
void HalReturnToFirmware(uint32_t routine);
// A kernel-requested end of the run (return to firmware, shutdown, system crash request): prints
// the "[EXIT]" line and hands over to the runtime's runtime_request_exit, which does not return
// in the program (a test program's exit switch makes it only log and return).
void kernel_requested_exit(const char* reason, const char* what);

void kernel_video_reset();
