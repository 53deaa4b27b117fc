// The voice processor's sample fetch: a voice's frames from its buffer or stream, PCM of every
// size and IMA ADPCM blocks (decoded through the voice's cache of the last block), and the end
// of a fetch (the next segment, the loop point or the voice's stop).
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "audio/apu.h"
#include "audio/apu_diag.h"
#include "audio/apu_settings.h"
#include "audio/apu_voice_internal.h"
#include "runtime/log.h"

namespace {

// Each (step index, nibble) pair's signed difference, worked out once, so decoding a nibble reads
// it instead of the shifts and adds of the step rule. It is kept as two halves of the same sign,
// each within 16 bits (the first the difference / 2, the second the rest): adding both in turn
// with 16-bit saturation gives the 16-bit clamp of the predictor plus the whole difference (once
// a half reaches a limit the other, of the same sign, keeps it there). A row (one step index) is
// a cache line: the 16 first halves, then the 16 second halves; a block takes a line for each row
// it visits (5.7 KB in all).
struct alignas(64) ImaTable {
  int16_t half[89][2][16];
  int16_t end[8];  // (what a 16-byte read of a last entry takes with it)
};
constexpr ImaTable make_ima_table() {
  ImaTable t{};
  for (int index = 0; index < 89; ++index)
    for (int nib = 0; nib < 16; ++nib) {
      const int step = IMA_ADPCM_STEPS[index];
      int diff = step >> 3;
      if (nib & 1) diff += step >> 2;
      if (nib & 2) diff += step >> 1;
      if (nib & 4) diff += step;
      if (nib & 8) diff = -diff;
      t.half[index][0][nib] = static_cast<int16_t>(diff / 2);
      t.half[index][1][nib] = static_cast<int16_t>(diff - diff / 2);
    }
  return t;
}
constexpr ImaTable kIma = make_ima_table();
// A row's bytes, and the last row's offset.
constexpr int kImaRow = static_cast<int>(sizeof kIma.half[0]);
constexpr int kImaLastRow = 88 * kImaRow;
// For each nibble the row offset's step, in the low 16 bits (the high 16 clear); three clear
// entries more are what a 16-byte read of the last one takes with it.
constexpr uint32_t row_step(int nib) { return static_cast<uint16_t>(IMA_ADPCM_INDEX_CHANGE[nib & 7] * kImaRow); }
constexpr uint32_t kImaRowSteps[16 + 3] = {row_step(0),  row_step(1),  row_step(2),  row_step(3),
                                       row_step(4),  row_step(5),  row_step(6),  row_step(7),
                                       row_step(8),  row_step(9),  row_step(10), row_step(11),
                                       row_step(12), row_step(13), row_step(14), row_step(15)};
static_assert(kImaRow == 64 && sizeof kIma.half[0][0] == 32, "a row is a line, each half of it 16 entries");

}  // namespace

void voice_notify(ApuState& s, uint32_t v, uint32_t entry) {
  if (uint8_t* p = apu_dma_pointer(s, apu_reg(s, apureg::FENOTIFY) + 64 * v + 32 + 16 * entry, 16)) {
    p[15] = 1;
    p[14] = 1;
  }
  s.regs[apureg::INTSTATUS].fetch_or(0x60);
  s.irq_update_pending.store(true);
}

uint32_t sge_translate(const ApuState& s, uint32_t offset) { return sge_translate_inline(s, offset); }

namespace {

inline __attribute__((always_inline)) float pcm_sample(const uint8_t* p, uint32_t size) {
  switch (size) {
    case 0: return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 1: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v / 32768.0f;
    }
    case 2: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(static_cast<int32_t>(v << 8)) / 2147483648.0f;
    }
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(v) / 2147483648.0f;
    }
  }
}

