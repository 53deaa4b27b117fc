// Screen elements: the guest data the element classes own, the game-image values they read, and the
// values of the game's data whose guest addresses are not known, chosen here (one line each on why).
#pragma once
#include <cstdint>

#include "game/math/shared_floats.h"
#include "runtime/chosen_value.h"

// ---------------------------------------------------------------- the vertical gauges (classes 7, 6, 5)
// Their sprites (SpriteRecords of the classes' data): frame bottom, middle and top, then the two
// fills' lower and upper segments (class 5 has one fill).
constexpr uint32_t GAUGE7_SPRITES_ADDR[7] = {0x00223E54, 0x00223E18, 0x00223DDC, 0x00223F4C,
                                             0x00223F10, 0x00223ED4, 0x00223E98};
constexpr uint32_t GAUGE6_SPRITES_ADDR[7] = {0x00224064, 0x00224028, 0x00223FEC, 0x00224154,
                                             0x00224118, 0x002240DC, 0x002240A0};
constexpr uint32_t GAUGE5_SPRITES_ADDR[5] = {0x00224254, 0x00224218, 0x002241DC, 0x002242CC, 0x00224290};
// The colours' words (alpha word, then the words whose low bytes are red, green and blue; an
// alpha word of 0 for the one colour whose alpha is the low byte of GAUGE7_DISPLAYED_ALPHA_ADDR).
struct GaugeColourWords {
  uint32_t alpha, red, green, blue;
};
constexpr GaugeColourWords GAUGE7_FRAME_COLOUR{0x00223E90, 0x001B77A0, 0x00223F98, 0x001B779C};
constexpr GaugeColourWords GAUGE7_CURRENT_COLOUR{0x00223E94, 0x001B7798, 0x00223F94, 0x001B7794};
constexpr GaugeColourWords GAUGE7_DISPLAYED_COLOUR{0, 0x00223F88, 0x00223F90, 0x00223F8C};
constexpr uint32_t GAUGE7_DISPLAYED_ALPHA_ADDR = 0x001B7790;
constexpr GaugeColourWords GAUGE6_FRAME_COLOUR{0x00223FE4, 0x001B77C4, 0x001B77C0, 0x001B77BC};
constexpr GaugeColourWords GAUGE6_FILL1_COLOUR{0x00223FE8, 0x001B77B8, 0x001B77B4, 0x001B77B0};
constexpr GaugeColourWords GAUGE6_FILL2_COLOUR{0x00223FE8, 0x001B77AC, 0x001B77A8, 0x001B77A4};
constexpr GaugeColourWords GAUGE5_FRAME_COLOUR{0x002241D4, 0x001B77DC, 0x001B77D8, 0x001B77D4};
constexpr GaugeColourWords GAUGE5_FILL_COLOUR{0x002241D8, 0x001B77D0, 0x001B77CC, 0x001B77C8};
// The fill sheet's name; the frame sheet is the in-game display's.
constexpr uint32_t GAUGE_FILL_SHEET_NAME_ADDR = 0x001A6160;
// The floats: the hit-point gauge's segment, length unit, scale and minimum; the small gauges'
// segment, fill offset, scale and minimum; the drain step.
constexpr uint32_t GAUGE7_SEGMENT_ADDR = 0x00191D60;
constexpr uint32_t GAUGE7_LENGTH_UNIT_ADDR = 0x001A615C;
constexpr uint32_t GAUGE7_LENGTH_SCALE_ADDR = 0x001A6154;
constexpr uint32_t GAUGE7_LENGTH_MIN_ADDR = 0x001A6158;
constexpr uint32_t GAUGE_SMALL_SEGMENT_ADDR = POOL_FLOAT_190048_ADDR;
constexpr uint32_t GAUGE_SMALL_FILL_X_ADDR = POOL_FLOAT_18F7E4_ADDR;
constexpr uint32_t GAUGE_SMALL_LENGTH_SCALE_ADDR = 0x001A6584;
constexpr uint32_t GAUGE_SMALL_LENGTH_MIN_ADDR = 0x00192758;
constexpr uint32_t GAUGE_DRAIN_STEP_ADDR = POOL_FLOAT_18F444_ADDR;

