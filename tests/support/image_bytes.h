// Plants runs of the synthetic title's initialised bytes into the guest window, where a test's
// image has no title file behind it: the same bytes the tools write into a title's sections.
#pragma once
#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/guest_memory.h"
#include "tools/title_image.h"

inline void plant_image_bytes(const std::vector<ImageBytes>& runs) {
  for (const ImageBytes& r : runs) std::memcpy(g2h(r.address), r.bytes.data(), r.bytes.size());
}
// Only the runs that start at one of `addresses`.
inline void plant_image_bytes(const std::vector<ImageBytes>& runs, std::initializer_list<uint32_t> addresses) {
  for (const ImageBytes& r : runs)
    for (uint32_t a : addresses)
      if (r.address == a) std::memcpy(g2h(r.address), r.bytes.data(), r.bytes.size());
}
