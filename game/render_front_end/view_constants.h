// Guest addresses of the image constants and game globals that the render views, the camera
// routines and the plain frames read or write (read at each use).
#pragma once
#include <cstdint>

#include "game/object_framework/object_framework_constants.h"  // SECOND_PLAYER_HANDLE_ADDR, PLAYER_COUNT_ADDR

// ---------------------------------------------------------------- plain frames and the package pin
constexpr uint32_t K_OVERLAY_DROP_ADDR = 0x0018F4B8;   // overlay centre below the screen area's top
// The caption shadow's offset is the math library's LERP_CORR_B_ADDR: one word of the image serves both.
constexpr uint32_t OVERLAY_TEXTURE_NAME_ADDR = 0x0018F4BC;
constexpr uint32_t PACKAGE_PIN_ADDR = 0x0023D2D4;
constexpr uint32_t PACKAGE_RESOURCE_TYPE = 28;

// ---------------------------------------------------------------- camera follow smoothing
// Thresholds are doubles, steps floats.
constexpr uint32_t FOLLOW_A_THRESHOLD_ADDR = 0x0018F528;
constexpr uint32_t FOLLOW_A_STEP_ADDR = 0x0018F520;
constexpr uint32_t FOLLOW_B_FAR_THRESHOLD_ADDR = 0x0018F518;
constexpr uint32_t FOLLOW_B_FAR_STEP_ADDR = 0x0018F510;
constexpr uint32_t FOLLOW_B_SNAP_THRESHOLD_ADDR = 0x0018F508;
constexpr uint32_t FOLLOW_B_NEAR_STEP_ADDR = 0x0018F500;
constexpr uint32_t FOLLOW_C_FAR_THRESHOLD_ADDR = 0x0018F4F8;
constexpr uint32_t FOLLOW_C_FAR_STEP_ADDR = 0x0018F4F0;
constexpr uint32_t FOLLOW_C_SNAP_THRESHOLD_ADDR = 0x0018F4E8;
constexpr uint32_t FOLLOW_C_NEAR_STEP_ADDR = 0x0018F4E0;
constexpr uint32_t K_AIM_BIAS_ADDR = 0x0018F4DC;  // subtracted from the peak of the aim ramp

// ---------------------------------------------------------------- game globals
constexpr uint32_t VIEW_SCREEN_ADDR = 0x001E61EC;        // a screen drawn over the view
constexpr uint32_t OVERLAY_SCREEN_ADDR = 0x001E61F0;
constexpr uint32_t VIEW_NOTIFY_WORD_ADDR = 0x001B09B4;   // 1 unless the view's mode hands its 2-D drawing over
constexpr uint32_t CAMERA_MODE_JUMP_TABLE_ADDR = 0x00022DD4;  // eight case addresses
constexpr uint32_t CAMERA_MODE_CASES = 8;
// The single button's place left of a message box's centre; the behaviours' seeker reads the
// same word as the distance beyond which it weaves.
constexpr uint32_t K_BUTTON_SHIFT_ADDR = 0x0018F54C;
