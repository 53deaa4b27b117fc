/*
 * Builds the initialised data a synthetic title image needs at fixed guest addresses, and the plan
 * of sections an XBE image is written from. Three functions lay out whole pages themselves, while
 * the functions returning ImageBytes give loose runs of an address and its bytes. title_image_runs
 * fixes the order of those runs, and title_image_sections drops them through place into the pages
 * already there or into new ones, then sorts the pages by address. Where two runs cover the same
 * bytes the later one wins, so the order of the list matters. synthetic_title_plan sets a small
 * code section in front of the result.
 */
#include "tools/title_image.h"

#include "tools/front_end_content.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/entity_family_a_constants.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/player_camera/player_camera_routines.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/view_constants.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/vibration.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/math/rotation_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/resources/resource_constants.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/usb_stack/usb_records.h"
#include "game/usb_stack/usb_stack_constants.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "runtime/xbe_loader.h"
#include "tools/level_image.h"

namespace {

// Guest address of the first byte of the USB page. put subtracts it, so an address handed to put
// has to lie from 0x187000 up to 0x187FFF.
constexpr uint32_t SECTION = 0x00187000;
constexpr uint32_t SECTION_BYTES = 0x1000;
// The input driver's two class-driver records: their +0x10 and +0x14 fields are the words the
// input class init fills (0x187298/0x18729C and 0x1872B0/0x1872B4).
constexpr uint32_t INPUT_DRIVER_PADS = 0x00187288;
// Starts 0x18 bytes after the pads' record, which leaves 24 bytes for one driver record; a larger
// one would run into this.
constexpr uint32_t INPUT_DRIVER_KEYBOARDS = 0x001872A0;
// Records whose place in the image no code names: at the end of the page.
constexpr uint32_t HUB_DRIVER = 0x00187F00;
// The 0x20 bytes up to PAD_INPUT_TEMPLATE are the room for the pad's class record, so a record
// that grows past 32 bytes needs the addresses below moved.
constexpr uint32_t PAD_CLASS = 0x00187F20;
// Packed: the length is the byte at +0 and the address follows unaligned at +1, so the template
// takes 0x187F40 to 0x187F44 and ends before the report at 0x187F48.
constexpr uint32_t PAD_INPUT_TEMPLATE = 0x00187F40;  // {length 20, address of the neutral report}
constexpr uint32_t PAD_NEUTRAL_REPORT = 0x00187F48;
constexpr uint32_t PAD_OUTPUT_TEMPLATE = 0x00187F60;  // {length 4}: the two motor words
constexpr uint32_t PAD_OPEN_PARAMS = 0x00187F68;      // keep polling, open the OUT endpoint

// The type matters as well as the value: put copies sizeof value bytes, so as a uint8_t this fills
// just the one-byte length of the input template. It is also the length byte inside the neutral
// report.
constexpr uint8_t PAD_REPORT_BYTES = 20;

// Copies the value's bytes as they lie in memory, so the argument's type decides how many bytes
// are written. The whole value has to fit between its address and the end of the page.
template <class T>
void put(std::vector<uint8_t>& data, uint32_t address, const T& value) {
  // For example, PAD_CLASS at 0x187F20 lands at offset 0xF20 of the page's data.
  std::memcpy(data.data() + (address - SECTION), &value, sizeof value);
}

// Fields not set here stay zero through the value initialisation, among them the words of the
// input drivers that the input class init fills at run time.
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

// The records point at each other by guest address: the driver table to the three drivers, the
// class table to the pad class, that to its templates and parameters, and the input template to
// the neutral report. As the addresses are constants, the order of the puts is free, but moving a
// record means changing its constant and not a literal here.
XbeWriterSection usb_image_records_section() {
  XbeWriterSection s;
  s.name = ".usbdata";
  s.va = SECTION;
  s.flags = 0x00000003;  // writable | preload
  // Filled with zeros before any put, so the bytes between the records and the fields no put
  // reaches read as zero.
  s.data.assign(SECTION_BYTES, 0);
  using namespace usb;
  put(s.data, INPUT_DRIVER_PADS,
      driver(0x82, 0x58, guest_addr::usb_input_class_init, guest_addr::usb_input_add_device,
             guest_addr::usb_input_remove_device));
  // Same three routines as the pads' driver; the records differ only in the class code, 0x03
  // against 0x58, and in the words filled later in each.
  put(s.data, INPUT_DRIVER_KEYBOARDS,
      driver(0x82, 0x03, guest_addr::usb_input_class_init, guest_addr::usb_input_add_device,
             guest_addr::usb_input_remove_device));
  put(s.data, HUB_DRIVER,
      driver(0x81, 0x09, guest_addr::usb_hub_class_init, guest_addr::usb_hub_add, guest_addr::usb_hub_remove));
  // The array has the table's full length, so one put writes all its slots, with the zero entry
  // after the three drivers.
  const uint32_t drivers[CLASS_DRIVER_SLOTS] = {INPUT_DRIVER_PADS, INPUT_DRIVER_KEYBOARDS, HUB_DRIVER, 0};
  put(s.data, CLASS_DRIVER_TABLE, drivers);

  // Fields not named below stay zero. The template, parameter and routine fields hold guest
  // addresses, not host pointers.
  InputClassRecord pad{};
  pad.type_code = 1;
  pad.handles_free = 4;
  pad.device_type = GAMEPAD_DEVICE_TYPE_ADDR;  // which the game passes for its pads
  pad.input_template = PAD_INPUT_TEMPLATE;
  pad.output_template = PAD_OUTPUT_TEMPLATE;
  pad.default_params = PAD_OPEN_PARAMS;
  pad.report_routine = guest_addr::usb_input_report_thresholded;
  put(s.data, PAD_CLASS, pad);
  // The pad is the one input class the image offers; the remaining slots are written as zero.
  const uint32_t classes[INPUT_CLASS_SLOTS] = {PAD_CLASS, 0, 0};
  put(s.data, INPUT_CLASS_TABLE, classes);

  put(s.data, PAD_INPUT_TEMPLATE, PAD_REPORT_BYTES);
  // The four address bytes go straight behind the length byte, at 0x187F41.
  put(s.data, PAD_INPUT_TEMPLATE + 1, PAD_NEUTRAL_REPORT);
  // Byte 0 is zero, byte 1 the report's length of 20, and the other 18 bytes are zero because the
  // list leaves them out.
  uint8_t neutral[PAD_REPORT_BYTES] = {0x00, PAD_REPORT_BYTES};
  put(s.data, PAD_NEUTRAL_REPORT, neutral);
  put(s.data, PAD_OUTPUT_TEMPLATE, uint8_t{4});
  const uint8_t params[3] = {3, 4, 4};
  put(s.data, PAD_OPEN_PARAMS, params);
  // The ten values are given by position, so they depend on the order in which
  // UsbClassRequirements declares its fields.
  put(s.data, INPUT_REQUIREMENTS, UsbClassRequirements{0, 0, 1, 1, 1, 0, 0, 0, 0, 0});
  return s;
}

namespace {

// A page of initialised data at `va` (the page holding it).
XbeWriterSection data_page(const char* name, uint32_t va) {
  XbeWriterSection s;
  s.name = name;
  // Clears the low 12 bits, so an address inside a page gives the page's start: 0x187298 becomes
  // 0x187000. Callers can pass the address of any one value the page is to hold.
  s.va = va & ~0xFFFu;
  s.flags = 0x00000003;  // writable | preload
  s.data.assign(0x1000, 0);
  return s;
}

// Like put, but measured from the section's own address, so it serves any page data_page made. The
// value has to lie wholly inside that page.
template <class T>
void put_at(XbeWriterSection& s, uint32_t address, const T& value) {
  std::memcpy(s.data.data() + (address - s.va), &value, sizeof value);
}
// The added 1 carries the ending zero along, so the text stays terminated even when it is written
// over bytes that are not zero.
void put_text(XbeWriterSection& s, uint32_t address, const char* text) {
  std::memcpy(s.data.data() + (address - s.va), text, std::strlen(text) + 1);
}

}  // namespace

// The page is chosen by STEP_LIMIT_ADDR alone, so the other addresses written here must lie in the
// same 4096 bytes.
XbeWriterSection shell_image_globals_section() {
  XbeWriterSection s = data_page(".shdata", STEP_LIMIT_ADDR);
  put_at(s, STEP_LIMIT_ADDR, STEP_LIMIT_RUNNING);
  // The resource system's words in the same page: a package's signature word, the word it must
  // differ from, the no-block marker and the drive of files opened by drive letter.
  put_at(s, PACKAGE_SIGNATURE_ADDR, TITLE_PACKAGE_SIGNATURE);
  // Typed as uint32_t so that a four-byte word is written. As the signature must differ from this
  // word, TITLE_PACKAGE_SIGNATURE may not be zero.
  put_at(s, PACKAGE_SIGNATURE_NOT_ADDR, uint32_t{0});
  // A data block in a package made for this image therefore needs a marker other than 0xFFFFFFFF;
  // that word says there is no block.
  put_at(s, DATA_BLOCK_NONE_ADDR, 0xFFFFFFFFu);
  // A character literal is a char in C++, so this writes a single byte.
  put_at(s, STREAM_OPEN_FILE_DRIVE_ADDR, 'T');
  return s;
}

// PACKAGE_PATH_FORMAT_ADDR picks the page, and the other texts written here must lie in it too.
// Each text is written with its zero, so a longer format must not reach the next text's address.
XbeWriterSection resource_image_texts_section() {
  XbeWriterSection s = data_page(".rstext", PACKAGE_PATH_FORMAT_ADDR);
  // Packages lie straight in the package folder the game names ("d:\media\pak\"): no second
  // folder and no per-type folders, so "global" is "global.pak" there.
  put_text(s, RESOURCE_SUB_FOLDER_TEXT_ADDR, "");
  // Nothing separates the first four texts, so a folder text has to end in its own backslash, as
  // "d:\media\pak\" does. The only character the format adds itself is the point before the last
  // text.
  put_text(s, PACKAGE_PATH_FORMAT_ADDR, "%s%s%s%s.%s");
  put_text(s, MISSING_REPORT_FORMAT_ADDR, "missing %s %s.%s");
  put_text(s, STREAM_OPEN_READ_FORMAT_ADDR, "%s");
  // The doubled backslash is a single one in the image, so the drive 'T' and the name "a.pak"
  // would give "T:\a.pak".
  put_text(s, STREAM_OPEN_FILE_FORMAT_ADDR, "%c:\\%s");
  for (uint32_t folder : {PAK_FOLDER_TEXT_ADDR, TXR_FOLDER_TEXT_ADDR, MTL_FOLDER_TEXT_ADDR, VXO_FOLDER_TEXT_ADDR,
                          MUS_FOLDER_TEXT_ADDR, SFB_FOLDER_TEXT_ADDR, SKC_FOLDER_TEXT_ADDR, LNE_FOLDER_TEXT_ADDR})
    put_text(s, folder, "");
  return s;
}

namespace {

// The case addresses of the image's two kind tables (the open table, then the update table), by
// kind, and the game menu's six actions by position.
constexpr uint32_t OPEN_CASES[FRONT_END_KINDS] = {0x35107, 0x351DB, 0x3528F, 0x352A6, 0x35307, 0x3532F,
                                                  0x351CD, 0x35357, 0x35165, 0x352B3, 0x353A0, 0x351DB,
                                                  0x351DB, 0x35357, 0x3526D, 0x352D9};
// Indexed by the same kind as the open table, and the two must stay in step. Kinds 1, 11 and 12
// share one case in both tables, and so do kinds 7 and 13.
constexpr uint32_t UPDATE_CASES[FRONT_END_KINDS] = {0x35DEE, 0x36638, 0x37180, 0x36862, 0x36FC8, 0x37062,
                                                    0x36ECA, 0x372B3, 0x3613D, 0x36C6F, 0x37646, 0x36638,
                                                    0x36638, 0x372B3, 0x37156, 0x36DEF};
constexpr uint32_t GAME_MENU_ACTIONS[6] = {0x361AB, 0x36333, 0x36258, 0x3636A, 0x3649C, 0x36549};

// Puts `b` into the section holding its page, or into a new page of its own.
void place(std::vector<XbeWriterSection>& sections, const ImageBytes& b) {
  // One round copies the part of the run that falls into one section, so a run may cross from page
  // to page. n is at least 1 in each round, which ends the loop, and an empty run adds nothing.
  for (uint32_t at = 0; at < b.bytes.size();) {
    const uint32_t address = b.address + at;
    // Looked up afresh for each part: adding a section can move the vector's elements, so a
    // pointer from an earlier round could be stale.
    XbeWriterSection* home = nullptr;
    for (XbeWriterSection& s : sections)
      if (address >= s.va && address < s.va + s.data.size()) home = &s;
    if (!home) {
      char name[16];
      // The name carries the page's address, so 0x1872A0 gives ".i187000". Even an eight-digit
      // address needs only 11 characters with the zero and fits the buffer.
      std::snprintf(name, sizeof name, ".i%06X", address & ~0xFFFu);
      sections.push_back(data_page(name, address));
      // Taken after the push_back, since that call may have moved the sections.
      home = &sections.back();
    }
    // The smaller of what is left of the run and what is left of the section. A 16-byte run at
    // 0x187FF8 in a page ending at 0x188000 copies 8 bytes now, and the next round puts the other
    // 8 at 0x188000.
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(b.bytes.size()) - at,
                                          home->va + static_cast<uint32_t>(home->data.size()) - address);
    // Overwrites whatever an earlier run or a page builder put there; this is what lets later
    // content replace earlier content.
    std::memcpy(home->data.data() + (address - home->va), b.bytes.data() + at, n);
    at += n;
  }
}

}  // namespace