// `frames` PCM frames `stride` bytes apart into `out`; the second channel's samples sit `second`
// bytes after the first's. The same conversion as pcm_sample, with the format chosen once.
template <uint32_t kSize, int kChannels>
void pcm_run_of(const uint8_t* p, int frames, uint32_t stride, uint32_t second, float (*out)[2]) {
  for (int k = 0; k < frames; ++k, p += stride) {
    const float left = pcm_sample(p, kSize);
    out[k][0] = left;
    out[k][1] = kChannels == 2 ? pcm_sample(p + second, kSize) : left;
  }
}

}  // namespace

// Runs of 16-bit frames shorter than one pass of pcm16_packed, a frame at a time.
void pcm16_short(const uint8_t* p, int frames, int channels, float (*out)[2]) {
  if (channels == 2) pcm_run_of<1, 2>(p, frames, 4, 2, out);
  else pcm_run_of<1, 1>(p, frames, 2, 0, out);
}

namespace {

// pass(k) over samples k .. k + 7 of a run of `samples` (eight or more): whole passes, then one
// over the run's last eight (see pcm16_packed).
template <class Pass>
inline __attribute__((always_inline)) void eight_sample_passes(int samples, const Pass& pass) {
  const int last = samples - 8;
  for (int k = 0; k < last; k += 8) pass(k);
  pass(last);
}

#ifdef VEXLIN_APU_AVX2
// pcm16_packed with 256-bit vectors: eight samples widen, convert and scale in one vector each
// (the same conversion), a mono run's doubled into frames by two lane permutes.
// (The passes for one channel count: no test of it in each pass.)
template <int kChannels>
__attribute__((target("avx2"))) inline void pcm16_passes_avx2(const uint8_t* p, int samples, float* o) {
  const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
  const auto pass = [&](int k) __attribute__((target("avx2"))) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
    const __m256 x = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(raw)), scale);
    if (kChannels == 2) {
      _mm256_storeu_ps(o + k, x);
    } else {
      store_doubled(o + 2 * k, x);
    }
  };
  eight_sample_passes(samples, pass);
}
#endif

}  // namespace

#ifdef VEXLIN_APU_AVX2
__attribute__((target("avx2"))) void pcm16_packed_avx2(const uint8_t* p, int frames, int channels, float (*out)[2]) {
  if (channels == 2) pcm16_passes_avx2<2>(p, 2 * frames, out[0]);
  else pcm16_passes_avx2<1>(p, frames, out[0]);
}
#endif

// pcm16_packed's 128-bit passes (a run of eight samples or more).
void pcm16_packed_sse2(const uint8_t* p, int frames, int channels, float (*out)[2]) {
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  float* o = out[0];
  const int samples = frames * channels;
  const auto pass = [&](int k) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * k));
    const __m128 lo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16)), scale);
    const __m128 hi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16)), scale);
    if (channels == 2) {
      _mm_storeu_ps(o + k, lo);
      _mm_storeu_ps(o + k + 4, hi);
    } else {
      _mm_storeu_ps(o + 2 * k, _mm_unpacklo_ps(lo, lo));
      _mm_storeu_ps(o + 2 * k + 4, _mm_unpackhi_ps(lo, lo));
      _mm_storeu_ps(o + 2 * k + 8, _mm_unpacklo_ps(hi, hi));
      _mm_storeu_ps(o + 2 * k + 12, _mm_unpackhi_ps(hi, hi));
    }
  };
  eight_sample_passes(samples, pass);
}

