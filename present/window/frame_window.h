// The frame window: the host window that shows the game, its pass loop, and the copy of the
// guest's displayed surface that the flip makes for it. The window itself is a platform layer
// (`WindowHost`); the logic here is the same on every platform.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t FB_FRAME_WIDTH = 640;
constexpr int32_t FB_FRAME_HEIGHT = 480;

// One platform's window. Every entry is set; `open` failing leaves the window closed.
struct WindowHost {
  const char* name;
  bool (*open)(int32_t client_width, int32_t client_height, const char* title);
  // Handles waiting events; false once the user closed the window.
  bool (*pump)();
  // Shows the 640 x 480 frame (0x00RRGGBB, top-down) letterboxed in the client area. True when
  // the present waited for the display's vertical blank (the window then does not sleep).
  bool (*present)(const uint32_t* frame, int32_t width, int32_t height);
  void (*set_title)(const char* title);
  void (*raise)();
  void (*set_fullscreen)(bool on);
  void (*close)();
  // The usable area of the screen the window opens on and the size its frame adds to a client;
  // false when the platform cannot say (the window then assumes 1920 x 1080 and 16 x 39).
  bool (*work_area)(int32_t* width, int32_t* height, int32_t* border_width, int32_t* border_height);
  // Whether the window is the one the player works in (the foreground window, with the keyboard
  // focus): the settings overlay takes the pad only then.
  bool (*in_front)();
  // Whether Esc or Enter is down on the keyboard right now, whoever got its press: after the
  // overlay closes, the game's input stays held until they are released.
  bool (*esc_or_enter_held)();
  // The window's keys arrive as SDL events (not as window messages).
  bool keys_from_sdl;
  // The refresh rate of the display the window is on, in hertz; 0 when it is not known (null: never).
  double (*refresh_hz)() = nullptr;
  // What makes the window unusable: why it could not open (no display, a display it cannot show
  // the game on), or what took it away since (the display's end, another program destroying it);
  // null while nothing did (null: it never says).
  const char* (*failure)() = nullptr;
};

// The platform's window: Win32 on Windows, SDL3 where the build has it, else the headless one;
// the headless one whenever VEXLIN_HEADLESS is set (not "0"). Without that switch a window that
// cannot open, or that is lost while the game runs, ends the run with exit code 1 and says why
// (a "[FATAL]" line on standard error and in the log; a message box on Windows).
const WindowHost& platform_window_host();
// A window without a display: it keeps the composed client image (see window_client_image).
const WindowHost& headless_window_host();
// The headless window's last presented client image (empty before the first present).
std::vector<uint32_t> window_client_image(int32_t& width, int32_t& height);
// The headless window's client size alone (its image is neither composed nor copied).
void window_client_size(int32_t& width, int32_t& height);
// Sets the headless window's client size (default 640 x 480 times the window scale).
void headless_window_resize(int32_t width, int32_t height);

// The displayed surface: guest address and pitch (a pitch of 0 keeps the old one).
void fb_set_scanout(uint32_t address, uint32_t pitch);
// Guest rows per window row, 1-4 (VEXLIN_FB_AA_SY overrides; 0 becomes 1).
void fb_set_aa_rows(uint32_t rows);
void fb_note_flip(uint32_t draws);
// Copies the displayed surface into the back copy buffer and publishes it, unless the lower part
// is mostly empty. A surface that does not lie wholly in mapped guest memory is refused with a
// log line. False when nothing was published.
bool fb_copy_guest_frame();
// Reads the displayed surface straight into `frame` (640 x 480); false when out of range.
bool fb_read_guest_direct(uint32_t* frame);
// The scan-out state as the flip left it.
struct FbScanout {
  uint32_t address, pitch, aa_rows, flip_count;
  int32_t draws;
  int32_t front;
};
FbScanout fb_scanout();

// Window title: UTF-16, at most 47 characters (stops at a zero).
void fb_set_title(const std::u16string& title);
// The title text of a refresh: VEXLIN_FB_PLAIN_TITLE's text when set, else the game's title,
// followed by " | FPS: x | draws: n" only with VEXLIN_TITLE_COUNTERS set (not "0").
std::string fb_title_text(double fps, int32_t draws);
// Minimum window scale that fits: VEXLIN_WINDOW_SCALE (1-8, else 2) reduced until the frame
// times the scale plus the borders fits the work area.
int32_t fb_window_scale(int32_t work_width, int32_t work_height, int32_t border_width, int32_t border_height);

// Starts the window thread (with VEXLIN_FB_WINDOW set); nothing while it runs.
void start_fb_window();
// Stops and joins the window thread.
void stop_fb_window();
bool fb_window_running();
void raise_fb_window();
// Closes the window at its next pass as the user's close would: the run then ends through the
// orderly shut-down. `quit` (QUIT GAME in the overlay) ends it even with
// VEXLIN_CLOSE_KEEPS_RUNNING, which only keeps the game running when the window is closed.
// Nothing without a window.
void fb_request_close(bool quit = false);
// One pass of the window loop at `now_ms` on `host`: pump, overlay tick, frame source, video,
// present, dumps, title. False once the window was closed. The thread calls it; tests call it
// directly after fb_window_open.
bool fb_window_open(const WindowHost& host);
bool fb_window_pass(const WindowHost& host, uint64_t now_ms);
// Closes the window (and the settings overlay with it, so the game is not left held); when the
// user closed it (the pass saw it), the run ends through the orderly shut-down
// (runtime_request_shutdown) unless VEXLIN_CLOSE_KEEPS_RUNNING is set; QUIT GAME ends it always.
void fb_window_close(const WindowHost& host);
// The frame the last pass presented (640 x 480).
const uint32_t* fb_window_frame();
// The window thread's clock (monotonic milliseconds): its passes and the overlay's times.
uint64_t fb_now_ms();
// The refresh rate of the open window's display as the window thread last read it (at its open
// and at each title refresh), 0 without a window or when its display gives none. Any thread.
double fb_display_refresh_hz();
// The open window's answers (WindowHost): false without a window.
bool fb_window_in_front();
bool fb_esc_or_enter_held();
bool fb_window_keys_from_sdl();
// Whether the open window is one a player sees (false headless or without a window).
bool fb_window_seen();

// Display options from the settings: full screen (applied by the window), stretch (fill the client
// instead of keeping the shape) and vsync.
void fb_request_fullscreen(bool on);
bool fb_fullscreen_state();
void fb_set_display_options(bool stretch, bool vsync);
bool fb_stretch();
bool fb_vsync();

void frame_window_reset();
