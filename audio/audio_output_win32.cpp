// The Windows device outputs behind the host output interface: XAudio2 2.9 (loaded by name from
// the system folder) as a ring of equal buffers on one source voice, and waveOut with four fixed
// buffers when XAudio2 cannot be set up.
#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#include <xaudio2.h>

#include <cstring>
#include <vector>

#include "audio/audio_output.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

constexpr int RATE = 48000;

WAVEFORMATEX pcm_format() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = RATE;
  f.nAvgBytesPerSec = RATE * 4;
  f.nBlockAlign = 4;
  f.wBitsPerSample = 16;
  return f;
}

// ---------------------------------------------------------------- XAudio2
struct XAudio2OutputState {
  HMODULE dll = nullptr;
  bool com = false;
  IXAudio2* engine = nullptr;
  IXAudio2MasteringVoice* master = nullptr;
  IXAudio2SourceVoice* source = nullptr;
  int buf_samples = 512, buf_count = 4;
  std::vector<int16_t> ring;  // (buf_count + 1) buffers of buf_samples stereo frames
  int index = 0, fill = 0;
  uint64_t submitted = 0;
  bool open = false;
};
XAudio2OutputState g_xa;

void xaudio2_close() {
  XAudio2OutputState& x = g_xa;
  if (x.source) {
    x.source->Stop(0, XAUDIO2_COMMIT_NOW);
    x.source->FlushSourceBuffers();
    x.source->DestroyVoice();
    x.source = nullptr;
  }
  if (x.master) {
    x.master->DestroyVoice();
    x.master = nullptr;
  }
  if (x.engine) {
    x.engine->Release();
    x.engine = nullptr;
  }
  if (x.open) log_line("[XA2] Shut down (%d frames written)\n", static_cast<int>(x.submitted));
  x.open = false;
  if (x.dll) {
    FreeLibrary(x.dll);
    x.dll = nullptr;
  }
  if (x.com) {
    CoUninitialize();
    x.com = false;
  }
}

bool xaudio2_open(const wchar_t* dll_name) {
  XAudio2OutputState& x = g_xa;
  if (x.open) return true;
  x.buf_samples = static_cast<int>(env_int("VEXLIN_AUDIO_BUF_SAMPLES", 512, 128, 4096));
  x.buf_count = static_cast<int>(env_int("VEXLIN_AUDIO_BUF_COUNT", 4, 2, 8));
  const HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(co) && co != RPC_E_CHANGED_MODE) {
    log_line("[XA2] CoInitializeEx failed: 0x%08lX\n", static_cast<unsigned long>(co));
    return false;
  }
  x.com = SUCCEEDED(co);
  HRESULT hr = S_OK;
  // The versioned entry point where the library has it (it tells the engine which Windows
  // release the caller targets), else the plain one.
  x.dll = LoadLibraryExW(dll_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  using CreateFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);
  using CreateVersionedFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR, DWORD);
  const auto versioned = x.dll ? reinterpret_cast<CreateVersionedFn>(reinterpret_cast<void*>(
                                     GetProcAddress(x.dll, "XAudio2CreateWithVersionInfo")))
                               : nullptr;
  const auto create =
      x.dll && !versioned
          ? reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(x.dll, "XAudio2Create")))
          : nullptr;
  if (versioned) hr = versioned(&x.engine, 0, static_cast<XAUDIO2_PROCESSOR>(1), 0x0A000010);
  else if (create) hr = create(&x.engine, 0, static_cast<XAUDIO2_PROCESSOR>(1));
  else hr = HRESULT_FROM_WIN32(GetLastError());
  if (FAILED(hr)) {
    log_line("[XA2] XAudio2Create failed: 0x%08lX\n", static_cast<unsigned long>(hr));
  } else if (FAILED(hr = x.engine->CreateMasteringVoice(&x.master, 2, RATE, 0, nullptr, nullptr,
                                                        AudioCategory_Other))) {
    log_line("[XA2] CreateMasteringVoice failed: 0x%08lX\n", static_cast<unsigned long>(hr));
  } else {
    const WAVEFORMATEX f = pcm_format();
    if (FAILED(hr = x.engine->CreateSourceVoice(&x.source, &f, 0, 2.0f, nullptr, nullptr, nullptr)))
      log_line("[XA2] CreateSourceVoice failed: 0x%08lX\n", static_cast<unsigned long>(hr));
    else if (FAILED(hr = x.source->Start(0, XAUDIO2_COMMIT_NOW)))
      log_line("[XA2] Start failed: 0x%08lX\n", static_cast<unsigned long>(hr));
  }
  if (FAILED(hr)) {
    xaudio2_close();
    return false;
  }
  x.ring.assign(static_cast<size_t>((x.buf_count + 1) * x.buf_samples * 2), 0);
  x.index = x.fill = 0;
  x.submitted = 0;
  x.open = true;
  log_line("[XA2] XAudio2 initialized (%d Hz stereo 16-bit, %d x %d-sample buffers, %.1f ms queued max)\n", RATE,
           x.buf_count, x.buf_samples, x.buf_count * 1000.0 * x.buf_samples / RATE);
  return true;
}