// The counter column's item and highlight sprites, and the word the player-control code also
// tests (non-zero: no highlight).
constexpr uint32_t COUNTER_ITEM_SPRITE_ADDR = 0x00224388;
constexpr uint32_t COUNTER_HIGHLIGHT_SPRITE_ADDR = 0x0022434C;
constexpr uint32_t COUNTER_HIGHLIGHT_BLOCK_ADDR = 0x002AEB24;

// The fading arrow's (element class 3) class descriptor, its four sprites (SpriteRecords: as
// drawn, mirrored left-right, turned +90 and -90 degrees). Its texture is the list menus' strip
// sheet (LIST_MENU_STRIP_TEXTURE_ADDR names it).
constexpr uint32_t ARROW_DESCRIPTOR_ADDR = 0x002243C8;
constexpr uint32_t ARROW_SPRITE_ADDR = 0x002244C0;
constexpr uint32_t ARROW_SPRITE_MIRRORED_ADDR = 0x00224484;
constexpr uint32_t ARROW_SPRITE_UP_ADDR = 0x00224448;
constexpr uint32_t ARROW_SPRITE_DOWN_ADDR = 0x0022440C;
// The picture label's twelve class pictures (SpriteRecords, 60 bytes apart).
constexpr uint32_t PICTURE_LABEL_SPRITES_ADDR = 0x0021CE60;

// ---------------------------------------------------------------- texture names (chosen)
// The element classes' textures are named in the game's data at addresses not located yet; these
// are the names the classes load (a missing texture leaves its sprites untextured).
inline constexpr const char* TEXT_LABEL_BAR_TEXTURE = "menu_bars";
inline constexpr const char* PANEL_ATLAS_NAMES[3] = {"panel_corners", "panel_edges", "panel_fill"};
inline constexpr const char* PICTURE_LABEL_TEXTURE = "menu_icons";
inline constexpr const char* CARD_FRAME_TEXTURE = "card_frame";
inline constexpr const char* CARD_SHADE_TEXTURE = "panel_fill";
inline constexpr const char* CARD_MARK_TEXTURE = "card_mark";
// The shield gauge's frame parts come from the display's frame sheet (which the picture panel's
// frame shares), its value and trail parts from a sheet of their own.
inline constexpr const char* DISPLAY_FRAME_TEXTURE = "hud_frame";
inline constexpr const char* GAUGE_FILL_TEXTURE = "hud_gauge";
inline constexpr const char* SUBTITLE_STRIP_TEXTURE = "hud_strip";

