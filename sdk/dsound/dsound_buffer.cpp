// The sound library's buffers: each owns one processor voice, plays caller memory mapped through
// the buffer page table, and turns volume, mix bins and 3-D placement into the voice's send
// volumes (12-bit attenuations in 1/64 dB).
#include <algorithm>
#include <cmath>

#include "kernel/kernel_memory.h"
#include "kernel/kernel_sync.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound.h"
#include "sdk/dsound/dsound_state.h"

namespace {

// Both the data split into page-table entries and the offset part of a voice's start address use
// this size.
constexpr uint32_t PAGE = 0x1000;
constexpr uint32_t SILENT = 0xFFF;        // attenuation of a silent send
// The cap also keeps 8 * count, the byte size of a notification list, at 2048 or less, so that
// product cannot overflow.
constexpr uint32_t MAX_NOTIFICATIONS = 256;
constexpr double PITCH_PER_OCTAVE = 4096.0;
constexpr double OUTPUT_RATE = 48000.0;

bool is_3d(const DsBufferRecord& r) { return (r.flags & DSOUND_BUF_3D) != 0; }
// The list follows from the creation flags, so the list a play links the voice into is the one
// buffer_halt later unlinks it from.
uint32_t list_of(const DsBufferRecord& r) { return is_3d(r) ? DS_LIST_3D : DS_LIST_2D; }
bool adpcm(const DsBufferRecord& r) { return r.tag == WAVE_FORMAT_ADPCM4; }

// Sample frames <-> bytes of the buffer's data.
uint32_t bytes_to_frames(const DsBufferRecord& r, uint32_t bytes) {
  // ADPCM divides first, so a partial block counts for nothing. 16-bit stereo PCM has a
  // block_align of 4, so 4096 bytes are 1024 frames. dsound_create_buffer accepts no format with a
  // zero block_align, so the division is defined.
  return adpcm(r) ? bytes / r.block_align * apuvoice::ADPCM_BLOCK_SAMPLES : bytes / r.block_align;
}
uint32_t frames_to_bytes(const DsBufferRecord& r, uint32_t frames) {
  // An ADPCM frame inside a block maps to the first byte of that block, so cursors for such data
  // move in whole blocks.
  return adpcm(r) ? frames / apuvoice::ADPCM_BLOCK_SAMPLES * r.block_align : frames * r.block_align;
}

// The byte range that play covers: the region, clipped to the data and aligned to blocks.
struct Region {
  uint32_t start, bytes, frames;
};
// The stored region is clipped here on each use and not when it is set. With 1000 bytes of data, a
// block_align of 4, a region start of 102 and a length of 0 (meaning the rest), start becomes 100,
// bytes 900 and frames 225. A start past the end gives an empty region, which callers must test
// before using frames - 1.
Region region_of(const DsBufferRecord& r) {
  Region g{};
  g.start = std::min(r.region_start, r.length);
  g.start -= g.start % r.block_align;
  const uint32_t rest = r.length - g.start;
  g.bytes = r.region_length ? std::min(r.region_length, rest) : rest;
  g.frames = bytes_to_frames(r, g.bytes);
  return g;
}

bool voice_active(const DsBufferRecord& r) {
  return (voice_record_read(r.voice, apuvoice::STATUS) & apuvoice::STATUS_ACTIVE) != 0;
}

// The play cursor in bytes of the data.
uint32_t play_cursor(const DsBufferRecord& r) {
  // The voice record is read only while the buffer counts as playing; otherwise the stored cursor
  // is the answer. Code that stops a buffer therefore has to save the cursor before it clears the
  // playing flag.
  if (!r.playing) return r.cursor;
  const Region g = region_of(r);
  if (!g.frames) return g.start;
  const uint32_t pos = voice_record_read(r.voice, apuvoice::POSITION) & apuvoice::POSITION_MASK;
  // The voice counts frames from the start of the region, so the region's start is added back. The
  // clamp keeps the cursor inside the region even if the voice reports a position at or beyond its
  // end.
  return g.start + frames_to_bytes(r, std::min(pos, g.frames - 1));
}

// The voice's position for a byte cursor (0 outside the region).
uint32_t region_frame(const DsBufferRecord& r, const Region& g, uint32_t cursor) {
  // A cursor outside the region makes the voice begin at the region's first frame.
  if (cursor < g.start || cursor >= g.start + g.bytes) return 0;
  return bytes_to_frames(r, cursor - g.start);
}

uint32_t attenuation(double hundredths) {
  // Not a number (a 3-D placement from NaN coordinates) is silence, as is anything below -100 dB.
  if (!(hundredths > DSOUND_VOLUME_MIN)) return SILENT;
  // Converts hundredths of a decibel to 1/64 dB steps: -600 (6 dB down) gives 384. A sum above
  // zero gives 0, since a send can only attenuate. The 12-bit range ends just short of 64 dB, so
  // -7000 gives 4480 and is held at SILENT.
  const double a = std::round(-hundredths * 64.0 / 100.0);
  return a <= 0 ? 0 : a >= SILENT ? SILENT : static_cast<uint32_t>(a);
}

// Pitch is logarithmic around the output rate: 48000 Hz gives 0, 24000 Hz gives -4096 and 44100 Hz
// gives -501. The clamp keeps the result within the signed 16 bits that the pitch method carries
// in its upper half. The rate must not be zero.
int32_t pitch_of_rate(double hz) {
  const double p = std::round(PITCH_PER_OCTAVE * std::log2(hz / OUTPUT_RATE));
  return static_cast<int32_t>(std::clamp(p, -32768.0, 32767.0));
}

// Returns the buffer's page-table entries and marks it as having no data. With a count of zero the
// loop does nothing, so this also works on a buffer that never had data. Callers halt the voice
// first, because the entries can be handed to another buffer straight afterwards.
void free_pages(DsBufferRecord& r) {
  for (uint32_t k = 0; k < r.sge_count; ++k) dsound_host().sge_used[r.sge_first + k] = 0;
  r.sge_first = r.sge_count = 0;
  r.data = r.length = 0;
}

// Maps `pages` pages from `data` into a free run of the page table; false when none is left.
bool map_pages(DsBufferRecord& r, uint32_t data, uint32_t pages) {
  DsoundState& h = dsound_host();
  // First-fit search for a run of adjacent free entries; the run must be unbroken because the
  // voice addresses its data as one linear range.
  for (uint32_t first = 0; first + pages <= DS_SGE_PAGES;) {
    uint32_t n = 0;
    while (n < pages && !h.sge_used[first + n]) ++n;
    if (n < pages) {
      // Entry first + n is taken, so no run can include it and the search resumes just after it.
      // Looking for 3 pages from entry 4 with entry 5 in use gives n = 1 and continues at entry 6.
      first += n + 1;
      continue;
    }
    for (uint32_t k = 0; k < pages; ++k) {
      h.sge_used[first + k] = 1;
      apu_method(apumethod::SGE_INDEX, first + k);
      // Each page is translated on its own, so the data need not be contiguous in physical memory.
      // The base is rounded down to a page; the offset within the first page is added back when
      // BUFFER_START is written.
      apu_method(apumethod::SGE_PAGE, MmGetPhysicalAddress((data & ~(PAGE - 1)) + k * PAGE));
    }
    r.sge_first = first;
    r.sge_count = pages;
    return true;
  }
  return false;
}

uint32_t format_word(const DsBufferRecord& r) {
  // The bins of the last two sends share this word with the sample format and the loop flag, so a
  // change to either the loop flag or those bins means sending the whole word again.
  return r.voice_format | (r.looping ? apuvoice::FMT_LOOP : 0) | (r.send_bin[6] & 31) | (r.send_bin[7] & 31) << 5;
}

// Voice fields that a play sets: the voice is locked so that no frame renders it half-written.
void program_voice(uint32_t buffer, const Region& g, uint32_t position) {
  using namespace apumethod;
  // The region must hold at least one frame, or the end position below would wrap around. The
  // looping flag must already be set as well, because the format word sent along with the sends
  // includes it.
  DsBufferRecord& r = guest_ref<DsBufferRecord>(buffer);
  apu_method(SET_CURRENT, r.voice);
  apu_method(VOICE_LOCK, 1);
  for (uint32_t m : {CFG_ENV0, CFG_ENVA, CFG_ENV1, CFG_ENVF, CFG_MISC, CFG_RELEASE, FILTER_0, FILTER_1})
    apu_method(m, 0);
  // Only the low 16 bits of the signed pitch survive the shift, as two's complement: -4096 becomes
  // 0xF0000000.
  apu_method(PITCH, static_cast<uint32_t>(r.pitch) << 16);
  // The address is linear in the page table's space: first entry times page size, plus the data's
  // offset in its first page, plus the region start. With first entry 10, data at an offset of
  // 0x345 and a region start of 0x100, it is 0xA445.
  apu_method(BUFFER_START, r.sge_first * PAGE + (r.data & (PAGE - 1)) + g.start);
  apu_method(LOOP_START, 0);
  // Positions are relative to BUFFER_START and the end is the last frame played, so 225 frames end
  // at 224 and a loop goes back to 0.
  apu_method(END_POSITION, g.frames - 1);
  buffer_program_sends(buffer);
  apu_method(SET_ANTECEDENT, (list_of(r) + 1) << 16);
  apu_method(VOICE_START, r.voice);  // both envelopes off: full gain at once
  apu_method(POSITION, position);
  // The voice is selected again so that the unlock reaches the same voice that was locked.
  apu_method(SET_CURRENT, r.voice);
  apu_method(VOICE_LOCK, 0);
}

template <class F>
uint32_t with_buffer(uint32_t buffer, const char* who, F&& f) {
  // The shared entry check of the buffer routines: the body runs only on a record that passed
  // buffer_record, which has already logged the refusal otherwise.
  DsBufferRecord* r = buffer_record(buffer, who);
  return r ? f(*r) : DSOUND_INVALID_PARAM;
}

template <class F>
uint32_t three_d_setter(uint32_t buffer, const char* who, uint32_t apply, uint32_t bit, F&& set) {
  // Immediate values go into the live field and are heard at once through the sends. Deferred ones
  // go into a separate pending field with their bit set, leaving the live placement as it was. Any
  // apply value other than DSOUND_APPLY_DEFERRED counts as immediate.
  return with_buffer(buffer, who, [&](DsBufferRecord& r) {
    if (!is_3d(r)) return bad_arg(who, "not a 3-D buffer");
    const bool later = apply == DSOUND_APPLY_DEFERRED;
    set(r, later);
    if (later) r.pending |= bit;
    else buffer_program_sends(buffer);
    return DSOUND_OK;
  });
}

// Runs `apply` (buffer record, count, entries, who) on a readable {count, entries} mix-bin
// record, then programs the sends; an unusable record is refused with a log line.
template <class F>
uint32_t with_mix_bins(uint32_t buffer, uint32_t record, const char* who, F&& apply) {
  return with_buffer(buffer, who, [&](DsBufferRecord& r) {
    if (!record || !guest_mapped(record, 8)) return bad_arg(who, "no mix-bin record");
    const uint32_t count = guest_read<uint32_t>(record), entries = guest_read<uint32_t>(record + 4);
    // The count is bounded before it is multiplied, so the size of the entry array cannot overflow
    // in the mapping check.
    if (!count || count > DS_SENDS || !guest_mapped(entries, count * 8)) return bad_arg(who, "bad mix-bin count");
    // The callback has to refuse bad entries before it changes the record, because the sends are
    // not programmed again after a failure.
    const uint32_t status = apply(r, count, entries, who);
    if (status == DSOUND_OK) buffer_program_sends(buffer);
    return status;
  });
}

}  // namespace

