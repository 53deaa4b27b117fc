// Frame interpolation on small scenes over a fake clock (1 tick = 1 microsecond): tick
// detection, false ticks, cuts, draw matching, camera correction and the blending of the three
// draw kinds. The game ticks every 33 ms and flips every 16.5 ms, so each tick has two frames:
// the tick's first frame (the phase 0) and a middle frame (the phase 0.5).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "renderer/interp.h"
#include "renderer/interp_blend.h"
#include "tests/support/guest_fixture.h"

namespace {

constexpr uint64_t kFreq = 1'000'000;
constexpr uint64_t kFrame = 16'500;
uint64_t g_now = 0;
bool g_results = false;

class InterpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1'000'000;
    g_results = false;
    s.clock = {[] { return g_now; }, kFreq, [] { return uint32_t(g_now / 1000); }, [] { return g_results; }};
  }
  void TearDown() override { interp_release(s); }

  void start(int level, float lead) {
    InterpEnv e;
    e.level = level;
    e.lead = lead;
    interp_init(s, e, 1);
  }
  // A fixed-function draw with identity `id` translated to (x, 2, 5): the matrix's x after the
  // blend, and whether it was blended.
  float cpu_draw(uint32_t id, float x, bool* blended = nullptr) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 2, 5, 1};
    uint8_t identity[48] = {};
    std::memcpy(identity, &id, 4);
    const bool b = interp_record_cpu_draw(s, identity, sizeof identity, m);
    interp_end_cpu_draw(s);
    if (blended) *blended = b;
    return m[12];
  }
  // `n` world objects at 10 i + 1 + offset; returns how many were blended.
  uint32_t world(uint32_t n, float offset, std::vector<float>* xs = nullptr) {
    uint32_t blended = 0;
    for (uint32_t i = 0; i < n; ++i) {
      bool b = false;
      const float x = cpu_draw(i, 10.0f * i + 1 + offset, &b);
      blended += b;
      if (xs) xs->push_back(x);
    }
    return blended;
  }
  void flip() {
    interp_end_frame(s);
    g_now += kFrame;
  }
  // Two frames per tick for `ticks` ticks, the world moving by `step` a tick.
  void run_ticks(uint32_t ticks, uint32_t n, float step, float& offset) {
    for (uint32_t t = 0; t < ticks; ++t) {
      offset += step;
      world(n, offset);
      flip();
      world(n, offset);
      flip();
    }
  }

  InterpState s;
};

TEST_F(InterpTest, StaticSceneDetectsNoTickAndBlendsNothing) {
  start(1, 1.0f);
  for (int f = 0; f < 6; ++f) {
    EXPECT_EQ(world(12, 0), 0u) << f;
    flip();
  }
  EXPECT_EQ(s.counters.ticks, 0u);
  EXPECT_EQ(s.counters.blended, 0u);
  EXPECT_FLOAT_EQ(s.u, 2.0f);  // no tick period yet: phase 1 + lead
}

TEST_F(InterpTest, MovedDrawsBlendAtTheTickPhase) {
  for (float lead : {0.0f, 1.0f}) {
    SCOPED_TRACE(lead);
    interp_release(s);
    start(1, lead);
    float offset = 0;
    run_ticks(4, 12, 3.0f, offset);
    EXPECT_EQ(s.counters.ticks, 3u);  // the first change has no earlier frame to differ from
    EXPECT_EQ(s.tick_period, 2 * kFrame);

    offset += 3.0f;
    std::vector<float> first, middle;
    EXPECT_EQ(world(12, offset, &first), 12u);  // the tick's first frame: u = lead
    EXPECT_FLOAT_EQ(s.u, lead);
    flip();
    EXPECT_EQ(world(12, offset, &middle), 12u);  // half a tick later: u = 0.5 + lead
    EXPECT_FLOAT_EQ(s.u, 0.5f + lead);
    flip();
    for (uint32_t i = 0; i < 12; ++i) {
      const float now = 10.0f * i + 1 + offset, before = now - 3.0f;
      EXPECT_NEAR(first[i], before + 3.0f * lead, 1e-4) << i;
      EXPECT_NEAR(middle[i], before + 3.0f * (0.5f + lead), 1e-4) << i;
    }
    EXPECT_EQ(s.counters.false_ticks, 0u);
  }
}

