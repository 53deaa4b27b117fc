// Source lines from the program's own line tables: a routine of this file is found with its file
// and line, and a damaged table (cut short, or with bytes changed) gives no line instead of a
// fault.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "runtime/source_lines.h"
#include "tests/support/guest_fixture.h"

namespace {

// The address its caller returns to.
__attribute__((noinline)) uintptr_t here() {
  const uintptr_t back = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  asm volatile("" ::: "memory");  // no tail call into here
  return back;
}

// The table is forgotten with the runtime core's reset at the end of each test.
class SourceLines : public GuestTest {
 protected:
  void TearDown() override {
    GuestTest::TearDown();
    source_lines_load();  // as the crash handlers would have it
  }
};

TEST_F(SourceLines, ARoutineOfThisFileHasItsFileAndLine) {
  ASSERT_TRUE(source_lines_load()) << "this build has no line tables";
  char text[512];
  const uintptr_t back = here(); const int call_line = __LINE__;
  ASSERT_TRUE(source_line_of(back - 1, text, sizeof text));
  const std::string where = text;
  EXPECT_NE(where.find("tests/runtime/source_lines_test.cpp:" + std::to_string(call_line)), std::string::npos) << where;
  EXPECT_EQ(where.find("../"), std::string::npos) << where;  // relative folders without their climbs
  EXPECT_FALSE(source_line_of(0x10, text, sizeof text));     // no code there
  EXPECT_STREQ(text, "");
}

TEST_F(SourceLines, ADamagedTableGivesNoLineAndNeverFaults) {
  plat::ExeDebugSections real;
  ASSERT_TRUE(plat::read_exe_debug_sections(real));
  const uintptr_t pc = here() - 1;
  char text[512];
  for (const size_t cut : {size_t{0}, size_t{3}, size_t{17}, size_t{40}, real.line.size() / 3, real.line.size() - 1}) {
    std::vector<uint8_t> line(real.line.begin(), real.line.begin() + static_cast<std::ptrdiff_t>(cut));
    source_lines_use(line, real.line_str, real.str, real.bias);
    source_line_of(pc, text, sizeof text);  // any answer, but no fault
  }
  // Bytes changed all over the table, and string sections that are gone.
  std::vector<uint8_t> changed = real.line;
  for (size_t i = 5; i < changed.size(); i += 97) changed[i] = static_cast<uint8_t>(changed[i] * 31 + 7);
  source_lines_use(changed, {}, {}, real.bias);
  source_line_of(pc, text, sizeof text);
  source_lines_use(std::vector<uint8_t>(64, 0xFF), {}, {}, real.bias);
  EXPECT_FALSE(source_line_of(pc, text, sizeof text));
  EXPECT_FALSE(source_lines_loaded());
}

}  // namespace