std::vector<ImageBytes> math_image_bytes() {
  using namespace title_math;
  // Each value goes to the one address its readers share. FLOAT_ONE shows the effect: changing it
  // would reach the resource system as well as the math code.
  std::vector<ImageBytes> out{bytes_of(FLOAT_ZERO_ADDR, FLOAT_ZERO),
                              bytes_of(FLOAT_ONE_ADDR, FLOAT_ONE),  // the resource system's 1.0 too
                              bytes_of(FLOAT_MINUS_ONE_ADDR, FLOAT_MINUS_ONE),
                              bytes_of(FLOAT_HALF_ADDR, FLOAT_HALF),
                              bytes_of(FLOAT_EPSILON_ADDR, FLOAT_EPSILON),
                              bytes_of(FLOAT_NEG_EPSILON_ADDR, FLOAT_NEG_EPSILON),
                              bytes_of(INVERSE_EPSILON_ADDR, INVERSE_EPSILON),
                              bytes_of(UNSIGNED_BIAS_ADDR, UNSIGNED_BIAS),
                              bytes_of(DEG_TO_RAD_ADDR, DEG_TO_RAD),
                              bytes_of(RAD_TO_DEG_ADDR, RAD_TO_DEG),
                              bytes_of(BASIS_Y1_LOW_ADDR, BASIS_Y1_LOW),
                              bytes_of(BASIS_Y1_HIGH_ADDR, BASIS_Y1_HIGH),
                              bytes_of(BASIS_Y2_LOW_ADDR, BASIS_Y2_LOW),
                              bytes_of(BASIS_Y2_HIGH_ADDR, BASIS_Y2_HIGH),
                              bytes_of(SLERP_NLERP_COS_ADDR, SLERP_NLERP_COS),
                              bytes_of(LERP_CORR_ATTEN_ADDR, LERP_CORR_ATTEN),
                              bytes_of(LERP_CORR_SLOPE_ADDR, LERP_CORR_SLOPE),
                              bytes_of(LERP_CORR_B_ADDR, LERP_CORR_B),
                              bytes_of(QUAT_NEXT_AXIS_ADDR, QUAT_NEXT_AXIS),
                              bytes_of(RANDOM_A_ADDR, RANDOM_A),
                              bytes_of(RANDOM_B_ADDR, RANDOM_B),
                              bytes_of(RANDOM_K_ADDR, RANDOM_K),
                              bytes_of(RANDOM_SCALE_ADDR, RANDOM_SCALE),
                              bytes_of(RANDOM_SCALE_B_ADDR, RANDOM_SCALE_B),
                              bytes_of(CONE_AZIMUTH_SCALE_ADDR, CONE_AZIMUTH_SCALE),
                              bytes_of(SCREEN_SAFE_RECT_DEFAULT_ADDR, SAFE_RECT),
                              bytes_of(TXR_TIME_SCALE_ADDR, TXR_TIME_SCALE)};
  return out;
}

