#include "tools/title_image.h"

#include <cstring>

#include "generated/game_shell/game_shell_constants.h"
#include "generated/math/math_constants.h"
#include "generated/resources/resource_constants.h"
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

namespace {

// A page of initialised data at `va` (the page holding it).
XbeWriterSection data_page(const char* name, uint32_t va) {
  XbeWriterSection s;
  s.name = name;
  s.va = va & ~0xFFFu;
  s.flags = 0x00000003;  // writable | preload
  s.data.assign(0x1000, 0);
  return s;
}

template <class T>
void put_at(XbeWriterSection& s, uint32_t address, const T& value) {
  std::memcpy(s.data.data() + (address - s.va), &value, sizeof value);
}
void put_text(XbeWriterSection& s, uint32_t address, const char* text) {
  std::memcpy(s.data.data() + (address - s.va), text, std::strlen(text) + 1);
}

}  // namespace

XbeWriterSection shell_image_globals_section() {
  XbeWriterSection s = data_page(".shdata", STEP_LIMIT_ADDR);
  put_at(s, STEP_LIMIT_ADDR, STEP_LIMIT_RUNNING);
  // The resource system's words in the same page: a package's signature word, the word it must
  // differ from, the no-block marker and the drive of files opened by drive letter.
  put_at(s, PACKAGE_SIGNATURE_ADDR, TITLE_PACKAGE_SIGNATURE);
  put_at(s, PACKAGE_SIGNATURE_NOT_ADDR, uint32_t{0});
  put_at(s, DATA_BLOCK_NONE_ADDR, 0xFFFFFFFFu);
  put_at(s, STREAM_OPEN_FILE_DRIVE_ADDR, 'T');
  return s;
}

XbeWriterSection resource_image_texts_section() {
  XbeWriterSection s = data_page(".rstext", PACKAGE_PATH_FORMAT_ADDR);
  // Packages lie straight in the package folder the game names ("d:\media\pak\"): no second
  // folder and no per-type folders, so "global" is "global.pak" there.
  put_text(s, RESOURCE_SUB_FOLDER_TEXT_ADDR, "");
  put_text(s, PACKAGE_PATH_FORMAT_ADDR, "%s%s%s%s.%s");
  put_text(s, MISSING_REPORT_FORMAT_ADDR, "missing %s %s.%s");
  put_text(s, STREAM_OPEN_READ_FORMAT_ADDR, "%s");
  put_text(s, STREAM_OPEN_FILE_FORMAT_ADDR, "%c:\\%s");
  for (uint32_t folder : {PAK_FOLDER_TEXT_ADDR, TXR_FOLDER_TEXT_ADDR, MTL_FOLDER_TEXT_ADDR, VXO_FOLDER_TEXT_ADDR,
                          MUS_FOLDER_TEXT_ADDR, SFB_FOLDER_TEXT_ADDR, SKC_FOLDER_TEXT_ADDR, LNE_FOLDER_TEXT_ADDR})
    put_text(s, folder, "");
  return s;
}

XbeWriterSection math_image_constants_low_section() {
  XbeWriterSection s = data_page(".mconst0", FLOAT_MINUS_ONE_ADDR);
  put_at(s, FLOAT_ZERO_ADDR, 0.0f);
  put_at(s, FLOAT_MINUS_ONE_ADDR, -1.0f);
  return s;
}

XbeWriterSection image_constants_section() {
  XbeWriterSection s = data_page(".mconst1", FLOAT_HALF_ADDR);
  put_at(s, FLOAT_ONE_ADDR, 1.0f);  // the resource system's 1.0 too
  put_at(s, FLOAT_HALF_ADDR, 0.5f);
  put_at(s, DEG_TO_RAD_ADDR, static_cast<float>(3.14159265358979323846 / 180.0));
  put_at(s, RAD_TO_DEG_ADDR, static_cast<float>(180.0 / 3.14159265358979323846));
  put_at(s, TXR_TIME_SCALE_ADDR, 0.001f);
  return s;
}

std::vector<XbeWriterSection> title_image_sections() {
  return {usb_image_records_section(), math_image_constants_low_section(), image_constants_section(),
          resource_image_texts_section(), shell_image_globals_section()};
}

XbeImagePlan synthetic_title_plan(const std::u16string& title) {
  XbeImagePlan plan;
  plan.entry = 0x11000;
  plan.title_name = title;
  XbeWriterSection text;
  text.name = ".text";
  text.va = 0x11000;
  text.data.assign(0x1000, 0xC3);
  plan.sections.push_back(text);
  for (XbeWriterSection& s : title_image_sections()) plan.sections.push_back(std::move(s));
  return plan;
}

std::u16string title_text(const char* text) {
  std::u16string t;
  for (const char* p = text; *p && t.size() < 40; ++p) t.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return t;
}
