// The sound library's device: the processor's guest tables and registers, the effects image, the
// listener and its deferred settings, and the per-frame work.
#include <cstring>

#include "kernel/kernel_memory.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/mmio_trap.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound.h"
#include "sdk/dsound/dsound_state.h"

namespace {
DsoundState g_host;

constexpr uint32_t SEGMENT_BYTES = 256 * 8;
constexpr uint32_t NOTIFIER_BYTES = apuvoice::VOICES * 64;

DsDeviceRecord* dev() { return g_host.device ? &guest_ref<DsDeviceRecord>(g_host.device) : nullptr; }

void free_tables(DsDeviceRecord& d) {
  for (uint32_t block : {d.voices, d.sge, d.segments, d.notifiers})
    if (block) MmFreeContiguousMemory(block);
}

// Sets every 3-D buffer's sends again after the listener or a buffer's 3-D parameters changed.
void program_all_3d() {
  for (uint32_t v = 0; v < DS_3D_VOICES; ++v)
    if (const uint32_t b = g_host.voice_buffer[v]) buffer_program_sends(b);
}

uint32_t listener_setter(uint32_t device, const char* who, uint32_t apply, uint32_t bit, DsVec3 DsDeviceRecord::*now,
                         DsVec3 DsDeviceRecord::*later, const DsVec3& value, const DsVec3* top = nullptr) {
  DsDeviceRecord* d = device_record(device, who);
  if (!d) return DSOUND_INVALID_PARAM;
  if (apply == DSOUND_APPLY_DEFERRED) {
    d->*later = value;
    if (top) d->pending_top = *top;
    d->pending |= bit;
    return DSOUND_OK;
  }
  d->*now = value;
  if (top) d->listener_top = *top;
  program_all_3d();
  return DSOUND_OK;
}
}  // namespace

DsoundState& dsound_host() { return g_host; }

// The processor's registers are reached by its direct road where the runtime routes the window to
// it; otherwise through the window itself (trapped pages fault into the processor, plain memory
// is memory).
void apu_store(uint32_t offset, uint32_t value) {
  if (!mmio_direct_store(APU_TRAP_BASE + offset, value))
    *reinterpret_cast<volatile uint32_t*>(g2h(APU_TRAP_BASE + offset)) = value;
}
uint32_t apu_load(uint32_t offset) {
  uint32_t value = 0;
  if (mmio_direct_load(APU_TRAP_BASE + offset, value)) return value;
  return *reinterpret_cast<volatile uint32_t*>(g2h(APU_TRAP_BASE + offset));
}
void apu_method(uint32_t method, uint32_t arg) { apu_store(apureg::METHOD_PORT + method, arg); }

uint32_t voice_record_read(uint32_t voice, uint32_t offset) {
  const DsDeviceRecord* d = dev();
  return d ? guest_read<uint32_t>(d->voices + apuvoice::RECORD_BYTES * voice + offset) : 0;
}
void voice_record_write(uint32_t voice, uint32_t offset, uint32_t value) {
  if (const DsDeviceRecord* d = dev()) guest_write<uint32_t>(d->voices + apuvoice::RECORD_BYTES * voice + offset, value);
}

void voice_unlink(uint32_t voice, uint32_t list) {
  using namespace apuvoice;
  const uint32_t head_reg = apureg::LIST0HEAD + apureg::LIST_STRIDE * list;
  const uint32_t next = voice_record_read(voice, LINK) & LINK_MASK;
  uint32_t cur = apu_load(head_reg) & LINK_MASK;
  if (cur == voice) {
    apu_store(head_reg, next);
  } else {
    // Bounded walk: a damaged list cannot hang the game.
    for (uint32_t steps = 0; cur < VOICES && steps < VOICES; ++steps) {
      const uint32_t word = voice_record_read(cur, LINK);
      if ((word & LINK_MASK) == voice) {
        voice_record_write(cur, LINK, (word & ~LINK_MASK) | next);
        break;
      }
      cur = word & LINK_MASK;
    }
  }
  // The voice keeps its own link: a frame walking the list that stands on it right now still
  // reaches the voices behind it. The next start links it afresh.
}

