// Test support: picture files as the game's files hold them, for the classes that load a texture
// by name.
#pragma once
#include <cstdint>
#include <vector>

#include "game/resources/texture_type.h"
#include "tests/support/level_stream_writer.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"

// The in-game display's picture sheet as the level-frame test and the whole-program test's game
// files hold it (under title_screens::HUD_TEXTURE).
constexpr uint32_t HUD_SHEET_SIZE = 256, HUD_SHEET_TINT = 0xC08020;
// The package file of a w x h picture under `name`: a gradient of its own tint (so every cut of a
// picture sheet shows which part of the sheet it took), opaque but for a transparent first column.
// Its texels are written row by row under the swizzled format, so the game reads the gradient
// scrambled: a pattern the frame tests' pinned pictures were made with, for no picture with a
// shape (the game folder's pictures are painted on a Canvas and written in the chip's texel order,
// tools/picture_canvas.h).
inline std::vector<uint8_t> texture_package(const char* name, uint32_t w, uint32_t h, uint32_t tint) {
  LevelStreamWriter p;
  p.header(res_test::P_SIGNATURE);
  const size_t r = p.begin_record(TXR_TYPE, name, 7);
  write_txr_head(p, 7, 0, 0, 0, 1.0f);
  const size_t b = p.begin_block(res_test::P_BLOCK, 1);
  std::vector<uint8_t> texels;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t c = (x ? 0xFF000000u : 0u) | ((tint & 0xFFFFFFu) ^ ((x * 255 / w) << 16 | (y * 255 / h) << 8));
      for (int k = 0; k < 4; ++k) texels.push_back(static_cast<uint8_t>(c >> (8 * k)));
    }
  write_txr_image(p, w, h, 0x06, {texels});
  p.end_block(b);
  p.end_record(r);
  p.trailer();
  return p.data();
}
inline void put_texture(const char* name, uint32_t w, uint32_t h, uint32_t tint) {
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_TXR, name, "txr"), texture_package(name, w, h, tint));
}
