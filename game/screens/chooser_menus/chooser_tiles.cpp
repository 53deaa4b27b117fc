// Catalogue chooser tile grid
// How the chooser lays the entries of one catalogue group out on its nine tiles (tile t holds
// positions 2t and 2t + 1), how the selection moves between positions, tiles and groups, and how
// the screen is drawn. The group and its table rows come from the game's data and are checked
// before use: a group outside 0..7 is taken as 0, positions beyond the nine tiles are skipped.
#include "game/front_end_flow/front_end_flow.h"
#include "game/math/float_pool.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/log.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr uint32_t TEXT_SHADOW = 0xFF191919u, TEXT_COLOUR = 0xFFC4CAD0u;
// In this group a tile whose first entry is unavailable still gets an empty frame and can be moved
// onto, and finished entries get no mark.
constexpr int32_t PLACEHOLDER_GROUP = 7;
constexpr uint32_t ENTRY_PICTURES = 75;
constexpr float TEXT_SIZE = 18.0f;
// Each further row adds 90, so one, two and three rows give 106, 196 and 286.
constexpr float HEIGHT_THREE_ROWS = 286.0f, HEIGHT_TWO_ROWS = 196.0f, HEIGHT_ONE_ROW = 106.0f;
// The neighbour slots of a direction in a tile's row of the neighbour table.
enum Neighbour : uint32_t { N_UP = 0, N_DOWN = 1, N_LEFT = 2, N_RIGHT = 3 };

ChooserScreen& chooser(uint32_t body) { return guest_ref<ChooserScreen>(body); }
int32_t trunc32(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

// The tile of a position by the two factors of the image; -1 beyond the nine tiles.
int32_t checked_tile(int32_t t) { return t >= 0 && t < static_cast<int32_t>(CHOOSER_TILES) ? t : -1; }
// Both positions of a pair truncate to the same tile: 4 gives 2.0 and 5 gives 2.5, both tile 2.
// Position 18 would be tile 9 and gives -1.
int32_t tile_by_factor(int32_t p) { return checked_tile(trunc32(F87(p) * F87(K_FLOAT_HALF()))); }
// The product is negated after truncation. With a factor of -0.5, position 5 gives -2.5, then -2,
// then tile 2, in agreement with tile_by_factor.
int32_t tile_by_neg_factor(int32_t p) {
  return checked_tile(-trunc32(F87(p) * F87(guest_read<float>(CENTRING_FACTOR_NEG_ADDR))));
}
// Turns the -1 of the tile lookups into handle 0, so an out-of-range position doesn't index the
// tile array.
uint32_t tile_handle(uint32_t body, int32_t t) { return t < 0 ? 0 : chooser(body).tiles[t]; }

// Each tile has a row of four 32-bit words. The left neighbour of tile 2 is at byte 2 * 16 + 2 * 4
// = 40. An invalid tile gives -1, like a tile without a neighbour.
int32_t neighbour(int32_t tile, uint32_t slot) {
  if (checked_tile(tile) < 0) return -1;
  return guest_read<int32_t>(CHOOSER_TILE_NEIGHBOURS_ADDR + 16 * static_cast<uint32_t>(tile) + 4 * slot);
}

// Outside 0 to 74 the result is 0, the same value chooser_populate passes for a tile half without
// a picture.
uint32_t entry_sprite(int32_t i) {
  if (i < 0 || i >= static_cast<int32_t>(ENTRY_PICTURES)) return 0;
  return CHOOSER_ENTRY_SPRITES_ADDR + static_cast<uint32_t>(i) * static_cast<uint32_t>(sizeof(SpriteRecord));
}

// The chooser's group, checked: the group word of a catalogue entry is game data.
int32_t shown_group(uint32_t body) {
  const int32_t g = chooser(body).group;
  return g >= 0 && g < static_cast<int32_t>(CHOOSER_GROUPS) ? g : 0;
}

}  // namespace

