// The synthetic game's front end: what its screens show and how its flow is laid out, in the two
// forms the game reads them. The title's image data (the names of the front end's pictures and
// text table, the tables whose words name the cases of the screens' flows, the list menus' items,
// the catalogue with its levels, prerequisites and groups, the chooser's layout) and the files of
// the game folder (the UI text table, the font and the menus' pictures).
//
// Every text, name and layout value here is ours: the game keeps them in its data, which this
// project never has; they are chosen so that the front end plays like a small complete game.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/math/vec3.h"
#include "tests/support/level_builder.h"
#include "tools/picture_canvas.h"
#include "tools/title_image.h"

// The front end's words of the title's image.
std::vector<ImageBytes> front_end_content_image_bytes();

// A file of the game folder, by its path under the folder (forward slashes).
struct GameFolderFile {
  std::string path;
  std::vector<uint8_t> bytes;
};
// The front end's files: the UI text table, the font and the pictures of the menus.
std::vector<GameFolderFile> front_end_content_files();
// The front end's banners, each a picture of its own: big words centred on a strip in the panel
// blue cut from it, (left, top)-(right, bottom) (the pause screen's banner, the level-end screen's
// title, the results screen's caption and the credits' title).
struct FrontEndBanner {
  const char* picture;
  uint32_t width, height;
  int left, top, right, bottom;
  const char* words;
};
extern const FrontEndBanner FRONT_END_BANNERS[4];
// A banner's picture as the folder holds it.
Canvas front_end_banner(const FrontEndBanner& b);
// The framed panels' sheet as the folder holds it (under each of the three sheets' names).
Canvas panel_sheet();
// The selector bar's sheet as the folder holds it: the strip under the chooser's caption and the
// bar's arrows.
Canvas selector_bar_sheet();
// The controls page's picture as the folder holds it (under the page's texture name).
Canvas legend_picture();
// The in-game display's pictures: its own sheet (under the title's name for it), the gauges' fills,
// the frame sheet, the status plate and the markers (tools/display_picture_files.cpp); none at all
// (and a line that says which) when one of them has no painting.
std::vector<GameFolderFile> display_picture_files();
// One of those pictures by the name it is loaded under; none for a name the display loads no
// picture under.
std::optional<Canvas> display_picture(const char* name);

namespace front_end_content {
// The UI text table's file name (language 0 uses the base name as it is) and the three-letter tag
// of its resource type, which is also the file's extension.
constexpr const char* TEXT_TABLE_NAME = "english";
constexpr const char* TEXT_TABLE_TAG = "tbl";
// The font every screen writes with: a 16 x 16 grid of 16-texel cells.
constexpr const char* FONT_NAME = "font";
// The catalogue's levels: the one-player levels of group 0 and the two-player match of group 7.
constexpr int32_t FIRST_LEVEL = 0, SECOND_LEVEL = 1, MATCH_LEVEL = 59;
// A UI text by its index, as the table holds it ("" for an index that holds none).
const char* ui_text(uint32_t index);
}  // namespace front_end_content

// The front end's levels: the backdrop level the menus are drawn over ("frontend") and the three
// stages of the training ground, by their package files under the game folder. Made by the tests'
// level builder (tools/make_game_files builds it in).
std::vector<GameFolderFile> front_end_level_files();
namespace front_end_content {
// The backdrop level's camera, a camera point the front-end flow screen switches on by its name,
// standing at MENU_EYE and looking at MENU_AIM (up the valley), and its sky's colour.
constexpr const char* MENU_CAMERA_NAME = "menucam";
constexpr Vec3 MENU_EYE{8, 22, -2}, MENU_AIM{8, 4, 22};
constexpr uint32_t MENU_SKY_COLOUR = 0xFF6080B0u;
// The backdrop level as the level builder makes it.
level::Level backdrop_level();
// The training ground's stages (catalogue entries 50, 52 and 54, each opened by the one before):
// the player drives from the start up the valley to a beacon this far ahead, and the stage is won
// once within reach of it.
constexpr const char* TRAINING_STAGES[3] = {"train1", "train2", "train3"};
constexpr int32_t TRAINING_ENTRIES[3] = {50, 52, 54};
constexpr float TRAINING_DISTANCES[3] = {8.0f, 14.0f, 20.0f};
constexpr float TRAINING_REACH = 5.0f;
// Training stage k (0 to 2) as the level builder makes it.
level::Level training_stage_level(uint32_t k);
// The spoken line of a stage's "BEACON REACHED" notice, a file under media/streams/ that the game's
// stream player reads as it is: a two-note chime, mono 4-bit IMA ADPCM blocks of 36 bytes at 44.1
// kHz, with no header. A voice plays 64 samples of a block (its head's sample and its first 63
// codes), so each block holds 64 samples of the line; its last code, never played, leads to the
// next block's first sample. Its notice's strip stays open while it plays.
constexpr const char* BEACON_SPEECH = "beacon.adp";
constexpr uint32_t SPEECH_RATE = 44100, SPEECH_BLOCK_BYTES = 36, SPEECH_BLOCK_SAMPLES = 64;
constexpr double BEACON_SPEECH_SECONDS = 2.0;
std::vector<uint8_t> beacon_speech();
// 16-bit mono samples in those blocks (the last block filled out with its last sample).
std::vector<uint8_t> ima_adpcm_blocks(const std::vector<int16_t>& samples);
// The arena's two players' starts: the first at the valley floor's south end, the second up the
// floor ahead of it, each on the floor (whose height there is 2), so that a match opens with both
// vehicles standing on the ground rather than dropping onto it through both halves' views.
constexpr Vec3 ARENA_FIRST_START{8, 2, 2}, ARENA_SECOND_START{8, 2, 16};
// The two-player arena as the level builder makes it.
level::Level arena_level();
// The backdrop level's music (found by the level's own name): its package, and under media/music/
// its header (each track's four transition parts, a soft two-note tone) and each track's loop (the
// same tone an octave lower), stereo 4-bit IMA ADPCM blocks of 72 bytes at 44.1 kHz. The front
// end plays track 0, pauses it around the attract movie and plays it on after.
constexpr const char* ATTRACT_MOVIE = "attract";
std::vector<GameFolderFile> backdrop_music_files();
}  // namespace front_end_content
