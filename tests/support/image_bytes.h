// Plants runs of the synthetic title's initialised bytes into the guest window, where a test's
// image has no title file behind it: the same bytes the tools write into a title's sections.
#pragma once
#include <cstring>
#include <vector>

#include "runtime/guest_memory.h"
#include "tools/title_image.h"

inline void plant_image_bytes(const std::vector<ImageBytes>& runs) {
  for (const ImageBytes& r : runs) std::memcpy(g2h(r.address), r.bytes.data(), r.bytes.size());
}
