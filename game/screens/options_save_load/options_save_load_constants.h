// Screens III: values of the game data that the save and load screens read and whose place in the
// image is not known, with the value chosen for each and why.
#pragma once
#include <cstdint>

// The UI text of the console's own storage (the kind text of save device 0) and of the new-save
// row: the indices the image's text table uses for the storage's name and "new save" entries.
constexpr int32_t DEVICE_KIND_TEXT = 1234;
constexpr int32_t NEW_SAVE_TEXT = 1236;
// The one-character string that joins a save's name and stamp, and the parts of the information
// lines; a space reads naturally in both.
constexpr const char* NOTICE_SEPARATOR = " ";
// The date and time parts of a save's stamp: month/day/year, then h:mm with a two-letter suffix;
// numbers below 10 take a leading zero so the stamps of one list line up.
constexpr const char* STAMP_DATE_SEPARATOR = "/";
constexpr const char* STAMP_DATE_TIME_SEPARATOR = " ";
constexpr const char* STAMP_TIME_SEPARATOR = ":";
constexpr const char* STAMP_MORNING = "AM";
constexpr const char* STAMP_AFTERNOON = "PM";
constexpr const char* NUMBER_BELOW_TEN_FORMAT = "0%d";
constexpr const char* NUMBER_FORMAT = "%d";
// The shortest time, in seconds of the system timer, a save-layer notice stays up: long enough to
// read its one line.
constexpr double NOTICE_MIN_SECONDS = 1.0;
// The picture panel's picture width and top margin (pixels): one catalogue picture cell at the
// save screen's sprite size, and the gap that keeps it clear of the title banner.
constexpr float PICTURE_PANEL_WIDTH = 186.0f;
constexpr float PANEL_TOP_MARGIN = 40.0f;
// The period of the save screen's list refill while browsing (ms of the message clock).
constexpr float LIST_REFILL_INTERVAL_MS = 1000.0f;
// The banner's place: centred (K = 0.5) and 20 pixels below the display's top.
constexpr float BANNER_CENTRE_FACTOR = 0.5f;
constexpr float BANNER_TOP_OFFSET = 20.0f;
// The textures of the save list's overlay picture and of the save and load screens' banners (one
// texture holds the overlay and both banners, each cut from its own rectangle).
constexpr const char* SAVE_OVERLAY_TEXTURE = "savegame";
constexpr const char* SAVE_BANNER_TEXTURE = "savegame";
constexpr const char* LOAD_BANNER_TEXTURE = "savegame";

// The picture legend page (screen class 21): game data whose place in the image is not known.
// The frame offsets centre the 536 x 326 frame on the screen (half its size, no shift). The pair
// tables, the data line and the prompts' captions take UI texts of their own, in the order the
// page shows them, from 0xB00 on: the texts after the page's fixed ones (0x3A2 on) are the
// options pages' (the settings list, the sound levels, the choices of the two-way options), which
// the page would otherwise show; the separator is a space.
constexpr const char* LEGEND_PICTURE_TEXTURE = "legend";
constexpr float LEGEND_FRAME_X = 268.0f, LEGEND_FRAME_Y = 163.0f, LEGEND_FRAME_SHIFT = 0.0f;
constexpr int32_t LEGEND_PAIR_TEXTS[4][2] = {{0xB00, 0xB01}, {0xB02, 0xB03}, {0xB04, 0xB05}, {0xB06, 0xB07}};
constexpr int32_t LEGEND_DATA_TEXT = 0xB08;
constexpr int32_t LEGEND_PROMPT_LEFT_TEXTS[2] = {0xB09, -1}, LEGEND_PROMPT_RIGHT_TEXTS[2] = {0xB0A, -1};
constexpr const char* LEGEND_SEPARATOR = " ";

