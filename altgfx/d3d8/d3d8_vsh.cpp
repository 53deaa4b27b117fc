// Vertex programs to HLSL.
#include "altgfx/d3d8/d3d8_vsh.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "altgfx/d3d8/d3d8_formats.h"
#include "runtime/log.h"

namespace d3d8vsh {

namespace {

// Made by vsh_state on first use; the functions below reach it through that call, not directly.
VshState* g_vsh = nullptr;

// Bit positions of an operand's fields.
struct OperandBits {
  // Each number is the lowest bit of a field, counted from bit 0 of the first of the instruction's
  // four words. The swizzle fields are two bits wide, one for each component.
  uint32_t negate, mux, temp, swz_x, swz_y, swz_z, swz_w;
};
constexpr OperandBits A_BITS{8, 6, 2, 38, 36, 34, 32};
constexpr OperandBits B_BITS{55, 53, 49, 47, 45, 43, 41};
constexpr OperandBits C_BITS{40, 66, 62, 60, 58, 56, 68};
constexpr uint32_t RELATIVE_BIT = 109, FINAL_BIT = 96;

// The two mux bits choose the register file: 0 temporary, 1 input, 2 constant. Input and constant
// numbers are passed in because an instruction holds just one of each, shared by its three
// operands. The relative flag is kept for constants only.
VshOperand decode_operand(const uint32_t* w, const OperandBits& b, uint32_t input, uint32_t constant,
                          uint32_t relative) {
  VshOperand o{};
  o.negate = d3d8_bits_extract(w, b.negate, 1);
  o.swizzle[0] = static_cast<uint8_t>(d3d8_bits_extract(w, b.swz_x, 2));
  o.swizzle[1] = static_cast<uint8_t>(d3d8_bits_extract(w, b.swz_y, 2));
  o.swizzle[2] = static_cast<uint8_t>(d3d8_bits_extract(w, b.swz_z, 2));
  o.swizzle[3] = static_cast<uint8_t>(d3d8_bits_extract(w, b.swz_w, 2));
  switch (d3d8_bits_extract(w, b.mux, 2)) {
    case 0: o.kind = 0; o.index = d3d8_bits_extract(w, b.temp, 4); break;
    case 1: o.kind = 1; o.index = input; break;
    case 2: o.kind = 2; o.index = constant; o.relative = relative; break;
    default: o.kind = 0; o.index = 0; break;  // temporary register 0
  }
  return o;
}

// Accepts the codes for which d3d8_vsh_output_name has a name; 1 and 2 have none.
bool output_counts(uint32_t code) { return code == 0 || (code >= 3 && code <= 12); }

VshDestination decode_destination(const uint32_t* w, uint32_t op, uint32_t temp_bit, uint32_t mask_bit,
                                  uint32_t out_bit) {
  // Operation 0 writes nothing: temporary -1, output 255 and an empty mask are the "none" values
  // that write_destination tests.
  if (op == 0) return VshDestination{-1, 255, 0};
  // One mask serves both targets, so an instruction can write a temporary and an output register
  // with the same components. An output code without a name becomes 255.
  const uint32_t out = d3d8_bits_extract(w, out_bit, 4);
  return VshDestination{static_cast<int32_t>(d3d8_bits_extract(w, temp_bit, 4)), output_counts(out) ? out : 255u,
                        static_cast<uint8_t>(d3d8_bits_extract(w, mask_bit, 4))};
}

const char SELECTORS[] = "xyzw";

// An operand in full form (the whole swizzle unless it is x, y, z, w) or scalar form (x only).
void write_operand(TextBuffer& b, const VshOperand& o, bool scalar) {
  // The brackets make a negated operand one unit, so callers can add a suffix such as .xyz to it.
  // Constant 5, relative, negated and with swizzle 0,0,0,0 becomes (-c[a0 + 5].xxxx).
  if (o.negate) d3d8_text_append(b, "(-");
  if (o.kind == 0) d3d8_text_append(b, "R%u", o.index);
  else if (o.kind == 1) d3d8_text_append(b, "v%u", o.index);
  else if (o.relative) d3d8_text_append(b, "c[a0 + %u]", o.index);
  else d3d8_text_append(b, "c[%u]", o.index);
  const uint8_t* s = o.swizzle;
  if (scalar) {
    d3d8_text_append(b, ".%c", SELECTORS[s[0] & 3]);
  } else if (!(s[0] == 0 && s[1] == 1 && s[2] == 2 && s[3] == 3)) {
    d3d8_text_append(b, ".%c%c%c%c", SELECTORS[s[0] & 3], SELECTORS[s[1] & 3], SELECTORS[s[2] & 3],
                     SELECTORS[s[3] & 3]);
  }
  if (o.negate) d3d8_text_append(b, ")");
}

// An operand's text in its own small buffer.
struct OperandText {
  // The longest operand, such as (-c[a0 + 255].wzyx), takes 19 characters, so it fits easily. Each
  // operand needs its own storage because one expression combines several of them.
  char text[128];
  OperandText(const VshOperand& o, bool scalar) {
    TextBuffer b;
    d3d8_text_buffer_init(b, text, sizeof text);
    write_operand(b, o, scalar);
  }
};

// Bit 3 is x and bit 0 is w, so mask 10 gives .xz. A full mask gives an empty string. Mask 0 would
// give a lone dot, so write_destination returns before calling this. At most a dot, three letters
// and the terminator are written.
void mask_text(uint8_t mask, char out[6]) {
  int n = 0;
  if (mask != 15) {
    out[n++] = '.';
    if (mask & 8) out[n++] = 'x';
    if (mask & 4) out[n++] = 'y';
    if (mask & 2) out[n++] = 'z';
    if (mask & 1) out[n++] = 'w';
  }
  out[n] = 0;
}

// The mask is put on both sides so that the component counts match: mask 10 into temporary 3 gives
// R3.xz = (expr).xz. This is why write_mac and write_ilu build expressions with four components.
void write_destination(TextBuffer& b, const VshDestination& d, const char* expr) {
  if (d.mask == 0) return;
  char m[6];
  mask_text(d.mask, m);
  if (d.temp != -1) d3d8_text_append(b, "    R%d%s = (%s)%s;\n", d.temp, m, expr, m);
  if (d.output != 255)
    if (const char* name = d3d8_vsh_output_name(d.output)) d3d8_text_append(b, "    %s%s = (%s)%s;\n", name, m, expr, m);
}

// The expression is first built in a buffer of its own, since write_destination may need to print
// it twice, once for the temporary and once for the output.
void write_mac(TextBuffer& b, const VshInstruction& in) {
  const OperandText a(in.a, false), bb(in.b, false), c(in.c, false);
  char expr[512];
  TextBuffer e;
  d3d8_text_buffer_init(e, expr, sizeof expr);
  switch (in.mac) {
    case 1: d3d8_text_append(e, "%s", a.text); break;
    case 2: d3d8_text_append(e, "(%s * %s)", a.text, bb.text); break;
    case 3: d3d8_text_append(e, "(%s + %s)", a.text, c.text); break;
    case 4: d3d8_text_append(e, "(%s * %s + %s)", a.text, bb.text, c.text); break;
    // A dot product is a scalar, so .xxxx spreads it to four components for the mask to pick from.
    case 5: d3d8_text_append(e, "dot(%s.xyz, %s.xyz).xxxx", a.text, bb.text); break;
    case 6: d3d8_text_append(e, "dot(float4(%s.xyz, 1.0), %s).xxxx", a.text, bb.text); break;
    case 7: d3d8_text_append(e, "dot(%s, %s).xxxx", a.text, bb.text); break;
    case 8: d3d8_text_append(e, "float4(1.0, %s.y * %s.y, %s.z, %s.w)", a.text, bb.text, a.text, bb.text); break;
    case 9: d3d8_text_append(e, "min(%s, %s)", a.text, bb.text); break;
    case 10: d3d8_text_append(e, "max(%s, %s)", a.text, bb.text); break;
    // step(b, a) is 1 where a >= b, so 1 minus it is 1 where a < b: with a = 1 and b = 2, step
    // gives 0 and the result is 1. Case 12 is the plain a >= b test.
    case 11: d3d8_text_append(e, "(1.0 - step(%s, %s))", bb.text, a.text); break;
    case 12: d3d8_text_append(e, "step(%s, %s)", bb.text, a.text); break;
    // The address register is an int outside the R and output registers, so its line goes straight
    // into the program text and write_destination is skipped.
    case 13: d3d8_text_append(b, "    a0 = (int)floor(%s.x);\n", a.text); return;
    default: return;
  }
  write_destination(b, in.mac_dest, expr);
}

void write_ilu(TextBuffer& b, const VshInstruction& in) {
  // The same operand is prepared twice: the scalar form takes only the first swizzle component,
  // for the one-input functions, and the full form serves the move and case 7.
  const OperandText c(in.ilu_operand, false), c1(in.ilu_operand, true);
  char expr[512];
  TextBuffer e;
  d3d8_text_buffer_init(e, expr, sizeof expr);
  switch (in.ilu) {
    case 1: d3d8_text_append(e, "%s", c.text); break;
    case 2: d3d8_text_append(e, "(1.0 / %s).xxxx", c1.text); break;
    case 3: d3d8_text_append(e, "clamp(1.0 / %s, 5.42101e-36, 1.884467e+19).xxxx", c1.text); break;
    case 4: d3d8_text_append(e, "rsqrt(abs(%s)).xxxx", c1.text); break;
    case 5: d3d8_text_append(e, "exp2(%s).xxxx", c1.text); break;
    // The lower bound keeps log2 away from zero, where it would give minus infinity.
    case 6: d3d8_text_append(e, "log2(max(abs(%s), 1.175494e-38)).xxxx", c1.text); break;
    case 7:
      // The exponent in w is held to -128 to 128, and the small addend keeps log2 finite when y is
      // zero or negative. If x is not above 0, the third component is 0.
      d3d8_text_append(e,
                       "float4(1.0, max(%s.x, 0.0), (%s.x > 0.0) ? exp2(clamp(%s.w, -128.0, 128.0) * "
                       "log2(max(%s.y, 0.0) + 1e-30)) : 0.0, 1.0)",
                       c.text, c.text, c.text, c.text);
      break;
    default: return;
  }
  write_destination(b, in.ilu_dest, expr);
}

constexpr char OUTPUT_STRUCT[] =
    "struct VS_OUT {\n"
    "    float4 oPos : SV_POSITION;\n"
    "    float4 oD0  : COLOR0;\n"
    "    float4 oD1  : COLOR1;\n"
    "    float4 oT0  : TEXCOORD0;\n"
    "    float4 oT1  : TEXCOORD1;\n"
    "    float4 oT2  : TEXCOORD2;\n"
    "    float4 oT3  : TEXCOORD3;\n"
    "    float  oFog : FOG;\n"
    "    float  oPts : PSIZE;\n"
    "    float4 oB0  : TEXCOORD4;\n"
    "    float4 oB1  : TEXCOORD5;\n"
    "};\n\n";

constexpr char OUTPUT_REGISTERS[] =
    "    /* Output registers (initialized to zero) */\n"
    "    float4 oPos = float4(0,0,0,1);\n"
    "    float4 oD0  = float4(0,0,0,1);\n"
    "    float4 oD1  = float4(0,0,0,1);\n"
    "    float4 oFog = float4(0,0,0,0);\n"
    "    float4 oPts = float4(0,0,0,0);\n"
    "    float4 oB0  = float4(0,0,0,0);\n"
    "    float4 oB1  = float4(0,0,0,0);\n"
    "    float4 oT0  = float4(0,0,0,0);\n"
    "    float4 oT1  = float4(0,0,0,0);\n"
    "    float4 oT2  = float4(0,0,0,0);\n"
    "    float4 oT3  = float4(0,0,0,0);\n"
    "    /* R12 is aliased to oPos */\n"
    "    #define R12 oPos\n\n";

// Colours are clamped to 0 to 1 here, at the end, so the program body can work with values outside
// that range.
constexpr char WRITE_OUTPUTS[] =
    "    /* Write outputs */\n"
    "    VS_OUT o;\n"
    "    o.oPos = oPos;\n"
    "    o.oT0 = oT0;\n"
    "    o.oT1 = oT1;\n"
    "    o.oT2 = oT2;\n"
    "    o.oT3 = oT3;\n"
    "    o.oD0 = saturate(oD0);\n"
    "    o.oD1 = saturate(oD1);\n"
    "    o.oB0 = saturate(oB0);\n"
    "    o.oB1 = saturate(oB1);\n"
    "    o.oFog = oFog.x;\n"
    "    o.oPts = oPts.x;\n"
    "    return o;\n"
    "}\n";

}  // namespace

// Reads a field that may cross a word boundary: first 62 and count 4 take the top two bits of word
// 1 and the low two of word 2. The count may be at most 32, and the field must end inside the
// array.
uint32_t d3d8_bits_extract(const uint32_t* words, uint32_t first, uint32_t count) {
  uint64_t pair = words[first / 32];
  // The next word is touched only when the field crosses into it, so a field in the last word does
  // not read past the end.
  if ((first % 32) + count > 32) pair |= uint64_t{words[first / 32 + 1]} << 32;
  const uint64_t mask = count >= 32 ? 0xFFFFFFFFull : (1ull << count) - 1;
  return static_cast<uint32_t>((pair >> (first % 32)) & mask);
}

// The 32-bit FNV-1a hash: XOR comes before the multiplication, and the product wraps modulo 2^32
// on purpose. Empty input returns the starting value.
uint32_t fnv1a(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Decoding stops after the instruction marked final, which is itself kept, or at MAX_INSTRUCTIONS.
// A count of 0 leaves an empty, zeroed program.
void d3d8_vsh_decode_program(const uint32_t (*words)[4], uint32_t count, VshProgram& out) {
  std::memset(&out, 0, sizeof out);
  const uint32_t n = std::min(count, MAX_INSTRUCTIONS);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t* w = words[i];
    VshInstruction& in = out.code[i];
    in.mac = d3d8_bits_extract(w, 21, 4);
    in.ilu = d3d8_bits_extract(w, 25, 4);
    in.constant = d3d8_bits_extract(w, 13, 8);
    // An index past the constant array falls back to 0, so a direct read stays inside the c[]
    // array that the HLSL declares.
    if (in.constant >= CONSTANTS) in.constant = 0;
    in.input = d3d8_bits_extract(w, 9, 4);
    const uint32_t relative = d3d8_bits_extract(w, RELATIVE_BIT, 1);
    in.a = decode_operand(w, A_BITS, in.input, in.constant, relative);
    in.b = decode_operand(w, B_BITS, in.input, in.constant, relative);
    in.c = decode_operand(w, C_BITS, in.input, in.constant, relative);
    // The second unit has no operand field of its own; it reads the C operand.
    in.ilu_operand = in.c;
    in.mac_dest = decode_destination(w, in.mac, 76, 72, 70);
    in.ilu_dest = decode_destination(w, in.ilu, 108, 104, 96);
    in.final = d3d8_bits_extract(w, FINAL_BIT, 1);
    // Inputs are gathered from all three operands, whether or not the operation uses them. The
    // mask decides which v registers d3d8_vsh_write_hlsl declares, so a register printed in the
    // body must be in it.
    for (const VshOperand* o : {&in.a, &in.b, &in.c})
      if (o->kind == 1) out.input_mask = static_cast<uint16_t>(out.input_mask | 1u << o->index);
    out.count = i + 1;
    if (in.final) break;
  }
}

const char* d3d8_vsh_output_name(uint32_t code) {
  static const char* const NAMES[13] = {"oPos", nullptr, nullptr, "oD0", "oD1", "oFog", "oPts",
                                        "oB0",  "oB1",   "oT0",   "oT1", "oT2", "oT3"};
  return code < 13 ? NAMES[code] : nullptr;
}

void d3d8_text_buffer_init(TextBuffer& b, char* data, int32_t capacity) {
  b.data = data;
  b.position = 0;
  b.capacity = capacity;
  // The text is a valid empty string from the start; a capacity of 0 leaves the memory untouched,
  // and d3d8_text_append then does nothing.
  if (capacity > 0) data[0] = 0;
}

// Text that does not fit is cut and the string stays terminated. With capacity 8 and position 5,
// room is 3; a 4-character piece stores two characters and moves the position to 7. Later calls
// then return at once, so nothing is added after a cut.
void d3d8_text_append(TextBuffer& b, const char* fmt, ...) {
  if (b.capacity <= 0 || b.position >= b.capacity - 1) return;
  const int32_t room = b.capacity - b.position;
  va_list args;
  va_start(args, fmt);
  const int written = std::vsnprintf(b.data + b.position, static_cast<size_t>(room), fmt, args);
  va_end(args);
  if (written < 0) return;
  b.position = written < room ? b.position + written : b.capacity - 1;
}

// The order of the pieces matters, since HLSL needs each name declared before use: constants and
// structures, then temporaries, input aliases and output registers, then the body and the copy to
// VS_OUT.
void d3d8_vsh_write_hlsl(const VshProgram& p, TextBuffer& b) {
  d3d8_text_append(b, "/* Auto-generated NV2A vertex shader */\n\ncbuffer VSH_Constants : register(b1) {\n"
                      "    float4 c[%d];\n};\n\n", static_cast<int>(CONSTANTS));
  d3d8_text_append(b, "struct VS_IN {\n");
  for (int n = 0; n < 16; ++n)
    if (p.input_mask >> n & 1) d3d8_text_append(b, "    float4 v%d : ATTR%d;\n", n, n);
  d3d8_text_append(b, "};\n\n");
  d3d8_text_append(b, "%s", OUTPUT_STRUCT);
  d3d8_text_append(b, "VS_OUT main(VS_IN input) {\n    /* Temporary registers */\n");
  // R12 is declared here although the macro hides it later. The macro must come after this loop;
  // before it, this line would expand to a second oPos.
  for (int r = 0; r <= 12; ++r) d3d8_text_append(b, "    float4 R%d = float4(0,0,0,0);\n", r);
  d3d8_text_append(b, "    int a0 = 0;\n\n    /* Input register aliases */\n");
  for (int n = 0; n < 16; ++n)
    if (p.input_mask >> n & 1) d3d8_text_append(b, "    float4 v%d = input.v%d;\n", n, n);
  d3d8_text_append(b, "\n%s", OUTPUT_REGISTERS);
  d3d8_text_append(b, "    /* --- Program body (%u instructions) --- */\n", p.count);
  for (uint32_t i = 0; i < p.count; ++i) {
    d3d8_text_append(b, "\n    /* Instruction %u */\n", i);
    if (p.code[i].mac) write_mac(b, p.code[i]);
    if (p.code[i].ilu) write_ilu(b, p.code[i]);
  }
  d3d8_text_append(b, "\n    #undef R12\n\n%s", WRITE_OUTPUTS);
}

std::string d3d8_vsh_hlsl(const VshProgram& program) {
  std::vector<char> text(TEXT_CAPACITY);
  TextBuffer b;
  d3d8_text_buffer_init(b, text.data(), static_cast<int32_t>(text.size()));
  d3d8_vsh_write_hlsl(program, b);
  // The position is the text length without the terminator, so no search for the end is needed.
  // Text beyond TEXT_CAPACITY - 1 characters has already been cut.
  return std::string(text.data(), static_cast<size_t>(b.position));
}

// Lays the used attributes out in rising order in one tightly packed vertex. Mask 9 gives
// attribute 0 at offset 0 with 12 bytes and attribute 3 at offset 12 with 4. Attributes without a
// case of their own, 1 and 12 to 15, take 16 bytes.
uint32_t d3d8_vsh_layout_elements(uint16_t mask, uint32_t fvf, VshLayoutElement out[16]) {
  uint32_t count = 0, offset = 0;
  for (uint32_t n = 0; n < 16; ++n) {
    if (!(mask >> n & 1)) continue;
    uint32_t format = dxgi::R32G32B32A32_FLOAT, size = 16;
    if (n == 0 || n == 2) {
      format = dxgi::R32G32B32_FLOAT;
      size = 12;
    } else if (n == 3 || n == 4 || n == 7) {
      format = dxgi::R8G8B8A8_UNORM;
      size = 4;
    } else if (n == 5 || n == 6) {
      format = dxgi::R32_FLOAT;
      size = 4;
    } else if (n >= 8 && n <= 11) {
      // Attributes 8 to 11 are the four texture coordinates, with two bits each from bit 16 of the
      // format word; attribute 9 uses bits 18 and 19. The coding is not in size order: 0 is two
      // floats, 1 three, 2 four and 3 one.
      switch (fvf >> (16 + 2 * (n - 8)) & 3) {
        case 0: format = dxgi::R32G32_FLOAT; size = 8; break;
        case 1: format = dxgi::R32G32B32_FLOAT; size = 12; break;
        case 2: format = dxgi::R32G32B32A32_FLOAT; size = 16; break;
        default: format = dxgi::R32_FLOAT; size = 4; break;
      }
    }
    out[count++] = VshLayoutElement{n, format, offset};
    offset += size;
  }
  return count;
}

VshState& vsh_state() {
  if (!g_vsh) {
    g_vsh = new VshState{};
    // The constants start as changed, so the zeroed values count as not yet uploaded.
    g_vsh->constants_dirty = true;
  }
  return *g_vsh;
}

// References and slot or cache pointers taken earlier dangle after this; the next vsh_state call
// makes a new record.
void vsh_state_reset() {
  delete g_vsh;
  g_vsh = nullptr;
}

// Handles are slot indexes plus HANDLE_BASE. Null means the handle is out of range or its slot is
// free.
const VshProgramSlot* d3d8_vsh_live_slot(uint32_t handle) {
  if (handle < HANDLE_BASE || handle >= HANDLE_BASE + SLOTS) return nullptr;
  const VshProgramSlot& s = vsh_state().slots[handle - HANDLE_BASE];
  return s.in_use ? &s : nullptr;
}

void d3d8_vsh_clear() {
  VshState& s = vsh_state();
  // The hooks and the constant buffer are saved because the memset wipes the whole record. Without
  // the hooks, d3d8_vsh_cache_empty could release nothing afterwards. Earlier handles are no
  // longer live after the wipe.
  void (*release)(void*) = s.release;
  void (*release_bytecode)(void*) = s.release_bytecode;
  void* cb = s.constant_buffer;
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  s.release = release;
  s.release_bytecode = release_bytecode;
  s.constant_buffer = cb;
  s.constants_dirty = true;
}

// Takes the lowest free slot, so a deleted handle can be given out again for another program. When
// no slot is free, *out_handle is left as it was.
D3d8Result d3d8_vsh_create_shader(const uint32_t* words, int32_t count, uint32_t* out_handle) {
  if (!words || count <= 0 || !out_handle) return D3D8_E_INVALIDARG;
  VshState& s = vsh_state();
  for (uint32_t i = 0; i < SLOTS; ++i) {
    VshProgramSlot& slot = s.slots[i];
    if (slot.in_use) continue;
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), MAX_INSTRUCTIONS);
    // An instruction is four 32-bit words, hence 16 bytes. Words of an earlier program may remain
    // behind the copied ones, so readers must stop at slot.count.
    std::memcpy(slot.words, words, size_t{n} * 16);
    slot.count = n;
    slot.in_use = 1;
    ++s.live;
    *out_handle = HANDLE_BASE + i;
    log_line("D3D8 VSH: Created shader handle 0x%lX (%d instructions)", static_cast<unsigned long>(*out_handle),
             static_cast<int>(n));
    return D3D8_OK;
  }
  log_line("D3D8 VSH: No free shader slots");
  return D3D8_E_OUTOFMEMORY;
}

