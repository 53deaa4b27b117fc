#include "present/window/sdl/sdl_window.h"

#if defined(VEXLIN_HAVE_SDL3)
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "present/input/keyboard.h"
#include "present/window/letterbox.h"
#include "present/input/mkb.h"
#include "present/settings/overlay.h"
#include "present/settings/overlay_layout.h"
#include "present/window/screenshot.h"
#include "present/settings/settings.h"
#include "platform/platform.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t kVkDelete = 0x2E;
constexpr uint32_t kVkF9 = 0x78;

// Mouse-and-keyboard mode takes the window's mouse and keys where no raw-input thread feeds it
// (everywhere but Windows).
#ifdef _WIN32
constexpr bool kWindowFeedsMkb = false;
#else
constexpr bool kWindowFeedsMkb = true;
#endif

// SDL reports motion and wheel in fractions; whole counts go on, the rest waits for the next event.
struct PointerRest {
  float x = 0, y = 0, wheel = 0;
};

int take_whole(float& rest, float add) {
  rest += add;
  const int whole = static_cast<int>(rest);  // toward zero
  rest -= static_cast<float>(whole);
  return whole;
}

struct SdlWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  bool video_started_here = false;
};
// The window (released whole by its close), the pointer's fractions (kept across windows) and
// what made the window unusable (kept until the next open, so the close does not lose it).
struct SdlWindowState : SdlWindow {
  PointerRest rest;
  char failure[256] = {};
  RateLimit x_errors;  // the X display's other errors, passed over
  char refused[160] = {};  // why the X display was refused (it is asked once a process)
};
SdlWindowState g_sdl;

void note_failure(const char* text) {
  if (!g_sdl.failure[0]) std::snprintf(g_sdl.failure, sizeof g_sdl.failure, "%s", text);
}

// The X display's faults (on this thread, inside an SDL call): a lost window ends its use here;
// another failed request is logged and passed over, as SDL passes it over.
void on_x_fault(const char* what, bool lost) {
  if (lost) note_failure(what);
  else if (rate_first_then_pow2(g_sdl.x_errors, 4)) log_line("  [FBWIN] %s", what);
}

// Watches the window's X display where it has one (on another display system nothing is needed:
// there SDL reports a lost window as its close).
void watch_display() {
  const SDL_PropertiesID props = SDL_GetWindowProperties(g_sdl.window);
  void* display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
  const auto window = static_cast<unsigned long>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  if (display && window) plat::x_display_watch(display, window, &on_x_fault);
}

void sdl_close() {
  plat::x_display_unwatch();
  if (g_sdl.failure[0]) {
    // The window or its display is gone: SDL's objects are dropped without calls into it.
    static_cast<SdlWindow&>(g_sdl) = SdlWindow{};
    SDL_CleanupTLS();
    return;
  }
  if (g_sdl.texture) SDL_DestroyTexture(g_sdl.texture);
  if (g_sdl.renderer) SDL_DestroyRenderer(g_sdl.renderer);
  if (g_sdl.window) SDL_DestroyWindow(g_sdl.window);
  if (g_sdl.video_started_here) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  static_cast<SdlWindow&>(g_sdl) = SdlWindow{};
  // The window thread is not SDL's: what SDL keeps for it (its error text) goes with the window.
  SDL_CleanupTLS();
}

// An X display of fewer than 15 bits a pixel (a palette display) cannot show the game's frame, and
// SDL's start on one ends in a fault of its own: it is refused before SDL sees it.
bool x_display_usable() {
  // The first answer holds: a display's depth does not change, and SDL must never meet a refused
  // one (the window's open asks for the work area first and then for the window).
  if (!g_sdl.refused[0]) {
    const int bits = plat::x_display_depth(nullptr);
    if (bits < 0 || bits >= 15) return true;
    std::snprintf(g_sdl.refused, sizeof g_sdl.refused,
                  "the display shows %d bits a pixel, and the game needs 15 or more", bits);
  }
  note_failure(g_sdl.refused);
  return false;
}

