#include "renderer/dxbc_discard.h"

#include <cstring>

namespace {

uint32_t rotate_left(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

// One 64-byte block of the message digest the container's checksum is built on.
void digest_block(uint32_t s[4], const uint32_t m[16]) {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int R[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
  uint32_t a = s[0], b = s[1], c = s[2], d = s[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f, g;
    if (i < 16) {
      f = (b & c) | (~b & d), g = uint32_t(i);
    } else if (i < 32) {
      f = (d & b) | (~d & c), g = uint32_t(5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d, g = uint32_t(3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d), g = uint32_t(7 * i) % 16;
    }
    const uint32_t t = d;
    d = c, c = b, b = b + rotate_left(a + f + K[i] + m[g], R[(i / 16) * 4 + i % 4]), a = t;
  }
  s[0] += a, s[1] += b, s[2] += c, s[3] += d;
}

uint32_t word_at(const std::vector<uint8_t>& v, size_t at) {
  uint32_t w;
  std::memcpy(&w, v.data() + at, 4);
  return w;
}
void put_word(std::vector<uint8_t>& v, size_t at, uint32_t w) { std::memcpy(v.data() + at, &w, 4); }

constexpr uint32_t OP_DISCARD = 0x0D, OP_CUSTOMDATA = 0x35, OP_MOV = 0x36, OP_NOP = 0x3A;
// The first declaration opcode: the shader model 4.0 instructions lie below it.
constexpr uint32_t OP_FIRST_DECLARATION = 0x58;
constexpr uint32_t TEST_NONZERO = 1u << 18, SATURATE = 1u << 13, EXTENDED = 1u << 31;
constexpr uint32_t OPERAND_OUTPUT = 2;

}  // namespace

// The digest over the bytes after the 20-byte head (magic and checksum), with the container's
// own closing block: the length in bits first and (bits / 4) | 1 last, where the digest's usual
// padding puts the length in bits at the end.
void dxbc_checksum(const uint8_t* bytes, size_t size, uint32_t out[4]) {
  uint32_t s[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const uint8_t* p = bytes + 20;
  const size_t n = size > 20 ? size - 20 : 0;
  const uint32_t bits = uint32_t(n * 8);
  uint32_t m[16];
  const size_t whole = n / 64, left = n % 64;
  for (size_t i = 0; i < whole; ++i) {
    std::memcpy(m, p + 64 * i, 64);
    digest_block(s, m);
  }
  const uint8_t* tail = p + 64 * whole;
  std::memset(m, 0, sizeof m);
  uint8_t* mb = reinterpret_cast<uint8_t*>(m);
  if (left >= 56) {
    std::memcpy(mb, tail, left);
    mb[left] = 0x80;
    digest_block(s, m);
    std::memset(m, 0, sizeof m);
    m[0] = bits;
  } else {
    m[0] = bits;
    std::memcpy(mb + 4, tail, left);
    mb[4 + left] = 0x80;
  }
  m[15] = (bits >> 2) | 1;
  digest_block(s, m);
  std::memcpy(out, s, 16);
}

bool dxbc_discard_from_output(std::vector<uint8_t>& code, uint32_t reg) {
  const size_t size = code.size();
  if (size < 32 || std::memcmp(code.data(), "DXBC", 4) != 0 || word_at(code, 24) != size) return false;
  const uint32_t chunks = word_at(code, 28);
  if (chunks > (size - 32) / 4) return false;
  std::vector<uint8_t> out = code;
  uint32_t changed = 0;
  for (uint32_t c = 0; c < chunks; ++c) {
    const size_t at = word_at(code, 32 + 4 * size_t{c});
    if (at > size - 8) return false;
    if (std::memcmp(code.data() + at, "SHDR", 4) != 0 && std::memcmp(code.data() + at, "SHEX", 4) != 0) continue;
    const size_t bytes = word_at(code, at + 4), begin = at + 8;
    if (bytes > size - begin || bytes < 8) return false;
    const size_t words = word_at(code, begin + 4);
    if (words < 2 || words > bytes / 4) return false;
    // Each instruction after the version and length words: its opcode word holds its length in
    // words (a custom-data block holds it in the next word).
    for (size_t i = 2; i < words;) {
      const size_t pos = begin + 4 * i;
      const uint32_t op = word_at(code, pos);
      const uint32_t opcode = op & 0x7FF;
      size_t len = (op >> 24) & 0x7F;
      if (opcode == OP_CUSTOMDATA) len = i + 1 < words ? word_at(code, pos + 4) : 0;
      if (len == 0 || len > words - i) return false;
      // The first operand of an instruction with operands (past its extended opcode words): an
      // output there is what the instruction writes.
      size_t first = 1;
      for (uint32_t ext = op; (ext & EXTENDED) && first < len; ++first) ext = word_at(code, pos + 4 * first);
      if (opcode != OP_CUSTOMDATA && opcode < OP_FIRST_DECLARATION && first + 1 < len) {
        const uint32_t operand = word_at(code, pos + 4 * first);
        const bool output = ((operand >> 12) & 0xFF) == OPERAND_OUTPUT && ((operand >> 20) & 3) == 1 &&
                            ((operand >> 22) & 7) == 0 && !(operand & EXTENDED);
        if (output && word_at(code, pos + 4 * (first + 1)) == reg) {
          const bool plain_x = (operand & 3) == 2 && ((operand >> 2) & 3) == 0 && ((operand >> 4) & 0xF) == 1;
          if (opcode != OP_MOV || first != 1 || len < 4 || (op & SATURATE) || !plain_x) return false;
          // discard_nz value, then nops to the move's length.
          const size_t value = len - 3;
          put_word(out, pos, OP_DISCARD | TEST_NONZERO | uint32_t(1 + value) << 24);
          std::memmove(out.data() + pos + 4, code.data() + pos + 12, 4 * value);
          put_word(out, pos + 4 * (1 + value), OP_NOP | 1u << 24);
          put_word(out, pos + 4 * (2 + value), OP_NOP | 1u << 24);
          ++changed;
        }
      }
      i += len;
    }
  }
  if (changed == 0) return false;
  uint32_t sum[4];
  dxbc_checksum(out.data(), out.size(), sum);
  std::memcpy(out.data() + 4, sum, 16);
  code.swap(out);
  return true;
}