namespace {


void pcm_run(const uint8_t* p, int frames, uint32_t stride, uint32_t second, uint32_t size, int channels,
             float (*out)[2]) {
  if (size == 1 && stride == 2u * static_cast<uint32_t>(channels) && (channels == 1 || second == 2))
    return pcm16_packed(p, frames, channels, out);
  switch (size * 2 + static_cast<uint32_t>(channels - 1)) {
    case 0: return pcm_run_of<0, 1>(p, frames, stride, second, out);
    case 1: return pcm_run_of<0, 2>(p, frames, stride, second, out);
    case 2: return pcm_run_of<1, 1>(p, frames, stride, second, out);
    case 3: return pcm_run_of<1, 2>(p, frames, stride, second, out);
    case 4: return pcm_run_of<2, 1>(p, frames, stride, second, out);
    case 5: return pcm_run_of<2, 2>(p, frames, stride, second, out);
    case 6: return pcm_run_of<3, 1>(p, frames, stride, second, out);
    default: return pcm_run_of<3, 2>(p, frames, stride, second, out);
  }
}

// Runs f(i) over n bytes (n >= 16) 16 at a time, the last 16 overlapping the ones before, while
// it returns true; whether it did to the end.
template <class F>
inline bool each16(size_t n, F f) {
  // Up to 48 bytes (the 36-byte ADPCM block) in two or three runs of 16, no loop.
  if (n <= 48) return f(0) && (n < 32 || f(16)) && f(n - 16);
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
    if (!f(i)) return false;
  return i == n || f(n - 16);
}

// Whether the n bytes at a and b are the same, 16 at a time: for a block of 36 bytes or more the
// call to memcmp costs more than the compare (shorter runs go there).
inline bool same_bytes(const uint8_t* a, const uint8_t* b, size_t n) {
  if (n < 16) return std::memcmp(a, b, n) == 0;
  // The compares of every 16 are combined and tested once (a block is mostly the same).
  __m128i same = _mm_set1_epi8(-1);
  each16(n, [&](size_t i) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    same = _mm_and_si128(same, _mm_cmpeq_epi8(u, w));
    return true;
  });
  return _mm_movemask_epi8(same) == 0xFFFF;
}

// The n bytes at src to dst (not overlapping), 16 at a time: the compiler's memcpy of a length
// not known when compiled is a string move here, whose start-up costs more than a block's copy.
inline void copy_bytes(uint8_t* dst, const uint8_t* src, size_t n) {
  if (n < 16) return static_cast<void>(std::memcpy(dst, src, n));
  each16(n, [&](size_t i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    return true;
  });
}

// One channel's two chains in decode_block: each lives in the low 16 bits of a vector, where
// 16-bit saturation clamps it in the same instruction that adds (the other lanes are never read).
// The row's byte offset, biased by -32768, moves by the nibble's step: a saturating add clamps it
// to the first row and a minimum to the last, and as a 32-bit value (the 16 bits above it are the
// high half of each step added, which is clear; what the 16-byte reads put in the lanes above
// those is never read) it is the offset + 32768, where the entry is read. The predictor moves by the entry's
// two halves, a saturating add each. So each chain is two single-cycle vector operations a nibble.
struct ImaChain {
  __m128i pr, at;
  // Where the rows start less 32768, and 32 bytes on (the second halves): each of the entry's two
  // reads adds the offset to one of them as it addresses memory, with no add of its own. (Opaque
  // to the compiler, which would otherwise add the offset to the start once for both reads.)
  uintptr_t first, second;
  ImaChain(int pred, int index)
      : pr(_mm_cvtsi32_si128(pred)),
        at(_mm_cvtsi32_si128(index * kImaRow - 32768 + 65536)),
        first(reinterpret_cast<uintptr_t>(&kIma.half[0][0][0]) - 32768),
        second(first + 32) {
    __asm__("" : "+r"(first), "+r"(second));
  }
  // An entry is read as the 16 bytes from it (the lanes above its own are never read either): the
  // 256-bit path's build takes such a read as the add's operand, no load of its own.
  static __m128i entry(uintptr_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
  // nib2: the nibble x 2, its entry's offset in a row's half (and x 2 its kImaRowSteps entry's).
  __attribute__((always_inline)) void step(size_t nib2) {
    const uintptr_t offset = nib2 + static_cast<uint32_t>(_mm_cvtsi128_si32(at));
    const __m128i last = _mm_cvtsi32_si128(kImaLastRow - 32768 + 65536);
    at = _mm_min_epi16(_mm_adds_epi16(at, entry(reinterpret_cast<uintptr_t>(kImaRowSteps) + 2 * nib2)), last);
    pr = _mm_adds_epi16(_mm_adds_epi16(pr, entry(first + offset)), entry(second + offset));
  }
  // The sample as 4 bytes (its 16 bits and a lane no one reads, which the next sample's store
  // overwrites), or as its 2 (a block's last).
  __attribute__((always_inline)) void store4(int16_t* o) const { _mm_storeu_si32(o, pr); }
  __attribute__((always_inline)) void store2(int16_t* o) const { *o = static_cast<int16_t>(_mm_extract_epi16(pr, 0)); }
};

// A mono block's samples after its header into o, from its `data` bytes after the header (a
// whole number of groups of 4); the last sample is stored apart. The nibbles first (x 2), one
// byte each in playing order, 32 per pass of 16 bytes (the vector work is off the chain); the
// chain then reads one byte per nibble. kData: `data` when it is known here (the passes and the
// groups go without a loop), else 0.
template <int kData>
inline __attribute__((always_inline)) void mono_samples(ImaChain& c, const uint8_t* q, int data, int16_t* o) {
  if (kData) data = kData;
  alignas(16) uint8_t nibs[2 * ADPCM_MAX_BLOCK_BYTES];
  int k = 0;
  const __m128i low4x2 = _mm_set1_epi8(0x1E);
  for (; k + 16 <= data; k += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + k));
    const __m128i l = _mm_and_si128(_mm_slli_epi16(b, 1), low4x2), h = _mm_and_si128(_mm_srli_epi16(b, 3), low4x2);
    _mm_store_si128(reinterpret_cast<__m128i*>(nibs + 2 * k), _mm_unpacklo_epi8(l, h));
    _mm_store_si128(reinterpret_cast<__m128i*>(nibs + 2 * k + 16), _mm_unpackhi_epi8(l, h));
  }
  for (; k < data; ++k) {
    nibs[2 * k] = static_cast<uint8_t>((q[k] & 0xF) << 1);
    nibs[2 * k + 1] = static_cast<uint8_t>((q[k] >> 4) << 1);
  }
  const uint8_t* nib = nibs;
  const uint8_t* const tail = nibs + 2 * data - 8;