D3d8Result d3d8_vsh_delete_shader(uint32_t handle) {
  if (handle < HANDLE_BASE || handle >= HANDLE_BASE + SLOTS) return D3D8_E_INVALIDARG;
  VshState& s = vsh_state();
  VshProgramSlot& slot = s.slots[handle - HANDLE_BASE];
  // Deleting a free slot also succeeds, and this test keeps the live count from dropping twice.
  if (slot.in_use) {
    slot.in_use = 0;
    --s.live;
  }
  return D3D8_OK;
}

void d3d8_vsh_set_constants(int32_t first, const float* registers, int32_t count) {
  if (!registers || first < 0) return;
  VshState& s = vsh_state();
  // The sum is made in 64 bits so it cannot overflow, then cut at the end of the array: starting
  // at CONSTANTS - 2 with count 4 copies two registers.
  const int64_t end = std::min<int64_t>(int64_t{first} + count, CONSTANTS);
  for (int64_t r = first; r < end; ++r) std::memcpy(s.constants[r], registers + (r - first) * 4, 16);
  s.constants_dirty = true;
}

// Probing starts at hash % CACHE_ENTRIES and ends at the first free entry, because an insert would
// have used that one. An entry emptied without being refilled would hide those stored behind it.
VshCacheEntry* d3d8_vsh_cache_find(uint32_t hash) {
  VshState& s = vsh_state();
  for (uint32_t i = 0; i < CACHE_ENTRIES; ++i) {
    VshCacheEntry& e = s.cache[(hash + i) % CACHE_ENTRIES];
    if (!e.in_use) return nullptr;
    if (e.hash == hash) return &e;
  }
  return nullptr;
}

