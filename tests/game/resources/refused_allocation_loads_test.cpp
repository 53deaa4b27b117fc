// The resources a level load asks for, each loaded with every guest allocation of its load (heap
// blocks and stack frames) refused in turn: the load gives nothing or a live resource of what was
// asked for, and stores nothing at guest page 0.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "game/game_shell/sound_layer.h"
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
    // Pictures of 128 KiB: read in two windows' refills.
    put_texture("slate", 256, 128, SLATE_TINT);
    put_texture("moss", 256, 128, 0x20A040);
    boom_ = text("boom"), town_ = text("town_lvl"), stone_ = text("stone"), slate_ = text("slate");
    moss_ = text("moss");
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
  static constexpr uint32_t SLATE_TINT = 0x405060;
  // Its last texel, as texture_package writes it.
  static constexpr uint32_t SLATE_LAST = 0xFF000000u | (SLATE_TINT ^ (254u << 16 | 253u << 8));
  uint32_t boom_ = 0, town_ = 0, stone_ = 0, slate_ = 0, moss_ = 0;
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