DsBufferRecord* buffer_record(uint32_t buffer, const char* who) {
  // The order matters: the address must be known to be mapped before its first word is read for
  // the magic number. Handles are also refused while no device exists.
  if (!buffer || !dsound_host().device || !guest_mapped(buffer, sizeof(DsBufferRecord)) ||
      guest_read<uint32_t>(buffer) != DS_BUFFER_MAGIC) {
    bad_arg(who, "not a sound buffer");
    return nullptr;
  }
  return &guest_ref<DsBufferRecord>(buffer);
}

// Recomputes every send from the record and writes the complete set, so any change to volume, bins
// or placement can simply call it. It leaves this buffer's voice selected as the current one.
void buffer_program_sends(uint32_t buffer) {
  using namespace apumethod;
  DsBufferRecord& r = guest_ref<DsBufferRecord>(buffer);
  DsPlacement place{0, 0, DS_NO_HRIR};
  if (is_3d(r)) place = buffer_placement(r, guest_ref<DsDeviceRecord>(r.device));
  uint32_t att[DS_SENDS];
  for (uint32_t s = 0; s < DS_SENDS; ++s) {
    // Unused sends are silenced explicitly, since their bin fields still name a bin (0) that would
    // otherwise receive sound.
    if (s >= r.send_count) {
      att[s] = SILENT;
      continue;
    }
    double v = static_cast<double>(r.volume) + r.send_volume[s];
    // Even sends take the left ear's level and odd sends the right's, which matches the default
    // pair of bins. A caller's own mix bins on a 3-D buffer follow the same alternation by their
    // order in the list.
    if (is_3d(r)) v += (s & 1) ? place.right : place.left;
    att[s] = attenuation(v);
  }
  const uint32_t* b = r.send_bin;
  auto nib = [&](uint32_t s, int k) { return (att[s] >> (4 * k)) & 0xF; };
  apu_method(SET_CURRENT, r.voice);
  // Six bins of five bits each, in two groups of three; bit 15 is left empty so that the second
  // group starts at bit 16. A bin above 31 would spill into its neighbour, which is why
  // dsound_buffer_set_mix_bins refuses it.
  apu_method(CFG_SENDS, b[0] | b[1] << 5 | b[2] << 10 | b[3] << 16 | b[4] << 21 | b[5] << 26);
  apu_method(CFG_FORMAT, format_word(r));
  // Each word carries two full 12-bit attenuations in bits 4-15 and 20-31. Sends 6 and 7 are
  // spread over the free low nibbles of the three words, lowest nibble first: an attenuation of
  // 0xABC for send 6 puts C here, B in VOLUME_B and A in VOLUME_C.
  apu_method(VOLUME_A, att[0] << 4 | att[1] << 20 | nib(6, 0) | nib(7, 0) << 16);
  apu_method(VOLUME_B, att[2] << 4 | att[3] << 20 | nib(6, 1) | nib(7, 1) << 16);
  apu_method(VOLUME_C, att[4] << 4 | att[5] << 20 | nib(6, 2) | nib(7, 2) << 16);
  // The HRIR entry is loaded when the direction's entry changes (the filter glides to it).
  if ((voice_record_read(r.voice, apuvoice::HRTF) & 0xFFFF) != place.hrir) apu_method(CFG_HRTF, place.hrir);
}