TEST_F(InterpTest, OneChangingDrawIsAFalseTickAndThenLive) {
  start(1, 1.0f);
  float offset = 0;
  run_ticks(1, 20, 0.0f, offset);
  const uint32_t ticks = s.counters.ticks;
  for (int f = 0; f < 6; ++f) {
    world(20, 0);
    cpu_draw(99, 500.0f + 7 * f);  // animates on its own every frame
    flip();
  }
  EXPECT_EQ(s.counters.false_ticks, 1u);
  EXPECT_EQ(s.counters.ticks, ticks);
  // Its record in the last frame is live: it no longer signals ticks and is drawn unchanged.
  const int32_t r = interp_find_nth(*s.b, s.b->records[20].key, 0);
  ASSERT_GE(r, 0);
  EXPECT_GT(s.b->records[r].live, 200);
  bool blended = true;
  cpu_draw(99, 900.0f, &blended);
  EXPECT_FALSE(blended);
}

TEST_F(InterpTest, LevelLoadIsACutAndBlendsNothingUntilTheNextTick) {
  start(1, 0.0f);
  float offset = 0;
  run_ticks(3, 10, 2.0f, offset);
  s.correction[INTERP_CPU] = false;  // no camera estimate: the new draws find nothing at all
  // Most draws new: 10 known ones change (a tick), 30 new ones find nothing.
  world(10, offset + 2.0f);
  for (uint32_t i = 0; i < 30; ++i) cpu_draw(1000 + i, float(i + 3));
  flip();
  EXPECT_EQ(s.counters.cuts, 1u);
  EXPECT_FALSE(s.a_has_records);
  EXPECT_EQ(world(10, offset + 2.0f), 0u);  // the middle frame: nothing to blend from
  flip();
}

TEST_F(InterpTest, CameraPredictionsDoNotCountAsMatchesSoLevelLoadsStillCut) {
  start(1, 0.0f);
  float offset = 0;
  run_ticks(3, 10, 2.0f, offset);  // everything moves together: a camera motion
  ASSERT_TRUE(s.correction[INTERP_CPU]);
  EXPECT_NEAR(s.correction_matrix[INTERP_CPU][12], -2.0f, 1e-4);

  world(10, offset + 2.0f);
  for (uint32_t i = 0; i < 30; ++i) cpu_draw(1000 + i, float(i + 3));
  EXPECT_EQ(s.counters.camera_fill, 30u);  // every new draw got a prediction
  EXPECT_EQ(s.c->matched_count, 10u);
  flip();
  EXPECT_EQ(s.counters.cuts, 1u);
  EXPECT_FALSE(s.correction[INTERP_CPU]);
}

TEST_F(InterpTest, TeleportWithCameraCorrectionBlendsFromThePrediction) {
  start(1, 0.0f);
  float offset = 0;
  run_ticks(3, 10, 2.0f, offset);
  ASSERT_TRUE(s.correction[INTERP_CPU]);
  offset += 2.0f;
  std::vector<float> xs;
  for (uint32_t i = 0; i < 9; ++i) xs.push_back(cpu_draw(i, 10.0f * i + 1 + offset));
  bool blended = false;
  const float x = cpu_draw(9, 5000.0f, &blended);  // object 9 teleports
  EXPECT_TRUE(blended);
  EXPECT_NEAR(x, 5000.0f - 2.0f, 1e-3);  // from the camera prediction at u = 0, not from 91
  EXPECT_NEAR(xs[3], 31.0f + offset - 2.0f, 1e-4);
  flip();
}

