// Screens III: the class-wide words of the controller options page and of the save screen that
// have no guest address (the page's working values, its paused-update count and its sound set;
// the save screen's blocks-needed figure, its watched device and the guest block of its sprites),
// and the limits of the folder's log lines.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "game/screens/options_save_load/options_save_load_constants.h"
#include "runtime/log.h"

struct OptionsSaveLoadState {
  OptionsSaveLoadState() { reset(); }
  int32_t vibration_edit = 0;
  int32_t invert_edit[2] = {0, 0};  // invert A, invert B
  uint32_t paused_updates = 0;
  uint32_t options_sound_set = 0;
  int32_t save_blocks_needed = 1;
  int32_t save_watched_device = 0;
  // SAVE_PICTURE_SPRITES picture sprites, then the overlay and the banner (SpriteRecords), made by
  // the save screen's class load; 0 outside it.
  uint32_t save_sprites = 0;
  uint32_t load_sprites = 0;  // the load screen's block, laid out as the save screen's
  // The picture legend's class-wide values: its picture's SpriteRecord (made at the first set-up),
  // the UI text table and the screen's centre taken at set-up.
  uint32_t legend_picture = 0;
  uint32_t legend_text_table = 0;
  int32_t legend_centre_x = 0, legend_centre_y = 0;
  // The entry card's class-wide values: the 18 entry picture textures and the rank icon's
  // SpriteRecord (taken at class load), and the layout's four corners {x, y} (name, picture,
  // description, first icon), clamped by each card's set-up and kept for later cards.
  uint32_t card_textures[18] = {};
  uint32_t card_icon = 0;
  int32_t card_pos[4][2] = {};
  // The selector bar's class-wide block (its eight SpriteRecords, then its ResourceHandleList of
  // click sounds), made by its class load; 0 outside it.
  uint32_t bar_block = 0;
  // The pause options screen's class-wide values: its item tables (four text indices for the
  // other modes, then four for the two-player pause; a guest block, made at class load), its
  // accept, back and move sound sets, and the item that opened the last page.
  uint32_t pause_items = 0;
  uint32_t pause_sound_sets[3] = {};
  int32_t pause_last_item = 0;
  // The entry gallery's class-wide block: its 18 icon SpriteRecords, then the title's (made at
  // class load; 0 outside it).
  uint32_t gallery_block = 0;
  // The credits roll's class-wide values: its line table (CREDITS_LINES CreditLine records), the
  // title's SpriteRecord (both guest blocks made at class load, 0 outside it), the lines in use,
  // and the backdrop model instance and texture the class holds.
  uint32_t credits_lines = 0;
  uint32_t credits_title = 0;
  int32_t credits_line_count = 0;
  uint32_t credits_backdrop_hold = 0, credits_backdrop_texture = 0;
  // The shortest time a save-layer notice stays up (seconds of the system timer).
  double notice_min_seconds = NOTICE_MIN_SECONDS;
  RateLimit bad_save_picture;
  void reset() {
    vibration_edit = 0;
    invert_edit[0] = invert_edit[1] = 0;
    paused_updates = options_sound_set = 0;
    save_blocks_needed = 1;
    save_watched_device = 0;
    save_sprites = load_sprites = 0;
    legend_picture = legend_text_table = 0;
    legend_centre_x = legend_centre_y = 0;
    std::fill(std::begin(card_textures), std::end(card_textures), 0u);
    card_icon = 0;
    std::memcpy(card_pos, ENTRY_CARD_START_POS, sizeof card_pos);
    bar_block = 0;
    pause_items = 0;
    std::fill(std::begin(pause_sound_sets), std::end(pause_sound_sets), 0u);
    pause_last_item = 0;
    gallery_block = 0;
    credits_lines = credits_title = 0;
    credits_line_count = 0;
    credits_backdrop_hold = credits_backdrop_texture = 0;
    notice_min_seconds = NOTICE_MIN_SECONDS;
    bad_save_picture.reset();
  }
};
OptionsSaveLoadState& options_save_load_state();

// The class-wide sprite blocks of the save and load screens: SAVE_PICTURE_SPRITES catalogue
// pictures (84 x 62), the rows' overlay and the screen's banner. save_sprites_make fills `block`
// (allocating it when 0) with the banner cut from `banner_rect` of `banner_texture`;
// save_sprites_release drops the textures and frees it. save_sprite_in: sprite `index` of a block, 0
// for no block.
uint32_t save_sprite_in(uint32_t block, uint32_t index);
void save_sprites_make(uint32_t& block, const char* banner_texture, const int32_t banner_rect[4], const char* who);
void save_sprites_release(uint32_t& block);
// The save screen's class-wide sprites: picture `entry` (0 for an entry outside the catalogue's
// pictures or while the class is not loaded), and the overlay and banner sprites.
constexpr int32_t SAVE_PICTURE_SPRITES = 75;
uint32_t save_screen_picture_sprite(int32_t entry);
uint32_t save_screen_overlay_sprite();
uint32_t save_screen_banner_sprite();