// The entry decides the group, and its distance from the group's first entry is the position.
// Entry 53 in a group that starts at 50 gives position 3, on tile 1. A missing catalogue entry
// leads to group 0.
void chooser_populate(uint32_t body, uint32_t handle, int32_t e) {
  const uint32_t entry = catalogue_entry(e);
  int32_t g = entry ? guest_ref<CatalogueEntry>(entry).group : 0;
  if (g < 0 || g >= static_cast<int32_t>(CHOOSER_GROUPS)) {
    log_line("[FRONT] catalogue entry %d names chooser group %d; group 0 is shown", e, g);
    g = 0;
  }
  chooser(body).group = g;
  const ChooserGroup grp = chooser_group(g);
  const int32_t f = grp.first, c = grp.count;
  // All nine tiles are reset, as the previous group may have used more of them. Setting
  // tiles_pending lets chooser_draw turn on those of the new group.
  for (uint32_t t = 0; t < CHOOSER_TILES; ++t) set_instance_flag2(chooser(body).tiles[t], 0);
  chooser(body).tiles_pending = 1;
  int32_t n = 0;
  for (int32_t k = 0; k < c; k += 2) {
    const int32_t t = tile_by_factor(k);
    const uint32_t tile = tile_handle(body, t);
    if (!tile || !resolve_cached(tile)) continue;
    element18_reset(tile);
    element18_set_pictures(tile, 0, 0);
    // The pair is judged by its first entry: without it, the second isn't shown even if available.
    // The second also needs to be inside the group, so with an odd count the last tile has one
    // picture.
    if (catalogue_entry_available(f + k)) {
      element18_set_frame_colour(tile, 1, WHITE);
      if (k + 1 < c && catalogue_entry_available(f + k + 1)) {
        element18_set_frame_colour(tile, 0, WHITE);
        element18_set_pictures(tile, entry_sprite(f + k), entry_sprite(f + k + 1));
      } else {
        element18_set_pictures(tile, entry_sprite(f + k), 0);
      }
    } else if (g == PLACEHOLDER_GROUP) {
      element18_set_frame_colour(tile, 1, WHITE);
      element18_set_pictures(tile, 0, 0);
      element18_set_empty_frame(tile, 1);
    }
    // Counts the tiles in use, available or not, since the panel height below depends on the size
    // of the group.
    ++n;
  }
  if (!(body = resolve_cached(handle))) return;
  // Written before the selection call so that its leave message goes to a tile of the new group.
  // Otherwise the old group's position would be looked up.
  chooser(body).position = e - f;
  chooser_select_position(body, handle, e - f);
  if (!(body = resolve_cached(handle))) return;
  if (e & 1) element18_swap(tile_handle(body, tile_by_neg_factor(chooser(body).position)));
  // A row holds three tiles. A group of 13 entries uses 7 tiles and needs three rows, while 6
  // tiles fit in two.
  element_set_height(chooser(body).panel_element, n >= 7 ? HEIGHT_THREE_ROWS : n >= 4 ? HEIGHT_TWO_ROWS : HEIGHT_ONE_ROW);
  if (const uint32_t label = chooser(body).label_screen)
    screen24_set_label(label, guest_read<int32_t>(CHOOSER_GROUP_LABELS_ADDR + 4 * static_cast<uint32_t>(g)), 1);
  // Marks come after the tile loop, which resets the tiles. The parity of k picks the half:
  // position 5 marks the second entry of tile 2.
  for (int32_t k = 0; k < c; ++k)
    if (g != PLACEHOLDER_GROUP && catalogue_entry_done(f + k))
      element18_set_mark(tile_handle(body, tile_by_neg_factor(k)), (k & 1) ? 1 : 0, 1);
  if (const uint32_t extra = chooser(body).extra_hint_element) set_instance_flag2(extra, 1);
}

// Message 12004 goes to the tile being left and 12003 to the one being entered, even if they are
// the same. The group must already be set, because the entry shown on the picture screen is its
// first entry plus p.
void chooser_select_position(uint32_t body, uint32_t handle, int32_t p) {
  if (chooser(body).position >= 0)
    send_msg_12004(handle, tile_handle(body, tile_by_neg_factor(chooser(body).position)));
  if (!(body = resolve_cached(handle))) return;
  chooser(body).position = p;
  send_msg_12003(handle, tile_handle(body, tile_by_neg_factor(p)));
  if (!(body = resolve_cached(handle))) return;
  const int32_t entry = chooser_group(shown_group(body)).first + p;
  log_line("[FRONT] the chooser selects entry %d", entry);  // each move of the player's
  catalogue_picture_setup(chooser(body).picture_screen, static_cast<uint32_t>(entry));
}

