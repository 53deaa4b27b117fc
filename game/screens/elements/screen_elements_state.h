// Screen elements: the folder's host-side state: the registered element class rows (written by
// static registration) and the guest block of the class-level sprites whose guest addresses are
// not known.
#pragma once
#include <cstdint>

struct ScreenElementsState {
  uint32_t class_sprites = 0;  // guest block of the classes' sprites, made at first use
  // The level's text-display object while it shows its text, 0 otherwise (a game-wide word whose
  // guest address is not known; that object writes it).
  uint32_t active_text_display = 0;
  // The target markers' class-wide list (class 20): the marked objects in line of sight, filled
  // from index 0, the time of its next rebuild and each marker slot's needle angle in degrees.
  uint32_t target_list[6] = {};
  uint32_t target_next_refresh = 0;
  float target_needle[6] = {};
  // The prop markers' (class 13): the props in sight, the next scan, and per marker slot the
  // pulse's next step, its frame and the turning angle.
  uint32_t visible_props[40] = {};
  uint32_t next_prop_scan = 0;
  uint32_t pulse_time[40] = {};
  int32_t pulse_frame[40] = {};
  float turn_angle[40] = {};
  // The linked-target markers' (class 15) four turning angles per marker slot.
  float target_poses[8][4] = {};
  // The letterbox bars' shared instance (class 21), 0 when none (a game-wide word whose guest
  // address is not known).
  uint32_t letterbox_element = 0;
};
ScreenElementsState& screen_elements_state();
// The registered element class row of a slot (below ELEMENT_SLOTS), written only by static
// registration before main; the window's release keeps the rows.
struct ElementClassRow;
ElementClassRow& element_class_row(uint32_t slot);

// The classes' sprites in the block (SpriteRecords): the label's two bars, the panel's two frames
// of seven pieces and its fill, the card's frame, shade and mark, the shield gauge's seven, the subtitle strip's three, the picture panel's four, the marker elements'
// twenty-one, the target status bar's 34, the status
// indicator's icon, the letterbox bars'; and the panel's two atlas-3
// references after them. 0 when the heap cannot serve the block.
enum class ClassSprite : uint32_t {
  label_bar_a,
  label_bar_b,
  panel_frame_a,
  panel_frame_b = panel_frame_a + 7,
  panel_fill = panel_frame_b + 7,
  card_frame,
  card_shade,
  card_mark,
  // The shield gauge's frame (lower part, stretched middle, cap), its value's and its trail's
  // lower and upper parts.
  gauge_lower,
  gauge_mid,
  gauge_cap,
  fill_lower,
  fill_upper,
  trail_lower,
  trail_upper,
  // The subtitle strip's left end, stretched middle and right end.
  strip_left,
  strip_middle,
  strip_right,
  // The picture panel's base, slider, arm and lamp.
  panel_base,
  panel_slider,
  panel_arm,
  panel_lamp,
  // The target marker's dot, frame, badge and needle; the lock, lead and aim markers' sprites.
  target_dot,
  target_frame,
  target_badge,
  target_needle,
  lock_marker,
  lead_marker,
  aim_marker_a,
  aim_marker_b,
  // The prop marker's frame, turning part, pip, tilt and pulse.
  prop_frame,
  prop_turn,
  prop_pip,
  prop_tilt,
  prop_pulse,
  // The linked-target marker's tag, pip, frame, four turning parts and travel marker.
  link_tag,
  link_pip,
  link_frame,
  link_turn,
  link_travel = link_turn + 4,
  // The target status bar's head, body, end, fill, extra fill, plate, icon frame and 27 icons.
  status_head,
  status_body,
  status_end,
  status_fill,
  status_fill_extra,
  status_plate,
  status_icon_frame,
  status_icons,
  // The status indicator's icon (class 9).
  status_indicator = status_icons + 27,
  // The letterbox bars' one sprite (class 21), resized before each bar.
  letterbox,
  count,
};
uint32_t class_sprite(ClassSprite s, uint32_t piece = 0);
// The panel's two references to its third atlas (texture handles).
uint32_t panel_atlas3_refs();