#pragma GCC unroll 8
  for (; nib < tail; nib += 8, o += 8)
    for (int i = 0; i < 8; ++i) {
      c.step(nib[i]);
      c.store4(o + i);
    }
  for (int i = 0; i < 7; ++i) {
    c.step(nib[i]);
    c.store4(o + i);
  }
  c.step(nib[7]);
  c.store2(o + 7);
}

// adpcm_decode_block's work, inlined into both vector paths' functions (the 256-bit path's build
// folds each table read into the add that takes it; the operations and their order are the same).
// The channels do not depend on each other: a stereo block decodes both in one pass, side by
// side. Group g holds 4 bytes (8 nibbles, low first) per channel.
// kBytes, kChannels: bytes and channels when known here (the checks and the header's branches
// fold away), else 0.
template <int kBytes, int kChannels>
inline __attribute__((always_inline)) int decode_block(int16_t* out, const uint8_t* in, int bytes, int channels) {
  if (kBytes) bytes = kBytes;
  if (kChannels) channels = kChannels;
  if (channels < 1 || channels > 2 || bytes < 4 * channels || bytes > ADPCM_MAX_BLOCK_BYTES) return 0;
  int pred[2], index[2];
  for (int c = 0; c < channels; ++c) {
    pred[c] = static_cast<int16_t>(in[4 * c] | (in[4 * c + 1] << 8));
    const uint8_t i = in[4 * c + 2];
    index[c] = (i & 0x80) ? 0 : i > 88 ? 88 : i;
    out[c] = static_cast<int16_t>(pred[c]);
  }
  // (bytes - header) / (4 x channels), not negative: a shift.
  const int groups = static_cast<int>(static_cast<unsigned>(bytes - 4 * channels) >> (channels == 2 ? 3 : 2));
  if (groups == 0) return 1;
  if (channels == 1) {
    ImaChain c(pred[0], index[0]);
    // (The 32 bytes of a 36-byte block, the most common, go without a loop.)
    if (groups == 8) mono_samples<32>(c, in + 4, 32, out + 1);
    else mono_samples<0>(c, in + 4, 4 * groups, out + 1);
  } else {
    ImaChain c0(pred[0], index[0]), c1(pred[1], index[1]);
    int16_t* o = out + 2;
    for (int g = 0; g < groups; ++g) {
      const uint8_t* q = in + 8 + 8 * g;
      for (int b = 0; b < 4; ++b, o += 4) {
        c0.step((q[b] & 0xFu) << 1);
        c0.store4(o);
        c1.step((q[4 + b] & 0xFu) << 1);
        c1.store4(o + 1);
        c0.step((q[b] >> 4) << 1);
        c0.store4(o + 2);
        c1.step((q[4 + b] >> 4) << 1);
        if (g + 1 < groups || b < 3) c1.store4(o + 3);
        else c1.store2(o + 3);
      }
    }
  }
  return groups * 8 + 1;
}