// Both case tables are indexed by kind, so the chooser's kind 10 leads to the case at 0x353A0 when
// it opens and to 0x37646 when it updates. These runs come before the front end's content in
// title_image_runs, which may replace them.
std::vector<ImageBytes> front_end_image_bytes() {
  return {bytes_of(KIND_TABLE_ADDR, OPEN_CASES),
          bytes_of(UPDATE_CASE_TABLE_ADDR, UPDATE_CASES),
          bytes_of(GAME_MENU_ACTIONS_ADDR, GAME_MENU_ACTIONS),
          bytes_of(ROSTER_TABLE_ADDR, RosterEntry{.name = 0, .requirement_a = -1, .requirement_b = -1, .showcase = 0}),
          bytes_of(CHOOSER_GROUP_TABLE_ADDR, ChooserGroup{0, 5}),
          bytes_of(CHOOSER_KIND_ADDR, int32_t{10}),  // the chooser page opens as kind 10's case
          bytes_of(PLAYER_PORTS_ADDR, title_front_end::PLAYER_PORTS)};
}

std::vector<ImageBytes> catalogue_image_bytes() {
  // The size 3 is the two characters of "%s" and the ending zero.
  std::vector<ImageBytes> out{text_of(CATALOGUE_NAME_FORMAT_ADDR, "%s", 3)};
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) {
    // A fresh entry in each round, so no characters of the previous name are left behind the new
    // one.
    CatalogueEntry e{};
    // Set by hand because zero initialisation would leave 0, which is the number of the first
    // entry.
    e.prerequisite_a = e.prerequisite_b = -1;
    // Names count from zero: entry 0 is "lev0" and entry 12 would be "lev12". snprintf keeps the
    // name inside its field and ends it with a zero.
    std::snprintf(e.name, sizeof e.name, "lev%d", i);
    out.push_back(bytes_of(catalogue_entry_addr(i), e));
  }
  return out;
}