bool xa_submit(void*, const int16_t* frames, int count) {
  XAudio2OutputState& x = g_xa;
  if (!x.open) return false;
  bool all = true;
  while (count > 0) {
    const int take = count < x.buf_samples - x.fill ? count : x.buf_samples - x.fill;
    int16_t* buf = x.ring.data() + static_cast<size_t>(x.index * x.buf_samples * 2);
    std::memcpy(buf + x.fill * 2, frames, static_cast<size_t>(take) * 4);
    x.fill += take;
    frames += take * 2;
    count -= take;
    if (x.fill < x.buf_samples) break;
    x.fill = 0;
    XAUDIO2_VOICE_STATE st{};
    x.source->GetState(&st, XAUDIO2_VOICE_NOSAMPLESPLAYED);
    if (static_cast<int>(st.BuffersQueued) >= x.buf_count) {
      all = false;  // dropped: the next frames overwrite this buffer
      continue;
    }
    XAUDIO2_BUFFER b{};
    b.AudioBytes = static_cast<UINT32>(x.buf_samples * 4);
    b.pAudioData = reinterpret_cast<const BYTE*>(buf);
    if (SUCCEEDED(x.source->SubmitSourceBuffer(&b, nullptr))) {
      ++x.submitted;
      x.index = (x.index + 1) % (x.buf_count + 1);
    } else {
      all = false;
    }
  }
  return all;
}

int xa_queued(void*) {
  XAudio2OutputState& x = g_xa;
  if (!x.open) return 0;
  XAUDIO2_VOICE_STATE st{};
  x.source->GetState(&st, XAUDIO2_VOICE_NOSAMPLESPLAYED);
  return static_cast<int>(st.BuffersQueued) * x.buf_samples + x.fill;
}

void xa_close(void*) { xaudio2_close(); }

// Mutes at the mastering voice, so whatever is queued falls silent at once.
void xa_set_muted(void*, bool muted) {
  if (g_xa.master) g_xa.master->SetVolume(muted ? 0.0f : 1.0f, XAUDIO2_COMMIT_NOW);
}

const AudioOutputOps kXAudio2Ops{"XAudio2", &xa_submit, &xa_queued, &xa_close, &xa_set_muted, "XA2"};

// ---------------------------------------------------------------- waveOut
constexpr int WO_BUFFERS = 4, WO_FRAMES = 2048;

struct WaveOutOutputState {
  HWAVEOUT device = nullptr;
  WAVEHDR headers[WO_BUFFERS]{};
  int16_t buffers[WO_BUFFERS][WO_FRAMES * 2]{};
  int index = 0, fill = 0;
  uint64_t written = 0;
};
WaveOutOutputState g_wo;

bool wo_header_busy(const WAVEHDR& h) { return (h.dwFlags & WHDR_INQUEUE) && !(h.dwFlags & WHDR_DONE); }

// Runs on the frame thread with the APU lock held. A buffer the device still holds when its
// turn comes is waited for, 1 ms at a time with the lock released, for at most 50 ms; a device
// that has not let it go by then (it stopped consuming) gets it overwritten and written again.
bool wo_submit(void*, const int16_t* frames, int count) {
  WaveOutOutputState& w = g_wo;
  bool all = true;
  while (count > 0) {
    WAVEHDR& h = w.headers[w.index];
    for (int waits = 0; w.fill == 0 && waits < 50 && wo_header_busy(h); ++waits) output_sleep_ms(1);
    const int take = count < WO_FRAMES - w.fill ? count : WO_FRAMES - w.fill;
    std::memcpy(w.buffers[w.index] + w.fill * 2, frames, static_cast<size_t>(take) * 4);
    w.fill += take;
    frames += take * 2;
    count -= take;
    if (w.fill == WO_FRAMES) {
      h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      if (waveOutWrite(w.device, &h, sizeof h) != MMSYSERR_NOERROR) {
        // A header the device still holds gets its done flag from the device; only a free one
        // is marked done again here.
        if (!(h.dwFlags & WHDR_INQUEUE)) h.dwFlags |= WHDR_DONE;
        all = false;
      } else {
        ++w.written;
      }
      w.index = (w.index + 1) % WO_BUFFERS;
      w.fill = 0;
    }
  }
  return all;
}

