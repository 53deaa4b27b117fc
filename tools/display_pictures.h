// The pictures the in-game display's elements cut their sprites from (its frame and gauge sheets,
// the target, lock and linked-target markers, the status plate, the notices' subtitle strip), under the names the elements
// load. The game files made by the tools hold each painted as a player sees it
// (tools/display_picture_files.cpp); the display's end-to-end tests put in their game folder a
// gradient of each one's own tint under the same name (so that a cut shows which part of its
// sheet it took): one list, so that the two cannot drift apart.
#pragma once
#include <cstdint>

#include "game/screens/elements/screen_elements_constants.h"

struct DisplayPicture {
  const char* name;
  uint32_t tint;
};
// Square sheets of this many texels: the largest cut any element takes lies inside 256 x 256.
constexpr uint32_t DISPLAY_PICTURE_SIZE = 256;
inline constexpr DisplayPicture DISPLAY_PICTURES[] = {
    {DISPLAY_FRAME_TEXTURE, 0x2080C0},   {GAUGE_FILL_TEXTURE, 0x40C040},      {TARGET_DOT_TEXTURE, 0xE02020},
    {TARGET_FRAME_TEXTURE, 0xE0E040},    {TARGET_BADGE_TEXTURE, 0x8040E0},    {TARGET_NEEDLE_TEXTURE, 0x20E0E0},
    {LOCK_MARKER_TEXTURE, 0xF08000},     {STATUS_PLATE_TEXTURE, 0x606060},    {LINKED_TAG_TEXTURE, 0xFF00FF},
    {LINKED_PIP_TEXTURE, 0x80FF00},      {LINKED_FRAME_TEXTURE, 0x00FFFF},    {LINKED_TRAVEL_TEXTURE, 0xFF8080},
    {LINKED_TURN_TEXTURES[0], 0x8080FF}, {LINKED_TURN_TEXTURES[1], 0x8080FF}, {LINKED_TURN_TEXTURES[2], 0x8080FF},
    {LINKED_TURN_TEXTURES[3], 0x8080FF}, {SUBTITLE_STRIP_TEXTURE, 0xC0A040},
};