void buffer_notify(uint32_t buffer) {
  DsBufferRecord& r = guest_ref<DsBufferRecord>(buffer);
  const uint32_t now = play_cursor(r), last = r.notify_last;
  // Without movement there is nothing to report, and the wrap test below would take equal cursors
  // for a full lap and fire every offset.
  if (!r.notify_count || now == last) return;
  for (uint32_t k = 0; k < r.notify_count; ++k) {
    const uint32_t at = r.notify_positions + 8 * k;
    const uint32_t offset = guest_read<uint32_t>(at);
    // This marker is larger than any cursor and would pass the wrap test, so it is left to
    // buffer_halt.
    if (offset == DSOUND_NOTIFY_ON_STOP) continue;
    // The range excludes the old cursor and includes the new one, so no offset fires twice for one
    // pass. When the cursor has wrapped from 900 to 100, offsets 950 and 50 fire and 500 does not.
    const bool passed = last < now ? offset > last && offset <= now : offset > last || offset <= now;
    if (passed) NtSetEvent(guest_read<uint32_t>(at + 4), 0);
  }
  r.notify_last = now;
}

void buffer_halt(uint32_t buffer, bool notify) {
  DsBufferRecord& r = guest_ref<DsBufferRecord>(buffer);
  // The playing flag also means that the voice is linked in its list, so a second halt neither
  // unlinks again nor repeats the stop events.
  if (!r.playing) return;
  // A voice that reached its end is already inactive and needs no off command, but it still has to
  // be unlinked.
  if (voice_active(r)) apu_method(apumethod::VOICE_OFF, r.voice);
  voice_unlink(r.voice, list_of(r));
  r.playing = 0;
  if (!notify) return;
  for (uint32_t k = 0; k < r.notify_count; ++k) {
    const uint32_t at = r.notify_positions + 8 * k;
    if (guest_read<uint32_t>(at) == DSOUND_NOTIFY_ON_STOP) NtSetEvent(guest_read<uint32_t>(at + 4), 0);
  }
}

