// The texture resource type: still and animated textures, versions, frame selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/texture_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/texel_swizzle.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_resource.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace res_test {
namespace {

class Textures : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    register_txr_type();
  }
  // A still texture record: 4x2, two levels (of a format the graphics runtime does not know:
  // no texture object can be made).
  static void still(PackageWriter& w, const std::string& name, uint32_t version = 7, uint32_t format = 0x12) {
    const size_t r = w.begin_record(TXR_TYPE, name, version);
    write_txr_head(w, version, TXR_CLAMP, 0x55, 0, 1.0f);
    const size_t b = w.begin_block(P_BLOCK, 1);
    write_txr_image(w, 4, 2, format, {std::vector<uint8_t>(32, 0xAB), std::vector<uint8_t>(8, 0xCD)});
    w.end_block(b);
    w.end_record(r);
  }
  // An animated texture of `frames` still frames (absent records when `absent`).
  static PackageWriter animated(uint32_t version, int frames, uint32_t flags, float rate, bool absent = false) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(TXR_TYPE, "anim", version);
    write_txr_head(w, version, flags, 0, static_cast<uint32_t>(frames), rate);
    for (int i = 0; i < frames; ++i)
      if (absent) w.absent();
      else still(w, "f" + std::to_string(i));
    const size_t b = w.begin_block(P_BLOCK, 1);
    w.end_block(b);
    w.end_record(r);
    w.trailer();
    return w;
  }
  uint32_t load(const PackageWriter& w, const std::string& name) {
    put_package(P_FOLDER_TXR, name, "txr", w);
    return find_or_load_resource(TXR_TYPE, text(name));
  }
  TextureResource& tx(uint32_t h) { return guest_ref<TextureResource>(resource_payload(h)); }
  int32_t total() { return guest_read<int32_t>(TEXTURE_BYTES_TOTAL_ADDR); }
  int frame_no(uint32_t anim, uint32_t chosen) {
    for (int i = 0; i < tx(anim).frame_count; ++i)
      if (guest_read<uint32_t>(tx(anim).frames + 4 * i) == chosen) return i;
    return -1;
  }
};

TEST_F(Textures, StillTextureLevelsReachTheTextureObjectUnchanged) {
  PackageWriter w;
  w.header(P_SIGNATURE);
  still(w, "rock");
  w.trailer();
  const uint32_t h = load(w, "rock");
  ASSERT_NE(h, 0u);
  const TextureResource& t = tx(h);
  EXPECT_EQ(t.width, 4u);
  EXPECT_EQ(t.height, 2u);
  EXPECT_EQ(t.level_count, 2u);
  EXPECT_EQ(t.data_bytes, 40u);
  EXPECT_EQ(t.flags, TXR_CLAMP);
  EXPECT_EQ(total(), 40);
  const D3dResource* object = d3d_resource(t.texture, D3D_RES_TEXTURE);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->format, 0x12u);
  EXPECT_EQ(object->levels, 2u);
  {
    GuestStackFrame frame;
    const uint32_t locked = frame.alloc(8);
    ASSERT_EQ(d3d_lock_texture_rect(t.texture, 0, locked, 0, 0), 0u);
    EXPECT_EQ(guest_read<uint8_t>(guest_read<uint32_t>(locked + 4) + 31), 0xABu);
    ASSERT_EQ(d3d_lock_texture_rect(t.texture, 1, locked, 0, 0), 0u);
    EXPECT_EQ(guest_read<uint8_t>(guest_read<uint32_t>(locked + 4) + 7), 0xCDu);
  }
  EXPECT_EQ(txr_select_frame(h, 1234, 0, 0), h);
  EXPECT_EQ(txr_lookup(h, 1234, 0, 0), resource_payload(h));
  const uint32_t tex = t.texture;
  // The texture object alone can be let go while the resource stays: the field is cleared, so a
  // second release and the resource's own release free nothing more.
  const uint32_t objects = d3d_live_resources();
  txr_release_texture(h, resource_payload(h));
  EXPECT_FALSE(d3d_resource_is(tex, D3D_RES_TEXTURE));
  EXPECT_EQ(t.texture, 0u);
  EXPECT_EQ(d3d_live_resources(), objects - 1);
  txr_release_texture(h, resource_payload(h));
  EXPECT_EQ(d3d_live_resources(), objects - 1);
  release_resource(h);
  EXPECT_EQ(total(), 0);
  EXPECT_EQ(d3d_live_resources(), objects - 1);
}

