// The audio processor's environment switches, read once (again after apu_settings_forget).
#pragma once
#include <cstdint>

enum class MixdownMode { Stereo, AllEvenOdd, FrontOnly };

struct ApuSettings {
  bool trace;             // VEXLIN_APU_TRACE: register lines, trapped accesses, statistics
  bool audio_host;        // VEXLIN_AUDIO_HOST: the host output's statistics alone
  bool ring;              // VEXLIN_APU_RING: the looping-buffer staleness detector
  bool fe_lock;           // VEXLIN_APU_FE_LOCK (default on): voice methods take the voice's spin lock
  bool fe_ctx;            // VEXLIN_APU_FE_CTX ("1..."): each thread's own current and antecedent voice
  bool hrtf;              // VEXLIN_APU_HRTF (default on)
  bool dirql_wait;        // VEXLIN_APU_DIRQL_WAIT (default on): hold the interrupt while IRQL > DISPATCH
  int lock_wait_us;       // VEXLIN_APU_LOCK_WAIT_US (default 2000)
  int solo;               // VEXLIN_APU_SOLO: the only voice mixed, -1 = all
  MixdownMode mixdown;    // VEXLIN_APU_MIXDOWN / VEXLIN_APU_MIXDOWN_ALL
  float send_gain;        // VEXLIN_APU_SEND_GAIN (default 0.18)
  bool headroom_restore;  // VEXLIN_APU_HEADROOM_RESTORE
  bool binstat;           // VEXLIN_APU_BINSTAT (non-zero): mix-bin level lines
  bool dsp_ack_auto;      // VEXLIN_APU_DSP_ACK unset/"auto"
  int dsp_ack_count;      // listed doorbell addresses
  uint32_t dsp_ack_addrs[8];
  bool statelog;             // VEXLIN_APU_STATELOG (set at all): voice state lines
  int voice_dump;            // VEXLIN_APU_VOICE_DUMP: -2 off, -1 "all", else the voice
  char voice_dump_file[256];  // VEXLIN_APU_VOICE_DUMP_FILE or the default name
};

constexpr int VOICE_DUMP_OFF = -2, VOICE_DUMP_ALL = -1;

const ApuSettings& apu_settings();
void apu_settings_forget();