template <int kBytes, int kChannels>
__attribute__((noinline)) int decode_block_sse2(int16_t* out, const uint8_t* in, int bytes, int channels) {
  return decode_block<kBytes, kChannels>(out, in, bytes, channels);
}
#ifdef VEXLIN_APU_AVX2
template <int kBytes, int kChannels>
__attribute__((target("avx2"), noinline)) int decode_block_avx2(int16_t* out, const uint8_t* in, int bytes,
                                                               int channels) {
  return decode_block<kBytes, kChannels>(out, in, bytes, channels);
}
#endif
// adpcm_decode_block on the vector path chosen (kBytes, kChannels as decode_block takes them).
template <int kBytes, int kChannels>
inline int decode_any(int16_t* out, const uint8_t* in, int bytes, int channels) {
#ifdef VEXLIN_APU_AVX2
  if (g_voice.avx2) return decode_block_avx2<kBytes, kChannels>(out, in, bytes, channels);
#endif
  return decode_block_sse2<kBytes, kChannels>(out, in, bytes, channels);
}

// The block's decoded samples, from the voice's cache when the same bytes were decoded last.
// `src` may be guest memory itself: the block is decoded from the cache's copy of it, so what
// was decoded is always what the cache holds.
// kBytes, kChannels: bytes and channels when known here, else 0.
template <int kBytes, int kChannels>
inline __attribute__((always_inline)) const int16_t* adpcm_decode_cached(ApuState& s, uint32_t v, const uint8_t* src,
                                                                        int bytes, int channels, int& frames) {
  if (kBytes) bytes = kBytes;
  if (kChannels) channels = kChannels;
  AdpcmCache& c = s.adpcm[v];
  if (c.bytes != bytes || c.channels != channels || !same_bytes(c.source, src, static_cast<size_t>(bytes))) {
    copy_bytes(c.source, src, static_cast<size_t>(bytes));
    c.bytes = bytes;
    c.channels = channels;
    decode_any<kBytes, kChannels>(c.decoded, c.source, bytes, channels);
  }
  // (bytes - header) / (4 x channels) groups of 8; channels is 1 or 2 and the count is not
  // negative, so the divide is a shift.
  const unsigned data = static_cast<unsigned>(bytes - 4 * channels);
  frames = bytes >= 4 * channels ? static_cast<int>(data >> (channels == 2 ? 3 : 2)) * 8 + 1 : 0;
  return c.decoded;
}

}  // namespace

int adpcm_decode_block(int16_t* out, const uint8_t* in, int bytes, int channels) {
  return decode_any<0, 0>(out, in, bytes, channels);
}