// ---------------------------------------------------------------- layout values (chosen)
// The top caption: a one-pixel shadow offset, as the text label's.
inline constexpr ChosenValue<float> CAPTION_SHADOW_OFFSET{1.0f};
// The warning line: its text stands 10 pixels in from the right edge and 10 below the top of its
// 40-pixel band, clear of the screen edge and centred in the band at size 14.
inline constexpr ChosenValue<float> WARNING_RIGHT_MARGIN{10.0f};
inline constexpr ChosenValue<float> WARNING_TOP_MARGIN{10.0f};
// The framed panel: its pieces are 16 pixels, so the corner size is 16 and twice that 32; the
// turned right edge sits one pixel out; the caption's middle stands its size below the top (no
// drop taken off it), so its letters start half its size inside the panel, clear of the top edge
// (a drop of half its size put their tops on the edge's row).
inline constexpr ChosenValue<float> PANEL_CORNER{16.0f};
inline constexpr ChosenValue<float> PANEL_CORNERS{32.0f};
inline constexpr ChosenValue<float> PANEL_EDGE_OFFSET{1.0f};
inline constexpr ChosenValue<float> PANEL_CAPTION_DROP{0.0f};
// The typed text label: a one-pixel shadow, a four-pixel gap after an icon, a right margin of 20
// pixels (as the left one), and the newest character's trail three and two pixels behind it.
inline constexpr ChosenValue<float> LABEL_SHADOW_OFFSET{1.0f};
inline constexpr ChosenValue<float> LABEL_ICON_GAP{4.0f};
inline constexpr ChosenValue<float> LABEL_RIGHT_MARGIN{20.0f};
inline constexpr ChosenValue<float> LABEL_TRAIL_FAR{3.0f};
inline constexpr ChosenValue<float> LABEL_TRAIL_NEAR{2.0f};
// The picture label: its texts half a text size apart from the picture and from each other,
// vertically centred on picture 0 for the default 16-pixel size, with a one-pixel shadow.
inline constexpr ChosenValue<float> PICTURE_TEXT_FACTOR{0.5f};
inline constexpr ChosenValue<float> PICTURE_TEXT_RAISE{8.0f};
inline constexpr ChosenValue<float> PICTURE_SHADOW_OFFSET{1.0f};
// The captions of pictures 4 to 9, which the game picks through a table of its code whose texts
// are not known: one UI text each, in picture order, -1 for none. Which text of the game's table
// each would be is not known, so none is shown (a wrong guess would write an unrelated text into
// the message boxes' buttons); a title whose captions are known sets them here. Pictures 0-3, 10
// and 11 never show one.
struct PictureCaptions {
  int16_t text[6];
};
constexpr uint32_t PICTURE_CAPTION_FIRST = 4;
inline constexpr ChosenValue<PictureCaptions> PICTURE_CAPTIONS{{{-1, -1, -1, -1, -1, -1}}};
// The card: cards rest at offset 0 (selected or not); the mark (5 pixels smaller) sits centred;
// a pulse grows rings out to 6 pixels (its six frames) from an alpha of 160.
inline constexpr ChosenValue<float> CARD_FRONT_REST{0.0f};
inline constexpr ChosenValue<float> CARD_BACK_REST{0.0f};
inline constexpr ChosenValue<float> CARD_MARK_INSET{2.5f};
inline constexpr ChosenValue<float> CARD_RING_SPAN{6.0f};
inline constexpr ChosenValue<float> CARD_RING_ALPHA{160.0f};
// The shield gauge: its lower part is the 95-pixel lower sprite (the trail's own lower length);
// a one-player gauge is 130 pixels longer, scaled by a hundredth of its mode's full shield for
// modes whose full shield exceeds 100 (so that the display's 300-pixel band holds it); an entity whose shield is -1 has none and shows no gauge; the trail drains one shield unit a
// draw; the 3-pixel cap sits on the middle part, and the 16-pixel fill stands one pixel into the
// 18-pixel frame. Frame light grey, value blue, trail a translucent orange.
inline constexpr ChosenValue<float> GAUGE_LOWER{95.0f};
inline constexpr ChosenValue<float> GAUGE_BASE_EXTRA{130.0f};
inline constexpr ChosenValue<float> GAUGE_MODE_THRESHOLD{100.0f};
inline constexpr ChosenValue<float> GAUGE_MODE_SCALE{0.01f};
inline constexpr ChosenValue<float> GAUGE_EMPTY_SHIELD{-1.0f};
inline constexpr ChosenValue<float> GAUGE_DRAIN_STEP{1.0f};
inline constexpr ChosenValue<float> GAUGE_CAP_OFFSET{3.0f};
inline constexpr ChosenValue<float> GAUGE_FILL_INSET{1.0f};
inline constexpr ChosenValue<uint32_t> GAUGE_FRAME_RGB{0xC8C8C8};
inline constexpr ChosenValue<uint32_t> GAUGE_VALUE_RGB{0x3C8CFF};
inline constexpr ChosenValue<uint32_t> GAUGE_TRAIL_ARGB{0xC0FF8020};
// The subtitle strip: its text rectangle is not moved from the strip's inner band, and a page's
// first line stands a quarter of the page's height above the band's middle. Each line is printed
// centred on its own y (half a line up), so a page of two lines is centred on the band and a page
// of one stands half a line above the middle (0.5 counted that half line twice: a lone line stood
// a whole line high, in the strip's upper third).
inline constexpr ChosenValue<float> SUBTITLE_TEXT_OFFSET{0.0f};
inline constexpr ChosenValue<float> SUBTITLE_CENTRING{0.25f};
// The letterbox bars: the bottom bar starts one pixel above the element's bottom edge, so that
// both bars are one pixel taller than the margin they cover and no seam shows at the edge.
inline constexpr ChosenValue<float> LETTERBOX_OVERLAP{1.0f};
// The picture panel: the picture covers the element's rectangle, and in the fixed layout ends at
// the bottom of the screen (60 + 71 = its 131 pixels).
inline constexpr ChosenValue<float> PANEL_PICTURE_X{0.0f};
inline constexpr ChosenValue<float> PANEL_PICTURE_Y{0.0f};
inline constexpr ChosenValue<float> PANEL_PICTURE_FIXED_Y{71.0f};

