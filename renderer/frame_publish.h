// Frame publication: at every flip the renderer hands the finished picture to the frame window
// through one shared texture guarded by a keyed mutex. This is the writer side's logic: which
// render target holds the flipped surface, when the shared texture is (re)created, withdrawn or
// left alone, the drop-mode schedule and the counters. The texture, its mutex and the hand-over
// to the window are asked of the caller through `PublishOps` (Direct3D 11 on Windows). Nothing
// here ever waits: when the window holds the texture, the frame is not published.
// Push-buffer thread only, except `note_keyed_mutex_abandoned` (the window thread).
#pragma once
#include <atomic>
#include <cstdint>

// One render-target slot as publication sees it.
struct PublishCandidate {
  bool has_texture;
  uint32_t address;
  uint32_t full_width;  // guest width plus twice the widescreen extension
  uint32_t height;
  uint32_t last_use;
  uint32_t aa_x, aa_y;  // 0 counts as 1
  bool drawn;           // drawn since its last publication
};

// The device side. `user` is handed back to every entry.
struct PublishOps {
  void* user;
  uint64_t (*counter)(void* user);  // performance counter
  uint64_t frequency;
  // Creates the shared texture at w x h with its keyed mutex and shared handle. When `retire`
  // is set the current texture stays alive (the window may still show it) until
  // `release_retired`; otherwise it is released first. False on any failure, with whatever was
  // created released again.
  bool (*create)(void* user, uint32_t width, uint32_t height, bool retire);
  // AcquireSync(key 0, timeout 0): 0 when acquired, 0x80 when abandoned, else the wait result.
  uint32_t (*acquire)(void* user);
  // Writes the chosen slot's picture into the shared texture (anti-aliased or copied), hands it
  // to the presented-frame dump and flushes the device.
  void (*write)(void* user, uint32_t slot, uint32_t width, uint32_t height);
  // ReleaseSync(key 0); false on failure.
  bool (*release)(void* user);
  // Tells the window about the current texture (its handle, width, height) or, with `none`,
  // withdraws it.
  void (*publish_handle)(void* user, bool none, uint32_t width, uint32_t height);
  void (*release_retired)(void* user);
  // Releases the retired texture, the target view, the keyed mutex and the texture.
  void (*release_all)(void* user);
  void (*bump_serial)(void* user);
  void (*set_source)(void* user, uint32_t width, uint32_t height);
};

// VEXLIN_GPU_PUBFIRST, VEXLIN_GPU_NORTFLIPS, VEXLIN_FPS_CAP_DROP and VEXLIN_QVX_PRESENT_TRACE.
struct PublishConfig {
  bool first_match = false;
  uint32_t no_target_limit = 3;
  bool drop_mode = false;
  bool trace = false;
};
// The configuration from the four variables' texts (null = unset).
PublishConfig publish_config_from(const char* pubfirst, const char* nortflips, const char* drop, const char* trace);

struct PublishState {
  bool exists = false;  // a shared texture exists (width x height)
  uint32_t width = 0, height = 0;
  bool retired = false;    // the previous texture is kept until the current one is announced
  bool published = false;  // the current texture has been announced to the window
  bool failed = false;     // creation failed once: no publication for the rest of the run
  std::atomic<bool> abandoned{false};
  uint32_t no_target_flips = 0;
  uint64_t drop_deadline = 0;
  uint32_t drop_limit = 0;
  uint32_t trace_serial = 0;
  // The performance line's counters: frames published, flips without a matching target, flips
  // with more than one.
  uint32_t pub = 0, pub_nort = 0, pub_multi = 0;
};

// The slot holding the flipped surface: the largest matching one (on equal areas the one used
// last; an earlier slot wins a full tie), or the first with `first_match`. -1 when none matches;
// `matches` receives the number of matching slots.
int32_t publish_choose_target(const PublishCandidate* slots, uint32_t count, uint32_t flip_address, bool first_match,
                              uint32_t* matches);
// The guest-visible size of the published picture: scale x (full width / AA x), scale x
// (height / AA y); 0 becomes 640 and 480.
void publish_source_size(const PublishCandidate& c, uint32_t scale, uint32_t* width, uint32_t* height);

struct PublishFlip {
  uint32_t flip_address;
  uint32_t frame;  // the renderer's frame number (trace lines)
  uint32_t scale;  // render scale, at least 1
  uint32_t limit;  // the FPS limit in force (0: uncapped)
};
// One flip's publication. Returns the slot that was published (its drawn flag is cleared in
// `slots`), or -1 when nothing was published.
int32_t publish_frame(PublishState& s, const PublishOps& ops, const PublishConfig& config, PublishCandidate* slots,
                      uint32_t count, const PublishFlip& flip);
// Withdraws the shared frame from the window and releases it; the next flip with a target
// creates a new one.
void unpublish_frame(PublishState& s, const PublishOps& ops);
// Back to the start state (after `unpublish_frame`): a new run of publication.
void publish_state_reset(PublishState& s);
// A shared texture holding a frame has been announced to the window and publication has not
// failed for the run.
bool publish_announced(const PublishState& s);
// The window thread saw an abandoned keyed mutex: the next flip rebuilds the shared frame.
void note_keyed_mutex_abandoned(PublishState& s);