TEST_F(InterpTest, SameKeyDrawsUsePreviousRecordsOnceEach) {
  start(1, 0.0f);
  float offset = 0;
  for (int t = 0; t < 3; ++t) {
    offset += 2;
    for (int f = 0; f < 2; ++f) {
      world(8, offset);
      cpu_draw(77, 1000.0f);
      cpu_draw(77, 2000.0f);
      flip();
    }
  }
  offset += 2;
  world(8, offset);  // the tick
  cpu_draw(77, 2010.0f);  // the former second one, drawn first now
  cpu_draw(77, 1990.0f);  // also nearest to 2000, but that record is taken
  const InterpBuffer& a = *s.a;
  const InterpBuffer& c = *s.c;
  ASSERT_EQ(c.record_count, 10u);
  const int32_t at_1000 = interp_find_nth(a, c.records[8].key, 0), at_2000 = interp_find_nth(a, c.records[8].key, 1);
  ASSERT_GE(at_1000, 0);
  EXPECT_EQ(a.records[at_1000].values[28], 1000.0f);
  EXPECT_EQ(a.records[at_2000].values[28], 2000.0f);
  EXPECT_EQ(c.records[8].match_index, at_2000);
  EXPECT_EQ(c.records[9].match_index, at_1000);
  flip();
}

TEST_F(InterpTest, BlendFactorRangeAndMinimumPeriod) {
  start(1, 0.25f);
  s.tick_period = 5000;  // faster than 1/120 s: the phase is measured against 1/120 s
  s.tick_start = g_now - 4166;
  cpu_draw(1, 5.0f);
  EXPECT_NEAR(s.u, 4166.0f / 8333.0f + 0.25f, 1e-4);
  flip();
  s.tick_start = g_now - 1'000'000;
  cpu_draw(1, 5.0f);
  EXPECT_FLOAT_EQ(s.u, 1.3f + 0.25f);
  flip();
  s.tick_start = g_now + 1'000'000;
  cpu_draw(1, 5.0f);
  EXPECT_FLOAT_EQ(s.u, -0.5f + 0.25f);
  flip();
}

TEST_F(InterpTest, ResultsScreenCapRecordsNothing) {
  start(1, 0.0f);
  g_results = true;
  world(5, 0);
  EXPECT_EQ(s.c->record_count, 0u);
  EXPECT_FALSE(s.frame_started);
}

TEST_F(InterpTest, LevelSwitchingAndLogLines) {
  LogCapture log;
  InterpEnv e;
  e.lead = 0.5f;
  interp_init(s, e, 0);
  EXPECT_EQ(s.level, 0);
  EXPECT_TRUE(log.contains("[QVX INTERP] off (Frame interpolation setting)"));
  interp_apply_setting(s, 1);
  EXPECT_EQ(s.level, 1);
  EXPECT_TRUE(log.contains("[QVX INTERP] on: level 1 (3D world), lead 0.50 (added latency ~50% of a tick)"));
  ASSERT_NE(s.a, nullptr);
  interp_apply_setting(s, 0);
  EXPECT_EQ(s.level, 0);
  EXPECT_NE(s.a, nullptr);  // switched off, buffers kept
  EXPECT_EQ(cpu_draw(1, 5.0f), 5.0f);
  EXPECT_EQ(s.c->record_count, 0u);

  InterpState fixed;
  fixed.clock = s.clock;
  InterpEnv pinned;
  pinned.level = 2;
  interp_init(fixed, pinned, 0);
  interp_apply_setting(fixed, 0);  // the environment wins
  EXPECT_EQ(fixed.level, 2);
  EXPECT_TRUE(log.contains("3D world + screen-space draws), lead 1.00 (added latency ~0% of a tick), from VEXLIN_QVX_INTERP"));
  interp_release(fixed);

  InterpBuffer* buf = s.a;
  buf->generation = 0xFFFFFFFFu;
  buf->slot_stamp[5] = 0xFFFFFFFFu;
  interp_reset_buffer(*buf);
  EXPECT_EQ(buf->generation, 1u);
  EXPECT_EQ(buf->slot_stamp[5], 0u);
}

// ---------------------------------------------------------------- screen-space and GPU batches

struct Sprite {
  std::vector<GpuVertex> v;
  GpuDrawBatch batch{};
  RenderState rs{};
  Sprite(float x, float y, float w, float h) : v(4) {
    const float px[4] = {x, x + w, x, x + w}, py[4] = {y, y, y + h, y + h};
    for (int i = 0; i < 4; ++i) {
      v[i].x = px[i];
      v[i].y = py[i];
      v[i].z = 100;
      v[i].rhw = 1;
      v[i].diffuse = 0xFFFFFFFF;
    }
    batch.vertices = v.data();
    batch.vertex_count = 4;
    batch.state = &rs;
  }
};

