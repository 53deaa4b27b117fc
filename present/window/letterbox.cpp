#include "present/window/letterbox.h"

#include <algorithm>
#include <cstring>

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
  std::memset(client, 0, static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4);
  const LetterboxRect r = letterbox_fit(fw, fh, cw, ch);
  if (!frame || r.width <= 0 || r.height <= 0) return;
  for (int32_t y = 0; y < r.height; ++y) {
    const int64_t sy = int64_t{y} * fh / r.height;
    const uint32_t* src = frame + sy * fw;
    uint32_t* dst = client + static_cast<int64_t>(r.y + y) * cw + r.x;
    for (int32_t x = 0; x < r.width; ++x) dst[x] = src[int64_t{x} * fw / r.width];
  }
}