bool sdl_video_start() {
  if (SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) return true;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the program's stop watch takes SIGINT and SIGTERM
  const char* driver = SDL_GetHint(SDL_HINT_VIDEO_DRIVER);  // the hint, or SDL_VIDEO_DRIVER
  const bool x_display = std::getenv("DISPLAY") != nullptr, wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
  if (!driver && !x_display && !wayland) {
    // Nothing to show a window on: no display library is asked (their probes only complain).
    log_line("  [FBWIN] SDL video could not start: neither DISPLAY nor WAYLAND_DISPLAY is set");
    note_failure("no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return false;
  }
  // An X display without a Wayland one: X11 straight away (a Wayland attempt only complains).
  const bool x11 = driver ? std::strcmp(driver, "x11") == 0 : x_display && !wayland;
  if (x11 && !driver) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
  if (x11 && !x_display_usable()) return false;
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
    log_line("  [FBWIN] SDL video could not start: %s", SDL_GetError());
    char text[200];
    std::snprintf(text, sizeof text, "no display is available (%s)", SDL_GetError());
    note_failure(text);
    SDL_CleanupTLS();  // the window thread ends: SDL's error text for it goes now
    return false;
  }
  g_sdl.video_started_here = true;
  return true;
}

// The primary display's usable bounds; a window manager's frame is not known before the window
// exists, so the borders are the usual title bar and edges.
bool sdl_work_area(int32_t* width, int32_t* height, int32_t* border_width, int32_t* border_height) {
  SDL_Rect r{};
  if (!sdl_video_start() || !SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &r) || r.w <= 0 || r.h <= 0)
    return false;
  *width = r.w;
  *height = r.h;
  *border_width = 16;
  *border_height = 39;
  return true;
}

// The OpenGL renderer's driver name when the renderer draws through OpenGL, else null. SDL makes
// the renderer's context current on this thread when it makes the renderer.
const char* gl_driver_name(SDL_Renderer* renderer) {
  const char* name = SDL_GetRendererName(renderer);
  if (!name || (std::strcmp(name, "opengl") != 0 && std::strcmp(name, "opengles2") != 0)) return nullptr;
  using GetString = const unsigned char* (*)(unsigned);
  constexpr unsigned kGlRenderer = 0x1F01;
  const auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  return get && SDL_GL_GetCurrentContext() ? reinterpret_cast<const char*>(get(kGlRenderer)) : nullptr;
}

// Whether an OpenGL driver draws on the CPU (Mesa's software rasterisers, as on a display without
// a graphics driver). Its frame costs several times SDL's own software renderer: a clear and a
// textured quad spread over one raster thread per core, where a copy of the frame does.
bool gl_driver_is_software(const char* driver) {
  if (!driver) return false;
  for (const char* word : {"llvmpipe", "softpipe", "Software Rasterizer"})
    if (std::strstr(driver, word)) return true;
  return false;
}

// The window's renderer: SDL's first choice (or the one SDL_RENDER_DRIVER names), unless that is
// OpenGL drawn on the CPU, which gives way to SDL's software renderer (same pixels: the frame is
// copied, or scaled by nearest pixels, and the overlay is drawn with SDL's own primitives).
SDL_Renderer* make_renderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, nullptr);
  if (!renderer || SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return renderer;
  const char* driver = gl_driver_name(renderer);
  if (!gl_driver_is_software(driver)) return renderer;
  log_line("  [FBWIN] OpenGL is drawn on the CPU here (%s): the window uses SDL's software renderer", driver);
  SDL_DestroyRenderer(renderer);
  // The software renderer draws into the window's surface, which SDL would otherwise show
  // through an OpenGL texture again: the display's own image transfer shows it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer = SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER);
  if (!renderer) {
    log_line("  [FBWIN] SDL's software renderer could not start (%s): OpenGL it is", SDL_GetError());
    renderer = SDL_CreateRenderer(window, nullptr);
  }
  return renderer;
}

bool sdl_open(int32_t w, int32_t h, const char* title) {
  g_sdl.failure[0] = 0;
  if (!sdl_video_start()) return false;
  g_sdl.window = SDL_CreateWindow(title, w, h, SDL_WINDOW_RESIZABLE);
  g_sdl.renderer = g_sdl.window ? make_renderer(g_sdl.window) : nullptr;
  if (g_sdl.renderer) log_line("  [FBWIN] SDL renderer: %s", SDL_GetRendererName(g_sdl.renderer));
  g_sdl.texture = g_sdl.renderer ? SDL_CreateTexture(g_sdl.renderer, SDL_PIXELFORMAT_XRGB8888,
                                                     SDL_TEXTUREACCESS_STREAMING, FB_FRAME_WIDTH, FB_FRAME_HEIGHT)
                                 : nullptr;
  if (!g_sdl.texture) {
    log_line("  [FBWIN] SDL window could not be created: %s", SDL_GetError());
    char text[200];
    std::snprintf(text, sizeof text, "SDL could not make it (%s)", SDL_GetError());
    sdl_close();
    note_failure(text);
    return false;
  }
  SDL_SetTextureScaleMode(g_sdl.texture, SDL_SCALEMODE_NEAREST);
  watch_display();
  return true;
}