class InterpScreenTest : public InterpTest {
 protected:
  DrawTarget target{0x1000, 640, 480, 2560, 4, 1, 1, 0};
  // One frame: the world (ticking when `offset` changes) and then a sprite; the drawn x of the
  // sprite's first vertex, or NAN when drawn unchanged.
  float frame(float offset, const Sprite& sprite, bool flip_after = true) {
    world(10, offset);
    GpuDrawBatch out{};
    const std::vector<GpuVertex> before = sprite.v;
    const GpuDrawBatch* drawn = interp_screen_batch(s, target, sprite.batch, out);
    const float x = drawn == &sprite.batch ? NAN : drawn->vertices[0].x;
    EXPECT_EQ(0, std::memcmp(before.data(), sprite.v.data(), before.size() * sizeof(GpuVertex)));  // input kept
    if (flip_after) flip();
    return x;
  }
  // Three ticks of two frames, the sprite at x0, x0 + step, x0 + 2 step.
  void sprite_ticks(float& offset, float x0, float step) {
    for (int t = 0; t < 3; ++t) {
      offset += 2;
      frame(offset, Sprite(x0 + step * t, 50, 40, 20));
      frame(offset, Sprite(x0 + step * t, 50, 40, 20));
    }
  }
};

TEST_F(InterpScreenTest, SlidingHudIsBlendedChangingShapeOrJumpingIsNot) {
  start(1, 0.0f);
  float offset = 0;
  sprite_ticks(offset, 100, 3);
  offset += 2;
  frame(offset, Sprite(109, 50, 40, 20));
  EXPECT_NEAR(frame(offset, Sprite(109, 50, 40, 20)), 106 + 1.5f, 1e-4);  // half a tick: 106 -> 109

  offset += 2;
  frame(offset, Sprite(112, 50, 60, 20));  // grew by 20 pixels: not a rigid motion
  EXPECT_TRUE(std::isnan(frame(offset, Sprite(112, 50, 60, 20))));

  offset += 2;
  frame(offset, Sprite(112, 50, 60, 20));
  const uint32_t jumps = s.counters.jumps;
  offset += 2;
  frame(offset, Sprite(300, 50, 60, 20));  // more than an eighth of the width
  EXPECT_EQ(s.counters.jumps, jumps + 1);
}

TEST_F(InterpScreenTest, UnmovedSpriteIsNotBlendedAtLevelOneButIsAtLevelTwo) {
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    interp_release(s);
    start(level, 0.5f);
    float offset = 0;
    sprite_ticks(offset, 100, 0);
    const uint32_t before = s.counters.blended;
    offset += 2;
    frame(offset, Sprite(100.1f, 50, 40, 20));  // moved less than a quarter pixel
    EXPECT_EQ(s.counters.blended - before, 10u + (level == 2 ? 1u : 0u));
  }
}

TEST_F(InterpScreenTest, ChangingSpriteWithoutTickIsLiveForEightTicks) {
  start(2, 0.0f);
  for (int f = 0; f < 4; ++f) frame(0, Sprite(100 + f, 50, 40, 20));  // static world
  const int32_t r = s.b->record_count - 1;
  EXPECT_EQ(s.b->records[r].kind, INTERP_SCREEN);
  EXPECT_EQ(s.b->records[r].live, 8);
  EXPECT_EQ(s.counters.ticks, 0u);
}

TEST_F(InterpScreenTest, CpuBracketKeepsTheScreenBatchUnblendedOnce) {
  start(2, 0.0f);
  float offset = 0;
  sprite_ticks(offset, 100, 3);
  offset += 2;
  world(10, offset);
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 2, 5, 1};
  interp_record_cpu_draw(s, nullptr, 0, m);
  Sprite sprite(109, 50, 40, 20);
  GpuDrawBatch out{};
  EXPECT_EQ(interp_screen_batch(s, target, sprite.batch, out), &sprite.batch);  // inside the bracket
  interp_end_cpu_draw(s);
  EXPECT_NE(interp_screen_batch(s, target, sprite.batch, out), &sprite.batch);
  flip();
}

