#include "present/window/letterbox.h"

#include <algorithm>
#include <cstring>
#include <vector>

LetterboxRect letterbox_fit(int32_t fw, int32_t fh, int32_t cw, int32_t ch) {
  if (cw <= 0 || ch <= 0 || fw <= 0 || fh <= 0) return {0, 0, 0, 0};
  int64_t w, h;
  if (int64_t{fw} * ch < int64_t{fh} * cw) {
    w = int64_t{fw} * ch / fh;
    h = ch;
  } else {
    w = cw;
    h = int64_t{fh} * cw / fw;
  }
  return {static_cast<int32_t>((cw - w) / 2), static_cast<int32_t>((ch - h) / 2), static_cast<int32_t>(w),
          static_cast<int32_t>(h)};
}

PresentViewport present_viewport(uint32_t tw, uint32_t th, uint32_t sw, uint32_t sh, uint32_t cw, uint32_t ch,
                                 bool stretch) {
  uint32_t aw = sw ? sw : tw;
  uint32_t ah = sh ? sh : th;
  if (tw && th && uint64_t{tw} * 3 == uint64_t{th} * 8) {
    aw = tw / 2;
    ah = th;
  }
  if (aw == 0) aw = 1;
  if (ah == 0) ah = 1;
  const float fcw = static_cast<float>(cw), fch = static_cast<float>(ch);
  const float k = std::min(fcw / static_cast<float>(aw), fch / static_cast<float>(ah));
  const float vw = stretch ? fcw : k * static_cast<float>(aw);
  const float vh = stretch ? fch : k * static_cast<float>(ah);
  return {(fcw - vw) * 0.5f, (fch - vh) * 0.5f, vw, vh, aw, ah};
}

void letterbox_compose(const uint32_t* frame, int32_t fw, int32_t fh, uint32_t* client, int32_t cw, int32_t ch) {
  if (!client || cw <= 0 || ch <= 0) return;
  const LetterboxRect r = letterbox_fit(fw, fh, cw, ch);
  if (!frame || r.width <= 0 || r.height <= 0) {
    std::memset(client, 0, static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4);
    return;
  }
  // Only the bars are cleared: the picture covers the rest. The bars above and below are whole
  // rows; those left and right are cleared row by row with the picture's row.
  const size_t row_bytes = static_cast<size_t>(cw) * 4;
  std::memset(client, 0, static_cast<size_t>(r.y) * row_bytes);
  const int32_t below = r.y + r.height;
  std::memset(client + static_cast<size_t>(below) * cw, 0, static_cast<size_t>(ch - below) * row_bytes);
  const int32_t right = cw - r.x - r.width;
  // Column x of the picture reads source column x * fw / width: the quotient and its remainder
  // stepped along the row (one division a row, not one a pixel), the same columns.
  const int64_t whole = fw / r.width, part = fw % r.width;
  const int32_t* columns = nullptr;
  thread_local std::vector<int32_t> column_map;
  if (r.width != fw) {
    column_map.resize(static_cast<size_t>(r.width));
    int64_t column = 0, rest = 0;
    for (int32_t x = 0; x < r.width; ++x) {
      column_map[static_cast<size_t>(x)] = static_cast<int32_t>(column);
      column += whole;
      rest += part;
      if (rest >= r.width) {
        rest -= r.width;
        ++column;
      }
    }
    columns = column_map.data();
  }
  for (int32_t y = 0; y < r.height; ++y) {
    const int64_t sy = int64_t{y} * fh / r.height;
    const uint32_t* src = frame + sy * fw;
    uint32_t* line = client + static_cast<int64_t>(r.y + y) * cw;
    std::memset(line, 0, static_cast<size_t>(r.x) * 4);
    std::memset(line + r.x + r.width, 0, static_cast<size_t>(right) * 4);
    uint32_t* dst = line + r.x;
    if (!columns) {
      std::memcpy(dst, src, static_cast<size_t>(r.width) * 4);
    } else {
      for (int32_t x = 0; x < r.width; ++x) dst[x] = src[columns[x]];
    }
  }
}
