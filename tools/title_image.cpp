#include "tools/title_image.h"

#include <cstring>

#include "generated/game_shell/game_shell_constants.h"
#include "generated/usb_stack/usb_records.h"
#include "generated/usb_stack/usb_stack_constants.h"
#include "generated/usb_stack/usb_stack_routines.h"

namespace {

constexpr uint32_t SECTION = 0x00187000;
constexpr uint32_t SECTION_BYTES = 0x1000;
// The input driver's two class-driver records: their +0x10 and +0x14 fields are the words the
// input class init fills (0x187298/0x18729C and 0x1872B0/0x1872B4).
constexpr uint32_t INPUT_DRIVER_PADS = 0x00187288;
constexpr uint32_t INPUT_DRIVER_KEYBOARDS = 0x001872A0;
// Records whose place in the image no code names: at the end of the page.
constexpr uint32_t HUB_DRIVER = 0x00187F00;
constexpr uint32_t PAD_CLASS = 0x00187F20;
constexpr uint32_t PAD_INPUT_TEMPLATE = 0x00187F40;  // {length 20, address of the neutral report}
constexpr uint32_t PAD_NEUTRAL_REPORT = 0x00187F48;
constexpr uint32_t PAD_OUTPUT_TEMPLATE = 0x00187F60;  // {length 4}: the two motor words
constexpr uint32_t PAD_OPEN_PARAMS = 0x00187F68;      // keep polling, open the OUT endpoint

constexpr uint8_t PAD_REPORT_BYTES = 20;

template <class T>
void put(std::vector<uint8_t>& data, uint32_t address, const T& value) {
  std::memcpy(data.data() + (address - SECTION), &value, sizeof value);
}

UsbClassDriver driver(uint8_t kind, uint8_t class_code, uint32_t init, uint32_t add, uint32_t remove) {
  UsbClassDriver d{};
  d.match_kind = kind;
  d.class_code = class_code;
  d.init = init;
  d.add = add;
  d.remove = remove;
  return d;
}

}  // namespace

XbeWriterSection usb_image_records_section() {
  XbeWriterSection s;
  s.name = ".usbdata";
  s.va = SECTION;
  s.flags = 0x00000003;  // writable | preload
  s.data.assign(SECTION_BYTES, 0);
  using namespace usb;
  put(s.data, INPUT_DRIVER_PADS,
      driver(0x82, 0x58, guest_addr::usb_input_class_init, guest_addr::usb_input_add_device,
             guest_addr::usb_input_remove_device));
  put(s.data, INPUT_DRIVER_KEYBOARDS,
      driver(0x82, 0x03, guest_addr::usb_input_class_init, guest_addr::usb_input_add_device,
             guest_addr::usb_input_remove_device));
  put(s.data, HUB_DRIVER,
      driver(0x81, 0x09, guest_addr::usb_hub_class_init, guest_addr::usb_hub_add, guest_addr::usb_hub_remove));
  const uint32_t drivers[CLASS_DRIVER_SLOTS] = {INPUT_DRIVER_PADS, INPUT_DRIVER_KEYBOARDS, HUB_DRIVER, 0};
  put(s.data, CLASS_DRIVER_TABLE, drivers);

  InputClassRecord pad{};
  pad.type_code = 1;
  pad.handles_free = 4;
  pad.device_type = GAMEPAD_DEVICE_TYPE_ADDR;  // which the game passes for its pads
  pad.input_template = PAD_INPUT_TEMPLATE;
  pad.output_template = PAD_OUTPUT_TEMPLATE;
  pad.default_params = PAD_OPEN_PARAMS;
  pad.report_routine = guest_addr::usb_input_report_thresholded;
  put(s.data, PAD_CLASS, pad);
  const uint32_t classes[INPUT_CLASS_SLOTS] = {PAD_CLASS, 0, 0};
  put(s.data, INPUT_CLASS_TABLE, classes);

  put(s.data, PAD_INPUT_TEMPLATE, PAD_REPORT_BYTES);
  put(s.data, PAD_INPUT_TEMPLATE + 1, PAD_NEUTRAL_REPORT);
  uint8_t neutral[PAD_REPORT_BYTES] = {0x00, PAD_REPORT_BYTES};
  put(s.data, PAD_NEUTRAL_REPORT, neutral);
  put(s.data, PAD_OUTPUT_TEMPLATE, uint8_t{4});
  const uint8_t params[3] = {3, 4, 4};
  put(s.data, PAD_OPEN_PARAMS, params);
  put(s.data, INPUT_REQUIREMENTS, UsbClassRequirements{0, 0, 1, 1, 1, 0, 0, 0, 0, 0});
  return s;
}

XbeWriterSection shell_image_globals_section() {
  XbeWriterSection s;
  s.name = ".shdata";
  s.va = STEP_LIMIT_ADDR & ~0xFFFu;
  s.flags = 0x00000003;  // writable | preload
  s.data.assign(0x1000, 0);
  const int32_t limit = STEP_LIMIT_RUNNING;
  std::memcpy(s.data.data() + (STEP_LIMIT_ADDR - s.va), &limit, sizeof limit);
  return s;
}

std::vector<XbeWriterSection> title_image_sections() {
  return {usb_image_records_section(), shell_image_globals_section()};
}
