#include "tests/support/resource_type_extras.h"

#include <cstring>

#include "generated/math/math_readers.h"
#include "generated/resources/resource_constants.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"

namespace res_test {
namespace {

void plant(uint32_t addr, const char* text) { std::memcpy(g2h(addr), text, std::strlen(text) + 1); }

// The box reader as the scene objects define it: minimum, then maximum, as raw vectors.
uint32_t read_bounds_stand_in(uint32_t stream, uint32_t box) {
  stream_read_vec3_array(stream, box, 1);
  return stream_read_vec3_array(stream, box + 12, 1);
}

}  // namespace

void install_resource_type_extras() {
  dispatch_register(STREAM_READ_BOUNDS_ADDR, &guest_adapter<&read_bounds_stand_in, guest_conv_cdecl>,
                    "stream_read_bounds (test)");
  plant(SPL_FOLDER_TEXT_ADDR, P_FOLDER_SPL);
  plant(DCM_FOLDER_TEXT_ADDR, P_FOLDER_DCM);
  plant(TABLE_FOLDER_TEXT_ADDR, P_FOLDER_TABLE);
  plant(TABLE_TAG_TEXT_ADDR, P_TAG_TABLE);
  std::memcpy(g2h(TABLE_DEFAULT_KEY_ADDR), P_TABLE_DEFAULT_KEY, 3);
  plant(TABLE_KEY_FORMAT_ADDR, P_TABLE_KEY_FORMAT);
  plant(SOUND_SET_FOLDER_TEXT_ADDR, P_FOLDER_SOUND_SET);
  plant(SFB_NAME_MARKER_ADDR, P_SFB_NAME_MARKER);
}

}  // namespace res_test