// Frames the device still holds plus the buffer being filled.
int wo_queued(void*) {
  WaveOutOutputState& w = g_wo;
  int busy = 0;
  for (const WAVEHDR& h : w.headers) busy += wo_header_busy(h) ? 1 : 0;
  return busy * WO_FRAMES + w.fill;
}

void wo_close(void*) {
  WaveOutOutputState& w = g_wo;
  if (!w.device) return;
  waveOutReset(w.device);
  for (WAVEHDR& h : w.headers) waveOutUnprepareHeader(w.device, &h, sizeof h);
  waveOutClose(w.device);
  w.device = nullptr;
  log_line("[APU] waveOut audio output shut down (%d frames written)\n", static_cast<int>(w.written));
}

const AudioOutputOps kWaveOutOps{"waveOut", &wo_submit, &wo_queued, &wo_close, nullptr, "WAVEOUT"};

bool waveout_open() {
  WaveOutOutputState& w = g_wo;
  const WAVEFORMATEX f = pcm_format();
  const MMRESULT r = waveOutOpen(&w.device, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL);
  if (r != MMSYSERR_NOERROR) {
    log_line("[APU] waveOutOpen failed (error %u)\n", static_cast<unsigned>(r));
    w.device = nullptr;
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    WAVEHDR& h = w.headers[i];
    h = WAVEHDR{};
    h.lpData = reinterpret_cast<LPSTR>(w.buffers[i]);
    h.dwBufferLength = sizeof w.buffers[i];
    waveOutPrepareHeader(w.device, &h, sizeof h);
    h.dwFlags |= WHDR_DONE;
  }
  w.index = w.fill = 0;
  w.written = 0;
  log_line("[APU] waveOut audio output initialized (48kHz stereo 16-bit, %d buffers)\n", 4);
  return true;
}

}  // namespace

uint64_t xaudio2_samples_played() {
  if (!g_xa.open) return 0;
  XAUDIO2_VOICE_STATE st{};
  g_xa.source->GetState(&st, 0);
  return st.SamplesPlayed;
}

uint64_t waveout_samples_played() {
  if (!g_wo.device) return 0;
  MMTIME t{};
  t.wType = TIME_SAMPLES;
  if (waveOutGetPosition(g_wo.device, &t, sizeof t) != MMSYSERR_NOERROR || t.wType != TIME_SAMPLES) return 0;
  return t.u.sample;
}

bool open_device_output(AudioOutput& out) { return open_device_output_from(out, L"xaudio2_9.dll"); }

// XAudio2, else waveOut; false when neither opens.
bool open_device_output_from(AudioOutput& out, const wchar_t* xaudio2_dll) {
  // Without any sound device neither output can play, and some XAudio2 implementations crash
  // creating the mastering voice instead of failing: try neither.
  if (waveOutGetNumDevs() == 0) {
    log_line("[APU] no sound device: XAudio2 and waveOut not opened\n");
    return false;
  }
  if (xaudio2_open(xaudio2_dll)) {
    int samples = g_xa.buf_samples * (g_xa.buf_count + 1) - 256;
    if (samples > g_xa.buf_samples * g_xa.buf_count) samples = g_xa.buf_samples * g_xa.buf_count;
    if (samples < 1) samples = 1;
    out = AudioOutput{&kXAudio2Ops, nullptr, samples};
    log_line("[APU] Using %s audio backend (pacing: %d..%d samples queued)\n", "XAudio2", samples / 2, samples);
    if (samples < 512) log_line("[APU] device buffers hold under two EP periods; expect underruns\n");
    return true;
  }
  log_line("[APU] %s unavailable, falling back to waveOut\n", "XAudio2");
  if (!waveout_open()) return false;
  // Pacing keeps one of the four buffers free for filling.
  out = AudioOutput{&kWaveOutOps, nullptr, (WO_BUFFERS - 1) * WO_FRAMES};
  return true;
}

#endif
