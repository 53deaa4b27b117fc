/*
 * Carries out one x86-64 instruction whose memory operand is served by callbacks instead of real
 * memory. The instruction at regs.rip is first decoded in full into a Decoded; then its form
 * selects the reads, the arithmetic and the writes, with registers and flags changed in the saved
 * TrapRegisters. The operand's address is never worked out here: the caller gives it as an offset,
 * and the ModRM bytes serve only to find the register and the length. Whatever the decoder does
 * not know is refused before any callback runs.
 */
#include "runtime/x86_decode.h"

#include <cstdio>

namespace {

// Held in 64 bits so that a complement such as ~ARITH_FLAGS keeps the upper half of eflags.
constexpr uint64_t CF = 1u << 0, PF = 1u << 2, AF = 1u << 4, ZF = 1u << 6, SF = 1u << 7, OF = 1u << 11;
constexpr uint64_t ARITH_FLAGS = CF | PF | AF | ZF | SF | OF;

// The values are the processor's own numbering, found in bits 3 to 5 of the plain opcodes and in
// the ModRM reg field of 80, 81 and 83, so decode copies them without a table. ADC and SBB are
// listed but decode refuses them.
enum AluOp { ADD = 0, OR = 1, ADC = 2, SBB = 3, AND = 4, SUB = 5, XOR = 6, CMP = 7 };

// What one instruction does, decoded completely before anything is read or written.
enum class Form {
  AluMemReg,
  AluRegMem,
  AluImm,
  Test,
  TestImm,
  MovStore,
  MovLoad,
  MovImm,
  MovZx,
  MovSx,
  IncDec,   // op is ADD (inc) or SUB (dec)
  Xchg,
  Cmpxchg,
  Xadd
};

struct Decoded {
  Form form;
  int size = 4;       // memory operand size in bytes (1, 2, 4 or 8)
  int dest_size = 4;  // register size of MOVZX and MOVSX
  int reg = 0;        // ModRM reg field with REX.R
  // True for any REX prefix, even a bare 40, because its mere presence changes which byte
  // registers 4 to 7 name.
  bool rex = false;
  int op = 0;          // AluOp
  uint64_t imm = 0;    // already sign-extended to 64 bits where the form says so
  int length = 0;      // whole instruction
};

// Eight bytes are a case apart because shifting a 64-bit value by 64 is undefined.
uint64_t size_mask(int size) { return size == 8 ? ~0ull : (1ull << (size * 8)) - 1; }

// Moves the value's sign bit up to bit 63, then shifts back arithmetically: 0xF0 of size 1 becomes
// 0xFFFFFFFFFFFFFFF0. Bits above the size are dropped on the way.
uint64_t sign_extend(uint64_t v, int size) {
  const int shift = 64 - size * 8;
  return static_cast<uint64_t>(static_cast<int64_t>(v << shift) >> shift);
}

uint64_t get_reg(const plat::TrapRegisters& r, int n, int size, bool rex) {
  // Without REX, byte registers 4 to 7 are AH, CH, DH and BH, the second byte of registers 0 to 3.
  // With RAX at 0x1234, register 4 reads 0x12.
  if (size == 1 && !rex && n >= 4 && n < 8) return (r.gpr[n - 4] >> 8) & 0xFF;
  return r.gpr[n] & size_mask(size);
}

void set_reg(plat::TrapRegisters& r, int n, uint64_t v, int size, bool rex) {
  switch (size) {
    case 1:
      if (!rex && n >= 4 && n < 8)
        r.gpr[n - 4] = (r.gpr[n - 4] & ~0xFF00ull) | ((v & 0xFF) << 8);
      else
        r.gpr[n] = (r.gpr[n] & ~0xFFull) | (v & 0xFF);
      break;
    case 2: r.gpr[n] = (r.gpr[n] & ~0xFFFFull) | (v & 0xFFFF); break;
    // A 32-bit write clears the upper half of the register, as in 64-bit mode; the 8-bit and
    // 16-bit cases keep the remaining bits.
    case 4: r.gpr[n] = v & 0xFFFFFFFFull; break;
    default: r.gpr[n] = v; break;
  }
}

uint64_t read_imm(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Length of the ModRM byte with its SIB and displacement; 0 for a register operand (mod 3),
// which cannot have faulted on a trapped page.
int modrm_length(const uint8_t* p) {
  const int mod = p[0] >> 6, rm = p[0] & 7;
  if (mod == 3) return 0;
  int len = 1;
  // An rm of 4 announces a SIB byte. The bytes 44 24 08 have mod 1 and rm 4, so the length is 1 +
  // 1 + 1 = 3.
  if (rm == 4) {
    ++len;
    // With mod 0, a SIB base of 5 means no base register but a 32-bit displacement.
    if (mod == 0 && (p[1] & 7) == 5) len += 4;
  }
  if (mod == 1) len += 1;
  if (mod == 2) len += 4;
  // The RIP-relative form, which has a 32-bit displacement and no SIB byte.
  if (mod == 0 && rm == 5) len += 4;
  return len;
}

// Immediate bytes of an operand-size immediate (imm16 or imm32; never 64 bits).
int imm_bytes(int size) { return size == 2 ? 2 : 4; }

// Reads prefixes, opcode, ModRM and immediate in that order. On false, d may be partly filled and
// must not be used. Example: 83 60 10 F0 has a two-byte ModRM part and reg field 4, so it is AND
// with the immediate F0 sign-extended, and its length is 1 + 2 + 1 = 4.
bool decode(const uint8_t* code, Decoded& d) {
  int i = 0;
  bool opsize16 = false;
  uint8_t rex = 0;
  for (;; ++i) {
    // Bounds the scan over a run of prefix bytes; an x86 instruction has at most 15 bytes.
    if (i >= 14) return false;
    const uint8_t b = code[i];
    if (b == 0x66) {
      opsize16 = true;
    } else if (b == 0xF0 || b == 0xF2 || b == 0xF3) {
      // LOCK: a trapped access is served whole by the device emulation, one access at a time,
      // so a locked read-modify-write is performed as the plain one.
    } else if (b >= 0x40 && b <= 0x4F) {
      rex = b;
    } else {
      break;
    }
  }
  d.rex = rex != 0;
  // REX.W wins over the 66 prefix when both are present.
  const int opsize = (rex & 8) ? 8 : opsize16 ? 2 : 4;
  uint8_t opc = code[i++];
  bool two_byte = false;
  if (opc == 0x0F) {
    two_byte = true;
    opc = code[i++];
  }
  const uint8_t* modrm = code + i;
  const int mlen = modrm_length(modrm);
  if (!mlen) return false;
  d.reg = ((modrm[0] >> 3) & 7) | ((rex & 4) ? 8 : 0);
  // Here the reg field extends the opcode instead of naming a register, so REX.R is left out.
  const int sub = (modrm[0] >> 3) & 7;
  const uint8_t* imm = modrm + mlen;
  int ilen = 0;

  if (two_byte) {
    if (opc == 0xB6 || opc == 0xB7 || opc == 0xBE || opc == 0xBF) {
      d.form = opc <= 0xB7 ? Form::MovZx : Form::MovSx;
      d.size = (opc & 1) ? 2 : 1;
      d.dest_size = opsize;
    } else if (opc == 0xB0 || opc == 0xB1 || opc == 0xC0 || opc == 0xC1) {
      d.form = opc <= 0xB1 ? Form::Cmpxchg : Form::Xadd;
      d.size = (opc & 1) ? opsize : 1;
    } else {
      return false;
    }
  } else if (opc == 0x63) {
    d.form = Form::MovSx;  // MOVSXD; without REX.W it is a plain 32-bit load
    d.size = 4;
    d.dest_size = opsize == 8 ? 8 : 4;
  } else if (opc == 0x86 || opc == 0x87) {
    d.form = Form::Xchg;
    d.size = opc == 0x86 ? 1 : opsize;
  } else if (opc == 0xFE || opc == 0xFF) {
    // Only /0 and /1 are INC and DEC; the other FF forms are calls, jumps and a push.
    if (sub > 1) return false;
    d.form = Form::IncDec;
    d.op = sub == 0 ? ADD : SUB;
    d.size = opc == 0xFE ? 1 : opsize;
  } else if (opc < 0x40 && (opc & 7) < 4) {
    // For example 39 gives op 7 (CMP), bit 1 clear for memory as the left operand, and bit 0 set
    // for the full operand size.
    d.op = opc >> 3;
    if (d.op == ADC || d.op == SBB) return false;
    d.form = (opc & 2) ? Form::AluRegMem : Form::AluMemReg;
    d.size = (opc & 1) ? opsize : 1;
  } else if (opc == 0x80 || opc == 0x81 || opc == 0x83) {
    if (sub == ADC || sub == SBB) return false;
    d.form = Form::AluImm;
    d.op = sub;
    d.size = opc == 0x80 ? 1 : opsize;
    // Opcode 83 has a one-byte immediate even for wide operands, which is why the extension uses
    // ilen and not d.size.
    ilen = opc == 0x81 ? imm_bytes(d.size) : 1;
    d.imm = sign_extend(read_imm(imm, ilen), ilen);
  } else if (opc == 0x84 || opc == 0x85) {
    d.form = Form::Test;
    d.size = opc == 0x84 ? 1 : opsize;
  } else if (opc == 0x88 || opc == 0x89) {
    d.form = Form::MovStore;
    d.size = opc == 0x88 ? 1 : opsize;
  } else if (opc == 0x8A || opc == 0x8B) {
    d.form = Form::MovLoad;
    d.size = opc == 0x8A ? 1 : opsize;
  } else if (opc == 0xC6 || opc == 0xC7) {
    if (sub != 0) return false;
    d.form = Form::MovImm;
    d.size = opc == 0xC6 ? 1 : opsize;
    // Even with REX.W the immediate has four bytes, extended to 64 bits below.
    ilen = opc == 0xC6 ? 1 : imm_bytes(d.size);
    d.imm = sign_extend(read_imm(imm, ilen), ilen);
  } else if (opc == 0xF6 || opc == 0xF7) {
    // The higher values are NOT, NEG, multiplications and divisions, which are refused.
    if (sub > 1) return false;
    d.form = Form::TestImm;
    d.size = opc == 0xF6 ? 1 : opsize;
    ilen = opc == 0xF6 ? 1 : imm_bytes(d.size);
    d.imm = sign_extend(read_imm(imm, ilen), ilen);
  } else {
    return false;
  }
  d.length = i + mlen + ilen;
  return true;
}

// The callbacks get at most four bytes at a time, so an 8-byte operand becomes two calls, at
// offset and offset + 4.
uint64_t mem_read(const TrapAccessOps& ops, uint32_t offset, int size) {
  if (size < 8) return ops.read(ops.ctx, offset, size);
  const uint64_t hi = ops.read(ops.ctx, offset + 4, 4);
  const uint64_t lo = ops.read(ops.ctx, offset, 4);
  return (hi << 32) | lo;
}

void mem_write(const TrapAccessOps& ops, uint32_t offset, uint64_t v, int size) {
  if (size < 8) {
    ops.write(ops.ctx, offset, static_cast<uint32_t>(v), size);
    return;
  }
  ops.write(ops.ctx, offset, static_cast<uint32_t>(v), 4);
  ops.write(ops.ctx, offset + 4, static_cast<uint32_t>(v >> 32), 4);
}

// Folds the byte's parity into bit 0. For 03, with two bits set, bit 0 ends as 0 and the result is
// true.
bool even_parity(uint8_t b) {
  b ^= b >> 4;
  b ^= b >> 2;
  b ^= b >> 1;
  return !(b & 1);
}

// Computes a op b on `size` bytes and sets CF, PF, AF, ZF, SF and OF as the processor does
// (the logic operations clear CF, OF and AF).
uint64_t alu(int op, uint64_t a, uint64_t b, int size, uint64_t& eflags) {
  // The operands are cut to size first, so a sign-extended immediate or a wider value cannot
  // disturb the comparisons that give CF.
  const uint64_t m = size_mask(size), top = 1ull << (size * 8 - 1);
  a &= m;
  b &= m;
  uint64_t r = 0, f = 0;
  switch (op) {
    case ADD:
      r = (a + b) & m;
      // A wrapped sum is smaller than either operand: in one byte, FF + 01 gives 00 and sets CF.
      if (r < a) f |= CF;
      // Overflow means operands of equal sign and a result of the other: 7F + 01 = 80 sets OF.
      if (~(a ^ b) & (a ^ r) & top) f |= OF;
      if ((a ^ b ^ r) & 0x10) f |= AF;
      break;
    case SUB:
    case CMP:
      r = (a - b) & m;
      if (a < b) f |= CF;
      // A difference can overflow only when the signs differ: 80 - 01 = 7F sets OF.
      if ((a ^ b) & (a ^ r) & top) f |= OF;
      if ((a ^ b ^ r) & 0x10) f |= AF;
      break;
    case OR: r = a | b; break;
    case AND: r = a & b; break;
    default: r = a ^ b; break;  // XOR
  }
  if (!r) f |= ZF;
  if (r & top) f |= SF;
  if (even_parity(static_cast<uint8_t>(r))) f |= PF;
  // Flags outside the six keep their values.
  eflags = (eflags & ~ARITH_FLAGS) | f;
  return r;
}

}  // namespace

// regs.rip must point at readable code bytes. On false, registers, flags and the device are
// untouched, so the caller can still handle the access in another way. On true, the instruction is
// complete and rip stands behind it.
bool decode_trapped_access(plat::TrapRegisters& regs, uint32_t offset, const TrapAccessOps& ops) {
  Decoded d{};
  if (!decode(reinterpret_cast<const uint8_t*>(regs.rip), d)) return false;
  switch (d.form) {
    case Form::AluMemReg: {
      const uint64_t mem = mem_read(ops, offset, d.size);
      // Operand order matters for SUB and CMP: memory minus register here, register minus memory
      // in the next form.
      const uint64_t r = alu(d.op, mem, get_reg(regs, d.reg, d.size, d.rex), d.size, regs.eflags);
      if (d.op != CMP) mem_write(ops, offset, r, d.size);
      break;
    }
    case Form::AluRegMem: {
      const uint64_t mem = mem_read(ops, offset, d.size);
      const uint64_t r = alu(d.op, get_reg(regs, d.reg, d.size, d.rex), mem, d.size, regs.eflags);
      if (d.op != CMP) set_reg(regs, d.reg, r, d.size, d.rex);
      break;
    }
    case Form::AluImm: {
      const uint64_t r = alu(d.op, mem_read(ops, offset, d.size), d.imm, d.size, regs.eflags);
      if (d.op != CMP) mem_write(ops, offset, r, d.size);
      break;
    }
    case Form::Test:
      alu(AND, mem_read(ops, offset, d.size), get_reg(regs, d.reg, d.size, d.rex), d.size, regs.eflags);
      break;
    case Form::TestImm: alu(AND, mem_read(ops, offset, d.size), d.imm, d.size, regs.eflags); break;
    case Form::MovStore: mem_write(ops, offset, get_reg(regs, d.reg, d.size, d.rex), d.size); break;
    case Form::MovLoad: set_reg(regs, d.reg, mem_read(ops, offset, d.size), d.size, d.rex); break;
    case Form::MovImm: mem_write(ops, offset, d.imm, d.size); break;
    // Nothing here cuts the value to d.size, so the zero extension relies on the read callback
    // returning clear upper bits.
    case Form::MovZx: set_reg(regs, d.reg, mem_read(ops, offset, d.size), d.dest_size, d.rex); break;
    case Form::MovSx:
      set_reg(regs, d.reg, sign_extend(mem_read(ops, offset, d.size), d.size), d.dest_size, d.rex);
      break;
    case Form::IncDec: {
      // INC and DEC leave the carry flag as it was.
      const uint64_t carry = regs.eflags & CF;
      const uint64_t r = alu(d.op, mem_read(ops, offset, d.size), 1, d.size, regs.eflags);
      // alu rewrites all six flags, so the saved carry is put back afterwards.
      regs.eflags = (regs.eflags & ~CF) | carry;
      mem_write(ops, offset, r, d.size);
      break;
    }
    case Form::Xchg: {
      const uint64_t mem = mem_read(ops, offset, d.size);
      // The register is stored before it is overwritten; the old memory value waits in mem.
      mem_write(ops, offset, get_reg(regs, d.reg, d.size, d.rex), d.size);
      set_reg(regs, d.reg, mem, d.size, d.rex);
      break;
    }
    case Form::Cmpxchg: {
      // The accumulator is compared with the memory operand: equal, the source register is
      // stored there; else the accumulator takes the memory's value and memory stays.
      const uint64_t mem = mem_read(ops, offset, d.size);
      alu(CMP, get_reg(regs, plat::REG_RAX, d.size, d.rex), mem, d.size, regs.eflags);
      if (regs.eflags & ZF)
        mem_write(ops, offset, get_reg(regs, d.reg, d.size, d.rex), d.size);
      else
        set_reg(regs, plat::REG_RAX, mem, d.size, d.rex);
      break;
    }
    case Form::Xadd: {
      const uint64_t mem = mem_read(ops, offset, d.size);
      // The sum must be taken before the register receives the old memory value.
      const uint64_t r = alu(ADD, mem, get_reg(regs, d.reg, d.size, d.rex), d.size, regs.eflags);
      set_reg(regs, d.reg, mem, d.size, d.rex);
      mem_write(ops, offset, r, d.size);
      break;
    }
  }
  // Steps past the emulated instruction; otherwise resuming at rip would run it again.
  regs.rip += static_cast<uint64_t>(d.length);
  return true;
}

// Writes whole bytes only, and the text always ends in a null when size is not 0. Each step needs
// room for a space, two digits and the null: a buffer of 8 takes two bytes (5 characters), and one
// below 4 gives an empty string.
void format_code_bytes(const uint8_t* code, int count, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  size_t used = 0;
  for (int i = 0; i < count && used + 4 <= size; ++i)
    used += static_cast<size_t>(std::snprintf(out + used, size - used, i ? " %02X" : "%02X", code[i]));
}