// ---------------------------------------------------------------- the marker elements (chosen)
// Their texture names, as the other element classes' (the game's names are not located yet).
inline constexpr const char* TARGET_DOT_TEXTURE = "hud_target_dot";
inline constexpr const char* TARGET_FRAME_TEXTURE = "hud_target_frame";
inline constexpr const char* TARGET_BADGE_TEXTURE = "hud_target_badge";
inline constexpr const char* TARGET_NEEDLE_TEXTURE = "hud_target_needle";
inline constexpr const char* LOCK_MARKER_TEXTURE = "hud_lock";
inline constexpr const char* LEAD_MARKER_TEXTURE = "hud_lead";
inline constexpr const char* AIM_MARKER_TEXTURE = "hud_aim";
// The target list is rebuilt twice a second: its ray casts stay off most frames while a marker
// still follows an object that walks into cover within half a second.
inline constexpr ChosenValue<float> E20_SCAN_INTERVAL{500.0f};
// Markers keep their full size out to 2 x 20 world units and shrink by a thousandth a unit beyond
// (half size from 520 on); a needle rises at most 20 degrees a draw.
inline constexpr ChosenValue<float> E20_STEP{20.0f};
inline constexpr ChosenValue<float> E20_FADE_RATE{0.001f};
inline constexpr ChosenValue<float> E20_SCALE_FLOOR{0.5f};
inline constexpr ChosenValue<float> E20_ONE{1.0f};
// The marker's half size at scale 1: the frame and needle sprites are 64 pixels.
inline constexpr ChosenValue<float> E20_HALF_SIZE{32.0f};
// The needle sweeps 270 degrees from full health (-45) to none (225).
inline constexpr ChosenValue<float> E20_SWEEP{270.0f};
inline constexpr ChosenValue<float> E20_SWEEP_FLOOR{0.0f};
inline constexpr ChosenValue<float> E20_SWEEP_OFFSET{45.0f};
// The red dot shows at a quarter of full health or less.
inline constexpr ChosenValue<float> E20_LOW_HEALTH{0.25f};
// The badge below the frame, the dot inside its top-left corner, the frame at 64 pixels.
inline constexpr ChosenValue<float> E20_BADGE_SIZE{30.0f};
inline constexpr ChosenValue<float> E20_BADGE_DY{40.0f};
inline constexpr ChosenValue<float> E20_DOT_SIZE{12.0f};
inline constexpr ChosenValue<float> E20_DOT_DX{10.0f};
inline constexpr ChosenValue<float> E20_DOT_DY{10.0f};
inline constexpr ChosenValue<float> E20_FRAME_SIZE{64.0f};
// The lock marker's fly-in ends within 5 pixels of its object.
inline constexpr ChosenValue<float> E19_ARRIVE{5.0f};
// The controlled entities' class slots (0..58) that keep a lock marker: the players' family, whose
// link word is what the marker shows (slots 0, 26-29, 56-58).
inline constexpr ChosenValue<uint64_t> E19_KEEP_CLASSES{(1ull << 0) | (0xFull << 26) | (0x7ull << 56)};
// The aim marker's second sprite lies under the first, aligned at its left.
inline constexpr ChosenValue<float> AIM_MARKER_B_DX{-12.0f};
inline constexpr ChosenValue<float> AIM_MARKER_B_DY{62.0f};
// The prop markers: textures; a scan twice a second as the target markers'; props marked out to
// 3000 units from the eye, the marker 15 units above the prop; full size out to 2 x 20 units, then
// a thousandth smaller a unit (half size from 520); the turning sprite sweeps from 135 to -45
// (180 degrees) and falls at most 20 degrees a draw, the details showing once it is fully in; the
// entity's reach less 5 units (200 when it has none), the prop's own size 20 when it has none;
// the pulse grows by a quarter a frame and steps right along the marker's top.
inline constexpr const char* PROP_PIP_TEXTURE = "hud_prop_pip";
inline constexpr const char* PROP_TILT_TEXTURE = "hud_prop_tilt";
inline constexpr const char* PROP_FRAME_TEXTURE = "hud_prop_frame";
inline constexpr const char* PROP_TURN_TEXTURE = "hud_prop_turn";
inline constexpr const char* PROP_PULSE_TEXTURE = "hud_prop_pulse";
inline constexpr ChosenValue<float> E13_SCAN_INTERVAL{500.0f};
inline constexpr ChosenValue<float> E13_RANGE{3000.0f};
inline constexpr ChosenValue<float> E13_LIFT{15.0f};
inline constexpr ChosenValue<float> E13_STEP{20.0f};
inline constexpr ChosenValue<float> E13_FADE_RATE{0.001f};
inline constexpr ChosenValue<float> E13_ONE{1.0f};
inline constexpr ChosenValue<float> E13_HALF_SIZE{32.0f};
inline constexpr ChosenValue<float> E13_SWEEP{180.0f};
inline constexpr ChosenValue<float> E13_SWEEP_FLOOR{0.0f};
inline constexpr ChosenValue<float> E13_SWEEP_OFFSET{45.0f};
inline constexpr ChosenValue<float> E13_FRAME_SIZE{64.0f};
inline constexpr ChosenValue<float> E13_DETAIL_ANGLE{-45.0f};
inline constexpr ChosenValue<float> E13_PIP_SIZE{15.0f};
inline constexpr ChosenValue<float> E13_PIP_DX{8.0f};
inline constexpr ChosenValue<float> E13_PIP_DY{8.0f};
inline constexpr ChosenValue<float> E13_TILT_SIZE{31.0f};
inline constexpr ChosenValue<float> E13_TILT_DY{56.0f};
inline constexpr ChosenValue<float> E13_REACH_DEFAULT{200.0f};
inline constexpr ChosenValue<float> E13_REACH_TRIM{5.0f};
inline constexpr ChosenValue<float> E13_PROP_SIZE_DEFAULT{20.0f};
struct PulseFrames {
  float v[3];
};
inline constexpr ChosenValue<PulseFrames> E13_PULSE_SCALE{{{1.0f, 1.25f, 1.5f}}};
inline constexpr ChosenValue<PulseFrames> E13_PULSE_X{{{20.0f, 32.0f, 44.0f}}};
inline constexpr ChosenValue<PulseFrames> E13_PULSE_Y{{{8.0f, 8.0f, 8.0f}}};
// The linked-target markers: textures; the outer pair sweeps 90 degrees; the tag below the
// marker's centre and the pip in its top-left corner; a reach of 1000 units for an entity without
// a first weapon record.
inline constexpr const char* LINKED_TAG_TEXTURE = "hud_link_tag";
inline constexpr const char* LINKED_PIP_TEXTURE = "hud_link_pip";
inline constexpr const char* LINKED_FRAME_TEXTURE = "hud_link_frame";
inline constexpr const char* LINKED_TURN_TEXTURES[4] = {"hud_link_turn1", "hud_link_turn2", "hud_link_turn3",
                                                        "hud_link_turn4"};
