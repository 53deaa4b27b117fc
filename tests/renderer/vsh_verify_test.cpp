// The check of GPU-transformed vertices against the CPU transform: the tolerances, the CPU
// position taken to clip space, the mismatch lines and their limit, the per-slot counts and the
// periodic counts line.
#include "renderer/vsh_verify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/log.h"

namespace {

struct Lines {
  std::vector<std::string> lines;
  static void sink(const char* line, size_t len, void* ctx) { static_cast<Lines*>(ctx)->lines.emplace_back(line, len); }
  Lines() { log_set_sink(&sink, this); }
  ~Lines() { log_set_sink(nullptr, nullptr); }
};

TEST(VshVerify, TolerancesByOutput) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  struct Case {
    uint32_t index;
    float gpu, cpu;
    bool agree;
  };
  const Case cases[] = {
      {4, 0.5f, 0.5f + 0.0039f, true},     {7, 0.5f, 0.5f - 0.0040f, false},  // colour: one step of 1/255 and a bit
      {3, 1000.0f, 1000.9f, true},          {3, 1000.0f, 1001.2f, false},      // relative 0.001
      {9, 0.0f, 0.0001f, true},             {9, 0.0f, -0.00011f, false},       // absolute 0.0001 near zero
      {28, 0.5f, 0.5005f, true},            {8, 0.5f, 0.5f + 0.003f, false},   // second colour is not a colour here
      {0, nan, nan, true},                  {0, nan, 1.0f, false},             {0, 1.0f, nan, false},
      {28, inf, inf, true},                 {28, inf, -inf, false},            {28, inf, 3e38f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verify_floats_agree(c.index, c.gpu, c.cpu), c.agree) << c.index << " " << c.gpu << " " << c.cpu;
}

// A CPU record at screen (160, 360, z 0.25 x 16777215) with w 2 on a 640 x 480 surface lands at
// clip (-1, -1, 0.5, 2) with the 24-bit depth scale.
TEST(VshVerify, ComparesInClipSpaceAndLogsAndCountsMismatches) {
  float cpu[VSH_VERIFY_FLOATS] = {};
  const float screen[4] = {160.0f, 360.0f, 0.25f * 16777215.0f, 2.0f};
  std::memcpy(cpu, screen, sizeof screen);
  for (uint32_t i = 4; i < VSH_VERIFY_FLOATS; ++i) cpu[i] = 0.1f * float(i);
  float gpu[VSH_VERIFY_FLOATS];
  std::memcpy(gpu, cpu, sizeof gpu);
  const float clip[4] = {-1.0f, -1.0f, 0.5f, 2.0f};
  std::memcpy(gpu, clip, sizeof clip);
  const float depth_scale = 1.0f / 16777215.0f;

  Lines log;
  VshVerifyCounts counts{};
  EXPECT_TRUE(verify_vertex(counts, 3, 0, gpu, cpu, 640, 480, depth_scale));
  EXPECT_TRUE(log.lines.empty());
  // The screen position itself is not what the GPU gives.
  float raw[VSH_VERIFY_FLOATS];
  std::memcpy(raw, cpu, sizeof raw);
  EXPECT_FALSE(verify_vertex(counts, 3, 1, raw, cpu, 640, 480, depth_scale));
  log.lines.clear();
  gpu[17] += 0.5f;  // texture coordinate set 1 (floats 16-19), component 1
  EXPECT_FALSE(verify_vertex(counts, 3, 7, gpu, cpu, 640, 480, depth_scale));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("[GVS] verify mismatch prog 3 vertex 7 t1[1]: gpu 2.2 cpu 1.7 (screen 160 360"),
            std::string::npos)
      << log.lines[0];
  gpu[17] = cpu[17];
  gpu[28] = -1.0f;
  EXPECT_FALSE(verify_vertex(counts, 1, 2, gpu, cpu, 640, 480, depth_scale));
  EXPECT_NE(log.lines.back().find("prog 1 vertex 2 fog[0]"), std::string::npos) << log.lines.back();
  EXPECT_EQ(counts.good[3], 1u);
  EXPECT_EQ(counts.bad[3], 2u);
  EXPECT_EQ(counts.bad[1], 1u);

  // At most 40 mismatch lines in all; the vertices are still counted.
  for (uint32_t v = 0; v < 50; ++v) verify_vertex(counts, 4, v, raw, cpu, 640, 480, depth_scale);
  size_t mismatches = 0;
  for (const std::string& l : log.lines) mismatches += l.find("verify mismatch") != std::string::npos;
  EXPECT_EQ(counts.printed, VSH_VERIFY_LINES_MAX);
  EXPECT_EQ(counts.bad[4], 50u);
  EXPECT_LE(mismatches, size_t{VSH_VERIFY_LINES_MAX});
}

TEST(VshVerify, CountsLineOnTheFirstAndEvery256thBatch) {
  Lines log;
  VshVerifyCounts counts{};
  counts.good[1] = 5, counts.bad[2] = 3, counts.good[4] = 9;
  for (int i = 0; i < 513; ++i) verify_batch_done(counts);
  ASSERT_EQ(log.lines.size(), 3u);  // batches 1, 257 and 513
  EXPECT_NE(log.lines[0].find("[GVS] verify vertices ok/bad: 0B25 5/0 9CEE 0/3 BA9E 0/0 892C 9/0"), std::string::npos)
      << log.lines[0];
}

}  // namespace