TEST_F(InterpTest, GpuProgramConstantsAndSlotThreePositions) {
  start(2, 0.0f);
  float block[88] = {};
  const auto set_matrix = [&](float x) {
    for (int i = 0; i < 88; ++i) block[i] = 0.5f;
    for (int i = 0; i < 16; ++i) block[16 + i] = (i % 5 == 0) ? 1.0f : 0.0f;
    block[28] = x;
    block[40] = x * 2;  // a further row (c99 onwards) that blends as well
  };
  struct In {
    float pos[4];
    float uv[4];
  };
  In verts[3] = {{{10, 10, 0, 1}, {0, 0, 0, 0}}, {{20, 10, 0, 1}, {1, 0, 0, 0}}, {{10, 20, 0, 1}, {0, 1, 0, 0}}};
  const auto draw = [&](float x, float shift, float* upload, const void** vp) {
    world(10, x);
    set_matrix(x);
    std::memcpy(upload, block, sizeof block);
    InterpProgramState st{2, nullptr, block};
    interp_gpu_batch(s, 1, 3, 0x2000, st, 3, upload, nullptr);
    In moved[3];
    std::memcpy(moved, verts, sizeof verts);
    for (In& m : moved) m.pos[0] += shift;
    InterpProgramState st3{2, moved, block};
    *vp = moved;
    interp_gpu_batch(s, 3, 3, 0, st3, 3, upload, vp);
    const bool blended = *vp != moved;
    float x0 = blended ? static_cast<const In*>(*vp)[0].pos[0] : moved[0].pos[0];
    flip();
    return blended ? x0 : NAN;
  };
  float upload[88];
  const void* vp = nullptr;
  for (int t = 0; t < 3; ++t) {
    draw(2.0f * t + 2, 5.0f * t, upload, &vp);
    draw(2.0f * t + 2, 5.0f * t, upload, &vp);
  }
  draw(8, 15, upload, &vp);
  const float x0 = draw(8, 15, upload, &vp);  // middle frame: u = 0.5
  EXPECT_NEAR(upload[28], 7.0f, 1e-4);
  EXPECT_NEAR(upload[40], 14.0f, 1e-4);
  EXPECT_EQ(upload[0], 0.5f);  // rows outside c96-c110 keep the current values
  EXPECT_NEAR(x0, 10 + 12.5f, 1e-4);
  EXPECT_EQ(block[28], 8.0f);  // the program's own block is not written

  draw(10, 215, upload, &vp);  // slot-3 vertices jump by 200
  const uint32_t jumps = s.counters.jumps;
  EXPECT_TRUE(std::isnan(draw(10, 215, upload, &vp)));
  EXPECT_EQ(s.counters.jumps, jumps + 1);

  // A transform without translation is not interpolated at all.
  float still[88] = {};
  for (int i = 0; i < 16; ++i) still[16 + i] = (i % 5 == 0) ? 1.0f : 0.0f;
  const uint32_t recorded = s.c->record_count;
  InterpProgramState st{2, nullptr, still};
  interp_gpu_batch(s, 2, 3, 0, st, 3, upload, nullptr);
  EXPECT_EQ(s.c->record_count, recorded);
}

TEST(InterpHelpersTest, JumpTranslationAndInverse) {
  const float a[2] = {100, 0}, b[2] = {100.0005f, 0};
  EXPECT_FALSE(values_jump(a, b, 2, 0.0f, 0.001f));
  const float c[2] = {100, 0}, d[2] = {160, 0};
  EXPECT_TRUE(values_jump(c, d, 2, 0.2f, 1.0f));
  EXPECT_FALSE(values_jump(c, d, 2, 0.5f, 1.0f));  // 60 is not above half of 160
  const float rot[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_FALSE(matrix_has_translation(rot));
  float moved[16];
  std::memcpy(moved, rot, sizeof rot);
  moved[14] = 0.01f;
  EXPECT_TRUE(matrix_has_translation(moved));
  float inv[16], id[16];
  const float m[16] = {2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 4, 0, 3, -2, 7, 1};
  ASSERT_TRUE(mat4_inverse(m, inv));
  mat4_multiply(m, inv, id);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(id[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5) << i;
  const float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_FALSE(mat4_inverse(singular, inv));
  EXPECT_FLOAT_EQ(interp_lerp(2, 6, 0.25f), 3);
  EXPECT_FLOAT_EQ(interp_lerp(2, 6, 1.5f), 8);
}

}  // namespace
