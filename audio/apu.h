// The audio processor's entry points: start-up and shut-down, the trapped register access, the
// front-end method port, the voice processor and the frame thread's steps.
//
// Locking: the frame thread holds ApuState::lock while it works (not while it waits, runs the
// guest's interrupt routine or, at the end of a pass, hands it to a start-up or shut-down waiting
// for it). Trapped register accesses never take it: they store
// 32-bit slots, change INTSTATUS atomically and take only the per-voice spin locks, which the
// frame thread takes after the APU lock while it renders a voice.
#pragma once
#include <cstdint>

#include "audio/apu_state.h"
#include "platform/platform.h"

struct ApuOptions {
  // Test clock: waits advance it instead of sleeping; the frame thread leaves its loop when it
  // reaches `fake_limit_us` (0 = never).
  bool fake_clock = false;
  int64_t fake_limit_us = 0;
  // The host output; unset = open_host_output.
  AudioOutput output{};
  bool start_thread = true;
};

// Creates the processor over the RAM view (host address of guest 0), opens the output and the
// WAV dump (VEXLIN_AUDIO_WAV) and publishes the state; apu_init leaves the frame thread to
// apu_start_thread (the audio subsystem's start), apu_init_with starts it when asked. Null when
// the state cannot be made.
ApuState* apu_init(uint8_t* ram);
ApuState* apu_init_with(uint8_t* ram, uint32_t ram_size, const ApuOptions& options);
// Starts the frame thread, parked until the title starts the processor.
void apu_start_thread(ApuState* s);
// Stops the frame thread, closes the outputs and frees the state (the published pointer first).
void apu_shutdown(ApuState* s);
ApuState* apu_published();
// Silences (or restores) the host output of the published processor; nothing without one or for
// an output that cannot mute. Called from the settings overlay's thread: touches only the device.
void audio_set_muted(bool muted);

// The trap entry for guest 0xFE800000-0xFE87FFFF: decodes the faulting instruction and performs
// it on the registers or the method port. False when no state is published or the form is unknown.
bool apu_mmio_access(plat::TrapRegisters& regs, uintptr_t host_addr, uint32_t guest_addr, int is_write);
// The window's direct road for host code: a 32-bit load or store at a guest address of the window
// with the effects of the trapped one (nothing decoded, nothing faulted). Without a published
// state a load reads 0 and a store does nothing.
uint32_t apu_register_load(uint32_t guest_addr);
void apu_register_store(uint32_t guest_addr, uint32_t value);
uint32_t apu_read_trapped(ApuState& s, uint32_t offset, int size);
void apu_write_trapped(ApuState& s, uint32_t offset, uint32_t value, int size);
void apu_update_interrupt_line(ApuState& s);

// Front-end methods (a store at 0xFE820000 + method).
void apu_fe_method(ApuState& s, uint32_t method, uint32_t arg);
void voice_set_lock(ApuState& s, uint32_t voice, bool on);
void voice_off(ApuState& s, uint32_t voice);
// A voice's spin lock (held while the voice processor renders the voice or a method changes
// it). Inline: the list walk takes and releases one per voice and frame; only a lock that is
// held already goes out of line, to wait for it.
void voice_spin_wait(ApuState& s, uint32_t voice);
inline void voice_spin_lock(ApuState& s, uint32_t voice) {
  uint32_t expected = 0;
  if (!s.spin[voice].compare_exchange_weak(expected, 1, std::memory_order_acquire)) voice_spin_wait(s, voice);
}
inline void voice_spin_unlock(ApuState& s, uint32_t voice) { s.spin[voice].store(0, std::memory_order_release); }

// The voice processor: one frame of every list into s.bins (zeroed by the caller).
void vp_process_lists(ApuState& s);
void vp_render_voice(ApuState& s, uint32_t voice);
int vp_fetch(ApuState& s, uint32_t voice, float (*out)[2], int count);
int vp_resample(ApuState& s, uint32_t voice, float (*out)[2], int count, float inverse_step);
float vp_envelope_step(ApuState& s, uint32_t voice, int which);  // 0 volume, 1 pitch
void hrtf_set_entry(ApuState& s, uint32_t voice, uint32_t entry);
void hrtf_apply(ApuState& s, uint32_t voice, float (*samples)[2]);
// The IMA ADPCM step sizes by step index, and the step index's change for a code's magnitude
// (its low three bits): the decoder's and the tools' encoder's one table.
inline constexpr int16_t IMA_ADPCM_STEPS[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
inline constexpr int IMA_ADPCM_INDEX_CHANGE[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
// IMA ADPCM: `bytes` of `channels` (1 or 2) interleaved; returns frames per channel (0 when the
// block is unusable). `out` holds at least ADPCM_MAX_SAMPLES values for any block up to
// ADPCM_MAX_BLOCK_BYTES.
int adpcm_decode_block(int16_t* out, const uint8_t* in, int bytes, int channels);
void voice_reset_host(ApuState& s, uint32_t voice);
// Chooses the voice renderer's 256-bit (AVX2) paths when `on` and the processor has them, else
// the SSE2 ones; returns whether AVX2 is now used. Both give the same bits. Start-up picks AVX2
// where present.
bool apu_use_avx2(bool on);

// Mix-down of the 32 bins into the ring slot of the current frame, and the DSP doorbell.
void mixbin_fold_down(ApuState& s);
void dsp_doorbell_ack(ApuState& s);

// One frame: voices into the bins, mix-down, output period, frame_counter + 1.
void apu_frame_step(ApuState& s);
void apu_output_period(ApuState& s);
// Runs the guest's interrupt routine of vector 5 on the calling thread's guest stack: 1 claimed,
// 0 declined, -1 nothing connected.
int apu_call_isr();

// Environment switches of the processor, read once per state (or per reset).
void apu_settings_reset();