namespace {

// The bytes of the ADPCM block at buffer offset `offset`, `n` of them: in place when the block
// lies inside one page of the buffer and is one run of guest memory (apu_dma_pointer finds it: it
// neither leaves guest RAM nor crosses a 64 MB wrap), else gathered into `src` 4 bytes at a time, each through the page
// table.
inline const uint8_t* buffer_block(const ApuState& s, uint32_t offset, uint32_t n, uint8_t* src) {
  const uint32_t at = sge_translate(s, offset);
  const uint8_t* p = (offset & 0xFFF) + n <= 0x1000 ? apu_dma_pointer(s, at, n) : nullptr;
  if (p) return p;
  for (uint32_t k = 0; k < n; k += 4) {
    const uint32_t w = apu_dma_read32(s, sge_translate(s, offset + k));
    std::memcpy(src + k, &w, 4);
  }
  return src;
}

// Frames in_block .. in_block + run - 1 of a decoded block (dec_frames of them) into out: the
// decoded samples are 16-bit frames packed like PCM (the same conversion); frames past the
// decoded ones are silence.
// (A run stays inside the block's first 64 frames: with 64 decoded or more, all of it is.)
inline void block_frames(const int16_t* dec, int dec_frames, int in_block, int run, int channels, float (*out)[2]) {
  const int valid = dec_frames >= 64 ? run : std::max(0, std::min(run, dec_frames - in_block));
  if (valid > 0) pcm16_packed(reinterpret_cast<const uint8_t*>(dec + in_block * channels), valid, channels, out);
  for (int k = valid; k < run; ++k) out[k][0] = out[k][1] = 0.0f;
}

// vp_fetch of the voice whose record r is (translated once by the caller for its frame), every
// format and layout (fetch takes the two most common itself).
__attribute__((noinline)) int fetch_any(const VoiceRecord& r, float (*out)[2], int count, const ApuSettings& cfg) {
  ApuState& s = r.s;
  const uint32_t v = r.v;
  const uint32_t fmt = r.word(4);
  int64_t end = r.word(92) & 0xFFFFFF;
  int64_t pos = r.word(88) & 0xFFFFFF;
  const uint32_t loop = r.word(36) & 0xFFFFFF;
  const uint32_t start = r.word(32) & 0xFFFFFF;
  const uint32_t w84 = r.word(84);
  r.set(84, w84 & ~(1u << 20));
  if (w84 & (1u << 18)) return -1;

  const int channels = (fmt & (1u << 27)) ? 2 : 1;
  const uint32_t size = (fmt >> 28) & 3;
  uint32_t container = fmt >> 30;
  const uint32_t spf = ((fmt >> 16) & 0x1F) + 1;
  const bool stream = fmt & (1u << 24);
  uint32_t base = 0;
  VoiceStreamRecord& st = s.vstream[v];
  if (stream) {
    if (!(fmt & (1u << 23)) && (w84 >> 28) < 6) {
      voice_off(s, v);
      return -1;
    }
    if (st.count[st.list] == 0) {
      r.set_field(88, 0xFFFFFF, 0);
      st.segment = 0;
      if (fmt & (1u << 23)) {
        voice_notify(s, v, st.list);
      } else {
        st.list = 0;
        voice_off(s, v);
      }
      return -1;
    }
    const uint32_t seg = apu_reg(s, apureg::SEGBASE) + (st.base[st.list] + st.segment) * 8;
    base = apu_dma_read32(s, seg);
    const uint32_t w1 = apu_dma_read32(s, seg + 4);
    end = static_cast<int64_t>(w1 & 0xFFFF) - 1;
    if (((w1 >> 16) & 3) == 2) container = 2;
    else if (container == 2) container = 1;
  }
  static constexpr uint32_t kContainerBytes[4] = {1, 2, 0, 4};
  const uint32_t b = kContainerBytes[container];
  const uint32_t n = container == 2 ? 36 * spf : spf * b;

  int got = 0;
  uint32_t page_index = 0xFFFFFFFFu, page_room = 0;
  const uint8_t* page = nullptr;
  int64_t decoded_block = -1;
  const int16_t* dec = nullptr;
  int dec_frames = 0;
  while (got < count && pos <= end) {
    float left = 0, right = 0;
    if (container != 2) {
      const uint32_t read = size >= 2 ? 4 : size == 1 ? 2 : 1;
      const uint32_t span = channels == 2 ? b + read : read;
      const uint8_t* p = nullptr;
      if (stream) {
        p = apu_dma_pointer(s, base + static_cast<uint32_t>(pos) * n, span);
      } else {
        // One page-table lookup per buffer page; a frame that straddles a page end is read
        // from the page its first byte translates to.
        const uint32_t offset = start + static_cast<uint32_t>(pos) * n;
        if ((offset >> 12) != page_index) {
          page_index = offset >> 12;
          page = apu_dma_pointer(s, sge_translate(s, page_index << 12), 1);
          page_room = page ? s.ram_size - static_cast<uint32_t>(page - s.ram) : 0;
        }
        const uint32_t in_page = offset & 0xFFF;
        if (page && in_page + span <= page_room) {
          // Every frame that starts in this page and fits in the RAM view is read in one run.
          int64_t run = std::min<int64_t>(count - got, end - pos + 1);
          // Mostly the frames wanted all start in the page and fit; else as many as do.
          const int64_t last = in_page + (run - 1) * static_cast<int64_t>(n);
          if (last > 0xFFF || last + span > page_room) {
            run = std::min<int64_t>(run, (0xFFF - in_page) / n + 1);
            run = std::min<int64_t>(run, (page_room - in_page - span) / n + 1);
          }
          pcm_run(page + in_page, static_cast<int>(run), n, b, size, channels, out + got);
          got += static_cast<int>(run);
          pos += run;
          continue;
        }
      }
      if (p) {
        left = right = pcm_sample(p, size);
        if (channels == 2) right = pcm_sample(p + b, size);
      }
    } else {
      const int64_t block = pos / 64;
      const int in_block = static_cast<int>(pos % 64);
      if (block != decoded_block) {
        // The block's bytes: in place when they are one run of guest memory, else gathered here.
        uint8_t src[ADPCM_MAX_BLOCK_BYTES];
        const uint8_t* bytes = src;
        const uint32_t block_addr = static_cast<uint32_t>(block) * n;
        if (stream) {
          const uint8_t* p = apu_dma_pointer(s, base + block_addr, n);
          if (p) bytes = p;
          else std::memset(src, 0, n);
        } else {
          bytes = buffer_block(s, start + block_addr, n, src);
        }
        dec = adpcm_decode_cached<0, 0>(s, v, bytes, static_cast<int>(n), channels, dec_frames);
        decoded_block = block;
      }
      // The rest of this block's frames in one run.
      const int64_t run = std::min<int64_t>(64 - in_block, std::min<int64_t>(count - got, end - pos + 1));
      block_frames(dec, dec_frames, in_block, static_cast<int>(run), channels, out + got);
      got += static_cast<int>(run);
      pos += run;
      continue;
    }
    out[got][0] = left;
    out[got][1] = right;
    ++got;
    ++pos;
  }
  if (apu_diag_fetching(cfg)) {
    // Where the first fetched frame (or the ADPCM block holding it) lies in guest memory.
    const uint32_t first = static_cast<uint32_t>(pos - got);
    const uint32_t at = container == 2 ? first / 64 * n : first * n;
    apu_diag_fetch(s, v, out, got, first, stream ? base + at : sge_translate(s, start + at));
  }
  fetch_finish(r, fmt, pos, end, loop, start, base, container, n);
  return got;
}

// fetch_other's block loop and its end for ADPCM blocks of n bytes (channels of them) in a buffer,
// from position pos: each run starts in a new block, so every block read is decoded (or found in
// the cache). kN, kChannels: n and channels when known here, else 0.
template <uint32_t kN, uint32_t kChannels, class Record>
inline __attribute__((always_inline)) int fetch_blocks(const Record& r, float (*out)[2], int count, uint32_t fmt,
                                                       uint32_t pos, uint32_t end, uint32_t loop, uint32_t start,
                                                       uint32_t n, uint32_t channels) {
  ApuState& s = r.s;
  if (kN) n = kN;
  if (kChannels) channels = kChannels;
  int got = 0;
  // The last block read in place (null when it was gathered) and its buffer offset.
  const uint8_t* last = nullptr;
  uint32_t last_offset = 0;
  while (got < count && pos <= end) {
    const int in_block = static_cast<int>(pos % 64);
    uint8_t src[ADPCM_MAX_BLOCK_BYTES];
    int dec_frames = 0;
    const uint32_t offset = start + pos / 64 * n;
    const uint8_t* bytes = buffer_block(s, offset, n, src);
    last = bytes != src ? bytes : nullptr;
    last_offset = offset;
    const int16_t* dec = adpcm_decode_cached<kN, kChannels>(s, r.v, bytes, static_cast<int>(n),
                                                            static_cast<int>(channels), dec_frames);
    const int run = std::min(64 - in_block, std::min(count - got, static_cast<int>(end - pos) + 1));
    block_frames(dec, dec_frames, in_block, run, static_cast<int>(channels), out + got);
    got += run;
    pos += static_cast<uint32_t>(run);
  }
  // The last block's page in the RAM view, where fetch_finish finds the next block when it lies
  // in the same page (no second translation for its prefetch).
  const uint32_t in_page = last_offset & 0xFFF;
  const uint8_t* page = last && static_cast<uint32_t>(last - s.ram) >= in_page ? last - in_page : nullptr;
  const uint32_t page_room = page ? s.ram_size - static_cast<uint32_t>(page - s.ram) : 0;
  // (The stream bit is clear here; cleared in what fetch_finish is given, its stream steps fold away.)
  fetch_finish(r, fmt & ~(1u << 24), pos, end, loop, start, 0, 2, n, page, last_offset >> 12, page_room);
  return got;
}

}  // namespace

