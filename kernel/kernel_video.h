// The kernel's meeting points with the video side: the display-mode call, guest movies played
// from host twins, the software-method-5 event and its pacing, and the firmware return.
#pragma once
#include <cstdint>
#include <string>

// Seams filled by the presentation subsystem; null entries are skipped (the kernel work is
// done either way).
struct KernelVideoHooks {
  bool (*video_queue_file)(const char* host_path) = nullptr;  // queue a host movie to play
  bool (*video_playing)() = nullptr;                          // a host movie is playing now
  void (*video_forget_handle)(uint32_t handle) = nullptr;     // a guest file handle closed
  void (*fb_set_scanout)(uint32_t framebuffer, uint32_t pitch, uint32_t mode, uint32_t format) = nullptr;
  void (*start_fb_window)() = nullptr;
  void (*av_set_scanout)(uint32_t framebuffer, uint32_t pitch) = nullptr;  // runtime record
  int (*flip_pacing_mode)() = nullptr;                         // read by the vertical blank
  // Ends the process after a kernel-requested exit ("[EXIT]" line, exit notifiers, code 0);
  // null: the firmware return only logs (tests).
  void (*process_exit)(const char* reason) = nullptr;
};
KernelVideoHooks& kernel_video_hooks();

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
// the "[EXIT]" line and hands over to the process_exit seam, which does not return in the
// program. Without the seam (tests) the call only logs and returns.
void kernel_requested_exit(const char* reason, const char* what);

void kernel_video_reset();