inline constexpr const char* LINKED_TRAVEL_TEXTURE = "hud_link_travel";
inline constexpr ChosenValue<float> E15_SWEEP_OUTER{90.0f};
inline constexpr ChosenValue<float> E15_TAG_DY{56.0f};
inline constexpr ChosenValue<float> E15_PIP_DX{8.0f};
inline constexpr ChosenValue<float> E15_PIP_DY{8.0f};
inline constexpr ChosenValue<float> E15_REACH_DEFAULT{1000.0f};
// The target status bar: the bar and the fill cut from the shield gauge's sheets, the plate and
// the class icons from sheets of their own, in the gauge's colours. The bar is the head's width
// and 45 more, its first fill segment the fill sprite's 44 rows; the rows one pixel apart; the
// head 5 in, the plate 20 in (those four are the prop marker's values in the game's data); the
// bar's end and the extra fill 3 pixels back, half a pixel on; the frame and icon on the plate.
inline constexpr const char* STATUS_PLATE_TEXTURE = "hud_plate";
inline constexpr const char* STATUS_ICON_TEXTURE_FORMAT = "hud_icon%02u";
inline constexpr ChosenValue<uint32_t> E8_BAR_RGB{0xC8C8C8};
inline constexpr ChosenValue<uint32_t> E8_FILL_RGB{0xFF3C3C};
inline constexpr ChosenValue<float> E8_SEGMENT{44.0f};
inline constexpr ChosenValue<float> E8_END_TRIM{3.0f};
inline constexpr ChosenValue<double> E8_END_DX{0.5};
inline constexpr ChosenValue<double> E8_EXTRA_DX{0.5};
inline constexpr ChosenValue<float> E8_FRAME_DX{6.0f};
inline constexpr ChosenValue<float> E8_ICON_DX{8.0f};
inline constexpr ChosenValue<float> E8_ICON_TRIM{1.0f};
inline float E8_BAR_EXTRA() { return E13_SWEEP_OFFSET(); }
inline float E8_ROW_STEP() { return E13_ONE(); }
inline float E8_HEAD_DX() { return E13_REACH_TRIM(); }
inline float E8_PLATE_DX() { return E13_STEP(); }
// The class icons by entity class slot (0..58): the 27 icons go to the classes that are fought
// (slots 30 to 56), the players' and the other classes show none.
constexpr uint32_t STATUS_ICONS = 27, STATUS_ICON_CLASSES = 59, STATUS_ICON_FIRST_CLASS = 30;
// The status indicator's icon texture.
inline constexpr const char* STATUS_INDICATOR_TEXTURE = "hud_status";
// The guided-projectile warning's text (a format without arguments in the game's data, whose
// address is not located yet): a short line that fits the display's top-right corner at size 14.
inline constexpr const char* PROJECTILE_WARNING_TEXT = "INCOMING";

