/*
 * Decides at each flip whether the flipped picture goes to the window, and drives the device
 * callbacks in a fixed order: source size, acquire, write, release, then the announcement of a new
 * texture. The state's flags tell whether a texture exists, whether the window knows of it and
 * whether an older one is still kept alive. A skipped flip either leaves all that as it is or
 * withdraws it as a whole. A failed creation stops publication until the state is reset.
 */
#include "renderer/frame_publish.h"

#include <cstdlib>

#include "runtime/log.h"

PublishConfig publish_config_from(const char* pubfirst, const char* nortflips, const char* drop, const char* trace) {
  PublishConfig c;
  c.first_match = pubfirst != nullptr;
  if (nortflips) {
    const long n = std::strtol(nortflips, nullptr, 10);
    // Text without a number reads as 0 and, like negative values, becomes 1, so the limit is never
    // 0. The upper bound matters where long has 64 bits.
    c.no_target_limit = n < 1 ? 1u : n > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(n);
  }
  c.drop_mode = drop != nullptr;
  c.trace = trace && trace[0] == '1';
  return c;
}

int32_t publish_choose_target(const PublishCandidate* slots, uint32_t count, uint32_t flip_address, bool first_match,
                              uint32_t* matches) {
  int32_t chosen = -1;
  uint64_t best_area = 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PublishCandidate& c = slots[i];
    if (!c.has_texture || c.address != flip_address) continue;
    ++n;
    // The break also ends the count: `matches` is at most 1 in this mode, so pub_multi does not
    // grow.
    if (first_match) {
      chosen = int32_t(i);
      break;
    }
    const uint64_t area = uint64_t{c.full_width} * c.height;
    if (chosen < 0 || area > best_area || (area == best_area && c.last_use > slots[chosen].last_use)) {
      chosen = int32_t(i);
      best_area = area;
    }
  }
  if (matches) *matches = n;
  return chosen;
}

void publish_source_size(const PublishCandidate& c, uint32_t scale, uint32_t* width, uint32_t* height) {
  // The division comes before the scale: a width of 641 with AA 2 and scale 2 gives 320 and then
  // 640, not 641.
  const uint32_t ax = c.aa_x ? c.aa_x : 1, ay = c.aa_y ? c.aa_y : 1;
  *width = scale * (c.full_width / ax);
  *height = scale * (c.height / ay);
  if (*width == 0) *width = 640;
  if (*height == 0) *height = 480;
}

void unpublish_frame(PublishState& s, const PublishOps& ops) {
  // The window is told before the texture is released. `retired` counts as well, because during a
  // resize `published` is already false while the window still holds the old texture.
  if (s.published || s.retired) ops.publish_handle(ops.user, true, 0, 0);
  s.published = false;
  ops.release_all(ops.user);
  s.retired = false;
  s.exists = false;
  s.width = s.height = 0;
}

// Releases nothing, it only resets the fields; `failed` is cleared nowhere else here.
void publish_state_reset(PublishState& s) {
  s.exists = s.retired = s.published = s.failed = false;
  s.width = s.height = 0;
  s.abandoned.store(false);
  s.no_target_flips = s.drop_limit = s.trace_serial = 0;
  s.drop_deadline = 0;
  s.pub = s.pub_nort = s.pub_multi = 0;
}

void note_keyed_mutex_abandoned(PublishState& s) { s.abandoned.exchange(true); }

bool publish_announced(const PublishState& s) { return !s.failed && s.published; }

