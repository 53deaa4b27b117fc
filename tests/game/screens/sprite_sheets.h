// Sprite sheets for the screens' class-load tests: texture records of given sizes planted as txr
// resources under their names, and a sprite's texture rectangle read back in texels.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/render_front_end/draw_records.h"
#include "game/resources/texture_type.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/render_front_end/view_fixture.h"

namespace screen_test {

// One sheet: its name, its size in texels and, when not 0, the guest address the game reads its
// name from (the name is written there).
struct Sheet {
  const char* name;
  uint32_t width, height;
  uint32_t name_addr = 0;
};

// Plants the sheets as the txr type's slots 0, 1, ... (handles 0x10000, 0x10001, ...).
inline void plant_sheets(const std::vector<Sheet>& sheets) {
  std::vector<view_test::PlantedSlot> slots;
  for (const Sheet& s : sheets) {
    const uint32_t t = crt_calloc(1, sizeof(TextureResource));
    guest_ref<TextureResource>(t).width = s.width;
    guest_ref<TextureResource>(t).height = s.height;
    if (s.name_addr) std::strcpy(reinterpret_cast<char*>(g2h(s.name_addr)), s.name);
    slots.push_back({1, s.name, t});
  }
  view_test::plant_resource_type(1, slots);
}

using Four = std::array<float, 4>;

// The sprite's texture coordinates as texels of a `w` by `h` sheet: left, top, right, bottom.
inline Four texels(const SpriteRecord& r, float w, float h) {
  return {r.u_left * w, r.v_top * h, r.u_right * w, r.v_bottom * h};
}

// The sprites a class load makes, read after `load` and before `unload` runs.
inline std::vector<SpriteRecord> class_load_sprites(void (*load)(), void (*unload)(),
                                                    const std::vector<uint32_t>& sprites) {
  load();
  std::vector<SpriteRecord> got;
  for (const uint32_t s : sprites) got.push_back(guest_read<SpriteRecord>(s));
  unload();
  return got;
}

// The sprite's width, height and origin.
inline Four size_and_origin(const SpriteRecord& r) { return {r.width, r.height, r.origin_x, r.origin_y}; }

}  // namespace screen_test
