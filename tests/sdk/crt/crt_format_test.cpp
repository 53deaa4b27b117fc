// The C runtime's formatting read from guest memory: values on the guest stack, and a
// destination that is never written past.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/guest_abi.h"
#include "runtime/guest_heap.h"
#include "sdk/crt/crt_format.h"
#include "sdk/crt/crt_routines.h"
#include "tests/support/guest_fixture.h"

namespace {

class CrtFormat : public GuestTest {
 protected:
  static uint32_t text(const std::string& s) {
    const uint32_t a = xbox_HeapAlloc(static_cast<uint32_t>(s.size()) + 1, GUEST_HEAP_ZERO_MEMORY);
    plant_bytes(a, s.data(), s.size());
    return a;
  }
  static std::string at(uint32_t a) { return reinterpret_cast<const char*>(g2h(a)); }
};

TEST_F(CrtFormat, SprintfReadsItsValuesFromTheGuestStack) {
  const uint32_t dst = xbox_HeapAlloc(256);
  struct Case {
    const char* format;
    std::string expect;
  };
  // Each call passes: a string, -42, 3.25 (double), 0xBEEF, 'Z'.
  const Case cases[] = {
      {"%s|%d|%.2f|%x|%c|%%", "level|-42|3.25|beef|Z|%"},
      {"[%8s][%-6d][%05.1f][%08X]", "[   level][-42   ][003.2][0000BEEF]"},
      {"%.3s %u", "lev 4294967254"},
      {"%q!", "%q!"},  // an unknown conversion is copied
  };
  for (const Case& c : cases) {
    const uint32_t n = guest_call<uint32_t>(guest_addr::crt_sprintf_routine, guest_conv_cdecl, dst, text(c.format),
                                            text("level"), -42, 3.25, 0xBEEFu, static_cast<uint32_t>('Z'));
    EXPECT_EQ(at(dst), c.expect) << c.format;
    EXPECT_EQ(n, c.expect.size()) << c.format;
  }
  // vsprintf takes the address of the value list; 64-bit values take two words.
  const uint32_t list = xbox_HeapAlloc(16);
  plant<uint64_t>(list, 12345678901ull);
  plant<uint32_t>(list + 8, 0);  // a null string
  guest_call<uint32_t>(guest_addr::crt_vsprintf, guest_conv_cdecl, dst, text("%I64d %s"), list);
  EXPECT_EQ(at(dst), "12345678901 (null)");
}

TEST_F(CrtFormat, ALongArgumentIsCutAndTerminatedInsideTheDestination) {
  // A 16-byte heap block between two others: none of the bytes around it may change.
  const uint32_t before = xbox_HeapAlloc(16), dst = xbox_HeapAlloc(16), after = xbox_HeapAlloc(16);
  std::memset(g2h(before), 0xA5, 16);
  std::memset(g2h(after), 0xA5, 16);
  const std::string long_arg(5000, 'L');
  const uint32_t n =
      guest_call<uint32_t>(guest_addr::crt_sprintf_routine, guest_conv_cdecl, dst, text("name: %s!"), text(long_arg));
  EXPECT_EQ(n, 15u);
  EXPECT_EQ(at(dst), "name: " + std::string(9, 'L'));
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(guest_read<uint8_t>(before + i), 0xA5);
    EXPECT_EQ(guest_read<uint8_t>(after + i), 0xA5);
  }
  // A buffer on the guest stack is bounded by the stack's top; an explicit capacity by itself.
  {
    GuestStackFrame frame;
    const uint32_t local = frame.alloc(64);
    guest_call<uint32_t>(guest_addr::crt_vsprintf, guest_conv_cdecl, local, text("%d-%d"), 0u);
    EXPECT_EQ(crt_destination_capacity(local, 1), guest_cpu().stack_base + guest_cpu().stack_size - local);
  }
  const uint32_t args = xbox_HeapAlloc(4);
  plant<uint32_t>(args, text(long_arg));
  std::memset(g2h(after), 0xA5, 16);
  EXPECT_EQ(crt_format_bounded(after, 4, text("%s"), args), 3u);
  EXPECT_EQ(at(after), "LLL");
  EXPECT_EQ(guest_read<uint8_t>(after + 4), 0xA5);
  EXPECT_EQ(crt_format_bounded(after, 0, text("%s"), args), 0u);
  EXPECT_EQ(guest_read<uint8_t>(after), 'L');  // a capacity of 0 writes nothing
}

}  // namespace