// The objects must be released before the last line, which overwrites the pointers. Bytecode has a
// hook of its own; where a hook is null, its pointers are just dropped.
void d3d8_vsh_cache_empty(VshCacheEntry& e) {
  const VshState& s = vsh_state();
  if (s.release) {
    if (e.shader) s.release(e.shader);
    for (uint32_t k = 0; k < e.layout_count; ++k)
      if (e.layouts[k]) s.release(e.layouts[k]);
  }
  if (e.bytecode && s.release_bytecode) s.release_bytecode(e.bytecode);
  e = VshCacheEntry{};
}

// Does not look for an existing entry, so call d3d8_vsh_cache_find first or the same hash may be
// stored twice. Only the hash and the in-use mark are set; the caller fills in the rest.
VshCacheEntry* d3d8_vsh_cache_insert(uint32_t hash) {
  VshState& s = vsh_state();
  VshCacheEntry* slot = nullptr;
  for (uint32_t i = 0; i < CACHE_ENTRIES && !slot; ++i) {
    VshCacheEntry& e = s.cache[(hash + i) % CACHE_ENTRIES];
    if (!e.in_use) slot = &e;
  }
  if (!slot) {
    // With the table full, the entry at the hash's home position makes way. It is refilled at
    // once, so probe chains running through it stay whole, but pointers to the old entry now see
    // the new one.
    slot = &s.cache[hash % CACHE_ENTRIES];
    d3d8_vsh_cache_empty(*slot);
  }
  slot->in_use = 1;
  slot->hash = hash;
  return slot;
}

}  // namespace d3d8vsh