uint32_t dsound_create_buffer(uint32_t device, uint32_t desc, uint32_t buffer_out) {
  static const char* who = "dsound_create_buffer";
  if (!device_record(device, who)) return DSOUND_INVALID_PARAM;
  if (!buffer_out || !desc || !guest_mapped(desc, sizeof(DsBufferDesc))) return bad_arg(who, "no description");
  const DsBufferDesc dd = guest_read<DsBufferDesc>(desc);
  if (dd.size != sizeof(DsBufferDesc) || !dd.format || !guest_mapped(dd.format, sizeof(DsWaveFormat)))
    return bad_arg(who, "bad description");
  const DsWaveFormat f = guest_read<DsWaveFormat>(dd.format);
  // The block size must agree with channels and bits, because all later byte and frame arithmetic
  // relies on it: 16-bit stereo needs exactly 4.
  const bool pcm = f.tag == WAVE_FORMAT_PCM && (f.bits == 8 || f.bits == 16) && f.block_align == f.channels * f.bits / 8;
  const bool ima = f.tag == WAVE_FORMAT_ADPCM4 && f.block_align == apuvoice::ADPCM_BLOCK_BYTES * f.channels;
  // A zero rate is refused since the pitch is the logarithm of the rate.
  if ((f.channels != 1 && f.channels != 2) || !(pcm || ima) || !f.rate) return bad_arg(who, "unsupported format");

  DsoundState& h = dsound_host();
  const bool three_d = (dd.flags & DSOUND_BUF_3D) != 0;
  // Voices are split by kind: 3-D buffers search from 0 up to DS_3D_VOICES, the others from there
  // to the end. One kind can run out while the other still has free voices.
  uint32_t voice = three_d ? 0 : DS_3D_VOICES;
  const uint32_t last = three_d ? DS_3D_VOICES : apuvoice::VOICES;
  while (voice < last && h.voice_buffer[voice]) ++voice;
  if (voice == last) {
    if (rate_first_then_pow2(h.log_no_voice, 4)) log_line("[DSOUND] %s: every voice is taken", who);
    return DSOUND_NO_VOICE;
  }
  // Zeroed memory supplies the remaining defaults: full volume, no data, no page entries, no
  // notifications and a stopped state.
  const uint32_t buffer = crt_calloc(1, sizeof(DsBufferRecord));
  if (!buffer) return DSOUND_OUT_OF_MEMORY;
  DsBufferRecord& r = guest_ref<DsBufferRecord>(buffer);
  r.magic = DS_BUFFER_MAGIC;
  r.device = device;
  r.flags = dd.flags;
  r.voice = voice;
  r.tag = f.tag;
  r.channels = f.channels;
  r.rate = f.rate;
  r.block_align = f.block_align;
  // Voice format: interleaved samples (PCM) or 36-byte blocks (ADPCM) per frame, less one;
  // stereo; sample size and container.
  const uint32_t size = ima ? 0 : f.bits == 8 ? 0 : 1, container = ima ? 2 : f.bits == 8 ? 0 : 1;
  // For 16-bit stereo PCM this is 0x50010000 plus the stereo flag: one extra sample per frame in
  // bit 16, size 1 at bit 28 and container 1 at bit 30.
  r.voice_format = (f.channels - 1u) << 16 | (f.channels == 2 ? apuvoice::FMT_STEREO : 0) | size << 28 | container << 30;
  r.pitch = pitch_of_rate(f.rate);
  r.send_count = 2;
  r.send_bin[0] = DS_BIN_LEFT;
  r.send_bin[1] = DS_BIN_RIGHT;
  r.min_distance = 1.0f;
  r.max_distance = 1e9f;
  // The voice is claimed only after the allocation has succeeded, so the earlier failure returns
  // have nothing to undo.
  h.voice_buffer[voice] = buffer;
  guest_write<uint32_t>(buffer_out, buffer);
  return DSOUND_OK;
}

