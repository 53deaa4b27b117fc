// The file path of a movie: the package folders and the movie's name, cut to the caller's
// MOVIE_PATH_BYTES (with a log line) when it would be longer.
#include <cstdio>
#include <cstring>

#include "game/render_front_end/movie_path.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

namespace {
// The folders as the package paths take them: the base folder ends with its separator and the
// second folder is empty or ends with its own (the base d:\media\pak\ and an empty second folder
// give d:\media\pak\movies\intro).
constexpr const char* MOVIE_PATH_FORMAT = "%s%smovies\\%s";
}

void movie_build_path(uint32_t out, uint32_t name) {
  if (!out) return;
  // The path is formatted on the host and then copied out: its parts are guest texts in the same
  // window as `out`, and a formatted write must never read what it writes.
  char path[MOVIE_PATH_BYTES];
  const char* base = reinterpret_cast<const char*>(g2h(resource_base_dir()));
  if (!name) {
    std::snprintf(path, sizeof path, "%s", base);
  } else {
    const char* sub = reinterpret_cast<const char*>(g2h(resource_sub_dir()));
    const int n = std::snprintf(path, sizeof path, MOVIE_PATH_FORMAT, base, sub, reinterpret_cast<const char*>(g2h(name)));
    if (n >= static_cast<int>(MOVIE_PATH_BYTES))
      log_line("[RENDER] movie path of %d bytes cut to %u", n, MOVIE_PATH_BYTES - 1);
  }
  std::memcpy(g2h(out), path, std::strlen(path) + 1);
}
