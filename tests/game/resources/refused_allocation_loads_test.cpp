// The resources a level load asks for, each loaded with every guest allocation of its load (heap
// blocks and stack frames) refused in turn: the load gives nothing or a live resource of what was
// asked for, and stores nothing at guest page 0.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/game_shell/sound_layer.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/sound_name_table.h"
#include "game/resources/sound_set_type.h"
#include "game/resources/texture_type.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/refused_allocation_loads.h"
#include "tests/game/resources/resource_fixture.h"
#include "tests/support/resource_type_extras.h"
#include "tests/support/texture_files.h"

namespace res_test {
namespace {

class RefusedResourceLoads : public ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    install_resource_type_extras();
    register_txr_type();
    register_sfb_type();
    register_sound_set_type();
    guest_write<uint32_t>(LEVEL_SFB_HANDLE_ADDR, 0);
    put_part("boom");
    put_texture("stone", 8, 4, 0x406080);
    put_file("D:/first", counting_words(0x30000000));
    put_file("D:/second", counting_words(0x50000000));
    read_path_ = crt_calloc(1, 16);
    read_stream_ = crt_calloc(1, sizeof(ByteStream));
    read_to_ = crt_calloc(1, STREAM_READ_BYTES);
    // Pictures of 128 KiB: read in two windows' refills.
    put_texture("slate", 256, 128, SLATE_TINT);
    boom_ = text("boom"), town_ = text("town_lvl"), stone_ = text("stone"), slate_ = text("slate");
    list_ = crt_calloc(1, sizeof(ResourceHandleList));
  }
  void TearDown() override {
    sound_set_module_shutdown();
    ResourceTest::TearDown();
  }
  // A positional sound part of 40 ms of silence.
  void put_part(const std::string& name) {
    PackageWriter w;
    w.header(P_SIGNATURE);
    const size_t r = w.begin_record(SOUND_PART_TYPE, name, 1);
    w.u32(1);
    const size_t b = w.begin_block(P_BLOCK, 1);
    w.u16(0x69), w.u16(1), w.u32(48000), w.u32(1000), w.u16(36), w.u16(4), w.u16(2);
    w.u32(40);
    w.zeros(40);
    w.end_block(b);
    w.end_record(r);
    w.trailer();
    put_package(P_FOLDER_SOUND_PART, name, "snd", w);
  }
  // A held slot (one whose create found no room has no payload: a state every type handles).
  bool held(uint32_t h) const { return refs(h) > 0; }
  bool held_as(uint32_t h, const std::string& name) const { return held(h) && name_of(h) == name; }
  // The last texel of a held texture's picture (0 without one): the last bytes its load read.
  uint32_t last_texel(uint32_t h) {
    const uint32_t payload = resource_payload(h);
    const uint32_t tex = payload ? guest_ref<TextureResource>(payload).texture : 0;
    if (tex == 0) return 0;
    const uint32_t locked = crt_calloc(2, 4);
    uint32_t texel = 0;
    if (d3d_lock_texture_rect(tex, 0, locked, 0, 0) == 0) {
      const TextureResource& t = guest_ref<TextureResource>(payload);
      texel = guest_read<uint32_t>(guest_read<uint32_t>(locked + 4) + guest_read<uint32_t>(locked) * t.height - 4);
    }
    crt_free(locked);
    return texel;
  }
  static void released(uint32_t, uint32_t h) { release_resource(h); }
  // Loads `then` (named `name`, its last texel `last`) after a texture of another name and tint
  // (w x h texels, a new one each run, so that its package is read) was loaded and let go.
  refused_loads::Step after_another(uint32_t w, uint32_t h, uint32_t then, const char* name, uint32_t last) {
    return {.prepare =
                [this, w, h] {
                  const std::string other = "other" + std::to_string(++others_);
                  put_texture(other.c_str(), w, h, 0x20A040);
                  release_resource(find_or_load_resource(TXR_TYPE, text(other)));
                  update_timed_resources();
                  return 0u;
                },
            .run = [then](uint32_t) { return find_or_load_resource(TXR_TYPE, then); },
            .live = [this, name, last](uint32_t t) { return held_as(t, name) && last_texel(t) == last; },
            .clear = released};
  }
  // Opens a stream on the file, seeks to `from` when it is not 0 and reads n bytes from there into
  // read_to_: the last word read, 0 when the file could not be opened or read.
  uint32_t read_file(const char* path, uint32_t n, uint32_t from = 0) {
    std::memcpy(g2h(read_path_), path, std::strlen(path) + 1);
    uint32_t last = 0;
    if (stream_open_read(read_stream_, read_path_) == 1) {
      if ((from == 0 || stream_seek(read_stream_, from)) && stream_read_exact(read_stream_, read_to_, n))
        last = guest_read<uint32_t>(read_to_ + n - 4);
      stream_close(read_stream_);
    }
    return last;
  }
  // Two files of words that count up from a different start (the second one's are read past the
  // first window), and where the second one's last read word stands.
  static constexpr uint32_t FILE_WORDS = 0x8000, STREAM_READ_BYTES = 0x11000;
  static constexpr uint32_t SECOND_LAST = 0x50000000u + STREAM_READ_BYTES / 4 - 1;
  // A position of the second file past its first window, and the word read there.
  static constexpr uint32_t SEEK_TO = 0x18A4C, SEEKED_WORD = 0x50000000u + SEEK_TO / 4;
  static std::vector<uint8_t> counting_words(uint32_t first) {
    std::vector<uint8_t> out(4 * FILE_WORDS);
    for (uint32_t i = 0; i < FILE_WORDS; ++i) {
      const uint32_t word = first + i;
      std::memcpy(&out[4 * i], &word, 4);
    }
    return out;
  }
  // The large picture and its last texel, as texture_package writes it.
  static constexpr uint32_t SLATE_TINT = 0x405060;
  static constexpr uint32_t SLATE_LAST = 0xFF000000u | (SLATE_TINT ^ (254u << 16 | 253u << 8));
  uint32_t boom_ = 0, town_ = 0, stone_ = 0, slate_ = 0;
  uint32_t others_ = 0;  // the other textures put so far
  uint32_t read_path_ = 0, read_stream_ = 0, read_to_ = 0;
  uint32_t list_ = 0;
};

