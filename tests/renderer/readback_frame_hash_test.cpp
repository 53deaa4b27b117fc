// The flip's read-back schedule and the per-frame draw hash report.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "nv2a/nv2a_backend.h"
#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "renderer/frame_hash.h"
#include "renderer/readback_schedule.h"
#include "tests/support/guest_fixture.h"

namespace {

TEST(ReadbackInterval, FromTheSwitches) {
  struct Row {
    const char* text;
    bool skip;
    uint32_t want;
  };
  const Row rows[] = {{nullptr, false, 8}, {"3", false, 3}, {"-5", false, 1}, {"0", false, 0},
                      {"abc", false, 0},   {"", false, 0},  {"8", true, 0},   {nullptr, true, 0}};
  for (const Row& r : rows) EXPECT_EQ(readback_interval_from(r.text, r.skip), r.want) << (r.text ? r.text : "unset");
}

TEST(ReadbackSchedule, SampledTargetsWaitForTheirTurnOthersGoEveryFlip) {
  const ReadbackSlotState sampled{true, true, 100};  // sampled at frame 100
  const ReadbackSlotState unsampled{true, true, 0};
  // Interval 8: slot 3 of a sampled target reads at frames where frame + 3 is a multiple of 8.
  for (uint32_t frame = 100; frame <= 102; ++frame) {
    const ReadbackAction want = (frame + 3) % 8 == 0 ? ReadbackAction::read : ReadbackAction::defer;
    EXPECT_EQ(readback_action(sampled, 3, frame, 8), want) << frame;
  }
  EXPECT_EQ(readback_action(sampled, 3, 101, 8), ReadbackAction::read);  // 104
  EXPECT_EQ(readback_action(sampled, 4, 101, 8), ReadbackAction::defer);
  // Not sampled in the last two frames: read at once.
  EXPECT_EQ(readback_action(sampled, 4, 103, 8), ReadbackAction::read);
  EXPECT_EQ(readback_action(unsampled, 5, 50, 8), ReadbackAction::read);
  // A target never sampled is read back from the first flips of a run on, whatever its slot.
  for (uint32_t frame = 1; frame <= 2; ++frame)
    for (uint32_t slot = 0; slot < 8; ++slot) EXPECT_EQ(readback_action(unsampled, slot, frame, 8), ReadbackAction::read);
  // Interval 1 reads every flip; interval 0 forgets sampled targets but still reads the others.
  EXPECT_EQ(readback_action(sampled, 4, 101, 1), ReadbackAction::read);
  EXPECT_EQ(readback_action(sampled, 4, 101, 0), ReadbackAction::clear_dirty);
  EXPECT_EQ(readback_action(unsampled, 4, 101, 0), ReadbackAction::read);
  // Clean targets and targets without colour are left alone.
  EXPECT_EQ(readback_action({true, false, 0}, 0, 50, 8), ReadbackAction::none);
  EXPECT_EQ(readback_action({false, true, 0}, 0, 50, 8), ReadbackAction::none);
  // The frame number wrapping past the sampled stamp does not overflow the test.
  EXPECT_EQ(readback_action({true, true, 0xFFFFFFFFu}, 0, 0xFFFFFFFFu, 2), ReadbackAction::defer);
}

TEST(Surface565, WidensAndNarrowsAsTheCpuRasteriserDoes) {
  struct Row {
    uint32_t v565, argb;
  };
  const Row rows[] = {{0x0000, 0xFF000000u}, {0xFFFF, 0xFFF8FCF8u}, {0xF800, 0xFFF80000u},
                      {0x07E0, 0xFF00FC00u}, {0x001F, 0xFF0000F8u}, {0x8410, 0xFF808080u}};
  for (const Row& r : rows) {
    EXPECT_EQ(widen_565(r.v565), r.argb) << std::hex << r.v565;
    EXPECT_EQ(narrow_565(r.argb), r.v565) << std::hex << r.argb;
  }
  // Narrowing drops the low bits of each channel (and alpha); every 16-bit pixel survives the round trip.
  EXPECT_EQ(narrow_565(0x12FF07FFu), 0xF83Fu);
  for (uint32_t v = 0; v < 0x10000; v += 97) EXPECT_EQ(narrow_565(widen_565(v)), v);
}

struct FrameHashFixture : ::testing::Test {
  std::unique_ptr<FrameHashState> s = std::make_unique<FrameHashState>();
  GpuVertex tri[3]{};
  RenderState state{};
  StageDesc tex{};
  void SetUp() override {
    frame_hash_clear(*s);
    for (int i = 0; i < 3; ++i) {
      tri[i].x = 10.0f * i;
      tri[i].y = 5.0f + i;
      tri[i].diffuse = 0xFF102030u + i;
    }
    tex.width = 64;
    tex.height = 32;
    tex.format = 0x0C;
  }
  void frame(uint32_t draws, uint64_t tex_hash = 7) {
    for (uint32_t d = 0; d < draws; ++d) frame_hash_draw(*s, tri, 3, d == 1 ? &tex : nullptr, tex_hash, state);
  }
};

TEST_F(FrameHashFixture, IdenticalFramesPrintOnlyTheFrameLine) {
  LogCapture log;
  frame(3);
  const uint64_t first = s->draw_hash;
  frame_hash_report(*s, 1, {});
  frame(3);
  EXPECT_EQ(s->draw_hash, first);
  frame_hash_report(*s, 2, {});
  EXPECT_EQ(log.count("[FH] f=2 nd=3"), 1u);
  EXPECT_EQ(log.count("[FD] f=2"), 0u);
}

TEST_F(FrameHashFixture, ChangedVerticesTextureAndDrawCountAreNamed) {
  frame(3);
  frame_hash_report(*s, 1, {});
  {
    LogCapture log;
    tri[0].x += 1.0f;  // draw 0 vertices; draw 1 gets new texels too
    frame_hash_draw(*s, tri, 3, nullptr, 0, state);
    tri[0].x -= 1.0f;
    frame_hash_draw(*s, tri, 3, &tex, 8, state);
    frame_hash_draw(*s, tri, 3, nullptr, 0, state);
    frame_hash_report(*s, 2, {});
    EXPECT_EQ(log.count("[FD] f=2 draw#0/3 n=3 VERT "), 1u);
    EXPECT_EQ(log.count("[FD] f=2 draw#1/3 n=3 TEXDATA"), 1u);
    EXPECT_EQ(log.count("draw#2"), 0u);
  }
  {
    LogCapture log;
    // The same three draws with one extra draw inserted at index 1.
    GpuVertex other[3];
    std::memcpy(other, tri, sizeof tri);
    other[2].y = 99.0f;
    tri[0].x += 1.0f;
    frame_hash_draw(*s, tri, 3, nullptr, 0, state);
    tri[0].x -= 1.0f;
    frame_hash_draw(*s, other, 3, nullptr, 0, state);
    frame_hash_draw(*s, tri, 3, &tex, 8, state);
    frame_hash_draw(*s, tri, 3, nullptr, 0, state);
    frame_hash_report(*s, 3, {});
    EXPECT_EQ(log.count("[FD] f=3 ndraws 3 -> 4"), 1u);
    EXPECT_EQ(log.count("extra/missing draw at idx 1 of 4"), 1u);
  }
}

TEST_F(FrameHashFixture, StateAndTextureFoldIntoTheDrawHash) {
  frame_hash_draw(*s, tri, 3, &tex, 7, state);
  const uint64_t base = s->draw_hash;
  frame_hash_clear(*s);
  frame_hash_draw(*s, tri, 3, &tex, 9, state);
  EXPECT_NE(s->draw_hash, base);
  frame_hash_clear(*s);
  state.blend_src = 0x302;
  frame_hash_draw(*s, tri, 3, &tex, 7, state);
  EXPECT_NE(s->draw_hash, base);
  // Draws past 256 still count and hash but keep no record.
  frame_hash_clear(*s);
  for (int i = 0; i < 300; ++i) frame_hash_draw(*s, tri, 3, nullptr, 0, state);
  EXPECT_EQ(s->draws, 300u);
  tri[0].x = 1e30f;  // out-of-range coordinates hash without overflow
  frame_hash_draw(*s, tri, 3, nullptr, 0, state);
}

}  // namespace