// ---------------------------------------------------------------- the radar (class 0)
// The class-wide source meshes (ten resource handles) and the radar's horizontal radius (written
// from the played level at set-up).
constexpr uint32_t RADAR_SOURCE_MESHES_ADDR = 0x00224544;
constexpr uint32_t RADAR_RANGE_ADDR = 0x001B77E0;
// The names of the vxo resources: the list of the arrows and centre model, then the single
// meshes of indices 4 to 9 in that order.
constexpr uint32_t RADAR_LIST_NAME_ADDR = 0x001A6588;
constexpr uint32_t RADAR_MESH_NAME_ADDR[6] = {0x001A65C8, 0x001A6688, 0x001A6608, 0x001A6708, 0x001A6748, 0x001A6648};
// The eye of the radar camera: its height and depth.
constexpr uint32_t RADAR_EYE_HEIGHT_ADDR = 0x001A6794, RADAR_EYE_DEPTH_ADDR = 0x001A6798;
// The near and far distances of the alert for entity classes 5 and 23.
constexpr uint32_t RADAR_ALERT5_NEAR_ADDR = 0x001A679C, RADAR_ALERT5_FAR_ADDR = 0x001A67A0;
constexpr uint32_t RADAR_ALERT23_NEAR_ADDR = 0x001A67A4, RADAR_ALERT23_FAR_ADDR = 0x001A67A8;
// The markers: horizontal scale, vertical scale and divisor, the low height limit, the alert
// below which the vertical lines show and the height beyond which a ground mark shows (doubles).
constexpr uint32_t RADAR_SCALE_H_ADDR = 0x001A6788;
constexpr uint32_t RADAR_SCALE_V_ADDR = 0x001A678C, RADAR_DIVISOR_V_ADDR = 0x001A6790;
constexpr uint32_t RADAR_HEIGHT_LOW_ADDR = 0x001A67C8;
constexpr uint32_t RADAR_LINE_ALERT_MAX_ADDR = 0x001A67C0;
constexpr uint32_t RADAR_GROUND_MARK_MIN_ADDR = 0x001A67B0;
// The height above which a marker is held at +10, the halo's scale and the marker's rescale after
// the halo: floats of the shared pool.
constexpr uint32_t RADAR_HEIGHT_HIGH_ADDR = POOL_FLOAT_18F430_ADDR;
constexpr uint32_t RADAR_HALO_SCALE_ADDR = POOL_FLOAT_191D5C_ADDR;
constexpr uint32_t RADAR_HALO_RESCALE_ADDR = POOL_FLOAT_1A67B8_ADDR;
