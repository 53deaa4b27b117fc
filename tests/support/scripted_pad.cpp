// A scripted gamepad: the handle, device entry and class record the pads' read walks, made as
// the USB stack would leave an open gamepad.
#include "tests/support/scripted_pad.h"

#include <cstddef>
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/usb_stack/usb_records.h"
#include "runtime/guest_memory.h"
#include "sdk/crt/crt_heap.h"

namespace scripted_pad {

uint32_t make_handle() {
  const uint32_t handle = crt_calloc(1, sizeof(InputDeviceHandle));
  const uint32_t entry = crt_calloc(1, sizeof(InputDeviceEntry));
  const uint32_t cls = crt_calloc(1, sizeof(InputClassRecord));
  const uint32_t templates = crt_calloc(1, 4);
  if (!handle || !entry || !cls || !templates) return 0;
  guest_write<uint8_t>(templates, sizeof(PadReport));  // the input report's length; no output
  InputClassRecord& c = guest_ref<InputClassRecord>(cls);
  c.device_type = GAMEPAD_DEVICE_TYPE_ADDR;
  c.input_template = templates;
  c.output_template = templates + 1;
  InputDeviceEntry& e = guest_ref<InputDeviceEntry>(entry);
  e.flags = ENTRY_IN_USE | ENTRY_READY;
  e.class_record = cls;
  e.handle = handle;
  InputDeviceHandle& h = guest_ref<InputDeviceHandle>(handle);
  h.entry = entry;
  h.class_record = cls;
  return handle;
}

void write_report(uint32_t handle, const PadReport& report) {
  if (handle) std::memcpy(g2h(handle + offsetof(InputDeviceHandle, report)), &report, sizeof report);
}

}  // namespace scripted_pad