// The entry card (screen class 30): game data whose place in the image is not known. The name
// box, picture, description box and first icon's corners lay the card out left to right in the
// gallery's right half; the shadow falls 2 pixels down and right. One texture holds six 85 x 128
// cells a row. The recipes give the first 14 entries a description each and the last four none;
// the format texts join their table texts with a space.
constexpr int32_t ENTRY_CARD_START_POS[4][2] = {{330, 300}, {330, 130}, {430, 180}, {430, 130}};
constexpr float ENTRY_CARD_SHADOW = 2.0f;
constexpr const char* ENTRY_CARD_TEXTURE = "ranked";
constexpr const char* ENTRY_CARD_ICON_TEXTURE = "rankicon";
constexpr int32_t ENTRY_CARD_COLUMNS = 6;
constexpr int32_t ENTRY_CARD_RECIPES[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0};
constexpr const char* ENTRY_CARD_FORMATS[8] = {"", "%s", "%s %s", "%s", "%s", "%s %s", "%s %s", "%s %s"};

// The selector bar (screen class 24): game data whose place in the image is not known. The bar's
// halves meet in the middle of a 340-pixel bar: the left half 16 to 178, the right half 178 to 340
// (16 right of where the draw starts it: c is -16), so that over the levels' chooser, whose panel
// is as wide as the bar's screen less 66 and open along its top between its 16-pixel corners, the
// strip closes that top up to its right corner. The right arrow and icon sit at its right end, the
// trigger icons 2 pixels above the bar beside the arrows, and a lit arrow exactly over its arrow.
constexpr const char* SELECTOR_BAR_TEXTURE = "selectbar";
constexpr const char* SELECTOR_ICON_TEXTURE = "triggers";
constexpr const char* SELECTOR_CLICK_SOUND = "click";
struct SelectorBarOffsets {
  float a, b, c, d, e, f, g, h, i, j, k;
};
constexpr SelectorBarOffsets SELECTOR_BAR_OFFSETS = {0.0f, 0.0f,  -16.0f, 0.0f,   0.0f, 340.0f,
                                                     0.0f, 30.0f, 2.0f,   370.0f, 0.0f};

// The pause options screen (screen class 23): game data whose place in the image is not known. The
// item texts are the titles of its four pages (controller, audio, on/off option, difficulty: the
// UI texts those pages show at their tops, 0x6F8 to 0x6FB) and, for the two-player pause, the texts
// of resume and quit (0x6FC, 0x6FD) in place of the last two; its three sounds are the pause menus'
// accept, back and move sounds.
constexpr int32_t PAUSE_OPTIONS_ITEMS[4] = {0x6F8, 0x6F9, 0x6FA, 0x6FB};
constexpr int32_t PAUSE_OPTIONS_TWO_PLAYER_ITEMS[4] = {0x6F8, 0x6F9, 0x6FC, 0x6FD};

// The entry gallery (screen class 29): game data whose place in the image is not known. The 18
// entry icons are 64 x 64 cells of one texture, six to a row in entry order; the title texture
// holds the 255 x 31 title at its top left.
constexpr const char* GALLERY_ICON_TEXTURE = "galleryicons";
constexpr int32_t GALLERY_ICON_COLUMNS = 6;
constexpr const char* GALLERY_TITLE_TEXTURE = "gallerytitle";

// The credits roll (screen class 28): game data whose place in the image is not known. The 95
// fixed credit texts are read, in order, from the UI text table from entry CREDITS_FIXED_TEXT_BASE
// on (the table is the game's own list of texts, so the real files supply them); the spacer line is
// a single space. The fade runs from fully opaque to clear across its 100-pixel zones (alpha =
// A - B x t), and the title is centred like the menus' banners.
constexpr int32_t CREDITS_FIXED_TEXT_BASE = 0x800;
constexpr const char* CREDITS_SPACER_TEXT = " ";
constexpr float CREDITS_FADE_BASE = 255.0f, CREDITS_FADE_SCALE = 255.0f;
constexpr const char* CREDITS_TITLE_TEXTURE = "credits";
