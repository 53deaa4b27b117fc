// The file path of a full-motion movie for the movie player.
#pragma once
#include <cstdint>

// The room the movie player gives the path, terminating zero included.
constexpr uint32_t MOVIE_PATH_BYTES = 260;
// Writes "<base>\<sub>\movies\<name>" (the base folder alone for a null name) into `out`.
void movie_build_path(uint32_t out, uint32_t name);
