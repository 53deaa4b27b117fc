// The code name's sound stream: a matched code name opens one of its three streams and waits for
// the stream's first read before it starts it playing, but no longer than five seconds of the
// timer, so a read that never completes cannot hold the front end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/system_services.h"
#include "game/system_library/file_io.h"
#include "game/system_library/system_time.h"
#include "tests/game/game_shell/sound_fixture.h"
#include "tests/support/resource_stand_ins.h"

namespace {

// The timer in whole seconds, one a read; the stream's reads complete at `g_ready_at` reads.
int g_reads = 0, g_ready_at = -1;
uint64_t second_a_read() {
  if (++g_reads == g_ready_at)
    while (sysapi_io_pump()) {
    }
  return static_cast<uint64_t>(g_reads);
}

class CodeNameStream : public ShellSoundTest {
 protected:
  void SetUp() override {
    ShellSoundTest::SetUp();
    saved_factor_ = system_services_state().timer_factor;
    system_services_state().timer_factor = 1.0;
    performance_counter_stand_in_for_tests(&second_a_read);
    // The name the player types (the image's first code name) and the three stream names.
    std::memcpy(g2h(0x0018FD8C), "CN9", 4);
    for (const uint32_t name : {0x0018FCB8u, 0x0018FCF8u, 0x0018FD38u}) std::memcpy(g2h(name), "cheer", 6);
    res_test::put_file("D:/media/streams/cheer", std::vector<uint8_t>(80000, 0x5A));
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state().timer_factor = saved_factor_;
    game_flags_clear();
    ShellSoundTest::TearDown();
  }
  double saved_factor_ = 0.0;
};

// The wait ends when the first read completes (the stream then plays), or at the first timer read
// more than five seconds after the wait began (the clock's first read), which gives up, logs it and
// still starts the stream; a read completing on that same timer read is too late.
TEST_F(CodeNameStream, TheWaitForTheStreamsFirstReadEndsAfterFiveSeconds) {
  const struct {
    int ready_at, reads;
    bool gave_up;
  } cases[] = {{3, 3, false}, {6, 6, false}, {7, 7, true}, {-1, 7, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ready at read " << c.ready_at);
    stop_stream_sound();
    g_reads = 0;
    g_ready_at = c.ready_at;
    LogCapture log;
    screen0_check_code_name(0, 0, text("cn9"));
    EXPECT_TRUE(game_flag_test(0x100)) << "the name matched";
    // One read starts the wait's clock; each pass that finds the read pending reads it again.
    EXPECT_EQ(g_reads, c.reads);
    EXPECT_EQ(log.count("did not start within 5 s"), c.gave_up ? 1u : 0u);
    EXPECT_NE(sound_layer_state().stream.file, INVALID_FILE);
    EXPECT_EQ(sound_layer_state().stream.playing, 1u);
    while (sysapi_io_pump()) {
    }
  }
  stop_stream_sound();
}

}  // namespace