const char* sdl_failure() { return g_sdl.failure[0] ? g_sdl.failure : nullptr; }

void toggle_fullscreen() {
  const bool on = !fb_fullscreen_state();
  fb_request_fullscreen(on);
  fullscreen_changed(on);
}

// Mouse-and-keyboard mode sees every key (F9 toggles its capture); then a key goes to the overlay;
// what it leaves is the window's or the game's. While the overlay holds input no press reaches the
// game (a release still does, so no key stays down).
void key_event(const SDL_KeyboardEvent& key) {
  const uint32_t vk = sdl_window_key_to_vk(key.key);
  if (kWindowFeedsMkb) mkb_note_key(key.key == SDLK_F9 ? kVkF9 : vk, key.down);
  if (vk && overlay_key_input(vk, key.repeat ? OVERLAY_REPEAT_FLAG : 0, key.down)) {
    // A key held when the overlay opened is released here, or it would stay down afterwards.
    if (!key.down) keyboard_note_key(key.key, false, false, key.mod);
    return;
  }
  if (key.down && !key.repeat) {
    if (key.key == SDLK_F11 || (key.key == SDLK_RETURN && (key.mod & SDL_KMOD_ALT))) {
      toggle_fullscreen();
      return;
    }
    if (vk == kVkDelete) {
      fb_take_screenshot();
      return;
    }
  }
  if (vk == kVkDelete) return;  // never reaches the game
  if (key.down && overlay_input_held()) return;
  keyboard_note_key(key.key, key.down, key.repeat, key.mod);
}

// SDL buttons 1..5 (left, middle, right, X1, X2) as mouse-and-keyboard bits.
void mouse_button_event(const SDL_MouseButtonEvent& b) {
  static const uint32_t kMkbBit[5] = {1, 4, 2, 8, 16};
  if (kWindowFeedsMkb && b.button >= 1 && b.button <= 5) mkb_note_button(kMkbBit[b.button - 1], b.down);
  if (b.down && overlay_input_held()) return;
  keyboard_note_mouse_button(b.button, b.down);
}

void focus_event(bool gained) {
  if (!gained) keyboard_note_focus_lost();
  if (!kWindowFeedsMkb) return;
  mkb_note_foreground(gained);
  if (!gained) mkb_note_release_all();
}

bool sdl_pump() {
  if (g_sdl.failure[0]) return false;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_EVENT_QUIT:
      case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        return false;
      case SDL_EVENT_KEY_DOWN:
      case SDL_EVENT_KEY_UP:
        key_event(e.key);
        break;
      case SDL_EVENT_MOUSE_BUTTON_DOWN:
      case SDL_EVENT_MOUSE_BUTTON_UP:
        mouse_button_event(e.button);
        break;
      case SDL_EVENT_MOUSE_MOTION:
        if (kWindowFeedsMkb) {
          const int dx = take_whole(g_sdl.rest.x, e.motion.xrel), dy = take_whole(g_sdl.rest.y, e.motion.yrel);
          if (dx || dy) mkb_note_motion(dx, dy);
        }
        break;
      case SDL_EVENT_MOUSE_WHEEL:
        if (kWindowFeedsMkb) {
          const float y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
          if (const int notches = take_whole(g_sdl.rest.wheel, y)) mkb_note_wheel(notches);
        }
        break;
      case SDL_EVENT_WINDOW_FOCUS_GAINED:
      case SDL_EVENT_WINDOW_FOCUS_LOST:
        focus_event(e.type == SDL_EVENT_WINDOW_FOCUS_GAINED);
        break;
      default:
        break;
    }
  }
  return true;
}