// vp_fetch of what fetch does not read itself (a packed 16-bit run in one page): ADPCM blocks in a
// buffer are read here with what fetch_any does for them, in the same order; everything else goes
// to fetch_any, and so does every fetch while the diagnostics want them. Record: the caller's kind
// (a RunRecord's reads and writes test nothing).
template <class Record>
__attribute__((noinline)) int fetch_other(const Record& r, float (*out)[2], int count, const ApuSettings& cfg) {
  const uint32_t fmt = r.word(4);
  const uint32_t channels = 1 + ((fmt >> 27) & 1);
  if ((fmt & 0xC1000000u) == 0x80000000u && !apu_diag_fetching(cfg)) {
    // ADPCM blocks in a buffer (not a stream): what fetch_any's block loop does for them (fetch_blocks).
    // (24-bit fields: the position stays below 2^24 + 64, so 32-bit arithmetic holds it.)
    const uint32_t end = r.word(92) & 0xFFFFFF;
    const uint32_t pos = r.word(88) & 0xFFFFFF;
    const uint32_t loop = r.word(36) & 0xFFFFFF, start = r.word(32) & 0xFFFFFF;
    const uint32_t w84 = r.word(84);
    r.set(84, w84 & ~(1u << 20));
    if (w84 & (1u << 18)) return -1;
    const uint32_t n = 36 * (((fmt >> 16) & 0x1F) + 1);
    // (Mono blocks of 36 bytes, the most common, with their sizes known where they are used.)
    if (n == 36 && channels == 1) return fetch_blocks<36, 1>(r, out, count, fmt, pos, end, loop, start, n, channels);
    return fetch_blocks<0, 0>(r, out, count, fmt, pos, end, loop, start, n, channels);
  }
  return fetch_any(r, out, count, cfg);
}
template int fetch_other<VoiceRecord>(const VoiceRecord&, float (*)[2], int, const ApuSettings&);
template int fetch_other<RunRecord>(const RunRecord&, float (*)[2], int, const ApuSettings&);

int vp_fetch(ApuState& s, uint32_t v, float (*out)[2], int count) {
  return fetch(VoiceRecord(s, v), out, count, apu_settings());
}