// The folder is the one part that varies by caller; title_image_runs passes an empty one. It has
// to fit in LEVEL_FOLDER_TEXT_BYTES together with its ending zero.
std::vector<ImageBytes> level_image_bytes(const char* folder) {
  using namespace title_level;
  return {text_of(LEVEL_FOLDER_TEXT_ADDR, folder, LEVEL_FOLDER_TEXT_BYTES),
          text_of(LEVEL_EXTRA_NAME_DEFAULT_ADDR, EXTRA_NAME_DEFAULT, LEVEL_EXTRA_NAME_DEFAULT_BYTES),
          bytes_of(TREE_SIZE_LOW_ADDR, TREE_SIZE_LOW),
          bytes_of(TREE_SIZE_HIGH_ADDR, TREE_SIZE_HIGH),
          bytes_of(BOUNDARY_SLAB_ADDR, BOUNDARY_SLAB),
          text_of(LEVEL_WORLD_OBJECT_NAME_ADDR, WORLD_OBJECT_NAME, 16),
          text_of(LEVEL_KIND_S1_ADDR, KIND_S1, 4),
          text_of(LEVEL_KIND_S2_ADDR, KIND_S2, 8),
          text_of(LEVEL_KIND_S3_ADDR, KIND_S3, 8)};
}

namespace {

// A colour's red, green and blue into the low bytes of its three words.
void colour_words(std::vector<ImageBytes>& out, const GaugeColourWords& c, uint32_t rgb) {
  // The shift is done before the mask, so 0x4080C0 gives red 0x40, green 0x80 and blue 0xC0. The
  // top byte of rgb is dropped. c holds the guest addresses of the three words, which need not be
  // neighbours.
  out.push_back(bytes_of(c.red, rgb >> 16 & 0xFFu));
  out.push_back(bytes_of(c.green, rgb >> 8 & 0xFFu));
  out.push_back(bytes_of(c.blue, rgb & 0xFFu));
}

}  // namespace

std::vector<ImageBytes> screens_image_bytes() {
  using namespace title_screens;
  // The two texture names take just their length and the ending zero, so bytes behind them are
  // left alone. A longer name must still fit in front of whatever follows it in the image.
  std::vector<ImageBytes> out{
      text_of(HUD_TEXTURE_NAME_ADDR, HUD_TEXTURE, std::strlen(HUD_TEXTURE) + 1),
      text_of(GAUGE_FILL_SHEET_NAME_ADDR, GAUGE_FILL_TEXTURE, std::strlen(GAUGE_FILL_TEXTURE) + 1),
      bytes_of(GAUGE7_SEGMENT_ADDR, HIT_GAUGE_SEGMENT),
      bytes_of(GAUGE7_LENGTH_UNIT_ADDR, HIT_GAUGE_LENGTH_UNIT),
      bytes_of(GAUGE7_LENGTH_SCALE_ADDR, HIT_GAUGE_LENGTH_SCALE),
      bytes_of(GAUGE7_LENGTH_MIN_ADDR, HIT_GAUGE_LENGTH_MIN),
      bytes_of(GAUGE7_DISPLAYED_ALPHA_ADDR, HIT_GAUGE_TRAIL_ALPHA)};
  // The hit gauge's three colours: its frame, the current value, and the trailing value that is
  // drawn with the alpha written above.
  colour_words(out, GAUGE7_FRAME_COLOUR, HIT_GAUGE_FRAME_RGB);
  colour_words(out, GAUGE7_CURRENT_COLOUR, HIT_GAUGE_CURRENT_RGB);
  colour_words(out, GAUGE7_DISPLAYED_COLOUR, HIT_GAUGE_TRAIL_RGB);
  // The small gauges' segment is a pooled float: the chooser places its large picture that far
  // below the usable screen's top.
  out.push_back(bytes_of(GAUGE_SMALL_SEGMENT_ADDR, SUPPLY_GAUGE_SEGMENT));
  out.push_back(bytes_of(GAUGE_SMALL_LENGTH_MIN_ADDR, SUPPLY_GAUGE_LENGTH_MIN));
  colour_words(out, GAUGE5_FRAME_COLOUR, SUPPLY_GAUGE_FRAME_RGB);
  colour_words(out, GAUGE5_FILL_COLOUR, SUPPLY_GAUGE_FILL_RGB);
  // Gauge 6 uses the same frame and first fill constants as gauge 5, so changing a supply colour
  // changes both; only its second fill has a colour of its own.
  colour_words(out, GAUGE6_FRAME_COLOUR, SUPPLY_GAUGE_FRAME_RGB);
  colour_words(out, GAUGE6_FILL1_COLOUR, SUPPLY_GAUGE_FILL_RGB);
  colour_words(out, GAUGE6_FILL2_COLOUR, CHARGE_GAUGE_FILL_RGB);
  return out;
}

