// Switchable diagnostics of the audio processor (all off by default; a flag test each when off):
// raw dumps of what voices fetch, the interrupt statistics of the frame thread and the voice
// state log. Lines go to the log with the [APU...] tags.
#pragma once
#include <cstdint>

#include "audio/apu_state.h"

// Opens the dump of a single voice (VEXLIN_APU_VOICE_DUMP=n) at start-up.
void apu_diag_open();
// Closes every dump file (shut-down).
void apu_diag_close();
// The frames a fetch produced for a voice (before resampling).
void apu_diag_fetch(uint32_t voice, const float (*frames)[2], int count);
// Once per frame-thread pass: periodic flushes and, with VEXLIN_APU_TRACE, the interrupt statistics.
void apu_diag_pass(const ApuState& s, int64_t now_us);
bool apu_diag_dumping();
// Each frame's mix bins before the fold-down: with VEXLIN_APU_BINSTAT, every 5 s of audio one
// "[APU-BIN]" line with the level of each bin that carried sound.
void apu_diag_bins(const ApuState& s);