// A texture's size, level count and rectangle (from the origin) come from its image, 0 for a
// handle that names no texture; a visit of an animated texture collects each of its frames.
TEST_F(Textures, SizeAccessorsAndTheVisitOfTheFrames) {
  PackageWriter w;
  w.header(P_SIGNATURE);
  still(w, "rock");
  w.trailer();
  const uint32_t h = load(w, "rock");
  ASSERT_NE(h, 0u);
  const uint32_t rect = crt_calloc(4, 4);
  for (const auto& [handle, width, height, levels] :
       {std::tuple{h, 4u, 2u, 2u}, std::tuple{0u, 0u, 0u, 0u}, std::tuple{(TXR_TYPE << 16) | 200u, 0u, 0u, 0u}}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(txr_width(handle), width);
    EXPECT_EQ(txr_height(handle), height);
    EXPECT_EQ(txr_level_count(handle), levels);
    for (uint32_t k = 0; k < 4; ++k) guest_write<int32_t>(rect + 4 * k, -9);
    txr_get_rect(handle, rect);
    const std::array<int32_t, 4> want = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    EXPECT_EQ((guest_read<std::array<int32_t, 4>>(rect)), want);
  }
  crt_free(rect);
  release_resource(h);
  // A frame count for a handle of no texture (0, beyond the pool, released) is passed over:
  // nothing is read or written where its record would be.
  fill_low_guest_page();
  for (const uint32_t none : {0u, (TXR_TYPE << 16) | 200u, h}) txr_set_frame_count(none, 3);
  EXPECT_TRUE(low_guest_page_kept());

  const uint32_t anim = load(animated(7, 3, 0, 1.0f), "anim");
  ASSERT_NE(anim, 0u);
  const uint32_t record = crt_calloc(1, 8 + 4 * 8);
  guest_write<uint32_t>(record, 1);  // collect every resource reached
  txr_visit(anim, resource_payload(anim), 0, record);
  std::vector<int> seen;
  for (uint32_t i = 0; i < guest_read<uint32_t>(record + 4); ++i)
    seen.push_back(frame_no(anim, guest_read<uint32_t>(record + 8 + 4 * i)));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
  crt_free(record);
  release_resource(anim);
}

TEST_F(Textures, TextureObjectThatCannotBeMadeFailsTheLoad) {
  PackageWriter w;
  w.header(P_SIGNATURE);
  still(w, "rock", 7, 0x77);
  w.trailer();
  EXPECT_EQ(load(w, "rock"), 0u);
  EXPECT_EQ(total(), 0);
  EXPECT_EQ(live(TXR_TYPE), 0);
}

