/*
 * Runs each GPU present as a fixed sequence of device callbacks. A pass follows the renderer's
 * published generation, picks the shared texture or the uploaded window pixels as its source, fits
 * it to the client, then draws and presents. PresentPass carries the state between passes: the
 * generation last tried, the open texture and the serial last drawn. Passes do nothing until
 * present_pass_start has run.
 */
#include "present/window/present_pass.h"

#include <algorithm>

#include "present/window/shared_frame.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t kWaitAbandoned = 0x80;

void close_opened(PresentPass& p, const PresentDeviceOps& ops) {
  if (p.opened) ops.close_shared(ops.user);
  p.opened = false;
  p.opened_width = p.opened_height = 0;
}

struct OpenRequest {
  PresentPass* pass;
  const PresentDeviceOps* ops;
};

// Under the published frame's lock (shared mode).
void open_published(void* user, const SharedFrameHandle& h) {
  PresentPass& p = *static_cast<OpenRequest*>(user)->pass;
  const PresentDeviceOps& ops = *static_cast<OpenRequest*>(user)->ops;
  if (h.generation == p.opened_generation) return;
  // Recorded before the open is tried, so a handle that fails to open is not tried again on every
  // pass; the next generation gets a new attempt.
  p.opened_generation = h.generation;
  close_opened(p, ops);
  if (!h.handle) return;  // withdrawn: the window's own pixels from now on
  if (!ops.open_shared(ops.user, h.handle)) {
    log_line("  [D3D] could not open the render back end's frame; using the guest's pixels");
    return;
  }
  p.opened = true;
  p.opened_width = h.width;
  p.opened_height = h.height;
  // The serial may not have moved since the old texture was drawn; -1 keeps the unchanged-frame
  // test from skipping the new one.
  p.shown_serial = -1;
}

}  // namespace

void present_pass_start(PresentPass& p, uint32_t frame_width, uint32_t frame_height, uint32_t client_width,
                        uint32_t client_height, const char* trace_text) {
  // Drops the opened state without calling close_shared, so a running pass has to go through
  // present_pass_end first.
  p = PresentPass{};
  p.active = true;
  p.trace = trace_text && trace_text[0] == '1';
  p.frame_width = frame_width;
  p.frame_height = frame_height;
  p.client_width = client_width;
  p.client_height = client_height;
}

void present_open_shared_frame(PresentPass& p, const PresentDeviceOps& ops) {
  OpenRequest request{&p, &ops};
  present_with_published(&open_published, &request);
}

bool present_pass(PresentPass& p, const PresentDeviceOps& ops, const uint32_t* pixels, uint32_t cw, uint32_t ch,
                  bool vsync, bool stretch) {
  // Read before the texture is taken: if a newer frame arrives during the pass, shown_serial keeps
  // the older number and the next pass draws again.
  const int32_t serial = present_serial();
  if (!p.active || !pixels) return false;
  if (present_generation() != p.opened_generation) present_open_shared_frame(p, ops);
  const bool shared = p.opened;
  present_note_shown(shared, vsync);
  const bool same_client = cw == p.client_width && ch == p.client_height;
  // Nothing new to show; with vsync the same frame is presented again (the blocking present paces
  // the window thread).
  if (shared && !vsync && same_client && serial == p.shown_serial) return false;
  if (!same_client) {
    if (!ops.resize(ops.user, cw, ch)) {
      log_line("  [D3D] the swap chain could not follow the window's size; presenting with GDI from now on");
      present_pass_end(p, ops);
      return false;
    }
    p.client_width = cw;
    p.client_height = ch;
  }
  if (!shared) ops.upload(ops.user, pixels);
  const uint32_t tw = shared ? p.opened_width : p.frame_width;
  const uint32_t th = shared ? p.opened_height : p.frame_height;
  ops.clear(ops.user);

  // The renderer's guest-visible size shapes its own picture; the window's pixels keep theirs.
  uint32_t sw = 0, sh = 0;
  if (shared) present_source(&sw, &sh);
  const PresentViewport v = present_viewport(tw, th, sw, sh, cw, ch, stretch);
  // The first three lines are written regardless, the next nine only when the picture, aspect or
  // client width changed.
  if (p.letterbox_logs < 12 && (p.letterbox_logs < 3 || tw != p.last_logged_width ||
                                v.aspect_width != p.last_logged_aspect_width || cw != p.last_logged_client_width)) {
    ++p.letterbox_logs;
    log_line("  [D3D] present letterbox tex=%ux%u aspect=%ux%u vp=%.0fx%.0f in %ux%u stretch=%d src=%d", tw, th,
             v.aspect_width, v.aspect_height, double(v.width), double(v.height), cw, ch, stretch ? 1 : 0, shared ? 1 : 0);
    p.last_logged_width = tw;
    p.last_logged_aspect_width = v.aspect_width;
    p.last_logged_client_width = cw;
  }

  if (shared) {
    const uint32_t r = ops.acquire(ops.user);
    if (r == kWaitAbandoned) present_note_keyed_mutex_abandoned();  // the renderer rebuilds the frame
    // A result other than 0, abandoned included, ends the pass without presenting; shown_serial
    // stays unchanged, so the next pass tries again.
    if (r != 0) {
      if (p.trace)
        log_line("[QVX PRESENT] read gen=%ld serial=%ld acquire=%08lX", long(p.opened_generation), long(serial),
                 static_cast<unsigned long>(r));
      return false;
    }
  }
  // A 1280 x 480 picture in a 640 x 480 viewport gives 1280, 480, 2, 1: two source columns for
  // each drawn one. The floor of 1 avoids a division by zero when the client is empty.
  const float src[4] = {float(tw), float(th), float(tw) / std::max(v.width, 1.0f), float(th) / std::max(v.height, 1.0f)};
  ops.draw(ops.user, shared, v, src);
  if (shared) {
    // Given back before the present, which can block until the vertical blank, so the renderer can
    // take the texture meanwhile.
    ops.release(ops.user);
    p.shown_serial = serial;
  }
  ops.shots(ops.user);
  const uint32_t hr = ops.present(ops.user, vsync);
  if (p.trace)
    log_line("[QVX PRESENT] show gen=%ld serial=%ld shared=%d tex=%ux%u client=%ux%u present=%08lX",
             long(p.opened_generation), long(serial), shared ? 1 : 0, tw, th, cw, ch, static_cast<unsigned long>(hr));
  return hr == 0 && vsync;
}

void present_pass_end(PresentPass& p, const PresentDeviceOps& ops) {
  close_opened(p, ops);
  p.active = false;
  present_note_shown(false, false);
}