uint32_t bad_arg(const char* who, const char* what) {
  if (rate_first_then_pow2(g_host.log_bad_arg, 8)) log_line("[DSOUND] %s: %s", who, what);
  return DSOUND_INVALID_PARAM;
}

DsDeviceRecord* device_record(uint32_t device, const char* who) {
  if (!device || device != g_host.device) {
    bad_arg(who, "not the sound device");
    return nullptr;
  }
  return &guest_ref<DsDeviceRecord>(device);
}

uint32_t dsound_device() { return g_host.device; }

uint32_t dsound_create(uint32_t device_out) {
  if (!device_out) return bad_arg("dsound_create", "no place for the device");
  if (g_host.device) {
    ++guest_ref<DsDeviceRecord>(g_host.device).refs;
    guest_write<uint32_t>(device_out, g_host.device);
    return DSOUND_OK;
  }
  const uint32_t device = crt_calloc(1, sizeof(DsDeviceRecord));
  if (!device) return DSOUND_OUT_OF_MEMORY;
  DsDeviceRecord& d = guest_ref<DsDeviceRecord>(device);
  d.voices = MmAllocateContiguousMemory(apuvoice::VOICES * apuvoice::RECORD_BYTES);
  d.sge = MmAllocateContiguousMemory(DS_SGE_PAGES * 8);
  d.segments = MmAllocateContiguousMemory(SEGMENT_BYTES);
  d.notifiers = MmAllocateContiguousMemory(NOTIFIER_BYTES);
  if (!d.voices || !d.sge || !d.segments || !d.notifiers) {
    free_tables(d);
    crt_free(device);
    log_line("[DSOUND] dsound_create: no contiguous memory for the processor's tables");
    return DSOUND_OUT_OF_MEMORY;
  }
  std::memset(g2h(d.voices), 0, apuvoice::VOICES * apuvoice::RECORD_BYTES);
  std::memset(g2h(d.sge), 0, DS_SGE_PAGES * 8);
  std::memset(g2h(d.segments), 0, SEGMENT_BYTES);
  std::memset(g2h(d.notifiers), 0, NOTIFIER_BYTES);
  for (uint32_t v = 0; v < apuvoice::VOICES; ++v) {
    guest_write<uint32_t>(d.voices + apuvoice::RECORD_BYTES * v + apuvoice::LINK, apureg::LIST_END);
    guest_write<uint32_t>(d.voices + apuvoice::RECORD_BYTES * v + apuvoice::HRTF, DS_NO_HRIR);
  }
  d.magic = DS_DEVICE_MAGIC;
  d.refs = 1;
  d.listener_front = {0, 0, 1};
  d.listener_top = {0, 1, 0};
  dsound_reset();
  g_host.device = device;

  // The processor's tables, empty lists, the HRTF submix bins of the 3-D voices (sends 0-3 to
  // front left, front right, left, right), then the engine and the front end running.
  apu_store(apureg::VOICEBASE, MmGetPhysicalAddress(d.voices));
  apu_store(apureg::SGEBASE, MmGetPhysicalAddress(d.sge));
  apu_store(apureg::SEGBASE, MmGetPhysicalAddress(d.segments));
  apu_store(apureg::FENOTIFY, MmGetPhysicalAddress(d.notifiers));
  for (uint32_t l = 0; l < 3; ++l) apu_store(apureg::LIST0HEAD + apureg::LIST_STRIDE * l, apureg::LIST_END);
  apu_method(apumethod::HRTF_SUBMIX_BINS, DS_BIN_LEFT | DS_BIN_RIGHT << 8 | DS_BIN_LEFT << 16 | DS_BIN_RIGHT << 24);
  apu_store(apureg::SECTL, apureg::SECTL_RUN);
  apu_store(apureg::FECTL, 0);
  guest_write<uint32_t>(device_out, device);
  return DSOUND_OK;
}

uint32_t dsound_release(uint32_t device) {
  DsDeviceRecord* d = device_record(device, "dsound_release");
  if (!d) return DSOUND_INVALID_PARAM;
  if (--d->refs) return DSOUND_OK;
  for (uint32_t v = 0; v < apuvoice::VOICES; ++v)
    if (const uint32_t b = g_host.voice_buffer[v]) dsound_buffer_release(b);
  apu_store(apureg::SECTL, 0);
  d->magic = 0;
  free_tables(*d);
  crt_free(device);
  dsound_reset();
  return DSOUND_OK;
}