uint32_t dsound_buffer_release(uint32_t buffer) {
  return with_buffer(buffer, "dsound_buffer_release", [&](DsBufferRecord& r) {
    // The voice stops before its pages and its slot are given up, and no stop events are set on
    // release.
    buffer_halt(buffer, false);
    free_pages(r);
    if (r.notify_positions) crt_free(r.notify_positions);
    dsound_host().voice_buffer[r.voice] = 0;
    // Clearing the magic number before the free lets buffer_record refuse the old handle for as
    // long as that memory is not reused.
    r.magic = 0;
    crt_free(buffer);
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_set_buffer_data(uint32_t buffer, uint32_t data, uint32_t length) {
  static const char* who = "dsound_buffer_set_buffer_data";
  return with_buffer(buffer, who, [&](DsBufferRecord& r) {
    if (data && length && !guest_mapped(data, length)) return bad_arg(who, "data outside guest memory");
    // From here the old data is gone even if the new mapping fails: the buffer then stays
    // detached, and play refuses it.
    buffer_halt(buffer, false);
    free_pages(r);
    // The play region is reset too, so a caller has to set it after the data and not before.
    r.cursor = r.region_start = r.region_length = r.notify_last = 0;
    if (!data || !length) return DSOUND_OK;  // detached
    // Counts the pages touched, including the offset into the first. Data at 0x12345 with length
    // 0x2000 spans 3 pages, although the length alone would fill 2.
    const uint32_t pages = ((data & (PAGE - 1)) + length + PAGE - 1) / PAGE;
    if (!map_pages(r, data, pages)) {
      if (rate_first_then_pow2(dsound_host().log_no_pages, 4))
        log_line("[DSOUND] %s: no room in the buffer page table for %u pages", who, pages);
      return DSOUND_OUT_OF_MEMORY;
    }
    r.data = data;
    r.length = length;
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_set_play_region(uint32_t buffer, uint32_t start, uint32_t length) {
  return with_buffer(buffer, "dsound_buffer_set_play_region", [&](DsBufferRecord& r) {
    r.region_start = start;
    r.region_length = length;
    if (r.playing) {
      // A playing voice takes the new range at once; its position within the range stays.
      const Region g = region_of(r);
      // An empty range is not sent, because its end position would wrap; the voice keeps the range
      // it had.
      if (g.frames) {
        apu_method(apumethod::SET_CURRENT, r.voice);
        apu_method(apumethod::BUFFER_START, r.sge_first * PAGE + (r.data & (PAGE - 1)) + g.start);
        apu_method(apumethod::END_POSITION, g.frames - 1);
      }
    }
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_set_current_position(uint32_t buffer, uint32_t offset) {
  static const char* who = "dsound_buffer_set_current_position";
  return with_buffer(buffer, who, [&](DsBufferRecord& r) {
    if (offset > r.length) return bad_arg(who, "offset past the data");
    r.cursor = offset - offset % r.block_align;
    if (r.playing) {
      apu_method(apumethod::SET_CURRENT, r.voice);
      apu_method(apumethod::POSITION, region_frame(r, region_of(r), r.cursor));
    }
    // The jump itself sets no events: the next check starts from the new cursor, not from the old
    // one.
    r.notify_last = r.cursor;
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_get_current_position(uint32_t buffer, uint32_t play_out, uint32_t write_out) {
  return with_buffer(buffer, "dsound_buffer_get_current_position", [&](DsBufferRecord& r) {
    // Play and write cursors are reported as the same position, and either output address may be
    // 0.
    const uint32_t at = play_cursor(r);
    if (play_out) guest_write<uint32_t>(play_out, at);
    if (write_out) guest_write<uint32_t>(write_out, at);
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_play(uint32_t buffer, uint32_t, uint32_t, uint32_t flags) {
  static const char* who = "dsound_buffer_play";
  return with_buffer(buffer, who, [&](DsBufferRecord& r) {
    const Region g = region_of(r);
    // This check is what allows program_voice to use frames - 1.
    if (!r.data || !g.frames) return bad_arg(who, "no data to play");
    r.looping = (flags & DSOUND_PLAY_LOOP) ? 1 : 0;
    if (flags & DSOUND_PLAY_FROM_REGION_START) r.cursor = g.start;
    if (r.playing && voice_active(r)) {
      // Already playing: only the loop flag (and a restart of the region) change.
      apu_method(apumethod::SET_CURRENT, r.voice);
      apu_method(apumethod::CFG_FORMAT, format_word(r));
      if (flags & DSOUND_PLAY_FROM_REGION_START) apu_method(apumethod::POSITION, 0);
      return DSOUND_OK;
    }
    buffer_halt(buffer, false);  // a voice that ended since the last frame's work leaves its list
    const uint32_t position = region_frame(r, g, r.cursor);
    // Taken from the frame the voice really starts at, which is the region start when the cursor
    // lies outside the region. A notification exactly at that offset does not fire until play
    // comes round to it again.
    r.notify_last = g.start + frames_to_bytes(r, position);
    program_voice(buffer, g, position);
    r.playing = 1;
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_stop(uint32_t buffer) {
  return with_buffer(buffer, "dsound_buffer_stop", [&](DsBufferRecord& r) {
    if (r.playing) {
      const bool ended = !voice_active(r);
      // The cursor is saved while the playing flag is still set. Stopping in mid-play keeps the
      // position for the next play, while a voice that ran to its end goes back to the region
      // start.
      r.cursor = ended ? region_of(r).start : play_cursor(r);
      buffer_halt(buffer, true);
    }
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_get_status(uint32_t buffer, uint32_t status_out) {
  static const char* who = "dsound_buffer_get_status";
  if (!status_out) return bad_arg(who, "no place for the status");
  return with_buffer(buffer, who, [&](DsBufferRecord& r) {
    // Both conditions are needed: a one-shot voice that has ended reads as stopped here even while
    // its playing flag is still set.
    const bool playing = r.playing && voice_active(r);
    guest_write<uint32_t>(status_out, playing ? DSOUND_STATUS_PLAYING | (r.looping ? DSOUND_STATUS_LOOPING : 0) : 0);
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_set_volume(uint32_t buffer, int32_t volume) {
  return with_buffer(buffer, "dsound_buffer_set_volume", [&](DsBufferRecord& r) {
    r.volume = std::clamp(volume, DSOUND_VOLUME_MIN, DSOUND_VOLUME_MAX);
    buffer_program_sends(buffer);
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_set_pitch(uint32_t buffer, int32_t pitch) {
  return with_buffer(buffer, "dsound_buffer_set_pitch", [&](DsBufferRecord& r) {
    // The value is kept in the record as well as sent, because program_voice writes the pitch
    // again on each play.
    r.pitch = std::clamp(pitch, -32768, 32767);
    apu_method(apumethod::SET_CURRENT, r.voice);
    apu_method(apumethod::PITCH, static_cast<uint32_t>(r.pitch) << 16);
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_set_frequency(uint32_t buffer, uint32_t hz) {
  DsBufferRecord* r = buffer_record(buffer, "dsound_buffer_set_frequency");
  if (!r) return DSOUND_INVALID_PARAM;
  // An hz of 0 selects the format's own rate, which creation guarantees is not zero, so the
  // logarithm is defined. 96000 Hz becomes a pitch of 4096.
  return dsound_buffer_set_pitch(buffer, pitch_of_rate(hz ? hz : r->rate));
}

uint32_t dsound_buffer_set_min_distance(uint32_t buffer, float distance, uint32_t apply) {
  return three_d_setter(buffer, "dsound_buffer_set_min_distance", apply, DS_PENDING_MIN,
                        [&](DsBufferRecord& r, bool later) { (later ? r.pending_min : r.min_distance) = distance; });
}

uint32_t dsound_buffer_set_max_distance(uint32_t buffer, float distance, uint32_t apply) {
  return three_d_setter(buffer, "dsound_buffer_set_max_distance", apply, DS_PENDING_MAX,
                        [&](DsBufferRecord& r, bool later) { (later ? r.pending_max : r.max_distance) = distance; });
}

uint32_t dsound_buffer_set_position(uint32_t buffer, float x, float y, float z, uint32_t apply) {
  const DsVec3 value{x, y, z};
  return three_d_setter(buffer, "dsound_buffer_set_position", apply, DS_PENDING_POSITION,
                        [&](DsBufferRecord& r, bool later) { (later ? r.pending_position : r.position) = value; });
}

uint32_t dsound_buffer_set_i3dl2_source(uint32_t buffer, uint32_t record, uint32_t) {
  static const char* who = "dsound_buffer_set_i3dl2_source";
  return with_buffer(buffer, who, [&](DsBufferRecord& r) {
    if (!record || !guest_mapped(record, sizeof r.i3dl2)) return bad_arg(who, "no source record");
    // The words are stored at once whatever the apply argument says, and nothing is sent to the
    // voice.
    for (uint32_t k = 0; k < 9; ++k) r.i3dl2[k] = guest_read<uint32_t>(record + 4 * k);
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_set_mix_bins(uint32_t buffer, uint32_t mix_bins) {
  return with_mix_bins(buffer, mix_bins, "dsound_buffer_set_mix_bins", [](DsBufferRecord& r, uint32_t count,
                                                                          uint32_t entries, const char* who) {
    // All bins are checked before the first is stored, so a refused list leaves the previous
    // routing whole.
    for (uint32_t k = 0; k < count; ++k)
      if (guest_read<uint32_t>(entries + 8 * k) >= 32) return bad_arg(who, "mix bin above 31");
    for (uint32_t k = 0; k < DS_SENDS; ++k) {
      r.send_bin[k] = k < count ? guest_read<uint32_t>(entries + 8 * k) : 0;
      r.send_volume[k] = k < count ? guest_read<int32_t>(entries + 8 * k + 4) : 0;
    }
    r.send_count = count;
    return DSOUND_OK;
  });
}

uint32_t dsound_buffer_set_mix_bin_volumes(uint32_t buffer, uint32_t mix_bins) {
  return with_mix_bins(buffer, mix_bins, "dsound_buffer_set_mix_bin_volumes",
                       [](DsBufferRecord& r, uint32_t count, uint32_t entries, const char*) {
                         for (uint32_t k = 0; k < count; ++k) {
                           const uint32_t bin = guest_read<uint32_t>(entries + 8 * k);
                           // Entries are matched by bin, not by place in the list. With sends to
                           // bins 2 and 5, an entry {5, -600} changes only the second send, and an
                           // entry for a bin without a send is ignored. If a bin is listed twice,
                           // the later volume holds.
                           for (uint32_t s = 0; s < r.send_count; ++s)
                             if (r.send_bin[s] == bin) r.send_volume[s] = guest_read<int32_t>(entries + 8 * k + 4);
                         }
                         return DSOUND_OK;
                       });
}

uint32_t dsound_buffer_set_notification_positions(uint32_t buffer, uint32_t count, uint32_t positions) {
  static const char* who = "dsound_buffer_set_notification_positions";
  return with_buffer(buffer, who, [&](DsBufferRecord& r) {
    if (count > MAX_NOTIFICATIONS || (count && (!positions || !guest_mapped(positions, 8 * count))))
      return bad_arg(who, "bad notification list");
    // The library keeps its own copy: the caller's array may go away.
    const uint32_t copy = count ? crt_malloc(8 * count) : 0;
    if (count && !copy) return DSOUND_OUT_OF_MEMORY;
    for (uint32_t k = 0; k < 2 * count; ++k) guest_write<uint32_t>(copy + 4 * k, guest_read<uint32_t>(positions + 4 * k));
    if (r.notify_positions) crt_free(r.notify_positions);
    r.notify_positions = copy;
    r.notify_count = count;
    return DSOUND_OK;
  });
}