void set_colour(uint32_t rgb, uint8_t alpha = 255) {
  SDL_SetRenderDrawColor(g_sdl.renderer, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

SDL_FColor fcolour(uint32_t rgb) {
  return SDL_FColor{((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, 1.0f};
}

// A convex polygon filled as a triangle fan.
void fill_polygon(const SDL_FPoint* points, int count, uint32_t rgb) {
  SDL_Vertex v[8];
  int idx[18];
  for (int i = 0; i < count; ++i) v[i] = SDL_Vertex{points[i], fcolour(rgb), SDL_FPoint{0, 0}};
  int n = 0;
  for (int i = 1; i + 1 < count; ++i) idx[n++] = 0, idx[n++] = i, idx[n++] = i + 1;
  SDL_RenderGeometry(g_sdl.renderer, nullptr, v, count, idx, n);
}

void paint_bevel(const OverlayShape& s) {
  const float x = static_cast<float>(s.x), y = static_cast<float>(s.y), b = static_cast<float>(s.bevel);
  const float r = x + s.w, bot = y + s.h;
  if (s.fill != OVERLAY_NO_COLOUR) {
    const SDL_FPoint pts[6] = {{x + b, y}, {r, y}, {r, bot - b}, {r - b, bot}, {x, bot}, {x, y + b}};
    fill_polygon(pts, 6, s.fill);
  }
  if (s.border != OVERLAY_NO_COLOUR) {
    // Lines run through pixel centres, one pixel inside the box.
    const float l = x + 0.5f, t = y + 0.5f, rr = r - 0.5f, bb = bot - 0.5f;
    const SDL_FPoint pts[7] = {{l + b, t}, {rr, t}, {rr, bb - b}, {rr - b, bb}, {l, bb}, {l, t + b}, {l + b, t}};
    set_colour(s.border);
    SDL_RenderLines(g_sdl.renderer, pts, 7);
  }
}

// SDL's built-in 8 x 8 font has ASCII only: the arrows of the hint bar become <, >, ^ and v.
std::string ascii_text(const std::string& text) {
  static const struct {
    const char* utf8;
    char ascii;
  } kArrows[] = {{"\xE2\x86\x90", '<'}, {"\xE2\x86\x92", '>'}, {"\xE2\x86\x91", '^'}, {"\xE2\x86\x93", 'v'}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool arrow = false;
    for (const auto& a : kArrows)
      if (text.compare(i, 3, a.utf8) == 0) {
        out += a.ascii;
        i += 3;
        arrow = true;
        break;
      }
    if (arrow) continue;
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    if (c < 0x80) out += static_cast<char>(c);
    else if ((c & 0xC0) != 0x80) out += '?';
  }
  return out;
}

// Text in SDL's 8 x 8 font, where the layout measured it (overlay_fixed_font_metrics).
void paint_text(const OverlayShape& s, double scale) {
  const std::string text = ascii_text(s.text);
  if (text.empty()) return;
  const float k = static_cast<float>(overlay_fixed_glyph_scale(s.font, scale));
  const OverlayRect at = overlay_text_extent(s, overlay_fixed_font_metrics(), scale);
  const float advance = 8.0f * k + static_cast<float>(s.spacing);
  set_colour(s.fill);
  SDL_SetRenderScale(g_sdl.renderer, k, k);
  const int passes = overlay_font_weight(s.font) >= 600 ? 2 : 1;  // bold: drawn twice, one pixel apart
  for (int pass = 0; pass < passes; ++pass)
    for (size_t i = 0; i < text.size(); ++i) {
      const char one[2] = {text[i], 0};
      SDL_RenderDebugText(g_sdl.renderer, (static_cast<float>(at.x) + advance * static_cast<float>(i) + static_cast<float>(pass)) / k,
                          static_cast<float>(at.y) / k, one);
    }
  SDL_SetRenderScale(g_sdl.renderer, 1.0f, 1.0f);
}

// The open overlay over the presented frame: the client dimmed, then the panel's shapes.
void paint_overlay(int32_t cw, int32_t ch) {
  const OverlayLayout l = overlay_current_layout(cw, ch, overlay_fixed_font_metrics());
  if (l.shapes.empty()) return;
  SDL_SetRenderDrawBlendMode(g_sdl.renderer, SDL_BLENDMODE_BLEND);
  set_colour(0, OVERLAY_DIM_ALPHA);
  SDL_RenderFillRect(g_sdl.renderer, nullptr);
  SDL_SetRenderDrawBlendMode(g_sdl.renderer, SDL_BLENDMODE_NONE);
  for (const OverlayShape& s : l.shapes) {
    switch (s.kind) {
      case OverlayShapeKind::Fill: {
        const SDL_FRect rect{static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.w),
                             static_cast<float>(s.h)};
        set_colour(s.fill);
        SDL_RenderFillRect(g_sdl.renderer, &rect);
        break;
      }
      case OverlayShapeKind::Bevel:
        paint_bevel(s);
        break;
      case OverlayShapeKind::Triangle: {
        const float x = static_cast<float>(s.x), y = static_cast<float>(s.y), w = static_cast<float>(s.w),
                    h = static_cast<float>(s.h);
        const SDL_FPoint left[3] = {{x + w, y}, {x + w, y + h}, {x, y + h / 2}};
        const SDL_FPoint right[3] = {{x, y}, {x + w, y + h / 2}, {x, y + h}};
        fill_polygon(s.dir < 0 ? left : right, 3, s.fill);
        break;
      }
      case OverlayShapeKind::Text:
        paint_text(s, l.scale);
        break;
    }
  }
}

bool sdl_present(const uint32_t* frame, int32_t w, int32_t h) {
  if (!g_sdl.renderer || g_sdl.failure[0] || w != FB_FRAME_WIDTH || h != FB_FRAME_HEIGHT) return false;
  SDL_UpdateTexture(g_sdl.texture, nullptr, frame, w * 4);
  int cw = 0, ch = 0;
  SDL_GetCurrentRenderOutputSize(g_sdl.renderer, &cw, &ch);
  const LetterboxRect r = fb_stretch() ? LetterboxRect{0, 0, cw, ch} : letterbox_fit(w, h, cw, ch);
  // Black bars where the frame leaves any; a frame over the whole client area (an opaque
  // texture) covers every pixel a clear would.
  if (r.x > 0 || r.y > 0 || r.x + r.width < cw || r.y + r.height < ch) {
    SDL_SetRenderDrawColor(g_sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g_sdl.renderer);
  }
  const SDL_FRect dst{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                      static_cast<float>(r.height)};
  SDL_RenderTexture(g_sdl.renderer, g_sdl.texture, nullptr, &dst);
  if (overlay_is_open()) paint_overlay(cw, ch);
  SDL_RenderPresent(g_sdl.renderer);
  return false;  // the renderer is made without vsync
}

void sdl_title(const char* title) {
  if (g_sdl.window) SDL_SetWindowTitle(g_sdl.window, title);
}
void sdl_raise() {
  if (g_sdl.window) SDL_RaiseWindow(g_sdl.window);
}
void sdl_fullscreen(bool on) {
  if (g_sdl.window) SDL_SetWindowFullscreen(g_sdl.window, on);
}
bool sdl_in_front() { return g_sdl.window && (SDL_GetWindowFlags(g_sdl.window) & SDL_WINDOW_INPUT_FOCUS); }
// The current mode's refresh of the display the window is on (exactly, as a fraction, where SDL has it).
double sdl_refresh_hz() {
  const SDL_DisplayMode* m = g_sdl.window ? SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(g_sdl.window)) : nullptr;
  if (!m) return 0.0;
  if (m->refresh_rate_numerator > 0 && m->refresh_rate_denominator > 0)
    return static_cast<double>(m->refresh_rate_numerator) / m->refresh_rate_denominator;
  return m->refresh_rate > 0 ? m->refresh_rate : 0.0;
}
// SDL's own key table, kept by the events this thread pumps.
bool sdl_esc_or_enter_held() {
  const bool* keys = SDL_GetKeyboardState(nullptr);
  return keys && (keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_KP_ENTER]);
}

}  // namespace