uint32_t dsound_use_full_hrtf() {
  DsDeviceRecord* d = dev();
  if (!d) return DSOUND_NO_DEVICE;
  if (d->full_hrtf) return DSOUND_OK;
  // The processor's HRIR table, then every 3-D buffer placed again through it.
  hrir_table_program();
  d->full_hrtf = 1;
  program_all_3d();
  return DSOUND_OK;
}

uint32_t dsound_download_effects_image(uint32_t device, uint32_t image, uint32_t length, uint32_t location,
                                       uint32_t descriptor_out) {
  DsDeviceRecord* d = device_record(device, "dsound_download_effects_image");
  if (!d) return DSOUND_INVALID_PARAM;
  if (!image || !length || !guest_mapped(image, length))
    return bad_arg("dsound_download_effects_image", "no image bytes");
  // The processor's DSP cores run no code here: the image is accepted and described, not run.
  (void)location;
  d->effects_loaded = 1;
  d->effects_descriptor[0] = length;
  d->effects_descriptor[1] = 0;
  if (descriptor_out) guest_write<uint32_t>(descriptor_out, device + offsetof(DsDeviceRecord, effects_descriptor));
  return DSOUND_OK;
}

uint32_t dsound_set_listener_position(uint32_t device, float x, float y, float z, uint32_t apply) {
  return listener_setter(device, "dsound_set_listener_position", apply, DS_PENDING_POSITION,
                         &DsDeviceRecord::listener_position, &DsDeviceRecord::pending_position, DsVec3{x, y, z});
}

uint32_t dsound_set_listener_orientation(uint32_t device, float fx, float fy, float fz, float tx, float ty, float tz,
                                         uint32_t apply) {
  const DsVec3 top{tx, ty, tz};
  return listener_setter(device, "dsound_set_listener_orientation", apply, DS_PENDING_ORIENTATION,
                         &DsDeviceRecord::listener_front, &DsDeviceRecord::pending_front, DsVec3{fx, fy, fz}, &top);
}

uint32_t dsound_commit_deferred_settings(uint32_t device) {
  DsDeviceRecord* d = device_record(device, "dsound_commit_deferred_settings");
  if (!d) return DSOUND_INVALID_PARAM;
  if (d->pending & DS_PENDING_POSITION) d->listener_position = d->pending_position;
  if (d->pending & DS_PENDING_ORIENTATION) {
    d->listener_front = d->pending_front;
    d->listener_top = d->pending_top;
  }
  d->pending = 0;
  for (uint32_t v = 0; v < DS_3D_VOICES; ++v) {
    const uint32_t b = g_host.voice_buffer[v];
    if (!b) continue;
    DsBufferRecord& r = guest_ref<DsBufferRecord>(b);
    if (r.pending & DS_PENDING_POSITION) r.position = r.pending_position;
    if (r.pending & DS_PENDING_MIN) r.min_distance = r.pending_min;
    if (r.pending & DS_PENDING_MAX) r.max_distance = r.pending_max;
    r.pending = 0;
  }
  program_all_3d();
  return DSOUND_OK;
}

void dsound_do_work() {
  if (!g_host.device) return;
  for (uint32_t v = 0; v < apuvoice::VOICES; ++v) {
    const uint32_t b = g_host.voice_buffer[v];
    if (!b) continue;
    DsBufferRecord& r = guest_ref<DsBufferRecord>(b);
    if (!r.playing) continue;
    buffer_notify(b);
    // A voice the processor stopped (end of a one-shot buffer) leaves its list here.
    if (!(voice_record_read(v, apuvoice::STATUS) & apuvoice::STATUS_ACTIVE)) buffer_halt(b, true);
  }
}

void dsound_reset() {
  g_host.device = 0;
  std::memset(g_host.voice_buffer, 0, sizeof g_host.voice_buffer);
  std::memset(g_host.sge_used, 0, sizeof g_host.sge_used);
  for (RateLimit* rl : {&g_host.log_bad_arg, &g_host.log_no_voice, &g_host.log_no_pages}) rl->reset();
}
// The device and buffer records named here live in the window's memory.
FORGET_WITH_GUEST_WINDOW(dsound_reset);
