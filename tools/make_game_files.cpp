// vexlin_make_game_files: writes a synthetic game folder the program can run on, made by the
// project's own writers: the title (default.xbe, with the image data the program reads), the
// start-up movies (media/pak/movies: the intro, a still 640 x 480 picture of four coloured quarters
// with a diagonal band, 10 s; four short logo movies of one colour each) and the main list's
// attract movie (the intro's picture, 2 s), the sound library's effects image (media/effects.bin),
// the global package (media/pak/global.pak), the in-game display's pictures and the levels of the
// catalogue's first two entries with the models, pictures and sounds their classes load
// (tools/level_content.h), the front end's texts, font, pictures and backdrop level with its music
// (tools/front_end_content.h), and the list of those files with their sizes and digests
// (demo_files.txt), by which start-up checks them.
//
//   vexlin_make_game_files OUT_DIR [--title NAME]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_files_check.h"
#include "tools/front_end_content.h"
#include "tools/level_content.h"
#include "tools/movie_writer.h"
#include "tools/package_writer.h"
#include "tools/title_image.h"
#include "tools/xbe_writer.h"

namespace fs = std::filesystem;

namespace {

// The intro fills the screen (a picture that leaves the lower part of the frame dark is taken for a
// fade and not shown): 640 x 480, one frame a second.
constexpr int MOVIE_W = 640, MOVIE_H = 480, MOVIE_FPS = 1, INTRO_SECONDS = 10;
constexpr int LOGO_W = 160, LOGO_H = 120, LOGO_FPS = 5;

// The intro's picture: red, green, blue and white quarters, and a dark band on the diagonal from
// the top left (a picture that is flipped or mirrored on the way shows).
std::vector<uint32_t> intro_picture() {
  std::vector<uint32_t> p(MOVIE_W * MOVIE_H);
  for (int y = 0; y < MOVIE_H; ++y)
    for (int x = 0; x < MOVIE_W; ++x) {
      static const uint32_t quarters[4] = {0xE02020, 0x20C040, 0x3050E0, 0xF0F0F0};
      uint32_t c = quarters[(y >= MOVIE_H / 2 ? 2 : 0) + (x >= MOVIE_W / 2 ? 1 : 0)];
      const int d = x * MOVIE_H / MOVIE_W - y;
      if (d >= -4 && d <= 4) c = 0x202020;
      p[y * MOVIE_W + x] = c;
    }
  return p;
}

bool write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int usage() {
  std::fprintf(stderr, "usage: vexlin_make_game_files OUT_DIR [--title NAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') return usage();
  std::string title = "Synthetic Title";
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc || std::strcmp(argv[i], "--title") != 0) return usage();
    title = argv[i + 1];
  }
  const fs::path out = argv[1], media = out / "media", movies = media / "pak" / "movies";
  std::error_code ec;
  fs::create_directories(movies, ec);
  if (ec) {
    std::fprintf(stderr, "cannot make %s: %s\n", movies.string().c_str(), ec.message().c_str());
    return 1;
  }
  bool ok = xbe_write_file((out / "default.xbe").string(), synthetic_title_plan(title_text(title.c_str())));
  ok = ok && avi_write_file((movies / "intro.vid").string(),
                            std::vector<std::vector<uint32_t>>(INTRO_SECONDS * MOVIE_FPS, intro_picture()), MOVIE_W,
                            MOVIE_H, MOVIE_FPS);
  static const uint32_t logo_colours[4] = {0x804000, 0x008040, 0x400080, 0x808080};
  for (int i = 0; i < 4 && ok; ++i) {
    const std::vector<uint32_t> solid(LOGO_W * LOGO_H, logo_colours[i]);
    ok = avi_write_file((movies / ("logo" + std::to_string(i + 1) + ".vid")).string(),
                        std::vector<std::vector<uint32_t>>(2, solid), LOGO_W, LOGO_H, LOGO_FPS);
  }
  // The main list's attract movie: two seconds of the intro's picture.
  ok = ok && avi_write_file((movies / (std::string(front_end_content::ATTRACT_MOVIE) + ".vid")).string(),
                            std::vector<std::vector<uint32_t>>(2, intro_picture()), MOVIE_W, MOVIE_H, MOVIE_FPS);
  // The effects image: the sound library takes it whole (its DSP cores run no code).
  std::vector<uint8_t> effects(4096);
  for (size_t i = 0; i < effects.size(); ++i) effects[i] = static_cast<uint8_t>(i * 7 + 3);
  ok = ok && write_bytes(media / "effects.bin", effects);
  // The global package: a package resource with no members.
  PackageWriter pak;
  pak.header(TITLE_PACKAGE_SIGNATURE);
  const size_t root = pak.begin_record(28, "global", 1);
  pak.u32(0);
  pak.end_record(root);
  pak.trailer();
  ok = ok && write_bytes(media / "pak" / "global.pak", pak.data());
  // The in-game display's pictures, the front end's text table, font, pictures and backdrop level.
  const std::vector<GameFolderFile> display = display_picture_files();
  ok = ok && !display.empty();
  for (const auto& files : {display, front_end_content_files(), front_end_level_files()})
    for (const GameFolderFile& f : files) {
      fs::create_directories((out / f.path).parent_path(), ec);
      ok = ok && !ec && write_bytes(out / f.path, f.bytes);
    }
  // The levels of the catalogue's first two entries and the files their classes load.
  for (const level_content::GameFile& f : level_content::files()) {
    ok = ok && write_bytes(media / "pak" / level_content::package_file_name(f), f.bytes);
  }
  // Last: the list of every file written, by which start-up checks the demo's folder.
  ok = ok && write_demo_file_list(out);
  if (!ok) {
    std::fprintf(stderr, "cannot write the game files in %s\n", out.string().c_str());
    return 1;
  }
  return 0;
}