void chooser_navigate(uint32_t handle, uint32_t body, uint32_t left, uint32_t right, uint32_t up, uint32_t down) {
  // The set flags in the order they are tried, with their neighbour slots.
  struct Flag {
    uint32_t set, slot;
  };
  // When several directions are set, the first in this order decides the first step, so right wins
  // over left and both win over up and down.
  const Flag flags[4] = {{right, N_RIGHT}, {left, N_LEFT}, {up, N_UP}, {down, N_DOWN}};
  const Flag* d = nullptr;
  for (const Flag& f : flags)
    if (f.set) {
      d = &f;
      break;
    }
  if (!d) return;
  const int32_t g = shown_group(body);
  const ChooserGroup grp = chooser_group(g);
  const int32_t f = grp.first, c = grp.count;
  // The upper bound keeps the test inside the group. Without it, a tile past the last entry would
  // be judged by an entry of the following group.
  auto open = [&](int32_t q) { return q < c && catalogue_entry_available(f + q) != 0; };
  // A later hop: the first set flag whose neighbour of `from` differs from `number` (the tile
  // itself when none does); -1 (no neighbour) ends the move.
  auto hop = [&](int32_t from, int32_t number) {
    for (const Flag& fl : flags)
      if (fl.set && neighbour(from, fl.slot) != number) return neighbour(from, fl.slot);
    return from;
  };
  const int32_t t0 = tile_by_factor(chooser(body).position);
  const int32_t t1 = neighbour(t0, d->slot);
  if (checked_tile(t1) < 0) return;
  // Landing on a tile selects whichever of its two entries is in front, so tile 4 gives position 8
  // or 9.
  int32_t p = 2 * t1 + static_cast<int32_t>(element18_second_in_front(chooser(body).tiles[t1]));
  bool accepted = open(p) || g == PLACEHOLDER_GROUP;
  int32_t t = t1;
  // If the first tile is not accepted, up to two more are tried. A missing neighbour or a second
  // failure leaves the selection unchanged.
  for (int hops = 0; hops < 2 && !accepted; ++hops) {
    const int32_t from = hops == 0 ? tile_by_factor(p) : t;
    const int32_t number = p;
    t = checked_tile(hop(from, number));
    if (t < 0) return;
    const int32_t q = 2 * t;
    if (open(q)) {
      p = q + static_cast<int32_t>(element18_second_in_front(chooser(body).tiles[t]));
      accepted = true;
    } else {
      p = q;
    }
  }
  if (!accepted) return;
  if (p > -1 && p != chooser(body).position) {
    chooser_select_position(body, handle, p);
    if (!(body = resolve_cached(handle))) return;
    // Clearing the lowest bit gives the even entry of the pair: 53 becomes 52, and entries 52 and
    // 53 must both be available for the swap hint.
    const int32_t a = (f + p) & ~1;
    set_instance_flag2(chooser(body).swap_hint_element,
                       catalogue_entry_available(a) && catalogue_entry_available(a + 1) ? 1 : 0);
  }
  // The pulse restarts for any accepted move, even if p is the position already selected.
  if ((body = resolve_cached(handle))) element18_restart_pulse(tile_handle(body, tile_by_neg_factor(p)));
}