namespace {

// The class values by class block entry (every entry here points into a block's data area).
struct ClassValue {
  size_t entry;  // the entry's offset in the block
  uint32_t word;
  // Two constructors let one table mix floats and integers while storing plain words. A float
  // keeps its bit pattern, so 10.0f becomes 0x41200000, and the integer 4 stays 0x00000004. A
  // literal without the f is a double, which fits both constructors equally well and does not
  // compile.
  constexpr ClassValue(size_t e, float v) : entry(e), word(std::bit_cast<uint32_t>(v)) {}
  constexpr ClassValue(size_t e, int32_t v) : entry(e), word(static_cast<uint32_t>(v)) {}
};
// Offsets are in bytes and must be multiples of 4, since family_a_unit_areas divides them by 4 to
// get a word index. Entries are written in order, so a repeated offset would take its last value.
// Some values only make sense together: the yaw rate of 90 at a drive limit of 720 is reached in
// 90 / 720 = 0.125 seconds, and in the air 30 / 240 gives the same time.
constexpr ClassValue PLAYER_CLASS_VALUES[] = {
    {offsetof(EntityClassBlock, primary_supply_max), 10.0f},
    // The primary supply refills while the fire is let go (full again in two seconds), so that a
    // player who fires in bursts never runs dry.
    {offsetof(EntityClassBlock, primary_supply_regen), 5.0f},
    {offsetof(EntityClassBlock, secondary_supply_max), 20.0f},
    {offsetof(EntityClassBlock, full_drive_reserve_max), 30.0f},
    {offsetof(EntityClassBlock, motion_params), title_player::MASS},
    {offsetof(EntityClassBlock, collision_radius), title_player::RADIUS},
    {offsetof(EntityClassBlock, forward_drive_limit), title_player::FORWARD_DRIVE},
    {offsetof(EntityClassBlock, forward_brake_limit), title_player::FORWARD_BRAKE},
    {offsetof(EntityClassBlock, vertical_drive_limit), 30.0f},
    {offsetof(EntityClassBlock, vertical_brake_limit), 30.0f},
    {offsetof(EntityClassBlock, lateral_drive_limit), 20.0f},
    {offsetof(EntityClassBlock, lateral_brake_limit), 25.0f},
    {offsetof(EntityClassBlock, full_drive_speed_scale), 1.0f},
    {offsetof(EntityClassBlock, full_drive_force_scale), 1.0f},
    {offsetof(EntityClassBlock, drag_force_limit_forward), 50.0f},
    {offsetof(EntityClassBlock, drag_force_limit_vertical), 50.0f},
    {offsetof(EntityClassBlock, drag_force_limit_lateral), 50.0f},
    {offsetof(EntityClassBlock, push_limit), 5.0f},
    {offsetof(EntityClassBlock, forward_speed_max), title_player::FORWARD_SPEED_MAX},
    {offsetof(EntityClassBlock, reverse_speed_max), 4.0f},
    {offsetof(EntityClassBlock, vertical_speed_max), 5.0f},
    {offsetof(EntityClassBlock, lateral_speed_max), 6.0f},
    // No cruising speed of its own: an entity of the class that no pad drives (the level's target)
    // stands where it lands instead of driving on until it leaves the terrain.
    {offsetof(EntityClassBlock, base_drive_speed), 0.0f},
    {offsetof(EntityClassBlock, speed_limit_forward), 20.0f},
    {offsetof(EntityClassBlock, vertical_anim_scale), 40.0f},
    {offsetof(EntityClassBlock, speed_limit_lateral), 20.0f},
    // Turning in degrees a second: up to 90 on the ground (30 in the air), reached within a
    // quarter of a second.
    {offsetof(EntityClassBlock, yaw_drive_limit), 720.0f},
    {offsetof(EntityClassBlock, yaw_drive_limit_airborne), 240.0f},
    {offsetof(EntityClassBlock, yaw_brake_limit), 1080.0f},
    {offsetof(EntityClassBlock, yaw_brake_limit_airborne), 360.0f},
    {offsetof(EntityClassBlock, roll_drive_limit), 10.0f},
    {offsetof(EntityClassBlock, roll_brake_limit), 20.0f},
    {offsetof(EntityClassBlock, bank_limit), 2.0f},
    {offsetof(EntityClassBlock, yaw_rate_max), 90.0f},
    {offsetof(EntityClassBlock, yaw_rate_max_airborne), 30.0f},
    {offsetof(EntityClassBlock, roll_rate_max), 4.0f},
    {CLASS_FOLLOW_OFFSET_A, title_player::FOLLOW_BACK},  // the follow view's three distances
    {CLASS_FOLLOW_OFFSET_B, title_player::FOLLOW_EYE_HEIGHT},
    {CLASS_FOLLOW_OFFSET_C, title_player::FOLLOW_ANCHOR_HEIGHT},
    {CLASS_HISTORY_WINDOW, int32_t{4}},  // the follow view's look direction: the mean of the last four
    {offsetof(EntityClassBlock, orient_value), 90.0f},  // the fire cone's half-angle
};

}  // namespace

