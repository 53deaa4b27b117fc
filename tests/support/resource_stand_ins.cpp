#include "tests/support/resource_stand_ins.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "generated/resources/resource_constants.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"

namespace res_test {

namespace {

std::string read_text(uint32_t addr) {
  std::string s;
  for (char c; (c = static_cast<char>(guest_read<uint8_t>(addr))) != 0; ++addr) s.push_back(c);
  return s;
}

void plant_text(uint32_t addr, const char* text) { std::memcpy(g2h(addr), text, std::strlen(text) + 1); }

// vsprintf(dest, format, values): %s %d %u %x %c and %%, no widths.
uint32_t vsprintf_stand_in(uint32_t dest, uint32_t format, uint32_t values) {
  const std::string f = read_text(format);
  std::string out;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 == f.size()) {
      out.push_back(f[i]);
      continue;
    }
    const char k = f[++i];
    if (k == '%') {
      out.push_back('%');
      continue;
    }
    const uint32_t v = guest_read<uint32_t>(values);
    values += 4;
    char buf[32];
    switch (k) {
      case 's': out += read_text(v); break;
      case 'd': std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(v)); out += buf; break;
      case 'u': std::snprintf(buf, sizeof buf, "%u", v); out += buf; break;
      case 'x': std::snprintf(buf, sizeof buf, "%x", v); out += buf; break;
      case 'c': out.push_back(static_cast<char>(v)); break;
      default: out.push_back(k); break;
    }
  }
  std::memcpy(g2h(dest), out.c_str(), out.size() + 1);
  return static_cast<uint32_t>(out.size());
}

// The guest C runtime's tolower: bytes at or above 0x80 arrive sign-extended and pass unchanged.
uint32_t tolower_stand_in(int32_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint32_t>(c + 32) : static_cast<uint32_t>(c); }

uint32_t compare_nocase_stand_in(uint32_t a, uint32_t b) {
  for (;; ++a, ++b) {
    const int ca = std::tolower(guest_read<uint8_t>(a));
    const int cb = std::tolower(guest_read<uint8_t>(b));
    if (ca != cb) return static_cast<uint32_t>(ca - cb);
    if (ca == 0) return 0;
  }
}

uint32_t open_stand_in(uint32_t path, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
  MemoryFiles& m = memory_files();
  const std::string p = read_text(path);
  m.opened_paths.push_back(p);
  if (!m.files.count(p)) return 0xFFFFFFFFu;
  ++m.opens;
  const uint32_t h = m.next_handle++;
  m.open[h] = {p, 0};
  return h;
}

uint32_t read_stand_in(uint32_t handle, uint32_t buffer, uint32_t n, uint32_t count_out, uint32_t) {
  MemoryFiles& m = memory_files();
  ++m.reads;
  auto it = m.open.find(handle);
  if (it == m.open.end()) return 0;
  const std::vector<uint8_t>& data = m.files[it->second.path];
  const uint32_t pos = it->second.position;
  const uint32_t got = pos < data.size() ? std::min<uint32_t>(n, static_cast<uint32_t>(data.size() - pos)) : 0;
  if (got) std::memcpy(g2h(buffer), data.data() + pos, got);
  it->second.position = pos + got;
  if (count_out) guest_write<uint32_t>(count_out, got);
  return 1;
}

uint32_t move_stand_in(uint32_t handle, int32_t distance, uint32_t, uint32_t method) {
  MemoryFiles& m = memory_files();
  ++m.moves;
  auto it = m.open.find(handle);
  if (it == m.open.end()) return 0xFFFFFFFFu;
  const uint32_t size = static_cast<uint32_t>(m.files[it->second.path].size());
  const uint32_t from = method == 0 ? 0 : method == 1 ? it->second.position : size;
  it->second.position = from + static_cast<uint32_t>(distance);
  return it->second.position;
}

uint32_t close_stand_in(uint32_t handle) {
  MemoryFiles& m = memory_files();
  if (!m.open.erase(handle)) return 0;
  ++m.closes;
  return 1;
}

void return_zero_stand_in() {
  GuestRegisters& r = guest_regs();
  r.eax = 0;
  r.esp += 4;
}
void return_one_stand_in() {
  GuestRegisters& r = guest_regs();
  r.eax = 1;
  r.esp += 4;
}

// d3d_create_texture(width, height, 1, levels, 0, format, 3), callee pops.
uint32_t create_texture_stand_in(uint32_t width, uint32_t height, uint32_t, uint32_t levels, uint32_t, uint32_t format,
                                 uint32_t) {
  FakeGraphics& g = fake_graphics();
  if (g.fail_create) return 0;
  const uint32_t tex = crt_calloc(1, 16);
  g.textures[tex] = FakeTexture{width, height, levels, format, std::vector<uint32_t>(levels, 0), false};
  return tex;
}

// d3d_lock_texture_rect(texture, level, locked rect out, rect 0, flags 0): fills pitch and bits.
uint32_t lock_texture_stand_in(uint32_t texture, uint32_t level, uint32_t locked, uint32_t, uint32_t) {
  FakeGraphics& g = fake_graphics();
  auto it = g.textures.find(texture);
  if (it == g.textures.end() || level >= it->second.levels) return 0x8876086Cu;
  // Four bytes a texel, rows at a pitch of the level's width.
  const uint32_t shift = std::min(level, 31u);
  const uint32_t pitch = std::max(1u, it->second.width >> shift) * 4;
  const uint32_t rows = std::max(1u, it->second.height >> shift);
  uint32_t& mem = it->second.level_memory[level];
  if (!mem) mem = crt_calloc(pitch, rows);
  guest_write<uint32_t>(locked, pitch);
  guest_write<uint32_t>(locked + 4, mem);
  return 0;
}