int32_t publish_frame(PublishState& s, const PublishOps& ops, const PublishConfig& config, PublishCandidate* slots,
                      uint32_t count, const PublishFlip& flip) {
  if (s.failed) return -1;
  // Reading and clearing in one step keeps a note that the window thread makes at this moment from
  // being lost.
  if (s.abandoned.exchange(false)) unpublish_frame(s, ops);

  uint32_t matches = 0;
  const int32_t chosen = publish_choose_target(slots, count, flip.flip_address, config.first_match, &matches);
  if (matches > 1) ++s.pub_multi;
  if (chosen < 0) {
    ++s.pub_nort;
    // Once the flipped surface has had no target for a while, the window goes back to the
    // guest's own pixels.
    if (++s.no_target_flips >= config.no_target_limit) unpublish_frame(s, ops);
    return -1;
  }
  // Only consecutive misses count: with a limit of 3, two misses and a hit start again from 0.
  s.no_target_flips = 0;
  PublishCandidate& slot = slots[chosen];
  // With nothing announced, an undrawn slot is still published, so that a rebuilt texture gets its
  // picture.
  if (!slot.drawn && s.published) return -1;  // nothing new; the window keeps the last frame

  // Drop mode holds the limit by skipping frames instead of holding the game.
  if (flip.limit != s.drop_limit) {
    s.drop_deadline = 0;
    s.drop_limit = flip.limit;
  }
  uint64_t now = 0;
  if (flip.limit && config.drop_mode) {
    now = ops.counter(ops.user);
    if (now < s.drop_deadline) return -1;
  }

  const uint32_t scale = flip.scale ? flip.scale : 1;
  // The texture takes the slot's full size with its AA samples, whereas set_source gets the size
  // with AA divided out.
  const uint32_t w = slot.full_width * scale, h = slot.height * scale;
  if (!s.exists || w != s.width || h != s.height) {
    // The window may still show the old texture: it stays alive until the new one is announced.
    const bool retire = s.published;
    // The flags change before create is called, so that on failure unpublish_frame still sees
    // `retired` and withdraws the old texture from the window.
    if (retire) {
      s.retired = true;
      s.published = false;
    }
    s.exists = false;
    if (!ops.create(ops.user, w, h, retire)) {
      log_line("[QVX DX11] shared frame texture failed: the window shows guest memory\n");
      unpublish_frame(s, ops);
      s.failed = true;
      return -1;
    }
    s.exists = true;
    s.width = w;
    s.height = h;
  }

  uint32_t sw = 0, sh = 0;
  publish_source_size(slot, scale, &sw, &sh);
  ops.set_source(ops.user, sw, sh);

  const uint32_t acquired = ops.acquire(ops.user);
  if (acquired != 0) {
    // The window is presenting this texture: skip the frame, the slot keeps its drawn flag.
    if (config.trace)
      log_line("[QVX PRESENT] write va=%08X frame=%u acquire=%08lX\n", flip.flip_address, flip.frame,
               static_cast<unsigned long>(acquired));
    if (acquired == 0x80) unpublish_frame(s, ops);
    return -1;
  }
  ops.write(ops.user, uint32_t(chosen), w, h);
  if (!ops.release(ops.user)) {
    unpublish_frame(s, ops);
    return -1;
  }
  if (!s.published) {
    // Announced only after its first frame, so the window never opens an empty texture.
    ops.publish_handle(ops.user, false, w, h);
    s.published = true;
    if (s.retired) ops.release_retired(ops.user);
    s.retired = false;
  }
  // Cleared only after the release succeeded; a flip skipped earlier leaves the flag set and the
  // next one tries again.
  slot.drawn = false;
  if (config.trace)
    log_line("[QVX PRESENT] write serial=%u va=%08X frame=%u tex=%ux%u\n", ++s.trace_serial, flip.flip_address,
             flip.frame, w, h);
  ops.bump_serial(ops.user);
  ++s.pub;

  if (flip.limit && config.drop_mode) {
    // At 10,000,000 ticks per second and a limit of 60 the period is 166,666 ticks. Less than one
    // period late, the deadline advances from its old value, so small delays do not add up; later
    // than that, it starts afresh from now. The test above ensures now >= drop_deadline, so the
    // subtraction cannot wrap.
    const uint64_t period = ops.frequency / flip.limit;
    if (s.drop_deadline && now - s.drop_deadline < period) s.drop_deadline += period;
    else s.drop_deadline = now + period;
  }
  return chosen;
}