std::vector<ImageBytes> player_class_image_bytes() {
// Turns each slot of the FAMILY_A_UNIT_SLOTS list into an array element. The comma left after the
// last one is allowed in an initialiser.
#define TITLE_PLAYER_UNIT(u) u,
  constexpr uint32_t UNITS[] = {FAMILY_A_UNIT_SLOTS(TITLE_PLAYER_UNIT)};
#undef TITLE_PLAYER_UNIT
  std::vector<ImageBytes> out;
  for (uint32_t u : UNITS) {
    const FamilyAUnitRow* unit = family_a_unit_row(u);
    // A slot without a row has no base address to write to, so it is passed over.
    if (!unit) continue;
    // The hit points sit at the very start of the unit, while the class block areas lie at offsets
    // from the same base.
    out.push_back(bytes_of(unit->base, title_player::HIT_POINTS));
    // The areas can be moved out because the returned vector is a temporary that lives until the
    // loop ends. The empty list means no changes to the class values.
    for (ImageBytes& area : family_a_unit_areas(u, {})) out.push_back(std::move(area));
  }
  // The carry values have one fixed address each, so they are written once and not for each unit.
  out.push_back(bytes_of(FAMILY_A_CARRY_MOMENT_ADDR, title_player::CARRY_MOMENT_MS));
  out.push_back(bytes_of(FAMILY_A_CARRY_LENGTH_ADDR, title_player::CARRY_LENGTH_MS));
  out.push_back(bytes_of(FAMILY_A_CARRY_REACH_ADDR, title_player::CARRY_REACH));
  return out;
}

// Gives one run for each class block of the unit, filled with the player's class values and then
// with the caller's changes. A unit without a row gives an empty result, not an error.
std::vector<ImageBytes> family_a_unit_areas(uint32_t u, const std::vector<ClassBlockValue>& changes) {
  std::vector<ImageBytes> out;
  const FamilyAUnitRow* unit = family_a_unit_row(u);
  if (!unit) return out;
  for (uint32_t k = 0; k < FAMILY_A_BLOCKS; ++k) {
    const FamilyABlockPlace& block = family_a_block_place(k);
    // Starts as zeros, so a class field that neither the table nor the changes name is zero in the
    // image.
    ImageBytes area{unit->base + block.area, std::vector<uint8_t>(FAMILY_A_BLOCK_AREA_SIZE)};
    // Writes one word of the class block into the area. The byte offset becomes a word index, so
    // entry 0x20 is word 8, and family_a_block_data_offset turns that index and the block's set
    // into the place inside the area. Within this loop the name hides the put used for the USB
    // page.
    const auto put = [&](size_t entry, uint32_t word) {
      std::memcpy(area.bytes.data() + family_a_block_data_offset(static_cast<uint32_t>(entry / 4), block.set), &word,
                  sizeof word);
    };
    for (const ClassValue& v : PLAYER_CLASS_VALUES) put(v.entry, v.word);
    // Must come after the table's values, so that a change to the same entry replaces the default.
    // The bits are copied as they are, with no conversion to an integer.
    for (const ClassBlockValue& v : changes) put(v.entry, std::bit_cast<uint32_t>(v.value));
    out.push_back(std::move(area));
  }
  return out;
}

// The list is written whole at its address, so a length other than the one the image has room for
// would either run into the next data or leave marks unwritten.
static_assert(title_gameplay::SPAWN_FAMILY_A_MARK.size() == SPAWN_FAMILY_A_MARK_CLASSES);

std::vector<ImageBytes> gameplay_image_bytes() {
  // The view modes: 0 the follow view (the follow camera), 3 the aim view from the controlled
  // entity's aiming node, 4 and 5 the node views looking along their nodes, 1, 2 and 7 the follow
  // camera again, 6 the view easing back from a node.
  const uint32_t views[CAMERA_MODE_CASES] = {guest_addr::camera_mode_compute,   guest_addr::camera_mode_compute,
                                             guest_addr::camera_mode_compute,   guest_addr::camera_mode_node_pose,
                                             guest_addr::camera_mode_node_look, guest_addr::camera_mode_node_look,
                                             guest_addr::camera_blend_from_node, guest_addr::camera_mode_compute};
  // Modes 1 and 2 of each of the two name sets.
  const float shields[4] = {title_gameplay::MODE_SHIELDS[1], title_gameplay::MODE_SHIELDS[2], title_gameplay::MODE_SHIELDS[1],
                            title_gameplay::MODE_SHIELDS[2]};
  // Arrays go out whole, so their order is their meaning: word 6 of the views is
  // camera_blend_from_node for mode 6, and the shields are modes 1 and 2 of the first name set,
  // then of the second. No shield is written for mode 0.
  return {bytes_of(MOTION_GAIN_ADDR, title_gameplay::MOTION_GAIN),
          bytes_of(YAW_STEP_SCALE_ADDR, title_gameplay::YAW_STEP_SCALE),
          bytes_of(CAMERA_MODE_JUMP_TABLE_ADDR, views),
          bytes_of(MATCH_SCORE_LIMIT_ADDR, title_gameplay::MATCH_SCORE_LIMIT),
          bytes_of(FAMILY_A_SET_SHIELDS_ADDR, shields),
          bytes_of(DAMAGE_FACTOR_LEVEL0_ADDR, title_gameplay::EASY_DAMAGE_FACTOR),
          bytes_of(FOLLOW_A_STEP_ADDR, title_gameplay::FOLLOW_BACK_STEP),
          bytes_of(FOLLOW_A_THRESHOLD_ADDR, title_gameplay::FOLLOW_BACK_SNAP),
          bytes_of(SPAWN_CLASS_REMAP_ADDR, title_gameplay::SPAWN_CLASS_REMAP),
          bytes_of(SPAWN_FAMILY_A_MARK_ADDR, title_gameplay::SPAWN_FAMILY_A_MARK)};
}