uint32_t release_stand_in(uint32_t texture) {
  FakeGraphics& g = fake_graphics();
  auto it = g.textures.find(texture);
  if (it == g.textures.end() || it->second.released) return 0;
  it->second.released = true;
  for (uint32_t m : it->second.level_memory) crt_free(m);
  crt_free(texture);
  return 0;
}

}  // namespace

MemoryFiles& memory_files() {
  static MemoryFiles m;
  return m;
}

FakeGraphics& fake_graphics() {
  static FakeGraphics g;
  return g;
}

std::string package_path(const std::string& folder, const std::string& name, const std::string& tag) {
  return std::string(P_BASE) + "/" + P_SUB + "/" + folder + "/" + name + "." + tag;
}

void install_resource_stand_ins() {
  memory_files() = MemoryFiles{};
  fake_graphics() = FakeGraphics{};
  dispatch_register(CRT_VSPRINTF_ADDR, &guest_adapter<&vsprintf_stand_in, guest_conv_cdecl>, "vsprintf (test)");
  dispatch_register(CRT_TOLOWER_ADDR, &guest_adapter<&tolower_stand_in, guest_conv_cdecl>, "tolower (test)");
  dispatch_register(CRT_STR_COMPARE_NOCASE_ADDR, &guest_adapter<&compare_nocase_stand_in, guest_conv_cdecl>,
                    "str_compare_nocase (test)");
  dispatch_register(SYSAPI_OPEN_FILE_ADDR, &guest_adapter<&open_stand_in, guest_conv_stdcall>, "sysapi_open_file (test)");
  dispatch_register(SYSAPI_READ_FILE_ADDR, &guest_adapter<&read_stand_in, guest_conv_stdcall>, "sysapi_read_file (test)");
  dispatch_register(SYSAPI_SET_FILE_POINTER_ADDR, &guest_adapter<&move_stand_in, guest_conv_stdcall>,
                    "sysapi_set_file_pointer (test)");
  dispatch_register(SYSAPI_CLOSE_HANDLE_ADDR, &guest_adapter<&close_stand_in, guest_conv_stdcall>,
                    "sysapi_close_handle (test)");
  dispatch_register(RETURN_ZERO_CALLBACK_ADDR, &return_zero_stand_in, "return_zero_callback (test)");
  dispatch_register(RETURN_ONE_CALLBACK_ADDR, &return_one_stand_in, "return_one_callback (test)");
  dispatch_register(D3D_CREATE_TEXTURE_ADDR, &guest_adapter<&create_texture_stand_in, guest_conv_stdcall>,
                    "d3d_create_texture (test)");
  dispatch_register(D3D_LOCK_TEXTURE_RECT_ADDR, &guest_adapter<&lock_texture_stand_in, guest_conv_stdcall>,
                    "d3d_lock_texture_rect (test)");
  dispatch_register(D3D_RELEASE_RESOURCE_ADDR, &guest_adapter<&release_stand_in, guest_conv_stdcall>,
                    "d3d_release_resource (test)");

  guest_write<uint32_t>(PACKAGE_SIGNATURE_ADDR, P_SIGNATURE);
  guest_write<uint32_t>(PACKAGE_SIGNATURE_NOT_ADDR, P_SIGNATURE_NOT);
  guest_write<uint32_t>(DATA_BLOCK_NONE_ADDR, P_NO_BLOCK);
  guest_write<float>(TXR_TIME_SCALE_ADDR, P_TXR_TIME_SCALE);
  guest_write<float>(RES_FLOAT_ONE_ADDR, 1.0f);
  plant_text(RESOURCE_SUB_FOLDER_TEXT_ADDR, P_SUB);
  plant_text(PACKAGE_PATH_FORMAT_ADDR, "%s/%s/%s/%s.%s");
  plant_text(MISSING_REPORT_FORMAT_ADDR, "missing %s %s.%s");
  plant_text(STREAM_OPEN_READ_FORMAT_ADDR, "%s");
  plant_text(STREAM_OPEN_FILE_FORMAT_ADDR, "%c:%s");
  guest_write<uint8_t>(STREAM_OPEN_FILE_DRIVE_ADDR, 'T');
  plant_text(PAK_FOLDER_TEXT_ADDR, P_FOLDER_PAK);
  plant_text(TXR_FOLDER_TEXT_ADDR, P_FOLDER_TXR);
  plant_text(MTL_FOLDER_TEXT_ADDR, P_FOLDER_MTL);
  plant_text(VXO_FOLDER_TEXT_ADDR, P_FOLDER_VXO);
  plant_text(MUS_FOLDER_TEXT_ADDR, P_FOLDER_MUS);
  plant_text(SFB_FOLDER_TEXT_ADDR, P_FOLDER_SFB);
  plant_text(SKC_FOLDER_TEXT_ADDR, P_FOLDER_SKC);
  plant_text(LNE_FOLDER_TEXT_ADDR, P_FOLDER_LNE);
}

}  // namespace res_test
