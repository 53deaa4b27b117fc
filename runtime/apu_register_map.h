// The audio processor's guest-visible interface, shared by its emulation (audio/) and by the
// sound library that programs it (sdk/dsound): register offsets from 0xFE800000, the front-end
// methods the library issues (a 32-bit store at 0xFE820000 + method) and the voice-record words
// both sides read.
#pragma once
#include <cstdint>

namespace apureg {
constexpr uint32_t INTSTATUS = 0x1000, INTENABLE = 0x1004, FECTL = 0x1100, FECV = 0x1110, FEAV = 0x1118,
                   FENOTIFY = 0x115C, FEMETHOD = 0x1300, FEARG = 0x1304, FEWRADDR = 0x1324, FEWRDATA = 0x1334,
                   FETRAPEN = 0x1504, SECTL = 0x2000, SELIMIT = 0x2008, SECOUNT = 0x200C, VOICEBASE = 0x202C,
                   SGEBASE = 0x2030, SEGBASE = 0x2034, GPSADDR = 0x2040, LIST0HEAD = 0x2054;
constexpr uint32_t LIST_STRIDE = 12;  // LISTnHEAD = LIST0HEAD + 12 n
constexpr uint32_t METHOD_PORT = 0x20000, METHOD_PORT_END = 0x30000, METHOD_FREE = 0x20010;
constexpr uint32_t SECTL_RUN = 0x18;   // the synthesis engine runs while these bits are not both 0
constexpr uint32_t LIST_END = 0xFFFF;  // list head or link: no voice
}  // namespace apureg

// Front-end methods by number.
namespace apumethod {
constexpr uint32_t SET_ANTECEDENT = 0x120, VOICE_START = 0x124, VOICE_OFF = 0x128, VOICE_RELEASE = 0x12C,
                   VOICE_PAUSE = 0x140, HRTF_SUBMIX_BINS = 0x2C0, SET_CURRENT = 0x2F8, VOICE_LOCK = 0x2FC,
                   CFG_SENDS = 0x300, CFG_FORMAT = 0x304, CFG_ENV0 = 0x308, CFG_ENVA = 0x30C, CFG_ENV1 = 0x310,
                   CFG_ENVF = 0x314, CFG_MISC = 0x318, CFG_HRTF = 0x31C, VOLUME_A = 0x360, VOLUME_B = 0x364,
                   VOLUME_C = 0x368, CFG_RELEASE = 0x36C, FILTER_0 = 0x374, FILTER_1 = 0x378, PITCH = 0x37C,
                   BUFFER_START = 0x3A0, LOOP_START = 0x3A4, POSITION = 0x3D8, END_POSITION = 0x3DC, SGE_INDEX = 0x804,
                   SGE_PAGE = 0x808, HRIR_INDEX = 0x160, HRIR_TAPS = 0x400, HRIR_LAST = 0x43C,
                   STREAM_SEGMENT_BASE = 0x190, HRTF_HEADROOM = 0x280, STREAM_LIST_0 = 0x320, STREAM_LIST_1 = 0x35C,
                   SGE_INDEX_B = 0x1800, SGE_PAGE_B = 0x1808, IDLE_TRAP = 0x8000;
// Ranges of methods, first and last word: the 32 mix bins' headroom, one word a bin, and the
// stream segment table's words from STREAM_SEGMENT_BASE on.
constexpr uint32_t BIN_HEADROOM = 0x200, BIN_HEADROOM_LAST = 0x27C, SEGMENT_DATA = 0x600, SEGMENT_DATA_LAST = 0x803;
}  // namespace apumethod

// Words of the 128-byte voice record (VOICEBASE + 128 x voice).
namespace apuvoice {
constexpr uint32_t RECORD_BYTES = 128, VOICES = 256;
constexpr uint32_t FORMAT = 4, HRTF = 28, STATUS = 84, POSITION = 88, LINK = 124;
constexpr uint32_t STATUS_ACTIVE = 1u << 21, STATUS_PAUSED = 1u << 18;
constexpr uint32_t FMT_STREAM = 1u << 24, FMT_LOOP = 1u << 25, FMT_STEREO = 1u << 27;
constexpr uint32_t POSITION_MASK = 0xFFFFFF, LINK_MASK = 0xFFFF;
constexpr uint32_t ADPCM_BLOCK_SAMPLES = 64, ADPCM_BLOCK_BYTES = 36;
}  // namespace apuvoice
