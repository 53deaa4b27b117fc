// Switchable diagnostics of the audio processor (all off by default; a flag test each when off):
// raw dumps of what voices fetch, the interrupt statistics of the frame thread, the voice state
// log, the staleness detector of looping buffers and the host output's statistics. Lines go to
// the log with the [APU...] and [AUDIO-HOST] tags.
#pragma once
#include <cstdint>

#include "audio/apu_settings.h"
#include "audio/apu_state.h"

// Opens the dump of a single voice (VEXLIN_APU_VOICE_DUMP=n) at start-up.
void apu_diag_open();
// Closes every dump file (shut-down).
void apu_diag_close();
// The frames a fetch produced for a voice (before resampling), read from buffer positions
// `first_pos` onwards, the first of them at guest physical address `addr`. Called only while
// apu_diag_fetching(cfg).
void apu_diag_fetch(const ApuState& s, uint32_t voice, const float (*frames)[2], int count, uint32_t first_pos,
                    uint32_t addr);
// The per-voice statistics (VEXLIN_APU_TRACE, or the dumped voices) take what the renderer works
// out for a voice each frame: the inverse pitch step, the volume envelope gain, and the volumes
// (12-bit attenuations) and bins of sends 0 and 1. Called only while apu_diag_voice_stats().
inline bool apu_diag_voice_stats(const ApuSettings& cfg) { return cfg.trace || cfg.voice_dump != VOICE_DUMP_OFF; }
// Whether apu_diag_fetch wants each fetch (inline: the renderer asks once per voice fetch).
inline bool apu_diag_fetching(const ApuSettings& cfg) { return apu_diag_voice_stats(cfg) || cfg.ring; }
void apu_diag_render(uint32_t voice, float inverse_step, float envelope_gain, const uint32_t volume[2],
                     const uint32_t bin[2]);
// Once per frame-thread pass: periodic flushes and, with VEXLIN_APU_TRACE, the interrupt statistics.
void apu_diag_pass(const ApuState& s, int64_t now_us);
bool apu_diag_dumping();
// Each frame's mix bins before the fold-down: with VEXLIN_APU_BINSTAT, every 5 s of audio one
// "[APU-BIN]" line with the level of each bin that carried sound.
void apu_diag_bins(const ApuState& s);

// VEXLIN_APU_STATELOG: a voice met on the list walk (before it is rendered), and a front-end
// method before it runs, with the voice it addresses (-1 none) and whether it uses the current
// voice (a voice-field method or the lock method).
void apu_diag_list_voice(const ApuState& s, uint32_t voice);
void apu_diag_method(const ApuState& s, uint32_t method, uint32_t arg, int voice, bool uses_current);

// The host output's statistics (VEXLIN_AUDIO_HOST or VEXLIN_APU_TRACE, an output with a queue):
// after each submission of a period (`taken` false: refused), and for each frame-thread pass
// whether the front end kept the frame trapped. apu_diag_host_forget restarts the starvation
// estimate (the frame thread parks).
bool apu_diag_host_on(const ApuState& s);
void apu_diag_host_submit(const ApuState& s, bool taken, int64_t now_us);
void apu_diag_trap_pass(const ApuState& s, bool trapped, int64_t now_us);
void apu_diag_host_forget();

// The FNV-style hash of `length` bytes at `offset` of a voice buffer starting at buffer offset
// `start`, read page by page through the processor's page table.
uint64_t apu_ring_hash(const ApuState& s, uint32_t start, uint32_t offset, uint32_t length);
