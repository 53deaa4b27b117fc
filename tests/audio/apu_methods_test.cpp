// Front-end methods: voice starts link voices into lists, field methods write the current
// voice's record, HRIR and page-table methods fill their tables, and numbers beyond the host's
// tables are refused.
#include <thread>

#include "tests/audio/apu_fixture.h"

namespace {

using ApuMethods = ApuTest;

uint32_t link(ApuTest& t, uint32_t v) { return voice_field_get(*t.s, v, 124, 0xFFFF); }

TEST_F(ApuMethods, StartLinksTheVoiceIntoAListOrAfterItsAntecedent) {
  // Voice 5 is the head of list 1; starting 7 with list bits 2 puts it in front of 5.
  write(apureg::LIST0HEAD + 12, 5);
  voice_field_set(*s, 5, 124, 0xFFFF, 0xFFFF);
  method(0x120, 2u << 16);
  method(0x124, 7);
  EXPECT_EQ(read(apureg::LIST0HEAD + 12), 7u);
  EXPECT_EQ(link(*this, 7), 5u);
  // Starting 9 after antecedent 7 (list bits 0): 7 -> 9 -> 5.
  method(0x120, 7);
  method(0x124, 9);
  EXPECT_EQ(link(*this, 7), 9u);
  EXPECT_EQ(link(*this, 9), 5u);
  EXPECT_TRUE(field(9, 84) & (1u << 21));  // active
}

// Two threads programming voices at once: thread A selects voice 3 and antecedent "list 2",
// thread B then selects voice 7 and antecedent voice 40. With each thread's own front-end context
// A's field write and start still act on A's choices; with the shared registers (the default)
// they act on B's.
TEST_F(ApuMethods, EachThreadKeepsItsOwnCurrentAndAntecedentVoiceUnderTheThreadContext) {
  for (const bool own : {true, false}) {
    SCOPED_TRACE(own ? "VEXLIN_APU_FE_CTX=1" : "shared registers");
    ScopedEnv ctx("VEXLIN_APU_FE_CTX", own ? "1" : nullptr);
    reset_subsystem_set();
    for (uint32_t v : {3u, 7u, 12u, 40u}) voice_field_set(*s, v, 124, 0xFFFF, 0xFFFF);
    write(apureg::LIST0HEAD + 24, 0xFFFF);
    method(0x2F8, 3);
    method(0x120, 3u << 16);
    std::thread([&] {
      method(0x2F8, 7);
      method(0x120, 40);
    }).join();
    method(0x300, 0x1234);
    method(0x124, 12);
    EXPECT_EQ(read(apureg::FECV), 7u);  // the registers hold the last write either way
    EXPECT_EQ(field(3, 0), own ? 0x1234u : 0u);
    EXPECT_EQ(field(7, 0), own ? 0u : 0x1234u);
    EXPECT_EQ(read(apureg::LIST0HEAD + 24) & 0xFFFF, own ? 12u : 0xFFFFu);  // head of list 2
    EXPECT_EQ(link(*this, 40), own ? 0xFFFFu : 12u);
    voice_word_set(*s, 3, 0, 0);
    voice_word_set(*s, 7, 0, 0);
    voice_off(*s, 12);
  }
}

TEST_F(ApuMethods, StartSetsEnvelopeStatesAndCounters) {
  method(0x2F8, 3);
  method(0x308, 0x00005000);  // volume delay 5
  method(0x310, 0x00007000);  // pitch delay 7
  method(0x3D8, 44);          // position, reset by the start
  method(0x120, 1u << 16);
  method(0x124, 3 | (1u << 28) | (1u << 24));
  EXPECT_EQ(field(3, 84) >> 28, 1u);
  EXPECT_EQ((field(3, 84) >> 24) & 0xF, 1u);
  EXPECT_EQ(field(3, 52) & 0xFFFF, 5u * 16);
  EXPECT_EQ(field(3, 52) >> 16, 7u * 16);
  EXPECT_EQ(field(3, 88) & 0xFFFFFF, 0u);
  // Release: volume counter from +108, pitch counter from +24, both state 6.
  method(0x36C, 2);
  method(0x318, 3);
  method(0x12C, 3);
  EXPECT_EQ(field(3, 84) >> 28, 6u);
  EXPECT_EQ((field(3, 84) >> 24) & 0xF, 6u);
  EXPECT_EQ(field(3, 52), (3u * 16 << 16) | 2u * 16);
}

// A frame steps both envelopes: one that is off (state 0) puts its counter back to 0 and its level
// to 255 whatever they held; the other steps on its own state.
TEST_F(ApuMethods, AFrameStepsBothEnvelopesWhetherOffOrNot) {
  struct Case {
    uint32_t states, counters, volume_level, pitch_level;  // states: volume in bits 4-7, pitch in 0-3
    uint32_t want_states, want_counters, want_volume_level, want_pitch_level;
  };
  // Each case's words differ from those of two envelopes off and at rest in one field.
  const Case cases[] = {
      {0x00, 0, 255, 255, 0x00, 0, 255, 255},               // both off and at rest
      {0x00, (7u << 16) | 5u, 255, 255, 0x00, 0, 255, 255},  // both off, counters elsewhere
      {0x00, 0, 9, 255, 0x00, 0, 255, 255},                  // both off, the volume level elsewhere
      {0x00, 0, 255, 9, 0x00, 0, 255, 255},                  // both off, the pitch level elsewhere
      {0x01, 0, 255, 255, 0x02, 0, 255, 0},                  // pitch delay ending, volume off
      {0x10, 0, 255, 255, 0x20, 0, 0, 255},                  // volume delay ending, pitch off
      {0x01, 3u << 16, 255, 255, 0x01, 2u << 16, 255, 0},    // pitch delaying
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.states);
    method(0x2F8, 3);
    method(0x304, (1u << 28) | (1u << 30) | (1u << 25));  // 16-bit PCM, looping
    method(0x3DC, 99);
    method(0x120, 1u << 16);
    method(0x124, 3);
    voice_field_set(*s, 3, 84, 0xFF000000u, c.states);
    voice_word_set(*s, 3, 52, c.counters);
    voice_field_set(*s, 3, 88, 0xFF000000u, c.volume_level);
    voice_field_set(*s, 3, 92, 0xFF000000u, c.pitch_level);
    vp_render_voice(*s, 3);
    EXPECT_EQ(field(3, 84) >> 24, c.want_states);
    EXPECT_EQ(field(3, 52), c.want_counters);
    EXPECT_EQ(field(3, 88) >> 24, c.want_volume_level);
    EXPECT_EQ(field(3, 92) >> 24, c.want_pitch_level);
    voice_off(*s, 3);
  }
}