void chooser_switch_group(uint32_t handle, uint32_t body, uint32_t previous, uint32_t next) {
  const int32_t low = guest_read<int32_t>(CHOOSER_GROUP_LOW_ADDR), high = guest_read<int32_t>(CHOOSER_GROUP_HIGH_ADDR);
  const int32_t last = static_cast<int32_t>(CHOOSER_GROUPS) - 1;
  // A limit of -1 opens that side, and other values are clamped to the existing groups. With both
  // at -1 the range is 0 to 7.
  const int32_t lo = low == -1 ? 0 : std::max(low, 0);
  const int32_t hi = high == -1 ? last : std::min(high, last);
  if ((!previous && !next) || lo > hi) return;
  const int32_t old = shown_group(body);
  int32_t g = old;
  // Every group of the range is tried once; with none open the group stays.
  bool found = false;
  for (int32_t tries = 0; tries <= hi - lo && !found; ++tries) {
    // `previous` takes precedence if both are set. Steps wrap inside the range: in 5 to 6, next
    // from 6 gives 5. A group counts as open when its first entry is available.
    g = previous ? (g - 1 < lo ? hi : g - 1) : (g + 1 > hi ? lo : g + 1);
    found = catalogue_entry_available(chooser_group(g).first) != 0;
  }
  if (!found || g == old) return;
  chooser(body).group = g;
  chooser_populate(body, handle, chooser_group(g).first);
}

void chooser_draw(uint32_t body, uint32_t handle, uint32_t, uint32_t, uint32_t, uint32_t) {
  const int32_t g = shown_group(body);
  const ChooserGroup grp = chooser_group(g);
  // Runs once after each chooser_populate, as soon as the panel's word 80 is non-zero. Just the
  // tiles within the group's count are turned on; the others keep flag 2 at 0.
  if (chooser(body).tiles_pending && element_word_80(chooser(body).panel_element)) {
    for (int32_t k = 0; k < grp.count; k += 2) set_instance_flag2(tile_handle(body, tile_by_neg_factor(k)), 1);
    chooser(body).tiles_pending = 0;
  }
  const uint32_t rec = catalogue_entry(grp.first + chooser(body).position);
  // The child screens draw before the chooser's own elements, texts and title, which therefore
  // land on top. A child's handler runs in between, so the body is looked up again after each one.
  for (uint32_t child : {chooser(body).picture_screen, chooser(body).label_screen}) {
    if (child) send_message(MSG_SCREEN_DRAW, handle, child, 0, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  const uint32_t label = chooser(body).label_screen;
  // Arrows appear for groups 0 to 4, and then just when the first entry of group 1 is available,
  // so that there is another group to go to.
  const bool arrows = g <= 4 && catalogue_entry_available(chooser_group(1).first);
  screen24_set_arrows(label, arrows ? 1 : 0, arrows ? 1 : 0);
  screen24_set_active(label, arrows ? 1 : 0);
  screen_draw_elements(handle);
  if (!(body = resolve_cached(handle))) return;
  text_set_param(TEXT_SIZE);
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(16, 4);
  if (!box) return;
  const int32_t* tb = chooser(body).text_box;
  // Insets the text by 10 on each side and starts it 5 higher. A box of 408, 188, 594, 278 becomes
  // 418, 183, 584, 278.
  set_rect(box, tb[0] + 10, tb[1] - 5, tb[2] - 10, tb[3]);
  if (rec) {
    const uint32_t text = current_table_entry(guest_ref<CatalogueEntry>(rec).text_id);
    // The shadow must be printed first, as the coloured text goes over it.
    text_print_wrapped(box, TEXT_SHADOW, text, 3, 0.0f);
    text_print_wrapped(box, TEXT_COLOUR, text, 3, 0.0f);
  }
  text_print_wrapped(body + static_cast<uint32_t>(offsetof(ChooserScreen, tile_area)), TEXT_COLOUR,
                     CHOOSER_AREA_STRING_ADDR, 3, 0.0f);
  const int32_t* s = render_globals().safe_area;
  const F87 half(K_FLOAT_HALF());
  const SpriteRecord& title = guest_ref<SpriteRecord>(CHOOSER_TITLE_SPRITE_ADDR);
  // Centres the title in the safe area and converts to float once, at the end. For 32 to 608 and a
  // width of 255, x is 32 + 288 - 127.5 = 192.5.
  const float x = (F87(s[0]) + F87(s[2] - s[0]) * half - F87(title.width) * half).to_float();
  const float y = static_cast<float>(static_cast<float>(s[1]) + K_FLOAT_FOUR());
  sprite_draw(CHOOSER_TITLE_SPRITE_ADDR, x, y);
}
