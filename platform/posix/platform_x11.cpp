// The X display's faults. Xlib reports a failed request to its error handler and the loss of the
// connection to its I/O error handler; its default handlers end the process with exit() from the
// thread that met the fault, under every other thread of the program (which then run into objects
// being torn down). The watch puts handlers in their place that tell the caller instead.
//
// The X library is not linked: the window layer loads it (SDL opens it by name), and the watch
// finds it the same way, with the few entries and the error record as the library's interface
// fixes them.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/platform.h"

namespace {

// Xlib's XErrorEvent.
struct XErrorRecord {
  int type;
  void* display;
  unsigned long resourceid;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
};
using XErrorHandler = int (*)(void* display, XErrorRecord* error);
using XIOErrorHandler = int (*)(void* display);
using XIOErrorExitHandler = void (*)(void* display, void* data);
using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using SetIOErrorExitHandler = void (*)(void* display, XIOErrorExitHandler, void* data);

constexpr unsigned char kBadWindow = 3, kBadDrawable = 9;

struct XWatchState {
  std::atomic<void*> display{nullptr};
  std::atomic<unsigned long> window{0};
  std::atomic<plat::XDisplayFault> fault{nullptr};
  std::atomic<bool> lost{false};
  std::atomic<bool> connection_lost{false};  // for the process's end, whatever was watched since
  bool exit_hook = false;
};
XWatchState g_xwatch;

void tell(const char* what, bool lost) {
  const plat::XDisplayFault fault = g_xwatch.fault.load();
  if (lost && g_xwatch.lost.exchange(true)) return;  // the loss is told once
  if (fault) fault(what, lost);
}

// An error about the watched window (it no longer exists: another program destroyed it) takes the
// window away; any other is told and passed over, as the request's caller sees its failure.
int on_error(void* display, XErrorRecord* e) {
  if (display != g_xwatch.display.load() || !e) return 0;
  char text[160];
  const bool window_gone = (e->error_code == kBadWindow || e->error_code == kBadDrawable) &&
                           e->resourceid == g_xwatch.window.load();
  std::snprintf(text, sizeof text, "X error %u (request %u.%u) on resource 0x%lx%s", e->error_code, e->request_code,
                e->minor_code, e->resourceid, window_gone ? ": the window no longer exists" : "");
  tell(text, window_gone);
  return 0;
}

int on_io_error(void* display) {
  g_xwatch.connection_lost.store(true);
  if (display == g_xwatch.display.load()) tell("the connection to the X server is lost", true);
  return 0;
}

// A lost connection leaves the X library's displays locked for good, and the finalisers the
// graphics libraries run at exit wait on them for ever. After the program's orderly end (exit has
// been called with its code) the process ends before them: the program has nothing left to write.
void end_before_library_finalisers(int status, void*) {
  if (!g_xwatch.connection_lost.load()) return;
  std::fflush(nullptr);
  _exit(status);
}

// Returning from here leaves the connection marked dead: each further call on it returns at once.
void on_io_exit(void*, void*) {}

void* x_library() {
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  return lib ? lib : dlopen("libX11.so", RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

namespace plat {

int x_display_depth(const char* name) {
  void* lib = dlopen("libX11.so.6", RTLD_NOW);
  if (!lib) return -1;
  using OpenDisplay = void* (*)(const char*);
  using ScreenOf = int (*)(void*);
  using DepthOf = int (*)(void*, int);
  using CloseDisplay = int (*)(void*);
  const auto open = reinterpret_cast<OpenDisplay>(dlsym(lib, "XOpenDisplay"));
  const auto screen = reinterpret_cast<ScreenOf>(dlsym(lib, "XDefaultScreen"));
  const auto depth_of = reinterpret_cast<DepthOf>(dlsym(lib, "XDefaultDepth"));
  const auto close = reinterpret_cast<CloseDisplay>(dlsym(lib, "XCloseDisplay"));
  int depth = -1;
  if (open && screen && depth_of && close) {
    if (void* display = open(name)) {
      depth = depth_of(display, screen(display));
      close(display);
    }
  }
  // The library stays loaded: the window layer loads it next.
  return depth;
}

bool x_display_watch(void* display, unsigned long window, XDisplayFault fault) {
  void* lib = display ? x_library() : nullptr;
  if (!lib) return false;
  const auto set_error = reinterpret_cast<SetErrorHandler>(dlsym(lib, "XSetErrorHandler"));
  const auto set_io_error = reinterpret_cast<SetIOErrorHandler>(dlsym(lib, "XSetIOErrorHandler"));
  const auto set_io_exit = reinterpret_cast<SetIOErrorExitHandler>(dlsym(lib, "XSetIOErrorExitHandler"));
  dlclose(lib);  // the window layer keeps it loaded
  if (!set_error || !set_io_error || !set_io_exit) return false;
  if (!g_xwatch.exit_hook) g_xwatch.exit_hook = on_exit(&end_before_library_finalisers, nullptr) == 0;
  g_xwatch.fault.store(fault);
  g_xwatch.window.store(window);
  g_xwatch.lost.store(false);
  g_xwatch.display.store(display);
  set_error(&on_error);
  set_io_error(&on_io_error);
  set_io_exit(display, &on_io_exit, nullptr);
  return true;
}

void x_display_unwatch() {
  // The handlers stay (the library may outlive the window); they answer no display now.
  g_xwatch.display.store(nullptr);
  g_xwatch.window.store(0);
  g_xwatch.fault.store(nullptr);
}

}  // namespace plat
