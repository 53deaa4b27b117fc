// The renderer's diagnostics: the frame-gap line, the presented-frame dump schedule, the texture
// dump's flag file and filters, the probe counts, the first-sight filter and the BMP layouts.
#include "renderer/renderer_dumps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "runtime/bmp_file.h"
#include "tests/support/guest_fixture.h"

namespace {

TEST(RendererDumps, HitchLinePrintsIncreasesAndAlwaysMovesTheBase) {
  HitchLog h{};
  RendererCounters c{};
  c.draws = 100, c.texdec = 7, c.flip_us = 50, c.pace_ms = 2.0;
  const int64_t f = 1000000;  // counter ticks per second
  EXPECT_FALSE(hitch_log(h, "20", 5 * f, f / 100, f, 1, c));  // 10 ms: below the threshold
  c.draws = 130, c.texdec = 9, c.flip_us = 20 /* went down */, c.pace_ms = 3.5;
  std::string line;
  ASSERT_TRUE(hitch_log(h, "20", 6 * f, f / 40, f, 2, c, &line));  // 25 ms
  EXPECT_NE(line.find("[HITCH] t=1.000 gap_ms=25.0 frame=2 draws=30 texdec=2 "), std::string::npos) << line;
  EXPECT_NE(line.find(" flip_us=20 "), std::string::npos) << line;
  EXPECT_NE(line.find(" pace_ms=1.5"), std::string::npos) << line;
  // Below the threshold the counters still become the base.
  c.draws = 200;
  EXPECT_FALSE(hitch_log(h, "20", 7 * f, f / 100, f, 3, c));
  c.draws = 201;
  ASSERT_TRUE(hitch_log(h, "20", 8 * f, f / 10, f, 4, c, &line));
  EXPECT_NE(line.find(" draws=1 "), std::string::npos) << line;
  HitchLog off{};
  EXPECT_FALSE(hitch_log(off, "-1", 0, f, f, 1, c));
  EXPECT_FALSE(hitch_log(off, "-1", f, 10 * f, f, 2, c));
}

TEST(RendererDumps, PresentedFrameScheduleAndDriveColon) {
  struct Case {
    const char* value;
    const char* prefix;
    uint32_t every;
  } cases[] = {
      {"C:\\dumps\\frame", "C:\\dumps\\frame", 30},
      {"C:\\dumps\\frame:5", "C:\\dumps\\frame", 5},
      {"out/f:0", "out/f:0", 30},
      {"ab:7", "ab:7", 30},  // the colon is not beyond the third character
  };
  for (const Case& c : cases) {
    PresDump d;
    presdump_configure(d, c.value, nullptr, nullptr);
    EXPECT_EQ(d.prefix, c.prefix) << c.value;
    EXPECT_EQ(d.every, c.every) << c.value;
  }
  PresDump d;
  presdump_configure(d, "shots/p:3", nullptr, nullptr);
  std::vector<uint32_t> due;
  for (int i = 0; i < 8; ++i) {
    uint32_t n = 0;
    if (presdump_due(d, 100 + i, 10, 1000 + i, &n)) due.push_back(n);
  }
  EXPECT_EQ(due, (std::vector<uint32_t>{0, 3, 6}));
  EXPECT_EQ(presdump_path(d, 6), "shots/p_f000006.bmp");
  // By flip counter, inside a 1-2 s window (10 ticks a second).
  presdump_configure(d, "out/p:2", "1", "1-2");
  due.clear();
  for (int t = 1; t <= 40; t += 3) {
    uint32_t n = 0;
    if (presdump_due(d, t, 10, uint32_t(t), &n)) due.push_back(n);
  }
  EXPECT_EQ(due, (std::vector<uint32_t>{16}));  // t = 13, 16 and 19 fall in the window; only 16 is even
  PresDump none;
  presdump_configure(none, nullptr, nullptr, nullptr);
  uint32_t n = 0;
  EXPECT_FALSE(presdump_due(none, 1, 10, 0, &n));
}

TEST(RendererDumps, TextureDumpFlagFileAndFilters) {
  const std::string flag = (std::filesystem::temp_directory_path() / ("vexlin_texflag_" + std::to_string(getpid()))).string();
  std::filesystem::remove(flag);
  LogCapture log;
  TexDump d{};
  EXPECT_FALSE(texdump_poll(d, "dumps", flag.c_str()));
  std::ofstream(flag) << "1";
  EXPECT_TRUE(texdump_poll(d, "ignored after the first read", flag.c_str()));
  EXPECT_TRUE(texdump_poll(d, nullptr, nullptr));
  std::filesystem::remove(flag);
  EXPECT_FALSE(texdump_poll(d, nullptr, nullptr));
  EXPECT_EQ(log.count("[TEXDUMP] on flag=" + flag + " dir=dumps"), 1u);
  EXPECT_EQ(log.count("[TEXDUMP] off flag="), 1u);
  TexDump unset{};
  std::ofstream(flag) << "1";
  EXPECT_FALSE(texdump_poll(unset, nullptr, flag.c_str()));  // no folder: never on
  std::filesystem::remove(flag);

  // The same content at two addresses is dumped once; an address stops after 100 dumps; wide
  // linear X8R8G8B8 surfaces are skipped.
  EXPECT_TRUE(texdump_take(d, 0x1000, 0x06, 64, 0xAA));
  EXPECT_FALSE(texdump_take(d, 0x2000, 0x06, 64, 0xAA));
  EXPECT_FALSE(texdump_take(d, 0x3000, 0x1E, 640, 0xBB));
  EXPECT_TRUE(texdump_take(d, 0x3000, 0x1E, 639, 0xBB));
  for (uint64_t h = 0; h < 100; ++h) EXPECT_TRUE(texdump_take(d, 0x4000, 0x06, 8, 0x1000 + h));
  EXPECT_FALSE(texdump_take(d, 0x4000, 0x06, 8, 0x2000));
  EXPECT_TRUE(texdump_take(d, 0x5000, 0x06, 8, 0x2000));
  const std::string p = texdump_path(d, 0x00123450, 0x0000ABC0, 0x0B, 32, 16, 0x0123456789ABCDEFull);
  EXPECT_NE(p.find("t00123450_0000ABC0_0B_32x16_0123456789ABCDEF.bmp"), std::string::npos) << p;
  EXPECT_EQ(p.rfind("dumps", 0), 0u);
}

TEST(RendererDumps, ProbeCountsAndFirstSight) {
  const uint32_t texels[8] = {0x00FFFFFF, 0x00000000, 0xFFFFFFFF, 0x80102030, 0xFFFFFFFF, 0x01000000, 0xFFFFFFFE, 0};
  const TexelCounts t = probe_texel_counts(texels, 8);
  EXPECT_EQ(t.alpha0_pct, 37u);  // 3 of 8
  EXPECT_EQ(t.white_pct, 25u);
  EXPECT_EQ(t.shaded_pct, 37u);
  // A 4x3 surface with a pitch of 5; the rectangle is clipped to the surface.
  uint32_t surface[15] = {};
  for (uint32_t i = 0; i < 15; ++i) surface[i] = 0x100 * i;
  surface[5 + 1] = 0xFFFFFF, surface[10 + 2] = 0xAAFFFFFFu;
  const RectCounts r = probe_rect_counts(surface, 5, 4, 3, 1, 1, 9, 9);
  EXPECT_EQ(r.pixels, 6u);
  EXPECT_EQ(r.white, 2u);
  EXPECT_EQ(r.zero, 0u);
  EXPECT_EQ(r.first[0], 0xFFFFFFu);
  EXPECT_EQ(r.first[1], 0x700u);
  EXPECT_EQ(r.first[3], 0x0B00u);
  const float xy[14] = {5.5f, -3.f, 2.f, 8.9f, 1e20f, 4.f, 7.f, 2.f, 3.f, 3.f, 4.f, 4.f, -100.f, -100.f};
  int32_t x0, y0, x1, y1;
  ASSERT_TRUE(probe_bounds(xy, 7, &x0, &y0, &x1, &y1));  // the seventh pair is not read
  EXPECT_EQ(x0, 2);
  EXPECT_EQ(y0, 0);
  EXPECT_EQ(x1, 7);
  EXPECT_EQ(y1, 8);
  FirstSight f;
  EXPECT_TRUE(trace_first_sight(f, true, 42));
  EXPECT_FALSE(trace_first_sight(f, true, 42));
  EXPECT_TRUE(trace_first_sight(f, false, 42));
  for (uint64_t k = 0; k < 600; ++k) trace_first_sight(f, true, 1000 + k);
  EXPECT_TRUE(trace_first_sight(f, true, 1599));  // the set is full: new keys keep printing
  EXPECT_TRUE(trace_first_sight(f, true, 1599));
  EXPECT_FALSE(trace_first_sight(f, true, 1000));
}

TEST(RendererDumps, BmpLayoutsOfTheDumps) {
  // 3x2 frame, rows of 4 bytes with a pitch of 16: 24-bit top-down rows of 12 bytes (9 + pad).
  uint8_t bgra[32];
  for (int i = 0; i < 32; ++i) bgra[i] = uint8_t(i + 1);
  const std::vector<uint8_t> f = bmp_top_down_24(bgra, 16, 3, 2);
  ASSERT_EQ(f.size(), 54u + 24u);
  int32_t height;
  std::memcpy(&height, &f[22], 4);
  EXPECT_EQ(height, -2);
  EXPECT_EQ(f[28], 24);
  const uint8_t row0[12] = {1, 2, 3, 5, 6, 7, 9, 10, 11, 0, 0, 0};
  const uint8_t row1[12] = {17, 18, 19, 21, 22, 23, 25, 26, 27, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&f[54], row0, 12), 0);
  EXPECT_EQ(std::memcmp(&f[66], row1, 12), 0);
  const std::vector<uint8_t> t = bmp_top_down_32_sized(bgra, 2, 4);
  ASSERT_EQ(t.size(), 54u + 32u);
  uint32_t image, ppm;
  std::memcpy(&image, &t[34], 4);
  std::memcpy(&ppm, &t[38], 4);
  EXPECT_EQ(image, 32u);
  EXPECT_EQ(ppm, 2835u);
  std::memcpy(&height, &t[22], 4);
  EXPECT_EQ(height, -4);
  EXPECT_EQ(std::memcmp(&t[54], bgra, 32), 0);
}

}  // namespace