const WindowHost* sdl_window_host() {
  static const WindowHost host{"sdl3",        &sdl_open,      &sdl_pump,  &sdl_present,
                               &sdl_title,    &sdl_raise,     &sdl_fullscreen, &sdl_close,
                               &sdl_work_area, &sdl_in_front, &sdl_esc_or_enter_held, true,
                               &sdl_refresh_hz, &sdl_failure};
  return &host;
}

std::string sdl_window_renderer() {
  const char* name = g_sdl.renderer ? SDL_GetRendererName(g_sdl.renderer) : nullptr;
  return name ? name : "";
}

std::vector<uint32_t> sdl_window_read_client(int32_t& width, int32_t& height) {
  width = height = 0;
  if (!g_sdl.renderer) return {};
  SDL_Surface* read = SDL_RenderReadPixels(g_sdl.renderer, nullptr);
  SDL_Surface* xrgb = read ? SDL_ConvertSurface(read, SDL_PIXELFORMAT_XRGB8888) : nullptr;
  std::vector<uint32_t> out;
  if (xrgb) {
    width = xrgb->w;
    height = xrgb->h;
    out.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(&out[static_cast<size_t>(y) * width], static_cast<const uint8_t*>(xrgb->pixels) + y * xrgb->pitch,
                  static_cast<size_t>(width) * 4);
    for (uint32_t& p : out) p &= 0x00FFFFFF;
  }
  SDL_DestroySurface(xrgb);
  SDL_DestroySurface(read);
  return out;
}

#else

const WindowHost* sdl_window_host() { return nullptr; }
std::vector<uint32_t> sdl_window_read_client(int32_t& width, int32_t& height) {
  width = height = 0;
  return {};
}
std::string sdl_window_renderer() { return ""; }

#endif
