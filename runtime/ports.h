// The port tables: the services one host subsystem offers the others. A port is owned by the
// subsystem that provides it, filled completely by its `provide` (every entry set) or left
// absent (null in `Ports`), and read-only once the subsystems start. Callers check the port
// once, never single entries:
//     if (const ScanoutPort* s = ports().scanout) s->start_window();
//
// Ports carry services that flow against the layering (a lower folder asking something of a
// higher one). A subsystem above another simply calls its functions; game code never uses a port.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/subsystem.h"

namespace plat {
struct TrapRegisters;
}

// Defined by the NV2A emulation (the back-end interface): the CPU rasteriser and the Direct3D 11
// renderer each provide one.
struct BackendOps;

// What the kernel and the runtime ask of the NV2A emulation.
// (The vertical blank's interrupt posting joins this port when the NV2A side builds it.)
struct GpuPort {
  // The flip pacing mode the vertical blank follows.
  int (*flip_pacing_mode)();
};

// What the presentation (the frame window, movies, the overlay and settings) offers, in one port per
// caller.

// The guest frame's road to the window: what the kernel's display-mode call and the NV2A
// executor ask of the frame window.
struct ScanoutPort {
  void (*start_window)();
  // The display-mode call's framebuffer (kernel) and the executor's scan-out changes.
  void (*set_scanout)(uint32_t framebuffer, uint32_t pitch, uint32_t mode, uint32_t format);
  void (*set_aa_rows)(uint32_t rows);
  void (*copy_guest_frame)();
  void (*note_flip)(uint32_t draws_since_last_flip);
  // Called at the end of every flip: returns once the settings overlay no longer holds the game
  // (while it is open the flip waits, so the game stands still).
  void (*hold_at_flip)();
  // Called at the end of a flip whose back end did not pace it: holds the game to the video
  // settings' frame limit (and with VSync on to the refresh of the window's display), with a
  // window or without one.
  void (*pace_flip)();
};

// What the kernel asks of movie playback: host movies played in place of guest ones.
struct MoviePort {
  bool (*queue_movie)(const char* host_path);
  bool (*movie_playing)();
  void (*forget_handle)(uint32_t handle);
};

// What the runtime asks of the presentation.
struct WindowServicesPort {
  void (*set_title)(const std::u16string& title);
  void (*raise_window)();
  // The settings overlay and the video-settings line of a freeze report.
  bool (*overlay_is_open)();
  void (*log_video_settings)(const char* why);
  // What the game routines' host overrides ask of the display.
  float (*widescreen_factor)();
  bool (*menu_pace_enabled)();
  void (*menu_pace)();
  bool (*results_screen_active)();
  void (*present_hook)();
  // The "[PERF]" summary text of the run's exit line.
  void (*perf_summary)(char* out, size_t size);
  // Shows a message the player must read over the game (lines split at '\n'); any thread.
  void (*show_notice)(const char* text);
};

// What the renderer asks of the window.
struct PresentPort {
  // What the renderer applies at each flip: the packed video settings word, and the game
  // window's client size (false without a window) for the automatic widescreen factor.
  uint32_t (*video_settings_word)();
  bool (*client_size)(int32_t* width, int32_t* height);
  // The game window's own handle (an HWND on Windows), null without a window or on platforms
  // where none is kept: the renderer paces by the refresh of the monitor the window is on.
  void* (*window_handle)();
  // The renderer's shared frame: the texture's shared handle and size (none withdraws it), one
  // more frame written, and the guest-visible size of the picture.
  void (*present_publish_handle)(void* handle, uint32_t width, uint32_t height);
  void (*present_bump_serial)();
  void (*present_set_source)(uint32_t width, uint32_t height);
  // Whether the window draws the published frame (the renderer's flip then copies guest memory
  // for it only now and then), and whether the window found the frame's keyed mutex abandoned
  // since the last call (the renderer then withdraws the frame and builds a new one).
  bool (*present_shows_shared_frame)();
  bool (*take_keyed_mutex_abandoned)();
};

// What start-up and the trap dispatcher ask of the audio emulation.
struct AudioPort {
  // Arms the AC97 bus-master trap once the window exists.
  void (*arm_bus_master_trap)();
  // The audio processor over the RAM view; returns its state (null on failure).
  void* (*apu_init)(uint8_t* ram_view);
  // Serves one trapped access to the audio processor's registers (guest 0xFE800000-0xFE87FFFF)
  // with the faulting thread's registers: true when handled (RIP advanced). Start-up routes the
  // range to it once apu_init has published the state.
  bool (*apu_mmio_access)(plat::TrapRegisters& context, uintptr_t host_addr, uint32_t guest_addr, int is_write);
  // The same window's direct road for host code (our own sound library): a 32-bit load or store
  // with the effects of the trapped one, without the fault.
  uint32_t (*apu_register_load)(uint32_t guest_addr);
  void (*apu_register_store)(uint32_t guest_addr, uint32_t value);
  // Posts the audio processor's interrupt that the kernel's interrupt gate held back.
  void (*post_interrupt)();
  // Silences (true) or restores the host audio output: the settings overlay mutes the game's
  // sound while it is open.
  void (*set_muted)(bool muted);
};

// What start-up asks of the USB controllers and input.
struct InputPort {
  bool (*start_controllers)();
  // Posts the USB controllers' interrupt that the kernel's interrupt gate held back.
  void (*post_interrupt)();
};

// What the runtime's dispatch asks of the kernel replacement: the host routine of a kernel
// import thunk (synthetic address 0xFE000000 + 4 * slot), null for any other address.
struct KernelPort {
  void (*(*thunk_lookup)(uint32_t guest))();
};

struct Ports {
  const KernelPort* kernel = nullptr;
  const GpuPort* gpu = nullptr;
  const BackendOps* backend = nullptr;
  const ScanoutPort* scanout = nullptr;
  const MoviePort* movies = nullptr;
  const WindowServicesPort* window = nullptr;
  const PresentPort* present = nullptr;
  const AudioPort* audio = nullptr;
  const InputPort* input = nullptr;
};