namespace {

using namespace title_units;

// The routine of each condition kind, in the order of title_units::Condition.
constexpr uint32_t CONDITION_ROUTINES[CONDITIONS_NAMED] = {
    guest_addr::unit_test_assigned_alive,      guest_addr::unit_test_mode3,
    guest_addr::unit_test_attached,            guest_addr::unit_test_kind_class_not2,
    guest_addr::unit_test_flag1,               guest_addr::unit_test_linked_visible,
    guest_addr::unit_test_linked_state0,       guest_addr::unit_test_linked_state1,
    guest_addr::unit_test_linked_state2,       guest_addr::unit_timer_a_reached,
    guest_addr::unit_timer_b_reached,          guest_addr::unit_test_reach_a_min,
    guest_addr::unit_test_reach_a_max,         guest_addr::unit_test_reach_b_min,
    guest_addr::unit_test_value54_at_most,     guest_addr::unit_test_order_code,
    guest_addr::unit_test_owner_state,         guest_addr::unit_test_target_alive,
    guest_addr::unit_test_margin_a,            guest_addr::unit_test_margin_b,
    guest_addr::unit_test_hit_points_above,    guest_addr::unit_test_side_clear,
    guest_addr::unit_test_target_side_larger,  guest_addr::unit_test_link_nearer_path,
    guest_addr::unit_test_assigned_within,     guest_addr::unit_test_assigned_within_reach,
    guest_addr::unit_test_goal_within,         guest_addr::unit_test_linked_within_radius,
    guest_addr::unit_test_linked_margin};
// unit_table_image_bytes copies the named routines into an array of UNIT_CONDITION_KINDS words;
// more names than that would write past its end.
static_assert(CONDITIONS_NAMED <= UNIT_CONDITION_KINDS);

// The routine and rule phase of each action kind, in the order of title_units::Action.
struct ActionRow {
  // Routine and phase share a row so that an action added or moved takes both along;
  // unit_table_image_bytes splits them into two tables.
  uint32_t routine, phase;
};
constexpr uint32_t PHASE_TARGETS = 1, PHASE_MOVES = 2, PHASE_SIGNALS = 3, PHASE_KINDS = 4;
// A row's index is the action's number, and it follows neither the phases nor the numbers in the
// routine names: index 5 is unit_request_kind_7, and index 12 is the first row of PHASE_TARGETS. A
// new action needs its row at the same position as its name in title_units::Action. With too few
// rows the array would still compile, its last rows being zero.
constexpr ActionRow ACTION_ROWS[ACTIONS_NAMED] = {
    {guest_addr::unit_request_kind_1, PHASE_KINDS},
    {guest_addr::unit_request_kind_2, PHASE_KINDS},
    {guest_addr::unit_request_kind_3, PHASE_KINDS},
    {guest_addr::unit_request_kind_4, PHASE_KINDS},
    {guest_addr::unit_request_kind_5, PHASE_KINDS},
    {guest_addr::unit_request_kind_7, PHASE_KINDS},
    {guest_addr::unit_request_kind_8, PHASE_KINDS},
    {guest_addr::unit_request_kind_9, PHASE_KINDS},
    {guest_addr::unit_request_kind_10, PHASE_KINDS},
    {guest_addr::unit_request_kind_11, PHASE_KINDS},
    {guest_addr::unit_request_kind_12, PHASE_KINDS},
    {guest_addr::unit_request_previous_kind, PHASE_KINDS},
    {guest_addr::unit_adopt_assigned_target, PHASE_TARGETS},
    {guest_addr::unit_adopt_escort_target, PHASE_TARGETS},
    {guest_addr::unit_clear_target_if_linking, PHASE_TARGETS},
    {guest_addr::unit_link_candidate_delayed, PHASE_TARGETS},
    {guest_addr::unit_pick_vantage_object, PHASE_TARGETS},
    {guest_addr::unit_hold_at_band_max, PHASE_MOVES},
    {guest_addr::unit_hold_at_band_min, PHASE_MOVES},
    {guest_addr::unit_keep_task_range, PHASE_MOVES},
    {guest_addr::unit_move_to_path_point, PHASE_MOVES},
    {guest_addr::unit_go_to_linked, PHASE_MOVES},
    {guest_addr::unit_command_step, PHASE_MOVES},
    {guest_addr::unit_face_order, PHASE_MOVES},
    {guest_addr::unit_follow_linked, PHASE_MOVES},
    {guest_addr::unit_move_by_mode_assigned, PHASE_MOVES},
    {guest_addr::unit_move_by_mode_linked, PHASE_MOVES},
    {guest_addr::unit_order_code_2, PHASE_MOVES},
    {guest_addr::unit_next_path_point, PHASE_MOVES},
    {guest_addr::unit_follow_path, PHASE_MOVES},
    {guest_addr::unit_follow_path_if_active, PHASE_MOVES},
    {guest_addr::unit_run_choose_and_step, PHASE_MOVES},
    {guest_addr::unit_wander_when_free, PHASE_MOVES},
    {guest_addr::unit_signal_on, PHASE_SIGNALS},
    {guest_addr::unit_signal_off, PHASE_SIGNALS},
    {guest_addr::unit_set_item_state, PHASE_SIGNALS}};
// Keeps the loop that fills the routine and phase tables within their UNIT_ACTION_KINDS entries.
static_assert(ACTIONS_NAMED <= UNIT_ACTION_KINDS);

}  // namespace