// Cases: the resources a level's load asks for, each loaded with every allocation refused in turn.
TEST_F(RefusedResourceLoads, EachResourceLoadsWholeOrNotAtAllWhicheverAllocationIsRefused) {
  const struct {
    const char* what;
    refused_loads::Step step;
  } cases[] = {
      // A sound set list: a template whose payload found no room leaves copies made from nothing.
      {"sound set list",
       {.run =
            [&](uint32_t) {
              load_sound_set(list_, 3, boom_, 100.0f, 900.0f);
              return guest_ref<ResourceHandleList>(list_).handles[2];
            },
        .live =
            [&](uint32_t) {
              const ResourceHandleList& l = guest_ref<ResourceHandleList>(list_);
              for (int i = 0; i < l.count; ++i)
                if (l.handles[i] && !held(l.handles[i])) return false;
              return true;
            },
        .clear = [&](uint32_t, uint32_t) { release_resource_list(list_); }}},
      // The level's sound table, its name cut in a stack buffer.
      {"level sound table",
       {.run =
            [&](uint32_t) {
              load_level_sfb(town_);
              return guest_read<uint32_t>(LEVEL_SFB_HANDLE_ADDR);
            },
        .live = [&](uint32_t h) { return held(h); },
        .clear =
            [](uint32_t, uint32_t h) {
              release_resource(h);
              guest_write<uint32_t>(LEVEL_SFB_HANDLE_ADDR, 0);
            }}},
      // A texture with its picture, the lock's answer in a stack frame.
      {"texture",
       {.run = [&](uint32_t) { return find_or_load_resource(TXR_TYPE, stone_); },
        .live = [&](uint32_t h) { return held_as(h, "stone"); },
        .clear = released}},
      // A file read after another one's stream let its window go, and a texture after another
      // texture: a window whose file could not be positioned or read, at the start or at a refill,
      // would give the other file's bytes.
      {"stream after another",
       {.prepare =
            [&] {
              read_file("D:/first", 4);
              return 0u;
            },
        .run = [&](uint32_t) { return read_file("D:/second", STREAM_READ_BYTES); },
        .live = [](uint32_t last) { return last == SECOND_LAST; }}},
      // A file seeked past its first window: a window the seek could not position or refill would
      // give the bytes after the first window, or the first window's own.
      {"stream seeked past its window",
       {.run = [&](uint32_t) { return read_file("D:/second", 4, SEEK_TO); },
        .live = [](uint32_t word) { return word == SEEKED_WORD; }}},
      {"large texture after another", after_another(256, 128, slate_, "slate", SLATE_LAST)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const refused_loads::Tally t = refused_loads::each_allocation_refused(c.step);
    EXPECT_GT(t.allocations, 2u);
    update_timed_resources();
    EXPECT_EQ(live(TXR_TYPE), 0);
  }
}

}  // namespace
}  // namespace res_test