TEST_F(ApuMethods, AStartKeepsALockRequestTheGuestHolds) {
  method(0x2F8, 4);
  method(0x2FC, 1);
  EXPECT_EQ(s->lock_request[4].load(), 1);
  method(0x120, 1u << 16);
  method(0x124, 4);
  EXPECT_EQ(s->lock_request[4].load(), 1);
  method(0x2FC, 0);
  method(0x124, 4);
  EXPECT_EQ(s->lock_request[4].load(), 0);
}

TEST_F(ApuMethods, HrirEntriesLoadIntoVoicesBelow64Only) {
  method(0x160, 2);
  method(0x400, 0x40C0'2040u);  // left 0 = 0.5, right 0 = 0.25, left 1 = -0.5, right 1 = 0.5
  method(0x43C, (static_cast<uint32_t>(static_cast<uint16_t>(-1024)) << 16) | 0x0010);
  EXPECT_FLOAT_EQ(s->hrir[2][0], 0.5f);
  EXPECT_FLOAT_EQ(s->hrir[2][31], 0.25f);
  EXPECT_FLOAT_EQ(s->hrir[2][1], -0.5f);
  EXPECT_FLOAT_EQ(s->hrir[2][32], 0.5f);
  EXPECT_FLOAT_EQ(s->hrir[2][30], 0.125f);
  EXPECT_FLOAT_EQ(s->hrir[2][62], -2.0f);

  method(0x2F8, 3);
  method(0x31C, 2);
  const ApuHrtfState& h = s->vhost[3].hrtf;
  EXPECT_FLOAT_EQ(h.target[0][0], 0.5f / 1.125f);  // divided by the sum of absolute taps
  EXPECT_FLOAT_EQ(h.target[1][0], 1.0f / 3.0f);    // 0.25 / 0.75
  EXPECT_FLOAT_EQ(h.target_delay, -2.0f);
  EXPECT_FLOAT_EQ(h.cur[0][0], 0.0f);  // current taps glide later

  // 0xFFFF and voice 64 store the field but load nothing.
  method(0x160, 5);
  method(0x400, 0x7F);
  method(0x31C, 0xFFFF);
  EXPECT_EQ(field(3, 28) & 0xFFFF, 0xFFFFu);
  EXPECT_FLOAT_EQ(h.target[0][0], 0.5f / 1.125f);
  method(0x2F8, 64);
  method(0x31C, 5);
  EXPECT_EQ(field(64, 28) & 0xFFFF, 5u);
  EXPECT_EQ(s->vhost[64].hrtf.target[0][0], 0.0f);
}

TEST_F(ApuMethods, TablesAndPortsOfTheFrontEnd) {
  method(0x1800, 3);
  method(0x1808, 0x12345FFF);
  EXPECT_EQ(guest_read<uint32_t>(base + SGE + 24), 0x12345000u);
  method(0x190, 2);
  method(0x604, 0xABCD);
  EXPECT_EQ(guest_read<uint32_t>(base + SEGS + 16 + 4), 0xABCDu);
  method(0x204, 0xF);
  EXPECT_EQ(s->bin_headroom[1], 7);
  method(0x2C0, 0x1F100804u);
  EXPECT_EQ(s->hrtf_bins[0], 4);
  EXPECT_EQ(s->hrtf_bins[3], 0x1F);

  // The idle-voice trap only with FETRAPEN bit 15.
  method(0x8000, 12);
  EXPECT_EQ(read(apureg::FECTL), 0u);
  EXPECT_EQ(read(apureg::FEMETHOD), 0x8000u);
  write(apureg::FETRAPEN, 0x8000);
  method(0x8000, 12);
  EXPECT_EQ(read(apureg::FECTL), 0xFE0u);
  EXPECT_EQ(read(apureg::INTSTATUS) & 0x10, 0x10u);
  EXPECT_TRUE(s->irq_update_pending.load());
}

// Numbers past the host's tables (256 voices, 128 HRIR entries) are refused with a log line
// and touch neither the tables nor guest memory past the voice array.
TEST_F(ApuMethods, VoiceAndHrirNumbersBeyondTheTablesAreRefused) {
  LogCapture log;
  const uint32_t far_record = base + VOICES + 128 * 300;
  method(0x2F8, 300);
  method(0x300, 0xDEADBEEF);
  method(0x2FC, 1);
  method(0x120, 1u << 16);
  method(0x124, 300);
  method(0x128, 300);
  EXPECT_EQ(guest_read<uint32_t>(far_record), 0u);
  EXPECT_EQ(guest_read<uint32_t>(far_record + 84), 0u);
  EXPECT_EQ(read(apureg::LIST0HEAD), 0xFFFFu);
  EXPECT_GE(log.count("names voice 300"), 4u);

  float before[HRIR_ENTRIES][HRIR_WORDS];
  std::memcpy(before, s->hrir, sizeof before);
  method(0x160, 200);
  method(0x400, 0x7F7F7F7F);
  method(0x43C, 0x7FFF7F7F);
  EXPECT_EQ(std::memcmp(before, s->hrir, sizeof before), 0);
  EXPECT_TRUE(log.contains("writes HRIR entry 200"));
  method(0x2F8, 1);
  method(0x31C, 200);
  EXPECT_TRUE(log.contains("selects HRIR entry 200"));
}

}  // namespace