std::vector<ImageBytes> unit_table_image_bytes() {
  // Zeroed first, so kinds beyond the named ones get routine 0 and phase 0, which is none of the
  // four phases above.
  uint32_t conditions[UNIT_CONDITION_KINDS] = {}, actions[UNIT_ACTION_KINDS] = {}, phases[UNIT_ACTION_KINDS] = {};
  std::copy(std::begin(CONDITION_ROUTINES), std::end(CONDITION_ROUTINES), conditions);
  // The comma joins both assignments into the loop's single statement, so the two tables are
  // filled in step from the same row.
  for (uint32_t k = 0; k < ACTIONS_NAMED; ++k) actions[k] = ACTION_ROWS[k].routine, phases[k] = ACTION_ROWS[k].phase;
  return {bytes_of(UNIT_CONDITION_ROUTINES_ADDR, conditions), bytes_of(UNIT_ACTION_ROUTINES_ADDR, actions),
          bytes_of(UNIT_RULE_PHASES_ADDR, phases), bytes_of(UNIT_TIMER_COUNTER_FACTOR_ADDR, COUNTER_FACTOR)};
}

std::vector<ImageBytes> vibration_image_bytes() {
  // Each effect a single timed step of both motors, then a stop: the landing a short strong jolt,
  // the full drive and the fast moves a low rumble the motion starts again while it lasts, every
  // other effect a medium buzz.
  std::vector<uint8_t> table(VIBRATION_EFFECT_COUNT * VIBRATION_STEPS_PER_EFFECT * sizeof(VibrationStep), 0);
  // Starts at 1, so the steps of effect 0 stay all zero.
  for (uint32_t effect = 1; effect < VIBRATION_EFFECT_COUNT; ++effect) {
    const bool jolt = effect == VIBRATION_EFFECT_LANDING;
    const bool low = effect == VIBRATION_EFFECT_FULL_DRIVE || effect == VIBRATION_EFFECT_FAST;
    // Gives strength 220 for 6 frames for the landing, 70 for 10 for the low rumble and 140 for 8
    // for the rest. jolt is tested first in both choices, so strength and length come from the
    // same case.
    const int32_t strength = jolt ? 220 : low ? 70 : 140, frames = jolt ? 6 : low ? 10 : 8;
    // The second step has both motors at zero and VIBRATION_STOP in place of a frame count, which
    // ends the effect.
    const VibrationStep steps[2] = {{strength, strength, frames}, {0, 0, VIBRATION_STOP}};
    // An effect's steps begin at its number times the steps per effect. Only the first two are set
    // and the rest stay zero, so VIBRATION_STEPS_PER_EFFECT has to be at least 2.
    std::memcpy(table.data() + effect * VIBRATION_STEPS_PER_EFFECT * sizeof(VibrationStep), steps, sizeof steps);
  }
  return {{VIBRATION_EFFECT_TABLE_ADDR, table}};
}

// One inner list for each builder, in the order place is to apply them. catalogue_image_bytes is
// not among the calls here, and the level folder is left empty.
std::vector<std::vector<ImageBytes>> title_image_runs() {
  // The front end's content last: its tables take the place of the stand-ins before it.
  return {math_image_bytes(),        front_end_image_bytes(),  level_image_bytes(""),
          screens_image_bytes(),     player_class_image_bytes(), gameplay_image_bytes(),
          unit_table_image_bytes(),  vibration_image_bytes(),    level_content_image_bytes(),
          front_end_content_image_bytes()};
}

std::vector<XbeWriterSection> title_image_sections() {
  // The whole pages come first so that place finds them by address. A run in one of these pages is
  // then copied into it, where otherwise a second section with the same address would be made.
  std::vector<XbeWriterSection> sections{usb_image_records_section(), resource_image_texts_section(),
                                         shell_image_globals_section()};
  for (const auto& words : title_image_runs())
    for (const ImageBytes& b : words) place(sections, b);
  // place adds pages in the order the runs need them, so the sort is what gives ascending
  // addresses, whatever the order of the runs.
  std::sort(sections.begin(), sections.end(),
            [](const XbeWriterSection& a, const XbeWriterSection& b) { return a.va < b.va; });
  return sections;
}

XbeImagePlan synthetic_title_plan(const std::u16string& title) {
  XbeImagePlan plan;
  // The entry point is the first byte of the .text section below; the two addresses have to change
  // together.
  plan.entry = 0x11000;
  plan.title_name = title;
  plan.title_id = PROJECT_DEMO_TITLE_ID;
  XbeWriterSection text;
  text.name = ".text";
  text.va = 0x11000;
  // 0xC3 is the one-byte near return of x86, so a call to the entry point, or to any other address
  // in this page, returns at once.
  text.data.assign(0x1000, 0xC3);
  plan.sections.push_back(text);
  // These sections are added as they are, without place, so none of the data pages may fall in the
  // 0x11000 to 0x11FFF that .text covers.
  for (XbeWriterSection& s : title_image_sections()) plan.sections.push_back(std::move(s));
  return plan;
}

// Widens each byte to one UTF-16 unit and cuts the title after 40 units without a sign of it. The
// step through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes 0x00E9, where a
// signed char would give 0xFFE9. A character of several bytes therefore becomes several units. The
// text must be a zero-terminated string and not null, as it is read at once.
std::u16string title_text(const char* text) {
  std::u16string t;
  for (const char* p = text; *p && t.size() < 40; ++p) t.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return t;
}