TEST_F(Textures, RecordVersionsAndTheirFields) {
  struct Case {
    uint32_t version;
    bool loads;
    float rate;
    bool old_flag;
    int frames = 2;
  } cases[] = {
      {3, false, 0, false},   {4, true, 1.0f, true},  {5, true, 1.0f, true}, {5, true, 1.0f, true, 1},
      {6, true, 2.5f, false}, {7, true, 2.5f, false}, {8, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SCOPED_TRACE(c.frames);
    const uint32_t h = load(animated(c.version, c.frames, 0, 2.5f), "anim");
    EXPECT_EQ(h != 0, c.loads);
    if (h) {
      EXPECT_EQ(tx(h).frame_rate, c.rate);
      EXPECT_EQ((tx(h).flags & TXR_OLD_ANIMATED) != 0, c.old_flag);
      if (c.frames == 2) {
        EXPECT_EQ(txr_memory_size(h, resource_payload(h), 1), 48u);
      }
      release_resource(h);
    }
    EXPECT_EQ(live(TXR_TYPE), 0);
    EXPECT_EQ(total(), 0);
  }
  // A texture made without a record is a still one at rate 1, with no frames.
  const uint32_t fresh = alloc_resource_slot(TXR_TYPE);
  ASSERT_NE(resource_payload(fresh), 0u);
  EXPECT_EQ(tx(fresh).frame_rate, 1.0f);
  EXPECT_EQ(tx(fresh).frame_count, 0);
  EXPECT_EQ(tx(fresh).frames, 0u);
  release_resource(fresh);
}

// Frames at their smallest (an absent record's one word each) fit the file: the frame count is
// checked against four bytes a frame.
TEST_F(Textures, AbsentFramesAtTheirSmallestFitTheFile) {
  const uint32_t h = load(animated(7, 40, 0, 1.0f, true), "bare");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(tx(h).frame_count, 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(guest_read<uint32_t>(tx(h).frames + 4 * i), 0u) << i;
  release_resource(h);
}

// An animated texture loads whole or not at all when any of its allocations fails (the frames'
// array among them): never with fewer frames than its record names.
TEST_F(Textures, AnAllocationThatFailsFailsTheLoadWhole) {
  put_package(P_FOLDER_TXR, "anim", "txr", animated(7, 3, 0, 1.0f));
  const uint32_t name = text("anim");
  with_each_allocation_failing(FailingGuestAllocation::Kind::Heap, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t h = find_or_load_resource(TXR_TYPE, name);
    EXPECT_TRUE(nth != 0 || h != 0);
    if (h != 0) {
      EXPECT_EQ(tx(h).frame_count, 3);
      release_resource(h);
    }
    EXPECT_EQ(live(TXR_TYPE), 0);
  });
}

// The base path buffer holds 259 characters and the NUL: a shorter text is copied whole, a longer
// one is cut there, and the byte after the buffer is never written.
TEST_F(Textures, TheBasePathIsCutToItsBufferAndStaysInsideIt) {
  constexpr uint32_t BUFFER = 260;
  // The marker byte is the first byte of the texture byte count, which the test gives back.
  const uint8_t after = guest_read<uint8_t>(BASE_PATH_ADDR + BUFFER);
  for (const size_t length : {size_t{6}, size_t{BUFFER - 1}, size_t{BUFFER}, size_t{300}}) {
    SCOPED_TRACE(length);
    std::string path(length, 'p');
    path[0] = 'd';
    path[length - 1] = 'z';
    guest_write<uint8_t>(BASE_PATH_ADDR + BUFFER, 0x5A);
    set_base_path(text(path));
    const std::string kept = path.substr(0, std::min<size_t>(length, BUFFER - 1));
    EXPECT_EQ(reinterpret_cast<const char*>(g2h(BASE_PATH_ADDR)), kept);
    EXPECT_EQ(guest_read<uint8_t>(BASE_PATH_ADDR + BUFFER), 0x5Au);
  }
  guest_write<uint8_t>(BASE_PATH_ADDR + BUFFER, after);
}

TEST_F(Textures, FramesByTimeForwardAndPingPong) {
  // TXR_TIME_SCALE 0.001 and rate 1.0: the frame counter f advances once a second.
  for (const bool ping_pong : {false, true}) {
    const uint32_t h = load(animated(7, 3, ping_pong ? TXR_PING_PONG : 0, 1.0f), "anim");
    ASSERT_NE(h, 0u);
    std::vector<int> chosen;
    for (uint32_t f = 0; f < 6; ++f) chosen.push_back(frame_no(h, txr_select_frame(h, f * 1000, 0, 0)));
    EXPECT_EQ(chosen, ping_pong ? (std::vector<int>{0, 1, 2, 1, 0, 1}) : (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(frame_no(h, txr_select_frame(h, 0, 2, TXR_SELECT_BY_INDEX)), 2);
    // 0xFFFFFFFF ms converts as 4294967295: f = 4294967 (after single rounding of the product).
    const int expect = ping_pong ? [] {
      const int r = 4294967 % 4;
      return r > 2 ? 4 - r : r;
    }()
                                 : 4294967 % 3;
    EXPECT_EQ(frame_no(h, txr_select_frame(h, 0xFFFFFFFFu, 0, 0)), expect);
    // A rate that takes the counter outside the 32-bit range counts from the integer indefinite:
    // -2^31 is frame 1 of 3 forward, frame 0 of the ping-pong cycle of 4.
    tx(h).frame_rate = 1e30f;
    EXPECT_EQ(frame_no(h, txr_select_frame(h, 1000, 0, 0)), ping_pong ? 0 : 1);
    // Out-of-range indices from game data give no frame.
    LogCapture log;
    EXPECT_EQ(txr_select_frame(h, 0, 3, TXR_SELECT_BY_INDEX), 0u);
    EXPECT_EQ(txr_lookup(h, 0, -1, TXR_SELECT_BY_INDEX), 0u);
    EXPECT_TRUE(log.contains("frame index 3 outside its 3 frames (no frame)")) << ping_pong;
    EXPECT_TRUE(log.contains("frame index -1 outside its 3 frames (no frame)")) << ping_pong;
    txr_set_frame_count(h, 0);
    EXPECT_EQ(tx(h).frames, 0u);
    EXPECT_EQ(live(TXR_TYPE), 1);  // the frames went with their only holder
    release_resource(h);
  }
}

TEST_F(Textures, OneFramePingPongAndNegativeRatesStayInRange) {
  const uint32_t one = load(animated(7, 1, TXR_PING_PONG, 1.0f), "anim");
  EXPECT_EQ(frame_no(one, txr_select_frame(one, 5000, 0, 0)), 0);
  release_resource(one);
  const uint32_t neg = load(animated(7, 3, 0, -1.0f), "anim");
  EXPECT_EQ(frame_no(neg, txr_select_frame(neg, 1000, 0, 0)), 2);  // -1 mod 3 taken into range
  release_resource(neg);
}

TEST_F(Textures, DamagedImageDataFailsTheLoad) {
  struct Case {
    const char* what;
    uint32_t levels, first_level_bytes;
  } cases[] = {
      {"level count beyond the block", 100000, 32},
      {"level bytes beyond the level's memory", 2, 4 * 4 * 2 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(TXR_TYPE, "bad", 7);
    write_txr_head(w, 7, 0, 0, 0, 1.0f);
    const size_t b = w.begin_block(P_BLOCK, 1);
    w.words({4, 2, c.levels, 0x12, c.first_level_bytes});
    w.zeros(c.first_level_bytes);
    w.words({8});
    w.zeros(8);
    w.end_block(b);
    w.end_record(r);
    w.trailer();
    LogCapture log;
    const uint32_t objects = d3d_live_resources();
    EXPECT_EQ(load(w, "bad"), 0u);
    EXPECT_EQ(log.count("[RES] damaged"), 1u);
    EXPECT_EQ(live(TXR_TYPE), 0);
    EXPECT_EQ(d3d_live_resources(), objects);  // the texture made was released
  }
}

// The levels' striped picture (the terrain's patches) as the game reads it: its texels in the
// chip's swizzled order, so that each row reads four texels of the even colour, then four of the
// odd one (written in rows, each row would read two and two).
TEST_F(Textures, TheStripedPictureReadsInStripesFourTexelsWide) {
  constexpr uint32_t EVEN = 0xFF60D070u, ODD = 0xFF30A040u, SIZE = 16;
  LevelStreamWriter w;
  w.header(P_SIGNATURE);
  level::striped_texture(w, "stripes", EVEN, ODD, SIZE);
  w.trailer();
  const uint32_t h = load(w, "stripes");
  ASSERT_NE(h, 0u);
  ASSERT_EQ(tx(h).width, SIZE);
  GuestStackFrame frame;
  const uint32_t locked = frame.alloc(8);
  ASSERT_EQ(d3d_lock_texture_rect(tx(h).texture, 0, locked, 0, 0), 0u);
  const uint32_t bits = guest_read<uint32_t>(locked + 4);
  uint32_t xmask = 0, ymask = 0;
  swizzle_masks(SIZE, SIZE, xmask, ymask);
  for (uint32_t y = 0; y < SIZE; ++y)
    for (uint32_t x = 0; x < SIZE; ++x)
      ASSERT_EQ(guest_read<uint32_t>(bits + 4 * (swizzle_deposit(x, xmask) | swizzle_deposit(y, ymask))),
                (x / 4) % 2 ? ODD : EVEN)
          << x << ", " << y;
}

// A later record naming a loaded animated texture re-reads it in place: the head before the
// frames is skipped (64 bytes before version 7, 12, and the rate from version 6), each frame's
// nested record is read into the existing frame, and the texture keeps its handle and frames.
TEST_F(Textures, ARecordNamingALoadedTextureReReadsItsFramesInPlace) {
  const uint32_t anim = load(animated(7, 2, 0, 1.0f), "anim");
  ASSERT_NE(anim, 0u);
  const std::vector<uint32_t> frames = {guest_read<uint32_t>(tx(anim).frames),
                                        guest_read<uint32_t>(tx(anim).frames + 4)};
  for (const uint32_t version : {5u, 6u, 7u}) {
    SCOPED_TRACE(version);
    const std::string name = "outer" + std::to_string(version);
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(TXR_TYPE, name, 7);
    write_txr_head(w, 7, 0, 0, 1, 1.0f);
    const size_t again = w.begin_record(TXR_TYPE, "anim", version);
    write_txr_head(w, version, 0, 0, 2, 1.0f);
    still(w, "f0");
    still(w, "f1");
    const size_t inner_block = w.begin_block(P_BLOCK, 1);
    w.end_block(inner_block);
    w.end_record(again);
    const size_t b = w.begin_block(P_BLOCK, 1);
    w.end_block(b);
    w.end_record(r);
    w.trailer();
    LogCapture log;
    const uint32_t outer = load(w, name);
    ASSERT_NE(outer, 0u);
    EXPECT_FALSE(log.contains("damaged package data"));
    ASSERT_EQ(tx(outer).frame_count, 1);
    EXPECT_EQ(guest_read<uint32_t>(tx(outer).frames), anim);
    EXPECT_EQ(tx(anim).frame_count, 2);
    EXPECT_EQ(guest_read<uint32_t>(tx(anim).frames), frames[0]);
    EXPECT_EQ(guest_read<uint32_t>(tx(anim).frames + 4), frames[1]);
    release_resource(outer);
  }
  // Re-read on its own, the record re-reads every frame in turn, the first one too.
  PackageWriter w;
  const size_t r = w.begin_record(TXR_TYPE, "anim", 7);
  write_txr_head(w, 7, 0, 0, 2, 1.0f);
  still(w, "f0");
  still(w, "f1");
  const size_t b = w.begin_block(P_BLOCK, 1);
  w.end_block(b);
  w.end_record(r);
  std::vector<uint32_t> listed;
  EXPECT_EQ(reread_in_place(anim, w.data(), &listed), "");
  EXPECT_EQ(listed, (std::vector<uint32_t>{anim, frames[0], frames[1]}));
  release_resource(anim);
  EXPECT_EQ(live(TXR_TYPE), 0);
}

}  // namespace
}  // namespace res_test
